// The service accounts over the client's real SQLite file, with scripted
// service clients and a hand-driven clock: adding (the row, LOGGED_OUT, the
// handler once; a failed insert that frees the name), loading after a
// restart with the deciphered remembered authorization, the stored forms
// that load or not, deleting both rows whichever completion comes first,
// the logging-out processor following the client's states, reconnection,
// idle logout, user activity writes, and a load that fails for good.
#include "client_api_with_email/internal/service_account_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/service_account_stateprocessor.h"
#include "client_api_with_email/internal/service_account_test_clock.h"
#include "client_api_with_email/local_db_commands.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

constexpr const char* kEmail = "User@Example.org";
constexpr const char* kService = "svc.example.org";

using service_account_test::eManualClock;

// A service client whose events the test queues.
class eScriptedClient : public iRDServiceClient {
 public:
  int Logout(int& request_id) override {
    ++logouts;
    request_id = 7;
    return 0;
  }
  std::vector<const xRD::eClientEvent*> EventsGet() override {
    std::vector<const xRD::eClientEvent*> events;
    while (!queued.empty()) {
      handed.push_back(std::move(queued.front()));
      queued.pop_front();
    }
    for (const auto& event : handed) events.push_back(event.get());
    return events;
  }
  void EventsRelease() override { handed.clear(); }
  std::string AuthHashCalculate(const std::string& password) override {
    std::string hash = "hash:" + password;
    hash.resize(64, '.');
    return hash;
  }
  int RegistrationStatus() const override { return 1; }
  bool IsUserExternal() const override { return false; }
  std::vector<xRD::eCountryPhoneCode> SupportedCountries() const override { return {}; }
  xRD::eClient* Library() override { return nullptr; }

  void State(int state) { queued.push_back(std::make_unique<xRD::eEventUpdateClientState>(state)); }

  std::deque<std::unique_ptr<xRD::eClientEvent>> queued;
  std::vector<std::unique_ptr<xRD::eClientEvent>> handed;
  int logouts = 0;
};

// Hands out scripted clients and records what the account asks of them.
struct eScript {
  eScriptedClient* current = nullptr;
  int created = 0;
  int released = 0;
  std::vector<std::string> deleted;  // "service login"
};

class eScriptedClients : public iRDServiceClients {
 public:
  explicit eScriptedClients(eScript& script) : script_(script) {}
  int ClientCreate(const std::string&, const std::string&,
                   std::unique_ptr<iRDServiceClient>& client) override {
    auto made = std::make_unique<eScriptedClient>();
    script_.current = made.get();
    ++script_.created;
    client = std::move(made);
    return 0;
  }
  void ClientRelease(std::unique_ptr<iRDServiceClient>& client) override {
    if (!client) return;
    if (client.get() == script_.current) script_.current = nullptr;
    ++script_.released;
    client.reset();
  }
  bool ClientDelete(const std::string& service, const std::string& login) override {
    script_.deleted.push_back(service + " " + login);
    return true;
  }

 private:
  eScript& script_;
};

// Enters when the client reports state 16; fails with `fail_result` at 3.
class eScriptedAuthorize : public eRDAccountStateProcessor_AuthorizeBase {
 public:
  eScriptedAuthorize(eRDAccount& account, int fail_result)
      : eRDAccountStateProcessor_AuthorizeBase(account), failResult_(fail_result) {}
  void Start() override {}
  void Stop() override { stopped_ = true; }
  void Accept() override { ++accepted; }
  void HandleEventRD(const xRD::eClientEvent& event) override {
    if (stopped_ || event.GetType() != xRD::EVENT_UPDATE_CLIENT_STATE) return;
    const int state = static_cast<const xRD::eEventUpdateClientState&>(event).GetState();
    if (state != xRD::ENTERED && state != xRD::READY_TO_ENTER) return;
    entered_ = state == xRD::ENTERED;
    account_.State_OnCompleted(shared_from_this());
  }
  bool IsEntered() const override { return entered_; }
  bool IsPasswordObsolete() const override { return false; }
  int FailEnteringStartResult() const override { return entered_ ? 0 : failResult_; }
  bool AuthorizedByStoredHash() const override { return false; }
  // The host's side of the executor is not exercised here.
  int SetupApproveCode(const std::string&) override { return -1; }
  int SetupPassword(const std::string&) override { return -1; }
  int CheckPassword(const std::string&) override { return -1; }
  int RestoreStart() override { return -1; }
  void Cancel() override {}
  std::shared_ptr<iRDAccount> RDAccount() override { return account_.shared_from_this(); }
  eState State() const override { return entered_ ? ENTERED : START; }
  bool IsCompleted() const override { return entered_; }
  int AuxiliaryState() const override { return 2; }
  int FailAntiBruteForceResult() const override { return 0; }
  int FailApproveCodeResult() const override { return 0; }
  int FailAuthSetResult() const override { return 0; }
  int FailAuthCheckResult() const override { return 0; }
  int FailAuthChangeStartResult() const override { return 0; }
  int FailAuthRestoreStartResult() const override { return 0; }
  const std::string& PhoneNumberHint() const override { return empty_; }
  bool IsNewRegistration() const override { return false; }
  bool IsAuthCheckByHashStarted() const override { return false; }
  uint64_t NextTryAfter() const override { return 0; }
  const std::string& VersionRequired() const override { return empty_; }
  const std::string& VersionRecommended() const override { return empty_; }
  int accepted = 0;

 private:
  int failResult_;
  bool entered_ = false;
  std::string empty_;
};

class eNoClientHandler : public iClienHandler_State {
 public:
  void OnStateChange(iClient::eState, iClient::eState) override {}
};

struct eStateChange {
  iRDAccount::eState current;
  iRDAccount::eState previous;
};

class eStateRecorder : public iRDAHandler_State {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount>, iRDAccount::eState current,
                     iRDAccount::eState previous) override {
    changes.push_back({current, previous});
  }
  void OnPasswordObsolete(std::shared_ptr<iRDAccount>) override {}
  void OnServiceModeChange(std::shared_ptr<iRDAccount>, int mode, int) override { modes.push_back(mode); }
  std::vector<iRDAccount::eState> States() const {
    std::vector<iRDAccount::eState> states;
    for (const eStateChange& change : changes) states.push_back(change.current);
    return states;
  }
  std::vector<eStateChange> changes;
  std::vector<int> modes;
};

class eAddRecorder : public iRDAHandler_Add {
 public:
  void OnComplete(const std::string& name, std::shared_ptr<iRDAccount> account) override {
    names.push_back(name);
    states.push_back(account ? account->State() : iRDAccount::DUMMY);
    with_account.push_back(account != nullptr);
  }
  std::vector<std::string> names;
  std::vector<iRDAccount::eState> states;
  std::vector<bool> with_account;
};

class eRemoveRecorder : public iRDAHandler_Remove {
 public:
  void OnComplete(const std::string& name) override { names.push_back(name); }
  std::vector<std::string> names;
};

class eLogoutRecorder : public iRDAHandler_Logout {
 public:
  void OnComplete(std::shared_ptr<iRDAccount> account) override { states.push_back(account->State()); }
  std::vector<iRDAccount::eState> states;
};

class eAuthHandler : public iRDAHandler_Authorization {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount>, iRDAExecutor_Authorization::eState,
                     iRDAExecutor_Authorization::eState) override {}
};

class ServiceAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    eRDAccount::SetAuthorizeFactory([](eRDAccount& account, std::shared_ptr<iRDAHandler_Authorization>,
                                       iRDServiceClient&) {
      return std::make_shared<eScriptedAuthorize>(account, -12);
    });
    ASSERT_NO_FATAL_FAILURE(StartClient());
  }
  void TearDown() override {
    StopClient();
    eRDAccount::SetAuthorizeFactory(nullptr);
  }

  void StartClient() {
    xRD::eLibraryInitResult library_result = xRD::LIBRARY_INIT_SUCCESS;
    ASSERT_EQ(ClientCreate(dir_.path(), xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0",
                           std::make_shared<eNoClientHandler>(), &library_result, &client_),
              SUCCESS);
    ASSERT_TRUE(zvk_testing::PumpUntil(
        [this] { return client_->State() != iClient::INITIALIZING_START; },
        [this] { client_->Update(); }));
    ASSERT_EQ(client_->State(), iClient::INITIALIZED);
    host_ = std::make_shared<eRDClientHost>(&Client(), eEmail(kEmail));
    host_->SetServiceClients(std::make_unique<eScriptedClients>(script_));
    host_->SetClock(clock_);
    list_ = std::make_shared<eRDAccounts>(host_);
  }
  void StopClient() {
    if (list_) list_->Done();
    list_.reset();
    host_.reset();
    if (client_ != nullptr) {
      EXPECT_TRUE(ClientDestroy(&client_));
    }
    client_ = nullptr;
  }
  void Restart() {
    StopClient();
    ASSERT_NO_FATAL_FAILURE(StartClient());
  }

  eClient& Client() { return *static_cast<eClient*>(client_); }
  void Step() {
    client_->Update();
    list_->Update();
  }
  bool StepUntil(const std::function<bool()>& done) { return zvk_testing::PumpUntil(done, [this] { Step(); }); }
  void Drain() { ASSERT_TRUE(StepUntil([this] { return Client().DB().IsEmpty(); })); Step(); }
  void Load() {
    bool loaded = false;
    list_->Load([&loaded] { loaded = true; });
    ASSERT_TRUE(StepUntil([&loaded] { return loaded; }));
  }
  std::string Sql(const std::string& sql) {
    const zvk_testing::CommandResult result = RunCommand(
        "sqlite3 -cmd '.timeout 30000' " + ShellQuote(dir_.path() + "/client_with_mail.db") + " " + ShellQuote(sql));
    EXPECT_EQ(result.status, 0) << sql;
    return result.output;
  }
  void SetTimeout(eDropAuthorizationTimeout timeout) {
    const eSettings previous = *Client().Settings();
    eSettings settings = previous;
    settings.DropAuthorizationTimeout = timeout;
    Client().SetupSettings(settings);
    list_->GeneralSettingsChanged(previous);
    Drain();
  }

  // Adds the account and steps until it is stored.
  std::shared_ptr<eRDAccount> Add(const std::string& name = kService) {
    auto handler = std::make_shared<eAddRecorder>();
    EXPECT_EQ(list_->AccountAdd(name, handler), RDA_ADD_SUCCESS);
    EXPECT_TRUE(StepUntil([&] { return !handler->names.empty(); }));
    return list_->FindAccount(name);
  }
  // Authorizes through the scripted processor: AUTHORIZING, then AUTHORIZED.
  void Authorize(eRDAccount& account, std::shared_ptr<eStateRecorder> states) {
    int create_result = -99;
    std::shared_ptr<iRDAExecutor_Authorization> executor;
    ASSERT_EQ(account.Authorize(std::make_shared<eAuthHandler>(), states, create_result, executor),
              RDA_AUTHORIZE_SUCCESS);
    EXPECT_EQ(create_result, 0);
    ASSERT_TRUE(executor);
    ASSERT_NE(script_.current, nullptr);
    script_.current->State(xRD::ENTERED);
    Step();
    ASSERT_EQ(account.State(), iRDAccount::AUTHORIZED);
  }
  std::string Hex(const std::string& text) { return ToHex(text); }

  zvk_testing::TempDir dir_;
  iClient* client_ = nullptr;
  eScript script_;
  std::shared_ptr<eManualClock> clock_ = std::make_shared<eManualClock>();
  std::shared_ptr<eRDClientHost> host_;
  std::shared_ptr<eRDAccounts> list_;
};

TEST_F(ServiceAccountTest, AddStoresTheRowThenReportsTheLoggedOutAccountOnce) {
  ASSERT_NO_FATAL_FAILURE(Load());
  auto handler = std::make_shared<eAddRecorder>();
  ASSERT_EQ(list_->AccountAdd("  Svc.Example.org ", handler), RDA_ADD_SUCCESS);
  // Pending: invisible, not removable, but its name is taken.
  EXPECT_EQ(list_->Find(kService), nullptr);
  EXPECT_EQ(list_->AccountRemove(kService, std::make_shared<eRemoveRecorder>()),
            RDA_REMOVE_FAIL_NOT_FOUND);
  EXPECT_EQ(list_->AccountAdd("SVC.EXAMPLE.ORG", handler), RDA_ADD_FAIL_ALREADY_EXISTS);
  ASSERT_TRUE(StepUntil([&] { return !handler->names.empty(); }));
  Drain();
  EXPECT_EQ(handler->names, std::vector<std::string>{"Svc.Example.org"});
  EXPECT_EQ(handler->states, std::vector<iRDAccount::eState>{iRDAccount::LOGGED_OUT});
  ASSERT_EQ(list_->UpdateItems().size(), 1u);
  EXPECT_EQ(list_->Find(" svc.example.ORG")->State(), iRDAccount::LOGGED_OUT);
  EXPECT_EQ(list_->PendingCount(), 0u);
  EXPECT_EQ(Sql("SELECT service, email, type FROM rd_accounts;"),
            Hex("Svc.Example.org") + "|" + Hex(kEmail) + "|0\n");
  EXPECT_EQ(list_->AccountAdd(kService, handler), RDA_ADD_FAIL_ALREADY_EXISTS);

  const struct {
    std::string name;
    bool handler;
  } refused[] = {{"ab", true}, {std::string(252, 'a') + ".org", true}, {"localhost", true},
                 {"other.example.org", false}, {"bad_label.example.org", true}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list_->AccountAdd(c.name, c.handler ? handler : nullptr), RDA_ADD_FAIL_PARAMETERS);
  }
  EXPECT_EQ(list_->AccountRemove("", std::make_shared<eRemoveRecorder>()), RDA_REMOVE_FAIL_PARAMETERS);
  EXPECT_EQ(list_->PendingCount(), 0u);
  EXPECT_EQ(handler->names.size(), 1u);
}

// The host of a new e-mail account, which has nothing stored yet.
class eNewAccountHost : public eRDClientHost {
 public:
  using eRDClientHost::eRDClientHost;
  bool IsWaitForConfiguration() const override { return true; }
};

TEST_F(ServiceAccountTest, AListOfANewEmailAccountIsInitializedWithoutLoading) {
  Sql("DROP TABLE rd_accounts;DROP TABLE rd_account_activity;");  // any read would fail
  auto host = std::make_shared<eNewAccountHost>(&Client(), eEmail(kEmail));
  host->SetServiceClients(std::make_unique<eScriptedClients>(script_));
  list_->Done();
  list_ = std::make_shared<eRDAccounts>(host);
  EXPECT_EQ(list_->State(), eRDAccounts::INITIALIZED);
  EXPECT_TRUE(Client().DB().IsEmpty());
  EXPECT_TRUE(list_->UpdateItems().empty());
}

TEST_F(ServiceAccountTest, AFailedInsertFreesTheNameForAnotherTry) {
  ASSERT_NO_FATAL_FAILURE(Load());
  Sql("DROP TABLE rd_accounts;");
  auto handler = std::make_shared<eAddRecorder>();
  ASSERT_EQ(list_->AccountAdd(kService, handler), RDA_ADD_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return list_->PendingCount() == 0; }));
  // The handler hears the failed add once, without an account.
  ASSERT_EQ(handler->names.size(), 1u);
  EXPECT_EQ(handler->names[0], kService);
  EXPECT_FALSE(handler->with_account[0]);
  EXPECT_EQ(list_->Find(kService), nullptr);

  Sql(kRDAccountsCreateSQL);
  EXPECT_NE(Add(), nullptr);
  EXPECT_EQ(handler->names.size(), 1u);
  EXPECT_EQ(Sql("SELECT count(*) FROM rd_accounts;"), "1\n");
}

TEST_F(ServiceAccountTest, ARestartReloadsTheAccountWithItsDecipheredHash) {
  ASSERT_NO_FATAL_FAILURE(Load());
  std::shared_ptr<eRDAccount> account = Add();
  ASSERT_NE(account, nullptr);
  ASSERT_NO_FATAL_FAILURE(Authorize(*account, std::make_shared<eStateRecorder>()));
  const std::string hash = std::string(60, 'k') + std::string("\x00\x01\xfe\xff", 4);
  account->Activity().Store(hash);
  EXPECT_TRUE(account->IsPasswordValid("wrong") == false);
  Drain();
  // Stored enciphered: neither the hash nor its hex form is in the file.
  const std::string stored = Sql("SELECT activity FROM rd_account_activity;");
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find(ToHex(hash)), std::string::npos);
  EXPECT_EQ(Sql("SELECT count(*) FROM rd_account_activity WHERE service='" + Hex(kService) +
                "' AND email='" + Hex(kEmail) + "';"),
            "1\n");

  account.reset();
  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_NO_FATAL_FAILURE(Load());
  EXPECT_EQ(list_->State(), eRDAccounts::INITIALIZED);
  std::shared_ptr<eRDAccount> loaded = list_->FindAccount(kService);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->State(), iRDAccount::LOGGED_OUT);
  EXPECT_EQ(loaded->Activity().Hash(), hash);
  // Only the user may reach the file.
  struct stat folder_mode {}, file_mode {};
  ASSERT_EQ(stat(dir_.path().c_str(), &folder_mode), 0);
  ASSERT_EQ(stat((dir_.path() + "/client_with_mail.db").c_str(), &file_mode), 0);
  EXPECT_EQ(folder_mode.st_mode & 0777, 0700u);
  EXPECT_EQ(file_mode.st_mode & 0777, 0600u);
}

// Stored forms, written with the client's own cipher, and whether their
// hash is taken at load.
TEST_F(ServiceAccountTest, StoredFormsLoadByTheirDeadlineAndTheSetting) {
  const int64_t now = clock_->UnixSeconds();
  const std::string hash_hex = ToHex(std::string(64, 'h'));
  const struct {
    const char* name;
    eDropAuthorizationTimeout timeout;
    std::string plain;  // "" stores an empty text
    bool taken;
  } cases[] = {
      {"off keeps a passed deadline", OFF, "1/" + std::to_string(now - 10) + "/" + hash_hex, true},
      {"a future deadline", ON_15_MIN, "1/" + std::to_string(now + 10) + "/" + hash_hex, true},
      {"a passed deadline", ON_1_DAY, "1/" + std::to_string(now - 1) + "/" + hash_hex, false},
      {"no deadline, written lately", ON_15_MIN, std::to_string(now - 899) + "/0/" + hash_hex, true},
      {"no deadline, written long ago", ON_15_MIN, std::to_string(now - 901) + "/0/" + hash_hex, false},
      {"one separator", OFF, "1/" + hash_hex, false},
      {"no hash", OFF, "1/2/", false},
      {"not a number", ON_1_DAY, "x/" + std::to_string(now + 10) + "/" + hash_hex, false},
      {"hash not hex", OFF, "1/2/zz", false},
      {"empty", OFF, "", false},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetTimeout(c.timeout);
    const std::string service = "s" + std::to_string(i++) + ".example.org";
    const std::string stored = c.plain.empty() ? "" : Client().EncipherToHex(c.plain);
    Sql("INSERT INTO rd_accounts VALUES('" + Hex(service) + "','" + Hex(kEmail) + "',2);" +
        "INSERT INTO rd_account_activity VALUES('" + Hex(service) + "','" + Hex(kEmail) + "','" +
        stored + "');");
    list_->Done();
    list_ = std::make_shared<eRDAccounts>(host_);
    ASSERT_NO_FATAL_FAILURE(Load());
    std::shared_ptr<eRDAccount> account = list_->FindAccount(service);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->Type(), 2);
    EXPECT_EQ(account->Activity().Hash(), c.taken ? std::string(64, 'h') : std::string());
  }
  // A row of rd_accounts without an activity row, and one of another address.
  Sql("INSERT INTO rd_accounts VALUES('" + Hex("bare.example.org") + "','" + Hex(kEmail) +
      "',1);INSERT INTO rd_accounts VALUES('" + Hex("other.example.org") + "','" +
      Hex("someone@else.org") + "',1);");
  list_->Done();
  list_ = std::make_shared<eRDAccounts>(host_);
  ASSERT_NO_FATAL_FAILURE(Load());
  ASSERT_NE(list_->FindAccount("bare.example.org"), nullptr);
  EXPECT_TRUE(list_->FindAccount("bare.example.org")->Activity().Hash().empty());
  EXPECT_EQ(list_->FindAccount("other.example.org"), nullptr);
}

TEST_F(ServiceAccountTest, DeleteCompletesOnceBothRowsAreGoneInEitherOrder) {
  ASSERT_NO_FATAL_FAILURE(Load());
  for (const bool account_first : {true, false}) {
    SCOPED_TRACE(account_first);
    std::shared_ptr<eRDAccount> account = Add();
    ASSERT_NE(account, nullptr);
    account->Activity().Store(std::string(64, 'x'));
    Drain();
    ASSERT_EQ(Sql("SELECT count(*) FROM rd_account_activity;"), "1\n");
    auto removed = std::make_shared<eRemoveRecorder>();
    ASSERT_EQ(list_->AccountRemove(kService, removed), RDA_REMOVE_SUCCESS);
    ASSERT_EQ(account->State(), iRDAccount::DELETING);
    auto processor = std::dynamic_pointer_cast<eRDAccountStateProcessor_Delete>(account->Processor());
    ASSERT_NE(processor, nullptr);
    // The real completions are dropped; the test delivers them in its order.
    host_->Cancel(processor.get());
    Drain();
    EXPECT_EQ(Sql("SELECT count(*) FROM rd_accounts;") + Sql("SELECT count(*) FROM rd_account_activity;"),
              "0\n0\n");
    cmDBRDAccountDelete rows(true);
    cmDBRDAccountActivityDelete activity(false);  // the outcome is not examined
    if (account_first) {
      rows.Send(processor.get());
    } else {
      activity.Send(processor.get());
    }
    EXPECT_EQ(account->State(), iRDAccount::DELETING);
    EXPECT_TRUE(removed->names.empty());
    if (account_first) {
      activity.Send(processor.get());
    } else {
      rows.Send(processor.get());
    }
    EXPECT_EQ(account->State(), iRDAccount::DUMMY);
    EXPECT_EQ(removed->names, std::vector<std::string>{kService});
    EXPECT_EQ(list_->Find(kService), nullptr);
    // A late repeat changes nothing.
    rows.Send(processor.get());
    EXPECT_EQ(removed->names.size(), 1u);
  }
  EXPECT_EQ(script_.deleted, (std::vector<std::string>{std::string(kService) + " user@example.org",
                                                       std::string(kService) + " user@example.org"}));
}

TEST_F(ServiceAccountTest, DeletingTheListDeletesEveryAccountThenCallsBackOnce) {
  ASSERT_NO_FATAL_FAILURE(Load());
  for (const char* name : {"a.example.org", "b.example.org", "c.example.org"}) ASSERT_NE(Add(name), nullptr);
  std::shared_ptr<eRDAccount> authorized = list_->FindAccount("b.example.org");
  auto states = std::make_shared<eStateRecorder>();
  ASSERT_NO_FATAL_FAILURE(Authorize(*authorized, states));
  int deleted = 0;
  list_->Delete([&deleted] { ++deleted; });
  EXPECT_EQ(list_->State(), eRDAccounts::DELETING);
  // The authorized account released its client and told nobody of DELETING.
  EXPECT_EQ(script_.released, 1);
  EXPECT_EQ(states->States().back(), iRDAccount::AUTHORIZED);
  ASSERT_TRUE(StepUntil([&deleted] { return deleted > 0; }));
  Drain();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(list_->State(), eRDAccounts::DELETED);
  EXPECT_TRUE(list_->UpdateItems().empty());
  EXPECT_EQ(Sql("SELECT count(*) FROM rd_accounts;"), "0\n");

  int empty_deleted = 0;
  list_->Delete([&empty_deleted] { ++empty_deleted; });
  EXPECT_EQ(empty_deleted, 1);
}

// The list deleted while one of its accounts is being removed: the running
// deletion serves both, and the removal's handler still hears its end.
TEST_F(ServiceAccountTest, DeletingTheListDuringARemovalEndsBoth) {
  ASSERT_NO_FATAL_FAILURE(Load());
  for (const char* name : {"a.example.org", "b.example.org"}) ASSERT_NE(Add(name), nullptr);
  auto removed = std::make_shared<eRemoveRecorder>();
  ASSERT_EQ(list_->AccountRemove("a.example.org", removed), RDA_REMOVE_SUCCESS);
  int deleted = 0;
  list_->Delete([&deleted] { ++deleted; });
  ASSERT_TRUE(StepUntil([&] { return deleted > 0 && !removed->names.empty(); }));
  Drain();
  EXPECT_EQ(removed->names, std::vector<std::string>{"a.example.org"});
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(list_->State(), eRDAccounts::DELETED);
  EXPECT_EQ(Sql("SELECT count(*) FROM rd_accounts;"), "0\n");
}

TEST_F(ServiceAccountTest, TheLoggingOutProcessorFollowsTheClientStates) {
  ASSERT_NO_FATAL_FAILURE(Load());
  using P = eRDAccountStateProcessor_LoggingOut;
  const struct {
    const char* name;
    std::vector<int> events;  // -1: the logout's start result
    std::vector<P::eState> states;
  } cases[] = {
      {"in order", {-1, xRD::LOGGING_OUT, xRD::READY_TO_ENTER},
       {P::eState::REQUEST_STARTED, P::eState::LOGGING_OUT, P::eState::LOGGED_OUT}},
      {"ready before the start result", {xRD::READY_TO_ENTER}, {P::eState::LOGGED_OUT}},
      {"other states ignored", {xRD::ENTERED, xRD::CONNECTION_LOST, xRD::READY_TO_ENTER},
       {P::eState::START, P::eState::START, P::eState::LOGGED_OUT}},
  };
  std::shared_ptr<eRDAccount> account = Add();
  ASSERT_NE(account, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto states = std::make_shared<eStateRecorder>();
    ASSERT_NO_FATAL_FAILURE(Authorize(*account, states));
    eScriptedClient* client = script_.current;
    auto first = std::make_shared<eLogoutRecorder>();
    auto second = std::make_shared<eLogoutRecorder>();
    ASSERT_EQ(account->Logout(first), RDA_LOGOUT_SUCCESS);
    ASSERT_EQ(account->Logout(second), RDA_LOGOUT_SUCCESS);  // takes over the report
    EXPECT_EQ(client->logouts, 1);
    auto processor = std::dynamic_pointer_cast<P>(account->Processor());
    ASSERT_NE(processor, nullptr);
    for (size_t i = 0; i < c.events.size(); ++i) {
      if (c.events[i] == -1) {
        account->HandleEventRD(xRD::eEventRequestStartResultLogout(processor->RequestId(), 0));
      } else {
        account->HandleEventRD(xRD::eEventUpdateClientState(c.events[i]));
      }
      EXPECT_EQ(processor->State(), c.states[i]) << i;
    }
    EXPECT_EQ(account->State(), iRDAccount::CLOSING_CLIENT);
    EXPECT_EQ(account->Logout(first), RDA_LOGOUT_FAIL_ALREADY_LOGGED_OUT);
    EXPECT_TRUE(first->states.empty());
    EXPECT_EQ(second->states, std::vector<iRDAccount::eState>{iRDAccount::CLOSING_CLIENT});
    Step();
    EXPECT_EQ(account->State(), iRDAccount::LOGGED_OUT);
    EXPECT_EQ(script_.current, nullptr);  // released
    EXPECT_EQ(states->States(),
              (std::vector<iRDAccount::eState>{iRDAccount::AUTHORIZING, iRDAccount::AUTHORIZED,
                                               iRDAccount::LOGGING_OUT, iRDAccount::CLOSING_CLIENT,
                                               iRDAccount::LOGGED_OUT}));
    EXPECT_EQ(account->Logout(first), RDA_LOGOUT_FAIL_ALREADY_LOGGED_OUT);
  }
  EXPECT_EQ(script_.created, 3);
  EXPECT_EQ(script_.released, 3);
}

TEST_F(ServiceAccountTest, AuthorizeChecksStateAndArguments) {
  ASSERT_NO_FATAL_FAILURE(Load());
  std::shared_ptr<eRDAccount> account = Add();
  ASSERT_NE(account, nullptr);
  int create_result = -99;
  std::shared_ptr<iRDAExecutor_Authorization> executor;
  auto states = std::make_shared<eStateRecorder>();
  EXPECT_EQ(account->Authorize(std::make_shared<eAuthHandler>(), nullptr, create_result, executor),
            RDA_AUTHORIZE_FAIL_PARAMETERS);
  std::shared_ptr<iRDAExecutor_Authorization> held = std::make_shared<eScriptedAuthorize>(*account, 0);
  EXPECT_EQ(account->Authorize(std::make_shared<eAuthHandler>(), states, create_result, held),
            RDA_AUTHORIZE_FAIL_PARAMETERS);
  EXPECT_EQ(script_.created, 0);
  EXPECT_EQ(account->Authorize(std::make_shared<eAuthHandler>(), states, create_result, executor),
            RDA_AUTHORIZE_SUCCESS);
  EXPECT_EQ(states->States(), std::vector<iRDAccount::eState>{iRDAccount::AUTHORIZING});
  std::shared_ptr<iRDAExecutor_Authorization> again;
  EXPECT_EQ(account->Authorize(std::make_shared<eAuthHandler>(), states, create_result, again),
            RDA_AUTHORIZE_FAIL_NOT_READY);
  // A service name the service rejects: the account closes its client and
  // removes itself.
  script_.current->State(xRD::READY_TO_ENTER);
  Step();
  EXPECT_EQ(script_.released, 1);
  ASSERT_TRUE(StepUntil([&] { return list_->Find(kService) == nullptr; }));
  EXPECT_EQ(account->State(), iRDAccount::DUMMY);
  Drain();
  EXPECT_EQ(Sql("SELECT count(*) FROM rd_accounts;"), "0\n");
}

TEST_F(ServiceAccountTest, ClientStatesReconnectAndCloseAnAuthorizedAccount) {
  ASSERT_NO_FATAL_FAILURE(Load());
  std::shared_ptr<eRDAccount> account = Add();
  ASSERT_NE(account, nullptr);
  auto states = std::make_shared<eStateRecorder>();
  ASSERT_NO_FATAL_FAILURE(Authorize(*account, states));
  eScriptedClient* client = script_.current;
  client->State(xRD::CONNECTION_LOST);
  client->queued.push_back(std::make_unique<xRD::eEventUpdateServiceMode>(2, 1));
  Step();
  EXPECT_EQ(account->State(), iRDAccount::RECONNECTING);
  EXPECT_EQ(account->ServiceMode(), 2);
  EXPECT_EQ(states->modes, std::vector<int>{2});
  client->State(xRD::ENTERED);
  Step();
  EXPECT_EQ(account->State(), iRDAccount::AUTHORIZED);
  // Ready to enter again: the session is gone; the events after it are not pumped.
  client->State(xRD::READY_TO_ENTER);
  client->State(xRD::RELOGIN_STARTING);
  Step();
  EXPECT_EQ(account->State(), iRDAccount::LOGGED_OUT);
  EXPECT_EQ(script_.current, nullptr);
  EXPECT_EQ(states->States(),
            (std::vector<iRDAccount::eState>{iRDAccount::AUTHORIZING, iRDAccount::AUTHORIZED,
                                             iRDAccount::RECONNECTING, iRDAccount::AUTHORIZED,
                                             iRDAccount::CLOSING_CLIENT, iRDAccount::LOGGED_OUT}));
}

TEST_F(ServiceAccountTest, AnIdleAccountLogsOutAfterTheDropPeriod) {
  ASSERT_NO_FATAL_FAILURE(Load());
  std::shared_ptr<eRDAccount> account = Add();
  ASSERT_NE(account, nullptr);
  for (const eDropAuthorizationTimeout timeout : {OFF, ON_15_MIN}) {
    SCOPED_TRACE(timeout);
    SetTimeout(timeout);
    ASSERT_NO_FATAL_FAILURE(Authorize(*account, std::make_shared<eStateRecorder>()));
    eScriptedClient* client = script_.current;
    clock_->Advance(899);
    list_->UpdateUIActive();  // restarts the idle time
    clock_->Advance(899);
    Step();
    EXPECT_EQ(account->State(), iRDAccount::AUTHORIZED);
    clock_->Advance(2);
    Step();
    if (timeout == OFF) {
      clock_->Advance(86400 * 30);
      Step();
      EXPECT_EQ(account->State(), iRDAccount::AUTHORIZED);
      EXPECT_EQ(client->logouts, 0);
      ASSERT_EQ(account->Logout(nullptr), RDA_LOGOUT_SUCCESS);
    } else {
      EXPECT_EQ(account->State(), iRDAccount::LOGGING_OUT);
    }
    EXPECT_EQ(client->logouts, 1);
    client->State(xRD::READY_TO_ENTER);
    Step();
    EXPECT_EQ(account->State(), iRDAccount::LOGGED_OUT);
  }
}

TEST_F(ServiceAccountTest, SwitchingTheExtraLockOffLogsAnAuthorizedAccountOut) {
  ASSERT_NO_FATAL_FAILURE(Load());
  std::shared_ptr<eRDAccount> account = Add();
  ASSERT_NE(account, nullptr);
  ASSERT_NO_FATAL_FAILURE(Authorize(*account, std::make_shared<eStateRecorder>()));
  const auto set_lock = [this](bool on) {
    const eSettings previous = *Client().Settings();
    eSettings settings = previous;
    settings.UseExtraLock = on;
    Client().SetupSettings(settings);
    list_->GeneralSettingsChanged(previous);
  };
  set_lock(true);  // switched on: nothing changes
  EXPECT_EQ(account->State(), iRDAccount::AUTHORIZED);
  EXPECT_EQ(script_.current->logouts, 0);
  set_lock(false);
  EXPECT_EQ(account->State(), iRDAccount::LOGGING_OUT);
  EXPECT_EQ(script_.current->logouts, 1);
}

TEST_F(ServiceAccountTest, ActivityWritesAtMostOncePerPeriodAndExpiresWhenNotAuthorized) {
  zvk_testing::SettingScope<float> period("client_with_email_api_dbUpdatePeriodByUIActivity", 10.0f);
  SetTimeout(ON_1_HOUR);
  ASSERT_NO_FATAL_FAILURE(Load());
  std::shared_ptr<eRDAccount> account = Add();
  ASSERT_NE(account, nullptr);
  ASSERT_NO_FATAL_FAILURE(Authorize(*account, std::make_shared<eStateRecorder>()));  // touches
  const std::string hash(64, 'q');
  account->Activity().Store(hash);
  EXPECT_TRUE(account->IsPasswordValid("q") == false);
  const auto stored_plain = [&] {
    Drain();
    std::string text = Sql("SELECT activity FROM rd_account_activity;");
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return Client().DecipherFromHex(text);
  };
  const int64_t start = clock_->UnixSeconds();
  EXPECT_EQ(stored_plain(), std::to_string(start) + "/" + std::to_string(start + 3600) + "/" + ToHex(hash));
  clock_->Advance(60);
  list_->UpdateUIActive();  // within the period: no write
  EXPECT_EQ(stored_plain(), std::to_string(start) + "/" + std::to_string(start + 3600) + "/" + ToHex(hash));
  clock_->Advance(600);
  list_->UpdateUIActive();  // the period is over: written, the deadline moves
  const int64_t later = clock_->UnixSeconds();
  EXPECT_EQ(stored_plain(), std::to_string(later) + "/" + std::to_string(later + 3600) + "/" + ToHex(hash));
  EXPECT_EQ(account->Activity().Deadline(), later + 3600);

  // While authorized a passed deadline keeps the hash; logged out, it goes.
  zvk_testing::SettingScope<float> longer("client_with_email_api_dbUpdatePeriodByUIActivity", 120.0f);
  clock_->Advance(600);
  list_->UpdateUIActive();  // written; the next write only after two hours
  const int64_t deadline = clock_->UnixSeconds() + 3600;
  EXPECT_EQ(account->Activity().Deadline(), deadline);
  clock_->Advance(3000);
  list_->UpdateUIActive();  // not idle, but the deadline stays
  clock_->Advance(601);
  ASSERT_EQ(account->Processor(), nullptr);
  account->Activity().CheckExpiry();
  Step();
  EXPECT_EQ(account->State(), iRDAccount::AUTHORIZED);
  EXPECT_EQ(account->Activity().Hash(), hash);
  script_.current->State(xRD::READY_TO_ENTER);
  Step();
  ASSERT_EQ(account->State(), iRDAccount::LOGGED_OUT);
  Step();
  EXPECT_TRUE(account->Activity().Hash().empty());
  EXPECT_EQ(stored_plain(), "");
}

// A list whose load failed knows none of the stored accounts: it says so
// (LOAD_FAILED), and adding a stored name keeps its one row.
TEST_F(ServiceAccountTest, AfterAFailedLoadAStoredNameIsNotStoredTwice) {
  zvk_testing::SettingScope<int> attempts("client_with_email_api_rdAccountsLoadAttempts", 1);
  ASSERT_NO_FATAL_FAILURE(Load());
  ASSERT_NE(Add(), nullptr);
  Drain();
  Sql("ALTER TABLE rd_account_activity RENAME TO rd_account_activity_away;");
  list_->Done();
  list_ = std::make_shared<eRDAccounts>(host_);
  bool loaded = false;
  list_->Load([&loaded] { loaded = true; });
  ASSERT_TRUE(StepUntil([&loaded] { return loaded; }));
  EXPECT_EQ(list_->State(), eRDAccounts::LOAD_FAILED);
  EXPECT_TRUE(list_->UpdateItems().empty());
  Sql("ALTER TABLE rd_account_activity_away RENAME TO rd_account_activity;");

  auto handler = std::make_shared<eAddRecorder>();
  ASSERT_EQ(list_->AccountAdd(kService, handler), RDA_ADD_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return !handler->names.empty(); }));
  Drain();
  EXPECT_TRUE(handler->with_account[0]);
  EXPECT_EQ(Sql("SELECT count(*) FROM rd_accounts;"), "1\n");
}

TEST_F(ServiceAccountTest, ALoadThatKeepsFailingIsRetriedThenGivenUp) {
  zvk_testing::SettingScope<int> attempts("client_with_email_api_rdAccountsLoadAttempts", 3);
  Sql("DROP TABLE rd_account_activity;");
  bool loaded = false;
  list_->Load([&loaded] { loaded = true; });
  EXPECT_EQ(list_->State(), eRDAccounts::LOADING);
  ASSERT_TRUE(StepUntil([&loaded] { return loaded; }));
  EXPECT_EQ(list_->State(), eRDAccounts::LOAD_FAILED);
  EXPECT_TRUE(list_->UpdateItems().empty());

  EXPECT_EQ(list_->LoadAttempts(), 3);

  // A failure that passes: the next attempt loads the accounts.
  Sql(kRDAccountsActivityCreateSQL);
  Sql("INSERT INTO rd_accounts VALUES('" + Hex(kService) + "','" + Hex(kEmail) + "',1);");
  Sql("ALTER TABLE rd_accounts RENAME TO rd_accounts_away;");
  list_->Done();
  list_ = std::make_shared<eRDAccounts>(host_);
  loaded = false;
  list_->Load([&loaded] { loaded = true; });
  // Only the database is stepped, so the list cannot try again yet.
  ASSERT_TRUE(zvk_testing::PumpUntil([this] { return list_->IsLoadRetryDue(); },
                                     [this] { client_->Update(); }));
  EXPECT_FALSE(loaded);
  Sql("ALTER TABLE rd_accounts_away RENAME TO rd_accounts;");
  ASSERT_TRUE(StepUntil([&loaded] { return loaded; }));
  EXPECT_EQ(list_->LoadAttempts(), 2);
  EXPECT_NE(list_->FindAccount(kService), nullptr);
}

}  // namespace
}  // namespace xClientWithEmail
