// The HTTP message base of the Microsoft Graph mail service.
//
// Every request to Microsoft Graph or to the token endpoint of the Microsoft
// identity platform is one `eMSMsg`. The same object carries the request out
// and, once its answer has been decoded into it, the outcome: `error`, an
// `eError` value, and whatever the message's own answer reader took from the
// body. A concrete message gives the hooks (method, content type, base
// address, path, query, answer reader, result mapping); the base frames the
// request as HTTP/1.1 text and decodes the answer:
//
//   request:  GET /v1.0/me/mailFolders HTTP/1.1
//             Authorization:Bearer <token>          (eMsgToken only)
//             Content-Type:application/x-www-form-urlencoded
//             client-request-id:0A1B2C3D-0001-0002-0003-000000000004
//             Content-Length:0                      (no body: before Host)
//             Host:graph.microsoft.com
//
// The answer's error object ({"error":{"code":...,"message":...}}) is read
// before its status: a known code sets `error` whatever the status; else a
// 200 or 202 answer goes to the message's reader, whose failure gives
// JSON_DECODE_FAILED, and any other status gives HTTP_FAILED.
//
// The echoed "client-request-id" of an answer goes into `answer_request_id`;
// an endpoint that does not echo it leaves the pairing by request order, so
// the answer then carries the request's own id. `AnswerMatches` tells the
// actions whether the answer is theirs.
//
// A message is not valid, and must not be sent, when its next-page link does
// not point at its own host or a value that goes into a header or the path
// holds a line break. The request and answer texts are logged once each,
// masked and cut (ms_graph_log.h). A message has no lock: it is encoded and
// decoded by one transport thread, and read after decoding has finished.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/http_msg.h"
#include "zvk_email_ms_graph/ms_graph_json.h"
#include "zvk_email_ms_graph/internal/ms_graph_types.h"
#include "zvk_base/enum_names.h"
#include "zvk_base/guid.h"
#include "zvk_base/set.h"

namespace xEmailMSGraph {

enum eMsgType : int {
  M_GET_TOKEN = 0,
  M_REFRESH_TOKEN = 1,
  M_GET_TOKEN_INFO = 2,  // no message
  M_GET_EMAIL_ADDRESS = 3,
  M_SEND_EMAIL = 4,
  M_FOLDERS = 5,
  M_GET_COUNT = 6,
  M_GET_EMAIL_DESCS = 7,  // no message
  M_SEARCH = 8,
  M_GET_EMAIL = 9,
  M_GET_EMAIL_HEADER = 10,
  M_GET_EMAIL_CONTENT = 11,
  M_MARK_EMAIL_AS_READED = 12,
  M_GET_CONTACTS_LIST = 13,
};

// "zvk_email_ms_graph_graphHost" ("graph.microsoft.com") and
// "zvk_email_ms_graph_loginHost" ("login.microsoftonline.com"): the hosts of
// the two base addresses.
extern eSet<std::string> g_graphHost;
extern eSet<std::string> g_loginHost;

// "https://" + graph host + "/v1.0/me".
std::string GraphBaseUrl();
// "https://" + login host + "/common/oauth2/v2.0".
std::string TokenBaseUrl();

// The error object of a failed answer.
class eJsonError : public eJsonReader {
 public:
  void Decode(const nlohmann::json& value) override;
  bool IsValid() const override { return error != UNKNOWN; }
  // "error/%1% , error_text/%2%, inner_error/%3%"
  std::string ToString() const override;

  eError error = NONE;
  std::string error_text;
  // The "innerError" member as compact JSON text.
  std::string inner_error;
};

class eMSMsg : public xHTTP::eMsgClient {
 public:
  eMSMsg(eMsgType type, const eGUID& request_id);
  ~eMSMsg() override;

  // The type's name ("M_FOLDERS").
  const char* GetName() const override { return GetTypeName(); }
  const char* GetTypeName() const;
  // "type/%1%, http/%2%" with the type's name and HttpToString.
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  // The same text. (The HTTP base's own form lists the header fields,
  // "Authorization" included, so it is never used for these messages.)
  std::string ToString() const { return GetLogText(); }

  // True when the next-page link, if any, is an https address of the
  // message's own host without white space or control characters (a
  // decoded answer passes whatever link it named). The concrete messages add
  // their own checks.
  bool IsValid() const override;

  // The request text; each call sets the header fields anew.
  std::string Text() override;
  std::string& EncodeTo_(std::string& text);
  // Decodes an answer from the bytes received so far: DECODE_DONE (with
  // `consumed`), DECODE_INVALID (error = HTTP_FAILED), or DECODE_MORE
  // (nothing changed). OnDecoded runs on the first two.
  [[nodiscard]] int DecodeFrom(const uint8_t* data, uint32_t length, uint32_t& consumed) override;
  [[nodiscard]] int DecodeFrom_(std::string_view text, uint32_t& consumed);

  // The transport refused the answer (not valid, over a cap): HTTP_FAILED,
  // and the answer counts as this request's, so that its action hears the
  // failure.
  void OnAnswerRefused() override;

  // "type/%1%, %error/%2%" with the names of the type and of `error`.
  virtual std::string HttpToString() const;

  // True when the answer carries this request's id.
  bool AnswerMatches() const { return answer_request_id == request_id; }

  const eGUID request_id;
  // Every bit set until an answer arrives.
  eGUID answer_request_id;
  int error = NONE;
  // The complete address of a next page; empty for the composed address.
  std::string url;

 protected:
  eMSMsg(eMsgType type, const eGUID& request_id, std::string next_link);

  virtual xHTTP::eMethod GetMethod() const = 0;
  virtual std::string GetContentType() const = 0;
  virtual std::string GetBaseUrl() const = 0;
  virtual std::string GetPath() const = 0;
  // Without the leading "?".
  virtual std::string GetQuery() const = 0;
  // Reads the body of a 200 or 202 answer; false when it cannot.
  virtual bool DecodeAnswer(const std::string& body) = 0;
  // Turns `error` into the message's result.
  virtual void OnDecoded() = 0;
  // Sets header fields that come before the base's ("Authorization").
  virtual void AddLeadingHeaders() {}

 private:
  // The address the request goes to.
  std::string Address() const;

  // Set once an answer was decoded whole.
  bool answered_ = false;
};

// A request to Microsoft Graph, with the user's access token.
class eMsgToken : public eMSMsg {
 public:
  // "type/%1%, %error/%2% token/<mask>".
  std::string HttpToString() const override;
  // Also false when the token holds a control character.
  bool IsValid() const override;

  const std::string token;

 protected:
  eMsgToken(eMsgType type, const eGUID& request_id, std::string access_token,
            std::string next_link = std::string());
  void AddLeadingHeaders() override;
  std::string GetBaseUrl() const override { return GraphBaseUrl(); }
};

// True when `text` holds CR or LF.
bool HasLineBreak(std::string_view text);

}  // namespace xEmailMSGraph

ZVK_ENUM_WITH_NAMES(xEmailMSGraph::eMsgType);
