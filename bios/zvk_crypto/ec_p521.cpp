// secp521r1 on OpenSSL 3: EVP for key generation, ECDSA and ECDH; the EC
// point functions for decoding points and deriving public keys.
#include "zvk_crypto/internal/ec_p521.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace xCrypt {

namespace {

using EcGroupPtr = std::unique_ptr<EC_GROUP, eOpensslDeleter<EC_GROUP, EC_GROUP_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, eOpensslDeleter<ECDSA_SIG, ECDSA_SIG_free>>;

char kGroupName[] = "secp521r1";

// One group object per thread, so that no OpenSSL object is shared.
const EC_GROUP* Group() {
  thread_local const EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_secp521r1));
  OpensslCheck(group != nullptr, "secp521r1 group");
  return group.get();
}

// The group order, 66 bytes big-endian.
const uint8_t* OrderBytes() {
  static const auto order = [] {
    std::array<uint8_t, kP521ScalarSize> bytes{};
    const EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_secp521r1));
    if (group == nullptr ||
        BN_bn2binpad(EC_GROUP_get0_order(group.get()), bytes.data(), kP521ScalarSize) !=
            static_cast<int>(kP521ScalarSize)) {
      bytes.fill(0);  // every scalar compares out of range: nothing is accepted
    }
    OpensslClearErrors();
    return bytes;
  }();
  return order.data();
}

BignumPtr ScalarBignum(const uint8_t scalar[kP521ScalarSize]) {
  BignumPtr d(BN_secure_new());
  OpensslCheck(d != nullptr && BN_bin2bn(scalar, kP521ScalarSize, d.get()) != nullptr,
               "scalar");
  return d;
}

void WritePadded(const BIGNUM* n, uint8_t* out) {
  OpensslCheck(BN_bn2binpad(n, out, kP521ScalarSize) == static_cast<int>(kP521ScalarSize),
               "scalar encoding");
}

}  // namespace

void P521Generate(uint8_t scalar[kP521ScalarSize], uint8_t point[kP521PointSize],
                  EvpPkeyPtr& key) {
  key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kGroupName));
  OpensslCheck(key != nullptr, "EC key generation");
  BIGNUM* raw = nullptr;
  OpensslCheck(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) == 1,
               "EC private key");
  const BignumPtr d(raw);
  WritePadded(d.get(), scalar);
  size_t length = 0;
  OpensslCheck(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point,
                                               kP521PointSize, &length) == 1 &&
                   length == kP521PointSize && point[0] == 0x04,
               "EC public key");
}

bool P521ReadScalar(const void* bytes, size_t length, uint8_t scalar[kP521ScalarSize]) {
  if (bytes == nullptr) return false;
  const auto* in = static_cast<const uint8_t*>(bytes);
  while (length > 0 && *in == 0) {
    ++in;
    --length;
  }
  if (length == 0 || length > kP521ScalarSize) return false;
  uint8_t padded[kP521ScalarSize] = {};
  std::memcpy(padded + kP521ScalarSize - length, in, length);
  // Both big-endian of the same length: byte order is numeric order.
  const bool inRange = std::memcmp(padded, OrderBytes(), kP521ScalarSize) < 0;
  if (inRange) std::memcpy(scalar, padded, kP521ScalarSize);
  OPENSSL_cleanse(padded, sizeof padded);
  return inRange;
}

void P521PublicPoint(const uint8_t scalar[kP521ScalarSize], uint8_t point[kP521PointSize]) {
  const EC_GROUP* group = Group();
  const BignumPtr d = ScalarBignum(scalar);
  EcPointPtr p(EC_POINT_new(group));
  OpensslCheck(p != nullptr && EC_POINT_mul(group, p.get(), d.get(), nullptr, nullptr,
                                            nullptr) == 1,
               "EC public key from private key");
  OpensslCheck(EC_POINT_point2oct(group, p.get(), POINT_CONVERSION_UNCOMPRESSED, point,
                                  kP521PointSize, nullptr) == kP521PointSize,
               "EC point encoding");
}

bool P521DecodePoint(const void* bytes, size_t length, uint8_t point[kP521PointSize]) {
  if (bytes == nullptr) return false;
  const auto* in = static_cast<const uint8_t*>(bytes);
  const bool compressed = length == kP521CompressedSize && (in[0] == 0x02 || in[0] == 0x03);
  const bool uncompressed = length == kP521PointSize && in[0] == 0x04;
  if (!compressed && !uncompressed) return false;
  const EC_GROUP* group = Group();
  EcPointPtr p(EC_POINT_new(group));
  OpensslCheck(p != nullptr, "EC point");
  // oct2point refuses coordinates out of the field and points off the curve.
  if (EC_POINT_oct2point(group, p.get(), in, length, nullptr) != 1 ||
      EC_POINT_is_at_infinity(group, p.get()) == 1) {
    OpensslClearErrors();
    return false;
  }
  OpensslCheck(EC_POINT_point2oct(group, p.get(), POINT_CONVERSION_UNCOMPRESSED, point,
                                  kP521PointSize, nullptr) == kP521PointSize,
               "EC point encoding");
  return true;
}

void P521Compress(const uint8_t point[kP521PointSize], uint8_t out[kP521CompressedSize]) {
  out[0] = static_cast<uint8_t>(0x02 | (point[kP521PointSize - 1] & 1));
  std::memcpy(out + 1, point + 1, kP521ScalarSize);
}

EvpPkeyPtr P521Key(const uint8_t* scalar, const uint8_t point[kP521PointSize]) {
  // OSSL_PARAM numbers are in native byte order.
  uint8_t native[kP521ScalarSize];
  OSSL_PARAM params[4];
  size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0);
  if (point != nullptr) {
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_PKEY_PARAM_PUB_KEY, const_cast<uint8_t*>(point), kP521PointSize);
  }
  if (scalar != nullptr) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    std::memcpy(native, scalar, kP521ScalarSize);
#else
    std::reverse_copy(scalar, scalar + kP521ScalarSize, native);
#endif
    params[n++] = OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_PRIV_KEY, native, kP521ScalarSize);
  }
  params[n] = OSSL_PARAM_construct_end();
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  const bool ok = ctx != nullptr && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
                  EVP_PKEY_fromdata(ctx.get(), &raw,
                                    scalar != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                                    params) == 1;
  OPENSSL_cleanse(native, sizeof native);
  EvpPkeyPtr key(raw);
  OpensslCheck(ok && key != nullptr, "EC key import");
  return key;
}

void P521Sign(EVP_PKEY* key, const void* message, size_t length,
              uint8_t signature[kP521SignatureSize]) {
  EvpMdCtxPtr md(EVP_MD_CTX_new());
  OpensslCheck(md != nullptr && Sha512Md() != nullptr &&
                   EVP_DigestSignInit(md.get(), nullptr, Sha512Md(), nullptr, key) == 1,
               "ECDSA sign init");
  unsigned char der[160];  // SEQUENCE of two INTEGERs of at most 67 bytes
  size_t derLength = sizeof der;
  OpensslCheck(EVP_DigestSign(md.get(), der, &derLength,
                              static_cast<const unsigned char*>(message), length) == 1,
               "ECDSA sign");
  const unsigned char* cursor = der;
  EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derLength)));
  OpensslCheck(sig != nullptr, "ECDSA signature decoding");
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig.get(), &r, &s);
  WritePadded(r, signature);
  WritePadded(s, signature + kP521ScalarSize);
}

bool P521Verify(const uint8_t point[kP521PointSize], const void* message, size_t length,
                const uint8_t signature[kP521SignatureSize]) {
  EcdsaSigPtr sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature, kP521ScalarSize, nullptr);
  BIGNUM* s = BN_bin2bn(signature + kP521ScalarSize, kP521ScalarSize, nullptr);
  if (sig == nullptr || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    OpensslCheck(false, "ECDSA signature");
  }
  unsigned char* der = nullptr;
  const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  OpensslCheck(derLength > 0, "ECDSA signature encoding");
  const std::unique_ptr<unsigned char, void (*)(unsigned char*)> derHolder(
      der, [](unsigned char* p) { OPENSSL_free(p); });
  const EvpPkeyPtr key = P521Key(nullptr, point);
  EvpMdCtxPtr md(EVP_MD_CTX_new());
  OpensslCheck(md != nullptr && Sha512Md() != nullptr &&
                   EVP_DigestVerifyInit(md.get(), nullptr, Sha512Md(), nullptr, key.get()) == 1,
               "ECDSA verify init");
  const int rc = EVP_DigestVerify(md.get(), der, static_cast<size_t>(derLength),
                                  static_cast<const unsigned char*>(message), length);
  OpensslClearErrors();  // a refused signature queues its reason
  return rc == 1;
}

void P521Derive(EVP_PKEY* own, const uint8_t peerPoint[kP521PointSize],
                uint8_t shared[kP521ScalarSize]) {
  const EvpPkeyPtr peer = P521Key(nullptr, peerPoint);
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
  // The peer point was decoded and checked on the curve; the group has
  // cofactor 1, so no further check of the peer key is needed.
  OpensslCheck(ctx != nullptr && EVP_PKEY_derive_init(ctx.get()) == 1 &&
                   EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0) == 1,
               "ECDH init");
  size_t length = kP521ScalarSize;
  OpensslCheck(EVP_PKEY_derive(ctx.get(), shared, &length) == 1 && length == kP521ScalarSize,
               "ECDH");
}

}  // namespace xCrypt
