// links: zvk_base zvk_email_base
//
// Feeds arbitrary patterns to the formatter with arguments of every kind, in
// both widths. A wrong or malformed specifier must never read a wrong type
// or overrun a buffer. Input layout: the first byte chooses the argument
// kinds (two bits per argument for three arguments); the rest is the pattern.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zvk_email_base/email_enums.h"
#include "zvk_base/format.h"
#include "zvk_base/to_string.h"

namespace {

template <class F>
void Feed(F& f, unsigned kind, int index) {
  switch (kind & 3) {
    case 0:
      f % (index * -123456789);
      break;
    case 1:
      f % 2.5;
      break;
    case 2:
      f % "text";
      break;
    default:
      f % static_cast<xEmail::eServiceType>(index);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned kinds = data[0];
  const std::string pattern(reinterpret_cast<const char*>(data + 1), size - 1);

  format narrow(pattern);
  for (int i = 0; i < 3; ++i) Feed(narrow, kinds >> (2 * i), i);
  narrow % std::wstring(L"\u00e9") % 5000000000LL % 'c' % static_cast<const void*>(data);
  (void)narrow.str();

  formatw wide(ToStringW(pattern));
  for (int i = 0; i < 3; ++i) Feed(wide, kinds >> (2 * i), i);
  wide % std::wstring(L"\U0001F600") % 7u;
  (void)wide.str();
  return 0;
}
