/*
 * Runs the two flag parsers over server-style answers and compares the widened 64-bit sets, then
 * feeds them very long input.
 */
#include "zvk_email_base/email_flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xEmail {
namespace {

TEST(EmailFlagsTest, FolderAttributes) {
  struct Case {
    const char* text;
    uint64_t flags;
  };
  // The first set leaves bit 31 clear and so stays a small number; noinferiors is bit 31 itself,
  // and widening fills the upper half with ones. In the doubled backslash the first is skipped
  // because no letter follows it, and in "\Sent1" the digit ends the name.
  const std::vector<Case> cases = {
      {"* LIST (\\HasNoChildren \\Trash) \"/\" Trash", 0x8000000u | 0x80000u},
      {"(\\Noinferiors)", 0xFFFFFFFF80000000ull},
      {"(\\NOSELECT \\haschildren)", WidenFlags(xFolderFlag::noselect | xFolderFlag::haschildren)},
      {"(\\Unknown \\X)", 0},
      {"(HasNoChildren)", 0},  // no backslash
      {"", 0},
      {"\\\\Marked", WidenFlags(xFolderFlag::marked)},
      {"\\Drafts\\All", WidenFlags(xFolderFlag::drafts | xFolderFlag::all)},
      {"\\Sent1 \\", WidenFlags(FolderFlagMask("sent"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseFolderFlags(c.text), c.flags);
  }
}

TEST(EmailFlagsTest, MessageFlags) {
  struct Case {
    const char* text;
    uint64_t flags;
  };
  // "$Junk" has no backslash and adds nothing; "\Seenish" is looked up as one whole name, not by
  // its beginning.
  const std::vector<Case> cases = {
      {"* 1 FETCH (FLAGS (\\Seen \\Answered))", 0xFFFFFFFFC0000000ull},
      {"FLAGS (\\Flagged \\Draft)", WidenFlags(xEmailFlag::flagged | xEmailFlag::draft)},
      {"FLAGS (\\DELETED \\recent $Junk)", WidenFlags(xEmailFlag::deleted | xEmailFlag::recent)},
      {"FLAGS ()", 0},
      {"\\Seenish", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseEmailFlags(c.text), c.flags);
  }
  // A long answer costs no stack.
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "\\Seen";
  // The letters join the last "\Seen" into one long unknown name; the earlier repetitions still
  // set the flag.
  big += std::string(1000000, 'x');
  EXPECT_EQ(ParseEmailFlags(big), WidenFlags(xEmailFlag::seen));
  EXPECT_EQ(ParseEmailFlags("\\" + std::string(1000000, 'x')), 0u);
}

}  // namespace
}  // namespace xEmail
