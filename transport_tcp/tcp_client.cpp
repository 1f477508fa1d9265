// Clients: connection building, connection attempts and the reconnect rules.
#include "transport_tcp/tcp_client.h"

#include "platform/counter.h"
#include "transport_tcp/tcp_connection.h"
#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/internal/tcp_log.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_msg_processor.h"
#include "transport_tcp/tcp_ping_sender.h"
#include "transport_tcp/tcp_session.h"
#include "transport_tcp/tcp_due_time.h"
#include "transport_tcp/tcp_settings.h"
#include "transport_tcp/tcp_transport.h"
#include "transport_tcp/tcp_version_checker.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xTCP {

// ---------------------------------------------------------------------------
// eReconnectPeriod

eReconnectPeriod::eReconnectPeriod() : eReconnectPeriod(settings::g_reconnectPeriod.Value()) {}

eReconnectPeriod::eReconnectPeriod(float period)
    : initial(period), maximum(period), factor(0), current(period) {}

// A maximum below the initial value is lifted to it, which keeps initial <= maximum for Grow and
// SetCurrent. With 5 and 2 the maximum becomes 5, and Grow then never changes anything.
eReconnectPeriod::eReconnectPeriod(float initialPeriod, float maximumPeriod,
                                   unsigned int growthFactor)
    : initial(initialPeriod),
      maximum(maximumPeriod < initialPeriod ? initialPeriod : maximumPeriod),
      factor(growthFactor),
      current(initialPeriod) {}

void eReconnectPeriod::Grow() {
  // Factor 0 has to leave here, since the multiplication below would turn the pause into 0.
  if (factor == 0 || current >= maximum) return;
  current = static_cast<float>(factor) * current;
  // The cap comes after the multiplication because one step can jump past the maximum: with 1.5,
  // 10 and factor 3 the values run 1.5, 4.5, then 13.5 cut to 10.
  if (current > maximum) current = maximum;
}

void eReconnectPeriod::SetCurrent(float value) {
  if (value < initial) {
    current = initial;
  } else if (value > maximum) {
    current = maximum;
  } else {
    current = value;
  }
}

// ---------------------------------------------------------------------------
// eClientGeneric

eClientGeneric::eClientGeneric(const std::string& name, int id, eThreadBreaker* breaker,
                               const eReconnectPeriod& period, float pingPeriod)
    : eAgentClient(name, id, breaker), period_(period), ping_period_(pingPeriod) {
  // The caller's period may arrive already grown; the client starts from its initial value
  // regardless.
  period_.Reset();
}

// DropAttempt cannot be used here: it calls RemoveTransport, which is pure virtual at this level,
// and the derived part that implements it is already destroyed. That is why the concrete client
// has to close earlier, while its override still exists.
eClientGeneric::~eClientGeneric() {
  if (connection_ != nullptr) {
    connection_->Detach();
    SetConnection(nullptr);
  }
}

// The returned holder takes its own reference while the lock is held, so a caller on another
// thread can go on using the connection even if the owner's thread replaces it right afterwards.
eReferencedHolder<eConnection> eClientGeneric::HeldConnection() const {
  eCriticalSectionScope lock(connection_lock_);
  return connection_;
}

void eClientGeneric::SetConnection(eReferencedHolder<eConnection> connection) {
  eReferencedHolder<eConnection> gone;
  {
    eCriticalSectionScope lock(connection_lock_);
    gone = std::move(connection_);
    connection_ = std::move(connection);
  }
  // `gone` is released outside the lock: its last release may call back.
}

int64_t eClientGeneric::Now() const { return platform::PerformanceCounter(); }

int64_t eClientGeneric::DeadlineAfter(float seconds) const {
  // A negative pause counts as none, so the deadline never lies before the present.
  if (seconds < 0.0f) seconds = 0.0f;
  const int64_t ticks =
      static_cast<int64_t>(static_cast<double>(seconds) * static_cast<double>(platform::PerformanceFrequency()));
  const int64_t deadline = Now() + ticks;
  // 0 in next_connect_ means that nothing is scheduled, so a deadline that happens to land on 0 is
  // moved by one tick. At 10 MHz a pause of 2 s adds 20,000,000 ticks.
  return deadline == 0 ? 1 : deadline;
}

eTransport* eClientGeneric::CreateTransport(eTransportHandler* handler) {
  return new eTransport(GetSSLCryptData(), GetBreaker(), handler);
}

eMsgProcessor* eClientGeneric::CreateMsgProcessor(eTransport* transport, eMsgEncoder* encoder) {
  return new eMsgProcessor(GetName(), GetId(), transport, encoder);
}

bool eClientGeneric::BuildConnection() {
  // The session is told of the connection after the other parts were let go
  // (the connection keeps what it needs).
  eReferencedHolder<eSession> session;
  {
    // Released at the end of the block in reverse order.
    const eReferencedHolder<eTransportHandler> handler = AdoptRef(CreateTransportHandler());
    // The handler is optional: the default factory returns null, and that null is passed on to the
    // transport factory.
    const eReferencedHolder<eTransport> transport = AdoptRef(CreateTransport(handler.get()));
    const eReferencedHolder<eMsgEncoder> encoder = AdoptRef(CreateEncoder());
    eReferencedHolder<eMsgProcessor> processor;
    eReferencedHolder<eVersionChecker> checker;
    eReferencedHolder<eCryptoChannel> channel;
    eReferencedHolder<ePingSender> pinger;
    // The processor factory gets plain pointers to both parts, so it runs only when both exist. A
    // missing encoder therefore shows up in the warning below as a missing processor.
    if (transport != nullptr && encoder != nullptr) {
      processor = AdoptRef(CreateMsgProcessor(transport.get(), encoder.get()));
    }
    if (processor != nullptr) {
      session = AdoptRef(CreateSession(processor.get()));
      checker = AdoptRef(CreateVersionChecker(processor.get()));
      channel = AdoptRef(CreateCryptoChannel(processor.get()));
      if (ping_period_ > 0.0f) pinger = AdoptRef(CreatePingSender(processor.get()));
    }
    // Only these parts are required. The version checker, crypto channel and ping sender may be
    // null and are handed to the connection as they are. On failure the holders release whatever
    // was already made, and connection_ is left untouched.
    if (transport == nullptr || processor == nullptr || session == nullptr) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("[%1%] connection parts missing (transport/%2%, processor/%3%, "
                                "session/%4%)") %
                             GetName() % (transport != nullptr) % (processor != nullptr) %
                             (session != nullptr));
      return false;
    }
    SetConnection(MakeReferenced<eConnection>(GetId(), transport.get(), processor.get(),
                                              session.get(), checker.get(), channel.get(),
                                              pinger.get()));
  }
  // The connection is already stored at this point, so the hook can reach it through
  // GetConnection.
  OnConnectionCreated(session.get());
  return true;
}

bool eClientGeneric::OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                                   const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize) {
  // Tested before the base call, so that a refused second open leaves the address list of the
  // running client as it was.
  if (connection_ != nullptr) return false;
  if (!eAgentClient::OpenAddresses(addresses, localAddress, setup, sendSize, recvSize)) return false;
  if (!BuildConnection()) {
    ClearAddresses();
    return false;
  }
  // An earlier Disconnect or Close leaves this flag set, and Update starts no attempt while it is
  // set; without the reset a reopened client would never reconnect.
  disconnect_requested_.store(false);
  connected_ = false;
  next_connect_.store(0);
  period_.Reset();
  // The result is ignored on purpose: when the first attempt cannot start, TryConnect has already
  // scheduled the next one, so the open itself still succeeded.
  TryConnect();
  return true;
}

// The transport leaves its thread before the connection is detached, so that thread is no longer
// working on it. TryConnect also comes here before any thread has been given the transport, so
// RemoveTransport must accept one that is not held. connection_ itself stays for the next attempt.
void eClientGeneric::DropAttempt() {
  if (connection_ == nullptr) return;
  RemoveTransport(connection_->GetTransport());
  connection_->Detach();
}

bool eClientGeneric::ConnectCurrent() {
  if (connection_ == nullptr) return false;
  xNet::eAddress remote;
  xNet::eAddress local;
  const bool valid = remote.Parse(GetCurrentAddress());
  if (!GetLocalAddress().empty()) local.Parse(GetLocalAddress());
  // The order matters: the transport goes to a thread only after Connect succeeded, and an address
  // that did not parse skips both calls.
  if (valid && connection_->Connect(remote, local, GetSendSize(), GetRecvSize()) &&
      AddTransport(connection_->GetTransport())) {
    return true;
  }
  eLog::Instance()->Write(
      1, format("[%1%] connection create failed (address/%2%)") % GetName() % remote.ToString(true));
  // Needed even when Connect worked, because AddTransport may be the step that failed.
  DropAttempt();
  return false;
}

// True means that an attempt has started, not that the peer answered; a refused connection is
// noticed later by Update.
bool eClientGeneric::TryConnect() {
  DropAttempt();
  if (ConnectCurrent()) {
    next_connect_.store(0);
    period_.Reset();
    return true;
  }
  // The deadline uses the period before it grows, so the first pause is the initial one. With 1, 8
  // and factor 2, attempts that cannot start wait 1, 2, 4, 8, 8 seconds.
  next_connect_.store(DeadlineAfter(period_.current));
  period_.Grow();
  return false;
}

void eClientGeneric::Update() {
  if (connection_ != nullptr) {
    eTransport* transport = connection_->GetTransport();
    // Both states are taken before the connection's update, so that the branches below react once
    // to a change and not again on every step.
    const bool was_connecting = transport->IsState(eTransport::CONNECTING);
    const bool was_closed = transport->IsState(eTransport::CLOSED);
    connection_->Update();
    if (transport->IsState(eTransport::DISCONNECTED)) {
      DropAttempt();
      // connected_ is tested first, so a connection that was up keeps its address. Otherwise the
      // list moves on, and the period grows when NextAddress reports a full pass. For two refusing
      // addresses with 1, 8 and factor 2 the pauses are 1, 2, 1, 2, since each started attempt
      // resets the period.
      if (!connected_ && NextAddress()) period_.Grow();
      connected_ = false;
      if (!disconnect_requested_.load()) next_connect_.store(DeadlineAfter(period_.current));
    } else if (was_connecting && transport->IsState(eTransport::CONNECTED)) {
      period_.Reset();
      connected_ = true;
    } else if (!was_closed && transport->IsState(eTransport::CLOSED)) {
      // An orderly close is not retried. Its socket is closed now, so that
      // the peer sees the end of the stream, and its thread is let go; the
      // connection object stays until Close.
      DropAttempt();
    }
  }
  const int64_t next = next_connect_.load();
  if (next != 0 && !disconnect_requested_.load() && Now() >= next) TryConnect();
  // Read again, because TryConnect may just have cleared the deadline or set a new one.
  int64_t due = disconnect_requested_.load() ? 0 : next_connect_.load();
  if (connection_ != nullptr) due = EarlierDue(due, connection_->GetNextDue());
  next_due_.store(due);
}

bool eClientGeneric::Send(eMsg* msg) {
  // The local holder keeps the connection alive for the whole call while the owner's thread may be
  // closing.
  const eReferencedHolder<eConnection> connection = HeldConnection();
  return connection != nullptr && connection->Send(msg);
}

bool eClientGeneric::IsConnected() const {
  return connection_ != nullptr && connection_->IsConnected();
}

bool eClientGeneric::IsDisconnected() const {
  return connection_ != nullptr && connection_->IsDisconnected();
}

bool eClientGeneric::IsIdle() {
  if (connection_ == nullptr) return true;
  // A dropped attempt leaves the transport OPENED, so the client also counts as idle during a
  // reconnect pause.
  return connection_->IsOpened() || connection_->IsClosed();
}

void eClientGeneric::Disconnect() {
  // The flag is what really stops the attempts: an Update running at the same time may still store
  // a deadline after the 0 below, but later steps check the flag before acting on it.
  disconnect_requested_.store(true);
  next_connect_.store(0);
  const eReferencedHolder<eConnection> connection = HeldConnection();
  if (connection != nullptr) connection->Close();
}

void eClientGeneric::Close() {
  Disconnect();
  if (connection_ != nullptr) {
    DropAttempt();
    eSession* session = connection_->GetSession();
    // The report comes before the release, since the session pointer is not a reference of its own
    // and the connection may hold the last one.
    OnConnectionReleased(session);
    SetConnection(nullptr);
  }
  next_connect_.store(0);
  period_.Reset();
  connected_ = false;
  ClearAddresses();
}

bool eClientGeneric::SetAddresses(const std::string& localAddress, const eStrings& addresses) {
  if (addresses.empty()) return false;
  local_address_ = localAddress;
  SetAddressList(addresses);
  period_.Reset();
  next_connect_.store(DeadlineAfter(period_.initial));
  DropAttempt();
  return true;
}

bool eClientGeneric::SetAddresses(const std::string& localAddress, const std::string& address) {
  eStrings list;
  list.Add(address);
  return SetAddresses(localAddress, list);
}

// The current value of the argument is ignored, and an attempt that is already scheduled keeps its
// deadline.
void eClientGeneric::SetReconnectPeriod(const eReconnectPeriod& period) {
  period_.initial = period.initial;
  period_.maximum = period.maximum;
  period_.factor = period.factor;
  period_.Reset();
}

int eClientGeneric::GetSocketError() const {
  return connection_ != nullptr ? connection_->GetTransport()->GetSocketError() : 0;
}

int eClientGeneric::GetSSLError() const {
  return connection_ != nullptr ? connection_->GetTransport()->GetSSLError() : 0;
}

int eClientGeneric::GetSocketHandle() const {
  return connection_ != nullptr ? connection_->GetTransport()->GetSocketHandle() : 0;
}

eSession* eClientGeneric::GetSession() const {
  return connection_ != nullptr ? connection_->GetSession() : nullptr;
}

eTransport* eClientGeneric::GetTransport() const {
  return connection_ != nullptr ? connection_->GetTransport() : nullptr;
}

// ---------------------------------------------------------------------------
// eClient

eClient::eClient(const std::string& name, int id, eThreadPool* pool, eThreadBreaker* breaker,
                 const eReconnectPeriod& period, float pingPeriod, bool wakeOwnersEachRound)
    : eClientGeneric(name, id, breaker, period, pingPeriod),
      thread_(name, pool, wakeOwnersEachRound) {}

eClient::~eClient() {
  // Closing has to happen in this destructor, while RemoveTransport still resolves to this class
  // and thread_ still exists.
  if (HasConnection()) eClient::Close();
  thread_.Stop();
}

bool eClient::AddTransport(eTransport* transport) {
  if (!thread_.AddTransport(transport)) return false;
  // If the thread cannot start, it still holds the transport; ConnectCurrent then takes it back
  // through DropAttempt.
  return thread_.Start();
}

void eClient::RemoveTransport(eTransport* transport) {
  thread_.Stop();
  thread_.RemoveTransport(transport);
}

// ---------------------------------------------------------------------------
// eClientWithThread

eClientWithThread::eClientWithThread(const std::string& name, int id, int sleepPeriodMs,
                                     float bouncePeriodMs, eThreadPool* pool,
                                     const eReconnectPeriod& period, float pingPeriod,
                                     bool wakeOwnersEachRound)
    : eThreadRunnerWithBreaker(name, sleepPeriodMs, bouncePeriodMs, pool),
      eClient(name, id, pool, &eThreadRunnerWithBreaker::GetBreaker(), period, pingPeriod, wakeOwnersEachRound) {}

eClientWithThread::~eClientWithThread() {
  // The runner stops first because its loop calls Update on this client, and it must do so while
  // the overrides of this class are still in place.
  eThreadRunnerWithBreaker::Stop();
  if (HasConnection()) eClient::Close();
}

void eClientWithThread::Run() {
  gate_.Enter();
  RunStepsUntilStopped(*this, [this] { return eClient::GetNextDue(); });
  gate_.Leave();
}

void eClientWithThread::Finish() {
  // Without the wake-up the loop could sleep out its current pause before noticing that it should
  // end.
  eThreadRunnerWithBreaker::GetBreaker().Break();
  gate_.WaitLeft();
  eThreadRunnerWithBreaker::Finish();
}

bool eClientWithThread::Step() {
  eClient::Update();
  return true;
}

void eClientWithThread::Wake() { eThreadRunnerWithBreaker::GetBreaker().Break(); }

bool eClientWithThread::OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                                      const xNet::eSSLSetupInfo& setup, int sendSize,
                                      int recvSize) {
  // The first attempt runs on the caller's thread; the runner starts only afterwards, so Update
  // never overlaps with it.
  if (!eClient::OpenAddresses(addresses, localAddress, setup, sendSize, recvSize)) return false;
  if (eThreadRunnerWithBreaker::Start()) return true;
  eClient::Close();
  return false;
}

void eClientWithThread::Close() {
  // Once the runner has stopped, the caller's thread takes over the owner's role and may change
  // the connection.
  eThreadRunnerWithBreaker::Stop();
  eClient::Close();
}

}  // namespace xTCP
