// Shared ground of the crypto wrappers over Crypto++.
//
// Every wrapper (cipher coders, hashes, HMAC, EC and RSA keys, the ECIES
// channel) is a small public object that owns one private context object; the
// context holds all library objects of the wrapper (Crypto++, or OpenSSL for
// secp521r1 and SHA-3). No library exception ever leaves the layer: each call
// into a library runs inside one exception barrier that reports the failure
// on the console ("CryptoPP exception: %1%", or "OpenSSL error: %1%" for a
// failed OpenSSL call) and answers with the operation's failure value (0,
// false, an empty string, or an invalid object). Callers test IsValid() after
// construction and check the results of the operations.
//
// The exception barrier, used inside every wrapper, carries the caller's file
// and line:
//
//   return ZVK_CRYPTO_GUARD(0u, [&] {
//     ... library calls ...
//     return n;
//   });
//
// Also here: the two abstract interfaces of the layer (eCoder, a keyed
// transform of bytes in one direction, and eAsyncKeysGenerator, a key-pair
// generator), GenerateRandom, and the setting with the default RSA key size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace xCrypt {

// Reports the exception being handled; call it only inside a catch block. A
// Crypto++ exception is reported as "CryptoPP exception: <its message>", a
// failed OpenSSL call (eOpensslError) as "OpenSSL error: <its message>",
// anything else as "CryptoPP undefined exception", all with the given
// location and code 0. Allocation failures (std::bad_alloc) are rethrown:
// they are the one kind of exception that leaves the layer.
void ReportCryptoException(const char* file, int line);

// Runs `fn` under the exception barrier: its result, or `failure` after the
// report when it throws.
template <class R, class Fn>
[[nodiscard]] R Guard(const char* file, int line, R failure, Fn&& fn) {
  try {
    return fn();
  } catch (...) {
    ReportCryptoException(file, line);
  }
  return failure;
}

// Guard with the calling file and line. The lambda may contain commas.
#define ZVK_CRYPTO_GUARD(failure, ...) ::xCrypt::Guard(__FILE__, __LINE__, (failure), __VA_ARGS__)

// Base of every context object: owns the Crypto++ objects of one wrapper.
class eCryptoContext {
 public:
  eCryptoContext() = default;
  eCryptoContext(const eCryptoContext&) = delete;
  eCryptoContext& operator=(const eCryptoContext&) = delete;
  virtual ~eCryptoContext();

  // True when the context holds usable keys or cipher objects.
  virtual bool IsValid() const;
};

// Base of the wrappers: owns its context for its whole life.
class eGeneric {
 public:
  eGeneric(const eGeneric&) = delete;
  eGeneric& operator=(const eGeneric&) = delete;
  virtual ~eGeneric();

  // True when the context exists and is valid.
  virtual bool IsValid() const;

 protected:
  // Takes ownership of `context`, which may be null.
  explicit eGeneric(eCryptoContext* context = nullptr);

  // Replaces the owned context (deleting the previous one).
  void SetContext(eCryptoContext* context);

  eCryptoContext* Context() const { return context_.get(); }

  // The context as the wrapper's own context class.
  template <class T>
  T* ContextAs() const {
    return static_cast<T*>(context_.get());
  }

 private:
  std::unique_ptr<eCryptoContext> context_;
};

// A keyed transform of bytes in one direction (encryption or decryption).
class eCoder : public eGeneric {
 public:
  ~eCoder() override;

  // True when the coder is usable and its key has a length the algorithm
  // is meant to be used with.
  virtual bool IsKeyValid() const = 0;
  // Number of bytes the buffer form of GetKey delivers.
  virtual unsigned GetKeySize() const = 0;
  // Copies the key into `buffer`; the number of bytes copied, 0 on failure.
  [[nodiscard]] virtual unsigned GetKey(void* buffer, unsigned capacity) const = 0;
  // The key in the coder's own text or byte form; empty on failure.
  virtual std::string GetKey() const = 0;
  // Number of bytes Process produces (at most) for `length` input bytes.
  virtual unsigned GetOutputSize(unsigned length) const = 0;
  // Transforms `length` bytes of `source` into `destination`; the number of
  // bytes written, 0 on failure.
  [[nodiscard]] virtual unsigned Process(void* destination, unsigned capacity, const void* source,
                                         unsigned length) = 0;
  // The same transform into a new string; empty on failure.
  virtual std::string Process(const void* source, unsigned length);

  // Process applied to the bytes of `source`.
  std::string ProcessString(const std::string& source);

 protected:
  explicit eCoder(eCryptoContext* context = nullptr);
};

// Creates one key pair and hands out its two keys in raw and PEM form.
class eAsyncKeysGenerator : public eGeneric {
 public:
  // Key kinds.
  static constexpr int32_t kRSA = 0;
  static constexpr int32_t kEC = 1;

  ~eAsyncKeysGenerator() override;

  int32_t GetKind() const { return kind_; }

  // Creates a new key pair, replacing the one held before.
  [[nodiscard]] virtual bool Generate() = 0;

  virtual unsigned GetPrivateKeySize() const = 0;
  // Copies the raw private key; bytes copied, 0 on failure.
  [[nodiscard]] virtual unsigned GetPrivateKey(void* buffer, unsigned capacity) const = 0;
  // The raw private key as a string. A generator that holds no key gives an
  // empty string and true; false (and an empty string) when the copy fails.
  [[nodiscard]] virtual bool GetPrivateKey(std::string& out) const;
  // The private key as PEM text, encrypted with AES-256-CBC in OpenSSL's
  // traditional form when `password` is not empty. False without touching
  // `out` when the generator is not valid.
  [[nodiscard]] virtual bool GetPrivateKeyPEM(std::string& out,
                                              const std::string& password) const = 0;

  virtual unsigned GetPublicKeySize() const = 0;
  [[nodiscard]] virtual unsigned GetPublicKey(void* buffer, unsigned capacity) const = 0;
  // The raw public key as a string, as GetPrivateKey (string form).
  [[nodiscard]] virtual bool GetPublicKey(std::string& out) const;
  // The public key as PEM text (subject-public-key-info).
  [[nodiscard]] virtual bool GetPublicKeyPEM(std::string& out) const = 0;

 protected:
  eAsyncKeysGenerator(int32_t kind, eCryptoContext* context = nullptr);

 private:
  const int32_t kind_;
};

// Fills `buffer` with `length` random bytes from a pool made for the call and
// seeded from the operating system. False (after a report) on failure.
[[nodiscard]] bool GenerateRandom(void* buffer, unsigned length);

// The RSA key size (bits) used when a caller of the key-pair generation asks
// for size 0: the setting "zvk_crypt_RSAKeySizeDefault" (default 8192).
int GetRSAKeySizeDefault();

// Overwrites `length` bytes at `data` with zeros in a way the compiler keeps.
void SecureWipe(void* data, size_t length);

// Overwrites a string's bytes with zeros, then empties it.
void SecureWipe(std::string& text);

}  // namespace xCrypt
