// The entry of the e-mail client library.
#include "client_api_with_email/client_with_mail_api.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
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
#include "zvk_base/process_exit.h"
#include "zvk_base/set_loader.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {

namespace {

// The one client of the process. Never destroyed: a client still open at
// exit is shut down by the exit hook and its memory left to the end of the
// process (a host thread may still hold it), so no static destructor frees it.
std::shared_ptr<eClient>& g_client = *new std::shared_ptr<eClient>;

// What the client's settings file changed, taken back by ClientDestroy once
// the client is done, so the next client on another folder reads its own
// file over the host's values. Never destroyed, like the client: at exit the
// settings stay as they are.
eSetsUndo& g_settings_undo = *new eSetsUndo;

// How long the exit hook waits for an Update() on another host thread to
// return, and then for the shut-down, before it gives up: together within
// ten seconds of the exit() call.
constexpr std::chrono::seconds kUpdateBound{3};
constexpr std::chrono::seconds kShutDownBound{6};

// The process that registered the exit hook: a forked child inherits the
// hook but none of the threads it would stop.
std::atomic<pid_t> g_hook_pid{0};
std::atomic<bool> g_exit_hook_ran{false};

// The shut-down at exit runs here; never destroyed, since a shut-down that
// passed its bound may still be running while the process ends.
struct eExitCloser {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
};
eExitCloser* volatile g_exit_closer = nullptr;  // volatile: kept where the leak checker sees it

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
// ClientDestroy, returned from main, or called exit() anywhere, on any
// thread) runs this from exit(): the client's threads are stopped and its
// database and files closed, while the objects its threads still use
// (settings, hook registries, the log) are alive. Static objects die in the
// reverse order of their making, interleaved with the exit hooks, so the hook
// is registered after every successful start: everything made before that
// start dies after it. Statics made later by the library's threads are never
// destroyed.
//
// What the hook never does:
// - call a handler of the host: its threads are blocked in exit() or gone,
//   and a handler that waits for a lock the exiting thread holds would hang;
// - join the thread inside exit() (a signal handler may call exit() on one
//   of the library's own threads): that thread is left to end with the
//   process;
// - free the client: another host thread may still hold it (its Update() is
//   kept out, not freed under it); the memory goes with the process;
// - anything in a forked child, which has inherited the hook but none of the
//   threads.
// The shut-down runs on a thread of its own while the exiting thread waits
// for it: exit() has destroyed the exiting thread's thread-local objects
// before it runs the hooks, and the shut-down uses some (the call-context
// stack, the transport's call scopes). When another thread stays inside
// Update(), or the shut-down does not end within the bound (a thread stopped
// by a signal while holding what the shut-down needs), the process ends at
// once with the status exit() was given, without running the static
// destructors under threads that still run.
void ShutDownAtExit(int status, void*) {
  if (getpid() != g_hook_pid.load()) return;
  if (!g_client || g_exit_hook_ran.exchange(true)) return;
  // Nothing here logs or takes a lock on the exiting thread, which may have
  // been stopped by a signal while it held one: only the closer does, within
  // the bound.
  xBase::ProcessExitBegin(std::this_thread::get_id());
  eClient* client = g_client.get();
  if (!client->BeginExit(kUpdateBound)) _exit(status);  // another thread stays inside Update()
  g_exit_closer = new eExitCloser;
  eExitCloser* closer_state = g_exit_closer;
  std::thread closer([client, closer_state] {
    Log("CWE / EXIT / The client is still open at exit: it is shut down");
    client->Done();
    xTransportCurl::GlobalDone();
    std::lock_guard<std::mutex> lock(closer_state->lock);
    closer_state->done = true;
    closer_state->finished.notify_all();
  });
  bool done = false;
  {
    std::unique_lock<std::mutex> lock(closer_state->lock);
    done = closer_state->finished.wait_for(lock, kShutDownBound, [closer_state] {
      return closer_state->done;
    });
  }
  if (done) {
    closer.join();
    return;
  }
  closer.detach();  // the shut-down did not end in time: the process ends without it
  _exit(status);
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
  // A failed start takes its changes back when it returns.
  eSetsUndo settings_undo;
  eSetsLoader(false, &settings_undo).Load(data_folder + kSettingsFileName);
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
  g_settings_undo = std::move(settings_undo);
  g_hook_pid.store(getpid());
  if (on_exit(ShutDownAtExit, nullptr) != 0) Log("CWE / CREATE / The exit hook cannot be registered");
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
  g_settings_undo.Restore();
  return true;
}

}  // namespace xClientWithEmail
