// A service account and its remembered authorization.
#include "client_api_with_email/internal/service_account.h"

#include <algorithm>
#include <charconv>

#include "base/phone_number.h"
#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/internal/service_account_authorization.h"
#include "client_api_with_email/internal/service_account_list.h"
#include "client_api_with_email/internal/service_account_stateprocessor.h"
#include "client_api_with_email/local_db_commands.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/referenced.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {

#define RDA_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

namespace {

eRDAccount::eAuthorizeFactory& AuthorizeFactory() {
  static eRDAccount::eAuthorizeFactory factory = eRDAccountStateProcessor_Authorize::Make;
  return factory;
}

bool ParseInt64(const std::string& text, int64_t& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool IsHex(const std::string& text) {
  if (text.size() % 2 != 0) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

const char* iRDAccount::StateName(int state) {
  switch (state) {
    case DUMMY: return "DUMMY";
    case CREATING: return "CREATING";
    case DELETING: return "DELETING";
    case LOGGED_OUT: return "LOGGED_OUT";
    case AUTHORIZING: return "AUTHORIZING";
    case AUTHORIZED: return "AUTHORIZED";
    case RECONNECTING: return "RECONNECTING";
    case SUSPENDED: return "SUSPENDED";
    case LOGGING_OUT: return "LOGGING_OUT";
    case CLOSING_CLIENT: return "CLOSING_CLIENT";
    default: return "UNKNOWN";
  }
}

// ---- eRDAccountActivity ------------------------------------------------------

eRDAccountActivity::eRDAccountActivity(eRDAccount& account, const std::string& stored)
    : account_(account) {
  if (stored.empty()) return;
  const std::string plain = account_.Host().DecipherFromHex(stored);
  std::string written, rest, deadline_text, hash_hex;
  if (!xBase::SplitAtAny(plain, written, rest, "/") || rest.empty()) return;
  if (!xBase::SplitAtAny(rest, deadline_text, hash_hex, "/") || hash_hex.empty()) return;
  int64_t written_at = 0, deadline = 0;
  if (!ParseInt64(written, written_at) || !ParseInt64(deadline_text, deadline) || !IsHex(hash_hex)) {
    RDA_LOG("CWE / eRDAccountActivity / The stored activity can't be read");
    return;
  }
  const float timeout = account_.Host().Settings().DropAuthorizationTimeoutSeconds();
  if (timeout <= 0.0f) {
    hash_ = HexToString(hash_hex);
    return;
  }
  if (deadline == 0) deadline = written_at + static_cast<int64_t>(timeout);
  if (deadline > account_.Host().Clock().UnixSeconds()) {
    hash_ = HexToString(hash_hex);
    deadline_ = deadline;
  }
}

void eRDAccountActivity::RecomputeDeadline() {
  const float timeout = account_.Host().Settings().DropAuthorizationTimeoutSeconds();
  deadline_ = timeout <= 0.0f ? 0
                              : account_.Host().Clock().UnixSeconds() + static_cast<int64_t>(timeout);
}

std::string eRDAccountActivity::StoredText() const {
  if (hash_.empty()) return std::string();
  const std::string plain = (format("%1%%2%%3%%2%%4%") % account_.Host().Clock().UnixSeconds() %
                             "/" % deadline_ % ToHex(hash_))
                                .str();
  return account_.Host().EncipherToHex(plain);
}

void eRDAccountActivity::Write() {
  // Fire and forget: the row of this service and address is replaced.
  eReferencedHolder<eDBRDAccountActivityUpdate> update = MakeReferenced<eDBRDAccountActivityUpdate>(
      account_.Service(), account_.Email().Value(), StoredText(), nullptr);
  static_cast<void>(account_.Host().Push(update.get()));  // no database: logged by the host
}

void eRDAccountActivity::Store(const std::string& hash) {
  if (hash.empty()) return;
  hash_ = hash;
  RecomputeDeadline();
  Write();
}

void eRDAccountActivity::Clear() {
  if (hash_.empty()) return;
  hash_.clear();
  deadline_ = 0;
  Write();
}

void eRDAccountActivity::Refresh() {
  RecomputeDeadline();
  Write();
}

void eRDAccountActivity::RefreshIfHeld() {
  if (hash_.empty()) return;
  Refresh();
}

void eRDAccountActivity::Touch() {
  const iRDClock& clock = account_.Host().Clock();
  const int64_t now = clock.Counter();
  if (next_write_ != 0 && now < next_write_) return;
  next_write_ = now + static_cast<int64_t>(static_cast<double>(g_dbUpdatePeriodByUIActivity.Value()) *
                                           60.0 * static_cast<double>(clock.Frequency()));
  Refresh();
}

void eRDAccountActivity::CheckExpiry() {
  if (account_.IsAuthorized() || hash_.empty() || deadline_ == 0) return;
  if (account_.Host().Clock().UnixSeconds() >= deadline_) Clear();
}

bool eRDAccountActivity::Matches(const std::string& hash) const {
  if (hash_.empty() || hash.size() != hash_.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < hash.size(); ++i) {
    difference |= static_cast<unsigned char>(hash[i] ^ hash_[i]);
  }
  return difference == 0;
}

// ---- eRDAccount --------------------------------------------------------------

void eRDAccount::SetAuthorizeFactory(eAuthorizeFactory factory) {
  if (factory) {
    AuthorizeFactory() = std::move(factory);
  } else {
    AuthorizeFactory() = eRDAccountStateProcessor_Authorize::Make;
  }
}

eRDAccount::eRDAccount(const std::string& service, std::shared_ptr<iRDAccountsHost> host,
                       std::weak_ptr<eRDAccounts> list)
    : host_(std::move(host)),
      list_(std::move(list)),
      email_(host_->Email()),
      service_(service),
      state_(DUMMY),
      activity_(*this, std::string()) {
  RDA_LOG(format("CWE / eRDAccount / constructor. state/%1%") % StateName(state_));
}

eRDAccount::eRDAccount(const std::string& service, int type, std::shared_ptr<iRDAccountsHost> host,
                       std::weak_ptr<eRDAccounts> list, const std::string& activity)
    : host_(std::move(host)),
      list_(std::move(list)),
      email_(host_->Email()),
      service_(service),
      type_(type),
      state_(LOGGED_OUT),
      activity_(*this, activity) {
  RDA_LOG(format("CWE / eRDAccount / constructor. state/%1%") % StateName(state_));
}

eRDAccount::~eRDAccount() {
  if (processor_) processor_->Stop();
  if (client_) host_->ServiceClients().ClientRelease(client_);
}

std::string eRDAccount::LoginOf() const { return xStringsUtils::ToLower(email_.Value()); }

void eRDAccount::SetState(eState state, std::shared_ptr<eRDAccountStateProcessor> processor) {
  if (state == state_) return;
  RDA_LOG(format("CWE / eRDAccount / State changed %1% -> %2%") % StateName(state_) %
          StateName(state));
  const eState previous = state_;
  const bool was_past_logged_out = IsPastLoggedOut();
  state_ = state;
  processor_ = processor;
  reconnectingSince_ = state == RECONNECTING ? host_->Clock().Counter() : 0;
  // Held for the report: Shutdown below drops the account's reference.
  std::shared_ptr<iRDAHandler_State> handler = stateHandler_;
  if (state == LOGGING_OUT) {
    activity_.Clear();
    extraLock_->SetEnabled(false, false);
  }
  if (state == LOGGED_OUT && was_past_logged_out) {
    Shutdown();
  } else if (state == AUTHORIZED) {
    lastActivity_ = host_->Clock().Counter();
    activity_.Touch();
  } else if (previous == AUTHORIZED && (state == DELETING || state == LOGGING_OUT)) {
    actions_->Done();
  }
  if (handler) handler->OnStateChange(shared_from_this(), state, previous);
  if (processor) processor->Start();
}

void eRDAccount::State_OnCompleted(std::shared_ptr<eRDAccountStateProcessor> processor) {
  RDA_LOG(format("CWE / eRDAccount / State_OnCompleted. state/%1%") % StateName(state_));
  std::shared_ptr<eRDAccount> self = shared_from_this();
  switch (state_) {
    case CREATING: SetState(LOGGED_OUT, nullptr); break;
    case DELETING:
      SetState(DUMMY, nullptr);
      if (!host_->ServiceClients().ClientDelete(service_, LoginOf())) {
        RDA_LOG("eRDAccount wansn't deleted");
      }
      break;
    case AUTHORIZING: {
      auto authorize = std::dynamic_pointer_cast<eRDAccountStateProcessor_AuthorizeBase>(processor);
      if (authorize && authorize->IsEntered()) {
        SetState(AUTHORIZED, nullptr);
        // Authorized without a typed password: the user proves presence first.
        extraLock_->SetEnabled(host_->Settings().UseExtraLock, authorize->AuthorizedByStoredHash());
        if (authorize->IsPasswordObsolete() && stateHandler_) stateHandler_->OnPasswordObsolete(self);
      } else {
        SetState(CLOSING_CLIENT, nullptr);
        const int result = authorize ? authorize->FailEnteringStartResult() : 0;
        if (result == -12 || result == -14) {
          if (std::shared_ptr<eRDAccounts> list = list_.lock()) {
            static_cast<void>(list->AccountRemove(service_, self));  // found: it holds this account
          }
        }
      }
      break;
    }
    case LOGGING_OUT: SetState(CLOSING_CLIENT, nullptr); break;
    default: break;
  }
  if (processor) processor->Accept();
}

eRDAccountAuthorizeStartResult eRDAccount::Authorize(
    std::shared_ptr<iRDAHandler_Authorization> auth_handler,
    std::shared_ptr<iRDAHandler_State> state_handler, int& create_result,
    std::shared_ptr<iRDAExecutor_Authorization>& executor) {
  RDA_LOG("CWE / eRDAccount / Authorize");
  if (IsAuthorized()) {
    RDA_LOG("CWE / eRDAccount / Authorize. return FAIL_ALREADY_AUTHORIZED");
    return RDA_AUTHORIZE_FAIL_ALREADY_AUTHORIZED;
  }
  if (!IsLoggedOut() || !AuthorizeFactory()) {
    RDA_LOG("CWE / eRDAccount / Authorize. return FAIL_NOT_READY");
    return RDA_AUTHORIZE_FAIL_NOT_READY;
  }
  if (!auth_handler || !state_handler || executor) {
    RDA_LOG("CWE / eRDAccount / Authorize. return FAIL_PARAMETERS");
    return RDA_AUTHORIZE_FAIL_PARAMETERS;
  }
  create_result = host_->ServiceClients().ClientCreate(service_, LoginOf(), client_);
  if (create_result != 0 || !client_) {
    client_.reset();
    RDA_LOG("CWE / eRDAccount / Authorize. return FAIL_BY_API");
    return RDA_AUTHORIZE_FAIL_BY_API;
  }
  std::shared_ptr<eRDAccountStateProcessor_AuthorizeBase> processor =
      AuthorizeFactory()(*this, std::move(auth_handler), *client_);
  stateHandler_ = std::move(state_handler);
  executor = processor;
  SetState(AUTHORIZING, processor);
  RDA_LOG("CWE / eRDAccount / Authorize. return SUCCESS");
  return RDA_AUTHORIZE_SUCCESS;
}

void eRDAccount::StartLoggingOut(std::shared_ptr<iRDAHandler_Logout> handler) {
  SetState(LOGGING_OUT,
           std::make_shared<eRDAccountStateProcessor_LoggingOut>(*this, std::move(handler), client_.get()));
}

eRDAccountLogoutStartResult eRDAccount::Logout(std::shared_ptr<iRDAHandler_Logout> handler) {
  RDA_LOG("CWE / eRDAccount / Logout");
  // Closing the client: it is logged out already and released in this or
  // the next Update, with no processor to report to.
  if (IsLoggedOut() || IsClosingClient()) {
    RDA_LOG("CWE / eRDAccount / Logout. return FAIL_ALREADY_LOGGED_OUT");
    return RDA_LOGOUT_FAIL_ALREADY_LOGGED_OUT;
  }
  if (!IsCreated()) {
    RDA_LOG("CWE / eRDAccount / Logout. return FAIL_STATE_TO_LOGOUT");
    return RDA_LOGOUT_FAIL_STATE_TO_LOGOUT;
  }
  if (IsLoggingOut()) {
    if (auto running = std::dynamic_pointer_cast<eRDAccountStateProcessor_LoggingOut>(processor_)) {
      running->SetHandler(std::move(handler));
    }
  } else {
    StartLoggingOut(std::move(handler));
  }
  RDA_LOG("CWE / eRDAccount / Logout. return SUCCESS");
  return RDA_LOGOUT_SUCCESS;
}

std::vector<xRD::eCountryPhoneCode> eRDAccount::SupportedCountries() const {
  RDA_LOG("CWE / eRDAccount / SupportedCountries");
  return client_ ? client_->SupportedCountries() : std::vector<xRD::eCountryPhoneCode>();
}

int eRDAccount::RegistrationStatus() const { return client_ ? client_->RegistrationStatus() : 0; }

void eRDAccount::Create(std::function<void()> callback, std::function<void()> on_failed) {
  RDA_LOG("CWE / eRDAccount / Create.");
  SetState(CREATING, std::make_shared<eRDAccountStateProcessor_Create>(*this, std::move(callback),
                                                                       std::move(on_failed)));
}

void eRDAccount::Delete(std::function<void()> callback) {
  RDA_LOG("CWE / eRDAccount / Delete.");
  if (IsDeleting()) {
    // A deletion runs already (a removal, then the whole list's): both
    // callers hear its end.
    if (auto running = std::dynamic_pointer_cast<eRDAccountStateProcessor_Delete>(processor_)) {
      running->AddCallback(std::move(callback));
      return;
    }
  }
  if (IsPastLoggedOut()) Shutdown();
  // A processor still running is replaced; it stops so that it never
  // completes into the new state.
  if (processor_) processor_->Stop();
  SetState(DELETING, std::make_shared<eRDAccountStateProcessor_Delete>(*this, std::move(callback)));
}

void eRDAccount::Done() {
  RDA_LOG("CWE / eRDAccount / Done.");
  std::shared_ptr<eRDAccount> self = shared_from_this();
  actions_->Done();
  if (processor_) processor_->Stop();
  if (IsPastLoggedOut()) Shutdown();
  SetState(DUMMY, nullptr);
  processor_.reset();
}

void eRDAccount::Shutdown() {
  RDA_LOG("CWE / eRDAccount / Shutdown");
  // The actions drive the client released here: none may outlive it.
  actions_->Done();
  // Nothing is left to lock.
  extraLock_->SetEnabled(false, false);
  host_->ServiceClients().ClientRelease(client_);
  lastActivity_ = 0;
  stateHandler_.reset();
}

void eRDAccount::Update() {
  std::shared_ptr<eRDAccount> self = shared_from_this();
  activity_.CheckExpiry();
  if (!IsPastLoggedOut()) return;
  if (IsAuthorized()) {
    const float timeout = host_->Settings().DropAuthorizationTimeoutSeconds();
    if (actions_->IsEmpty() && lastActivity_ != 0 && timeout > 0.0f) {
      const iRDClock& clock = host_->Clock();
      const float idle = static_cast<float>(static_cast<double>(clock.Counter() - lastActivity_) /
                                            static_cast<double>(clock.Frequency()));
      if (idle > timeout) StartLoggingOut(nullptr);
    }
    if (IsAuthorized()) extraLock_->CheckForLock();
  }
  CheckServiceLost();
  actions_->Update();
  if (client_) {
    iRDServiceClient* pumped = client_.get();
    for (const xRD::eClientEvent* event : pumped->EventsGet()) {
      HandleEventRD(*event);
      // A released client's events are gone with it.
      if (IsClosingClient() || IsDeleting() || client_.get() != pumped) break;
    }
    if (client_.get() == pumped) pumped->EventsRelease();
  }
  if (IsClosingClient()) SetState(LOGGED_OUT, nullptr);
}

void eRDAccount::CheckServiceLost() {
  if (state_ != RECONNECTING || reconnectingSince_ == 0 || actions_->IsEmpty()) return;
  const iRDClock& clock = host_->Clock();
  const double lost = static_cast<double>(clock.Counter() - reconnectingSince_) /
                      static_cast<double>(clock.Frequency());
  if (lost < static_cast<double>(std::max(0, g_serviceLostTimeoutSeconds.Value()))) return;
  RDA_LOG(format("CWE / eRDAccount / The service stayed away for %1% s: the running actions end") %
          static_cast<int64_t>(lost));
  actions_->Done();
}

void eRDAccount::HandleEventRD(const xRD::eClientEvent& event) {
  // Read first: a processor or handler that releases the client frees the
  // event with it.
  const int type = event.GetType();
  if (std::shared_ptr<eRDAccountStateProcessor> processor = processor_) {
    processor->HandleEventRD(event);
  } else {
    actions_->HandleEventRD(event);
    // Handlers may remove themselves while they are called.
    const auto handlers = eventHandlers_;
    for (const auto& [id, handler] : handlers) handler->HandleEventRD(event);
    if (type == xRD::EVENT_UPDATE_CLIENT_STATE) {
      const int client_state = static_cast<const xRD::eEventUpdateClientState&>(event).GetState();
      if (client_state == xRD::READY_TO_ENTER) {
        if (IsAuthorized() || state_ == RECONNECTING) SetState(CLOSING_CLIENT, nullptr);
      } else if (client_state == xRD::RELOGIN_STARTING || client_state == xRD::CONNECTION_LOST) {
        if (IsAuthorized()) SetState(RECONNECTING, nullptr);
      } else if (client_state == xRD::ENTERED) {
        if (state_ == RECONNECTING) SetState(AUTHORIZED, nullptr);
      }
    }
  }
  if (type == xRD::EVENT_UPDATE_SERVICE_MODE && !IsDeleting() && !IsClosingClient()) {
    RD_OnUpdateServiceMode(event);
  }
}

void eRDAccount::RD_OnUpdateServiceMode(const xRD::eClientEvent& event) {
  const auto& update = static_cast<const xRD::eEventUpdateServiceMode&>(event);
  RDA_LOG(format("CWE / eRDAccount / RD_OnUpdateServiceMode. mode/%1%") % update.GetServiceMode());
  serviceMode_ = update.GetServiceMode();
  if (stateHandler_) {
    stateHandler_->OnServiceModeChange(shared_from_this(), serviceMode_, update.GetReadOnlyReason());
  }
}

void eRDAccount::Background(bool on) {
  RDA_LOG(format("CWE / eRDAccount / Background. on/%1%") % (on ? 1 : 0));
  background_ = on;
  activity_.Refresh();
}

void eRDAccount::GeneralSettingsChanged(const eSettings& previous) {
  RDA_LOG("CWE / eRDAccount / GeneralSettingsChanged");
  const eSettings current = host_->Settings();
  if (IsAuthorized() && current.UseExtraLock != previous.UseExtraLock) {
    extraLock_->SetEnabled(current.UseExtraLock, false);
  }
  if (IsAuthorized() && current.UseExtraLock != previous.UseExtraLock && !current.UseExtraLock &&
      client_) {
    // Switching the extra lock off logs the service account out.
    StartLoggingOut(nullptr);
  }
  if (current.DropAuthorizationTimeout != previous.DropAuthorizationTimeout) {
    activity_.RefreshIfHeld();
  }
}

void eRDAccount::UpdateUIActive() {
  if (!IsAuthorized() || lastActivity_ == 0) return;
  lastActivity_ = host_->Clock().Counter();
  activity_.Touch();
}

void eRDAccount::SetupUserType() {
  RDA_LOG("CWE / eRDAccount / SetupUserType");
  if (!client_) return;
  type_ = client_->IsUserExternal() ? 1 : 2;
  eReferencedHolder<eDBRDAccountUpdateType> update =
      MakeReferenced<eDBRDAccountUpdateType>(service_, email_.Value(), type_, nullptr);
  static_cast<void>(host_->Push(update.get()));  // no database: logged by the host
}

bool eRDAccount::IsPasswordValid(const std::string& password) {
  RDA_LOG("CWE / eRDAccount / IsPasswordValid");
  if (!client_) return false;
  return activity_.Matches(client_->AuthHashCalculate(password));
}

void eRDAccount::SetupHandlerEventRD(int id, std::shared_ptr<iRDAHandler_HandlerEventRD> handler) {
  eventHandlers_[id] = std::move(handler);
}

void eRDAccount::RemoveHandlerEventRD(int id) { eventHandlers_.erase(id); }

void eRDAccount::OnComplete(const std::string& service_name) {
  RDA_LOG(format("CWE / eRDAccount / OnComplete Remove account with invalid service name \"%1%\"") %
          service_name);
}

}  // namespace xClientWithEmail
