// Non-blocking TCP stream sockets and the listening socket.
//
// xNet::eTCPSocket is driven step by step by its owner (a transport) and never
// waits: connect is started non-blocking and completed by UpdateConnect, every
// readiness test is a zero-time poll, and Send/Recv move at most one buffer
// size per call. Would-block is never an error: Send and Recv return 0 when
// nothing moves, and the owner tells an idle stream from a broken one by the
// state (IsConnected() false and not CONNECTING means closed or failed).
//
// xNet::eTCPListenSocket listens on an IPv4 address; its Accept is the only
// operation of the layer that waits, and only up to its time-out.
//
//   xNet::eTCPSocket socket;
//   socket.Connect(xNet::eAddress("127.0.0.1:3001"), xNet::eAddress(), 0, 0);
//   while (socket.state == xNet::CONNECTING) socket.UpdateConnect();  // one
//   ...                                                  // step per owner tick
#pragma once

#include <atomic>
#include <cstdint>

#include "zvk_net/address.h"
#include "zvk_base/enum_names.h"

namespace xNet {

// A system socket handle.
using eSocketHandle = int;
constexpr eSocketHandle kInvalidSocket = -1;

// State of a stream socket. The numbers are fixed: transports compare them.
enum eSocketState : int {
  CLOSED = 0,       // no connection (initial state and after Close)
  FAILED = 1,       // a real error happened, or the peer closed the stream
  CONNECTING = 2,   // a non-blocking connect is in progress
  CONNECTED = 3,    // the stream is usable
  HANDSHAKING = 4,  // TCP stands, the TLS handshake runs (TLS sockets only)
};

// Text of a socket state ("CONNECTED"); `format` prints states by name too.
const char* SocketStateName(int state);

// Start-up of the socket library, kept for the callers that run it when they
// start. Linux needs none. No process-wide signal state is changed either:
// every send (TLS included) uses MSG_NOSIGNAL, so a closed peer never raises
// SIGPIPE.
void StartupWinsock();

class eTCPSocket {
 public:
  eTCPSocket();
  // The owner calls Close first; the destructor closes a handle left open.
  virtual ~eTCPSocket();
  eTCPSocket(const eTCPSocket&) = delete;
  eTCPSocket& operator=(const eTCPSocket&) = delete;

  // Takes over an accepted connection: non-blocking mode, TCP_NODELAY,
  // keep-alive, buffer sizes (0 keeps the current size), then CONNECTED.
  virtual bool Attach(eSocketHandle newHandle, const eAddress& remote, int sendSize, int recvSize);
  // Starts a non-blocking connect to `remote`, bound to `local` when that is
  // valid; CONNECTING on success. False when the socket cannot be made or the
  // connect fails at once (state CLOSED, lastError set).
  virtual bool Connect(const eAddress& remote, const eAddress& local, int sendSize, int recvSize);
  // Shuts down and closes the handle; state CLOSED, lastError 0.
  virtual void Close();
  // Completes a pending connect (acts only in CONNECTING): CONNECTED when the
  // socket became writable without an error, FAILED when the connect failed.
  virtual void UpdateConnect();
  // writable = (CONNECTING or connected) and a zero-time poll says writable.
  virtual void UpdateWritable();
  // readable = the same test for reading.
  virtual void UpdateReadable();
  // False for a plain socket; a TLS socket tells whether decrypted bytes wait.
  virtual bool HasPendingData();
  // Bytes handed to the system (at most sendBufferSize), 0 when none.
  virtual int Send(const void* data, int length);
  // Bytes received (at most recvBufferSize), 0 when none; the peer's close
  // turns the state to FAILED.
  virtual int Recv(void* buffer, int length);
  // State is CONNECTED (a TLS socket also counts HANDSHAKING).
  virtual bool IsConnected() const;
  // Stores a new state; on CONNECTED reads localAddress from the system.
  virtual void SetState(eSocketState newState);

  // Reuse address, bind to `local` when valid, non-blocking mode, TCP_NODELAY.
  bool PrepareSocket(bool reuseAddress, const eAddress& local);
  // SO_KEEPALIVE with the idle time and interval of the settings, when on.
  void ApplyKeepAlive();
  // SO_RCVBUF and SO_SNDBUF from the two sizes.
  void ApplyBufferSizes();
  // lastError = SO_ERROR (fromSocketOption) or errno. True when that is no
  // error or would-block; otherwise logs "[TCP_SOCKET] error: N", false.
  bool CheckError(bool fromSocketOption);

  eAddress remoteAddress;
  eAddress localAddress;
  eSocketHandle handle = kInvalidSocket;
  int lastError = 0;
  eSocketState state = CLOSED;
  int sendBufferSize;
  int recvBufferSize;
  bool isServer = false;
  std::atomic<bool> writable{false};
  std::atomic<bool> readable{false};

 protected:
  // The TCP part of Close (used by derived sockets after their own clean-up).
  void CloseHandle();
  // Takes the non-zero sizes.
  void TakeSizes(int sendSize, int recvSize);
};

class eTCPListenSocket {
 public:
  eTCPListenSocket() = default;
  virtual ~eTCPListenSocket();
  eTCPListenSocket(const eTCPListenSocket&) = delete;
  eTCPListenSocket& operator=(const eTCPListenSocket&) = delete;

  // Listens on `listenAddress` (port 0: an ephemeral port). Afterwards
  // `address` holds the bound address, so its port is the one really used.
  // On failure lastError is set and the handle stays open until Close.
  bool Listen(const eAddress& listenAddress, int backlog);
  // Waits up to `timeoutMicroseconds` for a connection and takes it: its
  // non-blocking handle and the peer's address. False when none came.
  bool Accept(int64_t timeoutMicroseconds, eSocketHandle& newHandle, eAddress& peer);
  // Accept, then Attach of the new connection on `socket` (sizes kept).
  bool AcceptInto(int64_t timeoutMicroseconds, eTCPSocket& socket);
  // Shuts down and closes the handle; lastError 0.
  void Close();

  eAddress address;
  eSocketHandle handle = kInvalidSocket;
  int lastError = 0;
};

namespace internal {
// Zero-or-more-time poll of one handle for `events`; returns the revents
// (0 when nothing happened), or -1 with errno set on failure.
int PollHandle(eSocketHandle handle, short events, int timeoutMs);
// True for the errno values that mean "try again later".
bool IsWouldBlock(int error);
}  // namespace internal

}  // namespace xNet

ZVK_ENUM_WITH_NAMES(xNet::eSocketState);
