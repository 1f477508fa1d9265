// RSA-OAEP coders and the RSA key-pair generator over Crypto++.
#include "cryptopp_rsa.h"

#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "cryptopp_rsa_pem.h"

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
  unsigned GetKeySize() const { return IsValid() ? QueueSize(m_raw) : 0; }
  unsigned GetKey(void* buffer, unsigned capacity) const {
    if (GetKeySize() == 0) return 0;
    return CopyQueue(m_raw, buffer, capacity);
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

  mutable CryptoPP::AutoSeededRandomPool m_random{false, 32};
  CryptoPP::ByteQueue m_raw;  // PKCS #1 DER of the key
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
    try {
      if constexpr (kPrivate) {
        return RSAPrivateKeyPem(m_key, std::string());
      } else {
        return RSAPublicKeyPem(m_key);
      }
    } catch (...) {
      ReportCryptoException(__FILE__, __LINE__);
    }
    return std::string();
  }

 protected:
  static constexpr bool kPrivate = std::is_same_v<Key, CryptoPP::InvertibleRSAFunction>;

  // Runs `load` on the key and makes the cipher; on failure reports it and
  // holds no key.
  template <class Loader>
  void Load(Loader&& load) {
    try {
      load(m_key);
      m_raw.Clear();
      if constexpr (kPrivate) {
        m_key.DEREncodePrivateKey(m_raw);
      } else {
        m_key.DEREncodePublicKey(m_raw);
      }
      m_cipher = std::make_unique<Cipher>(m_key);
    } catch (...) {
      ReportCryptoException(__FILE__, __LINE__);
      m_cipher.reset();
      m_raw.Clear();
    }
  }

  const CryptoPP::RSAFunction& PublicFunction() const override { return m_key; }

  Key m_key;
  std::unique_ptr<Cipher> m_cipher;

 private:
  bool Validate(unsigned level) const {
    if (!m_cipher) return false;
    try {
      return m_key.Validate(m_random, level);
    } catch (...) {
      ReportCryptoException(__FILE__, __LINE__);
    }
    return false;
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
    try {
      for (unsigned done = 0; done < length;) {
        const unsigned take = std::min(block, length - done);
        m_cipher->Encrypt(m_random, in + done, take, out);
        done += take;
        out += k;
      }
      return total;
    } catch (...) {
      ReportCryptoException(__FILE__, __LINE__);
    }
    return 0;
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
    try {
      for (unsigned done = 0; done < length; done += k) {
        const CryptoPP::DecodingResult result =
            m_cipher->Decrypt(m_random, in + done, k, out + written);
        if (!result.isValidCoding) return 0;
        written += static_cast<unsigned>(result.messageLength);
      }
      return written;
    } catch (...) {
      ReportCryptoException(__FILE__, __LINE__);
    }
    return 0;
  }
};

class eRSAKeysGeneratorContext : public eCryptoContext {
 public:
  explicit eRSAKeysGeneratorContext(int32_t bits) : m_bits(bits) {}

  int32_t Bits() const { return m_bits; }

  bool IsValid() const override {
    if (m_bits == 0 || !m_hasKey) return false;
    if (!m_valid.has_value()) {
      try {
        m_valid = m_private.Validate(m_random, 3) && m_public.Validate(m_random, 3);
      } catch (...) {
        ReportCryptoException(__FILE__, __LINE__);
        return false;
      }
    }
    return *m_valid;
  }

  bool Generate() {
    Clear();
    try {
      m_private.Initialize(m_random, static_cast<unsigned>(m_bits), CryptoPP::Integer(17));
      m_public.Initialize(m_private.GetModulus(), m_private.GetPublicExponent());
      m_private.DEREncodePrivateKey(m_rawPrivate);
      m_public.DEREncodePublicKey(m_rawPublic);
      m_hasKey = true;
      return true;
    } catch (...) {
      ReportCryptoException(__FILE__, __LINE__);
    }
    Clear();
    return false;
  }

  unsigned PrivateSize() const { return IsValid() ? QueueSize(m_rawPrivate) : 0; }
  unsigned PublicSize() const { return IsValid() ? QueueSize(m_rawPublic) : 0; }
  unsigned CopyPrivate(void* buffer, unsigned capacity) const {
    return IsValid() ? CopyQueue(m_rawPrivate, buffer, capacity) : 0;
  }
  unsigned CopyPublic(void* buffer, unsigned capacity) const {
    return IsValid() ? CopyQueue(m_rawPublic, buffer, capacity) : 0;
  }

  bool PrivatePem(std::string& out, const std::string& password) const {
    if (!IsValid()) return false;
    try {
      std::string text = RSAPrivateKeyPem(m_private, password);
      if (text.empty()) return false;
      SecureWipe(out);
      out.swap(text);
      return true;
    } catch (...) {
      ReportCryptoException(__FILE__, __LINE__);
    }
    return false;
  }

  bool PublicPem(std::string& out) const {
    if (!IsValid()) return false;
    try {
      std::string text = RSAPublicKeyPem(m_public);
      if (text.empty()) return false;
      out.swap(text);
      return true;
    } catch (...) {
      ReportCryptoException(__FILE__, __LINE__);
    }
    return false;
  }

 private:
  void Clear() {
    m_rawPrivate.Clear();
    m_rawPublic.Clear();
    m_hasKey = false;
    m_valid.reset();
  }

  const int32_t m_bits;
  mutable CryptoPP::AutoSeededRandomPool m_random{false, 32};
  CryptoPP::InvertibleRSAFunction m_private;
  CryptoPP::RSAFunction m_public;
  CryptoPP::ByteQueue m_rawPrivate;
  CryptoPP::ByteQueue m_rawPublic;
  bool m_hasKey = false;
  mutable std::optional<bool> m_valid;  // validation of the held pair, once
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
