#include "zvk_email_base/mime_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvk_email_base/mime_encoder.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"

namespace xEmail {
namespace {

// 2020-05-19 14:05:09 read as UTC.
constexpr int64_t kMay19 = 1589897109;

std::string Message(const std::string& headers, const std::string& body = "Body\r\n") {
  return headers + "\r\n" + body;
}

std::string GroupsText(const std::vector<eEmailGroup>& groups) { return ListText(groups); }

TEST(MimeDecoderTest, DateZones) {
  struct Case {
    const char* date;
    int64_t utc;
  };
  const std::vector<Case> cases = {
      {"Tue, 19 May 2020 14:05:09 +0300", kMay19 - 3 * 3600},
      {"Tue, 19 May 2020 14:05:09 -0130", kMay19 + 5400},
      {"Tue, 19 May 2020 14:05:09 +0000", kMay19},
      {"Tue, 19 May 2020 14:05:09 -0000", kMay19},
      {"19 May 2020 14:05:09 +0545", kMay19 - (5 * 3600 + 45 * 60)},
      {"Tue, 19 May 2020 14:05:09 +0300 (MSK)", kMay19 - 3 * 3600},
      {"Tue, 19 May 2020 14:05 +0200", kMay19 - 9 - 2 * 3600},
      {"Tue, 19 May 2020 14:05:09 GMT", kMay19},
      // libetpan reads the obsolete zone "UT" as +0001.
      {"Tue, 19 May 2020 14:05:09 UT", kMay19 - 60},
      {"Tue, 19 May 2020 14:05:09 EST", kMay19 + 5 * 3600},
      {"Tue, 19 May 2020 14:05:09 EDT", kMay19 + 4 * 3600},
      {"Tue, 19 May 2020 14:05:09 CST", kMay19 + 6 * 3600},
      {"Tue, 19 May 2020 14:05:09 PDT", kMay19 + 7 * 3600},
      {"Tue, 19 May 2020 14:05:09 PST", kMay19 + 8 * 3600},
      {"Tue, 19 May 2020 14:05:09 Z", kMay19},
      {"Tue, 19 May 2020 14:05:09", kMay19},
      // Two- and three-digit years as RFC 5322 reads them.
      {"Tue, 19 May 20 14:05:09 +0000", kMay19},
      {"Tue, 19 May 120 14:05:09 +0000", kMay19},
      {"Wed, 19 May 99 14:05:09 +0000", 927122709},
      {"not a date at all", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    eMimeDecoder decoder;
    ASSERT_TRUE(decoder.Decode(Message(std::string("Date: ") + c.date + "\r\nSubject: x\r\n")));
    EXPECT_EQ(decoder.header.origDate, c.utc);
  }
  eMimeDecoder no_date;
  ASSERT_TRUE(no_date.Decode(Message("Subject: x\r\n")));
  EXPECT_EQ(no_date.header.origDate, 0);
}

TEST(MimeDecoderTest, DateArithmetic) {
  EXPECT_EQ(MimeDateToUtc(1970, 1, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(MimeDateToUtc(2020, 5, 19, 14, 5, 9, 300), kMay19 - 3 * 3600);
  EXPECT_EQ(MimeDateToUtc(2020, 5, 19, 14, 5, 9, -130), kMay19 + 5400);
  EXPECT_EQ(MimeDateToUtc(2000, 2, 29, 0, 0, 0, 0), 951782400);
  EXPECT_EQ(MimeDateToUtc(1969, 12, 31, 23, 59, 59, 0), -1);
  EXPECT_EQ(MimeDateToUtc(2020, 13, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(MimeDateToUtc(2020, 1, 1, 25, 0, 0, 0), 0);
}

TEST(MimeDecoderTest, EncodedWords) {
  struct Case {
    const char* raw;
    const char* decoded;
  };
  const std::vector<Case> cases = {
      {"plain subject, unchanged", "plain subject, unchanged"},
      {"=?UTF-8?B?0J/RgNC40LLQtdGC?=", "Привет"},
      {"=?utf-8?q?caf=C3=A9_au_lait?=", "café au lait"},
      {"=?ISO-8859-1?Q?Andr=E9?= Pirard", "André Pirard"},
      {"=?KOI8-R?B?8NLJ18XU?=", "Привет"},
      {"=?windows-1251?B?z/Do4uXy?=", "Привет"},
      {"=?ISO-2022-JP?B?GyRCJEskTyQ3JEYkSxsoQg==?=", "にはしてに"},
      {"=?Shift_JIS?B?k/qWe4zq?=", "日本語"},
      {"=?GB2312?B?1tDOxA==?=", "中文"},
      {"=?UTF-8?B?SGVsbG8g?= =?UTF-8?B?V29ybGQ=?=", "Hello World"},
      {"=?UTF-8?Q?a?=\r\n =?UTF-8?Q?b?=", "ab"},
      // An empty subject, as writers put it, stays empty.
      {"", ""},
      {"   ", ""},
      {"\t\r\n ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    eMimeDecoder decoder;
    ASSERT_TRUE(decoder.Decode(Message(std::string("Subject: ") + c.raw + "\r\n")));
    EXPECT_EQ(decoder.header.subject, c.decoded);
  }
  EXPECT_EQ(MimeDecodeText(nullptr), "");
  EXPECT_EQ(MimeDecodeText(""), "");
  EXPECT_EQ(MimeDecodeText(" "), "");
  EXPECT_EQ(MimeDecodeText(" \r\n\t"), "");
}

TEST(MimeDecoderTest, AddressesAndGroups) {
  const std::string text = Message(
      "From: =?UTF-8?B?0JDQu9C40YHQsA==?= <alice@example.org>, bob@example.com\r\n"
      "To: Team: ann@example.com, \"Ben B.\" <ben@example.com>;, solo@example.com\r\n"
      "Cc: carl@example.com, \"Dora\" <dora@example.com>\r\n"
      "Bcc: Undisclosed recipients:;\r\n"
      "Message-ID: <abc.123@example.org>\r\n"
      "In-Reply-To: <first@example.org> <second@example.org>\r\n"
      "References: <r1@example.org> <r2@example.org> <r3@example.org>\r\n"
      "Subject: =?UTF-8?B?0J/RgNC40LLQtdGC?= =?UTF-8?B?LCDQvNC40YA=?=\r\n");
  eMimeDecoder decoder;
  ASSERT_TRUE(decoder.Decode(text));
  const eEmailHeader& h = decoder.header;
  EXPECT_EQ(ListText(h.from),
            "size/2, items/(name/Алиса, address/alice@example.org, name/, "
            "address/bob@example.com)");
  EXPECT_EQ(GroupsText(h.to),
            "size/2, items/(name/Team, addresses/(size/2, items/(name/, address/ann@example.com, "
            "name/Ben B., address/ben@example.com)), name/, addresses/(size/1, items/(name/, "
            "address/solo@example.com)))");
  EXPECT_EQ(GroupsText(h.cc),
            "size/2, items/(name/, addresses/(size/1, items/(name/, address/carl@example.com)), "
            "name/, addresses/(size/1, items/(name/Dora, address/dora@example.com)))");
  EXPECT_EQ(GroupsText(h.bcc), "size/1, items/(name/Undisclosed recipients, addresses/(size/0))");
  EXPECT_EQ(h.message_id, "abc.123@example.org");
  EXPECT_EQ(h.in_reply_to, (std::vector<std::string>{"first@example.org", "second@example.org"}));
  EXPECT_EQ(h.references,
            (std::vector<std::string>{"r1@example.org", "r2@example.org", "r3@example.org"}));
  EXPECT_EQ(h.subject, "Привет, мир");
  EXPECT_EQ(decoder.content, "Body\r\n");

  // A later field of a kind replaces an earlier one.
  eMimeDecoder twice;
  ASSERT_TRUE(
      twice.Decode(Message("Subject: first\r\nTo: a@example.com\r\nSubject: second\r\n"
                           "To: b@example.com\r\n")));
  EXPECT_EQ(twice.header.subject, "second");
  ASSERT_EQ(twice.header.to.size(), 1u);
  EXPECT_EQ(twice.header.to[0].addresses[0].address, "b@example.com");
}

TEST(MimeDecoderTest, Content) {
  // A header block alone has no content.
  eMimeDecoder header_only;
  ASSERT_TRUE(header_only.Decode("Subject: only a header\r\nFrom: a@example.com\r\n\r\n"));
  EXPECT_EQ(header_only.content, "");
  EXPECT_EQ(header_only.header.subject, "only a header");

  // The body is taken raw: no transfer decoding, up to a zero byte.
  eMimeDecoder qp;
  ASSERT_TRUE(qp.Decode(Message("Content-Transfer-Encoding: quoted-printable\r\n",
                                std::string("caf=C3=A9\r\nend\0after", 19))));
  EXPECT_EQ(qp.content, "caf=C3=A9\r\nend");

  // A multipart body keeps its boundary lines and parts.
  const std::string multipart_body =
      "preamble\r\n--b1\r\nContent-Type: text/plain\r\n\r\npart one\r\n--b1\r\n"
      "Content-Type: text/html\r\n\r\n<p>two</p>\r\n--b1--\r\n";
  eMimeDecoder multi;
  ASSERT_TRUE(multi.Decode(Message(
      "Subject: m\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b1\r\n",
      multipart_body)));
  EXPECT_EQ(multi.content, multipart_body);
}

TEST(MimeDecoderTest, ReadsWhatTheEncoderWrites) {
  eEmailMessage m;
  m.from = eEmailBox("Алиса", "alice@example.org");
  m.to = {eEmailBox("Doe, John", "jd@example.com"), eEmailBox("", "x@example.com")};
  m.cc = {eEmailBox("山田 太郎", "taro@example.jp")};
  m.subject = "Привет, мир! Длинная тема письма, которая не помещается в одно слово";
  m.text = "<p>hi</p>";
  m.char_set = "utf-8";
  m.attaches = {{"a.png", "AAAA", "a", 3}};
  eMimeEncodeOptions options;
  options.now = [] { return eMimeClock{1589886309, 3 * 3600}; };
  const std::string text = MimeMessageText(m, options);
  eMimeDecoder decoder;
  ASSERT_TRUE(decoder.Decode(text));
  EXPECT_EQ(decoder.header.subject, m.subject);
  EXPECT_EQ(decoder.header.origDate, 1589886309);
  ASSERT_EQ(decoder.header.from.size(), 1u);
  EXPECT_EQ(decoder.header.from[0].name, "Алиса");
  ASSERT_EQ(decoder.header.to.size(), 2u);
  EXPECT_EQ(decoder.header.to[0].addresses[0].name, "Doe, John");
  EXPECT_EQ(decoder.header.to[1].addresses[0].address, "x@example.com");
  ASSERT_EQ(decoder.header.cc.size(), 1u);
  EXPECT_EQ(decoder.header.cc[0].addresses[0].name, "山田 太郎");
  EXPECT_EQ(decoder.content, text.substr(text.find("\r\n\r\n") + 4));

  // An empty subject comes back empty.
  m.subject.clear();
  eMimeDecoder empty;
  ASSERT_TRUE(empty.Decode(MimeMessageText(m, options)));
  EXPECT_EQ(empty.header.subject, "");
}

TEST(MimeDecoderTest, BrokenInput) {
  // Broken headers still parse as far as they go; nothing reads past the
  // input, and fields that do not parse are left out.
  const std::vector<std::string> texts = {
      "",
      "no colon in this header line\r\n\r\nbody",
      "From: <<<>>>\r\nTo: ,,,\r\nDate: 99 Foo 2020 99:99:99 +9999\r\n\r\n",
      "Subject: =?UTF-8?B?@@@?=\r\n\r\n",
      "Subject: =?UNKNOWN-CHARSET?Q?abc?=\r\n\r\n",
      "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Type: multipart/mixed",
      std::string("Subject: a\0b\r\n\r\nbody", 20),
      "Subject: unterminated",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    eMimeDecoder decoder;
    if (decoder.Decode(text)) {
      EXPECT_LE(decoder.content.size(), text.size());
    }
  }
  // A word in a charset iconv does not know keeps its bytes unconverted; a
  // word that does not decode at all stays as it was.
  eMimeDecoder unknown_charset;
  ASSERT_TRUE(unknown_charset.Decode("Subject: =?UNKNOWN-CHARSET?Q?abc?=\r\n\r\n"));
  EXPECT_EQ(unknown_charset.header.subject, "abc");
  eMimeDecoder bad_word;
  ASSERT_TRUE(bad_word.Decode("Subject: =?UTF-8?X?abc?=\r\n\r\n"));
  EXPECT_EQ(bad_word.header.subject, "=?UTF-8?X?abc?=");
}

TEST(MimeDecoderTest, LimitsAreSettings) {
  zvk_testing::ConsoleCapture console;
  {
    zvk_testing::SettingScope<int> size("zvk_email_mimeDecoderMaxSize", 100);
    eMimeDecoder decoder;
    decoder.content = "kept";
    EXPECT_FALSE(decoder.Decode(Message("Subject: x\r\n", std::string(200, 'a'))));
    EXPECT_EQ(decoder.content, "kept");
    EXPECT_TRUE(console.FileHas("refused, the limit is 100"));
  }
  // Deep nesting is refused before the parser descends into it.
  std::string nested = "Subject: deep\r\n";
  for (int i = 0; i < 5000; ++i) {
    nested += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
              std::to_string(i) + "\r\n";
  }
  eMimeDecoder deep;
  EXPECT_FALSE(deep.Decode(nested));
  // Up to the limit the parser goes down every level.
  std::string allowed = "Subject: deep\r\n";
  for (int i = 0; i < 190; ++i) {
    allowed += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
               std::to_string(i) + "\r\n";
  }
  eMimeDecoder within;
  EXPECT_TRUE(within.Decode(allowed));
  EXPECT_EQ(within.header.subject, "deep");
  // Deeply nested comments are refused too; long headers are no problem.
  eMimeDecoder comments;
  EXPECT_FALSE(comments.Decode("From: " + std::string(200000, '(') + "a@example.com\r\n\r\n"));
  eMimeDecoder folded_comments;
  EXPECT_FALSE(folded_comments.Decode("From: " + std::string(100, '(') + "\r\n " +
                                      std::string(100, '(') + "a@example.com\r\n\r\n"));
  eMimeDecoder inner_message_comments;
  EXPECT_FALSE(inner_message_comments.Decode(
      "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\nFrom: " + std::string(100000, '(') +
      "\r\n\r\nbody\r\n"));
  eMimeDecoder shallow_comments;
  EXPECT_TRUE(shallow_comments.Decode("From: ((nested) comment) a@example.com (x)\r\n\r\nbody " +
                                      std::string(1000, '(') + "\r\n"));
  EXPECT_EQ(shallow_comments.header.from.size(), 1u);
  eMimeDecoder long_fields;
  EXPECT_TRUE(long_fields.Decode(
      "To: " + std::string(200000, '<') + "\r\nSubject: " + std::string(100000, 'x') +
      "\r\nCc: " + std::string(100000, '"') + "\r\nBcc: " + std::string(100000, ',') +
      "\r\nReferences: " + std::string(100000, '<') + "\r\n\r\n"));
  {
    zvk_testing::SettingScope<int> containers("zvk_email_mimeDecoderMaxContainers", 1);
    eMimeDecoder two;
    EXPECT_FALSE(two.Decode(Message(
        "Content-Type: multipart/mixed; boundary=x\r\n",
        "--x\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\nbody\r\n--x--\r\n")));
    // Comments around the slash do not hide a container.
    eMimeDecoder commented;
    EXPECT_FALSE(commented.Decode(
        Message("Content-Type: MultiPart (c) / mixed; boundary=x\r\n",
                "--x\r\nContent-Type: multipart (c) /mixed; boundary=y\r\n\r\n--y\r\n\r\n")));
    eMimeDecoder one;
    EXPECT_TRUE(one.Decode(Message("Content-Type: multipart/mixed; boundary=x\r\n",
                                   "--x\r\n\r\na message/with a slash\r\n--x--\r\n")));
  }
}

}  // namespace
}  // namespace xEmail
