// An attachment download into a client data folder that fills up, on the
// real native library with Dovecot, Postfix and the local service. The data
// folder is a small tmpfs of the test's own. A fixture of its own: the native
// library keeps the name server's address of its first client for the
// process.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using xClientInterfaces;

namespace xClientWithEmailAPI.Tests
{
    public static class CryptomailFullFolderTests
    {
        // The recipient's download of a large attachment finds the data
        // folder full: the host sees it wait, still DOWNLOADING, with the
        // reason STORAGE_FULL and no failure; once there is room it goes on
        // and the saved file equals the original, with no reason left.
        [Test]
        public static void AnAttachmentWaitsForRoomSaysWhyAndThenCompletes()
        {
            using (var fs = new SmallFileSystem(32 << 20))
            {
                CryptomailTests.WithClient((manager, client, servers, service, folder, log, made) =>
                {
                    string recipient = servers.Get("user") + "@mail.localhost";
                    iRDAccount from = CryptomailTests.Registered(client, servers, service, CryptomailTests.kSender, made, log);
                    iRDAccount to = CryptomailTests.Registered(client, servers, service, recipient, made, log);
                    var cryptomail = (eCryptomail)client.Cryptomail;
                    eClientCryptomailSendStartResult started;
                    var sender = (eSendExecutor)cryptomail.GetSender(from, out started);
                    made.Add(sender);
                    Check.Equal(eClientCryptomailSendStartResult.SUCCESS, started, "GetSender");
                    Check.True(Check.PumpUntil(() => sender.State == eCSendExecutorState.EDIT, client.Update), "EDIT");
                    CryptomailTests.AddCheckedRecipient(client, sender, recipient);
                    Check.Equal(eCryptomailExecutorSenderSetupResult.SUCCESS, sender.SetupSubject("Large figures"), "subject");
                    Check.Equal(eCryptomailExecutorSenderSetupResult.SUCCESS, sender.SetupContent("<p>figures</p>"), "content");
                    var bytes = new byte[4 << 20];
                    new Random(71).NextBytes(bytes);
                    iAttachmentUpload upload;
                    Check.Equal(eCryptomailExecutorSenderAttachmentAddResult.SUCCESS, sender.AttachmentAdd("figures.bin", bytes, out upload),
                                "attachment");
                    Check.Equal(eCryptomailSendStartResult.SUCCESS, sender.Send(), "Send");
                    Check.True(Check.PumpUntil(() => sender.State == eCSendExecutorState.EMAIL_SENT ||
                                                     sender.State == eCSendExecutorState.FAIL, client.Update), "sent");
                    Check.Equal(eCSendExecutorState.EMAIL_SENT, sender.State, "sent, fail " + sender.FailReason);

                    using (var link = new eQuorvexLink(sender.LinkText))
                    {
                        var loader = (eLoadExecutor)cryptomail.GetLoader(link, to);
                        // The state and reason of every update of the attachment.
                        var seen = new List<Tuple<eAttachmentState, eTransferWaitReason>>();
                        loader.AttachmentUpdate += (s, args) =>
                        {
                            seen.Add(Tuple.Create(args.Attachment.State, args.Attachment.WaitReason));
                            ((IDisposable)args.Attachment).Dispose();
                        };
                        Check.Equal(eClientCryptomailLoadStartResult.SUCCESS, loader.Load(), "Load");
                        Check.True(Check.PumpUntil(() => loader.State == eCLoadExecutorState.LOADED || loader.State == eCLoadExecutorState.FAIL,
                                                   client.Update), "loaded");
                        Check.Equal(eCLoadExecutorState.LOADED, loader.State, "loaded, fail " + loader.FailReason);
                        iAttachment attachment = loader.Attachments.Single();
                        made.Add((IDisposable)attachment);

                        // Room for the download's record and key, not for the content.
                        string room = Path.Combine(fs.Path, "room");
                        File.WriteAllBytes(room, new byte[1 << 20]);
                        fs.Fill();
                        File.Delete(room);
                        string target = Path.Combine(folder, "figures.bin");
                        seen.Clear();
                        Check.Equal(eCryptoAttachmentLoadStartResult.SUCCESS, loader.LoadAttachment(attachment, target), "LoadAttachment");
                        Check.True(Check.PumpUntil(() => seen.Any(u => u.Item2 != eTransferWaitReason.NONE) ||
                                                         attachment.State == eAttachmentState.EXTRACTED ||
                                                         attachment.State == eAttachmentState.FAIL, client.Update),
                                   "waits, extracted or fails");
                        Check.Equal(eAttachmentState.DOWNLOADING, attachment.State, "still downloading, fail " + attachment.FailReason);
                        Check.Equal(eTransferWaitReason.STORAGE_FULL, attachment.WaitReason, "waits for room");
                        Check.True(seen.Any(u => u.Item1 == eAttachmentState.DOWNLOADING && u.Item2 == eTransferWaitReason.STORAGE_FULL),
                                   "an update told the host why it waits");

                        fs.Release();
                        Check.True(Check.PumpUntil(() => attachment.State == eAttachmentState.EXTRACTED ||
                                                         attachment.State == eAttachmentState.FAIL, client.Update), "ended");
                        Check.Equal(eAttachmentState.EXTRACTED, attachment.State, "extracted, fail " + attachment.FailReason);
                        Check.Equal(eTransferWaitReason.NONE, attachment.WaitReason, "no reason once extracted");
                        Check.True(seen.Where(u => u.Item2 != eTransferWaitReason.NONE)
                                       .All(u => u.Item1 == eAttachmentState.DOWNLOADING && u.Item2 == eTransferWaitReason.STORAGE_FULL),
                                   "only a running download waits, and for room");
                        Check.True(File.ReadAllBytes(target).SequenceEqual(bytes), "the file equals the original");
                        cryptomail.ReleaseLoader(link, to);
                        loader.Dispose();
                    }
                    CryptomailTests.Removed(client, CryptomailTests.kSender);
                    CryptomailTests.Removed(client, recipient);
                }, Path.Combine(fs.Path, "client"));
            }
        }
    }
}
