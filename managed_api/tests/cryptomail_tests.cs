// The cryptomail wrappers on the real native library: two IMAP/SMTP accounts
// on Dovecot and Postfix (testing/mail_servers.sh) in one client, each with
// its service account registered at the local service on loopback. The
// first sends a cryptomail with an attachment to the second; the second
// loads it (events, body, the attachment written to a file equal to the
// original); the sender's own loader recalls it and the recipient's loader
// sees the recall; a logout drops the account's cached loaders.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Net;
using System.Net.Sockets;
using System.Runtime.CompilerServices;
using xClientInterfaces;
using xClientPeers;

namespace xClientWithEmailAPI.Tests
{
    public static class CryptomailTests
    {
        internal const string kService = "svc.example.org";
        internal const string kSender = "Tester@Example.org";
        private const string kPassword = "correct horse battery";

        internal delegate void ClientBody(eClientManager manager, iClient client, MailServers servers, LocalService service,
                                         string folder, RecordingLogManager log, List<IDisposable> made);

        // A started client on Dovecot, Postfix and the local service; every
        // native handle is released once it is gone. Its data folder is
        // `clientFolder` when given, else one in the test's folder.
        internal static void WithClient(ClientBody body, string clientFolder = null)
        {
            long liveBefore = Bridge.LiveNativeObjects;
            using (var servers = new MailServers())
            using (var folder = new TempFolder())
            using (var refusing = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp))
            {
                if (!servers.IsRunning)
                {
                    if (Environment.GetEnvironmentVariable("CI") == "true") throw new CheckFailed("mail servers: " + servers.Error);
                    throw new SkipTest("mail servers not available: " + servers.Error);
                }
                if (LocalService.Program() == null) throw new SkipTest("ZVK_LOCAL_SERVICE not set");
                using (var service = new LocalService(kService))
                {
                    refusing.Bind(new IPEndPoint(IPAddress.Loopback, 0));
                    string path = clientFolder ?? Path.Combine(folder.Path, "client");
                    Directory.CreateDirectory(path);
                    File.WriteAllText(Path.Combine(path, "client_api_with_email.set"),
                                      EmailAccountTests.ClientSettings(servers, ((IPEndPoint)refusing.LocalEndPoint).Port) +
                                      // The service loads a body only for its owner's address.
                                      "client_with_email_cryptomailLoaderBodySenderLogin " + kSender.ToLowerInvariant() + "\n" +
                                      // Upload progress asked for at every pump.
                                      "client_with_email_resource_status 0\n");
                    File.WriteAllText(Path.Combine(path, "client_api_v1.set"),
                                      "client_api_lobby_operation_obtain_address_locator_addressNS " + service.NameServer() + "\n");
                    var log = new RecordingLogManager();
                    var manager = new eClientManager("1.0", log);
                    var made = new List<IDisposable>();
                    try
                    {
                        eLibraryInitResult libraryResult;
                        Check.Equal(eClientCreateResult.SUCCESS, manager.CreateClient(path, out libraryResult), "CreateClient");
                        iClient client = manager.Client;
                        Check.True(Check.PumpUntil(() => client.State != eClientState.INITIALIZING_START, client.Update), "start-up");
                        body(manager, client, servers, service, folder.Path, log, made);
                    }
                    finally
                    {
                        manager.Dispose();
                        foreach (IDisposable item in made) item.Dispose();
                    }
                }
            }
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "every native handle released");
        }

        [Test]
        public static void SendToASecondAccountLoadRecallAndLogOut()
        {
            WithClient((manager, client, servers, service, folder, log, made) =>
            {
                // Postfix delivers @mail.localhost into the servers' mailbox.
                string recipient = servers.Get("user") + "@mail.localhost";
                iRDAccount from = Registered(client, servers, service, kSender, made, log);
                iRDAccount to = Registered(client, servers, service, recipient, made, log);
                EmptyAndBlankSubjectsLoadAsSent(client, (eCryptomail)client.Cryptomail, from, to, recipient, made);
                Run(client, (eCryptomail)client.Cryptomail, from, to, recipient, folder, log, made);
                // Removal disposes the service-account wrappers.
                Removed(client, kSender);
                Removed(client, recipient);
            });
        }

        // Adds `recipient` as the TO address of `sender` and pumps until the
        // address is checked: valid, or given up on.
        internal static void AddCheckedRecipient(iClient client, eSendExecutor sender, string recipient)
        {
            Check.Equal(eCryptomailExecutorSenderAddressAddResult.SUCCESS, sender.AddressAdd(eCryptomailAddressType.TO, recipient),
                        "AddressAdd");
            Func<eCryptomailAddressState> addressState = () =>
            {
                var address = (eCryptomailAddress)sender.AddressesTo.Single();
                try { return address.State; } finally { address.Dispose(); }
            };
            Check.True(Check.PumpUntil(() => addressState() == eCryptomailAddressState.VALID ||
                                             addressState() > eCryptomailAddressState.CANCELLED, client.Update),
                       "address checked");
        }

        // An e-mail account of that address on the servers' mailbox, with its
        // service account added and authorized.
        internal static iRDAccount Registered(iClient client, MailServers servers, LocalService service, string address,
                                             List<IDisposable> made, RecordingLogManager log, int smtpPort = 0)
        {
            iEmailAccount account = EmailAccountTests.AddServersAccount(client, client.EmailAccounts, servers, address, made, smtpPort);
            Check.True(account != null, "e-mail account " + address);
            int added = 0;
            account.RDAccounts.AddComplete += (sender, args) => ++added;
            Check.Equal(eRDAccountAddStartResult.SUCCESS, account.RDAccounts.Add(kService), "Add " + address);
            Check.True(Check.PumpUntil(() => added > 0, client.Update), "AddComplete " + address);
            // Find gives the account's one wrapper, before Items was read too:
            // a handler attached to what Find gave, and then dropped by the
            // host, still hears the account's authorization.
            var authorized = new int[1];
            Check.True(ReferenceEquals(account.RDAccounts.Find(kService), account.RDAccounts.Find(kService)), "one wrapper from Find");
            CountAuthorized(account.RDAccounts, authorized);
            GC.Collect();
            GC.WaitForPendingFinalizers();
            iRDAccount rd = account.RDAccounts.Items.Single();
            Check.True(ReferenceEquals(rd, account.RDAccounts.Find(kService)), "Items lists Find's wrapper");
            ServiceAccountTests.Authorize(client, rd, service, address, kPassword, null, made, log);
            Check.Equal(eRDState.AUTHORIZED, rd.State, "authorized " + address);
            Check.True(authorized[0] > 0, "the handler attached to Find's wrapper heard the authorization");
            return rd;
        }

        // In a frame of its own, so that no stack slot keeps the wrapper.
        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void CountAuthorized(iRDAccounts list, int[] authorized)
        {
            list.Find(kService).StateChange += (s, args) =>
            {
                if (args.Current == eRDState.AUTHORIZED) ++authorized[0];
            };
        }

        // An empty subject loads as empty, blank ones as they were written.
        private static void EmptyAndBlankSubjectsLoadAsSent(iClient client, eCryptomail cryptomail, iRDAccount from, iRDAccount to,
                                                            string recipient, List<IDisposable> made)
        {
                foreach (string subject in new[] { "", " ", "\t" })
                {
                    string what = "subject '" + subject + "'";
                    eClientCryptomailSendStartResult started;
                    var sender = (eSendExecutor)cryptomail.GetSender(from, out started);
                    made.Add(sender);
                    Check.Equal(eClientCryptomailSendStartResult.SUCCESS, started, "GetSender, " + what);
                    var links = new List<CSendLinkObtainedEventArgs>();
                    sender.LinkObtained += (s, args) => links.Add(args);
                    Check.True(Check.PumpUntil(() => sender.State == eCSendExecutorState.EDIT, client.Update), "EDIT, " + what);
                    Check.Equal(eCryptomailExecutorSenderAddressAddResult.SUCCESS, sender.AddressAdd(eCryptomailAddressType.TO, recipient),
                                "AddressAdd, " + what);
                    Check.Equal(eCryptomailExecutorSenderSetupResult.SUCCESS, sender.SetupSubject(subject), "SetupSubject, " + what);
                    Check.Equal(subject, sender.Subject, "the sender's subject, " + what);
                    Check.Equal(eCryptomailExecutorSenderSetupResult.SUCCESS, sender.SetupContent("<p>body</p>"), "content, " + what);
                    Func<eCryptomailAddressState> addressState = () =>
                    {
                        var address = (eCryptomailAddress)sender.AddressesTo.Single();
                        try { return address.State; } finally { address.Dispose(); }
                    };
                    Check.True(Check.PumpUntil(() => addressState() == eCryptomailAddressState.VALID ||
                                                     addressState() > eCryptomailAddressState.CANCELLED, client.Update),
                               "address checked, " + what);
                    Check.Equal(eCryptomailSendStartResult.SUCCESS, sender.Send(), "Send, " + what);
                    Check.True(Check.PumpUntil(() => sender.State == eCSendExecutorState.EMAIL_SENT ||
                                                     sender.State == eCSendExecutorState.FAIL, client.Update), "sent, " + what);
                    Check.Equal(eCSendExecutorState.EMAIL_SENT, sender.State, "sent, " + what + ", fail " + sender.FailReason);
                    Check.True(Check.PumpUntil(() => links.Count > 0, client.Update), "the link, " + what);
                    iQuorvexLink link = links[0].Link;
                    var loader = (eLoadExecutor)cryptomail.GetLoader(link, to);
                    Check.Equal(eClientCryptomailLoadStartResult.SUCCESS, loader.Load(), "Load, " + what);
                    Check.True(Check.PumpUntil(() => loader.State == eCLoadExecutorState.LOADED || loader.State == eCLoadExecutorState.FAIL,
                                               client.Update), "loaded, " + what);
                    Check.Equal(eCLoadExecutorState.LOADED, loader.State, "loaded, " + what);
                    Check.Equal(subject, loader.EmailHeader.Subject, "the loaded subject, " + what);
                    cryptomail.ReleaseLoader(link, to);
                    loader.Dispose();
                    ((IDisposable)link).Dispose();
                }
        }

        internal static void Removed(iClient client, string address)
        {
            iRDAccounts list = client.EmailAccounts.Find(address).RDAccounts;
            int removed = 0;
            list.RemoveComplete += (sender, args) => ++removed;
            Check.Equal(eRDAccountRemoveStartResult.SUCCESS, list.Remove(kService), "Remove " + address);
            Check.True(Check.PumpUntil(() => removed > 0, client.Update), "RemoveComplete " + address);
        }

        private static bool Logged(RecordingLogManager log, string text)
        {
            lock (log.Lines) return log.Lines.Any(l => l.Contains(text));
        }

        // A loader of the link that is loaded, released from the cache and
        // dropped; in a frame of its own, so no stack slot keeps it.
        [MethodImpl(MethodImplOptions.NoInlining)]
        private static WeakReference LoadAndDrop(iClient client, eCryptomail cryptomail, iQuorvexLink link, iRDAccount account)
        {
            var loader = (eLoadExecutor)cryptomail.GetLoader(link, account);
            Check.Equal(eClientCryptomailLoadStartResult.SUCCESS, loader.Load(), "Load of the loader to drop");
            Check.True(Check.PumpUntil(() => loader.State == eCLoadExecutorState.LOADED || loader.State == eCLoadExecutorState.FAIL,
                                       client.Update), "the loader to drop loaded, at " + loader.State);
            cryptomail.ReleaseLoader(link, account);
            return new WeakReference(loader);
        }

        private static void Run(iClient client, eCryptomail cryptomail, iRDAccount from, iRDAccount to, string recipient,
                                string folder, RecordingLogManager log, List<IDisposable> made)
        {
            // A file attachment of random bytes, and a small one from memory.
            var random = new Random(57);
            // Large enough for upload progress of its own.
            byte[] original = new byte[3 * 1024 * 1024 + 17];
            random.NextBytes(original);
            string source = Path.Combine(folder, "report.bin");
            File.WriteAllBytes(source, original);
            byte[] notes = new byte[1000];
            random.NextBytes(notes);

            eClientCryptomailSendStartResult started;
            var sender = (eSendExecutor)cryptomail.GetSender(from, out started);
            made.Add(sender);
            Check.Equal(eClientCryptomailSendStartResult.SUCCESS, started, "GetSender");
            Check.True(ReferenceEquals(sender.RDAccount, from), "bound to the sending account");
            var states = new List<CSendStateChangeEventArgs>();
            var links = new List<CSendLinkObtainedEventArgs>();
            var updates = new List<iAttachmentUpload>();
            var rates = new List<float>();
            var addressStates = new List<eCryptomailAddressState>();
            sender.StateChange += (s, args) => { Check.True(ReferenceEquals(s, sender), "sender"); states.Add(args); };
            sender.LinkObtained += (s, args) => links.Add(args);
            sender.AttachmentUpdate += (s, args) => updates.Add(args.Attachment);
            sender.UploadRateUpdate += (s, args) => rates.Add(sender.UploadRate);
            var attachmentRates = new List<iAttachmentUpload>();
            sender.AttachmentUploadRateUpdate += (s, args) => attachmentRates.Add(args.Attachment);
            sender.AddressStateChange += (s, args) =>
            {
                addressStates.Add(args.Address.State);
                ((IDisposable)args.Address).Dispose();
            };
            Check.True(Check.PumpUntil(() => sender.State == eCSendExecutorState.EDIT, client.Update), "EDIT, at " + sender.State);

            Check.Equal(eCryptomailExecutorSenderAddressAddResult.SUCCESS, sender.AddressAdd(eCryptomailAddressType.TO, recipient),
                        "AddressAdd");
            Check.Equal(eCryptomailExecutorSenderAddressAddResult.FAIL_ALREADY_ADDED,
                        sender.AddressAdd(eCryptomailAddressType.TO, recipient), "a second time");
            Func<eCryptomailAddressState> addressState = () =>
            {
                var address = (eCryptomailAddress)sender.AddressesTo.Single();
                try { return address.State; } finally { address.Dispose(); }
            };
            Check.True(Check.PumpUntil(() => addressState() == eCryptomailAddressState.VALID || addressState() > eCryptomailAddressState.CANCELLED,
                                       client.Update), "address checked");
            Check.Equal(eCryptomailAddressState.VALID, addressState(), "the recipient is a user");
            Check.True(addressStates.Contains(eCryptomailAddressState.VALID), "AddressStateChange reached the host");
            // Every read makes new wrappers of the same native address.
            var first = (eCryptomailAddress)sender.AddressesTo.Single();
            var second = (eCryptomailAddress)sender.AddressesTo.Single();
            Check.True(!ReferenceEquals(first, second) && first.Email == recipient, "new wrappers on every read");
            Check.True(first.UseCount >= 3, "sharing the native address");
            first.Dispose();
            second.Dispose();

            Check.Equal(eCryptomailExecutorSenderSetupResult.SUCCESS, sender.SetupSubject("Quarterly report"), "subject");
            // A NUL would cut the text short in the core: refused, nothing changes.
            Check.Throws<ArgumentException>(() => sender.SetupSubject("before\0after"), "subject with NUL");
            Check.Equal("Quarterly report", sender.Subject, "subject kept");
            Check.Throws<ArgumentException>(() => sender.AddressAdd(eCryptomailAddressType.CC, recipient + "\0junk"), "address with NUL");
            // An address longer than a mail path holds (254) is refused.
            Check.Equal(eCryptomailExecutorSenderAddressAddResult.FAIL_PARAMETERS,
                        sender.AddressAdd(eCryptomailAddressType.CC, new string('a', 100000) + "@x.org"), "a 100,006-character address");
            Check.Equal(eCryptomailExecutorSenderAddressAddResult.FAIL_PARAMETERS,
                        sender.AddressAdd(eCryptomailAddressType.CC, new string('a', 243) + "@example.org"), "255 characters");
            Check.True(!sender.AddressesCC.Any(), "no address added");
            Check.Equal(eCryptomailExecutorSenderSetupResult.SUCCESS, sender.SetupContent("<p>Hello from the host</p>"), "content");
            iAttachmentUpload fileUpload, bufferUpload, tooLarge;
            Check.Equal(eCryptomailExecutorSenderAttachmentAddResult.SUCCESS,
                        sender.AttachmentAdd("report.bin", source, (ulong)original.Length, out fileUpload), "file attachment");
            Check.Equal(eCryptomailExecutorSenderAttachmentAddResult.SUCCESS, sender.AttachmentAdd("notes.bin", notes, out bufferUpload),
                        "buffer attachment");
            Check.Equal(eCryptomailExecutorSenderAttachmentAddResult.FAIL_PARAMETERS,
                        sender.AttachmentAdd("huge.bin", source, 1UL << 32, out tooLarge), "4 GiB and more");
            Check.True(tooLarge == null, "no attachment for a refused add");
            Check.Equal((ulong)original.Length, fileUpload.Size, "size");
            Check.Equal(2, sender.Attachments.Count(), "two attachments");
            ulong total = sender.Attachments.Aggregate(0UL, (sum, a) => sum + a.Size);
            Check.Equal((ulong)(original.Length + notes.Length), total, "sizes summed in 64 bits");

            Check.Equal(eCryptomailSendStartResult.SUCCESS, sender.Send(), "Send");
            // The host asks for the transfer's progress as it pumps.
            Check.True(Check.PumpUntil(() => sender.State == eCSendExecutorState.EMAIL_SENT || sender.State == eCSendExecutorState.FAIL,
                                       () => { sender.RefreshSendRate(); client.Update(); }), "sent");
            Check.Equal(eCSendExecutorState.EMAIL_SENT, sender.State,
                        "sent, fail " + sender.FailReason + " " + sender.FailReasonService);
            for (int i = 0; i < 5; ++i) client.Update();
            Check.Equal(1, links.Count, "LinkObtained once");
            string linkText = links[0].Link.Value;
            Check.True(links[0].Link.IsValid && linkText == sender.LinkText, "the body's link");
            Check.True(Logged(log, " + LinkObtained(id:'"), "link logged");
            Check.True(states.Any(s => s.Current == eCSendExecutorState.UPLOADING_ATTACHMENTS) &&
                       states.Last().Current == eCSendExecutorState.EMAIL_SENT, "state changes");
            // No update repeats the snapshot before it for the same attachment.
            foreach (var group in updates.GroupBy(u => u.Id))
            {
                List<iAttachmentUpload> seen = group.ToList();
                for (int i = 1; i < seen.Count; ++i) Check.True(!seen[i].Equals(seen[i - 1]), "duplicate snapshot suppressed");
            }
            Check.True(updates.Any(u => u.Id == fileUpload.Id && u.State == eAttachmentUploadState.UPLOADED), "file uploaded");
            Check.True(sender.Attachments.All(a => a.State == eAttachmentUploadState.UPLOADED), "stored snapshots are the last ones");
            Check.True(updates.All(u => u.State == eAttachmentUploadState.FAIL || u.FailReason == eResourceUploadStartResult.SUCCESS),
                       "no failure reads as one");
            for (int i = 1; i < rates.Count; ++i) Check.True(rates[i] != rates[i - 1], "upload rate only when it moved");
            Check.True(rates.Count > 0 && rates.Last() == 1.0f, "upload complete");
            List<float> fileRates = attachmentRates.Where(a => a.Id == fileUpload.Id).Select(a => a.ProcessingRate).ToList();
            Check.True(fileRates.Count > 0 && fileRates.Last() == 1.0f,
                       "AttachmentUploadRateUpdate reached the host: " + string.Join(",", fileRates));
            for (int i = 1; i < fileRates.Count; ++i) Check.True(fileRates[i] != fileRates[i - 1], "attachment rate only when it moved");
            // A send that went through has no failure to tell.
            Check.Equal(eCSendExecutorFailReason.NONE, sender.FailReason, "no FailReason after the send");
            Check.Equal(eResourceUploadStartResult.SUCCESS, sender.FailReasonService, "no FailReasonService after the send");

            // The recipient's loader, cached by account and link.
            iQuorvexLink link = links[0].Link;
            var loader = (eLoadExecutor)cryptomail.GetLoader(link, to);
            using (var sameLink = new eQuorvexLink(linkText))
                Check.True(ReferenceEquals(loader, cryptomail.GetLoader(sameLink, to)), "cached by account and link");
            var owners = (eLoadExecutor)cryptomail.GetLoader(link, from);
            Check.True(!ReferenceEquals(loader, owners), "another account, another loader");
            Check.Equal(eCLoadExecutorState.NONE, loader.State, "nothing loaded before Load");
            Check.True(!loader.Attachments.Any() && loader.HTMLBody == null && loader.EmailHeader == null, "no values before Load");
            Check.Equal(DateTime.MinValue, loader.RecalledDate, "not recalled");
            var loadStates = new List<eCLoadExecutorState>();
            var attachmentUpdates = new List<iAttachment>();
            int recalledSeen = 0;
            loader.StateChange += (s, args) => loadStates.Add(args.Current);
            loader.AttachmentUpdate += (s, args) => attachmentUpdates.Add(args.Attachment);
            loader.OnRecalled += (s, args) => ++recalledSeen;
            Check.Equal(eClientCryptomailLoadStartResult.SUCCESS, loader.Load(), "Load");
            Check.True(Check.PumpUntil(() => loader.State == eCLoadExecutorState.LOADED || loader.State == eCLoadExecutorState.FAIL,
                                       client.Update), "loaded, at " + loader.State);
            Check.Equal(eCLoadExecutorState.LOADED, loader.State, "loaded, fail " + loader.FailReason + " " + loader.FailReasonService);
            Check.True(loadStates.Contains(eCLoadExecutorState.LOADED), "StateChange reached the host");
            Check.Equal(eCLoadExecutorFailReason.NONE, loader.FailReason, "no FailReason after the load");
            Check.Equal(eResourceDownloadStartResult.SUCCESS, loader.FailReasonService, "no FailReasonService after the load");
            Check.True(loader.HTMLBody.Contains("Hello from the host"), "the body");
            List<iAttachment> attachments = loader.Attachments.ToList();
            Check.Equal(2, attachments.Count, "two attachments");
            List<iAttachment> again = loader.Attachments.ToList();
            Check.True(!ReferenceEquals(attachments[0], again[0]) && attachments[0].Id == again[0].Id, "new wrappers, same ids");
            iAttachment report = attachments.Single(a => a.DisplayName == "report.bin");
            Check.Equal((ulong)original.Length, report.Size, "attachment size");
            string target = Path.Combine(folder, "loaded.bin");
            Check.Equal(eCryptoAttachmentLoadStartResult.SUCCESS, loader.LoadAttachment(report, target), "LoadAttachment");
            Check.True(Check.PumpUntil(() => report.State == eAttachmentState.EXTRACTED || report.State == eAttachmentState.FAIL,
                                       client.Update), "attachment extracted, at " + report.State);
            Check.Equal(eAttachmentState.EXTRACTED, report.State, "extracted, fail " + report.FailReason);
            Check.Equal(eResourceDownloadStartResult.SUCCESS, report.FailReason, "an extracted attachment has no failure to tell");
            Check.True(attachmentUpdates.Any(a => a.Id == report.Id), "AttachmentUpdate reached the host");
            Check.True(File.ReadAllBytes(target).SequenceEqual(original), "the file equals the original");
            Check.True(Logged(log, "Info:< CryptomailLoad() < SUCCESS"), "load logged");
            foreach (iAttachment a in attachments.Concat(again)) ((IDisposable)a).Dispose();

            // A second Load on the loaded loader is refused and leaves the
            // loader on its native one; released and disposed, it lets go of
            // the link, which a new loader then loads.
            Check.Equal(eClientCryptomailLoadStartResult.FAIL_ALREADY_LOADING, loader.Load(), "a second Load");
            Check.Equal(eCLoadExecutorState.LOADED, loader.State, "still loaded");
            List<iAttachment> kept = loader.Attachments.ToList();
            Check.Equal(2, kept.Count, "its attachments stay readable");
            foreach (iAttachment a in kept) ((IDisposable)a).Dispose();
            cryptomail.ReleaseLoader(link, to);
            loader.Dispose();
            for (int i = 0; i < 3; ++i) client.Update();
            // Loaded, released and dropped without Dispose: once collected, it
            // lets go of the link as well.
            WeakReference dropped = LoadAndDrop(client, cryptomail, link, to);
            for (int round = 0; round < 3; ++round)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
                for (int i = 0; i < 3; ++i) client.Update();
            }
            Check.True(!dropped.IsAlive, "the dropped loader was collected");
            // Released but kept, not disposed: it stays readable until a new
            // loader of its link and account is asked for, which takes the
            // link over at once.
            var released = (eLoadExecutor)cryptomail.GetLoader(link, to);
            Check.Equal(eClientCryptomailLoadStartResult.SUCCESS, released.Load(), "Load of the loader to keep");
            Check.True(Check.PumpUntil(() => released.State == eCLoadExecutorState.LOADED || released.State == eCLoadExecutorState.FAIL,
                                       client.Update), "the released loader loaded, at " + released.State);
            cryptomail.ReleaseLoader(link, to);
            Check.Equal(eCLoadExecutorState.LOADED, released.State, "a released loader stays readable");
            var next = (eLoadExecutor)cryptomail.GetLoader(link, to);
            Check.True(!ReferenceEquals(released, next) && released.IsDisposed, "the new loader took over from the released one");
            Check.Equal(1, ((eRDAccount)to).LogoutCompleteHandlers, "one logout handler for the account's loaders");
            Check.Equal(eClientCryptomailLoadStartResult.SUCCESS, next.Load(), "an immediate reload");
            Check.True(Check.PumpUntil(() => next.State == eCLoadExecutorState.LOADED || next.State == eCLoadExecutorState.FAIL,
                                       client.Update), "reloaded, at " + next.State);
            Check.Equal(eCLoadExecutorState.LOADED, next.State, "reloaded");
            cryptomail.ReleaseLoader(link, to);
            next.Dispose();
            loader = (eLoadExecutor)cryptomail.GetLoader(link, to);
            loader.OnRecalled += (s, args) => ++recalledSeen;
            Check.Equal(eClientCryptomailLoadStartResult.SUCCESS, loader.Load(), "Load after the release");
            Check.True(Check.PumpUntil(() => loader.State == eCLoadExecutorState.LOADED || loader.State == eCLoadExecutorState.FAIL,
                                       client.Update), "loaded again, at " + loader.State);
            Check.Equal(eCLoadExecutorState.LOADED, loader.State, "loaded again");

            // The owner recalls it through a loader of its own; the recipient's
            // loader is told.
            var recalls = new List<CCryptoRecallEventArgs>();
            owners.RecallComplete += (s, args) => recalls.Add(args);
            Check.Equal(eClientCryptomailLoadStartResult.SUCCESS, owners.Load(), "owner's Load");
            Check.True(Check.PumpUntil(() => owners.State == eCLoadExecutorState.LOADED || owners.State == eCLoadExecutorState.FAIL,
                                       client.Update), "owner loaded");
            Check.Equal(eClientCryptomailResourceRecallStartResult.SUCCESS, owners.Recall(DateTime.MinValue), "Recall");
            Check.True(Check.PumpUntil(() => recalls.Count > 0, client.Update), "RecallComplete");
            Check.Equal(eRDResourceRecallResult.SUCCESS, recalls[0].Result, "recalled");
            Check.True(Check.PumpUntil(() => recalledSeen > 0 || loader.State == eCLoadExecutorState.RECALLED, client.Update),
                       "the recipient's loader saw the recall, at " + loader.State);

            // The recipient logs out: its loaders are cancelled and disposed.
            int before = cryptomail.CachedLoaders;
            int logouts = 0;
            to.LogoutComplete += (s, args) => ++logouts;
            Check.Equal(eRDAccountLogoutStartResult.SUCCESS, to.Logout(), "Logout");
            Check.True(Check.PumpUntil(() => logouts > 0, client.Update), "logged out");
            Check.Equal(before - 1, cryptomail.CachedLoaders, "the recipient's loader left the cache");
            Check.Throws<ObjectDisposedException>(() => { eCLoadExecutorState state = loader.State; }, "disposed by the logout");
            // A sender of a logged-out account: the failure, and a sender
            // whose lists are empty.
            eClientCryptomailSendStartResult refused;
            var failed = (eSendExecutor)cryptomail.GetSender(to, out refused);
            made.Add(failed);
            Check.Equal(eClientCryptomailSendStartResult.FAIL_RD_ACCOUNT_NOT_LOGGED_IN, refused, "GetSender when logged out");
            Check.True(!failed.AddressesTo.Any() && !failed.AddressesUnique.Any() && !failed.Attachments.Any(), "empty lists");
            var fresh = (eLoadExecutor)cryptomail.GetLoader(link, to);
            Check.True(!ReferenceEquals(fresh, loader), "a new loader after the logout");
            Check.True(ReferenceEquals(owners, cryptomail.GetLoader(link, from)), "the owner's loader stays");

            // What the events handed out holds native handles until disposed.
            foreach (iAttachment a in attachmentUpdates) ((IDisposable)a).Dispose();
            foreach (CSendLinkObtainedEventArgs obtained in links) ((IDisposable)obtained.Link).Dispose();
            foreach (CCryptoRecallEventArgs recall in recalls) ((IDisposable)recall.Link).Dispose();
        }
    }
}
