#include "base/email_address.h"

#include "zvk_base/text_functions.h"

namespace xBase {

bool IsValidEmail(const std::string& text) {
  if (text.empty()) return false;
  const size_t at = text.find('@');
  if (at == std::string::npos) return false;
  return text.find('.', at) != std::string::npos;
}

eEmailAddress::eEmailAddress(const std::string& text) : address(text) {
  if (IsValidEmail(text)) {
    const size_t at = text.find('@');
    localPart = text.substr(0, at);
    domain = text.substr(at + 1);
  }
}

bool eEmailAddress::IsValid() const { return IsValidEmail(address); }

bool eEmailAddress::IsEqual(const eEmailAddress& other) const {
  return xStringsUtils::IsEqualNonSensitive(address, other.address) && localPart == other.localPart;
}

bool eEmailAddress::IsEqual(const std::string& text) const {
  return xStringsUtils::IsEqualNonSensitive(address, text);
}

bool eEmailAddress::IsSet() const { return !address.empty(); }

}  // namespace xBase
