// links: http
//
// Decoding a chunked HTTP response of 1, 5 and 10 MB of body (chunks of
// 8000 bytes, as a server streaming a large JSON answer sends them) that
// arrives in slices of 1 byte, of 1 KB, or whole. Each slice extends the
// received text, and the decoder is offered the whole text so far, as the
// transport does, until the response is complete.
//
// Beside it, in the same run, Python decodes the same bytes (written to a
// temporary folder) in the same slices: with h11 when the Debian package
// python3-h11 is installed (receive_data / next_event, the parser that
// Python HTTP clients build on), otherwise with http.client's HTTPResponse
// over a reader that hands out at most one slice per read. Python times its
// own decoding loop only. Its 1-byte runs take about a minute and a half
// together (h11 handles each byte in a few microseconds).
//
// The table at the end gives MB/s of response text and, per slice size, the
// time of 5 and 10 MB against 1 MB: 5.0 and 10.0 mean linear growth.
//
// Decoding in 1-byte slices is bound by the work per call, and grows
// linearly. Whole and in 1 KB slices, each body byte is copied once at many
// GB/s, so the figures follow the memory: past 5 MB the response and its body
// (about twice the size, more while the body grows) no longer fit in the
// caches, and 10 MB costs more than twice 5 MB, on both sides alike. A decoder
// that looked at old bytes again would instead cost thousands of times more
// in 1 KB slices than whole.
//
// Both processes keep freed memory instead of handing it back to the kernel
// (glibc's mmap and trim thresholds raised, here by mallopt and for Python
// by GLIBC_TUNABLES). Otherwise a body of 10 MB gets fresh pages in every
// round while 1 and 5 MB reuse kept ones, and the 10 MB figure measures the
// kernel's page faults (about 1.7 ns a byte here) rather than the decoding.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "bench/bench_support.h"
#include "http/http_msg.h"

namespace {

constexpr int kSizesMb[] = {1, 5, 10};
constexpr int kSlices[] = {1, 1024, 0};  // 0: the whole response at once
constexpr size_t kChunk = 8000;
// Freed blocks below 256 MB stay in the process, and its heap is trimmed
// only beyond 1 GB free.
constexpr int kMmapThreshold = 256 << 20;
constexpr int kTrimThreshold = 1 << 30;
constexpr char kKeepMemoryTunables[] =
    "glibc.malloc.mmap_threshold=268435456:glibc.malloc.trim_threshold=1073741824";

class eBenchRequest : public xHTTP::eMsgClient {
 public:
  eBenchRequest() : xHTTP::eMsgClient(1) {}
  const char* GetName() const override { return "M_BENCH"; }
};

char HexDigit(size_t v) { return "0123456789abcdef"[v & 15]; }

std::string Hex(size_t v) {
  std::string out;
  do {
    out.insert(out.begin(), HexDigit(v));
    v >>= 4;
  } while (v != 0);
  return out;
}

// The response text with `mb` MB of body.
std::string BuildResponse(int mb) {
  const size_t body = static_cast<size_t>(mb) << 20;
  const std::string unit = "{\"id\":\"AAMkAGI2TG93AAA=\",\"subject\":\"Quarterly figures\",\"size\":4096},";
  std::string data;
  while (data.size() < kChunk) data += unit;
  std::string out =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
      "Transfer-Encoding: chunked\r\nCache-Control: private\r\n\r\n";
  out.reserve(body + body / kChunk * 8 + 256);
  for (size_t sent = 0; sent < body; sent += kChunk) {
    const size_t n = std::min(kChunk, body - sent);
    out += Hex(n);
    out += "\r\n";
    out.append(data, 0, n);
    out += "\r\n";
  }
  out += "0\r\n\r\n";
  return out;
}

const std::string& Response(int mb) {
  static std::map<int, std::string> responses;
  std::string& text = responses[mb];
  if (text.empty()) text = BuildResponse(mb);
  return text;
}

std::string RunName(int mb, int slice) {
  return "BM_Decode_Ours/" + std::to_string(mb) + "/" + std::to_string(slice);
}

void BM_Decode_Ours(benchmark::State& state) {
  const int mb = static_cast<int>(state.range(0));
  const std::string_view text = Response(mb);
  const size_t slice = state.range(1) == 0 ? text.size() : static_cast<size_t>(state.range(1));
  for (auto _ : state) {
    eReferencedHolder<eBenchRequest> request = MakeReferenced<eBenchRequest>();
    uint32_t consumed = 0;
    int result = xHTTP::DECODE_MORE;
    for (size_t have = 0; result == xHTTP::DECODE_MORE && have < text.size();) {
      have = std::min(text.size(), have + slice);
      result = request->Decode(text.substr(0, have), consumed);
    }
    if (result != xHTTP::DECODE_DONE || consumed != text.size() ||
        request->content.size() != static_cast<size_t>(mb) << 20) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(request->content.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_Decode_Ours)
    ->ArgsProduct({{1, 5, 10}, {1, 1024, 0}})
    ->Unit(benchmark::kMillisecond);

// The Python side: argv[1] is the folder with the files "1", "5" and "10"
// (the responses); prints "<parser> <mb> <slice> <seconds> <bytes>" per case.
const char kPython[] = R"PY(
import io, sys, time
folder = sys.argv[1]
try:
    import h11
except ImportError:
    h11 = None

def decode_h11(data, step):
    c = h11.Connection(h11.CLIENT)
    c.send(h11.Request(method='GET', target='/items', headers=[('Host', 'bench.example')]))
    c.send(h11.EndOfMessage())
    body, at, done = [], 0, False
    while not done:
        c.receive_data(data[at:at + step])
        at += step
        while True:
            e = c.next_event()
            if e is h11.NEED_DATA:
                break
            if type(e) is h11.Data:
                body.append(e.data)
            elif type(e) is h11.EndOfMessage:
                done = True
                break
    return len(b''.join(body))

class Slices(io.RawIOBase):
    def __init__(self, data, step):
        self.data, self.at, self.step = data, 0, step
    def readable(self):
        return True
    def readinto(self, b):
        n = min(len(b), self.step, len(self.data) - self.at)
        b[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n

class Socket:
    def __init__(self, data, step):
        self.reader = io.BufferedReader(Slices(data, step))
    def makefile(self, mode):
        return self.reader

def decode_http_client(data, step):
    import http.client
    r = http.client.HTTPResponse(Socket(data, step), method='GET')
    r.begin()
    return len(r.read())

parser, decode = ('h11', decode_h11) if h11 else ('http.client', decode_http_client)
for mb in (1, 5, 10):
    data = open('%s/%d' % (folder, mb), 'rb').read()
    for slice_size in (1, 1024, 0):
        step = slice_size or len(data)
        n, start = 0, time.perf_counter()
        while True:
            got = decode(data, step)
            if got != mb << 20:
                raise SystemExit('decode failed: %d bytes' % got)
            n += 1
            if slice_size == 1 or (time.perf_counter() - start > 0.5 and n >= 3):
                break
        print(parser, mb, slice_size, (time.perf_counter() - start) / n, len(data))
        sys.stdout.flush()
)PY";

struct ePeerFigure {
  double seconds = 0;
  double bytes = 0;
};

bool WriteFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// The Debian interpreter first: its packages (python3-h11) are the ones
// scripts/install-deps.sh installs.
std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

std::map<std::pair<int, int>, ePeerFigure> RunPython(std::string& parser) {
  std::map<std::pair<int, int>, ePeerFigure> figures;
  char dir[] = "/tmp/http_decode_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) return figures;
  const std::string d = dir;
  bool written = WriteFile(d + "/decode.py", kPython);
  for (int mb : kSizesMb) written = written && WriteFile(d + "/" + std::to_string(mb), Response(mb));
  if (written) {
    std::fprintf(stderr, "Python decoding the same bytes ...\n");
    const std::string command = std::string("GLIBC_TUNABLES=") + kKeepMemoryTunables + " " +
                                Python() + " " + d + "/decode.py " + d;
    if (FILE* p = popen(command.c_str(), "r")) {
      char name[32];
      int mb = 0, slice = 0;
      double seconds = 0, bytes = 0;
      while (std::fscanf(p, "%31s %d %d %lf %lf", name, &mb, &slice, &seconds, &bytes) == 5) {
        parser = name;
        figures[{mb, slice}] = {seconds, bytes};
      }
      pclose(p);
    }
  }
  unlink((d + "/decode.py").c_str());
  for (int mb : kSizesMb) unlink((d + "/" + std::to_string(mb)).c_str());
  rmdir(dir);
  return figures;
}

const char* SliceName(int slice) { return slice == 1 ? "1 B" : slice == 1024 ? "1 KB" : "whole"; }

void PrintTable(const zvk_bench::SideBySideReporter& reporter) {
  std::string parser = "python";
  const auto python = RunPython(parser);
  std::printf("\nChunked response decoding, ours beside Python's %s (same bytes, same run)\n",
              parser.c_str());
  std::printf("%-6s %6s | %10s %10s | %10s %10s | %8s\n", "slices", "MB", "ours ms", "ours MB/s",
              "peer ms", "peer MB/s", "peer/ours");
  for (int slice : kSlices) {
    double ours_one = 0, peer_one = 0;
    std::string growth_ours, growth_peer;
    for (int mb : kSizesMb) {
      const double ms = reporter.RealTime(RunName(mb, slice));
      const double bytes = static_cast<double>(Response(mb).size());
      const auto it = python.find({mb, slice});
      const double peer_ms = it == python.end() ? 0 : it->second.seconds * 1e3;
      auto rate = [&](double t) { return t > 0 ? bytes / (t * 1e-3) / 1e6 : 0.0; };
      std::printf("%-6s %6d | %10.2f %10.1f | %10.2f %10.1f | %8.1f\n", SliceName(slice), mb, ms,
                  rate(ms), peer_ms, rate(peer_ms), ms > 0 ? peer_ms / ms : 0.0);
      if (mb == kSizesMb[0]) {
        ours_one = ms;
        peer_one = peer_ms;
      } else {
        char cell[64];
        std::snprintf(cell, sizeof cell, " %d MB %.1fx", mb, ours_one > 0 ? ms / ours_one : 0.0);
        growth_ours += cell;
        std::snprintf(cell, sizeof cell, " %d MB %.1fx", mb, peer_one > 0 ? peer_ms / peer_one : 0.0);
        growth_peer += cell;
      }
    }
    std::printf("%-6s growth against 1 MB: ours%s | peer%s\n", SliceName(slice), growth_ours.c_str(),
                growth_peer.c_str());
  }
  std::printf("(whole and 1 KB are bound by memory: past 5 MB the data leaves the caches)\n");
  if (python.empty()) std::printf("(python3 did not run)\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (mallopt(M_MMAP_THRESHOLD, kMmapThreshold) != 1 || mallopt(M_TRIM_THRESHOLD, kTrimThreshold) != 1) {
    std::fprintf(stderr, "mallopt failed: the large sizes will include page faults\n");
  }
  zvk_bench::SideBySideReporter reporter(PrintTable);
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
