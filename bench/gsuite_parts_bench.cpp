// links: zvk_email_gsuite
//
// Reading a 10 MB Gmail message resource (full format): the JSON parse and
// the depth-first walk over its part tree with the base64url decoding of
// every text body, ours (eJsonGetEmailAck) beside Python's json +
// base64.urlsafe_b64decode doing the same walk over the same bytes in the
// same run. The tree is a multipart/mixed of 40 multipart/alternative parts
// with two text/plain bodies of about 95 KB each, and an HTML body last, so
// every body is decoded before the HTML one ends the walk.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_gsuite/json_answers.h"

namespace {

std::string Body(const std::string& mime, size_t bytes, char seed) {
  std::string text;
  text.reserve(bytes);
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += "Line ";
    text += static_cast<char>('a' + (seed + i) % 26);
    text += " of a long mail body with some words in it, \xe2\x82\xac.\r\n";
  }
  text.resize(bytes);
  return R"({"mimeType":")" + mime + R"(","filename":"","headers":[],"body":{"size":)" +
         std::to_string(text.size()) + R"(,"data":")" + xCrypt::Base64UrlEncodeNoPadding(text) +
         "\"}}";
}

const std::string& Fixture() {
  static const std::string json = [] {
    std::string parts;
    for (int i = 0; i < 40; ++i) {
      if (!parts.empty()) parts += ',';
      parts += R"({"mimeType":"multipart/alternative","filename":"","body":{"size":0},"parts":[)" +
               Body("text/plain", 95000, static_cast<char>(i)) + "," +
               Body("text/plain", 95000, static_cast<char>(i + 1)) + "]}";
    }
    parts += "," + Body("text/html", 95000, 7);
    return R"({"id":"18c0ffee","threadId":"18c0ffee","internalDate":"1700000000000",)"
           R"("payload":{"mimeType":"multipart/mixed","filename":"","headers":[)"
           R"({"name":"Subject","value":"Big"},{"name":"From","value":"A <a@x.org>"}],)"
           R"("body":{"size":0},"parts":[)" +
           parts + "]}}";
  }();
  return json;
}

void BM_PartTree_Ours(benchmark::State& state) {
  const std::string& json = Fixture();
  for (auto _ : state) {
    xEmailGSuite::eJsonGetEmailAck ack;
    if (!ack.Parse(json) || ack.body_text.size() != 95000) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(ack.body_text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(json.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PartTree_Ours)->Unit(benchmark::kMillisecond);

// The same walk in Python; prints "<seconds per read> <bytes>".
const char kPython[] = R"PY(
import base64, json, sys, time
data = open(sys.argv[1], 'rb').read()
def walk(part, found):
    mime = part['mimeType']
    if 'text' in mime:
        if part['filename'] != '':
            return False
        body = part['body']
        if body['size'] == 0:
            return False
        d = body['data']
        found[0] = base64.urlsafe_b64decode(d + '=' * (-len(d) % 4))
        return mime == 'text/html'
    if 'multipart' in mime:
        for child in part['parts']:
            if walk(child, found):
                return True
    return False
def read():
    message = json.loads(data)
    found = [b'']
    walk(message['payload'], found)
    if len(found[0]) != 95000:
        raise SystemExit('walk failed')
n, start = 0, time.perf_counter()
while time.perf_counter() - start < 3.0 or n < 3:
    read()
    n += 1
print((time.perf_counter() - start) / n, len(data))
)PY";

bool WriteFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// Seconds per read and bytes of the Python side; 0 when it did not run.
void RunPython(double& seconds, double& bytes) {
  seconds = bytes = 0;
  char dir[] = "/tmp/gsuite_parts_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  const std::string d = dir;
  if (WriteFile(d + "/reader.py", kPython) && WriteFile(d + "/message.json", Fixture())) {
    const std::string command = "python3 " + d + "/reader.py " + d + "/message.json";
    if (FILE* p = popen(command.c_str(), "r")) {
      if (std::fscanf(p, "%lf %lf", &seconds, &bytes) != 2) seconds = bytes = 0;
      pclose(p);
    }
  }
  unlink((d + "/reader.py").c_str());
  unlink((d + "/message.json").c_str());
  rmdir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    double seconds = 0, bytes = 0;
    RunPython(seconds, bytes);
    const double ours_ms = r.RealTime("BM_PartTree_Ours");
    const double size = static_cast<double>(Fixture().size());
    std::printf("\n%-34s %12s %10s\n", "10 MB part tree (json + base64url)", "ms/read", "MB/s");
    std::printf("%-34s %12.1f %10.1f\n", "ours (nlohmann-json, Crypto++)", ours_ms,
                ours_ms > 0 ? size / 1e6 / (ours_ms / 1e3) : 0.0);
    std::printf("%-34s %12.1f %10.1f\n", "Python json + base64", seconds * 1e3,
                seconds > 0 ? bytes / 1e6 / seconds : 0.0);
    if (seconds == 0) std::printf("(python3 did not run)\n");
  });
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
