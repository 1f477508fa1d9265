// The core's service-id lookup through the library interface
// (ObtainServiceIds and the core's events), against the local service's name
// server, and against a name server of the test that records the
// connections it serves and answers as told, all on loopback.
#include "client_api/internal/lobby_service_id.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client_api/client_api_entry.h"
#include "client_api/client_api_settings.h"
#include "client_api/internal/client_events.h"
#include "local_service/local_service.h"
#include "ns/ns_peer.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/thread.h"

namespace xClientAPI {
namespace {

using xBase::eServiceIdResult;

constexpr const char* kKnown = "alice@example.com";

// One answer event (48) or start result (47) of the core.
struct CoreEvent {
  int type;
  int request_id;
  int result;
  std::vector<xBase::eServiceIdResolveResult> items;
  std::chrono::steady_clock::time_point when;
};

// A name server that records the session of every request and answers each
// login with SUCCESS and the service id "svc", first with a wrong request id
// when told, or not at all when silent.
class eRecordingNameServer : public xTransportClientNS::eProcessorClient {
 public:
  void OnServiceIdReq(xTransportClientNS::eSessionClient* session, int32_t requestId,
                      const eStrings& logins) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      sessions_.insert(session->GetId());
      ++requests_;
    }
    if (silent) return;
    xBase::eServiceIdResolveResults results;
    for (const std::string& login : logins) {
      results.Add(new xBase::eServiceIdResolveResult(login, "svc", eServiceIdResult::SUCCESS));
    }
    if (wrong_id_first) {
      xBase::eServiceIdResolveResults other;
      other.Add(new xBase::eServiceIdResolveResult("x@y.org", "other", eServiceIdResult::SUCCESS));
      (void)session->SendServiceIdAck(requestId + 1000, other);
    }
    (void)session->SendServiceIdAck(requestId, results);
  }
  size_t SessionCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return sessions_.size();
  }
  int RequestCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }

  std::atomic<bool> silent{false};
  std::atomic<bool> wrong_id_first{false};

 private:
  std::mutex lock_;
  std::set<int> sessions_;
  int requests_ = 0;
};

class ServiceIdLookupTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallServiceIdResolver(); }
  void TearDown() override {
    if (core_ != nullptr) xRD::LibraryDone(core_);
    if (peer_) {
      peer_->Close();
      peer_->ProcessorUnregister(name_server_.get());
      peer_.reset();
    }
    service_.reset();
    ns_address_.reset();
    g_addressesNS.Reset();
    pool_.StopAll();
  }

  // The core, with the name-server list set to `address`.
  void Init(const std::string& address) {
    ns_address_.reset();  // the old scope puts its value back first
    ns_address_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        "client_api_lobby_operation_obtain_address_locator_addressNS", address);
    g_addressesNS.Reset();
    ASSERT_EQ(xRD::LibraryInit(dir_.path(), 1, "1.0.0", core_), 0);
    ASSERT_TRUE(zvk_testing::WaitUntil([&] { return core_->IsInitialized(); }));
  }
  void StartLocalService() {
    xLocalService::eLocalServiceOptions options;
    options.mainService.serviceName = "svc";
    service_ = std::make_unique<xLocalService::eLocalService>(options);
    ASSERT_TRUE(service_->Start());
    ASSERT_TRUE(service_->GetStore().AddUser(kKnown, "+15550100200"));
  }
  void StartRecordingPeer() {
    name_server_ = AdoptRef(new eRecordingNameServer);
    peer_ = std::make_unique<xTransportClientNS::eTransportClient>(&pool_);
    peer_->ProcessorRegister(name_server_.get());
    ASSERT_TRUE(peer_->Open("127.0.0.1:0", 0, 0));
  }
  std::string PeerAddress() const { return peer_->GetBoundAddress().ToString(true); }

  void Fetch() {
    xRD::eEvents* batch = core_->EventsGet();
    if (batch == nullptr) return;
    for (int i = 0; i < batch->GetCount(); ++i) {
      const xRD::eClientEvent* event = batch->GetAt(i);
      if (event->GetType() == xRD::EVENT_RESULT_SERVICE_IDS) {
        auto* answer = static_cast<const xRD::eEventResultServiceIds*>(event);
        events_.push_back({event->GetType(), answer->GetRequestId(), answer->GetResult(),
                           answer->GetResults(), std::chrono::steady_clock::now()});
      } else if (event->GetType() == xRD::EVENT_REQUEST_START_RESULT_SERVICE_IDS) {
        auto* start = static_cast<const xRD::eEventRequestStartResultServiceIds*>(event);
        events_.push_back({event->GetType(), start->GetRequestId(), start->GetResult(), {},
                           std::chrono::steady_clock::now()});
      }
    }
    core_->EventsRelease();
  }
  size_t AnswerCount() const {
    size_t count = 0;
    for (const CoreEvent& event : events_) count += event.type == xRD::EVENT_RESULT_SERVICE_IDS;
    return count;
  }
  bool WaitForAnswers(size_t count) {
    return zvk_testing::PumpUntil([&] { return AnswerCount() >= count; }, [&] { Fetch(); });
  }
  const CoreEvent* Answer(int request_id) const {
    for (const CoreEvent& event : events_) {
      if (event.type == xRD::EVENT_RESULT_SERVICE_IDS && event.request_id == request_id) {
        return &event;
      }
    }
    return nullptr;
  }

  zvk_testing::TempDir dir_;
  eThreadPool pool_{16};
  std::unique_ptr<xLocalService::eLocalService> service_;
  eReferencedHolder<eRecordingNameServer> name_server_;
  std::unique_ptr<xTransportClientNS::eTransportClient> peer_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ns_address_;
  xRD::iCore* core_ = nullptr;
  std::vector<CoreEvent> events_;
};

// Every login gets its own answer from the name server: a known user, an
// unknown one, and a text that is not an address.
TEST_F(ServiceIdLookupTest, EachLoginGetsTheNameServersAnswer) {
  ASSERT_NO_FATAL_FAILURE(StartLocalService());
  ASSERT_NO_FATAL_FAILURE(Init(service_->GetNameServerAddress()));
  int id = -1;
  ASSERT_EQ(core_->ObtainServiceIds(id, {kKnown, "nobody@example.com", "not an address"}), 0);
  ASSERT_TRUE(WaitForAnswers(1));
  const CoreEvent* answer = Answer(id);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->result, 0);
  ASSERT_EQ(answer->items.size(), 3u);
  const struct {
    const char* login;
    const char* service_id;
    eServiceIdResult result;
  } expected[] = {
      {kKnown, "svc", eServiceIdResult::SUCCESS},
      {"nobody@example.com", "", eServiceIdResult::SERVICE_NOT_FOUND},
      {"not an address", "", eServiceIdResult::EMAIL_NOT_VALID},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].login);
    EXPECT_EQ(answer->items[i].emailLogin, expected[i].login);
    EXPECT_EQ(answer->items[i].serviceId, expected[i].service_id);
    EXPECT_EQ(answer->items[i].result, expected[i].result);
  }
  // The start result came first: the answer needs the name server.
  ASSERT_EQ(events_.front().type, xRD::EVENT_REQUEST_START_RESULT_SERVICE_IDS);
  EXPECT_EQ(events_.front().request_id, id);
}

// Two lookups of the same logins are two lookups on two connections, with
// ids n and n+1 and an answer each; an answer for another request id on the
// same connection is passed over.
TEST_F(ServiceIdLookupTest, TwoLookupsUseTwoConnectionsAndTakeOnlyTheirOwnAnswer) {
  ASSERT_NO_FATAL_FAILURE(StartRecordingPeer());
  name_server_->wrong_id_first = true;
  ASSERT_NO_FATAL_FAILURE(Init(PeerAddress()));
  int first = -1;
  int second = -1;
  ASSERT_EQ(core_->ObtainServiceIds(first, {kKnown}), 0);
  ASSERT_EQ(core_->ObtainServiceIds(second, {kKnown}), 0);
  EXPECT_EQ(second, first + 1);
  ASSERT_TRUE(WaitForAnswers(2));
  for (const int id : {first, second}) {
    SCOPED_TRACE(id);
    const CoreEvent* answer = Answer(id);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->result, 0);
    ASSERT_EQ(answer->items.size(), 1u);
    EXPECT_EQ(answer->items[0].emailLogin, kKnown);
    EXPECT_EQ(answer->items[0].serviceId, "svc");
  }
  EXPECT_EQ(name_server_->RequestCount(), 2);
  EXPECT_EQ(name_server_->SessionCount(), 2u);
  EXPECT_EQ(AnswerCount(), 2u);
}

// No answer within the wait ends the lookup with -1 and no items, after its
// start result: for a port that refuses, and for a name server that takes
// the request and never answers (the wait covers the answer too).
TEST_F(ServiceIdLookupTest, NoAnswerWithinTheWaitEndsTheLookupWithoutItems) {
  constexpr float kWait = 0.5f;
  zvk_testing::SettingScope<float> wait("service_id_resolver_controlTransportNSCloseTimeout",
                                        kWait);
  zvk_testing::RefusingTcpPort refused;
  ASSERT_NO_FATAL_FAILURE(StartRecordingPeer());
  name_server_->silent = true;
  struct Case {
    const char* what;
    std::string address;
  };
  const Case cases[] = {{"refused port", refused.Address()}, {"silent name server", PeerAddress()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Init(c.address));
    events_.clear();
    const auto asked = std::chrono::steady_clock::now();
    int id = -1;
    ASSERT_EQ(core_->ObtainServiceIds(id, {kKnown}), 0);
    ASSERT_TRUE(WaitForAnswers(1));
    const CoreEvent* answer = Answer(id);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->result, -1);
    EXPECT_TRUE(answer->items.empty());
    EXPECT_GE(std::chrono::duration<double>(answer->when - asked).count(), kWait * 0.9);
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0].type, xRD::EVENT_REQUEST_START_RESULT_SERVICE_IDS);
    xRD::LibraryDone(core_);
  }
  EXPECT_EQ(name_server_->RequestCount(), 1) << "the silent name server got the request";
}

}  // namespace
}  // namespace xClientAPI
