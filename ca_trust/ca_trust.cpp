#include "ca_trust/ca_trust.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"

namespace xTransportCurl {
namespace {

// The largest certificate file read into a joined bundle.
constexpr off_t kCaFileMax = 64 * 1024 * 1024;
// How many joined bundles a process keeps for later handles; past it (a
// process that names ever new extra files) each handle gets a bundle of its
// own, closed when the handle is released.
constexpr size_t kJoinedBundlesMax = 32;

// A file descriptor closed at scope end.
class eFd {
 public:
  explicit eFd(int fd = -1) : fd_(fd) {}
  ~eFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  eFd(const eFd&) = delete;
  eFd& operator=(const eFd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// What tells one version of a file from another: a rewrite in place changes
// the change time even when the size stays and the modification time is put
// back; a replacement by rename changes the inode.
struct eFileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;

  eFileVersion() = default;
  explicit eFileVersion(const struct stat& st)
      : device(st.st_dev),
        inode(st.st_ino),
        size(st.st_size),
        modified_ns(static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec),
        changed_ns(static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec) {}
  bool operator==(const eFileVersion&) const = default;
};

// Opens `path` for reading without waiting (a FIFO without a writer would
// hold a blocking open for ever) and keeps it only when it is a regular file
// of at most kCaFileMax bytes.
[[nodiscard]] bool OpenRegular(const std::string& path, eFd& fd, struct stat& st) {
  if (path.empty()) return false;
  fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_size <= kCaFileMax;
}

// The whole of the regular file open at `fd`, `size` bytes as fstat gave.
[[nodiscard]] bool ReadAll(int fd, off_t size, std::string& text) {
  text.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // shrank while read, or failed
    done += static_cast<size_t>(n);
  }
  return true;
}

// One bundle of a system bundle and an extra file, in a sealed memory file
// that libcurl opens by its /proc path when a handle connects. Closed when
// neither the cache nor a handle holds it any more.
struct eJoinedBundle {
  std::string system;
  std::string extra;
  eFileVersion system_version;
  eFileVersion extra_version;
  std::string extra_text;
  int fd = -1;
  std::string path;

  eJoinedBundle() = default;
  eJoinedBundle(const eJoinedBundle&) = delete;
  eJoinedBundle& operator=(const eJoinedBundle&) = delete;
  ~eJoinedBundle() {
    if (fd >= 0) ::close(fd);
  }
};

using eBundlePtr = std::shared_ptr<const eJoinedBundle>;

// A sealed memory file holding `text`; -1 when it cannot be made.
int SealedMemoryFile(const std::string& text) {
  const int fd = ::memfd_create("zvk-ca-bundle", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  // The roots stay as joined: nothing in the process can change them.
  static_cast<void>(
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL));
  return fd;
}

class eJoinedBundles {
 public:
  // The bundle of `system` (may be empty: none) and `extra` for `easy`,
  // which keeps it until Release or its next For. Null when `extra` is not
  // a regular file or a bundle cannot be made. Files are opened and read
  // outside the lock; nothing under it waits for a file.
  eBundlePtr For(CURL* easy, const std::string& system, const std::string& extra) {
    eFd extra_fd;
    struct stat extra_st {};
    std::string extra_text;
    if (!OpenRegular(extra, extra_fd, extra_st) ||
        !ReadAll(extra_fd.get(), extra_st.st_size, extra_text)) {
      Release(easy);
      return nullptr;
    }
    eFd system_fd;
    struct stat system_st {};
    const bool with_system = !system.empty();
    if (with_system && !OpenRegular(system, system_fd, system_st)) {
      Release(easy);
      return nullptr;
    }
    const eFileVersion system_version = with_system ? eFileVersion(system_st) : eFileVersion();
    const eFileVersion extra_version(extra_st);
    eBundlePtr bundle;
    {
      eCriticalSectionScope scope(lock_);
      for (const eBundlePtr& cached : cached_) {
        if (cached->system == system && cached->extra == extra &&
            cached->system_version == system_version && cached->extra_version == extra_version &&
            cached->extra_text == extra_text) {
          bundle = cached;
          break;
        }
      }
    }
    if (!bundle) {
      std::string text;
      if (with_system && !ReadAll(system_fd.get(), system_st.st_size, text)) {
        Release(easy);
        return nullptr;
      }
      if (!text.empty()) text += "\n";
      text += extra_text;
      auto made = std::make_shared<eJoinedBundle>();
      made->system = system;
      made->extra = extra;
      made->system_version = system_version;
      made->extra_version = extra_version;
      made->extra_text = std::move(extra_text);
      made->fd = SealedMemoryFile(text);
      if (made->fd < 0) {
        Release(easy);
        return nullptr;
      }
      made->path = "/proc/self/fd/" + std::to_string(made->fd);
      bundle = made;
      Cache(bundle);
    }
    eCriticalSectionScope scope(lock_);
    handles_[easy] = bundle;
    return bundle;
  }

  void Release(CURL* easy) {
    eBundlePtr last;  // closed after the lock is left
    eCriticalSectionScope scope(lock_);
    const auto it = handles_.find(easy);
    if (it == handles_.end()) return;
    last = std::move(it->second);
    handles_.erase(it);
  }

  size_t Open() {
    eCriticalSectionScope scope(lock_);
    std::vector<const eJoinedBundle*> seen;
    for (const eBundlePtr& b : cached_) seen.push_back(b.get());
    for (const auto& [easy, b] : handles_) {
      bool known = false;
      for (const eJoinedBundle* s : seen) known = known || s == b.get();
      if (!known) seen.push_back(b.get());
    }
    return seen.size();
  }

 private:
  // Keeps `bundle` for later handles in place of an earlier version of the
  // same two files, which stays open only while a handle holds it.
  void Cache(const eBundlePtr& bundle) {
    eBundlePtr replaced;  // closed after the lock is left
    eCriticalSectionScope scope(lock_);
    for (eBundlePtr& cached : cached_) {
      if (cached->system == bundle->system && cached->extra == bundle->extra) {
        replaced = std::move(cached);
        cached = bundle;
        return;
      }
    }
    if (cached_.size() < kJoinedBundlesMax) cached_.push_back(bundle);
  }

  eCriticalSection lock_;
  std::vector<eBundlePtr> cached_ GUARDED_BY(lock_);
  std::unordered_map<CURL*, eBundlePtr> handles_ GUARDED_BY(lock_);
};

// Never destroyed: it is first used by a transfer, often after the client
// started, and a client shut down at exit (see ClientCreate) still makes
// transfers after the statics made since its start are gone.
eJoinedBundles& JoinedBundles() {
  static eJoinedBundles* const bundles = new eJoinedBundles;  // never destroyed
  return *bundles;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FoundSystemCaBundle() {
  std::string found;
  CURL* easy = curl_easy_init();
  if (easy != nullptr) {
    char* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &info) == CURLE_OK && info != nullptr &&
        IsRegularFile(info)) {
      found = info;
    }
    info = nullptr;
    if (found.empty() && curl_easy_getinfo(easy, CURLINFO_CAPATH, &info) == CURLE_OK &&
        info != nullptr && IsRegularFile(std::string(info) + "/ca-certificates.crt")) {
      found = std::string(info) + "/ca-certificates.crt";
    }
    curl_easy_cleanup(easy);
  }
  if (found.empty() && IsRegularFile("/etc/ssl/certs/ca-certificates.crt")) {
    found = "/etc/ssl/certs/ca-certificates.crt";
  }
  return found;
}

// The system bundle in force; never destroyed, as the joined bundles.
struct eSystemBundle {
  eCriticalSection lock;
  bool found GUARDED_BY(lock) = false;
  std::string path GUARDED_BY(lock);
  std::string chosen GUARDED_BY(lock);
};

eSystemBundle& SystemBundle() {
  static eSystemBundle* const bundle = new eSystemBundle;  // never destroyed
  return *bundle;
}

}  // namespace

std::string SystemCaBundle() {
  eSystemBundle& bundle = SystemBundle();
  eCriticalSectionScope scope(bundle.lock);
  if (!bundle.chosen.empty()) return bundle.chosen;
  if (!bundle.found) {
    bundle.path = FoundSystemCaBundle();
    bundle.found = true;
  }
  return bundle.path;
}

void UseSystemCaBundle(const std::string& path) {
  eSystemBundle& bundle = SystemBundle();
  eCriticalSectionScope scope(bundle.lock);
  bundle.chosen = path;
}

size_t OpenJoinedBundles() { return JoinedBundles().Open(); }

void ReleaseTrustedRoots(CURL* easy) {
  if (easy != nullptr) JoinedBundles().Release(easy);
}

bool SetTrustedRoots(CURL* easy, const std::string& extra_ca_file,
                     const std::string& system_bundle) {
  if (easy == nullptr) return false;
  const std::string system = system_bundle.empty() ? SystemCaBundle() : system_bundle;
  const char* const no_folder = nullptr;
  const auto system_alone = [&] {
    if (system.empty()) return true;  // libcurl's defaults
    return curl_easy_setopt(easy, CURLOPT_CAINFO, system.c_str()) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_CAPATH, no_folder) == CURLE_OK;
  };
  if (extra_ca_file.empty()) {
    ReleaseTrustedRoots(easy);
    return system_alone();
  }
  const eBundlePtr joined = JoinedBundles().For(easy, system, extra_ca_file);
  if (!joined) {
    // The extra file is refused: the system roots alone, so that a caller
    // that goes on connects to no server the extra file was to vouch for.
    static_cast<void>(system_alone());
    return false;
  }
  if (curl_easy_setopt(easy, CURLOPT_CAINFO, joined->path.c_str()) != CURLE_OK) return false;
  // Without a system bundle file libcurl's certificate folder stays beside
  // the extra file.
  if (system.empty()) return true;
  return curl_easy_setopt(easy, CURLOPT_CAPATH, no_folder) == CURLE_OK;
}

}  // namespace xTransportCurl
