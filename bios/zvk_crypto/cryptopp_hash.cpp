// Digest wrapper over the Crypto++ hash classes.
#include "cryptopp_hash.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/crc.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>
#include <cryptopp/sha3.h>

#include <memory>

namespace xCrypt {

namespace {

CryptoPP::HashTransformation* CreateHash(int type) {
  switch (type) {
    case eHash::kMD5:
      return new CryptoPP::Weak1::MD5();
    case eHash::kCRC32:
      return new CryptoPP::CRC32();
    case eHash::kSHA1:
      return new CryptoPP::SHA1();
    case eHash::kSHA256:
      return new CryptoPP::SHA256();
    case eHash::kSHA512:
      return new CryptoPP::SHA512();
    case eHash::kSHA3_256:
      return new CryptoPP::SHA3_256();
    case eHash::kSHA3_512:
      return new CryptoPP::SHA3_512();
    default:
      return nullptr;
  }
}

}  // namespace

// Holds the hash object of the type, or none for an unknown code.
class eHashContext : public eCryptoContext {
 public:
  explicit eHashContext(int type) : m_hash(CreateHash(type)) {}
  bool IsValid() const override { return m_hash != nullptr; }

  std::unique_ptr<CryptoPP::HashTransformation> m_hash;
};

eHash::eHash(int type) : m_type(type) { SetContext(new eHashContext(type)); }

eHash::~eHash() = default;

unsigned eHash::GetDigestSize() const {
  return IsValid() ? ContextAs<eHashContext>()->m_hash->DigestSize() : 0;
}

unsigned eHash::Calculate(void* destination, unsigned capacity, const void* source,
                          unsigned length) {
  if (!IsValid() || destination == nullptr || source == nullptr || length == 0) return 0;
  CryptoPP::HashTransformation& hash = *ContextAs<eHashContext>()->m_hash;
  const unsigned size = hash.DigestSize();
  if (capacity < size) return 0;
  try {
    hash.CalculateDigest(static_cast<CryptoPP::byte*>(destination),
                         static_cast<const CryptoPP::byte*>(source), length);
    return size;
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
    hash.Restart();
  }
  return 0;
}

std::string eHash::Calculate(const std::string& text) {
  std::string out(GetDigestSize(), '\0');
  if (out.empty() || text.empty() || text.size() > 0xFFFFFFFFu) return std::string();
  out.resize(Calculate(&out[0], static_cast<unsigned>(out.size()), text.data(),
                       static_cast<unsigned>(text.size())));
  return out;
}

}  // namespace xCrypt
