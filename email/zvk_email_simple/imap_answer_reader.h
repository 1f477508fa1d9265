// The reader of one IMAP command's answer as it arrives in pieces from the
// transport's own connection: it cuts the bytes into untagged answers (a
// line end that does not introduce a literal ends one; the n bytes of a
// literal, "{n}" at a line end, are stepped over, so that no text inside a
// literal reads as an answer line) and stops at the tagged completion of the
// command's tag. Literals are taken only where the grammar has them, in
// untagged data: a "{n}" at the end of a tagged completion, a continuation
// request or an untagged status text (OK, NO, BAD, BYE, PREAUTH) is text.
//
// Each byte is looked at once: an unfinished line is not scanned again from
// its start when more arrives. What was handed on leaves the buffer, which
// holds the answer being read and never grows past the cap and one piece;
// while it grows, old and new block together hold at most one and a half
// times that.
// At most `max` bytes in all, and no literal announced larger than `max`.
//
//   eImapAnswerReader reader("Z001", max);
//   for (;;) {
//     char* room = reader.Room(64 * 1024);
//     size_t n = ReadSomeInto(room, 64 * 1024);
//     switch (reader.Take(n, [&](std::string_view answer) { ...; return true; })) { ... }
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xEmailSimple {

class eImapAnswerReader {
 public:
  // `tag`: the command's tag ("Z001"). `max`: the most bytes of the answer.
  eImapAnswerReader(std::string tag, uint64_t max);

  enum class eState {
    kMore,     // the tagged completion has not come yet
    kDone,     // it came; completion() and ok() tell what it said
    kFailed,   // the answer is too large, or `on_answer` refused one
  };
  // Called with each complete untagged answer (its line with its literals,
  // line ends included); false stops the reading.
  using eOnAnswer = std::function<bool(std::string_view)>;

  // Space for the next `n` bytes to read, valid until the next call; a room
  // asked for again before Take (the read found nothing) replaces it.
  [[nodiscard]] char* Room(size_t n);
  // Takes the `n` bytes written into the room and hands on every untagged
  // answer they complete. After kDone or kFailed, nothing more is taken.
  [[nodiscard]] eState Take(size_t n, const eOnAnswer& on_answer);

  // The tagged completion after its tag ("OK done", "NO ..."), once kDone.
  const std::string& completion() const { return completion_; }
  // True when the completion is OK.
  bool ok() const;
  // Why the answer failed (kFailed).
  const std::string& error() const { return error_; }
  // Bytes of the answer taken so far.
  uint64_t total() const { return total_; }
  // The size of the buffer's block.
  size_t capacity() const { return buffer_.capacity(); }

 private:
  eState Scan(const eOnAnswer& on_answer);
  eState Failed(std::string why);

  const std::string tag_space_;
  const uint64_t max_;
  std::vector<char> buffer_;
  size_t room_ = 0;          // bytes of the buffer taken (where the room starts)
  size_t answer_start_ = 0;  // the untagged answer being read
  size_t line_start_ = 0;    // its line being read
  size_t scan_ = 0;          // the next byte to look at
  uint64_t skip_ = 0;        // bytes of a literal still to step over
  bool literals_ = false;    // the answer being read may carry literals
  uint64_t total_ = 0;
  eState state_ = eState::kMore;
  std::string completion_;
  std::string error_;
};

}  // namespace xEmailSimple
