// links: zvk_email_base
//
// Reads arbitrary text as an OAuth2 redirect address. Properties: a redirect
// that yields a code yields a non-empty one; reading is the same with the
// cap at the text's own size, and a cap one byte shorter refuses it as too
// long; every parameter of a query that parses decodes again from its
// re-encoded form to the same name and value; the log form of the address
// holds no "?" and no "#".
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zvk_email_base/oauth2_sign_in.h"

namespace {

std::string Encode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);

  const xEmail::eRedirect redirect = xEmail::ReadAuthorizationRedirect(url, url.size());
  FUZZ_CHECK(redirect.check != xEmail::eRedirectCheck::TOO_LONG);
  if (redirect.check == xEmail::eRedirectCheck::CODE) FUZZ_CHECK(!redirect.code.empty());
  if (!url.empty()) {
    FUZZ_CHECK(xEmail::ReadAuthorizationRedirect(url, url.size() - 1).check ==
               xEmail::eRedirectCheck::TOO_LONG);
  }

  std::vector<xEmail::eQueryParameter> parameters;
  if (xEmail::ParseUrlQuery(url, parameters)) {
    for (const xEmail::eQueryParameter& parameter : parameters) {
      std::vector<xEmail::eQueryParameter> again;
      FUZZ_CHECK(xEmail::ParseUrlQuery(
          "x?" + Encode(parameter.name) + "=" + Encode(parameter.value), again));
      FUZZ_CHECK(again.size() == 1u);
      FUZZ_CHECK(again[0].name == parameter.name);
      FUZZ_CHECK(again[0].value == parameter.value);
    }
  }

  const std::string shown = xEmail::UrlWithoutQuery(url);
  FUZZ_CHECK(shown.find_first_of("?#") == std::string::npos);
  return 0;
}
