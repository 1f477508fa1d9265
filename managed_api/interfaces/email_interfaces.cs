// The host's enumerations of e-mail accounts, the cryptomail loader and the
// extra lock: the kind of mail service, the
// account's status, the login state of its two sides and why a login failed.
namespace xClientInterfaces
{
    public enum eEmailServiceType
    {
        SMTP_IMAP = 0,
        GSUITE = 1,
        MS_GRAPH = 2,
        EWS = 3,
    }

    public enum eEAStatus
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

    public enum eConnectionType
    {
        RECEIVER = 0,
        SENDER = 1,
    }

    public enum eEAAddAuthFailReason
    {
        BY_TIMEOUT = 0,
        BY_INVALID_CREDENTIALS = 1,
        BY_CONNECTION_ERROR = 2,
        BY_IRRELEVANT_STATE = 3,
        BY_USER_CANCEL = 4,
        BY_INVALID_SCOPE = 5,
        BY_EMAIL_MISMATCH = 6,
        BY_INVALID_CONFIG = 7,
        BY_WRONG_HOST = 8,
        BY_SERVICE_LOGIN_DENIED = 9,
        BY_SERVICE = 10,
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

    public enum eCLoadExecutorFailReason
    {
        NONE = 0,
        FAIL_BY_EMAIL = 1,
        FAIL_BY_SERVICE = 2,
    }

    public enum eUnlockByPasswordResult
    {
        EMPTY_PASSWORD = 0,
        NOT_LOCKED = 1,
        WRONG_PASSWORD = 2,
        UNLOCKED = 3,
    }
}
