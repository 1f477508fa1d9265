// The loader wrappers: eLoadExecutor over one native loader of a link for a
// service account, its attachments (eAttachment, read from the native
// attachment on every call) and their decrypted contents.
//
// The loader wrapper lives in the facade's cache; Load may be called again
// once the native loader completed. Its handlers are made on first use and
// kept; disposal detaches them before it cancels the native loader, so that
// cancellation raises no event.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    public interface iLoadEventsListener : iListener<CLoadStateChangeEventArgs>, iListener<CLoadAttachmentUpdateEventArgs>,
                                           iListener<EventArgs>, iListener<CCryptoOnRecallEventArgs>,
                                           iListener<CCryptoOnDeliveryInfosChangedEventArgs>,
                                           iListener<CCryptoOnAttacmentDeliveryInfosChangedEventArgs> {}

    public sealed class eLoadExecutor : iCryptomailLoader, iLoadEventsListener, iListener<CCryptoRecallEventArgs>,
                                        iListener<CCryptoDeliveryInfosGetEventArgs>,
                                        iListener<CCryptoAttachmentDeliveryInfosGetEventArgs>, IDisposable
    {
        private readonly IntPtr cryptomail_;
        private eRDAccount rdAccount_;
        private readonly iQuorvexLink link_;
        private m_shared_ptr<eNativeLoader> mspExecutor_ = new m_shared_ptr<eNativeLoader>();
        private m_shared_ptr<eLoadHandler> mspHandler_ = new m_shared_ptr<eLoadHandler>();
        private m_shared_ptr<eCryptomailHandler_LoaderSetRead> mspHandlerSetRead_ = new m_shared_ptr<eCryptomailHandler_LoaderSetRead>();
        private m_shared_ptr<eRecallHandler> mspHandlerRecall_ = new m_shared_ptr<eRecallHandler>();
        private m_shared_ptr<eDeliveryInfosHandler> mspHandlerDeliveryInfos_ = new m_shared_ptr<eDeliveryInfosHandler>();
        private m_shared_ptr<eDeliveryInfosAttachHandler> mspHandlerAttachDeliveryInfo_ = new m_shared_ptr<eDeliveryInfosAttachHandler>();
        private readonly iLogger logger_;
        private readonly int closings_ = eClient.Closings;
        private bool disposed_;

        public event EventHandler<CLoadStateChangeEventArgs> StateChange;
        public event EventHandler<CLoadAttachmentUpdateEventArgs> AttachmentUpdate;
        public event EventHandler DownloadRateUpdate;
        public event EventHandler<CCryptoRecallEventArgs> RecallComplete;
        public event EventHandler<CCryptoOnRecallEventArgs> OnRecalled;
        public event EventHandler<CCryptoDeliveryInfosGetEventArgs> DeliveryInfosGetComplete;
        public event EventHandler<CCryptoOnDeliveryInfosChangedEventArgs> OnDeliveryInfosChanged;
        public event EventHandler<CCryptoAttachmentDeliveryInfosGetEventArgs> AttachmentDeliveryInfosGetComplete;
        public event EventHandler<CCryptoOnAttacmentDeliveryInfosChangedEventArgs> OnAttachmentDeliveryInfosChanged;

        internal eLoadExecutor(IntPtr cryptomail, iQuorvexLink link)
        {
            cryptomail_ = cryptomail;
            link_ = link;
            logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.LoadExecutor, eLogIndex<eLoadExecutor>.Next());
            logger_.Debug(".ctor(link:{0})", link.Value);
        }

        internal void SetAccount(eRDAccount account) { rdAccount_ = account; }
        internal eRDAccount BoundAccount { get { return rdAccount_; } }
        internal m_shared_ptr<eNativeLoader> Executor { get { return mspExecutor_; } }

        // Every member of a loader that was disposed, or whose client is gone,
        // throws ObjectDisposedException (its native loader's values would be
        // stale).
        private void Alive()
        {
            if (IsDisposed) throw new ObjectDisposedException(GetType().Name);
        }

        internal bool IsDisposed { get { return disposed_ || closings_ != eClient.Closings; } }

        private IntPtr Native
        {
            get
            {
                Alive();
                return mspExecutor_.getref();
            }
        }
        private bool HasLoader
        {
            get
            {
                Alive();
                return mspExecutor_;
            }
        }

        internal m_shared_ptr<eLoadHandler> Handler
        {
            get
            {
                if (!mspHandler_)
                {
                    mspHandler_.Dispose();
                    mspHandler_ = Bridge.NewHandler<eLoadHandler>(NativeMethods.zvk_cm_load_handler_new);
                    Bridge.AttachListener(mspHandler_, this);
                }
                return mspHandler_;
            }
        }

        public eClientCryptomailLoadStartResult Load()
        {
            Alive();
            // An earlier native loader is kept until the core gives a new one:
            // a refused Load (a loader of this link still runs, or is loaded)
            // leaves the wrapper on it, so its values stay readable and
            // Cancel and Dispose still reach it. A loader that is replaced
            // has completed; it is not cancelled.
            logger_.Info("> CryptomailLoad(mail:{0}, service:{1}, link:{2})", rdAccount_.Email, rdAccount_.Service, link_.Value);
            IntPtr handler = Handler.getref();
            IntPtr nativeLink = eMarshal.MarshalAs(link_);
            IntPtr account = rdAccount_.Native;
            int code = Bridge.Start(
                (out IntPtr made) => NativeMethods.zvk_cryptomail_load(cryptomail_, nativeLink, account, handler, out made),
                (started, made) =>
                {
                    // A refused Load hands back no loader: the current one stays.
                    if (made == IntPtr.Zero) return;
                    mspExecutor_.Dispose();
                    mspExecutor_ = new m_shared_ptr<eNativeLoader>(made);
                    // Released by Dispose, or handed over by this wrapper's finalizer.
                    GC.SuppressFinalize(mspExecutor_);
                });
            eClientCryptomailLoadStartResult result = eMarshal.MarshalAs((xClientWithEmail.eClientCryptomailLoadStartResult)code);
            logger_.Info("< CryptomailLoad() < {0}", result);
            return result;
        }

        private static eAttachment Own(iAttachment attachment)
        {
            if (attachment == null) throw new ArgumentNullException("attachment");
            eAttachment own = attachment as eAttachment;
            if (own == null) throw new ArgumentException("attachment must be 'eAttachment' class", "attachment");
            return own;
        }

        public eCryptoAttachmentLoadStartResult LoadAttachment(iAttachment attachment, string dstFile)
        {
            Alive();
            eAttachment own = Own(attachment);
            logger_.Info("> LoadAttachment(id:{0,4}, att:[{1}], {2,20}, size:{3,10}, to file:{4})", own.Id, own.DisplayName, own.Type,
                         own.Size, dstFile);
            eCryptoAttachmentLoadStartResult result = eCryptoAttachmentLoadStartResult.FAIL_NOT_LOADED;
            if (HasLoader)
            {
                int type = NativeMethods.zvk_attachment_download_type(own.Native);
                int id = NativeMethods.zvk_attachment_download_id(own.Native);
                byte[] path = eMarshal.MarshalAs(dstFile, "dstFile");
                result = eMarshal.MarshalAs((xClientWithEmail.eCryptoAttachmentLoadStartResult)Bridge.Run(
                    () => NativeMethods.zvk_loader_load_attachment(Native, type, id, path)));
            }
            logger_.Info("< LoadAttachment(id:{0,4}) < {1}", own.Id, result);
            return result;
        }

        public eCryptoAttachmentLoadStartResult LoadAttachment(iAttachment attachment) { return LoadAttachment(attachment, ""); }

        public eClientCryptomailLoadSetReadStartResult SetRead()
        {
            logger_.Info("> SetRead(link:{0})", link_.Value);
            eClientCryptomailLoadSetReadStartResult result = eClientCryptomailLoadSetReadStartResult.FAIL_NOT_LOADED;
            if (HasLoader)
            {
                if (!mspHandlerSetRead_)
                {
                    mspHandlerSetRead_.Dispose();
                    mspHandlerSetRead_ = Bridge.NewHandler<eCryptomailHandler_LoaderSetRead>(NativeMethods.zvk_cm_set_read_handler_new);
                }
                IntPtr handler = mspHandlerSetRead_.getref();
                result = eMarshal.MarshalAsSetRead((xClientWithEmail.eClientCryptomailLoadRequestStartResult)Bridge.Run(
                    () => NativeMethods.zvk_loader_set_read(Native, handler)));
            }
            logger_.Info("< SetRead(link:{0}, result:{1})", link_.Value, result);
            return result;
        }

        public eClientCryptomailResourceRecallStartResult Recall(DateTime delayedDate)
        {
            logger_.Info("> Recall(link:{0}, delayedDateTime:{1})", link_.Value, delayedDate);
            eClientCryptomailResourceRecallStartResult result = eClientCryptomailResourceRecallStartResult.FAIL_NOT_LOADED;
            if (HasLoader)
            {
                if (!mspHandlerRecall_)
                {
                    mspHandlerRecall_.Dispose();
                    mspHandlerRecall_ = Bridge.NewHandler<eRecallHandler>(NativeMethods.zvk_cm_recall_handler_new);
                    Bridge.AttachListener(mspHandlerRecall_, this);
                }
                IntPtr handler = mspHandlerRecall_.getref();
                ulong seconds = eMarshal.MarshalToUtcDateTime(delayedDate);
                result = eMarshal.MarshalAsRecall((xClientWithEmail.eClientCryptomailLoadRequestStartResult)Bridge.Run(
                    () => NativeMethods.zvk_loader_recall(Native, seconds, handler)));
            }
            logger_.Info("< Recall(link:{0}, result:{1})", link_.Value, result);
            return result;
        }

        public eClientCryptomailLoadDeliveryInfosStartResult DeliveryInfosGet()
        {
            logger_.Info("> DeliveryInfosGet(link:{0})", link_.Value);
            eClientCryptomailLoadDeliveryInfosStartResult result = eClientCryptomailLoadDeliveryInfosStartResult.FAIL_NOT_LOADED;
            if (HasLoader)
            {
                if (!mspHandlerDeliveryInfos_)
                {
                    mspHandlerDeliveryInfos_.Dispose();
                    mspHandlerDeliveryInfos_ = Bridge.NewHandler<eDeliveryInfosHandler>(NativeMethods.zvk_cm_delivery_infos_handler_new);
                    Bridge.AttachListener(mspHandlerDeliveryInfos_, this);
                }
                IntPtr handler = mspHandlerDeliveryInfos_.getref();
                result = eMarshal.MarshalAsDeliveryInfos((xClientWithEmail.eClientCryptomailLoadRequestStartResult)Bridge.Run(
                    () => NativeMethods.zvk_loader_delivery_infos_get(Native, handler)));
            }
            logger_.Info("< DeliveryInfosGet(link:{0}, result:{1})", link_.Value, result);
            return result;
        }

        // Goes to the attachment itself; one handler serves every attachment.
        public eClientCryptomailLoadDeliveryInfosStartResult AttachmentDeliveryInfosGet(iAttachment attachment)
        {
            Alive();
            eAttachment own = Own(attachment);
            logger_.Info("> AttachmentDeliveryInfosGet(id:{0})", own.Id);
            if (!mspHandlerAttachDeliveryInfo_)
            {
                mspHandlerAttachDeliveryInfo_.Dispose();
                mspHandlerAttachDeliveryInfo_ =
                    Bridge.NewHandler<eDeliveryInfosAttachHandler>(NativeMethods.zvk_cm_attachment_delivery_infos_handler_new);
                Bridge.AttachListener(mspHandlerAttachDeliveryInfo_, this);
            }
            IntPtr handler = mspHandlerAttachDeliveryInfo_.getref();
            eClientCryptomailLoadDeliveryInfosStartResult result = eMarshal.MarshalAsDeliveryInfos(
                (xClientWithEmail.eClientCryptomailLoadRequestStartResult)Bridge.Run(
                    () => NativeMethods.zvk_attachment_download_delivery_infos_get(own.Native, handler)));
            logger_.Info("< AttachmentDeliveryInfosGet(id:{0}, result:{1})", own.Id, result);
            return result;
        }

        public void Cancel()
        {
            logger_.Info("> Cancel()");
            if (HasLoader) Bridge.Run(() => NativeMethods.zvk_loader_cancel(Native));
        }

        // The id of the first attachment whose link text is `link`; -1 for none.
        internal int GetAttachId(string link)
        {
            List<iAttachment> attachments = Downloads(1);
            if (attachments == null) return -1;
            int id = -1;
            foreach (iAttachment attachment in attachments)
            {
                var own = (eAttachment)attachment;
                if (id == -1 && own.Link == link) id = own.Id;
                own.Dispose();
            }
            return id;
        }

        public iQuorvexLink Link
        {
            get
            {
                Alive();
                return link_;
            }
        }
        public iRDAccount RDAccount
        {
            get
            {
                Alive();
                return rdAccount_;
            }
        }

        public eCLoadExecutorState State
        {
            get
            {
                if (!HasLoader) return eCLoadExecutorState.NONE;
                return eMarshal.MarshalAs((xClientWithEmail.iCryptomailExecutor_Loader.eState)NativeMethods.zvk_loader_state(Native));
            }
        }

        public float DownloadRate { get { return HasLoader ? NativeMethods.zvk_loader_download_rate(Native) : 0; } }

        // The core's fail reasons tell why a load failed; before that, and
        // after a load that went through, nothing failed.
        private bool HasFailed
        {
            get { return HasLoader && NativeMethods.zvk_loader_state(Native) == (int)xClientWithEmail.iCryptomailExecutor_Loader.eState.FAIL; }
        }

        public eCLoadExecutorFailReason FailReason
        {
            get
            {
                if (!HasFailed) return eCLoadExecutorFailReason.NONE;
                return eMarshal.MarshalAs((xClientWithEmail.iCryptomailExecutor_Loader.eFailReason)NativeMethods.zvk_loader_fail_reason(Native));
            }
        }

        public eResourceDownloadStartResult FailReasonService
        {
            get
            {
                if (!HasFailed) return eResourceDownloadStartResult.SUCCESS;
                return eMarshal.MarshalAs((xRD.eResourceDownloadStartResult)NativeMethods.zvk_loader_fail_reason_service(Native));
            }
        }

        public iEmailHeader EmailHeader
        {
            get
            {
                if (!HasLoader) return null;
                IntPtr header = NativeMethods.zvk_loader_email_header(Native);
                if (header == IntPtr.Zero) return null;
                try
                {
                    return ReadHeader(header);
                }
                finally
                {
                    NativeMethods.zvk_object_release(header);
                }
            }
        }

        private static List<iEmailBox> Boxes(IntPtr header, int which, int group)
        {
            var boxes = new List<iEmailBox>();
            int count = NativeMethods.zvk_email_header_box_count(header, which, group);
            for (int i = 0; i < count; ++i)
            {
                boxes.Add(new eEmailBox(eMarshal.MarshalAs(NativeMethods.zvk_email_header_box_name(header, which, group, i)),
                                        eMarshal.MarshalAs(NativeMethods.zvk_email_header_box_address(header, which, group, i))));
            }
            return boxes;
        }

        private static List<iEmailGroup> Groups(IntPtr header, int which)
        {
            var groups = new List<iEmailGroup>();
            int count = NativeMethods.zvk_email_header_group_count(header, which);
            for (int g = 0; g < count; ++g)
            {
                groups.Add(new eEmailGroup(eMarshal.MarshalAs(NativeMethods.zvk_email_header_group_name(header, which, g)),
                                           Boxes(header, which, g)));
            }
            return groups;
        }

        private static eEmailHeader ReadHeader(IntPtr header)
        {
            long date = NativeMethods.zvk_email_header_date(header);
            return new eEmailHeader(eMarshal.MarshalAs(NativeMethods.zvk_email_header_subject(header)),
                                    eMarshal.MarshalAsDateTime(date < 0 ? 0 : (ulong)date), Boxes(header, 0, 0), Groups(header, 1),
                                    Groups(header, 2), Groups(header, 3));
        }

        public string HTMLBody
        {
            get
            {
                if (!HasLoader) return null;
                IntPtr body = NativeMethods.zvk_loader_html_body(Native);
                if (body == IntPtr.Zero) return null;
                try
                {
                    return eMarshal.MarshalAs(NativeMethods.zvk_buffer_data(body));
                }
                finally
                {
                    NativeMethods.zvk_object_release(body);
                }
            }
        }

        // Without a native loader (before the first Load) every list is empty.
        private List<iAttachment> Downloads(int which)
        {
            var list = new List<iAttachment>();
            if (!HasLoader) return list;
            int count = NativeMethods.zvk_loader_attachments_count(Native, which);
            for (int i = 0; i < count; ++i)
            {
                IntPtr native = NativeMethods.zvk_loader_attachment_item(Native, which, i);
                if (native != IntPtr.Zero) list.Add(new eAttachment(new m_shared_ptr<eNativeAttachmentDownload>(native)));
            }
            return list;
        }

        public IEnumerable<iAttachment> Embedded { get { return Downloads(0); } }
        public IEnumerable<iAttachment> Attachments { get { return Downloads(1); } }
        public uint Restrictions { get { return HasLoader ? NativeMethods.zvk_loader_restrictions(Native) : 0; } }

        public eResourceStateRecall StateRecall
        {
            get { return HasLoader ? eMarshal.MarshalAs((xRD.eResourceStateRecall)NativeMethods.zvk_loader_state_recall(Native)) : 0; }
        }

        public DateTime RecallDelayedDate
        {
            get { return HasLoader ? eMarshal.MarshalAsDateTime(NativeMethods.zvk_loader_recall_delayed_date(Native)) : DateTime.MinValue; }
        }

        public DateTime RecalledDate
        {
            get { return HasLoader ? eMarshal.MarshalAsDateTime(NativeMethods.zvk_loader_recalled_date(Native)) : DateTime.MinValue; }
        }

        public IEnumerable<iDeliveryInfo> DeliveryInfos
        {
            get
            {
                var list = new List<iDeliveryInfo>();
                if (!HasLoader) return list;
                int count = NativeMethods.zvk_loader_delivery_infos_count(Native);
                for (int i = 0; i < count; ++i) list.Add(eAttachment.TakeInfo(NativeMethods.zvk_loader_delivery_info_item(Native, i)));
                return list;
            }
        }

        public void RaiseEvent(CLoadStateChangeEventArgs args)
        {
            logger_.Info(" + StateChange(curr:{0,-33}, prev:{1})", args.Current, args.Previous);
            EventHandler<CLoadStateChangeEventArgs> handler = StateChange;
            if (handler != null) handler(this, args);
        }

        public void RaiseEvent(CLoadAttachmentUpdateEventArgs args)
        {
            iAttachment a = args.Attachment;
            logger_.Info(" + UpdateAttachment(id:{0,2}: {1}, state:{2}, rate:{3})", a.Id, a.DisplayName, a.State, a.DownloadRate);
            EventHandler<CLoadAttachmentUpdateEventArgs> handler = AttachmentUpdate;
            if (handler != null) handler(this, args);
        }

        public void RaiseEvent(EventArgs args)
        {
            logger_.Info(" + Downloading(rate:{0})", DownloadRate);
            EventHandler handler = DownloadRateUpdate;
            if (handler != null) handler(this, args);
        }

        public void RaiseEvent(CCryptoOnRecallEventArgs args)
        {
            logger_.Info(" + RaiseOnRecalledNotify");
            EventHandler<CCryptoOnRecallEventArgs> handler = OnRecalled;
            if (handler != null) handler(this, args);
        }

        public void RaiseEvent(CCryptoOnDeliveryInfosChangedEventArgs args)
        {
            logger_.Info(" + RaiseOnDeliveryInfosChangedNotify(link:{0})", args.Link.Value);
            EventHandler<CCryptoOnDeliveryInfosChangedEventArgs> handler = OnDeliveryInfosChanged;
            if (handler != null) handler(this, args);
        }

        public void RaiseEvent(CCryptoOnAttacmentDeliveryInfosChangedEventArgs args)
        {
            logger_.Info("+ RaiseOnAttachDeliveryInfosChangedNotify(id:{0}, link:{1})", args.Id, args.Link.Value);
            EventHandler<CCryptoOnAttacmentDeliveryInfosChangedEventArgs> handler = OnAttachmentDeliveryInfosChanged;
            if (handler != null) handler(this, args);
        }

        public void RaiseEvent(CCryptoRecallEventArgs args)
        {
            logger_.Info(" + RecallComplete");
            EventHandler<CCryptoRecallEventArgs> handler = RecallComplete;
            if (handler != null) handler(this, args);
        }

        public void RaiseEvent(CCryptoDeliveryInfosGetEventArgs args)
        {
            logger_.Info(" + RaiseDeliveryInfosOnComplete");
            EventHandler<CCryptoDeliveryInfosGetEventArgs> handler = DeliveryInfosGetComplete;
            if (handler != null) handler(this, args);
        }

        public void RaiseEvent(CCryptoAttachmentDeliveryInfosGetEventArgs args)
        {
            logger_.Info("+ RaiseAttachDeliveryInfosOnComplete(id:{0}, result:{1})", args.Id, args.Result);
            EventHandler<CCryptoAttachmentDeliveryInfosGetEventArgs> handler = AttachmentDeliveryInfosGetComplete;
            if (handler != null) handler(this, args);
        }

        private static void Detach<H>(ref m_shared_ptr<H> handle) where H : class
        {
            if (!handle) return;
            Bridge.DetachListener(handle);
            handle.reset();
        }

        // A loader the host dropped without Dispose would keep its link busy
        // in the core for good (a loaded one stays registered): its native
        // loader is cancelled and released on the host's next call into the
        // core, since a finalizer cannot call the core itself.
        ~eLoadExecutor()
        {
            m_shared_ptr<eNativeLoader> executor = mspExecutor_;
            if (disposed_ || executor == null || executor.getref() == IntPtr.Zero) return;
            int closings = closings_;
            Bridge.OnHostThread(() =>
            {
                if (closings == eClient.Closings) NativeMethods.zvk_loader_cancel(executor.getref());
                executor.Dispose();
            });
        }

        public void Dispose()
        {
            disposed_ = true;
            GC.SuppressFinalize(this);
            logger_.Debug(".dtor");
            Detach(ref mspHandler_);
            Detach(ref mspHandlerRecall_);
            Detach(ref mspHandlerDeliveryInfos_);
            Detach(ref mspHandlerAttachDeliveryInfo_);
            mspHandlerSetRead_.reset();
            if (mspExecutor_ && closings_ == eClient.Closings)
            {
                IntPtr native = mspExecutor_.getref();
                Bridge.Run(() => NativeMethods.zvk_loader_cancel(native));
            }
            mspExecutor_.reset();
            mspHandlerAttachDeliveryInfo_.Dispose();
            mspHandlerDeliveryInfos_.Dispose();
            mspHandlerRecall_.Dispose();
            mspHandlerSetRead_.Dispose();
            mspHandler_.Dispose();
            mspExecutor_.Dispose();
        }
    }

    public sealed class eAttachment : iAttachment, IDisposable
    {
        private readonly m_shared_ptr<eNativeAttachmentDownload> attachment_;
        private m_shared_ptr<eCryptomailHandler_LoaderSetRead> mspHandlerSetRead_ = new m_shared_ptr<eCryptomailHandler_LoaderSetRead>();

        private readonly int closings_ = eClient.Closings;
        private bool disposed_;

        internal eAttachment(m_shared_ptr<eNativeAttachmentDownload> attachment) { attachment_ = attachment; }

        // Every member of an attachment that was disposed, or whose client is
        // gone, throws ObjectDisposedException.
        internal IntPtr Native
        {
            get
            {
                if (disposed_ || closings_ != eClient.Closings) throw new ObjectDisposedException(GetType().Name);
                return attachment_.getref();
            }
        }
        internal m_shared_ptr<eNativeAttachmentDownload> Attachment { get { return attachment_; } }

        public int Id { get { return NativeMethods.zvk_attachment_download_id(Native); } }
        public eAttachmentType Type
        {
            get { return eMarshal.MarshalAs((xClientWithEmail.eAttachmentType)NativeMethods.zvk_attachment_download_type(Native)); }
        }
        public string DisplayName { get { return eMarshal.MarshalAs(NativeMethods.zvk_attachment_download_name(Native)); } }
        public ulong Size { get { return NativeMethods.zvk_attachment_download_size(Native); } }
        public float DownloadRate { get { return NativeMethods.zvk_attachment_download_rate(Native); } }

        // An empty attachment has nothing to fetch: it counts as extracted.
        public eAttachmentState State
        {
            get
            {
                if (Size == 0) return eAttachmentState.EXTRACTED;
                return eMarshal.MarshalAs((xClientWithEmail.iAttachmentDownload.eState)NativeMethods.zvk_attachment_download_state(Native));
            }
        }

        // SUCCESS unless the download failed.
        public eResourceDownloadStartResult FailReason
        {
            get
            {
                if (State != eAttachmentState.FAIL) return eResourceDownloadStartResult.SUCCESS;
                return eMarshal.MarshalAs((xRD.eResourceDownloadStartResult)NativeMethods.zvk_attachment_download_fail_reason(Native));
            }
        }

        // NONE unless the download waits (an empty attachment never does).
        public eTransferWaitReason WaitReason
        {
            get
            {
                if (Size == 0) return eTransferWaitReason.NONE;
                return eMarshal.MarshalAs((xClientWithEmail.eTransferWaitReason)NativeMethods.zvk_attachment_download_wait_reason(Native));
            }
        }

        internal string Link { get { return eMarshal.MarshalAs(NativeMethods.zvk_attachment_download_link(Native)); } }

        // Reads and releases a delivery-info value handle.
        internal static eDeliveryInfo TakeInfo(IntPtr info)
        {
            try
            {
                return ReadInfo(info);
            }
            finally
            {
                NativeMethods.zvk_object_release(info);
            }
        }

        internal static eDeliveryInfo ReadInfo(IntPtr info)
        {
            return new eDeliveryInfo(eMarshal.MarshalAs(NativeMethods.zvk_delivery_info_addressee(info)),
                                     eMarshal.MarshalAs(NativeMethods.zvk_delivery_info_device_info(info)),
                                     (xRD.eAppType)NativeMethods.zvk_delivery_info_app_type(info),
                                     eMarshal.MarshalAs(NativeMethods.zvk_delivery_info_location(info)),
                                     NativeMethods.zvk_delivery_info_date(info),
                                     (xRD.eResourceDeliveryStatus)NativeMethods.zvk_delivery_info_status(info));
        }

        public IEnumerable<iDeliveryInfo> DeliveryInfos
        {
            get
            {
                var list = new List<iDeliveryInfo>();
                int count = NativeMethods.zvk_attachment_download_delivery_infos_count(Native);
                for (int i = 0; i < count; ++i) list.Add(TakeInfo(NativeMethods.zvk_attachment_download_delivery_info_item(Native, i)));
                return list;
            }
        }

        public eClientCryptomailLoadSetReadStartResult SetRead()
        {
            if (!mspHandlerSetRead_)
            {
                mspHandlerSetRead_.Dispose();
                mspHandlerSetRead_ = Bridge.NewHandler<eCryptomailHandler_LoaderSetRead>(NativeMethods.zvk_cm_set_read_handler_new);
            }
            IntPtr handler = mspHandlerSetRead_.getref();
            return eMarshal.MarshalAsSetRead((xClientWithEmail.eClientCryptomailLoadRequestStartResult)Bridge.Run(
                () => NativeMethods.zvk_attachment_download_set_read(Native, handler)));
        }

        public iCryptocontent Cryptocontent
        {
            get
            {
                if (Size == 0) return new eEmptyCryptocontent();
                return new eCryptocontent(new m_shared_ptr<eNativeAttachmentDownload>(attachment_));
            }
        }

        public override string ToString()
        {
            return string.Format("{{id:{0}, DisplayName:{1}, Type:{2}, Size:{3}, State:{4}, FailReason:{5}, DownloadRate:{6}}}", Id,
                                 DisplayName, Type, Size, State, FailReason, DownloadRate);
        }

        public void Dispose()
        {
            disposed_ = true;
            mspHandlerSetRead_.Dispose();
            attachment_.Dispose();
        }
    }

    // The decrypted content of one attachment; it keeps the attachment alive.
    public sealed class eCryptocontent : iCryptocontent, IDisposable
    {
        private readonly m_shared_ptr<eNativeAttachmentDownload> attachment_;
        private readonly int closings_ = eClient.Closings;
        private bool disposed_;

        internal eCryptocontent(m_shared_ptr<eNativeAttachmentDownload> attachment) { attachment_ = attachment; }

        // Disposed, or its client gone: ObjectDisposedException.
        private IntPtr Native
        {
            get
            {
                if (disposed_ || closings_ != eClient.Closings) throw new ObjectDisposedException(GetType().Name);
                return attachment_.getref();
            }
        }

        public eCryptocontentStorageType StorageType
        {
            get
            {
                return eMarshal.MarshalAs((xClientWithEmail.iCryptocontent.eStorageType)NativeMethods.zvk_attachment_content_storage_type(Native));
            }
        }

        public byte[] Buffer
        {
            get
            {
                return eMarshal.MarshalAs(NativeMethods.zvk_attachment_content_buffer(Native),
                                          NativeMethods.zvk_attachment_content_buffer_size(Native));
            }
        }

        public string DstPath
        {
            get
            {
                IntPtr path = NativeMethods.zvk_attachment_content_dst_path(Native);
                if (path == IntPtr.Zero) return string.Empty;
                try
                {
                    return eMarshal.MarshalAs(NativeMethods.zvk_buffer_data(path));
                }
                finally
                {
                    NativeMethods.zvk_object_release(path);
                }
            }
        }

        public void Dispose()
        {
            disposed_ = true;
            attachment_.Dispose();
        }
    }

    // The content of an empty attachment: no bytes, kept in memory, so no
    // file either (DstPath is empty, as a memory content's is). It follows
    // its client as every content does.
    public sealed class eEmptyCryptocontent : iCryptocontent, IDisposable
    {
        private readonly int closings_ = eClient.Closings;
        private bool disposed_;

        private void Alive()
        {
            if (disposed_ || closings_ != eClient.Closings) throw new ObjectDisposedException(GetType().Name);
        }

        public eCryptocontentStorageType StorageType
        {
            get
            {
                Alive();
                return eCryptocontentStorageType.MEMORY;
            }
        }
        public byte[] Buffer
        {
            get
            {
                Alive();
                return new byte[0];
            }
        }
        public string DstPath
        {
            get
            {
                Alive();
                return string.Empty;
            }
        }
        public void Dispose() { disposed_ = true; }
    }
}
