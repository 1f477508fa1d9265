/*
 * Decides after each answer whether a paged listing goes on, checking in turn for no next page, a
 * repeated one and the page limit.
 */
#include "zvk_email_base/page_trail.h"

#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xEmail {

eSet<int> g_pagesMax("zvk_email_pagesMax", 1000);

ePageTrail::eStep ePageTrail::Follow(const std::string& next) {
  if (next.empty()) return LAST;
  if (seen_.count(next) != 0) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("%1%: the answer of page %2% names a page asked for before; the list "
                              "ends here") %
                           what_ % pages_);
    return SEEN;
  }
  const int max = g_pagesMax.Value();
  // The first page is already counted: with a limit of 1, the first link is refused.
  if (pages_ >= static_cast<size_t>(max < 1 ? 1 : max)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("%1%: list cut after %2% pages (zvk_email_pagesMax)") % what_ % pages_);
    return CUT;
  }
  seen_.insert(next);
  ++pages_;
  return FOLLOW;
}

}  // namespace xEmail
