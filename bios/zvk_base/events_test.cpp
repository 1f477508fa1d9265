/*
 * Checks event delivery by having named receivers write to a shared log and comparing the whole
 * log, so both the order and the absence of calls are tested. Posting walks the calling thread's
 * list for the id, while sending to a target goes around that list. Several tests change the list
 * from inside a handler through the receiver's action. Lists outlive a test on the same thread,
 * and a destroyed receiver leaves a null slot until a later dispatch compacts it.
 */
#include "zvk_base/events.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives each id its own event type, so a test can post from a temporary.
template <int Id>
class eTestEvent : public eEventData {
 public:
  int GetId() const override { return Id; }
};

// A receiver that writes its name into a shared log and runs an optional
// action from inside HandleEvent.
class Receiver : public eEventable {
 public:
  Receiver(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  void HandleEvent(const eEvent& event) override {
    // An entry reads name, id, param: "A:7:-1" is receiver A, event 7, posted without a parameter.
    log_->push_back(name_ + ":" + std::to_string(event.id) + ":" + std::to_string(event.param));
    last_data = event.data;
    // Has to stay the last step: the action may delete this receiver, and no member may be touched
    // after that.
    if (action) action();
  }
  std::function<void()> action;
  eEventData* last_data = nullptr;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

TEST(EventsTest, PostReachesSubscribersInOrder) {
  std::vector<std::string> log;
  Receiver a("A", &log), b("B", &log);
  a.Subscribe(7, true);
  b.Subscribe(7, true);
  eTestEvent<7> seven;
  seven.Post();
  // Nobody subscribed to 8, so this post leaves no entry in the log.
  eTestEvent<8>().Post();
  seven.Post(3);
  EXPECT_EQ(log, (std::vector<std::string>{"A:7:-1", "B:7:-1", "A:7:3", "B:7:3"}));
  // The record points at the posting event object itself, not at a copy.
  EXPECT_EQ(a.last_data, &seven);
}

TEST(EventsTest, SubscribeTwiceKeepsOneSubscription) {
  std::vector<std::string> log;
  Receiver a("A", &log);
  a.Subscribe(7, true);
  a.Subscribe(7, true);
  EXPECT_EQ(a.GetSubscriptionCount(), 1);
  eTestEvent<7>().Post();
  EXPECT_EQ(log.size(), 1u);
  // One call is enough after two subscriptions, because the second one found the receiver in the
  // list and added nothing.
  a.Subscribe(7, false);
  EXPECT_EQ(a.GetSubscriptionCount(), 0);
  a.Subscribe(7, false);  // not subscribed: nothing changes
  EXPECT_EQ(a.GetSubscriptionCount(), 0);
  eTestEvent<7>().Post();
  EXPECT_EQ(log.size(), 1u);
}

TEST(EventsTest, UnsubscribeDuringDispatchSkipsTheReceiver) {
  std::vector<std::string> log;
  Receiver a("A", &log), b("B", &log), c("C", &log);
  a.Subscribe(7, true);
  b.Subscribe(7, true);
  c.Subscribe(7, true);
  // B's slot becomes null instead of being erased, so C keeps its index and is still reached in
  // this walk.
  a.action = [&] { b.Subscribe(7, false); };
  eTestEvent<7>().Post();
  EXPECT_EQ(log, (std::vector<std::string>{"A:7:-1", "C:7:-1"}));
  a.action = nullptr;
  log.clear();
  // The first walk met the null slot and compacted the list, so this one runs over the shortened
  // list with the same result.
  eTestEvent<7>().Post();
  EXPECT_EQ(log, (std::vector<std::string>{"A:7:-1", "C:7:-1"}));
}

TEST(EventsTest, SubscribeDuringDispatchIsCalledInTheSameDispatch) {
  std::vector<std::string> log;
  Receiver a("A", &log), b("B", &log), c("C", &log);
  a.Subscribe(7, true);
  b.Subscribe(7, true);
  // C is appended while the walk stands on A. The length is read again before each step, so C is
  // reached after B.
  a.action = [&] { c.Subscribe(7, true); };
  eTestEvent<7>().Post();
  EXPECT_EQ(log, (std::vector<std::string>{"A:7:-1", "B:7:-1", "C:7:-1"}));
}

TEST(EventsTest, NestedDispatchOfTheSameIdMayCompact) {
  std::vector<std::string> log;
  Receiver a("A", &log), b("B", &log), c("C", &log), d("D", &log);
  for (Receiver* r : {&a, &b, &c, &d}) r->Subscribe(71, true);
  // An id of its own: slots left by earlier tests would shift the indexes.
  int depth = 0;
  // A takes B out and posts 7 again; the inner walk compacts the list, the
  // outer walk goes on by index over the compacted list.
  a.action = [&] {
    // The inner post calls A again; without this guard it would post without end.
    if (depth++ > 0) return;
    b.Subscribe(71, false);
    eTestEvent<71>().Post(1);
  };
  eTestEvent<71>().Post();
  // After B leaves, the inner walk sees A, null, C, D and compacts to A, C, D. The outer walk goes
  // on at index 1, which is now C. With a leftover null slot in front of A it would go on at index
  // 2 and miss C.
  EXPECT_EQ(log, (std::vector<std::string>{"A:71:-1", "A:71:1", "C:71:1", "D:71:1", "C:71:-1", "D:71:-1"}));
}

TEST(EventsTest, DestroyedReceiverIsRemovedFromEveryId) {
  std::vector<std::string> log;
  Receiver a("A", &log);
  {
    Receiver gone("G", &log);
    gone.Subscribe(7, true);
    gone.Subscribe(9, true);
    EXPECT_EQ(gone.GetSubscriptionCount(), 2);
  }
  // A is appended behind the null slot that the destroyed receiver left under id 9, and the post
  // has to step over it.
  a.Subscribe(9, true);
  eTestEvent<7>().Post();
  eTestEvent<9>().Post();
  EXPECT_EQ(log, (std::vector<std::string>{"A:9:-1"}));
}

TEST(EventsTest, ReceiverDestroyedInsideItsHandler) {
  std::vector<std::string> log;
  auto* doomed = new Receiver("X", &log);
  Receiver after("Y", &log);
  doomed->Subscribe(7, true);
  after.Subscribe(7, true);
  // The destructor nulls the receiver's own slot during the walk. Dispatch does not use the
  // pointer again after the call, so it can go on to Y.
  doomed->action = [&] { delete doomed; };
  eTestEvent<7>().Post();
  EXPECT_EQ(log, (std::vector<std::string>{"X:7:-1", "Y:7:-1"}));
}

TEST(EventsTest, SendCallsTheTargetDirectly) {
  std::vector<std::string> log;
  // S is subscribed but not called by a targeted send, while T is called without any subscription.
  Receiver subscribed("S", &log), target("T", &log);
  subscribed.Subscribe(7, true);
  eTestEvent<7> event;
  event.Send(&target);
  event.Send(&target, 5);
  EXPECT_EQ(log, (std::vector<std::string>{"T:7:-1", "T:7:5"}));
  log.clear();
  event.Send(nullptr);  // a null target posts
  event.Send(nullptr, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"S:7:-1", "S:7:2"}));

  eEvent record;
  event.Fill(record);
  // Fill alone sets the parameter to -1; Post and Send write theirs over it afterwards.
  EXPECT_EQ(record.id, 7);
  EXPECT_EQ(record.data, &event);
  EXPECT_EQ(record.param, -1);
}

TEST(EventsTest, EventsStayOnThePostingThread) {
  std::vector<std::string> log;
  Receiver here("H", &log);
  here.Subscribe(7, true);
  std::vector<std::string> worker_log;
  std::thread worker([&] {
    // Lives and dies inside the worker, because the destructor clears slots only in the registry
    // of the thread it runs on.
    Receiver there("W", &worker_log);
    there.Subscribe(7, true);
    eTestEvent<7>().Post();  // reaches only the worker's receiver
  });
  worker.join();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(worker_log, (std::vector<std::string>{"W:7:-1"}));
  eTestEvent<7>().Post();
  EXPECT_EQ(log, (std::vector<std::string>{"H:7:-1"}));
}

TEST(EventsTest, CopiedReceiverStartsUnsubscribed) {
  std::vector<std::string> log;
  Receiver a("A", &log);
  a.Subscribe(7, true);
  // The registry holds the address of the first receiver only, so a copied count would claim a
  // subscription that does not exist.
  Receiver copy(a);
  EXPECT_EQ(copy.GetSubscriptionCount(), 0);
}

// Counts its destructions, so the test can tell a leak (0) from a double delete (2).
class DoneEvent : public eEventData {
 public:
  explicit DoneEvent(int* destroyed) : destroyed_(destroyed) {}
  ~DoneEvent() override { ++*destroyed_; }
  int GetId() const override { return 99; }

 private:
  int* destroyed_;
};

TEST(EventsTest, CountingReceiverPostsWhenItsLastIdGoes) {
  std::vector<std::string> log;
  Receiver watcher("W", &log);
  watcher.Subscribe(99, true);
  int destroyed = 0;
  {
    // The counter takes ownership of the event and deletes it, either after posting or in its
    // destructor.
    eEventableCounter counter(new DoneEvent(&destroyed));
    counter.SubscribeCounted(1, true);
    counter.SubscribeCounted(1, true);
    counter.SubscribeCounted(2, true);
    EXPECT_EQ(counter.Count(1), 2);
    // Id 1 was counted twice but subscribed once, so ids 1 and 2 make two subscriptions.
    EXPECT_EQ(counter.GetSubscriptionCount(), 2);
    counter.SubscribeCounted(1, false);
    counter.SubscribeCounted(2, false);
    // Id 2 is gone but id 1 still has a count of one, so the counter is not done.
    EXPECT_FALSE(counter.IsDone());
    EXPECT_TRUE(log.empty());
    counter.SubscribeCounted(1, false);
    EXPECT_TRUE(counter.IsDone());
    EXPECT_EQ(counter.GetSubscriptionCount(), 0);
    EXPECT_EQ(destroyed, 1);
  }
  // Still one after the counter's destructor: the pointer was cleared before the event was posted
  // and deleted.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"W:99:-1"}));
}

}  // namespace
