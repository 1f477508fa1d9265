// The queue, state machine and delivery of the SQL wrapper, driven through a
// scripted back-end: connection attempts fail or succeed on demand, the
// connection can be "lost", and execution records which worker step ran
// each query. The SQLite back-end's own behaviour is in sqlite_wrap_test.
#include "zvk_db/sql_db_wrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "zvk_db/db_test_support.h"
#include "testing/temp_dir.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace {

using zvk_db_testing::CompletionLog;
using zvk_db_testing::UpdateUntil;
using zvk_db_testing::StateRecorder;
using zvk_db_testing::TextQuery;
using zvk_db_testing::WaitUntil;

// Stands in for a real back-end: the worker thread calls these overrides, while the test thread
// sets up failures beforehand and inspects the recorded attempts, steps and executions afterwards.
class ScriptedWrap : public eSQLDBWrapper {
 public:
  explicit ScriptedWrap(const eSQLDBWrapperSettings& settings, eThreadBreaker* consumer = nullptr,
                        eThreadPool* pool = nullptr)
      : eSQLDBWrapper(consumer, pool, 7, settings) {}
  // The worker calls the virtual overrides below and touches this class's members, so it has to
  // end here. Once the base destructor runs, both are gone.
  ~ScriptedWrap() override { Stop(); }

  // A foreign environment type yields nullptr, which makes Open refuse it. An accepted one is
  // copied, so the caller's object may be a temporary.
  eSQLDBEnvironment* CreateEnvironment(const eSQLDBEnvironment& environment) override {
    const auto* sqlite = dynamic_cast<const eSQLiteEnvironment*>(&environment);
    return sqlite ? new eSQLiteEnvironment(*sqlite) : nullptr;
  }
  // Every attempt is timed, failed ones included. With failures_left at 2 the first two calls
  // return false and the third connects.
  bool Connect() override {
    std::lock_guard<std::mutex> guard(lock);
    connect_times.push_back(GetPerformanceCounter());
    if (failures_left > 0) {
      --failures_left;
      return false;
    }
    connected = true;
    return true;
  }
  void Disconnect() override {
    ++disconnects;
    connected = false;
  }
  // The exchange consumes the flag, so one request produces exactly one "lost" answer. The flag is
  // read only while connected, and connected itself stays true until Disconnect.
  bool IsConnected() override { return connected && !lose_connection.exchange(false); }
  // Wraps the real batch processing to record its result. Steps that begin with an empty input
  // list are not counted, since idle wake-ups would otherwise make the step numbers depend on
  // timing. The step number rises after the batch, so queries run inside it carry the number of
  // the current step.
  bool ProcessQueriesIn() override {
    const size_t before = GetInputCount();
    const bool more = eSQLDBWrapper::ProcessQueriesIn();
    if (before > 0) {
      std::lock_guard<std::mutex> guard(lock);
      step_results.push_back(more);
      ++step;
    }
    return more;
  }
  // Returning false means "not done, try again", which is different from a query that ran and
  // failed: the text "fail" returns true with the success flag cleared, so it is still delivered.
  // The execution is recorded before the retry check, so a repeated query appears once per
  // attempt.
  bool ExecuteInTransaction(const std::string& sql, eDBQuery* query) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      executed.push_back({step, sql});
    }
    if (retry_left > 0) {
      --retry_left;
      return false;
    }
    query->SetSuccess(sql != "fail");
    return true;
  }

  struct Execution {
    int step;
    std::string sql;
  };
  // Guards connect_times, step_results, executed and step, which the worker writes while a test
  // may look at them. Tests take it before reading these. The counters and flags changed while the
  // worker runs are atomics instead.
  std::mutex lock;
  // A plain int is enough because tests set it before Open starts the worker; later only Connect
  // changes it.
  int failures_left = 0;
  std::atomic<int> retry_left{0};
  std::atomic<bool> connected{false};
  std::atomic<bool> lose_connection{false};
  std::atomic<int> disconnects{0};
  std::vector<int64_t> connect_times;
  std::vector<bool> step_results;
  std::vector<Execution> executed;
  int step = 0;
};

// Short periods keep the tests quick, yet the 50 ms reconnect period still spans ten 5 ms steps,
// so a wait can be told from an immediate retry. The two counts of 10 are what the batch tests
// calculate with.
eSQLDBWrapperSettings FastSettings() {
  eSQLDBWrapperSettings settings;
  settings.sleep_period_ms = 5;
  settings.bounce_period_ms = 20.0f;
  settings.reconnect_period_s = 0.05f;
  settings.queries_in_count = 10;
  settings.queries_out_count = 10;
  return settings;
}

class WrapperTest : public ::testing::Test {
 protected:
  // The scripted back-end never opens x.db, but the folder must exist, because Open rejects an
  // environment whose folder is missing.
  eSQLiteEnvironment Environment() const { return eSQLiteEnvironment(dir_.path(), "x.db"); }
  zvk_testing::TempDir dir_;
};

TEST_F(WrapperTest, StatesReachTheConsumerInOrderAndOnlyAtUpdate) {
  StateRecorder recorder;
  eSQLDBWrapperSettings settings = FastSettings();
  // Raised from 50 ms so that half the period, the smallest gap accepted below, is 100 ms and
  // stands well clear of the 5 ms step.
  settings.reconnect_period_s = 0.2f;
  ScriptedWrap wrap(settings);
  EXPECT_EQ(wrap.GetState(), eSQLDBWrapper::CLOSED);
  // Must be set before Open, as the worker may attempt its first connection right away.
  wrap.failures_left = 2;
  ASSERT_TRUE(wrap.Open(Environment()));
  ASSERT_TRUE(WaitUntil([&] { return wrap.GetState() == eSQLDBWrapper::CONNECTED; }));
  // Nothing is delivered before the consumer asks.
  EXPECT_TRUE(recorder.states.empty());
  // One call hands over the whole backlog: two failed attempts give two DISCONNECTED and
  // CONNECTING pairs, and the third pair ends in CONNECTED.
  wrap.Update();
  EXPECT_EQ(recorder.states,
            (std::vector<int>{eSQLDBWrapper::DISCONNECTED, eSQLDBWrapper::CONNECTING,
                              eSQLDBWrapper::DISCONNECTED, eSQLDBWrapper::CONNECTING,
                              eSQLDBWrapper::DISCONNECTED, eSQLDBWrapper::CONNECTING,
                              eSQLDBWrapper::CONNECTED}));
  // Failed attempts are repeated after the reconnect period, not at once
  // (the next step, 5 ms on). The period runs from the wrapper's decision to
  // attempt; Connect sees the attempt behind the state change (a log line, two
  // wake-ups), which a busy machine can hold up by tens of milliseconds, so
  // the gaps are held to half the period.
  {
    std::lock_guard<std::mutex> guard(wrap.lock);
    // Two scripted failures plus the attempt that succeeded.
    ASSERT_EQ(wrap.connect_times.size(), 3u);
    const auto min_gap =
        static_cast<int64_t>(0.5 * settings.reconnect_period_s * GetPerformanceFrequency());
    EXPECT_GE(wrap.connect_times[1] - wrap.connect_times[0], min_gap);
    EXPECT_GE(wrap.connect_times[2] - wrap.connect_times[1], min_gap);
  }

  // A lost connection is noticed at the next step and re-established at once.
  recorder.states.clear();
  // failures_left has reached 0 by now, so the first new attempt succeeds and exactly three state
  // changes follow.
  wrap.lose_connection = true;
  ASSERT_TRUE(UpdateUntil(wrap, [&] { return recorder.states.size() >= 3; }));
  EXPECT_EQ(recorder.states,
            (std::vector<int>{eSQLDBWrapper::DISCONNECTED, eSQLDBWrapper::CONNECTING,
                              eSQLDBWrapper::CONNECTED}));

  recorder.states.clear();
  wrap.Close();
  // State changes made by Close are queued like the others, so an Update after Close is still
  // needed to see them.
  wrap.Update();
  EXPECT_EQ(recorder.states,
            (std::vector<int>{eSQLDBWrapper::DISCONNECTED, eSQLDBWrapper::CLOSED}));
  EXPECT_EQ(wrap.GetEnvironment(), nullptr);
}

TEST_F(WrapperTest, EventsGoOnlyToSubscribersOfTheUpdatingThread) {
  StateRecorder recorder;
  ScriptedWrap wrap(FastSettings());
  ASSERT_TRUE(wrap.Open(Environment()));
  ASSERT_TRUE(WaitUntil([&] { return wrap.GetState() == eSQLDBWrapper::CONNECTED; }));
  // The join makes sure that the other thread has drained the queued changes before this thread
  // calls Update, which then finds nothing left.
  std::thread other([&] { wrap.Update(); });
  other.join();
  wrap.Update();
  // The other thread took the changes; nobody there subscribed.
  EXPECT_TRUE(recorder.states.empty());
  wrap.Close();
}

TEST_F(WrapperTest, QueriesPushedBeforeOpenRunInBatchesOfTheInCount) {
  ScriptedWrap wrap(FastSettings());
  CompletionLog log;
  for (int i = 0; i < 25; ++i) {
    // The local holder ends with each loop pass, so from then on the wrapper's own reference is
    // what keeps the query alive.
    const auto query = MakeReferenced<TextQuery>("q" + std::to_string(i), &log, i);
    wrap.Push(query.get());
  }
  EXPECT_EQ(wrap.GetInputCount(), 25u);
  ASSERT_TRUE(wrap.Open(Environment()));
  ASSERT_TRUE(WaitUntil([&] { return wrap.GetOutputCount() == 25; }));
  {
    std::lock_guard<std::mutex> guard(wrap.lock);
    // The input list holds 25, 15 and 5 queries at the start of the three steps. With 10 taken per
    // step, the first two report that more is waiting and the third does not.
    EXPECT_EQ(wrap.step_results, (std::vector<bool>{true, true, false}));
    ASSERT_EQ(wrap.executed.size(), 25u);
    for (int i = 0; i < 25; ++i) {
      EXPECT_EQ(wrap.executed[i].sql, "q" + std::to_string(i));
      // Integer division gives the expected step: queries 0 to 9 run in step 0, 10 to 19 in step 1
      // and 20 to 24 in step 2.
      EXPECT_EQ(wrap.executed[i].step, i / 10) << i;
    }
  }
  // At most the out count per Update, in order of completion.
  wrap.Update();
  EXPECT_EQ(log.Size(), 10u);
  wrap.Update();
  EXPECT_EQ(log.Size(), 20u);
  wrap.Update();
  ASSERT_EQ(log.Size(), 25u);
  const auto entries = log.Copy();
  for (int i = 0; i < 25; ++i) EXPECT_EQ(entries[i].tag, i);
  EXPECT_TRUE(wrap.IsEmpty());
  wrap.Close();
}

TEST_F(WrapperTest, OutCountZeroDeliversEverythingInOneUpdate) {
  auto settings = FastSettings();
  // Zero lifts the limit on deliveries per Update. The 30 queries below would need three calls
  // with the usual count of 10.
  settings.queries_out_count = 0;
  ScriptedWrap wrap(settings);
  CompletionLog log;
  ASSERT_TRUE(wrap.Open(Environment()));
  for (int i = 0; i < 30; ++i) {
    const auto query = MakeReferenced<TextQuery>("q", &log, i);
    wrap.Push(query.get());
  }
  ASSERT_TRUE(WaitUntil([&] { return wrap.GetOutputCount() == 30; }));
  wrap.Update();
  EXPECT_EQ(log.Size(), 30u);
  wrap.Close();
}

TEST_F(WrapperTest, EmptyTextIsDeliveredAsFailedWithoutExecution) {
  ScriptedWrap wrap(FastSettings());
  CompletionLog log;
  ASSERT_TRUE(wrap.Open(Environment()));
  const auto empty = MakeReferenced<TextQuery>("", &log, 1);
  empty->SetSuccess(true);  // a query's own flag: untouched when nothing runs
  const auto failing = MakeReferenced<TextQuery>("fail", &log, 2);
  const auto fine = MakeReferenced<TextQuery>("fine", &log, 3);
  // The order matters, as the checks below rely on completions arriving in the order of pushing.
  for (TextQuery* q : {empty.get(), failing.get(), fine.get()}) wrap.Push(q);
  ASSERT_TRUE(UpdateUntil(wrap, [&] { return log.Size() == 3; }));
  const auto entries = log.Copy();
  // The flag set by the test survives: nothing ran, so nothing overwrote it. A query with empty
  // text therefore reports whatever its owner left there.
  EXPECT_TRUE(entries[0].success);
  EXPECT_FALSE(entries[1].success);
  EXPECT_TRUE(entries[2].success);
  {
    std::lock_guard<std::mutex> guard(wrap.lock);
    ASSERT_EQ(wrap.executed.size(), 2u);  // the empty text never reached the back-end
  }
  // Completions run on the consumer's thread.
  EXPECT_EQ(fine->completed_thread, std::this_thread::get_id());
  wrap.Close();
}

TEST_F(WrapperTest, AFalseExecutionResultKeepsTheQueryForALaterStep) {
  ScriptedWrap wrap(FastSettings());
  CompletionLog log;
  wrap.retry_left = 2;
  ASSERT_TRUE(wrap.Open(Environment()));
  auto query = MakeReferenced<TextQuery>("again", &log, 1);
  wrap.Push(query.get());
  ASSERT_TRUE(UpdateUntil(wrap, [&] { return log.Size() == 1; }));
  // The text is built anew for each attempt: two attempts are turned away by retry_left and the
  // third succeeds, which makes 3 builds but a single completion.
  EXPECT_EQ(query->build_count.load(), 3);
  EXPECT_EQ(query->complete_count.load(), 1);
  query = nullptr;
  wrap.Close();
}

// Cancel acts differently by stage. A query that already ran is released without completion, one
// still waiting loses its owner but runs, and one in the batch being delivered completes without
// an owner.
TEST_F(WrapperTest, CancelDetachesQueuedQueriesAndDropsExecutedOnes) {
  ScriptedWrap wrap(FastSettings());
  CompletionLog log;
  int owner_a = 0;
  int owner_b = 0;

  // Executed but not yet delivered: never completed after Cancel.
  ASSERT_TRUE(wrap.Open(Environment()));
  auto executed = MakeReferenced<TextQuery>("x", &log, 1, &owner_a);
  auto other_owner = MakeReferenced<TextQuery>("x", &log, 2, &owner_b);
  wrap.Push(executed.get());
  wrap.Push(other_owner.get());
  // Both queries must have left the input list first, since Cancel treats waiting queries
  // differently.
  ASSERT_TRUE(WaitUntil([&] { return wrap.GetOutputCount() == 2; }));
  const int refs_before = executed->GetRefCount();
  wrap.Cancel(&owner_a);
  EXPECT_EQ(executed->GetRefCount(), refs_before - 1);  // the wrapper let go
  wrap.Update();
  // Only the query of the other owner arrives, with its owner intact, so Cancel picks by owner and
  // does not empty the list.
  auto entries = log.Copy();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].tag, 2);
  EXPECT_EQ(entries[0].owner, &owner_b);
  EXPECT_EQ(executed->complete_count.load(), 0);
  wrap.Close();
  executed = nullptr;
  other_owner = nullptr;

  // Still waiting in the input list: it runs and completes without owner.
  ScriptedWrap idle(FastSettings());
  idle.failures_left = 1000000;  // never connects
  auto waiting = MakeReferenced<TextQuery>("y", &log, 3, &owner_a);
  // Open is not called on this wrapper, so no worker can take the query and it is certain to be
  // waiting when Cancel comes.
  idle.Push(waiting.get());
  idle.Cancel(&owner_a);
  EXPECT_EQ(waiting->GetOwner(), nullptr);
  waiting = nullptr;
  idle.Close();

  // The entries are cleared directly, without a lock, which works because no wrapper is delivering
  // at this point.
  log.entries.clear();
  ScriptedWrap later(FastSettings());
  auto queued = MakeReferenced<TextQuery>("z", &log, 4, &owner_a);
  later.Push(queued.get());
  // The wrapper now holds the last reference of the test's making, so Cancel must keep the waiting
  // query alive for it to run later.
  queued = nullptr;
  later.Cancel(&owner_a);
  ASSERT_TRUE(later.Open(Environment()));
  ASSERT_TRUE(UpdateUntil(later, [&] { return log.Size() == 1; }));
  EXPECT_EQ(log.Copy()[0].owner, nullptr);
  later.Close();

  // Delivered in one batch: a handler that cancels the owner of a later
  // query of the batch (and may free it) keeps that query from reaching it.
  log.entries.clear();
  ScriptedWrap batch(FastSettings());
  ASSERT_TRUE(batch.Open(Environment()));
  auto first = MakeReferenced<TextQuery>("p", &log, 5, &owner_a);
  auto second = MakeReferenced<TextQuery>("q", &log, 6, &owner_b);
  // Set before the push. The handler runs inside Update and calls back into the same wrapper, so
  // delivery must tolerate Cancel being called from within it.
  first->on_complete = [&](TextQuery*) { batch.Cancel(&owner_b); };
  batch.Push(first.get());
  batch.Push(second.get());
  // Waiting for both puts them into the same batch. Otherwise the second could still be in an
  // earlier stage when the handler cancels its owner.
  ASSERT_TRUE(WaitUntil([&] { return batch.GetOutputCount() == 2; }));
  batch.Update();
  entries = log.Copy();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].owner, &owner_a);
  EXPECT_EQ(entries[1].tag, 6);
  EXPECT_EQ(entries[1].owner, nullptr);
  batch.Close();
}

TEST_F(WrapperTest, CloseDropsQueuedQueriesWithoutCompletion) {
  ScriptedWrap wrap(FastSettings());
  // At one attempt per 50 ms, a million failures last about 14 hours, so the query stays in the
  // input list for the whole test.
  wrap.failures_left = 1000000;
  CompletionLog log;
  const auto query = MakeReferenced<TextQuery>("never", &log, 1);
  wrap.Push(query.get());
  ASSERT_TRUE(wrap.Open(Environment()));
  const int refs = query->GetRefCount();
  wrap.Close();
  // The one reference less is the wrapper's own: Close gives up queued queries instead of leaking
  // them.
  EXPECT_EQ(query->GetRefCount(), refs - 1);
  wrap.Update();
  EXPECT_EQ(query->complete_count.load(), 0);
  EXPECT_EQ(log.Size(), 0u);
  EXPECT_TRUE(wrap.IsEmpty());
}

TEST_F(WrapperTest, OnCompleteMayCloseTheWrapper) {
  ScriptedWrap wrap(FastSettings());
  CompletionLog log;
  ASSERT_TRUE(wrap.Open(Environment()));
  // Plain pointers suffice, since the wrapper holds a reference to each query until Update
  // delivers it.
  std::vector<TextQuery*> queries;
  for (int i = 0; i < 3; ++i) {
    const auto query = MakeReferenced<TextQuery>("q", &log, i);
    wrap.Push(query.get());
    queries.push_back(query.get());
  }
  // Setting the handler after the push is still in time, because completions run only inside
  // Update and this thread has not called it yet.
  queries[0]->on_complete = [&](TextQuery*) { wrap.Close(); };
  // Three queries are below the out count of 10, so the single Update takes them all and the close
  // happens with two deliveries outstanding.
  ASSERT_TRUE(WaitUntil([&] { return wrap.GetOutputCount() == 3; }));
  wrap.Update();
  // The batch taken by this Update is delivered in full; nothing crashes.
  EXPECT_EQ(log.Size(), 3u);
  EXPECT_EQ(wrap.GetState(), eSQLDBWrapper::CLOSED);
}

TEST_F(WrapperTest, ConsumerBreakerIsBrokenOnCompletionAndStateChange) {
  // Declared before the wrapper, which keeps a pointer to it, so that it is destroyed after the
  // wrapper.
  eThreadBreaker consumer(1000, 0.0f);
  ScriptedWrap wrap(FastSettings(), &consumer);
  CompletionLog log;
  ASSERT_TRUE(wrap.Open(Environment()));
  // A consumer sleeping on its breaker wakes for the state changes.
  ASSERT_TRUE(WaitUntil([&] {
    consumer.Sleep();
    return wrap.GetState() == eSQLDBWrapper::CONNECTED;
  }));
  auto query = MakeReferenced<TextQuery>("q", &log, 1);
  wrap.Push(query.get());
  query = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    consumer.Sleep();
    wrap.Update();
    return log.Size() == 1;
  }, 30.0));
  wrap.Close();
}

TEST_F(WrapperTest, OpenRefusesInvalidOrForeignEnvironments) {
  ScriptedWrap wrap(FastSettings());
  EXPECT_FALSE(wrap.Open(eSQLiteEnvironment(dir_.Path("missing"), "x.db")));
  EXPECT_FALSE(wrap.HasThread());
  eODBCEnvironment odbc;
  // With a connection string set, the refusal comes from the environment's type and not from a
  // missing value: CreateEnvironment finds no SQLite environment and returns nullptr.
  odbc.SetConnectionString("DSN=x");
  EXPECT_FALSE(wrap.Open(odbc));
  EXPECT_FALSE(wrap.HasThread());
  // The two refusals leave the wrapper closed and without a thread, so it can still be opened.
  ASSERT_TRUE(wrap.Open(Environment()));
  EXPECT_FALSE(wrap.Open(Environment()));  // once only
  wrap.Close();
}

TEST_F(WrapperTest, TheDBThreadStartsBeyondThePoolLimit) {
  // A limit of 0 would turn away an ordinary thread. The count of 1 after Open shows that the DB
  // thread is still registered with the pool, and Close takes it out again.
  eThreadPool pool(0);
  ScriptedWrap wrap(FastSettings(), nullptr, &pool);
  ASSERT_TRUE(wrap.Open(Environment()));
  EXPECT_EQ(pool.GetCount(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return wrap.GetState() == eSQLDBWrapper::CONNECTED; }));
  wrap.Close();
  EXPECT_EQ(pool.GetCount(), 0u);
  pool.StopAll();
}

// Fixes the number behind each name from 0 to 3. Value 4 is past the end and gives nullptr, so
// callers must check before printing.
TEST(WrapperNames, StateNamesAndFormat) {
  EXPECT_STREQ(eSQLDBWrapper::GetStateName(0), "CLOSED");
  EXPECT_STREQ(eSQLDBWrapper::GetStateName(1), "DISCONNECTED");
  EXPECT_STREQ(eSQLDBWrapper::GetStateName(2), "CONNECTING");
  EXPECT_STREQ(eSQLDBWrapper::GetStateName(3), "CONNECTED");
  EXPECT_EQ(eSQLDBWrapper::GetStateName(4), nullptr);
  EXPECT_EQ((format("%1%") % eSQLDBWrapper::CONNECTED).str(), "CONNECTED");
}

TEST(WrapperRegistry, CreatesTheSQLiteBackEndByType) {
  // Create returns an object whose single reference belongs to the caller. AdoptRef takes it over
  // without adding another, hence the count of 1 below.
  auto wrap = AdoptRef(eSQLDBWrapper::Create(SQLDB_TYPE_SQLITE, nullptr, nullptr, 5));
  ASSERT_NE(wrap, nullptr);
  EXPECT_EQ(wrap->GetConnectionId(), 5);
  EXPECT_EQ(wrap->GetRefCount(), 1);
  EXPECT_EQ(wrap->GetName(), "DB");
  EXPECT_TRUE(wrap->MayExceedPoolLimit());
  wrap->Close();
  wrap = nullptr;
  // Types without a registered back-end give nullptr, for a small number as well as for the
  // largest int.
  EXPECT_EQ(eSQLDBWrapper::Create(7, nullptr, nullptr, -1), nullptr);
  EXPECT_EQ(eSQLDBWrapper::Create(INT_MAX, nullptr, nullptr, -1), nullptr);
}

}  // namespace
