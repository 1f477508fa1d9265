// Reading and writing RSA keys as PEM and DER.
#include "zvk_crypto/cryptopp_rsa_pem.h"

#include <cryptopp/filters.h>
#include <cryptopp/queue.h>

#include "zvk_crypto/crypt.h"
#include "zvk_crypto/pem.h"
#include "zvk_crypto/pem_pkcs8.h"

namespace xCrypt {
namespace {

[[noreturn]] void Refuse(const std::string& what) {
  throw CryptoPP::Exception(CryptoPP::Exception::INVALID_DATA_FORMAT, "PEM_Load: " + what);
}

void CheckModulus(const CryptoPP::RSAFunction& key) {
  if (key.GetModulus().BitCount() > kRSAMaxModulusBits) {
    Refuse("RSA modulus larger than " + std::to_string(kRSAMaxModulusBits) + " bits");
  }
}

// Every byte of the source must have been read.
void CheckConsumed(CryptoPP::BufferedTransformation& source) {
  if (source.AnyRetrievable()) Refuse("trailing bytes after the RSA key");
}

}  // namespace

void LoadRSAPublicKeyDer(const void* der, size_t length, CryptoPP::RSAFunction& key) {
  CryptoPP::StringSource source(static_cast<const CryptoPP::byte*>(der), length, true);
  key.BERDecodePublicKey(source, false, static_cast<size_t>(source.MaxRetrievable()));
  CheckConsumed(source);
  CheckModulus(key);
}

void LoadRSAPrivateKeyDer(const void* der, size_t length, CryptoPP::InvertibleRSAFunction& key) {
  CryptoPP::StringSource source(static_cast<const CryptoPP::byte*>(der), length, true);
  key.BERDecodePrivateKey(source, false, static_cast<size_t>(source.MaxRetrievable()));
  CheckConsumed(source);
  CheckModulus(key);
}

void LoadRSAPublicKeyPem(const std::string& text, CryptoPP::RSAFunction& key) {
  ePemBlock block;
  if (!PemUnarmor(text, {"PUBLIC KEY", "RSA PUBLIC KEY"}, block)) {
    Refuse("no RSA public key found");
  }
  if (block.label == "RSA PUBLIC KEY") {
    LoadRSAPublicKeyDer(block.der.data(), block.der.size(), key);
    return;
  }
  // SubjectPublicKeyInfo; Crypto++ checks the rsaEncryption algorithm.
  CryptoPP::StringSource source(block.der.data(), block.der.size(), true);
  key.BERDecode(source);
  CheckConsumed(source);
  CheckModulus(key);
}

void LoadRSAPrivateKeyPem(const std::string& text, const std::string& password,
                          CryptoPP::InvertibleRSAFunction& key) {
  const std::vector<std::string> labels = {"RSA PRIVATE KEY", "PRIVATE KEY",
                                           "ENCRYPTED PRIVATE KEY"};
  ePemBlock block;
  if (!PemUnarmor(text, labels, block)) Refuse("no RSA private key found");
  const bool encrypted = block.IsEncrypted() || block.label == "ENCRYPTED PRIVATE KEY";
  if (encrypted && password.empty()) Refuse("the RSA private key is encrypted; no password given");

  if (block.label == "RSA PRIVATE KEY") {
    if (!block.IsEncrypted()) {
      LoadRSAPrivateKeyDer(block.der.data(), block.der.size(), key);
      return;
    }
    if (!PemRead(text, password, {"RSA PRIVATE KEY"}, block)) {
      Refuse("cannot decrypt the RSA private key (wrong password or unknown cipher)");
    }
    // About one wrong password in 256 leaves a padding that checks out; what
    // it decrypts to is then no key.
    try {
      LoadRSAPrivateKeyDer(block.der.data(), block.der.size(), key);
    } catch (const CryptoPP::BERDecodeErr&) {
      Refuse("cannot decrypt the RSA private key (wrong password)");
    }
    return;
  }

  CryptoPP::SecByteBlock info;
  if (block.label == "ENCRYPTED PRIVATE KEY") {
    try {
      Pkcs8Decrypt(block.der.data(), block.der.size(), password, info);
    } catch (const CryptoPP::InvalidCiphertext&) {
      Refuse("cannot decrypt the RSA private key (wrong password)");
    }
  } else {
    info = block.der;
  }
  // PrivateKeyInfo; Crypto++ checks the rsaEncryption algorithm.
  try {
    CryptoPP::StringSource source(info.data(), info.size(), true);
    key.BERDecode(source);
    CheckConsumed(source);
  } catch (const CryptoPP::BERDecodeErr&) {
    if (block.label == "ENCRYPTED PRIVATE KEY") {
      Refuse("cannot decrypt the RSA private key (wrong password)");
    }
    Refuse("not a PKCS #8 RSA private key");
  }
  CheckModulus(key);
}

std::string RSAPublicKeyDer(const CryptoPP::RSAFunction& key) {
  std::string der;
  CryptoPP::StringSink sink(der);
  key.DEREncodePublicKey(sink);
  return der;
}

CryptoPP::SecByteBlock RSAPrivateKeyDer(const CryptoPP::InvertibleRSAFunction& key) {
  CryptoPP::ByteQueue queue;
  key.DEREncodePrivateKey(queue);
  CryptoPP::SecByteBlock der(static_cast<size_t>(queue.MaxRetrievable()));
  queue.Get(der, der.size());
  return der;
}

std::string RSAPublicKeyPem(const CryptoPP::RSAFunction& key) {
  std::string der;
  CryptoPP::StringSink sink(der);
  key.DEREncode(sink);  // SubjectPublicKeyInfo
  return PemArmor("PUBLIC KEY", der.data(), der.size());
}

std::string RSAPrivateKeyPem(const CryptoPP::InvertibleRSAFunction& key,
                             const std::string& password) {
  const CryptoPP::SecByteBlock der = RSAPrivateKeyDer(key);
  std::string text;
  if (!PemWrite("RSA PRIVATE KEY", der.data(), der.size(), password, text)) return std::string();
  return text;
}

}  // namespace xCrypt
