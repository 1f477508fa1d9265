// The RSA key-pair pool and its worker threads.
#include "rsa_keys_generator.h"

#include <algorithm>
#include <utility>

#include "crypt.h"
#include "zvk_base/timer.h"

namespace {

constexpr const char kThreadName[] = "RSA_KEYS_GEN_THREAD";

}  // namespace

// ---------------------------------------------------------------------------
// Pairs and requests.

eRSAKeyPair::eRSAKeyPair(std::string publicPem, std::string privatePem)
    : m_publicKey(std::move(publicPem)), m_privateKey(std::move(privatePem)) {}

eRSAKeyPair::~eRSAKeyPair() { xCrypt::SecureWipe(m_privateKey); }

eRSAKeyPairRequest::eRSAKeyPairRequest(int32_t id, eReferenced* target)
    : m_id(id), m_target(target) {
  if (m_target != nullptr) m_target->Capture();
}

eRSAKeyPairRequest::~eRSAKeyPairRequest() {
  if (m_target != nullptr) m_target->Release();
}

// ---------------------------------------------------------------------------
// Worker.

eRSAKeysGenThread::eRSAKeysGenThread(eRSAKeysGeneratorBase* owner, eThreadPool* threads,
                                     bool mayExceedPoolLimit, int32_t keyBits)
    : eThreadRunner(kThreadName, threads),
      m_owner(owner),
      m_mayExceedPoolLimit(mayExceedPoolLimit),
      m_generator(new xCrypt::eRSAKeysGenerator(keyBits)) {}

eRSAKeysGenThread::~eRSAKeysGenThread() { DeleteGenerator(); }

void eRSAKeysGenThread::DeleteGenerator() {
  delete m_generator;
  m_generator = nullptr;
}

int32_t eRSAKeysGenThread::GetState() const {
  eCriticalSectionScope lock(m_lock);
  return m_state;
}

void eRSAKeysGenThread::SetState(int32_t state) {
  eCriticalSectionScope lock(m_lock);
  m_state = state;
}

bool eRSAKeysGenThread::Start() {
  SetState(kStarting);
  return eThreadRunner::Start();
}

void eRSAKeysGenThread::Stop() {
  {
    eCriticalSectionScope lock(m_lock);
    if (m_state == kStopRequested || m_state == kStopped) return;
    m_state = kStopRequested;
  }
  m_signal.Signal();
}

bool eRSAKeysGenThread::Suspend() {
  eCriticalSectionScope lock(m_lock);
  if (m_state != kGenerating) return false;
  m_state = kSuspended;
  m_suspendedAt = GetPerformanceCounter();
  return true;
}

bool eRSAKeysGenThread::Wake() {
  {
    eCriticalSectionScope lock(m_lock);
    if (m_state != kSuspended) return false;
    m_state = kGenerating;
  }
  m_signal.Signal();
  return true;
}

float eRSAKeysGenThread::SuspendedMilliseconds() const {
  int64_t since;
  {
    eCriticalSectionScope lock(m_lock);
    if (m_state != kSuspended) return 0.0f;
    since = m_suspendedAt;
  }
  const int64_t elapsed = GetPerformanceCounter() - since;
  return static_cast<float>(elapsed) * 1000.0f / static_cast<float>(GetPerformanceFrequency());
}

void eRSAKeysGenThread::WaitWhileSuspended() {
  while (!IsStopped()) {
    if (GetState() != kSuspended) return;
    m_signal.WaitFor(kWaitSliceMs);
  }
}

void eRSAKeysGenThread::Run() {
  {
    eCriticalSectionScope lock(m_lock);
    if (m_state != kStopRequested) m_state = kGenerating;
  }
  while (!IsStopped()) {
    if (GetState() == kStopRequested) break;
    const bool needed = m_generator != nullptr && m_owner->GenerateStep(*m_generator);
    if (!needed) {
      eCriticalSectionScope lock(m_lock);
      if (m_state == kGenerating) {
        m_state = kSuspended;
        m_suspendedAt = GetPerformanceCounter();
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
    : m_permanentThreads(std::max(permanentThreads, 1u)),
      m_maxThreads(std::max(maxThreads, 1u)),
      m_checkPeriod(checkPeriod),
      m_suspensionLife(suspensionLife),
      m_workers(this),
      m_stockMin(stockMin),
      m_stockMax(stockMax),
      // A serve limit of 0 would serve nothing (and a move of count 0 means
      // "everything"): it counts as 1.
      m_serveLimit(std::max(serveLimit, 1u)),
      m_ownerBreaker(ownerBreaker),
      m_threadPool(pool) {
  m_permanentThreads = std::min(m_permanentThreads, m_maxThreads);
  m_stockMin = std::min(m_stockMin, m_stockMax);
  m_workers.reserve(m_maxThreads);
  m_stock.reserve(m_stockMax);
  m_batch.reserve(m_serveLimit);
}

eRSAKeysGeneratorBase::~eRSAKeysGeneratorBase() {
  if (!m_workers.empty()) Done();
  m_workers.Clear();
  m_stock.Clear();
  m_requests.Clear();
  m_batch.Clear();
}

void eRSAKeysGeneratorBase::Start() {
  if (m_state != kIdle) return;
  for (unsigned i = 0; i < m_permanentThreads; ++i) AddWorker(true);
  m_state = kRunning;
  Balance();
}

void eRSAKeysGeneratorBase::Stop() {
  if (m_state != kRunning) return;
  for (eRSAKeysGenThread* worker : m_workers) worker->Stop();
  m_state = kStopping;
}

void eRSAKeysGeneratorBase::Update() {
  if (m_state == kRunning) {
    ServeRequests();
    const int64_t now = GetPerformanceCounter();
    if (m_nextCheck == 0 || now >= static_cast<int64_t>(m_nextCheck)) {
      const float ticks = m_checkPeriod * static_cast<float>(GetPerformanceFrequency());
      m_nextCheck = static_cast<uint64_t>(now + static_cast<int64_t>(ticks));
      Balance();
    }
  } else if (m_state == kStopping) {
    for (eRSAKeysGenThread* worker : m_workers) {
      if (worker->GetState() != eRSAKeysGenThread::kStopped) return;
    }
    m_state = kStopped;
  }
}

void eRSAKeysGeneratorBase::Done() {
  // Ask every worker first, so that they finish their pairs side by side.
  for (eRSAKeysGenThread* worker : m_workers) worker->Stop();
  for (eRSAKeysGenThread* worker : m_workers) {
    worker->Join();
    worker->DeleteGenerator();
    worker->SetState(eRSAKeysGenThread::kNew);
  }
  m_workers.Clear();
  m_stock.Clear();
  m_requests.Clear();
  m_batch.Clear();
  {
    std::lock_guard<std::recursive_mutex> lock(m_reserveLock);
    m_inFlight = 0;
  }
  m_nextCheck = 0;
  m_state = kIdle;
}

void eRSAKeysGeneratorBase::Request(int32_t id, eReferenced* target) {
  if (m_state != kRunning) return;
  auto* request = new eRSAKeyPairRequest(id, target);
  m_requests.Add(request);
  request->Release();
  Balance();
}

void eRSAKeysGeneratorBase::CancelRequest(int32_t id) {
  if (m_requests.RemoveByKey(id)) Balance();
}

unsigned eRSAKeysGeneratorBase::CancelRequests(eReferenced* target) {
  eRefVectorGeneric<eRSAKeyPairRequest> removed;
  m_requests.LockedMoveIf(removed, [target](eRSAKeyPairRequest* request) {
    return request != nullptr && request->GetTarget() == target;
  });
  const unsigned count = static_cast<unsigned>(removed.size());
  removed.Clear();
  if (count > 0) Balance();
  return count;
}

unsigned eRSAKeysGeneratorBase::GetStockCount() const {
  eCriticalSectionScope lock(m_stock.GetLock());
  return static_cast<unsigned>(m_stock.size());
}

unsigned eRSAKeysGeneratorBase::GetRequestCount() const {
  eCriticalSectionScope lock(m_requests.GetLock());
  return static_cast<unsigned>(m_requests.size());
}

unsigned eRSAKeysGeneratorBase::GetActiveWorkerCount() const {
  unsigned active = 0;
  for (const eRSAKeysGenThread* worker : m_workers) {
    const int32_t state = worker->GetState();
    if (state == eRSAKeysGenThread::kStarting || state == eRSAKeysGenThread::kGenerating) ++active;
  }
  return active;
}

unsigned eRSAKeysGeneratorBase::GetSuspendedWorkerCount() const {
  unsigned suspended = 0;
  for (const eRSAKeysGenThread* worker : m_workers) {
    if (worker->GetState() == eRSAKeysGenThread::kSuspended) ++suspended;
  }
  return suspended;
}

unsigned eRSAKeysGeneratorBase::GetWantedThreads() {
  const unsigned r = GetRequestCount();
  const unsigned k = GetStockCount();
  const unsigned a = GetActiveWorkerCount();
  if (r == 0) {
    if (k < m_stockMin) return m_maxThreads;
    return k < m_stockMax ? 1 : 0;
  }
  if (r > 2 * static_cast<uint64_t>(k)) return m_maxThreads;
  if (k < r) return a + 1;
  if (r == k && m_stockMax == 0) return 0;
  return std::max(a, 1u);
}

bool eRSAKeysGeneratorBase::NeedsMoreKeys() {
  const unsigned r = GetRequestCount();
  const unsigned k = GetStockCount();
  std::lock_guard<std::recursive_mutex> lock(m_reserveLock);
  const uint64_t coming = static_cast<uint64_t>(k) + m_inFlight;
  return coming < m_stockMax || coming < r;
}

bool eRSAKeysGeneratorBase::ReserveGeneration() {
  std::lock_guard<std::recursive_mutex> lock(m_reserveLock);
  if (!NeedsMoreKeys()) return false;
  ++m_inFlight;
  return true;
}

void eRSAKeysGeneratorBase::Balance() {
  // 1. Remove extra workers that have been suspended for the suspension
  //    life. Workers that are not suspended count as suspended for 0 ms.
  for (size_t i = 0; i < m_workers.size();) {
    eRSAKeysGenThread* worker = m_workers.at(i);
    if (!worker->MayExceedPoolLimit() &&
        worker->GetState() != eRSAKeysGenThread::kGenerating &&
        worker->SuspendedMilliseconds() >= m_suspensionLife) {
      m_workers.erase(m_workers.begin() + static_cast<std::ptrdiff_t>(i));
      RetireWorker(worker);
      continue;
    }
    ++i;
  }

  // 2.-4. Suspend or wake workers, or add new ones, to match the demand.
  const unsigned wanted = std::min(m_maxThreads, GetWantedThreads());
  const unsigned active = GetActiveWorkerCount();
  if (active > wanted) {
    unsigned excess = active - wanted;
    for (eRSAKeysGenThread* worker : m_workers) {
      if (excess == 0) break;
      if (worker->Suspend()) --excess;
    }
  } else if (active < wanted) {
    unsigned missing = wanted - active;
    for (eRSAKeysGenThread* worker : m_workers) {
      if (missing == 0) break;
      if (worker->Wake()) --missing;
    }
    while (missing > 0 && m_workers.size() < m_maxThreads) {
      if (!AddWorker(false)) break;
      --missing;
    }
  }
}

bool eRSAKeysGeneratorBase::AddWorker(bool mayExceedPoolLimit) {
  auto* worker = new eRSAKeysGenThread(this, m_threadPool, mayExceedPoolLimit, GetKeySize());
  if (worker->Start()) {
    m_workers.Add(worker);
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
    std::lock_guard<std::recursive_mutex> lock(m_reserveLock);
    --m_inFlight;
  }
  if (m_ownerBreaker != nullptr && GetRequestCount() > 0) m_ownerBreaker->Break();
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
  m_stock.Add(pair);  // the stock's reference
  pair->Release();    // the creator's
}

void eRSAKeysGeneratorBase::ServeRequests() {
  const unsigned waiting = GetRequestCount();
  if (waiting == 0 || GetStockCount() == 0) return;
  const unsigned n = std::min(waiting, m_serveLimit);
  m_stock.LockedMoveTo(0, n, m_batch);

  for (eRSAKeyPair* pair : m_batch) {
    eRSAKeyPairRequest* request = nullptr;
    {
      eCriticalSectionScope lock(m_requests.GetLock());
      if (!m_requests.empty()) {
        request = m_requests.front();  // the list's reference passes to us
        m_requests.erase(m_requests.begin());
      }
    }
    if (request == nullptr) break;
    OnKeyPair(request->GetId(), request->GetTarget(), pair->GetPublicKey(),
              pair->GetPrivateKey());
    request->Release();
  }
  m_batch.Clear();
  if (m_ownerBreaker != nullptr) m_ownerBreaker->Break();
}
