/*
 * Checks the two written forms of eGUID, 16 little-endian bytes and a quoted SDL string, by
 * comparing the exact output and then reading the value back. Each test ends with input that Read
 * or ReadSDL must refuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_io/stream.h"
#include "zvk_io/stream_memory.h"
#include "zvk_base/guid.h"

namespace {

TEST(GUIDStreamTest, ByteForm) {
  const eGUID guid = eGUID::FromString("00000001-0002-0003-0405-060708090a0b");
  IO::eMemoryStream out(8);
  guid.Write(out);
  const std::string bytes = out.ToStdString();
  // The tail is one 64-bit number, 0x0405060708090A0B, so its bytes come out from 0B down to 04.
  // The length 16 is given because the literal holds NUL bytes.
  EXPECT_EQ(bytes, std::string("\x01\0\0\0\x02\0\x03\0\x0B\x0A\x09\x08\x07\x06\x05\x04", 16));

  IO::eBufferStream in(bytes);
  eGUID back;
  ASSERT_TRUE(back.Read(in));
  EXPECT_EQ(back, guid);

  // With one byte too few, Read must return before it assigns the first field.
  const std::string short_data = bytes.substr(0, 15);
  IO::eBufferStream truncated(short_data);
  eGUID untouched(7, 7, 7, 7);
  EXPECT_FALSE(untouched.Read(truncated));
  EXPECT_EQ(untouched, eGUID(7, 7, 7, 7));
}

TEST(GUIDStreamTest, SDLForm) {
  eGUID guid;
  ASSERT_TRUE(guid.Create());
  IO::eMemoryStream out(64);
  {
    eSDLWriter writer(out);
    writer << SDLBlockStart;
    writer.Stream().WriteRaw("id", 0);
    guid.WriteSDL(writer);
    writer << SDLBlockEnd;
    writer << SDLBlockStart;
    writer.Stream().WriteRaw("id", 0);
    writer.Stream().WriteInt32(5);
    writer << SDLBlockEnd;
  }
  EXPECT_EQ(out.ToStdString(), "{id \"" + guid.ToString() + "\"}{id 5}");

  const std::string text = out.ToStdString();
  IO::eBufferStream in(text);
  eSDLReader reader(in);
  reader.ExpectBlockStart();
  reader.ReadIdentifier(false);
  eGUID back;
  ASSERT_TRUE(back.ReadSDL(reader));
  EXPECT_EQ(back, guid);
  // Leaves the first block and enters the second, whose value is the integer 5.
  reader.ExpectBlockEnd().ExpectBlockStart();
  reader.ReadIdentifier(false);
  EXPECT_FALSE(back.ReadSDL(reader));  // not a string: nothing consumed
  EXPECT_EQ(reader.ReadInt32(), 5);
}

}  // namespace
