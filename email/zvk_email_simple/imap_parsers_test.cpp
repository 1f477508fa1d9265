#include "zvk_email_simple/imap_parsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xEmailSimple {
namespace {

using xEmail::eFolders;

TEST(ImapParsersTest, ListEntriesTable) {
  struct Case {
    const char* answer;
    std::vector<std::string> names;  // empty: no entry
    char delimiter;
  };
  const Case cases[] = {
      {"* LIST (\\HasNoChildren) \"/\" \"INBOX/Work\"\r\n", {"INBOX/Work"}, '/'},
      {"* LIST (\\HasNoChildren) \".\" INBOX.Work\r\n", {"INBOX.Work"}, '.'},
      {"* LIST () \".\" {5}\r\nInbox\r\n", {"Inbox"}, '.'},
      // A NIL delimiter (flat mailbox) and a line that is no LIST answer.
      {"* LIST (\\Noselect) NIL \"x\"\r\n", {}, 0},
      {"* LSUB () \".\" INBOX\r\n", {}, 0},
      // An escaped quote becomes the quote; a doubled backslash stays
      // doubled for StringToPath.
      {"* LIST () \".\" \"a\\\"b\"\r\n", {"a\"b"}, '.'},
      {"* LIST () \".\" \"a\\\\b\"\r\n", {"a\\\\b"}, '.'},
      {"* LIST () \"\\\\\" \"a\"\r\n", {"a"}, '\\'},
      // Two entries, the first with a literal whose bytes look like an
      // answer: the literal is skipped as a whole.
      {"* LIST () \".\" {9}\r\n* LIST ()\r\n* LIST () \".\" Trash\r\nA001 OK done\r\n",
       {"* LIST ()", "Trash"},
       '.'},
      // A literal that claims more than follows takes what is there.
      {"* LIST () \".\" {50}\r\nabc", {"abc"}, '.'},
      // Truncated answers.
      {"* LIST (\\HasChildren", {}, 0},
      {"* LIST () \".\"", {}, 0},
      {"", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::vector<eImapListEntry> entries = ParseListEntries(c.answer);
    ASSERT_EQ(entries.size(), c.names.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].name, c.names[i]);
      EXPECT_EQ(entries[i].delimiter, c.delimiter);
    }
  }
}

// Found by the fuzzer: a delimiter must be one character other than a zero
// byte.
TEST(ImapParsersTest, DelimiterIsOneCharacter) {
  const std::string answers[] = {
      std::string("* LIST () \"\0\" INBOX\r\n", 21),
      "* LIST () \"\" INBOX\r\n",
      "* LIST () \"..\" INBOX\r\n",
  };
  for (const std::string& answer : answers) {
    EXPECT_TRUE(ParseListEntries(answer).empty()) << answer;
  }
  // A literal of one byte is a delimiter like a quoted one.
  const auto entries = ParseListEntries("* LIST () {1}\r\n. INBOX.A\r\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].delimiter, '.');
}

TEST(ImapParsersTest, FoldersListBuildsTheTreeWithEitherDelimiter) {
  for (const char* answer :
       {"* LIST (\\HasChildren) \".\" INBOX\r\n* LIST (\\HasNoChildren) \".\" INBOX.Work\r\n"
        "* LIST (\\HasNoChildren \\Trash) \".\" Trash\r\nA002 OK List completed\r\n",
        "* LIST (\\HasChildren) \"/\" INBOX\r\n* LIST (\\HasNoChildren) \"/\" \"INBOX/Work\"\r\n"
        "* LIST (\\HasNoChildren \\Trash) \"/\" Trash\r\nA002 OK List completed\r\n"}) {
    SCOPED_TRACE(answer);
    eFolders folders;
    char delimiter = 0;
    ParseFoldersList(answer, folders, &delimiter);
    ASSERT_EQ(folders.size(), 2u);
    const auto work = folders.FindByPath("INBOX/Work");
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->FullPath(), "INBOX/Work");
    EXPECT_NE(work->flags & xEmail::xFolderFlag::hasnochildren, 0u);
    const auto trash = folders.FindByPath("Trash");
    ASSERT_NE(trash, nullptr);
    EXPECT_NE(trash->flags & xEmail::xFolderFlag::trash, 0u);
    EXPECT_TRUE(delimiter == '.' || delimiter == '/');
  }
}

TEST(ImapParsersTest, MessagesCountTable) {
  struct Case {
    const char* answer;
    bool found;
    uint32_t count;
  };
  const Case cases[] = {
      {"* STATUS INBOX (MESSAGES 231)\r\n", true, 231},
      {"* status \"Sent Items\" (messages 7)\r\n", true, 7},
      {"* STATUS {5}\r\nINBOX (UIDNEXT 4 MESSAGES 3)\r\n", true, 3},
      {"* STATUS INBOX (MESSAGES 4294967295)\r\n", true, 4294967295u},
      {"* STATUS INBOX (MESSAGES 4294967296)\r\n", false, 0},
      {"* STATUS INBOX (MESSAGES 99999999999999999999999)\r\n", false, 0},
      {"* STATUS INBOX (UIDNEXT 5)\r\n", false, 0},
      {"* STATUS INBOX (MESSAGES x)\r\n", false, 0},
      {"* 3 EXISTS\r\n", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    uint32_t count = 0;
    EXPECT_EQ(ParseMessagesCount(c.answer, count), c.found);
    EXPECT_EQ(count, c.count);
  }
}

TEST(ImapParsersTest, SearchIdsTable) {
  const std::string long_id(300, '7');
  struct Case {
    std::string answer;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"* SEARCH 3 7 7 12\r\n", {"3", "7", "7", "12"}},
      {"* SEARCH\r\n", {}},
      {"* search 1 2\r\n* SEARCH 9\r\n", {"1", "2", "9"}},
      {"* SEARCH 4 5 (MODSEQ 917)\r\n", {"4", "5"}},
      {"* SEARCH " + long_id + "\r\n", {long_id}},
      // Only SEARCH answers count; a literal's bytes never do.
      {"* 3 FETCH (BODY[] {12}\r\n* SEARCH 66)\r\n* SEARCH 2\r\n", {"2"}},
      {"A003 OK SEARCH 1 2\r\n", {}},
      {"* SEARCH a1 1.2 -3 8\r\n", {"8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 60));
    EXPECT_EQ(ParseSearchIds(c.answer), c.ids);
  }
}

TEST(ImapParsersTest, FetchLiteralTable) {
  struct Case {
    std::string answer;
    bool found;
    std::string value;
  };
  // The answers are read for UID 9.
  const Case cases[] = {
      {"* 4 FETCH (UID 9 BODY[TEXT] {11}\r\nhello world)\r\nA1 OK\r\n", true, "hello world"},
      // The UID after the item, and the item in lower case.
      {"* 4 FETCH (body[text] {3}\r\nabc UID 9)\r\n", true, "abc"},
      {"* 4 FETCH (FLAGS (\\Seen) UID 9 BODY[TEXT] \"q\\\"t\")\r\n", true, "q\"t"},
      {"* 4 FETCH (UID 9 BODY[TEXT] NIL)\r\n", false, ""},
      {"* 4 FETCH (UID 9 BODY[HEADER] {3}\r\nabc)\r\n", false, ""},
      // The literal claims more than follows.
      {"* 4 FETCH (UID 9 BODY[TEXT] {100}\r\nshort", true, "short"},
      // A first FETCH (flags update) without the item, then the answer.
      {"* 4 FETCH (FLAGS (\\Seen))\r\n* 4 FETCH (UID 9 BODY[TEXT] {2}\r\nok)\r\n", true, "ok"},
      // An answer about another message, or naming none, is not the one
      // asked for; a later one that is counts.
      {"* 1 FETCH (UID 777 BODY[TEXT] {3}\r\nabc)\r\n", false, ""},
      {"* 1 FETCH (UID 91 BODY[TEXT] {3}\r\nabc)\r\n", false, ""},
      {"* 1 FETCH (BODY[TEXT] {3}\r\nabc)\r\n", false, ""},
      {"* 1 FETCH (UID 777 BODY[TEXT] {3}\r\nabc)\r\n* 4 FETCH (UID 9 BODY[TEXT] {2}\r\nok)\r\n", true,
       "ok"},
      // Answer-like text inside an earlier literal is not an answer.
      {"* 1 FETCH (UID 9 BODY[HEADER] {35}\r\n* 2 FETCH (UID 9 BODY[TEXT] {1}\r\nX)\r\n", false, ""},
      {"* FETCH (UID 9 BODY[TEXT] {1}\r\nX)\r\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::string value;
    EXPECT_EQ(FindFetchLiteral(c.answer, "BODY[TEXT]", "9", value), c.found);
    EXPECT_EQ(value, c.value);
  }
}

TEST(ImapParsersTest, FetchFlagsByUid) {
  const std::string answer =
      "* 1 FETCH (UID 12 FLAGS (\\Seen \\Deleted))\r\n"
      "* 2 FETCH (FLAGS () UID 14)\r\n"
      "* 3 FETCH (FLAGS (\\Answered))\r\n"  // no UID: ignored
      "* 4 FETCH (UID 20 MODSEQ (5) FLAGS (\\Flagged))\r\n"
      "A004 OK Fetch completed.\r\n";
  const auto flags = ParseFetchFlags(answer);
  ASSERT_EQ(flags.size(), 3u);
  EXPECT_EQ(flags.at("12"),
            xEmail::WidenFlags(xEmail::xEmailFlag::seen | xEmail::xEmailFlag::deleted));
  EXPECT_EQ(flags.at("14"), 0u);
  EXPECT_EQ(flags.at("20"), xEmail::WidenFlags(xEmail::xEmailFlag::flagged));
}

TEST(ImapParsersTest, QuoteMailboxTable) {
  struct Case {
    const char* name;
    const char* quoted;
  };
  const Case cases[] = {
      {"INBOX", "INBOX"},
      {"INBOX.Work", "INBOX.Work"},
      {"Sent Items", "\"Sent Items\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"x)", "\"x)\""},
      {"{5}", "\"{5}\""},
      {"50%", "\"50%\""},
      {"a*", "\"a*\""},
      {"", "\"\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteMailbox(c.name), c.quoted) << c.name;
}

TEST(ImapParsersTest, MessageIdsAreUids) {
  for (const char* good : {"1", "42", "4294967295", "0000000007"}) {
    EXPECT_TRUE(IsMessageId(good)) << good;
  }
  for (const char* bad : {"", "0", "4294967296", "12345678901", "1:5", "1,2", "1.2", "-1", " 1",
                          "1 (BODY[])", "7\r\nA1 LOGOUT"}) {
    EXPECT_FALSE(IsMessageId(bad)) << bad;
  }
}

}  // namespace
}  // namespace xEmailSimple
