// The host's view of its e-mail accounts: the list, one account with its
// two connections (receiving over IMAP, sending over SMTP), and the
// executor through which an account is added, with their events.
using System;
using System.Collections.Generic;

namespace xClientInterfaces
{
    public enum eEAAddStartResult
    {
        SUCCESS = 0,
        FAIL_INVALID_ARGUMENT = -1,
        FAIL_ALREADY_EXISTS = -2,
    }

    public enum eEAExecutorAddSetupStartResult
    {
        SUCCESS = 0,
        FAIL_WRONG_STATE = -1,
        FAIL_INVALID_ARGUMENT = -2,
        FAIL_CANCELLED = -3,
    }

    public enum eEAAddExecutorState
    {
        START = 0,
        SEARCH_CONNECTION_SETTINGS = 1,
        WAIT_FOR_CONNECTION_SETTINGS_IMAP = 2,
        CHECKING_CONNECTION_SETTINGS_IMAP = 3,
        WAIT_FOR_CONNECTION_SETTINGS_SMTP = 4,
        CHECKING_CONNECTION_SETTINGS_SMTP = 5,
        WAIT_FOR_EWS_URL = 6,
        CHECKING_EWS_URL = 7,
        SETUP_VALID_NAME_OR_PASSWORD = 8,
        WAIT_FOR_VALID_NAME_OR_PASSWORD = 9,
        CHECKING_NAME_PASSWORD = 10,
        WAIT_FOR_START_LOGIN_AFTER_FAIL = 11,
        CONNECTING_OAUTH2_SERVICE = 12,
        WAIT_USER_AUTH_TOKEN = 13,
        CHECKING_USER_AUTH_TOKEN = 14,
        STORING = 15,
        WAIT_FOR_CONNECTION_STATE_HANDLERS = 16,
        SETUP_CONNECTION_STATE_HANDLERS = 17,
        SUCCESS = 18,
        CANCELLING = 19,
        CANCELLED = 20,
    }

    public class EAAddStateChangeEventArgs : EventArgs
    {
        public EAAddStateChangeEventArgs(iEAAddExecutor executor, eEAAddExecutorState current, eEAAddExecutorState previous,
                                         eEmailConnectionFailReason error, string email)
        {
            Executor = executor;
            Current = current;
            Previous = previous;
            Error = error;
            Email = email;
        }

        public iEAAddExecutor Executor { get; private set; }
        public eEAAddExecutorState Current { get; private set; }
        public eEAAddExecutorState Previous { get; private set; }
        public eEmailConnectionFailReason Error { get; private set; }
        public string Email { get; private set; }
    }

    public class EAConnectionStateChangeEventArgs : EventArgs
    {
        public EAConnectionStateChangeEventArgs(eEmailConnectionState current, eEmailConnectionState previous,
                                                eEmailConnectionFailReason failReason, eConnectionType connectionType)
        {
            Current = current;
            Previous = previous;
            FailReason = failReason;
            ConnectionType = connectionType;
        }

        public eEmailConnectionState Current { get; private set; }
        public eEmailConnectionState Previous { get; private set; }
        public eEmailConnectionFailReason FailReason { get; private set; }
        public eConnectionType ConnectionType { get; private set; }
    }

    public interface iEAAddExecutor
    {
        event EventHandler<EAAddStateChangeEventArgs> StateChange;

        eEAExecutorAddSetupStartResult SetupRequisites(string email, string password, string login);
        eEAExecutorAddSetupStartResult SetupIMAPSettings(iEmailConnectionSettings imap, string login);
        eEAExecutorAddSetupStartResult SetupSMTPSettings(iEmailConnectionSettings smtp, bool smtpAnonymousAuth);
        void Cancel();
        int Id { get; }
        eEAAddExecutorState State { get; }
        string Email { get; }
    }

    public interface iEmailAccount : IDisposable
    {
        event EventHandler<EAConnectionStateChangeEventArgs> ImapConnectionStateChange;
        event EventHandler<EAConnectionStateChangeEventArgs> SmtpConnectionStateChange;
        event EventHandler SetupSettingsComplete;

        eEALoginStartResult ReceiverLogin();
        void ReceiverLogout();
        eEALoginStartResult SenderLogin();
        void SenderLogout();
        string Email { get; }
        string Login { get; }
        eEmailServiceType ServiceType { get; }
        eEAStatus Status { get; }
        eEmailConnectionState ReceiverState { get; }
        eEmailConnectionState SenderState { get; }
        eEmailConnectionFailReason ReceiverConnectionFailReason { get; }
        eEmailConnectionFailReason SenderConnectionFailReason { get; }
        iEmailConnectionSettings ReceiverSettings { get; }
        iEmailConnectionSettings SenderSettings { get; }
        bool SenderAuthSMTPAnonymousAuth { get; }
    }
}
