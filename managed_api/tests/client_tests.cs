// The client manager and the client on the real native library: a client
// created in a new data folder reaches INITIALIZED through Update and is
// destroyed once; a second client is refused; a folder that cannot be made
// fails before the core is called; a state handler that throws reaches the
// host's call without taking the process or the client's bookkeeping down.
using System;
using System.Collections.Generic;
using System.IO;
using xClientInterfaces;

namespace xClientWithEmailAPI.Tests
{
    public static class ClientTests
    {
        private static string StateLine(eClientState current, eClientState previous)
        {
            return string.Format("Client Info: + StateChange(curr:{0,-20}, prev:{1,-20})", current, previous);
        }

        [Test]
        public static void CreateUpdateAndDestroy()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            var log = new RecordingLogManager();
            using (var folder = new TempFolder())
            {
                string path = Path.Combine(folder.Path, "data", "client");
                var manager = new eClientManager("1.0", log);
                Check.True(log.Has("ClientManager Info:" + new string('=', 95)), "session rule logged");
                eLibraryInitResult libraryResult;
                Check.Equal(eClientCreateResult.SUCCESS, manager.CreateClient(path, out libraryResult), "CreateClient");
                Check.Equal(eLibraryInitResult.SUCCESS, libraryResult, "library result");
                Check.True(Directory.Exists(path), "data folder made with its parents");
                Check.True(log.Has("Client Info:new Client(INITIALIZING_START, path:" + path + ")"), "binding logged");
                iClient client = manager.Client;
                Check.True(client != null && client.EmailAccounts != null && client.Cryptomail != null, "client bound");

                var changes = new List<ClientStateChangeEventArgs>();
                client.StateChange += (sender, args) =>
                {
                    Check.True(ReferenceEquals(sender, client), "sender is the client");
                    changes.Add(args);
                };
                Check.True(Check.PumpUntil(() => client.State != eClientState.INITIALIZING_START, client.Update),
                           "start-up settles");
                Check.Equal(eClientState.INITIALIZED, client.State, "state");
                Check.Equal(1, changes.Count, "one change while starting");
                Check.Equal(eClientState.INITIALIZED, changes[0].Current, "current");
                Check.Equal(eClientState.INITIALIZING_START, changes[0].Previous, "previous");
                Check.True(log.Has(StateLine(eClientState.INITIALIZED, eClientState.INITIALIZING_START)), "change logged");
                client.Update();
                client.Resume();
                client.Suspend();
                client.UpdateUIActive();

                // Settings are snapshots: a changed copy counts only once it is set up.
                iSettings settings = client.Settings;
                Check.True(!ReferenceEquals(settings, client.Settings), "a new snapshot per read");
                settings.UseExtraLock = true;
                settings.DropAuthorizationTimeout = eDropAuthorizationTimeout.ON_6_HOURS;
                Check.Equal(false, client.Settings.UseExtraLock, "unchanged before SetupSettings");
                client.SetupSettings(settings);
                Check.Equal(true, client.Settings.UseExtraLock, "use extra lock");
                Check.Equal(eDropAuthorizationTimeout.ON_6_HOURS, client.Settings.DropAuthorizationTimeout, "timeout");
                client.SetupCrashReportSettings(manager.CreateCrashReporterSettings(false, true, false));
                iCrashReportSettings crash = client.CrashReportSettings;
                Check.True(!crash.Enabled && crash.OnlyWithWifi && !crash.SendAutomatically, "crash-report settings");
                Check.Equal(false, client.ReportCrash(Path.Combine(folder.Path, "dump.txt")), "crash reports disabled");

                // A second manager finds the process's client and binds nothing.
                var second = new eClientManager("1.0");
                Check.Equal(eClientCreateResult.FAIL_ALREADY_CREATED, second.CreateClient(path, out libraryResult),
                            "second CreateClient");
                Check.True(second.Client == null, "nothing bound");
                Check.Equal(eClientState.INITIALIZED, client.State, "first client untouched");
                second.Dispose();

                changes.Clear();
                Check.True(manager.DestroyClient(), "first DestroyClient");
                Check.Equal(false, manager.DestroyClient(), "second DestroyClient");
                Check.Equal(eClientState.CLOSED, client.State, "closed");
                Check.True(ReferenceEquals(manager.Client, client), "the manager keeps its client");
                Check.True(client.EmailAccounts == null && client.Cryptomail == null, "wrappers unbound");
                Check.True(client.Settings == null && client.CrashReportSettings == null, "no settings unbound");
                Check.Equal(3, changes.Count, "closing changes");
                Check.Equal(eClientState.CLOSED, changes[2].Current, "last change");
                client.Update();  // unbound: nothing happens
                manager.Dispose();
                Check.True(manager.Client == null, "disposed manager has no client");
                Check.True(log.Has("ClientManager Info:" + new string('-', 95)), "end rule logged");
                manager.Dispose();
            }
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "native handles left");
        }

        [Test]
        public static void FolderThatCannotBeMadeFailsBeforeTheCore()
        {
            using (var folder = new TempFolder())
            {
                string file = Path.Combine(folder.Path, "file");
                File.WriteAllText(file, "not a folder");
                var manager = new eClientManager("1.0");
                TextWriter console = Console.Out;
                var captured = new StringWriter();
                Console.SetOut(captured);
                Exception error;
                try
                {
                    eLibraryInitResult libraryResult;
                    error = Check.Throws<Exception>(() => manager.CreateClient(Path.Combine(file, "data"), out libraryResult),
                                                    "CreateClient under a file");
                }
                finally
                {
                    Console.SetOut(console);
                }
                Check.Equal("InitializeRdSettings", error.Message, "message");
                Check.True(captured.ToString().StartsWith("The initializing of the file structure failed: "),
                           "console line: " + captured);
                Check.True(manager.Client == null, "nothing bound");
                Check.Equal(false, manager.DestroyClient(), "nothing to destroy");
            }
        }

        private sealed class HandlerFailure : Exception
        {
            public HandlerFailure(string message) : base(message) {}
        }

        [Test]
        public static void ThrowingHandlerReachesTheCallerAndTheClientGoesOn()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            using (var folder = new TempFolder())
            using (var manager = new eClientManager("1.0", new RecordingLogManager()))
            {
                eLibraryInitResult libraryResult;
                Check.Equal(eClientCreateResult.SUCCESS, manager.CreateClient(folder.Path, out libraryResult), "create");
                iClient client = manager.Client;
                var seen = new List<eClientState>();
                client.StateChange += (sender, args) =>
                {
                    seen.Add(args.Current);
                    if (args.Current == eClientState.INITIALIZED || args.Current == eClientState.CLOSING_START)
                        throw new HandlerFailure("handler failed on " + args.Current);
                };
                HandlerFailure fromUpdate = null;
                Check.True(Check.PumpUntil(() => client.State != eClientState.INITIALIZING_START, () =>
                {
                    try
                    {
                        client.Update();
                    }
                    catch (HandlerFailure failure)
                    {
                        fromUpdate = failure;
                    }
                }), "start-up settles");
                Check.True(fromUpdate != null, "Update rethrew the handler's exception");
                Check.Equal("handler failed on INITIALIZED", fromUpdate.Message, "message");
                Check.Equal(eClientState.INITIALIZED, client.State, "the client started all the same");
                client.Update();  // nothing pending any more

                // The core shuts down completely; the exception comes after the
                // wrapper has unbound the native client.
                HandlerFailure fromDestroy = Check.Throws<HandlerFailure>(() => manager.DestroyClient(), "DestroyClient");
                Check.Equal("handler failed on CLOSING_START", fromDestroy.Message, "message");
                Check.Equal(eClientState.CLOSED, client.State, "closed");
                Check.True(client.EmailAccounts == null, "unbound");
                Check.Equal(false, manager.DestroyClient(), "nothing left to destroy");
                Check.Equal(eClientState.CLOSED, seen[seen.Count - 1], "every closing change was raised");
            }
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "native handles left");
        }
    }
}
