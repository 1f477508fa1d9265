// Whole-file replacement through a temporary file and rename(2).
#include "zvk_io/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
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

// A name for the new file that no other writer of this process picks; the
// open with O_EXCL settles races with other processes.
std::string TemporaryName(const std::string& final_path) {
  static std::atomic<uint64_t> counter{0};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (counter.fetch_add(1) << 32);
  const std::string folder = FolderOf(final_path);
  // The name is shortened so that the temporary name stays within NAME_MAX.
  const std::string name = final_path.substr(folder.size(), 200);
  return folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(mix) + ".tmp";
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
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TemporaryName(target);
    fd_ = ::open(temp.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd_ >= 0) {
      temp_path_ = std::move(temp);
      break;
    }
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
  if (!ok) {
    const int saved = errno;
    ::unlink(temp_path_.c_str());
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
  if (!in_place_) ::unlink(temp_path_.c_str());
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

std::string ReadKeptFile(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return out;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer) - out.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() >= sizeof(buffer)) break;
  }
  ::close(fd);
  return out;
}

std::string KeptRandomValue(const std::string& data_folder, const char* name, size_t bytes,
                            const std::function<std::string(const std::string&)>& parse,
                            const char* what) {
  if (data_folder.empty()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[IO] no data folder to keep the %1% in") % what);
    return std::string();
  }
  std::string path = data_folder;
  if (path.back() != '/') path += '/';
  path += name;
  const std::string kept = parse(ReadKeptFile(path));
  if (!kept.empty()) return kept;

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
  return value;
}

}  // namespace IO
