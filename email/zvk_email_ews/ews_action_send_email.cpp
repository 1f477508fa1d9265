/*
 * Sends one mail through EWS and reports one result to the control. Send checks the message and
 * posts it, OnAnswer turns the HTTP answer into a result, and OnTimeout reports when none came in
 * time.
 */
#include "zvk_email_ews/internal/ews_action_send_email.h"

#include "zvk_email_base/email_responses.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_email_ews/ews_msgs.h"

namespace xEmailEWS {

using xTransportCurl::xHttp::eRequest;
using xTransportCurl::xHttp::eResponse;

eActionSendEmail::eActionSendEmail(eAuthorizer* authorizer, int request_id,
                                   xEmail::iRequestProcessor* control,
                                   const xEmail::eEmailMessage& message)
    : eAction(authorizer, request_id, control), message_(message) {}

void eActionSendEmail::Answer(xEmail::eSendEmailResult result) {
  control_->PushResponse(std::make_shared<xEmail::eResponseSendEmail>(request_id_, result));
  state_ = 3;
}

// A message that is not valid, or has no address in to, cc or bcc, is answered at once and nothing
// is posted.
void eActionSendEmail::Send() {
  eXmlSendEmail request(message_);
  if (!message_.IsValid() || (message_.to.empty() && message_.cc.empty() && message_.bcc.empty())) {
    Answer(xEmail::eSendEmailResult::FAIL_PARAMETERS);
    return;
  }
  // Must precede the post: a refused address calls OnAnswer before the post returns, and state 1
  // there would mean the mail was never tried.
  state_ = 2;
  // CreateItem with SendAndSaveCopy sends the mail each time it is carried
  // out: it goes out once.
  authorizer_->HttpPost(SoapEnvelopeWrite(request),
                        std::weak_ptr<eActionSendEmail>(
                            std::static_pointer_cast<eActionSendEmail>(shared_from_this())),
                        &eActionSendEmail::OnAnswer, /*may_repeat=*/false);
}

void eActionSendEmail::OnAnswer(bool is_succeeded, eRequest&& /*request*/, eResponse&& response) {
  if (state_ == 3) return;  // answered or expired already
  LogResponse(response);
  // Stays for a lost connection, for other statuses, for other errors in a 200 answer and for an
  // account that is not signed in.
  xEmail::eSendEmailResult result = xEmail::eSendEmailResult::FAIL_BY_SERVICE;
  if (is_succeeded && response.status == 200) {
    eXmlResult answer;
    if (answer.Parse(response.body)) {
      result = xEmail::eSendEmailResult::SUCCESS;
    } else if (answer.level == 1) {
      result = xEmail::eSendEmailResult::FAIL_INSUFFICIENT_PERMISION;
    }
  } else if (is_succeeded && response.status == 401) {
    result = xEmail::eSendEmailResult::FAIL_UNAUTHORIZED;
  }
  // Read before Answer, which overwrites state_ with 3.
  const int final_state = state_ == 1 ? 4 : 3;  // unsent when not signed in
  Answer(result);
  state_ = final_state;
}

// Sets no state itself: Expire does so right after, and OnAnswer then ignores a late reply.
void eActionSendEmail::OnTimeout() {
  control_->PushResponse(std::make_shared<xEmail::eResponseSendEmail>(
      request_id_, xEmail::eSendEmailResult::FAIL_BY_TIMEOUT));
}

}  // namespace xEmailEWS
