// The cryptomail facade and the sender wrappers.
//
// eCryptomail hands out senders (a new eSendExecutor over a new native
// sender on every GetSender) and loaders (one eLoadExecutor per service
// account and link, kept until that account logs out or the host releases
// it). The facade follows each account with cached loaders through one
// handler of its LogoutComplete, dropped with the account's last loader. A
// released loader stays usable until the host disposes it or asks for a new
// loader of the same account and link: the core loads a link for an account
// only once at a time, so the new loader takes the link over and the
// released one is disposed then.
//
// eSendExecutor raises every change of its native sender as a .NET event:
// the body's link once, attachment changes only when the attachment's
// snapshot differs from the last one seen, the total upload rate only when
// it moved.
using System;
using System.Collections.Generic;
using System.Linq;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    // The native types behind the handles of this part of the layer.
    public sealed class eSendHandler { private eSendHandler() {} }
    public sealed class eLoadHandler { private eLoadHandler() {} }
    public sealed class eRecallHandler { private eRecallHandler() {} }
    public sealed class eDeliveryInfosHandler { private eDeliveryInfosHandler() {} }
    public sealed class eDeliveryInfosAttachHandler { private eDeliveryInfosAttachHandler() {} }
    public sealed class eCryptomailHandler_LoaderSetRead { private eCryptomailHandler_LoaderSetRead() {} }
    public sealed class eNativeSender { private eNativeSender() {} }
    public sealed class eNativeLoader { private eNativeLoader() {} }
    public sealed class eNativeCryptomailAddress { private eNativeCryptomailAddress() {} }
    public sealed class eNativeAttachmentDownload { private eNativeAttachmentDownload() {} }

    public interface iSendEventsListener : iListener<CSendStateChangeEventArgs>, iListener<CSendLinkObtainedEventArgs> {}

    public sealed class eCryptomail : iCryptomail
    {
        // Which cached loaders a removal takes.
        public interface IComparing
        {
            bool Compare(string key);
        }

        // Keys of one service account: its e-mail and service name, exactly.
        public sealed class AccountComparing : IComparing
        {
            private readonly iRDAccount account_;
            public AccountComparing(iRDAccount account) { account_ = account; }
            public bool Compare(string key)
            {
                string[] parts = key.Split('|');
                return parts.Length >= 3 && parts[0] == account_.Email && parts[1] == account_.Service;
            }
        }

        // Keys of one link. A link text holding "|" splits into more parts
        // and never matches.
        public sealed class LinkComparing : IComparing
        {
            private readonly iQuorvexLink link_;
            public LinkComparing(iQuorvexLink link) { link_ = link; }
            public bool Compare(string key)
            {
                string[] parts = key.Split('|');
                return parts.Length == 3 && parts[2] == link_.Value;
            }
        }

        private IntPtr cryptomail_;
        private bool disposed_;
        private readonly Dictionary<string, eLoadExecutor> loaders_ = new Dictionary<string, eLoadExecutor>();
        // Loaders the host released and may still hold, by key, held weakly.
        private readonly Dictionary<string, WeakReference> released_ = new Dictionary<string, WeakReference>();

        internal eCryptomail(IntPtr native) { cryptomail_ = native; }
        internal IntPtr Native { get { return cryptomail_; } }

        private static eRDAccount OwnAccount(iRDAccount account)
        {
            if (account == null) throw new ArgumentNullException("account");
            eRDAccount own = account as eRDAccount;
            if (own == null) throw new ArgumentException("account must be 'eRDAccount' class", "account");
            return own;
        }

        private static string Key(iQuorvexLink link, iRDAccount account)
        {
            if (link == null) throw new ArgumentNullException("link");
            if (account == null) throw new ArgumentNullException("account");
            return string.Format("{0}|{1}|{2}", account.Email, account.Service, link.Value);
        }

        public iCryptomailSender GetSender(iRDAccount account, out eClientCryptomailSendStartResult result)
        {
            Alive();
            eRDAccount own = OwnAccount(account);
            var sender = new eSendExecutor(cryptomail_);
            sender.SetAccount(own);
            result = sender.Init();
            return sender;
        }

        public iCryptomailLoader GetLoader(iQuorvexLink link, iRDAccount account)
        {
            Alive();
            if (link == null) throw new ArgumentNullException("link");
            eRDAccount own = OwnAccount(account);
            if (!(link is eQuorvexLink)) throw new ArgumentException("link must be 'eQuorvexLink' class", "link");
            string key = Key(link, own);
            eLoadExecutor loader;
            // One the host disposed is replaced.
            if (loaders_.TryGetValue(key, out loader) && loader.IsDisposed) loaders_.Remove(key);
            if (!loaders_.TryGetValue(key, out loader))
            {
                TakeOverFromReleased(key);
                loader = new eLoadExecutor(cryptomail_, link);
                loader.SetAccount(own);
                loaders_.Add(key, loader);
                Follow(own);
                return loader;
            }
            eRDAccount bound = loader.BoundAccount;
            if (bound == null || bound.IsDisposed)
            {
                loader.SetAccount(own);
                if (bound != null) Unfollow(bound);
                Follow(own);
            }
            return loader;
        }

        public void ReleaseLoader(iQuorvexLink link, iRDAccount account)
        {
            Alive();
            string key = Key(link, account);
            eLoadExecutor loader;
            if (!loaders_.TryGetValue(key, out loader)) return;
            loaders_.Remove(key);
            if (loader.BoundAccount != null) Unfollow(loader.BoundAccount);
            foreach (string gone in released_.Where(p => !IsHeld(p.Value)).Select(p => p.Key).ToList()) released_.Remove(gone);
            if (!loader.IsDisposed) released_[key] = new WeakReference(loader);
        }

        private static bool IsHeld(WeakReference weak)
        {
            var loader = weak.Target as eLoadExecutor;
            return loader != null && !loader.IsDisposed;
        }

        // A loader the host released, but has not disposed, still holds the
        // link in the core: the new loader of its key takes it over.
        private void TakeOverFromReleased(string key)
        {
            WeakReference weak;
            if (!released_.TryGetValue(key, out weak)) return;
            released_.Remove(key);
            var old = weak.Target as eLoadExecutor;
            if (old != null && !old.IsDisposed) old.Dispose();
        }

        // One handler per account, however many of its loaders are cached.
        private void Follow(eRDAccount account)
        {
            account.LogoutComplete -= OnLogoutComplete;
            account.LogoutComplete += OnLogoutComplete;
        }

        // Drops the handler once no cached loader is bound to the account.
        private void Unfollow(eRDAccount account)
        {
            if (loaders_.Values.Any(l => ReferenceEquals(l.BoundAccount, account))) return;
            account.LogoutComplete -= OnLogoutComplete;
        }

        public void SetResourceRecalled(iQuorvexLink link)
        {
            Alive();
            if (link == null) throw new ArgumentNullException("link");
            RemoveLoaders(new LinkComparing(link));
        }

        // The cached loaders of an account that logged out are cancelled and
        // disposed; a later GetLoader makes a new one.
        private void OnLogoutComplete(object sender, EventArgs args)
        {
            var account = (eRDAccount)sender;
            account.LogoutComplete -= OnLogoutComplete;
            RemoveLoaders(new AccountComparing(account));
        }

        internal void RemoveLoaders(IComparing comparer)
        {
            List<string> keys = loaders_.Keys.Where(comparer.Compare).ToList();
            foreach (string key in keys)
            {
                eLoadExecutor loader;
                if (!loaders_.TryGetValue(key, out loader)) continue;
                loaders_.Remove(key);
                if (!loader.IsDisposed) loader.Cancel();
                loader.Dispose();
                if (loader.BoundAccount != null) Unfollow(loader.BoundAccount);
            }
        }

        internal int CachedLoaders { get { return loaders_.Count; } }

        public void Dispose()
        {
            List<eLoadExecutor> loaders = loaders_.Values.ToList();
            loaders_.Clear();
            released_.Clear();
            foreach (eLoadExecutor loader in loaders)
            {
                if (!loader.IsDisposed) loader.Cancel();
                loader.Dispose();
                if (loader.BoundAccount != null) loader.BoundAccount.LogoutComplete -= OnLogoutComplete;
            }
            cryptomail_ = IntPtr.Zero;
            disposed_ = true;
        }

        // Disposed with its client (destroyed or disposed): ObjectDisposedException.
        private void Alive()
        {
            if (disposed_) throw new ObjectDisposedException(GetType().Name);
        }
    }

    public sealed class eCryptomailAddress : iCryptomailAddress, IDisposable
    {
        private readonly m_shared_ptr<eNativeCryptomailAddress> mspAddress_;
        private readonly int closings_ = eClient.Closings;
        private bool disposed_;

        internal eCryptomailAddress(m_shared_ptr<eNativeCryptomailAddress> address) { mspAddress_ = address; }

        // Disposed, or its client gone: every member throws
        // ObjectDisposedException (the native address would read as new).
        private bool IsDisposed { get { return disposed_ || closings_ != eClient.Closings; } }

        private IntPtr Native
        {
            get
            {
                if (IsDisposed) throw new ObjectDisposedException(GetType().Name);
                return mspAddress_.getref();
            }
        }
        public string Email { get { return eMarshal.MarshalAs(NativeMethods.zvk_cm_address_email(Native)); } }
        public eCryptomailAddressState State
        {
            get { return eMarshal.MarshalAs((xClientWithEmail.iCryptomailAddress.eState)NativeMethods.zvk_cm_address_state(Native)); }
        }
        public eUserCheckResult CheckResult
        {
            get { return eMarshal.MarshalAs((xRD.eUserCheckResult)NativeMethods.zvk_cm_address_check_result(Native)); }
        }
        public eUserPhoneNumberSetResult SetPhoneNumberResult
        {
            get
            {
                return eMarshal.MarshalAs((xRD.eUserPhoneNumberSetResult)NativeMethods.zvk_cm_address_set_phone_number_result(Native));
            }
        }
        public eCryptomailAddressUserType UserType
        {
            get { return eMarshal.MarshalAs((xClientWithEmail.iCryptomailAddress.eUserType)NativeMethods.zvk_cm_address_user_type(Native)); }
        }

        // True while this wrapper and `other` share one native address.
        internal long UseCount { get { return mspAddress_.UseCount; } }

        public override string ToString()
        {
            if (IsDisposed) return "{disposed}";
            return string.Format("Email:'{0}', State:{1}, CheckResult:{2}, SetPhoneNumberResult:{3}", Email, State, CheckResult,
                                 SetPhoneNumberResult);
        }

        public void Dispose()
        {
            disposed_ = true;
            mspAddress_.Dispose();
        }
    }

    // The state of one attachment upload at one moment; it never asks the
    // core again.
    public sealed class eAttachmentUpload : iAttachmentUpload, IDisposable
    {
        private readonly int id_;
        private readonly string displayName_;
        private readonly eAttachmentType type_;
        private readonly ulong size_;
        private readonly float processingRate_;
        private readonly eAttachmentUploadState state_;
        private readonly eResourceUploadStartResult failReason_;
        private readonly eTransferWaitReason waitReason_;
        private readonly iLogger logger_;
        private int disposed_;

        // A snapshot of the native attachment behind `native` (a handle the
        // caller keeps).
        internal eAttachmentUpload(IntPtr native)
        {
            logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.AttachmentUpload, eLogIndex<eAttachmentUpload>.Next());
            id_ = NativeMethods.zvk_attachment_upload_id(native);
            displayName_ = eMarshal.MarshalAs(NativeMethods.zvk_attachment_upload_name(native));
            type_ = eMarshal.MarshalAs((xClientWithEmail.eAttachmentType)NativeMethods.zvk_attachment_upload_type(native));
            size_ = NativeMethods.zvk_attachment_upload_size(native);
            processingRate_ = NativeMethods.zvk_attachment_upload_rate(native);
            state_ = eMarshal.MarshalAs((xClientWithEmail.iAttachmentUpload.eState)NativeMethods.zvk_attachment_upload_state(native));
            // SUCCESS unless the upload failed.
            failReason_ = state_ != eAttachmentUploadState.FAIL ? eResourceUploadStartResult.SUCCESS
                : eMarshal.MarshalAs((xRD.eResourceUploadStartResult)NativeMethods.zvk_attachment_upload_fail_reason(native));
            waitReason_ = eMarshal.MarshalAs((xClientWithEmail.eTransferWaitReason)NativeMethods.zvk_attachment_upload_wait_reason(native));
            logger_.Debug(".ctor");
        }

        ~eAttachmentUpload() { Release(); }

        public int Id { get { return id_; } }
        public string DisplayName { get { return displayName_; } }
        public eAttachmentType Type { get { return type_; } }
        public ulong Size { get { return size_; } }
        public float ProcessingRate { get { return processingRate_; } }
        public eAttachmentUploadState State { get { return state_; } }
        public eResourceUploadStartResult FailReason { get { return failReason_; } }
        public eTransferWaitReason WaitReason { get { return waitReason_; } }

        public override bool Equals(object obj)
        {
            var other = obj as iAttachmentUpload;
            return other != null && other.Id == id_ && string.Equals(other.DisplayName, displayName_, StringComparison.Ordinal) &&
                   other.Type == type_ && other.Size == size_ && other.ProcessingRate == processingRate_ &&
                   other.State == state_ && other.FailReason == failReason_ && other.WaitReason == waitReason_;
        }

        public override int GetHashCode() { return id_ ^ (int)state_ ^ processingRate_.GetHashCode(); }

        public override string ToString()
        {
            return string.Format("{{id:{0}, DisplayName:{1}, Type:{2}, Size:{3}, State:{4}, ProcessingRate:{6}, FailReason:{5}, WaitReason:{7}}}", id_,
                                 displayName_, type_, size_, state_, failReason_, processingRate_, waitReason_);
        }

        public void Dispose()
        {
            Release();
            GC.SuppressFinalize(this);
        }

        private void Release()
        {
            if (System.Threading.Interlocked.Exchange(ref disposed_, 1) == 0) logger_.Debug(".dtor");
        }
    }

    public sealed class eSendExecutor : iCryptomailSender, iSendEventsListener, IDisposable
    {
        private readonly IntPtr cryptomail_;
        private eRDAccount rdAccount_;
        private m_shared_ptr<eSendHandler> mspHandler_;
        private m_shared_ptr<eNativeSender> mspExecutor_ = new m_shared_ptr<eNativeSender>();
        private readonly iLogger logger_;
        private float uploadRate_;
        private eTransferWaitReason reportedWait_ = eTransferWaitReason.NONE;
        private readonly Dictionary<int, eAttachmentUpload> attachments_ = new Dictionary<int, eAttachmentUpload>();
        private readonly int closings_ = eClient.Closings;
        private bool disposed_;
        private readonly Dictionary<int, float> rates_ = new Dictionary<int, float>();

        public event EventHandler<CSendStateChangeEventArgs> StateChange;
        public event EventHandler<CSendLinkObtainedEventArgs> LinkObtained;
        public event EventHandler<CSendAddressStateChangeEventArgs> AddressStateChange;
        public event EventHandler<CSendAttachmentEventArgs> AttachmentEmbeddedNew;
        public event EventHandler<CSendAttachmentEventArgs> AttachmentUpdate;
        public event EventHandler<CSendAttachmentEventArgs> AttachmentUploadRateUpdate;
        public event EventHandler UploadRateUpdate;

        internal eSendExecutor(IntPtr cryptomail)
        {
            cryptomail_ = cryptomail;
            logger_ = eClientManager.GetLogManager().GetLogger(eLogTypes.SendExecutor, eLogIndex<eSendExecutor>.Next());
            logger_.Debug(".ctor");
        }

        internal void SetAccount(eRDAccount account) { rdAccount_ = account; }

        // Every member of a sender that was disposed, or whose client is gone,
        // throws ObjectDisposedException (its native sender's values would be
        // stale).
        private void Alive()
        {
            if (disposed_ || closings_ != eClient.Closings) throw new ObjectDisposedException(GetType().Name);
        }

        private IntPtr Native
        {
            get
            {
                Alive();
                return mspExecutor_.getref();
            }
        }
        private bool HasSender
        {
            get
            {
                Alive();
                return mspExecutor_;
            }
        }

        // Creates the native sender through the facade.
        internal eClientCryptomailSendStartResult Init()
        {
            if (HasSender) mspExecutor_.reset();
            if (mspHandler_ == null)
            {
                mspHandler_ = Bridge.NewHandler<eSendHandler>(NativeMethods.zvk_cm_send_handler_new);
                Bridge.AttachListener(mspHandler_, this);
            }
            IntPtr handler = mspHandler_.getref();
            IntPtr account = rdAccount_.Native;
            int result = Bridge.Start(
                (out IntPtr made) => NativeMethods.zvk_cryptomail_send(cryptomail_, account, handler, out made),
                (started, made) =>
                {
                    mspExecutor_.Dispose();
                    mspExecutor_ = new m_shared_ptr<eNativeSender>(made);
                });
            return eMarshal.MarshalAs((xClientWithEmail.eClientCryptomailSendStartResult)result);
        }

        private T Call<T>(Func<T> body, T without) { return HasSender ? Bridge.Run(body) : without; }

        public eCryptomailSendStartResult Send()
        {
            logger_.Info("> Send()");
            return eMarshal.MarshalAs((xClientWithEmail.eCryptomailSendStartResult)Call(
                () => NativeMethods.zvk_sender_send(Native), (int)eCryptomailSendStartResult.FAIL_WRONG_STATE));
        }

        public void RefreshSendRate()
        {
            logger_.Trace("> RefreshSendRate()");
            Call(() => { NativeMethods.zvk_sender_refresh_send_rate(Native); return 0; }, 0);
        }

        public void Cancel()
        {
            logger_.Info("> Cancel()");
            Call(() => { NativeMethods.zvk_sender_cancel(Native); return 0; }, 0);
        }

        private eCryptomailExecutorSenderSetupResult Setup(Func<int> body)
        {
            return eMarshal.MarshalAs((xClientWithEmail.eCryptomailExecutorSenderSetupResult)Call(
                body, (int)eCryptomailExecutorSenderSetupResult.FAIL_WRONG_STATE));
        }

        public eCryptomailExecutorSenderSetupResult SetupSubject(string subject)
        {
            logger_.Info("> SetupSubject(subject:'{0}')", subject);
            byte[] text = eMarshal.MarshalAs(subject, "subject");
            return Setup(() => NativeMethods.zvk_sender_setup_subject(Native, text));
        }

        public eCryptomailExecutorSenderSetupResult SetupContent(string content)
        {
            logger_.Info("> SetupContent(content[{0}])", content == null ? 0 : content.Length);
            byte[] text = eMarshal.MarshalAs(content, "content");
            return Setup(() => NativeMethods.zvk_sender_setup_content(Native, text));
        }

        public eCryptomailExecutorSenderSetupResult SetupRestrictions(uint restrictions)
        {
            logger_.Info("> SetupRestrictions(restrictions mask[{0}])", restrictions);
            return Setup(() => NativeMethods.zvk_sender_setup_restrictions(Native, restrictions));
        }

        public eCryptomailExecutorSenderSetupResult SetupRecallDelayed(DateTime delayedDate)
        {
            logger_.Info("> SetupRecallDelayedDateTime(date time[{0}])", delayedDate);
            ulong seconds = eMarshal.MarshalToUtcDateTime(delayedDate);
            return Setup(() => NativeMethods.zvk_sender_setup_recall_delayed(Native, seconds));
        }

        public eCryptomailExecutorSenderAddressAddResult AddressAdd(eCryptomailAddressType type, string email)
        {
            logger_.Info("> AddressAdd(email:'{0}', type:{1})", email, type);
            int nativeType = (int)eMarshal.MarshalAs(type);
            byte[] address = eMarshal.MarshalAs(email, "email");
            return eMarshal.MarshalAs((xClientWithEmail.eCryptomailExecutorSenderAddressAddResult)Call(
                () => NativeMethods.zvk_sender_address_add(Native, nativeType, address),
                (int)eCryptomailExecutorSenderAddressAddResult.FAIL_WRONG_STATE));
        }

        public eCryptomailExecutorSenderAddressDelResult AddressDelete(eCryptomailAddressType type, string email)
        {
            logger_.Info("> AddressDelete(email:'{0}', type:{1})", email, type);
            int nativeType = (int)eMarshal.MarshalAs(type);
            byte[] address = eMarshal.MarshalAs(email, "email");
            return eMarshal.MarshalAs((xClientWithEmail.eCryptomailExecutorSenderAddressDelResult)Call(
                () => NativeMethods.zvk_sender_address_delete(Native, nativeType, address),
                (int)eCryptomailExecutorSenderAddressDelResult.FAIL_WRONG_STATE));
        }

        public eCryptomailExecutorSenderAddressPhoneSetResult AddressPhoneSetup(string email, string phoneNumber)
        {
            logger_.Info("> AddressPhoneSetup(email:'{0}':{1,-12})", email, phoneNumber);
            byte[] address = eMarshal.MarshalAs(email, "email");
            byte[] phone = eMarshal.MarshalAs(phoneNumber, "phoneNumber");
            eCryptomailExecutorSenderAddressPhoneSetResult result = eMarshal.MarshalAs(
                (xClientWithEmail.eCryptomailExecutorSenderAddressPhoneSetResult)Call(
                    () => NativeMethods.zvk_sender_address_phone_setup(Native, address, phone),
                    (int)eCryptomailExecutorSenderAddressPhoneSetResult.FAIL_WRONG_STATE));
            logger_.Info("< AddressPhoneSetup(email:'{0}':{1,-12}) < {2}", email, phoneNumber, result);
            return result;
        }

        public eCryptomailExecutorSenderAttachmentAddResult AttachmentAdd(string name, byte[] buffer, out iAttachmentUpload attachment)
        {
            int count = buffer == null ? 0 : buffer.Length;
            logger_.Info("> AttachmentAddBuffer(name:'{0}'[{1} bytes])", name, count);
            byte[] bytes = buffer ?? new byte[0];
            byte[] displayName = eMarshal.MarshalAs(name, "name");
            return Added((out IntPtr added) => NativeMethods.zvk_sender_attachment_add_buffer(Native, displayName, bytes, (uint)count,
                                                                                 out added), out attachment);
        }

        public eCryptomailExecutorSenderAttachmentAddResult AttachmentAdd(string name, string filePathName, ulong size,
                                                                          out iAttachmentUpload attachment)
        {
            logger_.Info("> AttachmentAddFile(name:'{0}'[{1} bytes])", name, size);
            attachment = null;
            byte[] displayName = eMarshal.MarshalAs(name, "name");
            byte[] path = eMarshal.MarshalAs(filePathName, "filePathName");
            // The core counts an attachment's size in 32 bits.
            if (size > uint.MaxValue) return eCryptomailExecutorSenderAttachmentAddResult.FAIL_PARAMETERS;
            return Added((out IntPtr added) => NativeMethods.zvk_sender_attachment_add_file(Native, displayName, path, (uint)size,
                                                                               out added),
                         out attachment);
        }

        private eCryptomailExecutorSenderAttachmentAddResult Added(Bridge.StartFn add, out iAttachmentUpload attachment)
        {
            attachment = null;
            if (!HasSender) return eCryptomailExecutorSenderAttachmentAddResult.FAIL_WRONG_STATE;
            eAttachmentUpload taken = null;
            int result = Bridge.Start(add, (code, made) =>
            {
                if (made == IntPtr.Zero) return;
                try
                {
                    taken = new eAttachmentUpload(made);
                    attachments_[taken.Id] = taken;
                }
                finally
                {
                    NativeMethods.zvk_object_release(made);
                }
            });
            attachment = taken;
            return eMarshal.MarshalAs((xClientWithEmail.eCryptomailExecutorSenderAttachmentAddResult)result);
        }

        public iRDAccount RDAccount
        {
            get
            {
                Alive();
                return rdAccount_;
            }
        }

        public eCSendExecutorState State
        {
            get { return eMarshal.MarshalAs((xClientWithEmail.iCryptomailExecutor_Sender.eState)NativeMethods.zvk_sender_state(Native)); }
        }

        // The core's fail reasons tell why a sender failed; before that, and
        // after a send that went through, nothing failed.
        private bool HasFailed
        {
            get { return HasSender && NativeMethods.zvk_sender_state(Native) == (int)xClientWithEmail.iCryptomailExecutor_Sender.eState.FAIL; }
        }

        public eCSendExecutorFailReason FailReason
        {
            get
            {
                if (!HasFailed) return eCSendExecutorFailReason.NONE;
                return eMarshal.MarshalAs((xClientWithEmail.iCryptomailExecutor_Sender.eFailReason)NativeMethods.zvk_sender_fail_reason(Native));
            }
        }

        public eResourceUploadStartResult FailReasonService
        {
            get
            {
                if (!HasFailed) return eResourceUploadStartResult.SUCCESS;
                return eMarshal.MarshalAs((xRD.eResourceUploadStartResult)NativeMethods.zvk_sender_fail_reason_service(Native));
            }
        }

        public eRDResourceRecallResult FailReasonServiceDelayRecall
        {
            get
            {
                if (!HasSender) return 0;
                return eMarshal.MarshalAs((xRD.eResourceRecallResult)NativeMethods.zvk_sender_fail_reason_delay_recall(Native));
            }
        }

        public string Subject { get { return HasSender ? eMarshal.MarshalAs(NativeMethods.zvk_sender_subject(Native)) : string.Empty; } }

        // Without a native sender (GetSender failed) every list is empty.
        private List<iCryptomailAddress> Addresses(int which)
        {
            var list = new List<iCryptomailAddress>();
            if (!HasSender) return list;
            int count = NativeMethods.zvk_sender_addresses_count(Native, which);
            for (int i = 0; i < count; ++i)
            {
                IntPtr address = NativeMethods.zvk_sender_address_item(Native, which, i);
                if (address != IntPtr.Zero) list.Add(new eCryptomailAddress(new m_shared_ptr<eNativeCryptomailAddress>(address)));
            }
            return list;
        }

        public IEnumerable<iCryptomailAddress> AddressesTo { get { return Addresses(0); } }
        public IEnumerable<iCryptomailAddress> AddressesCC { get { return Addresses(1); } }
        public IEnumerable<iCryptomailAddress> AddressesBCC { get { return Addresses(2); } }
        public IEnumerable<iCryptomailAddress> AddressesUnique { get { return Addresses(3); } }

        // The stored snapshot of each native attachment; one not seen yet (an
        // embedded image before its first event) is taken now.
        private List<iAttachmentUpload> Uploads(int which)
        {
            var list = new List<iAttachmentUpload>();
            if (!HasSender) return list;
            int count = NativeMethods.zvk_sender_attachments_count(Native, which);
            for (int i = 0; i < count; ++i)
            {
                IntPtr native = NativeMethods.zvk_sender_attachment_item(Native, which, i);
                if (native == IntPtr.Zero) continue;
                try
                {
                    eAttachmentUpload stored;
                    if (!attachments_.TryGetValue(NativeMethods.zvk_attachment_upload_id(native), out stored))
                        stored = new eAttachmentUpload(native);
                    list.Add(stored);
                }
                finally
                {
                    NativeMethods.zvk_object_release(native);
                }
            }
            return list;
        }

        public IEnumerable<iAttachmentUpload> Embedded { get { return Uploads(0); } }
        public IEnumerable<iAttachmentUpload> Attachments { get { return Uploads(1); } }
        public float UploadRate
        {
            get
            {
                Alive();
                return uploadRate_;
            }
        }

        // NONE without a native sender.
        public eTransferWaitReason WaitReason
        {
            get
            {
                if (!HasSender) return eTransferWaitReason.NONE;
                return eMarshal.MarshalAs((xClientWithEmail.eTransferWaitReason)NativeMethods.zvk_sender_wait_reason(Native));
            }
        }

        public DateTime RecallDelayedDate
        {
            get { return HasSender ? eMarshal.MarshalAsDateTime(NativeMethods.zvk_sender_recall_delayed_date(Native)) : DateTime.MinValue; }
        }

        public uint Restrictions { get { return HasSender ? NativeMethods.zvk_sender_restrictions(Native) : 0; } }

        // The body's link once the sender has one (null before).
        internal string LinkText { get { return HasSender ? eMarshal.MarshalAs(NativeMethods.zvk_sender_link(Native)) : null; } }

        public void RaiseEvent(CSendStateChangeEventArgs args)
        {
            logger_.Info(" + StateChange(curr:{0,-33}, prev:{1})", args.Current, args.Previous);
            EventHandler<CSendStateChangeEventArgs> handler = StateChange;
            if (handler != null) handler(this, args);
        }

        public void RaiseEvent(CSendLinkObtainedEventArgs args)
        {
            logger_.Info(" + LinkObtained(id:'{0}', link:{1})", args.Id, args.Link.Value);
            EventHandler<CSendLinkObtainedEventArgs> handler = LinkObtained;
            if (handler != null) handler(this, args);
        }

        internal void RaiseNewEmbeddedAttachment(CSendAttachmentEventArgs args)
        {
            iAttachmentUpload a = args.Attachment;
            logger_.Info(" + NewEmbeddedAttachment(id:{0},'{1}', type:{2})", a.Id, a.DisplayName, a.Type);
            EventHandler<CSendAttachmentEventArgs> handler = AttachmentEmbeddedNew;
            if (handler != null) handler(this, args);
        }

        // Stores the new snapshot unless it equals the stored one; answers the
        // previous state, or null when nothing changed.
        private eAttachmentUploadState? Replace(eAttachmentUpload snapshot)
        {
            eAttachmentUpload stored;
            bool had = attachments_.TryGetValue(snapshot.Id, out stored);
            if (had && stored.Equals(snapshot)) return null;
            eAttachmentUploadState previous = had ? stored.State : snapshot.State;
            attachments_[snapshot.Id] = snapshot;
            return previous;
        }

        internal void RaiseAttachmentUpdate(CSendAttachmentEventArgs args)
        {
            var snapshot = (eAttachmentUpload)args.Attachment;
            eAttachmentUploadState? previous = Replace(snapshot);
            if (previous == null) return;
            logger_.Info(" + AttachmentUpdate(id:{0},'{1}' state:{2}, rate:{3}, prev:{4})", snapshot.Id, snapshot.DisplayName,
                         snapshot.State, snapshot.ProcessingRate, previous.Value);
            EventHandler<CSendAttachmentEventArgs> handler = AttachmentUpdate;
            if (handler != null) handler(this, args);
        }

        // The core reports a rate change right after the attachment's update,
        // whose snapshot is already stored: the rate event is told apart by
        // the last rate raised for the attachment, not by that snapshot.
        internal void RaiseAttachmentUploadRateUpdate(CSendAttachmentEventArgs args)
        {
            var snapshot = (eAttachmentUpload)args.Attachment;
            Replace(snapshot);
            float raised;
            if (rates_.TryGetValue(snapshot.Id, out raised) && raised == snapshot.ProcessingRate) return;
            rates_[snapshot.Id] = snapshot.ProcessingRate;
            logger_.Info(" + AttachmentUploadRateUpdate(id:{0},'{1}' rate:{2})", snapshot.Id, snapshot.DisplayName,
                         snapshot.ProcessingRate);
            EventHandler<CSendAttachmentEventArgs> handler = AttachmentUploadRateUpdate;
            if (handler != null) handler(this, args);
        }

        internal void RaiseUploadRateUpdate(EventArgs args)
        {
            float rate = HasSender ? NativeMethods.zvk_sender_upload_rate(Native) : uploadRate_;
            // A wait that begins or ends comes with the rate event too.
            eTransferWaitReason wait = WaitReason;
            if (rate == uploadRate_ && wait == reportedWait_) return;
            uploadRate_ = rate;
            reportedWait_ = wait;
            logger_.Info(" + UploadRateUpdate(rate:{0})", rate);
            if (wait != eTransferWaitReason.NONE) logger_.Info("   the send waits: {0}", wait);
            EventHandler handler = UploadRateUpdate;
            if (handler != null) handler(this, args);
        }

        internal void RaiseAddressStateChange(CSendAddressStateChangeEventArgs args)
        {
            logger_.Info(" + AddressStateChange(email:'{0}', state:{1}, prev:{2})", args.Address.Email, args.Address.State, args.Previous);
            EventHandler<CSendAddressStateChangeEventArgs> handler = AddressStateChange;
            if (handler != null) handler(this, args);
        }

        // Leaves the native sender running: the core finishes or drops it.
        public void Dispose()
        {
            disposed_ = true;
            if (mspHandler_ != null)
            {
                Bridge.DetachListener(mspHandler_);
                mspHandler_.reset();
            }
            mspExecutor_.reset();
            logger_.Debug(".dtor");
            if (mspHandler_ != null) mspHandler_.Dispose();
            mspExecutor_.Dispose();
        }
    }
}
