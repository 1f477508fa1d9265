// Decoding the frames waiting in a receive buffer: backlogs decoded from one
// copy, frames arriving a byte at a time, the per-step frame limit, bad
// frames after good ones, and the channel cipher switched on between frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cryptopp_ecies.h"
#include "stream_memory.h"
#include "tcp_frame_reader.h"
#include "tcp_settings.h"
#include "tcp_system_msgs.h"
#include "testing/tcp_test_protocol.h"
#include "testing/console_capture.h"

namespace {

using tcp_test::eMsgTestNote;
using tcp_test::eTestEncoder;

std::string EncodeNote(xTCP::eMsgEncoder& encoder, int32_t id, const std::string& text) {
  const eReferencedHolder<eMsgTestNote> note = MakeReferenced<eMsgTestNote>();
  note->id = id;
  note->text = text;
  IO::eMemoryStream_t out(32);
  EXPECT_TRUE(encoder.Encode(note.get(), out));
  return out.ToStdString();
}

std::string EncodeVersion(xTCP::eMsgEncoder& encoder, int32_t version) {
  const eReferencedHolder<xDer::eMsgSystemProtocolVersion> msg =
      AdoptRef(static_cast<xDer::eMsgSystemProtocolVersion*>(
          xDer::CreateSystemMsg(xDer::M_SYSTEM_PROTOCOL_VERSION)));
  msg->version = version;
  IO::eMemoryStream_t out(32);
  EXPECT_TRUE(encoder.Encode(msg.get(), out));
  return out.ToStdString();
}

void Put(xTCP::eSocketBufferIncome& buffer, const std::string& bytes) {
  ASSERT_TRUE(buffer.Write(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// One receive step: decodes up to `limit` messages. Returns false when the
// reader failed; the decoded note ids (or -type for other messages) go to
// `out`.
bool Step(xTCP::eSocketBufferIncome& buffer, xTCP::eMsgEncoder& encoder, int limit,
          std::vector<int>& out) {
  xTCP::eFrameReader reader(buffer, encoder, limit);
  for (;;) {
    xTCP::eMsg* decoded = nullptr;
    const bool framed = reader.Next(decoded);
    const eReferencedHolder<xTCP::eMsg> msg = AdoptRef(decoded);
    if (!framed) return false;
    if (msg == nullptr) return true;
    if (auto* note = dynamic_cast<eMsgTestNote*>(msg.get())) {
      out.push_back(note->id);
    } else {
      out.push_back(-msg->GetType());
    }
  }
}

TEST(FrameReaderTest, ABacklogIsDecodedInStepsOfTheLimit) {
  eTestEncoder encoder;
  xTCP::eSocketBufferIncome buffer;
  std::string wire;
  for (int i = 0; i < 95; ++i) wire += EncodeNote(encoder, i, std::string(i % 7, 'x'));
  Put(buffer, wire);
  std::vector<int> ids;
  int steps = 0;
  while (buffer.GetStored() != 0) {
    const size_t before = ids.size();
    ASSERT_TRUE(Step(buffer, encoder, 10, ids));
    ASSERT_EQ(ids.size() - before, std::min<size_t>(10, 95 - before));
    ASSERT_LT(++steps, 20);
  }
  EXPECT_EQ(steps, 10);
  ASSERT_EQ(ids.size(), 95u);
  for (int i = 0; i < 95; ++i) EXPECT_EQ(ids[i], i);
}

TEST(FrameReaderTest, FramesArrivingOneByteAtATime) {
  eTestEncoder encoder;
  xTCP::eSocketBufferIncome buffer;
  const std::string wire = EncodeVersion(encoder, 2) + EncodeNote(encoder, 1, "one") +
                           EncodeNote(encoder, 2, std::string(300, 'y'));
  std::vector<int> ids;
  std::vector<size_t> decoded_at;
  for (size_t i = 0; i < wire.size(); ++i) {
    Put(buffer, wire.substr(i, 1));
    const size_t before = ids.size();
    ASSERT_TRUE(Step(buffer, encoder, 10, ids)) << i;
    ASSERT_LE(ids.size() - before, 1u);
    if (ids.size() != before) decoded_at.push_back(i + 1);
  }
  EXPECT_EQ(ids, (std::vector<int>{-xDer::M_SYSTEM_PROTOCOL_VERSION, 1, 2}));
  const size_t first = EncodeVersion(encoder, 2).size();
  const size_t second = first + EncodeNote(encoder, 1, "one").size();
  EXPECT_EQ(decoded_at, (std::vector<size_t>{first, second, wire.size()}));
  EXPECT_EQ(buffer.GetStored(), 0u);
}

TEST(FrameReaderTest, OneBufferedByteNeverReachesTheDecoder) {
  eTestEncoder encoder;
  xTCP::eSocketBufferIncome buffer;
  zvk_testing::ConsoleCapture console;
  Put(buffer, std::string(1, '\xC0'));  // a PRIVATE identifier
  std::vector<int> ids;
  EXPECT_TRUE(Step(buffer, encoder, 10, ids));
  EXPECT_EQ(buffer.GetStored(), 1u);
  Put(buffer, std::string(1, '\x00'));
  EXPECT_FALSE(Step(buffer, encoder, 10, ids));
  EXPECT_TRUE(ids.empty());
}

TEST(FrameReaderTest, TwoFramesInOneRead) {
  eTestEncoder encoder;
  const std::string first = EncodeNote(encoder, 10, "ten");
  const std::string both = first + EncodeNote(encoder, 11, "eleven");
  {
    xTCP::eSocketBufferIncome buffer;
    Put(buffer, both);
    std::vector<int> ids;
    ASSERT_TRUE(Step(buffer, encoder, 10, ids));
    EXPECT_EQ(ids, (std::vector<int>{10, 11}));
    EXPECT_EQ(buffer.GetStored(), 0u);
  }
  {
    // With a limit of one per step, the first step takes exactly the first
    // frame's bytes.
    xTCP::eSocketBufferIncome buffer;
    Put(buffer, both);
    std::vector<int> ids;
    ASSERT_TRUE(Step(buffer, encoder, 1, ids));
    EXPECT_EQ(ids, (std::vector<int>{10}));
    EXPECT_EQ(buffer.GetStored(), both.size() - first.size());
    ASSERT_TRUE(Step(buffer, encoder, 1, ids));
    EXPECT_EQ(ids, (std::vector<int>{10, 11}));
  }
}

TEST(FrameReaderTest, BadFramesFailAfterTheGoodOnesBeforeThem) {
  eTestEncoder encoder;
  zvk_testing::ConsoleCapture console;
  const std::string good = EncodeNote(encoder, 1, "a") + EncodeNote(encoder, 2, "b");
  struct Case {
    const char* what;
    std::string bad;
  };
  const Case cases[] = {
      {"garbage", "\x30\x03garbage"},
      {"private class", std::string("\xC1\x00", 2)},
      {"unregistered system type", std::string("\x7F\x83\xFB\x6D\x00", 5)},
      {"unregistered protocol type", std::string("\x65\x00", 2)},
      {"more than four length bytes", std::string("\x7F\x83\xFB\x6A\x85\x00\x00\x00\x00\x01", 10)},
      // Announced past the 16 MiB limit: refused before any body arrives.
      {"over-long length", std::string("\x7F\x83\xFB\x6A\x84\x7F\xFF\xFF\xFF", 9)},
      {"note with a bad field", std::string("\x7F\x83\xFB\x67\x02\x85\x00", 7)},
  };
  for (const Case& c : cases) {
    xTCP::eSocketBufferIncome buffer;
    Put(buffer, good + c.bad);
    xTCP::eFrameReader reader(buffer, encoder, 10);
    std::vector<int> ids;
    xTCP::eMsg* msg = nullptr;
    while (reader.Next(msg) && msg != nullptr) {
      const eReferencedHolder<xTCP::eMsg> held = AdoptRef(msg);
      ids.push_back(static_cast<eMsgTestNote*>(held.get())->id);
    }
    EXPECT_TRUE(reader.IsFailed()) << c.what;
    EXPECT_EQ(ids, (std::vector<int>{1, 2})) << c.what;
    EXPECT_FALSE(reader.Next(msg)) << c.what;
    // After a failure the reader drops nothing: the caller clears.
    reader.Commit();
    EXPECT_EQ(buffer.GetStored(), good.size() + c.bad.size()) << c.what;
  }
}

TEST(FrameReaderTest, AnIncompleteLargeFrameWaitsWithoutBeingDecoded) {
  eTestEncoder encoder;
  xTCP::eSocketBufferIncome buffer;
  const std::string big = EncodeNote(encoder, 3, std::string(1 << 20, 'z'));
  Put(buffer, EncodeNote(encoder, 2, "before") + big.substr(0, 1000));
  std::vector<int> ids;
  ASSERT_TRUE(Step(buffer, encoder, 10, ids));
  EXPECT_EQ(ids, (std::vector<int>{2}));
  EXPECT_EQ(buffer.GetStored(), 1000u);
  for (size_t at = 1000; at < big.size(); at += 65536) {
    ASSERT_TRUE(Step(buffer, encoder, 10, ids));
    EXPECT_EQ(ids.size(), 1u);
    Put(buffer, big.substr(at, 65536));
  }
  ASSERT_TRUE(Step(buffer, encoder, 10, ids));
  EXPECT_EQ(ids, (std::vector<int>{2, 3}));
  EXPECT_EQ(buffer.GetStored(), 0u);
}

TEST(FrameReaderTest, TheCipherSetBetweenFramesAppliesToTheFramesAfterIt) {
  eTestEncoder clear;
  eTestEncoder sealing;
  uint8_t aes[32] = {1}, iv[16] = {2}, hmac[64] = {3};
  xCrypt::eECIES cipher(aes, iv, hmac);
  sealing.SetCipher(&cipher);
  xTCP::eSocketBufferIncome buffer;
  // One statement per frame: the cipher's chain follows the order of sealing.
  Put(buffer, EncodeNote(clear, 1, "clear"));
  Put(buffer, EncodeNote(sealing, 2, "sealed"));
  Put(buffer, EncodeNote(sealing, 3, "sealed too"));

  eTestEncoder receiver;
  xTCP::eFrameReader reader(buffer, receiver, 10);
  xTCP::eMsg* msg = nullptr;
  ASSERT_TRUE(reader.Next(msg));
  eReferencedHolder<xTCP::eMsg> held = AdoptRef(msg);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(static_cast<eMsgTestNote*>(msg)->text, "clear");
  receiver.SetCipher(&cipher);  // as the crypto channel does once it is up
  for (const char* text : {"sealed", "sealed too"}) {
    ASSERT_TRUE(reader.Next(msg));
    held = AdoptRef(msg);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(static_cast<eMsgTestNote*>(msg)->text, text);
  }
  held.reset();
  ASSERT_TRUE(reader.Next(msg));
  EXPECT_EQ(msg, nullptr);
  EXPECT_EQ(reader.GetDecoded(), 3);
}

TEST(FrameReaderTest, FramesDecodedAcrossTheRingsWrapPoint) {
  eTestEncoder encoder;
  xTCP::eSocketBufferIncome buffer;
  std::vector<int> ids;
  int next = 0;
  // Keep the ring partly filled so that frames straddle its end.
  for (int round = 0; round < 50; ++round) {
    std::string wire;
    for (int i = 0; i < 3; ++i) wire += EncodeNote(encoder, next++, std::string(round % 11, 'w'));
    Put(buffer, wire.substr(0, wire.size() - 3));
    ASSERT_TRUE(Step(buffer, encoder, 10, ids));
    Put(buffer, wire.substr(wire.size() - 3));
  }
  ASSERT_TRUE(Step(buffer, encoder, 10, ids));
  ASSERT_EQ(ids.size(), 150u);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(ids[i], i);
}

}  // namespace
