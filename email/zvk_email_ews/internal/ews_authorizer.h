// The authorizer of an EWS account and the actions it runs.
//
// eAuthorizer signs the account in with its login and password: it owns the
// account's HTTP client (one worker thread, "ZVK_EMAIL_EWS_TRANSPORT") and
// runs the sign-in check (ews_action_auth.h), a FindFolder followed by a
// ConvertId that tells which mailbox the credentials open. Every SOAP request
// of the service is posted through HttpPost, with NTLM and the user name and
// password handed to libcurl separately.
//
// eAction is one unit of EWS work with a deadline
// ("zvk_email_ews_action_wait_time" seconds after Start): states 0
// constructed, 1 started, 2 posted, 3 answered or expired, 4 finished unsent
// because the account was not signed in. eActions is the list that drives
// them; it drops final actions at its next pass. An answer reaches its action
// through a weak reference, so a dropped action's late answer goes nowhere.
//
// Everything here runs on the service thread except the request makers of
// the framework base (owner thread) and the HTTP worker.
//
// Credentials are sent over https only; plain http is refused unless the
// address is a loopback one or "zvk_email_ews_allowPlainHttp" is on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zvk_email_base/authorizer.h"
#include "zvk_email_ews/ews_credentials.h"
#include "http/transport_curl_http.h"
#include "zvk_base/set.h"

namespace xEmailEWS {

// "zvk_email_ews_allowPlainHttp" (false).
extern eSet<bool> g_allowPlainHttp;
// "zvk_email_ews_requestTimeoutMs" (60000): the limit of one SOAP transfer.
extern eSet<int> g_requestTimeoutMs;
// "zvk_email_ews_logTextMax" (bytes, 4096): the longest SOAP body that a log
// line shows; a longer one is cut and its size noted.
extern eSet<int> g_logTextMax;

class eAuthorizer;

class eAction : public std::enable_shared_from_this<eAction> {
 public:
  eAction(eAuthorizer* authorizer, int request_id, xEmail::iRequestProcessor* control)
      : request_id_(request_id), authorizer_(authorizer), control_(control) {}
  eAction(const eAction&) = delete;
  eAction& operator=(const eAction&) = delete;
  virtual ~eAction() = default;

  // Called just before the list drops the finished action.
  virtual void OnRemoved() {}
  // One step: the deadline test, then the send in state 1 (or, when the
  // account is not signed in, OnAnswer with a failed transfer and state 4).
  virtual void Process();
  virtual void OnAnswer(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                        xTransportCurl::xHttp::eResponse&& response) = 0;
  // Once, when the deadline has passed: queues the time-out response.
  virtual void OnTimeout() {}
  // Builds and posts the request.
  virtual void Send() = 0;

  // Sets the deadline and enters state 1.
  void Start();

  int GetState() const { return state_; }
  int GetRequestId() const { return request_id_; }

 protected:
  // True (after OnTimeout and state 3) when the deadline has passed.
  bool Expire();

  int request_id_;
  int state_ = 0;
  eAuthorizer* const authorizer_;
  xEmail::iRequestProcessor* const control_;
  uint64_t deadline_ = 0;
};

class eActions {
 public:
  // Appends and starts the action.
  void Add(std::shared_ptr<eAction> action);
  // One pass: final actions get OnRemoved and are dropped, the others
  // Process.
  void Process();
  void Clear() { actions_.clear(); }
  size_t Size() const { return actions_.size(); }

 private:
  std::vector<std::shared_ptr<eAction>> actions_;
};

class eAuthorizer : public xEmail::eAuthorizer {
 public:
  eAuthorizer(eThreadBreaker* service_breaker, eThreadBreaker* owner_breaker);
  ~eAuthorizer() override;

  void OnRequestAuthStart(const std::shared_ptr<xEmail::eRequestAuthStart>& request) override;
  void OnRequestAuthCancel(const std::shared_ptr<xEmail::eRequestAuthCancel>& request) override;
  // The framework's request pass, the sign-in check's pass, then the
  // delivery of finished HTTP transfers.
  void ProcessRequests() override;
  // Drops the queues and the actions, then stops and joins the HTTP client.
  void Done() override;

  // The sign-in check's completion.
  void OnAuthResult(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                    xTransportCurl::xHttp::eResponse&& response, const std::string& mailbox);

  // Posts `soap` to the account's url; `handler` of `action` gets the answer
  // on this thread if the action still exists then. Without an HTTP client
  // nothing is sent (the action expires). A request that sends mail passes
  // `may_repeat` false: it is never sent a second time unless the server
  // answered that it did not take it; it fails instead.
  template <class T>
  void HttpPost(std::string soap, std::weak_ptr<T> action,
                void (T::*handler)(bool, xTransportCurl::xHttp::eRequest&&,
                                   xTransportCurl::xHttp::eResponse&&),
                bool may_repeat = true) {
    Post(std::move(soap),
         [action = std::move(action), handler](bool ok, xTransportCurl::xHttp::eRequest&& request,
                                               xTransportCurl::xHttp::eResponse&& response) {
           if (std::shared_ptr<T> strong = action.lock()) {
             ((*strong).*handler)(ok, std::move(request), std::move(response));
           }
         },
         may_repeat);
  }

  // The stored credentials (null before a sign-in and after a cancel).
  std::shared_ptr<eAuthCredentials> Credentials() const;
  bool HasHttpClient() const { return http_ != nullptr; }

 private:
  void Post(std::string soap, xTransportCurl::xHttp::eCallback&& callback, bool may_repeat);
  void CloseHttpClient();

  std::unique_ptr<xTransportCurl::xHttp::eWrap> http_;
  eActions actions_;
};

// The text of a request or an answer for the "email" log: header values that
// carry secrets (Authorization, Cookie, Set-Cookie, WWW-Authenticate) are
// masked by their size, and the body is cut at "zvk_email_ews_logTextMax".
std::string RequestLogText(const xTransportCurl::xHttp::eRequest& request);
std::string ResponseLogText(const xTransportCurl::xHttp::eResponse& response);
// Writes "Decode msg:/" and the answer's log text at level 1 of the "email"
// log; the text is built only when a destination takes that level.
void LogResponse(const xTransportCurl::xHttp::eResponse& response);

}  // namespace xEmailEWS
