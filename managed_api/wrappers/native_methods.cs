// The flat C interface of the product library (managed_abi.h), as the
// managed layer calls it, and the UTF-8 text rules on both sides of it.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace xClientWithEmailAPI
{
    internal static partial class NativeMethods
    {
        private const string Library = "client_api_with_email";

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void FreeListenerFn(IntPtr listener);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void ClientStateChangeFn(IntPtr listener, int current, int previous);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void AddStateChangeFn(IntPtr listener, int current, int previous, int error, IntPtr email);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void ConnectionStateChangeFn(IntPtr listener, int serviceType, int current, int previous,
                                                       int failReason, int connectionType);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void RemoveCompleteFn(IntPtr listener, IntPtr email);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void ChangeSettingsStateChangeFn(IntPtr listener, int current, int previous, int error);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void AddressCacheChangeFn(IntPtr listener);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void RDServiceFn(IntPtr listener, IntPtr service);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void RDStatesFn(IntPtr listener, int current, int previous);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void RDEventFn(IntPtr listener);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void RDServiceModeFn(IntPtr listener, int serviceMode, int readOnlyReason);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void RDExtraLockChangeFn(IntPtr listener, IntPtr service, IntPtr email);

        [StructLayout(LayoutKind.Sequential)]
        internal struct Callbacks
        {
            public uint size;
            public IntPtr free_listener;
            public IntPtr client_state_change;
            public IntPtr add_state_change;
            public IntPtr connection_state_change;
            public IntPtr remove_complete;
            public IntPtr change_settings_state_change;
            public IntPtr address_cache_change;
            public IntPtr rd_add_complete;
            public IntPtr rd_remove_complete;
            public IntPtr rd_state_change;
            public IntPtr rd_password_obsolete;
            public IntPtr rd_service_mode_change;
            public IntPtr rd_logout_complete;
            public IntPtr rd_authorization_state_change;
            public IntPtr rd_change_password_state_change;
            public IntPtr rd_extra_lock_change;
            public IntPtr cm_send_state_change;
            public IntPtr cm_send_link_obtained;
            public IntPtr cm_send_attachment;
            public IntPtr cm_send_upload_rate;
            public IntPtr cm_send_address_state_change;
            public IntPtr cm_load_state_change;
            public IntPtr cm_load_attachment_update;
            public IntPtr cm_load_download_rate;
            public IntPtr cm_load_recalled;
            public IntPtr cm_load_delivery_infos_changed;
            public IntPtr cm_load_recall_complete;
            public IntPtr cm_load_delivery_infos_complete;
            public IntPtr cm_load_attachment_delivery_infos_complete;
        }

        [DllImport(Library)] internal static extern void zvk_object_release(IntPtr obj);
        [DllImport(Library)] internal static extern long zvk_live_objects();
        [DllImport(Library)] internal static extern IntPtr zvk_shared_copy(IntPtr shared);
        [DllImport(Library)] internal static extern void zvk_shared_reset(IntPtr shared);
        [DllImport(Library)] internal static extern int zvk_shared_is_set(IntPtr shared);
        [DllImport(Library)] internal static extern long zvk_shared_use_count(IntPtr shared);

        [DllImport(Library)] internal static extern int zvk_callbacks_register(ref Callbacks table);
        [DllImport(Library)] internal static extern IntPtr zvk_handler_attach(IntPtr handler, IntPtr listener);
        [DllImport(Library)] internal static extern IntPtr zvk_handler_detach(IntPtr handler);
        [DllImport(Library)] internal static extern IntPtr zvk_handler_listener(IntPtr handler);
        [DllImport(Library)] internal static extern IntPtr zvk_client_state_handler_new();
        [DllImport(Library)] internal static extern void zvk_client_state_handler_raise(IntPtr handler, int current, int previous);

        [DllImport(Library)] internal static extern int zvk_client_create(byte[] folder, int appType, byte[] version,
                                                                          IntPtr stateHandler, out int libraryInitResult,
                                                                          ref IntPtr client);
        [DllImport(Library)] internal static extern int zvk_client_destroy(ref IntPtr client);
        [DllImport(Library)] internal static extern void zvk_client_update(IntPtr client);
        [DllImport(Library)] internal static extern void zvk_client_resume(IntPtr client);
        [DllImport(Library)] internal static extern void zvk_client_suspend(IntPtr client);
        [DllImport(Library)] internal static extern void zvk_client_update_ui_active(IntPtr client);
        [DllImport(Library)] internal static extern void zvk_client_setup_settings(IntPtr client, int useExtraLock, int timeout);
        [DllImport(Library)] internal static extern void zvk_client_setup_crash_report_settings(IntPtr client, int enabled,
                                                                                                int onlyWithWifi, int sendAutomatically);
        [DllImport(Library)] internal static extern int zvk_client_settings(IntPtr client, out int useExtraLock, out int timeout);
        [DllImport(Library)] internal static extern int zvk_client_crash_report_settings(IntPtr client, out int enabled,
                                                                                         out int onlyWithWifi, out int sendAutomatically);
        [DllImport(Library)] internal static extern int zvk_client_state(IntPtr client);
        [DllImport(Library)] internal static extern int zvk_client_report_crash(IntPtr client, byte[] reportFile);
        [DllImport(Library)] internal static extern IntPtr zvk_client_email_accounts(IntPtr client);
        [DllImport(Library)] internal static extern IntPtr zvk_client_cryptomail(IntPtr client);

        [DllImport(Library)] internal static extern IntPtr zvk_add_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_connection_handler_new(int serviceType);
        [DllImport(Library)] internal static extern int zvk_email_accounts_add_simple(IntPtr accounts, int serviceType, byte[] email,
                                                                                      byte[] login, byte[] password,
                                                                                      int sendWithoutAuthorize, byte[] ewsUrl,
                                                                                      IntPtr addHandler, out IntPtr executor);
        [DllImport(Library)] internal static extern IntPtr zvk_email_accounts_find(IntPtr accounts, byte[] email);
        [DllImport(Library)] internal static extern int zvk_email_accounts_count(IntPtr accounts);
        [DllImport(Library)] internal static extern IntPtr zvk_email_accounts_item_email(IntPtr accounts, int index);
        [DllImport(Library)] internal static extern int zvk_add_executor_id(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_add_executor_state(IntPtr executor);
        [DllImport(Library)] internal static extern void zvk_add_executor_cancel(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_add_executor_setup_requisites(IntPtr executor, byte[] email,
                                                                                          byte[] password, byte[] login);
        [DllImport(Library)] internal static extern int zvk_add_executor_setup_imap_settings(IntPtr executor, IntPtr settings, byte[] login);
        [DllImport(Library)] internal static extern int zvk_add_executor_setup_smtp_settings(IntPtr executor, IntPtr settings,
                                                                                             int smtpAnonymousAuth);
        [DllImport(Library)] internal static extern int zvk_add_executor_setup_connection_handlers(IntPtr executor, IntPtr imapHandler,
                                                                                                   IntPtr smtpHandler);
        [DllImport(Library)] internal static extern int zvk_add_executor_connection_fail_reason(IntPtr executor);
        [DllImport(Library)] internal static extern IntPtr zvk_add_executor_email_account(IntPtr executor);
        [DllImport(Library)] internal static extern IntPtr zvk_email_account_email(IntPtr account);
        [DllImport(Library)] internal static extern IntPtr zvk_email_account_login(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_email_account_service_type(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_email_account_status(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_email_account_receiver_state(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_email_account_sender_state(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_email_account_receiver_fail_reason(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_email_account_sender_fail_reason(IntPtr account);
        [DllImport(Library)] internal static extern IntPtr zvk_email_account_receiver_settings(IntPtr account);
        [DllImport(Library)] internal static extern IntPtr zvk_email_account_sender_settings(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_email_account_sender_anonymous_auth(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_email_account_receiver_login(IntPtr account, IntPtr handler);
        [DllImport(Library)] internal static extern void zvk_email_account_receiver_logout(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_email_account_sender_login(IntPtr account, IntPtr handler);
        [DllImport(Library)] internal static extern void zvk_email_account_sender_logout(IntPtr account);
        [DllImport(Library)] internal static extern IntPtr zvk_remove_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_change_settings_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_address_cache_handler_new();
        [DllImport(Library)] internal static extern int zvk_email_accounts_add_oauth2(IntPtr accounts, int serviceType, IntPtr addHandler,
                                                                                      out IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_email_accounts_remove(IntPtr accounts, byte[] email, IntPtr removeHandler);
        [DllImport(Library)] internal static extern int zvk_add_executor_setup_ews_url(IntPtr executor, byte[] ewsUrl, byte[] login);
        [DllImport(Library)] internal static extern int zvk_add_executor_setup_login_redirect_url_with_token(IntPtr executor, byte[] url);
        [DllImport(Library)] internal static extern IntPtr zvk_add_executor_oauth_login_url(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_add_executor_connection_sender_login_fail_reason(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_add_executor_connection_receiver_login_fail_reason(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_add_executor_sender_login_fail_reason(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_add_executor_receiver_login_fail_reason(IntPtr executor);
        [DllImport(Library)] internal static extern IntPtr zvk_email_account_password(IntPtr account);
        [DllImport(Library)] internal static extern IntPtr zvk_email_account_ews_url(IntPtr account);
        [DllImport(Library)] internal static extern IntPtr zvk_email_account_receiver_login_url(IntPtr account);
        [DllImport(Library)] internal static extern IntPtr zvk_email_account_sender_login_url(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_email_account_receiver_fail_login_reason(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_email_account_sender_fail_login_reason(IntPtr account);
        [DllImport(Library)] internal static extern void zvk_email_account_receiver_login_process_redirect_url(IntPtr account, byte[] url);
        [DllImport(Library)] internal static extern void zvk_email_account_sender_login_process_redirect_url(IntPtr account, byte[] url);
        [DllImport(Library)] internal static extern int zvk_email_account_addresses_cache_count(IntPtr account);
        [DllImport(Library)] internal static extern IntPtr zvk_email_account_addresses_cache_item(IntPtr account, int index);
        [DllImport(Library)] internal static extern void zvk_email_account_setup_addresses_cache_handler(IntPtr account, IntPtr handler);
        [DllImport(Library)] internal static extern int zvk_email_account_change_settings_start(IntPtr account, IntPtr handler,
                                                                                                out IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_change_settings_change_login(IntPtr executor, byte[] login);
        [DllImport(Library)] internal static extern int zvk_change_settings_change_password(IntPtr executor, byte[] password);
        [DllImport(Library)] internal static extern int zvk_change_settings_change_imap(IntPtr executor, IntPtr settings);
        [DllImport(Library)] internal static extern int zvk_change_settings_change_smtp(IntPtr executor, IntPtr settings);
        [DllImport(Library)] internal static extern int zvk_change_settings_change_ews_url(IntPtr executor, byte[] ewsUrl);
        [DllImport(Library)] internal static extern int zvk_change_settings_change_anonymous_auth_smtp(IntPtr executor, int flag);
        [DllImport(Library)] internal static extern int zvk_change_settings_apply(IntPtr executor);
        [DllImport(Library)] internal static extern void zvk_change_settings_cancel(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_change_settings_state(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_change_settings_fail_reason(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_change_settings_fail_reason_sender(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_change_settings_fail_reason_receiver(IntPtr executor);
        [DllImport(Library)] internal static extern IntPtr zvk_rd_add_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_rd_remove_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_rd_state_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_rd_logout_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_rd_authorization_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_rd_change_password_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_email_account_rd_accounts(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_rd_accounts_add(IntPtr accounts, byte[] service, IntPtr handler);
        [DllImport(Library)] internal static extern int zvk_rd_accounts_remove(IntPtr accounts, byte[] service, IntPtr handler);
        [DllImport(Library)] internal static extern IntPtr zvk_rd_accounts_find(IntPtr accounts, byte[] service);
        [DllImport(Library)] internal static extern int zvk_rd_accounts_count(IntPtr accounts);
        [DllImport(Library)] internal static extern IntPtr zvk_rd_accounts_item(IntPtr accounts, int index);
        [DllImport(Library)] internal static extern int zvk_rd_account_same(IntPtr account, IntPtr other);
        [DllImport(Library)] internal static extern IntPtr zvk_rd_account_service(IntPtr account);
        [DllImport(Library)] internal static extern IntPtr zvk_rd_account_email(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_rd_account_type(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_rd_account_state(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_rd_account_registration_status(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_rd_account_service_mode(IntPtr account);
        [DllImport(Library)] internal static extern IntPtr zvk_rd_account_supported_countries(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_rd_countries_count(IntPtr countries);
        [DllImport(Library)] internal static extern IntPtr zvk_rd_countries_calling_code(IntPtr countries, int index);
        [DllImport(Library)] internal static extern IntPtr zvk_rd_countries_country_code(IntPtr countries, int index);
        [DllImport(Library)] internal static extern int zvk_rd_account_authorize(IntPtr account, IntPtr authHandler, IntPtr stateHandler,
                                                                                 out IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_rd_account_logout(IntPtr account, IntPtr handler);
        [DllImport(Library)] internal static extern int zvk_rd_account_change_password(IntPtr account, IntPtr handler, out IntPtr executor);
        [DllImport(Library)] internal static extern IntPtr zvk_rd_extra_lock_handler_new();
        [DllImport(Library)] internal static extern void zvk_rd_extra_lock_handler_raise(IntPtr handler, byte[] service, byte[] email);
        [DllImport(Library)] internal static extern int zvk_rd_extra_lock_is_locked(IntPtr account);
        [DllImport(Library)] internal static extern void zvk_rd_extra_lock_unlock_by_bio_protection(IntPtr account);
        [DllImport(Library)] internal static extern int zvk_rd_extra_lock_unlock_by_password(IntPtr account, byte[] password);
        [DllImport(Library)] internal static extern void zvk_rd_extra_lock_setup_handler(IntPtr account, IntPtr handler);
        [DllImport(Library)] internal static extern int zvk_rd_auth_setup_approve_code(IntPtr executor, byte[] code);
        [DllImport(Library)] internal static extern int zvk_rd_auth_setup_password(IntPtr executor, byte[] password);
        [DllImport(Library)] internal static extern int zvk_rd_auth_check_password(IntPtr executor, byte[] password);
        [DllImport(Library)] internal static extern int zvk_rd_auth_restore_start(IntPtr executor);
        [DllImport(Library)] internal static extern void zvk_rd_auth_cancel(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_rd_auth_state(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_rd_auth_fail_result(IntPtr executor, int which);
        [DllImport(Library)] internal static extern ulong zvk_rd_auth_next_try_after(IntPtr executor);
        [DllImport(Library)] internal static extern IntPtr zvk_rd_auth_phone_number_hint(IntPtr executor);
        [DllImport(Library)] internal static extern IntPtr zvk_rd_auth_version_required(IntPtr executor);
        [DllImport(Library)] internal static extern IntPtr zvk_rd_auth_version_recommended(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_rd_password_check_current(IntPtr executor, byte[] password);
        [DllImport(Library)] internal static extern int zvk_rd_password_setup_new(IntPtr executor, byte[] password);
        [DllImport(Library)] internal static extern void zvk_rd_password_cancel(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_rd_password_state(IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_rd_password_fail_result(IntPtr executor, int which);
        [DllImport(Library)] internal static extern ulong zvk_rd_password_next_try_after(IntPtr executor);

        [DllImport(Library)] internal static extern IntPtr zvk_link_new(byte[] text);
        [DllImport(Library)] internal static extern IntPtr zvk_link_text(IntPtr link);
        [DllImport(Library)] internal static extern IntPtr zvk_link_service_name(IntPtr link);
        [DllImport(Library)] internal static extern int zvk_link_is_valid(IntPtr link);

        [DllImport(Library)] internal static extern IntPtr zvk_connection_settings_new();
        [DllImport(Library)] internal static extern IntPtr zvk_connection_settings_copy(IntPtr settings);
        [DllImport(Library)] internal static extern IntPtr zvk_connection_settings_server(IntPtr settings);
        [DllImport(Library)] internal static extern void zvk_connection_settings_set_server(IntPtr settings, byte[] server);
        [DllImport(Library)] internal static extern int zvk_connection_settings_port(IntPtr settings);
        [DllImport(Library)] internal static extern int zvk_connection_settings_set_port(IntPtr settings, int port);
        [DllImport(Library)] internal static extern int zvk_connection_settings_encryption(IntPtr settings);
        [DllImport(Library)] internal static extern void zvk_connection_settings_set_encryption(IntPtr settings, int encryption);
        [DllImport(Library)] internal static extern int zvk_connection_settings_is_valid(IntPtr settings);

        [DllImport(Library)] internal static extern IntPtr zvk_buffer_new(byte[] bytes, long size);
        [DllImport(Library)] internal static extern IntPtr zvk_buffer_data(IntPtr buffer);
        [DllImport(Library)] internal static extern long zvk_buffer_size(IntPtr buffer);

        // A host string as the NUL-terminated UTF-8 bytes the core reads; null
        // gives the empty text. A text holding NUL cannot be carried (the core
        // would read only what comes before it): ArgumentException, named
        // for `parameter` when given. Nor can half of a surrogate pair on its
        // own: UTF-8 has no form for it, and the core would get U+FFFD in its
        // place, so it is refused the same way.
        internal static byte[] Utf8(string text, string parameter = null)
        {
            if (text == null) text = string.Empty;
            if (text.IndexOf('\0') >= 0)
                throw new ArgumentException("The text holds a NUL character, which the native library cannot carry", parameter);
            for (int i = 0; i < text.Length; ++i)
            {
                if (!char.IsSurrogate(text[i])) continue;
                if (char.IsHighSurrogate(text[i]) && i + 1 < text.Length && char.IsLowSurrogate(text[i + 1]))
                {
                    ++i;
                    continue;
                }
                throw new ArgumentException("The text holds a lone UTF-16 surrogate at " + i + ", which UTF-8 cannot carry", parameter);
            }
            int length = Encoding.UTF8.GetByteCount(text);
            byte[] bytes = new byte[length + 1];
            Encoding.UTF8.GetBytes(text, 0, text.Length, bytes, 0);
            return bytes;
        }

        // A NUL-terminated UTF-8 text of the core as a host string; null reads
        // as the empty string.
        internal static string FromUtf8(IntPtr text)
        {
            if (text == IntPtr.Zero) return string.Empty;
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) ++length;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }
    }
}
