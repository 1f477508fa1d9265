// The database side of an e-mail account: its load at start-up, the insert
// once it was added, stored setting changes with the reconnection of the
// sides they touch, its deletion, the addresses cache, and renewed
// credentials kept in the row. Secrets are enciphered with the client's
// cipher before they are written and deciphered when read; the commands'
// completions come back to HandleEvent on the client's thread.
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/email_account_settings.h"
#include "client_api_with_email/internal/email_accounts_list.h"
#include "client_api_with_email/local_db_commands.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {

namespace {

// The pattern takes the address as its one argument. File and line in the log are those of this
// helper, so the text itself has to tell where the warning came from.
void Warn(const char* pattern, const std::string& email) {
  xConsole::WarningS(__FILE__, __LINE__, format(pattern) % email);
}

// The member is emptied before the call, so the callback may store a new one in it or end in the
// same place again without running twice. The local copy also keeps the callback alive if the
// account goes away meanwhile.
template <class F>
void RunOnce(F& callback) {
  F run = std::move(callback);
  callback = nullptr;
  if (run) run();
}

// One bit for each delete command, so the completions may come in any order: 1 | 2 | 4 gives 7. A
// further command needs its own bit, a larger kDeletedAll and a case in HandleEvent.
constexpr uint8_t kDeletedAccountRow = 1;
constexpr uint8_t kDeletedCacheRows = 2;
constexpr uint8_t kDeletedPathRows = 4;
constexpr uint8_t kDeletedAll = 7;

}  // namespace

eClient* eEmailAccount::Client() const { return accounts_ != nullptr ? accounts_->Client() : nullptr; }

bool eEmailAccount::IsEmailInList() const {
  return accounts_ != nullptr && accounts_->Find(settings_.email) != nullptr;
}

// Gives the copy of the settings that may go into the row. The secrets are blanked first, so that
// without a client no plain text is left in the result. Password types store the password alone,
// the others their tokens; an empty token stays empty, which ApplyStoredSettings takes as nothing
// stored.
eEmailAccountSettings eEmailAccount::StorageForm(const eEmailAccountSettings& settings) const {
  eEmailAccountSettings stored = settings;
  stored.password.clear();
  stored.access_token.clear();
  stored.refresh_token.clear();
  eClient* client = Client();
  if (client == nullptr) return stored;
  if (settings.type == xEmail::SMTP_IMAP || settings.type == xEmail::EWS) {
    stored.password = client->EncipherToHex(settings.password);
  } else {
    if (!settings.access_token.empty()) {
      stored.access_token = client->EncipherToHex(settings.access_token);
    }
    if (!settings.refresh_token.empty()) {
      stored.refresh_token = client->EncipherToHex(settings.refresh_token);
    }
  }
  return stored;
}

// The way back from StorageForm, used after a load and after a stored change. The open fields are
// replaced in any case, while a secret that is empty in the row leaves the one in memory as it is.
void eEmailAccount::ApplyStoredSettings(const eEmailAccountSettings& stored) {
  settings_.email = stored.email;
  settings_.login = stored.login;
  settings_.type = stored.type;
  settings_.receiver = stored.receiver;
  settings_.sender = stored.sender;
  settings_.ews_url = stored.ews_url;
  settings_.smtp_anonymous_auth = stored.smtp_anonymous_auth;
  settings_.access_token_expdt = stored.access_token_expdt;
  eClient* client = Client();
  if (client == nullptr) return;
  const struct {
    const std::string& hex;
    std::string& plain;
  } secrets[] = {{stored.password, settings_.password},
                 {stored.access_token, settings_.access_token},
                 {stored.refresh_token, settings_.refresh_token}};
  for (const auto& secret : secrets) {
    if (secret.hex.empty()) continue;
    // A value that is not the cipher text of this client's key reads as
    // empty; the login then fails and says so instead of using garbage.
    secret.plain = client->DecipherFromHex(secret.hex);
    if (secret.plain.empty()) {
      Warn("CWE / EmailAccount / A stored secret of '%1%' cannot be deciphered",
           settings_.email.Value());
    }
  }
}

// ---- load ---------------------------------------------------------------

void eEmailAccount::Load(std::function<void()> on_loaded) {
  // Start-up is a chain in which each completion starts the next step: addresses cache, account
  // row, RD accounts, then CONFIGURED and on_loaded. Without a client the chain does not start and
  // on_loaded is not called.
  eClient* client = Client();
  if (client == nullptr) return;
  onLoaded_ = std::move(on_loaded);
  SetStatus(LOADING);
  client->DB().Push(MakeReferenced<eDBAddressesCacheLoad>(settings_.email.Value(), this).get());
}

void eEmailAccount::OnAddressesCacheLoaded(const eEvent& event) {
  const auto* loaded = static_cast<const cmDBAddressesCacheLoad*>(event.data);
  eClient* client = Client();
  if (client == nullptr) return;
  if (!loaded->IsSuccess()) {
    Warn("CWE / EmailAccount / Can't load addressses cache '%1%'", settings_.email.Value());
  } else if (eDBResult* result = loaded->Result()) {
    for (size_t i = 0; i < result->rows.size(); ++i) {
      eDBCell* cell = result->rows[i]->Find("address");
      if (cell == nullptr) continue;
      const std::string address = client->DecipherFromHex(cell->GetData());
      // Added to the cache directly, as AddressesCacheAdd would insert the row a second time and
      // notify the handler. Rows that lack the cell or decipher to nothing are skipped.
      if (!address.empty()) addressesCache_.Add(address);
    }
  }
  // Reached after a failed cache load as well: an account can work without its cached addresses,
  // but not without its settings.
  client->DB().Push(MakeReferenced<eDBEmailAccountLoad>(settings_.email.Value(), this).get());
}

void eEmailAccount::OnSettingsLoaded(const eEvent& event) {
  const auto* loaded = static_cast<const cmDBEmailAccountLoad*>(event.data);
  if (!loaded->IsSuccess()) {
    Warn("CWE / EmailAccount / Can't load settings of email account '%1%'",
         settings_.email.Value());
    // The account is marked and the list goes on, so that one unreadable
    // row never holds the start-up of the others.
    if (status_ == LOADING) {
      SetStatus(LOAD_FAILED);
      RunOnce(onLoaded_);
    }
    return;
  }
  // A row that arrives in any other status is dropped, so it cannot overwrite settings the account
  // has taken on since.
  if (status_ != LOADING) return;
  ApplyStoredSettings(loaded->Settings());
  // The callback holds the account weakly, so a pending load does not keep a removed account
  // alive. The status is checked once more because it may have changed while the RD accounts were
  // loading.
  std::weak_ptr<eEmailAccount> weak = weak_from_this();
  static_cast<eRDAccounts&>(RDAccounts()).Load([weak] {
    std::shared_ptr<eEmailAccount> self = weak.lock();
    if (!self || self->status_ != LOADING) return;
    self->SetStatus(CONFIGURED);
    RunOnce(self->onLoaded_);
  });
}

// ---- create -------------------------------------------------------------

void eEmailAccount::Create(std::function<void()> on_created, std::function<void()> on_failed) {
  eClient* client = Client();
  if (client == nullptr) return;
  onCreated_ = std::move(on_created);
  onCreateFailed_ = std::move(on_failed);
  // Kept for OnCreated, which puts the account back into this status if the insert fails, so that
  // the caller can try again.
  statusBeforeCreate_ = status_;
  // The completion has to come through HandleEvent after this method has returned: OnCreated acts
  // in CREATING alone, and that status is set after the push.
  client->DB().Push(MakeReferenced<eDBEmailAccountInsert>(StorageForm(settings_), this).get());
  SetStatus(CREATING);
}

void eEmailAccount::OnCreated(bool success) {
  if (!success) {
    Warn("CWE / EmailAccount / Can't insert settings of the new email account '%1%'",
         settings_.email.Value());
    if (status_ != CREATING) return;
    // Nothing was stored: the caller hears it instead of waiting for ever.
    onCreated_ = nullptr;
    SetStatus(statusBeforeCreate_);
    RunOnce(onCreateFailed_);
    return;
  }
  if (status_ != CREATING) return;
  // Each outcome drops the callback of the other one, which also releases whatever it captured.
  onCreateFailed_ = nullptr;
  SetStatus(CONFIGURED);
  RunOnce(onCreated_);
}

// ---- changed settings ---------------------------------------------------

int eEmailAccount::ChangeSettings(const std::string& login, const std::string& password,
                                  const eEmailConnectionSettings& receiver,
                                  const eEmailConnectionSettings& sender,
                                  bool smtp_anonymous_auth, const std::string& ews_url,
                                  eOnSettingsStored on_stored) {
  eClient* client = Client();
  if (status_ != CONFIGURED || client == nullptr) return kChangeNotConfigured;
  // A waiting callback marks a change that is still being written; a second one is turned away,
  // since there is one member to hold the callback.
  if (onSettingsStored_) return kChangeAlreadyStoring;
  const std::string normalized = NormalizeEWSUrl(ews_url);
  if (settings_.type == xEmail::EWS && IsCleartextEWSUrl(normalized)) {
    Warn("CWE / EmailAccount / An EWS address over http is refused for '%1%': NTLM would run in "
         "the clear",
         settings_.email.Value());
    return kChangeCleartextEWSUrl;
  }
  onSettingsStored_ = std::move(on_stored);
  // The change is made on a copy. The account keeps running on its old settings until
  // OnSettingsUpdated applies the stored ones, so a failed write changes nothing in memory. The 0
  // below means queued; the result goes to on_stored.
  eEmailAccountSettings changed = settings_;
  changed.login = login;
  changed.password = password;
  changed.receiver = receiver;
  changed.sender = sender;
  changed.smtp_anonymous_auth = smtp_anonymous_auth;
  changed.ews_url = normalized;
  client->DB().Push(MakeReferenced<eDBEmailAccountUpdate>(StorageForm(changed), this).get());
  return 0;
}

void eEmailAccount::Reconnect(bool receiver) {
  // The handler is saved across the logout and put back, so the side still reports to the same
  // listener afterwards. The new login is not started here.
  std::shared_ptr<iEAHandler_ConnectionState> kept = receiver ? receiverHandler_ : senderHandler_;
  if (receiver) {
    ReceiverLogout();
    receiverHandler_ = std::move(kept);
  } else {
    SenderLogout();
    senderHandler_ = std::move(kept);
  }
}

void eEmailAccount::OnSettingsUpdated(const eEvent& event) {
  const auto* updated = static_cast<const cmDBEmailAccountUpdate*>(event.data);
  auto result = eEmailAccountSetupSettingsSimpleAuthResult::SUCCESS;
  if (!updated->IsSuccess()) {
    Warn("CWE / EmailAccount / Can't update settings of email account '%1%'",
         settings_.email.Value());
    result = eEmailAccountSetupSettingsSimpleAuthResult::DB_FAILED;
  } else {
    // Copied before the stored settings are applied, because the comparison below needs both.
    // Passwords are compared as plain text, after deciphering.
    const eEmailAccountSettings old = settings_;
    ApplyStoredSettings(updated->Settings());
    if (IsSimpleAuth()) {
      // A new login or password touches both sides. If an SMTP_IMAP account changes its sender
      // settings alone, receiving is false and sending is true, so the receiver's connection is
      // left standing. A side that is logged out has nothing to drop.
      const bool credentials = old.login != settings_.login || old.password != settings_.password;
      const bool is_ews = settings_.type == xEmail::EWS;
      const bool receiving = credentials || (is_ews && old.ews_url != settings_.ews_url) ||
                             (!is_ews && old.receiver != settings_.receiver);
      const bool sending = credentials || (!is_ews && old.sender != settings_.sender);
      if (receiving && ReceiverState() != LOGGED_OUT) Reconnect(true);
      if (sending && SenderState() != LOGGED_OUT) Reconnect(false);
    }
  }
  if (onSettingsStored_) {
    // Emptied before the call, or a ChangeSettings made from within the callback would be answered
    // with kChangeAlreadyStoring.
    eOnSettingsStored stored = std::move(onSettingsStored_);
    onSettingsStored_ = nullptr;
    stored(result);
  }
}

void eEmailAccount::OnCredentialsChanged(const eEmailAccountSettings& changed) {
  switch (settings_.type) {
    case xEmail::EWS:
      if (status_ != CONFIGURING || changed.email.Value() == settings_.email.Value()) return;
      settings_ = changed;
      break;
    case xEmail::GSUITE:
    case xEmail::MS_GRAPH:
      // Taken into memory in every status, so renewed tokens are in use at once. Once the account
      // is no longer being added they are also written to the row below, with no callback set for
      // it.
      settings_ = changed;
      // While the account is being added the add executor stores it whole.
      if (status_ == CONFIGURING) return;
      break;
    default:
      return;
  }
  if (eClient* client = Client()) {
    client->DB().Push(MakeReferenced<eDBEmailAccountUpdate>(StorageForm(settings_), this).get());
  }
}

// ---- delete -------------------------------------------------------------

void eEmailAccount::Delete(std::function<void(bool)> on_deleted) {
  eClient* client = Client();
  // An account whose rows could not be read goes the same way: nothing of
  // it may stay stored for good.
  if ((status_ != CONFIGURED && status_ != LOAD_FAILED) || client == nullptr) return;
  statusBeforeDelete_ = status_;
  onDeleted_ = std::move(on_deleted);
  // Both masks start from zero, so a repeated removal does not count the steps or failures of an
  // earlier one.
  deleteSteps_ = 0;
  deleteFailures_ = 0;
  const std::string& email = settings_.email.Value();
  client->DB().Push(MakeReferenced<eDBEmailAccountDelete>(email, this).get());
  client->DB().Push(MakeReferenced<eDBAddressCacheDelete>(email, this).get());
  client->DB().Push(MakeReferenced<eDBCryptomailImapPathesDeleteByEmail>(email, this).get());
  SetStatus(DELETING);
}

// Collects the three completions and decides when the last one is in. If the path rows fail first,
// steps and failures are 4; the account row makes the steps 5, the cache rows 7, and the failure
// bit then leads to done(false).
void eEmailAccount::OnDeleteStep(uint8_t step, bool success) {
  if (status_ != DELETING) return;
  deleteSteps_ |= step;
  if (!success) {
    Warn("CWE / EmailAccount / Can't delete settings of email account '%1%'",
         settings_.email.Value());
    deleteFailures_ |= step;
  }
  if (deleteSteps_ != kDeletedAll) return;
  if (deleteFailures_ != 0) {
    // The account is not gone: it stays as it was, and a new removal tries
    // every row again.
    SetStatus(statusBeforeDelete_);
    std::function<void(bool)> done = std::move(onDeleted_);
    onDeleted_ = nullptr;
    if (done) done(false);
    return;
  }
  std::weak_ptr<eEmailAccount> weak = weak_from_this();
  // The RD accounts go last, once all three kinds of rows are deleted, so a failed row removal
  // leaves them untouched.
  static_cast<eRDAccounts&>(RDAccounts()).Delete([weak] {
    std::shared_ptr<eEmailAccount> self = weak.lock();
    if (!self || self->status_ != DELETING) return;
    self->SetStatus(DELETED);
    std::function<void(bool)> done = std::move(self->onDeleted_);
    self->onDeleted_ = nullptr;
    if (done) done(true);
  });
}

// ---- addresses cache ----------------------------------------------------

void eEmailAccount::AddressesCacheAdd(const std::string& address) {
  if (address.empty() || addressesCache_.Has(address)) return;
  addressesCache_.Add(address);
  if (eClient* client = Client()) {
    // The address is enciphered like a secret, which is why OnAddressesCacheLoaded deciphers each
    // cell.
    client->DB().Push(MakeReferenced<eDBAddressCacheInsert>(
                          settings_.email.Value(), HexToString(client->EncipherToHex(address)),
                          std::string(), this)
                          .get());
  }
  // The handler is called after the address is in the cache, so it can already find it there. The
  // local pointer keeps it alive even if it is replaced during the call.
  if (std::shared_ptr<iEAHandler_AddressesCacheChange> handler = addressesCacheHandler_) {
    handler->OnChanged(shared_from_this());
  }
}

// ---- completions --------------------------------------------------------

void eEmailAccount::HandleEvent(const eEvent& event) {
  if (event.data == nullptr) return;
  // Held for the call: a completion may end in the account's removal.
  std::shared_ptr<eEmailAccount> self = shared_from_this();
  // The casts here and in the called methods are unchecked: the event's id alone tells the type of
  // its data, so each case must match the type its method casts to.
  const bool success = static_cast<const cmDBCompletion*>(event.data)->IsSuccess();
  switch (event.id) {
    case cmDBEmailAccountsInsert::kId: OnCreated(success); break;
    case cmDBEmailAccountUpdate::kId: OnSettingsUpdated(event); break;
    case cmDBEmailAccountDelete::kId: OnDeleteStep(kDeletedAccountRow, success); break;
    case cmDBAddressCacheDelete::kId: OnDeleteStep(kDeletedCacheRows, success); break;
    case cmDBCryptomailImapPathesDeleteByEmail::kId: OnDeleteStep(kDeletedPathRows, success); break;
    case cmDBEmailAccountLoad::kId: OnSettingsLoaded(event); break;
    case cmDBAddressesCacheLoad::kId: OnAddressesCacheLoaded(event); break;
    default: break;
  }
}

}  // namespace xClientWithEmail
