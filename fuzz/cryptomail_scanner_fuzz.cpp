// links: zvk_client_api_with_email
//
// The content scanners against the regular expressions that define them,
// run by std::regex over short inputs (its matcher recurses per character,
// which is why the product does not use it): comment removal, the img tags of
// a text in order, the inline image inside each tag, the removal of encoded
// line breaks. Over the whole input, the element and attribute searches must
// return ranges inside the text with content never ending before it starts,
// and the body set-up must not crash.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>

#include "client_api_with_email/cryptomail_content.h"
#include "client_api_with_email/cryptomail_scanner.h"
#include "fuzz_support.h"
#include "zvk_base/error.h"

namespace {

fuzz_support::QuietConsole* Sink() {
  static fuzz_support::QuietConsole* sink = [] {
    auto* s = new fuzz_support::QuietConsole;
    xConsole::SetOutputInterface(s);
    return s;
  }();
  return sink;
}

const auto kIcase = std::regex::ECMAScript | std::regex::icase;

void CompareWithRegex(const std::string& text) {
  using namespace xClientWithEmail;
  static const std::regex comment("<!--[\\w\\W]*?-->", kIcase);
  static const std::regex img("<img[\\w\\W]+?\\>", kIcase);
  static const std::regex src("src=[\"'](data:image/([a-z0-9]*);base64,([^\"']*?))[\"']", kIcase);
  static const std::regex breaks("(&#10;)|(&#13;)", kIcase);

  FUZZ_CHECK(HtmlCommentsRemove(text) == std::regex_replace(text, comment, ""));
  FUZZ_CHECK(EncodedLineBreaksRemove(text) == std::regex_replace(text, breaks, ""));

  size_t from = 0;
  eTagRange tag;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), img); it != std::sregex_iterator();
       ++it) {
    FUZZ_CHECK(ImgTagFind(text, from, tag));
    FUZZ_CHECK(tag.begin == static_cast<size_t>(it->position()));
    FUZZ_CHECK(tag.end - tag.begin == static_cast<size_t>(it->length()));
    const std::string tag_text = it->str();
    std::smatch m;
    eInlineImageRange image;
    const bool found = InlineImageFind(tag_text, image);
    FUZZ_CHECK(found == std::regex_search(tag_text, m, src));
    if (found) {
      FUZZ_CHECK(image.uri_begin == static_cast<size_t>(m.position(1)));
      FUZZ_CHECK(image.uri_end == static_cast<size_t>(m.position(1) + m.length(1)));
      FUZZ_CHECK(image.subtype_begin == static_cast<size_t>(m.position(2)));
      FUZZ_CHECK(image.subtype_end - image.subtype_begin == static_cast<size_t>(m.length(2)));
      FUZZ_CHECK(image.data_begin == static_cast<size_t>(m.position(3)));
    }
    from = tag.end;
  }
  FUZZ_CHECK(!ImgTagFind(text, from, tag));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink();
  using namespace xClientWithEmail;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (size <= 1024) {
    // Letters outside ASCII take the regex's locale; the scanners fold ASCII
    // only, so those bytes are compared as plain punctuation.
    std::string ascii = text;
    for (char& c : ascii) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '#';
    }
    CompareWithRegex(ascii);
  }

  for (const char* name : {"RdResource", "Size", "string", "img", "a"}) {
    size_t from = 0;
    eElementRange element;
    while (ElementFind(text, name, from, element)) {
      FUZZ_CHECK(element.begin >= from);
      FUZZ_CHECK(element.begin <= element.content_begin);
      FUZZ_CHECK(element.content_begin <= element.content_end);
      FUZZ_CHECK(element.content_end <= element.end && element.end <= text.size());
      FUZZ_CHECK(element.end > from);
      from = element.end;
    }
  }
  for (const char* name : {"src", "style", "width"}) {
    eAttributeRange attribute;
    if (AttributeFind(text, name, attribute)) {
      FUZZ_CHECK(attribute.begin < attribute.value_begin);
      FUZZ_CHECK(attribute.value_begin <= attribute.value_end);
      FUZZ_CHECK(attribute.value_end <= attribute.end && attribute.end <= text.size());
      std::string copy = text;
      FUZZ_CHECK(AttributeRemove(copy, name));
      FUZZ_CHECK(copy.size() == text.size() - (attribute.end - attribute.begin));
    }
  }
  eCryptomailEncoder encoder(xBase::eAppType::DESKTOP_WINDOWS, "1");
  eEmbeddedImages images;
  encoder.SetupContent(text, images);
  FUZZ_CHECK(encoder.Html().size() <= text.size());
  return 0;
}
