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

    internal static class eLogIndex
    {
        private static int s_next;
        internal static int Next() { return Interlocked.Increment(ref s_next); }
    }

    public sealed class eEmailAccounts : iEmailAccounts
    {
        private IntPtr emailAccounts_;  // owned by the core's client
        private readonly Dictionary<string, eEmailAccount> items_ = new Dictionary<string, eEmailAccount>(StringComparer.Ordinal);
        private readonly List<eEAAddExecutor> executors_ = new List<eEAAddExecutor>();
        private bool isDisposed_;
        private readonly iLogger logger_;

        public event EventHandler<EAAddStateChangeEventArgs> AddingStateChange;

        internal eEmailAccounts(IntPtr native)
        {
            emailAccounts_ = native;
            logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.EmailAccounts);
        }

        internal IntPtr Native { get { return emailAccounts_; } }

        public eEAAddStartResult AddSimple(eEmailServiceType serviceType, string email, string login, string password,
                                           bool sendWithoutAuthorize, string ewsUrl)
        {
            logger_.Info("> AddSimple(type/{0}, email/{1})", serviceType, email);
            var executor = new eEAAddExecutor(email);
            IntPtr started = IntPtr.Zero;
            int native = Bridge.Run(() => NativeMethods.zvk_email_accounts_add_simple(
                emailAccounts_, (int)eMarshal.MarshalAs(serviceType), eMarshal.MarshalAs(email), eMarshal.MarshalAs(login),
                eMarshal.MarshalAs(password), sendWithoutAuthorize ? 1 : 0, eMarshal.MarshalAs(ewsUrl),
                executor.AddHandler.getref(), out started));
            eEAAddStartResult result = eMarshal.MarshalAs((xClientWithEmail.eEAAddStartResult)native);
            logger_.Info("< AddSimple() < result/{0}", result);
            if (result == eEAAddStartResult.SUCCESS && started != IntPtr.Zero)
            {
                executor.Adopt(started);
                executor.StateChange += OnAddingStateChange;
                executors_.Add(executor);
            }
            else
            {
                if (started != IntPtr.Zero) NativeMethods.zvk_object_release(started);
                executor.Dispose();
            }
            return result;
        }

        public iEmailAccount Find(string email)
        {
            if (email == null) return null;
            IntPtr native = NativeMethods.zvk_email_accounts_find(emailAccounts_, eMarshal.MarshalAs(email));
            logger_.Info("> Find({0}) > {1}", email, native != IntPtr.Zero);
            if (native == IntPtr.Zero)
            {
                items_.Remove(email);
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

        private void OnAddingStateChange(object sender, EAAddStateChangeEventArgs args)
        {
            logger_.Info(" + OnAddingStateChange(curr:{0,-40}, prev:{1,-20}, error:{2})", args.Current, args.Previous, args.Error);
            var executor = (eEAAddExecutor)args.Executor;
            if (executor.State == eEAAddExecutorState.WAIT_FOR_CONNECTION_STATE_HANDLERS)
            {
                m_shared_ptr<eNativeEmailAccount> native = executor.EmailAccount();
                var account = new eEmailAccount(native);
                items_[account.Email] = account;  // a wrapper stored there before is left as it is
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
            while (executors_.Count > 0)
            {
                eEAAddExecutor executor = executors_[0];
                executors_.RemoveAt(0);
                executor.StateChange -= OnAddingStateChange;
                executor.Dispose();
            }
            foreach (eEmailAccount account in items_.Values) account.Dispose();
            items_.Clear();
            emailAccounts_ = IntPtr.Zero;
        }
    }

    public sealed class eEmailAccount : iEmailAccount, iListener<ConnectionStateEventArgs>
    {
        private readonly m_shared_ptr<eNativeEmailAccount> mspAccount_;
        private m_shared_ptr<eEAConnectionStateHandler> mspImapHandler_;
        private m_shared_ptr<eEAConnectionStateHandler> mspSmtpHandler_;
        private bool isDisposed_;
        private readonly iLogger logger_;

        public event EventHandler<EAConnectionStateChangeEventArgs> ImapConnectionStateChange;
        public event EventHandler<EAConnectionStateChangeEventArgs> SmtpConnectionStateChange;
        // Declared for the host; the layer never raises it.
        public event EventHandler SetupSettingsComplete { add {} remove {} }

        internal eEmailAccount(m_shared_ptr<eNativeEmailAccount> account)
        {
            mspAccount_ = account;
            logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.EmailAccount, eLogIndex.Next());
            logger_.Debug(".ctor(Email:{0})", Email);
        }

        private IntPtr Native { get { return mspAccount_.getref(); } }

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
            logger_.Debug(".dtor");
            mspAccount_.Dispose();
            if (mspImapHandler_ != null) mspImapHandler_.Dispose();
            if (mspSmtpHandler_ != null) mspSmtpHandler_.Dispose();
        }
    }

    public sealed class eEAAddExecutor : iEAAddExecutor, iListener<EAAddStateChangeEventArgs>, IDisposable
    {
        private string email_;
        private m_shared_ptr<eNativeAddExecutor> mspAddExecutor_ = new m_shared_ptr<eNativeAddExecutor>();
        private readonly m_shared_ptr<eEAAddHandler> mspAddHandler_;
        private bool isDisposed_;
        private readonly iLogger logger_;

        public event EventHandler<EAAddStateChangeEventArgs> StateChange;

        internal eEAAddExecutor(string email)
        {
            email_ = email;
            logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.EAAddExecutor, eLogIndex.Next());
            logger_.Info(".ctor({0})", email);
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

        private IntPtr Native { get { return mspAddExecutor_.getref(); } }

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

        public void Cancel()
        {
            logger_.Info("> Cancel()");
            Bridge.Run(() => NativeMethods.zvk_add_executor_cancel(Native));
        }

        public int Id { get { return NativeMethods.zvk_add_executor_id(Native); } }
        public eEAAddExecutorState State
        {
            get { return eMarshal.MarshalAs((xClientWithEmail.iEAExecutor_Add.eState)NativeMethods.zvk_add_executor_state(Native)); }
        }
        public string Email { get { return email_; } }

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
