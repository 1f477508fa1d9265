// The cryptomail rows of the conversion family, and the core's cryptomail
// enumerations they convert (named as the native types; the rows hold the
// value ranges, so only the values the layer names itself are listed).
using xClientInterfaces;

namespace xClientWithEmail
{
    public enum eClientCryptomailSendStartResult { SUCCESS = 0 }
    public enum eClientCryptomailLoadStartResult { SUCCESS = 0 }
    public enum eCryptomailSendStartResult { SUCCESS = 0 }
    public enum eCryptomailExecutorSenderSetupResult { SUCCESS = 0 }
    public enum eCryptomailExecutorSenderAddressAddResult { SUCCESS = 0 }
    public enum eCryptomailExecutorSenderAddressDelResult { SUCCESS = 0 }
    public enum eCryptomailExecutorSenderAddressPhoneSetResult { SUCCESS = 0 }
    public enum eCryptomailExecutorSenderAttachmentAddResult { SUCCESS = 0 }
    public enum eCryptoAttachmentLoadStartResult { SUCCESS = 0 }
    public enum eClientCryptomailLoadRequestStartResult { SUCCESS = 0 }
    public enum eTransferWaitReason { TRANSFER_WAIT_NONE = 0 }

    public static class iCryptomailExecutor_Sender
    {
        public enum eState { START = 0, FAIL = 9 }
        public enum eFailReason { FAIL_BY_SERVICE = 0 }
    }

    public static class iCryptomailAddress
    {
        public enum eState { UNDEFINED = 0 }
        public enum eUserType { USER_UNDEFINED = 0 }
        public enum eType { TO = 0 }
    }

    public static class iAttachmentUpload
    {
        public enum eState { NOT_STARTED = 0 }
    }

    public static partial class iCryptomailExecutor_Loader
    {
        public enum eState { START = 0, FAIL = 13 }
    }

    public static class iAttachmentDownload
    {
        public enum eState { NOT_STARTED = 0 }
    }

    public static class iCryptocontent
    {
        public enum eStorageType { MEMORY = 0 }
    }
}

namespace xRD
{
    public enum eResourceUploadStartResult { UPLOAD_START_SUCCESS = 0 }
    public enum eResourceRecallResult { SUCCESS = 0 }
    public enum eUserCheckResult { NONE = 0 }
    public enum eUserPhoneNumberSetResult { SUCCESS = 0 }
    public enum eResourceDownloadStartResult { DOWNLOAD_START_SUCCESS = 0 }
}

namespace xClientWithEmailAPI
{
    using System;
    using System.Collections.Generic;

    public static partial class eMarshal
    {
        private static void CryptomailRows(Dictionary<Type, Dictionary<Type, Dictionary<int, int>>> tables)
        {
            Identity(tables, typeof(xClientWithEmail.eClientCryptomailSendStartResult), typeof(eClientCryptomailSendStartResult), -3, 0);
            Pairs(tables, typeof(xClientWithEmail.eClientCryptomailLoadStartResult), typeof(eClientCryptomailLoadStartResult), 0, 0, -1, -1, -2, -2, -3, -3, -4, -4, -6, -6);
            Identity(tables, typeof(xClientWithEmail.iCryptomailExecutor_Sender.eState), typeof(eCSendExecutorState), 0, 9);
            Identity(tables, typeof(xClientWithEmail.iCryptomailExecutor_Sender.eFailReason), typeof(eCSendExecutorFailReason), 0, 6);
            Pairs(tables, typeof(xClientWithEmail.eCryptomailSendStartResult), typeof(eCryptomailSendStartResult), 0, 0, -1, -1, -2, -2, -4, -4, -5, -5, -6, -6);
            Identity(tables, typeof(xClientWithEmail.eCryptomailExecutorSenderSetupResult), typeof(eCryptomailExecutorSenderSetupResult), -3, 0);
            Identity(tables, typeof(xClientWithEmail.eCryptomailExecutorSenderAddressAddResult), typeof(eCryptomailExecutorSenderAddressAddResult), -4, 0);
            Identity(tables, typeof(xClientWithEmail.eCryptomailExecutorSenderAddressDelResult), typeof(eCryptomailExecutorSenderAddressDelResult), -3, 0);
            Identity(tables, typeof(xClientWithEmail.eCryptomailExecutorSenderAddressPhoneSetResult), typeof(eCryptomailExecutorSenderAddressPhoneSetResult), -5, 0);
            Pairs(tables, typeof(xClientWithEmail.eCryptomailExecutorSenderAttachmentAddResult), typeof(eCryptomailExecutorSenderAttachmentAddResult), 0, 0, -1, -1, -2, -2, -4, -4);
            Identity(tables, typeof(xClientWithEmail.iCryptomailAddress.eState), typeof(eCryptomailAddressState), 0, 11);
            Identity(tables, typeof(xClientWithEmail.iCryptomailAddress.eUserType), typeof(eCryptomailAddressUserType), 0, 2);
            Identity(tables, typeof(eCryptomailAddressType), typeof(xClientWithEmail.iCryptomailAddress.eType), 0, 2);
            Identity(tables, typeof(xClientWithEmail.iAttachmentUpload.eState), typeof(eAttachmentUploadState), 0, 7);
            Identity(tables, typeof(xClientWithEmail.iCryptomailExecutor_Loader.eState), typeof(eCLoadExecutorState), 0, 13);
            Identity(tables, typeof(xClientWithEmail.eCryptoAttachmentLoadStartResult), typeof(eCryptoAttachmentLoadStartResult), -5, 0);
            Identity(tables, typeof(xClientWithEmail.eClientCryptomailLoadRequestStartResult), typeof(eClientCryptomailLoadSetReadStartResult), -6, 0);
            Identity(tables, typeof(xClientWithEmail.eClientCryptomailLoadRequestStartResult), typeof(eClientCryptomailResourceRecallStartResult), -7, 0);
            Identity(tables, typeof(xClientWithEmail.eClientCryptomailLoadRequestStartResult), typeof(eClientCryptomailLoadDeliveryInfosStartResult), -5, 0);
            Identity(tables, typeof(xClientWithEmail.iAttachmentDownload.eState), typeof(eAttachmentState), 0, 8);
            Identity(tables, typeof(xClientWithEmail.iCryptocontent.eStorageType), typeof(eCryptocontentStorageType), 0, 1);
            Identity(tables, typeof(xClientWithEmail.eTransferWaitReason), typeof(eTransferWaitReason), 0, 2);
            Identity(tables, typeof(xRD.eResourceUploadStartResult), typeof(eResourceUploadStartResult), -11, 0);
            Identity(tables, typeof(xRD.eResourceRecallResult), typeof(eRDResourceRecallResult), -6, 0);
            Identity(tables, typeof(xRD.eUserCheckResult), typeof(eUserCheckResult), -4, 2);
            Identity(tables, typeof(xRD.eUserPhoneNumberSetResult), typeof(eUserPhoneNumberSetResult), -8, 0);
            Identity(tables, typeof(xRD.eResourceDownloadStartResult), typeof(eResourceDownloadStartResult), -12, 0);
        }

        public static eClientCryptomailSendStartResult MarshalAs(xClientWithEmail.eClientCryptomailSendStartResult v) { return Map<xClientWithEmail.eClientCryptomailSendStartResult, eClientCryptomailSendStartResult>(v); }
        public static eClientCryptomailLoadStartResult MarshalAs(xClientWithEmail.eClientCryptomailLoadStartResult v) { return Map<xClientWithEmail.eClientCryptomailLoadStartResult, eClientCryptomailLoadStartResult>(v); }
        public static eCSendExecutorState MarshalAs(xClientWithEmail.iCryptomailExecutor_Sender.eState v) { return Map<xClientWithEmail.iCryptomailExecutor_Sender.eState, eCSendExecutorState>(v); }
        public static eCSendExecutorFailReason MarshalAs(xClientWithEmail.iCryptomailExecutor_Sender.eFailReason v) { return Map<xClientWithEmail.iCryptomailExecutor_Sender.eFailReason, eCSendExecutorFailReason>(v); }
        public static eCryptomailSendStartResult MarshalAs(xClientWithEmail.eCryptomailSendStartResult v) { return Map<xClientWithEmail.eCryptomailSendStartResult, eCryptomailSendStartResult>(v); }
        public static eCryptomailExecutorSenderSetupResult MarshalAs(xClientWithEmail.eCryptomailExecutorSenderSetupResult v) { return Map<xClientWithEmail.eCryptomailExecutorSenderSetupResult, eCryptomailExecutorSenderSetupResult>(v); }
        public static eCryptomailExecutorSenderAddressAddResult MarshalAs(xClientWithEmail.eCryptomailExecutorSenderAddressAddResult v) { return Map<xClientWithEmail.eCryptomailExecutorSenderAddressAddResult, eCryptomailExecutorSenderAddressAddResult>(v); }
        public static eCryptomailExecutorSenderAddressDelResult MarshalAs(xClientWithEmail.eCryptomailExecutorSenderAddressDelResult v) { return Map<xClientWithEmail.eCryptomailExecutorSenderAddressDelResult, eCryptomailExecutorSenderAddressDelResult>(v); }
        public static eCryptomailExecutorSenderAddressPhoneSetResult MarshalAs(xClientWithEmail.eCryptomailExecutorSenderAddressPhoneSetResult v) { return Map<xClientWithEmail.eCryptomailExecutorSenderAddressPhoneSetResult, eCryptomailExecutorSenderAddressPhoneSetResult>(v); }
        public static eCryptomailExecutorSenderAttachmentAddResult MarshalAs(xClientWithEmail.eCryptomailExecutorSenderAttachmentAddResult v) { return Map<xClientWithEmail.eCryptomailExecutorSenderAttachmentAddResult, eCryptomailExecutorSenderAttachmentAddResult>(v); }
        public static eCryptomailAddressState MarshalAs(xClientWithEmail.iCryptomailAddress.eState v) { return Map<xClientWithEmail.iCryptomailAddress.eState, eCryptomailAddressState>(v); }
        public static eCryptomailAddressUserType MarshalAs(xClientWithEmail.iCryptomailAddress.eUserType v) { return Map<xClientWithEmail.iCryptomailAddress.eUserType, eCryptomailAddressUserType>(v); }
        public static xClientWithEmail.iCryptomailAddress.eType MarshalAs(eCryptomailAddressType v) { return Map<eCryptomailAddressType, xClientWithEmail.iCryptomailAddress.eType>(v); }
        public static eAttachmentUploadState MarshalAs(xClientWithEmail.iAttachmentUpload.eState v) { return Map<xClientWithEmail.iAttachmentUpload.eState, eAttachmentUploadState>(v); }
        public static eCLoadExecutorState MarshalAs(xClientWithEmail.iCryptomailExecutor_Loader.eState v) { return Map<xClientWithEmail.iCryptomailExecutor_Loader.eState, eCLoadExecutorState>(v); }
        public static eCryptoAttachmentLoadStartResult MarshalAs(xClientWithEmail.eCryptoAttachmentLoadStartResult v) { return Map<xClientWithEmail.eCryptoAttachmentLoadStartResult, eCryptoAttachmentLoadStartResult>(v); }
        public static eClientCryptomailLoadSetReadStartResult MarshalAsSetRead(xClientWithEmail.eClientCryptomailLoadRequestStartResult v) { return Map<xClientWithEmail.eClientCryptomailLoadRequestStartResult, eClientCryptomailLoadSetReadStartResult>(v); }
        public static eClientCryptomailResourceRecallStartResult MarshalAsRecall(xClientWithEmail.eClientCryptomailLoadRequestStartResult v) { return Map<xClientWithEmail.eClientCryptomailLoadRequestStartResult, eClientCryptomailResourceRecallStartResult>(v); }
        public static eClientCryptomailLoadDeliveryInfosStartResult MarshalAsDeliveryInfos(xClientWithEmail.eClientCryptomailLoadRequestStartResult v) { return Map<xClientWithEmail.eClientCryptomailLoadRequestStartResult, eClientCryptomailLoadDeliveryInfosStartResult>(v); }
        public static eAttachmentState MarshalAs(xClientWithEmail.iAttachmentDownload.eState v) { return Map<xClientWithEmail.iAttachmentDownload.eState, eAttachmentState>(v); }
        public static eCryptocontentStorageType MarshalAs(xClientWithEmail.iCryptocontent.eStorageType v) { return Map<xClientWithEmail.iCryptocontent.eStorageType, eCryptocontentStorageType>(v); }
        public static eTransferWaitReason MarshalAs(xClientWithEmail.eTransferWaitReason v) { return Map<xClientWithEmail.eTransferWaitReason, eTransferWaitReason>(v); }
        public static eResourceUploadStartResult MarshalAs(xRD.eResourceUploadStartResult v) { return Map<xRD.eResourceUploadStartResult, eResourceUploadStartResult>(v); }
        public static eRDResourceRecallResult MarshalAs(xRD.eResourceRecallResult v) { return Map<xRD.eResourceRecallResult, eRDResourceRecallResult>(v); }
        public static eUserCheckResult MarshalAs(xRD.eUserCheckResult v) { return Map<xRD.eUserCheckResult, eUserCheckResult>(v); }
        public static eUserPhoneNumberSetResult MarshalAs(xRD.eUserPhoneNumberSetResult v) { return Map<xRD.eUserPhoneNumberSetResult, eUserPhoneNumberSetResult>(v); }
        public static eResourceDownloadStartResult MarshalAs(xRD.eResourceDownloadStartResult v) { return Map<xRD.eResourceDownloadStartResult, eResourceDownloadStartResult>(v); }
    }
}
