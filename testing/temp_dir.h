// Test support shared by every module's tests.
//
// TempDir makes a fresh private folder under $TMPDIR (or /tmp) and removes it
// with everything inside when it goes out of scope. RunCommand runs a shell
// command (used to cross-check against tools such as openssl, sqlite3, unzip)
// and returns its exit status and standard output.
#pragma once

#include <string>

namespace zvk_testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Path of a file or folder inside the temporary folder.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct CommandResult {
  int status = -1;  // exit code, or -1 when the command could not run
  std::string output;
};

// Runs `command` through /bin/sh; standard error is not captured unless the
// command redirects it.
CommandResult RunCommand(const std::string& command);

// Writes `data` to `path`, replacing the file. Returns false on failure.
bool WriteFile(const std::string& path, const std::string& data);
// Reads the whole file, or returns an empty string when it cannot be read.
std::string ReadFile(const std::string& path);

// Quotes a text for the shell (single quotes).
std::string ShellQuote(const std::string& text);

// True when `program` is found on PATH.
bool HaveProgram(const std::string& program);

// An ephemeral TCP port on 127.0.0.1 that was free a moment ago.
int FreeTcpPort();

// A loopback TCP port that refuses every connection for as long as this
// object lives: a socket is bound to it and never listens, so no other
// process can take the port in the meantime (as it could a port that was
// merely free a moment ago).
class RefusingTcpPort {
 public:
  RefusingTcpPort();
  ~RefusingTcpPort();
  RefusingTcpPort(const RefusingTcpPort&) = delete;
  RefusingTcpPort& operator=(const RefusingTcpPort&) = delete;
  int port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = -1;
};

}  // namespace zvk_testing
