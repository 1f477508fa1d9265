// Shared steps of the fuzz targets over the DER message protocols of the
// service (main service, name server and locator, data gateway, crash
// collector): a received stream decoded frame by frame as a connection does,
// and the round trip every decoded message must survive.
//
//   fuzz_support::DecodeStream(encoder, data + 1, size - 1, [](xTCP::eMsg* msg) { ... });
//   fuzz_support::CheckRoundTrip(msg, [&] { return MsgCreate(msg->GetType()); });
#pragma once

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_msg_encoder.h"

namespace fuzz_support {

// Decodes `stream` frame by frame through `encoder` (with its frame-size
// cap) until it needs more bytes or refuses one; each message goes to
// `check` before it is released. Every frame must consume bytes of the
// stream and never more than are left.
template <class Encoder, class Check>
void DecodeStream(Encoder& encoder, const uint8_t* stream, uint32_t n, Check&& check) {
  uint32_t offset = 0;
  while (n - offset > encoder.GetMinHeaderSize()) {
    uint32_t consumed = 0;
    xTCP::eMsg* msg = nullptr;
    if (!encoder.Decode(stream + offset, n - offset, consumed, msg)) break;
    if (msg == nullptr) break;
    FUZZ_CHECK(consumed > 0 && consumed <= n - offset);
    check(msg);
    msg->Release();
    offset += consumed;
  }
}

// Encodes `msg`, decodes the bytes into a fresh message from `create`, and
// checks that it encodes to the same bytes with the same log text and
// validity.
template <class Create>
void CheckRoundTrip(xDer::eMsg* msg, Create&& create) {
  const std::string bytes = msg->WriteToString();
  const bool valid = msg->IsValid();
  const std::string log = msg->GetLogText();
  xDer::eMsg* again = create();
  FUZZ_CHECK(again != nullptr);
  uint32_t consumed = 0;
  FUZZ_CHECK(again->ReadFrom(bytes.data(), bytes.size(), &consumed) == xDer::kDone);
  FUZZ_CHECK(consumed == bytes.size());
  FUZZ_CHECK(again->WriteToString() == bytes);
  FUZZ_CHECK(again->GetLogText() == log);
  FUZZ_CHECK(again->IsValid() == valid);
  again->Release();
}

// Reads `data` as the element of a fresh message from `create`, whatever
// its tag says, and hands a message that decodes to `check`.
template <class Create, class Check>
void ReadAs(const uint8_t* data, size_t size, Create&& create, Check&& check) {
  xDer::eMsg* created = create();
  FUZZ_CHECK(created != nullptr);
  uint32_t consumed = 0;
  if (created->ReadFrom(data, size, &consumed) == xDer::kDone) check(created);
  created->Release();
}

}  // namespace fuzz_support
