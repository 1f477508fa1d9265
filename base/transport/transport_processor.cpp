#include "transport/transport_processor.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "transport/transport_session.h"
#include "zvk_base/error.h"

namespace xTransport {

// ------------------------------------------------------ calls in flight

namespace {

// The processors this thread is inside a call of, innermost last.
thread_local std::vector<const eProcessorBase*> t_calls;

}  // namespace

eProcessorCallScope::eProcessorCallScope(eProcessorBase* processor) : processor_(processor) {
  processor_->in_flight_.fetch_add(1);
  t_calls.push_back(processor_);
}

eProcessorCallScope::~eProcessorCallScope() {
  t_calls.pop_back();
  processor_->in_flight_.fetch_sub(1);
}

int eProcessorCallScope::CountOnThisThread(const eProcessorBase* processor) {
  return static_cast<int>(std::count(t_calls.begin(), t_calls.end(), processor));
}

void eProcessorBase::WaitForOtherCalls() const {
  const int own = eProcessorCallScope::CountOnThisThread(this);
  // Calls on other threads are short (a processor's operation); they are
  // waited for by polling, which costs nothing when there are none.
  while (in_flight_.load() > own) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// ------------------------------------------------------------ eProcessorSingle

eProcessorSingle::~eProcessorSingle() = default;

void eProcessorSingle::Attach(eSession* session) {
  if (session == nullptr) return;
  eReferencedHolder<eSession> displaced;
  {
    eCriticalSectionScope lock(lock_);
    if (session_.get() == session) {
      xConsole::Warning(__FILE__, __LINE__, "[eProcessorSingle] same session already registered!");
      return;
    }
    displaced = std::exchange(session_, eReferencedHolder<eSession>(session));
  }
  if (displaced != nullptr) displaced->Disconnect();
}

void eProcessorSingle::Detach(eSession* session) {
  // Released once the lock is left.
  eReferencedHolder<eSession> held;
  {
    eCriticalSectionScope lock(lock_);
    if (session_ == nullptr || session_.get() != session) return;
    held = std::move(session_);
  }
}

void eProcessorSingle::Reset() {
  eReferencedHolder<eSession> held;
  {
    eCriticalSectionScope lock(lock_);
    held = std::move(session_);
  }
}

eSession* eProcessorSingle::GetSession() {
  eCriticalSectionScope lock(lock_);
  return eReferencedHolder<eSession>(session_).release();
}

// ------------------------------------------------------------------ eSessions

int eSessions::GetKey(const eSession* session) const { return session->GetId(); }

void eSessions::AddReplacing(eSession* session) {
  if (session == nullptr) return;
  eCriticalSectionScope lock(GetLock());
  // Keeps it alive should it be the entry replaced.
  const eReferencedHolder<eSession> keep(session);
  RemoveByKey(session->GetId());
  Add(session);
}

bool eSessions::RemoveExact(eSession* session) {
  if (session == nullptr) return false;
  eCriticalSectionScope lock(GetLock());
  for (auto it = begin(); it != end(); ++it) {
    if (*it == session) {
      // The entry's reference, released once it is out of the list.
      const eReferencedHolder<eSession> held = AdoptRef(*it);
      erase(it);
      return true;
    }
  }
  return false;
}

eSession* eSessions::FindByRemoteAddress(const std::string& text) {
  eCriticalSectionScope lock(GetLock());
  for (eSession* session : *this) {
    if (session != nullptr && session->GetRemoteAddress().ToString() == text) {
      return eReferencedHolder<eSession>(session).release();
    }
  }
  return nullptr;
}

void eSessions::DisconnectAll() {
  eCriticalSectionScope lock(GetLock());
  for (eSession* session : *this) {
    if (session != nullptr) session->Disconnect();
  }
}

// --------------------------------------------------------- eProcessorMultiple

eProcessorMultiple::~eProcessorMultiple() { sessions_.Clear(); }

void eProcessorMultiple::Attach(eSession* session) { sessions_.AddReplacing(session); }

void eProcessorMultiple::Detach(eSession* session) {
  if (session != nullptr) sessions_.RemoveByKey(session->GetId());
}

void eProcessorMultiple::Reset() { sessions_.Clear(); }

// ---------------------------------------------------------------- eProcessors

eProcessors::~eProcessors() {
  {
    eCriticalSectionScope lock(link_lock_);
    ClearLinksLocked();
    calls_.clear();
  }
  sessions_.Clear();
  processors_.Clear();
}

void eProcessors::Register(eProcessorBase* processor) {
  if (processor == nullptr) return;
  uint64_t ticket = 0;
  {
    eCriticalSectionScope lock(link_lock_);
    if (IsRegisteredLocked(processor)) {
      xConsole::Warning(__FILE__, __LINE__, "[eProcessors] processor already registered");
      return;
    }
    const uint64_t serial = ++next_serial_;
    registrations_[processor] = serial;
    processors_.Add(processor);
    // Copy and link under the one lock that OnSessionOpened also takes: a
    // session is either in this copy or sees the processor registered.
    {
      eCriticalSectionScope sessions_lock(sessions_.GetLock());
      for (eSession* session : sessions_) {
        if (session == nullptr) continue;
        // The link captures the session only when it is new.
        if (!links_.try_emplace(eLinkKey(session, processor), session).second) continue;
        QueueCall(CALL_ATTACH, processor, session);
      }
    }
    ticket = QueueCall(CALL_ENABLE, processor, nullptr, serial);
  }
  RunCalls();
  WaitDelivered(ticket);
}

void eProcessors::Unregister(eProcessorBase* processor) {
  if (processor == nullptr) return;
  processor->SetEnabled(false);
  uint64_t ticket = 0;
  {
    eCriticalSectionScope lock(link_lock_);
    for (auto it = links_.begin(); it != links_.end();) {
      if (it->first.second == processor) {
        it = links_.erase(it);
      } else {
        ++it;
      }
    }
    registrations_.erase(processor);
    processors_.Remove(processor);
    ticket = QueueCall(CALL_RESET, processor, nullptr);
  }
  RunCalls();
  // Job calls that found the processor enabled before it was disabled.
  if (WaitDelivered(ticket)) processor->WaitForOtherCalls();
}

void eProcessors::OnSessionOpened(eSession* session) {
  if (session == nullptr) return;
  {
    eCriticalSectionScope lock(link_lock_);
    sessions_.AddReplacing(session);
    eCriticalSectionScope processors_lock(processors_.GetLock());
    for (eProcessorBase* processor : processors_) {
      if (processor == nullptr) continue;
      // Attached already: never twice.
      if (!links_.try_emplace(eLinkKey(session, processor), session).second) continue;
      QueueCall(CALL_ATTACH, processor, session);
    }
  }
  RunCalls();
}

void eProcessors::OnSessionClosed(eSession* session) {
  if (session == nullptr) return;
  {
    eCriticalSectionScope lock(link_lock_);
    {
      eCriticalSectionScope processors_lock(processors_.GetLock());
      for (eProcessorBase* processor : processors_) {
        auto it = links_.find(eLinkKey(session, processor));
        if (it == links_.end()) continue;
        links_.erase(it);
        QueueCall(CALL_DETACH, processor, session);
      }
    }
    // Only this session's entry: a newer session with the same id stays.
    sessions_.RemoveExact(session);
  }
  RunCalls();
}

void eProcessors::ForEachProcessor(
    const std::function<void(eProcessorBase*, eSession*)>& operation, eSession* session) {
  eProcessorsCopy copy;
  CopyProcessors(copy);
  for (eProcessorBase* processor : copy) {
    if (processor == nullptr) continue;
    eProcessorCallScope call(processor);
    if (processor->IsEnabled()) operation(processor, session);
  }
  copy.Clear();
}

void eProcessors::CopyProcessors(eProcessorsCopy& copy) const {
  const_cast<eProcessorsList&>(processors_).CopyTo(copy);
}

void eProcessors::ClearProcessors() {
  eCriticalSectionScope lock(link_lock_);
  ClearLinksLocked();
  registrations_.clear();
  processors_.Clear();
}

bool eProcessors::IsLinked(const eProcessorBase* processor, const eSession* session) const {
  eCriticalSectionScope lock(link_lock_);
  return links_.count(eLinkKey(session, processor)) != 0;
}

uint64_t eProcessors::QueueCall(eCallKind kind, eProcessorBase* processor, eSession* session,
                                uint64_t serial) {
  const uint64_t ticket = ++next_ticket_;
  calls_.push_back(eCall{kind, eReferencedHolder<eProcessorBase>(processor),
                         eReferencedHolder<eSession>(session), serial, ticket});
  return ticket;
}

bool eProcessors::WaitDelivered(uint64_t ticket) {
  for (;;) {
    bool someone_calls = false;
    {
      eCriticalSectionScope lock(link_lock_);
      // Inside a delivery on the delivering thread: the call follows when
      // the current one has returned; waiting here would never end.
      if (calling_ && calling_thread_ == std::this_thread::get_id()) return false;
      if (delivered_.load() >= ticket) return true;
      someone_calls = calling_;
    }
    if (!someone_calls) {
      // The thread that made calls left (a processor raised): carry on.
      RunCalls();
      continue;
    }
    std::unique_lock<std::mutex> lock(delivered_mutex_);
    delivered_signal_.wait_for(lock, std::chrono::milliseconds(10),
                               [&] { return delivered_.load() >= ticket; });
  }
}

void eProcessors::RunCalls() {
  {
    eCriticalSectionScope lock(link_lock_);
    if (calling_) return;  // the thread that is calling makes these calls too
    calling_ = true;
    calling_thread_ = std::this_thread::get_id();
  }
  for (;;) {
    eCall call;
    {
      eCriticalSectionScope lock(link_lock_);
      if (calls_.empty()) {
        calling_ = false;
        calling_thread_ = std::thread::id();
        return;
      }
      call = std::move(calls_.front());
      calls_.pop_front();
      if (call.kind == CALL_ENABLE) {
        // Only for the registration that queued it: an unregistration (and
        // maybe a new registration) in between makes it void.
        auto it = registrations_.find(call.processor.get());
        if (it != registrations_.end() && it->second == call.serial) {
          call.processor->SetEnabled(true);
        }
      }
    }
    // A processor that raises must not leave the registry without a caller,
    // nor its waiters without an answer.
    struct eCallEnd {
      eProcessors* self;
      eCall& call;
      bool done = false;
      ~eCallEnd() {
        call.processor.reset();
        call.session.reset();
        if (!done) {
          eCriticalSectionScope lock(self->link_lock_);
          self->calling_ = false;
          self->calling_thread_ = std::thread::id();
        }
        {
          std::lock_guard<std::mutex> lock(self->delivered_mutex_);
          self->delivered_.store(call.ticket);
        }
        self->delivered_signal_.notify_all();
      }
    } end{this, call};
    std::optional<eProcessorCallScope> in_flight;
    if (call.processor != nullptr) in_flight.emplace(call.processor.get());
    switch (call.kind) {
      case CALL_ATTACH: call.processor->Attach(call.session.get()); break;
      case CALL_DETACH: call.processor->Detach(call.session.get()); break;
      case CALL_RESET: call.processor->Reset(); break;
      case CALL_ENABLE: break;
    }
    end.done = true;
  }
}

bool eProcessors::IsRegisteredLocked(const eProcessorBase* processor) const {
  return registrations_.count(processor) != 0;
}

void eProcessors::ClearLinksLocked() {
  links_.clear();
}

// ----------------------------------------------------- eProcessorsRegistrator

eProcessorsRegistrator::eProcessorsRegistrator() : registry_(MakeReferenced<eProcessors>()) {}

eProcessorsRegistrator::~eProcessorsRegistrator() { registry_->ClearProcessors(); }

void eProcessorsRegistrator::Register(eProcessorBase* processor) {
  registry_->Register(processor);
}

void eProcessorsRegistrator::Unregister(eProcessorBase* processor) {
  registry_->Unregister(processor);
}

}  // namespace xTransport
