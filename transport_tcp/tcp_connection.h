// One TCP conversation: the bundle of its transport, message processor,
// encoder, session and optional version checker, crypto channel and ping
// sender.
//
// The owner (a client or a server) builds the parts once through its
// factories and keeps the connection; every (re)connect attaches the same
// parts again, so a reconnecting client keeps one session object for its
// whole life:
//
//   auto* connection = new xTCP::eConnection(id, transport, processor, session,
//                                            checker, channel, pinger);
//   connection->Connect(remote, xNet::eAddress(), 0, 0);
//   while (...) connection->Update();          // on the owner's thread
//   if (connection->IsDisconnected()) {
//     connection->Detach();                    // CLOSED, then OPENED
//     connection->Connect(remote, ...);        // same session again
//   }
//
// The parts hold references to one another while attached (the session and
// the processor, the transport and the processor); Detach, and the
// connection's destructor, break those links.
#pragma once

#include <cstdint>

#include "zvk_net/address.h"
#include "zvk_net/mp_sockettcp.h"
#include "zvk_base/referenced.h"

namespace xTCP {

class eCryptoChannel;
class eMsg;
class eMsgProcessor;
class ePingSender;
class eSession;
class eTransport;
class eVersionChecker;

class eConnection : public eReferenced {
 public:
  // Captures every part given; the optional ones may be null.
  eConnection(int id, eTransport* transport, eMsgProcessor* processor, eSession* session,
              eVersionChecker* checker, eCryptoChannel* channel, ePingSender* pingSender);
  // Detaches when still attached, then releases the parts.
  ~eConnection() override;
  eConnection(const eConnection&) = delete;
  eConnection& operator=(const eConnection&) = delete;

  // Attaches the parts, then starts a non-blocking connect. False when the
  // connect could not start (the parts stay attached; Detach cleans up).
  bool Connect(const xNet::eAddress& remote, const xNet::eAddress& local, int sendSize,
               int recvSize);
  // Attaches the parts, then takes an accepted socket (server side).
  bool AttachSocket(xNet::eSocketHandle handle, const xNet::eAddress& remote, int sendSize,
                    int recvSize);
  // Destroys the transport (CLOSED, telling the session when it had not yet
  // ended, then OPENED) and detaches the parts.
  void Detach();
  // The attach and detach halves alone, without the transport call.
  void AttachParts();
  void DetachParts();
  // Orderly close: CONNECTING, CONNECTED, DISCONNECTING or CLOSING go to
  // CLOSING.
  void Close();
  // One update step: transport state machine, receive step, session update;
  // a connection that is not ready ("zvk_transport_tcp_handshakeTimeout"
  // seconds after it started) is closed.
  void Update();
  // The performance-counter tick at which this connection next needs an
  // update step by itself (its ping, its handshake deadline); 0 for none.
  // Read after Update, on the owner's thread.
  int64_t GetNextDue() const;
  // Sends through the session.
  bool Send(eMsg* msg);

  bool IsOpened() const;
  bool IsConnecting() const;
  bool IsConnected() const;
  bool IsDisconnected() const;
  bool IsClosed() const;
  bool IsAttached() const { return attached_; }

  int GetId() const { return id_; }
  eTransport* GetTransport() const { return transport_.get(); }
  eMsgProcessor* GetMsgProcessor() const { return processor_.get(); }
  eSession* GetSession() const { return session_.get(); }
  eVersionChecker* GetVersionChecker() const { return checker_.get(); }
  eCryptoChannel* GetCryptoChannel() const { return channel_.get(); }
  ePingSender* GetPingSender() const { return ping_sender_.get(); }

 private:
  int id_;
  // Released in reverse order: ping sender first, transport last.
  eReferencedHolder<eTransport> transport_;
  eReferencedHolder<eMsgProcessor> processor_;
  eReferencedHolder<eSession> session_;
  eReferencedHolder<eVersionChecker> checker_;
  eReferencedHolder<eCryptoChannel> channel_;
  eReferencedHolder<ePingSender> ping_sender_;
  bool attached_ = false;
  // Counter tick by which the connection must be ready; 0 once it is, or
  // when there is no deadline.
  int64_t ready_deadline_ = 0;

  void StartReadyDeadline();
  void CheckReadyDeadline();
};

}  // namespace xTCP
