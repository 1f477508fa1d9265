/*
 * Checks a sign-in with two SOAP calls: the first lists folders under the mailbox root, the second
 * converts the first folder's id, and its answer names the mailbox. The completion receives the
 * last HTTP answer and that mailbox, and judges them. State 1 waits, 2 covers both calls and 3 is
 * finished.
 */
#include "zvk_email_ews/internal/ews_action_auth.h"

#include "zvk_email_ews/ews_msgs.h"

namespace xEmailEWS {

using xTransportCurl::xHttp::eRequest;
using xTransportCurl::xHttp::eResponse;

eActionAuth::eActionAuth(eAuthorizer* authorizer, int request_id,
                         xEmail::iRequestProcessor* control,
                         std::shared_ptr<eAuthCredentials> credentials, eCompletion completion)
    : eAction(authorizer, request_id, control),
      credentials_(std::move(credentials)),
      completion_(std::move(completion)) {}

// Replaces the base version, which sends only when the account is authorized; this check runs
// before that is so.
void eActionAuth::Process() {
  if (Expire()) return;
  if (state_ == 1) Send();
}

void eActionAuth::Send() {
  eXmlFolders folders("msgfolderroot");
  // Set before posting, because eAuthorizer::Post calls back at once when it refuses the address,
  // and OnFolders ignores answers outside state 2.
  state_ = 2;
  authorizer_->HttpPost(SoapEnvelopeWrite(folders),
                        std::weak_ptr<eActionAuth>(
                            std::static_pointer_cast<eActionAuth>(shared_from_this())),
                        &eActionAuth::OnFolders);
}

void eActionAuth::OnFolders(bool is_succeeded, eRequest&& request, eResponse&& response) {
  if (state_ != 2) return;
  if (is_succeeded && response.status == 200) {
    eXmlFoldersAck answer;
    static_cast<void>(answer.Parse(response.body));  // only the folders count
    if (!answer.folders.empty()) {
      eXmlConvertId convert(answer.folders.front()->name);
      authorizer_->HttpPost(SoapEnvelopeWrite(convert),
                            std::weak_ptr<eActionAuth>(
                                std::static_pointer_cast<eActionAuth>(shared_from_this())),
                            &eActionAuth::OnAnswer);
      return;
    }
  }
  // Reached when the transfer failed, the status was not 200 or no folder came back; mailbox_ is
  // then still empty.
  Complete(is_succeeded, std::move(request), std::move(response));
}

void eActionAuth::OnAnswer(bool is_succeeded, eRequest&& request, eResponse&& response) {
  if (state_ != 2) return;
  if (is_succeeded && response.status == 200) {
    eXmlConvertIdAck answer;
    static_cast<void>(answer.Parse(response.body));  // only the mailbox counts
    mailbox_ = answer.email;
  }
  Complete(is_succeeded, std::move(request), std::move(response));
}

void eActionAuth::Complete(bool is_succeeded, eRequest&& request, eResponse&& response) {
  // From here a late answer is dropped, so the completion runs once.
  state_ = 3;
  if (completion_) completion_(is_succeeded, std::move(request), std::move(response), mailbox_);
}

void eActionAuth::OnTimeout() {
  control_->PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_TIMEOUT);
  authorizer_->SetState(xEmail::AUTH_STATE_NOT_AUTHORIZED);
}

}  // namespace xEmailEWS
