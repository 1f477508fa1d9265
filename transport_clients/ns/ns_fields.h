// Field helpers of the directory protocols (name server and locator): one
// CONTEXT primitive element per field, tagged by the field number.
//
//   void WriteFields(IO::eStream& s) override {
//     xTransportClientNS::WriteString(s, 0, serviceName);
//     xTransportClientNS::WriteEnum(s, 1, appType);
//   }
//   int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& c,
//                 uint32_t) override {
//     switch (h.GetTag()) {
//       case 0: return xTransportClientNS::ReadString(serviceName, d, n, c);
//       case 1: return xTransportClientNS::ReadEnum(appType, d, n, c);
//     }
//     return xDer::kError;  // an undefined field fails the message
//   }
#pragma once

#include <cstdint>
#include <string>

#include "zvk_advanced/der.h"
#include "zvk_io/stream.h"

namespace xTransportClientNS {

inline void WriteString(IO::eStream& stream, uint32_t field, const std::string& value) {
  xDer::eString(value, field).Encode(stream);
}
inline void WriteInt32(IO::eStream& stream, uint32_t field, int32_t value) {
  xDer::eInt32(value, field).Encode(stream);
}
template <class E>
void WriteEnum(IO::eStream& stream, uint32_t field, E value) {
  xDer::eInt32(static_cast<int32_t>(value), field).Encode(stream);
}
inline void WriteBool(IO::eStream& stream, uint32_t field, bool value) {
  xDer::eBool(value, field).Encode(stream);
}

inline int ReadString(std::string& value, const uint8_t* data, uint32_t available,
                      uint32_t& consumed) {
  return xDer::DecodeInto<xDer::eString>(value, data, available, consumed);
}
inline int ReadInt32(int32_t& value, const uint8_t* data, uint32_t available,
                     uint32_t& consumed) {
  return xDer::DecodeInto<xDer::eInt32>(value, data, available, consumed);
}
template <class E>
int ReadEnum(E& value, const uint8_t* data, uint32_t available, uint32_t& consumed) {
  int32_t raw = 0;
  const int result = xDer::DecodeInto<xDer::eInt32>(raw, data, available, consumed);
  if (result == xDer::kDone) value = static_cast<E>(raw);
  return result;
}
inline int ReadBool(bool& value, const uint8_t* data, uint32_t available, uint32_t& consumed) {
  return xDer::DecodeInto<xDer::eBool>(value, data, available, consumed);
}

}  // namespace xTransportClientNS
