// Replacement temporaries: their names, the writer's lock and the sweep.
#include "zvk_io/file_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"
#include "zvk_io/internal/temporary_registry.h"

namespace IO {

namespace {

// The temporary names: "." + the file's name (shortened) + ".rpl-" + the
// writer's pid + "-" + 16 hex digits + ".tmp". The fixed marker and the
// fixed-width random part make them recognisable, so that one left behind by
// a killed writer can be found later without touching anything else in the
// folder.
constexpr char kTempMarker[] = ".rpl-";
constexpr char kTempSuffix[] = ".tmp";
constexpr size_t kTempRandomDigits = 16;

// Bounds of a tree sweep: the folders it opens in all.
constexpr size_t kMaxSweptFolders = 4096;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) { return path.substr(FolderOf(path).size()); }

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

// The temporary files this process is writing now (by their names, unique
// through their random part), and the folders whose leftovers were already
// looked for. A name is registered before its file exists, so that a sweep
// of this process never takes a file for a leftover in the moment between
// its creation and its lock. A folder whose temporary file could not be
// removed (it turned read-only) is looked at again by its next writer.
struct eTemporaries {
  eCriticalSection lock;
  std::set<std::string> open GUARDED_BY(lock);
  std::set<std::string> swept GUARDED_BY(lock);
};

eTemporaries& Temporaries() {
  static eTemporaries* temporaries = new eTemporaries;  // used until the process ends
  return *temporaries;
}

bool IsOpenHere(const std::string& name) {
  eTemporaries& t = Temporaries();
  eCriticalSectionScope guard(t.lock);
  return t.open.count(name) != 0;
}

void MarkSwept(const std::string& dir, bool swept) {
  eTemporaries& t = Temporaries();
  eCriticalSectionScope guard(t.lock);
  if (swept) {
    t.swept.insert(dir);
  } else {
    t.swept.erase(dir);
  }
}

// A whole-file lock of the open file description `fd`: `type` F_WRLCK for the
// writer, F_RDLCK for the sweep's test.
struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = 0;
  return lock;
}

// What the sweep learnt of a temporary by its lock.
enum class eHolder { kNone, kLive, kUnknown };

// Tries to take the lock of the temporary open as `fd` (a read lock, or a
// write lock when `fd` is open for writing only): kNone when it could (no
// writer holds it; the lock is then held until `fd` closes), kLive when a
// writer holds it, kUnknown when the file system keeps no such locks.
eHolder TryLock(int fd, bool write_only) {
  struct flock lock = WholeFile(write_only ? F_WRLCK : F_RDLCK);
  while (true) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return eHolder::kNone;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EACCES ? eHolder::kLive : eHolder::kUnknown;
  }
}

// Removes the temporary `name` of the folder open as `dir_fd` when no live
// writer has it. Only a regular file of this user goes: never a link, a
// folder or another user's file, whatever its name. -1 when a removal
// failed, 1 when one was removed, else 0.
int RemoveIfLeftOver(int dir_fd, const std::string& name) {
  const pid_t pid = TemporaryNameOwner(name);
  if (pid <= 0 || IsOpenHere(name)) return 0;
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  bool write_only = false;
  int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | kFlags);
  if (fd < 0 && errno == EACCES) {
    // A copy of a target that its owner may write but not read (it got the
    // target's permission bits); opening it to write changes nothing in it.
    write_only = true;
    fd = ::openat(dir_fd, name.c_str(), O_WRONLY | kFlags);
  }
  if (fd < 0) return 0;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return 0;
  }
  eHolder holder = TryLock(fd, write_only);
  if (holder == eHolder::kUnknown) {
    // A file system without these locks: only the pid can tell, as well as
    // it can (a writer in another pid namespace is not seen there).
    holder = ::kill(pid, 0) != 0 && errno == ESRCH ? eHolder::kNone : eHolder::kLive;
  }
  int result = 0;
  if (holder == eHolder::kNone) {
    // The name must still be the file that was locked: it is removed while
    // the lock is held, so a writer that made it a moment ago and waits for
    // its lock sees it gone and makes another.
    struct stat now;
    if (::fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino) {
      result = ::unlinkat(dir_fd, name.c_str(), 0) == 0 ? 1 : -1;
    }
  }
  ::close(fd);
  return result;
}

// The state of one tree sweep.
struct eSweep {
  int max_depth = 0;
  size_t folders = 0;
  size_t removed = 0;
  bool cut = false;
};

// Sweeps the folder open as `dir_fd` (taken over and closed), shown as `dir`
// (ending in "/"), and the folders below it down to the sweep's depth.
void SweepFolder(int dir_fd, const std::string& dir, int depth, eSweep& sweep) {
  DIR* listing = ::fdopendir(dir_fd);
  if (listing == nullptr) {
    ::close(dir_fd);
    return;
  }
  ++sweep.folders;
  MarkSwept(dir, true);
  size_t removed = 0;
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
      if (depth < sweep.max_depth) folders.push_back(name);
      if (entry->d_type == DT_DIR) continue;
    }
    const int result = RemoveIfLeftOver(::dirfd(listing), name);
    if (result > 0) ++removed;
    if (result < 0) MarkSwept(dir, false);
  }
  if (removed > 0) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[IO] %1% temporary file(s) left by an ended writer removed from %2%") %
                           removed % dir);
  }
  sweep.removed += removed;
  for (const std::string& name : folders) {
    if (sweep.folders >= kMaxSweptFolders) {
      sweep.cut = true;
      break;
    }
    // O_NOFOLLOW: a link to a folder is not the tree's own folder.
    const int sub = ::openat(::dirfd(listing), name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) SweepFolder(sub, dir + name + "/", depth + 1, sweep);
  }
  ::closedir(listing);
}

size_t Sweep(const std::string& folder, int max_depth) {
  std::string dir = folder.empty() ? std::string("./") : folder;
  if (dir.back() != '/') dir += '/';
  MarkSwept(dir, true);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  eSweep sweep;
  sweep.max_depth = max_depth < 0 ? 0 : max_depth;
  SweepFolder(fd, dir, 0, sweep);
  if (sweep.cut) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[IO] the sweep of %1% stopped after %2% folders") % dir %
                           sweep.folders);
  }
  return sweep.removed;
}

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
  static_cast<void>(Sweep(dir, 0));
}

// Takes the writer's lock on the new temporary `fd`, waiting out a sweep that
// is looking at it, and checks that `path` still names it (that sweep may
// have taken it for a leftover). False with errno set (ENOENT when the name
// went); true, without a lock, on a file system that keeps no such locks.
bool LockAsWriter(int fd, const std::string& path) {
  struct flock lock = WholeFile(F_WRLCK);
  while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) return true;
    return false;
  }
  struct stat mine;
  struct stat named;
  if (::fstat(fd, &mine) != 0) return false;
  if (::lstat(path.c_str(), &named) != 0) return false;
  if (named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) {
    errno = ENOENT;
    return false;
  }
  return true;
}

}  // namespace

size_t RemoveStaleTemporaries(const std::string& folder) { return Sweep(folder, 0); }

size_t RemoveStaleTemporariesInTree(const std::string& folder, int max_depth) {
  return Sweep(folder, max_depth);
}

namespace temporaries {

int Create(const std::string& final_path, int access, mode_t create_mode, std::string& temp_path) {
  SweepFolderOnce(final_path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TemporaryName(final_path);
    {
      eTemporaries& t = Temporaries();
      eCriticalSectionScope guard(t.lock);
      t.open.insert(NameOf(temp));
    }
    const int fd = ::open(temp.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd >= 0 && LockAsWriter(fd, temp)) {
      temp_path = std::move(temp);
      return fd;
    }
    const int saved = errno;
    if (fd >= 0) {
      ::close(fd);
      // Taken by a sweep of another process between its creation and the
      // lock: it is gone, so another name is tried.
      if (saved != ENOENT) static_cast<void>(::unlink(temp.c_str()));
    }
    Forget(temp, true);
    errno = saved;
    if (fd < 0 ? errno != EEXIST : errno != ENOENT) return -1;
  }
  return -1;
}

void Forget(const std::string& temp_path, bool removed) {
  eTemporaries& t = Temporaries();
  eCriticalSectionScope guard(t.lock);
  t.open.erase(NameOf(temp_path));
  if (!removed) t.swept.erase(FolderOf(temp_path));
}

void Remove(const std::string& temp_path) {
  const bool removed = ::unlink(temp_path.c_str()) == 0 || errno == ENOENT;
  Forget(temp_path, removed);
}

}  // namespace temporaries

}  // namespace IO
