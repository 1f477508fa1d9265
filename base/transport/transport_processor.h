// Processors and the registry that connects them with the open sessions.
//
// A processor is the object through which the client library hears from a
// protocol: the protocol's jobs call its operations when messages arrive,
// and the registry tells it when a session of its transport opens (Attach)
// and closes (Detach). Every transport client and server keeps one registry
// (xTransport::eProcessors) through its xTransport::eProcessorsRegistrator:
//
//   class eMyControl : public xTransport::eProcessorSingle { ... };
//   const auto control = MakeReferenced<eMyControl>();
//   client.Register(control.get());     // attached to every open session
//   ...
//   if (const auto session = AdoptRef(control->GetSession())) {
//     ...                               // send through it
//   }
//   client.Unregister(control.get());   // disabled, taken out, Reset
//
// Pairing rules the registry keeps, whatever threads register, unregister,
// open and close sessions at the same time:
//  - every registered processor is attached exactly once to every session
//    that is open while it is registered (a session that opens while
//    Register runs is never missed, and never attached twice);
//  - a processor is detached from a session only after it was attached to
//    it, and only once; Unregister ends with Reset, after every call that
//    was decided before it;
//  - no registry lock is held while a processor runs, so a processor may
//    register or unregister processors from inside its operations.
// The decisions are taken under one lock of the registry and the processor
// calls that follow from them are made in the order of those decisions, by
// one thread at a time, outside every lock. Normally that is the calling
// thread (the owner's thread for session openings and closings, the caller's
// for Register and Unregister). When two such operations meet, the thread
// that is already making calls also makes the calls of the other;
// processors are therefore prepared to be attached on either thread.
// Register and Unregister still keep their synchronous contract:
//  - Register returns after the processor's attaches have run and it is
//    enabled;
//  - when Unregister returns, no call is running on the processor and none
//    will come (its Reset has run, and registry deliveries and job calls in
//    flight on other threads have ended).
// The one exception is a Register or Unregister made from inside a call of
// this registry on the thread that makes the calls: it cannot wait for
// itself, so it returns at once and its calls follow when the current one
// has returned (no deadlock).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"

namespace xTransport {

class eSession;

// Base of every processor. eReferenced is a virtual base, so an object that
// implements several processor interfaces has one count.
class eProcessorBase : public virtual eReferenced {
 public:
  eProcessorBase() = default;
  eProcessorBase(const eProcessorBase&) = delete;
  eProcessorBase& operator=(const eProcessorBase&) = delete;

  // A session the processor may use now / may no longer use.
  virtual void Attach(eSession* session) = 0;
  virtual void Detach(eSession* session) = 0;
  // The processor was unregistered: it lets go of every session.
  virtual void Reset() = 0;

  // Jobs and the registry call a processor only while it is enabled; read
  // without a lock.
  bool IsEnabled() const { return enabled_.load() != 0; }
  // Atomic exchange; returns the previous value.
  bool SetEnabled(bool enabled) { return enabled_.exchange(enabled ? 1 : 0) != 0; }

  // Calls running on the processor (registry deliveries and job calls),
  // counted by eProcessorCallScope.
  int GetCallsInFlight() const { return in_flight_.load(); }
  // Waits until no call runs on the processor other than those of the
  // calling thread.
  void WaitForOtherCalls() const;

 private:
  friend class eProcessorCallScope;
  std::atomic<uint8_t> enabled_{0};
  std::atomic<int> in_flight_{0};
};

// Marks one call on a processor for its duration (on this thread), so that
// Unregister can wait for it.
class eProcessorCallScope {
 public:
  explicit eProcessorCallScope(eProcessorBase* processor);
  ~eProcessorCallScope();
  eProcessorCallScope(const eProcessorCallScope&) = delete;
  eProcessorCallScope& operator=(const eProcessorCallScope&) = delete;
  // Calls on `processor` this thread is inside of.
  static int CountOnThisThread(const eProcessorBase* processor);

 private:
  eProcessorBase* processor_;
};

// A processor bound to at most one session at a time: the latest session
// attached to it. A newer session displaces the older one, which is
// disconnected (orderly close).
class eProcessorSingle : public eProcessorBase {
 public:
  eProcessorSingle() = default;
  // Releases the held session.
  ~eProcessorSingle() override;

  // Holds `session` (captured). The same session again only writes the
  // warning "[eProcessorSingle] same session already registered!". Another
  // session held before is released and disconnected; the disconnect runs
  // after the processor's lock is left, so it never waits on the other
  // connection's locks while holding this one.
  void Attach(eSession* session) override;
  // Lets go of `session` when it is the one held; any other is ignored.
  void Detach(eSession* session) override;
  // Lets go of the held session without disconnecting it.
  void Reset() override;
  // The held session, captured for the caller (who releases it), or null.
  virtual eSession* GetSession();

 private:
  eCriticalSection lock_;
  eReferencedHolder<eSession> session_ GUARDED_BY(lock_);
};

// The sessions of an owner keyed by session id, locked, capturing.
class eSessions : public eSTRefVector_t<eSession, int> {
 public:
  int GetKey(const eSession* session) const override;

  // Removes any entry with the session's id, then adds the session.
  void AddReplacing(eSession* session);
  // Removes the entry with the session's id only when it is this session;
  // true when it was removed.
  bool RemoveExact(eSession* session);
  // The first session whose peer address text ("host:port") equals `text`,
  // captured for the caller, or null.
  eSession* FindByRemoteAddress(const std::string& text);
  // Orderly close of every session.
  void DisconnectAll();
};

// A processor that holds every session attached to it.
class eProcessorMultiple : public eProcessorBase {
 public:
  eProcessorMultiple() = default;
  // Clears the sessions.
  ~eProcessorMultiple() override;

  // Adds the session, replacing one with the same id.
  void Attach(eSession* session) override;
  // Removes the held session with the session's id.
  void Detach(eSession* session) override;
  // Lets go of every session.
  void Reset() override;

  eSessions& GetSessions() { return sessions_; }

 private:
  eSessions sessions_;
};

// The registered processors in registration order.
using eProcessorsList = eSTRefVectorGeneric<eProcessorBase>;
// A plain (unlocked) copy of them, for walking outside the lock.
using eProcessorsCopy = eRefVectorGeneric<eProcessorBase>;

// The registry of one client or server: its processors and its sessions that
// are open as far as the processors are concerned.
class eProcessors : public virtual eReferenced {
 public:
  eProcessors() = default;
  // Clears the sessions (and any link still recorded).
  ~eProcessors() override;
  eProcessors(const eProcessors&) = delete;
  eProcessors& operator=(const eProcessors&) = delete;

  // Adds the processor (captured), attaches it to every open session, then
  // enables it. A processor that is registered already is left as it is
  // (warning).
  void Register(eProcessorBase* processor);
  // Disables the processor, takes it out (released) and calls its Reset;
  // also for a processor that is not registered. The caller keeps its own
  // reference across the call.
  void Unregister(eProcessorBase* processor);

  // A session that the processors may use from now on: it is kept (replacing
  // an entry with the same id) and every registered processor attaches it.
  void OnSessionOpened(eSession* session);
  // A session whose connection is gone: every processor that attached it
  // detaches it, then it is forgotten (only this object's entry: a newer
  // session that took its id stays). A session opened again while it is
  // open is not attached a second time.
  void OnSessionClosed(eSession* session);

  // Calls `operation` with the session on every enabled processor, in
  // registration order, on a copy of the list and without any lock held.
  void ForEachProcessor(const std::function<void(eProcessorBase*, eSession*)>& operation,
                        eSession* session);

  // Copies the registered processors into `copy` (each captured); the
  // caller clears the copy. The jobs use it.
  void CopyProcessors(eProcessorsCopy& copy) const;
  // Releases every processor without disabling, detaching or resetting it
  // (the registrator's end); the links recorded for them are forgotten.
  void ClearProcessors();

  // The registered processors (locked list) and the open sessions.
  eProcessorsList& GetProcessors() { return processors_; }
  eSessions& GetSessions() { return sessions_; }
  size_t GetProcessorCount() const { return processors_.size(); }
  size_t GetSessionCount() const { return sessions_.size(); }
  // True when the processor is attached (or about to be) to the session.
  bool IsLinked(const eProcessorBase* processor, const eSession* session) const;

 private:
  enum eCallKind { CALL_ATTACH, CALL_DETACH, CALL_RESET, CALL_ENABLE };
  // One processor call decided under the link lock; holds a reference to
  // each object it names.
  struct eCall {
    eCallKind kind = CALL_ENABLE;
    eReferencedHolder<eProcessorBase> processor;
    eReferencedHolder<eSession> session;
    uint64_t serial = 0;  // CALL_ENABLE: the registration it belongs to
    uint64_t ticket = 0;  // position in the order of the calls
  };
  using eLinkKey = std::pair<const eSession*, const eProcessorBase*>;

  // Under the link lock: records a call (capturing what it names); its
  // ticket.
  uint64_t QueueCall(eCallKind kind, eProcessorBase* processor, eSession* session,
                     uint64_t serial = 0) REQUIRES(link_lock_);
  // Makes the queued calls in order unless another thread is making them.
  void RunCalls();
  // Returns once the call with `ticket` has been made: waits for the thread
  // that makes the calls, or makes them itself when none does; true. False,
  // at once, on the thread that is making calls (inside a delivery).
  bool WaitDelivered(uint64_t ticket);
  // Under the link lock: the processor is in the list.
  bool IsRegisteredLocked(const eProcessorBase* processor) const REQUIRES(link_lock_);
  // Under the link lock: forgets every link (releasing the sessions).
  void ClearLinksLocked() REQUIRES(link_lock_);

  eProcessorsList processors_;
  eSessions sessions_;

  // Guards the decisions: the links, the queue and the calling flag. Never
  // held while a processor runs.
  mutable eCriticalSection link_lock_;
  // (session, processor) pairs that are attached, in the order of the
  // decisions; each holds a reference to the session.
  std::map<eLinkKey, eReferencedHolder<eSession>> links_ GUARDED_BY(link_lock_);
  // Registered processors with the serial of their registration.
  std::map<const eProcessorBase*, uint64_t> registrations_ GUARDED_BY(link_lock_);
  uint64_t next_serial_ GUARDED_BY(link_lock_) = 0;
  std::deque<eCall> calls_ GUARDED_BY(link_lock_);
  bool calling_ GUARDED_BY(link_lock_) = false;
  // The thread making calls while calling_ is set.
  std::thread::id calling_thread_ GUARDED_BY(link_lock_);
  // Tickets of the queued calls, in order, and the last one made.
  uint64_t next_ticket_ GUARDED_BY(link_lock_) = 0;
  std::atomic<uint64_t> delivered_{0};
  std::mutex delivered_mutex_;
  std::condition_variable delivered_signal_;
};

// The part of a client or server that owns its registry.
class eProcessorsRegistrator {
 public:
  // Creates the registry.
  eProcessorsRegistrator();
  // Releases every processor (none is disabled, detached or reset), then the
  // registry.
  virtual ~eProcessorsRegistrator();
  eProcessorsRegistrator(const eProcessorsRegistrator&) = delete;
  eProcessorsRegistrator& operator=(const eProcessorsRegistrator&) = delete;

  // The registry's Register / Unregister.
  void Register(eProcessorBase* processor);
  void Unregister(eProcessorBase* processor);

  // The registry, handed to every session the owner creates (not captured
  // for the caller).
  eProcessors* GetRegistry() const { return registry_.get(); }

 private:
  const eReferencedHolder<eProcessors> registry_;
};

// Calls `call` on every enabled processor of the registry that implements I,
// in registration order, on a captured copy of the list (no lock held while
// the processors run, so one may unregister itself).
template <class I>
void ForEachProcessorOf(xTransport::eProcessors* registry, const std::function<void(I*)>& call) {
  if (registry == nullptr) return;
  xTransport::eProcessorsCopy copy;
  registry->CopyProcessors(copy);
  for (xTransport::eProcessorBase* processor : copy) {
    if (processor == nullptr || !processor->IsEnabled()) continue;
    if (I* typed = dynamic_cast<I*>(processor)) call(typed);
  }
  copy.Clear();
}

}  // namespace xTransport
