// Many clients of one protocol under one manager.
//
// An xTCP::eClientsManager holds clients (eClientMulti, keyed by client id),
// serves their sockets with a shared pool of transport threads
// (eTransportThreadsManager) and updates them in bounded batches on its
// owner's thread: one Update touches at most
// "zvk_transport_tcp_clientsManagerItemsUpdateCountMax" clients (100) and
// takes them in turn, so its cost is bounded for any number of clients.
// Manager clients reconnect by the rules of eClientGeneric; they are never
// dropped because their connection was lost.
//
//   class eNotesManager : public xTCP::eClientsManager {
//     using xTCP::eClientsManager::eClientsManager;
//     xTCP::eClientMulti* CreateClientObject(const std::string& name, int id,
//                                            eThreadBreaker* breaker,
//                                            const xTCP::eReconnectPeriod& period,
//                                            float ping) override {
//       return new eNoteClient(name, id, this, breaker, period, ping);
//     }
//   };
//   auto manager = MakeReferenced<eNotesManager>("NOTES", 8, 0.75f, 100, &pool, &breaker, false);
//   auto client = AdoptRef(manager->CreateClient("NOTES", "127.0.0.1:3001", "", tls,
//                                                xTCP::eReconnectPeriod(5.0f), 0, -1, 0, 0));
//   ... manager->Update() on the owner's thread ...
//   client.reset();
//   manager->CloseAll();      // every client closed, every thread joined
//   manager.reset();
//
// The clients hold their manager (captured) until they are closed, so the
// owner calls CloseAll before its last Release. CreateClient, RemoveClient
// and DisconnectAll may be called from any thread; Update, CloseAll and the
// clients' own Update run on the owner's thread.
#pragma once

#include <atomic>
#include <string>

#include "transport_tcp/tcp_client.h"
#include "transport_tcp/internal/tcp_ref_batch.h"
#include "transport_tcp/internal/tcp_transport_thread.h"
#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"

namespace xTCP {

class eClientsManager;

// A client of a manager: its transports go to the manager's pooled threads.
class eClientMulti : public eClientGeneric, public eReferenced {
 public:
  // Captures `manager` until the client is destroyed.
  eClientMulti(const std::string& name, int id, eClientsManager* manager, eThreadBreaker* breaker,
               const eReconnectPeriod& period, float pingPeriod);
  // Closes.
  ~eClientMulti() override;

  bool AddTransport(eTransport* transport) override;
  void RemoveTransport(eTransport* transport) override;

  eClientsManager* GetManager() const { return manager_.get(); }

 private:
  const eReferencedHolder<eClientsManager> manager_;
};

// The manager's locked list of clients keyed by client id, with the source
// of fresh ids.
class eClients : public eSTRefVector_t<eClientMulti, int> {
 public:
  int GetKey(const eClientMulti* client) const override { return client->GetId(); }
  // The next id after the last one that no client has: 1, 2, ...
  // 2147483645, then 0 ...; -1 when every id is taken.
  int GenerateId() REQUIRES(GetLock());

 private:
  static constexpr int kIdBound = 2147483646;
  int last_id_ GUARDED_BY(GetLock()) = 0;
};

using eClientsArr = eRefBatch<eClientMulti>;

class eClientsManager : public eReferenced {
 public:
  // The threads manager gets `name`, `maxThreads`, `loadToStartNew`,
  // `maxTransportsPerThread`, `pool` and `wakeOwnersEachRound`; every
  // client gets `breaker` (the owner's, not owned). The batch capacity is
  // "zvk_transport_tcp_clientsManagerItemsUpdateCountMax" now (0: no limit).
  eClientsManager(const std::string& name, unsigned int maxThreads, float loadToStartNew,
                  int maxTransportsPerThread, eThreadPool* pool, eThreadBreaker* breaker,
                  bool wakeOwnersEachRound);
  // Closes whatever is left.
  ~eClientsManager() override;
  eClientsManager(const eClientsManager&) = delete;
  eClientsManager& operator=(const eClientsManager&) = delete;

  // Nothing to start here; true.
  virtual bool Start() { return true; }
  // DisconnectAll, then every client of both lists closed and released, the
  // batch cleared, the cursor 0, every transport thread stopped and joined.
  virtual void CloseAll();
  // One batch of client updates, then the removed clients are closed and
  // released.
  virtual void Update();
  // Every client's Disconnect (orderly close, no more attempts).
  virtual void DisconnectAll();
  // True when every client is idle (also without clients).
  virtual bool AreAllIdle();
  // The protocol's client (one reference), built with `breaker`.
  virtual eClientMulti* CreateClientObject(const std::string& name, int id, eThreadBreaker* breaker,
                                           const eReconnectPeriod& period, float pingPeriod) = 0;

  // The client with `id` (-1: a fresh id), captured for the caller: the
  // existing one unchanged, or a new one opened on the addresses; null when
  // the new client could not open (nothing of it is kept).
  eClientMulti* CreateClient(const std::string& name, const std::string& address,
                             const std::string& localAddress, const xNet::eSSLSetupInfo& setup,
                             const eReconnectPeriod& period, float pingPeriod, int id, int sendSize,
                             int recvSize);
  eClientMulti* CreateClient(const std::string& name, const eStrings& addresses,
                             const std::string& localAddress, const xNet::eSSLSetupInfo& setup,
                             const eReconnectPeriod& period, float pingPeriod, int id, int sendSize,
                             int recvSize);
  // Moves the client to the removed list; the next Update closes and
  // releases it. False when there is no client with the id.
  bool RemoveClient(int id);

  // The client with the id (captured), or null.
  eClientMulti* FindClient(int id) const;
  size_t GetClientCount() const;
  size_t GetRemovedCount() const;
  // Capacity of the batch (0: no limit) and the number of clients the last
  // Update took.
  size_t GetBatchCapacity() const { return batch_.GetCapacity(); }
  size_t GetLastBatchCount() const { return last_batch_count_.load(); }
  // The earliest tick at which a client of the last batch next needs an
  // update step by itself (ping, handshake deadline, reconnect); 0 for
  // none.
  int64_t GetNextDue() const { return next_due_.load(); }
  int GetCursor() const { return cursor_.load(); }
  eThreadBreaker* GetBreaker() const { return breaker_; }
  eTransportThreadsManager& GetThreads() { return threads_; }

 private:
  // Closes and releases every client of `list`, which is emptied (taken out
  // under its lock, closed outside it).
  static void CloseList(eClients& list);

  eClients clients_;
  eClients removed_;
  std::atomic<int> cursor_{0};
  eClientsArr batch_;
  std::atomic<size_t> last_batch_count_{0};
  std::atomic<int64_t> next_due_{0};
  eTransportThreadsManager threads_;
  eThreadBreaker* breaker_;
};

}  // namespace xTCP
