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

#include "crash_gatherer/crash_gatherer.h"
#include "der_messages_fuzz.h"
#include "zvk_base/error.h"

namespace {

fuzz_support::QuietConsole g_sink;

constexpr int32_t kTypeCount = 6;  // 0 to 5

void Check(xDer::eMsg* msg) {
  fuzz_support::CheckRoundTrip(msg, [&] { return xTransportCrashGatherer::MsgCreate(msg->GetType()); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xConsole::SetOutputInterface(&g_sink);
  if (size < 2) return 0;
  if ((data[0] & 1) == 0) {
    xTransportCrashGatherer::eMsgEncoder encoder;
    fuzz_support::DecodeStream(encoder, data + 1, static_cast<uint32_t>(size - 1), [](xTCP::eMsg* msg) {
      auto* der = dynamic_cast<xDer::eMsg*>(msg);
      if (der != nullptr && der->GetType() >= 0 && der->GetType() < kTypeCount) Check(der);
    });
    return 0;
  }
  fuzz_support::ReadAs(data + 2, size - 2,
                       [&] { return xTransportCrashGatherer::MsgCreate(data[1] % kTypeCount); }, Check);
  return 0;
}
