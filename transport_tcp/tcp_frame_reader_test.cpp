// Decoding the frames waiting in a receive buffer: backlogs decoded from one
// copy, frames arriving a byte at a time, the per-step frame limit, bad
// frames after good ones, the channel cipher switched on between frames, and
// encoders that cut their messages from the byte stream themselves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_ecies.h"
#include "zvk_io/stream_memory.h"
#include "transport_tcp/tcp_frame_reader.h"
#include "transport_tcp/tcp_settings.h"
#include "transport_tcp/tcp_system_msgs.h"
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

// A reader with a cap decodes the frames before the first one announced
// above it, then stops there (complete or not) and names its size; the
// frame stays in the buffer for a reader without the cap.
TEST(FrameReaderTest, ACapStopsBeforeTheFirstFrameAboveIt) {
  eTestEncoder encoder;
  const std::string big = EncodeNote(encoder, 3, std::string(5000, 'b'));
  struct Case {
    const char* what;
    size_t big_bytes_sent;
  };
  const Case cases[] = {{"complete", big.size()}, {"only its header and a part", 100}};
  for (const Case& c : cases) {
    xTCP::eSocketBufferIncome buffer;
    Put(buffer, EncodeNote(encoder, 1, "a") + EncodeNote(encoder, 2, "b") +
                    big.substr(0, c.big_bytes_sent));
    std::vector<int> ids;
    {
      xTCP::eFrameReader reader(buffer, encoder, 10, 1000);
      for (;;) {
        xTCP::eMsg* decoded = nullptr;
        ASSERT_TRUE(reader.Next(decoded)) << c.what;
        const eReferencedHolder<xTCP::eMsg> msg = AdoptRef(decoded);
        if (msg == nullptr) break;
        ids.push_back(static_cast<eMsgTestNote*>(msg.get())->id);
      }
      EXPECT_EQ(reader.GetHeldBack(), static_cast<uint32_t>(big.size())) << c.what;
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2})) << c.what;
    EXPECT_EQ(buffer.GetStored(), c.big_bytes_sent) << c.what;
  }
  // Under the cap nothing is held back.
  xTCP::eSocketBufferIncome buffer;
  Put(buffer, big);
  xTCP::eFrameReader reader(buffer, encoder, 10, static_cast<uint32_t>(big.size()));
  xTCP::eMsg* decoded = nullptr;
  ASSERT_TRUE(reader.Next(decoded));
  const eReferencedHolder<xTCP::eMsg> msg = AdoptRef(decoded);
  EXPECT_NE(msg, nullptr);
  EXPECT_EQ(reader.GetHeldBack(), 0u);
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

// An encoder that reads the stream itself: a message is "<id>:<text>\n",
// whose length shows only at its line end. Counts the bytes it was offered,
// so a test sees that a long line arriving in pieces is not copied again
// and again.
class eLineEncoder : public xTCP::eMsgEncoder {
 public:
  bool Encode(xTCP::eMsg*, IO::eStream&) override { return false; }
  bool Decode(const uint8_t* data, uint32_t available, uint32_t& consumed,
              xTCP::eMsg*& msg) override {
    consumed = 0;
    msg = nullptr;
    ++calls;
    const std::string text(reinterpret_cast<const char*>(data), available);
    const size_t end = text.find('\n');
    const size_t colon = text.find(':');
    if (colon == std::string::npos || (end != std::string::npos && colon > end)) {
      // Digits only so far, or a line without its colon.
      if (end != std::string::npos || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
      }
      return true;
    }
    if (text.find_first_not_of("0123456789") != colon || colon == 0) return false;
    if (end == std::string::npos) return true;
    auto* note = new eMsgTestNote;
    note->id = std::stoi(text.substr(0, colon));
    note->text = text.substr(colon + 1, end - colon - 1);
    msg = note;
    consumed = static_cast<uint32_t>(end + 1);
    return true;
  }
  int GetFrameSize(const uint8_t*, uint32_t, uint32_t& total) override {
    ++frame_size_calls;
    total = 0;
    return 0;
  }
  uint32_t GetMinHeaderSize() const override { return 1000; }
  uint32_t GetMaxHeaderSize() const override { return 1000; }
  bool DecodesStream() const override { return true; }

  int calls = 0;
  int frame_size_calls = 0;
};

std::vector<std::string> StepLines(xTCP::eSocketBufferIncome& buffer, eLineEncoder& encoder,
                                   int limit, bool& ok) {
  std::vector<std::string> out;
  xTCP::eFrameReader reader(buffer, encoder, limit);
  ok = true;
  for (int i = 0; i < limit; ++i) {
    xTCP::eMsg* msg = nullptr;
    if (!reader.Next(msg)) {
      ok = false;
      break;
    }
    if (msg == nullptr) break;
    auto* note = static_cast<eMsgTestNote*>(msg);
    out.push_back(std::to_string(note->id) + ":" + note->text);
    msg->Release();
  }
  return out;
}

TEST(FrameReaderStreamTest, MessagesWhoseLengthShowsLateAreCutByTheEncoder) {
  struct eCase {
    const char* name;
    std::vector<std::string> pieces;  // one receive step each
    int limit;
    std::vector<std::string> expected;
    size_t left;  // bytes still stored at the end
  };
  const std::vector<eCase> cases = {
      {"backlog in one step", {"1:a\n2:bb\n3:ccc\n"}, 10, {"1:a", "2:bb", "3:ccc"}, 0},
      {"limit leaves the rest", {"1:a\n2:bb\n3:ccc\n"}, 2, {"1:a", "2:bb"}, 6},
      {"a byte at a time", {"4", "2", ":", "x", "y", "\n"}, 10, {"42:xy"}, 0},
      {"tail waits for its end", {"1:a\n2:b", "b\n3"}, 10, {"1:a", "2:bb"}, 1},
      {"empty text", {"7:\n"}, 10, {"7:"}, 0},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    eLineEncoder encoder;
    xTCP::eSocketBufferIncome buffer;
    std::vector<std::string> got;
    for (const std::string& piece : c.pieces) {
      Put(buffer, piece);
      bool ok = false;
      for (const std::string& line : StepLines(buffer, encoder, c.limit, ok)) got.push_back(line);
      EXPECT_TRUE(ok);
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(buffer.GetStored(), c.left);
    EXPECT_EQ(encoder.frame_size_calls, 0);
  }
}

TEST(FrameReaderStreamTest, BadBytesFailAndDropNothing) {
  eLineEncoder encoder;
  xTCP::eSocketBufferIncome buffer;
  Put(buffer, "1:a\nnot a line\n");
  xTCP::eFrameReader reader(buffer, encoder, 10);
  xTCP::eMsg* msg = nullptr;
  ASSERT_TRUE(reader.Next(msg));
  ASSERT_NE(msg, nullptr);
  msg->Release();
  EXPECT_FALSE(reader.Next(msg));
  EXPECT_EQ(msg, nullptr);
  EXPECT_FALSE(reader.Next(msg));
  reader.Commit();
  EXPECT_TRUE(reader.IsFailed());
  // The caller clears the buffer after a failure; the reader dropped nothing.
  EXPECT_EQ(buffer.GetStored(), 15u);
}

TEST(FrameReaderStreamTest, CopyFollowsTheBufferAcrossDropsByOthers) {
  eLineEncoder encoder;
  xTCP::eSocketBufferIncome buffer;
  bool ok = false;
  Put(buffer, "1:stale");
  EXPECT_TRUE(StepLines(buffer, encoder, 10, ok).empty());
  // The connection dropped its input (a close); new bytes start over.
  buffer.Clear();
  Put(buffer, "2:fresh\n");
  EXPECT_EQ(StepLines(buffer, encoder, 10, ok), std::vector<std::string>{"2:fresh"});
  // Someone else skips bytes the copy holds.
  Put(buffer, "3:x\n4:y");
  ASSERT_TRUE(buffer.Skip(4));
  Put(buffer, "y\n");
  EXPECT_EQ(StepLines(buffer, encoder, 10, ok), std::vector<std::string>{"4:yy"});
  EXPECT_TRUE(ok);
  EXPECT_EQ(buffer.GetStored(), 0u);
}

TEST(FrameReaderStreamTest, ALongLineArrivingInPiecesIsOfferedWholeAtEachStep) {
  // The reader keeps its copy between steps and adds only the new bytes, so
  // the bytes it copies stay linear in the line's length; the encoder sees
  // the whole unread text at each step.
  eLineEncoder encoder;
  xTCP::eSocketBufferIncome buffer;
  const std::string text(64 * 1024, 'q');
  Put(buffer, "9:");
  bool ok = false;
  for (size_t at = 0; at < text.size(); at += 1024) {
    Put(buffer, text.substr(at, 1024));
    EXPECT_TRUE(StepLines(buffer, encoder, 10, ok).empty());
  }
  Put(buffer, "\n");
  const std::vector<std::string> got = StepLines(buffer, encoder, 10, ok);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "9:" + text);
  EXPECT_EQ(buffer.GetStored(), 0u);
  EXPECT_EQ(encoder.calls, 65);
}

}  // namespace
