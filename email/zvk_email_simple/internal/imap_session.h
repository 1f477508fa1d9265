// The IMAP transport's own connection, for the answers it reads itself (the
// folder list, a search with its FLAGS, a header): libcurl connects, sets up
// TLS and logs in (CONNECT_ONLY); the commands are written here and their
// answers read by eImapAnswerReader, with the deadline of the call checked
// before every read whether or not data keeps coming.
//
// The connection is kept between calls. Whether a kept one may serve the
// next call is decided in two steps: FitFor refuses one opened with other
// credentials, one idle for longer than "zvk_email_transportMaxIdle"
// seconds, and one the server closed or spoke on unasked; then the caller
// sends a NOOP bounded by "zvk_email_transportCheckTimeout" (Check), which
// also makes the server report messages delivered since the last call. A
// path that went silent (a laptop's sleep, a NAT entry expired) fails that
// check within its bound, and the call goes on on a fresh connection.
//
//   eImapSession session(credentials, set_up, write_trace);
//   session.SetDeadline(20);
//   if (!session.Open(result)) return false;
//   if (!session.Run("LIST \"\" *", on_answer, result)) return false;
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "zvk_email_simple/mail_transport.h"

namespace xEmailSimple {

// "zvk_email_transportMaxIdle" (118 s, as libcurl's own connection cache): a
// kept connection idle for longer is closed instead of used.
extern eSet<int> g_transportMaxIdle;
// "zvk_email_transportCheckTimeout" (5 s): the most the NOOP that checks a
// kept connection before its next call waits for its answer.
extern eSet<int> g_transportCheckTimeout;

class eImapSession {
 public:
  // Called with each complete untagged answer (its line with any literals);
  // false stops the reading (the command fails).
  using eOnAnswer = std::function<bool(std::string_view)>;
  // Sets the connection options (credentials, TLS, URL, time-outs) on a
  // fresh handle.
  using eSetUp = std::function<void(CURL*)>;
  // Writes the protocol trace of the log-in.
  using eWriteTrace = std::function<void(std::string_view)>;

  eImapSession(const eAuthCredentials& credentials, eSetUp set_up, eWriteTrace write_trace);
  ~eImapSession();
  eImapSession(const eImapSession&) = delete;
  eImapSession& operator=(const eImapSession&) = delete;

  // True when this connection is open, was opened with `now`, has been idle
  // for at most "zvk_email_transportMaxIdle" seconds and has nothing
  // unread.
  [[nodiscard]] bool FitFor(const eAuthCredentials& now) const;
  bool IsOpen() const;

  // The deadline of what follows: `seconds` from now.
  void SetDeadline(long seconds);
  // The deadline as a performance counter value, to hand on to another
  // connection.
  int64_t deadline() const { return deadline_; }
  void SetDeadlineAt(int64_t deadline) { deadline_ = deadline; }

  // Connects and logs in within the deadline.
  [[nodiscard]] bool Open(eTransferResult& result);

  // NOOP within "zvk_email_transportCheckTimeout" (and the deadline): true
  // when the server answered it OK. The deadline stays as it was.
  [[nodiscard]] bool Check(eTransferResult& result);

  // Runs one IMAP command (without its tag) and reads its whole answer up
  // to its tagged completion, at most "zvk_email_transportMaxAnswerSize"
  // bytes, handing every untagged answer to `on_answer`. False (logged,
  // `result` set) on any failure: a NO or BAD completion is
  // CURLE_QUOTE_ERROR and keeps the connection; a time-out is
  // CURLE_OPERATION_TIMEDOUT, a connection that closed or broke
  // CURLE_RECV_ERROR or CURLE_SEND_ERROR, an answer past the cap
  // CURLE_WRITE_ERROR; those drop the connection.
  [[nodiscard]] bool Run(const std::string& command_line, const eOnAnswer& on_answer,
                         eTransferResult& result);

  // Sends LOGOUT without waiting for its answer; nothing when closed.
  void SendLogout();
  // Waits until the deadline at the latest for the answer to the LOGOUT
  // that SendLogout sent, then closes the connection.
  void FinishLogout();

  // What the last command's tagged completion said after its tag ("OK ...",
  // "NO ..."); empty when none came.
  const std::string& completion() const { return completion_; }
  // The message count of the mailbox selected now, as the server reported
  // it on this connection ("* n EXISTS", less one per "* n EXPUNGE").
  uint32_t exists() const { return exists_; }

  // The mailbox selected on this connection (empty: none).
  const std::string& selected() const { return selected_; }
  void Select(const std::string& name);

 private:
  bool Late() const;
  // Waits for the socket until the deadline; false when it has passed.
  [[nodiscard]] bool Wait(short events) const;
  [[nodiscard]] bool Send(const std::string& line, eTransferResult& result);
  bool Fail(eTransferResult& result, int code, const std::string& what);
  bool Refused(eTransferResult& result);
  void NoteExists(std::string_view answer);
  void Drop();

  struct eCurlCleanup {
    void operator()(CURL* handle) const;
  };

  const eAuthCredentials credentials_;  // what the connection logged in with
  const eSetUp set_up_;
  const eWriteTrace write_trace_;
  std::unique_ptr<CURL, eCurlCleanup> curl_;
  int socket_ = -1;
  int64_t deadline_ = 0;
  int64_t last_used_ = 0;
  unsigned tags_ = 0;
  std::string logout_tag_;
  std::string completion_;
  std::string selected_;
  uint32_t exists_ = 0;
};

}  // namespace xEmailSimple
