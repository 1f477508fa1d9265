// Settings of the TCP message transport.
//
// Every tunable of the transport, its message processor, the socket buffers,
// the transport threads, the clients and the server is one of these
// settings. They are read at each use, so a value loaded from the settings
// file takes effect the next time the code that owns it runs:
//
//   const int limit = xTCP::settings::g_msgProcessorOneTimeLimit.Value();
//
// None of them is critical.
#pragma once

#include "zvk_base/set.h"

namespace xTCP {
namespace settings {

// Private transport thread: ms asleep while its transport needs no polling,
// poll time-out in ms, and the poll time-out while TLS data is pending.
extern eSet<int> g_threadSingleIdleTime;            // 100
extern eSet<int> g_threadSingleSelectTimeout;       // 10
extern eSet<int> g_threadSingleSelectTimeoutShort;  // 1
// Pooled transport thread: the same three values.
extern eSet<int> g_threadIdleTime;                  // 50
extern eSet<int> g_threadSelectTimeout;             // 10
extern eSet<int> g_threadSelectTimeoutShort;        // 1
// Connections served per server update step.
extern eSet<int> g_serverConnectionsUpdateCountMax;  // 1000
// Accept time-out of the server's listener in microseconds.
extern eSet<int> g_listenerAcceptPeriod;  // 10000
// Default reconnect period of a client in seconds.
extern eSet<float> g_reconnectPeriod;  // 10.0
// Clients per clients-manager update step (also the capacity of its batch).
extern eSet<int> g_clientsManagerItemsUpdateCountMax;  // 100
// Messages decoded, and held messages flushed, per receive step.
extern eSet<int> g_msgProcessorOneTimeLimit;  // 10
// Every transport state change is logged.
extern eSet<bool> g_transportStateChangeLog;  // true
// Bit mask of message log levels written to the transport log (1: ordinary
// messages, 2: pings).
extern eSet<int> g_msgLogLevel;  // 1
// Seconds between shrink checks of a receive / send buffer, and the ratio of
// capacity to needed size at which a buffer shrinks.
extern eSet<float> g_socketBufferIncomeUpdateSizePeriod;   // 60.0
extern eSet<float> g_socketBufferIncomeUpdateSizeRatio;    // 1.25
extern eSet<float> g_socketBufferOutcomeUpdateSizePeriod;  // 60.0
extern eSet<float> g_socketBufferOutcomeUpdateSizeRatio;   // 1.25
// Largest frame (identifier, length and body bytes) accepted from a peer;
// a frame announced larger fails the decode and closes the connection. The
// DER codec's own content limit ("zvk_der_maxContentLength", 16 MiB) bounds
// the body as well.
extern eSet<int> g_msgFrameSizeMax;  // 16 MiB
// Largest frame accepted from a peer on a connection whose session needs a
// crypto channel, until that channel is established: the messages of that
// phase (version, connect, register or login, the channel's handshake) are
// small, so a peer that has not authenticated cannot make the transport
// hold a large unfinished frame. 0 or less: no separate limit.
extern eSet<int> g_msgFrameSizeMaxBeforeChannel;  // 64 KiB
// Seconds a connection may take from its start until it is ready (TLS
// set up, connected, version check agreed); one that is not ready by then
// is closed, so silent or stalled peers cannot hold a server's slots.
// 0 or less: no deadline.
extern eSet<float> g_handshakeTimeout;  // 30.0
// Received bytes a transport buffers before it stops reading its socket
// until the owner has decoded some (back-pressure on a peer that sends
// faster than it is served); a read takes at most the room left below it.
// Never below one largest frame. A transport found holding more than twice
// this many is closed.
extern eSet<int> g_receiveBufferedMax;  // 64 MiB

}  // namespace settings
}  // namespace xTCP
