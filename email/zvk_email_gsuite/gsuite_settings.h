// Settings of the Gmail service's wire layer: the three HTTPS hosts it talks
// to, the depth to which a message's part tree is walked, how deep an answer's
// JSON may nest, and how much of a
// request or answer text its log lines show.
//
// A host setting holds a host name, or "host:port" for a server on another
// port than kHttpsPort (a local stand-in in tests); the value is also the
// request's "Host" header.
#pragma once

#include <string>

#include "zvk_base/set.h"

namespace xEmailGSuite {

// "zvk_email_gsuite_oauth2Host" ("oauth2.googleapis.com"): token exchange and
// token information.
extern eSet<std::string> g_oauth2Host;
// "zvk_email_gsuite_apiHost" ("gmail.googleapis.com"): mail and labels.
extern eSet<std::string> g_apiHost;
// "zvk_email_gsuite_peopleHost" ("people.googleapis.com"): contacts.
extern eSet<std::string> g_peopleHost;
// "zvk_email_gsuite_accountsHost" ("accounts.google.com"): the sign-in page
// the user's browser opens.
extern eSet<std::string> g_accountsHost;
// The HTTPS port of the hosts.
inline constexpr int kHttpsPort = 443;

// "zvk_email_gsuite_partsDepthMax" (32): the deepest "parts" nesting of a
// message that is walked for its body; a deeper tree is an answer that does
// not fit (a warning, no body).
extern eSet<int> g_partsDepthMax;
// "zvk_email_gsuite_jsonDepthMax" (64): the deepest nesting of arrays and
// objects that an answer's JSON text may have; a deeper text is an answer
// that does not fit, and parsing stops at the first level past it.
extern eSet<int> g_jsonDepthMax;
// "zvk_email_gsuite_logTextMax" (bytes, 4096): the longest request or answer
// text that a log line shows; a longer one is cut and its size noted.
extern eSet<int> g_logTextMax;

// The connections' clients manager, the reconnect and ping periods and the
// actions' wait time are the mail framework's settings (email_settings.h,
// "zvk_email_gsuite...").

}  // namespace xEmailGSuite
