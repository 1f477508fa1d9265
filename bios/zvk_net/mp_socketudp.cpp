// Non-blocking IPv4 UDP socket with DSCP marking through IP_TOS.
#include "zvk_net/internal/mp_socketudp.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "zvk_net/net_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xNet {

eUDPSocket::eUDPSocket()
    : sendBufferSize(settings::g_socketCfgBufferSend.Value()),
      recvBufferSize(settings::g_socketCfgBufferRecv.Value()) {}

eUDPSocket::~eUDPSocket() { Close(); }

bool eUDPSocket::CheckError() {
  lastError = errno;
  if (internal::IsWouldBlock(lastError)) return true;
  xConsole::WarningS(__FILE__, __LINE__, format("[UDP_SOCKET] error: %1%") % lastError);
  return false;
}

bool eUDPSocket::CheckErrorOrFail() {
  if (CheckError()) return true;
  state = FAILED;
  return false;
}

bool eUDPSocket::Open(const eAddress& local, int sendSize, int recvSize) {
  Close();
  if (sendSize != 0) sendBufferSize = sendSize;
  if (recvSize != 0) recvBufferSize = recvSize;
  localAddress = local;

  handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (handle == kInvalidSocket) {
    CheckError();
    return false;
  }
  const int on = 1;
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  const int flags = fcntl(handle, F_GETFL, 0);
  if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0) {
    xError::Raise(__FILE__, __LINE__, "[UDP_SOCKET] FIONBIO set failed", true);
  }
  sockaddr_in addr;
  local.ToSockAddr(addr);
  if (!local.IsValid()) addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(handle, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 && !CheckError()) return false;
  sockaddr_in bound{};
  socklen_t size = sizeof(bound);
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &size) == 0) {
    localAddress = eAddress::FromSockAddr(bound);
    localAddress.isBroadcast = local.isBroadcast;
  }
  if (setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &recvBufferSize, sizeof(recvBufferSize)) != 0 ||
      setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &sendBufferSize, sizeof(sendBufferSize)) != 0) {
    xError::RaiseS(__FILE__, __LINE__, format("[UDP_SOCKET] invalid socket options: %1%") % errno, true);
  }
  qosHandle = settings::g_socketQoSSet.Value();
  state = OPEN;
  return true;
}

void eUDPSocket::Close() {
  if (qosHandle) {
    flows_.clear();
    qosHandle = false;
  }
  if (handle != kInvalidSocket) {
    shutdown(handle, SHUT_RDWR);
    close(handle);
    handle = kInvalidSocket;
  }
  lastError = 0;
  writable.exchange(false);
  readable.exchange(false);
  state = CLOSED;
}

int eUDPSocket::SendTo(const sockaddr_in& destination, const void* data, int length) {
  if (state != OPEN) return 0;
  if (length <= 0 || data == nullptr) return 0;
  // A datagram is sent whole or not at all: a cut one would reach the peer
  // as a complete but different message.
  if (length > sendBufferSize) {
    lastError = EMSGSIZE;
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[UDP_SOCKET] datagram of %1% bytes not sent: longer than the send buffer "
                              "(%2% bytes)") %
                           length % sendBufferSize);
    return 0;
  }
  const ssize_t sent = sendto(handle, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&destination), sizeof(destination));
  if (sent >= 0) return static_cast<int>(sent);
  CheckErrorOrFail();
  return 0;
}

int eUDPSocket::RecvFrom(sockaddr_in& source, void* buffer, int length) {
  if (state != OPEN) return 0;
  const int n = std::min(length, recvBufferSize);
  if (n <= 0 || buffer == nullptr) return 0;
  socklen_t size = sizeof(source);
  const ssize_t received =
      recvfrom(handle, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&source), &size);
  if (received >= 0) return static_cast<int>(received);
  // An ICMP "port unreachable" for an earlier datagram is reported on the next
  // receive; it says nothing about this socket, which stays usable.
  if (errno == ECONNREFUSED) return 0;
  CheckErrorOrFail();
  return 0;
}

void eUDPSocket::UpdateWritable() {
  writable.exchange(state == OPEN && internal::PollHandle(handle, POLLOUT, 0) != 0);
}

void eUDPSocket::UpdateReadable() {
  readable.exchange(state == OPEN && internal::PollHandle(handle, POLLIN, 0) != 0);
}

bool eUDPSocket::SetTos(int tos) {
  return setsockopt(handle, IPPROTO_IP, IP_TOS, &tos, sizeof(tos)) == 0;
}

bool eUDPSocket::AddSocketToFlow(const sockaddr_in& destination, uint32_t& flowId, int dscp) {
  if (!qosHandle || handle == kInvalidSocket) return false;
  if (dscp < 0 || dscp > 63) return false;
  // The DSCP value sits in the upper six bits of the TOS byte; the two ECN
  // bits stay 0.
  if (!SetTos(dscp << 2)) return false;
  flowId = nextFlowId_++;
  if (nextFlowId_ == 0) nextFlowId_ = 1;
  flows_[flowId] = dscp;
  return true;
}

void eUDPSocket::RemoveSocketFromFlow(uint32_t flowId) {
  if (!qosHandle) return;
  if (flows_.erase(flowId) == 0) return;
  if (handle == kInvalidSocket) return;
  // The socket has one marking: that of the newest remaining flow, or none.
  SetTos(flows_.empty() ? 0 : (flows_.rbegin()->second << 2));
}

}  // namespace xNet
