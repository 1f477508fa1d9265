// links: zvk_advanced
//
// Records encrypted by the channel cipher. Input: the first byte chooses the
// mode, the rest is the data.
//  - mode 0: the data is a received frame, read through a channel reader (a
//    forged frame must be refused, never crash);
//  - mode 1: the data is the plaintext content of a record; it is sealed by
//    a channel writer and read back through a reader: the result must be the
//    one of the same content read in clear, with equal fields, and a decoded
//    record must re-encode to equal fields; one altered byte of the sealed
//    content (chosen by the data) must read as -1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_ecies.h"
#include "der_fuzz_record.h"
#include "fuzz_support.h"
#include "zvk_io/stream_memory.h"

namespace {

// A channel from fixed keys; each end keeps its own chain, so every input
// gets fresh ends.
std::unique_ptr<xCrypt::eECIES> NewChannelEnd() {
  uint8_t aes[32], iv[16], mac[64];
  for (int i = 0; i < 32; ++i) aes[i] = static_cast<uint8_t>(i * 7 + 1);
  for (int i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(i * 13 + 5);
  for (int i = 0; i < 64; ++i) mac[i] = static_cast<uint8_t>(i * 3 + 11);
  return std::make_unique<xCrypt::eECIES>(aes, iv, mac);
}

std::string Frame(const uint8_t* content, uint32_t n) {
  IO::eMemoryStream out(64);
  xDer::eSequenceValue(300, n).Encode(out);
  out.Write(content, n);
  return out.ToStdString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] & 1;
  const uint8_t* rest = data + 1;
  const uint32_t n = static_cast<uint32_t>(size - 1);

  if (mode == 0) {
    auto reader = NewChannelEnd();
    der_fuzz::eRecord record;
    record.SetCipher(reader.get());
    const int result = record.ReadFrom(rest, n);
    FUZZ_CHECK(result >= -1 && result <= 1);
    return 0;
  }

  // Plain reference.
  const std::string plain = Frame(rest, n);
  der_fuzz::eRecord clear;
  const int clear_result = clear.ReadFrom(plain.data(), plain.size());

  // Sealed by hand: the header in clear, the content encrypted.
  auto writer = NewChannelEnd();
  std::string sealed;
  if (n == 0) {
    sealed = plain;
  } else {
    std::vector<uint8_t> cipher(writer->GetEncryptedSize(n));
    const unsigned produced = writer->Encrypt(cipher.data(), cipher.size(), rest, n);
    FUZZ_CHECK(produced != 0);
    sealed = Frame(cipher.data(), produced);
  }
  auto reader = NewChannelEnd();
  der_fuzz::eRecord opened;
  opened.SetCipher(reader.get());
  const int opened_result = opened.ReadFrom(sealed.data(), sealed.size());
  // The whole frame is present, so neither form can need more bytes; both
  // read the same fields with the same result.
  FUZZ_CHECK(clear_result != 0);
  FUZZ_CHECK(opened_result == clear_result);
  if (opened_result == 1) {
    FUZZ_CHECK(opened.Dump() == clear.Dump());
    // Re-encode through a new channel and read back.
    auto writer2 = NewChannelEnd();
    auto reader2 = NewChannelEnd();
    opened.SetCipher(writer2.get());
    const std::string again = opened.WriteToString();
    der_fuzz::eRecord back;
    back.SetCipher(reader2.get());
    FUZZ_CHECK(back.ReadFrom(again.data(), again.size()) == 1);
    FUZZ_CHECK(back.Dump() == clear.Dump());
  }

  // One altered content byte is refused.
  if (n != 0) {
    xDer::eValue header;
    uint32_t header_length = 0;
    FUZZ_CHECK(header.Decode(reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size(),
                             header_length) == 1);
    const size_t content = sealed.size() - header_length;
    const size_t at = header_length + (n >= 2 ? (rest[0] | (rest[1] << 8)) % content : 0);
    std::string bad = sealed;
    bad[at] ^= static_cast<char>(1u << (rest[0] % 8));
    auto reader3 = NewChannelEnd();
    der_fuzz::eRecord tampered;
    tampered.SetCipher(reader3.get());
    FUZZ_CHECK(tampered.ReadFrom(bad.data(), bad.size()) == -1);
  }
  return 0;
}
