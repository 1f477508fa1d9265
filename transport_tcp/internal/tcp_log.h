// The transport log: the channel "transport_tcp" and its per-message lines.
//
// Every line of the TCP transport goes to the log channel "transport_tcp",
// configured by its eleven settings ("log_transport_tcp_dst" first; its
// default is empty, so the channel writes nowhere until a destination is
// configured). Lines begin "[%1%][%2%][%3%]" with the client or server name,
// the connection or client id and the peer address; failures are written at
// level 1, traffic and state changes at level 2.
//
// The message processor writes one line per message it sends, receives or
// drops without sending:
//
//   xTCP::eLog::Instance()->LogMessage(2, xTCP::MSG_LOG_SEND, "SW", 7,
//                                      "10.0.0.1:3001", msg);
//   // [SW][7][10.0.0.1:3001] send (type/M_SYSTEM_PROTOCOL_VERSION, version/2)
//
// A message is written only when its log bits share a bit with the setting
// "zvk_transport_tcp_msgLogLevel" (default 1: pings, whose bits are 2, are
// left out).
#pragma once

#include <cstdint>
#include <string>

#include "transport_tcp/tcp_msg.h"

class eLog;

namespace xTCP {

// Kinds of per-message lines.
enum eMsgLogKind : int {
  MSG_LOG_SEND = 0,  // "send"
  MSG_LOG_RECV = 1,  // "recv"
  MSG_LOG_SKIP = 2,  // "skip"
};

// The channel "transport_tcp" itself.
::eLog& LogChannel();

class eLog {
 public:
  // The process-wide writer (created on first use, thread-safe).
  static eLog* Instance();

  // True when logging is on and the channel takes lines of `level`.
  bool IsLevelOn(int level) const;
  // Writes `text` as one line at `level` when IsLevelOn(level).
  void Write(int level, const std::string& text) const;
  // The line of one message: "[agent][id][peer] kind (log text)", written
  // when the level is on and the message's log bits match the setting.
  void LogMessage(int level, int kind, const std::string& agentName, int connectionId,
                  const std::string& peerAddress, const eMsg* msg) const;
  // The name of a kind ("send", "recv", "skip"), or null outside 0 to 2.
  static const char* KindName(int kind);

 private:
  eLog() = default;
};

}  // namespace xTCP
