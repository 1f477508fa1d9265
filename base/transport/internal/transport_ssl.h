// The TLS set-ups of the service clients and servers.
//
// Every service client and server builds its own TLS set-up once, when it is
// constructed, and opens only when that set-up is usable:
//  - a client (and a clients manager) generates a fresh EC key and presents
//    no certificate;
//  - a server generates a fresh EC key with a self-signed certificate, whose
//    subject comes from the settings "transport_sslCertGenCompany" and
//    "transport_sslCertGenCountry" and whose validity is
//    "transport_sslCertGenValidDaysCount" days.
// Both use TLS 1.2 or later with the strong cipher suites only. The client
// names no host: the server's self-signed certificate is accepted, except
// that a pin or CA file set in "zvk_net_sslServicePinSha256" /
// "zvk_net_sslServiceCAFile" is enforced (see ssl_setup.h).
#pragma once

#include <string>

#include "zvk_net/ssl_setup.h"
#include "zvk_base/set.h"

namespace xTransport {
namespace settings {

// Organisation name written into generated server certificates (O and CN).
extern eSet<std::string> g_sslCertGenCompany;
// Two-letter country code written into generated server certificates (C);
// empty: no country entry.
extern eSet<std::string> g_sslCertGenCountry;
// Validity of generated server certificates, in days.
extern eSet<int> g_sslCertGenValidDaysCount;

}  // namespace settings

// True when TLS is on, the set-up is valid, the method is 1 and only the
// strong ciphers are allowed: the only set-up a service connection opens
// with.
bool IsSSLSetupUsable(const xNet::eSSLSetupInfo& setup);

// Makes the set-up unusable: TLS off, no key, method 1, strong ciphers off.
void ResetSSLSetup(xNet::eSSLSetupInfo& setup);

// Fills the set-up with PEM text held in memory: TLS on, method 1, strong
// ciphers only, the text (kept masked), `needCertificate`, no pass phrase.
void FillSSLSetup(xNet::eSSLSetupInfo& setup, const std::string& pemText, bool needCertificate);

// Client kind: a fresh EC private key, no certificate. False, with the
// set-up left unusable, when the key could not be generated.
bool BuildClientSSLSetup(xNet::eSSLSetupInfo& setup);

// Server kind: a fresh EC key with a self-signed certificate made from the
// three settings above. False, with the set-up left unusable, when the
// certificate could not be generated (the generator logs why).
bool BuildServerSSLSetup(xNet::eSSLSetupInfo& setup);

}  // namespace xTransport
