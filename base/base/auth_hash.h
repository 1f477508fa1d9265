// The authentication hash and the other keys the service protocol derives
// from two texts.
//
// `xBase::MakeHash64` gives the 64-byte authentication hash of a secret (the
// password with the client's login as the second text); the data-gateway key
// material and the per-client database key come from the same derivation
// through `xBase::MakeHash` with their own lengths. Every peer that checks a
// value derived here must compute it the same way, so the parameters are
// protocol constants:
//
//  - both texts pass through xCrypt::UnmaskString with the starting mask
//    kHashMaskKey (their plain values are what the caller passes);
//  - PBKDF2 with HMAC-SHA256 and kHashIterations (952) iterations, the first
//    text as the password and the second as the salt.
//
// The results are secrets: never log them (log their size, or "1"/"0" for
// present or absent).
#pragma once

#include <cstdint>
#include <string>

#include "zvk_crypto/cryptopp_kdf.h"

namespace xBase {

// Starting byte of the mask that both texts pass through before derivation.
inline constexpr uint8_t kHashMaskKey = 0x9D;
// Derivation mode, which is also the iteration count: PBKDF2-HMAC-SHA256.
inline constexpr int kHashIterations = xCrypt::kDeriveFast;
// Length of the authentication hash.
inline constexpr unsigned kHash64Length = 64;

// The 64-byte hash of `text` with `salt`; empty when the derivation fails
// (an empty text included).
std::string MakeHash64(const std::string& text, const std::string& salt);
// `length` bytes derived from `text` and `salt` in the same way; empty on
// failure or for a length of 0.
std::string MakeHash(unsigned length, const std::string& text, const std::string& salt);

}  // namespace xBase
