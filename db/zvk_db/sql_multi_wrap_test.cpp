// The multi-wrapper on real SQLite files (and, when the test server runs, a
// MySQL connection beside them): routing by database id, refused additions,
// updater threads that deliver completions on their own thread, and every
// thread stopped and joined. Threads are counted by their names in
// /proc/self/task.
#include "zvk_db/internal/sql_multi_wrap.h"

#include <dirent.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zvk_db/internal/db_backend_test_support.h"
#include "zvk_db/internal/mysql_wrap.h"
#include "zvk_db/internal/odbc_wrap.h"
#include "zvk_db/sqlite_wrap.h"
#include "testing/temp_dir.h"

namespace {

using zvk_db_testing::FnQuery;
using zvk_db_testing::WaitUntil;
using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

// Threads of this process whose name is `name` (the OS keeps 15 characters).
int CountThreads(const std::string& name) {
  // "SQL_WRAP_UPDATER" has 16 characters, so without the cut it would never match what the OS
  // reports.
  const std::string wanted = name.substr(0, 15);
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  // Distinct from 0, so an unreadable directory cannot pass for "no threads".
  if (tasks == nullptr) return -1;
  while (dirent* entry = readdir(tasks)) {
    // Skips the "." and ".." entries; the others are thread ids.
    if (entry->d_name[0] == '.') continue;
    // A thread may end between the listing and this open. The read then leaves the text empty and
    // the thread is simply not counted.
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string text;
    std::getline(comm, text);
    if (text == wanted) ++count;
  }
  closedir(tasks);
  return count;
}

// Waits until `name` has `count` threads (a new thread names itself once it
// runs).
bool ThreadsReach(const std::string& name, int count) {
  return WaitUntil([&] { return CountThreads(name) == count; }, 10.0);
}

std::string ThreadName() {
  // Zero-filled, so that a failed call yields an empty name instead of stray bytes.
  char name[32] = {0};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// Reads the file with the sqlite3 command-line tool, so the check does not depend on the back-end
// under test. Error output is merged in and would show up in the comparison.
std::string Cli(const std::string& file, const std::string& sql) {
  return RunCommand("sqlite3 -batch " + ShellQuote(file) + " " + ShellQuote(sql) + " 2>&1").output;
}

// Pumps UpdateAll until `done` holds.
bool UpdateUntil(eSQLMultiWrap& multi, const std::function<bool()>& done, double seconds = 20.0) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  // The condition is tested before the deadline, so a result that is already there counts even
  // when time has run out.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    multi.UpdateAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class MultiWrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other threads of the same name may exist in the process, so tests compare against these
    // starting counts and not against zero.
    db_threads_before_ = CountThreads("DB");
    updaters_before_ = CountThreads("SQL_WRAP_UPDATER");
  }
  // Every thread that a test started has ended (a joined thread can stay
  // listed in /proc for a moment on a loaded machine: wait for it).
  void ExpectNoThreadsLeft() {
    EXPECT_TRUE(ThreadsReach("DB", db_threads_before_)) << CountThreads("DB");
    EXPECT_TRUE(ThreadsReach("SQL_WRAP_UPDATER", updaters_before_))
        << CountThreads("SQL_WRAP_UPDATER");
  }

  zvk_testing::TempDir dir_;
  int db_threads_before_ = 0;
  int updaters_before_ = 0;
};

// The registry through which the multi-wrapper builds its connections holds
// every back-end once.
TEST(BackEndRegistry, HoldsEveryBackEndOnce) {
  std::vector<std::string> names;
  for (eSQLDBWrapperEntry* entry = eSQLDBWrapperEntry::eDef::Get(); entry != nullptr;
       entry = entry->GetNext()) {
    names.push_back(entry->GetName());
  }
  // Entries link themselves in during static initialisation, whose order across source files is
  // not fixed, so the names are sorted before comparing. A back-end registered twice would show as
  // a duplicate.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MYSQL", "ODBC", "SQLITE"}));

  struct Case {
    int type;
    std::function<bool(eSQLDBWrapper*)> is_expected;
  };
  const Case cases[] = {
      {SQLDB_TYPE_SQLITE, [](eSQLDBWrapper* w) { return dynamic_cast<eSQLiteWrap*>(w) != nullptr; }},
      {SQLDB_TYPE_ODBC, [](eSQLDBWrapper* w) { return dynamic_cast<eODBCWrapper*>(w) != nullptr; }},
      {SQLDB_TYPE_MYSQL, [](eSQLDBWrapper* w) { return dynamic_cast<eDBWrapperBase*>(w) != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Takes over the single reference that Create hands out, so each wrapper is freed at the end
    // of its pass, without ever being opened.
    const auto wrapper = AdoptRef(eSQLDBWrapper::Create(c.type, nullptr, nullptr, 9));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(c.is_expected(wrapper.get()));
    EXPECT_EQ(wrapper->GetConnectionId(), 9);
    EXPECT_EQ(wrapper->GetRefCount(), 1);
  }
  EXPECT_EQ(eSQLDBWrapper::Create(7, nullptr, nullptr, 1), nullptr);
  EXPECT_EQ(eSQLDBWrapper::Create(INT_MAX, nullptr, nullptr, 1), nullptr);
}

TEST_F(MultiWrapTest, RoutesQueriesByDatabaseId) {
  eSQLMultiWrap multi(nullptr, nullptr, /*updater_threads=*/false);
  multi.Start();
  ASSERT_TRUE(multi.Add(1, eSQLiteEnvironment(dir_.path(), "one.db")));
  ASSERT_TRUE(multi.Add(2, eSQLiteEnvironment(dir_.path(), "two.db")));
  EXPECT_EQ(multi.GetCount(), 2u);

  std::vector<eReferencedHolder<FnQuery>> queries;
  for (int id : {1, 2, 1, 2}) {
    const std::string table = id == 1 ? "first" : "second";
    // The inserted value is the number of queries so far, read before this one is appended: 0, 1,
    // 2, 3. With ids 1, 2, 1, 2, table "first" gets 0 and 2, and "second" gets 1 and 3.
    queries.push_back(MakeReferenced<FnQuery>("CREATE TABLE IF NOT EXISTS " + table +
                                      " (v INTEGER); INSERT INTO " + table + " VALUES (" +
                                      std::to_string(queries.size()) + ")",
                                  false, id));
  }
  for (const auto& query : queries) multi.Push(query.get());
  // Without updater threads nothing completes by itself, so the wait has to pump UpdateAll.
  ASSERT_TRUE(UpdateUntil(multi, [&] {
    for (const auto& query : queries) {
      if (!query->completed.load()) return false;
    }
    return true;
  }));
  for (const auto& query : queries) {
    EXPECT_TRUE(query->IsSuccess());
    EXPECT_EQ(query->thread, std::this_thread::get_id());  // UpdateAll's thread
  }
  // Each file holds only the rows of its own id.
  EXPECT_EQ(Cli(dir_.Path("one.db"), "SELECT name FROM sqlite_master"), "first\n");
  EXPECT_EQ(Cli(dir_.Path("one.db"), "SELECT v FROM first ORDER BY v"), "0\n2\n");
  EXPECT_EQ(Cli(dir_.Path("two.db"), "SELECT name FROM sqlite_master"), "second\n");
  EXPECT_EQ(Cli(dir_.Path("two.db"), "SELECT v FROM second ORDER BY v"), "1\n3\n");

  // Find returns a reference that the caller owns; AdoptRef takes it over, and it is dropped below
  // before the connections are stopped.
  auto found = AdoptRef(multi.Find(2));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetConnectionId(), 2);
  EXPECT_NE(dynamic_cast<eSQLiteWrap*>(found.get()), nullptr);
  found = nullptr;
  EXPECT_EQ(multi.Find(3), nullptr);

  // A query for no connection completes at once, on the calling thread.
  for (int id : {-1, 3}) {
    SCOPED_TRACE(id);
    const auto orphan = MakeReferenced<FnQuery>("SELECT 1", false, id);
    multi.Push(orphan.get());
    // No UpdateAll is needed here: Push itself has completed the query by the time it returns, as
    // failed and with empty results.
    EXPECT_TRUE(orphan->completed.load());
    EXPECT_FALSE(orphan->IsSuccess());
    EXPECT_TRUE(orphan->GetResults().empty());
  }

  multi.StopAll();
  EXPECT_FALSE(multi.IsStarted());
  EXPECT_EQ(multi.GetCount(), 0u);
  ExpectNoThreadsLeft();
  // Stopped: nothing is routed any more.
  const auto late = MakeReferenced<FnQuery>("SELECT 1", false, 1);
  // StopAll emptied the table and cleared the started flag, so id 1, valid before, now takes the
  // same path as an unknown id.
  multi.Push(late.get());
  EXPECT_TRUE(late->completed.load());
  EXPECT_FALSE(late->IsSuccess());
}

TEST_F(MultiWrapTest, RefusedAdditionsLeaveNothingBehind) {
  // Both modes are covered because a refused Add has more to undo when an updater exists.
  for (bool updater_threads : {false, true}) {
    SCOPED_TRACE(updater_threads ? "with updater threads" : "without updater threads");
    eSQLMultiWrap multi(nullptr, nullptr, updater_threads);
    // Before Start an Add is refused even though its environment is valid; the same call succeeds
    // two lines on.
    EXPECT_FALSE(multi.Add(1, eSQLiteEnvironment(dir_.path(), "a.db")));  // not started
    multi.Start();
    ASSERT_TRUE(multi.Add(1, eSQLiteEnvironment(dir_.path(), "a.db")));

    eODBCEnvironment empty_odbc;
    struct Case {
      const char* label;
      int id;
      const eSQLDBEnvironment* environment;
    };
    const eSQLiteEnvironment same_id(dir_.path(), "b.db");
    const eSQLiteEnvironment missing_folder(dir_.Path("missing"), "c.db");
    // The cases fail at different points: a used id is caught before anything is built, while the
    // other two get as far as a connection that refuses to open and must be cleaned up.
    const Case refused[] = {
        {"id in use", 1, &same_id},
        {"missing folder", 2, &missing_folder},
        {"empty connection string", 3, &empty_odbc},
    };
    for (const Case& c : refused) {
      SCOPED_TRACE(c.label);
      EXPECT_FALSE(multi.Add(c.id, *c.environment));
      EXPECT_EQ(multi.GetCount(), 1u);
    }
    // Only the threads of the one accepted connection remain, so the refused ones left none
    // running.
    EXPECT_TRUE(ThreadsReach("DB", db_threads_before_ + 1));
    EXPECT_TRUE(ThreadsReach("SQL_WRAP_UPDATER", updaters_before_ + (updater_threads ? 1 : 0)));

    multi.Remove(42);  // unknown: nothing happens
    EXPECT_EQ(multi.GetCount(), 1u);
    multi.Remove(1);
    EXPECT_EQ(multi.GetCount(), 0u);
    ExpectNoThreadsLeft();
    multi.StopAll();
  }
}

TEST_F(MultiWrapTest, UpdaterThreadsDeliverOnTheirOwnThreadAndJoin) {
  // Declared outside the inner block, so the pool outlives the multi-wrapper whose threads it
  // counts.
  eThreadPool pool(1);  // both kinds of thread may exceed the limit
  {
    eSQLMultiWrap multi(nullptr, &pool, /*updater_threads=*/true);
    multi.Start();
    ASSERT_TRUE(multi.Add(1, eSQLiteEnvironment(dir_.path(), "one.db")));
    ASSERT_TRUE(multi.Add(2, eSQLiteEnvironment(dir_.path(), "two.db")));
    EXPECT_TRUE(ThreadsReach("SQL_WRAP_UPDATER", updaters_before_ + 2));
    EXPECT_TRUE(ThreadsReach("DB", db_threads_before_ + 2));
    // Two connections with one "DB" thread and one updater thread each make 4, well over the limit
    // of 1.
    EXPECT_EQ(pool.GetCount(), 4u);

    // Queries pushed from several threads at once.
    std::vector<eReferencedHolder<FnQuery>> queries;
    // Sized in advance: each handler writes only its own element, so the two updater threads never
    // touch the same string and the vector never reallocates.
    std::vector<std::string> names(8);
    for (int i = 0; i < 8; ++i) {
      // Even numbers go to database 1 and odd ones to database 2, four queries for each.
      auto query = MakeReferenced<FnQuery>("SELECT " + std::to_string(i) + " AS v", false, 1 + i % 2);
      // Set before the push, because an updater thread may deliver the query as soon as it is
      // queued. The index is captured by value, as the loop variable is gone by then.
      query->on_complete = [&names, i](FnQuery*) { names[i] = ThreadName(); };
      queries.push_back(std::move(query));
    }
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t) {
      // Thread t pushes queries 2t and 2t + 1, so each of the 8 is pushed once and each thread
      // addresses both databases.
      pushers.emplace_back([&, t] {
        multi.Push(queries[t * 2].get());
        multi.Push(queries[t * 2 + 1].get());
      });
    }
    // Joined before the wait below, since a failing ASSERT returns from the test and a thread
    // still joinable would end the process.
    for (std::thread& pusher : pushers) pusher.join();
    // Nobody calls UpdateAll: the updaters deliver.
    ASSERT_TRUE(WaitUntil([&] {
      for (const auto& query : queries) {
        if (!query->completed.load()) return false;
      }
      return true;
    }));
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(queries[i]->IsSuccess());
      EXPECT_NE(queries[i]->thread, std::this_thread::get_id());
      EXPECT_EQ(names[i], "SQL_WRAP_UPDATE");  // the OS keeps 15 characters
      ASSERT_EQ(queries[i]->GetResults().size(), 1u);
      // The value read back equals the query's own number, so results were not mixed up between
      // queries running at the same time.
      EXPECT_EQ(queries[i]->GetResults()[0]->rows[0]->Find("v")->GetValue(), i);
    }

    // Removing one connection ends its updater and its "DB" thread.
    multi.Remove(1);
    EXPECT_EQ(CountThreads("SQL_WRAP_UPDATER"), updaters_before_ + 1);
    EXPECT_EQ(CountThreads("DB"), db_threads_before_ + 1);
    multi.StopAll();
    ExpectNoThreadsLeft();
    EXPECT_EQ(pool.GetCount(), 0u);
  }
  ExpectNoThreadsLeft();
}

// The block ends with the connection and both threads still running, so the destructor has to do
// the work of StopAll.
TEST_F(MultiWrapTest, DestroyingWithoutStopAllStillJoinsEverything) {
  {
    eSQLMultiWrap multi(nullptr, nullptr, /*updater_threads=*/true);
    multi.Start();
    ASSERT_TRUE(multi.Add(5, eSQLiteEnvironment(dir_.path(), "five.db")));
    const auto query = MakeReferenced<FnQuery>("SELECT 1", false, 5);
    multi.Push(query.get());
    // Waiting for the completion proves that both threads were really working before the
    // destruction.
    ASSERT_TRUE(WaitUntil([&] { return query->completed.load(); }));
  }
  ExpectNoThreadsLeft();
}

TEST_F(MultiWrapTest, MixesBackEndsUnderOneTable) {
  zvk_testing::MariaDbServer& server = zvk_testing::MariaDbServer::Shared();
  // This test needs the MariaDB test server, as it sends a query to a real one beside the local
  // file.
  ZVK_REQUIRE_MARIADB(server);
  eSQLMultiWrap multi(nullptr, nullptr, /*updater_threads=*/true);
  multi.Start();
  ASSERT_TRUE(multi.Add(1, eSQLiteEnvironment(dir_.path(), "local.db")));
  ASSERT_TRUE(multi.Add(2, zvk_db_testing::MySQLEnvironment(server)));
  auto remote = AdoptRef(multi.Find(2));
  ASSERT_NE(remote, nullptr);
  // Shows that id 2 was built by the MySQL back-end, chosen from the environment's type and not
  // from the id.
  EXPECT_NE(dynamic_cast<eDBWrapperBase*>(remote.get()), nullptr);
  remote = nullptr;

  // sqlite_version() exists only in SQLite, so this query would fail if it were routed to the
  // server.
  auto local = MakeReferenced<FnQuery>("SELECT sqlite_version() AS version", false, 1);
  auto server_side = MakeReferenced<FnQuery>("SELECT VERSION() AS version", false, 2);
  multi.Push(local.get());
  multi.Push(server_side.get());
  ASSERT_TRUE(WaitUntil([&] { return local->completed.load() && server_side->completed.load(); }));
  ASSERT_TRUE(local->IsSuccess());
  ASSERT_TRUE(server_side->IsSuccess());
  // The SQLite version text must not mention MariaDB while the server's must, so each answer came
  // from its own engine.
  EXPECT_EQ(local->GetResults()[0]->rows[0]->Find("version")->GetData().find("MariaDB"),
            std::string::npos);
  EXPECT_NE(server_side->GetResults()[0]->rows[0]->Find("version")->GetData().find("MariaDB"),
            std::string::npos);
  local = nullptr;
  server_side = nullptr;
  multi.StopAll();
  ExpectNoThreadsLeft();
}

}  // namespace
