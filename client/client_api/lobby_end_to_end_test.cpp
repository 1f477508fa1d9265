// A service client's entry to the service end to end, through the library's
// public interface (LibraryInit, ClientCreate, the client's requests and
// events) with its own CLIENT thread, against the local service (name
// server, locator, main service) started by the test on loopback.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_api/client_api_entry.h"
#include "client_api/client_api_settings.h"
#include "client_api/client_impl.h"
#include "client_api/internal/lobby_test_support.h"
#include "client_api/lobby_walkthrough.h"
#include "local_service/local_service.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace xClientAPI {
namespace {

using client_api_test::kLogin;
using client_api_test::kState;
using client_api_test::LobbyEvent;
using client_api_test::LobbyEvents;

constexpr const char* kPassword = "correct horse";

// One text value of the client row in the client's database file; empty
// when there is no row.
std::string ClientRowValue(const std::string& folder, const std::string& column) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2((folder + "client_v7.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT " + column + " FROM client;";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      if (text != nullptr) value = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return value;
}

bool SetClientRowValue(const std::string& folder, const std::string& column,
                       const std::string& value) {
  sqlite3* db = nullptr;
  bool done = false;
  if (sqlite3_open((folder + "client_v7.db").c_str(), &db) == SQLITE_OK) {
    const std::string sql = "UPDATE client SET " + column + "='" + value + "';";
    done = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_changes(db) == 1;
  }
  sqlite3_close(db);
  return done;
}

class LobbyEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.mainService.serviceName = "svc";
    service_ = std::make_unique<xLocalService::eLocalService>(options_);
    ASSERT_TRUE(service_->Start());
    ASSERT_TRUE(service_->GetStore().AddUser(kLogin, "+15550100200"));
    ns_address_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        "client_api_lobby_operation_obtain_address_locator_addressNS",
        service_->GetNameServerAddress());
    g_addressesNS.Reset();
    ASSERT_EQ(xRD::LibraryInit(dir_.path(), 1, "1.0.0", core_), 0);
    ASSERT_TRUE(zvk_testing::WaitUntil([&] { return core_->IsInitialized(); }));
  }
  void TearDown() override {
    Release();
    if (core_ != nullptr) xRD::LibraryDone(core_);
    service_.reset();
    g_addressesNS.Reset();
  }

  // A client of kLogin, READY_TO_ENTER, its events fetched from the start.
  void Create() {
    ASSERT_EQ(core_->ClientCreate("svc", kLogin, client_), 0);
    events_ = std::make_unique<LobbyEvents>(*client_);
    ASSERT_TRUE(events_->WaitForState(xRD::READY_TO_ENTER));
    folder_ = static_cast<eClientImpl*>(client_)->GetDesc().folder.GetText();
  }
  void Release() {
    events_.reset();
    if (client_ != nullptr) {
      EXPECT_TRUE(core_->ClientRelease(client_));
    }
  }
  bool WaitForState(int state, double seconds = zvk_testing::kWaitSeconds) {
    return events_->WaitForState(state, {}, seconds);
  }
  std::vector<LobbyEvent> NewEvents() { return events_->Since(from_); }
  // Fetches until an event of `type` came after the events already taken.
  bool WaitForEvent(int type) {
    return zvk_testing::PumpUntil(
        [&] {
          for (size_t i = from_; i < events_->seen.size(); ++i) {
            if (events_->seen[i].type == type) return true;
          }
          return false;
        },
        [&] { events_->Fetch(); });
  }

  // Registration of a new user up to the password wait: a wrong code first,
  // then the one the service sent.
  void RegisterUntilPasswordWanted() {
    ASSERT_NO_FATAL_FAILURE(Create());
    int id = -1;
    ASSERT_EQ(client_->RegisterStart(id), 0);
    ASSERT_TRUE(WaitForState(xRD::WAIT_APPROVE_CODE));
    EXPECT_EQ(events_->masked_phone, "+1******0200");
    ASSERT_EQ(client_->ApproveCode(id, "wrong-code"), 0);
    ASSERT_TRUE(WaitForState(xRD::WAIT_APPROVE_CODE));
    const std::string code = service_->GetStore().GetApprovalCode(kLogin);
    ASSERT_FALSE(code.empty());
    ASSERT_EQ(client_->ApproveCode(id, code), 0);
    ASSERT_TRUE(WaitForState(xRD::WAIT_AUTH_SET));
  }
  void RegisterUntilEntered() {
    ASSERT_NO_FATAL_FAILURE(RegisterUntilPasswordWanted());
    int id = -1;
    ASSERT_EQ(client_->AuthSet(id, kPassword), 0);
    ASSERT_TRUE(WaitForState(xRD::ENTERED));
  }

  zvk_testing::SettingScope<int> stock_min_{"transport_client_sw_rsaKeyGenCountMin", 2};
  zvk_testing::SettingScope<int> stock_max_{"transport_client_sw_rsaKeyGenCountMax", 3};
  zvk_testing::TempDir dir_;
  xLocalService::eLocalServiceOptions options_;
  std::unique_ptr<xLocalService::eLocalService> service_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ns_address_;
  xRD::iCore* core_ = nullptr;
  xRD::eClient* client_ = nullptr;
  std::unique_ptr<LobbyEvents> events_;
  std::string folder_;
  size_t from_ = 0;
};

// Registration with a wrong and then the right approval code, the channel, a
// new password, the client's key and row, ENTERED; then the client made again
// on its folder logs in with the password.
TEST_F(LobbyEndToEndTest, RegisterThenLogInAgainAfterTheClientIsMadeAgain) {
  ASSERT_NO_FATAL_FAILURE(RegisterUntilEntered());
  EXPECT_EQ(NewEvents(), (std::vector<LobbyEvent>{
                             {kState, xRD::INITIALIZING},
                             {kState, xRD::READY_TO_ENTER},
                             {kState, xRD::REGISTRATION_STARTING},
                             {xRD::EVENT_REQUEST_START_RESULT_REGISTER, 0},
                             {xRD::EVENT_RESULT_REGISTER_START, 0},
                             {kState, xRD::WAIT_APPROVE_CODE},
                             {kState, xRD::START_APPROVE_CODE},
                             {xRD::EVENT_REQUEST_START_RESULT_APPROVE_CODE, 0},
                             {xRD::EVENT_RESULT_APPROVE_CODE, -1},
                             {kState, xRD::WAIT_APPROVE_CODE},
                             {kState, xRD::START_APPROVE_CODE},
                             {xRD::EVENT_REQUEST_START_RESULT_APPROVE_CODE, 0},
                             {xRD::EVENT_RESULT_APPROVE_CODE, 0},
                             {kState, xRD::CRYPTO_CHANNEL_STARTING},
                             {kState, xRD::WAIT_AUTH_SET},
                             {kState, xRD::START_AUTH_SET},
                             {xRD::EVENT_REQUEST_START_RESULT_AUTH_SET, 0},
                             {xRD::EVENT_RESULT_AUTH_SET, 0},
                             {kState, xRD::ENTERED},
                         }));
  EXPECT_EQ(client_->RegistrationStatus(), xRD::REGISTERED);
  const std::string login = ClientRowValue(folder_, "login");
  EXPECT_EQ(login, kLogin);
  EXPECT_EQ(ClientRowValue(folder_, "locator_address_cache"), service_->GetLocatorAddress());
  EXPECT_FALSE(ClientRowValue(folder_, "privacy").empty());

  Release();
  from_ = 0;
  ASSERT_NO_FATAL_FAILURE(Create());
  EXPECT_EQ(client_->RegistrationStatus(), xRD::REGISTERED);
  int id = -1;
  ASSERT_EQ(client_->LoginStart(id), 0);
  ASSERT_TRUE(WaitForState(xRD::WAIT_AUTH_CHECK));
  ASSERT_EQ(client_->AuthCheck(id, "wrong password"), 0);
  ASSERT_TRUE(WaitForState(xRD::WAIT_AUTH_CHECK));
  ASSERT_EQ(client_->AuthCheck(id, kPassword), 0);
  ASSERT_TRUE(WaitForState(xRD::ENTERED));
  EXPECT_EQ(NewEvents(), (std::vector<LobbyEvent>{
                             {kState, xRD::INITIALIZING},
                             {kState, xRD::READY_TO_ENTER},
                             {kState, xRD::LOGIN_STARTING},
                             {xRD::EVENT_REQUEST_START_RESULT_LOGIN, 0},
                             {xRD::EVENT_RESULT_LOGIN_START, 0},
                             {kState, xRD::CRYPTO_CHANNEL_STARTING},
                             {kState, xRD::WAIT_AUTH_CHECK},
                             {kState, xRD::START_AUTH_CHECK},
                             {xRD::EVENT_REQUEST_START_RESULT_AUTH_CHECK, 0},
                             {xRD::EVENT_RESULT_AUTH_CHECK, -1},
                             {kState, xRD::WAIT_AUTH_CHECK},
                             {kState, xRD::START_AUTH_CHECK},
                             {xRD::EVENT_REQUEST_START_RESULT_AUTH_CHECK, 0},
                             {xRD::EVENT_RESULT_AUTH_CHECK, 0},
                             {kState, xRD::ENTERED},
                         }));
}

// A registered client released at once after its creation, before its
// start has loaded the database (its registration status still unknown),
// keeps its folder: its key, its approval-code hash and its resources. After
// 20 such rounds the client made again is still registered and logs in.
TEST_F(LobbyEndToEndTest, ARegisteredClientReleasedDuringItsStartKeepsItsFolder) {
  ASSERT_NO_FATAL_FAILURE(RegisterUntilEntered());
  const std::string privacy = ClientRowValue(folder_, "privacy");
  ASSERT_FALSE(privacy.empty());
  Release();
  ASSERT_TRUE(zvk_testing::WriteFile(folder_ + "7.res", "kept resource"));
  for (int round = 0; round < 20; ++round) {
    xRD::eClient* client = nullptr;
    ASSERT_EQ(core_->ClientCreate("svc", kLogin, client), 0) << round;
    EXPECT_TRUE(core_->ClientRelease(client)) << round;
    ASSERT_TRUE(eFileName::Exists(folder_ + "client_v7.db")) << round;
    ASSERT_TRUE(eFileName::Exists(folder_ + "7.res")) << round;
  }
  EXPECT_EQ(ClientRowValue(folder_, "privacy"), privacy);
  from_ = 0;
  ASSERT_NO_FATAL_FAILURE(Create());
  EXPECT_EQ(client_->RegistrationStatus(), xRD::REGISTERED);
  int id = -1;
  ASSERT_EQ(client_->LoginStart(id), 0);
  ASSERT_TRUE(WaitForState(xRD::WAIT_AUTH_CHECK));
  ASSERT_EQ(client_->AuthCheck(id, kPassword), 0);
  ASSERT_TRUE(WaitForState(xRD::ENTERED));
}

// The service ends the session of an entered client: the client enters
// again by itself with the kept hash. A logout then forgets the hash, so the
// next login asks for the password.
TEST_F(LobbyEndToEndTest, ADroppedSessionIsEnteredAgainWithTheKeptHashUntilTheLogout) {
  zvk_testing::SettingScope<float> reconnect("transport_client_sw_transportSWServerReconnectPeriod",
                                             0.2f);
  ASSERT_NO_FATAL_FAILURE(RegisterUntilEntered());
  NewEvents();
  service_->GetMainServiceProcessor().DropSessions(kLogin);
  ASSERT_TRUE(WaitForState(xRD::CONNECTION_LOST));
  ASSERT_TRUE(WaitForState(xRD::ENTERED));
  EXPECT_EQ(NewEvents(), (std::vector<LobbyEvent>{
                             {kState, xRD::CONNECTION_LOST},
                             {kState, xRD::RELOGIN_STARTING},
                             {xRD::EVENT_RESULT_LOGIN_START, 0},
                             {kState, xRD::CRYPTO_CHANNEL_STARTING},
                             {kState, xRD::START_AUTH_CHECK},
                             {xRD::EVENT_RESULT_AUTH_CHECK, 0},
                             {kState, xRD::ENTERED},
                         }));

  int id = -1;
  ASSERT_EQ(client_->Logout(id), 0);
  ASSERT_TRUE(WaitForState(xRD::READY_TO_ENTER));
  EXPECT_EQ(NewEvents(), (std::vector<LobbyEvent>{
                             {kState, xRD::LOGGING_OUT},
                             {xRD::EVENT_REQUEST_START_RESULT_LOGOUT, 0},
                             {kState, xRD::READY_TO_ENTER},
                         }));
  ASSERT_EQ(client_->LoginStart(id), 0);
  ASSERT_TRUE(WaitForState(xRD::WAIT_AUTH_CHECK));
  ASSERT_EQ(client_->AuthCheck(id, kPassword), 0);
  ASSERT_TRUE(WaitForState(xRD::ENTERED));
}

// Another thread reads the supported countries while the client's own
// re-logins after three dropped sessions replace them: every copy it gets is
// whole (none, or the service's list), never a list being rewritten.
TEST_F(LobbyEndToEndTest, SupportedCountriesReadDuringReLoginsAreWholeCopies) {
  zvk_testing::SettingScope<float> reconnect("transport_client_sw_transportSWServerReconnectPeriod",
                                             0.2f);
  ASSERT_NO_FATAL_FAILURE(RegisterUntilEntered());
  const std::vector<std::string> expected = options_.mainService.supportedCountries;
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  xRD::eClient* client = client_;
  std::thread reader([&] {
    while (!stop.load()) {
      const std::vector<xRD::eCountryPhoneCode> countries = client->SupportedCountries();
      std::vector<std::string> codes;
      for (const xRD::eCountryPhoneCode& country : countries) codes.push_back(country.countryCode);
      if (!codes.empty() && codes != expected) torn.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Joiner() {
      stop.store(true);
      thread.join();
    }
  } joiner{stop, reader};
  for (int round = 0; round < 3; ++round) {
    NewEvents();
    service_->GetMainServiceProcessor().DropSessions(kLogin);
    ASSERT_TRUE(WaitForState(xRD::CONNECTION_LOST)) << round;
    ASSERT_TRUE(WaitForState(xRD::ENTERED)) << round;
  }
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return reads.load() > 0; }));
  EXPECT_EQ(torn.load(), 0);
  std::vector<std::string> codes;
  for (const xRD::eCountryPhoneCode& country : client_->SupportedCountries()) {
    codes.push_back(country.countryCode);
  }
  EXPECT_EQ(codes, expected);
}

// A password change of an entered client: a wrong current password is
// refused and leaves the kept hash as it was (the client still enters again
// by itself with it); the right one lets the new password be set, which the
// next login needs.
TEST_F(LobbyEndToEndTest, APasswordChangeChecksTheCurrentPasswordAndSetsTheNewOne) {
  zvk_testing::SettingScope<float> reconnect("transport_client_sw_transportSWServerReconnectPeriod",
                                             0.2f);
  ASSERT_NO_FATAL_FAILURE(RegisterUntilEntered());
  NewEvents();
  int id = -1;
  ASSERT_EQ(client_->AuthChangeStart(id, "not the password"), 0);
  ASSERT_TRUE(WaitForEvent(xRD::EVENT_RESULT_AUTH_CHANGE_START));
  EXPECT_EQ(NewEvents(), (std::vector<LobbyEvent>{
                             {xRD::EVENT_REQUEST_START_RESULT_AUTH_CHANGE_START, 0},
                             {xRD::EVENT_RESULT_AUTH_CHANGE_START, -2},
                         }));
  EXPECT_EQ(client_->State(), xRD::ENTERED);
  service_->GetMainServiceProcessor().DropSessions(kLogin);
  ASSERT_TRUE(WaitForState(xRD::RELOGIN_STARTING));
  ASSERT_TRUE(WaitForState(xRD::ENTERED));
  NewEvents();

  ASSERT_EQ(client_->AuthChangeStart(id, kPassword), 0);
  ASSERT_TRUE(WaitForEvent(xRD::EVENT_RESULT_AUTH_CHANGE_START));
  ASSERT_EQ(client_->AuthSet(id, "battery staple"), 0);
  ASSERT_TRUE(WaitForEvent(xRD::EVENT_RESULT_AUTH_SET));
  EXPECT_EQ(NewEvents(), (std::vector<LobbyEvent>{
                             {xRD::EVENT_REQUEST_START_RESULT_AUTH_CHANGE_START, 0},
                             {xRD::EVENT_RESULT_AUTH_CHANGE_START, 0},
                             {xRD::EVENT_REQUEST_START_RESULT_AUTH_SET, 0},
                             {xRD::EVENT_RESULT_AUTH_SET, 0},
                         }));
  EXPECT_EQ(client_->State(), xRD::ENTERED);

  ASSERT_EQ(client_->Logout(id), 0);
  ASSERT_TRUE(WaitForState(xRD::READY_TO_ENTER));
  ASSERT_EQ(client_->LoginStart(id), 0);
  ASSERT_TRUE(WaitForState(xRD::WAIT_AUTH_CHECK));
  ASSERT_EQ(client_->AuthCheck(id, kPassword), 0);
  ASSERT_TRUE(WaitForState(xRD::WAIT_AUTH_CHECK));
  ASSERT_EQ(client_->AuthCheck(id, "battery staple"), 0);
  ASSERT_TRUE(WaitForState(xRD::ENTERED));
}

// A password restore asked for at the password wait: the local service
// wants an administrator's permission first, so the restore ends the login
// with -1 and the client is ready again.
TEST_F(LobbyEndToEndTest, ARestoreThatWaitsForTheAdministratorEndsTheLogin) {
  ASSERT_NO_FATAL_FAILURE(RegisterUntilEntered());
  int id = -1;
  ASSERT_EQ(client_->Logout(id), 0);
  ASSERT_TRUE(WaitForState(xRD::READY_TO_ENTER));
  ASSERT_EQ(client_->LoginStart(id), 0);
  ASSERT_TRUE(WaitForState(xRD::WAIT_AUTH_CHECK));
  NewEvents();
  ASSERT_EQ(client_->AuthRestoreStart(id), 0);
  ASSERT_TRUE(WaitForState(xRD::READY_TO_ENTER));
  EXPECT_EQ(NewEvents(), (std::vector<LobbyEvent>{
                             {kState, xRD::START_AUTH_RESTORE},
                             {xRD::EVENT_REQUEST_START_RESULT_AUTH_RESTORE_START, 0},
                             {xRD::EVENT_RESULT_AUTH_RESTORE_START, -1},
                             {kState, xRD::READY_TO_ENTER},
                         }));
  EXPECT_EQ(client_->RegistrationStatus(), xRD::REGISTERED);
}

// Refusals on the way to the main service end the registration with their
// entering result and leave the client ready for another try.
TEST_F(LobbyEndToEndTest, RefusalsOnTheWayEndTheEntryWithTheirResult) {
  using NsResult = xTransportClientNS::eInfoReqAckResult;
  using SwResult = xTransportClientLocator::eSWAddressAckResult;
  struct Case {
    const char* what;
    NsResult ns;
    bool version_allowed;
    SwResult sw;
    int result;
  };
  const Case cases[] = {
      {"name server: update required", NsResult::UPDATE_REQUIRED, true, SwResult::SUCCESS, -11},
      {"locator: version not allowed", NsResult::SUCCESS, false, SwResult::SUCCESS, -11},
      {"locator: service blocked", NsResult::SUCCESS, true, SwResult::SERVICE_BLOCKED, -16},
      {"locator: no main service", NsResult::SUCCESS, true, SwResult::NO_SW_AVAILABLE, -13},
  };
  ASSERT_NO_FATAL_FAILURE(Create());
  NewEvents();
  xLocalService::eDirectoryBehaviour& directory = service_->GetDirectory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    directory.SetInfoResult(c.ns);
    directory.SetVersionAllowed(c.version_allowed);
    directory.SetSWAddressResult(c.sw);
    int id = -1;
    ASSERT_EQ(client_->RegisterStart(id), 0);
    ASSERT_TRUE(WaitForState(xRD::READY_TO_ENTER));
    EXPECT_EQ(NewEvents(), (std::vector<LobbyEvent>{
                               {kState, xRD::REGISTRATION_STARTING},
                               {xRD::EVENT_REQUEST_START_RESULT_REGISTER, 0},
                               {xRD::EVENT_RESULT_REGISTER_START, c.result},
                               {kState, xRD::READY_TO_ENTER},
                           }));
    EXPECT_EQ(client_->RegistrationStatus(), xRD::NOT_REGISTERED);
  }
  // With the service as it should be, the next try gets through.
  directory.SetInfoResult(NsResult::SUCCESS);
  directory.SetVersionAllowed(true);
  directory.SetSWAddressResult(SwResult::SUCCESS);
  int id = -1;
  ASSERT_EQ(client_->RegisterStart(id), 0);
  ASSERT_TRUE(WaitForState(xRD::WAIT_APPROVE_CODE));
}

// No new password within the wait: the set fails with -3 and the client is
// ready again.
TEST_F(LobbyEndToEndTest, NoNewPasswordInTimeEndsTheRegistration) {
  zvk_testing::SettingScope<int> wait("client_api_lobby_action_auth_waitForAuthSetTimeout", 1);
  ASSERT_NO_FATAL_FAILURE(RegisterUntilPasswordWanted());
  NewEvents();
  ASSERT_TRUE(WaitForState(xRD::READY_TO_ENTER));
  EXPECT_EQ(NewEvents(), (std::vector<LobbyEvent>{
                             {xRD::EVENT_RESULT_AUTH_SET, -3},
                             {kState, xRD::READY_TO_ENTER},
                         }));
  EXPECT_EQ(client_->RegistrationStatus(), xRD::NOT_REGISTERED);
  // Too late now: the set is refused.
  int id = -1;
  ASSERT_EQ(client_->AuthSet(id, kPassword), 0);
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return events_->seen.size() > from_; },
                                     [&] { events_->Fetch(); }));
  EXPECT_EQ(NewEvents(), (std::vector<LobbyEvent>{{xRD::EVENT_REQUEST_START_RESULT_AUTH_SET, -2}}));
}

// A locator that does not come up within its wait: its cached address is
// cleared, the name server is asked again, and the address it gives is kept
// in the client row.
TEST_F(LobbyEndToEndTest, ALocatorThatIsDownIsForgottenAndTheNameServerAskedAgain) {
  ASSERT_NO_FATAL_FAILURE(RegisterUntilEntered());
  Release();
  zvk_testing::RefusingTcpPort dead;
  ASSERT_TRUE(SetClientRowValue(folder_, "locator_address_cache", dead.Address()));
  zvk_testing::SettingScope<int> wait(
      "client_api_control_operation_obtain_address_sw_waitConnectinTime", 1);

  from_ = 0;
  ASSERT_NO_FATAL_FAILURE(Create());
  int id = -1;
  ASSERT_EQ(client_->LoginStart(id), 0);
  ASSERT_TRUE(WaitForState(xRD::WAIT_AUTH_CHECK));
  ASSERT_EQ(client_->AuthCheck(id, kPassword), 0);
  ASSERT_TRUE(WaitForState(xRD::ENTERED));
  Release();
  EXPECT_EQ(ClientRowValue(folder_, "locator_address_cache"), service_->GetLocatorAddress());
}

// What a program that follows a client from outside sees through the
// walkthrough helpers: the events as lines, and a wait that ends at the state
// or at its time limit.
TEST_F(LobbyEndToEndTest, TheWalkthroughFollowsTheEntryAsLines) {
  ASSERT_EQ(core_->ClientCreate("svc", kLogin, client_), 0);
  std::vector<std::string> lines;
  const auto keep = [&](const xRD::eClientEvent& event) { lines.push_back(DescribeEvent(event)); };
  ASSERT_TRUE(WaitForClientState(*client_, xRD::READY_TO_ENTER, zvk_testing::kWaitSeconds, keep));
  int id = -1;
  ASSERT_EQ(client_->RegisterStart(id), 0);
  ASSERT_TRUE(WaitForClientState(*client_, xRD::WAIT_APPROVE_CODE, zvk_testing::kWaitSeconds, keep));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "state INITIALIZING",
                       "state READY_TO_ENTER",
                       "state REGISTRATION_STARTING",
                       "start result 0 of request 0 (type 0)",
                       "result 0 (type 24)",
                       "state WAIT_APPROVE_CODE",
                   }));
  EXPECT_FALSE(WaitForClientState(*client_, xRD::ENTERED, 0.2));
  EXPECT_EQ(ClientStateName(99), "UNKNOWN(99)");
}

}  // namespace
}  // namespace xClientAPI
