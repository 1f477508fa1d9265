// links: zvk_client_api_with_email
//
// Content set-up of a cryptomail body: 20 MB of HTML with comments, small
// inline images that stay and five 1 MB base64 images (with encoded line
// breaks) that leave the body. Ours is the scanner-based SetupContent; the
// peer is Python's `re` with the same four case-insensitive patterns on bytes
// (comments, img tags, the inline image inside a tag, encoded line breaks)
// and zlib's CRC-32 for the hashes. The Python side writes its body and
// images out once, and the table says whether they equal ours byte for byte.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "client_api_with_email/cryptomail_content.h"

namespace {

// The result is longer than bytes: each full run of 76 characters gains a five-character encoded
// break, so 1048576 characters get 13797 breaks and come to 1117561, within the extra tenth
// reserved.
std::string Base64Image(size_t bytes, char seed) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes + bytes / 10);
  size_t line = 0;
  for (size_t i = 0; i < bytes; ++i) {
    // 13 shares no factor with 64, so the walk passes through the whole alphabet before it
    // repeats. The seed only shifts the start, which makes the five images differ.
    out += kAlphabet[(i * 13 + static_cast<size_t>(seed)) % 64];
    if (++line == 76) {
      out += "&#10;";
      line = 0;
    }
  }
  return out;
}

// Built on the first call and shared from then on, so the timed loop, the equality check and the
// file given to Python all use the same bytes.
const std::string& Html() {
  static const std::string html = [] {
    std::string text;
    text.reserve(21 << 20);
    text += "<html><head><style>p{margin:0}</style></head><body>\n";
    // 15 MB of text in five sections, each followed by one image of 1 MB of
    // base64 (plus its encoded line breaks): about 20 MB in all.
    const size_t chunk = (15u << 20) / 5;
    for (int image = 0; image < 5; ++image) {
      // Measured from the section's own start, so images already appended do not count against its
      // 3145728 bytes of text.
      const size_t until = text.size() + chunk;
      int n = 0;
      while (text.size() < until) {
        text += "<p class=\"line\">Quarterly figures, line " + std::to_string(n++) +
                ", with <b>bold</b> words &amp; a <a href=\"https://example.org/x?a=1\">link</a>.</p>\n";
        if (n % 50 == 0) text += "<!-- section " + std::to_string(n) + " --><img src=\"cid:logo\" width=\"20\">\n";
        // Upper case and single quotes exercise the case-insensitive match and the second quote
        // style; the data is far below the script's 51200-byte limit, so this image stays inline.
        if (n % 400 == 0) text += "<IMG alt=\"dot\" SRC='data:image/gif;base64,R0lGODlhAQABAAAAACw='>\n";
      }
      text += "<img width=\"640\" src=\"data:image/png;base64," +
              Base64Image(1u << 20, static_cast<char>('a' + image)) + "\" alt=\"chart\">\n";
    }
    text += "</body></html>\n";
    return text;
  }();
  return html;
}

struct eOurs {
  std::string body;
  xClientWithEmail::eEmbeddedImages images;
};

// An untimed run whose body and images are kept for the comparison with Python's output.
eOurs Ours() {
  xClientWithEmail::eCryptomailEncoder encoder(xBase::eAppType::DESKTOP_WINDOWS, "1");
  eOurs out;
  encoder.SetupContent(Html(), out.images);
  out.body = encoder.Html();
  return out;
}

void BM_ContentSetup_Ours(benchmark::State& state) {
  const std::string& html = Html();
  for (auto _ : state) {
    // Encoder and image list are new in each iteration, so no run starts with the images of the
    // one before.
    xClientWithEmail::eCryptomailEncoder encoder(xBase::eAppType::DESKTOP_WINDOWS, "1");
    xClientWithEmail::eEmbeddedImages images;
    encoder.SetupContent(html, images);
    // Any other count means a large image stayed in the body or a small one was taken out, and the
    // time would not be comparable.
    if (images.size() != 5) {
      state.SkipWithError("images not taken out");
      break;
    }
    benchmark::DoNotOptimize(encoder.Html().data());
  }
  // The value is the size of one body; the flag multiplies it by the iterations and divides by the
  // elapsed time.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(html.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ContentSetup_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Comments go first, so match offsets refer to the stripped text. The hash is taken after the
// breaks are removed and written low byte first: a CRC of 0x12345678 becomes 78563412. Both output
// files are written before the clock starts, and stdout carries only the mean seconds per set-up.
const char kPython[] = R"PY(
import re, sys, time, zlib
d = sys.argv[1]
html = open(d + '/html', 'rb').read()
comment = re.compile(rb'<!--[\w\W]*?-->', re.I)
img = re.compile(rb'<img[\w\W]+?\>', re.I)
src = re.compile(rb'src=["\'](data:image/([a-z0-9]*);base64,([^"\']*?))["\']', re.I)
breaks = re.compile(rb'(&#10;)|(&#13;)', re.I)
def setup():
    text = comment.sub(b'', html)
    out, images, last, n = [], [], 0, 0
    for m in img.finditer(text):
        s = src.search(m.group(0))
        if s and len(s.group(3)) > 51200:
            n += 1
            name = b'image%d.%s' % (n, s.group(2))
            data = breaks.sub(b'', s.group(3))
            h = zlib.crc32(data).to_bytes(4, 'little').hex().encode()
            out.append(text[last:m.start() + s.start(1)])
            out.append(b'cid:' + name + b'@' + h + b'.' + h)
            last = m.start() + s.end(1)
            images.append(h + b' ' + name + b' ' + data)
    out.append(text[last:])
    return b''.join(out), images
body, images = setup()
open(d + '/py_body', 'wb').write(body)
open(d + '/py_images', 'wb').write(b'\n'.join(images))
n, start = 0, time.perf_counter()
while time.perf_counter() - start < 2.0 or n < 3:
    setup()
    n += 1
print((time.perf_counter() - start) / n)
)PY";

bool WriteFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // also reports data that failed to flush.
  return std::fclose(f) == 0 && ok;
}

// A file that cannot be opened reads as empty, which then compares as different from our output.
std::string ReadFile(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

// Zero seconds means that no timing was obtained, and equal then says nothing.
struct ePeer {
  double seconds = 0;  // per set-up
  bool equal = false;
};

ePeer RunPython() {
  ePeer peer;
  char dir[] = "/tmp/cryptomail_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) return peer;
  const std::string d = dir;
  if (WriteFile(d + "/setup.py", kPython) && WriteFile(d + "/html", Html())) {
    const std::string command = "python3 " + d + "/setup.py " + d;
    if (FILE* p = popen(command.c_str(), "r")) {
      if (std::fscanf(p, "%lf", &peer.seconds) != 1) peer.seconds = 0;
      // Waits for the script to end, so our own run below does not compete with it.
      pclose(p);
    }
    const eOurs ours = Ours();
    // Laid out as the script writes py_images: hash, name and data separated by spaces, with a
    // newline between images and none at the end.
    std::string images;
    for (const auto& image : ours.images) {
      if (!images.empty()) images += '\n';
      images += image.hash + " " + image.file_name + " " + image.data;
    }
    peer.equal = ReadFile(d + "/py_body") == ours.body && ReadFile(d + "/py_images") == images;
  }
  // rmdir removes only an empty directory, so the files go first; names that were never created
  // are simply passed over.
  for (const char* f : {"setup.py", "html", "py_body", "py_images"}) unlink((d + "/" + f).c_str());
  rmdir(dir);
  return peer;
}

void PrintTable(const zvk_bench::SideBySideReporter& reporter) {
  const ePeer python = RunPython();
  double ours_ms = 0;  // the run's name carries its minimum time
  for (const auto& [name, figures] : reporter.runs()) {
    // Matched by prefix because of that suffix; without a matching run the time stays 0 and the
    // table shows 0.0.
    if (name.rfind("BM_ContentSetup_Ours", 0) == 0) ours_ms = figures.real_time;
  }
  const double mb = static_cast<double>(Html().size()) / 1e6;
  std::printf("\ncontent set-up, %.1f MB of HTML with five 1 MB images\n", mb);
  std::printf("%-22s %12s %10s\n", "", "ms per body", "MB/s");
  std::printf("%-22s %12.1f %10.1f\n", "ours (scanners)", ours_ms,
              ours_ms > 0 ? mb / (ours_ms / 1e3) : 0.0);
  std::printf("%-22s %12.1f %10.1f\n", "Python re", python.seconds * 1e3,
              python.seconds > 0 ? mb / python.seconds : 0.0);
  std::printf("output equal: %s\n", python.seconds > 0 ? (python.equal ? "yes" : "NO") : "python3 did not run");
}

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter(PrintTable);
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
