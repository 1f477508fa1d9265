// A downloaded attachment on its own: its content in memory or in a file,
// cancel, close, a refused start, a failure's reason, a wait for room,
// set-read and delivery-info requests.
#include "client_api_with_email/internal/cryptomail_attachment_download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_api_with_email/internal/attachment_type.h"

namespace xClientWithEmail {
namespace {

using eLoad = iRDAExecutor_CryptocontentLoad;

class OneLoad : public eLoad {
 public:
  void Cancel() override { cancelled = true; }
  const xRD::eLink& Link() const override { return link; }
  int DownloadStartResult() const override { return startResult; }
  int ResourceStatus() const override { return 0; }
  int DownloadState() const override { return downloadState; }
  float Progress() const override { return progress; }
  std::shared_ptr<eCryptocontentHolder> Cryptocontent() const override { return content; }
  int Restrictions() const override { return 0; }
  int RecallState() const override { return 0; }
  uint64_t RecallDelayedDateTime() const override { return 0; }
  uint64_t RecallDateTime() const override { return 0; }
  eState State() const override { return state; }
  bool IsProcessing() const override { return state == PROCESSING; }
  bool IsExtracted() const override { return state == EXTRACTED; }
  bool IsFail() const override { return state == FAIL; }
  bool IsCancelled() const override { return state == CANCELLED; }
  bool IsCompleted() const override { return state == EXTRACTED || state == FAIL || state == CANCELLED; }
  const std::string& SenderLogin() const override { return sender; }
  const eStrings& Addressees() const override { return addressees; }

  xRD::eLink link;
  eState state = STARTING;
  float progress = 0.0f;
  std::shared_ptr<eCryptocontentHolder> content;
  std::string sender;
  eStrings addressees;
  bool cancelled = false;
  int startResult = -8;
  int downloadState = 0;
};

class OneAccount : public iCryptomailLoaderAccount {
 public:
  std::shared_ptr<iRDAccount> RDAccount() override { return nullptr; }
  std::string Email() const override { return "bob@example.com"; }
  int GetFolders(const std::string&, eOnFolders) override { return -3; }
  int CryptocontentLoad(const xRD::eLink&, const std::string& path, const std::string& sender,
                        std::shared_ptr<iRDAHandler_CryptocontentLoad> handler,
                        std::shared_ptr<eLoad>& executor) override {
    lastPath = path;
    lastSender = sender;
    if (loadResult != 0) return loadResult;
    load = std::make_shared<OneLoad>();
    loadHandler = handler;
    executor = load;
    return 0;
  }
  int ResourseSetRead(const xRD::eLink&, eRDAResourceSetReadCallback callback) override {
    setRead = std::move(callback);
    return setReadResult;
  }
  int ResourceRecall(const xRD::eLink&, uint64_t, std::shared_ptr<iRDAHandler_ResourceRecall>,
                     std::shared_ptr<iRDAExecutor_ResourceRecall>&) override {
    return -1;
  }
  int ResourceDeliveryInfosGet(const xRD::eLink&,
                               std::shared_ptr<iRDAHandler_ResourceDeliveryInfosGet>) override {
    return infosResult;
  }
  void SetupHandlerEventRD(int, std::shared_ptr<iRDAHandler_HandlerEventRD>) override {}
  void RemoveHandlerEventRD(int) override {}

  // Moves the load to `state` and tells the download.
  void Move(eLoad::eState state) {
    const eLoad::eState previous = load->state;
    load->state = state;
    loadHandler->OnStateChange(load, state, previous);
  }
  // A progress report of the load in download state `state`.
  void Report(int state, float progress) {
    load->downloadState = state;
    load->progress = progress;
    loadHandler->OnUpdateResourceState(load);
  }
  void Extract(std::shared_ptr<eCryptocontentHolder> content) {
    Move(eLoad::EXTRACTING);
    load->content = std::move(content);
    load->progress = 1.0f;
    Move(eLoad::EXTRACTED);
    loadHandler->OnCompleted(load);
  }

  int loadResult = 0;
  std::shared_ptr<OneLoad> load;
  std::shared_ptr<iRDAHandler_CryptocontentLoad> loadHandler;
  std::string lastPath, lastSender;
  eRDAResourceSetReadCallback setRead;
  int setReadResult = 0;
  int infosResult = 0;
};

class SetReadResults : public iCryptomailHandler_LoaderSetRead {
 public:
  void OnComplete(const xRD::eLink&, int result) override { results.push_back(result); }
  std::vector<int> results;
};

class AttachmentDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    account_ = std::make_shared<OneAccount>();
    download_ = std::make_shared<eAttachmentDownload>(account_, "alice@example.com",
                                                      xRD::eLink("swc://v1_00"), "report.pdf", 4,
                                                      VALUE, 5);
  }
  void TearDown() override { download_->Close(); }
  // A fresh download; the previous one is closed.
  void Restart() {
    download_->Close();
    SetUp();
  }
  bool Start(const std::string& path) {
    return download_->StartDownload(path, [this](std::shared_ptr<eAttachmentDownload> d) {
      states_.push_back(d->State());
    });
  }

  std::shared_ptr<OneAccount> account_;
  std::shared_ptr<eAttachmentDownload> download_;
  std::vector<int> states_;
};

TEST_F(AttachmentDownloadTest, ContentInMemoryOrInAFile) {
  // No content yet.
  EXPECT_EQ(download_->Cryptocontent().Buffer(), nullptr);
  EXPECT_EQ(download_->Cryptocontent().BufferSize(), 0u);
  EXPECT_EQ(download_->Cryptocontent().DstPath(), "");

  ASSERT_TRUE(Start(""));
  EXPECT_EQ(account_->lastSender, "alice@example.com");
  EXPECT_FALSE(Start(""));  // running
  account_->Extract(eCryptocontentHolder::Owned({'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(states_, (std::vector<int>{iAttachmentDownload::DOWNLOADING, iAttachmentDownload::CACHED,
                                       iAttachmentDownload::EXTRACTING, iAttachmentDownload::EXTRACTED}));
  EXPECT_EQ(download_->Cryptocontent().StorageType(), iCryptocontent::MEMORY);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(download_->Cryptocontent().Buffer()),
                        download_->Cryptocontent().BufferSize()),
            "hello");
  EXPECT_FALSE(Start(""));  // extracted
  // The automatic set-read answers a SetRead made before it completes.
  auto set_read = std::make_shared<SetReadResults>();
  ASSERT_EQ(download_->SetRead(set_read), 0);
  EXPECT_EQ(download_->SetRead(set_read), -3);
  account_->setRead(0);
  EXPECT_EQ(set_read->results, std::vector<int>{0});

  // Cancel in EXTRACTED keeps the content.
  download_->Cancel();
  EXPECT_TRUE(download_->IsCancelled());
  EXPECT_EQ(download_->Cryptocontent().BufferSize(), 5u);

  Restart();
  ASSERT_TRUE(Start("/tmp/x/report.pdf"));
  EXPECT_EQ(account_->lastPath, "/tmp/x/report.pdf");
  account_->Extract(eCryptocontentHolder::File("/tmp/x/report.pdf"));
  EXPECT_EQ(download_->Cryptocontent().StorageType(), iCryptocontent::FILE);
  EXPECT_EQ(download_->Cryptocontent().DstPath(), "/tmp/x/report.pdf");
  EXPECT_EQ(download_->Cryptocontent().Buffer(), nullptr);
}

TEST_F(AttachmentDownloadTest, RefusedOrFailedLoadsEndInFailAndMayBeStartedAgain) {
  for (int refusal : {-1, -2, -3}) {
    Restart();
    account_->loadResult = refusal;
    EXPECT_FALSE(Start("")) << refusal;
    EXPECT_TRUE(download_->IsFail()) << refusal;
    EXPECT_EQ(download_->FailReason(), -9) << refusal;
  }
  account_->loadResult = 0;
  ASSERT_TRUE(Start(""));
  account_->Move(eLoad::PROCESSING);
  account_->Move(eLoad::FAIL);
  EXPECT_TRUE(download_->IsFail());
  EXPECT_EQ(download_->FailReason(), -8);
  ASSERT_TRUE(Start(""));
  EXPECT_EQ(download_->State(), iAttachmentDownload::DOWNLOADING);
}

// A load that fails after its start succeeded (or joined a running one):
// its local copy could not be made (a full target folder, a key or storage
// failure), and the failure says so instead of the start's success.
TEST_F(AttachmentDownloadTest, AFailureAfterASuccessfulStartCarriesItsOwnReason) {
  const struct {
    int start_result;
    int fail_reason;
  } cases[] = {{0, -2}, {-1, -2}, {-8, -8}, {-11, -11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start_result);
    Restart();
    ASSERT_TRUE(Start("/tmp/full/report.pdf"));
    account_->load->startResult = c.start_result;
    account_->Move(eLoad::PROCESSING);
    account_->Move(eLoad::FAIL);
    EXPECT_TRUE(download_->IsFail());
    EXPECT_EQ(download_->FailReason(), c.fail_reason);
    EXPECT_NE(download_->FailReason(), 0);
  }
}

// The load's download state 5 (the client's folder took no more content)
// shows on the attachment as a wait for room, reported with the update; it
// ends when the load moves again, and a download that ended never waits.
TEST_F(AttachmentDownloadTest, ADownloadWaitingForRoomSaysWhy) {
  EXPECT_EQ(download_->WaitReason(), TRANSFER_WAIT_NONE);
  std::vector<eTransferWaitReason> seen;
  ASSERT_TRUE(download_->StartDownload("", [&](std::shared_ptr<eAttachmentDownload> d) {
    seen.push_back(d->WaitReason());
  }));
  account_->Report(3, 0.25f);
  account_->Report(xRD::kResourceStateDownloadStorageWait, 0.29f);
  EXPECT_EQ(download_->State(), iAttachmentDownload::DOWNLOADING);
  EXPECT_EQ(download_->WaitReason(), TRANSFER_WAIT_STORAGE_FULL);
  account_->Report(xRD::kResourceStateDownloadStorageWait, 0.29f);
  account_->Report(3, 0.5f);
  EXPECT_EQ(download_->WaitReason(), TRANSFER_WAIT_NONE);
  account_->Report(xRD::kResourceStateDownloadStorageWait, 0.5f);
  account_->Extract(eCryptocontentHolder::Owned({'h', 'e', 'l', 'l', 'o'}));
  EXPECT_TRUE(download_->IsExtracted());
  EXPECT_EQ(download_->WaitReason(), TRANSFER_WAIT_NONE);
  EXPECT_EQ(seen, (std::vector<eTransferWaitReason>{
                      TRANSFER_WAIT_NONE, TRANSFER_WAIT_NONE, TRANSFER_WAIT_STORAGE_FULL,
                      TRANSFER_WAIT_STORAGE_FULL, TRANSFER_WAIT_NONE, TRANSFER_WAIT_STORAGE_FULL,
                      TRANSFER_WAIT_NONE, TRANSFER_WAIT_NONE, TRANSFER_WAIT_NONE}));
}

TEST_F(AttachmentDownloadTest, CancelWaitsForTheActionAndCloseSilencesEverything) {
  ASSERT_TRUE(Start(""));
  download_->Cancel();
  EXPECT_EQ(download_->State(), iAttachmentDownload::CANCELLING);
  EXPECT_TRUE(account_->load->cancelled);
  account_->Move(eLoad::CANCELLED);
  EXPECT_TRUE(download_->IsCancelled());

  Restart();
  ASSERT_TRUE(Start(""));
  download_->Close();
  const size_t seen = states_.size();
  account_->Extract(eCryptocontentHolder::Owned({'x'}));
  EXPECT_EQ(states_.size(), seen);
  EXPECT_EQ(download_->State(), iAttachmentDownload::DOWNLOADING);
  EXPECT_EQ(download_->SetRead(std::make_shared<SetReadResults>()), -4);
  EXPECT_EQ(download_->DeliveryInfosGet(nullptr), -4);
}

TEST_F(AttachmentDownloadTest, RefusedRequestsKeepNothingPending) {
  auto set_read = std::make_shared<SetReadResults>();
  EXPECT_EQ(download_->SetRead(set_read), -5);  // not extracted
  ASSERT_TRUE(Start(""));
  account_->Extract(eCryptocontentHolder::Owned({'x'}));
  account_->setReadResult = -6;
  EXPECT_EQ(download_->SetRead(set_read), -6);
  EXPECT_EQ(download_->SetRead(set_read), -6);
  account_->infosResult = -1;
  EXPECT_EQ(download_->DeliveryInfosGet(nullptr), -1);
  EXPECT_EQ(download_->DeliveryInfosGet(nullptr), -1);
  EXPECT_STREQ(iAttachmentDownload::StateName(0), "UNKNOWN");
  EXPECT_STREQ(iAttachmentDownload::StateName(5), "RECALLED_BY_OWNER");
  EXPECT_STREQ(ResourceSetReadResultName(-6), "FAIL_BY_LINK_NOT_VALID");
  EXPECT_STREQ(ResourceSetReadResultName(3), "UNKNOWN");
}

}  // namespace
}  // namespace xClientWithEmail
