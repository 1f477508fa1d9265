// links: zvk_base
//
// Feeds arbitrary text to the tokenizer in its three modes (delimiter
// characters, delimiter strings, none), narrow and wide, and to Split and the
// string-list operations. Input layout: the first byte picks the mode and the
// length of the delimiter part that follows; the rest is the text.
// Checks that nothing crashes, that tokens are never empty, that no token
// holds a delimiter character, and that tokens appear in the text in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zvk_base/strings.h"
#include "zvk_base/to_string.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0] % 3;
  const size_t delimiter_length = (data[0] >> 2) % 8;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string delimiters = rest.substr(0, std::min(delimiter_length, rest.size()));
  const std::string text = rest.substr(delimiters.size());

  eStrings tokens;
  if (mode == 0) {
    // Delimiter characters (a zero byte ends the set, as for a C text).
    const std::string set = delimiters.substr(0, delimiters.find('\0'));
    eStringParser parser(text, set.c_str());
    size_t search_from = 0;
    while (const char* token = parser.GetToken()) {
      const std::string value(token, parser.GetTokenLength());
      Check(!value.empty());
      if (!set.empty()) Check(value.find_first_of(set) == std::string::npos);
      const size_t at = text.find(value, search_from);
      Check(at != std::string::npos);
      search_from = at + value.size();
      tokens.Add(value);
      parser.Parse();
    }
    eStrings split;
    Split(text, split, set.c_str());
    Check(split.Size() == tokens.Size());
  } else if (mode == 1) {
    // Delimiter strings: the delimiter part split at its first byte value.
    eStrings list;
    if (!delimiters.empty()) {
      const size_t half = delimiters.size() / 2;
      list.Add(delimiters.substr(0, half == 0 ? 1 : half));
      if (half > 0) list.Add(delimiters.substr(half));
    }
    eStringParser parser(text, list);
    while (parser.GetToken() != nullptr) {
      Check(parser.GetTokenLength() > 0);
      tokens.Add(std::string(parser.GetToken(), parser.GetTokenLength()));
      parser.Parse();
    }
    eStrings split;
    Split(text, split, list);
    Check(split.Size() == tokens.Size());
  } else {
    eStringParser parser(text, "");
    if (text.empty()) {
      Check(parser.GetToken() == nullptr);
    } else {
      Check(parser.GetTokenLength() == text.size());
    }
  }

  // The wide tokenizer over the text decoded from UTF-8.
  const std::wstring wide = ToStringW(text);
  eStringParserW wide_parser(wide, L" ;,\t");
  while (const wchar_t* token = wide_parser.GetToken()) {
    Check(token != nullptr && wide_parser.GetTokenLength() > 0);
    wide_parser.Parse();
  }

  // List operations over the tokens.
  eStrings copy(tokens);
  copy.SetCaseSensitive((data[0] & 0x80) != 0);
  copy.SortAndUniq();
  Check(copy.Size() <= tokens.Size());
  for (const std::string& token : tokens) Check(copy.Has(token));
  (void)tokens.Dump();
  (void)tokens.ToString(",");
  return 0;
}
