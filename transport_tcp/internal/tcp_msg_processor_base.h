// What the version checker and the ping sender use of a connection's
// message processor.
//
// The message processor of a connection sends messages through its
// transport and drives the small machines of the connection from its receive
// step and its transport-state callbacks. The machines reach back into it
// through this interface only, so they can run against any processor (and a
// test's fake one).
#pragma once

#include "transport_tcp/tcp_msg.h"
#include "zvk_base/referenced.h"

namespace xTCP {

class ePingSender;

class eMsgProcessorBase : public eReferenced {
 public:
  // Queues `msg` for sending, after the validity check and the crypto-channel
  // gate; true when it was queued. The caller keeps its own reference (the
  // processor captures what it keeps).
  virtual bool Send(eMsg* msg) = 0;
  // Installs the ping sender whose Postpone and Update the processor calls,
  // or removes it with null.
  virtual void SetPingSender(ePingSender* sender) = 0;
};

}  // namespace xTCP
