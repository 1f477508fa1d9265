// Four-part version numbers ("1.3.0.0") of protocols and applications.
//
// `xBase::eVersion` is a plain value of four signed parts, major, minor,
// patch and build; -1 marks a part that is not set. It is read from its
// dotted text form and compared part by part:
//
//   xBase::eVersion have("1.3.0.0");
//   if (have.IsSet() && have.IsLess(xBase::eVersion(1, 4, 0, 0))) ...
#pragma once

#include <cstdint>
#include <string>

namespace xBase {

class eVersion {
 public:
  // All four parts unset.
  eVersion() = default;
  // All parts unset, then Parse(text) when the text is not empty (its result
  // is not kept: check IsSet).
  explicit eVersion(const std::string& text);
  eVersion(int32_t major, int32_t minor, int32_t patch, int32_t build);

  // Reads "a.b.c.d": the text is cut at "." (empty pieces are skipped) and
  // each piece of decimal digits sets the next part. A piece that is not all
  // digits or does not fit 32 bits, or a fifth number, ends the parse. True
  // when exactly four parts were set and nothing ended it early; parts set
  // before a failure keep their new values.
  bool Parse(const std::string& text);

  // All four parts are equal.
  bool IsEqual(const eVersion& other) const;
  // Major and minor parts are equal.
  bool IsEqualMajorMinor(const eVersion& other) const;
  // All four parts are -1.
  bool IsUnset() const;
  // No part is -1.
  bool IsSet() const;
  // Part-by-part signed comparison; the first unequal part decides.
  bool IsLess(const eVersion& other) const;
  bool IsGreater(const eVersion& other) const;

  // "major.minor.patch.build" in decimal (an unset part prints as -1).
  std::string ToString() const;

  int32_t major = -1;
  int32_t minor = -1;
  int32_t patch = -1;
  int32_t build = -1;

 private:
  // -1, 0 or 1 as this version is below, equal to or above `other`.
  int Compare(const eVersion& other) const;
};

}  // namespace xBase
