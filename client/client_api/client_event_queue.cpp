// The event queues of the library.
#include "client_api/internal/client_event_queue.h"

#include <algorithm>

#include "client_api/client_api_settings.h"

namespace xClientAPI {

const xRD::eClientEvent* eEventsImpl::GetAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

void eEventsImpl::MoveTo(size_t count, eEventsImpl& target) {
  items_.MoveTo(0, std::min(count, items_.size()), target.items_);
}

void eEventsQueue::Add(xRD::eClientEvent* event) {
  if (event == nullptr) return;
  eCriticalSectionScope lock(lock_);
  events_.Add(event);
}

void eEventsQueue::MoveTo(eEventsImpl& target) {
  // A cut of 0 or less would starve the caller for good: one event at least.
  const int cut = std::max(1, g_eventControlCutToCount.Value());
  eCriticalSectionScope lock(lock_);
  events_.MoveTo(static_cast<size_t>(cut), target);
}

void eEventsQueue::Clear() {
  eCriticalSectionScope lock(lock_);
  events_.Clear();
}

bool eEventsQueue::IsEmpty() const {
  eCriticalSectionScope lock(lock_);
  return events_.IsEmpty();
}

int eEventsQueue::GetCount() const {
  eCriticalSectionScope lock(lock_);
  return events_.GetCount();
}

}  // namespace xClientAPI
