// Tests of the memory and buffer streams: window rules, typed values,
// length-prefixed strings and the failure rules for outside data.
#include "zvk_io/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "zvk_io/stream_memory.h"
#include "zvk_io/system_w.h"
#include "testing/hex_text.h"
#include "testing/temp_dir.h"
#include "zvk_base/error.h"

namespace {

std::string Bytes(const IO::eMemoryStream& stream) { return stream.ToStdString(); }

// Runs `body` with error mode 2, so that a raised stream error arrives as an
// eCustom carrying the plain text; returns that text ("" when nothing raised).
template <class F>
std::string RaisedText(F body) {
  xError::PushMode(xError::MODE_CUSTOM);
  std::string text;
  try {
    body();
  } catch (const xError::eCustom& error) {
    text = error.Message();
  }
  xError::PopMode();
  return text;
}

TEST(MemoryStream, GrowsGeometricallyAndKeepsDataAndPosition) {
  IO::eMemoryStream stream(256);
  std::string data(1000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  stream.Write(data.data(), data.size());
  EXPECT_EQ(stream.GetCapacity(), 1024u);
  EXPECT_EQ(stream.GetPosition(), 1000u);
  EXPECT_EQ(Bytes(stream), data);

  // A growth step adds that many bytes per growth.
  IO::eMemoryStream stepped(100, 50);
  stepped.Write(data.data(), 230);
  EXPECT_EQ(stepped.GetCapacity(), 250u);
  EXPECT_EQ(Bytes(stepped), data.substr(0, 230));

  // A placed access larger than the free room grows until it fits.
  IO::eMemoryStream placed(16);
  uint8_t* room = placed.PlaceWrite(5000);
  ASSERT_NE(room, nullptr);
  EXPECT_GE(placed.GetCapacity(), 5000u);
  EXPECT_EQ(placed.GetSize(), 5000u);
}

TEST(MemoryStream, ReserveAndSetCapacity) {
  IO::eMemoryStream stream(8);
  stream.Write("abc", 3);
  ASSERT_TRUE(stream.Reserve(100));
  EXPECT_EQ(stream.GetCapacity(), 100u);
  EXPECT_EQ(stream.GetPosition(), 3u);
  EXPECT_EQ(Bytes(stream), "abc");
  ASSERT_TRUE(stream.Reserve(10, true));
  EXPECT_EQ(stream.GetCapacity(), 100u);  // no shrinking
  EXPECT_EQ(Bytes(stream), std::string("abc\0\0\0\0\0\0\0", 10));
  ASSERT_TRUE(stream.SetCapacity(32, 4));
  EXPECT_EQ(stream.GetCapacity(), 32u);
  EXPECT_EQ(stream.GetSize(), 4u);
  EXPECT_EQ(stream.GetPosition(), 0u);
}

enum class eColour : uint16_t { RED = 1, BLUE = 0xBEEF };

TEST(Stream, RoundTripsEveryValueType) {
  IO::eMemoryStream out(4);
  out.WriteValue<int8_t>(-5).WriteValue<uint8_t>(250).WriteValue<int16_t>(-30000);
  out.WriteValue<uint16_t>(65000).WriteValue<int32_t>(std::numeric_limits<int32_t>::min());
  out.WriteValue<uint32_t>(0xDEADBEEF).WriteValue<int64_t>(-1234567890123456789LL);
  out.WriteValue<uint64_t>(0xFEDCBA9876543210ULL).WriteValue<float>(3.25f);
  out.WriteValue<double>(-1e300).WriteValue<bool>(true).WriteValue<bool>(false);
  out.WriteValue(eColour::BLUE).WriteValue<char>('z');
  for (int size = 1; size <= 4; ++size) out.WriteInt(size, 0x11223344u);
  out.WriteInt(5, 1).WriteInt(0, 1);  // other sizes write nothing

  IO::eBufferStream in(out.GetBuffer(), out.GetCapacity(), out.GetSize());
  int8_t i8 = 0;
  uint8_t u8 = 0;
  int16_t i16 = 0;
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  float f = 0;
  double d = 0;
  bool yes = false, no = true;
  eColour colour = eColour::RED;
  char c = 0;
  ASSERT_TRUE(in.ReadValue(i8) && in.ReadValue(u8) && in.ReadValue(i16) && in.ReadValue(u16));
  ASSERT_TRUE(in.ReadValue(i32) && in.ReadValue(u32) && in.ReadValue(i64) && in.ReadValue(u64));
  ASSERT_TRUE(in.ReadValue(f) && in.ReadValue(d) && in.ReadValue(yes) && in.ReadValue(no));
  ASSERT_TRUE(in.ReadValue(colour) && in.ReadValue(c));
  EXPECT_EQ(i8, -5);
  EXPECT_EQ(u8, 250);
  EXPECT_EQ(i16, -30000);
  EXPECT_EQ(u16, 65000);
  EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(u32, 0xDEADBEEFu);
  EXPECT_EQ(i64, -1234567890123456789LL);
  EXPECT_EQ(u64, 0xFEDCBA9876543210ULL);
  EXPECT_EQ(f, 3.25f);
  EXPECT_EQ(d, -1e300);
  EXPECT_TRUE(yes);
  EXPECT_FALSE(no);
  EXPECT_EQ(colour, eColour::BLUE);
  EXPECT_EQ(c, 'z');
  const uint32_t expected[] = {0x44, 0x3344, 0x223344, 0x11223344};
  for (int size = 1; size <= 4; ++size) {
    uint32_t value = 0;
    ASSERT_TRUE(in.ReadInt(size, value));
    EXPECT_EQ(value, expected[size - 1]) << size;
  }
  EXPECT_TRUE(in.IsEnd());
  EXPECT_FALSE(in.IsFailed());

  // The byte layout is little-endian whatever the machine.
  IO::eMemoryStream layout(8);
  layout.WriteValue<uint32_t>(0x01020304).WriteValue<float>(1.0f).WriteValue<int16_t>(-2);
  EXPECT_EQ(zvk_testing::HexText(Bytes(layout)), "040302010000803ffeff");
}

TEST(Stream, LengthPrefixedStrings) {
  struct Case {
    size_t length;
    std::string prefix_hex;
  };
  const Case cases[] = {{0, "00"},          {1, "01"},         {254, "fe"},
                        {255, "ffff0000"},  {300, "ff2c0100"}, {65536, "ff000001"},
                        {0xFFFFFF, "ffffffff"}};
  for (const Case& c : cases) {
    std::string text(c.length, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    IO::eMemoryStream out(256);
    out.WriteString(text).WriteString("tail");
    const std::string bytes = Bytes(out);
    EXPECT_EQ(zvk_testing::HexText(bytes.substr(0, c.prefix_hex.size() / 2)), c.prefix_hex) << c.length;
    EXPECT_EQ(bytes.size(), c.prefix_hex.size() / 2 + c.length + 5);
    IO::eBufferStream in(bytes);
    EXPECT_EQ(in.ReadString(), text) << c.length;
    EXPECT_EQ(in.ReadString(), "tail");
    EXPECT_TRUE(in.IsEnd());
  }
  // A string longer than the prefix can say is refused, nothing written.
  IO::eMemoryStream out(16);
  out.ClearFlags(IO::eStream::SF_RAISE);
  out.WriteString(std::string(0x1000000, 'x'));
  EXPECT_TRUE(out.IsFailed());
  EXPECT_EQ(out.GetSize(), 0u);
}

TEST(Stream, WideStringsAreUtf16OnTheByteLevel) {
  // A (U+0041), e-acute (U+00E9), the euro sign (U+20AC) and a character
  // outside the basic plane (U+1F600, a surrogate pair).
  const std::wstring text = L"A\u00e9\u20ac\U0001F600";
  IO::eMemoryStream out(4);
  out.WriteStringW(text);
  const std::string bytes = Bytes(out);
  // 5 UTF-16 units, low byte first.
  EXPECT_EQ(zvk_testing::HexText(bytes), "054100e900ac203dd800de");
  // Cross-check the body against Python's UTF-16LE encoder.
  if (zvk_testing::HaveProgram("python3")) {
    auto result = zvk_testing::RunCommand(
        "python3 -c \"import sys; sys.stdout.write('A\\u00e9\\u20ac\\U0001F600'"
        ".encode('utf-16-le').hex())\"");
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.output, zvk_testing::HexText(bytes.substr(1)));
  }
  IO::eBufferStream in(bytes);
  EXPECT_EQ(in.ReadStringW(), text);

  // Long wide strings use the 4-byte prefix counting units, not bytes.
  std::wstring long_text(300, L'\u0416');
  IO::eMemoryStream big(16);
  big.WriteStringW(long_text);
  EXPECT_EQ(zvk_testing::HexText(Bytes(big).substr(0, 4)), "ff2c0100");
  EXPECT_EQ(big.GetSize(), 4u + 600u);
  IO::eBufferStream back(big.GetBuffer(), big.GetCapacity(), big.GetSize());
  EXPECT_EQ(back.ReadStringW(), long_text);
}

TEST(Stream, StringListsAndPaths) {
  eStrings list;
  list.Add("one");
  list.Add("");
  list.Add(std::string(400, 'q'));
  IO::eMemoryStream out(8);
  out.WriteStrings(list);
  IO::WritePath(out, eFileName("C:\\dir\\file.txt"));
  IO::eBufferStream in(out.GetBuffer(), out.GetCapacity(), out.GetSize());
  eStrings back;
  back.Add("stale");
  ASSERT_TRUE(in.ReadStrings(back));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0], "one");
  EXPECT_EQ(back[1], "");
  EXPECT_EQ(back[2], std::string(400, 'q'));
  eFileName path;
  ASSERT_TRUE(IO::ReadPath(in, path));
  EXPECT_EQ(path.GetText(), "C:/dir/file.txt");
  EXPECT_EQ(zvk_testing::HexText(Bytes(out).substr(0, 4)), "03000000");
}

// Received bytes never end in a fatal error: every truncation of a valid
// encoding, and every lying length prefix, reads as a failure.
TEST(BufferStream, ShortOutsideDataFailsWithoutRaising) {
  IO::eMemoryStream out(8);
  eStrings list;
  list.Add("alpha");
  list.Add(std::string(300, 'b'));
  out.WriteString("hello").WriteStringW(L"wide").WriteStrings(list).WriteValue<uint64_t>(7);
  const std::string whole = Bytes(out);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const std::string part = whole.substr(0, cut);
    IO::eBufferStream in(part);
    std::string s;
    std::wstring w;
    eStrings l;
    uint64_t v = 0;
    bool ok = true;
    EXPECT_NO_THROW(ok = in.ReadString(s) && in.ReadStringW(w) && in.ReadStrings(l) &&
                         in.ReadValue(v));
    EXPECT_FALSE(ok) << cut;
    EXPECT_TRUE(in.IsEnd()) << cut;
  }

}

// A length prefix that claims more than is there (or is itself cut short)
// is refused before anything is allocated or consumed: the result has no
// storage of the claimed size, and the stream stays at the prefix, after
// the bytes read before it.
TEST(BufferStream, LyingLengthPrefixIsRefusedBeforeAllocatingOrConsuming) {
  enum Kind { kNarrow, kWide, kList };
  struct Case {
    const char* label;
    Kind kind;
    std::string bytes;  // after a two-byte lead that is read first
  } cases[] = {
      {"16 MiB string, 3 bytes there", kNarrow, std::string("\xff\xff\xff\xff" "abc", 7)},
      {"200 bytes, 5 there", kNarrow, std::string("\xc8" "short", 6)},
      {"one byte more than there", kNarrow, std::string("\x05" "four", 5)},
      {"long prefix cut short", kNarrow, std::string("\xff\x10", 2)},
      {"wide: 8 Mi units", kWide, std::string("\xff\xff\xff\x7f" "ab", 6)},
      {"wide: 3 units, 5 bytes there", kWide, std::string("\x03" "abcde", 6)},
      {"list of 4 G items", kList, std::string("\xff\xff\xff\xff" "\x01x", 6)},
      {"list of 7 items, 6 bytes there", kList, std::string("\x07\x00\x00\x00" "\x00\x00\x00\x00\x00\x00", 10)},
      {"list count cut short", kList, std::string("\x02\x00", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string data = std::string("\x01\x02", 2) + c.bytes;
    IO::eBufferStream in(data);
    uint16_t lead = 0;
    ASSERT_TRUE(in.ReadValue(lead));
    ASSERT_EQ(in.GetPosition(), 2u);
    bool ok = true;
    EXPECT_NO_THROW({
      switch (c.kind) {
        case kNarrow: {
          std::string s = "x";
          ok = in.ReadString(s);
          EXPECT_TRUE(s.empty());
          EXPECT_LT(s.capacity(), 64u) << "allocated for the claimed length";
          break;
        }
        case kWide: {
          std::wstring w = L"x";
          ok = in.ReadStringW(w);
          EXPECT_TRUE(w.empty());
          EXPECT_LT(w.capacity(), 64u) << "allocated for the claimed length";
          break;
        }
        case kList: {
          eStrings l;
          l.Add("stale");
          ok = in.ReadStrings(l);
          EXPECT_TRUE(l.empty());
          EXPECT_LT(l.capacity(), 64u) << "allocated for the claimed count";
          break;
        }
      }
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(in.IsFailed());
    EXPECT_EQ(in.GetPosition(), 2u) << "the prefix was consumed";
  }
}

TEST(BufferStream, FixedBufferRules) {
  uint8_t buffer[16] = {};
  IO::eBufferStream stream(buffer, sizeof(buffer));
  // Data length 0 means the whole buffer is data.
  EXPECT_EQ(stream.GetSize(), 16u);
  const std::string sixteen = "0123456789abcdef";
  stream.Write(sixteen.data(), 16);
  EXPECT_FALSE(stream.IsFailed());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 16), sixteen);
  // The 17th byte does not fit: a write beyond a fixed buffer is a program
  // error and raises.
  EXPECT_EQ(RaisedText([&] { stream.Write("!", 1); }), "Attempt to write beyond the stream!");
  EXPECT_TRUE(stream.IsFailed());

  // A placed access of exactly the buffer's size fits.
  IO::eBufferStream placed(buffer, sizeof(buffer), 1);
  EXPECT_NE(placed.PlaceWrite(16), nullptr);
  EXPECT_EQ(placed.GetSize(), 16u);
  EXPECT_EQ(RaisedText([&] { placed.PlaceWrite(1); }), "Attempt to write beyond the stream!");

  // Reading or seeking past the data of a buffer only sets the flag.
  IO::eBufferStream reader(buffer, sizeof(buffer), 10);
  char out[20];
  EXPECT_EQ(RaisedText([&] { EXPECT_EQ(reader.Read(out, 20), 10u); }), "");
  EXPECT_TRUE(reader.IsFailed());
  EXPECT_EQ(RaisedText([&] { reader.Seek(11); }), "");
  EXPECT_TRUE(reader.IsEnd());
  reader.Seek(4);
  EXPECT_FALSE(reader.IsFailed());
  EXPECT_EQ(reader.PlaceRead(7), nullptr);
  EXPECT_NE(reader.PlaceRead(6), nullptr);

  // A view over a string is read-only: writing into it is a program error.
  const std::string text = "abc";
  IO::eBufferStream view(text);
  EXPECT_EQ(RaisedText([&] { view.Write("x", 1); }), "Attempt to write beyond the stream!");
  EXPECT_TRUE(view.IsFailed());
  EXPECT_EQ(text, "abc");
}

TEST(MemoryStream, OwnDataRaisesOnMisuse) {
  IO::eMemoryStream stream(32);
  stream.Write("0123456789", 10);
  stream.Seek(0);
  char out[20] = {};
  size_t got = 99;
  EXPECT_EQ(RaisedText([&] { got = stream.Read(out, 20); }), "Attempt to read beyond the stream!");
  EXPECT_EQ(got, 99u);  // the raise left the call before it returned
  EXPECT_EQ(std::string(out, 10), "0123456789");  // the bytes were copied
  EXPECT_TRUE(stream.IsFailed());
  EXPECT_EQ(RaisedText([&] { stream.Seek(11); }), "Invalid seek location!");
  EXPECT_EQ(RaisedText([&] { stream.Seek(-1, IO::eStream::SEEK_FROM_END); }),
            "Invalid seek location!");
  EXPECT_EQ(RaisedText([&] { stream.Seek(-11, IO::eStream::SEEK_FROM_CURRENT); }),
            "Invalid seek location!");

  // Without the raise flag the same failures only set SF_END.
  stream.ClearFlags(IO::eStream::SF_RAISE);
  stream.Seek(3);
  EXPECT_FALSE(stream.IsFailed());
  EXPECT_EQ(stream.Read(out, 20), 7u);
  EXPECT_TRUE(stream.IsFailed());
}

TEST(Stream, SeekOrigins) {
  IO::eMemoryStream stream(16);
  stream.Write("0123456789", 10);
  struct Case {
    int64_t offset;
    int origin;
    uint64_t expected;
  };
  const Case cases[] = {{0, 0, 0}, {10, 0, 10}, {-3, 1, 7}, {2, 1, 9}, {0, 2, 10}, {4, 2, 6},
                        {7, 5, 6}};  // an unknown origin leaves the position
  for (const Case& c : cases) {
    stream.Seek(c.offset, c.origin);
    EXPECT_EQ(stream.GetPosition(), c.expected) << c.offset << "/" << c.origin;
  }
  stream.SeekRelative(-6);
  EXPECT_EQ(stream.GetPosition(), 0u);
}

TEST(Stream, LinesAndText) {
  const std::string text = "ab\rcd";
  IO::eBufferStream stream(text);
  EXPECT_EQ(stream.ReadLine('\r'), "ab");
  EXPECT_EQ(stream.ReadLine('\r'), "cd");
  EXPECT_TRUE(stream.IsEnd());
  EXPECT_EQ(stream.ReadLine('\r'), "");

  const std::string lines = "first\r\nsec\rond\nlast";
  IO::eBufferStream reader(lines);
  EXPECT_EQ(reader.NextLineLength(), 7u);
  EXPECT_EQ(reader.GetPosition(), 0u);
  EXPECT_EQ(reader.ReadTextLine(), "first");
  EXPECT_EQ(reader.NextLineLength(), 8u);
  EXPECT_EQ(reader.ReadTextLine(), "second");
  EXPECT_EQ(reader.NextLineLength(), 4u);
  EXPECT_EQ(reader.ReadTextLine(), "last");
  EXPECT_EQ(reader.NextLineLength(), 0u);

  IO::eMemoryStream upper(4);
  upper.Write("MiXeD 123", 9);
  EXPECT_EQ(IO::StreamToString(upper), "MiXeD 123");
  EXPECT_EQ(IO::StreamToLowerString(upper), "mixed 123");
}

TEST(Stream, CopyAndEraseFront) {
  IO::eMemoryStream source(8);
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>('A' + i % 23);
  source.Write(data.data(), data.size());
  source.Seek(100);
  IO::eMemoryStream target(4);
  EXPECT_EQ(target.CopyFrom(source, 250), 250u);
  EXPECT_EQ(source.GetPosition(), 350u);
  EXPECT_EQ(source.CopyTo(target, 0), data.size() - 350);  // 0: the rest
  EXPECT_EQ(Bytes(target), data.substr(100));

  EXPECT_FALSE(target.EraseFront(target.GetSize() + 1));
  ASSERT_TRUE(target.EraseFront(1000));
  EXPECT_EQ(Bytes(target), data.substr(1100));
  EXPECT_EQ(target.GetPosition(), target.GetSize());
  ASSERT_TRUE(target.EraseFront(target.GetSize()));
  EXPECT_EQ(target.GetSize(), 0u);
}

TEST(Stream, DiagnosticTexts) {
  IO::eMemoryStream memory(64);
  memory.Write("abcd", 4);
  EXPECT_EQ(memory.ToString(), "MemoryStream(off:0, ptr:4, end:64, eos:4, buff:64)");
  uint8_t buffer[8];
  IO::eBufferStream fixed(buffer, 8, 3);
  EXPECT_EQ(fixed.ToString(), "BufferStream(off:0, ptr:0, end:8, eos:3, buff:8)");
}

TEST(RefMemoryStream, IsCountedWhenCreatedOnTheHeap) {
  auto* stream = new IO::eRefMemoryStream(16);
  EXPECT_EQ(stream->GetRefCount(), 1);
  stream->WriteString("x");
  stream->Capture();
  stream->Release();
  EXPECT_EQ(stream->GetSize(), 2u);
  stream->Release();  // deleted here (ASan would report a leak otherwise)
}

}  // namespace
