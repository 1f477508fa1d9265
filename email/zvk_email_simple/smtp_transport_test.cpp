// The SMTP transport against Postfix on loopback (testing/mail_servers.sh,
// SASL through Dovecot) with verification on and the test certificate as the
// CA file, and against a plain stand-in (testing/smtp_stand_in.h) where the
// envelope must be seen or the server must stay silent or offer no TLS.
#include "zvk_email_simple/internal/smtp_transport.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_email_base/mime_decoder.h"
#include "testing/mail_servers.h"
#include "testing/setting_scope.h"
#include "testing/smtp_stand_in.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace xEmailSimple {
namespace {

using zvk_testing::MailServers;
using zvk_testing::SmtpStandIn;

// The transport with its trace kept for the test.
class eTracedTransport : public eSMTPTransport {
 public:
  std::string trace;

 protected:
  void WriteTrace(std::string_view text) override { trace.append(text); }
};

eAuthCredentials Credentials(const MailServers& servers, xEmail::eEncryption encryption) {
  eAuthCredentials c;
  c.server = "127.0.0.1";
  c.encryption = encryption;
  c.port = static_cast<uint16_t>(encryption == xEmail::ENCRYPTION_TLS ? servers.smtps_port()
                                                                      : servers.smtp_port());
  c.login = servers.address();
  c.password = servers.password();
  return c;
}

eAuthCredentials StandInCredentials(const SmtpStandIn& stand_in) {
  eAuthCredentials c;
  c.server = "127.0.0.1";
  c.port = static_cast<uint16_t>(stand_in.port());
  c.encryption = xEmail::ENCRYPTION_NONE;
  c.login = "sender@example.org";
  c.password = "secret-password";
  return c;
}

// The password and the forms in which an AUTH exchange carries it.
void ExpectNoPassword(const std::string& trace, const std::string& login,
                      const std::string& password) {
  EXPECT_EQ(trace.find(password), std::string::npos) << trace;
  const std::string plain = std::string(1, '\0') + login + '\0' + password;
  EXPECT_EQ(trace.find(xCrypt::Base64Encode(plain)), std::string::npos) << trace;
  EXPECT_EQ(trace.find(xCrypt::Base64Encode(password)), std::string::npos) << trace;
}

TEST(SmtpTransport, LogInCheckResults) {
  MailServers& servers = MailServers::SharedWithSmtp();
  ZVK_REQUIRE_MAIL_SERVERS(servers);
  struct Case {
    const char* what;
    xEmail::eEncryption encryption;
    void (*change)(eAuthCredentials&, int refused_port);
    bool trust;
    eTransportInitResult expected;
  };
  const Case cases[] = {
      {"starttls", xEmail::ENCRYPTION_STARTTLS, [](eAuthCredentials&, int) {}, true, SUCCESS},
      {"smtps", xEmail::ENCRYPTION_TLS, [](eAuthCredentials&, int) {}, true, SUCCESS},
      // The user chose no encryption; the server offers AUTH without TLS.
      {"plain", xEmail::ENCRYPTION_NONE, [](eAuthCredentials&, int) {}, true, SUCCESS},
      {"host name", xEmail::ENCRYPTION_TLS,
       [](eAuthCredentials& c, int) { c.server = "localhost"; }, true, SUCCESS},
      {"wrong password", xEmail::ENCRYPTION_STARTTLS,
       [](eAuthCredentials& c, int) { c.password += "x"; }, true, FAIL_BY_SERVICE_LOGIN_DENIED},
      {"wrong password over smtps", xEmail::ENCRYPTION_TLS,
       [](eAuthCredentials& c, int) { c.password += "x"; }, true, FAIL_BY_SERVICE_LOGIN_DENIED},
      // Anonymous sending logs in to nothing: the password is not looked at.
      {"anonymous", xEmail::ENCRYPTION_STARTTLS,
       [](eAuthCredentials& c, int) {
         c.password += "x";
         c.is_anonymous_auth = true;
       },
       true, SUCCESS},
      // Resolution fails inside the resolver (an empty label), no query.
      {"unresolved host", xEmail::ENCRYPTION_STARTTLS,
       [](eAuthCredentials& c, int) { c.server = "a..b"; }, true, FAIL_WRONG_HOST},
      {"refused port", xEmail::ENCRYPTION_STARTTLS,
       [](eAuthCredentials& c, int port) { c.port = static_cast<uint16_t>(port); }, true,
       FAIL_CONNECT},
      {"untrusted certificate", xEmail::ENCRYPTION_TLS, [](eAuthCredentials&, int) {}, false,
       FAIL_BY_SERVICE},
      {"untrusted certificate after STARTTLS", xEmail::ENCRYPTION_STARTTLS,
       [](eAuthCredentials&, int) {}, false, FAIL_BY_SERVICE},
  };
  // Nothing listens there, and nothing can while the test runs.
  const zvk_testing::RefusingTcpPort refusing;
  const int refused = refusing.port();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Not trusted: the system roots, which do not hold the test certificate.
    zvk_testing::SettingScope<std::string> ca(g_transportCaFile,
                                              c.trust ? servers.cert_file() : std::string());
    eAuthCredentials credentials = Credentials(servers, c.encryption);
    c.change(credentials, refused);
    eSMTPTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(credentials));
    eTransferResult result;
    EXPECT_EQ(transport.Init(result), c.expected) << result.text;
    EXPECT_EQ(transport.anonymous(), credentials.is_anonymous_auth);
    EXPECT_EQ(result.code == 0, c.expected == SUCCESS) << result.code;
    EXPECT_NE(result.text.find("[EMAIL][SMTP] curl perfom. error/"), std::string::npos);
    // Probing is for auth_auto only.
    EXPECT_TRUE(transport.probed_url().empty());
  }
}

// The transfer time-out of probes that wait for a greeting that never comes,
// and of probes the server answers: a log-in that only took long on a loaded
// machine (TLS, SASL) must not end as a time-out, which would move the
// probing on to the anonymous forms.
constexpr int kSilentProbeSeconds = 10;
constexpr int kAnsweredProbeSeconds = 120;

TEST(SmtpTransport, ProbingFindsSchemeTlsAndLogIn) {
  MailServers& servers = MailServers::SharedWithSmtp();
  ZVK_REQUIRE_MAIL_SERVERS(servers);
  struct Case {
    const char* what;
    xEmail::eEncryption port_of;  // STARTTLS: the smtp port, TLS: the smtps port
    void (*change)(eAuthCredentials&);
    bool trust;
    eTransportInitResult expected;
    const char* scheme;  // of probed_url; nullptr: no probe succeeded
    bool probed_anonymous;
    bool probed_tls;
  };
  const Case cases[] = {
      // A log-in with STARTTLS is tried before the anonymous forms, which
      // Postfix would also accept for a QUIT.
      {"smtp port", xEmail::ENCRYPTION_STARTTLS, [](eAuthCredentials&) {}, true, SUCCESS,
       "smtp://", false, true},
      {"smtps port", xEmail::ENCRYPTION_TLS, [](eAuthCredentials&) {}, true, SUCCESS, "smtps://",
       false, true},
      // The encryption setting does not matter while probing.
      {"smtp port, encryption set to none", xEmail::ENCRYPTION_STARTTLS,
       [](eAuthCredentials& c) { c.encryption = xEmail::ENCRYPTION_NONE; }, true, SUCCESS,
       "smtp://", false, true},
      // A refused password ends the probes: no fall-back to anonymous.
      {"wrong password", xEmail::ENCRYPTION_STARTTLS,
       [](eAuthCredentials& c) { c.password += "x"; }, true, FAIL_BY_SERVICE_LOGIN_DENIED,
       nullptr, false, false},
      {"unresolved host", xEmail::ENCRYPTION_STARTTLS,
       [](eAuthCredentials& c) { c.server = "a..b"; }, true, FAIL_CONNECT, nullptr, false,
       false},
      // Without a trusted certificate no log-in is made and the password
      // never leaves. With STARTTLS chosen the plain form is not tried
      // either: nothing is found.
      {"untrusted certificate", xEmail::ENCRYPTION_STARTTLS, [](eAuthCredentials&) {}, false,
       FAIL_BY_SERVICE, nullptr, false, false},
      // With no encryption chosen only the anonymous plain form works.
      {"untrusted certificate, encryption set to none", xEmail::ENCRYPTION_STARTTLS,
       [](eAuthCredentials& c) { c.encryption = xEmail::ENCRYPTION_NONE; }, false, SUCCESS,
       "smtp://", true, false},
      {"untrusted certificate on the smtps port", xEmail::ENCRYPTION_TLS,
       [](eAuthCredentials&) {}, false, FAIL_BY_SERVICE, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvk_testing::SettingScope<std::string> ca(g_transportCaFile,
                                              c.trust ? servers.cert_file() : std::string());
    // A plain probe on the smtps port waits for a greeting that never comes,
    // until the transfer's time-out. There the time-out is shortened to keep
    // the test short, yet stays far above what a real exchange (TLS, log-in)
    // takes on a loaded machine; a real probe that ran into it would fail
    // as another kind and change the outcome. On the smtp port every probe
    // is answered.
    const bool silent_probes = c.port_of == xEmail::ENCRYPTION_TLS;
    zvk_testing::SettingScope<int> timeout(
        g_transportTimeout, silent_probes ? kSilentProbeSeconds : kAnsweredProbeSeconds);
    eAuthCredentials credentials = Credentials(servers, c.port_of);
    credentials.auth_auto = true;
    c.change(credentials);
    eTracedTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(credentials));
    eTransferResult result;
    EXPECT_EQ(transport.Init(result), c.expected) << result.text;
    if (c.scheme == nullptr) {
      EXPECT_TRUE(transport.probed_url().empty()) << transport.probed_url();
    } else {
      EXPECT_EQ(transport.probed_url(),
                std::string(c.scheme) + "127.0.0.1:" + std::to_string(credentials.port));
      EXPECT_EQ(transport.probed_anonymous(), c.probed_anonymous);
      EXPECT_EQ(transport.probed_tls(), c.probed_tls);
    }
    // Probes are always traced, and the trace never holds the password.
    EXPECT_NE(transport.trace.find("[EMAIL][Curl]"), std::string::npos);
    ExpectNoPassword(transport.trace, credentials.login, credentials.password);
  }
}

TEST(SmtpTransport, ProbingNeverSendsThePasswordWithoutTls) {
  // The stand-in offers AUTH but no STARTTLS and no TLS port.
  SmtpStandIn::Options options;
  options.auth = "AUTH PLAIN LOGIN";
  SmtpStandIn stand_in(options);
  ASSERT_TRUE(stand_in.Start()) << stand_in.Error();
  eAuthCredentials credentials = StandInCredentials(stand_in);
  credentials.auth_auto = true;
  eTracedTransport transport;
  ASSERT_TRUE(transport.eTransport::Init(credentials));
  eTransferResult result;
  ASSERT_EQ(transport.Init(result), SUCCESS) << result.text;
  EXPECT_TRUE(transport.probed_anonymous());
  EXPECT_FALSE(transport.probed_tls());
  EXPECT_EQ(transport.probed_url(), "smtp://127.0.0.1:" + std::to_string(stand_in.port()));
  EXPECT_EQ(transport.trace.find("=> AUTH"), std::string::npos) << transport.trace;

  // Later sends use what the probe found: anonymous, plain.
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("Sender", "sender@example.org");
  message.to = {xEmail::eEmailBox("", "to@example.org")};
  message.subject = "probed";
  message.text = "hello";
  EXPECT_EQ(transport.SendEmail(message, result), xEmail::eSendEmailResult::SUCCESS)
      << result.text;
  EXPECT_EQ(stand_in.Messages(), 1);
  EXPECT_EQ(transport.trace.find("=> AUTH"), std::string::npos) << transport.trace;
}

TEST(SmtpTransport, ChosenEncryptionIsNeverDroppedForAServerWithoutTls) {
  // The stand-in speaks plain SMTP only and accepts any message.
  SmtpStandIn::Options options;
  options.auth = "AUTH PLAIN LOGIN";
  SmtpStandIn stand_in(options);
  ASSERT_TRUE(stand_in.Start()) << stand_in.Error();
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("", "sender@example.org");
  message.to = {xEmail::eEmailBox("", "to@example.org")};
  message.subject = "must not travel in the clear";
  message.text = "secret text";
  for (const xEmail::eEncryption encryption :
       {xEmail::ENCRYPTION_STARTTLS, xEmail::ENCRYPTION_TLS}) {
    for (const bool auth_auto : {false, true}) {
      for (const bool anonymous : {false, true}) {
        SCOPED_TRACE(std::string(encryption == xEmail::ENCRYPTION_TLS ? "TLS" : "STARTTLS") +
                     (auth_auto ? ", probing" : ", direct") +
                     (anonymous ? ", anonymous" : ", log-in"));
        eAuthCredentials credentials = StandInCredentials(stand_in);
        credentials.encryption = encryption;
        credentials.auth_auto = auth_auto;
        credentials.is_anonymous_auth = anonymous;
        eTracedTransport transport;
        ASSERT_TRUE(transport.eTransport::Init(credentials));
        eTransferResult result;
        EXPECT_NE(transport.Init(result), SUCCESS) << result.text;
        EXPECT_TRUE(transport.probed_url().empty()) << transport.probed_url();
        EXPECT_NE(transport.SendEmail(message, result), xEmail::eSendEmailResult::SUCCESS);
        EXPECT_EQ(transport.trace.find("=> AUTH"), std::string::npos) << transport.trace;
      }
    }
  }
  // Not one message, not one envelope reached the server.
  EXPECT_EQ(stand_in.Messages(), 0);
  EXPECT_TRUE(stand_in.MailFrom().empty()) << stand_in.MailFrom();
  EXPECT_TRUE(stand_in.Recipients().empty());
}

TEST(SmtpTransport, EachSaslMechanismLogsInWithoutShowingThePassword) {
  struct Case {
    const char* mechanisms;  // offered by the server ("": "plain login")
    const char* chosen;      // what libcurl then picks
  };
  const Case cases[] = {{"", "PLAIN"}, {"login", "LOGIN"}, {"cram-md5", "CRAM-MD5"}};
  zvk_testing::SettingScope<bool> trace_on(xEmail::g_transportLibcurlIMAPLog, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    MailServers& servers = *c.mechanisms == '\0'
                               ? MailServers::SharedWithSmtp()
                               : MailServers::SharedWithSmtpMechanisms(c.mechanisms);
    ZVK_REQUIRE_MAIL_SERVERS(servers);
    zvk_testing::SettingScope<std::string> ca(g_transportCaFile, servers.cert_file());
    for (const bool auth_auto : {false, true}) {
      for (const bool right_password : {true, false}) {
        SCOPED_TRACE(std::string(auth_auto ? "probing" : "direct") +
                     (right_password ? ", right password" : ", wrong password"));
        eAuthCredentials credentials = Credentials(servers, xEmail::ENCRYPTION_STARTTLS);
        credentials.auth_auto = auth_auto;
        if (!right_password) credentials.password += "x";
        eTracedTransport transport;
        ASSERT_TRUE(transport.eTransport::Init(credentials));
        eTransferResult result;
        EXPECT_EQ(transport.Init(result),
                  right_password ? SUCCESS : FAIL_BY_SERVICE_LOGIN_DENIED)
            << result.text;
        EXPECT_NE(transport.trace.find(std::string("=> AUTH ") + c.chosen), std::string::npos)
            << transport.trace;
        ExpectNoPassword(transport.trace, credentials.login, credentials.password);
        if (auth_auto && right_password) {
          EXPECT_FALSE(transport.probed_anonymous());
        }
      }
    }
  }
}

TEST(SmtpTransport, EnvelopeListsToCcBccInOrderAndTheTextHasNoBcc) {
  SmtpStandIn stand_in;
  ASSERT_TRUE(stand_in.Start()) << stand_in.Error();
  eAuthCredentials credentials = StandInCredentials(stand_in);
  credentials.is_anonymous_auth = true;
  eSMTPTransport transport;
  ASSERT_TRUE(transport.eTransport::Init(credentials));
  eTransferResult result;
  // The log-in check leaves QUIT set as the custom request, and its
  // connection closed by the server; the send must use neither.
  ASSERT_EQ(transport.Init(result), SUCCESS) << result.text;

  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("Sender Name", "sender@example.org");
  message.to = {xEmail::eEmailBox("First", "first@example.org"),
                xEmail::eEmailBox("", "second@example.org")};
  message.cc = {xEmail::eEmailBox("Copy", "copy@example.org")};
  message.bcc = {xEmail::eEmailBox("Hidden", "hidden@example.org")};
  message.subject = "envelope";
  message.text = "line one\r\n.leading dot\r\n";
  ASSERT_EQ(transport.SendEmail(message, result), xEmail::eSendEmailResult::SUCCESS)
      << result.text;
  EXPECT_EQ(stand_in.MailFrom(), "<sender@example.org>");
  EXPECT_EQ(stand_in.Recipients(),
            (std::vector<std::string>{"<first@example.org>", "<second@example.org>",
                                      "<copy@example.org>", "<hidden@example.org>"}));
  const std::string data = stand_in.Data();
  EXPECT_NE(data.find("Subject: "), std::string::npos) << data;
  EXPECT_NE(data.find("copy@example.org"), std::string::npos) << data;
  EXPECT_EQ(data.find("hidden@example.org"), std::string::npos) << data;
  EXPECT_EQ(data.find("Bcc:"), std::string::npos) << data;
  // libcurl escapes the leading dot, the stand-in sees it doubled.
  EXPECT_NE(data.find("..leading dot"), std::string::npos) << data;

  // A second message on the same transport.
  message.bcc.clear();
  message.subject = "again";
  ASSERT_EQ(transport.SendEmail(message, result), xEmail::eSendEmailResult::SUCCESS)
      << result.text;
  EXPECT_EQ(stand_in.Messages(), 2);
  EXPECT_EQ(stand_in.Recipients().size(), 3u);
}

TEST(SmtpTransport, HostileAddressesNeverReachTheEnvelope) {
  SmtpStandIn stand_in;
  ASSERT_TRUE(stand_in.Start()) << stand_in.Error();
  eAuthCredentials credentials = StandInCredentials(stand_in);
  credentials.is_anonymous_auth = true;
  eSMTPTransport transport;
  ASSERT_TRUE(transport.eTransport::Init(credentials));
  eTransferResult result;
  ASSERT_EQ(transport.Init(result), SUCCESS) << result.text;
  const int connections_before = stand_in.Connections();

  enum eWhere { kFrom, kTo, kCc, kBcc };
  const struct {
    const char* what;
    eWhere where;
    std::string address;
  } hostile[] = {
      {"CRLF and RCPT in to", kTo, "to@example.org>\r\nRCPT TO:<injected@evil.test"},
      {"CRLF and RCPT in cc", kCc, "cc@example.org>\r\nRCPT TO:<injected@evil.test"},
      {"CRLF and RCPT in bcc", kBcc, "bcc@example.org>\r\nRCPT TO:<injected@evil.test"},
      {"CRLF and a second message in from", kFrom,
       "me@example.org>\r\nRCPT TO:<injected@evil.test>\r\nDATA\r\nspam\r\n.\r\nMAIL "
       "FROM:<me@example.org"},
      {"a lone LF", kTo, "to@example.org>\nRCPT TO:<injected@evil.test"},
      {"a lone CR", kTo, "to@example.org>\rRCPT TO:<injected@evil.test"},
      {"NUL", kTo, std::string("to@example.org\0injected@evil.test", 33)},
      {"ESMTP parameters after a closing bracket", kTo, "to@example.org> NOTIFY=NEVER"},
      {"brackets of its own", kCc, "<injected@evil.test>"},
      {"an empty sender", kFrom, ""},
  };
  for (const auto& c : hostile) {
    SCOPED_TRACE(c.what);
    xEmail::eEmailMessage message;
    message.from = xEmail::eEmailBox("", "me@example.org");
    message.to = {xEmail::eEmailBox("", "to@example.org")};
    message.subject = "hostile";
    message.text = "text";
    switch (c.where) {
      case kFrom: message.from.address = c.address; break;
      case kTo: message.to.push_back(xEmail::eEmailBox("", c.address)); break;
      case kCc: message.cc = {xEmail::eEmailBox("", c.address)}; break;
      case kBcc: message.bcc = {xEmail::eEmailBox("", c.address)}; break;
    }
    EXPECT_EQ(transport.SendEmail(message, result), xEmail::eSendEmailResult::FAIL_PARAMETERS);
    EXPECT_NE(result.text.find("[EMAIL][SMTP] message refused"), std::string::npos)
        << result.text;
    // The log line does not carry the address (nor its line breaks).
    EXPECT_EQ(result.text.find("evil.test"), std::string::npos) << result.text;
  }
  // Nothing of them reached the server: not even a connection.
  EXPECT_EQ(stand_in.Connections(), connections_before);
  EXPECT_EQ(stand_in.Messages(), 0);

  // Unusual but harmless addresses go through with exactly their recipients.
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("Me <not an address>", "me@example.org");
  message.to = {xEmail::eEmailBox("", "\"quoted name\"@example.org")};
  message.cc = {xEmail::eEmailBox("Name\r\nBcc: x@evil.test", "plus+tag@example.org")};
  message.bcc = {xEmail::eEmailBox("", "hidden@example.org")};
  message.subject = "fine";
  message.text = "text";
  ASSERT_EQ(transport.SendEmail(message, result), xEmail::eSendEmailResult::SUCCESS)
      << result.text;
  EXPECT_EQ(stand_in.Messages(), 1);
  EXPECT_EQ(stand_in.MailFrom(), "<me@example.org>");
  EXPECT_EQ(stand_in.Recipients(),
            (std::vector<std::string>{"<\"quoted name\"@example.org>", "<plus+tag@example.org>",
                                      "<hidden@example.org>"}));
  // A display name never becomes a header line of its own.
  EXPECT_EQ(stand_in.Data().find("\r\nBcc:"), std::string::npos) << stand_in.Data();
}

// The UIDs of INBOX that `criteria` finds ("UID SEARCH <criteria>").
std::vector<std::string> SearchInbox(const MailServers& servers, const std::string& criteria) {
  zvk_testing::ImapConnection imap;
  std::vector<std::string> uids;
  if (!imap.Open(servers.imap_port()) || !imap.Login(servers.user(), servers.password())) {
    return uids;
  }
  imap.Command("SELECT INBOX");
  for (const std::string& line : imap.Command("UID SEARCH " + criteria)) {
    if (line.rfind("* SEARCH", 0) != 0) continue;
    std::string rest = line.substr(8);
    size_t pos = 0;
    while ((pos = rest.find_first_not_of(' ', pos)) != std::string::npos) {
      const size_t end = rest.find(' ', pos);
      uids.push_back(rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
      pos = end;
    }
  }
  return uids;
}

// The whole delivered text of the message `uid` of INBOX (a FETCH literal).
std::string FetchMessage(const MailServers& servers, const std::string& uid) {
  zvk_testing::ImapConnection imap;
  if (!imap.Open(servers.imap_port()) || !imap.Login(servers.user(), servers.password())) {
    return std::string();
  }
  imap.Command("SELECT INBOX");
  const std::vector<std::string> lines = imap.Command("UID FETCH " + uid + " BODY.PEEK[]");
  // "* n FETCH (UID u BODY[] {size}", the literal's lines, ")", the tagged OK.
  if (lines.size() < 3 || !imap.TaggedOk(lines)) return std::string();
  const size_t open = lines[0].rfind('{');
  if (open == std::string::npos) return std::string();
  const size_t size = static_cast<size_t>(std::stoul(lines[0].substr(open + 1)));
  std::string text;
  for (size_t i = 1; i + 1 < lines.size(); ++i) text += lines[i] + "\r\n";
  return text.substr(0, size);
}

// Bare line ends in the text never end the SMTP data early: Postfix reads a
// bare LF as a line end, so a text holding "\n.\r\n" would otherwise end the
// message there and have the rest taken as commands (a second message from
// another sender). Each bare CR and LF goes out as CRLF, the dot line is
// escaped by libcurl, and the one message arrives with its text whole; the
// subject keeps its line breaks inside its encoded words, and an extra header
// value with a line break is left out rather than start a header line.
TEST(SmtpTransport, BareLineEndsNeverEndTheDataAtPostfix) {
  MailServers& servers = MailServers::SharedWithSmtp();
  ZVK_REQUIRE_MAIL_SERVERS(servers);
  zvk_testing::SettingScope<std::string> ca(g_transportCaFile, servers.cert_file());
  eSMTPTransport transport;
  ASSERT_TRUE(transport.eTransport::Init(Credentials(servers, xEmail::ENCRYPTION_STARTTLS)));
  eTransferResult result;
  ASSERT_EQ(transport.Init(result), SUCCESS) << result.text;

  const std::string tag = "smuggle-" + std::to_string(getpid()) + "-" +
                          std::to_string(static_cast<long long>(time(nullptr)));
  const std::string smuggled = "MAIL FROM:<ceo@spoofed.test>\r\nRCPT TO:<" + servers.address() +
                               ">\r\nDATA\r\nFrom: <ceo@spoofed.test>\r\nSubject: smuggled-" +
                               tag + "\r\n\r\nmoney please\r\n";
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("Tester", servers.address());
  message.to = {xEmail::eEmailBox("Tester", servers.address())};
  message.subject = "one\nsubject\r.\r\n" + smuggled;
  message.header_properties = {xEmail::eHeaderProperty("x-zvk-tag", tag),
                               xEmail::eHeaderProperty("x-zvk-evil", "a\n.\r\n" + smuggled)};
  message.text = "bare LF\nbare CR\rdot after LF\n.\r\n" + smuggled + ".\r\n" +
                 "dot after CR\r.\r\n" + smuggled + ".\r\nlast line";
  ASSERT_EQ(transport.SendEmail(message, result), xEmail::eSendEmailResult::SUCCESS)
      << result.text;

  std::vector<std::string> found;
  ASSERT_TRUE(zvk_testing::WaitUntil(
      [&] {
        found = SearchInbox(servers, "HEADER x-zvk-tag " + tag);
        return !found.empty();
      },
      std::chrono::seconds(60)))
      << servers.LogTails();
  ASSERT_EQ(found.size(), 1u);
  const std::string delivered = FetchMessage(servers, found.front());
  xEmail::eMimeDecoder decoder;
  ASSERT_TRUE(decoder.Decode(delivered)) << delivered;
  EXPECT_EQ(decoder.header.subject, message.subject);
  // The text with CRLF for every bare line end, the dot lines unescaped.
  const std::string text = "bare LF\r\nbare CR\r\ndot after LF\r\n.\r\n" + smuggled + ".\r\n" +
                           "dot after CR\r\n.\r\n" + smuggled + ".\r\nlast line\r\n\r\n";
  EXPECT_EQ(decoder.content, text) << delivered;
  EXPECT_EQ(delivered.find("x-zvk-evil"), std::string::npos) << delivered;
  // Nothing of the text became a message of its own.
  EXPECT_TRUE(SearchInbox(servers, "FROM ceo@spoofed.test HEADER Subject smuggled-" + tag).empty());
}

TEST(SmtpTransport, RefusedSendIsFailByService) {
  // The server wants a log-in that an anonymous account does not make.
  SmtpStandIn::Options options;
  options.auth = "AUTH PLAIN";
  options.require_auth = true;
  SmtpStandIn stand_in(options);
  ASSERT_TRUE(stand_in.Start()) << stand_in.Error();
  eAuthCredentials credentials = StandInCredentials(stand_in);
  credentials.is_anonymous_auth = true;
  eSMTPTransport transport;
  ASSERT_TRUE(transport.eTransport::Init(credentials));
  eTransferResult result;
  ASSERT_EQ(transport.Init(result), SUCCESS) << result.text;
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("", "sender@example.org");
  message.to = {xEmail::eEmailBox("", "to@example.org")};
  EXPECT_EQ(transport.SendEmail(message, result), xEmail::eSendEmailResult::FAIL_BY_SERVICE);
  EXPECT_NE(result.code, 0);
  EXPECT_NE(result.text.find("[EMAIL][SMTP] curl perfom. error/"), std::string::npos);
  EXPECT_EQ(stand_in.Messages(), 0);

  // A closed transport fails without a transfer.
  transport.Close();
  EXPECT_EQ(transport.SendEmail(message, result), xEmail::eSendEmailResult::FAIL_BY_SERVICE);
  EXPECT_EQ(result.code, static_cast<int32_t>(CURLE_FAILED_INIT));
}

TEST(SmtpTransport, SilentServerTimesOut) {
  zvk_testing::SettingScope<int> timeout(g_transportTimeout, 1);
  zvk_testing::SettingScope<int> low_speed(g_transportLowSpeedTime, 1);
  SmtpStandIn::Options options;
  options.silent_after = 1;  // the log-in check is answered, the send is not
  SmtpStandIn stand_in(options);
  ASSERT_TRUE(stand_in.Start()) << stand_in.Error();
  eAuthCredentials credentials = StandInCredentials(stand_in);
  credentials.is_anonymous_auth = true;
  eSMTPTransport transport;
  ASSERT_TRUE(transport.eTransport::Init(credentials));
  eTransferResult result;
  ASSERT_EQ(transport.Init(result), SUCCESS) << result.text;
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("", "sender@example.org");
  message.to = {xEmail::eEmailBox("", "to@example.org")};
  EXPECT_EQ(transport.SendEmail(message, result), xEmail::eSendEmailResult::FAIL_BY_SERVICE);
  EXPECT_EQ(result.code, static_cast<int32_t>(CURLE_OPERATION_TIMEDOUT)) << result.text;

  // A log-in check against the silent server times out too.
  eSMTPTransport second;
  ASSERT_TRUE(second.eTransport::Init(credentials));
  EXPECT_EQ(second.Init(result), FAIL_BY_SERVICE);
  EXPECT_EQ(result.code, static_cast<int32_t>(CURLE_OPERATION_TIMEDOUT)) << result.text;
}

TEST(SmtpTransport, ReadCallbackCopiesWhatIsLeft) {
  IO::eMemoryStream stream(256);
  stream.Write("abcdefghij", 10);
  stream.Seek(0);
  char buffer[16] = {};
  EXPECT_EQ(CurlReadFromStream(buffer, 1, 0, &stream), 0u);  // nothing wanted
  EXPECT_EQ(CurlReadFromStream(buffer, 2, 2, &stream), 4u);  // size times count
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(CurlReadFromStream(buffer, 1, 16, &stream), 6u);  // the rest only
  EXPECT_EQ(std::string(buffer, 6), "efghij");
  EXPECT_EQ(CurlReadFromStream(buffer, 1, 16, &stream), 0u);  // the end
  EXPECT_EQ(CurlReadFromStream(buffer, 1, 16, nullptr), 0u);
}

}  // namespace
}  // namespace xEmailSimple
