// Two of our TLS sockets connected over loopback, with no framing, no crypto
// channel and no threads: the raw-TLS figure that benchmarks print beside
// our protocol's. The key material is the transport tests' (a self-signed
// server certificate made once per process).
//
//   zvk_bench::TlsLoopbackPair pair;
//   if (const char* error = pair.Open()) { state.SkipWithError(error); return; }
//   for (auto _ : state) {
//     if (const char* error = pair.Stream(payload, bytes)) { state.SkipWithError(error); return; }
//   }
//   pair.RoundTrip(message, reply);   // one stop-and-wait exchange
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "transport_tcp/tcp_connection_test_support.h"
#include "zvk_net/mp_socketssl.h"

namespace zvk_bench {

class TlsLoopbackPair {
 public:
  TlsLoopbackPair()
      : material_(tcp_conn_test::eTlsMaterial::Get()),
        sender_(material_.server),
        receiver_(material_.client),
        sink_(256 * 1024) {}
  ~TlsLoopbackPair() {
    sender_.Close();
    receiver_.Close();
  }
  TlsLoopbackPair(const TlsLoopbackPair&) = delete;
  TlsLoopbackPair& operator=(const TlsLoopbackPair&) = delete;

  // Connects and completes the handshake; null, or why it failed.
  const char* Open() {
    if (material_.server == nullptr || material_.client == nullptr) return "no TLS key material";
    xNet::eTCPListenSocket listener;
    listener.Listen(xNet::eAddress("127.0.0.1:0"), 4);
    xNet::eSocketHandle handle = xNet::kInvalidSocket;
    xNet::eAddress peer;
    if (!receiver_.Connect(listener.address, xNet::eAddress(), 0, 0) ||
        !listener.Accept(5'000'000, handle, peer) || !sender_.Attach(handle, peer, 0, 0)) {
      return "TLS sockets failed";
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sender_.state != xNet::CONNECTED || receiver_.state != xNet::CONNECTED) {
      if (std::chrono::steady_clock::now() > deadline || sender_.state == xNet::FAILED ||
          receiver_.state == xNet::FAILED) {
        return "TLS handshake failed";
      }
      sender_.UpdateConnect();
      receiver_.UpdateConnect();
      sender_.Recv(sink_.data(), 1);
      receiver_.Recv(sink_.data(), 1);
    }
    return nullptr;
  }

  // One exchange of a stop-and-wait protocol: `message` sent by one end and
  // read whole by the other, which then answers `reply`, read whole by the
  // first; null, or why it failed.
  // `between` (when given) runs once the message is in, before the answer
  // leaves: the receiver's work that the answer waits for.
  template <class F>
  const char* RoundTrip(const std::string& message, const std::string& reply, F&& between) {
    if (const char* error = Move(sender_, receiver_, message)) return error;
    if (!between()) return "the receiver's step failed";
    return Move(receiver_, sender_, reply);
  }
  const char* RoundTrip(const std::string& message, const std::string& reply) {
    return RoundTrip(message, reply, [] { return true; });
  }

  // Sends `total` bytes, `payload` over and over, and reads them all on the
  // other side; null, or why it failed.
  const char* Stream(const std::string& payload, size_t total) {
    size_t to_send = total, to_receive = total, offset = 0;
    while (to_receive > 0) {
      if (to_send > 0) {
        const size_t n = std::min(to_send, payload.size() - offset);
        const int sent = sender_.Send(payload.data() + offset, static_cast<int>(n));
        if (sent > 0) {
          to_send -= static_cast<size_t>(sent);
          offset = (offset + static_cast<size_t>(sent)) % payload.size();
        }
      }
      const int got = receiver_.Recv(sink_.data(), static_cast<int>(sink_.size()));
      if (got > 0) to_receive -= std::min(to_receive, static_cast<size_t>(got));
      if (receiver_.state == xNet::FAILED || sender_.state == xNet::FAILED) {
        return "TLS stream failed";
      }
    }
    return nullptr;
  }

 private:
  // `bytes` written by `from` until `to` has read all of them.
  const char* Move(xNet::eSSLSocket& from, xNet::eSSLSocket& to, const std::string& bytes) {
    size_t sent = 0, received = 0;
    while (received < bytes.size()) {
      if (sent < bytes.size()) {
        const int n = from.Send(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        if (n > 0) sent += static_cast<size_t>(n);
      }
      const int got = to.Recv(sink_.data(), static_cast<int>(sink_.size()));
      if (got > 0) received += static_cast<size_t>(got);
      if (from.state == xNet::FAILED || to.state == xNet::FAILED) return "TLS exchange failed";
    }
    return received == bytes.size() ? nullptr : "TLS exchange read too much";
  }

  tcp_conn_test::eTlsMaterial& material_;
  xNet::eSSLSocket sender_;
  xNet::eSSLSocket receiver_;
  std::vector<char> sink_;
};

}  // namespace zvk_bench
