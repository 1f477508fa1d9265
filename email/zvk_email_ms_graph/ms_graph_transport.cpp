// The Graph HTTPS connections: processors, sessions, registry, transport.
#include "zvk_email_ms_graph/internal/ms_graph_transport.h"

#include <algorithm>

#include "http/http_msg.h"
#include "transport_tcp/tcp_msg_processor.h"
#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_email_ms_graph/ms_graph_msgs.h"
#include "zvk_base/format.h"

namespace xEmailMSGraph {

namespace {

constexpr const char* kClientName = "EMAIL_MS_GRAPH";
constexpr int kClientId = -1;

template <class M, class... Args>
bool SendNew(eSession& session, Args&&... args) {
  eReferencedHolder<M> msg = MakeReferenced<M>(std::forward<Args>(args)...);
  if (!msg->IsValid()) {
    LogLine(__FILE__, "xEmailMSGraph::eSession::Send", __LINE__, (format("request not sent, not valid: %1%") % msg->ToString()).str());
    return false;
  }
  return session.Send(msg.get());
}

}  // namespace

// ---------------------------------------------------------------- processor

eTransportProcessor::~eTransportProcessor() = default;

// ---------------------------------------------------------------- session

eSession::eSession(int id, xTCP::eMsgProcessor* processor, eTransportProcessors* processors,
                   xEmail::eReconnectRule* reconnect_rule)
    : xTCP::eSession(id, processor), processors_(processors), reconnect_rule_(reconnect_rule) {}

eSession::~eSession() = default;

void eSession::OnConnecting() {
  if (reconnect_rule_ != nullptr) reconnect_rule_->OnConnecting();
  processors_->OnSessionOpened(this);
}

void eSession::OnConnected() {
  if (reconnect_rule_ != nullptr) reconnect_rule_->OnConnected();
  processors_->ForEachProcessor([](eTransportProcessor& p) { p.OnSessionConnected(); });
}

void eSession::OnDisconnected() {
  eReferencedHolder<eSession> keep(this);
  auto* encoder = processor_ != nullptr ? dynamic_cast<xHTTP::eMsgEncoderClient*>(processor_->GetEncoder())
                                        : nullptr;
  bool waiting = false;
  if (encoder != nullptr) {
    const eReferencedHolder<xHTTP::eMsgClient> refused = AdoptRef(encoder->TakeRefused());
    // The requests still waiting (sent, not answered) are their actions'
    // to send again or to give up; when the next connection may be made is
    // the reconnect rule's.
    waiting = encoder->GetWaitingCount() > 0;
    if (refused) {
      LogLine(__FILE__, "xEmailMSGraph::eSession::OnDisconnected", __LINE__,
              (format("answer refused, connection closed: %1%") % refused->GetLogText()).str());
      DispatchMessage(refused.get());
    }
  }
  if (reconnect_rule_ != nullptr) reconnect_rule_->OnEnded(waiting);
  processors_->ForEachProcessor([](eTransportProcessor& p) { p.OnSessionDisconnected(); });
  processors_->OnSessionClosed(this);
}

void eSession::DispatchMessage(xTCP::eMsg* received) {
  auto* msg = dynamic_cast<eMSMsg*>(received);
  if (msg == nullptr) return;
  if (reconnect_rule_ != nullptr) reconnect_rule_->OnAnswer();
  const eGUID id = msg->answer_request_id;
  auto each = [this](const std::function<void(eTransportProcessor&)>& call) {
    processors_->ForEachProcessor(call);
  };
  switch (msg->GetType()) {
    case M_GET_TOKEN: {
      auto* m = static_cast<eMsgGetToken*>(msg);
      const int32_t result = static_cast<int32_t>(m->result);
      each([&](eTransportProcessor& p) { p.OnGetToken(id, m->credentials, m->scope, result); });
      break;
    }
    case M_REFRESH_TOKEN: {
      auto* m = static_cast<eMsgRefreshToken*>(msg);
      const int32_t result = static_cast<int32_t>(m->result);
      each([&](eTransportProcessor& p) { p.OnRefreshToken(id, m->credentials, m->scope, result); });
      break;
    }
    case M_GET_EMAIL_ADDRESS: {
      auto* m = static_cast<eMsgGetEmailAddress*>(msg);
      const int32_t result = static_cast<int32_t>(m->result);
      each([&](eTransportProcessor& p) { p.OnGetEmailAddress(id, m->email, result); });
      break;
    }
    case M_SEND_EMAIL: {
      auto* m = static_cast<eMsgSendEmail*>(msg);
      const int32_t result = static_cast<int32_t>(m->result);
      each([&](eTransportProcessor& p) { p.OnEmailSend(id, result); });
      break;
    }
    case M_FOLDERS: {
      auto* m = static_cast<eMsgGetFolders*>(msg);
      const int32_t result = static_cast<int32_t>(m->result);
      each([&](eTransportProcessor& p) { p.OnFolders(id, m->folder_id, m->folders, m->url, result); });
      break;
    }
    case M_GET_COUNT: {
      auto* m = static_cast<eMsgGetCount*>(msg);
      const int32_t result = static_cast<int32_t>(m->result);
      each([&](eTransportProcessor& p) { p.OnGetCount(id, m->folder_id, m->count, result); });
      break;
    }
    case M_SEARCH: {
      auto* m = static_cast<eMsgSearch*>(msg);
      const int32_t result = static_cast<int32_t>(m->result);
      each([&](eTransportProcessor& p) { p.OnSearch(id, m->folder_id, m->email_descs, m->url, result); });
      break;
    }
    case M_GET_EMAIL: {
      auto* m = static_cast<eMsgGetEmail*>(msg);
      const int32_t result = static_cast<int32_t>(m->result);
      each([&](eTransportProcessor& p) {
        p.OnGetEmail(id, m->email_id, m->email_header, m->email_content, result);
      });
      break;
    }
    case M_GET_EMAIL_HEADER: {
      auto* m = static_cast<eMsgGetEmailHeader*>(msg);
      const int32_t result = static_cast<int32_t>(m->result);
      each([&](eTransportProcessor& p) { p.OnGetEmailHeader(id, m->email_id, m->email_header, result); });
      break;
    }
    case M_GET_EMAIL_CONTENT: {
      auto* m = static_cast<eMsgGetEmailContent*>(msg);
      const int32_t result = static_cast<int32_t>(m->result);
      each([&](eTransportProcessor& p) { p.OnGetEmailContent(id, m->email_id, m->email_content, result); });
      break;
    }
    case M_MARK_EMAIL_AS_READED: {
      auto* m = static_cast<eMsgMarkAsReaded*>(msg);
      const int32_t result = static_cast<int32_t>(m->result);
      each([&](eTransportProcessor& p) { p.OnMarkEmailAsReaded(id, m->email_id, result); });
      break;
    }
    case M_GET_CONTACTS_LIST: {
      auto* m = static_cast<eMsgGetContactsList*>(msg);
      const int32_t result = static_cast<int32_t>(m->result);
      each([&](eTransportProcessor& p) { p.OnGetContactsList(id, m->contacts, m->url, result); });
      break;
    }
    default:
      break;
  }
}

bool eSession::SendGetToken(const eGUID& action_id, const std::string& client_id,
                            const std::string& secret, const std::string& scope,
                            const std::string& code, const std::string& redirect_uri,
                            const std::string& code_verifier) {
  return SendNew<eMsgGetToken>(*this, action_id, client_id, secret, scope, code, redirect_uri,
                               code_verifier);
}

bool eSession::SendRefreshToken(const eGUID& action_id, const std::string& client_id,
                                const std::string& scope, const std::string& refresh_token,
                                const std::string& redirect_uri) {
  return SendNew<eMsgRefreshToken>(*this, action_id, client_id, scope, refresh_token, redirect_uri);
}

bool eSession::SendGetEmailAddress(const eGUID& action_id, const std::string& access_token) {
  return SendNew<eMsgGetEmailAddress>(*this, action_id, access_token);
}

bool eSession::SendSendEmail(const eGUID& action_id, const std::string& access_token,
                             const xEmail::eEmailMessage& message) {
  return SendNew<eMsgSendEmail>(*this, action_id, access_token, message);
}

bool eSession::SendGetFolders(const eGUID& action_id, const std::string& access_token,
                              const std::string& folder_id, const std::string& next_link) {
  return SendNew<eMsgGetFolders>(*this, action_id, access_token, folder_id, next_link);
}

bool eSession::SendGetCount(const eGUID& action_id, const std::string& access_token,
                            const std::string& folder_id) {
  return SendNew<eMsgGetCount>(*this, action_id, access_token, folder_id);
}

bool eSession::SendSearch(const eGUID& action_id, const std::string& access_token,
                          const std::string& folder_id, const xEmail::eSearchRange& range,
                          const xEmail::eSearchFilter& filter, const std::string& next_link) {
  return SendNew<eMsgSearch>(*this, action_id, access_token, folder_id, range, filter, next_link);
}

bool eSession::SendGetEmail(const eGUID& action_id, const std::string& access_token,
                            const std::string& message_id) {
  return SendNew<eMsgGetEmail>(*this, action_id, access_token, message_id);
}

bool eSession::SendGetEmailHeader(const eGUID& action_id, const std::string& access_token,
                                  const std::string& message_id) {
  return SendNew<eMsgGetEmailHeader>(*this, action_id, access_token, message_id);
}

bool eSession::SendGetEmailContent(const eGUID& action_id, const std::string& access_token,
                                   const std::string& message_id) {
  return SendNew<eMsgGetEmailContent>(*this, action_id, access_token, message_id);
}

bool eSession::SendMarkAsReaded(const eGUID& action_id, const std::string& access_token,
                                const std::string& message_id) {
  return SendNew<eMsgMarkAsReaded>(*this, action_id, access_token, message_id);
}

bool eSession::SendGetContactsList(const eGUID& action_id, const std::string& access_token,
                                   const std::string& next_link) {
  return SendNew<eMsgGetContactsList>(*this, action_id, access_token, next_link);
}

// ---------------------------------------------------------------- transport

eTransport::eTransport(eThreadPool* pool, eThreadBreaker* breaker, float reconnect_period)
    : xTCP::eClient(kClientName, kClientId, pool, breaker,
                    xTCP::eReconnectPeriod(reconnect_period, reconnect_period, 0), 0.0f, false) {}

eTransport::~eTransport() { Close(); }

bool eTransport::OpenBaseUrl(const std::string& base_url) {
  if (base_url.rfind("https://", 0) != 0) {
    LogLine(__FILE__, "xEmailMSGraph::eTransport::OpenBaseUrl", __LINE__, (format("not an https address: %1%") % base_url).str());
    return false;
  }
  const xHTTP::eAddress address(base_url);
  if (address.host.empty() || address.port == 0) {
    LogLine(__FILE__, "xEmailMSGraph::eTransport::OpenBaseUrl", __LINE__, (format("no host in %1%") % base_url).str());
    return false;
  }
  const xNet::eSSLSetupInfo setup = xNet::KeylessClientSetup(address.host);
  if (!setup.IsKeylessClient() || !setup.IsValid()) return false;
  return OpenAddresses(eStrings{address.ToString()}, std::string(), setup, 0, 0);
}

xTCP::eMsgEncoder* eTransport::CreateEncoder() { return new xHTTP::eMsgEncoderClient; }

xTCP::eSession* eTransport::CreateSession(xTCP::eMsgProcessor* processor) {
  return new eSession(GetId(), processor, &processors_, &reconnect_rule_);
}

void eTransport::Update() {
  xTCP::eClient::Update();
  // After a working connection ended (an idle close, a reset, a close in
  // the middle of an answer, a refused answer), an action that waits for a
  // connection gets one at once instead of after the reconnect period; an
  // attempt that fails goes back to the period. Without such an action
  // nothing is made now; the period's own attempt comes as before.
  if (!reconnect_rule_.MayConnectNow() || !HasConnection() || GetNextConnectTime() == 0) return;
  bool wanted = false;
  processors_.ForEachProcessor([&wanted](eTransportProcessor& p) { wanted = wanted || p.WantsConnection(); });
  if (!wanted) return;
  reconnect_rule_.OnQuickAttempt();
  static_cast<void>(TryConnect());  // a failure schedules the next attempt
}

void eTransport::ResetConnection() {
  if (!HasConnection()) return;
  LogLine(__FILE__, "xEmailMSGraph::eTransport::ResetConnection", __LINE__,
          "answer overdue: connection closed and made again");
  static_cast<void>(TryConnect());  // a failure schedules the next attempt
}

}  // namespace xEmailMSGraph
