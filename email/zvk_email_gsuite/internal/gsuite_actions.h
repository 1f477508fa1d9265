// Gmail actions: one unit of Gmail work per framework request (send, labels,
// count, search, message, header, body, read mark, contacts) and per sign-in
// step of the authorizer (token exchange, token check).
//
// An action owns its own HTTPS connection (gsuite_transport.h), a deadline
// ("zvk_email_gsuite_action_wait_time" after its start) and a small state
// machine: it sends its request once the connection is up, and ends with
// exactly one outcome - a framework response queued on its control, or a
// call of the authorizer's callback. Its HTTP control steps it on the
// service thread:
//
//   eHTTPControl control(manager);
//   control.AddAction<eActionGetFolders>(authorizer, request_id, &receiver);
//   for (;;) { manager->Update(); control.ProcessRequests(); ... }
//
// Resending: after a drop a request is sent once more on the new connection,
// made at once, but a send whose bytes already went out is not (the message
// could arrive twice): it ends FAIL_CONNECT, as does a request dropped a
// second time. An
// answer 401 asks the authorizer for fresh tokens (one refresh shared by all
// actions that meet it) and the request is sent once more with them; a
// second 401, or a refresh that fails, ends FAIL_UNAUTHORIZED at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zvk_email_base/authorizer.h"
#include "zvk_email_base/email_model.h"
#include "zvk_email_base/page_trail.h"
#include "zvk_email_gsuite/gsuite_transport.h"
#include "zvk_email_base/request_processor.h"
#include "zvk_email_base/search_filter.h"
#include "zvk_base/referenced.h"

namespace xEmailGSuite {

// What the authorizer hears from its two actions.
using eTokensCallback = std::function<void(const xEmail::eOAuth2Credentials&, xEmail::eTokensResult)>;
using eTokensInfoCallback =
    std::function<void(const std::string& scope, const std::string& email, xEmail::eTokensInfoResult)>;

// The self pointer of an action.
class eShared : public std::enable_shared_from_this<eShared> {
 public:
  virtual ~eShared() = default;
};

class eActionBase : public iTransportProcessor, public xEmail::iAuthHandler, public eShared {
 public:
  enum eState : int {
    NEW = 0,
    READY_TO_SEND = 1,
    WAIT_CONNECTION = 2,
    WAIT_ANSWER = 3,
    WAIT_TOKENS = 4,
    DONE = 5,
    // The refresh it waited for failed; reported at the next update.
    TOKENS_REFUSED = 6,
    TIMED_OUT = 7,
  };

  // `manager` and `authorizer` outlive the action; `authorizer` may be null
  // for an action that needs no tokens.
  eActionBase(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id);
  ~eActionBase() override;
  eActionBase(const eActionBase&) = delete;
  eActionBase& operator=(const eActionBase&) = delete;

  // Adds the processor to the transport, sets the deadline, ready to send.
  void Start();
  // The deadline first (timed out, whatever the state); then a ready action
  // whose connection is up sends its request, one whose connection is not
  // waits for it; a refused refresh is reported.
  virtual void Update();
  // Leaves the authorizer's handlers, takes the processor off the transport
  // and hands the connection back to the manager.
  virtual void Finish();
  // Reports the time-out outcome of the kind.
  virtual void OnTimeout() {}
  // Sends the request through the processor's session.
  virtual void SendRequest() = 0;
  // Asks the authorizer for fresh tokens and waits for them; when no refresh
  // runs afterwards the action ends FAIL_UNAUTHORIZED at its next update.
  virtual void RequestTokensRefresh();

  void OnConnected() override;
  // A request in flight is sent again once the connection is back, unless
  // that could deliver it twice or it was dropped before (then FAIL_CONNECT).
  void OnDisconnected() override;
  // A request ready to go out, or waiting for the connection to send it.
  bool WantsConnection() const override {
    const int state = state_.load();
    return state == READY_TO_SEND || state == WAIT_CONNECTION;
  }
  // Owner's thread: fresh tokens; the request goes out again.
  void OnAuthCompleted(const xEmail::iAuthCredentials& credentials) override;
  // Owner's thread: the refresh failed; the waiting action ends.
  void OnAuthFailed(xEmail::eAuthFailReason reason) override;

  int32_t GetRequestId() const { return request_id_; }
  int GetState() const { return state_.load(); }
  eTransport* GetTransport() const { return transport_.get(); }
  bool IsFinished() const { return state_.load() == DONE || state_.load() == TIMED_OUT; }

 protected:
  // Asks the manager for a transport to the host setting's value
  // ("host" or "host:port"); none leaves the action to its time-out.
  void Connect(const std::string& host);
  // The session to send on (captured; the caller adopts it), or null.
  eSession* TakeSession() const;
  // The access token of the authorizer's current credentials, noted as the
  // one the request goes out with.
  std::string AccessToken();
  // Call after the sender: `sent` is what it answered.
  void Sent(bool sent);
  // Whether a request that went out may go out again after a drop.
  virtual bool ResendsAfterDrop() const { return true; }
  // Reports the outcome without payload: FAIL_CONNECT after a drop,
  // FAIL_UNAUTHORIZED after a refused refresh; the state is done after it.
  virtual void ReportConnectFailure() = 0;
  virtual void ReportUnauthorized() = 0;
  // An answer for this action with result -1: a refresh the first time (or
  // only a resend when another action's refresh already replaced the token
  // it went out with), FAIL_UNAUTHORIZED the second. True when the answer
  // is dealt with.
  bool HandleUnauthorized(int32_t result);
  // State done, then `report`.
  void Complete(const std::function<void()>& report);

  const int32_t request_id_;
  std::atomic<int> state_{NEW};
  int64_t deadline_ = 0;
  eTransportManager* const manager_;
  eReferencedHolder<eTransport> transport_;
  eReferencedHolder<eTransportProcessor> processor_;
  xEmail::eAuthorizer* const authorizer_;

 private:
  // Service thread.
  bool in_flight_ = false;
  bool resent_after_drop_ = false;
  bool refreshed_ = false;
  std::string sent_token_;
  std::atomic<bool> in_handlers_{false};
};

// An action that answers a framework request through its control.
class eAction : public eActionBase {
 public:
  eAction(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
          xEmail::iRequestProcessor* control);

 protected:
  // Queues the response and wakes the owner.
  void Respond(std::shared_ptr<xEmail::eResponse> response);

  xEmail::iRequestProcessor* const control_;
};

// ---------------------------------------------------------------- sign-in

class eActionAuth : public eActionBase {
 public:
  eActionAuth(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
              std::string client_id, std::string client_secret, std::string redirect_uri,
              std::string grant_token, bool authorization_code, eTokensCallback callback,
              std::string code_verifier = {});
  void SendRequest() override;
  void OnAuth(int32_t request_id, const xEmail::eOAuth2Credentials& credentials, int32_t result) override;
  void OnTimeout() override;

 protected:
  void ReportConnectFailure() override;
  void ReportUnauthorized() override { ReportConnectFailure(); }

 private:
  void Call(const xEmail::eOAuth2Credentials& credentials, xEmail::eTokensResult result);

  const std::string client_id_;
  const std::string client_secret_;
  const std::string redirect_uri_;
  const std::string grant_token_;
  const bool authorization_code_;
  const std::string code_verifier_;
  eTokensCallback callback_;
};

class eActionGetTokenInfo : public eActionBase {
 public:
  eActionGetTokenInfo(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
                      std::shared_ptr<const xEmail::eOAuth2Credentials> credentials,
                      eTokensInfoCallback callback);
  void SendRequest() override;
  void OnGetTokenInfo(int32_t request_id, const std::string& scope, const std::string& email,
                      int32_t result) override;
  void OnTimeout() override;

 protected:
  void ReportConnectFailure() override;
  void ReportUnauthorized() override { ReportConnectFailure(); }

 private:
  void Call(const std::string& scope, const std::string& email, xEmail::eTokensInfoResult result);

  std::shared_ptr<const xEmail::eOAuth2Credentials> credentials_;
  eTokensInfoCallback callback_;
};

// ---------------------------------------------------------------- mail

class eActionSendEmail : public eAction {
 public:
  eActionSendEmail(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
                   xEmail::iRequestProcessor* control, const xEmail::eEmailMessage& message);
  void SendRequest() override;
  void OnSendEmail(int32_t request_id, int32_t result) override;
  void OnTimeout() override;

 protected:
  // A message that may have gone out is not sent again.
  bool ResendsAfterDrop() const override { return false; }
  void ReportConnectFailure() override;
  void ReportUnauthorized() override;

 private:
  void Report(xEmail::eSendEmailResult result);
  const xEmail::eEmailMessage message_;
};

class eActionGetFolders : public eAction {
 public:
  eActionGetFolders(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
                    xEmail::iRequestProcessor* control);
  void SendRequest() override;
  void OnGetFolders(int32_t request_id, const xEmail::eFolders& folders, int32_t result) override;
  void OnTimeout() override;

 protected:
  void ReportConnectFailure() override;
  void ReportUnauthorized() override;

 private:
  void Report(xEmail::eFolders folders, xEmail::eFoldersListResult result);
};

class eActionGetCount : public eAction {
 public:
  eActionGetCount(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
                  xEmail::iRequestProcessor* control, std::string folder);
  void SendRequest() override;
  void OnGetCount(int32_t request_id, uint32_t count, int32_t result) override;
  void OnTimeout() override;

 protected:
  void ReportConnectFailure() override;
  void ReportUnauthorized() override;

 private:
  void Report(uint32_t count, xEmail::eEmailsCountResult result);
  const std::string folder_;
};

class eActionSearch : public eAction {
 public:
  eActionSearch(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
                xEmail::iRequestProcessor* control, std::string folder, const xEmail::eSearchRange& range,
                const xEmail::eSearchFilter& filter);
  void SendRequest() override;
  // Gathers the page's hits past the ones to skip and follows the next page
  // while more are wanted; a failed page ends the search with its result.
  void OnSearch(int32_t request_id, const std::vector<xEmail::eEmailDesc>& descs,
                const std::string& next_page_token, int32_t result) override;
  void OnTimeout() override;

  // Hits still to skip, the next page's token and the hits gathered.
  uint64_t skipCount = 0;
  std::string pageToken;
  std::vector<xEmail::eEmailDesc> found;
  // The page tokens followed: a token seen before or the page bound ends
  // the search, as a partial one (FAIL_BY_SERVICE with the hits gathered).
  xEmail::ePageTrail trail_{"Gmail search"};

 protected:
  void ReportConnectFailure() override;
  void ReportUnauthorized() override;

 private:
  void Report(std::vector<xEmail::eEmailDesc> descs, xEmail::eEmailsSearchResult result);
  const std::string folder_;
  const xEmail::eSearchRange range_;
  const xEmail::eSearchFilter filter_;
};

class eActionGetEmail : public eAction {
 public:
  eActionGetEmail(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
                  xEmail::iRequestProcessor* control, std::string message_id);
  void SendRequest() override;
  void OnGetEmail(int32_t request_id, const std::string& message_id, const xEmail::eEmailHeader& header,
                  const std::string& content, int32_t result) override;
  void OnTimeout() override;

 protected:
  void ReportConnectFailure() override;
  void ReportUnauthorized() override;

 private:
  void Report(xEmail::eEmailHeader header, std::string content, xEmail::eEmailResult result);
  const std::string message_id_;
};

class eActionGetEmailHeader : public eAction {
 public:
  eActionGetEmailHeader(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
                        xEmail::iRequestProcessor* control, std::string message_id);
  void SendRequest() override;
  void OnGetEmailHeader(int32_t request_id, const std::string& message_id,
                        const xEmail::eEmailHeader& header, int32_t result) override;
  void OnTimeout() override;

 protected:
  void ReportConnectFailure() override;
  void ReportUnauthorized() override;

 private:
  void Report(xEmail::eEmailHeader header, xEmail::eEmailResult result);
  const std::string message_id_;
};

class eActionGetEmailContent : public eAction {
 public:
  eActionGetEmailContent(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
                         xEmail::iRequestProcessor* control, std::string message_id);
  void SendRequest() override;
  void OnGetEmailContent(int32_t request_id, const std::string& message_id, const std::string& content,
                         int32_t result) override;
  void OnTimeout() override;

 protected:
  void ReportConnectFailure() override;
  void ReportUnauthorized() override;

 private:
  void Report(std::string content, xEmail::eEmailResult result);
  const std::string message_id_;
};

class eActionEmailMarkAsReaded : public eAction {
 public:
  eActionEmailMarkAsReaded(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
                           xEmail::iRequestProcessor* control, std::string message_id);
  void SendRequest() override;
  void OnMarkAsReaded(int32_t request_id, const std::string& message_id, int32_t result) override;
  void OnTimeout() override;

 protected:
  void ReportConnectFailure() override;
  void ReportUnauthorized() override;

 private:
  void Report(xEmail::eEmailResult result);
  const std::string message_id_;
};

class eActionGetContactsList : public eAction {
 public:
  eActionGetContactsList(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
                         xEmail::iRequestProcessor* control);
  void SendRequest() override;
  // Gathers the page's contacts and follows the next page; a failed page
  // ends the list with its result.
  void OnGetContactsList(int32_t request_id, const std::vector<xEmail::eContact>& contacts,
                         const std::string& next_page_token, int32_t result) override;
  void OnTimeout() override;

 protected:
  void ReportConnectFailure() override;
  void ReportUnauthorized() override;

 private:
  void Report(std::vector<xEmail::eContact> contacts, xEmail::eContactsListResult result);
  std::string page_token_;
  std::vector<xEmail::eContact> found_;
  xEmail::ePageTrail trail_{"Gmail contacts"};
};

// ---------------------------------------------------------------- control

class eActions : public std::vector<std::shared_ptr<eActionBase>> {
 public:
  virtual ~eActions() = default;
};

// The running actions of one control or of the authorizer, stepped on the
// service thread.
class eHTTPControl {
 public:
  explicit eHTTPControl(eTransportManager* manager) : manager_(manager) {}
  // Drops the actions still listed without finishing them (no outcome).
  virtual ~eHTTPControl();
  eHTTPControl(const eHTTPControl&) = delete;
  eHTTPControl& operator=(const eHTTPControl&) = delete;

  // Makes the action from the manager and `args` (authorizer, request id,
  // then the kind's own), lists it and starts it. Service thread.
  template <class A, class... Args>
  std::shared_ptr<A> AddAction(Args&&... args) {
    std::shared_ptr<A> action = std::make_shared<A>(manager_, std::forward<Args>(args)...);
    actions_.push_back(action);
    action->Start();
    return action;
  }
  // Finishes every listed action without an outcome.
  virtual void Done();
  // One pass: updates the running actions (a timed-out one reports its
  // time-out), finishes and drops the ended ones.
  virtual void ProcessRequests();

  const eActions& GetActions() const { return actions_; }

 protected:
  eTransportManager* manager_;
  eActions actions_;
};

}  // namespace xEmailGSuite
