// links: zvk_client_api_with_email
//
// Conversion of an older "client_with_mail.db" at start-up: a "1.0.3" file
// (the first layout with an address cache; "1.0.2" files have none) holding
// one account and 10,000 address-cache rows goes from ClientCreate to
// INITIALIZED through the whole conversion chain from
// RDAccountActivityTableCreate on (the re-encoding of every key text is where
// the rows cost). Beside it, in the same run: the start-up of the converted
// file (no conversion), so that the conversion's own share shows, and the
// peer: the sqlite3 command line running the same SQL texts (BEGIN, the
// steps, the version stamp, COMMIT) on a copy of the same file, process start
// included.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "bench/client_with_mail_bench_support.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/db_converter.h"
#include "client_api_with_email/local_db_commands.h"
#include "testing/temp_dir.h"

namespace {

using xClientWithEmail::iClient;

constexpr int kAddressRows = 10000;

// The folder with its "1.0.3" file kept as fixture.db, and the SQL the
// converter runs on it (for the peer).
struct Fixture {
  zvk_testing::TempDir dir;
  std::string peer_sql;
  bool ok = false;

  std::string DB() const { return dir.path() + "/client_with_mail.db"; }
  std::string Template() const { return dir.path() + "/fixture.db"; }
  bool Restore() const {
    std::error_code code;
    std::filesystem::copy_file(Template(), DB(), std::filesystem::copy_options::overwrite_existing,
                               code);
    return !code;
  }
};

Fixture& TheFixture() {
  static Fixture* fixture = [] {
    auto* f = new Fixture;
    // The version's stored form needs this folder's key: a client built once
    // in the folder enciphers it.
    iClient* client = zvk_bench::StartMailClient(f->dir.path());
    if (client == nullptr) return f;
    auto& full = *static_cast<xClientWithEmail::eClient*>(client);
    const std::string stored = full.EncipherToHex("1.0.3");
    const std::string stamp = full.EncipherToHex("1.0.7");
    using namespace xClientWithEmail;
    f->peer_sql = "BEGIN IMMEDIATE;" + eDBRDAccountsActivityCreate(nullptr).BuildSQL() +
                  eDBConvertEmailSettings(nullptr).BuildSQL() +
                  eDBConvertUnhexStringsToHexStrings(nullptr).BuildSQL() +
                  eDBConvertEmailSettings107(nullptr).BuildSQL() +
                  eDBVersionUpdate(stamp, nullptr).BuildSQL() + "COMMIT;";
    if (!ClientDestroy(&client)) return f;
    std::remove(f->DB().c_str());
    const std::string sql =
        "CREATE TABLE version(version TEXT);INSERT INTO version VALUES('" + stored + "');"
        "CREATE TABLE settings(use_fingerprint INTEGER,drop_authorization_timeout INTEGER);"
        "INSERT INTO settings VALUES(0,86400);"
        "CREATE TABLE rd_accounts(service TEXT,email TEXT,type INTEGER);"
        "CREATE TABLE cryptomail_imap_pathes_cache(rd_link TEXT NOT NULL,email TEXT NOT NULL,"
        "imap_path TEXT,email_id INTEGER,PRIMARY KEY(rd_link,email));"
        "CREATE TABLE crash_report_settings(enabled INTEGER,only_with_wifi INTEGER,"
        "send_automatically INTEGER);INSERT INTO crash_report_settings VALUES(1,0,1);"
        "CREATE TABLE addresses_cache(email TEXT NOT NULL,address TEXT NOT NULL,name TEXT,"
        "PRIMARY KEY(email,address));"
        "CREATE TABLE email_accounts(email TEXT PRIMARY KEY,password TEXT,imap_server TEXT,"
        "imap_port INTEGER,imap_ssl INTEGER,smtp_server TEXT,smtp_port INTEGER,smtp_ssl INTEGER);"
        "INSERT INTO email_accounts VALUES('ann@mail.test','c1c2','imap.mail.test',993,1,"
        "'smtp.mail.test',465,1);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
        std::to_string(kAddressRows) +
        ") INSERT INTO addresses_cache SELECT 'ann@mail.test', 'contact'||i||'@x.test', "
        "'Contact '||i FROM n;";
    const auto made = zvk_testing::RunCommand("sqlite3 " + zvk_testing::ShellQuote(f->Template()) +
                                              " " + zvk_testing::ShellQuote(sql));
    f->ok = made.status == 0;
    return f;
  }();
  return *fixture;
}

void BM_ConvertAtStartUp(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ok) {
    state.SkipWithError("preparing the fixture failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (!f.Restore()) {
      state.SkipWithError("copying the fixture failed");
      break;
    }
    state.ResumeTiming();
    iClient* client = zvk_bench::StartMailClient(f.dir.path());
    state.PauseTiming();
    if (client == nullptr) {
      state.SkipWithError("start-up failed");
      state.ResumeTiming();
      break;
    }
    static_cast<void>(xClientWithEmail::ClientDestroy(&client));
    state.ResumeTiming();
  }
  state.counters["rows"] = kAddressRows;
}

void BM_StartUpConverted(benchmark::State& state) {
  Fixture& f = TheFixture();
  iClient* first = f.ok && f.Restore() ? zvk_bench::StartMailClient(f.dir.path()) : nullptr;
  if (first == nullptr || !xClientWithEmail::ClientDestroy(&first)) {
    state.SkipWithError("preparing the converted file failed");
    return;
  }
  for (auto _ : state) {
    iClient* client = zvk_bench::StartMailClient(f.dir.path());
    state.PauseTiming();
    if (client == nullptr) {
      state.SkipWithError("start-up failed");
      state.ResumeTiming();
      break;
    }
    static_cast<void>(xClientWithEmail::ClientDestroy(&client));
    state.ResumeTiming();
  }
}

void BM_Sqlite3Command(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ok) {
    state.SkipWithError("preparing the fixture failed");
    return;
  }
  const std::string script = f.dir.path() + "/convert.sql";
  if (!zvk_testing::WriteFile(script, f.peer_sql)) {
    state.SkipWithError("writing the script failed");
    return;
  }
  const std::string command = "sqlite3 -bail " + zvk_testing::ShellQuote(f.DB()) + " < " +
                              zvk_testing::ShellQuote(script);
  for (auto _ : state) {
    state.PauseTiming();
    if (!f.Restore()) {
      state.SkipWithError("copying the fixture failed");
      break;
    }
    state.ResumeTiming();
    if (zvk_testing::RunCommand(command).status != 0) {
      state.SkipWithError("sqlite3 failed");
      break;
    }
  }
}

BENCHMARK(BM_ConvertAtStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartUpConverted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite3Command)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    const double convert = r.RealTime("BM_ConvertAtStartUp/real_time");
    const double plain = r.RealTime("BM_StartUpConverted/real_time");
    std::printf("\n1.0.3 file with %d address-cache rows, ms\n", kAddressRows);
    std::printf("  start-up with conversion   %10.2f\n", convert);
    std::printf("  start-up, converted file   %10.2f\n", plain);
    std::printf("  conversion's share         %10.2f\n", convert - plain);
    std::printf("  sqlite3 command line       %10.2f\n", r.RealTime("BM_Sqlite3Command/real_time"));
  });
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
