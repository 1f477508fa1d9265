#include "zvk_base/referenced.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "zvk_base/thread_scratch.h"
#include "zvk_base/to_string.h"

// These tests take and leave locks by hand, across threads and re-entrantly,
// to check the locks themselves: beyond what the lock analysis follows.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace {

// Counts its destructions and records the count seen by the hooks.
class eProbe : public eReferenced {
 public:
  explicit eProbe(int* destroyed) : destroyed_(destroyed) {}
  ~eProbe() override { ++*destroyed_; }

  std::vector<int> capture_counts;
  std::vector<int> release_counts;

 protected:
  void BeforeCapture() override { capture_counts.push_back(GetRefCount()); }
  void BeforeRelease() override { release_counts.push_back(GetRefCount()); }

 private:
  int* destroyed_;
};

TEST(ReferencedTest, HeapObjectStartsAtOneAndIsDeletedAtLastRelease) {
  int destroyed = 0;
  auto* probe = new eProbe(&destroyed);
  EXPECT_TRUE(probe->IsHeapOwned());
  EXPECT_EQ(probe->GetRefCount(), 1);
  EXPECT_FALSE(GetReferencedNewFlag());

  probe->Capture();
  EXPECT_EQ(probe->GetRefCount(), 2);
  probe->Release();
  EXPECT_EQ(destroyed, 0);
  probe->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST(ReferencedTest, HooksRunBeforeTheCountChangesAlsoForTheDeletingRelease) {
  int destroyed = 0;
  // Observe the hooks through a subclass that copies what it sees out.
  struct eObserved : eProbe {
    eObserved(int* d, std::vector<int>* seen) : eProbe(d), seen_(seen) {}
    void BeforeRelease() override { seen_->push_back(GetRefCount()); }
    std::vector<int>* seen_;
  };
  std::vector<int> releases;
  auto* probe = new eObserved(&destroyed, &releases);
  probe->Capture();
  EXPECT_EQ(probe->capture_counts, std::vector<int>({1}));
  probe->Release();
  probe->Release();
  EXPECT_EQ(releases, std::vector<int>({2, 1}));
  EXPECT_EQ(destroyed, 1);
}

struct eHolder {
  explicit eHolder(int* d) : member(d) {}
  eProbe member;
};

TEST(ReferencedTest, MemberLocalAndPlacementObjectsAreNeverDeletedByTheirCount) {
  int destroyed = 0;
  {
    eHolder holder(&destroyed);
    EXPECT_FALSE(holder.member.IsHeapOwned());
    EXPECT_EQ(holder.member.GetRefCount(), 0);
    holder.member.Capture();
    holder.member.Release();
    EXPECT_EQ(holder.member.GetRefCount(), 0);
    holder.member.Release();
    EXPECT_EQ(holder.member.GetRefCount(), -1);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);

  // A heap-created owner does not make its counted member heap-owned.
  auto owner = std::make_unique<eHolder>(&destroyed);
  EXPECT_FALSE(owner->member.IsHeapOwned());

  alignas(eProbe) unsigned char storage[sizeof(eProbe)];
  auto* placed = new (storage) eProbe(&destroyed);
  EXPECT_FALSE(placed->IsHeapOwned());
  EXPECT_EQ(placed->GetRefCount(), 0);
  placed->~eProbe();
}

TEST(ReferencedTest, StaleAllocationMarkerDoesNotAdoptAnUnrelatedObject) {
  int destroyed = 0;
  // Simulate an allocation whose construction never happened (a constructor
  // that threw before the counted base ran).
  void* block = eReferenced::operator new(sizeof(eProbe));
  EXPECT_TRUE(GetReferencedNewFlag());
  {
    eProbe local(&destroyed);
    EXPECT_FALSE(local.IsHeapOwned());
    EXPECT_EQ(local.GetRefCount(), 0);
  }
  EXPECT_TRUE(GetReferencedNewFlag());
  ClearReferencedNewFlag();
  EXPECT_FALSE(GetReferencedNewFlag());
  eReferenced::operator delete(block);
}

TEST(ReferencedTest, NothrowNewIsHeapOwned) {
  int destroyed = 0;
  auto* probe = new (std::nothrow) eProbe(&destroyed);
  ASSERT_NE(probe, nullptr);
  EXPECT_TRUE(probe->IsHeapOwned());
  EXPECT_EQ(probe->GetRefCount(), 1);
  probe->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST(ReferencedTest, CopiesAreNewObjects) {
  int destroyed = 0;
  auto* original = new eProbe(&destroyed);
  original->Capture();
  eProbe copy(*original);
  EXPECT_EQ(copy.GetRefCount(), 0);
  EXPECT_FALSE(copy.IsHeapOwned());
  copy = *original;
  EXPECT_EQ(copy.GetRefCount(), 0);
  original->Release();
  original->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST(ReferencedTest, TwoThreadsCapturingAMillionTimesLeaveTheCountUnchanged) {
  int destroyed = 0;
  struct ePlain : eReferenced {
    explicit ePlain(int* d) : d_(d) {}
    ~ePlain() override { ++*d_; }
    int* d_;
  };
  auto* object = new ePlain(&destroyed);
  constexpr int kRounds = 1'000'000;
  std::atomic<bool> go{false};
  auto worker = [&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      object->Capture();
      object->Release();
    }
  };
  std::thread a(worker);
  std::thread b(worker);
  go = true;
  a.join();
  b.join();
  EXPECT_EQ(object->GetRefCount(), 1);
  EXPECT_EQ(destroyed, 0);
  object->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST(ReferencedTest, LastReleaseOnAnotherThreadDeletesThere) {
  int destroyed = 0;
  auto* probe = new eProbe(&destroyed);
  probe->Capture();
  std::thread other([probe] { probe->Release(); });
  other.join();
  EXPECT_EQ(destroyed, 0);
  std::thread last([probe] { probe->Release(); });
  last.join();
  EXPECT_EQ(destroyed, 1);
}

// ---------------------------------------------------------------------------
// eReferencedHolder

// A counted object that reports its destruction.
class eCounted : public eReferenced {
 public:
  explicit eCounted(int* destroyed) : destroyed_(destroyed) {}
  ~eCounted() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

class eDerivedCounted : public eCounted {
 public:
  using eCounted::eCounted;
};

TEST(ReferencedHolderTest, AdoptTakesTheCreatorsReferenceAndScopeEndDeletes) {
  int destroyed = 0;
  {
    eReferencedHolder<eCounted> held = AdoptRef(new eCounted(&destroyed));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->GetRefCount(), 1);
  }
  EXPECT_EQ(destroyed, 1);

  {
    auto made = MakeReferenced<eCounted>(&destroyed);
    EXPECT_TRUE(made->IsHeapOwned());
    EXPECT_EQ(made->GetRefCount(), 1);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(ReferencedHolderTest, PointerCopyMoveAndResetKeepTheCountExact) {
  int destroyed = 0;
  auto* object = new eCounted(&destroyed);  // the creator's reference
  {
    eReferencedHolder<eCounted> captured(object);  // captures
    EXPECT_EQ(object->GetRefCount(), 2);

    eReferencedHolder<eCounted> copy = captured;
    EXPECT_EQ(object->GetRefCount(), 3);
    EXPECT_EQ(copy, captured);

    eReferencedHolder<eCounted> moved = std::move(copy);
    EXPECT_EQ(object->GetRefCount(), 3);
    EXPECT_EQ(copy, nullptr);  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(moved.get(), object);

    moved.reset();
    EXPECT_FALSE(moved);
    EXPECT_EQ(object->GetRefCount(), 2);
    moved.reset();  // resetting an empty holder is harmless
    EXPECT_EQ(object->GetRefCount(), 2);

    moved = captured;
    EXPECT_EQ(object->GetRefCount(), 3);
    moved = nullptr;
    EXPECT_EQ(object->GetRefCount(), 2);
  }
  EXPECT_EQ(object->GetRefCount(), 1);
  EXPECT_EQ(destroyed, 0);
  object->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST(ReferencedHolderTest, AssigningOverTheLastReferenceOfTheSameObjectKeepsItAlive) {
  int destroyed = 0;
  auto held = MakeReferenced<eCounted>(&destroyed);
  eReferencedHolder<eCounted>& alias = held;
  held = alias;  // self copy-assignment
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(held->GetRefCount(), 1);
  held = std::move(alias);  // self move-assignment keeps the one reference
  EXPECT_EQ(destroyed, 0);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->GetRefCount(), 1);

  // Replacing one object by another releases the old one exactly once.
  int other_destroyed = 0;
  held = MakeReferenced<eCounted>(&other_destroyed);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(other_destroyed, 0);
  held.reset();
  EXPECT_EQ(other_destroyed, 1);
}

TEST(ReferencedHolderTest, DerivedHoldersConvertAndReleaseHandsTheReferenceOut) {
  int destroyed = 0;
  auto derived = MakeReferenced<eDerivedCounted>(&destroyed);
  eReferencedHolder<eCounted> base = derived;  // copy: captures
  EXPECT_EQ(derived->GetRefCount(), 2);
  eReferencedHolder<eReferenced> root = std::move(derived);  // move: no capture
  EXPECT_EQ(root->GetRefCount(), 2);
  EXPECT_FALSE(derived);  // NOLINT(bugprone-use-after-move)

  eCounted* raw = base.release();
  EXPECT_FALSE(base);
  EXPECT_EQ(raw->GetRefCount(), 2);
  root.reset();
  EXPECT_EQ(destroyed, 0);
  eReferencedHolder<eCounted> adopted = AdoptRef(raw);
  EXPECT_EQ(adopted->GetRefCount(), 1);
  adopted = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(ReferencedHolderTest, HoldersOfAnObjectThatIsNotHeapOwnedNeverDeleteIt) {
  int destroyed = 0;
  {
    eCounted local(&destroyed);
    {
      eReferencedHolder<eCounted> a(&local);
      eReferencedHolder<eCounted> b = a;
      EXPECT_EQ(local.GetRefCount(), 2);
    }
    EXPECT_EQ(local.GetRefCount(), 0);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);

  eReferencedHolder<eCounted> empty(static_cast<eCounted*>(nullptr));
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty, nullptr);
}

TEST(ReferencedHolderTest, VectorGrowthMovesHoldersWithoutLosingReferences) {
  int destroyed = 0;
  auto shared = MakeReferenced<eCounted>(&destroyed);
  std::vector<eReferencedHolder<eCounted>> holders;
  for (int i = 0; i < 100; ++i) holders.push_back(shared);
  EXPECT_EQ(shared->GetRefCount(), 101);
  holders.erase(holders.begin(), holders.begin() + 50);
  EXPECT_EQ(shared->GetRefCount(), 51);
  holders.clear();
  shared.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(ReferencedHolderTest, HoldersCopiedAndDroppedOnManyThreadsDeleteOnceOnTheLast) {
  int destroyed = 0;
  auto shared = MakeReferenced<eCounted>(&destroyed);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread owns its own copy and drops it when done.
    threads.emplace_back([copy = shared, &go]() mutable {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 100'000; ++i) {
        eReferencedHolder<eCounted> local = copy;
        eReferencedHolder<eCounted> moved = std::move(local);
      }
      copy.reset();
    });
  }
  shared.reset();  // the threads now hold the only references
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(destroyed, 1);
}

TEST(CriticalSectionTest, TryLockFailsAcrossThreadsAndNestsOnTheOwner) {
  eCriticalSection section;
  section.Lock();
  EXPECT_TRUE(section.TryLock());  // re-entrant for the owner
  bool other_got_it = true;
  std::thread other([&] {
    other_got_it = section.TryLock();
    if (other_got_it) section.Unlock();
  });
  other.join();
  EXPECT_FALSE(other_got_it);

  section.Unlock();  // still held once
  std::thread still_held([&] {
    other_got_it = section.TryLock();
    if (other_got_it) section.Unlock();
  });
  still_held.join();
  EXPECT_FALSE(other_got_it);

  section.Unlock();
  std::thread free_now([&] {
    other_got_it = section.TryLock();
    if (other_got_it) section.Unlock();
  });
  free_now.join();
  EXPECT_TRUE(other_got_it);
}

TEST(CriticalSectionTest, ScopeGuardsAMutualExclusionThroughTheBaseInterface) {
  eCriticalSection section;
  eCriticalSectionBase& base = section;
  long counter = 0;
  auto worker = [&] {
    for (int i = 0; i < 100000; ++i) {
      eCriticalSectionScope lock(base);
      eCriticalSectionScope nested(base);  // recursive
      ++counter;
    }
  };
  std::thread a(worker);
  std::thread b(worker);
  a.join();
  b.join();
  EXPECT_EQ(counter, 200000);
  EXPECT_TRUE(section.TryLock());
  section.Unlock();
}

TEST(ThreadScratchTest, ConversionsShareOneBufferPerThread) {
  const char* first = ToString(12);
  const char* second = ToString(34);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "34");

  const char* other_thread_buffer = nullptr;
  std::string other_text;
  std::thread other([&] {
    other_thread_buffer = ToString(56);
    other_text = other_thread_buffer;
  });
  other.join();
  EXPECT_NE(other_thread_buffer, first);
  EXPECT_EQ(other_text, "56");
  EXPECT_STREQ(first, "34");
}

}  // namespace
