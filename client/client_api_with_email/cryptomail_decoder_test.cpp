/*
 * Checks the decoder from both ends: documents built by the writer must read back with the same
 * headers, resources and body, and hand-written ones must be accepted or refused exactly as the
 * result codes say. Small helpers wrap XML fragments into a resource and a document, so a case
 * spells out only the part it varies. The image cases then follow one body through its two edits,
 * first the placeholder set while decoding and then the downloaded bytes put in by ImageToDataUri.
 * They compare whole HTML strings, so an edit that touches a neighbouring attribute or tag shows
 * up as well.
 */
#include "client_api_with_email/cryptomail_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_api_with_email/internal/cryptomail_resources.h"
#include "zvk_crypto/cryptopp_basecoder.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"

namespace xClientWithEmail {
namespace {

// Only the last number varies, so LinkText(1) and LinkText(2) name different resources, and the
// fixed time makes two calls with the same number give the same text.
std::string LinkText(uint32_t number) {
  xBase::eLink link;
  link.serviceName = "mail.example";
  link.number1 = 11;
  link.number2 = 22;
  link.number3 = number;
  link.SetDateTime(1700000000);
  return link.ToString();
}

// The size is passed along, and data() of an empty string is not null, so empty text reaches the
// reader as a document of length 0 and not as missing data.
int DecodeText(const std::string& text, std::shared_ptr<eCryptomailDecoder>& out) {
  return eCryptomailDecoder::Decode(text.data(), text.size(), out);
}

// The children go in as they are: a caller that wants "<" or "&" inside a value must write the
// entity itself.
std::string Resource(const std::string& children) {
  return "<RdResource>" + children + "</RdResource>";
}
std::string Document(const std::string& resources) {
  return "<?xml version=\"1.0\"?><ArrayOfRdResource>" + resources + "</ArrayOfRdResource>";
}
// A minimal body resource. The Base64 element of a body carries entity-escaped HTML, not base64
// data: here "<p>", whose 3 characters are the Size.
const std::string kBody = Resource(
    "<Type>rrteBodyHtml</Type><DisplayText>Hi</DisplayText><Base64>&lt;p&gt;</Base64><Size>3</Size>");

// What the writer produces, the reader gives back.
TEST(CryptomailDecoder, ReadsTheWritersDocument) {
  eCryptomailEncoder encoder(xBase::eAppType::DESKTOP_MACOSX, "5.1");
  encoder.Headers().SetSubject("Budget & <draft>");
  encoder.Headers().SetFrom("alice@example.org");
  encoder.Headers().SetDate(1589886309);
  encoder.Headers().SetTo({"bob@example.com", "carol@example.com"});
  encoder.Headers().SetCc({"dan@example.com"});
  encoder.Headers().SetBcc({"eve@example.com"});
  // 60000 base64 characters stand for 60000 / 4 * 3 = 45000 bytes, the size given below when the
  // image is added as an attachment.
  const std::string image_data(60000, 'Q');
  eEmbeddedImages images;
  // The inline image is taken out of the HTML and returned in `images`; the body keeps a reference
  // to it by content id, which is why the decoded HTML below shows a placeholder.
  encoder.SetupContent("<p>R&amp;D</p><img src=\"data:image/png;base64," + image_data + "\">", images);
  ASSERT_EQ(images.size(), 1u);
  encoder.AttachmentInfoAdd({false, "Q&A <final>.pdf", LinkText(1), 4096, ""});
  // The leading flag makes this a hidden resource, where the file above becomes an ordinary
  // attachment. The order of the two calls is the order in which Resources() lists them.
  encoder.AttachmentInfoAdd({true, images[0].file_name, LinkText(2), 45000, images[0].hash});
  const std::string document = encoder.ResourcesXmlBuild();

  zvk_testing::ConsoleCapture console;
  std::shared_ptr<eCryptomailDecoder> decoder;
  ASSERT_EQ(DecodeText(document, decoder), 0);
  ASSERT_TRUE(decoder);
  // The flags value 31 is 1 + 2 + 4 + 8 + 16, one bit for each of the five headers that come
  // through: subject, from, date, to and cc.
  const eCryptomailHeaders& headers = decoder->Headers();
  // Every field but Bcc, which the writer never puts into a document that
  // every addressee reads.
  EXPECT_EQ(headers.flags, 31);
  EXPECT_EQ(headers.subject, "Budget & <draft>");
  EXPECT_EQ(headers.from, "alice@example.org");
  EXPECT_EQ(headers.date, 1589886309u);
  EXPECT_EQ(headers.to, (eStrings{"bob@example.com", "carol@example.com"}));
  EXPECT_EQ(headers.cc, (eStrings{"dan@example.com"}));
  EXPECT_TRUE(headers.bcc.empty());
  // The document holds three resources, but the body is not listed: it is reachable only through
  // Html().
  ASSERT_EQ(decoder->Resources().size(), 2u);
  const eResource& file = *decoder->Resources()[0];
  EXPECT_EQ(file.type, rrteAttachmentValue);
  EXPECT_EQ(file.AttachmentType(), VALUE);
  EXPECT_EQ(file.DisplayName(), "Q&A <final>.pdf");
  EXPECT_EQ(file.file_name, "Q&A <final>.pdf");
  EXPECT_EQ(file.Size(), 4096u);
  EXPECT_TRUE(file.Link().IsValid());
  EXPECT_EQ(file.Link().ToString(), LinkText(1));
  const eResource& image = *decoder->Resources()[1];
  // For a hidden resource DisplayName is its DisplayText, and that is the content id. The loader
  // relies on this when it passes DisplayName to ImageToDataUri.
  const std::string content_id = ContentIdMake(images[0].file_name, images[0].hash);
  EXPECT_EQ(image.type, rrteHiddenContent);
  EXPECT_TRUE(image.IsEmbedded());
  EXPECT_EQ(image.DisplayName(), content_id);
  // The body shows the placeholder where the image will go.
  EXPECT_EQ(decoder->Html(), "<p>R&amp;D</p><img data-cid='cid:" + content_id + "' src='" +
                                 PlaceholderImageUri() + "' >");
}

// The subject the writer was given is the one read back, an empty one and
// blank ones included. The document stays as it was: an empty subject is a
// body DisplayText of " " and no Subject element (older readers show the
// blank); a subject of " " has its element.
TEST(CryptomailDecoder, SubjectRoundTripsAndEmptyBodyGetsAPage) {
  for (const std::string subject : {"", " ", "\t", "  two  ", "Grüße"}) {
    SCOPED_TRACE("subject '" + subject + "'");
    // SetupContent is not called here, so the document has an empty body and the reader must still
    // return the bare page expected below.
    eCryptomailEncoder encoder(xBase::eAppType::DESKTOP_WINDOWS, "1");
    encoder.Headers().SetSubject(subject);
    const std::string document = encoder.ResourcesXmlBuild();
    EXPECT_NE(document.find("<DisplayText>" + (subject.empty() ? std::string(" ") : subject) +
                            "</DisplayText>"),
              std::string::npos)
        << document;
    // The search text stops before ">", so for the empty subject a self-closing or attributed
    // Subject element would be found as well, not just a plain one.
    EXPECT_EQ(document.find("<Subject"), subject.empty() ? std::string::npos : document.find("<Subject>"))
        << document;
    std::shared_ptr<eCryptomailDecoder> decoder;
    ASSERT_EQ(DecodeText(document, decoder), 0);
    EXPECT_EQ(decoder->Headers().subject, subject);
    // The subjects "" and " " both give a DisplayText of one blank; only the presence of the
    // Subject element tells them apart, and this flag reports it.
    EXPECT_EQ(decoder->Headers().Has(eCryptomailHeaders::kSubject), !subject.empty());
    EXPECT_EQ(decoder->Html(), "<html><head></head><body></body></html>");
    EXPECT_TRUE(decoder->Resources().empty());
  }
}

// A document without a Subject element shows the body's DisplayText as its
// subject, but for the lone blank that stands for an empty one; an empty
// Subject element is an empty subject, written as a pair of tags or as one
// that closes itself.
TEST(CryptomailDecoder, SubjectFallsBackToDisplayTextOnlyWithoutASubjectElement) {
  // The tail completes a valid body of 3 characters, so that the cases differ in nothing but
  // DisplayText and the header XML placed in front of it.
  const std::string tail = "<Base64>&lt;p&gt;</Base64><Size>3</Size>";
  const struct {
    const char* what;
    std::string display_text;
    std::string headers;
    std::string subject;
  } cases[] = {
      {"no headers", "Shown", "", "Shown"},
      {"headers without a subject", "Shown", "<EmailHeaders><From>a@example.org</From></EmailHeaders>", "Shown"},
      {"the empty subject's stand-in", " ", "", ""},
      {"two blanks are a text", "  ", "", "  "},
      {"an empty pair", "Shown", "<EmailHeaders><Subject></Subject></EmailHeaders>", ""},
      {"a closed tag", "Shown", "<EmailHeaders><Subject/></EmailHeaders>", ""},
      {"a blank", " ", "<EmailHeaders><Subject> </Subject></EmailHeaders>", " "},
      {"a text", "Shown", "<EmailHeaders><Subject>Other</Subject></EmailHeaders>", "Other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body =
        "<Type>rrteBodyHtml</Type><DisplayText>" + c.display_text + "</DisplayText>" + c.headers + tail;
    std::shared_ptr<eCryptomailDecoder> decoder;
    ASSERT_EQ(DecodeText(Document(Resource(body)), decoder), 0);
    EXPECT_EQ(decoder->Headers().subject, c.subject);
  }
}

// The list is recognised by its complete root tag. A longer name that merely starts the same, or a
// root tag cut before its ">", is no list, so the text comes back unchanged as the body, with
// success and no header flags. Empty text is treated the same way and gives an empty body.
TEST(CryptomailDecoder, TextWithoutResourceListIsTheHtml) {
  for (const std::string& text :
       {std::string("<html><body>plain <b>mail</b></body></html>"), std::string(""),
        std::string("<ArrayOfRdResources>not the root</ArrayOfRdResources>"),
        std::string("<ArrayOfRdResource")}) {
    std::shared_ptr<eCryptomailDecoder> decoder;
    ASSERT_EQ(DecodeText(text, decoder), 0) << text;
    EXPECT_EQ(decoder->Html(), text);
    EXPECT_TRUE(decoder->Resources().empty());
    EXPECT_EQ(decoder->Headers().flags, 0);
  }
}

// Null data is the one failure that keeps the caller's previous decoder; a refused document clears
// it. The length of 10 shows that the pointer decides and not the count.
TEST(CryptomailDecoder, NoDataLeavesTheOutputAlone) {
  auto kept = std::make_shared<eCryptomailDecoder>();
  std::shared_ptr<eCryptomailDecoder> out = kept;
  EXPECT_EQ(eCryptomailDecoder::Decode(nullptr, 10, out), -1);
  EXPECT_EQ(out, kept);
}

// One row of the table below: `name` is printed with a failure and `result` is the expected return
// value of Decode.
struct eDocumentCase {
  const char* name;
  std::string document;
  int result;
};

TEST(CryptomailDecoder, AcceptsAndRefusesDocuments) {
  // Size is left out on purpose, because each case appends its own or shows what happens without
  // one.
  const std::string value = "<Type>rrteAttachmentValue</Type><DisplayText>a.txt</DisplayText>";
  // Cases about a broken attachment still include kBody, so a missing body cannot be what gets
  // them refused. On the size limit, 4294967295 is the largest value of 32 bits and passes, while
  // 4294967296 is one more and must be refused instead of wrapping round to 0.
  const std::vector<eDocumentCase> cases = {
      {"body alone", Document(kBody), 0},
      {"size 0 needs neither Base64 nor Link", Document(Resource(value + "<Size>0</Size>") + kBody), 0},
      {"empty-element tags", Document(Resource(value + "<Size>0</Size><FileName/>") + kBody), 0},
      {"unknown type is listed", Document(Resource("<Type>rrteNew</Type><DisplayText>x</DisplayText><Size>1</Size><Link>l</Link>") + kBody), 0},
      {"attachment alone has no body", Document(Resource(value + "<Size>1</Size><Link>l</Link>")), -2},
      {"no resource at all", Document(""), -2},
      {"two bodies", Document(kBody + kBody), -2},
      {"DisplayText missing", Document(Resource("<Type>rrteAttachmentValue</Type><Size>0</Size>") + kBody), -2},
      {"Type missing", Document(Resource("<DisplayText>a</DisplayText><Size>0</Size>") + kBody), -2},
      {"Size missing", Document(Resource(value) + kBody), -2},
      {"size without Base64 or Link", Document(Resource(value + "<Size>5</Size>") + kBody), -2},
      {"size not a number", Document(Resource(value + "<Size>5x</Size><Link>l</Link>") + kBody), -2},
      {"size of 4 GiB", Document(Resource(value + "<Size>4294967296</Size><Link>l</Link>") + kBody), -2},
      {"largest 32-bit size", Document(Resource(value + "<Size>4294967295</Size><Link>l</Link>") + kBody), 0},
      {"name prefixes are other elements", Document(Resource("<Types>rrteBodyHtml</Types>" + value.substr(0, 0) + "<DisplayText>a</DisplayText><Size>0</Size>") + kBody), -2},
      // Without "</RdResource>" or "/>" the element ends at its first ">".
      {"unterminated resource", Document("") + "<RdResource><Type>rrteBodyHtml</Type><DisplayText>a</DisplayText><Size>0</Size>", -2},
      {"empty resource tag before a body", Document("<RdResource/>" + kBody), -2},
      {"resource cut before its first >", "<ArrayOfRdResource><RdResource", -2},
  };
  zvk_testing::ConsoleCapture console;
  for (const eDocumentCase& c : cases) {
    auto kept = std::make_shared<eCryptomailDecoder>();
    // The output starts with a live decoder, which makes both outcomes visible: success must
    // replace it with a new object, and a refusal must leave it null.
    std::shared_ptr<eCryptomailDecoder> out = kept;
    EXPECT_EQ(DecodeText(c.document, out), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_TRUE(out && out != kept) << c.name;
    } else {
      EXPECT_FALSE(out) << c.name;
    }
  }
}

TEST(CryptomailDecoder, ReadsEntitiesTypesAndDisplayNames) {
  // For the first resource, "photo.jpg" without its extension equals the DisplayText "photo", so
  // the file name is shown. For the second, "other" differs from "photo" and DisplayText wins. The
  // third carries a doubly escaped text and an invalid link, and the body has a malformed date and
  // an empty addressee.
  const std::string document = Document(
      Resource("<Type>rrteAttachmentEmbedded</Type><DisplayText>photo</DisplayText>"
               "<FileName>photo.jpg</FileName><Size>2</Size><Base64>QQ==</Base64>") +
      Resource("<Type>rrteAttachmentEmbedded</Type><DisplayText>photo</DisplayText>"
               "<FileName>other.jpg</FileName><Size>0</Size>") +
      Resource("<Type>rrteAttachmentReference</Type><DisplayText>&amp;lt; &apos;r&apos;</DisplayText>"
               "<Size>9</Size><Link>not a link</Link>") +
      Resource("<Type>rrteBodyPlain</Type><DisplayText>T</DisplayText><EmailHeaders>"
               "<Subject>S &amp; s</Subject><Date>12x</Date><To><string>a</string><string/>"
               "<string>b&gt;</string></To></EmailHeaders><Size>0</Size>"));
  std::shared_ptr<eCryptomailDecoder> decoder;
  zvk_testing::ConsoleCapture console;
  ASSERT_EQ(DecodeText(document, decoder), 0);
  ASSERT_EQ(decoder->Resources().size(), 3u);
  const eResource& named = *decoder->Resources()[0];
  EXPECT_EQ(named.DisplayName(), "photo.jpg");
  // A type of rrteAttachmentEmbedded counts as an ordinary VALUE attachment; the images of a body
  // are the resources of type rrteHiddenContent.
  EXPECT_EQ(named.AttachmentType(), VALUE);
  // The content is kept as it was read: "QQ==" is not decoded to its one byte.
  EXPECT_EQ(named.data, "QQ==");
  EXPECT_EQ(decoder->Resources()[1]->DisplayName(), "photo");
  const eResource& reference = *decoder->Resources()[2];
  EXPECT_EQ(reference.DisplayName(), "&lt; 'r'");  // entities decode once, "&amp;" last
  EXPECT_EQ(reference.AttachmentType(), REFERENCE);
  // A link that cannot be parsed does not refuse the document; its text stays available beside the
  // invalid link.
  EXPECT_EQ(reference.link_text, "not a link");
  EXPECT_FALSE(reference.Link().IsValid());
  EXPECT_EQ(decoder->Headers().subject, "S & s");
  // "12x" is not a number, so the date counts as absent while the other headers are still read.
  EXPECT_FALSE(decoder->Headers().Has(eCryptomailHeaders::kDate));
  // An empty string element stays in the list as an empty entry, so the positions of the
  // addressees are preserved.
  EXPECT_EQ(decoder->Headers().to, (eStrings{"a", "", "b>"}));
}

TEST(CryptomailDecoder, CapsAreSettings) {
  // The capture must exist before the refusals happen, because the last check looks for their
  // warnings in its text.
  zvk_testing::ConsoleCapture console;
  std::shared_ptr<eCryptomailDecoder> decoder;
  const std::string document = Document(kBody);
  {
    // The limit is one byte below the document's length, so this is the smallest excess that must
    // be refused. The setting has to end with this block, or the longer documents decoded in the
    // next one would fail for their size.
    zvk_testing::SettingScope<int> size("client_with_email_cryptomailDecodeMaxSize",
                                        static_cast<int>(document.size()) - 1);
    EXPECT_EQ(DecodeText(document, decoder), -2);
  }
  {
    // The body counts towards the limit: one attachment and the body make 2 and pass, two
    // attachments and the body make 3 and are refused.
    zvk_testing::SettingScope<int> count("client_with_email_cryptomailDecodeMaxResources", 2);
    const std::string value =
        Resource("<Type>rrteAttachmentValue</Type><DisplayText>a</DisplayText><Size>0</Size>");
    EXPECT_EQ(DecodeText(Document(value + kBody), decoder), 0);
    EXPECT_EQ(DecodeText(Document(value + value + kBody), decoder), -2);
  }
  EXPECT_NE(console.FileText().find("CWE / eCryptomailDecoder / "), std::string::npos);
}

// Documents whose body refers to one embedded image of 3 bytes, content id
// "image1.png@00aa11bb.00aa11bb".
const std::string kContentId = "image1.png@00aa11bb.00aa11bb";
// Builds a document with one hidden image resource and `html` as its body. `size` is the size
// claimed for the image, which a download must match; the body's own Size is the length before
// escaping.
std::string WithImage(const std::string& html, const std::string& content_id = kContentId,
                      uint32_t size = 3) {
  std::string escaped = html;
  std::string out;
  for (char c : escaped) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return Document(Resource("<Type>rrteHiddenContent</Type><DisplayText>" + content_id +
                           "</DisplayText><FileName>image1.png</FileName><Size>" +
                           std::to_string(size) + "</Size><Link>l</Link>") +
                  Resource("<Type>rrteBodyHtml</Type><DisplayText>x</DisplayText><Base64>" + out +
                           "</Base64><Size>" + std::to_string(html.size()) + "</Size>"));
}

TEST(CryptomailImages, PlaceholderThenImage) {
  const std::string html = "<p>a</p><img width=\"120\" src=\"cid:" + kContentId +
                           "\" alt=\"old\" style=\"width:120px; border:1px solid red\"><p>b</p>";
  std::shared_ptr<eCryptomailDecoder> decoder;
  ASSERT_EQ(DecodeText(WithImage(html), decoder), 0);
  // Only the source changes: alt, size and style stay as the author wrote them.
  const std::string rest = "alt=\"old\" style=\"width:120px; border:1px solid red\"><p>b</p>";
  EXPECT_EQ(decoder->Html(), "<p>a</p><img width=\"120\" data-cid='cid:" + kContentId + "' src='" +
                                 PlaceholderImageUri() + "' " + rest);
  // The resource has no style of its own. ImageSourceSet would drop a tag's style attribute if it
  // were given one, so the empty value is what lets each tag keep its own.
  EXPECT_EQ(decoder->Resources()[0]->style, "");

  // A download of another size is not shown.
  EXPECT_FALSE(decoder->ImageToDataUri(kContentId, "abcd", 4));
  // The name and subtype agree here but the part after "@" does not: the whole content id must
  // match a listed resource.
  EXPECT_FALSE(decoder->ImageToDataUri("image1.png@other.other", "abc", 3));
  EXPECT_NE(decoder->Html().find(PlaceholderImageUri()), std::string::npos);
  // "abc" becomes "YWJj", followed by the newline that the line-wise encoder adds. The "png" of
  // the data URI comes from the content id "image1.png@...", not from the bytes.
  ASSERT_TRUE(decoder->ImageToDataUri(kContentId, "abc", 3));
  EXPECT_EQ(decoder->Html(), "<p>a</p><img width=\"120\" data-cid='cid:" + kContentId +
                                 "' src='data:image/png;base64,YWJj\n' " + rest);
}

TEST(CryptomailImages, EveryReferenceChangesAndOthersStay) {
  // Four tags, of which two may change: "CID:" in capitals is not taken as a reference, and
  // "cid:x" names no listed resource.
  const std::string html = "<img src='cid:" + kContentId + "'/><br><img src=\"CID:" + kContentId +
                           "\"><img src='cid:" + kContentId + "' height=5><img src='cid:x'>";
  std::shared_ptr<eCryptomailDecoder> decoder;
  ASSERT_EQ(DecodeText(WithImage(html), decoder), 0);
  // The reference moves from src to data-cid when the placeholder goes in. That keeps the tag
  // findable by content id once src no longer holds it, and ImageToDataUri depends on it.
  const std::string placeholder_tag =
      "<img data-cid='cid:" + kContentId + "' src='" + PlaceholderImageUri() + "' ";
  EXPECT_EQ(decoder->Html(), placeholder_tag + "/><br><img src=\"CID:" + kContentId + "\">" +
                                 placeholder_tag + "height=5><img src='cid:x'>");
  const std::string bytes("\x89PNG\r\n\x1a\n", 8);
  EXPECT_FALSE(decoder->ImageToDataUri(kContentId, bytes.data(), bytes.size()));  // size 3
  ASSERT_TRUE(decoder->ImageToDataUri(kContentId, "\x89PN", 3));
  const std::string image_tag = "<img data-cid='cid:" + kContentId +
                                "' src='data:image/png;base64," + xCrypt::Base64EncodeLines("\x89PN") +
                                "' ";
  EXPECT_EQ(decoder->Html(), image_tag + "/><br><img src=\"CID:" + kContentId + "\">" + image_tag +
                                 "height=5><img src='cid:x'>");
}

TEST(CryptomailImages, ContentIdWithoutAtOrDotNeverGetsItsImage) {
  // The first id has neither "@" nor a dot; the second has a dot only after the "@". Neither names
  // a subtype, so no data URI can be formed, yet the placeholder still appears because it needs
  // only a matching id.
  for (const std::string& id : {std::string("image1png"), std::string("image1png@aa.aa")}) {
    const std::string html = "<img src='cid:" + id + "'>";
    std::shared_ptr<eCryptomailDecoder> decoder;
    ASSERT_EQ(DecodeText(WithImage(html, id), decoder), 0);
    EXPECT_NE(decoder->Html().find(PlaceholderImageUri()), std::string::npos) << id;
    EXPECT_FALSE(decoder->ImageToDataUri(id, "abc", 3)) << id;
    EXPECT_NE(decoder->Html().find(PlaceholderImageUri()), std::string::npos) << id;
  }
}

// Decoding sets every placeholder in one pass; the result is that of
// ImagePlaceholder run for each embedded resource in turn.
TEST(CryptomailImages, OnePassEqualsPlaceholdersPerResource) {
  const std::string a = "a.png@1.1", b = "b.gif@2.2";
  const std::string html = "<img src='cid:" + a + "' style='width:1px'><p><img src=\"cid:" + b +
                           "\" height=3><img alt=z src='cid:" + a + "' style='border:0;'>" +
                           "<img src='cid:c.png@3.3'><img src='cid:" + b + "'>";
  auto embedded = [](const std::string& id) {
    return Resource("<Type>rrteHiddenContent</Type><DisplayText>" + id +
                    "</DisplayText><Size>1</Size><Link>l</Link>");
  };
  std::string body;
  for (char c : html) {
    if (c == '<') body += "&lt;";
    else if (c == '>') body += "&gt;";
    else body += c;
  }
  // Id `a` is listed twice on purpose: the second resource with the same id must not edit its tags
  // again.
  const std::string document =
      Document(embedded(a) + embedded(b) + embedded(a) +
               Resource("<Type>rrteBodyHtml</Type><DisplayText>x</DisplayText><Base64>" + body +
                        "</Base64><Size>1</Size>"));
  std::shared_ptr<eCryptomailDecoder> decoded;
  ASSERT_EQ(DecodeText(document, decoded), 0);
  ASSERT_EQ(decoded->Resources().size(), 3u);

  std::shared_ptr<eCryptomailDecoder> stepwise;
  ASSERT_EQ(DecodeText(html, stepwise), 0);  // no list: the text is the body
  std::vector<eResource> resources(3);
  const std::string ids[] = {a, b, a};
  int edits = 0;
  for (size_t i = 0; i < 3; ++i) {
    resources[i].type = rrteHiddenContent;
    resources[i].display_text = ids[i];
    // Each resource starts again from the beginning of the body; ImagePlaceholder moves the
    // position past every tag it edits, which is what ends the inner loop.
    size_t position = 0;
    while (stepwise->ImagePlaceholder(resources[i], position)) ++edits;
  }
  // Two tags refer to `a` and two to `b`. The repeated `a` adds nothing, because its tags no
  // longer have the reference in src, and c.png has no resource, so the total is 4.
  EXPECT_EQ(edits, 4);
  EXPECT_EQ(decoded->Html(), stepwise->Html());
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(decoded->Resources()[i]->style, resources[i].style) << i;
  // Each tag keeps its own style.
  EXPECT_NE(decoded->Html().find("style='width:1px'"), std::string::npos);
  EXPECT_NE(decoded->Html().find("style='border:0;'"), std::string::npos);
  EXPECT_NE(decoded->Html().find("<img src='cid:c.png@3.3'>"), std::string::npos);
}

TEST(CryptomailImages, SourceSetEditsOnlyTheTagThatRefersToTheImage) {
  struct eCase {
    std::string tag, style, expected;
    bool ok;
  };
  // The reference only locates the element, wherever in it the id stands: with the id in alt and
  // src=old, it is src that gets replaced. Text outside an img tag, the longer name "imgx", a tag
  // without src and a src whose quote never closes all give false and leave the text as it was. A
  // given style replaces the tag's own, so "k:v" disappears in favour of "s:1;".
  const std::vector<eCase> cases = {
      {"<img src='cid:a@b.c'>", "", "<img src='X' >", true},
      {"<img style=\"k:v\" src=\"cid:a@b.c\" >", "s:1;", "<img style='s:1;' src='X' >", true},
      {"<p>cid:a@b.c</p>", "", "<p>cid:a@b.c</p>", false},
      {"<img alt='cid:a@b.c'>", "", "<img alt='cid:a@b.c'>", false},
      {"<imgx src='cid:a@b.c'>", "", "<imgx src='cid:a@b.c'>", false},
      {"<i><img alt='cid:a@b.c' src=old width=1>", "", "<i><img alt='cid:a@b.c' src='X' width=1>", true},
      {"<img alt='cid:a@b.c' src='never closed>", "", "<img alt='cid:a@b.c' src='never closed>", false},
  };
  for (const eCase& c : cases) {
    std::string tag = c.tag;
    EXPECT_EQ(eCryptomailDecoder::ImageSourceSet(tag, "a@b.c", "X", c.style), c.ok) << c.tag;
    EXPECT_EQ(tag, c.expected) << c.tag;
  }
}

TEST(CryptomailImages, PlaceholderIsAnAnimatedGif) {
  const std::string& gif = CryptomailResource(eCryptomailResource::kPlaceholderGif);
  // A GIF begins with a 6-byte signature and a 7-byte screen descriptor, 13 bytes in all, so
  // anything longer has content after its header.
  ASSERT_GT(gif.size(), 13u);
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  // This is the application extension by which a GIF asks to be repeated; its presence marks a
  // looping animation.
  EXPECT_NE(gif.find("NETSCAPE2.0"), std::string::npos);
  EXPECT_EQ(PlaceholderImageUri(), "data:image/gif;base64," + xCrypt::Base64Encode(gif));
}

}  // namespace
}  // namespace xClientWithEmail
