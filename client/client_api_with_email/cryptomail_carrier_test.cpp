/*
 * Checks the carrier message, the readable email that wraps a cryptomail link, from its inputs to
 * its MIME text. Inputs supplies a valid starting set that tests alter, and CarrierMessageBuild
 * turns it into a message. Two tests print that message with MimeMessageText and let Python's
 * email package read it back, so python3 must be on the path. The others look directly at template
 * choice, edition names, settings, refused input, quoted-printable encoding and the logo.
 */
#include "client_api_with_email/internal/cryptomail_carrier.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client_api_with_email/internal/cryptomail_resources.h"
#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_base/mime_encoder.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"

namespace xClientWithEmail {
namespace {

// Has no character that HTML or quoted-printable would escape, so tests can search for it
// unchanged in any body.
const char kLink[] = "swc://v1_6d61696c2e6578616d706c652f31312f32322f332f31373030303030303030";

// Leaves cc empty, so tests that need it add it themselves. The service type is the one parameter
// because it decides which body template and encoding are used.
eCarrierInputs Inputs(int service_type) {
  eCarrierInputs in;
  in.link = kLink;
  // The umlauts force the subject through header encoding, although the message itself is declared
  // us-ascii.
  in.subject = "Quartalszahlen für Köln";
  in.to = {"bob@example.com", "carol@example.com"};
  in.account_email = "alice@example.org";
  in.service_type = service_type;
  in.app_type = 1;
  in.version = "2.4.1";
  return in;
}

// Python's email package reads the message: the link header, the subject,
// the HTML part decoded from its transfer encoding, and the logo part.
nlohmann::json ParseWithPython(const std::string& text) {
  // The default policy gives structured headers, which the addr_spec lookups rely on. The HTML is
  // decoded as strict ASCII, so a stray non-ASCII byte makes the script fail, and defects gathers
  // the parser's complaints from every part.
  static const char kReader[] = R"PY(
import json, sys
from email import policy
from email.parser import BytesParser
m = BytesParser(policy=policy.default).parsebytes(open(sys.argv[1], 'rb').read())
html, images = None, []
for p in m.walk():
    if p.get_content_type() == 'text/html':
        html = p.get_payload(decode=True).decode('ascii')
    elif p.get_content_maintype() == 'image':
        images.append({'cid': p['content-id'], 'bytes': p.get_payload(decode=True).hex()})
print(json.dumps({'link': m['x-quorvexlink'], 'subject': str(m['subject']),
                  'to': [a.addr_spec for a in m['to'].addresses], 'cc': m['cc'],
                  'from': m['from'].addresses[0].addr_spec, 'html': html, 'images': images,
                  'defects': [type(d).__name__ for p in m.walk() for d in p.defects]}))
)PY";
  zvk_testing::TempDir dir;
  EXPECT_TRUE(zvk_testing::WriteFile(dir.Path("reader.py"), kReader));
  EXPECT_TRUE(zvk_testing::WriteFile(dir.Path("message.eml"), text));
  // Error output is merged into the result, so a Python traceback appears in the failure message
  // below.
  const zvk_testing::CommandResult result = zvk_testing::RunCommand(
      "python3 " + dir.Path("reader.py") + " " + dir.Path("message.eml") + " 2>&1");
  EXPECT_EQ(result.status, 0) << result.output;
  // With exceptions turned off, text that is not JSON gives a discarded value instead of a throw,
  // which callers can test with is_discarded.
  return nlohmann::json::parse(result.output, nullptr, false);
}

// Produces the same lower-case form as Python's bytes.hex(), so image bytes can be compared as
// text. The loop variable is unsigned because a negative char would index outside kDigits; byte
// 0x89 gives "89".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Moves on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Follows one message all the way: first the built fields, then the parsed MIME text, and last the
// HTML compared in full with the filled template.
TEST(CarrierEmail, SmtpCarrierReadsBackWithPythonEmail) {
  xEmail::eEmailMessage message;
  ASSERT_TRUE(CarrierMessageBuild(Inputs(xEmail::SMTP_IMAP), message));
  EXPECT_EQ(message.char_set, "us-ascii");
  EXPECT_TRUE(message.is_html);
  EXPECT_EQ(message.priority, xEmail::PRIORITY_NORMAL);
  EXPECT_TRUE(message.cc.empty());
  EXPECT_TRUE(message.bcc.empty());
  ASSERT_EQ(message.header_properties.size(), 1u);
  EXPECT_EQ(message.header_properties[0].name, "x-quorvexlink");
  EXPECT_EQ(message.header_properties[0].value, kLink);
  // Every line of the quoted-printable body fits the 76 characters of RFC 2045.
  for (size_t start = 0, end; start < message.text.size(); start = end + 2) {
    end = message.text.find("\r\n", start);
    // The last line has no line break, so it ends with the text. For "ab\r\ncd" the lines span 0
    // to 2 and 4 to 6; the next start is 8, past the size of 6, and the loop ends.
    if (end == std::string::npos) end = message.text.size();
    EXPECT_LE(end - start, 76u) << message.text.substr(start, end - start);
  }

  const nlohmann::json parsed = ParseWithPython(xEmail::MimeMessageText(message));
  ASSERT_FALSE(parsed.is_discarded());
  EXPECT_EQ(parsed["link"], kLink);
  EXPECT_EQ(parsed["subject"], "Quartalszahlen für Köln");
  EXPECT_EQ(parsed["from"], "alice@example.org");
  // Two plain strings in the initializer make a JSON array, not a key with its value.
  EXPECT_EQ(parsed["to"], nlohmann::json({"bob@example.com", "carol@example.com"}));
  // Python returns None for a header that is missing, so null shows that an empty cc writes no Cc
  // line at all.
  EXPECT_TRUE(parsed["cc"].is_null());
  EXPECT_EQ(parsed["defects"], nlohmann::json::array());
  const std::string html = parsed["html"];
  const std::string viewer = std::string("https://www.example.com/viewer?resource=") + kLink;
  // The link fills three places in the template: these two href targets and the bold text checked
  // next.
  EXPECT_EQ(Occurrences(html, "href=\"" + viewer + "\""), 2u);
  EXPECT_NE(html.find(std::string("<b>") + kLink + "</b>"), std::string::npos);
  EXPECT_NE(html.find("This <b>email was encrypted</b> by <b>Quorvex Desktop 2.4.1 (1)</b>."),
            std::string::npos);
  EXPECT_NE(html.find("Quorvex-Link to encrypted content"), std::string::npos);
  EXPECT_NE(html.find(">Open Secure Email</a>"), std::string::npos);
  EXPECT_NE(html.find("https://www.example.com/decrypt-info"), std::string::npos);
  // The tag occurs in the plain template only, so its absence shows that the quoted-printable one
  // was picked.
  EXPECT_EQ(html.find("<tbody>"), std::string::npos);
  // The decoded page is the template with each placeholder replaced, line
  // ends as CRLF.
  std::string expected;
  const std::string page = CryptomailResource(eCryptomailResource::kCarrierQpHtml);
  // The order is that of the placeholders: entry 0 replaces %1% and entry 6 replaces %7%.
  const std::vector<std::string> values = {kLink, CarrierLogo().contentId, "Quorvex Desktop", "2.4.1",
                                           "1", "Quorvex", "www.example.com"};
  // Fills the template independently of the builder. At "%3%" the digit gives index 2, "Quorvex
  // Desktop", and adding 2 plus the loop's own step passes all three characters. The bound on i +
  // 2 keeps a percent sign near the end from reading past the page.
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '%' && i + 2 < page.size() && page[i + 1] >= '1' && page[i + 1] <= '7' &&
        page[i + 2] == '%') {
      expected += values[static_cast<size_t>(page[i + 1] - '1')];
      i += 2;
    } else {
      if (page[i] == '\n') expected += '\r';
      expected += page[i];
    }
  }
  EXPECT_EQ(html, expected);
  ASSERT_EQ(parsed["images"].size(), 1u);
  // The Content-ID header puts angle brackets around the ID, while the cid: address in the HTML
  // uses it bare. The two must otherwise match for the logo to show.
  EXPECT_EQ(parsed["images"][0]["cid"], "<" + CarrierLogo().contentId + ">");
  EXPECT_EQ(parsed["images"][0]["bytes"], Hex(CryptomailResource(eCryptomailResource::kLogoPng)));
  EXPECT_NE(html.find("src=\"cid:" + CarrierLogo().contentId + "\""), std::string::npos);
}

// Service types 1 to 3 use the plain template; the other values tried, a negative one included,
// use the quoted-printable one.
TEST(CarrierEmail, TemplateByServiceType) {
  const std::string plain = CryptomailResource(eCryptomailResource::kCarrierPlainHtml);
  for (int type : {1, 2, 3}) {
    EXPECT_EQ(CarrierBodyTemplate(type), plain) << type;
    EXPECT_FALSE(CarrierBodyIsQuotedPrintable(type));
  }
  for (int type : {0, 4, -1}) {
    const std::string qp = CarrierBodyTemplate(type);
    EXPECT_TRUE(CarrierBodyIsQuotedPrintable(type));
    // The template is encoded before it is filled: its own equals sign has become =3D while the
    // placeholder is still intact.
    EXPECT_NE(qp.find("viewer?resource=3D%1%"), std::string::npos) << type;
    EXPECT_EQ(qp.find("<tbody>"), std::string::npos);
  }
  EXPECT_NE(plain.find("<tbody>"), std::string::npos);
  // Each template names every value; the link three times.
  for (const std::string& page : {plain, CryptomailResource(eCryptomailResource::kCarrierQpHtml)}) {
    // Both templates must keep the same set of placeholders, because one builder fills either of
    // them. Dropping one from a template would silently lose that value from the mail.
    EXPECT_EQ(Occurrences(page, "%1%"), 3u);
    for (const char* placeholder : {"%2%", "%3%", "%4%", "%5%", "%6%", "%7%"}) {
      EXPECT_GE(Occurrences(page, placeholder), 1u) << placeholder;
    }
  }
  // The plain body is the plain template filled in as it is.
  const std::string body = CarrierBodyBuild(xEmail::GSUITE, kLink, "logo@x.y", 3, "9.9");
  EXPECT_EQ(Occurrences(body, kLink), 3u);
  EXPECT_NE(body.find("by <b>Quorvex Mobile 9.9 (3)</b>."), std::string::npos);
  EXPECT_NE(body.find("src=\"cid:logo@x.y\""), std::string::npos);
}

// Application types outside 0 to 4 get the bare product name, and type 5 gets a text in place of
// its number as the code.
TEST(CarrierEmail, EditionsCodesAndSettings) {
  const std::vector<std::pair<int, std::string>> editions = {
      {0, "Quorvex Add-In"}, {1, "Quorvex Desktop"}, {2, "Quorvex Desktop"}, {3, "Quorvex Mobile"},
      {4, "Quorvex Mobile"}, {5, "Quorvex"},         {-1, "Quorvex"}};
  for (const auto& [app, name] : editions) EXPECT_EQ(CarrierEditionName(app), name) << app;
  EXPECT_EQ(CarrierAppTypeCode(0), "0");
  EXPECT_EQ(CarrierAppTypeCode(4), "4");
  EXPECT_EQ(CarrierAppTypeCode(5), "*Microsoft Windows");
  const std::string body = CarrierBodyBuild(xEmail::EWS, kLink, "c", 5, "1");
  EXPECT_NE(body.find("by <b>Quorvex 1 (*Microsoft Windows)</b>."), std::string::npos);

  // The product name was already used for the body above, so the renamed body also proves that
  // settings are read on each build and not remembered from the first.
  zvk_testing::SettingScope<std::string> host("client_with_email_carrierWebHost",
                                              std::string("mail.test.invalid"));
  zvk_testing::SettingScope<std::string> product("client_with_email_carrierProductName",
                                                 std::string("Acme"));
  const std::string renamed = CarrierBodyBuild(xEmail::MS_GRAPH, kLink, "c", 0, "1");
  EXPECT_NE(renamed.find(std::string("https://mail.test.invalid/viewer?resource=") + kLink),
            std::string::npos);
  EXPECT_NE(renamed.find("Acme Add-In"), std::string::npos);
  EXPECT_NE(renamed.find("Acme-Link to encrypted content"), std::string::npos);
}

// Values are escaped for HTML in both templates and for quoted-printable in
// the encoded one; the header keeps the link as it is.
TEST(CarrierEmail, OddLinksAreEscapedNotInjected) {
  eCarrierInputs in = Inputs(xEmail::SMTP_IMAP);
  // Holds characters special to HTML, and equals signs, which are special to quoted-printable, so
  // both layers of escaping have work to do.
  in.link = "swc://v1_ab?x=1&y=\"<script>\"";
  in.cc = {"dan@example.com"};
  in.version = "1 <b>";
  xEmail::eEmailMessage message;
  ASSERT_TRUE(CarrierMessageBuild(in, message));
  // A header value is not HTML, so it must carry the link without entities, or a reader would pick
  // up a different link.
  EXPECT_EQ(message.header_properties[0].value, in.link);
  ASSERT_EQ(message.cc.size(), 1u);
  EXPECT_EQ(message.cc[0].address, "dan@example.com");
  EXPECT_TRUE(message.cc[0].name.empty());
  const nlohmann::json parsed = ParseWithPython(xEmail::MimeMessageText(message));
  EXPECT_EQ(parsed["link"], in.link);
  const std::string html = parsed["html"];
  // Only the HTML escaping is left here, because Python has already undone the quoted-printable
  // layer: =3D is an equals sign again.
  const std::string escaped = "swc://v1_ab?x=1&amp;y=&quot;&lt;script&gt;&quot;";
  EXPECT_EQ(Occurrences(html, escaped), 3u);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("Quorvex Desktop 1 &lt;b&gt; (1)"), std::string::npos);
}

TEST(CarrierEmail, LineBreaksAndEmptyLinksAreRefused) {
  zvk_testing::ConsoleCapture console;
  xEmail::eEmailMessage message;
  // A marker that must survive each call: a refused build leaves the caller's message as it was.
  message.subject = "untouched";
  // A line break inside a header value would end that header and start another, here a Bcc. CRLF,
  // a lone LF and a lone CR are each tried, along with an empty link.
  for (const auto& [link, subject] : std::vector<std::pair<std::string, std::string>>{
           {"", "s"}, {"swc://v1_a\r\nBcc: x@evil.example", "s"}, {kLink, "s\nBcc: x@evil.example"},
           {kLink, "s\r"}}) {
    eCarrierInputs in = Inputs(xEmail::SMTP_IMAP);
    in.link = link;
    in.subject = subject;
    EXPECT_FALSE(CarrierMessageBuild(in, message)) << link << subject;
    EXPECT_EQ(message.subject, "untouched");
  }
  // One line is logged for each of the four refused inputs.
  EXPECT_EQ(console.Count("CWE / CarrierMessageBuild / "), 4);
}

TEST(CarrierEmail, QuotedPrintableEncoding) {
  // A line holds at most 76 characters, counting the closing "=" of a soft break. So 80 letters
  // split into 75 and 5, and 74 letters followed by =3D, 77 in all, move the whole escape down. A
  // placeholder such as %12% is not split either, or filling it in later would miss it. Blanks
  // before a line end are encoded, and both \n and \r\n become CRLF, while a lone \r counts as
  // data.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a=b", "a=3Db"},
      {"line \nnext\t\r\nend ", "line=20\r\nnext=09\r\nend=20"},
      {"caf\xc3\xa9", "caf=C3=A9"},
      {"lone\rcr", "lone=0Dcr"},
      {std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
      {std::string(73, 'x') + "%12%", std::string(73, 'x') + "=\r\n%12%"},
      {std::string(74, 'x') + "=", std::string(74, 'x') + "=\r\n=3D"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(QuotedPrintableEncode(in), out) << in;
}

TEST(CarrierEmail, LogoIsThePngResource) {
  const xEmail::eInlineAttach& logo = CarrierLogo();
  const std::string& png = CryptomailResource(eCryptomailResource::kLogoPng);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(xCrypt::Base64Decode(logo.attach), png);
  // The size counts the decoded image bytes, not the longer Base64 text held in attach.
  EXPECT_EQ(logo.size, png.size());
  // Searching backwards from position 0 can match only at the start, so this tests that the ID
  // begins with the name and "@".
  EXPECT_EQ(logo.contentId.rfind(logo.name + "@", 0), 0u);
  EXPECT_NE(logo.name.find("quorvex"), std::string::npos);
}

}  // namespace
}  // namespace xClientWithEmail
