// Delivery statuses of resources: per addressee and per device, whether the
// download was refused, is running, is complete, or the resource was read.
//
// The service pushes each change as M_RESOURCE_DELIVERY_STATUS_UPDATE (the
// client acknowledges with the same updateId) and answers
// M_RESOURCE_DELIVERY_STATUSES_REQ with every delivery record of one
// resource. One record is an eDeliveryInfo; on the wire it is an
// eMDDeliveryInfo, an array item (UNIVERSAL SEQUENCE) of eMDDeliveryInfos.
#pragma once

#include <cstdint>
#include <string>

#include "zvk_advanced/der_record.h"
#include "base/protocol_enums.h"
#include "sw/internal/sw_msg.h"

namespace xTransportClientSW {

// One delivery record: who, on which device, reached which state when.
class eDeliveryInfo {
 public:
  eDeliveryInfo() = default;
  eDeliveryInfo(const eDeliveryInfo&) = default;
  eDeliveryInfo& operator=(const eDeliveryInfo&) = default;
  virtual ~eDeliveryInfo() = default;

  // An addressee, a device, named appType and status, and a time.
  virtual bool IsValid() const;
  // "addressee/"%1%", deviceInfo/"%2%", deviceName/"%3%", deviceDesc/"%4%",
  // appType/%5%, location/"%6%", dateTime/%7%, status/%8%".
  std::string ToString() const;

  ZVK_SW_VALUE_FIELDS((std::string, addressee, "", kFieldQuoted),
                      (std::string, deviceInfo, "", kFieldQuoted),
                      (std::string, deviceName, "", kFieldQuoted),
                      (std::string, deviceDesc, "", kFieldQuoted),
                      (xBase::eAppType, appType, kUnsetEnum, kFieldPlain),
                      (std::string, location, "", kFieldQuoted),
                      (uint64_t, dateTime, 0, kFieldPlain),
                      (xBase::eResourceDeliveryState, status, kUnsetEnum, kFieldPlain))
};

// The DER record of one delivery record: fields 0 to 7 in the order above.
class eMDDeliveryInfo : public xDer::eASNConstruct, public iFieldList {
 public:
  eMDDeliveryInfo() = default;
  explicit eMDDeliveryInfo(const eDeliveryInfo& info) : value(info) {}

  // The delivery record's text.
  std::string ToString() const override { return value.ToString(); }
  // The delivery record's validity.
  bool IsValid() const override { return value.IsValid(); }
  void WriteFields(IO::eStream& stream) override;
  // Tags 0 to 7; -1 for any other.
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;
  void VisitFields(eFieldVisitor& visitor) override { value.VisitFields(visitor); }

  eDeliveryInfo value;
};

// The delivery records of one resource; no item limit.
class eMDDeliveryInfos : public xDer::eASNArrayOf<eMDDeliveryInfo> {
 public:
  eMDDeliveryInfos() : xDer::eASNArrayOf<eMDDeliveryInfo>(-1) {}
};

// M_RESOURCE_DELIVERY_STATUS_UPDATE (610, to client, pushed): one delivery
// record of one resource changed; its fields travel flat.
class eMsgResourceDeliveryStatusUpdate final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceDeliveryStatusUpdate, M_RESOURCE_DELIVERY_STATUS_UPDATE, eMsg)
  ZVK_SW_FIELDS((int32_t, updateId, -1, kFieldPlain),
                (std::string, link, "", kFieldPlain),
                (std::string, userLogin, "", kFieldPlain),
                (std::string, deviceInfo, "", kFieldPlain),
                (std::string, deviceName, "", kFieldPlain),
                (std::string, deviceDesc, "", kFieldPlain),
                (xBase::eAppType, appType, kUnsetEnum, kFieldPlain),
                (std::string, location, "", kFieldPlain),
                (uint64_t, dateAndTime, 0, kFieldPlain),
                (xBase::eResourceDeliveryState, status, kUnsetEnum, kFieldPlain))
  // An update id, link, login and device, named appType and status, and a
  // time; deviceName, deviceDesc and location may be empty.
  bool IsValid() const override;
};

// M_RESOURCE_DELIVERY_STATUS_UPDATE_ACK (611, from client).
class eMsgResourceDeliveryStatusUpdateAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceDeliveryStatusUpdateAck, M_RESOURCE_DELIVERY_STATUS_UPDATE_ACK,
                 eMsg)
  ZVK_SW_FIELDS((int32_t, updateId, -1, kFieldPlain))
  bool IsValid() const override;
};

// M_RESOURCE_DELIVERY_STATUSES_REQ (612, from client): every delivery record
// of a resource.
class eMsgResourceDeliveryStatusesReq final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceDeliveryStatusesReq, M_RESOURCE_DELIVERY_STATUSES_REQ, eMsg)
  ZVK_SW_FIELDS((std::string, link, "", kFieldPlain))
  bool IsValid() const override;
};

// M_RESOURCE_DELIVERY_STATUSES_ACK (613, to client).
class eMsgResourceDeliveryStatusesAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceDeliveryStatusesAck, M_RESOURCE_DELIVERY_STATUSES_ACK, eMsg)
  ZVK_SW_FIELDS((std::string, link, "", kFieldPlain),
                (xBase::eResourceDeliveryStatusesResult, result, kUnsetEnum, kFieldPlain),
                (eMDDeliveryInfos, infos, kNewRecord, kFieldPlain))
  // A link, a result other than the unset value (an unnamed one passes),
  // and every record valid (none is fine).
  bool IsValid() const override;
};

}  // namespace xTransportClientSW
