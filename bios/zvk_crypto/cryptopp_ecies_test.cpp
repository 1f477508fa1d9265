// Tests of the crypto channel: two producers agreeing a channel, tampering,
// the sizes of the wire forms, the key order against an independent Python
// computation, and the channel format against openssl.
#include "zvk_crypto/cryptopp_ecies.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zvk_crypto/internal/crypto_test_support.h"
#include "zvk_crypto/cryptopp_ec.h"

namespace {

using zvk_crypto_test::Hex;
using zvk_crypto_test::RandomBytes;

const std::string kSecret = "the text both peers were given at installation";

std::string Output(xCrypt::eECIESAdvancedProducer& p) {
  std::string out(601, '\0');
  EXPECT_EQ(p.GetOutput(&out[0], 601), 601u);
  return out;
}

std::string Seal(xCrypt::eECIES& channel, const std::string& plain) {
  std::string out(channel.GetEncryptedSize(static_cast<unsigned>(plain.size())), '\0');
  out.resize(channel.Encrypt(&out[0], static_cast<unsigned>(out.size()), plain.data(),
                             static_cast<unsigned>(plain.size())));
  return out;
}

std::string Open(xCrypt::eECIES& channel, const std::string& sealed) {
  std::string out(sealed.size(), '\0');
  out.resize(channel.Decrypt(&out[0], static_cast<unsigned>(out.size()), sealed.data(),
                             static_cast<unsigned>(sealed.size())));
  return out;
}

// Builds both ends of a channel from one secret, as the two peers do.
struct ChannelPair {
  explicit ChannelPair(const std::string& secret) : initiator(secret, 1), responder(secret, 0) {
    std::string first = Output(initiator);
    ok = responder.ProcessPeerData(atResponder, &first[0], 601);
    std::string answer = Output(responder);
    ok = ok && initiator.ProcessPeerData(atInitiator, &answer[0], 601);
  }
  xCrypt::eECIESAdvancedProducer initiator;
  xCrypt::eECIESAdvancedProducer responder;
  std::unique_ptr<xCrypt::eECIES> atInitiator;
  std::unique_ptr<xCrypt::eECIES> atResponder;
  bool ok = false;
};

TEST(ECIESChannel, BothEndsDecryptEachOther) {
  ChannelPair pair(kSecret);
  ASSERT_TRUE(pair.ok);
  ASSERT_TRUE(pair.atInitiator && pair.atInitiator->IsValid());
  ASSERT_TRUE(pair.atResponder && pair.atResponder->IsValid());
  // Several messages each way, decrypted in the order they were sent (each
  // direction keeps one CBC chain).
  for (size_t n : {1u, 15u, 16u, 20u, 1000u, 65536u}) {
    SCOPED_TRACE(n);
    const std::string a = RandomBytes(n, static_cast<uint32_t>(n));
    const std::string b = RandomBytes(n + 3, static_cast<uint32_t>(n + 7));
    EXPECT_EQ(Open(*pair.atResponder, Seal(*pair.atInitiator, a)), a);
    EXPECT_EQ(Open(*pair.atInitiator, Seal(*pair.atResponder, b)), b);
  }
}

// A message encrypted ahead of its turn: the sending point is taken, the
// message encrypted, the point moved back; in its turn the point moves on
// to where the message left it and its bytes are sent. The receiver reads
// one unbroken chain, whether the bytes were used or the message was
// encrypted again after another one overtook it.
TEST(ECIESChannel, AMessageEncryptedAheadDecryptsInItsTurn) {
  ChannelPair pair(kSecret);
  ASSERT_TRUE(pair.ok);
  xCrypt::eECIES& tx = *pair.atInitiator;
  xCrypt::eECIES& rx = *pair.atResponder;
  for (size_t n : {1u, 16u, 17u, 65536u}) {
    SCOPED_TRACE(n);
    const std::string ahead_text = RandomBytes(n, static_cast<uint32_t>(n));
    const std::string other_text = RandomBytes(n + 5, static_cast<uint32_t>(n + 1));

    const xCrypt::eECIESSendPoint before = tx.GetSendPoint();
    const std::string ahead = Seal(tx, ahead_text);
    const xCrypt::eECIESSendPoint after = tx.GetSendPoint();
    EXPECT_EQ(after.count, before.count + 1);
    ASSERT_TRUE(tx.SetSendPoint(before));
    EXPECT_TRUE(tx.GetSendPoint() == before);
    // Its turn, nothing in between: the bytes are used.
    ASSERT_TRUE(tx.SetSendPoint(after));
    EXPECT_EQ(Open(rx, ahead), ahead_text);
    EXPECT_EQ(Open(rx, Seal(tx, other_text)), other_text);

    // Overtaken: the point moved (the old bytes would no longer fit the
    // chain, and the receiver could not tell), so the message is encrypted
    // again.
    const xCrypt::eECIESSendPoint at = tx.GetSendPoint();
    static_cast<void>(Seal(tx, ahead_text));
    ASSERT_TRUE(tx.SetSendPoint(at));
    EXPECT_EQ(Open(rx, Seal(tx, other_text)), other_text);
    EXPECT_FALSE(tx.GetSendPoint() == at);
    EXPECT_EQ(Open(rx, Seal(tx, ahead_text)), ahead_text);
  }
}

TEST(ECIESChannel, ChannelsOnSeveralThreads) {
  constexpr int kThreads = 4;
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ok, t] {
      ChannelPair pair(kSecret + std::to_string(t));
      if (!pair.ok) return;
      const std::string text = "thread " + std::to_string(t);
      ok[t] = Open(*pair.atResponder, Seal(*pair.atInitiator, text)) == text &&
              Open(*pair.atInitiator, Seal(*pair.atResponder, text)) == text;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ok[t], 1) << t;
}

TEST(ECIESChannel, SizesAndTampering) {
  ChannelPair pair(kSecret);
  ASSERT_TRUE(pair.ok);
  xCrypt::eECIES& tx = *pair.atInitiator;
  xCrypt::eECIES& rx = *pair.atResponder;
  EXPECT_EQ(tx.GetEncryptedSize(20), 98u);
  EXPECT_EQ(tx.GetEncryptedSize(0), 0u);
  EXPECT_EQ(tx.GetDecryptedSize(98), 34u);
  EXPECT_EQ(tx.GetDecryptedSize(64), 0u);
  const std::string plain = RandomBytes(20, 1);
  std::string sealed(98, '\0');
  EXPECT_EQ(tx.Encrypt(&sealed[0], 97, plain.data(), 20), 0u);
  ASSERT_EQ(tx.Encrypt(&sealed[0], 98, plain.data(), 20), 98u);
  // Every single changed byte (ciphertext, trailer or tag) is refused, and a
  // refused message does not disturb the receiver's chain.
  for (size_t i = 0; i < sealed.size(); ++i) {
    std::string bad = sealed;
    bad[i] ^= 0x04;
    EXPECT_EQ(Open(rx, bad), "") << i;
  }
  EXPECT_EQ(Open(rx, sealed.substr(0, 64)), "");
  EXPECT_EQ(Open(rx, sealed.substr(0, 97)), "");
  char small[16];
  EXPECT_EQ(rx.Decrypt(small, sizeof small, sealed.data(), 98), 0u);  // capacity below 34
  EXPECT_EQ(Open(rx, sealed), plain);
}

TEST(ECIESProducer, OutputLayout) {
  xCrypt::eECIESAdvancedProducer p(kSecret, 1);
  ASSERT_TRUE(p.IsValid());
  EXPECT_EQ(p.GetOutputSize(), 601u);
  std::string out(601, '\0');
  EXPECT_EQ(p.GetOutput(&out[0], 600), 0u);
  EXPECT_EQ(p.GetOutput(nullptr, 601), 0u);
  ASSERT_EQ(p.GetOutput(&out[0], 601), 601u);
  const char last = out[600];
  xCrypt::eECIESAdvancedProducer::SwapBytePairs(&out[0], 601);
  EXPECT_EQ(out[600], last);  // the odd last byte stays in place
  const std::string keys = out.substr(0, 469);
  const std::string sig = out.substr(469, 132);
  std::set<std::string> distinct;
  for (int i = 0; i < 7; ++i) {
    const std::string key = keys.substr(67 * i, 67);
    EXPECT_TRUE(key[0] == 0x02 || key[0] == 0x03) << i;
    distinct.insert(key);
  }
  EXPECT_EQ(distinct.size(), 7u);
  const uint8_t* order = p.GetKeyOrder();
  for (int i = 0; i < 7; ++i) {
    const std::string key = keys.substr(67 * i, 67);
    EXPECT_EQ(xCrypt::eECC::Verify(keys.data(), 469, sig.data(), 132, key.data(), 67),
              i == order[3])
        << i;
  }
}

TEST(ECIESProducer, RefusesBadPeerOutput) {
  xCrypt::eECIESAdvancedProducer initiator(kSecret, 1);
  xCrypt::eECIESAdvancedProducer responder(kSecret, 0);
  const std::string good = Output(initiator);
  std::unique_ptr<xCrypt::eECIES> slot;
  std::string buffer = good + "x";
  EXPECT_FALSE(responder.ProcessPeerData(slot, &buffer[0], 600));
  EXPECT_FALSE(responder.ProcessPeerData(slot, &buffer[0], 602));
  EXPECT_FALSE(responder.ProcessPeerData(slot, nullptr, 601));
  // Any changed byte of the keys or of the signature is refused, and the
  // slot is left empty even if it held a channel before.
  for (size_t i = 0; i < 601; i += (i < 8 || i > 590 || (i > 460 && i < 480)) ? 1 : 23) {
    std::string bad = good;
    bad[i] ^= 0x20;
    slot = std::make_unique<xCrypt::eECIES>(std::string(32, 'a').data(),
                                            std::string(16, 'b').data(),
                                            std::string(64, 'c').data());
    EXPECT_FALSE(responder.ProcessPeerData(slot, &bad[0], 601)) << i;
    EXPECT_EQ(slot, nullptr);
  }
  buffer = good;
  EXPECT_TRUE(responder.ProcessPeerData(slot, &buffer[0], 601));
  EXPECT_NE(slot, nullptr);
}

// A peer with another secret expects its partner's signature from another
// key pair, so it refuses the output; where the expected signer matches by
// chance, the agreed keys still differ and no message opens. Each case of
// the table asserts which of the two refusals its secrets lead to.
TEST(ECIESProducer, DifferentSecretsGiveNoWorkingChannel) {
  int refusedOutputs = 0;
  for (int change = 1; change < 40; ++change) {
    // Both halves differ (an appended odd byte alone would change nothing:
    // the last byte of an odd-length secret is never used).
    std::string other = kSecret;
    other.front() = static_cast<char>(other.front() ^ change);
    other.back() = static_cast<char>(other.back() ^ change);
    SCOPED_TRACE(other);
    xCrypt::eECIESAdvancedProducer initiator(kSecret, 1);
    xCrypt::eECIESAdvancedProducer stranger(other, 0);
    ASSERT_TRUE(initiator.IsValid() && stranger.IsValid());
    // The signer the stranger expects, against the one the initiator used.
    uint8_t expected[4];
    if (!xCrypt::eECIESAdvancedProducer::DeriveKeyOrder(other, 1, expected)) continue;
    const bool signerMatches = expected[3] == initiator.GetKeyOrder()[3];
    std::string first = Output(initiator);
    std::unique_ptr<xCrypt::eECIES> slot;
    const bool accepted = stranger.ProcessPeerData(slot, &first[0], 601);
    EXPECT_EQ(accepted, signerMatches);
    if (!accepted) {
      EXPECT_EQ(slot, nullptr);
      ++refusedOutputs;
      continue;
    }
    std::unique_ptr<xCrypt::eECIES> back;
    std::string answer = Output(stranger);
    if (!initiator.ProcessPeerData(back, &answer[0], 601)) continue;
    // Mostly the tag is refused; where both secrets pick the same pairs for
    // the HMAC key but not for the cipher key, the text opens to noise. The
    // message never comes through either way.
    EXPECT_NE(Open(*slot, Seal(*back, "hello")), "hello");
    EXPECT_NE(Open(*back, Seal(*slot, "hello")), "hello");
  }
  EXPECT_GT(refusedOutputs, 0);
}

TEST(ECIESProducer, ShortSecretsMakeInvalidProducers) {
  for (const std::string& secret : {std::string(), std::string("x")}) {
    xCrypt::eECIESAdvancedProducer p(secret, 1);
    EXPECT_FALSE(p.IsValid());
    EXPECT_EQ(p.GetOutputSize(), 0u);
    char out[601];
    EXPECT_EQ(p.GetOutput(out, 601), 0u);
  }
  // Two bytes are enough: one for each side.
  ChannelPair pair("ab");
  EXPECT_TRUE(pair.ok);
}

// The key order, recomputed by Python from its definition: PBKDF2-HMAC-SHA256
// of the secret's half (952 iterations, no salt, 4 bytes), read little
// endian, scaled to 0..839 in single precision, decoded as a Lehmer code.
TEST(ECIESProducer, KeyOrderMatchesIndependentComputation) {
  if (!zvk_testing::HaveProgram("python3")) GTEST_SKIP() << "python3 not installed";
  const char* script =
      "import sys,hashlib,struct,math\n"
      "f32=lambda v: struct.unpack('<f', struct.pack('<f', v))[0]\n"
      "for arg in sys.argv[1:]:\n"
      "  s=bytes.fromhex(arg[1:]); h=len(s)//2\n"
      "  part = s[:h] if arg[0]=='1' else s[h:2*h]\n"
      "  v=int.from_bytes(hashlib.pbkdf2_hmac('sha256', part, b'', 952, 4), 'little')\n"
      "  m=math.floor(f32(f32(float(v)) * f32(840/2**32)))\n"
      "  free=list(range(7)); out=[]\n"
      "  for p in (120,20,4,1):\n"
      "    d=m//p; m-=d*p; out.append(free.pop(d))\n"
      "  print(''.join(map(str,out)))\n";
  std::string args;
  std::string expected;
  uint32_t seed = 1;
  std::set<std::string> seen;
  for (size_t n : {2u, 3u, 10u, 47u, 64u, 100u, 101u}) {
    for (int rep = 0; rep < 3; ++rep) {
      const std::string secret = RandomBytes(n, ++seed);
      for (uint8_t flag : {uint8_t{1}, uint8_t{0}}) {
        uint8_t order[4];
        ASSERT_TRUE(xCrypt::eECIESAdvancedProducer::DeriveKeyOrder(secret, flag, order));
        std::string digits;
        for (uint8_t o : order) {
          EXPECT_LT(o, 7);
          digits += static_cast<char>('0' + o);
        }
        EXPECT_EQ(std::set<char>(digits.begin(), digits.end()).size(), 4u);
        seen.insert(digits);
        expected += digits + "\n";
        args += std::string(" ") + (flag ? "1" : "0") + Hex(secret);
      }
    }
  }
  zvk_testing::TempDir dir;
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("order.py"), script));
  auto r = zvk_testing::RunCommand("python3 " + dir.Path("order.py") + args);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.output, expected);
  EXPECT_GT(seen.size(), 20u);  // 42 orders drawn from 840: not stuck on a few
  // The producer uses exactly this order for itself.
  xCrypt::eECIESAdvancedProducer p(kSecret, 0);
  uint8_t order[4];
  ASSERT_TRUE(xCrypt::eECIESAdvancedProducer::DeriveKeyOrder(kSecret, 0, order));
  EXPECT_EQ(std::string(order, order + 4),
            std::string(p.GetKeyOrder(), p.GetKeyOrder() + 4));
}

// The channel format, byte for byte: AES-256-CBC blocks (as openssl makes
// them, padding included) each followed by a trailer byte, then the
// HMAC-SHA3-512 of all of that.
TEST(ECIESChannel, FormatMatchesOpenssl) {
  if (!zvk_testing::HaveProgram("openssl")) GTEST_SKIP() << "openssl not installed";
  const std::string key = RandomBytes(32, 1);
  const std::string iv = RandomBytes(16, 2);
  const std::string mac = RandomBytes(64, 3);
  xCrypt::eECIES channel(key.data(), iv.data(), mac.data());
  ASSERT_TRUE(channel.IsValid());
  const std::string plain = RandomBytes(100, 4);
  const std::string sealed = Seal(channel, plain);
  ASSERT_EQ(sealed.size(), 7u * 17 + 64);
  const std::string body = sealed.substr(0, 119);
  zvk_testing::TempDir dir;
  std::string blocks;
  for (size_t i = 0; i < body.size(); i += 17) blocks += body.substr(i, 16);
  std::string padded = plain + std::string(12, '\x0c');
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("plain"), padded));
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("body"), body));
  auto enc = zvk_crypto_test::OpenSSL("enc -aes-256-cbc -nopad -K " + Hex(key) + " -iv " +
                                      Hex(iv) + " -in " + dir.Path("plain"));
  ASSERT_EQ(enc.status, 0);
  EXPECT_EQ(blocks, enc.output);
  auto tag = zvk_crypto_test::OpenSSL("dgst -sha3-512 -binary -mac HMAC -macopt hexkey:" +
                                      Hex(mac) + " " + dir.Path("body"));
  ASSERT_EQ(tag.status, 0);
  EXPECT_EQ(sealed.substr(119), tag.output);
}

// The agreed channel uses the keys Agree gives for the ordered pairs.
TEST(ECIESChannel, AgreedKeysFollowTheKeyOrder) {
  xCrypt::eECC a[3], b[3];
  std::string pa[3], pb[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(a[i].GetPublicKey(pa[i]));
    ASSERT_TRUE(b[i].GetPublicKey(pb[i]));
  }
  xCrypt::eECIES fromA(a[0], pb[0].data(), 67, a[1], pb[1].data(), 67, a[2], pb[2].data(), 67);
  xCrypt::eECIES fromB(b[0], pa[0].data(), 67, b[1], pa[1].data(), 67, b[2], pa[2].data(), 67);
  ASSERT_TRUE(fromA.IsValid() && fromB.IsValid());
  std::string keys[3];
  const unsigned sizes[3] = {32, 16, 64};
  for (int i = 0; i < 3; ++i) {
    keys[i].resize(sizes[i]);
    ASSERT_EQ(a[i].Agree(&keys[i][0], sizes[i], pb[i].data(), 67, nullptr, 0), sizes[i]);
  }
  xCrypt::eECIES known(keys[0].data(), keys[1].data(), keys[2].data());
  EXPECT_EQ(Open(known, Seal(fromB, "message")), "message");
  EXPECT_EQ(Open(fromA, Seal(known, "reply")), "reply");
  // A bad peer key makes the channel invalid.
  xCrypt::eECIES broken(a[0], pb[0].data(), 66, a[1], pb[1].data(), 67, a[2], pb[2].data(), 67);
  EXPECT_FALSE(broken.IsValid());
  EXPECT_EQ(broken.GetEncryptedSize(10), 0u);
  char out[128];
  EXPECT_EQ(broken.Encrypt(out, sizeof out, "x", 1), 0u);
}

}  // namespace
