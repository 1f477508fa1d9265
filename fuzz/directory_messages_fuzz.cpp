// links: transport_locator transport_ns
//
// Received bytes through the name-server and locator message decoders. The
// first input byte chooses the protocol (bit 0: name server or locator) and
// the path (bit 1):
//  - clear: the rest is a received stream, decoded frame by frame by the
//    protocol's message encoder, as a connection does;
//  - set: the second byte picks one of the four types (and, for the name
//    server's type 1, the older answer form) and the rest is read as that
//    message's element, whatever its tag says.
// For every message that decodes: validity and log text are computed, and
// encode -> decode -> encode gives the same bytes, log text and validity.
#include <cstddef>
#include <cstdint>
#include <string>

#include "der_messages_fuzz.h"
#include "locator/locator_transport.h"
#include "ns/ns_transport.h"
#include "zvk_base/error.h"

namespace {

fuzz_support::QuietConsole g_sink;

xDer::eMsg* Create(bool locator, int choice) {
  const int32_t type = choice % 4;
  if (locator) return xTransportClientLocator::MsgCreate(type);
  if (choice % 8 == 5) return new xTransportClientNS::xV1_3::eMsgInfoReqAck;
  return xTransportClientNS::MsgCreate(type);
}

void Check(xDer::eMsg* msg, bool locator, int choice) {
  fuzz_support::CheckRoundTrip(msg, [&] { return Create(locator, choice); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xConsole::SetOutputInterface(&g_sink);
  if (size < 2) return 0;
  const bool locator = (data[0] & 1) != 0;
  if ((data[0] & 2) == 0) {
    xTransportClientNS::eMsgEncoder ns_encoder;
    xTransportClientLocator::eMsgEncoder locator_encoder;
    xDer::eMsgEncoder& encoder =
        locator ? static_cast<xDer::eMsgEncoder&>(locator_encoder) : ns_encoder;
    fuzz_support::DecodeStream(encoder, data + 1, static_cast<uint32_t>(size - 1), [&](xTCP::eMsg* msg) {
      auto* der = dynamic_cast<xDer::eMsg*>(msg);
      if (der != nullptr && der->GetType() >= 0 && der->GetType() < 4) {
        Check(der, locator, der->GetType());
      }
    });
    return 0;
  }
  const int choice = data[1];
  fuzz_support::ReadAs(data + 2, size - 2, [&] { return Create(locator, choice); },
                       [&](xDer::eMsg* msg) { Check(msg, locator, choice); });
  return 0;
}
