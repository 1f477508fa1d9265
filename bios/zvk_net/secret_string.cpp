// Wiping of secret buffers.
#include "zvk_net/secret_string.h"

#include <string.h>

namespace xNet {

void SecureWipe(void* data, std::size_t size) {
  if (data != nullptr && size != 0) explicit_bzero(data, size);
}

}  // namespace xNet
