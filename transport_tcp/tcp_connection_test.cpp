// Two connections over loopback - one connecting, one attached to the
// accepted socket - driven step by step by a test loop, over plain TCP and
// over TLS: the version exchange, pings, the crypto channel with the
// accepting side as initiator, gated types held back and refused, encrypted
// bodies on the wire, peer close in each state, and a reconnect that keeps
// the session object.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_ecies.h"
#include "transport_tcp/tcp_connection_test_support.h"
#include "transport_tcp/tcp_settings.h"

namespace {

using namespace tcp_conn_test;
using xTCP::eCryptoChannel;
using xTCP::eTransport;
using xTCP::eVersionChecker;

// Length of the complete frame at the start of `bytes`, 0 when none.
uint32_t FrameLength(ePeer& peer, const std::string& bytes) {
  uint32_t total = 0;
  const int result = peer.encoder->GetFrameSize(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                static_cast<uint32_t>(bytes.size()), total);
  return result == 1 && total <= bytes.size() ? total : 0;
}

class ConnectionTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() { PrepareLogContext(); }

  void SetUp() override {
    if (GetParam()) {
      ASSERT_NE(eTlsMaterial::Get().server, nullptr);
      ASSERT_NE(eTlsMaterial::Get().client, nullptr);
    }
  }

  bool Tls() const { return GetParam(); }

  // The accepting side starts the channel, as the service does.
  static ePeerConfig Responder() { return ePeerConfig{}; }
  static ePeerConfig Initiator() {
    ePeerConfig config;
    config.start_channel = true;
    return config;
  }
};

INSTANTIATE_TEST_SUITE_P(PlainAndTls, ConnectionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? std::string("Tls") : std::string("Plain");
                         });

TEST_P(ConnectionTest, VersionsAgreeThenTheChannelComesUpWithGatedTypesHeldBack) {
  eTransportLogCapture log;
  ePeerConfig server_config;  // the channel is started by hand below
  eLoopback loop(Responder(), server_config, Tls());
  ASSERT_TRUE(loop.Open());
  ASSERT_TRUE(loop.PumpConnected());
  EXPECT_EQ(loop.client->CheckerState(), eVersionChecker::STATE_AGREED);
  EXPECT_EQ(loop.server->CheckerState(), eVersionChecker::STATE_AGREED);
  EXPECT_EQ(loop.client->session->Events(), (std::vector<std::string>{"connecting", "connected"}));
  EXPECT_EQ(loop.server->session->Events(), (std::vector<std::string>{"connecting", "connected"}));
  // Version messages are consumed by the checkers; nothing reached the sessions.
  EXPECT_EQ(loop.client->session->ReceivedTotal(), 0u);
  EXPECT_TRUE(log.Has("[CLIENT][1][" + loop.ListenAddress().ToString() +
                      "] send (type/M_SYSTEM_PROTOCOL_VERSION, version/2)"));

  // Before the exchange: the ungated type leaves at once, the gated one is
  // refused and logged as skipped.
  EXPECT_TRUE(xTCP::SendCreated(*loop.client->session, Item(M_TEST_PLAIN, 1)));
  EXPECT_FALSE(xTCP::SendCreated(*loop.client->session, Item(M_TEST_GATED, 2)));
  EXPECT_TRUE(log.Has("skip (type/M_TEST_GATED, seq/2"));
  ASSERT_TRUE(loop.StepUntil([&] { return loop.server->session->ReceivedCount(M_TEST_PLAIN) == 1; }));

  // The server starts the exchange; once the client has answered SIN it
  // holds everything back, gated or not.
  ASSERT_TRUE(loop.server->session->StartCryptoChannel());
  EXPECT_FALSE(loop.server->session->StartCryptoChannel());  // already started
  EXPECT_EQ(loop.server->ChannelState(), eCryptoChannel::SIN_SENT);
  ASSERT_TRUE(loop.StepUntil([&] { return loop.client->ChannelState() != eCryptoChannel::NONE; }));
  EXPECT_EQ(loop.client->ChannelState(), eCryptoChannel::SIN_ACK_SENT);
  EXPECT_TRUE(xTCP::SendCreated(*loop.client->session, Item(M_TEST_GATED, 3)));
  EXPECT_TRUE(xTCP::SendCreated(*loop.client->session, Item(M_TEST_PLAIN, 4)));
  EXPECT_EQ(loop.client->channel->GetWindowCount(), 2u);

  ASSERT_TRUE(loop.PumpChannelUp());
  EXPECT_EQ(loop.client->session->Count("channel up"), 1);
  EXPECT_EQ(loop.server->session->Count("channel up"), 1);
  EXPECT_TRUE(loop.client->session->IsCryptoChannelUp());
  EXPECT_TRUE(loop.server->session->IsCryptoChannelUp());
  ASSERT_TRUE(loop.StepUntil([&] { return loop.server->session->ReceivedSeqs().size() == 3; }));
  EXPECT_EQ(loop.server->session->ReceivedSeqs(), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(loop.client->channel->GetWindowCount(), 0u);
  // The handshake messages reached the sessions as well.
  EXPECT_EQ(loop.client->session->ReceivedCount(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN), 1);
  EXPECT_EQ(loop.client->session->ReceivedCount(xDer::M_SYSTEM_CRYPTO_CHANNEL_ACK), 1);
  EXPECT_EQ(loop.server->session->ReceivedCount(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK), 1);
  // The log never shows a secret.
  EXPECT_TRUE(log.Has("send (type/M_SYSTEM_CRYPTO_CHANNEL_SIN, secret/1)"));
}

TEST_P(ConnectionTest, BodiesAreEncryptedOnTheWireAndDecodeOnTheOtherSide) {
  eLoopback loop(Responder(), Initiator(), Tls());
  ASSERT_TRUE(loop.Open());
  ASSERT_TRUE(loop.PumpChannelUp());
  EXPECT_TRUE(loop.server->session->start_result);

  const std::string data(300, 'q');
  const eReferencedHolder<eMsgItem> sent = AdoptRef(Item(M_TEST_GATED_MORE, 77, data));
  const std::string plain = Frame(sent.get());
  ASSERT_TRUE(loop.server->session->Send(sent.get()));
  // Let the server flush its window and the client read the bytes, without
  // decoding them yet.
  std::string wire;
  ASSERT_TRUE(loop.StepUntil([&] {
    loop.server->Step();
    loop.client->Io();
    wire = loop.client->PendingBytes();
    return FrameLength(*loop.client, wire) != 0;
  }));
  wire.resize(FrameLength(*loop.client, wire));
  // Same header type, a different and longer body (ciphertext and tag).
  ASSERT_GE(wire.size(), 5u);
  EXPECT_EQ(wire.substr(0, 3), plain.substr(0, 3));
  EXPECT_NE(wire, plain);
  EXPECT_GT(wire.size(), plain.size() + xCrypt::kECIESTagSize - 1);
  EXPECT_EQ(wire.find(data.substr(0, 32)), std::string::npos);
  // The channel's cipher reproduces the plain body.
  ASSERT_TRUE(loop.StepUntil([&] { return loop.client->session->ReceivedCount(M_TEST_GATED_MORE) == 1; }));
  eMsgItem* got = loop.client->session->LastItem();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->seq, 77);
  EXPECT_EQ(got->data, data);

  // Messages without fields stay in the clear: a ping is its five bytes.
  const eReferencedHolder<xTCP::eMsg> ping = AdoptRef(SystemMsg(xDer::M_SYSTEM_PING));
  EXPECT_EQ(Frame(ping.get(), loop.server->channel->GetCipher()), std::string("\x7F\x83\xFB\x69\x00", 5));

  // Both directions, many messages, in order.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(xTCP::SendCreated(*loop.client->session, Item(i % 2 ? M_TEST_GATED : M_TEST_PLAIN, 1000 + i,
                                                          std::string(static_cast<size_t>(i) * 37, 'x'))));
    ASSERT_TRUE(xTCP::SendCreated(*loop.server->session, Item(M_TEST_GATED, 2000 + i)));
  }
  ASSERT_TRUE(loop.StepUntil([&] {
    return loop.server->session->ReceivedSeqs().size() == 40 && loop.client->session->ReceivedSeqs().size() == 41;
  }));
  std::vector<int32_t> expected_server;
  std::vector<int32_t> expected_client = {77};
  for (int i = 0; i < 40; ++i) {
    expected_server.push_back(1000 + i);
    expected_client.push_back(2000 + i);
  }
  EXPECT_EQ(loop.server->session->ReceivedSeqs(), expected_server);
  EXPECT_EQ(loop.client->session->ReceivedSeqs(), expected_client);
}

// A large message that the sender has written out whole is taken from the
// socket in one receive pass, not one TLS record (or one transfer-sized
// read) per pass, so its owner is woken about once for it; it decodes as
// sent.
TEST_P(ConnectionTest, AMessageThatArrivedWholeIsReadInOnePass) {
  eLoopback loop(Responder(), Initiator(), Tls());
  ASSERT_TRUE(loop.Open());
  ASSERT_TRUE(loop.PumpChannelUp());
  // A data-gateway chunk's size: five TLS records.
  const std::string data = std::string(64 * 1024, 'r') + "end";
  ASSERT_TRUE(xTCP::SendCreated(*loop.server->session, Item(M_TEST_GATED_MORE, 5, data)));
  // Only the sender steps until it has written everything out.
  const auto step = std::chrono::microseconds(200);
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return loop.server->transport->GetOutcomeSize() == 0; },
                                     [&] { loop.server->Step(); }, zvk_testing::kWaitSeconds, step));
  int reads = 0;
  ASSERT_TRUE(zvk_testing::PumpUntil(
      [&] { return FrameLength(*loop.client, loop.client->PendingBytes()) != 0; },
      [&] {
        if (loop.client->transport->Receive() > 0) ++reads;
      },
      zvk_testing::kWaitSeconds, step));
  // Record by record it would take five passes; the kernel may hand over
  // what the sender wrote in two pieces.
  EXPECT_LE(reads, 2);
  ASSERT_TRUE(loop.StepUntil([&] { return loop.client->session->ReceivedCount(M_TEST_GATED_MORE) == 1; }));
  eMsgItem* got = loop.client->session->LastItem();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->seq, 5);
  EXPECT_TRUE(got->data == data);
}

// A large message (a data-gateway chunk: five TLS records) leaves whole in
// one send pass, not one record per pass.
TEST_P(ConnectionTest, WhatTheSenderLeftOfALargeMessageLeavesInOnePass) {
  eLoopback loop(Responder(), Initiator(), Tls());
  ASSERT_TRUE(loop.Open());
  ASSERT_TRUE(loop.PumpChannelUp());
  // A data-gateway chunk's size: five TLS records, far below what the
  // socket's buffers take.
  const std::string data = std::string(64 * 1024, 's') + "end";
  ASSERT_TRUE(xTCP::SendCreated(*loop.server->session, Item(M_TEST_GATED_MORE, 6, data)));
  static_cast<void>(loop.server->transport->Send(xTCP::eTransport::kSendRounds));
  EXPECT_EQ(loop.server->transport->GetOutcomeSize(), 0u);
  ASSERT_TRUE(loop.StepUntil([&] { return loop.client->session->ReceivedCount(M_TEST_GATED_MORE) == 1; }));
  eMsgItem* got = loop.client->session->LastItem();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->seq, 6);
  EXPECT_TRUE(got->data == data);
}

// A receive whose bytes cannot be stored (the receive buffer at its
// ceiling, below the message on its way) leaves a hole in the stream: the
// transport closes at once and drops what it held, reads nothing more, and
// the session gets nothing of the message.
TEST_P(ConnectionTest, ReceivedBytesThatCannotBeStoredCloseTheTransport) {
  eLoopback loop(Responder(), Initiator(), Tls());
  ASSERT_TRUE(loop.Open());
  ASSERT_TRUE(loop.PumpChannelUp());
  loop.client->transport->GetIncome().SetCapacityMax(4096);
  const std::string data = std::string(64 * 1024, 'h') + "end";
  ASSERT_TRUE(xTCP::SendCreated(*loop.server->session, Item(M_TEST_GATED_MORE, 7, data)));
  ASSERT_TRUE(loop.StepUntil([&] { return loop.client->State() != eTransport::CONNECTED; }));
  EXPECT_TRUE(loop.client->State() == eTransport::DISCONNECTING ||
              loop.client->State() == eTransport::DISCONNECTED)
      << eTransport::GetStateName(loop.client->State());
  EXPECT_TRUE(loop.client->transport->IsIncomeEmpty());
  EXPECT_EQ(loop.client->transport->Receive(), 0);  // nothing more is read
  EXPECT_EQ(loop.client->session->ReceivedCount(M_TEST_GATED_MORE), 0);
}

TEST_P(ConnectionTest, AnIdleConnectionPingsAndPingsReachTheSession) {
  ePeerConfig client = Responder();
  client.ping_period = 0.05f;
  ePeerConfig server = Initiator();
  server.ping_period = 0.05f;
  eLoopback loop(client, server, Tls());
  ASSERT_TRUE(loop.Open());
  ASSERT_TRUE(loop.PumpChannelUp());
  ASSERT_TRUE(loop.StepUntil([&] {
    return loop.client->session->ReceivedCount(xDer::M_SYSTEM_PING) >= 2 &&
           loop.server->session->ReceivedCount(xDer::M_SYSTEM_PING) >= 2;
  }));
  EXPECT_TRUE(loop.client->pinger->IsRunning());
}

TEST_P(ConnectionTest, VersionMismatchClosesBothEndsAndNothingReachesTheSessions) {
  eTransportLogCapture log;
  ePeerConfig old_server = Initiator();
  old_server.version = 1;
  eLoopback loop(Responder(), old_server, Tls());
  ASSERT_TRUE(loop.Open());
  ASSERT_TRUE(loop.StepUntil([&] {
    return loop.client->State() == eTransport::DISCONNECTED && loop.server->State() == eTransport::DISCONNECTED;
  }));
  EXPECT_EQ(loop.client->CheckerState(), eVersionChecker::STATE_IDLE);  // reset at the end
  EXPECT_EQ(loop.client->session->ReceivedTotal(), 0u);
  EXPECT_EQ(loop.server->session->ReceivedTotal(), 0u);
  EXPECT_EQ(loop.client->session->Count("disconnected"), 1);
  EXPECT_EQ(log.Count("] version check failed"), 2);
  EXPECT_EQ(loop.client->ChannelState(), eCryptoChannel::NONE);
}

TEST_P(ConnectionTest, ReconnectKeepsTheSessionAndAgreesANewChannel) {
  eLoopback loop(Responder(), Initiator(), Tls());
  ASSERT_TRUE(loop.Open());
  ASSERT_TRUE(loop.PumpChannelUp());
  ASSERT_TRUE(xTCP::SendCreated(*loop.client->session, Item(M_TEST_GATED, 1)));
  ASSERT_TRUE(loop.StepUntil([&] { return loop.server->session->ReceivedSeqs().size() == 1; }));
  xCrypt::eECIES* first_cipher = loop.client->channel->GetCipher();
  ASSERT_NE(first_cipher, nullptr);

  // The server goes away; the client sees the end and detaches.
  loop.server->connection->Detach();
  ASSERT_TRUE(loop.StepUntil([&] { return loop.client->State() == eTransport::DISCONNECTED; }));
  EXPECT_EQ(loop.client->ChannelState(), eCryptoChannel::NONE);
  EXPECT_EQ(loop.client->encoder->GetCipher(), nullptr);
  xTCP::eSession* session_before = loop.client->session;
  loop.client->connection->Detach();
  EXPECT_TRUE(loop.client->connection->IsOpened());
  EXPECT_EQ(loop.client->session->Count("disconnected"), 1);

  // Reconnect the same connection to a fresh accepted peer.
  loop.ReplaceServer();
  ASSERT_TRUE(loop.OpenWith(*loop.client, *loop.server));
  ASSERT_TRUE(loop.PumpConnected());
  // Before the new exchange, bodies travel in the clear again.
  const eReferencedHolder<eMsgItem> clear = AdoptRef(Item(M_TEST_PLAIN, 5, "clear again"));
  const std::string plain = Frame(clear.get());
  ASSERT_TRUE(loop.client->session->Send(clear.get()));
  ASSERT_TRUE(loop.PumpChannelUp());
  ASSERT_TRUE(xTCP::SendCreated(*loop.client->session, Item(M_TEST_GATED, 6)));
  ASSERT_TRUE(loop.StepUntil([&] { return loop.server->session->ReceivedSeqs().size() == 2; }));
  EXPECT_EQ(loop.server->session->ReceivedSeqs(), (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(loop.client->session, session_before);
  EXPECT_EQ(loop.client->session->Events(),
            (std::vector<std::string>{"connecting", "connected", "channel up", "disconnected", "connecting",
                                      "connected", "channel up"}));
  EXPECT_EQ(loop.client->session->ReceivedCount(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN), 2);
}

// A message encoded ahead of its sending leaves as made only when nothing
// was encrypted since under the same channel cipher (the chain runs on from
// message to message); otherwise it is encoded again. Either way the peer
// decodes every message in the order sent.
TEST_P(ConnectionTest, PreparedMessagesLeaveAsMadeOnlyWhereTheChainStillStands) {
  auto prepare = [](ePeer& peer, int32_t seq, xTCP::ePreparedMsg& prepared) {
    const eReferencedHolder<eMsgItem> msg = AdoptRef(Item(M_TEST_GATED, seq, "ahead " + std::to_string(seq)));
    return peer.session->Prepare(msg.get(), prepared);
  };
  eLoopback loop(Responder(), Initiator(), Tls());
  ASSERT_TRUE(loop.Open());
  ASSERT_TRUE(loop.PumpChannelUp());
  xTCP::eMsgProcessor& processor = *loop.client->processor;
  auto received = [&](size_t n) {
    return loop.StepUntil([&] { return loop.server->session->ReceivedSeqs().size() == n; });
  };

  // Made and sent with nothing in between: the bytes leave as made.
  xTCP::ePreparedMsg first;
  ASSERT_TRUE(prepare(*loop.client, 1, first));
  EXPECT_TRUE(first.IsEncoded());
  ASSERT_TRUE(loop.client->session->SendPrepared(first));
  EXPECT_TRUE(first.IsEmpty());
  EXPECT_EQ(processor.GetPreparedSentAsMade(), 1u);
  ASSERT_TRUE(received(1));
  EXPECT_EQ(loop.server->session->LastItem()->data, "ahead 1");

  // Another message encrypted in between: encoded again, order kept.
  xTCP::ePreparedMsg overtaken;
  ASSERT_TRUE(prepare(*loop.client, 2, overtaken));
  ASSERT_TRUE(xTCP::SendCreated(*loop.client->session, Item(M_TEST_GATED, 3)));
  ASSERT_TRUE(loop.client->session->SendPrepared(overtaken));
  // Made on another connection (its own cipher).
  eLoopback other(Responder(), Initiator(), Tls());
  ASSERT_TRUE(other.Open());
  ASSERT_TRUE(other.PumpChannelUp());
  xTCP::ePreparedMsg elsewhere;
  ASSERT_TRUE(prepare(*other.client, 4, elsewhere));
  ASSERT_TRUE(loop.client->session->SendPrepared(elsewhere));
  ASSERT_TRUE(received(4));
  EXPECT_EQ(loop.server->session->ReceivedSeqs(), (std::vector<int32_t>{1, 3, 2, 4}));
  EXPECT_EQ(processor.GetPreparedSentAsMade(), 1u);

  // Made under this connection's cipher, sent after a reconnection agreed a
  // new one on the same channel object; and made before the new channel is
  // up (only the message is kept).
  xTCP::ePreparedMsg stale;
  ASSERT_TRUE(prepare(*loop.client, 5, stale));
  loop.server->connection->Detach();
  ASSERT_TRUE(loop.StepUntil([&] { return loop.client->State() == eTransport::DISCONNECTED; }));
  loop.client->connection->Detach();
  loop.ReplaceServer();
  ASSERT_TRUE(loop.OpenWith(*loop.client, *loop.server));
  ASSERT_TRUE(loop.PumpConnected());
  xTCP::ePreparedMsg early;
  ASSERT_TRUE(prepare(*loop.client, 6, early));
  EXPECT_FALSE(early.IsEncoded());
  ASSERT_TRUE(loop.PumpChannelUp());
  ASSERT_TRUE(loop.client->session->SendPrepared(stale));
  ASSERT_TRUE(loop.client->session->SendPrepared(early));
  ASSERT_TRUE(received(2));
  EXPECT_EQ(loop.server->session->ReceivedSeqs(), (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(processor.GetPreparedSentAsMade(), 1u);
  EXPECT_EQ(loop.client->State(), eTransport::CONNECTED);
  EXPECT_EQ(loop.server->State(), eTransport::CONNECTED);

  // Nothing kept: nothing sent.
  xTCP::ePreparedMsg none;
  EXPECT_FALSE(loop.client->session->SendPrepared(none));
}

TEST_P(ConnectionTest, OrderlyCloseStillDeliversWhatWasQueued) {
  eLoopback loop(Responder(), Initiator(), Tls());
  ASSERT_TRUE(loop.Open());
  ASSERT_TRUE(loop.PumpChannelUp());
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(xTCP::SendCreated(*loop.client->session, Item(M_TEST_GATED, i)));
  loop.client->session->Disconnect();
  EXPECT_EQ(loop.client->State(), eTransport::CLOSING);
  // Sending in CLOSING is still accepted.
  ASSERT_TRUE(xTCP::SendCreated(*loop.client->session, Item(M_TEST_GATED, 25)));
  ASSERT_TRUE(loop.StepUntil([&] { return loop.client->State() == eTransport::CLOSED; }));
  // The window drained before CLOSED.
  EXPECT_EQ(loop.client->channel->GetWindowCount(), 0u);
  loop.client->connection->Detach();
  ASSERT_TRUE(loop.StepUntil([&] { return loop.server->State() == eTransport::DISCONNECTED; }));
  std::vector<int32_t> expected;
  for (int i = 0; i <= 25; ++i) expected.push_back(i);
  EXPECT_EQ(loop.server->session->ReceivedSeqs(), expected);
  EXPECT_EQ(loop.client->session->Count("disconnected"), 1);
  EXPECT_EQ(loop.server->session->Count("disconnected"), 1);
}

// The accepting peer goes away while the connecting one is in each state of
// the version check and the channel; the connecting peer always ends
// DISCONNECTED, tells its session once, and starts from zero.
TEST_P(ConnectionTest, PeerCloseInEachState) {
  enum eWhen { kConnecting, kVersionSent, kSinAckSent, kEstablished };
  for (eWhen when : {kConnecting, kVersionSent, kSinAckSent, kEstablished}) {
    SCOPED_TRACE(when);
    eTransportLogCapture log;
    eLoopback loop(Responder(), Initiator(), Tls());
    ASSERT_TRUE(loop.Open());
    switch (when) {
      case kConnecting:
        break;
      case kVersionSent:
        // Both transports run their state machines (TLS handshake
        // included) but decode nothing: the client has sent its version and
        // has not seen the server's.
        ASSERT_TRUE(loop.StepUntil([&] {
          for (ePeer* peer : {loop.client.get(), loop.server.get()}) {
            peer->Io();
            peer->transport->Update();
          }
          return loop.client->CheckerState() == eVersionChecker::STATE_SENT;
        }));
        break;
      case kSinAckSent:
        ASSERT_TRUE(loop.StepUntil([&] { return loop.client->ChannelState() == eCryptoChannel::SIN_ACK_SENT; }));
        ASSERT_TRUE(xTCP::SendCreated(*loop.client->session, Item(M_TEST_GATED, 1)));
        break;
      case kEstablished:
        ASSERT_TRUE(loop.PumpChannelUp());
        break;
    }
    loop.server->connection->Detach();
    ASSERT_TRUE(loop.StepUntil([&] {
      loop.client->Step();
      return loop.client->State() == eTransport::DISCONNECTED;
    }));
    EXPECT_EQ(loop.client->session->Count("disconnected"), 1);
    EXPECT_EQ(loop.client->ChannelState(), eCryptoChannel::NONE);
    EXPECT_EQ(loop.client->CheckerState(), eVersionChecker::STATE_IDLE);
    EXPECT_EQ(loop.client->encoder->GetCipher(), nullptr);
    EXPECT_FALSE(xTCP::SendCreated(*loop.client->session, Item(M_TEST_PLAIN, 9)));
    if (when == kSinAckSent) {
      // The held message was released unsent, with a trace.
      EXPECT_EQ(loop.client->channel->GetWindowCount(), 0u);
      EXPECT_TRUE(log.Has("skip (type/M_TEST_GATED, seq/1"));
    }
    // Destroying after DISCONNECTED tells nobody again.
    loop.client->connection->Detach();
    EXPECT_EQ(loop.client->session->Count("disconnected"), 1);
  }
}

}  // namespace
