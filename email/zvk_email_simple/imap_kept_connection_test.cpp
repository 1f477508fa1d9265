// The IMAP transport's own kept connection and the failures of its calls,
// against Dovecot on loopback (testing/mail_servers.sh) and the hostile IMAP
// peer (testing/imap_hostile.py): answers are fresh (a message delivered
// since the last call is seen), a kept connection that went silent or that
// the server closed is replaced, failures are named by their cause, what a
// server sends is bounded by what was asked, and closing takes one bound.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "testing/imap_hostile.h"
#include "testing/mail_servers.h"
#include "testing/mail_timeouts.h"
#include "testing/setting_scope.h"
#include "testing/tcp_relay.h"
#include "testing/wait_until.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_email_simple/imap_transport.h"
#include "zvk_email_simple/internal/imap_session.h"

namespace xEmailSimple {
namespace {

using zvk_testing::MailServers;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Message(const std::string& subject, const std::string& extra_header = std::string()) {
  return "From: Sender <sender@example.org>\r\nTo: tester@localhost\r\nSubject: " + subject +
         "\r\nDate: Mon, 21 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + subject +
         "@example.org>\r\n" + extra_header + "\r\ntext of " + subject + "\r\n";
}

class ImapKeptConnectionTest : public ::testing::Test {
 protected:
  eAuthCredentials Credentials(uint16_t port) const {
    eAuthCredentials c;
    c.server = "127.0.0.1";
    c.encryption = xEmail::ENCRYPTION_TLS;
    c.port = port;
    c.login = servers_.address();
    c.password = servers_.password();
    return c;
  }

  void Open(eIMAPTransport& transport, uint16_t port) {
    ASSERT_TRUE(transport.eTransport::Init(Credentials(port)));
    eTransferResult result;
    ASSERT_EQ(transport.Init(result), SUCCESS) << result.text;
  }

  std::vector<xEmail::eEmailDesc> Search(eIMAPTransport& transport,
                                         const xEmail::eSearchFilter* filter) {
    std::vector<xEmail::eEmailDesc> hits;
    eTransferResult result;
    EXPECT_EQ(transport.EmailsSearch("INBOX", xEmail::eSearchRange(), filter, hits, result),
              xEmail::eEmailsSearchResult::SUCCESS)
        << result.text;
    return hits;
  }

  MailServers& servers_ = MailServers::Shared();
  zvk_testing::eLongMailTimeouts mail_timeouts_;
  zvk_testing::SettingScope<std::string> ca_{g_transportCaFile, servers_.cert_file()};
};

// The carrier of a cryptomail link is looked for again and again on one
// kept connection with its mailbox selected: a message delivered since the
// last call is found by the next search, and its header read.
TEST_F(ImapKeptConnectionTest, AMessageDeliveredSinceTheLastCallIsFound) {
  ZVK_REQUIRE_MAIL_SERVERS(servers_);
  ASSERT_TRUE(servers_.AppendMessage("INBOX", Message("first")));
  ASSERT_TRUE(servers_.AppendMessage("INBOX", Message("second")));
  eIMAPTransport transport;
  Open(transport, static_cast<uint16_t>(servers_.imaps_port()));
  const std::string link = "https://q.example/l/7f00aa01";
  xEmail::eSearchFilter by_link;
  by_link.header = {"x-quorvexlink", link};
  EXPECT_EQ(Search(transport, nullptr).size(), 2u);
  EXPECT_TRUE(Search(transport, &by_link).empty());

  ASSERT_TRUE(servers_.AppendMessage("INBOX", Message("carrier", "x-quorvexlink: " + link + "\r\n")));
  eTransferResult result;
  uint32_t count = 0;
  ASSERT_EQ(transport.EmailsCount("INBOX", count, result), xEmail::eEmailsCountResult::SUCCESS);
  EXPECT_EQ(count, 3u);
  const std::vector<xEmail::eEmailDesc> hits = Search(transport, &by_link);
  ASSERT_EQ(hits.size(), 1u);
  xEmail::eEmailHeader header;
  ASSERT_EQ(transport.EmailHeader("INBOX", hits[0].id, header, result),
            xEmail::eEmailResult::SUCCESS)
      << result.text;
  EXPECT_EQ(header.subject, "carrier");
  EXPECT_EQ(Search(transport, nullptr).size(), 3u);
}

// The path of the kept connection goes silent (a relay that stops
// forwarding it): the next call does not wait out its time-out on it, but
// replaces it after the check's short bound and succeeds.
TEST_F(ImapKeptConnectionTest, AKeptConnectionWhosePathWentSilentIsReplaced) {
  ZVK_REQUIRE_MAIL_SERVERS(servers_);
  zvk_testing::TcpRelay relay(static_cast<uint16_t>(servers_.imaps_port()));
  ASSERT_TRUE(relay.IsOpen());
  constexpr int kTimeoutSeconds = 60;
  zvk_testing::SettingScope<int> timeout(g_transportTimeout, kTimeoutSeconds);
  zvk_testing::SettingScope<int> check(g_transportCheckTimeout, 1);
  zvk_testing::SettingScope<int> close(g_transportCloseTimeout, 1);
  eIMAPTransport transport;
  Open(transport, relay.Port());
  xEmail::eFolders folders;
  eTransferResult result;
  ASSERT_EQ(transport.FoldersList("", folders, result), xEmail::eFoldersListResult::SUCCESS)
      << result.text;
  const int before = relay.Accepted();

  relay.SilenceOpenConnections();
  const auto start = std::chrono::steady_clock::now();
  xEmail::eFolders again;
  ASSERT_EQ(transport.FoldersList("", again, result), xEmail::eFoldersListResult::SUCCESS)
      << result.text;
  EXPECT_LT(SecondsSince(start), kTimeoutSeconds / 2.0);
  EXPECT_NE(again.FindByPath("INBOX"), nullptr);
  EXPECT_EQ(relay.Accepted(), before + 1);
}

// A kept connection logged in with the old password serves no call after
// the password changed: the call logs in anew, and fails with a wrong one.
TEST_F(ImapKeptConnectionTest, AKeptConnectionIsNotUsedAfterAPasswordChange) {
  ZVK_REQUIRE_MAIL_SERVERS(servers_);
  eIMAPTransport transport;
  const auto port = static_cast<uint16_t>(servers_.imaps_port());
  Open(transport, port);
  xEmail::eFolders folders;
  eTransferResult result;
  ASSERT_EQ(transport.FoldersList("", folders, result), xEmail::eFoldersListResult::SUCCESS);
  eAuthCredentials changed = Credentials(port);
  changed.password = "not-" + changed.password;
  ASSERT_TRUE(transport.eTransport::Init(changed));
  EXPECT_NE(transport.FoldersList("", folders, result), xEmail::eFoldersListResult::SUCCESS);
  EXPECT_EQ(result.code, CURLE_LOGIN_DENIED) << result.text;
  ASSERT_TRUE(transport.eTransport::Init(Credentials(port)));
  EXPECT_EQ(transport.FoldersList("", folders, result), xEmail::eFoldersListResult::SUCCESS)
      << result.text;
}

// A message larger than the MIME decoder takes (64 MiB) is refused with a
// failure that says so, at the literal's announced size, not fetched whole
// and given as an empty message. The message is written into the Maildir
// directly.
TEST_F(ImapKeptConnectionTest, AMessagePastTheDecodersLimitFailsClearly) {
  ZVK_REQUIRE_MAIL_SERVERS(servers_);
  constexpr size_t kSize = 100 << 20;
  ASSERT_TRUE(servers_.AppendMessage("INBOX", Message("small")));
  const std::string maildir = servers_.folder() + "/home/" + servers_.user() + "/Maildir";
  struct stat owner {};
  ASSERT_EQ(stat(maildir.c_str(), &owner), 0) << maildir;
  {
    std::string text = Message("large");
    std::string line(76, 'x');
    line += "\r\n";
    text.reserve(kSize + line.size());
    while (text.size() < kSize) text += line;
    const std::string file = maildir + "/cur/1800000000.M1P1.zvk:2,";
    ASSERT_EQ(zvk_testing::WriteOwnedFile(file, text, owner), "");
  }
  eIMAPTransport transport;
  Open(transport, static_cast<uint16_t>(servers_.imaps_port()));
  std::vector<xEmail::eEmailDesc> hits = Search(transport, nullptr);
  ASSERT_EQ(hits.size(), 2u);
  // Newest first: the large one has the higher UID.
  const std::string large = hits[0].id;
  eTransferResult result;
  xEmail::eEmailHeader header;
  std::string content = "kept";
  EXPECT_EQ(transport.Email("INBOX", large, header, content, result),
            xEmail::eEmailResult::FAIL_BY_SERVICE);
  EXPECT_EQ(result.code, CURLE_FILESIZE_EXCEEDED) << result.text;
  EXPECT_NE(result.text.find("decoder"), std::string::npos) << result.text;
  EXPECT_EQ(transport.EmailContent("INBOX", large, content, result),
            xEmail::eEmailResult::FAIL_BY_SERVICE);
  EXPECT_EQ(result.code, CURLE_FILESIZE_EXCEEDED) << result.text;
  EXPECT_EQ(content, "kept");
  // Its header and the small message come as before.
  EXPECT_EQ(transport.EmailHeader("INBOX", large, header, result), xEmail::eEmailResult::SUCCESS);
  EXPECT_EQ(header.subject, "large");
  EXPECT_EQ(transport.Email("INBOX", hits[1].id, header, content, result),
            xEmail::eEmailResult::SUCCESS)
      << result.text;
  EXPECT_EQ(header.subject, "small");
}

eAuthCredentials HostileCredentials(const std::string& who) {
  eAuthCredentials c;
  c.server = "127.0.0.1";
  c.port = imap_test::eHostileImap::Shared().port();
  c.encryption = xEmail::ENCRYPTION_NONE;
  c.login = who + "@example.org";
  c.password = "pw";
  return c;
}

size_t CommandsOf(const std::string& who, const std::string& command) {
  const std::vector<std::string> lines = imap_test::eHostileImap::Shared().Commands();
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), who + " " + command));
}

#define ZVK_REQUIRE_HOSTILE_IMAP()                                   \
  ZVK_REQUIRE_OR_SKIP(imap_test::eHostileImap::Shared().running(), \
                      "imap_hostile.sh: " + imap_test::eHostileImap::Shared().error())

// A server that closes the kept connection right after an answer, with a
// BYE or without a word: each next call runs on a fresh connection and
// succeeds, however the close and the call meet.
TEST(ImapKeptConnectionHostile, AConnectionTheServerClosedIsReplaced) {
  ZVK_REQUIRE_HOSTILE_IMAP();
  for (const char* who : {"byeafter", "closeafter"}) {
    SCOPED_TRACE(who);
    eIMAPTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(HostileCredentials(who)));
    for (int i = 0; i < 5; ++i) {
      xEmail::eEmailHeader header;
      eTransferResult result;
      ASSERT_EQ(transport.EmailHeader("INBOX", "1", header, result),
                xEmail::eEmailResult::SUCCESS)
          << i << ": " << result.text;
      EXPECT_EQ(header.subject, "hostile");
    }
  }
}

// A message whose announced size is past the decoder's limit is refused at
// the announcement, before any of it comes: a server that announces a literal
// of 100 MiB and then sends nothing gives the "too large" failure at once,
// not a time-out (nor, with a body that does come, a decoder failure after
// reading all of it).
TEST(ImapKeptConnectionHostile, AMessageAnnouncedPastTheDecodersLimitIsRefusedBeforeItComes) {
  ZVK_REQUIRE_HOSTILE_IMAP();
  constexpr int kTimeoutSeconds = 60;
  zvk_testing::SettingScope<int> timeout(g_transportTimeout, kTimeoutSeconds);
  zvk_testing::SettingScope<int> low_speed(g_transportLowSpeedTime, kTimeoutSeconds);
  zvk_testing::SettingScope<int> close(g_transportCloseTimeout, 1);
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "message" : "content");
    eIMAPTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(HostileCredentials("silentlarge")));
    xEmail::eEmailHeader header;
    std::string content = "kept";
    eTransferResult result;
    const auto start = std::chrono::steady_clock::now();
    const xEmail::eEmailResult got = whole
                                         ? transport.Email("INBOX", "1", header, content, result)
                                         : transport.EmailContent("INBOX", "1", content, result);
    EXPECT_LT(SecondsSince(start), kTimeoutSeconds / 4.0) << result.text;
    EXPECT_EQ(got, xEmail::eEmailResult::FAIL_BY_SERVICE);
    EXPECT_EQ(result.code, CURLE_FILESIZE_EXCEEDED) << result.text;
    EXPECT_NE(result.text.find(std::to_string(100 << 20)), std::string::npos) << result.text;
    EXPECT_EQ(content, "kept");
  }
}

// Failures by their cause: a server that never answers the search is a
// time-out (after the search's own time-out, not the shorter one of other
// calls), a connection that drops in the middle of an answer is a lost
// connection, a search the server refuses is the server's; a search slower
// than the transfer time-out but within its own succeeds.
TEST(ImapKeptConnectionHostile, FailuresAreNamedByTheirCause) {
  ZVK_REQUIRE_HOSTILE_IMAP();
  zvk_testing::SettingScope<int> close(g_transportCloseTimeout, 1);
  // Short time-outs only where a time-out is the point; the others get time
  // enough for a slow peer on a loaded machine (the refused piece comes after
  // 5,000 FETCH answers).
  constexpr int kShort = 2;
  constexpr int kSearchSeconds = 6;
  constexpr int kAmple = 60;
  struct Case {
    const char* who;
    int transfer_seconds;
    int search_seconds;
    xEmail::eEmailsSearchResult expected;
    int code;
    double at_least;  // seconds
  };
  const Case cases[] = {
      {"silentsearch", kShort, kSearchSeconds, xEmail::eEmailsSearchResult::FAIL_BY_TIMEOUT,
       CURLE_OPERATION_TIMEDOUT, kSearchSeconds - 0.5},
      {"dropsearch", kAmple, kAmple, xEmail::eEmailsSearchResult::FAIL_CONNECT, CURLE_RECV_ERROR, 0},
      {"honest", kAmple, kAmple, xEmail::eEmailsSearchResult::SERVER_NOT_SUPPORT_PARAMS,
       CURLE_QUOTE_ERROR, 0},
      {"nomidbatch", kAmple, kAmple, xEmail::eEmailsSearchResult::FAIL_BY_SERVICE,
       CURLE_QUOTE_ERROR, 0},
      // Answered after three seconds: past the transfer time-out, within the search's.
      {"slowsearch", kShort, kAmple, xEmail::eEmailsSearchResult::SUCCESS, CURLE_OK, kShort + 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    zvk_testing::SettingScope<int> timeout(g_transportTimeout, c.transfer_seconds);
    zvk_testing::SettingScope<int> search_timeout(g_transportSearchTimeout, c.search_seconds);
    eIMAPTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(HostileCredentials(c.who)));
    std::vector<xEmail::eEmailDesc> hits;
    eTransferResult result;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transport.EmailsSearch("INBOX", xEmail::eSearchRange(), nullptr, hits, result),
              c.expected)
        << result.text;
    const double seconds = SecondsSince(start);
    if (c.code >= 0) {
      EXPECT_EQ(result.code, c.code) << result.text;
    }
    EXPECT_GE(seconds, c.at_least);
    EXPECT_LT(seconds, c.search_seconds + 5.0);
    EXPECT_EQ(hits.size(), c.expected == xEmail::eEmailsSearchResult::SUCCESS ? 1u : 0u);
  }
}

// What a server sends is held only as far as it was asked for: a SEARCH line
// that names UID 1 two million times gives one hit, and an endless FLAGS
// answer about other UIDs keeps nothing and ends at the search's time-out,
// also while its data keeps coming faster than it is read.
TEST(ImapKeptConnectionHostile, RepeatedAndUnaskedUidsAreNotKept) {
  ZVK_REQUIRE_HOSTILE_IMAP();
  zvk_testing::SettingScope<int> cap(g_transportMaxAnswerSize, 1 << 30);
  zvk_testing::SettingScope<int> close(g_transportCloseTimeout, 1);
  {
    eIMAPTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(HostileCredentials("repeatsearch")));
    std::vector<xEmail::eEmailDesc> hits;
    eTransferResult result;
    ASSERT_EQ(transport.EmailsSearch("INBOX", xEmail::eSearchRange(), nullptr, hits, result),
              xEmail::eEmailsSearchResult::SUCCESS)
        << result.text;
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, "1");
  }
  constexpr int kSearchSeconds = 2;
  zvk_testing::SettingScope<int> search_timeout(g_transportSearchTimeout, kSearchSeconds);
  eIMAPTransport transport;
  ASSERT_TRUE(transport.eTransport::Init(HostileCredentials("endlessflags")));
  std::vector<xEmail::eEmailDesc> hits;
  eTransferResult result;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(transport.EmailsSearch("INBOX", xEmail::eSearchRange(), nullptr, hits, result),
            xEmail::eEmailsSearchResult::FAIL_BY_TIMEOUT)
      << result.text;
  EXPECT_LT(SecondsSince(start), kSearchSeconds + 1.5);
  EXPECT_TRUE(hits.empty());
}

// A "{n}" at the end of a tagged completion or a status text is text: the
// call ends at once with the server's answer instead of waiting out its
// time-out for a literal that never comes.
TEST(ImapKeptConnectionHostile, ALiteralMarkAtTheEndOfAStatusTextIsText) {
  ZVK_REQUIRE_HOSTILE_IMAP();
  constexpr int kTimeoutSeconds = 30;
  zvk_testing::SettingScope<int> timeout(g_transportTimeout, kTimeoutSeconds);
  struct Case {
    const char* who;
    xEmail::eEmailResult expected;
    const char* subject;
  };
  const Case cases[] = {{"tagliteral", xEmail::eEmailResult::FAIL_BY_SERVICE, ""},
                        {"alertliteral", xEmail::eEmailResult::SUCCESS, "hostile"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    eIMAPTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(HostileCredentials(c.who)));
    xEmail::eEmailHeader header;
    eTransferResult result;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transport.EmailHeader("INBOX", "1", header, result), c.expected) << result.text;
    EXPECT_LT(SecondsSince(start), kTimeoutSeconds / 2.0);
    EXPECT_EQ(header.subject, c.subject);
  }
}

// Closing says LOGOUT on both connections within one close time-out, also
// against a server that never answers it, and closes the transport's own
// connection also when libcurl's is gone already.
TEST(ImapKeptConnectionHostile, ClosingEndsBothConnectionsWithinOneBound) {
  ZVK_REQUIRE_HOSTILE_IMAP();
  constexpr int kCloseSeconds = 3;
  zvk_testing::SettingScope<int> close(g_transportCloseTimeout, kCloseSeconds);
  {
    const size_t logouts_before = CommandsOf("nologout", "LOGOUT");
    eIMAPTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(HostileCredentials("nologout")));
    xEmail::eFolders folders;
    eTransferResult result;
    ASSERT_EQ(transport.FoldersList("", folders, result), xEmail::eFoldersListResult::SUCCESS);
    uint32_t count = 0;
    ASSERT_EQ(transport.EmailsCount("INBOX", count, result), xEmail::eEmailsCountResult::SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    transport.Close();
    const double seconds = SecondsSince(start);
    EXPECT_LT(seconds, kCloseSeconds * 1.5);
    // Both connections heard their LOGOUT.
    EXPECT_EQ(CommandsOf("nologout", "LOGOUT"), logouts_before + 2);
  }
  const size_t closed_before = CommandsOf("statusclose", "<closed>");
  const size_t logouts_before = CommandsOf("statusclose", "LOGOUT");
  eIMAPTransport transport;
  ASSERT_TRUE(transport.eTransport::Init(HostileCredentials("statusclose")));
  xEmail::eFolders folders;
  eTransferResult result;
  ASSERT_EQ(transport.FoldersList("", folders, result), xEmail::eFoldersListResult::SUCCESS);
  uint32_t count = 0;
  // The server drops libcurl's connection in the middle of the answer.
  EXPECT_EQ(transport.EmailsCount("INBOX", count, result), xEmail::eEmailsCountResult::FAIL_CONNECT)
      << result.text;
  transport.Close();
  // With the transport still there, its own connection is logged out and
  // closed.
  EXPECT_TRUE(zvk_testing::WaitUntil(
      [&] { return CommandsOf("statusclose", "<closed>") == closed_before + 2; }));
  EXPECT_EQ(CommandsOf("statusclose", "LOGOUT"), logouts_before + 1);
}

}  // namespace
}  // namespace xEmailSimple
