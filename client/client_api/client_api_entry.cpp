// The entry of the service client library.
#include "client_api/client_api_entry.h"

#include <memory>

#include "client_api/lobby_steps.h"
#include "zvk_base/error.h"

namespace xRD {

namespace {

// The single core. Only the thread that calls LibraryInit and LibraryDone
// touches it.
xClientAPI::eCore* g_core = nullptr;

}  // namespace

int LibraryInit(const std::string& folder, int app_type, const std::string& version,
                iCore*& core) {
  if (g_core != nullptr) {
    xConsole::WarningS(__FILE__, __LINE__, "[eCore] Library init fail. Already initialized");
    return LIBRARY_INIT_ALREADY_INITIALIZED;
  }
  // The clients made from here on run the lobby actions (slots a test or an
  // embedder filled stay theirs).
  xClientAPI::InstallLobbyActions();
  auto created = std::make_unique<xClientAPI::eCore>(folder, app_type, version);
  g_core = created.get();
  const int result = created->Init();
  if (result != 0) {
    g_core = nullptr;
    created.reset();
    core = nullptr;
    return result;
  }
  core = created.release();
  return LIBRARY_INIT_SUCCESS;
}

bool LibraryDone(iCore*& core) {
  const bool ours = core == static_cast<iCore*>(g_core);
  if (ours) core = nullptr;
  if (g_core != nullptr) {
    std::unique_ptr<xClientAPI::eCore> closing(g_core);
    closing->Close();
    closing.reset();
    g_core = nullptr;
  }
  return ours;
}

}  // namespace xRD
