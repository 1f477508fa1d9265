// Non-blocking TCP stream sockets and the listening socket over POSIX sockets.
#include "zvk_net/mp_sockettcp.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "zvk_net/net_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xNet {

namespace internal {

// The result has three forms: -1 for a failed poll, 0 for a time-out or an invalid handle, else
// the revents bits. These can include POLLERR, POLLHUP or POLLNVAL, which poll reports without
// being asked, so a non-zero result does not prove that a requested event came.
int PollHandle(eSocketHandle handle, short events, int timeoutMs) {
  if (handle == kInvalidSocket) return 0;
  pollfd entry;
  entry.fd = handle;
  entry.events = events;
  entry.revents = 0;
  int result;
  // Only the zero-time poll is repeated after a signal. A real wait would start again with its
  // full time-out, so there EINTR goes back to the caller, and Accept treats it as no connection.
  do {
    result = poll(&entry, 1, timeoutMs);
  } while (result < 0 && errno == EINTR && timeoutMs == 0);
  if (result < 0) return -1;
  return result == 0 ? 0 : entry.revents;
}

// EINPROGRESS is the normal answer of a non-blocking connect. EINTR belongs here too, since an
// interrupted connect goes on in the background and other calls can simply be tried again.
bool IsWouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS || error == EINTR;
}

}  // namespace internal

namespace {

// Keep-alive probes sent before the connection is declared dead (the count
// Windows uses; it has no setting of its own).
constexpr int kKeepAliveProbes = 10;

// Milliseconds to whole seconds for the keep-alive options, at least 1.
int MsToKeepAliveSeconds(int ms) {
  // Rounds up: 1000 gives 1, 1001 gives 2, and 1500 gives (1500 + 999) / 1000 = 2. Zero and
  // negative values also give 1, as the kernel refuses 0 for these options. The sum is formed in
  // long long because ms + 999 could overflow an int.
  if (ms <= 1000) return 1;
  return static_cast<int>(std::min<long long>((static_cast<long long>(ms) + 999) / 1000, INT_MAX));
}

bool SetNonBlocking(eSocketHandle handle) {
  const int flags = fcntl(handle, F_GETFL, 0);
  if (flags < 0) return false;
  return fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Takes the handle by reference and resets it, so a second call does nothing and cannot close a
// descriptor number the system has since given to something else.
void ShutdownAndClose(eSocketHandle& handle) {
  if (handle == kInvalidSocket) return;
  shutdown(handle, SHUT_RDWR);
  close(handle);
  handle = kInvalidSocket;
}

}  // namespace

const char* SocketStateName(int state) {
  switch (state) {
    case CLOSED: return "CLOSED";
    case FAILED: return "FAILED";
    case CONNECTING: return "CONNECTING";
    case CONNECTED: return "CONNECTED";
    case HANDSHAKING: return "HANDSHAKING";
    default: return "UNKNOWN_ENUM_ITEM";
  }
}

void StartupWinsock() {}

// ---------------------------------------------------------------- eTCPSocket

eTCPSocket::eTCPSocket()
    : sendBufferSize(settings::g_socketCfgBufferSend.Value()),
      recvBufferSize(settings::g_socketCfgBufferRecv.Value()) {}

// Uses the non-virtual CloseHandle because a virtual call made here would no longer reach a
// derived class.
eTCPSocket::~eTCPSocket() { CloseHandle(); }

void eTCPSocket::TakeSizes(int sendSize, int recvSize) {
  if (sendSize != 0) sendBufferSize = sendSize;
  if (recvSize != 0) recvBufferSize = recvSize;
}

// Leaves the two buffer sizes and the addresses alone, so a later Connect or Attach with sizes of
// 0 reuses the earlier ones. The state is written directly, so an override of SetState does not
// run, which also suits the call from the destructor.
void eTCPSocket::CloseHandle() {
  ShutdownAndClose(handle);
  lastError = 0;
  isServer = false;
  writable.exchange(false);
  readable.exchange(false);
  state = CLOSED;
}

void eTCPSocket::Close() { CloseHandle(); }

// With false this must directly follow the failed call, before anything else can change errno.
// With true, reading SO_ERROR also clears it in the kernel, so a second read would not find the
// same error. A true result can still leave a would-block code in lastError.
bool eTCPSocket::CheckError(bool fromSocketOption) {
  if (fromSocketOption) {
    int value = 0;
    socklen_t size = sizeof(value);
    if (handle == kInvalidSocket || getsockopt(handle, SOL_SOCKET, SO_ERROR, &value, &size) != 0) {
      value = errno != 0 ? errno : EBADF;
    }
    lastError = value;
  } else {
    lastError = errno;
  }
  if (lastError == 0 || internal::IsWouldBlock(lastError)) return true;
  xConsole::WarningS(__FILE__, __LINE__, format("[TCP_SOCKET] error: %1%") % lastError);
  return false;
}

bool eTCPSocket::PrepareSocket(bool reuseAddress, const eAddress& local) {
  if (reuseAddress) {
    const int on = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  }
  if (local.IsValid()) {
    sockaddr_in addr;
    local.ToSockAddr(addr);
    // The bind has to come before connect, which would otherwise pick the local address and port
    // itself.
    if (bind(handle, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 && !CheckError(false)) {
      return false;
    }
  }
  if (!SetNonBlocking(handle)) xError::Raise(__FILE__, __LINE__, "[TCP_SOCKET] FIONBIO set failed", true);
  const int on = 1;
  if (setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
    xError::Raise(__FILE__, __LINE__, "[TCP_SOCKET] TCP_NODELAY set failed", true);
  }
  return true;
}

// A silent peer is given up after about idle + 10 * interval: with 10000 ms and 1000 ms set, that
// is 10 s + 10 * 1 s = 20 s. The settings are read at each call, so a changed value reaches only
// sockets set up afterwards.
void eTCPSocket::ApplyKeepAlive() {
  if (!settings::g_socketKeepAliveSet.Value()) return;
  // Failures are ignored: keep-alive is a help, not a requirement.
  const int on = 1;
  setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
  const int idle = MsToKeepAliveSeconds(settings::g_socketKeepAliveTime.Value());
  const int interval = MsToKeepAliveSeconds(settings::g_socketKeepAliveInterval.Value());
  setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
  setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
  setsockopt(handle, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof(kKeepAliveProbes));
}

void eTCPSocket::ApplyBufferSizes() {
  if (setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &recvBufferSize, sizeof(recvBufferSize)) != 0 ||
      setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &sendBufferSize, sizeof(sendBufferSize)) != 0) {
    xError::RaiseS(__FILE__, __LINE__, format("[TCP_SOCKET] invalid socket options: %1%") % errno, true);
  }
}

bool eTCPSocket::Connect(const eAddress& remote, const eAddress& local, int sendSize, int recvSize) {
  eTCPSocket::CloseHandle();
  TakeSizes(sendSize, recvSize);
  remoteAddress = remote;
  isServer = false;

  handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (handle == kInvalidSocket) {
    CheckError(false);
    return false;
  }
  if (!PrepareSocket(true, local)) return false;
  ApplyKeepAlive();
  // The receive buffer is set before the SYN leaves, so the window scale
  // that is agreed matches it.
  ApplyBufferSizes();

  sockaddr_in addr;
  remote.ToSockAddr(addr);
  if (connect(handle, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 && !CheckError(false)) {
    const int error = lastError;
    ShutdownAndClose(handle);
    lastError = error;
    return false;
  }
  // The state is CONNECTING even when connect succeeded at once, so the owner still has to call
  // UpdateConnect to reach CONNECTED.
  SetState(CONNECTING);
  return true;
}

bool eTCPSocket::Attach(eSocketHandle newHandle, const eAddress& remote, int sendSize, int recvSize) {
  eTCPSocket::CloseHandle();
  TakeSizes(sendSize, recvSize);
  remoteAddress = remote;
  isServer = true;
  // The handle is stored before any step that can fail. From here on this object owns it, and
  // Close releases it after a false return.
  handle = newHandle;
  if (handle == kInvalidSocket) return false;
  if (!PrepareSocket(false, eAddress())) return false;
  ApplyKeepAlive();
  ApplyBufferSizes();
  // CloseHandle above left the state at CLOSED, so this is a real change and SetState reads
  // localAddress.
  SetState(CONNECTED);
  return true;
}

void eTCPSocket::UpdateConnect() {
  if (state != CONNECTING) return;
  // A failed non-blocking connect shows as writable (with POLLERR/POLLHUP)
  // and leaves its error in SO_ERROR.
  const int events = internal::PollHandle(handle, POLLOUT, 0);
  if (events < 0) {
    // An interrupted poll counts as would-block: the state stays CONNECTING and the next call
    // tries again.
    if (!CheckError(false)) SetState(FAILED);
    return;
  }
  if (events == 0) return;  // still connecting
  if (events & (POLLERR | POLLHUP)) {
    CheckError(true);
    // SO_ERROR may already be empty although poll reported an error. The substitute makes sure
    // that FAILED comes with a non-zero lastError here.
    if (lastError == 0) lastError = ECONNREFUSED;
    SetState(FAILED);
    return;
  }
  // CheckError also accepts would-block codes, so lastError is tested as well: only an SO_ERROR of
  // exactly 0 proves the connect finished.
  if (!CheckError(true) || lastError != 0) {
    SetState(FAILED);
    return;
  }
  SetState(CONNECTED);
}

void eTCPSocket::UpdateWritable() {
  bool result = false;
  if (state == CONNECTING || IsConnected()) {
    const int events = internal::PollHandle(handle, POLLOUT, 0);
    result = events != 0;  // an error also counts, so the owner meets it
  }
  writable.exchange(result);
}

void eTCPSocket::UpdateReadable() {
  bool result = false;
  if (state == CONNECTING || IsConnected()) {
    const int events = internal::PollHandle(handle, POLLIN, 0);
    // Includes a hang-up and a failed poll (-1), so the owner goes on to call Recv and learns of
    // the close or error there.
    result = events != 0;
  }
  readable.exchange(result);
}

bool eTCPSocket::HasPendingData() { return false; }

int eTCPSocket::Send(const void* data, int length) {
  if (state != CONNECTING && !IsConnected()) return 0;
  // sendBufferSize is both the kernel option and the limit per call: with 4096, a request of 10000
  // offers 4096 bytes. The system may take fewer still, so the caller must advance by the returned
  // count and send the rest later.
  const int n = std::min(length, sendBufferSize);
  if (n <= 0 || data == nullptr) return 0;
  const ssize_t sent = send(handle, data, static_cast<size_t>(n), MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<int>(sent);
  if (state == CONNECTING && errno == ENOTCONN) return 0;  // not connected yet
  if (!CheckError(false)) SetState(FAILED);
  return 0;
}

int eTCPSocket::Recv(void* buffer, int length) {
  if (state != CONNECTING && !IsConnected()) return 0;
  const int n = std::min(length, recvBufferSize);
  // An empty request has to stop here, because recv would return 0 for it and that would be taken
  // for the peer's close below.
  if (n <= 0 || buffer == nullptr) return 0;
  const ssize_t received = recv(handle, buffer, static_cast<size_t>(n), 0);
  if (received > 0) return static_cast<int>(received);
  if (received == 0) {
    // On a stream socket 0 bytes for a non-empty request is the peer's close.
    SetState(FAILED);
    return 0;
  }
  if (state == CONNECTING && errno == ENOTCONN) return 0;
  if (!CheckError(false)) SetState(FAILED);
  return 0;
}

bool eTCPSocket::IsConnected() const { return state == CONNECTED; }

void eTCPSocket::SetState(eSocketState newState) {
  // Setting the current state again does nothing; localAddress is read only on the change to
  // CONNECTED.
  if (state == newState) return;
  state = newState;
  if (newState == CONNECTED) {
    sockaddr_in addr{};
    socklen_t size = sizeof(addr);
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
      localAddress = eAddress::FromSockAddr(addr);
    }
  }
}

// ----------------------------------------------------------- eTCPListenSocket

eTCPListenSocket::~eTCPListenSocket() { Close(); }

bool eTCPListenSocket::Listen(const eAddress& listenAddress, int backlog) {
  Close();  // a handle of an earlier Listen is not leaked
  address = listenAddress;
  handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (handle == kInvalidSocket) {
    lastError = errno;
    return false;
  }
  const int on = 1;
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // Accept relies on this: if the connection vanishes after poll reported it, accept4 returns at
  // once instead of blocking past the time-out.
  if (!SetNonBlocking(handle)) xError::Raise(__FILE__, __LINE__, "[TCP_SOCKET] FIONBIO set failed", true);
  sockaddr_in addr;
  listenAddress.ToSockAddr(addr);
  if (bind(handle, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || listen(handle, backlog) != 0) {
    lastError = errno;
    return false;
  }
  sockaddr_in bound{};
  socklen_t size = sizeof(bound);
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &size) == 0) {
    address = eAddress::FromSockAddr(bound);
    // A sockaddr_in has no place for this flag, so it is carried over from the requested address.
    address.isBroadcast = listenAddress.isBroadcast;
  }
  return true;
}

bool eTCPListenSocket::Accept(int64_t timeoutMicroseconds, eSocketHandle& newHandle, eAddress& peer) {
  newHandle = kInvalidSocket;
  if (handle == kInvalidSocket) return false;
  // Rounds up so that a short wait does not turn into none: 1 microsecond gives 1 ms and 1500 give
  // 2 ms. Zero or less only checks once.
  int64_t ms = timeoutMicroseconds <= 0 ? 0 : (timeoutMicroseconds + 999) / 1000;
  ms = std::min<int64_t>(ms, INT_MAX);
  const int events = internal::PollHandle(handle, POLLIN, static_cast<int>(ms));
  if (events < 0) {
    lastError = errno;
    if (lastError == EINTR) return false;  // a signal ended the wait: nothing came
    xConsole::WarningS(__FILE__, __LINE__, format("[TCP_LISTEN_SOCKET][Accept] select failed (error/%1%)") % lastError);
    return false;
  }
  // Covers the time-out as well as events without POLLIN. lastError keeps its earlier value, so
  // after a false return it may describe an older failure.
  if ((events & POLLIN) == 0) return false;
  sockaddr_in addr{};
  socklen_t size = sizeof(addr);
  const eSocketHandle accepted = accept4(handle, reinterpret_cast<sockaddr*>(&addr), &size, SOCK_CLOEXEC);
  if (accepted == kInvalidSocket) {
    lastError = errno;
    // The connection went away between the wait and accept: nothing came.
    if (internal::IsWouldBlock(lastError) || lastError == ECONNABORTED) return false;
    xConsole::WarningS(__FILE__, __LINE__, format("[TCP_LISTEN_SOCKET][Accept] accept failed (error/%1%)") % lastError);
    return false;
  }
  newHandle = accepted;
  peer = eAddress::FromSockAddr(addr);
  return true;
}

bool eTCPListenSocket::AcceptInto(int64_t timeoutMicroseconds, eTCPSocket& socket) {
  eSocketHandle accepted;
  eAddress peer;
  if (!Accept(timeoutMicroseconds, accepted, peer)) return false;
  // Sizes of 0 make the socket keep its own. Any connection it still held is closed by Attach.
  if (!socket.Attach(accepted, peer, 0, 0)) {
    // Copied before socket.Close(), which resets the socket's lastError to 0.
    lastError = socket.lastError;
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[TCP_LISTEN_SOCKET][Accept] socket init failed (address/%1%, error/%2%)") %
                           peer.ToString(true) % lastError);
    socket.Close();
    return false;
  }
  return true;
}

// Leaves `address` as it was, so the last bound address can still be read after closing.
void eTCPListenSocket::Close() {
  ShutdownAndClose(handle);
  lastError = 0;
}

}  // namespace xNet

// Holds the same names as SocketStateName; a new state has to be added in both places.
ZVK_ENUM_NAMES_DEFINE(xNet::eSocketState, {xNet::CLOSED, "CLOSED"}, {xNet::FAILED, "FAILED"},
                      {xNet::CONNECTING, "CONNECTING"}, {xNet::CONNECTED, "CONNECTED"},
                      {xNet::HANDSHAKING, "HANDSHAKING"});
