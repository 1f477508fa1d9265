// The reader of one command's answer, fed the bytes in pieces of every size
// as a connection may deliver them.
#include "zvk_email_simple/imap_answer_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace xEmailSimple {
namespace {

struct eOutcome {
  eImapAnswerReader::eState state = eImapAnswerReader::eState::kMore;
  std::vector<std::string> answers;
  std::string completion;
  std::string error;
  size_t fed = 0;  // bytes handed to the reader until it stopped
};

// Feeds `bytes` in pieces of `piece` bytes until the reader stops.
eOutcome Feed(const std::string& bytes, size_t piece, uint64_t max = 1 << 20) {
  eImapAnswerReader reader("Z002", max);
  eOutcome outcome;
  while (outcome.fed < bytes.size() && outcome.state == eImapAnswerReader::eState::kMore) {
    const size_t n = std::min(piece, bytes.size() - outcome.fed);
    // Every other read first finds nothing (a room asked for and not used).
    if (outcome.fed % (2 * piece) == 0) std::memset(reader.Room(piece), '~', piece);
    std::memcpy(reader.Room(piece), bytes.data() + outcome.fed, n);
    outcome.fed += n;
    outcome.state = reader.Take(n, [&](std::string_view answer) {
      outcome.answers.emplace_back(answer);
      return true;
    });
  }
  outcome.completion = reader.completion();
  outcome.error = reader.error();
  return outcome;
}

TEST(ImapAnswerReader, CutsTheAnswerAtItsOwnCompletionHoweverItArrives) {
  const std::string literal_text = "Subject: x\r\nZ002 OK not the end\r\n* 9 EXISTS\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> answers;
    std::string completion;
    bool ok;
  };
  const Case cases[] = {
      {"plain", "* SEARCH 1 2 3\r\nZ002 OK done\r\n", {"* SEARCH 1 2 3\r\n"}, "OK done", true},
      {"bare line ends", "* SEARCH 4\nZ002 OK\n", {"* SEARCH 4\n"}, "OK", true},
      {"refused", "Z002 NO [TRYCREATE] no such mailbox\r\n", {}, "NO [TRYCREATE] no such mailbox",
       false},
      // Lines that look like the end inside literals, one of them with the
      // non-synchronising form, are the literal's text.
      {"literals",
       "* 1 FETCH (UID 7 BODY[HEADER] {" + std::to_string(literal_text.size()) + "}\r\n" +
           literal_text + " FLAGS (\\Seen))\r\n* LIST () \"/\" {9+}\r\nZ002 OK x\r\nZ002 OK done\r\n",
       {"* 1 FETCH (UID 7 BODY[HEADER] {" + std::to_string(literal_text.size()) + "}\r\n" +
            literal_text + " FLAGS (\\Seen))\r\n",
        "* LIST () \"/\" {9+}\r\nZ002 OK x\r\n"},
       "OK done",
       true},
      // Another command's completion, and ours in the middle of a line, do
      // not end it.
      {"other tags", "Z001 OK old\r\n* OK Z002 OK inside\r\nZ002 BAD\r\n",
       {"Z001 OK old\r\n", "* OK Z002 OK inside\r\n"}, "BAD", false},
      {"an empty literal", "* LIST () \"/\" {0}\r\n\r\nZ002 OK\r\n", {"* LIST () \"/\" {0}\r\n\r\n"},
       "OK", true},
      // A "{n}" ends free text where the grammar has no literal: a tagged
      // completion, an untagged status, a continuation request.
      {"a mark at the end of a completion", "Z002 NO Reports {20}\r\n", {}, "NO Reports {20}",
       false},
      {"marks at the end of status texts",
       "* OK [ALERT] quota at {80}\r\n* bye soon {3}\r\n+ go on {2}\r\nZ002 OK done\r\n",
       {"* OK [ALERT] quota at {80}\r\n", "* bye soon {3}\r\n", "+ go on {2}\r\n"},
       "OK done",
       true},
      // The line after a literal goes on with the answer, even when it
      // starts with the tag.
      {"the tag right after a literal", "* 1 FETCH (X {2}\r\nxxZ002 OK not the end)\r\nZ002 OK done\r\n",
       {"* 1 FETCH (X {2}\r\nxxZ002 OK not the end)\r\n"},
       "OK done",
       true},
  };
  for (const Case& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{64 * 1024}}) {
      SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
      const eOutcome outcome = Feed(c.bytes + "* 1 EXISTS\r\n", piece);
      ASSERT_EQ(outcome.state, eImapAnswerReader::eState::kDone) << outcome.error;
      EXPECT_EQ(outcome.answers, c.answers);
      EXPECT_EQ(outcome.completion, c.completion);
      // The reading stopped with the piece that held the completion.
      EXPECT_LE(outcome.fed, c.bytes.size() + piece - 1);
    }
    eImapAnswerReader reader("Z002", 1 << 20);
    std::memcpy(reader.Room(c.bytes.size()), c.bytes.data(), c.bytes.size());
    ASSERT_EQ(reader.Take(c.bytes.size(), [](std::string_view) { return true; }),
              eImapAnswerReader::eState::kDone);
    EXPECT_EQ(reader.ok(), c.ok) << c.what;
  }
}

// A line that never ends, or a literal larger than the cap: the reader
// fails at the cap (a literal at its announcement), and its block never grew
// past the cap and one piece.
TEST(ImapAnswerReader, StopsAtTheCapWithoutHoldingMore) {
  constexpr uint64_t kMax = 1 << 20;
  constexpr size_t kPiece = 64 * 1024;
  {
    eImapAnswerReader reader("Z002", kMax);
    eImapAnswerReader::eState state = eImapAnswerReader::eState::kMore;
    size_t pieces = 0;
    while (state == eImapAnswerReader::eState::kMore && pieces < 1000) {
      char* room = reader.Room(kPiece);
      std::memset(room, pieces == 0 ? '*' : 'x', kPiece);
      state = reader.Take(kPiece, [](std::string_view) { return true; });
      ++pieces;
      EXPECT_LE(reader.capacity(), kMax + kPiece);
    }
    EXPECT_EQ(state, eImapAnswerReader::eState::kFailed);
    EXPECT_EQ(pieces, kMax / kPiece + 1);
    EXPECT_NE(reader.error().find("larger than"), std::string::npos) << reader.error();
  }
  const std::string announced = "* 1 FETCH (BODY[TEXT] {1048577}\r\n";
  const eOutcome outcome = Feed(announced + "xxxx", 1024, kMax);
  EXPECT_EQ(outcome.state, eImapAnswerReader::eState::kFailed);
  EXPECT_EQ(outcome.fed, announced.size() + 4);
  EXPECT_NE(outcome.error.find("literal of 1048577 bytes"), std::string::npos) << outcome.error;
  // An answer the caller refuses ends the reading.
  eImapAnswerReader reader("Z002", kMax);
  const std::string bytes = "* SEARCH 1\r\n* SEARCH 2\r\nZ002 OK\r\n";
  std::memcpy(reader.Room(bytes.size()), bytes.data(), bytes.size());
  int seen = 0;
  EXPECT_EQ(reader.Take(bytes.size(), [&](std::string_view) { return ++seen < 1; }),
            eImapAnswerReader::eState::kFailed);
  EXPECT_EQ(seen, 1);
}

// While the block grows, the old one and the new are held side by side: the
// two together stay within one and a half times the cap (and two pieces),
// also when doubling lands on the cap exactly.
TEST(ImapAnswerReader, GrowingNeverHoldsTwiceTheCap) {
  constexpr uint64_t kMax = 1 << 20;
  constexpr size_t kPiece = 64 * 1024;
  eImapAnswerReader reader("Z002", kMax);
  eImapAnswerReader::eState state = eImapAnswerReader::eState::kMore;
  size_t before = reader.capacity();
  size_t pieces = 0;
  while (state == eImapAnswerReader::eState::kMore && pieces < 1000) {
    char* room = reader.Room(kPiece);
    const size_t now = reader.capacity();
    if (now != before) {
      EXPECT_LE(before + now, kMax + kMax / 2 + 2 * kPiece) << before << " -> " << now;
      before = now;
    }
    std::memset(room, pieces == 0 ? '*' : 'x', kPiece);
    state = reader.Take(kPiece, [](std::string_view) { return true; });
    ++pieces;
  }
  EXPECT_EQ(state, eImapAnswerReader::eState::kFailed);
}

// A long line that does end, in small pieces: each byte is looked at once,
// so that 32 MiB in pieces of 1 KiB take moments (scanned again from the
// line's start with every piece they would take minutes; the bound is the
// point here).
TEST(ImapAnswerReader, ALongLineIsScannedOnce) {
  constexpr size_t kLine = 32 << 20;
  constexpr size_t kPiece = 1024;
  std::string bytes = "* SEARCH ";
  bytes.resize(kLine, '1');
  bytes += "\r\nZ002 OK done\r\n";
  const auto start = std::chrono::steady_clock::now();
  eImapAnswerReader reader("Z002", uint64_t{64} << 20);
  size_t fed = 0;
  size_t longest = 0;
  eImapAnswerReader::eState state = eImapAnswerReader::eState::kMore;
  while (fed < bytes.size() && state == eImapAnswerReader::eState::kMore) {
    const size_t n = std::min(kPiece, bytes.size() - fed);
    std::memcpy(reader.Room(kPiece), bytes.data() + fed, n);
    fed += n;
    state = reader.Take(n, [&](std::string_view answer) {
      longest = std::max(longest, answer.size());
      return true;
    });
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(state, eImapAnswerReader::eState::kDone);
  EXPECT_EQ(longest, kLine + 2);
  EXPECT_LT(seconds, 10.0);
}

// Many answers through a small buffer: what was handed on leaves it, so the
// block stays near one answer and one piece, not the whole answer.
TEST(ImapAnswerReader, HandedOnAnswersLeaveTheBuffer) {
  std::string bytes;
  for (int i = 1; i <= 20000; ++i) {
    bytes += "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) + " FLAGS ())\r\n";
  }
  bytes += "Z002 OK done\r\n";
  eImapAnswerReader reader("Z002", uint64_t{1} << 30);
  size_t fed = 0;
  size_t answers = 0;
  size_t largest = 0;
  eImapAnswerReader::eState state = eImapAnswerReader::eState::kMore;
  constexpr size_t kPiece = 4096;
  while (fed < bytes.size() && state == eImapAnswerReader::eState::kMore) {
    const size_t n = std::min(kPiece, bytes.size() - fed);
    std::memcpy(reader.Room(kPiece), bytes.data() + fed, n);
    fed += n;
    state = reader.Take(n, [&](std::string_view) { return ++answers > 0; });
    largest = std::max(largest, reader.capacity());
  }
  EXPECT_EQ(state, eImapAnswerReader::eState::kDone);
  EXPECT_EQ(answers, 20000u);
  EXPECT_LE(largest, 4 * kPiece) << "for an answer of " << bytes.size() << " bytes";
}

}  // namespace
}  // namespace xEmailSimple
