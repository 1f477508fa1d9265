// The host's view of the service accounts of one e-mail account: the list,
// one account with its state and service mode, the executor that authorizes
// it (approval code, new or existing password, restore) and the executor
// that changes its password, with their events and results.
using System;
using System.Collections.Generic;

namespace xClientInterfaces
{
    public enum eRDState
    {
        DUMMY = 0,
        CREATING = 1,
        DELETING = 2,
        LOGGED_OUT = 3,
        AUTHORIZING = 4,
        AUTHORIZED = 5,
        RECONNECTING = 6,
        SUSPENDED = 7,
        LOGGING_OUT = 8,
        CLOSING_CLIENT = 9,
    }

    public enum eRDAccountType
    {
        UNKNOWN = 0,
        EXTERNAL = 1,
        INTERNAL = 2,
    }

    public enum eRegistrationStatus
    {
        UNKNOWN = 0,
        REGISTERED = 1,
        NOT_REGISTERED = 2,
    }

    public enum eRDServiceMode
    {
        UNKNOWN = 0,
        READ_WRITE = 1,
        READ_ONLY = 2,
    }

    public enum eRDServiceReadOnlyReason
    {
        NONE = 0,
        SPACE_LIMIT_REACHED = 1,
        RESERVED = 2,
        USER_SPACE_LIMIT_REACHED = 3,
        USER_LOCKED_FOR_WRITING = 4,
    }

    public enum eRDAccountAddStartResult
    {
        SUCCESS = 0,
        FAIL_PARAMETERS = -1,
        FAIL_ALREADY_EXISTS = -2,
    }

    public enum eRDAccountRemoveStartResult
    {
        SUCCESS = 0,
        FAIL_PARAMETERS = -1,
        FAIL_NOT_FOUND = -2,
    }

    public enum eRDAccountAuthorizeStartResult
    {
        SUCCESS = 0,
        FAIL_ALREADY_AUTHORIZED = -1,
        FAIL_PARAMETERS = -2,
        FAIL_NOT_READY = -3,
        FAIL_BY_API = -4,
    }

    public enum eRDAccountLogoutStartResult
    {
        SUCCESS = 0,
        FAIL_ALREADY_LOGGED_OUT = -1,
        FAIL_PARAMETERS = -2,
        FAIL_STATE_TO_LOGOUT = -3,
    }

    public enum eRDAccountChangePasswordStartResult
    {
        SUCCESS = 0,
        FAIL_NOT_AUTHORIZED = -1,
        FAIL_PARAMETERS = -2,
        FAIL_ALREADY_PASSWORD_CHANGING = -3,
    }

    public enum eRDExecutorStartResult
    {
        SUCCESS = 0,
        FAIL_REQUEST_ORDER = -1,
        FAIL_PARAMETERS = -2,
    }

    public enum eRDAuthorizationState
    {
        START = 0,
        INITIALIZING = 1,
        INITIALIZING_FAIL = 2,
        REGISTRATION_STARTING = 3,
        LOGIN_STARTING = 4,
        CRYPTO_CHANNEL_STARTING = 5,
        CLEARING_INVALID_DATA = 6,
        WAIT_APPROVE_CODE = 7,
        START_APPROVE_CODE = 8,
        WAIT_AUTH_SET = 9,
        START_AUTH_SET = 10,
        WAIT_AUTH_CHECK = 11,
        START_AUTH_CHECK = 12,
        START_AUTH_RESTORE = 13,
        ENTERED = 14,
        ENTER_FAIL = 15,
        CONNECT_FAIL = 16,
        CANCEL_START = 17,
        CANCELLED = 18,
    }

    public enum eRDChangingPasswordState
    {
        START = 0,
        WAIT_CURRENT_PASSWORD = 1,
        CHECKING_CURRENT_PASSWORD = 2,
        WAIT_NEW_PASSWORD = 3,
        SET_NEW_PASSWORD = 4,
        SUCCESS_SET = 5,
        FAIL = 6,
        DISCONNECTED = 7,
        CANCELLING = 8,
        CANCELLED = 9,
    }

    // Why an authorization or a password change failed, in one number space
    // over the service's results: 1 to 19 a refused entering start (7 also
    // every temporary failure of the service), then the approval code, the
    // new password, the password check, the change start and the restore.
    // The *_TRY_LATER values are those whose next try the service put off.
    public enum eRDAuthorizationExecutorFail
    {
        NONE = 0,
        ENTERING_FAIL_1 = 1,
        ENTERING_FAIL_2 = 2,
        ENTERING_FAIL_3 = 3,
        ENTERING_FAIL_4 = 4,
        ENTERING_FAIL_5 = 5,
        ENTERING_FAIL_6 = 6,
        SERVICE_TEMPORARY_FAIL = 7,
        ENTERING_FAIL_8 = 8,
        ENTERING_FAIL_9 = 9,
        ENTERING_FAIL_10 = 10,
        ENTERING_FAIL_11 = 11,
        ENTERING_FAIL_12 = 12,
        ENTERING_FAIL_13 = 13,
        ENTERING_FAIL_14 = 14,
        ENTERING_FAIL_15 = 15,
        ENTERING_FAIL_16 = 16,
        ENTERING_FAIL_17 = 17,
        ENTERING_FAIL_18 = 18,
        ENTERING_FAIL_19 = 19,
        APPROVE_CODE_INVALID = 20,
        APPROVE_CODE_INVALID_TRY_LATER = 21,
        AUTH_SET_FAIL_3 = 22,
        AUTH_SET_FAIL_1 = 23,
        AUTH_CHECK_INVALID = 24,
        AUTH_CHECK_INVALID_TRY_LATER = 25,
        AUTH_CHECK_FAIL_1 = 26,
        AUTH_CHANGE_INVALID = 27,
        AUTH_CHANGE_INVALID_TRY_LATER = 28,
        AUTH_CHANGE_FAIL_1 = 29,
        AUTH_RESTORE_FAIL_5 = 30,
        AUTH_RESTORE_FAIL_5_TRY_LATER = 31,
        AUTH_RESTORE_FAIL_4 = 32,
        AUTH_RESTORE_FAIL_3 = 33,
        AUTH_RESTORE_FAIL_2 = 34,
        AUTH_RESTORE_FAIL_1 = 35,
    }

    public class RDEventArgs : EventArgs
    {
        public RDEventArgs(string service) { Service = service; }

        public string Service { get; private set; }
    }

    public class RDStateChangeEventArgs : EventArgs
    {
        public RDStateChangeEventArgs(eRDState current, eRDState previous)
        {
            Current = current;
            Previous = previous;
        }

        public eRDState Current { get; private set; }
        public eRDState Previous { get; private set; }
    }

    public class RDServiceModeChangeArgs : EventArgs
    {
        public RDServiceModeChangeArgs(eRDServiceMode serviceMode, eRDServiceReadOnlyReason readOnlyReason)
        {
            ServiceMode = serviceMode;
            ReadOnlyReason = readOnlyReason;
        }

        public eRDServiceMode ServiceMode { get; private set; }
        public eRDServiceReadOnlyReason ReadOnlyReason { get; private set; }
    }

    public class RDAuthorizationStateEventArgs : EventArgs
    {
        public RDAuthorizationStateEventArgs(eRDAuthorizationState current, eRDAuthorizationState previous)
        {
            Current = current;
            Previous = previous;
        }

        public eRDAuthorizationState Current { get; private set; }
        public eRDAuthorizationState Previous { get; private set; }
    }

    public class RDChangingPasswordEventArgs : EventArgs
    {
        public RDChangingPasswordEventArgs(eRDChangingPasswordState current, eRDChangingPasswordState previous)
        {
            Current = current;
            Previous = previous;
        }

        public eRDChangingPasswordState Current { get; private set; }
        public eRDChangingPasswordState Previous { get; private set; }
    }

    public interface iRDAuthorizationExecutor
    {
        event EventHandler<RDAuthorizationStateEventArgs> StateChange;

        eRDAccountAuthorizeStartResult Start();
        eRDExecutorStartResult SetupApproveCode(string code);
        eRDExecutorStartResult SetupPassword(string password);
        eRDExecutorStartResult CheckPassword(string password);
        eRDExecutorStartResult RestoreStart();
        void Cancel();
        eRDAuthorizationState State { get; }
        eRDAuthorizationExecutorFail CurrentFail { get; }
        TimeSpan NextTryAfter { get; }
        string PhoneNumberHint { get; }
        Version VersionRequired { get; }
        Version VersionRecommended { get; }
    }

    public interface iRDChangingExecutor
    {
        event EventHandler<RDChangingPasswordEventArgs> StateChange;

        eRDAccountChangePasswordStartResult Start();
        eRDExecutorStartResult CheckPassword(string password);
        eRDExecutorStartResult SetupPassword(string password);
        void Cancel();
        eRDChangingPasswordState State { get; }
        eRDAuthorizationExecutorFail CurrentFail { get; }
        TimeSpan NextTryAfter { get; }
    }

    // The local lock over an authorized account: closed after a period
    // without activity, opened by the host's biometric check or the
    // account's password. IsLockedChange follows every change.
    public interface iRDAExtraLock
    {
        event EventHandler IsLockedChange;

        bool IsLocked { get; }
        void UnlockByBIOProtection();
        eUnlockByPasswordResult UnlockByPassword(string password);
    }

    public interface iRDAccount : IDisposable
    {
        event EventHandler<RDStateChangeEventArgs> StateChange;
        event EventHandler<RDServiceModeChangeArgs> ServiceModeChange;
        event EventHandler PasswordObsolete;
        event EventHandler LogoutComplete;

        iRDAuthorizationExecutor GetAuthorizingExecutor();
        iRDChangingExecutor GetChangingExecutor();
        eRDAccountLogoutStartResult Logout();
        iRDAExtraLock ExtraLock { get; }
        string Service { get; }
        string Email { get; }
        eRDAccountType Type { get; }
        eRDState State { get; }
        eRegistrationStatus RegistrationStatus { get; }
        eRDServiceMode ServiceMode { get; }
        IList<iCountryPhoneCode> SupportedCountries { get; }
        bool IsDisposed { get; }
    }

    public interface iRDAccounts : IDisposable
    {
        event EventHandler<RDEventArgs> AddComplete;
        event EventHandler<RDEventArgs> RemoveComplete;

        eRDAccountAddStartResult Add(string service);
        eRDAccountRemoveStartResult Remove(string service);
        iRDAccount Find(string service);
        IEnumerable<iRDAccount> Items { get; }
    }
}
