// The host's logging services: a log manager hands out one logger per
// wrapper kind (and, for wrappers that exist many times, per instance).
namespace xClientInterfaces
{
    // The wrapper kind a logger is asked for.
    public enum eLogTypes
    {
        ClientManager = 0,
        Client = 1,
        EmailAccounts = 2,
        EmailAccount = 3,
        EAAddExecutor = 4,
        RDAccounts = 5,
        RDAccount = 6,
        RDAuthorizationExecutor = 7,
        Reserved = 8,
        LoadExecutor = 9,
        SendExecutor = 10,
        AttachmentUpload = 11,
        EAChangeSettingsExecutorSimpleAuth = 12,
    }

    public interface iLogger
    {
        void Trace(string message);
        void Trace(string format, params object[] args);
        void Debug(string message);
        void Debug(string format, params object[] args);
        void Info(string message);
        void Info(string format, params object[] args);
        void Warn(string message);
        void Warn(string format, params object[] args);
        void Error(string message);
        void Error(string format, params object[] args);
    }

    public interface iLogManager
    {
        iLogger GetLogger(eLogTypes type);
        iLogger GetLogger(eLogTypes type, int index);
    }
}
