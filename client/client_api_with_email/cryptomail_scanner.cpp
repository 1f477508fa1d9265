/*
 * Finds and cuts pieces of HTML and XML-like text by plain string search, without building a tree.
 * The finders report index ranges into the caller's text and write their output argument only on
 * success; the removers build on such positions and return or leave a shortened text. Image
 * searches ignore ASCII case through FindNoCase, while element and attribute names must match
 * exactly and are bounded by the delimiters of IsScanDelimiter. The functions share no state, and
 * a returned view is valid only as long as the text it was cut from.
 */
#include "client_api_with_email/cryptomail_scanner.h"

#include <cstring>

namespace xClientWithEmail {
namespace {

// Changes only A to Z and does not depend on the locale, so the bytes of UTF-8 characters pass
// through unchanged.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is folded, so the pattern must already be in lower case.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view lower_pattern) {
  // The position is compared first because the subtraction is unsigned and would wrap round for a
  // position past the end.
  if (at > text.size() || text.size() - at < lower_pattern.size()) return false;
  for (size_t i = 0; i < lower_pattern.size(); ++i) {
    if (LowerAscii(text[at + i]) != lower_pattern[i]) return false;
  }
  return true;
}

bool IsAlnumAscii(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

}  // namespace

// One set serves two purposes: it marks where a name may begin or end, and it names the characters
// that can enclose an attribute value.
bool IsScanDelimiter(char c) {
  switch (c) {
    case ' ':
    case '"':
    case '\'':
    case '<':
    case '>':
    case '/':
    case '=':
    case ';':
    case ':':
      return true;
    default:
      return false;
  }
}

// Returns the first match at or after from, or npos. The pattern must be in lower case; an empty
// one matches at from itself as long as that lies within the text.
size_t FindNoCase(std::string_view text, std::string_view lower_pattern, size_t from) {
  if (lower_pattern.empty()) return from <= text.size() ? from : std::string_view::npos;
  if (from >= text.size() || text.size() - from < lower_pattern.size()) return std::string_view::npos;
  const char first = lower_pattern[0];
  const char upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
  // The last index at which the pattern still fits: 6 for a text of 10 and a pattern of 4. The
  // check above keeps from at or below it, so the length given to memchr cannot wrap.
  const size_t last = text.size() - lower_pattern.size();
  const char* data = text.data();
  constexpr size_t npos = std::string_view::npos;
  // memchr runs over the text at memory speed; a letter is looked for in both
  // cases, each hit kept until the scan passes it, so the text is read once.
  auto next = [&](char c, size_t at) -> size_t {
    const void* hit = std::memchr(data + at, c, last - at + 1);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - data) : npos;
  };
  size_t at = from;
  size_t lower_hit = next(first, at);
  // A first character without a second case, such as "<", needs one search only; the other hit
  // then stays npos throughout.
  size_t upper_hit = upper == first ? npos : next(upper, at);
  while (lower_hit != npos || upper_hit != npos) {
    // npos is the largest size_t, so the smaller value is a real hit whenever there is one.
    const size_t hit = lower_hit < upper_hit ? lower_hit : upper_hit;
    if (StartsWithNoCase(text, hit + 1, lower_pattern.substr(1))) return hit;
    at = hit + 1;
    if (at > last) break;
    // Only the hit just used up is searched for again. The other still lies ahead and stays valid,
    // which avoids reading the same stretch twice.
    if (lower_hit == hit) lower_hit = next(first, at);
    if (upper_hit == hit) upper_hit = next(upper, at);
  }
  return npos;
}

// Copies the stretches between comments: "a<!--x-->b" has its comment from 1 to 9 and gives "ab".
// A comment that never closes stays in the result with all that follows it.
std::string HtmlCommentsRemove(std::string_view html) {
  std::string out;
  size_t copied = 0;
  size_t at = html.find("<!--");
  if (at == std::string_view::npos) return std::string(html);
  out.reserve(html.size());
  while (at != std::string_view::npos) {
    // The search starts after the four opening characters, so the opener's own dashes cannot serve
    // as part of the closing mark.
    const size_t close = html.find("-->", at + 4);
    if (close == std::string_view::npos) break;  // no later comment can close either
    out.append(html.substr(copied, at - copied));
    copied = close + 3;
    at = html.find("<!--", copied);
  }
  out.append(html.substr(copied));
  return out;
}

bool ImgTagFind(std::string_view html, size_t from, eTagRange& tag) {
  const size_t begin = FindNoCase(html, "<img", from);
  if (begin == std::string_view::npos) return false;
  // At least one character after "<img" comes before the closing ">".
  if (begin + 5 > html.size()) return false;
  const size_t close = html.find('>', begin + 5);
  if (close == std::string_view::npos) return false;
  tag.begin = begin;
  tag.end = close + 1;
  return true;
}

// Finds the first quoted base64 image in a src attribute. For src="data:image/png;base64,QUJD" the
// address runs from 5 to 31, the subtype from 16 to 19, and the data starts at 27.
bool InlineImageFind(std::string_view tag, eInlineImageRange& image) {
  static constexpr std::string_view kPrefix = "data:image/";
  static constexpr std::string_view kBase64 = ";base64,";
  size_t at = FindNoCase(tag, "src=");
  while (at != std::string_view::npos) {
    size_t p = at + 4;
    if (p < tag.size() && IsQuote(tag[p]) && StartsWithNoCase(tag, p + 1, kPrefix)) {
      const size_t uri_begin = p + 1;
      const size_t subtype_begin = uri_begin + kPrefix.size();
      size_t subtype_end = subtype_begin;
      while (subtype_end < tag.size() && IsAlnumAscii(tag[subtype_end])) ++subtype_end;
      if (StartsWithNoCase(tag, subtype_end, kBase64)) {
        const size_t data_begin = subtype_end + kBase64.size();
        // Either kind of quote ends the data, since base64 contains neither. Without one the
        // candidate is dropped and the search goes on.
        const size_t quote = tag.find_first_of("\"'", data_begin);
        if (quote != std::string_view::npos) {
          image.uri_begin = uri_begin;
          image.uri_end = quote;
          image.subtype_begin = subtype_begin;
          image.subtype_end = subtype_end;
          image.data_begin = data_begin;
          return true;
        }
      }
    }
    at = FindNoCase(tag, "src=", at + 1);
  }
  return false;
}

// Drops the character references for line feed and carriage return, each five characters long:
// "a&#13;&#10;b" becomes "ab". Others with the same start, such as "&#12;", are kept.
std::string EncodedLineBreaksRemove(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  size_t at = text.find("&#1");
  while (at != std::string_view::npos) {
    // The length is tested first so that the two reads after it stay inside the text.
    if (at + 5 <= text.size() && (text[at + 3] == '0' || text[at + 3] == '3') && text[at + 4] == ';') {
      out.append(text.substr(copied, at - copied));
      copied = at + 5;
      at = text.find("&#1", copied);
    } else {
      at = text.find("&#1", at + 1);
    }
  }
  out.append(text.substr(copied));
  return out;
}

bool ElementFind(std::string_view text, std::string_view name, size_t from,
                 eElementRange& element) {
  if (name.empty() || from > text.size()) return false;
  std::string open = "<";
  open.append(name);
  size_t begin = text.find(open, from);
  while (begin != std::string_view::npos) {
    const size_t next = begin + open.size();
    // The name must end here, so a search for "b" passes over "<body" and tries the next place.
    if (next < text.size() && IsScanDelimiter(text[next])) break;
    begin = text.find(open, begin + 1);
  }
  if (begin == std::string_view::npos) return false;
  const size_t after_name = begin + open.size();
  const size_t first_close = text.find('>', after_name);
  if (first_close == std::string_view::npos) return false;  // no terminator of any kind

  // A start tag that closes itself ("<name/>", "<name a='b'/>") is the whole
  // element, even when a later element of the same name has a terminator.
  if (text[first_close - 1] == '/') {
    element.begin = begin;
    element.content_begin = first_close + 1;
    element.content_end = first_close + 1;
    element.end = first_close + 1;
    return true;
  }
  std::string close_tag = "</";
  close_tag.append(name);
  close_tag += '>';
  // The element's own closing tag is preferred, then the next "/>", and as a last resort the end
  // of the start tag. That last ">" is known to exist, so the search succeeds from here on.
  size_t terminator = text.find(close_tag, after_name);
  size_t terminator_size = close_tag.size();
  if (terminator == std::string_view::npos) {
    terminator = text.find("/>", after_name);
    terminator_size = 2;
    if (terminator == std::string_view::npos) {
      terminator = first_close;
      terminator_size = 1;
    }
  }
  element.begin = begin;
  element.content_begin = first_close + 1;
  // In "<a b>" with no terminator the fallback is the ">" at 4 while content would begin at 5; the
  // step below moves the beginning back to 4, so the content is empty and its length cannot wrap.
  element.content_end = terminator;
  // An empty-element tag, or a terminator inside the start tag: no content.
  if (element.content_begin > element.content_end) element.content_begin = element.content_end;
  element.end = terminator + terminator_size;
  return true;
}

bool ElementContent(std::string_view text, std::string_view name, std::string_view& content) {
  eElementRange element;
  if (!ElementFind(text, name, 0, element)) return false;
  content = text.substr(element.content_begin, element.content_end - element.content_begin);
  return true;
}

namespace {

// Looks for the name directly followed by sign. In img src="x" alt="y" the name src gives a value
// from 9 to 10 and a range from 4 to 12, trailing space included.
bool AttributeFindWith(std::string_view text, std::string_view name, char sign,
                       eAttributeRange& attribute) {
  std::string key(name);
  key += sign;
  size_t at = text.find(key);
  for (; at != std::string_view::npos; at = text.find(key, at + 1)) {
    // A name must start the text or follow a delimiter, so "data-src=" is not taken for "src=".
    if (at != 0 && !IsScanDelimiter(text[at - 1])) continue;
    const size_t value_at = at + key.size();
    if (value_at >= text.size()) return false;
    size_t value_begin = 0, value_end = 0, end = 0;
    const char opener = text[value_at];
    // The character that opens the value must also close it, so a single quote inside double
    // quotes remains part of the value.
    if (IsScanDelimiter(opener)) {
      value_begin = value_at + 1;
      value_end = text.find(opener, value_begin);
      if (value_end == std::string_view::npos) return false;
      end = value_end + 1;
    } else {
      value_begin = value_at;
      value_end = value_begin;
      while (value_end < text.size() && !IsScanDelimiter(text[value_end])) ++value_end;
      if (value_end >= text.size()) return false;
      // The ending delimiter stays when it may end the tag; the ";" that
      // ends a style property goes with the property.
      end = value_end;
      if (text[end] == ';') ++end;
    }
    // One following space belongs to the range, so cutting it out does not leave two spaces in a
    // row.
    if (end < text.size() && text[end] == ' ') ++end;
    attribute.begin = at;
    attribute.value_begin = value_begin;
    attribute.value_end = value_end;
    attribute.end = end;
    return true;
  }
  return false;
}

}  // namespace

// The "=" form is tried over the whole text before the ":" form of style properties, so an
// attribute wins even when a property of the same name stands earlier.
bool AttributeFind(std::string_view text, std::string_view name, eAttributeRange& attribute) {
  if (name.empty()) return false;
  if (AttributeFindWith(text, name, '=', attribute)) return true;
  return AttributeFindWith(text, name, ':', attribute);
}

// Removes the first match only and reports whether there was one, so a caller can repeat the call
// until it returns false.
bool AttributeRemove(std::string& text, std::string_view name) {
  eAttributeRange attribute;
  if (!AttributeFind(text, name, attribute)) return false;
  text.erase(attribute.begin, attribute.end - attribute.begin);
  return true;
}

}  // namespace xClientWithEmail
