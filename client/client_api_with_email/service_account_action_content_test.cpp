// The content actions step by step, with the service client played by a
// stand-in that records the requests and the events handed in as the real
// client posts them: the state-query schedule under a clock the test moves,
// the answers a failed query gets, a joined download, refused starts, a
// load result without content and the recall notices of a completed load.
#include "client_api_with_email/internal/service_account_action_content.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/setting_scope.h"

namespace xClientWithEmail {
namespace {

// Answers every request with the next id, or refuses all with -1.
class eRecordingClient : public xRD::eClient {
 public:
  int Next(int& id) {
    if (refuse) return -1;
    id = next_id++;
    return 0;
  }
  int RegisterStart(int& id) override { return Next(id); }
  int LoginStart(int& id) override { return Next(id); }
  int Logout(int& id) override { return Next(id); }
  int ApproveCode(int& id, const std::string&) override { return Next(id); }
  int AuthSet(int& id, const std::string&) override { return Next(id); }
  int AuthCheck(int& id, const std::string&) override { return Next(id); }
  int AuthCheckByHash(int& id, const std::string&) override { return Next(id); }
  int AuthChangeStart(int& id, const std::string&) override { return Next(id); }
  int AuthRestoreStart(int& id) override { return Next(id); }
  int UserCheck(int& id, const std::string&) override { return Next(id); }
  int UserPhoneNumberSet(int& id, const std::string&, const std::string&) override { return Next(id); }
  int ResourceUploadStartFilePath(int& id, const eFileNameW&, const eStrings&, int) override {
    return Next(id);
  }
  int ResourceUploadStartBuffer(int& id, const void*, unsigned, const eStrings&, int) override {
    return Next(id);
  }
  int ResourceDownloadStart(int& id, const std::string&, const xRD::eLink&,
                            const eFileNameW& target) override {
    ++downloads;
    lastTarget = target.GetText();
    return Next(id);
  }
  int ResourcesCreateAliases(int& id, const std::string&, const std::vector<xRD::eLink>&,
                             const eStrings&, int) override {
    return Next(id);
  }
  int ResourceSetRead(int& id, const xRD::eLink&) override { return Next(id); }
  int ResourceInfosGet(int& id, const xRD::eLink&) override { return Next(id); }
  int ResourceRecall(int& id, const xRD::eLink&, uint64_t) override { return Next(id); }
  int ResourceGetState(int& id, const xRD::eLink&) override {
    const int result = Next(id);
    if (result == 0) stateQueries.push_back(id);
    return result;
  }
  int ResourcesDeleteCache(int& id, uint64_t) override { return Next(id); }
  int ResourceDeleteCache(int& id, const xRD::eLink&) override { return Next(id); }
  xRD::eEvents* EventsGet() override { return nullptr; }
  xRD::eEvents* EventsRelease() override { return nullptr; }
  std::string AuthHashCalculate(const std::string&) override { return std::string(); }

  bool refuse = false;
  int next_id = 0;
  int downloads = 0;
  std::wstring lastTarget;
  std::vector<int> stateQueries;
};

class eTestClock : public iRDClock {
 public:
  int64_t Counter() const override { return now; }
  int64_t Frequency() const override { return 1000; }
  int64_t UnixSeconds() const override { return 0; }
  int64_t now = 0;
};

using eUpState = iRDAExecutor_CryptocontentUpload::eState;
using eLoadState = iRDAExecutor_CryptocontentLoad::eState;

class eUploadHandler : public iRDAHandler_CryptocontentUpload {
 public:
  void OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentUpload>, eUpState current,
                     eUpState previous) override {
    changes.push_back({current, previous});
  }
  void OnUpdateResourceState(std::shared_ptr<iRDAExecutor_CryptocontentUpload>) override { ++updates; }
  void OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentUpload>) override { ++completed; }
  std::vector<std::pair<eUpState, eUpState>> changes;
  int updates = 0;
  int completed = 0;
};

class eLoadHandler : public iRDAHandler_CryptocontentLoad {
 public:
  void OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentLoad>, eLoadState current,
                     eLoadState previous) override {
    changes.push_back({current, previous});
  }
  void OnUpdateResourceState(std::shared_ptr<iRDAExecutor_CryptocontentLoad>) override { ++updates; }
  void OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentLoad>) override { ++completed; }
  bool Saw(eLoadState state) const {
    for (const auto& change : changes) {
      if (change.first == state) return true;
    }
    return false;
  }
  std::vector<std::pair<eLoadState, eLoadState>> changes;
  int updates = 0;
  int completed = 0;
};


xRD::eResource Record(const xRD::eLink& link, int status, int upload_state, float progress) {
  xRD::eResource resource(1, link, status, upload_state, 0);
  resource.Progress = progress;
  return resource;
}

class ContentActionTest : public ::testing::Test {
 protected:
  // Brings an upload to PROCESSING for `link`.
  std::shared_ptr<eRDAccountAction_CryptomailUploader> Processing(const xRD::eLink& link) {
    auto upload = std::make_shared<eRDAccountAction_CryptomailUploader>(
        "/tmp/x", 0, eStrings{"bob@example.com"}, &client_, upload_handler_);
    upload->SetClock(clock_);
    EXPECT_TRUE(upload->Start());
    const int id = client_.next_id - 1;
    EXPECT_TRUE(upload->HandleEventRD(xRD::eEventRequestStartResultResourceUploadStart(id, 0)));
    EXPECT_TRUE(upload->HandleEventRD(xRD::eEventResultResourceUploadStart(id, 0, link)));
    EXPECT_TRUE(upload->HandleEventRD(
        xRD::eEventUpdateResourceStateUploading(Record(link, 0, 4, 0.0f))));
    EXPECT_EQ(upload->State(), eUpState::PROCESSING);
    return upload;
  }

  eRecordingClient client_;
  std::shared_ptr<eTestClock> clock_ = std::make_shared<eTestClock>();
  std::shared_ptr<eUploadHandler> upload_handler_ = std::make_shared<eUploadHandler>();
  std::shared_ptr<eLoadHandler> load_handler_ = std::make_shared<eLoadHandler>();
};

const xRD::eLink& TestLink() {
  static const xRD::eLink link("SWC://v1_" + std::string("6e2f312f322f332f34"));
  return link;
}

// The first poll only schedules; the query goes out once an interval has
// passed, never while one is outstanding; a failed or refused answer is
// forgotten so that the poll goes on.
TEST_F(ContentActionTest, TheStatePollKeepsItsIntervalAndResumesAfterAFailedAnswer) {
  ASSERT_TRUE(TestLink().IsValid);
  zvk_testing::SettingScope<float> interval("client_with_email_resource_status", 2.0f);
  auto upload = Processing(TestLink());
  clock_->now = 10000;
  upload->RefreshState();  // schedules 12000
  clock_->now = 11999;
  upload->RefreshState();
  EXPECT_TRUE(client_.stateQueries.empty());
  clock_->now = 12000;
  upload->RefreshState();
  ASSERT_EQ(client_.stateQueries.size(), 1u);
  // Outstanding: nothing more, however long.
  clock_->now = 20000;
  upload->RefreshState();
  upload->RefreshState();
  EXPECT_EQ(client_.stateQueries.size(), 1u);

  // A failed answer keeps the values and is not consumed, but the poll
  // asks again.
  const int updates = upload_handler_->updates;
  EXPECT_FALSE(upload->HandleEventRD(
      xRD::eEventResultResourceGetState(Record(TestLink(), 0, 4, 0.9f), TestLink(), -1)));
  EXPECT_EQ(upload->Progress(), 0.0f);
  EXPECT_EQ(upload_handler_->updates, updates);
  clock_->now = 21000;
  upload->RefreshState();  // schedules 23000
  upload->RefreshState();
  EXPECT_EQ(client_.stateQueries.size(), 1u);
  clock_->now = 23000;
  upload->RefreshState();
  ASSERT_EQ(client_.stateQueries.size(), 2u);

  // A refused query (its start result) is forgotten as well.
  EXPECT_TRUE(upload->HandleEventRD(
      xRD::eEventRequestStartResultResourceGetState(client_.stateQueries.back(), -2)));
  clock_->now = 30000;
  upload->RefreshState();
  clock_->now = 32000;
  upload->RefreshState();
  ASSERT_EQ(client_.stateQueries.size(), 3u);

  // An answer for another link is not ours; ours is taken.
  const xRD::eLink other("SWC://v1_" + std::string("6e2f312f322f332f35"));
  ASSERT_TRUE(other.IsValid);
  EXPECT_FALSE(upload->HandleEventRD(
      xRD::eEventResultResourceGetState(Record(other, 0, 4, 0.7f), other, 0)));
  EXPECT_TRUE(upload->HandleEventRD(
      xRD::eEventResultResourceGetState(Record(TestLink(), 0, 4, 0.5f), TestLink(), 0)));
  EXPECT_EQ(upload->Progress(), 0.5f);
  EXPECT_EQ(upload_handler_->updates, updates + 1);

  EXPECT_TRUE(upload->HandleEventRD(xRD::eEventResultResourceUpload(-1, TestLink())));
  EXPECT_TRUE(upload->IsUploaded());
  EXPECT_EQ(upload->Progress(), 1.0f);
  EXPECT_EQ(upload_handler_->completed, 1);
  clock_->now = 100000;
  upload->RefreshState();
  EXPECT_EQ(client_.stateQueries.size(), 3u);
}

// Before the link is known an uploading-state update is not the action's; a
// state 2 update is taken without a state change.
TEST_F(ContentActionTest, UploadingStateUpdatesNeedTheLink) {
  auto upload = std::make_shared<eRDAccountAction_CryptomailUploader>(
      "/tmp/x", 0, eStrings{"bob@example.com"}, &client_, upload_handler_);
  ASSERT_TRUE(upload->Start());
  const int id = client_.next_id - 1;
  EXPECT_FALSE(upload->HandleEventRD(xRD::eEventRequestStartResultResourceUploadStart(id + 7, 0)));
  EXPECT_TRUE(upload->HandleEventRD(xRD::eEventResultResourceUploadStart(id, 0, xRD::eLink())));
  EXPECT_EQ(upload->State(), eUpState::KEY_GENERATING);
  EXPECT_FALSE(upload->HandleEventRD(
      xRD::eEventUpdateResourceStateUploading(Record(xRD::eLink(), 0, 2, 0.0f))));
  EXPECT_EQ(upload_handler_->updates, 0);

  auto linked = Processing(TestLink());
  EXPECT_TRUE(linked->HandleEventRD(
      xRD::eEventUpdateResourceStateUploading(Record(TestLink(), 0, 2, 0.25f))));
  EXPECT_EQ(linked->State(), eUpState::PROCESSING);
  EXPECT_EQ(linked->UploadState(), 2);
}

// Refused starts: the upload reports FAIL after START and no completion;
// the load reports both. A failed upload start ends in FAIL with its result.
TEST_F(ContentActionTest, RefusedStartsAndFailedStartResults) {
  client_.refuse = true;
  auto upload = std::make_shared<eRDAccountAction_CryptomailUploader>(
      "/tmp/x", 0, eStrings{"bob@example.com"}, &client_, upload_handler_);
  EXPECT_FALSE(upload->Start());
  ASSERT_EQ(upload_handler_->changes.size(), 1u);
  EXPECT_EQ(upload_handler_->changes[0], std::make_pair(eUpState::FAIL, eUpState::START));
  EXPECT_EQ(upload_handler_->completed, 0);

  auto load = std::make_shared<eRDAccountAction_CryptomailLoader>(&client_, TestLink(), "",
                                                                  "alice@example.com", load_handler_);
  EXPECT_FALSE(load->Start());
  ASSERT_EQ(load_handler_->changes.size(), 1u);
  EXPECT_EQ(load_handler_->changes[0], std::make_pair(eLoadState::FAIL, eLoadState::START));
  EXPECT_EQ(load_handler_->completed, 1);

  client_.refuse = false;
  auto failing = std::make_shared<eRDAccountAction_CryptomailUploader>(
      "/tmp/x", 0, eStrings{"bob@example.com"}, &client_, upload_handler_);
  ASSERT_TRUE(failing->Start());
  EXPECT_TRUE(failing->HandleEventRD(
      xRD::eEventResultResourceUploadStart(client_.next_id - 1, -3, xRD::eLink())));
  EXPECT_TRUE(failing->IsFail());
  EXPECT_EQ(failing->UploadStartResult(), -3);
  EXPECT_EQ(upload_handler_->completed, 1);
}

// A joined download waits for the resource to complete, asks again on the
// next update and completes as a new session; the recall notices still
// reach it after it completed; a result without bytes fails.
TEST_F(ContentActionTest, AJoinedDownloadRestartsAndACompletedLoadKeepsRecallNotices) {
  auto load = std::make_shared<eRDAccountAction_CryptomailLoader>(&client_, TestLink(), "",
                                                                  "alice@example.com", load_handler_);
  ASSERT_TRUE(load->Start());
  int id = client_.next_id - 1;
  EXPECT_TRUE(load->HandleEventRD(xRD::eEventResultResourceDownloadStart(id, -1, 0)));
  EXPECT_EQ(load->SessionType(), iRDAExecutor_CryptocontentLoad::SESSION_JOINED);
  EXPECT_TRUE(load->IsProcessing());
  // Progress only, while the other download runs.
  EXPECT_TRUE(load->HandleEventRD(
      xRD::eEventUpdateResourceStateDownloading(Record(TestLink(), 1, 0, 0.5f))));
  EXPECT_TRUE(load->IsProcessing());
  EXPECT_EQ(load->Progress(), 0.5f);
  EXPECT_TRUE(load->HandleEventRD(
      xRD::eEventUpdateResourceStateDownloading(Record(TestLink(), 2, 0, 1.0f))));
  EXPECT_EQ(load->State(), eLoadState::RESTART);
  EXPECT_EQ(load_handler_->updates, 2);
  EXPECT_EQ(client_.downloads, 1);
  load->Update();
  EXPECT_EQ(client_.downloads, 2);
  EXPECT_EQ(load->State(), eLoadState::STARTING);
  id = client_.next_id - 1;
  EXPECT_TRUE(load->HandleEventRD(xRD::eEventResultResourceDownloadStart(id, 0, 0)));
  EXPECT_EQ(load->SessionType(), iRDAExecutor_CryptocontentLoad::SESSION_NEW);
  EXPECT_TRUE(load->HandleEventRD(
      xRD::eEventUpdateResourceStateDownloading(Record(TestLink(), 2, 4, 1.0f))));
  EXPECT_EQ(load->State(), eLoadState::EXTRACTING);
  // Not taken while it runs.
  EXPECT_FALSE(load->HandleEventRD(xRD::eEventResultResourceRecall(TestLink(), 0, 5)));
  xRD::eResource record = Record(TestLink(), 2, 0, 1.0f);
  record.SenderLogin = "alice@example.com";
  record.Addressees = {"bob@example.com"};
  record.Restrictions = xRD::eRestrictions(5);
  const std::string bytes = "\xff\x00payload";
  EXPECT_TRUE(load->HandleEventRD(
      xRD::eEventResultResourceDownload(record, bytes.data(), static_cast<int>(bytes.size()), L"")));
  ASSERT_TRUE(load->IsExtracted());
  EXPECT_EQ(load_handler_->completed, 1);
  ASSERT_NE(load->Cryptocontent(), nullptr);
  EXPECT_TRUE(load->Cryptocontent()->OwnsCopy());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(load->Cryptocontent()->Data()),
                        load->Cryptocontent()->Size()),
            bytes);
  EXPECT_EQ(load->SenderLogin(), "alice@example.com");
  EXPECT_EQ(load->Restrictions(), 5);
  EXPECT_TRUE(load_handler_->Saw(eLoadState::RESTART));

  const size_t changes = load_handler_->changes.size();
  EXPECT_TRUE(load->HandleEventRD(xRD::eEventResultResourceRecall(TestLink(), 0, 5)));
  EXPECT_EQ(load->RecallState(), xRD::RESOURCE_STATE_RECALL_RECALLED);
  load->Stop();
  xRD::eResource destroyed = Record(TestLink(), 2, 0, 1.0f);
  destroyed.StateRecall = xRD::RESOURCE_STATE_RECALL_RECALLED;
  EXPECT_TRUE(load->HandleEventRD(xRD::eEventNtfResourceDestroy(destroyed)));
  EXPECT_FALSE(load->HandleEventRD(xRD::eEventNtfResourceDestroy(Record(TestLink(), 2, 0, 1.0f))));
  EXPECT_EQ(load_handler_->changes.size(), changes);

  // A result that carries nothing is a failed load, not empty content.
  auto to_file = std::make_shared<eRDAccountAction_CryptomailLoader>(
      &client_, TestLink(), "/tmp/target.bin", "alice@example.com", load_handler_);
  ASSERT_TRUE(to_file->Start());
  EXPECT_EQ(client_.lastTarget, L"/tmp/target.bin");
  EXPECT_TRUE(to_file->HandleEventRD(xRD::eEventResultResourceDownloadStart(client_.next_id - 1, 0, 0)));
  EXPECT_TRUE(to_file->HandleEventRD(xRD::eEventResultResourceDownload(record, nullptr, 0, L"")));
  EXPECT_TRUE(to_file->IsFail());
  EXPECT_EQ(to_file->Cryptocontent(), nullptr);

  // So is one that says it did not load, whatever else it carries.
  auto not_loaded = std::make_shared<eRDAccountAction_CryptomailLoader>(
      &client_, TestLink(), "/tmp/target.bin", "alice@example.com", load_handler_);
  ASSERT_TRUE(not_loaded->Start());
  EXPECT_TRUE(
      not_loaded->HandleEventRD(xRD::eEventResultResourceDownloadStart(client_.next_id - 1, 0, 0)));
  EXPECT_TRUE(not_loaded->HandleEventRD(
      xRD::eEventResultResourceDownload(record, nullptr, 0, L"/tmp/target.bin", false)));
  EXPECT_TRUE(not_loaded->IsFail());
  EXPECT_EQ(not_loaded->Cryptocontent(), nullptr);
}

// A joined download that ended before the request was taken sends nothing
// more: the load asks again once the interval has passed.
TEST_F(ContentActionTest, AJoinedLoadThatHearsNothingAsksAgainAfterTheInterval) {
  zvk_testing::SettingScope<float> interval("client_with_email_resource_status", 1.5f);
  auto load = std::make_shared<eRDAccountAction_CryptomailLoader>(&client_, TestLink(), "",
                                                                  "alice@example.com", load_handler_);
  load->SetClock(clock_);
  clock_->now = 5000;
  ASSERT_TRUE(load->Start());
  EXPECT_TRUE(load->HandleEventRD(xRD::eEventResultResourceDownloadStart(client_.next_id - 1, -1, 0)));
  ASSERT_TRUE(load->IsProcessing());
  load->Update();  // schedules 6500
  clock_->now = 6499;
  load->Update();
  EXPECT_TRUE(load->IsProcessing());
  EXPECT_EQ(client_.downloads, 1);
  clock_->now = 6500;
  load->Update();
  EXPECT_EQ(load->State(), eLoadState::RESTART);
  load->Update();
  EXPECT_EQ(client_.downloads, 2);
  EXPECT_EQ(load->State(), eLoadState::STARTING);
  // A new session is never asked again.
  EXPECT_TRUE(load->HandleEventRD(xRD::eEventResultResourceDownloadStart(client_.next_id - 1, 0, 0)));
  clock_->now = 100000;
  load->Update();
  load->Update();
  EXPECT_EQ(client_.downloads, 2);
  EXPECT_TRUE(load->IsProcessing());
}

// Cancel: CANCELLED on the next update with one completion; later events of
// the resource are not taken.
TEST_F(ContentActionTest, CancelEndsOnTheNextUpdate) {
  auto load = std::make_shared<eRDAccountAction_CryptomailLoader>(&client_, TestLink(), "",
                                                                  "alice@example.com", load_handler_);
  ASSERT_TRUE(load->Start());
  EXPECT_TRUE(load->HandleEventRD(xRD::eEventResultResourceDownloadStart(client_.next_id - 1, 0, 0)));
  load->Cancel();
  EXPECT_FALSE(load->IsCompleted());
  load->Update();
  EXPECT_TRUE(load->IsCancelled());
  EXPECT_EQ(load_handler_->completed, 1);
  EXPECT_FALSE(load->HandleEventRD(
      xRD::eEventUpdateResourceStateDownloading(Record(TestLink(), 2, 4, 1.0f))));

  auto upload = Processing(TestLink());
  upload->Cancel();
  upload->Update();
  EXPECT_TRUE(upload->IsCancelled());
  EXPECT_EQ(upload_handler_->completed, 1);
  EXPECT_FALSE(upload->HandleEventRD(xRD::eEventResultResourceUpload(-1, TestLink())));
}

// The client ends an upload it cannot finish: a late start result names a
// refusal, or the record is marked failed. The action ends in FAIL with the
// refusal (or -2 when none was named) and one completion; other links'
// status reports and a failed status of its own before the link is known
// change nothing.
TEST_F(ContentActionTest, ARefusedTransferOrAFailedRecordEndsTheUpload) {
  const xRD::eLink other("SWC://v1_" + std::string("6e2f312f322f332f36"));
  auto refused = Processing(TestLink());
  const int refused_id = client_.next_id - 1;
  EXPECT_FALSE(refused->HandleEventRD(xRD::eEventResultResourceUploadStart(refused_id + 9, -8, TestLink())));
  EXPECT_FALSE(refused->HandleEventRD(xRD::eEventResultResourceUploadStart(refused_id, 0, TestLink())));
  EXPECT_TRUE(refused->IsProcessing());
  EXPECT_TRUE(refused->HandleEventRD(xRD::eEventResultResourceUploadStart(refused_id, -8, TestLink())));
  EXPECT_TRUE(refused->IsFail());
  EXPECT_EQ(refused->UploadStartResult(), -8);
  EXPECT_EQ(upload_handler_->completed, 1);

  auto failed = Processing(TestLink());
  xRD::eResource record = Record(other, xRD::RESOURCE_STATUS_FAILED, 4, 0.5f);
  EXPECT_FALSE(failed->HandleEventRD(xRD::eEventUpdateResourceStatus(record)));
  EXPECT_TRUE(failed->IsProcessing());
  record.Link = TestLink();
  record.Status = xRD::RESOURCE_STATUS_UPLOADING;
  EXPECT_FALSE(failed->HandleEventRD(xRD::eEventUpdateResourceStatus(record)));
  EXPECT_TRUE(failed->IsProcessing());
  record.Status = xRD::RESOURCE_STATUS_FAILED;
  // Seen, not consumed: the other actions hear it too.
  EXPECT_FALSE(failed->HandleEventRD(xRD::eEventUpdateResourceStatus(record)));
  EXPECT_TRUE(failed->IsFail());
  EXPECT_EQ(failed->UploadStartResult(), -2);
  EXPECT_EQ(upload_handler_->completed, 2);
}

// The account abandons its actions when their client goes away for good:
// a running upload or load ends in FAIL with the service's "temporarily not
// valid" (-9), one being cancelled ends CANCELLED, an ended one is left as
// it was; every handler hears the ending once and nothing after it.
TEST_F(ContentActionTest, AbandonedActionsEndOnceWithAReason) {
  eRDAccountActions actions;
  auto running = Processing(TestLink());
  auto cancelling = Processing(xRD::eLink("SWC://v1_" + std::string("6e2f312f322f332f35")));
  cancelling->Cancel();
  auto load = std::make_shared<eRDAccountAction_CryptomailLoader>(&client_, TestLink(), "",
                                                                  "alice@example.com", load_handler_);
  ASSERT_TRUE(load->Start());
  EXPECT_TRUE(load->HandleEventRD(xRD::eEventResultResourceDownloadStart(client_.next_id - 1, 0, 0)));
  ASSERT_TRUE(load->IsProcessing());
  auto ended = std::make_shared<eRDAccountAction_CryptomailLoader>(
      &client_, TestLink(), "", "alice@example.com", std::make_shared<eLoadHandler>());
  ASSERT_TRUE(ended->Start());
  ASSERT_TRUE(ended->HandleEventRD(xRD::eEventRequestStartResultResourceDownloadStart(
      client_.next_id - 1, -1)));
  ASSERT_TRUE(ended->IsFail());
  for (const auto& action : std::vector<std::shared_ptr<eRDAccountAction>>{running, cancelling, load, ended}) {
    actions.Add(action);
  }

  actions.Done();
  EXPECT_TRUE(actions.IsEmpty());
  EXPECT_TRUE(running->IsFail());
  EXPECT_EQ(running->UploadStartResult(), -9);
  EXPECT_TRUE(cancelling->IsCancelled());
  EXPECT_EQ(upload_handler_->completed, 2);
  EXPECT_EQ(upload_handler_->changes.back().first, eUpState::CANCELLED);
  EXPECT_TRUE(load->IsFail());
  EXPECT_EQ(load->DownloadStartResult(), -9);
  EXPECT_EQ(load_handler_->completed, 1);
  EXPECT_EQ(ended->DownloadStartResult(), 0);
  for (const auto& action : std::vector<std::shared_ptr<eRDAccountAction>>{running, cancelling, load, ended}) {
    EXPECT_TRUE(action->IsStopped());
  }

  // Nothing reaches a handler any more.
  const size_t upload_changes = upload_handler_->changes.size();
  EXPECT_FALSE(running->HandleEventRD(xRD::eEventResultResourceUpload(-1, TestLink())));
  running->Cancel();
  load->Cancel();
  load->Update();
  EXPECT_EQ(upload_handler_->changes.size(), upload_changes);
  EXPECT_EQ(upload_handler_->completed, 2);
  EXPECT_EQ(load_handler_->completed, 1);
}

}  // namespace
}  // namespace xClientWithEmail
