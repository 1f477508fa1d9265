// Records encrypted by a real channel cipher (the ECIES key agreement of two
// producers, or a cipher from fixed keys where the test needs twins).

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_ecies.h"
#include "zvk_advanced/der_record.h"
#include "zvk_io/stream_memory.h"
#include "zvk_base/strings.h"

namespace {

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A message: APPLICATION 300 with an int32, a text and a list of texts.
class eSecretMsg : public xDer::eASNTranslatorCrypted {
 public:
  eSecretMsg() : eASNTranslatorCrypted(300, xDer::APPLICATION) {}

  int32_t id = 0;
  std::string secret;
  xDer::eASNArrayString names;

  void PrepareWrite() override { names.SetClassId(2); }
  void WriteFields(IO::eStream& s) override {
    xDer::eInt32(id, 0).Encode(s);
    xDer::eString(secret, 1).Encode(s);
    names.Write(s);
  }
  int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& consumed,
                uint32_t total) override {
    switch (h.GetTag()) {
      case 0: return xDer::DecodeInto<xDer::eInt32>(id, d, n, consumed);
      case 1: return xDer::DecodeInto<xDer::eString>(secret, d, n, consumed);
      case 2: return names.Read(d, n, consumed, total);
    }
    return -1;
  }
};

// Two ciphers with the same keys: one writes, the other reads (each keeps
// its own chain, as the two ends of a connection do).
struct Twins {
  Twins() {
    uint8_t aes[32], iv[16], mac[64];
    for (int i = 0; i < 32; ++i) aes[i] = static_cast<uint8_t>(i * 7 + 1);
    for (int i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(i * 13 + 5);
    for (int i = 0; i < 64; ++i) mac[i] = static_cast<uint8_t>(i * 3 + 11);
    writer = std::make_unique<xCrypt::eECIES>(aes, iv, mac);
    reader = std::make_unique<xCrypt::eECIES>(aes, iv, mac);
  }
  std::unique_ptr<xCrypt::eECIES> writer;
  std::unique_ptr<xCrypt::eECIES> reader;
};

std::string Encrypted(const eSecretMsg& content, xCrypt::eECIES* cipher) {
  eSecretMsg m;
  m.id = content.id;
  m.secret = content.secret;
  eStrings names;
  content.names.ToStrings(names);
  m.names.FromStrings(names);
  m.SetCipher(cipher);
  return m.WriteToString();
}

eSecretMsg Sample() {
  eSecretMsg m;
  m.id = 4242;
  m.secret = "password=swordfish";
  m.names.FromStrings(eStrings{"alice@example.org", "bob@example.org"});
  return m;
}

TEST(DerCryptedTest, RoundTripThroughAnAgreedChannel) {
  const std::string secret = "a shared secret text of the two peers";
  xCrypt::eECIESAdvancedProducer initiator(secret, 1);
  xCrypt::eECIESAdvancedProducer responder(secret, 0);
  ASSERT_TRUE(initiator.IsValid());
  ASSERT_TRUE(responder.IsValid());
  std::vector<uint8_t> first(601), second(601);
  ASSERT_EQ(initiator.GetOutput(first.data(), 601), 601u);
  ASSERT_EQ(responder.GetOutput(second.data(), 601), 601u);
  std::unique_ptr<xCrypt::eECIES> at_responder, at_initiator;
  ASSERT_TRUE(responder.ProcessPeerData(at_responder, first.data(), 601));
  ASSERT_TRUE(initiator.ProcessPeerData(at_initiator, second.data(), 601));

  // Several messages each way, read in the order they were written.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    eSecretMsg out = Sample();
    out.id = round;
    const std::string there = Encrypted(out, at_initiator.get());
    eSecretMsg in;
    in.SetCipher(at_responder.get());
    ASSERT_EQ(in.ReadFrom(there.data(), there.size()), 1);
    EXPECT_EQ(in.id, round);
    EXPECT_EQ(in.secret, out.secret);
    eStrings names;
    in.names.ToStrings(names);
    EXPECT_EQ(names, (eStrings{"alice@example.org", "bob@example.org"}));

    const std::string back = Encrypted(in, at_responder.get());
    eSecretMsg reply;
    reply.SetCipher(at_initiator.get());
    ASSERT_EQ(reply.ReadFrom(back.data(), back.size()), 1);
    EXPECT_EQ(reply.secret, out.secret);
  }
}

TEST(DerCryptedTest, HeaderStaysClearAndCountsTheCiphertext) {
  Twins twins;
  const eSecretMsg sample = Sample();
  const std::string plain = Encrypted(sample, nullptr);
  const std::string sealed = Encrypted(sample, twins.writer.get());

  xDer::eValue plain_header, sealed_header;
  uint32_t n = 0;
  ASSERT_EQ(plain_header.Decode(U(plain), plain.size(), n), 1);
  ASSERT_EQ(sealed_header.Decode(U(sealed), sealed.size(), n), 1);
  EXPECT_EQ(sealed.substr(0, 3), "\x7F\x82\x2C");  // APPLICATION 300, constructed
  EXPECT_EQ(sealed_header.GetTag(), 300u);
  EXPECT_EQ(sealed_header.GetTotalLength(), sealed.size());
  EXPECT_EQ(sealed_header.GetLength(), twins.writer->GetEncryptedSize(plain_header.GetLength()));
  EXPECT_EQ(sealed.find("swordfish"), std::string::npos);
  EXPECT_NE(plain.find("swordfish"), std::string::npos);

  // Without a cipher the record is plain.
  eSecretMsg in;
  ASSERT_EQ(in.ReadFrom(plain.data(), plain.size()), 1);
  EXPECT_EQ(in.secret, sample.secret);
}

TEST(DerCryptedTest, EmptyContentIsNeverEncrypted) {
  Twins twins;
  xDer::eASNTranslatorCrypted empty(1);
  empty.SetCipher(twins.writer.get());
  const std::string bytes = empty.WriteToString();
  EXPECT_EQ(bytes, std::string("\xA1\x00", 2));
  xDer::eASNTranslatorCrypted back(1);
  back.SetCipher(twins.reader.get());
  EXPECT_EQ(back.ReadFrom(bytes.data(), bytes.size()), 1);
}

TEST(DerCryptedTest, AnyAlteredContentByteReadsAsError) {
  Twins twins;
  const std::string sealed = Encrypted(Sample(), twins.writer.get());
  xDer::eValue header;
  uint32_t header_length = 0;
  ASSERT_EQ(header.Decode(U(sealed), sealed.size(), header_length), 1);
  // Every byte of the ciphertext and of the 64-byte tag.
  for (size_t i = header_length; i < sealed.size(); ++i) {
    std::string bad = sealed;
    bad[i] ^= 0x01;
    eSecretMsg in;
    in.SetCipher(twins.reader.get());
    ASSERT_EQ(in.ReadFrom(bad.data(), bad.size()), -1) << "byte " << i;
  }
  // The refusals did not disturb the reader: the genuine message still reads.
  eSecretMsg in;
  in.SetCipher(twins.reader.get());
  ASSERT_EQ(in.ReadFrom(sealed.data(), sealed.size()), 1);
  EXPECT_EQ(in.id, 4242);
}

TEST(DerCryptedTest, WrongKeysOrPlainInputReadAsError) {
  Twins twins;
  uint8_t other_keys[112] = {};
  xCrypt::eECIES stranger(other_keys, other_keys + 32, other_keys + 48);
  const std::string sealed = Encrypted(Sample(), twins.writer.get());
  eSecretMsg in;
  in.SetCipher(&stranger);
  EXPECT_EQ(in.ReadFrom(sealed.data(), sealed.size()), -1);

  // A plain message read where the channel is up is refused.
  const std::string plain = Encrypted(Sample(), nullptr);
  eSecretMsg strict;
  strict.SetCipher(twins.reader.get());
  EXPECT_EQ(strict.ReadFrom(plain.data(), plain.size()), -1);

  // Content of at most the tag's size cannot hold a message.
  const std::string short_content = std::string("\x7F\x82\x2C\x40", 4) + std::string(64, 'x');
  EXPECT_EQ(strict.ReadFrom(short_content.data(), short_content.size()), -1);
}

TEST(DerCryptedTest, ByteAtATimeGivesTheSameResult) {
  Twins twins;
  const std::string sealed = Encrypted(Sample(), twins.writer.get());
  eSecretMsg in;
  in.SetCipher(twins.reader.get());
  for (size_t n = 0; n < sealed.size(); ++n) {
    ASSERT_EQ(in.ReadFrom(sealed.data(), n), 0) << n;
  }
  ASSERT_EQ(in.ReadFrom(sealed.data(), sealed.size()), 1);
  EXPECT_EQ(in.secret, "password=swordfish");
}

TEST(DerCryptedTest, DecryptedFieldsStayWithinTheContent) {
  // A field inside the ciphertext that claims more bytes than the plaintext
  // holds is refused, whatever follows the record.
  Twins twins;
  const std::string fields = std::string("\x80\x01\x05\x81\x10", 5) + "short";
  std::vector<uint8_t> sealed(twins.writer->GetEncryptedSize(fields.size()));
  const unsigned produced =
      twins.writer->Encrypt(sealed.data(), sealed.size(), fields.data(), fields.size());
  ASSERT_GT(produced, 64u);
  IO::eMemoryStream wire(256);
  xDer::eSequenceValue(300, produced).Encode(wire);
  wire.Write(sealed.data(), produced);
  wire.Write("trailing bytes of the next frame", 32);
  eSecretMsg in;
  in.SetCipher(twins.reader.get());
  EXPECT_EQ(in.ReadFrom(wire.GetBuffer(), wire.GetSize()), -1);
}

TEST(DerCryptedTest, SuccessiveSizesThroughOneChannelInTheFramesStream) {
  // One writer and one reader over a run of sizes, large ones around small
  // ones, every frame appended to one stream after the bytes already in it
  // (as frames queue for a socket); each frame reads back whole.
  Twins twins;
  const size_t sizes[] = {70 * 1024, 1, 3 * 1024 * 1024, 0, 15, 16, 17, 200 * 1024, 5};
  IO::eMemoryStream_t wire(256);
  wire.Write("lead", 4);
  std::vector<std::string> secrets;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    eSecretMsg out = Sample();
    out.id = static_cast<int32_t>(i);
    out.secret.assign(sizes[i], static_cast<char>('a' + i));
    secrets.push_back(out.secret);
    out.SetCipher(twins.writer.get());
    out.Write(wire);
  }
  uint32_t offset = 4;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(sizes[i]);
    eSecretMsg in;
    in.SetCipher(twins.reader.get());
    uint32_t consumed = 0;
    ASSERT_EQ(in.ReadFrom(wire.GetBuffer() + offset, wire.GetSize() - offset, &consumed), 1);
    EXPECT_EQ(in.id, static_cast<int32_t>(i));
    EXPECT_EQ(in.secret, secrets[i]);
    offset += consumed;
  }
  EXPECT_EQ(offset, wire.GetSize());
}

// A record that holds another encrypted record, each with a cipher of its
// own: the inner one is written while the outer one's fields are.
class eWrapperMsg : public xDer::eASNTranslatorCrypted {
 public:
  eWrapperMsg() : eASNTranslatorCrypted(301, xDer::APPLICATION) {}
  std::string before;
  eSecretMsg inner;
  void WriteFields(IO::eStream& s) override {
    xDer::eString(before, 0).Encode(s);
    inner.Write(s);
  }
  int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& consumed,
                uint32_t total) override {
    if (h.GetTag() == 0) return xDer::DecodeInto<xDer::eString>(before, d, n, consumed);
    if (h.GetTag() == 300) return inner.Read(d, n, consumed, total);
    return -1;
  }
};

TEST(DerCryptedTest, NestedEncryptedRecordKeepsTheOuterFields) {
  Twins outer, inner;
  eWrapperMsg out;
  out.before = std::string(100 * 1024, 'o');
  out.inner.secret = std::string(50 * 1024, 'i');
  out.inner.id = 7;
  out.SetCipher(outer.writer.get());
  out.inner.SetCipher(inner.writer.get());
  const std::string sealed = out.WriteToString();
  EXPECT_EQ(sealed.find("ooooooooo"), std::string::npos);

  eWrapperMsg in;
  in.SetCipher(outer.reader.get());
  in.inner.SetCipher(inner.reader.get());
  ASSERT_EQ(in.ReadFrom(sealed.data(), sealed.size()), 1);
  EXPECT_EQ(in.before, out.before);
  EXPECT_EQ(in.inner.secret, out.inner.secret);
  EXPECT_EQ(in.inner.id, 7);
}

TEST(DerCryptedTest, CipherThatCannotEncryptLeavesTheContentEmpty) {
  // Never the fields in clear: a cipher without keys gives an empty record.
  xCrypt::eECIES keyless(nullptr, nullptr, nullptr);
  ASSERT_FALSE(keyless.IsValid());
  eSecretMsg out = Sample();
  out.SetCipher(&keyless);
  IO::eMemoryStream_t wire(256);
  wire.Write("x", 1);
  out.Write(wire);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(wire.GetBuffer()), wire.GetSize()),
            std::string("x\x7F\x82\x2C\x00", 5));
}

}  // namespace
