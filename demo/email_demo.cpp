// Demo step: two IMAP/SMTP accounts of the e-mail core on Dovecot and
// Postfix on loopback; a message with a link header, sent and found again.
#include "email_demo.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "base/resource_link.h"
#include "zvk_base/set.h"
#include "zvk_email_base/email_model.h"

#ifndef ZVK_DEMO_SOURCE_DIR
// Used when the build does not define the folder. The script is then looked for relative to the
// working directory, as ./testing/mail_servers.sh.
#define ZVK_DEMO_SOURCE_DIR "."
#endif

namespace zvk_demo {
namespace {

using xClientWithEmail::eEmailAccount;
using xClientWithEmail::eEmailConnectionFailReason;
using xClientWithEmail::eEmailConnectionSettings;
using xClientWithEmail::eEmailConnectionState;
using xClientWithEmail::iEAExecutor_Add;
using xClientWithEmail::iEAHandler_ConnectionState;
using xClientWithEmail::iEmailAccount;

// The second mailbox user of the servers (the first is the script's own).
constexpr const char* kSecondUser = "reader";

// A status of -1 covers both a command that could not be started and one that did not exit
// normally, for example one killed by a signal.
struct eCommandResult {
  int status = -1;
  std::string output;
};

// Runs the command through the shell and blocks until it is done. Only standard output is
// collected, so a caller that wants error text has to add 2>&1 to the command.
eCommandResult RunCommand(const std::string& command) {
  eCommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
  // pclose waits for the shell and returns a wait status, not an exit code. An exit code of 3 has
  // to be unpacked by WEXITSTATUS before it reads as 3.
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Inside single quotes the shell takes each character literally except the quote itself. That one
// closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'. An empty text
// becomes '' and so remains an argument.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The control script of the mail servers that the tests use too.
std::string MailServersScript() {
  // The variable wins whenever it is set, even to an empty text. Start then finds no readable
  // script and reports it.
  if (const char* path = std::getenv("ZVK_MAIL_SERVERS_SCRIPT")) return path;
  return std::string(ZVK_DEMO_SOURCE_DIR) + "/testing/mail_servers.sh";
}

const char* ConnectionStateName(eEmailConnectionState state) {
  // There is no default label, so a compiler can warn when the enumeration gains a value that is
  // not named here. Values outside the enumeration fall through to the last return.
  switch (state) {
    case xClientWithEmail::LOGGED_OUT: return "LOGGED_OUT";
    case xClientWithEmail::LOGIN_STARTED: return "LOGIN_STARTED";
    case xClientWithEmail::LOGIN_WAIT_REDIRECT_URL: return "LOGIN_WAIT_REDIRECT_URL";
    case xClientWithEmail::LOGIN_CHECKING_TOKEN: return "LOGIN_CHECKING_TOKEN";
    case xClientWithEmail::LOGGED_IN: return "LOGGED_IN";
    case xClientWithEmail::LOGIN_FAILED: return "LOGIN_FAILED";
  }
  return "UNKNOWN";
}

// Prints the add executor's states.
class eAddPrinter : public xClientWithEmail::iEAHandler_Add {
 public:
  void OnStateChange(iEAExecutor_Add::eState current, iEAExecutor_Add::eState,
                     eEmailConnectionFailReason error, const std::string& email) override {
    std::printf("  add %s: %s", email.c_str(), iEAExecutor_Add::StateName(current));
    // FAIL_UNKNOWN is treated as no reason to show, so ordinary state changes print without
    // brackets.
    if (error != xClientWithEmail::FAIL_UNKNOWN) {
      std::printf(" (%s)", xClientWithEmail::ConnectionFailReasonName(error));
    }
    std::printf("\n");
  }
};

// Prints the login states of an account's two sides.
class eSidePrinter : public iEAHandler_ConnectionState {
 public:
  void OnStateChange(std::shared_ptr<iEmailAccount> account, eEmailConnectionState current,
                     eEmailConnectionState, eEmailConnectionFailReason,
                     eConnectionType side) override {
    std::printf("  %s %s: %s\n", account ? account->Email().Value().c_str() : "?",
                side == RECEIVER ? "IMAP" : "SMTP", ConnectionStateName(current));
  }
};

class eClientStatePrinter : public xClientWithEmail::iClienHandler_State {
 public:
  void OnStateChange(xClientWithEmail::iClient::eState current,
                     xClientWithEmail::iClient::eState) override {
    std::printf("  client: %s\n", xClientWithEmail::iClient::StateName(current));
  }
};

// The port is narrowed to 16 bits here. Start of the mail servers has already turned down ports of
// zero or less.
eEmailConnectionSettings Loopback(int port, xEmail::eEncryption encryption) {
  eEmailConnectionSettings settings;
  settings.Server = "127.0.0.1";
  settings.Port = static_cast<uint16_t>(port);
  settings.Encryption = encryption;
  return settings;
}

}  // namespace

// A loopback port that refuses every connection: bound, never listening.
class eDemoEmailAccounts::eRefusedPort {
 public:
  eRefusedPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The address leaves the port at 0, which asks the kernel for a free one; getsockname then
    // reads which it chose. If a step fails, Port() stays 0, and eDemoEmailAccounts::Start tests
    // for that.
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~eRefusedPort() {
    // The port is reserved only while the socket is open, so the object has to live as long as the
    // client may try to connect to it.
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time, so copying is ruled out.
  eRefusedPort(const eRefusedPort&) = delete;
  eRefusedPort& operator=(const eRefusedPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A missing key gives an empty string and adds nothing to the map. For the port getters below this
// means atoi("") = 0, which Start treats as a failed start.
std::string eDemoMailServers::Get(const std::string& key) const {
  const auto it = info_.find(key);
  return it == info_.end() ? std::string() : it->second;
}

int eDemoMailServers::ImapsPort() const { return std::atoi(Get("imaps_port").c_str()); }
int eDemoMailServers::SmtpPort() const { return std::atoi(Get("smtp_port").c_str()); }

std::string eDemoMailServers::Command(const std::string& environment,
                                      const std::string& arguments) const {
  // Dovecot must start as root to switch to the mail user.
  const std::string as_root = geteuid() == 0 ? std::string() : std::string("sudo ");
  // The variables are passed through `env`, after sudo, because sudo normally does not hand the
  // caller's environment on. `environment` and `arguments` go into the command unquoted, so
  // callers have to quote paths themselves.
  return as_root + "env " + environment + " bash " + ShellQuote(MailServersScript()) + " " +
         arguments;
}

bool eDemoMailServers::Start() {
  // A filled map means that the servers are running, so a second call changes nothing.
  if (!info_.empty()) return true;
  const std::string script = MailServersScript();
  // Checked before the temporary folder is made, so that this exit leaves nothing behind to
  // remove.
  if (access(script.c_str(), R_OK) != 0) {
    error_ = "no control script " + script + " (ZVK_MAIL_SERVERS_SCRIPT names another)";
    return false;
  }
  // mkdtemp writes the chosen name over the six X characters, so this must be a writable array,
  // and the folder name is read from it only afterwards.
  char pattern[] = "/tmp/zvk_demo_mail_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    error_ = "no temporary folder";
    return false;
  }
  folder_ = pattern;
  // The servers' unprivileged children must traverse the folder.
  chmod(folder_.c_str(), 0711);
  // The script's watcher stops the servers should this process die first.
  const std::string environment = "ZVK_WATCH_PID=" + std::to_string(getpid()) +
                                  " ZVK_MAIL_SMTP=1 ZVK_MAIL_SECOND_USER=" + kSecondUser;
  // Error output is merged in because the whole text becomes the error message when the start
  // fails.
  const eCommandResult result =
      RunCommand(Command(environment, "start " + ShellQuote(folder_ + "/mail") + " 2>&1"));
  std::istringstream lines(result.output);
  std::string line;
  std::map<std::string, std::string> info;
  while (std::getline(lines, line)) {
    // The script reports lines of the form key=value, such as imaps_port=10993. The split is at
    // the first equals sign, so a value may contain more of them. Lines without one are skipped,
    // and a repeated key keeps its last value.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) info[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // Stored before the checks for two reasons: the port getters read from it, and Stop runs the
  // script's stop command only when it is not empty.
  info_ = std::move(info);
  if (result.status != 0 || ImapsPort() <= 0 || SmtpPort() <= 0 ||
      Get("second_password").empty()) {
    error_ = "mail_servers.sh start failed (status " + std::to_string(result.status) +
             "): " + result.output;
    // Stop also clears the map and the folder name, so that a later Start begins afresh instead of
    // returning true at the top.
    Stop();
    return false;
  }
  first_ = {Get("user"), Get("password"), Get("address")};
  second_ = {Get("second_user"), Get("second_password"), Get("second_address")};
  return true;
}

void eDemoMailServers::Stop() {
  // An empty folder name means never started or already stopped, which makes a repeated call do
  // nothing.
  if (folder_.empty()) return;
  if (!info_.empty()) {
    static_cast<void>(RunCommand(Command("ZVK_MAIL_SMTP=1", "stop " +
                                                                ShellQuote(folder_ + "/mail") +
                                                                " >/dev/null 2>&1")));
  }
  // The Maildirs belong to the mail user: what we cannot remove ourselves
  // goes with the servers' rights.
  std::error_code failed;
  // This overload reports failure through `failed` instead of a filesystem exception. That matters
  // because Stop is also reached from the destructor of eDemoEmailAccounts, where an escaping
  // exception would end the program.
  std::filesystem::remove_all(folder_, failed);
  if (failed && geteuid() != 0) {
    static_cast<void>(RunCommand("sudo rm -rf " + ShellQuote(folder_) + " >/dev/null 2>&1"));
  }
  // Cleared last, since both the stop command and the removal need the folder name.
  info_.clear();
  folder_.clear();
}

eDemoEmailAccounts::eDemoEmailAccounts(std::string folder, std::string domain)
    : folder_(std::move(folder)), domain_(std::move(domain)) {}

// Covers callers that leave early. After an explicit Stop this second one finds null pointers and
// an empty folder name and has nothing to do.
eDemoEmailAccounts::~eDemoEmailAccounts() { Stop(); }

// The one place where the client is driven during a wait: test, Update, sleep for a millisecond,
// again. `done` is called many times and may act as well as test, as the lambdas in Add and
// Authorize do. False means that the time ran out. Calls may be nested, as FindByLinkHeader does.
bool eDemoEmailAccounts::Pump(const std::function<bool()>& done, double seconds) {
  // The steady clock does not jump when the system time is set. The cast is needed because a count
  // of seconds in double does not convert implicitly to the clock's whole ticks.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  while (!done()) {
    // The condition is tested before the deadline, so a result that arrives during the last sleep
    // still counts, and a condition that already holds succeeds with any limit.
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (client_ != nullptr) client_->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool eDemoEmailAccounts::StartClient() {
  std::error_code ignored;
  // The error is not looked at here; what counts is the result of ClientCreate, which is given the
  // folder next.
  std::filesystem::create_directories(folder_, ignored);
  xRD::eLibraryInitResult library = xRD::LIBRARY_INIT_SUCCESS;
  const auto created = xClientWithEmail::ClientCreate(
      folder_, xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0", std::make_shared<eClientStatePrinter>(),
      &library, &client_);
  if (created != xClientWithEmail::SUCCESS) {
    std::printf("  client: ClientCreate gave %d (library %d)\n", static_cast<int>(created),
                static_cast<int>(library));
    client_ = nullptr;
    return false;
  }
  // Initialization goes on after ClientCreate has returned, and Pump moves it forward. Leaving
  // INITIALIZING_START may mean success or failure, hence the second test.
  if (!Pump([this] { return client_->State() != xClientWithEmail::iClient::INITIALIZING_START; }) ||
      !client_->IsInitialized()) {
    std::printf("  client: not initialized (%s)\n",
                xClientWithEmail::iClient::StateName(client_->State()));
    // The client is kept here although it is not usable; Stop destroys it.
    return false;
  }
  return true;
}

std::shared_ptr<eEmailAccount> eDemoEmailAccounts::Add(const eDemoMailUser& user) {
  std::shared_ptr<iEAExecutor_Add> executor;
  const auto started = client_->EmailAccounts()->AddSimple(
      xEmail::SMTP_IMAP, xClientWithEmail::eEmail(user.address), std::string(), user.password,
      false, std::string(), std::make_shared<eAddPrinter>(), executor);
  if (started != xClientWithEmail::eEAAddStartResult::SUCCESS || !executor) {
    std::printf("  add %s: refused (%d)\n", user.address.c_str(), static_cast<int>(started));
    return nullptr;
  }
  // The two sides encrypt differently: IMAP speaks TLS from the first byte, while SMTP starts in
  // plain text and upgrades with STARTTLS.
  const eEmailConnectionSettings imaps = Loopback(servers_.ImapsPort(), xEmail::ENCRYPTION_TLS);
  const eEmailConnectionSettings submission =
      Loopback(servers_.SmtpPort(), xEmail::ENCRYPTION_STARTTLS);
  // What the host answers in each waiting state, once; a refused password
  // or a cancel ends the addition.
  std::set<int> answered;
  bool failed = false;
  // The lambda plays the host of the addition: on each turn it reads the executor's state, gives
  // the answer that state asks for, and returns true only when the addition has succeeded or
  // failed.
  const bool finished = Pump([&] {
    const iEAExecutor_Add::eState state = executor->State();
    if (state == iEAExecutor_Add::SUCCESS) return true;
    if (state == iEAExecutor_Add::CANCELLED ||
        state == iEAExecutor_Add::WAIT_FOR_VALID_NAME_OR_PASSWORD) {
      failed = true;
      return true;
    }
    // insert reports false for a state already in the set. If the executor stays in the IMAP
    // settings state for five turns, the settings are given on the first and the other four just
    // wait.
    if (!answered.insert(state).second) return false;
    using eSetup = xClientWithEmail::eEAExecutorAddSetupStartResult;
    eSetup setup = eSetup::SUCCESS;
    if (state == iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_IMAP) {
      std::printf("  host: nothing found for it; IMAPS on 127.0.0.1:%d\n", imaps.Port);
      setup = executor->SetupIMAPSettings(imaps, std::string());
    } else if (state == iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_SMTP) {
      std::printf("  host: SMTP with STARTTLS on 127.0.0.1:%d\n", submission.Port);
      setup = executor->SetupSMTPSettings(submission, false);
    } else if (state == iEAExecutor_Add::WAIT_FOR_CONNECTION_STATE_HANDLERS) {
      const auto sides = std::make_shared<eSidePrinter>();
      setup = executor->SetupConnectionHandlers(sides, sides);
    }
    // States that ask nothing of the host leave `setup` at SUCCESS and so pass this test.
    if (setup != eSetup::SUCCESS) {
      std::printf("  host: the executor refused the answer (%d)\n", static_cast<int>(setup));
      failed = true;
      return true;
    }
    return false;
  });
  std::shared_ptr<eEmailAccount> account = executor->EmailAccount();
  if (!finished || failed || !account) {
    std::printf("  add %s: FAILED in %s\n", user.address.c_str(),
                iEAExecutor_Add::StateName(executor->State()));
    // The failing state is printed before the cancel changes it. The cancel needs further updates
    // to take effect, so the client is pumped for up to 10 seconds; the outcome is ignored because
    // the addition has failed either way.
    executor->Cancel();
    static_cast<void>(Pump([&] { return !executor->IsActive(); }, 10));
    return nullptr;
  }
  // A finished addition does not yet prove that both connections are up, and later steps send over
  // one and search over the other.
  if (!Pump([&] {
        return account->ReceiverState() == xClientWithEmail::LOGGED_IN &&
               account->SenderState() == xClientWithEmail::LOGGED_IN;
      })) {
    std::printf("  %s: not logged in on both sides\n", user.address.c_str());
    return nullptr;
  }
  std::printf("  %s: stored and listed; IMAP %s, SMTP %s\n", user.address.c_str(),
              ConnectionStateName(account->ReceiverState()),
              ConnectionStateName(account->SenderState()));
  return account;
}

bool eDemoEmailAccounts::Start() {
  std::printf("  starting Dovecot and Postfix on loopback (testing/mail_servers.sh)\n");
  if (!servers_.Start()) {
    std::printf("  mail servers did not start: %s\n", servers_.Error().c_str());
    return false;
  }
  std::printf("  servers: IMAPS 127.0.0.1:%d, SMTP 127.0.0.1:%d; users %s and %s\n",
              servers_.ImapsPort(), servers_.SmtpPort(), servers_.First().address.c_str(),
              servers_.Second().address.c_str());
  // Both servers' certificate is the one trusted; the mail-server discovery
  // meets a refused loopback port wherever it looks, so the addresses'
  // settings come from the host, and no lookup leaves the machine.
  refused_ = std::make_unique<eRefusedPort>();
  const std::string refused = "127.0.0.1:" + std::to_string(refused_->Port());
  // A port of 0 means that no refused port could be reserved, and the step then stops before a
  // client exists.
  bool set = refused_->Port() > 0;
  // The call stands before `&& set` in these lines, so each setting is still applied after an
  // earlier one has failed.
  set = SetupSetValue("zvk_email_transportCaFile", servers_.CertFile(), false) && set;
  set = SetupSetValue("client_with_email_emailImapprocessorSearchInHeader", true, false) && set;
  set = SetupSetValue("httpAddress", refused, false) && set;
  set = SetupSetValue("client_with_email_emailServerFinderOffice365Host", refused, false) && set;
  set = SetupSetValue("client_with_email_emailServerFinderConnectTo", "::" + refused, false) &&
        set;
  set = SetupSetValue("client_with_email_emailServerFinderReservedSearchIMAPInInternalList",
                      false, false) &&
        set;
  set = SetupSetValue("client_with_email_emailServerFinderReservedSearchSMTPInInternalList",
                      false, false) &&
        set;
  set = SetupSetValue("client_with_email_emailServerFinderConnectTimeoutMs", 2000, false) && set;
  set = SetupSetValue("client_with_email_emailServerFinderDeadlineMs", 10000, false) && set;
  if (!set) {
    std::printf("  the settings of the step could not be set\n");
    return false;
  }
  std::printf("  mail-server discovery: any remote lookup goes to the refused port %s\n",
              refused.c_str());
  // The client is created only after the settings above are in place.
  if (!StartClient()) return false;
  // The servers map every address of a user to its mailbox.
  eDemoMailUser first = servers_.First();
  eDemoMailUser second = servers_.Second();
  first.address = first.login + "@" + domain_;
  second.address = second.login + "@" + domain_;
  sender_ = Add(first);
  // Nothing is undone on these exits; Stop takes down whatever was started.
  if (!sender_) return false;
  recipient_ = Add(second);
  if (!recipient_) return false;
  std::printf("  accounts listed: %zu, both logged in on IMAP and SMTP\n",
              client_->EmailAccounts()->Items().size());
  // True guarantees that both account pointers are set, which lets the callers dereference
  // Sender() and Recipient() without a check.
  return true;
}

void eDemoEmailAccounts::Stop() {
  // No account may outlive its client.
  sender_.reset();
  recipient_.reset();
  if (client_ != nullptr && !xClientWithEmail::ClientDestroy(&client_)) {
    std::printf("  client: ClientDestroy refused the client\n");
  }
  // Set to null even if the destruction was refused, so that Pump and a second Stop no longer
  // touch the client.
  client_ = nullptr;
  // The servers go down after the client, which held connections to them, and the refused port is
  // given up last.
  servers_.Stop();
  refused_.reset();
}

// The callbacks hold their results through shared state: one that comes
// only after its wait gave up (during a later Update) still finds it.
bool FindByLinkHeader(eDemoEmailAccounts& accounts, eEmailAccount& account,
                      const std::string& folder, const std::string& link, std::string* id) {
  std::vector<xEmail::eEmailDesc> hits;
  int searches = 0;
  bool gave_up = false;
  // The search is repeated because a message accepted for sending may reach the mailbox only some
  // time later. Each turn starts one search and waits for it with a nested Pump.
  const bool found = accounts.Pump([&] {
    struct eSearch {
      bool done = false;
      std::vector<xEmail::eEmailDesc> hits;
    };
    // Each search gets a state of its own, and the callback holds it by value. An answer that
    // comes late therefore fills its own old state and not that of a newer search.
    const auto search = std::make_shared<eSearch>();
    ++searches;
    const int started = account.SearchLink(
        folder, link,
        [search](const std::string&, const std::string&,
                 const std::vector<xEmail::eEmailDesc>& descs, bool success) {
          // A search that ends without success leaves the hits empty, so it is treated like one
          // that found nothing and is tried again.
          if (success) search->hits = descs;
          search->done = true;
        });
    // A search that cannot start or stays silent for 30 seconds ends the outer wait by returning
    // true, and `gave_up` marks that as failure. The outer deadline is tested only between
    // searches.
    if (started != 0 || !accounts.Pump([&] { return search->done; }, 30)) {
      gave_up = true;
      return true;
    }
    hits = search->hits;
    if (hits.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !hits.empty();
  });
  if (gave_up) hits.clear();
  if (!found || hits.empty()) {
    std::printf("  %s: the link was not found in %s\n", account.Email().Value().c_str(),
                folder.c_str());
    return false;
  }
  std::printf("  %s: found in %s by its link header (%zu message, search %d)\n",
              account.Email().Value().c_str(), folder.c_str(), hits.size(), searches);
  // `id` may be null when the caller only wants to know whether the message is there. With several
  // hits the first one is taken.
  if (id != nullptr) *id = hits.front().id;
  return true;
}

namespace {

// Finds the message by the link in `account`'s INBOX, then reads its header.
bool FindByLink(eDemoEmailAccounts& accounts, eEmailAccount& account, const std::string& link) {
  std::string id;
  if (!FindByLinkHeader(accounts, account, "INBOX", link, &id)) return false;
  struct eHeader {
    bool done = false;
    bool ok = false;
    std::string subject;
    std::string from;
  };
  // Shared with the callback for the same reason as in the search: it may run during a later
  // Update, when this function has already returned.
  const auto read = std::make_shared<eHeader>();
  const int started = account.GetEmailHeader(
      "INBOX", id,
      [read](const std::string&, std::string, const xEmail::eEmailHeader& header, bool success) {
        read->ok = success;
        read->subject = header.subject;
        read->from = header.from.empty() ? "?" : header.from.front().address;
        // Set after the other fields, so that a wait that sees it finds the header values filled
        // in.
        read->done = true;
      });
  if (started != 0 || !accounts.Pump([&] { return read->done; }) || !read->ok) {
    std::printf("  %s: the header could not be read\n", account.Email().Value().c_str());
    return false;
  }
  std::printf("  %s: header: subject \"%s\", from %s\n", account.Email().Value().c_str(),
              read->subject.c_str(), read->from.c_str());
  return true;
}

}  // namespace

bool EmailStep(const std::string& folder) {
  std::printf(
      "\n== e-mail accounts on Dovecot and Postfix (loopback): add, send, find by the link header\n");
  eDemoEmailAccounts accounts(folder + "/email_client/");
  bool ok = accounts.Start();
  if (ok) {
    eEmailAccount& sender = *accounts.Sender();
    eEmailAccount& recipient = *accounts.Recipient();
    // A link of this moment in the message's link header, as a cryptomail
    // carrier has it.
    xBase::eLink link;
    link.serviceName = "demo.localhost";
    // The process id and the current second make the link differ from one run to the next, so the
    // search looks for the message of this run.
    link.number1 = getpid();
    link.number2 = static_cast<uint64_t>(time(nullptr));
    link.SetDateTime(static_cast<uint64_t>(time(nullptr)));
    const std::string link_text = link.ToString();
    xEmail::eEmailMessage message;
    message.from = xEmail::eEmailBox("Demo sender", sender.Email().Value());
    // The sender is a recipient too, so the message arrives in both mailboxes and the search by
    // link can be checked on each account.
    message.to = {xEmail::eEmailBox("Demo sender", sender.Email().Value()),
                  xEmail::eEmailBox("Demo recipient", recipient.Email().Value())};
    message.header_properties = {
        xEmail::eHeaderProperty(xClientWithEmail::kLinkHeaderName, link_text)};
    message.subject = "Demo message " + std::to_string(link.number2);
    message.text = "Sent by the zvk demo through Postfix on loopback.";
    message.char_set = "utf-8";
    std::printf("  %s: sending to itself and %s, %s: %s\n", sender.Email().Value().c_str(),
                recipient.Email().Value().c_str(), xClientWithEmail::kLinkHeaderName,
                link_text.c_str());
    // An empty vector means that no result has come yet. The callback shares it, so an answer
    // after the wait has given up still has a place to go.
    const auto sent = std::make_shared<std::vector<xEmail::eSendEmailResult>>();
    // The order carries meaning: an empty link text stops the step before anything is sent, and a
    // refused send skips the wait.
    ok = !link_text.empty() &&
         sender.SendEmail(message, [sent](xEmail::eSendEmailResult r) { sent->push_back(r); }) ==
             0 &&
         accounts.Pump([&] { return !sent->empty(); });
    // front() is reached only if the wait succeeded, which proves that the vector is not empty.
    ok = ok && sent->front() == xEmail::eSendEmailResult::SUCCESS;
    std::printf("  %s: send %s\n", sender.Email().Value().c_str(), ok ? "SUCCESS" : "FAILED");
    ok = ok && FindByLink(accounts, sender, link_text);
    ok = ok && FindByLink(accounts, recipient, link_text);
  }
  // Runs on the failed paths too, so the servers and their temporary folder do not outlast the
  // step.
  accounts.Stop();
  std::printf("  %s\n", ok ? "servers stopped; the message was sent and found by its link"
                           : "the e-mail step FAILED");
  return ok;
}

}  // namespace zvk_demo
