// The host's executor of a settings change of one IMAP/SMTP or EWS account
// (eEAChangeSettingsExecutorSimpleAuth): made by the account's
// ChangeSettingsStart, it forwards the edits and Apply to the core's
// executor and raises the change's state changes with itself as sender.
using System;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    public sealed class eEAChangeSettingsExecutorSimpleAuth : iEAChangeSettingsExecutor,
                                                              iListener<EA_ChangeSettingsStateChangeEventHandlerArgs>,
                                                              IDisposable
    {
        private m_shared_ptr<eNativeChangeSettingsExecutor> mspChangeSettingsExecutor_ =
            new m_shared_ptr<eNativeChangeSettingsExecutor>();
        private readonly m_shared_ptr<eEAChangeSettingsHandler> mspChangeSettingsHandler_;
        private readonly int closings_ = eClient.Closings;
        private bool isDisposed_;
        private readonly iLogger logger_;

        public event EventHandler<EA_ChangeSettingsStateChangeEventHandlerArgs> StateChange;

        internal eEAChangeSettingsExecutorSimpleAuth()
        {
            logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.EAChangeSettingsExecutorSimpleAuth, eLogIndex<eEAChangeSettingsExecutorSimpleAuth>.Next());
            logger_.Info(".ctor");
            mspChangeSettingsHandler_ = Bridge.NewChangeSettingsHandler();
            Bridge.AttachListener(mspChangeSettingsHandler_, this);
        }

        // Disposed, or its client gone.
        public bool IsDisposed { get { return isDisposed_ || closings_ != eClient.Closings; } }

        internal m_shared_ptr<eEAChangeSettingsHandler> Handler { get { return mspChangeSettingsHandler_; } }

        // Takes over the native executor's handle that the start call made.
        internal void Adopt(IntPtr started)
        {
            mspChangeSettingsExecutor_.Dispose();
            mspChangeSettingsExecutor_ = new m_shared_ptr<eNativeChangeSettingsExecutor>(started);
        }

        // Every member that reaches the native executor throws
        // ObjectDisposedException once IsDisposed.
        private IntPtr Native
        {
            get
            {
                if (IsDisposed) throw new ObjectDisposedException(GetType().Name);
                return mspChangeSettingsExecutor_.getref();
            }
        }

        private static eEAExecutorSettingsChange Edit(Func<int> call)
        {
            return eMarshal.MarshalAs((xClientWithEmail.eEAExecutorSettingsChange)Bridge.Run(call));
        }

        public eEAExecutorSettingsChange ChangeLogin(string login)
        {
            logger_.Info("> ChangeLogin > {0}", login);
            eEAExecutorSettingsChange result = Edit(() => NativeMethods.zvk_change_settings_change_login(Native, eMarshal.MarshalAs(login)));
            logger_.Info("< ChangeLogin < {0}", result);
            return result;
        }

        public eEAExecutorSettingsChange ChangePassword(string passwordPlain)
        {
            logger_.Info("> ChangePassword");
            eEAExecutorSettingsChange result =
                Edit(() => NativeMethods.zvk_change_settings_change_password(Native, eMarshal.MarshalAs(passwordPlain)));
            logger_.Info("< ChangePassword < {0}", result);
            return result;
        }

        public eEAExecutorSettingsChange ChangeConnectionSettingsIMAP(iEmailConnectionSettings settings)
        {
            logger_.Info("> ChangeConnectionSettingsIMAP");
            eEAExecutorSettingsChange result;
            using (eEmailConnectionSettings copy = eMarshal.MarshalAs(settings))
            {
                result = Edit(() => NativeMethods.zvk_change_settings_change_imap(Native, copy.Native));
            }
            logger_.Info("< ChangeConnectionSettingsIMAP < {0}", result);
            return result;
        }

        public eEAExecutorSettingsChange ChangeConnectionSettingsSMTP(iEmailConnectionSettings settings)
        {
            logger_.Info("> ChangeConnectionSettingsSMTP");
            using (eEmailConnectionSettings copy = eMarshal.MarshalAs(settings))
            {
                return Edit(() => NativeMethods.zvk_change_settings_change_smtp(Native, copy.Native));
            }
        }

        public eEAExecutorSettingsChange ChangeEWSUrl(string ewsUrl)
        {
            logger_.Info("> ChangeEWSUrl");
            eEAExecutorSettingsChange result = Edit(() => NativeMethods.zvk_change_settings_change_ews_url(Native, eMarshal.MarshalAs(ewsUrl)));
            logger_.Info("< ChangeEWSUrl < {0}", result);
            return result;
        }

        public eEAExecutorSettingsChange ChangeIsAnonymousAuthSMTP(bool flag)
        {
            logger_.Info("> ChangeIsAnonymousAuthSMTP");
            eEAExecutorSettingsChange result = Edit(() => NativeMethods.zvk_change_settings_change_anonymous_auth_smtp(Native, flag ? 1 : 0));
            logger_.Info("< ChangeIsAnonymousAuthSMTP < {0}", result);
            return result;
        }

        public eEAExecutorSettingsChangeStartResult Apply()
        {
            logger_.Info("> Apply");
            eEAExecutorSettingsChangeStartResult result = eMarshal.MarshalAs(
                (xClientWithEmail.eEAExecutorSettingsChangeStartResult)Bridge.Run(() => NativeMethods.zvk_change_settings_apply(Native)));
            logger_.Info("< Apply < {0}", result);
            return result;
        }

        public void Cancel()
        {
            logger_.Info("< Cancel()");
            Bridge.Run(() => NativeMethods.zvk_change_settings_cancel(Native));
        }

        public eEAChangeSettingsExecutorState State
        {
            get
            {
                return eMarshal.MarshalAs(
                    (xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eState)NativeMethods.zvk_change_settings_state(Native));
            }
        }
        public bool IsEdit { get { return State == eEAChangeSettingsExecutorState.EDIT; } }
        public bool IsCancel
        {
            get
            {
                eEAChangeSettingsExecutorState state = State;
                return state == eEAChangeSettingsExecutorState.CANCELLING || state == eEAChangeSettingsExecutorState.CANCELLED;
            }
        }
        public bool IsSuccess { get { return State == eEAChangeSettingsExecutorState.SUCCESS; } }
        public bool IsFail { get { return State == eEAChangeSettingsExecutorState.FAIL; } }
        public bool IsActive { get { return !IsCancel && !IsSuccess && !IsFail; } }
        public eEAChangeSettingsExecutorFailReason FailReason
        {
            get
            {
                return eMarshal.MarshalAs((xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eFailReason)
                                          NativeMethods.zvk_change_settings_fail_reason(Native));
            }
        }
        public eEAAddAuthFailReason FailReasonSender
        {
            get { return eMarshal.MarshalAs((xEmail.eAuthFailReason)NativeMethods.zvk_change_settings_fail_reason_sender(Native)); }
        }
        public eEAAddAuthFailReason FailReasonReceiver
        {
            get { return eMarshal.MarshalAs((xEmail.eAuthFailReason)NativeMethods.zvk_change_settings_fail_reason_receiver(Native)); }
        }

        public void RaiseEvent(EA_ChangeSettingsStateChangeEventHandlerArgs args)
        {
            logger_.Info(" + RaiseStateChange(curr:{0,-14}, prev:{1,-14})", args.Current, args.Previous);
            EventHandler<EA_ChangeSettingsStateChangeEventHandlerArgs> handler = StateChange;
            if (handler != null) handler(this, args);
        }

        public void Dispose()
        {
            if (isDisposed_) return;
            isDisposed_ = true;
            logger_.Info(".dtor");
            Bridge.DetachListener(mspChangeSettingsHandler_);
            mspChangeSettingsHandler_.reset();
            mspChangeSettingsExecutor_.reset();
            mspChangeSettingsHandler_.Dispose();
            mspChangeSettingsExecutor_.Dispose();
        }
    }
}
