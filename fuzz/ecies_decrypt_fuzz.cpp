// links: zvk_crypto
//
// Decryption of crypto-channel messages, which arrive from the network. The
// first input byte chooses what the rest is:
//  - 0: a received message (ciphertext units and tag), decrypted as is: a
//    forged tag must be refused;
//  - 1: ciphertext units only; the correct tag is appended, so the framing
//    and padding checks of the block decryption see arbitrary data;
//  - 2: a plaintext, sealed and opened again by a second channel with the
//    same keys: it must come back unchanged, and with one changed byte
//    (chosen by the input) it must be refused;
//  - 3: ciphertext units for the other framed block decoders (ECB and CBC,
//    AES and Twofish), decrypted without a tag.
// Every input gets fresh channels, so a run does not depend on the ones
// before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_crypto/cryptopp_ecies.h"
#include "zvk_crypto/cryptopp_hmac.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const unsigned char kAesKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kIV[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                               0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
const unsigned char kMacKey[64] = {0x5c, 0x36, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                   0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};

unsigned Open(xCrypt::eECIES& channel, const std::string& sealed, std::string& plain) {
  plain.assign(sealed.size(), '\0');
  unsigned n = channel.Decrypt(plain.empty() ? nullptr : &plain[0],
                               static_cast<unsigned>(plain.size()), sealed.data(),
                               static_cast<unsigned>(sealed.size()));
  Check(n <= sealed.size());
  plain.resize(n);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const int mode = data[0] % 4;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  xCrypt::eECIES channel(kAesKey, kIV, kMacKey);
  Check(channel.IsValid());
  std::string plain;
  switch (mode) {
    case 0:
      Open(channel, body, plain);
      break;
    case 1: {
      if (body.empty()) break;
      xCrypt::eHMAC mac(xCrypt::eHMAC::kSHA3_512, kMacKey, sizeof kMacKey);
      std::string sealed = body + std::string(64, '\0');
      Check(mac.Calculate(&sealed[body.size()], 64, body.data(),
                          static_cast<unsigned>(body.size())) == 64);
      const unsigned n = Open(channel, sealed, plain);
      // Units of 17 bytes, each giving at most 16.
      if (body.size() % 17 != 0) Check(n == 0);
      Check(n <= body.size() / 17 * 16);
      break;
    }
    case 2: {
      if (body.empty()) break;
      std::string sealed(channel.GetEncryptedSize(static_cast<unsigned>(body.size())), '\0');
      Check(sealed.size() == (body.size() + 15) / 16 * 17 + 64);
      Check(channel.Encrypt(&sealed[0], static_cast<unsigned>(sealed.size()), body.data(),
                            static_cast<unsigned>(body.size())) == sealed.size());
      xCrypt::eECIES receiver(kAesKey, kIV, kMacKey);
      std::string tampered = sealed;
      tampered[static_cast<unsigned char>(body[0]) * 31u % tampered.size()] ^= 0x01;
      Check(Open(receiver, tampered, plain) == 0);
      Check(Open(receiver, sealed, plain) == body.size() && plain == body);
      break;
    }
    case 3: {
      if (body.empty()) break;
      const int algorithm = body[0] & 1;
      const int blockMode = (body[0] >> 1) & 1;  // ECB or CBC
      xCrypt::eCipherCoder decoder(false, algorithm, blockMode, kAesKey, 32, kIV, 0);
      Check(decoder.IsValid());
      const std::string units = body.substr(1);
      const std::string out = decoder.ProcessString(units);
      if (units.size() % 17 != 0) Check(out.empty());
      Check(out.size() <= units.size() / 17 * 16);
      break;
    }
  }
  return 0;
}
