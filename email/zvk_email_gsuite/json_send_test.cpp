/*
 * Checks the JSON body of a send from two sides, with one sample message as the common input. The
 * first test passes the body through Python's mail parser and compares the headers, text and
 * images it reads back with what went in. The second compares the MIME text byte for byte with the
 * plain encoder's output after a single label swap, then checks the JSON wrapping. The last ties
 * validity to the addresses of the sender and recipients.
 */
#include "zvk_email_gsuite/internal/json_send.h"

#include <gtest/gtest.h>

#include <string>

#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_gsuite/gsuite_msgs.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace xEmailGSuite {
namespace {

// Reads the body of a send the way Gmail does: "raw" base64url-decoded and
// parsed as an Internet message, here by Python's `email` package. Prints
// what it found as one JSON object.
const char kReader[] = R"PY(
import base64, json, sys
from email import policy
from email.parser import BytesParser
body = json.load(open(sys.argv[1]))
raw = body['raw']
if set(raw) - set('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'):
    raise SystemExit('raw is not unpadded base64url')
data = base64.urlsafe_b64decode(raw + '=' * (-len(raw) % 4))
m = BytesParser(policy=policy.default).parsebytes(data)
text = m.get_body(preferencelist=('html', 'plain'))
images = [{'cid': p['content-id'], 'data': base64.b64encode(p.get_payload(decode=True)).decode()}
          for p in m.walk() if p.get_content_maintype() == 'image']
print(json.dumps({
    'subject': str(m['subject']),
    'from': str(m['from']),
    'to': str(m['to']), 'cc': str(m['cc']), 'bcc': str(m['bcc']),
    'note': str(m['x-note']),
    'type': text.get_content_type(),
    'cte': text['content-transfer-encoding'],
    'text': text.get_content(),
    'images': images,
    'defects': len(m.defects) + sum(len(p.defects) for p in m.walk()),
}))
)PY";

// Writes the script and the body to files and parses what the script prints. When Python does not
// start or its output is not JSON, the failure is recorded here and a null value comes back, so
// callers must check for an object before reading keys.
nlohmann::json ReadWithPython(const xEmail::eEmailMessage& message) {
  zvk_testing::TempDir dir;
  eJsonSend send(message);
  std::string body;
  send.ToText(body);
  EXPECT_TRUE(zvk_testing::WriteFile(dir.Path("reader.py"), kReader));
  EXPECT_TRUE(zvk_testing::WriteFile(dir.Path("body.json"), body));
  zvk_testing::ChildProcess python;
  if (!python.Start({"python3", dir.Path("reader.py"), dir.Path("body.json")}, dir.Path("out"))) {
    ADD_FAILURE() << "python3 did not start";
    return {};
  }
  // A nonzero exit does not return here: parsing still runs, and the output is shown with the
  // failure.
  EXPECT_EQ(python.Wait(), 0) << python.Output();
  try {
    return nlohmann::json::parse(python.Output());
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what() << ": " << python.Output();
    return {};
  }
}

// The sender name, subject, X-Note header and body all carry text resembling encoding labels, so a
// replacement that hits the wrong place changes a value the tests compare.
xEmail::eEmailMessage Message() {
  xEmail::eEmailMessage m;
  m.from = {"quoted-printable", "alice@example.org"};  // a name that looks like the label
  m.to = {{"Bob", "bob@example.org"}, {"Smith, Carol", "carol@example.org"}};
  m.cc = {{"", "dave@example.org"}};
  m.bcc = {{"Eve", "eve@example.org"}};
  m.subject = "Защищённое письмо: quoted-printable 7bit, и ещё длинная тема для переноса";
  m.header_properties = {{"X-Note", "Content-Transfer-Encoding: 7bit"}};
  m.is_html = true;
  m.char_set = "utf-8";
  // Mixed "\n" and "\r\n" endings must survive, and "=3D" would come back as "=" if the body were
  // decoded as quoted-printable.
  std::string html = "<html><body><p>Привет, мир! =3D not QP</p>\r\n<img src=\"cid:logo\">\n";
  while (html.size() < 5000)
    html += "<p>Line with a long tail of text, \xe2\x82\xac and more.</p>\r\n";
  m.text = html + "</body></html>";
  return m;
}

TEST(GmailSend, PythonReadsSubjectAndHtmlBack) {
  const std::string png1 = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x01');
  const std::string png2 = std::string("\x89PNG\r\n\x1a\n", 8) + "second";
  struct eCase {
    const char* name;
    bool html;
    bool images;
  } cases[] = {
      {"html", true, false}, {"html with inline images", true, true}, {"plain", false, false}};
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    xEmail::eEmailMessage m = Message();
    // The plain case keeps the markup as its text, so only the content type should differ.
    m.is_html = c.html;
    if (c.images) {
      // The last value is the size before base64: 8 + 3000 = 3008 and 8 + 6 = 14.
      m.attaches = {{"logo.png", xCrypt::Base64EncodeLines(png1), "logo", 3008},
                    {"seal.png", xCrypt::Base64EncodeLines(png2), "seal", 14}};
    }
    const nlohmann::json read = ReadWithPython(m);
    ASSERT_TRUE(read.is_object());
    EXPECT_EQ(read["subject"], m.subject);
    EXPECT_EQ(read["text"], m.text);
    EXPECT_EQ(read["type"], c.html ? "text/html" : "text/plain");
    EXPECT_EQ(read["cte"], "base64");
    EXPECT_EQ(read["defects"], 0);
    EXPECT_EQ(read["from"], "quoted-printable <alice@example.org>");
    // The comma in the second name forces quotes; without them it would read as an address
    // separator.
    EXPECT_EQ(read["to"], "Bob <bob@example.org>, \"Smith, Carol\" <carol@example.org>");
    EXPECT_EQ(read["cc"], "dave@example.org");
    EXPECT_EQ(read["bcc"], "Eve <eve@example.org>");  // Gmail reads recipients from the text
    EXPECT_EQ(read["note"], "Content-Transfer-Encoding: 7bit");
    ASSERT_EQ(read["images"].size(), c.images ? 2u : 0u);
    if (c.images) {
      EXPECT_EQ(read["images"][0]["cid"], "<logo>");
      // The reader prints base64 without line breaks, hence not the line-broken form used for the
      // attachment.
      EXPECT_EQ(read["images"][0]["data"], xCrypt::Base64Encode(png1));
      EXPECT_EQ(read["images"][1]["cid"], "<seal>");
      EXPECT_EQ(read["images"][1]["data"], xCrypt::Base64Encode(png2));
    }
  }
}

TEST(GmailSend, OnlyThePartLabelChanges) {
  xEmail::eMimeEncodeOptions fixed;
  // A constant id and clock make separate encodings of one message comparable byte for byte.
  fixed.new_id = [] { return eGUID(); };
  fixed.now = [] { return xEmail::eMimeClock{1700000000, 0}; };
  for (bool images : {false, true}) {
    SCOPED_TRACE(images);
    xEmail::eEmailMessage m = Message();
    if (images) m.attaches = {{"logo.png", "iVBORw0KGgo=\n", "logo", 8}};
    const std::string ours = eJsonSend(m, fixed).MimeText();
    // The same message through the MIME encoder with the body encoded by
    // hand: exactly one label differs.
    xEmail::eMimeEncodeOptions with_bcc = fixed;
    with_bcc.write_bcc = true;
    xEmail::eEmailMessage encoded = m;
    encoded.text = xCrypt::Base64EncodeLines(m.text);
    std::string plain = xEmail::MimeMessageText(encoded, with_bcc);
    const std::string from = images ? "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                                    : "Content-Transfer-Encoding: 7bit\r\n";
    const std::string to = images ? "Content-Transfer-Encoding: base64\r\n\r\n"
                                  : "Content-Transfer-Encoding: base64\r\n";
    // This takes the first match anywhere, and the X-Note value contains the 7bit pattern too, so
    // the real label has to come before that header.
    const size_t at = plain.find(from);
    ASSERT_NE(at, std::string::npos);
    plain.replace(at, from.size(), to);
    EXPECT_EQ(ours, plain);

    nlohmann::json value;
    ASSERT_TRUE(eJsonSend(m, fixed).ToJson(value));
    // Comparing the whole dump also proves that "raw" is the only key.
    EXPECT_EQ(value.dump(), "{\"raw\":\"" + xCrypt::Base64UrlEncodeNoPadding(ours) + "\"}");
  }
}

TEST(GmailSend, ValidityIsTheMessages) {
  xEmail::eEmailMessage m = Message();
  EXPECT_TRUE(eJsonSend(m).IsValid());
  EXPECT_EQ(eJsonSend(m).ToString(), "");
  // One recipient without an address is enough to make the message invalid, even beside good ones.
  m.to.push_back({"No address", ""});
  EXPECT_FALSE(eJsonSend(m).IsValid());
  // Starts afresh so that the empty sender address is the sole cause of the next result.
  m = Message();
  m.from.address.clear();
  EXPECT_FALSE(eJsonSend(m).IsValid());
}

}  // namespace
}  // namespace xEmailGSuite
