// HMAC wrapper over Crypto++'s HMAC template.
#include "cryptopp_hmac.h"

#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>
#include <cryptopp/sha3.h>

#include <memory>

namespace xCrypt {

// Holds the HMAC object keyed at construction, or none.
class eHMACContext : public eCryptoContext {
 public:
  bool IsValid() const override { return m_mac != nullptr; }

  std::unique_ptr<CryptoPP::MessageAuthenticationCode> m_mac;
};

namespace {

CryptoPP::MessageAuthenticationCode* CreateMac(int type) {
  switch (type) {
    case eHMAC::kSHA1:
      return new CryptoPP::HMAC<CryptoPP::SHA1>();
    case eHMAC::kSHA256:
      return new CryptoPP::HMAC<CryptoPP::SHA256>();
    case eHMAC::kSHA512:
      return new CryptoPP::HMAC<CryptoPP::SHA512>();
    case eHMAC::kSHA3_256:
      return new CryptoPP::HMAC<CryptoPP::SHA3_256>();
    case eHMAC::kSHA3_512:
      return new CryptoPP::HMAC<CryptoPP::SHA3_512>();
    default:
      return nullptr;
  }
}

}  // namespace

eHMAC::eHMAC(const void* key, unsigned keyLength) : m_type(kSHA3_512) {
  Init(key, keyLength);
}

eHMAC::eHMAC(int type, const void* key, unsigned keyLength) : m_type(type) {
  Init(key, keyLength);
}

eHMAC::~eHMAC() = default;

void eHMAC::Init(const void* key, unsigned keyLength) {
  auto* ctx = new eHMACContext();
  SetContext(ctx);
  if (key == nullptr || keyLength == 0) return;
  try {
    ctx->m_mac.reset(CreateMac(m_type));
    if (ctx->m_mac) ctx->m_mac->SetKey(static_cast<const CryptoPP::byte*>(key), keyLength);
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
    ctx->m_mac.reset();
  }
}

unsigned eHMAC::GetDigestSize() const {
  return IsValid() ? ContextAs<eHMACContext>()->m_mac->DigestSize() : 0;
}

unsigned eHMAC::Calculate(void* destination, unsigned capacity, const void* source,
                          unsigned length) {
  const unsigned size = GetDigestSize();
  if (size == 0 || destination == nullptr || source == nullptr || length == 0 ||
      capacity < size) {
    return 0;
  }
  CryptoPP::MessageAuthenticationCode& mac = *ContextAs<eHMACContext>()->m_mac;
  try {
    mac.CalculateDigest(static_cast<CryptoPP::byte*>(destination),
                        static_cast<const CryptoPP::byte*>(source), length);
    return size;
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
    mac.Restart();
  }
  return 0;
}

bool eHMAC::Verify(const void* source, unsigned length, const void* tag, unsigned tagLength) {
  const unsigned size = GetDigestSize();
  if (size == 0 || source == nullptr || tag == nullptr || length == 0 || tagLength != size) {
    return false;
  }
  CryptoPP::MessageAuthenticationCode& mac = *ContextAs<eHMACContext>()->m_mac;
  try {
    return mac.VerifyDigest(static_cast<const CryptoPP::byte*>(tag),
                            static_cast<const CryptoPP::byte*>(source), length);
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
    mac.Restart();
  }
  return false;
}

}  // namespace xCrypt
