// Whole-file replacement through a temporary file and rename(2).
#include "zvk_io/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"
#include "zvk_base/text_functions.h"

namespace IO {

namespace {

// Links followed before a target counts as a loop (as the kernel's limit).
constexpr int kMaxLinks = 40;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

// Follows symbolic links at `path` (dangling ones too: the file they name is
// the one to create). False with errno on a loop or an unreadable link.
bool ResolveLinks(std::string& path) {
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t len = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (len < 0) return false;
    std::string next(target.data(), static_cast<size_t>(len));
    path = next.empty() || next[0] == '/' ? next : FolderOf(path) + next;
  }
  errno = ELOOP;
  return false;
}

// The temporary names: "." + the file's name (shortened) + ".rpl-" + the
// writer's pid + "-" + 16 hex digits + ".tmp". The fixed marker, the pid
// and the fixed-width random part make them recognisable, so that one left
// behind by a killed writer can be found later without touching anything
// else in the folder.
constexpr char kTempMarker[] = ".rpl-";
constexpr char kTempSuffix[] = ".tmp";
constexpr size_t kTempRandomDigits = 16;

// A name for the new file that no other writer of this process picks; the
// open with O_EXCL settles races with other processes.
std::string TemporaryName(const std::string& final_path) {
  static std::atomic<uint64_t> counter{0};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (counter.fetch_add(1) << 32);
  char random[kTempRandomDigits + 1];
  std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(mix));
  const std::string folder = FolderOf(final_path);
  // The name is shortened so that the temporary name stays within NAME_MAX.
  const std::string name = final_path.substr(folder.size(), 200);
  return folder + "." + name + kTempMarker + std::to_string(::getpid()) + "-" + random +
         kTempSuffix;
}

// The pid in a temporary name of ours, or 0 for any other name.
pid_t TemporaryNameOwner(const std::string& name) {
  const size_t suffix = sizeof(kTempSuffix) - 1;
  const size_t marker = sizeof(kTempMarker) - 1;
  if (name.size() < 1 + 1 + marker + 1 + 1 + kTempRandomDigits + suffix || name[0] != '.' ||
      name.compare(name.size() - suffix, suffix, kTempSuffix) != 0) {
    return 0;
  }
  const size_t random_at = name.size() - suffix - kTempRandomDigits;
  for (size_t i = random_at; i < random_at + kTempRandomDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  }
  if (name[random_at - 1] != '-') return 0;
  size_t pid_at = random_at - 1;
  while (pid_at > 0 && name[pid_at - 1] >= '0' && name[pid_at - 1] <= '9') --pid_at;
  const size_t digits = random_at - 1 - pid_at;
  if (digits == 0 || digits > 9 || name[pid_at] == '0' || pid_at < 1 + 1 + marker ||
      name.compare(pid_at - marker, marker, kTempMarker) != 0) {
    return 0;
  }
  return static_cast<pid_t>(std::stol(name.substr(pid_at, digits)));
}

std::string NameOf(const std::string& path) { return path.substr(FolderOf(path).size()); }

// The temporary files this process has open now (by their names, unique
// through their random part), and the folders whose leftovers were already
// looked for. A folder whose temporary file could not be removed (it turned
// read-only) is looked at again by its next writer.
struct eTemporaries {
  eCriticalSection lock;
  std::set<std::string> open GUARDED_BY(lock);
  std::set<std::string> swept GUARDED_BY(lock);
};

eTemporaries& Temporaries() {
  static eTemporaries* temporaries = new eTemporaries;  // used until the process ends
  return *temporaries;
}

void ForgetTemporary(const std::string& temp_path, bool removed) {
  eTemporaries& t = Temporaries();
  eCriticalSectionScope guard(t.lock);
  t.open.erase(NameOf(temp_path));
  if (!removed) t.swept.erase(FolderOf(temp_path));
}

// Removes `temp_path` after a failure; a file that stays (the folder turned
// read-only) is left for the folder's next writer or the next start.
void RemoveTemporary(const std::string& temp_path) {
  const bool removed = ::unlink(temp_path.c_str()) == 0 || errno == ENOENT;
  ForgetTemporary(temp_path, removed);
}

// True when the writer `pid` cannot be writing the temporary file `name`
// any more.
bool IsLeftOver(pid_t pid, const std::string& name) {
  if (pid == ::getpid()) {
    // The same pid as an earlier, ended process (a container gives its
    // program the same pid at every start): ours only while it is open.
    eTemporaries& t = Temporaries();
    eCriticalSectionScope guard(t.lock);
    return t.open.count(name) == 0;
  }
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

size_t RemoveStaleTemporaries(const std::string& folder) {
  std::string dir = folder.empty() ? std::string("./") : folder;
  if (dir.back() != '/') dir += '/';
  {
    eTemporaries& t = Temporaries();
    eCriticalSectionScope guard(t.lock);
    t.swept.insert(dir);
  }
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return 0;
  size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    const pid_t pid = TemporaryNameOwner(name);
    if (pid <= 0) continue;
    const std::string path = dir + name;
    struct stat st;
    // Only a regular file of this user: never a link, a folder or another
    // user's file, whatever its name.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    if (!IsLeftOver(pid, name)) continue;
    if (::unlink(path.c_str()) == 0) {
      ++removed;
    } else {
      eTemporaries& t = Temporaries();
      eCriticalSectionScope guard(t.lock);
      t.swept.erase(dir);
    }
  }
  ::closedir(listing);
  if (removed > 0) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[IO] %1% temporary file(s) left by an ended writer removed from %2%") %
                           removed % dir);
  }
  return removed;
}

namespace {

// Looks for leftovers in the folder of `final_path` once per process (and
// again after a removal there failed).
void SweepFolderOnce(const std::string& final_path) {
  std::string dir = FolderOf(final_path);
  if (dir.empty()) dir = "./";
  {
    eTemporaries& t = Temporaries();
    eCriticalSectionScope guard(t.lock);
    if (t.swept.count(dir) != 0) return;
  }
  static_cast<void>(RemoveStaleTemporaries(dir));
}

}  // namespace

eFileReplacement::~eFileReplacement() { Abandon(); }

int eFileReplacement::Open(const std::string& path, mode_t create_mode, int access) {
  Abandon();
  std::string target = path;
  if (target.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (!ResolveLinks(target)) return -1;
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe is written in place: renaming a file over it would
    // destroy the node.
    fd_ = ::open(target.c_str(), access | O_CLOEXEC);
    if (fd_ < 0) return -1;
    in_place_ = true;
    final_path_ = target;
    return fd_;
  }
  if (exists && ::access(target.c_str(), W_OK) != 0) return -1;  // read-only stays so
  SweepFolderOnce(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TemporaryName(target);
    {
      // Registered before it exists, so that a sweep never takes it for a
      // leftover.
      eTemporaries& t = Temporaries();
      eCriticalSectionScope guard(t.lock);
      t.open.insert(NameOf(temp));
    }
    fd_ = ::open(temp.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd_ >= 0) {
      temp_path_ = std::move(temp);
      break;
    }
    const int saved = errno;
    ForgetTemporary(temp, true);
    errno = saved;
    if (errno != EEXIST) return -1;
  }
  if (fd_ < 0) return -1;
  if (exists) {
    // The new file takes the old one's place with its permissions (and, when
    // we may, its owner), as writing into the old file would have kept them.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      (void)::fchown(fd_, st.st_uid, st.st_gid);
    }
    (void)::fchmod(fd_, st.st_mode & 07777);
  }
  final_path_ = target;
  return fd_;
}

bool eFileReplacement::WriteAll(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = ::write(fd_, bytes, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) {
      errno = EIO;
      return false;
    }
    bytes += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

bool eFileReplacement::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  // The bytes reach the disk before the new file takes the name, so a power
  // loss right after the rename cannot leave an empty file under it.
  bool ok = in_place_ || ::fsync(fd) == 0;
  // close(2) reports late write errors (quota, network file systems).
  if (::close(fd) != 0) ok = false;
  if (in_place_) {
    in_place_ = false;
    return ok;
  }
  if (ok) ok = ::rename(temp_path_.c_str(), final_path_.c_str()) == 0;
  if (ok) {
    ForgetTemporary(temp_path_, true);
  } else {
    const int saved = errno;
    RemoveTemporary(temp_path_);
    errno = saved;
  }
  temp_path_.clear();
  return ok;
}

void eFileReplacement::Abandon() {
  if (fd_ < 0) return;
  const int saved = errno;
  ::close(fd_);
  fd_ = -1;
  if (!in_place_) RemoveTemporary(temp_path_);
  in_place_ = false;
  temp_path_.clear();
  errno = saved;
}

bool ReplaceFileContent(const std::string& path, const void* data, size_t size,
                        mode_t create_mode) {
  eFileReplacement out;
  if (out.Open(path, create_mode) < 0) return false;
  if (!out.WriteAll(data, size)) {
    out.Abandon();
    return false;
  }
  return out.Commit();
}

bool WriteKeptFile(const std::string& path, const std::string& text) {
  eFileReplacement out;
  if (out.Open(path, 0600) < 0) return false;
  if ((!out.IsInPlace() && ::fchmod(out.fd(), 0600) != 0) || !out.WriteAll(text.data(), text.size())) {
    out.Abandon();
    return false;
  }
  return out.Commit();
}

namespace {

// Reads at most 4 KiB of the regular file at `path`, never through a
// symbolic link and never waiting on a pipe. False with errno set.
bool ReadSmallRegularFile(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  char buffer[4096];
  bool ok = true;
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer) - out.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() >= sizeof(buffer)) break;
  }
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace

std::string ReadKeptFile(const std::string& path) {
  std::string out;
  if (!ReadSmallRegularFile(path, out)) out.clear();
  return out;
}

std::string KeptRandomValue(const std::string& data_folder, const char* name, size_t bytes,
                            const std::function<std::string(const std::string&)>& parse,
                            const char* what, eKeptValueStatus* status) {
  eKeptValueStatus ignored;
  eKeptValueStatus& result = status != nullptr ? *status : ignored;
  result = eKeptValueStatus::kUnavailable;
  if (data_folder.empty()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[IO] no data folder to keep the %1% in") % what);
    return std::string();
  }
  std::string path = data_folder;
  if (path.back() != '/') path += '/';
  path += name;

  // Anything under the name is the value kept earlier: what was derived from
  // it (keys, identities) is lost with it, so a file that cannot be used is
  // reported and left as it is, never replaced. Only a missing file gets a
  // fresh value.
  struct stat st {};
  const bool present = ::lstat(path.c_str(), &st) == 0;
  if (present || errno != ENOENT) {
    std::string damage;
    std::string content;
    if (!present) {
      damage = std::string("it cannot be looked at: ") + strerror(errno);
    } else if (S_ISLNK(st.st_mode)) {
      damage = "it is a symbolic link";
    } else if (!S_ISREG(st.st_mode)) {
      damage = "it is not a regular file";
    } else if (!ReadSmallRegularFile(path, content)) {
      damage = std::string("it cannot be read: ") + strerror(errno);
    } else {
      const std::string kept = parse(content);
      if (!kept.empty()) {
        result = eKeptValueStatus::kKept;
        return kept;
      }
      damage = (format("its %1% byte(s) hold no valid value") % content.size()).str();
    }
    result = eKeptValueStatus::kDamaged;
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[IO] the %1% in %2% cannot be used (%3%); it is left as it is. "
                              "Restore it, or remove it to start with a new %1% (what was "
                              "kept under the old one is then lost)") %
                           what % path % damage);
    return std::string();
  }

  std::vector<unsigned char> random(bytes);
  size_t got = 0;
  while (got < random.size()) {
    const ssize_t n = ::getrandom(random.data() + got, random.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("[IO] no random bytes for the %1%: %2%") % what % strerror(errno));
      return std::string();
    }
    got += static_cast<size_t>(n);
  }
  const std::string value = parse(ToHex(random.data(), random.size()));
  if (value.empty()) return std::string();  // a value parse refuses: never in practice
  if (!WriteKeptFile(path, value + "\n")) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[IO] cannot keep the %1% in %2%: %3%") % what % path % strerror(errno));
    return std::string();
  }
  result = eKeptValueStatus::kCreated;
  return value;
}

}  // namespace IO
