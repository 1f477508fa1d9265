// What a host does to the layer that the other fixtures do not: it disposes
// the manager or destroys the client from inside an event raised during
// Update (the work waits until Update has returned), and it throws and
// catches NullReferenceExceptions, which Mono raises through SIGSEGV (the
// crash handler leaves them to Mono and writes no dump, yet still reports a
// later native fault: checked in a child process, CrashingHost); texts
// holding NUL or half a surrogate pair, which the core cannot carry, are
// refused; null arguments and calls after Dispose (or after the client is
// gone) throw as .NET's do.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using xClientInterfaces;

namespace xClientWithEmailAPI.Tests
{
    public static class HostSurvivalTests
    {
        private static eClientManager Started(string path, RecordingLogManager log)
        {
            var manager = new eClientManager("1.0", log);
            eLibraryInitResult libraryResult;
            Check.Equal(eClientCreateResult.SUCCESS, manager.CreateClient(path, out libraryResult), "CreateClient");
            return manager;
        }

        [Test]
        public static void DisposeOrDestroyInsideAnEventWaitsForUpdateToReturn()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            using (var folder = new TempFolder())
            {
                string path = Path.Combine(folder.Path, "client");
                foreach (bool dispose in new[] { true, false })
                {
                    var log = new RecordingLogManager();
                    eClientManager manager = Started(path, log);
                    iClient client = manager.Client;
                    // Wrappers of this client's objects, made while it is bound.
                    var cryptomail = (eCryptomail)client.Cryptomail;
                    iEmailAccounts accounts = client.EmailAccounts;
                    var sender = new eSendExecutor(cryptomail.Native);
                    var link = new eQuorvexLink("swc://v1_abc");
                    var loader = new eLoadExecutor(cryptomail.Native, link);
                    var attachment = new eAttachment(new m_shared_ptr<eNativeAttachmentDownload>());
                    Check.Equal(eCLoadExecutorState.NONE, loader.State, "alive while the client is");
                    bool inHandler = false;
                    eClientState stateInHandler = eClientState.CLOSED;
                    bool destroyQueued = false;
                    client.StateChange += (s, args) =>
                    {
                        if (args.Current != eClientState.INITIALIZED) return;
                        inHandler = true;
                        if (dispose)
                        {
                            manager.Dispose();
                        }
                        else
                        {
                            destroyQueued = manager.DestroyClient();
                            Check.Equal(false, manager.DestroyClient(), "a second request while one is queued");
                        }
                        // Nothing has happened yet: the core is still below.
                        stateInHandler = client.State;
                    };
                    Check.True(Check.PumpUntil(() => inHandler, client.Update), "INITIALIZED reached the handler");
                    Check.Equal(eClientState.INITIALIZED, stateInHandler, "the client lives on inside the handler");
                    Check.Equal(eClientState.CLOSED, client.State, "closed once Update returned");
                    Check.True(client.EmailAccounts == null && client.Cryptomail == null, "wrappers unbound");
                    if (!dispose) Check.True(destroyQueued, "DestroyClient inside the handler answers true");
                    // The client is gone: what was made of it counts as disposed.
                    Check.Throws<ObjectDisposedException>(() => { eCSendExecutorState state = sender.State; }, "sender State");
                    Check.Throws<ObjectDisposedException>(() => sender.Send(), "sender Send");
                    Check.Throws<ObjectDisposedException>(() => { eCLoadExecutorState state = loader.State; }, "loader State");
                    Check.Throws<ObjectDisposedException>(() => loader.Load(), "loader Load");
                    Check.Throws<ObjectDisposedException>(() => { eAttachmentState state = attachment.State; }, "attachment State");
                    eClientCryptomailSendStartResult started;
                    Check.Throws<ObjectDisposedException>(() => cryptomail.GetSender(null, out started), "facade GetSender");
                    Check.Throws<ObjectDisposedException>(() => accounts.Find("a@example.org"), "account list Find");
                    sender.Dispose();
                    loader.Dispose();
                    attachment.Dispose();
                    link.Dispose();
                    lock (log.Lines)
                        Check.True(log.Lines.Any(l => l.StartsWith("Client Info:Closed (")), "the unbinding logged");
                    manager.Dispose();
                    // The process's client is gone: a new one can be made.
                    var again = new eClientManager("1.0");
                    eLibraryInitResult libraryResult;
                    Check.Equal(eClientCreateResult.SUCCESS, again.CreateClient(path, out libraryResult), "a new client");
                    again.Dispose();
                }
            }
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "every native handle released");
        }

        // .NET's conventions: a null argument is ArgumentNullException, a call
        // after Dispose ObjectDisposedException.
        [Test]
        public static void NullArgumentsAndDisposedWrappers()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            var manager = new eClientManager("1.0");
            eLibraryInitResult libraryResult;
            Check.Equal("path", Check.Throws<ArgumentNullException>(() => manager.CreateClient(null, out libraryResult), "CreateClient").ParamName,
                        "CreateClient names its parameter");
            var cryptomail = new eCryptomail(IntPtr.Zero);
            var link = new eQuorvexLink("swc://v1_abc");
            var loader = new eLoadExecutor(IntPtr.Zero, link);
            eClientCryptomailSendStartResult started;
            var nulls = new Tuple<string, string, Action>[]
            {
                Tuple.Create<string, string, Action>("GetSender", "account", () => cryptomail.GetSender(null, out started)),
                Tuple.Create<string, string, Action>("GetLoader link", "link", () => cryptomail.GetLoader(null, null)),
                Tuple.Create<string, string, Action>("GetLoader account", "account", () => cryptomail.GetLoader(link, null)),
                Tuple.Create<string, string, Action>("ReleaseLoader", "link", () => cryptomail.ReleaseLoader(null, null)),
                Tuple.Create<string, string, Action>("SetResourceRecalled", "link", () => cryptomail.SetResourceRecalled(null)),
                Tuple.Create<string, string, Action>("LoadAttachment", "attachment", () => loader.LoadAttachment(null, "x")),
                Tuple.Create<string, string, Action>("AttachmentDeliveryInfosGet", "attachment",
                                                     () => loader.AttachmentDeliveryInfosGet(null)),
            };
            foreach (var c in nulls) Check.Equal(c.Item2, Check.Throws<ArgumentNullException>(c.Item3, c.Item1).ParamName, c.Item1);

            loader.Dispose();
            loader.Dispose();
            Check.Throws<ObjectDisposedException>(() => { eCLoadExecutorState state = loader.State; }, "loader State");
            Check.Throws<ObjectDisposedException>(() => loader.Load(), "loader Load");
            Check.Throws<ObjectDisposedException>(() => { IEnumerable<iAttachment> all = loader.Attachments; }, "loader Attachments");
            var sender = new eSendExecutor(IntPtr.Zero);
            sender.Dispose();
            Check.Throws<ObjectDisposedException>(() => { eCSendExecutorState state = sender.State; }, "sender State");
            Check.Throws<ObjectDisposedException>(() => sender.SetupSubject("s"), "sender SetupSubject");
            Check.Throws<ObjectDisposedException>(() => sender.Cancel(), "sender Cancel");
            cryptomail.Dispose();
            Check.Throws<ObjectDisposedException>(() => cryptomail.GetLoader(link, null), "facade GetLoader");
            manager.Dispose();
            Check.Throws<ObjectDisposedException>(() => manager.CreateClient("/tmp", out libraryResult), "manager CreateClient");
            Check.Throws<ObjectDisposedException>(() => manager.DestroyClient(), "manager DestroyClient");
            link.Dispose();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "every native handle released");
        }

        // A NUL would end the text early in the core: "before\0after" would be
        // stored as "before", "a@example.org\0junk" accepted as a@example.org.
        [Test]
        public static void TextsHoldingNulAreRefused()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            var sender = new eSendExecutor(IntPtr.Zero);
            iAttachmentUpload attachment;
            var cases = new Tuple<string, string, Action>[]
            {
                Tuple.Create<string, string, Action>("subject", "subject", () => sender.SetupSubject("before\0after")),
                Tuple.Create<string, string, Action>("content", "content", () => sender.SetupContent("<p>\0</p>")),
                Tuple.Create<string, string, Action>("address", "email",
                                                     () => sender.AddressAdd(eCryptomailAddressType.TO, "a@example.org\0junk")),
                Tuple.Create<string, string, Action>("address removal", "email",
                                                     () => sender.AddressDelete(eCryptomailAddressType.CC, "a@example.org\0")),
                Tuple.Create<string, string, Action>("phone", "phoneNumber",
                                                     () => sender.AddressPhoneSetup("a@example.org", "+1\0 555")),
                Tuple.Create<string, string, Action>("attachment name", "name",
                                                     () => sender.AttachmentAdd("evil\0.exe", new byte[3], out attachment)),
                Tuple.Create<string, string, Action>("attachment file", "filePathName",
                                                     () => sender.AttachmentAdd("a.txt", "/tmp/a\0b", 3, out attachment)),
            };
            foreach (var c in cases)
            {
                ArgumentException refused = Check.Throws<ArgumentException>(c.Item3, c.Item1);
                Check.Equal(c.Item2, refused.ParamName, c.Item1 + ": the parameter named");
            }
            // Half a surrogate pair has no UTF-8 form: the core would get
            // U+FFFD instead, so it is refused the same way; a whole pair passes.
            foreach (string text in new[] { "\uD800", "lone \uDC00 low", "high at the end \uDBFF", "\uDE00\uD83D" })
            {
                Check.Equal("subject", Check.Throws<ArgumentException>(() => sender.SetupSubject(text), "a lone surrogate").ParamName,
                            "the parameter named");
                Check.Throws<ArgumentException>(() => sender.AddressAdd(eCryptomailAddressType.TO, text + "@example.org"),
                                                "a lone surrogate in an address");
            }
            Check.Equal(4, NativeMethods.Utf8("\uD83D\uDE00").Length - 1, "a whole pair is one four-byte character");
            sender.Dispose();
            var manager = new eClientManager("1.0");
            Check.Throws<ArgumentException>(() => manager.CreateLink("swc://v1_\0"), "link");
            Check.Throws<ArgumentException>(() => manager.CreateEmailConnectionSettings("mail\0.example.org", 993,
                                                                                         eConnectionEncryption.TLS), "server");
            eLibraryInitResult libraryResult;
            Check.Throws<ArgumentException>(() => manager.CreateClient("/tmp/zvk\0data", out libraryResult), "data folder");
            Check.True(manager.Client == null, "no client for a refused folder");
            manager.Dispose();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "every native handle released");
        }

        [Test]
        public static void CaughtNullReferencesLeaveNoDumpAndANativeFaultIsStillReported()
        {
            using (var folder = new TempFolder())
            {
                string path = Path.Combine(folder.Path, "client");
                var start = new ProcessStartInfo(Process.GetCurrentProcess().MainModule.FileName,
                                                 "--debug \"" + typeof(Runner).Assembly.Location + "\" CrashingHost")
                {
                    UseShellExecute = false,
                    RedirectStandardOutput = true,
                    RedirectStandardError = true,
                };
                start.EnvironmentVariables[CrashingHost.kFolderVariable] = path;
                // Mono's own report of the native crash needs no debugger.
                start.EnvironmentVariables["MONO_DEBUG"] = "no-gdb-backtrace";
                string output;
                using (Process child = Process.Start(start))
                {
                    child.ErrorDataReceived += (sender, args) => {};
                    child.BeginErrorReadLine();
                    output = child.StandardOutput.ReadToEnd();
                    Check.True(child.WaitForExit(120000), "the child ended");
                    Check.True(child.ExitCode != 0, "the child died of its fault");
                }
                Check.True(output.Contains(CrashingHost.kCaughtLine + "0"), "no dump after the caught exceptions: " + output);
                Check.True(!output.Contains(CrashingHost.kSurvivedLine), "the native fault ended the child: " + output);
                string[] dumps = Directory.GetFiles(Path.Combine(path, "dump"), "*.dmp");
                Check.Equal(1, dumps.Length, "one dump: the native fault's");
                string report = File.ReadAllText(dumps[0]);
                Check.True(report.Contains("Program will be terminated.") && report.Contains("[0x10] [EXCEPTION_ACCESS_VIOLATION]"),
                           "the native fault's report: " + report);
            }
        }
    }

    // Run by CaughtNullReferencesLeaveNoDumpAndANativeFaultIsStillReported as
    // a child process: starts a client (its worker threads install the crash
    // handler), throws and catches null references, says how many dumps the
    // data folder holds, then faults in the native library.
    public static class CrashingHost
    {
        internal const string kFolderVariable = "ZVK_CRASHING_HOST_FOLDER";
        internal const string kCaughtLine = "caught null references; dumps: ";
        internal const string kSurvivedLine = "survived the native fault";

        private sealed class Holder
        {
            public string Text = "x";
        }

        [Test]
        public static void NullReferencesThenANativeFault()
        {
            string path = Environment.GetEnvironmentVariable(kFolderVariable);
            if (string.IsNullOrEmpty(path)) throw new SkipTest("runs as the child of HostSurvivalTests");
            var manager = new eClientManager("1.0");
            eLibraryInitResult libraryResult;
            Check.Equal(eClientCreateResult.SUCCESS, manager.CreateClient(path, out libraryResult), "CreateClient");
            iClient client = manager.Client;
            Check.True(Check.PumpUntil(() => client.State != eClientState.INITIALIZING_START, client.Update), "start-up");
            int caught = 0;
            Holder holder = null;
            for (int i = 0; i < 50; ++i)
            {
                try
                {
                    string text = holder.Text;
                    Console.WriteLine(text);
                }
                catch (NullReferenceException)
                {
                    ++caught;
                }
                client.Update();
            }
            Check.Equal(50, caught, "every null reference caught");
            int dumps = Directory.GetFiles(Path.Combine(path, "dump"), "*.dmp").Length;
            Console.WriteLine(kCaughtLine + dumps);
            Console.Out.Flush();
            // A handle that is no handle: the library faults reading it.
            NativeMethods.zvk_object_release(new IntPtr(0x10));
            Console.WriteLine(kSurvivedLine);
            manager.Dispose();
        }
    }
}
