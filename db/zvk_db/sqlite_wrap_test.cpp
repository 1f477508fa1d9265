// The SQLite back-end against real database files in temporary folders,
// cross-checked with the sqlite3 command-line tool.
#include "zvk_db/sqlite_wrap.h"

#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zvk_db/internal/db_backend_test_support.h"
#include "testing/hex_text.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "zvk_base/set.h"

namespace {

using zvk_db_testing::CompletionLog;
using zvk_db_testing::UpdateUntil;
using zvk_db_testing::StateRecorder;
using zvk_db_testing::TextQuery;
using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

// Output of the sqlite3 tool for one statement on the file (trailing line
// feed removed).
std::string Cli(const std::string& file, const std::string& sql) {
  // Both arguments go through ShellQuote because the SQL holds quotes, semicolons and parentheses
  // that the shell would otherwise act on. The tool's error stream is merged into the output, so a
  // failing command shows its message in the check below.
  auto result = RunCommand("sqlite3 " + ShellQuote(file) + " " + ShellQuote(sql) + " 2>&1");
  EXPECT_EQ(result.status, 0) << result.output;
  std::string out = result.output;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // Line feeds between rows stay, so two rows compare as "a\nb"; a result whose only line is blank
  // becomes the empty string.
  return out;
}

// Holds the folder, the file path and the wrapper for one test. Tests open the wrapper themselves,
// push work through Run or RunOk, and use Cli on file_ to see what a separate process finds in the
// file.
class SQLiteWrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so file_ stays empty and the test body does not run. TearDown
    // still runs, with wrap_ null.
    if (!zvk_testing::HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 tool missing";
    file_ = dir_.Path("t.db");
  }
  void TearDown() override {
    if (wrap_ != nullptr) {
      // Closing comes before the members are destroyed, so the database is shut before dir_ goes
      // away.
      wrap_->Close();
      wrap_ = nullptr;
    }
  }

  // Opens the wrapper on dir/t.db and waits for the connection.
  void OpenAndConnect() {
    wrap_ = MakeReferenced<eSQLiteWrap>(nullptr, nullptr, -1);
    ASSERT_TRUE(wrap_->Open(eSQLiteEnvironment(dir_.path(), "t.db")));
    // Open returning true does not mean connected yet; the state is polled until it is. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(UpdateUntil(*wrap_, [&] { return wrap_->GetState() == eSQLDBWrapper::CONNECTED; }));
  }

  // Runs one query to completion and returns it.
  eReferencedHolder<TextQuery> Run(const std::string& sql, bool transaction = false) {
    auto query = MakeReferenced<TextQuery>(sql, nullptr, 0, nullptr, transaction);
    wrap_->Push(query.get());
    // EXPECT is used because an ASSERT cannot return from a function with a result. The returned
    // holder keeps the query alive, so its results can be read after completion.
    EXPECT_TRUE(UpdateUntil(*wrap_, [&] { return query->complete_count.load() == 1; }));
    return query;
  }
  bool RunOk(const std::string& sql, bool transaction = false) {
    return Run(sql, transaction)->IsSuccess();
  }

  zvk_testing::TempDir dir_;
  std::string file_;
  eReferencedHolder<eSQLiteWrap> wrap_;
};

// A query that notes the name of the thread that built its text.
class ThreadNamingQuery : public TextQuery {
 public:
  using TextQuery::TextQuery;
  // Asks for the name of the calling thread, so the value shows where the wrapper builds the text,
  // not where the query was made or pushed.
  std::string BuildSQL() override {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    build_thread = name;
    return TextQuery::BuildSQL();
  }
  // Written while the query is being run and read by the test only after the query has completed.
  std::string build_thread;
};

TEST_F(SQLiteWrapTest, QueriesFromFourThreadsRunOnTheDBThreadAndCompleteOnTheOwner) {
  // Made before Open so that the very first state changes are recorded too.
  StateRecorder recorder;
  wrap_ = MakeReferenced<eSQLiteWrap>(nullptr, nullptr, -1);
  ASSERT_TRUE(RunCommand("true").status == 0);
  ASSERT_TRUE(wrap_->Open(eSQLiteEnvironment(dir_.path(), "t.db")));
  // Pushed without waiting for CONNECTED: a query queued while the connection is being made runs
  // once it is up.
  ASSERT_TRUE(RunOk("CREATE TABLE t (id INTEGER PRIMARY KEY, who INTEGER, v TEXT);"));

  constexpr int kThreads = 4;
  constexpr int kPerThread = 60;
  CompletionLog log;
  // Sized in advance so that every pusher writes only its own slots and needs no lock: thread 2
  // with i = 5 writes slot 2 * 60 + 5 = 125. Growing the vector from several threads would be a
  // data race.
  std::vector<eReferencedHolder<ThreadNamingQuery>> queries(kThreads * kPerThread);
  std::vector<std::thread> pushers;
  for (int t = 0; t < kThreads; ++t) {
    pushers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The id carries both the pusher and its position: thread 3 with i = 59 gives 3059, and
        // later 3059 / 1000 = 3 and 3059 % 1000 = 59. This needs kPerThread to stay at 1000 or
        // less; beyond that, ids would collide in the primary key.
        const int id = t * 1000 + i;
        auto query = MakeReferenced<ThreadNamingQuery>(
            "INSERT INTO t VALUES(" + std::to_string(id) + ", " + std::to_string(t) + ", 'v" +
                std::to_string(i) + "');",
            &log, id);
        queries[t * kPerThread + i] = query;  // the test keeps its own reference
        wrap_->Push(query.get());
      }
    });
  }
  // The test calls no Update until all pushers are done, so completions can pile up and the limit
  // for one Update is really put to use.
  for (auto& thread : pushers) thread.join();

  // Each Update delivers at most the out count (10 by default).
  size_t most_per_update = 0;
  // The condition calls Update itself so that the two sizes enclose exactly one call. The largest
  // difference is the most that a single Update delivered.
  ASSERT_TRUE(UpdateUntil(*wrap_, [&] {
    const size_t before = log.Size();
    wrap_->Update();
    most_per_update = std::max(most_per_update, log.Size() - before);
    return log.Size() == kThreads * kPerThread;
  }));
  EXPECT_LE(most_per_update, 10u);
  // Without this lower bound the limit above would also pass if no measured call had delivered
  // anything.
  EXPECT_GT(most_per_update, 0u);

  for (const auto& query : queries) {
    EXPECT_TRUE(query->IsSuccess());
    EXPECT_EQ(query->build_thread, "DB");
    EXPECT_EQ(query->completed_thread, std::this_thread::get_id());
    EXPECT_EQ(query->complete_count.load(), 1);
  }
  // Each pusher's queries ran in the order it pushed them.
  std::vector<int> last(kThreads, -1);
  // Entries of different pushers may interleave in any way, so order is checked for each pusher
  // alone. Starting from -1 lets position 0 pass as the first one.
  for (const auto& entry : log.Copy()) {
    const int t = entry.tag / 1000;
    EXPECT_GT(entry.tag % 1000, last[t]);
    last[t] = entry.tag % 1000;
  }
  // The exact list also shows that the connection was made once and not lost during the load.
  EXPECT_EQ(recorder.states,
            (std::vector<int>{eSQLDBWrapper::DISCONNECTED, eSQLDBWrapper::CONNECTING,
                              eSQLDBWrapper::CONNECTED}));
  // The tool separates columns with a bar, so 240 rows from 4 pushers print as "240|4".
  EXPECT_EQ(Cli(file_, "SELECT count(*), count(DISTINCT who) FROM t;"),
            std::to_string(kThreads * kPerThread) + "|4");

  recorder.states.clear();
  wrap_->Close();
  wrap_->Update();
  EXPECT_EQ(recorder.states,
            (std::vector<int>{eSQLDBWrapper::DISCONNECTED, eSQLDBWrapper::CLOSED}));
}

TEST_F(SQLiteWrapTest, DatabaseFileIsCreatedForItsOwnerOnly) {
  OpenAndConnect();
  struct stat st;
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(RunOk("CREATE TABLE t (a); INSERT INTO t VALUES(1);"));
  EXPECT_EQ(Cli(file_, "PRAGMA integrity_check;"), "ok");
  const auto sync = Run("PRAGMA synchronous;");
  ASSERT_EQ(sync->GetResults().size(), 1u);
  EXPECT_EQ(sync->GetResults()[0]->rows[0]->Find("synchronous")->GetValue(), 2);  // FULL
}

TEST_F(SQLiteWrapTest, AnExistingDatabaseIsOpenedAsItIs) {
  // The tool creates the file before the wrapper opens, so a wrapper that replaced or emptied it
  // would lose the row.
  Cli(file_, "CREATE TABLE old (a TEXT); INSERT INTO old VALUES('kept');");
  OpenAndConnect();
  const auto query = Run("SELECT a FROM old;");
  ASSERT_TRUE(query->IsSuccess());
  EXPECT_EQ(query->GetResults()[0]->rows[0]->Find("a")->AsString(), "kept");
}

// A write while another connection holds the file's lock waits for the lock
// (up to "zvk_db_sqliteWrapBusyTimeoutMs") instead of failing at once with
// SQLITE_BUSY, which lost the write.
TEST_F(SQLiteWrapTest, AWriteWaitsForAnotherConnectionsLock) {
  OpenAndConnect();
  ASSERT_TRUE(RunOk("CREATE TABLE t (v);"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
  // EXCLUSIVE takes the lock at once. A plain BEGIN takes none until the first read or write, and
  // the insert below would then meet no lock.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
  // The lock is released from a second thread because this one is blocked in RunOk meanwhile. The
  // 300 ms must stay below the wrapper's busy timeout, or the write fails.
  std::thread holder([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  });
  // The outcome is kept and checked only after the join and the close. Leaving the scope with the
  // thread still joinable would end the process through std::terminate.
  const bool written = RunOk("INSERT INTO t VALUES(1);");
  holder.join();
  sqlite3_close(other);
  EXPECT_TRUE(written);
  EXPECT_EQ(Cli(file_, "SELECT count(*) FROM t;"), "1");
}

TEST_F(SQLiteWrapTest, AFailingStatementRollsTheWholeTransactionBack) {
  OpenAndConnect();
  ASSERT_TRUE(RunOk("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"));

  // The second insert repeats primary key 1, which shows only when the statement is stepped, not
  // when it is prepared. By then the first row is already inserted in the open transaction.
  auto query = Run(
      "INSERT INTO t VALUES(1, 'first'); INSERT INTO t VALUES(1, 'duplicate'); "
      "INSERT INTO t VALUES(3, 'third');",
      true);
  EXPECT_FALSE(query->IsSuccess());
  EXPECT_EQ(query->GetResults().size(), 0u);  // failed while stepping: all cleared
  query = nullptr;
  EXPECT_EQ(Cli(file_, "SELECT count(*) FROM t;"), "0");

  // The same without a transaction keeps the first row; the third never runs.
  query = Run(
      "INSERT INTO t VALUES(1, 'first'); INSERT INTO t VALUES(1, 'duplicate'); "
      "INSERT INTO t VALUES(3, 'third');");
  EXPECT_FALSE(query->IsSuccess());
  query = nullptr;
  // Outside a transaction each statement commits by itself, so row 1 is in the file before the
  // duplicate fails.
  EXPECT_EQ(Cli(file_, "SELECT id, v FROM t;"), "1|first");

  // A successful transaction is committed.
  ASSERT_TRUE(RunOk("INSERT INTO t VALUES(5, 'a'); INSERT INTO t VALUES(6, 'b');", true));
  EXPECT_EQ(Cli(file_, "SELECT group_concat(id) FROM t;"), "1,5,6");

  // A text that opens its own transaction and fails inside it does not leave
  // the connection inside that transaction.
  EXPECT_FALSE(RunOk("BEGIN; INSERT INTO t VALUES(7, 'x'); INSERT INTO t VALUES(7, 'y'); COMMIT;"));
  ASSERT_TRUE(RunOk("INSERT INTO t VALUES(8, 'after');"));
  // Were the transaction still open, row 8 would be an uncommitted part of it and the tool would
  // not see it. The missing 7 shows that the transaction was rolled back, not committed.
  EXPECT_EQ(Cli(file_, "SELECT group_concat(id) FROM t;"), "1,5,6,8");
}

TEST_F(SQLiteWrapTest, StatementSequences) {
  OpenAndConnect();
  ASSERT_TRUE(RunOk("CREATE TABLE t (a INTEGER);"));
  struct Case {
    std::string sql;
    bool success;
    // Results expected after the run. A statement that fails to prepare leaves the earlier results
    // in place, so "SELECT 1; SELEC 2; SELECT 3;" ends with one; a failure while stepping would
    // clear them all.
    size_t results;
  };
  // The last text needs its length of 19 (9 characters, the NUL, 9 characters), since a string
  // built from the bare literal would stop at the NUL.
  const Case cases[] = {
      {"INSERT INTO t VALUES(1);", true, 1},          // no rows, still one result
      {"SELECT 1;  \n\t", true, 1},                    // trailing white space
      {"SELECT 1; -- done", true, 1},                  // trailing comment
      {"SELECT 1;;", true, 1},                         // empty statement
      {"-- nothing here", true, 0},
      {"SELECT 1; SELECT 2; SELECT 3", true, 3},
      {"SELECT 1; SELEC 2; SELECT 3;", false, 1},      // second fails to prepare
      {"SELECT 1; SELECT * FROM missing; SELECT 3;", false, 1},
      {std::string("SELECT 1;\0SELECT 2;", 19), false, 1},  // a NUL would hide the rest
  };
  for (const Case& c : cases) {
    const auto query = Run(c.sql);
    EXPECT_EQ(query->IsSuccess(), c.success) << c.sql;
    EXPECT_EQ(query->GetResults().size(), c.results) << c.sql;
  }
}

TEST_F(SQLiteWrapTest, CellsAreTypedAndFoundByExactColumnName) {
  OpenAndConnect();
  const auto query = Run(
      "SELECT 42 AS i, -9007199254740993 AS big, 0.1 AS f, 'text' AS s, X'00FF10' AS b, "
      "NULL AS n, '' AS e;");
  ASSERT_TRUE(query->IsSuccess());
  ASSERT_EQ(query->GetResults().size(), 1u);
  eDBResult* result = query->GetResults()[0];
  ASSERT_EQ(result->rows.size(), 1u);
  EXPECT_TRUE(result->fields.empty());
  eDBRow* row = result->rows[0];
  ASSERT_EQ(row->size(), 7u);

  eDBCell* i = row->Find("i");
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->GetType(), DB_FIELD_BIGINT);
  EXPECT_EQ(i->GetValue(), 42);
  EXPECT_EQ(i->GetSize(), 8);
  // The magnitude is 2^53 + 1, which a double cannot represent, so a value passed through floating
  // point would come back changed.
  EXPECT_EQ(row->Find("big")->GetValue(), -9007199254740993LL);
  // SQL treats column names without regard to case, but Find does not: "I" does not match the
  // column "i".
  EXPECT_EQ(row->Find("I"), nullptr);

  eDBCell* f = row->Find("f");
  EXPECT_EQ(f->GetType(), DB_FIELD_FLOAT);
  // The reported size is that of a float, although the cell keeps the full double, as the two
  // value checks below show.
  EXPECT_EQ(f->GetSize(), 4);
  EXPECT_EQ(f->GetFloat(), 0.1f);
  EXPECT_EQ(f->GetDouble(), 0.1);  // no precision lost

  eDBCell* s = row->Find("s");
  EXPECT_EQ(s->GetType(), DB_FIELD_VARCHAR);
  EXPECT_EQ(s->AsString(), "text");
  EXPECT_EQ(s->GetSize(), 4);
  EXPECT_EQ(s->GetValue(), 0);

  eDBCell* b = row->Find("b");
  EXPECT_EQ(b->GetType(), DB_FIELD_BLOB);
  // The length is given because the first byte is NUL, which would otherwise make the expected
  // string empty.
  EXPECT_EQ(b->AsString(), std::string("\x00\xff\x10", 3));
  EXPECT_EQ(b->GetSize(), 3);

  eDBCell* n = row->Find("n");
  // NULL and the empty text both have size 0; only the type tells them apart, NONE here and
  // VARCHAR for "e" below.
  EXPECT_EQ(n->GetType(), DB_FIELD_NONE);
  EXPECT_EQ(n->GetSize(), 0);
  EXPECT_TRUE(n->AsString().empty());

  eDBCell* e = row->Find("e");
  EXPECT_EQ(e->GetType(), DB_FIELD_VARCHAR);
  EXPECT_EQ(e->GetSize(), 0);
}

TEST_F(SQLiteWrapTest, EscapedTextComesBackByteIdentical) {
  OpenAndConnect();
  ASSERT_TRUE(RunOk("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"));
  // Backslashes are plain characters in SQLite text, so escaping must not double them, while a
  // single quote has to be doubled to stay inside the literal.
  const std::vector<std::string> texts = {
      "it's",
      "''",
      "'; DROP TABLE t; --",
      "line one\nline two\r\nthree",
      "back\\slash \\' \\\\ end\\",
      "\"double\" and `tick`",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa7 \xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
      "ctrl \x01\x1a\x7f tab\t",
      "%1% %s %d",
      "",
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(RunOk("INSERT INTO t VALUES(" + std::to_string(i) + ", '" +
                      eSQLDBWrapper::EscapeString(texts[i]) + "');"))
        << i;
  }
  // Through the wrapper ...
  auto query = Run("SELECT id, v FROM t ORDER BY id;");
  ASSERT_TRUE(query->IsSuccess());
  eDBResult* result = query->GetResults()[0];
  ASSERT_EQ(result->rows.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(result->rows[i]->Find("v")->AsString(), texts[i]) << i;
  }
  query = nullptr;
  // ... and through the sqlite3 tool, byte for byte.
  std::string expected;
  // The tool prints hex because some texts hold line feeds, which would look like row breaks. Text
  // 0, "it's", becomes "0|69742773", and the empty last text becomes "9|".
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) expected += "\n";
    expected += std::to_string(i) + "|" + zvk_testing::HexText(texts[i], true);
  }
  EXPECT_EQ(Cli(file_, "SELECT id, hex(v) FROM t ORDER BY id;"), expected);
}

TEST_F(SQLiteWrapTest, ATextHoldingNulIsRefusedAndNothingIsStored) {
  OpenAndConnect();
  ASSERT_TRUE(RunOk("CREATE TABLE t (v TEXT);"));
  const std::string value("abc\0secret", 10);
  EXPECT_FALSE(RunOk("INSERT INTO t VALUES('" + eSQLDBWrapper::EscapeString(value) + "');"));
  // The row 'x' stands before the NUL in the text, yet it must not remain either: the whole
  // transaction counts as failed.
  EXPECT_FALSE(RunOk("INSERT INTO t VALUES('x'); INSERT INTO t VALUES('" +
                         eSQLDBWrapper::EscapeString(value) + "');",
                     true));
  EXPECT_EQ(Cli(file_, "SELECT count(*) FROM t;"), "0");
}

// Binds a blob (or NULL) to ?1.
class BlobInsert : public eSqliteDBQuery {
 public:
  // A bind_result other than 0 makes Bind return that code without binding anything, which
  // imitates a failing bind.
  BlobInsert(std::string bytes, int bind_result = 0)
      : eSqliteDBQuery(0, nullptr, -1), bytes_(std::move(bytes)), bind_result_(bind_result) {}
  std::string BuildSQL() override { return "INSERT INTO b VALUES(?1);"; }
  int Bind(sqlite3_stmt* statement) override {
    if (bind_result_ != 0) return bind_result_;
    return BindBlob(statement, 1, bytes_.data(), static_cast<int>(bytes_.size()));
  }
  void OnComplete() override { done = true; }
  // Lets the test poll for completion; whether the query succeeded is asked separately through
  // IsSuccess.
  std::atomic<bool> done{false};

 private:
  std::string bytes_;
  int bind_result_;
};

TEST_F(SQLiteWrapTest, BoundBlobsAndBindFailures) {
  OpenAndConnect();
  ASSERT_TRUE(RunOk("CREATE TABLE b (x);"));
  // Three cases: bytes with a leading NUL and a quote, no bytes at all, and a bind that reports
  // SQLITE_RANGE. The first needs its explicit length of 4.
  const std::vector<eReferencedHolder<BlobInsert>> inserts = {
      MakeReferenced<BlobInsert>(std::string("\x00\x01'\xff", 4)), MakeReferenced<BlobInsert>(""),
      MakeReferenced<BlobInsert>("z", SQLITE_RANGE)};
  for (const auto& insert : inserts) wrap_->Push(insert.get());
  ASSERT_TRUE(UpdateUntil(*wrap_, [&] {
    return std::all_of(inserts.begin(), inserts.end(),
                       [](const eReferencedHolder<BlobInsert>& q) { return q->done.load(); });
  }));
  EXPECT_TRUE(inserts[0]->IsSuccess());
  EXPECT_TRUE(inserts[1]->IsSuccess());
  EXPECT_FALSE(inserts[2]->IsSuccess());
  // The quote character is byte 27 in hex, and the empty input is stored as NULL, not as an empty
  // blob. A third line, X'7A', would mean that the statement ran despite its failed bind.
  EXPECT_EQ(Cli(file_, "SELECT quote(x) FROM b ORDER BY rowid;"), "X'000127FF'\nNULL");
}

TEST_F(SQLiteWrapTest, AMissingFolderFailsOpenAndStartsNoThread) {
  wrap_ = MakeReferenced<eSQLiteWrap>(nullptr, nullptr, -1);
  // The database's folder is not created on demand; only the file is.
  EXPECT_FALSE(wrap_->Open(eSQLiteEnvironment(dir_.Path("missing"), "t.db")));
  EXPECT_FALSE(wrap_->HasThread());
  EXPECT_EQ(wrap_->GetState(), eSQLDBWrapper::CLOSED);
}

TEST_F(SQLiteWrapTest, ReconnectsWhenTheFileBecomesUnavailableAndReturns) {
  // A short period lets several failed attempts happen within the wait below.
  zvk_testing::SettingScope<float> reconnect("zvk_db_sqliteWrapReconnectPeriod", 0.1f);
  const std::string folder = dir_.Path("data");
  const std::string moved = dir_.Path("moved");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  StateRecorder recorder;
  wrap_ = MakeReferenced<eSQLiteWrap>(nullptr, nullptr, -1);
  ASSERT_TRUE(wrap_->Open(eSQLiteEnvironment(folder, "t.db")));
  ASSERT_TRUE(RunOk("CREATE TABLE t (v TEXT); INSERT INTO t VALUES('before');"));
  recorder.states.clear();

  // The folder goes away: the connection is dropped, and every attempt to
  // reopen or create the file fails while it is gone.
  ASSERT_EQ(std::rename(folder.c_str(), moved.c_str()), 0);
  auto count = [&](int state) {
    return std::count(recorder.states.begin(), recorder.states.end(), state);
  };
  // A second CONNECTING means that the first attempt failed and the wrapper tried again by itself.
  ASSERT_TRUE(UpdateUntil(*wrap_, [&] { return count(eSQLDBWrapper::CONNECTING) >= 2; }));
  EXPECT_EQ(recorder.states[0], eSQLDBWrapper::DISCONNECTED);
  EXPECT_EQ(count(eSQLDBWrapper::CONNECTED), 0);

  // Work pushed meanwhile waits for the connection.
  auto later = MakeReferenced<TextQuery>("INSERT INTO t VALUES('while away');");
  wrap_->Push(later.get());
  for (int i = 0; i < 20; ++i) wrap_->Update();
  EXPECT_EQ(later->complete_count.load(), 0);

  // The original file returns with its table, so the waiting insert finds t and the first row is
  // still there.
  ASSERT_EQ(std::rename(moved.c_str(), folder.c_str()), 0);
  ASSERT_TRUE(UpdateUntil(*wrap_, [&] { return later->complete_count.load() == 1; }));
  EXPECT_TRUE(later->IsSuccess());
  later = nullptr;
  EXPECT_EQ(recorder.states.back(), eSQLDBWrapper::CONNECTED);
  // Starts at 1 because entry 0 is the loss of the connection, which no CONNECTING precedes. A
  // valid list is DISCONNECTED, CONNECTING, DISCONNECTED, CONNECTING, CONNECTED.
  for (size_t i = 1; i < recorder.states.size(); ++i) {
    // Every attempt is CONNECTING followed by its outcome.
    if (recorder.states[i] != eSQLDBWrapper::CONNECTING) {
      EXPECT_EQ(recorder.states[i - 1], eSQLDBWrapper::CONNECTING) << i;
    }
  }
  EXPECT_EQ(Cli(folder + "/t.db", "SELECT group_concat(v) FROM t;"), "before,while away");
}

// Runs `sql` and, when its second statement is bound, applies `fault` to the
// database file: the file goes away while the transaction is open.
class FaultInTheMiddle : public eDBQuery {
 public:
  FaultInTheMiddle(std::string sql, std::function<void()> fault, bool transaction)
      : eDBQuery(0, nullptr, -1, -1, transaction), sql_(std::move(sql)), fault_(std::move(fault)) {}
  std::string BuildSQL() override { return sql_; }
  int Bind(sqlite3_stmt*) override {
    // Statements are bound one at a time as they are reached, so at the second call the first
    // insert has already been stepped. The count is never reset, so each object applies its fault
    // once.
    if (++statements_ == 2) fault_();
    return 0;
  }
  void OnComplete() override { done = true; }
  std::atomic<bool> done{false};

 private:
  std::string sql_;
  std::function<void()> fault_;
  int statements_ = 0;
};

// A query during which the database file is deleted or renamed is reported
// failed: its rows are not in the file at the path. The wrapper then
// reconnects to the path, where the same query succeeds.
TEST_F(SQLiteWrapTest, AQueryWhoseFileLeftThePathWhileItRanFails) {
  const std::string moved = dir_.Path("moved.db");
  // The third case has no transaction: its first row is already committed to the file when that
  // file is deleted, and the query must still be reported failed.
  const struct {
    const char* name;
    bool transaction;
    std::function<void()> fault;
  } cases[] = {
      {"deleted in a transaction", true, [&] { std::remove(file_.c_str()); }},
      {"renamed in a transaction", true, [&] { std::rename(file_.c_str(), moved.c_str()); }},
      {"deleted between two changes", false, [&] { std::remove(file_.c_str()); }},
  };
  zvk_testing::SettingScope<float> reconnect("zvk_db_sqliteWrapReconnectPeriod", 0.1f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(file_.c_str());
    std::remove(moved.c_str());
    if (wrap_ != nullptr) {
      wrap_->Close();
      wrap_ = nullptr;
      wrap_ = nullptr;
    }
    OpenAndConnect();
    ASSERT_TRUE(RunOk("CREATE TABLE IF NOT EXISTS t (v TEXT);"));
    const std::string sql = "INSERT INTO t VALUES('one'); INSERT INTO t VALUES('two');";
    auto query = MakeReferenced<FaultInTheMiddle>(sql, c.fault, c.transaction);
    wrap_->Push(query.get());
    ASSERT_TRUE(UpdateUntil(*wrap_, [&] { return query->done.load(); }));
    EXPECT_FALSE(query->IsSuccess());
    query = nullptr;

    // The path now leads to a new file without the table, so the text creates it again. This query
    // waits in the queue until the wrapper has reconnected.
    ASSERT_TRUE(RunOk("CREATE TABLE IF NOT EXISTS t (v TEXT); " + sql, true));
    // Exactly one pair is expected; rows of the failed query in this file would show up as extra
    // values.
    EXPECT_EQ(Cli(file_, "SELECT group_concat(v) FROM t;"), "one,two");
  }
}

TEST_F(SQLiteWrapTest, ADeletedFileIsCreatedAfreshAtItsPath) {
  OpenAndConnect();
  ASSERT_TRUE(RunOk("CREATE TABLE t (v TEXT);"));
  StateRecorder recorder;
  ASSERT_EQ(std::remove(file_.c_str()), 0);
  // No query is pushed here, so the loss has to be noticed by the idle wrapper itself. The
  // recorder started after the first connection, so the three states are the loss, the new attempt
  // and its success.
  ASSERT_TRUE(UpdateUntil(*wrap_, [&] {
    return recorder.states.size() >= 3 && recorder.states.back() == eSQLDBWrapper::CONNECTED;
  }));
  // Writes go to the file at the path, not into the deleted one.
  ASSERT_TRUE(RunOk("CREATE TABLE fresh (v TEXT); INSERT INTO fresh VALUES('new');"));
  // The tool opens the file by its path, so it could not see rows written through a handle to the
  // deleted file.
  EXPECT_EQ(Cli(file_, "SELECT v FROM fresh;"), "new");
}

}  // namespace
