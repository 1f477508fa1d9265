/*
 * Checks how eProcessors and eSessionList bind processors to sessions, replace a session with the
 * same id and let everything go again. Fake sessions and processors stand in for a real transport.
 * The tests hold their own references, so a reference count of 1 proves that neither the list nor
 * a processor still keeps the session.
 */
#include "zvk_email_base/transport_processors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xEmail {
namespace {

class eFakeSession : public eReferenced {
 public:
  explicit eFakeSession(int id) : id_(id) {}
  int GetId() const { return id_; }

 private:
  int id_;
};

class eFakeProcessor : public eSessionBound<eFakeSession> {
 public:
  // AdoptRef takes over the reference that GetSession returned and drops it on return, so calling
  // this leaves the counts checked below unchanged.
  eFakeSession* Bound() {
    const eReferencedHolder<eFakeSession> session = AdoptRef(GetSession());
    return session.get();  // still held by the test
  }
};

using eFakeProcessors = eProcessors<eFakeProcessor, eFakeSession>;

TEST(TransportProcessors, AProcessorIsBoundToTheOpenSessionWheneverItComes) {
  eFakeProcessors processors;
  auto session = MakeReferenced<eFakeSession>(-1);
  auto early = MakeReferenced<eFakeProcessor>();
  auto late = MakeReferenced<eFakeProcessor>();

  processors.Add(early.get());
  EXPECT_EQ(early->Bound(), nullptr) << "no session yet";
  EXPECT_FALSE(processors.HasSession());
  processors.OnSessionOpened(session.get());
  EXPECT_EQ(early->Bound(), session.get());
  processors.Add(late.get());
  EXPECT_EQ(late->Bound(), session.get()) << "added while the session is open";
  processors.Add(late.get());
  EXPECT_EQ(processors.Count(), 2u) << "held once however often it is added";

  processors.Remove(early.get());
  EXPECT_EQ(early->Bound(), nullptr);
  EXPECT_EQ(processors.Count(), 1u);
  // The processors and the list hold the session, and let it go again.
  EXPECT_EQ(session->GetRefCount(), 3);
  processors.OnSessionClosed(session.get());
  EXPECT_EQ(late->Bound(), nullptr);
  EXPECT_FALSE(processors.HasSession());
  EXPECT_EQ(session->GetRefCount(), 1);
}

TEST(TransportProcessors, ClosingASessionUnbindsOnlyItsOwnProcessors) {
  eFakeProcessors processors;
  auto first = MakeReferenced<eFakeSession>(-1);
  auto second = MakeReferenced<eFakeSession>(-1);  // the same id: replaces the first
  auto bound_first = MakeReferenced<eFakeProcessor>();
  auto bound_second = MakeReferenced<eFakeProcessor>();

  processors.Add(bound_first.get());
  processors.OnSessionOpened(first.get());
  // Put finds the id -1 already held and swaps the entry, then the walk rebinds the processor,
  // which releases the first session.
  processors.OnSessionOpened(second.get());
  EXPECT_EQ(bound_first->Bound(), second.get()) << "the last session given wins";
  EXPECT_EQ(first->GetRefCount(), 1) << "replaced in the list and in the processor";
  // Bound by hand to the replaced session, so the two processors now point to different sessions
  // that share an id.
  bound_first->SetSession(first.get());
  processors.Add(bound_second.get());
  EXPECT_EQ(bound_second->Bound(), second.get());

  // Closing compares pointers, not ids, both when unbinding and when removing from the list. An id
  // match would wrongly drop the second session as well.
  processors.OnSessionClosed(first.get());
  EXPECT_EQ(bound_first->Bound(), nullptr);
  EXPECT_EQ(bound_second->Bound(), second.get()) << "bound to another session";
  EXPECT_TRUE(processors.HasSession()) << "the newer session with the same id stays";
  processors.OnSessionClosed(second.get());
  EXPECT_EQ(bound_second->Bound(), nullptr);
  EXPECT_FALSE(processors.HasSession());
  EXPECT_EQ(second->GetRefCount(), 1);
}

TEST(TransportProcessors, SessionsWithOtherIdsAreKeptSideBySide) {
  eSessionList<eFakeSession> sessions;
  auto a = MakeReferenced<eFakeSession>(1);
  auto b = MakeReferenced<eFakeSession>(2);
  sessions.Put(a.get());
  sessions.Put(b.get());
  // Newest returns the entry put last. Ids 1 and 2 differ, so the second Put appended instead of
  // replacing.
  eReferencedHolder<eFakeSession> newest = AdoptRef(sessions.Newest());
  EXPECT_EQ(newest.get(), b.get());
  sessions.Remove(b.get());
  // With the last entry erased, the one before it becomes the newest.
  newest = AdoptRef(sessions.Newest());
  EXPECT_EQ(newest.get(), a.get());
  sessions.Remove(b.get());  // not held: nothing happens
  sessions.Remove(a.get());
  EXPECT_EQ(sessions.Newest(), nullptr);
}

}  // namespace
}  // namespace xEmail
