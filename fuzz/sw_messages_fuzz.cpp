// links: transport_sw
//
// Received bytes through the main-service message decoder. The first input
// byte chooses the path:
//  - even: the rest is a received stream, decoded frame by frame by a
//    message encoder whose protocol registry is the main service's (the
//    frame's tag picks the type), as a connection does;
//  - odd: the second byte picks one of the 49 types (modulo 49) and the rest
//    is read as that message's element, whatever its tag says, so every type
//    sees arbitrary content.
// For every message that decodes: validity and log text are computed, and
// decode -> encode -> decode gives the same fields (compared value by value,
// secrets included), the same log text, validity and bytes. The sealed-field
// opener runs without keys over every decoded message and must refuse every
// non-empty sealed text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "der_messages_fuzz.h"
#include "sw/sw_field_crypto.h"
#include "sw/sw_msg_registry.h"
#include "sw/sw_msgs.h"
#include "sw/sw_msgs_test_support.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "zvk_base/error.h"

namespace {

fuzz_support::QuietConsole g_sink;

// The main service's decoding: system types from the system registry, the
// rest from the main service's.
class eSWEncoder : public xDer::eMsgEncoder {
 public:
  xDer::eMsg* CreateProtocolMsg(uint32_t type) override {
    return xTransportClientSW::MsgCreate(static_cast<int32_t>(type));
  }
};

// Counts the non-empty sealed texts of a message.
class eSealedCount : public xTransportClientSW::eFieldVisitor {
 public:
  int count = 0;

 protected:
  void OnString(const xTransportClientSW::eFieldInfo& f, std::string& v) override {
    if (f.Has(xTransportClientSW::kFieldSealed) && !v.empty()) ++count;
  }
};

void Check(xTransportClientSW::eMsg* msg) {
  // Writing a message makes its array items UNIVERSAL SEQUENCEs, which shows
  // in the text of items that print their record header; both sides are
  // compared after writing.
  const std::string bytes = msg->Encode();
  const bool valid = msg->IsValid();
  const std::string log = msg->GetLogText();
  const std::string dump = sw_test::Dump(*msg);

  const auto again = AdoptRef(sw_test::Decode(msg->GetType(), bytes));
  FUZZ_CHECK(again != nullptr);
  FUZZ_CHECK(again->Encode() == bytes);
  FUZZ_CHECK(sw_test::Dump(*again) == dump);
  FUZZ_CHECK(again->GetLogText() == log);
  FUZZ_CHECK(again->IsValid() == valid);
  // No keys: a sealed text that is not empty never opens to anything.
  eSealedCount sealed;
  again->VisitFields(sealed);
  FUZZ_CHECK(xTransportClientSW::OpenFields(*again, nullptr) == (sealed.count == 0));
  (void)xTransportClientSW::LacksRequiredField(*again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xConsole::SetOutputInterface(&g_sink);
  if (size < 2) return 0;
  if ((data[0] & 1) == 0) {
    eSWEncoder encoder;
    fuzz_support::DecodeStream(encoder, data + 1, static_cast<uint32_t>(size - 1), [](xTCP::eMsg* msg) {
      if (auto* sw = dynamic_cast<xTransportClientSW::eMsg*>(msg)) Check(sw);
    });
    return 0;
  }
  const int32_t type = sw_test::AllTypes()[data[1] % xTransportClientSW::kMsgTypeCount];
  const auto created = AdoptRef(xTransportClientSW::MsgCreate(type));
  FUZZ_CHECK(created != nullptr);
  uint32_t consumed = 0;
  if (created->ReadFrom(data + 2, size - 2, &consumed) == xDer::kDone) {
    Check(static_cast<xTransportClientSW::eMsg*>(created.get()));
  }
  return 0;
}
