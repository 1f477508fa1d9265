// The service-account wrappers on the real native library: an IMAP/SMTP
// account on Dovecot and Postfix (testing/mail_servers.sh), its service
// account at the local service (zvk_local_service, a child process on
// loopback) added, registered with the approval code the local service
// prints, its password changed, logged out, authorized again with the new
// password after a refused old one, and removed.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Net;
using System.Net.Sockets;
using System.Text.RegularExpressions;
using xClientInterfaces;
using xClientPeers;

namespace xClientWithEmailAPI.Tests
{
    public static class ServiceAccountTests
    {
        private const string kService = "svc.example.org";
        private const string kAddress = "Tester@Example.org";

        [Test]
        public static void RegisterChangePasswordLogOutAuthorizeAgainAndRemove()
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
                    string path = Path.Combine(folder.Path, "client");
                    Directory.CreateDirectory(path);
                    // The extra lock, once switched on, closes at the first Update.
                    File.WriteAllText(Path.Combine(path, "client_api_with_email.set"),
                                      EmailAccountTests.ClientSettings(servers, ((IPEndPoint)refusing.LocalEndPoint).Port) +
                                      "client_with_email_api_timeToExtraLockInForeground 0\n");
                    // The service library reads its own file, before the e-mail core's.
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
                        // The service takes only addresses with a full domain; the
                        // servers' user logs in by its own address.
                        iEmailAccount account = EmailAccountTests.AddServersAccount(client, client.EmailAccounts, servers, kAddress, made);
                        Check.True(account != null, "e-mail account");
                        Run(manager, client, account.RDAccounts, service, kAddress, log, made);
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

        private static void Run(iClientManager manager, iClient client, iRDAccounts list, LocalService service, string address, RecordingLogManager log,
                                List<IDisposable> made)
        {
            Check.True(list.Find(kService) == null, "no service account yet");
            Check.Equal(0, list.Items.Count(), "none listed");
            var added = new List<RDEventArgs>();
            list.AddComplete += (sender, args) =>
            {
                Check.True(ReferenceEquals(sender, list), "sender is the list");
                added.Add(args);
            };
            Check.Equal(eRDAccountAddStartResult.SUCCESS, list.Add(kService), "Add");
            Check.True(Check.PumpUntil(() => added.Count > 0, client.Update), "AddComplete");
            Check.Equal(kService, added.Single().Service, "added service");
            Check.True(added.Single() is RDAddCompleteEventArgs, "the layer's event class");

            // One wrapper per service account, whether Find or Items made it.
            iRDAccount found = list.Find(kService);
            Check.True(found != null && ReferenceEquals(found, list.Find(kService)), "Find before Items: the same wrapper each time");
            FindsLeaveNoHandle(list);
            iRDAccount account = list.Items.Single();
            Check.True(ReferenceEquals(found, account), "Items lists the wrapper Find made");
            Check.True(ReferenceEquals(account, list.Items.Single()), "Items keeps its wrapper");
            Check.True(ReferenceEquals(account, list.Find(kService)), "Find answers the listed wrapper");
            Check.Equal(kService, account.Service, "service");
            Check.Equal(address, account.Email, "e-mail");
            Check.Equal(eRDState.LOGGED_OUT, account.State, "stored, logged out");

            var states = new List<RDStateChangeEventArgs>();
            account.StateChange += (sender, args) =>
            {
                Check.True(ReferenceEquals(sender, account), "state: sender is the account");
                states.Add(args);
            };
            // Each call makes an executor of its own; these two are never started.
            var spare = (eRDAuthorizationExecutor)account.GetAuthorizingExecutor();
            made.Add(spare);
            var other = (eRDAuthorizationExecutor)account.GetAuthorizingExecutor();
            made.Add(other);
            Check.True(!ReferenceEquals(spare, other), "a new executor on every call");
            HandlerThrowsDuringStart(client, account, made);
            const string password = "correct horse battery";
            Authorize(client, account, service, address, password, null, made, log);
            Check.Equal(eRDState.AUTHORIZED, account.State, "authorized");
            Check.True(states.Any(s => s.Current == eRDState.AUTHORIZED), "StateChange reached the host");
            Check.True(log.Lines.Any(l => l.Contains("Info: + StateChange(curr:AUTHORIZED")), "state logged");
            Check.Equal(eRegistrationStatus.REGISTERED, account.RegistrationStatus, "registered");
            IList<iCountryPhoneCode> countries = account.SupportedCountries;
            Check.Equal("US,GB,DE", string.Join(",", countries.Select(c => c.CountryCode)), "supported countries, in order");
            Check.Equal("+1", countries[0].CallingCode, "calling code");
            Check.True(!ReferenceEquals(countries, account.SupportedCountries), "a new list on each read");

            // The password change, step by step.
            const string renewed = "battery staple horse";
            var changing = (eRDChangingPassword)account.GetChangingExecutor();
            made.Add(changing);
            var steps = new List<RDChangingPasswordEventArgs>();
            changing.StateChange += (sender, args) =>
            {
                Check.True(ReferenceEquals(sender, changing), "change: sender is the executor");
                steps.Add(args);
            };
            Check.Equal(eRDAccountChangePasswordStartResult.SUCCESS, changing.Start(), "ChangePassword");
            Check.Equal("ChangeExecutor", Check.Throws<ArgumentException>(() => changing.Start(), "second Start").Message, "message");
            Check.True(Check.PumpUntil(() => changing.State == eRDChangingPasswordState.WAIT_CURRENT_PASSWORD, client.Update),
                       "asks for the current password, state " + changing.State);
            // A wrong current password is refused and asked for again.
            Check.Equal(eRDExecutorStartResult.SUCCESS, changing.CheckPassword("not the password"), "wrong current password");
            Check.Equal(eRDExecutorStartResult.FAIL_REQUEST_ORDER, changing.CheckPassword(password), "while checking");
            Check.True(Check.PumpUntil(() => steps.Count(c => c.Current == eRDChangingPasswordState.WAIT_CURRENT_PASSWORD) >= 2 ||
                                             changing.State == eRDChangingPasswordState.FAIL, client.Update),
                       "asked again, state " + changing.State);
            Check.Equal(eRDChangingPasswordState.WAIT_CURRENT_PASSWORD, changing.State, "waits for the current password");
            Check.True(changing.CurrentFail == eRDAuthorizationExecutorFail.AUTH_CHANGE_INVALID ||
                       changing.CurrentFail == eRDAuthorizationExecutorFail.AUTH_CHANGE_INVALID_TRY_LATER,
                       "wrong current password's failure: " + changing.CurrentFail);
            Check.Equal(eRDExecutorStartResult.SUCCESS, changing.CheckPassword(password), "current password");
            Check.True(Check.PumpUntil(() => changing.State == eRDChangingPasswordState.WAIT_NEW_PASSWORD ||
                                             changing.State == eRDChangingPasswordState.FAIL, client.Update), "checked");
            Check.Equal(eRDChangingPasswordState.WAIT_NEW_PASSWORD, changing.State, "asks for the new password");
            Check.Equal(eRDExecutorStartResult.SUCCESS, changing.SetupPassword(renewed), "new password");
            Check.True(Check.PumpUntil(() => changing.State == eRDChangingPasswordState.SUCCESS_SET ||
                                             changing.State == eRDChangingPasswordState.FAIL, client.Update), "set");
            Check.Equal(eRDChangingPasswordState.SUCCESS_SET, changing.State, "password changed");
            Check.Equal(eRDChangingPasswordState.SUCCESS_SET, steps.Last().Current, "last step reported");

            // Logout, then the old password is refused and the new one enters.
            int logouts = 0;
            account.LogoutComplete += (sender, args) =>
            {
                Check.True(ReferenceEquals(sender, account) && args is LogoutCompleteEventArgs, "logout event");
                ++logouts;
            };
            Check.Equal(eRDAccountLogoutStartResult.SUCCESS, account.Logout(), "Logout");
            Check.True(Check.PumpUntil(() => logouts > 0 && account.State == eRDState.LOGGED_OUT, client.Update), "logged out");
            Check.True(log.Lines.Any(l => l.EndsWith("Info:< Logout() < SUCCESS")), "logout logged");
            Authorize(client, account, service, address, renewed, password, made, log);
            Check.Equal(eRDState.AUTHORIZED, account.State, "authorized with the new password");

            ExtraLock(manager, client, account, renewed, log);

            // Removal disposes the wrapper after the event.
            var removed = new List<RDEventArgs>();
            list.RemoveComplete += (sender, args) =>
            {
                Check.True(!((eRDAccount)account).IsDisposed, "disposed only after the event");
                removed.Add(args);
            };
            Check.Equal(eRDAccountRemoveStartResult.FAIL_NOT_FOUND, list.Remove("other.example.org"), "unknown service");
            Check.Equal(eRDAccountRemoveStartResult.SUCCESS, list.Remove(kService), "Remove");
            Check.True(Check.PumpUntil(() => removed.Count > 0, client.Update), "RemoveComplete");
            Check.True(account.IsDisposed, "the removed account's wrapper is disposed");
            Check.Throws<ObjectDisposedException>(() => { eRDState state = account.State; }, "a removed account's State");
            Check.Throws<ObjectDisposedException>(() => account.Logout(), "a removed account's Logout");
            Check.True(list.Find(kService) == null, "gone");
        }

        // Find answers the account's one wrapper: the native handle each
        // lookup takes is let go at once, so repeated Finds add none.
        private static void FindsLeaveNoHandle(iRDAccounts list)
        {
            // Earlier garbage goes first, so that the count is this test's own.
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            long before = Bridge.LiveNativeObjects;
            FindMany(list, 1000);
            Check.Equal(before, Bridge.LiveNativeObjects, "a thousand Finds of one account hold no handle of their own");
        }

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
        private static void FindMany(iRDAccounts list, int count)
        {
            for (int i = 0; i < count; ++i) Check.True(list.Find(kService) != null, "found");
        }

        // A host handler that throws while Start runs: its exception reaches
        // the host, and the executor holds the authorization that the core
        // started all the same, so it follows the core's states and cancels
        // it; a later authorization of the account starts as usual.
        private static void HandlerThrowsDuringStart(iClient client, iRDAccount account, List<IDisposable> made)
        {
            var executor = (eRDAuthorizationExecutor)account.GetAuthorizingExecutor();
            made.Add(executor);
            var seen = new List<eRDAuthorizationState>();
            executor.StateChange += (sender, args) => seen.Add(args.Current);
            EventHandler<RDStateChangeEventArgs> failing = (sender, args) =>
            {
                if (args.Current == eRDState.AUTHORIZING) throw new InvalidOperationException("the host's handler failed");
            };
            account.StateChange += failing;
            try
            {
                InvalidOperationException thrown = Check.Throws<InvalidOperationException>(() => executor.Start(), "Start");
                Check.Equal("the host's handler failed", thrown.Message, "the handler's own exception");
            }
            finally
            {
                account.StateChange -= failing;
            }
            Check.Equal(eRDState.AUTHORIZING, account.State, "the core authorizes");
            Check.True(Check.PumpUntil(() => executor.State != eRDAuthorizationState.START, client.Update),
                       "the executor follows the core");
            executor.Cancel();
            Check.True(Check.PumpUntil(() => account.State == eRDState.LOGGED_OUT, client.Update),
                       "cancelled, account at " + account.State + ", executor at " + executor.State);
            Check.True(seen.Contains(eRDAuthorizationState.CANCELLED) || executor.State == eRDAuthorizationState.CANCELLED,
                       "the executor's states: " + string.Join(",", seen));
        }

        // The extra lock closes once the setting switches it on (its idle
        // period is 0 here) and opens by password or biometrics; every change
        // is raised on the account's one lock object.
        private static void ExtraLock(iClientManager manager, iClient client, iRDAccount account, string password,
                                      RecordingLogManager log)
        {
            var extraLock = (eExtraLock)account.ExtraLock;
            Check.True(ReferenceEquals(extraLock, account.ExtraLock), "one lock per account");
            try
            {
                int changes = 0;
                extraLock.IsLockedChange += (sender, args) =>
                {
                    Check.True(ReferenceEquals(sender, extraLock), "lock: sender is the lock");
                    Check.True(ReferenceEquals(((RDExtraLockChangeEventArgs)args).Account, account), "lock: the account");
                    ++changes;
                };
                Check.True(!extraLock.IsLocked, "open while switched off");
                Check.Equal(eUnlockByPasswordResult.NOT_LOCKED, extraLock.UnlockByPassword(password), "not locked");
                client.SetupSettings(manager.CreateSettings(true, eDropAuthorizationTimeout.OFF));
                Check.True(Check.PumpUntil(() => extraLock.IsLocked, client.Update), "closed after the idle period");
                Check.True(changes >= 1, "IsLockedChange on closing");
                Check.True(log.Lines.Any(l => l.EndsWith("Info: + IsLockedChange()")), "change logged");
                Check.Equal(eUnlockByPasswordResult.EMPTY_PASSWORD, extraLock.UnlockByPassword(""), "empty password");
                Check.Equal(eUnlockByPasswordResult.WRONG_PASSWORD, extraLock.UnlockByPassword("not it"), "wrong password");
                int before = changes;
                Check.Equal(eUnlockByPasswordResult.UNLOCKED, extraLock.UnlockByPassword(password), "the account's password");
                Check.True(!extraLock.IsLocked && changes == before + 1, "opened, and told");
                Check.True(Check.PumpUntil(() => extraLock.IsLocked, client.Update), "closed again");
                before = changes;
                extraLock.UnlockByBIOProtection();
                Check.True(!extraLock.IsLocked && changes == before + 1, "opened by biometrics");
                client.SetupSettings(manager.CreateSettings(false, eDropAuthorizationTimeout.OFF));
                client.Update();
                Check.True(!extraLock.IsLocked, "switched off: open");
                // Switching the lock off logs the service account out.
                Check.True(Check.PumpUntil(() => account.State == eRDState.LOGGED_OUT, client.Update),
                           "logged out, state " + account.State);
            }
            finally
            {
                extraLock.Dispose();
            }
        }

        // Starts an authorization and plays the user: a wrong approval code
        // first (refused, the executor waits again), then the code the
        // service printed, written in groups; `password` as the new password;
        // at a password check `refused` first when given, then `password`.
        internal static void Authorize(iClient client, iRDAccount account, LocalService service, string address,
                                      string password, string refused, List<IDisposable> made, RecordingLogManager log)
        {
            var executor = (eRDAuthorizationExecutor)account.GetAuthorizingExecutor();
            made.Add(executor);
            var seen = new List<RDAuthorizationStateEventArgs>();
            executor.StateChange += (sender, args) =>
            {
                Check.True(ReferenceEquals(sender, executor), "authorization: sender is the executor");
                seen.Add(args);
            };
            Check.Equal(eRDAccountAuthorizeStartResult.SUCCESS, executor.Start(), "Authorize");
            bool wrongCodeSent = false;
            bool refusedSent = false;
            var fails = new List<eRDAuthorizationExecutorFail>();
            int answered = -1;  // the index of the last state entry answered
            Check.True(Check.PumpUntil(() =>
            {
                if (seen.Count > 0 && answered < seen.Count - 1 && seen.Last().Current == executor.State)
                {
                    eRDExecutorStartResult result = eRDExecutorStartResult.SUCCESS;
                    switch (executor.State)
                    {
                        case eRDAuthorizationState.WAIT_APPROVE_CODE:
                            if (wrongCodeSent) fails.Add(executor.CurrentFail);
                            string code = service.ApprovalCode(address.ToLowerInvariant());
                            if (code == null) return false;  // not printed yet
                            string grouped = code.Substring(0, 3) + "-" + code.Substring(3);
                            result = executor.SetupApproveCode(wrongCodeSent ? grouped : new string('9', code.Length));
                            wrongCodeSent = true;
                            break;
                        case eRDAuthorizationState.WAIT_AUTH_SET:
                            result = executor.SetupPassword(password);
                            break;
                        case eRDAuthorizationState.WAIT_AUTH_CHECK:
                            if (refused != null && !refusedSent)
                            {
                                result = executor.CheckPassword(refused);
                                refusedSent = true;
                                break;
                            }
                            if (refusedSent) fails.Add(executor.CurrentFail);
                            result = executor.CheckPassword(password);
                            break;
                    }
                    if (result == eRDExecutorStartResult.SUCCESS) answered = seen.Count - 1;
                }
                return seen.Any(s => s.Current == eRDAuthorizationState.ENTERED || s.Current == eRDAuthorizationState.ENTER_FAIL ||
                                     s.Current == eRDAuthorizationState.CONNECT_FAIL || s.Current == eRDAuthorizationState.CANCELLED);
            }, client.Update), "authorization ended, at " + executor.State);
            Check.Equal(eRDAuthorizationState.ENTERED, seen.Last().Current,
                        "entered (" + string.Join(",", seen.Select(s => s.Current)) + "), fail " + executor.CurrentFail);
            Check.True(log.Lines.Any(l => l.Contains("Info:> SetupApproveCode") || l.Contains("Info:> CheckPassword")), "calls logged");
            if (refused == null)
            {
                Check.True(wrongCodeSent, "the approval code was asked for");
                Check.True(fails.Count > 0, "the wrong code was refused");
                Check.True(fails[0] == eRDAuthorizationExecutorFail.APPROVE_CODE_INVALID ||
                           fails[0] == eRDAuthorizationExecutorFail.APPROVE_CODE_INVALID_TRY_LATER,
                           "wrong code's failure: " + fails[0]);
            }
            else
            {
                Check.True(fails.Count > 0, "the old password was refused");
                Check.True(fails[0] == eRDAuthorizationExecutorFail.AUTH_CHECK_INVALID ||
                           fails[0] == eRDAuthorizationExecutorFail.AUTH_CHECK_INVALID_TRY_LATER, "old password's failure: " + fails[0]);
            }
            Check.Equal(eRDAuthorizationExecutorFail.NONE, executor.CurrentFail, "entered: no failure");
        }
    }
}
