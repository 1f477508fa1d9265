// Settings of the data-gateway protocol ("transport_client_dg_" keys), of
// the client's transports manager and of the gateway's listeners.
//
// Each is a global eSet registered at start-up; a ".set" file line (key,
// space, value) overrides it by name.
#pragma once

#include "zvk_base/set.h"

namespace xTransportClientDG {

// Seconds between pings of every data-gateway connection (15.0).
extern eSet<float> g_transportPingPeriod;
// Seconds between reconnection attempts; fixed (15.0).
extern eSet<float> g_transportDGServerReconnectPeriod;
// The client manager's transport threads: most threads (1), load at which
// another starts (0.0), transports per thread (0: no limit).
extern eSet<int> g_transportDGThreadsMaxCount;
extern eSet<float> g_transportDGThreadsLoadToStartNew;
extern eSet<int> g_transportDGThreadMaxSize;
// A manager with a thread of its own: sleep (20 ms) and bounce (100.0).
extern eSet<int> g_transportDGThreadSleepPeriod;
extern eSet<float> g_transportDGThreadBouncePeriod;
// Send and receive buffer size of every connection (524288).
extern eSet<int> g_transportBufferSizeMax;
// The gateway's listeners: threads (20), load (0.8), connections per thread
// (50), sleep (20), bounce (100.0).
extern eSet<int> g_transportClientThreadsMaxCount;
extern eSet<float> g_transportClientThreadsLoadToStartNew;
extern eSet<int> g_transportClientThreadMaxSize;
extern eSet<int> g_transportClientThreadSleepPeriod;
extern eSet<float> g_transportClientThreadBouncePeriod;
// Largest frame a data-gateway connection accepts: a chunk of 64 KiB with
// its encryption and framing, and room to spare (262144).
extern eSet<int> g_transportFrameSizeMax;

}  // namespace xTransportClientDG
