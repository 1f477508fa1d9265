// The storage REST layer: what the Azure Blob and File services need from a
// client, written over cpprestsdk's http_client because no storage SDK is
// packaged on Debian.
//
// - eStorageAccount / ParseConnectionString: a connection string (also the
//   "UseDevelopmentStorage=true" form of the local emulator) becomes the
//   account name, the decoded key and the service endpoints. Names and keys
//   are checked before use, and every key may appear once, so a value can
//   never add a second endpoint or account to the string.
// - SharedKeyStringToSign / SignSharedKey: the "Authorization: SharedKey"
//   header of a request.
// - BuildBlobSas: a service SAS token for one blob (HTTPS only, except for
//   the local emulator).
// - eStorageException: a refused request, with the service's error code and
//   message (from the "x-ms-error-code" header or the XML error body).
// - eStorageClient: signs and sends one request and waits for the answer.
//
//   xAzure::eStorageAccount account;
//   std::string error;
//   if (!xAzure::ParseConnectionString(text, account, error)) ...
//   xAzure::eStorageClient client(account);
//   client.PutBlockBlob("container", "name", bytes);   // throws on failure
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <cpprest/http_client.h>

#include "zvk_base/referenced.h"
#include "zvk_base/set.h"
#include "zvk_base/thread_annotations.h"

namespace xAzure {

// The REST version our requests and SAS tokens speak.
inline constexpr const char* kStorageVersion = "2021-08-06";

// The retries of eStorageClient::Send: "zvk_azure_retryCount" (3),
// "zvk_azure_retryDelayMs" (500) and "zvk_azure_retryDelayMaxMs" (8000).
extern eSet<int> g_retryCount;
extern eSet<int> g_retryDelayMs;
extern eSet<int> g_retryDelayMaxMs;

struct eStorageAccount {
  eStorageAccount() = default;
  eStorageAccount(const eStorageAccount&) = default;
  eStorageAccount& operator=(const eStorageAccount&) = default;
  // The key bytes are wiped when the account is dropped.
  ~eStorageAccount();

  std::string name;           // [a-z0-9]{3,24}
  std::string key;            // the decoded account key (secret)
  std::string blob_endpoint;  // "https://name.blob.core.windows.net", no trailing "/"
  std::string file_endpoint;
  // The local emulator: the development-storage form, or endpoints on a
  // loopback host. Only then may SAS tokens allow plain HTTP.
  bool emulator = false;
};

// Overwrites the bytes of a secret text (before it is freed).
void WipeText(std::string& text);

// True for a valid account name: 3 to 24 lower-case letters and digits.
[[nodiscard]] bool IsValidAccountName(std::string_view name);

// Strict base64 (RFC 4648 alphabet, "=" padding to a multiple of 4, unused
// bits zero); false for anything else, including empty text.
[[nodiscard]] bool DecodeBase64Strict(std::string_view text, std::string& bytes);
std::string EncodeBase64(std::string_view bytes);

// Parses `text`; on failure returns false with `error` saying why (never
// containing the key) and leaves `account` unchanged.
[[nodiscard]] bool ParseConnectionString(std::string_view text, eStorageAccount& account,
                                         std::string& error);

// Percent-encoding of a query value as JavaScript's encodeURIComponent does
// it (A-Z a-z 0-9 - _ . ! ~ * ' ( ) stay), and of a path (also "/" stays).
std::string EncodeQueryValue(std::string_view text);
std::string EncodePath(std::string_view text);

// One request as the signer sees it. `path` is the encoded URI path from
// the host on ("/devstoreaccount1/c/b" for the emulator, "/c/b" otherwise),
// `query` the decoded query parameters, `headers` every header sent.
struct eSignedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> query;
  std::vector<std::pair<std::string, std::string>> headers;
  uint64_t content_length = 0;
};

// The SharedKey string to sign (Blob, Queue and File services, version
// 2009-09-19 and later) and the resulting header value
// "SharedKey account:signature".
std::string SharedKeyStringToSign(const std::string& account_name, const eSignedRequest& request);
std::string SignSharedKey(const eStorageAccount& account, const eSignedRequest& request);

// Base64 of HMAC-SHA256 of `text` under `key`.
std::string HmacSha256Base64(std::string_view key, std::string_view text);

// The fields of a read-only blob SAS; times are seconds since 1970 (UTC).
struct eBlobSasFields {
  std::string container;
  std::string blob;
  std::string permissions = "r";
  int64_t start = 0;
  int64_t expiry = 0;
  std::string protocol;  // empty: "https", or "https,http" for the emulator
  std::string version = kStorageVersion;
};

// The token (query text without "?") of a service SAS for one blob. An
// expiry past the year 9999 is cut to its last second.
std::string BuildBlobSas(const eStorageAccount& account, const eBlobSasFields& fields);

// "YYYY-MM-DDTHH:MM:SSZ" of seconds since 1970.
std::string IsoTime(int64_t seconds);

// A request the service answered with an error status.
class eStorageException : public std::runtime_error {
 public:
  eStorageException(int status, const std::string& what, std::string code, std::string message)
      : std::runtime_error(what), status_(status), code_(std::move(code)),
        message_(std::move(message)) {}
  int status() const { return status_; }
  // The service's error code ("BlobNotFound") and message; either may be empty.
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  int status_;
  std::string code_;
  std::string message_;
};

// Reads the error code and message of an XML error body
// ("<Error><Code>…</Code><Message>…</Message></Error>"); false when the
// body is not such a document. Bodies longer than the cap are not parsed.
[[nodiscard]] bool ParseStorageError(const std::string& body, std::string& code,
                                     std::string& message);

// How the body of a successful answer is read: into `body` (null: read
// and dropped), at most `max` bytes (0: "zvk_azure_answerMaxSize", 16 MiB);
// a longer body fails the request (std::runtime_error), or with `cut` the
// first `max` bytes are kept and the rest is not read. Bodies are read as
// they come, never whole before the cap applies; an error answer's body is
// read up to "zvk_azure_errorBodyMaxSize".
struct eBodyReading {
  std::string* body = nullptr;
  size_t max = 0;
  bool cut = false;
};

// Sends signed requests to the blob (or file) endpoint of one account. Each
// call blocks until the answer is in; a refused request throws
// eStorageException, a transport failure cpprestsdk's http_exception.
// Requests may be sent from several threads at once (the account is only
// read, and cpprestsdk's client takes concurrent requests).
enum class eStorageService { kBlob, kFile };

class eStorageClient {
 public:
  explicit eStorageClient(const eStorageAccount& account,
                          eStorageService service = eStorageService::kBlob);
  ~eStorageClient();
  eStorageClient(const eStorageClient&) = delete;
  eStorageClient& operator=(const eStorageClient&) = delete;

  const eStorageAccount& account() const { return account_; }

  // The blob's URI: endpoint "/" container "/" blob, path-encoded.
  std::string BlobUri(const std::string& container, const std::string& blob) const;

  void CreateContainer(const std::string& container);
  void DeleteContainer(const std::string& container);
  void PutBlockBlob(const std::string& container, const std::string& blob,
                    const std::string& bytes);
  void DeleteBlob(const std::string& container, const std::string& blob);
  // False when the service says 404; throws on any other error.
  [[nodiscard]] bool BlobExists(const std::string& container, const std::string& blob);

  // Signs and sends; returns the answer with a 2xx status (its body read as
  // `reading` says), or throws. `resource` is the encoded path below the
  // endpoint. Each try is signed afresh.
  //
  // A PUT or DELETE whose connection was lost before any answer came (a
  // kept-alive connection that the server closed while it was idle, or one
  // closed after the server read the request) is sent once more, at once,
  // on a new connection: both set one state however often they run, and a
  // server closes idle connections after a few seconds (Node and Apache
  // after 5), long before cpprestsdk drops them from its pool (30 to 60 s).
  // So a change is sent at most twice for lost connections; a DELETE
  // sent the second time that finds nothing (404) has done its work, and
  // its 404 answer is returned as success. Any other request (POST) is never
  // sent again once it may have reached the server. cpprestsdk's own resend
  // on a pooled connection that turns out closed is refused for every
  // change, so that this one rule decides.
  // A transient failure is tried again, up to "zvk_azure_retryCount" times
  // after waits that start at "zvk_azure_retryDelayMs" and double up to
  // "zvk_azure_retryDelayMaxMs": an answer 408 or 5xx (but 501, 505) for
  // GET, HEAD, PUT and DELETE; no answer at all (a lost connection, a
  // time-out) for GET and HEAD, or when the request's header block never
  // went out whole (a connection that failed at once). A change that timed
  // out waiting for its answer is not sent again.
  web::http::http_response Send(const web::http::method& method, const std::string& resource,
                                const std::multimap<std::string, std::string>& query,
                                const std::vector<std::pair<std::string, std::string>>& headers,
                                const std::string& body, const eBodyReading& reading = {});

 private:
  // One try on `http`. With `not_found_is_done` a 404 answer is returned
  // as success.
  web::http::http_response SendOnce(web::http::client::http_client& http,
                                    const web::http::method& method, const std::string& resource,
                                    const std::multimap<std::string, std::string>& query,
                                    std::vector<std::pair<std::string, std::string>> headers,
                                    const std::string& body, const eBodyReading& reading,
                                    bool not_found_is_done,
                                    const std::shared_ptr<std::atomic<bool>>& written);
  // A client of the endpoint with a pool of its own (no kept connection).
  std::shared_ptr<web::http::client::http_client> NewHttpClient() const;
  // The client that requests go through.
  std::shared_ptr<web::http::client::http_client> Http() const;
  // Puts a new client (an empty pool) in place of `used`, unless another
  // thread has done so already.
  void ReplaceHttp(const std::shared_ptr<web::http::client::http_client>& used);

  eStorageAccount account_;
  std::string base_path_;  // the endpoint's own path ("/devstoreaccount1" or "")
  web::uri authority_;     // scheme, host and port of the endpoint
  mutable eCriticalSection http_lock_;
  // Each request holds its own reference, so a replaced client lives until
  // the requests sent through it are done.
  std::shared_ptr<web::http::client::http_client> http_ GUARDED_BY(http_lock_);
};

}  // namespace xAzure
