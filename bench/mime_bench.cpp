// links: zvk_email_base
//
// Encoding and decoding a 1 MB message: our MIME encoder and decoder beside
// Python's `email` package (policy default) in the same run. The message is
// an HTML part of about 600 KB (already quoted-printable, as the encoder
// takes it) and two inline images of about 200 KB of base64 each, with a
// non-ASCII subject and ten recipients. Python encodes the same fields with
// EmailMessage.as_bytes() and parses our text with BytesParser, reading the
// same header fields. The table at the end puts both side by side, in
// messages per second and MB/s of message text.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "zvk_email_base/mime_decoder.h"
#include "zvk_email_base/mime_encoder.h"

namespace {

// Appends whole units until the size is reached, then cuts to exactly `bytes`: Repeat("abc", 5)
// gives "abcab". `unit` must not be empty, or the loop would not end.
std::string Repeat(const std::string& unit, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  out.resize(bytes);
  return out;
}

// Each line is 76 characters, the MIME limit for base64, plus CRLF. Lines are not cut, so the
// result can exceed `bytes`: 204800 asked gives 2626 lines of 78, or 204828 bytes.
std::string Base64Lines(size_t bytes) {
  std::string line =
      Repeat("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChw", 76);
  std::string out;
  while (out.size() < bytes) out += line + "\r\n";
  return out;
}

// The sender, recipients, subject and extra header are written out again in kPython's encode(); a
// change here needs the same change there to keep the comparison even.
xEmail::eEmailMessage Message() {
  xEmail::eEmailMessage m;
  m.from = xEmail::eEmailBox("Алиса Отправитель", "alice@example.org");
  // BM_Decode_Ours and the Python decode() both check for exactly ten recipients.
  for (int i = 0; i < 10; ++i) {
    const std::string number = std::to_string(i);
    std::string address = "r";
    address += number;
    address += "@example.com";
    m.to.emplace_back("Recipient " + number, address);
  }
  m.subject = "Привет! Защищённое сообщение с длинной темой";
  m.char_set = "utf-8";
  m.is_html = true;
  std::string html;
  // The unit is quoted-printable: "=" before CRLF is a soft line break and "=3D" stands for "=".
  // Only whole units are added, with no final cut, so no escape is split.
  while (html.size() < 600 * 1024) {
    html +=
        "<p>Line of the message body with some text and a link to=\r\n"
        " https://example.org/resource?id=3D12345 and more text.</p>=\r\n";
  }
  m.text = html;
  m.attaches = {{"logo.png", Base64Lines(200 * 1024), "logo", 150000},
                {"seal.png", Base64Lines(200 * 1024), "seal", 150000}};
  m.header_properties = {{"x-quorvexlink", "swc://v1_0a1b2c3d4e5f"}};
  return m;
}

// Built on the first call and then shared by the encoder, FixtureText and RunPython; the reference
// stays valid until the program exits.
const xEmail::eEmailMessage& Fixture() {
  static const xEmail::eEmailMessage message = Message();
  return message;
}

// Our encoder's output, made once. Both decoders parse this same text, so their byte counts agree.
const std::string& FixtureText() {
  static const std::string text = xEmail::MimeMessageText(Fixture());
  return text;
}

void BM_Encode_Ours(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    // A new encoder for each iteration, so its construction is timed and no text carries over from
    // the previous message.
    xEmail::eMimeEncoder encoder;
    encoder.Encode(Fixture());
    bytes = encoder.text.size();
    benchmark::DoNotOptimize(encoder.text.data());
  }
  // ReportRuns looks this counter up by the name "bytes" and leaves out a run without it.
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Decode_Ours(benchmark::State& state) {
  // Fetched before the loop, which keeps the encoding out of the decode time.
  const std::string& text = FixtureText();
  for (auto _ : state) {
    xEmail::eMimeDecoder decoder;
    // Checking the recipient count as well keeps a decode that reports success but loses addresses
    // from giving a figure.
    if (!decoder.Decode(text) || decoder.header.to.size() != 10) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(decoder.content.data());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

// Finalize rebuilds these names as "BM_" + "Encode" or "Decode" + "_Ours", so renaming a function
// empties its row.
BENCHMARK(BM_Encode_Ours);
BENCHMARK(BM_Decode_Ours);

// The Python side: reads the HTML, the two images and our message text from
// files, times each operation for about two seconds and prints
// "encode <seconds per message> <bytes>" and "decode <seconds> <bytes>".
const char kPython[] = R"PY(
import sys, time
from email import policy
from email.message import EmailMessage
from email.parser import BytesParser
from email.headerregistry import Address
d = sys.argv[1]
html = open(d + '/html', 'rb').read().decode()
images = [open(d + '/img1', 'rb').read().decode(), open(d + '/img2', 'rb').read().decode()]
ours = open(d + '/message', 'rb').read()
def encode():
    m = EmailMessage(policy=policy.default)
    m['From'] = Address('Алиса Отправитель', addr_spec='alice@example.org')
    m['To'] = [Address('Recipient %d' % i, addr_spec='r%d@example.com' % i) for i in range(10)]
    m['Subject'] = 'Привет! Защищённое сообщение с длинной темой'
    m['x-quorvexlink'] = 'swc://v1_0a1b2c3d4e5f'
    m.set_content(html, subtype='html', cte='quoted-printable')
    for n, img in enumerate(images):
        m.add_related(img.encode(), maintype='image', subtype='png', cid='<img%d>' % n,
                      filename='img%d.png' % n, disposition='inline')
    return m.as_bytes()
def decode():
    m = BytesParser(policy=policy.default).parsebytes(ours)
    fields = (m['subject'], m['from'].addresses, m['to'].addresses, m['date'].datetime,
              m['message-id'], m.get_payload())
    if len(fields[2]) != 10: raise SystemExit('decode failed')
    return len(ours)
for name, op in (('encode', encode), ('decode', decode)):
    n, size, start = 0, 0, time.perf_counter()
    while time.perf_counter() - start < 2.0 or n < 3:
        out = op()
        size = out if isinstance(out, int) else len(out)
        n += 1
    print(name, (time.perf_counter() - start) / n, size)
)PY";

// Zero seconds means no measurement; the table then prints rates of 0 instead of dividing.
struct Figure {
  double seconds = 0;  // per message
  double bytes = 0;
};

bool WriteFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose comes first so the file is closed even after a short write. Its result counts because
  // buffered data may fail to reach the disk only at that point.
  return std::fclose(f) == 0 && ok;
}

// Writes the inputs to a new temporary folder, runs the script on them and collects its lines by
// operation name. Returns an empty map if the folder, a file or the script fails before any line
// is read.
std::map<std::string, Figure> RunPython() {
  std::map<std::string, Figure> figures;
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/mime_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) return figures;
  const std::string d = dir;
  const xEmail::eEmailMessage& m = Fixture();
  if (WriteFile(d + "/reader.py", kPython) && WriteFile(d + "/html", m.text) &&
      WriteFile(d + "/img1", m.attaches[0].attach) &&
      WriteFile(d + "/img2", m.attaches[1].attach) && WriteFile(d + "/message", FixtureText())) {
    const std::string command = "python3 " + d + "/reader.py " + d;
    if (FILE* p = popen(command.c_str(), "r")) {
      char name[32];
      double seconds = 0, bytes = 0;
      // "encode 0.02 1000000" becomes figures["encode"] = {0.02, 1000000}. The width 31 leaves
      // room for the terminator in `name`, and the loop stops at the end of output or at a line of
      // another shape.
      while (std::fscanf(p, "%31s %lf %lf", name, &seconds, &bytes) == 3) {
        figures[name] = {seconds, bytes};
      }
      pclose(p);
    }
  }
  // rmdir removes only an empty folder, so this list must name every file written above. Unlinking
  // one that was never written just fails.
  for (const char* f : {"reader.py", "html", "img1", "img2", "message"})
    unlink((d + "/" + f).c_str());
  rmdir(dir);
  return figures;
}

class SideBySide : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const auto bytes = run.counters.find("bytes");
      if (bytes == run.counters.end()) continue;
      // The adjusted time is in the benchmark's own unit, nanoseconds by default, hence 1e-9 for
      // seconds. Giving a registration another Unit would make this factor wrong.
      ours_[run.benchmark_name()] = {run.GetAdjustedRealTime() * 1e-9, bytes->second};
    }
  }
  // Runs after the benchmarks are done, so the Python process does not compete with them for the
  // CPU.
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::map<std::string, Figure> python = RunPython();
    std::printf("\n%-8s %12s %10s %10s | %12s %10s %10s\n", "", "ours msg/s", "ours MB/s", "bytes",
                "Python msg/s", "Python MB/s", "bytes");
    for (const char* op : {"Encode", "Decode"}) {
      // A benchmark that was filtered out or failed has no entry, and operator[] supplies a zero
      // Figure.
      const Figure o = ours_[std::string("BM_") + op + "_Ours"];
      std::string key = op;
      // Lowers the first ASCII letter, 'E' (69) to 'e' (101), to match the names the script
      // prints.
      key[0] = static_cast<char>(key[0] + 32);
      const auto p = python.find(key);
      const Figure y = p == python.end() ? Figure{} : p->second;
      auto rate = [](const Figure& f) { return f.seconds > 0 ? 1.0 / f.seconds : 0.0; };
      // MB here is 10^6 bytes: 1000000 bytes in 0.01 s gives 100 messages per second and 100 MB/s.
      auto mbps = [](const Figure& f) { return f.seconds > 0 ? f.bytes / f.seconds / 1e6 : 0.0; };
      std::printf("%-8s %12.1f %10.1f %10.0f | %12.1f %10.1f %10.0f\n", op, rate(o), mbps(o),
                  o.bytes, rate(y), mbps(y), y.bytes);
    }
    if (python.empty()) std::printf("(python3 with its email package did not run)\n");
  }

 private:
  std::map<std::string, Figure> ours_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SideBySide reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
