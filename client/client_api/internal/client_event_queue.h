// The event queues of the library: where the worker threads put their events
// and how the caller takes them out in batches.
//
// `eEventsQueue` is filled on the owning worker thread (CORE or CLIENT) and
// emptied on the caller's thread; every operation holds its lock. The caller
// receives an `eEventsImpl` batch (as xRD::eEvents): MoveTo hands over the
// oldest events, at most "client_api_eventControlCutToCount" per call, in
// posting order; clearing the batch deletes them.
//
//   queue.Add(new xRD::eEventUpdateClientState(1));   // worker thread
//   queue.MoveTo(batch);                               // caller's thread
//   ... read batch ...
//   batch.Clear();
#pragma once

#include "client_api/internal/client_events.h"
#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"

namespace xClientAPI {

// A batch of events that owns them.
class eEventsImpl : public xRD::eEvents {
 public:
  eEventsImpl() = default;
  eEventsImpl(const eEventsImpl&) = delete;
  eEventsImpl& operator=(const eEventsImpl&) = delete;
  ~eEventsImpl() override { items_.Clear(); }

  int GetCount() const override { return static_cast<int>(items_.size()); }
  const xRD::eClientEvent* GetAt(int index) const override;

  // Appends the event; the batch owns it.
  void Add(xRD::eClientEvent* event) { items_.Add(event); }
  // Deletes every event.
  void Clear() { items_.Clear(); }
  bool IsEmpty() const { return items_.empty(); }
  // Moves the oldest `count` events (or all there are) to the end of
  // `target`, keeping their order.
  void MoveTo(size_t count, eEventsImpl& target);

 private:
  eVectorGeneric<xRD::eClientEvent> items_;
};

// The locked queue of one worker's events.
class eEventsQueue {
 public:
  eEventsQueue() = default;
  eEventsQueue(const eEventsQueue&) = delete;
  eEventsQueue& operator=(const eEventsQueue&) = delete;

  // Appends the event; the queue owns it. A null event is ignored.
  void Add(xRD::eClientEvent* event);
  // Moves the oldest events, at most "client_api_eventControlCutToCount"
  // (at least one), to the end of `target`.
  void MoveTo(eEventsImpl& target);
  // Deletes every queued event.
  void Clear();
  bool IsEmpty() const;
  int GetCount() const;

 private:
  mutable eCriticalSection lock_;
  eEventsImpl events_ GUARDED_BY(lock_);
};

}  // namespace xClientAPI
