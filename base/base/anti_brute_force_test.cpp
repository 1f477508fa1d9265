// The anti-brute-force checker on an injected clock: the back-off table,
// refused attempts while blocked, the edge second, success and reset, and the
// verdict's validity and text.
#include "base/anti_brute_force.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "zvk_base/timer.h"

namespace {

using xBase::eAntiBruteForceChecker;
using xBase::eAntiBruteForceResult;
using xBase::eAntiBruteForceResultInfo;

constexpr uint64_t kStart = 1'700'000'000;

class CheckerTest : public ::testing::Test {
 protected:
  uint64_t now_ = kStart;
  // The lambda reads now_ at every call, so a test moves the checker's time simply by assigning to
  // now_.
  eAntiBruteForceChecker checker_{[this] { return now_; }};

  // One failed attempt; its verdict.
  eAntiBruteForceResultInfo Fail(bool* returned = nullptr) {
    // Starts out as an invalid verdict, so a Check that left it unfilled would be noticed.
    eAntiBruteForceResultInfo info;
    const bool result = checker_.Check(false, info);
    if (returned != nullptr) *returned = result;
    return info;
  }
};

TEST_F(CheckerTest, BackOffTableWithTimeRunningOutBetweenBlocks) {
  // Each row: the failure number, and the block it starts (0: none). After
  // every block the clock jumps past its end before the next attempt.
  struct Row {
    int failure;
    uint64_t block;
  };
  const Row rows[] = {{1, 0},     {2, 0},     {3, 60},    {4, 0},     {5, 0},
                      {6, 600},   {7, 0},     {8, 0},     {9, 3600},  {10, 0},
                      {11, 0},    {12, 86400}, {13, 86400}, {14, 86400}, {15, 86400}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.failure);
    // Moves the clock before each attempt, so a block must count from the failure that starts it:
    // the third failure comes at kStart + 21 and blocks until kStart + 81.
    now_ += 7;
    bool returned = false;
    const eAntiBruteForceResultInfo info = Fail(&returned);
    EXPECT_TRUE(returned);
    EXPECT_EQ(info.result, eAntiBruteForceResult::FAIL);
    EXPECT_EQ(checker_.failures, row.failure);
    if (row.block == 0) {
      EXPECT_EQ(info.nextTryAvailableDT, 0u);
      EXPECT_TRUE(checker_.IsAllowed());
    } else {
      EXPECT_EQ(info.nextTryAvailableDT, now_ + row.block);
      EXPECT_EQ(checker_.blockedUntil, now_ + row.block);
      EXPECT_FALSE(checker_.IsAllowed());
      // Without this jump the next attempt would be refused and not counted, and the failure
      // numbers of the later rows would no longer match.
      now_ = checker_.blockedUntil;  // the block has run out
    }
    EXPECT_TRUE(info.IsValid());
  }
  // The table itself.
  const auto& table = xBase::AntiBruteForceBackOffTable();
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table.at(3), 60u);
  EXPECT_EQ(table.at(6), 600u);
  EXPECT_EQ(table.at(9), 3600u);
  EXPECT_EQ(table.at(12), 86400u);
}

TEST_F(CheckerTest, AttemptsDuringABlockAreRefusedAndNotCounted) {
  Fail();
  Fail();
  const eAntiBruteForceResultInfo third = Fail();
  ASSERT_EQ(third.nextTryAvailableDT, kStart + 60);

  // 59 is the last second in which the one-minute block still refuses.
  for (uint64_t later : {uint64_t{0}, uint64_t{30}, uint64_t{59}}) {
    now_ = kStart + later;
    for (bool success : {false, true}) {
      // Filled with a wrong result and time beforehand, so the checks below pass only if Check
      // overwrites both.
      eAntiBruteForceResultInfo info(eAntiBruteForceResult::SUCCESS, 1);
      EXPECT_FALSE(checker_.Check(success, info));
      EXPECT_EQ(info.result, eAntiBruteForceResult::FAIL_NOT_ALLOWED);
      EXPECT_EQ(info.nextTryAvailableDT, kStart + 60);
      EXPECT_TRUE(info.IsValid());
      EXPECT_EQ(checker_.failures, 3);  // neither counted nor reset
      EXPECT_EQ(checker_.blockedUntil, kStart + 60);
    }
  }

  // In the very second the block ends, attempts are evaluated normally.
  now_ = kStart + 60;
  EXPECT_TRUE(checker_.IsAllowed());
  bool returned = false;
  const eAntiBruteForceResultInfo fourth = Fail(&returned);
  EXPECT_TRUE(returned);
  EXPECT_EQ(fourth.result, eAntiBruteForceResult::FAIL);
  EXPECT_EQ(fourth.nextTryAvailableDT, 0u);
  EXPECT_EQ(checker_.failures, 4);
  // The expired block's end stays; it is simply in the past.
  EXPECT_EQ(checker_.blockedUntil, kStart + 60);
  Fail();
  const eAntiBruteForceResultInfo sixth = Fail();
  // The fifth failure starts no block and the sixth does, although the clock has not moved since
  // the fourth: now_ is kStart + 60, so the end is kStart + 660.
  EXPECT_EQ(sixth.nextTryAvailableDT, now_ + 600);
}

TEST_F(CheckerTest, SuccessClearsEverythingAndTellsWhetherThereWasSomething) {
  eAntiBruteForceResultInfo info;
  EXPECT_FALSE(checker_.Check(true, info));  // nothing to clear
  EXPECT_EQ(info.result, eAntiBruteForceResult::SUCCESS);
  EXPECT_EQ(info.nextTryAvailableDT, 0u);

  for (int i = 0; i < 6; ++i) {
    Fail();
    // Moves the clock forward only. After the third failure it jumps to the block's end; after the
    // fourth and fifth, blockedUntil is not later than now_ and the time stays. This way all six
    // failures are counted.
    now_ = checker_.blockedUntil > now_ ? checker_.blockedUntil : now_;
  }
  ASSERT_EQ(checker_.failures, 6);
  now_ = checker_.blockedUntil;
  EXPECT_TRUE(checker_.Check(true, info));
  EXPECT_EQ(info.result, eAntiBruteForceResult::SUCCESS);
  EXPECT_EQ(info.nextTryAvailableDT, 0u);
  EXPECT_EQ(checker_.failures, 0);
  EXPECT_EQ(checker_.blockedUntil, 0u);
  // Counting starts over: the third failure blocks for a minute again.
  Fail();
  Fail();
  // The clock has not moved since the success, so the new block's end depends only on the count
  // having restarted at 0.
  EXPECT_EQ(Fail().nextTryAvailableDT, now_ + 60);
}

TEST_F(CheckerTest, ResetClearsCountAndBlock) {
  EXPECT_FALSE(checker_.Reset());
  Fail();
  Fail();
  Fail();
  ASSERT_FALSE(checker_.IsAllowed());
  // Reset lifts a block that is still running, with no change of the clock. The failure at the end
  // of this test is therefore evaluated as FAIL instead of being refused.
  EXPECT_TRUE(checker_.Reset());
  EXPECT_EQ(checker_.failures, 0);
  EXPECT_EQ(checker_.blockedUntil, 0u);
  EXPECT_TRUE(checker_.IsAllowed());
  EXPECT_EQ(Fail().result, eAntiBruteForceResult::FAIL);
}

TEST_F(CheckerTest, LongRunsKeepBlockingADayFromEachFailure) {
  // Jumping to the end of every block lets each of the 1000 attempts count; with a clock that
  // stood still, the count would stop at 3.
  for (int i = 1; i <= 1000; ++i) {
    Fail();
    if (checker_.blockedUntil > now_) now_ = checker_.blockedUntil;
  }
  EXPECT_EQ(checker_.failures, 1000);
  const uint64_t before = now_;
  // Failure 1001 is far past the last row of the table and still blocks for one day from its own
  // time, with no further growth.
  EXPECT_EQ(Fail().nextTryAvailableDT, before + 86400);
}

TEST(AntiBruteForceCheckerTest, SystemClockByDefault) {
  eAntiBruteForceChecker checker;
  for (int i = 0; i < 2; ++i) {
    eAntiBruteForceResultInfo info;
    checker.Check(false, info);
  }
  // The real clock may tick during the call, so the block's end is checked against a range: 60
  // seconds after a time read before the third failure, up to 60 seconds after one read behind it.
  const uint64_t before = GetTimeNow(0);
  eAntiBruteForceResultInfo info;
  EXPECT_TRUE(checker.Check(false, info));
  const uint64_t after = GetTimeNow(0);
  EXPECT_GE(info.nextTryAvailableDT, before + 60);
  EXPECT_LE(info.nextTryAvailableDT, after + 60);
  EXPECT_FALSE(checker.IsAllowed());
}

TEST(AntiBruteForceResultInfoTest, ValidityAndText) {
  struct Case {
    int result;
    uint64_t next;
    bool valid;
    const char* text;
  };
  // The raw numbers let the cast produce values without a named result. 1 and INT_MAX are both
  // invalid but print differently, and INT_MAX stays invalid even with a time. The largest 64-bit
  // time must print as an unsigned number, not as -1.
  const Case cases[] = {
      {-2, 0, false, "(result/FAIL_NOT_ALLOWED, nextTryAvailableDT/0)"},
      {-2, 1700000060, true, "(result/FAIL_NOT_ALLOWED, nextTryAvailableDT/1700000060)"},
      {-1, 0, true, "(result/FAIL, nextTryAvailableDT/0)"},
      {-1, 18446744073709551615ull, true, "(result/FAIL, nextTryAvailableDT/18446744073709551615)"},
      {0, 0, true, "(result/SUCCESS, nextTryAvailableDT/0)"},
      {1, 0, false, "(result/UNKNOWN_ENUM_ITEM, nextTryAvailableDT/0)"},
      {INT_MAX, 5, false, "(result/INVALID, nextTryAvailableDT/5)"},
  };
  for (const Case& c : cases) {
    const eAntiBruteForceResultInfo info(static_cast<eAntiBruteForceResult>(c.result), c.next);
    EXPECT_EQ(info.IsValid(), c.valid) << c.text;
    EXPECT_EQ(info.ToString(), c.text);
  }
  // A verdict that nobody has filled in must not pass for a real answer, so the default is invalid
  // and prints as INVALID.
  const eAntiBruteForceResultInfo fresh;
  EXPECT_FALSE(fresh.IsValid());
  EXPECT_EQ(fresh.ToString(), "(result/INVALID, nextTryAvailableDT/0)");
}

}  // namespace
