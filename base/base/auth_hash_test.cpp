#include "base/auth_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "zvk_base/text_functions.h"

namespace {

// The same derivation written independently in Python: both texts reversed
// and combined with the mask 0x9d shifted left by one bit per byte, then
// PBKDF2-HMAC-SHA256 with 952 iterations from hashlib. Each request is a
// line "length text-hex salt-hex" (hex lets any bytes pass the shell); the
// answer is one hex line per request.
struct HashRequest {
  unsigned length;
  std::string text;
  std::string salt;
};

std::vector<std::string> PythonHashes(const std::vector<HashRequest>& requests) {
  const std::string script =
      "import hashlib, sys\n"
      "def unmask(b):\n"
      "    out = bytearray()\n"
      "    for i, c in enumerate(reversed(b)):\n"
      "        out.append(c ^ ((0x9d << i) & 0xff if i < 8 else 0))\n"
      "    return bytes(out)\n"
      "for line in sys.argv[1].split(';'):\n"
      "    n, t, s = line.split(',')\n"
      "    t = unmask(bytes.fromhex(t))\n"
      "    s = unmask(bytes.fromhex(s))\n"
      "    print(hashlib.pbkdf2_hmac('sha256', t, s, 952, int(n)).hex())\n";
  std::string lines;
  for (const HashRequest& r : requests) {
    if (!lines.empty()) lines += ';';
    lines += std::to_string(r.length) + "," + ToHex(r.text) + "," + ToHex(r.salt);
  }
  const auto result = zvk_testing::RunCommand("python3 -c " + zvk_testing::ShellQuote(script) +
                                              " " + zvk_testing::ShellQuote(lines));
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> hashes;
  std::string current;
  for (char c : result.output) {
    if (c == '\n') {
      hashes.push_back(current);
      current.clear();
    } else if (c != '\r') {
      current.push_back(c);
    }
  }
  return hashes;
}

TEST(AuthHashTest, ProtocolConstants) {
  // Peers compute the same hash: these values are part of the protocol.
  EXPECT_EQ(xBase::kHashMaskKey, 0x9d);
  EXPECT_EQ(xBase::kHashIterations, 952);
  EXPECT_EQ(xBase::kHash64Length, 64u);
}

TEST(AuthHashTest, MatchesAnIndependentPbkdf2) {
  if (!zvk_testing::HaveProgram("python3")) GTEST_SKIP() << "python3 not found";
  struct Case {
    std::string text;
    std::string salt;
  } cases[] = {
      {"correct horse battery staple", "someone@example.org"},
      {"pw", ""},
      {"a", "b"},
      {"exactly8", "12345678"},
      {"longer than the eight masked bytes of the transform", "x"},
      {std::string("\x00\xff\x80 bytes", 9), std::string("\x01\x02\x00", 3)},
      {"\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c", "\xe7\x94\xa8\xe6\x88\xb7"},
  };
  std::vector<HashRequest> requests;
  for (const Case& c : cases) {
    for (unsigned length : {64u, 1u, 32u, 100u}) requests.push_back({length, c.text, c.salt});
  }
  const std::vector<std::string> expected = PythonHashes(requests);
  ASSERT_EQ(expected.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    const HashRequest& r = requests[i];
    SCOPED_TRACE(ToHex(r.text) + " / " + ToHex(r.salt) + " / " + std::to_string(r.length));
    const std::string key = r.length == 64 ? xBase::MakeHash64(r.text, r.salt)
                                           : xBase::MakeHash(r.length, r.text, r.salt);
    ASSERT_EQ(key.size(), r.length);
    EXPECT_EQ(ToHex(key), expected[i]);
    if (r.length == 64) {
      EXPECT_EQ(xBase::MakeHash(64, r.text, r.salt), key);
    }
  }
}

TEST(AuthHashTest, DeterministicAndOrderSensitive) {
  const std::string a = xBase::MakeHash64("secret", "login@example.org");
  EXPECT_EQ(a, xBase::MakeHash64("secret", "login@example.org"));
  EXPECT_NE(a, xBase::MakeHash64("login@example.org", "secret"));
  EXPECT_NE(a, xBase::MakeHash64("secret", "Login@example.org"));
  EXPECT_NE(a, xBase::MakeHash64("secreT", "login@example.org"));
  // A shorter key is the first bytes of the longer one (PBKDF2 blocks).
  EXPECT_EQ(xBase::MakeHash(32, "secret", "login@example.org"), a.substr(0, 32));
}

TEST(AuthHashTest, FailuresGiveEmptyResults) {
  EXPECT_EQ(xBase::MakeHash64("", "salt"), "");
  EXPECT_EQ(xBase::MakeHash(32, "", ""), "");
  EXPECT_EQ(xBase::MakeHash(0, "text", "salt"), "");
}

}  // namespace
