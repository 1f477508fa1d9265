// Validity rules of the connection and lobby messages.
#include "sw/sw_msgs_lobby.h"

namespace xTransportClientSW {

// Gives the connection and lobby messages their IsValid rules: requests need their required
// fields, while in the connect, register and login acks the result decides whether more is needed.
bool eMsgVersionCheck::IsValid() const { return xBase::IsValidEnum(appType) && IsSet(appVersion); }

bool eMsgVersionCheckAck::IsValid() const {
  return IsSet(appVersionRequired) && IsSet(appVersionRecommended);
}

bool eMsgConnect::IsValid() const {
  // Slot 0 is valid, as only -1 means unset.
  return swSlotId != -1 && IsSet(serviceName) && IsSet(clientRSAPublicKey) &&
         IsAddressTextValid(localIp) && IsSet(deviceName) && IsSet(osVersion);
}

bool eMsgConnectAck::IsValid() const {
  if (!xBase::IsValidEnum(result)) return false;
  // A refusal passes without a key, because the key is looked at only on SUCCESS.
  return result != xBase::eConnectResult::SUCCESS || IsSet(serverRSAPublicKey);
}

bool eMsgRegister::IsValid() const {
  return IsSet(loginEmail) && xBase::IsValidEnum(appType) && IsSet(deviceInfo);
}

bool eMsgRegisterAck::IsValid() const {
  if (!xBase::IsValidEnum(result)) return false;
  // Other named results carry no further duties, so the number and the countries may be missing.
  if (result != xBase::eRegisterResult::SUCCESS) return true;
  return IsSet(userPhoneNumberMasked) && supportedPhoneNumberCountries.GetSize() > 0 &&
         supportedPhoneNumberCountries.IsValid();
}

bool eMsgApproveCode::IsValid() const { return IsSet(approveCodeHash); }

// There is no separate result field, so the verdict alone decides.
bool eMsgApproveCodeAck::IsValid() const { return antiBruteForceResult.IsValid(); }

bool eMsgLogin::IsValid() const {
  return IsSet(loginEmail) && xBase::IsValidEnum(appType) && IsSet(deviceInfo);
}

bool eMsgLoginAck::IsValid() const {
  if (!xBase::IsValidEnum(result)) return false;
  if (result != xBase::eLoginResult::SUCCESS) return true;
  // A success with no countries fails on the size before the entries are checked.
  return supportedPhoneNumberCountries.GetSize() > 0 && supportedPhoneNumberCountries.IsValid();
}

}  // namespace xTransportClientSW
