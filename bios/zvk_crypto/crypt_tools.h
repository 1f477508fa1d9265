// Small facilities of the crypto library: a substitution table coder, random
// bytes and random text, one-call key-pair generation, and URL
// percent-encoding.
//
// Random bytes and random text always come from Crypto++'s
// AutoSeededRandomPool (a cryptographic generator seeded from the operating
// system); random text draws its characters without modulo bias, so it is
// fit for secrets and identifiers.
//
//   std::string pem_public, pem_private;
//   if (xCrypt::GenerateKeyPair(xCrypt::kKeyPairRSA, &pem_public, &pem_private,
//                               password, 2048)) ...
//   std::string state = xCrypt::RandomBase32String(32);
//   std::string q = "q=" + xCrypt::UrlEncode(text);
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "zvk_crypto/crypt.h"

namespace xCrypt {

// Replaces substrings by a table of pairs. Encode turns every first text into
// its second text, pair by pair in table order; Decode turns second texts back
// into first texts, pair by pair in reverse order. Text inserted by one
// replacement is never searched again by the same pair.
class eTableCoder {
 public:
  using ePair = std::pair<std::string, std::string>;

  eTableCoder(std::initializer_list<ePair> pairs);
  explicit eTableCoder(const std::vector<ePair>& pairs);
  template <class It>
  eTableCoder(It first, It last) : table_(first, last) {}
  virtual ~eTableCoder();

  void Encode(std::string& text) const;
  void Encode(const std::string& in, std::string& out) const;
  void Decode(std::string& text) const;
  void Decode(const std::string& in, std::string& out) const;

  const std::vector<ePair>& GetTable() const { return table_; }

  // The five XML entities, in the order that makes decoding safe: "&amp;"
  // first when encoding, last when decoding. Built once, then shared.
  static const eTableCoder& XmlEntities();

 private:
  std::vector<ePair> table_;
};

// Fills `buffer` with `n` random bytes; n, or 0 after a reported failure (or
// when `buffer` is null).
[[nodiscard]] unsigned RandomBytes(void* buffer, unsigned n);
// `n` random bytes; empty on failure.
std::string RandomBytes(unsigned n);

// `n` characters drawn uniformly from `alphabet` (its first `alphabetLength`
// characters). Empty when n is 0, the alphabet is null or empty, or the
// generator fails.
std::string RandomString(unsigned n, const char* alphabet, unsigned alphabetLength);
// `n` characters of the RFC 4648 base32 alphabet "A-Z2-7".
std::string RandomBase32String(unsigned n);

// Key-pair types.
constexpr int kKeyPairRSA = 0;
constexpr int kKeyPairEC = 1;

// Called with the generator once it holds a new pair.
using eKeysGeneratorCallback = std::function<void(eAsyncKeysGenerator&)>;

// Generates one pair of `type` and writes the public key's PEM text to
// `publicPem` and the private key's (encrypted with `password` when it is
// not empty) to `privatePem`; a null output is skipped. RSA keys have `size`
// bits, or the setting "zvk_crypt_RSAKeySizeDefault" when `size` is 0; EC
// keys are on secp521r1 and ignore `size`. False, with both outputs
// untouched, when both are null, the type is unknown, the size is negative or
// generation fails.
[[nodiscard]] bool GenerateKeyPair(int type, std::string* publicPem, std::string* privatePem,
                                   const std::string& password, int size);
// The same with the keys' raw byte forms.
[[nodiscard]] bool GenerateKeyPairRaw(int type, std::string* publicKey, std::string* privateKey,
                                      int size);
// Makes a generator of `type` (and size, as above), runs Generate() and, when
// that succeeds, calls `callback` once with it. Returns the result of
// Generate(); false without calling back for an unknown type.
[[nodiscard]] bool GenerateKeyPairWith(int type, const eKeysGeneratorCallback& callback, int size);

// Percent-encoding: ASCII letters, digits and "~_-." stay; every other byte
// becomes "%" and two lower-case hexadecimal digits.
std::string UrlEncode(const std::string& text);

}  // namespace xCrypt
