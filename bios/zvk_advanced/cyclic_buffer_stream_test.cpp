// The cyclic byte buffer's stream forms with the real memory stream (the base
// library's own tests cannot link the stream library, which sits above it).
// Here the ring carries DER frames the way a connection's receive buffer
// does: bytes come in pieces, a frame is peeked into a stream and decoded,
// then skipped.

#include <gtest/gtest.h>

#include <string>

#include "zvk_advanced/der_record.h"
#include "zvk_io/stream_memory.h"
#include "zvk_base/cyclic_buffer.h"
#include "zvk_base/strings.h"

namespace {

TEST(CyclicBufferStreamTest, StreamFormsWriteAcrossTheWrapPoint) {
  eBaseCyclicBuffer ring;
  ring.Allocate(8);
  ASSERT_TRUE(ring.Write("012345", 6));
  ASSERT_TRUE(ring.Skip(5));
  ASSERT_TRUE(ring.Write("6789abc", 7));  // wraps

  IO::eMemoryStream copy(2);
  ASSERT_TRUE(ring.CopyToStream(copy, 8));
  EXPECT_EQ(copy.ToStdString(), "56789abc");
  EXPECT_EQ(ring.GetStored(), 8u);

  IO::eMemoryStream taken(2);
  EXPECT_FALSE(ring.ReadToStream(taken, 9));
  EXPECT_EQ(taken.GetSize(), 0u);
  ASSERT_TRUE(ring.ReadToStream(taken, 5));
  EXPECT_EQ(taken.ToStdString(), "56789");
  EXPECT_EQ(ring.GetStored(), 3u);
}

TEST(CyclicBufferStreamTest, CarriesDerFramesArrivingInPieces) {
  std::string wire;
  for (int i = 0; i < 20; ++i) {
    xDer::eASNArrayString frame;
    frame.SetClassId(i);
    frame.FromStrings(eStrings{std::string(i * 3, 'a' + i % 26)});
    wire += frame.WriteToString();
  }
  eBaseCyclicBuffer ring;
  ring.Allocate(16);
  std::string received;
  size_t fed = 0;
  int frames = 0;
  while (fed < wire.size() || ring.GetStored() != 0) {
    const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(5, wire.size() - fed));
    if (piece != 0) {
      ASSERT_TRUE(ring.EnsureFree(piece));
      ASSERT_TRUE(ring.Write(wire.data() + fed, piece));
      fed += piece;
    }
    for (;;) {
      IO::eMemoryStream scratch(64);
      ASSERT_TRUE(ring.CopyToStream(scratch, ring.GetStored()));
      xDer::eASNArrayString frame;
      uint32_t consumed = 0;
      const int r = frame.ReadFrom(scratch.GetBuffer(), scratch.GetSize(), &consumed);
      ASSERT_NE(r, -1);
      if (r == 0) break;
      ASSERT_TRUE(ring.Skip(consumed));
      ASSERT_EQ(frame.GetSize(), 1u);
      EXPECT_EQ(frame.Item(0)->value.size(), static_cast<size_t>(frames * 3));
      ++frames;
    }
    if (piece == 0 && ring.GetStored() != 0) FAIL() << "bytes left over";
  }
  EXPECT_EQ(frames, 20);
}

}  // namespace
