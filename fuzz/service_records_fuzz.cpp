// links: zvk_service_base
//
// Feeds arbitrary bytes to the readers of the service's message data records
// and user records. The first byte picks the reader; the rest is its input:
//  - DER records (addressees, anti-brute-force verdict, named values, service
//    authorization, application, device and user records and their lists):
//    a decode never reads past its input, an input cut short asks for more
//    bytes, and a decoded record re-encodes to bytes that decode again and
//    encode to the same bytes, with the same log text;
//  - SDL forms of the user, device and application records, read the way
//    callers read outside text (inside SDLTryRead): a record that reads
//    completely is written and read back to the same text.
// Validity tests and log texts run on whatever was decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "base/md_records.h"
#include "base/md_user_data.h"
#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_io/stream.h"
#include "zvk_io/stream_memory.h"
#include "base/user_data.h"
#include "zvk_base/error.h"

namespace {

fuzz_support::QuietConsole g_sink;

template <class Record>
void FuzzDer(const uint8_t* data, size_t size) {
  Record record;
  uint32_t consumed = 0;
  const int result = record.ReadFrom(data, size, &consumed);
  FUZZ_CHECK(result >= -1 && result <= 1);
  if (result != 1) return;
  FUZZ_CHECK(consumed >= 2 && consumed <= size);
  {
    Record partial;
    FUZZ_CHECK(partial.ReadFrom(data, consumed - 1) == 0);
  }
  (void)record.IsValid();
  const std::string text = record.ToString();

  const std::string first = record.WriteToString();
  Record again;
  uint32_t again_consumed = 0;
  FUZZ_CHECK(again.ReadFrom(first.data(), first.size(), &again_consumed) == 1);
  FUZZ_CHECK(again_consumed == first.size());
  const std::string second = again.WriteToString();
  Record third;
  FUZZ_CHECK(third.ReadFrom(second.data(), second.size()) == 1);
  FUZZ_CHECK(third.WriteToString() == second);
  FUZZ_CHECK(third.ToString() == again.ToString());
  FUZZ_CHECK(third.IsValid() == again.IsValid());
}

std::string WriteSdl(const auto& value) {
  IO::eMemoryStream out(256);
  {
    eSDLWriter writer(out);
    value.WriteSDL(writer);
  }
  return out.ToStdString();
}

template <class Value>
void FuzzSdl(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Value value;
  bool complete = false;
  SDLTryRead([&] {
    IO::eBufferStream in(input);
    eSDLReader reader(in);
    complete = value.ReadSDL(reader);
  });
  (void)value.IsValid();
  const std::string text = value.ToString();
  if (!complete) return;

  const std::string written = WriteSdl(value);
  Value back;
  bool back_complete = false;
  FUZZ_CHECK(SDLTryRead([&] {
    IO::eBufferStream in(written);
    eSDLReader reader(in);
    back_complete = back.ReadSDL(reader);
  }));
  FUZZ_CHECK(back_complete);
  FUZZ_CHECK(back.ToString() == text);
  FUZZ_CHECK(WriteSdl(back) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  xConsole::SetOutputInterface(&g_sink);
  const uint8_t kind = data[0];
  ++data;
  --size;
  switch (kind % 14) {
    case 0: FuzzDer<xTransport::eMDAdressee>(data, size); break;
    case 1: FuzzDer<xTransport::eMDAddressees>(data, size); break;
    case 2: FuzzDer<xTransport::eMDAntiBruteForceResult>(data, size); break;
    case 3: FuzzDer<xTransport::eMDKeyValue>(data, size); break;
    case 4: FuzzDer<xTransport::eMDKeyValues>(data, size); break;
    case 5: FuzzDer<xTransport::eMDServiceAuth>(data, size); break;
    case 6: FuzzDer<xTransport::eMDAppData>(data, size); break;
    case 7: FuzzDer<xTransport::eMDAppsData>(data, size); break;
    case 8: FuzzDer<xTransport::eMDDeviceData>(data, size); break;
    case 9: FuzzDer<xTransport::eMDDevicesData>(data, size); break;
    case 10: FuzzDer<xTransport::eMDUserData>(data, size); break;
    case 11: FuzzSdl<xBase::eAppData>(data, size); break;
    case 12: FuzzSdl<xBase::eDeviceData>(data, size); break;
    case 13: FuzzSdl<xBase::eUserData>(data, size); break;
  }
  xConsole::SetOutputInterface(nullptr);
  return 0;
}
