// The Microsoft Graph member of the mail-service framework: the service that
// an e-mail account of type MS_GRAPH runs (thread "MS_GRAPH"). It owns the
// two HTTPS transports, to the login host and to the Graph host (each with a
// socket thread that only moves bytes and wakes the service), the
// authorizer, and, through the framework's base, the sender, receiver and
// contacts controls, which share the authorizer. All Graph logic (requests,
// actions, sign-in, answer dispatch) runs on the service thread, which also
// wakes every "email_serviceThreadSleepPeriod" ms for time-outs and
// reconnects.
//
// The service registers itself for xEmail::MS_GRAPH from this library; a
// program that links the library only through the account calls
// RegisterService() once, so that the linker keeps the registration:
//
//   xEmailMSGraph::RegisterService();
//   xEmailMSGraph::eServiceSettings settings = xEmailMSGraph::ServiceSettingsFromSets();
//   xEmail::eEmailAccount account(xEmail::MS_GRAPH, &settings, nullptr, &owner_breaker);
//   account.service->Receiver()->Authorizer()->RequestAuthStart(xEmail::eOAuth2Credentials());
//
// Settings that are not Graph settings count as settings without an
// application id: every sign-in fails with AUTH_FAIL_BY_INVALID_CONFIG.
#pragma once

#include <memory>
#include <string>

#include "zvk_email_base/email_service.h"
#include "zvk_email_ms_graph/internal/ms_graph_authorizer.h"
#include "zvk_email_ms_graph/internal/ms_graph_transport.h"

namespace xEmailMSGraph {

class eService : public xEmail::eService {
 public:
  eService(const std::string& name, const xEmail::iServiceSettings* settings, eThreadPool* pool,
           eThreadBreaker* owner_breaker);
  // Stops the thread, ends every action, destroys the controls and the
  // authorizer, then closes both transports.
  ~eService() override;

  // Service thread: the sender, receiver and contacts controls (each also
  // steps the authorizer), then the Graph transport, then the login
  // transport.
  void ProcessRequests() override;

  eMSGraphAuthorizer& Authorizer() { return *authorizer_; }
  eTransport& GraphTransport() { return graph_transport_; }
  eTransport& LoginTransport() { return login_transport_; }

 private:
  eTransport graph_transport_;
  eTransport login_transport_;
  std::shared_ptr<eMSGraphAuthorizer> authorizer_;
};

// Keeps the registration of the Graph service for xEmail::MS_GRAPH in the
// program.
void RegisterService();

}  // namespace xEmailMSGraph
