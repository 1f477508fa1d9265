// The service control of a service client: the main-service exchanges that
// are neither lobby nor resource work.
//
//  - It hears the service mode the main service pushes (M_SERVICE_MODE) and
//    hands it to the client, which reports a changed mode once as
//    eEventUpdateServiceMode (a new reason with the same mode is not told).
//  - It runs the user queries of the client interface: the user check (is an
//    e-mail address a user of the service, and of which kind) and the setting
//    of an outside user's phone number. Each request becomes its own action
//    that sends one message on the client's main-service session and ends with
//    exactly one result event: the answer mapped to the client's result
//    values, or the failure value (-3 check, -7 phone number) when nothing
//    could be sent or the session was lost while it waited. An answer for
//    another request id is ignored. A control stopped first drops its actions
//    without events.
//
//   eClientControlParts parts;
//   parts.service_control = ServiceControlFactory();
//   SetClientControlParts(parts);   // done by this module when it loads
//
// Everything runs on the client's CLIENT thread; nothing here is logged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client_api/internal/client_controls.h"
#include "client_api/internal/control_actions.h"
#include "transport/transport_session.h"
// after the session: its processors hold lists of sessions
#include "sw/sw_processors.h"

namespace xTransportClientSW {
class eJobSWUser;
}

namespace xClientAPI {

// The client's service modes and read-only reasons (eEventUpdateServiceMode).
enum eServiceModeValue : int { kServiceModeReadWrite = 1, kServiceModeReadOnly = 2 };
// The read-only reason the client reports for the service's reason.
int ServiceReadOnlyReasonOf(xBase::eServiceReadOnlyModeReason reason);
// The client's user-check result for the service's answer.
int UserCheckResultOf(xBase::eUserCheckResult answer);
// The client's phone-number result for the service's answer.
int UserPhoneNumberSetResultOf(xBase::eUserPhoneNumberSetResult answer);

// What the two user actions share: one request on the user job of the
// client's main-service session, its answer, one result event.
class eServiceActionUser : public eControlActionClient,
                           public xTransportClientSW::eProcessorSWUser {
 public:
  enum eStep : int { kStateSending = 4, kStateWaiting = 5, kStateReporting = 6 };

  eServiceActionUser(eClientImpl& client, int request_id, std::string login, int failure);
  ~eServiceActionUser() override;

  // RUNNING, then sending.
  void Start() override;
  // Unregisters from the transport while it waits.
  void Stop() override;
  void OnStateChanged(int previous_state) override;
  // Lost while waiting: the failure result is reported.
  void OnSessionDisconnected(xTransportClientSW::eSessionSW* session) override;

  int GetRequestId() const { return requestId_; }
  const std::string& GetLogin() const { return login_; }
  int GetResult() const { return result_; }

 protected:
  // Sends the request through the session's user job; true when it went out.
  virtual bool Send(xTransportClientSW::eJobSWUser& job) = 0;
  // Posts the result event with the request id and the result.
  virtual void PostResult() = 0;
  // An answer for this action's request: its result, then reporting.
  void Answered(int32_t request_id, int result);

 private:
  void Register();
  void Unregister();

  const int requestId_;
  const std::string login_;
  const int failure_;
  int result_;
  bool registered_ = false;
};

class eServiceActionUserCheck : public eServiceActionUser {
 public:
  eServiceActionUserCheck(eClientImpl& client, int request_id, const std::string& login);

  void OnUserCheckAck(xTransportClientSW::eSessionSW* session, int32_t requestId,
                      xBase::eUserCheckResult result) override;

 protected:
  bool Send(xTransportClientSW::eJobSWUser& job) override;
  void PostResult() override;
};

class eServiceActionUserPhoneNumberSet : public eServiceActionUser {
 public:
  eServiceActionUserPhoneNumberSet(eClientImpl& client, int request_id, const std::string& login,
                                   std::string phone_number);

  void OnUserPhoneNumberSetAck(xTransportClientSW::eSessionSW* session, int32_t requestId,
                               xBase::eUserPhoneNumberSetResult result) override;

  const std::string& GetPhoneNumber() const { return phoneNumber_; }

 protected:
  bool Send(xTransportClientSW::eJobSWUser& job) override;
  void PostResult() override;

 private:
  const std::string phoneNumber_;
};

class eServiceControlImpl : public eServiceControl,
                            public xTransportClientSW::eProcessorSWService {
 public:
  explicit eServiceControlImpl(eClientImpl& client);
  ~eServiceControlImpl() override;

  // Registers with the client's main-service transport.
  void Start() override;
  // Unregisters; the running actions are stopped and dropped.
  void Stop() override;
  // Steps the actions; removes the finished ones.
  void Update() override;
  bool IsBusy() const override { return !actions_.empty(); }

  // False outside ENTERED; otherwise a new action is started.
  bool UserCheck(int request_id, const std::string& login) override;
  bool UserPhoneNumberSet(int request_id, const std::string& login,
                          const std::string& phone_number) override;

  void OnServiceMode(xTransportClientSW::eSessionSW* session, bool isReadOnlyMode,
                     xBase::eServiceReadOnlyModeReason reason) override;

  const eControlActions& GetActions() const { return actions_; }

 private:
  bool StartAction(eReferencedHolder<eControlActionBase> action);

  eControlActions actions_;
  bool registered_ = false;
};

// The factory that SetClientControlParts takes.
std::function<eReferencedHolder<eServiceControl>(eClientImpl&)> ServiceControlFactory();

}  // namespace xClientAPI
