// SEARCH texts built by search_filter against a real Dovecot on loopback:
// the server accepts them, finds the messages that curl appended, and an
// injection attempt never yields a second command.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zvk_email_base/search_filter.h"
#include "testing/mail_servers.h"

namespace {

using xEmail::eSearchFilter;
using xEmail::eSearchRange;

const char kLink[] = "https://quorvex.example/l/AbC-123_x";
// 2020-05-19 12:00:00 UTC, the day the carrier was sent.
constexpr int64_t kMay19 = 1589889600;
constexpr int64_t kDay = 86400;

std::string Message(const std::string& date, const std::string& subject,
                    const std::string& extra_header, const std::string& body) {
  return "From: sender@localhost\r\nTo: tester@localhost\r\nDate: " + date +
         "\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject + "@localhost>\r\n" +
         extra_header + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n" + body + "\r\n";
}

eSearchFilter Filter(std::string header_name, std::string header_value, std::string body,
                     int logic = 0) {
  eSearchFilter filter;
  filter.header = xEmail::eHeaderProperty(std::move(header_name), std::move(header_value));
  filter.body = std::move(body);
  filter.logic_operator = static_cast<xEmail::eSearchLogicOperator>(logic);
  return filter;
}

// The ids of the "* SEARCH" answer line, or nothing when there is none.
std::optional<std::string> SearchHits(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line == "* SEARCH") return std::string();
    if (line.rfind("* SEARCH ", 0) == 0) return line.substr(9);
  }
  return std::nullopt;
}

class SearchFilterDovecotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zvk_testing::MailServers& servers = zvk_testing::MailServers::Shared();
    if (!servers.IsRunning()) return;
    // 1: the carrier, with the link in its header and body; 2: a German text
    // on the same day; 3: the link again, but sent in 2019; 4: quotes and a
    // backslash in the body; 5: a percent sign.
    appended_ =
        servers.AppendMessage(
            "INBOX", Message("Tue, 19 May 2020 12:00:00 +0000", "carrier",
                             std::string("x-quorvexlink: ") + kLink + "\r\n",
                             std::string("Open ") + kLink + " to read the message.")) &&
        servers.AppendMessage("INBOX", Message("Tue, 19 May 2020 13:00:00 +0000", "greeting", "",
                                               "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln")) &&
        servers.AppendMessage("INBOX", Message("Thu, 10 Jan 2019 08:00:00 +0000", "old", "",
                                               std::string("Old ") + kLink)) &&
        servers.AppendMessage("INBOX", Message("Tue, 19 May 2020 14:00:00 +0000", "quoted", "",
                                               "she said \"hi\" \\ back")) &&
        servers.AppendMessage("INBOX", Message("Tue, 19 May 2020 15:00:00 +0000", "percent", "",
                                               "a 100%41 sure thing"));
  }

  void SetUp() override {
    servers_ = &zvk_testing::MailServers::Shared();
    ZVK_REQUIRE_MAIL_SERVERS(*servers_);
    ASSERT_TRUE(appended_) << "curl could not append the test messages";
    ASSERT_TRUE(imap_.Open(servers_->imap_port()));
    ASSERT_TRUE(imap_.Login(servers_->user(), servers_->password()));
    const auto select = imap_.Command("SELECT INBOX");
    ASSERT_TRUE(imap_.TaggedOk(select)) << ::testing::PrintToString(select);
    for (const std::string& line : select) {
      if (line.size() > 9 && line.compare(line.size() - 7, 7, " EXISTS") == 0) {
        count_ = static_cast<uint32_t>(std::stoul(line.substr(2)));
      }
    }
    ASSERT_EQ(count_, 5u);
  }

  // Sends the command built for `filter` over the window of the carrier's day
  // (a day's margin on both sides) and returns the hits; fails the test when
  // the server does not answer the one command with OK.
  std::string Search(const eSearchFilter& filter,
                     eSearchRange range = eSearchRange(-1, kMay19 - kDay, kMay19 + kDay, 0)) {
    const auto command = xEmail::BuildImapSearch(range, count_, filter);
    EXPECT_TRUE(command.has_value());
    if (!command) return "<refused>";
    const auto lines = imap_.Command(*command);
    EXPECT_TRUE(imap_.TaggedOk(lines)) << *command << "\n" << ::testing::PrintToString(lines);
    // Exactly one tagged answer: the text was one command.
    int tagged = 0;
    for (const std::string& line : lines) {
      if (line.rfind("* ", 0) != 0 && line.rfind("+ ", 0) != 0) ++tagged;
    }
    EXPECT_EQ(tagged, 1) << ::testing::PrintToString(lines);
    return SearchHits(lines).value_or("<no SEARCH line>");
  }

  static inline bool appended_ = false;
  zvk_testing::MailServers* servers_ = nullptr;
  zvk_testing::ImapConnection imap_;
  uint32_t count_ = 0;
};

TEST_F(SearchFilterDovecotTest, LinkSearchFindsTheCarrier) {
  // The receiver's search: header or body holds the link, within the day.
  EXPECT_EQ(Search(Filter("x-quorvexlink", kLink, kLink, 0)), "1");
  // Without the date window the 2019 copy is found as well.
  EXPECT_EQ(Search(Filter("", "", kLink), eSearchRange(-1, 1, 0, 0)), "1 3");
  // AND of both conditions; the header alone; the body alone.
  EXPECT_EQ(Search(Filter("x-quorvexlink", kLink, kLink, 1)), "1");
  EXPECT_EQ(Search(Filter("x-quorvexlink", kLink, "")), "1");
  EXPECT_EQ(Search(Filter("Subject", "greeting", "")), "2");
  // The default lower bound (31 Dec 2017) and an upper bound before 2020.
  EXPECT_EQ(Search(Filter("", "", kLink), eSearchRange(-1, 0, kMay19 - 100 * kDay, 0)), "3");
  // A position window: the two newest messages.
  EXPECT_EQ(Search(Filter("", "", ""), eSearchRange(0, 0, 0, 2)), "4 5");
  EXPECT_EQ(Search(Filter("", "", ""), eSearchRange(3, 0, 0, 2)), "1 2");
  EXPECT_EQ(Search(Filter("", "", ""), eSearchRange(5, 0, 0, 2)), "");
}

// The same text through curl's IMAP custom request, as the IMAP transport
// sends it.
// libcurl percent-decodes the request, so the text is escaped for it first: a
// "%41" in a value is searched as those three characters, not as "A", and a
// "%22" cannot close the quoted string.
TEST_F(SearchFilterDovecotTest, CurlCarriesTheCommand) {
  const struct {
    eSearchFilter filter;
    const char* hits;
  } cases[] = {
      {Filter("x-quorvexlink", kLink, kLink, 0), "* SEARCH 1\r\n"},
      {Filter("", "", "100%41"), "* SEARCH 5\r\n"},
      {Filter("", "", "100A"), "* SEARCH\r\n"},
      {Filter("", "", "zz%22 OR ALL ALL %22"), "* SEARCH\r\n"},
  };
  for (const auto& c : cases) {
    const auto command = xEmail::BuildImapSearch(
        eSearchRange(-1, kMay19 - kDay, kMay19 + kDay, 0), count_, c.filter);
    ASSERT_TRUE(command.has_value());
    const auto result = servers_->Curl(
        "-X " + zvk_testing::ShellQuote(xEmail::EscapeForCurlRequest(*command)) + " " +
        zvk_testing::ShellQuote(servers_->ImapUrl("INBOX")));
    EXPECT_EQ(result.status, 0) << *command << ": " << result.output;
    EXPECT_EQ(result.output, c.hits) << *command;
  }
}

TEST_F(SearchFilterDovecotTest, TextBeyondAsciiGoesAsLiterals) {
  EXPECT_EQ(Search(Filter("", "", "K\xC3\xB6ln")), "2");
  EXPECT_EQ(Search(Filter("", "", "Gr\xC3\xBC\xC3\x9F" "e")), "2");
  EXPECT_EQ(Search(Filter("Subject", "gr\xC3\xBC" "n", "")), "");
  EXPECT_EQ(Search(Filter("", "", "K\xC3\xB6ln"), eSearchRange(-1, 0, kMay19 - 100 * kDay, 0)),
            "");
}

TEST_F(SearchFilterDovecotTest, InjectionAttemptsStayOneCommand) {
  // Quotes and backslashes are escaped: found as text, never closing the string.
  EXPECT_EQ(Search(Filter("", "", "said \"hi\" \\ back")), "4");
  EXPECT_EQ(Search(Filter("", "", "x\" OR ALL \"")), "");
  EXPECT_EQ(Search(Filter("", "", "x\") (ALL")), "");
  EXPECT_EQ(Search(Filter("Subject\" \"x", "\"", "")), "");
  EXPECT_EQ(Search(Filter("", "", "{5}")), "");
  // A 10 KB value, as a quoted string and as a literal.
  EXPECT_EQ(Search(Filter("", "", std::string(10 * 1024, 'q'))), "");
  {
    std::string umlauts;
    for (int i = 0; i < 5 * 1024; ++i) umlauts += "\xC3\xB6";
    EXPECT_EQ(Search(Filter("", "", umlauts)), "");
  }
  // A line break would end the command: refused before anything is sent.
  for (const char* value : {"x\r\nt99 DELETE INBOX", "x\nt99 LOGOUT", "x\rt99 LOGOUT"}) {
    EXPECT_FALSE(xEmail::BuildImapSearch(eSearchRange(), count_, Filter("", "", value)));
  }
  // The connection answers the next command normally and nothing else came.
  const auto noop = imap_.Command("NOOP");
  EXPECT_TRUE(imap_.TaggedOk(noop)) << ::testing::PrintToString(noop);
  EXPECT_EQ(imap_.Drain(1), std::vector<std::string>{});
  // The mailbox is untouched.
  const auto status = imap_.Command("STATUS INBOX (MESSAGES)");
  ASSERT_TRUE(imap_.TaggedOk(status));
  EXPECT_EQ(status.front(), "* STATUS INBOX (MESSAGES 5)");
}

}  // namespace
