// Main-service messages of the connection and the lobby: version check,
// connect with the exchange of RSA public keys, registration with its
// approval code, and login.
//
// They travel before the crypto channel is up (type ids below 400). The
// texts marked sealed are RSA-OAEP ciphertexts in lower-case hex under the
// peer's key of this connection (sw_field_crypto.h); the classes carry them
// unchanged. Keys and hashes show in the log only as "1" or "0".
//
// Flow: M_VERSION_CHECK / _ACK, M_CONNECT / _ACK (the service's key arrives),
// then M_REGISTER / _ACK and M_APPROVE_CODE / _ACK, or M_LOGIN / _ACK.
#pragma once

#include <cstdint>
#include <string>

#include "base/md_records.h"
#include "base/protocol_enums.h"
#include "sw/internal/sw_msg.h"

namespace xTransportClientSW {

// M_VERSION_CHECK (0, from client): the client's kind and version.
class eMsgVersionCheck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgVersionCheck, M_VERSION_CHECK, eMsg)
  ZVK_SW_FIELDS((xBase::eAppType, appType, kUnsetEnum, kFieldPlain),
                (std::string, appVersion, "", kFieldPlain))
  // A valid appType and a version text.
  bool IsValid() const override;
};

// M_VERSION_CHECK_ACK (1, to client): whether this version may use the
// service, and the versions it requires and recommends.
class eMsgVersionCheckAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgVersionCheckAck, M_VERSION_CHECK_ACK, eMsg)
  ZVK_SW_FIELDS((bool, isAllowed, false, kFieldPlain),
                (std::string, appVersionRequired, "", kFieldPlain),
                (std::string, appVersionRecommended, "", kFieldPlain))
  // Both version texts present (isAllowed takes part in no rule).
  bool IsValid() const override;
};

// M_CONNECT (2, from client): opens the session on the slot the locator
// named and hands over the client's RSA public key of this connection.
class eMsgConnect final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgConnect, M_CONNECT, eMsg)
  ZVK_SW_FIELDS((std::string, serviceName, "", kFieldPlain),
                (int32_t, swSlotId, -1, kFieldPlain),
                (std::string, clientRSAPublicKey, "", kFieldPresence),
                (std::string, localIp, "", kFieldPlain),
                (std::string, deviceName, "", kFieldPlain),
                (std::string, osVersion, "", kFieldPlain))
  // A slot, a service name, a key, a local address of valid syntax, a
  // device name and an OS version.
  bool IsValid() const override;
};

// M_CONNECT_ACK (3, to client): the outcome and the service's RSA public
// key of this session.
class eMsgConnectAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgConnectAck, M_CONNECT_ACK, eMsg)
  ZVK_SW_FIELDS((xBase::eConnectResult, result, kUnsetEnum, kFieldPlain),
                (std::string, serverRSAPublicKey, "", kFieldPresence | kFieldRequiredOnSuccess))
  // A valid result; on SUCCESS also a key.
  bool IsValid() const override;
};

// M_REGISTER (100, from client): creates the user's account at the service.
class eMsgRegister final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgRegister, M_REGISTER, eMsg)
  ZVK_SW_FIELDS((std::string, loginEmail, "", kFieldSealed),
                (xBase::eAppType, appType, kUnsetEnum, kFieldQuoted),
                (std::string, deviceInfo, "", kFieldSealed),
                (std::string, deviceDesc, "", kFieldSealed | kFieldQuoted))
  // A login, a valid appType and a device text (deviceDesc may be empty).
  bool IsValid() const override;
};

// M_REGISTER_ACK (101, to client).
class eMsgRegisterAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgRegisterAck, M_REGISTER_ACK, eMsg)
  ZVK_SW_FIELDS((xBase::eRegisterResult, result, kUnsetEnum, kFieldPlain),
                (std::string, userPhoneNumberMasked, "", kFieldSealed),
                (bool, isUserAlreadyRegistered, false, kFieldPlain),
                (bool, isUserExternal, false, kFieldPlain),
                (xDer::eASNArrayString, supportedPhoneNumberCountries, kNewRecord, kFieldPlain))
  // A valid result; on SUCCESS also the masked number and at least one
  // country, every one valid.
  bool IsValid() const override;
};

// M_APPROVE_CODE (102, from client): the hash of the code the user got.
class eMsgApproveCode final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgApproveCode, M_APPROVE_CODE, eMsg)
  ZVK_SW_FIELDS((std::string, approveCodeHash, "", kFieldSealed | kFieldPresence))
  bool IsValid() const override;
};

// M_APPROVE_CODE_ACK (103, to client): the anti-brute-force verdict on the
// code.
class eMsgApproveCodeAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgApproveCodeAck, M_APPROVE_CODE_ACK, eMsg)
  ZVK_SW_FIELDS((xTransport::eMDAntiBruteForceResult, antiBruteForceResult,
                 xTransport::eMDAntiBruteForceResult(xBase::eAntiBruteForceResultInfo(
                     xBase::eAntiBruteForceResult::FAIL, 0)),
                 kFieldPlain))
  // The verdict is valid.
  bool IsValid() const override;
};

// M_LOGIN (200, from client): opens an existing account. The fields of
// M_REGISTER; only the log text differs.
class eMsgLogin final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgLogin, M_LOGIN, eMsg)
  ZVK_SW_FIELDS((std::string, loginEmail, "", kFieldSealed),
                (xBase::eAppType, appType, kUnsetEnum, kFieldPlain),
                (std::string, deviceInfo, "", kFieldSealed),
                (std::string, deviceDesc, "", kFieldSealed | kFieldQuoted))
  bool IsValid() const override;
};

// M_LOGIN_ACK (201, to client).
class eMsgLoginAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgLoginAck, M_LOGIN_ACK, eMsg)
  ZVK_SW_FIELDS((xBase::eLoginResult, result, kUnsetEnum, kFieldPlain),
                (bool, isUserExternal, false, kFieldPlain),
                (xDer::eASNArrayString, supportedPhoneNumberCountries, kNewRecord, kFieldPlain))
  // A valid result; on SUCCESS also at least one country, every one valid.
  bool IsValid() const override;
};

}  // namespace xTransportClientSW
