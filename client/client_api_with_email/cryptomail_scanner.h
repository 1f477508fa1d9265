// Text scanners over cryptomail content: the HTML conventions for inline
// images and the reading of the resource-list document.
//
// Both sides of the content format treat their texts as plain text, never
// through an XML or HTML parser: the sender takes large inline images out of
// the HTML body, the loader finds the elements of the resource list and edits
// img tags of the body. The scanners here are linear in the text and never
// recurse, so multi-megabyte bodies with large base64 images are safe; every
// position they return lies inside the text they were given. XML entities are
// coded by xCrypt::eTableCoder::XmlEntities().
//
//   size_t from = 0;
//   xClientWithEmail::eElementRange element;
//   while (xClientWithEmail::ElementFind(text, "RdResource", from, element)) {
//     Use(text.substr(element.content_begin, element.content_end - element.content_begin));
//     from = element.end;
//   }
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xClientWithEmail {

// The characters that may follow an element or attribute name, and that open
// a quoted attribute value: space, double quote, apostrophe, "<", ">", "/",
// "=", ";" and ":".
bool IsScanDelimiter(char c);

// The first position at or after `from` where `lower_pattern` (ASCII, given in
// lower case) occurs, ASCII letters compared without regard to case; npos
// when there is none.
size_t FindNoCase(std::string_view text, std::string_view lower_pattern, size_t from = 0);

// `html` without its comments: every "<!--" up to the first "-->" after it is
// removed. A "<!--" without a closing "-->" and the text after it stay.
std::string HtmlCommentsRemove(std::string_view html);

// One img tag of an HTML text: "<img" in any case, at least one character,
// and the first ">" after that.
struct eTagRange {
  size_t begin = 0;  // the "<"
  size_t end = 0;    // just past the ">"
};
// The first img tag at or after `from`; false when there is none.
bool ImgTagFind(std::string_view html, size_t from, eTagRange& tag);

// An inline image inside one tag: src=, a quote, "data:image/<subtype>;base64,"
// (the letters of the fixed parts in any case, the subtype letters and digits,
// possibly none), the base64 text up to the next quote, a quote.
struct eInlineImageRange {
  size_t uri_begin = 0;      // "data:image/..." starts here (inside the tag)
  size_t uri_end = 0;        // the closing quote
  size_t subtype_begin = 0;
  size_t subtype_end = 0;
  size_t data_begin = 0;     // the base64 text runs to uri_end
};
// The first inline image of `tag`; false when it has none.
bool InlineImageFind(std::string_view tag, eInlineImageRange& image);

// `text` with every "&#10;" and "&#13;" removed, in one left-to-right pass.
std::string EncodedLineBreaksRemove(std::string_view text);

// One element of the resource list, found by ElementFind. Positions are
// offsets into the scanned text; content_begin <= content_end <= end always.
struct eElementRange {
  size_t begin = 0;          // the "<" of the start tag
  size_t content_begin = 0;
  size_t content_end = 0;
  size_t end = 0;            // just past the terminator
};

// Finds element `name` at or after `from`: "<name" followed by a delimiter
// (IsScanDelimiter); its terminator is the first "</name>" after the start,
// else the first "/>", else the first ">". The content runs from after the
// first ">" of the start tag to the terminator, and is empty when that ">"
// lies past the terminator (an empty-element tag). Nested elements of the
// same name are not supported: the first terminator ends the element. A start
// tag that closes itself ("<name/>") is an empty element of its own.
bool ElementFind(std::string_view text, std::string_view name, size_t from,
                 eElementRange& element);

// The content of element `name` in `text`, or false when there is none.
bool ElementContent(std::string_view text, std::string_view name, std::string_view& content);

// One attribute of a tag, or one property of a style text, found by
// AttributeFind.
struct eAttributeRange {
  size_t begin = 0;        // the attribute's name
  size_t value_begin = 0;
  size_t value_end = 0;
  size_t end = 0;          // past the value, its closing quote or ";", and one space
};

// Finds `name` followed by "=" (an attribute), or, when the text has no such
// attribute, by ":" (a style property). An occurrence counts only at the start
// of the text or right after a delimiter. A delimiter right after the "=" or
// ":" opens a value quoted by that character up to its next occurrence;
// otherwise the value runs up to the first delimiter. A value that is not
// closed before the end of the text is not found. Names are compared exactly.
bool AttributeFind(std::string_view text, std::string_view name, eAttributeRange& attribute);

// Removes attribute (or property) `name` from `text`; false when it has none.
bool AttributeRemove(std::string& text, std::string_view name);

}  // namespace xClientWithEmail
