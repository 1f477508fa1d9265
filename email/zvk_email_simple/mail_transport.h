// What the IMAP and SMTP transports of the IMAP/SMTP mail service share: the
// account's credentials, the transport base with its libcurl easy handle and
// its log-in check, one command (a transfer with the answer streams), the
// outcome of the last transfer, and the protocol trace written to the
// "email" log.
//
//   xEmailSimple::eIMAPTransport imap;
//   xEmailSimple::eTransferResult result;
//   if (!imap.Init(credentials)) return;                        // not valid
//   if (imap.Init(result) != xEmailSimple::SUCCESS) imap.Close();
//
// TLS: the server certificate and its host name are always verified against
// the system roots and, when the setting "zvk_email_transportCaFile" names
// one, the certificates of that file as well. The trace ("zvk_email_transportLibcurlIMAPLog") never holds the
// password: the arguments of LOGIN, AUTHENTICATE and AUTH and every
// continuation line of a log-in exchange are replaced by their size.
// Answers are kept in memory up to "zvk_email_transportMaxAnswerSize" bytes
// per stream; a larger answer ends the transfer with CURLE_WRITE_ERROR.
//
// A transport belongs to one service thread and holds no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zvk_email_base/auth_credentials.h"
#include "zvk_io/stream_memory.h"
#include "zvk_base/set.h"

typedef void CURL;

namespace xEmail {
// 0 none, 1 TLS from the start of the connection, 2 STARTTLS.
enum eEncryption : int32_t { ENCRYPTION_NONE = 0, ENCRYPTION_TLS = 1, ENCRYPTION_STARTTLS = 2 };
}  // namespace xEmail

namespace xEmailSimple {

// "zvk_email_transportCaFile" (empty): a CA file whose certificates verify
// the servers' certificates besides the system roots.
extern eSet<std::string> g_transportCaFile;
// Makes `curl` verify the server's certificate chain and host name against
// the system roots and "zvk_email_transportCaFile" when it is set
// (xTransportCurl::SetTrustedRoots: one bundle file per connection, never
// the system's certificate folder, which costs about 100 ms a connection).
void SetServerVerification(CURL* curl);
// "zvk_email_transportMaxAnswerSize" (bytes, 256 MiB): the most that one
// answer stream of a transfer holds.
extern eSet<int> g_transportMaxAnswerSize;
// "zvk_email_transportTimeout" (20 s): the most one transfer takes, unless
// its command asks for more.
extern eSet<int> g_transportTimeout;
// "zvk_email_transportSearchTimeout" (300 s): the most an IMAP search (its
// SEARCH and the FLAGS of its hits) takes; a header search of a large folder
// that the server has not indexed yet takes far longer than other commands.
extern eSet<int> g_transportSearchTimeout;
// "zvk_email_transportConnectTimeout" (15 s): the most the connect takes.
extern eSet<int> g_transportConnectTimeout;
// "zvk_email_transportLowSpeedTime" (15 s): a transfer that moves less than
// one byte a second for this long ends with CURLE_OPERATION_TIMEDOUT.
extern eSet<int> g_transportLowSpeedTime;
// "zvk_email_transportCloseTimeout" (5 s): the most closing a connection
// waits for the server's answer to LOGOUT or QUIT, whatever the server does.
extern eSet<int> g_transportCloseTimeout;
// A time-out setting in seconds, at least 1 (libcurl reads 0 as no limit).
long TimeoutSeconds(const eSet<int>& setting);

// The credentials of one IMAP or SMTP account.
class eAuthCredentials : public xEmail::iAuthCredentials {
 public:
  eAuthCredentials() = default;
  eAuthCredentials(const eAuthCredentials&) = default;
  eAuthCredentials& operator=(const eAuthCredentials&) = default;
  ~eAuthCredentials() override = default;

  // A copy of all eight members.
  std::shared_ptr<xEmail::iAuthCredentials> Clone() const override;
  // A server, a port other than 0 and 65535, a login that is an e-mail
  // address and a password.
  bool IsValid() const override;
  // "server/%1%, port/%2%, login/%3%, password_size/%4%, encryption/%5%,
  // authAuto/%6%, try_pop3_auth/%7%, is_anonymous_auth/%8%" (the password's
  // length only).
  std::string ToString() const override;

  std::string server;
  uint16_t port = 65535;  // 65535: no port set
  std::string login;
  std::string password;
  xEmail::eEncryption encryption = xEmail::ENCRYPTION_TLS;
  bool auth_auto = false;          // SMTP: probe scheme, TLS and log-in
  bool try_pop3_auth = false;      // IMAP: log-in check without a transfer
  bool is_anonymous_auth = false;  // SMTP: send without logging in
};

// Outcome of a log-in check.
enum eTransportInitResult : int32_t {
  SUCCESS = 0,
  FAIL_WRONG_HOST = 1,
  FAIL_CONNECT = 2,
  FAIL_BY_SERVICE_LOGIN_DENIED = 3,
  FAIL_BY_SERVICE = 4,
};

// The outcome of the last transfer.
struct eTransferResult {
  int32_t code = 0;  // CURLcode; 0 is success
  std::string text;  // the failure log line (or a log-in check's own text)
};

// One transfer to run, with the answer streams libcurl fills.
class eCommand {
 public:
  eCommand(std::string url, std::string custom_request);
  eCommand(const eCommand&) = delete;
  eCommand& operator=(const eCommand&) = delete;

  // The stream's bytes (valid until the stream changes).
  static std::string_view Text(const IO::eMemoryStream& stream);

  std::string url;
  // The protocol command sent instead of the URL's own action; empty for
  // none. Written as libcurl must be given it (see EscapeForCurlRequest).
  std::string custom_request;
  // What libcurl delivers as the body (IMAP: the untagged answers of the
  // command, or the fetched message).
  IO::eMemoryStream body{256};
  // What libcurl delivers as header data (IMAP: every answer line of the
  // transfer in order, literals included).
  IO::eMemoryStream header{256};
  // Seconds for the whole transfer ("zvk_email_transportTimeout").
  int64_t timeout = 20;
};

// Base of the IMAP and SMTP transports.
class eTransport {
 public:
  eTransport();
  virtual ~eTransport();
  eTransport(const eTransport&) = delete;
  eTransport& operator=(const eTransport&) = delete;

  // "imap" or "smtp".
  virtual std::string Protocol() const = 0;
  // Runs one transfer; true when libcurl reports success.
  [[nodiscard]] virtual bool Execute(eCommand& command, eTransferResult& result) = 0;

  // Takes the credentials, creates the easy handle and builds `url`; false
  // (logged) when the credentials are not valid or no handle could be made.
  [[nodiscard]] bool Init(const eAuthCredentials& credentials);
  // Says goodbye on a connection that is still open (LOGOUT, QUIT), waiting
  // for the answer at most "zvk_email_transportCloseTimeout" seconds, then
  // resets and frees the easy handle; nothing when already closed.
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // One transfer on `url`: connect, TLS, log-in, then `custom_request` when
  // one is given (else the URL's own action).
  eTransportInitResult CheckConnection(eTransferResult& result,
                                       const std::string& custom_request = std::string());

  const eAuthCredentials& credentials() const { return credentials_; }
  const std::string& url() const { return url_; }

 protected:
  struct eCurlCleanup {
    void operator()(CURL* handle) const;
  };

  CURL* handle() const { return handle_.get(); }
  // The protocol's goodbye, within `timeout` seconds in all, on the open
  // connections (none with CurlConnectionOpen false); what Close runs
  // before it frees the handle.
  virtual void SayGoodbye(long timeout) = 0;
  // True when libcurl holds an open connection on the handle.
  bool CurlConnectionOpen() const;
  // Writes the trace of one transfer (the "email" log, one entry).
  virtual void WriteTrace(std::string_view text);

  eAuthCredentials credentials_;
  std::string url_;

 private:
  std::unique_ptr<CURL, eCurlCleanup> handle_;
};

// The trace of one transfer: one line per libcurl debug call, with the
// log-in arguments and continuation lines written as their size.
class eProtocolTrace {
 public:
  eProtocolTrace() = default;

  // Appends "%1% %2%\r\n" (prefix of `kind`, the data) to the trace.
  void Add(int kind, const char* data, size_t size);
  std::string_view Text() const { return eCommand::Text(stream_); }

  // The outgoing `line` as the trace shows it: the arguments of LOGIN,
  // AUTHENTICATE and AUTH replaced, and while a log-in exchange is open every
  // outgoing line that is no tagged command replaced as well.
  std::string RedactOutgoing(std::string_view line);
  // Ends the log-in exchange at the server's final answer to it.
  void NoteIncoming(std::string_view line);

 private:
  IO::eMemoryStream stream_{256};
  bool in_login_ = false;
};

// libcurl callbacks shared by the transports.
size_t CurlWriteToStream(char* data, size_t size, size_t count, void* stream);
int CurlTrace(CURL* handle, int kind, char* data, size_t size, void* trace);

}  // namespace xEmailSimple
