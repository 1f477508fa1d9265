// The host's retry after a mail-server outage, on the real native library
// with Dovecot, Postfix (behind a loopback relay that the test takes down
// and brings back) and the local service. A fixture of its own, run also
// after the other Cryptomail tests in one process (each client there reads
// its own folder's name server).
using System;
using System.Collections.Generic;
using System.Linq;
using xClientInterfaces;
using xClientPeers;

namespace xClientWithEmailAPI.Tests
{
    public static class CryptomailRetryTests
    {
        // The host's retry after a mail-server outage: the carrier of a send
        // fails while Postfix cannot be reached (a relay in front of it is
        // down), the failed sender stays usable through client updates, and
        // once the server is back Send on the same sender sends the carrier
        // alone: no new upload, the same link, and the recipient loads it.
        [Test]
        public static void AFailedCarrierIsSentAgainOnTheSameSender()
        {
            CryptomailTests.WithClient((manager, client, servers, service, folder, log, made) =>
            {
                string recipient = servers.Get("user") + "@mail.localhost";
                using (var smtp = new TcpRelay(servers.SmtpPort))
                {
                    iRDAccount from = CryptomailTests.Registered(client, servers, service, CryptomailTests.kSender, made, log, smtp.Port);
                    iRDAccount to = CryptomailTests.Registered(client, servers, service, recipient, made, log);
                    var cryptomail = (eCryptomail)client.Cryptomail;
                    eClientCryptomailSendStartResult started;
                    var sender = (eSendExecutor)cryptomail.GetSender(from, out started);
                    made.Add(sender);
                    Check.Equal(eClientCryptomailSendStartResult.SUCCESS, started, "GetSender");
                    var states = new List<eCSendExecutorState>();
                    var links = new List<string>();
                    var updates = new List<iAttachmentUpload>();
                    sender.StateChange += (s, args) =>
                    {
                        states.Add(args.Current);
                        // The mail server goes down once the body is stored.
                        if (args.Current == eCSendExecutorState.UPLOADING_CONTENT) smtp.Down();
                    };
                    sender.LinkObtained += (s, args) => links.Add(args.Link.Value);
                    sender.AttachmentUpdate += (s, args) => updates.Add(args.Attachment);
                    Check.True(Check.PumpUntil(() => sender.State == eCSendExecutorState.EDIT, client.Update), "EDIT");
                    CryptomailTests.AddCheckedRecipient(client, sender, recipient);
                    Check.Equal(eCryptomailExecutorSenderSetupResult.SUCCESS, sender.SetupSubject("After the outage"), "subject");
                    Check.Equal(eCryptomailExecutorSenderSetupResult.SUCCESS, sender.SetupContent("<p>again</p>"), "content");
                    var bytes = new byte[200 * 1024];
                    new Random(61).NextBytes(bytes);
                    iAttachmentUpload upload;
                    Check.Equal(eCryptomailExecutorSenderAttachmentAddResult.SUCCESS, sender.AttachmentAdd("a.bin", bytes, out upload),
                                "attachment");
                    Check.Equal(eCryptomailSendStartResult.SUCCESS, sender.Send(), "Send");
                    Check.True(Check.PumpUntil(() => sender.State == eCSendExecutorState.EMAIL_SENT ||
                                                     sender.State == eCSendExecutorState.FAIL, client.Update), "ended");
                    Check.Equal(eCSendExecutorState.FAIL, sender.State, "the carrier failed");
                    Check.Equal(eCSendExecutorFailReason.FAIL_BY_EMAIL_SEND, sender.FailReason, "by the mail server");
                    for (int i = 0; i < 5; ++i) client.Update();
                    Check.Equal(eCSendExecutorState.FAIL, sender.State, "still there after client updates");
                    int updatesBefore = updates.Count;
                    string link = sender.LinkText;
                    Check.True(!string.IsNullOrEmpty(link), "the body's link");

                    smtp.Up();
                    states.Clear();
                    Check.Equal(eCryptomailSendStartResult.SUCCESS, sender.Send(), "Send again");
                    Check.True(Check.PumpUntil(() => sender.State == eCSendExecutorState.EMAIL_SENT ||
                                                     sender.State == eCSendExecutorState.FAIL, client.Update), "ended again");
                    Check.Equal(eCSendExecutorState.EMAIL_SENT, sender.State, "sent, fail " + sender.FailReason);
                    Check.True(states.SequenceEqual(new[] { eCSendExecutorState.EMAIL_SENDING, eCSendExecutorState.EMAIL_SENT }),
                               "the carrier alone: " + string.Join(",", states));
                    Check.Equal(updatesBefore, updates.Count, "no attachment uploaded again");
                    Check.Equal(link, sender.LinkText, "the same body");
                    Check.Equal(1, links.Count, "one link");

                    using (var quorvexLink = new eQuorvexLink(link))
                    {
                        var loader = (eLoadExecutor)cryptomail.GetLoader(quorvexLink, to);
                        Check.Equal(eClientCryptomailLoadStartResult.SUCCESS, loader.Load(), "Load");
                        Check.True(Check.PumpUntil(() => loader.State == eCLoadExecutorState.LOADED || loader.State == eCLoadExecutorState.FAIL,
                                                   client.Update), "loaded");
                        Check.Equal(eCLoadExecutorState.LOADED, loader.State, "loaded, fail " + loader.FailReason);
                        Check.Equal("After the outage", loader.EmailHeader.Subject, "the subject");
                        Check.Equal(1, loader.Attachments.Count(), "the attachment");
                        cryptomail.ReleaseLoader(quorvexLink, to);
                        loader.Dispose();
                    }
                    CryptomailTests.Removed(client, CryptomailTests.kSender);
                    CryptomailTests.Removed(client, recipient);
                }
            });
        }
    }
}
