#include "client_api/internal/lobby_operations.h"

#include <utility>

#include "base/base_settings.h"
#include "client_api/client_api_settings.h"
#include "client_api/internal/client_db.h"
#include "client_api/client_desc.h"
#include "client_api/client_impl.h"
#include "zvk_crypto/cryptopp_ec.h"
#include "zvk_crypto/crypt.h"
#include "client_api/device_info.h"
#include "sw/sw_jobs.h"
#include "sw/sw_session.h"
#include "sw/sw_transport.h"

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

// ---- eLobbyOperationObtainAddressLocator ----

eLobbyOperationObtainAddressLocator::~eLobbyOperationObtainAddressLocator() {
  eLobbyOperationObtainAddressLocator::Stop();
}

void eLobbyOperationObtainAddressLocator::OnStateChanged(int previous_state) {
  eControlOperation::OnStateChanged(previous_state);
  eClientImpl& client = GetClient();
  switch (GetState()) {
    case STARTED:
      if (!client.GetDesc().locatorAddressCache.empty()) {
        SetState(FINISHED);
      } else {
        SetState(kStateOpen);
      }
      return;
    case kStateOpen: {
      transport_ = std::make_unique<xTransportClientNS::eTransportNS>(client.GetThreadPool(),
                                                                      &client.GetBreaker());
      const eStrings addresses = g_addressesNS.Get();
      if (addresses.empty() || !transport_->OpenAddresses(addresses, "", 0, 0)) {
        transport_->Close();
        transport_.reset();
        Finish(kResultNotSent);
        return;
      }
      transport_->ProcessorRegister(this);
      SetState(kStateConnecting);
      return;
    }
    case kStateSend: {
      eReferencedHolder<xTransportClientNS::eSessionNS> session = AdoptRef(GetSessionNS());
      const eClientDesc& desc = client.GetDesc();
      if (session && session->SendInfoReq(desc.serviceName, desc.GetProtocolAppType(),
                                          desc.appVersion)) {
        SetState(kStateWaiting);
      } else {
        SetState(kStateConnecting);
      }
      return;
    }
    default:
      return;
  }
}

void eLobbyOperationObtainAddressLocator::OnSessionConnected(xTransportClientNS::eSessionNS*,
                                                             const std::string&) {
  if (GetState() == kStateConnecting) SetState(kStateSend);
}

void eLobbyOperationObtainAddressLocator::OnSessionDisconnected(xTransportClientNS::eSessionNS*) {
  const int state = GetState();
  if (state >= kStateConnecting && state <= kStateWaiting) SetState(kStateConnecting);
}

void eLobbyOperationObtainAddressLocator::OnInfoReqAck(
    xTransportClientNS::eSessionNS*, xTransportClientNS::eInfoReqAckResult result,
    const std::string& locatorAddress, const std::string& required,
    const std::string& recommended) {
  if (IsFinished() || GetState() < kStateConnecting) return;
  eClientImpl& client = GetClient();
  client.GetDesc().locatorAddressCache = locatorAddress;
  appVersionRequired = required;
  appVersionRecommended = recommended;
  client.GetDB().Push(MakeReferenced<eDBClientLocatorAddressUpdate>(locatorAddress).get());
  using R = xTransportClientNS::eInfoReqAckResult;
  switch (result) {
    case R::SUCCESS:
      SetState(FINISHED);
      return;
    case R::UPDATE_REQUIRED:
      Finish(4);
      return;
    case R::SERVICE_OBSOLETE:
      Finish(5);
      return;
    case R::SERVICE_BLOCKED:
      Finish(6);
      return;
    case R::SERVICE_NOT_FOUND:
      Finish(3);
      return;
    case R::SERVICE_UNAVAILABLE:
      Finish(2);
      return;
  }
}

void eLobbyOperationObtainAddressLocator::OnSessionTimeout(xTransportClientNS::eSessionNS*) {
  // The transport gives up on a name server that neither connects nor
  // answers in time; the action reports the service as unavailable.
  if (!IsFinished() && GetState() >= kStateConnecting) Finish(kResultNotSent);
}

void eLobbyOperationObtainAddressLocator::Update() {
  if (transport_) transport_->Update();
}

void eLobbyOperationObtainAddressLocator::Stop() {
  if (!transport_) return;
  std::unique_ptr<xTransportClientNS::eTransportNS> transport = std::move(transport_);
  transport->ProcessorUnregister(this);
  transport->Close();
}

// ---- eLobbyOperationObtainAddressSW ----

eLobbyOperationObtainAddressSW::~eLobbyOperationObtainAddressSW() {
  eLobbyOperationObtainAddressSW::Stop();
}

void eLobbyOperationObtainAddressSW::OnStateChanged(int previous_state) {
  eControlOperation::OnStateChanged(previous_state);
  eClientImpl& client = GetClient();
  eLobbyControl& lobby = client.GetLobbyControl();
  switch (GetState()) {
    case STARTED:
      if (!lobby.swAddress.empty() && lobby.swSlotId != -1) {
        SetState(FINISHED);
      } else {
        SetState(kStateOpen);
      }
      return;
    case kStateOpen: {
      transport_ = std::make_unique<xTransportClientLocator::eTransportLocator>(
          client.GetThreadPool(), &client.GetBreaker());
      const std::string& address = client.GetDesc().locatorAddressCache;
      if (address.empty() || !transport_->Open(address, "", 0, 0)) {
        transport_->Close();
        transport_.reset();
        Finish(kResultNotSent);
        return;
      }
      transport_->ProcessorRegister(this);
      SetState(kStateConnecting);
      return;
    }
    case kStateConnecting:
      connectDeadline_ = DeadlineAfter(g_waitConnectinTime.Value());
      return;
    case kStateVersionCheck: {
      eReferencedHolder<xTransportClientLocator::eSessionLocator> session =
          AdoptRef(GetSessionLocator());
      const eClientDesc& desc = client.GetDesc();
      if (session && session->SendVersionCheck(desc.GetProtocolAppType(), desc.appVersion)) {
        SetState(kStateVersionWaiting);
      } else {
        SetState(kStateConnecting);
      }
      return;
    }
    case kStateAddressReq: {
      eReferencedHolder<xTransportClientLocator::eSessionLocator> session =
          AdoptRef(GetSessionLocator());
      if (session && session->SendSWAddressReq(client.GetDesc().serviceName)) {
        SetState(kStateAddressWaiting);
      } else {
        SetState(kStateConnecting);
      }
      return;
    }
    default:
      return;
  }
}

void eLobbyOperationObtainAddressSW::OnSessionConnected(xTransportClientLocator::eSessionLocator*) {
  if (GetState() != kStateConnecting) return;
  connectDeadline_ = 0;
  SetState(kStateVersionCheck);
}

void eLobbyOperationObtainAddressSW::OnSessionDisconnected(
    xTransportClientLocator::eSessionLocator*) {
  const int state = GetState();
  if (state >= kStateVersionCheck && state <= kStateAddressWaiting) SetState(kStateConnecting);
}

void eLobbyOperationObtainAddressSW::OnVersionCheckAck(xTransportClientLocator::eSessionLocator*,
                                                       bool isAllowed,
                                                       const std::string& required,
                                                       const std::string& recommended) {
  if (GetState() != kStateVersionWaiting) return;
  appVersionRequired = required;
  appVersionRecommended = recommended;
  if (isAllowed) {
    SetState(kStateAddressReq);
  } else {
    Finish(7);
  }
}

void eLobbyOperationObtainAddressSW::OnSWAddressAck(
    xTransportClientLocator::eSessionLocator*, xTransportClientLocator::eSWAddressAckResult result,
    const std::string& swIpAddress, int32_t swSlotId) {
  if (GetState() != kStateAddressWaiting) return;
  using R = xTransportClientLocator::eSWAddressAckResult;
  switch (result) {
    case R::SUCCESS: {
      eLobbyControl& lobby = GetClient().GetLobbyControl();
      lobby.swAddress = swIpAddress;
      lobby.swSlotId = swSlotId;
      SetState(FINISHED);
      return;
    }
    case R::SERVICE_OBSOLETE:
      Finish(6);
      return;
    case R::SERVICE_BLOCKED:
      Finish(5);
      return;
    case R::SERVICE_NAME_INVALID:
      Finish(4);
      return;
    case R::NO_SW_AVAILABLE:
    case R::COMMUTATOR_UNVAILABLE:
      Finish(3);
      return;
  }
}

void eLobbyOperationObtainAddressSW::OnSessionTimeout(xTransportClientLocator::eSessionLocator*) {
  // A locator that does not connect or answer in time is treated like one
  // that is gone: the action forgets its address and asks the name server.
  if (!IsFinished() && GetState() >= kStateConnecting) Finish(2);
}

void eLobbyOperationObtainAddressSW::Update() {
  if (transport_) transport_->Update();
  if (GetState() == kStateConnecting && DeadlineReached(connectDeadline_)) Finish(2);
}

void eLobbyOperationObtainAddressSW::Stop() {
  if (!transport_) return;
  std::unique_ptr<xTransportClientLocator::eTransportLocator> transport = std::move(transport_);
  transport->ProcessorUnregister(this);
  transport->Close();
}

// ---- eLobbyOperationConnectSW ----

eLobbyOperationConnectSW::~eLobbyOperationConnectSW() = default;

eReferencedHolder<xTransportClientSW::eSessionSW> eLobbyOperationConnectSW::HeldSession() {
  eReferencedHolder<xTransport::eSession> session = AdoptRef(GetSession());
  return eReferencedHolder<xTransportClientSW::eSessionSW>(
      dynamic_cast<xTransportClientSW::eSessionSW*>(session.get()));
}

void eLobbyOperationConnectSW::OnStateChanged(int previous_state) {
  eControlOperation::OnStateChanged(previous_state);
  eClientImpl& client = GetClient();
  xTransportClientSW::eTransportSW& transport = client.GetTransportSW();
  switch (GetState()) {
    case STARTED: {
      const std::string& address = client.GetLobbyControl().swAddress;
      if (!transport.HasConnection() &&
          (address.empty() || !transport.Open(address, "", 0, 0))) {
        Finish(kResultNotSent);
        return;
      }
      if (!registered_) {
        transport.ProcessorRegister(this);
        registered_ = true;
      }
      SetState(kStateConnecting);
      return;
    }
    case kStateConnecting: {
      eReferencedHolder<xTransportClientSW::eSessionSW> session = HeldSession();
      // After a refused send the operation waits for the next connection,
      // so a session that keeps refusing cannot loop here.
      if (!sendRefused_ && session && session->IsConnected()) {
        connectDeadline_ = 0;
        SetState(kStateVersionCheck);
      } else {
        connectDeadline_ = DeadlineAfter(xBase::GetSwSlotLifeTime());
      }
      return;
    }
    case kStateVersionCheck: {
      eReferencedHolder<xTransportClientSW::eSessionSW> session = HeldSession();
      const eClientDesc& desc = client.GetDesc();
      const bool sent = session && eLobbyOperationSW::SendThroughJob<xTransportClientSW::eJobSWConnect>(
                                       *session, [&](xTransportClientSW::eJobSWConnect& job) {
                                         return job.SendVersionCheck(desc.GetProtocolAppType(),
                                                                     desc.appVersion);
                                       });
      if (!sent) sendRefused_ = true;
      SetState(sent ? kStateVersionWaiting : kStateConnecting);
      return;
    }
    case kStateConnect: {
      eReferencedHolder<xTransportClientSW::eSessionSW> session = HeldSession();
      const eClientDesc& desc = client.GetDesc();
      const eDeviceInfo& device = client.GetDeviceInfo();
      const int slot = client.GetLobbyControl().swSlotId;
      const bool sent = session && eLobbyOperationSW::SendThroughJob<xTransportClientSW::eJobSWConnect>(
                                       *session, [&](xTransportClientSW::eJobSWConnect& job) {
                                         return job.SendConnect(desc.serviceName, slot,
                                                                device.GetComputerName(),
                                                                device.GetOsName());
                                       });
      if (!sent) sendRefused_ = true;
      SetState(sent ? kStateConnectWaiting : STARTED);
      return;
    }
    default:
      return;
  }
}

void eLobbyOperationConnectSW::OnSessionConnected(xTransportClientSW::eSessionSW*) {
  if (GetState() != kStateConnecting) return;
  sendRefused_ = false;
  connectDeadline_ = 0;
  SetState(kStateVersionCheck);
}

void eLobbyOperationConnectSW::OnSessionDisconnected(xTransportClientSW::eSessionSW*) {
  const int state = GetState();
  if (state >= kStateVersionCheck && state <= kStateConnectWaiting) SetState(kStateConnecting);
}

void eLobbyOperationConnectSW::OnVersionCheckAck(xTransportClientSW::eSessionSW*, bool isAllowed,
                                                 const std::string& required,
                                                 const std::string& recommended) {
  if (GetState() != kStateVersionWaiting) return;
  appVersionRequired = required;
  appVersionRecommended = recommended;
  if (isAllowed) {
    SetState(kStateConnect);
  } else {
    Finish(4);
  }
}

void eLobbyOperationConnectSW::OnConnectAck(xTransportClientSW::eSessionSW*,
                                            xBase::eConnectResult result) {
  if (GetState() != kStateConnectWaiting) return;
  using R = xBase::eConnectResult;
  switch (result) {
    case R::SUCCESS:
      SetState(FINISHED);
      return;
    case R::SERVICE_OBSOLETE:
      Finish(7);
      return;
    case R::SERVICE_BLOCKED:
      Finish(8);
      return;
    case R::SERVICE_NAME_NOT_VALID:
      Finish(5);
      return;
    case R::SW_SLOT_NOT_FOUND:
      Finish(6);
      return;
  }
}

void eLobbyOperationConnectSW::Update() {
  if (GetState() == kStateConnecting && DeadlineReached(connectDeadline_)) Finish(2);
}

void eLobbyOperationConnectSW::Stop() {
  eClientImpl& client = GetClient();
  if (registered_) {
    registered_ = false;
    client.GetTransportSW().ProcessorUnregister(this);
  }
  if (GetResult() != 0) client.GetTransportSW().Close();
}

// ---- eLobbyOperationGenerateKeyClient ----

eLobbyOperationGenerateKeyClient::~eLobbyOperationGenerateKeyClient() {
  eLobbyOperationGenerateKeyClient::Stop();
}

void eLobbyOperationGenerateKeyClient::Stop() {
  if (!queued_) return;
  queued_ = false;
  GetClient().GetDB().Cancel(static_cast<eEventable*>(this));
}

void eLobbyOperationGenerateKeyClient::OnStateChanged(int previous_state) {
  eControlOperation::OnStateChanged(previous_state);
  if (GetState() != STARTED) return;
  eClientImpl& client = GetClient();
  xCrypt::eECCKeysGenerator generator;
  std::string key;
  if (!generator.Generate() || !generator.GetPrivateKey(key) || key.empty()) {
    xCrypt::SecureWipe(key);
    Finish(kResultNotSent);
    return;
  }
  eClientDesc& desc = client.GetDesc();
  if (desc.privacy.privateKey != key) {
    xCrypt::SecureWipe(desc.privacy.privateKey);
    desc.privacy.privateKey = key;
    desc.OnPrivateKeyChanged();
  }
  xCrypt::SecureWipe(key);
  client.GetDB().Push(MakeReferenced<eDBClientInsert>(desc, this).get());
  queued_ = true;
  SetState(kStateStoring);
}

void eLobbyOperationGenerateKeyClient::Update() {
  if (GetState() == kStateStoring) GetClient().GetDB().Update();
}

void eLobbyOperationGenerateKeyClient::HandleEvent(const eEvent& event) {
  if (GetState() != kStateStoring || event.id != cmDBClientInsert::kId) return;
  const auto* completion = dynamic_cast<const cmDBCompletion*>(event.data);
  if (completion == nullptr) return;
  if (completion->IsSuccess()) {
    SetState(FINISHED);
  } else {
    Finish(kResultNotSent);
  }
}

}  // namespace xClientAPI
