// links: zvk_advanced crypto
//
// DER codec throughput on a message-sized record: 50 mixed fields (int32,
// int64, bool, float, text) and an array of 100 item records (int32, text,
// bool), encoded and decoded by our codec, beside the same tree through
// OpenSSL's generic sequences (i2d/d2i_ASN1_SEQUENCE_ANY, the nested
// sequences encoded and decoded level by level) in the same run. Each figure
// is messages per second and MB/s of encoded bytes; a table at the end puts
// the two side by side.
#include <benchmark/benchmark.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "zvk_advanced/der_record.h"
#include "zvk_io/stream_memory.h"
#include "bench/bench_support.h"

namespace {

// The field tags follow from these counts: 20, then 20 + 10 = 30, 35, 40 and 50.
// eMessage::ReadField and PrepareWrite hold those sums as plain numbers, so changing a count means
// changing them as well.
constexpr int kInt32Fields = 20;
constexpr int kInt64Fields = 10;
constexpr int kBoolFields = 5;
constexpr int kFloatFields = 5;
constexpr int kTextFields = 10;
constexpr int kItems = 100;

// One element of the message's array. WriteFields and ReadField must agree on the tags 0 to 2 and
// on the type behind each.
class eItem : public xDer::eASNConstruct {
 public:
  int32_t id = 0;
  std::string name;
  bool active = false;

  void WriteFields(IO::eStream& s) override {
    xDer::eInt32(id, 0).Encode(s);
    xDer::eString(name, 1).Encode(s);
    xDer::eBool(active, 2).Encode(s);
  }
  int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& consumed,
                uint32_t total) override {
    switch (h.GetTag()) {
      case 0: return xDer::DecodeInto<xDer::eInt32>(id, d, n, consumed);
      case 1: return xDer::DecodeInto<xDer::eString>(name, d, n, consumed);
      case 2: return xDer::DecodeInto<xDer::eBool>(active, d, n, consumed);
    }
    // Reached for a tag that WriteFields does not produce.
    return -1;
  }
};

// Fields 0-19 int32, 20-29 int64, 30-34 bool, 35-39 float, 40-49 text,
// 50 the array.
class eMessage : public xDer::eASNTranslatorCrypted {
 public:
  eMessage() : eASNTranslatorCrypted(1200, xDer::APPLICATION) {}

  int32_t i32[kInt32Fields] = {};
  int64_t i64[kInt64Fields] = {};
  bool flags[kBoolFields] = {};
  float reals[kFloatFields] = {};
  std::string texts[kTextFields];
  xDer::eASNArrayOf<eItem> items;

  // The array's number has to be the 50 that ReadField tests for, one past the last text field.
  void PrepareWrite() override { items.SetClassId(50); }
  void WriteFields(IO::eStream& s) override {
    // A single counter runs through all five loops, so their order fixes the tags: the first text
    // gets 20 + 10 + 5 + 5 = 40. Swapping two loops would break ReadField.
    uint32_t tag = 0;
    for (int32_t v : i32) xDer::eInt32(v, tag++).Encode(s);
    for (int64_t v : i64) xDer::eInt64(v, tag++).Encode(s);
    for (bool v : flags) xDer::eBool(v, tag++).Encode(s);
    for (float v : reals) xDer::eFloat(v, tag++).Encode(s);
    for (const std::string& v : texts) xDer::eString(v, tag++).Encode(s);
    items.Write(s);
  }
  int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& consumed,
                uint32_t total) override {
    // The limits are tested in rising order, so each subtraction gives an index inside its array.
    // Tag 33, for example, fails the first two tests and lands in flags[3].
    uint32_t t = h.GetTag();
    if (t < 20) return xDer::DecodeInto<xDer::eInt32>(i32[t], d, n, consumed);
    if (t < 30) return xDer::DecodeInto<xDer::eInt64>(i64[t - 20], d, n, consumed);
    if (t < 35) return xDer::DecodeInto<xDer::eBool>(flags[t - 30], d, n, consumed);
    if (t < 40) return xDer::DecodeInto<xDer::eFloat>(reals[t - 35], d, n, consumed);
    if (t < 50) return xDer::DecodeInto<xDer::eString>(texts[t - 40], d, n, consumed);
    if (t == 50) return items.Read(d, n, consumed, total);
    return -1;
  }

  // Fixed values, so both codecs encode the same data on each run. The integers vary in sign and
  // size, and with them their encoded length: i32 runs from -500000 through -45 (i = 5) to
  // 1399829, and i64 from 2^20 to 2^47 + 9. The items are added to the array, so this is to be
  // called once per message.
  void Fill() {
    for (int i = 0; i < kInt32Fields; ++i) i32[i] = i * 99991 - 500000;
    for (int i = 0; i < kInt64Fields; ++i) i64[i] = (int64_t{1} << (20 + 3 * i)) + i;
    for (int i = 0; i < kBoolFields; ++i) flags[i] = i % 2 == 0;
    for (int i = 0; i < kFloatFields; ++i) reals[i] = 3.25f * static_cast<float>(i + 1);
    for (int i = 0; i < kTextFields; ++i) texts[i] = "field text " + std::to_string(i * 1234567);
    for (int i = 0; i < kItems; ++i) {
      eItem* item = items.Add();
      item->id = i * 37;
      item->name = "user" + std::to_string(i) + "@example.org";
      item->active = i % 3 == 0;
    }
  }
};

// ---- our codec --------------------------------------------------------------

void Report(benchmark::State& state, size_t bytes) {
  // Must be called after the timing loop, when state.iterations() is the number of passes made.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  // The value 1 stands for one message per iteration; the flag multiplies it by the iterations and
  // divides by the time.
  state.counters["msg/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  // RowOf looks this counter up by name and returns a row of zeros without it.
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Encode_Ours(benchmark::State& state) {
  eMessage message;
  message.Fill();
  IO::eMemoryStream out(4096);
  size_t bytes = 0;
  for (auto _ : state) {
    // One stream serves all passes. Going back to 0 and setting the end there makes GetSize give
    // the length of one message rather than a growing sum.
    out.Seek(0);
    out.SetEnd();
    message.Write(out);
    bytes = out.GetSize();
    benchmark::DoNotOptimize(out.GetBuffer());
  }
  Report(state, bytes);
}

void BM_Decode_Ours(benchmark::State& state) {
  eMessage source;
  source.Fill();
  const std::string bytes = source.WriteToString();
  for (auto _ : state) {
    // A new message for each pass, so the array starts empty and its count can be compared with
    // kItems. Its construction and destruction are part of the measured time, as building and
    // freeing the stacks is in OpensslDecode.
    eMessage message;
    uint32_t consumed = 0;
    if (message.ReadFrom(bytes.data(), bytes.size(), &consumed) != 1 ||
        message.items.GetSize() != kItems) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(message.items.GetItem(kItems - 1));
  }
  Report(state, bytes.size());
}

// ---- OpenSSL generic sequences -----------------------------------------------

ASN1_TYPE* Integer(long v) {
  ASN1_TYPE* t = ASN1_TYPE_new();
  ASN1_INTEGER* i = ASN1_INTEGER_new();
  ASN1_INTEGER_set_int64(i, v);
  // ASN1_TYPE_set takes over the integer, so freeing t frees it too; the caller owns only t.
  ASN1_TYPE_set(t, V_ASN1_INTEGER, i);
  return t;
}

ASN1_TYPE* Boolean(bool v) {
  ASN1_TYPE* t = ASN1_TYPE_new();
  // For a boolean OpenSSL takes the pointer itself as the value: non-null is true and null is
  // false. Nothing is allocated or read through it.
  ASN1_TYPE_set(t, V_ASN1_BOOLEAN, v ? reinterpret_cast<void*>(1) : nullptr);
  return t;
}

ASN1_TYPE* Octets(const void* p, int n) {
  ASN1_TYPE* t = ASN1_TYPE_new();
  ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
  // Copies the bytes, so the caller may pass the address of a loop variable, as the float loop in
  // OpensslTree does.
  ASN1_OCTET_STRING_set(s, static_cast<const unsigned char*>(p), n);
  ASN1_TYPE_set(t, V_ASN1_OCTET_STRING, s);
  return t;
}

// A SEQUENCE element holding already encoded content.
void SetSequence(ASN1_TYPE* t, const unsigned char* der, int n) {
  // The string holds the complete encoding with its tag and length, the form in which OpenSSL
  // keeps a SEQUENCE inside an ASN1_TYPE. ASN1_TYPE_set releases the value t held before, so
  // encoding the same tree again replaces the old bytes instead of piling them up.
  ASN1_STRING* s = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
  ASN1_STRING_set(s, der, n);
  ASN1_TYPE_set(t, V_ASN1_SEQUENCE, s);
}

// The eMessage's content as OpenSSL stacks: 50 plain elements and the array in `outer`, one empty
// slot per item in `array`, and each item's own fields in `items`. Floats and texts both become
// octet strings. items[i] belongs to slot i of `array`, and Encode relies on that pairing.
struct OpensslTree {
  ASN1_SEQUENCE_ANY* outer = sk_ASN1_TYPE_new_null();
  ASN1_SEQUENCE_ANY* array = sk_ASN1_TYPE_new_null();
  std::vector<ASN1_SEQUENCE_ANY*> items;

  explicit OpensslTree(const eMessage& m) {
    for (int32_t v : m.i32) sk_ASN1_TYPE_push(outer, Integer(v));
    for (int64_t v : m.i64) sk_ASN1_TYPE_push(outer, Integer(static_cast<long>(v)));
    for (bool v : m.flags) sk_ASN1_TYPE_push(outer, Boolean(v));
    for (float v : m.reals) sk_ASN1_TYPE_push(outer, Octets(&v, 4));
    for (const std::string& v : m.texts) {
      sk_ASN1_TYPE_push(outer, Octets(v.data(), static_cast<int>(v.size())));
    }
    // It has to stay the last element, because Encode and OpensslDecode find the array by that
    // position.
    sk_ASN1_TYPE_push(outer, ASN1_TYPE_new());  // the array, set at encoding
    for (size_t i = 0; i < m.items.GetSize(); ++i) {
      const eItem* item = m.items.Item(i);
      ASN1_SEQUENCE_ANY* seq = sk_ASN1_TYPE_new_null();
      sk_ASN1_TYPE_push(seq, Integer(item->id));
      sk_ASN1_TYPE_push(seq, Octets(item->name.data(), static_cast<int>(item->name.size())));
      sk_ASN1_TYPE_push(seq, Boolean(item->active));
      items.push_back(seq);
      sk_ASN1_TYPE_push(array, ASN1_TYPE_new());
    }
  }
  ~OpensslTree() {
    // The slots in `array` hold only encoded copies of the items, so the item stacks are not freed
    // with it and need their own loop.
    for (auto* seq : items) sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    sk_ASN1_TYPE_pop_free(array, ASN1_TYPE_free);
    sk_ASN1_TYPE_pop_free(outer, ASN1_TYPE_free);
  }

  // Encodes the tree bottom-up: items, the array, the message.
  std::string Encode() {
    // The inner levels come first because each outer level embeds the finished bytes of the one
    // below. Every call redoes all the levels, so each timed pass does the full work.
    for (size_t i = 0; i < items.size(); ++i) {
      // A null pointer asks i2d to allocate the buffer, which is then ours to free.
      unsigned char* der = nullptr;
      const int n = i2d_ASN1_SEQUENCE_ANY(items[i], &der);
      SetSequence(sk_ASN1_TYPE_value(array, static_cast<int>(i)), der, n);
      OPENSSL_free(der);
    }
    unsigned char* der = nullptr;
    int n = i2d_ASN1_SEQUENCE_ANY(array, &der);
    SetSequence(sk_ASN1_TYPE_value(outer, sk_ASN1_TYPE_num(outer) - 1), der, n);
    OPENSSL_free(der);
    // Reset before the next call: with a pointer that is not null, i2d would write into the buffer
    // just freed.
    der = nullptr;
    n = i2d_ASN1_SEQUENCE_ANY(outer, &der);
    // i2d reports failure with a negative length, which would turn into a huge size here; it gives
    // an empty string instead.
    std::string out(reinterpret_cast<char*>(der), n > 0 ? n : 0);
    OPENSSL_free(der);
    return out;
  }
};

// Decodes every level; the item count, or -1.
int OpensslDecode(const std::string& bytes) {
  // d2i moves the pointer it is given past what it read, so it gets a local one at each level.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  ASN1_SEQUENCE_ANY* outer = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(bytes.size()));
  if (outer == nullptr) return -1;
  int count = -1;
  ASN1_TYPE* last = sk_ASN1_TYPE_value(outer, sk_ASN1_TYPE_num(outer) - 1);
  // The lookup gives null for an empty sequence. In that case, or when the last element is not a
  // sequence, count stays at -1.
  if (last != nullptr && last->type == V_ASN1_SEQUENCE) {
    const unsigned char* q = last->value.sequence->data;
    ASN1_SEQUENCE_ANY* array = d2i_ASN1_SEQUENCE_ANY(nullptr, &q, last->value.sequence->length);
    if (array != nullptr) {
      count = 0;
      for (int i = 0; i < sk_ASN1_TYPE_num(array); ++i) {
        ASN1_TYPE* item = sk_ASN1_TYPE_value(array, i);
        const unsigned char* r = item->value.sequence->data;
        ASN1_SEQUENCE_ANY* fields = d2i_ASN1_SEQUENCE_ANY(nullptr, &r, item->value.sequence->length);
        if (fields != nullptr) {
          // Only items whose fields decoded are counted, so the caller's comparison with kItems
          // also catches a damaged item.
          ++count;
          sk_ASN1_TYPE_pop_free(fields, ASN1_TYPE_free);
        }
      }
      sk_ASN1_TYPE_pop_free(array, ASN1_TYPE_free);
    }
  }
  sk_ASN1_TYPE_pop_free(outer, ASN1_TYPE_free);
  return count;
}

void BM_Encode_OpenSSL(benchmark::State& state) {
  eMessage message;
  message.Fill();
  // Built once outside the loop, so the passes measure encoding only and not the conversion from
  // eMessage.
  OpensslTree tree(message);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = tree.Encode();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, bytes);
}

void BM_Decode_OpenSSL(benchmark::State& state) {
  eMessage message;
  message.Fill();
  OpensslTree tree(message);
  const std::string bytes = tree.Encode();
  for (auto _ : state) {
    if (OpensslDecode(bytes) != kItems) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  Report(state, bytes.size());
}

// The function names serve as lookup keys in PrintTable. No time unit is set, so the library's
// default of nanoseconds applies, and RowOf counts on that.
BENCHMARK(BM_Encode_Ours);
BENCHMARK(BM_Encode_OpenSSL);
BENCHMARK(BM_Decode_Ours);
BENCHMARK(BM_Decode_OpenSSL);

// The zero defaults are what the table shows for a benchmark that did not run.
struct Row {
  double rate = 0, mbps = 0, bytes = 0;
};

// Messages per second, MB/s and message size of one benchmark's runs.
Row RowOf(const zvk_bench::SideBySideReporter& reporter, const std::string& name) {
  const zvk_bench::RunFigures* run = reporter.Find(name);
  if (run == nullptr || !run->Has("bytes")) return Row{};
  const double seconds = run->real_time * 1e-9;  // per iteration, ns
  // Keeps a missing or zero time out of the divisions below.
  if (seconds <= 0) return Row{};
  const double bytes = run->Counter("bytes");
  // For example, 2,000 ns per pass is 0.000002 s, so 500,000 messages per second; at 5,000 bytes
  // each that makes 2,500 MB/s, with a megabyte taken as 1,000,000 bytes.
  return Row{1.0 / seconds, bytes / seconds / 1e6, bytes};
}

// One table with both codecs side by side.
void PrintTable(const zvk_bench::SideBySideReporter& reporter) {
  std::printf("\n%-8s %14s %14s %10s | %14s %14s %10s\n", "", "ours msg/s", "ours MB/s",
              "bytes", "OpenSSL msg/s", "OpenSSL MB/s", "bytes");
  for (const char* op : {"Encode", "Decode"}) {
    // The name is put together to match the registered one, as in BM_Encode_Ours, so a renamed
    // benchmark would turn its column into zeros.
    const Row ours = RowOf(reporter, std::string("BM_") + op + "_Ours");
    const Row peer = RowOf(reporter, std::string("BM_") + op + "_OpenSSL");
    std::printf("%-8s %14.0f %14.1f %10.0f | %14.0f %14.1f %10.0f\n", op, ours.rate, ours.mbps,
                ours.bytes, peer.rate, peer.mbps, peer.bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter(PrintTable);
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
