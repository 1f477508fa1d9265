#include "lobby_operations.h"

#include <utility>

#include "client_desc.h"
#include "client_impl.h"
#include "crypt.h"
#include "device_info.h"
#include "sw_jobs.h"
#include "sw_session.h"

namespace xClientAPI {

namespace {

using xTransportClientSW::eSessionSW;

// Only an answer to a request that is out may end the operation.
bool IsAwaitingAnswer(const eControlOperation& operation) {
  return operation.GetState() == eLobbyOperationSW::kStateWaiting;
}

// Ends `operation` with `result` (0: success).
void Conclude(eControlOperation& operation, int result) {
  if (result == 0) {
    operation.SetState(eControlOperation::FINISHED);
  } else {
    operation.Finish(result);
  }
}

}  // namespace

// ---- eLobbyOperationApproveCode ----

eLobbyOperationApproveCode::eLobbyOperationApproveCode(eClientImpl& client,
                                                       std::string approve_code_hash)
    : eLobbyOperationSW(client), approveCodeHash_(std::move(approve_code_hash)) {}

eLobbyOperationApproveCode::~eLobbyOperationApproveCode() { xCrypt::SecureWipe(approveCodeHash_); }

bool eLobbyOperationApproveCode::SendRequest(eSessionSW& session) {
  return SendThroughJob<xTransportClientSW::eJobSWRegister>(
      session, [this](xTransportClientSW::eJobSWRegister& job) {
        return job.SendApproveCode(approveCodeHash_);
      });
}

void eLobbyOperationApproveCode::OnApproveCodeAck(
    eSessionSW*, const xBase::eAntiBruteForceResultInfo& antiBruteForceResult) {
  if (!IsAwaitingAnswer(*this)) return;
  verdict_ = antiBruteForceResult;
  Conclude(*this, antiBruteForceResult.result == xBase::eAntiBruteForceResult::SUCCESS ? 0 : 2);
}

// ---- eLobbyOperationRegister ----

bool eLobbyOperationRegister::SendRequest(eSessionSW& session) {
  eClientImpl& client = GetClient();
  const eClientDesc& desc = client.GetDesc();
  const eDeviceInfo& device = client.GetDeviceInfo();
  return SendThroughJob<xTransportClientSW::eJobSWRegister>(
      session, [&](xTransportClientSW::eJobSWRegister& job) {
        return job.SendRegister(desc.login, desc.GetProtocolAppType(), device.GetDeviceId(),
                                device.GetComputerName());
      });
}

int eLobbyOperationRegister::ResultOf(xBase::eRegisterResult result) {
  using R = xBase::eRegisterResult;
  switch (result) {
    case R::SUCCESS:
      return 0;
    case R::SERVICE_READ_ONLY:
      return 2;
    case R::ACTIVE_DIRECTORY_UNAVAILABLE:
    case R::SERVICE_SMS_GATE_UNAVAILABLE:
    case R::SERVICE_SMS_AGENT_APPROVE_CODE_SEND_FAILED:
    case R::SERVICE_SMS_AGENT_UNAVAILABLE:
    case R::SERVICE_AZURE_MANAGER_UNAVAILABLE:
    case R::SERVICE_KEYS_MANAGER_UNAVAILABLE:
    case R::SERVICE_KEYS_MANAGER_FAILED:
    case R::SERVICE_COMMUTATOR_USER_KEYS_REQUEST_FAILED:
    case R::SERVICE_COMMUTATOR_USER_AUTH_REQUEST_FAILED:
    case R::SERVICE_COMMUTATOR_DISCONNECTED:
    case R::USER_VERIFYING_FAILED:
      return 4;
    case R::USER_DEVICES_LIMIT_REACHED:
      return 5;
    case R::USER_DEVICE_BLOCKED:
      return 6;
    case R::USER_ANTIBRUTEFORCE_CHECK_NOT_ALLOWED:
      return 7;
    case R::USER_NOT_FOUND:
      return 8;
    case R::USER_BLOCKED:
      return 9;
    case R::USER_PHONE_NUMBER_NOT_VALID:
      return 10;
    case R::USER_PHONE_NUMBER_COUNTRY_NOT_SUPPORTED:
      return 11;
    case R::USER_PHONE_NUMBER_FIXED_LINE:
      return 12;
  }
  // A value the decoder let through without a name: the service is not
  // usable as it answered.
  return 4;
}

void eLobbyOperationRegister::OnRegisterAck(eSessionSW*, xBase::eRegisterResult result,
                                            const std::string& phone_masked,
                                            bool already_registered, bool user_external,
                                            const eStrings& countries) {
  if (!IsAwaitingAnswer(*this)) return;
  userPhoneNumberMasked = phone_masked;
  isUserAlreadyRegistered = already_registered;
  isUserExternal = user_external;
  supportedPhoneNumberCountries = countries;
  Conclude(*this, ResultOf(result));
}

// ---- eLobbyOperationLogin ----

bool eLobbyOperationLogin::SendRequest(eSessionSW& session) {
  eClientImpl& client = GetClient();
  const eClientDesc& desc = client.GetDesc();
  const eDeviceInfo& device = client.GetDeviceInfo();
  return SendThroughJob<xTransportClientSW::eJobSWLogin>(
      session, [&](xTransportClientSW::eJobSWLogin& job) {
        return job.SendLogin(desc.login, desc.GetProtocolAppType(), device.GetDeviceId(),
                             device.GetComputerName());
      });
}

int eLobbyOperationLogin::ResultOf(xBase::eLoginResult result) {
  using R = xBase::eLoginResult;
  switch (result) {
    case R::SUCCESS:
      return 0;
    case R::USER_PHONE_NUMBER_FIXED_LINE:
      return 2;
    case R::USER_PHONE_NUMBER_COUNTRY_NOT_SUPPORTED:
      return 3;
    case R::USER_PHONE_NUMBER_NOT_VALID:
      return 4;
    case R::ACTIVE_DIRECTORY_UNAVAILABLE:
    case R::SERVICE_AZURE_MANAGER_UNAVAILABLE:
    case R::SERVICE_KEYS_MANAGER_UNAVAILABLE:
    case R::SERVICE_KEYS_MANAGER_FAILED:
    case R::SERVICE_COMMUTATOR_USER_KEYS_REQUEST_FAILED:
    case R::SERVICE_COMMUTATOR_USER_AUTH_REQUEST_FAILED:
    case R::SERVICE_COMMUTATOR_DISCONNECTED:
    case R::USER_VERIFYING_FAILED:
      return 6;
    case R::USER_NOT_FOUND:
      return 7;
    case R::USER_BLOCKED:
      return 8;
    case R::USER_APP_NOT_VALID:
      return 9;
    case R::USER_DEVICE_BLOCKED:
      return 10;
  }
  return 6;
}

void eLobbyOperationLogin::OnLoginAck(eSessionSW*, xBase::eLoginResult result,
                                      bool user_external, const eStrings& countries) {
  if (!IsAwaitingAnswer(*this)) return;
  isUserExternal = user_external;
  supportedPhoneNumberCountries = countries;
  Conclude(*this, ResultOf(result));
}

// ---- eLobbyOperationAuthRestore ----

bool eLobbyOperationAuthRestore::SendRequest(eSessionSW& session) {
  return SendThroughJob<xTransportClientSW::eJobSWAuth>(
      session, [](xTransportClientSW::eJobSWAuth& job) { return job.SendAuthRestoreStart(); });
}

int eLobbyOperationAuthRestore::ResultOf(xBase::eAuthRestoreStartResult result) {
  using R = xBase::eAuthRestoreStartResult;
  switch (result) {
    case R::SUCCESS:
      return 0;
    case R::SERVICE_TEMPORARY_NOT_VALID:
      return 2;
    case R::BLOCKED_BY_BRUTE_FORCE_CHECKER:
      return 3;
    case R::WAIT_ADMIN_PERMISSION:
      return 4;
    case R::USER_PHONE_NUMBER_NOT_VALID:
      return 5;
  }
  return 2;
}

void eLobbyOperationAuthRestore::OnAuthRestoreStartAck(
    eSessionSW*, xBase::eAuthRestoreStartResult result,
    const xBase::eAntiBruteForceResultInfo& verdict, uint64_t admin_request_time,
    const std::string& phone_masked) {
  if (!IsAwaitingAnswer(*this)) return;
  antiBruteForceResult = verdict;
  dateTimeOfAdminPermisionRequest = admin_request_time;
  userPhoneNumberMasked = phone_masked;
  Conclude(*this, ResultOf(result));
}

// ---- eLobbyOperationAuthCheck ----

eLobbyOperationAuthCheck::eLobbyOperationAuthCheck(eClientImpl& client, int request_id,
                                                   std::string auth_hash)
    : eLobbyOperationSW(client), requestId_(request_id), authHash_(std::move(auth_hash)) {}

eLobbyOperationAuthCheck::~eLobbyOperationAuthCheck() { xCrypt::SecureWipe(authHash_); }

bool eLobbyOperationAuthCheck::SendRequest(eSessionSW& session) {
  return SendThroughJob<xTransportClientSW::eJobSWAuth>(
      session, [this](xTransportClientSW::eJobSWAuth& job) {
        return job.SendAuthCheck(requestId_, authHash_);
      });
}

void eLobbyOperationAuthCheck::OnAuthCheckAck(eSessionSW*, int32_t requestId,
                                              xBase::eAuthCheckResult result,
                                              const std::string& server_key,
                                              const xBase::eAntiBruteForceResultInfo& verdict) {
  if (!IsAwaitingAnswer(*this) || requestId != requestId_) return;
  antiBruteForceResult = verdict;
  serverECPublicKey = server_key;
  using R = xBase::eAuthCheckResult;
  switch (result) {
    case R::SUCCESS_USER_AUTH_OBSOLETE:
      authObsolete_ = true;
      Conclude(*this, 0);
      return;
    case R::SUCCESS:
      Conclude(*this, 0);
      return;
    case R::FAILED:
      Conclude(*this, 3);
      return;
    case R::SERVICE_TEMPORARY_NOT_VALID:
      break;
  }
  Conclude(*this, 2);
}

// ---- eLobbyOperationAuthSet ----

eLobbyOperationAuthSet::eLobbyOperationAuthSet(eClientImpl& client, int request_id,
                                               std::string auth_hash)
    : eLobbyOperationSW(client), requestId_(request_id), authHash_(std::move(auth_hash)) {}

eLobbyOperationAuthSet::~eLobbyOperationAuthSet() { xCrypt::SecureWipe(authHash_); }

bool eLobbyOperationAuthSet::SendRequest(eSessionSW& session) {
  return SendThroughJob<xTransportClientSW::eJobSWAuth>(
      session, [this](xTransportClientSW::eJobSWAuth& job) {
        return job.SendAuthSet(requestId_, authHash_);
      });
}

void eLobbyOperationAuthSet::OnAuthSetAck(eSessionSW*, int32_t requestId,
                                          xBase::eAuthSetResult result,
                                          const std::string& server_key) {
  if (!IsAwaitingAnswer(*this) || requestId != requestId_) return;
  serverECPublicKey = server_key;
  using R = xBase::eAuthSetResult;
  switch (result) {
    case R::SUCCESS:
      Conclude(*this, 0);
      return;
    case R::NOT_ALLOWED:
      Conclude(*this, 3);
      return;
    case R::SERVICE_TEMPORARY_NOT_VALID:
      break;
  }
  Conclude(*this, 2);
}

}  // namespace xClientAPI
