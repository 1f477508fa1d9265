// Numbered events between objects of one thread.
//
// A receiver (`eEventable`) subscribes to event ids; a sender builds an event
// object (`eEventData`) and posts it. Delivery is synchronous and local to the
// thread: a post calls, before it returns, the receivers that subscribed to
// the id on the posting thread, in subscription order. Nothing is queued and
// nothing crosses threads; work done on another thread comes back as a
// request object and the thread that picks it up posts the event.
//
//   class eDone : public eEventData {
//    public:
//     int GetId() const override { return 42; }
//   };
//   class eWatcher : public eEventable {
//     void HandleEvent(const eEvent& e) override { ... }
//   };
//   watcher.Subscribe(42, true);
//   eDone().Post();            // calls watcher.HandleEvent on this thread
//   eDone().Send(&other);      // calls other.HandleEvent, subscribed or not
//
// A receiver subscribes, receives and is destroyed on one thread; its
// destructor removes it from that thread's registry.
#pragma once

#include <map>

class eEventData;

// One event being delivered: the id (from GetId), the event object and an
// optional parameter (-1 when none was given).
struct eEvent {
  int id = 0;
  eEventData* data = nullptr;
  int param = -1;
};

// Base of every event receiver.
class eEventable {
 public:
  eEventable() = default;
  // A copy is a new receiver without subscriptions.
  eEventable(const eEventable&) {}
  eEventable& operator=(const eEventable&) { return *this; }
  // Removes this object from every id of the current thread's registry.
  virtual ~eEventable();

  // On: adds this object to the id's list of the current thread unless it is
  // already there. Off: takes it out of that list.
  void Subscribe(int id, bool on);
  // Called for each event delivered to this object; `event.data` is the
  // event object, whose class the id names. Does nothing in the base.
  virtual void HandleEvent(const eEvent& event) {}

  // Number of ids this object is subscribed to on its thread.
  int GetSubscriptionCount() const { return subscriptions_; }

 private:
  int subscriptions_ = 0;
};

// Base of every event class.
class eEventData {
 public:
  virtual ~eEventData() = default;
  virtual int GetId() const = 0;

  // Delivers the event to the calling thread's subscribers of its id.
  void Post() { Post(-1); }
  void Post(int param);
  // Calls the target's HandleEvent directly (subscribed or not); with a null
  // target, posts.
  void Send(eEventable* target) { Send(target, -1); }
  void Send(eEventable* target, int param);

  // Fills `event` with (GetId(), this, -1).
  void Fill(eEvent& event);
  // Delivers a filled record to `target`, or dispatches it on the calling
  // thread when the target is null.
  static void Deliver(const eEvent& event, eEventable* target);
  // Calls the calling thread's subscribers of `event.id` in subscription
  // order. Receivers subscribed during the dispatch are called in it too;
  // receivers unsubscribed before their turn are not.
  static void Dispatch(const eEvent& event);
};

// A receiver that counts its subscriptions per id: a second subscription to
// an id only raises that id's count, an unsubscription lowers it and
// unsubscribes at 0. When its last id goes, it marks itself done, posts the
// event object it owns and deletes that object.
class eEventableCounter : public eEventable {
 public:
  // Takes ownership of `done_event` (may be null).
  explicit eEventableCounter(eEventData* done_event);
  ~eEventableCounter() override;

  void SubscribeCounted(int id, bool on);
  bool IsDone() const { return done_; }
  int Count(int id) const;

 private:
  std::map<int, int> counts_;
  eEventData* done_event_;
  bool done_ = false;
};
