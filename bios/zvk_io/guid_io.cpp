// The byte-stream and SDL forms of eGUID (the value itself lives in the base
// library; its forms live here, beside the streams and the SDL format).
#include "zvk_base/guid.h"

#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_io/stream.h"

namespace {

void PutLittleEndian(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLittleEndian(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | in[i];
  return value;
}

}  // namespace

bool eGUID::Read(IO::eStream& stream) {
  const uint8_t* in = stream.PlaceRead(16);
  if (in == nullptr) return false;
  Data1 = static_cast<uint32_t>(GetLittleEndian(in, 4));
  Data2 = static_cast<uint16_t>(GetLittleEndian(in + 4, 2));
  Data3 = static_cast<uint16_t>(GetLittleEndian(in + 6, 2));
  tail = GetLittleEndian(in + 8, 8);
  return true;
}

void eGUID::Write(IO::eStream& stream) const {
  uint8_t* out = stream.PlaceWrite(16);
  if (out == nullptr) return;
  PutLittleEndian(out, Data1, 4);
  PutLittleEndian(out + 4, Data2, 2);
  PutLittleEndian(out + 6, Data3, 2);
  PutLittleEndian(out + 8, tail, 8);
}

bool eGUID::ReadSDL(eSDLReader& reader) {
  if (!reader.PeekIs(LEX_STRING)) return false;
  Assign(FromString(reader.ReadString()));
  return true;
}

void eGUID::WriteSDL(eSDLWriter& writer) const { writer.Stream().WriteString(ToString()); }
