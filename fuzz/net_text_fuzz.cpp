// links: zvk_net
//
// Feeds arbitrary text to the parsers of network texts: "host:port"
// addresses (numeric only: a fuzzer must not query the resolver), ports and
// public-key pins. Checks that nothing crashes, that a parsed address prints
// to a text that parses back to the same address, and that pins are 32 bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zvk_net/address.h"
#include "zvk_net/ssl_setup.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  xNet::eAddress address;
  const bool valid = address.Parse(text, false);
  Check(valid == address.IsValid());
  if (valid && !address.isBroadcast) {
    xNet::eAddress again;
    Check(again.Parse(address.ToString(true), false));
    Check(again == address);
  }
  Check(address.ToString(false).size() <= 15);

  std::string first, second;
  if (xNet::SplitAt(text, first, second, ':')) {
    Check(first.size() + 1 + second.size() == text.size());
  } else {
    Check(first == text && second.empty());
  }
  (void)xNet::ParsePort(text);

  std::vector<std::string> pins;
  xNet::ParsePins(text, pins);
  for (const std::string& pin : pins) Check(pin.size() == 32);
  return 0;
}
