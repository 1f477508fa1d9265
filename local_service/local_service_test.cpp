// The main service client against the local service, both in this process:
// the service on its own threads with TLS and a small RSA pool, the client
// driven by the test's loop, on loopback.
#include "local_service/local_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/auth_hash.h"
#include "local_service/client_recorder.h"
#include "base/resource_link.h"
#include "sw/sw_jobs.h"
#include "sw/sw_msg_registry.h"
#include "sw/sw_msgs_lobby.h"
#include "sw/sw_peer_session.h"
#include "sw/sw_session.h"
#include "sw/sw_transport.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/thread.h"
#include "zvk_net/mp_sockettcp.h"
#include "zvk_base/thread_breaker.h"

namespace xLocalService {
namespace {

using xTransportClientSW::eJobSWAuth;
using xTransportClientSW::eJobSWConnect;
using xTransportClientSW::eJobSWLogin;
using xTransportClientSW::eJobSWRegister;
using xTransportClientSW::eJobSWResource;
using xTransportClientSW::eJobSWUser;

constexpr const char* kLogin = "jo@example.org";
constexpr const char* kDevice = "device-1";
const xBase::eAppType kApp = xBase::eAppType::DESKTOP_WINDOWS;

// Settings of a small service: a small ready stock, quick reconnects.
struct eSmallService {
  zvk_testing::SettingScope<int> stock_min{"transport_client_sw_rsaKeyGenCountMin", 2};
  zvk_testing::SettingScope<int> stock_max{"transport_client_sw_rsaKeyGenCountMax", 3};
  zvk_testing::SettingScope<float> reconnect{
      "transport_client_sw_transportSWServerReconnectPeriod", 1.0f};
};

class LocalServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.mainService.dgAddress = "127.0.0.1:7001";
    service_ = std::make_unique<eLocalService>(options_);
    ASSERT_TRUE(service_->Start());
    ASSERT_TRUE(service_->GetStore().AddUser(kLogin, "+15550100200"));
    recorder_ = MakeReferenced<eClientRecorder>();
    transport_ = std::make_unique<xTransportClientSW::eTransportSW>(&pool_, &breaker_, 1);
    transport_->ProcessorRegister(recorder_.get());
  }
  void TearDown() override {
    if (transport_) {
      transport_->Close();
      transport_->ProcessorUnregister(recorder_.get());
    }
    transport_.reset();
    recorder_ = nullptr;
    service_.reset();
    pool_.StopAll();
  }

  void Step() {
    transport_->Update();
    breaker_.Sleep();
  }
  bool Pump(const std::function<bool()>& done) {
    return StepUntil(done, [this] { Step(); });
  }
  xTransportClientSW::eSessionSW* Session() { return transport_->GetSessionSW(); }

  template <class J, class F>
  bool Send(F send) {
    const auto job = AdoptRef(Session() != nullptr ? Session()->FindJob<J>() : nullptr);
    return job != nullptr && send(job.get());
  }

  bool Open() {
    transport_->SetPinSha256(service_->GetMainServicePin());
    return transport_->Open(service_->GetMainServiceAddress(), "", 0, 0);
  }

  // Version check and connect on the current connection (number `n`).
  void VersionAndConnect(int n) {
    ASSERT_TRUE(Pump([&] { return recorder_->connected >= n; }));
    ASSERT_TRUE(Send<eJobSWConnect>(
        [](eJobSWConnect* j) { return j->SendVersionCheck(kApp, "1.2.0"); }));
    ASSERT_TRUE(Pump([&] { return recorder_->version_acks >= n; }));
    EXPECT_TRUE(recorder_->Last().version_allowed);
    ASSERT_TRUE(Send<eJobSWConnect>([](eJobSWConnect* j) {
      return j->SendConnect("local", 1, "test machine", "Linux");
    }));
    ASSERT_TRUE(Pump([&] { return recorder_->connect_acks >= n; }));
    EXPECT_EQ(recorder_->Last().connect, xBase::eConnectResult::SUCCESS);
  }

  // The peer session of the service (there is one connection).
  std::string PeerClientKey() {
    xTransport::eProcessors* registry = service_->GetMainServiceTransport().GetRegistry();
    eCriticalSectionScope lock(registry->GetSessions().GetLock());
    for (xTransport::eSession* s : registry->GetSessions()) {
      if (auto* peer = dynamic_cast<xTransportClientSW::eSessionClient*>(s)) {
        return peer->GetClientPublicKey();
      }
    }
    return std::string();
  }

  eSmallService small_;
  eLocalServiceOptions options_;
  std::unique_ptr<eLocalService> service_;
  eThreadPool pool_{16};
  eThreadBreaker breaker_{5, 1.0f};
  eReferencedHolder<eClientRecorder> recorder_;
  std::unique_ptr<xTransportClientSW::eTransportSW> transport_;
};

TEST_F(LocalServiceTest, RegisterThenReconnectLoginAndUseTheService) {
  ASSERT_TRUE(Open());
  ASSERT_NO_FATAL_FAILURE(VersionAndConnect(1));
  const eClientRecorder::eLast first = recorder_->Last();
  ASSERT_FALSE(first.client_key.empty());
  ASSERT_FALSE(first.server_key.empty());
  EXPECT_NE(first.client_key, first.server_key);
  EXPECT_EQ(PeerClientKey(), first.client_key);  // M_CONNECT carried this connection's key

  // Registration: the code the service "sent" is the one the test reads.
  ASSERT_TRUE(Send<eJobSWRegister>(
      [](eJobSWRegister* j) { return j->SendRegister("Jo@Example.org", kApp, kDevice, "laptop"); }));
  ASSERT_TRUE(Pump([&] { return recorder_->register_acks == 1; }));
  ASSERT_EQ(recorder_->Last().register_result, xBase::eRegisterResult::SUCCESS);
  EXPECT_EQ(recorder_->Last().masked_phone, "+1******0200");
  const std::string code = service_->GetStore().GetApprovalCode(kLogin);
  ASSERT_EQ(code.size(), 6u);
  const std::string code_hash = xBase::MakeHash64(code, kLogin);
  Session()->SetKeyText(code_hash);
  ASSERT_TRUE(Send<eJobSWRegister>(
      [&](eJobSWRegister* j) { return j->SendApproveCode(code_hash); }));
  ASSERT_TRUE(Pump([&] { return recorder_->approve_acks == 1 && recorder_->channels == 1; }));
  EXPECT_EQ(recorder_->Last().approve.result, xBase::eAntiBruteForceResult::SUCCESS);

  const std::string auth_hash = xBase::MakeHash64("correct horse", kLogin);
  ASSERT_TRUE(Send<eJobSWAuth>([&](eJobSWAuth* j) { return j->SendAuthSet(1, auth_hash); }));
  ASSERT_TRUE(Pump([&] { return recorder_->auth_acks == 1; }));
  EXPECT_EQ(recorder_->Last().auth_set, xBase::eAuthSetResult::SUCCESS);
  EXPECT_EQ(recorder_->Last().server_ec_key,
            service_->GetMainServiceProcessor().GetServerECPublicKey());

  // The connection drops; the transport reconnects by itself with a new key
  // pair and gets the pair the service used before.
  Session()->Close();
  ASSERT_TRUE(Pump([&] { return recorder_->disconnected >= 1; }));
  ASSERT_NO_FATAL_FAILURE(VersionAndConnect(2));
  const eClientRecorder::eLast second = recorder_->Last();
  EXPECT_NE(second.client_key, first.client_key);
  EXPECT_EQ(second.server_key, first.server_key);

  // Login of the approved device; the service starts the channel.
  ASSERT_TRUE(Send<eJobSWLogin>(
      [](eJobSWLogin* j) { return j->SendLogin(kLogin, kApp, kDevice, "laptop"); }));
  ASSERT_TRUE(Pump([&] { return recorder_->login_acks == 1 && recorder_->channels == 2; }));
  EXPECT_EQ(recorder_->Last().login, xBase::eLoginResult::SUCCESS);

  ASSERT_TRUE(Send<eJobSWAuth>([&](eJobSWAuth* j) { return j->SendAuthCheck(2, auth_hash); }));
  ASSERT_TRUE(Pump([&] { return recorder_->auth_acks == 2; }));
  EXPECT_EQ(recorder_->Last().auth_check, xBase::eAuthCheckResult::SUCCESS);

  ASSERT_TRUE(Send<eJobSWUser>([](eJobSWUser* j) { return j->SendUserCheck(3, "JO@example.org"); }));
  ASSERT_TRUE(Send<eJobSWUser>([](eJobSWUser* j) { return j->SendUserCheck(4, "nobody@example.org"); }));
  ASSERT_TRUE(Pump([&] { return recorder_->user_acks == 2; }));
  const std::vector<xBase::eUserCheckResult> checks = recorder_->Last().user_checks;
  EXPECT_EQ(checks[0], xBase::eUserCheckResult::VALID_INTERNAL_USER);
  EXPECT_EQ(checks[1], xBase::eUserCheckResult::PHONE_NUMBER_REQUIRED);

  // A resource for the user himself: its sealed key part opens here to the
  // service's bytes.
  ASSERT_TRUE(Send<eJobSWResource>([](eJobSWResource* j) {
    return j->SendResourceCreate(5, 1000, {xBase::eAddressee("Jo@example.org", 1)});
  }));
  ASSERT_TRUE(Pump([&] { return recorder_->create_acks == 1; }));
  const eClientRecorder::eLast created = recorder_->Last();
  ASSERT_EQ(created.create, xBase::eResourceCreateResult::SUCCESS);
  EXPECT_TRUE(xBase::eLink(created.link).IsValid()) << created.link;
  const std::optional<eResourceRecord> stored = service_->GetStore().FindResource(created.link);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(created.key_part.size(), 32u);
  EXPECT_EQ(created.key_part, stored->keyPart);

  // Reading it pushes a delivery status to the owner, who acknowledges it.
  ASSERT_TRUE(Send<eJobSWResource>(
      [&](eJobSWResource* j) { return j->SendResourceSetRead(created.link); }));
  ASSERT_TRUE(Pump([&] {
    return recorder_->set_read_acks == 1 &&
           service_->GetMainServiceProcessor().GetPushesAcknowledged() == 1;
  }));
  EXPECT_EQ(recorder_->Last().set_read, xBase::eResourceSetReadResult::SUCCESS);
  EXPECT_EQ(recorder_->Last().delivery_login, kLogin);
  EXPECT_EQ(recorder_->Last().delivery_status, xBase::eResourceDeliveryState::READ);

  // An upload session at the data gateway, its key sealed to this client.
  ASSERT_TRUE(Send<eJobSWResource>(
      [&](eJobSWResource* j) { return j->SendResourceUploadSessionCreate(created.link); }));
  ASSERT_TRUE(Pump([&] { return recorder_->upload_acks == 1; }));
  const eClientRecorder::eLast upload = recorder_->Last();
  ASSERT_EQ(upload.upload, xBase::eResourceUploadSessionCreateResult::SUCCESS);
  EXPECT_EQ(upload.dg_address, "127.0.0.1:7001");
  const std::optional<eGatewaySession> gateway =
      service_->GetStore().FindGatewaySession(upload.dg_session_id);
  ASSERT_TRUE(gateway.has_value());
  EXPECT_EQ(upload.dg_key, gateway->key);
  EXPECT_EQ(gateway->link, created.link);
}

TEST_F(LocalServiceTest, WrongPinIsRefusedInTheHandshake) {
  transport_->SetPinSha256(std::string(64, '0'));
  ASSERT_TRUE(transport_->Open(service_->GetMainServiceAddress(), "", 0, 0));
  // The attempt ends without a connection and the next one is scheduled.
  ASSERT_TRUE(Pump([&] { return transport_->GetNextConnectTime() != 0; }));
  EXPECT_FALSE(transport_->WasConnected());
  EXPECT_EQ(recorder_->connected, 0);
}

TEST_F(LocalServiceTest, RefusesWhatTheServiceRefuses) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Pump([&] { return recorder_->connected == 1; }));
  // Before M_CONNECT_ACK there is no service key: a sealed field cannot go.
  EXPECT_FALSE(Send<eJobSWRegister>(
      [](eJobSWRegister* j) { return j->SendRegister(kLogin, kApp, kDevice, ""); }));
  // A wrong service name, then the right one.
  ASSERT_TRUE(Send<eJobSWConnect>(
      [](eJobSWConnect* j) { return j->SendVersionCheck(kApp, "1.0.0"); }));
  ASSERT_TRUE(Send<eJobSWConnect>(
      [](eJobSWConnect* j) { return j->SendConnect("elsewhere", 1, "m", "Linux"); }));
  ASSERT_TRUE(Pump([&] { return recorder_->connect_acks == 1; }));
  EXPECT_EQ(recorder_->Last().connect, xBase::eConnectResult::SERVICE_NAME_NOT_VALID);
  ASSERT_TRUE(Send<eJobSWConnect>(
      [](eJobSWConnect* j) { return j->SendConnect("local", 1, "m", "Linux"); }));
  ASSERT_TRUE(Pump([&] { return recorder_->connect_acks == 2; }));
  ASSERT_EQ(recorder_->Last().connect, xBase::eConnectResult::SUCCESS);

  // Types 400 and up do not leave before the channel is up.
  EXPECT_FALSE(Send<eJobSWUser>([](eJobSWUser* j) { return j->SendUserCheck(1, kLogin); }));
  // An unknown login and a device that was never approved.
  ASSERT_TRUE(Send<eJobSWLogin>(
      [](eJobSWLogin* j) { return j->SendLogin("stranger@example.org", kApp, kDevice, ""); }));
  ASSERT_TRUE(Send<eJobSWLogin>(
      [](eJobSWLogin* j) { return j->SendLogin(kLogin, kApp, kDevice, ""); }));
  ASSERT_TRUE(Pump([&] { return recorder_->login_acks == 2; }));
  EXPECT_EQ(recorder_->Last().login, xBase::eLoginResult::USER_VERIFYING_FAILED);

  // A wrong approval code is a failed attempt and starts no channel.
  ASSERT_TRUE(Send<eJobSWRegister>(
      [](eJobSWRegister* j) { return j->SendRegister(kLogin, kApp, kDevice, ""); }));
  ASSERT_TRUE(Pump([&] { return recorder_->register_acks == 1; }));
  ASSERT_TRUE(Send<eJobSWRegister>([](eJobSWRegister* j) {
    return j->SendApproveCode(xBase::MakeHash64("000000x", kLogin));
  }));
  ASSERT_TRUE(Pump([&] { return recorder_->approve_acks == 1; }));
  EXPECT_EQ(recorder_->Last().approve.result, xBase::eAntiBruteForceResult::FAIL);
  EXPECT_EQ(recorder_->channels, 0);
  EXPECT_FALSE(service_->GetStore().GetApprovalCode(kLogin).empty());  // still waiting
}

TEST_F(LocalServiceTest, ASealedFieldThatDoesNotOpenEndsTheConnection) {
  ASSERT_TRUE(Open());
  ASSERT_NO_FATAL_FAILURE(VersionAndConnect(1));
  // Sent around the sealing step: the login is not a ciphertext.
  auto msg = AdoptRef(static_cast<xTransportClientSW::eMsgRegister*>(
      xTransportClientSW::MsgCreate(xTransportClientSW::M_REGISTER)));
  msg->loginEmail = "not hex";
  msg->appType = kApp;
  msg->deviceInfo = "00ff";
  ASSERT_TRUE(Session()->Send(msg.get()));
  msg = nullptr;
  ASSERT_TRUE(Pump([&] { return recorder_->disconnected >= 1; }));
  EXPECT_EQ(recorder_->register_acks, 0);
  EXPECT_EQ(service_->GetStore().GetUserCount(), 1u);  // nobody was registered
}

TEST_F(LocalServiceTest, AClientThatNeverBringsTheChannelUpIsDisconnected) {
  // Long enough for TLS, the RSA key and the connect answer on a machine
  // running many test programs at once (3 s was seen to run out there).
  zvk_testing::SettingScope<float> connecting("transport_client_sw_sessionClientConnectingPeriod",
                                              10.0f);
  ASSERT_TRUE(Open());
  ASSERT_NO_FATAL_FAILURE(VersionAndConnect(1));
  ASSERT_TRUE(Pump([&] { return recorder_->disconnected >= 1; }));
  EXPECT_EQ(recorder_->channels, 0);
}

// Where every endpoint of the service listens, with its pin.
std::vector<std::string> Endpoints(const eLocalService& service) {
  return {service.GetMainServiceAddress(),   service.GetMainServicePin(),
          service.GetNameServerAddress(),    service.GetNameServerPin(),
          service.GetLocatorAddress(),       service.GetLocatorPin(),
          service.GetGatewayAddress(),       service.GetGatewayPin(),
          service.GetCrashCollectorAddress(), service.GetCrashCollectorPin()};
}

// Starts a stopped service again; a port of it may be taken for a moment by
// another process's connection on a busy machine, so a few tries.
bool Restart(eLocalService& service) {
  return zvk_testing::PumpUntil([&] { return service.Start(); }, {}, zvk_testing::kWaitSeconds,
                                std::chrono::milliseconds(100));
}

// The restart with the store in memory and with its database file.
class LocalServiceRestartTest : public LocalServiceTest,
                                public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) options_.store.databasePath = dir_.Path("service.db");
    LocalServiceTest::SetUp();
  }
  zvk_testing::TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Store, LocalServiceRestartTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("InItsFile") : std::string("InMemory");
                         });

// Stop and Start on the same object: the same addresses, pins and keys, the
// same users, resources and payloads; the client that lost its connection
// reconnects by itself (pinned to the old pin) and logs in with the device
// it registered before.
TEST_P(LocalServiceRestartTest, ARestartedServiceIsTheSameServiceOnTheSameAddresses) {
  ASSERT_TRUE(Open());
  ASSERT_NO_FATAL_FAILURE(VersionAndConnect(1));
  ASSERT_TRUE(Send<eJobSWRegister>(
      [](eJobSWRegister* j) { return j->SendRegister(kLogin, kApp, kDevice, "laptop"); }));
  ASSERT_TRUE(Pump([&] { return recorder_->register_acks == 1; }));
  const std::string code_hash =
      xBase::MakeHash64(service_->GetStore().GetApprovalCode(kLogin), kLogin);
  Session()->SetKeyText(code_hash);
  ASSERT_TRUE(Send<eJobSWRegister>(
      [&](eJobSWRegister* j) { return j->SendApproveCode(code_hash); }));
  ASSERT_TRUE(Pump([&] { return recorder_->approve_acks == 1 && recorder_->channels == 1; }));
  const std::string auth_hash = xBase::MakeHash64("correct horse", kLogin);
  ASSERT_TRUE(Send<eJobSWAuth>([&](eJobSWAuth* j) { return j->SendAuthSet(1, auth_hash); }));
  ASSERT_TRUE(Pump([&] { return recorder_->auth_acks == 1; }));
  ASSERT_EQ(recorder_->Last().auth_set, xBase::eAuthSetResult::SUCCESS);
  const std::string ec_key = recorder_->Last().server_ec_key;
  ASSERT_FALSE(ec_key.empty());
  // A resource with a delivery record (memory only) and payload bytes held.
  ASSERT_TRUE(Send<eJobSWResource>([](eJobSWResource* j) {
    return j->SendResourceCreate(2, 1000, {xBase::eAddressee(kLogin, 1)});
  }));
  ASSERT_TRUE(Pump([&] { return recorder_->create_acks == 1; }));
  const std::string link = recorder_->Last().link;
  ASSERT_TRUE(Send<eJobSWResource>([&](eJobSWResource* j) { return j->SendResourceSetRead(link); }));
  ASSERT_TRUE(Pump([&] { return recorder_->set_read_acks == 1; }));
  ASSERT_TRUE(service_->GetContentStore().Append(link, "the first chunk"));

  const std::vector<std::string> before = Endpoints(*service_);
  for (const std::string& text : before) ASSERT_FALSE(text.empty());
  const std::string data_folder = service_->GetDataFolder();
  service_->Stop();
  EXPECT_FALSE(service_->IsRunning());
  EXPECT_TRUE(service_->GetMainServiceAddress().empty());
  EXPECT_TRUE(service_->GetGatewayAddress().empty());
  ASSERT_TRUE(Pump([&] { return recorder_->disconnected >= 1; }));

  ASSERT_TRUE(Restart(*service_));
  EXPECT_TRUE(service_->IsRunning());
  EXPECT_EQ(Endpoints(*service_), before);
  EXPECT_EQ(service_->GetDataFolder(), data_folder);
  EXPECT_EQ(service_->GetMainServiceProcessor().GetServerECPublicKey(), ec_key);
  EXPECT_EQ(service_->GetStore().GetUserCount(), 1u);
  const std::optional<eResourceRecord> kept = service_->GetStore().FindResource(link);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->deliveries.size(), 1u);
  EXPECT_EQ(service_->GetContentStore().SizeOf(link), 15u);

  // The client's own reconnect reaches the same service.
  ASSERT_NO_FATAL_FAILURE(VersionAndConnect(2));
  ASSERT_TRUE(Send<eJobSWLogin>(
      [](eJobSWLogin* j) { return j->SendLogin(kLogin, kApp, kDevice, "laptop"); }));
  ASSERT_TRUE(Pump([&] { return recorder_->login_acks == 1 && recorder_->channels == 2; }));
  EXPECT_EQ(recorder_->Last().login, xBase::eLoginResult::SUCCESS);
  ASSERT_TRUE(Send<eJobSWAuth>([&](eJobSWAuth* j) { return j->SendAuthCheck(3, auth_hash); }));
  ASSERT_TRUE(Pump([&] { return recorder_->auth_acks == 2; }));
  EXPECT_EQ(recorder_->Last().auth_check, xBase::eAuthCheckResult::SUCCESS);
  EXPECT_EQ(recorder_->Last().server_ec_key, ec_key);
}

// An address taken between the stop and the start: the start fails at once
// with every endpoint closed again, and succeeds on the same addresses once
// the address is free.
TEST_F(LocalServiceTest, AStartOnATakenAddressFailsAndALaterOneSucceeds) {
  const std::vector<std::string> before = Endpoints(*service_);
  service_->Stop();
  {
    // Held by this test, or (should it lose the race) by someone else:
    // either way the gateway cannot open.
    xNet::eTCPListenSocket taken;
    static_cast<void>(taken.Listen(xNet::eAddress(before[6]), 4));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(service_->Start());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(service_->IsRunning());
    EXPECT_TRUE(service_->GetMainServiceAddress().empty());
    EXPECT_TRUE(service_->GetNameServerAddress().empty());
    EXPECT_TRUE(service_->GetGatewayAddress().empty());
  }
  ASSERT_TRUE(Restart(*service_));
  EXPECT_EQ(Endpoints(*service_), before);
}

TEST(LocalStoreTest, KeepsUsersDevicesAndResourcesInItsDatabase) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("service.db");
  eStoreOptions options;
  options.databasePath = path;
  std::string link;
  std::string key_part;
  {
    eLocalStore store(options);
    ASSERT_TRUE(store.Open());
    ASSERT_TRUE(store.AddUser(kLogin, "+15550100200"));
    ASSERT_EQ(store.Register(kLogin, kDevice, "laptop", 1).result,
              xBase::eRegisterResult::SUCCESS);
    const std::string hash = xBase::MakeHash64(store.GetApprovalCode(kLogin), kLogin);
    xBase::eAntiBruteForceResultInfo verdict;
    std::string key_text;
    ASSERT_TRUE(store.ApproveCode(kLogin, kDevice, hash, verdict, key_text));
    EXPECT_EQ(key_text, hash);
    eResourceRecord created;
    ASSERT_EQ(store.CreateResource(kLogin, 10, {xBase::eAddressee(kLogin, 0)}, created),
              xBase::eResourceCreateResult::SUCCESS);
    link = created.link;
    key_part = created.keyPart;
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  eLocalStore reopened(options);
  ASSERT_TRUE(reopened.Open());
  std::string key_text;
  EXPECT_EQ(reopened.Login(kLogin, kDevice, 1, key_text), xBase::eLoginResult::SUCCESS);
  EXPECT_EQ(key_text.size(), 64u);
  const std::optional<eResourceRecord> r = reopened.FindResource(link);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->keyPart, key_part);
  EXPECT_EQ(r->addressees.size(), 1u);
  reopened.Close();
}

}  // namespace
}  // namespace xLocalService
