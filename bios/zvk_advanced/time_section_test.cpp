/*
 * Checks how time sections sort measured values into statistics, print them and merge them, and
 * how a list of sections hands out ids. Values enter through AddValue or a Start/Stop pair. They
 * are then read back from three accumulators: Total takes every value, while Normal and Peaks
 * split the same values at the peak threshold. ExpectInfo compares one accumulator, and InfoLine
 * builds the reference text for the reports. Warnings and raised errors are checked by their text.
 */
#include "zvk_advanced/internal/time_section.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "testing/console_capture.h"
#include "zvk_base/error.h"

namespace {

using zvk_testing::ConsoleCapture;

// The statistic line printed by the C library, as the reference.
std::string InfoLine(float total, float avg, int count, float min, float max) {
  // With numbers that stay inside their 15 columns the line has 108 characters. Even the longest
  // finite floats, 43 characters with sign and decimals, bring it to 220, so nothing is cut.
  char line[256];
  std::snprintf(line, sizeof(line), "total:%15.2f; avg:%15.2f; count:%15d; min:%15.2f; max:%15.2f;",
                total, avg, count, min, max);
  return line;
}

// The floats are compared with gtest's tolerance of a few units in the last place, because totals
// are sums with rounding. The count must match exactly.
void ExpectInfo(const eTimeSectionBase::eInfo& info, float min, float max, float total,
                uint32_t count) {
  EXPECT_FLOAT_EQ(info.min, min);
  EXPECT_FLOAT_EQ(info.max, max);
  EXPECT_FLOAT_EQ(info.total, total);
  EXPECT_EQ(info.count, count);
}

// The threshold itself belongs to the peaks: 10.0 counts as a peak, 9.99 does not.
TEST(TimeSectionTest, ValuesAreSortedByThePeakThreshold) {
  struct Row {
    float value;
    bool peak;
  };
  const Row rows[] = {{2.0f, false}, {9.99f, false}, {10.0f, true}, {30.0f, true}, {0.5f, false}};
  eTimeSection section("parse", 10.0f);
  float total = 0;
  for (const Row& row : rows) {
    // Taken before the call, so the check shows where this one value went and not just the final
    // sums.
    const uint32_t peaks_before = section.Peaks().count;
    section.AddValue(row.value);
    total += row.value;
    EXPECT_EQ(section.Peaks().count, peaks_before + (row.peak ? 1 : 0)) << row.value;
  }
  // The smallest value comes last, so the minimum has to fall from 2.0 to 0.5 after the first
  // value set it. The 5 values split into 3 normal and 2 peaks.
  ExpectInfo(section.Total(), 0.5f, 30.0f, total, 5);
  ExpectInfo(section.Normal(), 0.5f, 9.99f, 2.0f + 9.99f + 0.5f, 3);
  ExpectInfo(section.Peaks(), 10.0f, 30.0f, 40.0f, 2);
}

// A stored minimum of 0 doubles as the mark for "nothing yet". The zero value is still counted,
// which gives 3 values at the end.
TEST(TimeSectionTest, AZeroValueMeansNoMinimum) {
  eTimeSection section("zero", 100.0f);
  section.AddValue(0.0f);
  EXPECT_FLOAT_EQ(section.Total().min, 0.0f);
  section.AddValue(5.0f);  // becomes the minimum, since 0 is "none"
  EXPECT_FLOAT_EQ(section.Total().min, 5.0f);
  section.AddValue(3.0f);
  EXPECT_FLOAT_EQ(section.Total().min, 3.0f);
  EXPECT_EQ(section.Total().count, 3u);
}

TEST(TimeSectionTest, ReportLayout) {
  eTimeSection section("parse", 10.0f);
  section.AddValue(2.0f);
  section.AddValue(30.0f);
  // With the threshold at 10, the 2 is normal and the 30 is a peak, so the total line shows 32
  // with an average of 16 over 2 values.
  const std::string expected = "\r\n[parse]:\r\n\t[ total]" + InfoLine(32, 16, 2, 2, 30) +
                               "\r\n\t[normal]" + InfoLine(2, 2, 1, 2, 2) + "\r\n\t[ peaks]" +
                               InfoLine(30, 30, 1, 30, 30);
  EXPECT_EQ(section.ToString(), expected);
  // Looks at the expected text itself, so that a mistake in InfoLine's format cannot go unnoticed
  // by both sides agreeing.
  EXPECT_NE(expected.find("total:          32.00; avg:          16.00; count:              2;"),
            std::string::npos);

  // The last argument turns on the separator, a row of 124 dashes before the name. With no values
  // the average must print as 0.00 and not as the result of a division by zero.
  eTimeSection empty("idle", 1.0f, -1, true);
  const std::string zero = InfoLine(0, 0, 0, 0, 0);
  EXPECT_EQ(empty.ToString(), "\r\n" + std::string(124, '-') + "\r\n[idle]:\r\n\t[ total]" + zero +
                                  "\r\n\t[normal]" + zero + "\r\n\t[ peaks]" + zero);
  EXPECT_NE(zero.find("avg:           0.00;"), std::string::npos);

  // A name with printf characters is printed as it is.
  eTimeSection odd("50%d %s", 1.0f);
  // The 12 characters are the line break (2), the brackets and colon (3) and the 7 characters of
  // the name.
  EXPECT_EQ(odd.ToString().substr(0, 12), "\r\n[50%d %s]:");
}

TEST(TimeSectionTest, MergeResetAndAssign) {
  eTimeSection a("a", 10.0f, 4, true);
  a.AddValue(5.0f);
  a.AddValue(20.0f);
  eTimeSection b("b", 10.0f);
  b.AddValue(1.0f);
  b.AddValue(50.0f);
  b.AddValue(7.0f);

  // Merging empty statistics changes nothing.
  eTimeSection empty("empty", 10.0f);
  a.Merge(empty);
  ExpectInfo(a.Total(), 5.0f, 20.0f, 25.0f, 2);

  // Each accumulator is merged with its counterpart: normal 5 + 1 + 7 = 13, peaks 20 + 50 = 70,
  // total 83 over 5 values.
  a.Merge(b);
  ExpectInfo(a.Total(), 1.0f, 50.0f, 83.0f, 5);
  ExpectInfo(a.Normal(), 1.0f, 7.0f, 13.0f, 3);
  ExpectInfo(a.Peaks(), 20.0f, 50.0f, 70.0f, 2);

  // Into an empty statistic, the other's minimum is taken as it is.
  empty.Merge(b);
  // If the 0 of the empty side took part as a real minimum, the result would be 0 instead of 1.
  ExpectInfo(empty.Total(), 1.0f, 50.0f, 58.0f, 3);

  eTimeSection c("c", 99.0f, 8, false);
  // Started before the Assign, so that the running state of the target can be seen to survive it.
  c.Start();
  c.Assign(a);
  EXPECT_EQ(c.GetName(), "a");
  EXPECT_FLOAT_EQ(c.GetPeakThreshold(), 10.0f);
  EXPECT_TRUE(c.HasSeparator());
  EXPECT_EQ(c.GetId(), 8);       // not copied
  EXPECT_TRUE(c.IsRunning());    // not copied
  ExpectInfo(c.Total(), 1.0f, 50.0f, 83.0f, 5);
  const eTimeSectionBase& as_base = b;
  c.Assign(as_base);  // through the base: the separator of b (off) comes too
  EXPECT_FALSE(c.HasSeparator());

  // Clears the statistics but leaves the name and the id alone.
  a.Reset();
  ExpectInfo(a.Total(), 0, 0, 0, 0);
  ExpectInfo(a.Peaks(), 0, 0, 0, 0);
  EXPECT_EQ(a.GetName(), "a");
  EXPECT_EQ(a.GetId(), 4);
}

// Stop without Start records nothing, and a second Start begins anew without recording the
// interrupted measurement. That is why one value is expected at the end.
TEST(TimeSectionTest, StartStopMeasuresAndWarnsOnMisuse) {
  ConsoleCapture sink;
  eTimeSection section("io", 1000.0f);
  section.Stop();  // never started
  EXPECT_EQ(section.Total().count, 0u);
  EXPECT_NE(
      sink.FileText().find("[eTimeSection:io] Stop without Start before (time_section.cpp, 35)"),
      std::string::npos)
      << sink.FileText();

  section.Start();
  EXPECT_TRUE(section.IsRunning());
  section.Start();  // restarts with a warning
  EXPECT_NE(
      sink.FileText().find("[eTimeSection:io] Start without previous stop (time_section.cpp, 23)"),
      std::string::npos)
      << sink.FileText();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  section.Stop();
  EXPECT_FALSE(section.IsRunning());
  ASSERT_EQ(section.Total().count, 1u);
  // Values are in milliseconds. The lower bound leaves 1 ms of room below the 30 ms sleep, and the
  // upper one is wide enough for a busy machine.
  EXPECT_GE(section.Total().total, 29.0f);
  EXPECT_LT(section.Total().total, 30000.0f);
  EXPECT_EQ(section.Normal().count, 1u);
}

TEST(TimeSectionsTest, IdsAndForwarding) {
  eTimeSections list;
  list.Add(new eTimeSection("seven", 1.0f, 7));
  ASSERT_NE(list.Find(7), nullptr);
  list.Add(new eTimeSection("one", 1.0f, 1));
  list.Add(new eTimeSection("two", 1.0f, 2));
  // Counter 0, ids 1 and 2 taken: the new section gets 3.
  auto* fresh = new eTimeSection("fresh", 1.0f);
  list.Add(fresh);
  EXPECT_EQ(fresh->GetId(), 3);
  EXPECT_EQ(list.GetIdCounter(), 3);

  EXPECT_TRUE(list.AddValue(3, 4.0f));
  // The list forwards calls by id; the result tells whether a section with that id exists, as the
  // calls with 99 show.
  EXPECT_TRUE(list.Start(7));
  EXPECT_TRUE(list.Stop(7));
  EXPECT_FALSE(list.AddValue(99, 1.0f));
  EXPECT_FALSE(list.Start(99));
  EXPECT_FALSE(list.Stop(99));
  eTimeSection other("other", 1.0f);
  other.AddValue(6.0f);
  EXPECT_TRUE(list.Merge(3, other));
  EXPECT_FALSE(list.Merge(99, other));
  // The 4 came through AddValue and the 6 through Merge, both addressed by id 3.
  ExpectInfo(fresh->Total(), 4.0f, 6.0f, 10.0f, 2);

  // The list text is the reports one after the other.
  std::string expected;
  for (const eTimeSection* section : list) expected += section->ToString();
  EXPECT_EQ(list.ToString(), expected);

  list.ResetAll();
  for (const eTimeSection* section : list) EXPECT_EQ(section->Total().count, 0u);
}

TEST(TimeSectionsTest, MergeListMergesByIdAndCopiesTheRest) {
  eTimeSections target;
  target.Add(new eTimeSection("shared", 10.0f, 1));
  target.AddValue(1, 2.0f);

  eTimeSections source;
  source.Add(new eTimeSection("shared", 10.0f, 1));
  source.AddValue(1, 20.0f);
  source.Add(new eTimeSection("new", 5.0f, 9, true));
  source.AddValue(9, 1.0f);
  // Left running, so the start counter compared below belongs to a measurement that has begun.
  source.Start(9);

  target.MergeList(source);
  ASSERT_EQ(target.size(), 2u);
  ExpectInfo(target.Find(1)->Total(), 2.0f, 20.0f, 22.0f, 2);
  const eTimeSection* copy = target.Find(9);
  ASSERT_NE(copy, nullptr);
  // The list gets an object of its own; sharing the pointer would tie both lists to one section.
  EXPECT_NE(copy, source.Find(9));
  EXPECT_EQ(copy->GetName(), "new");
  EXPECT_FLOAT_EQ(copy->GetPeakThreshold(), 5.0f);
  EXPECT_TRUE(copy->HasSeparator());
  EXPECT_EQ(copy->GetStartCounter(), source.Find(9)->GetStartCounter());
  ExpectInfo(copy->Total(), 1.0f, 1.0f, 1.0f, 1);

  // Every id is found in the list itself, so nothing is added. For id 1 the total goes from 22 to
  // 44 and the count from 2 to 4, while minimum and maximum stay.
  target.MergeList(target);  // with itself: every statistic doubles
  ExpectInfo(target.Find(1)->Total(), 2.0f, 20.0f, 44.0f, 4);
}

TEST(TimeSectionsTest, IdCounterWrapsAndExhaustionRaises) {
  eTimeSections list;
  // The next id after INT_MAX is INT_MIN: the counter wraps round instead of stopping.
  list.SetIdCounter(INT_MAX);
  auto* wrapped = new eTimeSection("w", 1.0f);
  list.Add(wrapped);
  EXPECT_EQ(wrapped->GetId(), INT_MIN);

  // The generator walks past the ids that are taken.
  eVectorIntId<eTimeSection> ids;
  // From -1 the next candidates are 0 and 1, both taken below, so 2 is the first free one.
  ids.SetIdCounter(-1);
  ids.Add(new eTimeSection("zero", 1.0f, 0));
  ids.Add(new eTimeSection("one", 1.0f, 1));
  EXPECT_EQ(ids.GenerateId(), 2);
  ids.Clear();

  // Every id taken: the error that GenerateId raises when it comes back to
  // where it started (2^32 sections cannot be made here).
  ConsoleCapture sink;
  // In this mode the error arrives as an eCustom exception that can be caught here. PopMode below
  // puts the previous mode back for the tests that follow.
  xError::PushMode(xError::MODE_CUSTOM);
  bool raised = false;
  try {
    xTimeSection::RaiseIdOverflow(5, 3);
  } catch (const xError::eCustom& e) {
    // Without the flag, a call that returned normally would skip the handler and the test would
    // still pass.
    raised = true;
    EXPECT_NE(e.Message().find("eVectorIntId.GenerateId: idGenerator overflow, gid/5, size/3"),
              std::string::npos)
        << e.Message();
  }
  xError::PopMode();
  EXPECT_TRUE(raised);
}

}  // namespace
