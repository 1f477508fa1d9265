// links: transport_dg
//
// Received bytes through the data-gateway message decoder. The first input
// byte chooses the path:
//  - even: the rest is a received stream, decoded frame by frame by the
//    protocol's message encoder (with its frame-size cap), as a connection
//    does;
//  - odd: the second byte picks one of the eight types (modulo 8) and the
//    rest is read as that message's element, whatever its tag says, so every
//    type sees arbitrary content.
// For every message that decodes: validity and log text are computed, and
// encode -> decode -> encode gives the same bytes, log text and validity.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dg/dg_msgs.h"
#include "der_messages_fuzz.h"
#include "zvk_base/error.h"

namespace {

fuzz_support::QuietConsole g_sink;

namespace dg = xTransportClientDG;

constexpr int32_t kTypes[] = {
    dg::M_RESOURCE_UPLOAD_START, dg::M_RESOURCE_UPLOAD_START_ACK,
    dg::M_RESOURCE_DOWNLOAD_START, dg::M_RESOURCE_DOWNLOAD_START_ACK,
    dg::M_RESOURCE_PUT, dg::M_RESOURCE_PUT_ACK,
    dg::M_RESOURCE_PUT_COMPLETE, dg::M_RESOURCE_PUT_COMPLETE_ACK,
};

bool IsProtocolType(int32_t type) {
  for (int32_t t : kTypes) {
    if (t == type) return true;
  }
  return false;
}

void Check(xDer::eMsg* msg) {
  fuzz_support::CheckRoundTrip(msg, [&] { return dg::MsgCreate(msg->GetType()); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xConsole::SetOutputInterface(&g_sink);
  if (size < 2) return 0;
  if ((data[0] & 1) == 0) {
    dg::eMsgEncoder encoder;
    fuzz_support::DecodeStream(encoder, data + 1, static_cast<uint32_t>(size - 1), [](xTCP::eMsg* msg) {
      auto* der = dynamic_cast<xDer::eMsg*>(msg);
      if (der != nullptr && IsProtocolType(der->GetType())) Check(der);
    });
    return 0;
  }
  const int32_t type = kTypes[data[1] % (sizeof(kTypes) / sizeof(kTypes[0]))];
  fuzz_support::ReadAs(data + 2, size - 2, [&] { return dg::MsgCreate(type); }, Check);
  return 0;
}
