// The ping sender: keeps an idle connection alive.
//
// Every message the processor queues for sending postpones the next ping by
// one period, so a ping goes out only after a full period without any
// outgoing message; received traffic does not postpone it, and nothing here
// watches for silence from the peer. The processor drives it:
//
//   Attach   when the connection is attached: the ping message is built once
//            and the sender registers itself with the processor
//   Start    transport CONNECTED: deadline = now + period
//   Postpone after every queued message (pings included)
//   Update   at the start of every receive step: sends the ping when due
//   Stop     transport DISCONNECTED or CLOSED: deadline 0 (stopped)
//   Detach   when the connection is detached: the ping message is released
//
// Times are ticks of the performance counter; every operation has a form
// that takes the current time, for callers that already read it (and for
// tests). Everything runs on the thread that drives the connection.
#pragma once

#include <atomic>
#include <cstdint>

#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/internal/tcp_msg_processor_base.h"
#include "zvk_base/referenced.h"

namespace xTCP {

class ePingSender : public eReferenced {
 public:
  // `period` in seconds; 0 or less never sends.
  explicit ePingSender(float period);
  ePingSender(const ePingSender&) = delete;
  ePingSender& operator=(const ePingSender&) = delete;
  // Detaches.
  ~ePingSender() override;

  // A new ping message (one reference).
  virtual eMsg* MakePingMsg() = 0;

  // Captures the processor, builds the ping message and registers with the
  // processor. False when no ping message could be made.
  bool Attach(eMsgProcessorBase* processor);
  // Unregisters from the processor and releases it and the ping message;
  // the sender is stopped.
  void Detach();

  void Start() { Start(Now()); }
  void Start(int64_t now);
  void Postpone() { Postpone(Now()); }
  void Postpone(int64_t now);
  void Update() { Update(Now()); }
  // Sends the kept ping through the processor when the deadline has passed,
  // then moves the deadline on (also when the processor refused the ping).
  void Update(int64_t now);
  void Stop() { deadline_.store(0); }

  float GetPeriod() const { return period_.load(); }
  void SetPeriod(float period) { period_.store(period); }
  // The deadline in counter ticks; 0 while stopped.
  int64_t GetDeadline() const { return deadline_.load(); }
  bool IsRunning() const { return deadline_.load() != 0; }
  eMsg* GetPingMsg() const { return ping_.get(); }
  eMsgProcessorBase* GetMsgProcessor() const { return processor_.get(); }

 private:
  static int64_t Now();
  // now + period in counter ticks (never 0).
  int64_t DeadlineFrom(int64_t now) const;
  // Moves a running deadline on to DeadlineFrom(now); a stopped one (0)
  // stays stopped, also when Stop runs on another thread meanwhile.
  void MoveOnIfRunning(int64_t now);

  // Postpone runs on the threads that send, Update and Stop on the owner's:
  // both fields are atomic.
  std::atomic<float> period_;
  std::atomic<int64_t> deadline_{0};
  eReferencedHolder<eMsg> ping_;
  eReferencedHolder<eMsgProcessorBase> processor_;
};

}  // namespace xTCP

namespace xDer {

// The ping sender over M_SYSTEM_PING from the system registry.
class ePingSender : public xTCP::ePingSender {
 public:
  explicit ePingSender(float period) : xTCP::ePingSender(period) {}
  xTCP::eMsg* MakePingMsg() override;
};

}  // namespace xDer
