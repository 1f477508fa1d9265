// Waiting for a runner's thread body to return before the runner is joined.
//
// A thread pool joins a runner's thread while it holds the pool's lock. The
// runners of the transport (a server's or a clients manager's update loop,
// a threaded client, a server's listener) start and stop pooled transport
// threads from their own bodies, which takes the same lock; joining such a
// runner under the lock while its body waits for the lock would never end.
// So these runners wait, without any lock, until their body has returned,
// and only then let the pool join the thread, which by then only has to
// finish its thread hooks.
//
//   void Run() override {
//     gate_.Enter();              // first thing in the body
//     ... the loop ...
//     gate_.Leave();              // last thing in the body
//   }
//   void Finish() override {       // the stop flag is already set
//     ... wake the loop ...
//     gate_.WaitLeft();
//     eThreadRunner::Finish();    // the pool's join
//   }
#pragma once

#include <condition_variable>
#include <mutex>

namespace xTCP {

class eRunGate {
 public:
  eRunGate() = default;
  eRunGate(const eRunGate&) = delete;
  eRunGate& operator=(const eRunGate&) = delete;

  // The body has started (before it first looks at the stop flag).
  void Enter() {
    std::lock_guard<std::mutex> lock(mutex_);
    inside_ = true;
  }
  // The body is about to return.
  void Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    inside_ = false;
    left_.notify_all();
  }
  // Waits until a body that has entered has left. A body that has not
  // entered yet finds the stop flag set and returns without work.
  void WaitLeft() {
    std::unique_lock<std::mutex> lock(mutex_);
    left_.wait(lock, [this] { return !inside_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  bool inside_ = false;
};

}  // namespace xTCP
