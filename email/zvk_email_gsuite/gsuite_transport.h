// The Gmail service's HTTPS connections: one TLS connection per action, on
// the TCP clients manager and TLS client of the message transport.
//
// An action asks the manager for a transport to its host (CreateTransport),
// adds its processor to the transport's processor list and sends its request
// through the session once the connection is up. The session routes every
// decoded answer back to the processors, which forward it to the action
// (iTransportProcessor). Connections verify the server's chain against the
// system roots (plus "zvk_net_sslCAFile") and its host name, send SNI and
// show no client key; a connection without TLS is never opened. An attempt
// that fails to connect is retried after "zvk_email_gsuiteReconnectPeriod";
// after a working connection ended (the server's idle close, a reset, a
// close in the middle of an answer) an action that waits for its connection
// has one made at once (zvk_email_base/reconnect_rule.h).
//
//   eReferencedHolder<eTransportManager> manager =
//       AdoptRef(new eTransportManager(&pool, &service_breaker));
//   eReferencedHolder<eTransport> transport =
//       AdoptRef(manager->CreateTransport("https://" + g_apiHost.Value()));
//   transport->GetProcessors().Add(processor);
//   ... manager->Update() on the service thread; once connected:
//   eReferencedHolder<eSession> session = AdoptRef(processor->GetSession());
//   session->SendGetFolders(request_id, access_token);
//   ... processor's action hears OnGetFolders(request_id, folders, result)
//   manager->RemoveClient(transport->GetId());
//
// Everything but socket input and output (the manager's worker threads,
// "ZVK_EMAIL_GSUITE_THREAD_1" ...) runs on the service thread inside
// eTransportManager::Update: connection events, decoding and dispatch.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zvk_email_base/auth_credentials.h"
#include "zvk_email_base/email_folder.h"
#include "zvk_email_base/email_model.h"
#include "zvk_email_base/reconnect_rule.h"
#include "zvk_email_base/search_filter.h"
#include "zvk_email_base/transport_processors.h"
#include "zvk_net/ssl_setup.h"
#include "transport_tcp/tcp_clients_manager.h"
#include "transport_tcp/tcp_session.h"
#include "zvk_base/referenced.h"

class eThreadBreaker;
class eThreadPool;

namespace xEmailGSuite {

class eSession;

// How the transport reaches an action; everything does nothing by default.
// The answer callbacks receive the request id stored in the answered
// message, its decoded payload and the framework result value.
class iTransportProcessor {
 public:
  virtual ~iTransportProcessor() = default;
  virtual void OnConnected() {}
  virtual void OnDisconnected() {}
  // True while the action has a request to send and waits for its
  // connection to send it on.
  virtual bool WantsConnection() const { return false; }
  virtual void OnAuth(int32_t /*request_id*/, const xEmail::eOAuth2Credentials& /*credentials*/,
                      int32_t /*result*/) {}
  virtual void OnGetTokenInfo(int32_t /*request_id*/, const std::string& /*scope*/,
                              const std::string& /*email*/, int32_t /*result*/) {}
  virtual void OnSendEmail(int32_t /*request_id*/, int32_t /*result*/) {}
  virtual void OnGetFolders(int32_t /*request_id*/, const xEmail::eFolders& /*folders*/,
                            int32_t /*result*/) {}
  virtual void OnGetCount(int32_t /*request_id*/, uint32_t /*count*/, int32_t /*result*/) {}
  virtual void OnSearch(int32_t /*request_id*/, const std::vector<xEmail::eEmailDesc>& /*descs*/,
                        const std::string& /*next_page_token*/, int32_t /*result*/) {}
  virtual void OnGetEmail(int32_t /*request_id*/, const std::string& /*message_id*/,
                          const xEmail::eEmailHeader& /*header*/, const std::string& /*content*/,
                          int32_t /*result*/) {}
  virtual void OnGetEmailHeader(int32_t /*request_id*/, const std::string& /*message_id*/,
                                const xEmail::eEmailHeader& /*header*/, int32_t /*result*/) {}
  virtual void OnGetEmailContent(int32_t /*request_id*/, const std::string& /*message_id*/,
                                 const std::string& /*content*/, int32_t /*result*/) {}
  virtual void OnMarkAsReaded(int32_t /*request_id*/, const std::string& /*message_id*/,
                              int32_t /*result*/) {}
  virtual void OnGetContactsList(int32_t /*request_id*/,
                                 const std::vector<xEmail::eContact>& /*contacts*/,
                                 const std::string& /*next_page_token*/, int32_t /*result*/) {}
};

// Binds one action to its connection: forwards the transport's calls to the
// action and holds the connection's current session (GetSession,
// SetSession). The action holds the only lasting reference and calls Detach
// before it goes.
class eTransportProcessor : public xEmail::eSessionBound<eSession>, public iTransportProcessor {
 public:
  explicit eTransportProcessor(iTransportProcessor* action) : action_(action) {}
  ~eTransportProcessor() override;

  // No more calls reach the action.
  void Detach();

  void OnConnected() override;
  void OnDisconnected() override;
  bool WantsConnection() const override;
  void OnAuth(int32_t request_id, const xEmail::eOAuth2Credentials& credentials,
              int32_t result) override;
  void OnGetTokenInfo(int32_t request_id, const std::string& scope, const std::string& email,
                      int32_t result) override;
  void OnSendEmail(int32_t request_id, int32_t result) override;
  void OnGetFolders(int32_t request_id, const xEmail::eFolders& folders, int32_t result) override;
  void OnGetCount(int32_t request_id, uint32_t count, int32_t result) override;
  void OnSearch(int32_t request_id, const std::vector<xEmail::eEmailDesc>& descs,
                const std::string& next_page_token, int32_t result) override;
  void OnGetEmail(int32_t request_id, const std::string& message_id,
                  const xEmail::eEmailHeader& header, const std::string& content,
                  int32_t result) override;
  void OnGetEmailHeader(int32_t request_id, const std::string& message_id,
                        const xEmail::eEmailHeader& header, int32_t result) override;
  void OnGetEmailContent(int32_t request_id, const std::string& message_id,
                         const std::string& content, int32_t result) override;
  void OnMarkAsReaded(int32_t request_id, const std::string& message_id, int32_t result) override;
  void OnGetContactsList(int32_t request_id, const std::vector<xEmail::eContact>& contacts,
                         const std::string& next_page_token, int32_t result) override;

 private:
  // The action, or null once detached (the action's destructor may run on
  // the owner's thread, after it was taken off the transport).
  std::atomic<iTransportProcessor*> action_;
};

// The live sessions of one connection, keyed by session id.
using eSessions = xEmail::eSessionList<eSession>;

// The processors of the actions that use one connection (in practice one)
// and its sessions: Add binds a processor to the live session, Remove
// unbinds it; ForEach walks them (additions and removals during a walk take
// effect at the next walk). The session tells its actions of the connection
// around OnSessionOpened and OnSessionClosed.
using eTransportProcessors = xEmail::eProcessors<eTransportProcessor, eSession>;

// The session of one Gmail connection: sends the request messages and
// routes each decoded answer to the processors of its transport.
class eSession : public xTCP::eSession {
 public:
  // `processors` and `reconnect_rule` belong to the transport, which
  // outlives its sessions; the session tells the rule of its connection's
  // start, answers and end (may be null).
  eSession(int id, xTCP::eMsgProcessor* processor, eTransportProcessors* processors,
           xEmail::eReconnectRule* reconnect_rule = nullptr);
  ~eSession() override;

  void OnConnecting() override;
  void OnConnected() override;
  void OnDisconnected() override;
  // Calls the callback of the answer's type on every processor; other
  // messages (M_REFRESH_TOKEN, M_GET_EMAIL_DESCS, anything not a Gmail
  // answer) call nothing.
  void DispatchMessage(xTCP::eMsg* msg) override;

  // The senders: each builds its request message and hands it to the
  // connection; false when the connection refused it (not connected).
  [[nodiscard]] bool SendAuth(int32_t request_id, const std::string& grant_token,
                              bool authorization_code, const std::string& client_id,
                              const std::string& client_secret, const std::string& redirect_uri,
                              const std::string& code_verifier = {});
  [[nodiscard]] bool SendGetTokenInfo(int32_t request_id, const std::string& access_token);
  [[nodiscard]] bool SendSendEmail(int32_t request_id, const std::string& access_token,
                                   const xEmail::eEmailMessage& message);
  [[nodiscard]] bool SendGetFolders(int32_t request_id, const std::string& access_token);
  [[nodiscard]] bool SendGetCount(int32_t request_id, const std::string& access_token,
                                  const std::string& label_id);
  [[nodiscard]] bool SendSearch(int32_t request_id, const std::string& access_token,
                                const std::string& label_id, const xEmail::eSearchRange& range,
                                const xEmail::eSearchFilter& filter,
                                const std::string& page_token);
  [[nodiscard]] bool SendGetEmail(int32_t request_id, const std::string& access_token,
                                  const std::string& message_id);
  [[nodiscard]] bool SendGetEmailHeader(int32_t request_id, const std::string& access_token,
                                        const std::string& message_id);
  [[nodiscard]] bool SendGetEmailContent(int32_t request_id, const std::string& access_token,
                                         const std::string& message_id);
  [[nodiscard]] bool SendMarkAsReaded(int32_t request_id, const std::string& access_token,
                                      const std::string& message_id);
  [[nodiscard]] bool SendGetContactsList(int32_t request_id, const std::string& access_token,
                                         const std::string& page_token = {});

 private:
  eTransportProcessors* processors_;
  xEmail::eReconnectRule* reconnect_rule_;
};

class eTransportManager;

// One Gmail connection: an HTTP client encoder, a Gmail session, no version
// check, crypto channel or ping.
class eTransport : public xTCP::eClientMulti {
 public:
  eTransport(const std::string& name, int id, eTransportManager* manager, eThreadBreaker* breaker,
             const xTCP::eReconnectPeriod& period, float ping_period);
  // Closes while the factories still exist.
  ~eTransport() override;

  // Refuses a set-up without TLS or without the server's host name.
  bool OpenAddresses(const eStrings& addresses, const std::string& local_address,
                     const xNet::eSSLSetupInfo& setup, int send_size, int recv_size) override;
  xTCP::eMsgEncoder* CreateEncoder() override;
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override;
  // The client's step; after a working connection ended, an action that
  // wants its connection (WantsConnection) has one made at once, not after
  // the reconnect period, by the reconnect rule. Service thread.
  void Update() override;

  eTransportProcessors& GetProcessors() { return processors_; }

 private:
  eTransportProcessors processors_;
  // Service thread.
  xEmail::eReconnectRule reconnect_rule_;
};

// The clients manager of one Gmail service ("ZVK_EMAIL_GSUITE").
class eTransportManager : public xTCP::eClientsManager {
 public:
  // Worker threads and transports per thread from the settings
  // "zvk_email_gsuiteThreadsMaxCount", "zvk_email_gsuiteThreadsLoadToStartNew"
  // and "zvk_email_gsuiteThreadMaxSize".
  eTransportManager(eThreadPool* pool, eThreadBreaker* breaker);
  ~eTransportManager() override;

  // A new transport to the URL's host and port (captured for the caller),
  // connecting at the next updates, or null when it could not be opened.
  eTransport* CreateTransport(const std::string& base_url);

  xTCP::eClientMulti* CreateClientObject(const std::string& name, int id, eThreadBreaker* breaker,
                                         const xTCP::eReconnectPeriod& period,
                                         float ping_period) override;
};


}  // namespace xEmailGSuite
