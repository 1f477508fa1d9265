// PEM armor, traditional OpenSSL PEM encryption and its password key.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "zvk_crypto/pem.h"

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "zvk_crypto/crypt.h"

namespace xCrypt {

namespace {

using CryptoPP::byte;

// Only the writer keeps to this width; the reader joins body lines of any length.
constexpr size_t kLineWidth = 64;
const char kBegin[] = "-----BEGIN ";
const char kEnd[] = "-----END ";
const char kDashes[] = "-----";

// A cipher that may be named in a DEK-Info header.
struct eDekCipher {
  const char* name;
  size_t keyLength;
  size_t blockSize;  // also the IV length
};

// Names must stay in upper case, because FindDekCipher folds only the name it is given. PemWrite
// encrypts with entry 0, so reordering the table changes what is written.
const eDekCipher kDekCiphers[] = {
    {"AES-256-CBC", 32, 16},
    {"AES-192-CBC", 24, 16},
    {"AES-128-CBC", 16, 16},
    {"DES-EDE3-CBC", 24, 8},
};

const eDekCipher* FindDekCipher(const std::string& name) {
  for (const eDekCipher& c : kDekCiphers) {
    // The lengths are compared first, so std::equal never runs past the end of c.name. The cast to
    // unsigned char is needed because toupper is undefined for negative char values.
    if (name.size() == std::strlen(c.name) &&
        std::equal(name.begin(), name.end(), c.name,
                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; })) {
      return &c;
    }
  }
  return nullptr;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  // The size test must come first: this form of std::equal takes b to be at least as long as a.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Strips blanks, tabs and carriage returns from both ends; a string made only of these gives an
// empty one, as e stops at b.
std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  // Without the size test, s.size() - n would wrap around for a string shorter than the suffix.
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The label of a "-----BEGIN x-----" or "-----END x-----" line, or false.
bool MarkerLabel(const std::string& line, const char* marker, std::string& label) {
  const size_t head = std::strlen(marker);
  const size_t tail = std::strlen(kDashes);
  if (line.size() < head + tail || !StartsWith(line, marker) || !EndsWith(line, kDashes)) {
    return false;
  }
  // What lies between marker and dashes is the label: "-----BEGIN A-----" has 17 characters, less
  // 11 and 5 leaves "A". An empty label counts as no marker.
  label = line.substr(head, line.size() - head - tail);
  return !label.empty();
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '/';
}

// Checks a whole base64 body: alphabet characters, then at most two "=" at
// the very end, length a multiple of 4.
bool IsCanonicalBase64(const std::string& body) {
  // This check has to run before DecodeBase64, since the Crypto++ decoder skips characters outside
  // the alphabet instead of reporting them. "QQ==" passes with pad 2; "Q===" fails, because its
  // third "=" is left among the characters that must be in the alphabet.
  if (body.empty() || body.size() % 4 != 0) return false;
  size_t pad = 0;
  while (pad < 2 && pad < body.size() && body[body.size() - 1 - pad] == '=') ++pad;
  for (size_t i = 0; i + pad < body.size(); ++i) {
    if (!IsBase64Char(body[i])) return false;
  }
  return true;
}

bool DecodeBase64(const std::string& body, CryptoPP::SecByteBlock& out) {
  return ZVK_CRYPTO_GUARD(false, [&]() -> bool {
    CryptoPP::Base64Decoder decoder;
    decoder.Put(reinterpret_cast<const byte*>(body.data()), body.size());
    // MessageEnd flushes the last group, so MaxRetrievable gives the full decoded size only after
    // it.
    decoder.MessageEnd();
    out.CleanNew(static_cast<size_t>(decoder.MaxRetrievable()));
    decoder.Get(out.data(), out.size());
    return true;
  });
}

// Splits text into lines without their line ends.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // With <= an empty text still gives one empty line, and "a\n" gives "a" and "". The loop ends
  // because start moves to one past the text's size after the last line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Turns two digits into one byte, so "0A1B" gives 2 bytes. Empty input, an odd count or any other
// character is refused here first, because HexDecoder would silently skip what is not a digit.
bool HexToBytes(const std::string& hex, std::vector<byte>& out) {
  if (hex.empty() || hex.size() % 2 != 0) return false;
  for (char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  out.resize(hex.size() / 2);
  return ZVK_CRYPTO_GUARD(false, [&]() -> bool {
    CryptoPP::HexDecoder decoder;
    decoder.Put(reinterpret_cast<const byte*>(hex.data()), hex.size());
    decoder.MessageEnd();
    return decoder.Get(out.data(), out.size()) == out.size();
  });
}

std::string BytesToHexUpper(const byte* data, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

// Block size alone tells the two ciphers apart: 8 means DES-EDE3, anything else AES. The object
// comes back without a key; for AES the length later given to SetKey selects the 128, 192 or
// 256-bit form. CBC decryption needs the cipher in its decrypting direction, hence the flag.
std::unique_ptr<CryptoPP::BlockCipher> MakeBlockCipher(const eDekCipher& c, bool encrypt) {
  if (c.blockSize == 8) {
    if (encrypt) return std::make_unique<CryptoPP::DES_EDE3::Encryption>();
    return std::make_unique<CryptoPP::DES_EDE3::Decryption>();
  }
  if (encrypt) return std::make_unique<CryptoPP::AES::Encryption>();
  return std::make_unique<CryptoPP::AES::Decryption>();
}

}  // namespace

// With duplicate names the first one wins. The pointer refers into headers, so it holds only until
// that vector changes; null means there is no such header.
const std::string* ePemBlock::Header(const std::string& name) const {
  for (const auto& h : headers) {
    if (EqualNoCase(h.first, name)) return &h.second;
  }
  return nullptr;
}

bool ePemBlock::IsEncrypted() const {
  const std::string* type = Header("Proc-Type");
  return type != nullptr && EqualNoCase(*type, "4,ENCRYPTED");
}

std::string PemArmor(const std::string& label, const void* der, size_t length,
                     const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string body;
  const bool encoded = ZVK_CRYPTO_GUARD(false, [&] {
    // The false turns off the encoder's own line breaks; the loop below wraps the body instead.
    CryptoPP::Base64Encoder encoder(nullptr, false);
    encoder.Put(static_cast<const byte*>(der), length);
    encoder.MessageEnd();
    body.resize(static_cast<size_t>(encoder.MaxRetrievable()));
    if (!body.empty()) encoder.Get(reinterpret_cast<byte*>(&body[0]), body.size());
    return true;
  });
  // An empty string is the failure result, which PemWrite tests for.
  if (!encoded) return std::string();
  std::string out;
  out.reserve(body.size() + body.size() / kLineWidth + 2 * label.size() + 64);
  out += kBegin;
  out += label;
  out += "-----\n";
  for (const auto& h : headers) {
    out += h.first;
    out += ": ";
    out += h.second;
    out += '\n';
  }
  // The blank line separates headers from body and is written only when there are headers.
  if (!headers.empty()) out += '\n';
  // A body of 136 characters becomes lines of 64, 64 and 8; append stops at the end of the string
  // by itself.
  for (size_t i = 0; i < body.size(); i += kLineWidth) {
    out.append(body, i, kLineWidth);
    out += '\n';
  }
  out += kEnd;
  out += label;
  out += "-----\n";
  // The body may be the encoding of an unencrypted private key.
  SecureWipe(body);
  return out;
}

// Gives the first block that has an accepted label and decodes properly. A damaged block is passed
// over and the search goes on after it; out is written only on success. An empty labels list
// accepts every label, otherwise the match is exact, including case.
bool PemUnarmor(const std::string& text, const std::vector<std::string>& labels,
                ePemBlock& out) {
  const std::vector<std::string> lines = SplitLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string label;
    if (!MarkerLabel(Trim(lines[i]), kBegin, label)) continue;
    if (!labels.empty() && std::find(labels.begin(), labels.end(), label) == labels.end()) {
      continue;
    }
    ePemBlock block;
    block.label = label;
    std::string body;
    bool inHeaders = true;
    bool closed = false;
    bool bad = false;
    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      const std::string line = Trim(lines[j]);
      std::string endLabel;
      if (MarkerLabel(line, kEnd, endLabel)) {
        closed = endLabel == label;
        bad = !closed;
        break;
      }
      if (StartsWith(line, kBegin)) {  // a new block before this one ended
        bad = true;
        --j;
        break;
      }
      if (inHeaders) {
        // Base64 has no colon, so a colon marks a header as long as headers are still being read.
        // The first line without one ends them for good: a blank line is dropped as the separator,
        // any other is already body. A later colon goes into the body and fails the base64 check.
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
          block.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
          continue;
        }
        inHeaders = false;
        if (line.empty()) continue;
      }
      for (char c : line) {
        if (c != ' ' && c != '\t') body.push_back(c);
      }
    }
    i = j;
    // Running out of lines leaves closed false, so a block without its END line is refused too.
    if (bad || !closed || !IsCanonicalBase64(body) || !DecodeBase64(body, block.der)) {
      SecureWipe(body);
      continue;
    }
    SecureWipe(body);
    out = std::move(block);
    return true;
  }
  return false;
}

// The first digest is MD5(password, salt), each further one MD5(previous digest, password, salt),
// and they are joined until the key is full. A 32-byte key takes two whole digests, a 24-byte key
// 16 bytes of the first and 8 of the second. This must stay as it is for OpenSSL's traditional PEM
// files to remain readable.
void PemPasswordKey(const std::string& password, const unsigned char salt[8],
                    unsigned char* key, size_t keyLength) {
  CryptoPP::Weak1::MD5 md5;
  CryptoPP::SecByteBlock digest(CryptoPP::Weak1::MD5::DIGESTSIZE);
  size_t done = 0;
  bool first = true;
  while (done < keyLength) {
    if (!first) md5.Update(digest.data(), digest.size());
    md5.Update(reinterpret_cast<const byte*>(password.data()), password.size());
    md5.Update(salt, 8);
    // Final also resets the hash, so each round starts from an empty state.
    md5.Final(digest.data());
    const size_t take = std::min(digest.size(), keyLength - done);
    std::memcpy(key + done, digest.data(), take);
    done += take;
    first = false;
  }
}

bool PemWrite(const std::string& label, const void* der, size_t length,
              const std::string& password, std::string& out) {
  if (der == nullptr || length == 0) return false;
  if (password.empty()) {
    std::string text = PemArmor(label, der, length);
    if (text.empty()) return false;
    out.swap(text);
    // After the swap, text holds what out contained before the call, and that is what gets wiped.
    SecureWipe(text);
    return true;
  }
  const eDekCipher& dek = kDekCiphers[0];  // AES-256-CBC
  return ZVK_CRYPTO_GUARD(false, [&]() -> bool {
    CryptoPP::SecByteBlock iv(dek.blockSize);
    CryptoPP::AutoSeededRandomPool random(false, 32);
    random.GenerateBlock(iv.data(), iv.size());
    CryptoPP::SecByteBlock key(dek.keyLength);
    // The first 8 bytes of the IV double as the salt, so the reader can derive the key again from
    // DEK-Info and the password.
    PemPasswordKey(password, iv.data(), key.data(), key.size());

    // Padding is always added, 1 to 16 bytes each holding the count: 100 bytes get 12 and become
    // 112, while 32 bytes get a full 16 and become 48.
    const size_t pad = dek.blockSize - length % dek.blockSize;
    CryptoPP::SecByteBlock data(length + pad);
    std::memcpy(data.data(), der, length);
    std::memset(data.data() + length, static_cast<int>(pad), pad);
    auto cipher = MakeBlockCipher(dek, true);
    cipher->SetKey(key.data(), key.size());
    // The mode object refers to the cipher rather than owning it, so cipher must outlive cbc.
    CryptoPP::CBC_Mode_ExternalCipher::Encryption cbc(*cipher, iv.data());
    cbc.ProcessData(data.data(), data.data(), data.size());

    std::string dekInfo = std::string(dek.name) + "," + BytesToHexUpper(iv.data(), iv.size());
    std::string text = PemArmor(label, data.data(), data.size(),
                                {{"Proc-Type", "4,ENCRYPTED"}, {"DEK-Info", dekInfo}});
    if (text.empty()) return false;
    out.swap(text);
    return true;
  });
}

// Unencrypted blocks are returned as they are and the password is ignored. Only the first block
// PemUnarmor finds is tried; if its decryption fails, later blocks are not looked at. out stays
// untouched on failure.
bool PemRead(const std::string& text, const std::string& password,
             const std::vector<std::string>& labels, ePemBlock& out) {
  ePemBlock block;
  if (!PemUnarmor(text, labels, block)) return false;
  if (!block.IsEncrypted()) {
    out = std::move(block);
    return true;
  }
  if (password.empty()) return false;
  const std::string* info = block.Header("DEK-Info");
  if (info == nullptr) return false;
  const size_t comma = info->find(',');
  if (comma == std::string::npos) return false;
  const eDekCipher* dek = FindDekCipher(Trim(info->substr(0, comma)));
  std::vector<byte> iv;
  // The null test comes first because the last condition reads dek. An IV of exactly one block is
  // at least 8 bytes, which PemPasswordKey needs for its salt.
  if (dek == nullptr || !HexToBytes(Trim(info->substr(comma + 1)), iv) ||
      iv.size() != dek->blockSize) {
    return false;
  }
  // CBC works on whole blocks, and the padding check below reads the last byte, so empty data must
  // stop here.
  if (block.der.size() == 0 || block.der.size() % dek->blockSize != 0) return false;
  const bool decrypted = ZVK_CRYPTO_GUARD(false, [&] {
    CryptoPP::SecByteBlock key(dek->keyLength);
    PemPasswordKey(password, iv.data(), key.data(), key.size());
    auto cipher = MakeBlockCipher(*dek, false);
    cipher->SetKey(key.data(), key.size());
    CryptoPP::CBC_Mode_ExternalCipher::Decryption cbc(*cipher, iv.data());
    cbc.ProcessData(block.der.data(), block.der.data(), block.der.size());
    return true;
  });
  if (!decrypted) return false;
  const size_t n = block.der.size();
  const byte pad = block.der[n - 1];
  // A wrong password normally shows up here, as garbage in place of the padding. With 112 bytes
  // ending in twelve bytes of value 12 the check passes and 100 remain.
  bool good = pad >= 1 && pad <= dek->blockSize;
  for (size_t k = 0; good && k < pad; ++k) good = block.der[n - 1 - k] == pad;
  if (!good) return false;
  block.der.resize(n - pad);
  // The data is plain now, so the two encryption headers go; otherwise IsEncrypted would still
  // answer true for the result. This invalidates info, which is no longer used.
  block.headers.erase(std::remove_if(block.headers.begin(), block.headers.end(),
                                     [](const std::pair<std::string, std::string>& h) {
                                       return EqualNoCase(h.first, "Proc-Type") ||
                                              EqualNoCase(h.first, "DEK-Info");
                                     }),
                      block.headers.end());
  out = std::move(block);
  return true;
}

}  // namespace xCrypt
