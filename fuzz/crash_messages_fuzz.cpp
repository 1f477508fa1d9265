// links: transport_crash_gatherer
//
// Received bytes through the crash-report message decoder. The first input
// byte chooses the path:
//  - even: the rest is a received stream, decoded frame by frame by the
//    protocol's message encoder (with its frame-size cap), as a connection
//    does;
//  - odd: the second byte picks one of the six types (modulo 6) and the rest
//    is read as that message's element, whatever its tag says, so every type
//    sees arbitrary content.
// For every message that decodes: validity and log text are computed, and
// encode -> decode -> encode gives the same bytes, log text and validity.
#include <cstddef>
#include <cstdint>
#include <string>

#include "crash_gatherer.h"
#include "fuzz_support.h"
#include "zvk_base/error.h"

namespace {

fuzz_support::QuietConsole g_sink;

constexpr int32_t kTypeCount = 6;  // 0 to 5

void Check(xDer::eMsg* msg) {
  const std::string bytes = msg->WriteToString();
  const bool valid = msg->IsValid();
  const std::string log = msg->GetLogText();
  xDer::eMsg* again = xTransportCrashGatherer::MsgCreate(msg->GetType());
  FUZZ_CHECK(again != nullptr);
  uint32_t consumed = 0;
  FUZZ_CHECK(again->ReadFrom(bytes.data(), bytes.size(), &consumed) == xDer::kDone);
  FUZZ_CHECK(consumed == bytes.size());
  FUZZ_CHECK(again->WriteToString() == bytes);
  FUZZ_CHECK(again->GetLogText() == log);
  FUZZ_CHECK(again->IsValid() == valid);
  again->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xConsole::SetOutputInterface(&g_sink);
  if (size < 2) return 0;
  if ((data[0] & 1) == 0) {
    xTransportCrashGatherer::eMsgEncoder encoder;
    const uint8_t* stream = data + 1;
    const uint32_t n = static_cast<uint32_t>(size - 1);
    uint32_t offset = 0;
    while (n - offset > encoder.GetMinHeaderSize()) {
      uint32_t consumed = 0;
      xTCP::eMsg* msg = nullptr;
      if (!encoder.Decode(stream + offset, n - offset, consumed, msg)) break;
      if (msg == nullptr) break;
      FUZZ_CHECK(consumed > 0 && consumed <= n - offset);
      auto* der = dynamic_cast<xDer::eMsg*>(msg);
      if (der != nullptr && der->GetType() >= 0 && der->GetType() < kTypeCount) Check(der);
      msg->Release();
      offset += consumed;
    }
    return 0;
  }
  xDer::eMsg* created = xTransportCrashGatherer::MsgCreate(data[1] % kTypeCount);
  FUZZ_CHECK(created != nullptr);
  uint32_t consumed = 0;
  if (created->ReadFrom(data + 2, size - 2, &consumed) == xDer::kDone) Check(created);
  created->Release();
  return 0;
}
