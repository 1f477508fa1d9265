// Test support for the client, clients-manager, server and transport-thread
// tests and the transport benchmark: the note protocol of
// testing/tcp_test_protocol.h bound to concrete clients and servers, an
// echoing server session, a counting client session, TLS set-ups made in
// process, raw loopback sockets, a raised descriptor limit and a loop that
// pumps an owner's update step until a condition holds.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zvk_net/ssl_certificate.h"
#include "zvk_io/stream_memory.h"
#include "zvk_net/ssl_setup.h"
#include "transport_tcp/tcp_client.h"
#include "transport_tcp/tcp_clients_manager.h"
#include "transport_tcp/tcp_connection.h"
#include "transport_tcp/tcp_msg_processor.h"
#include "transport_tcp/tcp_ping_sender.h"
#include "transport_tcp/tcp_server.h"
#include "transport_tcp/tcp_session.h"
#include "transport_tcp/tcp_transport.h"
#include "testing/tcp_test_protocol.h"
#include "testing/wait_until.h"
#include "zvk_base/text_functions.h"
#include "zvk_base/thread_breaker.h"

namespace tcp_agents_test {

// ---------------------------------------------------------------- limits

// Raises the soft limit of open descriptors to at least `wanted` (up to the
// hard limit); the number available afterwards.
inline rlim_t RaiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted ? wanted : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur;
}

// ---------------------------------------------------------------- messages

// A new note with one reference.
inline tcp_test::eMsgTestNote* Note(int32_t id, const std::string& text = "note") {
  auto* note = new tcp_test::eMsgTestNote;
  note->id = id;
  note->text = text;
  return note;
}

// Sends a new note through `send` and releases it.
template <class Sender>
bool SendNote(Sender* sender, int32_t id, const std::string& text = "note") {
  const eReferencedHolder<tcp_test::eMsgTestNote> note = AdoptRef(Note(id, text));
  return sender->Send(note.get());
}

// ---------------------------------------------------------------- sessions

// What both test sessions count.
class eCountingSession : public xTCP::eSession {
 public:
  using xTCP::eSession::eSession;

  void OnConnecting() override { ++connecting; }
  void OnConnected() override { ++connected; }
  void OnDisconnected() override { ++disconnected; }
  void OnUpdate() override { ++updates; }
  bool Send(xTCP::eMsg* msg) override {
    ++send_calls;
    return xTCP::eSession::Send(msg);
  }

  std::atomic<int> connecting{0};
  std::atomic<int> connected{0};
  std::atomic<int> disconnected{0};
  std::atomic<int> updates{0};
  std::atomic<int> send_calls{0};
};

// Server side: every note comes back with the same id and text.
class eEchoSession : public eCountingSession {
 public:
  using eCountingSession::eCountingSession;

  void DispatchMessage(xTCP::eMsg* msg) override {
    ++received;
    if (msg->GetType() == tcp_test::M_TEST_NOTE) Send(msg);
  }

  std::atomic<int> received{0};
};

// Client side: counts the notes that come back and remembers the last id.
class eNoteSession : public eCountingSession {
 public:
  using eCountingSession::eCountingSession;

  void DispatchMessage(xTCP::eMsg* msg) override {
    if (msg->GetType() != tcp_test::M_TEST_NOTE) return;
    auto* note = static_cast<tcp_test::eMsgTestNote*>(msg);
    last_id.store(note->id);
    ++received;
    if (on_note) on_note(*note);
  }

  std::atomic<int> received{0};
  std::atomic<int> last_id{-1};
  // Called on the owner's thread for every note.
  std::function<void(const tcp_test::eMsgTestNote&)> on_note;
};

// ---------------------------------------------------------------- clients

// A stand-alone note client whose clock the test may hold and move.
class eNoteClient : public xTCP::eClient {
 public:
  using xTCP::eClient::eClient;

  xTCP::eMsgEncoder* CreateEncoder() override { return new tcp_test::eTestEncoder; }
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override {
    return new eNoteSession(GetId(), processor);
  }
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor* processor) override {
    ++ping_factory_calls;
    return new xDer::ePingSender(GetPingPeriod());
  }

  eNoteSession* Session() const { return static_cast<eNoteSession*>(GetSession()); }

  // With a held clock, Now() answers `fake_now` instead of the counter.
  bool hold_clock = false;
  int64_t fake_now = 1'000'000'000;
  int ping_factory_calls = 0;

 protected:
  int64_t Now() const override { return hold_clock ? fake_now : xTCP::eClient::Now(); }
};

// The same client on a runner thread of its own.
class eNoteClientWithThread : public xTCP::eClientWithThread {
 public:
  using xTCP::eClientWithThread::eClientWithThread;

  xTCP::eMsgEncoder* CreateEncoder() override { return new tcp_test::eTestEncoder; }
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override {
    return new eNoteSession(eAgent::GetId(), processor);
  }
  eNoteSession* Session() const { return static_cast<eNoteSession*>(GetSession()); }
};

// A manager client of the note protocol.
class eNoteClientMulti : public xTCP::eClientMulti {
 public:
  using xTCP::eClientMulti::eClientMulti;

  xTCP::eMsgEncoder* CreateEncoder() override { return new tcp_test::eTestEncoder; }
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override {
    return new eNoteSession(GetId(), processor);
  }
  void Update() override {
    ++updates;
    xTCP::eClientMulti::Update();
  }
  eNoteSession* Session() const { return static_cast<eNoteSession*>(GetSession()); }

  std::atomic<int> updates{0};
};

// Factories of the manager's clients, shared by both manager kinds.
template <class Base>
class eNoteManagerT : public Base {
 public:
  using Base::Base;
  xTCP::eClientMulti* CreateClientObject(const std::string& name, int id, eThreadBreaker* breaker,
                                         const xTCP::eReconnectPeriod& period,
                                         float pingPeriod) override {
    return new eNoteClientMulti(name, id, this, breaker, period, pingPeriod);
  }
};
using eNoteManager = eNoteManagerT<xTCP::eClientsManager>;
using eNoteManagerWithThread = eNoteManagerT<xTCP::eClientsManagerWithThread>;

// ---------------------------------------------------------------- servers

template <class Base>
class eEchoServerT : public Base {
 public:
  using Base::Base;
  xTCP::eMsgEncoder* CreateEncoder() override { return new tcp_test::eTestEncoder; }
  xTCP::eSession* CreateSession(int connectionId, xTCP::eMsgProcessor* processor) override {
    return new eEchoSession(connectionId, processor);
  }
  // The echo session of a connection (captured), or null.
  eEchoSession* CaptureSession(int connectionId) {
    const eReferencedHolder<xTCP::eConnection> connection =
        AdoptRef(this->FindConnection(connectionId));
    if (connection == nullptr) return nullptr;
    auto* session = static_cast<eEchoSession*>(connection->GetSession());
    return eReferencedHolder<eEchoSession>(session).release();
  }
};
using eEchoServer = eEchoServerT<xTCP::eServer>;
using eEchoServerWithThread = eEchoServerT<xTCP::eServerWithThread>;

// ---------------------------------------------------------------- TLS

// A server set-up with a fresh key and certificate, and a client set-up that
// pins the server's public key; made once per process.
class eTlsSetups {
 public:
  static const eTlsSetups& Get() {
    static eTlsSetups setups;
    return setups;
  }
  xNet::eSSLSetupInfo server;
  xNet::eSSLSetupInfo client;
  bool ok = false;

 private:
  eTlsSetups() {
    std::string server_pem;
    std::string client_pem;
    if (!xNet::eSSLCertificateGenerator::Generate(1, server_pem, "", 2, "US", "zvk tcp server")) return;
    if (!xNet::eSSLCertificateGenerator::Generate(1, client_pem, "", 2, "US", "zvk tcp client")) return;
    server = xNet::eSSLSetupInfo(true, xNet::SSL_KEY_SOURCE_TEXT, server_pem, true, "",
                                 xNet::kSSLMethodTLS, false);
    const eReferencedHolder<xNet::eSSLCryptData> material =
        AdoptRef(xNet::CreateSSLCryptData(server));
    if (material == nullptr || material->certificate == nullptr) return;
    client = xNet::eSSLSetupInfo(true, xNet::SSL_KEY_SOURCE_TEXT, client_pem, false, "",
                                 xNet::kSSLMethodTLS, false);
    client.pin_sha256 = ToHex(xNet::PublicKeySha256(material->certificate));
    ok = true;
  }
};

// ---------------------------------------------------------------- loops

// Runs `step` (an owner's update step) and sleeps on `breaker` until `done`
// holds; false after `seconds` (a broken test only).
inline bool UpdateUntil(const std::function<void()>& step, eThreadBreaker* breaker,
                        const std::function<bool()>& done,
                        double seconds = zvk_testing::kWaitSeconds) {
  if (breaker == nullptr) return zvk_testing::PumpUntil(done, step, seconds);
  return zvk_testing::PumpUntil(
      done,
      [&] {
        if (step) step();
        breaker->Sleep();
      },
      seconds, std::chrono::microseconds(0));
}

// Waits (without stepping anything) until a condition holds; false after the
// deadline.
using zvk_testing::WaitUntil;

// ---------------------------------------------------------------- raw sockets

// A plain blocking loopback socket connected to `port`, or -1.
inline int RawConnect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

// Closes with a reset (no orderly FIN), so that the peer sees an error.
inline void RawReset(int fd) {
  linger lin{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof(lin));
  ::close(fd);
}

// The bytes of one encoded note frame, as the test encoder writes it.
inline std::string NoteFrame(int32_t id, const std::string& text) {
  const eReferencedHolder<tcp_test::eMsgTestNote> note = AdoptRef(Note(id, text));
  tcp_test::eTestEncoder encoder;
  IO::eMemoryStream_t stream(256);
  encoder.Encode(note.get(), stream);
  return stream.ToStdString();
}

// Reads whatever arrives within `ms` (at most `max` bytes); "" on time-out,
// end of stream or error.
inline std::string RawReadSome(int fd, int ms, size_t max = 65536) {
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, ms) <= 0) return std::string();
  std::string bytes(max, '\0');
  const ssize_t got = ::recv(fd, bytes.data(), bytes.size(), 0);
  if (got <= 0) return std::string();
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

// True when the peer closed the stream (or reset it) within `ms`.
inline bool RawSeesEnd(int fd, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buffer[4096];
  do {  // at least one look, so that 0 ms asks without waiting
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, ms == 0 ? 0 : 50) <= 0) continue;
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      return true;
    }
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace tcp_agents_test
