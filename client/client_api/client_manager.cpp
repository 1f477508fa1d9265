#include "client_api/internal/client_manager.h"

#include "client_api/client_api_settings.h"
#include "client_api/client_impl.h"
#include "zvk_crypto/cryptopp_hash.h"
#include "client_api/device_info.h"
#include "zvk_base/text_functions.h"

namespace xClientAPI {

eClientManager::eClientManager(const eFileName& folder, const eDeviceInfo& device_info,
                               eThreadPool* thread_pool)
    : folder_(folder), device_info_(device_info), thread_pool_(thread_pool) {}

eClientManager::~eClientManager() {
  // Nothing may step a client after the core's pool goes: stop what is left.
  eClients left;
  clients_.LockedMoveTo(0, clients_.size(), left);
  for (eClientImpl* client : left) client->Stop();
  left.Clear();
}

std::string eClientManager::Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

eFileName eClientManager::ClientFolder(int app_type, const std::string& service_name,
                                       const std::string& login) const {
  xCrypt::eHash sha1(xCrypt::eHash::kSHA1);
  const std::string digest =
      sha1.Calculate(Lower(service_name) + Lower(login) + std::to_string(app_type));
  return folder_ + eFileName(ToHex(digest) + "/");
}

int eClientManager::GetClientCount() const {
  eCriticalSectionScope lock(clients_.GetLock());
  return static_cast<int>(clients_.size());
}

eClientImpl* eClientManager::Find(int app_type, const std::string& service_name,
                                  const std::string& login) const {
  eCriticalSectionScope lock(clients_.GetLock());
  for (eClientImpl* client : clients_) {
    const eClientDesc& desc = client->GetDesc();
    if (desc.appType == app_type && desc.serviceName == service_name && desc.login == login) {
      return client;
    }
  }
  return nullptr;
}

int eClientManager::ClientCreate(int app_type, const std::string& version,
                                 const std::string& service_name, const std::string& login,
                                 xRD::eClient*& client) {
  // The lookup and the add are one step: two callers creating the same key
  // at once must not get two clients writing one database.
  eCriticalSectionScope operation(operation_lock_);
  if (GetClientCount() >= g_clientManagerMaxClients.Value()) {
    return xRD::CLIENT_CREATE_TOO_MANY_CLIENTS;
  }
  if (service_name.empty()) return xRD::CLIENT_CREATE_SERVICE_NAME_EMPTY;
  if (login.empty()) return xRD::CLIENT_CREATE_LOGIN_EMPTY;
  if (app_type == -1) return xRD::CLIENT_CREATE_APP_TYPE_INVALID;
  const std::string lower_service = Lower(service_name);
  const std::string lower_login = Lower(login);
  if (Find(app_type, lower_service, lower_login) != nullptr) {
    return xRD::CLIENT_CREATE_ALREADY_OPEN;
  }
  const eFileName folder = ClientFolder(app_type, lower_service, lower_login);
  // The folder keeps the account's database and resources: owner only.
  if (!eFileName::CreateDirectories(folder, 0700)) return xRD::CLIENT_CREATE_FOLDER_FAILED;
  eReferencedHolder<eClientImpl> made = MakeReferenced<eClientImpl>(
      app_type, version, lower_service, lower_login, folder, device_info_, thread_pool_);
  const int started = made->Start();
  if (started != 0) {
    // Whatever the start began (the database) ends before the client goes.
    made->Stop();
    return started;
  }
  clients_.Add(made.get());
  client = made.get();
  return xRD::CLIENT_CREATE_SUCCESS;
}

bool eClientManager::ClientRelease(xRD::eClient*& client) {
  auto* impl = dynamic_cast<eClientImpl*>(client);
  if (impl == nullptr) return false;
  client = nullptr;
  eReferencedHolder<eClientImpl> held(impl);
  // No create of the same key may open the folder while it is removed.
  eCriticalSectionScope operation(operation_lock_);
  const bool was_open = clients_.Remove(impl);
  // Stop closes the database synchronously (its thread is joined), so no
  // file of the folder is open when it is removed below.
  if (was_open) held->Stop();
  const eClientDesc& desc = held->GetDesc();
  // Only a client known not to be registered leaves nothing behind. While
  // the status is unknown (the start has not loaded the database yet, or it
  // failed) the folder may hold a registered account's key and resources.
  if (held->RegistrationStatus() == xRD::NOT_REGISTERED &&
      Find(desc.appType, desc.serviceName, desc.login) == nullptr) {
    static_cast<void>(eFileName::RemoveDirectory(desc.folder, true));
  }
  return was_open;
}

bool eClientManager::ClientDelete(int app_type, const std::string& service_name,
                                  const std::string& login) {
  const std::string lower_service = Lower(service_name);
  const std::string lower_login = Lower(login);
  eCriticalSectionScope operation(operation_lock_);
  if (Find(app_type, lower_service, lower_login) != nullptr) return false;
  // Whether there was a folder, or it could be removed, does not change the
  // answer: no client with this key is open.
  static_cast<void>(
      eFileName::RemoveDirectory(ClientFolder(app_type, lower_service, lower_login), true));
  return true;
}

void InstallClientManager() {
  eCoreParts parts;
  parts.client_manager = [](eCore& core) -> std::unique_ptr<eClientManagerBase> {
    return std::make_unique<eClientManager>(core.GetFolder(), *core.GetDeviceInfo(),
                                            core.GetThreadPool());
  };
  SetCoreParts(parts);
}

namespace {

// Installs the real manager when the library is loaded.
const bool s_installed = [] {
  InstallClientManager();
  return true;
}();

}  // namespace

}  // namespace xClientAPI
