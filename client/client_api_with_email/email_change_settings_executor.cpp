// The change-settings executor: the edits, the trial logins on a private
// mail service, the store through the account and Cancel.
#include "client_api_with_email/internal/email_change_settings_executor.h"

#include "client_api_with_email/internal/email_account.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

namespace {

void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

using eChange = eEAExecutorSettingsChange;
using eSelf = iEAExecutor_ChangeSettingsSimpleAuth;

}  // namespace

const char* iEAExecutor_ChangeSettingsSimpleAuth::StateName(int state) {
  switch (state) {
    case START: return "START";
    case EDIT: return "EDIT";
    case CHECKING_CONNECTION_SETTINGS_IMAP_START: return "CHECKING_CONNECTION_SETTINGS_IMAP_START";
    case CHECKING_CONNECTION_SETTINGS_IMAP_PROCESS:
      return "CHECKING_CONNECTION_SETTINGS_IMAP_PROCESS";
    case CHECKING_CONNECTION_SETTINGS_SMTP_START: return "CHECKING_CONNECTION_SETTINGS_SMTP_START";
    case CHECKING_CONNECTION_SETTINGS_SMTP_PROCESS:
      return "CHECKING_CONNECTION_SETTINGS_SMTP_PROCESS";
    case CHECKING_EWS_URL_START: return "CHECKING_EWS_URL_START";
    case CHECKING_EWS_URL_PROCESS: return "CHECKING_EWS_URL_PROCESS";
    case SETUP_SETTINGS_START: return "SETUP_SETTINGS_START";
    case SETUP_SETTINGS_PROCESS: return "SETUP_SETTINGS_PROCESS";
    case SUCCESS: return "SUCCESS";
    case FAIL: return "FAIL";
    case CANCELLING: return "CANCELLING";
    case CANCELLED: return "CANCELLED";
    default: return "UNKNOWN";
  }
}

const char* iEAExecutor_ChangeSettingsSimpleAuth::FailReasonName(int reason) {
  switch (reason) {
    case NONE: return "NONE";
    case FAIL_PASSWORD_INVALID: return "FAIL_PASSWORD_INVALID";
    case FAIL_IMAP_SETTINGS_INVALID: return "FAIL_IMAP_SETTINGS_INVALID";
    case FAIL_IMAP_UNKNOWN: return "FAIL_IMAP_UNKNOWN";
    case FAIL_IMAP_CONNECT: return "FAIL_IMAP_CONNECT";
    case FAIL_IMAP_BY_SERVICE: return "FAIL_IMAP_BY_SERVICE";
    case FAIL_IMAP_PASSWORD_OR_LOGIN: return "FAIL_IMAP_PASSWORD_OR_LOGIN";
    case FAIL_SMTP_SETTINGS_INVALID: return "FAIL_SMTP_SETTINGS_INVALID";
    case FAIL_SMTP_UNKNOWN: return "FAIL_SMTP_UNKNOWN";
    case FAIL_SMTP_CONNECT: return "FAIL_SMTP_CONNECT";
    case FAIL_SMTP_BY_SERVICE: return "FAIL_SMTP_BY_SERVICE";
    case FAIL_SMTP_PASSWORD_OR_LOGIN: return "FAIL_SMTP_PASSWORD_OR_LOGIN";
    case FAIL_EWS_URL_INALIVD: return "FAIL_EWS_URL_INALIVD";
    case FAIL_EWS_LOGIN_INVALID: return "FAIL_EWS_LOGIN_INVALID";
    case FAIL_EWS_UNKNOWN: return "FAIL_EWS_UNKNOWN";
    case FAIL_EWS_CONNECT: return "FAIL_EWS_CONNECT";
    case FAIL_EWS_BY_SERVICE: return "FAIL_EWS_BY_SERVICE";
    case FAIL_EWS_LOGIN_OR_PASSWORD: return "FAIL_EWS_LOGIN_OR_PASSWORD";
    case FAIL_DB_STORING: return "FAIL_DB_STORING";
    default: return "UNKNOWN";
  }
}

eEAExecutor_ChangeSettings::eEAExecutor_ChangeSettings(
    eEmailAccount* account, std::shared_ptr<iEAHandler_ChangeSettings> handler)
    : account_(account),
      handler_(std::move(handler)),
      login_(account->Login()),
      password_(account->Password()),
      receiverSettings_(account->ReceiverSettings()),
      senderSettings_(account->SenderSettings()),
      ewsUrl_(account->EWSUrl()),
      smtpAnonymousAuth_(account->SenderAuthSMTPAnonymousAuth()) {
  const xEmail::eServiceType type = account->ServiceType();
  service_ = std::make_shared<xEmail::eEmailAccount>(type, nullptr, nullptr, nullptr);
  xEmail::iService* service = service_->service.get();
  receiver_ = std::make_shared<eEmailReceiverProcessor>(
      service != nullptr ? service->Receiver() : nullptr, type);
  sender_ = std::make_shared<eEmailSenderProcessor>(
      service != nullptr ? service->Sender() : nullptr, type);
}

eEAExecutor_ChangeSettings::~eEAExecutor_ChangeSettings() { StopPrivate(); }

void eEAExecutor_ChangeSettings::SetState(eState state) {
  if (state == state_) return;
  Log(format("CWE / eEAExecutor_ChangeSettings / SetState %1% -> %2%, fail reason/%3%") %
      StateName(state_) % StateName(state) % FailReasonName(failReason_));
  const eState previous = state_;
  state_ = state;
  if (std::shared_ptr<iEAHandler_ChangeSettings> handler = handler_) {
    handler->OnStateChange(state, previous, failReason_);
  }
}

void eEAExecutor_ChangeSettings::SetFailReason(eFailReason reason) {
  if (reason == failReason_) return;
  Log(format("CWE / eEAExecutor_ChangeSettings / SetFailReason %1% -> %2% ") %
      FailReasonName(failReason_) % FailReasonName(reason));
  failReason_ = reason;
}

void eEAExecutor_ChangeSettings::Fail(eFailReason reason) {
  SetFailReason(reason);
  SetState(FAIL);
}

eChange eEAExecutor_ChangeSettings::CheckEdit() const {
  if (IsCancelling()) return eChange::FAIL_CANCELLED;
  if (state_ != EDIT) return eChange::FAIL_WRONG_STATE;
  return eChange::SUCCESS;
}

eChange eEAExecutor_ChangeSettings::ChangeLogin(const std::string& login) {
  if (eChange refused = CheckEdit(); refused != eChange::SUCCESS) return refused;
  if (login == login_) return eChange::FAIL_NOT_CHANGED;
  login_ = login;
  return eChange::SUCCESS;
}

eChange eEAExecutor_ChangeSettings::ChangePassword(const std::string& password) {
  if (IsCancelling()) return eChange::FAIL_CANCELLED;
  if (password.empty()) return eChange::FAIL_INVALID_ARGUMENT;
  if (state_ != EDIT) return eChange::FAIL_WRONG_STATE;
  if (password == password_) return eChange::FAIL_NOT_CHANGED;
  password_ = password;
  return eChange::SUCCESS;
}

eChange eEAExecutor_ChangeSettings::ChangeConnectionSettingsIMAP(
    const eEmailConnectionSettings& settings) {
  if (IsCancelling()) return eChange::FAIL_CANCELLED;
  if (!settings.IsValid()) return eChange::FAIL_INVALID_ARGUMENT;
  if (state_ != EDIT) return eChange::FAIL_WRONG_STATE;
  if (settings == receiverSettings_) return eChange::FAIL_NOT_CHANGED;
  receiverSettings_ = settings;
  return eChange::SUCCESS;
}

eChange eEAExecutor_ChangeSettings::ChangeConnectionSettingsSMTP(
    const eEmailConnectionSettings& settings) {
  if (IsCancelling()) return eChange::FAIL_CANCELLED;
  if (!settings.IsValid()) return eChange::FAIL_INVALID_ARGUMENT;
  if (state_ != EDIT) return eChange::FAIL_WRONG_STATE;
  if (settings == senderSettings_) return eChange::FAIL_NOT_CHANGED;
  senderSettings_ = settings;
  return eChange::SUCCESS;
}

eChange eEAExecutor_ChangeSettings::ChangeEWSUrl(const std::string& ews_url) {
  if (eChange refused = CheckEdit(); refused != eChange::SUCCESS) return refused;
  if (ews_url == ewsUrl_) return eChange::FAIL_NOT_CHANGED;
  ewsUrl_ = ews_url;
  return eChange::SUCCESS;
}

eChange eEAExecutor_ChangeSettings::ChangeIsAnonymousAuthSMTP(bool flag) {
  if (eChange refused = CheckEdit(); refused != eChange::SUCCESS) return refused;
  smtpAnonymousAuth_ = flag;
  return eChange::SUCCESS;
}

eEAExecutorSettingsChangeStartResult eEAExecutor_ChangeSettings::Apply() {
  if (state_ != EDIT || account_ == nullptr) {
    return eEAExecutorSettingsChangeStartResult::FAIL_WRONG_STATE;
  }
  SetState(account_->ServiceType() == xEmail::EWS ? CHECKING_EWS_URL_START
                                                  : CHECKING_CONNECTION_SETTINGS_IMAP_START);
  return eEAExecutorSettingsChangeStartResult::SUCCESS;
}

xEmail::eAuthFailReason eEAExecutor_ChangeSettings::FailReasonSender() const {
  return sender_ ? sender_->LoginFailReason() : senderAuthFail_;
}

xEmail::eAuthFailReason eEAExecutor_ChangeSettings::FailReasonReceiver() const {
  return receiver_ ? receiver_->LoginFailReason() : receiverAuthFail_;
}

eEmailAccountSettings eEAExecutor_ChangeSettings::Trial() const {
  eEmailAccountSettings trial;
  trial.type = account_->ServiceType();
  trial.email = account_->Email();
  trial.login = login_;
  trial.password = password_;
  trial.receiver = receiverSettings_;
  trial.sender = senderSettings_;
  trial.smtp_anonymous_auth = smtpAnonymousAuth_;
  trial.ews_url = ewsUrl_;
  return trial;
}

void eEAExecutor_ChangeSettings::Process() {
  if (account_ == nullptr) return;
  // Held for the step: the host may drop its reference from a callback.
  std::shared_ptr<eEAExecutor_ChangeSettings> self = shared_from_this();
  switch (state_) {
    case START: {
      std::weak_ptr<eEAExecutor_ChangeSettings> weak = self;
      if (receiver_) {
        receiver_->Start(
            [weak](eEmailConnectionState) {
              if (auto executor = weak.lock()) executor->OnReceiverState();
            },
            nullptr);
      }
      if (sender_) {
        sender_->Start(
            [weak](eEmailConnectionState) {
              if (auto executor = weak.lock()) executor->OnSenderState();
            },
            nullptr);
      }
      SetState(EDIT);
      break;
    }
    case CHECKING_CONNECTION_SETTINGS_IMAP_START: CheckImap(); break;
    case CHECKING_CONNECTION_SETTINGS_SMTP_START: CheckSmtp(); break;
    case CHECKING_EWS_URL_START: CheckEws(); break;
    case SETUP_SETTINGS_START: Store(); break;
    default: break;
  }
  if (std::shared_ptr<xEmail::eEmailAccount> service = service_) service->ProcessResponses();
}

void eEAExecutor_ChangeSettings::CheckImap() {
  const bool changed = receiverSettings_ != account_->ReceiverSettings() ||
                       password_ != account_->Password() || login_ != account_->Login();
  if (!changed) {
    SetState(CHECKING_CONNECTION_SETTINGS_SMTP_START);
    return;
  }
  if (password_.empty()) return Fail(FAIL_PASSWORD_INVALID);
  if (!receiverSettings_.IsValid()) return Fail(FAIL_IMAP_SETTINGS_INVALID);
  if (!receiver_ || !receiver_->Login(Trial())) return Fail(FAIL_IMAP_UNKNOWN);
  SetState(CHECKING_CONNECTION_SETTINGS_IMAP_PROCESS);
}

void eEAExecutor_ChangeSettings::CheckSmtp() {
  const bool changed = senderSettings_ != account_->SenderSettings() ||
                       password_ != account_->Password() || login_ != account_->Login() ||
                       smtpAnonymousAuth_ != account_->SenderAuthSMTPAnonymousAuth();
  if (!changed) {
    SetState(SETUP_SETTINGS_START);
    return;
  }
  if (password_.empty()) return Fail(FAIL_PASSWORD_INVALID);
  if (!senderSettings_.IsValid()) return Fail(FAIL_SMTP_SETTINGS_INVALID);
  if (!sender_ || !sender_->Login(Trial())) return Fail(FAIL_SMTP_UNKNOWN);
  SetState(CHECKING_CONNECTION_SETTINGS_SMTP_PROCESS);
}

void eEAExecutor_ChangeSettings::CheckEws() {
  const bool changed =
      ewsUrl_ != account_->EWSUrl() || password_ != account_->Password() ||
      login_ != account_->Login();
  if (!changed) {
    SetState(SETUP_SETTINGS_START);
    return;
  }
  if (password_.empty()) return Fail(FAIL_PASSWORD_INVALID);
  if (ewsUrl_.empty()) return Fail(FAIL_EWS_URL_INALIVD);
  if (login_.empty()) return Fail(FAIL_EWS_LOGIN_INVALID);
  if (!receiver_ || !receiver_->Login(Trial())) return Fail(FAIL_EWS_UNKNOWN);
  SetState(CHECKING_EWS_URL_PROCESS);
}

void eEAExecutor_ChangeSettings::OnReceiverState() {
  if (IsCancelling() || !receiver_) return;
  const bool ews = account_->ServiceType() == xEmail::EWS;
  // Only the check that is waiting for this side counts.
  if (state_ != (ews ? CHECKING_EWS_URL_PROCESS : CHECKING_CONNECTION_SETTINGS_IMAP_PROCESS)) {
    return;
  }
  switch (receiver_->State()) {
    case LOGGED_IN:
      SetState(ews ? SETUP_SETTINGS_START : CHECKING_CONNECTION_SETTINGS_SMTP_START);
      break;
    case LOGIN_FAILED:
      switch (receiver_->ConnectionFailReason()) {
        case FAIL_UNKNOWN: SetFailReason(ews ? FAIL_EWS_UNKNOWN : FAIL_IMAP_UNKNOWN); break;
        case FAIL_CONNECT: SetFailReason(ews ? FAIL_EWS_CONNECT : FAIL_IMAP_CONNECT); break;
        case FAIL_BY_SERVICE: SetFailReason(ews ? FAIL_EWS_BY_SERVICE : FAIL_IMAP_BY_SERVICE); break;
        case FAIL_PASSWORD_OR_LOGIN:
          SetFailReason(ews ? FAIL_EWS_LOGIN_OR_PASSWORD : FAIL_IMAP_PASSWORD_OR_LOGIN);
          break;
        default: break;
      }
      SetState(FAIL);
      break;
    default: break;
  }
}

void eEAExecutor_ChangeSettings::OnSenderState() {
  if (IsCancelling() || !sender_ || state_ != CHECKING_CONNECTION_SETTINGS_SMTP_PROCESS) return;
  switch (sender_->State()) {
    case LOGGED_IN: SetState(SETUP_SETTINGS_START); break;
    case LOGIN_FAILED:
      switch (sender_->ConnectionFailReason()) {
        case FAIL_UNKNOWN: SetFailReason(FAIL_SMTP_UNKNOWN); break;
        case FAIL_CONNECT: SetFailReason(FAIL_SMTP_CONNECT); break;
        case FAIL_BY_SERVICE: SetFailReason(FAIL_SMTP_BY_SERVICE); break;
        case FAIL_PASSWORD_OR_LOGIN: SetFailReason(FAIL_SMTP_PASSWORD_OR_LOGIN); break;
        default: break;
      }
      SetState(FAIL);
      break;
    default: break;
  }
}

void eEAExecutor_ChangeSettings::Store() {
  std::shared_ptr<eEAExecutor_ChangeSettings> self = shared_from_this();
  const std::string email = account_->Email().Value();
  SetState(SETUP_SETTINGS_PROCESS);
  const int started = account_->ChangeSettings(
      login_, password_, receiverSettings_, senderSettings_, smtpAnonymousAuth_, ewsUrl_,
      [self, email](eEmailAccountSetupSettingsSimpleAuthResult result) {
        if (self->IsCancelling()) return;
        if (result != eEmailAccountSetupSettingsSimpleAuthResult::SUCCESS) {
          Log(format("CWE / eEAExecutor_ChangeSettings / Can't update settings of email account "
                     "'%1%', result %2%") %
              email %
              (result == eEmailAccountSetupSettingsSimpleAuthResult::DB_FAILED ? "DB_FAILED"
                                                                               : "UNKNOWN"));
          self->Fail(FAIL_DB_STORING);
          return;
        }
        self->SetState(SUCCESS);
      });
  if (started != 0) {
    // The account refused to store (not usable, or another store running):
    // no answer will come, so the change ends here instead of waiting.
    Log(format("CWE / eEAExecutor_ChangeSettings / Can't update settings of email account '%1%', "
               "result %2%") %
        email % started);
    Fail(FAIL_DB_STORING);
  }
}

void eEAExecutor_ChangeSettings::StopPrivate() {
  if (receiver_) receiverAuthFail_ = receiver_->LoginFailReason();
  if (sender_) senderAuthFail_ = sender_->LoginFailReason();
  if (receiver_) receiver_->Logout();
  if (sender_) sender_->Logout();
  if (receiver_) receiver_->Stop();
  if (sender_) sender_->Stop();
  receiver_.reset();
  sender_.reset();
  service_.reset();
}

void eEAExecutor_ChangeSettings::Cancel() {
  if (state_ == SUCCESS) return;
  std::shared_ptr<eEAExecutor_ChangeSettings> self = shared_from_this();
  SetState(CANCELLING);
  login_.clear();
  password_.clear();
  ewsUrl_.clear();
  receiverSettings_ = eEmailConnectionSettings();
  senderSettings_ = eEmailConnectionSettings();
  smtpAnonymousAuth_ = false;
  StopPrivate();
  SetState(CANCELLED);
  handler_.reset();
}

void eEAExecutor_ChangeSettings::Done() {
  StopPrivate();
  handler_.reset();
  // The host may hold the executor longer than the account lives.
  account_ = nullptr;
}

}  // namespace xClientWithEmail
