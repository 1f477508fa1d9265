// The Gmail HTTPS connections: processors, sessions, transports, manager.
#include "zvk_email_gsuite/gsuite_transport.h"

#include <algorithm>
#include <utility>

#include "zvk_email_gsuite/gsuite_msgs.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "http/http_msg.h"
#include "transport_tcp/tcp_msg_processor.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xEmailGSuite {

namespace {

constexpr const char* kManagerName = "ZVK_EMAIL_GSUITE";

}  // namespace

// ---------------------------------------------------------------- processor

eTransportProcessor::~eTransportProcessor() = default;

void eTransportProcessor::Detach() {
  action_.store(nullptr);
  SetSession(nullptr);
}

void eTransportProcessor::OnConnected() {
  if (iTransportProcessor* action = action_.load()) action->OnConnected();
}
void eTransportProcessor::OnDisconnected() {
  if (iTransportProcessor* action = action_.load()) action->OnDisconnected();
}
bool eTransportProcessor::WantsConnection() const {
  const iTransportProcessor* action = action_.load();
  return action != nullptr && action->WantsConnection();
}
void eTransportProcessor::OnAuth(int32_t request_id, const xEmail::eOAuth2Credentials& credentials,
                                 int32_t result) {
  if (iTransportProcessor* action = action_.load()) action->OnAuth(request_id, credentials, result);
}
void eTransportProcessor::OnGetTokenInfo(int32_t request_id, const std::string& scope,
                                         const std::string& email, int32_t result) {
  if (iTransportProcessor* action = action_.load()) action->OnGetTokenInfo(request_id, scope, email, result);
}
void eTransportProcessor::OnSendEmail(int32_t request_id, int32_t result) {
  if (iTransportProcessor* action = action_.load()) action->OnSendEmail(request_id, result);
}
void eTransportProcessor::OnGetFolders(int32_t request_id, const xEmail::eFolders& folders,
                                       int32_t result) {
  if (iTransportProcessor* action = action_.load()) action->OnGetFolders(request_id, folders, result);
}
void eTransportProcessor::OnGetCount(int32_t request_id, uint32_t count, int32_t result) {
  if (iTransportProcessor* action = action_.load()) action->OnGetCount(request_id, count, result);
}
void eTransportProcessor::OnSearch(int32_t request_id, const std::vector<xEmail::eEmailDesc>& descs,
                                   const std::string& next_page_token, int32_t result) {
  if (iTransportProcessor* action = action_.load()) action->OnSearch(request_id, descs, next_page_token, result);
}
void eTransportProcessor::OnGetEmail(int32_t request_id, const std::string& message_id,
                                     const xEmail::eEmailHeader& header, const std::string& content,
                                     int32_t result) {
  if (iTransportProcessor* action = action_.load()) action->OnGetEmail(request_id, message_id, header, content, result);
}
void eTransportProcessor::OnGetEmailHeader(int32_t request_id, const std::string& message_id,
                                           const xEmail::eEmailHeader& header, int32_t result) {
  if (iTransportProcessor* action = action_.load()) action->OnGetEmailHeader(request_id, message_id, header, result);
}
void eTransportProcessor::OnGetEmailContent(int32_t request_id, const std::string& message_id,
                                            const std::string& content, int32_t result) {
  if (iTransportProcessor* action = action_.load()) action->OnGetEmailContent(request_id, message_id, content, result);
}
void eTransportProcessor::OnMarkAsReaded(int32_t request_id, const std::string& message_id,
                                         int32_t result) {
  if (iTransportProcessor* action = action_.load()) action->OnMarkAsReaded(request_id, message_id, result);
}
void eTransportProcessor::OnGetContactsList(int32_t request_id,
                                            const std::vector<xEmail::eContact>& contacts,
                                            const std::string& next_page_token, int32_t result) {
  if (iTransportProcessor* action = action_.load()) action->OnGetContactsList(request_id, contacts, next_page_token, result);
}

// ---------------------------------------------------------------- session

eSession::eSession(int id, xTCP::eMsgProcessor* processor, eTransportProcessors* processors,
                   xEmail::eReconnectRule* reconnect_rule)
    : xTCP::eSession(id, processor), processors_(processors), reconnect_rule_(reconnect_rule) {}

eSession::~eSession() = default;

void eSession::OnConnecting() {
  if (reconnect_rule_ != nullptr) reconnect_rule_->OnConnecting();
}

void eSession::OnConnected() {
  if (reconnect_rule_ != nullptr) reconnect_rule_->OnConnected();
  // Every processor holds the session before any hears of the connection.
  processors_->OnSessionOpened(this);
  processors_->ForEach([](eTransportProcessor& processor) { processor.OnConnected(); });
}

void eSession::OnDisconnected() {
  // What the connection knew of its request's end is told at once: an
  // answer that was refused (the service's failure) or cut short by the end
  // of the connection (the connection failure). A request that had no
  // answer yet is the action's to send again.
  auto* encoder = processor_ != nullptr ? dynamic_cast<xHTTP::eMsgEncoderClient*>(processor_->GetEncoder())
                                        : nullptr;
  bool waiting = false;
  if (encoder != nullptr) {
    // Requests sent and not answered, the one cut short included.
    waiting = encoder->GetWaitingCount() > 0;
    eReferencedHolder<xHTTP::eMsgClient> ended = AdoptRef(encoder->TakeRefused());
    if (!ended) {
      ended = AdoptRef(encoder->TakeCutShort());
      if (auto* msg = dynamic_cast<eMsg*>(ended.get())) msg->OnAnswerCutShort();
    }
    if (ended) {
      xEmail::LogEmail(1, "answer refused or cut short: " + ended->GetLogText());
      DispatchMessage(ended.get());
    }
  }
  if (reconnect_rule_ != nullptr) reconnect_rule_->OnEnded(waiting);
  // The processors let the session go before they hear that it is gone;
  // it stays alive until they have heard.
  const eReferencedHolder<eSession> keep(this);
  processors_->OnSessionClosed(this);
  processors_->ForEach([](eTransportProcessor& processor) { processor.OnDisconnected(); });
}

void eSession::DispatchMessage(xTCP::eMsg* received) {
  auto* msg = dynamic_cast<eMsg*>(received);
  if (msg == nullptr) return;
  if (reconnect_rule_ != nullptr) reconnect_rule_->OnAnswer();
  const int32_t id = msg->requestId;
  const int32_t result = msg->result;
  switch (msg->GetType()) {
    case M_AUTH: {
      auto* m = static_cast<eMsgAuth*>(msg);
      const xEmail::eOAuth2Credentials credentials(std::string(), m->access_token,
                                                   static_cast<int64_t>(m->expiry), m->token);
      processors_->ForEach([&](eTransportProcessor& p) { p.OnAuth(id, credentials, result); });
      break;
    }
    case M_GET_TOKEN_INFO: {
      auto* m = static_cast<eMsgGetTokenInfo*>(msg);
      processors_->ForEach([&](eTransportProcessor& p) { p.OnGetTokenInfo(id, m->scope, m->email, result); });
      break;
    }
    case M_SEND:
      processors_->ForEach([&](eTransportProcessor& p) { p.OnSendEmail(id, result); });
      break;
    case M_FOLDERS: {
      auto* m = static_cast<eMsgGetFolders*>(msg);
      processors_->ForEach([&](eTransportProcessor& p) { p.OnGetFolders(id, m->folders, result); });
      break;
    }
    case M_GET_COUNT: {
      auto* m = static_cast<eMsgGetCount*>(msg);
      processors_->ForEach([&](eTransportProcessor& p) { p.OnGetCount(id, m->count, result); });
      break;
    }
    case M_SEARCH: {
      auto* m = static_cast<eMsgSearch*>(msg);
      processors_->ForEach([&](eTransportProcessor& p) { p.OnSearch(id, m->descs, m->nextPageToken, result); });
      break;
    }
    case M_GET_EMAIL: {
      auto* m = static_cast<eMsgGetEmail*>(msg);
      processors_->ForEach(
          [&](eTransportProcessor& p) { p.OnGetEmail(id, m->messageId, m->header, m->bodyText, result); });
      break;
    }
    case M_GET_EMAIL_HEADER: {
      auto* m = static_cast<eMsgGetEmailHeader*>(msg);
      processors_->ForEach([&](eTransportProcessor& p) { p.OnGetEmailHeader(id, m->messageId, m->header, result); });
      break;
    }
    case M_GET_EMAIL_CONTENT: {
      auto* m = static_cast<eMsgGetEmailContent*>(msg);
      processors_->ForEach(
          [&](eTransportProcessor& p) { p.OnGetEmailContent(id, m->messageId, m->bodyText, result); });
      break;
    }
    case M_MARK_EMAIL_AS_READED: {
      auto* m = static_cast<eMsgMarkAsReaded*>(msg);
      processors_->ForEach([&](eTransportProcessor& p) { p.OnMarkAsReaded(id, m->messageId, result); });
      break;
    }
    case M_GET_CONTACTS_LIST: {
      auto* m = static_cast<eMsgGetContactsList*>(msg);
      processors_->ForEach([&](eTransportProcessor& p) { p.OnGetContactsList(id, m->contacts, m->nextPageToken, result); });
      break;
    }
    default:
      break;
  }
}

namespace {

template <class M, class... Args>
bool SendNew(eSession& session, Args&&... args) {
  eReferencedHolder<M> msg = MakeReferenced<M>(std::forward<Args>(args)...);
  return session.Send(msg.get());
}

}  // namespace

bool eSession::SendAuth(int32_t request_id, const std::string& grant_token, bool authorization_code,
                        const std::string& client_id, const std::string& client_secret,
                        const std::string& redirect_uri, const std::string& code_verifier) {
  return SendNew<eMsgAuth>(*this, request_id, grant_token, authorization_code, client_id,
                           client_secret, redirect_uri, code_verifier);
}

bool eSession::SendGetTokenInfo(int32_t request_id, const std::string& access_token) {
  return SendNew<eMsgGetTokenInfo>(*this, request_id, access_token);
}

bool eSession::SendSendEmail(int32_t request_id, const std::string& access_token,
                             const xEmail::eEmailMessage& message) {
  return SendNew<eMsgSendEmail>(*this, request_id, access_token, message);
}

bool eSession::SendGetFolders(int32_t request_id, const std::string& access_token) {
  return SendNew<eMsgGetFolders>(*this, request_id, access_token);
}

bool eSession::SendGetCount(int32_t request_id, const std::string& access_token,
                            const std::string& label_id) {
  return SendNew<eMsgGetCount>(*this, request_id, access_token, label_id);
}

bool eSession::SendSearch(int32_t request_id, const std::string& access_token,
                          const std::string& label_id, const xEmail::eSearchRange& range,
                          const xEmail::eSearchFilter& filter, const std::string& page_token) {
  return SendNew<eMsgSearch>(*this, request_id, access_token, label_id, range, filter, page_token);
}

bool eSession::SendGetEmail(int32_t request_id, const std::string& access_token,
                            const std::string& message_id) {
  return SendNew<eMsgGetEmail>(*this, request_id, access_token, message_id);
}

bool eSession::SendGetEmailHeader(int32_t request_id, const std::string& access_token,
                                  const std::string& message_id) {
  return SendNew<eMsgGetEmailHeader>(*this, request_id, access_token, message_id);
}

bool eSession::SendGetEmailContent(int32_t request_id, const std::string& access_token,
                                   const std::string& message_id) {
  return SendNew<eMsgGetEmailContent>(*this, request_id, access_token, message_id);
}

bool eSession::SendMarkAsReaded(int32_t request_id, const std::string& access_token,
                                const std::string& message_id) {
  return SendNew<eMsgMarkAsReaded>(*this, request_id, access_token, message_id);
}

bool eSession::SendGetContactsList(int32_t request_id, const std::string& access_token,
                                   const std::string& page_token) {
  return SendNew<eMsgGetContactsList>(*this, request_id, access_token, page_token);
}

// ---------------------------------------------------------------- transport

eTransport::eTransport(const std::string& name, int id, eTransportManager* manager,
                       eThreadBreaker* breaker, const xTCP::eReconnectPeriod& period,
                       float ping_period)
    : xTCP::eClientMulti(name, id, manager, breaker, period, ping_period) {}

eTransport::~eTransport() { Close(); }

bool eTransport::OpenAddresses(const eStrings& addresses, const std::string& local_address,
                               const xNet::eSSLSetupInfo& setup, int send_size, int recv_size) {
  if (!setup.on || setup.server_name.empty() || !setup.IsValid()) {
    xConsole::Warning(__FILE__, __LINE__, "[ZVK_EMAIL_GSUITE] a connection needs TLS to a named host");
    return false;
  }
  return xTCP::eClientMulti::OpenAddresses(addresses, local_address, setup, send_size, recv_size);
}

xTCP::eMsgEncoder* eTransport::CreateEncoder() { return new xHTTP::eMsgEncoderClient; }

xTCP::eSession* eTransport::CreateSession(xTCP::eMsgProcessor* processor) {
  return new eSession(GetId(), processor, &processors_, &reconnect_rule_);
}

void eTransport::Update() {
  xTCP::eClientMulti::Update();
  // A connection the server closed under a working action (idle while the
  // action waited for tokens, or with its request unanswered) is made again
  // as soon as the action wants it; attempts that fail keep the period.
  if (!reconnect_rule_.MayConnectNow() || !HasConnection() || GetNextConnectTime() == 0) return;
  bool wanted = false;
  processors_.ForEach([&wanted](eTransportProcessor& p) { wanted = wanted || p.WantsConnection(); });
  if (!wanted) return;
  reconnect_rule_.OnQuickAttempt();
  static_cast<void>(TryConnect());  // a failure schedules the next attempt
}

// ---------------------------------------------------------------- manager

eTransportManager::eTransportManager(eThreadPool* pool, eThreadBreaker* breaker)
    : xTCP::eClientsManager(kManagerName, static_cast<unsigned int>(std::max(1, xEmail::g_gsuiteThreadsMaxCount.Value())),
                            xEmail::g_gsuiteThreadsLoadToStartNew.Value(), std::max(0, xEmail::g_gsuiteThreadMaxSize.Value()), pool,
                            breaker, false) {}

eTransportManager::~eTransportManager() = default;

eTransport* eTransportManager::CreateTransport(const std::string& base_url) {
  const xHTTP::eAddress address(base_url);
  if (address.host.empty() || address.port == 0) {
    xConsole::WarningS(__FILE__, __LINE__, format("[ZVK_EMAIL_GSUITE] no host in %1%") % base_url);
    return nullptr;
  }
  const xNet::eSSLSetupInfo setup = xNet::KeylessClientSetup(address.host);
  const float period = std::max(0.1f, xEmail::g_gsuiteReconnectPeriod.Value());
  eReferencedHolder<xTCP::eClientMulti> client = AdoptRef(
      CreateClient(kManagerName, address.ToString(), std::string(), setup,
                   xTCP::eReconnectPeriod(period, period, 1), xEmail::g_gsuitePingPeriod.Value(), -1, 0, 0));
  if (client == nullptr) return nullptr;
  if (dynamic_cast<eTransport*>(client.get()) == nullptr) {
    static_cast<void>(RemoveClient(client->GetId()));  // not ours; nothing uses it
    return nullptr;
  }
  return static_cast<eTransport*>(client.release());  // the caller's reference
}

xTCP::eClientMulti* eTransportManager::CreateClientObject(const std::string& name, int id,
                                                          eThreadBreaker* breaker,
                                                          const xTCP::eReconnectPeriod& period,
                                                          float ping_period) {
  return new eTransport(name, id, this, breaker, period, ping_period);
}

}  // namespace xEmailGSuite
