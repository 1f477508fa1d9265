// Internal to the EC unit: secp521r1 arithmetic on OpenSSL 3 (key
// generation, public keys from private ones, point decoding, ECDSA over
// SHA-512 and ECDH), on the raw byte forms the layer stores and sends.
//
// Byte forms: a private scalar is 66 bytes big-endian; a public point is held
// uncompressed (133 bytes, 0x04 || x || y) and compressed on demand (67 bytes,
// 0x02/0x03 || x); a signature is r || s, 66 bytes each.
//
// Every function runs under the caller's exception barrier: a fault inside
// OpenSSL throws eOpensslError (see openssl_support.h); refusals of outside
// data (a point off the curve, a bad signature) are plain false results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvk_crypto/internal/openssl_support.h"

namespace xCrypt {

constexpr size_t kP521ScalarSize = 66;
constexpr size_t kP521PointSize = 133;
constexpr size_t kP521CompressedSize = 67;
constexpr size_t kP521SignatureSize = 132;

// A new key pair: its scalar, its uncompressed point and the OpenSSL key.
void P521Generate(uint8_t scalar[kP521ScalarSize], uint8_t point[kP521PointSize],
                  EvpPkeyPtr& key);

// Reads a big-endian scalar of any length into 66 bytes; false unless it is
// in 1 .. n-1 (n the group order).
bool P521ReadScalar(const void* bytes, size_t length, uint8_t scalar[kP521ScalarSize]);

// The uncompressed public point of a valid scalar.
void P521PublicPoint(const uint8_t scalar[kP521ScalarSize], uint8_t point[kP521PointSize]);

// Decodes a compressed (67) or uncompressed (133) point into its
// uncompressed form; false unless the bytes name a point on the curve other
// than infinity.
bool P521DecodePoint(const void* bytes, size_t length, uint8_t point[kP521PointSize]);

// The compressed form of an uncompressed point.
void P521Compress(const uint8_t point[kP521PointSize], uint8_t out[kP521CompressedSize]);

// The OpenSSL key of a pair; either part may be null (a public key alone, or
// a scalar alone for ECDH), not both.
EvpPkeyPtr P521Key(const uint8_t* scalar, const uint8_t point[kP521PointSize]);

// ECDSA over SHA-512 with the pair's key into r || s.
void P521Sign(EVP_PKEY* key, const void* message, size_t length,
              uint8_t signature[kP521SignatureSize]);

// Checks r || s against the message with the uncompressed public point.
bool P521Verify(const uint8_t point[kP521PointSize], const void* message, size_t length,
                const uint8_t signature[kP521SignatureSize]);

// ECDH: the 66-byte x-coordinate of own scalar times the peer's point (a
// valid uncompressed point).
void P521Derive(EVP_PKEY* own, const uint8_t peerPoint[kP521PointSize],
                uint8_t shared[kP521ScalarSize]);

}  // namespace xCrypt
