#include "zvk_email_base/reconnect_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace xEmail {
namespace {

// A connection's life as the session reports it, one letter an event:
//   c  an attempt starts (OnConnecting)      u  it connected (OnConnected)
//   a  an answer came                        q  a quick attempt starts
//   w  it ended with requests unanswered     e  it ended with none waiting
// and whether a waiting request may then have a connection made at once.
TEST(ReconnectRule, QuickAfterAWorkingConnectionEndsThePeriodAfterFailedAttempts) {
  struct eCase {
    const char* name;
    const char* events;
    bool quick;
  };
  const eCase cases[] = {
      {"nothing ended yet", "", false},
      {"the first attempt failed", "ce", false},
      {"an idle close after answers", "cuae", true},
      {"a reset in the middle of an answer", "cuw", true},
      {"an idle connection that never carried a request", "cue", true},
      {"the quick attempt is taken", "cuaeq", false},
      {"the quick attempt failed to connect", "cuaeqcw", false},
      {"the period's own attempt failed to connect", "cuaecw", false},
      {"the quick attempt connected and was closed again", "cuaeqcuae", true},
      {"two closes in a row without an answer", "cuwqcuw", true},
      {"three closes in a row without an answer", "cuwqcuwqcuw", false},
      {"an answer after them starts the count again", "cuwqcuwqcuwcuaw", true},
      {"idle closes between them do not count", "cuwqcuecuw", true},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    eReconnectRule rule;
    for (const char event : std::string(c.events)) {
      switch (event) {
        case 'c': rule.OnConnecting(); break;
        case 'u': rule.OnConnected(); break;
        case 'a': rule.OnAnswer(); break;
        case 'w': rule.OnEnded(true); break;
        case 'e': rule.OnEnded(false); break;
        case 'q': rule.OnQuickAttempt(); break;
        default: FAIL() << event;
      }
    }
    EXPECT_EQ(rule.MayConnectNow(), c.quick);
  }
}

}  // namespace
}  // namespace xEmail
