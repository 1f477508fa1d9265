// Registration of the 49 main-service messages.
#include "sw/sw_msg_registry.h"

#include "sw/sw_msgs.h"

namespace xTransportClientSW {

namespace {

// Defines one static entry per listed message type, which ties the type id to the class's Create
// function for MsgCreate to look up.
#define ZVK_SW_REGISTER(name, id, cls) eMsgTypeEntry s_entry_##name(name, &cls::Create);
ZVK_SW_MESSAGE_TYPES(ZVK_SW_REGISTER)
#undef ZVK_SW_REGISTER

}  // namespace

xDer::eMsg* MsgCreate(int32_t type) {
  // Must come before the cast, which would turn -1 into 4294967295.
  if (type < 0) return nullptr;
  return eMsgTypeEntry::Create(static_cast<uint32_t>(type));
}

}  // namespace xTransportClientSW
