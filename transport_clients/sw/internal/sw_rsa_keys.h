// The RSA key pairs of the service's end of the main service protocol.
//
// The service generates no pair when a client connects: it takes a 2048-bit
// pair made ahead of time by eRsaKeyGen (worker threads
// "RSA_KEYS_GEN_THREAD"), or, for a client that reconnects from the same
// IPv4 address, the pair its previous session used, kept by eRsaKeyStorage
// while it is younger than the expiration period (one day by default):
//
//   auto pair = AdoptRef(storage.Take(address));          // reference moves to us
//   if (pair == nullptr) generator.Request(sessionId, session);  // SetKeyPair follows
//   ...
//   if (!storage.Put(address, pair.get())) { /* expired: not kept */ }
//   pair.reset();
//
// A pair lives in one place at a time: the generator's stock, one session,
// or the storage.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "zvk_crypto/rsa_keys_generator.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread.h"

class eThreadBreaker;
class eThreadPool;

namespace xTransportClientSW {

// One key pair (PEM texts, the private key unencrypted and wiped on
// destruction) with its creation time in seconds since 1970 (UTC).
class eRsaKeyPair : public eReferenced {
 public:
  eRsaKeyPair(const std::string& publicKey, const std::string& privateKey, uint64_t createdTime);
  ~eRsaKeyPair() override;

  // True when now is later than the creation time + `period` seconds.
  bool IsExpired(int64_t period) const;

  const std::string& GetPublicKey() const { return public_key_; }
  const std::string& GetPrivateKey() const { return private_key_; }
  uint64_t GetCreatedTime() const { return created_time_; }

 private:
  std::string public_key_;
  std::string private_key_;
  uint64_t created_time_;
};

// The pairs of ended sessions, by the client's IPv4 address (zero-extended);
// several pairs may wait under one address.
class eRsaKeyStorage {
 public:
  eRsaKeyStorage(int64_t expirationPeriod, int reserveCount);
  virtual ~eRsaKeyStorage();
  eRsaKeyStorage(const eRsaKeyStorage&) = delete;
  eRsaKeyStorage& operator=(const eRsaKeyStorage&) = delete;

  // A live pair stored under `key` (the storage's reference moves to the
  // caller), or null; expired pairs met on the way are dropped.
  eRsaKeyPair* Take(uint64_t key);
  // Keeps the pair (captured) under `key`; false, nothing kept, when it has
  // expired.
  bool Put(uint64_t key, eRsaKeyPair* pair);
  // Releases every pair.
  void Clear();
  bool IsEmpty() const;
  size_t GetCount() const;
  int64_t GetExpirationPeriod() const { return expiration_period_; }

  // The storage key of an IPv4 address in host order.
  static uint64_t KeyOf(uint32_t hostIp) { return hostIp; }

 private:
  const int64_t expiration_period_;
  mutable eCriticalSection lock_;
  std::unordered_multimap<uint64_t, eReferencedHolder<eRsaKeyPair>> pairs_ GUARDED_BY(lock_);
};

// The pool of ready pairs. Its settings are the "transport_client_sw_rsaKeyGen"
// ones, its thread counts at most half the hardware threads (at least 1).
// Request, CancelRequest and Update may be called from different threads
// (sessions open on the listener thread, the server updates on its own):
// the pool's own state is guarded by one lock, and a pair is delivered with
// that lock held, so deliveries never take a lock that a requester holds.
class eRsaKeyGen : public eRSAKeysGeneratorBase {
 public:
  eRsaKeyGen(eThreadBreaker* threadBreaker, eThreadPool* threadPool);
  ~eRsaKeyGen() override;

  int32_t GetKeySize() override { return 2048; }
  // Hands the pair to the requesting peer session's SetKeyPair; any other
  // requester is ignored.
  void OnKeyPair(int32_t requestId, eReferenced* requester, const std::string& publicKey,
                 const std::string& privateKey) override;

  void Start() override;
  void Done() override;
  void Stop() override;
  void Update() override;
  void Request(int32_t id, eReferenced* target) override;
  void CancelRequest(int32_t id) override;
  unsigned CancelRequests(eReferenced* target) override;

  // Stock and state read under the pool's lock (tests, diagnostics).
  unsigned GetReadyCount();
  int32_t GetPoolState();

  // The thread counts for a machine with `hardwareThreads`: the settings'
  // values capped at half of it (at least 1).
  static unsigned ThreadsCap(unsigned hardwareThreads);

 private:
  std::recursive_mutex pool_lock_;
};

}  // namespace xTransportClientSW
