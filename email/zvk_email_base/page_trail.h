// The trail of one paged listing: the next-page links or tokens it has
// followed and how many pages it has asked for.
//
// A provider's answer names the next page; a hostile or broken server can
// name a page seen before (A -> B -> A) or never stop naming new ones. Every
// pager asks its trail before it follows a link, so a cycle ends at once and
// a listing stops after "zvk_email_pagesMax" pages instead of running into
// its deadline with the gathered items held all the while. A list that ends
// so is partial, and is never reported as the whole list: the result
// enumerations have no partial success, so it is answered with
// FAIL_BY_SERVICE and the items gathered (the trail's warning says why):
//
//   xEmail::ePageTrail trail;                  // one per request
//   switch (trail.Follow(answer_token)) {
//     case xEmail::ePageTrail::FOLLOW: ask for the next page; break;
//     case xEmail::ePageTrail::LAST: report what was gathered; break;
//     case xEmail::ePageTrail::SEEN:            // logged: the list ends here
//     case xEmail::ePageTrail::CUT:
//       report what was gathered with FAIL_BY_SERVICE; break;
//   }
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>

#include "zvk_base/set.h"

namespace xEmail {

// "zvk_email_pagesMax" (1000): the most pages one listing asks for; at that
// count it stops and reports what it has as a partial list, with a warning
// that the list was cut. Values below 1 count as 1.
extern eSet<int> g_pagesMax;

class ePageTrail {
 public:
  enum eStep {
    FOLLOW,  // ask for the page `next` names
    LAST,    // no next page: the listing is complete
    SEEN,    // `next` names a page asked for before: ends partial, with a warning
    CUT,     // the page bound is reached: ends partial, with a warning
  };

  // SEEN and CUT: the list ends before its last page.
  static bool IsPartial(eStep step) { return step == SEEN || step == CUT; }

  // `what` names the listing in the warnings ("Gmail search").
  explicit ePageTrail(std::string what) : what_(std::move(what)) {}

  // The step for an answer whose next-page link or token is `next` (empty
  // for none). FOLLOW records `next` and counts one more page; the first page,
  // asked for without a link, counts as one.
  [[nodiscard]] eStep Follow(const std::string& next);
  // Pages asked for so far, the first one included.
  size_t Pages() const { return pages_; }

 private:
  std::string what_;
  std::set<std::string> seen_;
  size_t pages_ = 1;
};

}  // namespace xEmail
