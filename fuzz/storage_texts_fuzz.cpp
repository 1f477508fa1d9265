// links: zvk_azure_storage
//
// Feeds arbitrary text to the storage layer's readers of outside text: the
// connection-string parser, the strict base64 decoder and the reader of the
// service's XML error bodies. None may crash, overrun or accept a key that
// does not decode back to its text. Input layout: the first byte chooses the
// reader; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zvk_azure_storage/storage_rest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      xAzure::eStorageAccount account;
      std::string error;
      if (xAzure::ParseConnectionString(text, account, error) &&
          !xAzure::IsValidAccountName(account.name)) {
        std::abort();
      }
      break;
    }
    case 1: {
      std::string bytes;
      if (xAzure::DecodeBase64Strict(text, bytes) && xAzure::EncodeBase64(bytes) != text) {
        std::abort();
      }
      break;
    }
    default: {
      std::string code;
      std::string message;
      static_cast<void>(xAzure::ParseStorageError(text, code, message));
      break;
    }
  }
  return 0;
}
