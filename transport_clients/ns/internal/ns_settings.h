// Settings of the name-server client and of the server's end of its
// protocol ("transport_client_ns_" keys). Each is a global eSet registered at
// start-up; a ".set" file line (key, space, value) overrides it by name.
//
//   float ping = xTransportClientNS::g_transportPingPeriod;   // seconds
#pragma once

#include "zvk_base/set.h"

namespace xTransportClientNS {

// Seconds between pings, client and server side (15.0).
extern eSet<float> g_transportPingPeriod;
// The server side's connection threads.
extern eSet<float> g_transportClientThreadBouncePeriod;      // 100.0
extern eSet<int> g_transportClientThreadMaxSize;             // 50 connections per thread
extern eSet<int> g_transportClientThreadSleepPeriod;         // 20 ms
extern eSet<float> g_transportClientThreadsLoadToStartNew;   // 0.8
extern eSet<int> g_transportClientThreadsMaxCount;           // 20
// Seconds between reconnection attempts of the client; fixed (15.0).
extern eSet<float> g_transportNSReconnectPeriod;
// Bounce and sleep periods of a client on a worker thread of its own.
extern eSet<float> g_transportNSThreadBouncePeriod;   // 100.0
extern eSet<int> g_transportNSThreadSleepPeriod;      // 20 ms
// Seconds the client waits for its connection to come up after opening, and
// for the answer to a request; then its processors hear OnSessionTimeout and
// the connection is closed. 0 or less: wait without end (30.0).
extern eSet<float> g_transportNSAnswerTimeout;

}  // namespace xTransportClientNS
