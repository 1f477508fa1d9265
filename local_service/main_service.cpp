// The behaviour of the local service's main service endpoint.
#include "local_service/internal/main_service.h"

#include "zvk_crypto/crypt_tools.h"
#include "sw/sw_peer_jobs.h"
#include "sw/sw_peer_session.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace xLocalService {

using xTransportClientSW::eJobClientAuth;
using xTransportClientSW::eJobClientConnect;
using xTransportClientSW::eJobClientLogin;
using xTransportClientSW::eJobClientRegister;
using xTransportClientSW::eJobClientResource;
using xTransportClientSW::eJobClientUser;

namespace {

// Calls `send` with the session's job of class J; false without one.
template <class J, class F>
bool WithJob(xTransportClientSW::eSessionClient* session, F send) {
  // The holder keeps the job referenced until send has returned. Without a job, send isn't called
  // at all, so callers that count or track messages can rely on the result.
  const eReferencedHolder<J> job = AdoptRef(session->FindJob<J>());
  return job != nullptr && send(job.get());
}

// Compares dotted version texts number by number ("1.10" > "1.9").
int CompareVersions(const std::string& a, const std::string& b) {
  // A missing part counts as 0, so "1.2" equals "1.2.0" and an empty text equals "0". Characters
  // other than digits are skipped, which makes "2b3" read as 23.
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    uint64_t x = 0, y = 0;
    while (i < a.size() && a[i] != '.') {
      // No further digit is taken once the number reaches 2^40. It therefore stays below about
      // 1.1e13, and neither the multiplication nor the addition can overflow however long the text
      // is.
      if (a[i] >= '0' && a[i] <= '9' && x < (1ull << 40)) x = x * 10 + static_cast<uint64_t>(a[i] - '0');
      ++i;
    }
    while (j < b.size() && b[j] != '.') {
      if (b[j] >= '0' && b[j] <= '9' && y < (1ull << 40)) y = y * 10 + static_cast<uint64_t>(b[j] - '0');
      ++j;
    }
    if (x != y) return x < y ? -1 : 1;
    // Steps over the dot. Past the end of the shorter text the index just keeps growing, and the
    // loop conditions stop it from being used.
    ++i;
    ++j;
  }
  return 0;
}

}  // namespace

// The handlers use store without testing it, so it must not be null and must outlive the
// processor's work.
eMainServiceProcessor::eMainServiceProcessor(const eMainServiceOptions& options,
                                             eLocalStore* store)
    : options_(options), store_(store) {}

eMainServiceProcessor::~eMainServiceProcessor() = default;

// Makes the key pair whose public half is handed out in the answers of OnAuthSet and OnAuthCheck.
// The private half is wiped whether or not the generation worked.
bool eMainServiceProcessor::Init() {
  // Kept across a restart of the service: clients hold the key they got.
  if (!ec_public_key_.empty()) return true;
  std::string priv;
  const bool ok =
      xCrypt::GenerateKeyPairRaw(xCrypt::kKeyPairEC, &ec_public_key_, &priv, 0) &&
      !ec_public_key_.empty();
  xTransportClientSW::xFields::Wipe(priv);
  return ok;
}

// The const_cast lets a const getter take the lock. Counters change under lock_ in the handlers,
// so they are read under it too.
int eMainServiceProcessor::GetPushesSent() const {
  std::lock_guard<std::recursive_mutex> guard(const_cast<std::recursive_mutex&>(lock_));
  return pushes_sent_;
}

// Only notes the mode; ServePending sends it on its next pass. If this is called twice before
// that, clients see just the last mode.
void eMainServiceProcessor::PushServiceMode(bool isReadOnlyMode,
                                            xBase::eServiceReadOnlyModeReason reason) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  mode_pending_ = true;
  mode_read_only_ = isReadOnlyMode;
  mode_reason_ = reason;
}

int eMainServiceProcessor::GetServiceModesSent() const {
  std::lock_guard<std::recursive_mutex> guard(const_cast<std::recursive_mutex&>(lock_));
  return modes_sent_;
}

// Leaves the work to ServePending, which asks the store for the recalls due at this time. A second
// call before that replaces the time.
void eMainServiceProcessor::RecallDue(uint64_t now) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  recall_due_pending_ = true;
  recall_due_ = now;
}

// Counts both kinds of recall message, the owner's notification and the readers' destroy, once
// each however often a client answers.
int eMainServiceProcessor::GetRecallPushesAcknowledged() const {
  std::lock_guard<std::recursive_mutex> guard(const_cast<std::recursive_mutex&>(lock_));
  return recall_pushes_acked_;
}

int eMainServiceProcessor::GetPushesAcknowledged() const {
  std::lock_guard<std::recursive_mutex> guard(const_cast<std::recursive_mutex&>(lock_));
  return pushes_acked_;
}

// Needs lock_ held. Creates the state on first use and starts it afresh if the id now belongs to
// another session object, so nobody inherits a former session's stage or login. The holder keeps
// the session alive while its state exists.
eMainServiceProcessor::eState& eMainServiceProcessor::StateOf(eSessionClient* s) {
  eState& state = states_[s->GetId()];
  if (state.session.get() != s) {
    state = eState();
    state.session = eReferencedHolder<eSessionClient>(s);
  }
  return state;
}

// The gate for user and resource requests: it gives the normalized login only if the session has
// logged in, passed its authorization and has the crypto channel up. An empty string means refuse.
// The handlers pass the login on to the store, so a client can't act under another name.
std::string eMainServiceProcessor::AuthorizedLogin(eSessionClient* s) {
  eState& state = StateOf(s);
  if (state.stage != STAGE_LOGGED_IN || !state.authorized || !s->IsCryptoChannelUp()) {
    return std::string();
  }
  return state.login;
}

// A configured address goes first, then the one own_gateway_ reports. If neither is there, the
// address is empty and the store answers that the gateway is offline.
std::string eMainServiceProcessor::GatewayAddress() const {
  if (!options_.dgAddress.empty() || !own_gateway_) return options_.dgAddress;
  return own_gateway_();
}

eStrings eMainServiceProcessor::Countries() const {
  eStrings list;
  for (const std::string& c : options_.supportedCountries) list.Add(c);
  return list;
}

void eMainServiceProcessor::OnSessionConnected(eSessionClient* session) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  StateOf(session);
}

void eMainServiceProcessor::OnSessionDisconnected(eSessionClient* session) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = states_.find(session->GetId());
  // If the id has already passed to a newer session, a late notice about the old one must not
  // remove the newer state.
  if (it == states_.end() || it->second.session.get() != session) return;
  states_.erase(it);
}

// Nothing to do here, because AuthorizedLogin asks the session itself whether the channel is up.
void eMainServiceProcessor::OnSessionCryptoEstablished(eSessionClient*) {}

// ---------------------------------------------------------------- connection

void eMainServiceProcessor::OnVersionCheck(eSessionClient* s, xBase::eAppType appType,
                                           const std::string& appVersion) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  eState& state = StateOf(s);
  const bool allowed = CompareVersions(appVersion, options_.appVersionRequired) >= 0;
  // Moves forward only from STAGE_NEW, so repeating the check later doesn't throw a connected
  // session back. The answer goes out either way and names the versions required and recommended.
  if (allowed && state.stage == STAGE_NEW) state.stage = STAGE_VERSION_OK;
  WithJob<eJobClientConnect>(s, [&](eJobClientConnect* job) {
    return job->SendVersionCheckAck(allowed, options_.appVersionRequired,
                                    options_.appVersionRecommended);
  });
}

// Refusals are answered at once. A success is only marked as pending, because its answer has to
// wait until the session has its key pair; ServePending sends it.
void eMainServiceProcessor::OnConnect(eSessionClient* s, const std::string& serviceName,
                                      int32_t swSlotId, const std::string&,
                                      const std::string& deviceName, const std::string&) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  eState& state = StateOf(s);
  xBase::eConnectResult result = xBase::eConnectResult::SUCCESS;
  // Any other stage ends here, whether the version check was left out or the session is connected
  // already.
  if (state.stage != STAGE_VERSION_OK) {
    result = xBase::eConnectResult::SERVICE_OBSOLETE;
  } else if (serviceName != options_.serviceName) {
    result = xBase::eConnectResult::SERVICE_NAME_NOT_VALID;
  } else if (swSlotId != options_.swSlotId) {
    result = xBase::eConnectResult::SW_SLOT_NOT_FOUND;
  }
  if (result != xBase::eConnectResult::SUCCESS) {
    WithJob<eJobClientConnect>(s, [&](eJobClientConnect* job) { return job->SendConnectAck(result); });
    return;
  }
  state.deviceName = deviceName;
  state.connect_pending = true;
  // Tried right away, in case the key pair is there already. Otherwise a later Update of the
  // endpoint gets to it.
  ServePending();
}

// Only notes the login; ServePending closes the sessions. It is normalized because the states hold
// logins in that form.
void eMainServiceProcessor::DropSessions(const std::string& login) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  drop_logins_.insert(NormalizeLogin(login));
}

// Ends a download from the service's side. The store's entry goes first, and clients are told only
// if that worked. An upload session or an unknown id gives false.
bool eMainServiceProcessor::DestroyDownloadSession(int32_t id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::optional<eGatewaySession> session = store_->FindGatewaySession(id);
  if (!session.has_value() || session->upload || !store_->EndGatewaySession(id, session->login)) {
    return false;
  }
  for (auto& entry : states_) {
    eState& state = entry.second;
    // Every authorized session of that login is told, on whichever device, since the message
    // carries the address and id that identify the download.
    if (state.session == nullptr || !state.authorized || state.login != session->login) continue;
    WithJob<eJobClientResource>(state.session.get(), [&](eJobClientResource* job) {
      return job->SendResourceDownloadSessionDestroy(session->address, id);
    });
  }
  return true;
}

// Does the work that other calls have only noted: closing sessions, answering connects, announcing
// due recalls and sending the service mode. Each note is cleared before it is served, so nothing
// is done twice. The endpoint calls it on every Update.
void eMainServiceProcessor::ServePending() {
  // The sessions to drop are closed outside the lock: a closing transport
  // takes its own lock, under which it calls back into this processor.
  std::vector<eReferencedHolder<eSessionClient>> dropped;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (auto& entry : states_) {
      eState& state = entry.second;
      if (state.session != nullptr && drop_logins_.count(state.login) != 0) {
        // The extra reference keeps the session valid even if its state is erased before Close is
        // called.
        dropped.push_back(state.session);
      }
    }
    drop_logins_.clear();
  }
  for (const eReferencedHolder<eSessionClient>& session : dropped) session->Close();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto& entry : states_) {
    eState& state = entry.second;
    // A session without its key pair stays pending and is looked at again on the next pass.
    if (!state.connect_pending || state.session == nullptr || !state.session->HasKeyPair()) {
      continue;
    }
    state.connect_pending = false;
    const bool sent = WithJob<eJobClientConnect>(state.session.get(), [](eJobClientConnect* job) {
      return job->SendConnectAck(xBase::eConnectResult::SUCCESS);
    });
    // The stage follows the answer: if it couldn't be sent, the session stays at STAGE_VERSION_OK,
    // and registration and login remain closed to it.
    if (sent) state.stage = STAGE_CONNECTED;
  }
  if (recall_due_pending_) {
    recall_due_pending_ = false;
    // With no originating session to leave out, the owner's own sessions are told as well.
    for (const eResourceRecord& r : store_->RecallDue(recall_due_)) PushRecalled(r, nullptr);
  }
  if (!mode_pending_) return;
  mode_pending_ = false;
  for (auto& entry : states_) {
    // The mode goes to all sessions, logged in or not, and the counter grows by the number
    // actually reached.
    if (entry.second.session == nullptr) continue;
    const bool sent =
        WithJob<xTransportClientSW::eJobClientService>(entry.second.session.get(), [&](auto* job) {
          return job->SendServiceMode(mode_read_only_, mode_reason_);
        });
    if (sent) ++modes_sent_;
  }
}

// ---------------------------------------------------------------- lobby

void eMainServiceProcessor::OnRegister(eSessionClient* s, const std::string& loginEmail,
                                       xBase::eAppType appType, const std::string& deviceInfo,
                                       const std::string& deviceDesc) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  eState& state = StateOf(s);
  eRegistration reg;
  // STAGE_REGISTERING is allowed so that a client can ask for another code. At any other stage the
  // store isn't called and reg keeps its default, a refusal.
  if (state.stage == STAGE_CONNECTED || state.stage == STAGE_REGISTERING) {
    reg = store_->Register(loginEmail, deviceInfo, deviceDesc, static_cast<int32_t>(appType));
  }
  if (reg.result == xBase::eRegisterResult::SUCCESS) {
    // The identity is taken over only on success, so a refused request leaves the one from an
    // earlier registration in place. OnApproveCode works from these fields.
    state.stage = STAGE_REGISTERING;
    state.login = NormalizeLogin(loginEmail);
    state.deviceInfo = deviceInfo;
    state.deviceDesc = deviceDesc;
    state.appType = static_cast<int32_t>(appType);
    // Hands the plain code to whoever delivers it; the client's answer carries just the masked
    // phone number. The listener runs with lock_ held.
    if (code_listener_) code_listener_(state.login, store_->GetApprovalCode(state.login, deviceInfo));
  }
  WithJob<eJobClientRegister>(s, [&](eJobClientRegister* job) {
    return job->SendRegisterAck(reg.result, reg.maskedPhoneNumber, reg.alreadyRegistered, false,
                                Countries());
  });
}

// Login and device come from the state that OnRegister filled, not from the message, so a session
// can confirm only its own registration.
void eMainServiceProcessor::OnApproveCode(eSessionClient* s, const std::string& approveCodeHash) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  eState& state = StateOf(s);
  xBase::eAntiBruteForceResultInfo verdict(xBase::eAntiBruteForceResult::FAIL, 0);
  std::string key_text;
  bool approved = false;
  if (state.stage == STAGE_REGISTERING) {
    approved = store_->ApproveCode(state.login, state.deviceInfo, approveCodeHash, verdict,
                                   key_text);
  }
  // The order matters: the key text must be set before the channel starts, and the answer is sent
  // before StartCryptoChannel so that it goes ahead of the channel's start.
  if (approved) s->SetKeyText(key_text);
  xTransportClientSW::xFields::Wipe(key_text);
  WithJob<eJobClientRegister>(
      s, [&](eJobClientRegister* job) { return job->SendApproveCodeAck(verdict); });
  if (approved) {
    // Logged in isn't yet authorized. AuthorizedLogin stays empty until OnAuthSet or OnAuthCheck
    // succeeds and the channel is up.
    state.stage = STAGE_LOGGED_IN;
    s->StartCryptoChannel();
  }
}

// The short way in for a device approved earlier: no code is needed, since the store supplies the
// key text. From there on it follows the same order as OnApproveCode.
void eMainServiceProcessor::OnLogin(eSessionClient* s, const std::string& loginEmail,
                                    xBase::eAppType appType, const std::string& deviceInfo,
                                    const std::string& deviceDesc) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  eState& state = StateOf(s);
  xBase::eLoginResult result = xBase::eLoginResult::USER_VERIFYING_FAILED;
  std::string key_text;
  // A session that is registering or logged in already keeps the default refusal, so its login
  // can't be switched halfway.
  if (state.stage == STAGE_CONNECTED) {
    result = store_->Login(loginEmail, deviceInfo, static_cast<int32_t>(appType), key_text);
  }
  const bool ok = result == xBase::eLoginResult::SUCCESS;
  if (ok) s->SetKeyText(key_text);
  xTransportClientSW::xFields::Wipe(key_text);
  WithJob<eJobClientLogin>(
      s, [&](eJobClientLogin* job) { return job->SendLoginAck(result, false, Countries()); });
  if (ok) {
    // Delivery reports take the device details from here later, through PushDelivery.
    state.stage = STAGE_LOGGED_IN;
    state.login = NormalizeLogin(loginEmail);
    state.deviceInfo = deviceInfo;
    state.deviceDesc = deviceDesc;
    state.appType = static_cast<int32_t>(appType);
    s->StartCryptoChannel();
  }
}

// ---------------------------------------------------------------- authorization

void eMainServiceProcessor::OnAuthSet(eSessionClient* s, int32_t requestId,
                                      const std::string& authHash) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  eState& state = StateOf(s);
  xBase::eAuthSetResult result = xBase::eAuthSetResult::NOT_ALLOWED;
  // A session that has just checked the current authorization may change it.
  if (state.stage == STAGE_LOGGED_IN) {
    result = store_->AuthSet(state.login, authHash, state.authorized);
  }
  const bool ok = result == xBase::eAuthSetResult::SUCCESS;
  // Setting the first authorization also authorizes the session, with no separate check. A refused
  // attempt leaves the flag as it was, unlike in OnAuthCheck.
  if (ok) state.authorized = true;
  WithJob<eJobClientAuth>(s, [&](eJobClientAuth* job) {
    return job->SendAuthSetAck(requestId, result, ok ? ec_public_key_ : std::string());
  });
}

void eMainServiceProcessor::OnAuthCheck(eSessionClient* s, int32_t requestId,
                                        const std::string& authHash) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  eState& state = StateOf(s);
  xBase::eAntiBruteForceResultInfo verdict(xBase::eAntiBruteForceResult::FAIL, 0);
  xBase::eAuthCheckResult result = xBase::eAuthCheckResult::FAILED;
  // Before login the store isn't asked, so such a request doesn't reach the user's checker.
  if (state.stage == STAGE_LOGGED_IN) result = store_->AuthCheck(state.login, authHash, verdict);
  const bool ok = result == xBase::eAuthCheckResult::SUCCESS;
  // Assigned on failure too: a wrong hash takes away an authorization the session had before.
  state.authorized = ok;
  WithJob<eJobClientAuth>(s, [&](eJobClientAuth* job) {
    return job->SendAuthCheckAck(requestId, result, verdict, ok ? ec_public_key_ : std::string());
  });
}

void eMainServiceProcessor::OnAuthRestoreStart(eSessionClient* s) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  eState& state = StateOf(s);
  // Restoring an authorization needs an administrator's permission, which
  // the local service records as requested now.
  const bool known = state.stage == STAGE_LOGGED_IN;
  const xBase::eAntiBruteForceResultInfo verdict(xBase::eAntiBruteForceResult::SUCCESS, 0);
  // A session that has logged in gets the current time and its masked phone number, even without
  // being authorized. Any other gets a time of 0 and no number. The state and the stored hash stay
  // as they are.
  WithJob<eJobClientAuth>(s, [&](eJobClientAuth* job) {
    return job->SendAuthRestoreStartAck(
        known ? xBase::eAuthRestoreStartResult::WAIT_ADMIN_PERMISSION
              : xBase::eAuthRestoreStartResult::USER_PHONE_NUMBER_NOT_VALID,
        verdict, known ? GetTimeNow() : 0,
        known ? store_->MaskedPhoneNumber(state.login) : std::string());
  });
}

// ---------------------------------------------------------------- users

void eMainServiceProcessor::OnUserCheck(eSessionClient* s, int32_t requestId,
                                        const std::string& userLogin) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // An unauthorized session is refused before the store is asked, so it can't find out which
  // logins exist.
  const xBase::eUserCheckResult result = AuthorizedLogin(s).empty()
                                             ? xBase::eUserCheckResult::SERVICE_TEMPORARY_NOT_VALID
                                             : store_->UserCheck(userLogin);
  WithJob<eJobClientUser>(
      s, [&](eJobClientUser* job) { return job->SendUserCheckAck(requestId, result); });
}

// Adds an external user, so that resources can be addressed to someone who hasn't registered here.
void eMainServiceProcessor::OnUserPhoneNumberSet(eSessionClient* s, int32_t requestId,
                                                 const std::string& userLogin,
                                                 const std::string& phoneNumber) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const xBase::eUserPhoneNumberSetResult result =
      AuthorizedLogin(s).empty() ? xBase::eUserPhoneNumberSetResult::HAS_NO_RIGHTS
                                 : store_->SetExternalPhoneNumber(userLogin, phoneNumber);
  WithJob<eJobClientUser>(
      s, [&](eJobClientUser* job) { return job->SendUserPhoneNumberSetAck(requestId, result); });
}

// ---------------------------------------------------------------- resources

void eMainServiceProcessor::OnResourceCreate(eSessionClient* s, int32_t requestId,
                                             uint32_t payloadSize,
                                             const xBase::eAddresseeList& addressees) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string login = AuthorizedLogin(s);
  eResourceRecord created;
  xBase::eResourceCreateResult result = xBase::eResourceCreateResult::SERVICE_TEMPORARY_NOT_VALID;
  // The owner is the session's own login; the request has no say in it.
  if (!login.empty()) result = store_->CreateResource(login, payloadSize, addressees, created);
  const bool ok = result == xBase::eResourceCreateResult::SUCCESS;
  WithJob<eJobClientResource>(s, [&](eJobClientResource* job) {
    // Link, key part and time are filled in only on success. On a refusal the client gets empty
    // values and 0.
    return job->SendResourceCreateAck(requestId, result, ok ? created.link : std::string(),
                                      ok ? created.keyPart : std::string(),
                                      ok ? created.createdTime : 0);
  });
  // Wipes this copy after the answer has been sent from it. The store keeps its own for later
  // checks.
  xTransportClientSW::xFields::Wipe(created.keyPart);
}

// Works in two passes: the first checks every link, the second creates the aliases. A link that is
// unknown, recalled or owned by someone else is thus found before anything new is stored.
void eMainServiceProcessor::OnResourcesCreateAliases(eSessionClient* s, int32_t requestId,
                                                     const std::string& emailSenderLogin,
                                                     const eStrings& links,
                                                     const xBase::eAddresseeList& addressees) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  using R = xBase::eResourcesCreateAliasesResult;
  const std::string login = AuthorizedLogin(s);
  R result = R::SUCCESS;
  eStrings aliases;
  if (login.empty()) result = R::FAIL_BY_SERVICE_TEMPORARY_INVALID;
  if (result == R::SUCCESS && NormalizeLogin(emailSenderLogin) != login) {
    result = R::FAIL_BY_SENDER_MISMATCH;
  }
  // An empty list would pass both loops untouched and look like a success, so it is refused here.
  if (result == R::SUCCESS && links.Size() == 0) result = R::FAIL_BY_RESOURCE_NOT_FOUND;
  // Having the result in the loop condition stops at the first failing link, and that link's
  // result is the one reported.
  for (unsigned i = 0; result == R::SUCCESS && i < links.Size(); ++i) {
    std::optional<eResourceRecord> r = store_->FindResource(links[i]);
    if (!r) {
      result = R::FAIL_BY_RESOURCE_NOT_FOUND;
    } else if (r->owner != login) {
      result = R::FAIL_BY_ACCESS;
    } else if (r->recalled) {
      result = R::FAIL_BY_RESOURCE_RECALLED_BY_OWNER;
    }
  }
  // An alias is a new resource with the same payload size for the further
  // addressees.
  for (unsigned i = 0; result == R::SUCCESS && i < links.Size(); ++i) {
    std::optional<eResourceRecord> r = store_->FindResource(links[i]);
    eResourceRecord alias;
    // r is set, because the first pass found this link under the same lock and the store doesn't
    // remove resources. The alias gets a link and key part of its own from CreateResource; just
    // the size is carried over.
    const auto created = store_->CreateResource(login, r->payloadSize, addressees, alias);
    if (created == xBase::eResourceCreateResult::SUCCESS) {
      aliases.Add(alias.link);
    } else if (created == xBase::eResourceCreateResult::FAIL_BY_UNKNOWN_EXTERNAL_USER_IN_ADDRESSEE) {
      result = R::FAIL_BY_UNKNOWN_EXTERNAL_USER;
    } else {
      result = R::FAIL_BY_INVALID_USER_IN_ADDRESSEE;
    }
  }
  // The client gets an alias for every link or none at all, so it needn't match up a partial list.
  if (result != R::SUCCESS) aliases.Clear();
  WithJob<eJobClientResource>(s, [&](eJobClientResource* job) {
    return job->SendResourcesCreateAliasesAck(requestId, result, aliases);
  });
}

void eMainServiceProcessor::OnResourceCheckReq(eSessionClient* s, int32_t requestId,
                                               const std::string& emailSenderLogin,
                                               const std::string& link) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  using R = xBase::eResourceCheckResult;
  const std::string login = AuthorizedLogin(s);
  std::optional<eResourceRecord> r;
  R result = R::SERVICE_TEMPORARY_NOT_VALID;
  // The order of the tests decides the answer when several apply. Rights come first, then the
  // sender, then the recall, so a reader naming the wrong sender of a recalled resource gets
  // SENDER_MISMATCH. An empty sender skips that comparison.
  if (!login.empty()) {
    r = store_->FindResource(link);
    if (!r) {
      result = R::RESOURCE_NOT_FOUND;
    } else if (!r->MayRead(login)) {
      result = R::HAS_NO_RIGHTS;
    } else if (!emailSenderLogin.empty() && NormalizeLogin(emailSenderLogin) != r->owner) {
      result = R::SENDER_MISMATCH;
    } else if (r->recalled) {
      result = R::RESOURCE_RECALLED_BY_OWNER;
    } else {
      result = R::SUCCESS;
    }
  }
  const bool ok = result == R::SUCCESS;
  // The owner learns every addressee; anyone else only its own entry, so the
  // Bcc recipients stay unknown to the others (the answer still names one
  // addressee, the one asking).
  eStrings addressees;
  if (ok) {
    for (const auto& a : r->addressees) {
      if (login == r->owner || a.email == login) addressees.Add(a.email);
    }
  }
  WithJob<eJobClientResource>(s, [&](eJobClientResource* job) {
    // r stays set when the resource was recalled, so the client learns when that happened along
    // with the refusal. The key part, creation time, restrictions and owner go out on success
    // only.
    return job->SendResourceCheckAck(
        requestId, link, result, r && r->recalled, r ? r->recallDelayedTime : 0,
        r ? r->recalledTime : 0, ok ? r->keyPart : std::string(), ok ? r->createdTime : 0,
        ok ? r->RestrictionsOf(login) : 0, ok ? r->owner : std::string(), addressees);
  });
}

void eMainServiceProcessor::OnResourceRecall(eSessionClient* s, const std::string& link,
                                             uint64_t recallDelayedDateTime) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string login = AuthorizedLogin(s);
  uint64_t recalled = 0;
  const xBase::eResourceRecallResult result =
      login.empty() ? xBase::eResourceRecallResult::SERVICE_TEMPORARY_NOT_VALID
                    : store_->Recall(login, link, recallDelayedDateTime, recalled);
  WithJob<eJobClientResource>(s, [&](eJobClientResource* job) {
    return job->SendResourceRecallAck(link, result, recalled);
  });
  // A recalled time of 0 means the recall was only scheduled. The announcement then comes from
  // ServePending, once RecallDue has been called with a time that has reached it.
  if (result != xBase::eResourceRecallResult::SUCCESS || recalled == 0) return;
  // The asking session is left out because it has its answer already. Other sessions of the same
  // owner are told.
  if (std::optional<eResourceRecord> r = store_->FindResource(link)) PushRecalled(*r, s);
}

// Needs lock_ held. The owner's sessions get a notification and those of other readers an order to
// destroy. An owner who is also an addressee counts as the owner and gets just the notification.
void eMainServiceProcessor::PushRecalled(const eResourceRecord& resource, eSessionClient* origin) {
  for (auto& entry : states_) {
    eState& state = entry.second;
    if (state.session == nullptr || !state.authorized || state.session.get() == origin) continue;
    const bool owner = state.login == resource.owner;
    if (!owner && !resource.MayRead(state.login)) continue;
    // Delivery updates draw from the same counter, so an id stands for one message of either kind.
    const int32_t request_id = next_update_id_++;
    const bool sent = WithJob<eJobClientResource>(state.session.get(), [&](eJobClientResource* job) {
      return owner ? job->SendResourceRecallNotification(request_id, resource.link,
                                                         resource.recalledTime)
                   : job->SendResourceDestroy(request_id, resource.link, resource.recalledTime);
    });
    // Only messages that were sent wait for an answer.
    if (sent) state.pending_recalls.insert(request_id);
  }
}

void eMainServiceProcessor::OnResourceRecallNotificationAck(eSessionClient* s, int32_t requestId) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // erase gives 0 for an id this session wasn't sent or has answered before, so made-up and
  // repeated answers don't count.
  if (StateOf(s).pending_recalls.erase(requestId) != 0) ++recall_pushes_acked_;
}

void eMainServiceProcessor::OnResourceDestroyAck(eSessionClient* s, int32_t requestId) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Both kinds of recall message share one set of pending ids, so this works just as for the
  // notification.
  if (StateOf(s).pending_recalls.erase(requestId) != 0) ++recall_pushes_acked_;
}

void eMainServiceProcessor::OnResourceDeliveryStatusesReq(eSessionClient* s,
                                                          const std::string& link) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  using R = xBase::eResourceDeliveryStatusesResult;
  const std::string login = AuthorizedLogin(s);
  std::optional<eResourceRecord> r;
  R result = R::SERVICE_TEMPORARY_NOT_VALID;
  if (!login.empty()) {
    r = store_->FindResource(link);
    // Only the owner sees who received the resource; an addressee gets RESOURCE_OWNER_MISSMATCH.
    result = !r ? R::RESOURCE_NOT_FOUND : r->owner != login ? R::RESOURCE_OWNER_MISSMATCH : R::SUCCESS;
  }
  // An empty list to send with a refusal, when r may hold nothing to read deliveries from.
  const std::vector<xTransportClientSW::eDeliveryInfo> none;
  WithJob<eJobClientResource>(s, [&](eJobClientResource* job) {
    return job->SendResourceDeliveryStatusesAck(link, result,
                                                result == R::SUCCESS ? r->deliveries : none);
  });
}

// Records what a reader's device has done and tells the owner. The details come from the reader's
// session state, and the time is the service's own.
void eMainServiceProcessor::PushDelivery(const eResourceRecord& resource, const eState& reader,
                                         xBase::eResourceDeliveryState status) {
  xTransportClientSW::eDeliveryInfo info;
  info.addressee = reader.login;
  info.deviceInfo = reader.deviceInfo;
  info.deviceName = reader.deviceName;
  info.deviceDesc = reader.deviceDesc;
  info.appType = static_cast<xBase::eAppType>(reader.appType);
  info.dateTime = GetTimeNow();
  info.status = status;
  // Nothing is announced that the store didn't accept.
  if (!store_->AddDelivery(resource.link, info)) return;
  for (auto& entry : states_) {
    eState& owner = entry.second;
    // Goes to every authorized session of the owner. If there is none, the record stays in the
    // store and can be fetched through OnResourceDeliveryStatusesReq.
    if (owner.session == nullptr || !owner.authorized || owner.login != resource.owner) continue;
    const int32_t update_id = next_update_id_++;
    const bool sent = WithJob<eJobClientResource>(owner.session.get(), [&](eJobClientResource* job) {
      return job->SendResourceDeliveryStatusUpdate(update_id, resource.link, info.addressee,
                                                   info.deviceInfo, info.deviceName,
                                                   info.deviceDesc, info.appType, info.location,
                                                   info.dateTime, info.status);
    });
    if (sent) {
      owner.pending_updates.insert(update_id);
      ++pushes_sent_;
    }
  }
}

void eMainServiceProcessor::OnResourceDeliveryStatusUpdateAck(eSessionClient* s,
                                                              int32_t updateId) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Counts an update once, and only for the session it was sent to.
  if (StateOf(s).pending_updates.erase(updateId) != 0) ++pushes_acked_;
}

void eMainServiceProcessor::OnResourceSetRead(eSessionClient* s, const std::string& link) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  using R = xBase::eResourceSetReadResult;
  const std::string login = AuthorizedLogin(s);
  std::optional<eResourceRecord> r;
  R result = R::SERVICE_TEMPORARY_NOT_VALID;
  if (!login.empty()) {
    r = store_->FindResource(link);
    result = !r ? R::RESOURCE_NOT_FOUND : !r->MayRead(login) ? R::HAS_NO_RIGHTS : R::SUCCESS;
  }
  WithJob<eJobClientResource>(
      s, [&](eJobClientResource* job) { return job->SendResourceSetReadAck(link, result); });
  // The reader is answered first and the owner told afterwards. An owner reading its own resource
  // is reported like any other reader.
  if (result == R::SUCCESS) PushDelivery(*r, StateOf(s), xBase::eResourceDeliveryState::READ);
}

void eMainServiceProcessor::OnResourceUploadSessionCreate(eSessionClient* s,
                                                          const std::string& link) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  using R = xBase::eResourceUploadSessionCreateResult;
  const std::string login = AuthorizedLogin(s);
  eGatewaySession session;
  // The device comes from the session state, so the upload is tied to the device that logged in.
  // The store decides on ownership and on a missing gateway address.
  const R result = login.empty() ? R::SERVICE_TEMPORARY_NOT_VALID
                                 : store_->CreateUploadSession(login, StateOf(s).deviceInfo, link,
                                                               GatewayAddress(), session);
  const bool ok = result == R::SUCCESS;
  WithJob<eJobClientResource>(s, [&](eJobClientResource* job) {
    return job->SendResourceUploadSessionCreateAck(link, result, ok ? session.address : "",
                                                   ok ? session.id : -1,
                                                   ok ? session.key : std::string());
  });
  // Just this copy of the key is wiped. The store's copy stays until the session is ended, for
  // FindGatewaySession.
  xTransportClientSW::xFields::Wipe(session.key);
}

void eMainServiceProcessor::OnResourceDownloadSessionCreate(eSessionClient* s,
                                                            const std::string& link) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  using R = xBase::eResourceDownloadSessionCreateResult;
  const std::string login = AuthorizedLogin(s);
  eGatewaySession session;
  const R result = login.empty() ? R::SERVICE_TEMPORARY_NOT_VALID
                                 : store_->CreateDownloadSession(login, StateOf(s).deviceInfo, link,
                                                                 GatewayAddress(), session);
  const bool ok = result == R::SUCCESS;
  // Fetched again for its payload size, which the gateway session doesn't hold.
  std::optional<eResourceRecord> r = ok ? store_->FindResource(link) : std::nullopt;
  WithJob<eJobClientResource>(s, [&](eJobClientResource* job) {
    return job->SendResourceDownloadSessionCreateAck(
        link, result, ok ? session.address : "", ok ? session.id : -1,
        ok ? session.key : std::string(), r ? r->payloadSize : 0);
  });
  xTransportClientSW::xFields::Wipe(session.key);
  // Reported once the session exists, not when data has moved. A later READ from the same device
  // replaces this entry.
  if (ok && r) PushDelivery(*r, StateOf(s), xBase::eResourceDeliveryState::DOWNLOADING);
}

void eMainServiceProcessor::OnResourceUploadSessionDestroy(eSessionClient* s,
                                                           const std::string& dgAddress,
                                                           int32_t dgSessionId) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string login = AuthorizedLogin(s);
  // No answer is sent if the session isn't there or belongs to another login. The address is only
  // echoed back; the id alone picks the session.
  if (login.empty() || !store_->EndGatewaySession(dgSessionId, login)) return;
  WithJob<eJobClientResource>(s, [&](eJobClientResource* job) {
    return job->SendResourceUploadSessionDestroyAck(dgAddress, dgSessionId);
  });
}

void eMainServiceProcessor::OnResourceDownloadSessionDestroy(eSessionClient* s,
                                                             const std::string& dgAddress,
                                                             int32_t dgSessionId) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string login = AuthorizedLogin(s);
  // This also covers a client that ends a download after DestroyDownloadSession has removed it:
  // the id is no longer known, and the request passes without an answer.
  if (login.empty() || !store_->EndGatewaySession(dgSessionId, login)) return;
  WithJob<eJobClientResource>(s, [&](eJobClientResource* job) {
    return job->SendResourceDownloadSessionDestroyAck(dgAddress, dgSessionId);
  });
}

// ---------------------------------------------------------------- endpoint

eMainServiceEndpoint::eMainServiceEndpoint(eThreadPool* pool, eMainServiceProcessor* processor)
    : xTransportClientSW::eTransportClient(pool), processor_(processor) {}

// Closes while this part of the object still exists. Once the base destructor runs, virtual calls
// such as Update no longer reach this class.
eMainServiceEndpoint::~eMainServiceEndpoint() { Close(); }

// The regular tick behind the noted work: without it, recalls, mode changes and dropped logins
// would wait until some client connects. The transport goes first, so a key pair that arrived in
// this round can be answered in the same one.
void eMainServiceEndpoint::Update() {
  xTransportClientSW::eTransportClient::Update();
  if (processor_ != nullptr) processor_->ServePending();
}

}  // namespace xLocalService
