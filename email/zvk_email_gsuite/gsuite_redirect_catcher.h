// The redirect listener (gsuite_redirect_listener.h) on a thread of its own,
// for an owner that works in steps on its own thread: while a sign-in waits
// for the browser's return, Start opens the listener on the redirect address
// and its thread puts every GET of the registered path into a small locked
// slot; the owner takes them with TakeReceived, reads their `state` and
// decides which sign-in each belongs to. Stop wakes the thread, joins it and
// frees the port.
//
//   eRedirectCatcher catcher;
//   if (!catcher.Start(redirect_uri)) ... the host hands the address over ...
//   ... every step of the owner:
//   while (std::optional<std::string> back = catcher.TakeReceived()) Route(*back);
//   ... no sign-in waits any more:
//   catcher.Stop();
//
// Start and Stop belong to the owner's thread; TakeReceived may be called
// from any thread. Nothing received is logged. When more than
// "zvk_email_gsuite_redirectCatcherMaxWaiting" addresses wait to be taken,
// the newest is dropped (with a warning that shows none of it).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"
#include "zvk_email_gsuite/gsuite_redirect_listener.h"

namespace xEmailGSuite {

// True when `redirect_address` (the browser's return) carries a `state` and
// `sign_in_address` (the AUTH_REQUESTED_URL address of one sign-in) carries
// the same one: the return belongs to that sign-in. A malformed or over-long
// address belongs to none. The authorizer still checks the state itself.
bool RedirectBelongsTo(const std::string& redirect_address, const std::string& sign_in_address);

class eRedirectCatcher {
 public:
  eRedirectCatcher() = default;
  // Stops.
  ~eRedirectCatcher();
  eRedirectCatcher(const eRedirectCatcher&) = delete;
  eRedirectCatcher& operator=(const eRedirectCatcher&) = delete;

  // Opens the listener on `redirect_uri` (a loopback http address, see
  // eRedirectListener::Open) and starts the thread; a running catcher is
  // stopped first. False, with a warning, when the address is refused or the
  // port cannot be bound: nothing runs then.
  [[nodiscard]] bool Start(const std::string& redirect_uri);
  // Ends the thread, joins it and closes the listener; addresses not taken
  // yet are dropped. Does nothing when not running.
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // The port listened on; 0 when not running.
  uint16_t Port() const { return Running() ? listener_.Port() : 0; }

  // The oldest redirect address received and not taken yet, as the browser
  // reached it ("http://127.0.0.1:<port>/path?code=...&state=...").
  std::optional<std::string> TakeReceived();

 private:
  void Run();

  eRedirectListener listener_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  eCriticalSection lock_;
  std::deque<std::string> received_ GUARDED_BY(lock_);
};

}  // namespace xEmailGSuite
