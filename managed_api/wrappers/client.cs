// The host's client: forwards the host's calls to the native client of the
// e-mail core and raises the core's state changes as the StateChange event.
// The core owns the native client; only the manager's DestroyClient ends it.
using System;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    public sealed class eClient : iClient, iListener<ClientStateChangeEventArgs>, IDisposable
    {
        private IntPtr pClient_;
        private m_shared_ptr<eClientStateHandler> mspStateHandler_;
        private eEmailAccounts emailAccounts_;
        private eCryptomail cryptomail_;
        private readonly string path_;
        private bool isDisposed_;
        private iLogger logger_;

        public event EventHandler<ClientStateChangeEventArgs> StateChange;

        // Counts the closings of bound clients. A wrapper of a client's
        // objects (a sender, a loader, an attachment) notes the count when it
        // is made; once the count moved on, its client is gone and the
        // wrapper counts as disposed.
        private static int s_closings;
        internal static int Closings { get { return System.Threading.Volatile.Read(ref s_closings); } }

        internal eClient(string path)
        {
            path_ = path;
            mspStateHandler_ = Bridge.NewClientStateHandler();
            Logger.Debug(".ctor");
            try
            {
                Bridge.AttachListener(mspStateHandler_, this);
            }
            catch
            {
                mspStateHandler_.Dispose();
                throw;
            }
        }

        private iLogger Logger
        {
            get
            {
                if (logger_ == null) logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.Client);
                return logger_;
            }
        }

        internal m_shared_ptr<eClientStateHandler> StateHandler { get { return mspStateHandler_; } }
        internal IntPtr NativeClient { get { return pClient_; } }
        public string Path { get { return path_; } }

        // Binds the native client (or, with zero, unbinds it) and the wrappers
        // of its account list and cryptomail facade.
        internal void Bind(IntPtr native)
        {
            if (native == pClient_) return;
            if (native != IntPtr.Zero)
            {
                pClient_ = native;
                emailAccounts_ = new eEmailAccounts(NativeMethods.zvk_client_email_accounts(native));
                cryptomail_ = new eCryptomail(NativeMethods.zvk_client_cryptomail(native));
                Logger.Info("new Client({0}, path:{1})", State, path_);
                return;
            }
            pClient_ = IntPtr.Zero;
            DropWrappers();
            System.Threading.Interlocked.Increment(ref s_closings);
            Logger.Info(string.Empty);
            Logger.Info("Closed ({0:s})", DateTime.Now);
        }

        private void DropWrappers()
        {
            if (emailAccounts_ != null) emailAccounts_.Dispose();
            emailAccounts_ = null;
            if (cryptomail_ != null) cryptomail_.Dispose();
            cryptomail_ = null;
        }

        public void RaiseEvent(ClientStateChangeEventArgs args)
        {
            Logger.Info(" + StateChange(curr:{0,-20}, prev:{1,-20})", args.Current, args.Previous);
            EventHandler<ClientStateChangeEventArgs> handler = StateChange;
            if (handler != null) handler(this, args);
        }

        public void Update()
        {
            Alive();
            if (pClient_ != IntPtr.Zero) Bridge.Run(() => NativeMethods.zvk_client_update(pClient_));
        }

        public void Resume()
        {
            Alive();
            if (pClient_ != IntPtr.Zero) Bridge.Run(() => NativeMethods.zvk_client_resume(pClient_));
        }

        public void Suspend()
        {
            Alive();
            if (pClient_ != IntPtr.Zero) Bridge.Run(() => NativeMethods.zvk_client_suspend(pClient_));
        }

        public void UpdateUIActive()
        {
            Alive();
            if (pClient_ != IntPtr.Zero) Bridge.Run(() => NativeMethods.zvk_client_update_ui_active(pClient_));
        }

        public void SetupSettings(iSettings settings)
        {
            Alive();
            if (settings == null) throw new ArgumentNullException("settings");
            if (pClient_ == IntPtr.Zero) return;
            int timeout = (int)eMarshal.MarshalAs(settings.DropAuthorizationTimeout);
            Bridge.Run(() => NativeMethods.zvk_client_setup_settings(pClient_, settings.UseExtraLock ? 1 : 0, timeout));
        }

        public void SetupCrashReportSettings(iCrashReportSettings settings)
        {
            Alive();
            if (settings == null) throw new ArgumentNullException("settings");
            if (pClient_ == IntPtr.Zero) return;
            Bridge.Run(() => NativeMethods.zvk_client_setup_crash_report_settings(
                pClient_, settings.Enabled ? 1 : 0, settings.OnlyWithWifi ? 1 : 0, settings.SendAutomatically ? 1 : 0));
        }

        public iSettings Settings
        {
            get
            {
                int useExtraLock, timeout;
                if (pClient_ == IntPtr.Zero || NativeMethods.zvk_client_settings(pClient_, out useExtraLock, out timeout) == 0)
                    return null;
                return new eSettings(useExtraLock != 0, (xClientWithEmail.eDropAuthorizationTimeout)timeout);
            }
        }

        public iCrashReportSettings CrashReportSettings
        {
            get
            {
                int enabled, onlyWithWifi, sendAutomatically;
                if (pClient_ == IntPtr.Zero ||
                    NativeMethods.zvk_client_crash_report_settings(pClient_, out enabled, out onlyWithWifi,
                                                                   out sendAutomatically) == 0)
                    return null;
                return new eCrashReporterSettings(enabled != 0, onlyWithWifi != 0, sendAutomatically != 0);
            }
        }

        public eClientState State
        {
            get
            {
                if (pClient_ == IntPtr.Zero) return eClientState.CLOSED;
                return eMarshal.MarshalAs((xClientWithEmail.iClient.eState)NativeMethods.zvk_client_state(pClient_));
            }
        }

        public bool ReportCrash(string reportFile)
        {
            Alive();
            if (pClient_ == IntPtr.Zero) return false;
            return Bridge.Run(() => NativeMethods.zvk_client_report_crash(pClient_, NativeMethods.Utf8(reportFile)) != 0);
        }

        // The operations of a disposed client throw; its State reads CLOSED
        // and its lists null, as an unbound client's do.
        private void Alive()
        {
            if (isDisposed_) throw new ObjectDisposedException(GetType().Name);
        }

        public iEmailAccounts EmailAccounts { get { return emailAccounts_; } }
        public iCryptomail Cryptomail { get { return cryptomail_; } }

        public void Dispose()
        {
            if (isDisposed_) return;
            isDisposed_ = true;
            Bridge.DetachListener(mspStateHandler_);
            mspStateHandler_.reset();
            bool wasBound = pClient_ != IntPtr.Zero;
            pClient_ = IntPtr.Zero;
            DropWrappers();
            if (wasBound) System.Threading.Interlocked.Increment(ref s_closings);
            Logger.Debug(".dtor");
            mspStateHandler_.Dispose();
        }
    }
}
