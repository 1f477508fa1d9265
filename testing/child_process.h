// A helper process for tests: a peer such as `openssl s_server` started by the
// test, with its standard input on a pipe and its output in a file.
//
//   zvk_testing::ChildProcess server;
//   ASSERT_TRUE(server.Start({"openssl", "s_server", "-accept", "127.0.0.1:4433", ...},
//                            dir.Path("server.out")));
//   ASSERT_TRUE(server.WaitForOutput("ACCEPT"));
//   server.Write("hello\n");
//   ...
//   server.Stop();   // also done by the destructor
//
// The process is stopped by its pid (SIGTERM, then SIGKILL) and reaped; the
// waits are bounded only so that a broken test cannot hang.
#pragma once

#include <errno.h>
#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

extern char** environ;

namespace zvk_testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `args` (args[0] is looked up on PATH) with standard output and
  // standard error appended to `outputPath`. False when it cannot start.
  bool Start(const std::vector<std::string>& args, const std::string& outputPath) {
    Stop();
    output_path_ = outputPath;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
      close(pipeFds[0]);
      close(pipeFds[1]);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[0]);
    close(out);
    if (rc != 0) {
      close(pipeFds[1]);
      return false;
    }
    pid_ = pid;
    stdin_ = pipeFds[1];
    return true;
  }

  // Writes to the process's standard input. A process that has ended gives
  // false (SIGPIPE is held back and dropped for this thread meanwhile).
  bool Write(const std::string& text) {
    if (stdin_ < 0) return false;
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
      const ssize_t n = write(stdin_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (!ok) {
      const timespec none{0, 0};
      sigtimedwait(&pipeSet, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
  }

  // Closes the process's standard input (end of file for it).
  void CloseInput() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }

  // Everything the process has written so far.
  std::string Output() const { return ReadFile(output_path_); }

  // Waits until the output contains `text`; false after `seconds`.
  bool WaitForOutput(const std::string& text, int seconds = 20) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Output().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Waits until the output contains `text`; false after `seconds` or as soon
  // as the process has ended without writing it (it is then reaped).
  bool WaitForOutputWhileRunning(const std::string& text, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Output().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || Wait(0) != -1 || pid_ <= 0) {
        return Output().find(text) != std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Starts the program that `args_for(port)` gives on a port that was free a
  // moment ago and waits for `ready` in its output. A port another process
  // took in between makes the program end without `ready`: then it tries new
  // ports. The port, or -1 (the last output stays readable).
  int StartOnFreePort(const std::function<std::vector<std::string>(int)>& args_for,
                      const std::string& outputPath, const std::string& ready, int attempts = 5) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
      const int port = FreeTcpPort();
      if (port <= 0 || !Start(args_for(port), outputPath)) return -1;
      if (WaitForOutputWhileRunning(ready)) return port;
      Stop();
    }
    return -1;
  }

  // Waits for the process to end by itself; its exit status, or -1 when it
  // did not end within `seconds` (it is then stopped).
  int Wait(int seconds = 20) {
    if (pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        CloseInput();
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (seconds == 0) return -1;  // a look only: the process runs on
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    Stop();
    return -1;
  }

  // Stops the process (SIGTERM, SIGKILL after two seconds) and reaps it.
  void Stop() {
    CloseInput();
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }

  bool Running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int status_ = -1;
  std::string output_path_;
};

}  // namespace zvk_testing
