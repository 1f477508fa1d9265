// Transport threads: the threads that move bytes between sockets and the
// buffers of their transports.
//
// A transport thread polls the sockets of its transports and, for every
// socket that is ready, lets its transport read into the receive buffer or
// write from the send buffer; on a hang-up it moves the transport to
// DISCONNECTING. Everything else (the state machine, decoding, dispatch)
// runs on the transport's owner thread, which the transport wakes after
// every transfer through the owner's thread breaker.
//
//   eTransportThreadSingle    the private thread of one stand-alone client,
//                             named "<owner>_THREAD";
//   eTransportThread          one of a pool of threads, "<owner>_THREAD_<id>";
//   eTransportThreadsManager  places the transports of a clients manager or
//                             a server on its pool threads: a new transport
//                             goes to the least-loaded thread that is not
//                             full, a thread is started when none can take
//                             it, one more is started ahead of need when the
//                             average load reaches loadToStartNew, and a
//                             thread that loses its last transport stops.
//
// Each thread has a wake-up descriptor (an eventfd) in its poll set. It is
// signalled when a transport is added or removed or changes state, when
// bytes are left in the send buffer of one of its transports (a writer that
// sent everything itself does not wake it), and when the thread is stopped.
// A thread with nothing to do therefore blocks until a socket or the waker
// is ready and costs nothing while its connections are idle; the timers of
// a connection (ping, reconnect, time-outs) run on the owner's thread, which
// sleeps until the earliest of them. The short time-out settings
// ("zvk_transport_tcp_thread...SelectTimeoutShort") still apply while TLS
// holds decrypted data; the others bound the wait only of a thread whose
// waker could not be created.
//
//   xTCP::eTransportThreadsManager threads("DG", 8, 0.75f, 100, &pool, false);
//   threads.AddTransport(transport);     // owner connected or accepted it
//   ...
//   threads.RemoveTransport(transport);  // owner dropped it
//   threads.StopAll();                   // every thread stopped and joined
//
// Lock order: the manager's lock, then a thread's transport vector.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "transport_tcp/tcp_socket_buffer.h"
#include "transport_tcp/internal/tcp_sockets_selector.h"
#include "transport_tcp/tcp_transport.h"
#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread.h"

namespace xTCP {

// The locked vector of a thread's transports (each captured), and its
// unlocked form for the loop's private copy.
class eTransports : public eSTRefVectorGeneric<eTransport> {};
using eTransports_t = eRefVectorGeneric<eTransport>;

// A wake-up descriptor for a poll loop: an eventfd that another thread
// signals and the loop drains. Without one (creation failed) Fd() is -1 and
// the loop falls back to its time-outs.
class ePollWaker {
 public:
  ePollWaker();
  ~ePollWaker();
  ePollWaker(const ePollWaker&) = delete;
  ePollWaker& operator=(const ePollWaker&) = delete;

  // Makes the descriptor readable (any thread).
  void Signal();
  // Reads the descriptor empty (the loop, after it became readable).
  void Drain();
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// What both kinds of transport thread share: the thread runner, the poll
// wrapper and its wake-up, and the data-write handler that the thread
// installs on the send buffer of every transport it serves.
class eTransportThreadBase : public eThreadRunner, public eSocketBufferOutcome::eDataWriteHandler {
 public:
  // `pool` (not owned) runs the thread; with `wakeOwnersEachRound` the
  // thread wakes the owner of every transport after every pass of its loop.
  eTransportThreadBase(const std::string& name, eThreadPool* pool, bool wakeOwnersEachRound);
  ~eTransportThreadBase() override;

  // The pool always grants a transport thread.
  bool MayExceedPoolLimit() override { return true; }
  // Wakes the loop (so that it sees the stop at once), then joins.
  void Finish() override;
  // OnBegin, Loop, OnEnd.
  void Run() override;

  // Installs the thread as the data-write handler of the transport's send
  // buffer and wakes the loop; true.
  virtual bool AddTransport(eTransport* transport);
  // Removes the data-write handler and wakes the loop.
  virtual void RemoveTransport(eTransport* transport);

  // Bytes were written to the send buffer of one of the thread's transports:
  // wakes the loop when it waits, so that the bytes are polled for at once.
  void OnDataWrite() override;

  // Wakes the loop when it waits (the selector's wake hook and the
  // wake-up descriptor).
  void WakePoll();

  bool GetWakeOwnersEachRound() const { return wake_owners_each_round_; }
  // Number of loop passes so far (for tests and diagnostics).
  uint64_t GetPassCount() const { return passes_.load(); }

 protected:
  virtual void OnBegin();
  // The thread's work until the stop flag is set.
  virtual void Loop() = 0;
  virtual void OnEnd();

  // Polls the first `count` entries of `entries`, whose size must be at
  // least count + 1: the entry after them is the wake-up descriptor's. Waits
  // at most `timeoutMs`; a wake-up ends the wait early. The number of ready
  // transport entries (0 when only the wake-up came or on a signal), or -1
  // on an error.
  int PollTransports(std::vector<pollfd>& entries, int count, int timeoutMs);
  // Sleeps until woken; up to `ms` when the thread has no waker.
  void IdleSleep(int ms);
  // The longest wait of a loop with nothing to do: no limit (-1) with a
  // working waker, else (and when owners are woken after every pass)
  // `settingMs`.
  int WaitLimit(int settingMs) const;
  // The socket work of one polled transport: a hang-up closes it and wakes
  // its owner; readable (or TLS data pending) receives; writable sends what
  // the socket takes (several TLS records in one pass). A
  // readable socket that gives nothing (end of stream, a TLS record that
  // is not data) wakes the owner so that its next update step sees it.
  static void ServeTransport(eTransport* transport, short revents, bool pending);
  // True in the states whose sockets are polled: CONNECTING, CONNECTED,
  // CLOSING, DISCONNECTING.
  static bool IsServedState(int state);
  // The poll entry of a transport; a transport in a state with nothing to
  // move any more (DISCONNECTING and after) gets fd -1, which poll skips,
  // so a socket at its end of stream cannot spin the loop.
  static void MakePollRequest(eTransport* transport, pollfd& entry, bool& pending);
  void CountPass() { passes_.fetch_add(1, std::memory_order_relaxed); }
  // The loop let go of every transport it held before the change numbered
  // `change` (its private copy or its pass): a remover waiting in
  // WaitReleased may return.
  void MarkReleased(uint64_t change);
  // A new change number (an add or a remove), and the latest one.
  uint64_t NextChange() { return changes_.fetch_add(1) + 1; }
  uint64_t CurrentChange() const { return changes_.load(); }
  // Waits until the loop has let go of what it held before `change`, so
  // that a removed transport (and what it points to, such as its owner's
  // breaker) is no longer touched once RemoveTransport returns. Nothing to
  // wait for on the loop's own thread or when the loop does not run.
  void WaitReleased(uint64_t change);
  // Marks the start of a wait (before the poll set is built): a wake-up
  // from then on is signalled. PollTransports ends it.
  void BeginWait() { waiting_.store(true); }

  eSocketsSelector selector_;

 private:
  void EndWait(bool woken);

  const bool wake_owners_each_round_;
  ePollWaker waker_;
  std::atomic<bool> waiting_{false};
  std::atomic<bool> signalled_{false};
  std::atomic<uint64_t> passes_{0};
  std::atomic<uint64_t> changes_{0};
  std::atomic<uint64_t> released_{0};
  std::atomic<bool> looping_{false};
  std::atomic<std::thread::id> loop_thread_{};  // written by the loop, read by removers
};

// The private transport thread of one stand-alone client: one transport at
// a time.
class eTransportThreadSingle : public eTransportThreadBase {
 public:
  // Named "<ownerName>_THREAD".
  eTransportThreadSingle(const std::string& ownerName, eThreadPool* pool, bool wakeOwnersEachRound);
  ~eTransportThreadSingle() override;

  // Captures the transport (replacing one held before).
  bool AddTransport(eTransport* transport) override;
  // Releases the transport when it is the one held.
  void RemoveTransport(eTransport* transport) override;

  // The transport held (a new reference), or null.
  eTransport* CaptureTransport() const;

 protected:
  void Loop() override;

 private:
  mutable eCriticalSection lock_;
  eReferencedHolder<eTransport> transport_ GUARDED_BY(lock_);
};

// One pooled transport thread of a threads manager.
class eTransportThread : public eReferenced, public eTransportThreadBase {
 public:
  // Named "<ownerName>_THREAD_<id>". `maxTransports` 0 means no limit.
  eTransportThread(const std::string& ownerName, int id, int maxTransports, eThreadPool* pool,
                   bool wakeOwnersEachRound);
  ~eTransportThread() override;

  // False when the thread is full; otherwise the transport joins its
  // vector (captured) and the loop takes a fresh copy; true.
  bool AddTransport(eTransport* transport) override;
  // Takes the transport out of the vector (released).
  void RemoveTransport(eTransport* transport) override;
  // True when the vector held the transport and it was taken out.
  bool RemoveHeldTransport(eTransport* transport);
  // Ends and joins the thread, then lets go of every transport.
  void Stop() override;

  int GetId() const { return id_; }
  void SetId(int id) { id_ = id; }
  int GetMaxTransports() const { return max_transports_; }
  int GetTransportCount() const;
  // Transports / maxTransports; 0 when there is no limit.
  float GetLoad() const;
  bool IsFull() const;
  bool IsEmpty() const { return GetTransportCount() == 0; }

 protected:
  void Loop() override;

 private:
  int id_;
  const int max_transports_;
  eTransports transports_;
  std::atomic<bool> changed_{false};
};

// The manager's threads keyed by id; taking a thread out stops it before
// it is released.
class eTransportThreads : public eRefVector_t<eTransportThread, int> {
 public:
  int GetKey(const eTransportThread* thread) const override { return thread->GetId(); }
  void ReleaseItem(eTransportThread** slot) override;
};

// Spreads transports over a pool of transport threads.
class eTransportThreadsManager {
 public:
  // `name` names the threads; at most `maxThreads` threads; a new thread is
  // started ahead of need after an add that brings the average load to
  // `loadToStartNew` or above; every thread takes `maxTransportsPerThread`
  // transports (0 = no limit). `pool` (not owned) runs them.
  eTransportThreadsManager(const std::string& name, unsigned int maxThreads, float loadToStartNew,
                           int maxTransportsPerThread, eThreadPool* pool, bool wakeOwnersEachRound);
  // Stops every thread.
  virtual ~eTransportThreadsManager();
  eTransportThreadsManager(const eTransportThreadsManager&) = delete;
  eTransportThreadsManager& operator=(const eTransportThreadsManager&) = delete;

  // Places the transport on a thread and stores that thread's id in it;
  // false when no thread can take it (maxThreads reached, all full).
  bool AddTransport(eTransport* transport);
  // Takes the transport off its thread (nothing for thread id -1) and sets
  // its thread id to -1; a thread left empty is stopped and dropped.
  void RemoveTransport(eTransport* transport);
  // Stops and drops every thread.
  void StopAll();
  // A new running thread added to the manager (a new reference for the
  // caller), or null when maxThreads is reached or it could not start.
  eTransportThread* CreateThread();

  const std::string& GetName() const { return name_; }
  unsigned int GetMaxThreads() const { return max_threads_; }
  float GetLoadToStartNew() const { return load_to_start_new_; }
  int GetMaxTransportsPerThread() const { return max_transports_per_thread_; }

  // Snapshot for tests and diagnostics: thread ids and their transport
  // counts, in vector order.
  struct eThreadInfo {
    int id;
    int transports;
  };
  std::vector<eThreadInfo> GetThreadInfos() const;
  size_t GetThreadCount() const;
  // The thread with the id (a new reference), or null.
  eTransportThread* FindThread(int id) const;

 private:
  // The next free thread id (1, 2, ... 2147483645, then 0 ...); -1 when
  // every id is taken.
  int NextThreadId() REQUIRES(lock_);

  static constexpr int kIdBound = 2147483646;

  const std::string name_;
  const unsigned int max_threads_;
  const float load_to_start_new_;
  const int max_transports_per_thread_;
  eThreadPool* const pool_;
  const bool wake_owners_each_round_;
  mutable eCriticalSection lock_;
  eTransportThreads threads_ GUARDED_BY(lock_);
  int id_counter_ GUARDED_BY(lock_) = 0;
};

}  // namespace xTCP
