// The version checker and the ping sender, driven as a message processor
// drives them, against a fake processor that records what is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvk_io/stream_memory.h"
#include "transport_tcp/tcp_ping_sender.h"
#include "transport_tcp/tcp_system_msgs.h"
#include "testing/tcp_test_protocol.h"
#include "transport_tcp/tcp_version_checker.h"

namespace {

constexpr int64_t kSecond = 10'000'000;  // counter ticks

// Records the messages handed to Send (captured), and postpones the ping
// sender after every queued message as the real processor does.
class FakeProcessor : public xTCP::eMsgProcessorBase {
 public:
  ~FakeProcessor() override { ClearSent(); }

  bool Send(xTCP::eMsg* msg) override {
    ++send_calls;
    if (refuse) return false;
    sent.emplace_back(msg);
    if (ping_sender != nullptr) ping_sender->Postpone(now);
    return true;
  }
  void SetPingSender(xTCP::ePingSender* sender) override { ping_sender = sender; }

  void ClearSent() { sent.clear(); }

  bool refuse = false;
  int send_calls = 0;
  int64_t now = 0;
  std::vector<eReferencedHolder<xTCP::eMsg>> sent;
  xTCP::ePingSender* ping_sender = nullptr;
};

class MainVersionChecker : public xDer::eVersionChecker {
 public:
  int32_t GetVersion() const override { return 2; }
};

xTCP::eMsg* Version(int32_t version) {
  auto* msg = new xDer::eMsgSystemProtocolVersion;
  msg->version = version;
  return msg;
}

// One event of a version exchange and the state after it.
struct Event {
  char kind;  // 'S' Start, 's' Start with the send refused, 'V' the peer's
              // version (value), 'P' a ping, 'N' a protocol note, 'R' Reset
  int value;
  int state;
};

TEST(VersionCheckerTest, StateTable) {
  struct Row {
    const char* what;
    std::vector<Event> events;
  };
  const Row rows[] = {
      {"own version first", {{'S', 0, 1}, {'V', 2, 3}}},
      {"peer's version first", {{'V', 2, 2}, {'S', 0, 3}}},
      {"peer speaks version 1", {{'S', 0, 1}, {'V', 1, 4}}},
      {"peer speaks version 3 first", {{'V', 3, 4}, {'S', 0, 4}}},
      {"peer's first message is a ping", {{'S', 0, 1}, {'P', 0, 4}}},
      {"peer's first message is a protocol message", {{'N', 0, 4}}},
      {"own version cannot be sent", {{'s', 0, 4}, {'V', 2, 4}}},
      {"version received, then the send fails", {{'V', 2, 2}, {'s', 0, 4}}},
      {"two announcements before the own one", {{'V', 2, 2}, {'V', 2, 2}, {'S', 0, 3}}},
      {"agreed is final until reset",
       {{'S', 0, 1}, {'V', 2, 3}, {'V', 1, 3}, {'P', 0, 3}, {'S', 0, 3}}},
      {"a reconnect checks again",
       {{'S', 0, 1}, {'V', 2, 3}, {'R', 0, 0}, {'S', 0, 1}, {'V', 1, 4}, {'R', 0, 0},
        {'V', 2, 2}, {'S', 0, 3}}},
      {"version -1 never agrees", {{'S', 0, 1}, {'V', -1, 4}}},
  };
  for (const Row& row : rows) {
    const auto processor = MakeReferenced<FakeProcessor>();
    const auto checker = MakeReferenced<MainVersionChecker>();
    checker->Attach(processor.get());
    EXPECT_EQ(checker->GetState(), 0) << row.what;
    int starts = 0;
    for (size_t i = 0; i < row.events.size(); ++i) {
      const Event& e = row.events[i];
      processor->refuse = e.kind == 's';
      const bool decided = checker->IsDone();
      switch (e.kind) {
        case 'S':
        case 's':
          if (!decided) ++starts;
          checker->Start();
          break;
        case 'V': {
          checker->OnMessage(AdoptRef(Version(e.value)).get());
          break;
        }
        case 'P': {
          checker->OnMessage(AdoptRef(xDer::CreateSystemMsg(xDer::M_SYSTEM_PING)).get());
          break;
        }
        case 'N': {
          checker->OnMessage(MakeReferenced<tcp_test::eMsgTestNote>().get());
          break;
        }
        case 'R':
          checker->Reset();
          break;
      }
      EXPECT_EQ(checker->GetState(), e.state) << row.what << ", event " << i;
      EXPECT_EQ(checker->IsDone(), e.state == 3 || e.state == 4);
      EXPECT_EQ(checker->IsAgreed(), e.state == 3);
      EXPECT_EQ(checker->IsFailed(), e.state == 4);
    }
    // Every Start before a decision tried to send the own version once.
    EXPECT_EQ(processor->send_calls, starts) << row.what;
    IO::eMemoryStream_t out(16);
    tcp_test::eTestEncoder encoder;
    for (const eReferencedHolder<xTCP::eMsg>& msg : processor->sent) {
      ASSERT_EQ(msg->GetType(), xDer::M_SYSTEM_PROTOCOL_VERSION);
      EXPECT_EQ(msg->GetRefCount(), 1);  // only the processor holds it
      out.Seek(0);
      out.SetEnd();
      ASSERT_TRUE(encoder.Encode(msg.get(), out));
      EXPECT_EQ(out.ToStdString(), std::string("\x7F\x83\xFB\x68\x03\x80\x01\x02", 8));
    }
  }
}

TEST(VersionCheckerTest, WithoutAProcessorTheCheckFails) {
  MainVersionChecker checker;
  checker.Start();
  EXPECT_EQ(checker.GetState(), 4);
}

TEST(VersionCheckerTest, HoldsItsProcessorUntilDetached) {
  const auto processor = MakeReferenced<FakeProcessor>();
  auto checker = MakeReferenced<MainVersionChecker>();
  checker->Attach(processor.get());
  EXPECT_EQ(processor->GetRefCount(), 2);
  checker->Attach(processor.get());
  EXPECT_EQ(processor->GetRefCount(), 2);
  checker->Detach();
  EXPECT_EQ(processor->GetRefCount(), 1);
  EXPECT_EQ(checker->GetMsgProcessor(), nullptr);
  checker->Attach(processor.get());
  checker.reset();  // the destructor lets the processor go
  EXPECT_EQ(processor->GetRefCount(), 1);
}

TEST(VersionCheckerTest, IsVersionOkNeedsTheAnnouncementWithTheSameNumber) {
  MainVersionChecker checker;
  const auto two = AdoptRef(Version(2));
  const auto one = AdoptRef(Version(1));
  const auto ping = AdoptRef(xDer::CreateSystemMsg(xDer::M_SYSTEM_PING));
  EXPECT_TRUE(checker.IsVersionOk(two.get(), 2));
  EXPECT_FALSE(checker.IsVersionOk(two.get(), 1));
  EXPECT_FALSE(checker.IsVersionOk(one.get(), 2));
  EXPECT_FALSE(checker.IsVersionOk(ping.get(), 2));
  EXPECT_FALSE(checker.IsVersionOk(nullptr, 2));
  const auto made = AdoptRef(checker.MakeVersionMsg(7));
  ASSERT_NE(made.get(), nullptr);
  EXPECT_EQ(made->GetType(), xDer::M_SYSTEM_PROTOCOL_VERSION);
  EXPECT_TRUE(checker.IsVersionOk(made.get(), 7));
  EXPECT_EQ(made->GetLogText(), "type/M_SYSTEM_PROTOCOL_VERSION, version/7");
}

// ---- ping sender -------------------------------------------------------------

class PingSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    processor_ = MakeReferenced<FakeProcessor>();
    sender_ = MakeReferenced<xDer::ePingSender>(15.0f);
    ASSERT_TRUE(sender_->Attach(processor_.get()));
  }
  void TearDown() override {
    sender_.reset();
    processor_.reset();
  }

  // Runs receive steps every `step` seconds from `from` to `to` (seconds),
  // sending one message of our own every `traffic` seconds (0: none).
  void Run(int from, int to, int step, int traffic) {
    for (int t = from; t <= to; t += step) {
      processor_->now = t * kSecond;
      if (traffic != 0 && t % traffic == 0) {
        processor_->Send(MakeReferenced<tcp_test::eMsgTestNote>().get());
      }
      sender_->Update(t * kSecond);
    }
  }

  int Pings() const {
    int n = 0;
    for (const eReferencedHolder<xTCP::eMsg>& msg : processor_->sent) n += msg->GetType() == xDer::M_SYSTEM_PING;
    return n;
  }

  eReferencedHolder<FakeProcessor> processor_;
  eReferencedHolder<xDer::ePingSender> sender_;
};

TEST_F(PingSenderTest, AttachBuildsOnePingAndRegisters) {
  EXPECT_EQ(processor_->ping_sender, sender_.get());
  ASSERT_NE(sender_->GetPingMsg(), nullptr);
  EXPECT_EQ(sender_->GetPingMsg()->GetType(), xDer::M_SYSTEM_PING);
  EXPECT_EQ(processor_->GetRefCount(), 2);
  EXPECT_FALSE(sender_->IsRunning());
  sender_->Detach();
  EXPECT_EQ(processor_->ping_sender, nullptr);
  EXPECT_EQ(sender_->GetPingMsg(), nullptr);
  EXPECT_EQ(processor_->GetRefCount(), 1);
}

TEST_F(PingSenderTest, StoppedUntilStartedAndAfterStop) {
  Run(0, 100, 1, 0);
  EXPECT_EQ(processor_->send_calls, 0);
  // Our own traffic does not start it either.
  Run(0, 100, 1, 7);
  EXPECT_EQ(Pings(), 0);
  sender_->Start(100 * kSecond);
  EXPECT_EQ(sender_->GetDeadline(), 115 * kSecond);
  sender_->Stop();
  EXPECT_EQ(sender_->GetDeadline(), 0);
  Run(100, 200, 1, 0);
  EXPECT_EQ(Pings(), 0);
}

TEST_F(PingSenderTest, OnePingPerPeriodWithoutOutgoingTraffic) {
  sender_->Start(0);
  sender_->Update(15 * kSecond - 1);
  EXPECT_EQ(Pings(), 0);
  Run(1, 100, 1, 0);
  EXPECT_EQ(Pings(), 6);  // at 15, 30, 45, 60, 75 and 90 s
  // The same kept message every time.
  for (const eReferencedHolder<xTCP::eMsg>& msg : processor_->sent) EXPECT_EQ(msg.get(), sender_->GetPingMsg());
  EXPECT_EQ(sender_->GetDeadline(), 105 * kSecond);
}

TEST_F(PingSenderTest, SteadyTrafficPostponesEveryPing) {
  sender_->Start(0);
  Run(0, 300, 1, 10);
  EXPECT_EQ(Pings(), 0);
  EXPECT_EQ(processor_->sent.size(), 31u);
  // Received traffic does not postpone: only Update and our sends matter.
  processor_->ClearSent();
  Run(301, 329, 1, 0);
  EXPECT_EQ(Pings(), 1);  // 15 s after the last own message at 300 s
}

TEST_F(PingSenderTest, ARefusedPingStillMovesTheDeadline) {
  sender_->Start(0);
  processor_->refuse = true;
  sender_->Update(16 * kSecond);
  EXPECT_EQ(processor_->send_calls, 1);
  EXPECT_EQ(sender_->GetDeadline(), 31 * kSecond);
  sender_->Update(20 * kSecond);
  EXPECT_EQ(processor_->send_calls, 1);
}

TEST(PingSenderPeriodTest, APeriodOfZeroNeverPings) {
  const auto processor = MakeReferenced<FakeProcessor>();
  auto sender = MakeReferenced<xDer::ePingSender>(0.0f);
  ASSERT_TRUE(sender->Attach(processor.get()));
  sender->Start(0);
  EXPECT_FALSE(sender->IsRunning());
  sender->Update(1000 * kSecond);
  EXPECT_EQ(processor->send_calls, 0);
  sender.reset();  // detaches
  EXPECT_EQ(processor->ping_sender, nullptr);
  EXPECT_EQ(processor->GetRefCount(), 1);
}

TEST(PingSenderPeriodTest, TheDeadlineIsComputedInFloat) {
  FakeProcessor processor;
  xDer::ePingSender sender(0.1f);
  sender.Attach(&processor);
  sender.Start(0);
  EXPECT_EQ(sender.GetDeadline(), static_cast<int64_t>(10'000'000.0f * 0.1f));
  sender.Detach();
}

}  // namespace
