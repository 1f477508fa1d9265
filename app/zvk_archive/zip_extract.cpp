// Unpacking zip archives into a folder, never outside it.
//
// Every entry is written below a directory handle of the destination folder:
// each folder of its path is opened with O_NOFOLLOW, so a link (one that was
// there before, or one that the archive itself made) is never passed
// through; a file is created fresh with O_EXCL | O_NOFOLLOW after any old
// file or link of that name is removed, so nothing is written through a link
// either. Links from the archive are made only when they point inside the
// destination folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "zvk_archive/internal/minizip_wrap.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"
#include "zvk_base/text_functions.h"
#include "zvk_base/to_string.h"

namespace xArchive {

namespace {

// The tests compare log lines including this prefix, so changing it breaks them.
constexpr const char* kPrefix = "[xArchive::eMinizipWrap] ";
// Longest link target that is unpacked.
constexpr uint64_t kMaxLinkTarget = 4096;

// Most bytes one unpacking run may write, in MiB (0 = no limit): an archive
// is outside data, and a small one can claim and unpack to any size. 4 GiB
// holds any real archive of this product.
eSet<int> s_maxUnpackedMiB("zvk_archive_maxUnpackedMiB", 4096);
// Most bytes unpacked into memory (a single file read into a buffer), in MiB
// (0 = only the limit above).
eSet<int> s_maxUnpackedToBufferMiB("zvk_archive_maxUnpackedToBufferMiB", 256);

// Zero and negative settings become the largest uint64_t, so "no limit" works in std::min without
// a special case. The cast comes before the shift because 4096 << 20 is 4294967296, too big for an
// int.
uint64_t LimitBytes(int mib) {
  return mib > 0 ? static_cast<uint64_t>(mib) << 20 : std::numeric_limits<uint64_t>::max();
}

void Warn(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

bool IsAscii(const std::string& text) {
  // Reading as unsigned char matters: where char is signed, bytes from 0x80 up would be negative
  // and pass the test below.
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Closes a descriptor when it goes out of scope.
class eFd {
 public:
  explicit eFd(int fd = -1) : fd_(fd) {}
  ~eFd() { Reset(); }
  eFd(const eFd&) = delete;
  eFd& operator=(const eFd&) = delete;
  int get() const { return fd_; }
  // Closes the descriptor held so far and takes ownership of the new one; with the default
  // argument it just closes.
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Hands ownership to the caller, and the destructor then has nothing left to close.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// write may accept fewer bytes than asked, so the loop goes on from where it stopped. Of 100 bytes
// with 60 accepted, the next call gets the remaining 40.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    // A signal that interrupts the call before anything was written is no failure; the same bytes
    // are tried again.
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 also counts as failure, since repeating it could loop without end.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += '/';
    text += part;
  }
  return text;
}

}  // namespace

eWrapUnzip::eWrapUnzip(const eFileName& destination, const eFileName& archive,
                       const std::string& password, eProgressCallback progress,
                       eCompletionCallback completion)
    : eMinizipWrap(destination, archive, password, std::move(progress), std::move(completion)) {
  // Adding up the sizes opens the archive one extra time, so it is done only when someone listens
  // for progress and there is a path to open.
  if (HasProgress() && !archive_path_.IsEmpty()) total_ = TotalSize(archive_path_);
}

// Works on a handle of its own and leaves handle_ alone. A failure gives 0 instead of an error,
// because Open will meet the same archive again and report it.
uint64_t eWrapUnzip::TotalSize(const eFileName& path) {
  int zip_error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &zip_error);
  if (archive == nullptr) return 0;
  if (!password_.empty()) zip_set_default_password(archive, password_.c_str());
  uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    // stat.size has meaning only when ZIP_STAT_SIZE is set; entries without it add nothing to the
    // total.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) != 0) {
      total += stat.size;
    }
  }
  zip_discard(archive);
  return total;
}

// On success handle_ stays open for the following calls, and the caller must reach Close(). On
// failure handle_ is null and error_ holds the translated code.
int eWrapUnzip::Open() {
  int zip_error = 0;
  handle_ = zip_open(archive_path_.c_str(), ZIP_RDONLY, &zip_error);
  if (handle_ != nullptr) return MZ_OK;
  error_ = FromLibzipError(zip_error);
  if (zip_error == ZIP_ER_MULTIDISK) {
    Warn(format("%1%ERROR split archives are not supported: %2%") % kPrefix %
         archive_path_.GetText());
  }
  Warn(format("%1%ERROR %2% opening archive: %3%\n") % kPrefix % error_ % archive_path_.GetText());
  return error_;
}

int eWrapUnzip::OpenMemory(const void* data, size_t size) {
  zip_error_t zip_error;
  zip_error_init(&zip_error);
  // The 0 tells libzip not to free the buffer. It reads from the caller's memory directly, so that
  // memory must stay valid until Close().
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &zip_error);
  if (source != nullptr) {
    handle_ = zip_open_from_source(source, ZIP_RDONLY, &zip_error);
    // A successful open takes over the source, and zip_discard frees it later. After a failed open
    // it still belongs to this function.
    if (handle_ == nullptr) zip_source_free(source);
  }
  if (handle_ == nullptr) {
    error_ = FromLibzipError(&zip_error);
    if (zip_error_code_zip(&zip_error) == ZIP_ER_MULTIDISK) {
      Warn(format("%1%ERROR split archives are not supported: %2%") % kPrefix % "(memory)");
    }
    Warn(format("%1%ERROR %2% opening archive: %3%\n") % kPrefix % error_ % "(memory)");
  }
  // Releases what the error object holds, so it has to come after the code was read from it.
  zip_error_fini(&zip_error);
  return error_;
}

// Must run after the archive is open and before entry data is read, as the password is stored in
// the libzip handle. An empty password means that none is set.
void eWrapUnzip::SetPassword() {
  if (!password_.empty()) zip_set_default_password(handle_, password_.c_str());
}

void eWrapUnzip::Close() {
  // Read-only: discarding writes nothing and cannot fail.
  if (handle_ != nullptr) zip_discard(handle_);
  // Clearing the pointer makes a second Close() do nothing.
  handle_ = nullptr;
}

int eWrapUnzip::Run() {
  if (Open() != MZ_OK) return error_;
  return Unpack();
}

int eWrapUnzip::RunFromMemory(const void* data, size_t size) {
  if (OpenMemory(data, size) != MZ_OK) return error_;
  return Unpack();
}

// Shared second half of Run and RunFromMemory: it expects an open handle_, and closes it on every
// path before returning.
int eWrapUnzip::Unpack() {
  SetPassword();
  // An archive without entries counts as success, and the destination folder is then not even
  // created.
  if (zip_get_num_entries(handle_, 0) <= 0) {
    Warn(format("%1%No files in archive\n") % kPrefix);
    error_ = MZ_OK;
  } else {
    error_ = SaveAll();
    if (error_ == MZ_DATA_ERROR) {
      Warn(format("%1%Could not read data from archive. Possible wrong password.\n") % kPrefix);
    }
  }
  // The archive is closed before Complete(), so it is no longer in use when completion is handled.
  Close();
  Complete();
  return error_;
}

std::string eWrapUnzip::EntryName(zip_uint64_t index) {
  const char* raw = zip_get_name(handle_, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr) return std::string();
  const std::string name = raw;
  // The default encoding 0 keeps the stored bytes. Plain ASCII needs no conversion either, so the
  // lookups below are skipped.
  if (options_.encoding == 0 || IsAscii(name)) return name;
  // Names with the UTF-8 flag come back unchanged from the strict reading.
  const char* strict = zip_get_name(handle_, index, ZIP_FL_ENC_STRICT);
  if (strict != nullptr && name == strict) return name;
  // With code page 437, the stored bytes "caf\x82" become "café" in UTF-8. A conversion that
  // yields nothing falls back to the raw name instead of losing the entry.
  const std::wstring wide = StringToWideChar(name, static_cast<unsigned>(options_.encoding));
  return wide.empty() ? name : ToString(wide);
}

// Walks through the entries in archive order, which matters: a link made by one entry is already
// there when a later entry's path is checked.
int eWrapUnzip::SaveAll() {
  if (!eFileName::CreateDirectories(folder_path_)) {
    Warn(format("%1%ERROR cannot create the destination folder %2%: %3%") % kPrefix %
         folder_path_.GetText() % strerror(errno));
    return MZ_OPEN_ERROR;
  }
  // O_NOFOLLOW is left out here on purpose of use: the destination itself may be a link chosen by
  // the caller, while the checks on links apply to what lies below it.
  eFd root(open(folder_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) {
    Warn(format("%1%ERROR cannot open the destination folder %2%: %3%") % kPrefix %
         folder_path_.GetText() % strerror(errno));
    return MZ_OPEN_ERROR;
  }
  // One budget covers the whole run. SaveEntry takes it by reference and lowers it by the bytes of
  // each finished file.
  uint64_t budget = LimitBytes(s_maxUnpackedMiB.Value());
  int refused = MZ_OK;
  const zip_int64_t count = zip_get_num_entries(handle_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const int error = SaveEntry(root.get(), static_cast<zip_uint64_t>(i), budget);
    if (error == MZ_OK) continue;
    // A refused entry does not stop the others; a failure does.
    if (error == kErrorUnsafeEntry || error == MZ_EXIST_ERROR) {
      // The first refusal decides the final result, so later ones do not overwrite its code.
      if (refused == MZ_OK) refused = error;
      continue;
    }
    // A failure wins over any refusal remembered so far. Entries unpacked before it stay in place.
    return error;
  }
  return refused;
}

namespace {

// A fresh name for a temporary entry in a folder.
std::string TempName(int attempt) {
  // The process id separates processes and the atomic counter separates threads and calls, so a
  // clash is unlikely even when several runs share a folder.
  static std::atomic<unsigned> counter{0};
  return format(".zvk_unzip_%1%_%2%_%3%") % static_cast<unsigned>(getpid()) %
         counter.fetch_add(1) % attempt;
}

// Creates a new file under a temporary name in `folder`; -1 on failure.
int MakeTempFile(int folder, mode_t permissions, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TempName(attempt);
    // O_EXCL makes the call fail when the name exists, even as a link. The mode is still reduced
    // by the process umask.
    const int fd = openat(folder, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    // Only a name that is already taken is worth another attempt; other errors would come back for
    // each name. An empty `name` tells that nothing was created.
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) name.clear();
      return fd;
    }
  }
  name.clear();
  return -1;
}

// Creates a link to `target` under a temporary name in `folder`.
bool MakeTempLink(int folder, const std::string& target, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TempName(attempt);
    if (symlinkat(target.c_str(), folder, name.c_str()) == 0) return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

// Opens (creating when missing) the first `count` folders of `parts` below
// `root`, never through a link. Returns the descriptor, or -1 with the result
// code in `error`.
int OpenFolders(int root, const std::vector<std::string>& parts, size_t count, int& error) {
  // Works on a duplicate because each step below closes the descriptor it leaves, and `root` must
  // stay open for the entries still to come.
  eFd current(dup(root));
  if (current.get() < 0) {
    error = MZ_OPEN_ERROR;
    return -1;
  }
  for (size_t i = 0; i < count; ++i) {
    const char* part = parts[i].c_str();
    // Opening one component at a time relative to its parent applies O_NOFOLLOW to each of them.
    // On a full path the flag would guard just the last component.
    int fd = openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // EEXIST is accepted because another process may have created the name in between. Whatever
      // it made is still checked by the open that follows.
      if (mkdirat(current.get(), part, 0777) != 0 && errno != EEXIST) {
        error = MZ_WRITE_ERROR;
        return -1;
      }
      fd = openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      // ELOOP and ENOTDIR mean that a link or a plain file stands where a folder is needed. That
      // refuses this entry alone, while other errors stop the run.
      error = (errno == ELOOP || errno == ENOTDIR) ? kErrorUnsafeEntry : MZ_WRITE_ERROR;
      return -1;
    }
    // Moves one level down and closes the level above, so a deep path does not pile up
    // descriptors.
    current.Reset(fd);
  }
  return current.Release();
}

}  // namespace

// The order is deliberate for the result: name check, parent folders, existing target, then data
// under a temporary name, and the rename last. Until that rename the final name is untouched.
int eWrapUnzip::SaveEntry(int root, zip_uint64_t index, uint64_t& budget) {
  zip_stat_t stat;
  if (zip_stat_index(handle_, index, 0, &stat) != 0) {
    Warn(format("%1%ERROR cannot read entry %2%: %3%") % kPrefix %
         static_cast<unsigned long long>(index) % zip_error_strerror(zip_get_error(handle_)));
    return FromLibzipError(zip_get_error(handle_));
  }
  const std::string name = EntryName(index);
  eEntryPath path;
  if (!SplitEntryPath(name, path)) {
    Warn(format("%1%Refused entry \"%2%\": it would be written outside %3%") % kPrefix % name %
         folder_path_.GetText());
    return kErrorUnsafeEntry;
  }
  if (path.parts.empty()) return MZ_OK;  // the destination folder itself

  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  zip_file_get_external_attributes(handle_, index, 0, &system, &attributes);
  // The upper 16 bits of the external attributes hold a Unix mode only for archives made on Unix
  // or macOS. For others mode stays 0, so no link is recognised and the default permissions apply.
  const bool unix_mode = system == ZIP_OPSYS_UNIX || system == ZIP_OPSYS_OS_X;
  const uint32_t mode = unix_mode ? attributes >> 16 : 0;
  const bool is_folder = path.is_directory || (unix_mode && S_ISDIR(mode));
  const bool is_link = !is_folder && unix_mode && S_ISLNK(mode);
  const std::string shown = folder_path_.AsDirectory().GetText() + Join(path.parts);

  int error = MZ_OK;
  // For a folder "a/b" both parts are opened or created; for a file "a/b" only "a" is, and "b"
  // remains as the leaf.
  const size_t folders = is_folder ? path.parts.size() : path.parts.size() - 1;
  eFd parent(OpenFolders(root, path.parts, folders, error));
  if (parent.get() < 0) {
    if (error == kErrorUnsafeEntry) {
      Warn(format("%1%Refused entry \"%2%\": its path passes through a link or a file") %
           kPrefix % name);
    } else {
      Warn(format("%1%ERROR cannot create the folders of %2%: %3%") % kPrefix % shown %
           strerror(errno));
    }
    return error;
  }
  // OpenFolders has already created the folder itself, so nothing is left to do.
  if (is_folder) return MZ_OK;

  const std::string& leaf = path.parts.back();
  struct stat existing {};
  // AT_SYMLINK_NOFOLLOW looks at the name itself: a link that points to a folder is not taken for
  // a folder here, and a dangling link is still found and goes through OnOverwrite.
  if (fstatat(parent.get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      Warn(format("%1%ERROR %2% is a folder; the entry is not unpacked") % kPrefix % shown);
      // This code makes SaveAll skip the entry and carry on with the rest.
      return MZ_EXIST_ERROR;
    }
    if (OnOverwrite(shown) != MZ_OK) return MZ_EXIST_ERROR;
  }

  // The entry is written under a temporary name and renamed over the final
  // one, so a failure leaves an existing file as it was, and an existing
  // link is replaced, never followed.
  std::string reason;
  std::string temp;
  if (is_link) {
    // A link's target is the entry's data and is collected in memory, so its size must be known
    // and within 4096 bytes before any of it is read.
    if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > kMaxLinkTarget) {
      Warn(format("%1%Refused entry \"%2%\": link target too long") % kPrefix % name);
      return kErrorUnsafeEntry;
    }
    std::string target;
    EntryStarted();
    error = ReadEntryData(
        handle_, index, stat, password_,
        [&](const char* data, size_t size) {
          target.append(data, size);
          return true;
        },
        nullptr, budget, reason);
    if (error != MZ_OK) {
      Warn(format("%1%ERROR %2% unpacking %3%: %4%") % kPrefix % error % shown % reason);
      return error;
    }
    EntryFinished(target.size());
    // The target is judged together with the link's own position. For "d/x", "../good/ok.txt"
    // stays inside, while "../outside" from a link at the top level leaves the folder.
    if (!IsLinkTargetInside(path.parts, target)) {
      Warn(format("%1%Refused entry \"%2%\": its link to \"%3%\" points outside %4%") % kPrefix %
           name % target % folder_path_.GetText());
      return kErrorUnsafeEntry;
    }
    // symlinkat cannot replace an existing name, so the link is made beside it and renamed over
    // it.
    if (!MakeTempLink(parent.get(), target, temp) ||
        renameat(parent.get(), temp.c_str(), parent.get(), leaf.c_str()) != 0) {
      // unlinkat may change errno, so the cause is saved before the cleanup.
      const int saved = errno;
      if (!temp.empty()) unlinkat(parent.get(), temp.c_str(), 0);
      Warn(format("%1%ERROR cannot make the link %2%: %3%") % kPrefix % shown % strerror(saved));
      return MZ_SYMLINK_ERROR;
    }
    return MZ_OK;
  }

  // Mode 0104755 gives 0755: the mask drops the set-user-id, set-group-id and sticky bits. When no
  // permission bits are stored, 0666 is used, less the umask.
  const mode_t permissions = (mode & 0777) != 0 ? static_cast<mode_t>(mode & 0777) : 0666;
  eFd file(MakeTempFile(parent.get(), permissions, temp));
  if (file.get() < 0) {
    Warn(format("%1%ERROR cannot create %2%: %3%") % kPrefix % shown % strerror(errno));
    return MZ_WRITE_ERROR;
  }
  EntryStarted();
  uint64_t written = 0;
  error = ReadEntryData(
      handle_, index, stat, password_,
      [&](const char* data, size_t size) {
        written += size;
        return WriteAll(file.get(), data, size);
      },
      [&](uint64_t position) { EntryProgress(position); }, budget, reason);
  if (error == MZ_OK && (stat.valid & ZIP_STAT_MTIME) != 0) {
    // The time is set after the last write, which would otherwise change it again, and before the
    // close, as it needs the descriptor. The result is ignored, so a failure here does not fail
    // the entry.
    const timespec times[2] = {{stat.mtime, 0}, {stat.mtime, 0}};
    futimens(file.get(), times);
  }
  // Some file systems report a write error only at close, so the result is checked before the file
  // gets its final name. Release() keeps the destructor from closing the descriptor twice.
  if (error == MZ_OK && close(file.Release()) != 0) {
    reason = strerror(errno);
    error = MZ_WRITE_ERROR;
  }
  if (error == MZ_OK && renameat(parent.get(), temp.c_str(), parent.get(), leaf.c_str()) != 0) {
    reason = strerror(errno);
    error = MZ_WRITE_ERROR;
  }
  if (error != MZ_OK) {
    // Does nothing when the descriptor was already released for the checked close above.
    file.Reset();
    unlinkat(parent.get(), temp.c_str(), 0);  // no partial file stays behind
    Warn(format("%1%ERROR %2% unpacking %3%: %4%") % kPrefix % error % shown % reason);
    return error;
  }
  // ReadEntryData does not lower the budget, so it is done here. The inner min keeps the unsigned
  // value from wrapping below zero.
  budget -= std::min(budget, written);
  EntryFinished(written);
  return MZ_OK;
}

// Goes over the whole directory first and reads data only when exactly one file lies at the top
// level. Complete() is not called, and `out` is empty after a failure.
int eWrapUnzip::ReadSingleFile(std::string& out) {
  out.clear();
  if (Open() != MZ_OK) return error_;
  SetPassword();
  const zip_int64_t count = zip_get_num_entries(handle_, 0);
  zip_int64_t file_index = -1;
  error_ = MZ_OK;
  for (zip_int64_t i = 0; i < count && error_ == MZ_OK; ++i) {
    const zip_uint64_t index = static_cast<zip_uint64_t>(i);
    eEntryPath path;
    if (!SplitEntryPath(EntryName(index), path)) {
      error_ = kErrorUnsafeEntry;
      break;
    }
    if (path.parts.empty()) continue;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(handle_, index, 0, &system, &attributes);
    const bool folder = path.is_directory ||
                        ((system == ZIP_OPSYS_UNIX || system == ZIP_OPSYS_OS_X) &&
                         S_ISDIR(attributes >> 16));
    // Refuses a folder entry, a file inside a folder and a second file. The last case shows as
    // file_index having been set by an earlier entry.
    if (folder || path.parts.size() > 1 || file_index >= 0) {
      Warn(format("[xArchive::UnzipFileToBuffer] ERROR Given archive %1% contains more than 1 "
                  "file, impossible to be written those to buffer.") %
           archive_path_.GetText());
      error_ = kErrorMoreThanOneFile;
      break;
    }
    file_index = i;
  }
  if (error_ == MZ_OK && file_index < 0) {
    Warn(format("[xArchive::ZipFolder] ERROR %1% Can't open temporary file when attempt to "
                "transfer data to buffer.") %
         strerror(ENOENT));
    error_ = kErrorTempFile;
  }
  if (error_ == MZ_OK) {
    const zip_uint64_t index = static_cast<zip_uint64_t>(file_index);
    zip_stat_t stat;
    std::string reason;
    if (zip_stat_index(handle_, index, 0, &stat) != 0) {
      error_ = FromLibzipError(zip_get_error(handle_));
      reason = zip_error_strerror(zip_get_error(handle_));
    } else {
      // The stricter limit wins: with the defaults of 4096 and 256 MiB it is 256 MiB. A setting of
      // 0 counts as the largest number and leaves the decision to the other one.
      const uint64_t limit = std::min(LimitBytes(s_maxUnpackedMiB.Value()),
                                      LimitBytes(s_maxUnpackedToBufferMiB.Value()));
      bool out_of_memory = false;
      error_ = ReadEntryData(
          handle_, index, stat, password_,
          [&](const char* data, size_t size) {
            // The exception is caught inside the callback, so it does not unwind through
            // ReadEntryData and past the Close() below.
            try {
              out.append(data, size);
            } catch (const std::bad_alloc&) {
              out_of_memory = true;
              return false;
            }
            return true;
          },
          nullptr, limit, reason);
      // The callback's false alone would look like a failed write, so the flag puts the real cause
      // in place of that code and text.
      if (out_of_memory) {
        error_ = MZ_MEM_ERROR;
        reason = format("not enough memory for the entry's %1% bytes") %
                 static_cast<unsigned long long>(stat.size);
      }
    }
    if (error_ != MZ_OK) {
      // Drops the part that was already appended, so the caller does not mistake it for the whole
      // file.
      out.clear();
      Warn(format("%1%ERROR %2% reading %3%: %4%") % kPrefix % error_ % archive_path_.GetText() %
           reason);
      if (error_ == MZ_DATA_ERROR) {
        Warn(format("%1%Could not read data from archive. Possible wrong password.\n") % kPrefix);
      }
    }
  }
  Close();
  return error_;
}

}  // namespace xArchive
