// Value types of the e-mail client core.
#include "types.h"

#include "zvk_base/format.h"

namespace xClientWithEmail {

void eEmail::Value(const std::string& text) {
  value_ = text;
  // Cleared before the early returns, so a rejected text cannot keep the earlier address's valid
  // flag.
  valid_ = false;
  if (text.size() < 3) return;
  const size_t at = text.rfind('@');
  if (at == std::string::npos) return;
  local_part_ = text.substr(0, at);
  // With "@" last, at + 1 equals the size, where substr gives an empty domain instead of throwing.
  domain_ = text.substr(at + 1);
  valid_ = !local_part_.empty() && !domain_.empty();
}

void eEmailConnectionSettings::Clear() {
  Server.clear();
  Port = 0;
  Encryption = kEncryptionTLS;
}

std::string eEmailConnectionSettings::ToString() const {
  return (format("server/%1%, port/%2%, encryption/%3%") % Server % Port % Encryption).str();
}

}  // namespace xClientWithEmail
