// The entry of the e-mail client library.
#include "client_api_with_email/client_with_mail_api.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "client_api/client_api_entry.h"
#include "client_api_with_email/client_settings.h"
#include "zvk_crypto/crypt.h"
#include "zvk_crypto/cryptopp_kdf.h"
#include "client_api/device_info.h"
#include "zvk_io/file_replace.h"
#include "zvk_io/system_info.h"
#include "http/transport_curl_http.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/set_loader.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {

namespace {

// The one client of the process.
std::shared_ptr<eClient> g_client;

void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

std::string FolderWithSeparator(std::string folder) {
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The device-bound key as lower-case hex; empty when it cannot be derived,
// also when the kept salt is damaged (a key from another salt could not
// open the secrets stored so far, and new ones would be stored under it).
std::string DeriveDeviceKey(const std::string& folder) {
  bool damaged = false;
  const std::string salt =
      xClientAPI::eDeviceInfo::DeviceSalt(IO::System::GetDiskSerialNumber(), folder, &damaged);
  if (damaged) {
    Log(format("CWE / CREATE / The device salt in %1% is damaged: the encrypted database of "
               "this folder cannot be opened without it. Restore the salt, or move the folder "
               "away to start afresh") %
        folder);
    return std::string();
  }
  const int length = g_deviceIdLength.Value();
  if (length <= 0 || length > 1024) return std::string();
  std::string key = xCrypt::DeriveKey(static_cast<unsigned>(length), g_devicePassPhrase.Value(),
                                      salt, xCrypt::kDeriveStrong);
  std::string text = ToHex(key);
  xCrypt::SecureWipe(key);
  return text;
}

// A process that ends with the client still open (a host that never called
// ClientDestroy, or returned from main) runs this from exit(): the client is
// shut down as ClientDestroy would, while the objects its threads still use
// (settings, hook registries, the log) are alive. Static objects die in the
// reverse order of their making, interleaved with the exit hooks, so the hook
// is registered after every successful start: everything made before that
// start dies after it. Without it the client's destructor would run among
// the static destructors and join threads that read statics already gone.
//
// The shut-down runs on a thread of its own while the exiting thread waits
// for it: exit() has destroyed the exiting thread's thread-local objects
// before it runs the hooks, and the shut-down uses some (the call-context
// stack, the transport's call scopes). The host's thread is blocked in
// exit() meanwhile, so the client is still used by one thread at a time.
void ShutDownAtExit() {
  if (!g_client) return;
  Log("CWE / EXIT / The client is still open at exit: it is shut down");
  std::thread closer([] {
    g_client->Done();
    xTransportCurl::GlobalDone();
    g_client.reset();
  });
  closer.join();
}

}  // namespace

eClientCreateResult ClientCreate(const std::string& folder, xRD::eAppType app_type,
                                 const std::string& version,
                                 std::shared_ptr<iClienHandler_State> handler,
                                 xRD::eLibraryInitResult* library_init_result, iClient** client) {
  if (g_client) {
    Log("CWE / CREATE / Repeated attempt to create");
    if (client != nullptr) *client = g_client.get();
    return FAIL_ALREADY_CREATED;
  }
  xRD::iCore* core = nullptr;
  const int library_result = xRD::LibraryInit(folder, app_type, version, core);
  if (library_init_result != nullptr) {
    *library_init_result = static_cast<xRD::eLibraryInitResult>(library_result);
  }
  if (library_result != 0) {
    Log(format("CWE / CREATE / xRD::LibraryInit.FAIL / %1%") % library_result);
    return FAIL_LIBRARY_INIT;
  }
  const std::string data_folder = FolderWithSeparator(folder);
  // Temporary copies that a killed earlier run left beside the files it was
  // replacing (the salt, the database's copy aside, decrypted content in the
  // folders below) go before anything writes there again.
  static_cast<void>(IO::RemoveStaleTemporariesInTree(data_folder));  // the count is logged
  // Before anything reads a setting: the key length and the thread-pool
  // limit are read below.
  eSetsLoader(false).Load(data_folder + kSettingsFileName);
  if (!xTransportCurl::GlobalInit()) {
    Log("CWE / CREATE / Transfer library init failed");
    static_cast<void>(xRD::LibraryDone(core));  // undone either way
    return FAIL_INIT;
  }
  std::string device_key = DeriveDeviceKey(data_folder);
  if (device_key.empty()) {
    Log("CWE / CREATE / The device key cannot be derived");
    xTransportCurl::GlobalDone();
    static_cast<void>(xRD::LibraryDone(core));  // undone either way
    return FAIL_INIT;
  }
  g_client = std::make_shared<eClient>(core, folder, device_key, app_type, version,
                                       std::move(handler));
  xCrypt::SecureWipe(device_key);
  if (!g_client->Init()) {
    g_client->Abandon();
    xTransportCurl::GlobalDone();
    g_client.reset();
    return FAIL_INIT;
  }
  if (std::atexit(ShutDownAtExit) != 0) Log("CWE / CREATE / The exit hook cannot be registered");
  if (client != nullptr) *client = g_client.get();
  return SUCCESS;
}

bool ClientDestroy(iClient** client) {
  if (!g_client || client == nullptr || *client != static_cast<iClient*>(g_client.get())) {
    return false;
  }
  g_client->Done();
  xTransportCurl::GlobalDone();
  *client = nullptr;
  g_client.reset();
  return true;
}

}  // namespace xClientWithEmail
