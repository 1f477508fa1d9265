// The entry of the service client library: LibraryInit makes the one core of
// the process and hands it out as xRD::iCore; LibraryDone closes and destroys
// it. Both are called on one thread (the e-mail client core's), never on the
// CORE thread.
//
//   xRD::iCore* core = nullptr;
//   const int result = xRD::LibraryInit(data_folder, 1, version, core);
//   if (result != 0) return result;   // -1 exists, -2 folder, -3 path too long, -5 thread
//   ...
//   xRD::LibraryDone(core);           // core is null afterwards
#pragma once

#include <string>

#include "client_api/client_core.h"

namespace xRD {

enum eLibraryInitResult : int {
  LIBRARY_INIT_SUCCESS = 0,
  LIBRARY_INIT_ALREADY_INITIALIZED = -1,
  LIBRARY_INIT_FOLDER_NOT_ACCESSIBLE = -2,
  LIBRARY_INIT_PATH_TOO_LONG = -3,
  LIBRARY_INIT_UNUSED = -4,  // never produced
  LIBRARY_INIT_THREAD_NOT_STARTED = -5,
};

// Builds the core on `folder` (a UTF-8 path of an existing folder that the
// process may read and write). On 0 `core` holds the core, in state 0 with
// its CORE thread running; on another result `core` is null (for -1 it is
// left alone) and no core is left behind.
[[nodiscard]] int LibraryInit(const std::string& folder, int app_type, const std::string& version,
                              iCore*& core);

// Closes and destroys the core, if one exists. True (and `core` cleared)
// when `core` was the core, or both are null; false otherwise, with `core`
// left alone.
bool LibraryDone(iCore*& core);

}  // namespace xRD
