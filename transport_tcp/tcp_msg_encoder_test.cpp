// Message framing: the wire bytes of the system messages, the registries,
// decoding of incomplete, back-to-back and malformed frames, the frame size
// limit, and bodies under the channel cipher. Frames are cross-checked with
// `openssl asn1parse`.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zvk_crypto/cryptopp_ecies.h"
#include "zvk_io/stream_memory.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_settings.h"
#include "transport_tcp/tcp_system_msgs.h"
#include "testing/hex_text.h"
#include "testing/setting_scope.h"
#include "testing/tcp_test_protocol.h"
#include "testing/console_capture.h"
#include "testing/temp_dir.h"
#include "zvk_base/text_functions.h"

namespace {

using tcp_test::eMsgTestNote;
using tcp_test::eTestEncoder;

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

using MsgPtr = eReferencedHolder<xTCP::eMsg>;

MsgPtr System(uint32_t type) { return AdoptRef(xDer::CreateSystemMsg(type)); }

MsgPtr Version(int32_t version) {
  MsgPtr msg = System(xDer::M_SYSTEM_PROTOCOL_VERSION);
  static_cast<xDer::eMsgSystemProtocolVersion*>(msg.get())->version = version;
  return msg;
}

MsgPtr Secret(uint32_t type, const std::string& secret) {
  MsgPtr msg = System(type);
  static_cast<xDer::eMsgSystemSecret*>(msg.get())->secret = secret;
  return msg;
}

MsgPtr Note(int32_t id, const std::string& text) {
  auto* note = new eMsgTestNote;
  note->id = id;
  note->text = text;
  return AdoptRef<xTCP::eMsg>(note);
}

std::string Encode(xTCP::eMsgEncoder& encoder, xTCP::eMsg* msg) {
  IO::eMemoryStream_t out(16);
  EXPECT_TRUE(encoder.Encode(msg, out));
  return out.ToStdString();
}

struct Decoded {
  bool ok = false;
  uint32_t consumed = 0;
  MsgPtr msg;
};

// Decodes `bytes` in place: a test that feeds every prefix of a large frame
// copies none of them.
Decoded Decode(xTCP::eMsgEncoder& encoder, std::string_view bytes) {
  Decoded d;
  xTCP::eMsg* msg = nullptr;
  d.ok = encoder.Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                        static_cast<uint32_t>(bytes.size()), d.consumed, msg);
  d.msg = AdoptRef(msg);
  return d;
}

// A channel cipher from fixed keys.
std::unique_ptr<xCrypt::eECIES> MakeCipher(uint8_t seed) {
  uint8_t aes[32], iv[16], hmac[64];
  for (int i = 0; i < 32; ++i) aes[i] = static_cast<uint8_t>(seed + i);
  for (int i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(seed * 3 + i);
  for (int i = 0; i < 64; ++i) hmac[i] = static_cast<uint8_t>(seed * 7 + i);
  return std::make_unique<xCrypt::eECIES>(aes, iv, hmac);
}

TEST(MsgFramingTest, SystemMessagesHaveTheirWireBytes) {
  eTestEncoder encoder;
  struct Case {
    MsgPtr msg;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({Version(2), Bytes({0x7F, 0x83, 0xFB, 0x68, 0x03, 0x80, 0x01, 0x02})});
  cases.push_back({System(xDer::M_SYSTEM_PING), Bytes({0x7F, 0x83, 0xFB, 0x69, 0x00})});
  cases.push_back({Secret(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN, "ab"),
                   Bytes({0x7F, 0x83, 0xFB, 0x6A, 0x04, 0x80, 0x02, 'a', 'b'})});
  cases.push_back({Secret(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK, "c"),
                   Bytes({0x7F, 0x83, 0xFB, 0x6B, 0x03, 0x80, 0x01, 'c'})});
  cases.push_back({System(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK), Bytes({0x7F, 0x83, 0xFB, 0x6C, 0x00})});
  // Negative versions take four content bytes; 128 takes two.
  cases.push_back({Version(-1), Bytes({0x7F, 0x83, 0xFB, 0x68, 0x06, 0x80, 0x04, 0xFF, 0xFF,
                                       0xFF, 0xFF})});
  cases.push_back({Version(128), Bytes({0x7F, 0x83, 0xFB, 0x68, 0x04, 0x80, 0x02, 0x00, 0x80})});
  // A body of exactly 127 bytes takes the long length form 81 7F.
  cases.push_back({Secret(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN, std::string(125, 'x')),
                   Bytes({0x7F, 0x83, 0xFB, 0x6A, 0x81, 0x7F, 0x80, 0x7D}) + std::string(125, 'x')});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg->GetLogText());
    EXPECT_EQ(zvk_testing::SpacedHex(Encode(encoder, c.msg.get())), zvk_testing::SpacedHex(c.bytes));
  }
}

TEST(MsgFramingTest, EverySystemMessageRoundTripsThroughTheRegistryByType) {
  EXPECT_EQ(xDer::eMsgSystemEntry::Keys(),
            (std::vector<std::string>{"65000", "65001", "65002", "65003", "65004"}));
  const char* names[] = {"M_SYSTEM_PROTOCOL_VERSION", "M_SYSTEM_PING",
                         "M_SYSTEM_CRYPTO_CHANNEL_SIN", "M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK",
                         "M_SYSTEM_CRYPTO_CHANNEL_ACK"};
  eTestEncoder encoder;
  for (uint32_t type = 65000; type <= 65004; ++type) {
    SCOPED_TRACE(type);
    MsgPtr msg = System(type);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->GetType(), static_cast<int32_t>(type));
    EXPECT_STREQ(msg->GetName(), names[type - 65000]);
    EXPECT_EQ(msg->GetRefCount(), 1);
    if (auto* v = dynamic_cast<xDer::eMsgSystemProtocolVersion*>(msg.get())) {
      EXPECT_EQ(v->version, -1);  // the factory's initial value
      v->version = 70000;
    }
    if (auto* s = dynamic_cast<xDer::eMsgSystemSecret*>(msg.get())) {
      EXPECT_TRUE(s->secret.empty());
      s->secret = "0123456789abcdef";
    }
    const std::string bytes = Encode(encoder, msg.get());
    Decoded back = Decode(encoder, bytes);
    ASSERT_TRUE(back.ok);
    ASSERT_NE(back.msg, nullptr);
    EXPECT_EQ(back.consumed, bytes.size());
    EXPECT_EQ(back.msg->GetType(), static_cast<int32_t>(type));
    EXPECT_STREQ(back.msg->GetName(), names[type - 65000]);
    EXPECT_EQ(back.msg->GetRefCount(), 1);
    if (auto* v = dynamic_cast<xDer::eMsgSystemProtocolVersion*>(back.msg.get())) {
      EXPECT_EQ(v->version, 70000);
    }
    if (auto* s = dynamic_cast<xDer::eMsgSystemSecret*>(back.msg.get())) {
      EXPECT_EQ(s->secret, "0123456789abcdef");
    }
    EXPECT_EQ(Encode(encoder, back.msg.get()), bytes);
  }
  EXPECT_EQ(encoder.protocol_lookups, 0);
}

TEST(MsgFramingTest, TypesGoToTheSystemOrTheProtocolRegistry) {
  eTestEncoder encoder;
  // The whole reserved range goes to the system registry; only the five
  // system messages exist there.
  for (uint32_t type = 65000; type <= 66000; ++type) {
    MsgPtr msg = AdoptRef(encoder.CreateMsg(type));
    if (type <= 65004) {
      ASSERT_NE(msg, nullptr) << type;
      EXPECT_EQ(msg->GetType(), static_cast<int32_t>(type));
    } else {
      ASSERT_EQ(msg, nullptr) << type;
    }
  }
  EXPECT_EQ(encoder.protocol_lookups, 0);
  MsgPtr note = AdoptRef(encoder.CreateMsg(tcp_test::M_TEST_NOTE));
  ASSERT_NE(note, nullptr);
  EXPECT_STREQ(note->GetName(), "M_TEST_NOTE");
  EXPECT_EQ(AdoptRef(encoder.CreateMsg(66001)).get(), nullptr);
  EXPECT_EQ(AdoptRef(encoder.CreateMsg(0xFFFFFFFFu)).get(), nullptr);
  EXPECT_EQ(AdoptRef(encoder.CreateMsg(64998)).get(), nullptr);
  EXPECT_EQ(encoder.protocol_lookups, 4);

  // Received frames of types without a message fail the decode.
  zvk_testing::ConsoleCapture console;
  for (int type : {65005, 65500, 66000, 66001, 1}) {
    IO::eMemoryStream_t frame(16);
    xDer::eSequenceValue(static_cast<uint32_t>(type), 0).Encode(frame);
    Decoded d = Decode(encoder, frame.ToStdString());
    EXPECT_FALSE(d.ok) << type;
    EXPECT_EQ(d.msg, nullptr);
  }
  EXPECT_TRUE(console.FileHas("message type 65500 is not registered"));
}

TEST(MsgFramingTest, FramesParseWithOpenssl) {
  if (!zvk_testing::HaveProgram("openssl")) GTEST_SKIP() << "openssl not installed";
  eTestEncoder encoder;
  std::string stream;
  stream += Encode(encoder, Version(2).get());
  stream += Encode(encoder, System(xDer::M_SYSTEM_PING).get());
  stream += Encode(encoder, Secret(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN, std::string(300, 'f')).get());
  stream += Encode(encoder, Secret(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK, "9a").get());
  stream += Encode(encoder, System(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK).get());
  stream += Encode(encoder, Note(7, "hello").get());
  zvk_testing::TempDir dir;
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("frames.der"), stream));
  const auto result = zvk_testing::RunCommand(
      "openssl asn1parse -inform DER -in " + zvk_testing::ShellQuote(dir.Path("frames.der")));
  ASSERT_EQ(result.status, 0) << result.output;

  // One line per element: offset, depth, header length, length, kind, tag.
  struct Line {
    int offset, depth, header, length;
    std::string kind;
  };
  std::vector<Line> lines;
  size_t start = 0;
  while (start < result.output.size()) {
    size_t end = result.output.find('\n', start);
    if (end == std::string::npos) end = result.output.size();
    const std::string text = result.output.substr(start, end - start);
    start = end + 1;
    Line line{};
    char kind[64] = {0};
    if (std::sscanf(text.c_str(), " %d:d=%d hl=%d l= %d %*[a-z]: %63[^\n]", &line.offset,
                    &line.depth, &line.header, &line.length, kind) == 5) {
      line.kind = kind;
      while (!line.kind.empty() && line.kind.back() == ' ') line.kind.pop_back();
      lines.push_back(line);
    }
  }
  const std::vector<Line> expected = {
      {0, 0, 5, 3, "appl [ 65000 ]"},     {5, 1, 2, 1, "cont [ 0 ]"},
      {8, 0, 5, 0, "appl [ 65001 ]"},     {13, 0, 7, 304, "appl [ 65002 ]"},
      {20, 1, 4, 300, "cont [ 0 ]"},      {324, 0, 5, 4, "appl [ 65003 ]"},
      {329, 1, 2, 2, "cont [ 0 ]"},       {333, 0, 5, 0, "appl [ 65004 ]"},
      {338, 0, 5, 10, "appl [ 64999 ]"},  {343, 1, 2, 1, "cont [ 0 ]"},
      {346, 1, 2, 5, "cont [ 1 ]"},
  };
  ASSERT_EQ(lines.size(), expected.size()) << result.output;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(result.output);
    EXPECT_EQ(lines[i].offset, expected[i].offset) << i;
    EXPECT_EQ(lines[i].depth, expected[i].depth) << i;
    EXPECT_EQ(lines[i].header, expected[i].header) << i;
    EXPECT_EQ(lines[i].length, expected[i].length) << i;
    EXPECT_EQ(lines[i].kind, expected[i].kind) << i;
  }
}

TEST(MsgFramingTest, AFrameArrivingByteByByteDecodesOnceAfterItsLastByte) {
  eTestEncoder encoder;
  for (const MsgPtr& msg : {Version(2), Secret(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN,
                                               std::string(200, 's')),
                            Note(123456, std::string(70000, 't'))}) {
    const std::string bytes = Encode(encoder, msg.get());
    for (size_t n = 0; n < bytes.size(); ++n) {
      Decoded d = Decode(encoder, std::string_view(bytes).substr(0, n));
      ASSERT_TRUE(d.ok) << n;
      ASSERT_EQ(d.msg, nullptr) << n;
      ASSERT_EQ(d.consumed, 0u) << n;
    }
    Decoded whole = Decode(encoder, bytes);
    ASSERT_TRUE(whole.ok);
    ASSERT_NE(whole.msg, nullptr);
    EXPECT_EQ(whole.consumed, bytes.size());
    EXPECT_EQ(whole.msg->GetLogText(), msg->GetLogText());
  }
}

TEST(MsgFramingTest, TwoFramesInOneReadDecodeInTwoCalls) {
  eTestEncoder encoder;
  const std::string first = Encode(encoder, Version(2).get());
  const std::string second = Encode(encoder, Note(5, "five").get());
  const std::string both = first + second;
  Decoded a = Decode(encoder, both);
  ASSERT_TRUE(a.ok);
  ASSERT_NE(a.msg, nullptr);
  EXPECT_EQ(a.consumed, first.size());
  EXPECT_EQ(a.msg->GetType(), xDer::M_SYSTEM_PROTOCOL_VERSION);
  Decoded b = Decode(encoder, both.substr(a.consumed));
  ASSERT_TRUE(b.ok);
  ASSERT_NE(b.msg, nullptr);
  EXPECT_EQ(b.consumed, second.size());
  EXPECT_EQ(b.msg->GetLogText(), "type/M_TEST_NOTE, id/5, text/five");
}

TEST(MsgFramingTest, HeadersAndBodiesThatAreRefusedOrAccepted) {
  eTestEncoder encoder;
  zvk_testing::ConsoleCapture console;
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    int type;  // of the decoded message; 0: none (need more or failure)
  };
  const std::string ping = Bytes({0x7F, 0x83, 0xFB, 0x69});
  const std::string version = Bytes({0x7F, 0x83, 0xFB, 0x68});
  const Case cases[] = {
      {"PRIVATE class", Bytes({0xC0, 0x00}), false, 0},
      {"PRIVATE class, constructed", Bytes({0xFF, 0x83, 0xFB, 0x69, 0x00}), false, 0},
      {"UNIVERSAL class", Bytes({0x30, 0x00}), false, 0},
      {"CONTEXT class", Bytes({0xBF, 0x83, 0xFB, 0x69, 0x00}), false, 0},
      {"APPLICATION, constructed bit clear", Bytes({0x5F, 0x83, 0xFB, 0x69, 0x00}), true, 65001},
      {"length byte 0x80 alone is an empty body", ping + Bytes({0x80}), true, 65001},
      {"long form with leading zeros", ping + Bytes({0x82, 0x00, 0x00}), true, 65001},
      {"version in the long length form", version + Bytes({0x81, 0x03, 0x80, 0x01, 0x02}), true,
       65000},
      {"five length bytes", ping + Bytes({0x85, 0, 0, 0, 0, 0}), false, 0},
      {"length past 32 bits worth of bytes", ping + Bytes({0x88, 0, 0, 0, 0, 0, 0, 0, 1}), false,
       0},
      {"length 0xFFFFFFFF", ping + Bytes({0x84, 0xFF, 0xFF, 0xFF, 0xFF}), false, 0},
      {"length above the frame limit", ping + Bytes({0x84, 0x01, 0x00, 0x00, 0x00}), false, 0},
      {"incomplete frame below the limit waits", ping + Bytes({0x84, 0x00, 0xFF, 0x00, 0x00}), true,
       0},
      {"tag past 32 bits", Bytes({0x7F, 0x9F, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}), false, 0},
      {"ping with a field", ping + Bytes({0x03, 0x80, 0x01, 0x02}), false, 0},
      {"channel ack with a field", Bytes({0x7F, 0x83, 0xFB, 0x6C, 0x02, 0x80, 0x00}), false, 0},
      {"version field tag 1", version + Bytes({0x03, 0x81, 0x01, 0x02}), false, 0},
      {"field running past the body", version + Bytes({0x03, 0x80, 0x05, 0x02}), false, 0},
      {"half a field after the version", version + Bytes({0x04, 0x80, 0x01, 0x02, 0x80}), false,
       0},
      {"empty version body keeps -1", version + Bytes({0x00}), true, 65000},
      {"note with an unknown field", Bytes({0x7F, 0x83, 0xFB, 0x67, 0x03, 0x82, 0x01, 0x00}), false,
       0},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(encoder, c.bytes);
    EXPECT_EQ(d.ok, c.ok) << c.what;
    if (c.type == 0) {
      EXPECT_EQ(d.msg, nullptr) << c.what;
      EXPECT_EQ(d.consumed, 0u) << c.what;
    } else {
      ASSERT_NE(d.msg, nullptr) << c.what;
      EXPECT_EQ(d.msg->GetType(), c.type) << c.what;
      EXPECT_EQ(d.consumed, c.bytes.size()) << c.what;
    }
    // The header check alone agrees on what can never be a frame.
    uint32_t total = 0;
    const int size = encoder.GetFrameSize(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                          static_cast<uint32_t>(c.bytes.size()), total);
    if (!c.ok && c.type == 0 && size == 1) {
      EXPECT_LE(total, c.bytes.size()) << c.what;
    }
    if (c.ok) {
      EXPECT_EQ(size, 1) << c.what;
    }
  }
  EXPECT_TRUE(console.FileHas("not supported DER type, private"));
}

TEST(MsgFramingTest, LengthByte0x7FIsReadAs127) {
  eTestEncoder encoder;
  const std::string body = Bytes({0x80, 0x7D}) + std::string(125, 'k');
  const std::string frame = Bytes({0x7F, 0x83, 0xFB, 0x6A, 0x7F}) + body;
  Decoded d = Decode(encoder, frame);
  ASSERT_TRUE(d.ok);
  ASSERT_NE(d.msg, nullptr);
  EXPECT_EQ(d.consumed, 5u + 127u);
  EXPECT_EQ(static_cast<xDer::eMsgSystemSecret*>(d.msg.get())->secret, std::string(125, 'k'));
  // Written back, the length takes the long form.
  EXPECT_EQ(zvk_testing::SpacedHex(Encode(encoder, d.msg.get()).substr(0, 6)), "7f 83 fb 6a 81 7f");
}

TEST(MsgFramingTest, TheLargestFrameSettingBoundsWholeFrames) {
  eTestEncoder encoder;
  zvk_testing::SettingScope<int> limit(xTCP::settings::g_msgFrameSizeMax, 100);
  zvk_testing::ConsoleCapture console;
  // SIN header: 4 identifier bytes, 1 length byte; field: 2 bytes + text.
  MsgPtr fits = Secret(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN, std::string(100 - 7, 'a'));
  MsgPtr over = Secret(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN, std::string(100 - 6, 'a'));
  const std::string fits_bytes = Encode(encoder, fits.get());
  const std::string over_bytes = Encode(encoder, over.get());
  ASSERT_EQ(fits_bytes.size(), 100u);
  ASSERT_EQ(over_bytes.size(), 101u);
  EXPECT_NE(Decode(encoder, fits_bytes).msg, nullptr);
  // Refused from the header alone, before the body is there.
  Decoded d = Decode(encoder, over_bytes.substr(0, 5));
  EXPECT_FALSE(d.ok);
  EXPECT_FALSE(Decode(encoder, over_bytes).ok);
  EXPECT_TRUE(console.FileHas("message frame of 101 bytes above the limit 100"));
}

TEST(MsgFramingTest, TheChannelCipherEncryptsBodiesWithFieldsOnly) {
  eTestEncoder encoder;
  auto cipher = MakeCipher(1);
  encoder.SetCipher(cipher.get());
  // Messages without fields stay the same clear bytes.
  EXPECT_EQ(zvk_testing::SpacedHex(Encode(encoder, System(xDer::M_SYSTEM_PING).get())), "7f 83 fb 69 00");
  EXPECT_EQ(zvk_testing::SpacedHex(Encode(encoder, System(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK).get())),
            "7f 83 fb 6c 00");

  MsgPtr version = Version(2);
  const std::string sealed = Encode(encoder, version.get());
  // The record keeps no pointer to the cipher after the call.
  EXPECT_EQ(static_cast<xDer::eMsg*>(version.get())->GetCipher(), nullptr);
  const unsigned body = cipher->GetEncryptedSize(3);
  ASSERT_GT(body, 3u);
  ASSERT_LT(body, 256u);
  const std::string header = Bytes({0x7F, 0x83, 0xFB, 0x68});
  EXPECT_EQ(sealed.substr(0, 4), header);
  const std::string length =
      body < 127 ? Bytes({static_cast<int>(body)}) : Bytes({0x81, static_cast<int>(body)});
  EXPECT_EQ(zvk_testing::SpacedHex(sealed.substr(4, length.size())), zvk_testing::SpacedHex(length));
  EXPECT_EQ(sealed.size(), 4 + length.size() + body);
  EXPECT_EQ(sealed.find(Bytes({0x80, 0x01, 0x02})), std::string::npos);

  Decoded opened = Decode(encoder, sealed);
  ASSERT_TRUE(opened.ok);
  ASSERT_NE(opened.msg, nullptr);
  EXPECT_EQ(static_cast<xDer::eMsgSystemProtocolVersion*>(opened.msg.get())->version, 2);
  EXPECT_EQ(static_cast<xDer::eMsg*>(opened.msg.get())->GetCipher(), nullptr);

  zvk_testing::ConsoleCapture console;
  // Without the cipher, with another cipher, or tampered, the body is refused.
  eTestEncoder clear;
  EXPECT_FALSE(Decode(clear, sealed).ok);
  eTestEncoder other;
  auto other_cipher = MakeCipher(2);
  other.SetCipher(other_cipher.get());
  EXPECT_FALSE(Decode(other, sealed).ok);
  std::string tampered = sealed;
  tampered[tampered.size() - 1] ^= 1;
  EXPECT_FALSE(Decode(encoder, tampered).ok);
  tampered = sealed;
  tampered[6] ^= 0x40;
  EXPECT_FALSE(Decode(encoder, tampered).ok);
  // A clear version with fields cannot pass for a sealed one.
  EXPECT_FALSE(Decode(encoder, Bytes({0x7F, 0x83, 0xFB, 0x68, 0x03, 0x80, 0x01, 0x02})).ok);
  // An empty body decodes the same with the cipher.
  EXPECT_NE(Decode(encoder, Bytes({0x7F, 0x83, 0xFB, 0x69, 0x00})).msg, nullptr);
}

TEST(MsgFramingTest, LogTextsLogBitsAndValidity) {
  struct Case {
    MsgPtr msg;
    std::string text;
    int bits;
    bool valid;
  };
  std::vector<Case> cases;
  cases.push_back({Version(2), "type/M_SYSTEM_PROTOCOL_VERSION, version/2", 1, true});
  cases.push_back({Version(-1), "type/M_SYSTEM_PROTOCOL_VERSION, version/-1", 1, false});
  cases.push_back({System(xDer::M_SYSTEM_PING), "type/M_SYSTEM_PING", 2, true});
  cases.push_back({Secret(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN, std::string(400, 'e')),
                   "type/M_SYSTEM_CRYPTO_CHANNEL_SIN, secret/1", 1, true});
  cases.push_back({Secret(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN, ""),
                   "type/M_SYSTEM_CRYPTO_CHANNEL_SIN, secret/0", 1, false});
  cases.push_back({Secret(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK, "%1%"),
                   "type/M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK, secret/1", 1, true});
  cases.push_back({Secret(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK, ""),
                   "type/M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK, secret/0", 1, false});
  cases.push_back({System(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK), "type/M_SYSTEM_CRYPTO_CHANNEL_ACK", 1,
                   true});
  for (const Case& c : cases) {
    EXPECT_EQ(c.msg->GetLogText(), c.text);
    EXPECT_EQ(c.msg->GetLogLevel(), c.bits) << c.text;
    EXPECT_EQ(c.msg->IsValid(), c.valid) << c.text;
    // The record's own validity test is the message's.
    const xDer::eASNTranslator* record = static_cast<xDer::eMsg*>(c.msg.get());
    EXPECT_EQ(record->IsValid(), c.valid) << c.text;
  }
  // The text is appended to what the string holds.
  std::string text = "msg/";
  Version(3)->GetLogText(text);
  EXPECT_EQ(text, "msg/type/M_SYSTEM_PROTOCOL_VERSION, version/3");
}

TEST(MsgFramingTest, OnlyDerMessagesAreEncoded) {
  class ePlain : public xTCP::eMsg {
   public:
    ePlain() : xTCP::eMsg(9) {}
    void GetLogText(std::string& text) const override { text += "plain"; }
    const char* GetName() const override { return "M_PLAIN"; }
  };
  eTestEncoder encoder;
  zvk_testing::ConsoleCapture console;
  MsgPtr plain = MakeReferenced<ePlain>();
  IO::eMemoryStream_t out(16);
  EXPECT_FALSE(encoder.Encode(plain.get(), out));
  EXPECT_FALSE(encoder.Encode(nullptr, out));
  EXPECT_EQ(out.GetSize(), 0u);
}

}  // namespace
