// A loopback TCP relay in front of a local server, for tests of a server
// that goes away and comes back on the same port, and of a path that goes
// silent (a laptop's sleep, a NAT entry expired). Down closes the listener
// and every relayed connection (the port then refuses, unless another
// process takes it), Up listens on the same port again;
// SilenceOpenConnections makes the connections open now carry nothing in
// either direction while they stay open, and later ones are forwarded as
// before. Bytes pass through unchanged, so TLS and STARTTLS work across it.
// One thread of its own, joined by the destructor.
//
//   zvk_testing::TcpRelay relay(servers.smtp_port());
//   account.SetupConnectionSettings(..., LoopbackConnection(relay.Port(), ...));
//   relay.Down();   // the server is "down": connections are refused
//   ASSERT_TRUE(relay.Up());   // back on the same port
//   relay.SilenceOpenConnections();   // the kept connection goes quiet
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace zvk_testing {

class TcpRelay {
 public:
  explicit TcpRelay(uint16_t target_port) : target_(target_port) {
    if (::pipe(wake_) != 0) {
      wake_[0] = wake_[1] = -1;
      return;
    }
    listen_ = Listen(0);
    if (listen_ < 0) return;
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    if (::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
      port_ = ntohs(addr.sin_port);
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~TcpRelay() {
    if (thread_.joinable()) {
      Command(kStop);
      thread_.join();
    }
    CloseAll();
    for (int& fd : wake_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  bool IsOpen() const { return port_ != 0 && thread_.joinable(); }
  uint16_t Port() const { return port_; }

  // Closes the listener and every relayed connection; returns once done.
  void Down() { Command(kDown); }
  // Listens on the same port again; false when the port could not be had.
  bool Up() {
    Command(kUp);
    std::lock_guard<std::mutex> guard(lock_);
    return up_;
  }
  // From now on the connections open now carry nothing (they stay open).
  void SilenceOpenConnections() { Command(kSilence); }
  // Connections accepted so far.
  int Accepted() {
    std::lock_guard<std::mutex> guard(lock_);
    return accepted_;
  }

 private:
  enum eCommand { kNone, kDown, kUp, kSilence, kStop };

  // Non-blocking, so that an accept after a client gave up returns.
  static int Listen(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const int on = 1;
    static_cast<void>(::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  int ConnectTarget() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(target_);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void Command(eCommand command) {
    std::unique_lock<std::mutex> guard(lock_);
    command_ = command;
    const char byte = 1;
    static_cast<void>(::write(wake_[1], &byte, 1));
    done_.wait(guard, [this] { return command_ == kNone; });
  }

  void ClosePairs() {
    for (std::vector<ePair>* pairs : {&pairs_, &silent_}) {
      for (const ePair& pair : *pairs) {
        ::close(pair.client);
        ::close(pair.server);
      }
      pairs->clear();
    }
  }
  void CloseAll() {
    ClosePairs();
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
  }

  // Moves what `from` has to `to`; false when either side ended.
  static bool Pass(int from, int to) {
    char buffer[65536];
    const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t n = ::send(to, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += n;
    }
    return true;
  }

  // True when the relay is to stop.
  bool TakeCommand() {
    char bytes[16];
    static_cast<void>(::read(wake_[0], bytes, sizeof bytes));
    std::lock_guard<std::mutex> guard(lock_);
    const eCommand command = command_;
    if (command == kDown) {
      CloseAll();
      up_ = false;
    } else if (command == kUp) {
      if (listen_ < 0) listen_ = Listen(port_);
      up_ = listen_ >= 0;
    } else if (command == kSilence) {
      // Kept open but never polled again, so nothing passes either way.
      silent_.insert(silent_.end(), pairs_.begin(), pairs_.end());
      pairs_.clear();
    } else if (command == kStop) {
      CloseAll();
    }
    command_ = kNone;
    done_.notify_all();
    return command == kStop;
  }

  void Run() {
    for (;;) {
      std::vector<pollfd> fds;
      fds.push_back({wake_[0], POLLIN, 0});
      if (listen_ >= 0) fds.push_back({listen_, POLLIN, 0});
      const size_t first_pair = fds.size();
      for (const ePair& pair : pairs_) {
        fds.push_back({pair.client, POLLIN, 0});
        fds.push_back({pair.server, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) {
        if (TakeCommand()) return;
        continue;  // the listener or the pairs may be gone
      }
      if (listen_ >= 0 && fds[1].revents != 0) {
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          const int server = ConnectTarget();
          if (server < 0) {
            ::close(client);
          } else {
            pairs_.push_back({client, server});
            std::lock_guard<std::mutex> guard(lock_);
            ++accepted_;
          }
        }
      }
      std::vector<size_t> ended;
      for (size_t i = 0; i < (fds.size() - first_pair) / 2; ++i) {
        const pollfd& a = fds[first_pair + 2 * i];
        const pollfd& b = fds[first_pair + 2 * i + 1];
        bool alive = true;
        if (a.revents != 0) alive = Pass(a.fd, b.fd);
        if (alive && b.revents != 0) alive = Pass(b.fd, a.fd);
        if (!alive) ended.push_back(i);
      }
      for (size_t k = ended.size(); k-- > 0;) {
        const ePair& pair = pairs_[ended[k]];
        ::close(pair.client);
        ::close(pair.server);
        pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(ended[k]));
      }
    }
  }

  struct ePair {
    int client;
    int server;
  };

  const uint16_t target_;
  uint16_t port_ = 0;
  int wake_[2] = {-1, -1};
  // Used by the relay's thread only, and by the destructor after the join.
  int listen_ = -1;
  std::vector<ePair> pairs_;
  std::vector<ePair> silent_;  // open, never forwarded again
  std::mutex lock_;
  std::condition_variable done_;
  eCommand command_ = kNone;
  bool up_ = true;
  int accepted_ = 0;
  std::thread thread_;
};

}  // namespace zvk_testing
