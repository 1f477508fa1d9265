/*
 * Encodes sample messages and checks the text in three ways: Python's email parser reads the
 * fields back, one message is compared byte by byte, and searches look at line ends, folds and
 * boundaries. Html, NonAscii and LongHeaders each start from Plain and change the fields their
 * case is about. FixedSources replaces the identifier and clock sources, which keeps the expected
 * text constant; the last test runs with the default sources instead. The checks through Python
 * need python3 on the path.
 */
#include "zvk_email_base/mime_encoder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_basecoder.h"
#include "testing/console_capture.h"
#include "testing/temp_dir.h"

namespace xEmail {
namespace {

// Python's email package (policy default) reads a message file and prints the
// fields as JSON, with every defect it found in the message, its headers and
// its parts.
const char kReader[] = R"PY(
import json, sys
from email import policy
from email.parser import BytesParser
data = open(sys.argv[1], 'rb').read()
m = BytesParser(policy=policy.default).parsebytes(data)
defects = [type(d).__name__ for d in m.defects]
for name, value in m.items():
    defects += [name + ':' + type(d).__name__ for d in getattr(value, 'defects', [])]
def addresses(name):
    h = m[name]
    return None if h is None else [[a.display_name, a.addr_spec] for a in h.addresses]
parts = []
for p in m.walk():
    defects += [type(d).__name__ for d in p.defects]
    if not p.is_multipart():
        parts.append({'type': p.get_content_type(), 'charset': p.get_param('charset'),
                      'cid': p['content-id'], 'filename': p.get_filename(),
                      'cte': p['content-transfer-encoding'], 'payload': p.get_payload()})
date = m['date']
print(json.dumps({
    'from': addresses('from'), 'to': addresses('to'), 'cc': addresses('cc'),
    'bcc': addresses('bcc'), 'subject': m['subject'], 'message_id': m['message-id'],
    'date': None if date is None or date.datetime is None else date.datetime.isoformat(),
    'type': m.get_content_type(), 'priority': m['x-priority'],
    'extra': [[k, v] for k, v in m.items() if k.lower().startswith('x-q')],
    'parts': parts, 'defects': defects}))
)PY";

// Standard error is joined to the output, so a Python traceback shows in the failure message and
// leaves text that is no JSON. The parse then gives a discarded value instead of throwing, for
// which is_object is false; callers assert on that before they read fields.
nlohmann::json ParseWithPython(const std::string& text) {
  zvk_testing::TempDir dir;
  EXPECT_TRUE(zvk_testing::WriteFile(dir.Path("reader.py"), kReader));
  EXPECT_TRUE(zvk_testing::WriteFile(dir.Path("message.eml"), text));
  const zvk_testing::CommandResult result = zvk_testing::RunCommand(
      "python3 " + dir.Path("reader.py") + " " + dir.Path("message.eml") + " 2>&1");
  EXPECT_EQ(result.status, 0) << result.output;
  return nlohmann::json::parse(result.output, nullptr, false);
}

nlohmann::json Boxes(const std::vector<eEmailBox>& boxes) {
  if (boxes.empty()) return nullptr;
  nlohmann::json list = nlohmann::json::array();
  for (const eEmailBox& box : boxes) list.push_back({box.name, box.address});
  return list;
}

// Each call has its own counter, so a message encoded with new options gets the identifier
// starting 00001000 first and 00001001 second. The expected texts rely on that order: the
// boundaries take the first one and Message-ID the second.
eMimeEncodeOptions FixedSources() {
  eMimeEncodeOptions options;
  // Shared, because a std::function may be copied: copies of the options then continue one count
  // instead of handing out the same identifiers again.
  auto counter = std::make_shared<uint32_t>(0);
  options.new_id = [counter] {
    return eGUID(0x1000 + (*counter)++, 0x2222, 0x3333, 0x4444555566660000ull);
  };
  // Tue, 19 May 2020 14:05:09 +0300
  options.now = [] { return eMimeClock{1589886309, 3 * 3600}; };
  return options;
}

eEmailMessage Plain() {
  eEmailMessage m;
  m.from = eEmailBox("Alice Sender", "alice@example.org");
  // Carol has no display name, which covers an address written with an empty name.
  m.to = {eEmailBox("Bob", "bob@example.com"), eEmailBox("", "carol@example.net")};
  m.cc = {eEmailBox("Dave", "dave@example.com")};
  m.subject = "Hello there";
  m.text = "Plain text body\r\nsecond line";
  m.char_set = "utf-8";
  // The script collects headers whose names start with "x-q" as "extra", so another name here
  // needs that prefix to be seen.
  m.header_properties = {eHeaderProperty("x-quorvexlink", "swc://v1_0a1b2c")};
  return m;
}

eEmailMessage Html() {
  eEmailMessage m = Plain();
  m.is_html = true;
  m.subject = "Your secure message";
  // The text is already quoted-printable ("=3D" stands for "="). The encoder is expected to label
  // it so and pass it on, not to encode it a second time.
  m.text = "<html><body><img src=3D\"cid:logo\"> <img src=3D\"cid:seal\"></body></html>";
  // The two payloads differ in their last character, so a mix-up of the images would be noticed.
  // The number 44 is what the part header shows as size.
  m.attaches = {
      {"logo.png", "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk", "logo", 44},
      {"seal.png", "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNl", "seal", 44}};
  return m;
}

// Covers three ways to write a name: encoded words for text outside ASCII, quoting for the comma
// and quotes of "Doe, John", and escaping for the backslash. The subject takes well over 50 bytes
// in UTF-8, so it has to be split into several encoded words that the parser joins again.
eEmailMessage NonAscii() {
  eEmailMessage m = Plain();
  m.from = eEmailBox("Алиса Отправитель", "alice@example.org");
  m.to = {eEmailBox("山田 太郎", "taro@example.jp"),
          eEmailBox("Doe, John \"JD\"", "jd@example.com"),
          eEmailBox("back\\slash", "bs@example.com")};
  m.cc = {eEmailBox("Zoë 😀", "zoe@example.com")};
  m.subject = "Привет, мир! Это тема письма с эмодзи 😀 и длинным текстом";
  return m;
}

// Forces folding. The subject is 12 times 34 characters, 408 in all, which at 50 bytes a word
// makes nine encoded words. It ends in a blank, which must survive the round trip as well.
eEmailMessage LongHeaders() {
  eEmailMessage m = Plain();
  m.to.clear();
  for (int i = 0; i < 30; ++i) {
    m.to.emplace_back("Recipient Number " + std::to_string(i),
                      "recipient" + std::to_string(i) + "@example.com");
  }
  m.subject.clear();
  for (int i = 0; i < 12; ++i) m.subject += "A long subject line that goes on, ";
  return m;
}

TEST(MimeEncoderTest, PythonReadsTheFieldsBack) {
  struct Case {
    const char* what;
    eEmailMessage message;
  };
  const std::vector<Case> cases = {
      {"plain", Plain()},
      {"html with two inline images", Html()},
      {"non-ASCII names and subject, specials in names", NonAscii()},
      {"long recipient list and subject", LongHeaders()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eMimeEncoder encoder(FixedSources());
    encoder.Encode(c.message);
    const nlohmann::json got = ParseWithPython(encoder.text);
    ASSERT_TRUE(got.is_object()) << encoder.text;
    // The script gathers defects from the message, its headers and its parts, so a field that
    // reads back correctly still fails here if the parser had to repair something.
    EXPECT_EQ(got["defects"], nlohmann::json::array()) << encoder.text;
    EXPECT_EQ(got["from"], Boxes({c.message.from}));
    EXPECT_EQ(got["to"], Boxes(c.message.to));
    EXPECT_EQ(got["cc"], Boxes(c.message.cc));
    EXPECT_EQ(got["bcc"], nullptr);
    EXPECT_EQ(got["subject"], c.message.subject);
    // The second identifier is expected for single-part messages too, so the boundary identifier
    // is drawn even when no boundary gets written. The domain is the sender's.
    EXPECT_EQ(got["message_id"], "<00001001-2222-3333-4444-555566660000@example.org>");
    // The parser takes the offset +0300 and ignores the "(UTC)" after it, which is a comment in
    // the date syntax.
    EXPECT_EQ(got["date"], "2020-05-19T14:05:09+03:00");
    EXPECT_EQ(got["priority"], "3 (Normal)");
    EXPECT_EQ(got["extra"], nlohmann::json::parse(R"([["x-quorvexlink", "swc://v1_0a1b2c"]])"));
    const nlohmann::json& parts = got["parts"];
    if (c.message.attaches.empty()) {
      EXPECT_EQ(got["type"], "text/plain");
      ASSERT_EQ(parts.size(), 1u);
      EXPECT_EQ(parts[0]["charset"], "utf-8");
      // MimeBody ends a single part with two line ends, and the parser hands them back as part of
      // the payload.
      EXPECT_EQ(parts[0]["payload"], c.message.text + "\r\n\r\n");
      continue;
    }
    EXPECT_EQ(got["type"], "multipart/related");
    // The script lists leaf parts and skips the multipart containers, so Html gives three: the
    // text and two images. The assertion also guards the indexing below.
    ASSERT_EQ(parts.size(), 1 + c.message.attaches.size());
    EXPECT_EQ(parts[0]["type"], "text/html");
    EXPECT_EQ(parts[0]["cte"], "quoted-printable");
    // No line end is added here, unlike in the single part: the CRLF before a boundary belongs to
    // the boundary. The payload is compared undecoded, so "=3D" must still be there.
    EXPECT_EQ(parts[0]["payload"], c.message.text);
    for (size_t i = 0; i < c.message.attaches.size(); ++i) {
      const eInlineAttach& attach = c.message.attaches[i];
      const nlohmann::json& part = parts[i + 1];
      EXPECT_EQ(part["type"], "image/png");
      EXPECT_EQ(part["cid"], "<" + attach.contentId + ">");
      EXPECT_EQ(part["filename"], attach.name);
      EXPECT_EQ(part["cte"], "base64");
      EXPECT_EQ(part["payload"], attach.attach);
    }
  }
}

// Pins the exact order and spelling of the lines. A deliberate change to the output has to be made
// here too, even where a parser would read both forms alike.
TEST(MimeEncoderTest, GoldenText) {
  eEmailMessage m = Html();
  m.priority = PRIORITY_HIGH;
  // Set so that its absence from the expected text means something: without write_bcc the hidden
  // recipient must not show.
  m.bcc = {eEmailBox("Hidden", "hidden@example.com")};
  m.attaches.resize(1);
  eMimeEncoder encoder(FixedSources());
  encoder.Encode(m);
  // Both boundaries carry the first identifier and differ by the prefix "header_" or "inline_". Of
  // the two empty lines after the last header line, the first ends the header and the second comes
  // before the first boundary. The ASCII subject is an encoded word too, and the nameless
  // recipient gives two blanks after the comma.
  const std::string expected =
      "Content-Type: multipart/related; boundary=\"header_00001000-2222-3333-4444-555566660000\"; "
      "type=\"multipart/alternative\"\r\n"
      "MIME-Version: 1.0\r\n"
      "To: Bob <bob@example.com>,  <carol@example.net>\r\n"
      "Cc: Dave <dave@example.com>\r\n"
      "From: Alice Sender <alice@example.org>\r\n"
      "Message-ID: <00001001-2222-3333-4444-555566660000@example.org>\r\n"
      "Content-Transfer-Encoding: 7bit\r\n"
      "X-Priority: 1 (High)\r\n"
      "Subject: =?UTF-8?B?WW91ciBzZWN1cmUgbWVzc2FnZQ==?=\r\n"
      "Date: Tue, 19 May 2020 14:05:09 +0300 (UTC)\r\n"
      "x-quorvexlink: swc://v1_0a1b2c\r\n"
      "\r\n"
      "\r\n"
      "--header_00001000-2222-3333-4444-555566660000\r\n"
      "Content-Type: multipart/alternative; "
      "boundary=\"inline_00001000-2222-3333-4444-555566660000\"\r\n"
      "\r\n"
      "--inline_00001000-2222-3333-4444-555566660000\r\n"
      "Content-Type: text/html; charset=\"utf-8\"\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "\r\n"
      "<html><body><img src=3D\"cid:logo\"> <img src=3D\"cid:seal\"></body></html>\r\n"
      "--inline_00001000-2222-3333-4444-555566660000--\r\n"
      "\r\n"
      "--header_00001000-2222-3333-4444-555566660000\r\n"
      "Content-Type: image/png; name=\"logo.png\"\r\n"
      "Content-Description: logo\r\n"
      "Content-Disposition: inline; filename=\"logo.png\"; size=44\r\n"
      "Content-ID: <logo>\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n"
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk\r\n"
      "--header_00001000-2222-3333-4444-555566660000--\r\n";
  EXPECT_EQ(encoder.text, expected);

  // With the Bcc line asked for (a provider that reads recipients from the
  // text), it comes after Cc.
  eMimeEncodeOptions with_bcc = FixedSources();
  with_bcc.write_bcc = true;
  const std::string text = MimeMessageText(m, with_bcc);
  EXPECT_NE(text.find("Cc: Dave <dave@example.com>\r\nBcc: Hidden <hidden@example.com>\r\nFrom: "),
            std::string::npos);
}

// Puts a line break followed by something that looks like a header line into names, an address,
// the subject, the character set, a header value and the attachment fields. The number after
// X-Evil tells which input a stray line came from.
TEST(MimeEncoderTest, LineBreaksInInputsNeverStartHeaderLines) {
  eEmailMessage m = Plain();
  m.from.name = "Mallory\r\nBcc: victim@example.com";
  m.to = {eEmailBox("Bob\nX-Evil: 1", "bob@example.com"),
          eEmailBox("Eve", "eve@example.com>\r\nX-Evil: 2")};
  m.subject = "Hi\r\nX-Evil: 3";
  m.char_set = "utf-8\"\r\nX-Evil: 4";
  // A header name with a blank in it is not valid, so that line must be dropped and logged, while
  // the valid one after it is still written.
  m.header_properties = {eHeaderProperty("x-quorvexlink", "swc://v1_00\r\nX-Evil: 5"),
                         eHeaderProperty("Bad Name", "value"),
                         eHeaderProperty("x-kept", "kept value")};
  m.attaches = {{"a.png\r\nX-Evil: 6", "AAAA", "cid\r\nX-Evil: 7", 3}};
  // Has to exist before the encoding starts, or the warning checked below would not be captured.
  zvk_testing::ConsoleCapture console;
  const std::string text = MimeMessageText(m, FixedSources());
  // The words may well remain inside a line; what counts is that none of them follows a line feed
  // and so begins a header line.
  EXPECT_EQ(text.find("\nX-Evil"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nBcc"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bad Name"), std::string::npos);
  EXPECT_NE(text.find("\r\nx-kept: kept value\r\n"), std::string::npos);
  EXPECT_TRUE(console.FileHas("header line left out"));

  const nlohmann::json got = ParseWithPython(text);
  ASSERT_TRUE(got.is_object()) << text;
  // CR and LF each turn into one blank, hence two blanks after "Mallory" and a single one after
  // "Bob", whose name holds a bare LF.
  EXPECT_EQ(got["from"], nlohmann::json::parse(
                             R"([["Mallory  Bcc: victim@example.com", "alice@example.org"]])"));
  EXPECT_EQ(got["to"][0], nlohmann::json::parse(R"(["Bob X-Evil: 1", "bob@example.com"])"));
  // The subject keeps its line break, because base64 inside the encoded word hides it from the
  // header syntax.
  EXPECT_EQ(got["subject"], "Hi\r\nX-Evil: 3");
  EXPECT_EQ(got["bcc"], nullptr);
}

// True when every CR of `text` starts a CRLF and every LF ends one.
bool OnlyCrLf(const std::string& text) {
  // Looks at both neighbours, so a lone CR at the very end and a lone LF at the very start fail
  // too. In "a\r\r\nb" the CR at index 1 is followed by another CR, and the answer is false.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

// Runs the same inputs through MimeCrLf alone and through whole messages, as body text and as
// attachment data, so a path that skips the conversion shows up.
TEST(MimeEncoderTest, EveryLineEndsWithCrLf) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  // Each CR or LF outside a CRLF pair counts as a line end of its own, so no break is lost or
  // merged. The dot cases show that a lone dot is left as it is.
  const Case cases[] = {
      {"CRLF stays", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"bare LF", "a\nb\n", "a\r\nb\r\n"},
      {"bare CR", "a\rb\r", "a\r\nb\r\n"},
      {"CR before CRLF", "a\r\r\nb", "a\r\n\r\nb"},
      {"LF CR is two line ends", "a\n\rb", "a\r\n\r\nb"},
      {"dot after LF", "x\n.\r\nMAIL FROM:<a@b>", "x\r\n.\r\nMAIL FROM:<a@b>"},
      {"dot after CR", "x\r.\r", "x\r\n.\r\n"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MimeCrLf(c.in), c.out);
    // The text and the attachments, single part and multipart.
    eEmailMessage plain = Plain();
    plain.text = c.in;
    const std::string plain_text = MimeMessageText(plain, FixedSources());
    EXPECT_TRUE(OnlyCrLf(plain_text)) << plain_text;
    // The empty line in front ends the header, and the two line ends behind are those of a single
    // part; between them the body must be exactly the converted text.
    EXPECT_NE(plain_text.find("\r\n\r\n" + c.out + "\r\n\r\n"), std::string::npos) << plain_text;
    eEmailMessage related = Html();
    related.text = c.in;
    // This need not be valid base64, since only the line ends of the result are checked.
    related.attaches[0].attach = c.in;
    const std::string related_text = MimeMessageText(related, FixedSources());
    EXPECT_TRUE(OnlyCrLf(related_text)) << related_text;
  }
  // Header inputs holding bare line ends never make a line of their own.
  eEmailMessage hostile = Plain();
  hostile.from.name = "a\nb\rc";
  hostile.subject = "s\n.\r\nt";
  hostile.char_set = "utf-8\r";
  hostile.header_properties = {eHeaderProperty("x-q", "v\n.\r\nw"), eHeaderProperty("x-r", "r\r")};
  // The attachment makes the message multipart, so that its name and content id are written into
  // part headers.
  hostile.attaches = {{"n\n.png", "AAAA", "id\r", 3}};
  zvk_testing::ConsoleCapture console;
  const std::string text = MimeMessageText(hostile, FixedSources());
  EXPECT_TRUE(OnlyCrLf(text)) << text;
  // In SMTP a line holding a single dot ends the message data, so the dots in the subject, header
  // value and file name must not end up alone on a line.
  EXPECT_EQ(text.find("\r\n.\r\n"), std::string::npos) << text;
}

// The expected sizes are the decoded bytes of each encoded word. A word takes up to 50 bytes and
// is cut between characters, so that each one decodes to whole characters.
TEST(MimeEncoderTest, SubjectWords) {
  const std::string fifty(50, 'a');
  struct Case {
    const char* what;
    std::string subject;
    std::vector<size_t> piece_bytes;
  };
  const std::string two_byte = "\xC3\xA9";  // é
  // After 49 letters a two-byte character would end at byte 51, so it moves whole into the next
  // word: 49 and 2. After 48 letters the four-byte one would end at 52, giving 48 and 5 with the
  // "z". Bytes that form no characters are simply cut at 50, and an empty subject gives no word at
  // all.
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"50 ASCII bytes", fifty, {50}},
      {"51 ASCII bytes", fifty + "b", {50, 1}},
      {"49 bytes and a two-byte character", std::string(49, 'a') + two_byte, {49, 2}},
      {"four-byte characters", std::string(48, 'a') + "\xF0\x9F\x98\x80" + "z", {48, 5}},
      {"bytes that are no UTF-8", std::string(120, '\x80'), {50, 50, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string words = MimeEncodedWord(c.subject);
    std::vector<size_t> sizes;
    std::string joined;
    size_t pos = 0;
    while (pos < words.size()) {
      ASSERT_EQ(words.compare(pos, 10, "=?UTF-8?B?"), 0) << words;
      // A "?" is not in the base64 alphabet, so the first "?=" after the prefix is the end of this
      // word.
      const size_t end = words.find("?=", pos + 10);
      ASSERT_NE(end, std::string::npos);
      const std::string piece = xCrypt::Base64Decode(words.substr(pos + 10, end - pos - 10));
      sizes.push_back(piece.size());
      joined += piece;
      pos = end + 2;
      if (pos < words.size()) {
        // Words are separated by a fold: a line break and the blank that marks the next line as a
        // continuation of the header.
        ASSERT_EQ(words.compare(pos, 3, "\r\n "), 0);
        pos += 3;
      }
    }
    EXPECT_EQ(sizes, c.piece_bytes);
    EXPECT_EQ(joined, c.subject);
  }
}

TEST(MimeEncoderTest, HeaderLinesAndBody) {
  // No To but Cc: Cc follows MIME-Version; priorities; Message-ID without "@".
  eEmailMessage m = Plain();
  m.to.clear();
  // Without an "@" the whole address becomes the right side of Message-ID.
  m.from.address = "local-only";
  m.header_properties.clear();
  struct Priority {
    int value;
    const char* text;
  };
  // A value outside the three known ones, here 7, is expected to be written as normal.
  for (const Priority& p : std::vector<Priority>{
           {0, "1 (High)"}, {1, "3 (Normal)"}, {2, "5 (Low)"}, {7, "3 (Normal)"}}) {
    m.priority = static_cast<ePriority>(p.value);
    const std::string text = MimeMessageText(m, FixedSources());
    EXPECT_NE(text.find(std::string("\r\nX-Priority: ") + p.text + "\r\n"), std::string::npos);
    // Finding Cc directly after MIME-Version proves that an empty recipient list leaves out the To
    // line instead of writing an empty one.
    EXPECT_NE(text.find("MIME-Version: 1.0\r\nCc: "), std::string::npos);
    EXPECT_NE(text.find("Message-ID: <00001001-2222-3333-4444-555566660000@local-only>"),
              std::string::npos);
    // The header ends with an empty line without extra header lines too.
    EXPECT_NE(text.find("(UTC)\r\n\r\n" + m.text + "\r\n\r\n"), std::string::npos);
  }

  // Only attachments make the body multipart: is_html alone gives one part.
  eEmailMessage html = Plain();
  html.is_html = true;
  EXPECT_EQ(MimeContentType(html, "ID"), "Content-Type: text/html; charset=\"utf-8\"");
  EXPECT_EQ(MimeBody(html, "ID"), html.text + "\r\n\r\n");
  eEmailMessage related = Html();
  // With attachments the text part is announced as HTML even though is_html is false.
  related.is_html = false;
  const std::string body = MimeBody(related, "ID");
  EXPECT_NE(body.find("Content-Type: text/html; charset=\"utf-8\"\r\n"), std::string::npos);
  size_t opens = 0;
  // The line end in the search text keeps the closing "--header_ID--" out of the count.
  for (size_t pos = body.find("--header_ID\r\n"); pos != std::string::npos;
       pos = body.find("--header_ID\r\n", pos + 1)) {
    ++opens;
  }
  EXPECT_EQ(opens, 3u);  // the related body itself and one per image
  // The last closing boundary must be the very end of the body, with nothing after it.
  EXPECT_EQ(body.size() - body.rfind("--header_ID--\r\n"), std::string("--header_ID--\r\n").size());
}

TEST(MimeEncoderTest, AddressesAndNames) {
  EXPECT_EQ(MimeAddress({eEmailBox("", "a@b")}), " <a@b>");
  EXPECT_EQ(MimeAddress({eEmailBox("A", "a@b"), eEmailBox("B", "b@c")}), "A <a@b>, B <b@c>");
  // Unquoted, the comma would split the name into two addresses. A name that looks like an encoded
  // word is quoted as well, so that a reader shows it as it stands.
  EXPECT_EQ(MimeDisplayName("Doe, John"), "\"Doe, John\"");
  EXPECT_EQ(MimeDisplayName("say \"hi\" \\o/"), "\"say \\\"hi\\\" \\\\o/\"");
  EXPECT_EQ(MimeDisplayName("=?UTF-8?B?QQ==?="), "\"=?UTF-8?B?QQ==?=\"");
  EXPECT_EQ(MimeDisplayName("Zoë"), "=?UTF-8?B?Wm/Dqw==?=");
  // Folded between addresses, never inside one.
  std::vector<eEmailBox> many(10, eEmailBox("Somebody", "somebody@example.com"));
  // The 4 is the room already taken on the first line, as by "To: "; the length check below adds
  // it back for that line.
  const std::string folded = MimeAddress(many, 4);
  size_t start = 0;
  // The loop has no condition: the last line has no line break after it and must be measured
  // before the break. Each address is 31 characters, so at most two fit within 78.
  for (size_t end = folded.find("\r\n");; end = folded.find("\r\n", start)) {
    const std::string line = folded.substr(start, end == std::string::npos ? end : end - start);
    EXPECT_LE(line.size() + (start == 0 ? 4 : 0), 78u) << line;
    if (end == std::string::npos) break;
    EXPECT_EQ(folded[end - 1], ',');
    start = end + 2;
  }
}

TEST(MimeEncoderTest, DateText) {
  struct Case {
    eMimeClock clock;
    const char* text;
  };
  // The offset shifts the printed time: 11:05:09 UTC at -0330 becomes 07:35:09. The last case
  // crosses into a new year through its offset, and 29 February 2000 is a leap day in a century
  // year. "(UTC)" is written whatever the offset.
  const std::vector<Case> cases = {
      {{1589886309, 3 * 3600}, "Tue, 19 May 2020 14:05:09 +0300 (UTC)"},
      {{0, 0}, "Thu, 01 Jan 1970 00:00:00 +0000 (UTC)"},
      {{1589886309, -(3 * 3600 + 1800)}, "Tue, 19 May 2020 07:35:09 -0330 (UTC)"},
      {{951782400, 0}, "Tue, 29 Feb 2000 00:00:00 +0000 (UTC)"},
      {{1704067199, 60 * 60}, "Mon, 01 Jan 2024 00:59:59 +0100 (UTC)"},
  };
  for (const Case& c : cases) EXPECT_EQ(MimeDateText(c.clock), c.text);
}

TEST(MimeEncoderTest, FreshIdentifiersDiffer) {
  eEmailMessage m = Html();
  const std::string text = MimeMessageText(m);
  // 17 and 13 are the lengths of the searched texts, so both positions point at an identifier,
  // which is 36 characters long.
  const size_t b = text.find("boundary=\"header_") + 17;
  const size_t id = text.find("Message-ID: <") + 13;
  const std::string boundary = text.substr(b, 36);
  EXPECT_NE(boundary, text.substr(id, 36));
  // The inner and outer boundaries share one identifier, so their prefixes are what keeps them
  // apart.
  EXPECT_NE(text.find("--inline_" + boundary + "--"), std::string::npos);
  EXPECT_NE(text.find("--header_" + boundary + "--"), std::string::npos);
}

}  // namespace
}  // namespace xEmail
