// A small protocol for the TCP transport's tests, fuzz target and benchmark:
// one message type of its own (a note with an id and a text), its registry
// and its encoder, beside the system messages every encoder knows. Include it
// only where transport_tcp is linked.
#pragma once

#include <cstdint>
#include <string>

#include "zvk_advanced/der.h"
#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_msg_registry.h"
#include "zvk_base/format.h"

namespace tcp_test {

enum eTestMsgType : int32_t {
  M_TEST_NOTE = 64999,
};

// Field 0: id (int32), field 1: text.
class eMsgTestNote : public xDer::eMsg {
 public:
  eMsgTestNote() : xDer::eMsg(M_TEST_NOTE) {}
  static xDer::eMsg* Create() { return new eMsgTestNote; }

  const char* GetName() const override { return "M_TEST_NOTE"; }
  bool IsValid() const override { return id >= 0; }
  void GetLogText(std::string& log) const override {
    xDer::eMsg::GetLogText(log);
    log += (format(", id/%1%, text/%2%") % id % text).str();
  }
  using xDer::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override {
    xDer::eInt32(id, 0).Encode(stream);
    xDer::eString(text, 1).Encode(stream);
  }
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override {
    switch (header.GetTag()) {
      case 0: return xDer::DecodeInto<xDer::eInt32>(id, data, available, consumed);
      case 1: return xDer::DecodeInto<xDer::eString>(text, data, available, consumed);
    }
    return xDer::kError;
  }

  int32_t id = 0;
  std::string text;
};

inline xDer::eMsgEntry<eTestMsgType> s_note_entry(M_TEST_NOTE, &eMsgTestNote::Create);

// The test protocol's encoder.
class eTestEncoder : public xDer::eMsgEncoder {
 public:
  xDer::eMsg* CreateProtocolMsg(uint32_t type) override {
    ++protocol_lookups;
    return xDer::eMsgEntry<eTestMsgType>::Create(type);
  }
  int protocol_lookups = 0;
};

}  // namespace tcp_test
