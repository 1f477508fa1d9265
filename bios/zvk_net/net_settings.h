// Settings of the socket layer.
//
// The buffer sizes are copied when a socket object is created and the
// keep-alive values are read each time a socket is prepared, so a value loaded
// from a ".set" file takes effect for sockets created or connected afterwards.
// The TLS trust settings are read each time a TLS connection is set up.
#pragma once

#include <string>

#include "zvk_base/set.h"

namespace xNet {
namespace settings {

// UDP sockets mark their traffic with a DSCP value (the QoS flows).
extern eSet<bool> g_socketQoSSet;
// Keep-alive on stream sockets, its idle time and probe interval (ms).
extern eSet<bool> g_socketKeepAliveSet;
extern eSet<int> g_socketKeepAliveTime;
extern eSet<int> g_socketKeepAliveInterval;
// TLS errors are written to the log.
extern eSet<bool> g_sslShowErrors;
// Default system buffer sizes (and per-call caps) of new sockets, in bytes.
extern eSet<int> g_socketCfgBufferRecv;
extern eSet<int> g_socketCfgBufferSend;

// Extra trusted roots (a PEM file) for connections to hosts named in the
// TLS set-up, added to the system's roots. Empty: the system's roots only.
extern eSet<std::string> g_sslCAFile;
// Trust for connections to the product's own service (no host name): a PEM
// file of the CA that signs the service's certificates, and/or SHA-256 pins
// (hexadecimal, several separated by ',', ';' or blanks) of the server's
// public key (its DER SubjectPublicKeyInfo). Empty: the self-signed
// certificate is accepted as the protocol requires, and that is logged once.
extern eSet<std::string> g_sslServiceCAFile;
extern eSet<std::string> g_sslServicePinSha256;

}  // namespace settings
}  // namespace xNet
