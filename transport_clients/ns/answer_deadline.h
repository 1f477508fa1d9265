// The deadline of a directory client (name server, locator): how long its
// owner waits for the connection to come up and for each answer.
//
// The transport arms it when it opens and when a request goes out; the
// connection's coming up clears the wait for the connection, an answer
// clears the wait for it. The owner's Update asks TakeIfDue and, when it is
// due, tells the processors and closes the connection, so a closed port, a
// listener that never speaks and a server that never answers all end in a
// failure instead of a wait without end.
//
// Only an answer is progress. A connection that was up and drops does not
// end the wait: what was awaited stays awaited at the same deadline, and
// the reconnection, the request sent again on it and every further drop
// keep that deadline; a drop with nothing awaited starts a wait for the
// next connection and its answer. So a peer that accepts connections and
// drops them (another program on the port, a peer of another protocol
// version) ends in a time-out within one answer time-out of the drop.
//
//   deadline.Arm(g_answerTimeout);     // Open
//   deadline.RequestSent(g_answerTimeout);
//   deadline.AnswerReceived();
//   deadline.Connected();              // the connection is up
//   deadline.Dropped(g_answerTimeout); // a connection that was up is gone
//   if (deadline.TakeIfDue()) { ... }  // Update
#pragma once

#include <cstdint>

#include "zvk_base/thread.h"
#include "zvk_base/timer.h"

namespace xTransportClientNS {

class eAnswerDeadline {
 public:
  // Waits `seconds` from now (0 or less: no deadline) for the connection.
  void Arm(float seconds) {
    eCriticalSectionScope lock(lock_);
    pending_ = 0;
    carried_ = false;
    ended_ = false;
    Set(seconds);
  }
  // One more answer is awaited. A wait already running (for the connection
  // or an earlier answer) keeps its deadline; otherwise it starts now.
  void RequestSent(float seconds) {
    eCriticalSectionScope lock(lock_);
    ++pending_;
    seconds_ = seconds;
    if (at_ == 0) Set(seconds);
  }
  // An answer came: progress. With answers still outstanding the wait
  // starts again from now; with none, no deadline.
  void AnswerReceived() {
    eCriticalSectionScope lock(lock_);
    carried_ = false;
    if (pending_ > 0) --pending_;
    if (pending_ > 0) {
      Set(seconds_);
    } else {
      at_ = 0;
    }
  }
  // The connection is up: ends the wait for the connection after an open,
  // but not a wait carried over a drop, nor one for an answer.
  void Connected() {
    eCriticalSectionScope lock(lock_);
    if (pending_ <= 0 && !carried_) at_ = 0;
  }
  // A connection that was up is gone; its outstanding answers never come
  // (the user sends again on the next connection). A running deadline
  // holds; without one, the next connection and its answer are awaited
  // `seconds` from now. After a time-out (whose close is this drop) nothing
  // is awaited until the next Arm.
  void Dropped(float seconds) {
    eCriticalSectionScope lock(lock_);
    if (ended_) return;
    pending_ = 0;
    carried_ = true;
    if (at_ == 0) Set(seconds);
  }
  // No deadline, nothing outstanding.
  void Clear() {
    eCriticalSectionScope lock(lock_);
    pending_ = 0;
    carried_ = false;
    at_ = 0;
  }
  // True once when the deadline has passed (it is cleared then, and stays
  // so across the drop that follows).
  bool TakeIfDue() {
    eCriticalSectionScope lock(lock_);
    if (at_ == 0 || GetPerformanceCounter() < at_) return false;
    at_ = 0;
    pending_ = 0;
    carried_ = false;
    ended_ = true;
    return true;
  }
  bool IsArmed() const {
    eCriticalSectionScope lock(lock_);
    return at_ != 0;
  }

 private:
  void Set(float seconds) REQUIRES(lock_) {
    seconds_ = seconds;
    if (!(seconds > 0.0f)) {
      at_ = 0;
      return;
    }
    const int64_t ticks =
        static_cast<int64_t>(static_cast<double>(seconds) * GetPerformanceFrequency());
    const int64_t at = GetPerformanceCounter() + ticks;
    at_ = at == 0 ? 1 : at;
  }

  mutable eCriticalSection lock_;
  int64_t at_ GUARDED_BY(lock_) = 0;
  int pending_ GUARDED_BY(lock_) = 0;
  // A drop happened since the last answer: the next connection does not
  // end the wait.
  bool carried_ GUARDED_BY(lock_) = false;
  // The deadline passed; a drop does not start another wait.
  bool ended_ GUARDED_BY(lock_) = false;
  float seconds_ GUARDED_BY(lock_) = 0.0f;
};

}  // namespace xTransportClientNS
