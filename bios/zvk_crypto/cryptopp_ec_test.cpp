// Tests of the secp521r1 keys: raw sizes, ECDSA and ECDH, PEM forms, and
// interchange with the openssl command line in both directions.
#include "zvk_crypto/cryptopp_ec.h"

#include <cryptopp/dsa.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zvk_crypto/internal/crypto_test_support.h"
#include "testing/console_capture.h"
#include "zvk_crypto/internal/cryptopp_oracle.h"
#include "testing/console_capture.h"
#include "zvk_crypto/cryptopp_kdf.h"
#include "zvk_crypto/pem.h"

namespace {

using zvk_crypto_test::Hex;
using zvk_crypto_test::OpenSSL;
using zvk_crypto_test::RandomBytes;

std::string Raw(const xCrypt::eECC& key, bool priv) {
  std::string out;
  EXPECT_TRUE(priv ? key.GetPrivateKey(out) : key.GetPublicKey(out));
  return out;
}

std::string Sign(xCrypt::eECC& key, const std::string& message) {
  std::string sig(132, '\0');
  EXPECT_EQ(key.Sign(&sig[0], 132, message.data(), static_cast<unsigned>(message.size())), 132u);
  return sig;
}

bool Verify(const std::string& message, const std::string& sig, const std::string& pub) {
  return xCrypt::eECC::Verify(message.data(), static_cast<unsigned>(message.size()), sig.data(),
                              static_cast<unsigned>(sig.size()), pub.data(),
                              static_cast<unsigned>(pub.size()));
}

// The DER body of the first PEM block of a text.
std::string PemDer(const std::string& text) {
  xCrypt::ePemBlock block;
  EXPECT_TRUE(xCrypt::PemUnarmor(text, {}, block));
  return std::string(reinterpret_cast<const char*>(block.der.data()), block.der.size());
}

std::string ConvertSignature(const std::string& sig, CryptoPP::DSASignatureFormat from,
                             CryptoPP::DSASignatureFormat to) {
  // The P1363 form takes its field size from the buffer: exactly 132 bytes.
  std::string out(to == CryptoPP::DSA_P1363 ? 132 : 200, '\0');
  size_t n = CryptoPP::DSAConvertSignatureFormat(
      reinterpret_cast<CryptoPP::byte*>(&out[0]), out.size(), to,
      reinterpret_cast<const CryptoPP::byte*>(sig.data()), sig.size(), from);
  out.resize(n);
  return out;
}

TEST(ECC, SizesAndForms) {
  xCrypt::eECC key;
  ASSERT_TRUE(key.IsValid());
  EXPECT_TRUE(key.IsKeyValid());
  EXPECT_EQ(key.GetPrivateKeySize(), 66u);
  EXPECT_EQ(key.GetPublicKeySize(), 67u);
  const std::string pub = Raw(key, false);
  ASSERT_EQ(pub.size(), 67u);
  EXPECT_TRUE(pub[0] == 0x02 || pub[0] == 0x03);
  unsigned char buffer[67];
  EXPECT_EQ(key.GetPublicKey(buffer, 66), 0u);
  EXPECT_EQ(key.GetPrivateKey(buffer, 65), 0u);
  EXPECT_EQ(key.GetPrivateKey(nullptr, 66), 0u);
  // Rebuilt from its raw forms it is the same key.
  const std::string priv = Raw(key, true);
  xCrypt::eECC copy(priv.data(), 66, pub.data(), 67);
  ASSERT_TRUE(copy.IsValid());
  EXPECT_EQ(Raw(copy, true), priv);
  EXPECT_EQ(Raw(copy, false), pub);
  EXPECT_NE(Raw(xCrypt::eECC(), false), pub);
}

TEST(ECC, RawFormsThatDoNotDecodeGiveInvalidKeys) {
  xCrypt::eECC key;
  const std::string priv = Raw(key, true);
  std::string pub = Raw(key, false);
  std::string badPoint = pub;
  badPoint[0] = 0x05;
  std::string offCurve = pub;
  offCurve[0] = 0x04;  // claims uncompressed but has only 67 bytes
  const std::string zero(66, '\0');
  const std::string tooLarge(66, '\xff');  // above the group order
  EXPECT_FALSE(xCrypt::eECC(priv.data(), 66, badPoint.data(), 67).IsValid());
  EXPECT_FALSE(xCrypt::eECC(priv.data(), 66, offCurve.data(), 67).IsValid());
  EXPECT_FALSE(xCrypt::eECC(zero.data(), 66, pub.data(), 67).IsValid());
  EXPECT_FALSE(xCrypt::eECC(tooLarge.data(), 66, pub.data(), 67).IsValid());
  EXPECT_FALSE(xCrypt::eECC(nullptr, 66, pub.data(), 67).IsValid());
  EXPECT_FALSE(xCrypt::eECC(priv.data(), 66, pub.data(), 0).IsValid());
  xCrypt::eECC invalid(zero.data(), 66, pub.data(), 67);
  EXPECT_EQ(invalid.GetPrivateKeySize(), 0u);
  std::string out = "x";
  EXPECT_TRUE(invalid.GetPublicKey(out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(invalid.GetPublicKeyPEM(out));
}

// A private key with the public key of another pair is refused in every
// form that takes both keys; before, such a pair reported valid yet made
// signatures its own public key did not verify.
TEST(ECC, PairWithAnotherPairsPublicKeyIsRefused) {
  xCrypt::eECC a, b;
  const std::string aPriv = Raw(a, true), bPub = Raw(b, false);
  std::string aPrivPem, aPubPem, bPubPem;
  ASSERT_TRUE(a.GetPrivateKeyPEM(aPrivPem, "pw"));
  ASSERT_TRUE(a.GetPublicKeyPEM(aPubPem));
  ASSERT_TRUE(b.GetPublicKeyPEM(bPubPem));
  zvk_testing::ConsoleCapture console;
  xCrypt::eECC raw(aPriv.data(), 66, bPub.data(), 67);
  xCrypt::eECC pem(aPrivPem, bPubPem, "pw");
  for (xCrypt::eECC* mixed : {&raw, &pem}) {
    EXPECT_FALSE(mixed->IsValid());
    EXPECT_FALSE(mixed->IsKeyValid());
    unsigned char sig[132];
    EXPECT_EQ(mixed->Sign(sig, sizeof sig, "m", 1), 0u);
  }
  EXPECT_TRUE(console.Contains("does not belong to the private key"));
  // The matching pairs still load, from raw and from PEM.
  const std::string aPub = Raw(a, false);
  EXPECT_TRUE(xCrypt::eECC(aPriv.data(), 66, aPub.data(), 67).IsKeyValid());
  EXPECT_TRUE(xCrypt::eECC(aPrivPem, aPubPem, "pw").IsKeyValid());
}

TEST(ECC, SignAndVerify) {
  xCrypt::eECC key;
  const std::string pub = Raw(key, false);
  const std::string message = RandomBytes(1000, 1);
  std::string sig(132, '\0');
  EXPECT_EQ(key.Sign(&sig[0], 131, message.data(), 1000), 0u);
  EXPECT_EQ(key.Sign(&sig[0], 132, message.data(), 0), 0u);
  ASSERT_EQ(key.Sign(&sig[0], 132, message.data(), 1000), 132u);
  EXPECT_TRUE(Verify(message, sig, pub));
  EXPECT_NE(Sign(key, message), sig);  // a random nonce every time

  std::string changed = message;
  changed[500] ^= 0x01;
  EXPECT_FALSE(Verify(changed, sig, pub));
  std::string badSig = sig;
  badSig[131] ^= 0x80;
  EXPECT_FALSE(Verify(message, badSig, pub));
  EXPECT_FALSE(Verify(message, sig.substr(0, 131), pub));
  EXPECT_FALSE(Verify(message, sig, Raw(xCrypt::eECC(), false)));
  EXPECT_FALSE(Verify(message, sig, std::string(67, '\x02')));
  EXPECT_FALSE(Verify(message, sig, ""));
}

TEST(ECC, AgreementIsSymmetric) {
  xCrypt::eECC a, b;
  const std::string pa = Raw(a, false);
  const std::string pb = Raw(b, false);
  for (unsigned length : {4u, 16u, 32u, 64u}) {
    for (const std::string& salt : {std::string(), std::string("salt")}) {
      std::string x(length, '\0'), y(length, '\0');
      ASSERT_EQ(a.Agree(&x[0], length, pb.data(), 67, salt.data(),
                        static_cast<unsigned>(salt.size())),
                length);
      ASSERT_EQ(b.Agree(&y[0], length, pa.data(), 67, salt.data(),
                        static_cast<unsigned>(salt.size())),
                length);
      EXPECT_EQ(x, y);
    }
  }
  const std::string viaRaw = xCrypt::ECDHSharedSecret(32, Raw(a, true), pb);
  std::string direct(32, '\0');
  ASSERT_EQ(a.Agree(&direct[0], 32, pb.data(), 67, nullptr, 0), 32u);
  EXPECT_EQ(viaRaw, direct);
  EXPECT_EQ(xCrypt::ECDHSharedSecret(32, "", pb), "");
  EXPECT_EQ(xCrypt::ECDHSharedSecret(32, Raw(a, true), ""), "");
}

TEST(ECC, AgreementRefusals) {
  xCrypt::eECC a, b;
  const std::string priv = Raw(a, true);
  const std::string pub = Raw(b, false);
  unsigned char out[32];
  // Uncompressed peer key (133 bytes, starts with 0x04): only 67 bytes are
  // read as a compressed point, which does not decode.
  std::string pem;
  ASSERT_TRUE(b.GetPublicKeyPEM(pem));
  const std::string spki = PemDer(pem);
  const std::string uncompressed = spki.substr(spki.size() - 133);
  ASSERT_EQ(uncompressed[0], 0x04);
  EXPECT_EQ(xCrypt::ECDHAgree(out, 32, priv.data(), 66, uncompressed.data(), 133, nullptr, 0), 0u);
  EXPECT_EQ(xCrypt::ECDHAgree(out, 32, priv.data(), 65, pub.data(), 67, nullptr, 0), 0u);
  EXPECT_EQ(xCrypt::ECDHAgree(out, 32, priv.data(), 66, pub.data(), 66, nullptr, 0), 0u);
  EXPECT_EQ(xCrypt::ECDHAgree(out, 0, priv.data(), 66, pub.data(), 67, nullptr, 0), 0u);
  EXPECT_EQ(xCrypt::ECDHAgree(nullptr, 32, priv.data(), 66, pub.data(), 67, nullptr, 0), 0u);
  std::string notOnCurve = pub;
  for (int i = 0; i < 50; ++i) {  // some x have no point; find one
    notOnCurve[66] = static_cast<char>(i);
    if (!zvk_crypto_oracle::PointOnCurve(notOnCurve)) break;
  }
  ASSERT_FALSE(zvk_crypto_oracle::PointOnCurve(notOnCurve));
  EXPECT_EQ(xCrypt::ECDHAgree(out, 32, priv.data(), 66, notOnCurve.data(), 67, nullptr, 0), 0u);
  // A longer buffer is read for its first 67 bytes.
  const std::string longer = pub + "extra";
  EXPECT_EQ(xCrypt::ECDHAgree(out, 32, priv.data(), 66, longer.data(), 72, nullptr, 0), 32u);
}

TEST(ECC, PemFormsAndCompression) {
  xCrypt::eECC key;
  std::string pub, priv, sealed;
  ASSERT_TRUE(key.GetPublicKeyPEM(pub));
  ASSERT_TRUE(key.GetPrivateKeyPEM(priv, ""));
  ASSERT_TRUE(key.GetPrivateKeyPEM(sealed, "pw"));
  EXPECT_EQ(pub.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
  EXPECT_EQ(priv.rfind("-----BEGIN EC PRIVATE KEY-----\n", 0), 0u);
  EXPECT_NE(sealed.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
  // A generated key writes its point uncompressed.
  std::string der = PemDer(pub);
  EXPECT_EQ(der.size(), 158u);
  EXPECT_EQ(der[der.size() - 133], 0x04);

  xCrypt::eECC fromPem(priv, pub, "");
  ASSERT_TRUE(fromPem.IsValid());
  EXPECT_EQ(Raw(fromPem, true), Raw(key, true));
  EXPECT_EQ(Raw(fromPem, false), Raw(key, false));
  xCrypt::eECC fromSealed(sealed, "pw");
  ASSERT_TRUE(fromSealed.IsValid());
  EXPECT_EQ(Raw(fromSealed, false), Raw(key, false));  // computed from the private key
  EXPECT_FALSE(xCrypt::eECC(sealed, "").IsValid());
  EXPECT_FALSE(xCrypt::eECC(sealed, pub, "").IsValid());
  EXPECT_FALSE(xCrypt::eECC(priv, "", "").IsValid());
  EXPECT_FALSE(xCrypt::eECC("", "").IsValid());
  EXPECT_FALSE(xCrypt::eECC(pub, "").IsValid());  // a public key is no private key

  // A key built from raw bytes writes its point compressed.
  const std::string rawPriv = Raw(key, true);
  const std::string rawPub = Raw(key, false);
  xCrypt::eECC raw(rawPriv.data(), 66, rawPub.data(), 67);
  std::string rawPem;
  ASSERT_TRUE(raw.GetPublicKeyPEM(rawPem));
  der = PemDer(rawPem);
  EXPECT_EQ(der.size(), 90u);
  EXPECT_EQ(der.substr(der.size() - 67), rawPub);
  xCrypt::eECC back(priv, rawPem, "");
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(Raw(back, false), rawPub);
}

TEST(ECCKeysGenerator, EmptyUntilGenerated) {
  xCrypt::eECCKeysGenerator gen;
  EXPECT_EQ(gen.GetKind(), xCrypt::eAsyncKeysGenerator::kEC);
  EXPECT_FALSE(gen.IsValid());
  EXPECT_EQ(gen.GetPrivateKeySize(), 0u);
  EXPECT_EQ(gen.GetPublicKeySize(), 0u);
  std::string out = "untouched";
  EXPECT_TRUE(gen.GetPrivateKey(out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(gen.GetPublicKey(out));
  EXPECT_EQ(out, "");
  out = "untouched";
  EXPECT_FALSE(gen.GetPublicKeyPEM(out));
  EXPECT_FALSE(gen.GetPrivateKeyPEM(out, ""));
  EXPECT_EQ(out, "untouched");

  ASSERT_TRUE(gen.Generate());
  EXPECT_TRUE(gen.IsValid());
  std::string priv, pub, pubPem, privPem;
  ASSERT_TRUE(gen.GetPrivateKey(priv));
  ASSERT_TRUE(gen.GetPublicKey(pub));
  ASSERT_TRUE(gen.GetPublicKeyPEM(pubPem));
  ASSERT_TRUE(gen.GetPrivateKeyPEM(privPem, "secret"));
  EXPECT_EQ(priv.size(), 66u);
  EXPECT_EQ(pub.size(), 67u);
  xCrypt::eECC loaded(privPem, pubPem, "secret");
  ASSERT_TRUE(loaded.IsValid());
  EXPECT_EQ(Raw(loaded, true), priv);
  ASSERT_TRUE(gen.Generate());
  std::string next;
  ASSERT_TRUE(gen.GetPublicKey(next));
  EXPECT_NE(next, pub);
}

// Each thread works on its own objects; nothing in the layer is shared
// behind their backs (run under ThreadSanitizer too).
TEST(ECC, ThreadsWorkIndependently) {
  xCrypt::eECC peer;
  const std::string peerPub = Raw(peer, false);
  const std::string peerPriv = Raw(peer, true);
  constexpr int kThreads = 4;
  std::vector<std::string> keys(kThreads), agreed(kThreads), theirs(kThreads);
  std::vector<int> verified(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        xCrypt::eECC own;
        const std::string message = "message " + std::to_string(t);
        verified[t] += Verify(message, Sign(own, message), Raw(own, false));
        keys[t] = Raw(own, false);
        agreed[t] = xCrypt::ECDHSharedSecret(32, Raw(own, true), peerPub);
        theirs[t] = xCrypt::ECDHSharedSecret(32, peerPriv, keys[t]);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(verified[t], 3);
    EXPECT_EQ(agreed[t].size(), 32u);
    EXPECT_EQ(agreed[t], theirs[t]);
  }
}

// Keys and signatures move between this code and openssl in both directions.
class ECCOpenssl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvk_testing::HaveProgram("openssl")) GTEST_SKIP() << "openssl not installed";
  }
  std::string Path(const std::string& name) { return dir_.Path(name); }
  bool Write(const std::string& name, const std::string& data) {
    return zvk_testing::WriteFile(Path(name), data);
  }
  std::string Read(const std::string& name) { return zvk_testing::ReadFile(Path(name)); }

  zvk_testing::TempDir dir_;
};

TEST_F(ECCOpenssl, OpensslKeysLoadHere) {
  ASSERT_EQ(OpenSSL("ecparam -name secp521r1 -genkey -noout -out " + Path("sec1.pem")).status, 0);
  ASSERT_EQ(OpenSSL("pkcs8 -topk8 -nocrypt -in " + Path("sec1.pem") + " -out " + Path("p8.pem"))
                .status,
            0);
  ASSERT_EQ(OpenSSL("ec -in " + Path("sec1.pem") + " -aes256 -passout pass:pw -out " +
                    Path("enc.pem"))
                .status,
            0);
  ASSERT_EQ(OpenSSL("ec -in " + Path("sec1.pem") + " -pubout -out " + Path("pub.pem")).status, 0);
  ASSERT_EQ(OpenSSL("ec -in " + Path("sec1.pem") +
                    " -pubout -conv_form compressed -outform DER -out " + Path("pubc.der"))
                .status,
            0);
  ASSERT_EQ(OpenSSL("ec -in " + Path("sec1.pem") + " -outform DER -out " + Path("sec1.der")).status,
            0);
  const std::string compressed = Read("pubc.der").substr(Read("pubc.der").size() - 67);
  const std::string exponent = Read("sec1.der").substr(8, 66);  // the OCTET STRING of 66 bytes

  const std::string pub = Read("pub.pem");
  for (const char* file : {"sec1.pem", "p8.pem", "enc.pem"}) {
    SCOPED_TRACE(file);
    xCrypt::eECC key(Read(file), pub, "pw");
    ASSERT_TRUE(key.IsValid());
    EXPECT_TRUE(key.IsKeyValid());
    EXPECT_EQ(Raw(key, true), exponent);
    EXPECT_EQ(Raw(key, false), compressed);
    xCrypt::eECC derived(Read(file), "pw");
    ASSERT_TRUE(derived.IsValid());
    EXPECT_EQ(Raw(derived, false), compressed);
  }
  // The compressed SPKI form and the "EC PUBLIC KEY" label load too.
  const std::string der = Read("pubc.der");
  xCrypt::eECC c(Read("sec1.pem"), xCrypt::PemArmor("EC PUBLIC KEY", der.data(), der.size()), "");
  ASSERT_TRUE(c.IsValid());
  EXPECT_EQ(Raw(c, false), compressed);

  // Keys on another curve are refused.
  ASSERT_EQ(OpenSSL("ecparam -name prime256v1 -genkey -noout -out " + Path("p256.pem")).status, 0);
  ASSERT_EQ(OpenSSL("ec -in " + Path("p256.pem") + " -pubout -out " + Path("p256pub.pem")).status,
            0);
  zvk_testing::ConsoleCapture console;
  EXPECT_FALSE(xCrypt::eECC(Read("p256.pem"), "").IsValid());
  EXPECT_FALSE(xCrypt::eECC(Read("sec1.pem"), Read("p256pub.pem"), "").IsValid());
  EXPECT_TRUE(console.Contains("not a secp521r1 key"));
}

// openssl's default encrypted form of private keys (PKCS #8 with PBES2)
// loads through the same code as for RSA keys; a wrong or missing password
// is refused.
TEST_F(ECCOpenssl, EncryptedPkcs8KeysLoad) {
  ASSERT_EQ(OpenSSL("ecparam -name secp521r1 -genkey -noout -out " + Path("sec1.pem")).status, 0);
  ASSERT_EQ(OpenSSL("ec -in " + Path("sec1.pem") + " -pubout -out " + Path("pub.pem")).status, 0);
  ASSERT_EQ(OpenSSL("pkcs8 -topk8 -v2 aes-256-cbc -passout pass:pw -in " + Path("sec1.pem") +
                    " -out " + Path("enc8.pem"))
                .status,
            0);
  const std::string text = Read("enc8.pem");
  ASSERT_NE(text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
  const xCrypt::eECC plain(Read("sec1.pem"), "");
  ASSERT_TRUE(plain.IsValid());
  xCrypt::eECC both(text, Read("pub.pem"), "pw");
  xCrypt::eECC derived(text, "pw");
  for (const xCrypt::eECC* key : {&both, &derived}) {
    ASSERT_TRUE(key->IsValid());
    EXPECT_EQ(Raw(*key, true), Raw(plain, true));
    EXPECT_EQ(Raw(*key, false), Raw(plain, false));
  }
  zvk_testing::ConsoleCapture console;
  EXPECT_FALSE(xCrypt::eECC(text, "wrong").IsValid());
  EXPECT_FALSE(xCrypt::eECC(text, "").IsValid());
  EXPECT_FALSE(xCrypt::eECC(text, Read("pub.pem"), "").IsValid());
}

TEST_F(ECCOpenssl, KeysWrittenHereOpenWithOpenssl) {
  xCrypt::eECC key;
  std::string priv, sealed, pub;
  ASSERT_TRUE(key.GetPrivateKeyPEM(priv, ""));
  ASSERT_TRUE(key.GetPrivateKeyPEM(sealed, "pass phrase"));
  ASSERT_TRUE(key.GetPublicKeyPEM(pub));
  ASSERT_TRUE(Write("priv.pem", priv) && Write("sealed.pem", sealed) && Write("pub.pem", pub));
  ASSERT_EQ(OpenSSL("ec -in " + Path("priv.pem") + " -check -noout").status, 0);
  ASSERT_EQ(OpenSSL("ec -in " + Path("sealed.pem") +
                    " -passin 'pass:pass phrase' -outform DER -out " + Path("sealed.der"))
                .status,
            0);
  EXPECT_EQ(Read("sealed.der"), PemDer(priv));
  EXPECT_EQ(Read("sealed.der").substr(8, 66), Raw(key, true));
  EXPECT_NE(OpenSSL("ec -in " + Path("sealed.pem") + " -passin pass:other -noout").status, 0);
  // openssl derives the same public key from the private key.
  ASSERT_EQ(OpenSSL("ec -in " + Path("priv.pem") + " -pubout -out " + Path("pub2.pem")).status, 0);
  EXPECT_EQ(PemDer(Read("pub2.pem")), PemDer(pub));
}

TEST_F(ECCOpenssl, SignaturesVerifyBothWays) {
  xCrypt::eECC key;
  std::string priv, pub;
  ASSERT_TRUE(key.GetPrivateKeyPEM(priv, ""));
  ASSERT_TRUE(key.GetPublicKeyPEM(pub));
  ASSERT_TRUE(Write("priv.pem", priv) && Write("pub.pem", pub));
  for (size_t n : {1u, 469u, 5000u}) {
    SCOPED_TRACE(n);
    const std::string message = RandomBytes(n, static_cast<uint32_t>(n));
    ASSERT_TRUE(Write("msg", message));
    // Ours, checked by openssl.
    const std::string sig = Sign(key, message);
    ASSERT_TRUE(Write("sig.der", ConvertSignature(sig, CryptoPP::DSA_P1363, CryptoPP::DSA_DER)));
    auto r = OpenSSL("dgst -sha512 -verify " + Path("pub.pem") + " -signature " + Path("sig.der") +
                     " " + Path("msg"));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Verified OK"), std::string::npos);
    // openssl's, checked here.
    ASSERT_EQ(OpenSSL("dgst -sha512 -sign " + Path("priv.pem") + " -out " + Path("theirs.der") +
                      " " + Path("msg"))
                  .status,
              0);
    const std::string theirs =
        ConvertSignature(Read("theirs.der"), CryptoPP::DSA_DER, CryptoPP::DSA_P1363);
    ASSERT_EQ(theirs.size(), 132u);
    EXPECT_TRUE(Verify(message, theirs, Raw(key, false)));
  }
}

TEST_F(ECCOpenssl, SharedValueMatchesOpensslDerive) {
  xCrypt::eECC a, b;
  std::string aPriv, bPub;
  ASSERT_TRUE(a.GetPrivateKeyPEM(aPriv, ""));
  ASSERT_TRUE(b.GetPublicKeyPEM(bPub));
  ASSERT_TRUE(Write("a.pem", aPriv) && Write("b.pem", bPub));
  ASSERT_EQ(OpenSSL("pkeyutl -derive -inkey " + Path("a.pem") + " -peerkey " + Path("b.pem") +
                    " -out " + Path("z"))
                .status,
            0);
  const std::string z = Read("z");
  ASSERT_EQ(z.size(), 66u);
  std::string ours(32, '\0');
  const std::string bRaw = Raw(b, false);
  ASSERT_EQ(a.Agree(&ours[0], 32, bRaw.data(), 67, nullptr, 0), 32u);
  EXPECT_EQ(ours, xCrypt::DeriveKey(32, z, "", xCrypt::kDeriveFast));
}

}  // namespace
