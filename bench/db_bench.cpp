// links: zvk_db
//
// The SQL wrapper's overhead over SQLite itself. Each figure is measured
// twice in the same run: through the wrapper (queue, "DB" thread, result
// model, completion on the consumer thread) and with the same statements run
// directly through the sqlite3 C interface on the calling thread.
//
//   insert_100k_tx   100,000 INSERT statements in one transaction (one query)
//   read_100k_batch  100,000 lookups by key as one query of 100,000 SELECTs
//   read_100k_each   100,000 lookups by key, one query each (at most 1,000 in
//                    flight), with the default queue settings and with larger
//                    batches (1,000 in per step, all out per Update)
//
// The summary at the end prints both figures and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zvk_log/log.h"
#include "zvk_db/sqlite_wrap.h"
#include "zvk_base/set.h"
#include "zvk_base/thread_breaker.h"

namespace {

// ReadEach compares its completion count with kRows, so InsertText and KeyOrder must both cover
// exactly the ids 0 to 99,999.
constexpr int kRows = 100000;
// Bounds how far pushing may run ahead of completion in ReadEach.
constexpr size_t kInFlight = 1000;

// Set once in main before the benchmarks run. Every database path is built from it, and main
// removes the whole folder at the end.
std::string g_dir;
// "<case>/<side>" -> total seconds and number of runs.
std::map<std::string, std::pair<double, int>> g_seconds;

// The quote is doubled because this text goes inside an SQL string literal. For id 7 the literal
// 'value 7 it''s' is stored as value 7 it's, which is what Stored(7) returns, so the two functions
// must be changed together.
std::string Value(int id) { return "value " + std::to_string(id) + " it''s"; }
std::string Stored(int id) { return "value " + std::to_string(id) + " it's"; }

// Builds the whole load as one string, so that a single query or a single RunDirect call can carry
// it. The benchmarks call it before starting their clock.
std::string InsertText() {
  std::string text;
  text.reserve(static_cast<size_t>(kRows) * 48);
  for (int id = 0; id < kRows; ++id) {
    text += "INSERT INTO t (id, v) VALUES(" + std::to_string(id) + ", '" + Value(id) + "');";
  }
  return text;
}

std::string SelectText(int id) {
  return "SELECT id, v FROM t WHERE id = " + std::to_string(id) + ";";
}

// The fixed seed gives the same shuffled order on each call, so the wrapper and the direct side
// look up the same keys in the same sequence.
std::vector<int> KeyOrder() {
  std::vector<int> keys(kRows);
  for (int i = 0; i < kRows; ++i) keys[i] = i;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(12345));
  return keys;
}

// The rollback journal goes together with the database: SQLite could take a leftover journal for
// that of an interrupted transaction and play it back into the new file. A file that does not
// exist is no error here.
std::string FreshFile(const std::string& name) {
  const std::string path = g_dir + "/" + name;
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
  return path;
}

// Hands the time to the library, which needs it from each iteration under UseManualTime, and adds
// it to the total for PrintSummary. The key must match one in the rows there. Failed iterations
// leave their loop before this call, so they do not enter the mean.
void Record(benchmark::State& state, const std::string& key, double seconds) {
  state.SetIterationTime(seconds);
  g_seconds[key].first += seconds;
  g_seconds[key].second += 1;
}

// ---- through the wrapper --------------------------------------------------

class TextQuery : public eDBQuery {
 public:
  // `done` is only pointed to, so the counter has to outlive the query's completion. An expect_id
  // of -1 turns the row check off; 0 is a real key and is checked.
  TextQuery(std::string sql, bool transaction, std::atomic<int>* done, int expect_id = -1)
      : eDBQuery(0, nullptr, -1, -1, transaction),
        sql_(std::move(sql)),
        done_(done),
        expect_id_(expect_id) {}
  std::string BuildSQL() override { return sql_; }
  // Only a query that succeeded, and whose row matched where one is expected, raises the counter.
  // A failure therefore shows as a count that stays short, which is what the callers test.
  void OnComplete() override {
    bool ok = IsSuccess();
    if (ok && expect_id_ >= 0) ok = Check(expect_id_, 0);
    if (ok) done_->fetch_add(1);
  }
  // The result of statement `index` holds the row of `id`.
  bool Check(int id, size_t index) {
    // The results are indexed by statement, so a text of several SELECTs needs the index checked
    // before use. A lookup by primary key must then give exactly one row.
    if (GetResults().size() <= index) return false;
    eDBResult* result = GetResults()[index];
    if (result->rows.size() != 1) return false;
    eDBCell* v = result->rows[0]->Find("v");
    return v != nullptr && v->GetData() == Stored(id);
  }

 private:
  std::string sql_;
  std::atomic<int>* done_;
  int expect_id_;
};

class Wrapper {
 public:
  // The two counts are set just before the eSQLiteWrap is made and put back to 10 right after, so
  // the values asked for here do not carry over to the next Wrapper.
  Wrapper(const std::string& name, int in_count, int out_count) : consumer_(1, 0.0f) {
    SetupSetValue("zvk_db_sqliteWrapProcessQueriesInCount", in_count, false);
    SetupSetValue("zvk_db_sqliteWrapProcessQueriesOutCount", out_count, false);
    wrap_ = MakeReferenced<eSQLiteWrap>(&consumer_, nullptr, -1);
    SetupSetValue("zvk_db_sqliteWrapProcessQueriesInCount", 10, false);
    SetupSetValue("zvk_db_sqliteWrapProcessQueriesOutCount", 10, false);
    ok_ = wrap_->Open(eSQLiteEnvironment(g_dir, name));
    while (ok_ && wrap_->GetState() != eSQLDBWrapper::CONNECTED) Pump();
  }
  // Closes the connection before giving up the reference. Each benchmark iteration has its own
  // Wrapper, so this also runs before the next iteration replaces or reopens the file.
  ~Wrapper() {
    wrap_->Close();
    wrap_ = nullptr;
  }
  // The holder made here is a temporary, so after the push the query lives on the wrapper's own
  // reference. `done` is a local variable that the query points to, which is why the queue is
  // drained before returning.
  bool Run(const std::string& sql, bool transaction) {
    std::atomic<int> done{0};
    wrap_->Push(MakeReferenced<TextQuery>(sql, transaction, &done).get());
    while (wrap_->HasQueries()) Pump();
    // One more turn after the queue reports empty, so that a completion still to be delivered is
    // counted before `done` is read.
    Pump();
    return done.load() == 1;
  }
  // One turn of the consumer side, on the calling thread. Every wait on the wrapper goes through
  // it, since the loops here have to call Update themselves to see progress.
  void Pump() {
    consumer_.Sleep();
    wrap_->Update();
  }
  bool ok() const { return ok_; }
  eSQLiteWrap* get() { return wrap_.get(); }

 private:
  // Declared before wrap_, so it is constructed first and destroyed last: wrap_ is given its
  // address.
  eThreadBreaker consumer_;
  eReferencedHolder<eSQLiteWrap> wrap_;
  bool ok_ = false;
};

// An INTEGER PRIMARY KEY is SQLite's own row key, so each lookup by id is a direct search of the
// table without a separate index.
const std::string kCreate = "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL);";

// Each iteration starts from a new file, because inserting the same ids twice would break the
// primary key. Opening the file and creating the table stay outside the measured time.
void BM_WrapperInsert(benchmark::State& state) {
  const std::string text = InsertText();
  for (auto _ : state) {
    FreshFile("wrap_insert.db");
    Wrapper db("wrap_insert.db", 10, 10);
    if (!db.ok() || !db.Run(kCreate, false)) {
      state.SkipWithError("open failed");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ok = db.Run(text, true);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
      state.SkipWithError("insert failed");
      break;
    }
    Record(state, "insert_100k_tx/wrapper", seconds);
  }
}

// A table with every row, shared by the read benchmarks.
std::string ReadFile() {
  // The initializer of a static local runs once, so the first read benchmark to ask builds the
  // table and later calls only return the path. Callers ask before they start the clock.
  static const std::string path = [] {
    const std::string file = FreshFile("read.db");
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, kCreate.c_str(), nullptr, nullptr, nullptr);
    // Without the explicit transaction each INSERT would commit on its own, and filling the table
    // would take far longer.
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, InsertText().c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return file;
  }();
  return path;
}

void BM_WrapperReadBatch(benchmark::State& state) {
  ReadFile();
  const std::vector<int> keys = KeyOrder();
  std::string text;
  for (int id : keys) text += SelectText(id);
  for (auto _ : state) {
    Wrapper db("read.db", 10, 10);
    std::atomic<int> done{0};
    // This holder keeps the query alive after the wrapper has let go of it, so its results can
    // still be read. It also makes the reference count usable as the end signal: the loop below
    // pumps until only this one reference is left.
    const auto query = MakeReferenced<TextQuery>(text, false, &done);
    const auto start = std::chrono::steady_clock::now();
    db.get()->Push(query.get());
    while (query->GetRefCount() > 1) db.Pump();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool ok = done.load() == 1 && query->GetResults().size() == keys.size();
    // Checks a sample outside the measured time: indexes 0, 997, 1994 and so on to 99,700, which
    // is 101 rows. Result i belongs to keys[i] because the text was built in that order.
    for (size_t i = 0; ok && i < keys.size(); i += 997) ok = query->Check(keys[i], i);
    if (!ok) {
      state.SkipWithError("read failed");
      break;
    }
    Record(state, "read_100k_batch/wrapper", seconds);
  }
}

void ReadEach(benchmark::State& state, int in_count, int out_count, const std::string& key) {
  ReadFile();
  const std::vector<int> keys = KeyOrder();
  for (auto _ : state) {
    Wrapper db("read.db", in_count, out_count);
    std::atomic<int> done{0};
    size_t pushed = 0;
    const auto start = std::chrono::steady_clock::now();
    while (done.load() < kRows) {
      // Tops the queue up before each turn. With 1,000 pushed and none done, pushing stops; once
      // 10 have completed, 10 more go in. `done` cannot exceed `pushed`, so the unsigned
      // subtraction does not wrap.
      while (pushed < keys.size() && pushed - static_cast<size_t>(done.load()) < kInFlight) {
        const int id = keys[pushed++];
        db.get()->Push(MakeReferenced<TextQuery>(SelectText(id), false, &done, id).get());
      }
      db.Pump();
      // With every key pushed and the queue empty, a failed lookup would leave `done` short of
      // kRows for good, so the loop ends here and the check below reports it.
      if (pushed == keys.size() && !db.get()->HasQueries() && done.load() < kRows) break;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done.load() != kRows) {
      state.SkipWithError("read failed");
      break;
    }
    Record(state, key, seconds);
  }
}

void BM_WrapperReadEach(benchmark::State& state) {
  ReadEach(state, 10, 10, "read_100k_each/wrapper (10 in, 10 out)");
}
void BM_WrapperReadEachLargeBatches(benchmark::State& state) {
  ReadEach(state, 1000, 0, "read_100k_each/wrapper (1000 in, all out)");
}

// ---- directly through sqlite3 ------------------------------------------------

sqlite3* OpenDirect(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
  return db;
}

// Prepares and steps every statement of the text, reading each row's
// columns, as the wrapper does; false on the first failure.
bool RunDirect(sqlite3* db, const std::string& text, std::vector<std::string>* values) {
  // Each pass prepares the statement at pos, and SQLite sets tail to where the next one starts.
  // Counting the terminating NUL in the length lets SQLite read the text in place; otherwise it
  // would copy the whole remainder for each of the 100,000 statements.
  const char* pos = text.data();
  const char* end = pos + text.size();
  while (pos < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // Length with the terminating NUL, as the wrapper passes it.
    if (sqlite3_prepare_v2(db, pos, static_cast<int>(end - pos) + 1, &stmt, &tail) != SQLITE_OK) {
      return false;
    }
    // SQLite gives no statement and no error when only blanks or comments are left, so this is a
    // normal end.
    if (stmt == nullptr) break;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (values != nullptr) {
        const auto* v = sqlite3_column_text(stmt, 1);
        // The column's memory belongs to the statement and is valid only until the next step or
        // finalize, hence the copy. The byte count is asked for after the text, so that it refers
        // to the converted text.
        values->emplace_back(reinterpret_cast<const char*>(v),
                             static_cast<size_t>(sqlite3_column_bytes(stmt, 1)));
        benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
      }
    }
    // Finalized before rc is looked at, so a failed statement is released too.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return false;
    pos = tail;
    while (pos < end && (*pos == ' ' || *pos == '\n')) ++pos;
  }
  return true;
}

void BM_DirectInsert(benchmark::State& state) {
  const std::string text = InsertText();
  for (auto _ : state) {
    sqlite3* db = OpenDirect(FreshFile("direct_insert.db"));
    sqlite3_exec(db, kCreate.c_str(), nullptr, nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    // COMMIT runs only if every insert succeeded, and it is part of the measured time. After a
    // failure the open transaction is rolled back when the connection closes.
    const bool ok = RunDirect(db, text, nullptr) &&
                    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sqlite3_close_v2(db);
    if (!ok) {
      state.SkipWithError("insert failed");
      break;
    }
    Record(state, "insert_100k_tx/sqlite3", seconds);
  }
}

void DirectRead(benchmark::State& state, bool batch, const std::string& key) {
  const std::string file = ReadFile();
  const std::vector<int> keys = KeyOrder();
  // The batch text is built ahead of the clock, as in BM_WrapperReadBatch. In the other mode each
  // SELECT text is built inside the measured loop, as ReadEach does.
  std::string text;
  if (batch) {
    for (int id : keys) text += SelectText(id);
  }
  for (auto _ : state) {
    sqlite3* db = OpenDirect(file);
    std::vector<std::string> values;
    // Reserved before the clock starts, so growing the vector is not measured.
    values.reserve(keys.size());
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    if (batch) {
      ok = RunDirect(db, text, &values);
    } else {
      for (int id : keys) ok = ok && RunDirect(db, SelectText(id), &values);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sqlite3_close_v2(db);
    // The size is compared first, which also guards the access to values[0].
    ok = ok && values.size() == keys.size() && values[0] == Stored(keys[0]);
    if (!ok) {
      state.SkipWithError("read failed");
      break;
    }
    Record(state, key, seconds);
  }
}

void BM_DirectReadBatch(benchmark::State& state) {
  DirectRead(state, true, "read_100k_batch/sqlite3");
}
void BM_DirectReadEach(benchmark::State& state) {
  DirectRead(state, false, "read_100k_each/sqlite3");
}

// The iteration counts are fixed, so the library does not repeat the costly setup while looking
// for a suitable number of runs.
BENCHMARK(BM_WrapperInsert)->Name("insert_100k_tx/wrapper")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectInsert)->Name("insert_100k_tx/sqlite3")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapperReadBatch)->Name("read_100k_batch/wrapper")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectReadBatch)->Name("read_100k_batch/sqlite3")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapperReadEach)->Name("read_100k_each/wrapper_10in_10out")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapperReadEachLargeBatches)->Name("read_100k_each/wrapper_1000in_allout")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectReadEach)->Name("read_100k_each/sqlite3")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void PrintSummary() {
  struct Row {
    const char* name;
    const char* ours;
    const char* peer;
  };
  // Both query-each rows are compared with the same direct figure.
  const Row rows[] = {
      {"insert 100,000 rows, one transaction", "insert_100k_tx/wrapper", "insert_100k_tx/sqlite3"},
      {"read 100,000 by key, one query", "read_100k_batch/wrapper", "read_100k_batch/sqlite3"},
      {"read 100,000 by key, query each (10 in/10 out)", "read_100k_each/wrapper (10 in, 10 out)",
       "read_100k_each/sqlite3"},
      {"read 100,000 by key, query each (1000 in/all out)",
       "read_100k_each/wrapper (1000 in, all out)", "read_100k_each/sqlite3"},
  };
  std::printf("\n%-52s %12s %12s %8s\n", "operation (mean of the runs)", "wrapper ms",
              "sqlite3 ms", "ratio");
  for (const Row& row : rows) {
    auto ours = g_seconds.find(row.ours);
    auto peer = g_seconds.find(row.peer);
    // A side that was filtered out on the command line or never succeeded has no entry, and its
    // row is left out. An entry that exists has at least one run, so the divisions below are
    // defined.
    if (ours == g_seconds.end() || peer == g_seconds.end()) continue;
    // For example, 0.6 s over 3 runs prints as 200.0 ms; against a direct mean of 100.0 ms the
    // ratio is 2.00, so above 1 the wrapper is slower.
    const double ours_mean = ours->second.first / ours->second.second;
    const double peer_mean = peer->second.first / peer->second.second;
    std::printf("%-52s %12.1f %12.1f %8.2f\n", row.name, ours_mean * 1000, peer_mean * 1000,
                ours_mean / peer_mean);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Logging off, as in production without "logs_on": the wrapper then skips
  // building its log lines.
  cmLog_SetsLoaded().Post();
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/zvk_db_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  g_dir = pattern;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  std::error_code ec;
  // The error_code form does not throw, so a failed cleanup does not change the exit code.
  std::filesystem::remove_all(g_dir, ec);
  return 0;
}
