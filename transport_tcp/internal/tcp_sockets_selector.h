// The poll wrapper of the transport threads.
//
// A transport thread asks each of its transports for one poll entry
// (eTransport::GetPollRequest) and waits on all of them at once with
// eSocketsSelector::Poll, which is poll(2) with a time-out in milliseconds.
// The three hooks (begin, end, wake) are called by the thread around its loop
// and when data is written to a transport's send buffer; they do nothing
// here: writers do not interrupt a poll, so the poll time-outs stay short and
// bound the wait.
//
//   xTCP::eSocketsSelector selector;
//   selector.BeginPoll();
//   int ready = selector.Poll(entries.data(), count, 10);
//   selector.EndPoll();
#pragma once

#include <poll.h>

namespace xTCP {

class eSocketsSelector {
 public:
  eSocketsSelector() = default;
  virtual ~eSocketsSelector() = default;
  eSocketsSelector(const eSocketsSelector&) = delete;
  eSocketsSelector& operator=(const eSocketsSelector&) = delete;

  // Waits up to `timeoutMs` (0: no wait, negative: no limit) until one of the
  // `count` entries is ready, and fills their revents. The number of ready
  // entries, 0 when none became ready (also when a signal cut the wait
  // short), -1 on an error (errno set). No entries: sleeps for the time-out.
  int Poll(pollfd* entries, int count, int timeoutMs);

  // Called by the polling thread before its first poll and after its last.
  void BeginPoll() {}
  void EndPoll() {}
  // Called by any thread that wants the poll to notice new work.
  void WakePoll() {}
};

}  // namespace xTCP
