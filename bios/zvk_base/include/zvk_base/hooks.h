// Start/stop hooks and the per-thread call context.
//
// Independent parts of the library take part in process and thread start-up
// without the starter knowing them: a static initialiser registers a named
// pair of functions (start, stop) in the "app" registry (process) or the
// "threads" registry (every worker thread). The process start and stop
// routines and every worker thread body run the hooks of a name in
// registration order at start and in reverse order at stop.
//
//   static const bool s_hook =
//       (eAppHooks::RegisterApp("app", &ReadNames, nullptr), true);
//
// The call-context stack is a per-thread stack of labels (or of objects that
// describe themselves) saying which phase a thread is in. Every error report
// prints it:
//
//   eCallContextScope scope("db/open");  // pops when it goes out of scope
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Start/stop hook registries. All members are static.
class eAppHooks {
 public:
  using eFunction = std::function<void()>;

  // One registered pair. Either function may be empty.
  struct eEntry {
    std::string name;
    eFunction start;
    eFunction stop;
  };

  // A list of entries in registration order. Adding and reading are
  // serialised, so a hook may run on several threads at once.
  class eRegistry {
   public:
    // Destroys every entry.
    void Clear();
    // Appends an entry with the given name and no functions; returns a copy
    // of what was stored (entries are kept by value).
    eEntry Add(const std::string& name, eFunction start = {}, eFunction stop = {});
    // Copies of the entries whose name equals `name` exactly, in
    // registration order.
    std::vector<eEntry> Matching(const std::string& name) const;
    // Number of entries.
    size_t Size() const;

   private:
    mutable std::mutex lock_;
    std::vector<eEntry> entries_;
  };

  // The process-wide registries, created on first use.
  static eRegistry& App();
  static eRegistry& Threads();

  // Appends an entry to the "app" or the "threads" registry.
  static void RegisterApp(const std::string& name, eFunction start, eFunction stop);
  static void RegisterThreads(const std::string& name, eFunction start, eFunction stop);

  // Calls, in registration order, the start function of every entry whose
  // name equals `name` exactly (case and length); empty functions are skipped.
  static void Start(const eRegistry& registry, const std::string& name);
  // Calls the stop functions of the matching entries in reverse order.
  static void Stop(const eRegistry& registry, const std::string& name);

  static void StartApp(const std::string& name) { Start(App(), name); }
  static void StopApp(const std::string& name) { Stop(App(), name); }
  static void StartThreads(const std::string& name) { Start(Threads(), name); }
  static void StopThreads(const std::string& name) { Stop(Threads(), name); }
};

// Process start: the "app.start" start hooks, a pause of 100 ms, their stop
// hooks, then the start hooks of "app" and of "app.post". The phase is on the
// call-context stack while it runs; an exception from a hook passes on.
void ApplicationStart();
// Process stop: the stop hooks of "app.post", then of "app", each in reverse
// registration order.
void ApplicationStop();

// An object that describes itself on the call-context stack.
class eCallContextItem {
 public:
  virtual ~eCallContextItem() = default;
  // The one-line label printed for this record.
  virtual std::string GetCallContextLabel() const = 0;
  // Extra text printed after the stack when this is the topmost object that
  // has details.
  virtual std::string GetCallContextDetails() const { return std::string(); }
  virtual bool HasCallContextDetails() const { return false; }
};

// The calling thread's call-context stack. All members are static and work
// on the calling thread's own stack.
class eCallContextStack {
 public:
  struct eRecord {
    std::string label;
    const eCallContextItem* object = nullptr;
  };

  // Pushes a record with that label and no object.
  static void Push(const std::string& label);
  static void Push(const char* label) { Push(std::string(label ? label : "")); }
  // Pushes a record with an empty label and the object (kept by pointer; the
  // caller keeps it alive until the matching Pop).
  static void Push(const eCallContextItem* object);
  // Removes the top record; does nothing on an empty stack.
  static void Pop();
  // Number of records on the calling thread's stack.
  static size_t Size();
  // The stack as text: one line per record from the bottom, the bottom one
  // prefixed with n ">" characters and a blank, the top one with a single
  // ">"; then, when some object from the top down has details, a line feed
  // and the details of the first such object. Empty for an empty stack.
  static std::string Dump();
  // The calling thread's records, bottom first (used by the crash report,
  // which must not allocate).
  static const std::vector<eRecord>* Records();
};

// Pushes a label (or an object) in its constructor and pops in its destructor.
class eCallContextScope {
 public:
  explicit eCallContextScope(const std::string& label) { eCallContextStack::Push(label); }
  explicit eCallContextScope(const char* label) { eCallContextStack::Push(label); }
  explicit eCallContextScope(const eCallContextItem* object) { eCallContextStack::Push(object); }
  ~eCallContextScope() { eCallContextStack::Pop(); }
  eCallContextScope(const eCallContextScope&) = delete;
  eCallContextScope& operator=(const eCallContextScope&) = delete;
};
