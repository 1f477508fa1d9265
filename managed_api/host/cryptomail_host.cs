// A small console host of the managed object model, used the way a desktop
// host uses it: one client with two IMAP/SMTP accounts on loopback mail
// servers (testing/mail_servers.sh; they need root, so without it the script
// runs through sudo), each account's service account registered at the
// local service (zvk_local_service, a child process on loopback). The first
// account sends a cryptomail with an attachment to the second; the second
// loads it, saves the attachment and compares it with the original. Every
// step is printed.
//
//   ZVK_LOCAL_SERVICE=build/release/local_service/zvk_local_service \
//   LD_LIBRARY_PATH=build/release/managed_api mono build/release/managed_api/cryptomail_host.exe [data folder]
//
// Exit status 0 when the loaded attachment equals the sent one.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Net;
using System.Net.Sockets;
using System.Text.RegularExpressions;
using System.Threading;
using xClientInterfaces;
using xClientPeers;
using xClientWithEmailAPI;

namespace xClientWithEmailHost
{
    public static class CryptomailHost
    {
        private const string kService = "svc.example.org";
        private const string kSender = "alice@example.org";
        private const string kPassword = "host demo password";
        private static readonly TimeSpan kWait = TimeSpan.FromSeconds(60);

        public static int Main(string[] args)
        {
            bool own = args.Length == 0;
            string folder = own ? Path.Combine(Path.GetTempPath(), "zvk_cryptomail_host_" + Process.GetCurrentProcess().Id) : args[0];
            Directory.CreateDirectory(folder);
            try
            {
                return Run(Path.GetFullPath(folder)) ? 0 : 1;
            }
            catch (Exception error)
            {
                Console.WriteLine("host: failed: " + error.Message);
                return 1;
            }
            finally
            {
                if (own) RemoveFolder(folder);
            }
        }

        // The mail servers' files belong to root when they ran through sudo:
        // what cannot be removed stays, and is named.
        private static void RemoveFolder(string folder)
        {
            try
            {
                Directory.Delete(folder, true);
            }
            catch (Exception error)
            {
                Console.WriteLine("host: " + folder + " left behind: " + error.Message);
            }
        }

        private static void Step(string text) { Console.WriteLine("host: " + text); }

        // Pumps the client until `done` holds; false after the deadline.
        private static bool Pump(iClient client, Func<bool> done)
        {
            var clock = Stopwatch.StartNew();
            while (!done())
            {
                if (clock.Elapsed > kWait) return false;
                client.Update();
                Thread.Sleep(5);
            }
            return true;
        }

        private static void Require(bool condition, string what)
        {
            if (!condition) throw new InvalidOperationException(what);
        }

        private static bool Run(string folder)
        {
            using (var servers = new MailServers(Path.Combine(folder, "mail")))
            using (var service = new LocalService(kService))
            using (var refusing = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp))
            {
                Require(servers.IsRunning, "the mail servers did not start: " + servers.Error);
                Step("mail servers: IMAPS port " + servers.Get("imaps_port") + ", SMTP port " + servers.Get("smtp_port"));
                string nameServer = service.NameServer();
                Step("local service: name server on " + nameServer);
                refusing.Bind(new IPEndPoint(IPAddress.Loopback, 0));
                string data = Path.Combine(folder, "client");
                Directory.CreateDirectory(data);
                File.WriteAllText(Path.Combine(data, "client_api_with_email.set"),
                                  "zvk_email_transportCaFile " + servers.Get("cert") + "\n" +
                                  "client_with_email_emailServerFinderConnectTo ::127.0.0.1:" + ((IPEndPoint)refusing.LocalEndPoint).Port + "\n" +
                                  "client_with_email_cryptomailLoaderBodySenderLogin " + kSender + "\n");
                File.WriteAllText(Path.Combine(data, "client_api_v1.set"),
                                  "client_api_lobby_operation_obtain_address_locator_addressNS " + nameServer + "\n");
                using (var manager = new eClientManager("1.0"))
                {
                    eLibraryInitResult libraryResult;
                    eClientCreateResult created = manager.CreateClient(data, out libraryResult);
                    Step("client created: " + created + " (library " + libraryResult + ")");
                    Require(created == eClientCreateResult.SUCCESS, "the client did not start");
                    iClient client = manager.Client;
                    Require(Pump(client, () => client.State != eClientState.INITIALIZING_START), "start-up");
                    // Postfix delivers @mail.localhost into the servers' mailbox.
                    string recipient = servers.Get("user") + "@mail.localhost";
                    iRDAccount from = Registered(client, servers, service, kSender);
                    iRDAccount to = Registered(client, servers, service, recipient);
                    return SendAndLoad(client, client.Cryptomail, from, to, recipient, folder);
                }
            }
        }

        private static iRDAccount Registered(iClient client, MailServers servers, LocalService service, string address)
        {
            iEAAddExecutor executor = null;
            EventHandler<EAAddStateChangeEventArgs> record = (sender, args) =>
            {
                executor = args.Executor;
                Step("add " + address + ": " + args.Previous + " -> " + args.Current + (args.Error == 0 ? "" : ", " + args.Error));
            };
            client.EmailAccounts.AddingStateChange += record;
            string login = servers.Get("address");
            Require(client.EmailAccounts.AddSimple(eEmailServiceType.SMTP_IMAP, address, login, servers.Get("password"), false, "") ==
                    eEAAddStartResult.SUCCESS, "AddSimple " + address);
            Require(Pump(client, () => executor != null && executor.State == eEAAddExecutorState.WAIT_FOR_CONNECTION_SETTINGS_IMAP),
                    "asks for IMAP");
            // The settings stay with the host until the addition is over.
            var imap = new eEmailConnectionSettings("127.0.0.1", ushort.Parse(servers.Get("imaps_port")), eConnectionEncryption.TLS);
            var smtp = new eEmailConnectionSettings("127.0.0.1", ushort.Parse(servers.Get("smtp_port")), eConnectionEncryption.STARTTLS);
            Require(executor.SetupIMAPSettings(imap, login) == eEAExecutorAddSetupStartResult.SUCCESS, "IMAP settings");
            Require(Pump(client, () => executor.State == eEAAddExecutorState.WAIT_FOR_CONNECTION_SETTINGS_SMTP),
                    "asks for SMTP, at " + executor.State);
            Require(executor.SetupSMTPSettings(smtp, false) == eEAExecutorAddSetupStartResult.SUCCESS, "SMTP settings");
            Require(Pump(client, () => executor.State == eEAAddExecutorState.SUCCESS || executor.State == eEAAddExecutorState.CANCELLED),
                    "added");
            client.EmailAccounts.AddingStateChange -= record;
            imap.Dispose();
            smtp.Dispose();
            Require(executor.State == eEAAddExecutorState.SUCCESS, "the e-mail account " + address + " was not added");
            Step("e-mail account " + address + " added");
            ((IDisposable)executor).Dispose();

            iRDAccounts list = client.EmailAccounts.Find(address).RDAccounts;
            int added = 0;
            list.AddComplete += (sender, args) => ++added;
            Require(list.Add(kService) == eRDAccountAddStartResult.SUCCESS && Pump(client, () => added > 0), "service account added");
            iRDAccount account = list.Items.Single();
            iRDAuthorizationExecutor authorizing = account.GetAuthorizingExecutor();
            eRDAuthorizationState answered = eRDAuthorizationState.START;
            Require(authorizing.Start() == eRDAccountAuthorizeStartResult.SUCCESS, "Authorize");
            Require(Pump(client, () =>
            {
                eRDAuthorizationState state = authorizing.State;
                if (state == answered) return false;
                if (state == eRDAuthorizationState.WAIT_APPROVE_CODE)
                {
                    string code = service.ApprovalCode(address.ToLowerInvariant());
                    if (code == null) return false;
                    Step("approval code for " + address + " from the local service: " + code);
                    if (authorizing.SetupApproveCode(code) == eRDExecutorStartResult.SUCCESS) answered = state;
                }
                else if (state == eRDAuthorizationState.WAIT_AUTH_SET)
                {
                    if (authorizing.SetupPassword(kPassword) == eRDExecutorStartResult.SUCCESS) answered = state;
                }
                else if (state == eRDAuthorizationState.WAIT_AUTH_CHECK)
                {
                    if (authorizing.CheckPassword(kPassword) == eRDExecutorStartResult.SUCCESS) answered = state;
                }
                return state == eRDAuthorizationState.ENTERED || state == eRDAuthorizationState.ENTER_FAIL ||
                       state == eRDAuthorizationState.CONNECT_FAIL || state == eRDAuthorizationState.CANCELLED;
            }), "authorization");
            Require(account.State == eRDState.AUTHORIZED, "service account of " + address + " not authorized: " + authorizing.State);
            ((IDisposable)authorizing).Dispose();
            Step("service account of " + address + " at " + kService + ": " + account.State);
            return account;
        }

        private static bool SendAndLoad(iClient client, iCryptomail cryptomail, iRDAccount from, iRDAccount to, string recipient,
                                        string folder)
        {
            var random = new Random(14);
            byte[] original = new byte[256 * 1024];
            random.NextBytes(original);
            string source = Path.Combine(folder, "report.bin");
            File.WriteAllBytes(source, original);

            eClientCryptomailSendStartResult started;
            iCryptomailSender sender = cryptomail.GetSender(from, out started);
            Step("sender for " + from.Email + ": " + started);
            Require(started == eClientCryptomailSendStartResult.SUCCESS, "no sender");
            string link = null;
            sender.StateChange += (s, args) => Step("send: " + args.Previous + " -> " + args.Current);
            sender.LinkObtained += (s, args) => { link = args.Link.Value; Step("send: link " + link); };
            sender.AddressStateChange += (s, args) => Step("send: address " + args.Address.Email + " " + args.Address.State);
            sender.AttachmentUpdate += (s, args) => Step("send: attachment " + args.Attachment.DisplayName + " " + args.Attachment.State);
            Require(Pump(client, () => sender.State == eCSendExecutorState.EDIT), "sender in EDIT");
            Step("send: AddressAdd(" + recipient + ") " + sender.AddressAdd(eCryptomailAddressType.TO, recipient));
            Require(Pump(client, () => sender.AddressesTo.Single().State == eCryptomailAddressState.VALID ||
                                       sender.AddressesTo.Single().State > eCryptomailAddressState.CANCELLED), "address checked");
            Step("send: SetupSubject " + sender.SetupSubject("Quarterly report"));
            Step("send: SetupContent " + sender.SetupContent("<p>Hello from the managed host</p>"));
            iAttachmentUpload upload;
            Step("send: AttachmentAdd(report.bin) " + sender.AttachmentAdd("report.bin", source, (ulong)original.Length, out upload));
            ulong total = sender.Attachments.Aggregate(0UL, (sum, a) => sum + a.Size);
            Step("send: " + sender.Attachments.Count() + " attachment(s), " + total + " bytes");
            Step("send: Send " + sender.Send());
            Require(Pump(client, () => sender.State == eCSendExecutorState.EMAIL_SENT || sender.State == eCSendExecutorState.FAIL),
                    "sent");
            Require(sender.State == eCSendExecutorState.EMAIL_SENT && link != null,
                    "not sent: " + sender.FailReason + " " + sender.FailReasonService);
            ((IDisposable)sender).Dispose();

            using (var quorvexLink = new eQuorvexLink(link))
            {
                iCryptomailLoader loader = cryptomail.GetLoader(quorvexLink, to);
                loader.StateChange += (s, args) => Step("load: " + args.Previous + " -> " + args.Current);
                Step("load: Load " + loader.Load());
                Require(Pump(client, () => loader.State == eCLoadExecutorState.LOADED || loader.State == eCLoadExecutorState.FAIL),
                        "loaded");
                Require(loader.State == eCLoadExecutorState.LOADED, "not loaded: " + loader.FailReason + " " + loader.FailReasonService);
                Step("load: body " + loader.HTMLBody);
                iAttachment attachment = loader.Attachments.Single();
                Step("load: attachment " + attachment);
                string target = Path.Combine(folder, "loaded_report.bin");
                Step("load: LoadAttachment " + loader.LoadAttachment(attachment, target));
                Require(Pump(client, () => attachment.State == eAttachmentState.EXTRACTED || attachment.State == eAttachmentState.FAIL),
                        "attachment loaded");
                bool equal = attachment.State == eAttachmentState.EXTRACTED && File.ReadAllBytes(target).SequenceEqual(original);
                Step("load: attachment saved to " + target + (equal ? ", equal to the original" : ", NOT equal to the original"));
                ((IDisposable)attachment).Dispose();
                cryptomail.ReleaseLoader(quorvexLink, to);
                ((IDisposable)loader).Dispose();
                return equal;
            }
        }
    }
}
