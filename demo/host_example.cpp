// A host of the e-mail client library in one file, through its public
// header: an e-mail account and its service account, then a cryptomail sent,
// or one loaded by its link. The README shows this file as it is.
//
//   zvk_host_example FOLDER ADDRESS MAIL_PASSWORD SERVICE SERVICE_PASSWORD send TO FILE
//   zvk_host_example FOLDER ADDRESS MAIL_PASSWORD SERVICE SERVICE_PASSWORD load LINK
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "client_api_with_email/cryptomail_api.h"

using namespace xClientWithEmail;
using eAuth = iRDAExecutor_Authorization;
using eSender = iCryptomailExecutor_Sender;
using eLoader = iCryptomailExecutor_Loader;
using eUpload = std::shared_ptr<iAttachmentUpload>;
using eDownload = std::shared_ptr<iAttachmentDownload>;

namespace {

// Every handler the host hands the library; each is called inside Update.
class eHost : public iClienHandler_State, public iEAHandler_Add,
              public iEAHandler_ConnectionState, public iRDAHandler_Add,
              public iRDAHandler_Authorization, public iRDAHandler_State,
              public iCryptomailHandler_Sender, public iCryptomailHandler_Loader {
 public:
  void OnStateChange(iClient::eState state, iClient::eState) override {
    std::printf("client: %s\n", iClient::StateName(state));
  }
  void OnStateChange(iEAExecutor_Add::eState state, iEAExecutor_Add::eState,
                     eEmailConnectionFailReason, const std::string& email) override {
    std::printf("add %s: %s\n", email.c_str(), iEAExecutor_Add::StateName(state));
  }
  void OnStateChange(std::shared_ptr<iEmailAccount>, eEmailConnectionState state,
                     eEmailConnectionState, eEmailConnectionFailReason,
                     eConnectionType side) override {
    if (state == LOGGED_IN) std::printf("%s logged in\n", side == RECEIVER ? "IMAP" : "SMTP");
  }
  void OnComplete(const std::string&, std::shared_ptr<iRDAccount>) override {}
  void OnStateChange(std::shared_ptr<iRDAccount>, eAuth::eState state, eAuth::eState) override {
    std::printf("authorization: %s\n", eAuth::StateName(state));
    waiting = state;  // each waiting state is answered once each time it is entered
  }
  void OnStateChange(std::shared_ptr<iRDAccount>, iRDAccount::eState,
                     iRDAccount::eState) override {}
  void OnPasswordObsolete(std::shared_ptr<iRDAccount>) override {}
  void OnServiceModeChange(std::shared_ptr<iRDAccount>, int, int) override {}
  void OnStateChange(std::shared_ptr<eSender> sender, eSender::eState) override {
    std::printf("sender: %s\n", eSender::StateName(sender->State()));
  }
  void OnNewEmbeddedAttachment(std::shared_ptr<eSender>, eUpload) override {}
  void OnAttachmentUpdate(std::shared_ptr<eSender>, eUpload) override {}
  void OnUploadRateUpdate(std::shared_ptr<eSender>) override {}
  void OnAttachmentUploadRateUpdate(std::shared_ptr<eSender>, eUpload) override {}
  void OnAddressStateChange(std::shared_ptr<iCryptomailAddress>,
                            iCryptomailAddress::eState) override {}
  void OnStateChange(std::shared_ptr<eLoader> loader, int) override {
    std::printf("loader: %s\n", eLoader::StateName(loader->State()));
  }
  void OnAttachmentUpdate(std::shared_ptr<eLoader>, eDownload) override {}
  void OnDownloadRateUpdate(std::shared_ptr<eLoader>) override {}
  void OnRecalledNotify(std::shared_ptr<eLoader>, uint64_t) override {}
  void OnDeliveryInfosChangedNotify(std::shared_ptr<eLoader>, const xRD::eDeliveryInfo&) override {}
  void OnAttachmentDeliveryInfosChangedNotify(std::shared_ptr<eLoader>, eDownload,
                                              const xRD::eDeliveryInfo&) override {}
  int waiting = -1;
};

iClient* g_client = nullptr;
const auto g_host = std::make_shared<eHost>();

// The host's pump: the client works, and calls the handlers, inside Update.
bool Pump(const std::function<bool()>& done, int seconds = 300) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (; !done(); std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_client->Update();
  }
  return true;
}

// The user's own server ("host:port" in `variable`), or what discovery found.
eEmailConnectionSettings Server(const char* variable, eEmailConnectionSettings found,
                                xEmail::eEncryption encryption) {
  const std::string typed = std::getenv(variable) ? std::getenv(variable) : "";
  const size_t colon = typed.rfind(':');
  if (colon == std::string::npos) return found;
  found.Server = typed.substr(0, colon);
  found.Port = static_cast<uint16_t>(std::atoi(typed.c_str() + colon + 1));
  found.Encryption = encryption;
  return found;
}

// The stored account of `address`, or a new IMAP/SMTP one; both sides logged in.
std::shared_ptr<iEmailAccount> EmailAccount(const std::string& address,
                                            const std::string& password) {
  std::shared_ptr<iEmailAccount> account = g_client->EmailAccounts()->Find(eEmail(address));
  if (account) {  // a stored account stays LOGGED_OUT until the host logs its sides in
    if (account->ReceiverLogin(g_host) != eEALoginStartResult::SUCCESS ||
        account->SenderLogin(g_host) != eEALoginStartResult::SUCCESS)
      return nullptr;
  } else {
    std::shared_ptr<iEAExecutor_Add> add;
    if (g_client->EmailAccounts()->AddSimple(xEmail::SMTP_IMAP, eEmail(address), "", password,
                                             false, "", g_host, add) != eEAAddStartResult::SUCCESS)
      return nullptr;
    // The discovered servers are tried; one not found, found without encryption
    // or outside the address's domain waits for the user's choice: here the
    // servers in ZVK_IMAP (TLS) and ZVK_SMTP (STARTTLS), or a yes to the found.
    using eSetup = eEAExecutorAddSetupStartResult;
    int answered = -1;
    Pump([&] {
      const int state = add->State();
      if (state != iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_IMAP &&
          state != iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_SMTP &&
          state != iEAExecutor_Add::WAIT_FOR_CONNECTION_STATE_HANDLERS)
        return !add->IsActive() || state == iEAExecutor_Add::WAIT_FOR_VALID_NAME_OR_PASSWORD;
      if (state == answered) return true;  // asked again: the user must decide
      answered = state;
      eSetup setup = eSetup::SUCCESS;
      if (state == iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_IMAP)
        setup = add->SetupIMAPSettings(
            Server("ZVK_IMAP", add->EmailAccount()->ReceiverSettings(), xEmail::ENCRYPTION_TLS),
            "");
      if (state == iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_SMTP)
        setup = add->SetupSMTPSettings(
            Server("ZVK_SMTP", add->EmailAccount()->SenderSettings(), xEmail::ENCRYPTION_STARTTLS),
            false);
      if (state == iEAExecutor_Add::WAIT_FOR_CONNECTION_STATE_HANDLERS)
        setup = add->SetupConnectionHandlers(g_host, g_host);
      return setup != eSetup::SUCCESS;
    });
    if (!add->IsSuccess()) return nullptr;
    account = add->EmailAccount();
  }
  const auto ended = [](eEmailConnectionState s) { return s == LOGGED_IN || s == LOGIN_FAILED; };
  Pump([&] { return ended(account->ReceiverState()) && ended(account->SenderState()); });
  const bool in = account->ReceiverState() == LOGGED_IN && account->SenderState() == LOGGED_IN;
  return in ? account : nullptr;
}

// The address's account at `service`, authorized: a new device hands in the
// approval code that the service sent to the user's phone, then sets the
// password; a known one logs in with the password or the remembered hash.
std::shared_ptr<eRDAccount> ServiceAccount(iEmailAccount& mail, const std::string& service,
                                           const std::string& password) {
  iRDAccounts& list = mail.RDAccounts();
  if (!list.Find(service) && list.AccountAdd(service, g_host) != RDA_ADD_SUCCESS) return nullptr;
  Pump([&] { return list.Find(service) && list.Find(service)->IsCreated(); });
  auto account = std::dynamic_pointer_cast<eRDAccount>(list.Find(service));
  int create_result = 0;
  std::shared_ptr<eAuth> auth;
  if (!account ||
      account->Authorize(g_host, g_host, create_result, auth) != RDA_AUTHORIZE_SUCCESS)
    return nullptr;
  Pump([&] {
    const int state = auth->State();
    int queued = -1;
    if (state == g_host->waiting && state == eAuth::WAIT_APPROVE_CODE) {
      std::string code;
      std::printf("approval code: ");
      std::fflush(stdout);
      if (!std::getline(std::cin, code)) return true;  // no answer: give up
      queued = auth->SetupApproveCode(code);
    } else if (state == g_host->waiting && state == eAuth::WAIT_AUTH_SET) {
      queued = auth->SetupPassword(password);
    } else if (state == g_host->waiting && state == eAuth::WAIT_AUTH_CHECK) {
      queued = auth->CheckPassword(password);
    }
    if (queued == 0) g_host->waiting = -1;
    return !account->IsAuthorizing();
  });
  return account->IsAuthorized() ? account : nullptr;
}

bool Send(const std::shared_ptr<eRDAccount>& from, const std::string& to,
          const std::string& file) {
  std::shared_ptr<eSender> sender;
  eUpload attachment;
  std::error_code error;
  const auto size = static_cast<uint32_t>(std::filesystem::file_size(file, error));
  if (error ||
      g_client->Cryptomail()->CryptomailSend(from, g_host, sender) != CRYPTOMAIL_SEND_SUCCESS ||
      !Pump([&] { return sender->IsEdit(); }) ||
      sender->AddressAdd(iCryptomailAddress::TO, to) != ADDRESS_ADD_SUCCESS)
    return false;
  const auto address = sender->AddressesUnique().back();  // checked at the service
  const auto checked = [&] { return address->IsValid() || address->IsInvalid(); };
  if (Pump([&] { return checked() || address->IsNeedPhoneNumber(); }) &&
      address->IsNeedPhoneNumber()) {  // not a user of the service yet
    std::string phone;
    std::printf("phone number of %s: ", to.c_str());
    std::fflush(stdout);
    if (std::getline(std::cin, phone) && sender->AddressPhoneSetup(to, phone) == PHONE_SET_SUCCESS)
      Pump(checked);
  }
  if (!address->IsValid() || sender->SetupSubject("Hello") != SETUP_SUCCESS ||
      sender->SetupContent("<p>Hello from a host.</p>") != SETUP_SUCCESS ||
      sender->AttachmentAddFile(std::filesystem::path(file).filename().string(), file, size,
                                attachment) != ATTACHMENT_ADD_SUCCESS ||
      sender->Send() != SEND_SUCCESS ||
      !Pump([&] { return sender->IsEmailSent() || sender->IsFail(); }) || !sender->IsEmailSent())
    return false;
  std::printf("link %s\n", sender->Link().Link.c_str());
  return true;
}

bool Load(const std::shared_ptr<eRDAccount>& account, const std::string& link) {
  std::shared_ptr<eLoader> loader;
  if (g_client->Cryptomail()->CryptomailLoad(xRD::eLink(link), account, g_host, loader) !=
          CRYPTOMAIL_LOAD_SUCCESS ||
      !Pump([&] { return loader->IsLoaded() || loader->IsFail() || loader->IsCancelled() ||
                         loader->IsRecalled(); }) ||
      !loader->IsLoaded())
    return false;
  std::printf("subject \"%s\", %zu characters of HTML\n", loader->EmailHeader().subject.c_str(),
              loader->HTMLBody().size());
  for (const eDownload& attachment : loader->Attachments()) {
    // The sender chose the name: only its last part, in the current folder.
    const std::string name = std::filesystem::path(attachment->DisplayName()).filename();
    const std::string path = name.empty() || name == "." || name == ".." ? "attachment" : name;
    if (loader->LoadAttachment(attachment->Type(), attachment->Id(), path) !=
            ATTACHMENT_LOAD_SUCCESS ||
        !Pump([&] { return attachment->IsExtracted() || attachment->IsFail(); }) ||
        !attachment->IsExtracted())
      return false;
    std::printf("attachment saved as %s\n", path.c_str());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 6 ? argv[6] : "";
  if (!(mode == "send" && argc == 9) && !(mode == "load" && argc == 8)) {
    std::fprintf(stderr, "usage: zvk_host_example FOLDER ADDRESS MAIL_PASSWORD SERVICE "
                         "SERVICE_PASSWORD (send TO FILE | load LINK)\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(argv[1], error);
  xRD::eLibraryInitResult library = xRD::LIBRARY_INIT_SUCCESS;
  if (ClientCreate(argv[1], xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0", g_host, &library,
                   &g_client) != SUCCESS)
    return 1;
  bool ok = Pump([] { return g_client->State() != iClient::INITIALIZING_START; }) &&
            g_client->IsInitialized();
  {  // no account outlives the client
    const auto mail = ok ? EmailAccount(argv[2], argv[3]) : nullptr;
    const auto account = mail ? ServiceAccount(*mail, argv[4], argv[5]) : nullptr;
    ok = account && (mode == "send" ? Send(account, argv[7], argv[8]) : Load(account, argv[7]));
  }
  std::printf("%s\n", ok ? "done" : "FAILED");
  static_cast<void>(ClientDestroy(&g_client));
  return ok ? 0 : 1;
}
