// The built-in files of the cryptomail code: the carrier e-mail's two HTML
// templates, its inline logo and the animated placeholder shown for an
// embedded image until it is downloaded.
//
// The files live in resources/ beside this header and are compiled into the
// library at build time (embed_resources.cmake), so the product needs no
// files of its own at run time.
#pragma once

#include <string>

namespace xClientWithEmail {

enum class eCryptomailResource {
  kCarrierPlainHtml,  // resources/carrier_plain.html
  kCarrierQpHtml,     // resources/carrier_qp.html, sent quoted-printable
  kLogoPng,           // resources/logo.png
  kPlaceholderGif,    // resources/placeholder.gif
};

// The bytes of one built-in file.
const std::string& CryptomailResource(eCryptomailResource resource);

}  // namespace xClientWithEmail
