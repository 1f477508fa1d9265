// The EWS address completion and the EWS login form.
#include "client_api_with_email/internal/email_account_settings.h"

#include <cctype>

#include "client_api_with_email/client_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

std::string NormalizeEWSUrl(const std::string& text) {
  if (text.empty()) return text;
  std::string scheme;
  std::string rest = text;
  // The scheme is cut off before the search for a slash, or the slashes of "://" would end the
  // host. "mail.example.com/a/b" has no scheme, so it splits into the host and "a/b" and gains the
  // default scheme.
  const size_t separator = text.find(kEwsSchemeSeparator);
  if (separator != std::string::npos) {
    scheme = text.substr(0, separator);
    rest = text.substr(separator + std::string(kEwsSchemeSeparator).size());
  }
  std::string host = rest;
  std::string path;
  const size_t slash = rest.find(kEwsPathSeparator);
  if (slash != std::string::npos) {
    host = rest.substr(0, slash);
    path = rest.substr(slash + 1);
  }
  if (!scheme.empty() && !path.empty()) return text;
  if (scheme.empty()) scheme = kEwsDefaultScheme;
  std::string result = scheme + kEwsSchemeSeparator + host;
  result += path.empty() ? std::string(kEwsDefaultPath) : kEwsPathSeparator + path;
  return result;
}

// An address without a scheme is not in the clear, because NormalizeEWSUrl completes it to https.
bool IsCleartextEWSUrl(const std::string& url) {
  const size_t separator = url.find(kEwsSchemeSeparator);
  if (separator == std::string::npos) return false;
  std::string scheme = url.substr(0, separator);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http";
}

std::string EWSLoginSerialize(const std::string& domain, const std::string& user) {
  return format("%1%%2%%3%") % domain % "\\" % user;
}

bool EWSLoginUnserialize(const std::string& login, std::string& domain, std::string& user) {
  // The backslash wins over the slash wherever it stands: "a/b\bob" gives the domain "a/b" and the
  // user "bob". Without either, both outputs keep their old values.
  size_t at = login.find('\\');
  if (at == std::string::npos) at = login.find('/');
  if (at == std::string::npos) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("CWE / EWSLoginUnserialize / Fail for login/%1%") % login);
    return false;
  }
  domain = login.substr(0, at);
  user = login.substr(at + 1);
  return true;
}

}  // namespace xClientWithEmail
