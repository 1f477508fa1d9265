/*
 * Checks the writer of the cryptomail format from the outside: setters and name tables directly,
 * whole documents against golden files and Python's XML parser, and the body set-up on hand-built
 * HTML. The document tests fill an encoder with headers, infos and a body, call ResourcesXmlBuild
 * and inspect the text. The body tests call SetupContent and compare both of its results, the
 * stored HTML and the list of images taken out. The helpers build inputs and run python3, which
 * must be on the path, so that hashes and escaping are judged by code other than the encoder's
 * own.
 */
#include "client_api_with_email/cryptomail_content.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace xClientWithEmail {
namespace {

// Without ZVK_SOURCE_DIR the path is relative to the working directory, so the golden files are
// then found only when the test runs from the source root.
std::string SourceFile(const std::string& relative) {
  const char* root = std::getenv("ZVK_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/client/client_api_with_email/" + relative;
}

// `count` characters of base64 text, varied so that hashes differ.
std::string Base64Text(size_t count, char seed) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text(count, 'A');
  // A step of 7 shares no factor with 64, so the text runs through the whole alphabet before it
  // repeats, and the seed only shifts the start: 'a' is 97, 97 % 64 is 33, and the first character
  // is 'h'. No quote, '>' or '&' can occur, so the text never ends an attribute or tag early.
  for (size_t i = 0; i < count; ++i) text[i] = kAlphabet[(i * 7 + static_cast<size_t>(seed)) % 64];
  return text;
}

// Runs a Python script with arguments; its standard output.
std::string Python(const std::string& script, const std::vector<std::string>& files) {
  zvk_testing::TempDir dir;
  EXPECT_TRUE(zvk_testing::WriteFile(dir.Path("script.py"), script));
  std::string command = "python3 " + dir.Path("script.py");
  for (const std::string& file : files) command += " " + zvk_testing::ShellQuote(file);
  // Standard error is merged into the output, so a traceback appears in the failure message. A
  // script that warns would also change the text its caller compares.
  const zvk_testing::CommandResult result = zvk_testing::RunCommand(command + " 2>&1");
  EXPECT_EQ(result.status, 0) << result.output;
  return result.output;
}

// The reference value for ImageHash, computed by Python's zlib. Little-endian bytes give the least
// significant byte first, and end='' keeps a newline out of the result, which callers compare
// exactly.
std::string ZlibCrcText(const std::string& data) {
  zvk_testing::TempDir dir;
  EXPECT_TRUE(zvk_testing::WriteFile(dir.Path("data"), data));
  std::string out = Python(
      "import sys, zlib\n"
      "print(zlib.crc32(open(sys.argv[1], 'rb').read()).to_bytes(4, 'little').hex(), end='')\n",
      {dir.Path("data")});
  return out;
}

// One encoder with a plain attachment, an embedded image, every header but Cc, and text that needs
// XML escaping. The full golden document is built from it, so a change to any value written here
// must be made in that file too; other tests search for its addresses.
eCryptomailEncoder FullEncoder() {
  eCryptomailEncoder encoder(xBase::eAppType::DESKTOP_WINDOWS, "2.4.1");
  encoder.Headers().SetSubject("Q3 figures & <plans> for \"Tom's\" team");
  encoder.Headers().SetFrom("alice@example.org");
  encoder.Headers().SetDate(1589886309);
  encoder.Headers().SetTo({"bob@example.com", "carol@example.com"});
  encoder.Headers().SetBcc({"dave@example.net"});
  encoder.AttachmentInfoAdd({false, "report & summary.pdf", "swc://v1_0a0b", 4096, ""});
  encoder.AttachmentInfoAdd({true, "image1.png", "swc://v1_0c0d", 70000, "1a2b3c4d"});
  eEmbeddedImages images;
  encoder.SetupContent("<html><body><p>Hello &amp; welcome</p></body></html>", images);
  return encoder;
}

TEST(CryptomailHeaders, SettersKeepBitsInStepWithValues) {
  eCryptomailHeaders headers;
  headers.SetSubject("s");
  headers.SetDate(5);
  headers.SetFrom("f");
  headers.SetTo({"t"});
  headers.SetCc({"c"});
  headers.SetBcc({"b"});
  // All six bits together: 1 + 2 + 4 + 8 + 16 + 32 = 63. Emptying subject, date and Cc then takes
  // away 1, 2 and 16, which leaves 44.
  EXPECT_EQ(headers.flags, 63);
  headers.SetSubject("");
  headers.SetDate(0);
  headers.SetCc({});
  EXPECT_EQ(headers.flags, 4 | 8 | 32);
  headers.Clear();
  EXPECT_EQ(headers.flags, 0);
}

TEST(CryptomailNames, TypesAndAppKinds) {
  const std::vector<std::pair<int, std::string>> types = {
      {0, "rrteAttachmentValue"}, {1, "rrteAttachmentReference"}, {2, "rrteAttachmentEmbedded"},
      {3, "rrteHiddenContent"},   {4, "rrteBodyPlain"},           {5, "rrteBodyHtml"},
      {6, "UNKNOWN_ENUM_ITEM"},   {2147483647, "INVALID"}};
  for (const auto& [value, name] : types) {
    EXPECT_EQ(RdResourceTypeName(value), name);
    // Only 0 to 5 have names of their own. The names given for 6 and for the largest int are
    // fallbacks, so the way back from name to value is not expected to return 6.
    if (value <= 5) {
      EXPECT_EQ(RdResourceTypeFromName(name), value);
    }
  }
  EXPECT_EQ(RdResourceTypeFromName("rrtebodyhtml"), 2147483647);  // exact case only
  EXPECT_EQ(RdResourceTypeFromName("INVALID"), 2147483647);
  const std::vector<std::pair<int, std::string>> apps = {
      {0, "OUTLOOK_ADDIN"}, {1, "DESKTOP_WINDOWS"}, {2, "DESKTOP_MACOSX"},   {3, "MOBILE_IOS"},
      {4, "MOBILE_ANDROID"}, {5, "UNKNOWN_ENUM_ITEM"}, {2147483647, "INVALID"}};
  for (const auto& [value, name] : apps) EXPECT_EQ(ContentAppTypeName(value), name) << value;
  EXPECT_EQ(ContentIdMake("image1.png", "0badf00d"), "image1.png@0badf00d.0badf00d");
  EXPECT_EQ(ImageFileNameMake(2, "jpeg"), "image2.jpeg");
}

TEST(CryptomailNames, AttachmentSizesOf4GiBAndMoreDoNotFit) {
  // The 7 is a marker: if it is still there after a refused size, the output was left alone. The
  // largest size that fits is 4294967295, and one byte more is refused.
  uint32_t size = 7;
  EXPECT_TRUE(AttachmentSizeFits(0xFFFFFFFFull, size));
  EXPECT_EQ(size, 0xFFFFFFFFu);
  size = 7;
  EXPECT_FALSE(AttachmentSizeFits(0x100000000ull, size));
  EXPECT_FALSE(AttachmentSizeFits(0x7FFFFFFFFFFFFFFFull, size));
  EXPECT_EQ(size, 7u);
}

// The documents are compared byte for byte with checked-in files.
TEST(CryptomailDocument, MatchesGoldenDocuments) {
  eCryptomailEncoder body_only(xBase::eAppType::OUTLOOK_ADDIN, "1.0.7");
  eEmbeddedImages images;
  body_only.SetupContent("<p>x</p>", images);
  EXPECT_EQ(body_only.ResourcesXmlBuild(),
            zvk_testing::ReadFile(SourceFile("testdata/resources_body_only.xml")));
  EXPECT_EQ(FullEncoder().ResourcesXmlBuild(),
            zvk_testing::ReadFile(SourceFile("testdata/resources_full.xml")));
}

// Every addressee decrypts the same document: it never names the Bcc
// recipients, also when Bcc is the only header set.
TEST(CryptomailDocument, NoDocumentNamesTheBccRecipients) {
  const std::string full = FullEncoder().ResourcesXmlBuild();
  EXPECT_EQ(full.find("dave@example.net"), std::string::npos) << full;
  EXPECT_EQ(full.find("Bcc"), std::string::npos) << full;
  EXPECT_NE(full.find("carol@example.com"), std::string::npos) << full;
  // Here the flags are not 0, since the Bcc bit is set, yet the whole EmailHeaders element must be
  // absent. A writer that tested for any flag at all would emit an empty element and fail.
  eCryptomailEncoder only_bcc(xBase::eAppType::OUTLOOK_ADDIN, "1.0.7");
  only_bcc.Headers().SetBcc({"hidden@example.net"});
  eEmbeddedImages images;
  only_bcc.SetupContent("<p>x</p>", images);
  const std::string document = only_bcc.ResourcesXmlBuild();
  EXPECT_EQ(document.find("hidden@example.net"), std::string::npos) << document;
  EXPECT_EQ(document.find("EmailHeaders"), std::string::npos) << document;
}

TEST(CryptomailDocument, ResetClearsInfosFlagsAndBody) {
  eCryptomailEncoder encoder = FullEncoder();
  encoder.Reset();
  EXPECT_TRUE(encoder.AttachmentInfos().empty());
  EXPECT_EQ(encoder.Headers().flags, 0);
  EXPECT_TRUE(encoder.Html().empty());
  const std::string document = encoder.ResourcesXmlBuild();
  EXPECT_EQ(document.find("EmailHeaders"), std::string::npos);
  // An empty body is still written as a resource, with a self-closing element and size 0. The
  // decoder rejects a list that has no body, so the element may not simply be dropped.
  EXPECT_NE(document.find("<Base64/>"), std::string::npos);
  EXPECT_NE(document.find("<Size>0</Size>"), std::string::npos);
}

// Python's xml.etree reads every value back as it was given.
TEST(CryptomailDocument, PythonXmlReadsTheValuesBack) {
  eCryptomailEncoder encoder(xBase::eAppType::MOBILE_ANDROID, "3.0 \"beta\"");
  encoder.Headers().SetSubject("Grüße <aus> Köln & 'mehr'");
  encoder.Headers().SetFrom("anna@example.de");
  // The largest 64-bit value has 20 digits, which is also the longest number DecimalRead accepts.
  // The image's size below is likewise the largest 32-bit one.
  encoder.Headers().SetDate(18446744073709551615ull);
  encoder.Headers().SetTo({"a@example.de", "b&c@example.de"});
  encoder.Headers().SetCc({"<cc>@example.de"});
  encoder.AttachmentInfoAdd({false, "Plan \"A\" & <B>.docx", "swc://v1_ab&cd", 123, ""});
  encoder.AttachmentInfoAdd({true, "image1.gif", "swc://v1_ef", 4294967295u, "89abcdef"});
  eEmbeddedImages images;
  const std::string html = "<html><body>\"quoted\" & 'single' <b>bold</b>\n\tline</body></html>";
  encoder.SetupContent(html, images);
  zvk_testing::TempDir dir;
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("doc.xml"), encoder.ResourcesXmlBuild()));
  // The script turns each resource into a JSON object of tag and text, with address lists as
  // arrays. JSON objects do not keep the order of the elements, so the tags are also recorded in
  // an 'order' array.
  const std::string output = Python(R"PY(
import json, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
out = {'root': root.tag, 'resources': []}
for r in root:
    item = {}
    for child in r:
        if child.tag == 'EmailHeaders':
            h = {}
            for f in child:
                h[f.tag] = [s.text for s in f] if f.tag in ('To', 'Cc', 'Bcc') else f.text
            item['EmailHeaders'] = h
        else:
            item[child.tag] = child.text
    item['order'] = [c.tag for c in r]
    out['resources'].append(item)
print(json.dumps(out))
)PY",
                                    {dir.Path("doc.xml")});
  // With exceptions turned off, bad JSON yields a discarded value instead of a throw, and the next
  // check can print what the script really wrote.
  const nlohmann::json doc = nlohmann::json::parse(output, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << output;
  EXPECT_EQ(doc["root"], "ArrayOfRdResource");
  ASSERT_EQ(doc["resources"].size(), 3u);
  const nlohmann::json& first = doc["resources"][0];
  EXPECT_EQ(first["order"], nlohmann::json({"Version", "AppType", "Index", "Type", "DisplayText",
                                            "FileName", "Link", "Size"}));
  EXPECT_EQ(first["Version"], "3.0 \"beta\"");
  EXPECT_EQ(first["AppType"], "MOBILE_ANDROID");
  // Attachments are numbered from 1 in the order they were added. The body has index 0 although it
  // comes last.
  EXPECT_EQ(first["Index"], "1");
  EXPECT_EQ(first["Type"], "rrteAttachmentValue");
  EXPECT_EQ(first["DisplayText"], "Plan \"A\" & <B>.docx");
  EXPECT_EQ(first["FileName"], "Plan \"A\" & <B>.docx");
  EXPECT_EQ(first["Link"], "swc://v1_ab&cd");
  EXPECT_EQ(first["Size"], "123");
  const nlohmann::json& second = doc["resources"][1];
  EXPECT_EQ(second["Index"], "2");
  // An info marked embedded is written as rrteHiddenContent, not as rrteAttachmentEmbedded. The
  // decoder's AttachmentType maps that type back to EMBEDDED.
  EXPECT_EQ(second["Type"], "rrteHiddenContent");
  // The display text is the content id. The decoder puts "cid:" before it to find the img tag the
  // image belongs to, so it must match the reference in the body exactly.
  EXPECT_EQ(second["DisplayText"], "image1.gif@89abcdef.89abcdef");
  EXPECT_EQ(second["FileName"], "image1.gif");
  EXPECT_EQ(second["Size"], "4294967295");
  const nlohmann::json& body = doc["resources"][2];
  EXPECT_EQ(body["order"], nlohmann::json({"Version", "AppType", "Index", "Type", "DisplayText",
                                           "EmailHeaders", "Base64", "Size"}));
  EXPECT_EQ(body["Index"], "0");
  EXPECT_EQ(body["Type"], "rrteBodyHtml");
  EXPECT_EQ(body["DisplayText"], "Grüße <aus> Köln & 'mehr'");
  // Despite its name the element holds the HTML itself, escaped for XML and not base64 encoded.
  // Size counts the bytes before escaping, 63 for this body.
  EXPECT_EQ(body["Base64"], html);
  EXPECT_EQ(body["Size"], std::to_string(html.size()));
  // The whole object is compared, so an additional header element would fail the test as well as a
  // missing one.
  const nlohmann::json expected_headers = {{"Subject", "Grüße <aus> Köln & 'mehr'"},
                                           {"From", "anna@example.de"},
                                           {"Date", "18446744073709551615"},
                                           {"To", {"a@example.de", "b&c@example.de"}},
                                           {"Cc", {"<cc>@example.de"}}};
  EXPECT_EQ(body["EmailHeaders"], expected_headers);
}

// One body from which no image may be taken; the name labels a failure.
struct eSetupCase {
  const char* name;
  std::string html;
  std::string expected_html;
};

TEST(CryptomailSetupContent, CommentsAndThresholds) {
  const std::string at_limit = "<img src=\"data:image/png;base64," + Base64Text(51200, 'a') + "\">";
  const std::string over_limit = Base64Text(51201, 'b');
  // Two rows depend on order. The end of a comment is searched for after its four opening
  // characters, so "<!-->" stays open until the later "-->". An image inside a comment is over the
  // limit and would be listed if images were taken out before comments were removed.
  const std::vector<eSetupCase> cases = {
      {"comments go, an unclosed one stays", "a<!-- x -->b<!---->c<!-- y", "abc<!-- y"},
      {"a comment across lines and tags", "<p><!--<img src='x'>\n--></p>", "<p></p>"},
      {"\"<!-->\" does not close itself", "a<!-->b-->c", "ac"},
      {"exactly 51200 characters stay", at_limit, at_limit},
      {"small images and other tags stay", "<img src='data:image/png;base64,AAAA'><img>",
       "<img src='data:image/png;base64,AAAA'><img>"},
      {"an image inside a comment is not taken",
       "x<!-- <img src='data:image/png;base64," + over_limit + "'> -->y", "xy"},
      {"an img tag without its closing bracket stays",
       "<img src='data:image/png;base64," + over_limit + "'", "<img src='data:image/png;base64," + over_limit + "'"},
  };
  for (const eSetupCase& c : cases) {
    eCryptomailEncoder encoder(xBase::eAppType::DESKTOP_WINDOWS, "1");
    eEmbeddedImages images;
    encoder.SetupContent(c.html, images);
    EXPECT_EQ(encoder.Html(), c.expected_html) << c.name;
    EXPECT_TRUE(images.empty()) << c.name;
  }
  // One character more and the image leaves the body.
  eCryptomailEncoder encoder(xBase::eAppType::DESKTOP_WINDOWS, "1");
  eEmbeddedImages images;
  encoder.SetupContent("<img src='data:image/png;base64," + over_limit + "'>", images);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].data, over_limit);
}

// Two 60 KB images: each leaves the body under the name its position gives,
// its src points at its own content id, and nothing else in the tags moves.
TEST(CryptomailSetupContent, TwoLargeImagesAreTakenOutInOrder) {
  const std::string png = Base64Text(60 * 1024, 'p');
  std::string jpeg_encoded = Base64Text(60 * 1024, 'j');
  jpeg_encoded.insert(76, "&#10;");
  // The second position counts in the text that already holds the first insertion of five
  // characters. Both breaks must be gone before the hash is taken, or it would differ from that of
  // the clean text.
  jpeg_encoded.insert(200, "&#13;&#10;");
  // Tag, attribute and data prefix are in upper case here to show that matching ignores case,
  // while the subtype keeps its own: the file becomes "image1.PNG".
  const std::string html = "<html><body><p>Before</p>\n<IMG width=\"640\" SRC='DATA:IMAGE/PNG;BASE64," +
                           png + "' alt=\"chart\">\n<p>Between</p><img class=x src=\"data:image/jpeg;base64," +
                           jpeg_encoded + "\" style=\"border:0\"/>After</body></html>";
  eCryptomailEncoder encoder(xBase::eAppType::DESKTOP_WINDOWS, "1");
  eEmbeddedImages images;
  encoder.SetupContent(html, images);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].file_name, "image1.PNG");
  EXPECT_EQ(images[0].data, png);
  EXPECT_EQ(images[0].hash, ZlibCrcText(png));
  EXPECT_EQ(images[1].file_name, "image2.jpeg");
  const std::string jpeg = Base64Text(60 * 1024, 'j');
  EXPECT_EQ(images[1].data, jpeg);  // the encoded line breaks are gone
  EXPECT_EQ(images[1].hash, ZlibCrcText(jpeg));
  EXPECT_NE(images[0].hash, images[1].hash);
  // Only the value between the quotes changes. Each tag keeps its kind of quote, its other
  // attributes and its closing characters.
  const std::string expected =
      "<html><body><p>Before</p>\n<IMG width=\"640\" SRC='cid:image1.PNG@" + images[0].hash + "." +
      images[0].hash + "' alt=\"chart\">\n<p>Between</p><img class=x src=\"cid:image2.jpeg@" +
      images[1].hash + "." + images[1].hash + "\" style=\"border:0\"/>After</body></html>";
  EXPECT_EQ(encoder.Html(), expected);

  // A second set-up numbers from 1 again and appends to the sink it is given.
  eEmbeddedImages again;
  encoder.SetupContent("<img src='data:image/gif;base64," + png + "'>", again);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].file_name, "image1.gif");
}

TEST(CryptomailSetupContent, OnlyTheFirstImageOfATagAndOnlyQuotedSources) {
  const std::string big = Base64Text(52000, 'q');
  eCryptomailEncoder encoder(xBase::eAppType::DESKTOP_WINDOWS, "1");
  eEmbeddedImages images;
  // Unquoted src is no inline image; a subtype may be empty; quotes may differ.
  encoder.SetupContent("<img src=data:image/png;base64," + big + "><img src=\"data:image/;base64," +
                           big + "'><img src='x' src='data:image/bmp;base64," + big + "'>",
                       images);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].file_name, "image1.");
  EXPECT_EQ(images[1].file_name, "image2.bmp");
  // The text is found first right behind the unquoted prefix, which shows that the first tag still
  // stands unchanged at the start of the body.
  EXPECT_EQ(encoder.Html().find(big), 0u + std::string("<img src=data:image/png;base64,").size());
  EXPECT_NE(encoder.Html().find("<img src=\"cid:image1.@"), std::string::npos);
  EXPECT_NE(encoder.Html().find("<img src='x' src='cid:image2.bmp@"), std::string::npos);
}

}  // namespace
}  // namespace xClientWithEmail
