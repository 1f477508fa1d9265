// HMAC wrapper: over SHA3-256 and SHA3-512 through OpenSSL's EVP_MAC (keyed
// once; every message restarts from the keyed state), over SHA-1 and SHA-2
// through Crypto++'s HMAC template.
#include "zvk_crypto/cryptopp_hmac.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

#include <memory>

#include "zvk_crypto/internal/openssl_support.h"

namespace xCrypt {

namespace {

CryptoPP::MessageAuthenticationCode* CreateMac(int type) {
  switch (type) {
    case eHMAC::kSHA1:
      return new CryptoPP::HMAC<CryptoPP::SHA1>();
    case eHMAC::kSHA256:
      return new CryptoPP::HMAC<CryptoPP::SHA256>();
    case eHMAC::kSHA512:
      return new CryptoPP::HMAC<CryptoPP::SHA512>();
    default:
      return nullptr;
  }
}

// OpenSSL's name of the digest of a SHA-3 type, or null.
const char* EvpDigestName(int type) {
  switch (type) {
    case eHMAC::kSHA3_256:
      return "SHA3-256";
    case eHMAC::kSHA3_512:
      return "SHA3-512";
    default:
      return nullptr;
  }
}

}  // namespace

// Holds the keyed MAC (a Crypto++ object or an OpenSSL context), or none.
class eHMACContext : public eCryptoContext {
 public:
  bool IsValid() const override { return mac_ != nullptr || evp_ != nullptr; }

  // Keys the MAC of `type`; false for an unknown type.
  bool Init(int type, const void* key, unsigned keyLength) {
    if (const char* digest = EvpDigestName(type)) {
      EvpMacCtxPtr ctx(HmacMac() != nullptr ? EVP_MAC_CTX_new(HmacMac()) : nullptr);
      OSSL_PARAM params[] = {
          OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
          OSSL_PARAM_construct_end()};
      OpensslCheck(ctx != nullptr &&
                       EVP_MAC_init(ctx.get(), static_cast<const unsigned char*>(key), keyLength,
                                    params) == 1,
                   "HMAC key");
      size_ = static_cast<unsigned>(EVP_MAC_CTX_get_mac_size(ctx.get()));
      evp_ = std::move(ctx);
      return true;
    }
    mac_.reset(CreateMac(type));
    if (!mac_) return false;
    mac_->SetKey(static_cast<const CryptoPP::byte*>(key), keyLength);
    size_ = mac_->DigestSize();
    return true;
  }

  unsigned Size() const { return size_; }

  // The tag of the message into `out` (Size() bytes).
  void Tag(unsigned char* out, const void* message, size_t length) {
    if (mac_) {
      mac_->CalculateDigest(out, static_cast<const CryptoPP::byte*>(message), length);
      return;
    }
    size_t written = 0;
    // A null key restarts from the key set at construction.
    OpensslCheck(EVP_MAC_init(evp_.get(), nullptr, 0, nullptr) == 1 &&
                     EVP_MAC_update(evp_.get(), static_cast<const unsigned char*>(message),
                                    length) == 1 &&
                     EVP_MAC_final(evp_.get(), out, &written, size_) == 1 && written == size_,
                 "HMAC");
  }

  void Restart() {
    if (mac_) mac_->Restart();
  }

 private:
  std::unique_ptr<CryptoPP::MessageAuthenticationCode> mac_;
  EvpMacCtxPtr evp_;
  unsigned size_ = 0;
};

eHMAC::eHMAC(const void* key, unsigned keyLength) : type_(kSHA3_512) { Init(key, keyLength); }

eHMAC::eHMAC(int type, const void* key, unsigned keyLength) : type_(type) {
  Init(key, keyLength);
}

eHMAC::~eHMAC() = default;

void eHMAC::Init(const void* key, unsigned keyLength) {
  if (key == nullptr || keyLength == 0) {
    SetContext(new eHMACContext());
    return;
  }
  auto ctx = std::make_unique<eHMACContext>();
  if (ZVK_CRYPTO_GUARD(false, [&] { return ctx->Init(type_, key, keyLength); })) {
    SetContext(ctx.release());
  } else {
    SetContext(new eHMACContext());
  }
}

unsigned eHMAC::GetDigestSize() const {
  return IsValid() ? ContextAs<eHMACContext>()->Size() : 0;
}

unsigned eHMAC::Calculate(void* destination, unsigned capacity, const void* source,
                          unsigned length) {
  const unsigned size = GetDigestSize();
  if (size == 0 || destination == nullptr || source == nullptr || length == 0 ||
      capacity < size) {
    return 0;
  }
  eHMACContext& mac = *ContextAs<eHMACContext>();
  const unsigned done = ZVK_CRYPTO_GUARD(0u, [&] {
    mac.Tag(static_cast<unsigned char*>(destination), source, length);
    return size;
  });
  if (done == 0) mac.Restart();
  return done;
}

bool eHMAC::Verify(const void* source, unsigned length, const void* tag, unsigned tagLength) {
  const unsigned size = GetDigestSize();
  if (size == 0 || source == nullptr || tag == nullptr || length == 0 || tagLength != size) {
    return false;
  }
  unsigned char expected[EVP_MAX_MD_SIZE];
  if (size > sizeof expected || Calculate(expected, size, source, length) != size) return false;
  const bool same = CRYPTO_memcmp(expected, tag, size) == 0;
  OPENSSL_cleanse(expected, sizeof expected);
  return same;
}

}  // namespace xCrypt
