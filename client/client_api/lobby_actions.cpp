#include "client_api/internal/lobby_actions.h"

#include "client_api/client_api_settings.h"
#include "client_api/client_desc.h"
#include "client_api/client_impl.h"
#include "client_api/internal/client_db.h"
#include "client_api/internal/client_events.h"
#include "client_api/internal/lobby_operations.h"
#include "sw/sw_session.h"
#include "sw/sw_transport.h"
#include "zvk_crypto/crypt.h"

namespace xClientAPI {

namespace {

using xTransportClientSW::eSessionSW;

// The entering results of a failed locator-address operation.
int LocatorAddressFailure(int result) {
  switch (result) {
    case 3: return -14;
    case 4: return -11;
    case 5: return -17;
    case 6: return -16;
    default: return -13;  // 1, 2
  }
}

int SWAddressFailure(int result) {
  switch (result) {
    case 4: return -12;
    case 5: return -16;
    case 6: return -17;
    case 7: return -11;
    default: return -13;  // 1, 3
  }
}

int ConnectFailure(int result) {
  switch (result) {
    case 4: return -11;
    case 5: return -12;
    case 7: return -17;
    case 8: return -16;
    default: return -13;  // 1, 3
  }
}

int RegisterFailure(int result) {
  switch (result) {
    case 2: return -19;
    case 5: return -9;
    case 6: return -10;
    case 7: return -8;
    case 8: return -6;
    case 9: return -2;
    case 10: return -5;
    case 11: return -4;
    case 12: return -3;
    default: return -13;  // 1, 4
  }
}

int RestoreFailure(int result) {
  switch (result) {
    case 3: return -5;
    case 4: return -1;
    case 5: return -4;
    default: return -6;  // 1, 2
  }
}

}  // namespace

// ---- eLobbyActionEnter ----

eLobbyActionEnter::eLobbyActionEnter(eClientImpl& client) : eLobbyActionAuth(client) {}

eLobbyActionEnter::~eLobbyActionEnter() { xCrypt::SecureWipe(approveCodeHash_); }

void eLobbyActionEnter::ProcessorSet(bool registered) {
  if (registered_ == registered) return;
  registered_ = registered;
  xTransportClientSW::eTransportSW& transport = GetClient().GetTransportSW();
  if (registered) {
    transport.ProcessorRegister(this);
  } else {
    transport.ProcessorUnregister(this);
  }
}

void eLobbyActionEnter::SessionKeySet(const std::string& key_text) {
  if (key_text.empty()) return;
  eReferencedHolder<xTransport::eSession> session = AdoptRef(GetSession());
  if (auto* session_sw = dynamic_cast<eSessionSW*>(session.get())) session_sw->SetKeyText(key_text);
}

bool eLobbyActionEnter::IsCryptoChannelUp() {
  eReferencedHolder<xTransport::eSession> session = AdoptRef(GetSession());
  auto* session_sw = dynamic_cast<eSessionSW*>(session.get());
  return session_sw != nullptr && session_sw->IsConnected() && session_sw->IsCryptoChannelUp();
}

bool eLobbyActionEnter::AuthSet(const std::string& password, int request_id) {
  return GetClient().State() == xRD::WAIT_AUTH_SET &&
         eLobbyActionAuth::AuthSet(password, request_id);
}

bool eLobbyActionEnter::AuthCheck(const std::string& password, int request_id) {
  return GetClient().State() == xRD::WAIT_AUTH_CHECK &&
         eLobbyActionAuth::AuthCheck(password, request_id);
}

bool eLobbyActionEnter::AuthCheckByHash(const std::string& hash, int request_id) {
  return GetClient().State() == xRD::WAIT_AUTH_CHECK &&
         eLobbyActionAuth::AuthCheckByHash(hash, request_id);
}

void eLobbyActionEnter::ApproveCodeHashSet(const std::string& hash) {
  if (GetState() != kWaitApproveCode) return;
  xCrypt::SecureWipe(approveCodeHash_);
  approveCodeHash_ = hash;
  SetState(kApproving);
}

void eLobbyActionEnter::Start() {
  eLobbyActionAuth::Start();
  SetState(kAskNameServer);
}

void eLobbyActionEnter::Stop() {
  eLobbyActionAuth::Stop();
  ProcessorSet(false);
  if (GetState() == FAILED) GetClient().GetTransportSW().Close();
}

bool eLobbyActionEnter::IsWaiting() const {
  switch (GetState()) {
    case kWaitAuthSet:
    case kWaitAuthCheck:
    case kWaitApproveCode:
    case kWaitCryptoChannel:
      return true;
    default:
      return false;
  }
}

void eLobbyActionEnter::Fail(int result) {
  PostEnterResult(result);
  SetState(FAILED);
}

void eLobbyActionEnter::OnStateChanged(int previous_state) {
  const int state = GetState();
  eLobbyActionAuth::OnStateChanged(previous_state);
  // A handler that moved on already ran every handler of the newer state.
  if (GetState() != state) return;
  eClientImpl& client = GetClient();
  switch (state) {
    case COMPLETED:
      client.StateSet(xRD::ENTERED);
      return;
    case FAILED:
      if (client.State() != xRD::CLEARING_INVALID_DATA) client.StateSet(xRD::READY_TO_ENTER);
      return;
    case kWaitAuthSet:
      client.StateSet(xRD::WAIT_AUTH_SET);
      return;
    case kAuthSetting:
      client.StateSet(xRD::START_AUTH_SET);
      return;
    case kWaitAuthCheck:
      client.StateSet(xRD::WAIT_AUTH_CHECK);
      return;
    case kAuthChecking:
      client.StateSet(xRD::START_AUTH_CHECK);
      return;
    case kAskNameServer:
      OperationStart(MakeReferenced<eLobbyOperationObtainAddressLocator>(client));
      return;
    case kAskLocator:
      OperationStart(MakeReferenced<eLobbyOperationObtainAddressSW>(client));
      return;
    case kConnecting:
      OperationStart(MakeReferenced<eLobbyOperationConnectSW>(client));
      return;
    case kConnected:
      ProcessorSet(true);
      SessionKeySet(client.GetDesc().privacy.approveCodeHash);
      return;
    case kWaitApproveCode:
      client.StateSet(xRD::WAIT_APPROVE_CODE);
      return;
    case kApproving:
      client.StateSet(xRD::START_APPROVE_CODE);
      OperationStart(MakeReferenced<eLobbyOperationApproveCode>(client, approveCodeHash_));
      return;
    case kWaitCryptoChannel:
      client.StateSet(xRD::CRYPTO_CHANNEL_STARTING);
      // The service may have brought the channel up while the answer that
      // led here was still on its way to this step.
      if (IsCryptoChannelUp()) SetState(kCryptoChannelUp);
      return;
    case kReconnecting:
      ProcessorSet(false);
      eControlActionClient::Stop();
      SetState(kConnecting);
      return;
    default:
      return;
  }
}

void eLobbyActionEnter::OnOperationFinished(eControlOperation& operation) {
  eLobbyActionAuth::OnOperationFinished(operation);
  eClientImpl& client = GetClient();
  const int result = operation.GetResult();
  switch (operation.GetType()) {
    case kLobbyOperationObtainAddressLocator: {
      auto& op = static_cast<eLobbyOperationObtainAddressLocator&>(operation);
      appVersionRequired = op.appVersionRequired;
      appVersionRecommended = op.appVersionRecommended;
      if (result == 0) {
        SetState(kAskLocator);
      } else {
        Fail(LocatorAddressFailure(result));
      }
      return;
    }
    case kLobbyOperationObtainAddressSW: {
      auto& op = static_cast<eLobbyOperationObtainAddressSW&>(operation);
      appVersionRequired = op.appVersionRequired;
      appVersionRecommended = op.appVersionRecommended;
      if (result == 0) {
        SetState(kConnecting);
      } else if (result == 2) {
        // The locator did not come up in time: forget it, in memory and in
        // the database, and ask the name server again.
        client.GetDesc().locatorAddressCache.clear();
        client.GetDB().Push(MakeReferenced<eDBClientLocatorAddressUpdate>(std::string()).get());
        SetState(kAskNameServer);
      } else {
        Fail(SWAddressFailure(result));
      }
      return;
    }
    case kLobbyOperationConnectSW: {
      auto& op = static_cast<eLobbyOperationConnectSW&>(operation);
      appVersionRequired = op.appVersionRequired;
      appVersionRecommended = op.appVersionRecommended;
      if (result == 0) {
        SetState(kConnected);
      } else if (result == 2 || result == 6) {
        eLobbyControl& lobby = client.GetLobbyControl();
        lobby.swAddress.clear();
        lobby.swSlotId = -1;
        SetState(kAskLocator);
      } else {
        Fail(ConnectFailure(result));
      }
      return;
    }
    case kLobbyOperationApproveCode: {
      auto& op = static_cast<eLobbyOperationApproveCode&>(operation);
      if (result == 0) {
        client.EventPost(new xRD::eEventResultApproveCode(0, 0, 0));
        SetState(kApproved);
        return;
      }
      const xBase::eAntiBruteForceResultInfo& verdict = op.GetAntiBruteForceResult();
      if (result == 2) {
        client.EventPost(new xRD::eEventResultApproveCode(
            -1, AntiBruteForceEventValue(static_cast<int>(verdict.result)),
            verdict.nextTryAvailableDT));
      } else {
        client.EventPost(new xRD::eEventResultApproveCode(-2, 0, 0));
      }
      // A wrong code may be given again; any other verdict ends the entry.
      SetState(result == 2 && verdict.result == xBase::eAntiBruteForceResult::FAIL
                   ? kWaitApproveCode
                   : FAILED);
      return;
    }
    default:
      return;
  }
}

void eLobbyActionEnter::OnSessionDisconnected(eSessionSW*) {
  if (GetState() == kConnected) {
    SetState(kReconnecting);
    return;
  }
  if (IsWaiting()) {
    GetClient().StateSet(xRD::CONNECTION_LOST);
    SetState(FAILED);
  }
}

void eLobbyActionEnter::OnSessionCryptoEstablished(eSessionSW*) {
  // Only the wait for the channel moves on; a channel that comes up earlier
  // is found when the wait begins.
  if (GetState() == kWaitCryptoChannel) SetState(kCryptoChannelUp);
}

// ---- eLobbyActionRegister ----

bool eLobbyActionRegister::IsWaiting() const {
  return GetState() == kKeyOrRestore || eLobbyActionEnter::IsWaiting();
}

void eLobbyActionRegister::PostEnterResult(int result) {
  GetClient().EventPost(new xRD::eEventResultRegisterStart(result, false, std::string(),
                                                           appVersionRequired,
                                                           appVersionRecommended));
}

void eLobbyActionRegister::OnStateChanged(int previous_state) {
  const int state = GetState();
  eClientImpl& client = GetClient();
  // Registered before the client state says ENTERED, so that a caller who
  // sees ENTERED also reads the new status.
  if (state == COMPLETED) client.RegistrationStatusSet(xRD::REGISTERED);
  eLobbyActionEnter::OnStateChanged(previous_state);
  if (GetState() != state) return;
  switch (state) {
    case RUNNING:
      client.StateSet(xRD::REGISTRATION_STARTING);
      return;
    case kAuthSetDone:
      SetState(kKeyOrRestore);
      return;
    case kAuthAccepted:
      SetState(IsAuthObsolete() ? kWaitAuthSet : kKeyOrRestore);
      return;
    case kConnected:
      SetState(kEntering);
      return;
    case kApproving: {
      eClientDesc& desc = client.GetDesc();
      xCrypt::SecureWipe(desc.privacy.approveCodeHash);
      desc.privacy.approveCodeHash = GetApproveCodeHash();
      SessionKeySet(desc.privacy.approveCodeHash);
      return;
    }
    case kApproved:
      SetState(kWaitCryptoChannel);
      return;
    case kCryptoChannelUp:
      SetState(isUserAlreadyRegistered ? kWaitAuthCheck : kWaitAuthSet);
      return;
    case kEntering:
      OperationStart(MakeReferenced<eLobbyOperationRegister>(client));
      return;
    case kKeyOrRestore:
      OperationStart(MakeReferenced<eLobbyOperationGenerateKeyClient>(client));
      return;
    default:
      return;
  }
}

void eLobbyActionRegister::OnRegisterFinished(eControlOperation& operation) {
  auto& op = static_cast<eLobbyOperationRegister&>(operation);
  const int result = op.GetResult();
  if (result != 0) {
    Fail(RegisterFailure(result));
    return;
  }
  eClientImpl& client = GetClient();
  isUserAlreadyRegistered = op.isUserAlreadyRegistered;
  client.EventPost(new xRD::eEventResultRegisterStart(0, isUserAlreadyRegistered,
                                                      op.userPhoneNumberMasked,
                                                      appVersionRequired, appVersionRecommended));
  client.UserExternalSet(op.isUserExternal);
  client.SupportedCountriesSet(op.supportedPhoneNumberCountries);
  SetState(kWaitApproveCode);
}

void eLobbyActionRegister::OnOperationFinished(eControlOperation& operation) {
  eLobbyActionEnter::OnOperationFinished(operation);
  switch (operation.GetType()) {
    case kLobbyOperationRegister:
      OnRegisterFinished(operation);
      return;
    case kLobbyOperationGenerateKeyClient:
      if (operation.GetResult() == 0) {
        SetState(COMPLETED);
      } else {
        Fail(-7);
      }
      return;
    default:
      return;
  }
}

// ---- eLobbyActionLogin ----

eLobbyActionLogin::eLobbyActionLogin(eClientImpl& client, bool automatic)
    : eLobbyActionEnter(client), automatic_(automatic) {}

void eLobbyActionLogin::AuthRestoreStart() {
  if (GetState() == kWaitAuthCheck) SetState(kKeyOrRestore);
}

bool eLobbyActionLogin::CanRetryAuthCheck(uint64_t next_try_date_time) const {
  return !automatic_ && next_try_date_time == 0;
}

void eLobbyActionLogin::PostEnterResult(int result) {
  GetClient().EventPost(
      new xRD::eEventResultLoginStart(result, appVersionRequired, appVersionRecommended));
}

void eLobbyActionLogin::OnStateChanged(int previous_state) {
  const int state = GetState();
  eLobbyActionEnter::OnStateChanged(previous_state);
  if (GetState() != state) return;
  eClientImpl& client = GetClient();
  switch (state) {
    case RUNNING:
      client.StateSet(automatic_ ? xRD::RELOGIN_STARTING : xRD::LOGIN_STARTING);
      return;
    case kAuthSetDone:
      SetState(COMPLETED);
      return;
    case kAuthAccepted:
      SetState(IsAuthObsolete() ? kWaitAuthSet : COMPLETED);
      return;
    case kConnected:
      SetState(kEntering);
      return;
    case kApproved:
      SetState(kWaitAuthSet);
      return;
    case kCryptoChannelUp:
      SetState(client.GetLobbyControl().GetAuthHash().empty() ? kWaitAuthCheck : kAuthChecking);
      return;
    case kEntering:
      OperationStart(MakeReferenced<eLobbyOperationLogin>(client));
      return;
    case kKeyOrRestore:
      client.StateSet(xRD::START_AUTH_RESTORE);
      OperationStart(MakeReferenced<eLobbyOperationAuthRestore>(client));
      return;
    default:
      return;
  }
}

void eLobbyActionLogin::OnOperationFinished(eControlOperation& operation) {
  eLobbyActionEnter::OnOperationFinished(operation);
  eClientImpl& client = GetClient();
  const int result = operation.GetResult();
  switch (operation.GetType()) {
    case kLobbyOperationLogin: {
      auto& op = static_cast<eLobbyOperationLogin&>(operation);
      if (result == 0) {
        PostEnterResult(0);
        client.UserExternalSet(op.isUserExternal);
        client.SupportedCountriesSet(op.supportedPhoneNumberCountries);
        SetState(kWaitCryptoChannel);
        return;
      }
      int entering = -13;  // 1, 6
      bool forget_hash = true;
      bool clear_data = false;
      switch (result) {
        case 2: entering = -3; break;
        case 3: entering = -4; break;
        case 4: entering = -5; break;
        case 7: entering = -6; forget_hash = false; clear_data = true; break;
        case 8: entering = -2; break;
        case 9: entering = -1; forget_hash = false; clear_data = true; break;
        case 10: entering = -10; break;
        default: forget_hash = false; break;
      }
      if (forget_hash) client.GetLobbyControl().AuthHashSet(std::string());
      PostEnterResult(entering);
      if (clear_data) client.StateSet(xRD::CLEARING_INVALID_DATA);
      SetState(FAILED);
      return;
    }
    case kLobbyOperationAuthRestore: {
      auto& op = static_cast<eLobbyOperationAuthRestore&>(operation);
      const int verdict = AntiBruteForceEventValue(static_cast<int>(op.antiBruteForceResult.result));
      const int posted = result == 0 ? 0 : RestoreFailure(result);
      client.EventPost(new xRD::eEventResultAuthRestoreStart(
          posted, verdict, op.antiBruteForceResult.nextTryAvailableDT,
          op.dateTimeOfAdminPermisionRequest, op.userPhoneNumberMasked));
      SetState(result == 0 ? kWaitApproveCode : FAILED);
      return;
    }
    default:
      return;
  }
}

// ---- eLobbyActionAuthChange ----

eLobbyActionAuthChange::eLobbyActionAuthChange(eClientImpl& client, const std::string& password,
                                               int request_id)
    : eLobbyActionAuth(client),
      hash_(client.AuthHashCalculate(password)),
      startRequestId_(request_id) {}

eLobbyActionAuthChange::~eLobbyActionAuthChange() {
  xCrypt::SecureWipe(hash_);
  xCrypt::SecureWipe(previousHash_);
}

bool eLobbyActionAuthChange::AuthSet(const std::string& password, int request_id) {
  return GetClient().State() == xRD::ENTERED && eLobbyActionAuth::AuthSet(password, request_id);
}

void eLobbyActionAuthChange::Start() {
  if (GetState() != CREATED) return;
  eLobbyActionAuth::Start();
  RequestIdSet(startRequestId_);
  eLobbyControl& lobby = GetClient().GetLobbyControl();
  previousHash_ = lobby.GetAuthHash();
  lobby.AuthHashSet(hash_);
  SetState(kAuthChecking);
}

void eLobbyActionAuthChange::Stop() {
  eLobbyActionAuth::Stop();
  if (IsFinal()) return;
  GetClient().EventPost(new xRD::eEventResultAuthChangeStart(GetRequestId(), -1, 0, 0));
  SetState(FAILED);
}

void eLobbyActionAuthChange::OnStateChanged(int previous_state) {
  const int state = GetState();
  eLobbyActionAuth::OnStateChanged(previous_state);
  if (GetState() != state) return;
  switch (state) {
    case kAuthSetDone:
      SetState(COMPLETED);
      return;
    case kAuthAccepted:
      SetState(kWaitAuthSet);
      return;
    default:
      return;
  }
}

void eLobbyActionAuthChange::OnOperationFinished(eControlOperation& operation) {
  const int type = operation.GetType();
  const bool failed = operation.GetResult() != 0;
  eLobbyActionAuth::OnOperationFinished(operation);
  if (!failed) return;
  // The kept hash stays the one the service accepted: the hash before the
  // change after a failed check, the checked one after a failed set.
  eLobbyControl& lobby = GetClient().GetLobbyControl();
  if (type == kLobbyOperationAuthCheck) lobby.AuthHashSet(previousHash_);
  if (type == kLobbyOperationAuthSet) lobby.AuthHashSet(hash_);
}

void eLobbyActionAuthChange::PostAuthCheckResult(int result, int anti_brute_force_result,
                                                 uint64_t next_try_date_time) {
  int posted = 0;  // 0 and 1
  if (result == -2) posted = -3;
  if (result == -1) posted = -2;
  GetClient().EventPost(new xRD::eEventResultAuthChangeStart(
      GetRequestId(), posted, anti_brute_force_result, next_try_date_time));
}

// ---- eLogoutAction ----

void eLogoutAction::OnStateChanged(int previous_state) {
  eLobbyActionAuth::OnStateChanged(previous_state);
  eClientImpl& client = GetClient();
  switch (GetState()) {
    case RUNNING: {
      client.GetTransportSW().Disconnect();
      eLobbyControl& lobby = client.GetLobbyControl();
      lobby.AuthHashSet(std::string());
      lobby.swAddress.clear();
      lobby.swSlotId = -1;
      closeDeadline_ = DeadlineAfter(g_controlTransportSWCloseTimeout.Value());
      SetState(kStateClosing);
      return;
    }
    case COMPLETED:
      client.StateSet(xRD::READY_TO_ENTER);
      return;
    default:
      return;
  }
}

void eLogoutAction::Update() {
  eLobbyActionAuth::Update();
  if (GetState() != kStateClosing) return;
  xTransportClientSW::eTransportSW& transport = GetClient().GetTransportSW();
  // Closed: no connection, or one that has closed (or waits to reconnect),
  // as the client's own logout step sees it; a deadline of 0 (a time-out of
  // 0 or less) does not wait.
  const bool closed = transport.IsIdle();
  if (!closed && closeDeadline_ != 0 && !DeadlineReached(closeDeadline_)) return;
  transport.Close();
  SetState(COMPLETED);
}

// ---- the factory ----

eLobbyActionFactory LobbyActionFactory() {
  eLobbyActionFactory factory;
  factory.register_action = [](eClientImpl& client) -> eReferencedHolder<eLobbyActionAuth> {
    return MakeReferenced<eLobbyActionRegister>(client);
  };
  factory.login_action = [](eClientImpl& client) -> eReferencedHolder<eLobbyActionAuth> {
    return MakeReferenced<eLobbyActionLogin>(client, false);
  };
  factory.relogin_action = [](eClientImpl& client) -> eReferencedHolder<eLobbyActionAuth> {
    return MakeReferenced<eLobbyActionLogin>(client, true);
  };
  factory.logout_action = [](eClientImpl& client) -> eReferencedHolder<eLobbyActionAuth> {
    return MakeReferenced<eLogoutAction>(client);
  };
  factory.auth_change_action = [](eClientImpl& client, const std::string& password,
                                  int request_id) -> eReferencedHolder<eLobbyActionAuth> {
    return MakeReferenced<eLobbyActionAuthChange>(client, password, request_id);
  };
  return factory;
}

int RunningLobbyStep(const eClientImpl& client) {
  const eLobbyActionAuth* action = client.GetLobbyControl().GetAction();
  return action == nullptr ? -1 : action->GetState();
}

void InstallLobbyActions() {
  const eLobbyActionFactory current = GetClientControlParts().lobby_actions;
  const eLobbyActionFactory ours = LobbyActionFactory();
  eClientControlParts parts;
  eLobbyActionFactory& fill = parts.lobby_actions;
  if (!current.register_action) fill.register_action = ours.register_action;
  if (!current.login_action) fill.login_action = ours.login_action;
  if (!current.relogin_action) fill.relogin_action = ours.relogin_action;
  if (!current.logout_action) fill.logout_action = ours.logout_action;
  if (!current.auth_change_action) fill.auth_change_action = ours.auth_change_action;
  SetClientControlParts(parts);
}

}  // namespace xClientAPI
