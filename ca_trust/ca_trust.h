// The roots a libcurl transfer to a named TLS host trusts.
//
// Every TLS connection of libcurl (HTTPS of the EWS client, IMAPS and SMTPS
// of the mail transports) verifies the server's chain and host name against
// the system's roots; a CA-file setting ("zvk_transport_curl_http_caFile",
// "zvk_email_transportCaFile") adds the certificates of one more file, never
// instead of the system's. A new connection reads one bundle file, never the
// system's certificate folder (with GnuTLS that folder is read whole for
// every connection): the system bundle alone, or, with an extra file, the
// system bundle and that file joined into a sealed memory file once per
// process and again when either file changes (size, times, inode, or the
// extra file's text).
//
//   CURL* easy = curl_easy_init();
//   if (!xTransportCurl::SetTrustedRoots(easy, ca_file)) ...;   // refused
//   ... curl_easy_perform(easy) any number of times ...
//   xTransportCurl::ReleaseTrustedRoots(easy);
//   curl_easy_cleanup(easy);
//
// A joined bundle lives while a handle that was given it may still connect:
// ReleaseTrustedRoots (before curl_easy_cleanup, or when the handle gets
// other roots) lets a replaced bundle go, and its memory file is closed. A
// handle that is never released keeps its bundle to the end of the process,
// which is safe, only larger.
//
// An extra file that is not a regular file (a FIFO, a device, a folder) is
// refused at once without waiting for a writer; the handle then trusts the
// system roots alone.
#pragma once

#include <curl/curl.h>

#include <string>

namespace xTransportCurl {

// Gives `easy` the system's roots, and the certificates of `extra_ca_file`
// as well when it is not empty. `system_bundle` names the system's bundle;
// empty: SystemCaBundle(). Without a system bundle file libcurl's own
// defaults stay, with the extra file added. False when the extra file cannot
// be read as a regular file of certificates, or libcurl refused an option.
[[nodiscard]] bool SetTrustedRoots(CURL* easy, const std::string& extra_ca_file,
                                   const std::string& system_bundle = std::string());
// `easy` no longer connects with the roots SetTrustedRoots gave it.
void ReleaseTrustedRoots(CURL* easy);

// The system bundle SetTrustedRoots uses by default ("" when none exists):
// the one libcurl was built with, or the one beside its certificate folder.
std::string SystemCaBundle();
// Makes `path` the system bundle of this process from now on (a benchmark
// measures a process with another system bundle this way); empty goes back
// to the one found.
void UseSystemCaBundle(const std::string& path);

// How many joined bundles the process holds open now (cached or still
// given to a handle).
size_t OpenJoinedBundles();

}  // namespace xTransportCurl
