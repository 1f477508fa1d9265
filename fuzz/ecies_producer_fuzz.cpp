// links: zvk_crypto
//
// The peer's producer output of a crypto-channel set-up, which arrives from
// the network as the first message of a connection. The first input byte
// chooses what the rest is:
//  - 0: the peer's output as received (601 bytes to be accepted at all);
//  - 1: the 469-byte block of seven public keys; the key that the secret
//    says must sign is replaced by a key of ours and the block is signed
//    with it, so the reader gets past the signature and agrees keys with
//    arbitrary points. A channel that comes out of it must work.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "zvk_crypto/cryptopp_ec.h"
#include "zvk_crypto/cryptopp_ecies.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const char kSecret[] = "fuzzing secret text shared by both peers";

struct Fixture {
  Fixture() : responder(kSecret, 0) {
    Check(responder.IsValid());
    Check(xCrypt::eECIESAdvancedProducer::DeriveKeyOrder(kSecret, 1, peerOrder));
  }
  xCrypt::eECIESAdvancedProducer responder;
  xCrypt::eECC signer;
  uint8_t peerOrder[4];
};

Fixture& GetFixture() {
  static Fixture* fixture = new Fixture();
  return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  Fixture& f = GetFixture();
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::unique_ptr<xCrypt::eECIES> slot;
  if (data[0] % 2 == 0) {
    const bool ok = f.responder.ProcessPeerData(slot, body.empty() ? nullptr : &body[0],
                                                static_cast<unsigned>(body.size()));
    Check(ok == (slot != nullptr));
    if (body.size() != 601) Check(!ok);
  } else {
    std::string output(601, '\0');
    std::memcpy(&output[0], body.data(), body.size() < 469 ? body.size() : 469);
    Check(f.signer.GetPublicKey(&output[67 * f.peerOrder[3]], 67) == 67);
    Check(f.signer.Sign(&output[469], 132, output.data(), 469) == 132);
    xCrypt::eECIESAdvancedProducer::SwapBytePairs(&output[0], 601);
    const bool ok = f.responder.ProcessPeerData(slot, &output[0], 601);
    Check(ok == (slot != nullptr));
    if (ok) {
      Check(slot->IsValid());
      // Both halves of the channel start from the same IV: the first
      // message a channel seals, it opens again.
      std::string sealed(slot->GetEncryptedSize(5), '\0');
      Check(slot->Encrypt(&sealed[0], static_cast<unsigned>(sealed.size()), "hello", 5) ==
            sealed.size());
      char plain[128];
      Check(slot->Decrypt(plain, sizeof plain, sealed.data(),
                          static_cast<unsigned>(sealed.size())) == 5);
      Check(std::memcmp(plain, "hello", 5) == 0);
    }
  }
  return 0;
}
