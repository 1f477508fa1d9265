/*
 * Runs HTTP requests on a worker thread through one libcurl multi handle and reports results on
 * the thread that asks for them. A request becomes a shared record, is checked and set up on the
 * adding thread, then waits in a pending list until the worker takes the whole list as a batch.
 * libcurl callbacks fill the record, which then moves to a completed list, and ProcessResponses()
 * or Finish() runs its callback. Refused requests go straight to the completed list, so their
 * callers hear of them the same way. The lists have locks of their own; atomics carry the
 * accepting flag and the in-flight count.
 */
#include "http/transport_curl_http.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <mutex>

#include "ca_trust/ca_trust.h"
#include "http/http_msg.h"
#include "http/internal/no_repeat_body.h"
#include "zvk_log/log.h"
#include "zvk_base/format.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"

ZVK_LOG_CHANNEL(g_log_transport_curl_http, "transport_curl_http", 0);
ZVK_LOG_CHANNEL(g_log_transport_curl_http_verbose, "transport_curl_http_verbose", 0);

namespace xTransportCurl {

bool GlobalInit() { return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; }
void GlobalDone() { curl_global_cleanup(); }

namespace xHttp {

eSet<int> g_socketSelectTimeoutMS("zvk_transport_curl_http_socketSelectTimeoutMS", 100);
eSet<int> g_connectionMaxAgeSec("zvk_transport_curl_http_connectionMaxAgeSec", 86400);
eSet<int> g_transferTimeoutMs("zvk_transport_curl_http_transferTimeoutMs", kTransferTimeoutMsDefault);

// The request's own time-out wins, then the setting, then the built-in default; zero and negative
// values count as not set. With a request value of 0 and a setting of -5 the default is used.
int TransferTimeoutMs(int request_timeout_ms) {
  if (request_timeout_ms > 0) return request_timeout_ms;
  const int configured = g_transferTimeoutMs.Value();
  return configured > 0 ? configured : kTransferTimeoutMsDefault;
}
eSet<eBinary> g_logVerboseDetails("zvk_transport_curl_http_logVerboseDetails", eBinary(7));
eSet<std::string> g_caFile("zvk_transport_curl_http_caFile", std::string());
eSet<bool> g_logBodies("zvk_transport_curl_http_logBodies", false);

namespace {

void Log(eLog& channel, const std::string& text) noexcept {
  try {
    if (channel.IsOn(1)) channel.Write(1, text);
  } catch (...) {
    // A log line never ends the caller's work.
  }
}

// Header names are case-insensitive in HTTP, so "cookie" must be caught as well as "Cookie".
bool IsSecretField(const std::string& name) {
  static const char* const kSecret[] = {"Authorization", "Proxy-Authorization", "Cookie",
                                        "Set-Cookie", "WWW-Authenticate"};
  return std::any_of(std::begin(kSecret), std::end(kSecret),
                     [&](const char* s) { return strcasecmp(s, name.c_str()) == 0; });
}

// The header lines with secret values masked by their size.
std::string HeadersForLog(const eHeaders& headers) {
  std::string text;
  for (const auto& [name, value] : headers) {
    text += name + ": " +
            (IsSecretField(name) ? "<" + std::to_string(value.size()) + " bytes>" : value) + "\n";
  }
  return text;
}

// Bodies reach the log only when g_logBodies is on; otherwise a 512-byte body shows as "<body: 512
// bytes>".
std::string BodyForLog(const std::string& body) {
  if (g_logBodies.Value()) return body;
  return "<body: " + std::to_string(body.size()) + " bytes>";
}

std::string RequestForLog(const eRequest& r) {
  return (format("%1% %2%\n%3%\n%4%") % MethodName(r.method) % r.url % HeadersForLog(r.headers) %
          BodyForLog(r.body))
      .str();
}

std::string ResponseForLog(const eResponse& r) {
  return (format("HTTP/%1% %2% %3%\n%4%\n%5%") % VersionName(r.version) % r.status %
          r.statusText % HeadersForLog(r.headers) % BodyForLog(r.body))
      .str();
}

// Strips spaces only, not tabs, and turns an all-space text into an empty one. For "  a b " first
// is 2 and last is 4, so substr(2, 3) gives "a b".
std::string TrimSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Starts one below the first id, so the first request gets 0.
std::atomic<int> g_requestCounter{-1};

struct eCurlEasyDeleter {
  void operator()(CURL* easy) const {
    // Must come before the cleanup, after which the handle may no longer be passed to anything.
    ReleaseTrustedRoots(easy);
    curl_easy_cleanup(easy);
  }
};
struct eCurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

unsigned LogVerboseDetails() {
  // Read once, on the first call; later changes of the setting have no effect in this process. The
  // mask keeps the low four bits, so 23 (16 + 7) acts as 7.
  static const unsigned details = g_logVerboseDetails.Value().value & 15u;
  return details;
}

const char* MethodName(eMethod method) {
  switch (method) {
    case GET: return "GET";
    case POST: return "POST";
  }
  return "UNKNOWN_ENUM_ITEM";
}

const char* VersionName(int version) {
  switch (version) {
    case VERSION_1_0: return "1.0";
    case VERSION_1_1: return "1.1";
    case VERSION_2: return "2";
    default: return "INVALID";
  }
}

// Writes header values in full. Log lines in this code go through HeadersForLog instead, which
// masks the secret ones.
std::string HeadersToString(const eHeaders& headers) {
  std::string text;
  for (const auto& [name, value] : headers) text += name + ": " + value + "\n";
  return text;
}

std::string eRequest::ToString() const {
  return (format("%1% %2%\n%3%\n%4%") % MethodName(method) % url % HeadersToString(headers) % body)
      .str();
}

std::string eResponse::ToString() const {
  return (format("HTTP/%1% %2% %3%\n%4%\n%5%") % VersionName(version) % status % statusText %
          HeadersToString(headers) % body)
      .str();
}

// Gives ids that are distinct across threads until the counter has gone all the way round. It
// never returns -1: after INT32_MAX comes INT32_MIN, and after -2 comes 0. The wrap is spelled out
// because overflowing a signed int is undefined.
int NextRequestId() {
  int current = g_requestCounter.load();
  for (;;) {
    int next = current == INT32_MAX ? INT32_MIN : current + 1;
    if (next == -1) next = 0;
    // On failure current is reloaded with the value another thread stored, so next is worked out
    // afresh.
    if (g_requestCounter.compare_exchange_weak(current, next)) return next;
  }
}

// ---------------------------------------------------------------- records

struct eInnerRequest {
  int requestId = 0;
  eRequest request;
  eCallback callback;
  eResponse response;
  // Made together with the record; it may be null, which Setup() checks before use.
  std::unique_ptr<CURL, eCurlEasyDeleter> easy{curl_easy_init()};
  // libcurl keeps only a pointer to this list, so it has to live as long as the transfer.
  std::unique_ptr<curl_slist, eCurlListDeleter> headerList;
  std::string trace;
  // Stays false unless libcurl reports the transfer done without error, so refused, cancelled and
  // never started requests report failure with no further work.
  bool isSucceeded = false;
  // Set by OnBody when it stops a transfer; the completion log uses it to name the cause instead
  // of libcurl's general write error.
  bool tooLarge = false;
  // The request's time-out (0: none), and when the whole transfer must
  // have ended: the time-out from the moment the worker starts it. Both are
  // the worker's once the record is pending.
  int timeoutMs = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool timedOut = false;
  // The body of a request that must not go out twice, as libcurl reads it.
  eNoRepeatBody noRepeatBody;
};

using eInnerRequestPtr = std::shared_ptr<eInnerRequest>;

// A list of records under its own lock, with a known-empty flag that is read
// without the lock as a cheap test.
class eInnerRequests {
 public:
  void Add(eInnerRequestPtr record) {
    std::lock_guard<std::mutex> lock(lock_);
    items_.push_back(std::move(record));
    // Set under the lock and after the push, so the flag cannot go back to claiming an empty list
    // while this record is in it.
    known_empty_.store(false);
  }
  // Moves the records in and leaves the caller's vector empty; a caller that needs the count must
  // take it first.
  void AppendAll(std::vector<eInnerRequestPtr>& records) {
    if (records.empty()) return;
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& r : records) items_.push_back(std::move(r));
    records.clear();
    known_empty_.store(false);
  }
  // Swaps the list out, so the lock is held briefly and the caller works on the records without
  // it. A request callback may therefore add new requests.
  std::vector<eInnerRequestPtr> TakeAll() {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<eInnerRequestPtr> taken;
    taken.swap(items_);
    known_empty_.store(true);
    return taken;
  }
  // True means empty at that moment; false means only "maybe not".
  bool IsKnownEmpty() const { return known_empty_.load(); }

 private:
  std::mutex lock_;
  std::vector<eInnerRequestPtr> items_;
  // Starts false although the list is empty: the flag turns true only at the first TakeAll().
  std::atomic<bool> known_empty_{false};
};

// ---------------------------------------------------------------- worker

namespace {

size_t OnBody(char* data, size_t size, size_t count, void* target) {
  eInnerRequest* record = static_cast<eInnerRequest*>(target);
  const size_t n = size * count;
  const int cap = xHTTP::g_contentSizeMax.Value();
  // A cap of zero or less means no limit. The test comes before the append: with a cap of 1000 and
  // 900 bytes held, a piece of 200 is refused whole and the 900 stay in the response. libcurl
  // takes a return value other than n as a write error.
  if (cap > 0 && record->response.body.size() + n > static_cast<size_t>(cap)) {
    record->tooLarge = true;
    return 0;  // fails the transfer
  }
  record->response.body.append(data, n);
  return n;
}

// libcurl's own time-out is not enough: the steps of an NTLM exchange, and
// the bodies of its 401 answers (which never reach OnBody), may take it
// again each. This one counts from the start of the transfer and ends it
// whatever it is doing (libcurl calls here at least once a second).
int OnProgress(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  eInnerRequest* record = static_cast<eInnerRequest*>(target);
  if (!record->deadline || std::chrono::steady_clock::now() < *record->deadline) return 0;
  record->timedOut = true;
  return 1;  // aborts the transfer
}

// libcurl calls this once for each complete header line, of every answer in the exchange, interim
// ones and 401 steps included.
size_t OnHeader(char* data, size_t size, size_t count, void* target) {
  eInnerRequest* record = static_cast<eInnerRequest*>(target);
  eResponse& response = record->response;
  const size_t n = size * count;
  const std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // Each status line starts the response over, so headers and body of an earlier answer are
    // dropped and the caller sees the last one only.
    response = eResponse();
    // The search starts behind "HTTP/". For "HTTP/1.1 200 OK\r\n" the space is at 8, the version
    // is the three characters from 5, the code starts at 9 and the status text at 13.
    const size_t space = line.find(' ', 5);
    const std::string version = line.substr(5, space == std::string::npos ? std::string::npos : space - 5);
    response.version = version == "1.0" ? VERSION_1_0
                       : version == "1.1" ? VERSION_1_1
                       : version == "2"   ? VERSION_2
                                          : VERSION_NONE;
    if (space == std::string::npos) return n;
    size_t pos = space + 1;
    uint64_t code = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
      // Capping at each digit keeps the value inside uint16_t and stops a long run of digits from
      // overflowing: 99999 becomes 65535.
      code = std::min<uint64_t>(code * 10 + static_cast<uint64_t>(line[pos] - '0'), 65535);
      ++pos;
    }
    response.status = static_cast<uint16_t>(code);
    // A final answer (not "100 Continue"): what was sent has been answered.
    record->noRepeatBody.OnStatus(code);
    if (pos < line.size() && line[pos] == ' ') ++pos;
    const size_t cr = line.find('\r', pos);
    // The text may be empty, as it is in HTTP/2, where the line ends right after the code and a
    // space.
    response.statusText = line.substr(pos, cr == std::string::npos ? std::string::npos : cr - pos);
    // Covers a line that ends in a bare LF, where no CR marked the end.
    if (!response.statusText.empty() && response.statusText.back() == '\n') response.statusText.pop_back();
    return n;
  }
  if (line == "\r\n") return n;
  // The first colon splits the line, so a value may hold colons itself: "Host: a:80" gives "a:80".
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string value = line.substr(colon + 1);
  const size_t cr = value.find_first_of("\r\n");
  if (cr != std::string::npos) value.resize(cr);
  // Assignment by name: when a field comes twice, the later value replaces the earlier one.
  response.headers[TrimSpaces(line.substr(0, colon))] = TrimSpaces(value);
  return n;
}

// The most trace text one transfer keeps.
constexpr size_t kTraceMax = 1 << 20;
constexpr std::string_view kTraceCut = "\n== Trace cut: more than 1 MiB\n";

// Collects the trace in the record rather than logging from inside libcurl; Deliver() writes it
// out later as one entry. Only the kinds of data whose bit is set in LogVerboseDetails() are kept.
int OnTrace(CURL*, curl_infotype type, char* data, size_t size, void* target) {
  std::string& trace = *static_cast<std::string*>(target);
  const char* prefix = nullptr;
  unsigned bit = 0;
  switch (type) {
    case CURLINFO_TEXT: prefix = "== Info: "; bit = LVD_INFO; break;
    case CURLINFO_HEADER_IN: prefix = "<= Recv header:\n"; bit = LVD_HEADERS; break;
    case CURLINFO_HEADER_OUT: prefix = "=> Send header:\n"; bit = LVD_HEADERS; break;
    case CURLINFO_DATA_IN: prefix = "<= Recv data:\n"; bit = LVD_DATA; break;
    case CURLINFO_DATA_OUT: prefix = "=> Send data:\n"; bit = LVD_DATA; break;
    case CURLINFO_SSL_DATA_IN: prefix = "<= Recv SSL data:\n"; bit = LVD_SSL_DATA; break;
    case CURLINFO_SSL_DATA_OUT: prefix = "=> Send SSL data:\n"; bit = LVD_SSL_DATA; break;
    default: return 0;
  }
  if ((LogVerboseDetails() & bit) == 0) return 0;
  // A server that sends without end would grow the trace without end, and
  // copying it out would hold the request past its time-out.
  if (trace.size() >= kTraceMax) {
    // The mark is added once, since later calls find it at the end. The size is tested before a
    // piece is added, so the trace may pass kTraceMax by the last piece.
    if (!trace.ends_with(kTraceCut)) trace += kTraceCut;
    return 0;
  }
  if (!trace.empty() && trace.back() != '\n') trace += '\n';
  trace += prefix;
  std::string text(data, size);
  if (type == CURLINFO_HEADER_OUT) {
    // Authorization values (NTLM messages, tokens) stay out of the trace.
    size_t at = 0;
    // Leaving out the first letter matches "Authorization:" and the lower-case "authorization:" of
    // HTTP/2, and the proxy variant too. The matched text has 13 characters, so "Authorization:
    // NTLM abc" becomes "Authorization: <masked>". The search goes on behind the colon, so it
    // cannot find the same field again.
    while ((at = text.find("uthorization:", at)) != std::string::npos) {
      const size_t end = text.find("\r\n", at);
      const size_t value = at + 13;
      text.replace(value, (end == std::string::npos ? text.size() : end) - value, " <masked>");
      at = value;
    }
  }
  trace += text;
  return 0;
}

// A text shorter than the prefix does not match, because its closing zero byte differs from the
// prefix.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

}  // namespace

// Add(), Deliver() and Refuse() serve the owner's side, Step() the worker's. A record belongs to
// one side at a time: the adder until it enters pending_, the worker until it enters completed_,
// then whoever delivers it.
class eWrapImplementation : public eThreadRunnerWithBreaker {
 public:
  eWrapImplementation(eThreadBreaker* owner_breaker, const std::string& name, int sleep_period_ms,
                      float bounce_period_ms, eThreadPool* pool, const eMultiOptions& options)
      : eThreadRunnerWithBreaker(name, sleep_period_ms, bounce_period_ms, pool),
        owner_breaker_(owner_breaker),
        multi_(curl_multi_init()) {
    // The object stays usable without a multi handle: StartWorker() then fails, accepting_ stays
    // false and every request is refused through the completed list.
    if (multi_ == nullptr) return;
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, options.multiplex ? CURLPIPE_MULTIPLEX : CURLPIPE_NOTHING);
    // For this and the two limits below, 0 leaves libcurl's own default in place.
    if (options.maxConnects != 0) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, long{options.maxConnects});
    if (options.maxTotalConnections != 0) {
      curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, long{options.maxTotalConnections});
    }
    if (options.maxHostConnections != 0) {
      curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, long{options.maxHostConnections});
    }
  }

  ~eWrapImplementation() override {
    // Stops the worker here, while the members it uses and the Finish() override still exist; in
    // the base destructor both would be gone. Records still in the lists are then dropped without
    // their callbacks, and their easy handles go before the multi handle.
    Stop();
    pending_.TakeAll();
    completed_.TakeAll();
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }

  bool MayExceedPoolLimit() override { return true; }

  bool StartWorker(int http_version) {
    // Stored before accepting_ turns true, so an Add() that is let through also sees this version.
    version_setting_ = http_version;
    if (multi_ == nullptr || !Start()) return false;
    accepting_.store(true);
    return true;
  }

  // Wakes a transfer wait at once, then joins.
  void Finish() override {
    // One of the few multi calls allowed from another thread while the worker is polling. Without
    // it the worker could sit out the rest of its poll time-out.
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
    eThreadRunnerWithBreaker::Finish();
  }

  // Checks and sets up the request on the calling thread. A refusal does not run the callback from
  // here: the record goes to completed_ and the next Deliver() reports it with isSucceeded false.
  void Add(eInnerRequestPtr record) {
    std::string status;
    bool added = false;
    if (!accepting_.load()) {
      status = "Request add failed: no new requests allowed";
    } else if ((!record->request.userPassword.empty() || !record->request.userName.empty()) &&
               !StartsWithNoCase(record->request.url, "https://")) {
      status = "Request add failed: credentials are sent over https only";
    } else if (!HeadersAreOneLine(record->request)) {
      status = "Request add failed: a header name or value holds a control character";
    } else if (!Setup(*record)) {
      status = "Error: request init failed";
    } else {
      status = "Request added";
      added = true;
    }
    {
      std::lock_guard<std::mutex> lock(status_lock_);
      last_status_ = status;
    }
    // Logged before the record is handed on, since after that the pointer is moved away and the
    // worker may be changing the record.
    Log(g_log_transport_curl_http,
        (format("[%1%][requestId/%2%] %3%\nRequest:\n%4%") % GetName() % record->requestId % status %
         RequestForLog(record->request))
            .str());
    if (added) {
      // Counted before the record is listed; otherwise the worker could finish it first and take
      // the count below zero.
      in_flight_.fetch_add(1);
      pending_.Add(std::move(record));
      GetBreaker().Break();
    } else {
      completed_.Add(std::move(record));
      if (owner_breaker_ != nullptr) owner_breaker_->Break();
    }
  }

  // Runs the callbacks on the calling thread, with no lock held.
  void Deliver() {
    if (completed_.IsKnownEmpty()) return;
    std::vector<eInnerRequestPtr> records = completed_.TakeAll();
    for (eInnerRequestPtr& record : records) {
      Log(g_log_transport_curl_http,
          (format("[%1%][requestId/%2%] Request processed (isSucceeded/%3%)\nResponse:\n%4%") %
           GetName() % record->requestId % record->isSucceeded % ResponseForLog(record->response))
              .str());
      if (!record->trace.empty()) {
        Log(g_log_transport_curl_http_verbose,
            (format("[requestId/%1%]\n%2%") % record->requestId % record->trace).str());
      }
      if (record->callback) {
        // Request and response are moved out, so the logging has to come first. libcurl no longer
        // reads the request body by now, because Step() detached the handle before the record was
        // completed.
        record->callback(record->isSucceeded, std::move(record->request), std::move(record->response));
      }
    }
  }

  // Refuses new requests; waiting records go to the completed list.
  void Refuse() {
    // Comes first, so that requests arriving from now on are turned away rather than added to the
    // list being emptied.
    accepting_.store(false);
    std::vector<eInnerRequestPtr> waiting = pending_.TakeAll();
    // These records will not pass through Step(), so their share of the count is taken off here;
    // otherwise it would not return to 0.
    in_flight_.fetch_sub(static_cast<int>(waiting.size()));
    completed_.AppendAll(waiting);
    if (owner_breaker_ != nullptr) owner_breaker_->Break();
  }

  // The count covers records Step() has taken out of pending_ and not yet completed, which neither
  // list shows. As the empty flags start false, this also needs one Deliver() after the start,
  // even when no request was made.
  bool IsIdleAndRefusing() const {
    return !accepting_.load() && pending_.IsKnownEmpty() && completed_.IsKnownEmpty() &&
           in_flight_.load() == 0;
  }

  std::string LastStatus() const {
    std::lock_guard<std::mutex> lock(status_lock_);
    return last_status_;
  }

  // Runs one batch to its end. Requests added meanwhile wait in pending_ for the next call, so a
  // slow transfer holds them back.
  bool Step() override {
    if (pending_.IsKnownEmpty()) return true;
    std::vector<eInnerRequestPtr> batch = pending_.TakeAll();
    std::vector<eInnerRequestPtr> added;
    for (eInnerRequestPtr& record : batch) {
      if (record->timeoutMs > 0) {
        record->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(record->timeoutMs);
      }
      // A record libcurl does not take stays in batch only: it is completed as failed, and its
      // handle is not removed below.
      if (curl_multi_add_handle(multi_, record->easy.get()) == CURLM_OK) added.push_back(record);
    }
    // When the worker is stopped midway, unfinished transfers yield no completion message, so
    // their records keep isSucceeded false.
    while (!IsStopped()) {
      int running = 0;
      const CURLMcode performed = curl_multi_perform(multi_, &running);
      if (performed != CURLM_OK || running == 0) break;
      // curl_multi_poll refuses a negative time-out. The value is an upper bound: socket activity
      // or a wakeup ends the wait sooner.
      const int timeout = std::max(0, g_socketSelectTimeoutMS.Value());
      const CURLMcode polled = curl_multi_poll(multi_, nullptr, 0, timeout, nullptr);
      if (polled != CURLM_OK) {
        Log(g_log_transport_curl_http,
            (format("[%1%] curl_multi_poll failed, code: %2% (%3%)") % GetName() %
             static_cast<int>(polled) % curl_multi_strerror(polled))
                .str());
      }
    }
    int left = 0;
    // Read before the handles are removed, because removing a handle invalidates its message.
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      auto it = std::find_if(batch.begin(), batch.end(), [&](const eInnerRequestPtr& r) {
        return r->easy.get() == message->easy_handle;
      });
      if (it == batch.end()) continue;
      eInnerRequest& record = **it;
      if (message->msg == CURLMSG_DONE) {
        const CURLcode result = message->data.result;
        // Tells whether the transfer worked, not what the server said: an answer with status 404
        // counts as succeeded.
        record.isSucceeded = result == CURLE_OK;
        Log(g_log_transport_curl_http,
            (format("[%1%][requestId/%2%] HTTP transfer completed (result/%3%, error/\"%4%\")") %
             GetName() % record.requestId % static_cast<int>(result) %
             (result == CURLE_OK        ? ""
              : record.tooLarge      ? "response body above zvk_http_contentSizeMax"
              : record.timedOut      ? "request time-out"
              : record.noRepeatBody.RepeatRefused() ? "connection closed before an answer; not sent again"
                                     : curl_easy_strerror(result)))
                .str());
      } else {
        Log(g_log_transport_curl_http,
            (format("[%1%][requestId/%2%] HTTP transfer canceled") % GetName() % record.requestId).str());
      }
    }
    // Must come before completed_ gets the records: from then on another thread may release them,
    // and a handle must not be cleaned up while the multi handle still uses it.
    for (eInnerRequestPtr& record : added) curl_multi_remove_handle(multi_, record->easy.get());
    // Taken now because AppendAll() empties batch.
    const int count = static_cast<int>(batch.size());
    completed_.AppendAll(batch);
    // Lowered only after the records are listed, so that no record is missing from both the count
    // and the lists.
    in_flight_.fetch_sub(count);
    if (owner_breaker_ != nullptr) owner_breaker_->Break();
    return true;
  }

 private:
  // A CR or LF in a header would end its line and let the rest become
  // header lines (or a request) of its own; names take no control
  // character or colon at all, values no control character but the tab.
  static bool HeadersAreOneLine(const eRequest& request) {
    const auto is_control = [](char c) {
      // Plain char may be signed, and then the UTF-8 byte 0xC3 would be -61 and count as below
      // 0x20. As unsigned it is 195 and passes.
      const unsigned char u = static_cast<unsigned char>(c);
      return u < 0x20 || u == 0x7F;
    };
    for (const auto& [name, value] : request.headers) {
      if (name.empty()) return false;
      for (const char c : name) {
        if (is_control(c) || c == ':') return false;
      }
      for (const char c : value) {
        if (c != '\t' && is_control(c)) return false;
      }
    }
    return true;
  }

  // Gives libcurl raw pointers into the record (callback data, header list, body), so the record
  // must stay at its address until the handle is detached; the shared pointer sees to that.
  bool Setup(eInnerRequest& record) {
    CURL* easy = record.easy.get();
    if (easy == nullptr) return false;
    for (const auto& [name, value] : record.request.headers) {
      // With an empty value nothing follows the colon, which libcurl reads as an order to leave
      // that header out.
      const std::string line = name + ": " + value;
      curl_slist* extended = curl_slist_append(record.headerList.get(), line.c_str());
      // On failure the old list is untouched and headerList still owns it.
      if (extended == nullptr) return false;
      // The returned head is normally the same pointer as before, so ownership is given up first;
      // a plain reset would free the list just extended.
      static_cast<void>(record.headerList.release());
      record.headerList.reset(extended);
    }
    bool ok = true;
    // One failure makes the result false for good, though the options after it are still set.
    auto set = [&](CURLcode code) { ok = ok && code == CURLE_OK; };
    if (g_log_transport_curl_http_verbose.IsOn(1)) {
      set(curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L));
      set(curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, OnTrace));
      set(curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &record.trace));
    }
    // A request version of 0 takes the worker's setting. 1 asks for HTTP/1.1, 2 for HTTP/2 over
    // TLS with 1.1 on plain http, 3 for HTTP/2 without negotiation; other values leave libcurl's
    // default.
    const int version = record.request.version != 0 ? record.request.version : version_setting_;
    if (version == 1) set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}));
    if (version == 2) set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2TLS}));
    if (version == 3) {
      set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE}));
    }
    set(curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, long{g_connectionMaxAgeSec.Value()}));
    set(curl_easy_setopt(easy, CURLOPT_USE_SSL, long{CURLUSESSL_TRY}));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    set(SetTrustedRoots(easy, g_caFile.Value()) ? CURLE_OK : CURLE_BAD_FUNCTION_ARGUMENT);
    const int timeout_ms = TransferTimeoutMs(record.request.timeoutMs);
    set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long{timeout_ms}));
    // The progress callback holds the whole request, every NTLM step
    // included, to the same time-out.
    record.timeoutMs = timeout_ms;
    set(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress));
    set(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &record));
    set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(easy, CURLOPT_URL, record.request.url.c_str()));
    if (record.headerList) set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, record.headerList.get()));
    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &record));
    set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader));
    set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &record));
    if (record.request.method == POST) {
      set(curl_easy_setopt(easy, CURLOPT_POST, 1L));
      set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(record.request.body.size())));
      // CURLOPT_POSTFIELDS does not copy, so the body must stay unchanged during the transfer. The
      // size set above lets it hold zero bytes.
      if (record.request.mayRepeat) {
        set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, record.request.body.c_str()));
      } else {
        // libcurl has no switch for its resend on a reused connection; a
        // body it must rewind through OnSeek lets that resend be refused.
        record.noRepeatBody = eNoRepeatBody(&record.request.body);
        set(curl_easy_setopt(easy, CURLOPT_READFUNCTION, eNoRepeatBody::OnRead));
        set(curl_easy_setopt(easy, CURLOPT_READDATA, &record.noRepeatBody));
        set(curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, eNoRepeatBody::OnSeek));
        set(curl_easy_setopt(easy, CURLOPT_SEEKDATA, &record.noRepeatBody));
      }
    }
    // userName wins when both forms are given. It may hold a colon, while userPassword is split at
    // its first one.
    if (!record.request.userName.empty()) {
      set(curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long{CURLAUTH_NTLM}));
      set(curl_easy_setopt(easy, CURLOPT_USERNAME, record.request.userName.c_str()));
      set(curl_easy_setopt(easy, CURLOPT_PASSWORD, record.request.password.c_str()));
    } else if (!record.request.userPassword.empty()) {
      set(curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long{CURLAUTH_NTLM}));
      set(curl_easy_setopt(easy, CURLOPT_USERPWD, record.request.userPassword.c_str()));
    }
    return ok;
  }

  eThreadBreaker* const owner_breaker_;
  // Driven by the worker alone between construction and destruction, apart from the wakeup in
  // Finish().
  CURLM* const multi_;
  std::atomic<bool> accepting_{false};
  eInnerRequests pending_;
  eInnerRequests completed_;
  // Accepted records that have not yet reached completed_, whether waiting or running.
  std::atomic<int> in_flight_{0};
  int version_setting_ = 2;
  mutable std::mutex status_lock_;
  std::string last_status_;
};

// ---------------------------------------------------------------- handle

eWrap::eWrap(eThreadBreaker* owner_breaker, const std::string& thread_name, int sleep_period_ms,
             float bounce_period_ms, eThreadPool* pool, const eMultiOptions& options)
    : impl_(std::make_unique<eWrapImplementation>(owner_breaker, thread_name, sleep_period_ms,
                                                  bounce_period_ms, pool, options)) {}

eWrap::~eWrap() = default;

bool eWrap::Start(int http_version) { return impl_->StartWorker(http_version); }

void eWrap::AddRequest(eRequest&& request, eCallback&& callback) {
  auto record = std::make_shared<eInnerRequest>();
  record->requestId = NextRequestId();
  record->request = std::move(request);
  record->callback = std::move(callback);
  impl_->Add(std::move(record));
}

void eWrap::ProcessResponses() { impl_->Deliver(); }

// Returns without waiting: a running batch goes on, and its results still need ProcessResponses().
// IsStopped() tells when all is done.
void eWrap::Stop() { impl_->Refuse(); }

bool eWrap::IsStopped() const { return impl_->IsIdleAndRefusing(); }

void eWrap::Finish() {
  // The worker ends first, so nothing takes records any more; Refuse() then moves those left
  // waiting to the completed list, and Deliver() runs the remaining callbacks before this returns.
  impl_->Stop();
  impl_->Refuse();
  impl_->Deliver();
}

// Holds the outcome of the latest AddRequest() from any thread, not necessarily the caller's own.
std::string eWrap::GetLastAddStatus() const { return impl_->LastStatus(); }

}  // namespace xHttp
}  // namespace xTransportCurl
