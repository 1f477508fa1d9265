// The sign-in check of an EWS account: a shallow FindFolder under
// "msgfolderroot", then a ConvertId of the first folder's id, whose answer
// names the mailbox that owns the folder. The check calls its completion once
// with the last transfer's outcome and the mailbox read (empty when none), or
// on expiry reports AUTH_FAIL_BY_TIMEOUT through the authorizer instead. It
// runs while the authorizer is still signing in, so its step does not wait
// for an authorized state.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zvk_email_ews/internal/ews_authorizer.h"

namespace xEmailEWS {

class eActionAuth : public eAction {
 public:
  using eCompletion =
      std::function<void(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                          xTransportCurl::xHttp::eResponse&& response, const std::string& mailbox)>;

  eActionAuth(eAuthorizer* authorizer, int request_id, xEmail::iRequestProcessor* control,
              std::shared_ptr<eAuthCredentials> credentials, eCompletion completion);

  void Process() override;
  // The ConvertId answer.
  void OnAnswer(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                xTransportCurl::xHttp::eResponse&& response) override;
  void OnTimeout() override;
  // Posts the FindFolder.
  void Send() override;
  // The FindFolder answer: posts the ConvertId, or ends the check.
  void OnFolders(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                 xTransportCurl::xHttp::eResponse&& response);

 private:
  void Complete(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                xTransportCurl::xHttp::eResponse&& response);

  std::string mailbox_;
  std::shared_ptr<eAuthCredentials> credentials_;
  eCompletion completion_;
};

}  // namespace xEmailEWS
