// The events of the service client library: the one event class whose
// construction copies more than values.
#include "client_api/internal/client_events.h"

#include <cstring>

namespace xRD {

eEventResultResourceDownload::eEventResultResourceDownload(const eResource& resource,
                                                           const void* data, int data_size,
                                                           const std::wstring& file_path,
                                                           bool loaded)
    : eEventResourceBase(resource), filePath_(file_path), loaded_(loaded) {
  if (data != nullptr && data_size > 0) {
    data_ = std::make_unique<uint8_t[]>(static_cast<size_t>(data_size));
    std::memcpy(data_.get(), data, static_cast<size_t>(data_size));
    dataSize_ = data_size;
  }
}

}  // namespace xRD
