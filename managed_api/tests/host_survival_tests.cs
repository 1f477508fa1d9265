// What a host does to the layer that the other fixtures do not: it disposes
// the manager or destroys the client from inside an event raised during
// Update (the work waits until Update has returned), and it throws and
// catches NullReferenceExceptions, which Mono raises through SIGSEGV (the
// crash handler leaves them to Mono and writes no dump, yet still reports a
// later native fault: checked in a child process, CrashingHost).
using System;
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
                    bool inHandler = false;
                    eClientState stateInHandler = eClientState.CLOSED;
                    bool destroyQueued = false;
                    client.StateChange += (sender, args) =>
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
