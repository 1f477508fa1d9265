// Value types of the e-mail client core that travel between the core, the
// host and the database: an e-mail address split into its parts, and the
// connection settings of one mail server (host, port, encryption).
//
//   xClientWithEmail::eEmail email("user@example.test");
//   if (email.IsValid()) use(email.Domain());          // "example.test"
//   xClientWithEmail::eEmailConnectionSettings imap{"imap.example.test", 993, 1};
//   imap.IsValid();                                    // server set, port not 0
#pragma once

#include <cstdint>
#include <string>

namespace xClientWithEmail {

// An e-mail address as typed, split at its last "@" whenever a text is set.
class eEmail {
 public:
  eEmail() = default;
  explicit eEmail(const std::string& text) { Value(text); }

  // Stores `text` and splits it: valid when it has at least 3 characters and
  // an "@" with text on both sides. A text shorter than 3 characters or
  // without "@" leaves the earlier parts in place (and invalid).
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

// Encryption of a mail connection: 0 none, 1 TLS from the start, 2 STARTTLS.
enum : int { kEncryptionNone = 0, kEncryptionTLS = 1, kEncryptionStartTLS = 2 };

// The connection settings of one mail server.
struct eEmailConnectionSettings {
  std::string Server;
  uint16_t Port = 0;
  int Encryption = kEncryptionTLS;

  // Server not empty and port not 0.
  bool IsValid() const { return !Server.empty() && Port != 0; }
  // Empty server, port 0, encryption 1.
  void Clear();
  // "server/%1%, port/%2%, encryption/%3%".
  std::string ToString() const;

  friend bool operator==(const eEmailConnectionSettings& a, const eEmailConnectionSettings& b) {
    return a.Server == b.Server && a.Port == b.Port && a.Encryption == b.Encryption;
  }
  friend bool operator!=(const eEmailConnectionSettings& a, const eEmailConnectionSettings& b) {
    return !(a == b);
  }
};

}  // namespace xClientWithEmail
