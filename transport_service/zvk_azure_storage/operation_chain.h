// xAzure::eOperationChain: the background work of one storage object or one
// open file stream. Every operation appends one work item; the items run one
// at a time, in the order they were appended, on the worker threads of
// cpprestsdk's task library, and the caller gets the item's task back at
// once.
//
//   chain.Start();                                   // Init / Open
//   pplx::task<void> t = chain.Append([=] { ... });  // every operation
//   chain.ShutDown();                                 // Done / Close
//
// Shut-down cancels every item that has not started (it never runs and never
// calls back), waits for the running one and leaves the chain closed for
// good: later items are cancelled at once. Items appended before Start are
// cancelled the same way, with one warning, so that an operation before
// set-up fails without a request.
//
// A work item that lets an exception out (a throwing completion callback)
// is reported as one warning and the chain goes on with the next item: one
// faulty callback must not stop every later operation and leave its callers
// waiting.
//
// The chain's lock is the owner's operation lock: owners lock it to guard
// their own members along with the chain (it is recursive). Callbacks must
// not call their own object's operations once ShutDown has been called, and
// must never wait for their own chain.
#pragma once

#include <functional>

#include <pplx/pplxtasks.h>

#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"

namespace xAzure {

class eOperationChain {
 public:
  eOperationChain() = default;
  eOperationChain(const eOperationChain&) = delete;
  eOperationChain& operator=(const eOperationChain&) = delete;
  // Waits for nothing: the owner shuts the chain down first.
  ~eOperationChain() = default;

  eCriticalSection& Lock() RETURN_CAPABILITY(lock_) { return lock_; }

  // Starts the chain with an empty first task carrying the chain's token.
  // After ShutDown the token stays cancelled, so the chain stays closed.
  void Start();
  bool IsStarted();
  // True once ShutDown has cancelled the chain.
  bool IsClosed() const { return cancel_.get_token().is_canceled(); }

  // Appends `work`; returns the new chain task. `where` names the owner in
  // the warnings ("eStorageBase", "eFileStreamBase").
  pplx::task<void> Append(const char* where, std::function<void()> work);

  // Cancels what has not started and waits for the running item.
  void ShutDown();

 private:
  eCriticalSection lock_;
  pplx::cancellation_token_source cancel_;
  pplx::task<void> chain_ GUARDED_BY(lock_);
  bool started_ GUARDED_BY(lock_) = false;
};

}  // namespace xAzure
