// PBES2 decryption of EncryptedPrivateKeyInfo.
//
//   EncryptedPrivateKeyInfo ::= SEQUENCE {
//     encryptionAlgorithm  AlgorithmIdentifier {pbes2, PBES2-params},
//     encryptedData        OCTET STRING }
//   PBES2-params ::= SEQUENCE {
//     keyDerivationFunc  AlgorithmIdentifier {pbkdf2, PBKDF2-params},
//     encryptionScheme   AlgorithmIdentifier {cipher, iv OCTET STRING} }
//   PBKDF2-params ::= SEQUENCE {
//     salt OCTET STRING, iterationCount INTEGER, keyLength INTEGER OPTIONAL,
//     prf AlgorithmIdentifier DEFAULT hmacWithSHA1 }
#include "zvk_crypto/pem_pkcs8.h"

#include <cryptopp/aes.h>
#include <cryptopp/asn.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

namespace xCrypt {
namespace {

using CryptoPP::OID;

OID Rsadsi() { return OID(1) + 2 + 840 + 113549; }
OID Pbes2Oid() { return Rsadsi() + 1 + 5 + 13; }
OID Pbkdf2Oid() { return Rsadsi() + 1 + 5 + 12; }
OID HmacOid(CryptoPP::word32 n) { return Rsadsi() + 2 + n; }  // 7 = SHA-1 ... 11 = SHA-512
OID AesCbcOid(CryptoPP::word32 n) { return OID(2) + 16 + 840 + 1 + 101 + 3 + 4 + 1 + n; }
OID DesEde3CbcOid() { return Rsadsi() + 3 + 7; }

enum class Prf { kSha1, kSha224, kSha256, kSha384, kSha512 };
enum class Cipher { kAes, kDesEde3 };

[[noreturn]] void Refuse(const char* what) {
  throw CryptoPP::Exception(CryptoPP::Exception::INVALID_DATA_FORMAT,
                            std::string("PKCS #8: ") + what);
}

// Reads an optional NULL parameter and the end of an AlgorithmIdentifier.
void EndAlgorithm(CryptoPP::BERSequenceDecoder& alg) {
  if (!alg.EndReached() && alg.PeekByte() == CryptoPP::TAG_NULL) CryptoPP::BERDecodeNull(alg);
  alg.MessageEnd();
}

template <class H>
void Derive(const std::string& password, const CryptoPP::SecByteBlock& salt,
            unsigned iterations, CryptoPP::SecByteBlock& key) {
  CryptoPP::PKCS5_PBKDF2_HMAC<H> kdf;
  kdf.DeriveKey(key, key.size(), 0, reinterpret_cast<const CryptoPP::byte*>(password.data()),
                password.size(), salt, salt.size(), iterations);
}

}  // namespace

void Pkcs8Decrypt(const unsigned char* der, size_t length, const std::string& password,
                  CryptoPP::SecByteBlock& out) {
  CryptoPP::StringSource source(der, length, true);
  CryptoPP::BERSequenceDecoder info(source);
  CryptoPP::BERSequenceDecoder algorithm(info);
  if (OID(algorithm) != Pbes2Oid()) Refuse("only PBES2 encryption is supported");

  CryptoPP::BERSequenceDecoder params(algorithm);

  // Key derivation.
  CryptoPP::SecByteBlock salt;
  CryptoPP::word32 iterations = 0;
  CryptoPP::word32 key_length = 0;
  Prf prf = Prf::kSha1;
  {
    CryptoPP::BERSequenceDecoder kdf(params);
    if (OID(kdf) != Pbkdf2Oid()) Refuse("only PBKDF2 key derivation is supported");
    CryptoPP::BERSequenceDecoder kdf_params(kdf);
    CryptoPP::BERDecodeOctetString(kdf_params, salt);
    CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(kdf_params, iterations, CryptoPP::INTEGER, 1,
                                                  kPkcs8MaxIterations);
    if (!kdf_params.EndReached() && kdf_params.PeekByte() == CryptoPP::INTEGER) {
      CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(kdf_params, key_length, CryptoPP::INTEGER,
                                                    1, 64);
    }
    if (!kdf_params.EndReached()) {
      CryptoPP::BERSequenceDecoder prf_alg(kdf_params);
      const OID prf_oid(prf_alg);
      if (prf_oid == HmacOid(7)) {
        prf = Prf::kSha1;
      } else if (prf_oid == HmacOid(8)) {
        prf = Prf::kSha224;
      } else if (prf_oid == HmacOid(9)) {
        prf = Prf::kSha256;
      } else if (prf_oid == HmacOid(10)) {
        prf = Prf::kSha384;
      } else if (prf_oid == HmacOid(11)) {
        prf = Prf::kSha512;
      } else {
        Refuse("unsupported PBKDF2 pseudo-random function");
      }
      EndAlgorithm(prf_alg);
    }
    kdf_params.MessageEnd();
    kdf.MessageEnd();
  }

  // Encryption scheme.
  Cipher cipher = Cipher::kAes;
  size_t cipher_key_length = 0;
  CryptoPP::SecByteBlock iv;
  {
    CryptoPP::BERSequenceDecoder scheme(params);
    const OID cipher_oid(scheme);
    if (cipher_oid == AesCbcOid(2)) {
      cipher_key_length = 16;
    } else if (cipher_oid == AesCbcOid(22)) {
      cipher_key_length = 24;
    } else if (cipher_oid == AesCbcOid(42)) {
      cipher_key_length = 32;
    } else if (cipher_oid == DesEde3CbcOid()) {
      cipher = Cipher::kDesEde3;
      cipher_key_length = 24;
    } else {
      Refuse("unsupported cipher");
    }
    CryptoPP::BERDecodeOctetString(scheme, iv);
    scheme.MessageEnd();
  }
  params.MessageEnd();
  algorithm.MessageEnd();

  CryptoPP::SecByteBlock encrypted;
  CryptoPP::BERDecodeOctetString(info, encrypted);
  info.MessageEnd();

  const size_t block = cipher == Cipher::kAes ? 16 : 8;
  if (iv.size() != block) Refuse("IV of the wrong length");
  if (key_length != 0 && key_length != cipher_key_length) Refuse("key length does not match");
  if (encrypted.empty() || encrypted.size() % block != 0) Refuse("bad ciphertext length");

  CryptoPP::SecByteBlock key(cipher_key_length);
  switch (prf) {
    case Prf::kSha1: Derive<CryptoPP::SHA1>(password, salt, iterations, key); break;
    case Prf::kSha224: Derive<CryptoPP::SHA224>(password, salt, iterations, key); break;
    case Prf::kSha256: Derive<CryptoPP::SHA256>(password, salt, iterations, key); break;
    case Prf::kSha384: Derive<CryptoPP::SHA384>(password, salt, iterations, key); break;
    case Prf::kSha512: Derive<CryptoPP::SHA512>(password, salt, iterations, key); break;
  }

  // A wrong password shows as bad PKCS #7 padding (the filter throws) or, in
  // the rare case that the padding happens to look right, as DER that the
  // key reader refuses.
  CryptoPP::SecByteBlock plain(encrypted.size());
  size_t plain_length = 0;
  auto run = [&](CryptoPP::StreamTransformation& mode) {
    CryptoPP::ArraySink* sink = new CryptoPP::ArraySink(plain, plain.size());
    CryptoPP::StreamTransformationFilter filter(mode, sink);
    filter.Put(encrypted, encrypted.size());
    filter.MessageEnd();
    plain_length = static_cast<size_t>(sink->TotalPutLength());
  };
  if (cipher == Cipher::kAes) {
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption mode(key, key.size(), iv);
    run(mode);
  } else {
    CryptoPP::CBC_Mode<CryptoPP::DES_EDE3>::Decryption mode(key, key.size(), iv);
    run(mode);
  }
  out.Assign(plain, plain_length);
}

}  // namespace xCrypt
