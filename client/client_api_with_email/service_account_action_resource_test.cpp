// The set-read, recall and delivery-infos actions of a service account: end
// to end with entered service clients against the local service on
// loopback (the sender's content read, recalled and its delivery records
// fetched), and against a recording service client whose events the tests
// hand in for the paths the service does not produce on demand (refused
// requests and start results, answers for other links, lost connections,
// cancels).
#include "client_api_with_email/internal/service_account_action_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api/resource_test_support.h"
#include "local_service/local_service.h"
#include "testing/hex_text.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/timer.h"

namespace xClientWithEmail {
namespace {

constexpr const char* kAlice = "alice@example.com";
constexpr const char* kBob = "bob@example.com";
constexpr const char* kPassword = "correct horse";

class eRecallDone : public iRDAHandler_ResourceRecall {
 public:
  void OnComplete(std::shared_ptr<iRDAccount>,
                  std::shared_ptr<iRDAExecutor_ResourceRecall> executor) override {
    executors.push_back(executor);
  }
  std::vector<std::shared_ptr<iRDAExecutor_ResourceRecall>> executors;
};
class eInfosDone : public iRDAHandler_ResourceDeliveryInfosGet {
 public:
  void OnComplete(std::shared_ptr<iRDAccount>,
                  std::shared_ptr<iRDAExecutor_DeliveryInfosGet> executor) override {
    executors.push_back(executor);
  }
  std::vector<std::shared_ptr<iRDAExecutor_DeliveryInfosGet>> executors;
};

// ---- against the local service ------------------------------------------------

class ResourceActionsLocalServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.mainService.serviceName = "svc";
    service_ = std::make_unique<xLocalService::eLocalService>(options_);
    ASSERT_TRUE(service_->Start());
    ASSERT_TRUE(service_->GetStore().AddUser(kAlice, "+15550100200"));
    ASSERT_TRUE(service_->GetStore().AddUser(kBob, "+15550100201"));
    ns_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        "client_api_lobby_operation_obtain_address_locator_addressNS",
        service_->GetNameServerAddress());
    xClientAPI::g_addressesNS.Reset();
    alice_ = std::make_unique<client_api_test::ManualClient>(dir_.Path("a") + "/", kAlice);
    bob_ = std::make_unique<client_api_test::ManualClient>(dir_.Path("b") + "/", kBob);
    ASSERT_TRUE(alice_->StepUntilState(xRD::READY_TO_ENTER));
    ASSERT_TRUE(bob_->StepUntilState(xRD::READY_TO_ENTER));
    ASSERT_TRUE(client_api_test::EnterNew(**alice_, *service_, kPassword));
    ASSERT_TRUE(client_api_test::EnterNew(**bob_, *service_, kPassword));
  }
  void TearDown() override {
    alice_actions_.Done();
    bob_actions_.Done();
    bob_.reset();
    alice_.reset();
    ns_.reset();
    xClientAPI::g_addressesNS.Reset();
    service_.reset();
  }

  // One step of a client as its account takes it: the client, then its
  // events offered to the actions, then the actions.
  void Step(xClientAPI::eClientImpl& client, eRDAccountActions& actions,
            std::vector<int>* types) {
    client.Update();
    if (xRD::eEvents* events = client.EventsGet()) {
      for (int i = 0; i < events->GetCount(); ++i) {
        const xRD::eClientEvent& event = *events->GetAt(i);
        types->push_back(event.GetType());
        if (event.GetType() == xRD::EVENT_RESULT_RESOURCE_UPLOAD) {
          uploaded_ = static_cast<const xRD::eEventResultResourceUpload&>(event).GetLink();
        }
        static_cast<void>(actions.HandleEventRD(event));  // most events are no action's
      }
      client.EventsRelease();
    }
    actions.Update();
  }
  bool StepUntil(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [&] {
      Step(**alice_, alice_actions_, &alice_types_);
      Step(**bob_, bob_actions_, &bob_types_);
    });
  }
  static size_t CountOf(const std::vector<int>& types, int type) {
    return static_cast<size_t>(std::count(types.begin(), types.end(), type));
  }

  zvk_testing::TempDir dir_;
  xLocalService::eLocalServiceOptions options_;
  std::unique_ptr<xLocalService::eLocalService> service_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ns_;
  std::unique_ptr<client_api_test::ManualClient> alice_;
  std::unique_ptr<client_api_test::ManualClient> bob_;
  eRDAccountActions alice_actions_;
  eRDAccountActions bob_actions_;
  std::vector<int> alice_types_;
  std::vector<int> bob_types_;
  xRD::eLink uploaded_;
};

// Alice's content to bob: bob marks it read (his callable hears 0 once),
// alice fetches its delivery records (bob's read among them) and recalls it
// (confirmed with the service's time; bob's copy is destroyed).
TEST_F(ResourceActionsLocalServiceTest, ReadDeliveryRecordsAndRecallOfSentContent) {
  const std::string payload(20000, 'q');
  int id = -1;
  ASSERT_EQ((*alice_)->ResourceUploadStartBuffer(id, payload.data(),
                                                 static_cast<unsigned>(payload.size()), {kBob}, 0),
            0);
  ASSERT_TRUE(StepUntil(
      [&] { return CountOf(alice_types_, xRD::EVENT_RESULT_RESOURCE_UPLOAD) == 1; }));
  const xRD::eLink link = uploaded_;
  ASSERT_TRUE(link.IsValid);

  int download = -1;
  ASSERT_EQ((*bob_)->ResourceDownloadStart(download, kAlice, link, eFileNameW()), 0);
  ASSERT_TRUE(
      StepUntil([&] { return CountOf(bob_types_, xRD::EVENT_RESULT_RESOURCE_DOWNLOAD) == 1; }));

  std::vector<int> read_results;
  auto set_read = std::make_shared<eRDAccountAction_ResourceSetRead>(
      link, &**bob_, [&read_results](int result) { read_results.push_back(result); });
  ASSERT_TRUE(set_read->Start());
  bob_actions_.Add(set_read);
  ASSERT_TRUE(StepUntil([&] { return set_read->IsCompleted(); }));
  EXPECT_TRUE(set_read->IsSetRead());
  EXPECT_EQ(read_results, std::vector<int>{0});
  EXPECT_TRUE(StepUntil([&] { return bob_actions_.IsEmpty(); }));

  // The read reaches alice as a push before she asks.
  ASSERT_TRUE(StepUntil([&] {
    return service_->GetMainServiceProcessor().GetPushesAcknowledged() >= 2;
  }));
  auto infos_done = std::make_shared<eInfosDone>();
  auto infos = std::make_shared<eRDAccountAction_DeliveryInfosGet>(link, nullptr, &**alice_,
                                                                   infos_done);
  ASSERT_TRUE(infos->Start());
  alice_actions_.Add(infos);
  ASSERT_TRUE(StepUntil([&] { return infos->IsCompleted(); }));
  EXPECT_TRUE(infos->IsGotten());
  EXPECT_EQ(infos->Result(), 0);
  ASSERT_EQ(infos_done->executors.size(), 1u);
  bool read = false;
  for (const xRD::eDeliveryInfo& info : infos->DeliveryInfos()) {
    EXPECT_EQ(info.Addressee(), kBob);
    read = read || info.Status() == xRD::RESOURCE_DELIVERY_STATUS_READ;
  }
  EXPECT_TRUE(read);

  auto recall_done = std::make_shared<eRecallDone>();
  auto recall =
      std::make_shared<eRDAccountAction_ResourceRecall>(link, 0, nullptr, &**alice_, recall_done);
  ASSERT_TRUE(recall->Start());
  alice_actions_.Add(recall);
  ASSERT_TRUE(StepUntil([&] { return recall->IsCompleted(); }));
  EXPECT_TRUE(recall->IsRecalled());
  EXPECT_EQ(recall->Result(), 0);
  EXPECT_NE(recall->RecallDateTime(), 0u);
  ASSERT_EQ(recall_done->executors.size(), 1u);
  EXPECT_TRUE(service_->GetStore().FindResource(link.Link)->recalled);
  EXPECT_TRUE(
      StepUntil([&] { return CountOf(bob_types_, xRD::EVENT_NTF_RESOURCE_DESTROY) == 1; }));
}

// A delayed recall: the service registers the time (the resource stays
// readable until then) and the action ends RECALLED.
TEST_F(ResourceActionsLocalServiceTest, DelayedRecallIsRegistered) {
  const std::string payload(3000, 'z');
  int id = -1;
  ASSERT_EQ((*alice_)->ResourceUploadStartBuffer(id, payload.data(),
                                                 static_cast<unsigned>(payload.size()), {kBob}, 0),
            0);
  ASSERT_TRUE(StepUntil(
      [&] { return CountOf(alice_types_, xRD::EVENT_RESULT_RESOURCE_UPLOAD) == 1; }));
  const xRD::eLink link = uploaded_;
  ASSERT_TRUE(link.IsValid);
  const uint64_t when = GetTimeNow() + 86400;
  auto done = std::make_shared<eRecallDone>();
  auto recall =
      std::make_shared<eRDAccountAction_ResourceRecall>(link, when, nullptr, &**alice_, done);
  ASSERT_TRUE(recall->Start());
  alice_actions_.Add(recall);
  ASSERT_TRUE(StepUntil([&] { return recall->IsCompleted(); }));
  EXPECT_TRUE(recall->IsRecalled());
  EXPECT_EQ(done->executors.size(), 1u);
  const auto at_service = service_->GetStore().FindResource(link.Link);
  ASSERT_TRUE(at_service.has_value());
  EXPECT_EQ(at_service->recallDelayedTime, when);
  EXPECT_FALSE(at_service->recalled);
}

// ---- against a recording client ---------------------------------------------------

// Records the resource requests; refuses them while `refuse` is set.
class eRecordingClient : public xRD::eClient {
 public:
  int RegisterStart(int&) override { return -1; }
  int LoginStart(int&) override { return -1; }
  int Logout(int&) override { return -1; }
  int ApproveCode(int&, const std::string&) override { return -1; }
  int AuthSet(int&, const std::string&) override { return -1; }
  int AuthCheck(int&, const std::string&) override { return -1; }
  int AuthCheckByHash(int&, const std::string&) override { return -1; }
  int AuthChangeStart(int&, const std::string&) override { return -1; }
  int AuthRestoreStart(int&) override { return -1; }
  int UserCheck(int&, const std::string&) override { return -1; }
  int UserPhoneNumberSet(int&, const std::string&, const std::string&) override { return -1; }
  int ResourceUploadStartFilePath(int&, const eFileNameW&, const eStrings&, int) override {
    return -1;
  }
  int ResourceUploadStartBuffer(int&, const void*, unsigned, const eStrings&, int) override {
    return -1;
  }
  int ResourceDownloadStart(int&, const std::string&, const xRD::eLink&,
                            const eFileNameW&) override {
    return -1;
  }
  int ResourcesCreateAliases(int&, const std::string&, const std::vector<xRD::eLink>&,
                             const eStrings&, int) override {
    return -1;
  }
  int ResourceSetRead(int& request_id, const xRD::eLink& link) override {
    return Queue(request_id, "SetRead " + link.Link);
  }
  int ResourceInfosGet(int& request_id, const xRD::eLink& link) override {
    return Queue(request_id, "InfosGet " + link.Link);
  }
  int ResourceRecall(int& request_id, const xRD::eLink& link, uint64_t when) override {
    return Queue(request_id, "Recall " + link.Link + " " + std::to_string(when));
  }
  int ResourceGetState(int&, const xRD::eLink&) override { return -1; }
  int ResourcesDeleteCache(int&, uint64_t) override { return -1; }
  int ResourceDeleteCache(int&, const xRD::eLink&) override { return -1; }
  xRD::eEvents* EventsGet() override { return nullptr; }
  xRD::eEvents* EventsRelease() override { return nullptr; }
  std::string AuthHashCalculate(const std::string&) override { return std::string(); }

  bool refuse = false;
  int nextId = 7;
  std::vector<std::string> requests;

 private:
  int Queue(int& request_id, const std::string& request) {
    if (refuse) return -1;
    requests.push_back(request);
    request_id = nextId++;
    return 0;
  }
};

xRD::eLink LinkOf(const std::string& body) {
  return xRD::eLink("swc://v1_" + zvk_testing::HexText(body));
}
const xRD::eLink kLink = LinkOf("svc/1/2/3/1700000000");
const xRD::eLink kOther = LinkOf("svc/1/2/4/1700000000");

class ResourceActionsScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kLink.IsValid);
    ASSERT_TRUE(kOther.IsValid);
    ASSERT_FALSE(kLink.IsEqual(kOther));
  }
  // Stopping drops the handlers, which hold the executors they were told of.
  void TearDown() override { actions_.Done(); }
  std::shared_ptr<eRDAccountAction_ResourceSetRead> StartSetRead() {
    auto action = std::make_shared<eRDAccountAction_ResourceSetRead>(
        kLink, &client_, [this](int result) { read_results_.push_back(result); });
    EXPECT_TRUE(action->Start());
    actions_.Add(action);
    actions_.Update();
    return action;
  }
  std::shared_ptr<eRDAccountAction_ResourceRecall> StartRecall(uint64_t when = 0) {
    auto action = std::make_shared<eRDAccountAction_ResourceRecall>(kLink, when, nullptr,
                                                                    &client_, recall_done_);
    EXPECT_TRUE(action->Start());
    actions_.Add(action);
    actions_.Update();
    return action;
  }
  std::shared_ptr<eRDAccountAction_DeliveryInfosGet> StartInfos() {
    auto action = std::make_shared<eRDAccountAction_DeliveryInfosGet>(kLink, nullptr, &client_,
                                                                      infos_done_);
    EXPECT_TRUE(action->Start());
    actions_.Add(action);
    actions_.Update();
    return action;
  }

  eRecordingClient client_;
  eRDAccountActions actions_;
  std::vector<int> read_results_;
  std::shared_ptr<eRecallDone> recall_done_ = std::make_shared<eRecallDone>();
  std::shared_ptr<eInfosDone> infos_done_ = std::make_shared<eInfosDone>();
};

// The service's set-read answers: -2 and -3 still count as read (the mark
// is the reader's), -1 and -4 fail; the callable hears the value once.
TEST_F(ResourceActionsScriptedTest, SetReadAnswers) {
  const struct {
    int answer;
    bool set_read;
  } cases[] = {{0, true}, {-2, true}, {-3, true}, {-5, true}, {-1, false}, {-4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    read_results_.clear();
    auto action = StartSetRead();
    ASSERT_EQ(action->State(), iRDAExecutor_ResourceSetRead::STARTING);
    const int id = client_.nextId - 1;
    EXPECT_FALSE(actions_.HandleEventRD(xRD::eEventRequestStartResultResourceSetRead(id + 1, 0)));
    EXPECT_TRUE(actions_.HandleEventRD(xRD::eEventRequestStartResultResourceSetRead(id, 0)));
    EXPECT_FALSE(actions_.HandleEventRD(xRD::eEventResultResourceSetRead(kOther, c.answer)));
    EXPECT_TRUE(actions_.HandleEventRD(xRD::eEventResultResourceSetRead(kLink, c.answer)));
    EXPECT_EQ(action->IsSetRead(), c.set_read);
    EXPECT_EQ(action->IsFail(), !c.set_read);
    EXPECT_EQ(action->Result(), c.answer);
    EXPECT_EQ(read_results_, std::vector<int>{c.answer});
    actions_.Update();
    EXPECT_TRUE(actions_.IsEmpty());
  }
  EXPECT_EQ(client_.requests.front(), "SetRead " + kLink.Link);
}

// Refused requests and start results fail with the action's refusal value;
// a lost connection while starting ends DISCONNECTED and tells -4.
TEST_F(ResourceActionsScriptedTest, RefusalsAndLostConnection) {
  client_.refuse = true;
  auto refused_read = StartSetRead();
  EXPECT_TRUE(refused_read->IsFail());
  EXPECT_EQ(refused_read->Result(), -4);
  EXPECT_EQ(read_results_, std::vector<int>{-4});
  auto refused_recall = StartRecall();
  EXPECT_TRUE(refused_recall->IsFail());
  EXPECT_EQ(refused_recall->Result(), -6);
  auto refused_infos = StartInfos();
  EXPECT_TRUE(refused_infos->IsFail());
  EXPECT_EQ(refused_infos->Result(), -6);
  EXPECT_EQ(recall_done_->executors.size(), 1u);
  EXPECT_EQ(infos_done_->executors.size(), 1u);
  actions_.Update();
  ASSERT_TRUE(actions_.IsEmpty());

  client_.refuse = false;
  read_results_.clear();
  auto recall = StartRecall();
  EXPECT_TRUE(actions_.HandleEventRD(
      xRD::eEventRequestStartResultResourceRecall(client_.nextId - 1, -2)));
  EXPECT_TRUE(recall->IsFail());

  auto read = StartSetRead();
  EXPECT_FALSE(actions_.HandleEventRD(xRD::eEventUpdateClientState(xRD::CONNECTION_LOST)));
  EXPECT_EQ(read->State(), iRDAExecutor_ResourceSetRead::DISCONNECTED);
  EXPECT_TRUE(read->IsCompleted());
  EXPECT_EQ(read_results_, std::vector<int>{-4});
  auto infos = StartInfos();
  EXPECT_FALSE(actions_.HandleEventRD(xRD::eEventUpdateClientState(xRD::ENTERED)));
  EXPECT_EQ(infos->State(), iRDAExecutor_DeliveryInfosGet::STARTING);
  EXPECT_FALSE(actions_.HandleEventRD(xRD::eEventUpdateClientState(xRD::READY_TO_ENTER)));
  EXPECT_EQ(infos->State(), iRDAExecutor_DeliveryInfosGet::DISCONNECTED);
}

// A recall waits through answers for other links, carries the requested
// time to the service, and a cancel ends it CANCELLED on the next update;
// the answer that comes later is no longer the action's.
TEST_F(ResourceActionsScriptedTest, RecallOtherLinksAndCancel) {
  auto recall = StartRecall(1900000000);
  EXPECT_EQ(client_.requests.back(), "Recall " + kLink.Link + " 1900000000");
  ASSERT_TRUE(actions_.HandleEventRD(
      xRD::eEventRequestStartResultResourceRecall(client_.nextId - 1, 0)));
  EXPECT_FALSE(actions_.HandleEventRD(xRD::eEventResultResourceRecall(kOther, 0, 5)));
  EXPECT_TRUE(recall->IsProcessing());
  recall->Cancel();
  EXPECT_TRUE(recall->IsCancelling());
  EXPECT_FALSE(recall->IsCompleted());
  EXPECT_FALSE(actions_.HandleEventRD(xRD::eEventResultResourceRecall(kLink, 0, 5)));
  actions_.Update();  // CANCELLING -> CANCELLED, completed, dropped
  EXPECT_TRUE(recall->IsCancelled());
  EXPECT_EQ(recall_done_->executors.size(), 1u);
  EXPECT_TRUE(actions_.IsEmpty());
  EXPECT_EQ(recall->RecallDateTime(), 0u);

  auto recalled = StartRecall();
  ASSERT_TRUE(actions_.HandleEventRD(
      xRD::eEventRequestStartResultResourceRecall(client_.nextId - 1, 0)));
  EXPECT_TRUE(actions_.HandleEventRD(xRD::eEventResultResourceRecall(kLink, -4, 0)));
  EXPECT_TRUE(recalled->IsFail());
  EXPECT_EQ(recalled->Result(), -4);
}

// Delivery records: success without records ends GOTTEN with an empty
// list; a failure keeps the list empty whatever the event carried.
TEST_F(ResourceActionsScriptedTest, DeliveryInfosResults) {
  auto empty = StartInfos();
  ASSERT_TRUE(actions_.HandleEventRD(
      xRD::eEventRequestStartResultResourceInfosGet(client_.nextId - 1, 0)));
  EXPECT_TRUE(actions_.HandleEventRD(xRD::eEventResultResourceInfosGet(kLink, 0, {})));
  EXPECT_TRUE(empty->IsGotten());
  EXPECT_TRUE(empty->DeliveryInfos().empty());

  const std::vector<xRD::eDeliveryInfo> one = {
      xRD::eDeliveryInfo(kBob, "device", 1, "here", 1700000000, 3)};
  auto failed = StartInfos();
  ASSERT_TRUE(actions_.HandleEventRD(
      xRD::eEventRequestStartResultResourceInfosGet(client_.nextId - 1, 0)));
  EXPECT_TRUE(actions_.HandleEventRD(xRD::eEventResultResourceInfosGet(kLink, -5, one)));
  EXPECT_TRUE(failed->IsFail());
  EXPECT_TRUE(failed->DeliveryInfos().empty());

  auto gotten = StartInfos();
  ASSERT_TRUE(actions_.HandleEventRD(
      xRD::eEventRequestStartResultResourceInfosGet(client_.nextId - 1, 0)));
  EXPECT_TRUE(actions_.HandleEventRD(xRD::eEventResultResourceInfosGet(kLink, 0, one)));
  ASSERT_EQ(gotten->DeliveryInfos().size(), 1u);
  EXPECT_EQ(gotten->DeliveryInfos()[0].Addressee(), kBob);
  EXPECT_EQ(infos_done_->executors.size(), 3u);
}

}  // namespace
}  // namespace xClientWithEmail
