// The name-server client against the server's end of the protocol, both in
// this process over loopback TLS: answers, the older answer form, invalid and
// undecodable answers, a wrong protocol version, and the deadline for a
// closed port, a silent listener and an answer that never comes; the same
// client on a thread of its own.
#include "ns/ns_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ns/ns_peer.h"
#include "testing/der_client_fixture.h"
#include "testing/der_peer_faults.h"
#include "testing/hex_text.h"
#include "testing/setting_scope.h"
#include "testing/silent_listener.h"
#include "testing/thread_seen.h"
#include "testing/wait_until.h"
#include "transport_tcp/tcp_msg_processor.h"
#include "transport_tcp/tcp_transport.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace xTransportClientNS {
namespace {

// Plays both ends of the protocol in one process. A configurable server behaviour answers, keeps
// silent, drops the connection or sends prepared field bytes, while recorders registered with the
// client store what they hear. A test sets the behaviour, sends a request through the recorder's
// session, runs the client until a counter moves and then compares the recorded values. Later
// fixtures build on the first one, with a short deadline or with a client that runs on its own
// thread and needs no pumping.
constexpr xBase::eAppType kApp = xBase::eAppType::DESKTOP_WINDOWS;

// The server's behaviour for the tests: answers as configured.
class eTestNameServer : public eProcessorClient {
 public:
  std::atomic<int> requests{0};
  // Leaves a request unanswered with the connection open, which is how the tests reach the answer
  // deadline.
  std::atomic<bool> silent{false};
  // Drops the connection on every request instead of answering.
  std::atomic<bool> drop{false};
  const std::string locator = "127.0.0.1:3002";

  // Field bytes sent instead of the answer, as a message of `type` (-1:
  // the real answer). Set by the test thread, read by the server's.
  void SetRaw(int32_t type, const std::string& fields) {
    // Type and fields change together under the lock, so the server's thread cannot pair a new
    // type with old bytes.
    std::lock_guard<std::mutex> guard(lock_);
    raw_type_ = type;
    raw_fields_ = fields;
  }

  void OnInfoReq(eSessionClient* session, const std::string& serviceName, xBase::eAppType,
                 const std::string& appVersion) override {
    // Counted before any branch, so requests that are then ignored, dropped or answered with raw
    // bytes are included.
    ++requests;
    if (silent) return;
    if (drop) {
      session->GetMsgProcessor()->GetTransport()->Close();
      return;
    }
    if (SendRaw(session)) return;
    // "demo" is the one service that exists here; another name gets SERVICE_NOT_FOUND and an empty
    // locator.
    const eInfoReqAckResult result =
        serviceName == "demo" ? eInfoReqAckResult::SUCCESS : eInfoReqAckResult::SERVICE_NOT_FOUND;
    (void)session->SendInfoReqAckForVersion(appVersion, result, xBase::eServiceState::OK,
                                            result == eInfoReqAckResult::SUCCESS ? locator : "",
                                            "1.0.0.0", "1.4.0.0");
  }
  void OnServiceIdReq(eSessionClient* session, int32_t requestId,
                      const eStrings& logins) override {
    ++requests;
    if (silent) return;
    if (SendRaw(session)) return;
    xBase::eServiceIdResolveResults results;
    for (const std::string& login : logins) {
      const bool known = login.find("@demo.org") != std::string::npos;
      results.Add(new xBase::eServiceIdResolveResult(
          login, known ? "demo" : "",
          known ? xBase::eServiceIdResult::SUCCESS : xBase::eServiceIdResult::SERVICE_NOT_FOUND));
    }
    (void)session->SendServiceIdAck(requestId, results);
  }

 private:
  // Returns true when prepared bytes took the place of the real answer, whatever Send reported, so
  // the caller must not answer again.
  bool SendRaw(eSessionClient* session) {
    int32_t type = -1;
    std::string fields;
    {
      // Copied out under the lock and sent after it is released, so a test calling SetRaw does not
      // have to wait for a send.
      std::lock_guard<std::mutex> guard(lock_);
      type = raw_type_;
      fields = raw_fields_;
    }
    // The marker for the real answer is negative because 0 is itself a message type that a test
    // sends.
    if (type < 0) return false;
    auto msg = MakeReferenced<zvk_testing::RawDerMsg>(type, fields);
    (void)session->Send(msg.get());
    msg = nullptr;
    return true;
  }

  std::mutex lock_;
  int32_t raw_type_ = -1;
  std::string raw_fields_;
};

// Records what a client processor hears, in order.
class eRecorder : public eProcessorNS {
 public:
  // Several recorders can share one order list to show who was called first. The list and the tag
  // are kept as pointers, so both must outlive the recorder.
  explicit eRecorder(std::vector<std::string>* order = nullptr, const char* tag = "")
      : order_(order), tag_(tag) {}
  // Atomic because the threaded client raises them on its own thread while the test polls them.
  std::atomic<int> connected{0}, disconnected{0}, info_acks{0}, id_acks{0}, timeouts{0};
  std::string address;
  // Starts as the invalid value, so a check for SUCCESS cannot pass before an answer has been
  // recorded.
  eInfoReqAckResult result = xBase::InvalidEnum<eInfoReqAckResult>();
  std::string locator, required, recommended;
  int32_t request_id = -1;
  std::vector<std::string> ids;  // "login=id/result"

  void OnSessionConnected(eSessionNS*, const std::string& peer) override {
    address = peer;
    ++connected;
  }
  void OnSessionDisconnected(eSessionNS*) override { ++disconnected; }
  void OnInfoReqAck(eSessionNS*, eInfoReqAckResult r, const std::string& l, const std::string& req,
                    const std::string& rec) override {
    result = r;
    locator = l;
    required = req;
    recommended = rec;
    if (order_ != nullptr) order_->push_back(tag_);
    // Raised last: a test on another thread that sees the new count also sees the fields written
    // before it.
    ++info_acks;
  }
  void OnServiceIdAck(eSessionNS*, int32_t requestId,
                      const xBase::eServiceIdResolveResults& results) override {
    request_id = requestId;
    // Cleared so that the list holds the latest answer rather than a growing history.
    ids.clear();
    for (const xBase::eServiceIdResolveResult* r : results) {
      ids.push_back(r->emailLogin + "=" + r->serviceId + "/" + xBase::EnumName(r->result));
    }
    if (order_ != nullptr) order_->push_back(tag_);
    ++id_acks;
  }
  void OnSessionTimeout(eSessionNS*) override { ++timeouts; }

 private:
  std::vector<std::string>* order_;
  const char* tag_;
};

// A server that announces another protocol version.
using eWrongVersionServer = zvk_testing::OtherVersionServer<eTransportClient, 5>;

class NsTransportTest
    : public zvk_testing::DerClientFixture<eTransportClient, eTestNameServer, eTransportNS, eRecorder> {
 protected:
  // The client stays closed until a test calls this, which leaves room to register more processors
  // first.
  bool OpenAndConnect() {
    // Set before opening, because the pin is compared during the handshake.
    client_->SetPinSha256(server_->GetPinSha256());
    eStrings addresses;
    addresses.Add(ServerAddress());
    if (!client_->OpenAddresses(addresses, "", 0, 0)) return false;
    // This client has no thread that runs Update, so callbacks arrive while the test pumps; a
    // connection that does not come up in time makes this return false.
    return Pump([&] { return recorder_->connected > 0; });
  }
  bool SendInfo(const std::string& service, const std::string& version) {
    // GetSessionNS hands over a reference, which AdoptRef takes charge of; clearing the holder
    // gives it back before the result is returned.
    auto session = AdoptRef(recorder_->GetSessionNS());
    if (session == nullptr) return false;
    const bool sent = session->SendInfoReq(service, kApp, version);
    session = nullptr;
    return sent;
  }
  bool SendIds(int32_t id, const eStrings& logins) {
    auto session = AdoptRef(recorder_->GetSessionNS());
    if (session == nullptr) return false;
    const bool sent = session->SendServiceIdReq(id, logins);
    session = nullptr;
    return sent;
  }

  // Long compared with an answer over loopback, so the deadline stays out of the way in tests that
  // do not shorten it.
  zvk_testing::SettingScope<float> timeout_{"transport_client_ns_client_transportNSAnswerTimeout",
                                            20.0f};
};

TEST_F(NsTransportTest, InfoRequestGetsTheLocatorAddress) {
  ASSERT_TRUE(OpenAndConnect());
  EXPECT_EQ(recorder_->address, ServerAddress());
  ASSERT_TRUE(SendInfo("demo", "1.4.0.0"));
  ASSERT_TRUE(Pump([&] { return recorder_->info_acks > 0; }));
  EXPECT_EQ(recorder_->result, eInfoReqAckResult::SUCCESS);
  EXPECT_EQ(recorder_->locator, "127.0.0.1:3002");
  EXPECT_EQ(recorder_->required, "1.0.0.0");
  EXPECT_EQ(recorder_->recommended, "1.4.0.0");

  // A failure result with empty texts is valid and arrives as it is.
  ASSERT_TRUE(SendInfo("other", "1.30.0.0"));
  ASSERT_TRUE(Pump([&] { return recorder_->info_acks > 1; }));
  EXPECT_EQ(recorder_->result, eInfoReqAckResult::SERVICE_NOT_FOUND);
  EXPECT_EQ(recorder_->locator, "");
  EXPECT_EQ(recorder_->disconnected, 0);
  // Both requests were answered, so no wait may be left running.
  EXPECT_FALSE(client_->GetSessionNS()->GetDeadline().IsArmed());
}

TEST_F(NsTransportTest, OlderClientGetsTheOlderFormAndCloses) {
  ASSERT_TRUE(OpenAndConnect());
  // The version makes the server choose the older form, which this client cannot decode; it closes
  // the connection and no answer callback runs.
  ASSERT_TRUE(SendInfo("demo", "1.3.7.1"));
  ASSERT_TRUE(Pump([&] { return recorder_->disconnected > 0; }));
  EXPECT_EQ(recorder_->info_acks, 0);
  // Shows that the request did reach the server, so the connection was lost over the answer and
  // not before it.
  EXPECT_EQ(behaviour_->requests, 1);
}

TEST_F(NsTransportTest, ServiceIdsRoundTripToEveryProcessorInOrder) {
  std::vector<std::string> order;
  auto first = MakeReferenced<eRecorder>(&order, "first");
  auto second = MakeReferenced<eRecorder>(&order, "second");
  const auto gone = MakeReferenced<eRecorder>(&order, "gone");
  // Callbacks are expected in the order of registration. The third recorder is removed again
  // before the connection opens and must hear nothing.
  client_->ProcessorRegister(first.get());
  client_->ProcessorRegister(gone.get());
  client_->ProcessorRegister(second.get());
  client_->ProcessorUnregister(gone.get());
  ASSERT_TRUE(OpenAndConnect());

  eStrings logins;
  logins.Add("jo@demo.org");
  logins.Add("al@else.org");
  ASSERT_TRUE(SendIds(42, logins));
  // Waiting for the recorder registered last means the earlier one has been called as well.
  ASSERT_TRUE(Pump([&] { return second->id_acks > 0; }));
  EXPECT_EQ(first->request_id, 42);
  EXPECT_EQ(first->ids, (std::vector<std::string>{"jo@demo.org=demo/SUCCESS",
                                                  "al@else.org=/SERVICE_NOT_FOUND"}));
  EXPECT_EQ(second->ids, first->ids);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(gone->id_acks, 0);

  // Refused requests send nothing.
  EXPECT_FALSE(SendIds(43, eStrings()));
  // SendServiceIdReq itself tests for an empty list and nothing else; the negative id here and the
  // empty service name below are turned down by Send.
  EXPECT_FALSE(SendIds(-1, logins));
  EXPECT_FALSE(SendInfo("", "1.4.0.0"));
  // Gives a request sent by mistake time to reach the server, where it would raise the count above
  // the one valid request.
  PumpFor(0.3);
  EXPECT_EQ(behaviour_->requests, 1);

  // The client outlives this test body but the order list does not, so recorders that write into
  // it have to be unregistered here.
  client_->ProcessorUnregister(first.get());
  client_->ProcessorUnregister(second.get());
  first = nullptr;
  second = nullptr;
}

TEST_F(NsTransportTest, InvalidOrUndecodableAnswersCloseWithoutCallback) {
  struct eCase {
    const char* what;
    // Serves twice: the server sends the bytes as this message type, and the loop uses it to
    // choose the request that prompts them, an info request for 1 and a service id request
    // otherwise.
    int32_t type;
    const char* fields;
  } cases[] = {
      {"SUCCESS without a locator", 1, "80 01 00 83 01 31 84 01 32"},
      {"an unnamed result", 1, "80 01 05 82 01 61 83 01 31 84 01 32"},
      {"UPDATE_REQUIRED without versions", 1, "80 01 01 82 01 61"},
      {"the older form's field 1", 1, "80 01 00 81 01 00 82 01 61 83 01 31 84 01 32"},
      {"a SUCCESS item without a service id", 3, "80 01 01 a1 07 30 05 80 01 61 82 01 00"},
      {"an item with an unnamed result", 3, "80 01 01 a1 0a 30 08 80 01 61 81 01 73 82 01 09"},
      {"an undefined item field", 3, "80 01 01 a1 05 30 03 83 01 00"},
  };
  ASSERT_TRUE(OpenAndConnect());
  int round = 0;
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.what);
    behaviour_->SetRaw(c.type, c.fields);
    ++round;
    if (c.type == 1) {
      ASSERT_TRUE(SendInfo("demo", "1.4.0.0"));
    } else {
      eStrings logins;
      logins.Add("a");
      ASSERT_TRUE(SendIds(1, logins));
    }
    // Disconnections add up over the cases, so the round number is the threshold: the third case
    // waits for at least three.
    ASSERT_TRUE(Pump([&] { return recorder_->disconnected >= round; }));
    // The counts are never reset, so zero here means that none of the cases so far got through to
    // a callback.
    EXPECT_EQ(recorder_->info_acks, 0);
    EXPECT_EQ(recorder_->id_acks, 0);
    // The client reconnects on its own; wait for the next connection.
    client_->Close();
    // Opening again by hand saves waiting out the reconnect period, which is 15 seconds by
    // default.
    eStrings addresses;
    addresses.Add(ServerAddress());
    ASSERT_TRUE(client_->OpenAddresses(addresses, "", 0, 0));
    // There was one connection before the loop and each round adds another, so after round 1 the
    // count has to exceed 1.
    ASSERT_TRUE(Pump([&] { return recorder_->connected > round; }));
  }
}

TEST_F(NsTransportTest, ARequestTypeFromTheServerIsDropped) {
  ASSERT_TRUE(OpenAndConnect());
  // A valid M_INFO_REQ sent to the client: dropped, the connection stays.
  behaviour_->SetRaw(0, "80 04 64 65 6d 6f 81 01 01 82 01 31");
  // The server does not send on its own in these tests; this request is what prompts it to send
  // the prepared message.
  ASSERT_TRUE(SendInfo("demo", "1.4.0.0"));
  ASSERT_TRUE(Pump([&] { return behaviour_->requests > 0; }));
  // Leaves time for the message to arrive and for a disconnection, should it cause one, to be
  // recorded.
  PumpFor(0.5);
  // Back to real answers: the next request being answered with no disconnection recorded shows
  // that the same connection is still in use.
  behaviour_->SetRaw(-1, "");
  ASSERT_TRUE(SendInfo("demo", "1.4.0.0"));
  ASSERT_TRUE(Pump([&] { return recorder_->info_acks > 0; }));
  EXPECT_EQ(recorder_->disconnected, 0);
}

TEST_F(NsTransportTest, AnotherProtocolVersionDisconnects) {
  eWrongVersionServer wrong(&pool_);
  // Port 0 lets the system pick a free port, so the address to connect to is read back from the
  // server once it is open.
  ASSERT_TRUE(wrong.Open("127.0.0.1:0", 0, 0));
  eStrings addresses;
  addresses.Add(wrong.GetBoundAddress().ToString(true));
  ASSERT_TRUE(client_->OpenAddresses(addresses, "", 0, 0));
  ASSERT_TRUE(Pump([&] { return recorder_->disconnected > 0; }));
  EXPECT_EQ(recorder_->info_acks, 0);
  // The client closes first; left open, it would go on trying to reach a server that is shutting
  // down.
  client_->Close();
  wrong.Close();
}

TEST_F(NsTransportTest, WrongPinNeverConnects) {
  // The test has to sit through the entire wait, so it is cut from the fixture's 20 seconds to 1.
  zvk_testing::SettingScope<float> short_wait{
      "transport_client_ns_client_transportNSAnswerTimeout", 1.0f};
  client_->SetPinSha256(std::string(64, '0'));
  eStrings addresses;
  addresses.Add(ServerAddress());
  ASSERT_TRUE(client_->OpenAddresses(addresses, "", 0, 0));
  // A handshake that fails leaves the wait for the connection running, so the refusal shows up as
  // a time-out.
  ASSERT_TRUE(Pump([&] { return recorder_->timeouts > 0; }));
  EXPECT_EQ(recorder_->connected, 0);
}

// A port that refuses, and a listener that accepts but never speaks.
class NsDeadlineTest : public NsTransportTest {
 protected:
  void ExpectTimeout(uint16_t port) {
    eStrings addresses;
    addresses.Add("127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(client_->OpenAddresses(addresses, "", 0, 0));
    // The 20 seconds are a generous limit for the test; the deadline being tested is 1 second.
    ASSERT_TRUE(Pump([&] { return recorder_->timeouts > 0; }, 20.0));
    EXPECT_EQ(recorder_->connected, 0);
    EXPECT_EQ(recorder_->timeouts, 1);
    // Keeps the client running a little longer, so that an attempt to reconnect after the time-out
    // would be noticed by the idle check.
    PumpFor(0.2);
    EXPECT_TRUE(client_->IsIdle());
  }
  // Constructed after the base fixture's scope for the same setting, so this value is the one in
  // force; being destroyed first, it is also undone first.
  zvk_testing::SettingScope<float> short_wait_{
      "transport_client_ns_client_transportNSAnswerTimeout", 1.0f};
};

TEST_F(NsDeadlineTest, ClosedPortFailsWithinTheDeadline) {
  zvk_testing::SilentListener listener;
  ASSERT_TRUE(listener.IsOpen());
  // The listener was opened just to obtain a port number; once it is closed, nothing accepts
  // connections there.
  listener.Close();
  ExpectTimeout(listener.Port());
}

TEST_F(NsDeadlineTest, SilentListenerFailsWithinTheDeadline) {
  zvk_testing::SilentListener listener;
  ASSERT_TRUE(listener.IsOpen());
  // The listener stays open, so TCP can connect, but the TLS handshake gets no reply and the
  // session is never reported as connected.
  ExpectTimeout(listener.Port());
}

TEST_F(NsDeadlineTest, AnAnswerThatNeverComesFails) {
  behaviour_->silent = true;
  ASSERT_TRUE(OpenAndConnect());
  ASSERT_TRUE(SendInfo("demo", "1.4.0.0"));
  // The connection is already up, so the wait that expires here is the one started by sending the
  // request.
  ASSERT_TRUE(Pump([&] { return recorder_->timeouts > 0; }, 20.0));
  ASSERT_TRUE(Pump([&] { return recorder_->disconnected > 0; }, 20.0));
  EXPECT_EQ(recorder_->info_acks, 0);
  EXPECT_EQ(behaviour_->requests, 1);
  // The time-out closed the connection; that drop starts no second wait.
  PumpFor(1.5);
  EXPECT_EQ(recorder_->timeouts, 1);
  EXPECT_TRUE(client_->IsIdle());
}

// Asks for the locator on every connection, as the lobby does.
class eAsker : public eRecorder {
 public:
  void OnSessionConnected(eSessionNS* session, const std::string& peer) override {
    eRecorder::OnSessionConnected(session, peer);
    // Sending from inside the callback relies on the session having told its deadline about the
    // connection beforehand. Refused sends are not counted.
    if (session->SendInfoReq("demo", kApp, "1.4.0.0")) ++asked;
  }
  std::atomic<int> asked{0};
};

// Peers that take the connection and drop it: one of another protocol
// version (gone before anything is asked) and a name server that drops on
// the request. The client reconnects quickly and asks again on each
// connection; the wait still ends one answer time-out after it began, and
// the client stays closed then, however often the connection came and went.
TEST_F(NsDeadlineTest, APeerThatAcceptsAndDropsFailsWithinTheDeadline) {
  // At 0.2 seconds against a deadline of 1 second, the client has time for several connections
  // within a single wait.
  zvk_testing::SettingScope<float> reconnect{
      "transport_client_ns_client_transportNSReconnectPeriod", 0.2f};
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
    // A fresh client and recorder per case, so no wait or count carries over from the case before.
    eTransportNS client(&pool_, &breaker_);
    client.ProcessorRegister(asker.get());
    client.SetPinSha256(c.pin);
    eStrings addresses;
    addresses.Add(c.address);
    ASSERT_TRUE(client.OpenAddresses(addresses, "", 0, 0));
    // The same loop an owner of this client runs: one update, then a sleep through the breaker.
    // PumpUntil is therefore given no pause of its own.
    auto step = [&] {
      client.Update();
      breaker_.Sleep();
    };
    ASSERT_TRUE(zvk_testing::PumpUntil([&] { return asker->timeouts > 0; }, step, 20.0,
                                       std::chrono::microseconds(0)))
        << "connections " << asker->connected << ", requests " << asker->asked;
    EXPECT_GE(asker->disconnected, 1);
    // The condition is never true, so this just runs the client for another half second, more than
    // two reconnect periods, in which a client that had not stopped would connect again.
    zvk_testing::PumpUntil([] { return false; }, step, 0.5, std::chrono::microseconds(0));
    EXPECT_EQ(asker->timeouts, 1);
    EXPECT_TRUE(client.IsIdle());
    EXPECT_EQ(asker->info_acks, 0);
    client.Close();
    client.ProcessorUnregister(asker.get());
  }
  EXPECT_GE(behaviour_->requests, 1);
  wrong.Close();
}

// ---- the client on a thread of its own ------------------------------------------

// Records, beside what eRecorder does, the thread the answers arrived on.
class eThreadRecorder : public eRecorder {
 public:
  void OnInfoReqAck(eSessionNS* s, eInfoReqAckResult r, const std::string& l,
                    const std::string& req, const std::string& rec) override {
    // Marked before the base raises the counter, so a test that has seen the count can read the
    // thread's name.
    seen.Mark();
    eRecorder::OnInfoReqAck(s, r, l, req, rec);
  }
  void OnServiceIdAck(eSessionNS* s, int32_t requestId,
                      const xBase::eServiceIdResolveResults& results) override {
    seen.Mark();
    eRecorder::OnServiceIdAck(s, requestId, results);
  }
  zvk_testing::eThreadSeen seen;
};

// Adds a second client to the server and behaviour of the base fixture. This one runs its own
// updates, so its tests wait for a counter instead of pumping.
class NsThreadedTransportTest
    : public zvk_testing::ThreadedClientFixture<NsTransportTest, eTransportNSWithThread, eThreadRecorder> {
 protected:
  bool Open(const std::string& address) {
    threaded_->SetPinSha256(server_->GetPinSha256());
    eStrings addresses;
    addresses.Add(address);
    return threaded_->OpenAddresses(addresses, 0, 0);
  }
  bool Send(const std::function<bool(eSessionNS&)>& send) {
    // The reference is held for the whole call, since the client's thread may lose the connection
    // while the test is still using the session. Without a session the result is false.
    auto session = AdoptRef(threaded_recorder_->GetSessionNS());
    return session != nullptr && send(*session);
  }

  // This value and the ones below differ from the defaults, 7 against 20, 33 against 100, 4
  // against 15 and 0.3 against 15, so a test can tell that the setting was really used.
  zvk_testing::SettingScope<int> sleep_{"transport_client_ns_client_transportNSThreadSleepPeriod",
                                        7};
  zvk_testing::SettingScope<float> bounce_{
      "transport_client_ns_client_transportNSThreadBouncePeriod", 33.0f};
  zvk_testing::SettingScope<float> ping_{"transport_client_ns_transportPingPeriod", 4.0f};
  zvk_testing::SettingScope<float> reconnect_{
      "transport_client_ns_client_transportNSReconnectPeriod", 0.3f};
};

// Its settings shape the thread; opened, it connects, carries both requests
// and their answers with nobody calling Update (the answers arrive on its
// own thread), and Close joins every thread it started.
TEST_F(NsThreadedTransportTest, ConnectsCarriesTheAnswersAndStopsWithItsThreadsJoined) {
  EXPECT_EQ(threaded_->eThreadRunner::GetName(), "TRANSPORT_NS");
  EXPECT_EQ(threaded_->GetId(), -1);
  eThreadBreaker& breaker = threaded_->eThreadRunnerWithBreaker::GetBreaker();
  EXPECT_EQ(breaker.GetSleepPeriod(), 7u);
  // Compared with a breaker built from the same numbers, so the test need not know how the period
  // is stored. The next line shows that 33 and the default 100 give different periods, without
  // which this match would prove little.
  EXPECT_EQ(breaker.GetBouncePeriod(), eThreadBreaker(7, 33.0f).GetBouncePeriod());
  EXPECT_NE(breaker.GetBouncePeriod(), eThreadBreaker(7, 100.0f).GetBouncePeriod());
  EXPECT_EQ(threaded_->GetPingPeriod(), 4.0f);
  EXPECT_EQ(threaded_->GetReconnectPeriod().initial, 0.3f);
  // Construction alone starts no thread; opening does.
  EXPECT_FALSE(threaded_->HasThread());

  ASSERT_TRUE(Open(ServerAddress()));
  EXPECT_TRUE(threaded_->HasThread());
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->connected > 0; }));
  EXPECT_EQ(threaded_recorder_->address, ServerAddress());
  EXPECT_GE(client_pool_.GetCount(), 1u);

  ASSERT_TRUE(Send([](eSessionNS& s) { return s.SendInfoReq("demo", kApp, "1.4.0.0"); }));
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->info_acks > 0; }));
  EXPECT_EQ(threaded_recorder_->result, eInfoReqAckResult::SUCCESS);
  EXPECT_EQ(threaded_recorder_->locator, "127.0.0.1:3002");
  // The name was taken inside the callback, so it shows which thread delivered the answer.
  EXPECT_EQ(threaded_recorder_->seen.Name(), "TRANSPORT_NS");

  eStrings logins;
  logins.Add("jo@demo.org");
  logins.Add("al@else.org");
  ASSERT_TRUE(Send([&](eSessionNS& s) { return s.SendServiceIdReq(7, logins); }));
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->id_acks > 0; }));
  EXPECT_EQ(threaded_recorder_->request_id, 7);
  EXPECT_EQ(threaded_recorder_->ids, (std::vector<std::string>{"jo@demo.org=demo/SUCCESS",
                                                               "al@else.org=/SERVICE_NOT_FOUND"}));
  EXPECT_EQ(behaviour_->requests, 2);
  EXPECT_EQ(threaded_recorder_->disconnected, 0);

  threaded_->Close();
  EXPECT_FALSE(threaded_->HasThread());
  // An empty pool right after Close shows that the threads had ended by the time it returned, not
  // some while later.
  EXPECT_EQ(client_pool_.GetCount(), 0u);
  EXPECT_TRUE(threaded_->IsIdle());
  // Opened again, it connects again on a new thread.
  ASSERT_TRUE(Open(ServerAddress()));
  // The count carries on from the first connection, so the new one brings it to 2.
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->connected > 1; }));
  threaded_->Close();
  EXPECT_EQ(client_pool_.GetCount(), 0u);
}

// An invalid answer closes the connection: the processors hear of it, and
// the thread connects again by itself after the reconnect period and carries
// the next request.
TEST_F(NsThreadedTransportTest, ReconnectsByItselfAfterALostConnection) {
  ASSERT_TRUE(Open(ServerAddress()));
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->connected > 0; }));
  behaviour_->SetRaw(1, "80 01 00 83 01 31 84 01 32");  // SUCCESS without a locator
  ASSERT_TRUE(Send([](eSessionNS& s) { return s.SendInfoReq("demo", kApp, "1.4.0.0"); }));
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->disconnected > 0; }));
  // Needed before the next request, which would otherwise get the same invalid answer and lose the
  // new connection too.
  behaviour_->SetRaw(-1, "");
  // Nobody reopens the client here; with the fixture's period of 0.3 seconds its thread does so
  // well within the wait.
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->connected > 1; }));
  // The session is fetched again for this call rather than kept from before the loss.
  ASSERT_TRUE(Send([](eSessionNS& s) { return s.SendInfoReq("demo", kApp, "1.4.0.0"); }));
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->info_acks > 0; }));
  EXPECT_EQ(threaded_recorder_->locator, "127.0.0.1:3002");
}

// An answer that never comes ends in OnSessionTimeout on the client's own
// thread, and the connection closes.
TEST_F(NsThreadedTransportTest, AnAnswerThatNeverComesTimesOutOnItsThread) {
  // Takes effect although the client already exists, because SendInfoReq reads the setting at the
  // moment it sends.
  zvk_testing::SettingScope<float> short_wait{
      "transport_client_ns_client_transportNSAnswerTimeout", 1.0f};
  behaviour_->silent = true;
  ASSERT_TRUE(Open(ServerAddress()));
  // Waiting for the connection first makes sure that the time-out below belongs to the unanswered
  // request.
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->connected > 0; }));
  ASSERT_TRUE(Send([](eSessionNS& s) { return s.SendInfoReq("demo", kApp, "1.4.0.0"); }));
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->timeouts > 0; }));
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return threaded_recorder_->disconnected > 0; }));
  EXPECT_EQ(threaded_recorder_->info_acks, 0);
}

}  // namespace
}  // namespace xTransportClientNS
