// links: zvk_io
//
// Reads arbitrary bytes as received data through a buffer stream: typed
// values, length-prefixed narrow and wide strings, string lists, lines and
// seeks in an order the input chooses. A stream over outside data must never
// raise, never read outside its buffer, never produce a string longer than
// its input, and must say IsEnd once it ran short. Input: the first byte
// holds four 2-bit operation codes per round seed, the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "zvk_io/stream.h"
#include "zvk_io/stream_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t plan = data[0];
  IO::eBufferStream in(data + 1, size - 1);
  const size_t length = size - 1;
  try {
    for (int round = 0; round < 256 && !in.IsEnd(); ++round) {
      const int op = (plan >> ((round % 4) * 2)) & 3;
      const uint64_t before = in.GetPosition();
      switch ((op + round / 4) % 8) {
        case 0: {
          std::string text;
          if (in.ReadString(text)) FUZZ_CHECK(text.size() <= length);
          break;
        }
        case 1: {
          std::wstring text;
          if (in.ReadStringW(text)) FUZZ_CHECK(text.size() <= length / 2 + 1);
          break;
        }
        case 2: {
          eStrings list;
          if (in.ReadStrings(list)) FUZZ_CHECK(list.size() <= length);
          break;
        }
        case 3: {
          uint64_t value = 0;
          uint32_t small = 0;
          in.ReadValue(value);
          in.ReadInt(3, small);
          break;
        }
        case 4: {
          std::string line = in.ReadLine('\r');
          FUZZ_CHECK(line.size() <= length);
          break;
        }
        case 5: {
          const uint64_t next = in.NextLineLength();
          FUZZ_CHECK(next <= in.GetRemaining());
          FUZZ_CHECK(in.GetPosition() == before);
          std::string line = in.ReadTextLine();
          FUZZ_CHECK(line.size() <= next);
          break;
        }
        case 6: {
          const uint8_t* place = in.PlaceRead(7);
          if (place) FUZZ_CHECK(place >= data + 1 && place + 7 <= data + size);
          break;
        }
        default: {
          // Seeks inside and past the data.
          in.Seek(static_cast<int64_t>(before % 5), IO::eStream::SEEK_FROM_CURRENT);
          in.Seek(static_cast<int64_t>(length + 1), IO::eStream::SEEK_FROM_START);
          in.Seek(static_cast<int64_t>(before + 1), IO::eStream::SEEK_FROM_START);
          break;
        }
      }
      FUZZ_CHECK(in.GetPosition() <= length);
    }
  } catch (...) {
    std::abort();  // outside data never raises
  }
  // Re-encoding what a memory stream reads back gives the same bytes.
  IO::eMemoryStream out(16);
  out.WriteString(std::string(reinterpret_cast<const char*>(data), size));
  IO::eBufferStream back(out.GetBuffer(), out.GetCapacity(), out.GetSize());
  FUZZ_CHECK(back.ReadString() == std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
