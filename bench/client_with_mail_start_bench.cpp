// links: zvk_client_api_with_email
//
// Start-up of the e-mail client core: ClientCreate on a folder whose
// "client_with_mail.db" holds 0, 10 or 100 e-mail accounts, then Update
// until INITIALIZED (the host's pump, as fast as it can call). The figure is
// the wall time from ClientCreate to INITIALIZED. Beside it, in the same
// run: the two key derivations ClientCreate does (the device-bound key,
// PBKDF2-HMAC-SHA3-512 with 16083 rounds, and the database key,
// PBKDF2-HMAC-SHA256 with 952 rounds), whose share of the start-up the table
// shows, and the peer: the same reads (version, settings, crash-report
// settings, account list, path counts) done directly with sqlite3 on the
// same file. The service library's own start (LibraryInit until its core is
// initialised) is shown too, since the client waits for it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "bench/client_with_mail_bench_support.h"
#include "client_api/client_api_entry.h"
#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "zvk_crypto/cryptopp_kdf.h"
#include "client_api_with_email/local_db_commands.h"
#include "zvk_base/format.h"

namespace {

using xClientWithEmail::iClient;

std::string MakeFolder() {
  char pattern[] = "/tmp/zvk-mail-start-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made != nullptr ? std::string(made) : std::string();
}

void RemoveFolder(const std::string& folder) {
  if (!folder.empty()) static_cast<void>(eFileName::RemoveDirectory(folder, true));
}

// A folder whose database holds `accounts` accounts.
bool Prepare(const std::string& folder, int accounts) {
  iClient* client = zvk_bench::StartMailClient(folder);
  if (client == nullptr) return false;
  auto& full = *static_cast<xClientWithEmail::eClient*>(client);
  for (int i = 0; i < accounts; ++i) {
    xClientWithEmail::eEmailAccountSettings account(
        xEmail::SMTP_IMAP, format("user%1%@example.com") % i, "", full.EncipherToHex("secret"),
        {"imap.example.com", 993}, {"smtp.example.com", 465}, false);
    full.DB().Push(MakeReferenced<xClientWithEmail::eDBEmailAccountInsert>(account, nullptr).get());
  }
  while (!full.DB().IsEmpty()) client->Update();
  return xClientWithEmail::ClientDestroy(&client);
}

void BM_ClientStart(benchmark::State& state) {
  const std::string folder = MakeFolder();
  if (!Prepare(folder, static_cast<int>(state.range(0)))) {
    state.SkipWithError("preparing the folder failed");
    RemoveFolder(folder);
    return;
  }
  for (auto _ : state) {
    iClient* client = zvk_bench::StartMailClient(folder);
    state.PauseTiming();
    if (client == nullptr) {
      state.SkipWithError("start-up failed");
      state.ResumeTiming();
      break;
    }
    static_cast<void>(xClientWithEmail::ClientDestroy(&client));
    state.ResumeTiming();
  }
  RemoveFolder(folder);
}

void BM_KeyDerivation(benchmark::State& state) {
  const std::string salt = "0123456789abcdef0123456789abcdef";
  for (auto _ : state) {
    const std::string device = xCrypt::DeriveKey(
        static_cast<unsigned>(xClientWithEmail::g_deviceIdLength.Value()),
        xClientWithEmail::g_devicePassPhrase.Value(), salt, xCrypt::kDeriveStrong);
    benchmark::DoNotOptimize(xCrypt::DeriveKey(32, device, xClientWithEmail::g_dbKeySalt.Value(),
                                               xCrypt::kDeriveFast));
  }
}

// The part of the start-up that is the service library's own: LibraryInit
// until its core reports initialised.
void BM_ServiceLibraryStart(benchmark::State& state) {
  const std::string folder = MakeFolder();
  for (auto _ : state) {
    xRD::iCore* core = nullptr;
    if (xRD::LibraryInit(folder, 1, "bench", core) != 0) {
      state.SkipWithError("LibraryInit failed");
      break;
    }
    while (!core->IsInitialized()) std::this_thread::yield();
    state.PauseTiming();
    static_cast<void>(xRD::LibraryDone(core));
    state.ResumeTiming();
  }
  RemoveFolder(folder);
}

void BM_BareSQLiteLoad(benchmark::State& state) {
  const std::string folder = MakeFolder();
  if (!Prepare(folder, static_cast<int>(state.range(0)))) {
    state.SkipWithError("preparing the folder failed");
    RemoveFolder(folder);
    return;
  }
  const std::string path = folder + "/client_with_mail.db";
  const char* reads[] = {"SELECT * FROM version;", "SELECT * FROM settings;",
                         "SELECT * FROM crash_report_settings;",
                         "SELECT email, type FROM email_accounts;",
                         "SELECT email, imap_path, COUNT(*) FROM cryptomail_imap_pathes_cache "
                         "GROUP BY email, imap_path;"};
  for (auto _ : state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      state.SkipWithError("open failed");
      sqlite3_close(db);
      break;
    }
    for (const char* sql : reads) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
          benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
        }
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
  }
  RemoveFolder(folder);
}

BENCHMARK(BM_ClientStart)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyDerivation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceLibraryStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSQLiteLoad)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    const double kdf = r.RealTime("BM_KeyDerivation");
    std::printf("\nClientCreate to INITIALIZED, ms (key derivation: %.2f ms, service library "
                "start alone: %.2f ms)\n",
                kdf, r.RealTime("BM_ServiceLibraryStart"));
    std::printf("  accounts   client start   key derivation share   bare sqlite3 reads\n");
    for (int accounts : {0, 10, 100}) {
      const double start = r.RealTime(format("BM_ClientStart/%1%") % accounts);
      const double bare = r.RealTime(format("BM_BareSQLiteLoad/%1%") % accounts);
      std::printf("  %8d   %12.2f   %19.1f %%   %18.3f\n", accounts, start,
                  start > 0 ? 100.0 * kdf / start : 0.0, bare);
    }
  });
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
