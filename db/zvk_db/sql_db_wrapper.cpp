#include "zvk_db/sql_db_wrapper.h"

#include <algorithm>
#include <exception>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

eSQLDBWrapperSettings ReadSQLDBWrapperSettings(const eSet<int>& sleep_period,
                                               const eSet<float>& bounce_period,
                                               const eSet<float>& reconnect_period,
                                               const eSet<int>& queries_in_count,
                                               const eSet<int>& queries_out_count) {
  eSQLDBWrapperSettings settings;
  settings.sleep_period_ms = sleep_period.Value();
  settings.bounce_period_ms = bounce_period.Value();
  settings.reconnect_period_s = reconnect_period.Value();
  settings.queries_in_count = queries_in_count.Value();
  settings.queries_out_count = queries_out_count.Value();
  return settings;
}

ZVK_ENUM_NAMES_DEFINE(eSQLDBWrapper::eState, {eSQLDBWrapper::CLOSED, "CLOSED"},
                      {eSQLDBWrapper::DISCONNECTED, "DISCONNECTED"},
                      {eSQLDBWrapper::CONNECTING, "CONNECTING"},
                      {eSQLDBWrapper::CONNECTED, "CONNECTED"});

eSQLDBWrapper::eSQLDBWrapper(eThreadBreaker* consumer_breaker, eThreadPool* pool, int id,
                             const eSQLDBWrapperSettings& settings)
    : eThreadRunnerWithBreaker("DB", settings.sleep_period_ms, settings.bounce_period_ms, pool),
      consumer_breaker_(consumer_breaker),
      settings_(settings),
      reconnect_period_(settings.reconnect_period_s),
      // A batch of 0 would never take a query: at least one per step.
      queries_in_count_(static_cast<unsigned>(std::max(1, settings.queries_in_count))),
      queries_out_count_(static_cast<unsigned>(std::max(0, settings.queries_out_count))),
      id_(id) {
  working_.reserve(queries_in_count_);
  delivered_.reserve(queries_out_count_);
}

eSQLDBWrapper::~eSQLDBWrapper() {
  input_.Clear();
  working_.Clear();
  output_.Clear();
  delivered_.Clear();
  delete environment_;
  environment_ = nullptr;
}

const char* eSQLDBWrapper::GetStateName(int state) {
  return xEnumWithNames::eDef<eState>::Get().Find(state);
}

eSQLDBWrapper::eState eSQLDBWrapper::GetState() const {
  eCriticalSectionScope lock(state_lock_);
  return state_;
}

void eSQLDBWrapper::SetState(eState state) {
  {
    eCriticalSectionScope lock(state_lock_);
    if (state_ == state) return;
    state_ = state;
  }
  {
    eCriticalSectionScope lock(state_change_lock_);
    pending_states_.push_back(state);
  }
  DBLog(format("[DB] state changed to %1%") % state);
  if (consumer_breaker_ != nullptr) consumer_breaker_->Break();
  const eState now = GetState();
  if (now == CONNECTING || now == DISCONNECTED) GetBreaker().Break();
}

// ---------------------------------------------------------------------------
// The "DB" thread

bool eSQLDBWrapper::OnStart() {
  SetState(DISCONNECTED);
  next_connect_time_ = GetPerformanceCounter();
  return true;
}

void eSQLDBWrapper::OnStop() {
  Disconnect();
  SetState(DISCONNECTED);
}

bool eSQLDBWrapper::Step() {
  const eState state = GetState();
  if (state == DISCONNECTED) {
    if (next_connect_time_ == 0) return true;
    if (GetPerformanceCounter() < next_connect_time_) return true;
    next_connect_time_ =
        GetPerformanceCounter() +
        static_cast<int64_t>(static_cast<float>(GetPerformanceFrequency()) * reconnect_period_);
    SetState(CONNECTING);
    if (Connect()) {
      SetState(CONNECTED);
      next_connect_time_ = 0;
    } else {
      Disconnect();
      SetState(DISCONNECTED);
    }
  } else if (state == CONNECTED) {
    if (!IsConnected()) {
      Disconnect();
      SetState(DISCONNECTED);
      next_connect_time_ = GetPerformanceCounter();
    } else if (ProcessQueriesIn()) {
      GetBreaker().Break();
    }
  }
  return true;
}

bool eSQLDBWrapper::ProcessQueriesIn() {
  {
    eCriticalSectionScope lock(input_lock_);
    more_waiting_ = queries_in_count_ < input_.size();
    const size_t count = std::min<size_t>(queries_in_count_, input_.size());
    for (size_t i = 0; i < count; ++i) working_.Add(input_[i]);
  }
  for (size_t i = 0; i < working_.size(); ++i) {
    if (GetState() != CONNECTED) break;
    eDBQuery* query = working_[i];
    if (ExecuteQuery(query)) CompleteQuery(query);
  }
  working_.Clear();
  return more_waiting_;
}

bool eSQLDBWrapper::ExecuteQuery(eDBQuery* query) {
  std::string sql;
  try {
    sql = query->BuildSQL();
  } catch (const std::exception& error) {
    // A command that cannot build its text is delivered as failed; it must
    // not end the "DB" thread.
    DBLog(format("[DB] query build failed (error/%1%)") % error.what());
    query->SetSuccess(false);
    return true;
  } catch (const xError::eError&) {
    DBLog("[DB] query build failed");
    query->SetSuccess(false);
    return true;
  }
  if (sql.empty()) return true;

  query->SetSuccess(false);
  const bool result = ExecuteInTransaction(sql, query);
  if (xDB::IsDBLogOn()) {
    eTimer& timer = query->GetTimer();
    float elapsed = timer.GetElapsed();
    if (timer.IsRunning()) {
      elapsed = static_cast<float>(GetPerformanceCounter() - timer.GetStart()) * 1000.0f /
                static_cast<float>(GetPerformanceFrequency());
    }
    DBLog(format("[DB][%2%] execute query: %1% (res/%3%)") % MakeLoggableSQL(sql) % elapsed %
          (result ? "1" : "0"));
  }
  return result;
}

void eSQLDBWrapper::CompleteQuery(eDBQuery* query) {
  // The query enters the output list before it leaves the input list, so at
  // every moment it is in one of them and a Cancel on another thread always
  // finds it: either it loses its owner (input) or it is dropped (output).
  {
    eCriticalSectionScope lock(output_lock_);
    output_.Add(query);
  }
  {
    eCriticalSectionScope lock(input_lock_);
    input_.Remove(query);
  }
  if (consumer_breaker_ != nullptr) consumer_breaker_->Break();
}

std::string eSQLDBWrapper::MakeLoggableSQL(const std::string& sql) const {
  return xDB::MakeLoggableSQL(sql, xDB::SQL_DIALECT_STANDARD);
}

// ---------------------------------------------------------------------------
// Any thread

void eSQLDBWrapper::Push(eDBQuery* query) {
  if (query == nullptr) return;
  {
    eCriticalSectionScope lock(input_lock_);
    input_.Add(query);
  }
  GetBreaker().Break();
}

void eSQLDBWrapper::Cancel(void* owner) {
  {
    eCriticalSectionScope lock(input_lock_);
    for (eDBQuery* query : input_) {
      if (query != nullptr && query->GetOwner() == owner) query->DetachOwner();
    }
  }
  {
    eCriticalSectionScope lock(output_lock_);
    for (eDBQuery* query : delivering_) {
      if (query->GetOwner() == owner) query->DetachOwner();
    }
    for (size_t i = 0; i < output_.size();) {
      eDBQuery* query = output_[i];
      if (query != nullptr && query->GetOwner() == owner) {
        // Takes over the list's reference; released once erased.
        const eReferencedHolder<eDBQuery> held = AdoptRef(query);
        output_.erase(output_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
}

bool eSQLDBWrapper::HasQueries() const {
  {
    eCriticalSectionScope lock(input_lock_);
    if (!input_.empty()) return true;
  }
  eCriticalSectionScope lock(output_lock_);
  return !output_.empty();
}

bool eSQLDBWrapper::IsEmpty() const {
  {
    eCriticalSectionScope lock(input_lock_);
    if (!input_.empty()) return false;
  }
  eCriticalSectionScope lock(output_lock_);
  return output_.empty();
}

size_t eSQLDBWrapper::GetInputCount() const {
  eCriticalSectionScope lock(input_lock_);
  return input_.size();
}

size_t eSQLDBWrapper::GetOutputCount() const {
  eCriticalSectionScope lock(output_lock_);
  return output_.size();
}

// ---------------------------------------------------------------------------
// The consumer thread

bool eSQLDBWrapper::Open(const eSQLDBEnvironment& environment) {
  if (!environment.Validate()) return false;
  if (HasThread() || environment_ != nullptr) {
    DBLog("[DB] open failed: the wrapper is open already");
    return false;
  }
  environment_ = CreateEnvironment(environment);
  if (environment_ == nullptr) {
    DBLog(format("[DB] open failed: an environment of type %1% does not suit this back-end") %
          xDB::GetSQLDBTypeName(environment.GetType()));
    return false;
  }
  DBLog(format("[DB] open (%1%)") % environment_->ToString());
  return Start();
}

void eSQLDBWrapper::Close() {
  Stop();
  {
    eCriticalSectionScope lock(input_lock_);
    input_.Clear();
  }
  working_.Clear();
  {
    eCriticalSectionScope lock(output_lock_);
    output_.Clear();
  }
  delivered_.Clear();
  delete environment_;
  environment_ = nullptr;
  SetState(CLOSED);
}

void eSQLDBWrapper::Update() {
  BeforeUpdate();
  DispatchUpdates();
  AfterUpdate();
}

void eSQLDBWrapper::DispatchUpdates() {
  {
    eCriticalSectionScope lock(state_change_lock_);
    dispatch_states_.insert(dispatch_states_.end(), pending_states_.begin(),
                            pending_states_.end());
    pending_states_.clear();
  }
  // Posted from a local list, so that a handler that calls Update again
  // neither repeats nor loses a change.
  std::vector<int> states;
  states.swap(dispatch_states_);
  for (int state : states) cmDBStateUpdate(state).Post();
  ProcessQueriesOut();
}

void eSQLDBWrapper::ProcessQueriesOut() {
  {
    eCriticalSectionScope lock(output_lock_);
    const size_t count = queries_out_count_ == 0
                             ? output_.size()
                             : std::min<size_t>(queries_out_count_, output_.size());
    if (count > 0) output_.MoveTo(0, count, delivered_);
  }
  if (delivered_.empty()) return;
  // Each query is held for its own OnComplete, so a handler that closes the
  // wrapper (which clears the lists) cannot free it mid-call.
  std::vector<eReferencedHolder<eDBQuery>> batch;
  batch.reserve(delivered_.size());
  for (eDBQuery* query : delivered_) batch.emplace_back(query);
  delivered_.Clear();
  // While the batch is delivered its queries stay where Cancel() finds them:
  // a handler may cancel (and free) the owner of a later query of the batch.
  // Each leaves that list before its holder lets it go; a handler that
  // throws leaves the rest to the guard.
  {
    eCriticalSectionScope lock(output_lock_);
    for (const eReferencedHolder<eDBQuery>& query : batch) delivering_.push_back(query.get());
  }
  struct eDeliveryEnd {
    eSQLDBWrapper& wrapper;
    std::vector<eReferencedHolder<eDBQuery>>& batch;
    ~eDeliveryEnd() {
      for (eReferencedHolder<eDBQuery>& query : batch) wrapper.Delivered(query);
    }
  } const end{*this, batch};
  for (eReferencedHolder<eDBQuery>& query : batch) {
    query->OnComplete();
    Delivered(query);
  }
}

void eSQLDBWrapper::Delivered(eReferencedHolder<eDBQuery>& query) {
  if (query == nullptr) return;
  {
    eCriticalSectionScope lock(output_lock_);
    const auto found = std::find(delivering_.begin(), delivering_.end(), query.get());
    if (found != delivering_.end()) delivering_.erase(found);
  }
  query.reset();
}

// ---------------------------------------------------------------------------
// Text escaping

bool eSQLDBWrapper::EscapeString(const std::string& text, std::string& out) {
  return xDB::EscapeSQLiteText(text, out);
}

std::string eSQLDBWrapper::EscapeString(const std::string& text) {
  std::string out;
  if (xDB::EscapeSQLiteText(text, out)) return out;
  DBLog(format("[DB] EscapeString: a text holding a NUL byte cannot be a string literal; "
               "the statement that holds it is refused (size/%1%)") %
        static_cast<unsigned long long>(text.size()));
  return std::string(1, '\0');
}

// ---------------------------------------------------------------------------
// Back-end registry

eSQLDBWrapper* eSQLDBWrapper::Create(int type, eThreadBreaker* consumer_breaker,
                                     eThreadPool* pool, int id) {
  const char* name = xDB::GetSQLDBTypeName(type);
  // Only a type with a real name reaches an entry ("INVALID" and
  // "UNKNOWN_ENUM_ITEM" are not type names).
  if (xEnumWithNames::eDef<eSQLDBType>::Get().Find(type) == nullptr) return nullptr;
  eSQLDBWrapperEntry* entry = eSQLDBWrapperEntry::Find(name);
  if (entry == nullptr || entry->GetType() == nullptr) return nullptr;
  return entry->GetType()(consumer_breaker, pool, id);
}
