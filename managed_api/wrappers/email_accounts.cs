// The host's e-mail accounts over the core's account list: the list
// (eEmailAccounts), one wrapper per account (eEmailAccount) and the executor
// of an addition (eEAAddExecutor). Each forwards to its native object through
// the C interface, logs its calls and raises the core's callbacks as .NET
// events with itself as sender (the list passes an addition's events on with
// the list as sender).
//
// An addition reaches WAIT_FOR_CONNECTION_STATE_HANDLERS once the account is
// stored: the list then builds the account's wrapper and hands its two
// connection handlers to the executor. That state is the list's own business
// and never reaches the host.
using System;
using System.Collections.Generic;
using System.Threading;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    // Which side of an account a connection handler follows.
    public enum ServiceTypeEnum
    {
        SMTP = 0,
        IMAP = 1,
    }

    public class ConnectionStateEventArgs : EAConnectionStateChangeEventArgs
    {
        public ConnectionStateEventArgs(ServiceTypeEnum serviceType, eEmailConnectionState current,
                                        eEmailConnectionState previous, eEmailConnectionFailReason failReason,
                                        eConnectionType connectionType)
            : base(current, previous, failReason, connectionType)
        {
            ServiceType = serviceType;
        }

        public ServiceTypeEnum ServiceType { get; private set; }
    }

    public class AddressCacheChangeEventArgs : EventArgs
    {
    }

    public sealed class eEmailAccounts : iEmailAccounts, iListener<EARemoveCompleteEventArgs>
    {
        private IntPtr emailAccounts_;  // owned by the core's client
        private readonly Dictionary<string, eEmailAccount> items_ = new Dictionary<string, eEmailAccount>(StringComparer.Ordinal);
        private readonly List<eEAAddExecutor> executors_ = new List<eEAAddExecutor>();
        // Wrappers dropped from the cache without being disposed (the host
        // may still hold them): the list disposes them with itself.
        private readonly List<eEmailAccount> dropped_ = new List<eEmailAccount>();
        private m_shared_ptr<eEARemoveHandler> mspRemoveHandler_;
        private bool isDisposed_;
        private readonly iLogger logger_;

        public event EventHandler<EAAddStateChangeEventArgs> AddingStateChange;
        public event EventHandler<EARemoveCompleteEventArgs> RemoveComplete;

        internal eEmailAccounts(IntPtr native)
        {
            emailAccounts_ = native;
            logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.EmailAccounts);
        }

        internal IntPtr Native { get { return emailAccounts_; } }

        // The list goes with its client: once disposed, ObjectDisposedException.
        private void Alive()
        {
            if (isDisposed_) throw new ObjectDisposedException(GetType().Name);
        }

        public eEAAddStartResult AccountAddOAuth2(eEmailServiceType serviceType)
        {
            Alive();
            logger_.Info("> AccountAddOAuth(type/{0})", serviceType);
            var executor = new eEAAddExecutor(null);
            int native = Bridge.Start(
                (out IntPtr started) => NativeMethods.zvk_email_accounts_add_oauth2(
                    emailAccounts_, (int)eMarshal.MarshalAs(serviceType), executor.AddHandler.getref(), out started),
                (code, started) => Keep(executor, code, started));
            eEAAddStartResult result = eMarshal.MarshalAs((xClientWithEmail.eEAAddStartResult)native);
            logger_.Info("< AccountAddOAuth() < result/{0}", result);
            return result;
        }

        // A started addition's executor is followed until the list is
        // disposed; one that did not start is let go at once.
        private void Keep(eEAAddExecutor executor, int result, IntPtr started)
        {
            if (result == (int)xClientWithEmail.eEAAddStartResult.SUCCESS && started != IntPtr.Zero)
            {
                executor.Adopt(started);
                executor.StateChange += OnAddingStateChange;
                executors_.Add(executor);
                return;
            }
            if (started != IntPtr.Zero) NativeMethods.zvk_object_release(started);
            executor.Dispose();
        }

        public eEARemoveStartResult Remove(string email)
        {
            Alive();
            logger_.Info("> Remove({0})", email);
            if (mspRemoveHandler_ == null)
            {
                mspRemoveHandler_ = Bridge.NewRemoveHandler();
                Bridge.AttachListener(mspRemoveHandler_, this);
            }
            IntPtr handler = mspRemoveHandler_.getref();
            eEARemoveStartResult result = eMarshal.MarshalAs((xClientWithEmail.eEARemoveStartResult)Bridge.Run(
                () => NativeMethods.zvk_email_accounts_remove(emailAccounts_, eMarshal.MarshalAs(email), handler)));
            logger_.Info("< Remove() < {0}", result);
            return result;
        }

        public void RaiseEvent(EARemoveCompleteEventArgs args)
        {
            logger_.Info(" + OnRemoveComplete({0})", args.Email);
            EventHandler<EARemoveCompleteEventArgs> handler = RemoveComplete;
            if (handler != null) handler(this, args);
        }

        public eEAAddStartResult AddSimple(eEmailServiceType serviceType, string email, string login, string password,
                                           bool sendWithoutAuthorize, string ewsUrl)
        {
            Alive();
            logger_.Info("> AddSimple(type/{0}, email/{1})", serviceType, email);
            var executor = new eEAAddExecutor(email);
            int native = Bridge.Start(
                (out IntPtr started) => NativeMethods.zvk_email_accounts_add_simple(
                    emailAccounts_, (int)eMarshal.MarshalAs(serviceType), eMarshal.MarshalAs(email), eMarshal.MarshalAs(login),
                    eMarshal.MarshalAs(password), sendWithoutAuthorize ? 1 : 0, eMarshal.MarshalAs(ewsUrl),
                    executor.AddHandler.getref(), out started),
                (code, started) => Keep(executor, code, started));
            eEAAddStartResult result = eMarshal.MarshalAs((xClientWithEmail.eEAAddStartResult)native);
            logger_.Info("< AddSimple() < result/{0}", result);
            return result;
        }

        public iEmailAccount Find(string email)
        {
            Alive();
            if (email == null) return null;
            IntPtr native = NativeMethods.zvk_email_accounts_find(emailAccounts_, eMarshal.MarshalAs(email));
            logger_.Info("> Find({0}) > {1}", email, native != IntPtr.Zero);
            if (native == IntPtr.Zero)
            {
                Drop(email);
                return null;
            }
            eEmailAccount cached;
            if (items_.TryGetValue(email, out cached))
            {
                NativeMethods.zvk_object_release(native);
                return cached;
            }
            cached = new eEmailAccount(new m_shared_ptr<eNativeEmailAccount>(native));
            items_.Add(email, cached);
            return cached;
        }

        public IEnumerable<iEmailAccount> Items
        {
            get
            {
                Alive();
                var found = new List<iEmailAccount>();
                int count = NativeMethods.zvk_email_accounts_count(emailAccounts_);
                for (int i = 0; i < count; ++i)
                {
                    iEmailAccount account = Find(eMarshal.MarshalAs(NativeMethods.zvk_email_accounts_item_email(emailAccounts_, i)));
                    if (account != null) found.Add(account);
                }
                return found;
            }
        }

        private void Drop(string email)
        {
            eEmailAccount cached;
            if (!items_.TryGetValue(email, out cached)) return;
            items_.Remove(email);
            dropped_.Add(cached);
        }

        private void OnAddingStateChange(object sender, EAAddStateChangeEventArgs args)
        {
            logger_.Info(" + OnAddingStateChange(curr:{0,-40}, prev:{1,-20}, error:{2})", args.Current, args.Previous, args.Error);
            var executor = (eEAAddExecutor)args.Executor;
            if (executor.State == eEAAddExecutorState.WAIT_FOR_CONNECTION_STATE_HANDLERS)
            {
                m_shared_ptr<eNativeEmailAccount> native = executor.EmailAccount();
                var account = new eEmailAccount(native);
                Drop(account.Email);  // a wrapper stored there before is left as it is
                items_[account.Email] = account;
                executor.SetupConnectionHandlers(account.ImapHandler, account.SmtpHandler);
                return;
            }
            EventHandler<EAAddStateChangeEventArgs> handler = AddingStateChange;
            if (handler != null) handler(this, args);
        }

        public void Dispose()
        {
            if (isDisposed_) return;
            isDisposed_ = true;
            if (mspRemoveHandler_ != null)
            {
                Bridge.DetachListener(mspRemoveHandler_);
                mspRemoveHandler_.reset();
            }
            while (executors_.Count > 0)
            {
                eEAAddExecutor executor = executors_[0];
                executors_.RemoveAt(0);
                executor.StateChange -= OnAddingStateChange;
                executor.Dispose();
            }
            foreach (eEmailAccount account in items_.Values) account.Dispose();
            items_.Clear();
            foreach (eEmailAccount account in dropped_) account.Dispose();
            dropped_.Clear();
            emailAccounts_ = IntPtr.Zero;
            if (mspRemoveHandler_ != null) mspRemoveHandler_.Dispose();
        }
    }

    public sealed class eEmailAccount : iEmailAccount, iListener<ConnectionStateEventArgs>,
                                        iListener<AddressCacheChangeEventArgs>
    {
        private readonly m_shared_ptr<eNativeEmailAccount> mspAccount_;
        private readonly m_shared_ptr<eAddressCacheChangeHandler> mspAddressChacheChangeHandler_;
        private eEAChangeSettingsExecutorSimpleAuth changeSettingsExecutor_;
        private readonly eRDAccounts rdAccounts_;
        private m_shared_ptr<eEAConnectionStateHandler> mspImapHandler_;
        private m_shared_ptr<eEAConnectionStateHandler> mspSmtpHandler_;
        private bool isDisposed_;
        private readonly iLogger logger_;

        public event EventHandler<EAConnectionStateChangeEventArgs> ImapConnectionStateChange;
        public event EventHandler<EAConnectionStateChangeEventArgs> SmtpConnectionStateChange;
        // Declared for the host; the layer never raises it.
        public event EventHandler SetupSettingsComplete { add {} remove {} }
        public event EventHandler<EA_ChangeSettingsStateChangeEventHandlerArgs> ChangeSettingsStateChange;
        public event EventHandler AddressCacheChange;

        internal eEmailAccount(m_shared_ptr<eNativeEmailAccount> account)
        {
            mspAccount_ = account;
            logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.EmailAccount, eLogIndex<eEmailAccount>.Next());
            mspAddressChacheChangeHandler_ = Bridge.NewAddressCacheChangeHandler();
            Bridge.AttachListener(mspAddressChacheChangeHandler_, this);
            logger_.Debug(".ctor(Email:{0})", Email);
            // Registered so that AddressCacheChange follows the core's cache.
            NativeMethods.zvk_email_account_setup_addresses_cache_handler(Native, mspAddressChacheChangeHandler_.getref());
            if (mspAccount_) rdAccounts_ = new eRDAccounts(NativeMethods.zvk_email_account_rd_accounts(Native));
        }

        public iRDAccounts RDAccounts { get { return rdAccounts_; } }

        // Every member that reaches the native account throws
        // ObjectDisposedException once the wrapper is disposed (its account
        // was removed, or its client is gone).
        private IntPtr Native
        {
            get
            {
                if (isDisposed_) throw new ObjectDisposedException(GetType().Name);
                return mspAccount_.getref();
            }
        }

        internal m_shared_ptr<eEAConnectionStateHandler> ImapHandler
        {
            get { return Handler(ref mspImapHandler_, ServiceTypeEnum.IMAP); }
        }

        internal m_shared_ptr<eEAConnectionStateHandler> SmtpHandler
        {
            get { return Handler(ref mspSmtpHandler_, ServiceTypeEnum.SMTP); }
        }

        private m_shared_ptr<eEAConnectionStateHandler> Handler(ref m_shared_ptr<eEAConnectionStateHandler> slot,
                                                                 ServiceTypeEnum serviceType)
        {
            if (slot == null)
            {
                slot = Bridge.NewConnectionStateHandler(serviceType);
                Bridge.AttachListener(slot, this);
            }
            return slot;
        }

        public eEALoginStartResult ReceiverLogin()
        {
            logger_.Info("> ReceiverLogin()");
            IntPtr handler = ImapHandler.getref();
            return eMarshal.MarshalAs((xClientWithEmail.eEALoginStartResult)Bridge.Run(
                () => NativeMethods.zvk_email_account_receiver_login(Native, handler)));
        }

        public void ReceiverLoginProcessRedirectURLWithToken(string urlWithToken)
        {
            // The address carries a token: it is not logged.
            logger_.Info("> ReceiverLoginProcessRedirectURLWithToken()");
            Bridge.Run(() => NativeMethods.zvk_email_account_receiver_login_process_redirect_url(Native, eMarshal.MarshalAs(urlWithToken)));
        }

        public void SenderLoginProcessRedirectURLWithToken(string urlWithToken)
        {
            logger_.Info("> SenderLoginProcessRedirectURLWithToken()");
            Bridge.Run(() => NativeMethods.zvk_email_account_sender_login_process_redirect_url(Native, eMarshal.MarshalAs(urlWithToken)));
        }

        public eEAChangeSettingsStartResult ChangeSettingsStart()
        {
            logger_.Info("> ChangeSettingsStart");
            if (changeSettingsExecutor_ == null || changeSettingsExecutor_.IsDisposed)
            {
                if (changeSettingsExecutor_ != null) changeSettingsExecutor_.StateChange -= OnChangeSettingsStateChange;
                changeSettingsExecutor_ = new eEAChangeSettingsExecutorSimpleAuth();
                changeSettingsExecutor_.StateChange -= OnChangeSettingsStateChange;
                changeSettingsExecutor_.StateChange += OnChangeSettingsStateChange;
            }
            eEAChangeSettingsExecutorSimpleAuth executor = changeSettingsExecutor_;
            int native = Bridge.Start(
                (out IntPtr started) => NativeMethods.zvk_email_account_change_settings_start(Native, executor.Handler.getref(), out started),
                (code, started) =>
                {
                    if (started != IntPtr.Zero) executor.Adopt(started);
                });
            eEAChangeSettingsStartResult result = eMarshal.MarshalAs((xClientWithEmail.eEAChangeSettingsStartResult)native);
            logger_.Info("< ChangeSettings() < {0}", result);
            return result;
        }

        private void OnChangeSettingsStateChange(object sender, EA_ChangeSettingsStateChangeEventHandlerArgs args)
        {
            logger_.Info(" + OnChangeSettingsStateChange(curr:{0,-40}, prev:{1,-20}, error:{2})", args.Current, args.Previous,
                         args.FailReason);
            EventHandler<EA_ChangeSettingsStateChangeEventHandlerArgs> handler = ChangeSettingsStateChange;
            if (handler != null) handler(this, args);
        }

        public void RaiseEvent(AddressCacheChangeEventArgs args)
        {
            logger_.Info(" + AddressCacheChange({0})", eMarshal.MarshalAs(EmailAddressesCache));
            EventHandler handler = AddressCacheChange;
            if (handler != null) handler(this, args);
        }

        public void ReceiverLogout()
        {
            logger_.Info("> ReceiverLogout()");
            Bridge.Run(() => NativeMethods.zvk_email_account_receiver_logout(Native));
        }

        public eEALoginStartResult SenderLogin()
        {
            logger_.Info("> SenderLogin()");
            IntPtr handler = SmtpHandler.getref();
            return eMarshal.MarshalAs((xClientWithEmail.eEALoginStartResult)Bridge.Run(
                () => NativeMethods.zvk_email_account_sender_login(Native, handler)));
        }

        public void SenderLogout()
        {
            logger_.Info("> SenderLogout()");
            Bridge.Run(() => NativeMethods.zvk_email_account_sender_logout(Native));
        }

        public string Email { get { return eMarshal.MarshalAs(NativeMethods.zvk_email_account_email(Native)); } }
        public string Login { get { return eMarshal.MarshalAs(NativeMethods.zvk_email_account_login(Native)); } }
        // What Password shows of a stored password.
        public const string PasswordMask = "********";

        // The stored mail password stays in the core: the host learns only
        // whether one is stored (the mask) or not (empty). A mask handed back
        // as a new password fails the change's login check like any wrong one.
        public string Password
        {
            get { return string.IsNullOrEmpty(eMarshal.MarshalAs(NativeMethods.zvk_email_account_password(Native))) ? string.Empty : PasswordMask; }
        }
        public string EWSUrl
        {
            get
            {
                logger_.Info(" + EWSUrl::get");
                return eMarshal.MarshalAs(NativeMethods.zvk_email_account_ews_url(Native));
            }
        }
        public string SenderLoginURL { get { return eMarshal.MarshalAs(NativeMethods.zvk_email_account_sender_login_url(Native)); } }
        public string ReceiverLoginURL { get { return eMarshal.MarshalAs(NativeMethods.zvk_email_account_receiver_login_url(Native)); } }
        public eEAAddAuthFailReason ReceiverFailLoginReason
        {
            get { return eMarshal.MarshalAs((xEmail.eAuthFailReason)NativeMethods.zvk_email_account_receiver_fail_login_reason(Native)); }
        }
        public eEAAddAuthFailReason SenderFailLoginReason
        {
            get { return eMarshal.MarshalAs((xEmail.eAuthFailReason)NativeMethods.zvk_email_account_sender_fail_login_reason(Native)); }
        }
        // A new list on each read, in the core's order.
        public IList<string> EmailAddressesCache
        {
            get
            {
                var cache = new List<string>();
                int count = NativeMethods.zvk_email_account_addresses_cache_count(Native);
                for (int i = 0; i < count; ++i)
                    cache.Add(eMarshal.MarshalAs(NativeMethods.zvk_email_account_addresses_cache_item(Native, i)));
                return cache;
            }
        }
        public eEmailServiceType ServiceType
        {
            get { return eMarshal.MarshalAs((xEmail.eServiceType)NativeMethods.zvk_email_account_service_type(Native)); }
        }
        public eEAStatus Status
        {
            get { return eMarshal.MarshalAs((xClientWithEmail.iEmailAccount.eStatus)NativeMethods.zvk_email_account_status(Native)); }
        }
        public eEmailConnectionState ReceiverState
        {
            get { return eMarshal.MarshalAs((xClientWithEmail.eEmailConnectionState)NativeMethods.zvk_email_account_receiver_state(Native)); }
        }
        public eEmailConnectionState SenderState
        {
            get { return eMarshal.MarshalAs((xClientWithEmail.eEmailConnectionState)NativeMethods.zvk_email_account_sender_state(Native)); }
        }
        public eEmailConnectionFailReason ReceiverConnectionFailReason
        {
            get
            {
                return eMarshal.MarshalAs(
                    (xClientWithEmail.eEmailConnectionFailReason)NativeMethods.zvk_email_account_receiver_fail_reason(Native));
            }
        }
        public eEmailConnectionFailReason SenderConnectionFailReason
        {
            get
            {
                return eMarshal.MarshalAs(
                    (xClientWithEmail.eEmailConnectionFailReason)NativeMethods.zvk_email_account_sender_fail_reason(Native));
            }
        }
        // A new copy on each read.
        public iEmailConnectionSettings ReceiverSettings
        {
            get { return new eEmailConnectionSettings(NativeMethods.zvk_email_account_receiver_settings(Native)); }
        }
        public iEmailConnectionSettings SenderSettings
        {
            get { return new eEmailConnectionSettings(NativeMethods.zvk_email_account_sender_settings(Native)); }
        }
        public bool SenderAuthSMTPAnonymousAuth { get { return NativeMethods.zvk_email_account_sender_anonymous_auth(Native) != 0; } }

        public void RaiseEvent(ConnectionStateEventArgs args)
        {
            EventHandler<EAConnectionStateChangeEventArgs> handler;
            switch (args.ServiceType)
            {
                case ServiceTypeEnum.IMAP:
                    logger_.Info(" + ImapConnectionStateChange(curr:{0,-12}, prev:{1,-12}, error:{2}, type:{3})",
                                 args.Current, args.Previous, args.FailReason, args.ConnectionType);
                    handler = ImapConnectionStateChange;
                    break;
                case ServiceTypeEnum.SMTP:
                    logger_.Info(" + SmtpConnectionStateChange(curr:{0,-12}, prev:{1,-12}, error:{2}, type:{3})",
                                 args.Current, args.Previous, args.FailReason, args.ConnectionType);
                    handler = SmtpConnectionStateChange;
                    break;
                default:
                    return;
            }
            if (handler != null) handler(this, args);
        }

        public override string ToString()
        {
            return string.Format("{{Email:'{0}', Status:{1}, IMAPState:{2}, SMTPState:{3}}}", Email, Status, ReceiverState,
                                 SenderState);
        }

        public void Dispose()
        {
            if (isDisposed_) return;
            isDisposed_ = true;
            NativeMethods.zvk_email_account_setup_addresses_cache_handler(mspAccount_.getref(), IntPtr.Zero);
            Bridge.DetachListener(mspAddressChacheChangeHandler_);
            mspAddressChacheChangeHandler_.reset();
            mspAccount_.reset();
            if (mspImapHandler_ != null)
            {
                Bridge.DetachListener(mspImapHandler_);
                mspImapHandler_.reset();
            }
            if (mspSmtpHandler_ != null)
            {
                Bridge.DetachListener(mspSmtpHandler_);
                mspSmtpHandler_.reset();
            }
            if (changeSettingsExecutor_ != null)
            {
                changeSettingsExecutor_.StateChange -= OnChangeSettingsStateChange;
                changeSettingsExecutor_.Dispose();
            }
            if (rdAccounts_ != null) rdAccounts_.Dispose();
            logger_.Debug(".dtor");
            mspAccount_.Dispose();
            mspAddressChacheChangeHandler_.Dispose();
            if (mspImapHandler_ != null) mspImapHandler_.Dispose();
            if (mspSmtpHandler_ != null) mspSmtpHandler_.Dispose();
        }
    }

    public sealed class eEAAddExecutor : iEAAddExecutor, iListener<EAAddStateChangeEventArgs>, IDisposable
    {
        private string email_;
        private m_shared_ptr<eNativeAddExecutor> mspAddExecutor_ = new m_shared_ptr<eNativeAddExecutor>();
        private readonly m_shared_ptr<eEAAddHandler> mspAddHandler_;
        private readonly int closings_ = eClient.Closings;
        private bool isDisposed_;
        private readonly iLogger logger_;

        public event EventHandler<EAAddStateChangeEventArgs> StateChange;

        internal eEAAddExecutor(string email)
        {
            email_ = email;
            logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.EAAddExecutor, eLogIndex<eEAAddExecutor>.Next());
            // An OAuth2 addition learns its address when it succeeds.
            if (email == null) logger_.Debug(".ctor");
            else logger_.Info(".ctor({0})", email);
            mspAddHandler_ = Bridge.NewAddHandler();
            Bridge.AttachListener(mspAddHandler_, this);
        }

        internal m_shared_ptr<eEAAddHandler> AddHandler { get { return mspAddHandler_; } }

        // Takes over the native executor's handle that the start call made.
        internal void Adopt(IntPtr started)
        {
            mspAddExecutor_.Dispose();
            mspAddExecutor_ = new m_shared_ptr<eNativeAddExecutor>(started);
        }

        // Disposed, or its client gone: every member that reaches the native
        // executor throws ObjectDisposedException.
        private IntPtr Native
        {
            get
            {
                if (isDisposed_ || closings_ != eClient.Closings) throw new ObjectDisposedException(GetType().Name);
                return mspAddExecutor_.getref();
            }
        }

        internal m_shared_ptr<eNativeEmailAccount> EmailAccount()
        {
            return new m_shared_ptr<eNativeEmailAccount>(NativeMethods.zvk_add_executor_email_account(Native));
        }

        internal eEAExecutorAddSetupStartResult SetupConnectionHandlers(m_shared_ptr<eEAConnectionStateHandler> imap,
                                                                         m_shared_ptr<eEAConnectionStateHandler> smtp)
        {
            return Setup(() => NativeMethods.zvk_add_executor_setup_connection_handlers(Native, imap.getref(), smtp.getref()));
        }

        private static eEAExecutorAddSetupStartResult Setup(Func<int> call)
        {
            return eMarshal.MarshalAs((xClientWithEmail.eEAExecutorAddSetupStartResult)Bridge.Run(call));
        }

        public eEAExecutorAddSetupStartResult SetupRequisites(string email, string password, string login)
        {
            eEAExecutorAddSetupStartResult result = Setup(() => NativeMethods.zvk_add_executor_setup_requisites(
                Native, eMarshal.MarshalAs(email), eMarshal.MarshalAs(password), eMarshal.MarshalAs(login)));
            logger_.Info("< SetupRequisites");
            return result;
        }

        public eEAExecutorAddSetupStartResult SetupIMAPSettings(iEmailConnectionSettings imap, string login)
        {
            eEAExecutorAddSetupStartResult result;
            using (eEmailConnectionSettings copy = eMarshal.MarshalAs(imap))
            {
                result = Setup(() => NativeMethods.zvk_add_executor_setup_imap_settings(Native, copy.Native, eMarshal.MarshalAs(login)));
            }
            logger_.Info("< SetupIMAPSettings");
            return result;
        }

        public eEAExecutorAddSetupStartResult SetupSMTPSettings(iEmailConnectionSettings smtp, bool smtpAnonymousAuth)
        {
            eEAExecutorAddSetupStartResult result;
            using (eEmailConnectionSettings copy = eMarshal.MarshalAs(smtp))
            {
                result = Setup(() => NativeMethods.zvk_add_executor_setup_smtp_settings(Native, copy.Native, smtpAnonymousAuth ? 1 : 0));
            }
            logger_.Info("< SetupSMTPSettings");
            return result;
        }

        public eEAExecutorAddSetupStartResult SetupEWSUrl(string ewsUrl)
        {
            // An empty login: the core uses the account's own.
            eEAExecutorAddSetupStartResult result = Setup(() => NativeMethods.zvk_add_executor_setup_ews_url(
                Native, eMarshal.MarshalAs(ewsUrl), eMarshal.MarshalAs(string.Empty)));
            logger_.Info("< SetupEWSUrl");
            return result;
        }

        public eEAExecutorAddSetupStartResult SetupLoginRedirectUrlWithToken(string redirectUrlWithToken)
        {
            eEAExecutorAddSetupStartResult result = Setup(() => NativeMethods.zvk_add_executor_setup_login_redirect_url_with_token(
                Native, eMarshal.MarshalAs(redirectUrlWithToken)));
            logger_.Info("< SetupLoginRedirectUrlWithToken");
            return result;
        }

        public void Cancel()
        {
            logger_.Info("> Cancel()");
            Bridge.Run(() => NativeMethods.zvk_add_executor_cancel(Native));
        }

        public string OAuthLoginURL { get { return eMarshal.MarshalAs(NativeMethods.zvk_add_executor_oauth_login_url(Native)); } }
        public eEmailConnectionFailReason ConnectionSenderLoginFailReason
        {
            get
            {
                return eMarshal.MarshalAs((xClientWithEmail.eEmailConnectionFailReason)
                                          NativeMethods.zvk_add_executor_connection_sender_login_fail_reason(Native));
            }
        }
        public eEmailConnectionFailReason ConnectionReceiverLoginFailReason
        {
            get
            {
                return eMarshal.MarshalAs((xClientWithEmail.eEmailConnectionFailReason)
                                          NativeMethods.zvk_add_executor_connection_receiver_login_fail_reason(Native));
            }
        }
        public eEAAddAuthFailReason SenderLoginFailReason
        {
            get { return eMarshal.MarshalAs((xEmail.eAuthFailReason)NativeMethods.zvk_add_executor_sender_login_fail_reason(Native)); }
        }
        public eEAAddAuthFailReason ReceiverLoginFailReason
        {
            get { return eMarshal.MarshalAs((xEmail.eAuthFailReason)NativeMethods.zvk_add_executor_receiver_login_fail_reason(Native)); }
        }

        public int Id { get { return NativeMethods.zvk_add_executor_id(Native); } }
        public eEAAddExecutorState State
        {
            get { return eMarshal.MarshalAs((xClientWithEmail.iEAExecutor_Add.eState)NativeMethods.zvk_add_executor_state(Native)); }
        }
        public string Email { get { return email_ ?? string.Empty; } }

        public void RaiseEvent(EAAddStateChangeEventArgs args)
        {
            logger_.Info(" + RaiseStateChange(curr:{0,-14}, prev:{1,-14}, error:{2,-14}, email:{3, -14})", args.Current,
                         args.Previous, args.Error, args.Email);
            if (args.Current == eEAAddExecutorState.SUCCESS) email_ = args.Email;
            EventHandler<EAAddStateChangeEventArgs> handler = StateChange;
            if (handler != null) handler(this, args);
        }

        public void Dispose()
        {
            if (isDisposed_) return;
            isDisposed_ = true;
            logger_.Debug(".dtor");
            Bridge.DetachListener(mspAddHandler_);
            mspAddHandler_.reset();
            mspAddExecutor_.reset();
            mspAddHandler_.Dispose();
            mspAddExecutor_.Dispose();
        }
    }
}
