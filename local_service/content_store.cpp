// The resource payload files of the local service's data gateway.
#include "local_service/internal/content_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "zvk_crypto/cryptopp_hash.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace xLocalService {

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool MakePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / folder %1% cannot be made: %2%") % path %
                           std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    xConsole::WarningS(__FILE__, __LINE__, format("LOCAL / %1% is not a folder") % path);
    return false;
  }
  return true;
}

bool WritePrivateFile(const std::string& path, const std::string& data) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

eContentStore::eContentStore(std::string folder) : folder_(std::move(folder)) {}

bool eContentStore::Open() { return MakePrivateFolder(folder_); }

std::string eContentStore::PathOf(const std::string& link) const {
  xCrypt::eHash sha256(xCrypt::eHash::kSHA256);
  // An empty link has no digest; it names a file of its own all the same.
  const std::string digest = link.empty() ? std::string(32, '\0') : sha256.Calculate(link);
  return folder_ + "/" + ToHex(digest);
}

uint64_t eContentStore::SizeOf(const std::string& link) const {
  struct stat st {};
  if (::stat(PathOf(link).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool eContentStore::Discard(const std::string& link) {
  eCriticalSectionScope guard(lock_);
  return ::truncate(PathOf(link).c_str(), 0) == 0 || errno == ENOENT;
}

bool eContentStore::Append(const std::string& link, const std::string& bytes) {
  eCriticalSectionScope guard(lock_);
  const std::string path = PathOf(link);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / content file cannot be opened: %1%") % std::strerror(errno));
    return false;
  }
  const off_t end = ::lseek(fd, 0, SEEK_END);
  bool ok = end >= 0 && WriteAll(fd, bytes.data(), bytes.size());
  if (!ok) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / content write failed: %1%") % std::strerror(errno));
    // Back to the whole chunks written before.
    if (end >= 0) static_cast<void>(::ftruncate(fd, end));
  }
  ::close(fd);
  return ok;
}

bool eContentStore::Read(const std::string& link, uint64_t offset, uint32_t length,
                         std::string& out) const {
  out.clear();
  const int fd = ::open(PathOf(link).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.resize(length);
  size_t done = 0;
  while (done < length) {
    const ssize_t n =
        ::pread(fd, &out[done], length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return done > 0 || length == 0;
}

}  // namespace xLocalService
