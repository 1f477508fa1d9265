// The host's view of the client manager and the client: the manager starts
// and stops the one native client of the process, the client is driven by
// the host's periodic Update and reports its state changes as an event.
using System;
using System.Collections.Generic;

namespace xClientInterfaces
{
    public enum eClientState
    {
        INITIALIZING_START = 0,
        INITIALIZED = 1,
        INIT_FAILED = 2,
        SUSPENDING = 3,
        SUSPENDED = 4,
        CLOSING_START = 5,
        CLOSING_PROCESS = 6,
        CLOSED = 7,
    }

    public enum eClientCreateResult
    {
        SUCCESS = 0,
        FAIL_ALREADY_CREATED = -1,
        FAIL_LIBRARY_INIT = -2,
        FAIL_INIT = -3,
    }

    public enum eLibraryInitResult
    {
        SUCCESS = 0,
        ALREADY_INITIALIZED = -1,
        FOLDER_NOT_ACCESSIBLE = -2,
        PATH_TOO_LONG = -3,
        UNUSED = -4,
        THREAD_NOT_STARTED = -5,
    }

    public class ClientStateChangeEventArgs : EventArgs
    {
        public ClientStateChangeEventArgs(eClientState current, eClientState previous)
        {
            Current = current;
            Previous = previous;
        }

        public eClientState Current { get; private set; }
        public eClientState Previous { get; private set; }
    }

    // The client's e-mail account list (its cryptomail facade is declared
    // with the sender and the loader).
    public interface iEmailAccounts : IDisposable
    {
        // Every state of an addition started here; the executor is the
        // event's Executor.
        event EventHandler<EAAddStateChangeEventArgs> AddingStateChange;
        event EventHandler<EARemoveCompleteEventArgs> RemoveComplete;

        eEAAddStartResult AccountAddOAuth2(eEmailServiceType serviceType);
        eEARemoveStartResult Remove(string email);
        eEAAddStartResult AddSimple(eEmailServiceType serviceType, string email, string login, string password,
                                    bool sendWithoutAuthorize, string ewsUrl);
        iEmailAccount Find(string email);
        IEnumerable<iEmailAccount> Items { get; }
    }

    public interface iClient
    {
        event EventHandler<ClientStateChangeEventArgs> StateChange;

        void Update();
        void Resume();
        void Suspend();
        void UpdateUIActive();
        void SetupSettings(iSettings settings);
        void SetupCrashReportSettings(iCrashReportSettings settings);
        iSettings Settings { get; }
        iCrashReportSettings CrashReportSettings { get; }
        eClientState State { get; }
        bool ReportCrash(string reportFile);
        iEmailAccounts EmailAccounts { get; }
        iCryptomail Cryptomail { get; }
    }

    public interface iClientManager : IDisposable
    {
        iClient Client { get; }
        iQuorvexLink CreateLink(string linkText);
        iSettings CreateSettings(bool useFingerprint, eDropAuthorizationTimeout dropAuthorizationTimeout);
        iCrashReportSettings CreateCrashReporterSettings(bool enabled, bool onlyWithWifi, bool sendAutomatically);
        iEmailConnectionSettings CreateEmailConnectionSettings(string server, ushort port,
                                                               eConnectionEncryption encryption);
        eClientCreateResult CreateClient(string path, out eLibraryInitResult libraryInitResult);
        bool DestroyClient();
    }
}
