// PEM and DER forms of Crypto++ RSA keys.
//
// Writing: public keys as "PUBLIC KEY" (SubjectPublicKeyInfo), private keys
// as "RSA PRIVATE KEY" (PKCS #1), encrypted in OpenSSL's traditional form
// with AES-256-CBC when a password is given (pem.h).
// Reading: public keys from "PUBLIC KEY" or "RSA PUBLIC KEY"; private keys
// from "RSA PRIVATE KEY" (plain or traditionally encrypted), "PRIVATE KEY"
// (PKCS #8) or "ENCRYPTED PRIVATE KEY" (PKCS #8 with PBES2, pem_pkcs8.h).
//
// The readers take outside data: they refuse trailing bytes after the key,
// keys of other algorithms, and moduli above kRSAMaxModulusBits. They throw
// Crypto++ exceptions with a readable message (never any key material); the
// RSA coders call them inside the exception barrier.
#pragma once

#include <cryptopp/rsa.h>

#include <cryptopp/secblock.h>

#include <string>

namespace xCrypt {

// The largest RSA modulus accepted from outside, in bits.
constexpr unsigned kRSAMaxModulusBits = 16384;

void LoadRSAPublicKeyPem(const std::string& text, CryptoPP::RSAFunction& key);
void LoadRSAPrivateKeyPem(const std::string& text, const std::string& password,
                          CryptoPP::InvertibleRSAFunction& key);
// Raw forms: PKCS #1 RSAPublicKey / RSAPrivateKey DER, nothing after it.
void LoadRSAPublicKeyDer(const void* der, size_t length, CryptoPP::RSAFunction& key);
void LoadRSAPrivateKeyDer(const void* der, size_t length, CryptoPP::InvertibleRSAFunction& key);

// PKCS #1 DER of the keys.
std::string RSAPublicKeyDer(const CryptoPP::RSAFunction& key);
CryptoPP::SecByteBlock RSAPrivateKeyDer(const CryptoPP::InvertibleRSAFunction& key);

// "PUBLIC KEY" PEM text.
std::string RSAPublicKeyPem(const CryptoPP::RSAFunction& key);
// "RSA PRIVATE KEY" PEM text; encrypted when `password` is not empty.
// Empty when the PEM writer fails (it reports why).
std::string RSAPrivateKeyPem(const CryptoPP::InvertibleRSAFunction& key,
                             const std::string& password);

}  // namespace xCrypt
