// The locator messages (bytes, validity, log texts) and the locator client
// against the server's end of the protocol over loopback TLS, also on a
// thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "locator/internal/locator_msgs.h"
#include "locator/locator_peer.h"
#include "locator/locator_transport.h"
#include "testing/der_client_fixture.h"
#include "testing/der_peer_faults.h"
#include "testing/hex_text.h"
#include "testing/setting_defaults.h"
#include "testing/setting_scope.h"
#include "testing/silent_listener.h"
#include "testing/thread_seen.h"
#include "testing/wait_until.h"
#include "transport_tcp/tcp_msg_processor.h"
#include "transport_tcp/tcp_transport.h"
#include "zvk_io/stream_memory.h"
#include "zvk_base/referenced.h"
#include "zvk_base/set.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace xTransportClientLocator {
namespace {

using zvk_testing::FromSpacedHex;
using zvk_testing::SpacedHex;
using zvk_testing::SettingDefault;

constexpr xBase::eAppType kApp = xBase::eAppType::DESKTOP_WINDOWS;

// Returns an empty holder when the type is unknown or ReadFrom ends in anything but kDone, so a
// test checks the holder alone to see whether the bytes decoded.
eReferencedHolder<xDer::eMsg> Decode(int32_t type, const std::string& hex) {
  eReferencedHolder<xDer::eMsg> msg(AdoptRef(MsgCreate(type)));
  const std::string bytes = FromSpacedHex(hex);
  uint32_t consumed = 0;
  if (!msg || msg->ReadFrom(bytes.data(), bytes.size(), &consumed) != xDer::kDone) {
    return eReferencedHolder<xDer::eMsg>();
  }
  return msg;
}

TEST(LocatorSettings, KeysTypesAndDefaults) {
  // The flag is true where the default is a float and false where it is an integer, so it has to
  // change together with the kind of value beside it.
  const SettingDefault defaults[] = {
      {"transport_client_locator_transportPingPeriod", true, 15.0f},
      {"transport_client_locator_transportLocatorReconnectPeriod", true, 15.0f},
      {"transport_client_locator_transportLocatorThreadBouncePeriod", true, 100.0f},
      {"transport_client_locator_transportLocatorThreadSleepPeriod", false, 20},
      {"transport_client_locator_transportClientThreadBouncePeriod", true, 100.0f},
      {"transport_client_locator_transportClientThreadMaxSize", false, 50},
      {"transport_client_locator_transportClientThreadSleepPeriod", false, 20},
      {"transport_client_locator_transportClientThreadsLoadToStartNew", true, 0.8f},
      {"transport_client_locator_transportClientThreadsMaxCount", false, 20},
      {"transport_client_locator_transportLocatorAnswerTimeout", true, 30.0f},
  };
  // The answer timeout is this client's own.
  zvk_testing::ExpectSettingDefaults(std::begin(defaults), std::end(defaults));
}

TEST(LocatorMsgs, RequestBytesAndLogTexts) {
  eReferencedHolder<eMsgVersionCheck> check(AdoptRef(new eMsgVersionCheck));
  // A fresh request is not valid: the application kind and the version both have to be filled in
  // before it may be sent.
  EXPECT_FALSE(check->IsValid());
  check->appType = kApp;
  check->appVersion = "1.4.0.0";
  EXPECT_TRUE(check->IsValid());
  // The outer tag is 0x60 plus the message type and the next byte is the body length: 0c is 12,
  // made of 3 bytes for the kind (80 01 01) and 9 for the version (81 07 and seven characters).
  EXPECT_EQ(SpacedHex(check->WriteToString()), "60 0c 80 01 01 81 07 31 2e 34 2e 30 2e 30");
  EXPECT_EQ(check->GetLogText(),
            "type/M_VERSION_CHECK, appType/DESKTOP_WINDOWS, appVersion/1.4.0.0");

  eReferencedHolder<eMsgSWAddressReq> req(AdoptRef(new eMsgSWAddressReq));
  EXPECT_FALSE(req->IsValid());
  req->serviceName = "demo";
  // Type 2 gives the tag 62, and the length 06 is the two header bytes of field 80 plus the four
  // characters of "demo".
  EXPECT_EQ(SpacedHex(req->WriteToString()), "62 06 80 04 64 65 6d 6f");
  EXPECT_EQ(req->GetLogText(), "type/M_SW_ADDRESS_REQ, serviceName/demo");
}

TEST(LocatorMsgs, VersionCheckAckBooleanAndValidity) {
  eReferencedHolder<eMsgVersionCheckAck> ack(AdoptRef(new eMsgVersionCheckAck));
  ack->isAllowed = true;
  ack->appVersionRequired = "1";
  ack->appVersionRecommended = "2";
  // A true flag is written as ff. The three fields take 3 bytes each, which gives the body length
  // 09.
  EXPECT_EQ(SpacedHex(ack->WriteToString()), "61 09 80 01 ff 81 01 31 82 01 32");
  EXPECT_EQ(ack->GetLogText(),
            "type/M_VERSION_CHECK_ACK, isAllowed/1, appVersionRequired/1, "
            "appVersionRecommended/2");
  ack->isAllowed = false;
  EXPECT_TRUE(ack->IsValid());  // valid whatever the verdict
  // The verdict may be either value, but the versions are required: an empty recommended version
  // alone makes the answer invalid.
  ack->appVersionRecommended.clear();
  EXPECT_FALSE(ack->IsValid());

  // The fields come in the order 82, 80, 81 and are still matched by their tags, and 01 is read as
  // true although the writer produces ff.
  auto one = Decode(M_VERSION_CHECK_ACK, "61 09 82 01 32 80 01 01 81 01 31");
  ASSERT_TRUE(one);
  EXPECT_TRUE(dynamic_cast<eMsgVersionCheckAck*>(one.get())->isAllowed);
  // Without field 80 the message still decodes and isAllowed is false, so a verdict left out never
  // counts as permission.
  auto absent = Decode(M_VERSION_CHECK_ACK, "61 06 81 01 31 82 01 32");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(dynamic_cast<eMsgVersionCheckAck*>(absent.get())->isAllowed);
  EXPECT_FALSE(Decode(M_VERSION_CHECK_ACK, "61 03 83 01 00"));
}

TEST(LocatorMsgs, AddressAckValidityTable) {
  // A success (0) needs an address and a slot of 0 or more. The failures -2 and -5 are valid with
  // neither, while -6 and 2147483647 are refused as results, the latter even with an address and a
  // slot.
  struct eCase {
    int result;
    const char* address;
    int32_t slot;
    bool valid;
  } cases[] = {
      {0, "10.0.0.5:4002", 1, true},  {0, "10.0.0.5:4002", 0, true},
      {0, "", 1, false},              {0, "10.0.0.5:4002", -1, false},
      {-2, "", -1, true},             {-5, "", -1, true},
      {-6, "", -1, false},            {2147483647, "a", 1, false},
  };
  for (const eCase& c : cases) {
    eReferencedHolder<eMsgSWAddressAck> ack(AdoptRef(new eMsgSWAddressAck));
    // The cast lets the table hold numbers that IsValid must reject, such as -6, just as a peer
    // could send them.
    ack->result = static_cast<eSWAddressAckResult>(c.result);
    ack->swIpAddress = c.address;
    ack->swSlotId = c.slot;
    EXPECT_EQ(ack->IsValid(), c.valid) << c.result << " " << c.address << " " << c.slot;
  }
  eReferencedHolder<eMsgSWAddressAck> ack(AdoptRef(new eMsgSWAddressAck));
  ack->result = eSWAddressAckResult::COMMUTATOR_UNVAILABLE;
  EXPECT_EQ(ack->GetLogText(),
            "type/M_SW_ADDRESS_ACK, result/COMMUTATOR_UNVAILABLE, swIpAddress/, swSlotId/-1");
  // The untouched slot is -1. Both integers take four bytes instead of being shortened, and the
  // empty address is written with length 0, so the body is 6 + 2 + 6 = 14 bytes, the 0e after the
  // tag.
  EXPECT_EQ(SpacedHex(ack->WriteToString()), "63 0e 80 04 ff ff ff ff 81 00 82 04 ff ff ff ff");
  // The protocol has the types 0 to 3. MsgCreate answers null for the next number, and the
  // encoder's CreateProtocolMsg passes that null on.
  for (int32_t type = 0; type < 4; ++type) {
    eReferencedHolder<xDer::eMsg> msg(AdoptRef(MsgCreate(type)));
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->GetType(), type);
  }
  EXPECT_EQ(MsgCreate(4), nullptr);
}

// The server's side of the conversation. A test changes the switches while the server is running,
// so they are atomic and the raw string, which cannot be, sits behind a lock.
class eTestLocator : public eProcessorClient {
 public:
  std::atomic<bool> allowed{true};
  std::atomic<bool> silent{false};
  // Drops the connection on the version check instead of answering.
  std::atomic<bool> drop{false};
  // Counts version checks received, including those that are dropped or left unanswered, so a test
  // can prove that a request reached the server.
  std::atomic<int> checks{0};
  // Field bytes of an M_SW_ADDRESS_ACK sent as they are (set by the test
  // thread, read by the server's).
  void SetRaw(const std::string& fields) {
    std::lock_guard<std::mutex> guard(lock_);
    raw_ = fields;
  }
  void OnVersionCheck(eSessionClient* session, xBase::eAppType, const std::string&) override {
    ++checks;
    // A drop takes precedence over silence and over the verdict: the transport is closed and
    // nothing is sent.
    if (drop) {
      session->GetMsgProcessor()->GetTransport()->Close();
      return;
    }
    if (!silent) (void)session->SendVersionCheckAck(allowed, "1.0.0.0", "1.4.0.0");
  }
  void OnSWAddressReq(eSessionClient* session, const std::string& serviceName) override {
    // Silence is looked at first, so it also holds back an answer set with SetRaw.
    if (silent) return;
    std::string raw;
    {
      // The bytes are copied inside this small scope, so the lock is not held while the answer is
      // sent.
      std::lock_guard<std::mutex> guard(lock_);
      raw = raw_;
    }
    // Raw bytes replace the regular answer for whatever service was asked for; an empty string,
    // the initial state, means the regular answer.
    if (!raw.empty()) {
      auto msg = MakeReferenced<zvk_testing::RawDerMsg>(M_SW_ADDRESS_ACK, raw);
      (void)session->Send(msg.get());
      msg = nullptr;
      return;
    }
    // "demo" is the one service that has an address. Any other name gets a failure with an empty
    // address and slot -1, which the validity rules allow.
    if (serviceName == "demo") {
      (void)session->SendSWAddressAck(eSWAddressAckResult::SUCCESS, "127.0.0.1:4002", 0);
    } else {
      (void)session->SendSWAddressAck(eSWAddressAckResult::NO_SW_AVAILABLE, "", -1);
    }
  }

 private:
  std::mutex lock_;
  std::string raw_;
};

// Keeps the last answer of each kind and counts the callbacks. The plain fields are written before
// their atomic counter goes up, so a test that waits for the counter may then read them, even from
// another thread.
class eRecorder : public eProcessorLocator {
 public:
  std::atomic<int> connected{0}, disconnected{0}, checks{0}, addresses{0}, timeouts{0};
  bool allowed = false;
  std::string required, recommended, address;
  // The starting result and the slot -2 are values that no valid answer carries, since a failure
  // brings slot -1, so a field that was never written cannot pass for a received one.
  eSWAddressAckResult result = xBase::InvalidEnum<eSWAddressAckResult>();
  int32_t slot = -2;
  void OnSessionConnected(eSessionLocator*) override { ++connected; }
  void OnSessionDisconnected(eSessionLocator*) override { ++disconnected; }
  void OnVersionCheckAck(eSessionLocator*, bool a, const std::string& req,
                         const std::string& rec) override {
    allowed = a;
    required = req;
    recommended = rec;
    // The counter goes last: raising it earlier would let a waiting test read the fields half
    // updated.
    ++checks;
  }
  void OnSWAddressAck(eSessionLocator*, eSWAddressAckResult r, const std::string& a,
                      int32_t s) override {
    result = r;
    address = a;
    slot = s;
    ++addresses;
  }
  void OnSessionTimeout(eSessionLocator*) override { ++timeouts; }
};

// A server that announces another protocol version.
using eWrongVersionServer = zvk_testing::OtherVersionServer<eTransportClient, 1>;

class LocatorTransportTest
    : public zvk_testing::DerClientFixture<eTransportClient, eTestLocator, eTransportLocator, eRecorder> {
 protected:
  // Pins the server, opens the client and pumps until the recorder has heard of a connection. The
  // counter is never reset, so this suits only the first connection of a test; later ones have to
  // wait for a higher count.
  bool OpenAndConnect(const std::string& address) {
    client_->SetPinSha256(server_->GetPinSha256());
    if (!client_->Open(address, "", 0, 0)) return false;
    return Pump([&] { return recorder_->connected > 0; });
  }
  template <class F>
  bool WithSession(F call) {
    // GetSessionLocator hands over a reference, which AdoptRef takes and releases on return. The
    // result is false both when there is no session and when the call itself fails.
    const auto session = AdoptRef(recorder_->GetSessionLocator());
    return session != nullptr && call(session.get());
  }

  // Far longer than a loopback exchange takes, so a slow machine does not turn an ordinary test
  // into a time-out. Tests that want the time-out set a shorter value of their own.
  zvk_testing::SettingScope<float> timeout_{
      "transport_client_locator_transportLocatorAnswerTimeout", 20.0f};
};

TEST_F(LocatorTransportTest, VersionCheckThenMainServiceAddress) {
  ASSERT_TRUE(OpenAndConnect(ServerAddress()));
  ASSERT_TRUE(WithSession([](eSessionLocator* s) { return s->SendVersionCheck(kApp, "1.4.0.0"); }));
  ASSERT_TRUE(Pump([&] { return recorder_->checks > 0; }));
  EXPECT_TRUE(recorder_->allowed);
  EXPECT_EQ(recorder_->required, "1.0.0.0");
  EXPECT_EQ(recorder_->recommended, "1.4.0.0");
  ASSERT_TRUE(WithSession([](eSessionLocator* s) { return s->SendSWAddressReq("demo"); }));
  ASSERT_TRUE(Pump([&] { return recorder_->addresses > 0; }));
  EXPECT_EQ(recorder_->result, eSWAddressAckResult::SUCCESS);
  EXPECT_EQ(recorder_->address, "127.0.0.1:4002");
  EXPECT_EQ(recorder_->slot, 0);
  // A failure without address and slot is valid and arrives unchanged.
  ASSERT_TRUE(WithSession([](eSessionLocator* s) { return s->SendSWAddressReq("other"); }));
  // The counters add up over the whole test, so the second answer is awaited as a count above 1;
  // waiting for more than 0 would return at once with the first answer's fields.
  ASSERT_TRUE(Pump([&] { return recorder_->addresses > 1; }));
  EXPECT_EQ(recorder_->result, eSWAddressAckResult::NO_SW_AVAILABLE);
  EXPECT_EQ(recorder_->address, "");
  EXPECT_EQ(recorder_->slot, -1);
  // A refused verdict arrives as false.
  behaviour_->allowed = false;
  ASSERT_TRUE(WithSession([](eSessionLocator* s) { return s->SendVersionCheck(kApp, "0.9.0.0"); }));
  ASSERT_TRUE(Pump([&] { return recorder_->checks > 1; }));
  EXPECT_FALSE(recorder_->allowed);
  // Invalid requests are refused at the sender.
  EXPECT_FALSE(WithSession([](eSessionLocator* s) { return s->SendSWAddressReq(""); }));
  EXPECT_FALSE(WithSession([](eSessionLocator* s) { return s->SendVersionCheck(kApp, ""); }));
  // A request refused at the sender costs nothing but the false result: the connection is still up
  // after both.
  EXPECT_EQ(recorder_->disconnected, 0);
}

TEST_F(LocatorTransportTest, InvalidAnswerClosesWithoutCallback) {
  const char* cases[] = {
      "80 01 00 82 01 01",        // SUCCESS without an address
      "80 01 00 81 01 61 82 04 ff ff ff ff",  // SUCCESS with slot -1
      "80 01 00 81 01 61 83 01 01",           // an undefined field
  };
  // The recorder's counters run on through the cases, so round n waits for the nth connection and
  // the nth disconnection.
  int round = 0;
  for (const char* raw : cases) {
    SCOPED_TRACE(raw);
    behaviour_->SetRaw(raw);
    ++round;
    if (round == 1) {
      ASSERT_TRUE(OpenAndConnect(ServerAddress()));
    } else {
      // The previous round ended with a lost connection, so the client is closed and opened again
      // for a new one. The pin set in the first round is not set again.
      client_->Close();
      ASSERT_TRUE(client_->Open(ServerAddress(), "", 0, 0));
      ASSERT_TRUE(Pump([&] { return recorder_->connected >= round; }));
    }
    ASSERT_TRUE(WithSession([](eSessionLocator* s) { return s->SendSWAddressReq("demo"); }));
    ASSERT_TRUE(Pump([&] { return recorder_->disconnected >= round; }));
    // The count stays 0 over all rounds: the invalid answer ends the connection before any
    // processor hears of it.
    EXPECT_EQ(recorder_->addresses, 0);
  }
}

// Locator clients never log in, so the listener holds every frame to the
// limit before login: a request within it is answered, and a frame whose
// header announces 16 MiB closes the connection as soon as the header is
// read - its body is never waited for (nor held), as on the listeners whose
// peers log in.
TEST_F(LocatorTransportTest, AFrameAboveThePreLoginLimitClosesTheConnection) {
  ASSERT_TRUE(OpenAndConnect(ServerAddress()));
  // 60 * 1024 is a name of 61440 bytes. It is not "demo", so the failure that comes back shows
  // that the whole frame was accepted, read and answered.
  const std::string near_limit(60 * 1024, 'n');
  ASSERT_TRUE(WithSession([&](eSessionLocator* s) { return s->SendSWAddressReq(near_limit); }));
  ASSERT_TRUE(Pump([&] { return recorder_->addresses > 0; }));
  EXPECT_EQ(recorder_->result, eSWAddressAckResult::NO_SW_AVAILABLE);

  eReferencedHolder<xDer::eMsg> big(AdoptRef(MsgCreate(M_SW_ADDRESS_REQ)));
  ASSERT_NE(big, nullptr);
  // The name is 16777216 - 1024 = 16776192 bytes long, so the frame's header announces close to 16
  // MiB.
  static_cast<eMsgSWAddressReq*>(big.get())->serviceName.assign((16u << 20) - 1024, 'b');
  // The frame is encoded by hand, because the test needs its bytes to send just the beginning of
  // it; the session's own senders pass on whole messages.
  eMsgEncoder encoder;
  IO::eMemoryStream frame;
  ASSERT_TRUE(encoder.Encode(big.get(), frame));
  // 16u << 19 is 8388608, half of 16 MiB: a check that the encoder really produced the large frame
  // before part of it is used.
  ASSERT_GT(frame.GetSize(), 16u << 19);
  // Only the header and the first 4 KiB: the rest would never come.
  ASSERT_TRUE(WithSession([&](eSessionLocator* s) {
    // Writes straight to the transport's outgoing side, past the session, so no request is counted
    // and the answer deadline is not started. The disconnection awaited below therefore comes from
    // the listener.
    return s->GetMsgProcessor()->GetTransport()->GetOutcome().Write(frame.GetBuffer(), 4096);
  }));
  EXPECT_TRUE(Pump([&] { return recorder_->disconnected > 0; }))
      << "the listener waits for the rest of a 16 MiB frame";
  // The one answer is that of the request within the limit.
  EXPECT_EQ(recorder_->addresses, 1);
}

TEST_F(LocatorTransportTest, AnotherProtocolVersionDisconnects) {
  eWrongVersionServer wrong(&pool_);
  ASSERT_TRUE(wrong.Open("127.0.0.1:0", 0, 0));
  // The server announces version 1 while the client accepts only 2, so the connection ends before
  // a request could be made.
  ASSERT_TRUE(client_->Open(wrong.GetBoundAddress().ToString(true), "", 0, 0));
  ASSERT_TRUE(Pump([&] { return recorder_->disconnected > 0; }));
  EXPECT_EQ(recorder_->checks, 0);
  client_->Close();
  wrong.Close();
}

TEST_F(LocatorTransportTest, SilentListenerAndMissingAnswerFailWithinTheDeadline) {
  // Replaces the fixture's 20 seconds with one for this test, while the pumps below allow 20
  // seconds so that a slow machine still passes.
  zvk_testing::SettingScope<float> short_wait{
      "transport_client_locator_transportLocatorAnswerTimeout", 1.0f};
  zvk_testing::SilentListener listener;
  ASSERT_TRUE(listener.IsOpen());
  ASSERT_TRUE(client_->Open(listener.Address(), "", 0, 0));
  // Here the deadline armed by opening runs out: the peer takes the connection but never speaks,
  // so OnSessionConnected is never heard.
  ASSERT_TRUE(Pump([&] { return recorder_->timeouts > 0; }, 20.0));
  EXPECT_EQ(recorder_->connected, 0);
  client_->Close();
  listener.Close();

  behaviour_->silent = true;
  // Opening again arms a new wait; without that, the deadline would stay ended after the first
  // time-out.
  ASSERT_TRUE(OpenAndConnect(ServerAddress()));
  ASSERT_TRUE(WithSession([](eSessionLocator* s) { return s->SendVersionCheck(kApp, "1.4.0.0"); }));
  // The second time-out has another cause: the connection came up, which cleared the first wait,
  // and the version check started a wait of its own. The counter already stands at 1, hence the
  // comparison with 1.
  ASSERT_TRUE(Pump([&] { return recorder_->timeouts > 1; }, 20.0));
  ASSERT_TRUE(Pump([&] { return recorder_->disconnected > 0; }, 20.0));
  EXPECT_EQ(recorder_->checks, 0);
}

// Sends the version check on every connection, as the lobby does.
class eAsker : public eRecorder {
 public:
  // Runs again on every reconnection, so each new connection carries a new request. Only requests
  // that Send accepted are counted in asked.
  void OnSessionConnected(eSessionLocator* session) override {
    eRecorder::OnSessionConnected(session);
    if (session->SendVersionCheck(kApp, "1.4.0.0")) ++asked;
  }
  std::atomic<int> asked{0};
};

// Peers that take the connection and drop it: one of another protocol
// version (gone before anything is asked) and a locator that drops on the
// version check. The client reconnects quickly and asks again on each
// connection; the wait still ends one answer time-out after it began, and
// the client stays closed then, however often the connection came and went.
TEST_F(LocatorTransportTest, APeerThatAcceptsAndDropsFailsWithinTheDeadline) {
  zvk_testing::SettingScope<float> short_wait{
      "transport_client_locator_transportLocatorAnswerTimeout", 1.0f};
  // The client reads this period in its constructor, so the scope must stand before the client is
  // made. That is also why the test builds clients of its own instead of using the fixture's.
  zvk_testing::SettingScope<float> reconnect{
      "transport_client_locator_transportLocatorReconnectPeriod", 0.2f};
  eWrongVersionServer wrong(&pool_);
  ASSERT_TRUE(wrong.Open("127.0.0.1:0", 0, 0));
  behaviour_->drop = true;
  struct Case {
    const char* name;
    std::string address, pin;
  };
  const Case cases[] = {
      {"another protocol version", wrong.GetBoundAddress().ToString(true), wrong.GetPinSha256()},
      {"drops on the request", ServerAddress(), server_->GetPinSha256()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto asker = MakeReferenced<eAsker>();
    eTransportLocator client(&pool_, &breaker_);
    client.ProcessorRegister(asker.get());
    client.SetPinSha256(c.pin);
    ASSERT_TRUE(client.Open(c.address, "", 0, 0));
    // One turn of the owner's loop. The breaker does the pausing, so PumpUntil gets a pause of 0.
    auto step = [&] {
      client.Update();
      breaker_.Sleep();
    };
    ASSERT_TRUE(zvk_testing::PumpUntil([&] { return asker->timeouts > 0; }, step, 20.0,
                                       std::chrono::microseconds(0)))
        << "connections " << asker->connected << ", requests " << asker->asked;
    EXPECT_GE(asker->disconnected, 1);
    // The condition is never true, so this just keeps updating for 0.5 seconds. That is more than
    // two reconnect periods of 0.2, long enough for a client that was not really closed to connect
    // again.
    zvk_testing::PumpUntil([] { return false; }, step, 0.5, std::chrono::microseconds(0));
    // The drop caused by the time-out must not start another wait, so there is exactly one
    // time-out, and the idle client shows that it gave up reconnecting.
    EXPECT_EQ(asker->timeouts, 1);
    EXPECT_TRUE(client.IsIdle());
    EXPECT_EQ(asker->checks, 0);
    client.Close();
    client.ProcessorUnregister(asker.get());
  }
  // Only the second case talks to the fixture's server, so this proves that its version check
  // arrived and the drop happened on the request.
  EXPECT_GE(behaviour_->checks, 1);
  wrong.Close();
}

// ---- the client on a thread of its own ------------------------------------------

// Records, beside what eRecorder does, the thread the answers arrived on.
class eThreadRecorder : public eRecorder {
 public:
  void OnVersionCheckAck(eSessionLocator* s, bool a, const std::string& req,
                         const std::string& rec) override {
    // Marked before the base class raises the counter: the test thread wakes on that counter and
    // then reads seen.
    seen.Mark();
    eRecorder::OnVersionCheckAck(s, a, req, rec);
  }
  void OnSWAddressAck(eSessionLocator* s, eSWAddressAckResult r, const std::string& a,
                      int32_t slot_id) override {
    seen.Mark();
    eRecorder::OnSWAddressAck(s, r, a, slot_id);
  }
  zvk_testing::eThreadSeen seen;
};

class LocatorThreadedTransportTest
    : public zvk_testing::ThreadedClientFixture<LocatorTransportTest, eTransportLocatorWithThread, eThreadRecorder> {
 protected:
  bool Open() {
    // The threaded client has its own pin, separate from the one OpenAndConnect gives to the
    // fixture's client.
    threaded_->SetPinSha256(server_->GetPinSha256());
    return threaded_->Open(ServerAddress(), 0, 0);
  }
  template <class F>
  bool WithThreadedSession(F call) {
    const auto session = AdoptRef(threaded_recorder_->GetSessionLocator());
    return session != nullptr && call(session.get());
  }

  // These values differ from the defaults (20 for the sleep, 100 for the bounce, 15 for the ping
  // and the reconnect), so a client that ignored the settings would fail the checks on them.
  zvk_testing::SettingScope<int> sleep_{
      "transport_client_locator_transportLocatorThreadSleepPeriod", 9};
  zvk_testing::SettingScope<float> bounce_{
      "transport_client_locator_transportLocatorThreadBouncePeriod", 44.0f};
  zvk_testing::SettingScope<float> ping_{"transport_client_locator_transportPingPeriod", 5.0f};
  zvk_testing::SettingScope<float> reconnect_{
      "transport_client_locator_transportLocatorReconnectPeriod", 0.4f};
};

// Its settings shape the thread; opened, it connects and carries the version
// check and the address request with nobody calling Update (the answers
// arrive on its own thread); Close joins every thread it started.
TEST_F(LocatorThreadedTransportTest, ConnectsCarriesTheAnswersAndStopsWithItsThreadsJoined) {
  EXPECT_EQ(threaded_->eThreadRunner::GetName(), "TRANSPORT_LOCATOR");
  eThreadBreaker& breaker = threaded_->eThreadRunnerWithBreaker::GetBreaker();
  EXPECT_EQ(breaker.GetSleepPeriod(), 9u);
  // The breaker's bounce period is compared with that of a breaker built from the same numbers
  // rather than with 44 itself. The next check shows that 44 and 100 give different results, so
  // the comparison can fail.
  EXPECT_EQ(breaker.GetBouncePeriod(), eThreadBreaker(9, 44.0f).GetBouncePeriod());
  EXPECT_NE(breaker.GetBouncePeriod(), eThreadBreaker(9, 100.0f).GetBouncePeriod());
  EXPECT_EQ(threaded_->GetPingPeriod(), 5.0f);
  // Initial and maximum are equal, so the pause between attempts does not grow.
  EXPECT_EQ(threaded_->GetReconnectPeriod().initial, 0.4f);
  EXPECT_EQ(threaded_->GetReconnectPeriod().maximum, 0.4f);

  ASSERT_TRUE(Open());
  EXPECT_TRUE(threaded_->HasThread());
  // WaitUntil only watches the condition; nothing in the test calls Update, so progress has to
  // come from the client's own thread.
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->connected > 0; }));
  ASSERT_TRUE(WithThreadedSession(
      [](eSessionLocator* s) { return s->SendVersionCheck(kApp, "1.4.0.0"); }));
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->checks > 0; }));
  EXPECT_TRUE(threaded_recorder_->allowed);
  EXPECT_EQ(threaded_recorder_->recommended, "1.4.0.0");
  ASSERT_TRUE(WithThreadedSession([](eSessionLocator* s) { return s->SendSWAddressReq("demo"); }));
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->addresses > 0; }));
  EXPECT_EQ(threaded_recorder_->result, eSWAddressAckResult::SUCCESS);
  EXPECT_EQ(threaded_recorder_->address, "127.0.0.1:4002");
  EXPECT_EQ(threaded_recorder_->slot, 0);
  // The OS keeps 15 bytes of the thread's name.
  EXPECT_EQ(threaded_recorder_->seen.Name(), "TRANSPORT_LOCAT");
  EXPECT_EQ(threaded_recorder_->disconnected, 0);

  threaded_->Close();
  EXPECT_FALSE(threaded_->HasThread());
  // No thread may be left in the client's pool once Close has returned.
  EXPECT_EQ(client_pool_.GetCount(), 0u);
}

// An answer that never comes ends in OnSessionTimeout on the client's own
// thread; the connection closes.
TEST_F(LocatorThreadedTransportTest, AnAnswerThatNeverComesTimesOutOnItsThread) {
  zvk_testing::SettingScope<float> short_wait{
      "transport_client_locator_transportLocatorAnswerTimeout", 1.0f};
  behaviour_->silent = true;
  ASSERT_TRUE(Open());
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->connected > 0; }));
  ASSERT_TRUE(WithThreadedSession([](eSessionLocator* s) { return s->SendSWAddressReq("demo"); }));
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->timeouts > 0; }));
  // Awaited separately, because the processors hear the time-out before the connection is closed,
  // and the test thread may look in between.
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->disconnected > 0; }));
  EXPECT_EQ(threaded_recorder_->addresses, 0);
}

}  // namespace
}  // namespace xTransportClientLocator
