/*
 * Keeps a table of SQL connections by id and routes each query to the connection named by its
 * database id. Completions are delivered either by the caller through UpdateAll or, with updater
 * threads, by one eSQLWrapUpdater per connection. Start must come before Add, and StopAll shuts
 * the gate again. The lock covers the table and is released before connections are opened, closed
 * or updated. An updater's breaker is used by its connection, so teardown stops the updater
 * thread, closes the connection and only then deletes the updater.
 */
#include "zvk_db/internal/sql_multi_wrap.h"

#include <vector>

#include "zvk_base/format.h"
#include "zvk_base/set.h"

namespace {

// Both settings are read when an updater is constructed, so a changed value affects only
// connections added later.
eSet<int> s_wrapUpdaterThreadSleepPeriod("zvk_db_db_wrapUpdaterThreadSleepPeriod", 100);
eSet<float> s_wrapUpdaterThreadBouncePeriodBeforeSleep("zvk_db_db_wrapUpdaterThreadBouncePeriodBeforeSleep", 300.0f);

}  // namespace

// ---------------------------------------------------------------------------
// eSQLWrapUpdater

eSQLWrapUpdater::eSQLWrapUpdater(eThreadPool* pool)
    : eThreadRunnerWithBreaker("SQL_WRAP_UPDATER", s_wrapUpdaterThreadSleepPeriod.Value(),
                               s_wrapUpdaterThreadBouncePeriodBeforeSleep.Value(), pool) {}

eSQLWrapUpdater::~eSQLWrapUpdater() {
  // Step uses the connection without taking a reference of its own, so the thread must have ended
  // before the reference is given up.
  Stop();
  SetConnection(nullptr);
}

bool eSQLWrapUpdater::Step() {
  if (eSQLDBWrapper* connection = connection_.load()) connection->Update();
  return true;
}

// The new reference is taken before the exchange. The old pointer is adopted, so its reference is
// dropped when the function returns; nullptr just releases.
void eSQLWrapUpdater::SetConnection(eSQLDBWrapper* connection) {
  eReferencedHolder<eSQLDBWrapper> next(connection);
  const eReferencedHolder<eSQLDBWrapper> previous = AdoptRef(connection_.exchange(next.release()));
}

// ---------------------------------------------------------------------------
// eSQLMultiWrap

eSQLMultiWrap::eSQLMultiWrap(eThreadBreaker* consumer_breaker, eThreadPool* pool,
                             bool updater_threads)
    : consumer_breaker_(consumer_breaker), pool_(pool), updater_threads_(updater_threads) {
  // Without updater threads the list stays null, which the other methods test for.
  if (updater_threads_) updaters_ = std::make_unique<eSQLWrapsUpdaters>();
}

eSQLMultiWrap::~eSQLMultiWrap() {
  StopAll();
  if (updaters_ != nullptr) {
    updaters_->Clear();
    updaters_.reset();
  }
}

// Starts no threads; Add creates them for each connection.
void eSQLMultiWrap::Start() { started_.store(true); }

size_t eSQLMultiWrap::GetCount() const {
  eCriticalSectionScope lock(lock_);
  return connections_.size();
}

eSQLDBWrapper* eSQLMultiWrap::Find(int id) {
  eCriticalSectionScope lock(lock_);
  const auto it = connections_.find(id);
  if (it == connections_.end()) return nullptr;
  // The extra reference is taken under the lock, so a concurrent Remove cannot free the object
  // first. The caller owns it and must release it.
  return eReferencedHolder<eSQLDBWrapper>(it->second).release();
}

bool eSQLMultiWrap::Add(int id, const eSQLDBEnvironment& environment) {
  if (!started_.load()) return false;
  {
    eCriticalSectionScope lock(lock_);
    if (connections_.count(id) != 0) return false;
  }
  std::unique_ptr<eSQLWrapUpdater> updater =
      updater_threads_ ? std::make_unique<eSQLWrapUpdater>(pool_) : nullptr;
  // With an updater, the connection wakes that updater's thread and consumer_breaker_ goes unused
  // for it.
  eThreadBreaker* breaker = updater != nullptr ? &updater->GetBreaker() : consumer_breaker_;
  const eReferencedHolder<eSQLDBWrapper> connection =
      AdoptRef(eSQLDBWrapper::Create(environment.GetType(), breaker, pool_, id));
  if (connection == nullptr) {
    DBLog(format("[DB][SQLMultiWrap] no back-end for type %1% (id/%2%)") %
          xDB::GetSQLDBTypeName(environment.GetType()) % id);
    return false;
  }
  bool entered = false;
  // Opened without the lock, so other threads can go on pushing meanwhile. The price is that the
  // id must be checked again below.
  bool ok = connection->Open(environment);
  if (ok) {
    eCriticalSectionScope lock(lock_);
    if (connections_.count(id) == 0) {
      connections_[id] = connection;
      // Tells the cleanup whose entry it is. If two Adds of id 5 race, the loser has entered false
      // and must not erase the winner's entry.
      entered = true;
    } else {
      ok = false;  // another Add took the id meanwhile
    }
  }
  if (ok && updater != nullptr) {
    // Set before Start, so that the first Step already has a connection.
    updater->SetConnection(connection.get());
    if (updater->Start()) {
      updaters_->Add(updater.release());  // the list owns it from now on
    } else {
      DBLog(format("[DB][SQLMultiWrap] updater did not start (id/%1%, error/%2%)") % id %
            updater->GetStartError());
      ok = false;
    }
  }
  if (ok) return true;

  // Nothing may be left behind. The updater's breaker is the connection's
  // consumer breaker, so the updater goes last.
  if (updater != nullptr) updater->Stop();
  connection->Close();
  if (entered) {
    eCriticalSectionScope lock(lock_);
    connections_.erase(id);
  }
  return false;
}

// Finds the updater by the connection it serves. Returning right after Remove avoids going on with
// an index into a changed list.
void eSQLMultiWrap::DropUpdater(eSQLDBWrapper* connection) {
  if (updaters_ == nullptr) return;
  for (size_t i = 0; i < updaters_->size(); ++i) {
    eSQLWrapUpdater* updater = (*updaters_)[i];
    if (updater != nullptr && updater->GetConnection() == connection) {
      updaters_->Remove(updater);  // deletes it: stops and releases
      return;
    }
  }
}

void eSQLMultiWrap::Remove(int id) {
  if (!started_.load()) return;
  eReferencedHolder<eSQLDBWrapper> connection;
  {
    eCriticalSectionScope lock(lock_);
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    // Taken out of the table first, so new queries for this id fail at once, while this holder
    // keeps the connection alive until the end.
    connection = std::move(it->second);
    connections_.erase(it);
  }
  // The updater thread ends first, then the connection's own thread; the
  // updater object (whose breaker the connection still breaks) goes last.
  if (updaters_ != nullptr) {
    for (size_t i = 0; i < updaters_->size(); ++i) {
      eSQLWrapUpdater* updater = (*updaters_)[i];
      if (updater != nullptr && updater->GetConnection() == connection.get()) updater->Stop();
    }
  }
  connection->Close();
  DropUpdater(connection.get());
}

void eSQLMultiWrap::Push(eDBQuery* query) {
  if (query == nullptr) return;
  bool taken = false;
  {
    eCriticalSectionScope lock(lock_);
    if (started_.load()) {
      const auto it = connections_.find(query->GetDatabaseId());
      if (it != connections_.end()) {
        // Pushed under the lock, so Remove cannot take the connection away between the lookup and
        // the push.
        it->second->Push(query);
        taken = true;
      }
    }
  }
  if (!taken) {
    // Completed at once, outside the lock, on the calling thread.
    query->GetResults().Clear();
    query->SetSuccess(false);
    query->OnComplete();
  }
}

void eSQLMultiWrap::Cancel(void* owner) {
  eCriticalSectionScope lock(lock_);
  // An owner may have queries on several connections, so all are asked.
  for (auto& entry : connections_) entry.second->Cancel(owner);
}

void eSQLMultiWrap::UpdateAll() {
  if (!started_.load() || updater_threads_) return;
  // Works on a snapshot, because handlers may add or remove connections while it runs.
  std::vector<eReferencedHolder<eSQLDBWrapper>> connections;
  {
    eCriticalSectionScope lock(lock_);
    connections.reserve(connections_.size());
    for (auto& entry : connections_) connections.push_back(entry.second);
  }
  // Held for the call, so that an OnComplete that removes its connection
  // cannot free it mid-update.
  for (eReferencedHolder<eSQLDBWrapper>& connection : connections) {
    connection->Update();
    connection.reset();
  }
}

void eSQLMultiWrap::StopAll() {
  std::map<int, eReferencedHolder<eSQLDBWrapper>> connections;
  {
    eCriticalSectionScope lock(lock_);
    // Emptying the table and clearing the flag in one locked step means Push finds either a live
    // entry or none. A second call finds nothing to do.
    connections.swap(connections_);
    started_.store(false);
  }
  if (updaters_ != nullptr) {
    for (size_t i = 0; i < updaters_->size(); ++i) {
      if ((*updaters_)[i] != nullptr) (*updaters_)[i]->Stop();
    }
  }
  for (auto& entry : connections) entry.second->Close();
  if (updaters_ != nullptr) updaters_->Clear();
  connections.clear();  // the connections go after their updaters
}
