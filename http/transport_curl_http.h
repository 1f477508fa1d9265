// An asynchronous HTTP client on libcurl's multi interface.
//
// The owner (the EWS mail service) hands requests with completion callbacks
// to an `xTransportCurl::xHttp::eWrap`; one worker thread performs them in
// batches on one multi handle (connection reuse, HTTP/2 multiplexing), and
// the owner collects the finished transfers on its own thread, where the
// callbacks run:
//
//   xTransportCurl::xHttp::eWrap http(&owner_breaker, "EWS_HTTP", 20, 1000.f, nullptr,
//                                    {true, 0, 0, 0});
//   if (!http.Start(2)) ...;
//   xTransportCurl::xHttp::eRequest request;
//   request.method = xTransportCurl::xHttp::POST;
//   request.url = "https://mail.example/EWS/Exchange.asmx";
//   request.userPassword = user + ":" + password;      // NTLM
//   http.AddRequest(std::move(request), [](bool ok, eRequest&&, eResponse&& r) { ... });
//   ... owner loop: http.ProcessResponses();
//   http.Stop(); while (!http.IsStopped()) http.ProcessResponses(); http.Finish();
//
// Every request reaches its callback exactly once (refused ones with false).
// TLS peer and host name are always verified against the system's roots
// ("zvk_transport_curl_http_caFile" names an extra CA file trusted as well,
// xTransportCurl::SetTrustedRoots of "ca_trust/ca_trust.h"); credentials are refused on a plain
// http:// address. Only http and https are spoken, redirects are not
// followed. Request and response texts go to the channel
// "transport_curl_http" (no destination by default) with authorization
// values masked and bodies shown by size only, unless
// "zvk_transport_curl_http_logBodies" is on; libcurl's trace goes to
// "transport_curl_http_verbose" (no destination by default).
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "zvk_base/set.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace xTransportCurl {

// libcurl's process-wide initialisation (all subsystems) and clean-up.
[[nodiscard]] bool GlobalInit();
void GlobalDone();

namespace xHttp {

// "zvk_transport_curl_http_socketSelectTimeoutMS" (100).
extern eSet<int> g_socketSelectTimeoutMS;
// "zvk_transport_curl_http_connectionMaxAgeSec" (86400).
extern eSet<int> g_connectionMaxAgeSec;
// "zvk_transport_curl_http_transferTimeoutMs" (60000): the whole-transfer
// limit of a request that names none. Every transfer has one: a value of 0
// or below takes the default, so that a peer that answers a byte a second
// cannot hold a request for ever.
extern eSet<int> g_transferTimeoutMs;
inline constexpr int kTransferTimeoutMsDefault = 60000;
// The limit of a request with `request_timeout_ms` (0: none named), in ms.
int TransferTimeoutMs(int request_timeout_ms);
// "zvk_transport_curl_http_logVerboseDetails" (bits, 7).
extern eSet<eBinary> g_logVerboseDetails;
// "zvk_transport_curl_http_caFile" (""): a CA file trusted besides the
// system's roots.
extern eSet<std::string> g_caFile;
// "zvk_transport_curl_http_logBodies" (false): request and response bodies
// in the log text.
extern eSet<bool> g_logBodies;

enum eLogVerboseDetail : unsigned {
  LVD_INFO = 1,
  LVD_HEADERS = 2,
  LVD_DATA = 4,
  LVD_SSL_DATA = 8,
};
// The trace bits in force: the setting as it stood at first use.
unsigned LogVerboseDetails();

enum eMethod : int { GET = 0, POST = 1 };
enum eVersion : int { VERSION_NONE = -1, VERSION_1_0 = 0, VERSION_1_1 = 1, VERSION_2 = 2 };
const char* MethodName(eMethod method);
// "1.0", "1.1", "2", or "INVALID".
const char* VersionName(int version);

using eHeaders = std::unordered_map<std::string, std::string>;
// Each field as "name: value\n".
std::string HeadersToString(const eHeaders& headers);

struct eRequest {
  eMethod method = GET;
  // 0: the client's setting, 1 HTTP/1.1, 2 HTTP/2 over TLS, 3 HTTP/2 with
  // prior knowledge.
  int version = 0;
  std::string url;
  eHeaders headers;
  std::string body;
  // "user:password": NTLM authentication when not empty.
  std::string userPassword;
  // NTLM authentication with the user name and the password as two options
  // (a ":" in the user name stays part of it); used instead of userPassword
  // when userName is not empty.
  std::string userName;
  std::string password;
  // Whole-transfer limit in milliseconds; 0: the client's
  // "zvk_transport_curl_http_transferTimeoutMs" (TransferTimeoutMs).
  int timeoutMs = 0;
  // False for a request that changes something at the server each time it
  // is carried out (sending a mail): its body goes out once. libcurl sends
  // a request again on its own when a reused connection closes before any
  // answer byte; for such a request that second sending is refused, and the
  // request fails, unless the server answered the first one (a 401 of an
  // NTLM step says it was not taken).
  bool mayRepeat = true;

  // "%1% %2%\n%3%\n%4%": method, url, header lines, body (no credentials).
  std::string ToString() const;
};

struct eResponse {
  int version = VERSION_NONE;
  uint16_t status = 0;
  std::string statusText;
  eHeaders headers;
  std::string body;

  // "HTTP/%1% %2% %3%\n%4%\n%5%".
  std::string ToString() const;
};

using eCallback = std::function<void(bool isSucceeded, eRequest&& request, eResponse&& response)>;

struct eMultiOptions {
  bool multiplex = true;
  int maxConnects = 0;            // 0 leaves libcurl's default
  int maxTotalConnections = 0;
  int maxHostConnections = 0;
};

// The next request identifier of the process: 0, 1, 2, ..., never -1.
int NextRequestId();

class eWrapImplementation;

class eWrap {
 public:
  eWrap(eThreadBreaker* owner_breaker, const std::string& thread_name, int sleep_period_ms,
        float bounce_period_ms, eThreadPool* pool, const eMultiOptions& options);
  ~eWrap();
  eWrap(const eWrap&) = delete;
  eWrap& operator=(const eWrap&) = delete;

  // Keeps the version setting, starts the worker and then accepts requests.
  [[nodiscard]] bool Start(int http_version);
  // The outcome always comes through `callback` (which must not be empty).
  void AddRequest(eRequest&& request, eCallback&& callback);
  // Owner's thread: runs the callbacks of the finished transfers.
  void ProcessResponses();
  // Refuses new requests; the waiting ones are delivered as failed.
  void Stop();
  // Refusing, and nothing waits, runs or remains to be delivered.
  bool IsStopped() const;
  // Stops and joins the worker (a running batch ends at once, its
  // unfinished transfers fail), then delivers what is left here.
  void Finish();

  // The status text of the last AddRequest.
  std::string GetLastAddStatus() const;

 private:
  std::unique_ptr<eWrapImplementation> impl_;
};

}  // namespace xHttp
}  // namespace xTransportCurl
