// Test support for the connection tests, the connection fuzz target and the
// connection benchmark: a small protocol with an ungated (300) and two gated
// (400, 401) message types, a recording session, a peer that bundles one
// connection with its parts, a loopback pair of peers (connecting and
// accepted, plain TCP or TLS) driven by a test loop, TLS key material made
// in-process, and a capture of the "transport_tcp" log.
//
// The loop plays both threads of a connection: per step it lets the
// transport move bytes (what the transport thread does), then runs the
// connection's update step (what the owner's thread does).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zvk_advanced/der.h"
#include "zvk_log/log.h"
#include "zvk_log/log_context.h"
#include "zvk_net/mp_sockettcp.h"
#include "zvk_net/ssl_certificate.h"
#include "zvk_net/ssl_setup.h"
#include "zvk_io/stream_memory.h"
#include "transport_tcp/tcp_connection.h"
#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_msg_processor.h"
#include "transport_tcp/tcp_msg_registry.h"
#include "transport_tcp/tcp_ping_sender.h"
#include "transport_tcp/tcp_session.h"
#include "transport_tcp/tcp_socket_buffer.h"
#include "transport_tcp/tcp_system_msgs.h"
#include "transport_tcp/tcp_transport.h"
#include "transport_tcp/tcp_version_checker.h"
#include "testing/log_environment.h"
#include "testing/setting_scope.h"
#include "testing/wait_until.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"
#include "zvk_base/text_functions.h"

namespace tcp_conn_test {

// ---------------------------------------------------------------- protocol

enum eItemType : int32_t {
  M_TEST_PLAIN = 300,      // below the first gated type
  M_TEST_GATED = 400,      // the first gated type
  M_TEST_GATED_MORE = 401,
};

// Field 0: sequence number (int32, valid when not negative), field 1: data.
class eMsgItem : public xDer::eMsg {
 public:
  explicit eMsgItem(int32_t type) : xDer::eMsg(type) {}
  template <int32_t T>
  static xDer::eMsg* Create() {
    return new eMsgItem(T);
  }

  const char* GetName() const override {
    switch (GetType()) {
      case M_TEST_PLAIN: return "M_TEST_PLAIN";
      case M_TEST_GATED: return "M_TEST_GATED";
      default: return "M_TEST_GATED_MORE";
    }
  }
  bool IsValid() const override { return seq >= 0; }
  void GetLogText(std::string& log) const override {
    xDer::eMsg::GetLogText(log);
    log += (format(", seq/%1%, size/%2%") % seq % static_cast<unsigned>(data.size())).str();
  }
  using xDer::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override {
    xDer::eInt32(seq, 0).Encode(stream);
    xDer::eString(data, 1).Encode(stream);
  }
  int ReadField(const xDer::eValue& header, const uint8_t* bytes, uint32_t available,
                uint32_t& consumed, uint32_t total) override {
    switch (header.GetTag()) {
      case 0: return xDer::DecodeInto<xDer::eInt32>(seq, bytes, available, consumed);
      case 1: return xDer::DecodeInto<xDer::eString>(data, bytes, available, consumed);
    }
    return xDer::kError;
  }

  int32_t seq = 0;
  std::string data;
};

inline xDer::eMsgEntry<eItemType> s_plain_entry(M_TEST_PLAIN, &eMsgItem::Create<M_TEST_PLAIN>);
inline xDer::eMsgEntry<eItemType> s_gated_entry(M_TEST_GATED, &eMsgItem::Create<M_TEST_GATED>);
inline xDer::eMsgEntry<eItemType> s_gated_more_entry(M_TEST_GATED_MORE,
                                                     &eMsgItem::Create<M_TEST_GATED_MORE>);

class eItemEncoder : public xDer::eMsgEncoder {
 public:
  xDer::eMsg* CreateProtocolMsg(uint32_t type) override {
    return xDer::eMsgEntry<eItemType>::Create(type);
  }
};

class eItemVersionChecker : public xDer::eVersionChecker {
 public:
  explicit eItemVersionChecker(int32_t version) : version_(version) {}
  int32_t GetVersion() const override { return version_; }

 private:
  int32_t version_;
};

// A new item with one reference.
inline eMsgItem* Item(int32_t type, int32_t seq, const std::string& data = std::string()) {
  auto* msg = new eMsgItem(type);
  msg->seq = seq;
  msg->data = data;
  return msg;
}

// A new system message with one reference.
inline xTCP::eMsg* SystemMsg(uint32_t type, const std::string& secret = std::string()) {
  xDer::eMsg* msg = xDer::CreateSystemMsg(type);
  if (auto* with_secret = dynamic_cast<xDer::eMsgSystemSecret*>(msg)) with_secret->secret = secret;
  return msg;
}

inline xTCP::eMsg* VersionMsg(int32_t version) {
  auto* msg = static_cast<xDer::eMsgSystemProtocolVersion*>(
      xDer::CreateSystemMsg(xDer::M_SYSTEM_PROTOCOL_VERSION));
  msg->version = version;
  return msg;
}

// The frame of `msg` under `cipher` (none: the plain encoding).
inline std::string Frame(xTCP::eMsg* msg, xCrypt::eECIES* cipher = nullptr) {
  eItemEncoder encoder;
  encoder.SetCipher(cipher);
  IO::eMemoryStream_t out(256);
  encoder.Encode(msg, out);
  return out.ToStdString();
}

// ---------------------------------------------------------------- session

// Records every notification and keeps every received message.
class eRecordingSession : public xTCP::eSession {
 public:
  eRecordingSession(int id, xTCP::eMsgProcessor* processor, int gatedFirst, bool startChannel)
      : xTCP::eSession(id, processor), gated_first_(gatedFirst), start_channel_(startChannel) {}
  ~eRecordingSession() override { ClearReceived(); }

  int GetCryptedTypeFirst() const override { return gated_first_; }
  void OnConnecting() override { Note("connecting"); }
  void OnConnected() override {
    Note("connected");
    if (start_channel_) start_result = StartCryptoChannel();
  }
  void OnDisconnected() override { Note("disconnected"); }
  void OnChannelUp() override { Note("channel up"); }
  void DispatchMessage(xTCP::eMsg* msg) override {
    std::lock_guard<std::mutex> guard(lock_);
    received_.emplace_back(msg);
    if (on_message) on_message(msg);
  }

  // Every notification so far, in order.
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }
  int Count(const std::string& event) const {
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (const auto& e : events_) n += e == event ? 1 : 0;
    return n;
  }
  // Types of the received messages in order.
  std::vector<int32_t> ReceivedTypes() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<int32_t> types;
    for (const eReferencedHolder<xTCP::eMsg>& msg : received_) types.push_back(msg->GetType());
    return types;
  }
  // Sequence numbers of the received items (all item types).
  std::vector<int32_t> ReceivedSeqs() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<int32_t> seqs;
    for (const eReferencedHolder<xTCP::eMsg>& msg : received_) {
      if (auto* item = dynamic_cast<eMsgItem*>(msg.get())) seqs.push_back(item->seq);
    }
    return seqs;
  }
  int ReceivedCount(int32_t type) const {
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (const eReferencedHolder<xTCP::eMsg>& msg : received_) n += msg->GetType() == type ? 1 : 0;
    return n;
  }
  size_t ReceivedTotal() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_.size();
  }
  // The last received item, or null (the session keeps the reference).
  eMsgItem* LastItem() const {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = received_.rbegin(); it != received_.rend(); ++it) {
      if (auto* item = dynamic_cast<eMsgItem*>(it->get())) return item;
    }
    return nullptr;
  }
  void ClearReceived() {
    std::lock_guard<std::mutex> guard(lock_);
    received_.clear();
  }
  void ClearEvents() {
    std::lock_guard<std::mutex> guard(lock_);
    events_.clear();
  }

  void SetStartChannel(bool start) { start_channel_ = start; }

  bool start_result = false;
  // Called for every dispatched message (on the driving thread).
  std::function<void(xTCP::eMsg*)> on_message;

 private:
  void Note(const std::string& event) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(event);
  }

  int gated_first_;
  bool start_channel_;
  mutable std::mutex lock_;
  std::vector<std::string> events_;
  std::vector<eReferencedHolder<xTCP::eMsg>> received_;
};

// ---------------------------------------------------------------- peer

struct ePeerConfig {
  bool version_checker = true;
  int32_t version = 2;
  bool crypto_channel = true;
  float ping_period = 0.0f;  // 0: no ping sender
  int gated_first = M_TEST_GATED;
  bool start_channel = false;  // the session starts the channel when connected
  std::string key_text = "the channel key text of the loopback tests";
};

// One connection with all its parts, built as a client or server builds it.
class ePeer {
 public:
  ePeer(const std::string& name, int id, const ePeerConfig& config, xNet::eSSLCryptData* tls,
        eThreadBreaker* breaker = nullptr)
      : config_(config) {
    transport = Keep(held_transport_, MakeReferenced<xTCP::eTransport>(tls, breaker, nullptr));
    encoder = Keep(held_encoder_, MakeReferenced<eItemEncoder>());
    processor = Keep(held_processor_, MakeReferenced<xTCP::eMsgProcessor>(name, id, transport, encoder));
    session = Keep(held_session_, MakeReferenced<eRecordingSession>(id, processor, config.gated_first,
                                                                    config.start_channel));
    session->SetKeyText(config.key_text);
    if (config.version_checker) {
      checker = Keep(held_checker_, MakeReferenced<eItemVersionChecker>(config.version));
    }
    if (config.crypto_channel) {
      channel = Keep(held_channel_, MakeReferenced<xDer::eCryptoChannel>(processor));
    }
    if (config.ping_period > 0) {
      pinger = Keep(held_pinger_, MakeReferenced<xDer::ePingSender>(config.ping_period));
    }
    connection = Keep(held_connection_, MakeReferenced<xTCP::eConnection>(
                                            id, transport, processor, session, checker, channel, pinger));
  }
  // Detaches; the holders then release the connection first and the
  // transport last.
  ~ePeer() { connection->Detach(); }
  ePeer(const ePeer&) = delete;
  ePeer& operator=(const ePeer&) = delete;

  // What the transport thread does for one poll result.
  void Io() {
    transport->Receive();
    transport->Send();
  }
  // One loop step: bytes, then the owner's update step.
  void Step() {
    Io();
    connection->Update();
  }

  int State() const { return transport->GetState(); }
  int ChannelState() const { return channel != nullptr ? channel->GetState() : -1; }
  int CheckerState() const { return checker != nullptr ? checker->GetState() : -1; }
  // The received bytes not decoded yet.
  std::string PendingBytes() {
    xTCP::eSocketBufferIncome& income = transport->GetIncome();
    std::string bytes(income.GetStored(), '\0');
    if (!bytes.empty()) income.Peek(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    return bytes;
  }

  // The parts, for the tests to use (not owned: the holders below keep them).
  xTCP::eTransport* transport = nullptr;
  eItemEncoder* encoder = nullptr;
  xTCP::eMsgProcessor* processor = nullptr;
  eRecordingSession* session = nullptr;
  eItemVersionChecker* checker = nullptr;
  xDer::eCryptoChannel* channel = nullptr;
  xDer::ePingSender* pinger = nullptr;
  xTCP::eConnection* connection = nullptr;

 private:
  // Stores the holder and hands out the pointer it holds.
  template <class T>
  static T* Keep(eReferencedHolder<T>& slot, eReferencedHolder<T> part) {
    slot = std::move(part);
    return slot.get();
  }

  ePeerConfig config_;
  eReferencedHolder<xTCP::eTransport> held_transport_;
  eReferencedHolder<eItemEncoder> held_encoder_;
  eReferencedHolder<xTCP::eMsgProcessor> held_processor_;
  eReferencedHolder<eRecordingSession> held_session_;
  eReferencedHolder<eItemVersionChecker> held_checker_;
  eReferencedHolder<xDer::eCryptoChannel> held_channel_;
  eReferencedHolder<xDer::ePingSender> held_pinger_;
  eReferencedHolder<xTCP::eConnection> held_connection_;
};

// ---------------------------------------------------------------- TLS

// Key material of a server (key and self-signed certificate) and of a client
// that pins the server's public key; made once per process.
class eTlsMaterial {
 public:
  static eTlsMaterial& Get() {
    static eTlsMaterial material;
    return material;
  }
  xNet::eSSLCryptData* server = nullptr;
  xNet::eSSLCryptData* client = nullptr;

 private:
  eTlsMaterial() {
    std::string server_pem;
    std::string client_pem;
    if (!xNet::eSSLCertificateGenerator::Generate(1, server_pem, "", 2, "US", "zvk loopback")) return;
    if (!xNet::eSSLCertificateGenerator::Generate(1, client_pem, "", 2, "US", "zvk client")) return;
    server = xNet::CreateSSLCryptData(
        xNet::eSSLSetupInfo(true, xNet::SSL_KEY_SOURCE_TEXT, server_pem, true, "", xNet::kSSLMethodTLS, false));
    if (server == nullptr || server->certificate == nullptr) return;
    xNet::eSSLSetupInfo client_setup(true, xNet::SSL_KEY_SOURCE_TEXT, client_pem, false, "",
                                     xNet::kSSLMethodTLS, false);
    // The client accepts exactly this server's key.
    client_setup.pin_sha256 = ToHex(xNet::PublicKeySha256(server->certificate));
    client = xNet::CreateSSLCryptData(client_setup);
  }
};

// ---------------------------------------------------------------- loopback

// A connecting peer ("client", id 1) and a peer on the accepted socket
// ("server", id 2) over 127.0.0.1.
class eLoopback {
 public:
  eLoopback(const ePeerConfig& clientConfig, const ePeerConfig& serverConfig, bool tls)
      : tls_(tls), client_config_(clientConfig), server_config_(serverConfig) {
    client = std::make_unique<ePeer>("CLIENT", 1, clientConfig, tls ? eTlsMaterial::Get().client : nullptr);
    server = std::make_unique<ePeer>("SERVER", 2, serverConfig, tls ? eTlsMaterial::Get().server : nullptr);
    listener_.Listen(xNet::eAddress("127.0.0.1:0"), 8);
  }

  // Connects the client and attaches the accepted socket to the server.
  bool Open() { return OpenWith(*client, *server); }

  // The same for a given pair (a reconnect, or a fresh server peer).
  bool OpenWith(ePeer& connecting, ePeer& accepting) {
    if (!connecting.connection->Connect(listener_.address, xNet::eAddress(), 0, 0)) return false;
    xNet::eSocketHandle handle = xNet::kInvalidSocket;
    xNet::eAddress peer;
    if (!listener_.Accept(5'000'000, handle, peer)) return false;
    return accepting.connection->AttachSocket(handle, peer, 0, 0);
  }

  // A fresh server peer for a second accepted connection.
  void ReplaceServer() {
    server = std::make_unique<ePeer>("SERVER", 2, server_config_, tls_ ? eTlsMaterial::Get().server : nullptr);
  }

  // One loop step of both peers.
  void Step() {
    client->Step();
    server->Step();
  }
  // Steps until `done` holds; false after `seconds` (a broken test only).
  bool StepUntil(const std::function<bool()>& done, double seconds = zvk_testing::kWaitSeconds) {
    return zvk_testing::PumpUntil(done, [this] { Step(); }, seconds, std::chrono::microseconds(200));
  }
  // Steps `n` times.
  void Pump(int n) {
    for (int i = 0; i < n; ++i) {
      Step();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  // Both transports CONNECTED and, where present, both version checks agreed.
  bool PumpConnected() {
    return StepUntil([&] {
      return client->State() == xTCP::eTransport::CONNECTED &&
             server->State() == xTCP::eTransport::CONNECTED &&
             (client->checker == nullptr || client->checker->IsAgreed()) &&
             (server->checker == nullptr || server->checker->IsAgreed());
    });
  }
  // Both channels established.
  bool PumpChannelUp() {
    return StepUntil([&] {
      return client->ChannelState() == xTCP::eCryptoChannel::ESTABLISHED &&
             server->ChannelState() == xTCP::eCryptoChannel::ESTABLISHED;
    });
  }

  const xNet::eAddress& ListenAddress() const { return listener_.address; }
  xNet::eTCPListenSocket& Listener() { return listener_; }

  std::unique_ptr<ePeer> client;
  std::unique_ptr<ePeer> server;

 private:
  bool tls_;
  ePeerConfig client_config_;
  ePeerConfig server_config_;
  xNet::eTCPListenSocket listener_;
};

// ---------------------------------------------------------------- log

// Makes the log context ready once per process (settings loaded, every
// kind allowed); call from the main thread before the first test.
using zvk_testing::PrepareLogContext;

// The "transport_tcp" lines written while it exists (through a view
// destination). Read it on the thread that writes, or after that thread
// has stopped.
class eTransportLogCapture {
 public:
  eTransportLogCapture() : dst_("log_transport_tcp_dst", eBinary(LOG_DST_VIEW)) {
    PrepareLogContext();
    const eReferencedHolder<eLogSubContextView> sub = MakeReferenced<eLogSubContextView>(&view_);
    eLogContext::Get()->SetSubContext(sub.get());
  }
  ~eTransportLogCapture() { eLogContext::Get()->UnsetSubContext(LOG_DST_VIEW); }
  eTransportLogCapture(const eTransportLogCapture&) = delete;
  eTransportLogCapture& operator=(const eTransportLogCapture&) = delete;

  std::string Text() const { return view_.str(); }
  // Number of lines that contain `part`.
  int Count(const std::string& part) const {
    std::istringstream in(view_.str());
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  bool Has(const std::string& part) const { return Count(part) > 0; }
  void Clear() { view_.str(std::string()); }

 private:
  zvk_testing::SettingScope<eBinary> dst_;
  std::ostringstream view_;
};

}  // namespace tcp_conn_test
