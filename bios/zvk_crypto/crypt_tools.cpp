// Table coder, random bytes and text, key-pair generation, percent-encoding.
#include "zvk_crypto/crypt_tools.h"

#include <cryptopp/osrng.h>

#include <cstdint>
#include <memory>

#include "zvk_crypto/cryptopp_ec.h"
#include "zvk_crypto/cryptopp_rsa.h"

namespace xCrypt {

// ---------------------------------------------------------------------------
// Table coder.

namespace {

// One left-to-right pass; the result is built anew, so the cost stays linear
// in the text however many occurrences it holds.
void Substitute(std::string& text, const std::string& search, const std::string& replacement) {
  if (search.empty()) return;
  size_t at = text.find(search);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  while (at != std::string::npos) {
    out.append(text, copied, at - copied);
    out += replacement;
    copied = at + search.size();
    at = text.find(search, copied);
  }
  out.append(text, copied, std::string::npos);
  text.swap(out);
}

}  // namespace

eTableCoder::eTableCoder(std::initializer_list<ePair> pairs) : table_(pairs) {}
eTableCoder::eTableCoder(const std::vector<ePair>& pairs) : table_(pairs) {}
eTableCoder::~eTableCoder() = default;

void eTableCoder::Encode(std::string& text) const {
  for (const auto& pair : table_) Substitute(text, pair.first, pair.second);
}

void eTableCoder::Encode(const std::string& in, std::string& out) const {
  out = in;
  Encode(out);
}

void eTableCoder::Decode(std::string& text) const {
  for (auto it = table_.rbegin(); it != table_.rend(); ++it) {
    Substitute(text, it->second, it->first);
  }
}

void eTableCoder::Decode(const std::string& in, std::string& out) const {
  out = in;
  Decode(out);
}

const eTableCoder& eTableCoder::XmlEntities() {
  // Never destroyed: threads left running at exit may still code text.
  static const eTableCoder* const table = new eTableCoder{{"&", "&amp;"},
                                                          {"\"", "&quot;"},
                                                          {"<", "&lt;"},
                                                          {">", "&gt;"},
                                                          {"'", "&apos;"}};
  return *table;
}

// ---------------------------------------------------------------------------
// Random bytes and text.

unsigned RandomBytes(void* buffer, unsigned n) {
  if (buffer == nullptr || n == 0) return 0;
  return ZVK_CRYPTO_GUARD(0u, [&] {
    CryptoPP::AutoSeededRandomPool pool(false, 32);
    pool.GenerateBlock(static_cast<CryptoPP::byte*>(buffer), n);
    return n;
  });
}

std::string RandomBytes(unsigned n) {
  std::string out(n, '\0');
  if (n == 0 || RandomBytes(&out[0], n) != n) return std::string();
  return out;
}

std::string RandomString(unsigned n, const char* alphabet, unsigned alphabetLength) {
  if (n == 0 || alphabet == nullptr || alphabetLength == 0) return std::string();
  std::string out;
  out.reserve(n);
  const bool drawn = ZVK_CRYPTO_GUARD(false, [&] {
    CryptoPP::AutoSeededRandomPool pool(false, 32);
    if (alphabetLength <= 256) {
      // Bytes at or above the largest multiple of the length are drawn
      // again, so every character is equally likely.
      const unsigned limit = 256 - 256 % alphabetLength;
      CryptoPP::byte batch[256];
      while (out.size() < n) {
        pool.GenerateBlock(batch, sizeof(batch));
        for (CryptoPP::byte b : batch) {
          if (b >= limit) continue;
          out.push_back(alphabet[b % alphabetLength]);
          if (out.size() == n) break;
        }
      }
    } else {
      const uint64_t range = uint64_t{1} << 32;
      const uint64_t limit = range - range % alphabetLength;
      while (out.size() < n) {
        const CryptoPP::word32 w = pool.GenerateWord32();
        if (w >= limit) continue;
        out.push_back(alphabet[w % alphabetLength]);
      }
    }
    return true;
  });
  if (drawn) return out;
  SecureWipe(out);
  return std::string();
}

std::string RandomBase32String(unsigned n) {
  static const char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string bytes = RandomBytes(n);
  if (bytes.size() != n) return std::string();
  for (auto& c : bytes) c = kBase32[static_cast<unsigned char>(c) & 0x1F];
  return bytes;
}

// ---------------------------------------------------------------------------
// Key pairs.

bool GenerateKeyPairWith(int type, const eKeysGeneratorCallback& callback, int size) {
  std::unique_ptr<eAsyncKeysGenerator> generator;
  if (type == kKeyPairRSA) {
    if (size < 0) return false;
    generator = std::make_unique<eRSAKeysGenerator>(size == 0 ? GetRSAKeySizeDefault() : size);
  } else if (type == kKeyPairEC) {
    generator = std::make_unique<eECCKeysGenerator>();
  } else {
    return false;
  }
  const bool generated = generator->Generate();
  if (generated && callback) callback(*generator);
  return generated;
}

namespace {

// Runs the generation with `take`, which fills the two texts from the
// generator; the outputs are assigned only when everything succeeded.
bool GenerateInto(int type, std::string* publicOut, std::string* privateOut, int size,
                  const std::function<bool(eAsyncKeysGenerator&, std::string*, std::string*)>&
                      take) {
  if (publicOut == nullptr && privateOut == nullptr) return false;
  std::string publicText, privateText;
  bool taken = false;
  const bool generated = GenerateKeyPairWith(
      type,
      [&](eAsyncKeysGenerator& g) {
        taken = take(g, publicOut ? &publicText : nullptr, privateOut ? &privateText : nullptr);
      },
      size);
  if (generated && taken) {
    if (publicOut) publicOut->swap(publicText);
    if (privateOut) privateOut->swap(privateText);
  }
  SecureWipe(privateText);
  return generated && taken;
}

}  // namespace

bool GenerateKeyPair(int type, std::string* publicPem, std::string* privatePem,
                     const std::string& password, int size) {
  return GenerateInto(type, publicPem, privatePem, size,
                      [&](eAsyncKeysGenerator& g, std::string* pub, std::string* priv) {
                        if (pub && !g.GetPublicKeyPEM(*pub)) return false;
                        if (priv && !g.GetPrivateKeyPEM(*priv, password)) return false;
                        return true;
                      });
}

bool GenerateKeyPairRaw(int type, std::string* publicKey, std::string* privateKey, int size) {
  return GenerateInto(type, publicKey, privateKey, size,
                      [](eAsyncKeysGenerator& g, std::string* pub, std::string* priv) {
                        if (pub && (!g.GetPublicKey(*pub) || pub->empty())) return false;
                        if (priv && (!g.GetPrivateKey(*priv) || priv->empty())) return false;
                        return true;
                      });
}

// ---------------------------------------------------------------------------
// Percent-encoding.

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '~' || c == '_' || c == '-' || c == '.';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace xCrypt
