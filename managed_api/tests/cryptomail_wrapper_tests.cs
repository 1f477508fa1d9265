// The cryptomail wrappers without a native sender or loader behind them:
// the link matching of the loader cache (keys with too many parts never
// match), the suppression of repeated
// attachment snapshots, what a sender and a loader answer before the core
// gave them a native object, and the empty attachment's content.
using System;
using System.Collections.Generic;
using System.Linq;
using xClientInterfaces;

namespace xClientWithEmailAPI.Tests
{
    public static class CryptomailWrapperTests
    {
        [Test]
        public static void LinkKeysMatchOnlyTheirOwnThirdPart()
        {
            const string text = "swc://v1_7376632e6578616d706c652e6f72672f322f313530313637313039333331393733383335382f3635323732313430332f31373938333732343735";
            using (var link = new eQuorvexLink(text))
            {
                Check.True(link.IsValid && link.Value == text, "a valid link");
                var comparing = new eCryptomail.LinkComparing(link);
                var cases = new[]
                {
                    Tuple.Create("a@example.org|svc|" + text, true),
                    Tuple.Create("b@example.org|other|" + text, true),
                    Tuple.Create("a@example.org|svc|" + text + "0", false),
                    Tuple.Create("a@example.org|svc", false),
                    Tuple.Create(text, false),
                };
                foreach (Tuple<string, bool> c in cases) Check.Equal(c.Item2, comparing.Compare(c.Item1), c.Item1);
                // A key with a "|" too many splits into four parts.
                Check.True(!comparing.Compare("a@example.org|svc|" + text + "|x"), "too many parts");
            }
        }

        [Test]
        public static void EqualSnapshotsInARowRaiseOneUpdate()
        {
            var sender = new eSendExecutor(IntPtr.Zero);
            try
            {
                int updates = 0, rates = 0, uploads = 0;
                sender.AttachmentUpdate += (s, args) => ++updates;
                sender.AttachmentUploadRateUpdate += (s, args) => ++rates;
                sender.UploadRateUpdate += (s, args) => ++uploads;
                // Snapshots of no native attachment: all values equal.
                var first = new eAttachmentUpload(IntPtr.Zero);
                var second = new eAttachmentUpload(IntPtr.Zero);
                Check.True(first.Equals(second) && !ReferenceEquals(first, second), "equal snapshots");
                sender.RaiseAttachmentUpdate(new CSendAttachmentEventArgs(first));
                sender.RaiseAttachmentUpdate(new CSendAttachmentEventArgs(second));
                Check.Equal(1, updates, "one AttachmentUpdate");
                // The core reports a rate change right after the update: its
                // first rate is raised, an unchanged one again is not.
                sender.RaiseAttachmentUploadRateUpdate(new CSendAttachmentEventArgs(second));
                Check.Equal(1, rates, "the attachment's first rate");
                sender.RaiseAttachmentUploadRateUpdate(new CSendAttachmentEventArgs(first));
                Check.Equal(1, rates, "an unchanged rate raises nothing");
                Check.Equal(1, updates, "a rate event raises no AttachmentUpdate");
                sender.RaiseUploadRateUpdate(EventArgs.Empty);
                Check.Equal(0, uploads, "the rate did not move");
                first.Dispose();
                second.Dispose();
            }
            finally
            {
                sender.Dispose();
            }
        }

        [Test]
        public static void WithoutNativeObjectsNothingReachesTheCore()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            var sender = new eSendExecutor(IntPtr.Zero);
            Check.Equal(eCryptomailSendStartResult.FAIL_WRONG_STATE, sender.Send(), "Send");
            Check.Equal(eCryptomailExecutorSenderSetupResult.FAIL_WRONG_STATE, sender.SetupSubject("s"), "SetupSubject");
            iAttachmentUpload attachment;
            Check.Equal(eCryptomailExecutorSenderAttachmentAddResult.FAIL_WRONG_STATE,
                        sender.AttachmentAdd("a", new byte[3], out attachment), "AttachmentAdd");
            // No native sender: no attachment handed out, every list empty, nothing failed.
            Check.True(attachment == null, "no attachment");
            var lists = new[] { sender.AddressesTo, sender.AddressesCC, sender.AddressesBCC, sender.AddressesUnique };
            Check.True(lists.All(l => l != null && !l.Any()), "empty address lists");
            Check.True(sender.Attachments != null && !sender.Attachments.Any() && sender.Embedded != null && !sender.Embedded.Any(),
                       "empty attachment lists");
            Check.Equal(string.Empty, sender.Subject, "no subject");
            Check.Equal(eCSendExecutorFailReason.NONE, sender.FailReason, "FailReason");
            Check.Equal(eResourceUploadStartResult.SUCCESS, sender.FailReasonService, "FailReasonService");
            Check.Equal(DateTime.MinValue, sender.RecallDelayedDate, "no recall date");
            Check.Equal(0u, sender.Restrictions, "no restrictions");
            sender.Cancel();
            sender.Dispose();

            using (var link = new eQuorvexLink("swc://v1_abc"))
            {
                var loader = new eLoadExecutor(IntPtr.Zero, link);
                Check.Equal(eCLoadExecutorState.NONE, loader.State, "no native loader");
                Check.True(!loader.Embedded.Any() && !loader.Attachments.Any() && !loader.DeliveryInfos.Any(), "empty lists");
                Check.True(loader.HTMLBody == null && loader.EmailHeader == null, "no values");
                Check.Equal(eResourceDownloadStartResult.SUCCESS, loader.FailReasonService, "FailReasonService");
                Check.Equal(DateTime.MinValue, loader.RecalledDate, "RecalledDate");
                Check.Equal(eCLoadExecutorFailReason.NONE, loader.FailReason, "FailReason");
                Check.Equal(eClientCryptomailResourceRecallStartResult.FAIL_NOT_LOADED, loader.Recall(DateTime.MinValue), "Recall");
                Check.Equal(eClientCryptomailLoadSetReadStartResult.FAIL_NOT_LOADED, loader.SetRead(), "SetRead");
                Check.Equal(eClientCryptomailLoadDeliveryInfosStartResult.FAIL_NOT_LOADED, loader.DeliveryInfosGet(), "DeliveryInfosGet");
                loader.Cancel();
                loader.Dispose();
            }

            // An attachment of size 0 is extracted and has an empty content,
            // kept in memory.
            using (var empty = new eAttachment(new m_shared_ptr<eNativeAttachmentDownload>()))
            {
                Check.Equal(eAttachmentState.EXTRACTED, empty.State, "EXTRACTED");
                iCryptocontent content = empty.Cryptocontent;
                Check.True(content is eEmptyCryptocontent && content.Buffer.Length == 0, "empty content");
                Check.Equal(string.Empty, content.DstPath, "no file: an empty DstPath, as a memory content's");
            }
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "every native handle released");
        }
    }
}
