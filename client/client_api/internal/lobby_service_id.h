// The service-id lookup of the core: which e-mail logins the service knows,
// and under which service id. Each iCore::ObtainServiceIds call becomes one
// lookup with a short-lived name-server connection of its own: open it on
// the name-server list ("client_api_lobby_operation_obtain_address_locator_addressNS"),
// send one M_SERVICE_ID_REQ with the request id and the logins, and turn the
// matching M_SERVICE_ID_REQ_ACK into event 48 (result 0 and one item per
// login the name server answered). A lookup whose connection cannot be
// opened, or that has no answer within
// "service_id_resolver_controlTransportNSCloseTimeout" seconds of the open
// (the wait covers the answer, not only the connection), ends with result
// -1 and no items. A lookup dropped at shut-down posts nothing.
//
//   InstallServiceIdResolver();   // a static object does it when linked
//
// Everything after ObtainServiceIds returns runs on the CORE thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client_api/client_core.h"
#include "client_api/internal/control_actions.h"
#include "ns/ns_transport.h"
#include "zvk_base/strings.h"

namespace xClientAPI {

class eActionNSObtainServiceIds : public eControlActionCore, public xTransportClientNS::eProcessorNS {
 public:
  // The transport is open, waiting for a session.
  static constexpr int kStateWaitSession = 4;
  // The session is up: the request goes out.
  static constexpr int kStateSend = 5;
  // Sent, waiting for the answer.
  static constexpr int kStateWaitAnswer = 6;

  eActionNSObtainServiceIds(eCore& core, int request_id, const eStrings& email_logins);
  ~eActionNSObtainServiceIds() override;

  // Unregisters, closes and destroys the transport.
  void Stop() override;
  // The transport's step (its callbacks arrive here), then the deadline.
  void Update() override;
  void OnStateChanged(int previous_state) override;

  void OnSessionConnected(xTransportClientNS::eSessionNS* session,
                          const std::string& address) override;
  void OnSessionDisconnected(xTransportClientNS::eSessionNS* session) override;
  void OnServiceIdAck(xTransportClientNS::eSessionNS* session, int32_t requestId,
                      const xBase::eServiceIdResolveResults& results) override;

  int GetRequestId() const { return requestId_; }
  int64_t GetDeadline() const { return deadline_; }
  bool HasTransport() const { return static_cast<bool>(transport_); }

 private:
  // Event 48 with result -1 and no items; then state 2.
  void EndWithoutAnswer();

  const int requestId_;
  const eStrings emailLogins_;
  int64_t deadline_ = 0;
  std::unique_ptr<xTransportClientNS::eTransportNS> transport_;
};

// The running lookups of the core.
class eServiceIdResolver : public eServiceIdResolverBase {
 public:
  ~eServiceIdResolver() override;

  // A lookup of its own for every request (two equal requests are two
  // lookups on two connections). Always true.
  bool Start(eCore& core, int request_id, const eStrings& email_logins) override;
  void Update() override;
  // Stops every lookup without a result event and empties the list.
  void Stop() override;
  bool IsBusy() const override { return !actions_.empty(); }

  size_t GetRunningCount() const { return actions_.size(); }

 private:
  eControlActions actions_;
};

// Makes eServiceIdResolver the core's lookup for the cores made afterwards.
void InstallServiceIdResolver();

}  // namespace xClientAPI
