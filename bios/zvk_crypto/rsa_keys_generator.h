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

#include "zvk_crypto/cryptopp_rsa.h"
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

  const std::string& GetPublicKey() const { return public_key_; }
  const std::string& GetPrivateKey() const { return private_key_; }

 private:
  std::string public_key_;
  std::string private_key_;
};

// A waiting request: the caller's id and target (captured while the request
// exists).
class eRSAKeyPairRequest : public eReferenced {
 public:
  eRSAKeyPairRequest(int32_t id, eReferenced* target);
  ~eRSAKeyPairRequest() override;

  int32_t GetId() const { return id_; }
  int GetKey() const { return id_; }  // key of the request list
  eReferenced* GetTarget() const { return target_.get(); }

 private:
  const int32_t id_;
  const eReferencedHolder<eReferenced> target_;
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
  bool MayExceedPoolLimit() override { return may_exceed_pool_limit_; }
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

  eRSAKeysGeneratorBase* const owner_;
  const bool may_exceed_pool_limit_;
  mutable eCriticalSection lock_;  // guards the state and suspension time
  int32_t state_ = kNew;
  int64_t suspended_at_ = 0;
  eThreadSignal signal_;
  xCrypt::eRSAKeysGenerator* generator_;
};

// The workers, owned (deleted with the list).
class eRSAKeysGenThreads : public eVectorGeneric<eRSAKeysGenThread> {
 public:
  explicit eRSAKeysGenThreads(eRSAKeysGeneratorBase* owner) : owner_(owner) {}
  eRSAKeysGeneratorBase* GetOwner() const { return owner_; }

 private:
  eRSAKeysGeneratorBase* const owner_;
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
  int32_t GetState() const { return state_; }
  unsigned GetStockCount() const;
  unsigned GetRequestCount() const;
  unsigned GetWorkerCount() const { return static_cast<unsigned>(workers_.size()); }
  // Workers starting or generating.
  unsigned GetActiveWorkerCount() const;
  unsigned GetSuspendedWorkerCount() const;

  unsigned GetPermanentThreads() const { return permanent_threads_; }
  unsigned GetMaxThreads() const { return max_threads_; }
  unsigned GetStockMin() const { return stock_min_; }
  unsigned GetStockMax() const { return stock_max_; }
  unsigned GetServeLimit() const { return serve_limit_; }

 protected:
  eRSAKeyPairs& Stock() { return stock_; }
  eRSAKeyPairRequests& Requests() { return requests_; }
  eRSAKeysGenThreads& Workers() { return workers_; }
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

  int32_t state_ = kIdle;
  unsigned permanent_threads_;
  unsigned max_threads_;
  float check_period_;
  float suspension_life_;
  eRSAKeysGenThreads workers_;
  uint64_t next_check_ = 0;
  unsigned stock_min_;
  unsigned stock_max_;
  unsigned serve_limit_;
  eRSAKeyPairs stock_;
  eRSAKeyPairRequests requests_;
  eRSAKeyPairs_t batch_;
  eThreadBreaker* owner_breaker_;
  eThreadPool* thread_pool_;

  // Pairs being generated now; checked and changed together with the stock
  // count under reserve_lock_, so that workers never fill the stock beyond
  // what is needed.
  std::recursive_mutex reserve_lock_;
  unsigned in_flight_ = 0;
};
