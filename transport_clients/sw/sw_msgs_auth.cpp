// Validity rules of the authorization messages.
#include "sw/internal/sw_msgs_auth.h"

namespace xTransportClientSW {

// Gives the authorization messages their IsValid rules: required ids, hashes and times must be
// set, and in some acks the result decides which further fields are needed.
bool eMsgAuthSet::IsValid() const { return requestId != -1 && IsSet(authHash); }

bool eMsgAuthSetAck::IsValid() const { return requestId != -1 && xBase::IsValidEnum(result); }

bool eMsgAuthCheck::IsValid() const { return requestId != -1 && IsSet(authHash); }

bool eMsgAuthCheckAck::IsValid() const {
  if (requestId == -1 || !xBase::IsValidEnum(result)) return false;
  if (result == xBase::eAuthCheckResult::FAILED && !antiBruteForceResult.IsValid()) return false;
  // Results from 0 up need the service's key, SUCCESS_USER_AUTH_OBSOLETE among them; negative ones
  // pass without it.
  if (static_cast<int>(result) >= 0 && !IsSet(serverECPublicKey)) return false;
  return true;
}

bool eMsgAuthRestoreStartAck::IsValid() const {
  using eResult = xBase::eAuthRestoreStartResult;
  if (!xBase::IsValidEnum(result)) return false;
  if (result == eResult::BLOCKED_BY_BRUTE_FORCE_CHECKER && !antiBruteForceResult.IsValid()) {
    return false;
  }
  // A time of 0 counts as unset, and only this result needs one.
  if (result == eResult::WAIT_ADMIN_PERMISSION && dateTimeOfAdminPermisionRequest == 0) {
    return false;
  }
  return true;
}

bool eMsgAuthExpiry::IsValid() const { return expiryDateTime != 0; }

}  // namespace xTransportClientSW
