// The HTTPS transfers of mail-server discovery: a batch of GET and POST
// requests run side by side on one libcurl multi handle, on the calling
// thread, until the caller has what it needs, a deadline passes or the caller
// is stopped.
//
//   eHttpsBatch batch(settings);
//   const size_t a = batch.Add(eHttpsTransfer::Get("https://host/path"));
//   batch.Start(a);
//   batch.Run(deadline, [&] { return stop_flag; }, [&](size_t finished) { return decided; });
//   if (batch.Get(a).ok) use(batch.Get(a).answer);
//
// Only https is spoken; the server's certificate chain and host name are
// always verified (the CA file replaces the system roots when set, for
// tests); redirects are not followed; an answer longer than the cap fails its
// transfer. The connect-to list maps host names to other addresses without
// changing the name that is verified.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace xClientWithEmail::xDiscoveryHttp {

struct eHttpsSettings {
  long connect_timeout_ms = 10000;
  std::string ca_file;                  // empty: the system roots
  std::vector<std::string> connect_to;  // libcurl form "HOST:PORT:TO-HOST:TO-PORT"
  size_t max_answer_bytes = 1048576;
};

struct eHttpsTransfer {
  // The request.
  std::string url;
  bool post = false;
  std::string body;
  std::vector<std::string> headers;
  std::string user;  // basic authentication when not empty
  std::string password;

  // The outcome.
  bool started = false;  // handed to libcurl (it may be done since)
  bool done = false;
  bool ok = false;       // no transport error and a 2xx status
  int curl_code = -1;    // CURLcode of the finished transfer
  long status = 0;       // HTTP status, 0 when none came
  std::string answer;

  static eHttpsTransfer Get(const std::string& url);
};

class eHttpsBatch {
 public:
  explicit eHttpsBatch(const eHttpsSettings& settings);
  ~eHttpsBatch();
  eHttpsBatch(const eHttpsBatch&) = delete;
  eHttpsBatch& operator=(const eHttpsBatch&) = delete;

  // Adds a transfer without starting it; answers its index.
  size_t Add(eHttpsTransfer transfer);
  // Starts a transfer that was added. False (and the transfer counts as done
  // and failed) when libcurl refuses it.
  [[nodiscard]] bool Start(size_t index, std::chrono::steady_clock::time_point deadline);
  const eHttpsTransfer& Get(size_t index) const;

  // Runs the started transfers until every one is done, `deadline` passes,
  // `stopped` answers true or `on_finished` (called once per finished
  // transfer with its index) answers true. Transfers still running at the
  // end stay unfinished (done false).
  void Run(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stopped,
           const std::function<bool(size_t)>& on_finished);

  // One transfer with its libcurl handles (defined in the source file).
  struct eEntry;

 private:
  struct eMultiClose {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };
  struct eListClose {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  const eHttpsSettings settings_;
  std::unique_ptr<curl_slist, eListClose> connect_to_;
  std::vector<std::unique_ptr<eEntry>> entries_;
  // Last: cleaned up first, while the easy handles it holds still exist.
  std::unique_ptr<CURLM, eMultiClose> multi_;
};

}  // namespace xClientWithEmail::xDiscoveryHttp
