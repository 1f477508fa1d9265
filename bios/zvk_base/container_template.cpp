// Out-of-line parts of the container templates.
#include "zvk_base/container_template.h"

#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xVector {

// The location and the class name in the message are fixed texts. The size is widened first, so
// the formatter gets the same type on every platform.
void RaiseIdOverflow(int start, std::size_t size) {
  xError::RaiseS("bios/zvk_base/include/zvk_base/container_template.h", 1278,
                 format("eRefVectorId.GenerateId: idGenerator overflow, gid/%1%, size/%2%") %
                     start % static_cast<unsigned long long>(size),
                 true);
}

}  // namespace xVector
