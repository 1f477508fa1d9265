// The SMTP transport: the sending half of the IMAP/SMTP mail service. Over
// libcurl's easy interface, on the service thread, it checks that a log-in
// to the account's SMTP server works and sends one MIME-encoded message at a
// time.
//
//   xEmailSimple::eSMTPTransport smtp;
//   xEmailSimple::eTransferResult result;
//   if (!smtp.eTransport::Init(credentials) || smtp.Init(result) != xEmailSimple::SUCCESS) {
//     smtp.Close();
//     return;
//   }
//   if (smtp.SendEmail(message, result) != xEmail::eSendEmailResult::SUCCESS) { ... }
//
// The log-in check connects, greets, upgrades to TLS when asked, logs in
// (unless the account sends anonymously) and says QUIT; no message is sent.
// With `auth_auto` it probes scheme, TLS and log-in instead and keeps what
// worked for every later send. Probing never sends the password where TLS
// is not in force, tries the log-in before the anonymous forms (a server
// that accepts QUIT from anyone may still refuse to relay for them), stops
// at a refused password instead of falling back to sending anonymously, and
// tries the one form without any TLS only when the account's encryption is
// none: with STARTTLS or TLS chosen no byte of a message goes in the clear.
//
// The envelope is MAIL FROM the sender and one RCPT TO per address of To,
// Cc and Bcc in that order; the message text carries no Bcc header. A
// message with an address that could change the envelope (a control
// character or an angle bracket, see xEmail::IsEnvelopeAddress) is refused
// with FAIL_PARAMETERS before anything is sent.
// Time-outs are the transports' settings "zvk_email_transportTimeout",
// "zvk_email_transportConnectTimeout" and "zvk_email_transportLowSpeedTime".
#pragma once

#include <cstdint>
#include <string>

#include "zvk_email_base/email_enums.h"
#include "zvk_email_base/email_model.h"
#include "zvk_email_simple/mail_transport.h"
#include "zvk_base/set.h"

namespace xEmailSimple {

class eSMTPTransport : public eTransport {
 public:
  eSMTPTransport() = default;
  ~eSMTPTransport() override = default;

  std::string Protocol() const override { return "smtp"; }
  // One transfer with the options already set on the handle kept (the
  // envelope and upload of SendEmail, the QUIT of the log-in check).
  [[nodiscard]] bool Execute(eCommand& command, eTransferResult& result) override;

 protected:
  // QUIT.
  void SayGoodbye(long timeout) override;

 public:

  using eTransport::Init;
  // The log-in check (after the base Init): a connection check that ends
  // with QUIT, or with `auth_auto` the probes.
  eTransportInitResult Init(eTransferResult& result);

  // Sends one message: SUCCESS, FAIL_BY_SERVICE (with libcurl's code and
  // text in `result`), or FAIL_PARAMETERS for an address refused unsent.
  xEmail::eSendEmailResult SendEmail(const xEmail::eEmailMessage& message,
                                     eTransferResult& result);

  bool anonymous() const { return anonymous_; }
  const std::string& probed_url() const { return probed_url_; }
  bool probed_anonymous() const { return probed_anonymous_; }
  bool probed_tls() const { return probed_tls_; }

 private:
  // One transfer on `url`; `trace_always` writes the trace whatever the
  // trace setting says.
  [[nodiscard]] bool Transfer(eCommand& command, eTransferResult& result,
                              const std::string& url, bool log_in, bool tls, bool trace_always);
  // Resets the handle for a log-in check: QUIT as the command, and the
  // connection not kept afterwards.
  void QuitOnly();
  eTransportInitResult Probe(const std::string& url, bool log_in, bool tls,
                             eTransferResult& result);

  bool anonymous_ = false;
  std::string probed_url_;
  bool probed_anonymous_ = false;
  bool probed_tls_ = false;
};

// The read callback of an upload from an IO::eMemoryStream.
size_t CurlReadFromStream(char* buffer, size_t size, size_t count, void* stream);

}  // namespace xEmailSimple
