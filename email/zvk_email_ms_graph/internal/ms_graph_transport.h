// The Graph service's HTTPS connections: one persistent TLS connection per
// host (the login host and the Graph host), HTTP/1.1 with pipelined
// requests. An attempt that fails to connect is retried after a fixed
// period; after a working connection ended (the server's idle close, a
// reset, a close in the middle of an answer) the next action that waits for
// a connection has one made at once (zvk_email_base/reconnect_rule.h).
//
// A running action is a processor of its transport: it is registered with
// the transport's processors (Add), bound to the open session, sends its
// request through that session and hears every decoded answer; it takes an
// answer only when the answer carries its action id back.
//
//   eTransport transport(nullptr, &service_breaker, 10.0f);
//   if (!transport.OpenBaseUrl(GraphBaseUrl())) ...;   // verified TLS, SNI
//   transport.GetProcessors().Add(action);
//   ... transport.Update() on the service thread; once connected:
//   eReferencedHolder<eSession> session = AdoptRef(action->GetSession());
//   session->SendGetFolders(action_id, access_token, "", "");
//   ... the action hears OnFolders(answer_id, folder_id, folders, link, result)
//
// A connection whose answer is refused (not valid, over a cap) is closed:
// the request of that answer fails at once, the requests behind it go out
// again on a new connection made at once. So does an answer that is
// overdue when its action reaches its deadline (ResetConnection). A
// request lost with its connection goes out again only when its action
// allows it: a send never does.
//
// Connections verify the server's chain against the system roots (plus
// "zvk_net_sslCAFile") and that the certificate names the host, send SNI and
// show no client key; an address that is not https is refused. Everything
// but socket input and output (the "EMAIL_MS_GRAPH_THREAD" thread) runs on
// the service thread inside Update: connection events, decoding, dispatch.
#pragma once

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
#include "transport_tcp/tcp_client.h"
#include "transport_tcp/tcp_session.h"
#include "zvk_base/guid.h"
#include "zvk_base/referenced.h"

class eThreadBreaker;
class eThreadPool;

namespace xEmailMSGraph {

class eSession;

// Everything the transport offers a running action; all do nothing by
// default. Each answer handler gets the request id the answer carried back
// first, its data, and last the result in the caller's enumeration. The
// bound session (GetSession, SetSession) is guarded by the processor's own
// lock, because Add may bind a processor while a dispatch walks the
// processors.
class eTransportProcessor : public xEmail::eSessionBound<eSession> {
 public:
  ~eTransportProcessor() override;

  virtual void OnSessionConnected() {}
  virtual void OnSessionDisconnected() {}
  // True while the processor has a request to send and waits for a
  // connection to send it on.
  virtual bool WantsConnection() const { return false; }
  virtual void OnGetToken(const eGUID& /*request_id*/, const xEmail::eOAuth2Credentials& /*credentials*/,
                          const std::string& /*scope*/, int32_t /*result*/) {}
  virtual void OnRefreshToken(const eGUID& /*request_id*/,
                              const xEmail::eOAuth2Credentials& /*credentials*/,
                              const std::string& /*scope*/, int32_t /*result*/) {}
  virtual void OnGetEmailAddress(const eGUID& /*request_id*/, const std::string& /*email*/,
                                 int32_t /*result*/) {}
  virtual void OnEmailSend(const eGUID& /*request_id*/, int32_t /*result*/) {}
  virtual void OnFolders(const eGUID& /*request_id*/, const std::string& /*folder_id*/,
                         const xEmail::eFolders& /*folders*/, const std::string& /*next_link*/,
                         int32_t /*result*/) {}
  virtual void OnGetCount(const eGUID& /*request_id*/, const std::string& /*folder_id*/,
                          uint32_t /*count*/, int32_t /*result*/) {}
  virtual void OnSearch(const eGUID& /*request_id*/, const std::string& /*folder_id*/,
                        const std::vector<xEmail::eEmailDesc>& /*descs*/,
                        const std::string& /*next_link*/, int32_t /*result*/) {}
  virtual void OnGetEmail(const eGUID& /*request_id*/, const std::string& /*message_id*/,
                          const xEmail::eEmailHeader& /*header*/, const std::string& /*body*/,
                          int32_t /*result*/) {}
  virtual void OnGetEmailHeader(const eGUID& /*request_id*/, const std::string& /*message_id*/,
                                const xEmail::eEmailHeader& /*header*/, int32_t /*result*/) {}
  virtual void OnGetEmailContent(const eGUID& /*request_id*/, const std::string& /*message_id*/,
                                 const std::string& /*body*/, int32_t /*result*/) {}
  virtual void OnMarkEmailAsReaded(const eGUID& /*request_id*/, const std::string& /*message_id*/,
                                   int32_t /*result*/) {}
  virtual void OnGetContactsList(const eGUID& /*request_id*/,
                                 const std::vector<xEmail::eContact>& /*contacts*/,
                                 const std::string& /*next_link*/, int32_t /*result*/) {}
};

// The open sessions of a transport, keyed by session id (every session of a
// transport has id -1, so at most one is held).
using eSessions = xEmail::eSessionList<eSession>;

// The processors (running actions) of one transport and its open session:
// Add binds a processor to the open session, Remove unbinds it;
// OnSessionOpened (a connection attempt starts) binds every processor,
// OnSessionClosed unbinds those bound to the session and forgets it. A
// processor added or removed during a walk counts from the next walk on.
class eTransportProcessors : public xEmail::eProcessors<eTransportProcessor, eSession> {
 public:
  // Calls `call` on every processor of the walk, in registration order.
  void ForEachProcessor(const std::function<void(eTransportProcessor&)>& call) { ForEach(call); }
};

// The session of a Graph connection: sends the request messages and offers
// every decoded answer to the transport's processors.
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
  // A request whose answer the decoder refused fails first (its action
  // hears its answer with the failure); then every processor hears of the
  // lost connection.
  void OnDisconnected() override;
  // Offers the answer to every processor through the handler of its type;
  // other messages are ignored.
  void DispatchMessage(xTCP::eMsg* msg) override;

  // Each builds its request with `action_id` as the request id and hands it
  // to the connection; false when the request is not valid or the
  // connection did not take it.
  [[nodiscard]] bool SendGetToken(const eGUID& action_id, const std::string& client_id,
                                  const std::string& secret, const std::string& scope,
                                  const std::string& code, const std::string& redirect_uri,
                                  const std::string& code_verifier);
  [[nodiscard]] bool SendRefreshToken(const eGUID& action_id, const std::string& client_id,
                                      const std::string& scope, const std::string& refresh_token,
                                      const std::string& redirect_uri);
  [[nodiscard]] bool SendGetEmailAddress(const eGUID& action_id, const std::string& access_token);
  [[nodiscard]] bool SendSendEmail(const eGUID& action_id, const std::string& access_token,
                                   const xEmail::eEmailMessage& message);
  [[nodiscard]] bool SendGetFolders(const eGUID& action_id, const std::string& access_token,
                                    const std::string& folder_id, const std::string& next_link);
  [[nodiscard]] bool SendGetCount(const eGUID& action_id, const std::string& access_token,
                                  const std::string& folder_id);
  [[nodiscard]] bool SendSearch(const eGUID& action_id, const std::string& access_token,
                                const std::string& folder_id, const xEmail::eSearchRange& range,
                                const xEmail::eSearchFilter& filter, const std::string& next_link);
  [[nodiscard]] bool SendGetEmail(const eGUID& action_id, const std::string& access_token,
                                  const std::string& message_id);
  [[nodiscard]] bool SendGetEmailHeader(const eGUID& action_id, const std::string& access_token,
                                        const std::string& message_id);
  [[nodiscard]] bool SendGetEmailContent(const eGUID& action_id, const std::string& access_token,
                                         const std::string& message_id);
  [[nodiscard]] bool SendMarkAsReaded(const eGUID& action_id, const std::string& access_token,
                                      const std::string& message_id);
  [[nodiscard]] bool SendGetContactsList(const eGUID& action_id, const std::string& access_token,
                                         const std::string& next_link);

 private:
  eTransportProcessors* processors_;
  xEmail::eReconnectRule* reconnect_rule_;
};

// One Graph connection ("EMAIL_MS_GRAPH", id -1): an HTTP client encoder, a
// Graph session, a fixed reconnect period for attempts that fail, no ping,
// version check or crypto channel.
class eTransport : public xTCP::eClient {
 public:
  eTransport(eThreadPool* pool, eThreadBreaker* breaker, float reconnect_period);
  // Closes while the factories still exist.
  ~eTransport() override;

  // Opens a connection to the host and port of `base_url` (an https
  // address; its path plays no part) with a verified, keyless TLS set-up
  // naming that host. False for an address that is not https or names no
  // host, or when the client refuses to open.
  [[nodiscard]] bool OpenBaseUrl(const std::string& base_url);

  xTCP::eMsgEncoder* CreateEncoder() override;
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override;

  // The client's step; after a working connection ended, a processor that
  // wants a connection (WantsConnection) has one made at once, not after
  // the reconnect period, by the reconnect rule.
  void Update() override;
  // Closes the connection and connects again at once: for an answer that
  // is overdue, which would hold up every request pipelined behind it.
  // The requests in flight hear of the lost connection. Service thread.
  void ResetConnection();

  eTransportProcessors& GetProcessors() { return processors_; }

 private:
  eTransportProcessors processors_;
  // Service thread.
  xEmail::eReconnectRule reconnect_rule_;
};

}  // namespace xEmailMSGraph
