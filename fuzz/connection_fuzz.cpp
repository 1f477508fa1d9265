// links: transport_tcp
//
// A connection with a version checker, a crypto channel and a ping sender
// attached to an accepted loopback socket, fed random byte chunks as if the
// peer had sent them. The session answers every item it receives, so the
// crypto window and the gate are exercised as well.
//
// Input: one mode byte, then chunks of [length][kind][length bytes].
//  - mode bit 0: a valid version announcement arrives first;
//  - mode bit 1 (with bit 0): the harness plays the initiator of a real
//    channel exchange first, so that later chunks can reach the established
//    channel;
//  - kind bit 0 clear: the bytes go to the receive buffer as they are;
//  - kind bit 0 set: the bytes are the body of a frame whose type the rest
//    of the kind byte picks; once the channel is up the body is encrypted
//    with the channel cipher, as the peer would.
// After every chunk the connection runs one step.
//
// Checked: nothing reaches the session once the version check or the
// channel has failed; a gated type never reaches it before the channel is
// up; every message it gets is valid.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_ecies.h"
#include "zvk_advanced/der.h"
#include "zvk_io/stream_memory.h"
#include "transport_tcp/tcp_connection_test_support.h"
#include "zvk_base/text_functions.h"

namespace {

using namespace tcp_conn_test;

void Check(bool condition) {
  if (!condition) std::abort();
}

const char kKey[] = "the channel key text of the loopback tests";

const uint32_t kFrameTypes[] = {M_TEST_PLAIN,
                                M_TEST_GATED,
                                M_TEST_GATED_MORE,
                                xDer::M_SYSTEM_PROTOCOL_VERSION,
                                xDer::M_SYSTEM_PING,
                                xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN,
                                xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK,
                                xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK,
                                65005,
                                299};

// What every run shares: the listener and the initiator's producer output.
struct Fixture {
  Fixture() : initiator(kKey, 1) {
    // Log lines would wait for a log context that never comes; drop them.
    SetupSetValue("logs_on", false, false);
    cmLog_SetsLoaded().Post();
    Check(listener.Listen(xNet::eAddress("127.0.0.1:0"), 16));
    std::vector<uint8_t> out(initiator.GetOutputSize());
    Check(!out.empty() && initiator.GetOutput(out.data(), static_cast<unsigned>(out.size())) == out.size());
    sin_hex = ToHex(out.data(), out.size());
  }
  xNet::eTCPListenSocket listener;
  xCrypt::eECIESAdvancedProducer initiator;
  std::string sin_hex;
};

Fixture& GetFixture() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

// The raw end of the loopback connection: what the connection sends.
class RawEnd {
 public:
  explicit RawEnd(const xNet::eAddress& address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    address.ToSockAddr(addr);
    ok_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawEnd() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  // Appends what arrived to `received` (waiting up to `ms` for the first).
  void Read(std::string& received, int ms = 0) {
    char buffer[8192];
    for (;;) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, ms) <= 0) return;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      received.append(buffer, static_cast<size_t>(n));
      ms = 0;
    }
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

std::string FrameOf(uint32_t type, const std::string& body) {
  IO::eMemoryStream_t out(body.size() + 16);
  xDer::EncodeIdentifier(out, xDer::APPLICATION, false, type);
  xDer::EncodeLength(out, static_cast<uint32_t>(body.size()));
  if (!body.empty()) out.Write(body.data(), body.size());
  return out.ToStdString();
}

std::string EncodedMsg(xTCP::eMsg* msg) {
  std::string frame = Frame(msg);
  msg->Release();
  return frame;
}

class Run {
 public:
  Run() : raw_(GetFixture().listener.address) {
    ePeerConfig config;
    config.ping_period = 0.0005f;
    peer_ = std::make_unique<ePeer>("FUZZ", 7, config, nullptr);
    Check(raw_.ok());
    xNet::eSocketHandle handle = xNet::kInvalidSocket;
    xNet::eAddress remote;
    Check(GetFixture().listener.Accept(1'000'000, handle, remote));
    Check(peer_->connection->AttachSocket(handle, remote, 0, 0));
    peer_->session->on_message = [this](xTCP::eMsg* msg) { OnMessage(msg); };
    peer_->Step();
  }
  ~Run() {
    peer_->session->on_message = nullptr;
    peer_.reset();
  }

  void Feed(const std::string& bytes) {
    if (!bytes.empty()) peer_->transport->GetIncome().Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Step();
  }

  // The peer's side of a real exchange, with this run's connection as the
  // responder. False when the connection did not answer.
  bool Handshake() {
    keep_sent_ = true;
    sent_.clear();
    Feed(EncodedMsg(SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN, GetFixture().sin_hex)));
    keep_sent_ = false;
    std::string sent;
    sent.swap(sent_);
    eItemEncoder decoder;
    std::string secret;
    for (int attempt = 0; attempt < 50 && secret.empty(); ++attempt) {
      raw_.Read(sent, 10);
      size_t offset = 0;
      while (offset < sent.size()) {
        xTCP::eMsg* msg = nullptr;
        uint32_t used = 0;
        if (!decoder.Decode(reinterpret_cast<const uint8_t*>(sent.data()) + offset,
                            static_cast<uint32_t>(sent.size() - offset), used, msg) ||
            msg == nullptr) {
          break;
        }
        offset += used;
        if (auto* ack = dynamic_cast<xDer::eMsgSystemCryptoChannelSinAck*>(msg)) secret = ack->secret;
        msg->Release();
      }
    }
    if (secret.empty()) return false;
    std::string peer = HexToString(secret);
    if (!GetFixture().initiator.ProcessPeerData(cipher_, peer.data(), static_cast<unsigned>(peer.size()))) {
      return false;
    }
    Feed(EncodedMsg(SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK)));
    return peer_->channel->IsEstablished();
  }

  // A frame of `type` with `body`, encrypted once the channel is up.
  std::string MakeFrame(uint32_t type, const std::string& body) {
    if (cipher_ == nullptr || body.empty() || !peer_->channel->IsEstablished()) return FrameOf(type, body);
    std::string encrypted(cipher_->GetEncryptedSize(static_cast<unsigned>(body.size())), '\0');
    const unsigned n = cipher_->Encrypt(encrypted.data(), static_cast<unsigned>(encrypted.size()), body.data(),
                                        static_cast<unsigned>(body.size()));
    encrypted.resize(n);
    return FrameOf(type, encrypted);
  }

  // Reads what the connection sent; kept only while the handshake needs it.
  void Drain() {
    raw_.Read(sent_);
    if (!keep_sent_) sent_.clear();
  }

 private:
  void Step() {
    peer_->Step();
    if (peer_->checker->IsFailed() || peer_->ChannelState() == xTCP::eCryptoChannel::FAILED) broken_ = true;
    Drain();
  }

  void OnMessage(xTCP::eMsg* msg) {
    // Nothing passes a peer that broke the protocol, nor a connection that
    // has ended.
    Check(!broken_);
    Check(!peer_->checker->IsFailed());
    Check(peer_->ChannelState() != xTCP::eCryptoChannel::FAILED);
    Check(!peer_->session->IsClosed());
    Check(peer_->checker->IsAgreed());
    Check(msg->IsValid());
    const uint32_t type = static_cast<uint32_t>(msg->GetType());
    const bool system = type >= xDer::kSystemMsgTypeFirst && type <= xDer::kSystemMsgTypeLast;
    if (!system && type >= M_TEST_GATED) Check(peer_->channel->IsEstablished());
    // Answer items, gated or not, through the gate and the window.
    if (auto* item = dynamic_cast<eMsgItem*>(msg)) {
      eMsgItem* reply = Item(item->seq % 2 ? M_TEST_GATED : M_TEST_PLAIN, item->seq, item->data.substr(0, 64));
      peer_->session->Send(reply);
      reply->Release();
    }
  }

  RawEnd raw_;
  std::unique_ptr<ePeer> peer_;
  std::unique_ptr<xCrypt::eECIES> cipher_;
  std::string sent_;
  bool keep_sent_ = false;
  bool broken_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  Run run;
  if (mode & 1) run.Feed(EncodedMsg(VersionMsg(2)));
  if ((mode & 3) == 3 && !run.Handshake()) std::abort();
  size_t offset = 1;
  while (offset + 2 <= size) {
    const size_t length = data[offset];
    const uint8_t kind = data[offset + 1];
    offset += 2;
    const size_t n = length < size - offset ? length : size - offset;
    const std::string bytes(reinterpret_cast<const char*>(data + offset), n);
    offset += n;
    if (kind & 1) {
      const uint32_t type = kFrameTypes[(kind >> 1) % (sizeof kFrameTypes / sizeof kFrameTypes[0])];
      run.Feed(run.MakeFrame(type, bytes));
    } else {
      run.Feed(bytes);
    }
  }
  return 0;
}
