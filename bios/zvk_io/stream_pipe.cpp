// The child-output pipe and the library version list.
#include "zvk_io/internal/stream_pipe.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "zvk_base/format.h"

extern char** environ;

namespace IO {

ePipe::~ePipe() { Close(); }

bool ePipe::Create() {
  Close();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  // A larger buffer is a wish: the system may cap it.
  ::fcntl(write_fd_, F_SETPIPE_SZ, kPipeSize);
  return true;
}

pid_t ePipe::Spawn(const std::vector<std::string>& argv) {
  if (write_fd_ < 0 || argv.empty()) return -1;
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
  // dup2 clears close-on-exec on the copies, so only stdout and stderr of
  // the child hold the write end.
  ::posix_spawn_file_actions_adddup2(&actions, write_fd_, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, write_fd_, STDERR_FILENO);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  CloseWriteEnd();
  return rc == 0 ? pid : -1;
}

bool ePipe::Read(std::string& out) {
  if (read_fd_ < 0) return false;
  char chunk[kReadChunk];
  for (;;) {
    ssize_t got = ::read(read_fd_, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out.append(chunk, static_cast<size_t>(got));
    return true;
  }
}

void ePipe::CloseWriteEnd() {
  if (write_fd_ >= 0) ::close(write_fd_);
  write_fd_ = -1;
}

void ePipe::Close() {
  CloseWriteEnd();
  if (read_fd_ >= 0) ::close(read_fd_);
  read_fd_ = -1;
}

void eLibraryVersions::Add(const std::string& library, const std::string& version) {
  items_.emplace_back(library, version);
}

std::string eLibraryVersions::ToString() const {
  std::string text;
  for (const auto& [library, version] : items_) {
    text += (format("library: %1%, version: %2%\n") % library % version).str();
  }
  return text;
}

}  // namespace IO
