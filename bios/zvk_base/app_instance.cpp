// The application-instance block as a memory-mapped file in /dev/shm.
#include "zvk_base/app_instance.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace {

constexpr const char* kFolder = "/dev/shm/";
constexpr const char* kPrefix = "zvk_instance.";
// Lock bytes past the block: the guard and the presence mark.
constexpr long kGuardByte = 1024;
constexpr long kPresenceByte = 1025;
// Longest encoded name kept as it is; longer ones are cut and hashed.
constexpr size_t kMaxEncodedName = 180;
// Opening races with a last instance that removes the file: retry a few
// times.
constexpr int kOpenAttempts = 8;

uint64_t Fnv1a(const char* text) {
  uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    hash ^= *p;
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string ErrorText() { return std::strerror(errno); }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string eApplicationInstance::BlockPath(const char* application_name) {
  std::string encoded;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(application_name); *p; ++p) {
    const unsigned char c = *p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-') {
      encoded.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%%%02X", c);
      encoded += hex;
    }
  }
  if (encoded.size() > kMaxEncodedName) {
    char hash[24];
    std::snprintf(hash, sizeof(hash), "~%016llx",
                  static_cast<unsigned long long>(Fnv1a(application_name)));
    encoded.resize(kMaxEncodedName);
    encoded += hash;
  }
  return std::string(kFolder) + kPrefix + std::to_string(geteuid()) + "." + encoded;
}

bool eApplicationInstance::Lock(int type, long start, bool wait) {
  struct flock lock;
  std::memset(&lock, 0, sizeof(lock));
  lock.l_type = static_cast<short>(type);
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = 1;
  const int command = wait ? F_OFD_SETLKW : F_OFD_SETLK;
  while (fcntl(fd_, command, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void eApplicationInstance::Unlock(long start) { Lock(F_UNLCK, start, false); }

eApplicationInstance::eApplicationInstance(const char* application_name) {
  if (application_name == nullptr) return;
  path_ = BlockPath(application_name);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (Open(path_)) return;
    if (fd_ == -2) {  // the file went away under us: open it again
      fd_ = -1;
      continue;
    }
    return;
  }
  xConsole::WarningS(__FILE__, __LINE__,
                     format("[eApplicationInstance] %1%: the block keeps disappearing") % path_);
}

// One attempt. True when done (with or without a view); false with fd_ == -2
// when the file was removed meanwhile, false with fd_ == -1 on a failure.
bool eApplicationInstance::Open(const std::string& path) {
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[eApplicationInstance] cannot open %1%: %2%") % path % ErrorText());
    fd_ = -1;
    return false;
  }
  auto fail = [this](const std::string& text) {
    xConsole::WarningS(__FILE__, __LINE__, format("[eApplicationInstance] %1%") % text);
    Unlock(kPresenceByte);
    Unlock(kGuardByte);
    close(fd_);
    fd_ = -1;
    return false;
  };
  if (!Lock(F_WRLCK, kGuardByte, true)) return fail("cannot lock " + path + ": " + ErrorText());

  struct stat opened;
  struct stat named;
  if (fstat(fd_, &opened) != 0) return fail("cannot inspect " + path + ": " + ErrorText());
  if (!S_ISREG(opened.st_mode) || opened.st_uid != geteuid()) {
    return fail(path + " is not a file of this user");
  }
  if (opened.st_nlink == 0 || stat(path.c_str(), &named) != 0 || !SameFile(opened, named)) {
    // The last instance removed the file while this one waited for the
    // guard: the next attempt opens (or creates) the current file.
    Unlock(kGuardByte);
    close(fd_);
    fd_ = -2;
    return false;
  }

  if (Lock(F_WRLCK, kPresenceByte, false)) {
    // Nobody holds the block: it is new (or left over by a crash) and starts
    // as zeros.
    if (ftruncate(fd_, 0) != 0 || ftruncate(fd_, kBlockSize) != 0) {
      return fail("cannot size " + path + ": " + ErrorText());
    }
    if (!Lock(F_RDLCK, kPresenceByte, false)) {
      return fail("cannot mark " + path + ": " + ErrorText());
    }
  } else {
    if (errno != EAGAIN && errno != EACCES) {
      return fail("cannot lock " + path + ": " + ErrorText());
    }
    already_running_ = true;
    if (!Lock(F_RDLCK, kPresenceByte, true)) {
      return fail("cannot mark " + path + ": " + ErrorText());
    }
    if (opened.st_size < static_cast<off_t>(kBlockSize) && ftruncate(fd_, kBlockSize) != 0) {
      return fail("cannot size " + path + ": " + ErrorText());
    }
  }

  void* view = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (view == MAP_FAILED) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[eApplicationInstance] cannot map %1%: %2%") % path % ErrorText());
  } else {
    view_ = view;
  }
  Unlock(kGuardByte);
  return true;
}

eApplicationInstance::~eApplicationInstance() {
  if (fd_ < 0) return;
  Lock(F_WRLCK, kGuardByte, true);
  if (view_ != nullptr) {
    munmap(view_, kBlockSize);
    view_ = nullptr;
  }
  Unlock(kPresenceByte);
  if (Lock(F_WRLCK, kPresenceByte, false)) {
    // The last instance: the block goes with it.
    struct stat opened;
    struct stat named;
    if (fstat(fd_, &opened) == 0 && stat(path_.c_str(), &named) == 0 && SameFile(opened, named)) {
      unlink(path_.c_str());
    }
    Unlock(kPresenceByte);
  }
  // Explicit unlocks: a forked child may share this open file description,
  // and closing would then release nothing.
  Unlock(kGuardByte);
  close(fd_);
  fd_ = -1;
}

unsigned eApplicationInstance::Read(void* destination, unsigned length) {
  if (view_ == nullptr || destination == nullptr) return 0;
  const unsigned n = length < kBlockSize ? length : kBlockSize;
  const bool locked = Lock(F_RDLCK, kGuardByte, true);
  std::memcpy(destination, view_, n);
  if (locked) Unlock(kGuardByte);
  return n;
}

unsigned eApplicationInstance::Write(const void* source, unsigned length) {
  if (view_ == nullptr || source == nullptr) return 0;
  const unsigned n = length < kBlockSize ? length : kBlockSize;
  const bool locked = Lock(F_WRLCK, kGuardByte, true);
  std::memcpy(view_, source, n);
  if (locked) Unlock(kGuardByte);
  return n;
}
