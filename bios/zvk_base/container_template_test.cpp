/*
 * Checks the container templates for ownership, order, keyed lookup and locking. Owned and Named
 * count live objects, so a missing or double delete shows in a number; Ref carries a reference
 * count that shows which operations capture, release or just pass a hold on. Probe goes further
 * and records, whenever a list touches it, whether that list was locked at that moment. The
 * counters are static and shared by the tests, so the fixture sets them back before each one.
 * Lists that hold items are cleared by the tests, because destroying a list with the default
 * policy does not delete its items.
 */
#include "zvk_base/container_template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// An owned item that counts live instances and copies.
struct Owned {
  static int alive;
  static int copies;
  explicit Owned(int k) : key(k) { ++alive; }
  // Reached when a list duplicates its items; the tests for the other policies expect the copy
  // count to stay 0.
  Owned(const Owned& other) : key(other.key) {
    ++alive;
    ++copies;
  }
  ~Owned() { --alive; }
  int GetKey() const { return key; }
  int key;
};
int Owned::alive = 0;
int Owned::copies = 0;

// A counted item with a key and an id.
class Ref : public eReferenced {
 public:
  // A new item starts with a count of 1, which belongs to the code that created it and has to be
  // released there.
  explicit Ref(int key) : key_(key) {}
  ~Ref() override { ++destroyed; }
  int GetKey() const { return key_; }
  int GetId() const { return id_; }
  void SetId(int id) { id_ = id; }
  // Atomic because the concurrent tests destroy items from several threads.
  static std::atomic<int> destroyed;

 private:
  int key_;
  // Stays -1 until a list or a test assigns an id.
  int id_ = -1;
};
std::atomic<int> Ref::destroyed{0};

// A named item.
struct Named {
  // Takes the name as its one argument, which is what CreateByName and GetOrCreate build an item
  // from.
  explicit Named(const std::string& n) : name(n) { ++alive; }
  ~Named() { --alive; }
  const std::string& GetName() const { return name; }
  std::string name;
  static int alive;
};
int Named::alive = 0;

// An item keyed by a const char* that it does not own.
struct Labelled {
  explicit Labelled(const char* l) : label(l) {}
  const char* GetKey() const { return label; }
  const char* label;
};

class ContainerTest : public ::testing::Test {
 protected:
  // A test that fails midway may leave objects alive; starting from zero keeps its counts out of
  // the next test.
  void SetUp() override {
    Owned::alive = 0;
    Owned::copies = 0;
    Ref::destroyed = 0;
    Named::alive = 0;
  }
};

template <class List>
std::vector<int> Keys(const List& list) {
  std::vector<int> keys;
  // A null slot shows up as -1000, a value that no item here uses as key.
  for (auto* item : list) keys.push_back(item == nullptr ? -1000 : item->GetKey());
  return keys;
}

// --- Ownership policies -----------------------------------------------------

TEST_F(ContainerTest, DefaultPolicyDeletesOnEveryReleaseButNotOnDestruction) {
  // Keeps the pointers that the list will not delete, so the test can count and free them
  // afterwards.
  std::vector<Owned*> leaked;
  {
    eVector_t<Owned, int> list;
    for (int k = 1; k <= 5; ++k) list.Add(new Owned(k));
    EXPECT_EQ(Owned::alive, 5);

    Owned* second = list[1];
    EXPECT_TRUE(list.Remove(second));  // deletes
    EXPECT_EQ(Owned::alive, 4);
    EXPECT_TRUE(list.RemoveByKey(3));  // deletes
    EXPECT_EQ(Owned::alive, 3);
    // Taking removes the item without deleting it; from here on the caller owns it.
    Owned* taken = list.TakeByKey(4);  // hands over, no delete
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(Owned::alive, 3);
    delete taken;
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 5}));

    for (Owned* item : list) leaked.push_back(item);
    // The list goes away still holding two items: only the array is freed.
  }
  EXPECT_EQ(Owned::alive, 2);
  for (Owned* item : leaked) delete item;
  EXPECT_EQ(Owned::alive, 0);
}

TEST_F(ContainerTest, DefaultPolicyClearAndAssign) {
  eVectorGeneric<Owned> list;
  list.Add(new Owned(1));
  list.Add(new Owned(2));
  list.Clear();
  EXPECT_EQ(Owned::alive, 0);
  EXPECT_TRUE(list.empty());

  // Assign takes the pointers themselves, nulls included, and deletes what the
  // list held before.
  list.Add(new Owned(9));
  std::vector<Owned*> given = {new Owned(1), nullptr, new Owned(3)};
  // The old item 9 is deleted and the two new ones are taken over as they are, so 2 objects stay
  // alive and none was copied.
  list.Assign(given);
  EXPECT_EQ(Owned::alive, 2);
  EXPECT_EQ(list[0], given[0]);
  EXPECT_EQ(list[1], nullptr);
  EXPECT_EQ(list[2], given[2]);
  list.Clear();  // skips the null slot
  EXPECT_EQ(Owned::alive, 0);
  EXPECT_EQ(Owned::copies, 0);
}

TEST_F(ContainerTest, DuplicatorAssignCopiesItemsAndKeepsNulls) {
  std::vector<Owned*> source = {new Owned(1), nullptr, new Owned(2)};
  eVectorGeneric<Owned, eVectorItemMultiplier_Duplicator> list;
  list.Assign(source);
  ASSERT_EQ(list.size(), 3u);
  // Three slots but two copies: the null is carried over as null.
  EXPECT_EQ(Owned::copies, 2);
  EXPECT_NE(list[0], source[0]);
  EXPECT_EQ(list[0]->key, 1);
  EXPECT_EQ(list[1], nullptr);
  EXPECT_EQ(list[2]->key, 2);

  // A copy of the list copies the items again.
  eVectorGeneric<Owned, eVectorItemMultiplier_Duplicator> copy(list);
  EXPECT_EQ(Owned::copies, 4);
  // Three sets of two are alive now: the source, the first list and its copy.
  EXPECT_EQ(Owned::alive, 6);

  // Add does not copy; Clear deletes the list's own items only.
  list.Add(new Owned(3));
  EXPECT_EQ(Owned::copies, 4);
  // Of 7 live objects this deletes 3, the two copies and the added item; clearing the other list
  // deletes 2 more and leaves the source pair.
  list.Clear();
  copy.Clear();
  EXPECT_EQ(Owned::alive, 2);  // the two source items
  delete source[0];
  delete source[2];
}

TEST_F(ContainerTest, ReferencePolicyCountsEveryHold) {
  Ref* a = new Ref(1);  // count 1, held by the test
  Ref* b = new Ref(2);
  // The steps form one sequence and each expected count builds on the steps before it, so a step
  // cannot be moved or dropped alone.
  struct Step {
    const char* what;
    std::function<void(eRefVector_t<Ref, int>&, eRefVector_t<Ref, int>&)> run;
    int count_a;
    int count_b;
  };
  eRefVector_t<Ref, int> list;
  // The second list is the partner for the steps that move or copy items between lists.
  eRefVector_t<Ref, int> other;
  const std::vector<Step> steps = {
      {"Add", [&](auto& l, auto&) { l.Add(a); }, 2, 1},
      {"AddFirst", [&](auto& l, auto&) { l.AddFirst(b); }, 2, 2},
      {"FindCaptured", [&](auto& l, auto&) { EXPECT_EQ(l.FindCaptured(1), a); }, 3, 2},
      {"caller releases", [&](auto&, auto&) { a->Release(); }, 2, 2},
      {"Find does not capture", [&](auto& l, auto&) { EXPECT_EQ(l.Find(2), b); }, 2, 2},
      {"MoveAllTo keeps the count", [&](auto& l, auto& o) { l.MoveAllTo(o); }, 2, 2},
      {"AddFrom captures", [&](auto& l, auto& o) { l.AddFrom(o); }, 3, 3},
      {"TakeByKey hands over", [&](auto& l, auto&) { EXPECT_EQ(l.TakeByKey(1), a); }, 3, 3},
      {"caller releases taken", [&](auto&, auto&) { a->Release(); }, 2, 3},
      {"RemoveByKey releases", [&](auto& l, auto&) { EXPECT_TRUE(l.RemoveByKey(2)); }, 2, 2},
      {"Assign captures", [&](auto& l, auto&) { l.Assign({a, nullptr, b}); }, 3, 3},
      {"Remove releases", [&](auto& l, auto&) { EXPECT_TRUE(l.Remove(a)); }, 2, 3},
      {"Clear releases", [&](auto& l, auto& o) {
         // Before this step the first list holds b and the second holds both items. Clearing them
         // takes a from 2 to 1 and b from 3 to 1, the test's own holds.
         l.Clear();
         o.Clear();
       }, 1, 1},
  };
  for (const Step& step : steps) {
    step.run(list, other);
    EXPECT_EQ(a->GetRefCount(), step.count_a) << step.what;
    EXPECT_EQ(b->GetRefCount(), step.count_b) << step.what;
  }
  EXPECT_EQ(Ref::destroyed, 0);
  a->Release();
  b->Release();
  EXPECT_EQ(Ref::destroyed, 2);
}

TEST_F(ContainerTest, ReferenceListReleaseDeletesTheLastHold) {
  eRefVectorGeneric<Ref> list;
  Ref* item = new Ref(7);
  list.Add(item);
  // Gives up the creator's hold; the item must live on until the list releases it in Clear.
  item->Release();  // the list holds the only reference now
  EXPECT_EQ(Ref::destroyed, 0);
  list.Clear();
  EXPECT_EQ(Ref::destroyed, 1);
}

TEST_F(ContainerTest, ReferenceMoveToAnotherListKeepsTheCount) {
  Ref* item = new Ref(1);
  eRefVectorGeneric<Ref> a;
  eRefVectorGeneric<Ref> b;
  a.Add(item);
  EXPECT_EQ(item->GetRefCount(), 2);
  // A count of 0 means everything from the index on. The hold travels with the pointer, so the
  // reference count stays at 2.
  a.MoveTo(0, 0, b);
  EXPECT_EQ(item->GetRefCount(), 2);
  EXPECT_TRUE(a.empty());
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0], item);

  // CopyTo captures for the target and keeps the items here.
  eRefVectorGeneric<Ref> c;
  b.CopyTo(c);
  EXPECT_EQ(item->GetRefCount(), 3);
  EXPECT_EQ(b.size(), 1u);
  // CopyFrom appends to what is there. The four holds are the test's, the one in b and two in c.
  c.CopyFrom(b);
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(item->GetRefCount(), 4);
  b.Clear();
  c.Clear();
  EXPECT_EQ(item->GetRefCount(), 1);
  item->Release();
}

TEST_F(ContainerTest, ReferenceListCopyCapturesAndDefaultMoveConstructs) {
  Ref* item = new Ref(1);
  eRefVectorGeneric<Ref> list;
  list.Add(item);
  eRefVectorGeneric<Ref> copy(list);
  EXPECT_EQ(item->GetRefCount(), 3);
  // The new list takes over the hold of the old one, so the count stays at 3 where a copy would
  // make it 4.
  eRefVectorGeneric<Ref> moved(std::move(copy));
  EXPECT_EQ(item->GetRefCount(), 3);
  EXPECT_EQ(moved.size(), 1u);
  list.Clear();
  moved.Clear();
  item->Release();
  EXPECT_EQ(Ref::destroyed, 1);
  // Checked when the test is compiled: two lists that both believe they own the same pointers
  // would delete them twice.
  static_assert(!std::is_copy_constructible_v<eVectorGeneric<Owned>>,
                "a list that owns its items cannot be copied");
  static_assert(!std::is_copy_constructible_v<eSTRefVector_t<Ref, int>>,
                "a locked list cannot be copied");
}

// --- Moves --------------------------------------------------------------------

TEST_F(ContainerTest, MoveToRanges) {
  struct Case {
    size_t list_size;
    size_t index;
    size_t count;
    std::vector<int> moved;
    std::vector<int> left;
  };
  // A start at or beyond the end moves nothing and is no error. A count that reaches too far is
  // cut to the items that exist.
  const std::vector<Case> cases = {
      {3, 1, 0, {2, 3}, {1}},     // 0 = everything from the index
      {3, 1, 10, {2, 3}, {1}},    // count cut to the end
      {3, 3, 1, {}, {1, 2, 3}},   // index at the end: nothing
      {3, 7, 0, {}, {1, 2, 3}},   // index beyond the end
      {3, 0, 1, {1}, {2, 3}},
      {3, 1, 1, {2}, {1, 3}},
      {3, 0, 0, {1, 2, 3}, {}},
      {0, 0, 0, {}, {}},          // empty list
  };
  for (const Case& c : cases) {
    eVector_t<Owned, int> list;
    eVector_t<Owned, int> target;
    // An item that is already in the target shows that moved items go behind it and replace
    // nothing.
    target.Add(new Owned(100));
    for (size_t k = 1; k <= c.list_size; ++k) list.Add(new Owned(static_cast<int>(k)));
    list.MoveTo(c.index, c.count, target);
    std::vector<int> expected_target = {100};
    expected_target.insert(expected_target.end(), c.moved.begin(), c.moved.end());
    EXPECT_EQ(Keys(target), expected_target) << c.index << "," << c.count;
    EXPECT_EQ(Keys(list), c.left) << c.index << "," << c.count;
    // A Default list hands ownership over without deleting anything.
    EXPECT_EQ(Owned::alive, static_cast<int>(c.list_size) + 1);
    list.Clear();
    target.Clear();
    EXPECT_EQ(Owned::alive, 0);
  }
}

TEST_F(ContainerTest, MoveIfKeepsOrderAndPassesTheHold) {
  eRefVector_t<Ref, int> list;
  eRefVector_t<Ref, int> target;
  std::vector<Ref*> items;
  for (int k = 1; k <= 4; ++k) {
    items.push_back(new Ref(k));
    list.Add(items.back());
  }
  Ref* first = new Ref(9);
  target.Add(first);
  // Keys 1 and 3 pass the test and go behind the 9 in the order they had; 2 and 4 stay in theirs.
  list.MoveIf(target, [](Ref* r) { return r->GetKey() % 2 == 1; });
  EXPECT_EQ(Keys(list), (std::vector<int>{2, 4}));
  EXPECT_EQ(Keys(target), (std::vector<int>{9, 1, 3}));
  for (Ref* r : items) EXPECT_EQ(r->GetRefCount(), 2) << "no capture or release on MoveIf";

  // A predicate that throws leaves both lists as they were.
  EXPECT_THROW(list.MoveIf(target,
                           [](Ref* r) -> bool {
                             // Item 2 has already been accepted when item 4 throws. It must still
                             // be in the source list afterwards, so the decisions have to be
                             // complete before anything moves.
                             if (r->GetKey() == 4) throw std::runtime_error("stop");
                             return true;
                           }),
               std::runtime_error);
  EXPECT_EQ(Keys(list), (std::vector<int>{2, 4}));
  EXPECT_EQ(Keys(target), (std::vector<int>{9, 1, 3}));

  list.Clear();
  target.Clear();
  for (Ref* r : items) r->Release();
  first->Release();
  EXPECT_EQ(Ref::destroyed, 5);
}

TEST_F(ContainerTest, RemoveOfAnAbsentItemAndOfADuplicate) {
  Ref* a = new Ref(1);
  Ref* b = new Ref(2);
  Ref* absent = new Ref(3);
  eRefVectorGeneric<Ref> list;
  list.Add(a);
  list.Add(b);
  list.Add(a);
  EXPECT_FALSE(list.Remove(absent));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(absent->GetRefCount(), 1);
  // Only the first match goes: 1, 2, 1 becomes 2, 1, and the count of a falls from 3 to 2 because
  // the second slot still holds it.
  EXPECT_TRUE(list.Remove(a));
  EXPECT_EQ(Keys(list), (std::vector<int>{2, 1}));
  EXPECT_EQ(a->GetRefCount(), 2);
  list.Clear();
  for (Ref* r : {a, b, absent}) r->Release();
  EXPECT_EQ(Ref::destroyed, 3);
}

TEST_F(ContainerTest, ReservingBeyondTheLimitRaisesLengthError) {
  eVectorGeneric<Owned> list;
  EXPECT_THROW(list.ReserveMore(xVector::kMaxItems + 1), std::length_error);
  list.Add(new Owned(1));
  // The limit covers the items already held: one item plus kMaxItems more is one too many.
  EXPECT_THROW(list.ReserveMore(xVector::kMaxItems), std::length_error);
  // A refused request leaves the list usable.
  EXPECT_NO_THROW(list.ReserveMore(10));
  list.Clear();
}

// --- Keyed lists ----------------------------------------------------------------

TEST_F(ContainerTest, KeyedLookupsFirstLastAndMissing) {
  eVector_t<Owned, int> list;
  // Key 5 occurs twice, so searches from the front and from the back must give different
  // positions.
  for (int k : {5, 7, 5, 9}) list.Add(new Owned(k));
  Owned* first5 = list[0];
  Owned* second5 = list[2];

  struct Case {
    int key;
    bool has;
    long first_pos;  // -1 = end
    long last_pos;   // index from the front, -1 = rend
  };
  const std::vector<Case> cases = {
      {5, true, 0, 2}, {7, true, 1, 1}, {9, true, 3, 3}, {4, false, -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(list.HasKey(c.key), c.has) << c.key;
    auto pos = list.FindPos(c.key);
    EXPECT_EQ(pos == list.end() ? -1 : pos - list.begin(), c.first_pos) << c.key;
    auto last = list.FindLastPos(c.key);
    // Turns a reverse position into an index from the front. For key 5 the distance to rend is 3,
    // which gives index 2.
    EXPECT_EQ(last == list.rend() ? -1 : list.rend() - last - 1, c.last_pos) << c.key;
    const auto& const_list = list;
    EXPECT_EQ(const_list.Find(c.key), list.Find(c.key));
  }
  EXPECT_EQ(list.Find(5), first5);
  EXPECT_EQ(list.Find(4), nullptr);

  // Take and remove act on the first match only.
  EXPECT_EQ(list.TakeByKey(5), first5);
  // With the first 5 gone, the same key now leads to the second one.
  EXPECT_EQ(list.Find(5), second5);
  EXPECT_EQ(list.TakeByKey(4), nullptr);
  EXPECT_FALSE(list.RemoveByKey(4));
  delete first5;
  list.Clear();
  EXPECT_EQ(Owned::alive, 0);
}

TEST_F(ContainerTest, NullSlotsNeverMatchAKey) {
  eVector_t<Owned, int> list;
  // The search has to step over the empty slot to reach key 3, and the slot must not count as key
  // 0 either.
  list.Assign({nullptr, new Owned(3)});
  EXPECT_EQ(list.FindPos(3) - list.begin(), 1);
  EXPECT_FALSE(list.HasKey(0));
  list.Clear();
}

TEST_F(ContainerTest, NamedListComparesTextsPointerKeyedListComparesPointers) {
  eVectorName<Named> names;
  names.CreateByName("alpha");
  names.CreateByName("beta");
  // A lookup that compared addresses would miss this one, as the string has its own buffer.
  const std::string other_copy = "beta";  // same characters, another pointer
  ASSERT_NE(names.Find(other_copy.c_str()), nullptr);
  EXPECT_EQ(names.Find(other_copy.c_str())->name, "beta");
  EXPECT_EQ(names.Find("Beta"), nullptr);  // case-sensitive
  EXPECT_EQ(names.Find("bet"), nullptr);   // equal only when both end together

  // GetOrCreate finds the existing item or creates one.
  Named* alpha = names.Find("alpha");
  EXPECT_EQ(names.GetOrCreate("alpha"), alpha);
  // No item has this name yet, so one is created and added, which makes the size 3.
  Named* gamma = names.GetOrCreate("gamma");
  EXPECT_EQ(gamma->name, "gamma");
  EXPECT_EQ(names.size(), 3u);
  names.Clear();
  EXPECT_EQ(Named::alive, 0);

  static const char kLabel[] = "id";
  eVector_t<Labelled, const char*> by_pointer;
  by_pointer.Add(new Labelled(kLabel));
  // A std::string keeps its own copy of the characters. A second literal might share its address
  // with the first and make the lookup succeed.
  const std::string same_text = "id";
  EXPECT_EQ(by_pointer.Find(same_text.c_str()), nullptr);
  EXPECT_NE(by_pointer.Find(kLabel), nullptr);
  by_pointer.Clear();
}

TEST_F(ContainerTest, VectorKeyedByStringReference) {
  eVector<Named, const std::string&> list;
  list.CreateByName("x");
  // The key is a temporary string, so the match must come from the text and not from the address
  // of the object.
  EXPECT_NE(list.Find(std::string("x")), nullptr);
  EXPECT_EQ(list.Find(std::string("y")), nullptr);
  list.Clear();
}

TEST_F(ContainerTest, RefVectorIdHandsOutFreshIds) {
  eRefVectorId<Ref> list;
  std::vector<Ref*> items;
  for (int k = 0; k < 3; ++k) {
    items.push_back(new Ref(k));
    list.Add(items.back());
  }
  EXPECT_EQ(items[0]->GetId(), 0);
  EXPECT_EQ(items[1]->GetId(), 1);
  EXPECT_EQ(items[2]->GetId(), 2);
  EXPECT_EQ(list.Find(1), items[1]);  // keyed by id

  // An item that already carries id 3 (AddFirst generates none): the next
  // Add skips it.
  Ref* preset = new Ref(50);
  preset->SetId(3);
  list.AddFirst(preset);
  EXPECT_EQ(preset->GetId(), 3);
  Ref* next = new Ref(60);
  list.Add(next);
  // The counter arrives at 3, finds it taken by the preset item and moves on to 4.
  EXPECT_EQ(next->GetId(), 4);

  // Ids are not reused after a removal.
  EXPECT_TRUE(list.RemoveByKey(0));
  Ref* after = new Ref(70);
  list.Add(after);
  // Id 0 is free again but is not given out: the counter only goes forward from the last id it
  // used.
  EXPECT_EQ(after->GetId(), 5);

  list.Clear();
  for (Ref* r : items) r->Release();
  for (Ref* r : {preset, next, after}) r->Release();
  EXPECT_EQ(Ref::destroyed, 6);
}

// --- ForEach / AddRange ---------------------------------------------------------

TEST_F(ContainerTest, ForEachAndAddRangeVisitInOrder) {
  eRefVector_t<Ref, int> list;
  std::vector<Ref*> items = {new Ref(1), new Ref(2), new Ref(3)};
  list.AddRange({});
  EXPECT_TRUE(list.empty());
  list.AddRange(items);
  std::vector<int> seen;
  list.ForEach([&](Ref* r) { seen.push_back(r->GetKey()); });
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  // The second form Add()s into the visitor list.
  eRefVectorGeneric<Ref> visitor;
  // The visitor list captures what it is given, so the count becomes 3: the test, the first list
  // and the visitor.
  list.ForEach(visitor);
  EXPECT_EQ(Keys(visitor), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(items[0]->GetRefCount(), 3);
  // Adding a list to itself doubles it without walking the new items.
  list.AddFrom(list);
  EXPECT_EQ(Keys(list), (std::vector<int>{1, 2, 3, 1, 2, 3}));
  list.Clear();
  visitor.Clear();
  for (Ref* r : items) {
    // The doubled list held each item twice and must have released both holds for the count to be
    // back at 1.
    EXPECT_EQ(r->GetRefCount(), 1);
    r->Release();
  }
}

// --- Locked lists ---------------------------------------------------------------

// Whether another thread finds `lock` taken right now.
bool HeldByAnotherThread(eCriticalSectionBase& lock) {
  bool taken = false;
  std::thread probe([&] {
    if (lock.TryLock()) {
      lock.Unlock();
    } else {
      taken = true;
    }
  });
  // The join comes before the result is read, so the flag needs no protection of its own.
  probe.join();
  return taken;
}

// A counted item that records, at each capture, release and key read, whether
// the list under test was locked at that moment.
class Probe : public eReferenced {
 public:
  explicit Probe(int key) : key_(key) {}
  int GetKey() const {
    // Reading the key counts as touching the item, which is how lookups that neither capture nor
    // release are seen.
    Observe();
    return key_;
  }
  int GetId() const { return key_; }
  void SetId(int) {}

  // Recording takes place while both pointers are set. Tests set observations to null to leave out
  // a step that is not part of the operation.
  static eCriticalSectionBase* watched;
  static std::vector<bool>* observations;

 protected:
  // These two hooks see the capture when an item enters a list and the release when it leaves.
  void BeforeCapture() override { Observe(); }
  void BeforeRelease() override { Observe(); }

 private:
  void Observe() const {
    if (watched != nullptr && observations != nullptr) {
      observations->push_back(HeldByAnotherThread(*watched));
    }
  }
  int key_;
};
eCriticalSectionBase* Probe::watched = nullptr;
std::vector<bool>* Probe::observations = nullptr;

TEST_F(ContainerTest, LockedListsHoldTheirLockAroundTheNamedOperations) {
  using List = eSTRefVector_t<Probe, int>;
  struct Case {
    const char* operation;
    std::function<void(List&, Probe*)> run;
    bool locked;
  };
  // The last two cases expect no lock: Find and FindPos do not take it themselves, unlike
  // FindCaptured, which captures the item while the lock is held.
  const std::vector<Case> cases = {
      {"Add", [](List& l, Probe* p) { l.Add(p); }, true},
      {"AddFirst", [](List& l, Probe* p) { l.AddFirst(p); }, true},
      {"Remove", [](List& l, Probe* p) { l.Remove(p); }, true},
      {"Clear", [](List& l, Probe*) { l.Clear(); }, true},
      {"RemoveByKey", [](List& l, Probe*) { l.RemoveByKey(1); }, true},
      {"HasKey", [](List& l, Probe*) { l.HasKey(1); }, true},
      {"TakeByKey",
       [](List& l, Probe*) {
         Probe* taken = l.TakeByKey(1);
         // The release that follows comes from this caller, outside the lock, and would be
         // recorded as an unlocked access.
         Probe::observations = nullptr;  // the caller's release is its own
         taken->Release();
       },
       true},
      {"FindCaptured",
       [](List& l, Probe*) {
         Probe* found = l.FindCaptured(1);
         Probe::observations = nullptr;
         found->Release();
       },
       true},
      {"ForEach", [](List& l, Probe*) { l.ForEach([](Probe* p) { p->GetKey(); }); }, true},
      {"LockedMoveAllTo",
       [](List& l, Probe*) {
         List target;
         l.LockedMoveAllTo(target);
         Probe::observations = nullptr;  // moving back is the target's business
         target.MoveAllTo(l);
       },
       true},
      {"LockedMoveIf",
       [](List& l, Probe*) {
         eRefVectorGeneric<Probe> target;
         l.LockedMoveIf(target, [](Probe* p) { return p->GetKey() == 1; });
         Probe::observations = nullptr;
         target.Clear();
       },
       true},
      {"Find", [](List& l, Probe*) { l.Find(1); }, false},
      {"FindPos", [](List& l, Probe*) { l.FindPos(1); }, false},
  };
  for (const Case& c : cases) {
    List list;
    Probe* probe = new Probe(1);
    // Added before recording starts, so this capture does not mix with those of the operation
    // under test.
    list.Add(probe);
    std::vector<bool> seen;
    Probe::watched = &list.GetLock();
    Probe::observations = &seen;
    c.run(list, probe);
    // Stopped before the checks and the cleanup, because the final Release runs without the lock.
    Probe::observations = nullptr;
    Probe::watched = nullptr;
    // With no observations the loop below would check nothing and the case would pass without
    // proof.
    ASSERT_FALSE(seen.empty()) << c.operation << " touched no item";
    for (bool held : seen) EXPECT_EQ(held, c.locked) << c.operation;
    // The lock must also be free again once the operation has returned.
    EXPECT_FALSE(HeldByAnotherThread(list.GetLock())) << c.operation << " left the lock held";
    list.Clear();
    probe->Release();
  }
}

TEST_F(ContainerTest, LockedGenericListLocksAddRemoveCopyAndMove) {
  using List = eSTRefVectorGeneric<Probe>;
  // Has no expected value for the lock, because every operation in this table must hold it.
  struct Case {
    const char* operation;
    std::function<void(List&, Probe*)> run;
  };
  const std::vector<Case> cases = {
      {"Add", [](List& l, Probe* p) { l.Add(p); }},
      {"AddFirst", [](List& l, Probe* p) { l.AddFirst(p); }},
      {"Remove", [](List& l, Probe* p) { l.Remove(p); }},
      {"Clear", [](List& l, Probe*) { l.Clear(); }},
      {"CopyTo",
       [](List& l, Probe*) {
         eRefVectorGeneric<Probe> target;
         l.CopyTo(target);
         Probe::observations = nullptr;
         target.Clear();
       }},
      {"LockedMoveTo",
       [](List& l, Probe*) {
         eRefVectorGeneric<Probe> target;
         l.LockedMoveTo(0, 0, target);
         Probe::observations = nullptr;
         target.Clear();
       }},
  };
  for (const Case& c : cases) {
    List list;
    Probe* probe = new Probe(1);
    list.Add(probe);
    std::vector<bool> seen;
    Probe::watched = &list.GetLock();
    Probe::observations = &seen;
    c.run(list, probe);
    Probe::observations = nullptr;
    Probe::watched = nullptr;
    ASSERT_FALSE(seen.empty()) << c.operation;
    // An operation may touch the item more than once; the lock must be held at every touch.
    for (bool held : seen) EXPECT_TRUE(held) << c.operation;
    list.Clear();
    probe->Release();
  }
}

TEST_F(ContainerTest, LockedIdListGivesDistinctIdsToConcurrentAdds) {
  eSTRefVector<Ref> list;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  // Sized before the threads start. Each thread appends to its own inner vector, so these need no
  // lock.
  std::vector<std::vector<Ref*>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        Ref* r = new Ref(i);
        made[t].push_back(r);
        list.Add(r);
        r->Release();  // the list holds it
      }
    });
  }
  for (auto& th : threads) th.join();
  // A set drops duplicates, so 800 entries mean 800 different ids. With 0 as the smallest and 799
  // as the largest there are no gaps either.
  std::set<int> ids;
  list.ForEach([&](Ref* r) { ids.insert(r->GetId()); });
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(*ids.begin(), 0);
  EXPECT_EQ(*ids.rbegin(), kThreads * kPerThread - 1);
  list.Clear();
  // The threads gave up their holds after adding, so clearing the list destroys all 800 items.
  EXPECT_EQ(Ref::destroyed, kThreads * kPerThread);
}

TEST_F(ContainerTest, LockedKeyedListSurvivesConcurrentUse) {
  eSTRefVector_t<Ref, int> list;
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Each thread works in its own range of keys, for example 500 to 999 for thread 1, so no
        // thread can take away another's item.
        const int key = t * kRounds + i;
        Ref* r = new Ref(key);
        list.Add(r);
        r->Release();
        // The hold is captured under the list's lock, so the item stays valid here whatever other
        // threads do to the list.
        if (Ref* held = list.FindCaptured(key)) {
          ++found;
          held->Release();
        }
        // Even rounds let the list release the item, odd rounds take it out and release it here.
        // Both ways empty the list.
        if (i % 2 == 0) {
          EXPECT_TRUE(list.RemoveByKey(key));
        } else if (Ref* taken = list.TakeByKey(key)) {
          taken->Release();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // All 2000 lookups must succeed, since an item is searched for by the thread that has just added
  // it and before it is removed.
  EXPECT_EQ(found.load(), kThreads * kRounds);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(Ref::destroyed, kThreads * kRounds);
}

}  // namespace
