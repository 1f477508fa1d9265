// Loading a cryptomail end to end: the local service on loopback with its
// data gateway, Dovecot and Postfix. Alice (a service account of her own)
// uploads an attachment, an inline image and the content that lists them,
// and sends the carrier through the mailbox's SMTP side; Bob, whose service
// account belongs to the mailbox's e-mail account, loads the cryptomail by
// its link through the facade: the folders come from Dovecot, the body is
// decoded, the image is put into the HTML as a data URI and the attachment
// is saved to a file equal to the original; the load marks it read and Alice
// sees Bob's delivery. Alice's recall reaches Bob's loader as the destroy
// notice. A carrier whose content names another user
// as its From shows the sender the service authenticated. An attachment
// saved into a full folder fails with the local copy's reason; one that
// downloads into a data folder that fills up waits, says why, and completes
// once there is room.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/cryptomail_content.h"
#include "client_api_with_email/cryptomail_test_support.h"
#include "client_api_with_email/internal/cryptomail.h"
#include "client_api_with_email/internal/cryptomail_carrier.h"
#include "client_api_with_email/internal/cryptomail_executor_loader.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/service_account_list.h"
#include "client_api_with_email/internal/service_account_local_service_test_support.h"
#include "local_service/local_service.h"
#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_simple/mail_transport.h"
#include "testing/mail_servers.h"
#include "testing/mail_timeouts.h"
#include "testing/setting_scope.h"
#include "testing/small_fs.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "testing/test_bytes.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::MailServers;
using cryptomail_test::eMailboxHost;
using cryptomail_test::eNoConnectionHandler;
using cryptomail_test::LoopbackConnection;

constexpr const char* kService = "svc.example.org";
constexpr const char* kAlice = "alice@example.com";
constexpr const char* kBob = "bob@example.com";
constexpr const char* kPassword = "correct horse battery";
constexpr double kTransferSeconds = 120.0;

using zvk_testing::PseudoRandomBytes;

using zvk_testing::ReadFile;

class eNoClientHandler : public iClienHandler_State {
 public:
  void OnStateChange(iClient::eState, iClient::eState) override {}
};
class eAddDone : public iRDAHandler_Add {
 public:
  void OnComplete(const std::string&, std::shared_ptr<iRDAccount>) override { done = true; }
  bool done = false;
};
class eNoStates : public iRDAHandler_State {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount>, iRDAccount::eState, iRDAccount::eState) override {}
  void OnPasswordObsolete(std::shared_ptr<iRDAccount>) override {}
  void OnServiceModeChange(std::shared_ptr<iRDAccount>, int, int) override {}
};
class eNoAuthStates : public iRDAHandler_Authorization {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount>, iRDAExecutor_Authorization::eState,
                     iRDAExecutor_Authorization::eState) override {}
};
class eUploadDone : public iRDAHandler_CryptocontentUpload {
 public:
  void OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentUpload>,
                     iRDAExecutor_CryptocontentUpload::eState,
                     iRDAExecutor_CryptocontentUpload::eState) override {}
  void OnUpdateResourceState(std::shared_ptr<iRDAExecutor_CryptocontentUpload>) override {}
  void OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentUpload>) override {}
};

// The loader's reports, as the host would see them.
class eLoaderEvents : public cryptomail_test::eQuietLoaderHandler {
 public:
  void OnStateChange(std::shared_ptr<iCryptomailExecutor_Loader> loader, int) override {
    states.push_back(loader->State());
    if (loader->IsRecalled()) bodyWhenRecalled = loader->HTMLBody();
  }
  void OnAttachmentUpdate(std::shared_ptr<iCryptomailExecutor_Loader>,
                          std::shared_ptr<iAttachmentDownload> attachment) override {
    ++attachmentUpdates;
    if (attachment->WaitReason() != TRANSFER_WAIT_NONE) {
      waits.push_back({attachment->State(), attachment->WaitReason()});
    }
  }
  std::vector<int> states;
  int attachmentUpdates = 0;
  // The state and reason of each update of an attachment that waits.
  std::vector<std::pair<int, eTransferWaitReason>> waits;
  std::string bodyWhenRecalled = "(not recalled)";
};

class eSetReadResults : public iCryptomailHandler_LoaderSetRead {
 public:
  void OnComplete(const xRD::eLink&, int result) override { results.push_back(result); }
  std::vector<int> results;
};
class eInfosDone : public iRDAHandler_ResourceDeliveryInfosGet {
 public:
  void OnComplete(std::shared_ptr<iRDAccount>,
                  std::shared_ptr<iRDAExecutor_DeliveryInfosGet> executor) override {
    result = executor->Result();
    infos = executor->DeliveryInfos();
    done = true;
  }
  bool done = false;
  int result = -99;
  std::vector<xRD::eDeliveryInfo> infos;
};
class eRecallDone : public iRDAHandler_ResourceRecall {
 public:
  void OnComplete(std::shared_ptr<iRDAccount>,
                  std::shared_ptr<iRDAExecutor_ResourceRecall> executor) override {
    result = executor->Result();
    done = true;
  }
  bool done = false;
  int result = -99;
};

class CryptomailLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    servers_ = &MailServers::SharedWithSmtp();
    ZVK_REQUIRE_MAIL_SERVERS(*servers_);
    ca_ = std::make_unique<zvk_testing::SettingScope<std::string>>(xEmailSimple::g_transportCaFile,
                                                                   servers_->cert_file());
    options_.mainService.serviceName = kService;
    service_ = std::make_unique<xLocalService::eLocalService>(options_);
    ASSERT_TRUE(service_->Start());
    ns_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        "client_api_lobby_operation_obtain_address_locator_addressNS",
        service_->GetNameServerAddress());
    xClientAPI::g_addressesNS.Reset();
    xRD::eLibraryInitResult library_result = xRD::LIBRARY_INIT_SUCCESS;
    ASSERT_EQ(ClientCreate(DataFolder(), xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0",
                           std::make_shared<eNoClientHandler>(), &library_result, &client_),
              SUCCESS);
    ASSERT_TRUE(Step([this] { return client_->State() != iClient::INITIALIZING_START; }));
    ASSERT_EQ(client_->State(), iClient::INITIALIZED);

    // The mailbox, both sides logged in.
    mailbox_ = std::make_shared<eEmailAccount>(xEmail::SMTP_IMAP, eEmail(servers_->address()),
                                               std::string(), servers_->password(), false,
                                               std::string(), nullptr);
    mailbox_->CreateServices();
    mailbox_->SetupConnectionSettings(
        LoopbackConnection(servers_->imaps_port(), xEmail::ENCRYPTION_TLS),
        LoopbackConnection(servers_->smtp_port(), xEmail::ENCRYPTION_STARTTLS), std::string(),
        false, std::string());
    mailbox_->SetStatus(iEmailAccount::CONFIGURED);
    auto connection = std::make_shared<eNoConnectionHandler>();
    ASSERT_EQ(mailbox_->ReceiverLogin(connection), eEALoginStartResult::SUCCESS);
    ASSERT_EQ(mailbox_->SenderLogin(connection), eEALoginStartResult::SUCCESS);
    ASSERT_TRUE(Step([&] {
      return mailbox_->ReceiverState() == LOGGED_IN && mailbox_->SenderState() == LOGGED_IN;
    }));

    auto* client = static_cast<eClient*>(client_);
    alice_ = Registered(std::make_shared<eRDClientHost>(client, eEmail(kAlice)), kAlice);
    ASSERT_NE(alice_, nullptr);
    // Bob's service accounts belong to the mailbox, whose folders the loader
    // asks for. His service login is an address of its own: the test
    // mailbox's "@localhost" address is not one the service registers.
    bob_login_ = kBob;
    bob_ = Registered(std::make_shared<eMailboxHost>(client, kBob, mailbox_.get()), bob_login_);
    ASSERT_NE(bob_, nullptr);
  }
  void TearDown() override {
    for (auto& list : lists_) list->Done();
    lists_.clear();
    if (client_ != nullptr) {
      EXPECT_TRUE(ClientDestroy(&client_));
    }
    if (mailbox_) mailbox_->Shutdown();
    ns_.reset();
    xClientAPI::g_addressesNS.Reset();
    service_.reset();
  }

  // The client's data folder, which holds each service account's records
  // and the cached contents.
  virtual std::string DataFolder() { return dir_.path(); }

  // One round of everything the host drives: the client (and with it the
  // cryptomail facade), the service accounts, the mailbox and the uploads.
  bool Step(const std::function<bool()>& done, double seconds = zvk_testing::kWaitSeconds) {
    return zvk_testing::PumpUntil(
        done,
        [this] {
          client_->Update();
          for (auto& list : lists_) list->Update();
          if (mailbox_) mailbox_->Update();
          for (auto& upload : polled_) upload->RefreshState();
        },
        seconds);
  }

  std::shared_ptr<eRDAccount> Registered(std::shared_ptr<iRDAccountsHost> host,
                                         const std::string& login) {
    auto list = std::make_shared<eRDAccounts>(std::move(host));
    lists_.push_back(list);
    bool loaded = false;
    list->Load([&loaded] { loaded = true; });
    EXPECT_TRUE(Step([&loaded] { return loaded; }));
    auto added = std::make_shared<eAddDone>();
    EXPECT_EQ(list->AccountAdd(kService, added), RDA_ADD_SUCCESS);
    EXPECT_TRUE(Step([&] { return added->done; }));
    std::shared_ptr<eRDAccount> account = list->FindAccount(kService);
    if (!account) return nullptr;
    int create_result = -99;
    std::shared_ptr<iRDAExecutor_Authorization> executor;
    EXPECT_EQ(account->Authorize(std::make_shared<eNoAuthStates>(), std::make_shared<eNoStates>(),
                                 create_result, executor),
              RDA_AUTHORIZE_SUCCESS);
    if (!executor) return nullptr;
    int answered = -1;
    EXPECT_TRUE(Step([&] {
      service_account_test::AnswerAuthorization(
          *executor, [&] { return service_->GetStore().GetApprovalCode(login); }, kPassword, answered);
      return !account->IsAuthorizing();
    }));
    EXPECT_TRUE(account->IsAuthorized())
        << login << " state " << account->State() << " executor " << executor->State() << " start "
        << executor->FailEnteringStartResult() << " code " << executor->FailApproveCodeResult();
    return account->IsAuthorized() ? account : nullptr;
  }

  // Alice uploads `bytes` for Bob; the link, or an empty one.
  xRD::eLink Upload(const std::string& bytes) {
    std::shared_ptr<iRDAExecutor_CryptocontentUpload> upload;
    EXPECT_EQ(alice_->CryptocontentUpload(bytes.data(), static_cast<int>(bytes.size()), 0,
                                          {bob_login_}, std::make_shared<eUploadDone>(), upload),
              RDA_UPLOAD_SUCCESS);
    if (!upload) return xRD::eLink();
    polled_.push_back(upload);
    EXPECT_TRUE(Step([&] { return upload->IsCompleted(); }, kTransferSeconds));
    polled_.clear();
    EXPECT_TRUE(upload->IsUploaded()) << upload->UploadStartResult();
    return upload->Link();
  }

  // Alice's cryptomail: the attachment and the image as resources of their
  // own, the content listing them (From as given) and the carrier with the
  // content's link sent to the mailbox. The content's link.
  xRD::eLink Send(const std::string& from) {
    eCryptomailEncoder encoder(xBase::eAppType::DESKTOP_WINDOWS, "1.0.0");
    eEmbeddedImages images;
    encoder.SetupContent("<p>Quarterly figures</p><img src=\"data:image/png;base64," +
                             xCrypt::Base64Encode(image_) + "\">",
                         images);
    EXPECT_EQ(images.size(), 1u);
    if (images.size() != 1) return xRD::eLink();
    const xRD::eLink file_link = Upload(attachment_);
    const xRD::eLink image_link = Upload(image_);
    encoder.Headers().SetSubject("Figures");
    encoder.Headers().SetFrom(from);
    encoder.Headers().SetTo({bob_login_});
    encoder.AttachmentInfoAdd(
        {false, "figures.bin", file_link.Link, static_cast<uint32_t>(attachment_.size()), ""});
    encoder.AttachmentInfoAdd({true, images[0].file_name, image_link.Link,
                               static_cast<uint32_t>(image_.size()), images[0].hash});
    const xRD::eLink body = Upload(encoder.ResourcesXmlBuild());
    if (!body.IsValid) return body;

    eCarrierInputs in;
    in.link = body.Link;
    in.subject = "Figures";
    in.to = {servers_->address()};
    in.account_email = servers_->address();
    in.version = "1.0.0";
    xEmail::eEmailMessage message;
    EXPECT_TRUE(CarrierMessageBuild(in, message));
    std::vector<xEmail::eSendEmailResult> sent;
    EXPECT_EQ(mailbox_->SendEmail(message, [&](xEmail::eSendEmailResult r) { sent.push_back(r); }), 0);
    EXPECT_TRUE(Step([&] { return !sent.empty(); }));
    EXPECT_EQ(sent, std::vector<xEmail::eSendEmailResult>{xEmail::eSendEmailResult::SUCCESS});
    return body;
  }

  std::shared_ptr<eCryptomailExecutor_Loader> Load(const xRD::eLink& link,
                                                   std::shared_ptr<eLoaderEvents>& events) {
    events = std::make_shared<eLoaderEvents>();
    std::shared_ptr<iCryptomailExecutor_Loader> loader;
    iCryptomail* cryptomail = static_cast<eClient*>(client_)->Cryptomail();
    EXPECT_EQ(cryptomail->CryptomailLoad(link, bob_, events, loader), CRYPTOMAIL_LOAD_SUCCESS);
    if (!loader) return nullptr;
    // A second load of the same link for the same account is refused.
    std::shared_ptr<iCryptomailExecutor_Loader> second;
    EXPECT_EQ(cryptomail->CryptomailLoad(link, bob_, events, second), CRYPTOMAIL_LOAD_FAIL_ALREADY_LOADING);
    EXPECT_TRUE(Step([&] { return loader->IsLoaded() || loader->IsFail() || loader->IsCancelled() || loader->IsRecalled(); }, kTransferSeconds));
    EXPECT_TRUE(loader->IsLoaded()) << loader->State() << " " << loader->FailReason() << "/"
                                    << loader->FailReasonService();
    return std::dynamic_pointer_cast<eCryptomailExecutor_Loader>(loader);
  }

  MailServers* servers_ = nullptr;
  zvk_testing::eLongMailTimeouts mail_timeouts_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ca_;
  xLocalService::eLocalServiceOptions options_;
  std::unique_ptr<xLocalService::eLocalService> service_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ns_;
  zvk_testing::TempDir dir_;
  zvk_testing::TempDir files_;
  iClient* client_ = nullptr;
  std::shared_ptr<eEmailAccount> mailbox_;
  std::vector<std::shared_ptr<eRDAccounts>> lists_;
  std::shared_ptr<eRDAccount> alice_;
  std::shared_ptr<eRDAccount> bob_;
  std::string bob_login_;
  std::vector<std::shared_ptr<iRDAExecutor_CryptocontentUpload>> polled_;
  std::string attachment_ = PseudoRandomBytes(300000, 3);
  const std::string image_ = PseudoRandomBytes(45000, 7);  // base64 past the inline limit
};

TEST_F(CryptomailLoadingTest, TheRecipientLoadsByTheLinkAndTheSendersRecallDestroysIt) {
  const xRD::eLink link = Send(kAlice);
  ASSERT_TRUE(link.IsValid);
  std::shared_ptr<eLoaderEvents> events;
  std::shared_ptr<eCryptomailExecutor_Loader> loader = Load(link, events);
  ASSERT_TRUE(loader);
  ASSERT_TRUE(loader->IsLoaded());
  // Loading set it read; a set-read asked for meanwhile gets that result.
  auto set_read = std::make_shared<eSetReadResults>();
  ASSERT_EQ(loader->SetRead(set_read), LOADER_REQUEST_SUCCESS);
  ASSERT_TRUE(Step([&] { return !set_read->results.empty(); }));
  EXPECT_EQ(set_read->results, std::vector<int>{0});

  // The folders are Dovecot's, INBOX first.
  ASSERT_FALSE(loader->Folders().empty());
  EXPECT_EQ(loader->Folders()[0]->Name(), "INBOX");
  // The body and its header.
  EXPECT_NE(loader->HTMLBody().find("Quarterly figures"), std::string::npos);
  const xEmail::eEmailHeader header = loader->EmailHeader();
  EXPECT_EQ(header.subject, "Figures");
  ASSERT_EQ(header.from.size(), 1u);
  EXPECT_EQ(header.from[0].address, kAlice);

  // The image arrives on its own and goes into the HTML as a data URI.
  ASSERT_EQ(loader->Embedded().size(), 1u);
  ASSERT_TRUE(Step([&] { return loader->Embedded()[0]->IsExtracted() || loader->Embedded()[0]->IsFail(); },
                   kTransferSeconds));
  ASSERT_TRUE(loader->Embedded()[0]->IsExtracted()) << loader->Embedded()[0]->FailReason();
  EXPECT_NE(loader->HTMLBody().find("src='data:image/png;base64,"), std::string::npos);
  EXPECT_EQ(loader->HTMLBody().find(PlaceholderImageUri()), std::string::npos);

  // The attachment into a file, equal to the original.
  ASSERT_EQ(loader->Attachments().size(), 1u);
  const auto attachment = loader->Attachments()[0];
  EXPECT_EQ(attachment->DisplayName(), "figures.bin");
  const std::string target = files_.Path("figures.bin");
  ASSERT_EQ(loader->LoadAttachment(0, attachment->Id(), target), ATTACHMENT_LOAD_SUCCESS);
  ASSERT_TRUE(Step([&] { return attachment->IsExtracted() || attachment->IsFail(); }, kTransferSeconds));
  ASSERT_TRUE(attachment->IsExtracted()) << attachment->FailReason();
  EXPECT_EQ(attachment->Cryptocontent().StorageType(), iCryptocontent::FILE);
  EXPECT_EQ(attachment->Cryptocontent().DstPath(), target);
  EXPECT_EQ(ReadFile(target), attachment_);
  EXPECT_GT(events->attachmentUpdates, 0);

  // Alice sees Bob's delivery.
  auto infos = std::make_shared<eInfosDone>();
  ASSERT_EQ(alice_->ResourceDeliveryInfosGet(link, infos), RDA_RESOURCE_SUCCESS);
  ASSERT_TRUE(Step([&] { return infos->done; }));
  EXPECT_EQ(infos->result, 0);
  bool bob_listed = false;
  for (const xRD::eDeliveryInfo& info : infos->infos) bob_listed |= info.Addressee() == kBob;
  EXPECT_TRUE(bob_listed) << infos->infos.size();

  // Alice recalls it: Bob's loader gets the destroy notice.
  auto recall = std::make_shared<eRecallDone>();
  std::shared_ptr<iRDAExecutor_ResourceRecall> recall_action;
  ASSERT_EQ(alice_->ResourceRecall(link, 0, recall, recall_action), RDA_RESOURCE_SUCCESS);
  ASSERT_TRUE(Step([&] { return loader->IsRecalled() && recall->done; }));
  EXPECT_EQ(recall->result, 0);
  EXPECT_EQ(events->bodyWhenRecalled, "");
  EXPECT_TRUE(loader->HTMLBody().empty());
  EXPECT_EQ(loader->StateRecall(), 2);
  // The facade drops the recalled loader; the link may be loaded again, and
  // the service refuses the recalled content.
  ASSERT_TRUE(Step([&] { return loader->IsDone(); }));
  std::shared_ptr<iCryptomailExecutor_Loader> again;
  auto again_events = std::make_shared<eLoaderEvents>();
  ASSERT_EQ(static_cast<eClient*>(client_)->Cryptomail()->CryptomailLoad(link, bob_, again_events, again),
            CRYPTOMAIL_LOAD_SUCCESS);
  ASSERT_TRUE(Step([&] { return again->IsFail() || again->IsLoaded(); }, kTransferSeconds));
  EXPECT_TRUE(again->IsFail());
  EXPECT_EQ(again->FailReason(), iCryptomailExecutor_Loader::FAIL_BY_SERVICE);
}

// The host's view of a loader's life: while it holds a loaded loader, a new
// load of the link is refused; once it drops its last reference, the link
// loads again at once and the dropped loader is cancelled at the next Update.
TEST_F(CryptomailLoadingTest, AHostThatDropsItsLoadedLoaderLoadsTheLinkAgain) {
  const xRD::eLink link = Send(kAlice);
  ASSERT_TRUE(link.IsValid);
  iCryptomail* cryptomail = client_->Cryptomail();
  auto first_events = std::make_shared<eLoaderEvents>();
  std::shared_ptr<iCryptomailExecutor_Loader> first;
  ASSERT_EQ(cryptomail->CryptomailLoad(link, bob_, first_events, first), CRYPTOMAIL_LOAD_SUCCESS);
  ASSERT_TRUE(Step([&] { return first->IsLoaded() || first->IsFail(); }, kTransferSeconds));
  ASSERT_TRUE(first->IsLoaded()) << first->FailReason() << "/" << first->FailReasonService();
  // A copy kept by the host holds the loader as the first reference does.
  std::shared_ptr<iCryptomailExecutor_Loader> copy = first;
  first.reset();
  std::shared_ptr<iCryptomailExecutor_Loader> refused;
  EXPECT_EQ(cryptomail->CryptomailLoad(link, bob_, std::make_shared<eLoaderEvents>(), refused),
            CRYPTOMAIL_LOAD_FAIL_ALREADY_LOADING);
  for (int i = 0; i < 5; ++i) client_->Update();
  EXPECT_TRUE(copy->IsLoaded()) << "a held loader stays loaded";

  copy.reset();
  auto second_events = std::make_shared<eLoaderEvents>();
  std::shared_ptr<iCryptomailExecutor_Loader> second;
  ASSERT_EQ(cryptomail->CryptomailLoad(link, bob_, second_events, second), CRYPTOMAIL_LOAD_SUCCESS);
  ASSERT_TRUE(Step([&] {
    return !first_events->states.empty() &&
           first_events->states.back() == iCryptomailExecutor_Loader::CANCELLED &&
           (second->IsLoaded() || second->IsFail());
  }, kTransferSeconds));
  ASSERT_TRUE(second->IsLoaded()) << second->FailReason() << "/" << second->FailReasonService();
  EXPECT_EQ(second->EmailHeader().subject, "Figures");
  EXPECT_NE(second->HTMLBody().find("Quarterly figures"), std::string::npos);
}

// An attachment saved into a folder that is full: the content arrives, its
// copy into the target cannot be made, and the attachment fails with a
// reason of its own (the local copy), never the start's success; nothing is
// left in the folder, and a folder with room then gets the attachment.
TEST_F(CryptomailLoadingTest, AnAttachmentIntoAFullFolderFailsWithItsOwnReason) {
  zvk_testing::SmallFileSystem full(1 << 20);
  if (!full.Mounted()) GTEST_SKIP() << full.SkipReason();
  full.Fill();
  const xRD::eLink link = Send(kAlice);
  ASSERT_TRUE(link.IsValid);
  std::shared_ptr<eLoaderEvents> events;
  std::shared_ptr<eCryptomailExecutor_Loader> loader = Load(link, events);
  ASSERT_TRUE(loader && loader->IsLoaded());
  ASSERT_EQ(loader->Attachments().size(), 1u);
  const auto attachment = loader->Attachments()[0];
  const std::string target = full.Path("figures.bin");
  ASSERT_EQ(loader->LoadAttachment(0, attachment->Id(), target), ATTACHMENT_LOAD_SUCCESS);
  ASSERT_TRUE(Step([&] { return attachment->IsExtracted() || attachment->IsFail(); }, kTransferSeconds));
  ASSERT_TRUE(attachment->IsFail()) << iAttachmentDownload::StateName(attachment->State());
  // FAIL_TO_CREATE_LOCAL_RESOURCE.
  EXPECT_EQ(attachment->FailReason(), -2);
  EXPECT_EQ(attachment->WaitReason(), TRANSFER_WAIT_NONE);
  EXPECT_FALSE(std::filesystem::exists(target));

  const std::string roomy = files_.Path("figures.bin");
  ASSERT_EQ(loader->LoadAttachment(0, attachment->Id(), roomy), ATTACHMENT_LOAD_SUCCESS);
  ASSERT_TRUE(Step([&] { return attachment->IsExtracted() || attachment->IsFail(); }, kTransferSeconds));
  ASSERT_TRUE(attachment->IsExtracted()) << attachment->FailReason();
  EXPECT_EQ(ReadFile(roomy), attachment_);
}

// The client's data folder on a small file system of its own, which the
// test fills. Alice and Bob are service accounts of their own, each with
// its own records and cache in the folder: Bob's loads come from the data
// gateway. The attachment is large enough to arrive in many chunks.
class CryptomailLoadingFullFolderTest : public CryptomailLoadingTest {
 protected:
  CryptomailLoadingFullFolderTest() { attachment_ = PseudoRandomBytes(4 << 20, 11); }
  void SetUp() override {
    if (!fs_.Mounted()) GTEST_SKIP() << fs_.SkipReason();
    CryptomailLoadingTest::SetUp();
  }
  std::string DataFolder() override { return fs_.path(); }

  zvk_testing::SmallFileSystem fs_{32 << 20};
};

// The data folder fills up while an attachment downloads: the host sees
// the attachment wait, still DOWNLOADING, with the reason STORAGE_FULL, and
// no failure. Once there is room again the download goes on, the reason
// goes back to NONE and the saved file equals the original.
TEST_F(CryptomailLoadingFullFolderTest, AnAttachmentWaitsForRoomSaysWhyAndThenCompletes) {
  const xRD::eLink link = Send(kAlice);
  ASSERT_TRUE(link.IsValid);
  std::shared_ptr<eLoaderEvents> events;
  std::shared_ptr<eCryptomailExecutor_Loader> loader = Load(link, events);
  ASSERT_TRUE(loader && loader->IsLoaded());
  // The image loads on its own: it is in before the folder fills.
  ASSERT_EQ(loader->Embedded().size(), 1u);
  const auto image = loader->Embedded()[0];
  ASSERT_TRUE(Step([&] { return image->IsExtracted() || image->IsFail(); }, kTransferSeconds));
  ASSERT_TRUE(image->IsExtracted()) << image->FailReason();
  ASSERT_EQ(loader->Attachments().size(), 1u);
  const auto attachment = loader->Attachments()[0];
  // Room for the download's record and key, not for the content.
  const std::string room = fs_.Path("room");
  ASSERT_TRUE(zvk_testing::WriteFile(room, std::string(1 << 20, 'r')));
  fs_.Fill();
  ASSERT_TRUE(std::filesystem::remove(room));
  ASSERT_LT(fs_.FreeBytes(), attachment_.size() / 2);

  const std::string target = files_.Path("figures.bin");
  const int gateway_downloads = service_->GetGatewayProcessor().GetDownloadsCompleted();
  ASSERT_EQ(loader->LoadAttachment(0, attachment->Id(), target), ATTACHMENT_LOAD_SUCCESS);
  ASSERT_TRUE(Step([&] { return !events->waits.empty() || attachment->IsFail() ||
                                attachment->IsExtracted(); },
                   kTransferSeconds));
  ASSERT_FALSE(events->waits.empty())
      << iAttachmentDownload::StateName(attachment->State()) << " " << attachment->FailReason();
  EXPECT_EQ(events->waits.front(),
            std::make_pair(static_cast<int>(iAttachmentDownload::DOWNLOADING),
                           TRANSFER_WAIT_STORAGE_FULL));
  EXPECT_EQ(attachment->State(), iAttachmentDownload::DOWNLOADING);
  EXPECT_EQ(attachment->WaitReason(), TRANSFER_WAIT_STORAGE_FULL);
  EXPECT_LT(attachment->DownloadRate(), 1.0f);

  fs_.Release();
  ASSERT_TRUE(Step([&] { return attachment->IsExtracted() || attachment->IsFail(); },
                   kTransferSeconds));
  ASSERT_TRUE(attachment->IsExtracted()) << attachment->FailReason();
  EXPECT_EQ(attachment->WaitReason(), TRANSFER_WAIT_NONE);
  // Every update while it waited said why.
  for (const auto& wait : events->waits) {
    EXPECT_EQ(wait.first, iAttachmentDownload::DOWNLOADING);
    EXPECT_EQ(wait.second, TRANSFER_WAIT_STORAGE_FULL);
  }
  EXPECT_TRUE(ReadFile(target) == attachment_);
  // The content came from the gateway, in the one download that waited
  // (its completion acknowledgement may reach the gateway after the copy).
  EXPECT_TRUE(Step([&] {
    return service_->GetGatewayProcessor().GetDownloadsCompleted() > gateway_downloads;
  }));
  EXPECT_EQ(service_->GetGatewayProcessor().GetDownloadsCompleted(), gateway_downloads + 1);
}

TEST_F(CryptomailLoadingTest, AFromNamingAnotherUserShowsTheAuthenticatedSender) {
  const xRD::eLink link = Send("ceo@example.com");
  ASSERT_TRUE(link.IsValid);
  std::shared_ptr<eLoaderEvents> events;
  std::shared_ptr<eCryptomailExecutor_Loader> loader = Load(link, events);
  ASSERT_TRUE(loader && loader->IsLoaded());
  const xEmail::eEmailHeader header = loader->EmailHeader();
  ASSERT_EQ(header.from.size(), 1u);
  EXPECT_EQ(header.from[0].address, kAlice);
  // The image is fetched as the authenticated sender too.
  ASSERT_EQ(loader->Embedded().size(), 1u);
  ASSERT_TRUE(Step([&] { return loader->Embedded()[0]->IsExtracted() || loader->Embedded()[0]->IsFail(); },
                   kTransferSeconds));
  EXPECT_TRUE(loader->Embedded()[0]->IsExtracted()) << loader->Embedded()[0]->FailReason();
}

}  // namespace
}  // namespace xClientWithEmail
