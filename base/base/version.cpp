#include "base/version.h"

#include <charconv>

#include "zvk_base/format.h"
#include "zvk_base/string_parser.h"

namespace xBase {
namespace {

// The value of a non-empty run of decimal digits that fits 32 bits.
bool ReadPart(const char* token, size_t length, int32_t& value) {
  if (length == 0) return false;
  for (size_t i = 0; i < length; ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
  }
  int32_t parsed = 0;
  const auto [end, error] = std::from_chars(token, token + length, parsed);
  if (error != std::errc() || end != token + length) return false;
  value = parsed;
  return true;
}

}  // namespace

eVersion::eVersion(const std::string& text) {
  if (!text.empty()) Parse(text);
}

eVersion::eVersion(int32_t major_part, int32_t minor_part, int32_t patch_part, int32_t build_part)
    : major{major_part}, minor{minor_part}, patch{patch_part}, build{build_part} {}

bool eVersion::Parse(const std::string& text) {
  int32_t* parts[] = {&major, &minor, &patch, &build};
  int set = 0;
  eStringParser parser(text, ".");
  for (const char* token = parser.GetToken(); token != nullptr;
       parser.Parse(), token = parser.GetToken()) {
    int32_t value = 0;
    if (!ReadPart(token, parser.GetTokenLength(), value)) return false;
    if (set == 4) return false;
    *parts[set++] = value;
  }
  return set == 4;
}

bool eVersion::IsEqual(const eVersion& other) const { return Compare(other) == 0; }

bool eVersion::IsEqualMajorMinor(const eVersion& other) const {
  return major == other.major && minor == other.minor;
}

bool eVersion::IsUnset() const { return major == -1 && minor == -1 && patch == -1 && build == -1; }

bool eVersion::IsSet() const { return major != -1 && minor != -1 && patch != -1 && build != -1; }

bool eVersion::IsLess(const eVersion& other) const { return Compare(other) < 0; }

bool eVersion::IsGreater(const eVersion& other) const { return Compare(other) > 0; }

std::string eVersion::ToString() const {
  return format("%1%%2%%3%%4%%5%%6%%7%") % major % "." % minor % "." % patch % "." % build;
}

int eVersion::Compare(const eVersion& other) const {
  const int32_t mine[] = {major, minor, patch, build};
  const int32_t theirs[] = {other.major, other.minor, other.patch, other.build};
  for (int i = 0; i < 4; ++i) {
    if (mine[i] != theirs[i]) return mine[i] < theirs[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace xBase
