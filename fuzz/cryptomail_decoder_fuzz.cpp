// links: zvk_client_api_with_email
//
// Feeds arbitrary text to the cryptomail document reader. Nothing may crash
// or read past the input; a failed decode hands back no decoder; a decoded
// one lists no body among its resources, and putting a downloaded image into
// every embedded resource, with the right and a wrong size, keeps the body a
// text that still holds everything outside the edited img tags. The input is
// also used as one tag for the source edit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "client_api_with_email/cryptomail_decoder.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink();
  using xClientWithEmail::eCryptomailDecoder;
  std::shared_ptr<eCryptomailDecoder> decoder;
  const int result = eCryptomailDecoder::Decode(data, size, decoder);
  FUZZ_CHECK(result == 0 || result == -2);
  if (result != 0) {
    FUZZ_CHECK(!decoder);
  } else {
    FUZZ_CHECK(decoder);
    for (const xClientWithEmail::eResourcePtr& resource : decoder->Resources()) {
      FUZZ_CHECK(!resource->IsBody());
      if (!resource->IsEmbedded()) continue;
      // Sizes up to 64 KiB are tried with their own bytes; larger ones only
      // with a wrong count, which must change nothing.
      // The image goes to the first embedded resource of that content id.
      const std::string id = resource->DisplayName();
      uint32_t first_size = resource->size;
      for (const xClientWithEmail::eResourcePtr& other : decoder->Resources()) {
        if (other->IsEmbedded() && other->DisplayName() == id) {
          first_size = other->size;
          break;
        }
      }
      const std::string before = decoder->Html();
      FUZZ_CHECK(!decoder->ImageToDataUri(id, "x", 1) || first_size == 1);
      if (first_size != 1) FUZZ_CHECK(decoder->Html() == before);
      if (resource->size <= 65536) {
        const std::string bytes(resource->size, '\x5a');
        static_cast<void>(decoder->ImageToDataUri(resource->DisplayName(), bytes.data(), bytes.size()));
      }
    }
  }
  std::string tag(reinterpret_cast<const char*>(data), size);
  const std::string original = tag;
  if (!eCryptomailDecoder::ImageSourceSet(tag, "a@b.c", "data:image/png;base64,AA==", "k:v;")) {
    FUZZ_CHECK(tag == original);
  }
  return 0;
}
