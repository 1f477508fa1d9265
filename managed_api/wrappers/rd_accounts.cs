// The host's service accounts of one e-mail account: the list (eRDAccounts,
// made by the e-mail account's wrapper), one wrapper per service account
// (eRDAccount), the authorization executor (eRDAuthorizationExecutor) and the
// password-change executor (eRDChangingPassword). Each forwards to its native
// object through the C interface and raises the core's callbacks as .NET
// events with itself as sender.
//
// The account's state handler reaches the core only through an
// authorization's Start, so its state, service-mode and password-obsolete
// events flow once an authorization has been started for the account.
using System;
using System.Collections.Generic;
using System.Threading;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    public class RDAddCompleteEventArgs : RDEventArgs
    {
        public RDAddCompleteEventArgs(string service) : base(service) {}
    }

    public class RDRemoveCompleteEventArgs : RDEventArgs
    {
        public RDRemoveCompleteEventArgs(string service) : base(service) {}
    }

    public class RDExtraLockChangeEventArgs : EventArgs
    {
        public RDExtraLockChangeEventArgs(eRDAccount account) { Account = account; }

        public eRDAccount Account { get; private set; }
    }

    // The extra lock of one service account. Its handler is registered with
    // the native lock, which keeps it alive: after Dispose a change raises
    // nothing.
    public sealed class eExtraLock : iRDAExtraLock, iListener<RDExtraLockChangeEventArgs>, IDisposable
    {
        private readonly eRDAccount account_;
        private readonly m_shared_ptr<eExtraLockChangeHandler> mspExtraLockChangeHandler_;
        private readonly int closings_ = eClient.Closings;
        private bool isDisposed_;

        public event EventHandler IsLockedChange;

        internal eExtraLock(eRDAccount account)
        {
            account_ = account;
            mspExtraLockChangeHandler_ = Bridge.NewHandler<eExtraLockChangeHandler>(NativeMethods.zvk_rd_extra_lock_handler_new);
            Bridge.AttachListener(mspExtraLockChangeHandler_, this);
            NativeMethods.zvk_rd_extra_lock_setup_handler(account.Native, mspExtraLockChangeHandler_.getref());
        }

        public eRDAccount Account { get { return account_; } }
        internal eRDAccount RDAccount { get { return account_; } }
        internal m_shared_ptr<eExtraLockChangeHandler> Handler { get { return mspExtraLockChangeHandler_; } }

        // Disposed, or its client gone: ObjectDisposedException, as every
        // wrapper of a client's objects.
        private IntPtr NativeAccount
        {
            get
            {
                if (isDisposed_ || closings_ != eClient.Closings) throw new ObjectDisposedException(GetType().Name);
                return account_.Native;
            }
        }

        public bool IsLocked { get { return NativeMethods.zvk_rd_extra_lock_is_locked(NativeAccount) != 0; } }

        public void UnlockByBIOProtection()
        {
            IntPtr account = NativeAccount;
            Bridge.Run(() => NativeMethods.zvk_rd_extra_lock_unlock_by_bio_protection(account));
        }

        public eUnlockByPasswordResult UnlockByPassword(string password)
        {
            IntPtr account = NativeAccount;
            return eMarshal.MarshalAs((xClientWithEmail.eRDAccountExtraLock_UnlockByPasswordResult)Bridge.Run(
                () => NativeMethods.zvk_rd_extra_lock_unlock_by_password(account, eMarshal.MarshalAs(password))));
        }

        public void RaiseEvent(RDExtraLockChangeEventArgs args)
        {
            account_.Logger.Info(" + IsLockedChange()");
            EventHandler handler = IsLockedChange;
            if (handler != null) handler(this, args);
        }

        public void Dispose()
        {
            if (isDisposed_) return;
            isDisposed_ = true;
            Bridge.DetachListener(mspExtraLockChangeHandler_);
            mspExtraLockChangeHandler_.Dispose();
        }
    }

    public class PasswordObsoleteEventArgs : EventArgs
    {
    }

    public class LogoutCompleteEventArgs : EventArgs
    {
    }

    public sealed class eRDAccounts : iRDAccounts, iListener<RDAddCompleteEventArgs>, iListener<RDRemoveCompleteEventArgs>
    {
        private IntPtr rdAccounts_;  // owned by the e-mail account
        // One wrapper per service account, made by Find or Items, until the
        // account leaves the list (RemoveComplete, or Items no longer finds
        // it) or the list is disposed.
        private List<eRDAccount> items_ = new List<eRDAccount>();
        private m_shared_ptr<eRDAddHandler> mspAddHandler_;
        private m_shared_ptr<eRDRemoveHandler> mspRemoveHandler_;
        private readonly int closings_ = eClient.Closings;
        private bool isDisposed_;
        private readonly iLogger logger_;

        public event EventHandler<RDEventArgs> AddComplete;
        public event EventHandler<RDEventArgs> RemoveComplete;

        internal eRDAccounts(IntPtr native)
        {
            rdAccounts_ = native;
            logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.RDAccounts, eLogIndex<eRDAccounts>.Next());
            logger_.Debug(".ctor");
        }

        // The list goes with its e-mail account and its client: once either is
        // gone, every member throws ObjectDisposedException.
        private void Alive()
        {
            if (isDisposed_ || closings_ != eClient.Closings) throw new ObjectDisposedException(GetType().Name);
        }

        public eRDAccountAddStartResult Add(string service)
        {
            Alive();
            logger_.Info("> Add({0})", service);
            if (mspAddHandler_ == null)
            {
                mspAddHandler_ = Bridge.NewHandler<eRDAddHandler>(NativeMethods.zvk_rd_add_handler_new);
                Bridge.AttachListener(mspAddHandler_, this);
            }
            IntPtr handler = mspAddHandler_.getref();
            return eMarshal.MarshalAs((xClientWithEmail.eRDAccountAddStartResult)Bridge.Run(
                () => NativeMethods.zvk_rd_accounts_add(rdAccounts_, eMarshal.MarshalAs(service), handler)));
        }

        public eRDAccountRemoveStartResult Remove(string service)
        {
            Alive();
            logger_.Info("> Remove({0})", service);
            if (mspRemoveHandler_ == null)
            {
                mspRemoveHandler_ = Bridge.NewHandler<eRDRemoveHandler>(NativeMethods.zvk_rd_remove_handler_new);
                Bridge.AttachListener(mspRemoveHandler_, this);
            }
            IntPtr handler = mspRemoveHandler_.getref();
            return eMarshal.MarshalAs((xClientWithEmail.eRDAccountRemoveStartResult)Bridge.Run(
                () => NativeMethods.zvk_rd_accounts_remove(rdAccounts_, eMarshal.MarshalAs(service), handler)));
        }

        // The one wrapper of a service account, whether Find or Items made it:
        // a handler attached to what Find gave is the one that later events
        // of that account reach, and Items lists that same wrapper.
        public iRDAccount Find(string service)
        {
            Alive();
            logger_.Info("> Find({0})", service);
            IntPtr native = NativeMethods.zvk_rd_accounts_find(rdAccounts_, eMarshal.MarshalAs(service));
            if (native == IntPtr.Zero) return null;
            var account = new m_shared_ptr<eNativeRDAccount>(native);
            eRDAccount found = Same(items_, account);
            if (found != null)
            {
                account.Dispose();
            }
            else
            {
                found = new eRDAccount(account);
                items_.Add(found);
            }
            logger_.Info("< Find({0}) < {1}", service, found);
            return found;
        }

        public IEnumerable<iRDAccount> Items
        {
            get
            {
                Alive();
                var fresh = new List<eRDAccount>();
                int count = NativeMethods.zvk_rd_accounts_count(rdAccounts_);
                for (int i = 0; i < count; ++i)
                {
                    IntPtr native = NativeMethods.zvk_rd_accounts_item(rdAccounts_, i);
                    if (native == IntPtr.Zero) continue;
                    var account = new m_shared_ptr<eNativeRDAccount>(native);
                    eRDAccount kept = Same(items_, account);
                    if (kept != null)
                    {
                        items_.Remove(kept);
                        account.Dispose();
                    }
                    else
                    {
                        kept = new eRDAccount(account);
                    }
                    fresh.Add(kept);
                }
                // What is left has gone from the native list.
                foreach (eRDAccount gone in items_) gone.Dispose();
                items_.Clear();
                items_ = fresh;
                return new List<iRDAccount>(items_);
            }
        }

        private static eRDAccount Same(List<eRDAccount> wrappers, m_shared_ptr<eNativeRDAccount> account)
        {
            foreach (eRDAccount wrapper in wrappers)
            {
                if (wrapper.IsSame(account)) return wrapper;
            }
            return null;
        }

        public void RaiseEvent(RDAddCompleteEventArgs args)
        {
            logger_.Info(" + AddComplete(service:{0})", args.Service);
            EventHandler<RDEventArgs> handler = AddComplete;
            if (handler != null) handler(this, args);
        }

        public void RaiseEvent(RDRemoveCompleteEventArgs args)
        {
            logger_.Info(" + RemoveComplete(service:{0})", args.Service);
            EventHandler<RDEventArgs> handler = RemoveComplete;
            if (handler != null) handler(this, args);
            eRDAccount removed = items_.Find(a => string.Equals(a.Service, args.Service, StringComparison.Ordinal));
            if (removed == null) return;
            items_.Remove(removed);
            removed.Dispose();
        }

        public void Dispose()
        {
            if (isDisposed_) return;
            isDisposed_ = true;
            if (mspAddHandler_ != null)
            {
                Bridge.DetachListener(mspAddHandler_);
                mspAddHandler_.reset();
            }
            if (mspRemoveHandler_ != null)
            {
                Bridge.DetachListener(mspRemoveHandler_);
                mspRemoveHandler_.reset();
            }
            foreach (eRDAccount account in items_) account.Dispose();
            items_.Clear();
            logger_.Debug(".dtor");
            if (mspAddHandler_ != null) mspAddHandler_.Dispose();
            if (mspRemoveHandler_ != null) mspRemoveHandler_.Dispose();
            rdAccounts_ = IntPtr.Zero;
        }
    }

    public sealed class eRDAccount : iRDAccount, iListener<RDStateChangeEventArgs>, iListener<RDServiceModeChangeArgs>,
                                     iListener<PasswordObsoleteEventArgs>, iListener<LogoutCompleteEventArgs>
    {
        private readonly m_shared_ptr<eNativeRDAccount> mspRdAccount_;
        private m_shared_ptr<eRDStateHandler> mspStateHandler_;
        private m_shared_ptr<eRDLogoutHandler> mspLogoutHandler_;
        private eExtraLock extraLock_;
        private bool isDisposed_;
        private readonly iLogger logger_;

        public event EventHandler<RDStateChangeEventArgs> StateChange;
        public event EventHandler<RDServiceModeChangeArgs> ServiceModeChange;
        public event EventHandler PasswordObsolete;
        public event EventHandler LogoutComplete;

        internal eRDAccount(m_shared_ptr<eNativeRDAccount> account)
        {
            mspRdAccount_ = account;
            logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.RDAccount, eLogIndex<eRDAccount>.Next());
            logger_.Debug(".ctor(Email:{0}, Service:{1})", Email, Service);
        }

        // Every member that reaches the native account throws
        // ObjectDisposedException once the wrapper is disposed (its account
        // was removed, or its client is gone).
        private void Alive()
        {
            if (isDisposed_) throw new ObjectDisposedException(GetType().Name);
        }

        internal IntPtr Native
        {
            get
            {
                Alive();
                return mspRdAccount_.getref();
            }
        }
        internal m_shared_ptr<eNativeRDAccount> Account { get { return mspRdAccount_; } }
        internal iLogger Logger { get { return logger_; } }
        public bool IsDisposed { get { return isDisposed_; } }

        internal bool IsSame(m_shared_ptr<eNativeRDAccount> other)
        {
            return NativeMethods.zvk_rd_account_same(Native, other.getref()) != 0;
        }

        // Made and attached on the first GetAuthorizingExecutor.
        internal m_shared_ptr<eRDStateHandler> StateHandler { get { return mspStateHandler_; } }

        public iRDAuthorizationExecutor GetAuthorizingExecutor()
        {
            Alive();
            if (mspStateHandler_ == null)
            {
                mspStateHandler_ = Bridge.NewHandler<eRDStateHandler>(NativeMethods.zvk_rd_state_handler_new);
                Bridge.AttachListener(mspStateHandler_, this);
            }
            return new eRDAuthorizationExecutor(this);
        }

        public iRDChangingExecutor GetChangingExecutor()
        {
            Alive();
            return new eRDChangingPassword(mspRdAccount_);
        }

        public eRDAccountLogoutStartResult Logout()
        {
            Alive();
            if (mspLogoutHandler_ == null)
            {
                mspLogoutHandler_ = Bridge.NewHandler<eRDLogoutHandler>(NativeMethods.zvk_rd_logout_handler_new);
                Bridge.AttachListener(mspLogoutHandler_, this);
            }
            logger_.Info("> Logout()");
            IntPtr handler = mspLogoutHandler_.getref();
            eRDAccountLogoutStartResult result = eMarshal.MarshalAs((xClientWithEmail.eRDAccountLogoutStartResult)Bridge.Run(
                () => NativeMethods.zvk_rd_account_logout(Native, handler)));
            logger_.Info("< Logout() < {0}", result);
            return result;
        }

        // Made on the first read; the account's disposal leaves it alone.
        public iRDAExtraLock ExtraLock
        {
            get
            {
                Alive();
                if (extraLock_ == null) extraLock_ = new eExtraLock(this);
                return extraLock_;
            }
        }

        public string Service { get { return eMarshal.MarshalAs(NativeMethods.zvk_rd_account_service(Native)); } }
        public string Email { get { return eMarshal.MarshalAs(NativeMethods.zvk_rd_account_email(Native)); } }
        public eRDAccountType Type
        {
            get { return eMarshal.MarshalAs((xClientWithEmail.eRDAccountType)NativeMethods.zvk_rd_account_type(Native)); }
        }
        public eRDState State
        {
            get { return eMarshal.MarshalAs((xClientWithEmail.iRDAccount.eState)NativeMethods.zvk_rd_account_state(Native)); }
        }
        public eRegistrationStatus RegistrationStatus
        {
            get { return eMarshal.MarshalAs((xRD.eRegistrationStatus)NativeMethods.zvk_rd_account_registration_status(Native)); }
        }
        public eRDServiceMode ServiceMode
        {
            get
            {
                if (!mspRdAccount_) return (eRDServiceMode)0;
                return eMarshal.MarshalAs((xRD.eServiceMode)NativeMethods.zvk_rd_account_service_mode(Native));
            }
        }
        // A new list on each read, in the core's order.
        public IList<iCountryPhoneCode> SupportedCountries
        {
            get
            {
                var countries = new List<iCountryPhoneCode>();
                IntPtr native = NativeMethods.zvk_rd_account_supported_countries(Native);
                if (native == IntPtr.Zero) return countries;
                try
                {
                    int count = NativeMethods.zvk_rd_countries_count(native);
                    for (int i = 0; i < count; ++i)
                    {
                        countries.Add(new eCountryPhoneCode(eMarshal.MarshalAs(NativeMethods.zvk_rd_countries_calling_code(native, i)),
                                                            eMarshal.MarshalAs(NativeMethods.zvk_rd_countries_country_code(native, i))));
                    }
                }
                finally
                {
                    NativeMethods.zvk_object_release(native);
                }
                return countries;
            }
        }

        public void RaiseEvent(RDStateChangeEventArgs args)
        {
            logger_.Info(" + StateChange(curr:{0,-14}, prev:{1})", args.Current, args.Previous);
            EventHandler<RDStateChangeEventArgs> handler = StateChange;
            if (handler != null) handler(this, args);
        }

        public void RaiseEvent(RDServiceModeChangeArgs args)
        {
            logger_.Info(" + ServiceModeChange(serviceMode:{0}, serviceReadOnlyReason{1})", args.ServiceMode, args.ReadOnlyReason);
            EventHandler<RDServiceModeChangeArgs> handler = ServiceModeChange;
            if (handler != null) handler(this, args);
        }

        public void RaiseEvent(PasswordObsoleteEventArgs args)
        {
            logger_.Info(" + PasswordObsolete()");
            EventHandler handler = PasswordObsolete;
            if (handler != null) handler(this, args);
        }

        // How many handlers LogoutComplete has (tests).
        internal int LogoutCompleteHandlers
        {
            get
            {
                EventHandler handler = LogoutComplete;
                return handler == null ? 0 : handler.GetInvocationList().Length;
            }
        }

        public void RaiseEvent(LogoutCompleteEventArgs args)
        {
            logger_.Info(" + LogoutComplete()");
            EventHandler handler = LogoutComplete;
            if (handler != null) handler(this, args);
        }

        public override string ToString()
        {
            return string.Format("{{Service:'{0}', Email:'{1}', Type:{2}, State:{3}}}", Service, Email, Type, State);
        }

        public void Dispose()
        {
            if (isDisposed_) return;
            isDisposed_ = true;
            logger_.Debug(".dtor");
            mspRdAccount_.reset();
            if (mspStateHandler_ != null)
            {
                Bridge.DetachListener(mspStateHandler_);
                mspStateHandler_.reset();
            }
            if (mspLogoutHandler_ != null)
            {
                Bridge.DetachListener(mspLogoutHandler_);
                mspLogoutHandler_.reset();
            }
            mspRdAccount_.Dispose();
            if (mspStateHandler_ != null) mspStateHandler_.Dispose();
            if (mspLogoutHandler_ != null) mspLogoutHandler_.Dispose();
        }
    }

    // Which native failure result zvk_rd_auth_fail_result and
    // zvk_rd_password_fail_result read.
    internal enum eRDFailResult
    {
        EnteringStart = 0,
        AntiBruteForce = 1,
        ApproveCode = 2,
        AuthSet = 3,
        AuthCheck = 4,
        AuthChangeStart = 5,
        AuthRestoreStart = 6,
    }

    public sealed class eRDAuthorizationExecutor : iRDAuthorizationExecutor, iListener<RDAuthorizationStateEventArgs>, IDisposable
    {

        private readonly eRDAccount rdAccount_;
        private readonly m_shared_ptr<eRDAuthorizationHandler> mspHandler_;
        private m_shared_ptr<eNativeRDAuthorizationExecutor> mspExecutor_ = new m_shared_ptr<eNativeRDAuthorizationExecutor>();
        private readonly int closings_ = eClient.Closings;
        private bool isDisposed_;
        private readonly iLogger logger_;

        public event EventHandler<RDAuthorizationStateEventArgs> StateChange;

        internal eRDAuthorizationExecutor(eRDAccount account)
        {
            rdAccount_ = account;
            logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.RDAuthorizationExecutor, eLogIndex<eRDAuthorizationExecutor>.Next());
            logger_.Debug(".ctor");
            mspHandler_ = Bridge.NewHandler<eRDAuthorizationHandler>(NativeMethods.zvk_rd_authorization_handler_new);
            Bridge.AttachListener(mspHandler_, this);
        }

        // Every member of an executor that was disposed, or whose client is
        // gone, throws ObjectDisposedException (its native executor's values
        // would be stale).
        private void Alive()
        {
            if (isDisposed_ || closings_ != eClient.Closings) throw new ObjectDisposedException(GetType().Name);
        }

        private IntPtr Native
        {
            get
            {
                Alive();
                return mspExecutor_.getref();
            }
        }

        public eRDAccountAuthorizeStartResult Start()
        {
            Alive();
            logger_.Info("> Start()");
            IntPtr handler = mspHandler_.getref();
            IntPtr stateHandler = rdAccount_.StateHandler == null ? IntPtr.Zero : rdAccount_.StateHandler.getref();
            int native = Bridge.Start(
                (out IntPtr started) => NativeMethods.zvk_rd_account_authorize(rdAccount_.Native, handler, stateHandler, out started),
                (code, started) =>
                {
                    if (started == IntPtr.Zero) return;
                    mspExecutor_.Dispose();
                    mspExecutor_ = new m_shared_ptr<eNativeRDAuthorizationExecutor>(started);
                });
            eRDAccountAuthorizeStartResult result = eMarshal.MarshalAs((xClientWithEmail.eRDAccountAuthorizeStartResult)native);
            logger_.Info("< Start() < {0}", result);
            return result;
        }

        private static eRDExecutorStartResult Call(Func<int> call)
        {
            return eMarshal.MarshalAs((xClientWithEmail.eRDAccoundExecutorAuthCallStartResult)Bridge.Run(call));
        }

        public eRDExecutorStartResult SetupApproveCode(string code)
        {
            Alive();
            logger_.Info("> SetupApproveCode");
            // The code may come written in groups: "123-456".
            string digits = (code ?? string.Empty).Replace("-", string.Empty);
            eRDExecutorStartResult result = Call(() => NativeMethods.zvk_rd_auth_setup_approve_code(Native, eMarshal.MarshalAs(digits)));
            logger_.Info("< SetupApproveCode < {0}", result);
            return result;
        }

        public eRDExecutorStartResult SetupPassword(string password)
        {
            Alive();
            logger_.Info("> SetupPassword");
            eRDExecutorStartResult result = Call(() => NativeMethods.zvk_rd_auth_setup_password(Native, eMarshal.MarshalAs(password)));
            logger_.Info("< SetupPassword < {0}", result);
            return result;
        }

        public eRDExecutorStartResult CheckPassword(string password)
        {
            Alive();
            logger_.Info("> CheckPassword");
            eRDExecutorStartResult result = Call(() => NativeMethods.zvk_rd_auth_check_password(Native, eMarshal.MarshalAs(password)));
            logger_.Info("< CheckPassword < {0}", result);
            return result;
        }

        public eRDExecutorStartResult RestoreStart()
        {
            Alive();
            logger_.Info("> RestoreStart()");
            eRDExecutorStartResult result = Call(() => NativeMethods.zvk_rd_auth_restore_start(Native));
            logger_.Info("< RestoreStart({0})", result);
            return result;
        }

        public void Cancel()
        {
            Alive();
            logger_.Info("> Cancel()");
            Bridge.Run(() => NativeMethods.zvk_rd_auth_cancel(Native));
        }

        public eRDAuthorizationState State
        {
            get
            {
                return eMarshal.MarshalAs((xClientWithEmail.iRDAExecutor_Authorization.eState)NativeMethods.zvk_rd_auth_state(Native));
            }
        }

        private int Fail(eRDFailResult which) { return NativeMethods.zvk_rd_auth_fail_result(Native, (int)which); }

        public eRDAuthorizationExecutorFail CurrentFail
        {
            get
            {
                Func<eRDAuthorizationExecutorFail> entering = () => eMarshal.MarshalAs((xRD.eEnteringStartResult)Fail(eRDFailResult.EnteringStart));
                Func<eRDAuthorizationExecutorFail> approve = () => eMarshal.MarshalAs((xRD.eApproveCodeResult)Fail(eRDFailResult.ApproveCode));
                Func<eRDAuthorizationExecutorFail> set = () => eMarshal.MarshalAs((xRD.eAuthSetResult)Fail(eRDFailResult.AuthSet));
                Func<eRDAuthorizationExecutorFail> check = () => eMarshal.MarshalAs((xRD.eAuthCheckResult)Fail(eRDFailResult.AuthCheck));
                Func<eRDAuthorizationExecutorFail> change =
                    () => eMarshal.MarshalAs((xRD.eAuthChangeStartResult)Fail(eRDFailResult.AuthChangeStart));
                Func<eRDAuthorizationExecutorFail> restore =
                    () => eMarshal.MarshalAs((xRD.eAuthRestoreStartResult)Fail(eRDFailResult.AuthRestoreStart));
                var state = (xClientWithEmail.iRDAExecutor_Authorization.eState)NativeMethods.zvk_rd_auth_state(Native);
                return eRDFails.Current(state, Fail(eRDFailResult.AntiBruteForce), entering, approve, set, check, change, restore);
            }
        }

        public TimeSpan NextTryAfter { get { return eMarshal.MarshalAsTimeSpan(NativeMethods.zvk_rd_auth_next_try_after(Native)); } }
        public string PhoneNumberHint { get { return eMarshal.MarshalAs(NativeMethods.zvk_rd_auth_phone_number_hint(Native)); } }
        public Version VersionRequired
        {
            get { return eMarshal.MarshalAsVersion(eMarshal.MarshalAs(NativeMethods.zvk_rd_auth_version_required(Native))); }
        }
        public Version VersionRecommended
        {
            get { return eMarshal.MarshalAsVersion(eMarshal.MarshalAs(NativeMethods.zvk_rd_auth_version_recommended(Native))); }
        }

        public void RaiseEvent(RDAuthorizationStateEventArgs args)
        {
            logger_.Info(" + StateChange(curr:{0,-14}, prev:{1,-14}, fail:{2})", args.Current, args.Previous, CurrentFail);
            if (args.Previous == eRDAuthorizationState.REGISTRATION_STARTING || args.Previous == eRDAuthorizationState.LOGIN_STARTING)
                logger_.Info("   VersionRecommended:{0}, VersionRequired:{1}", VersionRecommended, VersionRequired);
            EventHandler<RDAuthorizationStateEventArgs> handler = StateChange;
            if (handler != null) handler(this, args);
        }

        public override string ToString()
        {
            if (isDisposed_ || closings_ != eClient.Closings) return "{disposed}";
            return string.Format("{{State:{0}, CurrentFail:{1}}}", State, CurrentFail);
        }

        public void Dispose()
        {
            if (isDisposed_) return;
            isDisposed_ = true;
            logger_.Debug(".dtor");
            Bridge.DetachListener(mspHandler_);
            mspHandler_.reset();
            mspHandler_.Dispose();
            mspExecutor_.Dispose();
        }
    }

    public sealed class eRDChangingPassword : iRDChangingExecutor, iListener<RDChangingPasswordEventArgs>, IDisposable
    {
        private readonly m_shared_ptr<eNativeRDAccount> mspRdAccount_;
        private readonly m_shared_ptr<eRDChangePasswordHandler> mspHandler_;
        private m_shared_ptr<eNativeRDPasswordChangeExecutor> mspExecutor_ = new m_shared_ptr<eNativeRDPasswordChangeExecutor>();
        private readonly int closings_ = eClient.Closings;
        private bool isDisposed_;

        public event EventHandler<RDChangingPasswordEventArgs> StateChange;

        internal eRDChangingPassword(m_shared_ptr<eNativeRDAccount> account)
        {
            mspRdAccount_ = new m_shared_ptr<eNativeRDAccount>(account);
            mspHandler_ = Bridge.NewHandler<eRDChangePasswordHandler>(NativeMethods.zvk_rd_change_password_handler_new);
            Bridge.AttachListener(mspHandler_, this);
        }

        // Disposed, or its client gone: ObjectDisposedException from every
        // member, as the authorization executor's.
        private void Alive()
        {
            if (isDisposed_ || closings_ != eClient.Closings) throw new ObjectDisposedException(GetType().Name);
        }

        private IntPtr Native
        {
            get
            {
                Alive();
                return mspExecutor_.getref();
            }
        }

        public eRDAccountChangePasswordStartResult Start()
        {
            Alive();
            if (mspExecutor_) throw new ArgumentException("ChangeExecutor");
            IntPtr handler = mspHandler_.getref();
            int native = Bridge.Start(
                (out IntPtr started) => NativeMethods.zvk_rd_account_change_password(mspRdAccount_.getref(), handler, out started),
                (code, started) =>
                {
                    if (started == IntPtr.Zero) return;
                    mspExecutor_.Dispose();
                    mspExecutor_ = new m_shared_ptr<eNativeRDPasswordChangeExecutor>(started);
                });
            return eMarshal.MarshalAs((xClientWithEmail.eRDAccountChangePasswordStartResult)native);
        }

        private static eRDExecutorStartResult Call(Func<int> call)
        {
            return eMarshal.MarshalAs((xClientWithEmail.eRDAccoundExecutorChangePasswordCallStartResult)Bridge.Run(call));
        }

        public eRDExecutorStartResult CheckPassword(string password)
        {
            Alive();
            return Call(() => NativeMethods.zvk_rd_password_check_current(Native, eMarshal.MarshalAs(password)));
        }

        public eRDExecutorStartResult SetupPassword(string password)
        {
            Alive();
            return Call(() => NativeMethods.zvk_rd_password_setup_new(Native, eMarshal.MarshalAs(password)));
        }

        public void Cancel()
        {
            Alive();
            Bridge.Run(() => NativeMethods.zvk_rd_password_cancel(Native));
        }

        public eRDChangingPasswordState State
        {
            get
            {
                return eMarshal.MarshalAs((xClientWithEmail.iRDAExecutor_PasswordChange.eState)NativeMethods.zvk_rd_password_state(Native));
            }
        }

        public eRDAuthorizationExecutorFail CurrentFail
        {
            get
            {
                eRDAuthorizationExecutorFail fail = eRDAuthorizationExecutorFail.NONE;
                if (eMarshal.IsNotFail(fail))
                    fail = eMarshal.MarshalAs((xRD.eAuthChangeStartResult)NativeMethods.zvk_rd_password_fail_result(
                        Native, (int)eRDFailResult.AuthChangeStart));
                if (eMarshal.IsNotFail(fail))
                    fail = eMarshal.MarshalAs((xRD.eAuthSetResult)NativeMethods.zvk_rd_password_fail_result(Native, (int)eRDFailResult.AuthSet));
                if (NativeMethods.zvk_rd_password_fail_result(Native, (int)eRDFailResult.AntiBruteForce) == -2)
                {
                    if (fail == eRDAuthorizationExecutorFail.AUTH_CHECK_INVALID) fail = eRDAuthorizationExecutorFail.AUTH_CHECK_INVALID_TRY_LATER;
                    else if (fail == eRDAuthorizationExecutorFail.AUTH_CHANGE_INVALID)
                        fail = eRDAuthorizationExecutorFail.AUTH_CHANGE_INVALID_TRY_LATER;
                }
                return fail;
            }
        }

        public TimeSpan NextTryAfter { get { return eMarshal.MarshalAsTimeSpan(NativeMethods.zvk_rd_password_next_try_after(Native)); } }

        public void RaiseEvent(RDChangingPasswordEventArgs args)
        {
            EventHandler<RDChangingPasswordEventArgs> handler = StateChange;
            if (handler != null) handler(this, args);
        }

        public void Dispose()
        {
            if (isDisposed_) return;
            isDisposed_ = true;
            Bridge.DetachListener(mspHandler_);
            mspHandler_.reset();
            mspExecutor_.reset();
            mspHandler_.Dispose();
            mspExecutor_.Dispose();
            mspRdAccount_.Dispose();
        }
    }

    // The failure an authorization reports: first the result of the step
    // the executor waits in, then the first failing one in the dialogue's
    // order; a result the service put off marks its try-later variant.
    public static class eRDFails
    {
        public static eRDAuthorizationExecutorFail Current(xClientWithEmail.iRDAExecutor_Authorization.eState state,
                                                           int antiBruteForce,
                                                           Func<eRDAuthorizationExecutorFail> entering,
                                                           Func<eRDAuthorizationExecutorFail> approve,
                                                           Func<eRDAuthorizationExecutorFail> set,
                                                           Func<eRDAuthorizationExecutorFail> check,
                                                           Func<eRDAuthorizationExecutorFail> change,
                                                           Func<eRDAuthorizationExecutorFail> restore)
        {
            eRDAuthorizationExecutorFail fail = eRDAuthorizationExecutorFail.NONE;
            switch (state)
            {
                case xClientWithEmail.iRDAExecutor_Authorization.eState.WAIT_APPROVE_CODE: fail = approve(); break;
                case xClientWithEmail.iRDAExecutor_Authorization.eState.WAIT_AUTH_SET: fail = set(); break;
                case xClientWithEmail.iRDAExecutor_Authorization.eState.WAIT_AUTH_CHECK: fail = check(); break;
            }
            foreach (Func<eRDAuthorizationExecutorFail> next in new[] { entering, approve, set, check, change, restore })
            {
                if (!eMarshal.IsNotFail(fail)) break;
                fail = next();
            }
            if (antiBruteForce == -2)
            {
                switch (fail)
                {
                    case eRDAuthorizationExecutorFail.APPROVE_CODE_INVALID: fail = eRDAuthorizationExecutorFail.APPROVE_CODE_INVALID_TRY_LATER; break;
                    case eRDAuthorizationExecutorFail.AUTH_CHECK_INVALID: fail = eRDAuthorizationExecutorFail.AUTH_CHECK_INVALID_TRY_LATER; break;
                    case eRDAuthorizationExecutorFail.AUTH_CHANGE_INVALID: fail = eRDAuthorizationExecutorFail.AUTH_CHANGE_INVALID_TRY_LATER; break;
                    case eRDAuthorizationExecutorFail.AUTH_RESTORE_FAIL_5: fail = eRDAuthorizationExecutorFail.AUTH_RESTORE_FAIL_5_TRY_LATER; break;
                }
            }
            return fail;
        }
    }
}
