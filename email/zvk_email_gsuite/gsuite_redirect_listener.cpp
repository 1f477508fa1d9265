#include "zvk_email_gsuite/gsuite_redirect_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "zvk_base/error.h"

namespace xEmailGSuite {

eSet<int> g_redirectRequestMaxSize("zvk_email_gsuite_redirectRequestMaxSize", 8192);

namespace {

void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int RemainingMs(int64_t deadline_ms) {
  return static_cast<int>(std::clamp<int64_t>(deadline_ms - NowMs(), 0, INT32_MAX));
}

// Parses "http://host[:port][/path]" of a loopback host.
bool ParseRedirectUri(const std::string& uri, uint16_t& port, std::string& path) {
  const std::string scheme = "http://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return false;
  const size_t host_end = uri.find_first_of(":/?#", scheme.size());
  const std::string host = uri.substr(scheme.size(), host_end - scheme.size());
  if (host != "127.0.0.1" && host != "localhost") return false;
  size_t at = host_end == std::string::npos ? uri.size() : host_end;
  port = 80;
  if (at < uri.size() && uri[at] == ':') {
    const size_t digits_end = uri.find_first_not_of("0123456789", at + 1);
    const std::string digits = uri.substr(at + 1, digits_end - at - 1);
    if (digits.empty() || digits.size() > 5 || std::stoi(digits) > 65535) return false;
    port = static_cast<uint16_t>(std::stoi(digits));
    at = digits_end == std::string::npos ? uri.size() : digits_end;
  }
  if (at < uri.size() && uri[at] != '/') return false;  // a query or fragment of its own
  path = at < uri.size() ? uri.substr(at) : "/";
  return path.find_first_of("?#") == std::string::npos;
}

}  // namespace

// Writes all of `data` before the deadline; false when it could not.
bool eRedirectListener::SendAll(xNet::eSocketHandle handle, const std::string& data,
                                int64_t deadline_ms) const {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(handle, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && !xNet::internal::IsWouldBlock(errno) && errno != EINTR) return false;
    if (Wait(handle, POLLOUT, deadline_ms) <= 0) return false;
  }
  return true;
}

namespace {

std::string Answer(const char* status, const std::string& body) {
  return std::string("HTTP/1.1 ") + status +
         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
         "Connection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

namespace {

const char kDonePage[] =
    "<!DOCTYPE html><html><head><title>Sign-in</title></head><body>"
    "<p>The sign-in is finished. You may close this window.</p></body></html>";

}  // namespace

eRedirectListener::eRedirectListener() : stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (stopFd_ < 0) Log("[GSUITE][eRedirectListener] no eventfd, error " + std::to_string(errno));
}

eRedirectListener::~eRedirectListener() {
  Close();
  if (stopFd_ >= 0) ::close(stopFd_);
}

void eRedirectListener::Stop() {
  if (stopFd_ < 0) return;
  const uint64_t one = 1;
  static_cast<void>(::write(stopFd_, &one, sizeof(one)));
}

int eRedirectListener::Wait(xNet::eSocketHandle handle, short events, int64_t deadline_ms) const {
  for (;;) {
    pollfd fds[2] = {{handle, events, 0}, {stopFd_, POLLIN, 0}};
    const int remaining = RemainingMs(deadline_ms);
    const int n = ::poll(fds, stopFd_ >= 0 ? 2 : 1, remaining);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (stopFd_ >= 0 && (fds[1].revents & POLLIN) != 0) return -1;
    if (n > 0) return 1;
    if (RemainingMs(deadline_ms) == 0) return 0;
  }
}

bool eRedirectListener::Open(const std::string& redirect_uri) {
  Close();
  uint16_t port = 0;
  std::string path;
  if (!ParseRedirectUri(redirect_uri, port, path)) {
    Log("[GSUITE][eRedirectListener] not a loopback http address: " + redirect_uri.substr(0, 64));
    return false;
  }
  if (!socket_.Listen(xNet::eAddress(INADDR_LOOPBACK, port, false), 64)) {
    Log("[GSUITE][eRedirectListener] cannot listen on 127.0.0.1:" + std::to_string(port) +
        ", error " + std::to_string(socket_.lastError));
    socket_.Close();
    return false;
  }
  path_ = path;
  // A Stop of an earlier wait does not end this one.
  uint64_t count = 0;
  if (stopFd_ >= 0) static_cast<void>(::read(stopFd_, &count, sizeof(count)));
  return true;
}

void eRedirectListener::Close() {
  socket_.Close();
  path_.clear();
}

uint16_t eRedirectListener::Port() const {
  return socket_.handle == xNet::kInvalidSocket ? 0 : socket_.address.HostPort();
}

namespace {

// A request head comes from a browser at once: a connection that has not
// sent one by then is closed (it only held a slot).
constexpr int64_t kRequestMs = 10000;
// Connections served at the same time; a further one closes the oldest.
constexpr size_t kConnectionsMax = 32;
// After a refusal: what the client still sends is read (at most this much,
// this long) before the close, so that the close does not reset the
// connection before the answer was read.
constexpr int64_t kDrainMs = 1000;
constexpr size_t kDrainMax = 65536;

// True when the request target holds a control character (a bare CR, a
// NUL, ...), which no browser sends.
bool HasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

}  // namespace

// One client connection of a Receive.
struct eRedirectListener::eClient {
  xNet::eSocketHandle handle = xNet::kInvalidSocket;
  std::string head;
  int64_t deadline_ms = 0;
  // Refused: reading to the close before closing.
  bool draining = false;
  size_t drained = 0;
};

bool eRedirectListener::Receive(int timeout_ms, std::string& redirect_address) {
  redirect_address.clear();
  if (socket_.handle == xNet::kInvalidSocket) return false;
  const int64_t deadline_ms = NowMs() + std::max(0, timeout_ms);
  // Every connection is served at once beside the others, so that a local
  // process that connects and stays silent holds up no browser.
  std::vector<eClient> clients;
  auto close_client = [](eClient& client) {
    if (client.handle != xNet::kInvalidSocket) ::close(client.handle);
    client.handle = xNet::kInvalidSocket;
  };
  bool taken = false;
  std::string target;
  while (!taken) {
    const int64_t now = NowMs();
    if (now >= deadline_ms) break;
    int64_t wake_ms = deadline_ms;
    std::vector<pollfd> fds;
    fds.push_back({socket_.handle, POLLIN, 0});
    fds.push_back({stopFd_, POLLIN, 0});
    for (const eClient& client : clients) {
      fds.push_back({client.handle, POLLIN, 0});
      wake_ms = std::min(wake_ms, client.deadline_ms);
    }
    const int n = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), RemainingMs(wake_ms));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (stopFd_ >= 0 && (fds[1].revents & POLLIN) != 0)) break;  // failed or stopped
    // Connections go in the order they came; the newest last.
    for (size_t i = 0; i < clients.size() && !taken; ++i) {
      eClient& client = clients[i];
      if (fds[i + 2].revents != 0) {
        if (client.draining) {
          Drain(client);
        } else if (Serve(client, target)) {
          taken = true;
        }
      }
      if (client.handle != xNet::kInvalidSocket && NowMs() >= client.deadline_ms) close_client(client);
    }
    if (!taken && (fds[0].revents & POLLIN) != 0) {
      xNet::eSocketHandle handle = xNet::kInvalidSocket;
      xNet::eAddress peer;
      while (socket_.Accept(0, handle, peer)) {
        // Non-blocking, so that only poll waits and a Stop ends a request too.
        static_cast<void>(::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | O_NONBLOCK));
        if (clients.size() >= kConnectionsMax) {
          close_client(clients.front());
          clients.erase(clients.begin());
        }
        eClient client;
        client.handle = handle;
        client.deadline_ms = std::min(deadline_ms, NowMs() + kRequestMs);
        clients.push_back(std::move(client));
      }
    }
    clients.erase(std::remove_if(clients.begin(), clients.end(),
                                 [](const eClient& client) { return client.handle == xNet::kInvalidSocket; }),
                  clients.end());
  }
  for (eClient& client : clients) close_client(client);
  if (!taken) return false;
  redirect_address = "http://127.0.0.1:" + std::to_string(Port()) + target;
  return true;
}

void eRedirectListener::Drain(eClient& client) const {
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::recv(client.handle, buffer, sizeof(buffer), 0);
    if (n > 0) {
      client.drained += static_cast<size_t>(n);
      if (client.drained < kDrainMax) continue;
    } else if (n < 0 && (xNet::internal::IsWouldBlock(errno) || errno == EINTR)) {
      return;  // more may come before the drain ends
    }
    ::close(client.handle);  // the client closed, failed, or sent too much
    client.handle = xNet::kInvalidSocket;
    return;
  }
}

void eRedirectListener::Refuse(eClient& client, const char* status) const {
  if (!SendAll(client.handle, Answer(status, ""), NowMs() + kDrainMs)) {
    ::close(client.handle);
    client.handle = xNet::kInvalidSocket;
    return;
  }
  ::shutdown(client.handle, SHUT_WR);
  client.draining = true;
  client.deadline_ms = NowMs() + kDrainMs;
  Drain(client);
}

bool eRedirectListener::Serve(eClient& client, std::string& target) {
  const size_t cap = static_cast<size_t>(std::max(256, g_redirectRequestMaxSize.Value()));
  std::string& head = client.head;
  char buffer[1024];
  size_t end = std::string::npos;
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    if (head.size() > cap) {
      Refuse(client, "431 Request Header Fields Too Large");
      return false;
    }
    const ssize_t n = ::recv(client.handle, buffer, sizeof(buffer), 0);
    if (n > 0) {
      head.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (xNet::internal::IsWouldBlock(errno) || errno == EINTR)) return false;  // more to come
    // Closed or failed before a whole request came.
    ::close(client.handle);
    client.handle = xNet::kInvalidSocket;
    return false;
  }
  if (end > cap) {
    Refuse(client, "431 Request Header Fields Too Large");
    return false;
  }
  // "GET <target> HTTP/1.1": the target is taken as the browser sent it.
  const std::string line = head.substr(0, head.find("\r\n"));
  const size_t first = line.find(' ');
  const size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
  if (second == std::string::npos || line.compare(second + 1, 5, "HTTP/") != 0) {
    Refuse(client, "400 Bad Request");
    return false;
  }
  const std::string method = line.substr(0, first);
  const std::string request_target = line.substr(first + 1, second - first - 1);
  if (HasControl(request_target)) {
    Refuse(client, "400 Bad Request");
    return false;
  }
  const std::string path = request_target.substr(0, request_target.find('?'));
  if (path != path_) {
    Refuse(client, "404 Not Found");
    return false;
  }
  if (method != "GET") {
    Refuse(client, "405 Method Not Allowed");
    return false;
  }
  static_cast<void>(SendAll(client.handle, Answer("200 OK", kDonePage), NowMs() + kDrainMs));
  ::close(client.handle);
  client.handle = xNet::kInvalidSocket;
  target = request_target;
  return true;
}

}  // namespace xEmailGSuite
