// The writer's side of the replacement temporaries (zvk_io/file_temporaries.h):
// making a locked temporary beside a target, and forgetting it once it is
// renamed or removed. Used by eFileReplacement only.
#pragma once

#include <sys/types.h>

#include <string>

namespace IO::temporaries {

// Creates a new temporary file beside `final_path` (opened with `access`,
// created with `create_mode` before the umask) and takes the writer's lock
// on it; the folder's leftovers are swept first, once per process. Returns
// the descriptor and sets `temp_path`, or -1 with errno set.
int Create(const std::string& final_path, int access, mode_t create_mode, std::string& temp_path);

// The temporary at `temp_path` is no longer written: it was renamed
// (`removed` true) or could not be removed (false: its folder is swept again
// by its next writer).
void Forget(const std::string& temp_path, bool removed);

// Removes the temporary at `temp_path` after a failure and forgets it.
void Remove(const std::string& temp_path);

}  // namespace IO::temporaries
