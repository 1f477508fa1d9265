// Settings of the main service client ("transport_client_sw_" keys).
//
// Each is a global eSet registered at start-up; a ".set" file line (key,
// space, value) overrides it by name. The client reads the first two when it
// builds its transport; the others serve the service's end of the protocol
// and its RSA key pool.
//
//   float ping = xTransportClientSW::g_transportPingPeriod;   // seconds
#pragma once

#include "zvk_base/set.h"

namespace xTransportClientSW {

// Seconds between pings of the main service transport (15.0).
extern eSet<float> g_transportPingPeriod;
// Seconds between reconnection attempts; the period never grows (15.0).
extern eSet<float> g_transportSWServerReconnectPeriod;
// Bounce and sleep periods of the transport variant with its own worker
// thread (100.0, 20).
extern eSet<float> g_transportSWServerThreadBouncePeriod;
extern eSet<int> g_transportSWServerThreadSleepPeriod;
// RSA key pool of the service side: seconds after which a stored pair
// expires (86400), and the room its table reserves (1000).
extern eSet<int> g_rsaKeyStorageKeyExpirationPeriod;
extern eSet<int> g_rsaKeyStorageReserveKeysCount;
// The service side's own server thread and its connection threads.
extern eSet<float> g_transportClientThreadBouncePeriod;   // 100.0
extern eSet<int> g_transportClientThreadMaxSize;          // 50 connections per thread
extern eSet<int> g_transportClientThreadSleepPeriod;      // 20
extern eSet<float> g_transportClientThreadsLoadToStartNew;  // 0.8
extern eSet<int> g_transportClientThreadsMaxCount;        // 20
// Service-side session limits in seconds: alive after the channel is up
// (86400.0), and to connect (180.0).
extern eSet<float> g_sessionClientAlivePeriod;
extern eSet<float> g_sessionClientConnectingPeriod;
// The RSA key generator of the service side.
extern eSet<int> g_rsaKeyGenCountForRequestsProcess;       // 100
extern eSet<int> g_rsaKeyGenCountMax;                      // 100
extern eSet<int> g_rsaKeyGenCountMin;                      // 30
extern eSet<float> g_rsaKeyGenThreadSuspendedLifeTimeMS;   // 1000.0
extern eSet<float> g_rsaKeyGenThreadsCheckPeriodSec;       // 5.0
extern eSet<int> g_rsaKeyGenThreadsCountMax;               // 2
extern eSet<int> g_rsaKeyGenThreadsCountMin;               // 1

}  // namespace xTransportClientSW
