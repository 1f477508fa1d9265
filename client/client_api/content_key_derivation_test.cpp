// Tests of the content key derived on a thread of its own: the same key as
// the derivation on the caller's thread, the wake-up of the waiting thread,
// and the join of a derivation that nobody waited for.
#include "client_api/internal/content_key_derivation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "zvk_base/thread_breaker.h"
#include "zvk_crypto/cryptopp_kdf.h"

namespace xClientAPI {
namespace {

const std::string kClientPart(32, '\x11');
const std::string kServerPart = "server part of the key";

TEST(ContentKeyDerivationTest, GivesTheKeyOnceAndWakesTheWaitingThread) {
  // The waiting thread blocks on its breaker with no period of its own: only
  // the derivation's wake-up ends the sleeps below (two minutes at most).
  eThreadBreaker waiting(0, 0.0f);
  eContentKeyDerivation derivation;
  EXPECT_FALSE(derivation.IsStarted());
  derivation.Start(kClientPart, kServerPart, &waiting);
  EXPECT_TRUE(derivation.IsStarted());
  EXPECT_EQ(derivation.ClientPart(), kClientPart);
  const auto start = std::chrono::steady_clock::now();
  while (!derivation.IsDone() &&
         std::chrono::steady_clock::now() - start < std::chrono::minutes(2)) {
    waiting.Sleep(120000);
  }
  EXPECT_TRUE(derivation.IsDone());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(2));
  const std::string expected = xCrypt::DeriveKey(32, kClientPart, kServerPart, xCrypt::kDeriveStrong);
  EXPECT_EQ(derivation.TakeKey(), expected);
  EXPECT_EQ(derivation.TakeKey(), "") << "the key is handed out once";
}

TEST(ContentKeyDerivationTest, TakeKeyWaitsAndADroppedDerivationIsJoined) {
  {
    eContentKeyDerivation derivation;
    derivation.Start(kClientPart, kServerPart, nullptr);
    EXPECT_EQ(derivation.TakeKey().size(), 32u);
  }
  {
    // Nobody waits for this one: the destructor joins its thread.
    eContentKeyDerivation derivation;
    derivation.Start(kClientPart, kServerPart, nullptr);
  }
  eContentKeyDerivation never_started;
  EXPECT_EQ(never_started.TakeKey(), "");
}

}  // namespace
}  // namespace xClientAPI
