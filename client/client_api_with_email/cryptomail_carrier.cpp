#include "client_api_with_email/internal/cryptomail_carrier.h"

#include <cstdio>
#include <vector>

#include "zvk_crypto/crypt_tools.h"
#include "client_api_with_email/internal/cryptomail_resources.h"
#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

eSet<std::string> g_carrierWebHost("client_with_email_carrierWebHost",
                                   std::string("www.example.com"));
eSet<std::string> g_carrierProductName("client_with_email_carrierProductName",
                                       std::string("Quorvex"));

namespace {

constexpr size_t kQpLineMax = 76;

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

std::string Escaped(const std::string& text) {
  std::string out;
  xCrypt::eTableCoder::XmlEntities().Encode(text, out);
  return out;
}

const std::string& TemplateSource(int service_type) {
  return CryptomailResource(CarrierBodyIsQuotedPrintable(service_type)
                                ? eCryptomailResource::kCarrierQpHtml
                                : eCryptomailResource::kCarrierPlainHtml);
}

// The length of a placeholder "%<digits>%" at `at`, or 0.
size_t PlaceholderLength(const std::string& text, size_t at) {
  if (text[at] != '%') return 0;
  size_t end = at + 1;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == at + 1 || end >= text.size() || text[end] != '%') return 0;
  return end + 1 - at;
}

}  // namespace

std::string CarrierEditionName(int app_type) {
  const std::string product = g_carrierProductName.Value();
  switch (app_type) {
    case 0:
      return product + " Add-In";
    case 1:
    case 2:
      return product + " Desktop";
    case 3:
    case 4:
      return product + " Mobile";
    default:
      return product;
  }
}

std::string CarrierAppTypeCode(int app_type) {
  if (app_type >= 0 && app_type <= 4) return std::to_string(app_type);
  return "*Microsoft Windows";
}

bool CarrierBodyIsQuotedPrintable(int service_type) {
  return !(service_type == xEmail::GSUITE || service_type == xEmail::MS_GRAPH ||
           service_type == xEmail::EWS);
}

std::string QuotedPrintableEncode(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t line = 0;
  auto put = [&](const std::string& token) {
    // A soft break leaves room for its own "=".
    if (line + token.size() > kQpLineMax - 1) {
      out += "=\r\n";
      line = 0;
    }
    out += token;
    line += token.size();
  };
  static const char kHex[] = "0123456789ABCDEF";
  auto escape = [&](unsigned char c) {
    std::string token = "=";
    token += kHex[c >> 4];
    token += kHex[c & 15];
    return token;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      out += "\r\n";
      line = 0;
      continue;
    }
    if (const size_t length = PlaceholderLength(text, i)) {
      put(text.substr(i, length));
      i += length - 1;
      continue;
    }
    const bool line_end = i + 1 == text.size() || text[i + 1] == '\n' || text[i + 1] == '\r';
    if (c == ' ' || c == '\t') {
      put(line_end ? escape(c) : std::string(1, static_cast<char>(c)));
    } else if (c < 33 || c > 126 || c == '=') {
      put(escape(c));
    } else {
      put(std::string(1, static_cast<char>(c)));
    }
  }
  return out;
}

std::string CarrierBodyTemplate(int service_type) {
  const std::string& source = TemplateSource(service_type);
  return CarrierBodyIsQuotedPrintable(service_type) ? QuotedPrintableEncode(source) : source;
}

std::string CarrierBodyBuild(int service_type, const std::string& link,
                             const std::string& logo_content_id, int app_type,
                             const std::string& version) {
  const std::string page = format(TemplateSource(service_type)) % Escaped(link) %
                           Escaped(logo_content_id) % Escaped(CarrierEditionName(app_type)) %
                           Escaped(version) % Escaped(CarrierAppTypeCode(app_type)) %
                           Escaped(g_carrierProductName.Value()) %
                           Escaped(g_carrierWebHost.Value());
  return CarrierBodyIsQuotedPrintable(service_type) ? QuotedPrintableEncode(page) : page;
}

const xEmail::eInlineAttach& CarrierLogo() {
  static const xEmail::eInlineAttach& logo = *new xEmail::eInlineAttach([] {  // never destroyed
    xEmail::eInlineAttach attach;
    const std::string& png = CryptomailResource(eCryptomailResource::kLogoPng);
    attach.name = "quorvex_logo.png";
    attach.attach = xCrypt::Base64Encode(png);  // one line, as the mail services take it
    attach.contentId = attach.name + "@r7k2vq.m4x9tz";
    attach.size = static_cast<uint32_t>(png.size());
    return attach;
  }());
  return logo;
}

bool CarrierMessageBuild(const eCarrierInputs& inputs, xEmail::eEmailMessage& message) {
  if (inputs.link.empty() || HasLineBreak(inputs.link) || HasLineBreak(inputs.subject)) {
    xConsole::Warning(__FILE__, __LINE__,
                      "CWE / CarrierMessageBuild / link or subject refused (empty link or line "
                      "break)",
                      0);
    return false;
  }
  xEmail::eEmailMessage out;
  out.is_html = true;
  out.priority = xEmail::PRIORITY_NORMAL;
  out.char_set = "UTF-8";
  auto boxes = [](const eStrings& addresses) {
    std::vector<xEmail::eEmailBox> list;
    list.reserve(addresses.size());
    for (const std::string& address : addresses) list.emplace_back(std::string(), address);
    return list;
  };
  out.to = boxes(inputs.to);
  out.cc = boxes(inputs.cc);
  out.bcc = boxes(inputs.bcc);
  out.from = xEmail::eEmailBox(std::string(), inputs.account_email);
  out.header_properties.emplace_back(kCarrierLinkHeader, inputs.link);
  out.subject = inputs.subject;
  out.text = CarrierBodyBuild(inputs.service_type, inputs.link, CarrierLogo().contentId,
                              inputs.app_type, inputs.version);
  out.attaches.push_back(CarrierLogo());
  out.char_set = "us-ascii";
  message = std::move(out);
  return true;
}

}  // namespace xClientWithEmail
