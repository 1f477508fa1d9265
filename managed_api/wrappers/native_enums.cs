// The core's enumerations as the managed layer sees them: one C# type per
// native enumeration, under the native namespaces and class names, so that a
// conversion error names the native type. Values are the native numbers.
namespace xClientWithEmail
{
    public static class iClient
    {
        public enum eState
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
    }

    public enum eClientCreateResult
    {
        SUCCESS = 0,
        FAIL_ALREADY_CREATED = -1,
        FAIL_LIBRARY_INIT = -2,
        FAIL_INIT = -3,
    }

    public enum eDropAuthorizationTimeout
    {
        OFF = 0,
        ON_15_MIN = 1,
        ON_30_MIN = 2,
        ON_1_HOUR = 3,
        ON_6_HOURS = 4,
        ON_1_DAY = 5,
    }

    public static class iEmailAccount
    {
        public enum eStatus
        {
            DUMMY = 0,
            WAIT_FOR_CONFIGURATION = 1,
            LOADING = 2,
            CONFIGURING = 3,
            CREATING = 4,
            CONFIGURED = 5,
            DELETING = 6,
            DELETED = 7,
            LOAD_FAILED = 8,
        }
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

    public static class iEAExecutor_ChangeSettingsSimpleAuth
    {
        // Values 0 to 13 and 0 to 18; the names are the host's.
        public enum eState { START = 0 }
        public enum eFailReason { NONE = 0 }
    }

    public enum eEmailConnectionState
    {
        LOGGED_OUT = 0,
        LOGIN_STARTED = 1,
        LOGIN_WAIT_REDIRECT_URL = 2,
        LOGIN_CHECKING_TOKEN = 3,
        LOGGED_IN = 4,
        LOGIN_FAILED = 6,
    }

    public enum eEmailConnectionFailReason
    {
        FAIL_UNKNOWN = 0,
        FAIL_CONNECT = 1,
        FAIL_BY_SERVICE = 2,
        FAIL_PASSWORD_OR_LOGIN = 3,
        FAIL_BY_INVALID_SCOPE = 4,
        FAIL_BY_UNIQUE_CHECK = 5,
    }

    public static class iEAHandler_ConnectionState
    {
        public enum eConnectionType
        {
            RECEIVER = 0,
            SENDER = 1,
        }
    }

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

    public static class iEAExecutor_Add
    {
        public enum eState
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
    }

    public enum eEALoginStartResult
    {
        SUCCESS = 0,
        FAIL_INVALID_SETTINGS = -1,
        FAIL_NOT_CONFIGURED = -2,
        FAIL_WRONG_STATE = -3,
    }

    public enum eAttachmentType
    {
        VALUE = 0,
        REFERENCE = 1,
        EMBEDDED = 2,
    }

    public static partial class iCryptomailExecutor_Loader
    {
        public enum eFailReason
        {
            FAIL_BY_EMAIL = 0,
            FAIL_BY_SERVICE = 1,
        }
    }

    public enum eRDAccountExtraLock_UnlockByPasswordResult
    {
        RDA_UNLOCK_SUCCESS = 0,
        RDA_UNLOCK_FAIL_INVALID_PASSWORD = -1,
        RDA_UNLOCK_FAIL_NOT_LOCKED = -2,
        RDA_UNLOCK_FAIL_EMPTY_PASSWORD = -3,
    }

    // The service accounts' native values. Only the values the layer names
    // itself are listed; the conversion tables hold the ranges.
    public static class iRDAccount
    {
        public enum eState { DUMMY = 0 }
    }

    public enum eRDAccountType { UNKNOWN = 0 }
    public enum eRDAccountAddStartResult { RDA_ADD_SUCCESS = 0 }
    public enum eRDAccountRemoveStartResult { RDA_REMOVE_SUCCESS = 0 }
    public enum eRDAccountAuthorizeStartResult { RDA_AUTHORIZE_SUCCESS = 0 }
    public enum eRDAccountLogoutStartResult { RDA_LOGOUT_SUCCESS = 0 }
    public enum eRDAccountChangePasswordStartResult { RDA_CHANGE_PASSWORD_SUCCESS = 0 }
    public enum eRDAccoundExecutorAuthCallStartResult { SUCCESS = 0 }
    public enum eRDAccoundExecutorChangePasswordCallStartResult { SUCCESS = 0 }

    public static class iRDAExecutor_Authorization
    {
        public enum eState { START = 0, REGISTRATION_STARTING = 3, LOGIN_STARTING = 4, WAIT_APPROVE_CODE = 7,
                             WAIT_AUTH_SET = 9, WAIT_AUTH_CHECK = 11 }
    }

    public static class iRDAExecutor_PasswordChange
    {
        public enum eState { START = 0 }
    }
}

namespace xRD
{
    public enum eRegistrationStatus { UNKNOWN = 0 }
    public enum eServiceMode { UNKNOWN = 0 }
    public enum eServiceReadOnlyReason { NONE = 0 }
    public enum eEnteringStartResult { SUCCESS = 0 }
    public enum eApproveCodeResult { SUCCESS = 0 }
    public enum eAuthSetResult { SUCCESS = 0 }
    public enum eAuthCheckResult { SUCCESS = 0 }
    public enum eAuthChangeStartResult { SUCCESS = 0 }
    public enum eAuthRestoreStartResult { SUCCESS = 0 }

    public enum eLibraryInitResult
    {
        LIBRARY_INIT_SUCCESS = 0,
        LIBRARY_INIT_ALREADY_INITIALIZED = -1,
        LIBRARY_INIT_FOLDER_NOT_ACCESSIBLE = -2,
        LIBRARY_INIT_PATH_TOO_LONG = -3,
        LIBRARY_INIT_UNUSED = -4,
        LIBRARY_INIT_THREAD_NOT_STARTED = -5,
    }

    public enum eAppType
    {
        APP_TYPE_UNKNOWN = -1,
        APP_TYPE_OUTLOOK_ADDIN = 0,
        APP_TYPE_DESKTOP_WINDOWS = 1,
        APP_TYPE_DESKTOP_MACOSX = 2,
        APP_TYPE_MOBILE_IOS = 3,
        APP_TYPE_MOBILE_ANDROID = 4,
    }

    public enum eResourceStateRecall
    {
        RESOURCE_STATE_RECALL_NONE = 0,
        RESOURCE_STATE_RECALL_RECALLING = 1,
        RESOURCE_STATE_RECALL_RECALLED = 2,
    }

    public enum eResourceDeliveryStatus
    {
        RESOURCE_DELIVERY_STATUS_UNKNOWN = -1,
        RESOURCE_DELIVERY_STATUS_DOWNLOAD_REQUEST_DENIED = 0,
        RESOURCE_DELIVERY_STATUS_DOWNLOADING = 1,
        RESOURCE_DELIVERY_STATUS_DOWNLOAD_COMPLETE = 2,
        RESOURCE_DELIVERY_STATUS_READ = 3,
    }
}

namespace xEmail
{
    public enum eEncryption
    {
        ENCRYPTION_NONE = 0,
        ENCRYPTION_TLS = 1,
        ENCRYPTION_STARTTLS = 2,
    }

    public enum eServiceType
    {
        SMTP_IMAP = 0,
        GSUITE = 1,
        MS_GRAPH = 2,
        EWS = 3,
    }

    public enum eAuthFailReason
    {
        AUTH_FAIL_BY_TIMEOUT = 0,
        AUTH_FAIL_BY_INVALID_CREDENTIALS = 1,
        AUTH_FAIL_BY_CONNECTION_ERROR = 2,
        AUTH_FAIL_BY_IRRELEVANT_STATE = 3,
        AUTH_FAIL_BY_USER_CANCEL = 4,
        AUTH_FAIL_BY_INVALID_SCOPE = 5,
        AUTH_FAIL_BY_EMAIL_MISMATCH = 6,
        AUTH_FAIL_BY_INVALID_CONFIG = 7,
        AUTH_FAIL_BY_WRONG_HOST = 8,
        AUTH_FAIL_BY_SERVICE_LOGIN_DENIED = 9,
        AUTH_FAIL_BY_SERVICE = 10,
    }
}
