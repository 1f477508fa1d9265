#include "zvk_email_simple/mail_transport.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testing/imap_stand_in.h"
#include "testing/setting_scope.h"
#include "testing/smtp_stand_in.h"
#include "testing/wait_until.h"
#include "zvk_email_simple/imap_transport.h"
#include "zvk_email_simple/internal/smtp_transport.h"

namespace xEmailSimple {
namespace {

eAuthCredentials Valid() {
  eAuthCredentials c;
  c.server = "mail.example.org";
  c.port = 993;
  c.login = "user@example.org";
  c.password = "s3cret-pass";
  return c;
}

TEST(MailTransportTest, CredentialsValidity) {
  struct Case {
    const char* what;
    void (*change)(eAuthCredentials&);
    bool valid;
  };
  const Case cases[] = {
      {"complete", [](eAuthCredentials&) {}, true},
      {"port 0", [](eAuthCredentials& c) { c.port = 0; }, false},
      {"port unset", [](eAuthCredentials& c) { c.port = 65535; }, false},
      {"port 1", [](eAuthCredentials& c) { c.port = 1; }, true},
      {"no server", [](eAuthCredentials& c) { c.server.clear(); }, false},
      {"no password", [](eAuthCredentials& c) { c.password.clear(); }, false},
      {"login without at", [](eAuthCredentials& c) { c.login = "user"; }, false},
      {"nothing before at", [](eAuthCredentials& c) { c.login = "@example.org"; }, false},
      {"nothing after at", [](eAuthCredentials& c) { c.login = "user@"; }, false},
      // Text that would end the LOGIN or AUTH line and add a command.
      {"CRLF in the login",
       [](eAuthCredentials& c) { c.login = "user@example.org\r\nA2 DELETE INBOX"; }, false},
      {"LF in the login", [](eAuthCredentials& c) { c.login = "user@example.org\n"; }, false},
      {"tab in the login", [](eAuthCredentials& c) { c.login = "user\t@example.org"; }, false},
      {"CRLF in the password",
       [](eAuthCredentials& c) { c.password = "pass\r\nA2 DELETE INBOX"; }, false},
      {"NUL in the password",
       [](eAuthCredentials& c) { c.password = std::string("pa\0ss", 5); }, false},
      {"CR in the server", [](eAuthCredentials& c) { c.server = "mail.example.org\r"; }, false},
      // Any other byte may be part of a password.
      {"tab and quote in the password", [](eAuthCredentials& c) { c.password = "p\t\"w\\"; },
       true},
  };
  for (const Case& c : cases) {
    eAuthCredentials credentials = Valid();
    c.change(credentials);
    EXPECT_EQ(credentials.IsValid(), c.valid) << c.what;
    eIMAPTransport transport;
    EXPECT_EQ(transport.Init(credentials), c.valid) << c.what;
    EXPECT_EQ(transport.IsOpen(), c.valid) << c.what;
  }
}

TEST(MailTransportTest, CredentialsTextAndCloneKeepEveryMemberButThePassword) {
  eAuthCredentials c = Valid();
  c.encryption = xEmail::ENCRYPTION_STARTTLS;
  c.try_pop3_auth = true;
  EXPECT_EQ(c.ToString(),
            "server/mail.example.org, port/993, login/user@example.org, password_size/11, "
            "encryption/2, authAuto/0, try_pop3_auth/1, is_anonymous_auth/0");
  const auto copy = std::dynamic_pointer_cast<eAuthCredentials>(c.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->password, c.password);
  EXPECT_EQ(copy->ToString(), c.ToString());
}

TEST(MailTransportTest, UrlFollowsTheEncryption) {
  struct Case {
    xEmail::eEncryption encryption;
    uint16_t port;
    const char* url;
  };
  const Case cases[] = {
      {xEmail::ENCRYPTION_TLS, 993, "imaps://mail.example.org:993"},
      {xEmail::ENCRYPTION_STARTTLS, 143, "imap://mail.example.org:143"},
      {xEmail::ENCRYPTION_NONE, 143, "imap://mail.example.org:143"},
  };
  for (const Case& c : cases) {
    eAuthCredentials credentials = Valid();
    credentials.encryption = c.encryption;
    credentials.port = c.port;
    eIMAPTransport transport;
    ASSERT_TRUE(transport.Init(credentials));
    EXPECT_EQ(transport.url(), c.url);
    EXPECT_EQ(transport.MailboxURL("INBOX/Sent Items"), std::string(c.url) + "/INBOX%2fSent%20Items");
    transport.Close();
    EXPECT_FALSE(transport.IsOpen());
    transport.Close();  // closing twice does nothing
  }
}

TEST(MailTransportTest, Pop3FlagSkipsTheTransfer) {
  eAuthCredentials credentials = Valid();
  credentials.server = "a..b";  // would fail to resolve, locally
  credentials.try_pop3_auth = true;
  eIMAPTransport transport;
  ASSERT_TRUE(transport.Init(credentials));
  eTransferResult result;
  result.code = 99;
  EXPECT_EQ(transport.Init(result), SUCCESS);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.text, "pop3 auth disabled");
}

TEST(MailTransportTest, OperationsOnAClosedTransportFail) {
  eIMAPTransport transport;
  eTransferResult result;
  eCommand command("imap://127.0.0.1:1", std::string());
  EXPECT_FALSE(transport.Execute(command, result));
  EXPECT_EQ(result.code, CURLE_FAILED_INIT);
  xEmail::eFolders folders;
  EXPECT_EQ(transport.FoldersList("", folders, result), xEmail::eFoldersListResult::FAIL_BY_SERVICE);
}

// Bad parameters fail before any transfer (the server does not exist).
TEST(MailTransportTest, BadParametersNeedNoTransfer) {
  eAuthCredentials credentials = Valid();
  credentials.server = "a..b";
  eIMAPTransport transport;
  ASSERT_TRUE(transport.Init(credentials));
  struct Case {
    std::string path;
    std::string id;
    xEmail::eEmailResult result;
  };
  const Case cases[] = {
      {"", "5", xEmail::eEmailResult::PARAM_FOLDER_INVALID},
      {"INBOX/\xff", "5", xEmail::eEmailResult::PARAM_FOLDER_INVALID},
      {"INBOX", "", xEmail::eEmailResult::PARAM_EMAIL_ID_INVALID},
      {"INBOX", "5:7", xEmail::eEmailResult::PARAM_EMAIL_ID_INVALID},
      {"INBOX", "5 (BODY[])", xEmail::eEmailResult::PARAM_EMAIL_ID_INVALID},
  };
  eTransferResult result;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " / " + c.id);
    xEmail::eEmailHeader header;
    std::string content;
    EXPECT_EQ(transport.EmailHeader(c.path, c.id, header, result), c.result);
    EXPECT_EQ(transport.EmailContent(c.path, c.id, content, result), c.result);
    EXPECT_EQ(transport.Email(c.path, c.id, header, content, result), c.result);
    EXPECT_EQ(transport.EmailMarkAsRead(c.path, c.id, result), c.result);
  }
  uint32_t count = 0;
  EXPECT_EQ(transport.EmailsCount("", count, result),
            xEmail::eEmailsCountResult::PARAM_FOLDER_INVALID);
  EXPECT_EQ(transport.EmailsCount("\xc3", count, result),
            xEmail::eEmailsCountResult::PARAM_FOLDER_INVALID);
  std::vector<xEmail::eEmailDesc> hits;
  EXPECT_EQ(transport.EmailsSearch("", xEmail::eSearchRange(), nullptr, hits, result),
            xEmail::eEmailsSearchResult::PARAM_FOLDER_INVALID);
  EXPECT_EQ(transport.EmailsSearch("INBOX", xEmail::eSearchRange(-5, 0, 0, 0), nullptr, hits,
                                   result),
            xEmail::eEmailsSearchResult::PARAM_RANGE_INVALID);
  xEmail::eFolders folders;
  EXPECT_EQ(transport.FoldersList("\xff", folders, result),
            xEmail::eFoldersListResult::PARAM_FOLDER_INVALID);
  // None of them reached the resolver.
  EXPECT_EQ(result.code, 0);
}

TEST(MailTransportTest, TraceHidesLogInArguments) {
  struct Case {
    std::vector<std::string> lines;  // outgoing, in order
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{"A001 CAPABILITY\r\n", "A002 LOGIN user@x \"pw\"\r\n", "A003 SELECT INBOX\r\n"},
       {"A001 CAPABILITY\r\n", "A002 LOGIN <hidden 11 bytes>\r\n", "A003 SELECT INBOX\r\n"}},
      {{"A002 AUTHENTICATE PLAIN AHVzZXIAcHc=\r\n"},
       {"A002 AUTHENTICATE PLAIN <hidden 12 bytes>\r\n"}},
      // A continuation after the mechanism, then the next command.
      {{"A002 AUTHENTICATE PLAIN\r\n", "AHVzZXIAcHc=\r\n", "A003 LIST \"\" *\r\n"},
       {"A002 AUTHENTICATE PLAIN\r\n", "<hidden 12 bytes>\r\n", "A003 LIST \"\" *\r\n"}},
      {{"a002 authenticate login\r\n", "dXNlcg==\r\n", "cHc=\r\n"},
       {"a002 authenticate login\r\n", "<hidden 8 bytes>\r\n", "<hidden 4 bytes>\r\n"}},
      // SMTP has no tag.
      {{"EHLO host\r\n", "AUTH PLAIN AHVzZXIAcHc=\r\n", "MAIL FROM:<a@b>\r\n"},
       {"EHLO host\r\n", "AUTH PLAIN <hidden 12 bytes>\r\n", "MAIL FROM:<a@b>\r\n"}},
      {{"AUTH LOGIN\r\n", "dXNlcg==\r\n", "cHc=\r\n"},
       {"AUTH LOGIN\r\n", "<hidden 8 bytes>\r\n", "<hidden 4 bytes>\r\n"}},
  };
  for (const Case& c : cases) {
    eProtocolTrace trace;
    ASSERT_EQ(c.lines.size(), c.shown.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(trace.RedactOutgoing(c.lines[i]), c.shown[i]) << c.lines[i];
    }
  }
}

TEST(MailTransportTest, TraceLinesCarryTheirKind) {
  eProtocolTrace trace;
  const std::string login = "A002 LOGIN user pw\r\n";
  trace.Add(CURLINFO_HEADER_OUT, login.data(), login.size());
  trace.Add(CURLINFO_TEXT, "Connected", 9);
  trace.Add(CURLINFO_SSL_DATA_IN, "\x16\x03\x01", 3);
  trace.Add(42, "x", 1);
  // The server's final answer ends the exchange: QUIT shows again.
  const std::string smtp[] = {"AUTH LOGIN\r\n", "dXNlcg==\r\n", "QUIT\r\n"};
  eProtocolTrace smtp_trace;
  smtp_trace.Add(CURLINFO_HEADER_OUT, smtp[0].data(), smtp[0].size());
  smtp_trace.Add(CURLINFO_HEADER_IN, "334 VXNlcm5hbWU6\r\n", 18);
  smtp_trace.Add(CURLINFO_HEADER_OUT, smtp[1].data(), smtp[1].size());
  smtp_trace.Add(CURLINFO_HEADER_IN, "535 5.7.8 no\r\n", 14);
  smtp_trace.Add(CURLINFO_HEADER_OUT, smtp[2].data(), smtp[2].size());
  EXPECT_NE(smtp_trace.Text().find("=> <hidden 8 bytes>"), std::string_view::npos);
  EXPECT_NE(smtp_trace.Text().find("=> QUIT\r\n"), std::string_view::npos);
  EXPECT_EQ(trace.Text(),
            "[EMAIL][Curl][Send header] => A002 LOGIN <hidden 7 bytes>\r\n\r\n"
            "[EMAIL][Curl][Info] Connected\r\n"
            "[EMAIL][Curl][Recv SSL data] <= <3 bytes>\r\n"
            "[EMAIL][Curl] x\r\n");
}

// A server that never answers LOGOUT (a connection dropped without a word)
// holds the close no longer than "zvk_email_transportCloseTimeout"; the
// LOGOUT is still sent, and the connection is closed.
TEST(MailTransportTest, ClosingIsBoundedWhenTheServerNeverAnswersLogout) {
  zvk_testing::ImapStandIn server;
  ASSERT_TRUE(server.Start()) << server.Error();
  constexpr int kCloseSeconds = 2;
  zvk_testing::SettingScope<int> bound(g_transportCloseTimeout, kCloseSeconds);
  eAuthCredentials credentials = Valid();
  credentials.server = "127.0.0.1";
  credentials.port = static_cast<uint16_t>(server.port());
  credentials.encryption = xEmail::ENCRYPTION_NONE;
  eIMAPTransport transport;
  ASSERT_TRUE(transport.eTransport::Init(credentials));
  eTransferResult result;
  // The log-in check leaves libcurl's connection open (the stand-in serves
  // one connection at a time, so no call that reads through the transport's
  // own second connection is made here).
  ASSERT_EQ(transport.Init(result), SUCCESS) << result.text;

  const auto start = std::chrono::steady_clock::now();
  transport.Close();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(transport.IsOpen());
  // Well inside libcurl's own 120 s, and not much past the bound.
  EXPECT_LT(seconds, kCloseSeconds + 10.0);
  EXPECT_EQ(server.Logouts(), 1);
  EXPECT_TRUE(zvk_testing::PumpUntil([&] { return server.Closed() == 1; }));
}

// The same for SMTP: a server that never answers QUIT after a message.
TEST(MailTransportTest, ClosingIsBoundedWhenTheServerNeverAnswersQuit) {
  zvk_testing::SmtpStandIn::Options options;
  options.silent_quit = true;
  zvk_testing::SmtpStandIn server(options);
  ASSERT_TRUE(server.Start()) << server.Error();
  constexpr int kCloseSeconds = 2;
  zvk_testing::SettingScope<int> bound(g_transportCloseTimeout, kCloseSeconds);
  eAuthCredentials credentials = Valid();
  credentials.server = "127.0.0.1";
  credentials.port = static_cast<uint16_t>(server.port());
  credentials.encryption = xEmail::ENCRYPTION_NONE;
  credentials.is_anonymous_auth = true;
  eSMTPTransport transport;
  ASSERT_TRUE(transport.eTransport::Init(credentials));
  eTransferResult result;
  ASSERT_EQ(transport.Init(result), SUCCESS) << result.text;
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("Sender", "sender@example.org");
  message.to = {xEmail::eEmailBox("", "first@example.org")};
  message.subject = "close";
  message.text = "text\r\n";
  ASSERT_EQ(transport.SendEmail(message, result), xEmail::eSendEmailResult::SUCCESS)
      << result.text;
  const int quits_before = server.Quits();

  const auto start = std::chrono::steady_clock::now();
  transport.Close();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(transport.IsOpen());
  EXPECT_LT(seconds, kCloseSeconds + 10.0);
  EXPECT_EQ(server.Quits(), quits_before + 1);
}

}  // namespace
}  // namespace xEmailSimple
