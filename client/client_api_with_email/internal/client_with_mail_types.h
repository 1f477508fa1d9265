// The small value types of the e-mail client core: an e-mail address, the
// connection settings of one mail server, the general and the crash-report
// settings of the client, the stored settings of one e-mail account, and the
// records of the service-account and IMAP-path tables. All are plain values,
// copied freely and never shared between threads.
//
//   xClientWithEmail::eEmail email("user@example.com");
//   if (email.IsValid()) ... email.LocalPart() ... email.Domain() ...
#pragma once

#include <cstdint>
#include <string>

#include "zvk_email_base/email_enums.h"
#include "zvk_email_simple/mail_transport.h"

namespace xClientWithEmail {

// An e-mail address, split at its last "@" whenever a text is given.
class eEmail {
 public:
  eEmail() = default;
  explicit eEmail(const std::string& text) { Value(text); }

  // Stores the text and splits it. Valid when the text has at least three
  // characters and an "@" with a non-empty part on each side, and holds no
  // control character and no angle bracket (it goes into SMTP envelopes and
  // log-ins as it stands). A text shorter
  // than three characters or without "@" leaves the previous parts in place.
  void Value(const std::string& text);
  const std::string& Value() const { return value_; }
  const std::string& LocalPart() const { return local_part_; }
  const std::string& Domain() const { return domain_; }
  bool IsValid() const { return valid_; }

 private:
  std::string value_;
  std::string local_part_;
  std::string domain_;
  bool valid_ = false;
};

// The connection settings of one mail server.
struct eEmailConnectionSettings {
  std::string Server;
  uint16_t Port = 0;
  xEmail::eEncryption Encryption = xEmail::ENCRYPTION_TLS;

  // A port is set and the server is a host name or an IP literal
  // (xNet::IsHostNameOrIpLiteral): the one check of a server name, wherever
  // it comes from (a discovery document, the host, the stored account).
  bool IsValid() const;
  void Clear();
  // "server/%1%, port/%2%, encryption/%3%".
  std::string ToString() const;
  bool operator==(const eEmailConnectionSettings& other) const;
  bool operator!=(const eEmailConnectionSettings& other) const { return !(*this == other); }
};

enum eDropAuthorizationTimeout : int {
  OFF = 0,
  ON_15_MIN = 1,
  ON_30_MIN = 2,
  ON_1_HOUR = 3,
  ON_6_HOURS = 4,
  ON_1_DAY = 5,
};
// The name of a timeout value; "UNKNOWN" for any other value.
const char* DropAuthorizationTimeoutName(int value);

// The general settings of the client (table `settings`).
struct eSettings {
  bool UseExtraLock = false;
  eDropAuthorizationTimeout DropAuthorizationTimeout = ON_1_DAY;

  // "use_extra_lock/%1%, drop_authorization_timeout/%2%".
  std::string ToString() const;
  // Seconds of the drop-authorization period; 0 for OFF and unknown values.
  float DropAuthorizationTimeoutSeconds() const;
};

// The crash-report settings of the client (table `crash_report_settings`).
struct eCrashReportSettings {
  bool Enabled = true;
  bool OnlyWithWifi = false;
  bool SendAutomatically = true;

  // "enabled/%1%, only_with_wifi/%2%, send_automatically/%3%".
  std::string ToString() const;
};

// Everything stored for one e-mail account, one row of `email_accounts`.
// Secrets (password, tokens) travel here in their stored, enciphered form.
struct eEmailAccountSettings {
  eEmailAccountSettings() = default;
  eEmailAccountSettings(xEmail::eServiceType type_, const std::string& email_,
                        const std::string& login_, const std::string& password_,
                        const std::string& ews_url_);
  eEmailAccountSettings(xEmail::eServiceType type_, const std::string& email_,
                        const std::string& login_, const std::string& password_,
                        const eEmailConnectionSettings& receiver_,
                        const eEmailConnectionSettings& sender_, bool smtp_anonymous_auth_);

  eEmail email;
  xEmail::eServiceType type = xEmail::SMTP_IMAP;
  std::string login;
  std::string password;
  eEmailConnectionSettings receiver;
  eEmailConnectionSettings sender;
  std::string ews_url;
  bool smtp_anonymous_auth = false;
  std::string access_token;
  std::string refresh_token;
  uint64_t access_token_expdt = 0;
};

// One service account's row of `rd_accounts`.
struct eRDAccountSettings {
  std::string service;
  std::string email;
  int type = 0;
};

// One row of `cryptomail_imap_pathes_cache`.
struct eImapPathCache {
  std::string rd_link;
  std::string email;
  std::string imap_path;
  uint64_t email_id = 0;
};

// True for a name of 3 to 255 characters made of two or more dot-separated
// labels of letters, digits and inner hyphens (1 to 63 characters each);
// otherwise logs "CWE / IsValidServiceName / Service name invalid. ..." and
// answers false.
bool IsValidServiceName(const std::string& name);

}  // namespace xClientWithEmail
