// The value types of the e-mail client core.
#include "client_api_with_email/internal/client_with_mail_types.h"

#include <regex>

#include "zvk_base/error.h"
#include "zvk_email_base/email_model.h"
#include "zvk_base/format.h"
#include "zvk_net/address.h"

namespace xClientWithEmail {

namespace {

// Gives the log forms a fixed "1" or "0" for a flag, whatever the stream settings are.
const char* Flag(bool value) { return value ? "1" : "0"; }

// Built once at library load: two or more labels joined by dots.
const std::string kLabel = "[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?";
// Each label is 1 to 63 characters long and begins and ends with a letter or digit, so "-ab.cd"
// and "a_b.cd" fail. The group before the last label needs at least one dot, which refuses
// "localhost", and a closing dot fails because a label must follow it. kLabel has to stay defined
// above this line: objects of one source file are built in the order of their definitions.
const std::regex kDomainPattern("^(" + kLabel + "\\.)+" + kLabel + "$", std::regex::ECMAScript);

}  // namespace

// The text is stored whatever it holds, and valid_ is cleared first so that both early returns
// leave the address invalid. Those returns come before the parts are written, so the local part
// and domain of the previous text stay readable.
void eEmail::Value(const std::string& text) {
  value_ = text;
  valid_ = false;
  if (text.size() < 3) return;
  const size_t at = text.rfind('@');
  if (at == std::string::npos) return;
  local_part_ = text.substr(0, at);
  domain_ = text.substr(at + 1);
  // The address goes into SMTP envelopes and log-ins as it stands: one with
  // a control character or an angle bracket could add commands there.
  valid_ = !local_part_.empty() && !domain_.empty() && xEmail::IsEnvelopeAddress(text);
}

// Both conditions must hold; the encryption mode plays no part in the answer.
bool eEmailConnectionSettings::IsValid() const {
  // The server goes into a URL and a TLS name check: a name such as
  // "127.0.0.1#.example.com" would reach another host than the one the
  // domain rule of discovery saw.
  return Port != 0 && xNet::IsHostNameOrIpLiteral(Server);
}

// Encryption goes back to TLS rather than to none, which makes a cleared object equal to a default
// one.
void eEmailConnectionSettings::Clear() {
  Server.clear();
  Port = 0;
  Encryption = xEmail::ENCRYPTION_TLS;
}

// Encryption is written as its enum number: STARTTLS on port 143 ends in "port/143, encryption/2".
std::string eEmailConnectionSettings::ToString() const {
  return format("server/%1%, port/%2%, encryption/%3%") % Server % static_cast<int>(Port) %
         static_cast<int>(Encryption);
}

// Server names are compared byte for byte, so another letter case or a closing dot makes two
// settings differ.
bool eEmailConnectionSettings::operator==(const eEmailConnectionSettings& other) const {
  return Server == other.Server && Port == other.Port && Encryption == other.Encryption;
}

const char* DropAuthorizationTimeoutName(int value) {
  switch (value) {
    case OFF: return "OFF";
    case ON_15_MIN: return "ON_15_MIN";
    case ON_30_MIN: return "ON_30_MIN";
    case ON_1_HOUR: return "ON_1_HOUR";
    case ON_6_HOURS: return "ON_6_HOURS";
    case ON_1_DAY: return "ON_1_DAY";
    default: return "UNKNOWN";
  }
}

std::string eSettings::ToString() const {
  return format("use_extra_lock/%1%, drop_authorization_timeout/%2%") % Flag(UseExtraLock) %
         DropAuthorizationTimeoutName(DropAuthorizationTimeout);
}

// OFF and a value outside the enum both give 0, so 0 means that there is no period. ON_6_HOURS
// gives 3600 * 6 = 21600.
float eSettings::DropAuthorizationTimeoutSeconds() const {
  switch (DropAuthorizationTimeout) {
    case ON_15_MIN: return 900.0f;
    case ON_30_MIN: return 1800.0f;
    case ON_1_HOUR: return 3600.0f;
    case ON_6_HOURS: return 3600.0f * 6;
    case ON_1_DAY: return 3600.0f * 24;
    default: return 0.0f;
  }
}

std::string eCrashReportSettings::ToString() const {
  return format("enabled/%1%, only_with_wifi/%2%, send_automatically/%3%") % Flag(Enabled) %
         Flag(OnlyWithWifi) % Flag(SendAutomatically);
}

// The form for an account reached by an EWS address: receiver and sender keep their defaults.
eEmailAccountSettings::eEmailAccountSettings(xEmail::eServiceType type_, const std::string& email_,
                                             const std::string& login_,
                                             const std::string& password_,
                                             const std::string& ews_url_)
    : email(email_), type(type_), login(login_), password(password_), ews_url(ews_url_) {}

// The form with separate receiving and sending servers: ews_url stays empty.
eEmailAccountSettings::eEmailAccountSettings(xEmail::eServiceType type_, const std::string& email_,
                                             const std::string& login_,
                                             const std::string& password_,
                                             const eEmailConnectionSettings& receiver_,
                                             const eEmailConnectionSettings& sender_,
                                             bool smtp_anonymous_auth_)
    : email(email_),
      type(type_),
      login(login_),
      password(password_),
      receiver(receiver_),
      sender(sender_),
      smtp_anonymous_auth(smtp_anonymous_auth_) {}

// The length is tested before the pattern, so the regex never runs on more than 255 characters;
// the pattern itself limits each label but not the whole name. The shortest name that passes is of
// the form "a.b". A refusal is also logged with the name.
bool IsValidServiceName(const std::string& name) {
  if (name.size() >= 3 && name.size() <= 255 && std::regex_match(name, kDomainPattern)) return true;
  xConsole::WarningS(__FILE__, __LINE__,
                     format("CWE / IsValidServiceName / Service name invalid. service_name/%1%") %
                         name);
  return false;
}

}  // namespace xClientWithEmail
