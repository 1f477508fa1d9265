// Small functions on account settings that the account, the accounts list
// and their neighbours share: the completion of an Exchange Web Services
// address, the check that refuses an EWS address in the clear, and the text
// form of an EWS login (domain and user in one text).
//
//   NormalizeEWSUrl("mail.example.com")          -> "https://mail.example.com/ews/exchange.asmx"
//   EWSLoginSerialize("CORP", "ann")              -> "CORP\ann"
//   EWSLoginUnserialize("CORP\ann", domain, user) -> true, "CORP", "ann"
#pragma once

#include <string>

namespace xClientWithEmail {

// Completes an EWS address: an empty text stays empty; a text with a scheme
// and a path is returned unchanged; otherwise a missing scheme becomes
// "https" and a missing path "/ews/exchange.asmx".
std::string NormalizeEWSUrl(const std::string& text);

// True when the address names the scheme "http" (any letter case): its
// NTLM exchange would run in the clear, so such an address is refused.
bool IsCleartextEWSUrl(const std::string& url);

// "domain\user"; also with an empty domain.
std::string EWSLoginSerialize(const std::string& domain, const std::string& user);

// Splits at the first backslash or, when there is none, at the first "/".
// Without either, logs a warning, leaves both outputs as they were and
// answers false.
[[nodiscard]] bool EWSLoginUnserialize(const std::string& login, std::string& domain,
                                       std::string& user);

}  // namespace xClientWithEmail
