// Balanced worker threads for many small work items.
//
// Instead of a thread per item, xThreadBalance spreads items (objects) over a
// small, growing set of worker threads. Each worker calls Update() on every
// object assigned to it once per step; the manager assigns a new object to
// the least-loaded worker that is not full, and starts a further worker when
// the average load reaches a threshold after a placement. A worker that loses
// its last object is stopped and removed. There is no rebalancing: an object
// stays on its worker until it is detached.
//
//   auto* manager = new xThreadBalance::eManager("CFS_CONTROL", 0, 0.7f, 5, 300, 20.0f, &pool);
//   stream->Attach(manager);     // a subclass of xThreadBalance::eObject
//   stream->WakeThread();        // after queueing a request for it
//   stream->Detach(manager);
//   manager->Stop();             // stops and joins the remaining workers
//   manager->Release();
//
// A worker with busy objects (Update() answering true) steps about every
// millisecond; a worker whose objects report no work for the bounce period
// sleeps up to the sleep period between steps, or until woken.
//
// AddObject, RemoveObject and Stop may be called from any thread except the
// manager's own workers: they hold the manager's lock while they stop and
// join workers. An object never detaches itself from inside its Update().
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread.h"

namespace xThreadBalance {

class eManager;

// The base of every balanced work item.
class eObject : public virtual eReferenced {
 public:
  // Unassigned: thread id -1, no breaker.
  eObject() = default;

  // Asks the manager to place this object on a worker; false when no worker
  // could take it.
  virtual bool Attach(eManager* manager);
  // Takes this object off its worker (which goes when left empty).
  virtual void Detach(eManager* manager);
  // One step of the object's work, run on its worker's thread; true when it
  // did some work (the worker then steps again at once).
  virtual bool Update() = 0;

  // Wakes the object's worker so that it runs its next steps at once. Any
  // thread may call it while the object is assigned.
  void WakeThread();

  // Id of the worker that holds the object; -1 = none.
  int GetThreadId() const { return thread_id_.load(); }
  // Set by the manager when it places or removes the object.
  void SetAssignment(int thread_id, eThreadBreaker* breaker);

 private:
  std::atomic<int> thread_id_{-1};
  std::atomic<eThreadBreaker*> breaker_{nullptr};
};

// The objects assigned to one worker; changed by other threads under the
// list's own lock.
class eObjects : public eSTRefVectorGeneric<eObject> {};

// A worker's private copy of its objects, with whether the last step did work.
class eObjects_t : public eRefVectorGeneric<eObject> {
 public:
  bool did_work = false;
};

// One worker thread of a manager.
class eThread : public eThreadRunnerWithBreaker, public eReferenced {
 public:
  // The worker "<manager name>_THREAD_<id>". `max_objects` 0 = no limit.
  eThread(const std::string& manager_name, int id, uint32_t max_objects, int sleep_period_ms,
          float bounce_period_ms, eThreadPool* pool);
  ~eThread() override;

  // Workers of a balanced manager may always exceed the pool's limit.
  bool MayExceedPoolLimit() override { return true; }
  // Stops and joins the thread, then lets go of every assigned object.
  void Stop() override;

  // Adds the object unless the worker is full; wakes the worker.
  bool AddObject(eObject* object);
  // Removes the object (first equal pointer) from the assigned objects.
  void RemoveObject(eObject* object);
  // A maximum is set and exactly that many objects are assigned.
  bool IsFull() const;
  // Assigned objects over the maximum, in single precision; 0 without one.
  float GetLoad() const;
  // No object assigned.
  bool IsEmpty() const;
  // Number of assigned objects.
  size_t GetObjectCount() const;

  int GetId() const { return id_; }
  uint32_t GetMaxObjects() const { return max_objects_; }

  // The loop: OnStart() reserves the working copy; Step() refreshes the copy
  // after a change and calls Update() on every object in it; OnStop()
  // empties the copy.
  bool OnStart() override;
  bool Step() override;
  void OnStop() override;

 private:
  const int id_;
  const uint32_t max_objects_;
  eObjects objects_;
  eObjects_t working_copy_;
  std::atomic<bool> changed_{false};
};

// The workers of a manager in creation order, keyed by id. Releasing a
// worker stops it first (so Clear() and RemoveByKey() stop and join). The
// list also hands out the worker ids.
class eThreads : public eRefVector_t<eThread, int> {
 public:
  int GetKey(const eThread* item) const override { return item->GetId(); }
  void ReleaseItem(eThread** slot) override;

  // The next id that no worker has: counter + 1, with the wrap value -2
  // replaced by the reset value 0. The first id is 1; -1 and -2 never occur.
  int NextId();
  int GetIdCounter() const { return id_counter_; }
  // For tests of the wrap-around.
  void SetIdCounter(int value) { id_counter_ = value; }

  static constexpr int kResetId = 0;
  static constexpr int kWrapId = -2;

 private:
  int id_counter_ = 0;
};

class eManager : public virtual eReferenced {
 public:
  // `max_threads` 0 = no limit; `max_objects_per_thread` 0 = no limit (every
  // worker's load is then 0). `pool` (not owned) may be null.
  eManager(const std::string& name, uint32_t max_threads, float load_threshold,
           uint32_t max_objects_per_thread, int sleep_period_ms, float bounce_period_ms,
           eThreadPool* pool);
  // Stops workers that Stop() did not (with a warning): no thread outlives
  // its manager.
  ~eManager() override;

  // Places the object on the least-loaded worker that is not full (creating
  // one when there is none); false when no worker could take it.
  bool AddObject(eObject* object);
  // Takes the object off its worker; stops and drops the worker when it is
  // left empty. Does nothing for an unassigned object.
  void RemoveObject(eObject* object);
  // Stops, joins and releases every worker. The owner detaches its objects
  // first.
  virtual void Stop();

  // Diagnostics: the number of workers, and a worker's object count by id
  // (-1 when there is no such worker).
  size_t GetThreadCount() const;
  int GetObjectCount(int thread_id) const;
  // Ids of the workers in list order.
  std::vector<int> GetThreadIds() const;
  // For tests of the id wrap-around.
  void SetIdCounter(int value);

  const std::string& GetName() const { return name_; }

 private:
  // Creates and starts a worker and adds it to the list; null when the
  // maximum of threads is reached or the thread did not start.
  eThread* CreateThread();
  // Places the object on the worker; true on success.
  bool PlaceOn(eThread* thread, eObject* object);

  const std::string name_;
  const uint32_t max_threads_;
  const float load_threshold_;
  const uint32_t max_objects_;
  const int sleep_period_ms_;
  const float bounce_period_ms_;
  eThreadPool* const pool_;
  eThreads threads_;
  mutable eCriticalSection lock_;
};

}  // namespace xThreadBalance
