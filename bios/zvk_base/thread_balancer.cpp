// Balanced worker threads: placement of objects, worker creation and loop.
#include "zvk_base/thread_balancer.h"

#include <algorithm>

#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xThreadBalance {

namespace {

// Capacity reserved up front at most; the limits come from settings.
constexpr uint32_t kMaxReserve = 1024;

}  // namespace

// ---------------------------------------------------------------------------
// eObject

bool eObject::Attach(eManager* manager) { return manager != nullptr && manager->AddObject(this); }

// Nothing is reset here; the manager's RemoveObject() clears the assignment once the worker has
// let go.
void eObject::Detach(eManager* manager) {
  if (manager != nullptr) manager->RemoveObject(this);
}

// Has no effect while the object has no worker, since the breaker is then null.
void eObject::WakeThread() {
  eThreadBreaker* breaker = breaker_.load();
  if (breaker != nullptr) breaker->Break();
}

void eObject::SetAssignment(int thread_id, eThreadBreaker* breaker) {
  breaker_.store(breaker);
  thread_id_.store(thread_id);
}

// ---------------------------------------------------------------------------
// eThread

eThread::eThread(const std::string& manager_name, int id, uint32_t max_objects,
                 int sleep_period_ms, float bounce_period_ms, eThreadPool* pool)
    : eThreadRunnerWithBreaker(format("%1%_THREAD_%2%") % manager_name % id, sleep_period_ms,
                               bounce_period_ms, pool),
      id_(id),
      max_objects_(max_objects) {
  if (max_objects_ != 0) objects_.reserve(std::min(max_objects_, kMaxReserve));
}

eThread::~eThread() {
  // A worker is stopped before it goes; this only frees what is left.
  eThreadRunnerWithBreaker::Stop();
  objects_.Clear();
  working_copy_.Clear();
}

void eThread::Stop() {
  eThreadRunnerWithBreaker::Stop();
  objects_.Clear();
  changed_.store(false);
}

// Called by the manager through PlaceOn(). Returns false when the worker is at its limit; a limit
// of 0 means no limit.
bool eThread::AddObject(eObject* object) {
  {
    eCriticalSectionScope lock(objects_.GetLock());
    if (max_objects_ != 0 && objects_.size() >= max_objects_) return false;
    objects_.Add(object);
  }
  // Set after the list has changed, so a worker that sees the flag also finds the new object.
  // Break() then ends its sleep, and the first Update() need not wait for the sleep period to run
  // out.
  changed_.store(true);
  GetBreaker().Break();
  return true;
}

// The worker is not woken. It keeps its old copy, and the reference in it, until its next step, so
// a pass already under way may still call Update() on the object once more.
void eThread::RemoveObject(eObject* object) {
  objects_.Remove(object);
  changed_.store(true);
}

bool eThread::IsFull() const {
  eCriticalSectionScope lock(objects_.GetLock());
  // Equality is enough because AddObject() refuses to go past the limit.
  return max_objects_ != 0 && objects_.size() == max_objects_;
}

// Share of the limit in use: 4 objects of 5 give 0.8. Without a limit there is nothing to divide
// by, and each worker counts as unloaded.
float eThread::GetLoad() const {
  if (max_objects_ == 0) return 0.0f;
  eCriticalSectionScope lock(objects_.GetLock());
  return static_cast<float>(objects_.size()) / static_cast<float>(max_objects_);
}

bool eThread::IsEmpty() const {
  eCriticalSectionScope lock(objects_.GetLock());
  return objects_.empty();
}

size_t eThread::GetObjectCount() const {
  eCriticalSectionScope lock(objects_.GetLock());
  return objects_.size();
}

bool eThread::OnStart() {
  if (max_objects_ != 0) working_copy_.reserve(std::min(max_objects_, kMaxReserve));
  return true;
}

// One pass over the objects. Update() runs on a private copy without the list's lock, so objects
// can be added or removed meanwhile.
bool eThread::Step() {
  // The flag is cleared before copying. A change that arrives during the copy sets it again and is
  // picked up by the next pass; clearing it afterwards could lose that change.
  if (changed_.exchange(false)) {
    working_copy_.Clear();
    objects_.CopyTo(working_copy_);  // under the list's lock, capturing each
  }
  if (!working_copy_.empty()) {
    bool did_work = false;
    for (eObject* object : working_copy_) {
      if (object->Update()) did_work = true;
    }
    working_copy_.did_work = did_work;
    // Breaking its own breaker makes the worker's next sleep return early, so it keeps stepping as
    // long as some object reports work.
    if (did_work) GetBreaker().Break();
  }
  return true;
}

void eThread::OnStop() { working_copy_.Clear(); }

// ---------------------------------------------------------------------------
// eThreads

void eThreads::ReleaseItem(eThread** slot) {
  // The worker must be stopped before the list drops its reference, as its thread still uses the
  // object.
  if (*slot != nullptr) (*slot)->Stop();
  PolicyRelease(slot);
}

// Counts up to the next id not in use. The addition is unsigned because signed overflow is
// undefined. The wrap value is replaced by the reset value: from -4 the ids run -3, 0, 1. The
// counter never steps back, so the id of a removed worker is not handed out again at once.
int eThreads::NextId() {
  do {
    int id = static_cast<int>(static_cast<unsigned int>(id_counter_) + 1u);
    if (id == kWrapId) id = kResetId;
    id_counter_ = id;
  } while (HasKey(id_counter_));
  return id_counter_;
}

// ---------------------------------------------------------------------------
// eManager

eManager::eManager(const std::string& name, uint32_t max_threads, float load_threshold,
                   uint32_t max_objects_per_thread, int sleep_period_ms, float bounce_period_ms,
                   eThreadPool* pool)
    : name_(name),
      max_threads_(max_threads),
      load_threshold_(load_threshold),
      max_objects_(max_objects_per_thread),
      sleep_period_ms_(sleep_period_ms),
      bounce_period_ms_(bounce_period_ms),
      pool_(pool) {
  if (max_threads_ != 0) threads_.reserve(std::min(max_threads_, kMaxReserve));
}

eManager::~eManager() {
  if (!threads_.empty()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[ThreadBalance] %1% destroyed with %2% workers; stopping them") %
                           name_ % static_cast<unsigned long long>(threads_.size()));
    eCriticalSectionScope lock(lock_);
    threads_.Clear();
  }
}

// The assignment is set only after the worker has accepted the object, so a refused one keeps its
// previous state.
bool eManager::PlaceOn(eThread* thread, eObject* object) {
  const eReferencedHolder<eThread> held(thread);
  const bool placed = held->AddObject(object);
  if (placed) object->SetAssignment(held->GetId(), &held->GetBreaker());
  return placed;
}

// Expects lock_ to be held: the limit check, the new id and the insertion belong together, and the
// returned pointer is not captured for the caller. Returns null at the thread limit or when the
// worker does not start; the id is used up in the latter case.
eThread* eManager::CreateThread() {
  if (max_threads_ != 0 && threads_.size() >= max_threads_) return nullptr;
  const int id = threads_.NextId();
  const eReferencedHolder<eThread> thread = AdoptRef(
      new eThread(name_, id, max_objects_, sleep_period_ms_, bounce_period_ms_, pool_));
  if (!thread->Start()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[ThreadBalance] %1%: worker %2% did not start: %3%") % name_ % id %
                           thread->GetStartError());
    return nullptr;
  }
  threads_.Add(thread.get());  // captured: the list holds the worker from now on
  return thread.get();
}

// Places the object on the least loaded worker that has room, or on a new one if there is none.
// False means that neither was possible.
bool eManager::AddObject(eObject* object) {
  if (object == nullptr) return false;
  eCriticalSectionScope lock(lock_);
  eThread* best = nullptr;
  float best_load = 0.0f;
  for (eThread* thread : threads_) {
    if (thread->IsFull()) continue;
    const float load = thread->GetLoad();
    // The strict comparison keeps the earliest worker when loads are equal.
    if (best == nullptr || load < best_load) {
      best = thread;
      best_load = load;
    }
  }
  bool placed = best != nullptr && PlaceOn(best, object);
  if (placed) {
    float sum = 0.0f;
    for (eThread* thread : threads_) sum += thread->GetLoad();
    const float average = sum / static_cast<float>(threads_.size());
    // With a limit of 5 and a threshold of 0.7, counts of 4 and 3 average (0.8 + 0.6) / 2 = 0.7
    // and start a third worker. A failure here does not matter to the caller, as the object is
    // already placed.
    if (average >= load_threshold_) CreateThread();  // stays empty for now
  } else {
    eThread* thread = CreateThread();
    if (thread != nullptr) placed = PlaceOn(thread, object);
  }
  return placed;
}

void eManager::RemoveObject(eObject* object) {
  if (object == nullptr) return;
  const int id = object->GetThreadId();
  // Never placed, refused or already removed.
  if (id == -1) return;
  {
    eCriticalSectionScope lock(lock_);
    // The captured reference keeps the worker alive after the list has dropped it below.
    if (const eReferencedHolder<eThread> thread = AdoptRef(threads_.FindCaptured(id))) {
      thread->RemoveObject(object);
      // lock_ is still held, so AddObject() cannot choose this worker between the check and its
      // removal.
      if (thread->IsEmpty()) {
        thread->Stop();
        threads_.RemoveByKey(id);
      }
    }
  }
  // Also reached when no worker has this id any more, so the object ends up unassigned either way.
  object->SetAssignment(-1, nullptr);
}

void eManager::Stop() {
  eCriticalSectionScope lock(lock_);
  threads_.Clear();
}

size_t eManager::GetThreadCount() const {
  eCriticalSectionScope lock(lock_);
  return threads_.size();
}

// Returns -1 for an unknown id, which sets it apart from a worker that exists but has no objects.
int eManager::GetObjectCount(int thread_id) const {
  eCriticalSectionScope lock(lock_);
  const eThread* thread = threads_.Find(thread_id);
  return thread == nullptr ? -1 : static_cast<int>(thread->GetObjectCount());
}

std::vector<int> eManager::GetThreadIds() const {
  eCriticalSectionScope lock(lock_);
  std::vector<int> ids;
  for (const eThread* thread : threads_) ids.push_back(thread->GetId());
  return ids;
}

// The next worker gets the first free id after this value, not the value itself.
void eManager::SetIdCounter(int value) {
  eCriticalSectionScope lock(lock_);
  threads_.SetIdCounter(value);
}

}  // namespace xThreadBalance
