// Test-only (header only; not part of the library): Crypto++'s own secp521r1
// and SHA-3 code, kept as an independent reference for the OpenSSL path the
// library runs on. Raw byte forms as in cryptopp_ec.h: 66-byte scalars,
// 67/133-byte points, 132-byte r || s signatures, the 66-byte ECDH value.
#pragma once

#include <cryptopp/eccrypto.h>
#include <cryptopp/hmac.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>
#include <cryptopp/sha3.h>

#include <string>

namespace zvk_crypto_oracle {

using Group = CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP>;
using Ecdsa = CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA512>;

inline const CryptoPP::byte* Bytes(const std::string& s) {
  return reinterpret_cast<const CryptoPP::byte*>(s.data());
}

inline Group P521(bool compressed) {
  Group group(CryptoPP::ASN1::secp521r1());
  group.SetPointCompression(compressed);
  return group;
}

// A new key pair: the 66-byte scalar and the compressed point.
inline void GenerateKeyPair(std::string& scalar, std::string& point) {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::DL_PrivateKey_EC<CryptoPP::ECP> key;
  key.Initialize(rng, P521(true));
  scalar.assign(66, '\0');
  key.GetPrivateExponent().Encode(reinterpret_cast<CryptoPP::byte*>(&scalar[0]), 66);
  const Group group = P521(true);
  point.assign(67, '\0');
  group.GetCurve().EncodePoint(reinterpret_cast<CryptoPP::byte*>(&point[0]),
                               group.ExponentiateBase(key.GetPrivateExponent()), true);
}

// The 66-byte scalar n - k (n the group order).
inline std::string OrderMinus(unsigned k) {
  const CryptoPP::Integer value = P521(true).GetSubgroupOrder() - CryptoPP::Integer(k);
  std::string out(66, '\0');
  value.Encode(reinterpret_cast<CryptoPP::byte*>(&out[0]), 66);
  return out;
}

// The public point of a scalar, compressed (67) or not (133).
inline std::string PublicKey(const std::string& scalar, bool compressed) {
  const Group group = P521(compressed);
  const auto point = group.ExponentiateBase(CryptoPP::Integer(Bytes(scalar), scalar.size()));
  std::string out(group.GetCurve().EncodedPointSize(compressed), '\0');
  group.GetCurve().EncodePoint(reinterpret_cast<CryptoPP::byte*>(&out[0]), point, compressed);
  return out;
}

// True when the bytes decode to a point of the curve other than infinity.
inline bool PointOnCurve(const std::string& bytes) {
  const Group group = P521(true);
  CryptoPP::ECP::Point point;
  return group.GetCurve().DecodePoint(point, Bytes(bytes), bytes.size()) &&
         group.ValidateElement(0, point, nullptr);
}

inline std::string Sign(const std::string& scalar, const std::string& message) {
  CryptoPP::AutoSeededRandomPool rng;
  Ecdsa::PrivateKey key;
  key.Initialize(P521(true), CryptoPP::Integer(Bytes(scalar), scalar.size()));
  Ecdsa::Signer signer(key);
  std::string sig(signer.SignatureLength(), '\0');
  sig.resize(signer.SignMessage(rng, Bytes(message), message.size(),
                                reinterpret_cast<CryptoPP::byte*>(&sig[0])));
  return sig;
}

inline bool Verify(const std::string& point, const std::string& message,
                   const std::string& sig) {
  const Group group = P521(true);
  CryptoPP::ECP::Point q;
  if (!group.GetCurve().DecodePoint(q, Bytes(point), point.size())) return false;
  Ecdsa::PublicKey key;
  key.Initialize(group, q);
  Ecdsa::Verifier verifier(key);
  return verifier.VerifyMessage(Bytes(message), message.size(), Bytes(sig), sig.size());
}

// The 66-byte ECDH value of a scalar and a compressed peer point; empty
// when the agreement is refused.
inline std::string SharedValue(const std::string& scalar, const std::string& peer) {
  CryptoPP::ECDH<CryptoPP::ECP>::Domain domain(P521(true));
  std::string out(domain.AgreedValueLength(), '\0');
  if (scalar.size() != domain.PrivateKeyLength() || peer.size() != domain.PublicKeyLength() ||
      !domain.Agree(reinterpret_cast<CryptoPP::byte*>(&out[0]), Bytes(scalar), Bytes(peer),
                    true)) {
    return std::string();
  }
  return out;
}

template <class H>
std::string Digest(const std::string& message) {
  H hash;
  std::string out(hash.DigestSize(), '\0');
  hash.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(&out[0]), Bytes(message),
                       message.size());
  return out;
}

template <class H>
std::string Hmac(const std::string& key, const std::string& message) {
  CryptoPP::HMAC<H> mac(Bytes(key), key.size());
  std::string out(mac.DigestSize(), '\0');
  mac.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(&out[0]), Bytes(message),
                      message.size());
  return out;
}

}  // namespace zvk_crypto_oracle
