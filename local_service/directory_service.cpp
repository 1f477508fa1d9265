// The name server and locator behaviour of the local service.
#include "local_service/internal/directory_service.h"

#include <utility>

#include "base/email_address.h"
#include "base/service_id.h"

namespace xLocalService {

// Answers directory requests by combining settings that can change at run time with identity
// values fixed at construction. The two processors hold no state of their own for this: each
// request asks the shared behaviour object for an answer struct and passes its fields to the
// session. Setters and answer methods take the same mutex, so a change applies from the next
// answer built and never alters one already returned. The service name, versions and own slot are
// const after construction. The own-address callbacks run while that mutex is held, so they must
// not call a setter or answer method of the same object.
eDirectoryBehaviour::eDirectoryBehaviour(const eDirectoryOptions& options,
                                         const std::string& serviceName,
                                         const std::string& appVersionRequired,
                                         const std::string& appVersionRecommended,
                                         int32_t swSlotId, std::function<std::string()> ownLocator,
                                         std::function<std::string()> ownMainService)
    : options_(options),
      service_name_(serviceName),
      required_(appVersionRequired),
      recommended_(appVersionRecommended),
      own_slot_(swSlotId),
      own_locator_(std::move(ownLocator)),
      own_main_service_(std::move(ownMainService)) {}

void eDirectoryBehaviour::SetLocatorAddress(const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  // An empty string brings back the own-locator fallback, which InfoFor evaluates again on each
  // request.
  options_.locatorAddress = address;
}

void eDirectoryBehaviour::SetInfoResult(xTransportClientNS::eInfoReqAckResult result) {
  std::lock_guard<std::mutex> guard(lock_);
  options_.infoResult = result;
}

void eDirectoryBehaviour::SetServiceState(xBase::eServiceState state) {
  std::lock_guard<std::mutex> guard(lock_);
  options_.serviceState = state;
}

void eDirectoryBehaviour::SetVersionAllowed(bool allowed) {
  std::lock_guard<std::mutex> guard(lock_);
  options_.versionAllowed = allowed;
}

void eDirectoryBehaviour::SetSWAddressResult(xTransportClientLocator::eSWAddressAckResult result) {
  std::lock_guard<std::mutex> guard(lock_);
  options_.swResult = result;
}

void eDirectoryBehaviour::SetMainService(const std::string& address, int32_t slot) {
  std::lock_guard<std::mutex> guard(lock_);
  // Address and slot change under one lock, so AddressFor cannot pair a new address with an old
  // slot.
  options_.swAddress = address;
  options_.swSlotId = slot;
}

eDirectoryBehaviour::eInfoAnswer eDirectoryBehaviour::InfoFor(
    const std::string& serviceName) const {
  std::lock_guard<std::mutex> guard(lock_);
  // An unknown name gets this fixed answer whatever result or state is configured, and no
  // versions.
  if (serviceName != service_name_) {
    return {xTransportClientNS::eInfoReqAckResult::SERVICE_NOT_FOUND, xBase::eServiceState::OK,
            "", "", ""};
  }
  eInfoAnswer answer{options_.infoResult, options_.serviceState, options_.locatorAddress,
                     required_, recommended_};
  if (answer.locator.empty() && own_locator_) answer.locator = own_locator_();
  // This comes after the fallback so that a negative result carries no locator, neither the
  // configured nor the own one. The state and versions are still returned.
  if (static_cast<int>(answer.result) < 0) answer.locator.clear();
  return answer;
}

// The version passed in is ignored: the configured verdict applies to every client.
eDirectoryBehaviour::eVersionAnswer eDirectoryBehaviour::VersionFor(const std::string&) const {
  std::lock_guard<std::mutex> guard(lock_);
  return {options_.versionAllowed, required_, recommended_};
}

eDirectoryBehaviour::eAddressAnswer eDirectoryBehaviour::AddressFor(
    const std::string& serviceName) const {
  using xTransportClientLocator::eSWAddressAckResult;
  std::lock_guard<std::mutex> guard(lock_);
  if (serviceName != service_name_) return {eSWAddressAckResult::SERVICE_NAME_INVALID, "", -1};
  if (options_.swResult != eSWAddressAckResult::SUCCESS) return {options_.swResult, "", -1};
  eAddressAnswer answer{options_.swResult, options_.swAddress,
                        options_.swSlotId != -1 ? options_.swSlotId : own_slot_};
  if (answer.address.empty() && own_main_service_) answer.address = own_main_service_();
  return answer;
}

void eNameServerProcessor::OnInfoReq(xTransportClientNS::eSessionClient* session,
                                     const std::string& serviceName, xBase::eAppType,
                                     const std::string& appVersion) {
  // The answer is a copy, so the behaviour's lock is already released when the session sends.
  const eDirectoryBehaviour::eInfoAnswer answer = behaviour_->InfoFor(serviceName);
  (void)session->SendInfoReqAckForVersion(appVersion, answer.result, answer.state, answer.locator,
                                          answer.required, answer.recommended);
}

void eNameServerProcessor::OnServiceIdReq(xTransportClientNS::eSessionClient* session,
                                          int32_t requestId, const eStrings& emailLogins) {
  xBase::eServiceIdResolveResults results;
  // Results follow the request's order and a repeated login is answered each time, but skipped
  // empty logins can make the list shorter than the request.
  for (const std::string& login : emailLogins) {
    if (login.empty()) continue;  // an item without a login is not a valid answer
    xBase::eServiceIdResult result = xBase::eServiceIdResult::SERVICE_NOT_FOUND;
    std::string service_id;
    // The syntax check comes first, so malformed text is never looked up in the store. The service
    // id stays empty unless the user exists.
    if (!xBase::IsValidEmail(login)) {
      result = xBase::eServiceIdResult::EMAIL_NOT_VALID;
    } else if (store_->HasUser(login)) {
      result = xBase::eServiceIdResult::SUCCESS;
      service_id = behaviour_->GetServiceName();
    }
    results.Add(new xBase::eServiceIdResolveResult(login, service_id, result));
  }
  (void)session->SendServiceIdAck(requestId, results);
}

void eLocatorProcessor::OnVersionCheck(xTransportClientLocator::eSessionClient* session,
                                       xBase::eAppType, const std::string& appVersion) {
  const eDirectoryBehaviour::eVersionAnswer answer = behaviour_->VersionFor(appVersion);
  (void)session->SendVersionCheckAck(answer.allowed, answer.required, answer.recommended);
}

void eLocatorProcessor::OnSWAddressReq(xTransportClientLocator::eSessionClient* session,
                                       const std::string& serviceName) {
  const eDirectoryBehaviour::eAddressAnswer answer = behaviour_->AddressFor(serviceName);
  (void)session->SendSWAddressAck(answer.result, answer.address, answer.slot);
}

}  // namespace xLocalService
