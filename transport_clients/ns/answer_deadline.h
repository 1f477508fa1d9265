// The deadline of a directory client (name server, locator): how long its
// owner waits for the connection to come up and for each answer.
//
// The transport arms it when it opens and when a request goes out; the
// connection's coming up and the last outstanding answer clear it. The
// owner's Update asks IsDue and, when it is, tells the processors and closes
// the connection, so a closed port, a listener that never speaks and a
// server that never answers all end in a failure instead of a wait without
// end.
//
//   deadline.Arm(g_answerTimeout);     // Open
//   deadline.RequestSent(g_answerTimeout);
//   deadline.AnswerReceived();
//   if (deadline.TakeIfDue()) { ... }  // Update
#pragma once

#include <atomic>
#include <cstdint>

#include "zvk_base/timer.h"

namespace xTransportClientNS {

class eAnswerDeadline {
 public:
  // Waits `seconds` from now (0 or less: no deadline) for the connection.
  void Arm(float seconds) {
    pending_.store(0);
    Set(seconds);
  }
  // One more answer is awaited; the wait starts again from now.
  void RequestSent(float seconds) {
    pending_.fetch_add(1);
    Set(seconds);
  }
  // An answer came; when none is outstanding any more, no deadline.
  void AnswerReceived() {
    if (pending_.load() > 0 && pending_.fetch_sub(1) > 1) return;
    at_.store(0);
  }
  // The connection is up: keeps the deadline only while answers are awaited.
  void Connected() {
    if (pending_.load() <= 0) at_.store(0);
  }
  // No deadline, nothing outstanding.
  void Clear() {
    pending_.store(0);
    at_.store(0);
  }
  // True once when the deadline has passed (it is cleared then).
  bool TakeIfDue() {
    const int64_t at = at_.load();
    if (at == 0 || GetPerformanceCounter() < at) return false;
    int64_t expected = at;
    if (!at_.compare_exchange_strong(expected, 0)) return false;
    pending_.store(0);
    return true;
  }
  bool IsArmed() const { return at_.load() != 0; }

 private:
  void Set(float seconds) {
    if (!(seconds > 0.0f)) {
      at_.store(0);
      return;
    }
    const int64_t ticks =
        static_cast<int64_t>(static_cast<double>(seconds) * GetPerformanceFrequency());
    const int64_t at = GetPerformanceCounter() + ticks;
    at_.store(at == 0 ? 1 : at);
  }

  std::atomic<int64_t> at_{0};
  std::atomic<int> pending_{0};
};

}  // namespace xTransportClientNS
