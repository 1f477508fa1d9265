// Timers, the current time and date-time texts.
//
// - The performance counter (10,000,000 ticks per second) and its
//   process-wide frequency, cached by an "app.start" hook. Every elapsed time
//   of the base library divides by that frequency.
// - eBaseTimer / eTimer: stopwatches on the counter, elapsed milliseconds as a
//   float (database queries time themselves with eTimer).
// - Times as unsigned 64-bit seconds since 1970-01-01 00:00:00 UTC, with
//   truncation to a minute, hour, day, month or year and day/second
//   arithmetic.
// - The Windows time structures FILETIME and SYSTEMTIME, which stored values
//   and file times are given in, and conversions to and from them.
// - Date-time texts in one layout, "2024-05-01 10:20:30" (year, separator,
//   month, separator, day, blank, hours:minutes:seconds), and their parsing.
// - A few text helpers: joining and splitting string lists, and a
//   reproducible pseudo-random text.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

class eStrings;
class eStringsW;

// A count of 100-nanosecond units since 1601-01-01 00:00:00 UTC.
struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

// A broken-down date and time. wMonth counts from 1, wDayOfWeek from Sunday=0.
struct SYSTEMTIME {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

// 100-ns units per second, and between 1601-01-01 and 1970-01-01.
inline constexpr uint64_t kFileTimeUnitsPerSecond = 10'000'000ULL;
inline constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

// ---------------------------------------------------------------------------
// Performance counter.

// The counter now, in ticks.
int64_t GetPerformanceCounter();

// Stores the counter's frequency in the process-wide cache (the "app.start"
// hook runs it).
void CachePerformanceFrequency();

// The process-wide frequency in ticks per second. Before the cache is filled
// this answers the platform's fixed frequency instead of 0, so that no timer
// or breaker built early divides by zero or loses its bounce period.
int64_t GetPerformanceFrequency();

// Records the counter's base value (the process start for elapsed-time log
// prefixes) unless one is recorded already. Run by an "app" hook.
void RecordPerformanceCounterBase();

// The recorded base value, 0 when none is recorded yet.
int64_t GetPerformanceCounterBase();

// ---------------------------------------------------------------------------
// Stopwatches.

// A stopwatch: Start() ... Stop(), then GetElapsed() in milliseconds.
class eBaseTimer {
 public:
  eBaseTimer() = default;
  virtual ~eBaseTimer() = default;

  // Stops a running timer first (so its run is recorded), then starts.
  virtual void Start();
  // Records the milliseconds since Start(); does nothing when not running.
  virtual void Stop();
  // Not running, elapsed 0.
  virtual void Reset();

  // Milliseconds measured by the last Stop().
  float GetElapsed() const { return elapsed_; }
  // Counter value of the start; 0 when not running.
  int64_t GetStart() const { return start_; }
  bool IsRunning() const { return start_ != 0; }

 protected:
  // (now - start) ticks as milliseconds, in single precision.
  static float TicksToMilliseconds(int64_t ticks);

  int64_t start_ = 0;
  float elapsed_ = 0.0f;
};

// The timer of the database queries: Start() always restarts from 0 elapsed,
// and Stop() measures even when Start() was never called (from counter 0).
class eTimer : public eBaseTimer {
 public:
  ~eTimer() override = default;
  void Start() override;
  void Stop() override;
};

// ---------------------------------------------------------------------------
// Current time and arithmetic. A "time" is seconds since 1970 (UTC).

// Truncation precisions: the unit kept.
enum eTimePrecision : signed char {
  TIME_PRECISION_SECOND = 0,
  TIME_PRECISION_MINUTE = 1,
  TIME_PRECISION_HOUR = 2,
  TIME_PRECISION_DAY = 3,
  TIME_PRECISION_MONTH = 4,
  TIME_PRECISION_YEAR = 5,
};

// The current time, truncated in UTC by `precision` (1 minute ... 5 year);
// 0 and any other value give it unchanged.
uint64_t GetTimeNow(signed char precision = 0);

// `time` truncated as GetTimeNow() does.
uint64_t TruncateTime(uint64_t time, signed char precision);

uint64_t AddSeconds(uint64_t time, int64_t seconds);
uint64_t AddDays(uint64_t time, uint32_t days);
// Adds months of 30 days each.
uint64_t AddThirtyDayMonths(uint64_t time, uint32_t months);
// time - days; 0 when that would be 0 or less.
uint64_t SubtractDays(uint64_t time, uint32_t days);
// a - b when a > b, else 0.
uint64_t SubtractTimes(uint64_t a, uint64_t b);
// Days of `month` (1 = January ... 12) in `year` by the Gregorian rule; 31
// for a month number outside 1..12.
int DaysInMonth(int month, int year);
// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12, day
// 1..31); negative before 1970.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);

// ---------------------------------------------------------------------------
// Conversions.

uint64_t FileTimeToUnixTime(const FILETIME& file_time);
// The structure taken as UTC; 0 when its fields are not a valid date.
uint64_t SystemTimeToUnixTime(const SYSTEMTIME& system_time);
FILETIME UnixTimeToFileTime(uint64_t time);
// False when the time cannot be expressed as a SYSTEMTIME.
bool UnixTimeToSystemTime(uint64_t time, SYSTEMTIME* out);
// Converts a UTC SYSTEMTIME to the local time zone (TZ); false on an invalid
// input.
bool UtcToLocalSystemTime(const SYSTEMTIME& utc, SYSTEMTIME* local);
// Normalises a local broken-down time: out-of-range fields are carried, day of
// week and day of year are filled in.
void NormalizeTm(const std::tm& in, std::tm* out);

// FILETIME <-> one 64-bit count.
inline uint64_t FileTimeToUInt64(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME UInt64ToFileTime(uint64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<uint32_t>(value);
  ft.dwHighDateTime = static_cast<uint32_t>(value >> 32);
  return ft;
}

// ---------------------------------------------------------------------------
// Date-time texts: "YYYY<sep>MM<sep>DD hh:mm:ss".

std::string SystemTimeToText(const SYSTEMTIME& system_time, char separator);
// The layout with tm_year + 1900 and tm_mon + 1.
std::string TmToText(const std::tm& tm, char separator);
// The current UTC date and time with "-".
std::string GetUtcDateTimeText();
// The current local date and time.
std::string GetLocalDateTimeText(char separator = '-');
std::string UtcSystemTimeToLocalText(const SYSTEMTIME& utc, char separator);
std::string NormalizedTmToText(const std::tm& tm, char separator);
// The local time of day, "hh:mm:ss".
std::string GetLocalTimeOfDayText();
// strftime of the UTC time in the "C" locale; empty when the result would not
// fit into 255 characters or the time is out of range.
std::string FormatTime(uint64_t time, const char* strftime_format);

// Parses "year<sep>month<sep>day hour:minute:second" (decimal numbers, blanks
// allowed where a blank stands). Fields that do not scan stay 0.
SYSTEMTIME TextToSystemTime(const std::string& text, char separator);
// The same into a tm, then tm_year - 1900 and tm_mon - 1.
std::tm TextToTm(const std::string& text, char separator);

// ---------------------------------------------------------------------------
// Text helpers.

// Empties `list`, then appends the tokens of `text` split at any of the
// `delimiters` characters.
void SplitToList(eStrings& list, const std::string& text, const char* delimiters);
void SplitToList(eStringsW& list, const std::wstring& text, const wchar_t* delimiters);

// The items in order, with `separator` before each item once the text built
// so far is not empty (so leading empty items add no separator).
std::string JoinWithSeparator(const eStrings& list, const std::string& separator);
std::wstring JoinWithSeparator(const eStringsW& list, const std::wstring& separator);

// The state of MakeRandomText(), kept by the caller.
struct eRandomTextState {
  uint32_t seed = 0;
  uint32_t counter = 0;
};

// `count` pseudo-random bytes (may include zero bytes); the same state gives
// the same text. Not for secrets.
std::string MakeRandomText(size_t count, eRandomTextState& state);
