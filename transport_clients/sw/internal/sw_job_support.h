// What the jobs of both ends of the main service protocol share: typed
// creation of a message, the list form of a string array, and the rules
// for a session's sealed fields (a received field that does not open ends
// the connection; a field that cannot be sealed keeps the message from
// going out).
//
//   auto* m = MakeMsg<eMsgConnectAck>(M_CONNECT_ACK);
//   if (m == nullptr) return false;
//   m->result = result;
//   return SealAndSendOn(*this, GetSessionClient(), m);
//
// The session type S is eSessionSW or eSessionClient: anything with
// SealOutgoing, OpenIncoming and OnProtocolError.
#pragma once

#include "sw/internal/sw_msg.h"
#include "sw/sw_msg_registry.h"
#include "transport/transport_session.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/strings.h"

namespace xTransportClientSW {

// A new message of the type as its class, or null.
template <class M>
M* MakeMsg(eMsgType type) {
  return static_cast<M*>(MsgCreate(type));
}

// The strings of an array field as a list.
inline eStrings ToList(const xDer::eASNArrayString& array) {
  eStrings list;
  array.ToStrings(list);
  return list;
}

// Opens the sealed fields of a message received on `session`; false after
// a protocol error (the connection is being closed).
template <class S>
bool OpenReceivedOn(S* session, eMsg& msg) {
  if (session->OpenIncoming(msg)) return true;
  session->OnProtocolError(msg.GetName());
  return false;
}

// Seals the message's sensitive fields for `session` and sends it through
// `job`; releases the message. False when a field could not be sealed or
// the session refused the message.
template <class S>
bool SealAndSendOn(xTransport::eJob& job, S* session, eMsg* msg) {
  const eReferencedHolder<eMsg> created = AdoptRef(msg);  // the creator's reference
  if (msg == nullptr) return false;
  bool sent = false;
  if (session->SealOutgoing(*msg)) {
    sent = job.Send(msg);
  } else {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("SW / %1% not sent: a sealed field has no usable key") %
                           msg->GetName());
  }
  return sent;
}

}  // namespace xTransportClientSW
