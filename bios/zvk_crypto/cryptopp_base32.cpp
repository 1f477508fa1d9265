// Set-up of the base32 filters with the RFC 4648 alphabet.
//
// Crypto++'s own base32 alphabet is a different one (DUDE); both directions
// here use "A-Z2-7" instead. The decoding table is built once, on first use,
// and shared read-only by every decoder.
#include <cryptopp/argnames.h>

#include "zvk_crypto/crypt.h"
#include "zvk_crypto/cryptopp_basecoder.h"

namespace xCrypt {
namespace {

constexpr char kRfc4648Base32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

struct DecodingTable {
  int lookup[256];
  DecodingTable() {
    CryptoPP::BaseN_Decoder::InitializeDecodingLookupArray(
        lookup, reinterpret_cast<const CryptoPP::byte*>(kRfc4648Base32), 32, true);
  }
};

}  // namespace

void SetUpBaseFilter(CryptoPP::Base32Encoder& filter) {
  (void)ZVK_CRYPTO_GUARD(false, [&] {
    filter.IsolatedInitialize(CryptoPP::MakeParameters(
        CryptoPP::Name::Uppercase(), true)(CryptoPP::Name::GroupSize(), 0)(
        CryptoPP::Name::EncodingLookupArray(),
        reinterpret_cast<const CryptoPP::byte*>(kRfc4648Base32)));
    return true;
  });
}

void SetUpBaseFilter(CryptoPP::Base32Decoder& filter) {
  (void)ZVK_CRYPTO_GUARD(false, [&] {
    static const DecodingTable table;  // thread-safe one-time construction
    filter.IsolatedInitialize(CryptoPP::MakeParameters(
        CryptoPP::Name::DecodingLookupArray(), static_cast<const int*>(table.lookup)));
    return true;
  });
}

}  // namespace xCrypt
