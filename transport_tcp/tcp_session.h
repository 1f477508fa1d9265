// What protocol code holds of one connection.
//
// An xTCP::eSession sends messages, asks about the connection's state, holds
// the key text of the crypto channel and receives every incoming message
// (DispatchMessage) and every change of the connection's life (OnConnecting,
// OnConnected, OnChannelUp, OnDisconnected). Protocols derive their sessions
// from it. The notifications arrive on the thread that drives the
// connection; OnConnecting, OnConnected and OnDisconnected inside the
// transport's state lock.
//
// A session lives as long as its connection: a reconnecting client keeps the
// same session object, which sees OnConnecting ... OnDisconnected once per
// connection.
//
//   class eEchoSession : public xTCP::eSession {
//    public:
//     using xTCP::eSession::eSession;
//     void DispatchMessage(xTCP::eMsg* msg) override { Send(msg); }
//   };
#pragma once

#include <string>

#include "zvk_net/address.h"
#include "zvk_net/secret_string.h"
#include "zvk_base/referenced.h"

namespace xTCP {

class eMsg;
class eMsgProcessor;
class ePreparedMsg;

class eSession : public eReferenced {
 public:
  // The mask of the key text in memory.
  static constexpr unsigned char kKeyTextMask = 0x3C;

  // Captures `processor` for the session's life. `id` is the client's id or
  // the server connection's id.
  eSession(int id, eMsgProcessor* processor);
  ~eSession() override;
  eSession(const eSession&) = delete;
  eSession& operator=(const eSession&) = delete;

  // Called at the end of every update step of the connection.
  virtual void OnUpdate() {}
  // Orderly close: a transport in CONNECTING, CONNECTED, DISCONNECTING or
  // CLOSING goes to CLOSING (what is queued still leaves).
  virtual void Disconnect();
  // Abrupt close: unsent output dropped, DISCONNECTING.
  virtual void Close();
  // The transport is CONNECTED.
  virtual bool IsConnected() const;
  // The transport is DISCONNECTED or CLOSED.
  virtual bool IsClosed() const;
  // Sends through the message processor (validity check, crypto gate); true
  // when sent or queued.
  virtual bool Send(eMsg* msg);
  // A message encoded ahead of its sending, and its sending later
  // (eMsgProcessor::Prepare, SendPrepared).
  [[nodiscard]] bool Prepare(eMsg* msg, ePreparedMsg& prepared);
  [[nodiscard]] bool SendPrepared(ePreparedMsg& prepared);
  // First message type that needs the crypto channel; -1: none does.
  virtual int GetCryptedTypeFirst() const { return -1; }
  // True for the server end of a protocol whose peers never log in (their
  // requests are few and small): the connection never leaves the phase
  // before login, so every frame received is held to that phase's limit
  // ("zvk_transport_tcp_msgFrameSizeMaxBeforeChannel") for its whole life.
  virtual bool KeepsPreLoginFrameLimit() const { return false; }
  // Registers the session with the message processor, which then dispatches
  // to it.
  virtual void Attach();
  // Drops the registration.
  virtual void Detach();
  virtual void OnConnecting() {}
  virtual void OnConnected() {}
  // The connection is CONNECTED (with TLS, the handshake is done); called
  // once per connection, just before OnConnected, so that what a base
  // session does here needs no call from an OnConnected override.
  virtual void OnConnectionUp() {}
  virtual void OnDisconnected() {}
  // Every received message that passed the version check and the crypto
  // channel. The caller keeps its reference; capture to keep the message.
  virtual void DispatchMessage(eMsg* msg) = 0;
  // The crypto channel is established (bodies are encrypted from now on).
  virtual void OnChannelUp() {}

  // The transport's addresses.
  xNet::eAddress GetRemoteAddress() const;
  xNet::eAddress GetLocalAddress() const;
  // The connection has a crypto channel and it is established.
  bool IsCryptoChannelUp() const;
  // Starts the crypto channel as initiator; false when the connection has
  // no channel or the channel has already left state 0.
  bool StartCryptoChannel();
  // Makes the answering side's key pairs for the key text set now, ahead of
  // the peer's opening of the channel (eCryptoChannel::PrepareAnswer); false
  // when the connection has no channel or nothing was prepared.
  [[nodiscard]] bool PrepareCryptoChannelAnswer();

  // The key text of the crypto channel: set by the protocol layer (any
  // thread) before the exchange, read when it begins. Get returns a fresh
  // plain copy; the caller wipes it (xNet::SecureClear).
  void SetKeyText(const std::string& text);
  std::string GetKeyText() const;
  bool HasKeyText() const;

  int GetId() const { return id_; }
  eMsgProcessor* GetMsgProcessor() const { return processor_.get(); }

 protected:
  int id_;
  const eReferencedHolder<eMsgProcessor> processor_;

 private:
  mutable eCriticalSection key_lock_;
  eSecretStringBase<std::string> key_text_ GUARDED_BY(key_lock_){kKeyTextMask};
};

// Sends a message its caller has just created and takes over the creator's
// reference: the message is released whether or not it went out. A session
// type S (a transport session, a job) supplies Send(msg). False for null.
template <class S, class M>
bool SendCreated(S& session, M* msg) {
  const eReferencedHolder<M> created = AdoptRef(msg);
  return msg != nullptr && session.Send(msg);
}

}  // namespace xTCP
