// Timers, current time, conversions and date-time texts.
#include "zvk_base/timer.h"

#include <locale.h>
#include <time.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>

#include "platform/counter.h"
#include "zvk_base/hooks.h"
#include "zvk_base/strings.h"

namespace {

// Zero means not cached yet, and GetPerformanceFrequency then asks the platform directly. Both
// atomics start from constants, so they are ready before the hook registration below runs during
// static initialization.
std::atomic<int64_t> g_frequency{0};
// Zero means not recorded yet. RecordPerformanceCounterBase replaces only a zero, so the first
// nonzero reading stays.
std::atomic<int64_t> g_counter_base{0};

// The frequency is cached when the application starts; the counter base is
// recorded once the application runs.
const bool g_hooks_registered = [] {
  eAppHooks::RegisterApp("app.start", &CachePerformanceFrequency, nullptr);
  eAppHooks::RegisterApp("app", &RecordPerformanceCounterBase, nullptr);
  return true;
}();

constexpr int64_t kSecondsPerDay = 86'400;

// The date of a count of days since 1970-01-01.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  // Moves day 0 to 0000-03-01. With years that begin in March the leap day comes last, so the
  // lengths of the earlier months follow one fixed pattern.
  z += 719468;
  // 400 years have 146097 days. Integer division truncates toward zero, so negative counts are
  // moved down first: z = -1 gives -146097 / 146097 = -1, and doe stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0. Day 61 gives (5 * 61 + 2) / 153 = 2, which is May, and 61 - (153
  // * 2 + 2) / 5 + 1 = 1, so 1 May. January and February belong to the next calendar year, hence
  // the 1 added to the year.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The checks of SystemTimeToFileTime: a date from 1601 on with fields in range.
bool IsValidSystemTime(const SYSTEMTIME& st) {
  if (st.wYear < 1601 || st.wYear > 30827) return false;
  if (st.wMonth < 1 || st.wMonth > 12) return false;
  // Needs the month check above, because DaysInMonth answers 31 for any number that is not a
  // month.
  if (st.wDay < 1 || st.wDay > DaysInMonth(st.wMonth, st.wYear)) return false;
  return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

// Seconds since 1970 of a valid SYSTEMTIME (may be negative before 1970).
int64_t SystemTimeSeconds(const SYSTEMTIME& st) {
  return DaysFromCivil(st.wYear, st.wMonth, st.wDay) * kSecondsPerDay + st.wHour * 3600 +
         st.wMinute * 60 + st.wSecond;
}

SYSTEMTIME TmToSystemTime(const std::tm& tm, uint16_t milliseconds) {
  SYSTEMTIME st;
  // std::tm counts years from 1900 and months from 0, so 124 and 4 become 2024 and 5.
  st.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
  st.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  st.wDay = static_cast<uint16_t>(tm.tm_mday);
  st.wHour = static_cast<uint16_t>(tm.tm_hour);
  st.wMinute = static_cast<uint16_t>(tm.tm_min);
  st.wSecond = static_cast<uint16_t>(tm.tm_sec);
  st.wMilliseconds = milliseconds;
  return st;
}

std::string LayoutText(long long year, char separator, int month, int day, int hour, int minute,
                       int second) {
  // "%04.4d%c%02d%c%02d %02.2d:%02.2d:%02.2d": a zero flag next to a precision
  // is ignored, so the precisions alone give the same text.
  char buffer[96];
  // The longest result is a 20-character year, five numbers of 11 characters and 5 separators, 80
  // characters in all, so the buffer holds even extreme fields. Precision 4 pads year 987 to
  // "0987".
  std::snprintf(buffer, sizeof(buffer), "%.4lld%c%02d%c%02d %.2d:%.2d:%.2d", year,
                separator, month, separator, day, hour, minute, second);
  return buffer;
}

// Reads the fields of the date-time layout the way sscanf with
// "%d<sep>%d<sep>%d %d:%d:%d" does: each %d skips blanks and reads an
// optional sign and decimal digits, a blank in the pattern skips any blanks,
// any other character must match. Values beyond int are clamped. Stops at the
// first field that does not scan.
int ScanLayout(const std::string& text, char separator, int fields[6]) {
  const char* p = text.c_str();
  const char* const end = p + text.size();
  auto skip_blanks = [&] {
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  };
  auto literal = [&](char c) {
    // A blank in the pattern also matches no blank at all. For "2024-05-01T10:20:30" this step
    // therefore succeeds, and it is the number after it that fails on the "T".
    if (std::isspace(static_cast<unsigned char>(c))) {
      skip_blanks();
      return true;
    }
    if (p < end && *p == c) {
      ++p;
      return true;
    }
    return false;
  };
  auto number = [&](int* out) {
    skip_blanks();
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
    if (q >= end || !std::isdigit(static_cast<unsigned char>(*q))) return false;
    long long value = 0;
    while (q < end && std::isdigit(static_cast<unsigned char>(*q))) {
      // Digits stop counting once the value passes INT_MAX, so the product cannot overflow, but
      // the loop still consumes them. Twenty nines stop at 9999999999 and are then clamped to
      // 2147483647.
      if (value <= INT_MAX) value = value * 10 + (*q - '0');
      ++q;
    }
    // The sign goes on before the clamps, so that -2147483648 can be reached exactly.
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    *out = static_cast<int>(value);
    p = q;
    return true;
  };
  const char separators[6] = {'\0', separator, separator, ' ', ':', ':'};
  int scanned = 0;
  for (int i = 0; i < 6; ++i) {
    // Leaving the loop keeps the remaining fields as the caller set them. Both callers pass zeros
    // and rely on that instead of the returned count.
    if (i > 0 && !literal(separators[i])) break;
    if (!number(&fields[i])) break;
    ++scanned;
  }
  return scanned;
}

locale_t CLocale() {
  // Created on the first call and shared by later ones; initialization of a local static is
  // thread-safe.
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, matching the March-based years in
  // CivilFromDays.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year becomes 1969, era 4, yoe 369 and doy 306. That gives doe 135080, and 4
  // * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// ---------------------------------------------------------------------------

int64_t GetPerformanceCounter() { return platform::PerformanceCounter(); }

void CachePerformanceFrequency() { g_frequency.store(platform::PerformanceFrequency()); }

int64_t GetPerformanceFrequency() {
  const int64_t frequency = g_frequency.load(std::memory_order_relaxed);
  // Works before the start hook has run. The platform's answer is returned without being stored,
  // which is left to CachePerformanceFrequency.
  return frequency != 0 ? frequency : platform::PerformanceFrequency();
}

void RecordPerformanceCounterBase() {
  int64_t expected = 0;
  g_counter_base.compare_exchange_strong(expected, GetPerformanceCounter());
}

int64_t GetPerformanceCounterBase() { return g_counter_base.load(); }

// ---------------------------------------------------------------------------

float eBaseTimer::TicksToMilliseconds(int64_t ticks) {
  // The result has float precision, so long spans are rounded. At 10,000,000 ticks per second,
  // 300,000 ticks give 30 ms.
  const float value = static_cast<float>(static_cast<double>(ticks));
  return value * 1000.0f / static_cast<float>(GetPerformanceFrequency());
}

void eBaseTimer::Start() {
  // Stores the elapsed time of a run still in progress. On an idle timer this does nothing, and
  // the previous result stays readable until the next Stop.
  Stop();
  start_ = GetPerformanceCounter();
}

void eBaseTimer::Stop() {
  // A zero start_ marks an idle timer, so a second Stop keeps the measured value.
  if (start_ == 0) return;
  elapsed_ = TicksToMilliseconds(GetPerformanceCounter() - start_);
  start_ = 0;
}

void eBaseTimer::Reset() {
  start_ = 0;
  elapsed_ = 0.0f;
}

void eTimer::Start() {
  elapsed_ = 0.0f;
  start_ = GetPerformanceCounter();
}

void eTimer::Stop() {
  // Unlike eBaseTimer there is no check for an idle timer: with start_ at 0 the result counts from
  // counter zero.
  elapsed_ = TicksToMilliseconds(GetPerformanceCounter() - start_);
  start_ = 0;
}

// ---------------------------------------------------------------------------

uint64_t GetTimeNow(signed char precision) {
  const uint64_t now = static_cast<uint64_t>(::time(nullptr));
  return TruncateTime(now, precision);
}

uint64_t TruncateTime(uint64_t time, signed char precision) {
  // The comparisons below need the precision constants to rise from minute to year. A value
  // outside that range returns the time unchanged.
  if (precision < TIME_PRECISION_MINUTE || precision > TIME_PRECISION_YEAR) return time;
  if (time > static_cast<uint64_t>(INT64_MAX)) return time;
  const time_t t = static_cast<time_t>(time);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return time;
  // Each coarser precision also clears what the finer ones clear, so a year passes through every
  // step below.
  tm.tm_sec = 0;
  if (precision >= TIME_PRECISION_HOUR) tm.tm_min = 0;
  if (precision >= TIME_PRECISION_DAY) tm.tm_hour = 0;
  if (precision >= TIME_PRECISION_MONTH) {
    tm.tm_mday = 1;
    tm.tm_wday = 0;
    tm.tm_yday = 0;
  }
  if (precision >= TIME_PRECISION_YEAR) tm.tm_mon = 0;
  // timegm reads the fields as UTC, so TZ has no influence. 1715941230 (2024-05-17 10:20:30) cut
  // to the month gives 1714521600. It ignores the weekday and the day of the year.
  return static_cast<uint64_t>(timegm(&tm));
}

// A negative count works through unsigned wraparound: 100 plus 2^64 - 40 is 60. There is no stop
// at zero as in SubtractDays.
uint64_t AddSeconds(uint64_t time, int64_t seconds) { return time + static_cast<uint64_t>(seconds); }

uint64_t AddDays(uint64_t time, uint32_t days) {
  // Widened before multiplying, so that large day counts do not overflow 32 bits.
  return time + static_cast<uint64_t>(days) * static_cast<uint64_t>(kSecondsPerDay);
}

uint64_t AddThirtyDayMonths(uint64_t time, uint32_t months) {
  return time + static_cast<uint64_t>(months) * 2'592'000ULL;
}

uint64_t SubtractDays(uint64_t time, uint32_t days) {
  const uint64_t span = static_cast<uint64_t>(days) * static_cast<uint64_t>(kSecondsPerDay);
  // Stops at zero instead of wrapping: 172799 less 2 days (172800) is 0.
  return time > span ? time - span : 0;
}

uint64_t SubtractTimes(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

int DaysInMonth(int month, int year) {
  if (month == 2) return IsLeapYear(year) ? 29 : 28;
  if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
  return 31;
}

// ---------------------------------------------------------------------------

uint64_t FileTimeToUnixTime(const FILETIME& file_time) {
  return (FileTimeToUInt64(file_time) - kFileTimeUnixEpoch) / kFileTimeUnitsPerSecond;
}

uint64_t SystemTimeToUnixTime(const SYSTEMTIME& system_time) {
  // An invalid date gives 0, the same value as 1970-01-01 00:00:00.
  if (!IsValidSystemTime(system_time)) return 0;
  const int64_t seconds = SystemTimeSeconds(system_time);
  // The FILETIME of the structure, then the same division as above.
  const uint64_t units = static_cast<uint64_t>(seconds) * kFileTimeUnitsPerSecond +
                         kFileTimeUnixEpoch +
                         static_cast<uint64_t>(system_time.wMilliseconds) * 10'000ULL;
  // Milliseconds add at most 9,990,000 units, less than one second, so the division drops them.
  return (units - kFileTimeUnixEpoch) / kFileTimeUnitsPerSecond;
}

FILETIME UnixTimeToFileTime(uint64_t time) {
  return UInt64ToFileTime(time * kFileTimeUnitsPerSecond + kFileTimeUnixEpoch);
}

bool UnixTimeToSystemTime(uint64_t time, SYSTEMTIME* out) {
  // FileTimeToSystemTime takes values below 2^63 only.
  constexpr uint64_t kLargest = (static_cast<uint64_t>(INT64_MAX) - kFileTimeUnixEpoch) /
                                kFileTimeUnitsPerSecond;
  if (out == nullptr || time > kLargest) return false;
  const int64_t days = static_cast<int64_t>(time / kSecondsPerDay);
  const int64_t rest = static_cast<int64_t>(time % kSecondsPerDay);
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, &year, &month, &day);
  // The limit above still admits times in the year 30828, so the year is checked as well. The
  // output is written only after both checks pass.
  if (year > 30827) return false;
  SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(year);
  st.wMonth = static_cast<uint16_t>(month);
  st.wDay = static_cast<uint16_t>(day);
  // days is not negative here, so the remainder is 0 to 6. 1714558830 is day 19844, and 19848 % 7
  // = 3, a Wednesday.
  st.wDayOfWeek = static_cast<uint16_t>((days + 4) % 7);  // 1970-01-01 was a Thursday
  st.wHour = static_cast<uint16_t>(rest / 3600);
  st.wMinute = static_cast<uint16_t>(rest / 60 % 60);
  st.wSecond = static_cast<uint16_t>(rest % 60);
  st.wMilliseconds = 0;
  *out = st;
  return true;
}

bool UtcToLocalSystemTime(const SYSTEMTIME& utc, SYSTEMTIME* local) {
  if (local == nullptr || !IsValidSystemTime(utc)) return false;
  const time_t t = static_cast<time_t>(SystemTimeSeconds(utc));
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return false;
  *local = TmToSystemTime(tm, utc.wMilliseconds);
  return true;
}

void NormalizeTm(const std::tm& in, std::tm* out) {
  std::tm copy = in;
  // mktime reads the fields as local time and carries those out of range: January 32, 25:00:61
  // becomes 2 February, 01:01:01. It changes its argument, hence the copy.
  const time_t t = mktime(&copy);
  std::tm result{};
  if (localtime_r(&t, &result) != nullptr) {
    *out = result;
  } else {
    *out = copy;
  }
}

// ---------------------------------------------------------------------------

std::string SystemTimeToText(const SYSTEMTIME& st, char separator) {
  return LayoutText(st.wYear, separator, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

std::string TmToText(const std::tm& tm, char separator) {
  // Widened before adding, so a tm_year near INT_MAX does not overflow.
  return LayoutText(static_cast<long long>(tm.tm_year) + 1900, separator, tm.tm_mon + 1,
                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string GetUtcDateTimeText() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  return SystemTimeToText(TmToSystemTime(tm, static_cast<uint16_t>(ts.tv_nsec / 1'000'000)), '-');
}

std::string GetLocalDateTimeText(char separator) {
  const time_t now = ::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return TmToText(tm, separator);
}

std::string UtcSystemTimeToLocalText(const SYSTEMTIME& utc, char separator) {
  SYSTEMTIME local;
  UtcToLocalSystemTime(utc, &local);
  return SystemTimeToText(local, separator);
}

std::string NormalizedTmToText(const std::tm& tm, char separator) {
  std::tm normal{};
  NormalizeTm(tm, &normal);
  return TmToText(normal, separator);
}

std::string GetLocalTimeOfDayText() {
  const time_t now = ::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

std::string FormatTime(uint64_t time, const char* strftime_format) {
  if (strftime_format == nullptr || time > static_cast<uint64_t>(INT64_MAX)) return std::string();
  const time_t t = static_cast<time_t>(time);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return std::string();
  char buffer[256];
  // Names of days and months stay English whatever locale the process uses. The result is 0 when
  // text and terminator exceed 256 bytes; the buffer is then unspecified, and the length makes the
  // result empty.
  const size_t length = strftime_l(buffer, sizeof(buffer), strftime_format, &tm, CLocale());
  return std::string(buffer, length);
}

SYSTEMTIME TextToSystemTime(const std::string& text, char separator) {
  int fields[6] = {0, 0, 0, 0, 0, 0};
  ScanLayout(text, separator, fields);
  SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(fields[0]);
  st.wMonth = static_cast<uint16_t>(fields[1]);
  st.wDay = static_cast<uint16_t>(fields[2]);
  st.wHour = static_cast<uint16_t>(fields[3]);
  st.wMinute = static_cast<uint16_t>(fields[4]);
  st.wSecond = static_cast<uint16_t>(fields[5]);
  return st;
}

std::tm TextToTm(const std::string& text, char separator) {
  int fields[6] = {0, 0, 0, 0, 0, 0};
  ScanLayout(text, separator, fields);
  std::tm tm{};
  // Keeps the subtraction from overflowing when the scanned year was clamped near INT_MIN. Text
  // without a year gives -1900, which stands for year 0.
  tm.tm_year = fields[0] > INT_MIN + 1900 ? fields[0] - 1900 : INT_MIN;
  tm.tm_mon = fields[1] > INT_MIN ? fields[1] - 1 : INT_MIN;
  tm.tm_mday = fields[2];
  tm.tm_hour = fields[3];
  tm.tm_min = fields[4];
  tm.tm_sec = fields[5];
  return tm;
}

// ---------------------------------------------------------------------------

namespace {

template <class List, class String>
String JoinItems(const List& list, const String& separator) {
  String text;
  for (const String& item : list) {
    // Tests the text so far, not the position, so leading empty items leave no separator: "" and
    // "b" give "b", while "a", "" and "c" keep both.
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

}  // namespace

void SplitToList(eStrings& list, const std::string& text, const char* delimiters) {
  list.Clear();
  Split(text, list, delimiters);
}

void SplitToList(eStringsW& list, const std::wstring& text, const wchar_t* delimiters) {
  list.Clear();
  Split(text, list, delimiters);
}

std::string JoinWithSeparator(const eStrings& list, const std::string& separator) {
  return JoinItems(list, separator);
}

std::wstring JoinWithSeparator(const eStringsW& list, const std::wstring& separator) {
  return JoinItems(list, separator);
}

// ---------------------------------------------------------------------------

std::string MakeRandomText(size_t count, eRandomTextState& state) {
  std::string text;
  text.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Advances the caller's state, so the next call continues the sequence. From seed 12345 the
    // next seed is 1203309814; its bits 8 to 15 are 12, and 12 - 128 gives the byte 140.
    state.seed = state.seed * 2147001325u + 715136305u;
    ++state.counter;
    text.push_back(static_cast<char>(static_cast<uint8_t>((state.seed >> 8) - 128u)));
  }
  return text;
}
