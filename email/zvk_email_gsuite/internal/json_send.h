// The body of a Gmail send: the outgoing message as one MIME text, carried
// base64url-encoded under the key "raw" ({"raw":"..."}).
//
// The message text goes through the MIME encoder of the mail library with
// its body text already base64-encoded (lines of 72 characters); the label
// of the part that carries it is then changed to "base64": the top-level
// "Content-Transfer-Encoding" line of a single-part message, or the
// "quoted-printable" line of the HTML part when the message has inline
// images. Only that header line is touched; subject, addresses and extra
// header lines are left as the encoder wrote them. Bcc recipients are
// written into the text, since Gmail takes the recipients from it.
//
//   xEmailGSuite::eJsonSend body(message);
//   std::string text;
//   body.ToText(text);            // the request body of the send
#pragma once

#include <string>

#include "zvk_email_base/email_model.h"
#include "zvk_email_gsuite/internal/json.h"
#include "zvk_email_base/mime_encoder.h"

namespace xEmailGSuite {

class eJsonSend : public eJsonToServer {
 public:
  explicit eJsonSend(const xEmail::eEmailMessage& message, xEmail::eMimeEncodeOptions options = {});

  // The message's own test: a sender address and an address in every box of
  // the to list.
  bool IsValid() const override { return message_.IsValid(); }
  // {"raw": base64url of MimeText, without padding or line breaks}.
  [[nodiscard]] bool ToJson(nlohmann::json& value) override;

  // The MIME text that "raw" carries.
  std::string MimeText() const;

 private:
  xEmail::eEmailMessage message_;
  xEmail::eMimeEncodeOptions options_;
};

}  // namespace xEmailGSuite
