// The service side's RSA key pairs: the storage by client address, expiry,
// the thread cap of the pool, and delivery to the requesting session.
#include "sw/internal/sw_rsa_keys.h"

#include <gtest/gtest.h>

#include "testing/setting_scope.h"
#include "testing/wait_until.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"
#include "zvk_base/timer.h"

namespace xTransportClientSW {
namespace {

eRsaKeyPair* NewPair(const std::string& tag, uint64_t age = 0) {
  return new eRsaKeyPair("public " + tag, "private " + tag, GetTimeNow() - age);
}

TEST(RsaKeyStorageTest, PairsUnderOneAddressAreTakenOnceEach) {
  eRsaKeyStorage storage(100, 10);
  auto a = AdoptRef(NewPair("a"));
  auto b = AdoptRef(NewPair("b"));
  ASSERT_TRUE(storage.Put(7, a.get()));
  ASSERT_TRUE(storage.Put(7, b.get()));
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(storage.Take(8), nullptr);
  auto first = AdoptRef(storage.Take(7));
  const auto second = AdoptRef(storage.Take(7));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->GetPublicKey(), second->GetPublicKey());
  EXPECT_EQ(storage.Take(7), nullptr);
  EXPECT_TRUE(storage.IsEmpty());
  // A pair taken out is the caller's: a later Clear does not touch it.
  ASSERT_TRUE(storage.Put(7, first.get()));
  auto again = AdoptRef(storage.Take(7));
  storage.Clear();
  EXPECT_EQ(again->GetPublicKey(), first->GetPublicKey());
  again = nullptr;
  first = nullptr;
}

TEST(RsaKeyStorageTest, ExpiredPairsAreNotKeptNorHandedOut) {
  eRsaKeyStorage storage(100, 0);
  auto old = AdoptRef(NewPair("old", 101));
  EXPECT_TRUE(old->IsExpired(100));
  EXPECT_FALSE(storage.Put(1, old.get()));  // refused: the caller keeps it
  EXPECT_TRUE(storage.IsEmpty());
  old = nullptr;

  // Exactly the period old is still live.
  auto edge = MakeReferenced<eRsaKeyPair>("p", "q", GetTimeNow() + 1 - 100);
  EXPECT_FALSE(edge->IsExpired(100));
  edge = nullptr;

  // A pair that expires while stored is dropped by Take.
  eRsaKeyStorage short_lived(0, 0);
  auto pair = AdoptRef(NewPair("x"));
  ASSERT_TRUE(short_lived.Put(2, pair.get()));
  const auto created = pair->GetCreatedTime();
  pair = nullptr;  // the storage holds the only reference
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return GetTimeNow() > created; },
                                     std::chrono::milliseconds(3000)));
  EXPECT_EQ(short_lived.Take(2), nullptr);
  EXPECT_TRUE(short_lived.IsEmpty());
}

TEST(RsaKeyGenTest, ThreadCountsAreCappedAtHalfTheHardwareThreads) {
  EXPECT_EQ(eRsaKeyGen::ThreadsCap(4), 2u);
  EXPECT_EQ(eRsaKeyGen::ThreadsCap(3), 1u);
  EXPECT_EQ(eRsaKeyGen::ThreadsCap(1), 1u);
  EXPECT_EQ(eRsaKeyGen::ThreadsCap(0), 1u);
  zvk_testing::SettingScope<int> max("transport_client_sw_rsaKeyGenThreadsCountMax", 1000);
  eThreadPool pool(8);
  eThreadBreaker breaker(10, 1.0f);
  eRsaKeyGen gen(&breaker, &pool);
  EXPECT_LE(gen.GetMaxThreads(), eRsaKeyGen::ThreadsCap(std::thread::hardware_concurrency()));
  EXPECT_EQ(gen.GetKeySize(), 2048);
}

}  // namespace
}  // namespace xTransportClientSW
