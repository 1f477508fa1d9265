// Fault injection for tests of writers: a small file system that a test can
// fill, and a forked child in which a test can set a file-size limit or which
// it can kill in the middle of a write.
//
//   zvk_testing::SmallFileSystem fs(2 << 20);    // a 2 MiB tmpfs
//   if (!fs.Mounted()) GTEST_SKIP() << fs.SkipReason();
//   ...write under fs.Path("name") until it fails...
//   fs.Fill();     // takes every free byte left
//   fs.Release();  // gives them back
//
//   int status = zvk_testing::RunInChild([] { ...; return 0; });  // 128 + signal when killed
//
// Mounting needs root (the tests run as root here and in CI); without it the
// file system is not mounted and SkipReason says why. The tmpfs is detached
// and its folder removed when the object goes out of scope.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace zvk_testing {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(uint64_t bytes) {
    if (geteuid() != 0) {
      reason_ = "mounting a small tmpfs needs root";
      return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      reason_ = std::string("cannot mount a tmpfs: ") + strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& SkipReason() const { return reason_; }
  const std::string& path() const { return dir_.path(); }
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // Bytes still free for files.
  uint64_t FreeBytes() const {
    struct statvfs info;
    if (statvfs(dir_.path().c_str(), &info) != 0) return 0;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  }

  // Writes a filler file until the file system is full.
  void Fill() {
    const int fd = open(FillerPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(64 * 1024, 'f');
    for (size_t size = block.size(); size > 0;) {
      if (write(fd, block.data(), size) < 0) size /= 2;
    }
    close(fd);
  }
  // Removes the filler file.
  void Release() { unlink(FillerPath().c_str()); }

 private:
  std::string FillerPath() const { return dir_.Path(".filler"); }

  TempDir dir_;
  bool mounted_ = false;
  std::string reason_;
};

// Runs `body` in a forked child, which ends with its result; returns the exit
// code, or 128 + the signal number when a signal ended the child.
inline int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) _exit(body());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace zvk_testing
