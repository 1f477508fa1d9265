#include "zvk_email_ms_graph/ms_graph_msg.h"

#include <strings.h>

#include <cctype>
#include <utility>

#include "zvk_email_ms_graph/internal/internal/ms_graph_json_read.h"
#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_base/format.h"

ZVK_ENUM_NAMES_DEFINE(xEmailMSGraph::eMsgType, {0, "M_GET_TOKEN"}, {1, "M_REFRESH_TOKEN"},
                      {2, "M_GET_TOKEN_INFO"}, {3, "M_GET_EMAIL_ADDRESS"}, {4, "M_SEND_EMAIL"},
                      {5, "M_FOLDERS"}, {6, "M_GET_COUNT"}, {7, "M_GET_EMAIL_DESCS"},
                      {8, "M_SEARCH"}, {9, "M_GET_EMAIL"}, {10, "M_GET_EMAIL_HEADER"},
                      {11, "M_GET_EMAIL_CONTENT"}, {12, "M_MARK_EMAIL_AS_READED"},
                      {13, "M_GET_CONTACTS_LIST"});

namespace xEmailMSGraph {

eSet<std::string> g_graphHost("zvk_email_ms_graph_graphHost", "graph.microsoft.com");
eSet<std::string> g_loginHost("zvk_email_ms_graph_loginHost", "login.microsoftonline.com");

namespace {

namespace rd = xJsonRead;

constexpr std::string_view kHttps = "https://";

// Every bit of an identifier set.
eGUID AllBits() { return eGUID(0xFFFFFFFFu, 0xFFFF, 0xFFFF, ~uint64_t{0}); }

bool IsUnsafeUrlByte(unsigned char c) { return c <= 0x20 || c >= 0x7F; }

// The host part of an https address ("host" or "host:port"), or empty.
std::string_view HostPart(std::string_view url) {
  if (url.substr(0, kHttps.size()) != kHttps) return {};
  url.remove_prefix(kHttps.size());
  return url.substr(0, url.find_first_of("/?#"));
}

std::string HostOf(std::string_view url) {
  std::string_view host = HostPart(url);
  return std::string(host.substr(0, host.find(':')));
}

// Bytes that may not stand in a request line, percent-encoded; the address
// is otherwise sent as it stands.
std::string RequestSafe(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnsafeUrlByte(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

bool IsOkOrAccepted(int status) { return status == xHTTP::HS_OK || status == xHTTP::HS_ACCEPTED; }

}  // namespace

std::string GraphBaseUrl() { return std::string(kHttps) + g_graphHost.Value() + "/v1.0/me"; }

std::string TokenBaseUrl() {
  return std::string(kHttps) + g_loginHost.Value() + "/common/oauth2/v2.0";
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// ---------------------------------------------------------------- error object

void eJsonError::Decode(const nlohmann::json& value) {
  if (value.is_null() || (value.is_object() && value.empty()) ||
      (value.is_array() && value.empty())) {
    return;
  }
  if (!value.is_object()) rd::TypeError("object", value);
  // Only the first member, in ascending order of the names, is looked at.
  const auto first = value.begin();
  if (first.key() != "error") return;
  rd::Members(first.value(), false, [&](const std::string& name, const nlohmann::json& member) {
    if (name == "code") {
      eError code = NONE;
      // An unknown code ends the reading with `error` unchanged; the status
      // then decides.
      if (!CodeToError(rd::String(member), code)) throw std::runtime_error("unknown error code");
      error = code;
    } else if (name == "message") {
      error_text = rd::String(member);
    } else if (name == "innerError") {
      if (!WriteJson(member, inner_error)) inner_error.clear();
    }
  });
}

std::string eJsonError::ToString() const {
  return (format("error/%1% , error_text/%2%, inner_error/%3%") % static_cast<eError>(error) %
          error_text % inner_error)
      .str();
}

// ---------------------------------------------------------------- message base

eMSMsg::eMSMsg(eMsgType type, const eGUID& id) : eMSMsg(type, id, std::string()) {}

eMSMsg::eMSMsg(eMsgType type, const eGUID& id, std::string next_link)
    : xHTTP::eMsgClient(type),
      request_id(id),
      answer_request_id(AllBits()),
      url(std::move(next_link)) {}

eMSMsg::~eMSMsg() = default;

const char* eMSMsg::GetTypeName() const {
  return xEnumWithNames::NameOf(static_cast<eMsgType>(GetType()));
}

void eMSMsg::GetLogText(std::string& text) const {
  text += (format("type/%1%, http/%2%") % GetTypeName() % HttpToString()).str();
}

std::string eMSMsg::HttpToString() const {
  return (format("type/%1%, %error/%2%") % GetTypeName() % static_cast<eError>(error)).str();
}

bool eMSMsg::IsValid() const {
  // After decoding, `url` is the link the answer named: whoever follows it
  // checks it; the answer itself is still delivered.
  if (url.empty() || answered_) return true;
  for (char c : url) {
    if (IsUnsafeUrlByte(static_cast<unsigned char>(c))) return false;
  }
  const std::string host = HostOf(url);
  return !host.empty() && strcasecmp(host.c_str(), HostOf(GetBaseUrl()).c_str()) == 0;
}

std::string eMSMsg::Address() const {
  if (!url.empty()) return url;
  std::string address = (format("%1%/%2%") % GetBaseUrl() % GetPath()).str();
  const std::string query = GetQuery();
  if (!query.empty()) address += "?" + query;
  return address;
}

std::string eMSMsg::Text() {
  std::string text;
  return EncodeTo_(text);
}

std::string& eMSMsg::EncodeTo_(std::string& text) {
  AddLeadingHeaders();
  const std::string address = Address();
  // The scheme and host go through the HTTP address; everything after the
  // first "/" behind the host, query included, is the request path.
  const std::string_view host_part = HostPart(address);
  std::string rest;
  if (!host_part.empty()) {
    const size_t after_host = kHttps.size() + host_part.size();
    header->host = xHTTP::eAddress(address.substr(0, after_host)).host;
    rest = address.substr(after_host);
  } else {
    const xHTTP::eAddress parsed(address);
    header->host = parsed.host;
    rest = "/" + parsed.path;
  }
  if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  header->info->uri = RequestSafe(rest);
  header->info->operation = GetMethod();
  header->info->version = xHTTP::VERSION_1_1;
  AddHeader("Content-Type", GetContentType());
  std::string id;
  for (char c : request_id.ToString()) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) id += c;
  }
  AddHeader("client-request-id", id);
  if (content.empty()) AddHeader("Content-Length", "0");
  text = xHTTP::eMsgClient::Text();
  LogLine(__FILE__, "xEmailMSGraph::eMSMsg::EncodeTo_", __LINE__,
          "Encode msg:/" + TextForLog(text));
  return text;
}

int eMSMsg::DecodeFrom(const uint8_t* data, uint32_t length, uint32_t& consumed) {
  return DecodeFrom_(std::string_view(reinterpret_cast<const char*>(data), length), consumed);
}

int eMSMsg::DecodeFrom_(std::string_view text, uint32_t& consumed) {
  static constexpr const char* kFunction = "xEmailMSGraph::eMSMsg::DecodeFrom_";
  uint32_t used = 0;
  const int result = Decode(text, used);
  if (result == xHTTP::DECODE_MORE) return result;
  if (result != xHTTP::DECODE_DONE) {
    LogLine(__FILE__, kFunction, __LINE__, "Decode msg:/" + TextForLog(text));
    error = HTTP_FAILED;
    OnDecoded();
    return xHTTP::DECODE_INVALID;
  }
  consumed = used;
  answered_ = true;
  // Logged once, when the answer is complete.
  LogLine(__FILE__, kFunction, __LINE__, "Decode msg:/" + TextForLog(text.substr(0, used)));
  if (const xHTTP::ePair* echoed = header->pairs.Find("client-request-id")) {
    answer_request_id = eGUID::FromString(echoed->value);
  } else {
    // Paired by request order: the answer is this request's.
    answer_request_id = request_id;
  }
  if (!AnswerMatches()) {
    LogLine(__FILE__, kFunction, __LINE__,
            (format("answer of another request: client-request-id/%1%, expected/%2%") %
             answer_request_id.ToString() % request_id.ToString())
                .str());
  }
  eJsonError error_object;
  static_cast<void>(error_object.Read(content));  // only its error value counts
  const int status = header->info->status;
  if (error_object.error != NONE && error_object.error != UNKNOWN) {
    error = error_object.error;
  } else if (IsOkOrAccepted(status)) {
    if (!DecodeAnswer(content)) error = JSON_DECODE_FAILED;
  } else {
    error = HTTP_FAILED;
  }
  OnDecoded();
  return xHTTP::DECODE_DONE;
}

void eMSMsg::OnAnswerRefused() {
  answer_request_id = request_id;
  error = HTTP_FAILED;
  OnDecoded();
}

// ---------------------------------------------------------------- token message

eMsgToken::eMsgToken(eMsgType type, const eGUID& id, std::string access_token,
                     std::string next_link)
    : eMSMsg(type, id, std::move(next_link)), token(std::move(access_token)) {}

void eMsgToken::AddLeadingHeaders() { AddHeader("Authorization", "Bearer " + token); }

std::string eMsgToken::HttpToString() const {
  return eMSMsg::HttpToString() + " token/" + Mask(token.size());
}

bool eMsgToken::IsValid() const {
  for (char c : token) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return eMSMsg::IsValid();
}

}  // namespace xEmailMSGraph
