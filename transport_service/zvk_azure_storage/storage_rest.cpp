// The storage REST layer: connection strings, SharedKey, SAS, errors and
// the signed requests of the blob service.
#include "zvk_azure_storage/storage_rest.h"

#include <openssl/evp.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>
#include <utility>

#include <cpprest/producerconsumerstream.h>
#include <rapidxml/rapidxml.hpp>

#include "zvk_base/set.h"

namespace xAzure {

namespace {

// The emulator's account. The key is the emulator's published development
// key; it is a setting so that an emulator started with its own account can
// be reached too.
eSet<std::string> s_emulatorAccountName("zvk_azure_emulatorAccountName", "devstoreaccount1");
eSet<std::string> s_emulatorAccountKey(
    "zvk_azure_emulatorAccountKey",
    "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==",
    SET_SECRET);
eSet<std::string> s_emulatorBlobEndpoint("zvk_azure_emulatorBlobEndpoint",
                                         "http://127.0.0.1:10000/devstoreaccount1");
// Error bodies longer than this are not parsed (only the status and the
// "x-ms-error-code" header are used then).
eSet<int> s_errorBodyMaxSize("zvk_azure_errorBodyMaxSize", 64 * 1024);
// How long one request may take, in seconds.
eSet<int> s_requestTimeout("zvk_azure_requestTimeout", 60);
// The longest body of a successful answer that is read when the caller
// names no cap of its own; a longer one fails the request.
eSet<int> s_answerMaxSize("zvk_azure_answerMaxSize", 16 * 1024 * 1024);

// Reads the body of `response` as it arrives into `out`, at most `max`
// bytes. False when the answer is longer: `out` then holds its first `max`
// bytes (with `keep_first`; else an announced length past the cap ends it at
// once) and the rest is not read.
bool ReadBody(web::http::http_response& response, size_t max, bool keep_first, std::string& out) {
  out.clear();
  // cpprestsdk gives 0 for an answer without Content-Length, which is read
  // and counted instead.
  if (!keep_first && response.headers().content_length() > max) return false;
  concurrency::streams::streambuf<uint8_t> source = response.body().streambuf();
  std::vector<uint8_t> chunk(64 * 1024);
  for (;;) {
    const size_t got = source.getn(chunk.data(), chunk.size()).get();
    if (got == 0) return true;
    const size_t room = max - out.size();
    out.append(reinterpret_cast<const char*>(chunk.data()), std::min(got, room));
    if (got > room) return false;
  }
}

// The service's transient failures: 408 and every 5xx but 501 and 505
// (which another try would only repeat).
bool IsTransientStatus(int status) {
  return status == 408 || (status >= 500 && status < 600 && status != 501 && status != 505);
}

bool IsRead(const web::http::method& method) {
  return method == web::http::methods::GET || method == web::http::methods::HEAD;
}

// PUT and DELETE set a resource to one state, however often they are sent.
bool IsIdempotent(const web::http::method& method) {
  return IsRead(method) || method == web::http::methods::PUT || method == web::http::methods::DEL;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string(text.substr(begin, end - begin));
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A request that got no answer because its connection was lost: the peer
// closed or reset it, also while the request was still being written; not
// a time-out, not a cancel. cpprestsdk reports the error number of the
// failed socket operation, with a closed connection's end of file as
// ECONNABORTED and a broken pipe while the header block is written as
// EHOSTUNREACH.
bool IsLostConnection(const web::http::http_exception& e) {
  switch (e.error_code().value()) {
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case EHOSTUNREACH:
      return true;
    default:
      return false;
  }
}

bool IsLoopbackHost(const std::string& host) {
  const std::string h = Lower(host);
  return h == "localhost" || h == "::1" || h == "[::1]" || h.rfind("127.", 0) == 0;
}

// Checks an endpoint URI (absolute http or https, with a host, without user,
// query or fragment) and returns it without a trailing "/".
bool CheckEndpoint(const std::string& text, std::string& endpoint, bool& loopback,
                   std::string& error) {
  if (!web::uri::validate(text)) {
    error = "the endpoint \"" + text + "\" is not a URI";
    return false;
  }
  const web::uri uri(text);
  const std::string scheme = Lower(uri.scheme());
  if ((scheme != "http" && scheme != "https") || uri.host().empty() ||
      !uri.user_info().empty() || !uri.query().empty() || !uri.fragment().empty()) {
    error = "the endpoint \"" + text + "\" is not an http or https address of a host";
    return false;
  }
  endpoint = text;
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  loopback = IsLoopbackHost(uri.host());
  return true;
}

bool IsHostName(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string Rfc1123Now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[96];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

}  // namespace

void WipeText(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
}

eStorageAccount::~eStorageAccount() { WipeText(key); }

bool IsValidAccountName(std::string_view name) {
  if (name.size() < 3 || name.size() > 24) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

bool DecodeBase64Strict(std::string_view text, std::string& bytes) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        // Padding only in the last group, only at its end, at most two.
        if (!last || j < 2) return false;
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return false;
      v[j] = Base64Value(c);
      if (v[j] < 0) return false;
    }
    const uint32_t group = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                           (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    // Bits that the padding leaves unused must be zero (one text per value).
    if (pad == 1 && (group & 0xFF) != 0) return false;
    if (pad == 2 && (group & 0xFFFF) != 0) return false;
    out.push_back(static_cast<char>((group >> 16) & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  bytes.swap(out);
  WipeText(out);
  return true;
}

std::string EncodeBase64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (n > 1) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (n > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(n > 1 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(n > 2 ? kAlphabet[group & 63] : '=');
  }
  return out;
}

bool ParseConnectionString(std::string_view text, eStorageAccount& account, std::string& error) {
  static const std::set<std::string>& kKnown = *new std::set<std::string>{  // never destroyed
      "defaultendpointsprotocol", "accountname",   "accountkey",    "endpointsuffix",
      "blobendpoint",             "fileendpoint",  "queueendpoint", "tableendpoint",
      "usedevelopmentstorage"};
  std::map<std::string, std::string> values;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(pos, end - pos);
    pos = end + 1;
    if (Trim(part).empty()) continue;
    const size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      error = "a part of the connection string is not \"name=value\"";
      return false;
    }
    const std::string name = Lower(Trim(part.substr(0, eq)));
    if (kKnown.count(name) == 0) {
      error = "the connection string has an unsupported setting \"" + Trim(part.substr(0, eq)) +
              "\"";
      return false;
    }
    if (!values.emplace(name, Trim(part.substr(eq + 1))).second) {
      error = "the connection string gives \"" + Trim(part.substr(0, eq)) + "\" twice";
      return false;
    }
  }
  if (values.empty()) {
    error = "the connection string is empty";
    return false;
  }
  eStorageAccount result;
  const auto get = [&values](const char* name) {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };
  if (values.count("usedevelopmentstorage") != 0) {
    if (Lower(get("usedevelopmentstorage")) != "true" || values.size() != 1) {
      error = "\"UseDevelopmentStorage\" must be \"true\" and stand alone";
      return false;
    }
    result.name = s_emulatorAccountName.Value();
    if (!IsValidAccountName(result.name) ||
        !DecodeBase64Strict(s_emulatorAccountKey.Value(), result.key)) {
      error = "the emulator account settings are not a valid account name and key";
      return false;
    }
    bool loopback = false;
    if (!CheckEndpoint(s_emulatorBlobEndpoint.Value(), result.blob_endpoint, loopback, error)) {
      return false;
    }
    result.emulator = true;
    account = std::move(result);
    return true;
  }
  result.name = get("accountname");
  if (!IsValidAccountName(result.name)) {
    error = "the account name is not 3 to 24 lower-case letters and digits";
    return false;
  }
  if (!DecodeBase64Strict(get("accountkey"), result.key)) {
    error = "the account key is missing or not valid base64";
    return false;
  }
  std::string protocol = Lower(get("defaultendpointsprotocol"));
  if (protocol.empty()) protocol = "https";
  if (protocol != "https" && protocol != "http") {
    error = "\"DefaultEndpointsProtocol\" must be \"https\" or \"http\"";
    return false;
  }
  std::string suffix = get("endpointsuffix");
  if (suffix.empty()) suffix = "core.windows.net";
  if (!IsHostName(suffix)) {
    error = "\"EndpointSuffix\" is not a host name";
    return false;
  }
  bool blob_loopback = false;
  bool file_loopback = false;
  for (const char* other : {"queueendpoint", "tableendpoint"}) {
    std::string ignored;
    bool loopback = false;
    if (values.count(other) != 0 && !CheckEndpoint(get(other), ignored, loopback, error)) {
      return false;
    }
  }
  if (values.count("blobendpoint") != 0) {
    if (!CheckEndpoint(get("blobendpoint"), result.blob_endpoint, blob_loopback, error)) {
      return false;
    }
  } else {
    result.blob_endpoint = protocol + "://" + result.name + ".blob." + suffix;
  }
  if (values.count("fileendpoint") != 0) {
    if (!CheckEndpoint(get("fileendpoint"), result.file_endpoint, file_loopback, error)) {
      return false;
    }
  } else {
    result.file_endpoint = protocol + "://" + result.name + ".file." + suffix;
  }
  // An emulator on this machine: every endpoint we sign for is loopback.
  result.emulator = values.count("blobendpoint") != 0 && blob_loopback &&
                    (values.count("fileendpoint") == 0 || file_loopback);
  account = std::move(result);
  return true;
}

std::string EncodeQueryValue(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::strchr("-_.!~*'()", c) != nullptr) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string EncodePath(std::string_view text) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t slash = text.find('/', start);
    out += EncodeQueryValue(text.substr(start, slash == std::string_view::npos
                                                   ? std::string_view::npos
                                                   : slash - start));
    if (slash == std::string_view::npos) break;
    out.push_back('/');
    start = slash + 1;
  }
  return out;
}

std::string HmacSha256Base64(std::string_view key, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest,
           &size) == nullptr) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return EncodeBase64(std::string_view(reinterpret_cast<const char*>(digest), size));
}

std::string SharedKeyStringToSign(const std::string& account_name, const eSignedRequest& request) {
  std::map<std::string, std::string> standard;
  std::map<std::string, std::string> ms_headers;
  for (const auto& [name, value] : request.headers) {
    const std::string lower = Lower(name);
    if (lower.rfind("x-ms-", 0) == 0) {
      ms_headers[lower] = Trim(value);
    } else {
      standard[lower] = value;
    }
  }
  const auto header = [&standard](const char* name) {
    const auto it = standard.find(name);
    return it == standard.end() ? std::string() : it->second;
  };
  std::string text = request.method + "\n";
  text += header("content-encoding") + "\n";
  text += header("content-language") + "\n";
  text += (request.content_length == 0 ? std::string() : std::to_string(request.content_length)) +
          "\n";
  text += header("content-md5") + "\n";
  text += header("content-type") + "\n";
  text += header("date") + "\n";
  text += header("if-modified-since") + "\n";
  text += header("if-match") + "\n";
  text += header("if-none-match") + "\n";
  text += header("if-unmodified-since") + "\n";
  text += header("range") + "\n";
  for (const auto& [name, value] : ms_headers) text += name + ":" + value + "\n";
  text += "/" + account_name + request.path;
  std::map<std::string, std::vector<std::string>> query;
  for (const auto& [name, value] : request.query) query[Lower(name)].push_back(value);
  for (auto& [name, list] : query) {
    std::sort(list.begin(), list.end());
    text += "\n" + name + ":";
    for (size_t i = 0; i < list.size(); ++i) text += (i == 0 ? "" : ",") + list[i];
  }
  return text;
}

std::string SignSharedKey(const eStorageAccount& account, const eSignedRequest& request) {
  return "SharedKey " + account.name + ":" +
         HmacSha256Base64(account.key, SharedKeyStringToSign(account.name, request));
}

std::string IsoTime(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string BuildBlobSas(const eStorageAccount& account, const eBlobSasFields& fields) {
  // Plain HTTP would show the token to anyone on the path; only the local
  // emulator (which speaks HTTP) gets it.
  const std::string protocol = account.emulator ? "https,http" : "https";
  const std::string start = IsoTime(fields.start);
  // The service reads four-digit years only.
  constexpr int64_t kLastSecond = 253402300799;  // 9999-12-31T23:59:59Z
  const std::string expiry = IsoTime(std::min(fields.expiry, kLastSecond));
  const std::string resource = "/blob/" + account.name + "/" + fields.container + "/" + fields.blob;
  // Service SAS, version 2020-12-06 and later: permissions, start, expiry,
  // resource, identifier, IP range, protocol, version, resource kind,
  // snapshot time, encryption scope, then the five response headers.
  const std::string to_sign = fields.permissions + "\n" + start + "\n" + expiry + "\n" + resource +
                              "\n\n\n" + protocol + "\n" + fields.version + "\nb\n\n\n\n\n\n\n";
  const std::string signature = HmacSha256Base64(account.key, to_sign);
  return "sv=" + EncodeQueryValue(fields.version) + "&spr=" + EncodeQueryValue(protocol) +
         "&st=" + EncodeQueryValue(start) + "&se=" + EncodeQueryValue(expiry) +
         "&sr=b&sp=" + EncodeQueryValue(fields.permissions) + "&sig=" + EncodeQueryValue(signature);
}

bool ParseStorageError(const std::string& body, std::string& code, std::string& message) {
  if (body.empty() || body.size() > static_cast<size_t>(std::max(0, s_errorBodyMaxSize.Value()))) {
    return false;
  }
  std::vector<char> text(body.begin(), body.end());
  text.push_back('\0');
  rapidxml::xml_document<> document;
  try {
    document.parse<rapidxml::parse_default>(text.data());
  } catch (const rapidxml::parse_error&) {
    return false;
  }
  const rapidxml::xml_node<>* error = document.first_node("Error");
  if (error == nullptr) return false;
  const rapidxml::xml_node<>* code_node = error->first_node("Code");
  const rapidxml::xml_node<>* message_node = error->first_node("Message");
  if (code_node != nullptr) code.assign(code_node->value(), code_node->value_size());
  if (message_node != nullptr) message.assign(message_node->value(), message_node->value_size());
  return code_node != nullptr || message_node != nullptr;
}

eStorageClient::eStorageClient(const eStorageAccount& account, eStorageService service)
    : account_(account) {
  const std::string& text =
      service == eStorageService::kFile ? account_.file_endpoint : account_.blob_endpoint;
  if (text.empty()) throw std::invalid_argument("the account has no endpoint for this service");
  const web::uri endpoint(text);
  base_path_ = endpoint.path();
  while (!base_path_.empty() && base_path_.back() == '/') base_path_.pop_back();
  web::uri_builder authority;
  authority.set_scheme(endpoint.scheme()).set_host(endpoint.host()).set_port(endpoint.port());
  authority_ = authority.to_uri();
  eCriticalSectionScope scope(http_lock_);
  http_ = NewHttpClient();
}

std::shared_ptr<web::http::client::http_client> eStorageClient::NewHttpClient() const {
  web::http::client::http_client_config config;
  config.set_timeout(std::chrono::seconds(std::max(1, s_requestTimeout.Value())));
  return std::make_shared<web::http::client::http_client>(authority_, config);
}

std::shared_ptr<web::http::client::http_client> eStorageClient::Http() const {
  eCriticalSectionScope scope(http_lock_);
  return http_;
}

void eStorageClient::ReplaceHttp(const std::shared_ptr<web::http::client::http_client>& used) {
  std::shared_ptr<web::http::client::http_client> fresh = NewHttpClient();
  std::shared_ptr<web::http::client::http_client> old;
  {
    eCriticalSectionScope scope(http_lock_);
    if (http_ != used) return;
    old = std::exchange(http_, std::move(fresh));
  }
  // `old` goes here, outside the lock (with its pool once its last request
  // is done).
}

eStorageClient::~eStorageClient() = default;

std::string eStorageClient::BlobUri(const std::string& container, const std::string& blob) const {
  return account_.blob_endpoint + "/" + EncodePath(container) + "/" + EncodePath(blob);
}

eSet<int> g_retryCount("zvk_azure_retryCount", 3);
eSet<int> g_retryDelayMs("zvk_azure_retryDelayMs", 500);
eSet<int> g_retryDelayMaxMs("zvk_azure_retryDelayMaxMs", 8000);

web::http::http_response eStorageClient::Send(
    const web::http::method& method, const std::string& resource,
    const std::multimap<std::string, std::string>& query,
    const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
    const eBodyReading& reading) {
  const int retries = std::max(0, g_retryCount.Value());
  int delay_ms = std::max(1, g_retryDelayMs.Value());
  const int delay_max_ms = std::max(delay_ms, g_retryDelayMaxMs.Value());
  const bool change = IsIdempotent(method) && !IsRead(method);  // PUT, DELETE
  // The new connection of the one resend of a change after a lost
  // connection: a client with a pool of its own, so that the resend cannot
  // be given another pooled connection that the server closed as well.
  std::shared_ptr<web::http::client::http_client> fresh;
  for (int attempt = 0;;) {
    // Set once the request's header block has gone out whole.
    auto written = std::make_shared<std::atomic<bool>>(false);
    const bool resent = fresh != nullptr;
    const std::shared_ptr<web::http::client::http_client> http = resent ? fresh : Http();
    try {
      return SendOnce(*http, method, resource, query, headers, body, reading,
                      resent && method == web::http::methods::DEL, written);
    } catch (const eStorageException& e) {
      // The service answered that it did not do it, this time.
      if (attempt >= retries || !IsIdempotent(method) || !IsTransientStatus(e.status())) throw;
    } catch (const web::http::http_exception& e) {
      const bool lost = IsLostConnection(e);
      if (lost && !IsRead(method)) {
        // The pool may hold more connections that the server closed; and
        // where cpprestsdk refused its own resend of this change, it has put
        // back into the pool what it took for that resend: another pooled
        // connection, or a new one that never connected, which fails the
        // next request sent on it. The requests after this one get a new
        // pool.
        ReplaceHttp(http);
      }
      if (change && !resent && lost) {
        // The connection was lost before any answer: a kept one that the
        // server had closed, or the server closed it unanswered. Once more,
        // at once, on a new connection; the body goes again from `body`.
        fresh = NewHttpClient();
        continue;
      }
      // No answer otherwise (a time-out, a second lost connection): a
      // request that changes something may have been carried out, so only a
      // read goes again, or a change whose header block never went out
      // whole (no server can have acted on it; a connection that failed at
      // once).
      if (attempt >= retries || (!IsRead(method) && written->load())) throw;
    }
    ++attempt;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    delay_ms = std::min(delay_max_ms, delay_ms > delay_max_ms / 2 ? delay_max_ms : delay_ms * 2);
  }
}

web::http::http_response eStorageClient::SendOnce(
    web::http::client::http_client& http, const web::http::method& method,
    const std::string& resource, const std::multimap<std::string, std::string>& query,
    std::vector<std::pair<std::string, std::string>> headers, const std::string& body,
    const eBodyReading& reading, bool not_found_is_done,
    const std::shared_ptr<std::atomic<bool>>& written) {
  eSignedRequest signed_request;
  signed_request.method = method;
  signed_request.path = base_path_ + resource;
  signed_request.query = query;
  signed_request.content_length = body.size();
  headers.emplace_back("x-ms-date", Rfc1123Now());
  headers.emplace_back("x-ms-version", kStorageVersion);
  if (!body.empty()) headers.emplace_back("Content-Type", "application/octet-stream");
  signed_request.headers = headers;

  std::string target = signed_request.path;
  char separator = '?';
  for (const auto& [name, value] : query) {
    target += separator + EncodeQueryValue(name) + "=" + EncodeQueryValue(value);
    separator = '&';
  }
  web::http::http_request request(method);
  request.set_request_uri(web::uri(target));
  if (IsRead(method)) {
    if (!body.empty()) request.set_body(std::vector<unsigned char>(body.begin(), body.end()));
  } else {
    // cpprestsdk sends a request again on its own when its pooled connection
    // turns out closed before the status line (on any further pooled
    // connection, as often as they turn out closed), unless the body stream
    // cannot be rewound: then it reports the failure. A request that changes
    // something gets such a stream (with no bytes when it has no body), so
    // that Send alone decides whether it goes again, and on which
    // connection.
    concurrency::streams::producer_consumer_buffer<uint8_t> once;
    if (!body.empty()) {
      once.putn_nocopy(reinterpret_cast<const uint8_t*>(body.data()), body.size()).wait();
    }
    once.close(std::ios_base::out).wait();
    request.set_body(once.create_istream(), body.size());
    // Signed without a type when there is no body.
    if (body.empty()) request.headers().remove(web::http::header_names::content_type);
  }
  for (const auto& [name, value] : headers) request.headers()[name] = value;
  request.headers()["Authorization"] = SignSharedKey(account_, signed_request);
  // cpprestsdk reports the upload's progress first once the header block is
  // written.
  request.set_progress_handler([written](web::http::message_direction::direction direction,
                                         utility::size64_t) {
    if (direction == web::http::message_direction::upload) written->store(true);
  });

  pplx::cancellation_token_source cancel;
  web::http::http_response response = http.request(request, cancel.get_token()).get();
  const int status = response.status_code();
  const bool succeeded = (status >= 200 && status < 300) || (not_found_is_done && status == 404);
  // The body is read as it comes, only up to its cap: an error answer is
  // small, an answer a caller keeps has its own cap.
  const size_t answer_max =
      reading.max > 0 ? reading.max : static_cast<size_t>(std::max(0, s_answerMaxSize.Value()));
  const size_t max =
      succeeded ? answer_max : static_cast<size_t>(std::max(0, s_errorBodyMaxSize.Value()));
  std::string answer;
  bool whole = true;
  if (method != web::http::methods::HEAD) {
    whole = ReadBody(response, max, succeeded && reading.cut, answer);
  }
  // The whole answer is in, or the rest is cut off, before the client may
  // go: a body still arriving would leave cpprestsdk's stream tasks running
  // past its end.
  if (!whole) cancel.cancel();
  try {
    response.content_ready().wait();
  } catch (...) {
    if (whole) throw;  // the transfer failed on its own
  }
  if (succeeded) {
    if (!whole && !reading.cut) {
      throw std::runtime_error("the answer's body is longer than " + std::to_string(answer_max) +
                               " bytes");
    }
    if (reading.body != nullptr) *reading.body = std::move(answer);
    return response;
  }

  std::string code;
  std::string message;
  if (response.headers().has("x-ms-error-code")) code = response.headers()["x-ms-error-code"];
  std::string body_code;
  if (whole && ParseStorageError(answer, body_code, message) && code.empty()) code = body_code;
  std::string what = response.reason_phrase();
  if (what.empty()) what = "The server answered with HTTP status " + std::to_string(status) + ".";
  throw eStorageException(status, what, code, message);
}

void eStorageClient::CreateContainer(const std::string& container) {
  static_cast<void>(Send(web::http::methods::PUT, "/" + EncodePath(container),
                         {{"restype", "container"}}, {}, std::string()));
}

void eStorageClient::DeleteContainer(const std::string& container) {
  static_cast<void>(Send(web::http::methods::DEL, "/" + EncodePath(container),
                         {{"restype", "container"}}, {}, std::string()));
}

void eStorageClient::PutBlockBlob(const std::string& container, const std::string& blob,
                                  const std::string& bytes) {
  static_cast<void>(Send(web::http::methods::PUT,
                         "/" + EncodePath(container) + "/" + EncodePath(blob), {},
                         {{"x-ms-blob-type", "BlockBlob"}}, bytes));
}

void eStorageClient::DeleteBlob(const std::string& container, const std::string& blob) {
  static_cast<void>(Send(web::http::methods::DEL,
                         "/" + EncodePath(container) + "/" + EncodePath(blob), {}, {},
                         std::string()));
}

bool eStorageClient::BlobExists(const std::string& container, const std::string& blob) {
  try {
    static_cast<void>(Send(web::http::methods::HEAD,
                           "/" + EncodePath(container) + "/" + EncodePath(blob), {}, {},
                           std::string()));
    return true;
  } catch (const eStorageException& e) {
    if (e.status() == 404) return false;
    throw;
  }
}

}  // namespace xAzure
