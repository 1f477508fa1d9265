// Whole-file replacement through a temporary file and rename(2).
#include "zvk_io/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"
#include "zvk_io/internal/temporary_registry.h"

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
  fd_ = temporaries::Create(target, access, create_mode, temp_path_);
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
  // The writer's lock lives as long as one descriptor of the file is open:
  // a copy keeps it (a sweep must not take the file) until the rename.
  const int keep = in_place_ ? -1 : ::dup(fd);
  // close(2) reports late write errors (quota, network file systems).
  if (::close(fd) != 0) ok = false;
  if (in_place_) {
    in_place_ = false;
    return ok;
  }
  if (ok) ok = ::rename(temp_path_.c_str(), final_path_.c_str()) == 0;
  const int saved = errno;
  if (ok) {
    temporaries::Forget(temp_path_, true);
  } else {
    temporaries::Remove(temp_path_);
  }
  if (keep >= 0) ::close(keep);
  errno = saved;
  temp_path_.clear();
  return ok;
}

void eFileReplacement::Abandon() {
  if (fd_ < 0) return;
  const int saved = errno;
  // Removed while its lock is held, then closed.
  if (!in_place_) temporaries::Remove(temp_path_);
  ::close(fd_);
  fd_ = -1;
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
                            const char* what, eKeptValueStatus* status, const char* advice) {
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
    const std::string what_to_do =
        advice != nullptr
            ? std::string(advice)
            : (format("Restore it, or remove it to start with a new %1% (what was kept under "
                      "the old one is then lost)") %
               what)
                  .str();
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[IO] the %1% in %2% cannot be used (%3%); it is left as it is. %4%") %
                           what % path % damage % what_to_do);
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
