// The run base (paths, options, progress) and packing into zip archives.
#include "zvk_archive/internal/minizip_wrap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "zvk_io/file_replace.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xArchive {

namespace {

// Fills the %1% slot of the warnings in this file, those of eWrapToZip included.
constexpr const char* kPrefix = "[xArchive::eMinizipWrap] ";
// Deepest folder nesting that packing follows.
constexpr int kMaxDepth = 128;

// The file and line passed on are those of this helper, so the text itself has to tell which step
// gave the warning.
void Warn(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

// The monotonic clock does not jump when the system time is set, so differences between two
// readings stay usable as intervals.
int64_t NowMilliseconds() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A path that ends in "/" gives an empty name: "out/" gives "", "out/a.zip" gives "a.zip".
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes a whole file (created 0666 before the umask, or replaced once
// complete, so a failed write keeps the old file).
bool WriteWholeFile(const std::string& path, const std::string& data) {
  return IO::ReplaceFileContent(path, data.data(), data.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// eMinizipWrap

eMinizipWrap::eMinizipWrap(const eFileName& folder, const eFileName& archive,
                           const std::string& password, eProgressCallback progress,
                           eCompletionCallback completion)
    : folder_path_(folder),
      archive_path_(archive.IsEmpty() ? archive : MakeArchivePath(archive)),
      password_(password),
      progress_(std::move(progress)),
      completion_(std::move(completion)) {}

// Run() and RunToMemory() set handle_ to null once they have closed or discarded the archive. A
// handle still held here is dropped without writing its changes.
eMinizipWrap::~eMinizipWrap() {
  if (handle_ != nullptr) zip_discard(handle_);
}

// The dot is looked for in the last path part, so "dir.d/report" becomes "dir.d/report.zip" while
// "report.v2" stays. After a trailing slash that part is empty, so "out.d/" becomes "out.d.zip".
// The constructor keeps an empty path away from here, as it would turn into ".zip".
eFileName eMinizipWrap::MakeArchivePath(const eFileName& path) {
  std::string text = eFileName(path.GetText()).GetText();
  const std::string name = BaseName(text);
  if (name.find('.') != std::string::npos) return eFileName(text);
  if (!text.empty() && text.back() == '/') text.pop_back();
  return eFileName(text + ".zip");
}

// Position 0 resets last_position_ without adding to processed_, so the next entry counts from its
// own start. With total_ 400, the positions 0, 100, 300 and then 0, 100 for a second entry bring
// processed_ to 300 and then 400, reported as 75 and 100 percent. A total of 0 reports 100 percent
// and avoids the division.
void eMinizipWrap::OnProgress(uint64_t position) {
  if (!progress_) return;
  if (position != 0 && position > last_position_) processed_ += position - last_position_;
  last_position_ = position;
  const double percent =
      total_ == 0 ? 100.0
                  : static_cast<double>(processed_) / static_cast<double>(total_) * 100.0;
  progress_(archive_path_.GetText(), percent);
}

// Taking the time after the start report makes the first report within the entry wait a full
// interval.
void eMinizipWrap::EntryStarted() {
  if (!progress_) return;
  OnProgress(0);
  last_report_ticks_ = NowMilliseconds();
}

// A position skipped here is not lost, because OnProgress() adds the distance from the last
// reported position. With an interval of 1000 ms, position 100 after 200 ms is dropped, and
// position 300 after 1100 ms adds the whole 300.
void eMinizipWrap::EntryProgress(uint64_t position) {
  if (!progress_) return;
  const int64_t now = NowMilliseconds();
  if (now - last_report_ticks_ < progress_interval_ms_) return;
  last_report_ticks_ = now;
  OnProgress(position);
}

// No interval check here: the bytes read since the last report must still reach processed_. An
// empty file ends at position 0, which adds nothing.
void eMinizipWrap::EntryFinished(uint64_t position) {
  if (!progress_) return;
  OnProgress(position);
}

// Does not look at the disk itself; the caller must have found that the file exists.
int eMinizipWrap::OnOverwrite(const std::string& path) {
  if (options_.overwrite) return MZ_OK;
  Warn(format("%1%The file %2% exists! Overwrite is disabled.") % kPrefix % path);
  return MZ_EXIST_ERROR;
}

// Tests error_ alone, so a failure kept in close_error_ must be copied to error_ before this call.
void eMinizipWrap::Complete() {
  if (error_ == MZ_OK && completion_) completion_(archive_path_.GetText());
}

// ---------------------------------------------------------------------------
// The source of one file entry: reads the file when libzip writes the
// archive and reports the entry's progress.

struct eFileSourceState {
  // Borrowed; the run must outlive the reading of the source.
  eWrapToZip* wrap = nullptr;
  std::string path;
  bool follow_links = false;
  // Size and time as CollectEntries() found them. ZIP_SOURCE_STAT answers with these, while the
  // reading goes on to the end of the file.
  uint64_t size = 0;
  int64_t mtime = 0;
  // -1 while the file is closed, which keeps ZIP_SOURCE_FREE from closing a descriptor twice.
  int fd = -1;
  uint64_t position = 0;
  // Holds the reason after a command returned -1, until libzip asks for it with ZIP_SOURCE_ERROR.
  zip_error_t error;
};

// libzip drives the source through commands: open, reads until one returns 0, close, and at last
// free, which deletes the state. The file is opened when its data is wanted and not when the entry
// is added, so a large tree does not hold a descriptor per file.
zip_int64_t eWrapToZip::FileSourceCallback(void* user, void* data, zip_uint64_t length,
                                           zip_source_cmd_t command) {
  auto* state = static_cast<eFileSourceState*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN: {
      // Without follow_links the open fails when the last path part is a link, for example a file
      // swapped for a link after CollectFolder() looked at it. Links among the parent folders are
      // still followed.
      const int flags = O_RDONLY | O_CLOEXEC | (state->follow_links ? 0 : O_NOFOLLOW);
      state->fd = open(state->path.c_str(), flags);
      if (state->fd < 0) {
        zip_error_set(&state->error, ZIP_ER_OPEN, errno);
        return -1;
      }
      state->position = 0;
      state->wrap->EntryStarted();
      return 0;
    }
    case ZIP_SOURCE_READ: {
      while (true) {
        const ssize_t n = read(state->fd, data, length);
        // A signal that interrupts the read is no failure, so the read is repeated. A result of 0
        // passes through as the end of the data.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          zip_error_set(&state->error, ZIP_ER_READ, errno);
          return -1;
        }
        state->position += static_cast<uint64_t>(n);
        if (n > 0) state->wrap->EntryProgress(state->position);
        return n;
      }
    }
    case ZIP_SOURCE_CLOSE:
      if (state->fd >= 0) close(state->fd);
      state->fd = -1;
      // Reports the final position, including bytes that the progress interval held back.
      state->wrap->EntryFinished(state->position);
      return 0;
    case ZIP_SOURCE_STAT: {
      // The macro checks that `length` has room for the structure; if not, it sets the error and
      // gives null.
      zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &state->error);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      stat->size = state->size;
      stat->mtime = static_cast<time_t>(state->mtime);
      // libzip looks at the fields flagged here and takes the others as unknown.
      stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&state->error, data, length);
    case ZIP_SOURCE_FREE:
      // The file may still be open when a run is dropped in the middle of an entry. After the
      // delete, `state` must not be used again.
      if (state->fd >= 0) close(state->fd);
      zip_error_fini(&state->error);
      delete state;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The -1 ends the argument list. No seek command is listed, so libzip treats the source as
      // readable from front to back.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&state->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// ---------------------------------------------------------------------------
// eWrapToZip

eWrapToZip::eWrapToZip(const eFileName& folder, const eFileName& archive, int16_t level,
                       const std::string& password, int64_t split_kib,
                       eProgressCallback progress, eCompletionCallback completion)
    : eMinizipWrap(folder, archive, password, std::move(progress), std::move(completion)) {
  compress_level_ = level;
  // The limits are compared before multiplying, because signed overflow is undefined. 64 KiB gives
  // 65536 bytes; a value too large or too small becomes the nearest limit, which is still not 0
  // and is therefore refused by CheckOptions().
  split_size_ = split_kib > INT64_MAX / 1024 ? INT64_MAX
                : split_kib < INT64_MIN / 1024 ? INT64_MIN
                                               : split_kib * 1024;
  // Measuring walks the whole tree, so it is done only when there is a callback to report to. A
  // path that cannot be read leaves total_ at 0.
  if (HasProgress()) total_ = TotalSize(folder);
}

// Keeps the pointer and not the text: the string must live until Run() copies it into its entry.
void eWrapToZip::SetDataEntry(const std::string& name, const std::string* data) {
  data_name_ = name;
  data_ = data;
}

// Uses the same walk as packing, so the sum follows the same rules for links and skipped files.
// Folders add 0 and a stored link adds the length of its target.
uint64_t eWrapToZip::TotalSize(const eFileName& path) {
  std::vector<ePackEntry> entries;
  if (CollectEntries(path, entries) != MZ_OK) return 0;
  uint64_t total = 0;
  for (const ePackEntry& entry : entries) total += entry.size;
  return total;
}

int eWrapToZip::CollectEntries(const eFileName& path, std::vector<ePackEntry>& entries) {
  entries.clear();
  struct stat archive {};
  // {0, 0} stands for no archive on disk. Device and inode identify the archive whatever path
  // leads to it, so CollectFolder() also recognises it through a link or another spelling of its
  // path.
  archive_id_ = {0, 0};
  if (!archive_path_.IsEmpty() && stat(archive_path_.c_str(), &archive) == 0) {
    archive_id_ = {archive.st_dev, archive.st_ino};
  }
  // Trailing slashes would leave BaseName() with an empty name: "data/report//" is cut to
  // "data/report". A lone "/" is kept.
  std::string text = path.GetText();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  struct stat st {};
  // The path the caller names is followed even when it is a link.
  if (text.empty() || stat(text.c_str(), &st) != 0) {
    Warn(format("%1%cannot read %2%: %3%") % kPrefix % text % strerror(errno));
    return MZ_OPEN_ERROR;
  }
  const std::string name = BaseName(text);
  if (S_ISREG(st.st_mode)) {
    ePackEntry entry;
    entry.kind = ePackEntry::kFile;
    entry.name = name;
    entry.source = text;
    entry.size = static_cast<uint64_t>(st.st_size);
    entry.mtime = st.st_mtime;
    entry.mode = st.st_mode;
    entries.push_back(entry);
    return MZ_OK;
  }
  if (!S_ISDIR(st.st_mode)) {
    Warn(format("%1%%2% is neither a file nor a folder") % kPrefix % text);
    return MZ_SUPPORT_ERROR;
  }
  std::string prefix;
  // With include_path, packing "data/report" gives "report/" and then "report/a.txt"; without it,
  // just "a.txt". The root folder has no name to put in front.
  if (options_.include_path && !name.empty() && text != "/") {
    prefix = name + "/";
    ePackEntry entry;
    entry.kind = ePackEntry::kDirectory;
    entry.name = prefix;
    entry.mtime = st.st_mtime;
    entry.mode = st.st_mode;
    entries.push_back(entry);
  }
  // The chain holds the folders from the start folder down to the current one. It begins with the
  // start folder so that a link back to it is noticed too.
  std::vector<std::pair<uint64_t, uint64_t>> chain = {{st.st_dev, st.st_ino}};
  // The root is passed as an empty string because CollectFolder() joins with "/": this gives
  // "/etc" and not "//etc".
  return CollectFolder(text == "/" ? std::string() : text, prefix, 0, chain, entries);
}

// Works depth first and puts a folder's entry before its contents. On an error the entries found
// so far remain in the list, so callers must go by the result code.
int eWrapToZip::CollectFolder(const std::string& dir, const std::string& prefix, int depth,
                              std::vector<std::pair<uint64_t, uint64_t>>& chain,
                              std::vector<ePackEntry>& entries) {
  // The start folder has depth 0, so folders down to depth 128 are read. One at depth 129 ends the
  // whole collection with an error instead of being left out quietly.
  if (depth > kMaxDepth) {
    Warn(format("%1%folders nested too deeply at %2%") % kPrefix % dir);
    return MZ_SUPPORT_ERROR;
  }
  DIR* handle = opendir(dir.empty() ? "/" : dir.c_str());
  if (handle == nullptr) {
    Warn(format("%1%cannot read the folder %2%: %3%") % kPrefix % dir % strerror(errno));
    return MZ_OPEN_ERROR;
  }
  std::vector<std::string> names;
  while (dirent* item = readdir(handle)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // The names are gathered and the folder closed before descending, so deep nesting does not hold
  // one descriptor per level.
  closedir(handle);
  // readdir() gives names in no defined order; sorting by bytes makes the archive order
  // repeatable, with "B" before "a".
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    const std::string full = dir + "/" + name;
    struct stat st {};
    if (lstat(full.c_str(), &st) != 0) continue;  // gone meanwhile
    if (S_ISLNK(st.st_mode)) {
      if (options_.store_links) {
        char target[PATH_MAX];
        const ssize_t n = readlink(full.c_str(), target, sizeof(target));
        if (n < 0) continue;
        ePackEntry entry;
        entry.kind = ePackEntry::kLink;
        entry.name = prefix + name;
        // readlink() does not end the target with a null byte, so the length must come from its
        // result.
        entry.data.assign(target, static_cast<size_t>(n));
        entry.size = entry.data.size();
        entry.mtime = st.st_mtime;
        // The file type bits mark the entry as a link for the program that unpacks it; AddEntry()
        // stores them in the attributes.
        entry.mode = S_IFLNK | 0777;
        entries.push_back(entry);
        continue;
      }
      // This stat() replaces the link's data in `st` with that of its target, so the code below
      // handles the link as the file or folder it leads to. A link that leads nowhere is skipped.
      if (!options_.follow_links || stat(full.c_str(), &st) != 0) continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const std::pair<uint64_t, uint64_t> id(st.st_dev, st.st_ino);
      // Compares with the folders above, not with all folders seen. Two links to one folder
      // elsewhere are both packed, while a link inside "a" that leads back to "a" is skipped, as
      // it would recurse until the depth limit.
      if (std::find(chain.begin(), chain.end(), id) != chain.end()) {
        Warn(format("%1%skipped %2%: a link back into its own folder") % kPrefix % full);
        continue;
      }
      ePackEntry entry;
      entry.kind = ePackEntry::kDirectory;
      entry.name = prefix + name + "/";
      entry.mtime = st.st_mtime;
      entry.mode = st.st_mode;
      entries.push_back(entry);
      chain.push_back(id);
      const int error = CollectFolder(full, entry.name, depth + 1, chain, entries);
      // Removed before the error check, so the chain again holds just the folders above the next
      // name.
      chain.pop_back();
      if (error != MZ_OK) return error;
    } else if (S_ISREG(st.st_mode)) {
      // An earlier copy of the archive inside the packed folder is not packed.
      if (archive_id_.first != 0 &&
          std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino) == archive_id_) {
        continue;
      }
      ePackEntry entry;
      entry.kind = ePackEntry::kFile;
      entry.name = prefix + name;
      entry.source = full;
      entry.size = static_cast<uint64_t>(st.st_size);
      entry.mtime = st.st_mtime;
      entry.mode = st.st_mode;
      entries.push_back(entry);
    }
    // Sockets, pipes and devices are not packed.
  }
  return MZ_OK;
}

// Both runs call this before opening, so a refused option leaves an existing archive untouched.
int eWrapToZip::CheckOptions() {
  if (split_size_ != 0) {
    Warn(format("%1%ERROR split archives are not supported: %2%") % kPrefix % archive_path_.GetText());
    return MZ_SUPPORT_ERROR;
  }
  if (options_.zip_cd) {
    Warn(format("%1%ERROR compressed central directories are not supported: %2%") % kPrefix %
         archive_path_.GetText());
    return MZ_SUPPORT_ERROR;
  }
  // The second argument asks about compressing; libzip may be able to read a method that it cannot
  // write.
  if (zip_compression_method_supported(options_.compress_method, 1) == 0) {
    Warn(format("%1%ERROR compression method %2% cannot be written: %3%") % kPrefix %
         options_.compress_method % archive_path_.GetText());
    return MZ_SUPPORT_ERROR;
  }
  if (!password_.empty() && zip_encryption_method_supported(ZIP_EM_AES_256, 1) == 0) {
    Warn(format("%1%ERROR AES encryption is not available: %2%") % kPrefix % archive_path_.GetText());
    return MZ_SUPPORT_ERROR;
  }
  return MZ_OK;
}

// On failure the open archive may already hold the entry in part, so the caller must discard the
// handle and not close it.
int eWrapToZip::AddEntry(ePackEntry& entry) {
  zip_int64_t index = -1;
  if (entry.kind == ePackEntry::kDirectory) {
    index = zip_dir_add(handle_, entry.name.c_str(), ZIP_FL_ENC_GUESS);
  } else {
    zip_source_t* source = nullptr;
    if (entry.kind == ePackEntry::kFile) {
      auto* state = new eFileSourceState;
      state->wrap = this;
      state->path = entry.source;
      state->follow_links = options_.follow_links;
      state->size = entry.size;
      state->mtime = entry.mtime;
      zip_error_init(&state->error);
      source = zip_source_function(handle_, &eWrapToZip::FileSourceCallback, state);
      // libzip has not taken over the state when no source was made, so it is freed here.
      // Otherwise ZIP_SOURCE_FREE does that.
      if (source == nullptr) {
        zip_error_fini(&state->error);
        delete state;
      }
    } else {
      // The 0 tells libzip not to free the buffer, and it does not copy it either. The entry must
      // stay alive and unchanged until the archive is closed or discarded.
      source = zip_source_buffer(handle_, entry.data.data(), entry.data.size(), 0);
    }
    if (source != nullptr) {
      // When appending, an entry of the same name is replaced. Once added, the source belongs to
      // the archive; after a failure it is still ours, and freeing it also deletes the file state
      // through the callback.
      index = zip_file_add(handle_, entry.name.c_str(), source, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(source);
    }
  }
  bool ok = index >= 0;
  // A failed index of -1 becomes a huge number here, which is harmless because `at` is used only
  // while `ok` holds.
  const zip_uint64_t at = static_cast<zip_uint64_t>(index);
  if (ok && entry.kind != ePackEntry::kDirectory) {
    int method = options_.compress_method;
    zip_uint32_t level = 0;  // libzip's default
    // Level 0 means storing, levels above 9 are cut to 9, and a negative level leaves libzip's
    // default. Link targets are stored whatever the level.
    if (entry.kind == ePackEntry::kLink || compress_level_ == 0) {
      method = ZIP_CM_STORE;
    } else if (compress_level_ > 0) {
      level = static_cast<zip_uint32_t>(std::min<int>(compress_level_, 9));
    }
    if (method == ZIP_CM_STORE) level = 0;
    ok = zip_set_file_compression(handle_, at, method, level) == 0;
    // Encryption covers files, data entries and link targets; folders carry no data and never get
    // here.
    if (ok && !password_.empty()) {
      ok = zip_file_set_encryption(handle_, at, ZIP_EM_AES_256, password_.c_str()) == 0;
    }
  }
  if (ok) ok = zip_file_set_mtime(handle_, at, static_cast<time_t>(entry.mtime), 0) == 0;
  if (ok) {
    // Unix mode in the high half; the MS-DOS folder bit for Windows tools.
    zip_uint32_t attributes = static_cast<zip_uint32_t>(entry.mode & 0xFFFF) << 16;
    // A file with mode 0100644 gets 0x81A40000; a folder with mode 040755 gets 0x41ED0010.
    if (entry.kind == ePackEntry::kDirectory) attributes |= 0x10;
    ok = zip_file_set_external_attributes(handle_, at, 0, ZIP_OPSYS_UNIX, attributes) == 0;
  }
  if (ok) return MZ_OK;
  zip_error_t* error = zip_get_error(handle_);
  Warn(format("%1%cannot add %2%: %3%") % kPrefix % entry.name % zip_error_strerror(error));
  return FromLibzipError(error);
}

// File contents are not read yet. A file that has become unreadable since it was collected shows
// up as an error of zip_close().
int eWrapToZip::AddEntries(std::vector<ePackEntry>& entries) {
  for (ePackEntry& entry : entries) {
    const int error = AddEntry(entry);
    if (error != MZ_OK) return error;
    ++added_;
  }
  return MZ_OK;
}

int eWrapToZip::Run() {
  error_ = CheckOptions();
  if (error_ == MZ_OK && !options_.append && eFileName::Exists(archive_path_)) {
    error_ = OnOverwrite(archive_path_.GetText());
  }
  if (error_ == MZ_OK) {
    int zip_error = 0;
    // ZIP_TRUNCATE makes libzip ignore the old entries, but the file on disk is replaced only by
    // zip_close(). Appending to an archive that does not exist creates it.
    handle_ = zip_open(archive_path_.c_str(), ZIP_CREATE | (options_.append ? 0 : ZIP_TRUNCATE),
                       &zip_error);
    if (handle_ == nullptr) error_ = FromLibzipError(zip_error);
  }
  if (error_ != MZ_OK) {
    // Nothing was opened, so there is nothing to add to or close.
    Warn(format("%1%ERROR %2% opening archive for writing: %3%\n") % kPrefix % error_ %
         archive_path_.GetText());
    return error_;
  }

  std::vector<ePackEntry> entries;
  if (data_ != nullptr) {
    ePackEntry entry;
    entry.kind = ePackEntry::kData;
    entry.name = data_name_;
    // Copied so that the bytes live in `entries`, which outlasts the zip_close() that reads them.
    entry.data = *data_;
    entry.size = entry.data.size();
    entry.mtime = time(nullptr);
    entry.mode = S_IFREG | 0644;
    entries.push_back(std::move(entry));
  } else {
    error_ = CollectEntries(folder_path_, entries);
  }
  if (error_ == MZ_OK) error_ = AddEntries(entries);
  if (error_ != MZ_OK) {
    // Nothing is written: an archive that existed stays as it was.
    Warn(format("%1%ERROR %2% adding path to archive: %3%\n") % kPrefix % error_ % folder_path_.GetText());
    zip_discard(handle_);
    handle_ = nullptr;
    return error_;
  }

  // Must be asked before closing, since a successful zip_close() frees the handle.
  const zip_int64_t count = zip_get_num_entries(handle_, 0);
  // The real work happens here: libzip reads, compresses, encrypts and writes the entries. If it
  // fails, the handle stays valid, so the error can be read from it and it must then be discarded.
  if (zip_close(handle_) != 0) {
    close_error_ = FromLibzipError(zip_get_error(handle_));
    Warn(format("%1%closing: %2%") % kPrefix % zip_error_strerror(zip_get_error(handle_)));
    zip_discard(handle_);
  }
  handle_ = nullptr;
  // libzip writes no file for an archive without entries; write the empty
  // archive itself.
  if (close_error_ == MZ_OK && count == 0 &&
      !WriteWholeFile(archive_path_.GetText(), EmptyArchiveBytes())) {
    close_error_ = MZ_WRITE_ERROR;
  }
  if (close_error_ != MZ_OK) {
    // Complete() looks at error_, so this copy keeps the completion callback from running after a
    // failed close.
    error_ = close_error_;
    Warn(format("%1%ERROR %2% closing archive for writing: %3%\n") % kPrefix % close_error_ %
         archive_path_.GetText());
  }
  Complete();
  return error_;
}

int eWrapToZip::RunToMemory(std::string& out) {
  out.clear();
  error_ = CheckOptions();
  zip_source_t* buffer = nullptr;
  if (error_ == MZ_OK) {
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    // An empty buffer that libzip enlarges as it writes; it takes the place of the archive file.
    buffer = zip_source_buffer_create(nullptr, 0, 0, &zip_error);
    if (buffer != nullptr) {
      handle_ = zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &zip_error);
      if (handle_ == nullptr) {
        // A failed open does not take over the buffer, so it is released here.
        zip_source_free(buffer);
        buffer = nullptr;
      } else {
        // A successful open hands our reference to the archive. Without this second one, closing
        // would free the buffer before its bytes are copied out.
        zip_source_keep(buffer);  // ours, to read after closing
      }
    }
    // Covers both failures, as handle_ is also null when the buffer could not be created.
    if (handle_ == nullptr) error_ = FromLibzipError(&zip_error);
    zip_error_fini(&zip_error);
  }
  if (error_ != MZ_OK) {
    Warn(format("%1%ERROR %2% opening archive for writing: %3%\n") % kPrefix % error_ %
         "(memory)");
    return error_;
  }

  std::vector<ePackEntry> entries;
  error_ = CollectEntries(folder_path_, entries);
  if (error_ == MZ_OK) error_ = AddEntries(entries);
  if (error_ != MZ_OK) {
    Warn(format("%1%ERROR %2% adding path to archive: %3%\n") % kPrefix % error_ % folder_path_.GetText());
    zip_discard(handle_);
    handle_ = nullptr;
    // Discarding released the archive's reference; this releases the one kept above.
    zip_source_free(buffer);
    return error_;
  }
  const zip_int64_t count = zip_get_num_entries(handle_, 0);
  if (zip_close(handle_) != 0) {
    close_error_ = FromLibzipError(zip_get_error(handle_));
    zip_discard(handle_);
  }
  handle_ = nullptr;
  if (close_error_ == MZ_OK && count == 0) {
    out = EmptyArchiveBytes();
  } else if (close_error_ == MZ_OK) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size is used only when libzip marks it as valid. Opening comes last in the condition, so
    // a failure of the earlier checks leaves nothing to close.
    if (zip_source_stat(buffer, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        zip_source_open(buffer) != 0) {
      close_error_ = kErrorTempFile;
    } else {
      out.resize(static_cast<size_t>(stat.size));
      size_t done = 0;
      // One read may return less than asked for, so it goes on until `out` is full. An early end
      // or an error leaves `done` short, which the check after the loop turns into an error.
      while (done < out.size()) {
        const zip_int64_t n = zip_source_read(buffer, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      if (done != out.size()) close_error_ = kErrorTempFile;
      zip_source_close(buffer);
    }
  }
  zip_source_free(buffer);
  if (close_error_ != MZ_OK) {
    // After a failed close the caller gets an empty string, not part of an archive.
    out.clear();
    error_ = close_error_;
    Warn(format("%1%ERROR %2% closing archive for writing: %3%\n") % kPrefix % close_error_ %
         "(memory)");
  }
  Complete();
  return error_;
}

}  // namespace xArchive
