// One TCP or TLS stream of the message transport.
//
// An xTCP::eTransport owns a socket (xNet::eTCPSocket, or xNet::eSSLSocket
// when it was made with TLS key material), the two socket buffers of the
// stream and its connection state. Two threads share it:
//  - a transport thread polls the socket (GetPollRequest) and moves bytes
//    between socket and buffers (Receive, Send), closing the transport on a
//    hang-up;
//  - the owner's thread runs the state machine (Update), after which the
//    message processor decodes and dispatches what arrived. The transport
//    wakes that thread (Wake, through the owner's thread breaker) after every
//    transfer and in the transitional states, so that its next update step
//    follows at once.
// Every state change is told to the attached message processor under the
// state lock; every socket call is made under the socket lock.
//
// States and what leads from one to the next:
//   OPENED -> CONNECTING        Connect or AttachSocket succeeded
//   CONNECTING -> CONNECTED     the socket finished connecting (TLS: and its
//                               handshake)
//   CONNECTING, CONNECTED -> DISCONNECTING
//                               the socket failed or the peer closed; Close;
//                               a protocol error found by the processor
//   ... -> CLOSING              orderly close: still sending and receiving
//   DISCONNECTING -> DISCONNECTED   every received byte was handled
//   CLOSING -> CLOSED           both buffers empty, crypto window drained
//   any -> CLOSED -> OPENED     Destroy (the same transport may connect again)
#pragma once

#include <poll.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "zvk_net/address.h"
#include "zvk_net/mp_sockettcp.h"
#include "zvk_base/enum_names.h"
#include "zvk_base/referenced.h"

class eThreadBreaker;

namespace xNet {
class eSSLCryptData;
}

namespace xTCP {

class eMsgProcessor;
class eSocketBufferIncome;
class eSocketBufferOutcome;
class eTransport;

// Optional observer of a transport: one call per update step and one per
// socket transfer. No client of the system installs one; tests and tools may.
class eTransportHandler : public eReferenced {
 public:
  // At the end of every update step, on the owner's thread.
  virtual void OnUpdate(eTransport& transport) {}
  // After bytes left through the socket (transport thread or sender).
  virtual void OnBytesSent(const xNet::eAddress& remote, int count) {}
  // After bytes came from the socket (transport thread).
  virtual void OnBytesReceived(const xNet::eAddress& remote, int count) {}
};

class eTransport : public eReferenced {
 public:
  enum eState : int {
    OPENED = 0,
    CONNECTING = 1,
    CONNECTED = 2,
    DISCONNECTING = 3,
    CLOSING = 4,
    DISCONNECTED = 5,
    CLOSED = 6,
  };

  // Creates the socket (TLS over `keyMaterial` when given, which is
  // captured), both buffers, state OPENED. `breaker` is the thread breaker of
  // the owner's thread (not owned; may be null); `handler` is captured.
  eTransport(xNet::eSSLCryptData* keyMaterial, eThreadBreaker* breaker, eTransportHandler* handler);
  ~eTransport() override;
  eTransport(const eTransport&) = delete;
  eTransport& operator=(const eTransport&) = delete;

  // Server side: the socket takes an accepted handle (connected at once; a
  // TLS socket starts its server handshake). On success the buffers' transfer
  // sizes follow the socket's buffer sizes and the state becomes CONNECTING;
  // on failure false and the state stays (the handle is closed).
  bool AttachSocket(xNet::eSocketHandle handle, const xNet::eAddress& remote, int sendSize,
                    int recvSize);
  // Client side: starts a non-blocking connect, bound to `local` when that is
  // a valid address; CONNECTING on success, false and no change on failure.
  bool Connect(const xNet::eAddress& remote, const xNet::eAddress& local, int sendSize,
               int recvSize);
  // Abrupt close: in CONNECTING, CONNECTED, DISCONNECTING or CLOSING the
  // unsent output is dropped and, unless CLOSING, the state becomes
  // DISCONNECTING. Received bytes are still decoded.
  void Close();
  // As Close, and the bytes received so far are dropped and nothing more is
  // read from the socket until the transport connects again. Used when the
  // peer broke the protocol: nothing it sent afterwards may be handled.
  void CloseDiscardingInput();
  // Drops the bytes received so far and reads nothing more until the
  // transport connects again; the state does not change. For a stream whose
  // remaining bytes can no longer be framed.
  void DiscardInput();
  // DiscardInput when `test` holds for the receive buffer; the test runs
  // under the socket lock, so no read adds bytes between test and discard.
  // True when the input was discarded.
  bool DiscardInputWhen(const std::function<bool(const eSocketBufferIncome&)>& test);
  // Orderly close: in CONNECTING, CONNECTED, DISCONNECTING or CLOSING the
  // state becomes CLOSING (sending and receiving go on until drained).
  void BeginClose();
  // CLOSED (the processor, still attached, hears of it), the processor is
  // dropped, the socket closed, both buffers released, then OPENED.
  void Destroy();

  // One step of the state machine, on the owner's thread.
  void Update();
  // Socket reads into the receive buffer (transport thread) while the
  // socket has bytes, at most kReceiveRounds of them; the count. Nothing is
  // read while the buffer holds "zvk_transport_tcp_receiveBufferedMax"
  // bytes or more, and a read takes at most the room left below it
  // (back-pressure: the peer's sends stall until the owner has decoded
  // some); a buffer found past twice that closes the transport.
  int Receive();
  // The most socket reads one Receive makes (a TLS read gives one record).
  static constexpr int kReceiveRounds = 16;
  // Called by the owner after it took bytes out of the receive buffer: a
  // transport that stopped reading and now has room again tells its
  // transport thread to poll the socket for reading again.
  void ResumeReadingIfDrained();
  // True while reading is held back by a full receive buffer.
  bool IsReadingPaused() const { return read_paused_.load(); }
  // The back-pressure threshold in bytes: the setting, never below one
  // largest frame plus room for its header.
  static uint32_t GetReceiveBufferedMax();
  // Socket writes from the send buffer while bytes wait and the socket takes
  // them, at most `max_writes` (a TLS write takes one record); the count.
  // The sender makes one such pass right after encoding, so a message of a
  // few records leaves without a hand-off to the transport thread; that
  // thread writes what the socket did not take then, a pass at a time.
  int Send(int max_writes = kSendRounds);
  static constexpr int kSendRounds = 16;
  // The poll entry of the socket: readable unless the input is closed or
  // held back by a full receive buffer, writable as well while unsent bytes
  // wait; `pending` tells that the TLS socket holds decrypted
  // bytes not read yet (poll cannot see those).
  void GetPollRequest(pollfd& entry, bool& pending);

  // Stores a new state; see the file comment. No-op for the current state.
  void SetState(int state);
  int GetState() const { return state_.load(); }
  bool IsState(int state) const { return state_.load() == state; }
  // "OPENED" ... "CLOSED"; "UNKNOWN" for any other value.
  static const char* GetStateName(int state);
  // Breaks the sleep of the owner's thread.
  void Wake();
  // Attaches (captures) or drops the message processor, under the state lock.
  void SetProcessor(eMsgProcessor* processor);
  // The attached processor (not captured: the connection keeps it), read
  // under the state lock.
  eMsgProcessor* GetProcessor() const;

  // The socket's last error code, and the TLS socket's (0 for plain TCP).
  int GetSocketError() const;
  int GetSSLError() const;
  // True when the peer ended the stream in order - plain TCP: the socket
  // read its end; TLS: the peer's close_notify came - and its input was not
  // discarded: every byte it sent is in the receive buffer.
  bool IsInputEndedCleanly() const;
  // True when no received byte waits.
  bool IsIncomeEmpty() const;
  // True when no byte waits to be sent and the crypto window is drained.
  bool IsOutcomeDrained() const;
  // Number of received bytes waiting, and of bytes waiting to be sent.
  uint32_t GetIncomeSize() const;
  uint32_t GetOutcomeSize() const;

  // Read under the socket lock: a connect on the owner's thread stores it
  // while other threads send and log it.
  xNet::eAddress GetRemoteAddress() const;
  // Read under the socket lock (the update step stores it on connecting).
  xNet::eAddress GetLocalAddress() const;
  bool IsSSL() const { return ssl_; }
  // The socket's handle and connection state, read under the socket lock.
  xNet::eSocketHandle GetSocketHandle() const;
  xNet::eSocketState GetSocketState() const;
  eSocketBufferIncome& GetIncome() { return *income_; }
  eSocketBufferOutcome& GetOutcome() { return *outcome_; }
  eThreadBreaker* GetBreaker() const { return breaker_; }

  // Id of the pooled transport thread that serves the transport, -1 = none.
  int GetTransportThreadId() const { return transport_thread_id_.load(); }
  void SetTransportThreadId(int id) { transport_thread_id_.store(id); }

 private:
  // After a successful connect or attach.
  void OnSocketStarted(const xNet::eAddress& remote);
  // Drops what waits to be sent (under the socket lock).
  void DropOutput();

  mutable eCriticalSection state_lock_;
  mutable eCriticalSection socket_lock_;
  std::atomic<int> state_{OPENED};
  // Declared before the socket, which is made with it and goes first.
  const eReferencedHolder<xNet::eSSLCryptData> key_material_;
  // The pointer is set once; the socket itself is used under socket_lock_.
  std::unique_ptr<xNet::eTCPSocket> socket_ PT_GUARDED_BY(socket_lock_);
  bool ssl_ = false;
  // Set by Connect or AttachSocket before the transport is handed to a
  // transport thread, which only reads it.
  xNet::eAddress remote_address_ GUARDED_BY(socket_lock_);
  xNet::eAddress local_address_ GUARDED_BY(socket_lock_);
  eThreadBreaker* breaker_;
  eReferencedHolder<eTransportHandler> handler_;
  std::unique_ptr<eSocketBufferOutcome> outcome_;
  std::unique_ptr<eSocketBufferIncome> income_;
  eReferencedHolder<eMsgProcessor> processor_ GUARDED_BY(state_lock_);
  std::atomic<int> transport_thread_id_{-1};
  // Set when the peer broke the protocol: no more reading until reconnect.
  std::atomic<bool> input_closed_{false};
  std::atomic<bool> read_paused_{false};
};

}  // namespace xTCP

ZVK_ENUM_WITH_NAMES(xTCP::eTransport::eState);
