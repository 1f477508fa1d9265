// Anti-brute-force checking of repeated attempts (approval codes,
// authentication secrets).
//
// `xBase::eAntiBruteForceChecker` counts the failed attempts at one guarded
// subject and blocks further attempts for a growing time after every third
// failure: the 3rd, 6th, 9th and 12th failures block for 1 minute, 10
// minutes, 1 hour and 1 day, and every failure from the 13th on blocks for
// another day from that failure. A success ends it all. Its verdict, an
// `xBase::eAntiBruteForceResultInfo`, is what the service answers to
// approval-code and authentication attempts:
//
//   xBase::eAntiBruteForceResultInfo verdict;
//   if (!checker.Check(code_matches, verdict)) { ... refused or nothing to clear }
//   reply.result = verdict;   // FAIL_NOT_ALLOWED until verdict.nextTryAvailableDT
//
// Times are whole seconds since 1970-01-01 UTC. The checker holds no lock:
// its owner serialises the calls for one subject.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/protocol_enums.h"

namespace xBase {

// The verdict on one attempt.
class eAntiBruteForceResultInfo {
 public:
  explicit eAntiBruteForceResultInfo(
      eAntiBruteForceResult result_ = InvalidEnum<eAntiBruteForceResult>(),
      uint64_t next_try_available = 0)
      : result(result_), nextTryAvailableDT(next_try_available) {}
  virtual ~eAntiBruteForceResultInfo() = default;
  eAntiBruteForceResultInfo(const eAntiBruteForceResultInfo&) = default;
  eAntiBruteForceResultInfo& operator=(const eAntiBruteForceResultInfo&) = default;

  // A named result, and FAIL_NOT_ALLOWED only with a next-try time.
  bool IsValid() const;
  // "(result/%1%, nextTryAvailableDT/%2%)" with the result's name.
  std::string ToString() const;

  eAntiBruteForceResult result;
  // From when a new attempt is allowed; 0 when there is no block.
  uint64_t nextTryAvailableDT;
};

// The failure counts that start a block, with the block's length in
// seconds: {3, 60}, {6, 600}, {9, 3600}, {12, 86400}. Built once, read-only.
const std::map<int, uint64_t>& AntiBruteForceBackOffTable();

class eAntiBruteForceChecker {
 public:
  // The current time in seconds since 1970 (UTC).
  using eClock = std::function<uint64_t()>;

  // A checker on the system clock (GetTimeNow).
  eAntiBruteForceChecker();
  // A checker on another clock (tests, replays).
  explicit eAntiBruteForceChecker(eClock clock);

  // Records one attempt and fills `info`: FAIL_NOT_ALLOWED with the block's
  // end while a block runs (the attempt is not counted, even a success);
  // SUCCESS with 0 for a success, which clears the count and the block; FAIL
  // for a failure, with the new block's end when this failure starts one,
  // else 0. False when the attempt was refused, or when a success found no
  // failure to clear; true otherwise.
  bool Check(bool success, eAntiBruteForceResultInfo& info);
  // True when no block runs: blockedUntil is 0 or not later than now.
  bool IsAllowed() const;
  // Clears the count and the block; true when failures were counted.
  bool Reset();

  // End of the current or last block (0: never blocked); it stays in the
  // past when a block has run out.
  uint64_t blockedUntil = 0;
  // Failed attempts since the last success or reset.
  int failures = 0;

 private:
  uint64_t Now() const;

  eClock clock_;
};

}  // namespace xBase
