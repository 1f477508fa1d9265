// The default range cryptor: stored bytes are the plain bytes.
#include "zvk_azure_storage/range_cryptor.h"

#include <cstring>

namespace xAzure {

bool eCryptorDefault::Copy(const eByteBlock& in, uint32_t length, eByteBlock& out,
                           uint32_t* out_length) {
  // Never read past the caller's block: a count above its capacity fails.
  if (length > in.Capacity()) {
    if (out_length != nullptr) *out_length = 0;
    return false;
  }
  out.Reserve(length);
  if (length > 0 && in.Data() != nullptr && out.Data() != nullptr) {
    std::memcpy(out.Data(), in.Data(), length);
  }
  if (out_length != nullptr) *out_length = length;
  return true;
}

}  // namespace xAzure
