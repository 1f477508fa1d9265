// Main-service messages about users and the service mode: whether a login
// belongs to a user of the service (when a cryptomail is addressed), setting
// a user's phone number, and the service's switch into or out of read-only
// mode.
//
// Every text is plain (nothing sealed). The user messages (500 and up) pass
// only through the crypto channel; M_SERVICE_MODE (300) may come before it.
#pragma once

#include <cstdint>
#include <string>

#include "base/protocol_enums.h"
#include "sw/internal/sw_msg.h"

namespace xTransportClientSW {

// M_SERVICE_MODE (300, to client, pushed): read-only mode on or off.
class eMsgServiceMode final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgServiceMode, M_SERVICE_MODE, eMsg)
  ZVK_SW_FIELDS((bool, isReadOnlyMode, false, kFieldPlain),
                (xBase::eServiceReadOnlyModeReason, readOnlyModeReason, kUnsetEnum, kFieldPlain))
  // Leaving read-only mode may carry any reason; entering it needs a valid
  // one.
  bool IsValid() const override;
};

// M_USER_CHECK (500, from client): the login (lower case) to look up.
class eMsgUserCheck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgUserCheck, M_USER_CHECK, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (std::string, userLogin, "", kFieldPlain))
  bool IsValid() const override;
};

// M_USER_CHECK_ACK (501, to client): what the login is to the service.
class eMsgUserCheckAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgUserCheckAck, M_USER_CHECK_ACK, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (xBase::eUserCheckResult, result, kUnsetEnum, kFieldPlain))
  bool IsValid() const override;
};

// M_USER_PHONE_NUMBER_SET (502, from client): the phone number of a login,
// as the user entered it.
class eMsgUserPhoneNumberSet final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgUserPhoneNumberSet, M_USER_PHONE_NUMBER_SET, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (std::string, userLogin, "", kFieldPlain),
                (std::string, phoneNumber, "", kFieldPlain))
  bool IsValid() const override;
};

// M_USER_PHONE_NUMBER_SET_ACK (503, to client).
class eMsgUserPhoneNumberSetAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgUserPhoneNumberSetAck, M_USER_PHONE_NUMBER_SET_ACK, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (xBase::eUserPhoneNumberSetResult, result, kUnsetEnum, kFieldPlain))
  bool IsValid() const override;
};

}  // namespace xTransportClientSW
