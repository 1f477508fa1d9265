// Validity rules of the resource messages.
#include "sw/internal/sw_msgs_resource.h"

namespace xTransportClientSW {

bool eMsgResourceCreate::IsValid() const {
  return requestId != -1 && payloadSize > 0 && addressees.GetSize() > 0;
}

bool eMsgResourceCreateAck::IsValid() const {
  if (!xBase::IsValidEnum(result) || requestId == -1) return false;
  if (result != xBase::eResourceCreateResult::SUCCESS) return true;
  return IsSet(link) && IsSet(resourceServerKeyPart) && createDateTime != 0;
}

bool eMsgResourceCheckReq::IsValid() const { return requestId != -1 && IsSet(link); }

bool eMsgResourceCheckAck::IsValid() const {
  if (requestId == -1 || !xBase::IsValidEnum(result) || !IsSet(link)) return false;
  if (result != xBase::eResourceCheckResult::SUCCESS) return true;
  return IsSet(resourceServerKeyPart) && createDateTime > 0 && IsSet(emailSenderLogin) &&
         addressees.IsValid() && addressees.GetSize() > 0;
}

bool eMsgResourceRecall::IsValid() const { return IsSet(link); }

bool eMsgResourceRecallAck::IsValid() const { return IsSet(link) && xBase::IsValidEnum(result); }

bool eMsgResourceNotice::IsValid() const {
  return requestId != -1 && IsSet(link) && dateAndTime > 0;
}

bool eMsgResourceNoticeAck::IsValid() const { return requestId != -1; }

bool eMsgResourceStatusUpdate::IsValid() const { return dgSessionId != -1; }

bool eMsgResourceSetRead::IsValid() const { return IsSet(link); }

bool eMsgResourceSetReadAck::IsValid() const { return xBase::IsValidEnum(result) && IsSet(link); }

bool eMsgResourcesCreateAliases::IsValid() const {
  return requestId != -1 && IsSet(emailSenderLogin) && links.GetSize() > 0 &&
         addressees.GetSize() > 0;
}

bool eMsgResourcesCreateAliasesAck::IsValid() const {
  if (!xBase::IsValidEnum(result) || requestId == -1) return false;
  return result != xBase::eResourcesCreateAliasesResult::SUCCESS || aliases.GetSize() > 0;
}

}  // namespace xTransportClientSW
