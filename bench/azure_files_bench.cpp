// links: zvk_azure_storage
//
// 64 MiB streamed into one stored file in 4 MiB ranges to the loopback
// Files stand-in (testing/azure_files_standin.sh, Python's http.server):
// through an asynchronous file stream (its operation chain, the cryptor's
// copy into the work buffer, the signed Put Range requests over cpprestsdk),
// and beside it in the same run by one `curl` command that sends the same 16
// Put Range requests (signed here beforehand with the same SharedKey code)
// over one connection. The table gives the wall time and MB/s of each.
//
// The stand-in comes from testing/azure_files_standin.h; its script is found
// through ZVK_SOURCE_DIR (the source tree), or beside the testing folder.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "platform/utf16.h"
#include "testing/azure_files_standin.h"
#include "testing/temp_dir.h"
#include "zvk_azure_storage/storage_base.h"
#include "zvk_azure_storage/storage_rest.h"

namespace {

constexpr uint32_t kRange = 4u * 1024 * 1024;
constexpr uint32_t kRanges = 16;
constexpr uint64_t kTotal = static_cast<uint64_t>(kRange) * kRanges;
const wchar_t* const kShare = L"bench";

zvk_testing::AzureFilesStandIn* g_files = nullptr;

std::wstring W(const std::string& text) { return platform::Utf8ToWide(text); }

void BM_OursStream(benchmark::State& state) {
  auto storage = MakeReferenced<xAzure::xAsync::eStorage>();
  if (!storage->InitByConnectionString(W(g_files->ConnectionString()))) {
    state.SkipWithError("set-up failed");
    return;
  }
  static_cast<void>(storage->CreateShare(kShare, 5, [](bool, const std::wstring&, uint64_t) {}));
  xAzure::xAsync::iFileStream* stream = storage->OpenFileStream(kShare, L"ours", 0, 0, "", 0);
  eReferencedHolder<xAzure::eBuffer> buffer = MakeReferenced<xAzure::eBuffer>();
  buffer->Reserve(kRange);
  std::memset(buffer->Block().Data(), 'o', kRange);
  for (auto _ : state) {
    std::atomic<uint32_t> done{0};
    std::atomic<bool> failed{false};
    stream->SetSize(static_cast<uint32_t>(kTotal), [&](bool ok, unsigned) {
      if (!ok) failed = true;
    });
    stream->Seek(0, [&](bool ok, unsigned) {
      if (!ok) failed = true;
    });
    for (uint32_t i = 0; i < kRanges; ++i) {
      stream->Write(buffer.get(), kRange, [&](bool ok, xAzure::eBuffer*, unsigned) {
        if (!ok) failed = true;
        ++done;
      });
    }
    while (done < kRanges) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (failed) state.SkipWithError("a step failed");
  }
  storage->CloseFileStream(stream);
  stream->Release();
  storage->Done();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_OursStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One curl command line with the 16 signed range PUTs, each after --next.
std::string CurlCommand(const xAzure::eStorageAccount& account, const std::string& chunk_file) {
  std::string command = "curl -s -f --http1.1";
  for (uint32_t i = 0; i < kRanges; ++i) {
    xAzure::eSignedRequest request;
    request.method = "PUT";
    request.path = "/" + std::string(zvk_testing::Azurite::kAccountName) + "/bench/curl";
    request.query = {{"comp", "range"}};
    request.content_length = kRange;
    const uint64_t start = static_cast<uint64_t>(i) * kRange;
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    request.headers = {{"x-ms-date", date},
                       {"x-ms-version", xAzure::kStorageVersion},
                       {"x-ms-range", "bytes=" + std::to_string(start) + "-" +
                                          std::to_string(start + kRange - 1)},
                       {"x-ms-write", "update"},
                       {"Content-Type", "application/octet-stream"}};
    if (i > 0) command += " --next";
    command += " -X PUT --data-binary @" + zvk_testing::ShellQuote(chunk_file);
    for (const auto& [name, value] : request.headers) {
      command += " -H " + zvk_testing::ShellQuote(name + ": " + value);
    }
    command += " -H " + zvk_testing::ShellQuote("Authorization: " +
                                                xAzure::SignSharedKey(account, request));
    command += " " + zvk_testing::ShellQuote(g_files->FileEndpoint() + "/bench/curl?comp=range");
  }
  return command + " >/dev/null";
}

void BM_PeerCurl(benchmark::State& state) {
  xAzure::eStorageAccount account;
  std::string error;
  if (!xAzure::ParseConnectionString(g_files->ConnectionString(), account, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto storage = MakeReferenced<xAzure::xSync::eStorage>();
  if (!storage->InitByConnectionString(W(g_files->ConnectionString())) ||
      !storage->CreateShare(kShare, 5) ||
      !storage->CreateFile(kShare, L"curl", static_cast<uint32_t>(kTotal))) {
    state.SkipWithError("set-up failed");
    return;
  }
  zvk_testing::TempDir dir;
  const std::string chunk = dir.Path("chunk");
  static_cast<void>(zvk_testing::WriteFile(chunk, std::string(kRange, 'c')));
  for (auto _ : state) {
    state.PauseTiming();
    const std::string command = CurlCommand(account, chunk);  // signing is not curl's work
    state.ResumeTiming();
    if (zvk_testing::RunCommand(command).status != 0) state.SkipWithError("curl failed");
  }
  storage->Done();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_PeerCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  zvk_testing::AzureFilesStandIn& files = zvk_testing::AzureFilesStandIn::Shared();
  if (!files.IsRunning()) {
    std::fprintf(stderr, "azure_files_standin.sh: %s\n", files.Error().c_str());
    return 1;
  }
  g_files = &files;
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    const double ours = r.RealTime("BM_OursStream/iterations:3/real_time");
    const double peer = r.RealTime("BM_PeerCurl/iterations:3/real_time");
    const auto mbs = [](double ms) { return ms > 0 ? (kTotal / 1e6) / (ms / 1000.0) : 0.0; };
    std::printf("\n64 MiB in 4 MiB range PUTs to the Files stand-in\n");
    std::printf("  %-24s %10.1f ms %8.1f MB/s\n", "file stream (ours)", ours, mbs(ours));
    std::printf("  %-24s %10.1f ms %8.1f MB/s\n", "curl, one connection", peer, mbs(peer));
  });
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
