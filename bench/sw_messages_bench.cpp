// links: transport_sw
//
// Encoding and decoding of two large main-service messages:
//  - M_RESOURCE_CREATE with 100 addressees;
//  - M_RESOURCE_DELIVERY_STATUSES_ACK with 500 delivery records.
// Each is measured two ways in the same run: through the messages' field
// lists (one shared writer and reader for all types), and through a
// hand-written class of the same message that codes every field directly
// (the form the field lists replace). Both give the same bytes, checked
// before the run. Figures: messages per second and MB/s of message bytes;
// a table at the end puts the two side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "zvk_advanced/der.h"
#include "base/md_records.h"
#include "zvk_io/stream_memory.h"
#include "sw/sw_msgs.h"
#include "bench/bench_support.h"

namespace {

using namespace xTransportClientSW;  // NOLINT: a benchmark file, not a header

// ---- hand-written forms ------------------------------------------------------

class eHandResourceCreate : public xDer::eMsg {
 public:
  // The message type given to the base must match the one the field-list form uses, since
  // CheckSameBytes compares the complete output of both.
  eHandResourceCreate() : xDer::eMsg(M_RESOURCE_CREATE) {}
  const char* GetName() const override { return "M_RESOURCE_CREATE"; }
  // The list is written without a tag argument in WriteFields, so its tag has to be set
  // beforehand. It is 2, the case under which ReadField hands the data back to the list.
  void PrepareWrite() override { addressees.SetClassId(2); }
  void WriteFields(IO::eStream& s) override {
    xDer::eInt32(requestId, 0).Encode(s);
    // An unsigned 32-bit size goes out as a signed 64-bit integer, so sizes above 2147483647 stay
    // positive: 3000000000 is coded as 3000000000, where a signed 32-bit field would make it
    // negative.
    xDer::eInt64(payloadSize, 1).Encode(s);
    addressees.Write(s);
  }
  // Chooses the decoder by the field's tag alone. Bytes used come back through `consumed` and the
  // outcome as the return value; `total` matters only to the nested list.
  int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& consumed,
                uint32_t total) override {
    switch (h.GetTag()) {
      case 0: return xDer::DecodeInto<xDer::eInt32>(requestId, d, n, consumed);
      case 1: {
        // Decoded into a temporary because the member is narrower than the coded type. The member
        // changes only on kDone, so an unfinished or failed decode leaves the earlier value in
        // place.
        xDer::eInt64 v;
        const int r = v.Decode(d, n, consumed);
        if (r == xDer::kDone) payloadSize = static_cast<uint32_t>(v.value);
        return r;
      }
      case 2: return addressees.Read(d, n, consumed, total);
    }
    // A tag outside 0 to 2 is an error and is not skipped, so a new field needs a case here as
    // well as a line in WriteFields.
    return xDer::kError;
  }
  int32_t requestId = -1;
  uint32_t payloadSize = 0;
  xTransport::eMDAddressees addressees;
};

// One element of the array in eHandStatusesAck. Its tags 0 to 7 are numbered separately from those
// of the enclosing message, so tag 2 here is the device name while tag 2 there is the whole array.
class eHandDeliveryInfo : public xDer::eASNConstruct {
 public:
  void WriteFields(IO::eStream& s) override {
    xDer::eString(v.addressee, 0).Encode(s);
    xDer::eString(v.deviceInfo, 1).Encode(s);
    xDer::eString(v.deviceName, 2).Encode(s);
    xDer::eString(v.deviceDesc, 3).Encode(s);
    // Enums travel as 32-bit integers; ReadField takes them back through eEnum under the same tag.
    xDer::eInt32(static_cast<int32_t>(v.appType), 4).Encode(s);
    xDer::eString(v.location, 5).Encode(s);
    xDer::eInt64(static_cast<int64_t>(v.dateTime), 6).Encode(s);
    xDer::eInt32(static_cast<int32_t>(v.status), 7).Encode(s);
  }
  int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& consumed,
                uint32_t) override {
    switch (h.GetTag()) {
      case 0: return xDer::DecodeInto<xDer::eString>(v.addressee, d, n, consumed);
      case 1: return xDer::DecodeInto<xDer::eString>(v.deviceInfo, d, n, consumed);
      case 2: return xDer::DecodeInto<xDer::eString>(v.deviceName, d, n, consumed);
      case 3: return xDer::DecodeInto<xDer::eString>(v.deviceDesc, d, n, consumed);
      case 4: return xDer::DecodeInto<xDer::eEnum<xBase::eAppType>>(v.appType, d, n, consumed);
      case 5: return xDer::DecodeInto<xDer::eString>(v.location, d, n, consumed);
      // Same staging as for payloadSize: the time is unsigned in the record but signed on the
      // wire, and it is stored only once fully decoded.
      case 6: {
        xDer::eInt64 t;
        const int r = t.Decode(d, n, consumed);
        if (r == xDer::kDone) v.dateTime = static_cast<uint64_t>(t.value);
        return r;
      }
      case 7:
        return xDer::DecodeInto<xDer::eEnum<xBase::eResourceDeliveryState>>(v.status, d, n,
                                                                           consumed);
    }
    return xDer::kError;
  }
  eDeliveryInfo v;
};

class eHandStatusesAck : public xDer::eMsg {
 public:
  eHandStatusesAck() : xDer::eMsg(M_RESOURCE_DELIVERY_STATUSES_ACK) {}
  const char* GetName() const override { return "M_RESOURCE_DELIVERY_STATUSES_ACK"; }
  // Tag 2 follows link (0) and result (1) and must agree with the last case of ReadField.
  void PrepareWrite() override { infos.SetClassId(2); }
  void WriteFields(IO::eStream& s) override {
    xDer::eString(link, 0).Encode(s);
    xDer::eInt32(static_cast<int32_t>(result), 1).Encode(s);
    infos.Write(s);
  }
  int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& consumed,
                uint32_t total) override {
    switch (h.GetTag()) {
      case 0: return xDer::DecodeInto<xDer::eString>(link, d, n, consumed);
      case 1:
        return xDer::DecodeInto<xDer::eEnum<xBase::eResourceDeliveryStatusesResult>>(result, d, n,
                                                                                    consumed);
      case 2: return infos.Read(d, n, consumed, total);
    }
    return xDer::kError;
  }
  std::string link;
  // Holds the unset marker until FillStatuses assigns it or a field with tag 1 is decoded.
  xBase::eResourceDeliveryStatusesResult result = kUnsetEnum;
  xDer::eASNArrayOf<eHandDeliveryInfo> infos;
};

// ---- the messages ---------------------------------------------------------------

constexpr int kAddressees = 100;
constexpr int kRecords = 500;

std::string Email(int i) { return "addressee" + std::to_string(i) + "@example.com"; }

eDeliveryInfo Info(int i) {
  eDeliveryInfo info;
  info.addressee = Email(i % 50);
  info.deviceInfo = "device-" + std::to_string(i) + "-0123456789abcdef";
  info.deviceName = "DESKTOP-" + std::to_string(i);
  info.deviceDesc = "Windows 10 Pro 22H2";
  info.appType = xBase::eAppType::OUTLOOK_ADDIN;
  info.location = "Berlin";
  info.dateTime = 1700000000ull + i;
  info.status = static_cast<xBase::eResourceDeliveryState>(i % 4);
  return info;
}

// One template serves both create messages because their members share the same names. The status
// messages need two overloads, as their array elements keep the record in `value` in one form and
// in `v` in the other.
template <class M>
void FillCreate(M& m) {
  m.requestId = 4711;
  m.payloadSize = 12345678;
  xBase::eAddresseeList list;
  // The second value cycles through 0 to 7, so entry 13 gets 5.
  for (int i = 0; i < kAddressees; ++i) list.emplace_back(Email(i), i % 8);
  m.addressees.FromAddressees(list);
}

void FillStatuses(eMsgResourceDeliveryStatusesAck& m) {
  m.link = "https://example.com/r/0123456789abcdef0123456789abcdef";
  m.result = xBase::eResourceDeliveryStatusesResult::SUCCESS;
  // Expects a message with no records yet, since each pass adds an element.
  for (int i = 0; i < kRecords; ++i) m.infos.Add()->value = Info(i);
}

void FillStatuses(eHandStatusesAck& m) {
  m.link = "https://example.com/r/0123456789abcdef0123456789abcdef";
  m.result = xBase::eResourceDeliveryStatusesResult::SUCCESS;
  for (int i = 0; i < kRecords; ++i) m.infos.Add()->v = Info(i);
}

// Takes a non-const reference because writing touches the message: PrepareWrite of the
// hand-written forms sets the list's tag.
std::string Bytes(xDer::eMsg& m) { return m.WriteToString(); }

// Both forms must agree byte for byte, or the comparison means nothing.
void CheckSameBytes() {
  eMsgResourceCreate a;
  eHandResourceCreate b;
  FillCreate(a);
  FillCreate(b);
  eMsgResourceDeliveryStatusesAck c;
  eHandStatusesAck d;
  FillStatuses(c);
  FillStatuses(d);
  if (Bytes(a) != Bytes(b) || Bytes(c) != Bytes(d)) {
    std::fprintf(stderr, "hand-written and field-list forms differ\n");
    // Ends the process before anything is timed, in builds with NDEBUG too, where an assert would
    // vanish.
    std::abort();
  }
}

// Passes totals to the library, which divides counters marked kIsRate by the elapsed time. 2000
// passes over 50000 bytes store 100 MB, shown as 200 MB/s if they took 0.5 s. "bytes" is a plain
// value, the size of one message. PrintTable looks the two rates up by these names.
void Report(benchmark::State& state, size_t bytes) {
  state.counters["msgs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(bytes) / 1e6,
      benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(bytes);
}

template <class M>
void Encode(benchmark::State& state) {
  M m;
  // Has to be decided at compile time: FillStatuses has no overload for the create messages, so a
  // plain `if` would not compile.
  if constexpr (std::is_same_v<M, eMsgResourceCreate> || std::is_same_v<M, eHandResourceCreate>) {
    FillCreate(m);
  } else {
    FillStatuses(m);
  }
  size_t size = 0;
  IO::eMemoryStream_t out(64 * 1024);
  for (auto _ : state) {
    // Rewinds and cuts the reused stream to nothing, so that GetSize below gives the size of one
    // message and the buffer does not grow from pass to pass.
    out.Seek(0);
    out.SetEnd();
    m.Write(out);
    size = out.GetSize();
    benchmark::DoNotOptimize(out.GetBuffer());
  }
  Report(state, size);
}

template <class M>
void Decode(benchmark::State& state) {
  M source;
  if constexpr (std::is_same_v<M, eMsgResourceCreate> || std::is_same_v<M, eHandResourceCreate>) {
    FillCreate(source);
  } else {
    FillStatuses(source);
  }
  // Encoded once, outside the timed loop. Each form decodes its own output, which CheckSameBytes
  // has shown to equal the other form's.
  const std::string bytes = Bytes(source);
  for (auto _ : state) {
    // A new message for each pass, so no records carry over from the last one. Its construction
    // and destruction therefore count in the measured time, for both forms alike.
    M m;
    uint32_t consumed = 0;
    // Anything but kDone stops the run, so input reported as incomplete counts as a failure too.
    if (m.ReadFrom(bytes.data(), bytes.size(), &consumed) != xDer::kDone) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(consumed);
  }
  Report(state, bytes.size());
}

// These names are lookup keys: PrintTable joins "Create100/Encode" with "/FieldList" and
// "/HandWritten" to find a pair. A renamed or added benchmark needs the same change in its list.
BENCHMARK_TEMPLATE(Encode, eMsgResourceCreate)->Name("Create100/Encode/FieldList");
BENCHMARK_TEMPLATE(Encode, eHandResourceCreate)->Name("Create100/Encode/HandWritten");
BENCHMARK_TEMPLATE(Decode, eMsgResourceCreate)->Name("Create100/Decode/FieldList");
BENCHMARK_TEMPLATE(Decode, eHandResourceCreate)->Name("Create100/Decode/HandWritten");
BENCHMARK_TEMPLATE(Encode, eMsgResourceDeliveryStatusesAck)->Name("Statuses500/Encode/FieldList");
BENCHMARK_TEMPLATE(Encode, eHandStatusesAck)->Name("Statuses500/Encode/HandWritten");
BENCHMARK_TEMPLATE(Decode, eMsgResourceDeliveryStatusesAck)->Name("Statuses500/Decode/FieldList");
BENCHMARK_TEMPLATE(Decode, eHandStatusesAck)->Name("Statuses500/Decode/HandWritten");

// Field lists and hand-written code side by side.
void PrintTable(const zvk_bench::SideBySideReporter& reporter) {
  std::printf("\n%-22s %14s %10s %14s %10s %8s\n", "", "field lists", "", "hand-written", "",
              "ratio");
  std::printf("%-22s %14s %10s %14s %10s\n", "", "msgs/s", "MB/s", "msgs/s", "MB/s");
  for (const char* what : {"Create100/Encode", "Create100/Decode", "Statuses500/Encode",
                           "Statuses500/Decode"}) {
    const std::string ours = std::string(what) + "/FieldList";
    const std::string hand = std::string(what) + "/HandWritten";
    const double ours_rate = reporter.Counter(ours, "msgs/s");
    const double hand_rate = reporter.Counter(hand, "msgs/s");
    // The ratio is field lists over hand-written, so 90000 against 100000 msgs/s prints 0.90 and a
    // value above 1 means the field lists were faster. A hand-written rate of zero prints 0.00 and
    // avoids the division.
    std::printf("%-22s %14.0f %10.1f %14.0f %10.1f %8.2f\n", what, ours_rate,
                reporter.Counter(ours, "MB/s"), hand_rate, reporter.Counter(hand, "MB/s"),
                hand_rate > 0 ? ours_rate / hand_rate : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first so that no figures appear for forms whose bytes differ.
  CheckSameBytes();
  // With repetitions, the means stand for the runs.
  zvk_bench::SideBySideReporter reporter(PrintTable, "mean");
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
