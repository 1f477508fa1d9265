// Start/stop hook registries, the process start and stop sequences and the
// per-thread call-context stack.
#include "zvk_base/hooks.h"

#include <chrono>
#include <thread>

// ---------------------------------------------------------------------------
// Registries

void eAppHooks::eRegistry::Clear() {
  std::vector<eEntry> old;
  {
    std::lock_guard<std::mutex> guard(lock_);
    old.swap(entries_);
  }
  // The entries (and whatever their functions capture) die outside the lock.
}

eAppHooks::eEntry eAppHooks::eRegistry::Add(const std::string& name, eFunction start,
                                            eFunction stop) {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.push_back(eEntry{name, std::move(start), std::move(stop)});
  return entries_.back();
}

std::vector<eAppHooks::eEntry> eAppHooks::eRegistry::Matching(const std::string& name) const {
  std::vector<eEntry> found;
  std::lock_guard<std::mutex> guard(lock_);
  for (const eEntry& entry : entries_) {
    if (entry.name == name) found.push_back(entry);
  }
  return found;
}

size_t eAppHooks::eRegistry::Size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

// The registries are never destroyed: every thread runs the "threads" hooks
// as it ends, also a thread still running while the process exits.
eAppHooks::eRegistry& eAppHooks::App() {
  static eRegistry* const registry = new eRegistry;
  return *registry;
}

eAppHooks::eRegistry& eAppHooks::Threads() {
  static eRegistry* const registry = new eRegistry;
  return *registry;
}

void eAppHooks::RegisterApp(const std::string& name, eFunction start, eFunction stop) {
  App().Add(name, std::move(start), std::move(stop));
}

void eAppHooks::RegisterThreads(const std::string& name, eFunction start, eFunction stop) {
  Threads().Add(name, std::move(start), std::move(stop));
}

// The functions run on copies taken under the registry lock, so a hook may
// itself register hooks or run another name without dead-locking.
void eAppHooks::Start(const eRegistry& registry, const std::string& name) {
  for (const eEntry& entry : registry.Matching(name)) {
    if (entry.start) entry.start();
  }
}

void eAppHooks::Stop(const eRegistry& registry, const std::string& name) {
  std::vector<eEntry> entries = registry.Matching(name);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->stop) it->stop();
  }
}

// ---------------------------------------------------------------------------
// Process start and stop

namespace {

// Pops the phase label on every way out, including an exception from a hook.
class ePhase {
 public:
  explicit ePhase(const char* label) { eCallContextStack::Push(label); }
  ~ePhase() { eCallContextStack::Pop(); }
  ePhase(const ePhase&) = delete;
  ePhase& operator=(const ePhase&) = delete;
};

}  // namespace

void ApplicationStart() {
  {
    ePhase phase("APP.START");
    eAppHooks::StartApp("app.start");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    eAppHooks::StopApp("app.start");
  }
  ePhase phase("app/app.post:init");
  eAppHooks::StartApp("app");
  eAppHooks::StartApp("app.post");
}

void ApplicationStop() {
  ePhase phase("app/app.post:done");
  eAppHooks::StopApp("app.post");
  eAppHooks::StopApp("app");
}

// ---------------------------------------------------------------------------
// Call context

namespace {

// The stack is reached through a trivially destructible pointer as well, so
// the crash report can read it without constructing anything.
thread_local std::vector<eCallContextStack::eRecord>* t_stack = nullptr;

struct eThreadStack {
  eThreadStack() {
    records.reserve(32);
    t_stack = &records;
  }
  ~eThreadStack() { t_stack = nullptr; }
  std::vector<eCallContextStack::eRecord> records;
};

std::vector<eCallContextStack::eRecord>& ThreadStack() {
  thread_local eThreadStack stack;
  return stack.records;
}

}  // namespace

void eCallContextStack::Push(const std::string& label) {
  ThreadStack().push_back(eRecord{label, nullptr});
}

void eCallContextStack::Push(const eCallContextItem* object) {
  ThreadStack().push_back(eRecord{std::string(), object});
}

void eCallContextStack::Pop() {
  std::vector<eRecord>& stack = ThreadStack();
  if (!stack.empty()) stack.pop_back();
}

size_t eCallContextStack::Size() { return ThreadStack().size(); }

const std::vector<eCallContextStack::eRecord>* eCallContextStack::Records() { return t_stack; }

std::string eCallContextStack::Dump() {
  const std::vector<eRecord>& stack = ThreadStack();
  std::string out;
  if (stack.empty()) return out;
  std::string prefix(stack.size(), '>');
  prefix += ' ';
  for (const eRecord& record : stack) {
    out += prefix;
    out += record.object ? record.object->GetCallContextLabel() : record.label;
    out += '\n';
    prefix.erase(0, 1);
  }
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->object && it->object->HasCallContextDetails()) {
      out += '\n';
      out += it->object->GetCallContextDetails();
      break;
    }
  }
  return out;
}
