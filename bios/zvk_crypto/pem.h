// PEM text of DER structures (RFC 7468), plain or encrypted in OpenSSL's
// traditional form.
//
// A PEM block is a DER byte string in base64 between "-----BEGIN <label>-----"
// and "-----END <label>-----" lines, 64 characters a line. The traditional
// encrypted form (what `openssl ec -aes256` and `openssl rsa -aes256` write)
// adds two header lines and a blank line before the base64:
//
//   -----BEGIN EC PRIVATE KEY-----
//   Proc-Type: 4,ENCRYPTED
//   DEK-Info: AES-256-CBC,<IV as 32 upper-case hex digits>
//
//   <base64 of the DER encrypted with AES-256-CBC and PKCS #7 padding>
//   -----END EC PRIVATE KEY-----
//
// The cipher key comes from the password and the first 8 bytes of the IV as
// OpenSSL's EVP_BytesToKey with MD5 and one iteration computes it:
// D1 = MD5(password || salt), D2 = MD5(D1 || password || salt), key = D1 || D2
// cut to the key length. Reading also accepts AES-128-CBC, AES-192-CBC and
// DES-EDE3-CBC.
//
// These functions know nothing about keys: the EC and RSA key code chooses
// the labels and builds or parses the DER. Decoded DER is kept in a
// SecByteBlock, which is wiped when freed.
//
//   std::string text;
//   xCrypt::PemWrite("EC PRIVATE KEY", der.data(), der.size(), password, text);
//   xCrypt::ePemBlock block;
//   if (xCrypt::PemRead(text, password, {"EC PRIVATE KEY", "PRIVATE KEY"}, block)) ...
#pragma once

#include <cryptopp/secblock.h>

#include <string>
#include <utility>
#include <vector>

namespace xCrypt {

// One decoded PEM block.
struct ePemBlock {
  std::string label;
  // Header lines ("Proc-Type", "DEK-Info", ...) in text order, names as
  // written, values with surrounding blanks removed.
  std::vector<std::pair<std::string, std::string>> headers;
  // The DER bytes (still encrypted when PemUnarmor read an encrypted block).
  CryptoPP::SecByteBlock der;

  // The value of the header `name` (compared without case), or null.
  const std::string* Header(const std::string& name) const;
  // True when the block carries "Proc-Type: 4,ENCRYPTED".
  bool IsEncrypted() const;
};

// The PEM text of `length` bytes of DER under `label`, with optional header
// lines; ends with a line feed.
std::string PemArmor(const std::string& label, const void* der, size_t length,
                     const std::vector<std::pair<std::string, std::string>>& headers = {});

// Finds the first well-formed PEM block of `text` whose label is one of
// `labels` (any label when the list is empty) and decodes its base64. Text
// around the blocks is ignored. False when there is none; a block with
// characters outside base64 or with mismatched BEGIN/END labels is skipped.
// Does not decrypt.
[[nodiscard]] bool PemUnarmor(const std::string& text, const std::vector<std::string>& labels,
                              ePemBlock& out);

// Writes DER as PEM under `label`: in the clear when `password` is empty,
// otherwise encrypted with AES-256-CBC in the traditional form. False (with
// `out` unchanged) when random bytes or the cipher fail.
[[nodiscard]] bool PemWrite(const std::string& label, const void* der, size_t length,
                            const std::string& password, std::string& out);

// PemUnarmor, then, for an encrypted block, decryption with `password`.
// False for no block, an encrypted block without password, an unknown
// DEK-Info cipher, a malformed IV, or a wrong password (bad padding). The
// decrypted DER replaces the block's DER and the two headers are removed.
[[nodiscard]] bool PemRead(const std::string& text, const std::string& password,
                           const std::vector<std::string>& labels, ePemBlock& out);

// OpenSSL's EVP_BytesToKey with MD5, one iteration and an 8-byte salt:
// fills `keyLength` bytes of `key`.
void PemPasswordKey(const std::string& password, const unsigned char salt[8],
                    unsigned char* key, size_t keyLength);

}  // namespace xCrypt
