#include "zvk_email_base/email_flags.h"

#include <string>

namespace xEmail {
namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// OR of lookup(name) over every "\name" of the text, names lower-cased. A
// plain scan rather than a regular expression: answers from servers may be
// long, and the scan needs no stack.
template <class Lookup>
uint64_t Parse(std::string_view text, Lookup lookup) {
  uint32_t masks = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\' || i + 1 >= text.size() || !IsLetter(text[i + 1])) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    std::string name;
    while (end < text.size() && IsLetter(text[end])) {
      const char c = text[end];
      name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      ++end;
    }
    masks |= lookup(name);
    i = end;
  }
  return WidenFlags(masks);
}

}  // namespace

eFolderFlags ParseFolderFlags(std::string_view text) {
  return Parse(text, [](std::string_view name) { return FolderFlagMask(name); });
}

eEmailFlags ParseEmailFlags(std::string_view text) {
  return Parse(text, [](std::string_view name) { return EmailFlagMask(name); });
}

}  // namespace xEmail
