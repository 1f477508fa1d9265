// The layer's one public entry: the host makes an eClientManager with its
// version (and, optionally, its log manager), creates the process's native
// client in a data folder and destroys it again.
//
//   using (var manager = new eClientManager("1.0", logManager))
//   {
//       eLibraryInitResult libraryResult;
//       if (manager.CreateClient(folder, out libraryResult) == eClientCreateResult.SUCCESS)
//       {
//           manager.Client.StateChange += OnStateChange;
//           ... manager.Client.Update() from the host's timer ...
//       }
//   }   // destroys the client
using System;
using System.IO;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    public sealed class eClientManager : iClientManager
    {
        private const int kApplicationType = 1;  // xRD::eAppType desktop
        private static iLogManager s_logManager;

        private readonly string version_;
        private eClient client_;
        private bool isDisposed_;
        private bool destroyPending_;
        private bool disposing_;
        private iLogger logger_;

        public eClientManager(string version)
        {
            version_ = version;
        }

        public eClientManager(string version, iLogManager logManager)
        {
            version_ = version;
            s_logManager = logManager;
            Logger.Info(new string('=', 95));
            Logger.Info("Start new Session ({0:s})", DateTime.Now);
            Logger.Info(string.Empty);
        }

        // The process-wide log manager of every wrapper; a DummyLogManager
        // when the host gave none.
        public static iLogManager GetLogManager()
        {
            if (s_logManager == null) s_logManager = new DummyLogManager();
            return s_logManager;
        }

        private iLogger Logger
        {
            get
            {
                if (logger_ == null) logger_ = GetLogManager().GetLogger(eLogTypes.ClientManager);
                return logger_;
            }
        }

        public iClient Client { get { return client_; } }

        public iQuorvexLink CreateLink(string linkText)
        {
            return string.IsNullOrEmpty(linkText) ? null : new eQuorvexLink(linkText);
        }

        public iSettings CreateSettings(bool useFingerprint, eDropAuthorizationTimeout dropAuthorizationTimeout)
        {
            return new eSettings(useFingerprint, dropAuthorizationTimeout);
        }

        public iCrashReportSettings CreateCrashReporterSettings(bool enabled, bool onlyWithWifi, bool sendAutomatically)
        {
            return new eCrashReporterSettings(enabled, onlyWithWifi, sendAutomatically);
        }

        public iEmailConnectionSettings CreateEmailConnectionSettings(string server, ushort port,
                                                                      eConnectionEncryption encryption)
        {
            return new eEmailConnectionSettings(server, port, encryption);
        }

        private static bool InitializeRdSettings(string path)
        {
            try
            {
                if (!Directory.Exists(path)) Directory.CreateDirectory(path);
                return true;
            }
            catch (Exception exception)
            {
                Console.WriteLine("The initializing of the file structure failed: {0}", exception.Message);
                return false;
            }
        }

        public eClientCreateResult CreateClient(string path, out eLibraryInitResult libraryInitResult)
        {
            if (isDisposed_) throw new ObjectDisposedException(GetType().Name);
            if (path == null) throw new ArgumentNullException("path");
            NativeMethods.Utf8(path, "path");  // refuses a NUL before anything is made
            if (!InitializeRdSettings(path)) throw new Exception("InitializeRdSettings");
            Logger.Debug(" > Start CreateClient({0})", path);
            int nativeLibraryResult = 0;
            var client = new eClient(path);
            int nativeResult;
            try
            {
                nativeResult = Bridge.Run(() =>
                {
                    IntPtr native = IntPtr.Zero;
                    int result = NativeMethods.zvk_client_create(NativeMethods.Utf8(path), kApplicationType,
                                                                 NativeMethods.Utf8(version_),
                                                                 client.StateHandler.getref(),
                                                                 out nativeLibraryResult, ref native);
                    if (result == 0)
                    {
                        client.Bind(native);
                        client_ = client;
                    }
                    return result;
                });
            }
            finally
            {
                // A client that was not bound gives its handler back now
                // rather than at its handles' finalization.
                if (client_ != client) client.Dispose();
            }
            libraryInitResult = eMarshal.MarshalAs((xRD.eLibraryInitResult)nativeLibraryResult);
            eClientCreateResult converted = eMarshal.MarshalAs((xClientWithEmail.eClientCreateResult)nativeResult);
            Logger.Debug(" < End CreateClient(libraryInitResult:{0}) => {1}", libraryInitResult, converted);
            return converted;
        }

        // Inside an event handler the core is still walking what a destroy
        // frees: the destroy is then queued until the call into the core
        // returns, and true says it was queued (a second request: false).
        public bool DestroyClient()
        {
            if (isDisposed_ && !disposing_) throw new ObjectDisposedException(GetType().Name);
            eClient client = client_;
            if (client == null || destroyPending_ || client.State == eClientState.CLOSED) return false;
            if (Bridge.InCore)
            {
                destroyPending_ = true;
                Bridge.AfterCore(() =>
                {
                    destroyPending_ = false;
                    DestroyNow(client);
                });
                return true;
            }
            return DestroyNow(client);
        }

        private static bool DestroyNow(eClient client)
        {
            if (client.State == eClientState.CLOSED) return false;
            return Bridge.Run(() =>
            {
                IntPtr native = client.NativeClient;
                bool destroyed = NativeMethods.zvk_client_destroy(ref native) == 1;
                client.Bind(native);
                return destroyed;
            });
        }

        // Inside an event handler the disposal runs once the call into the
        // core has returned.
        public void Dispose()
        {
            if (isDisposed_) return;
            isDisposed_ = true;
            Bridge.AfterCore(DisposeNow);
        }

        private void DisposeNow()
        {
            disposing_ = true;
            try
            {
                DestroyClient();
            }
            catch (Exception exception)
            {
                // Disposal goes on; what a state handler threw is only logged.
                Logger.Error("DestroyClient during Dispose: {0}", exception);
            }
            finally
            {
                disposing_ = false;
            }
            if (client_ != null) client_.Dispose();
            client_ = null;
            Logger.Info(new string('-', 95));
        }
    }
}
