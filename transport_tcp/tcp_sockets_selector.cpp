/*
 * Runs one poll wait, treating a negative count as zero entries and reporting a wait cut short by
 * a signal as 0, like a timeout.
 */
#include "transport_tcp/internal/tcp_sockets_selector.h"

#include <cerrno>

namespace xTCP {

int eSocketsSelector::Poll(pollfd* entries, int count, int timeoutMs) {
  if (count < 0) count = 0;
  if (count > 0 && entries == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const int result = ::poll(entries, static_cast<nfds_t>(count), timeoutMs);
  if (result < 0 && errno == EINTR) return 0;
  return result;
}

}  // namespace xTCP
