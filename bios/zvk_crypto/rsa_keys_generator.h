// A stock of pre-generated RSA key pairs, handed to requests in arrival order.
//
// Generating an RSA pair takes long (seconds for 2048 bits, much more for
// 8192), so worker threads named "RSA_KEYS_GEN_THREAD" make pairs ahead of
// need, each with its own xCrypt::eRSAKeysGenerator. The owner of the pool
// runs Update() periodically on its own thread: it hands stocked pairs to the
// waiting requests (oldest request first, oldest pair first, at most the
// serve limit per step) and, every check period, balances the number of
// working threads against the demand:
//   - no requests: all threads below the stock minimum, one thread below the
//     stock maximum, none at the maximum (the workers suspend themselves);
//   - more than twice as many requests as pairs: all threads;
//   - more requests than pairs: one more than are working now.
// Extra workers (beyond the permanent ones) that stay suspended for the
// suspension life are stopped and removed; suspended workers are woken before
// new ones are added.
//
// Every operation except the workers' generation runs on the owner's thread.
// The derived class supplies the key size and the delivery of a pair:
//
//   class eMyKeys : public eRSAKeysGeneratorBase {
//    public:
//     eMyKeys(eThreadBreaker* b, eThreadPool* p)
//         : eRSAKeysGeneratorBase(1, 2, 5.0f, 1000.0f, 30, 100, 100, b, p) {}
//     int32_t GetKeySize() override { return 2048; }
//     void OnKeyPair(int32_t id, eReferenced* target, const std::string& pub,
//                    const std::string& priv) override { ... }
//   };
//   keys.Start();  ...  keys.Update();  // every step of the owner's loop
//   keys.Request(id, session);          // OnKeyPair(id, session, ...) follows
//   keys.Stop();   ...  keys.Update() until GetState() == kStopped; keys.Done();
//
// Done() waits for every worker, and a worker finishes the pair it is
// generating first.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "cryptopp_rsa.h"
#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

// One stocked pair: the public and the private key as PEM text (the private
// key unencrypted; its text is wiped when the pair is destroyed).
class eRSAKeyPair : public eReferenced {
 public:
  eRSAKeyPair(std::string publicPem, std::string privatePem);
  ~eRSAKeyPair() override;

  const std::string& GetPublicKey() const { return m_publicKey; }
  const std::string& GetPrivateKey() const { return m_privateKey; }

 private:
  std::string m_publicKey;
  std::string m_privateKey;
};

// A waiting request: the caller's id and target (captured while the request
// exists).
class eRSAKeyPairRequest : public eReferenced {
 public:
  eRSAKeyPairRequest(int32_t id, eReferenced* target);
  ~eRSAKeyPairRequest() override;

  int32_t GetId() const { return m_id; }
  int GetKey() const { return m_id; }  // key of the request list
  eReferenced* GetTarget() const { return m_target; }

 private:
  const int32_t m_id;
  eReferenced* const m_target;
};

// The stock, oldest first (own lock).
class eRSAKeyPairs : public eSTRefVectorGeneric<eRSAKeyPair> {};
// The waiting requests by id, oldest first (own lock).
class eRSAKeyPairRequests : public eSTRefVector_t<eRSAKeyPairRequest, int> {};
// The batch of pairs being served (owner's thread only).
class eRSAKeyPairs_t : public eRefVectorGeneric<eRSAKeyPair> {};

class eRSAKeysGeneratorBase;

// One worker thread: generates pairs while the pool needs them, otherwise
// waits suspended until the pool wakes or stops it.
class eRSAKeysGenThread : public eThreadRunner {
 public:
  enum eState : int32_t {
    kNew = 0,
    kStarting = 1,
    kGenerating = 2,
    kSuspended = 3,
    kStopRequested = 4,
    kStopped = 5,
  };

  eRSAKeysGenThread(eRSAKeysGeneratorBase* owner, eThreadPool* threads, bool mayExceedPoolLimit,
                    int32_t keyBits);
  ~eRSAKeysGenThread() override;

  // Sets the state to starting, then starts the thread.
  bool Start() override;
  // Asks the loop to end (state 4) and wakes it; does not wait. The
  // inherited eThreadRunner::Stop() then joins (see Join()).
  void Stop() override;
  bool MayExceedPoolLimit() override { return m_mayExceedPoolLimit; }
  void Run() override;

  // Joins the thread (after Stop()).
  void Join() { eThreadRunner::Stop(); }
  // Drops the generator once the thread has ended.
  void DeleteGenerator();

  int32_t GetState() const;
  void SetState(int32_t state);
  // Generating -> suspended, taking the suspension time now; false in any
  // other state. The worker finishes its current pair, then waits.
  bool Suspend();
  // Suspended -> generating, and wakes the thread; false in any other state.
  bool Wake();
  // Milliseconds since the worker was suspended; 0 unless suspended.
  float SuspendedMilliseconds() const;

 private:
  // Blocks while the state is "suspended". Re-reads the state at least every
  // kWaitSliceMs, so a wake-up that falls between the state check and the
  // wait is never lost.
  void WaitWhileSuspended();

  static constexpr int64_t kWaitSliceMs = 50;

  eRSAKeysGeneratorBase* const m_owner;
  const bool m_mayExceedPoolLimit;
  mutable eCriticalSection m_lock;  // guards the state and suspension time
  int32_t m_state = kNew;
  int64_t m_suspendedAt = 0;
  eThreadSignal m_signal;
  xCrypt::eRSAKeysGenerator* m_generator;
};

// The workers, owned (deleted with the list).
class eRSAKeysGenThreads : public eVectorGeneric<eRSAKeysGenThread> {
 public:
  explicit eRSAKeysGenThreads(eRSAKeysGeneratorBase* owner) : m_owner(owner) {}
  eRSAKeysGeneratorBase* GetOwner() const { return m_owner; }

 private:
  eRSAKeysGeneratorBase* const m_owner;
};

class eRSAKeysGeneratorBase {
 public:
  enum eState : int32_t { kIdle = 0, kStopping = 1, kStopped = 2, kRunning = 3 };

  // `permanentThreads` and `maxThreads` of 0 count as 1; the permanent count
  // is lowered to the maximum, the stock minimum to the stock maximum.
  // `checkPeriod` is in seconds, `suspensionLife` in milliseconds. The owner's
  // breaker (may be null) is broken when pairs for waiting requests exist.
  eRSAKeysGeneratorBase(unsigned permanentThreads, unsigned maxThreads, float checkPeriod,
                        float suspensionLife, unsigned stockMin, unsigned stockMax,
                        unsigned serveLimit, eThreadBreaker* ownerBreaker, eThreadPool* pool);
  eRSAKeysGeneratorBase(const eRSAKeysGeneratorBase&) = delete;
  eRSAKeysGeneratorBase& operator=(const eRSAKeysGeneratorBase&) = delete;
  // Runs Done() when workers are left, so no thread outlives the pool. A
  // derived class calls Done() in its own destructor (or its owner does
  // before destroying it): workers call its virtual operations until they
  // have been joined.
  virtual ~eRSAKeysGeneratorBase();

  // Makes the permanent workers and starts running.
  virtual void Start();
  // Stops and joins every worker and empties all lists; accepted in any state.
  virtual void Done();
  // Asks every worker to stop; Update() then reports kStopped once all ended.
  virtual void Stop();
  // The owner's periodic step: serves requests and balances the workers.
  virtual void Update();
  // Queues a request (only while running); the pair arrives via OnKeyPair.
  virtual void Request(int32_t id, eReferenced* target);
  // Drops the request with that id.
  virtual void CancelRequest(int32_t id);
  // Drops every request of `target`; how many were dropped.
  virtual unsigned CancelRequests(eReferenced* target);
  // Adjusts the working threads to the demand.
  virtual void Balance();
  // How many threads the demand calls for.
  virtual unsigned GetWantedThreads();
  // One step of a worker: false when no pair is needed; otherwise generates
  // one (true even when that failed, so the worker tries again).
  virtual bool GenerateStep(xCrypt::eRSAKeysGenerator& generator);
  // Generates one pair into the stock; the result of Generate().
  virtual bool ProduceKeyPair(xCrypt::eRSAKeysGenerator& generator);
  // Bits of every generated pair.
  virtual int32_t GetKeySize() = 0;
  // True while the stock (with the pairs being generated) is below its
  // maximum or below the number of waiting requests.
  virtual bool NeedsMoreKeys();
  // Hands stocked pairs to waiting requests.
  virtual void ServeRequests();
  // Delivers one pair; called on the owner's thread.
  virtual void OnKeyPair(int32_t id, eReferenced* target, const std::string& publicPem,
                         const std::string& privatePem) = 0;

  // Diagnostics (owner's thread).
  int32_t GetState() const { return m_state; }
  unsigned GetStockCount() const;
  unsigned GetRequestCount() const;
  unsigned GetWorkerCount() const { return static_cast<unsigned>(m_workers.size()); }
  // Workers starting or generating.
  unsigned GetActiveWorkerCount() const;
  unsigned GetSuspendedWorkerCount() const;

  unsigned GetPermanentThreads() const { return m_permanentThreads; }
  unsigned GetMaxThreads() const { return m_maxThreads; }
  unsigned GetStockMin() const { return m_stockMin; }
  unsigned GetStockMax() const { return m_stockMax; }
  unsigned GetServeLimit() const { return m_serveLimit; }

 protected:
  eRSAKeyPairs& Stock() { return m_stock; }
  eRSAKeyPairRequests& Requests() { return m_requests; }
  eRSAKeysGenThreads& Workers() { return m_workers; }
  // Appends a pair to the stock (the stock takes its own reference).
  void AddToStock(eRSAKeyPair* pair);

 private:
  // Adds and starts one worker; false (nothing added) when the thread pool
  // refuses it or the start fails.
  bool AddWorker(bool mayExceedPoolLimit);
  // Stops, joins and deletes a worker that is no longer in the list.
  static void RetireWorker(eRSAKeysGenThread* worker);
  // Reserves one generation when more pairs are needed.
  bool ReserveGeneration();

  int32_t m_state = kIdle;
  unsigned m_permanentThreads;
  unsigned m_maxThreads;
  float m_checkPeriod;
  float m_suspensionLife;
  eRSAKeysGenThreads m_workers;
  uint64_t m_nextCheck = 0;
  unsigned m_stockMin;
  unsigned m_stockMax;
  unsigned m_serveLimit;
  eRSAKeyPairs m_stock;
  eRSAKeyPairRequests m_requests;
  eRSAKeyPairs_t m_batch;
  eThreadBreaker* m_ownerBreaker;
  eThreadPool* m_threadPool;

  // Pairs being generated now; checked and changed together with the stock
  // count under m_reserveLock, so that workers never fill the stock beyond
  // what is needed.
  std::recursive_mutex m_reserveLock;
  unsigned m_inFlight = 0;
};
