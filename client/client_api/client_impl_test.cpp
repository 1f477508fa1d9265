#include "client_api/client_impl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api/internal/client_impl_test_support.h"
#include "client_api/device_info.h"
#include "client_api/internal/lobby_control.h"
#include "base/resource_link.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/thread.h"

namespace xClientAPI {
namespace {

using client_api_test::ClientEvents;
using client_api_test::EventSeen;
using States = std::vector<int>;

const xRD::eLink kLink("nolink");

// A complete link text.
std::string MakeLinkText() {
  xBase::eLink link;
  link.serviceName = "svc";
  link.number1 = 11;
  link.number2 = 22;
  link.number3 = 33;
  link.SetDateTime(1700000000);
  return link.ToString();
}

// An ASCII path as a wide file name.
eFileNameW Wide(const std::string& path) { return eFileNameW(std::wstring(path.begin(), path.end())); }

// A started client on its own CLIENT thread, made as the manager makes it.
class ClientTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (eReferencedHolder<eClientImpl>& client : clients_) client->Stop();
    clients_.clear();
    pool_.StopAll();
  }

  eClientImpl& Make(const std::string& folder, const std::string& login = "alice@example.com") {
    clients_.push_back(
        MakeReferenced<eClientImpl>(1, "1.0", "svc", login, folder, device_, &pool_));
    EXPECT_EQ(clients_.back()->Start(), 0);
    return *clients_.back();
  }
  eClientImpl& MakeReady() {
    eClientImpl& client = Make(dir_.Path("c") + "/");
    EXPECT_TRUE(zvk_testing::WaitUntil([&] { return client.State() == xRD::READY_TO_ENTER; }));
    return client;
  }

  zvk_testing::TempDir dir_;
  eDeviceInfo device_{client_api_test::kTestDeviceId, "host", "linux"};
  eThreadPool pool_{50};
  std::vector<eReferencedHolder<eClientImpl>> clients_;
};

TEST_F(ClientTest, ANewClientReportsInitializingFirstThenBecomesReadyAsNotRegistered) {
  eClientImpl& client = Make(dir_.Path("c") + "/");
  ClientEvents events(client);
  ASSERT_TRUE(events.WaitFor(2));
  EXPECT_EQ(events.States(), (States{xRD::INITIALIZING, xRD::READY_TO_ENTER}));
  EXPECT_EQ(client.RegistrationStatus(), xRD::NOT_REGISTERED);
  EXPECT_TRUE(client.IsThreadRunning());
  EXPECT_TRUE(eFileName::Exists(dir_.Path("c") + "/client_v7.db"));
}

TEST_F(ClientTest, AFailedInitialisationEndsClosedThroughTheFailureStates) {
  // The folder cannot exist: a path component is a plain file.
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("plain"), "x"));
  eClientImpl& client = Make(dir_.Path("plain") + "/c/");
  ClientEvents events(client);
  ASSERT_TRUE(events.WaitFor(5));
  EXPECT_EQ(events.States(), (States{xRD::INITIALIZING, xRD::INITIALIZING_FAIL, xRD::CLOSING,
                                     xRD::LOGGING_OUT, xRD::CLOSED}));
  // Requests still queue, and are refused.
  int id = -1;
  ASSERT_EQ(client.LoginStart(id), 0);
  ASSERT_TRUE(events.WaitFor(6));
  EXPECT_EQ(events.seen.back(), (EventSeen{xRD::EVENT_REQUEST_START_RESULT_LOGIN, -2, id}));
  EXPECT_EQ(client.State(), xRD::CLOSED) << "no later state change";
}

TEST_F(ClientTest, ArgumentChecksAtTheirBoundaries) {
  eClientImpl& client = MakeReady();
  zvk_testing::TempDir files;
  ASSERT_TRUE(zvk_testing::WriteFile(files.Path("doc.txt"), "hello"));
  const eStrings to{"Bob@Example.com"};
  const std::vector<xRD::eLink> no_links;
  std::vector<xRD::eLink> bad_links{kLink};
  const std::string login5(5, 'l');
  const std::string login256(256, 'l');
  const char bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(g_clientResourceBufferSizeMax.Value(), 104857600);
  // The limit's boundary, without 100 MiB copies.
  zvk_testing::SettingScope<int> limit(g_clientResourceBufferSizeMax, 4);

  struct Case {
    const char* what;
    std::function<int(int&)> call;
    int expected;
  };
  const std::vector<Case> cases = {
      {"code 5", [&](int& id) { return client.ApproveCode(id, std::string(5, '1')); }, -1},
      {"code 6", [&](int& id) { return client.ApproveCode(id, std::string(6, '1')); }, 0},
      {"code 16", [&](int& id) { return client.ApproveCode(id, std::string(16, '1')); }, 0},
      {"code 17", [&](int& id) { return client.ApproveCode(id, std::string(17, '1')); }, -1},
      {"set 0", [&](int& id) { return client.AuthSet(id, ""); }, -1},
      {"set 1", [&](int& id) { return client.AuthSet(id, "p"); }, 0},
      {"set 512", [&](int& id) { return client.AuthSet(id, std::string(512, 'p')); }, 0},
      {"set 513", [&](int& id) { return client.AuthSet(id, std::string(513, 'p')); }, -1},
      {"check 0", [&](int& id) { return client.AuthCheck(id, ""); }, -1},
      {"check 512", [&](int& id) { return client.AuthCheck(id, std::string(512, 'p')); }, 0},
      {"check 513", [&](int& id) { return client.AuthCheck(id, std::string(513, 'p')); }, -1},
      {"change 0", [&](int& id) { return client.AuthChangeStart(id, ""); }, -1},
      {"change 1", [&](int& id) { return client.AuthChangeStart(id, "p"); }, 0},
      {"change 513", [&](int& id) { return client.AuthChangeStart(id, std::string(513, 'p')); },
       -1},
      {"hash empty", [&](int& id) { return client.AuthCheckByHash(id, ""); }, -1},
      {"hash", [&](int& id) { return client.AuthCheckByHash(id, "h"); }, 0},
      {"user 4", [&](int& id) { return client.UserCheck(id, std::string(4, 'l')); }, -1},
      {"user 5", [&](int& id) { return client.UserCheck(id, login5); }, 0},
      {"user 256", [&](int& id) { return client.UserCheck(id, login256); }, 0},
      {"user 257", [&](int& id) { return client.UserCheck(id, std::string(257, 'l')); }, -1},
      {"phone", [&](int& id) { return client.UserPhoneNumberSet(id, login5, "+1555"); }, 0},
      {"phone empty", [&](int& id) { return client.UserPhoneNumberSet(id, login5, ""); }, -1},
      {"phone login 4",
       [&](int& id) { return client.UserPhoneNumberSet(id, std::string(4, 'l'), "+1"); }, -1},
      {"buffer at limit", [&](int& id) { return client.ResourceUploadStartBuffer(id, bytes, 4, to, 0); },
       0},
      {"buffer over", [&](int& id) { return client.ResourceUploadStartBuffer(id, bytes, 5, to, 0); },
       -1},
      {"buffer 0", [&](int& id) { return client.ResourceUploadStartBuffer(id, bytes, 0, to, 0); },
       -1},
      {"buffer null",
       [&](int& id) { return client.ResourceUploadStartBuffer(id, nullptr, 4, to, 0); }, -1},
      {"buffer nobody",
       [&](int& id) { return client.ResourceUploadStartBuffer(id, bytes, 4, {}, 0); }, -1},
      {"file",
       [&](int& id) {
         return client.ResourceUploadStartFilePath(id, Wide(files.Path("doc.txt")), to, 0);
       },
       0},
      {"file missing",
       [&](int& id) {
         return client.ResourceUploadStartFilePath(id, Wide(files.Path("none.txt")), to, 0);
       },
       -1},
      {"file empty", [&](int& id) { return client.ResourceUploadStartFilePath(id, eFileNameW(), to, 0); },
       -1},
      {"download bad link",
       [&](int& id) { return client.ResourceDownloadStart(id, login5, kLink, eFileNameW()); }, -1},
      {"aliases none",
       [&](int& id) { return client.ResourcesCreateAliases(id, login5, no_links, to, 0); }, -1},
      {"aliases bad",
       [&](int& id) { return client.ResourcesCreateAliases(id, login5, bad_links, to, 0); }, -1},
      {"set read bad", [&](int& id) { return client.ResourceSetRead(id, kLink); }, -1},
      {"infos bad", [&](int& id) { return client.ResourceInfosGet(id, kLink); }, -1},
      {"recall bad", [&](int& id) { return client.ResourceRecall(id, kLink, 0); }, -1},
      {"state bad", [&](int& id) { return client.ResourceGetState(id, kLink); }, -1},
      {"cache bad", [&](int& id) { return client.ResourceDeleteCache(id, kLink); }, -1},
      {"caches", [&](int& id) { return client.ResourcesDeleteCache(id, 0); }, 0},
  };
  int next_id = 0;
  for (const Case& c : cases) {
    int id = -100;
    EXPECT_EQ(c.call(id), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(id, next_id++) << c.what << ": ids count from 0, one per queued request";
    } else {
      EXPECT_EQ(id, -100) << c.what << ": the out id is not written";
    }
  }
}

TEST_F(ClientTest, RefusedRequestsGetOnlyTheirStartResultsInQueueOrder) {
  eClientImpl& client = MakeReady();
  ClientEvents events(client);
  ASSERT_TRUE(events.WaitFor(2));
  const std::string login(8, 'u');
  int ids[6] = {};
  // Not registered: LoginStart is refused; nothing runs before ENTERED.
  ASSERT_EQ(client.LoginStart(ids[0]), 0);
  ASSERT_EQ(client.Logout(ids[1]), 0);
  ASSERT_EQ(client.ApproveCode(ids[2], "123456"), 0);
  ASSERT_EQ(client.UserCheck(ids[3], login), 0);
  ASSERT_EQ(client.ResourcesDeleteCache(ids[4], 5), 0);
  ASSERT_EQ(client.AuthRestoreStart(ids[5]), 0);
  ASSERT_TRUE(events.WaitFor(8));
  EXPECT_EQ(events.Others(), (std::vector<EventSeen>{
                                 {xRD::EVENT_REQUEST_START_RESULT_LOGIN, -2, 0},
                                 {xRD::EVENT_REQUEST_START_RESULT_LOGOUT, -2, 1},
                                 {xRD::EVENT_REQUEST_START_RESULT_APPROVE_CODE, -2, 2},
                                 {xRD::EVENT_REQUEST_START_RESULT_USER_CHECK, -2, 3},
                                 {xRD::EVENT_REQUEST_START_RESULT_RESOURCE_DELETE_CACHE, -2, 4},
                                 {xRD::EVENT_REQUEST_START_RESULT_AUTH_RESTORE_START, -2, 5},
                             }));
  // Some more steps of the client bring nothing else.
  const int queued_before = client.GetQueuedEventCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  events.Fetch();
  EXPECT_EQ(queued_before, 0);
  EXPECT_EQ(events.seen.size(), 8u);
  EXPECT_EQ(client.State(), xRD::READY_TO_ENTER);
}

TEST_F(ClientTest, ABatchIsHandedOutOnceUntilReleasedAndAnEmptyOneIsNotNull) {
  eClientImpl& client = MakeReady();
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return client.GetQueuedEventCount() == 2; }));
  xRD::eEvents* batch = client.EventsGet();
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->GetCount(), 2);
  EXPECT_EQ(batch->GetAt(2), nullptr);
  int id = -1;
  ASSERT_EQ(client.LoginStart(id), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return client.GetQueuedEventCount() == 1; }));
  EXPECT_EQ(client.EventsGet(), nullptr) << "the previous batch is still out";
  EXPECT_EQ(client.EventsRelease(), nullptr);
  batch = client.EventsGet();
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->GetCount(), 1);
  client.EventsRelease();
  batch = client.EventsGet();
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->GetCount(), 0);
  // After an empty batch the next call hands out what came meanwhile.
  ASSERT_EQ(client.LoginStart(id), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return client.GetQueuedEventCount() == 1; }));
  batch = client.EventsGet();
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->GetCount(), 1);
  client.EventsRelease();
}

TEST_F(ClientTest, StopJoinsTheThreadAndDropsQueuedEventsAndRequests) {
  eClientImpl& client = MakeReady();
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return client.GetQueuedEventCount() == 2; }));
  client.Stop();
  EXPECT_FALSE(client.IsThreadRunning());
  EXPECT_EQ(client.GetQueuedEventCount(), 0);
  int id = -1;
  ASSERT_EQ(client.LoginStart(id), 0);
  EXPECT_EQ(client.GetQueuedRequestCount(), 1) << "no thread runs it";
  ASSERT_NE(client.EventsGet(), nullptr);
  EXPECT_EQ(client.EventsGet()->GetCount(), 0);
}

TEST_F(ClientTest, TheAuthorizationHashDependsOnPasswordAndLoginOnly) {
  eClientImpl& a = Make(dir_.Path("a") + "/", "alice@example.com");
  eClientImpl& b = Make(dir_.Path("b") + "/", "alice@example.com");
  eClientImpl& c = Make(dir_.Path("c") + "/", "carol@example.com");
  const std::string hash = a.AuthHashCalculate("secret");
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(b.AuthHashCalculate("secret"), hash);
  EXPECT_NE(c.AuthHashCalculate("secret"), hash);
  EXPECT_NE(a.AuthHashCalculate("secret2"), hash);
  EXPECT_NE(a.GetTransportId(), c.GetTransportId());
}

// A resource control that takes every request and records what it got.
class eRecordingResources : public eResourceControl {
 public:
  using eResourceControl::eResourceControl;
  bool ResourceDeleteCache(int request_id, const xRD::eLink& link) override {
    calls.push_back("one " + std::to_string(request_id) + " " + link.Link);
    return true;
  }
  bool ResourcesDeleteCache(int request_id, uint64_t limit) override {
    calls.push_back("all " + std::to_string(request_id) + " " + std::to_string(limit));
    return true;
  }
  bool ResourceUploadStartBuffer(int request_id, xCFS::eRefRawBuffer* data,
                                 eAddressees* addressees, int restrictions) override {
    std::string text = "upload " + std::to_string(request_id) + " " +
                       std::string(reinterpret_cast<const char*>(data->GetData()), data->GetSize()) +
                       " " + std::to_string(restrictions);
    for (const std::string& login : addressees->GetLogins()) text += " " + login;
    calls.push_back(text);
    return true;
  }
  std::vector<std::string> calls;  // the CLIENT thread, read after the results came
};

TEST_F(ClientTest, RequestsReachTheResourceControlWithTheirArguments) {
  eRecordingResources* resources = nullptr;
  eClientControlParts parts;
  parts.resource_control = [&](eClientImpl& client) {
    eReferencedHolder<eRecordingResources> made = MakeReferenced<eRecordingResources>(client);
    resources = made.get();
    return eReferencedHolder<eResourceControl>(made.get());
  };
  SetClientControlParts(parts);
  eClientImpl& client = MakeReady();
  ResetClientControlParts();
  ASSERT_NE(resources, nullptr);
  ClientEvents events(client);
  ASSERT_TRUE(events.WaitFor(2));

  xRD::eLink link(MakeLinkText());
  ASSERT_TRUE(link.IsValid);
  std::string data = "abc";
  int id = -1;
  ASSERT_EQ(client.ResourcesDeleteCache(id, ~uint64_t{0}), 0);
  ASSERT_EQ(client.ResourceDeleteCache(id, link), 0);
  ASSERT_EQ(client.ResourcesDeleteCache(id, 17), 0);
  ASSERT_EQ(client.ResourceUploadStartBuffer(id, data.data(), 3, {"B@x.org", "b@X.org", "c@x.org"},
                                             5),
            0);
  data = "zzz";  // the request has its own copy
  ASSERT_TRUE(events.WaitFor(6));
  for (size_t i = 2; i < 6; ++i) EXPECT_EQ(events.seen[i].value, 0) << i;
  EXPECT_EQ(resources->calls,
            (std::vector<std::string>{"all 0 18446744073709551615", "one 1 " + link.Link,
                                      "all 2 17", "upload 3 abc 5 b@x.org c@x.org"}));
}

// ---- steps run by the test ----

class ManualClientTest : public ::testing::Test {
 protected:
  zvk_testing::TempDir dir_;
};

TEST_F(ManualClientTest, ARequestRunsBeforeTheStateStepOfItsStep) {
  client_api_test::ManualClient client(dir_.Path("c") + "/");
  int id = -1;
  ASSERT_EQ(client->LoginStart(id), 0);
  EXPECT_EQ(id, 0);
  client.Step();  // the request meets the client still INITIALIZING
  ASSERT_TRUE(client.StepUntilState(xRD::READY_TO_ENTER));
  ClientEvents events(*client);
  events.Fetch();
  EXPECT_EQ(events.seen, (std::vector<EventSeen>{
                             {xRD::EVENT_UPDATE_CLIENT_STATE, xRD::INITIALIZING, -1},
                             {xRD::EVENT_REQUEST_START_RESULT_LOGIN, -2, 0},
                             {xRD::EVENT_UPDATE_CLIENT_STATE, xRD::READY_TO_ENTER, -1},
                         }));
}

TEST_F(ManualClientTest, ServiceModeAndCountriesAreStoredAndOnlyModeChangesPost) {
  client_api_test::ManualClient client(dir_.Path("c") + "/");
  ASSERT_TRUE(client.StepUntilState(xRD::READY_TO_ENTER));
  ClientEvents events(*client);
  events.Fetch();
  events.seen.clear();
  client->ServiceModeSet(1, 0);
  client->ServiceModeSet(1, 5);  // only the reason differs
  client->ServiceModeSet(0, 2);
  events.Fetch();
  EXPECT_EQ(events.seen, (std::vector<EventSeen>{{xRD::EVENT_UPDATE_SERVICE_MODE, 0, -1},
                                                 {xRD::EVENT_UPDATE_SERVICE_MODE, 0, -1}}));
  EXPECT_EQ(client->ServiceMode(), 0);

  client->SupportedCountriesSet({"UA", "zz", "GB"});
  ASSERT_EQ(client->SupportedCountries().size(), 3u);
  EXPECT_EQ(client->SupportedCountries()[0].callingCode, "+380");
  EXPECT_EQ(client->SupportedCountries()[1].callingCode, "");
  EXPECT_EQ(client->SupportedCountries()[1].countryCode, "zz");
  EXPECT_EQ(client->SupportedCountries()[2].callingCode, "+44");
  client->SupportedCountriesSet({});
  EXPECT_TRUE(client->SupportedCountries().empty());
}

// A lobby action that enters the given client state when it starts and
// records what the control hands it.
class eFakeLobbyAction : public eLobbyActionAuth {
 public:
  eFakeLobbyAction(eClientImpl& client, int start_state, bool enter, bool login)
      : eLobbyActionAuth(client), start_state_(start_state), enter_(enter), login_(login) {}
  bool IsEnterAction() const override { return enter_; }
  bool IsLoginAction() const override { return login_; }
  bool AuthCheck(const std::string& password, int) override {
    checked = password;
    return true;
  }
  void ApproveCodeHashSet(const std::string& hash) override {
    code_hash = hash;
    GetClient().StateSet(xRD::START_APPROVE_CODE);
  }
  void AuthRestoreStart() override { GetClient().StateSet(xRD::START_AUTH_RESTORE); }
  void OnStateChanged(int previous) override {
    eLobbyActionAuth::OnStateChanged(previous);
    if (GetState() == RUNNING) GetClient().StateSet(start_state_);
  }
  void Stop() override {
    ++stops;
    eLobbyActionAuth::Stop();
  }

  std::string checked;
  std::string code_hash;
  int stops = 0;

 private:
  const int start_state_;
  const bool enter_;
  const bool login_;
};

class LobbyControlTest : public ManualClientTest {
 protected:
  void SetUp() override {
    eClientControlParts parts;
    auto make = [this](int state, bool enter, bool login) {
      return [this, state, enter, login](eClientImpl& client) {
        eReferencedHolder<eFakeLobbyAction> action =
            MakeReferenced<eFakeLobbyAction>(client, state, enter, login);
        made_.push_back(action);
        return eReferencedHolder<eLobbyActionAuth>(action.get());
      };
    };
    parts.lobby_actions.register_action = make(xRD::WAIT_APPROVE_CODE, true, false);
    parts.lobby_actions.login_action = make(xRD::WAIT_AUTH_CHECK, true, true);
    parts.lobby_actions.relogin_action = make(xRD::RELOGIN_STARTING, true, true);
    parts.lobby_actions.logout_action = make(xRD::LOGGING_OUT, false, false);
    parts.lobby_actions.auth_change_action = [this](eClientImpl& client, const std::string&,
                                                    int) {
      eReferencedHolder<eFakeLobbyAction> action =
          MakeReferenced<eFakeLobbyAction>(client, xRD::ENTERED, false, false);
      made_.push_back(action);
      return eReferencedHolder<eLobbyActionAuth>(action.get());
    };
    SetClientControlParts(parts);
    client_ = std::make_unique<client_api_test::ManualClient>(dir_.Path("c") + "/");
    ASSERT_TRUE(client_->StepUntilState(xRD::READY_TO_ENTER));
    events_ = std::make_unique<ClientEvents>(**client_);
    events_->Fetch();
    events_->seen.clear();
  }
  void TearDown() override {
    events_.reset();
    client_.reset();
    made_.clear();
    ResetClientControlParts();
  }
  eClientImpl& Client() { return **client_; }
  eLobbyControl& Lobby() { return Client().GetLobbyControl(); }
  eFakeLobbyAction* Action() { return static_cast<eFakeLobbyAction*>(Lobby().GetAction()); }

  std::unique_ptr<client_api_test::ManualClient> client_;
  std::unique_ptr<ClientEvents> events_;
  // Every action made, kept alive so that a test may look at a dropped one.
  std::vector<eReferencedHolder<eFakeLobbyAction>> made_;
};

TEST_F(LobbyControlTest, RequestsAreTakenOnlyInTheirStatesWithTheRightAction) {
  EXPECT_FALSE(Lobby().LoginStart()) << "not registered";
  EXPECT_FALSE(Lobby().Logout()) << "READY_TO_ENTER is below the logout range";
  EXPECT_FALSE(Lobby().ApproveCode("123456")) << "no action";
  ASSERT_TRUE(Lobby().RegisterStart());
  EXPECT_EQ(Client().State(), xRD::WAIT_APPROVE_CODE);
  EXPECT_FALSE(Lobby().RegisterStart()) << "not READY_TO_ENTER any more";
  EXPECT_FALSE(Lobby().AuthRestoreStart()) << "not a login action";
  ASSERT_TRUE(Lobby().ApproveCode("123456"));
  EXPECT_EQ(Action()->code_hash, Client().AuthHashCalculate("123456"));
  EXPECT_EQ(Client().State(), xRD::START_APPROVE_CODE);
  EXPECT_FALSE(Lobby().ApproveCode("123456")) << "no longer waiting for a code";
  EXPECT_TRUE(Lobby().AuthCheck("pw", 3));
  EXPECT_EQ(Action()->checked, "pw");
  EXPECT_FALSE(Lobby().AuthChangeStart("new", 4)) << "not ENTERED";
  EXPECT_FALSE(Lobby().AuthSet("pw", 5)) << "the action takes no new password";

  Client().StateSet(xRD::ENTERED);
  eFakeLobbyAction* entering = Action();
  ASSERT_TRUE(Lobby().AuthChangeStart("new", 6));
  EXPECT_EQ(entering->stops, 1) << "the old action is stopped first";
  EXPECT_NE(Action(), entering);
}

TEST_F(LobbyControlTest, LoginWaitsForTheCheckAndMayRestore) {
  Client().RegistrationStatusSet(xRD::REGISTERED);
  EXPECT_FALSE(Lobby().RegisterStart()) << "registered";
  ASSERT_TRUE(Lobby().LoginStart());
  EXPECT_EQ(Client().State(), xRD::WAIT_AUTH_CHECK);
  ASSERT_TRUE(Lobby().AuthRestoreStart());
  EXPECT_EQ(Client().State(), xRD::START_AUTH_RESTORE);
}

TEST_F(LobbyControlTest, ALogoutWithoutConnectionEndsReadyToEnterOnTheNextStep) {
  ASSERT_TRUE(Lobby().RegisterStart());
  eFakeLobbyAction* registering = Action();
  ASSERT_TRUE(Lobby().Logout());
  EXPECT_EQ(registering->stops, 1);
  client_->Step();
  events_->Fetch();
  EXPECT_EQ(events_->States(), (States{xRD::WAIT_APPROVE_CODE, xRD::LOGGING_OUT,
                                       xRD::READY_TO_ENTER}));
}

TEST_F(LobbyControlTest, ALostSessionWhileEnteredLogsOutOrReentersWithTheKeptHash) {
  Client().StateSet(xRD::ENTERED);
  Lobby().OnSessionDisconnected(nullptr);
  EXPECT_EQ(Client().State(), xRD::LOGGING_OUT) << "no kept hash";
  client_->Step();
  EXPECT_EQ(Client().State(), xRD::READY_TO_ENTER);

  Lobby().OnSessionDisconnected(nullptr);
  EXPECT_EQ(Client().State(), xRD::READY_TO_ENTER) << "only ENTERED reacts";

  Client().StateSet(xRD::ENTERED);
  Lobby().AuthHashSet(Client().AuthHashCalculate("pw"));
  events_->Fetch();
  events_->seen.clear();
  Lobby().OnSessionDisconnected(nullptr);
  events_->Fetch();
  EXPECT_EQ(events_->States(), (States{xRD::CONNECTION_LOST, xRD::RELOGIN_STARTING}));
  ASSERT_NE(Action(), nullptr);
  EXPECT_TRUE(Action()->IsLoginAction());
}

TEST_F(LobbyControlTest, StopEndsClosedWithoutALaterReadyToEnter) {
  ASSERT_TRUE(Lobby().RegisterStart());
  Client().StateSet(xRD::ENTERED);
  Lobby().Stop();
  EXPECT_EQ(Lobby().GetAction(), nullptr) << "no logout is left to finish later";
  for (int i = 0; i < 5; ++i) client_->Step();
  events_->Fetch();
  EXPECT_EQ(events_->States(),
            (States{xRD::WAIT_APPROVE_CODE, xRD::ENTERED, xRD::LOGGING_OUT, xRD::CLOSED}));
}

TEST_F(LobbyControlTest, DataClearedForTheServiceStartsOverThroughClosedAndInitializing) {
  Client().RegistrationStatusSet(xRD::REGISTERED);
  Client().StateSet(xRD::CLEARING_INVALID_DATA);
  ASSERT_TRUE(client_->StepUntilState(xRD::READY_TO_ENTER));
  events_->Fetch();
  EXPECT_EQ(events_->States(), (States{xRD::CLEARING_INVALID_DATA, xRD::LOGGING_OUT, xRD::CLOSED,
                                       xRD::INITIALIZING, xRD::READY_TO_ENTER}));
  EXPECT_EQ(Client().RegistrationStatus(), xRD::NOT_REGISTERED);
  // The controls are started again: the lobby takes a registration.
  EXPECT_TRUE(Lobby().RegisterStart());
}

TEST_F(LobbyControlTest, AuthExpiryIsPostedAndAFinalActionIsDropped) {
  Lobby().OnAuthExpiry(nullptr, 1234567890123ull);
  events_->Fetch();
  ASSERT_EQ(events_->seen.size(), 1u);
  EXPECT_EQ(events_->seen[0].type, xRD::EVENT_NTF_AUTH_WILL_EXPIRE);

  ASSERT_TRUE(Lobby().RegisterStart());
  eFakeLobbyAction* action = Action();
  action->SetState(eControlActionBase::FAILED);
  client_->Step();
  EXPECT_EQ(Lobby().GetAction(), nullptr);
}

}  // namespace
}  // namespace xClientAPI
