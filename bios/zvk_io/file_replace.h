// Whole-file writes that never leave a part of a file under its name.
//
// A writer that replaces a file's whole content writes a new file beside it
// (a hidden temporary name in the same folder, so on the same file system)
// and renames it over the named file only once every byte is written and
// flushed to the disk. Until then the name keeps the old content; a full
// disk, a file-size limit or a killed process leave the old file as it was,
// and only the temporary file is removed on failure. A temporary file that
// stays behind (its writer was killed, or the folder turned read-only before
// it could be removed) is removed by the sweeps of zvk_io/file_temporaries.h:
// the next writer's in that folder in a later process, or in the same
// process once the folder is writable again, and the one a program runs at
// its start over its data folder's tree. A file that exists keeps its permission bits (and, for root, its owner); a symbolic
// link is followed and the file it names is replaced. A target that is not a
// regular file (a device, a pipe) is written in place and never removed.
//
//   IO::eFileReplacement out;
//   if (out.Open(path) < 0) return false;
//   bool ok = out.WriteAll(data, size);
//   return ok ? out.Commit() : (out.Abandon(), false);
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "zvk_io/file_temporaries.h"

namespace IO {

class eFileReplacement {
 public:
  eFileReplacement() = default;
  // Abandons a replacement that was neither committed nor abandoned.
  ~eFileReplacement();
  eFileReplacement(const eFileReplacement&) = delete;
  eFileReplacement& operator=(const eFileReplacement&) = delete;

  // Opens the file that will take the place of `path`, with `access`
  // (O_WRONLY or O_RDWR); a new file gets `create_mode` before the umask.
  // Returns the descriptor, or -1 with errno set (also when the target is a
  // folder or an existing file that may not be written).
  int Open(const std::string& path, mode_t create_mode = 0666, int access = O_WRONLY);
  int fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // True when writes go straight into the target (a device or a pipe).
  bool IsInPlace() const { return in_place_; }
  // Writes all of `data` at the current position; false on an error.
  [[nodiscard]] bool WriteAll(const void* data, size_t size);
  // Closes the file and renames it over the target. False, with errno set
  // and the target untouched, when closing or renaming fails.
  [[nodiscard]] bool Commit();
  // Closes and removes the new file; the target stays as it was.
  void Abandon();

 private:
  int fd_ = -1;
  bool in_place_ = false;
  std::string final_path_;
  std::string temp_path_;
};

// Replaces the content of the file at `path` with `size` bytes, created with
// `create_mode` before the umask when new. False on any failure, with the old
// file (or no file) left at the path.
[[nodiscard]] bool ReplaceFileContent(const std::string& path, const void* data, size_t size,
                                      mode_t create_mode = 0666);

// Replaces a small file that holds a secret of the data folder (a kept id, a
// salt) with `text`; the file is 0600 afterwards whatever an earlier one had.
[[nodiscard]] bool WriteKeptFile(const std::string& path, const std::string& text);

// Reads such a file (at most 4 KiB of a regular file, never through a
// symbolic link); empty when it cannot be read.
std::string ReadKeptFile(const std::string& path);

// What KeptRandomValue found under the name.
enum class eKeptValueStatus {
  kKept,         // the value kept earlier
  kCreated,      // no file: a fresh value, now kept
  kDamaged,      // a file that cannot be used; left as it is, no value
  kUnavailable,  // no data folder, no random bytes, or the file cannot be written
};

// The random value the data folder keeps in the file `name`: the kept text
// when `parse` accepts it (parse returns "" for a text it refuses); when no
// file is there, `bytes` fresh random bytes as lower-case hex (through
// `parse`), written 0600 for the next start. A file that is there but cannot
// be used (a symbolic link, not a regular file, unreadable, or a text
// `parse` refuses) is never replaced: what was derived from the old value
// would be lost without a word. Empty, after a warning naming `what` and the
// reason, in that case and when there is no data folder, no random bytes
// come or the file cannot be written; `status` (optional) tells which. The
// warning of a damaged file ends with `advice` (what the user can do), or,
// without one, says to restore the file or remove it for a new value.
std::string KeptRandomValue(const std::string& data_folder, const char* name, size_t bytes,
                            const std::function<std::string(const std::string&)>& parse,
                            const char* what, eKeptValueStatus* status = nullptr,
                            const char* advice = nullptr);

}  // namespace IO
