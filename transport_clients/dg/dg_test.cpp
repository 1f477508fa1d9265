// The data-gateway protocol: known bytes of its messages, their validity,
// and a chunked upload between the client's manager and a gateway listener
// on loopback, through TLS and the crypto channel the gateway opens, by the
// owner's updates and by the manager's own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "dg/dg_client.h"
#include "dg/dg_peer.h"
#include "testing/der_peer_faults.h"
#include "testing/hex_text.h"
#include "testing/setting_scope.h"
#include "testing/thread_seen.h"
#include "testing/wait_until.h"
#include "zvk_base/thread.h"

namespace xTransportClientDG {
namespace {
using zvk_testing::SpacedHex;
using zvk_testing::WaitUntil;

std::string Bytes(eMsg& msg) { return SpacedHex(msg.Encode()); }

TEST(DgMessages, KnownBytesAndCounters) {
  eMsgResourceUploadStart start;
  start.sessionId = 5;
  EXPECT_EQ(Bytes(start), "60 06 80 01 05 81 01 00");
  eMsgResourcePutComplete complete;
  complete.sessionId = 5;
  EXPECT_EQ(Bytes(complete), "7f 81 4a 03 80 01 05");
  // A size of 200 is one content byte; a session id of 200 is two.
  start.sessionId = 200;
  start.size = 200;
  EXPECT_EQ(Bytes(start), "60 07 80 02 00 c8 81 01 c8");
  eMsgResourcePutAck ack;
  ack.sessionId = 1;
  ack.sequenceNumber = 2147483648u;
  ack.result = eResourcePutAckResult::SUCCESS;
  EXPECT_NE(ack.GetLogText().find("sequenceNumber/2147483648, result/SUCCESS"), std::string::npos);
}

TEST(DgMessages, Validity) {
  eMsgResourcePutAck ack;
  ack.sessionId = 1;
  ack.sequenceNumber = 1;
  ack.result = static_cast<eResourcePutAckResult>(-3);
  EXPECT_FALSE(ack.IsValid());  // -3 exists only in the start results
  eMsgResourceUploadStartAck startAck;
  startAck.sessionId = 1;
  startAck.result = static_cast<eResourceUploadStartResult>(-3);
  EXPECT_TRUE(startAck.IsValid());
  EXPECT_NE(startAck.GetLogText().find("SERVICE_TEMPORARY_NOT_VALID"), std::string::npos);
  startAck.sessionId = -1;
  EXPECT_FALSE(startAck.IsValid());
  eMsgResourcePut put;
  put.sessionId = 1;
  put.sequenceNumber = 1;
  EXPECT_FALSE(put.IsValid());  // no payload
  put.payload = "x";
  EXPECT_TRUE(put.IsValid());
  put.sequenceNumber = kNoSequence;
  EXPECT_FALSE(put.IsValid());
  EXPECT_EQ(MsgCreate(300), nullptr);
}

// A gateway that stores chunks in memory and opens the channel itself.
class eTestGateway : public eProcessorClient {
 public:
  void OnSessionConnected(eSessionClient*) override { ++connections; }
  void OnResourceUploadStart(eSessionClient* s, int32_t sessionId, uint32_t size) override {
    s->SetKeyText(key);
    EXPECT_TRUE(s->SendResourceUploadStartAck(sessionId, size, eResourceUploadStartResult::SUCCESS));
    EXPECT_TRUE(s->StartCryptoChannel());
  }
  void OnResourcePut(eSessionClient* s, int32_t sessionId, uint32_t seq,
                     const std::string& payload) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      sequences.push_back(seq);
      stored += payload;
    }
    EXPECT_TRUE(s->SendResourcePutAck(sessionId, seq, eResourcePutAckResult::SUCCESS));
  }
  void OnResourcePutComplete(eSessionClient* s, int32_t sessionId) override {
    EXPECT_TRUE(s->SendResourcePutCompleteAck(sessionId));
  }
  std::string key = std::string(64, 'k');
  std::atomic<int> connections{0};
  std::mutex lock;
  std::vector<uint32_t> sequences;
  std::string stored;
};

// An upload as a transfer runs it: one chunk in flight.
class eTestUpload : public eProcessorDG {
 public:
  void OnSessionConnected(eSessionDG* s) override {
    ASSERT_TRUE(s->SendResourceUploadStart(7, 0));
    s->SetKeyText(key);
  }
  void OnResourceUploadStartAck(eSessionDG* s, int32_t, uint32_t, eResourceUploadStartResult r) override {
    acked = r == eResourceUploadStartResult::SUCCESS;
    // Before the channel is up a chunk is refused.
    if (!s->IsCryptoChannelUp()) refusedEarly = !s->SendResourcePut(7, 1, data, 4);
    Next(s);
  }
  void OnSessionCryptoEstablished(eSessionDG* s) override { Next(s); }
  void OnResourcePutAck(eSessionDG* s, int32_t, uint32_t seq, eResourcePutAckResult) override {
    if (seq == sent) Next(s);
  }
  void OnResourcePutCompleteAck(eSessionDG*, int32_t) override { done = true; }

  void Next(eSessionDG* s) {
    if (!acked || !s->IsCryptoChannelUp()) return;
    const size_t offset = size_t{sent} * 4;
    if (offset >= data.size()) {
      if (!completeSent) completeSent = s->SendResourcePutComplete(7);
      return;
    }
    ++sent;
    EXPECT_TRUE(s->SendResourcePut(7, sent, data.substr(offset, 4), 0));
  }

  std::string key = std::string(64, 'k');
  std::string data = "abcdefghij";
  bool acked = false, refusedEarly = false, completeSent = false;
  uint32_t sent = 0;
  std::atomic<bool> done{false};
};

class DgLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    gateway_ = MakeReferenced<eTestGateway>();
    peers_.ProcessorRegister(gateway_.get());
    ASSERT_TRUE(peers_.Open("127.0.0.1", 0, 1));
    const xNet::eAddress bound = peers_.GetListener(0)->GetBoundAddress();
    address_ = bound.ToString(true);
  }
  void TearDown() override {
    manager_.CloseAll();
    peers_.Stop();
    peers_.ProcessorUnregister(gateway_.get());
    gateway_ = nullptr;
    pool_.StopAll();
  }
  bool Pump(const std::function<bool()>& done) {
    return WaitUntil([&] {
      manager_.Update();
      return done();
    });
  }

  eThreadPool pool_{16};
  eThreadBreaker breaker_{5, 1.0f};
  eTransportClients peers_{&pool_};
  eTransportsManagerDG manager_{&pool_, &breaker_};
  eReferencedHolder<eTestGateway> gateway_;
  std::string address_;
};

TEST_F(DgLoopback, UploadMovesChunksInOrderInsideTheChannel) {
  const auto upload = MakeReferenced<eTestUpload>();
  eTransportDG* transport = manager_.TransportGet(address_, "", -1);
  ASSERT_NE(transport, nullptr);
  transport->ProcessorRegister(upload.get());
  ASSERT_TRUE(Pump([&] { return upload->done.load(); }));
  EXPECT_TRUE(upload->refusedEarly);
  {
    std::lock_guard<std::mutex> guard(gateway_->lock);
    EXPECT_EQ(gateway_->stored, "abcdefghij");
    EXPECT_EQ(gateway_->sequences, (std::vector<uint32_t>{1, 2, 3}));
  }
  transport->Disconnect();
  ASSERT_TRUE(Pump([&] { return transport->IsClosed(); }));
  transport->ProcessorUnregister(upload.get());
  eTransportDG* same = transport;
  EXPECT_TRUE(manager_.TransportRelease(transport));
  EXPECT_EQ(transport, nullptr);
  EXPECT_FALSE(manager_.TransportRelease(transport));
  (void)same;
}

TEST_F(DgLoopback, TwoRequestsGiveTwoTransports) {
  eTransportDG* a = manager_.TransportGet(address_, "", -1);
  eTransportDG* b = manager_.TransportGet(address_, "", -1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->GetId(), b->GetId());
  EXPECT_EQ(manager_.GetClientCount(), 2u);
  // Each has a connection of its own at the gateway.
  EXPECT_TRUE(Pump([&] { return gateway_->connections.load() == 2; }));
  EXPECT_TRUE(manager_.TransportRelease(a));
  EXPECT_TRUE(manager_.TransportRelease(b));
}

// An upload for a manager with a thread of its own: the transport may be
// connected before the upload is registered, so the test starts it then (the
// start goes once, whichever comes first). The key text is set before the
// start message leaves, so the gateway's channel opening always finds it.
class eThreadedUpload : public eTestUpload {
 public:
  void OnSessionConnected(eSessionDG* s) override { Begin(s); }
  void OnResourcePutCompleteAck(eSessionDG* s, int32_t id) override {
    seen.Mark();
    eTestUpload::OnResourcePutCompleteAck(s, id);
  }
  void Begin(eSessionDG* s) {
    if (started_.exchange(true)) return;
    s->SetKeyText(key);
    EXPECT_TRUE(s->SendResourceUploadStart(7, 0));
  }
  zvk_testing::eThreadSeen seen;

 private:
  std::atomic<bool> started_{false};
};

// The manager on a thread of its own: its settings shape the thread; started,
// it carries a whole upload with nobody calling Update (the answers arrive
// on its thread), and CloseAll joins every thread it started.
TEST_F(DgLoopback, TheThreadedManagerUploadsAndStopsWithItsThreadsJoined) {
  zvk_testing::SettingScope<int> sleep("transport_client_dg_transportDGThreadSleepPeriod", 13);
  zvk_testing::SettingScope<float> bounce("transport_client_dg_transportDGThreadBouncePeriod",
                                          66.0f);
  eThreadPool client_pool(8);  // only the manager's threads
  eTransportsManagerDGWithThread manager(&client_pool);
  EXPECT_EQ(manager.eThreadRunner::GetName(), "TRANSPORT_DG");
  EXPECT_EQ(manager.eTransportsManagerDG::GetName(), "TRANSPORT_DG");
  eThreadBreaker& breaker = manager.eThreadRunnerWithBreaker::GetBreaker();
  EXPECT_EQ(breaker.GetSleepPeriod(), 13u);
  EXPECT_EQ(breaker.GetBouncePeriod(), eThreadBreaker(13, 66.0f).GetBouncePeriod());
  EXPECT_NE(breaker.GetBouncePeriod(), eThreadBreaker(13, 100.0f).GetBouncePeriod());
  ASSERT_TRUE(manager.Start());
  EXPECT_TRUE(manager.HasThread());

  const auto upload = MakeReferenced<eThreadedUpload>();
  eTransportDG* transport = manager.TransportGet(address_, "", -1);
  ASSERT_NE(transport, nullptr);
  transport->ProcessorRegister(upload.get());
  {
    const eReferencedHolder<xTransport::eSession> session = AdoptRef(upload->GetSession());
    auto* dg = dynamic_cast<eSessionDG*>(session.get());
    if (dg != nullptr && dg->IsConnected()) upload->Begin(dg);
  }
  ASSERT_TRUE(WaitUntil([&] { return upload->done.load(); }));
  EXPECT_EQ(upload->seen.Name(), "TRANSPORT_DG");
  {
    std::lock_guard<std::mutex> guard(gateway_->lock);
    EXPECT_EQ(gateway_->stored, "abcdefghij");
    EXPECT_EQ(gateway_->sequences, (std::vector<uint32_t>{1, 2, 3}));
  }
  transport->Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return transport->IsClosed(); }));
  transport->ProcessorUnregister(upload.get());
  EXPECT_TRUE(manager.TransportRelease(transport));
  ASSERT_TRUE(WaitUntil([&] { return manager.GetClientCount() == 0; }));

  // A second transport while the thread runs, left open: CloseAll ends it.
  eTransportDG* open = manager.TransportGet(address_, "", -1);
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return gateway_->connections.load() == 2; }));
  manager.CloseAll();
  EXPECT_FALSE(manager.HasThread());
  EXPECT_EQ(client_pool.GetCount(), 0u);
  if (!manager.TransportRelease(open)) open->Release();  // the caller's reference
  client_pool.StopAll();
}

// Answers a start with a raw message: in the clear instead of the
// acknowledgement, or inside the channel after a proper acknowledgement.
class eRawGateway : public eProcessorClient {
 public:
  eRawGateway(int32_t type, const char* fields, bool inChannel)
      : type_(type), fields_(fields), in_channel_(inChannel) {}
  void OnResourceUploadStart(eSessionClient* s, int32_t sessionId, uint32_t size) override {
    s->SetKeyText(std::string(64, 'k'));
    if (!in_channel_) {
      SendRaw(s);
      return;
    }
    EXPECT_TRUE(
        s->SendResourceUploadStartAck(sessionId, size, eResourceUploadStartResult::SUCCESS));
    EXPECT_TRUE(s->StartCryptoChannel());
  }
  void OnSessionCryptoEstablished(eSessionClient* s) override {
    if (in_channel_) SendRaw(s);
  }

 private:
  void SendRaw(eSessionClient* s) {
    const auto msg = MakeReferenced<zvk_testing::RawDerMsg>(type_, fields_);
    EXPECT_TRUE(s->Send(msg.get()));
  }
  int32_t type_;
  std::string fields_;
  bool in_channel_;
};

// Records what reaches a client's processor.
class eRecordingClient : public eProcessorDG {
 public:
  void OnSessionConnected(eSessionDG* s) override {
    if (++connections > 1) return;
    EXPECT_TRUE(s->SendResourceUploadStart(7, 0));
    s->SetKeyText(std::string(64, 'k'));
  }
  void OnSessionDisconnected(eSessionDG*) override { ++disconnections; }
  void OnSessionCryptoEstablished(eSessionDG*) override { ++channels; }
  void OnResourceUploadStartAck(eSessionDG*, int32_t, uint32_t,
                                eResourceUploadStartResult) override {
    ++start_acks;
  }
  void OnResourcePutAck(eSessionDG*, int32_t, uint32_t, eResourcePutAckResult) override { ++other; }
  void OnResourcePut(eSessionDG*, int32_t, uint32_t, const std::string&) override { ++other; }
  int connections = 0, disconnections = 0, channels = 0, start_acks = 0, other = 0;
};

TEST(DgClient, AnswersAClientMustNotAcceptCloseTheConnection) {
  struct eCase {
    const char* what;
    int32_t type;
    const char* fields;
    bool inChannel;
    int startAcks;  // that reach the processor
  };
  const eCase cases[] = {
      {"a chunk acknowledgement with result -3", 201, "80 01 07 81 01 01 82 01 fd", true, 1},
      {"type 300, which has no factory", 300, "80 01 07", true, 1},
      {"a start acknowledgement without its session id", 1, "81 01 00 82 01 00", false, 0},
      {"a start acknowledgement with a field [3]", 1, "80 01 07 81 01 00 82 01 00 83 01 00", false,
       0},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.what);
    eThreadPool pool(16);
    eThreadBreaker breaker(5, 1.0f);
    auto gateway = MakeReferenced<eRawGateway>(c.type, c.fields, c.inChannel);
    auto client = MakeReferenced<eRecordingClient>();
    {
      eTransportClients peers(&pool);
      peers.ProcessorRegister(gateway.get());
      ASSERT_TRUE(peers.Open("127.0.0.1", 0, 1));
      eTransportsManagerDG manager(&pool, &breaker);
      eTransportDG* transport =
          manager.TransportGet(peers.GetListener(0)->GetBoundAddress().ToString(true), "", -1);
      ASSERT_NE(transport, nullptr);
      transport->ProcessorRegister(client.get());
      EXPECT_TRUE(WaitUntil([&] {
        manager.Update();
        return client->disconnections >= 1;
      }));
      // What came before the bad message may or may not have reached the
      // processor when the close wins the race on a loaded machine; the bad
      // message itself never does.
      EXPECT_LE(client->start_acks, c.startAcks);
      EXPECT_LE(client->channels, c.inChannel ? 1 : 0);
      EXPECT_EQ(client->other, 0);
      transport->ProcessorUnregister(client.get());
      EXPECT_TRUE(manager.TransportRelease(transport));
      manager.CloseAll();
      peers.Stop();
      peers.ProcessorUnregister(gateway.get());
    }
    client = nullptr;
    gateway = nullptr;
    pool.StopAll();
  }
}

TEST(DgSession, PutLongerThanItsBufferIsRefused) {
  eSessionDG session(nullptr, 1, nullptr);
  EXPECT_FALSE(session.SendResourcePut(1, 1, "abc", 4));
}

}  // namespace
}  // namespace xTransportClientDG
