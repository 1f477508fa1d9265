// The authorization steps every lobby action shares: the new password
// (states 4 to 6) and the password check (states 7 to 9).
#include <utility>

#include "client_api/client_api_settings.h"
#include "client_api/client_desc.h"
#include "client_api/client_impl.h"
#include "client_api/internal/client_events.h"
#include "client_api/internal/lobby_control.h"
#include "client_api/internal/lobby_operations.h"
#include "zvk_crypto/crypt.h"

namespace xClientAPI {

namespace {

// Replaces the description's server key with `key` when the service sent
// one that differs (an answer that never came carries none: the kept key
// stays).
void ServerKeyTake(eClientDesc& desc, const std::string& key) {
  if (key.empty() || key == desc.serverPublicKey) return;
  desc.serverPublicKey = key;
  desc.OnServerKeyChanged();
}

}  // namespace

int eLobbyActionAuth::AntiBruteForceEventValue(int result) {
  switch (result) {
    case static_cast<int>(xBase::eAntiBruteForceResult::FAIL_NOT_ALLOWED):
      return -2;
    case static_cast<int>(xBase::eAntiBruteForceResult::SUCCESS):
      return 0;
    default:
      return -1;
  }
}

bool eLobbyActionAuth::AuthSet(const std::string& password, int request_id) {
  if (GetState() != kWaitAuthSet) return false;
  std::string hash = GetClient().AuthHashCalculate(password);
  if (hash.empty()) return false;
  requestId_ = request_id;
  authSetDeadline_ = 0;
  GetClient().GetLobbyControl().AuthHashSet(hash);
  xCrypt::SecureWipe(hash);
  SetState(kAuthSetting);
  return true;
}

bool eLobbyActionAuth::AuthCheck(const std::string& password, int request_id) {
  if (GetState() != kWaitAuthCheck) return false;
  std::string hash = GetClient().AuthHashCalculate(password);
  if (hash.empty()) return false;
  requestId_ = request_id;
  GetClient().GetLobbyControl().AuthHashSet(hash);
  xCrypt::SecureWipe(hash);
  SetState(kAuthChecking);
  return true;
}

bool eLobbyActionAuth::AuthCheckByHash(const std::string& hash, int request_id) {
  if (GetState() != kWaitAuthCheck || hash.empty()) return false;
  requestId_ = request_id;
  GetClient().GetLobbyControl().AuthHashSet(hash);
  SetState(kAuthChecking);
  return true;
}

void eLobbyActionAuth::ApproveCodeHashSet(const std::string&) {}

void eLobbyActionAuth::PostAuthCheckResult(int result, int anti_brute_force_result,
                                           uint64_t next_try_date_time) {
  GetClient().EventPost(
      new xRD::eEventResultAuthCheck(result, anti_brute_force_result, next_try_date_time));
}

bool eLobbyActionAuth::CanRetryAuthCheck(uint64_t next_try_date_time) const {
  return next_try_date_time == 0;
}

void eLobbyActionAuth::Update() {
  eControlActionClient::Update();
  if (GetState() == kWaitAuthSet && DeadlineReached(authSetDeadline_)) {
    authSetDeadline_ = 0;
    GetClient().EventPost(new xRD::eEventResultAuthSet(-3));
    SetState(FAILED);
  }
}

void eLobbyActionAuth::OnStateChanged(int previous_state) {
  eControlActionClient::OnStateChanged(previous_state);
  eClientImpl& client = GetClient();
  switch (GetState()) {
    case kWaitAuthSet:
      authSetDeadline_ = DeadlineAfter(g_waitForAuthSetTimeout.Value());
      return;
    case kAuthSetting:
      OperationStart(MakeReferenced<eLobbyOperationAuthSet>(
          client, requestId_, client.GetLobbyControl().GetAuthHash()));
      return;
    case kAuthChecking:
      OperationStart(MakeReferenced<eLobbyOperationAuthCheck>(
          client, requestId_, client.GetLobbyControl().GetAuthHash()));
      return;
    default:
      return;
  }
}

void eLobbyActionAuth::OnOperationFinished(eControlOperation& operation) {
  eClientImpl& client = GetClient();
  const int result = operation.GetResult();
  switch (operation.GetType()) {
    case kLobbyOperationAuthSet: {
      auto& set = static_cast<eLobbyOperationAuthSet&>(operation);
      ServerKeyTake(client.GetDesc(), set.serverECPublicKey);
      if (result == 0) {
        client.EventPost(new xRD::eEventResultAuthSet(0));
        SetState(kAuthSetDone);
        return;
      }
      client.EventPost(new xRD::eEventResultAuthSet(result == 3 ? -1 : -2));
      SetState(FAILED);
      return;
    }
    case kLobbyOperationAuthCheck: {
      auto& check = static_cast<eLobbyOperationAuthCheck&>(operation);
      eClientDesc& desc = client.GetDesc();
      if (desc.serverPublicKey.empty()) ServerKeyTake(desc, check.serverECPublicKey);
      const int verdict = AntiBruteForceEventValue(static_cast<int>(check.antiBruteForceResult.result));
      const uint64_t next_try = check.antiBruteForceResult.nextTryAvailableDT;
      if (result == 0) {
        authObsolete_ = check.IsAuthObsolete();
        PostAuthCheckResult(authObsolete_ ? 1 : 0, verdict, next_try);
        SetState(kAuthAccepted);
        return;
      }
      if (result == 3) client.GetLobbyControl().AuthHashSet(std::string());
      PostAuthCheckResult(result == 3 ? -1 : -2, verdict, next_try);
      // A check lost with its connection is not retried on the session that
      // is gone: the entry has to start again.
      const bool retry = result != eControlOperation::kResultNotSent && CanRetryAuthCheck(next_try);
      SetState(retry ? kWaitAuthCheck : FAILED);
      return;
    }
    default:
      return;
  }
}

}  // namespace xClientAPI
