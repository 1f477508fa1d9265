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

    public enum eEARemoveStartResult
    {
        SUCCESS = 0,
        FAIL_INVALID_ARGUMENT = -1,
        FAIL_NOT_FOUND = -2,
    }

    public enum eEAChangeSettingsStartResult
    {
        SUCCESS = 0,
        FAIL_ALREADY_STARTED = -1,
    }

    public enum eEAExecutorSettingsChange
    {
        SUCCESS = 0,
        FAIL_WRONG_STATE = -1,
        FAIL_INVALID_ARGUMENT = -2,
        FAIL_CANCELLED = -3,
        FAIL_NOT_CHANGED = -4,
    }

    public enum eEAExecutorSettingsChangeStartResult
    {
        SUCCESS = 0,
        FAIL_WRONG_STATE = -1,
    }

    public enum eEAChangeSettingsExecutorState
    {
        START = 0,
        EDIT = 1,
        CHECKING_CONNECTION_SETTINGS_IMAP_START = 2,
        CHECKING_CONNECTION_SETTINGS_IMAP_PROCESS = 3,
        CHECKING_CONNECTION_SETTINGS_SMTP_START = 4,
        CHECKING_CONNECTION_SETTINGS_SMTP_PROCESS = 5,
        CHECKING_EWS_URL_START = 6,
        CHECKING_EWS_URL_PROCESS = 7,
        SETUP_SETTINGS_START = 8,
        SETUP_SETTINGS_PROCESS = 9,
        SUCCESS = 10,
        FAIL = 11,
        CANCELLING = 12,
        CANCELLED = 13,
    }

    public enum eEAChangeSettingsExecutorFailReason
    {
        NONE = 0,
        FAIL_PASSWORD_INVALID = 1,
        FAIL_IMAP_SETTINGS_INVALID = 2,
        FAIL_IMAP_UNKNOWN = 3,
        FAIL_IMAP_CONNECT = 4,
        FAIL_IMAP_BY_SERVICE = 5,
        FAIL_IMAP_PASSWORD_OR_LOGIN = 6,
        FAIL_SMTP_SETTINGS_INVALID = 7,
        FAIL_SMTP_UNKNOWN = 8,
        FAIL_SMTP_CONNECT = 9,
        FAIL_SMTP_BY_SERVICE = 10,
        FAIL_SMTP_PASSWORD_OR_LOGIN = 11,
        FAIL_EWS_URL_INALIVD = 12,
        FAIL_EWS_LOGIN_INVALID = 13,
        FAIL_EWS_UNKNOWN = 14,
        FAIL_EWS_CONNECT = 15,
        FAIL_EWS_BY_SERVICE = 16,
        FAIL_EWS_LOGIN_OR_PASSWORD = 17,
        FAIL_DB_STORING = 18,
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

    public class EARemoveCompleteEventArgs : EventArgs
    {
        public EARemoveCompleteEventArgs(string email) { Email = email; }

        public string Email { get; private set; }
    }

    public class EA_ChangeSettingsStateChangeEventHandlerArgs : EventArgs
    {
        public EA_ChangeSettingsStateChangeEventHandlerArgs(iEAChangeSettingsExecutor executor,
                                                            eEAChangeSettingsExecutorState previous,
                                                            eEAChangeSettingsExecutorFailReason failReason)
        {
            Executor = executor;
            Previous = previous;
            FailReason = failReason;
        }

        public iEAChangeSettingsExecutor Executor { get; private set; }
        // The executor's state now is its State.
        public eEAChangeSettingsExecutorState Current { get { return Executor.State; } }
        public eEAChangeSettingsExecutorState Previous { get; private set; }
        public eEAChangeSettingsExecutorFailReason FailReason { get; private set; }
    }

    public interface iEAChangeSettingsExecutor
    {
        event EventHandler<EA_ChangeSettingsStateChangeEventHandlerArgs> StateChange;

        eEAExecutorSettingsChange ChangeLogin(string login);
        eEAExecutorSettingsChange ChangePassword(string passwordPlain);
        eEAExecutorSettingsChange ChangeConnectionSettingsIMAP(iEmailConnectionSettings settings);
        eEAExecutorSettingsChange ChangeConnectionSettingsSMTP(iEmailConnectionSettings settings);
        eEAExecutorSettingsChange ChangeEWSUrl(string ewsUrl);
        eEAExecutorSettingsChange ChangeIsAnonymousAuthSMTP(bool flag);
        eEAExecutorSettingsChangeStartResult Apply();
        void Cancel();
        eEAChangeSettingsExecutorState State { get; }
        bool IsEdit { get; }
        bool IsCancel { get; }
        bool IsSuccess { get; }
        bool IsFail { get; }
        bool IsActive { get; }
        eEAChangeSettingsExecutorFailReason FailReason { get; }
        eEAAddAuthFailReason FailReasonSender { get; }
        eEAAddAuthFailReason FailReasonReceiver { get; }
    }

    public interface iEAAddExecutor
    {
        event EventHandler<EAAddStateChangeEventArgs> StateChange;

        eEAExecutorAddSetupStartResult SetupRequisites(string email, string password, string login);
        eEAExecutorAddSetupStartResult SetupIMAPSettings(iEmailConnectionSettings imap, string login);
        eEAExecutorAddSetupStartResult SetupSMTPSettings(iEmailConnectionSettings smtp, bool smtpAnonymousAuth);
        eEAExecutorAddSetupStartResult SetupEWSUrl(string ewsUrl);
        eEAExecutorAddSetupStartResult SetupLoginRedirectUrlWithToken(string redirectUrlWithToken);
        void Cancel();
        int Id { get; }
        eEAAddExecutorState State { get; }
        string Email { get; }
        string OAuthLoginURL { get; }
        eEmailConnectionFailReason ConnectionSenderLoginFailReason { get; }
        eEmailConnectionFailReason ConnectionReceiverLoginFailReason { get; }
        eEAAddAuthFailReason SenderLoginFailReason { get; }
        eEAAddAuthFailReason ReceiverLoginFailReason { get; }
    }

    public interface iEmailAccount : IDisposable
    {
        event EventHandler<EAConnectionStateChangeEventArgs> ImapConnectionStateChange;
        event EventHandler<EAConnectionStateChangeEventArgs> SmtpConnectionStateChange;
        event EventHandler SetupSettingsComplete;
        event EventHandler<EA_ChangeSettingsStateChangeEventHandlerArgs> ChangeSettingsStateChange;
        event EventHandler AddressCacheChange;

        // A stored account reads LOGGED_OUT on both sides after the client
        // starts until these two are called: the client logs a side in only
        // once the host asked for it, in the Updates that follow.
        eEALoginStartResult ReceiverLogin();
        void ReceiverLoginProcessRedirectURLWithToken(string urlWithToken);
        void ReceiverLogout();
        eEALoginStartResult SenderLogin();
        void SenderLoginProcessRedirectURLWithToken(string urlWithToken);
        void SenderLogout();
        eEAChangeSettingsStartResult ChangeSettingsStart();
        string Email { get; }
        string Login { get; }
        // "********" when a mail password is stored, empty when none is: the
        // password itself never leaves the core.
        string Password { get; }
        string EWSUrl { get; }
        string SenderLoginURL { get; }
        string ReceiverLoginURL { get; }
        eEAAddAuthFailReason ReceiverFailLoginReason { get; }
        eEAAddAuthFailReason SenderFailLoginReason { get; }
        IList<string> EmailAddressesCache { get; }
        iRDAccounts RDAccounts { get; }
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
