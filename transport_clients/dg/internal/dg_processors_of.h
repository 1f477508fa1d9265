// The processor walk both ends of the data-gateway protocol dispatch with.
#pragma once

#include <functional>

#include "transport/transport_processor.h"

namespace xTransportClientDG {

// Calls `call` on every enabled processor of the registry that implements I,
// in registration order, on a captured copy of the list (no lock held while
// the processors run, so one may unregister itself).
template <class I>
void ForEachProcessorOf(xTransport::eProcessors* registry, const std::function<void(I*)>& call) {
  if (registry == nullptr) return;
  xTransport::eProcessorsCopy copy;
  registry->CopyProcessors(copy);
  for (xTransport::eProcessorBase* processor : copy) {
    if (processor == nullptr || !processor->IsEnabled()) continue;
    if (I* typed = dynamic_cast<I*>(processor)) call(typed);
  }
  copy.Clear();
}

}  // namespace xTransportClientDG
