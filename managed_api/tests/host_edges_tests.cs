// What a careless or unlucky host does: it returns from Main with its client
// open and a send under way, or a worker thread of it throws while the main
// thread is inside Update (checked in a child process, ExitingHost: it ends
// cleanly within 10 s, and what the database committed is there
// afterwards); it is
// killed while it runs the local service (ServiceHoldingHost: the service
// stops too); it keeps wrappers past DestroyClient or Dispose (they throw);
// it gets and releases loaders many times (no handler piles up, and a new
// loader takes over from a released one).
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Net;
using System.Net.Sockets;
using System.Threading;
using xClientInterfaces;
using xClientPeers;

namespace xClientWithEmailAPI.Tests
{
    public static class HostEdgesTests
    {
        private const int kSkipped = 77;

        // This program again, running one fixture, with its output collected.
        private static Process StartChild(string fixture, string variable, string value, string way = null)
        {
            var start = new ProcessStartInfo(Process.GetCurrentProcess().MainModule.FileName,
                                             "--debug \"" + typeof(Runner).Assembly.Location + "\" " + fixture)
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
            };
            start.EnvironmentVariables[variable] = value;
            if (way != null) start.EnvironmentVariables[ExitingHost.kWayVariable] = way;
            // A sanitizer's report ends the child at once, whatever it found.
            start.EnvironmentVariables["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1";
            start.EnvironmentVariables["MONO_DEBUG"] = "no-gdb-backtrace";
            return Process.Start(start);
        }

        [Test]
        public static void AProcessThatEndsWithTheClientOpenEndsCleanly()
        {
            EndsCleanly(null, 0, new string[0]);
        }

        // A worker thread of the host throws, while the main thread is inside
        // Update: the runtime ends the process from that thread (exit code 1),
        // and the client must not be freed under the main thread.
        [Test]
        public static void AWorkerThreadsUnhandledExceptionEndsTheHostCleanly()
        {
            EndsCleanly(ExitingHost.kWorkerThrows, 1, new[] { ExitingHost.kWorkerThrowsLine });
        }

        private static void EndsCleanly(string way, int expectedCode, string[] expectedLines)
        {
            using (var folder = new TempFolder())
            {
                string path = Path.Combine(folder.Path, "client");
                string output;
                int exitCode;
                Stopwatch sinceUnderWay = null;
                double secondsAfterExit = -1;
                using (Process child = StartChild("ExitingHost", ExitingHost.kFolderVariable, path, way))
                {
                    var errors = new System.Text.StringBuilder();
                    child.ErrorDataReceived += (sender, args) => { if (args.Data != null) lock (errors) errors.AppendLine(args.Data); };
                    child.BeginErrorReadLine();
                    var lines = new System.Text.StringBuilder();
                    string line;
                    while ((line = child.StandardOutput.ReadLine()) != null)
                    {
                        lines.AppendLine(line);
                        if (line.Contains(ExitingHost.kUnderWayLine)) sinceUnderWay = Stopwatch.StartNew();
                    }
                    output = lines.ToString();
                    Check.True(child.WaitForExit(300000), "the child ended");
                    child.WaitForExit();
                    if (sinceUnderWay != null) secondsAfterExit = sinceUnderWay.Elapsed.TotalSeconds;
                    exitCode = child.ExitCode;
                    lock (errors) output += errors.ToString();
                }
                if (exitCode == kSkipped) throw new SkipTest("the child's peers are not available: " + output);
                Check.Equal(expectedCode, exitCode, "the child's exit code; its output:\n" + output);
                Check.True(output.Contains(ExitingHost.kUnderWayLine), "the send was under way at the end: " + output);
                Check.True(secondsAfterExit >= 0 && secondsAfterExit <= 10,
                           "the child ended within 10 s of the send under way (" + secondsAfterExit + " s)");
                foreach (string expected in expectedLines)
                    Check.True(output.Contains(expected), "the child's output holds " + expected + ":\n" + output);
                foreach (string report in new[] { "AddressSanitizer", "LeakSanitizer", "runtime error:", "Native stacktrace",
                                                  "Got a SIG" })
                    Check.True(!output.Contains(report), "no report (" + report + ") in the child's output:\n" + output);
                if (way == null)
                    Check.True(!output.Contains("Unhandled Exception"), "no unhandled exception:\n" + output);
                string dumps = Path.Combine(path, "dump");
                Check.Equal(0, Directory.Exists(dumps) ? Directory.GetFiles(dumps, "*.dmp").Length : 0, "no crash report");
                bool hooked = Directory.GetFiles(Path.Combine(path, "log"), "*", SearchOption.AllDirectories)
                                  .Any(f => File.ReadAllText(f).Contains("CWE / EXIT / The client is still open at exit"));
                Check.True(hooked, "the exit hook shut the client down");

                // The database opens again, with what the child committed.
                var manager = new eClientManager("1.0");
                try
                {
                    eLibraryInitResult libraryResult;
                    Check.Equal(eClientCreateResult.SUCCESS, manager.CreateClient(path, out libraryResult), "CreateClient again");
                    iClient client = manager.Client;
                    Check.True(Check.PumpUntil(() => client.State != eClientState.INITIALIZING_START, client.Update), "start-up");
                    Check.Equal(eClientState.INITIALIZED, client.State, "the database opened");
                    iEmailAccount account = client.EmailAccounts.Find(CryptomailTests.kSender);
                    Check.True(account != null, "the e-mail account is stored");
                    Check.True(Check.PumpUntil(() => account.RDAccounts.Find(CryptomailTests.kService) != null, client.Update),
                               "its service account is stored");
                }
                finally
                {
                    manager.Dispose();
                }
            }
        }

        [Test]
        public static void AKilledHostLeavesNoLocalServiceBehind()
        {
            if (LocalService.Program() == null) throw new SkipTest("ZVK_LOCAL_SERVICE not set");
            int service = 0;
            using (Process child = StartChild("ServiceHoldingHost", ServiceHoldingHost.kVariable, "1"))
            {
                var seen = new ManualResetEvent(false);
                var lines = new List<string>();
                child.OutputDataReceived += (sender, args) =>
                {
                    if (args.Data == null) return;
                    lock (lines) lines.Add(args.Data);
                    if (args.Data.StartsWith(ServiceHoldingHost.kPidLine))
                    {
                        service = int.Parse(args.Data.Substring(ServiceHoldingHost.kPidLine.Length));
                        seen.Set();
                    }
                };
                child.ErrorDataReceived += (sender, args) => { if (args.Data != null) lock (lines) lines.Add(args.Data); };
                child.BeginOutputReadLine();
                child.BeginErrorReadLine();
                bool started = seen.WaitOne(120000);
                if (!started) child.Kill();
                lock (lines) Check.True(started, "the child started the service: " + string.Join("\n", lines));
                Check.True(IsRunning(service), "the service runs");
                // No Dispose, no finally: the host is gone at once.
                child.Kill();
                child.WaitForExit();
            }
            Stopwatch clock = Stopwatch.StartNew();
            while (IsRunning(service) && clock.Elapsed < TimeSpan.FromSeconds(60)) Thread.Sleep(100);
            Check.True(!IsRunning(service), "the service stopped once its host was killed");
        }

        // A process that has not ended (a zombie has).
        private static bool IsRunning(int pid)
        {
            try
            {
                string stat = File.ReadAllText("/proc/" + pid + "/stat");
                int close = stat.LastIndexOf(')');
                return close > 0 && close + 2 < stat.Length && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
            }
            catch (IOException)
            {
                return false;
            }
            catch (UnauthorizedAccessException)
            {
                return false;
            }
        }

        // The wrappers of one client's objects, and every member of each that
        // reaches the core.
        private sealed class Wrappers : IDisposable
        {
            public readonly List<IDisposable> All = new List<IDisposable>();
            public readonly List<Tuple<string, Action>> Members = new List<Tuple<string, Action>>();

            private void Add(string name, Action member) { Members.Add(Tuple.Create(name, member)); }

            public Wrappers()
            {
                var account = new eRDAccount(new m_shared_ptr<eNativeRDAccount>());
                var authorization = new eRDAuthorizationExecutor(account);
                var password = new eRDChangingPassword(new m_shared_ptr<eNativeRDAccount>());
                var address = new eCryptomailAddress(new m_shared_ptr<eNativeCryptomailAddress>());
                var content = new eCryptocontent(new m_shared_ptr<eNativeAttachmentDownload>());
                var empty = new eEmptyCryptocontent();
                var list = new eRDAccounts(IntPtr.Zero);
                var extraLock = new eExtraLock(account);
                var adding = new eEAAddExecutor("a@example.org");
                var settings = new eEAChangeSettingsExecutorSimpleAuth();
                All.AddRange(new IDisposable[] { authorization, password, address, content, empty, list, extraLock, adding, settings,
                                                 account });
                object read;
                Add("authorization Start", () => authorization.Start());
                Add("authorization SetupApproveCode", () => authorization.SetupApproveCode("123-456"));
                Add("authorization SetupPassword", () => authorization.SetupPassword("p"));
                Add("authorization CheckPassword", () => authorization.CheckPassword("p"));
                Add("authorization RestoreStart", () => authorization.RestoreStart());
                Add("authorization Cancel", () => authorization.Cancel());
                Add("authorization State", () => read = authorization.State);
                Add("authorization CurrentFail", () => read = authorization.CurrentFail);
                Add("authorization NextTryAfter", () => read = authorization.NextTryAfter);
                Add("authorization PhoneNumberHint", () => read = authorization.PhoneNumberHint);
                Add("authorization VersionRequired", () => read = authorization.VersionRequired);
                Add("authorization VersionRecommended", () => read = authorization.VersionRecommended);
                Add("password Start", () => password.Start());
                Add("password CheckPassword", () => password.CheckPassword("p"));
                Add("password SetupPassword", () => password.SetupPassword("p"));
                Add("password Cancel", () => password.Cancel());
                Add("password State", () => read = password.State);
                Add("password CurrentFail", () => read = password.CurrentFail);
                Add("password NextTryAfter", () => read = password.NextTryAfter);
                Add("address Email", () => read = address.Email);
                Add("address State", () => read = address.State);
                Add("address CheckResult", () => read = address.CheckResult);
                Add("address SetPhoneNumberResult", () => read = address.SetPhoneNumberResult);
                Add("address UserType", () => read = address.UserType);
                foreach (var c in new[] { Tuple.Create("content", (iCryptocontent)content), Tuple.Create("empty content", (iCryptocontent)empty) })
                {
                    iCryptocontent each = c.Item2;
                    Add(c.Item1 + " StorageType", () => read = each.StorageType);
                    Add(c.Item1 + " Buffer", () => read = each.Buffer);
                    Add(c.Item1 + " DstPath", () => read = each.DstPath);
                }
                Add("service accounts Find", () => list.Find("svc.example.org"));
                Add("service accounts Add", () => list.Add("svc.example.org"));
                Add("service accounts Remove", () => list.Remove("svc.example.org"));
                Add("service accounts Items", () => read = list.Items);
                Add("extra lock IsLocked", () => read = extraLock.IsLocked);
                Add("extra lock UnlockByPassword", () => extraLock.UnlockByPassword("p"));
                Add("addition State", () => read = adding.State);
                Add("addition Cancel", () => adding.Cancel());
                Add("settings change State", () => read = settings.State);
                Add("settings change Apply", () => settings.Apply());
            }

            public void Dispose()
            {
                foreach (IDisposable item in All) item.Dispose();
            }
        }

        // Made while a client is bound, they answer; once DestroyClient ended
        // it (or they were disposed), every member throws
        // ObjectDisposedException rather than answer with stale values.
        [Test]
        public static void WrappersOfAGoneClientOrDisposedOnesThrow()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            using (var folder = new TempFolder())
            {
                var manager = new eClientManager("1.0");
                eLibraryInitResult libraryResult;
                Check.Equal(eClientCreateResult.SUCCESS, manager.CreateClient(Path.Combine(folder.Path, "client"), out libraryResult),
                            "CreateClient");
                iClient client = manager.Client;
                Check.True(Check.PumpUntil(() => client.State != eClientState.INITIALIZING_START, client.Update), "start-up");
                using (var bound = new Wrappers())
                {
                    // A few reads while the client lives: values, not exceptions.
                    foreach (string alive in new[] { "authorization State", "password State", "address State", "content StorageType",
                                                     "empty content DstPath", "service accounts Find", "extra lock IsLocked" })
                        bound.Members.Single(m => m.Item1 == alive).Item2();
                    Check.Equal(string.Empty, new eEmptyCryptocontent().DstPath, "an empty content has no file");
                    Check.True(manager.DestroyClient(), "DestroyClient");
                    foreach (var member in bound.Members)
                        Check.Throws<ObjectDisposedException>(member.Item2, member.Item1 + " after DestroyClient");
                }
                manager.Dispose();
            }
            using (var disposed = new Wrappers())
            {
                disposed.Dispose();
                foreach (var member in disposed.Members) Check.Throws<ObjectDisposedException>(member.Item2, member.Item1 + " after Dispose");
            }
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "every native handle released");
        }

        // The facade follows an account with one logout handler however many
        // of its loaders are cached, and lets it go with the last one; a
        // released loader stays usable until a new loader of its key is asked
        // for, which disposes it (the core loads a link once per account).
        [Test]
        public static void LoadersReleasedLeaveNoHandlerAndANewOneTakesOver()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            var cryptomail = new eCryptomail(IntPtr.Zero);
            var account = new eRDAccount(new m_shared_ptr<eNativeRDAccount>());
            var links = Enumerable.Range(0, 1000)
                            .Select(i => new eQuorvexLink(ConversionTests.LinkText("svc.example.org/2/" + (1000 + i) + "/652721403/1798372475")))
                            .ToList();
            Check.True(links[0].IsValid && links[0].Value != links[1].Value, "links of their own");
            foreach (eQuorvexLink link in links)
            {
                cryptomail.GetLoader(link, account);
                cryptomail.ReleaseLoader(link, account);
            }
            Check.Equal(0, account.LogoutCompleteHandlers, "no handler after a thousand gets and releases");
            var three = links.Take(3).Select(link => cryptomail.GetLoader(link, account)).ToList();
            Check.Equal(1, account.LogoutCompleteHandlers, "one handler for three loaders");
            cryptomail.ReleaseLoader(links[0], account);
            cryptomail.ReleaseLoader(links[1], account);
            Check.Equal(1, account.LogoutCompleteHandlers, "the handler stays with the last loader");
            cryptomail.ReleaseLoader(links[2], account);
            Check.Equal(0, account.LogoutCompleteHandlers, "and goes with it");

            // Released, the loaders are still the host's to read and dispose.
            Check.Equal(eCLoadExecutorState.NONE, three[0].State, "a released loader stays readable");
            var next = (eLoadExecutor)cryptomail.GetLoader(links[0], account);
            Check.True(!ReferenceEquals(next, three[0]), "a new loader after the release");
            Check.Throws<ObjectDisposedException>(() => { eCLoadExecutorState state = three[0].State; },
                                                  "the released loader gave its link over");
            Check.Equal(eCLoadExecutorState.NONE, three[1].State, "a loader of another link is left alone");
            ((IDisposable)three[1]).Dispose();
            ((IDisposable)three[2]).Dispose();
            cryptomail.Dispose();
            Check.Throws<ObjectDisposedException>(() => { eCLoadExecutorState state = next.State; }, "the cached loader goes with the facade");
            Check.Equal(0, account.LogoutCompleteHandlers, "no handler after the facade's Dispose");
            account.Dispose();
            foreach (eQuorvexLink link in links) link.Dispose();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "every native handle released");
        }
    }

    // Run by AProcessThatEndsWithTheClientOpenEndsCleanly as a child process:
    // an account logged in, its service account and a recipient's
    // authorized, a cryptomail with a large attachment uploading; then Main
    // returns with the manager, the client and the send as they are. The mail
    // servers and the local service stop on their own once it has ended.
    public static class ExitingHost
    {
        internal const string kFolderVariable = "ZVK_EXITING_HOST_FOLDER";
        internal const string kWayVariable = "ZVK_EXITING_HOST_WAY";
        internal const string kUnderWayLine = "the send is under way at the end of Main";
        // The way in which a worker thread's exception ends the host.
        internal const string kWorkerThrows = "worker-throws";
        internal const string kWorkerThrowsLine = "the worker thread throws";

        [Test]
        public static void MainEndsWithTheClientOpen()
        {
            string path = Environment.GetEnvironmentVariable(kFolderVariable);
            if (string.IsNullOrEmpty(path)) throw new SkipTest("runs as the child of HostEdgesTests");
            var servers = new MailServers();
            if (!servers.IsRunning || LocalService.Program() == null)
            {
                Console.WriteLine("peers not available: " + servers.Error);
                Console.Out.Flush();
                Environment.Exit(77);
            }
            var service = new LocalService(CryptomailTests.kService);
            var refusing = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp);
            refusing.Bind(new IPEndPoint(IPAddress.Loopback, 0));
            Directory.CreateDirectory(path);
            File.WriteAllText(Path.Combine(path, "client_api_with_email.set"),
                              EmailAccountTests.ClientSettings(servers, ((IPEndPoint)refusing.LocalEndPoint).Port));
            File.WriteAllText(Path.Combine(path, "client_api_v1.set"),
                              "client_api_lobby_operation_obtain_address_locator_addressNS " + service.NameServer() + "\n");
            var log = new RecordingLogManager();
            var manager = new eClientManager("1.0", log);
            eLibraryInitResult libraryResult;
            Check.Equal(eClientCreateResult.SUCCESS, manager.CreateClient(path, out libraryResult), "CreateClient");
            iClient client = manager.Client;
            Check.True(Check.PumpUntil(() => client.State != eClientState.INITIALIZING_START, client.Update), "start-up");
            var made = new List<IDisposable>();
            string recipient = servers.Get("user") + "@mail.localhost";
            iRDAccount from = CryptomailTests.Registered(client, servers, service, CryptomailTests.kSender, made, log);
            CryptomailTests.Registered(client, servers, service, recipient, made, log);
            eClientCryptomailSendStartResult started;
            var sender = (eSendExecutor)client.Cryptomail.GetSender(from, out started);
            Check.Equal(eClientCryptomailSendStartResult.SUCCESS, started, "GetSender");
            Check.True(Check.PumpUntil(() => sender.State == eCSendExecutorState.EDIT, client.Update), "EDIT");
            CryptomailTests.AddCheckedRecipient(client, sender, recipient);
            byte[] large = new byte[32 * 1024 * 1024];
            new Random(11).NextBytes(large);
            iAttachmentUpload upload;
            Check.Equal(eCryptomailExecutorSenderSetupResult.SUCCESS, sender.SetupSubject("Left open"), "subject");
            Check.Equal(eCryptomailExecutorSenderAttachmentAddResult.SUCCESS, sender.AttachmentAdd("large.bin", large, out upload),
                        "attachment");
            Check.Equal(eCryptomailSendStartResult.SUCCESS, sender.Send(), "Send");
            Check.True(Check.PumpUntil(() => sender.State == eCSendExecutorState.UPLOADING_ATTACHMENTS ||
                                             sender.State == eCSendExecutorState.FAIL, client.Update), "uploading");
            Check.Equal(eCSendExecutorState.UPLOADING_ATTACHMENTS, sender.State, "uploading");
            Console.WriteLine(kUnderWayLine);
            Console.Out.Flush();
            if (Environment.GetEnvironmentVariable(kWayVariable) != kWorkerThrows) return;
            // The main thread pumps on; a worker thread of the host throws.
            int updates = 0;
            var worker = new Thread(() =>
            {
                while (Volatile.Read(ref updates) < 100) Thread.Yield();
                Console.WriteLine(kWorkerThrowsLine);
                Console.Out.Flush();
                throw new InvalidOperationException(kWorkerThrowsLine);
            });
            worker.Start();
            Stopwatch clock = Stopwatch.StartNew();
            while (clock.Elapsed < TimeSpan.FromMinutes(1))
            {
                client.Update();
                Interlocked.Increment(ref updates);
            }
            Console.WriteLine("the process did not end");
            Console.Out.Flush();
            Environment.Exit(98);
        }
    }

    // Run by AKilledHostLeavesNoLocalServiceBehind as a child process: starts
    // the local service, says its process id, and waits to be killed.
    public static class ServiceHoldingHost
    {
        internal const string kVariable = "ZVK_SERVICE_HOLDING_HOST";
        internal const string kPidLine = "local service pid ";

        [Test]
        public static void HoldsTheServiceUntilKilled()
        {
            if (string.IsNullOrEmpty(Environment.GetEnvironmentVariable(kVariable)))
                throw new SkipTest("runs as the child of HostEdgesTests");
            var service = new LocalService(CryptomailTests.kService);
            service.NameServer();
            Console.WriteLine(kPidLine + service.Id);
            Console.Out.Flush();
            Thread.Sleep(120000);
            service.Dispose();
        }
    }
}
