// Mail servers for tests, started from testing/mail_servers.sh: Dovecot IMAP
// (plain with STARTTLS, and IMAPS) on free loopback ports with a temporary
// configuration and one passwd-file user, and, when asked for, Postfix SMTP
// delivering into the same mailbox. Tests of one executable share one set of
// servers, started on first use and stopped (by pid) at exit:
//
//   TEST(Imap, Something) {
//     zvk_testing::MailServers& servers = zvk_testing::MailServers::Shared();
//     ZVK_REQUIRE_MAIL_SERVERS(servers);       // skip, or fail when CI=true
//     ASSERT_TRUE(servers.AppendMessage("INBOX", rfc822_text));   // with curl
//     zvk_testing::ImapConnection imap;
//     ASSERT_TRUE(imap.Open(servers.imap_port()));
//     ASSERT_TRUE(imap.Login(servers.user(), servers.password()));
//     auto lines = imap.Command("SELECT INBOX");
//   }
//
// MailServers::SharedWithSmtp() also starts Postfix (smtp_port(),
// smtps_port()); delivery through it is asynchronous, so poll the mailbox.
// The certificate of both servers is cert_file() (CN=localhost, IP
// 127.0.0.1). The servers are also stopped when the test process dies (the
// script watches its pid). They need root (Dovecot switches to the mail
// user); without root or without the packages the start fails and
// ZVK_REQUIRE_MAIL_SERVERS skips, or fails in CI.
//
// Header only: it uses the helpers of testing/temp_dir.h.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"

namespace zvk_testing {

// Writes `text` to `file`, made anew (or replaced when `replace`), owned by
// the owner of `owner`: what a test puts into the user's mail store behind
// Dovecot's back must be readable and writable by its unprivileged process.
// Empty when done; otherwise what failed.
inline std::string WriteOwnedFile(const std::string& file, std::string_view text,
                                  const struct stat& owner, bool replace = false) {
  const auto failed = [&](const char* what) {
    return std::string(what) + " " + file + ": " + std::strerror(errno);
  };
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | (replace ? O_TRUNC : O_EXCL), 0600);
  if (fd < 0) return failed("create");
  std::string error;
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    error = failed("write");
  } else if (fchown(fd, owner.st_uid, owner.st_gid) != 0) {
    error = failed("chown");
  }
  close(fd);
  return error;
}

class MailServers {
 public:
  // `with_smtp`: Postfix is started too. `separator`: the hierarchy
  // delimiter of the mailbox names (0: Dovecot's default ".").
  // `mechanisms`: the SASL mechanisms offered (Dovecot's names; empty: "plain
  // login").
  explicit MailServers(bool with_smtp = false, char separator = 0,
                       std::string mechanisms = std::string())
      : with_smtp_(with_smtp), separator_(separator), mechanisms_(std::move(mechanisms)) {}
  ~MailServers() { Stop(); }
  MailServers(const MailServers&) = delete;
  MailServers& operator=(const MailServers&) = delete;

  // The Dovecot server of this test executable, started on the first call.
  static MailServers& Shared() {
    static MailServers servers(false);
    static const bool started = servers.Start();
    (void)started;
    return servers;
  }
  // A second Dovecot whose mailbox names use "/" between the levels.
  static MailServers& SharedWithSlash() {
    static MailServers servers(false, '/');
    static const bool started = servers.Start();
    (void)started;
    return servers;
  }
  // Dovecot and Postfix, started on the first call.
  static MailServers& SharedWithSmtp() {
    static MailServers servers(true);
    static const bool started = servers.Start();
    (void)started;
    return servers;
  }

  // Dovecot and Postfix whose SASL offers only `mechanisms` ("login",
  // "cram-md5", ...): one set per list, started on its first call.
  static MailServers& SharedWithSmtpMechanisms(const std::string& mechanisms) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<MailServers>> sets;
    std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<MailServers>& servers = sets[mechanisms];
    if (!servers) {
      servers = std::make_unique<MailServers>(true, 0, mechanisms);
      static_cast<void>(servers->Start());  // Error() tells why not
    }
    return *servers;
  }
  // The control script beside this header (ZVK_MAIL_SERVERS_SCRIPT overrides
  // it).
  static std::string Script() {
    return PeerScript("ZVK_MAIL_SERVERS_SCRIPT", __FILE__, "mail_servers.sh");
  }


  // Before Start: the mail location's layout, "mbox" for tests that make
  // very many folders as files (see mail_servers.sh, ZVK_MAIL_LAYOUT).
  void SetLayout(std::string layout) { layout_ = std::move(layout); }

  // Writes the configuration and starts the servers; false with Error() set.
  bool Start() {
    if (running_) return true;
    // The servers' unprivileged children must traverse the folder.
    chmod(dir_.path().c_str(), 0711);
    const std::string command = "ZVK_WATCH_PID=" + std::to_string(getpid()) +
                                " ZVK_MAIL_SMTP=" + (with_smtp_ ? "1" : "0") +
                                (separator_ != 0 ? std::string(" ZVK_MAIL_SEPARATOR=") + separator_
                                                 : std::string()) +
                                (!layout_.empty() ? " ZVK_MAIL_LAYOUT=" + ShellQuote(layout_)
                                                  : std::string()) +
                                (!mechanisms_.empty()
                                     ? " ZVK_MAIL_AUTH_MECHANISMS=" + ShellQuote(mechanisms_)
                                     : std::string()) +
                                " bash " +
                                ShellQuote(Script()) + " start " + ShellQuote(Folder()) + " 2>&1";
    const CommandResult result = RunCommand(command);
    if (result.status != 0) {
      error_ = "mail_servers.sh failed (status " + std::to_string(result.status) +
               "): " + result.output;
      return false;
    }
    zvk_testing::ReadPeerInfo(result.output, info_);
    if (imap_port() <= 0 || (with_smtp_ && smtp_port() <= 0)) {
      error_ = "mail_servers.sh printed no port: " + result.output;
      return false;
    }
    // curl reads the account from a file, not from its command line.
    curl_config_ = dir_.Path("curl.cfg");
    WriteFile(curl_config_, "user = \"" + user() + ":" + password() + "\"\n");
    chmod(curl_config_.c_str(), 0600);
    running_ = true;
    error_.clear();
    return true;
  }

  // Stops the servers by their pids.
  void Stop() {
    if (info_.empty()) return;
    RunCommand("bash " + ShellQuote(Script()) + " stop " + ShellQuote(Folder()) +
               " >/dev/null 2>&1");
    running_ = false;
    info_.clear();
  }

  bool IsRunning() const { return running_; }
  const std::string& Error() const { return error_; }

  int imap_port() const { return std::atoi(Get("imap_port").c_str()); }
  int imaps_port() const { return std::atoi(Get("imaps_port").c_str()); }
  int smtp_port() const { return std::atoi(Get("smtp_port").c_str()); }
  int smtps_port() const { return std::atoi(Get("smtps_port").c_str()); }
  std::string user() const { return Get("user"); }
  std::string password() const { return Get("password"); }
  // The user's address (user@localhost); Postfix delivers it into the mailbox.
  std::string address() const { return Get("address"); }
  // The servers' self-signed certificate, to use as the CA file.
  std::string cert_file() const { return Get("cert"); }
  std::string folder() const { return Get("dir"); }
  // The last `lines` lines of each server's log, to show why an exchange
  // with them failed.
  std::string LogTails(int lines = 40) const {
    return RunCommand("tail -n " + std::to_string(lines) + " " +
                      ShellQuote(folder() + "/postfix.log") + " " +
                      ShellQuote(folder() + "/dovecot.log") + " 2>&1")
        .output;
  }
  // Gives the test user another password in Dovecot's users file (Postfix
  // asks Dovecot too); true when the file was rewritten.
  bool SetUserPassword(const std::string& from, const std::string& to) const {
    const std::string users = folder() + "/users";
    return RunCommand("sed -i " + ShellQuote("s/{PLAIN}" + from + ":/{PLAIN}" + to + ":/") + " " +
                      ShellQuote(users) + " && grep -q " + ShellQuote("{PLAIN}" + to + ":") + " " +
                      ShellQuote(users))
               .status == 0;
  }

  // "imap://127.0.0.1:<port>/<mailbox>"
  std::string ImapUrl(const std::string& mailbox = std::string()) const {
    return "imap://127.0.0.1:" + std::to_string(imap_port()) + "/" + mailbox;
  }

  // Runs curl with the test account and the given arguments (already quoted
  // for the shell); standard error is captured with the output.
  CommandResult Curl(const std::string& arguments) const {
    return RunCommand("curl -sS --max-time 20 -K " + ShellQuote(curl_config_) + " " + arguments +
                      " 2>&1");
  }

  // Appends `message` (RFC 5322 text with CRLF line ends) to `mailbox` with
  // curl's IMAP upload (APPEND).
  bool AppendMessage(const std::string& mailbox, const std::string& message) const {
    const std::string file = dir_.Path("append-" + std::to_string(++appends_) + ".eml");
    if (!WriteFile(file, message)) return false;
    const CommandResult result = Curl("-T " + ShellQuote(file) + " " + ShellQuote(ImapUrl(mailbox)));
    return result.status == 0;
  }

 private:
  std::string Get(const std::string& key) const {
    const auto it = info_.find(key);
    return it == info_.end() ? std::string() : it->second;
  }
  std::string Folder() const { return dir_.Path("mail"); }

  const bool with_smtp_;
  const char separator_;
  const std::string mechanisms_;
  std::string layout_;
  TempDir dir_;
  std::map<std::string, std::string> info_;
  std::string curl_config_;
  std::string error_;
  bool running_ = false;
  mutable int appends_ = 0;
};

// A plain IMAP connection to a loopback server that shows the exchange line
// by line: tests use it to see exactly which tagged answers a command text
// produced. Reads wait at most `timeout_seconds` so a broken test cannot
// hang.
class ImapConnection {
 public:
  explicit ImapConnection(int timeout_seconds = 10) : timeout_seconds_(timeout_seconds) {}
  ~ImapConnection() { Close(); }
  ImapConnection(const ImapConnection&) = delete;
  ImapConnection& operator=(const ImapConnection&) = delete;

  // Connects to 127.0.0.1:port and reads the greeting.
  bool Open(int port) {
    Close();
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    timeval tv{timeout_seconds_, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    std::string greeting;
    return ReadLine(greeting) && greeting.rfind("* OK", 0) == 0;
  }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  bool Login(const std::string& user, const std::string& password) {
    return TaggedOk(Command("LOGIN \"" + user + "\" \"" + password + "\""));
  }

  // Sends "<tag> <text>\r\n" with a fresh tag and returns every line read up
  // to and including the tagged answer to that tag (without line ends). A
  // last line that is not the tagged answer means the read timed out or the
  // connection ended.
  std::vector<std::string> Command(const std::string& text) {
    last_tag_ = "t" + std::to_string(++tags_);
    std::vector<std::string> lines;
    if (!SendRaw(last_tag_ + " " + text + "\r\n")) return lines;
    std::string line;
    while (ReadLine(line)) {
      lines.push_back(line);
      if (line.rfind(last_tag_ + " ", 0) == 0) break;
    }
    return lines;
  }

  // Reads the lines that arrive within `seconds` (to show that nothing else
  // followed an answer).
  std::vector<std::string> Drain(int seconds) {
    timeval tv{seconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::vector<std::string> lines;
    std::string line;
    while (ReadLine(line)) lines.push_back(line);
    timeval back{timeout_seconds_, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &back, sizeof back);
    return lines;
  }

  // The tag of the last command.
  const std::string& last_tag() const { return last_tag_; }

  // True when the last line is the tagged OK of the last command.
  bool TaggedOk(const std::vector<std::string>& lines) const {
    return !lines.empty() && lines.back().rfind(last_tag_ + " OK", 0) == 0;
  }

  bool SendRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  bool ReadLine(std::string& line) {
    line.clear();
    for (;;) {
      const size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  const int timeout_seconds_;
  int fd_ = -1;
  int tags_ = 0;
  std::string last_tag_;
  std::string buffer_;
};

}  // namespace zvk_testing

// Skips the test when the mail servers did not start (fails when CI=true).
#define ZVK_REQUIRE_MAIL_SERVERS(servers)                                                  \
  ZVK_REQUIRE_OR_SKIP((servers).IsRunning(),                                               \
                      "the mail test servers (testing/mail_servers.sh) did not start: " + \
                          (servers).Error())
