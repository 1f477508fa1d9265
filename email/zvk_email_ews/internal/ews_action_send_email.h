// Sending one message from an EWS account: a single CreateItem with
// MessageDisposition "SendAndSaveCopy" (ews_msgs.h). A message that is not
// valid or has no recipient at all gets FAIL_PARAMETERS without any traffic;
// otherwise the answer maps to SUCCESS (Success or Warning),
// FAIL_INSUFFICIENT_PERMISION (a "Denied" error), FAIL_UNAUTHORIZED (401) or
// FAIL_BY_SERVICE, and expiry to FAIL_BY_TIMEOUT. Exactly one
// xEmail::eResponseSendEmail is queued on the control per action.
#pragma once

#include "zvk_email_base/email_model.h"
#include "zvk_email_ews/internal/ews_authorizer.h"

namespace xEmailEWS {

class eActionSendEmail : public eAction {
 public:
  // The message is copied.
  eActionSendEmail(eAuthorizer* authorizer, int request_id, xEmail::iRequestProcessor* control,
                   const xEmail::eEmailMessage& message);

  void OnAnswer(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                xTransportCurl::xHttp::eResponse&& response) override;
  void OnTimeout() override;
  void Send() override;

 private:
  void Answer(xEmail::eSendEmailResult result);

  xEmail::eEmailMessage message_;
};

}  // namespace xEmailEWS
