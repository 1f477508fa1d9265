// The e-mail account wrappers on the real native library against Dovecot and
// Postfix on loopback (testing/mail_servers.sh): an IMAP/SMTP account is
// added from C# with the host choosing the servers, the host sees every
// state of the addition but the one the list handles itself, and the
// account's connection events follow logout and login on both sides.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Net;
using System.Net.Sockets;
using xClientInterfaces;
using xClientPeers;

namespace xClientWithEmailAPI.Tests
{
    public static class EmailAccountTests
    {
        private sealed class Connection
        {
            public object Sender;
            public ConnectionStateEventArgs Args;
        }

        [Test]
        public static void AddAnImapSmtpAccountThenLogOutAndIn()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            using (var servers = new MailServers())
            using (var folder = new TempFolder())
            // Bound and not listening: every discovery request is refused at
            // once, and nothing leaves the loopback interface.
            using (var refusing = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp))
            {
                if (!servers.IsRunning)
                {
                    if (Environment.GetEnvironmentVariable("CI") == "true") throw new CheckFailed("mail servers: " + servers.Error);
                    throw new SkipTest("mail servers not available: " + servers.Error);
                }
                refusing.Bind(new IPEndPoint(IPAddress.Loopback, 0));
                string path = Path.Combine(folder.Path, "client");
                Directory.CreateDirectory(path);
                File.WriteAllText(Path.Combine(path, "client_api_with_email.set"),
                                  "zvk_email_transportCaFile " + servers.Get("cert") + "\n" +
                                  "client_with_email_emailServerFinderConnectTo ::127.0.0.1:" +
                                  ((IPEndPoint)refusing.LocalEndPoint).Port + "\n" +
                                  GmailHosts("127.0.0.1:" + ((IPEndPoint)refusing.LocalEndPoint).Port));
                var log = new RecordingLogManager();
                var manager = new eClientManager("1.0", log);
                var made = new List<IDisposable>();
                try
                {
                    eLibraryInitResult libraryResult;
                    Check.Equal(eClientCreateResult.SUCCESS, manager.CreateClient(path, out libraryResult), "CreateClient");
                    iClient client = manager.Client;
                    Check.True(Check.PumpUntil(() => client.State != eClientState.INITIALIZING_START, client.Update), "start-up");
                    Check.Equal(eClientState.INITIALIZED, client.State, "client state");
                    iEmailAccounts accounts = client.EmailAccounts;
                    string address = servers.Get("address");
                    string password = servers.Get("password");

                    var adding = new List<EAAddStateChangeEventArgs>();
                    accounts.AddingStateChange += (sender, args) =>
                    {
                        Check.True(ReferenceEquals(sender, accounts), "sender is the list");
                        adding.Add(args);
                    };
                    // Refused starts: no executor, no event.
                    Check.Equal(eEAAddStartResult.FAIL_INVALID_ARGUMENT,
                                accounts.AddSimple(eEmailServiceType.SMTP_IMAP, "no-at-sign", "", password, false, ""), "bad address");
                    Check.True(accounts.Find(address) == null, "not listed yet");
                    Check.True(accounts.Find(null) == null, "null address");

                    Check.Equal(eEAAddStartResult.SUCCESS,
                                accounts.AddSimple(eEmailServiceType.SMTP_IMAP, address, "", password, false, ""), "AddSimple");
                    Check.Equal(eEAAddStartResult.FAIL_ALREADY_EXISTS,
                                accounts.AddSimple(eEmailServiceType.SMTP_IMAP, address, "", password, false, ""), "second add");
                    Check.True(log.Has("EmailAccounts Info:> AddSimple(type/SMTP_IMAP, email/" + address + ")"), "start logged");
                    Check.True(Check.PumpUntil(() => adding.Count > 0, client.Update), "first state");
                    iEAAddExecutor executor = adding[0].Executor;
                    Check.Equal(address, executor.Email, "executor's address");
                    Action<eEAAddExecutorState> reach = state =>
                    {
                        Check.True(Check.PumpUntil(() => executor.State == state || executor.State == eEAAddExecutorState.CANCELLED,
                                                   client.Update),
                                   "waiting for " + state + ", still " + executor.State + " (" +
                                   string.Join(",", adding.Select(a => a.Current + "/" + a.Error)) + ")");
                        Check.Equal(state, executor.State, "reached");
                    };

                    // Discovery finds nothing; the host names the servers.
                    reach(eEAAddExecutorState.WAIT_FOR_CONNECTION_SETTINGS_IMAP);
                    Check.Throws<ArgumentException>(() => executor.SetupIMAPSettings(new ForeignSettings(), ""), "foreign settings class");
                    Check.Equal(eEAExecutorAddSetupStartResult.FAIL_WRONG_STATE,
                                executor.SetupSMTPSettings(Made(made, "127.0.0.1", servers.SmtpPort,
                                                                                        eConnectionEncryption.STARTTLS), false),
                                "SMTP before IMAP");
                    Check.Equal(eEAExecutorAddSetupStartResult.SUCCESS,
                                executor.SetupIMAPSettings(Made(made, "127.0.0.1", servers.ImapsPort,
                                                                                        eConnectionEncryption.TLS), ""),
                                "IMAP settings");
                    reach(eEAAddExecutorState.WAIT_FOR_CONNECTION_SETTINGS_SMTP);
                    Check.Equal(eEAExecutorAddSetupStartResult.SUCCESS,
                                executor.SetupSMTPSettings(Made(made, "127.0.0.1", servers.SmtpPort,
                                                                                        eConnectionEncryption.STARTTLS), false),
                                "SMTP settings");
                    reach(eEAAddExecutorState.SUCCESS);

                    var expected = new[] {
                        eEAAddExecutorState.SEARCH_CONNECTION_SETTINGS, eEAAddExecutorState.WAIT_FOR_CONNECTION_SETTINGS_IMAP,
                        eEAAddExecutorState.CHECKING_CONNECTION_SETTINGS_IMAP, eEAAddExecutorState.WAIT_FOR_CONNECTION_SETTINGS_SMTP,
                        eEAAddExecutorState.CHECKING_CONNECTION_SETTINGS_SMTP, eEAAddExecutorState.STORING,
                        eEAAddExecutorState.SETUP_CONNECTION_STATE_HANDLERS, eEAAddExecutorState.SUCCESS };
                    Check.Equal(string.Join(",", expected), string.Join(",", adding.Select(a => a.Current)), "states the host saw");
                    Check.True(adding.All(a => ReferenceEquals(a.Executor, executor)), "one executor");
                    Check.True(log.Has(string.Format("EmailAccounts Info: + OnAddingStateChange(curr:{0,-40}, prev:{1,-20}, error:{2})",
                                                     eEAAddExecutorState.WAIT_FOR_CONNECTION_STATE_HANDLERS,
                                                     eEAAddExecutorState.STORING, eEmailConnectionFailReason.FAIL_UNKNOWN)),
                               "the hidden state reached the list");

                    // The account: one wrapper per address text, made when the account was stored.
                    iEmailAccount account = accounts.Find(address);
                    Check.True(account != null, "listed");
                    Check.True(ReferenceEquals(account, accounts.Find(address)), "the same wrapper again");
                    Check.True(ReferenceEquals(account, accounts.Items.Single()), "Items");
                    Check.True(accounts.Find(address.ToUpperInvariant()) == null, "exact text only");
                    Check.Equal(eEAStatus.CONFIGURED, account.Status, "status");
                    Check.Equal(eEmailServiceType.SMTP_IMAP, account.ServiceType, "service type");
                    Check.Equal(eEmailConnectionState.LOGGED_IN, account.ReceiverState, "IMAP logged in");
                    Check.Equal(eEmailConnectionState.LOGGED_IN, account.SenderState, "SMTP logged in");
                    iEmailConnectionSettings receiver = Read(made, account.ReceiverSettings);
                    Check.Equal(servers.ImapsPort, receiver.Port, "IMAP port");
                    Check.Equal(eConnectionEncryption.STARTTLS, Read(made, account.SenderSettings).Encryption, "SMTP encryption");
                    Check.True(!ReferenceEquals(receiver, Read(made, account.ReceiverSettings)), "a copy per read");

                    var imap = new List<Connection>();
                    var smtp = new List<Connection>();
                    account.ImapConnectionStateChange += (sender, args) =>
                        imap.Add(new Connection { Sender = sender, Args = (ConnectionStateEventArgs)args });
                    account.SmtpConnectionStateChange += (sender, args) =>
                        smtp.Add(new Connection { Sender = sender, Args = (ConnectionStateEventArgs)args });
                    var sides = new[] {
                        new { List = imap, Logout = (Action)account.ReceiverLogout, Login = (Func<eEALoginStartResult>)account.ReceiverLogin,
                              State = (Func<eEmailConnectionState>)(() => account.ReceiverState), Service = ServiceTypeEnum.IMAP,
                              Type = eConnectionType.RECEIVER },
                        new { List = smtp, Logout = (Action)account.SenderLogout, Login = (Func<eEALoginStartResult>)account.SenderLogin,
                              State = (Func<eEmailConnectionState>)(() => account.SenderState), Service = ServiceTypeEnum.SMTP,
                              Type = eConnectionType.SENDER },
                    };
                    foreach (var side in sides)
                    {
                        string name = side.Service.ToString();
                        side.Logout();
                        Check.Equal(1, side.List.Count, name + ": logout reported");
                        Check.Equal(eEmailConnectionState.LOGGED_OUT, side.List[0].Args.Current, name + ": logged out");
                        Check.Equal(eEmailConnectionState.LOGGED_IN, side.List[0].Args.Previous, name + ": was logged in");
                        Check.Equal(side.Service, side.List[0].Args.ServiceType, name + ": service type");
                        Check.Equal(side.Type, side.List[0].Args.ConnectionType, name + ": connection type");
                        Check.True(ReferenceEquals(account, side.List[0].Sender), name + ": sender is the account");
                        Check.Equal(eEALoginStartResult.SUCCESS, side.Login(), name + ": login starts");
                        Check.True(Check.PumpUntil(() => side.List.Any(c => c.Args.Current == eEmailConnectionState.LOGGED_IN), client.Update),
                                   name + ": logged in again");
                        Check.Equal(eEmailConnectionState.LOGGED_IN, side.State(), name + ": state");
                    }
                    Check.Equal(0, imap.Count(c => c.Args.ServiceType != ServiceTypeEnum.IMAP), "IMAP events only on the IMAP event");
                    Check.Equal(0, smtp.Count(c => c.Args.ServiceType != ServiceTypeEnum.SMTP), "SMTP events only on the SMTP event");
                    Check.True(log.Lines.Any(l => l.EndsWith("Info:> ReceiverLogin()")), "login logged");

                    ChangeSettings(client, account, address, password, log);
                    AddByOAuth2(client, accounts);

                    // Removal: the list reports it once the rows are gone.
                    var removed = new List<EARemoveCompleteEventArgs>();
                    accounts.RemoveComplete += (sender, args) =>
                    {
                        Check.True(ReferenceEquals(sender, accounts), "removal: sender is the list");
                        removed.Add(args);
                    };
                    Check.Equal(eEARemoveStartResult.FAIL_NOT_FOUND, accounts.Remove("nobody@example.org"), "unknown address");
                    Check.Equal(eEARemoveStartResult.SUCCESS, accounts.Remove(address), "Remove");
                    Check.True(Check.PumpUntil(() => removed.Count > 0, client.Update), "removal completed");
                    Check.Equal(address, removed.Single().Email, "removed address");
                    Check.True(accounts.Find(address) == null, "no longer listed");
                    Check.True(log.Has("EmailAccounts Info: + OnRemoveComplete(" + address + ")"), "removal logged");
                }
                finally
                {
                    // The client's threads stop before the process exits.
                    manager.Dispose();
                    foreach (IDisposable settings in made) settings.Dispose();
                }
            }
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "every native handle released");
        }

        // A change with a wrong password is tried and refused, the account
        // keeps its values; the account's executor wrapper is reused for the
        // next change, which the host cancels.
        private static void ChangeSettings(iClient client, iEmailAccount account, string address, string password,
                                           RecordingLogManager log)
        {
            var changes = new List<EA_ChangeSettingsStateChangeEventHandlerArgs>();
            account.ChangeSettingsStateChange += (sender, args) =>
            {
                Check.True(ReferenceEquals(sender, account), "change: sender is the account");
                changes.Add(args);
            };
            Check.Equal(eEAChangeSettingsStartResult.SUCCESS, account.ChangeSettingsStart(), "ChangeSettingsStart");
            Check.Equal(eEAChangeSettingsStartResult.FAIL_ALREADY_STARTED, account.ChangeSettingsStart(), "one change at a time");
            Check.True(Check.PumpUntil(() => changes.Any(c => c.Current == eEAChangeSettingsExecutorState.EDIT), client.Update),
                       "editing");
            iEAChangeSettingsExecutor executor = changes.Last().Executor;
            Check.True(executor.IsEdit && executor.IsActive, "edit state");
            Check.Equal(eEAExecutorSettingsChange.FAIL_INVALID_ARGUMENT, executor.ChangePassword(""), "empty password");
            const string wrong = "not-the-password-7Q";
            Check.Equal(eEAExecutorSettingsChange.SUCCESS, executor.ChangePassword(wrong), "ChangePassword");
            Check.Equal(eEAExecutorSettingsChangeStartResult.SUCCESS, executor.Apply(), "Apply");
            Check.Equal(eEAExecutorSettingsChangeStartResult.FAIL_WRONG_STATE, executor.Apply(), "Apply twice");
            Check.True(Check.PumpUntil(() => !executor.IsActive, client.Update), "change completed");
            Check.True(executor.IsFail, "wrong password refused, state " + executor.State);
            Check.Equal(eEAChangeSettingsExecutorFailReason.FAIL_IMAP_PASSWORD_OR_LOGIN, executor.FailReason, "fail reason");
            Check.Equal(eEAChangeSettingsExecutorState.FAIL, changes.Last().Current, "last state reported");
            Check.Equal(eEAChangeSettingsExecutorFailReason.FAIL_IMAP_PASSWORD_OR_LOGIN, changes.Last().FailReason,
                        "fail reason reported");
            Check.Equal(eEmailAccount.PasswordMask, account.Password, "a password is stored; it is not handed out");
            Check.True(log.Lines.Any(l => l.EndsWith("Info:> ChangePassword")), "change logged");
            Check.True(!log.Lines.Any(l => l.Contains(wrong)), "the password is never logged");

            int before = changes.Count;
            Check.Equal(eEAChangeSettingsStartResult.SUCCESS, account.ChangeSettingsStart(), "a second change");
            Check.True(Check.PumpUntil(() => changes.Skip(before).Any(c => c.Current == eEAChangeSettingsExecutorState.EDIT),
                                       client.Update), "editing again");
            Check.True(ReferenceEquals(executor, changes.Last().Executor), "the executor wrapper is reused");
            Check.Equal(eEAExecutorSettingsChange.FAIL_NOT_CHANGED, executor.ChangeLogin(account.Login), "same login");
            executor.Cancel();
            Check.True(Check.PumpUntil(() => executor.IsCancel, client.Update), "cancelled");
            Check.Equal(string.Empty, account.EWSUrl, "no EWS address");
            Check.True(log.Lines.Any(l => l.EndsWith("Info: + EWSUrl::get")), "EWSUrl read logged");
        }

        // An OAuth2 addition's executor reaches the host through
        // AddingStateChange without an address; the host cancels it. The
        // provider's hosts are set to a refused loopback port.
        private static void AddByOAuth2(iClient client, iEmailAccounts accounts)
        {
            var adding = new List<EAAddStateChangeEventArgs>();
            EventHandler<EAAddStateChangeEventArgs> record = (sender, args) => adding.Add(args);
            accounts.AddingStateChange += record;
            try
            {
                Check.Equal(eEAAddStartResult.FAIL_INVALID_ARGUMENT, accounts.AccountAddOAuth2(eEmailServiceType.SMTP_IMAP),
                            "not an OAuth2 kind");
                Check.Equal(eEAAddStartResult.SUCCESS, accounts.AccountAddOAuth2(eEmailServiceType.GSUITE), "AccountAddOAuth2");
                Check.Equal(eEAAddStartResult.FAIL_ALREADY_EXISTS, accounts.AccountAddOAuth2(eEmailServiceType.GSUITE),
                            "one per kind");
                Check.True(Check.PumpUntil(() => adding.Count > 0, client.Update), "OAuth2: first state");
                iEAAddExecutor executor = adding[0].Executor;
                Check.Equal(string.Empty, executor.Email, "no address before success");
                Check.Equal(eEAExecutorAddSetupStartResult.FAIL_INVALID_ARGUMENT, executor.SetupLoginRedirectUrlWithToken(""),
                            "empty redirect");
                executor.Cancel();
                Check.True(Check.PumpUntil(() => executor.State == eEAAddExecutorState.CANCELLED, client.Update),
                           "OAuth2 cancelled, still " + executor.State);
                Check.True(adding.All(a => ReferenceEquals(a.Executor, executor)), "OAuth2: one executor");
            }
            finally
            {
                accounts.AddingStateChange -= record;
            }
        }

        // Adds the servers' IMAP/SMTP account under `address`, logging in
        // with the servers' own address, naming the servers when discovery
        // finds nothing, and answers it once the addition succeeded.
        // `smtpPort` (0: the servers' own) may name a relay in front of Postfix.
        internal static iEmailAccount AddServersAccount(iClient client, iEmailAccounts accounts, MailServers servers,
                                                        string address, List<IDisposable> made, int smtpPort = 0)
        {
            string login = servers.Get("address");
            iEAAddExecutor executor = null;
            EventHandler<EAAddStateChangeEventArgs> record = (sender, args) => executor = args.Executor;
            accounts.AddingStateChange += record;
            try
            {
                Check.Equal(eEAAddStartResult.SUCCESS, accounts.AddSimple(eEmailServiceType.SMTP_IMAP, address, login,
                                                                          servers.Get("password"), false, ""), "AddSimple");
                Check.True(Check.PumpUntil(() => executor != null && executor.State != eEAAddExecutorState.SEARCH_CONNECTION_SETTINGS,
                                           client.Update), "discovery over");
                Check.True(Check.PumpUntil(() => executor.State == eEAAddExecutorState.WAIT_FOR_CONNECTION_SETTINGS_IMAP, client.Update),
                           "asks for IMAP");
                Check.Equal(eEAExecutorAddSetupStartResult.SUCCESS,
                            executor.SetupIMAPSettings(Made(made, "127.0.0.1", servers.ImapsPort, eConnectionEncryption.TLS), login),
                            "IMAP");
                Check.True(Check.PumpUntil(() => executor.State == eEAAddExecutorState.WAIT_FOR_CONNECTION_SETTINGS_SMTP, client.Update),
                           "asks for SMTP, state " + executor.State);
                Check.Equal(eEAExecutorAddSetupStartResult.SUCCESS,
                            executor.SetupSMTPSettings(Made(made, "127.0.0.1", smtpPort != 0 ? (ushort)smtpPort : servers.SmtpPort,
                                                             eConnectionEncryption.STARTTLS), false),
                            "SMTP");
                Check.True(Check.PumpUntil(() => executor.State == eEAAddExecutorState.SUCCESS ||
                                                 executor.State == eEAAddExecutorState.CANCELLED, client.Update),
                           "added, still " + executor.State + ", SMTP " + executor.SenderLoginFailReason);
                Check.Equal(eEAAddExecutorState.SUCCESS, executor.State, "addition");
            }
            finally
            {
                accounts.AddingStateChange -= record;
            }
            return accounts.Find(address);
        }

        // The client settings of these tests: the servers' certificate,
        // discovery sent to a refused loopback port, and mail transfers that
        // may take as long as the tests' waits (the defaults, 15 and 20 s,
        // end a trial log-in that a loaded machine only makes slow).
        internal static string ClientSettings(MailServers servers, int refusedPort)
        {
            return "zvk_email_transportCaFile " + servers.Get("cert") + "\n" +
                   "client_with_email_emailServerFinderConnectTo ::127.0.0.1:" + refusedPort + "\n" +
                   "zvk_email_transportTimeout 120\n" +
                   "zvk_email_transportConnectTimeout 120\n" +
                   "zvk_email_transportLowSpeedTime 120\n";
        }

        private static string GmailHosts(string host)
        {
            return string.Concat(new[] { "oauth2Host", "apiHost", "peopleHost", "accountsHost" }
                                     .Select(key => "zvk_email_gsuite_" + key + " " + host + "\n"));
        }

        // Settings whose native copies the test releases itself (the
        // collector need not run for the handle count to come back).
        private static eEmailConnectionSettings Made(List<IDisposable> made, string server, ushort port,
                                                     eConnectionEncryption encryption)
        {
            var settings = new eEmailConnectionSettings(server, port, encryption);
            made.Add(settings);
            return settings;
        }

        private static iEmailConnectionSettings Read(List<IDisposable> made, iEmailConnectionSettings settings)
        {
            made.Add((IDisposable)settings);
            return settings;
        }

        // Connection settings of a class the layer did not make.
        private sealed class ForeignSettings : iEmailConnectionSettings
        {
            public string Server { get; set; }
            public ushort Port { get; set; }
            public eConnectionEncryption Encryption { get; set; }
            public bool IsValid { get { return true; } }
        }
    }
}
