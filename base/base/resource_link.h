// Resource links: the text that addresses a resource stored at the service.
//
// The main service hands out a link when a resource (a cryptomail body or
// attachment) is created; it travels to the addressees inside the carrier
// e-mail. Its text form is
//
//   "swc://" "v" <version> "_" <lower-case hex of the body>
//
// with the body "<serviceName>/<number1>/<number2>/<number3>" and, for
// version 1, "/<time>" (seconds since 1970-01-01 UTC). `xBase::eLink` takes
// the text apart into its fields, tells whether it is complete, compares
// links and builds the text back from the fields:
//
//   xBase::eLink link(text);
//   if (!link.IsValid()) return false;   // not a complete link
//   use(link.serviceName, link.date.time);
//
// Parsing never fails loudly: any text gives a link object, and a text that
// is not a complete link gives one whose IsValid is false. The reader is
// lenient in the ways peers rely on: the prefix matches without regard to
// case, and a body that ends early repeats its last piece for the fields
// that follow (a version-1 body "name/5/6/7" reads the time 7).
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace xBase {

// A point in time with its calendar date (UTC). All fields zero: no date.
class eLinkDate {
 public:
  eLinkDate() = default;
  // Clear, then Set(time).
  explicit eLinkDate(uint64_t time_value);

  // Fills the fields from a time; a time the calendar conversion cannot
  // take leaves every field as it was.
  void Set(uint64_t time_value);
  void Clear();
  // A time other than 0, a year other than 0, month 1..12 and day 1..31.
  bool IsValid() const;
  // All four fields are equal.
  bool IsEqual(const eLinkDate& other) const;

  uint64_t time = 0;  // seconds since 1970-01-01 UTC
  int32_t year = 0;   // the full year
  int32_t month = 0;  // 1 to 12
  int32_t day = 0;    // 1 to 31
};

class eLink {
 public:
  // The prefix of every link version.
  static constexpr const char* kPrefix = "swc://";
  // "number1 not set" and "number2 not set".
  static constexpr int64_t kNoNumber1 = -1;
  static constexpr uint64_t kNoNumber2 = std::numeric_limits<uint64_t>::max();

  // Initial fields (valid, version 1, no name, numbers not set, no date);
  // then, when `text` is not empty, the fields read from it.
  explicit eLink(const std::string& text = std::string());
  eLink(const eLink&) = default;
  eLink& operator=(const eLink&) = default;
  virtual ~eLink() = default;

  // Sets `valid` to whether the version is 0 or 1; returns it.
  virtual bool CheckVersion();

  // The link is complete: read with a known version and the "swc://"
  // prefix, a service name, number1 and number2 set, and for version 1 a
  // valid date.
  bool IsValid() const;
  // The text form; empty when the link is not complete.
  std::string ToString() const;
  // Same service name (byte for byte) and numbers, and, when both links
  // have a version other than 0, the same date. `valid` and `version` are
  // not compared.
  bool IsEqual(const eLink& other) const;
  // Version 0 has no date: clears it; otherwise fills it from the time.
  void SetDateTime(uint64_t time_value);

  bool valid = true;
  int32_t version = 1;
  std::string serviceName;
  int64_t number1 = kNoNumber1;
  uint64_t number2 = kNoNumber2;
  uint32_t number3 = 0;
  eLinkDate date;

 private:
  void Parse(const std::string& text);
};

}  // namespace xBase
