/*
 * Turns a message window and a text condition into one IMAP SEARCH command. BuildImapSearch first
 * refuses a filter with forbidden bytes, then joins the optional charset, the range part and the
 * filter part in that order. Both builder classes copy their input and keep no other state, so a
 * Build can be repeated with the same result. ImapSearchString decides how each filter value is
 * written, and ImapDate does the same for the dates.
 */
#include "zvk_email_base/search_filter.h"

#include <algorithm>

#include "zvk_base/timer.h"

namespace xEmail {

namespace {

// 2017-12-31 00:00:00 UTC: the lower date bound of a search without one.
constexpr int64_t kDefaultSentSince = 1514678400;
// 9999-12-31 23:59:59 UTC: the last time with a four-digit year.
constexpr int64_t kLastFourDigitYear = 253402300799;

bool HasForbiddenByte(std::string_view value) {
  // The length 3 is given explicitly because the set itself contains NUL; a view built from the
  // bare literal would end before it and let NUL through.
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool HasNonAscii(std::string_view value) {
  // Where char is signed, bytes from 0x80 up are negative, so without the cast this comparison
  // would never be true.
  return std::any_of(value.begin(), value.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool IsPrintableAscii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte <= 0x7e;
  });
}

}  // namespace

eSearchRange::eSearchRange(int32_t from_index_, int64_t from_date_, int64_t to_date_,
                           uint32_t max_count_)
    : from_index(from_index_), from_date(from_date_), to_date(to_date_), max_count(max_count_) {}

bool eSearchRange::IsValid() const {
  if (from_index < -1) return false;
  // Equal dates are refused too, and a date of 0 leaves its side open and skips the comparison.
  if (from_date != 0 && to_date != 0 && from_date >= to_date) return false;
  return true;
}

std::string eSearchRange::ToString() const {
  return "from_index/" + std::to_string(from_index) + ", from_date/" + std::to_string(from_date) +
         ", to_date/" + std::to_string(to_date) + ", max_count/" + std::to_string(max_count);
}

bool eSearchFilter::IsSet() const { return !header.name.empty() || !body.empty(); }

bool eSearchFilter::IsValid() const {
  return !HasForbiddenByte(header.name) && !HasForbiddenByte(header.value) &&
         !HasForbiddenByte(body);
}

std::string eSearchFilter::ToString() const {
  return "header_name/" + header.name + ", header_value/" + header.value + ", body/" + body +
         ", logic_operator/" + std::to_string(static_cast<int>(logic_operator));
}

std::string EscapeForCurlRequest(std::string_view command) {
  std::string escaped;
  escaped.reserve(command.size());
  for (char c : command) {
    if (c == '%') {
      escaped += "%25";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string ImapDate(int64_t time) {
  // Clamping comes before the unsigned cast, since a negative time would otherwise turn into a
  // huge one.
  const int64_t clamped = std::clamp<int64_t>(time, 0, kLastFourDigitYear);
  // FormatTime formats in the C locale, so the month is always English.
  return FormatTime(static_cast<uint64_t>(clamped), "%d-%b-%Y");
}

eSearchRangeCmd::eSearchRangeCmd(const eSearchRange& range, uint32_t message_count)
    : range_(range), message_count_(message_count) {}

std::string eSearchRangeCmd::Build() const {
  std::string text;
  if (range_.from_index < 0) {
    text = "ALL";
  } else {
    const uint64_t n = message_count_;
    const uint64_t i = static_cast<uint64_t>(range_.from_index);
    const uint64_t c = range_.max_count;
    // Checked before the subtraction below, which would wrap around in unsigned arithmetic; an
    // empty folder (n = 0) also ends up here for index 0 and above.
    if (i >= n) {
      text = "NOT ALL";
    } else {
      const uint64_t last = n - i;
      // With n = 5, i = 0, c = 2 this gives last = 5, first = 4 and the text "4:5"; with i = 3, c
      // = 10 last is 2, and the c >= last test picks 1 where last - c + 1 would wrap.
      const uint64_t first = (c == 0 || c >= last) ? 1 : last - c + 1;
      text = std::to_string(first) + ":" + std::to_string(last);
    }
  }
  text += " (SENTSINCE " + ImapDate(range_.from_date != 0 ? range_.from_date : kDefaultSentSince) +
          ")";
  if (range_.to_date != 0) text += " (SENTBEFORE " + ImapDate(range_.to_date) + ")";
  return text;
}

std::optional<std::string> ImapSearchString(std::string_view value) {
  if (HasForbiddenByte(value)) return std::nullopt;
  // An empty value passes this test and becomes a pair of quotes. A tab does not pass, so a value
  // with one goes out as a literal even though it is pure ASCII.
  if (IsPrintableAscii(value)) {
    std::string quoted = "\"";
    for (char c : value) {
      if (c == '\\' || c == '"') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
    return quoted;
  }
  // The length counts bytes, not characters: "Köln" in UTF-8 is announced as {5+}.
  std::string literal = "{" + std::to_string(value.size()) + "+}\r\n";
  literal.append(value);
  return literal;
}

eSearchImapCmd::eSearchImapCmd(const eSearchFilter& filter) : filter_(filter) {}

std::optional<std::string> eSearchImapCmd::Build() const {
  // The dereferences below rely on this check: it rejects the same bytes for which
  // ImapSearchString returns nothing.
  if (!filter_.IsValid()) return std::nullopt;
  std::string body_condition;
  if (!filter_.body.empty()) body_condition = "BODY " + *ImapSearchString(filter_.body);
  std::string header_condition;
  if (!filter_.header.name.empty() || !filter_.header.value.empty()) {
    header_condition = "HEADER " + *ImapSearchString(filter_.header.name) + " " +
                       *ImapSearchString(filter_.header.value);
  }
  if (!body_condition.empty() && !header_condition.empty()) {
    if (filter_.logic_operator == SEARCH_LOGIC_OR) {
      // OR takes exactly two search keys, and the parentheses mark where each one ends. AND has no
      // keyword in IMAP; keys written side by side must all match.
      return "OR (" + body_condition + ") (" + header_condition + ")";
    }
    return body_condition + " " + header_condition;
  }
  return body_condition.empty() ? header_condition : body_condition;
}

bool eSearchImapCmd::NeedsCharset() const {
  if (!filter_.body.empty() && HasNonAscii(filter_.body)) return true;
  // The same condition as in Build, so the charset is named only for values that are really
  // written.
  if (!filter_.header.name.empty() || !filter_.header.value.empty()) {
    return HasNonAscii(filter_.header.name) || HasNonAscii(filter_.header.value);
  }
  return false;
}

std::optional<std::string> BuildImapSearch(const eSearchRange& range, uint32_t message_count,
                                           const eSearchFilter& filter) {
  // Tested even when the filter is not set, so a lone header value with a line break is refused
  // rather than ignored.
  if (!filter.IsValid()) return std::nullopt;
  std::string command = "SEARCH ";
  std::optional<std::string> filter_part;
  if (filter.IsSet()) {
    const eSearchImapCmd filter_cmd(filter);
    filter_part = filter_cmd.Build();
    if (!filter_part) return std::nullopt;
    // The charset has to stand before the first search key, so it is added ahead of the range
    // part.
    if (filter_cmd.NeedsCharset()) command += "CHARSET UTF-8 ";
  }
  command += eSearchRangeCmd(range, message_count).Build();
  if (filter_part) command += " " + *filter_part;
  return command;
}

}  // namespace xEmail
