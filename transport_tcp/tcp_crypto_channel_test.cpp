// The crypto channel against a scripted peer: a connection without a channel
// of its own whose test code sends the handshake messages (made with the
// ECIES producer directly) and anything else, in any order. Covers the
// responder and initiator flows, the per-step flush of held messages, the
// window limit, and every handshake message that comes in a state that does
// not expect it.
#include <gtest/gtest.h>

#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_ecies.h"
#include "transport_tcp/tcp_connection_test_support.h"
#include "transport_tcp/tcp_settings.h"
#include "zvk_io/stream_memory.h"
#include "testing/setting_scope.h"

namespace {

using namespace tcp_conn_test;
using xTCP::eCryptoChannel;
using xTCP::eTransport;

const char kKey[] = "the channel key text of the loopback tests";

// Lower-case hex of a producer's output.
std::string OutputHex(xCrypt::eECIESAdvancedProducer& producer) {
  std::vector<uint8_t> out(producer.GetOutputSize());
  EXPECT_EQ(producer.GetOutput(out.data(), static_cast<unsigned>(out.size())), out.size());
  return ToHex(out.data(), out.size());
}

class CryptoChannelTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { PrepareLogContext(); }

  // The real channel on the connecting side (responder unless told), and a
  // scripted accepting peer with a version checker but no channel.
  void Open(bool clientStarts = false, int gated_first = M_TEST_GATED) {
    ePeerConfig client;
    client.start_channel = clientStarts;
    client.gated_first = gated_first;
    ePeerConfig scripted;
    scripted.crypto_channel = false;
    loop_ = std::make_unique<eLoopback>(client, scripted, false);
    client_ = loop_->client.get();
    scripted_ = loop_->server.get();
    // Keep the secret of the last handshake message the scripted side got.
    last_secret_.clear();
    scripted_->session->on_message = [this](xTCP::eMsg* msg) {
      if (auto* secret = dynamic_cast<xDer::eMsgSystemSecret*>(msg)) last_secret_ = secret->secret;
    };
    ASSERT_TRUE(loop_->Open());
    ASSERT_TRUE(loop_->PumpConnected());
  }

  // Scripted sends (no gate, no window).
  bool ScriptSend(xTCP::eMsg* msg) { return xTCP::SendCreated(*scripted_->session, msg); }
  bool ScriptSin(const std::string& hex) { return ScriptSend(SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN, hex)); }

  // Steps the scripted side and the client's transport until `done`; the
  // client runs full steps.
  bool Pump(const std::function<bool()>& done) { return loop_->StepUntil(done); }

  // Plays the initiator up to the client's SIN_ACK; returns the scripted
  // side's cipher made from it (null on failure).
  std::unique_ptr<xCrypt::eECIES> ScriptHandshakeToSinAck() {
    producer_ = std::make_unique<xCrypt::eECIESAdvancedProducer>(kKey, 1);
    EXPECT_TRUE(ScriptSin(OutputHex(*producer_)));
    EXPECT_TRUE(Pump([&] { return scripted_->session->ReceivedCount(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK) == 1; }));
    EXPECT_EQ(client_->ChannelState(), eCryptoChannel::SIN_ACK_SENT);
    std::string peer = HexToString(last_secret_);
    std::unique_ptr<xCrypt::eECIES> cipher;
    EXPECT_TRUE(producer_->ProcessPeerData(cipher, peer.data(), static_cast<unsigned>(peer.size())));
    return cipher;
  }

  // Steps only the client (after the scripted side's bytes are on the way)
  // until its channel state is `state`.
  bool ClientUntil(int state) {
    return Pump([&] { return client_->ChannelState() == state; });
  }

  std::unique_ptr<eLoopback> loop_;
  ePeer* client_ = nullptr;
  ePeer* scripted_ = nullptr;
  std::string last_secret_;
  std::unique_ptr<xCrypt::eECIESAdvancedProducer> producer_;
};

TEST_F(CryptoChannelTest, ResponderFlushesHeldMessagesTenPerStepInOrderAndEncrypted) {
  Open();
  std::unique_ptr<xCrypt::eECIES> cipher = ScriptHandshakeToSinAck();
  ASSERT_NE(cipher, nullptr);
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(xTCP::SendCreated(*client_->session, Item(M_TEST_PLAIN, i)));
  EXPECT_EQ(client_->channel->GetWindowCount(), 25u);
  // Not established yet: nothing keeps an orderly close waiting.
  EXPECT_TRUE(client_->channel->IsWindowDrained());

  ASSERT_TRUE(ScriptSend(SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK)));
  // From now on the scripted side reads with the channel cipher.
  scripted_->encoder->SetCipher(cipher.get());
  // The client's step that takes ACK flushes nothing yet (the flush runs
  // first); each later step sends at most ten.
  ASSERT_TRUE(loop_->StepUntil([&] {
    scripted_->Io();
    client_->Step();
    return client_->ChannelState() == eCryptoChannel::ESTABLISHED;
  }));
  EXPECT_EQ(client_->session->Count("channel up"), 1);
  std::vector<size_t> counts;
  for (int step = 0; step < 3; ++step) {
    client_->Step();
    counts.push_back(client_->channel->GetWindowCount());
  }
  EXPECT_EQ(counts, (std::vector<size_t>{15, 5, 0}));
  EXPECT_TRUE(client_->channel->IsWindowDrained());
  ASSERT_TRUE(Pump([&] { return scripted_->session->ReceivedSeqs().size() == 25; }));
  std::vector<int32_t> expected;
  for (int i = 0; i < 25; ++i) expected.push_back(i);
  EXPECT_EQ(scripted_->session->ReceivedSeqs(), expected);

  // The scripted side's encrypted messages decode at the client.
  ASSERT_TRUE(ScriptSend(Item(M_TEST_GATED, 99, "secret body")));
  ASSERT_TRUE(Pump([&] { return client_->session->ReceivedCount(M_TEST_GATED) == 1; }));
  EXPECT_EQ(client_->session->LastItem()->data, "secret body");
  scripted_->encoder->SetCipher(nullptr);
}

// Key pairs made ahead of the SIN answer it only for the key text they were
// made for: made for an earlier text they are dropped and the SIN makes its
// own (a channel from the wrong ones could never agree). Either way the
// channel comes up and carries the peer's encrypted messages; nothing is
// prepared outside state 0 or without a key text.
TEST_F(CryptoChannelTest, AnAnswerPreparedAheadServesOnlyItsOwnKeyText) {
  const struct {
    const char* what;
    const char* prepared_for;
  } cases[] = {{"the same key text", kKey}, {"an earlier key text", "an earlier key text"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    client_->session->SetKeyText("");
    EXPECT_FALSE(client_->session->PrepareCryptoChannelAnswer());
    client_->session->SetKeyText(c.prepared_for);
    ASSERT_TRUE(client_->session->PrepareCryptoChannelAnswer());
    EXPECT_TRUE(client_->channel->IsAnswerPrepared());
    client_->session->SetKeyText(kKey);
    std::unique_ptr<xCrypt::eECIES> cipher = ScriptHandshakeToSinAck();
    ASSERT_NE(cipher, nullptr);
    EXPECT_FALSE(client_->channel->IsAnswerPrepared());
    EXPECT_FALSE(client_->session->PrepareCryptoChannelAnswer());
    ASSERT_TRUE(ScriptSend(SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK)));
    scripted_->encoder->SetCipher(cipher.get());
    ASSERT_TRUE(ClientUntil(eCryptoChannel::ESTABLISHED));
    ASSERT_TRUE(ScriptSend(Item(M_TEST_GATED, 7, "sealed for the prepared answer")));
    ASSERT_TRUE(Pump([&] { return client_->session->ReceivedCount(M_TEST_GATED) == 1; }));
    EXPECT_EQ(client_->session->LastItem()->data, "sealed for the prepared answer");
    scripted_->encoder->SetCipher(nullptr);
  }
}

TEST_F(CryptoChannelTest, InitiatorSendsAckInTheClearThenEncrypts) {
  Open(/*clientStarts=*/true);
  ASSERT_TRUE(Pump([&] { return scripted_->session->ReceivedCount(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN) == 1; }));
  EXPECT_EQ(client_->ChannelState(), eCryptoChannel::SIN_SENT);
  // Held while the exchange runs.
  ASSERT_TRUE(xTCP::SendCreated(*client_->session, Item(M_TEST_GATED, 1, "after the channel")));
  EXPECT_EQ(client_->channel->GetWindowCount(), 1u);

  xCrypt::eECIESAdvancedProducer responder(kKey, 0);
  std::string peer = HexToString(last_secret_);
  std::unique_ptr<xCrypt::eECIES> cipher;
  ASSERT_TRUE(responder.ProcessPeerData(cipher, peer.data(), static_cast<unsigned>(peer.size())));
  ASSERT_TRUE(ScriptSend(SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK, OutputHex(responder))));
  ASSERT_TRUE(Pump([&] { return scripted_->session->ReceivedCount(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK) == 1; }));
  EXPECT_EQ(client_->ChannelState(), eCryptoChannel::ESTABLISHED);
  EXPECT_EQ(client_->session->Count("channel up"), 1);
  // ACK itself was decoded in the clear; what follows needs the cipher.
  scripted_->encoder->SetCipher(cipher.get());
  ASSERT_TRUE(Pump([&] { return scripted_->session->ReceivedCount(M_TEST_GATED) == 1; }));
  EXPECT_EQ(scripted_->session->LastItem()->data, "after the channel");
  // Up, with nothing held: a message leaves at once instead of waiting in
  // the window for the next receive step.
  ASSERT_TRUE(client_->channel->IsWindowDrained());
  ASSERT_TRUE(xTCP::SendCreated(*client_->session, Item(M_TEST_GATED, 2, "at once")));
  EXPECT_EQ(client_->channel->GetWindowCount(), 0u);
  ASSERT_TRUE(Pump([&] { return scripted_->session->ReceivedCount(M_TEST_GATED) == 2; }));
  EXPECT_EQ(scripted_->session->LastItem()->data, "at once");
  scripted_->encoder->SetCipher(nullptr);
}

// A peer that breaks the exchange: the channel fails at once, the transport
// closes, and nothing of what the peer sent from that point on reaches the
// session - not the offending message, not the frames behind it.
TEST_F(CryptoChannelTest, HandshakeMessagesOutOfOrderFailTheChannel) {
  struct Case {
    const char* name;
    std::function<void(CryptoChannelTest&)> script;
  };
  const std::vector<Case> cases = {
      {"ACK before anything",
       [](CryptoChannelTest& t) { t.ScriptSend(SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK)); }},
      {"SIN_ACK to a responder",
       [](CryptoChannelTest& t) {
         xCrypt::eECIESAdvancedProducer other(kKey, 0);
         t.ScriptSend(SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK, OutputHex(other)));
       }},
      {"SIN one byte short",
       [](CryptoChannelTest& t) {
         xCrypt::eECIESAdvancedProducer initiator(kKey, 1);
         const std::string hex = OutputHex(initiator);
         t.ScriptSin(hex.substr(0, hex.size() - 2));
       }},
      {"SIN one byte long",
       [](CryptoChannelTest& t) {
         xCrypt::eECIESAdvancedProducer initiator(kKey, 1);
         t.ScriptSin(OutputHex(initiator) + "00");
       }},
      {"SIN with a damaged signature",
       [](CryptoChannelTest& t) {
         xCrypt::eECIESAdvancedProducer initiator(kKey, 1);
         std::string hex = OutputHex(initiator);
         hex[hex.size() - 10] = hex[hex.size() - 10] == '0' ? '1' : '0';
         t.ScriptSin(hex);
       }},
      {"SIN under another key text",
       [](CryptoChannelTest& t) {
         xCrypt::eECIESAdvancedProducer initiator("another key text", 1);
         t.ScriptSin(OutputHex(initiator));
       }},
      {"gated message after SIN, before ACK",
       [](CryptoChannelTest& t) {
         xCrypt::eECIESAdvancedProducer initiator(kKey, 1);
         t.ScriptSin(OutputHex(initiator));
         t.ScriptSend(Item(M_TEST_GATED, 1));
       }},
      {"gated message before SIN",
       [](CryptoChannelTest& t) { t.ScriptSend(Item(M_TEST_GATED_MORE, 1)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    c.script(*this);
    // An ungated message right behind the offending one.
    ScriptSend(Item(M_TEST_PLAIN, 2));
    ASSERT_TRUE(Pump([&] {
      return client_->ChannelState() == eCryptoChannel::FAILED || client_->State() != eTransport::CONNECTED;
    }));
    EXPECT_EQ(client_->ChannelState(), eCryptoChannel::FAILED);
    EXPECT_EQ(client_->encoder->GetCipher(), nullptr);
    EXPECT_EQ(client_->State(), eTransport::DISCONNECTING);
    ASSERT_TRUE(Pump([&] { return client_->State() == eTransport::DISCONNECTED; }));
    EXPECT_EQ(client_->session->ReceivedCount(M_TEST_GATED), 0);
    EXPECT_EQ(client_->session->ReceivedCount(M_TEST_GATED_MORE), 0);
    EXPECT_EQ(client_->session->ReceivedCount(M_TEST_PLAIN), 0);
    EXPECT_EQ(client_->ChannelState(), eCryptoChannel::NONE);
    loop_.reset();
  }
}

TEST_F(CryptoChannelTest, SecondSinWhileEstablishedFailsWithoutReplacingTheCipher) {
  Open();
  std::unique_ptr<xCrypt::eECIES> cipher = ScriptHandshakeToSinAck();
  ASSERT_NE(cipher, nullptr);
  ASSERT_TRUE(ScriptSend(SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK)));
  scripted_->encoder->SetCipher(cipher.get());
  ASSERT_TRUE(ClientUntil(eCryptoChannel::ESTABLISHED));
  xCrypt::eECIES* in_use = client_->channel->GetCipher();
  ASSERT_NE(in_use, nullptr);

  xCrypt::eECIESAdvancedProducer again(kKey, 1);
  ASSERT_TRUE(ScriptSin(OutputHex(again)));
  ASSERT_TRUE(loop_->StepUntil([&] {
    scripted_->Io();
    client_->Step();
    return client_->ChannelState() == eCryptoChannel::FAILED;
  }));
  EXPECT_EQ(client_->channel->GetCipher(), in_use);
  EXPECT_EQ(client_->encoder->GetCipher(), in_use);
  ASSERT_TRUE(Pump([&] { return client_->State() == eTransport::DISCONNECTED; }));
  EXPECT_EQ(client_->encoder->GetCipher(), nullptr);
  EXPECT_EQ(client_->session->ReceivedCount(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN), 1);
  scripted_->encoder->SetCipher(nullptr);
}

TEST_F(CryptoChannelTest, AnAckAfterTheChannelIsUpFailsItAndClosesTheConnection) {
  Open();
  std::unique_ptr<xCrypt::eECIES> cipher = ScriptHandshakeToSinAck();
  ASSERT_NE(cipher, nullptr);
  ASSERT_TRUE(ScriptSend(SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK)));
  scripted_->encoder->SetCipher(cipher.get());
  ASSERT_TRUE(ClientUntil(eCryptoChannel::ESTABLISHED));
  // The handshake is over: a second ACK (encrypted like every body now;
  // an ACK has none) is a protocol error, and so is a plain message behind
  // it that is never handed on.
  ASSERT_TRUE(ScriptSend(SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK)));
  ScriptSend(Item(M_TEST_PLAIN, 9));
  ASSERT_TRUE(loop_->StepUntil([&] {
    scripted_->Io();
    client_->Step();
    return client_->ChannelState() == eCryptoChannel::FAILED;
  }));
  EXPECT_EQ(client_->State(), eTransport::DISCONNECTING);
  ASSERT_TRUE(Pump([&] { return client_->State() == eTransport::DISCONNECTED; }));
  EXPECT_EQ(client_->session->ReceivedCount(M_TEST_PLAIN), 0);
  EXPECT_EQ(client_->encoder->GetCipher(), nullptr);
  scripted_->encoder->SetCipher(nullptr);
}

TEST_F(CryptoChannelTest, OddLengthSecretIgnoresTheLastCharacter) {
  Open();
  producer_ = std::make_unique<xCrypt::eECIESAdvancedProducer>(kKey, 1);
  ASSERT_TRUE(ScriptSin(OutputHex(*producer_) + "7"));
  ASSERT_TRUE(ClientUntil(eCryptoChannel::SIN_ACK_SENT));
}

TEST_F(CryptoChannelTest, AnEmptyKeyTextFailsTheInitiatorAtOnce) {
  Open();
  client_->session->SetKeyText("");
  EXPECT_FALSE(client_->session->StartCryptoChannel());
  EXPECT_EQ(client_->ChannelState(), eCryptoChannel::FAILED);
  ASSERT_TRUE(Pump([&] { return client_->State() == eTransport::DISCONNECTED; }));
  EXPECT_EQ(scripted_->session->ReceivedCount(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN), 0);
}

TEST_F(CryptoChannelTest, AFullWindowClosesTheConnectionWithALoggedReason) {
  eTransportLogCapture log;
  zvk_testing::SettingScope<int> limit("zvk_transport_tcp_cryptoChannelWindowLimit", 5);
  ASSERT_TRUE(limit.Found());
  Open();
  producer_ = std::make_unique<xCrypt::eECIESAdvancedProducer>(kKey, 1);
  ASSERT_TRUE(ScriptSin(OutputHex(*producer_)));
  ASSERT_TRUE(ClientUntil(eCryptoChannel::SIN_ACK_SENT));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(xTCP::SendCreated(*client_->session, Item(M_TEST_PLAIN, i)));
  EXPECT_FALSE(xTCP::SendCreated(*client_->session, Item(M_TEST_PLAIN, 5)));
  EXPECT_EQ(client_->State(), eTransport::DISCONNECTING);
  EXPECT_TRUE(log.Has("crypto channel window full, connection closed (held/5, limit/5"));
  EXPECT_TRUE(log.Has("skip (type/M_TEST_PLAIN, seq/5"));
  ASSERT_TRUE(Pump([&] { return client_->State() == eTransport::DISCONNECTED; }));
  // The five held messages were released unsent, each with a trace.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(log.Has("skip (type/M_TEST_PLAIN, seq/" + std::to_string(i) + ",")) << i;
  }
  EXPECT_EQ(client_->channel->GetWindowCount(), 0u);
  EXPECT_EQ(scripted_->session->ReceivedCount(M_TEST_PLAIN), 0);
}

TEST_F(CryptoChannelTest, AfterTheChannelIsUpTheWindowHasNoLimit) {
  zvk_testing::SettingScope<int> limit("zvk_transport_tcp_cryptoChannelWindowLimit", 5);
  Open();
  std::unique_ptr<xCrypt::eECIES> cipher = ScriptHandshakeToSinAck();
  ASSERT_NE(cipher, nullptr);
  ASSERT_TRUE(ScriptSend(SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK)));
  scripted_->encoder->SetCipher(cipher.get());
  ASSERT_TRUE(ClientUntil(eCryptoChannel::ESTABLISHED));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(xTCP::SendCreated(*client_->session, Item(M_TEST_PLAIN, i)));
  ASSERT_TRUE(Pump([&] { return scripted_->session->ReceivedSeqs().size() == 50; }));
  EXPECT_EQ(client_->State(), eTransport::CONNECTED);
  scripted_->encoder->SetCipher(nullptr);
}

TEST_F(CryptoChannelTest, ABodyThatFailsVerificationClosesTheConnection) {
  Open();
  std::unique_ptr<xCrypt::eECIES> cipher = ScriptHandshakeToSinAck();
  ASSERT_NE(cipher, nullptr);
  ASSERT_TRUE(ScriptSend(SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK)));
  ASSERT_TRUE(ClientUntil(eCryptoChannel::ESTABLISHED));
  // A body in the clear where ciphertext is expected.
  ASSERT_TRUE(ScriptSend(Item(M_TEST_GATED, 1, "not encrypted")));
  ASSERT_TRUE(Pump([&] { return client_->State() == eTransport::DISCONNECTED; }));
  EXPECT_EQ(client_->session->ReceivedCount(M_TEST_GATED), 0);
}

TEST_F(CryptoChannelTest, ChannelWithoutGatedTypesSendsEverythingBeforeTheExchange) {
  ePeerConfig client;
  client.gated_first = -1;
  ePeerConfig scripted;
  scripted.crypto_channel = false;
  eLoopback loop(client, scripted, false);
  ASSERT_TRUE(loop.Open());
  ASSERT_TRUE(loop.PumpConnected());
  ASSERT_TRUE(xTCP::SendCreated(*loop.client->session, Item(M_TEST_GATED_MORE, 1)));
  ASSERT_TRUE(xTCP::SendCreated(*loop.server->session, Item(M_TEST_GATED_MORE, 2)));
  ASSERT_TRUE(loop.StepUntil([&] {
    return loop.server->session->ReceivedCount(M_TEST_GATED_MORE) == 1 &&
           loop.client->session->ReceivedCount(M_TEST_GATED_MORE) == 1;
  }));
  EXPECT_EQ(loop.client->ChannelState(), eCryptoChannel::NONE);
}

// The frame of `msg` as the scripted side's encoder writes it.
std::string FrameOf(ePeer& peer, xTCP::eMsg* made) {
  const eReferencedHolder<xTCP::eMsg> msg = AdoptRef(made);
  IO::eMemoryStream stream;
  if (!peer.encoder->Encode(msg.get(), stream)) return std::string();
  return std::string(reinterpret_cast<const char*>(stream.GetBuffer()),
                     static_cast<size_t>(stream.GetSize()));
}

// Before the crypto channel of a session that needs one, a frame announced
// above the limit of that phase is refused as soon as its header is read -
// its body is never waited for - and the connection closes; a frame within
// the limit passes, and a session that needs no channel has only the full
// limit.
TEST_F(CryptoChannelTest, FramesBeforeTheChannelAreCappedAtTheLimitOfThatPhase) {
  struct Case {
    const char* what;
    int gated_first;
    size_t body;
    bool accepted;
  };
  const Case cases[] = {
      {"above the limit before the channel", M_TEST_GATED, 70 * 1024, false},
      {"within the limit before the channel", M_TEST_GATED, 60 * 1024, true},
      {"a session without a channel to wait for", -1, 200 * 1024, true},
  };
  for (const Case& c : cases) {
    Open(false, c.gated_first);
    eTransportLogCapture log;
    const std::string frame = FrameOf(*scripted_, Item(M_TEST_PLAIN, 1, std::string(c.body, 'b')));
    ASSERT_GT(frame.size(), c.body) << c.what;
    // A refused frame is sent only in part: the refusal must not wait for
    // the rest.
    const size_t sent = c.accepted ? frame.size() : 4096;
    ASSERT_TRUE(scripted_->transport->GetOutcome().Write(frame.data(), static_cast<uint32_t>(sent)))
        << c.what;
    if (c.accepted) {
      EXPECT_TRUE(Pump([&] { return client_->session->ReceivedCount(M_TEST_PLAIN) == 1; })) << c.what;
      EXPECT_EQ(client_->State(), eTransport::CONNECTED) << c.what;
    } else {
      EXPECT_TRUE(Pump([&] { return client_->State() == eTransport::DISCONNECTED; })) << c.what;
      EXPECT_EQ(client_->session->ReceivedCount(M_TEST_PLAIN), 0) << c.what;
      EXPECT_TRUE(log.Has("message frame of " + std::to_string(frame.size()) +
                          " bytes above the limit 65536 before the crypto channel"))
          << c.what << "\n" << log.Text();
    }
    loop_.reset();
  }
}

// Once the channel is up the full limit holds, also for a large frame that
// arrives in the same read as the ACK that brings the channel up.
TEST_F(CryptoChannelTest, ALargeFrameRightBehindTheAckIsReadOnceTheChannelIsUp) {
  Open();
  std::unique_ptr<xCrypt::eECIES> cipher = ScriptHandshakeToSinAck();
  ASSERT_NE(cipher, nullptr);
  const std::string ack = FrameOf(*scripted_, SystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK));
  scripted_->encoder->SetCipher(cipher.get());
  const std::string big = FrameOf(*scripted_, Item(M_TEST_GATED, 7, std::string(200 * 1024, 'g')));
  scripted_->encoder->SetCipher(nullptr);
  ASSERT_FALSE(ack.empty());
  ASSERT_GT(big.size(), 200u * 1024);
  const std::string both = ack + big;
  ASSERT_TRUE(scripted_->transport->GetOutcome().Write(both.data(), static_cast<uint32_t>(both.size())));
  // Every byte reaches the client before its first step looks at them.
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return client_->PendingBytes().size() == both.size(); },
                                     [&] {
                                       scripted_->Io();
                                       client_->Io();
                                     }));
  ASSERT_TRUE(Pump([&] { return client_->session->ReceivedCount(M_TEST_GATED) == 1; }));
  EXPECT_EQ(client_->ChannelState(), eCryptoChannel::ESTABLISHED);
  EXPECT_EQ(client_->session->LastItem()->data.size(), 200u * 1024);
  EXPECT_EQ(client_->State(), eTransport::CONNECTED);
}

}  // namespace
