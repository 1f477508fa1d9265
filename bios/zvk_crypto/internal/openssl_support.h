// Internal to the crypto layer: owning holders for OpenSSL 3 objects and the
// failure check that feeds OpenSSL errors into the layer's exception barrier.
//
// OpenSSL reports failure through return values and its thread's error
// queue. Inside a Guard, OpensslCheck turns a failed call into an
// eOpensslError carrying the queue's first message; the barrier reports it as
// "OpenSSL error: <message>" and answers with the operation's failure value.
// Outcomes that are answers rather than faults (a signature that does not
// verify, a peer key off the curve) are tested directly and the queue is
// cleared with OpensslClearErrors, so they log nothing.
//
//   EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
//   OpensslCheck(ctx != nullptr && EVP_PKEY_keygen_init(ctx.get()) == 1, "keygen init");
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace xCrypt {

// A failed OpenSSL call, with the library's message.
class eOpensslError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws eOpensslError naming `what` and the first queued OpenSSL message
// unless `ok`; the queue is emptied either way when it fails.
void OpensslCheck(bool ok, const char* what);

// Drops whatever OpenSSL queued for this thread (after an expected refusal).
void OpensslClearErrors();

template <class T, void (*Free)(T*)>
struct eOpensslDeleter {
  void operator()(T* p) const { Free(p); }
};

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, eOpensslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using EvpPkeyCtxPtr =
    std::unique_ptr<EVP_PKEY_CTX, eOpensslDeleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, eOpensslDeleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using EvpMacCtxPtr =
    std::unique_ptr<EVP_MAC_CTX, eOpensslDeleter<EVP_MAC_CTX, EVP_MAC_CTX_free>>;
// Private scalars are held in BIGNUMs that are wiped when freed.
using BignumPtr = std::unique_ptr<BIGNUM, eOpensslDeleter<BIGNUM, BN_clear_free>>;
using EcPointPtr = std::unique_ptr<EC_POINT, eOpensslDeleter<EC_POINT, EC_POINT_clear_free>>;

// The message digests fetched once for the process ("SHA3-256", "SHA3-512",
// "SHA2-512"); null when the default provider lacks them.
const EVP_MD* Sha3_256Md();
const EVP_MD* Sha3_512Md();
const EVP_MD* Sha512Md();
// The HMAC implementation, fetched once; null when missing.
EVP_MAC* HmacMac();

}  // namespace xCrypt
