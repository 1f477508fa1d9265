/*
 * Moves requests and responses between the owner's thread and the service thread through two
 * locked queues. Each push stores its item first and then breaks the other side's wait, so the
 * woken thread finds the item there.
 */
#include "zvk_email_base/request_processor.h"

#include <utility>

#include "zvk_email_base/email_settings.h"

namespace xEmail {

namespace {
constexpr int kRequestLogLevel = 3;
}  // namespace

void iRequestProcessor::Done() {
  requests.Clear();
  responses.Clear();
}

void iRequestProcessor::ProcessRequests() {
  // A request pushed while this walk runs lands in the emptied queue and waits for the next call.
  requests.ForEach([this](const std::shared_ptr<eRequest>& request) {
    LogEmail(kRequestLogLevel, "Request:" + request->ToString());
    ProcessRequest(request);
  });
}

void iRequestProcessor::ProcessResponses() {
  responses.ForEach([this](const std::shared_ptr<eResponse>& response) {
    LogEmail(kRequestLogLevel, "Response:" + response->ToString());
    ProcessResponse(response);
  });
}

void iRequestProcessor::PushResponse(std::shared_ptr<eResponse> response) {
  // Stamped before the push, because the owner's thread may take the response as soon as it is
  // queued.
  response->attempt = AnswerAttempt();
  responses.Push(std::move(response));
  if (ownerBreaker != nullptr) ownerBreaker->Break();
}

void iRequestProcessor::PushRequest(std::shared_ptr<eRequest> request) {
  requests.Push(std::move(request));
  if (serviceBreaker != nullptr) serviceBreaker->Break();
}

void iRequestProcessor::PushResponseAuthCompleted(
    std::shared_ptr<const iAuthCredentials> credentials) {
  PushResponse(std::make_shared<eResponseAuthCompleted>(-1, std::move(credentials)));
}

void iRequestProcessor::PushResponseAuthFailed(eAuthFailReason reason) {
  PushResponse(std::make_shared<eResponseAuthFailed>(-1, reason));
}

}  // namespace xEmail
