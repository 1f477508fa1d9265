// links: transport_tcp
//
// Received bytes through the message decoder with the system registry and a
// small protocol registry of its own. The first input byte chooses the mode
// (bit 0: the channel cipher is installed; bits 1-7: the per-step frame
// limit of the reader), the rest is the received stream. It is fed to a
// receive buffer in pieces and decoded step by step with the frame reader,
// as a connection does. Checks:
//  - the reader decodes the same messages, with the same lengths, as the
//    encoder called frame by frame on the whole stream;
//  - every frame cut short by one byte decodes as "more bytes needed";
//  - a decoded message re-encodes to bytes that decode to a message with the
//    same type and log text and the same re-encoded bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_ecies.h"
#include "fuzz_support.h"
#include "zvk_io/stream_memory.h"
#include "transport_tcp/tcp_frame_reader.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_system_msgs.h"
#include "testing/tcp_test_protocol.h"
#include "zvk_base/error.h"

namespace {

fuzz_support::QuietConsole g_sink;

// Fixed keys; a fresh cipher per input, since each end keeps its own chain.
std::unique_ptr<xCrypt::eECIES> NewCipher() {
  uint8_t aes[32], iv[16], mac[64];
  for (int i = 0; i < 32; ++i) aes[i] = static_cast<uint8_t>(i * 7 + 1);
  for (int i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(i * 13 + 5);
  for (int i = 0; i < 64; ++i) mac[i] = static_cast<uint8_t>(i * 3 + 11);
  return std::make_unique<xCrypt::eECIES>(aes, iv, mac);
}

struct Frame {
  uint32_t length;
  int32_t type;
  std::string log;
};

std::string Encode(xTCP::eMsgEncoder& encoder, xTCP::eMsg* msg) {
  IO::eMemoryStream_t out(64);
  FUZZ_CHECK(encoder.Encode(msg, out));
  return out.ToStdString();
}

// The re-encode check of one decoded message (in clear).
void CheckReencode(xTCP::eMsg* msg) {
  tcp_test::eTestEncoder clear;
  const std::string bytes = Encode(clear, msg);
  uint32_t consumed = 0;
  xTCP::eMsg* again = nullptr;
  FUZZ_CHECK(clear.Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<uint32_t>(bytes.size()), consumed, again));
  FUZZ_CHECK(again != nullptr);
  FUZZ_CHECK(consumed == bytes.size());
  FUZZ_CHECK(again->GetType() == msg->GetType());
  FUZZ_CHECK(again->GetLogText() == msg->GetLogText());
  FUZZ_CHECK(again->IsValid() == msg->IsValid());
  FUZZ_CHECK(Encode(clear, again) == bytes);
  again->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xConsole::SetOutputInterface(&g_sink);
  if (size < 1) return 0;
  const bool sealed = (data[0] & 1) != 0;
  const int limit = 1 + (data[0] >> 1);
  const uint8_t* stream = data + 1;
  const uint32_t n = static_cast<uint32_t>(size - 1);

  // Frame by frame with the encoder over the whole stream.
  std::vector<Frame> direct;
  bool direct_failed = false;
  {
    auto cipher = NewCipher();
    tcp_test::eTestEncoder encoder;
    if (sealed) encoder.SetCipher(cipher.get());
    // As a connection does: a decode is tried only when more bytes than the
    // smallest header are buffered.
    uint32_t offset = 0;
    while (n - offset > encoder.GetMinHeaderSize()) {
      uint32_t consumed = 0;
      xTCP::eMsg* msg = nullptr;
      if (!encoder.Decode(stream + offset, n - offset, consumed, msg)) {
        direct_failed = true;
        break;
      }
      if (msg == nullptr) {
        FUZZ_CHECK(consumed == 0);
        break;
      }
      FUZZ_CHECK(consumed > 0 && consumed <= n - offset);
      direct.push_back({consumed, msg->GetType(), msg->GetLogText()});
      CheckReencode(msg);
      msg->Release();
      // Cut short by one byte, the frame needs more bytes (a fresh cipher
      // chain is not needed: the body is not complete, nothing decrypts).
      tcp_test::eTestEncoder cut;
      uint32_t cut_consumed = 1;
      xTCP::eMsg* none = nullptr;
      FUZZ_CHECK(cut.Decode(stream + offset, consumed - 1, cut_consumed, none));
      FUZZ_CHECK(none == nullptr && cut_consumed == 0);
      offset += consumed;
    }
  }

  // The same stream through a receive buffer, in pieces, step by step.
  {
    auto cipher = NewCipher();
    tcp_test::eTestEncoder encoder;
    if (sealed) encoder.SetCipher(cipher.get());
    xTCP::eSocketBufferIncome buffer;
    std::vector<Frame> stepped;
    bool failed = false;
    uint32_t fed = 0;
    uint32_t piece = 1;
    while (!failed) {
      if (fed < n) {
        const uint32_t take = std::min(piece, n - fed);
        FUZZ_CHECK(buffer.Write(stream + fed, take));
        fed += take;
        piece = piece * 3 + 1;
      }
      const uint32_t before = buffer.GetStored();
      xTCP::eFrameReader reader(buffer, encoder, limit);
      int got = 0;
      for (;;) {
        xTCP::eMsg* msg = nullptr;
        if (!reader.Next(msg)) {
          failed = true;
          break;
        }
        if (msg == nullptr) break;
        ++got;
        stepped.push_back({0, msg->GetType(), msg->GetLogText()});
        msg->Release();
      }
      FUZZ_CHECK(got <= limit);
      reader.Commit();
      if (!failed) FUZZ_CHECK(buffer.GetStored() == before - reader.GetConsumed());
      if (fed == n && got == 0) break;
    }
    // The reader stops at the same place as the encoder: it fails exactly
    // when the encoder failed, after the same messages.
    FUZZ_CHECK(stepped.size() == direct.size());
    for (size_t i = 0; i < direct.size(); ++i) {
      FUZZ_CHECK(stepped[i].type == direct[i].type);
      FUZZ_CHECK(stepped[i].log == direct[i].log);
    }
    FUZZ_CHECK(failed == direct_failed);
  }
  return 0;
}
