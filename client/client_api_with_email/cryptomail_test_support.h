// Test and benchmark support for sending cryptomails (tests and benchmarks
// only, header only): the local service's client fixture with an IMAP/SMTP
// account on the loopback Dovecot and Postfix (testing/mail_servers.sh),
// logged in on both sides, and that account's service account registered and
// authorized at the local service, ready for the cryptomail facade. Beside
// it, the pieces the cryptomail tests share: hosts of a sender and a loader
// that ignore every report, a mail server's loopback connection settings and
// the host of a second login on the same mailbox.
//
//   cryptomail_test::eMailClient mail;          // outside a test body
//   if (!mail.Open()) ...                       // Error() says which step failed
//   std::shared_ptr<iCryptomailExecutor_Sender> sender;
//   mail.Facade().CryptomailSend(mail.Account(), handler, sender);
//   mail.Pump([&] { return sender->IsEmailSent(); });
//   std::shared_ptr<eRDAccount> recipient = mail.AddRecipient(mail.Recipient());
//   mail.Facade().CryptomailLoad(sender->Link(), recipient, loader_handler, loader);
//   mail.Close();
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/internal/cryptomail.h"
#include "client_api_with_email/internal/cryptomail_executor_loader.h"
#include "client_api_with_email/internal/cryptomail_executor_sender.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/email_accounts_list.h"
#include "client_api_with_email/internal/service_account_local_service_test_support.h"
#include "testing/mail_servers.h"
#include "testing/setting_scope.h"
#include "zvk_email_simple/mail_transport.h"

namespace xClientWithEmail {
namespace cryptomail_test {

class eNoConnectionHandler : public iEAHandler_ConnectionState {
 public:
  void OnStateChange(std::shared_ptr<iEmailAccount>, eEmailConnectionState, eEmailConnectionState,
                     eEmailConnectionFailReason, eConnectionType) override {}
};

// A sender's host that ignores every report; a test derives from it and
// overrides the reports it looks at.
class eQuietSenderHandler : public iCryptomailHandler_Sender {
 public:
  void OnStateChange(std::shared_ptr<iCryptomailExecutor_Sender>,
                     iCryptomailExecutor_Sender::eState) override {}
  void OnNewEmbeddedAttachment(std::shared_ptr<iCryptomailExecutor_Sender>,
                               std::shared_ptr<iAttachmentUpload>) override {}
  void OnAttachmentUpdate(std::shared_ptr<iCryptomailExecutor_Sender>,
                          std::shared_ptr<iAttachmentUpload>) override {}
  void OnUploadRateUpdate(std::shared_ptr<iCryptomailExecutor_Sender>) override {}
  void OnAttachmentUploadRateUpdate(std::shared_ptr<iCryptomailExecutor_Sender>,
                                    std::shared_ptr<iAttachmentUpload>) override {}
  void OnAddressStateChange(std::shared_ptr<iCryptomailAddress>,
                            iCryptomailAddress::eState) override {}
};

// A loader's host that ignores every report (the caller looks at the
// loader's own state); a test derives from it to record some of them.
class eQuietLoaderHandler : public iCryptomailHandler_Loader {
 public:
  void OnStateChange(std::shared_ptr<iCryptomailExecutor_Loader>, int) override {}
  void OnAttachmentUpdate(std::shared_ptr<iCryptomailExecutor_Loader>,
                          std::shared_ptr<iAttachmentDownload>) override {}
  void OnDownloadRateUpdate(std::shared_ptr<iCryptomailExecutor_Loader>) override {}
  void OnRecalledNotify(std::shared_ptr<iCryptomailExecutor_Loader>, uint64_t) override {}
  void OnDeliveryInfosChangedNotify(std::shared_ptr<iCryptomailExecutor_Loader>,
                                    const xRD::eDeliveryInfo&) override {}
  void OnAttachmentDeliveryInfosChangedNotify(std::shared_ptr<iCryptomailExecutor_Loader>,
                                              std::shared_ptr<iAttachmentDownload>,
                                              const xRD::eDeliveryInfo&) override {}
};

// True once a side's login has an outcome, whichever it is.
inline bool LoginEnded(eEmailConnectionState state) {
  return state == LOGGED_IN || state == LOGIN_FAILED;
}

// The connection settings of a mail server on loopback.
inline eEmailConnectionSettings LoopbackConnection(int port, xEmail::eEncryption encryption) {
  eEmailConnectionSettings settings;
  settings.Server = "127.0.0.1";
  settings.Port = static_cast<uint16_t>(port);
  settings.Encryption = encryption;
  return settings;
}

// The service accounts of a second login on the same mailbox: the loads of
// its account find the mailbox's folders.
class eMailboxHost : public eRDClientHost {
 public:
  eMailboxHost(eClient* client, const std::string& login, eEmailAccount* account)
      : eRDClientHost(client, eEmail(login)), account_(account) {}
  eEmailAccount* EmailAccount() const override { return account_; }

 private:
  eEmailAccount* account_;
};

// The fixture driven by hand, for a benchmark or a program that is no test
// body: Open brings everything up and says whether it got there.
class eMailClient : public service_account_test::ServiceAccountLocalServiceTest {
 public:
  eMailClient() : servers_(true) {}
  ~eMailClient() override { Close(); }
  void TestBody() override {}

  bool Open() {
    using namespace service_account_test;
    if (!servers_.Start()) return Failed("mail servers: " + servers_.Error());
    ca_ = std::make_unique<zvk_testing::SettingScope<std::string>>(xEmailSimple::g_transportCaFile,
                                                                   servers_.cert_file());
    SetUp();
    if (client_ == nullptr || !list_) return Failed("client start");
    auto& accounts = *static_cast<eEmailAccounts*>(client_->EmailAccounts());
    mail_ = std::make_shared<eEmailAccount>(xEmail::SMTP_IMAP, eEmail(kEmail), servers_.address(),
                                            servers_.password(), false, std::string(), &accounts);
    mail_->CreateServices();
    mail_->SetupConnectionSettings(
        LoopbackConnection(servers_.imaps_port(), xEmail::ENCRYPTION_TLS),
        LoopbackConnection(servers_.smtp_port(), xEmail::ENCRYPTION_STARTTLS), servers_.address(),
        false, std::string());
    bool created = false;
    mail_->Create([&created] { created = true; });
    if (!StepUntil([&] { return created; })) return Failed("e-mail account creation");
    accounts.OnAccountAdded(mail_);
    if (mail_->ReceiverLogin(connection_) != eEALoginStartResult::SUCCESS ||
        mail_->SenderLogin(connection_) != eEALoginStartResult::SUCCESS ||
        !StepUntil([&] {
          return mail_->ReceiverState() == LOGGED_IN && mail_->SenderState() == LOGGED_IN;
        })) {
      return Failed("e-mail account login");
    }
    auto& rd_accounts = static_cast<eRDAccounts&>(mail_->RDAccounts());
    auto added = std::make_shared<eAddCount>();
    if (rd_accounts.AccountAdd(kService, added) != RDA_ADD_SUCCESS ||
        !StepUntil([&] { return added->count > 0; })) {
      return Failed("service account add");
    }
    rd_ = rd_accounts.FindAccount(kService);
    if (!rd_) return Failed("service account add");
    std::shared_ptr<eAuthHandler> handler;
    static_cast<void>(Authorize(*rd_, kPassword, handler));
    if (!rd_->IsAuthorized()) return Failed("service account authorization");
    return true;
  }
  // The recipient's side: a service account of `login` (lower case) on the
  // same client and mailbox, registered and authorized at the local service,
  // so that it loads what the account sends to `login` as another user would
  // (from the data gateway, not from the sender's own copies). Null, with
  // Error() set, when a step failed.
  std::shared_ptr<eRDAccount> AddRecipient(const std::string& login) {
    using namespace service_account_test;
    auto list = std::make_shared<eRDAccounts>(
        std::make_shared<eMailboxHost>(static_cast<eClient*>(client_), login, mail_.get()));
    recipients_.push_back(list);
    bool loaded = false;
    list->Load([&loaded] { loaded = true; });
    auto added = std::make_shared<eAddCount>();
    if (!StepAll([&loaded] { return loaded; }) || list->AccountAdd(kService, added) != RDA_ADD_SUCCESS ||
        !StepAll([&] { return added->count > 0; })) {
      Failed("recipient account add");
      return nullptr;
    }
    std::shared_ptr<eRDAccount> account = list->FindAccount(kService);
    if (!account) {
      Failed("recipient account add");
      return nullptr;
    }
    int create_result = -99;
    std::shared_ptr<iRDAExecutor_Authorization> executor;
    if (account->Authorize(std::make_shared<eAuthHandler>(), std::make_shared<eStates>(),
                           create_result, executor) != RDA_AUTHORIZE_SUCCESS ||
        !executor) {
      Failed("recipient account authorization");
      return nullptr;
    }
    int answered = -1;
    const bool ended = StepAll([&] {
      AnswerAuthorization(
          *executor, [&] { return service_->GetStore().GetApprovalCode(login); }, kPassword,
          answered);
      return !account->IsAuthorizing();
    });
    if (!ended || !account->IsAuthorized()) {
      Failed("recipient account authorization");
      return nullptr;
    }
    return account;
  }

  void Close() {
    for (auto& list : recipients_) list->Done();
    recipients_.clear();
    rd_.reset();
    mail_.reset();
    if (client_ != nullptr) TearDown();
    ca_.reset();
  }

  // Steps the client without pausing (the host's pump at full speed) until
  // `done` holds (true) or `limit` passed (false).
  bool Pump(const std::function<bool()>& done,
            std::chrono::steady_clock::duration limit = std::chrono::minutes(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      client_->Update();
      for (auto& list : recipients_) list->Update();
    }
    return true;
  }
  // Steps the client and the fixture's account list, pausing, until `done`
  // (the fixture's own wait).
  bool Step(const std::function<bool()>& done) { return StepAll(done); }

  eCryptomail& Facade() { return *static_cast<eCryptomail*>(client_->Cryptomail()); }
  const std::shared_ptr<eRDAccount>& Account() const { return rd_; }
  // The mail servers' user under a dotted domain (the service refuses
  // addresses without one); Postfix delivers it into the same mailbox.
  std::string Recipient() const { return servers_.user() + "@mail.localhost"; }
  // A folder that lives as long as this object.
  std::string Folder() const { return dir_.path(); }
  // The loopback Dovecot and Postfix the account lives on.
  const zvk_testing::MailServers& Servers() const { return servers_; }
  const std::string& Error() const { return error_; }

 private:
  // StepUntil, with the recipients' account lists stepped too.
  bool StepAll(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [this] {
      client_->Update();
      list_->Update();
      for (auto& list : recipients_) list->Update();
    }, zvk_testing::kExchangeWaitSeconds);
  }
  bool Failed(const std::string& step) {
    error_ = step;
    return false;
  }

  zvk_testing::MailServers servers_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ca_;
  std::shared_ptr<eNoConnectionHandler> connection_ = std::make_shared<eNoConnectionHandler>();
  std::shared_ptr<eEmailAccount> mail_;
  std::shared_ptr<eRDAccount> rd_;
  std::vector<std::shared_ptr<eRDAccounts>> recipients_;
  std::string error_;
};

}  // namespace cryptomail_test
}  // namespace xClientWithEmail
