// The server side: listener thread, connection building, batched updates.
#include "transport_tcp/tcp_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <vector>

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
#include "zvk_base/format.h"

namespace xTCP {

namespace {

// Shuts an accepted handle down in both directions and closes it.
void CloseHandle(xNet::eSocketHandle handle) {
  if (handle == xNet::kInvalidSocket) return;
  ::shutdown(handle, SHUT_RDWR);
  ::close(handle);
}

// A setting of 0 or less becomes capacity 0, the batch's "no limit". Without the test, -1 would
// turn into a huge size_t.
size_t BatchCapacity(int setting) { return setting > 0 ? static_cast<size_t>(setting) : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// eConnections

eConnections::eConnections(int first, int bound)
    : first_(first), bound_(bound > first ? bound : (first < INT_MAX ? first + 1 : INT_MAX)),
      current_(first) {}

// NextId's HasKey and the RemoveByKey in Update both look entries up by this key, so a
// connection's id must not change while it is listed.
int eConnections::GetKey(const eConnection* connection) const { return connection->GetId(); }

// Probes at most one full circle under the lock. With first 0, bound 3 and current 2, the next
// candidate 3 reaches the bound and becomes 0, which is returned if no connection has it. The id
// is not reserved by this call; it counts as taken once the connection is in the list.
int eConnections::NextId() {
  eCriticalSectionScope lock(GetLock());
  const int start = current_;
  do {
    // Widened before adding: with `first` at INT_MAX the position is INT_MAX too, and adding 1 as
    // int would overflow.
    int64_t next = static_cast<int64_t>(current_) + 1;
    if (next >= bound_) next = first_;
    current_ = static_cast<int>(next);
    if (!HasKey(current_)) return current_;
  } while (current_ != start);
  // The starting id itself was probed last, so here every id in the range is in use.
  return -1;
}

// ---------------------------------------------------------------------------
// eConnectionsListener

eConnectionsListener::eConnectionsListener(const std::string& serverName, eServer* server,
                                           eThreadPool* pool)
    : eThreadRunner((format("%1%_LISTENER") % serverName).str(), pool), server_(server) {}

// Runs while this class's members and its Finish override still exist; from the base destructor a
// virtual call would no longer reach them.
eConnectionsListener::~eConnectionsListener() { Stop(); }

bool eConnectionsListener::Start(const std::string& address) {
  // A running accept thread uses the socket without lock_, so the socket may be replaced only
  // while that thread is stopped.
  if (!IsStopped()) return false;
  xNet::eAddress parsed;
  {
    eCriticalSectionScope lock(lock_);
    // A socket left open by StopAccepting is replaced.
    socket_.Close();
    // Stored before parsing, so GetAddressText gives the last address tried, even one that was
    // refused.
    address_text_ = address;
    if (!parsed.Parse(address)) return false;
    if (!socket_.Listen(parsed, INT_MAX)) {
      socket_.Close();
      return false;
    }
  }
  // The lock is already released here, and the socket is listening before the accept thread can
  // first use it.
  if (eThreadRunner::Start()) return true;
  eCriticalSectionScope lock(lock_);
  socket_.Close();
  return false;
}

void eConnectionsListener::StopAccepting() { eThreadRunner::Stop(); }

void eConnectionsListener::Stop() {
  // Joined before lock_ is taken: the accept thread may be inside a server hook that asks for the
  // bound address, which needs the same lock.
  eThreadRunner::Stop();
  eCriticalSectionScope lock(lock_);
  socket_.Close();
}

std::string eConnectionsListener::GetAddressText() const {
  eCriticalSectionScope lock(lock_);
  return address_text_;
}

xNet::eAddress eConnectionsListener::GetBoundAddress() const {
  eCriticalSectionScope lock(lock_);
  return socket_.address;
}

void eConnectionsListener::Finish() {
  // Must not be reached from the accept thread itself, for example out of OnConnectionCreated: the
  // gate would wait for the very body that is making the call.
  gate_.WaitLeft();
  eThreadRunner::Finish();
}

void eConnectionsListener::Run() {
  gate_.Enter();
  while (!IsStopped()) {
    xNet::eSocketHandle handle = xNet::kInvalidSocket;
    xNet::eAddress peer;
    // Only this thread accepts; the socket is closed only after the thread
    // was joined.
    if (!socket_.Accept(settings::g_listenerAcceptPeriod.Value(), handle, peer)) continue;
    // The result needs no handling, because on failure CreateConnection has already logged it and
    // seen to the handle.
    server_->CreateConnection(handle, peer);
  }
  gate_.Leave();
}

// ---------------------------------------------------------------------------
// eServer

eServer::eServer(const std::string& name, int id, unsigned int maxThreads, float loadToStartNew,
                 int maxTransportsPerThread, eThreadPool* pool, eThreadBreaker* breaker,
                 float pingPeriod, bool wakeOwnersEachRound, int firstId, int idBound)
    : eAgentServer(name, id, breaker),
      listener_(name, this, pool),
      connections_(firstId, idBound),
      batch_(BatchCapacity(settings::g_serverConnectionsUpdateCountMax.Value())),
      threads_(name, maxThreads, loadToStartNew, maxTransportsPerThread, pool, wakeOwnersEachRound),
      ping_period_(pingPeriod) {}

// A derived class is already gone at this point, so its overrides are not reached from this Close.
// One that relies on its hooks during closing has to close in its own destructor.
eServer::~eServer() { eServer::Close(); }

eTransport* eServer::CreateTransport(eTransportHandler* handler) {
  return new eTransport(GetSSLCryptData(), GetBreaker(), handler);
}

eMsgProcessor* eServer::CreateMsgProcessor(int connectionId, eTransport* transport,
                                           eMsgEncoder* encoder) {
  return new eMsgProcessor(GetName(), connectionId, transport, encoder);
}

bool eServer::Open(const std::string& address, const xNet::eSSLSetupInfo& setup, int sendSize,
                   int recvSize) {
  if (IsListening()) return false;
  // Comes before listening starts, because the accept thread may build a connection at once and
  // then needs the TLS data and the buffer sizes.
  if (!eAgentServer::Open(address, setup, sendSize, recvSize)) return false;
  return listener_.Start(address);
}

bool eServer::CreateConnection(xNet::eSocketHandle handle, const xNet::eAddress& peer) {
  const int id = connections_.NextId();
  // Released at the end in reverse order, the connection first.
  eReferencedHolder<eTransportHandler> handler;
  eReferencedHolder<eTransport> transport;
  eReferencedHolder<eMsgEncoder> encoder;
  eReferencedHolder<eMsgProcessor> processor;
  eReferencedHolder<eSession> session;
  eReferencedHolder<eCryptoChannel> channel;
  eReferencedHolder<eVersionChecker> checker;
  eReferencedHolder<ePingSender> pinger;
  eReferencedHolder<eConnection> connection;
  bool handle_taken = false;
  bool ok = false;
  // With no free id nothing is built; the code falls through to the failure branch, which closes
  // the handle.
  if (id != -1) {
    handler = AdoptRef(CreateTransportHandler());
    transport = AdoptRef(CreateTransport(handler.get()));
    encoder = AdoptRef(CreateEncoder());
    if (transport != nullptr && encoder != nullptr) {
      processor = AdoptRef(CreateMsgProcessor(id, transport.get(), encoder.get()));
    }
    if (processor != nullptr) {
      session = AdoptRef(CreateSession(id, processor.get()));
      channel = AdoptRef(CreateCryptoChannel(processor.get()));
      checker = AdoptRef(CreateVersionChecker(processor.get()));
      if (ping_period_ > 0.0f) pinger = AdoptRef(CreatePingSender(processor.get()));
    }
    // The session is required, while handler, checker, channel and pinger may be null and are
    // passed on as null.
    if (session != nullptr) {
      connection = MakeReferenced<eConnection>(id, transport.get(), processor.get(), session.get(),
                                               checker.get(), channel.get(), pinger.get());
      // The transport takes the handle, also when attaching fails (it then
      // closes it).
      handle_taken = true;
      // The transport goes to a pooled thread only once its socket is attached, since that thread
      // may start driving it right away.
      ok = connection->AttachSocket(handle, peer, GetSendSize(), GetRecvSize()) &&
           threads_.AddTransport(transport.get());
    }
  }
  if (ok) {
    // Reported before the connection is listed, so Update cannot drop it, and report its release,
    // before its creation was reported. During the hook SendTo does not find this id yet; the
    // session passed in is the way to reach the peer.
    OnConnectionCreated(session.get());
    connections_.Add(connection.get());
  } else {
    eLog::Instance()->Write(
        1, format("[%1%] connection create failed (address/%2%)") % GetName() % peer.ToString(true));
    if (connection != nullptr) {
      // Also runs when attaching failed and the transport was never placed. DropConnection is not
      // used here because it would report the release of a connection whose creation was not
      // reported.
      threads_.RemoveTransport(transport.get());
      connection->Detach();
    }
    if (!handle_taken) CloseHandle(handle);
  }
  return ok;
}

// The transport leaves its thread first, so that thread no longer drives it during Detach. The
// caller must keep a reference to the connection throughout.
void eServer::DropConnection(eConnection* connection) {
  threads_.RemoveTransport(connection->GetTransport());
  connection->Detach();
  OnConnectionReleased(connection->GetSession());
}

void eServer::Update() {
  {
    // Held just while the batch is filled. The updates below run without it, so the listener can
    // add connections and sessions can send in the meantime.
    eCriticalSectionScope lock(connections_.GetLock());
    const size_t count = connections_.size();
    if (count > 0) {
      // Compared as unsigned: a position made negative by removals restarts
      // at 0 as well.
      if (static_cast<unsigned int>(update_position_) >= count) update_position_ = 0;
      const int setting = settings::g_serverConnectionsUpdateCountMax.Value();
      // With 2500 connections and a setting of 1000, successive steps take 1000, 1000 and 500,
      // then the position returns to 0. The setting is read anew each step, but the batch's room,
      // fixed at construction, still limits it.
      size_t take = count - static_cast<size_t>(update_position_);
      if (setting > 0 && static_cast<size_t>(setting) < take) take = static_cast<size_t>(setting);
      if (batch_.GetRoom() < take) take = batch_.GetRoom();
      for (size_t i = 0; i < take; ++i) {
        batch_.Push(connections_[static_cast<size_t>(update_position_) + i]);
      }
      update_position_ += static_cast<int>(take);
      if (static_cast<size_t>(update_position_) >= count) update_position_ = 0;
    }
  }
  last_batch_count_ = batch_.GetCount();
  int removed = 0;
  int64_t due = 0;
  for (size_t i = 0; i < batch_.GetCount(); ++i) {
    eConnection* connection = batch_[i];
    connection->Update();
    if (connection->IsClosed() || connection->IsDisconnected()) {
      // Dropped while still listed: NextId skips listed ids, so the id cannot go to a new
      // connection before the old one is detached and reported.
      DropConnection(connection);
      if (connections_.RemoveByKey(connection->GetId())) ++removed;
    } else {
      due = EarlierDue(due, connection->GetNextDue());
    }
  }
  next_due_.store(due);
  {
    eCriticalSectionScope lock(connections_.GetLock());
    // Makes up for entries removed in this step: position 1000 with 3 removals becomes 997. After
    // a wrap to 0 it becomes -3, which the unsigned comparison of the next step turns back into 0.
    update_position_ -= removed;
  }
  batch_.Clear();
}

bool eServer::SendTo(int connectionId, eMsg* msg) {
  // The captured reference keeps the connection alive through Send, even if the owner's thread
  // drops it meanwhile.
  const eReferencedHolder<eConnection> connection = AdoptRef(connections_.FindCaptured(connectionId));
  return connection != nullptr && connection->Send(msg);
}

bool eServer::SendToAll(eMsg* msg) {
  std::vector<eReferencedHolder<eConnection>> copy;
  {
    // The sends work on a copy with references of its own, so the list is not locked while they
    // run and a connection removed meanwhile stays valid.
    eCriticalSectionScope lock(connections_.GetLock());
    copy.reserve(connections_.size());
    for (eConnection* connection : connections_) copy.emplace_back(connection);
  }
  bool result = false;
  size_t i = 0;
  for (; i < copy.size(); ++i) {
    result = copy[i]->Send(msg);
    // Connections before the refusing one have accepted the message already: if the second of
    // three refuses, the first has it, the third is not tried and the result is false.
    if (!result) break;
  }
  return result;
}

void eServer::Disconnect() {
  // Comes first so that no connection is added after the loop has closed the listed ones. It must
  // also stay outside the list's lock, which the accept thread takes in NextId; joining that
  // thread while holding the lock could hang.
  listener_.StopAccepting();
  eCriticalSectionScope lock(connections_.GetLock());
  for (eConnection* connection : connections_) connection->Close();
}

// The listener is tested first: once it has stopped, no accept can raise a count that was found to
// be 0.
bool eServer::IsIdle() { return listener_.IsStopped() && GetConnectionCount() == 0; }

// Must not overlap with Update, which uses the batch without a lock. A second call, such as the
// destructor's after an explicit Close, finds no connections left to drop.
void eServer::Close() {
  Disconnect();
  listener_.Stop();
  std::vector<eReferencedHolder<eConnection>> taken;
  {
    eCriticalSectionScope lock(connections_.GetLock());
    // The list's references move to `taken`.
    taken.reserve(connections_.size());
    for (eConnection* connection : connections_) taken.push_back(AdoptRef(connection));
    // Removes the bare entries; releasing them here as well would give up references that `taken`
    // now owns.
    connections_.erase(connections_.begin(), connections_.end());
    update_position_ = 0;
  }
  for (const eReferencedHolder<eConnection>& connection : taken) DropConnection(connection.get());
  taken.clear();
  batch_.Clear();
  // Every listed transport has left its thread by now. The TLS data handed to the transports is
  // dropped after the threads have ended.
  threads_.StopAll();
  DropSSLCryptData();
  listen_address_.clear();
}

eConnection* eServer::FindConnection(int connectionId) const {
  return connections_.FindCaptured(connectionId);
}

size_t eServer::GetConnectionCount() const {
  eCriticalSectionScope lock(connections_.GetLock());
  return connections_.size();
}

// ---------------------------------------------------------------------------
// eServerWithThread

eServerWithThread::eServerWithThread(const std::string& name, int id, unsigned int maxThreads,
                                     float loadToStartNew, int maxTransportsPerThread,
                                     int sleepPeriodMs, float bouncePeriodMs, eThreadPool* pool,
                                     float pingPeriod, bool wakeOwnersEachRound, int firstId,
                                     int idBound)
    : eThreadRunnerWithBreaker(name, sleepPeriodMs, bouncePeriodMs, pool),
      eServer(name, id, maxThreads, loadToStartNew, maxTransportsPerThread, pool, &eThreadRunnerWithBreaker::GetBreaker(),
              pingPeriod, wakeOwnersEachRound, firstId, idBound) {}

// The runner base is declared before eServer, so its breaker exists when the server's constructor
// receives it and outlives the server part. The runner stops first because its loop calls into
// that part.
eServerWithThread::~eServerWithThread() {
  eThreadRunnerWithBreaker::Stop();
  eServer::Close();
}

void eServerWithThread::Run() {
  gate_.Enter();
  // The lambda gives the loop the due time that the latest Update stored from its batch.
  RunStepsUntilStopped(*this, [this] { return eServer::GetNextDue(); });
  gate_.Leave();
}

void eServerWithThread::Finish() {
  // Broken before the wait; otherwise a sleeping loop would notice the stop flag only when its
  // sleep period ran out.
  eThreadRunnerWithBreaker::GetBreaker().Break();
  gate_.WaitLeft();
  eThreadRunnerWithBreaker::Finish();
}

bool eServerWithThread::Step() {
  // The qualified call bypasses virtual dispatch: an Update override in a derived class is not run
  // by this loop, a Step override is.
  eServer::Update();
  return true;
}

void eServerWithThread::Wake() { eThreadRunnerWithBreaker::GetBreaker().Break(); }

bool eServerWithThread::Open(const std::string& address, const xNet::eSSLSetupInfo& setup,
                             int sendSize, int recvSize) {
  // Closes nothing on failure, since the refusal may just mean that this server is already
  // listening and must keep running.
  if (!eServer::Open(address, setup, sendSize, recvSize)) return false;
  if (eThreadRunnerWithBreaker::Start()) return true;
  // The listener is already accepting here, so connections may exist; the full close drops them
  // too.
  eServer::Close();
  return false;
}

void eServerWithThread::Close() {
  // Joined first, so no Step is still working on the batch or the update position when the server
  // clears them.
  eThreadRunnerWithBreaker::Stop();
  eServer::Close();
}

// ---------------------------------------------------------------------------
// eClientsManagerWithThread

eClientsManagerWithThread::eClientsManagerWithThread(const std::string& name,
                                                     unsigned int maxThreads, float loadToStartNew,
                                                     int maxTransportsPerThread, int sleepPeriodMs,
                                                     float bouncePeriodMs, eThreadPool* pool,
                                                     bool wakeOwnersEachRound)
    : eThreadRunnerWithBreaker(name, sleepPeriodMs, bouncePeriodMs, pool),
      eClientsManager(name, maxThreads, loadToStartNew, maxTransportsPerThread, pool,
                      &eThreadRunnerWithBreaker::GetBreaker(), wakeOwnersEachRound) {}

eClientsManagerWithThread::~eClientsManagerWithThread() {
  // Stopped here, while Step and Finish of this class can still be reached and the manager part
  // still exists.
  eThreadRunnerWithBreaker::Stop();
  eClientsManager::CloseAll();
}

void eClientsManagerWithThread::Run() {
  gate_.Enter();
  RunStepsUntilStopped(*this, [this] { return eClientsManager::GetNextDue(); });
  gate_.Leave();
}

void eClientsManagerWithThread::Finish() {
  eThreadRunnerWithBreaker::GetBreaker().Break();
  // As with the server's runner, this must not be called from the loop's own thread, whose body
  // would then wait for itself to leave.
  gate_.WaitLeft();
  eThreadRunnerWithBreaker::Finish();
}

bool eClientsManagerWithThread::Step() {
  eClientsManager::Update();
  return true;
}

void eClientsManagerWithThread::Wake() { eThreadRunnerWithBreaker::GetBreaker().Break(); }

bool eClientsManagerWithThread::Start() { return eThreadRunnerWithBreaker::Start(); }

void eClientsManagerWithThread::CloseAll() {
  // Once the runner has been joined, no Step can be inside the manager's Update while the clients
  // are closed.
  eThreadRunnerWithBreaker::Stop();
  eClientsManager::CloseAll();
}

}  // namespace xTCP
