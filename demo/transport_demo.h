// Demo steps of the message transport: a server and a client on 127.0.0.1
// that speak the service wire protocol over TLS (version check, crypto
// channel, one application message), and the encoding of one main-service
// message.
#pragma once

namespace zvk_demo {

// Builds a TLS server and a pinning client on an ephemeral loopback port,
// agrees protocol version 2 and the crypto channel, sends one note through
// the channel and prints it as received, with handshake and channel times;
// then shows that a client pinning another key is refused. True when every
// stage succeeded.
bool TransportStep();

// Encodes one main-service connect message and prints its DER size and log
// text. True when it encodes and decodes back to the same fields.
bool ServiceMessageStep();

}  // namespace zvk_demo
