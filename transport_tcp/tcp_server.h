// The accepting side of the TCP message transport.
//
// An xTCP::eServer listens on one address. Its listener thread
// ("<name>_LISTENER") accepts connections and turns each into an
// xTCP::eConnection built through the server's factories (transport,
// encoder, message processor, session, and the optional crypto channel,
// version checker and ping sender), whose transport goes to one of the
// server's pooled transport threads. The owner's thread runs Update, which
// updates the connections in bounded batches
// ("zvk_transport_tcp_serverConnectionsUpdateCountMax", 1000 per step, taken
// in turn) and drops those that ended.
//
//   class eNoteServer : public xTCP::eServer {
//     using xTCP::eServer::eServer;
//     xTCP::eMsgEncoder* CreateEncoder() override { return new eNoteEncoder; }
//     xTCP::eSession* CreateSession(int id, xTCP::eMsgProcessor* p) override {
//       return new eEchoSession(id, p);
//     }
//   };
//   eNoteServer server("NOTES", -1, 8, 0.75f, 100, &pool, &breaker, 0, false, 0, 2147483647);
//   server.Open("127.0.0.1:0", xNet::eSSLSetupInfo(), 0, 0);
//   while (running) { server.Update(); breaker.Sleep(); }
//   server.Disconnect();                 // no more accepts, connections close
//   while (!server.IsIdle()) { server.Update(); breaker.Sleep(); }
//   server.Close();                      // every thread stopped and joined
//
// eServerWithThread runs Update on a thread runner of its own, and
// eClientsManagerWithThread does the same for a clients manager.
#pragma once

#include <atomic>
#include <string>

#include "zvk_net/address.h"
#include "zvk_net/mp_sockettcp.h"
#include "transport_tcp/internal/tcp_agent.h"
#include "transport_tcp/tcp_clients_manager.h"
#include "transport_tcp/tcp_connection.h"
#include "transport_tcp/internal/tcp_ref_batch.h"
#include "transport_tcp/tcp_run_gate.h"
#include "transport_tcp/internal/tcp_transport_thread.h"
#include "zvk_base/container_template.h"
#include "zvk_base/thread.h"

class eThreadBreaker;
class eThreadPool;

namespace xTCP {

class eConnection;
class eCryptoChannel;
class eMsg;
class eMsgEncoder;
class eMsgProcessor;
class ePingSender;
class eServer;
class eSession;
class eTransport;
class eTransportHandler;
class eVersionChecker;

// The live connections of a server keyed by connection id, with the source
// of connection ids.
class eConnections : public eSTRefVector_t<eConnection, int> {
 public:
  // Ids are taken after `first` up to below `bound`, then from `first` on.
  eConnections(int first, int bound);
  int GetKey(const eConnection* connection) const override;
  // The next id no connection has: current + 1, `first` when that reaches
  // the bound; -1 when every id is taken. Takes the list's lock.
  int NextId();

 private:
  const int first_;
  const int bound_;
  int current_ GUARDED_BY(GetLock());
};

using eConnectionsArr = eRefBatch<eConnection>;

// The accept thread of a server.
class eConnectionsListener : public eThreadRunner {
 public:
  // Named "<serverName>_LISTENER"; `server` (not owned) creates the
  // connections.
  eConnectionsListener(const std::string& serverName, eServer* server, eThreadPool* pool);
  ~eConnectionsListener() override;

  bool MayExceedPoolLimit() override { return true; }
  // Parses the address (it must be valid), listens on it and starts the
  // thread; false, with nothing left open, when any step fails or the
  // thread runs already.
  bool Start(const std::string& address);
  // Ends and joins the thread, then closes the listening socket.
  void Stop() override;
  // Ends and joins the thread; the socket stays open (nothing is accepted).
  void StopAccepting();
  // The accept loop.
  void Run() override;
  // Waits for the accept loop to return (it may be placing a connection on
  // a new pooled thread), then joins.
  void Finish() override;

  // The address really listened on (its port is the bound one).
  xNet::eAddress GetBoundAddress() const;
  std::string GetAddressText() const;

 private:
  using eThreadRunner::Start;

  eServer* server_;
  eRunGate gate_;
  mutable eCriticalSection lock_;
  std::string address_text_ GUARDED_BY(lock_);
  // Opened and closed under lock_ while the accept thread is stopped; while
  // it runs, only that thread uses it (Accept waits without the lock).
  xNet::eTCPListenSocket socket_;
};

class eServer : public eAgentServer {
 public:
  // `maxThreads`, `loadToStartNew`, `maxTransportsPerThread`, `pool` and
  // `wakeOwnersEachRound` go to the threads manager; `breaker` (not owned)
  // is the owner's. A ping sender is made for each connection only when
  // `pingPeriod` is above 0. Connection ids run after `firstId`, below
  // `idBound`. The batch capacity is
  // "zvk_transport_tcp_serverConnectionsUpdateCountMax" now (0: no limit).
  eServer(const std::string& name, int id, unsigned int maxThreads, float loadToStartNew,
          int maxTransportsPerThread, eThreadPool* pool, eThreadBreaker* breaker, float pingPeriod,
          bool wakeOwnersEachRound, int firstId, int idBound);
  // Closes.
  ~eServer() override;

  // Disconnect, listening socket closed, every connection taken off its
  // thread, detached and released (OnConnectionReleased), every transport
  // thread stopped and joined, key material and address dropped. The
  // server can open again afterwards.
  void Close() override;
  // No more accepts; every connection closes in order. Update then drops
  // them as they end; IsIdle tells when the last one is gone.
  void Disconnect() override;
  // True when the listener is stopped and no connection is left.
  bool IsIdle() override;
  // The agent's open (TLS set-up, address), then listening starts; false
  // when either fails.
  bool Open(const std::string& address, const xNet::eSSLSetupInfo& setup, int sendSize,
            int recvSize) override;

  // One batch of connection updates on the owner's thread; connections that
  // ended (DISCONNECTED, CLOSED) are dropped.
  virtual void Update();
  // Sends to the connection with the id; false when there is none.
  virtual bool SendTo(int connectionId, eMsg* msg);
  // Sends to every connection in order and stops at the first refusal; the
  // last send's result (false without connections).
  virtual bool SendToAll(eMsg* msg);

  // The factories of a new connection (one reference each, null where a
  // part is optional), called in this order.
  virtual eTransportHandler* CreateTransportHandler() { return nullptr; }
  virtual eTransport* CreateTransport(eTransportHandler* handler);
  virtual eMsgEncoder* CreateEncoder() = 0;
  virtual eMsgProcessor* CreateMsgProcessor(int connectionId, eTransport* transport,
                                            eMsgEncoder* encoder);
  virtual eSession* CreateSession(int connectionId, eMsgProcessor* processor) = 0;
  virtual eCryptoChannel* CreateCryptoChannel(eMsgProcessor* processor) { return nullptr; }
  virtual eVersionChecker* CreateVersionChecker(eMsgProcessor* processor) { return nullptr; }
  virtual ePingSender* CreatePingSender(eMsgProcessor* processor) { return nullptr; }

  // Called by the listener thread for every accepted socket: builds the
  // connection, attaches the socket and places the transport on a thread.
  // False (logged, the handle closed) when any step fails.
  bool CreateConnection(xNet::eSocketHandle handle, const xNet::eAddress& peer);

  // The connection with the id (captured), or null.
  eConnection* FindConnection(int connectionId) const;
  size_t GetConnectionCount() const;
  // The address really listened on.
  xNet::eAddress GetBoundAddress() const { return listener_.GetBoundAddress(); }
  float GetPingPeriod() const { return ping_period_; }
  size_t GetBatchCapacity() const { return batch_.GetCapacity(); }
  // Connections updated by the last Update.
  size_t GetLastBatchCount() const { return last_batch_count_.load(); }
  int GetUpdatePosition() const { return update_position_.load(); }
  eTransportThreadsManager& GetThreads() { return threads_; }
  bool IsListening() const { return !listener_.IsStopped(); }

 private:
  // Takes the connection off its thread, detaches it and reports it.
  void DropConnection(eConnection* connection);

  eConnectionsListener listener_;
  eConnections connections_;
  std::atomic<int> update_position_{0};
  eConnectionsArr batch_;
  std::atomic<size_t> last_batch_count_{0};
  eTransportThreadsManager threads_;
  float ping_period_;
};

// A server driven by a thread runner of its own: the runner's loop calls
// Update between sleeps of its breaker, which the transports wake.
class eServerWithThread : public eThreadRunnerWithBreaker, public eServer {
 public:
  // The runner is named `name`, sleeps at most `sleepPeriodMs` between
  // steps and bounces `bouncePeriodMs` after a wake-up; the other arguments
  // are the server's.
  eServerWithThread(const std::string& name, int id, unsigned int maxThreads, float loadToStartNew,
                    int maxTransportsPerThread, int sleepPeriodMs, float bouncePeriodMs,
                    eThreadPool* pool, float pingPeriod, bool wakeOwnersEachRound, int firstId,
                    int idBound);
  // Stops the runner, then closes.
  ~eServerWithThread() override;

  bool MayExceedPoolLimit() override { return true; }
  // The runner's loop.
  void Run() override;
  // Wakes the loop and waits for it to return (its update steps start and
  // stop pooled transport threads), then joins.
  void Finish() override;
  // The server's Update; the loop goes on.
  bool Step() override;
  // Breaks the runner's sleep.
  void Wake();

  // The server's Open, then the runner starts; true when both did.
  bool Open(const std::string& address, const xNet::eSSLSetupInfo& setup, int sendSize,
            int recvSize) override;
  // The runner stops, then the server closes.
  void Close() override;

 private:
  eRunGate gate_;
};

// A clients manager driven by a thread runner of its own.
class eClientsManagerWithThread : public eThreadRunnerWithBreaker, public eClientsManager {
 public:
  eClientsManagerWithThread(const std::string& name, unsigned int maxThreads, float loadToStartNew,
                            int maxTransportsPerThread, int sleepPeriodMs, float bouncePeriodMs,
                            eThreadPool* pool, bool wakeOwnersEachRound);
  // Stops the runner, then closes every client.
  ~eClientsManagerWithThread() override;

  bool MayExceedPoolLimit() override { return true; }
  // The runner's loop.
  void Run() override;
  // Wakes the loop and waits for it to return, then joins.
  void Finish() override;
  // The manager's Update; the loop goes on.
  bool Step() override;
  // Breaks the runner's sleep.
  void Wake();

  // Starts the runner (the manager's Start and the runner's are one).
  bool Start() override;
  // The runner stops, then the manager closes everything.
  void CloseAll() override;

 private:
  eRunGate gate_;
};

}  // namespace xTCP
