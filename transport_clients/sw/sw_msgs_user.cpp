// Validity rules of the user and service-mode messages.
#include "sw/internal/sw_msgs_user.h"

namespace xTransportClientSW {

bool eMsgServiceMode::IsValid() const {
  return !isReadOnlyMode || xBase::IsValidEnum(readOnlyModeReason);
}

bool eMsgUserCheck::IsValid() const { return requestId != -1 && IsSet(userLogin); }

bool eMsgUserCheckAck::IsValid() const { return requestId != -1 && xBase::IsValidEnum(result); }

bool eMsgUserPhoneNumberSet::IsValid() const {
  return requestId != -1 && IsSet(userLogin) && IsSet(phoneNumber);
}

bool eMsgUserPhoneNumberSetAck::IsValid() const {
  return requestId != -1 && xBase::IsValidEnum(result);
}

}  // namespace xTransportClientSW
