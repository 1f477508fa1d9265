// The protocol-version check at the start of every connection.
//
// Both ends send M_SYSTEM_PROTOCOL_VERSION as soon as the transport is
// connected, and accept only a peer that announces exactly their own
// version. The peer's first message must be its announcement: until the
// check is decided, the message processor hands every received message to
// OnMessage instead of passing it on.
//
//   state  0 idle --Start--> 1 own version sent --OnMessage--> 3 agreed
//            \--OnMessage--> 2 peer's version received --Start--> 3 agreed
//   any wrong message, or a version that cannot be sent: 4 failed
//
// 3 and 4 are final until Reset (the transport disconnected or closed), so a
// reconnect checks again. Everything runs on the thread that drives the
// connection; the checker has no lock.
//
// Each protocol derives its checker from xDer::eVersionChecker and gives its
// version number:
//
//   class eMainVersionChecker : public xDer::eVersionChecker {
//     int32_t GetVersion() const override { return 2; }
//   };
#pragma once

#include <cstdint>

#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/internal/tcp_msg_processor_base.h"
#include "zvk_base/referenced.h"

namespace xTCP {

class eVersionChecker : public eReferenced {
 public:
  enum eState : int {
    STATE_IDLE = 0,
    STATE_SENT = 1,      // own version sent
    STATE_RECEIVED = 2,  // the peer's version arrived first
    STATE_AGREED = 3,
    STATE_FAILED = 4,
  };

  eVersionChecker() = default;
  eVersionChecker(const eVersionChecker&) = delete;
  eVersionChecker& operator=(const eVersionChecker&) = delete;
  // Releases the message processor.
  ~eVersionChecker() override;

  // The own protocol version.
  virtual int32_t GetVersion() const = 0;
  // A new version announcement carrying `version` (one reference).
  virtual eMsg* MakeVersionMsg(int32_t version) = 0;
  // True when `msg` announces exactly `version`.
  virtual bool IsVersionOk(const eMsg* msg, int32_t version) const = 0;

  // Captures the connection's message processor (releasing one held before).
  void Attach(eMsgProcessorBase* processor);
  // Releases the message processor.
  void Detach();
  eMsgProcessorBase* GetMsgProcessor() const { return processor_.get(); }

  // The transport became CONNECTED: sends the own version.
  void Start();
  // A received message while the check is not decided.
  void OnMessage(const eMsg* msg);
  // The transport disconnected or closed: back to idle.
  void Reset() { state_ = STATE_IDLE; }

  int GetState() const { return state_; }
  // The check is decided (agreed or failed): messages go on past the checker.
  bool IsDone() const { return state_ == STATE_AGREED || state_ == STATE_FAILED; }
  bool IsAgreed() const { return state_ == STATE_AGREED; }
  bool IsFailed() const { return state_ == STATE_FAILED; }

 private:
  int state_ = STATE_IDLE;
  eReferencedHolder<eMsgProcessorBase> processor_;
};

}  // namespace xTCP

namespace xDer {

// The checker over the system message M_SYSTEM_PROTOCOL_VERSION; each
// protocol adds GetVersion.
class eVersionChecker : public xTCP::eVersionChecker {
 public:
  xTCP::eMsg* MakeVersionMsg(int32_t version) override;
  bool IsVersionOk(const xTCP::eMsg* msg, int32_t version) const override;
};

}  // namespace xDer
