// 128-bit unique identifiers.
//
// `eGUID` is the identifier value of the system: printed and parsed in the
// usual 8-4-4-4-12 hexadecimal form ("00000001-0002-0003-0405-060708090A0B",
// upper case, no braces), written to byte streams in 16 bytes and to SDL as
// a quoted string. New values are random (version 4) identifiers from the
// operating system's random source.
//
//   eGUID id;
//   if (!id.Create()) return false;
//   const std::string text = id.ToString();
//   assert(eGUID::FromString(text) == id);
//
// The stream and SDL forms (Read, Write, ReadSDL, WriteSDL) are defined with
// the streams and the SDL format in bios/zvk_io (guid_io.cpp); programs that
// call them link zvk_io.
#pragma once

#include <cstdint>
#include <string>

namespace IO {
class eStream;
}
class eSDLReader;
class eSDLWriter;

// The layout of a Windows GUID.
struct eWindowsGuid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
};

class eGUID {
 public:
  eGUID() = default;
  eGUID(uint32_t data1, uint16_t data2, uint16_t data3, uint64_t tail_bits)
      : Data1(data1), Data2(data2), Data3(data3), tail(tail_bits) {}

  // Makes a new random identifier. False (the value unchanged) when the
  // random source fails.
  bool Create();
  // Data1, Data2 and Data3 copied; the eight bytes of Data4 become `tail`,
  // the first byte the most significant.
  void FromWindowsGuid(const eWindowsGuid& guid);
  // The Windows layout of this value.
  eWindowsGuid ToWindowsGuid() const;
  void Assign(const eGUID& other) { *this = other; }

  // "%08X-%04X-%04X-%04X-%012llX" of Data1, Data2, Data3, tail >> 48 and the
  // low 48 bits of tail: 36 characters, upper case.
  std::string ToString() const;
  // Parses up to five groups split at "-", each read as hexadecimal (a
  // character that is no hex digit counts as 0). Groups 2 and 3 of 65536 or
  // more become 0xFFFF; group 4 gives the top 16 bits of tail, group 5 is
  // OR-ed into tail. Missing groups keep all their bits set.
  static eGUID FromString(const std::string& text);

  // 16 bytes: Data1, Data2, Data3 and tail, each little-endian. Read is
  // false (the value unchanged) when fewer than 16 bytes are left.
  bool Read(IO::eStream& stream);
  void Write(IO::eStream& stream) const;
  // A quoted string parsed with FromString when one comes next; false, with
  // nothing consumed, otherwise.
  bool ReadSDL(eSDLReader& reader);
  // ToString as a quoted string value.
  void WriteSDL(eSDLWriter& writer) const;

  bool operator==(const eGUID& other) const {
    return Data1 == other.Data1 && Data2 == other.Data2 && Data3 == other.Data3 &&
           tail == other.tail;
  }
  bool operator!=(const eGUID& other) const { return !(*this == other); }
  // Lexicographic order of Data1, Data2, Data3, tail.
  bool operator<(const eGUID& other) const;

  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint64_t tail = 0;  // the last eight bytes read as one big-endian number
};
