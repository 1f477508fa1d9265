// Search filters: what an e-mail search looks at and what it looks for, and
// their translation into the text of an IMAP SEARCH command (RFC 3501).
//
// `eSearchRange` is the window of messages (a position window counted back
// from the newest message, and a window of sending dates); `eSearchFilter` is
// the condition on one header field and on the body text. Every mail service
// reads both; the IMAP transport turns them into one command with
// BuildImapSearch:
//
//   xEmail::eSearchFilter filter;
//   filter.header = {"x-quorvexlink", link};
//   filter.body = link;
//   std::optional<std::string> command = xEmail::BuildImapSearch(range, count, filter);
//   if (!command) return eEmailsSearchResult::PARAMS_INVALID;  // CR, LF or NUL in a value
//
// Values are never spliced raw into the command. A value of printable ASCII
// is written as an IMAP quoted string (backslash and double quote escaped
// with a backslash). Any other value is written as a non-synchronising
// literal "{N+}\r\n" followed by its bytes (RFC 7888 LITERAL+, which the
// transport can check in the server's capabilities), and a value with bytes
// beyond ASCII makes the command name "CHARSET UTF-8". A value holding CR, LF
// or NUL is refused: no IMAP string can carry it into a search, and such a
// value is the shape of a command injection. Dates are written in the IMAP
// form ("%d-%b-%Y", English month abbreviations) whatever the process locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zvk_email_base/email_enums.h"
#include "zvk_email_base/email_model.h"

namespace xEmail {

// The window of messages a search looks at.
class eSearchRange {
 public:
  eSearchRange() = default;
  eSearchRange(int32_t from_index, int64_t from_date, int64_t to_date, uint32_t max_count);
  virtual ~eSearchRange() = default;
  eSearchRange(const eSearchRange&) = default;
  eSearchRange& operator=(const eSearchRange&) = default;

  // True when from_index is -1 or larger and, when both dates are set
  // (non-zero), from_date is earlier than to_date.
  virtual bool IsValid() const;
  // "from_index/%1%, from_date/%2%, to_date/%3%, max_count/%4%"
  virtual std::string ToString() const;

  // Position of the first message of the window counted back from the newest
  // (0 = the newest); -1 = no position window.
  int32_t from_index = -1;
  // Earliest sending date (seconds since 1970 UTC); 0 = no lower bound.
  int64_t from_date = 0;
  // The sending date before which messages must have been sent; 0 = no bound.
  int64_t to_date = 0;
  // Size of the position window; 0 = no limit.
  uint32_t max_count = 0;
};

// The condition of a search on one header field and on the body.
class eSearchFilter {
 public:
  eSearchFilter() = default;
  virtual ~eSearchFilter() = default;
  eSearchFilter(const eSearchFilter&) = default;
  eSearchFilter& operator=(const eSearchFilter&) = default;

  // True when the header name or the body is not empty (a header value alone
  // does not count).
  bool IsSet() const;
  // False when a value (header name, header value or body) holds CR, LF or
  // NUL: such a filter cannot be searched for and its search fails with
  // PARAMS_INVALID.
  bool IsValid() const;
  // "header_name/%1%, header_value/%2%, body/%3%, logic_operator/%4%"
  std::string ToString() const;

  // The header condition: field name and the text its body must contain;
  // both empty = no header condition.
  eHeaderProperty header;
  // Text the body must contain; empty = no body condition.
  std::string body;
  // OR (0) or AND (any other value) of the two conditions when both are set.
  eSearchLogicOperator logic_operator = SEARCH_LOGIC_OR;
};

// Builds the range part of a SEARCH text for a folder of `message_count`
// messages.
//
// The position window, with N the message count, i = from_index and
// c = max_count: "ALL" for i = -1; otherwise the c messages that end i
// messages before the newest, as sequence numbers N-i-c+1 to N-i (from 1
// when c is 0 or reaches back beyond the first message); "NOT ALL" (no
// message) when i is not below N. Then always " (SENTSINCE date)" with
// from_date, or 31-Dec-2017 when from_date is 0, so a search never reaches
// back before the last day of 2017; then " (SENTBEFORE date)" when to_date is
// set. IMAP compares the dates by day: SENTSINCE includes the day, SENTBEFORE
// excludes it.
class eSearchRangeCmd {
 public:
  eSearchRangeCmd(const eSearchRange& range, uint32_t message_count);

  std::string Build() const;

 private:
  eSearchRange range_;
  uint32_t message_count_;
};

// Builds the filter part of a SEARCH text: 'BODY "b"', 'HEADER "n" "v"', both
// as "OR (BODY ..) (HEADER ..)" for the operator 0 or "BODY .. HEADER .."
// (AND) otherwise; empty when neither condition is present.
class eSearchImapCmd {
 public:
  explicit eSearchImapCmd(const eSearchFilter& filter);

  // The filter part, or nothing when a value cannot be sent (CR, LF, NUL).
  std::optional<std::string> Build() const;
  // True when a value that Build writes holds bytes beyond ASCII, so the
  // command must name "CHARSET UTF-8".
  bool NeedsCharset() const;

 private:
  eSearchFilter filter_;
};

// A value as an IMAP string: a quoted string for printable ASCII, otherwise a
// non-synchronising literal; nothing for a value with CR, LF or NUL.
std::optional<std::string> ImapSearchString(std::string_view value);

// The whole command text for a folder of `message_count` messages:
// "SEARCH " [ "CHARSET UTF-8 " ] range-part [ " " filter-part ], the filter
// part only when the filter IsSet. Nothing when the filter is not valid
// (PARAMS_INVALID); the caller checks the range's IsValid first
// (PARAM_RANGE_INVALID).
std::optional<std::string> BuildImapSearch(const eSearchRange& range, uint32_t message_count,
                                           const eSearchFilter& filter);

// The command text as CURLOPT_CUSTOMREQUEST must be given it: libcurl
// percent-decodes a custom IMAP request before sending it, so every "%" is
// written "%25" (otherwise a value holding "%22" would reach the server as a
// double quote and end its quoted string). libcurl also refuses control
// characters there, so a command with a literal cannot travel that way.
std::string EscapeForCurlRequest(std::string_view command);

// A time as an IMAP date ("18-May-2020"), in UTC and in English whatever the
// process locale; times before 1970 or after 9999 are clamped to those years.
std::string ImapDate(int64_t time);

}  // namespace xEmail
