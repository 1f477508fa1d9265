// The loader's state machine against a scripted account: the cases the local
// service and Dovecot cannot be made to produce on demand (folder-list
// failures and refusals, a load that fails half-way, a recall notice, refused
// requests). The whole road against the real servers is in
// cryptomail_loading_end_to_end_test.cpp.
#include "client_api_with_email/internal/cryptomail_executor_loader.h"

#include <gtest/gtest.h>

#include <map>

#include "base/resource_link.h"
#include "client_api_with_email/cryptomail_content.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"

namespace xClientWithEmail {
namespace {

using eState = iCryptomailExecutor_Loader::eState;
using eLoad = iRDAExecutor_CryptocontentLoad;

// Builds the link text that identifies one resource throughout the tests: 1 is the body, 2 the
// attachment, 3 the embedded image. Number 3, for example, gives the fields 11, 25 and 3. The date
// is fixed, so the same number yields the same text on each call and can serve as a map key.
std::string LinkText(uint32_t number) {
  xBase::eLink link;
  link.serviceName = "mail.example";
  link.number1 = 11;
  link.number2 = 22 + number;
  link.number3 = number;
  link.SetDateTime(1700000000);
  return link.ToString();
}

// A content load whose state the test moves.
class ScriptedLoad : public eLoad, public std::enable_shared_from_this<ScriptedLoad> {
 public:
  ScriptedLoad(xRD::eLink link, std::string path, std::string sender,
               std::shared_ptr<iRDAHandler_CryptocontentLoad> handler)
      : link_(std::move(link)), path_(std::move(path)), sender_(std::move(sender)),
        handler_(std::move(handler)) {}

  // Stores the new state before telling the handler, because the handler may ask the load for
  // State() during the call. shared_from_this() needs the object to be owned by a shared_ptr,
  // which ScriptedAccount::CryptocontentLoad ensures with make_shared.
  void Move(eState state) {
    const eState previous = state_;
    state_ = state;
    handler_->OnStateChange(shared_from_this(), state, previous);
  }
  void Progress(float rate) {
    progress_ = rate;
    handler_->OnUpdateResourceState(shared_from_this());
  }
  // Plays the successful end of a load: EXTRACTING, then EXTRACTED, then OnCompleted. Content,
  // sender login, addressees and progress are filled in between the two state changes, so whoever
  // reacts to EXTRACTED can already read them. An empty path gives content held in memory;
  // otherwise the content refers to the file at that path and the bytes argument is not used.
  void Extract(const std::string& bytes, const std::string& sender_login, eStrings addressees = {}) {
    Move(EXTRACTING);
    content_ = path_.empty()
                   ? eCryptocontentHolder::Owned(std::vector<uint8_t>(bytes.begin(), bytes.end()))
                   : eCryptocontentHolder::File(path_);
    senderLogin_ = sender_login;
    addressees_ = std::move(addressees);
    progress_ = 1.0f;
    state_ = EXTRACTED;
    handler_->OnStateChange(shared_from_this(), EXTRACTED, EXTRACTING);
    handler_->OnCompleted(shared_from_this());
  }
  // The reason is stored before FAIL is announced, since DownloadStartResult() may be read from
  // inside the state change. OnCompleted is not sent here, so a loader has to end on the state
  // change alone.
  void Fail(int reason) {
    startResult_ = reason;
    Move(FAIL);
  }

  // Only records the request. The load stays in its state until the test calls Move(CANCELLED),
  // which lets a test look at the loader while it is still waiting.
  void Cancel() override { cancelAsked_ = true; }
  const xRD::eLink& Link() const override { return link_; }
  int DownloadStartResult() const override { return startResult_; }
  int ResourceStatus() const override { return 0; }
  int DownloadState() const override { return 0; }
  float Progress() const override { return progress_; }
  std::shared_ptr<eCryptocontentHolder> Cryptocontent() const override { return content_; }
  int Restrictions() const override { return 5; }
  int RecallState() const override { return 0; }
  uint64_t RecallDelayedDateTime() const override { return 0; }
  uint64_t RecallDateTime() const override { return 0; }
  eState State() const override { return state_; }
  bool IsProcessing() const override { return state_ == PROCESSING; }
  bool IsExtracted() const override { return state_ == EXTRACTED; }
  bool IsFail() const override { return state_ == FAIL; }
  bool IsCancelled() const override { return state_ == CANCELLED; }
  bool IsCompleted() const override {
    return state_ == EXTRACTED || state_ == FAIL || state_ == CANCELLED;
  }
  const std::string& SenderLogin() const override { return senderLogin_; }
  const eStrings& Addressees() const override { return addressees_; }

  const std::string& Path() const { return path_; }
  const std::string& Sender() const { return sender_; }
  bool cancelAsked_ = false;

 private:
  xRD::eLink link_;
  std::string path_;
  std::string sender_;
  std::shared_ptr<iRDAHandler_CryptocontentLoad> handler_;
  eState state_ = STARTING;
  int startResult_ = 0;
  float progress_ = 0.0f;
  std::shared_ptr<eCryptocontentHolder> content_;
  std::string senderLogin_;
  eStrings addressees_;
};

// An account whose answers the test scripts.
class ScriptedAccount : public iCryptomailLoaderAccount {
 public:
  std::shared_ptr<iRDAccount> RDAccount() override { return nullptr; }
  std::string Email() const override { return "Bob@Example.test"; }
  // Counts the request before looking at folderResult, so refused requests are included in
  // folderRequests. Only an accepted request queues its callback; after a refusal there is nothing
  // for AnswerFolders to answer.
  int GetFolders(const std::string&, eOnFolders callback) override {
    ++folderRequests;
    if (folderResult != 0) return folderResult;
    folderCallbacks.push_back(std::move(callback));
    return 0;
  }
  int CryptocontentLoad(const xRD::eLink& link, const std::string& path, const std::string& sender,
                        std::shared_ptr<iRDAHandler_CryptocontentLoad> handler,
                        std::shared_ptr<eLoad>& executor) override {
    // A refusal leaves executor untouched, drops the handler and adds nothing to loads, so no
    // later event can come from this request.
    if (loadResult != 0) return loadResult;
    auto load = std::make_shared<ScriptedLoad>(link, path, sender, std::move(handler));
    // Keyed by link text, so a test finds a load with loads[LinkText(n)]. A second load of the
    // same link would replace the first in the map.
    loads[link.Link] = load;
    executor = load;
    return 0;
  }
  // Keeps the callback instead of calling it. The set-read therefore stays open until a test calls
  // the stored function with a result.
  int ResourseSetRead(const xRD::eLink& link, eRDAResourceSetReadCallback callback) override {
    if (setReadResult != 0) return setReadResult;
    setReads.emplace_back(link.Link, std::move(callback));
    return 0;
  }
  // Neither calls the handler nor fills the executor. With recallResult 0 the recall is accepted
  // and then never finishes, which is how a test holds one pending.
  int ResourceRecall(const xRD::eLink&, uint64_t, std::shared_ptr<iRDAHandler_ResourceRecall>,
                     std::shared_ptr<iRDAExecutor_ResourceRecall>&) override {
    ++recalls;
    return recallResult;
  }
  int ResourceDeliveryInfosGet(const xRD::eLink&,
                               std::shared_ptr<iRDAHandler_ResourceDeliveryInfosGet>) override {
    return infosResult;
  }
  // The loader registers under the id it was constructed with, 7 in the fixture. Tests take the
  // handler from the map to send it notices, and TearDown checks that the entry has been removed.
  void SetupHandlerEventRD(int id, std::shared_ptr<iRDAHandler_HandlerEventRD> handler) override {
    eventHandlers[id] = std::move(handler);
  }
  void RemoveHandlerEventRD(int id) override { eventHandlers.erase(id); }

  // Answers the oldest folder request.
  void AnswerFolders(const xEmail::eFolders& folders, bool success) {
    ASSERT_FALSE(folderCallbacks.empty());
    // The callback is taken out of the queue before it is called. A failed answer can make the
    // loader ask again at once, which pushes a new callback into this same vector during the call;
    // a reference into the vector could then dangle.
    eOnFolders callback = std::move(folderCallbacks.front());
    folderCallbacks.erase(folderCallbacks.begin());
    callback(std::string(), folders, success);
  }

  int folderResult = 0;
  int folderRequests = 0;
  std::vector<eOnFolders> folderCallbacks;
  int loadResult = 0;
  std::map<std::string, std::shared_ptr<ScriptedLoad>> loads;
  int setReadResult = 0;
  std::vector<std::pair<std::string, eRDAResourceSetReadCallback>> setReads;
  int recallResult = 0;
  int recalls = 0;
  int infosResult = 0;
  std::map<int, std::shared_ptr<iRDAHandler_HandlerEventRD>> eventHandlers;
};

class RecordingHandler : public iCryptomailHandler_Loader {
 public:
  void OnStateChange(std::shared_ptr<iCryptomailExecutor_Loader> loader, int previous) override {
    // The new state is read from the loader, as the call brings only the previous one. This also
    // requires the loader to have switched already when it notifies.
    states.push_back(loader->State());
    previousStates.push_back(previous);
    // The body is read inside the notification, not after it, to catch a loader that announces
    // RECALLED while it still holds the content. The initial "(not recalled)" keeps a missing
    // notification distinct from an empty body.
    if (loader->State() == eState::RECALLED) bodyWhenRecalled = loader->HTMLBody();
  }
  void OnAttachmentUpdate(std::shared_ptr<iCryptomailExecutor_Loader>,
                          std::shared_ptr<iAttachmentDownload>) override {
    ++attachmentUpdates;
  }
  void OnDownloadRateUpdate(std::shared_ptr<iCryptomailExecutor_Loader> loader) override {
    rates.push_back(loader->DownloadRate());
  }
  void OnRecalledNotify(std::shared_ptr<iCryptomailExecutor_Loader>, uint64_t date) override {
    recalledDates.push_back(date);
  }
  void OnDeliveryInfosChangedNotify(std::shared_ptr<iCryptomailExecutor_Loader>,
                                    const xRD::eDeliveryInfo& info) override {
    deliveries.push_back(info.Addressee());
  }
  void OnAttachmentDeliveryInfosChangedNotify(std::shared_ptr<iCryptomailExecutor_Loader>,
                                              std::shared_ptr<iAttachmentDownload> attachment,
                                              const xRD::eDeliveryInfo& info) override {
    // The attachment's name goes in front, so one list can hold the message's own deliveries and
    // those of its attachments and still tell them apart.
    deliveries.push_back(attachment->DisplayName() + ":" + info.Addressee());
  }

  std::vector<int> states;
  std::vector<int> previousStates;
  int attachmentUpdates = 0;
  std::vector<float> rates;
  std::vector<uint64_t> recalledDates;
  std::vector<std::string> deliveries;
  std::string bodyWhenRecalled = "(not recalled)";
};

class RecallRecorder : public iCryptomailHandler_LoaderRecall {
 public:
  void OnComplete(const xRD::eLink&, uint64_t, int result) override { results.push_back(result); }
  std::vector<int> results;
};

class SetReadRecorder : public iCryptomailHandler_LoaderSetRead {
 public:
  void OnComplete(const xRD::eLink&, int result) override { results.push_back(result); }
  std::vector<int> results;
};

xEmail::eFolders Tree(std::initializer_list<const char*> paths) {
  xEmail::eFolders folders;
  for (const char* path : paths) folders.Add(path, 0);
  return folders;
}

// The image bytes and the content that lists them with one attachment.
const std::string kImage = "\x89PNG-image-bytes";
// The scripted load delivers these bytes for report.pdf, and Content() lists their size, 16.
const std::string kAttachment = "attachment bytes";

// Builds the encoded body that ToLoaded delivers. The long data URL, 60000 base64 characters or
// 45000 bytes, has to be taken out of the HTML by SetupContent, because images.at(0) below needs
// an entry to supply the file name and hash. The attachment is listed under link 2 and the image
// under link 3, and the tests look up their loads by these links.
std::string Content(const std::string& from) {
  eCryptomailEncoder encoder(xBase::eAppType::DESKTOP_WINDOWS, "1.0");
  eEmbeddedImages images;
  encoder.SetupContent("<p>hi</p><img src=\"data:image/png;base64," + std::string(60000, 'Q') + "\">",
                       images);
  encoder.Headers().SetSubject("Quarterly");
  encoder.Headers().SetFrom(from);
  encoder.Headers().SetTo({"bob@example.test"});
  encoder.AttachmentInfoAdd({false, "report.pdf", LinkText(2), static_cast<uint32_t>(kAttachment.size()), ""});
  encoder.AttachmentInfoAdd({true, images.at(0).file_name, LinkText(3),
                             static_cast<uint32_t>(kImage.size()), images.at(0).hash});
  return encoder.ResourcesXmlBuild();
}

class CryptomailLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Account, handler and loader are made anew together, so scripted results and recorded events
    // do not carry over. Anything a test sets on account_ before Restart() is lost with the old
    // account.
    account_ = std::make_shared<ScriptedAccount>();
    handler_ = std::make_shared<RecordingHandler>();
    loader_ = std::make_shared<eCryptomailExecutor_Loader>(nullptr, 7, xRD::eLink(LinkText(1)),
                                                           account_, handler_);
  }
  // A fresh loader and account; the previous loader is given its Done.
  void Restart() {
    loader_->Done();
    SetUp();
  }
  void TearDown() override {
    // Some tests have already called Done() or reached CANCELLED by now, so Done() has to accept
    // being called again.
    loader_->Done();
    EXPECT_TRUE(account_->eventHandlers.empty());
  }

  // Runs the loader up to the started body load.
  std::shared_ptr<ScriptedLoad> ToDownloadStarting() {
    loader_->Update();  // START -> FOLDERS_REQUESTING
    // One successful answer carries the loader through FOLDERS_RECEIVED to FOLDER_SELECTED within
    // the callback, with no Update() in between.
    account_->AnswerFolders(Tree({"Archive", "INBOX"}), true);
    EXPECT_EQ(loader_->State(), eState::FOLDER_SELECTED);
    loader_->Update();  // carrier record
    loader_->Update();  // DOWNLOAD_STARTING (FAIL when the load is refused)
    EXPECT_TRUE(loader_->State() == eState::DOWNLOAD_STARTING || account_->loadResult != 0);
    // When the load was refused, the map has no such entry and operator[] inserts a null pointer.
    // Callers use that null to tell that there is no load to move.
    return account_->loads[LinkText(1)];
  }
  // Here from is the address written into the content, while sender is the login the load reports
  // after extraction. They are separate so a test can make them differ. Returns null if the load
  // did not start.
  std::shared_ptr<ScriptedLoad> ToLoaded(const std::string& from = "alice@example.test",
                                         const std::string& sender = "alice@example.test") {
    auto body = ToDownloadStarting();
    if (!body) return nullptr;
    body->Move(eLoad::PROCESSING);
    body->Progress(0.5f);
    body->Extract(Content(from), sender);
    return body;
  }

  std::shared_ptr<ScriptedAccount> account_;
  std::shared_ptr<RecordingHandler> handler_;
  std::shared_ptr<eCryptomailExecutor_Loader> loader_;
};

TEST_F(CryptomailLoaderTest, LoadsTheBodyPlacesTheImageAndLoadsTheAttachmentOnDemand) {
  // Has to be in place before ToLoaded(), because the body load is started in there and receives
  // its sender at that moment.
  zvk_testing::SettingScope<std::string> sender("client_with_email_cryptomailLoaderBodySenderLogin",
                                                "loader@svc.example");
  auto body = ToLoaded();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->Path(), "");
  EXPECT_EQ(body->Sender(), "loader@svc.example");  // the setting
  // The load itself passes only through PROCESSING, EXTRACTING and EXTRACTED, yet the loader
  // reports four states after DOWNLOAD_STARTING. The list is compared whole, so a skipped,
  // repeated or reordered notification fails the test.
  EXPECT_EQ(handler_->states,
            (std::vector<int>{eState::FOLDERS_REQUESTING, eState::FOLDERS_RECEIVED,
                              eState::FOLDER_SELECTED, eState::EMAIL_SELECTED,
                              eState::DOWNLOAD_STARTING, eState::DOWNLOADING, eState::DOWNLOADED,
                              eState::EXTRACTING, eState::LOADED}));
  // Exact comparison works because 0.5 has an exact float form. Extract() sets the progress to 1
  // without an update call, so no second rate appears.
  EXPECT_EQ(handler_->rates, (std::vector<float>{0.5f}));
  ASSERT_EQ(loader_->Folders().size(), 2u);
  // The account answered with Archive first; the loader is expected to put INBOX at the front.
  EXPECT_EQ(loader_->Folders()[0]->Name(), "INBOX");
  EXPECT_EQ(loader_->Restrictions(), 5);

  const xEmail::eEmailHeader header = loader_->EmailHeader();
  EXPECT_EQ(header.subject, "Quarterly");
  ASSERT_EQ(header.from.size(), 1u);
  EXPECT_EQ(header.from[0].address, "alice@example.test");
  // Content() sets no date. The expected value is the one LinkText() puts into the link.
  EXPECT_EQ(header.origDate, 1700000000);

  // The automatic set-read of the body, then the embedded image at once.
  ASSERT_EQ(account_->setReads.size(), 1u);
  EXPECT_EQ(account_->setReads[0].first, LinkText(1));
  ASSERT_EQ(loader_->Embedded().size(), 1u);
  ASSERT_EQ(loader_->Attachments().size(), 1u);
  auto image_load = account_->loads[LinkText(3)];
  ASSERT_TRUE(image_load);
  EXPECT_EQ(image_load->Sender(), "alice@example.test");  // the authenticated sender
  // Until the image has been extracted, the body must not contain image data. The same search is
  // repeated after the extraction and must then find it.
  EXPECT_EQ(loader_->HTMLBody().find("data:image/png"), std::string::npos);
  image_load->Move(eLoad::PROCESSING);
  image_load->Extract(kImage, "alice@example.test");
  EXPECT_TRUE(loader_->Embedded()[0]->IsExtracted());
  EXPECT_NE(loader_->HTMLBody().find("src='data:image/png;base64,"), std::string::npos);
  EXPECT_EQ(account_->setReads.size(), 2u);  // the image's own set-read

  // The attachment: wrong ids, then a load into memory.
  const int id = loader_->Attachments()[0]->Id();
  EXPECT_EQ(loader_->LoadAttachment(0, -1, ""), ATTACHMENT_LOAD_FAIL_PARAMETERS);
  // The first argument selects the list to search: 0 the attachments, 2 the embedded images. The
  // same id is therefore not found in the first call and already extracted in the second.
  EXPECT_EQ(loader_->LoadAttachment(0, loader_->Embedded()[0]->Id(), ""),
            ATTACHMENT_LOAD_FAIL_NOT_FOUND);
  EXPECT_EQ(loader_->LoadAttachment(2, loader_->Embedded()[0]->Id(), ""),
            ATTACHMENT_LOAD_FAIL_ALREADY_EXTRACTED);
  ASSERT_EQ(loader_->LoadAttachment(0, id, ""), ATTACHMENT_LOAD_SUCCESS);
  EXPECT_EQ(loader_->LoadAttachment(0, id, ""), ATTACHMENT_LOAD_SUCCESS);  // already running
  auto file_load = account_->loads[LinkText(2)];
  ASSERT_TRUE(file_load);
  file_load->Move(eLoad::PROCESSING);
  file_load->Extract(kAttachment, "alice@example.test");
  const auto attachment = loader_->Attachments()[0];
  ASSERT_TRUE(attachment->IsExtracted());
  // The empty path given to LoadAttachment reaches the scripted load, which then holds its bytes
  // in memory, so Buffer() and BufferSize() can be compared with the original.
  EXPECT_EQ(attachment->Cryptocontent().StorageType(), iCryptocontent::MEMORY);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(attachment->Cryptocontent().Buffer()),
                        attachment->Cryptocontent().BufferSize()),
            kAttachment);
  EXPECT_EQ(loader_->LoadAttachment(0, id, ""), ATTACHMENT_LOAD_FAIL_ALREADY_EXTRACTED);
  EXPECT_GT(handler_->attachmentUpdates, 0);

  // Nothing completes a LOADED loader; Cancel with only finished downloads
  // ends at once.
  EXPECT_FALSE(loader_->IsCompleted());
  loader_->Cancel();
  EXPECT_EQ(loader_->State(), eState::CANCELLED);
  EXPECT_TRUE(account_->eventHandlers.empty());
}

TEST_F(CryptomailLoaderTest, TheAuthenticatedSenderIsShownWhatEverTheFromSays) {
  struct Case {
    const char* written_from;
    const char* authenticated;
    const char* shown;
  };
  // The first case has two different addresses, and the authenticated one is shown. In the second
  // they differ only in letter case, which counts as equal, so the written spelling stays. In the
  // third no login was reported and the written address is all there is.
  for (const Case& c : {Case{"mallory@evil.test", "alice@example.test", "alice@example.test"},
                        Case{"Alice@Example.TEST", "alice@example.test", "Alice@Example.TEST"},
                        Case{"alice@example.test", "", "alice@example.test"}}) {
    Restart();
    ASSERT_TRUE(ToLoaded(c.written_from, c.authenticated));
    const xEmail::eEmailHeader header = loader_->EmailHeader();
    ASSERT_EQ(header.from.size(), 1u) << c.written_from;
    EXPECT_EQ(header.from[0].address, c.shown) << c.written_from;
    // The attachments are fetched as the authenticated sender.
    EXPECT_EQ(account_->loads[LinkText(3)]->Sender(), c.authenticated) << c.written_from;
    loader_->Done();
  }
}

TEST_F(CryptomailLoaderTest, FolderFailuresAreRetriedWithinTheLimit) {
  zvk_testing::ConsoleCapture console;
  loader_->Update();
  // Each failed answer makes the loader send its next request from within the callback. That is
  // why three answers can follow one Update() and the queue is not empty in between.
  for (int i = 0; i < 3; ++i) account_->AnswerFolders({}, false);
  // Counted before Restart(), because the second loader prints the same line for its own attempt 0
  // into the same capture and the count would no longer be 1.
  EXPECT_EQ(console.Count("[cryptomail_loader] fail to get folders, attemtp # 0"), 1);
  EXPECT_EQ(console.Count("[cryptomail_loader] fail to get folders, attemtp # 2"), 1);
  EXPECT_EQ(loader_->State(), eState::FOLDERS_REQUESTING);
  account_->AnswerFolders(Tree({"INBOX"}), true);
  EXPECT_EQ(loader_->State(), eState::FOLDER_SELECTED);
  // One request from Update() and one after each of the three failures.
  EXPECT_EQ(account_->folderRequests, 4);

  // Four failures: FAIL by e-mail, the service reason untouched.
  Restart();
  loader_->Update();
  for (int i = 0; i < 4; ++i) account_->AnswerFolders({}, false);
  EXPECT_EQ(console.Count("[cryptomail_loader] fail to get folders, attemtp # 3"), 1);
  EXPECT_EQ(loader_->State(), eState::FAIL);
  EXPECT_EQ(loader_->FailReason(), iCryptomailExecutor_Loader::FAIL_BY_EMAIL);
  EXPECT_EQ(loader_->FailReasonService(), -3);
  // The fourth failure must not send another request, or its callback would be waiting here.
  EXPECT_TRUE(account_->folderCallbacks.empty());

  // An empty list fails at once.
  Restart();
  loader_->Update();
  account_->AnswerFolders({}, true);
  EXPECT_EQ(loader_->State(), eState::FAIL);
}

TEST_F(CryptomailLoaderTest, RefusedFolderRequestsNeverLeaveTheLoaderWaiting) {
  // Refused outright: FAIL at once.
  account_->folderResult = -3;
  loader_->Update();
  EXPECT_EQ(loader_->State(), eState::FAIL);

  // Not ready: asked again on each Update, then FAIL after the limit.
  Restart();
  // Stays in force to the end of the test, so the loader made by the second Restart() runs under
  // the limit of 2 as well.
  zvk_testing::SettingScope<int> limit("client_with_email_cryptomailLoaderEmailFailRequestMaxCount", 2);
  // With -2 no callback is queued, so no answer can move the loader on. Only a further Update()
  // can repeat the request.
  account_->folderResult = -2;
  loader_->Update();
  EXPECT_EQ(loader_->State(), eState::FOLDERS_REQUESTING);
  loader_->Update();
  EXPECT_EQ(loader_->State(), eState::FOLDERS_REQUESTING);
  account_->folderResult = 0;  // ready again
  loader_->Update();
  // Two refused requests and the accepted one. Two refusals are still within the limit of 2.
  EXPECT_EQ(account_->folderRequests, 3);
  account_->AnswerFolders(Tree({"INBOX"}), true);
  EXPECT_EQ(loader_->State(), eState::FOLDER_SELECTED);

  Restart();
  account_->folderResult = -2;
  // The first two refusals are tolerated and the third ends in FAIL. The last two calls find a
  // finished loader and must not send anything, so the count stays at 3.
  for (int i = 0; i < 5; ++i) loader_->Update();
  EXPECT_EQ(loader_->State(), eState::FAIL);
  EXPECT_EQ(account_->folderRequests, 3);
}

TEST_F(CryptomailLoaderTest, ContentFailuresEndInFailWithTheirReason) {
  struct Case {
    const char* what;
    int load_result;   // of the account's entry
    int action_fail;   // the action's reason when it fails, 0: none
    bool at_processing;
    bool garbage;      // content that does not decode
    int service_reason;
  };
  // A refused start gets a reason of the loader's own: -1 and -2 become -9, and -3 becomes -1. A
  // load that started and then failed passes its reason on unchanged, as -8 and -4 do.
  for (const Case& c : {Case{"not authorized", -1, 0, false, false, -9},
                        Case{"parameters", -2, 0, false, false, -9},
                        Case{"already loading", -3, 0, false, false, -1},
                        Case{"fails at once", 0, -8, false, false, -8},
                        Case{"fails half-way", 0, -4, true, false, -4}}) {
    Restart();
    account_->loadResult = c.load_result;
    auto body = ToDownloadStarting();
    if (c.load_result == 0) {
      ASSERT_TRUE(body) << c.what;
      if (c.at_processing) {
        body->Move(eLoad::PROCESSING);
        EXPECT_EQ(loader_->State(), eState::DOWNLOADING) << c.what;
      }
      // With at_processing false the load goes straight from STARTING to FAIL, so the loader has
      // to accept a failure that no PROCESSING came before.
      body->Fail(c.action_fail);
    }
    EXPECT_EQ(loader_->State(), eState::FAIL) << c.what;
    EXPECT_EQ(loader_->FailReason(), iCryptomailExecutor_Loader::FAIL_BY_SERVICE) << c.what;
    EXPECT_EQ(loader_->FailReasonService(), c.service_reason) << c.what;
    EXPECT_TRUE(loader_->IsCompleted());
    loader_->Done();
  }
}

TEST_F(CryptomailLoaderTest, TheDestroyNoticeRecallsTheLoaderAndDropsTheContent) {
  ASSERT_TRUE(ToLoaded());
  ASSERT_FALSE(loader_->HTMLBody().empty());
  ASSERT_EQ(account_->eventHandlers.count(7), 1u);
  // A copy of the shared_ptr keeps the handler alive even if its map entry is erased while it is
  // handling a notice.
  auto handler = account_->eventHandlers[7];

  // A notice for another link changes nothing; the recalled notice records
  // the date.
  handler->HandleEventRD(xRD::eEventNtfResourceRecalled(xRD::eLink(LinkText(9)), 5));
  EXPECT_TRUE(handler_->recalledDates.empty());
  handler->HandleEventRD(xRD::eEventNtfResourceRecalled(xRD::eLink(LinkText(1)), 1234));
  EXPECT_EQ(handler_->recalledDates, (std::vector<uint64_t>{1234}));
  // The notice's date has been recorded, and from here on the loader refuses a recall of its own.
  // The content is dropped only by the destroy notice below.
  EXPECT_EQ(loader_->StateRecall(), 2);
  EXPECT_EQ(loader_->Recall(0, nullptr), LOADER_RECALL_FAIL_ALREADY_RECALLED);

  xRD::eResource resource(1, xRD::eLink(LinkText(1)));
  handler->HandleEventRD(xRD::eEventNtfResourceDestroy(resource));
  EXPECT_EQ(loader_->State(), eState::RECALLED);
  // Empty already during the notification, so a handler that redraws on RECALLED cannot pick up
  // the old text.
  EXPECT_EQ(handler_->bodyWhenRecalled, "");
  EXPECT_TRUE(loader_->HTMLBody().empty());
  EXPECT_TRUE(loader_->IsCompleted());
  EXPECT_TRUE(loader_->Embedded()[0]->IsRecalledByOwner());
  // This attachment was never loaded, yet it is marked too: the recall covers the listed items
  // whatever their download state.
  EXPECT_TRUE(loader_->Attachments()[0]->IsRecalledByOwner());
  // A later Cancel does nothing.
  loader_->Cancel();
  EXPECT_EQ(loader_->State(), eState::RECALLED);
}

TEST_F(CryptomailLoaderTest, DeliveryUpdatesReachTheLoaderAndItsAttachmentsOnly) {
  ASSERT_TRUE(ToLoaded());
  auto handler = account_->eventHandlers[7];
  const xRD::eDeliveryInfo info("carol@example.test", "desktop", 1, "here", 99, 1);
  handler->HandleEventRD(xRD::eEventNtfResourceDeliveryUpdate(xRD::eLink(LinkText(1)), info));
  handler->HandleEventRD(xRD::eEventNtfResourceDeliveryUpdate(xRD::eLink(LinkText(2)), info));
  handler->HandleEventRD(xRD::eEventNtfResourceDeliveryUpdate(xRD::eLink(LinkText(3)), info));
  // Three notices give two entries: link 1 goes to the message, link 2 to report.pdf, and link 3,
  // the embedded image, is not reported to the handler.
  EXPECT_EQ(handler_->deliveries,
            (std::vector<std::string>{"carol@example.test", "report.pdf:carol@example.test"}));
  EXPECT_EQ(loader_->DeliveryInfos().size(), 1u);
  EXPECT_EQ(loader_->Attachments()[0]->DeliveryInfos().size(), 1u);
}

TEST_F(CryptomailLoaderTest, RequestsBeforeLoadedAndRefusedRequestsKeepNothingPending) {
  auto set_read = std::make_shared<SetReadRecorder>();
  EXPECT_EQ(loader_->SetRead(set_read), LOADER_REQUEST_FAIL_NOT_LOADED);
  ASSERT_TRUE(ToLoaded());

  // A set-read made before the automatic one completes gets its result.
  ASSERT_EQ(loader_->SetRead(set_read), LOADER_REQUEST_SUCCESS);
  EXPECT_EQ(loader_->SetRead(set_read), LOADER_REQUEST_FAIL_ALREADY_IN_PROGRESS);
  // Entry 0 is the automatic set-read of the body. Finishing it with 0 must also hand that 0 to
  // the recorder.
  account_->setReads[0].second(0);
  EXPECT_EQ(set_read->results, (std::vector<int>{0}));

  // Refused by the account: the result is returned and nothing stays pending.
  account_->setReadResult = -6;
  account_->recallResult = -1;
  account_->infosResult = -2;
  EXPECT_EQ(loader_->SetRead(set_read), -6);
  // The repeat is the actual check: had the refused request stayed pending, this would return
  // LOADER_REQUEST_FAIL_ALREADY_IN_PROGRESS instead of -6. Recall and DeliveryInfosGet are called
  // twice for the same reason.
  EXPECT_EQ(loader_->SetRead(set_read), -6);
  auto recall = std::make_shared<RecallRecorder>();
  EXPECT_EQ(loader_->Recall(0, recall), -1);
  EXPECT_EQ(loader_->Recall(0, recall), -1);
  EXPECT_EQ(loader_->DeliveryInfosGet(nullptr), -2);
  EXPECT_EQ(loader_->DeliveryInfosGet(nullptr), -2);

  // A pending recall refuses a second one.
  account_->recallResult = 0;
  EXPECT_EQ(loader_->Recall(0, recall), LOADER_REQUEST_SUCCESS);
  EXPECT_EQ(loader_->Recall(0, recall), LOADER_REQUEST_FAIL_ALREADY_IN_PROGRESS);
  // Two refused recalls and the accepted one. The fourth call is stopped by the loader and never
  // reaches the account.
  EXPECT_EQ(account_->recalls, 3);

  loader_->Done();
  EXPECT_EQ(loader_->SetRead(set_read), LOADER_REQUEST_FAIL_CLOSED);
  // After Done() the two entries answer differently: SetRead reports the loader as closed,
  // LoadAttachment as not loaded.
  EXPECT_EQ(loader_->LoadAttachment(0, 0, ""), ATTACHMENT_LOAD_FAIL_NOT_LOADED);
}

TEST_F(CryptomailLoaderTest, CancelWaitsForTheRunningLoads) {
  // During the body's download: CANCELLING until the action is cancelled.
  auto body = ToDownloadStarting();
  ASSERT_TRUE(body);
  body->Move(eLoad::PROCESSING);
  loader_->Cancel();
  EXPECT_EQ(loader_->State(), eState::CANCELLING);
  EXPECT_TRUE(body->cancelAsked_);
  // The scripted load only noted the request, so the loader may leave CANCELLING only now, when
  // the load itself reports that it has stopped.
  body->Move(eLoad::CANCELLED);
  EXPECT_EQ(loader_->State(), eState::CANCELLED);
  EXPECT_TRUE(account_->eventHandlers.empty());

  // LOADED with an attachment downloading: CANCELLED once it is cancelled.
  Restart();
  ASSERT_TRUE(ToLoaded());
  ASSERT_EQ(loader_->LoadAttachment(0, loader_->Attachments()[0]->Id(), ""), ATTACHMENT_LOAD_SUCCESS);
  auto file_load = account_->loads[LinkText(2)];
  // ToLoaded() has already started the image load, so two loads are running here. The loader must
  // wait for both: after the image's cancellation it is still CANCELLING, and the attachment's
  // completes it.
  auto image_load = account_->loads[LinkText(3)];
  loader_->Cancel();
  EXPECT_EQ(loader_->State(), eState::CANCELLING);
  image_load->Move(eLoad::CANCELLED);
  EXPECT_EQ(loader_->State(), eState::CANCELLING);
  file_load->Move(eLoad::CANCELLED);
  EXPECT_EQ(loader_->State(), eState::CANCELLED);

  // Before the download: at once.
  Restart();
  loader_->Update();
  // The folder request is still unanswered, but there is no content load to wait for, so CANCELLED
  // follows without CANCELLING being left standing.
  loader_->Cancel();
  EXPECT_EQ(loader_->State(), eState::CANCELLED);
  // A late folder answer changes nothing.
  account_->AnswerFolders(Tree({"INBOX"}), true);
  EXPECT_EQ(loader_->State(), eState::CANCELLED);
}

}  // namespace
}  // namespace xClientWithEmail
