// Sealing and opening sensitive fields with real RSA keys made by openssl,
// cross-checked against openssl's own RSA-OAEP.
#include "sw/sw_field_crypto.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <memory>
#include <string>

#include "zvk_crypto/cryptopp_rsa.h"
#include "sw/sw_msgs.h"
#include "sw/sw_msgs_test_support.h"
#include "testing/hex_text.h"
#include "testing/temp_dir.h"

namespace xTransportClientSW {
namespace {

using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

// Two 2048-bit key pairs made once for the suite.
class SwFieldCrypto : public ::testing::Test {
 protected:
  // Runs once, before the first test. Without openssl it returns before dir_ is set, and SetUp
  // reads that null as the sign to skip.
  static void SetUpTestSuite() {
    if (!zvk_testing::HaveProgram("openssl")) return;
    dir_ = new zvk_testing::TempDir;
    for (int i = 0; i < 2; ++i) {
      // Pair 0 serves encoder_ and decoder_, pair 1 only other_decoder_. OpensslAgreesBothWays
      // builds the names k0.pem and k0.pub again, so the naming here must stay in step with it.
      const std::string priv = dir_->Path("k" + std::to_string(i) + ".pem");
      const std::string pub = dir_->Path("k" + std::to_string(i) + ".pub");
      ASSERT_EQ(RunCommand("openssl genrsa -out " + ShellQuote(priv) + " 2048 2>/dev/null").status, 0);
      ASSERT_EQ(RunCommand("openssl rsa -in " + ShellQuote(priv) + " -pubout -out " +
                           ShellQuote(pub) + " 2>/dev/null")
                    .status,
                0);
      // The key texts stay in memory, so each test can build its own coders without running
      // openssl again.
      private_[i] = zvk_testing::ReadFile(priv);
      public_[i] = zvk_testing::ReadFile(pub);
    }
  }
  // Deleting a null dir_ does nothing, so this also holds when openssl was not found.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body does not run, so no test meets the null
    // coders.
    if (dir_ == nullptr) GTEST_SKIP() << "no openssl";
    encoder_ = std::make_unique<xCrypt::eRSAEncoder>(public_[0]);
    decoder_ = std::make_unique<xCrypt::eRSADecoder>(private_[0], "");
    // This is the private key of pair 1, while encoder_ seals for pair 0, so a sealed text must
    // not open here.
    other_decoder_ = std::make_unique<xCrypt::eRSADecoder>(private_[1], "");
    ASSERT_TRUE(encoder_->IsValid());
    ASSERT_TRUE(decoder_->IsValid());
  }

  // Uses EXPECT_TRUE because an ASSERT macro cannot stand in a function that returns a value.
  // After a failed seal the test goes on with whatever hex holds.
  static std::string Seal(xCrypt::eRSAEncoder* encoder, const std::string& plain) {
    std::string hex;
    EXPECT_TRUE(SealField(encoder, plain, hex));
    return hex;
  }

  // The keys are static because SetUpTestSuite fills them before a fixture object exists. The
  // coders below are built anew for each test.
  static zvk_testing::TempDir* dir_;
  static std::string private_[2];
  static std::string public_[2];
  std::unique_ptr<xCrypt::eRSAEncoder> encoder_;
  std::unique_ptr<xCrypt::eRSADecoder> decoder_;
  std::unique_ptr<xCrypt::eRSADecoder> other_decoder_;
};

zvk_testing::TempDir* SwFieldCrypto::dir_ = nullptr;
std::string SwFieldCrypto::private_[2];
std::string SwFieldCrypto::public_[2];

TEST_F(SwFieldCrypto, SealedTextsAreLowerCaseHexAndOpenBack) {
  // One text fits a single RSA block and the other needs several. For 16 bytes (16 + 213) / 214
  // gives 1 block, for 500 bytes 713 / 214 gives 3.
  for (const std::string& plain : {std::string("user@example.com"), std::string(500, 'z')}) {
    const std::string hex = Seal(encoder_.get(), plain);
    // 256-byte blocks of at most 214 plaintext bytes each.
    const size_t blocks = (plain.size() + 213) / 214;
    // Each 256-byte block takes 512 hex digits, so the two texts seal to 512 and 1536. The 214 is
    // the 256-byte modulus less two 20-byte SHA-1 digests and 2 bytes of OAEP overhead.
    EXPECT_EQ(hex.size(), blocks * 512);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::string opened;
    EXPECT_TRUE(OpenField(decoder_.get(), hex, opened));
    EXPECT_EQ(opened, plain);
    // Upper-case digits open too.
    std::string upper = hex;
    // The cast to unsigned char is needed because toupper is undefined for a negative char. Only
    // the digits a to f change.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(OpenField(decoder_.get(), upper, opened));
    EXPECT_EQ(opened, plain);
  }
}

TEST_F(SwFieldCrypto, OpensslAgreesBothWays) {
  const std::string plain = "approve-code-hash-0123456789";
  // Ours sealed, openssl opens.
  const std::string sealed = dir_->Path("sealed.bin");
  // pkeyutl reads raw ciphertext, so the hex is turned back into bytes before it goes to the file.
  ASSERT_TRUE(zvk_testing::WriteFile(sealed, zvk_testing::FromHexText(Seal(encoder_.get(), plain))));
  // OAEP has to be named because pkeyutl otherwise assumes PKCS#1 v1.5 padding.
  const auto opened = RunCommand("openssl pkeyutl -decrypt -inkey " +
                                 ShellQuote(dir_->Path("k0.pem")) +
                                 " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 -in " +
                                 ShellQuote(sealed));
  ASSERT_EQ(opened.status, 0);
  EXPECT_EQ(opened.output, plain);
  // openssl sealed, ours opens.
  const std::string input = dir_->Path("plain.txt");
  ASSERT_TRUE(zvk_testing::WriteFile(input, plain));
  // No digest is named here, since openssl's default for OAEP is SHA-1 too. od -v prints repeated
  // lines in full instead of shortening them to a star, and tr joins everything into one unbroken
  // run of lower-case hex.
  const auto theirs = RunCommand("openssl pkeyutl -encrypt -pubin -inkey " +
                                 ShellQuote(dir_->Path("k0.pub")) +
                                 " -pkeyopt rsa_padding_mode:oaep -in " + ShellQuote(input) +
                                 " | od -An -v -tx1 | tr -d ' \\n'");
  ASSERT_EQ(theirs.status, 0);
  std::string mine;
  EXPECT_TRUE(OpenField(decoder_.get(), theirs.output, mine));
  EXPECT_EQ(mine, plain);
}

TEST_F(SwFieldCrypto, EmptyStaysEmptyAndNonEmptyNeverGoesOutEmpty) {
  // The outputs start as "stale" so that the checks prove the functions clear them, not merely
  // that they leave them alone.
  std::string hex = "stale";
  EXPECT_TRUE(SealField(nullptr, "", hex));
  EXPECT_EQ(hex, "");
  std::string plain = "stale";
  EXPECT_TRUE(OpenField(nullptr, "", plain));
  EXPECT_EQ(plain, "");

  // No key of the service yet, or one that is not a public key.
  EXPECT_FALSE(SealField(nullptr, "secret", hex));
  EXPECT_EQ(hex, "");
  // This encoder exists but holds no usable key, which is a different refusal from the null
  // pointer above.
  xCrypt::eRSAEncoder broken("not a key");
  EXPECT_FALSE(SealField(&broken, "secret", hex));
  EXPECT_EQ(hex, "");
}

TEST_F(SwFieldCrypto, FieldsThatDoNotOpenAreErrors) {
  const std::string good = Seal(encoder_.get(), "value");
  std::string flipped = good;
  // Swaps one digit for another valid one, so length and alphabet stay right and only the
  // decryption can notice the change.
  flipped[100] = flipped[100] == '0' ? '1' : '0';
  struct eCase {
    const char* what;
    std::string hex;
    xCrypt::eRSADecoder* decoder;
  };
  // Each case breaks one thing. Dropping a digit leaves 511, an odd count; "zz" keeps all 512 but
  // is not hex; 510 digits are valid hex but only 255 bytes, one short of a block.
  const eCase cases[] = {
      {"odd length", good.substr(1), decoder_.get()},
      {"not hex", "zz" + good.substr(2), decoder_.get()},
      {"short block", good.substr(0, 510), decoder_.get()},
      {"another key", good, other_decoder_.get()},
      {"no decoder", good, nullptr},
      {"flipped byte", flipped, decoder_.get()},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string plain = "stale";
    EXPECT_FALSE(OpenField(c.decoder, c.hex, plain));
    EXPECT_EQ(plain, "");
  }
}

TEST_F(SwFieldCrypto, SessionKeysHoldAtLeastThirtyTwoBytes) {
  std::string key;
  // 31 bytes is one below kSessionKeySize. Seal checks that sealing succeeds, so it is the length
  // rule that refuses the key.
  EXPECT_FALSE(OpenSessionKey(decoder_.get(), Seal(encoder_.get(), std::string(31, 'k')), key));
  EXPECT_EQ(key, "");
  EXPECT_FALSE(OpenSessionKey(decoder_.get(), "", key));
  EXPECT_TRUE(OpenSessionKey(decoder_.get(), Seal(encoder_.get(), std::string(32, 'k')), key));
  EXPECT_EQ(key, std::string(32, 'k'));
  // A longer key is returned whole, not cut to 32 bytes.
  EXPECT_TRUE(OpenSessionKey(decoder_.get(), Seal(encoder_.get(), std::string(48, 'q')), key));
  EXPECT_EQ(key.size(), 48u);
}

TEST_F(SwFieldCrypto, WholeMessagesSealAndOpenTheirSealedFieldsOnly) {
  auto reg = AdoptRef(static_cast<eMsgRegister*>(eMsgRegister::Create()));
  reg->loginEmail = "user@example.com";
  reg->appType = xBase::eAppType::DESKTOP_WINDOWS;
  reg->deviceInfo = "device-info";
  reg->deviceDesc = "";
  // Sealing works in place: from here until OpenFields the members hold hex instead of their plain
  // texts.
  ASSERT_TRUE(SealFields(*reg, encoder_.get()));
  EXPECT_EQ(reg->loginEmail.size(), 512u);
  EXPECT_EQ(reg->deviceInfo.size(), 512u);
  EXPECT_EQ(reg->deviceDesc, "");
  EXPECT_EQ(reg->appType, xBase::eAppType::DESKTOP_WINDOWS);
  ASSERT_TRUE(OpenFields(*reg, decoder_.get()));
  EXPECT_EQ(reg->loginEmail, "user@example.com");
  EXPECT_EQ(reg->deviceInfo, "device-info");
  // Without the service's key the message is refused, not sent with holes.
  EXPECT_FALSE(SealFields(*reg, nullptr));
  reg = nullptr;

  // Nothing sealed to do: fine without keys.
  auto empty = AdoptRef(static_cast<eMsgAuthSet*>(eMsgAuthSet::Create()));
  EXPECT_TRUE(SealFields(*empty, nullptr));
  empty = nullptr;

  // The session key of an upload answer: long enough, or a protocol error.
  auto ack = AdoptRef(static_cast<eMsgResourceUploadSessionCreateAck*>(
      eMsgResourceUploadSessionCreateAck::Create()));
  // "L" is not hex, so the successful OpenFields below also shows that link is not handled as a
  // sealed field.
  ack->link = "L";
  ack->dgSessionKey = Seal(encoder_.get(), std::string(32, 's'));
  EXPECT_TRUE(OpenFields(*ack, decoder_.get()));
  EXPECT_EQ(ack->dgSessionKey, std::string(32, 's'));
  // The 16 bytes decrypt correctly, so the refusal shows that OpenFields applies the session-key
  // length rule itself.
  ack->dgSessionKey = Seal(encoder_.get(), std::string(16, 's'));
  EXPECT_FALSE(OpenFields(*ack, decoder_.get()));
  // OpenSessionKey alone refuses an empty text, but OpenFields has to let it pass, or every
  // failure answer would become a protocol error.
  ack->dgSessionKey = "";  // a failure answer carries none
  EXPECT_TRUE(OpenFields(*ack, decoder_.get()));
  ack = nullptr;

  const auto restore = AdoptRef(static_cast<eMsgAuthRestoreStartAck*>(eMsgAuthRestoreStartAck::Create()));
  // The test sets no other field, so one bad text is enough to fail the whole list.
  restore->userPhoneNumberMasked = "not hex at all";
  EXPECT_FALSE(OpenFields(*restore, decoder_.get()));
}

// A plain TEST without the fixture: no keys are needed, so it runs without openssl too.
TEST(SwRequiredFields, SuccessAnswersWithoutTheirKeyAreUnusable) {
  struct eCase {
    const char* what;
    int32_t type;
    int32_t result;
    bool with_key;
    bool lacks;
  };
  // Results 0 and 1 both count as success, so a missing key matters there. Results -1 and -2 are
  // failures, and INT_MAX is the unset value, which is not a success although it is positive.
  const eCase cases[] = {
      {"auth set ack success, no key", M_AUTH_SET_ACK, 0, false, true},
      {"auth set ack success, key", M_AUTH_SET_ACK, 0, true, false},
      {"auth set ack failure, no key", M_AUTH_SET_ACK, -1, false, false},
      {"auth check ack obsolete, no key", M_AUTH_CHECK_ACK, 1, false, true},
      {"connect ack success, no key", M_CONNECT_ACK, 0, false, true},
      {"create ack unset result, no key", M_RESOURCE_CREATE_ACK, INT_MAX, false, false},
      {"download ack success, key", M_RESOURCE_DOWNLOAD_SESSION_CREATE_ACK, 0, true, false},
      {"upload ack success, no key", M_RESOURCE_UPLOAD_SESSION_CREATE_ACK, 0, false, true},
      {"check ack failure, no key", M_RESOURCE_CHECK_ACK, -2, false, false},
      {"no result field at all", M_RESOURCE_CREATE, 0, false, false},
  };
  // Sets every result field and every required field.
  class eSetter : public eFieldVisitor {
   public:
    // Setting values through the field list lets one class serve all the message types of the
    // table.
    eSetter(int32_t result, bool key) : result_(result), key_(key) {}

   protected:
    void OnEnum(const eFieldInfo& f, const eEnumRef& v) override {
      // The name is a const char*, so it is made a std::string to compare the characters and not
      // the pointers.
      if (std::string(f.name) == "result") v.Set(result_);
    }
    void OnString(const eFieldInfo& f, std::string& v) override {
      if (f.Has(kFieldRequiredOnSuccess)) v = key_ ? "k" : "";
    }

   private:
    int32_t result_;
    bool key_;
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto msg = AdoptRef(static_cast<eMsg*>(MsgCreate(c.type)));
    ASSERT_NE(msg, nullptr);
    eSetter setter(c.result, c.with_key);
    msg->VisitFields(setter);
    EXPECT_EQ(LacksRequiredField(*msg), c.lacks);
  }
}

}  // namespace
}  // namespace xTransportClientSW
