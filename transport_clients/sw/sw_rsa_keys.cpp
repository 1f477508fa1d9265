// RSA key pairs of the service's end: pairs, their storage, their pool.
#include "sw/internal/sw_rsa_keys.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "sw/sw_fields.h"
#include "sw/sw_peer_session.h"
#include "sw/sw_settings.h"
#include "zvk_base/timer.h"

namespace xTransportClientSW {

// ---------------------------------------------------------------- pair

eRsaKeyPair::eRsaKeyPair(const std::string& publicKey, const std::string& privateKey,
                         uint64_t createdTime)
    : public_key_(publicKey), private_key_(privateKey), created_time_(createdTime) {}

// Overwrites the private key before the string frees its memory, so that the key text does not
// linger on the heap.
eRsaKeyPair::~eRsaKeyPair() { xFields::Wipe(private_key_); }

// The last moment of the period still counts as valid: created at 1000 with a period of 60, a pair
// is good at 1060 and expired at 1061. The signed arithmetic lets a negative period expire a pair
// at once, and a clock set back does not expire it.
bool eRsaKeyPair::IsExpired(int64_t period) const {
  const int64_t now = static_cast<int64_t>(GetTimeNow());
  return now > static_cast<int64_t>(created_time_) + period;
}

// ---------------------------------------------------------------- storage

eRsaKeyStorage::eRsaKeyStorage(int64_t expirationPeriod, int reserveCount)
    : expiration_period_(expirationPeriod) {
  // Prepares hash buckets only; it neither creates pairs nor limits their number. The check keeps
  // a negative count from turning into a huge size_t.
  if (reserveCount > 0) pairs_.reserve(static_cast<size_t>(reserveCount));
}

eRsaKeyStorage::~eRsaKeyStorage() { Clear(); }

// The pair leaves the storage, so two sessions from one address never get the same one. The caller
// receives a plain pointer with a reference it must adopt, or null. Expired pairs met on the way
// are dropped: with two expired pairs and a fresh one under a key, up to three rounds are needed.
eRsaKeyPair* eRsaKeyStorage::Take(uint64_t key) {
  eCriticalSectionScope lock(lock_);
  for (;;) {
    auto it = pairs_.find(key);
    if (it == pairs_.end()) return nullptr;
    // Moved out before the erase, which destroys the map's element and would release the pair with
    // it.
    eReferencedHolder<eRsaKeyPair> pair = std::move(it->second);
    pairs_.erase(it);
    if (!pair->IsExpired(expiration_period_)) return pair.release();  // the caller's reference
  }
}

bool eRsaKeyStorage::Put(uint64_t key, eRsaKeyPair* pair) {
  if (pair == nullptr || pair->IsExpired(expiration_period_)) return false;
  eCriticalSectionScope lock(lock_);
  // The multimap adds an entry even when the key is present, so pairs of several sessions from one
  // address are kept side by side.
  pairs_.emplace(key, eReferencedHolder<eRsaKeyPair>(pair));
  return true;
}

void eRsaKeyStorage::Clear() {
  // Released once the lock is left.
  std::unordered_multimap<uint64_t, eReferencedHolder<eRsaKeyPair>> old;
  {
    eCriticalSectionScope lock(lock_);
    // The swap is short, so other threads do not wait while the pairs are destroyed and their keys
    // wiped.
    old.swap(pairs_);
  }
}

bool eRsaKeyStorage::IsEmpty() const {
  eCriticalSectionScope lock(lock_);
  return pairs_.empty();
}

// Counts expired pairs too, as long as no Take has come across them.
size_t eRsaKeyStorage::GetCount() const {
  eCriticalSectionScope lock(lock_);
  return pairs_.size();
}

// ---------------------------------------------------------------- generator

unsigned eRsaKeyGen::ThreadsCap(unsigned hardwareThreads) {
  // Half the hardware threads, but at least one: 8 gives 4, and 1 gives 1. An input of 0, which
  // hardware_concurrency returns when the number is unknown, gives 1 as well.
  return std::max(1u, hardwareThreads / 2);
}

namespace {

// With a cap of 4, 6 becomes 4 and -1 becomes 0. The sign is tested before the cast; otherwise -1
// would wrap to a huge number and come out as the cap.
unsigned Capped(int value, unsigned cap) {
  const unsigned v = value > 0 ? static_cast<unsigned>(value) : 0u;
  return std::min(v, cap);
}

unsigned Cap() { return eRsaKeyGen::ThreadsCap(std::thread::hardware_concurrency()); }

unsigned NonNegative(int value) { return value > 0 ? static_cast<unsigned>(value) : 0u; }

}  // namespace

// Both thread counts go through the same cap, so a minimum not above the maximum stays so: 6 and
// 16 with a cap of 4 become 4 and 4.
eRsaKeyGen::eRsaKeyGen(eThreadBreaker* threadBreaker, eThreadPool* threadPool)
    : eRSAKeysGeneratorBase(Capped(g_rsaKeyGenThreadsCountMin, Cap()),
                            Capped(g_rsaKeyGenThreadsCountMax, Cap()),
                            g_rsaKeyGenThreadsCheckPeriodSec,
                            g_rsaKeyGenThreadSuspendedLifeTimeMS,
                            NonNegative(g_rsaKeyGenCountMin), NonNegative(g_rsaKeyGenCountMax),
                            NonNegative(g_rsaKeyGenCountForRequestsProcess), threadBreaker,
                            threadPool) {}

// Stops the pool while the OnKeyPair override and pool_lock_ still exist; in the base destructor
// both would be gone.
eRsaKeyGen::~eRsaKeyGen() { Done(); }

void eRsaKeyGen::OnKeyPair(int32_t, eReferenced* requester, const std::string& publicKey,
                           const std::string& privateKey) {
  // A null requester or one of another type fails the cast, and the pair is then dropped.
  if (auto* session = dynamic_cast<eSessionClient*>(requester)) {
    session->SetKeyPair(publicKey, privateKey);
  }
}

// This and the methods below wrap the base's calls in one lock, because sessions and the server's
// update may use the pool from different threads. The mutex is recursive, so a thread already
// inside the pool can call in again.
void eRsaKeyGen::Start() {
  std::lock_guard<std::recursive_mutex> guard(pool_lock_);
  eRSAKeysGeneratorBase::Start();
}

// The lock is held until the base's Done returns, so a Request or Update from another thread waits
// that long.
void eRsaKeyGen::Done() {
  std::lock_guard<std::recursive_mutex> guard(pool_lock_);
  eRSAKeysGeneratorBase::Done();
}

void eRsaKeyGen::Stop() {
  std::lock_guard<std::recursive_mutex> guard(pool_lock_);
  eRSAKeysGeneratorBase::Stop();
}

void eRsaKeyGen::Update() {
  std::lock_guard<std::recursive_mutex> guard(pool_lock_);
  eRSAKeysGeneratorBase::Update();
}

void eRsaKeyGen::Request(int32_t id, eReferenced* target) {
  std::lock_guard<std::recursive_mutex> guard(pool_lock_);
  eRSAKeysGeneratorBase::Request(id, target);
}

// Waits for a delivery in progress under the same lock, so the caller finds that pair already set
// when this returns.
void eRsaKeyGen::CancelRequest(int32_t id) {
  std::lock_guard<std::recursive_mutex> guard(pool_lock_);
  eRSAKeysGeneratorBase::CancelRequest(id);
}

unsigned eRsaKeyGen::CancelRequests(eReferenced* target) {
  std::lock_guard<std::recursive_mutex> guard(pool_lock_);
  return eRSAKeysGeneratorBase::CancelRequests(target);
}

// A momentary value: the stock may change as soon as the lock is left.
unsigned eRsaKeyGen::GetReadyCount() {
  std::lock_guard<std::recursive_mutex> guard(pool_lock_);
  return GetStockCount();
}

int32_t eRsaKeyGen::GetPoolState() {
  std::lock_guard<std::recursive_mutex> guard(pool_lock_);
  return GetState();
}

}  // namespace xTransportClientSW
