// AES and Twofish coders with the framed block modes and plain CTR.
//
// The block modes run Crypto++ over many whole blocks at once and then spread
// the blocks out to their 17-byte units (or gather them in), so the framing
// costs one pass over the data instead of one library call per block.
// Twofish CTR runs on our own Twofish (zvk_crypto/internal/twofish_fast.h),
// which makes several counter blocks at once; Crypto++ stays for the rest.
#include "zvk_crypto/cryptopp_cipher.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/secblock.h>
#include <cryptopp/twofish.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "zvk_base/error.h"
#include "zvk_crypto/internal/twofish_fast.h"

namespace xCrypt {

namespace {

using CryptoPP::byte;

constexpr unsigned kBlock = 16;
constexpr unsigned kUnit = kBlock + 1;
constexpr byte kPaddedFlag = 0x10;
// Blocks handled per library call; small enough to stay in the L1/L2 cache.
constexpr size_t kChunkBlocks = 1024;

const byte kZeroIV[kBlock] = {};

bool Overlaps(const void* a, size_t aLength, const void* b, size_t bLength) {
  auto pa = reinterpret_cast<uintptr_t>(a);
  auto pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + bLength && pb < pa + aLength;
}

unsigned ClampSize(uint64_t size) {
  return size > 0xFFFFFFFFull ? 0u : static_cast<unsigned>(size);
}

}  // namespace

// Holds the key copy, the block cipher and the mode object of one coder.
class eCipherCoderContext : public eCryptoContext {
 public:
  ~eCipherCoderContext() override = default;

  bool IsValid() const override { return mode_ != nullptr; }

  // Makes the cipher objects for key_, started with `iv` at `position`;
  // leaves the context invalid for an unknown algorithm.
  virtual void MakeObjects(int algorithm, const byte* iv, uint32_t position) {
    cipher_.reset(CreateBlockCipher(algorithm));
    if (!cipher_) return;
    cipher_->SetKey(key_.data(), key_.size());
    mode_.reset(CreateMode(*cipher_, iv));
    if (mode_->IsRandomAccess()) mode_->Seek(position);
  }

  // True when Transform may run with the source equal to the destination.
  virtual bool WorksInPlace() const { return true; }

  // Output size for `length` input bytes.
  virtual uint64_t OutputSize(uint64_t length) const { return length; }

  // Creates the block cipher of the algorithm in the direction this context
  // runs it; null for an unknown algorithm.
  virtual CryptoPP::BlockCipher* CreateBlockCipher(int algorithm) const {
    switch (algorithm) {
      case kAES:
        return new CryptoPP::Rijndael::Encryption();
      case kTwofish:
        return new CryptoPP::Twofish::Encryption();
      default:
        return nullptr;
    }
  }

  // Creates the mode object over the block cipher, started with `iv`.
  virtual CryptoPP::SymmetricCipher* CreateMode(CryptoPP::BlockCipher& cipher,
                                                const byte* iv) const = 0;

  // The transform; `destination` holds at least OutputSize(length) bytes.
  virtual unsigned Transform(byte* destination, const byte* source, unsigned length) {
    mode_->ProcessData(destination, source, length);
    return length;
  }

  // Restarts the mode with `iv`, moving a random-access mode to `position`.
  virtual void Restart(const byte* iv, uint32_t position) {
    mode_->Resynchronize(iv, kBlock);
    if (mode_->IsRandomAccess()) mode_->Seek(position);
  }

  // Frees the mode object and the block cipher (in that order: the mode
  // refers to the cipher).
  virtual void DropObjects() {
    mode_.reset();
    cipher_.reset();
  }

  CryptoPP::SecByteBlock key_;
  std::unique_ptr<CryptoPP::BlockCipher> cipher_;
  std::unique_ptr<CryptoPP::SymmetricCipher> mode_;
};

// CTR in either direction.
class eCipherCoderContextCTR : public eCipherCoderContext {
 public:
  CryptoPP::SymmetricCipher* CreateMode(CryptoPP::BlockCipher& cipher,
                                        const byte* iv) const override {
    return new CryptoPP::CTR_Mode_ExternalCipher::Encryption(cipher, iv);
  }
};

// Twofish CTR in either direction, on our own multi-block key stream; its
// destructor wipes the round tables and the key stream.
class eCipherCoderContextTwofishCTR : public eCipherCoderContext {
 public:
  bool IsValid() const override { return ctr_ != nullptr; }

  void MakeObjects(int /*algorithm*/, const byte* iv, uint32_t position) override {
    ctr_ = std::make_unique<eTwofishCtr>(key_.data(), key_.size(), iv, position);
  }

  CryptoPP::SymmetricCipher* CreateMode(CryptoPP::BlockCipher& /*cipher*/,
                                        const byte* /*iv*/) const override {
    return nullptr;
  }

  unsigned Transform(byte* destination, const byte* source, unsigned length) override {
    ctr_->Process(destination, source, length);
    return length;
  }

  void Restart(const byte* iv, uint32_t position) override { ctr_->Restart(iv, position); }

  void DropObjects() override {
    ctr_.reset();
    eCipherCoderContext::DropObjects();
  }

 private:
  std::unique_ptr<eTwofishCtr> ctr_;
};

// Base of the framed ECB and CBC contexts.
class eCipherCoderContextStrictBlockSize : public eCipherCoderContext {
 public:
  explicit eCipherCoderContextStrictBlockSize(int mode) : mode_number_(mode) {}

  void Restart(const byte* iv, uint32_t position) override {
    if (mode_number_ == kCBC) mode_->Resynchronize(iv, kBlock);
  }

 protected:
  const int mode_number_;
};

// ECB or CBC encryption: 16-byte blocks, each followed by a trailer byte.
class eCipherEncoderContextStrictBlockSize : public eCipherCoderContextStrictBlockSize {
 public:
  explicit eCipherEncoderContextStrictBlockSize(int mode)
      : eCipherCoderContextStrictBlockSize(mode), random_(false, 32), work_(kBlock) {}

  // Fills `out` with random trailer bytes: an AES-CTR key stream keyed once
  // from the context's pool, which costs a fraction of drawing every byte
  // from the pool itself (one pool block per 16 trailer bytes would slow the
  // whole cipher by about a tenth).
  void RandomTrailers(byte* out, size_t count) {
    if (!trailer_keyed_) {
      CryptoPP::SecByteBlock seed(32 + kBlock);
      random_.GenerateBlock(seed.data(), seed.size());
      trailers_.SetKeyWithIV(seed.data(), 32, seed.data() + 32, kBlock);
      trailer_keyed_ = true;
    }
    std::memset(out, 0, count);
    trailers_.ProcessData(out, out, count);
  }

  bool WorksInPlace() const override { return false; }

  uint64_t OutputSize(uint64_t length) const override {
    return kUnit * ((length + kBlock - 1) / kBlock);
  }

  CryptoPP::SymmetricCipher* CreateMode(CryptoPP::BlockCipher& cipher,
                                        const byte* iv) const override {
    if (mode_number_ == kECB) return new CryptoPP::ECB_Mode_ExternalCipher::Encryption(cipher);
    return new CryptoPP::CBC_Mode_ExternalCipher::Encryption(cipher, iv);
  }

  unsigned Transform(byte* destination, const byte* source, unsigned length) override {
    const size_t whole = length / kBlock;
    const size_t rest = length % kBlock;
    byte trailers[kChunkBlocks];
    for (size_t done = 0; done < whole;) {
      const size_t count = std::min(kChunkBlocks, whole - done);
      byte* out = destination + kUnit * done;
      mode_->ProcessData(out, source + kBlock * done, kBlock * count);
      RandomTrailers(trailers, count);
      // Spread the blocks out from the last one down, so that no block is
      // overwritten before it has moved.
      for (size_t i = count; i-- > 0;) {
        std::memmove(out + kUnit * i, out + kBlock * i, kBlock);
        out[kUnit * i + kBlock] = static_cast<byte>(trailers[i] & ~kPaddedFlag);
      }
      done += count;
    }
    if (rest != 0) {
      std::memcpy(work_.data(), source + kBlock * whole, rest);
      std::memset(work_.data() + rest, static_cast<int>(kBlock - rest), kBlock - rest);
      byte* out = destination + kUnit * whole;
      mode_->ProcessData(out, work_.data(), kBlock);
      byte trailer = 0;
      RandomTrailers(&trailer, 1);
      out[kBlock] = static_cast<byte>(trailer | kPaddedFlag);
      CryptoPP::SecureWipeBuffer(work_.data(), work_.size());
    }
    return static_cast<unsigned>(kUnit * (whole + (rest != 0 ? 1 : 0)));
  }

 private:
  CryptoPP::AutoSeededRandomPool random_;
  CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption trailers_;
  bool trailer_keyed_ = false;
  CryptoPP::SecByteBlock work_;
};

// ECB or CBC decryption of 17-byte units.
class eCipherDecoderContextStrictBlockSize : public eCipherCoderContextStrictBlockSize {
 public:
  using eCipherCoderContextStrictBlockSize::eCipherCoderContextStrictBlockSize;

  uint64_t OutputSize(uint64_t length) const override {
    return kBlock * ((length + kUnit - 1) / kUnit);
  }

  CryptoPP::BlockCipher* CreateBlockCipher(int algorithm) const override {
    switch (algorithm) {
      case kAES:
        return new CryptoPP::Rijndael::Decryption();
      case kTwofish:
        return new CryptoPP::Twofish::Decryption();
      default:
        return nullptr;
    }
  }

  CryptoPP::SymmetricCipher* CreateMode(CryptoPP::BlockCipher& cipher,
                                        const byte* iv) const override {
    if (mode_number_ == kECB) return new CryptoPP::ECB_Mode_ExternalCipher::Decryption(cipher);
    return new CryptoPP::CBC_Mode_ExternalCipher::Decryption(cipher, iv);
  }

  // `source` may equal `destination`: every unit is read before the output
  // reaches it.
  unsigned Transform(byte* destination, const byte* source, unsigned length) override {
    if (length % kUnit != 0) return 0;
    const size_t units = length / kUnit;
    size_t kept = 0;  // bytes of plaintext kept at the start of destination
    // In place the gathering overwrites the trailer bytes, so their flags
    // are kept aside first; otherwise they are read from the source.
    const bool inPlace = destination == source;
    byte padded[kChunkBlocks];
    for (size_t done = 0; done < units;) {
      const size_t count = std::min(kChunkBlocks, units - done);
      const byte* units0 = source + kUnit * done;
      byte* blocks = destination + kBlock * done;
      byte anyPadded = 0;
      if (inPlace) {
        for (size_t i = 0; i < count; ++i) {
          padded[i] = units0[kUnit * i + kBlock] & kPaddedFlag;
          anyPadded |= padded[i];
        }
        for (size_t i = 0; i < count; ++i) {
          std::memmove(blocks + kBlock * i, units0 + kUnit * i, kBlock);
        }
      } else {
        for (size_t i = 0; i < count; ++i) {
          anyPadded |= units0[kUnit * i + kBlock];
          std::memcpy(blocks + kBlock * i, units0 + kUnit * i, kBlock);
        }
        anyPadded &= kPaddedFlag;
      }
      mode_->ProcessData(blocks, blocks, kBlock * count);
      if (anyPadded == 0 && destination + kept == blocks) {
        // The usual case: no padded block, nothing dropped before.
        kept += kBlock * count;
        done += count;
        continue;
      }
      for (size_t i = 0; i < count; ++i) {
        byte* block = blocks + kBlock * i;
        if (destination + kept != block) std::memmove(destination + kept, block, kBlock);
        size_t take = kBlock;
        const byte flag = inPlace ? padded[i] : units0[kUnit * i + kBlock] & kPaddedFlag;
        if (flag != 0) {
          const byte* plain = destination + kept;
          const byte pad = plain[kBlock - 1];
          bool good = pad != 0 && pad < kBlock;
          if (good) {
            for (size_t k = kBlock - pad; k < kBlock; ++k) good = good && plain[k] == pad;
          }
          if (!good) {
            CryptoPP::SecureWipeBuffer(destination, kBlock * (done + count));
            return 0;
          }
          take = kBlock - pad;
        }
        kept += take;
      }
      done += count;
    }
    return static_cast<unsigned>(kept);
  }
};

namespace {

eCipherCoderContext* CreateContext(bool encrypt, int algorithm, int mode) {
  switch (mode) {
    case kECB:
    case kCBC:
      if (encrypt) return new eCipherEncoderContextStrictBlockSize(mode);
      return new eCipherDecoderContextStrictBlockSize(mode);
    case kCTR:
      if (algorithm == kTwofish) return new eCipherCoderContextTwofishCTR();
      return new eCipherCoderContextCTR();
    default:
      return nullptr;
  }
}

}  // namespace

namespace {

const char kKeySizeInvalid[] = "[eCipherCoder] key size is invalid";

// The key sizes every constructor takes: AES-128/Twofish-128 and
// AES-256/Twofish-256.
bool IsKeySize(size_t length) { return length == 16 || length == 32; }

}  // namespace

eCipherCoder::eCipherCoder(bool encrypt, int algorithm, int mode, const std::string& key,
                           const std::string& iv, uint32_t position)
    : algorithm_(algorithm), mode_(mode) {
  if (!IsKeySize(key.size())) {
    xError::Raise(__FILE__, __LINE__, kKeySizeInvalid, true);
  }
  if (!iv.empty() && iv.size() != kBlock) {
    xError::Raise(__FILE__, __LINE__, "[eCipherCoder] initial vector size is invalid", true);
  }
  Init(encrypt, key.data(), static_cast<unsigned>(key.size()),
       iv.empty() ? nullptr : iv.data(), position);
}

eCipherCoder::eCipherCoder(bool encrypt, int algorithm, int mode, const void* key,
                           unsigned keyLength, const void* iv, uint32_t position)
    : algorithm_(algorithm), mode_(mode) {
  Init(encrypt, key, key == nullptr ? 0 : keyLength, iv, position);
}

eCipherCoder::eCipherCoder(bool encrypt, int algorithm, int mode, unsigned keyLength,
                           const void* iv, uint32_t position)
    : algorithm_(algorithm), mode_(mode) {
  Init(encrypt, nullptr, keyLength, iv, position);
}

eCipherCoder::~eCipherCoder() {
  if (eCipherCoderContext* ctx = Ctx()) ctx->DropObjects();
}

eCipherCoderContext* eCipherCoder::Ctx() const { return ContextAs<eCipherCoderContext>(); }

void eCipherCoder::Init(bool encrypt, const void* key, unsigned keyLength, const void* iv,
                        uint32_t position) {
  eCipherCoderContext* ctx = CreateContext(encrypt, algorithm_, mode_);
  SetContext(ctx);
  if (ctx == nullptr || keyLength == 0) return;
  // The same sizes as the string form takes; another size leaves the coder
  // invalid rather than keyed with a length the system never uses.
  if (!IsKeySize(keyLength)) {
    xConsole::Warning(__FILE__, __LINE__, kKeySizeInvalid);
    return;
  }
  ctx->key_.New(keyLength);
  if (key != nullptr) {
    std::memcpy(ctx->key_.data(), key, keyLength);
  } else if (!GenerateRandom(ctx->key_.data(), keyLength)) {
    ctx->key_.CleanNew(0);
    return;
  }
  const bool keyed = ZVK_CRYPTO_GUARD(false, [&] {
    ctx->MakeObjects(algorithm_, iv != nullptr ? static_cast<const byte*>(iv) : kZeroIV,
                     position);
    return true;
  });
  if (!keyed) ctx->DropObjects();
}

bool eCipherCoder::IsKeyValid() const {
  return IsValid() && (Ctx()->key_.size() == 16 || Ctx()->key_.size() == 32);
}

unsigned eCipherCoder::GetKeySize() const {
  return Ctx() != nullptr ? static_cast<unsigned>(Ctx()->key_.size()) : 0;
}

unsigned eCipherCoder::GetKey(void* buffer, unsigned capacity) const {
  if (!IsValid() || buffer == nullptr || capacity < Ctx()->key_.size()) return 0;
  std::memcpy(buffer, Ctx()->key_.data(), Ctx()->key_.size());
  return static_cast<unsigned>(Ctx()->key_.size());
}

std::string eCipherCoder::GetKey() const {
  if (Ctx() == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(Ctx()->key_.data()), Ctx()->key_.size());
}

unsigned eCipherCoder::GetOutputSize(unsigned length) const {
  return Ctx() != nullptr ? ClampSize(Ctx()->OutputSize(length)) : 0;
}

unsigned eCipherCoder::Process(void* destination, unsigned capacity, const void* source,
                               unsigned length) {
  if (!IsValid() || destination == nullptr || source == nullptr || length == 0 ||
      capacity == 0) {
    return 0;
  }
  const unsigned need = GetOutputSize(length);
  if (need == 0 || capacity < need) return 0;
  auto* out = static_cast<byte*>(destination);
  auto* in = static_cast<const byte*>(source);
  // Decryption and CTR work in place; any other overlap goes through a copy.
  CryptoPP::SecByteBlock copy;
  if (Overlaps(out, capacity, in, length) && !(Ctx()->WorksInPlace() && out == in)) {
    copy.Assign(in, length);
    in = copy.data();
  }
  return ZVK_CRYPTO_GUARD(0u, [&] { return Ctx()->Transform(out, in, length); });
}

bool eCipherCoder::SetIV(const void* iv, uint32_t position) {
  if (!IsValid()) return false;
  return ZVK_CRYPTO_GUARD(false, [&] {
    Ctx()->Restart(iv != nullptr ? static_cast<const byte*>(iv) : kZeroIV, position);
    return true;
  });
}

bool eCipherCoder::SetIV(const std::string& iv, uint32_t position) {
  if (!iv.empty() && iv.size() != kBlock) {
    xError::Raise(__FILE__, __LINE__, "[eCipherCoder] initial vector size is invalid", true);
  }
  return SetIV(iv.empty() ? nullptr : iv.data(), position);
}

eCipher::eCipher(int algorithm, int mode, const std::string& key, const std::string& iv,
                 uint32_t position)
    : encoder_(true, algorithm, mode, key, iv, position),
      decoder_(false, algorithm, mode, key, iv, position) {}

eCipher::eCipher(int algorithm, int mode, const void* key, unsigned keyLength, const void* iv,
                 uint32_t position)
    : encoder_(true, algorithm, mode, key, keyLength, iv, position),
      decoder_(false, algorithm, mode, key, keyLength, iv, position) {}

eCipher::~eCipher() = default;

bool eCipher::IsValid() const { return encoder_.IsValid() && decoder_.IsValid(); }

unsigned eCipher::GetEncryptedSize(unsigned length) const { return encoder_.GetOutputSize(length); }

std::string eCipher::Encrypt(const void* source, unsigned length) {
  return encoder_.Process(source, length);
}

unsigned eCipher::Encrypt(void* destination, unsigned capacity, const void* source,
                          unsigned length) {
  return encoder_.Process(destination, capacity, source, length);
}

std::string eCipher::Decrypt(const void* source, unsigned length) {
  return decoder_.Process(source, length);
}

unsigned eCipher::Decrypt(void* destination, unsigned capacity, const void* source,
                          unsigned length) {
  return decoder_.Process(destination, capacity, source, length);
}

bool eCipher::SetIV(const void* iv, uint32_t position) {
  return encoder_.SetIV(iv, position) && decoder_.SetIV(iv, position);
}

bool eCipher::SetIV(const std::string& iv, uint32_t position) {
  return encoder_.SetIV(iv, position) && decoder_.SetIV(iv, position);
}

}  // namespace xCrypt
