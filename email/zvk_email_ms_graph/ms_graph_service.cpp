// The Graph mail service: two transports, the authorizer, three controls.
#include "zvk_email_ms_graph/internal/ms_graph_service.h"

#include "zvk_email_ms_graph/internal/ms_graph_control.h"
#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_email_ms_graph/ms_graph_msg.h"

namespace xEmailMSGraph {

namespace {

// The reconnect period of both transports, seconds: the wait after an
// attempt that failed to connect. After a working connection ended, an
// action that waits for one has it made at once (eTransport::Update).
constexpr float kReconnectPeriod = 10.0f;

const xEmail::eServiceRegistration s_registration(
    xEmail::MS_GRAPH, [](const std::string& name, const xEmail::iServiceSettings* settings,
                         eThreadPool* pool, eThreadBreaker* owner_breaker) {
      return std::unique_ptr<xEmail::eService>(
          std::make_unique<eService>(name, settings, pool, owner_breaker));
    });

eServiceSettings SettingsOf(const xEmail::iServiceSettings* settings) {
  const auto* graph = dynamic_cast<const eServiceSettings*>(settings);
  if (graph != nullptr) return *graph;
  LogLine(__FILE__, "eService", __LINE__, "Graph settings missing: no application id.");
  return eServiceSettings();
}

void Open(eTransport& transport, const std::string& base_url) {
  // The transport verifies the server's chain and host name and shows no
  // key of its own.
  if (!transport.OpenBaseUrl(base_url)) {
    LogLine(__FILE__, "eService", __LINE__, "Graph transport not init.");
  }
}

}  // namespace

eService::eService(const std::string& name, const xEmail::iServiceSettings* settings,
                   eThreadPool* pool, eThreadBreaker* owner_breaker)
    : xEmail::eService(name, pool, owner_breaker, xEmail::eServiceLoop::TIMED),
      graph_transport_(pool, &GetBreaker(), kReconnectPeriod),
      login_transport_(pool, &GetBreaker(), kReconnectPeriod) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eService::eService", __LINE__);
  Open(login_transport_, TokenBaseUrl());
  Open(graph_transport_, GraphBaseUrl());
  authorizer_ = std::make_shared<eMSGraphAuthorizer>(&graph_transport_, &login_transport_,
                                                     SettingsOf(settings), &GetBreaker(),
                                                     owner_breaker);
  sender = std::make_unique<eSender>(&graph_transport_, authorizer_, &GetBreaker(), owner_breaker);
  receiver =
      std::make_unique<eReceiver>(&graph_transport_, authorizer_, &GetBreaker(), owner_breaker);
  contacts =
      std::make_unique<eContacts>(&graph_transport_, authorizer_, &GetBreaker(), owner_breaker);
}

eService::~eService() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eService::~eService", __LINE__);
  // The controls' actions are registered with the transports, which are
  // members of this class: they go first, while the transports still exist.
  Stop();
  if (contacts) contacts->Done();
  if (receiver) receiver->Done();
  if (sender) sender->Done();
  authorizer_->Done();
  contacts.reset();
  receiver.reset();
  sender.reset();
  authorizer_.reset();
  graph_transport_.Close();
  login_transport_.Close();
}

void eService::ProcessRequests() {
  xEmail::eService::ProcessRequests();
  graph_transport_.Update();
  login_transport_.Update();
}

void RegisterService() { static_cast<void>(&s_registration); }

}  // namespace xEmailMSGraph
