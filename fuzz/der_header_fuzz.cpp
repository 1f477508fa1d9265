// links: zvk_advanced
//
// Decodes arbitrary bytes as a DER element header and as every typed value.
// A decode must stay inside the input, "need more bytes" must hold for every
// shorter prefix of an element that decodes, and a decoded value must encode
// to bytes that decode to the same value (the re-encode check). Input: the
// first byte chooses the value type, the rest is the element.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "zvk_advanced/der.h"
#include "fuzz_support.h"
#include "zvk_io/stream_memory.h"

namespace {

// The value's identity for the re-encode check.
std::string Identity(const xDer::eValue& v, int type) {
  std::string s = std::to_string(v.GetClass()) + "/" + std::to_string(v.IsPrimitive()) + "/" +
                  std::to_string(v.GetTag()) + "=";
  switch (type) {
    case 0: return s + std::to_string(v.GetLength());
    case 1: return s + std::to_string(static_cast<const xDer::eInt32&>(v).value);
    case 2: return s + std::to_string(static_cast<const xDer::eInt64&>(v).value);
    case 3: return s + std::to_string(static_cast<const xDer::eBool&>(v).value);
    case 4: {
      // Magnitudes below 1e-5 are sent as an empty content and read as 0.
      const float f = static_cast<const xDer::eFloat&>(v).value;
      uint32_t b = 0;
      if (!(std::fabs(f) < 1e-5f)) std::memcpy(&b, &f, 4);
      return s + std::to_string(b);
    }
    case 5: return s + static_cast<const xDer::eString&>(v).value;
    case 6: {
      const auto& bytes = static_cast<const xDer::eBuffer&>(v).value;
      return s + std::string(bytes.begin(), bytes.end());
    }
    case 7: {
      const auto& bits = static_cast<const xDer::eBitString&>(v);
      return s + std::to_string(bits.lead) + ":" + bits.value;
    }
    default: {
      const auto* stream = static_cast<const xDer::eRefMemoryBuffer&>(v).GetStream();
      return s + (stream ? stream->ToStdString() : std::string());
    }
  }
}

std::unique_ptr<xDer::eValue> Make(int type) {
  switch (type) {
    case 0: return std::make_unique<xDer::eValue>();
    case 1: return std::make_unique<xDer::eInt32>();
    case 2: return std::make_unique<xDer::eInt64>();
    case 3: return std::make_unique<xDer::eBool>();
    case 4: return std::make_unique<xDer::eFloat>();
    case 5: return std::make_unique<xDer::eString>();
    case 6: return std::make_unique<xDer::eBuffer>();
    case 7: return std::make_unique<xDer::eBitString>();
    default: return std::make_unique<xDer::eRefMemoryBuffer>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int type = data[0] % 9;
  const uint8_t* element = data + 1;
  const uint32_t n = static_cast<uint32_t>(size - 1);

  auto value = Make(type);
  uint32_t consumed = 0;
  const int result = value->Decode(element, n, consumed);
  FUZZ_CHECK(result >= -1 && result <= 1);
  if (result != 1) {
    FUZZ_CHECK(consumed == 0);
    return 0;
  }
  FUZZ_CHECK(consumed >= 2 && consumed <= n);
  FUZZ_CHECK(consumed == (type == 0 ? value->GetHeaderLength() : value->GetTotalLength()));

  // Every shorter prefix of the element needs more bytes.
  for (uint32_t cut : {consumed - 1, consumed / 2, value->GetHeaderLength() - 1}) {
    auto partial = Make(type);
    uint32_t c = 0;
    FUZZ_CHECK(partial->Decode(element, cut, c) == 0);
  }

  // Re-encode check: encode the decoded value, decode it again.
  // (The bare header encodes and decodes the header alone.)
  IO::eMemoryStream out(64);
  value->Encode(out);
  auto again = Make(type);
  uint32_t c2 = 0;
  FUZZ_CHECK(again->Decode(out.GetBuffer(), static_cast<uint32_t>(out.GetSize()), c2) == 1);
  FUZZ_CHECK(Identity(*again, type) == Identity(*value, type));
  // The canonical form is stable.
  IO::eMemoryStream out2(64);
  again->Encode(out2);
  FUZZ_CHECK(out2.ToStdString() == out.ToStdString());
  return 0;
}
