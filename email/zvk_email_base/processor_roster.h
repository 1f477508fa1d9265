// The processors registered with one HTTP-based mail transport (Gmail,
// Graph): any thread adds and removes them, the service thread walks them.
//
// Each processor is held by reference once, however often it is added (a
// second entry would hand it every answer twice). The walk goes over a
// snapshot taken when the roster last changed, so a processor that finishes
// during the walk (and so removes itself) does not cut the walk short.
//
//   eProcessorRoster<eTransportProcessor> roster;
//   if (roster.Add(processor)) ...bind it to the open session...
//   roster.ForEach([](eTransportProcessor& p) { p.OnConnected(); });   // service thread
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"

namespace xEmail {

template <class Processor>
class eProcessorRoster {
 public:
  using eHeld = eReferencedHolder<Processor>;

  eProcessorRoster() = default;
  eProcessorRoster(const eProcessorRoster&) = delete;
  eProcessorRoster& operator=(const eProcessorRoster&) = delete;

  // Holds the processor; false when it was held already. Any thread.
  bool Add(Processor* processor) {
    eCriticalSectionScope lock(lock_);
    if (Find(processor) != held_.end()) return false;
    held_.emplace_back(processor);
    changed_.store(true);
    return true;
  }

  // Drops the processor; false when it was not held. The reference is
  // released outside the lock (a last release may call back in). Any thread.
  bool Remove(Processor* processor) {
    eHeld gone;
    {
      eCriticalSectionScope lock(lock_);
      auto it = Find(processor);
      if (it == held_.end()) return false;
      gone = std::move(*it);
      held_.erase(it);
      changed_.store(true);
    }
    return true;
  }

  size_t Count() const {
    eCriticalSectionScope lock(lock_);
    return held_.size();
  }

  // Calls `call` on every processor in registration order. Service thread.
  void ForEach(const std::function<void(Processor&)>& call) {
    if (changed_.exchange(false)) {
      eCriticalSectionScope lock(lock_);
      snapshot_ = held_;
    }
    const std::vector<eHeld> walk = snapshot_;
    for (const eHeld& processor : walk) call(*processor);
  }

 private:
  typename std::vector<eHeld>::iterator Find(Processor* processor) REQUIRES(lock_) {
    return std::find_if(held_.begin(), held_.end(),
                        [processor](const eHeld& held) { return held.get() == processor; });
  }

  mutable eCriticalSection lock_;
  std::vector<eHeld> held_ GUARDED_BY(lock_);
  std::atomic<bool> changed_{false};
  // Service thread only.
  std::vector<eHeld> snapshot_;
};

}  // namespace xEmail
