// Digest wrapper: SHA3-256 and SHA3-512 through OpenSSL's EVP digests (its
// Keccak is the faster one here), the other types through Crypto++.
#include "zvk_crypto/cryptopp_hash.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/crc.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>
#include <cryptopp/sha3.h>

#include <memory>

#include "zvk_crypto/internal/openssl_support.h"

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
    default:
      return nullptr;
  }
}

const EVP_MD* EvpDigest(int type) {
  switch (type) {
    case eHash::kSHA3_256:
      return Sha3_256Md();
    case eHash::kSHA3_512:
      return Sha3_512Md();
    default:
      return nullptr;
  }
}

}  // namespace

// Holds the hash object of the type (a Crypto++ one, or an OpenSSL digest
// with its reusable context), or none for an unknown code.
class eHashContext : public eCryptoContext {
 public:
  explicit eHashContext(int type) : hash_(CreateHash(type)), md_(EvpDigest(type)) {
    if (md_ != nullptr) md_ctx_.reset(EVP_MD_CTX_new());
  }
  bool IsValid() const override { return hash_ != nullptr || md_ctx_ != nullptr; }

  unsigned DigestSize() const {
    return hash_ ? hash_->DigestSize() : static_cast<unsigned>(EVP_MD_get_size(md_));
  }

  // The digest of the message into `out` (DigestSize() bytes).
  void Digest(unsigned char* out, const void* message, size_t length) {
    if (hash_) {
      hash_->CalculateDigest(out, static_cast<const CryptoPP::byte*>(message), length);
      return;
    }
    unsigned written = 0;
    OpensslCheck(EVP_DigestInit_ex2(md_ctx_.get(), md_, nullptr) == 1 &&
                     EVP_DigestUpdate(md_ctx_.get(), message, length) == 1 &&
                     EVP_DigestFinal_ex(md_ctx_.get(), out, &written) == 1 &&
                     written == DigestSize(),
                 "digest");
  }

  void Restart() {
    if (hash_) hash_->Restart();
  }

 private:
  std::unique_ptr<CryptoPP::HashTransformation> hash_;
  const EVP_MD* md_;
  EvpMdCtxPtr md_ctx_;
};

eHash::eHash(int type) : type_(type) { SetContext(new eHashContext(type)); }

eHash::~eHash() = default;

unsigned eHash::GetDigestSize() const {
  return IsValid() ? ContextAs<eHashContext>()->DigestSize() : 0;
}

unsigned eHash::Calculate(void* destination, unsigned capacity, const void* source,
                          unsigned length) {
  if (!IsValid() || destination == nullptr || source == nullptr || length == 0) return 0;
  eHashContext& hash = *ContextAs<eHashContext>();
  const unsigned size = hash.DigestSize();
  if (capacity < size) return 0;
  const unsigned done = ZVK_CRYPTO_GUARD(0u, [&] {
    hash.Digest(static_cast<unsigned char*>(destination), source, length);
    return size;
  });
  if (done == 0) hash.Restart();
  return done;
}

std::string eHash::Calculate(const std::string& text) {
  std::string out(GetDigestSize(), '\0');
  if (out.empty() || text.empty() || text.size() > 0xFFFFFFFFu) return std::string();
  out.resize(Calculate(&out[0], static_cast<unsigned>(out.size()), text.data(),
                       static_cast<unsigned>(text.size())));
  return out;
}

}  // namespace xCrypt
