// links: zvk_cfs
//
// Throughput of the encrypted file streams: 100 MiB written through a write
// stream and read back through a read stream (64 KiB requests, all queued at
// once, the owner calling Update in a loop), beside bare Crypto++
// Twofish-CTR over the same 100 MiB in the same run: once in memory only, and
// once with each 64 KiB chunk written to a file with pwrite(2), which is the
// same work without the streams' queues, events and worker thread.
//
// The stream figures are taken with the default settings (one request per
// worker step, a control pass every 100 ms) and with more requests per step
// and a shorter pass period, since a busy worker naps about a millisecond
// between steps. A table at the end puts the figures side by side in MB/s
// (10^6 bytes per second).
#include <benchmark/benchmark.h>
#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cfs/cfs_control.h"
#include "cfs/cfs_settings.h"
#include "bench/bench_support.h"
#include "zvk_base/thread.h"

namespace {

constexpr uint32_t kChunk = 64 * 1024;
constexpr uint32_t kTotal = 100u << 20;
constexpr uint32_t kChunks = kTotal / kChunk;
const std::string kKey(32, '\x5C');
const CryptoPP::byte kZeroIV[16] = {};

// A private folder for the benchmark files, removed at exit.
class BenchFolder {
 public:
  BenchFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/cfs_bench_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~BenchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

// The 100 MiB of plaintext, as the 64 KiB buffers that requests carry.
const std::vector<eReferencedHolder<xCFS::eBuffer>>& PlainChunks() {
  static const std::vector<eReferencedHolder<xCFS::eBuffer>> chunks = [] {
    std::vector<eReferencedHolder<xCFS::eBuffer>> out;
    uint32_t state = 12345;
    for (uint32_t i = 0; i < kChunks; ++i) {
      auto buffer = MakeReferenced<xCFS::eBuffer>(kChunk);
      for (uint32_t j = 0; j < kChunk; ++j) {
        state = state * 1103515245u + 12345u;
        buffer->GetData()[j] = static_cast<uint8_t>(state >> 16);
      }
      out.push_back(std::move(buffer));
    }
    return out;
  }();
  return chunks;
}

// ---- bare Crypto++ ----

void CryptoPPMemory(benchmark::State& state) {
  const auto& chunks = PlainChunks();
  std::vector<uint8_t> out(kChunk);
  for (auto _ : state) {
    CryptoPP::CTR_Mode<CryptoPP::Twofish>::Encryption mode;
    mode.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(kKey.data()), 32, kZeroIV);
    for (const auto& chunk : chunks) {
      mode.ProcessData(out.data(), chunk->GetData(), kChunk);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

void CryptoPPToFile(benchmark::State& state) {
  const auto& chunks = PlainChunks();
  const std::string path = Folder().path() + "/bare.res";
  std::vector<uint8_t> out(kChunk);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      state.SkipWithError("open failed");
      break;
    }
    CryptoPP::CTR_Mode<CryptoPP::Twofish>::Encryption mode;
    mode.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(kKey.data()), 32, kZeroIV);
    off_t offset = 0;
    for (const auto& chunk : chunks) {
      mode.ProcessData(out.data(), chunk->GetData(), kChunk);
      if (::pwrite(fd, out.data(), kChunk, offset) != static_cast<ssize_t>(kChunk)) {
        state.SkipWithError("pwrite failed");
        break;
      }
      offset += kChunk;
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

// ---- the streams ----

class CountingHandler : public xCFS::eStreamCallbacksHandler {
 public:
  void OnStreamOpened(xCFS::eStream*, int result, bool, uint32_t) override {
    if (result != 0) ++failures;
  }
  void OnStreamWritten(xCFS::eStream*, int result, int, xCFS::eBuffer*, uint32_t) override {
    ++done;
    if (result != 0) ++failures;
  }
  void OnStreamRead(xCFS::eStream*, int result, int, xCFS::eBuffer*, uint32_t) override {
    ++done;
    if (result != 0) ++failures;
  }
  uint32_t done = 0;
  uint32_t failures = 0;
};

// Runs the owner's loop until `done` holds (or a minute passed).
template <class Done>
bool Drive(xCFS::eControl& control, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    control.Update();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Streams 100 MiB in one direction. Args: requests per worker step, control
// pass period in milliseconds.
void Streams(benchmark::State& state, bool is_read) {
  const int old_requests = xCFS::g_streamUpdateStepProcessRequestsCountMax.Value();
  const float old_period = xCFS::g_controlUpdatePeriod.Value();
  xCFS::g_streamUpdateStepProcessRequestsCountMax.Set(static_cast<int>(state.range(0)));
  xCFS::g_controlUpdatePeriod.Set(static_cast<float>(state.range(1)) / 1000.0f);

  const auto& chunks = PlainChunks();
  std::vector<eReferencedHolder<xCFS::eBuffer>> targets;
  if (is_read) {
    for (uint32_t i = 0; i < kChunks; ++i) targets.push_back(MakeReferenced<xCFS::eBuffer>(kChunk));
  }
  eThreadPool pool(16);
  CountingHandler handler;
  {
    xCFS::eControlWinFileStorage control("bench", 10.0f, 4, 0.7f, 5, 300, 20.0f, &pool,
                                         Folder().path() + "/");
    const bool have_file = std::filesystem::exists(Folder().path() + "/stream.res");
    if (is_read && !have_file) {
      // The read benchmark needs a file: write one first.
      auto writer = AdoptRef(
          control.OpenStream(&handler, false, "stream.res", kKey, 0, kTotal));
      for (uint32_t i = 0; i < kChunks; ++i) writer->AddRequest(chunks[i].get(), static_cast<int>(i));
      Drive(control, [&] { return handler.done == kChunks; });
      control.CloseStream(writer.get());
      writer = nullptr;
      Drive(control, [&] { return control.IsIdle(); });
      handler.done = 0;
    }
    for (auto _ : state) {
      handler.done = 0;
      auto stream = AdoptRef(control.OpenStream(&handler, is_read, "stream.res", kKey, 0, kTotal));
      if (stream == nullptr) {
        state.SkipWithError("OpenStream failed");
        break;
      }
      for (uint32_t i = 0; i < kChunks; ++i) {
        stream->AddRequest(is_read ? targets[i].get() : chunks[i].get(), static_cast<int>(i));
      }
      const bool finished = Drive(control, [&] { return handler.done == kChunks; });
      control.CloseStream(stream.get());
      stream = nullptr;
      Drive(control, [&] { return control.IsIdle(); });
      if (!finished || handler.failures != 0) {
        state.SkipWithError("stream failed");
        break;
      }
    }
    control.Stop();
  }
  pool.StopAll();
  if (is_read) {
    // The last read must give the plaintext back.
    if (std::memcmp(targets.back()->GetData(), chunks.back()->GetData(), kChunk) != 0) {
      state.SkipWithError("read back other bytes");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
  xCFS::g_streamUpdateStepProcessRequestsCountMax.Set(old_requests);
  xCFS::g_controlUpdatePeriod.Set(old_period);
}

void StreamWrite(benchmark::State& state) { Streams(state, false); }
void StreamRead(benchmark::State& state) { Streams(state, true); }

BENCHMARK(CryptoPPMemory)->Name("CryptoPP/memory")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(CryptoPPToFile)->Name("CryptoPP/pwrite")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(StreamWrite)
    ->Name("Streams/write")
    ->Args({1, 100})
    ->Args({16, 100})
    ->Args({16, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(StreamRead)
    ->Name("Streams/read")
    ->Args({1, 100})
    ->Args({16, 100})
    ->Args({16, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // MB/s of the run of that name (or the first run under it).
  auto rate = [&](const std::string& name) {
    return reporter.Counter(name, "bytes_per_second", true) / 1e6;
  };
  const double memory = rate("CryptoPP/memory");
  const double bare_file = rate("CryptoPP/pwrite");
  std::printf("\n100 MiB Twofish-256-CTR in 64 KiB chunks, MB/s\n");
  std::printf("%-34s %10s %12s %12s\n", "", "MB/s", "% of C++ mem", "% of C++ file");
  std::printf("%-34s %10.0f %11.0f%% %11s\n", "Crypto++ in memory", memory, 100.0, "");
  std::printf("%-34s %10.0f %11.0f%% %11.0f%%\n", "Crypto++ + pwrite(2), one thread", bare_file,
              memory > 0 ? 100.0 * bare_file / memory : 0.0, 100.0);
  const struct {
    const char* label;
    const char* name;
  } rows[] = {
      {"streams write, defaults (1, 100ms)", "Streams/write/1/100"},
      {"streams write, 16 per step, 100ms", "Streams/write/16/100"},
      {"streams write, 16 per step, 10ms", "Streams/write/16/10"},
      {"streams read, defaults (1, 100ms)", "Streams/read/1/100"},
      {"streams read, 16 per step, 100ms", "Streams/read/16/100"},
      {"streams read, 16 per step, 10ms", "Streams/read/16/10"},
  };
  for (const auto& row : rows) {
    const double ours = rate(row.name);
    std::printf("%-34s %10.0f %11.0f%% %11.0f%%\n", row.label, ours,
                memory > 0 ? 100.0 * ours / memory : 0.0,
                bare_file > 0 ? 100.0 * ours / bare_file : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
