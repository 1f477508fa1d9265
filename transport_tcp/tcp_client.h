// Clients of the TCP message transport: one outgoing connection kept alive.
//
// A client opens on one address or a list of addresses, builds its
// connection once (through its factories, so that a protocol chooses the
// encoder, the session and the optional parts), connects, notices when the
// connection is lost and connects again after a pause:
//  - a connection that was up and drops is retried on the same address after
//    the initial period;
//  - an attempt that never connected moves on to the next address;
//  - the period grows (by its factor, up to its maximum) after a whole pass
//    over the list failed and after every attempt that could not even start;
//    it returns to the initial value whenever an attempt starts and whenever
//    a connection is made;
//  - an orderly close (Disconnect, or a transport that ends CLOSED) is not
//    retried; the update step that sees CLOSED closes the socket and lets
//    the transport thread go.
// The connection, and with it the session, stays the same object for every
// attempt between an open and a close.
//
//   eClientGeneric  the logic; its owner calls Update() on the thread whose
//                   breaker the client got (the owner's thread).
//   eClient         a stand-alone client whose socket is polled by its own
//                   private transport thread ("<name>_THREAD"), running only
//                   while a connection attempt or connection exists.
//   eClientWithThread  an eClient driven by a thread runner of its own.
//
// Manager clients (eClientMulti, many of them sharing pooled transport
// threads) are in tcp_clients_manager.h.
//
//   class eNoteClient : public xTCP::eClient {
//     using xTCP::eClient::eClient;
//     xTCP::eMsgEncoder* CreateEncoder() override { return new eNoteEncoder; }
//     xTCP::eSession* CreateSession(xTCP::eMsgProcessor* p) override {
//       return new eNoteSession(GetId(), p);
//     }
//   };
//   eNoteClient client("NOTES", 1, &pool, &owner_breaker, xTCP::eReconnectPeriod(5.0f), 0, false);
//   client.Open("127.0.0.1:3001", "", xNet::eSSLSetupInfo(), 0, 0);
//   while (running) { client.Update(); owner_breaker.Sleep(); }
//   client.Close();
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "transport_tcp/internal/tcp_agent.h"
#include "transport_tcp/tcp_run_gate.h"
#include "transport_tcp/internal/tcp_transport_thread.h"
#include "zvk_base/strings.h"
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
class eSession;
class eTransport;
class eTransportHandler;
class eVersionChecker;

// The reconnect pause of a client, in seconds.
struct eReconnectPeriod {
  // initial = maximum = "zvk_transport_tcp_reconnectPeriod" (10 s), no growth.
  eReconnectPeriod();
  // A fixed period: initial = maximum = `period`, no growth.
  explicit eReconnectPeriod(float period);
  // A growing period; `factor` 0 never grows. A maximum below the initial
  // value is raised to it.
  eReconnectPeriod(float initialPeriod, float maximumPeriod, unsigned int growthFactor);

  // current = initial.
  void Reset() { current = initial; }
  // When factor is not 0 and current < maximum: current = factor x current,
  // capped at maximum.
  void Grow();
  // current = value, kept within [initial, maximum].
  void SetCurrent(float value);

  float initial;
  float maximum;
  unsigned int factor;
  float current;
};

class eClientGeneric : public eAgentClient {
 public:
  // `breaker` belongs to the owner's thread (not owned). A ping sender is
  // made for the connection only when `pingPeriod` is above 0.
  eClientGeneric(const std::string& name, int id, eThreadBreaker* breaker,
                 const eReconnectPeriod& period, float pingPeriod);
  // The concrete client closes before this runs; a connection still held is
  // detached and released here.
  ~eClientGeneric() override;

  // Disconnect; then the connection is taken off its thread, detached,
  // reported (OnConnectionReleased) and released; no attempt is scheduled,
  // the period is back to initial and the addresses are forgotten. The
  // client can be opened again afterwards.
  void Close() override;
  // No further attempt; the connection (if any) closes in order (CLOSING).
  // Any thread may call it.
  void Disconnect() override;
  // True without a connection, or while the transport is OPENED or CLOSED.
  bool IsIdle() override;

  // Keeps the list (false when it is empty, when the TLS set-up is not
  // usable, or when the client is open already: close it first), builds
  // the connection and tries the first address at once; true.
  bool OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                     const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize) override;

  // One step on the owner's thread: the connection's update, the reaction
  // to a lost connection, and a due connection attempt.
  virtual void Update();
  // Sends through the session; false without a connection. Any thread.
  virtual bool Send(eMsg* msg);
  virtual bool HasConnection() const { return connection_ != nullptr; }
  // The transport is CONNECTED / DISCONNECTED.
  virtual bool IsConnected() const;
  virtual bool IsDisconnected() const;

  // Hands the transport to a transport thread / takes it from its thread.
  virtual bool AddTransport(eTransport* transport) = 0;
  virtual void RemoveTransport(eTransport* transport) = 0;

  // The connection factories, called in this order when the connection is
  // built. Each returns a new object with one reference (or null where a
  // part is optional).
  virtual eTransportHandler* CreateTransportHandler() { return nullptr; }
  // A transport with the agent's key material and breaker.
  virtual eTransport* CreateTransport(eTransportHandler* handler);
  virtual eMsgEncoder* CreateEncoder() = 0;
  // A processor named by the agent's name and id.
  virtual eMsgProcessor* CreateMsgProcessor(eTransport* transport, eMsgEncoder* encoder);
  virtual eSession* CreateSession(eMsgProcessor* processor) = 0;
  virtual eVersionChecker* CreateVersionChecker(eMsgProcessor* processor) { return nullptr; }
  virtual eCryptoChannel* CreateCryptoChannel(eMsgProcessor* processor) { return nullptr; }
  // Called only when the ping period is above 0.
  virtual ePingSender* CreatePingSender(eMsgProcessor* processor) { return nullptr; }

  // Drops the current attempt or connection and connects to the current
  // address. Success: no attempt scheduled, period back to initial, true.
  // Failure: next attempt after the current period, which then grows; false.
  bool TryConnect();
  // Connects the connection to the current address and hands its transport
  // to a thread; logs "[name] connection create failed (address/...)" and
  // undoes both when anything fails.
  bool ConnectCurrent();
  // New addresses, tried after one initial period; false for an empty list.
  bool SetAddresses(const std::string& localAddress, const eStrings& addresses);
  bool SetAddresses(const std::string& localAddress, const std::string& address);
  // Copies initial, maximum and factor; current = initial.
  void SetReconnectPeriod(const eReconnectPeriod& period);
  // The transport's socket error, TLS error and socket handle; 0 without a
  // connection.
  int GetSocketError() const;
  int GetSSLError() const;
  int GetSocketHandle() const;

  eConnection* GetConnection() const { return connection_.get(); }
  // The session of the connection (not captured), or null.
  eSession* GetSession() const;
  // The transport of the connection (not captured), or null.
  eTransport* GetTransport() const;
  const eReconnectPeriod& GetReconnectPeriod() const { return period_; }
  // Counter value of the next attempt; 0 when none is scheduled.
  int64_t GetNextConnectTime() const { return next_connect_.load(); }
  float GetPingPeriod() const { return ping_period_; }
  // True once the current attempt reached CONNECTED.
  bool WasConnected() const { return connected_; }

 protected:
  // The performance counter (10 MHz ticks); tests put a clock of their own.
  virtual int64_t Now() const;
  // Builds the connection through the factories; false (nothing kept) when a
  // required part is missing.
  bool BuildConnection();
  // Takes the transport off its thread and detaches the connection.
  void DropAttempt();
  // now + seconds in counter ticks (never 0).
  int64_t DeadlineAfter(float seconds) const;

 private:
  // A reference to the connection, taken under connection_lock_: for the
  // calls that any thread may make while the owner's thread closes.
  eReferencedHolder<eConnection> HeldConnection() const;
  // Replaces the connection under connection_lock_ (owner's thread).
  void SetConnection(eReferencedHolder<eConnection> connection);

  // Written only on the owner's thread, always under connection_lock_; the
  // owner reads it without the lock, other threads through HeldConnection.
  eReferencedHolder<eConnection> connection_;
  mutable eCriticalSection connection_lock_;
  eReconnectPeriod period_;
  std::atomic<int64_t> next_connect_{0};
  std::atomic<bool> disconnect_requested_{false};
  float ping_period_;
  bool connected_ = false;
};

// A stand-alone client with a private transport thread.
class eClient : public eClientGeneric {
 public:
  // The private thread "<name>_THREAD" runs from `pool` (not owned).
  eClient(const std::string& name, int id, eThreadPool* pool, eThreadBreaker* breaker,
          const eReconnectPeriod& period, float pingPeriod, bool wakeOwnersEachRound);
  // Closes.
  ~eClient() override;

  // The thread takes the transport, then starts.
  bool AddTransport(eTransport* transport) override;
  // The thread stops, then lets go of the transport.
  void RemoveTransport(eTransport* transport) override;

  eTransportThreadSingle& GetTransportThread() { return thread_; }

 private:
  eTransportThreadSingle thread_;
};

// An eClient driven by a thread runner of its own: the runner's loop calls
// the client's Update between sleeps of the runner's breaker, which the
// transport wakes.
class eClientWithThread : public eThreadRunnerWithBreaker, public eClient {
 public:
  // The runner is named `name`, sleeps `sleepPeriodMs` between steps at most
  // and bounces `bouncePeriodMs` after a wake-up; the client gets the
  // runner's breaker.
  eClientWithThread(const std::string& name, int id, int sleepPeriodMs, float bouncePeriodMs,
                    eThreadPool* pool, const eReconnectPeriod& period, float pingPeriod,
                    bool wakeOwnersEachRound);
  // Stops the runner, then closes.
  ~eClientWithThread() override;

  bool MayExceedPoolLimit() override { return true; }
  // The runner's loop.
  void Run() override;
  // Wakes the loop and waits for it to return (its update steps start and
  // stop the private transport thread), then joins.
  void Finish() override;
  // The client's Update; the loop goes on.
  bool Step() override;
  // Breaks the runner's sleep.
  void Wake();

  // The client's OpenAddresses, then the runner starts; true when both did.
  bool OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                     const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize) override;
  // The runner stops, then the client closes.
  void Close() override;

 private:
  eRunGate gate_;
};

}  // namespace xTCP
