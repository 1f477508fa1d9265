#include "zvk_email_simple/imap_answer_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace xEmailSimple {
namespace {

// n of a line that ends with "{n}" or "{n+}" (a literal of n bytes follows
// the line end); nothing otherwise.
std::optional<uint64_t> LiteralSize(std::string_view line) {
  if (line.empty() || line.back() != '}') return std::nullopt;
  const size_t open = line.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view digits = line.substr(open + 1, line.size() - open - 2);
  if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// True when an answer whose first line is `line` may carry literals: only
// untagged data ("* 12 FETCH ...", "* LIST ..."). A tagged completion, a
// continuation request and an untagged status (OK, NO, BAD, BYE, PREAUTH)
// end in free text, where a "{n}" is text (RFC 3501, resp-text).
bool MayCarryLiterals(std::string_view line) {
  if (line.substr(0, 2) != "* ") return false;
  const std::string_view rest = line.substr(2);
  size_t end = 0;
  while (end < rest.size() && rest[end] != ' ' && end < 8) ++end;
  std::string word;
  for (size_t i = 0; i < end; ++i) word += Upper(rest[i]);
  return word != "OK" && word != "NO" && word != "BAD" && word != "BYE" && word != "PREAUTH";
}

}  // namespace

eImapAnswerReader::eImapAnswerReader(std::string tag, uint64_t max)
    : tag_space_(std::move(tag) + " "), max_(max) {}

bool eImapAnswerReader::ok() const {
  return state_ == eState::kDone && (completion_.rfind("OK ", 0) == 0 || completion_ == "OK");
}

char* eImapAnswerReader::Room(size_t n) {
  // A room given out before and not taken (a read that found nothing) is no
  // data.
  buffer_.resize(room_);
  // What was handed on goes once it is at least half of the buffer, so that
  // each byte moves at most once on average.
  if (answer_start_ > 0 && answer_start_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(answer_start_));
    scan_ -= answer_start_;
    line_start_ -= answer_start_;
    room_ -= answer_start_;
    answer_start_ = 0;
  }
  const size_t size = buffer_.size();
  if (size + n > buffer_.capacity()) {
    // Grown by doubling, but never past the cap and one piece; a block that
    // would pass half of that goes to the whole at once. The old block and
    // the new are held side by side while the bytes move: at most half the
    // cap and the cap (a last doubling to the cap, then a step to the cap
    // and one piece, would hold twice the cap).
    const uint64_t most = std::max<uint64_t>(size + n, max_ + n);
    uint64_t grown = std::max<uint64_t>(size + n, 2 * uint64_t{buffer_.capacity()});
    if (grown > most / 2) grown = most;
    buffer_.reserve(static_cast<size_t>(grown));
  }
  buffer_.resize(size + n);
  return buffer_.data() + size;
}

eImapAnswerReader::eState eImapAnswerReader::Take(size_t n, const eOnAnswer& on_answer) {
  if (state_ != eState::kMore) return state_;
  const size_t taken = std::min(n, buffer_.size() - room_);
  buffer_.resize(room_ + taken);
  room_ = buffer_.size();
  total_ += taken;
  if (total_ > max_) return Failed("answer larger than " + std::to_string(max_) + " bytes refused");
  return Scan(on_answer);
}

eImapAnswerReader::eState eImapAnswerReader::Scan(const eOnAnswer& on_answer) {
  while (scan_ < buffer_.size()) {
    if (skip_ > 0) {
      const uint64_t step = std::min<uint64_t>(skip_, buffer_.size() - scan_);
      scan_ += static_cast<size_t>(step);
      skip_ -= step;
      if (skip_ == 0) line_start_ = scan_;
      continue;
    }
    const char* begin = buffer_.data();
    const void* found = std::memchr(begin + scan_, '\n', buffer_.size() - scan_);
    if (found == nullptr) {
      // The line's start stays; the next piece is scanned from here on.
      scan_ = buffer_.size();
      break;
    }
    const size_t end = static_cast<size_t>(static_cast<const char*>(found) - begin);
    std::string_view text(begin + line_start_, end - line_start_);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    scan_ = end + 1;
    const bool first_line = line_start_ == answer_start_;
    line_start_ = scan_;
    if (first_line) literals_ = MayCarryLiterals(text);
    if (first_line && text.substr(0, tag_space_.size()) == tag_space_) {
      completion_.assign(text.substr(tag_space_.size()));
      state_ = eState::kDone;
      return state_;
    }
    if (!literals_) {
      // Nothing follows the line: the answer ends here.
    } else if (const std::optional<uint64_t> literal = LiteralSize(text)) {
      if (*literal > max_) {
        return Failed("literal of " + std::to_string(*literal) + " bytes announced, larger than " +
                      std::to_string(max_) + " bytes refused");
      }
      skip_ = *literal;
      continue;
    }
    if (!on_answer(std::string_view(begin + answer_start_, scan_ - answer_start_))) {
      return Failed("answer not taken");
    }
    answer_start_ = scan_;
  }
  return state_;
}

eImapAnswerReader::eState eImapAnswerReader::Failed(std::string why) {
  error_ = std::move(why);
  state_ = eState::kFailed;
  return state_;
}

}  // namespace xEmailSimple
