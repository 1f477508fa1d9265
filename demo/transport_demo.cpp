// The transport steps of the demo.
//
// The loopback pair is built as a server and a client build their
// connections: each side has a transport (TLS socket), an encoder, a message
// processor, a session, a version checker, a crypto channel and the
// connection that bundles them. One loop on this thread plays both threads
// of each connection: per step it lets the transport move bytes (what the
// transport thread does) and then runs the connection's update step (what
// the owner's thread does).
#include "transport_demo.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "zvk_crypto/crypt_tools.h"
#include "zvk_crypto/cryptopp_ecies.h"
#include "zvk_advanced/der.h"
#include "zvk_net/mp_sockettcp.h"
#include "zvk_net/ssl_certificate.h"
#include "zvk_net/ssl_setup.h"
#include "zvk_io/stream_memory.h"
#include "sw/sw_msg_registry.h"
#include "sw/sw_msgs_lobby.h"
#include "transport_tcp/tcp_connection.h"
#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_msg_processor.h"
#include "transport_tcp/tcp_msg_registry.h"
#include "transport_tcp/tcp_session.h"
#include "transport_tcp/tcp_socket_buffer.h"
#include "transport_tcp/tcp_system_msgs.h"
#include "transport_tcp/tcp_transport.h"
#include "transport_tcp/tcp_version_checker.h"
#include "testing/wait_until.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace zvk_demo {
namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- protocol

// The demo protocol has one application message, a note, of a type that
// travels only through the crypto channel.
enum eDemoType : int32_t { M_DEMO_NOTE = 400 };
constexpr int kDemoGatedFirst = M_DEMO_NOTE;
constexpr int32_t kProtocolVersion = 2;

// Field 0: sequence number (valid when not negative), field 1: text.
class eMsgNote : public xDer::eMsg {
 public:
  eMsgNote() : xDer::eMsg(M_DEMO_NOTE) {}
  static xDer::eMsg* Create() { return new eMsgNote; }

  const char* GetName() const override { return "M_DEMO_NOTE"; }
  bool IsValid() const override { return seq >= 0; }
  void GetLogText(std::string& log) const override {
    xDer::eMsg::GetLogText(log);
    log += (format(", seq/%1%, size/%2%") % seq % static_cast<unsigned>(text.size())).str();
  }
  using xDer::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override {
    xDer::eInt32(seq, 0).Encode(stream);
    xDer::eString(text, 1).Encode(stream);
  }
  int ReadField(const xDer::eValue& header, const uint8_t* bytes, uint32_t available,
                uint32_t& consumed, uint32_t total) override {
    switch (header.GetTag()) {
      case 0: return xDer::DecodeInto<xDer::eInt32>(seq, bytes, available, consumed);
      case 1: return xDer::DecodeInto<xDer::eString>(text, bytes, available, consumed);
    }
    return xDer::kError;
  }

  int32_t seq = 0;
  std::string text;
};

xDer::eMsgEntry<eDemoType> s_note_entry(M_DEMO_NOTE, &eMsgNote::Create);

class eNoteEncoder : public xDer::eMsgEncoder {
 public:
  xDer::eMsg* CreateProtocolMsg(uint32_t type) override {
    return xDer::eMsgEntry<eDemoType>::Create(type);
  }
};

class eNoteVersionChecker : public xDer::eVersionChecker {
 public:
  int32_t GetVersion() const override { return kProtocolVersion; }
};

// Keeps the last note it received.
class eNoteSession : public xTCP::eSession {
 public:
  using xTCP::eSession::eSession;
  int GetCryptedTypeFirst() const override { return kDemoGatedFirst; }
  void DispatchMessage(xTCP::eMsg* msg) override {
    auto* note = dynamic_cast<eMsgNote*>(msg);
    if (note == nullptr) return;  // handshake messages pass by here as well
    last_note_ = eReferencedHolder<eMsgNote>(note);
  }
  eMsgNote* LastNote() const { return last_note_.get(); }

 private:
  eReferencedHolder<eMsgNote> last_note_;
};

// ---------------------------------------------------------------- peer

// One end of the conversation: a connection with all its parts.
class ePeer {
 public:
  ePeer(const std::string& name, int id, xNet::eSSLCryptData* tls, const std::string& keyText) {
    transport = MakeReferenced<xTCP::eTransport>(tls, nullptr, nullptr);
    encoder = MakeReferenced<eNoteEncoder>();
    processor = MakeReferenced<xTCP::eMsgProcessor>(name, id, transport.get(), encoder.get());
    session = MakeReferenced<eNoteSession>(id, processor.get());
    session->SetKeyText(keyText);
    checker = MakeReferenced<eNoteVersionChecker>();
    channel = MakeReferenced<xDer::eCryptoChannel>(processor.get());
    connection = MakeReferenced<xTCP::eConnection>(id, transport.get(), processor.get(),
                                                   session.get(), checker.get(), channel.get(),
                                                   nullptr);
  }
  // The parts go in the reverse order of their making (the members' order).
  ~ePeer() { connection->Detach(); }
  ePeer(const ePeer&) = delete;
  ePeer& operator=(const ePeer&) = delete;

  // The transport thread's share: one read pass and one write pass.
  void Io() {
    transport->Receive();
    transport->Send();
  }
  // One loop step: bytes, then the owner's update step.
  void Step() {
    Io();
    connection->Update();
  }
  bool IsConnected() const { return transport->GetState() == xTCP::eTransport::CONNECTED; }
  bool IsChannelUp() const { return channel->GetState() == xTCP::eCryptoChannel::ESTABLISHED; }
  // The received bytes not decoded yet.
  std::string PendingBytes() {
    xTCP::eSocketBufferIncome& income = transport->GetIncome();
    std::string bytes(income.GetStored(), '\0');
    if (!bytes.empty()) income.Peek(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    return bytes;
  }
  // Length of the complete frame at the start of `bytes`, 0 when none.
  uint32_t FrameLength(const std::string& bytes) {
    uint32_t total = 0;
    const int result = encoder->GetFrameSize(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             static_cast<uint32_t>(bytes.size()), total);
    return result == 1 && total <= bytes.size() ? total : 0;
  }

  eReferencedHolder<xTCP::eTransport> transport;
  eReferencedHolder<eNoteEncoder> encoder;
  eReferencedHolder<xTCP::eMsgProcessor> processor;
  eReferencedHolder<eNoteSession> session;
  eReferencedHolder<eNoteVersionChecker> checker;
  eReferencedHolder<xDer::eCryptoChannel> channel;
  eReferencedHolder<xTCP::eConnection> connection;
};

// ---------------------------------------------------------------- helpers

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs a step until a condition holds, with the demo's short pause between
// steps; false after five seconds.
bool DriveUntil(const std::function<bool()>& done, const std::function<void()>& step) {
  return zvk_testing::PumpUntil(done, step, 5.0, std::chrono::microseconds(100));
}

// The frame of `msg` without a cipher: its plain encoding.
std::string PlainFrame(xTCP::eMsg* msg) {
  eNoteEncoder encoder;
  IO::eMemoryStream_t out(256);
  encoder.Encode(msg, out);
  return out.ToStdString();
}

// The first `count` bytes in hex, "..." when there are more.
std::string HexHead(const std::string& bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < count; ++i) {
    if (i) out += ' ';
    out += ToHex(bytes.substr(i, 1));
  }
  if (bytes.size() > count) out += " ...";
  return out;
}

bool Fail(const char* what) {
  std::printf("FAILED: %s\n", what);
  return false;
}

}  // namespace

bool TransportStep() {
  std::printf("\n== service wire protocol over TLS on 127.0.0.1\n");

  // Server key material: a fresh EC key with a self-signed certificate.
  std::string server_pem;
  std::string client_pem;
  if (!xNet::eSSLCertificateGenerator::Generate(1, server_pem, "", 2, "US", "zvk demo server") ||
      !xNet::eSSLCertificateGenerator::Generate(1, client_pem, "", 2, "US", "zvk demo client")) {
    return Fail("certificate generation");
  }
  auto server_tls = AdoptRef<xNet::eSSLCryptData>(xNet::CreateSSLCryptData(xNet::eSSLSetupInfo(
      true, xNet::SSL_KEY_SOURCE_TEXT, server_pem, true, "", xNet::kSSLMethodTLS, false)));
  if (!server_tls || server_tls->certificate == nullptr) return Fail("server TLS set-up");
  // The client accepts exactly this server's public key.
  const std::string pin = ToHex(xNet::PublicKeySha256(server_tls->certificate));
  xNet::eSSLSetupInfo client_setup(true, xNet::SSL_KEY_SOURCE_TEXT, client_pem, false, "",
                                   xNet::kSSLMethodTLS, false);
  client_setup.pin_sha256 = pin;
  auto client_tls = AdoptRef<xNet::eSSLCryptData>(xNet::CreateSSLCryptData(client_setup));
  if (!client_tls) return Fail("client TLS set-up");
  xNet::SecureClear(server_pem);
  xNet::SecureClear(client_pem);
  std::printf("server certificate: self-signed EC, client pins SHA-256 %s...\n",
              pin.substr(0, 16).c_str());

  const std::string key_text = "the channel key text both ends share";
  ePeer server("DEMO_SERVER", 2, server_tls.get(), key_text);
  ePeer client("DEMO_CLIENT", 1, client_tls.get(), key_text);
  auto step_both = [&] {
    client.Step();
    server.Step();
  };

  // Listen on an ephemeral port, connect, attach the accepted socket.
  xNet::eTCPListenSocket listener;
  if (!listener.Listen(xNet::eAddress("127.0.0.1:0"), 4)) return Fail("listen");
  std::printf("server listens on 127.0.0.1, ephemeral port\n");
  const auto tls_start = Clock::now();
  if (!client.connection->Connect(listener.address, xNet::eAddress(), 0, 0)) return Fail("connect");
  xNet::eSocketHandle handle = xNet::kInvalidSocket;
  xNet::eAddress peer;
  if (!listener.Accept(5'000'000, handle, peer)) return Fail("accept");
  if (!server.connection->AttachSocket(handle, peer, 0, 0)) return Fail("attach");

  // Both transports become CONNECTED once the TLS handshake is over.
  if (!DriveUntil([&] { return client.IsConnected() && server.IsConnected(); }, step_both)) {
    return Fail("TLS handshake");
  }
  const double tls_ms = MillisecondsSince(tls_start);
  std::printf("TLS handshake done in %.1f ms\n", tls_ms);

  // Each end announces its version and accepts only the same one.
  if (!DriveUntil([&] { return client.checker->IsDone() && server.checker->IsDone(); }, step_both) ||
      !client.checker->IsAgreed() || !server.checker->IsAgreed()) {
    return Fail("protocol version check");
  }
  std::printf("protocol version %d agreed by both ends\n", kProtocolVersion);

  // Before the channel exists the gated note is refused.
  auto early = AdoptRef<eMsgNote>(static_cast<eMsgNote*>(eMsgNote::Create()));
  early->seq = 0;
  early->text = "too early";
  const bool early_sent = client.session->Send(early.get());
  std::printf("note before the channel: %s\n", early_sent ? "sent (WRONG)" : "refused");
  if (early_sent) return false;

  // The accepting end starts the channel: SIN, SIN_ACK, ACK.
  const auto channel_start = Clock::now();
  if (!server.session->StartCryptoChannel()) return Fail("channel start");
  if (!DriveUntil([&] { return client.IsChannelUp() && server.IsChannelUp(); }, step_both)) {
    return Fail("crypto channel");
  }
  const double channel_ms = MillisecondsSince(channel_start);
  std::printf("crypto channel SIN -> SIN_ACK -> ACK established in %.1f ms\n", channel_ms);

  // One note from the client through the channel.
  auto note = AdoptRef<eMsgNote>(static_cast<eMsgNote*>(eMsgNote::Create()));
  note->seq = 1;
  note->text = "hello from the client, through the crypto channel";
  const std::string plain = PlainFrame(note.get());
  if (!client.session->Send(note.get())) return Fail("send");

  // Let the client flush its window and the server read the bytes, without
  // decoding them yet, to see the frame as it came off the socket.
  std::string wire;
  if (!DriveUntil([&] { return server.FrameLength(wire = server.PendingBytes()) != 0; },
                 [&] {
                   client.Step();
                   server.Io();
                 })) {
    return Fail("note on the wire");
  }
  wire.resize(server.FrameLength(wire));
  std::printf("plain encoding %3zu bytes: %s\n", plain.size(), HexHead(plain, 16).c_str());
  std::printf("on the wire    %3zu bytes: %s\n", wire.size(), HexHead(wire, 16).c_str());
  const bool differs = wire != plain && wire.find(note->text.substr(0, 16)) == std::string::npos;
  std::printf("wire bytes %s the plain encoding; the text %s in them\n",
              differs ? "differ from" : "EQUAL", differs ? "does not appear" : "APPEARS");
  if (!differs) return false;

  if (!DriveUntil([&] { return server.session->LastNote() != nullptr; }, step_both)) {
    return Fail("note received");
  }
  eMsgNote* got = server.session->LastNote();
  std::printf("server received %s: \"%s\"\n", got->GetLogText().c_str(), got->text.c_str());
  if (got->seq != note->seq || got->text != note->text) return Fail("note content");

  // Orderly close from the client: CLOSED once everything queued has left,
  // then the socket goes with Detach and the server sees the end of the
  // stream.
  client.session->Disconnect();
  if (!DriveUntil([&] { return client.connection->IsClosed(); }, step_both)) {
    return Fail("orderly close");
  }
  client.connection->Detach();
  if (!DriveUntil([&] { return server.connection->IsDisconnected(); }, [&] { server.Step(); })) {
    return Fail("end of stream on the server");
  }
  std::printf("client closed, server saw the connection end\n");

  // A client that pins another key never gets past the TLS handshake.
  xNet::eSSLSetupInfo wrong_setup = client_setup;
  wrong_setup.pin_sha256 = std::string(64, '0');
  auto wrong_tls = AdoptRef<xNet::eSSLCryptData>(xNet::CreateSSLCryptData(wrong_setup));
  if (!wrong_tls) return Fail("second client TLS set-up");
  ePeer wrong_client("DEMO_CLIENT", 3, wrong_tls.get(), key_text);
  ePeer second_server("DEMO_SERVER", 4, server_tls.get(), key_text);
  if (!wrong_client.connection->Connect(listener.address, xNet::eAddress(), 0, 0) ||
      !listener.Accept(5'000'000, handle, peer) ||
      !second_server.connection->AttachSocket(handle, peer, 0, 0)) {
    return Fail("second connection");
  }
  bool ever_connected = false;
  if (!DriveUntil([&] { return wrong_client.transport->GetState() >= xTCP::eTransport::DISCONNECTING; },
                 [&] {
                   wrong_client.Step();
                   second_server.Step();
                   ever_connected = ever_connected || wrong_client.IsConnected();
                 })) {
    return Fail("wrong pin not refused");
  }
  std::printf("a client pinning another key: %s\n",
              ever_connected ? "CONNECTED (WRONG)" : "refused during the TLS handshake");
  listener.Close();
  return !ever_connected;
}

bool ServiceMessageStep() {
  std::printf("\n== one main-service message\n");
  std::string public_pem;
  std::string private_pem;
  if (!xCrypt::GenerateKeyPair(xCrypt::kKeyPairRSA, &public_pem, &private_pem, "", 2048)) {
    return Fail("RSA key pair");
  }
  xNet::SecureClear(private_pem);
  auto connect = AdoptRef(static_cast<xTransportClientSW::eMsgConnect*>(
      xTransportClientSW::MsgCreate(xTransportClientSW::M_CONNECT)));
  if (!connect) return Fail("message creation");
  connect->serviceName = "mail";
  connect->swSlotId = 3;
  connect->clientRSAPublicKey = public_pem;
  connect->localIp = "127.0.0.1";
  connect->deviceName = "demo-host";
  connect->osVersion = "Linux";
  if (!connect->IsValid()) return Fail("message validity");
  const std::string bytes = connect->Encode();
  std::printf("%s: %zu DER bytes, %s\n", connect->GetName(), bytes.size(),
              HexHead(bytes, 8).c_str());
  std::printf("log text: %s\n", connect->GetLogText().c_str());

  // Read back through the registry: the same fields.
  auto back = AdoptRef<xDer::eMsg>(xTransportClientSW::MsgCreate(xTransportClientSW::M_CONNECT));
  uint32_t consumed = 0;
  if (!back || back->ReadFrom(bytes.data(), bytes.size(), &consumed) != xDer::kDone ||
      consumed != bytes.size()) {
    return Fail("decode");
  }
  const bool same = back->GetLogText() == connect->GetLogText() &&
                    static_cast<xTransportClientSW::eMsgConnect*>(back.get())->clientRSAPublicKey ==
                        public_pem;
  std::printf("decoded back: %s\n", same ? "same fields" : "DIFFERENT");
  return same;
}

}  // namespace zvk_demo
