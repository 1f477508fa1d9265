// Per-thread event registry and dispatch.
#include "zvk_base/events.h"

#include <algorithm>
#include <vector>

namespace {

// Event id -> receivers in subscription order. A slot is null when its
// receiver unsubscribed during a dispatch; the dispatch that meets it
// compacts the list afterwards. Lists are emptied, never removed, so a
// reference to one stays valid across nested dispatches.
using eRegistry = std::map<int, std::vector<eEventable*>>;

// The registry lives behind a plain thread_local pointer (trivially
// destructible, so it can still be read while the thread's other
// thread_local objects are torn down). The holder frees it at thread exit
// without touching the receivers.
thread_local eRegistry* t_registry = nullptr;
thread_local bool t_registry_gone = false;

struct eRegistryHolder {
  ~eRegistryHolder() {
    delete t_registry;
    t_registry = nullptr;
    t_registry_gone = true;
  }
};

eRegistry* Registry(bool create) {
  if (!t_registry && create && !t_registry_gone) {
    thread_local eRegistryHolder holder;
    (void)holder;
    t_registry = new eRegistry();
  }
  return t_registry;
}

}  // namespace

eEventable::~eEventable() {
  if (subscriptions_ <= 0) return;
  subscriptions_ = 0;
  eRegistry* registry = Registry(false);
  if (!registry) return;
  for (auto& [id, list] : *registry) {
    for (eEventable*& slot : list) {
      if (slot == this) slot = nullptr;
    }
  }
}

void eEventable::Subscribe(int id, bool on) {
  if (on) {
    eRegistry* registry = Registry(true);
    if (!registry) return;  // the thread is ending
    std::vector<eEventable*>& list = (*registry)[id];
    if (std::find(list.begin(), list.end(), this) != list.end()) return;
    list.push_back(this);
    ++subscriptions_;
    return;
  }
  eRegistry* registry = Registry(false);
  if (!registry) return;
  auto found = registry->find(id);
  if (found == registry->end()) return;
  auto slot = std::find(found->second.begin(), found->second.end(), this);
  if (slot == found->second.end()) return;
  *slot = nullptr;
  --subscriptions_;
}

void eEventData::Fill(eEvent& event) {
  event.id = GetId();
  event.data = this;
  event.param = -1;
}

void eEventData::Post(int param) {
  eEvent event;
  Fill(event);
  event.param = param;
  Dispatch(event);
}

void eEventData::Send(eEventable* target, int param) {
  eEvent event;
  Fill(event);
  event.param = param;
  Deliver(event, target);
}

void eEventData::Deliver(const eEvent& event, eEventable* target) {
  if (target) {
    target->HandleEvent(event);
  } else {
    Dispatch(event);
  }
}

void eEventData::Dispatch(const eEvent& event) {
  eRegistry* registry = Registry(true);
  if (!registry) return;
  auto found = registry->find(event.id);
  if (found == registry->end() || found->second.empty()) return;
  std::vector<eEventable*>& list = found->second;
  bool met_null = false;
  // The length is read again before every step: receivers appended during
  // the walk are called in it, and a nested dispatch that compacted the list
  // leaves the walk going on by index over the compacted list.
  for (size_t i = 0; i < list.size(); ++i) {
    eEventable* receiver = list[i];
    if (receiver) {
      receiver->HandleEvent(event);
    } else {
      met_null = true;
    }
  }
  if (met_null) list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
}

// ---------------------------------------------------------------------------

eEventableCounter::eEventableCounter(eEventData* done_event) : done_event_(done_event) {}

eEventableCounter::~eEventableCounter() { delete done_event_; }

int eEventableCounter::Count(int id) const {
  auto found = counts_.find(id);
  return found == counts_.end() ? 0 : found->second;
}

void eEventableCounter::SubscribeCounted(int id, bool on) {
  if (on) {
    int& count = counts_[id];
    if (count++ == 0) Subscribe(id, true);
    return;
  }
  auto found = counts_.find(id);
  if (found == counts_.end()) return;
  if (--found->second > 0) return;
  counts_.erase(found);
  Subscribe(id, false);
  if (counts_.empty()) {
    done_ = true;
    if (done_event_) {
      eEventData* event = done_event_;
      done_event_ = nullptr;
      event->Post();
      delete event;
    }
  }
}
