// The states of the client sockets on this machine that lead to one
// loopback port, as /proc/net/tcp lists them: for tests that wait until a
// server has closed the connections a client keeps for its next request.
// Such a socket sits in CLOSE_WAIT from the server's close until the client
// closes its end too, so the event "the server closed every kept
// connection" is "none established, at least one in CLOSE_WAIT".
//
//   ASSERT_TRUE(zvk_testing::WaitUntil([&] {
//     return zvk_testing::ClientSocketsTo(port).AllClosedByServer();
//   }, 60.0));
//
// Only IPv4 sockets to 127.0.0.1 are read (where the test peers listen);
// the server's own ends (whose local port is `port`) are not counted.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace zvk_testing {

struct TcpClientStates {
  int established = 0;
  int close_wait = 0;
  int other = 0;  // connecting, closing, time-wait …
  bool AllClosedByServer() const { return established == 0 && close_wait > 0; }
};

inline TcpClientStates ClientSocketsTo(int port) {
  TcpClientStates states;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    // "  3: 0100007F:A1B2 0100007F:2710 08 …": local, remote, state (hex).
    unsigned local_address = 0, local_port = 0, remote_address = 0, remote_port = 0, state = 0;
    if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %2X", &local_address, &local_port,
                    &remote_address, &remote_port, &state) != 5) {
      continue;
    }
    if (remote_address != 0x0100007F || static_cast<int>(remote_port) != port) continue;
    if (state == 0x01) {
      ++states.established;
    } else if (state == 0x08) {
      ++states.close_wait;
    } else if (state != 0x0A) {  // not a listener
      ++states.other;
    }
  }
  return states;
}

}  // namespace zvk_testing
