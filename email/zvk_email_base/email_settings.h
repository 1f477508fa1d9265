// Settings and the log channel of the mail library.
//
// Every mail service reads its periods and limits from the settings below
// (".set" keys in quotes); the framework and the transports write to the log
// channel "email" (settings "log_email_dst", "log_email_lvl", ...). The
// request and response lines of the framework are written at level 3.
//
// The worker loop of a service blocks until a request (or a stop) wakes it;
// the two period settings bound how long a service that asks for timed steps
// blocks ("email_serviceThreadSleepPeriod") and how long a loop in the
// polling form naps in 1 ms steps after a wake-up
// ("email_serviceThreadBouncePeriodBeforeSleep"), see email_service.h.
#pragma once

#include <string>

#include "zvk_base/set.h"

namespace xEmail {

// "email_serviceThreadSleepPeriod" (ms, 20).
extern eSet<int> g_serviceThreadSleepPeriod;
// "email_serviceThreadBouncePeriodBeforeSleep" (ms, 1000.0).
extern eSet<float> g_serviceThreadBouncePeriodBeforeSleep;
// "zvk_email_transportLibcurlIMAPLog" (false): libcurl's verbose trace for
// the IMAP and SMTP transports.
extern eSet<bool> g_transportLibcurlIMAPLog;
// "zvk_email_ms_graph_actionTimeout" (s, 60).
extern eSet<int> g_actionTimeout;
// Gmail transport: "zvk_email_gsuitePingPeriod" (15.0),
// "zvk_email_gsuiteReconnectPeriod" (15.0), "zvk_email_gsuiteThreadMaxSize"
// (0), "zvk_email_gsuiteThreadsLoadToStartNew" (0.0),
// "zvk_email_gsuiteThreadsMaxCount" (1), "zvk_email_gsuite_action_wait_time"
// (s, 60).
extern eSet<float> g_gsuitePingPeriod;
extern eSet<float> g_gsuiteReconnectPeriod;
extern eSet<int> g_gsuiteThreadMaxSize;
extern eSet<float> g_gsuiteThreadsLoadToStartNew;
extern eSet<int> g_gsuiteThreadsMaxCount;
extern eSet<int> g_gsuite_action_wait_time;
// "zvk_email_ews_action_wait_time" (s, 60).
extern eSet<int> g_ews_action_wait_time;
// "zvk_email_oauth2RedirectMaxSize" (bytes, 8192): the longest redirect
// address that an OAuth2 sign-in reads; a longer one fails the sign-in.
extern eSet<int> g_oauth2RedirectMaxSize;
inline constexpr int kOAuth2RedirectMaxSizeDefault = 8192;
// Limits of the MIME decoder (mime_decoder.h): "zvk_email_mimeDecoderMaxSize"
// (bytes, 64 MiB), "zvk_email_mimeDecoderMaxContainers" (200) and
// "zvk_email_mimeDecoderMaxCommentDepth" (100).
extern eSet<int> g_mimeDecoderMaxSize;
extern eSet<int> g_mimeDecoderMaxContainers;
extern eSet<int> g_mimeDecoderMaxCommentDepth;

// The transfer encoding that the Gmail service names when it writes a
// message.
extern const std::string g_quotedPrintable;

// Writes `text` to the "email" channel at `level`; never throws.
void LogEmail(int level, const std::string& text) noexcept;
// True when a line at `level` on the "email" channel would be taken: a
// caller builds a costly line (a whole wire text) only then.
bool IsEmailLogOn(int level) noexcept;

}  // namespace xEmail
