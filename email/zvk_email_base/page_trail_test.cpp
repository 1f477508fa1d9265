/*
 * A table of listings is run through the page trail, one fresh trail a row. Each link goes to
 * Follow until a step other than FOLLOW comes back, and the answers consumed, the ending step, the
 * page count and the console output are then compared with the row.
 */
#include "zvk_email_base/page_trail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/console_capture.h"
#include "testing/setting_scope.h"

namespace xEmail {
namespace {

// The next-page links of a listing's answers, in order, and where the trail
// stops: the number of pages asked for and the step that ended it.
TEST(PageTrail, StopsAtTheLastPageAtAnyRepeatAndAtTheBound) {
  struct eCase {
    const char* name;
    std::vector<std::string> links;
    int pages_max;
    size_t pages;
    ePageTrail::eStep end;
  };
  const eCase cases[] = {
      {"one page", {""}, 1000, 1, ePageTrail::LAST},
      {"three pages", {"A", "B", ""}, 1000, 3, ePageTrail::LAST},
      {"the same link at once", {"A", "A"}, 1000, 2, ePageTrail::SEEN},
      {"a cycle A -> B -> A", {"A", "B", "A"}, 1000, 3, ePageTrail::SEEN},
      {"bound of two pages", {"A", "B"}, 2, 2, ePageTrail::CUT},
      {"a bound below one is one", {"A"}, 0, 1, ePageTrail::CUT},
      {"the bound ends only a listing that goes on", {"A", ""}, 2, 2, ePageTrail::LAST},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the trail is constructed, so the row's bound applies whenever the trail reads it.
    zvk_testing::SettingScope<int> bound(g_pagesMax, c.pages_max);
    zvk_testing::ConsoleCapture console;
    ePageTrail trail("test list");
    ePageTrail::eStep step = ePageTrail::FOLLOW;
    size_t answers = 0;
    for (const std::string& link : c.links) {
      step = trail.Follow(link);
      ++answers;
      if (step != ePageTrail::FOLLOW) break;
    }
    // The last link of a row must be the one that ends the walk; an earlier stop leaves links
    // unused and fails here.
    EXPECT_EQ(answers, c.links.size());
    EXPECT_EQ(step, c.end);
    EXPECT_EQ(trail.Pages(), c.pages);
    // Reaching the last page is silent, while SEEN and CUT must each report exactly once.
    EXPECT_EQ(console.Count("test list: "), c.end == ePageTrail::LAST ? 0 : 1);
  }
}

}  // namespace
}  // namespace xEmail
