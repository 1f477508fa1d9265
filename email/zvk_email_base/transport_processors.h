// The processor side of one HTTP-based mail transport (Gmail, Graph): the
// running actions registered with the transport, the open sessions of its
// connection, and the session each action is bound to.
//
// A transport's connection has one session object, kept across
// reconnections. When the connection starts (or comes up) the session is
// opened here: it joins the session list and every registered processor is
// bound to it; a processor added later is bound at once. When the
// connection goes the processors bound to it are unbound and the session
// leaves the list. Each service's session decides when its actions hear of
// the connection around these two steps.
//
//   class eTransportProcessor : public xEmail::eSessionBound<eSession> { ... };
//   xEmail::eProcessors<eTransportProcessor, eSession> processors;
//   processors.Add(action);                          // bound to the open session
//   processors.OnSessionOpened(session);             // binds every processor
//   processors.ForEach([](eTransportProcessor& p) { p.OnConnected(); });
//   eReferencedHolder<eSession> s = AdoptRef(action->GetSession());
//   processors.OnSessionClosed(session);             // unbinds, forgets
//
// `Session` derives eReferenced and has GetId(); `Processor` derives
// eSessionBound<Session>. Everything here may be called from any thread; the
// walks (ForEach) belong to the service thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"
#include "zvk_email_base/processor_roster.h"

namespace xEmail {

// The session a processor is bound to, under the processor's own lock:
// a processor may be bound while a dispatch walks the processors.
template <class Session>
class eSessionBound : public eReferenced {
 public:
  // The bound session (captured for the caller), or null.
  Session* GetSession() const {
    eCriticalSectionScope lock(session_lock_);
    eReferencedHolder<Session> copy = session_;
    return copy.release();
  }

  // Binds `session` (the last one given wins); null unbinds. The session
  // let go is released outside the lock.
  void SetSession(Session* session) {
    eReferencedHolder<Session> old;
    {
      eCriticalSectionScope lock(session_lock_);
      old = std::move(session_);
      session_ = eReferencedHolder<Session>(session);
    }
  }

 private:
  mutable eCriticalSection session_lock_;
  eReferencedHolder<Session> session_ GUARDED_BY(session_lock_);
};

// The open sessions of one connection, keyed by session id.
template <class Session>
class eSessionList {
 public:
  // Keeps `session`, replacing an entry with the same id.
  void Put(Session* session) {
    eReferencedHolder<Session> old;  // released after the lock
    eCriticalSectionScope lock(lock_);
    for (eReferencedHolder<Session>& held : sessions_) {
      if (held->GetId() == session->GetId()) {
        old = std::move(held);
        held = eReferencedHolder<Session>(session);
        return;
      }
    }
    sessions_.emplace_back(session);
  }

  // Forgets this session (not another one that took its id).
  void Remove(Session* session) {
    eReferencedHolder<Session> gone;  // released after the lock
    eCriticalSectionScope lock(lock_);
    auto it = std::find_if(sessions_.begin(), sessions_.end(),
                           [session](const eReferencedHolder<Session>& held) {
                             return held.get() == session;
                           });
    if (it == sessions_.end()) return;
    gone = std::move(*it);
    sessions_.erase(it);
  }

  // The newest session (captured for the caller), or null.
  Session* Newest() const {
    eCriticalSectionScope lock(lock_);
    if (sessions_.empty()) return nullptr;
    eReferencedHolder<Session> copy = sessions_.back();
    return copy.release();
  }

 private:
  mutable eCriticalSection lock_;
  std::vector<eReferencedHolder<Session>> sessions_ GUARDED_BY(lock_);
};

// The processors of one transport and its open sessions. Additions and
// removals go to the roster's locked list; a walk first takes that list over
// when it changed, so a processor added or removed during a walk counts from
// the next walk on.
template <class Processor, class Session>
class eProcessors {
 public:
  eProcessors() = default;
  virtual ~eProcessors() = default;
  eProcessors(const eProcessors&) = delete;
  eProcessors& operator=(const eProcessors&) = delete;

  // Holds the processor (once, however often it is added) and binds it to
  // the open session.
  virtual void Add(Processor* processor) {
    roster_.Add(processor);
    eReferencedHolder<Session> session = AdoptRef(sessions_.Newest());
    if (session) processor->SetSession(session.get());
  }

  // Drops the processor and its session binding.
  virtual void Remove(Processor* processor) {
    roster_.Remove(processor);
    processor->SetSession(nullptr);
  }

  // `session` replaces the held one with its id and every processor is
  // bound to it.
  void OnSessionOpened(Session* session) {
    sessions_.Put(session);
    ForEach([session](Processor& processor) { processor.SetSession(session); });
  }

  // The connection is gone: the processors bound to `session` are unbound
  // and the session is forgotten.
  void OnSessionClosed(Session* session) {
    const eReferencedHolder<Session> keep(session);  // until the processors let it go
    ForEach([session](Processor& processor) {
      const eReferencedHolder<Session> bound = AdoptRef(processor.GetSession());
      if (bound.get() == session) processor.SetSession(nullptr);
    });
    sessions_.Remove(session);
  }

  // Calls `call` on every processor of the walk, in registration order.
  void ForEach(const std::function<void(Processor&)>& call) { roster_.ForEach(call); }

  size_t Count() const { return roster_.Count(); }

  bool HasSession() const {
    const eReferencedHolder<Session> session = AdoptRef(sessions_.Newest());
    return static_cast<bool>(session);
  }

 private:
  eProcessorRoster<Processor> roster_;
  eSessionList<Session> sessions_;
};

}  // namespace xEmail
