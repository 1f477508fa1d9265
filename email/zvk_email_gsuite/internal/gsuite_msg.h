// The base of the Gmail service's request messages: one HTTPS request to the
// Gmail, OAuth2 or People host and, decoded into the same object, its
// answer.
//
// A message names its method, host, path and content type; Text builds the
// request (request line, "Host", "Content-Type", "Authorization: Bearer
// <token>", "Content-Length", body) and logs it, and DecodeFrom parses the
// answer and hands its status to ReadAnswer, where the concrete message
// reads the body and sets `result`. The client encoder of the HTTP layer
// drives both through the virtual Text and DecodeFrom:
//
//   eReferencedHolder<eMsgGetFolders> msg = MakeReferenced<eMsgGetFolders>(id, token);
//   std::string request;
//   msg->EncodeTo(request);                    // written to the connection
//   uint32_t used = 0;
//   if (msg->DecodeFrom(answer, used) == 0) Deliver(msg->folders, msg->result);
//
// Log lines show request and answer texts cut to "zvk_email_gsuite_logTextMax"
// bytes, with the Authorization value (of a header line or of a
// "(name:value)" pair of the HTTP layer's log text), the form and query
// values of
// access_token, client_secret, code, code_verifier and refresh_token, and
// the JSON values of tokens replaced by a mask.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zvk_email_gsuite/internal/gsuite_enums.h"
#include "http/http_msg.h"

namespace xEmailGSuite {

// The mask that stands for a secret in a log text.
inline constexpr const char* kSecretMask = "*****";

// `text` with every secret value replaced by kSecretMask (see above). A value
// that runs to the end of the text is masked to the end.
std::string MaskSecrets(std::string_view text);
// `text` cut to "zvk_email_gsuite_logTextMax" bytes, then masked; a cut text
// ends with " ... (N bytes)".
std::string WireLogText(std::string_view text);

class eMsg : public xHTTP::eMsgClient {
 public:
  eMsg(eMsgType type, int32_t request_id, std::string access_token);

  bool IsValid() const override { return true; }
  // The kind's name from the eMsgType table.
  const char* GetName() const override { return TypeName(); }
  const char* TypeName() const;
  // LogText: the transport's log of a message shows no header, body or token.
  void GetLogText(std::string& text) const override { text += LogText(); }
  using xTCP::eMsg::GetLogText;
  // "type/%1%, %error/%2%" with the kind's and the error's names.
  virtual std::string LogText() const;
  // The HTTP layer's full text of the message (header and content), masked
  // and cut like the wire log lines.
  std::string ToString() const { return WireLogText(xHTTP::eMsgBase::ToString()); }

  virtual xHTTP::eMethod Method() const { return xHTTP::GET; }
  virtual std::string ContentType() const { return "application/json; charset=UTF-8;"; }
  // The path without its leading "/", query included.
  virtual std::string Path() const { return "gmail/v1/users/me"; }
  virtual std::string Host() const;
  // Whether the request carries "Authorization: Bearer <token>".
  virtual bool SendsBearer() const { return true; }

  // The complete request text; logged as "Encode msg:/%1%".
  std::string Text() override;
  void EncodeTo(std::string& out) { out = Text(); }
  using xHTTP::eMsgBase::EncodeTo;

  // Parses an answer: 0 when a whole answer was read (then logged as "Decode
  // msg:/%1%" and handed to ReadAnswer), otherwise the HTTP decoder's code
  // unchanged.
  int DecodeFrom(const uint8_t* data, uint32_t length, uint32_t& consumed) override;
  [[nodiscard]] int DecodeFrom(std::string_view text, uint32_t& consumed) {
    return DecodeFrom(reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<uint32_t>(text.size()), consumed);
  }

  // The transport refused the answer (not valid, over a cap): the result of
  // a failed answer (the service's failure).
  void OnAnswerRefused() override;
  // The connection ended in the middle of the answer: the connection
  // failure of the message's kind.
  void OnAnswerCutShort();

  // The answer's status code.
  int Status() const { return header->info->status; }
  static bool IsOk(int status) { return status == xHTTP::HS_OK || status == xHTTP::HS_ACCEPTED; }

  const int32_t requestId;
  // The access token sent as Bearer value (eMsgAuth: the code or refresh
  // token, then the refresh token of the answer).
  std::string token;
  eError error = eError::NONE;
  // The framework result handed to the action; 0 is SUCCESS.
  int32_t result = 0;

 protected:
  // Reads the answer of `status` (error is already HTTP_FAILED when the
  // status is neither 200 nor 202).
  virtual void ReadAnswer(int status) = 0;
};

}  // namespace xEmailGSuite
