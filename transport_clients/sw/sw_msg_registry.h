// The registry of the main-service messages: from a type id to a new
// message of that type.
//
// Every one of the 49 types of ZVK_SW_MESSAGE_TYPES registers its factory at
// start-up, keyed by its type id in decimal. The main service's message
// encoder calls MsgCreate for every incoming type outside the system range,
// and the senders call it to create every outgoing message:
//
//   xDer::eMsg* msg = xTransportClientSW::MsgCreate(xTransportClientSW::M_USER_CHECK);
//   auto* check = static_cast<xTransportClientSW::eMsgUserCheck*>(msg);
//   check->requestId = 7;
//   ...
//   msg->Release();
//
// The registry is filled before any thread runs and only read afterwards.
#pragma once

#include <cstdint>

#include "sw/internal/sw_msg.h"
#include "transport_tcp/tcp_msg_registry.h"

namespace xTransportClientSW {

// The registry entries of the main-service messages.
using eMsgTypeEntry = xDer::eMsgEntry<eMsgType>;

// A new message of the type with one reference owned by the caller, or null
// when no message has that type id (or memory runs out).
xDer::eMsg* MsgCreate(int32_t type);

}  // namespace xTransportClientSW
