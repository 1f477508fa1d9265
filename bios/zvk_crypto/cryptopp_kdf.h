// Key derivation: every key the system derives from a secret goes through
// DeriveKey, which runs PBKDF2 (RFC 8018) in one of two fixed modes. The
// mode number is also the iteration count:
//   952   PBKDF2 with HMAC-SHA256, 952 iterations;
//   16083 PBKDF2 with HMAC-SHA3-512, 16083 iterations.
// Any other mode derives nothing. An absent salt is the empty salt.
//
//   std::string key = xCrypt::DeriveKey(32, secret, salt, xCrypt::kDeriveFast);
#pragma once

#include <cstdint>
#include <string>

namespace xCrypt {

constexpr int kDeriveFast = 952;
constexpr int kDeriveStrong = 16083;

// Writes `outputLength` bytes of PBKDF2 output. False for an unknown mode, a
// null output or secret, an empty secret or output, or a library failure; the
// output is untouched when it returns false before deriving.
[[nodiscard]] bool DeriveKey(void* output, unsigned outputLength, const void* secret,
                             unsigned secretLength, const void* salt, unsigned saltLength,
                             int mode);

// `outputLength` bytes derived from the secret and salt; empty on failure
// (an empty secret included).
std::string DeriveKey(unsigned outputLength, const std::string& secret,
                      const std::string& salt, int mode);

// DeriveKey over the unmasked forms of a masked secret and salt.
std::string DeriveKeyMasked(unsigned outputLength, const std::string& maskedSecret,
                            const std::string& maskedSalt, uint8_t key, int mode);

// Reverses MaskString: the text reversed, its bytes combined by exclusive or
// with a mask that starts at `key` and moves left by kMaskShift bits after
// every byte (so only the leading bytes of the result are changed).
std::string UnmaskString(const std::string& text, uint8_t key);

// The program's own masking of a text whose plain form should not appear in
// the binary: UnmaskString(MaskString(t, k), k) == t.
std::string MaskString(const std::string& text, uint8_t key);

// Bits the mask of UnmaskString moves after each byte.
constexpr unsigned kMaskShift = 1;

}  // namespace xCrypt
