// links: transport_tcp
//
// Decoding a backlog of 10,000 small frames held in one receive buffer, as a
// connection's receive steps do (at most "zvk_transport_tcp_msgProcessorOneTimeLimit"
// = 10 messages per step), three ways in the same run:
//  - Backlog:       the frame reader: frame headers looked at in place, the
//                   frames of a step copied out once and decoded from there;
//  - CopyPerFrame:  every decode copies all buffered bytes into a scratch
//                   stream first (the backlog is copied again for every frame);
//  - OneByOne:      each frame is written to the buffer and decoded before
//                   the next one arrives (no backlog at all).
// Each figure is frames per second; a table at the end puts them side by
// side with the per-frame cost relative to OneByOne.
//
// LargeFrame: one 15 MiB note arriving in pieces of the given size (as a
// slow peer sends it) into a fresh receive buffer, with a receive step
// (a frame reader looking for a complete frame) after every piece, until
// the note is decoded; the argument 15 MiB is the whole frame in one write.
// The second table gives the cost of each against that one write.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "zvk_io/stream_memory.h"
#include "transport_tcp/tcp_frame_reader.h"
#include "transport_tcp/tcp_socket_buffer.h"
#include "transport_tcp/tcp_system_msgs.h"
#include "bench/bench_support.h"
#include "testing/tcp_test_protocol.h"

namespace {

constexpr int kFrames = 10000;
constexpr int kPerStep = 10;

// 10,000 small frames: notes with a short text, a version and a ping in
// every 100.
const std::vector<std::string>& Frames() {
  static const std::vector<std::string> frames = [] {
    std::vector<std::string> out;
    tcp_test::eTestEncoder encoder;
    for (int i = 0; i < kFrames; ++i) {
      xDer::eMsg* msg;
      if (i % 100 == 0) {
        auto* v = new xDer::eMsgSystemProtocolVersion;
        v->version = 2;
        msg = v;
      } else if (i % 100 == 50) {
        msg = new xDer::eMsgSystemPing;
      } else {
        auto* note = new tcp_test::eMsgTestNote;
        note->id = i;
        note->text = "note " + std::to_string(i % 97);
        msg = note;
      }
      IO::eMemoryStream_t stream(32);
      encoder.Encode(msg, stream);
      msg->Release();
      out.push_back(stream.ToStdString());
    }
    return out;
  }();
  return frames;
}

const std::string& Backlog() {
  static const std::string all = [] {
    std::string s;
    for (const std::string& f : Frames()) s += f;
    return s;
  }();
  return all;
}

void Fill(xTCP::eSocketBufferIncome& buffer, const std::string& bytes) {
  buffer.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void Report(benchmark::State& state, int64_t frames) {
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(frames);
}

void BM_Backlog(benchmark::State& state) {
  const std::string& backlog = Backlog();
  tcp_test::eTestEncoder encoder;
  xTCP::eSocketBufferIncome buffer;
  int64_t frames = 0;
  for (auto _ : state) {
    Fill(buffer, backlog);
    int decoded = 0;
    while (buffer.GetStored() != 0) {
      xTCP::eFrameReader reader(buffer, encoder, kPerStep);
      xTCP::eMsg* msg = nullptr;
      while (reader.Next(msg) && msg != nullptr) {
        ++decoded;
        msg->Release();
      }
      if (reader.IsFailed() || reader.GetDecoded() == 0) break;
    }
    if (decoded != kFrames) {
      state.SkipWithError("backlog decode failed");
      break;
    }
    frames += decoded;
  }
  Report(state, frames);
}

void BM_CopyPerFrame(benchmark::State& state) {
  const std::string& backlog = Backlog();
  tcp_test::eTestEncoder encoder;
  xTCP::eSocketBufferIncome buffer;
  IO::eMemoryStream_t scratch(256);
  int64_t frames = 0;
  for (auto _ : state) {
    Fill(buffer, backlog);
    int decoded = 0;
    while (buffer.GetStored() > encoder.GetMinHeaderSize()) {
      scratch.Seek(0);
      scratch.SetEnd();
      buffer.CopyTo(buffer.GetStored(), scratch);
      uint32_t consumed = 0;
      xTCP::eMsg* msg = nullptr;
      if (!encoder.Decode(scratch, consumed, msg) || msg == nullptr) break;
      ++decoded;
      msg->Release();
      buffer.Skip(consumed);
    }
    if (decoded != kFrames) {
      state.SkipWithError("copy-per-frame decode failed");
      break;
    }
    frames += decoded;
  }
  Report(state, frames);
}

void BM_OneByOne(benchmark::State& state) {
  const std::vector<std::string>& all = Frames();
  tcp_test::eTestEncoder encoder;
  xTCP::eSocketBufferIncome buffer;
  int64_t frames = 0;
  for (auto _ : state) {
    int decoded = 0;
    for (const std::string& frame : all) {
      Fill(buffer, frame);
      xTCP::eFrameReader reader(buffer, encoder, kPerStep);
      xTCP::eMsg* msg = nullptr;
      while (reader.Next(msg) && msg != nullptr) {
        ++decoded;
        msg->Release();
      }
    }
    if (decoded != kFrames) {
      state.SkipWithError("one-by-one decode failed");
      break;
    }
    frames += decoded;
  }
  Report(state, frames);
}

const std::string& LargeFrame() {
  static const std::string frame = [] {
    auto* note = new tcp_test::eMsgTestNote;
    note->id = 15;
    note->text.assign(15u << 20, 'L');
    tcp_test::eTestEncoder encoder;
    IO::eMemoryStream_t stream(note->text.size() + 64);
    encoder.Encode(note, stream);
    note->Release();
    return stream.ToStdString();
  }();
  return frame;
}

constexpr int kLargePieces[] = {15 << 20, 65536, 4096, 1024};

void BM_LargeFrame(benchmark::State& state) {
  const std::string& frame = LargeFrame();
  const size_t piece = static_cast<size_t>(state.range(0));
  tcp_test::eTestEncoder encoder;
  for (auto _ : state) {
    xTCP::eSocketBufferIncome buffer;
    int decoded = 0;
    for (size_t at = 0; at < frame.size() && decoded == 0; at += piece) {
      const size_t n = std::min(piece, frame.size() - at);
      buffer.Write(frame.data() + at, static_cast<uint32_t>(n));
      xTCP::eFrameReader reader(buffer, encoder, kPerStep);
      xTCP::eMsg* msg = nullptr;
      while (reader.Next(msg) && msg != nullptr) {
        ++decoded;
        msg->Release();
      }
      if (reader.IsFailed()) break;
    }
    if (decoded != 1) {
      state.SkipWithError("large frame decode failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(frame.size()));
}

BENCHMARK(BM_Backlog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPerFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFrame)->Apply([](benchmark::internal::Benchmark* b) {
  for (int piece : kLargePieces) b->Arg(piece);
})->Unit(benchmark::kMillisecond);

// The three ways side by side.
void PrintTable(const zvk_bench::SideBySideReporter& reporter) {
  auto rate_of = [&](const std::string& name) { return reporter.Counter(name, "frames/s"); };
  const double base = rate_of("BM_OneByOne");
  std::printf("\n%-16s %14s %16s\n", "10,000 frames", "frames/s", "ns per frame");
  for (const char* name : {"BM_Backlog", "BM_CopyPerFrame", "BM_OneByOne"}) {
    const double rate = rate_of(name);
    std::printf("%-16s %14.0f %16.1f", name + 3, rate, rate > 0 ? 1e9 / rate : 0.0);
    if (base > 0 && rate > 0) std::printf("   (x%.2f of OneByOne)", rate / base);
    std::printf("\n");
  }
  const double whole = reporter.RealTime("BM_LargeFrame/" + std::to_string(kLargePieces[0]));
  std::printf("\n%-28s %12s\n", "one 15 MiB note, pieces of", "ms");
  for (int piece : kLargePieces) {
    const double ms = reporter.RealTime("BM_LargeFrame/" + std::to_string(piece));
    std::printf("%-28d %12.2f", piece, ms);
    if (whole > 0 && ms > 0) std::printf("   (x%.2f of one write)", ms / whole);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter(PrintTable);
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
