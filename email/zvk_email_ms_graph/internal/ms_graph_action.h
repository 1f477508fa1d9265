// The Graph service's actions: each runs one request (or one chain of paged
// requests) on a transport, takes its answer and hands the result to a
// completion callback.
//
// An action is started by its owner right after the owner put it into its
// eActions list. It carries a deadline from the start on
// ("zvk_email_ms_graph_actionTimeout" seconds, read at every start); its
// owner's pass calls Update, which sends when the action is due, ends it at
// its deadline and resumes it once the authorizer is authorized again after
// a token refresh. A finished action reports through OnComplete once and is
// then taken off its transport (Done) and its owner's list.
//
//   states: S_OPENED -> S_PROCESSED (transport connected) or S_STARTING;
//           S_PROCESSED --Update, request sent--> S_PROCESSED_WAIT_ACK;
//           S_STARTING --session connected--> request sent, S_STARTING;
//           answer: success -> S_COMPLETED (or S_PROCESSED for a next page),
//                   unauthorized -> S_WAIT_TOKEN, other failure -> S_COMPLETED;
//           S_WAIT_TOKEN --authorizer authorized--> S_STARTING, and sent
//           again at once when the transport is connected; an action waits
//           for a token once: unauthorized again after that wait is its
//           result (FAIL_UNAUTHORIZED), not a second refresh;
//           S_WAIT_TOKEN --authorizer not authorized (the refresh was
//           refused, the sign-in cancelled)--> S_COMPLETED with
//           FAIL_UNAUTHORIZED at once, not at the deadline;
//           lost connection while sent or due -> S_STARTING, but a request
//           that changes something at the server (a send) is never sent
//           twice: lost while its answer was awaited, it ends (FAIL_CONNECT);
//           a request the connected transport does not take (not valid)
//           ends at once with the action's parameter failure;
//           deadline while the answer is awaited -> the transport's
//           connection is reset, so that the requests behind it go on.
//
// Everything runs on the service thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zvk_email_base/authorizer.h"
#include "zvk_email_base/page_trail.h"
#include "zvk_email_ms_graph/internal/ms_graph_transport.h"
#include "zvk_base/guid.h"
#include "zvk_base/set.h"

namespace xEmailMSGraph {

// "zvk_email_ms_graph_actionTimeout" (seconds, 60): how long an action may
// take from its start, all pages included.
extern eSet<int> g_actionTimeout;

class eAction : public eTransportProcessor {
 public:
  enum eState : int {
    S_OPENED = 0,
    S_STARTING = 1,
    S_PROCESSED = 2,
    S_PROCESSED_WAIT_ACK = 3,
    S_WAIT_TOKEN = 4,
    S_COMPLETED = 5,
    S_FAILED = 6,
    S_LAST = 7,
  };

  // Neither is owned; both outlive the action's run.
  eAction(eTransport* transport, xEmail::eAuthorizer* authorizer);
  ~eAction() override;

  // Sets the deadline, registers with the transport and becomes
  // S_PROCESSED (connected) or S_STARTING.
  void Start();
  // Takes the action off its transport.
  virtual void Done();
  // One step of the owner's pass.
  virtual void Update();
  // Hands the result to the completion callback.
  virtual void OnComplete() {}

  void OnSessionConnected() override;
  void OnSessionDisconnected() override;
  // S_STARTING: the request goes out on the next connection.
  bool WantsConnection() const override { return state_ == S_STARTING; }

  // Asks the authorizer for a refresh when it is authorized, then waits.
  void WaitToken();
  // Sets the state; logs "Action state change %1% -> %2%" when it changes.
  void State(eState state);
  eState GetState() const { return state_; }
  bool IsFinished() const { return state_ == S_COMPLETED || state_ == S_FAILED; }
  const eGUID& GetId() const { return id_; }

  static const char* StateName(int state);

  // The counter value of the deadline; 0 for none. Tests move it.
  int64_t deadline = 0;

 protected:
  // Builds and sends the action's (next) request on the bound session; an
  // action without a session sends nothing.
  virtual void Processed() = 0;
  // Stores the time-out result.
  virtual void OnTimeout() = 0;
  // Stores FAIL_UNAUTHORIZED: the tokens the action waited for will not
  // come.
  virtual void OnTokensRefused() = 0;
  // Call from Processed with what the session's sender answered.
  void Sent(bool sent);
  // Whether the request may go out again after a connection lost while
  // its answer was awaited; a send may not (OnConnectionLost ends it).
  virtual bool ResendsAfterDrop() const { return true; }
  virtual void OnConnectionLost() {}
  // Stores the result of a request the connected transport refused.
  virtual void OnRequestRefused() = 0;
  // The access token of the authorizer's credentials; empty without any.
  std::string GetAccessToken() const;
  // The common ending of an answer: unauthorized -> WaitToken (the first
  // time), a failure or a last page -> S_COMPLETED, a further page ->
  // S_PROCESSED.
  void AfterAnswer(int32_t result, bool more_pages);
  bool HasAuthorizer() const { return authorizer_ != nullptr; }
  // One answered page of a listing: a failed answer ends as AfterAnswer
  // says; otherwise the page is appended and the action completes on the
  // last page, or asks for the next page through `next_link`. A list that
  // ends before its last page - on a link it asked for before (A -> B -> A
  // included), at the page bound "zvk_email_pagesMax", or on a next link
  // that leaves Graph - is partial: it completes with FAIL_BY_SERVICE and
  // the items gathered so far.
  template <class Result, class Item>
  void TakePage(const char* function, Result& result, int32_t answer_result,
                std::vector<Item>& all, const std::vector<Item>& page, std::string& next_link,
                const std::string& answer_link) {
    result = static_cast<Result>(answer_result);
    if (result != Result::SUCCESS) {
      AfterAnswer(answer_result, false);
      return;
    }
    all.insert(all.end(), page.begin(), page.end());
    if (answer_link.empty()) {
      State(S_COMPLETED);
    } else if (!IsNextPageLink(function, answer_link)) {
      result = Result::FAIL_BY_SERVICE;
      State(S_COMPLETED);
    } else if (page_trail_.Follow(answer_link) == xEmail::ePageTrail::FOLLOW) {
      next_link = answer_link;
      State(S_PROCESSED);
    } else {
      // A link asked for before, or the page bound: the list ends with what
      // it has, as a partial one (the trail logs why).
      result = Result::FAIL_BY_SERVICE;
      State(S_COMPLETED);
    }
  }
  // True for a next-page link on Graph's host; logs any other one.
  static bool IsNextPageLink(const char* function, const std::string& link);

  eTransport* transport_;
  xEmail::eAuthorizer* authorizer_;

 private:
  // Processed, then S_PROCESSED_WAIT_ACK when the request went out, or
  // S_STARTING (sent once connected) when there was no connection to take
  // it.
  void SendNow();

  eGUID id_;
  eState state_ = S_OPENED;
  // Set by Sent during Processed.
  bool sent_ = false;
  // Set when a token wait ended with the authorizer authorized again.
  bool token_waited_ = false;
  // The next-page links a listing followed.
  xEmail::ePageTrail page_trail_{"Graph listing"};
};

// The actions of one owner, each held by a reference.
class eActions {
 public:
  // Adds `action` (taking a reference).
  void Add(eAction* action);
  // Done on every action; the list stays as it is.
  void Done();
  // WaitToken on every action.
  void WaitToken();
  // Starts every action again: fresh deadline, registered again.
  void UpdateToken();
  // The owner's pass: OnComplete on every finished action, then Done and
  // release for those, Update for the others.
  void Process();
  void Clear();
  size_t Size() const;

 private:
  std::vector<eReferencedHolder<eAction>> Copy() const;

  mutable eCriticalSection lock_;
  std::vector<eReferencedHolder<eAction>> actions_ GUARDED_BY(lock_);
};

}  // namespace xEmailMSGraph
