// The host's view of sending and loading cryptomails: the facade that hands
// out senders and loaders, the sender with its addressees and attachment
// snapshots, the loader with its attachments and their decrypted contents,
// the event arguments they raise and the enumerations of their results.
using System;
using System.Collections.Generic;

namespace xClientInterfaces
{
    public enum eClientCryptomailSendStartResult
    {
        SUCCESS = 0, FAIL_PARAMETERS = -1, FAIL_EMAIL_ACCOUNT_NOT_LOGGED_IN = -2, FAIL_RD_ACCOUNT_NOT_LOGGED_IN = -3,
    }

    public enum eClientCryptomailLoadStartResult
    {
        SUCCESS = 0, FAIL_PARAMETERS = -1, FAIL_EMAIL_ACCOUNT_NOT_LOGGED_IN = -2, FAIL_RD_ACCOUNT_NOT_LOGGED_IN = -3,
        FAIL_ALREADY_LOADING = -4, FAIL_LINK_NOT_VALID = -6,
    }

    public enum eCSendExecutorState
    {
        START = 0, EDIT = 1, UPLOADING_ATTACHMENTS = 2, UPLOADING_CONTENT = 3, DELAY_RECALL_SETUP = 4,
        EMAIL_SENDING = 5, EMAIL_SENT = 6, CANCELLING = 7, CANCELLED = 8, FAIL = 9,
    }

    // NONE while the sender has not failed.
    public enum eCSendExecutorFailReason
    {
        NONE = -1, FAIL_BY_SERVICE = 0, FAIL_BY_SET_DELAY_RECALL = 1, FAIL_BY_EMAIL_SEND = 2, FAIL_BY_EMAIL_SEND_TIMEOUT = 3,
        FAIL_BY_EMAIL_UNAUTHORIZED = 4, FAIL_BY_EMAIL_INSUFFICIENT_PERMISSION = 5, FAIL_BY_ATTACHMENT_UPLOAD = 6,
    }

    public enum eResourceUploadStartResult
    {
        SUCCESS = 0, FAIL_TO_CREATE_LOCAL_RESOURCE = -1, FAIL_TO_CREATE_SERVER_RESOURCE = -2, FAIL_BY_INVALID_ADDRESSEE = -3,
        FAIL_BY_READ_ONLY_MODE = -4, FAIL_SRC_FILE_INACCESSIBLE = -5, FAIL_BY_SERVICE_HAS_NO_RIGHTS = -6,
        FAIL_BY_SERVICE_SENDER_MISMATCH = -7, FAIL_BY_SERVICE_RESOURCE_NOT_FOUND = -8, FAIL_BY_SERVICE_TEMPORARY_INVALID = -9,
        FAIL_BY_UNKNOWN_EXTERNAL_USER_IN_ADDRESSEE = -10, FAIL_BY_UNKNOWN_INTERNAL_USER_IN_ADDRESSEE = -11,
    }

    // NONE before a recall result arrived.
    public enum eRDResourceRecallResult
    {
        SUCCESS = 0, RESOURCE_NO_RIGHTS = -1, RESOURCE_NOT_FOUND = -2, SERVICE_TEMPORARY_NOT_VALID = -3, NONE = -6,
    }

    public enum eCryptomailSendStartResult
    {
        SUCCESS = 0, FAIL_NO_ADDRESSES = -1, FAIL_ADDRESS_NOT_VALID = -2, FAIL_WRONG_STATE = -4,
        FAIL_RECALL_DELAYED_DATE_PASSED = -5, FAIL_RESTRICTIONS = -6,
    }

    public enum eCryptomailExecutorSenderSetupResult
    {
        SUCCESS = 0, FAIL_PARAMETERS = -1, FAIL_WRONG_STATE = -2, FAIL_RD_ACCOUNT_NOT_LOGGED_IN = -3,
    }

    public enum eCryptomailExecutorSenderAddressAddResult
    {
        SUCCESS = 0, FAIL_PARAMETERS = -1, FAIL_WRONG_STATE = -2, FAIL_RD_ACCOUNT_NOT_LOGGED_IN = -3, FAIL_ALREADY_ADDED = -4,
    }

    public enum eCryptomailExecutorSenderAddressDelResult
    {
        SUCCESS = 0, FAIL_PARAMETERS = -1, FAIL_WRONG_STATE = -2, FAIL_NOT_FOUND = -3,
    }

    public enum eCryptomailExecutorSenderAddressPhoneSetResult
    {
        SUCCESS = 0, FAIL_PARAMETERS = -1, FAIL_WRONG_STATE = -2, FAIL_START = -3, FAIL_ADDRESS_STATE = -4,
        FAIL_ADDRESS_NOT_FOUND = -5,
    }

    public enum eCryptomailExecutorSenderAttachmentAddResult
    {
        SUCCESS = 0, FAIL_PARAMETERS = -1, FAIL_WRONG_STATE = -2, FAIL_FILE_NOT_READABLE = -4,
    }

    public enum eCryptomailAddressType { TO = 0, CC = 1, BCC = 2 }

    public enum eCryptomailAddressState
    {
        UNDEFINED = 0, CHECKING_PHONE_NUMBER = 1, NEED_PHONE_NUMBER = 2, PHONE_SETUPING = 3, VALID = 4, CANCELLING = 5,
        CANCELLED = 6, INVALID_PHONE_NUMBER = 7, INVALID_EMAIL = 8, INVALID_UNKNOWN_INTERNAL_USER = 9, FAIL_CHECK = 10,
        FAIL_SETUP = 11,
    }

    public enum eCryptomailAddressUserType { UNDEFINED = 0, INTERNAL = 1, EXTERNAL = 2 }

    public enum eUserCheckResult
    {
        UNKNOWN_INTERNAL_USER = -4, SERVICE_TEMPORARY_NOT_VALID = -3, INVALID_EMAIL = -2, PHONE_NUMBER_REQUIRED = -1,
        NONE = 0, VALID_INTERNAL_USER = 1, VALID_EXTERNAL_USER = 2,
    }

    public enum eUserPhoneNumberSetResult
    {
        PHONE_NUMBER_FIXED_LINE = -8, PHONE_NUMBER_ALREADY_SET = -7, INTERNAL_USER_LOGIN = -6,
        SERVICE_TEMPORARY_NOT_VALID = -5, HAS_NO_RIGHTS = -4, LOGIN_INVALID = -3, COUNTRY_NOT_SUPPORTED = -2,
        PHONE_NUMBER_INVALID = -1, SUCCESS = 0,
    }

    public enum eAttachmentUploadState
    {
        NOT_STARTED = 0, STARTING = 1, CACHING = 2, UPLOADING = 3, UPLOADED = 4, FAIL = 5, CANCELLING = 6, CANCELLED = 7,
    }

    // NONE (-1): the loader wrapper holds no native loader.
    public enum eCLoadExecutorState
    {
        NONE = -1, START = 0, FOLDERS_REQUESTING = 1, FOLDERS_RECEIVED = 2, FOLDER_SELECTED = 3, EMAIL_SELECTED = 4,
        DOWNLOAD_STARTING = 5, DOWNLOADING = 6, DOWNLOADED = 7, EXTRACTING = 8, LOADED = 9, RECALLED = 10,
        CANCELLING = 11, CANCELLED = 12, FAIL = 13,
    }

    public enum eResourceDownloadStartResult
    {
        SUCCESS = 0, FAIL_BY_ALREADY_STARTED = -1, FAIL_TO_CREATE_LOCAL_RESOURCE = -2, FAIL_BY_RESOURCE_STATUS = -3,
        FAIL_BY_SERVICE_RESOURCE_RECALLED_BY_OWNER = -4, FAIL_BY_SERVICE_HAS_NO_RIGHTS = -5,
        FAIL_BY_SERVICE_SENDER_MISMATCH = -6, FAIL_BY_SERVICE_RESOURCE_NOT_UPLOADED = -7,
        FAIL_BY_SERVICE_RESOURCE_NOT_FOUND = -8, FAIL_BY_SERVICE_TEMPORARY_INVALID = -9, FAIL_BY_CACHE_IS_DELETING = -10,
        FAIL_BY_SERVICE_RESOURCE_LOST = -11, FAIL_BY_LINK_NOT_VALID = -12,
    }

    public enum eCryptoAttachmentLoadStartResult
    {
        SUCCESS = 0, FAIL_PARAMETERS = -1, FAIL_ALREADY_EXTRACTED = -2, FAIL_NOT_LOADED = -3, FAIL_NOT_FOUND = -4,
        FAIL_START = -5,
    }

    public enum eClientCryptomailLoadSetReadStartResult
    {
        SUCCESS = 0, FAIL_NOT_AUTHORIZED = -1, FAIL_PARAMETERS = -2, FAIL_ALREADY_IN_PROGRESS = -3, FAIL_CLOSED = -4,
        FAIL_NOT_LOADED = -5, FAIL_LINK_NOT_VALID = -6,
    }

    public enum eClientCryptomailResourceRecallStartResult
    {
        SUCCESS = 0, FAIL_NOT_AUTHORIZED = -1, FAIL_PARAMETERS = -2, FAIL_ALREADY_IN_PROGRESS = -3, FAIL_CLOSED = -4,
        FAIL_NOT_LOADED = -5, FAIL_ALREADY_RECALLED = -6, FAIL_LINK_NOT_VALID = -7,
    }

    public enum eClientCryptomailLoadDeliveryInfosStartResult
    {
        SUCCESS = 0, FAIL_NOT_AUTHORIZED = -1, FAIL_PARAMETERS = -2, FAIL_ALREADY_IN_PROGRESS = -3, FAIL_CLOSED = -4,
        FAIL_NOT_LOADED = -5,
    }

    public enum eAttachmentState
    {
        NOT_STARTED = 0, DOWNLOADING = 1, CACHED = 2, EXTRACTING = 3, EXTRACTED = 4, RECALLED_BY_OWNER = 5, FAIL = 6,
        CANCELLING = 7, CANCELLED = 8,
    }

    public enum eCryptocontentStorageType { MEMORY = 0, FILE = 1 }

    // Why a running transfer waits while its state stays DOWNLOADING or
    // UPLOADING: NONE while it moves; STORAGE_FULL, the client's folder has
    // no room (the download goes on once there is); GATEWAY_REFUSED, the
    // data gateway refused the upload (tried again after a pause).
    public enum eTransferWaitReason { NONE = 0, STORAGE_FULL = 1, GATEWAY_REFUSED = 2 }

    public interface iCryptomailAddress
    {
        string Email { get; }
        eCryptomailAddressState State { get; }
        eUserCheckResult CheckResult { get; }
        eUserPhoneNumberSetResult SetPhoneNumberResult { get; }
        eCryptomailAddressUserType UserType { get; }
    }

    public interface iAttachmentUpload
    {
        int Id { get; }
        string DisplayName { get; }
        eAttachmentType Type { get; }
        ulong Size { get; }
        float ProcessingRate { get; }
        eAttachmentUploadState State { get; }
        eResourceUploadStartResult FailReason { get; }
        eTransferWaitReason WaitReason { get; }
    }

    public interface iCryptocontent
    {
        eCryptocontentStorageType StorageType { get; }
        byte[] Buffer { get; }
        string DstPath { get; }
    }

    public interface iAttachment
    {
        int Id { get; }
        eAttachmentType Type { get; }
        string DisplayName { get; }
        ulong Size { get; }
        float DownloadRate { get; }
        eAttachmentState State { get; }
        eResourceDownloadStartResult FailReason { get; }
        // Read at the loader's attachment update events.
        eTransferWaitReason WaitReason { get; }
        IEnumerable<iDeliveryInfo> DeliveryInfos { get; }
        eClientCryptomailLoadSetReadStartResult SetRead();
        iCryptocontent Cryptocontent { get; }
    }

    public class CSendStateChangeEventArgs : EventArgs
    {
        public CSendStateChangeEventArgs(eCSendExecutorState current, eCSendExecutorState previous)
        {
            Current = current;
            Previous = previous;
        }
        public eCSendExecutorState Current { get; private set; }
        public eCSendExecutorState Previous { get; private set; }
    }

    public class CSendLinkObtainedEventArgs : EventArgs
    {
        public CSendLinkObtainedEventArgs(int id, iQuorvexLink link)
        {
            Id = id;
            Link = link;
        }
        public int Id { get; private set; }
        public iQuorvexLink Link { get; private set; }
    }

    public class CSendAddressStateChangeEventArgs : EventArgs
    {
        public CSendAddressStateChangeEventArgs(iCryptomailAddress address, eCryptomailAddressState previous)
        {
            Address = address;
            Previous = previous;
        }
        public iCryptomailAddress Address { get; private set; }
        public eCryptomailAddressState Previous { get; private set; }
    }

    public class CSendAttachmentEventArgs : EventArgs
    {
        public CSendAttachmentEventArgs(iAttachmentUpload attachment) { Attachment = attachment; }
        public iAttachmentUpload Attachment { get; private set; }
    }

    public class CLoadStateChangeEventArgs : EventArgs
    {
        public CLoadStateChangeEventArgs(eCLoadExecutorState current, eCLoadExecutorState previous)
        {
            Current = current;
            Previous = previous;
        }
        public eCLoadExecutorState Current { get; private set; }
        public eCLoadExecutorState Previous { get; private set; }
    }

    public class CLoadAttachmentUpdateEventArgs : EventArgs
    {
        public CLoadAttachmentUpdateEventArgs(iAttachment attachment) { Attachment = attachment; }
        public iAttachment Attachment { get; private set; }
    }

    public class CCryptoRecallEventArgs : EventArgs
    {
        public CCryptoRecallEventArgs(iQuorvexLink link, DateTime recalledDate, eRDResourceRecallResult result)
        {
            Link = link;
            RecalledDate = recalledDate;
            Result = result;
        }
        public iQuorvexLink Link { get; private set; }
        public DateTime RecalledDate { get; private set; }
        public eRDResourceRecallResult Result { get; private set; }
    }

    public class CCryptoOnRecallEventArgs : EventArgs
    {
        public CCryptoOnRecallEventArgs(iQuorvexLink link, DateTime recalledDate)
        {
            Link = link;
            RecalledDate = recalledDate;
        }
        public iQuorvexLink Link { get; private set; }
        public DateTime RecalledDate { get; private set; }
    }

    // `Result` is the service's answer (0 success).
    public class CCryptoDeliveryInfosGetEventArgs : EventArgs
    {
        public CCryptoDeliveryInfosGetEventArgs(iQuorvexLink link, int result)
        {
            Link = link;
            Result = result;
        }
        public iQuorvexLink Link { get; private set; }
        public int Result { get; private set; }
    }

    public class CCryptoOnDeliveryInfosChangedEventArgs : EventArgs
    {
        public CCryptoOnDeliveryInfosChangedEventArgs(iQuorvexLink link, iDeliveryInfo deliveryInfo)
        {
            Link = link;
            DeliveryInfo = deliveryInfo;
        }
        public iQuorvexLink Link { get; private set; }
        public iDeliveryInfo DeliveryInfo { get; private set; }
    }

    public class CCryptoAttachmentDeliveryInfosGetEventArgs : EventArgs
    {
        public CCryptoAttachmentDeliveryInfosGetEventArgs(int id, iQuorvexLink link, int result)
        {
            Id = id;
            Link = link;
            Result = result;
        }
        public int Id { get; private set; }
        public iQuorvexLink Link { get; private set; }
        public int Result { get; private set; }
    }

    public class CCryptoOnAttacmentDeliveryInfosChangedEventArgs : EventArgs
    {
        public CCryptoOnAttacmentDeliveryInfosChangedEventArgs(int id, iQuorvexLink link, iAttachment attachment,
                                                               iDeliveryInfo deliveryInfo)
        {
            Id = id;
            Link = link;
            Attachment = attachment;
            DeliveryInfo = deliveryInfo;
        }
        public int Id { get; private set; }
        public iQuorvexLink Link { get; private set; }
        public iAttachment Attachment { get; private set; }
        public iDeliveryInfo DeliveryInfo { get; private set; }
    }

    public interface iCryptomailSender
    {
        event EventHandler<CSendStateChangeEventArgs> StateChange;
        event EventHandler<CSendLinkObtainedEventArgs> LinkObtained;
        event EventHandler<CSendAddressStateChangeEventArgs> AddressStateChange;
        event EventHandler<CSendAttachmentEventArgs> AttachmentEmbeddedNew;
        event EventHandler<CSendAttachmentEventArgs> AttachmentUpdate;
        event EventHandler<CSendAttachmentEventArgs> AttachmentUploadRateUpdate;
        event EventHandler UploadRateUpdate;

        eCryptomailSendStartResult Send();
        void RefreshSendRate();
        void Cancel();
        eCryptomailExecutorSenderSetupResult SetupSubject(string subject);
        eCryptomailExecutorSenderSetupResult SetupContent(string content);
        eCryptomailExecutorSenderSetupResult SetupRestrictions(uint restrictions);
        eCryptomailExecutorSenderSetupResult SetupRecallDelayed(DateTime delayedDate);
        eCryptomailExecutorSenderAddressAddResult AddressAdd(eCryptomailAddressType type, string email);
        eCryptomailExecutorSenderAddressDelResult AddressDelete(eCryptomailAddressType type, string email);
        eCryptomailExecutorSenderAddressPhoneSetResult AddressPhoneSetup(string email, string phoneNumber);
        eCryptomailExecutorSenderAttachmentAddResult AttachmentAdd(string name, byte[] buffer, out iAttachmentUpload attachment);
        eCryptomailExecutorSenderAttachmentAddResult AttachmentAdd(string name, string filePathName, ulong size,
                                                                   out iAttachmentUpload attachment);

        iRDAccount RDAccount { get; }
        eCSendExecutorState State { get; }
        eCSendExecutorFailReason FailReason { get; }
        eResourceUploadStartResult FailReasonService { get; }
        eRDResourceRecallResult FailReasonServiceDelayRecall { get; }
        string Subject { get; }
        IEnumerable<iCryptomailAddress> AddressesTo { get; }
        IEnumerable<iCryptomailAddress> AddressesCC { get; }
        IEnumerable<iCryptomailAddress> AddressesBCC { get; }
        IEnumerable<iCryptomailAddress> AddressesUnique { get; }
        IEnumerable<iAttachmentUpload> Embedded { get; }
        IEnumerable<iAttachmentUpload> Attachments { get; }
        float UploadRate { get; }
        // Why an uploading send does not move; a change comes with UploadRateUpdate.
        eTransferWaitReason WaitReason { get; }
        DateTime RecallDelayedDate { get; }
        uint Restrictions { get; }
    }

    public interface iCryptomailLoader
    {
        event EventHandler<CLoadStateChangeEventArgs> StateChange;
        event EventHandler<CLoadAttachmentUpdateEventArgs> AttachmentUpdate;
        event EventHandler DownloadRateUpdate;
        event EventHandler<CCryptoRecallEventArgs> RecallComplete;
        event EventHandler<CCryptoOnRecallEventArgs> OnRecalled;
        event EventHandler<CCryptoDeliveryInfosGetEventArgs> DeliveryInfosGetComplete;
        event EventHandler<CCryptoOnDeliveryInfosChangedEventArgs> OnDeliveryInfosChanged;
        event EventHandler<CCryptoAttachmentDeliveryInfosGetEventArgs> AttachmentDeliveryInfosGetComplete;
        event EventHandler<CCryptoOnAttacmentDeliveryInfosChangedEventArgs> OnAttachmentDeliveryInfosChanged;

        eClientCryptomailLoadStartResult Load();
        eCryptoAttachmentLoadStartResult LoadAttachment(iAttachment attachment, string dstFile);
        eCryptoAttachmentLoadStartResult LoadAttachment(iAttachment attachment);
        eClientCryptomailLoadSetReadStartResult SetRead();
        eClientCryptomailResourceRecallStartResult Recall(DateTime delayedDate);
        eClientCryptomailLoadDeliveryInfosStartResult DeliveryInfosGet();
        eClientCryptomailLoadDeliveryInfosStartResult AttachmentDeliveryInfosGet(iAttachment attachment);
        void Cancel();

        iQuorvexLink Link { get; }
        iRDAccount RDAccount { get; }
        eCLoadExecutorState State { get; }
        float DownloadRate { get; }
        eCLoadExecutorFailReason FailReason { get; }
        eResourceDownloadStartResult FailReasonService { get; }
        iEmailHeader EmailHeader { get; }
        string HTMLBody { get; }
        IEnumerable<iAttachment> Embedded { get; }
        IEnumerable<iAttachment> Attachments { get; }
        uint Restrictions { get; }
        eResourceStateRecall StateRecall { get; }
        DateTime RecallDelayedDate { get; }
        DateTime RecalledDate { get; }
        IEnumerable<iDeliveryInfo> DeliveryInfos { get; }
    }

    public interface iCryptomail : IDisposable
    {
        iCryptomailSender GetSender(iRDAccount account, out eClientCryptomailSendStartResult result);
        iCryptomailLoader GetLoader(iQuorvexLink link, iRDAccount account);
        void ReleaseLoader(iQuorvexLink link, iRDAccount account);
        void SetResourceRecalled(iQuorvexLink link);
    }
}
