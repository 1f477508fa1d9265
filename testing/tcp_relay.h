// A loopback TCP relay for tests of connections whose path goes away in
// silence (a laptop's sleep, a NAT entry expired): it forwards each
// connection it accepts to a target port on 127.0.0.1, both ways, until
// told to stop forwarding the connections open now. Those then stay open
// and carry nothing, in either direction; connections made after that are
// forwarded as before. One thread of its own, joined by the destructor.
//
//   zvk_testing::TcpRelay relay(servers.imap_port());
//   credentials.port = relay.Port();
//   ... a call keeps a connection ...
//   relay.SilenceOpenConnections();
//   ... the next call must not wait for the silent one ...
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zvk_testing {

class TcpRelay {
 public:
  explicit TcpRelay(uint16_t target_port) : target_port_(target_port) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(0);
    socklen_t length = sizeof addr;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
        ::pipe(wake_) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TcpRelay() {
    stop_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
    for (const ePair& pair : pairs_) {
      ::close(pair.client);
      ::close(pair.server);
    }
    if (listen_ >= 0) ::close(listen_);
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
  }
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  bool IsOpen() const { return port_ != 0; }
  uint16_t Port() const { return port_; }

  // From now on the connections open now carry nothing (they stay open).
  void SilenceOpenConnections() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      silence_below_ = accepted_;
    }
    Wake();
  }

  // Connections accepted so far.
  int Accepted() {
    std::lock_guard<std::mutex> hold(lock_);
    return accepted_;
  }

 private:
  struct ePair {
    int client;
    int server;
    int number;
    bool closed;
  };

  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
  }

  void Wake() {
    if (wake_[1] >= 0) {
      const char byte = 0;
      static_cast<void>(::write(wake_[1], &byte, 1));
    }
  }

  // Moves what `from` has to `to`; false when either side is done.
  static bool Move(int from, int to) {
    char buffer[16384];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    ssize_t written = 0;
    while (written < n) {
      const ssize_t m = ::write(to, buffer + written, static_cast<size_t>(n - written));
      if (m <= 0) return false;
      written += m;
    }
    return true;
  }

  void Serve() {
    while (!stop_) {
      int silence_below = 0;
      {
        std::lock_guard<std::mutex> hold(lock_);
        silence_below = silence_below_;
      }
      std::vector<pollfd> fds{{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      std::vector<size_t> owners;
      for (size_t i = 0; i < pairs_.size(); ++i) {
        if (pairs_[i].closed || pairs_[i].number < silence_below) continue;
        fds.push_back({pairs_[i].client, POLLIN, 0});
        fds.push_back({pairs_[i].server, POLLIN, 0});
        owners.push_back(i);
      }
      if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
      if ((fds[1].revents & POLLIN) != 0) {
        char drained[64];
        static_cast<void>(::read(wake_[0], drained, sizeof drained));
        continue;  // the silenced set may have changed
      }
      if ((fds[0].revents & POLLIN) != 0) Accept();
      for (size_t k = 0; k < owners.size(); ++k) {
        ePair& pair = pairs_[owners[k]];
        const short from_client = fds[2 + 2 * k].revents;
        const short from_server = fds[3 + 2 * k].revents;
        bool open = true;
        if (from_client != 0) open = Move(pair.client, pair.server);
        if (open && from_server != 0) open = Move(pair.server, pair.client);
        if (!open) {
          // One side went: the other hears the end.
          ::shutdown(pair.client, SHUT_RDWR);
          ::shutdown(pair.server, SHUT_RDWR);
          pair.closed = true;
        }
      }
    }
  }

  void Accept() {
    const int client = ::accept(listen_, nullptr, nullptr);
    if (client < 0) return;
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target = Loopback(target_port_);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    pairs_.push_back({client, server, accepted_++, false});
  }

  const uint16_t target_port_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  int accepted_ = 0;       // guarded by lock_
  int silence_below_ = 0;  // guarded by lock_
  std::vector<ePair> pairs_;  // the relay thread's own
  std::thread thread_;
};

}  // namespace zvk_testing
