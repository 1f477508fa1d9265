// Non-blocking IPv4 UDP socket with DSCP marking.
//
// The datagram counterpart of xNet::eTCPSocket: zero-time polls, one buffer
// size caps each call, would-block is not an error, and real errors turn the
// state to FAILED. With the setting zvk_net_socketQoSSet on, the socket can put
// its traffic into a "flow" that carries a DSCP value; on Linux that is the
// IP_TOS option of the socket (DSCP in the upper six bits), so every datagram
// the socket sends carries the value of the flow added last.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>

#include "zvk_net/address.h"
#include "zvk_net/mp_sockettcp.h"

namespace xNet {

class eUDPSocket {
 public:
  // The socket's own names; CLOSED and FAILED have the values of the
  // namespace's socket states on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
  enum eState : int { CLOSED = 0, FAILED = 1, OPEN = 2 };
#pragma GCC diagnostic pop

  eUDPSocket();
  virtual ~eUDPSocket();
  eUDPSocket(const eUDPSocket&) = delete;
  eUDPSocket& operator=(const eUDPSocket&) = delete;

  // Opens a datagram socket bound to `local` (port 0: an ephemeral port;
  // localAddress then holds the port really bound). A size of 0 keeps the
  // current one. False when the socket cannot be made or bound.
  bool Open(const eAddress& local, int sendSize, int recvSize);
  // Ends the QoS use, closes the handle; state CLOSED, lastError 0.
  void Close();
  // Bytes sent, 0 when none. A datagram longer than sendBufferSize is not
  // sent at all (never cut): 0, lastError EMSGSIZE and a warning.
  int SendTo(const sockaddr_in& destination, const void* data, int length);
  // Bytes of one datagram received (at most recvBufferSize), 0 when none (an
  // empty datagram gives 0 too); `source` gets the sender.
  int RecvFrom(sockaddr_in& source, void* buffer, int length);
  // In state OPEN, a zero-time poll for writing / reading into the flags.
  void UpdateWritable();
  void UpdateReadable();
  // Marks the traffic towards `destination` with `dscp` (0..63) and gives the
  // flow's id. False without QoS, for a DSCP value out of range, or when the
  // system refuses the option.
  bool AddSocketToFlow(const sockaddr_in& destination, uint32_t& flowId, int dscp);
  // Ends a flow; when no flow is left the traffic is unmarked again.
  void RemoveSocketFromFlow(uint32_t flowId);
  // lastError = errno; true for would-block, else logs "[UDP_SOCKET] error: N".
  bool CheckError();
  // CheckError, and state FAILED when it reports a real error.
  bool CheckErrorOrFail();

  eAddress localAddress;
  eSocketHandle handle = kInvalidSocket;
  int lastError = 0;
  int state = CLOSED;
  int sendBufferSize;
  int recvBufferSize;
  std::atomic<bool> writable{false};
  std::atomic<bool> readable{false};
  // QoS in use (the counterpart of the Windows QoS handle).
  bool qosHandle = false;

 private:
  bool SetTos(int tos);

  std::map<uint32_t, int> flows_;  // flow id -> DSCP
  uint32_t nextFlowId_ = 1;
};

}  // namespace xNet
