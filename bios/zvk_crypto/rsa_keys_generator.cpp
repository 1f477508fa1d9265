// The RSA key-pair pool and its worker threads.
#include "zvk_crypto/rsa_keys_generator.h"

#include <algorithm>
#include <utility>

#include "zvk_crypto/crypt.h"
#include "zvk_base/timer.h"

namespace {

constexpr const char kThreadName[] = "RSA_KEYS_GEN_THREAD";

}  // namespace

// ---------------------------------------------------------------------------
// Pairs and requests.

eRSAKeyPair::eRSAKeyPair(std::string publicPem, std::string privatePem)
    : public_key_(std::move(publicPem)), private_key_(std::move(privatePem)) {}

eRSAKeyPair::~eRSAKeyPair() { xCrypt::SecureWipe(private_key_); }

eRSAKeyPairRequest::eRSAKeyPairRequest(int32_t id, eReferenced* target) : id_(id), target_(target) {}

eRSAKeyPairRequest::~eRSAKeyPairRequest() = default;

// ---------------------------------------------------------------------------
// Worker.

eRSAKeysGenThread::eRSAKeysGenThread(eRSAKeysGeneratorBase* owner, eThreadPool* threads,
                                     bool mayExceedPoolLimit, int32_t keyBits)
    : eThreadRunner(kThreadName, threads),
      owner_(owner),
      may_exceed_pool_limit_(mayExceedPoolLimit),
      generator_(new xCrypt::eRSAKeysGenerator(keyBits)) {}

eRSAKeysGenThread::~eRSAKeysGenThread() { DeleteGenerator(); }

void eRSAKeysGenThread::DeleteGenerator() {
  delete generator_;
  generator_ = nullptr;
}

int32_t eRSAKeysGenThread::GetState() const {
  eCriticalSectionScope lock(lock_);
  return state_;
}

void eRSAKeysGenThread::SetState(int32_t state) {
  eCriticalSectionScope lock(lock_);
  state_ = state;
}

bool eRSAKeysGenThread::Start() {
  SetState(kStarting);
  return eThreadRunner::Start();
}

void eRSAKeysGenThread::Stop() {
  {
    eCriticalSectionScope lock(lock_);
    if (state_ == kStopRequested || state_ == kStopped) return;
    state_ = kStopRequested;
  }
  signal_.Signal();
}

bool eRSAKeysGenThread::Suspend() {
  eCriticalSectionScope lock(lock_);
  if (state_ != kGenerating) return false;
  state_ = kSuspended;
  suspended_at_ = GetPerformanceCounter();
  return true;
}

bool eRSAKeysGenThread::Wake() {
  {
    eCriticalSectionScope lock(lock_);
    if (state_ != kSuspended) return false;
    state_ = kGenerating;
  }
  signal_.Signal();
  return true;
}

float eRSAKeysGenThread::SuspendedMilliseconds() const {
  int64_t since;
  {
    eCriticalSectionScope lock(lock_);
    if (state_ != kSuspended) return 0.0f;
    since = suspended_at_;
  }
  const int64_t elapsed = GetPerformanceCounter() - since;
  return static_cast<float>(elapsed) * 1000.0f / static_cast<float>(GetPerformanceFrequency());
}

void eRSAKeysGenThread::WaitWhileSuspended() {
  while (!IsStopped()) {
    if (GetState() != kSuspended) return;
    signal_.WaitFor(kWaitSliceMs);
  }
}

void eRSAKeysGenThread::Run() {
  {
    eCriticalSectionScope lock(lock_);
    if (state_ != kStopRequested) state_ = kGenerating;
  }
  while (!IsStopped()) {
    if (GetState() == kStopRequested) break;
    const bool needed = generator_ != nullptr && owner_->GenerateStep(*generator_);
    if (!needed) {
      eCriticalSectionScope lock(lock_);
      if (state_ == kGenerating) {
        state_ = kSuspended;
        suspended_at_ = GetPerformanceCounter();
      }
    }
    if (GetState() != kSuspended) continue;
    WaitWhileSuspended();
  }
  SetState(kStopped);
}

// ---------------------------------------------------------------------------
// Pool.

eRSAKeysGeneratorBase::eRSAKeysGeneratorBase(unsigned permanentThreads, unsigned maxThreads,
                                             float checkPeriod, float suspensionLife,
                                             unsigned stockMin, unsigned stockMax,
                                             unsigned serveLimit, eThreadBreaker* ownerBreaker,
                                             eThreadPool* pool)
    : permanent_threads_(std::max(permanentThreads, 1u)),
      max_threads_(std::max(maxThreads, 1u)),
      check_period_(checkPeriod),
      suspension_life_(suspensionLife),
      workers_(this),
      stock_min_(stockMin),
      stock_max_(stockMax),
      // A serve limit of 0 would serve nothing (and a move of count 0 means
      // "everything"): it counts as 1.
      serve_limit_(std::max(serveLimit, 1u)),
      owner_breaker_(ownerBreaker),
      thread_pool_(pool) {
  permanent_threads_ = std::min(permanent_threads_, max_threads_);
  stock_min_ = std::min(stock_min_, stock_max_);
  workers_.reserve(max_threads_);
  stock_.reserve(stock_max_);
  batch_.reserve(serve_limit_);
}

eRSAKeysGeneratorBase::~eRSAKeysGeneratorBase() {
  if (!workers_.empty()) Done();
  workers_.Clear();
  stock_.Clear();
  requests_.Clear();
  batch_.Clear();
}

void eRSAKeysGeneratorBase::Start() {
  if (state_ != kIdle) return;
  for (unsigned i = 0; i < permanent_threads_; ++i) AddWorker(true);
  state_ = kRunning;
  Balance();
}

void eRSAKeysGeneratorBase::Stop() {
  if (state_ != kRunning) return;
  for (eRSAKeysGenThread* worker : workers_) worker->Stop();
  state_ = kStopping;
}

void eRSAKeysGeneratorBase::Update() {
  if (state_ == kRunning) {
    ServeRequests();
    const int64_t now = GetPerformanceCounter();
    if (next_check_ == 0 || now >= static_cast<int64_t>(next_check_)) {
      const float ticks = check_period_ * static_cast<float>(GetPerformanceFrequency());
      next_check_ = static_cast<uint64_t>(now + static_cast<int64_t>(ticks));
      Balance();
    }
  } else if (state_ == kStopping) {
    for (eRSAKeysGenThread* worker : workers_) {
      if (worker->GetState() != eRSAKeysGenThread::kStopped) return;
    }
    state_ = kStopped;
  }
}

void eRSAKeysGeneratorBase::Done() {
  // Ask every worker first, so that they finish their pairs side by side.
  for (eRSAKeysGenThread* worker : workers_) worker->Stop();
  for (eRSAKeysGenThread* worker : workers_) {
    worker->Join();
    worker->DeleteGenerator();
    worker->SetState(eRSAKeysGenThread::kNew);
  }
  workers_.Clear();
  stock_.Clear();
  requests_.Clear();
  batch_.Clear();
  {
    std::lock_guard<std::recursive_mutex> lock(reserve_lock_);
    in_flight_ = 0;
  }
  next_check_ = 0;
  state_ = kIdle;
}

void eRSAKeysGeneratorBase::Request(int32_t id, eReferenced* target) {
  if (state_ != kRunning) return;
  const auto request = MakeReferenced<eRSAKeyPairRequest>(id, target);
  requests_.Add(request.get());
  Balance();
}

void eRSAKeysGeneratorBase::CancelRequest(int32_t id) {
  if (requests_.RemoveByKey(id)) Balance();
}

unsigned eRSAKeysGeneratorBase::CancelRequests(eReferenced* target) {
  eRefVectorGeneric<eRSAKeyPairRequest> removed;
  requests_.LockedMoveIf(removed, [target](eRSAKeyPairRequest* request) {
    return request != nullptr && request->GetTarget() == target;
  });
  const unsigned count = static_cast<unsigned>(removed.size());
  removed.Clear();
  if (count > 0) Balance();
  return count;
}

unsigned eRSAKeysGeneratorBase::GetStockCount() const {
  eCriticalSectionScope lock(stock_.GetLock());
  return static_cast<unsigned>(stock_.size());
}

unsigned eRSAKeysGeneratorBase::GetRequestCount() const {
  eCriticalSectionScope lock(requests_.GetLock());
  return static_cast<unsigned>(requests_.size());
}

unsigned eRSAKeysGeneratorBase::GetActiveWorkerCount() const {
  unsigned active = 0;
  for (const eRSAKeysGenThread* worker : workers_) {
    const int32_t state = worker->GetState();
    if (state == eRSAKeysGenThread::kStarting || state == eRSAKeysGenThread::kGenerating) ++active;
  }
  return active;
}

unsigned eRSAKeysGeneratorBase::GetSuspendedWorkerCount() const {
  unsigned suspended = 0;
  for (const eRSAKeysGenThread* worker : workers_) {
    if (worker->GetState() == eRSAKeysGenThread::kSuspended) ++suspended;
  }
  return suspended;
}

unsigned eRSAKeysGeneratorBase::GetWantedThreads() {
  const unsigned r = GetRequestCount();
  const unsigned k = GetStockCount();
  const unsigned a = GetActiveWorkerCount();
  if (r == 0) {
    if (k < stock_min_) return max_threads_;
    return k < stock_max_ ? 1 : 0;
  }
  if (r > 2 * static_cast<uint64_t>(k)) return max_threads_;
  if (k < r) return a + 1;
  if (r == k && stock_max_ == 0) return 0;
  return std::max(a, 1u);
}

bool eRSAKeysGeneratorBase::NeedsMoreKeys() {
  const unsigned r = GetRequestCount();
  const unsigned k = GetStockCount();
  std::lock_guard<std::recursive_mutex> lock(reserve_lock_);
  const uint64_t coming = static_cast<uint64_t>(k) + in_flight_;
  return coming < stock_max_ || coming < r;
}

bool eRSAKeysGeneratorBase::ReserveGeneration() {
  std::lock_guard<std::recursive_mutex> lock(reserve_lock_);
  if (!NeedsMoreKeys()) return false;
  ++in_flight_;
  return true;
}

void eRSAKeysGeneratorBase::Balance() {
  // 1. Remove extra workers that have been suspended for the suspension
  //    life. Workers that are not suspended count as suspended for 0 ms.
  for (size_t i = 0; i < workers_.size();) {
    eRSAKeysGenThread* worker = workers_.at(i);
    if (!worker->MayExceedPoolLimit() && worker->GetState() != eRSAKeysGenThread::kGenerating &&
        worker->SuspendedMilliseconds() >= suspension_life_) {
      workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
      RetireWorker(worker);
      continue;
    }
    ++i;
  }

  // 2.-4. Suspend or wake workers, or add new ones, to match the demand.
  const unsigned wanted = std::min(max_threads_, GetWantedThreads());
  const unsigned active = GetActiveWorkerCount();
  if (active > wanted) {
    unsigned excess = active - wanted;
    for (eRSAKeysGenThread* worker : workers_) {
      if (excess == 0) break;
      if (worker->Suspend()) --excess;
    }
  } else if (active < wanted) {
    unsigned missing = wanted - active;
    for (eRSAKeysGenThread* worker : workers_) {
      if (missing == 0) break;
      if (worker->Wake()) --missing;
    }
    while (missing > 0 && workers_.size() < max_threads_) {
      if (!AddWorker(false)) break;
      --missing;
    }
  }
}

bool eRSAKeysGeneratorBase::AddWorker(bool mayExceedPoolLimit) {
  auto* worker = new eRSAKeysGenThread(this, thread_pool_, mayExceedPoolLimit, GetKeySize());
  if (worker->Start()) {
    workers_.Add(worker);
    return true;
  }
  RetireWorker(worker);
  return false;
}

void eRSAKeysGeneratorBase::RetireWorker(eRSAKeysGenThread* worker) {
  worker->Stop();
  worker->Join();
  worker->DeleteGenerator();
  worker->SetState(eRSAKeysGenThread::kNew);
  delete worker;
}

bool eRSAKeysGeneratorBase::GenerateStep(xCrypt::eRSAKeysGenerator& generator) {
  if (!ReserveGeneration()) return false;
  ProduceKeyPair(generator);
  {
    std::lock_guard<std::recursive_mutex> lock(reserve_lock_);
    --in_flight_;
  }
  if (owner_breaker_ != nullptr && GetRequestCount() > 0) owner_breaker_->Break();
  return true;
}

bool eRSAKeysGeneratorBase::ProduceKeyPair(xCrypt::eRSAKeysGenerator& generator) {
  if (!generator.Generate()) return false;
  std::string publicPem, privatePem;
  if (generator.GetPublicKeyPEM(publicPem) && generator.GetPrivateKeyPEM(privatePem, "")) {
    AddToStock(new eRSAKeyPair(std::move(publicPem), std::move(privatePem)));
  }
  xCrypt::SecureWipe(privatePem);
  return true;
}

void eRSAKeysGeneratorBase::AddToStock(eRSAKeyPair* pair) {
  const eReferencedHolder<eRSAKeyPair> created = AdoptRef(pair);
  stock_.Add(pair);  // the stock's own reference
}

void eRSAKeysGeneratorBase::ServeRequests() {
  const unsigned waiting = GetRequestCount();
  if (waiting == 0 || GetStockCount() == 0) return;
  const unsigned n = std::min(waiting, serve_limit_);
  stock_.LockedMoveTo(0, n, batch_);

  for (eRSAKeyPair* pair : batch_) {
    eReferencedHolder<eRSAKeyPairRequest> request;
    {
      eCriticalSectionScope lock(requests_.GetLock());
      if (!requests_.empty()) {
        request = AdoptRef(requests_.front());  // the list's reference passes to us
        requests_.erase(requests_.begin());
      }
    }
    if (request == nullptr) break;
    OnKeyPair(request->GetId(), request->GetTarget(), pair->GetPublicKey(),
              pair->GetPrivateKey());
  }
  batch_.Clear();
  if (owner_breaker_ != nullptr) owner_breaker_->Break();
}
