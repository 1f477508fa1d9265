// links: zvk_email_base
//
// Feeds arbitrary text to the MIME decoder. Nothing may crash or read past
// the input; a decoded content is no longer than the input and stops at a
// zero byte; a failed decode leaves the decoder as it was. The input is also
// read as one display name or subject.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "zvk_email_base/mime_decoder.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink();
  const std::string text(reinterpret_cast<const char*>(data), size);
  xEmail::eMimeDecoder decoder;
  decoder.content = "untouched";
  if (decoder.Decode(text)) {
    FUZZ_CHECK(decoder.content.size() <= text.size());
    FUZZ_CHECK(decoder.content.find('\0') == std::string::npos);
  } else {
    FUZZ_CHECK(decoder.content == "untouched");
    FUZZ_CHECK(decoder.header.subject.empty() && decoder.header.from.empty());
  }
  // The phrase decoder alone, over the input up to its first zero byte.
  static_cast<void>(xEmail::MimeDecodeText(text.c_str()));
  return 0;
}
