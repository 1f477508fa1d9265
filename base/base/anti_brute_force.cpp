// The anti-brute-force checker and its verdict.
#include "base/anti_brute_force.h"

#include <climits>
#include <utility>

#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace xBase {

// A value that is not a named result fails first, whatever its time. After that only
// FAIL_NOT_ALLOWED depends on the time: with 0 it is invalid, while FAIL with 0 is valid.
bool eAntiBruteForceResultInfo::IsValid() const {
  if (!IsValidEnum(result)) return false;
  return result != eAntiBruteForceResult::FAIL_NOT_ALLOWED || nextTryAvailableDT != 0;
}

std::string eAntiBruteForceResultInfo::ToString() const {
  return format("(result/%1%, nextTryAvailableDT/%2%)") % result %
         static_cast<unsigned long long>(nextTryAvailableDT);
}

const std::map<int, uint64_t>& AntiBruteForceBackOffTable() {
  static const std::map<int, uint64_t>& table = *new std::map<int, uint64_t>{  // never destroyed
      {3, 60},
      {6, 600},
      {9, 3600},
      {12, 86400},
  };
  return table;
}

eAntiBruteForceChecker::eAntiBruteForceChecker() : clock_([] { return GetTimeNow(0); }) {}

eAntiBruteForceChecker::eAntiBruteForceChecker(eClock clock) : clock_(std::move(clock)) {}

// Calling an empty std::function would throw, so a checker given an empty clock uses the system
// time.
uint64_t eAntiBruteForceChecker::Now() const { return clock_ ? clock_() : GetTimeNow(0); }

bool eAntiBruteForceChecker::Check(bool success, eAntiBruteForceResultInfo& info) {
  // Read once, so that the test for a running block and the end of a new one use the same second.
  const uint64_t now = Now();
  if (blockedUntil != 0 && blockedUntil > now) {
    info = eAntiBruteForceResultInfo(eAntiBruteForceResult::FAIL_NOT_ALLOWED, blockedUntil);
    return false;
  }
  if (success) {
    info = eAntiBruteForceResultInfo(eAntiBruteForceResult::SUCCESS, 0);
    // Must be read before the count is cleared, as it is the return value.
    const bool had_failures = failures != 0;
    blockedUntil = 0;
    failures = 0;
    return had_failures;
  }
  // The count saturates rather than wrap; past the table every failure
  // blocks for the longest time anyway.
  if (failures < INT_MAX) ++failures;
  info = eAntiBruteForceResultInfo(eAntiBruteForceResult::FAIL, 0);

  const std::map<int, uint64_t>& table = AntiBruteForceBackOffTable();
  // Finds the first key not below the count. Failure 4 finds 6, which is no exact match, so no
  // block starts; failure 6 matches and blocks until now + 600; failure 13 finds no key and takes
  // the last row's 86400. That last case needs a table that is not empty.
  const auto entry = table.lower_bound(failures);
  bool blocked = false;
  if (entry != table.end() && entry->first == failures) {
    blockedUntil = AddSeconds(now, static_cast<int64_t>(entry->second));
    blocked = true;
  } else if (entry == table.end()) {
    blockedUntil = AddSeconds(now, static_cast<int64_t>(table.rbegin()->second));
    blocked = true;
  }
  if (blocked) info.nextTryAvailableDT = blockedUntil;
  return true;
}

bool eAntiBruteForceChecker::IsAllowed() const {
  return blockedUntil == 0 || blockedUntil <= Now();
}

bool eAntiBruteForceChecker::Reset() {
  const bool had_failures = failures != 0;
  failures = 0;
  blockedUntil = 0;
  return had_failures;
}

}  // namespace xBase
