// RSA-OAEP coders and the RSA key-pair generator over Crypto++.
#include "zvk_crypto/cryptopp_rsa.h"

#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "zvk_crypto/cryptopp_rsa_pem.h"

namespace xCrypt {

namespace {

using OaepEncryptor = CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Encryptor;
using OaepDecryptor = CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Decryptor;

// Bytes of OAEP overhead per block with SHA-1: 2 * 20 + 2.
constexpr unsigned kOaepOverhead = 42;

// Copies all bytes of `queue` into `buffer` without removing them.
unsigned CopyQueue(const CryptoPP::ByteQueue& queue, void* buffer, unsigned capacity) {
  const CryptoPP::lword size = queue.MaxRetrievable();
  if (size == 0 || size > 0xFFFFFFFFu || buffer == nullptr || capacity < size) return 0;
  return static_cast<unsigned>(
      queue.Peek(static_cast<CryptoPP::byte*>(buffer), static_cast<size_t>(size)));
}

unsigned QueueSize(const CryptoPP::ByteQueue& queue) {
  const CryptoPP::lword size = queue.MaxRetrievable();
  return size > 0xFFFFFFFFu ? 0 : static_cast<unsigned>(size);
}

// a * ceil(n / b), or 0 when it does not fit in 32 bits.
unsigned BlocksTimes(unsigned n, unsigned b, unsigned a) {
  if (b == 0) return 0;
  const uint64_t blocks = (static_cast<uint64_t>(n) + b - 1) / b;
  const uint64_t total = blocks * a;
  return total > 0xFFFFFFFFu ? 0 : static_cast<unsigned>(total);
}

}  // namespace

// ---------------------------------------------------------------------------
// Contexts.

// The random pool and the raw key shared by both directions.
class eRSACoderContext : public eCryptoContext {
 public:
  unsigned GetKeySize() const { return IsValid() ? QueueSize(raw_) : 0; }
  unsigned GetKey(void* buffer, unsigned capacity) const {
    if (GetKeySize() == 0) return 0;
    return CopyQueue(raw_, buffer, capacity);
  }
  unsigned ModulusSize() const {
    return IsValid() ? static_cast<unsigned>(PublicFunction().GetModulus().ByteCount()) : 0;
  }

  virtual bool IsKeyValid() const = 0;
  virtual std::string GetKeyPem() const = 0;
  virtual unsigned GetOutputSize(unsigned length) const = 0;
  virtual unsigned Process(void* destination, unsigned capacity, const void* source,
                           unsigned length) = 0;

 protected:
  virtual const CryptoPP::RSAFunction& PublicFunction() const = 0;

  mutable CryptoPP::AutoSeededRandomPool random_{false, 32};
  CryptoPP::ByteQueue raw_;  // PKCS #1 DER of the key
};

// The key and the cipher of one direction, with what loading and checking
// them have in common. `Key` is RSAFunction (public) or InvertibleRSAFunction
// (private); the raw key is its PKCS #1 DER.
template <class Key, class Cipher>
class eRSAKeyContext : public eRSACoderContext {
 public:
  bool IsValid() const override { return Validate(0); }
  bool IsKeyValid() const override { return Validate(3); }

  // The key's PEM text; a private key is written in the clear.
  std::string GetKeyPem() const override {
    if (!IsValid()) return std::string();
    return ZVK_CRYPTO_GUARD(std::string(), [&]() -> std::string {
      if constexpr (kPrivate) {
        return RSAPrivateKeyPem(key_, std::string());
      } else {
        return RSAPublicKeyPem(key_);
      }
    });
  }

 protected:
  static constexpr bool kPrivate = std::is_same_v<Key, CryptoPP::InvertibleRSAFunction>;

  // Runs `load` on the key and makes the cipher; on failure reports it and
  // holds no key.
  template <class Loader>
  void Load(Loader&& load) {
    const bool loaded = ZVK_CRYPTO_GUARD(false, [&] {
      load(key_);
      raw_.Clear();
      if constexpr (kPrivate) {
        key_.DEREncodePrivateKey(raw_);
      } else {
        key_.DEREncodePublicKey(raw_);
      }
      cipher_ = std::make_unique<Cipher>(key_);
      return true;
    });
    if (!loaded) {
      cipher_.reset();
      raw_.Clear();
    }
  }

  const CryptoPP::RSAFunction& PublicFunction() const override { return key_; }

  Key key_;
  std::unique_ptr<Cipher> cipher_;

 private:
  bool Validate(unsigned level) const {
    if (!cipher_) return false;
    return ZVK_CRYPTO_GUARD(false, [&]() -> bool { return key_.Validate(random_, level); });
  }
};

class eRSAEncoderContext : public eRSAKeyContext<CryptoPP::RSAFunction, OaepEncryptor> {
 public:
  void LoadPem(const std::string& text) {
    Load([&](CryptoPP::RSAFunction& key) { LoadRSAPublicKeyPem(text, key); });
  }
  void LoadRaw(const void* der, unsigned length) {
    Load([&](CryptoPP::RSAFunction& key) { LoadRSAPublicKeyDer(der, length, key); });
  }

  unsigned GetOutputSize(unsigned length) const override {
    if (length == 0 || !IsValid()) return 0;
    const unsigned k = ModulusSize();
    if (k <= kOaepOverhead) return 0;
    return BlocksTimes(length, k - kOaepOverhead, k);
  }

  unsigned Process(void* destination, unsigned capacity, const void* source,
                   unsigned length) override {
    const unsigned total = GetOutputSize(length);
    if (total == 0 || destination == nullptr || source == nullptr || capacity < total) return 0;
    const unsigned k = ModulusSize();
    const unsigned block = k - kOaepOverhead;
    const auto* in = static_cast<const CryptoPP::byte*>(source);
    auto* out = static_cast<CryptoPP::byte*>(destination);
    return ZVK_CRYPTO_GUARD(0u, [&]() -> unsigned {
      for (unsigned done = 0; done < length;) {
        const unsigned take = std::min(block, length - done);
        cipher_->Encrypt(random_, in + done, take, out);
        done += take;
        out += k;
      }
      return total;
    });
  }
};

class eRSADecoderContext : public eRSAKeyContext<CryptoPP::InvertibleRSAFunction, OaepDecryptor> {
 public:
  void LoadPem(const std::string& text, const std::string& password) {
    Load([&](CryptoPP::InvertibleRSAFunction& key) { LoadRSAPrivateKeyPem(text, password, key); });
  }
  void LoadRaw(const void* der, unsigned length) {
    Load([&](CryptoPP::InvertibleRSAFunction& key) { LoadRSAPrivateKeyDer(der, length, key); });
  }

  unsigned GetOutputSize(unsigned length) const override {
    if (length == 0 || !IsValid()) return 0;
    const unsigned k = ModulusSize();
    if (k <= kOaepOverhead) return 0;
    return BlocksTimes(length, k, k - kOaepOverhead);
  }

  unsigned Process(void* destination, unsigned capacity, const void* source,
                   unsigned length) override {
    const unsigned most = GetOutputSize(length);
    if (most == 0 || destination == nullptr || source == nullptr || capacity < most) return 0;
    const unsigned k = ModulusSize();
    if (length % k != 0) return 0;  // only whole ciphertext blocks
    const auto* in = static_cast<const CryptoPP::byte*>(source);
    auto* out = static_cast<CryptoPP::byte*>(destination);
    unsigned written = 0;
    return ZVK_CRYPTO_GUARD(0u, [&]() -> unsigned {
      for (unsigned done = 0; done < length; done += k) {
        const CryptoPP::DecodingResult result =
            cipher_->Decrypt(random_, in + done, k, out + written);
        if (!result.isValidCoding) return 0;
        written += static_cast<unsigned>(result.messageLength);
      }
      return written;
    });
  }
};

class eRSAKeysGeneratorContext : public eCryptoContext {
 public:
  explicit eRSAKeysGeneratorContext(int32_t bits) : bits_(bits) {}

  int32_t Bits() const { return bits_; }

  bool IsValid() const override {
    if (bits_ == 0 || !has_key_) return false;
    if (!valid_.has_value()) {
      const std::optional<bool> checked = ZVK_CRYPTO_GUARD(std::optional<bool>(), [&] {
        return std::optional<bool>(private_.Validate(random_, 3) && public_.Validate(random_, 3));
      });
      if (!checked.has_value()) return false;
      valid_ = checked;
    }
    return *valid_;
  }

  bool Generate() {
    Clear();
    const bool made = ZVK_CRYPTO_GUARD(false, [&] {
      private_.Initialize(random_, static_cast<unsigned>(bits_), CryptoPP::Integer(17));
      public_.Initialize(private_.GetModulus(), private_.GetPublicExponent());
      private_.DEREncodePrivateKey(raw_private_);
      public_.DEREncodePublicKey(raw_public_);
      return true;
    });
    if (made) {
      has_key_ = true;
      return true;
    }
    Clear();
    return false;
  }

  unsigned PrivateSize() const { return IsValid() ? QueueSize(raw_private_) : 0; }
  unsigned PublicSize() const { return IsValid() ? QueueSize(raw_public_) : 0; }
  unsigned CopyPrivate(void* buffer, unsigned capacity) const {
    return IsValid() ? CopyQueue(raw_private_, buffer, capacity) : 0;
  }
  unsigned CopyPublic(void* buffer, unsigned capacity) const {
    return IsValid() ? CopyQueue(raw_public_, buffer, capacity) : 0;
  }

  bool PrivatePem(std::string& out, const std::string& password) const {
    if (!IsValid()) return false;
    return ZVK_CRYPTO_GUARD(false, [&]() -> bool {
      std::string text = RSAPrivateKeyPem(private_, password);
      if (text.empty()) return false;
      SecureWipe(out);
      out.swap(text);
      return true;
    });
  }

  bool PublicPem(std::string& out) const {
    if (!IsValid()) return false;
    return ZVK_CRYPTO_GUARD(false, [&]() -> bool {
      std::string text = RSAPublicKeyPem(public_);
      if (text.empty()) return false;
      out.swap(text);
      return true;
    });
  }

 private:
  void Clear() {
    raw_private_.Clear();
    raw_public_.Clear();
    has_key_ = false;
    valid_.reset();
  }

  const int32_t bits_;
  mutable CryptoPP::AutoSeededRandomPool random_{false, 32};
  CryptoPP::InvertibleRSAFunction private_;
  CryptoPP::RSAFunction public_;
  CryptoPP::ByteQueue raw_private_;
  CryptoPP::ByteQueue raw_public_;
  bool has_key_ = false;
  mutable std::optional<bool> valid_;  // validation of the held pair, once
};

// ---------------------------------------------------------------------------
// Coders.

eRSACoder::eRSACoder(eRSACoderContext* context) : eCoder(context) {}
eRSACoder::~eRSACoder() = default;

eRSACoderContext* eRSACoder::RSAContext() const { return ContextAs<eRSACoderContext>(); }

bool eRSACoder::IsKeyValid() const { return RSAContext() && RSAContext()->IsKeyValid(); }

unsigned eRSACoder::GetKeySize() const { return RSAContext() ? RSAContext()->GetKeySize() : 0; }

unsigned eRSACoder::GetKey(void* buffer, unsigned capacity) const {
  return RSAContext() ? RSAContext()->GetKey(buffer, capacity) : 0;
}

std::string eRSACoder::GetKey() const {
  return RSAContext() ? RSAContext()->GetKeyPem() : std::string();
}

unsigned eRSACoder::GetOutputSize(unsigned length) const {
  return RSAContext() ? RSAContext()->GetOutputSize(length) : 0;
}

unsigned eRSACoder::Process(void* destination, unsigned capacity, const void* source,
                            unsigned length) {
  return RSAContext() ? RSAContext()->Process(destination, capacity, source, length) : 0;
}

unsigned eRSACoder::GetModulusSize() const {
  return RSAContext() ? RSAContext()->ModulusSize() : 0;
}

namespace {

eRSAEncoderContext* NewEncoderContext() { return new eRSAEncoderContext(); }
eRSADecoderContext* NewDecoderContext() { return new eRSADecoderContext(); }

}  // namespace

eRSAEncoder::eRSAEncoder(const std::string& publicKeyPem) : eRSACoder(NewEncoderContext()) {
  ContextAs<eRSAEncoderContext>()->LoadPem(publicKeyPem);
}

eRSAEncoder::eRSAEncoder(const void* rawKey, unsigned length) : eRSACoder(NewEncoderContext()) {
  if (rawKey == nullptr || length == 0) return;
  ContextAs<eRSAEncoderContext>()->LoadRaw(rawKey, length);
}

eRSAEncoder::~eRSAEncoder() = default;

eRSADecoder::eRSADecoder(const std::string& privateKeyPem, const std::string& password)
    : eRSACoder(NewDecoderContext()) {
  ContextAs<eRSADecoderContext>()->LoadPem(privateKeyPem, password);
}

eRSADecoder::eRSADecoder(const void* rawKey, unsigned length) : eRSACoder(NewDecoderContext()) {
  if (rawKey == nullptr || length == 0) return;
  ContextAs<eRSADecoderContext>()->LoadRaw(rawKey, length);
}

eRSADecoder::~eRSADecoder() = default;

// ---------------------------------------------------------------------------
// Generator.

eRSAKeysGenerator::eRSAKeysGenerator(int32_t bits)
    : eAsyncKeysGenerator(kRSA, new eRSAKeysGeneratorContext(bits)) {}

eRSAKeysGenerator::~eRSAKeysGenerator() = default;

int32_t eRSAKeysGenerator::GetKeyBits() const {
  auto* c = ContextAs<eRSAKeysGeneratorContext>();
  return c ? c->Bits() : 0;
}

bool eRSAKeysGenerator::IsValid() const {
  auto* c = ContextAs<eRSAKeysGeneratorContext>();
  return c && c->IsValid();
}

bool eRSAKeysGenerator::Generate() {
  auto* c = ContextAs<eRSAKeysGeneratorContext>();
  return c && c->Generate();
}

unsigned eRSAKeysGenerator::GetPrivateKeySize() const {
  auto* c = ContextAs<eRSAKeysGeneratorContext>();
  return c ? c->PrivateSize() : 0;
}

unsigned eRSAKeysGenerator::GetPrivateKey(void* buffer, unsigned capacity) const {
  auto* c = ContextAs<eRSAKeysGeneratorContext>();
  return c ? c->CopyPrivate(buffer, capacity) : 0;
}

bool eRSAKeysGenerator::GetPrivateKeyPEM(std::string& out, const std::string& password) const {
  auto* c = ContextAs<eRSAKeysGeneratorContext>();
  return c && c->PrivatePem(out, password);
}

unsigned eRSAKeysGenerator::GetPublicKeySize() const {
  auto* c = ContextAs<eRSAKeysGeneratorContext>();
  return c ? c->PublicSize() : 0;
}

unsigned eRSAKeysGenerator::GetPublicKey(void* buffer, unsigned capacity) const {
  auto* c = ContextAs<eRSAKeysGeneratorContext>();
  return c ? c->CopyPublic(buffer, capacity) : 0;
}

bool eRSAKeysGenerator::GetPublicKeyPEM(std::string& out) const {
  auto* c = ContextAs<eRSAKeysGeneratorContext>();
  return c && c->PublicPem(out);
}

}  // namespace xCrypt
