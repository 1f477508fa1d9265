#include "base/auth_hash.h"

static_assert(xBase::kHashIterations == 952, "the hash derivation is a protocol constant");

namespace xBase {

std::string MakeHash64(const std::string& text, const std::string& salt) {
  return MakeHash(kHash64Length, text, salt);
}

std::string MakeHash(unsigned length, const std::string& text, const std::string& salt) {
  if (length == 0) return std::string();
  return xCrypt::DeriveKeyMasked(length, text, salt, kHashMaskKey, kHashIterations);
}

}  // namespace xBase
