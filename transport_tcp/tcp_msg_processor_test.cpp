// The transport and the message processor against a raw peer: a plain
// blocking socket that writes exactly the bytes a test gives it. Covers the
// receive step (per-step limit, incomplete frames at a close, invalid
// messages, undecodable bytes), sending in each state, the state log lines,
// attaching and detaching, the version check, the poll wrapper, and the two
// threads of a connection running for real.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "transport_tcp/tcp_connection_test_support.h"
#include "transport_tcp/tcp_settings.h"
#include "transport_tcp/internal/tcp_sockets_selector.h"
#include "zvk_base/thread_breaker.h"
#include "testing/setting_scope.h"

namespace {

using namespace tcp_conn_test;
using xTCP::eTransport;
using xTCP::eVersionChecker;

// A blocking client socket.
class RawPeer {
 public:
  // The connect completes in the kernel as soon as the listener has backlog room, before anyone
  // calls Accept. That lets one thread connect first and accept afterwards. A failed socket or
  // connect is not reported here; it shows in connected().
  explicit RawPeer(const xNet::eAddress& address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    address.ToSockAddr(addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawPeer() { Close(); }
  bool connected() const { return connected_; }

  // Loops because send may take just a part of the bytes. MSG_NOSIGNAL turns a write to a closed
  // peer into an error instead of a SIGPIPE that would end the test process. On an error the rest
  // of the bytes is dropped silently, so a test notices it through what the other side receives.
  void Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // Everything that can be read without waiting.
  std::string Drain() {
    // The poll with a zero timeout runs before each recv, so this blocking socket does not stall
    // the caller. A closed remote side also counts as readable; recv then returns 0 and the loop
    // ends with what was gathered so far.
    std::string out;
    char buffer[4096];
    while (fd_ >= 0) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 0) <= 0) break;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  // Resetting fd_ makes a second call harmless: a test may close early and the destructor closes
  // again, and without the reset that could hit a descriptor number already reused by another
  // socket.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// With both layers off, the stream consists of plain frames, so tests can compare raw bytes with
// the output of Frame. Tests of the version check start from this and switch version_checker back
// on.
ePeerConfig Bare() {
  ePeerConfig config;
  config.version_checker = false;
  config.crypto_channel = false;
  return config;
}

// A peer on the accepted side of a raw connection.
class RawLink {
 public:
  // Listen must come before the raw connect: port 0 lets the system choose a port, and
  // listener_.address is what the raw peer connects to. A failure on the way leaves attached_
  // false. Members are destroyed in reverse order, so the raw socket closes before peer_ goes
  // away.
  explicit RawLink(const ePeerConfig& config = Bare()) : peer_("SERVER", 2, config, nullptr) {
    listener_.Listen(xNet::eAddress("127.0.0.1:0"), 4);
    raw_ = std::make_unique<RawPeer>(listener_.address);
    xNet::eSocketHandle handle = xNet::kInvalidSocket;
    xNet::eAddress remote;
    // If the connect failed, Accept is not tried, which avoids waiting for a connection that
    // cannot come.
    if (raw_->connected() && listener_.Accept(5'000'000, handle, remote)) {
      attached_ = peer_.connection->AttachSocket(handle, remote, 0, 0);
    }
  }
  bool attached() const { return attached_; }
  ePeer& peer() { return peer_; }
  RawPeer& raw() { return *raw_; }

  // The condition is tested before the first step, so one that already holds costs no step. It
  // runs once per round and may have side effects; some callers read from a socket in it. Returns
  // false after 20 seconds, so a stuck test fails instead of hanging.
  bool StepUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      peer_.Step();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  // Reads (as the transport thread) until `n` bytes are buffered.
  bool ReceiveUntil(uint32_t n) {
    // Calls just Receive and no update step, so the bytes pile up undecoded and a test can control
    // exactly what is buffered when the first update runs. More than `n` bytes may be there on
    // return. If `n` is never reached, the result is false after 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (peer_.transport->GetIncomeSize() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      peer_.transport->Receive();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  // Waits for exactly CONNECTED; a connection that has already moved on to a later state runs into
  // the time limit and gives false.
  bool Connected() {
    return StepUntil([&] { return peer_.State() == eTransport::CONNECTED; });
  }

 private:
  xNet::eTCPListenSocket listener_;
  ePeer peer_;
  std::unique_ptr<RawPeer> raw_;
  bool attached_ = false;
};

// The holder keeps the message alive while Frame reads it and releases it on return; the caller
// gets just the bytes.
std::string ItemFrame(int32_t type, int32_t seq, const std::string& data = std::string()) {
  const eReferencedHolder<eMsgItem> item = AdoptRef(Item(type, seq, data));
  return Frame(item.get());
}

// gtest runs the suite setup once, before the first test of the suite, so the log context exists
// before a link or a log capture is built.
class MsgProcessorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PrepareLogContext(); }
};

TEST_F(MsgProcessorTest, PeerCloseDeliversCompleteFramesAndDropsTheHalfFrame) {
  RawLink link;
  ASSERT_TRUE(link.attached());
  ASSERT_TRUE(link.Connected());
  const std::string fourth = ItemFrame(M_TEST_PLAIN, 4, std::string(100, 'z'));
  std::string bytes = ItemFrame(M_TEST_PLAIN, 1) + ItemFrame(M_TEST_PLAIN, 2) + ItemFrame(M_TEST_PLAIN, 3);
  // Taken before the half frame is appended: the size of the three whole frames alone, used below
  // as the least that must still be buffered.
  const uint32_t complete = static_cast<uint32_t>(bytes.size());
  bytes += fourth.substr(0, fourth.size() / 2);
  link.raw().Write(bytes);
  link.raw().Close();
  // Everything is read (and the close seen) before the first update step.
  ASSERT_TRUE(link.ReceiveUntil(static_cast<uint32_t>(bytes.size())));
  // Receive runs inside the condition, so it is called before the first update step and again in
  // each later round until the close is noticed.
  ASSERT_TRUE(link.StepUntil([&] {
    link.peer().transport->Receive();
    return link.peer().transport->GetSocketState() == xNet::FAILED;
  }));
  // Seeing the socket fail must not throw away input: the three whole frames are still waiting to
  // be decoded.
  EXPECT_GE(link.peer().transport->GetIncomeSize(), complete);
  ASSERT_TRUE(link.StepUntil([&] { return link.peer().State() == eTransport::DISCONNECTED; }));
  // Messages 1 to 3 arrive although the socket had failed before they were decoded. The half of
  // message 4 can never be completed, so it is discarded and does not hold up the disconnect.
  EXPECT_EQ(link.peer().session->ReceivedSeqs(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(link.peer().transport->IsIncomeEmpty());
  EXPECT_EQ(link.peer().session->Count("disconnected"), 1);
}

TEST_F(MsgProcessorTest, OneStepDecodesAtMostTheLimit) {
  RawLink link;
  ASSERT_TRUE(link.attached());
  ASSERT_TRUE(link.Connected());
  std::string bytes;
  for (int i = 0; i < 25; ++i) bytes += ItemFrame(M_TEST_PLAIN, i);
  link.raw().Write(bytes);
  ASSERT_TRUE(link.ReceiveUntil(static_cast<uint32_t>(bytes.size())));
  std::vector<size_t> counts;
  for (int step = 0; step < 3; ++step) {
    // Update is called directly, not through StepUntil, so that one round is exactly one update.
    // The recorded values are running totals: 10 after the first, 20 after the second, and 25
    // after the third, which finds just 5 frames left.
    link.peer().connection->Update();
    counts.push_back(link.peer().session->ReceivedTotal());
  }
  EXPECT_EQ(counts, (std::vector<size_t>{10, 20, 25}));

  // A limit of 0 means that a step decodes nothing, not that it is unlimited: message 25 stays in
  // the buffer and the total stays at 25.
  zvk_testing::SettingScope<int> none("zvk_transport_tcp_msgProcessorOneTimeLimit", 0);
  link.raw().Write(ItemFrame(M_TEST_PLAIN, 25));
  ASSERT_TRUE(link.ReceiveUntil(1));
  link.peer().connection->Update();
  EXPECT_EQ(link.peer().session->ReceivedTotal(), 25u);
}

TEST_F(MsgProcessorTest, AnInvalidMessageClosesAndNothingAfterItIsHandled) {
  eTransportLogCapture log;
  RawLink link;
  ASSERT_TRUE(link.attached());
  ASSERT_TRUE(link.Connected());
  const std::string bytes = ItemFrame(M_TEST_PLAIN, 1) + ItemFrame(M_TEST_PLAIN, -1) + ItemFrame(M_TEST_PLAIN, 3);
  link.raw().Write(bytes);
  ASSERT_TRUE(link.ReceiveUntil(static_cast<uint32_t>(bytes.size())));
  // A single update could decode all three frames, since three is below the per-step limit.
  // Message 3 is therefore missing because of the invalid message before it, not because of the
  // limit.
  link.peer().connection->Update();
  EXPECT_EQ(link.peer().session->ReceivedSeqs(), (std::vector<int32_t>{1}));
  EXPECT_EQ(link.peer().State(), eTransport::DISCONNECTING);
  EXPECT_TRUE(log.Has("[SERVER][2][127.0.0.1:"));
  EXPECT_TRUE(log.Has("recv message is not valid (msg/type/M_TEST_PLAIN, seq/-1, size/0)"));
  // Later bytes are not read either.
  link.raw().Write(ItemFrame(M_TEST_PLAIN, 4));
  ASSERT_TRUE(link.StepUntil([&] { return link.peer().State() == eTransport::DISCONNECTED; }));
  // One more step after the end gives a late dispatch of message 3 or 4 the chance to show up.
  link.peer().Step();
  EXPECT_EQ(link.peer().session->ReceivedSeqs(), (std::vector<int32_t>{1}));
}

TEST_F(MsgProcessorTest, UndecodableBytesCloseWithoutDispatch) {
  // The lengths are given explicitly because some entries contain zero bytes, at which a string
  // built from a plain literal would end.
  const std::vector<std::string> garbage = {
      std::string("\xFF\xFF\xFF\xFF", 4),                     // PRIVATE class
      std::string("\x30\x03\x80\x01\x02", 5),                 // UNIVERSAL
      std::string("\x7F\x83\xFB\x70\x00", 5),                 // 65008: no such system type
      std::string("\x7F\x83\xFB\x69\x03\x80\x01\x02", 8),     // a ping with a field
      std::string("\x7F\x83\xFB\x68\x85\x01\x00\x00\x00\x00", 10),  // 5 length bytes
  };
  for (const std::string& bytes : garbage) {
    SCOPED_TRACE(ToHex(bytes));
    RawLink link;
    ASSERT_TRUE(link.attached());
    ASSERT_TRUE(link.Connected());
    // The bad bytes sit between two good frames. Message 1 must arrive, which shows that decoding
    // reached the garbage, and message 2 must not, which shows that the decoder does not look for
    // a new start behind it. Each case needs its own link because it ends the connection.
    link.raw().Write(ItemFrame(M_TEST_PLAIN, 1) + bytes + ItemFrame(M_TEST_PLAIN, 2));
    ASSERT_TRUE(link.StepUntil([&] { return link.peer().State() == eTransport::DISCONNECTED; }));
    EXPECT_EQ(link.peer().session->ReceivedSeqs(), (std::vector<int32_t>{1}));
  }
}

TEST_F(MsgProcessorTest, SendingInEachState) {
  eTransportLogCapture log;
  RawLink link;
  ASSERT_TRUE(link.attached());
  // CONNECTING: queued (the socket is tried at once).
  EXPECT_EQ(link.peer().State(), eTransport::CONNECTING);
  // No step has run since the link was built, so this message is accepted before the connection is
  // up. It must still be the first one on the wire.
  EXPECT_TRUE(xTCP::SendCreated(*link.peer().session, Item(M_TEST_PLAIN, 1)));
  ASSERT_TRUE(link.Connected());
  EXPECT_TRUE(xTCP::SendCreated(*link.peer().session, Item(M_TEST_PLAIN, 2)));
  // A message that is not valid never leaves.
  EXPECT_FALSE(xTCP::SendCreated(*link.peer().session, Item(M_TEST_PLAIN, -5)));
  EXPECT_TRUE(log.Has("send message is not valid (msg/type/M_TEST_PLAIN, seq/-5, size/0)"));
  // CLOSING: still accepted, and it leaves before CLOSED.
  link.peer().session->Disconnect();
  EXPECT_EQ(link.peer().State(), eTransport::CLOSING);
  EXPECT_TRUE(xTCP::SendCreated(*link.peer().session, Item(M_TEST_PLAIN, 3)));
  ASSERT_TRUE(link.StepUntil([&] { return link.peer().State() == eTransport::CLOSED; }));
  // The message with seq -5 is left out on purpose: the exact comparison below fails if any byte
  // of it was sent.
  const std::string expected = ItemFrame(M_TEST_PLAIN, 1) + ItemFrame(M_TEST_PLAIN, 2) + ItemFrame(M_TEST_PLAIN, 3);
  std::string got;
  // The bytes may arrive in several pieces, so the condition appends what it drains in each round.
  // Waiting for at least the expected size lets surplus bytes through to the comparison, where
  // they fail it.
  ASSERT_TRUE(link.StepUntil([&] {
    got += link.raw().Drain();
    return got.size() >= expected.size();
  }));
  EXPECT_EQ(got, expected);
  // DISCONNECTED (and DISCONNECTING): refused and logged as skipped.
  link.peer().connection->Detach();
  // The connection object still reports itself as opened after Detach, yet the send that follows
  // is refused.
  EXPECT_TRUE(link.peer().connection->IsOpened());
  EXPECT_FALSE(xTCP::SendCreated(*link.peer().session, Item(M_TEST_PLAIN, 4)));
  EXPECT_TRUE(log.Has("skip (type/M_TEST_PLAIN, seq/4"));
}

TEST_F(MsgProcessorTest, SendInDisconnectingIsRefused) {
  eTransportLogCapture log;
  RawLink link;
  ASSERT_TRUE(link.attached());
  ASSERT_TRUE(link.Connected());
  // Close goes straight to DISCONNECTING, where sends are refused. Disconnect, used in the test
  // above, goes to CLOSING, which still accepts them.
  link.peer().session->Close();
  EXPECT_EQ(link.peer().State(), eTransport::DISCONNECTING);
  EXPECT_FALSE(xTCP::SendCreated(*link.peer().session, Item(M_TEST_PLAIN, 7)));
  EXPECT_TRUE(log.Has("skip (type/M_TEST_PLAIN, seq/7"));
  EXPECT_EQ(link.peer().transport->GetOutcomeSize(), 0u);
}

// A message the DER encoder cannot write.
class eNotDerMsg : public xTCP::eMsg {
 public:
  // Supplies just a type number, a log text and a name. The last two produce the strings that the
  // test looks for in the log.
  eNotDerMsg() : xTCP::eMsg(4242) {}
  void GetLogText(std::string& text) const override { text += "type/NOT_DER"; }
  const char* GetName() const override { return "NOT_DER"; }
};

TEST_F(MsgProcessorTest, SendRawRefusesWhatItNeverQueuedAndLeavesThePingDue) {
  eTransportLogCapture log;
  ePeerConfig config = Bare();
  config.ping_period = 30.0f;
  RawLink link(config);
  ASSERT_TRUE(link.attached());
  ASSERT_TRUE(link.Connected());
  xDer::ePingSender* ping = link.peer().pinger;
  ASSERT_TRUE(ping->IsRunning());
  // Read once the connection is up, as the reference for both halves: a refused message must leave
  // the deadline exactly here, and a queued one must move it later.
  const int64_t due = ping->GetDeadline();
  EXPECT_FALSE(link.peer().processor->SendRaw(MakeReferenced<eNotDerMsg>().get()));
  EXPECT_TRUE(log.Has("encode failed (msg/type/NOT_DER)"));
  EXPECT_TRUE(log.Has("skip (type/NOT_DER)"));
  EXPECT_FALSE(log.Has("send (type/NOT_DER)"));
  EXPECT_EQ(ping->GetDeadline(), due);
  EXPECT_EQ(link.peer().transport->GetOutcomeSize(), 0u);
  // A frame that is queued postpones the ping.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(link.peer().processor->SendRaw(AdoptRef(Item(M_TEST_PLAIN, 1)).get()));
  // The short sleep before the send lets the clock advance; without it the new deadline could
  // equal the old one and this strict comparison would fail.
  EXPECT_GT(ping->GetDeadline(), due);
}

TEST_F(MsgProcessorTest, StateChangesAreLoggedAsTheSettingSays) {
  // Both ends of the search text matter. The "(state/" in front keeps a DISCONNECTED line from
  // counting as CONNECTED, and the comma behind ends the match at the full state name.
  const auto state_lines = [](const eTransportLogCapture& log, const char* state) {
    return log.Count(std::string("state changed (state/") + state + ",");
  };
  {
    // The capture must exist before the link, because attaching already changes the state to
    // CONNECTING inside the RawLink constructor.
    eTransportLogCapture log;
    zvk_testing::SettingScope<bool> quiet("zvk_transport_tcp_transportStateChangeLog", false);
    RawLink link;
    ASSERT_TRUE(link.Connected());
    link.raw().Close();
    ASSERT_TRUE(link.StepUntil([&] { return link.peer().State() == eTransport::DISCONNECTED; }));
    // The connection has already ended here, so Detach must add neither a CLOSED line nor a second
    // "disconnected" event.
    link.peer().connection->Detach();
    EXPECT_EQ(state_lines(log, "CONNECTING"), 0);
    EXPECT_EQ(state_lines(log, "CONNECTED"), 1);
    EXPECT_EQ(state_lines(log, "DISCONNECTING"), 0);
    EXPECT_EQ(state_lines(log, "DISCONNECTED"), 1);
    EXPECT_EQ(state_lines(log, "CLOSED"), 0);  // after DISCONNECTED: nothing more
    EXPECT_TRUE(log.Has("[SERVER][2][127.0.0.1:")) << log.Text();
    EXPECT_EQ(link.peer().session->Count("disconnected"), 1);
  }
  {
    eTransportLogCapture log;
    RawLink link;
    ASSERT_TRUE(link.Connected());
    // Detaching a live connection ends in CLOSED, and the session hears the same single
    // "disconnected" as after a close by the peer.
    link.peer().connection->Detach();
    EXPECT_EQ(state_lines(log, "CONNECTING"), 1);
    EXPECT_EQ(state_lines(log, "CONNECTED"), 1);
    EXPECT_EQ(state_lines(log, "CLOSED"), 1);
    EXPECT_EQ(link.peer().session->Events(),
              (std::vector<std::string>{"connecting", "connected", "disconnected"}));
  }
}

TEST_F(MsgProcessorTest, DetachWithoutAttachTellsNothingAndAFailedConnectEndsOnce) {
  {
    ePeer peer("CLIENT", 1, Bare(), nullptr);
    peer.connection->Detach();
    EXPECT_TRUE(peer.session->Events().empty());
  }
  {
    ePeer peer("CLIENT", 1, Bare(), nullptr);
    // A port that nobody listens on would fail later; an address without an
    // ip fails at once.
    EXPECT_FALSE(peer.connection->Connect(xNet::eAddress(), xNet::eAddress(), 0, 0));
    EXPECT_TRUE(peer.connection->IsOpened());
    peer.connection->Detach();
    // The whole event list is compared: a connect that fails at once reports no "connecting", and
    // the failure and the Detach together give just one "disconnected".
    EXPECT_EQ(peer.session->Events(), (std::vector<std::string>{"disconnected"}));
  }
}

TEST_F(MsgProcessorTest, VersionCheckGatesEverythingUntilTheVersionsAgree) {
  // `first` is what the raw peer sends before anything else, and `agreed` tells whether the check
  // must accept it.
  struct Case {
    const char* name;
    std::string first;
    bool agreed;
  };
  const eReferencedHolder<xTCP::eMsg> v2 = AdoptRef(VersionMsg(2));
  const eReferencedHolder<xTCP::eMsg> v1 = AdoptRef(VersionMsg(1));
  const eReferencedHolder<xTCP::eMsg> ping = AdoptRef(SystemMsg(xDer::M_SYSTEM_PING));
  const std::vector<Case> cases = {
      {"version 2", Frame(v2.get()), true},
      {"version 1", Frame(v1.get()), false},
      {"ping first", Frame(ping.get()), false},
      {"item first", ItemFrame(M_TEST_PLAIN, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eTransportLogCapture log;
    ePeerConfig config = Bare();
    config.version_checker = true;
    RawLink link(config);
    ASSERT_TRUE(link.attached());
    ASSERT_TRUE(link.Connected());
    EXPECT_EQ(link.peer().CheckerState(), eVersionChecker::STATE_SENT);
    // A second version message after the check goes to the session.
    link.raw().Write(c.first + Frame(v2.get()) + ItemFrame(M_TEST_PLAIN, 5));
    // The checker consumes the first version message, so of the three frames sent the session gets
    // two. In the rejected cases the valid version message that follows does not rescue the
    // connection, and the session gets nothing.
    if (c.agreed) {
      ASSERT_TRUE(link.StepUntil([&] { return link.peer().session->ReceivedTotal() == 2; }));
      EXPECT_EQ(link.peer().CheckerState(), eVersionChecker::STATE_AGREED);
      EXPECT_EQ(link.peer().session->ReceivedTypes(),
                (std::vector<int32_t>{xDer::M_SYSTEM_PROTOCOL_VERSION, M_TEST_PLAIN}));
    } else {
      ASSERT_TRUE(link.StepUntil([&] { return link.peer().State() == eTransport::DISCONNECTED; }));
      EXPECT_EQ(link.peer().session->ReceivedTotal(), 0u);
      EXPECT_TRUE(log.Has("[SERVER][2][127.0.0.1:"));
      EXPECT_EQ(log.Count("] version check failed"), 1);
    }
    // Our own announcement went out first, in the clear.
    EXPECT_EQ(link.raw().Drain().substr(0, 8), Frame(v2.get()));
  }
}

// A TLS read on the transport thread can finish the handshake and store the
// peer's first messages while the owner has not yet seen CONNECTED (and so
// has not started the version check): they wait for the connection instead
// of failing the check.
TEST_F(MsgProcessorTest, MessagesReadBeforeTheConnectionIsUpWaitForIt) {
  ePeerConfig config = Bare();
  config.version_checker = true;
  RawLink link(config);
  ASSERT_TRUE(link.attached());
  const eReferencedHolder<xTCP::eMsg> v2 = AdoptRef(VersionMsg(2));
  const std::string bytes = Frame(v2.get()) + ItemFrame(M_TEST_PLAIN, 5);
  link.raw().Write(bytes);
  ASSERT_TRUE(link.ReceiveUntil(static_cast<uint32_t>(bytes.size())));
  ASSERT_EQ(link.peer().State(), eTransport::CONNECTING);
  // Calls the decoding step directly while the state is still CONNECTING. It must neither dispatch
  // nor consume: the buffer keeps its full size, and the version check is not failed early.
  link.peer().processor->ProcessIncoming();
  EXPECT_EQ(link.peer().session->ReceivedTotal(), 0u);
  EXPECT_EQ(link.peer().transport->GetIncomeSize(), bytes.size());

  // Two frames were buffered but the total is 1, because the checker takes the version message and
  // just item 5 reaches the session.
  ASSERT_TRUE(link.StepUntil([&] { return link.peer().session->ReceivedTotal() == 1; }));
  EXPECT_EQ(link.peer().CheckerState(), eVersionChecker::STATE_AGREED);
  EXPECT_EQ(link.peer().session->ReceivedSeqs(), (std::vector<int32_t>{5}));
  EXPECT_EQ(link.peer().State(), eTransport::CONNECTED);
}

TEST_F(MsgProcessorTest, AVersionMessageWithoutAVersionIsRejectedAsInvalid) {
  eTransportLogCapture log;
  ePeerConfig config = Bare();
  config.version_checker = true;
  RawLink link(config);
  ASSERT_TRUE(link.Connected());
  // Field 0 missing: the version stays -1.
  link.raw().Write(std::string("\x7F\x83\xFB\x68\x00", 5));
  ASSERT_TRUE(link.StepUntil([&] { return link.peer().State() == eTransport::DISCONNECTED; }));
  // Validity is tested before the version is compared, so the log names an invalid message and has
  // no line about a failed version check.
  EXPECT_TRUE(log.Has("recv message is not valid (msg/type/M_SYSTEM_PROTOCOL_VERSION, version/-1)"));
  EXPECT_FALSE(log.Has("version check failed"));
}

TEST_F(MsgProcessorTest, SelectorPollsSockets) {
  xTCP::eSocketsSelector selector;
  selector.BeginPoll();
  // An empty set is allowed and simply reports that nothing is ready.
  EXPECT_EQ(selector.Poll(nullptr, 0, 1), 0);
  RawLink link;
  ASSERT_TRUE(link.Connected());
  pollfd entry{};
  bool pending = true;
  link.peer().transport->GetPollRequest(entry, pending);
  EXPECT_FALSE(pending);
  EXPECT_TRUE(entry.events & POLLIN);
  // An idle connection must not ask for POLLOUT: its socket is nearly always writable, so each
  // poll would return at once and the transport thread would spin. The poll with a zero timeout
  // below confirms that nothing is ready.
  EXPECT_FALSE(entry.events & POLLOUT);
  EXPECT_EQ(selector.Poll(&entry, 1, 0), 0);
  link.raw().Write(ItemFrame(M_TEST_PLAIN, 1));
  // The same entry can be used again, since poll leaves `events` alone and rewrites `revents`. The
  // timeout just bounds the wait for the bytes to arrive.
  EXPECT_EQ(selector.Poll(&entry, 1, 5000), 1);
  EXPECT_TRUE(entry.revents & POLLIN);
  selector.EndPoll();
}

// The two threads of a connection for real: a transport thread that polls
// both sockets and moves bytes, an owner thread that runs the update steps
// when woken, and protocol code sending from a third thread while the
// channel comes up. Every message arrives, in order.
TEST_F(MsgProcessorTest, TransportAndOwnerThreadsWithASenderThread) {
  eTransportLogCapture log;
  // The sender is far faster than the exchange; let the window take it all.
  zvk_testing::SettingScope<int> window("zvk_transport_tcp_cryptoChannelWindowLimit", 1'000'000);
  // Default settings here, unlike Bare(): the version check and the crypto channel both take part.
  // Just the server side is told to start the channel.
  ePeerConfig client;
  ePeerConfig server;
  server.start_channel = true;
  eThreadBreaker breaker(10, 1.0f);
  // Both peers share one breaker because a single owner thread updates both; a wake-up from either
  // must reach it.
  ePeer connecting("CLIENT", 1, client, nullptr, &breaker);
  ePeer accepting("SERVER", 2, server, nullptr, &breaker);
  xNet::eTCPListenSocket listener;
  ASSERT_TRUE(listener.Listen(xNet::eAddress("127.0.0.1:0"), 4));
  ASSERT_TRUE(connecting.connection->Connect(listener.address, xNet::eAddress(), 0, 0));
  xNet::eSocketHandle handle = xNet::kInvalidSocket;
  xNet::eAddress remote;
  ASSERT_TRUE(listener.Accept(5'000'000, handle, remote));
  ASSERT_TRUE(accepting.connection->AttachSocket(handle, remote, 0, 0));

  // From here to the joins the test uses no ASSERT: an early return would destroy a std::thread
  // that is still joinable, and that terminates the process.
  std::atomic<bool> stop{false};
  std::thread transport_thread([&] {
    xTCP::eSocketsSelector selector;
    selector.BeginPoll();
    xTCP::eTransport* transports[2] = {connecting.transport, accepting.transport};
    while (!stop.load()) {
      pollfd entries[2];
      bool any_pending = false;
      for (int i = 0; i < 2; ++i) {
        bool pending = false;
        transports[i]->GetPollRequest(entries[i], pending);
        any_pending = any_pending || pending;
      }
      // A pending transport shortens the wait from 10 to 1, and the round then goes on even when
      // the poll found nothing ready.
      const int ready = selector.Poll(entries, 2, any_pending ? 1 : 10);
      if (ready <= 0 && !any_pending) continue;
      for (int i = 0; i < 2; ++i) {
        // The socket is closed before the wake-up, so that the owner thread finds the closed state
        // when it runs its update.
        if (entries[i].revents & POLLHUP) {
          transports[i]->Close();
          transports[i]->Wake();
        }
        if (entries[i].revents & (POLLIN | POLLRDNORM)) transports[i]->Receive();
        if (entries[i].revents & (POLLOUT | POLLWRNORM)) transports[i]->Send();
      }
    }
    selector.EndPoll();
  });
  std::thread owner_thread([&] {
    while (!stop.load()) {
      connecting.connection->Update();
      accepting.connection->Update();
      breaker.Sleep();
    }
  });
  // The sender starts once the session heard OnConnected (after the own
  // version announcement, as protocol code does) and runs through the whole exchange and 200 messages
  // beyond it.
  std::atomic<int> sent{0};
  std::thread sender([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (connecting.session->Count("connected") == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Counts just the messages sent after the channel was seen as established. Sending begins
    // earlier, so the stream crosses the switch to the channel.
    int after_channel = 0;
    while (after_channel < 200 && std::chrono::steady_clock::now() < give_up) {
      if (connecting.channel->IsEstablished()) ++after_channel;
      // `sent` is both the number of accepted messages and the next sequence number. It grows
      // after a successful send, so a refused message is never expected at the other end. The
      // payload length cycles from 0 to 49 with it.
      const int i = sent.load();
      const bool ok = xTCP::SendCreated(*connecting.session,
                                     Item(M_TEST_PLAIN, i, std::string(static_cast<size_t>(i % 50), 'a')));
      if (!ok) break;
      sent.store(i + 1);
      if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  sender.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The sender has been joined, so `sent` is final. On a timeout the loop just ends, and the
  // comparison below reports what is missing.
  while (accepting.session->ReceivedSeqs().size() < static_cast<size_t>(sent.load()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The flag must be set before Break. In the other order the owner thread could wake, still see
  // false and go back to sleep.
  stop.store(true);
  breaker.Break();
  owner_thread.join();
  transport_thread.join();

  std::vector<int32_t> expected;
  for (int i = 0; i < sent.load(); ++i) expected.push_back(i);
  // The sender stops after 200 messages sent with the channel up, so a total above 200 proves that
  // at least one was sent before that.
  EXPECT_GT(sent.load(), 200) << sent.load();
  // Comparing with 0, 1, 2 and so on up to sent - 1 catches loss, duplicates and reordering at
  // once.
  EXPECT_EQ(accepting.session->ReceivedSeqs(), expected);
  EXPECT_FALSE(log.Has("skip ("));
  EXPECT_EQ(connecting.ChannelState(), xTCP::eCryptoChannel::ESTABLISHED);
  EXPECT_EQ(accepting.ChannelState(), xTCP::eCryptoChannel::ESTABLISHED);
}

}  // namespace
