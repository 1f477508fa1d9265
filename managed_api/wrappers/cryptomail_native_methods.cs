// The cryptomail half of the flat C interface (managed_abi.h) as the
// managed layer calls it: the facade, the sender, the loader, their handlers
// and the values they hand out.
using System;
using System.Runtime.InteropServices;

namespace xClientWithEmailAPI
{
    internal static partial class NativeMethods
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void CMLinkIdFn(IntPtr listener, int id, IntPtr link);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void CMObjectFn(IntPtr listener, int kind, IntPtr obj);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void CMAddressFn(IntPtr listener, IntPtr address, int previous);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void CMLinkTimeFn(IntPtr listener, IntPtr link, ulong time);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void CMDeliveryInfoFn(IntPtr listener, IntPtr link, IntPtr attachment, IntPtr info);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void CMRecallCompleteFn(IntPtr listener, IntPtr link, ulong time, int result);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void CMLinkResultFn(IntPtr listener, IntPtr link, int result);

        [DllImport(Library)] internal static extern IntPtr zvk_cm_send_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_cm_load_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_cm_recall_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_cm_delivery_infos_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_cm_attachment_delivery_infos_handler_new();
        [DllImport(Library)] internal static extern IntPtr zvk_cm_set_read_handler_new();
        [DllImport(Library)] internal static extern int zvk_cryptomail_send(IntPtr cryptomail, IntPtr rdAccount, IntPtr handler, out IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_cryptomail_load(IntPtr cryptomail, IntPtr link, IntPtr rdAccount, IntPtr handler, out IntPtr executor);
        [DllImport(Library)] internal static extern int zvk_sender_send(IntPtr sender);
        [DllImport(Library)] internal static extern void zvk_sender_refresh_send_rate(IntPtr sender);
        [DllImport(Library)] internal static extern void zvk_sender_cancel(IntPtr sender);
        [DllImport(Library)] internal static extern int zvk_sender_setup_subject(IntPtr sender, byte[] subject);
        [DllImport(Library)] internal static extern int zvk_sender_setup_content(IntPtr sender, byte[] html);
        [DllImport(Library)] internal static extern int zvk_sender_setup_restrictions(IntPtr sender, uint restrictions);
        [DllImport(Library)] internal static extern int zvk_sender_setup_recall_delayed(IntPtr sender, ulong date);
        [DllImport(Library)] internal static extern int zvk_sender_address_add(IntPtr sender, int type, byte[] email);
        [DllImport(Library)] internal static extern int zvk_sender_address_delete(IntPtr sender, int type, byte[] email);
        [DllImport(Library)] internal static extern int zvk_sender_address_phone_setup(IntPtr sender, byte[] email, byte[] phone);
        [DllImport(Library)] internal static extern int zvk_sender_attachment_add_buffer(IntPtr sender, byte[] name, byte[] bytes, uint count, out IntPtr attachment);
        [DllImport(Library)] internal static extern int zvk_sender_attachment_add_file(IntPtr sender, byte[] name, byte[] path, uint size, out IntPtr attachment);
        [DllImport(Library)] internal static extern int zvk_sender_id(IntPtr sender);
        [DllImport(Library)] internal static extern int zvk_sender_state(IntPtr sender);
        [DllImport(Library)] internal static extern int zvk_sender_fail_reason(IntPtr sender);
        [DllImport(Library)] internal static extern int zvk_sender_fail_reason_service(IntPtr sender);
        [DllImport(Library)] internal static extern int zvk_sender_fail_reason_delay_recall(IntPtr sender);
        [DllImport(Library)] internal static extern IntPtr zvk_sender_subject(IntPtr sender);
        [DllImport(Library)] internal static extern IntPtr zvk_sender_link(IntPtr sender);
        [DllImport(Library)] internal static extern float zvk_sender_upload_rate(IntPtr sender);
        [DllImport(Library)] internal static extern int zvk_sender_wait_reason(IntPtr sender);
        [DllImport(Library)] internal static extern ulong zvk_sender_recall_delayed_date(IntPtr sender);
        [DllImport(Library)] internal static extern uint zvk_sender_restrictions(IntPtr sender);
        [DllImport(Library)] internal static extern int zvk_sender_addresses_count(IntPtr sender, int which);
        [DllImport(Library)] internal static extern IntPtr zvk_sender_address_item(IntPtr sender, int which, int index);
        [DllImport(Library)] internal static extern int zvk_sender_attachments_count(IntPtr sender, int which);
        [DllImport(Library)] internal static extern IntPtr zvk_sender_attachment_item(IntPtr sender, int which, int index);
        [DllImport(Library)] internal static extern IntPtr zvk_cm_address_email(IntPtr address);
        [DllImport(Library)] internal static extern int zvk_cm_address_state(IntPtr address);
        [DllImport(Library)] internal static extern int zvk_cm_address_check_result(IntPtr address);
        [DllImport(Library)] internal static extern int zvk_cm_address_set_phone_number_result(IntPtr address);
        [DllImport(Library)] internal static extern int zvk_cm_address_user_type(IntPtr address);
        [DllImport(Library)] internal static extern int zvk_attachment_upload_id(IntPtr attachment);
        [DllImport(Library)] internal static extern IntPtr zvk_attachment_upload_name(IntPtr attachment);
        [DllImport(Library)] internal static extern int zvk_attachment_upload_type(IntPtr attachment);
        [DllImport(Library)] internal static extern uint zvk_attachment_upload_size(IntPtr attachment);
        [DllImport(Library)] internal static extern float zvk_attachment_upload_rate(IntPtr attachment);
        [DllImport(Library)] internal static extern int zvk_attachment_upload_state(IntPtr attachment);
        [DllImport(Library)] internal static extern int zvk_attachment_upload_fail_reason(IntPtr attachment);
        [DllImport(Library)] internal static extern int zvk_attachment_upload_wait_reason(IntPtr attachment);
        [DllImport(Library)] internal static extern int zvk_loader_load_attachment(IntPtr loader, int type, int id, byte[] path);
        [DllImport(Library)] internal static extern int zvk_loader_set_read(IntPtr loader, IntPtr handler);
        [DllImport(Library)] internal static extern int zvk_loader_recall(IntPtr loader, ulong delayedDate, IntPtr handler);
        [DllImport(Library)] internal static extern int zvk_loader_delivery_infos_get(IntPtr loader, IntPtr handler);
        [DllImport(Library)] internal static extern void zvk_loader_cancel(IntPtr loader);
        [DllImport(Library)] internal static extern int zvk_loader_state(IntPtr loader);
        [DllImport(Library)] internal static extern int zvk_loader_fail_reason(IntPtr loader);
        [DllImport(Library)] internal static extern int zvk_loader_fail_reason_service(IntPtr loader);
        [DllImport(Library)] internal static extern float zvk_loader_download_rate(IntPtr loader);
        [DllImport(Library)] internal static extern IntPtr zvk_loader_link(IntPtr loader);
        [DllImport(Library)] internal static extern IntPtr zvk_loader_email_header(IntPtr loader);
        [DllImport(Library)] internal static extern IntPtr zvk_loader_html_body(IntPtr loader);
        [DllImport(Library)] internal static extern int zvk_loader_attachments_count(IntPtr loader, int which);
        [DllImport(Library)] internal static extern IntPtr zvk_loader_attachment_item(IntPtr loader, int which, int index);
        [DllImport(Library)] internal static extern uint zvk_loader_restrictions(IntPtr loader);
        [DllImport(Library)] internal static extern int zvk_loader_state_recall(IntPtr loader);
        [DllImport(Library)] internal static extern ulong zvk_loader_recall_delayed_date(IntPtr loader);
        [DllImport(Library)] internal static extern ulong zvk_loader_recalled_date(IntPtr loader);
        [DllImport(Library)] internal static extern int zvk_loader_delivery_infos_count(IntPtr loader);
        [DllImport(Library)] internal static extern IntPtr zvk_loader_delivery_info_item(IntPtr loader, int index);
        [DllImport(Library)] internal static extern int zvk_attachment_download_id(IntPtr attachment);
        [DllImport(Library)] internal static extern int zvk_attachment_download_type(IntPtr attachment);
        [DllImport(Library)] internal static extern IntPtr zvk_attachment_download_name(IntPtr attachment);
        [DllImport(Library)] internal static extern uint zvk_attachment_download_size(IntPtr attachment);
        [DllImport(Library)] internal static extern float zvk_attachment_download_rate(IntPtr attachment);
        [DllImport(Library)] internal static extern int zvk_attachment_download_state(IntPtr attachment);
        [DllImport(Library)] internal static extern int zvk_attachment_download_fail_reason(IntPtr attachment);
        [DllImport(Library)] internal static extern int zvk_attachment_download_wait_reason(IntPtr attachment);
        [DllImport(Library)] internal static extern IntPtr zvk_attachment_download_link(IntPtr attachment);
        [DllImport(Library)] internal static extern int zvk_attachment_download_set_read(IntPtr attachment, IntPtr handler);
        [DllImport(Library)] internal static extern int zvk_attachment_download_delivery_infos_get(IntPtr attachment, IntPtr handler);
        [DllImport(Library)] internal static extern int zvk_attachment_download_delivery_infos_count(IntPtr attachment);
        [DllImport(Library)] internal static extern IntPtr zvk_attachment_download_delivery_info_item(IntPtr attachment, int index);
        [DllImport(Library)] internal static extern int zvk_attachment_content_storage_type(IntPtr attachment);
        [DllImport(Library)] internal static extern IntPtr zvk_attachment_content_buffer(IntPtr attachment);
        [DllImport(Library)] internal static extern long zvk_attachment_content_buffer_size(IntPtr attachment);
        [DllImport(Library)] internal static extern IntPtr zvk_attachment_content_dst_path(IntPtr attachment);
        [DllImport(Library)] internal static extern IntPtr zvk_delivery_info_addressee(IntPtr info);
        [DllImport(Library)] internal static extern IntPtr zvk_delivery_info_device_info(IntPtr info);
        [DllImport(Library)] internal static extern int zvk_delivery_info_app_type(IntPtr info);
        [DllImport(Library)] internal static extern IntPtr zvk_delivery_info_location(IntPtr info);
        [DllImport(Library)] internal static extern ulong zvk_delivery_info_date(IntPtr info);
        [DllImport(Library)] internal static extern int zvk_delivery_info_status(IntPtr info);
        [DllImport(Library)] internal static extern IntPtr zvk_email_header_subject(IntPtr header);
        [DllImport(Library)] internal static extern long zvk_email_header_date(IntPtr header);
        [DllImport(Library)] internal static extern int zvk_email_header_group_count(IntPtr header, int which);
        [DllImport(Library)] internal static extern IntPtr zvk_email_header_group_name(IntPtr header, int which, int group);
        [DllImport(Library)] internal static extern int zvk_email_header_box_count(IntPtr header, int which, int group);
        [DllImport(Library)] internal static extern IntPtr zvk_email_header_box_name(IntPtr header, int which, int group, int index);
        [DllImport(Library)] internal static extern IntPtr zvk_email_header_box_address(IntPtr header, int which, int group, int index);
    }
}
