// The cryptomail facade and the sender end to end: a real client with an
// IMAP/SMTP account on Dovecot and Postfix (testing/mail_servers.sh) whose
// service account is registered at the local service on loopback. The
// facade's precondition table and ids; addresses checked at the service
// (a user, and a non-user who needs a phone number); a cryptomail with a
// file, a buffer and two inline images uploaded as resources, the carrier
// found in the INBOX by its link header; cancel while the real uploads run;
// a failed carrier sent again without any new upload after the mail server
// was down; a gateway's refusals shown as the send's wait; a service lost
// in the middle of an upload, for good or for a moment.
#include "client_api_with_email/internal/cryptomail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/cryptomail_test_support.h"
#include "client_api_with_email/internal/cryptomail_executor_loader.h"
#include "client_api_with_email/internal/cryptomail_executor_sender.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/email_accounts_list.h"
#include "client_api_with_email/internal/service_account_local_service_test_support.h"
#include "locator/locator_peer.h"
#include "ns/ns_peer.h"
#include "testing/der_peer_faults.h"
#include "testing/mail_servers.h"
#include "testing/mail_timeouts.h"
#include "testing/setting_scope.h"
#include "testing/tcp_relay.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_simple/mail_transport.h"

namespace xClientWithEmail {
namespace {

using namespace service_account_test;  // the local service fixture and its handlers
using eSender = iCryptomailExecutor_Sender;
using eAddress = iCryptomailAddress;
using cryptomail_test::eNoConnectionHandler;
using cryptomail_test::eQuietLoaderHandler;
using cryptomail_test::LoopbackConnection;
// The deadline of the waits for an exchange with the service or the servers.
constexpr double kExchange = zvk_testing::kExchangeWaitSeconds;

class eSenderHandler : public cryptomail_test::eQuietSenderHandler {
 public:
  void OnStateChange(std::shared_ptr<eSender> sender, eSender::eState) override {
    states.push_back(sender->State());
    if (on_state) on_state(sender);
  }
  void OnNewEmbeddedAttachment(std::shared_ptr<eSender>, std::shared_ptr<iAttachmentUpload>) override {
    ++embedded;
  }
  void OnUploadRateUpdate(std::shared_ptr<eSender> sender) override {
    rates.push_back(sender->UploadRate());
    waits.push_back(sender->WaitReason());
  }
  void OnAttachmentUpdate(std::shared_ptr<eSender>, std::shared_ptr<iAttachmentUpload> a) override {
    attachment_waits.push_back(a->WaitReason());
  }
  void OnAddressStateChange(std::shared_ptr<eAddress> address, eAddress::eState) override {
    addresses.push_back(address->Email() + " " + eAddress::StateName(address->State()));
  }
  bool Saw(eSender::eState state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
  }
  std::vector<eSender::eState> states;
  std::vector<float> rates;
  std::vector<eTransferWaitReason> waits;
  std::vector<eTransferWaitReason> attachment_waits;
  std::vector<std::string> addresses;
  int embedded = 0;
  std::function<void(std::shared_ptr<eSender>)> on_state;
};

// Random bytes (so that nothing compresses them away), `size` long.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

class CryptomailTest : public ServiceAccountLocalServiceTest {
 protected:
  void SetUp() override {
    servers_ = &zvk_testing::MailServers::SharedWithSmtp();
    ZVK_REQUIRE_MAIL_SERVERS(*servers_);
    ca_ = std::make_unique<zvk_testing::SettingScope<std::string>>(xEmailSimple::g_transportCaFile,
                                                                   servers_->cert_file());
    ASSERT_NO_FATAL_FAILURE(ServiceAccountLocalServiceTest::SetUp());
    // The account's address is the service login the fixture registers; it
    // logs in to the mail servers as their test user.
    auto& accounts = *static_cast<eEmailAccounts*>(client_->EmailAccounts());
    mail_ = std::make_shared<eEmailAccount>(xEmail::SMTP_IMAP, eEmail(kEmail), servers_->address(),
                                            servers_->password(), false, std::string(), &accounts);
    mail_->CreateServices();
    mail_->SetupConnectionSettings(
        LoopbackConnection(servers_->imaps_port(), xEmail::ENCRYPTION_TLS),
        LoopbackConnection(servers_->smtp_port(), xEmail::ENCRYPTION_STARTTLS),
        servers_->address(), false, std::string());
    bool created = false;
    mail_->Create([&created] { created = true; });
    ASSERT_TRUE(StepUntil([&] { return created; })) << iEmailAccount::StatusName(mail_->Status());
    accounts.OnAccountAdded(mail_);
    ASSERT_EQ(mail_->ReceiverLogin(connection_), eEALoginStartResult::SUCCESS);
    ASSERT_EQ(mail_->SenderLogin(connection_), eEALoginStartResult::SUCCESS);
    // Until both sides have an outcome: a failed one is shown at once, with
    // the servers' side of it.
    ASSERT_TRUE(StepUntil([&] {
      return cryptomail_test::LoginEnded(mail_->ReceiverState()) &&
             cryptomail_test::LoginEnded(mail_->SenderState());
    })) << mail_->ReceiverState() << " " << mail_->SenderState();
    ASSERT_TRUE(mail_->ReceiverState() == LOGGED_IN && mail_->SenderState() == LOGGED_IN)
        << "receiver " << mail_->ReceiverState() << " "
        << xEnumWithNames::NameOf(mail_->ReceiverFailLoginReason()) << ", sender "
        << mail_->SenderState() << " " << xEnumWithNames::NameOf(mail_->SenderFailLoginReason())
        << "\n"
        << servers_->LogTails();
    auto& rd_accounts = static_cast<eRDAccounts&>(mail_->RDAccounts());
    auto added = std::make_shared<eAddCount>();
    ASSERT_EQ(rd_accounts.AccountAdd(kService, added), RDA_ADD_SUCCESS);
    ASSERT_TRUE(StepUntil([&] { return added->count > 0; }));
    rd_ = rd_accounts.FindAccount(kService);
    ASSERT_TRUE(rd_);
    std::shared_ptr<eAuthHandler> handler;
    ASSERT_TRUE(Authorize(*rd_, kPassword, handler));
    ASSERT_TRUE(rd_->IsAuthorized());
  }
  void TearDown() override {
    rd_.reset();
    mail_.reset();
    ServiceAccountLocalServiceTest::TearDown();
    ca_.reset();
  }

  // The mail servers' user under a dotted domain (the service refuses
  // addresses without one); Postfix delivers it into the same mailbox.
  std::string Recipient() const { return servers_->user() + "@mail.localhost"; }

  eCryptomail& Facade() { return *static_cast<eCryptomail*>(client_->Cryptomail()); }
  std::shared_ptr<eSender> NewSender(std::shared_ptr<eSenderHandler> handler) {
    std::shared_ptr<eSender> sender;
    EXPECT_EQ(Facade().CryptomailSend(rd_, handler, sender), CRYPTOMAIL_SEND_SUCCESS);
    if (sender) {
      EXPECT_TRUE(StepUntil([&] { return sender->IsEdit(); }));
    }
    return sender;
  }
  // Adds `email` to To and waits until it is VALID, giving it a phone
  // number when the service asks for one.
  void AddValid(eSender& sender, const std::string& email) {
    ASSERT_EQ(sender.AddressAdd(eAddress::TO, email), ADDRESS_ADD_SUCCESS);
    std::shared_ptr<eAddress> address = sender.AddressesUnique().back();
    ASSERT_TRUE(StepUntil([&] { return address->IsValid() || address->IsNeedPhoneNumber() ||
                                       address->IsInvalid(); }));
    if (address->IsNeedPhoneNumber()) {
      ASSERT_EQ(sender.AddressPhoneSetup(email, "+15550100100"), PHONE_SET_SUCCESS);
    }
    ASSERT_TRUE(StepUntil([&] { return address->IsValid() || address->IsInvalid(); }));
    ASSERT_TRUE(address->IsValid()) << eAddress::StateName(address->State());
  }
  // The INBOX messages whose link header names `link`, over IMAP.
  std::vector<std::string> FindCarrier(const std::string& link) {
    std::vector<std::string> found;
    zvk_testing::PumpUntil([&] {
      zvk_testing::ImapConnection imap;
      if (!imap.Open(servers_->imap_port()) || !imap.Login(servers_->user(), servers_->password())) {
        return false;
      }
      imap.Command("SELECT INBOX");
      for (const std::string& line :
           imap.Command("SEARCH HEADER x-quorvexlink \"" + link + "\"")) {
        if (line.rfind("* SEARCH ", 0) == 0) found.push_back(line);
      }
      return !found.empty();
    }, {}, zvk_testing::kExchangeWaitSeconds, std::chrono::milliseconds(100));
    return found;
  }

  zvk_testing::MailServers* servers_ = nullptr;
  zvk_testing::eLongMailTimeouts mail_timeouts_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ca_;
  std::shared_ptr<eNoConnectionHandler> connection_ = std::make_shared<eNoConnectionHandler>();
  std::shared_ptr<eEmailAccount> mail_;
  std::shared_ptr<eRDAccount> rd_;
};

// An executor the registry steps; it completes when told.
class eFakeExecutor : public iCryptomailExecutorBase {
 public:
  eFakeExecutor(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void Done() override { log_.push_back("done " + name_); }
  void Update() override { log_.push_back("update " + name_); }
  bool IsCompleted() const override { return completed; }
  bool completed = false;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// A registry whose executors the test appends.
class eTestRegistry : public eCryptomailExecutors {
 public:
  using eCryptomailExecutors::eCryptomailExecutors;
  void Add(std::shared_ptr<iCryptomailExecutorBase> executor) { Append(std::move(executor)); }
};

// A client of its own is all the registry needs (no mail servers).
class CryptomailRegistryTest : public ServiceAccountLocalServiceTest {};

TEST_F(CryptomailRegistryTest, StepsNewestFirstAndDropsCompletedExecutors) {
  std::vector<std::string> log;
  eTestRegistry registry(*static_cast<eCryptomail*>(client_->Cryptomail()));
  std::vector<std::shared_ptr<eFakeExecutor>> executors;
  for (const char* name : {"a", "b", "c", "d"}) {
    executors.push_back(std::make_shared<eFakeExecutor>(name, log));
    registry.Add(executors.back());
  }
  executors[1]->completed = true;
  executors[3]->completed = true;
  registry.Update();
  EXPECT_EQ(log, (std::vector<std::string>{"update d", "done d", "update c", "update b", "done b",
                                           "update a"}));
  EXPECT_EQ(registry.Count(), 2u);
  log.clear();
  registry.Update();
  EXPECT_EQ(log, (std::vector<std::string>{"update c", "update a"}));
  log.clear();
  registry.Done();
  EXPECT_EQ(log, (std::vector<std::string>{"done a", "done c"}));
  EXPECT_EQ(registry.Count(), 0u);
}

TEST_F(CryptomailTest, TheFacadeChecksItsPreconditionsInOrderAndCountsIds) {
  auto handler = std::make_shared<eSenderHandler>();
  auto& rd_accounts = static_cast<eRDAccounts&>(mail_->RDAccounts());
  auto added = std::make_shared<eAddCount>();
  ASSERT_EQ(rd_accounts.AccountAdd("other.example.org", added), RDA_ADD_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return added->count > 0; }));
  std::shared_ptr<eRDAccount> logged_out = rd_accounts.FindAccount("other.example.org");
  ASSERT_TRUE(logged_out);
  std::shared_ptr<eSender> held = NewSender(handler);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->Id(), 0);

  struct Case {
    const char* name;
    std::shared_ptr<iRDAccount> account;
    bool with_handler;
    bool output_held;
    eClientCryptomailSendStartResult expected;
  };
  const Case cases[] = {
      {"no account", nullptr, true, false, CRYPTOMAIL_SEND_FAIL_PARAMETERS},
      {"no handler", rd_, false, false, CRYPTOMAIL_SEND_FAIL_PARAMETERS},
      {"output held", rd_, true, true, CRYPTOMAIL_SEND_FAIL_PARAMETERS},
      {"not authorized", logged_out, true, false, CRYPTOMAIL_SEND_FAIL_RD_ACCOUNT_NOT_LOGGED_IN},
  };
  for (const Case& c : cases) {
    std::shared_ptr<eSender> out = c.output_held ? held : nullptr;
    EXPECT_EQ(Facade().CryptomailSend(c.account, c.with_handler ? handler : nullptr, out),
              c.expected)
        << c.name;
    EXPECT_EQ(out, c.output_held ? held : nullptr) << c.name;
  }

  // The e-mail account's sending side must be logged in.
  mail_->SenderLogout();
  std::shared_ptr<eSender> out;
  EXPECT_EQ(Facade().CryptomailSend(rd_, handler, out),
            CRYPTOMAIL_SEND_FAIL_EMAIL_ACCOUNT_NOT_LOGGED_IN);
  EXPECT_FALSE(out);
  ASSERT_EQ(mail_->SenderLogin(connection_), eEALoginStartResult::SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return mail_->SenderState() == LOGGED_IN; }));
  ASSERT_EQ(Facade().CryptomailSend(rd_, handler, out), CRYPTOMAIL_SEND_SUCCESS);
  EXPECT_EQ(out->Id(), 1);
  EXPECT_EQ(out->RDAccount(), rd_);
  EXPECT_EQ(Facade().ExecutorsUpload().Count(), 2u);

  // A cancelled sender leaves the registry at the next update; the other
  // stays.
  ASSERT_TRUE(StepUntil([&] { return out->IsEdit(); }));
  out->Cancel();
  EXPECT_TRUE(out->IsCancelled());
  ASSERT_TRUE(StepUntil([&] { return Facade().ExecutorsUpload().Count() == 1u; }));
  EXPECT_TRUE(held->IsEdit());

  // The loader's preconditions, up to its creation.
  xRD::eLink invalid;
  std::shared_ptr<iCryptomailExecutor_Loader> loader;
  std::shared_ptr<iCryptomailHandler_Loader> no_handler;
  EXPECT_EQ(Facade().CryptomailLoad(invalid, nullptr, no_handler, loader),
            CRYPTOMAIL_LOAD_FAIL_PARAMETERS);
  EXPECT_FALSE(loader);
}

TEST_F(CryptomailTest, AddressesAreCheckedAtTheServiceAndFillTheAddressCache) {
  ASSERT_TRUE(service_->GetStore().AddUser("bob@example.com", "+15550100200"));
  auto handler = std::make_shared<eSenderHandler>();
  std::shared_ptr<eSender> sender = NewSender(handler);
  ASSERT_TRUE(sender);
  ASSERT_EQ(sender->AddressAdd(eAddress::TO, "bob@example.com"), ADDRESS_ADD_SUCCESS);
  ASSERT_EQ(sender->AddressAdd(eAddress::CC, "carol@example.net"), ADDRESS_ADD_SUCCESS);
  auto bob = sender->AddressesUnique()[0];
  auto carol = sender->AddressesUnique()[1];
  ASSERT_TRUE(StepUntil([&] { return bob->IsValid() && carol->IsNeedPhoneNumber(); }));
  EXPECT_EQ(bob->UserType(), eAddress::INTERNAL);
  EXPECT_EQ(carol->UserType(), eAddress::EXTERNAL);
  EXPECT_EQ(sender->Send(), SEND_FAIL_ADDRESS_NOT_VALID);

  ASSERT_EQ(sender->AddressPhoneSetup("carol@example.net", "+15550100300"), PHONE_SET_SUCCESS);
  EXPECT_EQ(carol->State(), eAddress::PHONE_SETUPING);
  ASSERT_TRUE(StepUntil([&] { return carol->IsValid(); }));
  EXPECT_EQ(handler->addresses.back(), "carol@example.net VALID");
  const eStrings& cache = mail_->EmailAddressesCache();
  EXPECT_NE(std::find(cache.begin(), cache.end(), "bob@example.com"), cache.end());
  EXPECT_NE(std::find(cache.begin(), cache.end(), "carol@example.net"), cache.end());
}

TEST_F(CryptomailTest, ACryptomailWithAttachmentsAndImagesReachesTheInbox) {
  zvk_testing::TempDir dir;
  const std::string file = dir.path() + "/report.bin";
  const std::string file_bytes = RandomBytes(20 * 1024 * 1024, 1);
  std::ofstream(file, std::ios::binary) << file_bytes;
  const std::string buffer = RandomBytes(1024 * 1024, 2);
  // Two inline images large enough to leave the body.
  const std::string html =
      "<p>Hello</p><img src=\"data:image/png;base64," +
      xCrypt::Base64Encode(RandomBytes(48 * 1024, 3)) + "\"><img src=\"data:image/jpeg;base64," +
      xCrypt::Base64Encode(RandomBytes(40 * 1024, 4)) + "\">";

  auto handler = std::make_shared<eSenderHandler>();
  std::shared_ptr<eSender> sender = NewSender(handler);
  ASSERT_TRUE(sender);
  ASSERT_NO_FATAL_FAILURE(AddValid(*sender, Recipient()));
  ASSERT_EQ(sender->SetupSubject("Quarterly report"), SETUP_SUCCESS);
  ASSERT_EQ(sender->SetupContent(html), SETUP_SUCCESS);
  EXPECT_EQ(handler->embedded, 2);
  std::shared_ptr<iAttachmentUpload> a_file, a_buffer;
  ASSERT_EQ(sender->AttachmentAddFile("report.bin", file, static_cast<uint32_t>(file_bytes.size()),
                                      a_file),
            ATTACHMENT_ADD_SUCCESS);
  ASSERT_EQ(sender->AttachmentAddBuffer("notes.bin", buffer.data(),
                                        static_cast<uint32_t>(buffer.size()), a_buffer),
            ATTACHMENT_ADD_SUCCESS);
  const size_t resources_before = service_->GetStore().GetResourceCount();
  ASSERT_EQ(sender->Send(), SEND_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return sender->IsEmailSent() || sender->IsFail(); }))
      << eSender::StateName(sender->State());
  ASSERT_TRUE(sender->IsEmailSent()) << sender->FailReason() << " " << sender->FailReasonService();
  EXPECT_TRUE(handler->Saw(eSender::UPLOADING_ATTACHMENTS));
  EXPECT_TRUE(handler->Saw(eSender::UPLOADING_CONTENT));
  EXPECT_TRUE(handler->Saw(eSender::EMAIL_SENDING));
  ASSERT_FALSE(handler->rates.empty());
  EXPECT_FLOAT_EQ(handler->rates.back(), 1.0f);

  // Five resources: two images, two attachments and the body.
  EXPECT_EQ(service_->GetStore().GetResourceCount(), resources_before + 5);
  auto stored_file = service_->GetStore().FindResource(a_file->Link().Link);
  ASSERT_TRUE(stored_file);
  EXPECT_TRUE(stored_file->uploaded);
  auto body = service_->GetStore().FindResource(sender->Link().Link);
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->uploaded);
  for (const auto& image : sender->Embedded()) {
    EXPECT_TRUE(image->IsUploaded());
    EXPECT_TRUE(service_->GetStore().FindResource(image->Link().Link));
  }
  EXPECT_EQ(FindCarrier(sender->Link().Link).size(), 1u);
  // Sent: the sender stays registered, inert.
  for (int i = 0; i < 5; ++i) client_->Update();
  EXPECT_TRUE(sender->IsEmailSent());
  EXPECT_EQ(Facade().ExecutorsUpload().Count(), 1u);
}

TEST_F(CryptomailTest, ADelayedRecallIsRegisteredBeforeTheCarrierGoesOut) {
  auto handler = std::make_shared<eSenderHandler>();
  std::shared_ptr<eSender> sender = NewSender(handler);
  ASSERT_TRUE(sender);
  ASSERT_NO_FATAL_FAILURE(AddValid(*sender, Recipient()));
  ASSERT_EQ(sender->SetupSubject("Expires"), SETUP_SUCCESS);
  const uint64_t recall_at = static_cast<uint64_t>(time(nullptr)) + 3600;
  ASSERT_EQ(sender->SetupRecallDelayedDateTime(recall_at), SETUP_SUCCESS);
  ASSERT_EQ(sender->Send(), SEND_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return sender->IsEmailSent() || sender->IsFail(); }))
      << eSender::StateName(sender->State());
  ASSERT_TRUE(sender->IsEmailSent()) << sender->FailReason() << " "
                                     << sender->FailReasonServiceDelayRecall();
  EXPECT_TRUE(handler->Saw(eSender::DELAY_RECALL_SETUP));
  auto body = service_->GetStore().FindResource(sender->Link().Link);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->recallDelayedTime, recall_at);
  EXPECT_FALSE(body->recalled);
  EXPECT_EQ(FindCarrier(sender->Link().Link).size(), 1u);
}

TEST_F(CryptomailTest, CancelWhileTheRealUploadsRunEndsCancelled) {
  zvk_testing::TempDir dir;
  const std::string file = dir.path() + "/big.bin";
  std::ofstream(file, std::ios::binary) << RandomBytes(20 * 1024 * 1024, 5);
  for (eSender::eState at : {eSender::UPLOADING_ATTACHMENTS, eSender::UPLOADING_CONTENT}) {
    SCOPED_TRACE(eSender::StateName(at));
    auto handler = std::make_shared<eSenderHandler>();
    std::shared_ptr<eSender> sender = NewSender(handler);
    ASSERT_TRUE(sender);
    ASSERT_NO_FATAL_FAILURE(AddValid(*sender, Recipient()));
    if (at == eSender::UPLOADING_ATTACHMENTS) {
      std::shared_ptr<iAttachmentUpload> attachment;
      ASSERT_EQ(sender->AttachmentAddFile("big.bin", file, 20 * 1024 * 1024, attachment),
                ATTACHMENT_ADD_SUCCESS);
    }
    ASSERT_EQ(sender->Send(), SEND_SUCCESS);
    EXPECT_EQ(sender->State(), at);
    sender->Cancel();
    ASSERT_TRUE(StepUntil([&] { return sender->IsCancelled(); }));
    EXPECT_FALSE(sender->RDAccount());
    ASSERT_TRUE(StepUntil([&] { return Facade().ExecutorsUpload().Count() == 0u; }));
  }
}

// The host's own path after a mail-server outage: the sender made through
// the facade fails when the carrier cannot reach the SMTP server, stays
// registered (and its Send usable) while the host holds it, sends one
// carrier and no new upload once the server is back, and the recipient's
// side loads the cryptomail from the INBOX. Dropped by the host, the sent
// sender stays inert as before; a failed one the host drops leaves the
// registry.
TEST_F(CryptomailTest, AFailedCarrierIsSentAgainWithoutNewUploads) {
  zvk_testing::TcpRelay smtp(static_cast<uint16_t>(servers_->smtp_port()));
  ASSERT_TRUE(smtp.IsOpen());
  mail_->SenderLogout();
  mail_->SetupConnectionSettings(LoopbackConnection(servers_->imaps_port(), xEmail::ENCRYPTION_TLS),
                                 LoopbackConnection(smtp.Port(), xEmail::ENCRYPTION_STARTTLS),
                                 servers_->address(), false, std::string());
  ASSERT_EQ(mail_->SenderLogin(connection_), eEALoginStartResult::SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return cryptomail_test::LoginEnded(mail_->SenderState()); }));
  ASSERT_EQ(mail_->SenderState(), LOGGED_IN);

  auto handler = std::make_shared<eSenderHandler>();
  std::shared_ptr<eSender> sender = NewSender(handler);
  ASSERT_TRUE(sender);
  ASSERT_NO_FATAL_FAILURE(AddValid(*sender, Recipient()));
  ASSERT_EQ(sender->SetupSubject("After the outage"), SETUP_SUCCESS);
  const std::string buffer = RandomBytes(1024 * 1024, 6);
  std::shared_ptr<iAttachmentUpload> attachment;
  ASSERT_EQ(sender->AttachmentAddBuffer("a.bin", buffer.data(), static_cast<uint32_t>(buffer.size()),
                                        attachment),
            ATTACHMENT_ADD_SUCCESS);
  // The mail server goes down once the body is stored: the carrier fails.
  handler->on_state = [&smtp](std::shared_ptr<eSender> s) {
    if (s->State() == eSender::UPLOADING_CONTENT) smtp.Down();
  };
  const size_t resources_before = service_->GetStore().GetResourceCount();
  ASSERT_EQ(sender->Send(), SEND_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return sender->IsFail() || sender->IsEmailSent(); }))
      << eSender::StateName(sender->State());
  ASSERT_TRUE(sender->IsFail());
  EXPECT_EQ(sender->FailReason(), eSender::FAIL_BY_EMAIL_SEND);
  EXPECT_EQ(service_->GetStore().GetResourceCount(), resources_before + 2);
  handler->on_state = nullptr;
  // Client updates go on while the host waits: the failed sender stays.
  for (int i = 0; i < 5; ++i) client_->Update();
  EXPECT_EQ(Facade().ExecutorsUpload().Count(), 1u);
  EXPECT_TRUE(sender->IsFail());

  ASSERT_TRUE(smtp.Up());
  handler->states.clear();
  ASSERT_EQ(sender->Send(), SEND_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return sender->IsEmailSent() || sender->IsFail(); }))
      << eSender::StateName(sender->State());
  ASSERT_TRUE(sender->IsEmailSent()) << sender->FailReason();
  EXPECT_EQ(handler->states, (std::vector<eSender::eState>{eSender::EMAIL_SENDING,
                                                           eSender::EMAIL_SENT}));
  EXPECT_EQ(service_->GetStore().GetResourceCount(), resources_before + 2);
  EXPECT_EQ(FindCarrier(sender->Link().Link).size(), 1u);

  // The recipient's side finds the carrier and loads the cryptomail.
  auto loader_handler = std::make_shared<eQuietLoaderHandler>();
  std::shared_ptr<iCryptomailExecutor_Loader> loader;
  ASSERT_EQ(Facade().CryptomailLoad(sender->Link(), rd_, loader_handler, loader),
            CRYPTOMAIL_LOAD_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return loader->IsLoaded() || loader->IsFail(); }))
      << loader->State();
  ASSERT_TRUE(loader->IsLoaded()) << loader->FailReason() << " " << loader->FailReasonService();
  ASSERT_EQ(loader->Attachments().size(), 1u);
  EXPECT_EQ(loader->Attachments()[0]->DisplayName(), "a.bin");
  loader->Cancel();
  loader.reset();

  // A failed sender that the host drops leaves the registry.
  ASSERT_TRUE(StepUntil([&] { return Facade().ExecutorsUpload().Count() == 1u; }));
  std::shared_ptr<eSender> failing = NewSender(std::make_shared<eSenderHandler>());
  ASSERT_TRUE(failing);
  ASSERT_NO_FATAL_FAILURE(AddValid(*failing, Recipient()));
  smtp.Down();
  ASSERT_EQ(failing->Send(), SEND_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return failing->IsFail(); })) << eSender::StateName(failing->State());
  EXPECT_EQ(Facade().ExecutorsUpload().Count(), 2u);
  failing.reset();
  ASSERT_TRUE(StepUntil([&] { return Facade().ExecutorsUpload().Count() == 1u; }));
}

// A data gateway that refuses a chunk of an attachment: while the upload
// waits to be tried again, the attachment and the send say that the gateway
// refused (the states stay UPLOADING, the rate does not move), reported
// with the attachment's update and the send's rate update; then the upload
// goes on and the cryptomail is sent.
TEST_F(CryptomailTest, RefusedChunksShowTheSendWaitingForTheGateway) {
  auto handler = std::make_shared<eSenderHandler>();
  std::shared_ptr<eSender> sender = NewSender(handler);
  ASSERT_TRUE(sender);
  ASSERT_NO_FATAL_FAILURE(AddValid(*sender, Recipient()));
  const std::string buffer = RandomBytes(1024 * 1024, 8);
  std::shared_ptr<iAttachmentUpload> attachment;
  ASSERT_EQ(sender->AttachmentAddBuffer("a.bin", buffer.data(), static_cast<uint32_t>(buffer.size()),
                                        attachment),
            ATTACHMENT_ADD_SUCCESS);
  auto& gateway = service_->GetGatewayProcessor();
  const int refused_before = gateway.GetUploadChunksRefused();
  gateway.RefuseUploadChunk(3, 1);
  ASSERT_EQ(sender->Send(), SEND_SUCCESS);
  bool waited = false;
  ASSERT_TRUE(StepUntil([&] {
    if (sender->WaitReason() == TRANSFER_WAIT_GATEWAY_REFUSED) {
      waited = true;
      EXPECT_EQ(sender->State(), eSender::UPLOADING_ATTACHMENTS);
      EXPECT_EQ(attachment->State(), iAttachmentUpload::UPLOADING);
      EXPECT_EQ(attachment->WaitReason(), TRANSFER_WAIT_GATEWAY_REFUSED);
    }
    return sender->IsEmailSent() || sender->IsFail();
  })) << eSender::StateName(sender->State());
  gateway.RefuseUploadChunk(0, 0);
  ASSERT_TRUE(sender->IsEmailSent()) << sender->FailReason();
  EXPECT_TRUE(waited);
  EXPECT_EQ(gateway.GetUploadChunksRefused() - refused_before, 1);
  EXPECT_EQ(sender->WaitReason(), TRANSFER_WAIT_NONE);
  EXPECT_EQ(attachment->WaitReason(), TRANSFER_WAIT_NONE);
  // The host heard the wait begin and end through the events.
  const auto began = std::find(handler->waits.begin(), handler->waits.end(),
                               TRANSFER_WAIT_GATEWAY_REFUSED);
  ASSERT_NE(began, handler->waits.end());
  EXPECT_NE(std::find(began, handler->waits.end(), TRANSFER_WAIT_NONE), handler->waits.end());
  EXPECT_NE(std::find(handler->attachment_waits.begin(), handler->attachment_waits.end(),
                      TRANSFER_WAIT_GATEWAY_REFUSED),
            handler->attachment_waits.end());
  EXPECT_EQ(FindCarrier(sender->Link().Link).size(), 1u);
}

// Seconds since `start`, on the steady clock.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the service account's running uploads depend on goes away in the
// middle of a multi-megabyte upload: a logout ends them at once, a service
// that stops and never comes back ends them once the service-lost bound has
// passed. Either way the send left alone ends in FAIL with the attachment's
// reason, a second send cancelled in the same state ends CANCELLED at once,
// and both leave the registry.
TEST_F(CryptomailTest, ASendWhoseServiceGoesAwayEndsAndACancelCompletes) {
  // Far above what a cancel that does not wait takes on a busy machine
  // (stopping the service included), so "at once" and "after the bound"
  // cannot be confused.
  constexpr int kBoundSeconds = 15;
  zvk_testing::SettingScope<int> bound(g_serviceLostTimeoutSeconds, kBoundSeconds);
  zvk_testing::TempDir dir;
  const std::string file = dir.path() + "/big.bin";
  constexpr uint32_t kSize = 20 * 1024 * 1024;
  std::ofstream(file, std::ios::binary) << RandomBytes(kSize, 7);
  for (const bool stop_service : {false, true}) {
    SCOPED_TRACE(stop_service ? "service stopped" : "logged out");
    std::shared_ptr<eSender> senders[2];
    std::shared_ptr<iAttachmentUpload> attachments[2];
    for (int i = 0; i < 2; ++i) {
      senders[i] = NewSender(std::make_shared<eSenderHandler>());
      ASSERT_TRUE(senders[i]);
      ASSERT_NO_FATAL_FAILURE(AddValid(*senders[i], Recipient()));
      ASSERT_EQ(senders[i]->AttachmentAddFile("big.bin", file, kSize, attachments[i]),
                ATTACHMENT_ADD_SUCCESS);
      ASSERT_EQ(senders[i]->Send(), SEND_SUCCESS);
    }
    // In the middle: both attachments are being stored or sent.
    ASSERT_TRUE(StepUntil([&] {
      return attachments[0]->State() >= iAttachmentUpload::CACHING &&
             attachments[1]->State() >= iAttachmentUpload::CACHING;
    }));
    ASSERT_FALSE(attachments[0]->IsUploaded());
    ASSERT_FALSE(attachments[1]->IsUploaded());
    ASSERT_EQ(senders[0]->State(), eSender::UPLOADING_ATTACHMENTS);
    const auto lost_at = std::chrono::steady_clock::now();
    if (stop_service) {
      service_->Stop();
      senders[1]->Cancel();
    } else {
      // The logout ends the running uploads at once: the cancel goes first,
      // and is still under way when they end.
      senders[1]->Cancel();
      ASSERT_TRUE(senders[1]->IsCancelling());
      ASSERT_EQ(rd_->Logout(std::make_shared<eLogoutCount>()), RDA_LOGOUT_SUCCESS);
    }
    ASSERT_TRUE(StepUntil([&] { return !senders[1]->IsCancelling(); }));
    EXPECT_TRUE(senders[1]->IsCancelled()) << eSender::StateName(senders[1]->State());
    EXPECT_LT(SecondsSince(lost_at), kBoundSeconds);

    ASSERT_TRUE(zvk_testing::PumpUntil([&] { return senders[0]->IsFail(); },
                                       [&] { client_->Update(); }, kBoundSeconds + 120.0))
        << eSender::StateName(senders[0]->State());
    if (stop_service) {
      // The account waited through the bound for the service to come back.
      EXPECT_GE(SecondsSince(lost_at), kBoundSeconds);
      EXPECT_EQ(rd_->State(), iRDAccount::RECONNECTING);
    } else {
      EXPECT_LT(SecondsSince(lost_at), kBoundSeconds);
    }
    EXPECT_EQ(senders[0]->FailReason(), eSender::FAIL_BY_ATTACHMENT_UPLOAD);
    EXPECT_TRUE(attachments[0]->IsFail());
    EXPECT_EQ(attachments[0]->FailReason(), -9);
    // The failed sender stays while the host holds it, and leaves once let go.
    ASSERT_TRUE(StepUntil([&] { return Facade().ExecutorsUpload().Count() == 1u; }));
    EXPECT_TRUE(senders[0]->IsFail());
    senders[0].reset();
    ASSERT_TRUE(StepUntil([&] { return Facade().ExecutorsUpload().Count() == 0u; }));
    EXPECT_TRUE(rd_->Actions().IsEmpty());
    if (!stop_service) {
      // Back in for the second round.
      ASSERT_TRUE(StepUntil([&] { return rd_->IsLoggedOut(); }));
      std::shared_ptr<eAuthHandler> handler;
      ASSERT_TRUE(Authorize(*rd_, kPassword, handler));
    }
  }
}

// The other bound of a send whose service stays away: the client's own
// re-login gives up once the main service's slot lifetime, then the
// locator's and then the name server's answer time-outs have passed (with
// the defaults 120 + 30 + 30 s, so before the 300 s service-lost bound).
// Lowered here below the service-lost bound: the account falls back to
// LOGGED_OUT at that point, no earlier, and the running send fails with it.
// The account stays logged out when the service is back, until the host
// authorizes it again. Once with the service's ports closed, once with its
// freed name-server and locator ports taken by peers of another protocol
// version, which accept each connection and drop it (as another program
// that takes a freed port may): the dropped connections do not stretch the
// re-login's bound.
TEST_F(CryptomailTest, ARelogInThatGivesUpEndsTheSendBeforeTheServiceLostBound) {
  constexpr int kSlotSeconds = 4;
  constexpr float kAnswerSeconds = 2.0f;
  constexpr int kBoundSeconds = 90;
  zvk_testing::SettingScope<int> bound(g_serviceLostTimeoutSeconds, kBoundSeconds);
  zvk_testing::SettingScope<int> slot("base_swSlotLifeTime", kSlotSeconds);
  zvk_testing::SettingScope<float> locator("transport_client_locator_transportLocatorAnswerTimeout",
                                           kAnswerSeconds);
  zvk_testing::SettingScope<float> name_server(
      "transport_client_ns_client_transportNSAnswerTimeout", kAnswerSeconds);
  zvk_testing::TempDir dir;
  const std::string file = dir.path() + "/big.bin";
  constexpr uint32_t kSize = 20 * 1024 * 1024;
  std::ofstream(file, std::ios::binary) << RandomBytes(kSize, 9);
  const std::string ns_address = service_->GetNameServerAddress();
  const std::string locator_address = service_->GetLocatorAddress();
  eThreadPool pool(8);
  for (const bool ports_taken : {false, true}) {
    SCOPED_TRACE(ports_taken ? "ports taken by peers that drop" : "ports closed");
    std::shared_ptr<eSender> sender = NewSender(std::make_shared<eSenderHandler>());
    ASSERT_TRUE(sender);
    ASSERT_NO_FATAL_FAILURE(AddValid(*sender, Recipient()));
    std::shared_ptr<iAttachmentUpload> attachment;
    ASSERT_EQ(sender->AttachmentAddFile("big.bin", file, kSize, attachment),
              ATTACHMENT_ADD_SUCCESS);
    ASSERT_EQ(sender->Send(), SEND_SUCCESS);
    ASSERT_TRUE(StepUntil([&] { return attachment->State() >= iAttachmentUpload::CACHING; }));
    ASSERT_FALSE(attachment->IsUploaded());
    const auto lost_at = std::chrono::steady_clock::now();
    service_->Stop();
    zvk_testing::OtherVersionServer<xTransportClientNS::eTransportClient, 5> ns_dropper(&pool);
    zvk_testing::OtherVersionServer<xTransportClientLocator::eTransportClient, 1> locator_dropper(
        &pool);
    // Another test's process may take a freed port first: the bound holds
    // for whoever holds it, so the round goes on with the ports as they are.
    if (ports_taken &&
        !(ns_dropper.Open(ns_address, 0, 0) && locator_dropper.Open(locator_address, 0, 0))) {
      std::cerr << "a freed port was taken before the dropping peers could listen on it\n";
    }

    ASSERT_TRUE(zvk_testing::PumpUntil([&] { return sender->IsFail(); },
                                       [&] { client_->Update(); }, kExchange))
        << eSender::StateName(sender->State());
    const double ended_after = SecondsSince(lost_at);
    EXPECT_GE(ended_after, kSlotSeconds + 2 * kAnswerSeconds);
    EXPECT_LT(ended_after, kBoundSeconds);
    EXPECT_EQ(sender->FailReason(), eSender::FAIL_BY_ATTACHMENT_UPLOAD);
    EXPECT_TRUE(rd_->IsLoggedOut()) << iRDAccount::StateName(rd_->State());
    ns_dropper.Close();
    locator_dropper.Close();

    // Back, on the same addresses: the account does not come back by itself.
    ASSERT_TRUE(zvk_testing::PumpUntil([&] { return service_->Start(); },
                                       [&] {
                                         client_->Update();
                                         list_->Update();
                                       },
                                       kExchange, std::chrono::milliseconds(100)));
    zvk_testing::PumpUntil([] { return false; }, [&] { client_->Update(); }, 5.0);
    EXPECT_TRUE(rd_->IsLoggedOut()) << iRDAccount::StateName(rd_->State());
    std::shared_ptr<eAuthHandler> handler;
    ASSERT_TRUE(Authorize(*rd_, kPassword, handler));
    EXPECT_TRUE(rd_->IsAuthorized());
  }
  pool.StopAll();
}

// The service goes away in the middle of a multi-megabyte attachment's
// upload and comes back well inside the service-lost bound, on the same
// addresses with the same keys and what it held: the account reconnects,
// the upload goes on from what the gateway holds (the same resource), the
// cryptomail is sent, and its attachment loads back equal to the file. Once
// with the gateway's sessions kept, once with a gateway that lost them (the
// upload opens a new session).
TEST_F(CryptomailTest, AServiceBackInsideTheBoundStillDeliversTheCryptomail) {
  zvk_testing::SettingScope<int> bound(g_serviceLostTimeoutSeconds, 60);
  zvk_testing::TempDir dir;
  const std::string file = dir.path() + "/big.bin";
  constexpr uint32_t kSize = 8 * 1024 * 1024;
  const std::string file_bytes = RandomBytes(kSize, 8);
  std::ofstream(file, std::ios::binary) << file_bytes;
  for (const bool sessions_lost : {false, true}) {
    SCOPED_TRACE(sessions_lost ? "gateway sessions lost" : "gateway sessions kept");
    auto handler = std::make_shared<eSenderHandler>();
    std::shared_ptr<eSender> sender = NewSender(handler);
    ASSERT_TRUE(sender);
    ASSERT_NO_FATAL_FAILURE(AddValid(*sender, Recipient()));
    ASSERT_EQ(sender->SetupSubject("Back again"), SETUP_SUCCESS);
    std::shared_ptr<iAttachmentUpload> attachment;
    ASSERT_EQ(sender->AttachmentAddFile("big.bin", file, kSize, attachment), ATTACHMENT_ADD_SUCCESS);
    ASSERT_EQ(sender->Send(), SEND_SUCCESS);

    // In the middle: the gateway holds a good part of the attachment.
    auto held = [&]() -> uint64_t {
      return attachment->Link().IsValid
                 ? service_->GetContentStore().SizeOf(attachment->Link().Link)
                 : 0;
    };
    ASSERT_TRUE(StepUntil([&] {
      return held() >= kSize / 4 || attachment->IsUploaded() || attachment->IsFail();
    }));
    ASSERT_FALSE(attachment->IsUploaded()) << "the upload ended before the service could stop";
    ASSERT_FALSE(attachment->IsFail()) << attachment->FailReason();
    const std::string link = attachment->Link().Link;
    const std::optional<xLocalService::eResourceRecord> resource =
        service_->GetStore().FindResource(link);
    ASSERT_TRUE(resource);
    service_->Stop();
    const int refused_before = service_->GetGatewayProcessor().GetUploadStartsRefused();
    if (sessions_lost) service_->GetGatewayProcessor().RefuseUploadStarts(1);

    // Down until the account has seen the loss, and a little longer, so
    // that its reconnects find nothing; then back, well inside the bound.
    // The same ports may be taken for a moment by another process's
    // connection on a busy machine: a few tries.
    ASSERT_TRUE(StepUntil([&] { return rd_->State() == iRDAccount::RECONNECTING; }))
        << iRDAccount::StateName(rd_->State());
    zvk_testing::PumpUntil([] { return false; }, [&] { client_->Update(); }, 2.0);
    EXPECT_EQ(sender->State(), eSender::UPLOADING_ATTACHMENTS);
    EXPECT_FALSE(attachment->IsFail());
    ASSERT_TRUE(zvk_testing::PumpUntil([&] { return service_->Start(); },
                                       [&] {
                                         client_->Update();
                                         list_->Update();
                                       },
                                       kExchange, std::chrono::milliseconds(100)));

    ASSERT_TRUE(StepUntil([&] { return sender->IsEmailSent() || sender->IsFail(); }))
        << eSender::StateName(sender->State());
    ASSERT_TRUE(sender->IsEmailSent()) << sender->FailReason() << " " << sender->FailReasonService()
                                       << " attachment " << attachment->FailReason();
    EXPECT_EQ(service_->GetGatewayProcessor().GetUploadStartsRefused() - refused_before,
              sessions_lost ? 1 : 0);
    EXPECT_EQ(attachment->Link().Link, link);
    EXPECT_EQ(service_->GetContentStore().SizeOf(link), resource->payloadSize);
    EXPECT_EQ(FindCarrier(sender->Link().Link).size(), 1u);
    ASSERT_TRUE(StepUntil([&] { return rd_->IsAuthorized(); })) << iRDAccount::StateName(rd_->State());

    // Loaded back through the same account, the attachment is the file.
    std::shared_ptr<iCryptomailExecutor_Loader> loader;
    ASSERT_EQ(Facade().CryptomailLoad(sender->Link(), rd_, std::make_shared<eQuietLoaderHandler>(),
                                      loader),
              CRYPTOMAIL_LOAD_SUCCESS);
    ASSERT_TRUE(StepUntil([&] { return loader->IsLoaded() || loader->IsFail(); }));
    ASSERT_TRUE(loader->IsLoaded()) << loader->FailReason() << "/" << loader->FailReasonService();
    ASSERT_EQ(loader->Attachments().size(), 1u);
    const auto download = loader->Attachments()[0];
    const std::string target = dir.path() + (sessions_lost ? "/loaded_2.bin" : "/loaded_1.bin");
    ASSERT_EQ(loader->LoadAttachment(0, download->Id(), target), ATTACHMENT_LOAD_SUCCESS);
    ASSERT_TRUE(StepUntil([&] { return download->IsExtracted() || download->IsFail(); }));
    ASSERT_TRUE(download->IsExtracted()) << download->FailReason();
    EXPECT_TRUE(zvk_testing::ReadFile(target) == file_bytes) << "the loaded attachment differs";
    loader->Cancel();
    ASSERT_TRUE(StepUntil([&] { return loader->IsCancelled(); }));
  }
}

}  // namespace
}  // namespace xClientWithEmail
