// The clients manager: client ids, batched updates, removal and shutdown.
#include "transport_tcp/tcp_clients_manager.h"

#include <vector>

#include "transport_tcp/tcp_due_time.h"
#include "transport_tcp/tcp_settings.h"

namespace xTCP {

// ---------------------------------------------------------------------------
// eClientMulti

eClientMulti::eClientMulti(const std::string& name, int id, eClientsManager* manager,
                           eThreadBreaker* breaker, const eReconnectPeriod& period,
                           float pingPeriod)
    : eClientGeneric(name, id, breaker, period, pingPeriod), manager_(manager) {}

// The qualified call names the version that runs: in a destructor a more derived override is
// already gone. manager_ is destroyed only after this body, so AddTransport and RemoveTransport
// still reach the manager's threads during the close.
eClientMulti::~eClientMulti() {
  if (HasConnection()) eClientMulti::Close();
}

bool eClientMulti::AddTransport(eTransport* transport) {
  return manager_ != nullptr && manager_->GetThreads().AddTransport(transport);
}

void eClientMulti::RemoveTransport(eTransport* transport) {
  if (manager_ != nullptr) manager_->GetThreads().RemoveTransport(transport);
}

// ---------------------------------------------------------------------------
// eClients

int eClients::GenerateId() {
  // The search resumes after the last id handed out, so a freed id is not reused until the counter
  // comes round. With 2 in use and last_id_ 0, three calls give 1, 3 and 4 if each result is
  // added.
  const int start = last_id_;
  do {
    ++last_id_;
    // The wrap comes before the lookup, so kIdBound itself is never returned, and the bound lies
    // below INT_MAX, so the increment cannot overflow.
    if (last_id_ == kIdBound) last_id_ = 0;
    if (!HasKey(last_id_)) return last_id_;
  } while (last_id_ != start);
  // Reached after a full circle. The id in `start` is tested last, before the loop condition ends
  // the search.
  return -1;
}

// ---------------------------------------------------------------------------
// eClientsManager

eClientsManager::eClientsManager(const std::string& name, unsigned int maxThreads,
                                 float loadToStartNew, int maxTransportsPerThread,
                                 eThreadPool* pool, eThreadBreaker* breaker,
                                 bool wakeOwnersEachRound)
    : batch_(static_cast<size_t>(
          settings::g_clientsManagerItemsUpdateCountMax.Value() > 0
              ? settings::g_clientsManagerItemsUpdateCountMax.Value()
              : 0)),
      threads_(name, maxThreads, loadToStartNew, maxTransportsPerThread, pool, wakeOwnersEachRound),
      breaker_(breaker) {}

eClientsManager::~eClientsManager() { eClientsManager::CloseAll(); }

void eClientsManager::CloseList(eClients& list) {
  std::vector<eReferencedHolder<eClientMulti>> taken;
  {
    // The lock covers only the move. The closes below run without it, so a slow Close does not
    // hold up other threads that use the list.
    eCriticalSectionScope lock(list.GetLock());
    // The list's references move to `taken`.
    taken.reserve(list.size());
    for (eClientMulti* client : list) taken.push_back(AdoptRef(client));
    list.erase(list.begin(), list.end());
  }
  // Each released right after its close, as before the next one closes.
  for (eReferencedHolder<eClientMulti>& client : taken) {
    client->Close();
    client.reset();
  }
}

// The order matters: DisconnectAll reaches each client in clients_ before the first is closed, and
// the threads stop last because closing clients still hand their transports back through threads_.
// A second call, such as the destructor's, finds empty lists.
void eClientsManager::CloseAll() {
  DisconnectAll();
  CloseList(clients_);
  CloseList(removed_);
  batch_.Clear();
  cursor_ = 0;
  threads_.StopAll();
}

eClientMulti* eClientsManager::CreateClient(const std::string& name, const std::string& address,
                                            const std::string& localAddress,
                                            const xNet::eSSLSetupInfo& setup,
                                            const eReconnectPeriod& period, float pingPeriod,
                                            int id, int sendSize, int recvSize) {
  eStrings list;
  list.Add(address);
  return CreateClient(name, list, localAddress, setup, period, pingPeriod, id, sendSize, recvSize);
}

eClientMulti* eClientsManager::CreateClient(const std::string& name, const eStrings& addresses,
                                            const std::string& localAddress,
                                            const xNet::eSSLSetupInfo& setup,
                                            const eReconnectPeriod& period, float pingPeriod,
                                            int id, int sendSize, int recvSize) {
  {
    // The lock is dropped before the client is built and opened, so a slow open does not block the
    // list. The id is therefore not reserved, and the lookup is repeated before the client is
    // added.
    eCriticalSectionScope lock(clients_.GetLock());
    if (id == -1) {
      id = clients_.GenerateId();
      if (id == -1) return nullptr;
    } else if (eClientMulti* existing = clients_.FindCaptured(id)) {
      // The other arguments are ignored here, so a different address does not redirect the
      // existing client.
      return existing;
    }
  }
  eReferencedHolder<eClientMulti> client =
      AdoptRef(CreateClientObject(name, id, breaker_, period, pingPeriod));
  if (client == nullptr) return nullptr;
  if (!client->OpenAddresses(addresses, localAddress, setup, sendSize, recvSize)) {
    // The holder then drops the creation reference. The client was not yet in the list, so nothing
    // else has to be undone.
    client->Close();
    return nullptr;
  }
  {
    eCriticalSectionScope lock(clients_.GetLock());
    // Another thread may have made a client with the same id meanwhile; the
    // first one stays.
    if (eClientMulti* existing = clients_.FindCaptured(id)) {
      client->Close();
      return existing;
    }
    // The list takes its own reference, so the client ends up with two: the list's and the one
    // released to the caller.
    clients_.Add(client.get());
  }
  return client.release();  // the caller's reference
}

// Only moves the client, because this may run on any thread while closing belongs to the one that
// calls Update. The id is free for a new client at once, even before the old one is closed.
bool eClientsManager::RemoveClient(int id) {
  // The reference of the clients list moves to the removed list.
  const eReferencedHolder<eClientMulti> client = AdoptRef(clients_.TakeByKey(id));
  if (client == nullptr) return false;
  removed_.Add(client.get());
  return true;
}

void eClientsManager::Update() {
  {
    eCriticalSectionScope lock(clients_.GetLock());
    const size_t count = clients_.size();
    if (count > 0) {
      // Clients may have been removed since the last call, leaving the cursor past the end.
      if (cursor_ < 0 || static_cast<size_t>(cursor_) >= count) cursor_ = 0;
      const int setting = settings::g_clientsManagerItemsUpdateCountMax.Value();
      size_t take = count - static_cast<size_t>(cursor_);
      // The setting is read anew at each call, while the batch capacity was fixed at construction;
      // the smallest limit wins. With 250 clients, cursor 130, setting 1000 and capacity 100, take
      // goes from 120 to 100 and the cursor to 230.
      if (setting > 0 && static_cast<size_t>(setting) < take) take = static_cast<size_t>(setting);
      if (batch_.GetRoom() < take) take = batch_.GetRoom();
      for (size_t i = 0; i < take; ++i) batch_.Push(clients_[static_cast<size_t>(cursor_) + i]);
      cursor_ += static_cast<int>(take);
      if (static_cast<size_t>(cursor_) >= count) cursor_ = 0;
    }
  }
  last_batch_count_ = batch_.GetCount();
  int64_t due = 0;
  // Runs without the list lock, on the clients copied into the batch. GetNextDue is asked after
  // each client's Update, so it reflects the state that update left.
  for (size_t i = 0; i < batch_.GetCount(); ++i) {
    batch_[i]->Update();
    due = EarlierDue(due, batch_[i]->GetNextDue());
  }
  next_due_.store(due);
  batch_.Clear();
  // Comes after the batch, so a client removed during its own update is closed in this same call,
  // but not while the loop still uses it.
  CloseList(removed_);
}

// The clients stay listed and must still be updated until AreAllIdle reports true. Clients already
// in removed_ are not touched; the next Update closes them.
void eClientsManager::DisconnectAll() {
  eCriticalSectionScope lock(clients_.GetLock());
  for (eClientMulti* client : clients_) client->Disconnect();
}

bool eClientsManager::AreAllIdle() {
  eCriticalSectionScope lock(clients_.GetLock());
  for (eClientMulti* client : clients_) {
    if (!client->IsIdle()) return false;
  }
  return true;
}

eClientMulti* eClientsManager::FindClient(int id) const { return clients_.FindCaptured(id); }

size_t eClientsManager::GetClientCount() const {
  eCriticalSectionScope lock(clients_.GetLock());
  return clients_.size();
}

size_t eClientsManager::GetRemovedCount() const {
  eCriticalSectionScope lock(removed_.GetLock());
  return removed_.size();
}

}  // namespace xTCP
