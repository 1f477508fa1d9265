// The bridge's trampolines of the cryptomail handlers: the sender's, the
// loader's and those of a loader's recall and delivery-infos fetches. Each
// turns the native arguments into host values and calls its listener, as
// the other trampolines of the bridge do.
using System;
using System.Runtime.InteropServices;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    public static partial class Bridge
    {
        private static readonly NativeMethods.RDStatesFn s_cmSendStateChange = CMSendStateChange;
        private static readonly NativeMethods.CMLinkIdFn s_cmSendLinkObtained = CMSendLinkObtained;
        private static readonly NativeMethods.CMObjectFn s_cmSendAttachment = CMSendAttachment;
        private static readonly NativeMethods.RDEventFn s_cmSendUploadRate = CMSendUploadRate;
        private static readonly NativeMethods.CMAddressFn s_cmSendAddressStateChange = CMSendAddressStateChange;
        private static readonly NativeMethods.RDStatesFn s_cmLoadStateChange = CMLoadStateChange;
        private static readonly NativeMethods.CMObjectFn s_cmLoadAttachmentUpdate = CMLoadAttachmentUpdate;
        private static readonly NativeMethods.RDEventFn s_cmLoadDownloadRate = CMLoadDownloadRate;
        private static readonly NativeMethods.CMLinkTimeFn s_cmLoadRecalled = CMLoadRecalled;
        private static readonly NativeMethods.CMDeliveryInfoFn s_cmLoadDeliveryInfosChanged = CMLoadDeliveryInfosChanged;
        private static readonly NativeMethods.CMRecallCompleteFn s_cmLoadRecallComplete = CMLoadRecallComplete;
        private static readonly NativeMethods.CMLinkResultFn s_cmLoadDeliveryInfosComplete = CMLoadDeliveryInfosComplete;
        private static readonly NativeMethods.CMLinkResultFn s_cmLoadAttachmentDeliveryInfosComplete =
            CMLoadAttachmentDeliveryInfosComplete;

        private static void CryptomailEntries(ref NativeMethods.Callbacks table)
        {
            table.cm_send_state_change = Marshal.GetFunctionPointerForDelegate(s_cmSendStateChange);
            table.cm_send_link_obtained = Marshal.GetFunctionPointerForDelegate(s_cmSendLinkObtained);
            table.cm_send_attachment = Marshal.GetFunctionPointerForDelegate(s_cmSendAttachment);
            table.cm_send_upload_rate = Marshal.GetFunctionPointerForDelegate(s_cmSendUploadRate);
            table.cm_send_address_state_change = Marshal.GetFunctionPointerForDelegate(s_cmSendAddressStateChange);
            table.cm_load_state_change = Marshal.GetFunctionPointerForDelegate(s_cmLoadStateChange);
            table.cm_load_attachment_update = Marshal.GetFunctionPointerForDelegate(s_cmLoadAttachmentUpdate);
            table.cm_load_download_rate = Marshal.GetFunctionPointerForDelegate(s_cmLoadDownloadRate);
            table.cm_load_recalled = Marshal.GetFunctionPointerForDelegate(s_cmLoadRecalled);
            table.cm_load_delivery_infos_changed = Marshal.GetFunctionPointerForDelegate(s_cmLoadDeliveryInfosChanged);
            table.cm_load_recall_complete = Marshal.GetFunctionPointerForDelegate(s_cmLoadRecallComplete);
            table.cm_load_delivery_infos_complete = Marshal.GetFunctionPointerForDelegate(s_cmLoadDeliveryInfosComplete);
            table.cm_load_attachment_delivery_infos_complete =
                Marshal.GetFunctionPointerForDelegate(s_cmLoadAttachmentDeliveryInfosComplete);
        }

        private static T Target<T>(IntPtr listener) where T : class { return (T)GCHandle.FromIntPtr(listener).Target; }

        private static eQuorvexLink NewLink(IntPtr text) { return new eQuorvexLink(eMarshal.MarshalAs(text)); }

        private static void CMSendStateChange(IntPtr listener, int current, int previous)
        {
            Raise(listener, () => new CSendStateChangeEventArgs(
                eMarshal.MarshalAs((xClientWithEmail.iCryptomailExecutor_Sender.eState)current),
                eMarshal.MarshalAs((xClientWithEmail.iCryptomailExecutor_Sender.eState)previous)));
        }

        private static void CMSendLinkObtained(IntPtr listener, int id, IntPtr link)
        {
            Raise(listener, () => new CSendLinkObtainedEventArgs(id, NewLink(link)));
        }

        // kind: 0 a new embedded image, 1 an update, 2 an upload rate change.
        private static void CMSendAttachment(IntPtr listener, int kind, IntPtr attachment)
        {
            try
            {
                var target = Target<eSendExecutor>(listener);
                if (target == null) return;
                var args = new CSendAttachmentEventArgs(new eAttachmentUpload(attachment));
                if (kind == 0) target.RaiseNewEmbeddedAttachment(args);
                else if (kind == 1) target.RaiseAttachmentUpdate(args);
                else target.RaiseAttachmentUploadRateUpdate(args);
            }
            catch (Exception exception)
            {
                Keep(exception);
            }
        }

        private static void CMSendUploadRate(IntPtr listener)
        {
            try
            {
                var target = Target<eSendExecutor>(listener);
                if (target != null) target.RaiseUploadRateUpdate(EventArgs.Empty);
            }
            catch (Exception exception)
            {
                Keep(exception);
            }
        }

        private static void CMSendAddressStateChange(IntPtr listener, IntPtr address, int previous)
        {
            try
            {
                var target = Target<eSendExecutor>(listener);
                if (target == null) return;
                var wrapper = new eCryptomailAddress(new m_shared_ptr<eNativeCryptomailAddress>(NativeMethods.zvk_shared_copy(address)));
                target.RaiseAddressStateChange(new CSendAddressStateChangeEventArgs(
                    wrapper, eMarshal.MarshalAs((xClientWithEmail.iCryptomailAddress.eState)previous)));
            }
            catch (Exception exception)
            {
                Keep(exception);
            }
        }

        private static void CMLoadStateChange(IntPtr listener, int current, int previous)
        {
            Raise(listener, () => new CLoadStateChangeEventArgs(
                eMarshal.MarshalAs((xClientWithEmail.iCryptomailExecutor_Loader.eState)current),
                eMarshal.MarshalAs((xClientWithEmail.iCryptomailExecutor_Loader.eState)previous)));
        }

        private static eAttachment NewAttachment(IntPtr lent)
        {
            return new eAttachment(new m_shared_ptr<eNativeAttachmentDownload>(NativeMethods.zvk_shared_copy(lent)));
        }

        private static void CMLoadAttachmentUpdate(IntPtr listener, int kind, IntPtr attachment)
        {
            Raise(listener, () => new CLoadAttachmentUpdateEventArgs(NewAttachment(attachment)));
        }

        private static void CMLoadDownloadRate(IntPtr listener)
        {
            Raise(listener, () => EventArgs.Empty);
        }

        private static void CMLoadRecalled(IntPtr listener, IntPtr link, ulong time)
        {
            Raise(listener, () => new CCryptoOnRecallEventArgs(NewLink(link), eMarshal.MarshalAsDateTime(time)));
        }

        private static void CMLoadDeliveryInfosChanged(IntPtr listener, IntPtr link, IntPtr attachment, IntPtr info)
        {
            if (attachment == IntPtr.Zero)
            {
                Raise(listener, () => new CCryptoOnDeliveryInfosChangedEventArgs(NewLink(link), eAttachment.ReadInfo(info)));
                return;
            }
            Raise(listener, () =>
            {
                eAttachment wrapper = NewAttachment(attachment);
                return new CCryptoOnAttacmentDeliveryInfosChangedEventArgs(wrapper.Id, NewLink(link), wrapper, eAttachment.ReadInfo(info));
            });
        }

        private static void CMLoadRecallComplete(IntPtr listener, IntPtr link, ulong time, int result)
        {
            Raise(listener, () => new CCryptoRecallEventArgs(NewLink(link), eMarshal.MarshalAsDateTime(time),
                                                             eMarshal.MarshalAs((xRD.eResourceRecallResult)result)));
        }

        private static void CMLoadDeliveryInfosComplete(IntPtr listener, IntPtr link, int result)
        {
            Raise(listener, () => new CCryptoDeliveryInfosGetEventArgs(NewLink(link), result));
        }

        // Raised only when the link names an attachment of the loader.
        private static void CMLoadAttachmentDeliveryInfosComplete(IntPtr listener, IntPtr link, int result)
        {
            try
            {
                var target = Target<eLoadExecutor>(listener);
                if (target == null) return;
                string text = eMarshal.MarshalAs(link);
                int id = target.GetAttachId(text);
                if (id == -1) return;
                target.RaiseEvent(new CCryptoAttachmentDeliveryInfosGetEventArgs(id, new eQuorvexLink(text), result));
            }
            catch (Exception exception)
            {
                Keep(exception);
            }
        }
    }
}
