/*
 * Turns resource links into text and back: a prefix, "v", the version, "_" and then a hex-coded
 * body whose fields are joined by "/". Parse() fills the members field by field and ToString()
 * writes the same layout, both using kSeparators and the position numbers, so the two must change
 * together. Version 0 ends after the third number, while version 1 adds a time, held as a
 * timestamp with its UTC calendar day. IsValid() decides whether the members make a usable link,
 * and ToString() returns an empty string when they don't.
 */
#include "base/resource_link.h"

#include <charconv>
#include <ctime>

#include "base/phone_number.h"
#include "zvk_base/text_functions.h"

namespace xBase {
namespace {

// The separator in front of each field position: the prefix ends at "v",
// the version at "_", and the fields of the decoded body are cut at "/".
const std::string kSeparators[7] = {"v", "_", "/", "/", "/", "/", "/"};
// The prefix of each link version.
const char* const kPrefixes[2] = {eLink::kPrefix, eLink::kPrefix};

// Field positions of the text form.
enum ePosition {
  POSITION_PREFIX = 0,
  POSITION_VERSION = 1,
  POSITION_SERVICE_NAME = 2,
  POSITION_NUMBER1 = 3,
  POSITION_NUMBER2 = 4,
  POSITION_NUMBER3 = 5,
  POSITION_TIME = 6,
};

// ToString() uses the version as an index into kPrefixes, so a new version accepted here needs an
// entry there.
bool IsKnownVersion(int32_t version) { return version == 0 || version == 1; }

// The value of a non-empty run of decimal digits that fits T; false for
// anything else (a sign, a blank, a number too large for the field).
template <class T>
bool ReadNumber(const std::string& text, T& value) {
  if (text.empty()) return false;
  for (char c : text) {
    // std::from_chars would accept a minus sign for signed types, so signs are turned away here.
    if (c < '0' || c > '9') return false;
  }
  T parsed{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Too large a number ends here with value untouched: "4294967296" for an int32_t.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

}  // namespace

// ---- eLinkDate ----

eLinkDate::eLinkDate(uint64_t time_value) {
  // Set() may return without writing anything, so the members need defined values first.
  Clear();
  Set(time_value);
}

void eLinkDate::Set(uint64_t time_value) {
  if (time_value > static_cast<uint64_t>(std::numeric_limits<time_t>::max())) return;
  const time_t when = static_cast<time_t>(time_value);
  struct tm parts {};
  if (gmtime_r(&when, &parts) == nullptr) return;
  const int64_t full_year = static_cast<int64_t>(parts.tm_year) + 1900;
  if (full_year > std::numeric_limits<int32_t>::max()) return;
  // Members change only after every check has passed, so a refused time keeps the former date
  // whole. 86400 gives year 1970, month 1, day 2.
  time = time_value;
  year = static_cast<int32_t>(full_year);
  month = parts.tm_mon + 1;
  day = parts.tm_mday;
}

void eLinkDate::Clear() {
  time = 0;
  year = 0;
  month = 0;
  day = 0;
}

bool eLinkDate::IsValid() const {
  // Time 0 stands for "no date".
  return time != 0 && year != 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool eLinkDate::IsEqual(const eLinkDate& other) const {
  return time == other.time && year == other.year && month == other.month && day == other.day;
}

// ---- eLink ----

eLink::eLink(const std::string& text) {
  if (!text.empty()) Parse(text);
}

bool eLink::CheckVersion() {
  valid = IsKnownVersion(version);
  return valid;
}

void eLink::Parse(const std::string& text) {
  std::string rest = text;
  std::string prefix;
  int last = POSITION_TIME;
  for (int position = POSITION_PREFIX; position <= last; ++position) {
    // Without the separator the whole rest is the part, and the rest stays.
    std::string part;
    SplitAtAny(rest, part, rest, kSeparators[position]);
    bool ok = false;
    switch (position) {
      case POSITION_PREFIX:
        ok = !part.empty();
        prefix = part;
        break;
      case POSITION_VERSION:
        ok = ReadNumber(part, version);
        if (ok) {
          // Version 0 has no time field, so the loop ends one position earlier.
          if (version == 0) last = POSITION_NUMBER3;
          // Only the part after "_" is hex, and its "/" separators appear once it is decoded.
          rest = HexToString(rest);
        }
        break;
      case POSITION_SERVICE_NAME:
        ok = !part.empty();
        if (ok) serviceName = part;
        break;
      case POSITION_NUMBER1:
        ok = ReadNumber(part, number1);
        break;
      case POSITION_NUMBER2:
        ok = ReadNumber(part, number2);
        break;
      case POSITION_NUMBER3:
        ok = ReadNumber(part, number3);
        break;
      case POSITION_TIME: {
        uint64_t time_value = 0;
        ok = ReadNumber(part, time_value);
        if (ok) date.Set(time_value);
        break;
      }
    }
    if (!ok) break;
  }
  // Covers prefix and version only; IsValid() looks at the fields.
  valid = IsKnownVersion(version) && xStringsUtils::IsEqualNonSensitive(prefix, kPrefix);
}

bool eLink::IsValid() const {
  if (!valid || !IsKnownVersion(version)) return false;
  if (serviceName.empty() || number1 == kNoNumber1 || number2 == kNoNumber2) return false;
  return version == 0 || date.IsValid();
}

std::string eLink::ToString() const {
  if (!IsValid()) return std::string();
  std::string body = serviceName;
  body += kSeparators[POSITION_NUMBER1] + std::to_string(number1);
  body += kSeparators[POSITION_NUMBER2] + std::to_string(number2);
  body += kSeparators[POSITION_NUMBER3] + std::to_string(number3);
  if (version != 0) body += kSeparators[POSITION_TIME] + std::to_string(date.time);
  return std::string(kPrefixes[version]) + kSeparators[POSITION_PREFIX] + std::to_string(version) +
         kSeparators[POSITION_VERSION] + ToHex(body);
}

bool eLink::IsEqual(const eLink& other) const {
  if (serviceName != other.serviceName || number1 != other.number1 || number2 != other.number2 ||
      number3 != other.number3) {
    return false;
  }
  // Dates count only when both links carry one, so a version 0 link can equal a version 1 link.
  if (version != 0 && other.version != 0) return date.IsEqual(other.date);
  return true;
}

// Keeps version 0 links without a date.
void eLink::SetDateTime(uint64_t time_value) {
  if (version == 0) {
    date.Clear();
  } else {
    date.Set(time_value);
  }
}

}  // namespace xBase
