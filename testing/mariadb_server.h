// A MariaDB server for tests, started from testing/mariadb_server.sh.
//
// The server runs on 127.0.0.1 with a free port, its data folder, socket and
// TLS certificate in a temporary folder, and a test account ('tester' with a
// random password on the database "testdb"). Tests of one executable share
// one server, started on first use and stopped (by its pid) at exit:
//
//   TEST(MySQL, Something) {
//     zvk_testing::MariaDbServer& server = zvk_testing::MariaDbServer::Shared();
//     ZVK_REQUIRE_MARIADB(server);          // skip, or fail when CI=true
//     ... server.port(), server.password() ...
//     auto rows = server.ClientSql("SELECT msg FROM log_x");   // the mariadb CLI
//   }
//
// When the server cannot start (the packages are missing on a developer's
// machine), ZVK_REQUIRE_MARIADB skips the test with the reason; with the
// environment variable CI=true it fails instead, so that CI never passes
// silently without the server. The server is also stopped when the test
// process dies (the script watches its pid).
//
// Header only: it uses only the helpers of testing/temp_dir.h and
// testing/test_peer_require.h.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"

namespace zvk_testing {

class MariaDbServer {
 public:
  // `tls`: the server offers TLS with a certificate made at its start (for
  // 127.0.0.1 and localhost, signed by ca_file()).
  explicit MariaDbServer(bool tls = true) : tls_(tls) {}
  ~MariaDbServer() { Stop(); }
  MariaDbServer(const MariaDbServer&) = delete;
  MariaDbServer& operator=(const MariaDbServer&) = delete;

  // The server of this test executable, started on the first call.
  static MariaDbServer& Shared() {
    static MariaDbServer server;
    static const bool started = server.Start();
    (void)started;
    return server;
  }

  // The control script beside this header (ZVK_MARIADB_SCRIPT overrides it).
  static std::string Script() {
    return PeerScript("ZVK_MARIADB_SCRIPT", __FILE__, "mariadb_server.sh");
  }

  // Installs (first time) and starts the server; false with Error() set.
  bool Start() {
    if (running_) return true;
    const std::string command = "ZVK_WATCH_PID=" + std::to_string(getpid()) +
                                " ZVK_MARIADB_TLS=" + (tls_ ? "1" : "0") + " bash " +
                                ShellQuote(Script()) + " start " + ShellQuote(dir_.Path("db")) +
                                " 2>&1";
    return Run(command);
  }

  // Stops (when running) and starts the server again on the same port and
  // data.
  bool Restart() {
    if (info_.empty()) return Start();
    running_ = false;
    return Run("bash " + ShellQuote(Script()) + " restart " + ShellQuote(dir_.Path("db")) +
               " 2>&1");
  }

  // Stops the server only (the data stay); Start or Restart brings it back.
  void StopServer() {
    RunCommand("bash " + ShellQuote(Script()) + " stop " + ShellQuote(dir_.Path("db")) +
               " >/dev/null 2>&1");
    running_ = false;
  }

  // Stops the server by its pid.
  void Stop() {
    if (info_.empty()) return;
    StopServer();
  }

  bool IsRunning() const { return running_; }
  const std::string& Error() const { return error_; }

  int port() const { return std::atoi(Get("port").c_str()); }
  std::string socket() const { return Get("socket"); }
  std::string database() const { return Get("database"); }
  std::string user() const { return Get("user"); }
  std::string password() const { return Get("password"); }
  // The CA that signed the server's certificate (empty without TLS).
  std::string ca_file() const { return Get("ca"); }
  std::string folder() const { return Get("dir"); }

  // Runs `sql` with the mariadb command-line client as the test account over
  // TCP (an outside client); rows come tab-separated without a header.
  CommandResult ClientSql(const std::string& sql) const {
    return RunCommand("mariadb --defaults-file=" + ShellQuote(client_config_) + " -N -B -e " +
                      ShellQuote(sql) + " 2>&1");
  }
  // Runs `sql` as the server's administrator over the socket.
  CommandResult AdminSql(const std::string& sql) const {
    return RunCommand("bash " + ShellQuote(Script()) + " sql " + ShellQuote(dir_.Path("db")) + " " +
                      ShellQuote(sql) + " 2>&1");
  }

 private:
  std::string Get(const std::string& key) const {
    const auto it = info_.find(key);
    return it == info_.end() ? std::string() : it->second;
  }

  bool Run(const std::string& command) {
    const CommandResult result = RunCommand(command);
    if (result.status != 0) {
      error_ = "mariadb_server.sh failed (status " + std::to_string(result.status) +
               "): " + result.output;
      return false;
    }
    zvk_testing::ReadPeerInfo(result.output, info_);
    if (port() <= 0) {
      error_ = "mariadb_server.sh printed no port: " + result.output;
      return false;
    }
    client_config_ = dir_.Path("client.cnf");
    WriteFile(client_config_, "[client]\nhost=127.0.0.1\nport=" + std::to_string(port()) +
                                  "\nuser=" + user() + "\npassword=" + password() +
                                  "\ndatabase=" + database() +
                                  "\ndefault-character-set=utf8mb4\n");
    RunCommand("chmod 600 " + ShellQuote(client_config_));
    running_ = true;
    error_.clear();
    return true;
  }

  const bool tls_;
  TempDir dir_;
  std::map<std::string, std::string> info_;
  std::string client_config_;
  std::string error_;
  bool running_ = false;
};

}  // namespace zvk_testing

// Skips the test when the MariaDB server did not start (fails when CI=true).
#define ZVK_REQUIRE_MARIADB(server)                                                          \
  ZVK_REQUIRE_OR_SKIP((server).IsRunning(),                                                  \
                      "the MariaDB test server (testing/mariadb_server.sh) did not start: " + \
                          (server).Error())
