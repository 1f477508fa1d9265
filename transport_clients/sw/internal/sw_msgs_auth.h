// Main-service messages of authorization: setting the authorization hash of
// a new account, checking it on later sessions, starting its restoration,
// and the service's notice of when the authorization expires.
//
// All travel through the crypto channel (type ids 400 and up). The client
// seals authHash under the service's RSA key; the service seals
// serverECPublicKey and userPhoneNumberMasked under the client's key. The
// hash and the key show in the log only as "1" or "0".
#pragma once

#include <cstdint>
#include <string>

#include "base/md_records.h"
#include "base/protocol_enums.h"
#include "sw/internal/sw_msg.h"

namespace xTransportClientSW {

// M_AUTH_SET (400, from client): the authorization hash to store.
class eMsgAuthSet final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgAuthSet, M_AUTH_SET, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (std::string, authHash, "", kFieldSealed | kFieldPresence))
  bool IsValid() const override;
};

// M_AUTH_SET_ACK (401, to client). The key takes part in no validity rule,
// also on success; a consumer treats a success without it as a failure
// (LacksRequiredField, sw_field_crypto.h).
class eMsgAuthSetAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgAuthSetAck, M_AUTH_SET_ACK, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (xBase::eAuthSetResult, result, kUnsetEnum, kFieldPlain),
                (std::string, serverECPublicKey, "",
                 kFieldSealed | kFieldPresence | kFieldRequiredOnSuccess))
  bool IsValid() const override;
};

// M_AUTH_CHECK (402, from client): the authorization hash to check.
class eMsgAuthCheck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgAuthCheck, M_AUTH_CHECK, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (std::string, authHash, "", kFieldSealed | kFieldPresence))
  bool IsValid() const override;
};

// M_AUTH_CHECK_ACK (403, to client).
class eMsgAuthCheckAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgAuthCheckAck, M_AUTH_CHECK_ACK, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (xBase::eAuthCheckResult, result, kUnsetEnum, kFieldPlain),
                (xTransport::eMDAntiBruteForceResult, antiBruteForceResult,
                 xTransport::eMDAntiBruteForceResult(xBase::eAntiBruteForceResultInfo(
                     xBase::eAntiBruteForceResult::FAIL, 0)),
                 kFieldPlain),
                (std::string, serverECPublicKey, "",
                 kFieldSealed | kFieldPresence | kFieldRequiredOnSuccess))
  // A request id and a valid result; on FAILED a valid verdict; on SUCCESS
  // and SUCCESS_USER_AUTH_OBSOLETE a key.
  bool IsValid() const override;
};

// M_AUTH_RESTORE_START (404, from client): no fields; any field in a
// received one is an error.
class eMsgAuthRestoreStart final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgAuthRestoreStart, M_AUTH_RESTORE_START, eMsg)
  void VisitFields(eFieldVisitor&) override {}
};

// M_AUTH_RESTORE_START_ACK (405, to client). No request id.
class eMsgAuthRestoreStartAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgAuthRestoreStartAck, M_AUTH_RESTORE_START_ACK, eMsg)
  ZVK_SW_FIELDS((xBase::eAuthRestoreStartResult, result, kUnsetEnum, kFieldPlain),
                (xTransport::eMDAntiBruteForceResult, antiBruteForceResult,
                 xTransport::eMDAntiBruteForceResult(xBase::eAntiBruteForceResultInfo(
                     xBase::eAntiBruteForceResult::FAIL, 0)),
                 kFieldPlain),
                (uint64_t, dateTimeOfAdminPermisionRequest, 0, kFieldPlain),
                (std::string, userPhoneNumberMasked, "", kFieldSealed))
  // A valid result; when BLOCKED_BY_BRUTE_FORCE_CHECKER a valid verdict;
  // when WAIT_ADMIN_PERMISSION the time of the request.
  bool IsValid() const override;
};

// M_AUTH_CHANGE_EXPIRY (408, to client, pushed): when the authorization
// expires.
class eMsgAuthExpiry final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgAuthExpiry, M_AUTH_CHANGE_EXPIRY, eMsg)
  ZVK_SW_FIELDS((uint64_t, expiryDateTime, 0, kFieldPlain))
  bool IsValid() const override;
};

}  // namespace xTransportClientSW
