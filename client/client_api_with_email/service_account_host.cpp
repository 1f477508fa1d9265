// The production forms of what a service account uses: the library's service
// clients through its core, and the host over the client object.
#include "client_api_with_email/internal/service_account_host.h"

#include <chrono>

#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/email_account.h"
#include "zvk_base/error.h"

namespace xClientWithEmail {

namespace {

// A client of the library, released through the core that made it.
class eRDLibraryClient : public iRDServiceClient {
 public:
  explicit eRDLibraryClient(xRD::eClient* client) : client_(client) {}
  int Logout(int& request_id) override { return client_->Logout(request_id); }
  std::vector<const xRD::eClientEvent*> EventsGet() override {
    std::vector<const xRD::eClientEvent*> events;
    // Null while an earlier batch is still held.
    if (xRD::eEvents* batch = client_->EventsGet()) {
      held_ = true;
      for (int i = 0; i < batch->GetCount(); ++i) {
        if (const xRD::eClientEvent* event = batch->GetAt(i)) events.push_back(event);
      }
    }
    return events;
  }
  void EventsRelease() override {
    if (!held_) return;
    held_ = false;
    static_cast<void>(client_->EventsRelease());  // always null
  }
  std::string AuthHashCalculate(const std::string& password) override {
    return client_->AuthHashCalculate(password);
  }
  int RegistrationStatus() const override { return client_->RegistrationStatus(); }
  bool IsUserExternal() const override { return client_->IsUserExternal(); }
  std::vector<xRD::eCountryPhoneCode> SupportedCountries() const override {
    return client_->SupportedCountries();
  }
  xRD::eClient* Library() override { return client_; }
  xRD::eClient*& Pointer() { return client_; }

 private:
  xRD::eClient* client_;
  bool held_ = false;
};

}  // namespace

int64_t eRDSystemClock::Counter() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t eRDSystemClock::UnixSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int eRDLibraryClients::ClientCreate(const std::string& service, const std::string& login,
                                    std::unique_ptr<iRDServiceClient>& client) {
  if (core_ == nullptr) return xRD::CLIENT_CREATE_CORE_NOT_INITIALIZED;
  xRD::eClient* created = nullptr;
  const int result = core_->ClientCreate(service, login, created);
  if (result != 0 || created == nullptr) return result != 0 ? result : xRD::CLIENT_CREATE_SYSTEM_ERROR;
  client = std::make_unique<eRDLibraryClient>(created);
  return 0;
}

void eRDLibraryClients::ClientRelease(std::unique_ptr<iRDServiceClient>& client) {
  if (!client) return;
  auto* library = static_cast<eRDLibraryClient*>(client.get());
  library->EventsRelease();
  if (core_ != nullptr && !core_->ClientRelease(library->Pointer())) {
    xConsole::Warning(__FILE__, __LINE__, "CWE / eRDAccount / ClientRelease failed");
  }
  client.reset();
}

bool eRDLibraryClients::ClientDelete(const std::string& service, const std::string& login) {
  return core_ != nullptr && core_->ClientDelete(service, login);
}

eRDClientHost::eRDClientHost(eClient* client, const eEmail& email)
    : client_(client),
      email_(email),
      clients_(std::make_unique<eRDLibraryClients>(client != nullptr ? client->Core() : nullptr)) {}

const eSettings& eRDClientHost::Settings() const {
  return client_ != nullptr ? *client_->Settings() : defaults_;
}

bool eRDClientHost::Push(eDBQuery* query) {
  if (client_ == nullptr) {
    // The query was handed over counted by the caller's holder: nothing to free.
    xConsole::Warning(__FILE__, __LINE__, "CWE / eRDAccounts / No database for the command");
    return false;
  }
  client_->DB().Push(query);
  return true;
}

void eRDClientHost::Cancel(eEventable* owner) {
  if (client_ != nullptr) client_->DB().Cancel(owner);
}

std::string eRDClientHost::EncipherToHex(const std::string& plain) {
  return client_ != nullptr ? client_->EncipherToHex(plain) : std::string();
}

std::string eRDClientHost::DecipherFromHex(const std::string& hex) {
  return client_ != nullptr ? client_->DecipherFromHex(hex) : std::string();
}

namespace {
eClient* ClientOf(eEmailAccount* account) {
  if (account == nullptr || account->Accounts() == nullptr) return nullptr;
  return account->Accounts()->Client();
}
}  // namespace

eRDEmailAccountHost::eRDEmailAccountHost(eEmailAccount* account)
    : eRDClientHost(ClientOf(account), account != nullptr ? account->Email() : eEmail()),
      account_(account) {}

const eEmail& eRDEmailAccountHost::Email() const {
  return account_ != nullptr ? account_->Email() : email_;
}

bool eRDEmailAccountHost::IsWaitForConfiguration() const {
  return account_ != nullptr && account_->IsWaitForConfiguration();
}

}  // namespace xClientWithEmail
