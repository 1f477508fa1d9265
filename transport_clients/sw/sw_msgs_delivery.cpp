// Delivery records and the validity rules of the delivery-status messages.
#include "sw/sw_msgs_delivery.h"

namespace xTransportClientSW {

// Defines validity, log text and DER transfer for delivery records, and the validity rules of the
// messages that carry them.
bool eDeliveryInfo::IsValid() const {
  // deviceName, deviceDesc and location take no part in the rule, so they may be empty.
  return IsSet(addressee) && IsSet(deviceInfo) && xBase::IsValidEnum(appType) &&
         xBase::IsValidEnum(status) && dateTime != 0;
}

std::string eDeliveryInfo::ToString() const {
  std::string text;
  // The walk is not const; the log writer only reads.
  const eValueFields<eDeliveryInfo> list(const_cast<eDeliveryInfo&>(*this));
  xFields::AppendText(list, text, false);
  return text;
}

// The codec reaches the fields through VisitFields, which passes on to value, so the wrapper needs
// no field list of its own.
void eMDDeliveryInfo::WriteFields(IO::eStream& stream) { xFields::Write(*this, stream); }

int eMDDeliveryInfo::ReadField(const xDer::eValue& header, const uint8_t* data,
                               uint32_t available, uint32_t& consumed, uint32_t total) {
  return xFields::ReadField(*this, header, data, available, consumed, total);
}

bool eMsgResourceDeliveryStatusUpdate::IsValid() const {
  // Only -1 means unset, so an updateId of 0 is accepted.
  return updateId != -1 && IsSet(link) && IsSet(userLogin) && IsSet(deviceInfo) &&
         xBase::IsValidEnum(appType) && dateAndTime > 0 && xBase::IsValidEnum(status);
}

bool eMsgResourceDeliveryStatusUpdateAck::IsValid() const { return updateId != -1; }

bool eMsgResourceDeliveryStatusesReq::IsValid() const { return IsSet(link); }

bool eMsgResourceDeliveryStatusesAck::IsValid() const {
  // Compares with the unset value alone; IsValidEnum would also turn away a result that has no
  // name here, such as -100.
  return IsSet(link) && result != xBase::InvalidEnum<xBase::eResourceDeliveryStatusesResult>() &&
         infos.IsValid();
}

}  // namespace xTransportClientSW
