#include "zvk_crypto/cryptopp_rsa.h"

#include <gtest/gtest.h>

#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>

#include <memory>
#include <random>
#include <string>

#include "zvk_crypto/internal/crypto_test_support.h"
#include "testing/console_capture.h"
#include "testing/temp_dir.h"

namespace {

using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

std::string Pattern(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// One 2048-bit pair made by our generator, shared by the tests of this file.
class RsaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    generator_ = new xCrypt::eRSAKeysGenerator(2048);
    ASSERT_TRUE(generator_->Generate());
    ASSERT_TRUE(generator_->GetPublicKeyPEM(public_pem_));
    ASSERT_TRUE(generator_->GetPrivateKeyPEM(private_pem_, ""));
  }
  static void TearDownTestSuite() {
    delete generator_;
    generator_ = nullptr;
  }

  static xCrypt::eRSAKeysGenerator* generator_;
  static std::string public_pem_;
  static std::string private_pem_;
};
xCrypt::eRSAKeysGenerator* RsaTest::generator_ = nullptr;
std::string RsaTest::public_pem_;
std::string RsaTest::private_pem_;

TEST(RsaGenerator, SizeZeroIsNeverValid) {
  xCrypt::eRSAKeysGenerator generator(0);
  EXPECT_FALSE(generator.IsValid());
  EXPECT_FALSE(generator.Generate());
  EXPECT_FALSE(generator.IsValid());
  std::string out = "untouched";
  EXPECT_FALSE(generator.GetPublicKeyPEM(out));
  EXPECT_FALSE(generator.GetPrivateKeyPEM(out, ""));
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(generator.GetPublicKeySize(), 0u);
  // The string forms of a generator without a key: empty and true.
  EXPECT_TRUE(generator.GetPublicKey(out));
  EXPECT_TRUE(out.empty());
}

TEST_F(RsaTest, GeneratedPairWorksThroughPemAndRawForms) {
  EXPECT_TRUE(generator_->IsValid());
  EXPECT_EQ(generator_->GetKind(), xCrypt::eAsyncKeysGenerator::kRSA);
  EXPECT_TRUE(StartsWith(public_pem_, "-----BEGIN PUBLIC KEY-----\n"));
  EXPECT_TRUE(StartsWith(private_pem_, "-----BEGIN RSA PRIVATE KEY-----\n"));

  xCrypt::eRSAEncoder encoder(public_pem_);
  xCrypt::eRSADecoder decoder(private_pem_, "");
  ASSERT_TRUE(encoder.IsValid());
  ASSERT_TRUE(decoder.IsValid());
  EXPECT_TRUE(encoder.IsKeyValid());
  EXPECT_TRUE(decoder.IsKeyValid());
  EXPECT_EQ(encoder.GetModulusSize(), 256u);
  EXPECT_EQ(encoder.GetKey(), public_pem_);
  EXPECT_EQ(decoder.GetKey(), private_pem_);

  std::string raw_public, raw_private;
  ASSERT_TRUE(generator_->GetPublicKey(raw_public));
  ASSERT_TRUE(generator_->GetPrivateKey(raw_private));
  EXPECT_EQ(raw_public.size(), generator_->GetPublicKeySize());
  EXPECT_EQ(raw_private.size(), generator_->GetPrivateKeySize());
  EXPECT_EQ(static_cast<unsigned char>(raw_public[0]), 0x30u);  // SEQUENCE

  // The coders' raw keys are the generator's.
  std::string key(encoder.GetKeySize(), '\0');
  EXPECT_EQ(encoder.GetKey(&key[0], static_cast<unsigned>(key.size())), key.size());
  EXPECT_EQ(key, raw_public);
  EXPECT_EQ(encoder.GetKey(&key[0], static_cast<unsigned>(key.size()) - 1), 0u);
  EXPECT_EQ(encoder.GetKey(nullptr, 100000), 0u);
  key.assign(decoder.GetKeySize(), '\0');
  EXPECT_EQ(decoder.GetKey(&key[0], static_cast<unsigned>(key.size())), key.size());
  EXPECT_EQ(key, raw_private);

  xCrypt::eRSAEncoder raw_encoder(raw_public.data(), static_cast<unsigned>(raw_public.size()));
  xCrypt::eRSADecoder raw_decoder(raw_private.data(), static_cast<unsigned>(raw_private.size()));
  ASSERT_TRUE(raw_encoder.IsValid());
  ASSERT_TRUE(raw_decoder.IsValid());

  const std::string secret = Pattern(100, 1);
  EXPECT_EQ(raw_decoder.ProcessString(encoder.ProcessString(secret)), secret);
  EXPECT_EQ(decoder.ProcessString(raw_encoder.ProcessString(secret)), secret);
}

TEST_F(RsaTest, PasswordProtectedPrivateKey) {
  std::string pem;
  ASSERT_TRUE(generator_->GetPrivateKeyPEM(pem, "s3cret"));
  EXPECT_NE(pem.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
  EXPECT_NE(pem.find("DEK-Info: AES-256-CBC,"), std::string::npos);
  EXPECT_TRUE(xCrypt::eRSADecoder(pem, "s3cret").IsValid());

  // Failures are reported, without the password.
  zvk_testing::ConsoleCapture console;
  EXPECT_FALSE(xCrypt::eRSADecoder(pem, "").IsValid());
  EXPECT_TRUE(console.Contains("CryptoPP exception: PEM_Load: the RSA private key is encrypted"));
  console.Clear();
  EXPECT_FALSE(xCrypt::eRSADecoder(pem, "wrong-pw").IsValid());
  EXPECT_TRUE(console.Contains("CryptoPP exception: PEM_Load: cannot decrypt"));
  for (const auto& line : console.lines()) EXPECT_EQ(line.find("wrong-pw"), std::string::npos);

  // Whatever the wrong password: also those whose decryption happens to end
  // in a valid padding (about one in 256) are reported as a wrong password.
  for (int i = 0; i < 1000; ++i) {
    console.Clear();
    const std::string wrong = "wrong-" + std::to_string(i);
    ASSERT_FALSE(xCrypt::eRSADecoder(pem, wrong).IsValid()) << wrong;
    ASSERT_TRUE(console.Contains("CryptoPP exception: PEM_Load: cannot decrypt")) << wrong;
  }
}

TEST_F(RsaTest, BlockSizes) {
  xCrypt::eRSAEncoder encoder(public_pem_);
  xCrypt::eRSADecoder decoder(private_pem_, "");
  const struct {
    unsigned plain;
    unsigned sealed;
  } cases[] = {{1, 256}, {214, 256}, {215, 512}, {428, 512}, {429, 768}, {1000, 1280}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(encoder.GetOutputSize(c.plain), c.sealed);
    const std::string plain = Pattern(c.plain, c.plain);
    const std::string sealed = encoder.ProcessString(plain);
    ASSERT_EQ(sealed.size(), c.sealed);
    EXPECT_EQ(decoder.GetOutputSize(c.sealed), c.sealed / 256 * 214);
    EXPECT_EQ(decoder.ProcessString(sealed), plain);
  }
  EXPECT_EQ(encoder.GetOutputSize(0), 0u);
  EXPECT_EQ(decoder.GetOutputSize(0), 0u);
  EXPECT_EQ(decoder.GetOutputSize(256), 214u);
  EXPECT_TRUE(encoder.ProcessString("").empty());
  EXPECT_EQ(encoder.GetOutputSize(0xFFFFFFFFu), 0u);  // would not fit in 32 bits

  // Fresh randomness per block: equal inputs give different outputs.
  EXPECT_NE(encoder.ProcessString("same"), encoder.ProcessString("same"));
}

TEST_F(RsaTest, ProcessRefusesBadArguments) {
  xCrypt::eRSAEncoder encoder(public_pem_);
  xCrypt::eRSADecoder decoder(private_pem_, "");
  const std::string plain = Pattern(215, 3);
  std::string out(512, '\0');
  EXPECT_EQ(encoder.Process(&out[0], 511, plain.data(), 215), 0u);
  EXPECT_EQ(encoder.Process(nullptr, 512, plain.data(), 215), 0u);
  EXPECT_EQ(encoder.Process(&out[0], 512, nullptr, 215), 0u);
  ASSERT_EQ(encoder.Process(&out[0], 512, plain.data(), 215), 512u);

  std::string back(428, '\0');
  EXPECT_EQ(decoder.Process(&back[0], 427, out.data(), 512), 0u);
  EXPECT_EQ(decoder.Process(&back[0], 428, out.data(), 511), 0u);  // not whole blocks
  EXPECT_EQ(decoder.Process(&back[0], 428, out.data(), 300), 0u);
  ASSERT_EQ(decoder.Process(&back[0], 428, out.data(), 512), 215u);
  EXPECT_EQ(back.substr(0, 215), plain);

  // A corrupted block fails the whole call.
  out[300] ^= 1;
  EXPECT_EQ(decoder.Process(&back[0], 428, out.data(), 512), 0u);
}

TEST_F(RsaTest, OtherKeyCannotDecrypt) {
  xCrypt::eRSAKeysGenerator other(2048);
  ASSERT_TRUE(other.Generate());
  std::string other_private;
  ASSERT_TRUE(other.GetPrivateKeyPEM(other_private, ""));
  xCrypt::eRSAEncoder encoder(public_pem_);
  xCrypt::eRSADecoder wrong(other_private, "");
  ASSERT_TRUE(wrong.IsValid());
  const std::string sealed = encoder.ProcessString(Pattern(50, 4));
  ASSERT_EQ(sealed.size(), 256u);
  std::string out(214, '\0');
  EXPECT_EQ(wrong.Process(&out[0], 214, sealed.data(), 256), 0u);
}

TEST_F(RsaTest, WrongKeyKindsAndGarbageMakeInvalidCoders) {
  zvk_testing::ConsoleCapture console;
  EXPECT_FALSE(xCrypt::eRSAEncoder(private_pem_).IsValid());
  EXPECT_TRUE(console.Contains("CryptoPP exception: PEM_Load: no RSA public key found"));
  EXPECT_FALSE(xCrypt::eRSADecoder(public_pem_, "").IsValid());
  EXPECT_FALSE(xCrypt::eRSAEncoder("").IsValid());
  EXPECT_FALSE(xCrypt::eRSAEncoder("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")
                   .IsValid());
  EXPECT_FALSE(xCrypt::eRSAEncoder(nullptr, 10).IsValid());
  EXPECT_FALSE(xCrypt::eRSAEncoder("x", 0).IsValid());
  EXPECT_FALSE(xCrypt::eRSADecoder("\x30\x03\x02\x01\x00", 5).IsValid());

  std::string raw_public;
  ASSERT_TRUE(generator_->GetPublicKey(raw_public));
  std::string trailing = raw_public + "x";
  EXPECT_FALSE(
      xCrypt::eRSAEncoder(trailing.data(), static_cast<unsigned>(trailing.size())).IsValid());
  EXPECT_FALSE(
      xCrypt::eRSAEncoder(raw_public.data(), static_cast<unsigned>(raw_public.size() - 1))
          .IsValid());

  xCrypt::eRSAEncoder invalid("");
  EXPECT_EQ(invalid.GetOutputSize(10), 0u);
  EXPECT_EQ(invalid.GetKeySize(), 0u);
  EXPECT_TRUE(invalid.GetKey().empty());
  EXPECT_TRUE(invalid.ProcessString("abc").empty());
}

TEST(RsaKeyValidation, FullValidationCatchesInconsistentKey) {
  // A private key whose parts pass the cheap checks but do not fit together.
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::InvertibleRSAFunction key;
  key.Initialize(rng, 1024);
  CryptoPP::InvertibleRSAFunction bad;
  bad.Initialize(key.GetModulus(), key.GetPublicExponent(),
                 key.GetPrivateExponent() + CryptoPP::Integer(2), key.GetPrime1(),
                 key.GetPrime2(), key.GetModPrime1PrivateExponent(),
                 key.GetModPrime2PrivateExponent(), key.GetMultiplicativeInverseOfPrime2ModPrime1());
  CryptoPP::ByteQueue queue;
  bad.DEREncodePrivateKey(queue);
  std::string der(static_cast<size_t>(queue.MaxRetrievable()), '\0');
  queue.Get(reinterpret_cast<CryptoPP::byte*>(&der[0]), der.size());

  xCrypt::eRSADecoder decoder(der.data(), static_cast<unsigned>(der.size()));
  EXPECT_TRUE(decoder.IsValid());
  EXPECT_FALSE(decoder.IsKeyValid());
}

// ---------------------------------------------------------------------------
// Cross-checks against the openssl command-line tool.

class RsaOpenSslTest : public RsaTest {
 protected:
  void SetUp() override {
    if (!zvk_testing::HaveProgram("openssl")) GTEST_SKIP() << "openssl not found";
  }
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  std::string Q(const std::string& name) const { return ShellQuote(dir_.Path(name)); }
  // Runs an openssl command; its standard output, or a failure.
  std::string OpenSsl(const std::string& args) {
    auto r = RunCommand("openssl " + args + " 2>" + Q("stderr.txt"));
    EXPECT_EQ(r.status, 0) << "openssl " << args << "\n"
                           << zvk_testing::ReadFile(Path("stderr.txt"));
    return r.output;
  }

  zvk_testing::TempDir dir_;
};

TEST_F(RsaOpenSslTest, OaepBothWaysWithMultipleBlocks) {
  const std::string key_file = Path("key.pem");
  ASSERT_TRUE(zvk_testing::WriteFile(key_file, private_pem_));
  ASSERT_TRUE(zvk_testing::WriteFile(Path("pub.pem"), public_pem_));
  const std::string oaep = " -pkeyopt rsa_padding_mode:oaep";

  // Ours -> openssl: each 256-byte block decrypts on its own.
  const std::string plain = Pattern(214 * 2 + 37, 11);
  xCrypt::eRSAEncoder encoder(public_pem_);
  const std::string sealed = encoder.ProcessString(plain);
  ASSERT_EQ(sealed.size(), 3u * 256);
  std::string opened;
  for (size_t i = 0; i < sealed.size(); i += 256) {
    ASSERT_TRUE(zvk_testing::WriteFile(Path("block.bin"), sealed.substr(i, 256)));
    opened += OpenSsl("pkeyutl -decrypt -inkey " + Q("key.pem") + oaep + " -in " + Q("block.bin"));
  }
  EXPECT_EQ(opened, plain);

  // openssl -> ours: chunks of the largest block size, concatenated.
  std::string theirs;
  for (size_t i = 0; i < plain.size(); i += 214) {
    ASSERT_TRUE(zvk_testing::WriteFile(Path("chunk.bin"), plain.substr(i, 214)));
    const std::string block = OpenSsl("pkeyutl -encrypt -pubin -inkey " + Q("pub.pem") + oaep +
                                      " -in " + Q("chunk.bin"));
    ASSERT_EQ(block.size(), 256u);
    theirs += block;
  }
  xCrypt::eRSADecoder decoder(private_pem_, "");
  EXPECT_EQ(decoder.ProcessString(theirs), plain);
}

TEST_F(RsaOpenSslTest, OurPemFilesOpenInOpenSsl) {
  std::string encrypted;
  ASSERT_TRUE(generator_->GetPrivateKeyPEM(encrypted, "pass phrase"));
  ASSERT_TRUE(zvk_testing::WriteFile(Path("enc.pem"), encrypted));
  ASSERT_TRUE(zvk_testing::WriteFile(Path("plain.pem"), private_pem_));
  ASSERT_TRUE(zvk_testing::WriteFile(Path("pub.pem"), public_pem_));

  const std::string modulus = OpenSsl("rsa -in " + Q("plain.pem") + " -noout -modulus");
  ASSERT_FALSE(modulus.empty());
  EXPECT_EQ(OpenSsl("rsa -in " + Q("enc.pem") + " -passin " + ShellQuote("pass:pass phrase") +
                    " -noout -modulus"),
            modulus);
  EXPECT_EQ(OpenSsl("rsa -pubin -in " + Q("pub.pem") + " -noout -modulus"), modulus);
  EXPECT_NE(OpenSsl("rsa -in " + Q("plain.pem") + " -check -noout").find("RSA key ok"),
            std::string::npos);
  auto wrong = RunCommand("openssl rsa -in " + Q("enc.pem") +
                          " -passin pass:wrong -noout 2>/dev/null");
  EXPECT_NE(wrong.status, 0);

  // The raw private key is PKCS #1 DER, the raw public key RSAPublicKey DER.
  std::string raw_private, raw_public;
  ASSERT_TRUE(generator_->GetPrivateKey(raw_private));
  ASSERT_TRUE(generator_->GetPublicKey(raw_public));
  ASSERT_TRUE(zvk_testing::WriteFile(Path("priv.der"), raw_private));
  ASSERT_TRUE(zvk_testing::WriteFile(Path("pub.der"), raw_public));
  EXPECT_EQ(OpenSsl("rsa -inform DER -in " + Q("priv.der") + " -noout -modulus"), modulus);
  EXPECT_EQ(OpenSsl("rsa -RSAPublicKey_in -inform DER -in " + Q("pub.der") + " -noout -modulus"),
            modulus);
  // The exponent is 17.
  EXPECT_NE(OpenSsl("rsa -in " + Q("plain.pem") + " -noout -text").find("publicExponent: 17"),
            std::string::npos);
}

TEST_F(RsaOpenSslTest, KeysWrittenByOpenSslLoad) {
  OpenSsl("genrsa -out " + Q("genrsa.pem") + " 2048");
  const struct {
    const char* file;
    const char* command;  // %in% is genrsa.pem; the output goes to `file`
    const char* first_line;
    bool is_private;
    const char* password;
  } cases[] = {
      {"genrsa.pem", nullptr, "-----BEGIN PRIVATE KEY-----", true, ""},
      {"trad.pem", "rsa -traditional -in %in%", "-----BEGIN RSA PRIVATE KEY-----", true, ""},
      {"trad_aes256.pem", "rsa -traditional -aes256 -in %in% -passout pass:pw",
       "-----BEGIN RSA PRIVATE KEY-----", true, "pw"},
      {"trad_aes128.pem", "rsa -traditional -aes128 -in %in% -passout pass:pw",
       "-----BEGIN RSA PRIVATE KEY-----", true, "pw"},
      {"pkcs8_enc.pem", "pkey -aes256 -in %in% -passout pass:pw",
       "-----BEGIN ENCRYPTED PRIVATE KEY-----", true, "pw"},
      {"pkcs8_sha512.pem",
       "pkcs8 -topk8 -v2 aes-128-cbc -v2prf hmacWithSHA512 -in %in% -passout pass:pw",
       "-----BEGIN ENCRYPTED PRIVATE KEY-----", true, "pw"},
      {"pkcs8_des3_sha1.pem", "pkcs8 -topk8 -v2 des3 -v2prf hmacWithSHA1 -in %in% -passout pass:pw",
       "-----BEGIN ENCRYPTED PRIVATE KEY-----", true, "pw"},
      {"spki.pem", "pkey -pubout -in %in%", "-----BEGIN PUBLIC KEY-----", false, ""},
      {"pkcs1_pub.pem", "rsa -RSAPublicKey_out -in %in%", "-----BEGIN RSA PUBLIC KEY-----", false,
       ""},
  };
  const std::string modulus = OpenSsl("rsa -in " + Q("genrsa.pem") + " -noout -modulus");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.command != nullptr) {
      std::string cmd = c.command;
      cmd.replace(cmd.find("%in%"), 4, Q("genrsa.pem"));
      OpenSsl(cmd + " -out " + Q(c.file));
    }
    const std::string text = zvk_testing::ReadFile(Path(c.file));
    ASSERT_TRUE(StartsWith(text, c.first_line)) << text.substr(0, 64);
    if (c.is_private) {
      xCrypt::eRSADecoder decoder(text, c.password);
      ASSERT_TRUE(decoder.IsValid());
      EXPECT_TRUE(decoder.IsKeyValid());
      if (*c.password != 0) {
        EXPECT_FALSE(xCrypt::eRSADecoder(text, "").IsValid());
        EXPECT_FALSE(xCrypt::eRSADecoder(text, "px").IsValid());
      }
      // The decoder's clear PKCS #1 text is the same key for openssl.
      ASSERT_TRUE(zvk_testing::WriteFile(Path("back.pem"), decoder.GetKey()));
      EXPECT_EQ(OpenSsl("rsa -in " + Q("back.pem") + " -noout -modulus"), modulus);
      // And it decrypts what openssl encrypts with the public half.
      ASSERT_TRUE(zvk_testing::WriteFile(Path("msg.bin"), "hello"));
      const std::string sealed =
          OpenSsl("pkeyutl -encrypt -inkey " + Q("genrsa.pem") +
                  " -pkeyopt rsa_padding_mode:oaep -in " + Q("msg.bin"));
      EXPECT_EQ(decoder.ProcessString(sealed), "hello");
    } else {
      xCrypt::eRSAEncoder encoder(text);
      ASSERT_TRUE(encoder.IsValid());
      ASSERT_TRUE(zvk_testing::WriteFile(Path("back.pem"), encoder.GetKey()));
      EXPECT_EQ(OpenSsl("rsa -pubin -in " + Q("back.pem") + " -noout -modulus"), modulus);
      ASSERT_TRUE(zvk_testing::WriteFile(Path("sealed.bin"), encoder.ProcessString("hello")));
      EXPECT_EQ(OpenSsl("pkeyutl -decrypt -inkey " + Q("genrsa.pem") +
                        " -pkeyopt rsa_padding_mode:oaep -in " + Q("sealed.bin")),
                "hello");
    }
  }
}

TEST_F(RsaOpenSslTest, OtherAlgorithmsAreRefused) {
  OpenSsl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + Q("ec.pem"));
  OpenSsl("pkey -in " + Q("ec.pem") + " -pubout -out " + Q("ec_pub.pem"));
  EXPECT_FALSE(xCrypt::eRSADecoder(zvk_testing::ReadFile(Path("ec.pem")), "").IsValid());
  EXPECT_FALSE(xCrypt::eRSAEncoder(zvk_testing::ReadFile(Path("ec_pub.pem"))).IsValid());
}

}  // namespace
