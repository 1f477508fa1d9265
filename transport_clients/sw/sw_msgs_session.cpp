// Validity rules of the data-gateway session messages.
#include "sw/internal/sw_msgs_session.h"

namespace xTransportClientSW {

bool eMsgResourceSessionCreate::IsValid() const { return IsSet(link); }

bool eMsgResourceUploadSessionCreateAck::IsValid() const {
  if (!xBase::IsValidEnum(result) || !IsSet(link)) return false;
  if (result != xBase::eResourceUploadSessionCreateResult::SUCCESS) return true;
  return IsAddressTextValid(dgAddress) && IsSet(dgSessionKey) && dgSessionId != -1;
}

bool eMsgResourceDownloadSessionCreateAck::IsValid() const {
  if (!xBase::IsValidEnum(result) || !IsSet(link)) return false;
  if (result != xBase::eResourceDownloadSessionCreateResult::SUCCESS) return true;
  return IsAddressTextValid(dgAddress) && IsSet(dgSessionKey) && dgSessionId != -1 &&
         resourceSize > 0;
}

bool eMsgResourceSessionDestroy::IsValid() const {
  return IsAddressTextValid(dgAddress) && dgSessionId != -1;
}

}  // namespace xTransportClientSW
