/*
 * Checks the time functions and text helpers against fixed instants, hand-worked edge cases and,
 * where installed, the programs date and python3. Tests that depend on the local zone, or must
 * prove they do not, hold a ScopedTimeZone, which changes TZ for the whole process and restores it
 * at the end of its scope. Table-driven tests loop over small Case structures and put the case
 * into the failure message where it helps. Checks on the running clock use bounds instead of exact
 * values, since time passes between two readings.
 */
#include "zvk_base/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"
#include "zvk_base/hooks.h"
#include "zvk_base/strings.h"

namespace {

// 2024-05-01 10:20:30 UTC, a Wednesday.
constexpr uint64_t kMay1 = 1714558830;
// 2024-05-17 10:20:30 UTC.
constexpr uint64_t kMay17 = kMay1 + 16 * 86400;
// 2024-01-15 23:59:59 UTC (winter time in both zones below).
constexpr uint64_t kJan15 = 1705363199;

// Two zones as POSIX rules, so that no time-zone database is needed.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
// POSIX offsets count hours west of UTC, so 5 means UTC-5. Summer time runs from the second Sunday
// in March to the first Sunday in November.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

// Sets TZ for the test and puts the old value back afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_old_ = old != nullptr;
    // Copied into a string because setenv may invalidate the pointer that getenv returned. The
    // flag keeps an unset variable apart from an empty one.
    if (had_old_) old_ = old;
    setenv("TZ", zone, 1);
    // localtime_r need not look at TZ again by itself, so the change is applied here, and once
    // more after restoring.
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_old_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_old_ = false;
  std::string old_;
};

SYSTEMTIME MakeSystemTime(int year, int month, int day, int hour, int minute, int second,
                          int ms = 0) {
  // The weekday is not set; the conversions to Unix time do not read it.
  SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(year);
  st.wMonth = static_cast<uint16_t>(month);
  st.wDay = static_cast<uint16_t>(day);
  st.wHour = static_cast<uint16_t>(hour);
  st.wMinute = static_cast<uint16_t>(minute);
  st.wSecond = static_cast<uint16_t>(second);
  st.wMilliseconds = static_cast<uint16_t>(ms);
  return st;
}

// --- Performance counter and stopwatches -----------------------------------

TEST(PerformanceCounterTest, FrequencyAndCounterBase) {
  EXPECT_EQ(GetPerformanceFrequency(), 10'000'000);
  // The frequency must be the same whether it comes from the platform or from the cache.
  CachePerformanceFrequency();
  EXPECT_EQ(GetPerformanceFrequency(), 10'000'000);

  // The application start records the counter base once.
  ApplicationStart();
  const int64_t base = GetPerformanceCounterBase();
  // Zero would mean that the start hook never recorded a base.
  EXPECT_GT(base, 0);
  EXPECT_LE(base, GetPerformanceCounter());
  // A second recording must leave the base alone, since only a zero is replaced.
  RecordPerformanceCounterBase();
  EXPECT_EQ(GetPerformanceCounterBase(), base);
  ApplicationStop();
}

TEST(TimerTest, MeasuresASleepWithinTolerance) {
  eTimer timer;
  timer.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  timer.Stop();
  // A loaded machine may oversleep a lot, never undersleep.
  EXPECT_GE(timer.GetElapsed(), 29.0f);
  EXPECT_LT(timer.GetElapsed(), 5000.0f);
  EXPECT_FALSE(timer.IsRunning());
}

TEST(TimerTest, BaseTimerKeepsItsValueWhenStoppedTwiceAndRecordsARestart) {
  eBaseTimer timer;
  timer.Stop();  // never started: nothing measured
  EXPECT_EQ(timer.GetElapsed(), 0.0f);

  timer.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  timer.Stop();
  const float first = timer.GetElapsed();
  EXPECT_GE(first, 4.0f);
  // The second Stop returns early without computing anything, so the floats can be compared
  // exactly.
  timer.Stop();
  EXPECT_EQ(timer.GetElapsed(), first);

  // Start on a running timer stores the run so far first.
  timer.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  timer.Start();
  EXPECT_GE(timer.GetElapsed(), 4.0f);
  // The value must come from the second run, not be left over from the first.
  EXPECT_NE(timer.GetElapsed(), first);
  EXPECT_TRUE(timer.IsRunning());

  timer.Reset();
  EXPECT_EQ(timer.GetElapsed(), 0.0f);
  EXPECT_FALSE(timer.IsRunning());
}

TEST(TimerTest, TimerStoppedWithoutStartMeasuresFromCounterZero) {
  eTimer timer;
  timer.Stop();
  // Uses the frequency of 10,000,000 ticks per second. The counter is read again after Stop and
  // float loses digits on large counts, so the comparison below allows 1 percent plus one second.
  const float since_zero = static_cast<float>(GetPerformanceCounter()) * 1000.0f / 1e7f;
  EXPECT_GT(timer.GetElapsed(), 0.0f);
  EXPECT_NEAR(timer.GetElapsed(), since_zero, since_zero * 0.01f + 1000.0f);
}

// --- Truncation and arithmetic ------------------------------------------------

TEST(TimeTest, TruncationKeepsTheNamedUnitInUtc) {
  // The zone must not matter: truncation works in UTC.
  ScopedTimeZone zone(kNewYork);
  struct Case {
    uint64_t time;
    signed char precision;
    const char* expected;  // UTC text
  };
  // Precisions 1 to 5 run from minute to year; 0, 9 and -1 lie outside that range and must leave
  // the time as it is.
  const std::vector<Case> cases = {
      {kMay17, 0, "2024-05-17 10:20:30"}, {kMay17, 1, "2024-05-17 10:20:00"},
      {kMay17, 2, "2024-05-17 10:00:00"}, {kMay17, 3, "2024-05-17 00:00:00"},
      {kMay17, 4, "2024-05-01 00:00:00"}, {kMay17, 5, "2024-01-01 00:00:00"},
      {kMay17, 9, "2024-05-17 10:20:30"}, {kMay17, -1, "2024-05-17 10:20:30"},
      {kMay1, 3, "2024-05-01 00:00:00"},  {kMay1, 5, "2024-01-01 00:00:00"},
  };
  for (const Case& c : cases) {
    SYSTEMTIME st;
    ASSERT_TRUE(UnixTimeToSystemTime(TruncateTime(c.time, c.precision), &st));
    // The precision is cast because a signed char would print as a character.
    EXPECT_EQ(SystemTimeToText(st, '-'), c.expected) << static_cast<int>(c.precision);
  }
  const uint64_t today = GetTimeNow(TIME_PRECISION_DAY);
  EXPECT_EQ(today % 86400, 0u);
  // The second reading comes later and may fall just after midnight, so a full day is allowed.
  EXPECT_LE(GetTimeNow() - today, 86400u);
  const uint64_t minute_before = GetTimeNow(TIME_PRECISION_MINUTE);
  const uint64_t unchanged = GetTimeNow(9);
  const uint64_t minute_after = GetTimeNow(TIME_PRECISION_MINUTE);
  EXPECT_EQ(minute_before % 60, 0u);
  EXPECT_GE(unchanged, minute_before);
  // The plain reading lies between two readings cut to the minute, so the check holds even when
  // the minute changes in between.
  EXPECT_LE(unchanged / 60 * 60, minute_after);
}

TEST(TimeTest, DayAndSecondArithmetic) {
  EXPECT_EQ(AddSeconds(100, -40), 60u);
  EXPECT_EQ(AddSeconds(100, 40), 140u);
  EXPECT_EQ(AddDays(0, 1), 86400u);
  EXPECT_EQ(AddDays(0, 0xFFFFFFFFu), 0xFFFFFFFFull * 86400ull);  // no 32-bit overflow
  EXPECT_EQ(AddThirtyDayMonths(10, 2), 10u + 2u * 2592000u);
  // Two days are 172800 seconds; the three cases lie one below, on and one above that limit.
  EXPECT_EQ(SubtractDays(172799, 2), 0u);
  EXPECT_EQ(SubtractDays(172800, 2), 0u);
  EXPECT_EQ(SubtractDays(172801, 2), 1u);
  EXPECT_EQ(SubtractTimes(7, 7), 0u);
  EXPECT_EQ(SubtractTimes(7, 9), 0u);
  EXPECT_EQ(SubtractTimes(9, 7), 2u);

  struct Case {
    int month;
    int year;
    int days;
  };
  // 1900 and 2000 cover both century rules: divisible by 100 is no leap year, divisible by 400 is
  // one.
  const std::vector<Case> cases = {{1, 2023, 31},  {2, 2023, 28}, {2, 2024, 29}, {2, 1900, 28},
                                   {2, 2000, 29},  {4, 2024, 30}, {6, 2024, 30}, {9, 2024, 30},
                                   {11, 2024, 30}, {12, 2024, 31}, {7, 2024, 31}};
  for (const Case& c : cases) EXPECT_EQ(DaysInMonth(c.month, c.year), c.days) << c.month;
}

// --- Conversions --------------------------------------------------------------

TEST(TimeTest, FileTimeAndSystemTimeConversions) {
  // The distance from 1601 to 1970 is 134774 days, or 11644473600 seconds, in units of 100 ns.
  FILETIME epoch = UInt64ToFileTime(116444736000000000ULL);
  EXPECT_EQ(FileTimeToUnixTime(epoch), 0u);
  const FILETIME may1 = UnixTimeToFileTime(kMay1);
  EXPECT_EQ(FileTimeToUInt64(may1), kMay1 * 10'000'000ULL + 116444736000000000ULL);
  EXPECT_EQ(FileTimeToUnixTime(may1), kMay1);

  SYSTEMTIME st;
  ASSERT_TRUE(UnixTimeToSystemTime(kMay1, &st));
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wMonth, 5);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wDayOfWeek, 3);  // Wednesday
  EXPECT_EQ(st.wHour, 10);
  EXPECT_EQ(st.wMinute, 20);
  EXPECT_EQ(st.wSecond, 30);
  EXPECT_EQ(SystemTimeToUnixTime(st), kMay1);
  // Milliseconds are dropped by the division.
  EXPECT_EQ(SystemTimeToUnixTime(MakeSystemTime(2024, 5, 1, 10, 20, 30, 999)), kMay1);
  // 29 February is valid in 2024; the same day in 2023 is refused below.
  EXPECT_EQ(SystemTimeToUnixTime(MakeSystemTime(2024, 2, 29, 0, 0, 0)), 1709164800u);

  // Fields that are no date give 0; a time past what SYSTEMTIME holds fails.
  EXPECT_EQ(SystemTimeToUnixTime(MakeSystemTime(2023, 2, 29, 0, 0, 0)), 0u);
  EXPECT_EQ(SystemTimeToUnixTime(MakeSystemTime(2024, 13, 1, 0, 0, 0)), 0u);
  EXPECT_EQ(SystemTimeToUnixTime(MakeSystemTime(2024, 1, 1, 24, 0, 0)), 0u);
  // The largest input exceeds the limit for the conversion, which is checked before any arithmetic
  // on the time.
  EXPECT_FALSE(UnixTimeToSystemTime(~0ULL, &st));
  EXPECT_FALSE(UnixTimeToSystemTime(0, nullptr));
}

// Local texts of fixed instants in two zones, checked against date(1).
TEST(TimeTest, LocalTextsOfFixedInstantsInTwoZones) {
  struct Case {
    const char* zone;
    uint64_t time;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {kBerlin, kMay1, "2024-05-01 12:20:30"},   // CEST, +2
      {kBerlin, kJan15, "2024-01-16 00:59:59"},  // CET, +1, next day
      {kNewYork, kMay1, "2024-05-01 06:20:30"},  // EDT, -4
      {kNewYork, kJan15, "2024-01-15 18:59:59"}, // EST, -5
  };
  const bool have_date = zvk_testing::HaveProgram("date");
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    SYSTEMTIME utc;
    ASSERT_TRUE(UnixTimeToSystemTime(c.time, &utc));
    EXPECT_EQ(UtcSystemTimeToLocalText(utc, '-'), c.expected) << c.zone;

    SYSTEMTIME local;
    ASSERT_TRUE(UtcToLocalSystemTime(MakeSystemTime(2024, 5, 1, 10, 20, 30, 250), &local));
    EXPECT_EQ(local.wMilliseconds, 250);

    if (have_date) {
      const auto result = zvk_testing::RunCommand(
          "TZ=" + zvk_testing::ShellQuote(c.zone) + " date -d @" + std::to_string(c.time) +
          " '+%Y/%m/%d %H:%M:%S'");
      ASSERT_EQ(result.status, 0);
      // Repeats the check with another separator. The program ends its output with a newline, so
      // one is added to the text.
      EXPECT_EQ(UtcSystemTimeToLocalText(utc, '/') + "\n", result.output) << c.zone;
    }
  }
}

TEST(TimeTest, NormalizeCarriesFieldsInTheLocalZone) {
  for (const char* name : {kBerlin, kNewYork}) {
    ScopedTimeZone zone(name);
    std::tm tm{};
    tm.tm_year = 124;  // 2024
    tm.tm_mon = 0;
    tm.tm_mday = 32;  // 1 February
    tm.tm_hour = 25;  // 2 February, 01:00
    tm.tm_min = 0;
    tm.tm_sec = 61;
    // A negative flag lets mktime work out whether summer time applies.
    tm.tm_isdst = -1;
    std::tm out{};
    NormalizeTm(tm, &out);
    EXPECT_EQ(TmToText(out, '-'), "2024-02-02 01:01:01") << name;
    EXPECT_EQ(out.tm_wday, 5);  // Friday
    // Days of the year count from 0, so 2 February is 31 + 1 = 32.
    EXPECT_EQ(out.tm_yday, 32);
    EXPECT_EQ(NormalizedTmToText(tm, '.'), "2024.02.02 01:01:01") << name;
  }
}

TEST(TimeTest, CurrentTimeTexts) {
  ScopedTimeZone zone(kBerlin);
  const time_t now = ::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const std::string text = GetUtcDateTimeText();
  ASSERT_EQ(text.size(), 19u);
  const SYSTEMTIME parsed = TextToSystemTime(text, '-');
  // The text is made after now was read, so it may be slightly later. A text in Berlin time would
  // be ahead by at least 3600 seconds and fail.
  EXPECT_LE(SubtractTimes(SystemTimeToUnixTime(parsed), static_cast<uint64_t>(now)), 2u);

  const std::string local = GetLocalDateTimeText('/');
  ASSERT_EQ(local.size(), 19u);
  EXPECT_EQ(local[4], '/');
  EXPECT_EQ(local[7], '/');
  const std::string of_day = GetLocalTimeOfDayText();
  ASSERT_EQ(of_day.size(), 8u);
  EXPECT_EQ(of_day[2], ':');
  EXPECT_EQ(of_day[5], ':');
}

// --- Texts --------------------------------------------------------------------

TEST(TimeTextTest, LayoutOfStructures) {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 9;
  tm.tm_min = 7;
  tm.tm_sec = 3;
  EXPECT_EQ(TmToText(tm, '/'), "2024/03/05 09:07:03");
  EXPECT_EQ(SystemTimeToText(MakeSystemTime(2024, 5, 1, 10, 20, 30), '-'), "2024-05-01 10:20:30");
  // The layout does not check dates, so a year below 1601 is printed too, padded to four digits.
  EXPECT_EQ(SystemTimeToText(MakeSystemTime(987, 1, 2, 3, 4, 5), '.'), "0987.01.02 03:04:05");
}

TEST(TimeTextTest, ParsingTexts) {
  struct Case {
    const char* text;
    char separator;
    int fields[6];
  };
  const std::vector<Case> cases = {
      {"2024-05-01 10:20:30", '-', {2024, 5, 1, 10, 20, 30}},
      {"2024/05/01 10:20:30", '/', {2024, 5, 1, 10, 20, 30}},
      {"  2024-5-1   7:8:9", '-', {2024, 5, 1, 7, 8, 9}},  // blanks as sscanf skips them
      {"2024-05-01", '-', {2024, 5, 1, 0, 0, 0}},           // the rest stays 0
      {"2024/05-01 10:20:30", '-', {2024, 0, 0, 0, 0, 0}},  // wrong separator stops
      {"2024-05-01T10:20:30", '-', {2024, 5, 1, 0, 0, 0}},  // "T" is no hour
      {"garbage", '-', {0, 0, 0, 0, 0, 0}},
      {"", '-', {0, 0, 0, 0, 0, 0}},
      {"2024%05%01 10:20:30", '%', {2024, 5, 1, 10, 20, 30}},  // any separator
  };
  for (const Case& c : cases) {
    const SYSTEMTIME st = TextToSystemTime(c.text, c.separator);
    // Widened to int so that the fields compare directly with the table.
    const int got[6] = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], c.fields[i]) << c.text << " field " << i;
    EXPECT_EQ(st.wMilliseconds, 0);
    EXPECT_EQ(st.wDayOfWeek, 0);
  }
  const std::tm tm = TextToTm("2024-05-01 10:20:30", '-');
  EXPECT_EQ(tm.tm_year, 124);
  EXPECT_EQ(tm.tm_mon, 4);
  EXPECT_EQ(tm.tm_mday, 1);
  EXPECT_EQ(tm.tm_sec, 30);
  const std::tm empty = TextToTm("", '-');
  // Nothing was scanned, so the zero fields are shifted to tm's own origins: 0 - 1900 and 0 - 1.
  EXPECT_EQ(empty.tm_year, -1900);
  EXPECT_EQ(empty.tm_mon, -1);

  // Outside input with absurd numbers neither crashes nor overflows.
  const std::tm huge = TextToTm("99999999999999999999-1-1 0:0:0", '-');
  // The year is clamped to INT_MAX before 1900 is taken off, and the scan goes on to the month
  // behind it.
  EXPECT_EQ(huge.tm_year, 2147483647 - 1900);
  EXPECT_EQ(huge.tm_mon, 0);
}

TEST(TimeTextTest, FormatTimeInUtcAndTheCLocale) {
  ScopedTimeZone zone(kNewYork);
  // The hour is 10 as in UTC; New York time would show 06.
  EXPECT_EQ(FormatTime(kMay1, "%a, %d %b %Y %H:%M:%S"), "Wed, 01 May 2024 10:20:30");
  EXPECT_EQ(FormatTime(kMay1, "%A %B"), "Wednesday May");
  if (zvk_testing::HaveProgram("date")) {
    const auto result = zvk_testing::RunCommand("LC_ALL=C date -u -d @" + std::to_string(kJan15) +
                                                " '+%a, %d %b %Y %H:%M:%S %j'");
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(FormatTime(kJan15, "%a, %d %b %Y %H:%M:%S %j") + "\n", result.output);
  }
  // 255 characters and the terminator fill the buffer of 256 bytes exactly.
  EXPECT_EQ(FormatTime(kMay1, std::string(255, 'x').c_str()), std::string(255, 'x'));
  EXPECT_EQ(FormatTime(kMay1, std::string(256, 'x').c_str()), "");  // does not fit
  EXPECT_EQ(FormatTime(~0ULL, "%Y"), "");
  EXPECT_EQ(FormatTime(kMay1, nullptr), "");
}

TEST(TextHelpersTest, JoinWithSeparator) {
  struct Case {
    eStrings items;
    const char* expected;
  };
  // Leading empty items vanish together with their separator, while an empty item between others
  // keeps both.
  const std::vector<Case> cases = {
      {{"a", "b", "c"}, "a, b, c"},
      {{"", "b"}, "b"},
      {{"a", "", "c"}, "a, , c"},
      {{"", "", ""}, ""},
      {{}, ""},
      {{"only"}, "only"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinWithSeparator(c.items, ", "), c.expected);
  eStringsW wide;
  wide.Add(L"x");
  wide.Add(L"y");
  EXPECT_EQ(JoinWithSeparator(wide, L"|"), L"x|y");
}

TEST(TextHelpersTest, SplitToListReplacesTheList) {
  eStrings list;
  list.Add("old");
  // Each character of the delimiter text separates on its own.
  SplitToList(list, "a,b;c", ",;");
  EXPECT_EQ(JoinWithSeparator(list, "|"), "a|b|c");
  eStringsW wide;
  SplitToList(wide, L"1 2", L" ");
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(wide[1], L"2");
}

TEST(TextHelpersTest, RandomTextIsReproducibleAndMatchesTheGenerator) {
  eRandomTextState a{12345, 0};
  eRandomTextState b{12345, 0};
  const std::string first = MakeRandomText(64, a);
  EXPECT_EQ(first.size(), 64u);
  // Equal seeds give equal bytes, and neither call touches the other's state.
  EXPECT_EQ(first, MakeRandomText(64, b));
  EXPECT_EQ(a.counter, 64u);
  EXPECT_NE(first, MakeRandomText(64, a));  // the state moved on
  EXPECT_EQ(MakeRandomText(0, a), "");

  if (zvk_testing::HaveProgram("python3")) {
    // The same linear congruential generator, written independently.
    const auto result = zvk_testing::RunCommand(
        "python3 -c 's=12345\nout=[]\nfor _ in range(64):\n"
        "    s=(s*2147001325+715136305)%(1<<32)\n    out.append(((s>>8)-128)%256)\n"
        "print(bytes(out).hex())'");
    ASSERT_EQ(result.status, 0);
    std::string hex;
    // Read as unsigned char, so that bytes from 128 up give a valid index after the shift.
    for (unsigned char ch : first) {
      static const char kDigits[] = "0123456789abcdef";
      hex += kDigits[ch >> 4];
      hex += kDigits[ch & 15];
    }
    // Both sides start with 8c: the first step from 12345 gives the byte 140. The script reduces
    // modulo 2^32 and 256 explicitly, where the C++ code relies on unsigned wraparound.
    EXPECT_EQ(hex + "\n", result.output);
  }
}

}  // namespace
