// The IMAP transport against Dovecot on loopback (testing/mail_servers.sh):
// IMAPS, STARTTLS and plain, verification on with the test certificate as
// the CA file.
#include "zvk_email_simple/imap_transport.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_base/email_settings.h"
#include "testing/imap_hostile.h"
#include "testing/mail_servers.h"
#include "testing/mail_timeouts.h"
#include "testing/setting_scope.h"
#include "testing/wait_until.h"

namespace xEmailSimple {
namespace {

using zvk_testing::MailServers;

// A loopback port that nothing listens on.
int RefusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

std::string Message(const std::string& subject, const std::string& body,
                    const std::string& extra_header = std::string()) {
  return "From: Sender <sender@example.org>\r\nTo: tester@localhost\r\nSubject: " + subject +
         "\r\nDate: Mon, 21 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + subject +
         "@example.org>\r\n" + extra_header + "\r\n" + body;
}

// A body of about `size` bytes in lines of 76 characters.
std::string LargeBody(size_t size) {
  std::string body;
  body.reserve(size + 80);
  size_t line = 0;
  while (body.size() < size) {
    std::string text = "line " + std::to_string(line++) + " ";
    text.resize(76, 'x');
    body += text + "\r\n";
  }
  return body;
}

// The transport with its trace kept for the test.
class eTracedTransport : public eIMAPTransport {
 public:
  std::string trace;

 protected:
  void WriteTrace(std::string_view text) override { trace.append(text); }
};

class ImapTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { Use(MailServers::Shared()); }

  void Use(MailServers& servers) {
    servers_ = &servers;
    ca_.reset();
    ca_ = std::make_unique<zvk_testing::SettingScope<std::string>>(g_transportCaFile,
                                                                   servers.cert_file());
  }

  eAuthCredentials Credentials(xEmail::eEncryption encryption = xEmail::ENCRYPTION_TLS) const {
    eAuthCredentials c;
    c.server = "127.0.0.1";
    c.encryption = encryption;
    c.port = static_cast<uint16_t>(encryption == xEmail::ENCRYPTION_TLS ? servers_->imaps_port()
                                                                        : servers_->imap_port());
    c.login = servers_->address();
    c.password = servers_->password();
    return c;
  }

  // A transport that passed its log-in check.
  void Open(eIMAPTransport& transport) {
    ASSERT_TRUE(transport.eTransport::Init(Credentials()));
    eTransferResult result;
    ASSERT_EQ(transport.Init(result), SUCCESS) << result.text;
  }

  // Lines of a command on a plain connection of the test user.
  std::vector<std::string> Imap(const std::string& command) {
    zvk_testing::ImapConnection imap;
    EXPECT_TRUE(imap.Open(servers_->imap_port()));
    EXPECT_TRUE(imap.Login(servers_->user(), servers_->password()));
    return imap.Command(command);
  }

  // The UIDs of a folder in ascending order.
  std::vector<std::string> Uids(const std::string& mailbox) {
    zvk_testing::ImapConnection imap;
    EXPECT_TRUE(imap.Open(servers_->imap_port()));
    EXPECT_TRUE(imap.Login(servers_->user(), servers_->password()));
    EXPECT_TRUE(imap.TaggedOk(imap.Command("SELECT " + mailbox)));
    std::vector<std::string> uids;
    for (const std::string& line : imap.Command("UID SEARCH ALL")) {
      if (line.rfind("* SEARCH", 0) != 0) continue;
      size_t pos = 8;
      while (pos < line.size()) {
        const size_t next = line.find(' ', pos + 1);
        const std::string token = line.substr(pos + 1, next == std::string::npos
                                                           ? std::string::npos
                                                           : next - pos - 1);
        if (!token.empty()) uids.push_back(token);
        pos = next == std::string::npos ? line.size() : next;
      }
    }
    return uids;
  }

  // Appends the messages over one connection (LITERAL+, no \Seen).
  void AppendMany(const std::string& mailbox, const std::vector<std::string>& messages) {
    zvk_testing::ImapConnection imap(30);
    ASSERT_TRUE(imap.Open(servers_->imap_port()));
    ASSERT_TRUE(imap.Login(servers_->user(), servers_->password()));
    for (const std::string& message : messages) {
      ASSERT_TRUE(imap.TaggedOk(imap.Command("APPEND " + mailbox + " {" +
                                             std::to_string(message.size()) + "+}\r\n" +
                                             message)));
    }
  }

  // Clears \Seen on every message of the folder (libcurl's APPEND sets it).
  void Unsee(const std::string& mailbox) {
    zvk_testing::ImapConnection imap;
    EXPECT_TRUE(imap.Open(servers_->imap_port()));
    EXPECT_TRUE(imap.Login(servers_->user(), servers_->password()));
    EXPECT_TRUE(imap.TaggedOk(imap.Command("SELECT " + mailbox)));
    EXPECT_TRUE(imap.TaggedOk(imap.Command("STORE 1:* -FLAGS (\\Seen)")));
  }

  // The FLAGS answer line of one UID.
  std::string FlagsOf(const std::string& mailbox, const std::string& uid) {
    zvk_testing::ImapConnection imap;
    EXPECT_TRUE(imap.Open(servers_->imap_port()));
    EXPECT_TRUE(imap.Login(servers_->user(), servers_->password()));
    EXPECT_TRUE(imap.TaggedOk(imap.Command("EXAMINE " + mailbox)));
    for (const std::string& line : imap.Command("UID FETCH " + uid + " (FLAGS)")) {
      if (line.rfind("* ", 0) == 0 && line.find("FETCH") != std::string::npos) return line;
    }
    return std::string();
  }

  MailServers* servers_ = nullptr;
  zvk_testing::eLongMailTimeouts mail_timeouts_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ca_;
};

TEST_F(ImapTransportTest, LogInCheckResults) {
  ZVK_REQUIRE_MAIL_SERVERS(*servers_);
  struct Case {
    const char* what;
    xEmail::eEncryption encryption;
    void (*change)(eAuthCredentials&, int refused_port);
    bool trust;
    eTransportInitResult expected;
  };
  const Case cases[] = {
      {"imaps", xEmail::ENCRYPTION_TLS, [](eAuthCredentials&, int) {}, true, SUCCESS},
      {"starttls", xEmail::ENCRYPTION_STARTTLS, [](eAuthCredentials&, int) {}, true, SUCCESS},
      {"plain", xEmail::ENCRYPTION_NONE, [](eAuthCredentials&, int) {}, true, SUCCESS},
      {"host name", xEmail::ENCRYPTION_TLS,
       [](eAuthCredentials& c, int) { c.server = "localhost"; }, true, SUCCESS},
      {"wrong password", xEmail::ENCRYPTION_TLS,
       [](eAuthCredentials& c, int) { c.password += "x"; }, true, FAIL_BY_SERVICE_LOGIN_DENIED},
      {"unknown user", xEmail::ENCRYPTION_STARTTLS,
       [](eAuthCredentials& c, int) { c.login = "nobody@localhost"; }, true,
       FAIL_BY_SERVICE_LOGIN_DENIED},
      // Resolution fails inside the resolver (an empty label), no query.
      {"unresolved host", xEmail::ENCRYPTION_TLS,
       [](eAuthCredentials& c, int) { c.server = "a..b"; }, true, FAIL_WRONG_HOST},
      {"refused port", xEmail::ENCRYPTION_TLS,
       [](eAuthCredentials& c, int port) { c.port = static_cast<uint16_t>(port); }, true,
       FAIL_CONNECT},
      {"untrusted certificate", xEmail::ENCRYPTION_TLS, [](eAuthCredentials&, int) {}, false,
       FAIL_BY_SERVICE},
      {"untrusted certificate after STARTTLS", xEmail::ENCRYPTION_STARTTLS,
       [](eAuthCredentials&, int) {}, false, FAIL_BY_SERVICE},
  };
  const int refused = RefusedPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Not trusted: the system roots, which do not hold the test certificate.
    zvk_testing::SettingScope<std::string> ca(g_transportCaFile,
                                              c.trust ? servers_->cert_file() : std::string());
    eAuthCredentials credentials = Credentials(c.encryption);
    c.change(credentials, refused);
    eIMAPTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(credentials));
    eTransferResult result;
    EXPECT_EQ(transport.Init(result), c.expected) << result.text;
    if (c.expected == SUCCESS) {
      EXPECT_EQ(result.code, 0);
    } else {
      EXPECT_NE(result.code, 0);
      EXPECT_NE(result.text.find("[EMAIL][IMAP] curl perfom error. error/"), std::string::npos);
    }
  }
}

TEST_F(ImapTransportTest, TraceNeverHoldsThePassword) {
  ZVK_REQUIRE_MAIL_SERVERS(*servers_);
  zvk_testing::SettingScope<bool> trace_on(xEmail::g_transportLibcurlIMAPLog, true);
  const std::string password = servers_->password();
  const std::string plain = std::string(1, '\0') + servers_->address() + '\0' + password;
  for (const xEmail::eEncryption encryption :
       {xEmail::ENCRYPTION_NONE, xEmail::ENCRYPTION_STARTTLS, xEmail::ENCRYPTION_TLS}) {
    eTracedTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(Credentials(encryption)));
    eTransferResult result;
    ASSERT_EQ(transport.Init(result), SUCCESS) << result.text;
    // Dovecot offers AUTH=PLAIN; libcurl logs in with AUTHENTICATE.
    EXPECT_NE(transport.trace.find("AUTHENTICATE PLAIN"), std::string::npos) << transport.trace;
    EXPECT_NE(transport.trace.find("[EMAIL][Curl][Recv header] <="), std::string::npos);
    EXPECT_EQ(transport.trace.find(password), std::string::npos);
    EXPECT_EQ(transport.trace.find(xCrypt::Base64Encode(plain)), std::string::npos);
  }
}

TEST_F(ImapTransportTest, FoldersListWithEitherDelimiter) {
  for (MailServers* servers : {&MailServers::Shared(), &MailServers::SharedWithSlash()}) {
    Use(*servers);
    ZVK_REQUIRE_MAIL_SERVERS(*servers_);
    const char delimiter = servers == &MailServers::Shared() ? '.' : '/';
    SCOPED_TRACE(delimiter);
    const std::string work = std::string("INBOX") + delimiter + "Work";
    EXPECT_EQ(Imap("CREATE " + work).back().find(" OK"), 2u);
    EXPECT_EQ(Imap("CREATE \"Sent Items\"").back().find(" OK"), 2u);
    // "Отправленные" in modified UTF-7.
    EXPECT_EQ(Imap("CREATE &BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-").back().find(" OK"), 2u);
    ASSERT_TRUE(servers_->AppendMessage(work, Message("w1", "one\r\n")));
    ASSERT_TRUE(servers_->AppendMessage(work, Message("w2", "two\r\n")));

    eIMAPTransport transport;
    Open(transport);
    xEmail::eFolders folders;
    eTransferResult result;
    ASSERT_EQ(transport.FoldersList("", folders, result), xEmail::eFoldersListResult::SUCCESS);
    EXPECT_EQ(transport.delimiter(), delimiter);
    const auto inbox_work = folders.FindByPath("INBOX/Work");
    ASSERT_NE(inbox_work, nullptr);
    EXPECT_NE(inbox_work->flags & xEmail::xFolderFlag::hasnochildren, 0u);
    EXPECT_NE(folders.FindByPath("Sent Items"), nullptr);
    EXPECT_NE(folders.FindByPath("Отправленные"), nullptr);
    const auto trash = folders.FindByPath("Trash");
    ASSERT_NE(trash, nullptr);
    EXPECT_NE(trash->flags & xEmail::xFolderFlag::trash, 0u);

    // The "/" path is written with the server's delimiter.
    uint32_t count = 0;
    EXPECT_EQ(transport.EmailsCount("INBOX/Work", count, result),
              xEmail::eEmailsCountResult::SUCCESS);
    EXPECT_EQ(count, 2u);

    // A fresh transport learns the delimiter before its first command.
    eIMAPTransport fresh;
    Open(fresh);
    count = 0;
    EXPECT_EQ(fresh.EmailsCount("INBOX/Work", count, result),
              xEmail::eEmailsCountResult::SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(fresh.delimiter(), delimiter);
  }
}

TEST_F(ImapTransportTest, CountsOfFolders) {
  ZVK_REQUIRE_MAIL_SERVERS(*servers_);
  EXPECT_EQ(Imap("CREATE \"Sent Items\"").back().find(" OK"), 2u);
  EXPECT_EQ(Imap("CREATE \"a\\\"b\"").back().find(" OK"), 2u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(servers_->AppendMessage("INBOX", Message("m" + std::to_string(i), "text\r\n")));
  }
  ASSERT_TRUE(servers_->AppendMessage("a%22b", Message("q", "text\r\n")));
  eIMAPTransport transport;
  Open(transport);
  struct Case {
    const char* path;
    xEmail::eEmailsCountResult result;
    uint32_t count;
  };
  const Case cases[] = {
      {"INBOX", xEmail::eEmailsCountResult::SUCCESS, 3},
      {"Sent Items", xEmail::eEmailsCountResult::SUCCESS, 0},
      {"a\"b", xEmail::eEmailsCountResult::SUCCESS, 1},
      // STATUS answered NO: a failure, not an empty folder.
      {"No Such Folder", xEmail::eEmailsCountResult::FAIL_BY_SERVICE, 0},
      {"", xEmail::eEmailsCountResult::PARAM_FOLDER_INVALID, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    uint32_t count = 0;
    eTransferResult result;
    EXPECT_EQ(transport.EmailsCount(c.path, count, result), c.result);
    EXPECT_EQ(count, c.count);
    if (c.result == xEmail::eEmailsCountResult::FAIL_BY_SERVICE) {
      EXPECT_EQ(result.code, CURLE_QUOTE_ERROR);
    }
  }
  // The mailbox of the URL (selected by libcurl) with a quote in its name.
  std::vector<xEmail::eEmailDesc> hits;
  eTransferResult result;
  ASSERT_EQ(transport.EmailsSearch("a\"b", xEmail::eSearchRange(), nullptr, hits, result),
            xEmail::eEmailsSearchResult::SUCCESS)
      << result.text;
  ASSERT_EQ(hits.size(), 1u);
  xEmail::eEmailHeader header;
  EXPECT_EQ(transport.EmailHeader("a\"b", hits[0].id, header, result),
            xEmail::eEmailResult::SUCCESS);
  EXPECT_EQ(header.subject, "q");
}

TEST_F(ImapTransportTest, SearchByLinkHeaderAndByBody) {
  ZVK_REQUIRE_MAIL_SERVERS(*servers_);
  const std::string link = "https://q.example/l/ab%22cd";
  ASSERT_TRUE(servers_->AppendMessage("INBOX", Message("plain1", "nothing here\r\n")));
  ASSERT_TRUE(servers_->AppendMessage(
      "INBOX", Message("carrier1", "see link\r\n", "x-quorvexlink: " + link + "\r\n")));
  ASSERT_TRUE(servers_->AppendMessage("INBOX", Message("body1", "the needle-42 is here\r\n")));
  ASSERT_TRUE(servers_->AppendMessage(
      "INBOX", Message("carrier2", "again\r\n", "X-Quorvexlink: " + link + "\r\n")));
  EXPECT_EQ(Imap("CREATE Empty").back().find(" OK"), 2u);
  Unsee("INBOX");
  const std::vector<std::string> uids = Uids("INBOX");
  ASSERT_EQ(uids.size(), 4u);
  {
    zvk_testing::ImapConnection imap;
    ASSERT_TRUE(imap.Open(servers_->imap_port()));
    ASSERT_TRUE(imap.Login(servers_->user(), servers_->password()));
    ASSERT_TRUE(imap.TaggedOk(imap.Command("SELECT INBOX")));
    ASSERT_TRUE(imap.TaggedOk(imap.Command("UID STORE " + uids[3] + " +FLAGS (\\Seen)")));
  }

  eIMAPTransport transport;
  Open(transport);
  const xEmail::eSearchRange all;
  xEmail::eSearchFilter by_header;
  by_header.header = {"x-quorvexlink", link};
  xEmail::eSearchFilter by_body;
  by_body.body = "needle-42";
  xEmail::eSearchFilter nowhere;
  nowhere.body = "not in any message";
  struct Case {
    const char* what;
    std::string path;
    const xEmail::eSearchFilter* filter;
    xEmail::eEmailsSearchResult result;
    std::vector<std::string> ids;  // newest first
  };
  const Case cases[] = {
      {"header", "INBOX", &by_header, xEmail::eEmailsSearchResult::SUCCESS, {uids[3], uids[1]}},
      {"body", "INBOX", &by_body, xEmail::eEmailsSearchResult::SUCCESS, {uids[2]}},
      {"no filter", "INBOX", nullptr, xEmail::eEmailsSearchResult::SUCCESS,
       {uids[3], uids[2], uids[1], uids[0]}},
      {"no match", "INBOX", &nowhere, xEmail::eEmailsSearchResult::SUCCESS, {}},
      {"empty folder", "Empty", &by_header, xEmail::eEmailsSearchResult::SUCCESS, {}},
      {"missing folder", "Missing", &by_header, xEmail::eEmailsSearchResult::FAIL_BY_SERVICE, {}},
      {"no folder", "", &by_header, xEmail::eEmailsSearchResult::PARAM_FOLDER_INVALID, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<xEmail::eEmailDesc> hits;
    eTransferResult result;
    EXPECT_EQ(transport.EmailsSearch(c.path, all, c.filter, hits, result), c.result)
        << result.text;
    std::vector<std::string> ids;
    for (const auto& hit : hits) ids.push_back(hit.id);
    EXPECT_EQ(ids, c.ids);
    for (const auto& hit : hits) {
      const bool seen = (hit.flags & xEmail::xEmailFlag::seen) != 0;
      EXPECT_EQ(seen, hit.id == uids[3]) << hit.id;
    }
  }
  // The position window: the two newest.
  std::vector<xEmail::eEmailDesc> hits;
  eTransferResult result;
  EXPECT_EQ(transport.EmailsSearch("INBOX", xEmail::eSearchRange(0, 0, 0, 2), nullptr, hits,
                                   result),
            xEmail::eEmailsSearchResult::SUCCESS);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].id, uids[3]);
  EXPECT_EQ(hits[1].id, uids[2]);
  EXPECT_EQ(transport.EmailsSearch("INBOX", xEmail::eSearchRange(-2, 0, 0, 0), nullptr, hits,
                                   result),
            xEmail::eEmailsSearchResult::PARAM_RANGE_INVALID);
  // A value that is no printable ASCII cannot travel in a libcurl command.
  xEmail::eSearchFilter utf8;
  utf8.body = "Привет";
  EXPECT_EQ(transport.EmailsSearch("INBOX", all, &utf8, hits, result),
            xEmail::eEmailsSearchResult::SERVER_NOT_SUPPORT_PARAMS);
  xEmail::eSearchFilter injected;
  injected.body = "x\r\nA1 LOGOUT";
  EXPECT_EQ(transport.EmailsSearch("INBOX", all, &injected, hits, result),
            xEmail::eEmailsSearchResult::PARAMS_INVALID);
}

TEST_F(ImapTransportTest, FetchHeaderAndContentIncludingLargeLiterals) {
  ZVK_REQUIRE_MAIL_SERVERS(*servers_);
  const std::string small = "Hello,\r\nthis is the text.\r\n";
  const std::string one_mb = LargeBody(1024 * 1024);
  const std::string ten_mb = LargeBody(10 * 1024 * 1024);
  ASSERT_TRUE(servers_->AppendMessage("INBOX", Message("gone", "expunged\r\n")));
  ASSERT_TRUE(servers_->AppendMessage("INBOX", Message("small", small)));
  ASSERT_TRUE(servers_->AppendMessage("INBOX", Message("onemb", one_mb)));
  ASSERT_TRUE(servers_->AppendMessage("INBOX", Message("tenmb", ten_mb)));
  std::vector<std::string> uids = Uids("INBOX");
  ASSERT_EQ(uids.size(), 4u);
  // Another client expunges the first message: the sequence numbers of the
  // others shift, their UIDs do not.
  {
    zvk_testing::ImapConnection imap;
    ASSERT_TRUE(imap.Open(servers_->imap_port()));
    ASSERT_TRUE(imap.Login(servers_->user(), servers_->password()));
    ASSERT_TRUE(imap.TaggedOk(imap.Command("SELECT INBOX")));
    ASSERT_TRUE(imap.TaggedOk(imap.Command("UID STORE " + uids[0] + " +FLAGS (\\Deleted)")));
    ASSERT_TRUE(imap.TaggedOk(imap.Command("EXPUNGE")));
  }
  uids.erase(uids.begin());
  Unsee("INBOX");

  eIMAPTransport transport;
  Open(transport);
  const std::pair<std::string, const std::string*> messages[] = {
      {"small", &small}, {"onemb", &one_mb}, {"tenmb", &ten_mb}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(messages[i].first);
    eTransferResult result;
    xEmail::eEmailHeader header;
    ASSERT_EQ(transport.EmailHeader("INBOX", uids[i], header, result),
              xEmail::eEmailResult::SUCCESS)
        << result.text;
    EXPECT_EQ(header.subject, messages[i].first);
    ASSERT_EQ(header.from.size(), 1u);
    EXPECT_EQ(header.from[0].address, "sender@example.org");
    EXPECT_EQ(header.message_id, messages[i].first + "@example.org");
    // Looking at the header does not mark the message read.
    EXPECT_EQ(FlagsOf("INBOX", uids[i]).find("\\Seen"), std::string::npos);
    std::string content;
    ASSERT_EQ(transport.EmailContent("INBOX", uids[i], content, result),
              xEmail::eEmailResult::SUCCESS)
        << result.text;
    EXPECT_EQ(content.size(), messages[i].second->size());
    EXPECT_TRUE(content == *messages[i].second);
  }
  // The whole message by UID.
  xEmail::eEmailHeader header;
  std::string content;
  eTransferResult result;
  ASSERT_EQ(transport.Email("INBOX", uids[1], header, content, result),
            xEmail::eEmailResult::SUCCESS);
  EXPECT_EQ(header.subject, "onemb");
  EXPECT_TRUE(content == one_mb);
  // A UID that names no message: success with nothing set.
  xEmail::eEmailHeader untouched;
  untouched.subject = "kept";
  EXPECT_EQ(transport.EmailHeader("INBOX", "999999", untouched, result),
            xEmail::eEmailResult::SUCCESS);
  EXPECT_EQ(untouched.subject, "kept");
  std::string kept = "kept";
  EXPECT_EQ(transport.EmailContent("INBOX", "999999", kept, result),
            xEmail::eEmailResult::SUCCESS);
  EXPECT_EQ(kept, "kept");
}

TEST_F(ImapTransportTest, AnswersLargerThanTheLimitFail) {
  ZVK_REQUIRE_MAIL_SERVERS(*servers_);
  ASSERT_TRUE(servers_->AppendMessage("INBOX", Message("big", LargeBody(256 * 1024))));
  const std::vector<std::string> uids = Uids("INBOX");
  ASSERT_EQ(uids.size(), 1u);
  eIMAPTransport transport;
  Open(transport);
  zvk_testing::SettingScope<int> limit(g_transportMaxAnswerSize, 64 * 1024);
  std::string content = "kept";
  eTransferResult result;
  EXPECT_EQ(transport.EmailContent("INBOX", uids[0], content, result),
            xEmail::eEmailResult::FAIL_BY_SERVICE);
  EXPECT_EQ(result.code, CURLE_WRITE_ERROR);
  EXPECT_EQ(content, "kept");
}

TEST_F(ImapTransportTest, MarkAsReadKeepsAnotherDeletedMessage) {
  ZVK_REQUIRE_MAIL_SERVERS(*servers_);
  ASSERT_TRUE(servers_->AppendMessage("INBOX", Message("read-me", "a\r\n")));
  ASSERT_TRUE(servers_->AppendMessage("INBOX", Message("deleted", "b\r\n")));
  const std::vector<std::string> uids = Uids("INBOX");
  ASSERT_EQ(uids.size(), 2u);
  {
    zvk_testing::ImapConnection imap;
    ASSERT_TRUE(imap.Open(servers_->imap_port()));
    ASSERT_TRUE(imap.Login(servers_->user(), servers_->password()));
    ASSERT_TRUE(imap.TaggedOk(imap.Command("SELECT INBOX")));
    ASSERT_TRUE(imap.TaggedOk(imap.Command("UID STORE " + uids[1] + " +FLAGS (\\Deleted)")));
    ASSERT_TRUE(imap.TaggedOk(imap.Command("STORE 1:* -FLAGS (\\Seen)")));
  }
  EXPECT_EQ(FlagsOf("INBOX", uids[0]).find("\\Seen"), std::string::npos);
  eIMAPTransport transport;
  Open(transport);
  eTransferResult result;
  ASSERT_EQ(transport.EmailMarkAsRead("INBOX", uids[0], result), xEmail::eEmailResult::SUCCESS)
      << result.text;
  EXPECT_NE(FlagsOf("INBOX", uids[0]).find("\\Seen"), std::string::npos);
  // Both messages are still there, the second still flagged \Deleted.
  EXPECT_EQ(Uids("INBOX"), uids);
  EXPECT_NE(FlagsOf("INBOX", uids[1]).find("\\Deleted"), std::string::npos);
  EXPECT_EQ(FlagsOf("INBOX", uids[1]).find("\\Seen"), std::string::npos);

  struct Case {
    const char* path;
    const char* id;
    xEmail::eEmailResult result;
  };
  const Case cases[] = {
      {"", "1", xEmail::eEmailResult::PARAM_FOLDER_INVALID},
      {"INBOX", "", xEmail::eEmailResult::PARAM_EMAIL_ID_INVALID},
      {"INBOX", "1:*", xEmail::eEmailResult::PARAM_EMAIL_ID_INVALID},
      {"INBOX", "1 +FLAGS (\\Deleted)", xEmail::eEmailResult::PARAM_EMAIL_ID_INVALID},
      {"INBOX", "0", xEmail::eEmailResult::PARAM_EMAIL_ID_INVALID},
      {"Missing", "1", xEmail::eEmailResult::FAIL_BY_SERVICE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " / " + c.id);
    EXPECT_EQ(transport.EmailMarkAsRead(c.path, c.id, result), c.result);
    xEmail::eEmailHeader header;
    EXPECT_EQ(transport.EmailHeader(c.path, c.id, header, result), c.result);
    std::string content;
    EXPECT_EQ(transport.EmailContent(c.path, c.id, content, result), c.result);
    EXPECT_EQ(transport.Email(c.path, c.id, header, content, result), c.result);
  }
  EXPECT_EQ(Uids("INBOX"), uids);
}

// libcurl refuses an answer of more than about a hundred lines; long answers
// are split (FLAGS batches, LIST level by level, a long header through
// libcurl's own fetch) and give the same results.
TEST_F(ImapTransportTest, LongAnswersAreSplit) {
  ZVK_REQUIRE_MAIL_SERVERS(*servers_);
  constexpr int kMessages = 300;
  std::vector<std::string> messages;
  for (int i = 0; i < kMessages; ++i) {
    messages.push_back(Message("n" + std::to_string(i), "text\r\n", "x-quorvexlink: L\r\n"));
  }
  std::string long_header;
  for (int i = 0; i < 400; ++i) {
    long_header += "Received: from relay" + std::to_string(i) + ".example.org by mx\r\n";
  }
  messages.push_back(Message("long", "text\r\n", long_header));
  AppendMany("INBOX", messages);
  {
    zvk_testing::ImapConnection imap(30);
    ASSERT_TRUE(imap.Open(servers_->imap_port()));
    ASSERT_TRUE(imap.Login(servers_->user(), servers_->password()));
    ASSERT_TRUE(imap.TaggedOk(imap.Command("CREATE Many")));
    for (int i = 0; i < 150; ++i) {
      ASSERT_TRUE(imap.TaggedOk(imap.Command("CREATE Many.f" + std::to_string(i))));
    }
  }
  const std::vector<std::string> uids = Uids("INBOX");
  ASSERT_EQ(uids.size(), static_cast<size_t>(kMessages + 1));

  eIMAPTransport transport;
  Open(transport);
  eTransferResult result;
  xEmail::eSearchFilter filter;
  filter.header = {"x-quorvexlink", "L"};
  std::vector<xEmail::eEmailDesc> hits;
  ASSERT_EQ(transport.EmailsSearch("INBOX", xEmail::eSearchRange(), &filter, hits, result),
            xEmail::eEmailsSearchResult::SUCCESS)
      << result.text;
  ASSERT_EQ(hits.size(), static_cast<size_t>(kMessages));
  EXPECT_EQ(hits.front().id, uids[kMessages - 1]);
  EXPECT_EQ(hits.back().id, uids[0]);

  xEmail::eFolders folders;
  ASSERT_EQ(transport.FoldersList("", folders, result), xEmail::eFoldersListResult::SUCCESS)
      << result.text;
  const auto many = folders.FindByPath("Many");
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->children.size(), 150u);
  EXPECT_NE(folders.FindByPath("Many/f149"), nullptr);
  EXPECT_NE(folders.FindByPath("INBOX"), nullptr);

  xEmail::eEmailHeader header;
  ASSERT_EQ(transport.EmailHeader("INBOX", uids.back(), header, result),
            xEmail::eEmailResult::SUCCESS)
      << result.text;
  EXPECT_EQ(header.subject, "long");
  EXPECT_EQ(FlagsOf("INBOX", uids.back()).find("\\Seen"), std::string::npos);
}

}  // namespace
}  // namespace xEmailSimple

namespace xEmailSimple {
namespace {

// One level of 2,000 folders: libcurl refuses the answer of such a LIST, so
// the transport reads it itself; every folder is listed, from the top and
// from the folder that holds them.
TEST_F(ImapTransportTest, TwoThousandFoldersOnOneLevelAreAllListed) {
  ZVK_REQUIRE_MAIL_SERVERS(*servers_);
  constexpr int kFolders = 2000;
  ASSERT_EQ(Imap("CREATE Wide").back().find(" OK"), 2u);
  // Dovecot takes about 50 ms for each CREATE in a large mailbox, so the
  // folders are made as its Maildir++ layout has them: ".Wide.<name>" with
  // cur, new and tmp, owned like the Maildir.
  const std::string maildir = servers_->folder() + "/home/" + servers_->user() + "/Maildir";
  struct stat owner {};
  ASSERT_EQ(stat(maildir.c_str(), &owner), 0) << maildir;
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = maildir + "/.Wide.folder number " + std::to_string(i);
    for (const std::string& dir : {folder, folder + "/cur", folder + "/new", folder + "/tmp"}) {
      ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
      ASSERT_EQ(chown(dir.c_str(), owner.st_uid, owner.st_gid), 0) << dir;
    }
  }
  // Dovecot takes in folders made behind its back at the next LIST (some
  // 20 s for these); that one is the test's own, so that the transport's
  // LIST finds them taken in.
  {
    zvk_testing::ImapConnection imap(300);
    ASSERT_TRUE(imap.Open(servers_->imap_port()));
    ASSERT_TRUE(imap.Login(servers_->user(), servers_->password()));
    ASSERT_TRUE(imap.TaggedOk(imap.Command("LIST \"\" *")));
  }
  eIMAPTransport transport;
  Open(transport);
  for (const char* path : {"", "Wide"}) {
    SCOPED_TRACE(path);
    xEmail::eFolders folders;
    eTransferResult result;
    ASSERT_EQ(transport.FoldersList(path, folders, result), xEmail::eFoldersListResult::SUCCESS)
        << result.text;
    const auto wide = folders.FindByPath("Wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->children.size(), static_cast<size_t>(kFolders));
    EXPECT_NE(folders.FindByPath("Wide/folder number 0"), nullptr);
    EXPECT_NE(folders.FindByPath("Wide/folder number 1999"), nullptr);
    if (*path == '\0') {
      EXPECT_NE(folders.FindByPath("INBOX"), nullptr);
    }
  }
  EXPECT_EQ(transport.delimiter(), '.');
  // The folders stay usable by path.
  uint32_t count = 7;
  eTransferResult result;
  EXPECT_EQ(transport.EmailsCount("Wide/folder number 1234", count, result),
            xEmail::eEmailsCountResult::SUCCESS);
  EXPECT_EQ(count, 0u);
}

// A new log-in (to another server) learns the delimiter again: the paths of
// the second server are not written with the first one's.
TEST_F(ImapTransportTest, ALogInAgainLearnsTheDelimiterAgain) {
  MailServers& dot = MailServers::Shared();
  MailServers& slash = MailServers::SharedWithSlash();
  ZVK_REQUIRE_MAIL_SERVERS(dot);
  ZVK_REQUIRE_MAIL_SERVERS(slash);
  eIMAPTransport transport;
  for (const auto& [servers, expected] : {std::pair<MailServers*, const char*>{&dot, "a.b"},
                                         {&slash, "a/b"}, {&dot, "a.b"}}) {
    SCOPED_TRACE(expected);
    Use(*servers);
    Open(transport);
    std::string name;
    eTransferResult result;
    ASSERT_EQ(transport.MailboxName("a/b", name, result), eIMAPTransport::eNameResult::OK) << result.text;
    EXPECT_EQ(name, expected);
  }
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

// A header fetch takes only the answer about the UID it asked for: a FETCH
// that names UID 777 is no header of UID 1.
TEST(ImapTransportHostile, AFetchAnswerOfAnotherUidIsNotTaken) {
  ZVK_REQUIRE_OR_SKIP(imap_test::eHostileImap::Shared().running(),
                      "imap_hostile.sh: " + imap_test::eHostileImap::Shared().error());
  for (const auto& [who, subject] : {std::pair<const char*, const char*>{"honest", "hostile"},
                                    {"otheruid", ""}}) {
    SCOPED_TRACE(who);
    eIMAPTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(HostileCredentials(who)));
    xEmail::eEmailHeader header;
    eTransferResult result;
    EXPECT_EQ(transport.EmailHeader("INBOX", "1", header, result), xEmail::eEmailResult::SUCCESS)
        << result.text;
    EXPECT_EQ(header.subject, subject);
  }
}

// A literal announced at 4 GiB is refused at its first bytes: the transport
// holds none of it, and reads far less than the cap before it gives up.
TEST(ImapTransportHostile, AHugeAnnouncedLiteralIsRefusedAtOnce) {
  ZVK_REQUIRE_OR_SKIP(imap_test::eHostileImap::Shared().running(),
                      "imap_hostile.sh: " + imap_test::eHostileImap::Shared().error());
  constexpr int kCap = 64 * 1024 * 1024;
  zvk_testing::SettingScope<int> cap(g_transportMaxAnswerSize, kCap);
  {
    eIMAPTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(HostileCredentials("huge")));
    std::string content = "kept";
    eTransferResult result;
    EXPECT_EQ(transport.EmailContent("INBOX", "1", content, result),
              xEmail::eEmailResult::FAIL_BY_SERVICE);
    EXPECT_EQ(result.code, CURLE_WRITE_ERROR);
    EXPECT_EQ(content, "kept");
  }  // the connection closes with the transport
  std::vector<std::string> sent;
  ASSERT_TRUE(zvk_testing::WaitUntil([&] {
    sent = imap_test::eHostileImap::Shared().Sent();
    return !sent.empty();
  }));
  ASSERT_EQ(sent.size(), 1u);
  const long long bytes = std::atoll(sent[0].substr(sent[0].find(' ') + 1).c_str());
  EXPECT_LT(bytes, kCap / 2) << sent[0];
}

}  // namespace
}  // namespace xEmailSimple

namespace xEmailSimple {
namespace {

// A folder of 100,000 and one of 200,000 messages, searched cold: the
// search answer is one line of some 590 KB (1.2 MB), far beyond what libcurl
// reads of a custom command's answer line, the FLAGS of every hit come back,
// and the header search that follows reads every message (Dovecot has no
// cache of that header yet). The messages are written straight into the
// mailbox (100,000 APPENDs would take minutes); Dovecot takes them in at its
// first look at the folder. The 100,000 are files of the shared Dovecot's
// Maildir; the 200,000 are one mbox file of a Dovecot of their own: as
// 200,000 files, removing the test's folder alone took minutes on a machine
// whose disk was busy, past the test's limit.
//
// These tests may need long: the 100,000 some 17 s alone in a sanitizer
// build (the 200,000 in mbox about as long), and on a loaded machine several
// times that. Most of it is not the transport's: writing the files, Dovecot
// indexing all of them cold at the first STATUS (its own CPU time, shared
// with every other process), and the test's own second UID SEARCH to compare
// with. The transport's part is one log-in, an EXAMINE, a SEARCH line and a
// FLAGS answer per message, parsed under the sanitizers. Its bounds are the
// long mail time-outs of the fixture (120 s per transfer) and the search's
// own 300 s, so a slow machine makes the test slow, not red.
struct eColdFolder {
  int messages;
  bool mbox;  // one mbox file on a Dovecot of its own; else the shared Maildir
};

void PrintTo(const eColdFolder& folder, std::ostream* out) {
  *out << folder.messages << (folder.mbox ? " in mbox" : " in Maildir");
}

class ImapTransportColdSearchTest : public ImapTransportTest,
                                    public ::testing::WithParamInterface<eColdFolder> {
 protected:
  void SetUp() override {
    if (!GetParam().mbox) return ImapTransportTest::SetUp();
    own_.SetLayout("mbox");
    static_cast<void>(own_.Start());  // Error() tells why not
    Use(own_);
  }

  zvk_testing::MailServers own_;
};

TEST_P(ImapTransportColdSearchTest, SearchFindsEveryMessage) {
  ZVK_REQUIRE_MAIL_SERVERS(*servers_);
  const int messages = GetParam().messages;
  const int carrier = messages / 2;  // counted from 1
  const std::string link = "https://q.example/l/5b7e10c4";
  const auto text_of = [&](int i) {
    return Message("m" + std::to_string(i), "text\r\n",
                   i == carrier ? "x-quorvexlink: " + link + "\r\n" : std::string());
  };
  const std::string home = servers_->folder() + "/home/" + servers_->user();
  if (GetParam().mbox) {
    // ~/mail/inbox: each message after its "From " line, with LF line ends
    // and an empty line after it; no Status header: unread.
    struct stat owner {};
    ASSERT_EQ(stat(home.c_str(), &owner), 0) << home;
    const std::string mail = home + "/mail";
    ASSERT_TRUE(mkdir(mail.c_str(), 0700) == 0 || errno == EEXIST) << mail;
    ASSERT_EQ(chown(mail.c_str(), owner.st_uid, owner.st_gid), 0) << mail;
    std::string box;
    box.reserve(static_cast<size_t>(messages) * 300);
    for (int i = 1; i <= messages; ++i) {
      box += "From sender@example.org Mon Dec 21 10:00:00 2026\n";
      for (const char c : text_of(i)) {
        if (c != '\r') box += c;
      }
      box += '\n';
    }
    const std::string file = mail + "/inbox";
    ASSERT_EQ(zvk_testing::WriteOwnedFile(file, box, owner, /*replace=*/true), "");
  } else {
    // Dovecot makes the Maildir at the first log-in.
    ASSERT_FALSE(Imap("STATUS INBOX (MESSAGES)").empty());
    const std::string maildir = home + "/Maildir";
    struct stat owner {};
    ASSERT_EQ(stat(maildir.c_str(), &owner), 0) << maildir;
    for (int i = 1; i <= messages; ++i) {
      const std::string text = text_of(i);
      // "<time>.<unique>.<host>:2," with nothing after the comma: unread.
      const std::string file = maildir + "/cur/" + std::to_string(1700000000 + i) + ".M" +
                               std::to_string(i) + "P1.zvk:2,";
      ASSERT_EQ(zvk_testing::WriteOwnedFile(file, text, owner), "");
    }
  }
  eIMAPTransport transport;
  Open(transport);
  eTransferResult result;
  uint32_t count = 0;
  ASSERT_EQ(transport.EmailsCount("INBOX", count, result), xEmail::eEmailsCountResult::SUCCESS)
      << result.text;
  ASSERT_EQ(count, static_cast<uint32_t>(messages));

  std::vector<xEmail::eEmailDesc> hits;
  ASSERT_EQ(transport.EmailsSearch("INBOX", xEmail::eSearchRange(), nullptr, hits, result),
            xEmail::eEmailsSearchResult::SUCCESS)
      << result.text;
  std::vector<std::string> found;
  found.reserve(hits.size());
  for (const auto& hit : hits) found.push_back(hit.id);
  std::vector<std::string> uids = Uids("INBOX");
  ASSERT_EQ(uids.size(), static_cast<size_t>(messages));
  std::reverse(uids.begin(), uids.end());
  EXPECT_TRUE(found == uids) << found.size() << " hits";
  EXPECT_TRUE(std::none_of(hits.begin(), hits.end(), [](const xEmail::eEmailDesc& hit) {
    return (hit.flags & xEmail::xEmailFlag::seen) != 0;
  }));

  // The carrier among them, found by its link header.
  xEmail::eSearchFilter by_link;
  by_link.header = {"x-quorvexlink", link};
  hits.clear();
  ASSERT_EQ(transport.EmailsSearch("INBOX", xEmail::eSearchRange(), &by_link, hits, result),
            xEmail::eEmailsSearchResult::SUCCESS)
      << result.text;
  ASSERT_EQ(hits.size(), 1u);
  xEmail::eEmailHeader header;
  ASSERT_EQ(transport.EmailHeader("INBOX", hits[0].id, header, result),
            xEmail::eEmailResult::SUCCESS)
      << result.text;
  EXPECT_EQ(header.subject, "m" + std::to_string(carrier));

  // The position window of the ten newest.
  hits.clear();
  ASSERT_EQ(transport.EmailsSearch("INBOX", xEmail::eSearchRange(0, 0, 0, 10), nullptr, hits,
                                   result),
            xEmail::eEmailsSearchResult::SUCCESS)
      << result.text;
  ASSERT_EQ(hits.size(), 10u);
  EXPECT_EQ(hits.front().id, uids.front());
  EXPECT_EQ(hits.back().id, uids[9]);
}

INSTANTIATE_TEST_SUITE_P(Messages, ImapTransportColdSearchTest,
                         ::testing::Values(eColdFolder{100000, false}, eColdFolder{200000, true}),
                         [](const ::testing::TestParamInfo<eColdFolder>& row) {
                           return std::to_string(row.param.messages) +
                                  (row.param.mbox ? "InMbox" : "InMaildir");
                         });

// Answers that never end, or that come at a byte a second: every call ends
// with a failure within the transfer time-out and a second, whatever the
// server keeps sending. (An unfinished line scanned again from its start
// after each read, or a deadline looked at only while no data comes, would
// hold the call for minutes.)
TEST(ImapTransportHostile, EndlessAndTrickledAnswersEndWithinTheTimeOut) {
  ZVK_REQUIRE_OR_SKIP(imap_test::eHostileImap::Shared().running(),
                      "imap_hostile.sh: " + imap_test::eHostileImap::Shared().error());
  constexpr int kTimeoutSeconds = 2;
  zvk_testing::SettingScope<int> timeout(g_transportTimeout, kTimeoutSeconds);
  // A search has a time-out of its own.
  zvk_testing::SettingScope<int> search_timeout(g_transportSearchTimeout, kTimeoutSeconds);
  zvk_testing::SettingScope<int> cap(g_transportMaxAnswerSize, 64 * 1024 * 1024);
  enum class eCall { kFolders, kSearch, kHeader, kContent };
  struct Case {
    const char* who;
    eCall call;
  };
  const Case cases[] = {
      {"endlesslist", eCall::kFolders}, {"endlesssearch", eCall::kSearch},
      {"trickle", eCall::kFolders},     {"trickle", eCall::kSearch},
      {"trickle", eCall::kHeader},      {"trickle", eCall::kContent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.who) + " " + std::to_string(static_cast<int>(c.call)));
    eIMAPTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(HostileCredentials(c.who)));
    eTransferResult result;
    bool succeeded = true;
    const auto start = std::chrono::steady_clock::now();
    switch (c.call) {
      case eCall::kFolders: {
        xEmail::eFolders folders;
        succeeded = transport.FoldersList("", folders, result) == xEmail::eFoldersListResult::SUCCESS;
        break;
      }
      case eCall::kSearch: {
        std::vector<xEmail::eEmailDesc> hits;
        succeeded = transport.EmailsSearch("INBOX", xEmail::eSearchRange(), nullptr, hits,
                                           result) == xEmail::eEmailsSearchResult::SUCCESS;
        EXPECT_TRUE(hits.empty());
        break;
      }
      case eCall::kHeader: {
        xEmail::eEmailHeader header;
        succeeded = transport.EmailHeader("INBOX", "1", header, result) == xEmail::eEmailResult::SUCCESS;
        break;
      }
      case eCall::kContent: {
        std::string content;
        succeeded = transport.EmailContent("INBOX", "1", content, result) == xEmail::eEmailResult::SUCCESS;
        break;
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(succeeded);
    EXPECT_NE(result.code, 0) << result.text;
    // Without the deadline a trickle never ends; the slack covers a loaded
    // machine closing the connection after the deadline passed.
    EXPECT_LT(seconds, kTimeoutSeconds + 5.0) << result.text;
  }
}

// The FLAGS of 5,000 hits come in several pieces; a piece the server refuses
// fails the whole search, even with pieces after it: a result without that
// piece's hits would read as complete.
TEST(ImapTransportHostile, ARefusedPieceOfTheFlagsFailsTheSearch) {
  ZVK_REQUIRE_OR_SKIP(imap_test::eHostileImap::Shared().running(),
                      "imap_hostile.sh: " + imap_test::eHostileImap::Shared().error());
  const auto fetches = [](const std::string& who) {
    size_t n = 0;
    for (const std::string& line : imap_test::eHostileImap::Shared().Commands()) {
      if (line.rfind(who + " UID FETCH ", 0) == 0) ++n;
    }
    return n;
  };
  struct Case {
    const char* who;
    xEmail::eEmailsSearchResult expected;
  };
  const Case cases[] = {{"batched", xEmail::eEmailsSearchResult::SUCCESS},
                        {"nomidbatch", xEmail::eEmailsSearchResult::FAIL_BY_SERVICE}};
  size_t pieces = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    eIMAPTransport transport;
    ASSERT_TRUE(transport.eTransport::Init(HostileCredentials(c.who)));
    const size_t before = fetches(c.who);
    std::vector<xEmail::eEmailDesc> hits;
    eTransferResult result;
    EXPECT_EQ(transport.EmailsSearch("INBOX", xEmail::eSearchRange(), nullptr, hits, result),
              c.expected)
        << result.text;
    const size_t sent = fetches(c.who) - before;
    if (c.expected == xEmail::eEmailsSearchResult::SUCCESS) {
      // UIDs 9999, 9997, ... 1, newest first, \Seen on the multiples of 3.
      ASSERT_EQ(hits.size(), 5000u);
      for (size_t i = 0; i < hits.size(); ++i) {
        const unsigned uid = 9999 - 2 * static_cast<unsigned>(i);
        ASSERT_EQ(hits[i].id, std::to_string(uid));
        EXPECT_EQ((hits[i].flags & xEmail::xEmailFlag::seen) != 0, uid % 3 == 0) << uid;
      }
      pieces = sent;
      EXPECT_GE(pieces, 3u);
    } else {
      EXPECT_TRUE(hits.empty());
      EXPECT_EQ(result.code, CURLE_QUOTE_ERROR) << result.text;
      // The refused piece (the one with UID 5001) came before the last.
      EXPECT_GE(sent, 1u);
      EXPECT_LT(sent, pieces);
    }
  }
}

}  // namespace
}  // namespace xEmailSimple

namespace xEmailSimple {
namespace {

// Lines inside a literal that look like the tagged completions of the
// transport's own commands ("Z001 NO ...") are the literal's text, not the
// end of the answer.
TEST(ImapTransportHostile, TextInsideALiteralNeverEndsTheAnswer) {
  ZVK_REQUIRE_OR_SKIP(imap_test::eHostileImap::Shared().running(),
                      "imap_hostile.sh: " + imap_test::eHostileImap::Shared().error());
  eIMAPTransport transport;
  ASSERT_TRUE(transport.eTransport::Init(HostileCredentials("tagsinliteral")));
  // The second fetch runs on the connection the first one kept.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    xEmail::eEmailHeader header;
    eTransferResult result;
    ASSERT_EQ(transport.EmailHeader("INBOX", "1", header, result), xEmail::eEmailResult::SUCCESS)
        << result.text;
    EXPECT_EQ(header.subject, "tags");
  }
}

}  // namespace
}  // namespace xEmailSimple
