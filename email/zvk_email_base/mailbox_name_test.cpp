#include "zvk_email_base/mailbox_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/console_capture.h"
#include "zvk_email_base/email_folder.h"
#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"

namespace xEmail {
namespace {

struct Name {
  const char* path;     // UTF-8 folder path
  const char* mailbox;  // modified UTF-7
};

// Names without backslashes: the backslash doubling belongs to IMAP quoting,
// which Dovecot's converter does not do.
const std::vector<Name> kNames = {
    {"INBOX", "INBOX"},
    {"Отправленные", "&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-"},
    {"INBOX/Отправленные", "INBOX/&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-"},
    {"Archive&Old", "Archive&-Old"},
    {"A&B", "A&-B"},
    {"&&", "&-&-"},
    {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
    {"Entwürfe", "Entw&APw-rfe"},
    {"ÄÖÜ äöü ß", "&AMQA1gDc- &AOQA9gD8- &AN8-"},
    {"😀", "&2D3eAA-"},
    {"smile 😀 and ☺!", "smile &2D3eAA- and &Jjo-!"},
    {"Trash-Old-", "Trash-Old-"},
    {"Très-longue boîte aux lettres, élève été",
     "Tr&AOg-s-longue bo&AO4-te aux lettres, &AOk-l&AOg-ve &AOk-t&AOk-"},
    {"Ελληνικά/Κείμενο", "&A5UDuwO7A7cDvQO5A7oDrA-/&A5oDtQOvA7wDtQO9A78-"},
    {"Папка_с_очень_длинным_именем_для_проверки",
     "&BB8EMAQ,BDoEMA-_&BEE-_&BD4ERwQ1BD0ETA-_&BDQEOwQ4BD0EPQRLBDw-_&BDgEPAQ1BD0ENQQ8-_&BDQEOwRP-_&"
     "BD8EQAQ+BDIENQRABDoEOA-"},
};

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

TEST(MailboxNameTest, BothWays) {
  for (const Name& n : kNames) {
    SCOPED_TRACE(n.path);
    EXPECT_EQ(PathToString(n.path), n.mailbox);
    EXPECT_EQ(StringToPath(n.mailbox, '/'), n.path);
  }
}

// The same table through Dovecot's own converter, in both directions.
TEST(MailboxNameTest, SameAsDovecot) {
  ZVK_REQUIRE_OR_SKIP(zvk_testing::RunCommand("command -v doveadm >/dev/null").status == 0,
                      "doveadm is not installed");
  // An empty configuration: the converter needs none, and the system's may be
  // missing or unreadable.
  std::string to7 = "doveadm -c /dev/null mailbox mutf7 -8";
  std::string to8 = "doveadm -c /dev/null mailbox mutf7 -7";
  std::string expected7, expected8;
  for (const Name& n : kNames) {
    to7 += " " + ShellQuote(n.path);
    to8 += " " + ShellQuote(n.mailbox);
    expected7 += PathToString(n.path) + "\n";
    expected8 += StringToPath(n.mailbox, '/') + "\n";
  }
  const zvk_testing::CommandResult utf7 = zvk_testing::RunCommand(to7 + " 2>&1");
  ASSERT_EQ(utf7.status, 0) << utf7.output;
  EXPECT_EQ(utf7.output, expected7);
  const zvk_testing::CommandResult utf8 = zvk_testing::RunCommand(to8 + " 2>&1");
  ASSERT_EQ(utf8.status, 0) << utf8.output;
  EXPECT_EQ(utf8.output, expected8);
}

TEST(MailboxNameTest, DelimitersAndBackslashes) {
  EXPECT_EQ(StringToPath("INBOX.Work", '.'), "INBOX/Work");
  EXPECT_EQ(StringToPath("INBOX.&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-", '.'), "INBOX/Отправленные");
  EXPECT_EQ(StringToPath("No.delimiter", '\0'), "No.delimiter");
  // PathToString leaves "/" as it is.
  EXPECT_EQ(PathToString("INBOX/Work"), "INBOX/Work");

  struct Case {
    const char* path;
    const char* mailbox;
  };
  const std::vector<Case> cases = {
      {"a\\b", "a\\\\b"},
      {"a\\\\b", "a\\\\\\\\b"},
      {"\\\\\\", "\\\\\\\\\\\\"},
      {"Ü\\x", "&ANw-\\\\x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathToString(c.path), c.mailbox);
    EXPECT_EQ(StringToPath(c.mailbox, '/'), c.path);
  }
}

// Names a server may send that read as no folder path: each is left out,
// with a warning, never shown raw or as some other mailbox's path. The
// first group is what Dovecot's own converter refuses as well; the second
// decodes (Dovecot shows the control character) but holds a character no
// folder is shown by.
struct Refused {
  const char* mailbox;
  bool dovecot_refuses;
};
const std::vector<Refused> kRefused = {
    {"Foo&2D3-Bar", true},       // a lone high surrogate
    {"Foo&@@@-Bar", true},       // no base64
    {"Foo&AGE", true},           // no end of the run
    {"&", true},
    {"Foo&AGE-", true},          // "a" shifted: that is the mailbox "Fooa"
    {"x&AOQB-", true},           // stray bits after the last character
    {"a&AOQ-&AOQ-", true},       // two runs in a row
    {"a&AOQ\\-", true},        // a backslash inside a run
    {"&2D3eAA", true},
    {"tab&AAk-here", false},     // U+0009
    {"a&AH8-b", false},          // U+007F
    {"nul&AAA-", true},          // U+0000
    {"line&AA0ACg-break", false},  // CR LF
    {"c1&AIU-", false},          // U+0085, a C1 control
    {"INBOX.bad&AAo-.child", false},  // a level below a refused one goes with it
    {"raw\x01byte", false},     // a control byte outside any run
    {"raw\xff", false},         // bytes that are no UTF-8
    {"latin\xe9", false},
};

TEST(MailboxNameTest, NamesThatReadAsNoFolderAreRefused) {
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(r.mailbox);
    zvk_testing::ConsoleCapture console;
    EXPECT_EQ(StringToPath(r.mailbox, '.'), "");
    EXPECT_TRUE(console.FileHas("imap folder name refused")) << console.FileText();
    // The log shows the name with every byte outside printable ASCII escaped.
    EXPECT_TRUE(console.FileHas(FolderNameForLog(r.mailbox))) << console.FileText();
  }
  // What still reads: "&-" after a run, a run after "&-", an escaped "&"
  // beside a run, and raw UTF-8 from a server that sends it unshifted.
  EXPECT_EQ(StringToPath("&AOQ-&-", '/'), "ä&");
  EXPECT_EQ(StringToPath("&-&AOQ-", '/'), "&ä");
  EXPECT_EQ(StringToPath("-&-", '/'), "-&");
  EXPECT_EQ(StringToPath("Entwürfe", '/'), "Entwürfe");

  // Paths of names with control characters are still written as mailbox
  // names (shifted, never raw), as a host may ask for one.
  EXPECT_EQ(PathToString("tab\there"), "tab&AAk-here");
  EXPECT_EQ(PathToString("a\x7f"
                         "b"),
            "a&AH8-b");
}

TEST(MailboxNameTest, RefusedLikeDovecot) {
  ZVK_REQUIRE_OR_SKIP(zvk_testing::RunCommand("command -v doveadm >/dev/null").status == 0,
                      "doveadm is not installed");
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(r.mailbox);
    const zvk_testing::CommandResult decoded = zvk_testing::RunCommand(
        "doveadm -c /dev/null mailbox mutf7 -7 " + ShellQuote(r.mailbox) + " 2>&1");
    if (r.dovecot_refuses) {
      EXPECT_NE(decoded.status, 0) << decoded.output;
    } else if (std::string(r.mailbox).find('&') != std::string::npos) {
      EXPECT_EQ(decoded.status, 0) << decoded.output;
    }
  }
}

TEST(MailboxNameTest, BadPaths) {
  // A path that is no UTF-8 has no mailbox name.
  zvk_testing::ConsoleCapture console;
  EXPECT_EQ(PathToString("Foo\xff"
                         "Bar"),
            "");
  EXPECT_EQ(PathToString("Foo\xc3"), "");
  EXPECT_EQ(PathToString("\xed\xa0\x80"), "");  // an encoded surrogate
  EXPECT_TRUE(console.FileHas("folder path is no UTF-8"));
  EXPECT_EQ(PathToString(""), "");
}

TEST(MailboxNameTest, ConverterCore) {
  ePathToString to16;
  EXPECT_EQ(to16.OutputSizeFactor(), 4u);
  EXPECT_EQ(to16.Convert("A\xc3\xa9"), std::string("\0A\0\xe9", 4));
  EXPECT_EQ(to16.Convert("\xff"), "");
  eStringToPath to8;
  EXPECT_EQ(to8.Convert(std::string("\xd8\x3d\xde\x00", 4)), "😀");
  EXPECT_EQ(to8.Convert(std::string("\xd8\x3d", 2)), "");  // a pair cut short
  EXPECT_EQ(to8.Convert(std::string("\x00", 1) + "A" + std::string("\x00", 1)), "");  // odd length
}

}  // namespace
}  // namespace xEmail
