#include "zvk_email_simple/imap_parsers.h"

#include <functional>
#include <limits>

#include "zvk_email_base/email_flags.h"
#include "zvk_email_base/mailbox_name.h"

namespace xEmailSimple {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// One token of an IMAP answer.
struct eToken {
  enum Kind { kEnd, kOpen, kClose, kAtom, kString, kNil } kind = kEnd;
  // Atom text, or the value of a quoted string or literal.
  std::string text;
};

// Reads the tokens of one answer after another. An answer ends at the line
// end that does not introduce a literal; `NextAnswer` skips what is left of
// the current one (literals included) and stands at the start of the next.
class eAnswerScanner {
 public:
  explicit eAnswerScanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }

  // True when the current answer starts with `prefix` at the current
  // position (used right after NextAnswer).
  bool StartsWith(std::string_view prefix) const {
    return text_.substr(pos_, prefix.size()) == prefix;
  }

  // The next token of the current answer; kEnd at its line end (which is
  // consumed) or at the end of the text.
  eToken Next() {
    eToken token;
    if (ended_) return token;
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    if (pos_ >= text_.size()) {
      ended_ = true;
      return token;
    }
    const char c = text_[pos_];
    if (c == '\r' || c == '\n') {
      if (c == '\r') ++pos_;
      if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
      ended_ = true;
      return token;
    }
    if (c == '(') {
      ++pos_;
      token.kind = eToken::kOpen;
      return token;
    }
    if (c == ')') {
      ++pos_;
      token.kind = eToken::kClose;
      return token;
    }
    if (c == '"') {
      ReadQuoted(token);
      return token;
    }
    if (c == '{' && ReadLiteral(token)) return token;
    // An atom; a section "[...]" may hold spaces and parentheses.
    size_t end = pos_;
    int brackets = 0;
    while (end < text_.size()) {
      const char d = text_[end];
      if (d == '\r' || d == '\n') break;
      if (brackets == 0 && (d == ' ' || d == '(' || d == ')' || d == '"')) break;
      if (d == '[') ++brackets;
      if (d == ']' && brackets > 0) --brackets;
      ++end;
    }
    if (end == pos_) ++end;  // a stray byte ("{" without a literal form)
    token.kind = eToken::kAtom;
    token.text.assign(text_.substr(pos_, end - pos_));
    pos_ = end;
    if (EqualsNoCase(token.text, "NIL")) token.kind = eToken::kNil;
    return token;
  }

  // Skips the rest of the current answer.
  void NextAnswer() {
    while (!ended_) {
      const size_t before = pos_;
      static_cast<void>(Next());
      if (pos_ == before) break;  // keeps the loop bounded
    }
    ended_ = false;
  }

 private:
  // A quoted string with "\\" kept doubled (the mailbox-name form) when
  // `keep_backslashes_` and "\"" unescaped; it ends at the closing quote or
  // at the line end.
  void ReadQuoted(eToken& token) {
    token.kind = eToken::kString;
    ++pos_;
    while (pos_ < text_.size()) {
      const char d = text_[pos_];
      if (d == '"') {
        ++pos_;
        return;
      }
      if (d == '\r' || d == '\n') return;
      if (d == '\\' && pos_ + 1 < text_.size() &&
          (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '\\')) {
        if (text_[pos_ + 1] == '\\') token.text += '\\';
        token.text += text_[pos_ + 1];
        pos_ += 2;
        continue;
      }
      token.text += d;
      ++pos_;
    }
  }

  // "{n}" or "{n+}" followed by CR LF and n bytes (fewer when the text ends
  // first). False, with nothing consumed, when the form does not match.
  bool ReadLiteral(eToken& token) {
    size_t p = pos_ + 1;
    uint64_t n = 0;
    const size_t digits_start = p;
    while (p < text_.size() && IsDigit(text_[p])) {
      if (n > (std::numeric_limits<uint64_t>::max() - 9) / 10) return false;
      n = n * 10 + static_cast<uint64_t>(text_[p] - '0');
      ++p;
    }
    if (p == digits_start) return false;
    if (p < text_.size() && text_[p] == '+') ++p;
    if (p >= text_.size() || text_[p] != '}') return false;
    ++p;
    if (p < text_.size() && text_[p] == '\r') ++p;
    if (p >= text_.size() || text_[p] != '\n') return false;
    ++p;
    const size_t available = text_.size() - p;
    const size_t take = n < available ? static_cast<size_t>(n) : available;
    token.kind = eToken::kString;
    token.text.assign(text_.substr(p, take));
    pos_ = p + take;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  // The current answer's line end was read.
  bool ended_ = false;
};

// Calls `on_answer(scanner)` at the start of every answer that begins with
// `prefix` ("* LIST "); the callback reads tokens, and the scanner then moves
// on to the next answer.
template <class OnAnswer>
void ForEachAnswer(std::string_view text, std::string_view prefix, OnAnswer on_answer) {
  eAnswerScanner scanner(text);
  while (!scanner.AtEnd()) {
    if (scanner.StartsWith(prefix)) on_answer(scanner);
    scanner.NextAnswer();
  }
}

// After "* " and an optional number: true when the next atom equals `word`.
bool ReadAnswerName(eAnswerScanner& scanner, std::string_view word, bool numbered,
                    std::string* number = nullptr) {
  eToken star = scanner.Next();
  if (star.kind != eToken::kAtom || star.text != "*") return false;
  eToken name = scanner.Next();
  if (numbered) {
    if (name.kind != eToken::kAtom || !AllDigits(name.text)) return false;
    if (number != nullptr) *number = name.text;
    name = scanner.Next();
  }
  return name.kind == eToken::kAtom && EqualsNoCase(name.text, word);
}

// Reads a parenthesised list whose opening parenthesis was read, as the text
// of its atoms joined by spaces; nested lists are flattened. False when the
// answer ends first.
bool ReadListText(eAnswerScanner& scanner, std::string& text) {
  int depth = 1;
  while (depth > 0) {
    eToken token = scanner.Next();
    switch (token.kind) {
      case eToken::kEnd:
        return false;
      case eToken::kOpen:
        ++depth;
        break;
      case eToken::kClose:
        --depth;
        break;
      default:
        if (!text.empty()) text += ' ';
        text += token.text;
        break;
    }
  }
  return true;
}

}  // namespace

std::vector<eImapListEntry> ParseListEntries(std::string_view text) {
  std::vector<eImapListEntry> entries;
  ForEachAnswer(text, "* LIST ", [&](eAnswerScanner& scanner) {
    if (!ReadAnswerName(scanner, "LIST", false)) return;
    if (scanner.Next().kind != eToken::kOpen) return;
    std::string attributes;
    if (!ReadListText(scanner, attributes)) return;
    // One character (a quoted backslash comes out doubled); no zero byte.
    const eToken delimiter = scanner.Next();
    if (delimiter.kind != eToken::kString) return;
    if (delimiter.text != "\\\\" && (delimiter.text.size() != 1 || delimiter.text[0] == '\0')) {
      return;
    }
    const eToken name = scanner.Next();
    if (name.kind != eToken::kString && name.kind != eToken::kAtom) return;
    eImapListEntry entry;
    entry.flags = xEmail::ParseFolderFlags(attributes);
    // A quoted "\\" delimiter comes out doubled.
    entry.delimiter = delimiter.text[0];
    entry.name = name.text;
    entries.push_back(std::move(entry));
  });
  return entries;
}

void ParseFoldersList(std::string_view text, xEmail::eFolders& folders, char* delimiter) {
  bool first = true;
  for (const eImapListEntry& entry : ParseListEntries(text)) {
    if (first && delimiter != nullptr) *delimiter = entry.delimiter;
    first = false;
    folders.Add(xEmail::StringToPath(entry.name, entry.delimiter), entry.flags);
  }
}

bool ParseMessagesCount(std::string_view text, uint32_t& count) {
  bool found = false;
  ForEachAnswer(text, "* ", [&](eAnswerScanner& scanner) {
    if (found || !ReadAnswerName(scanner, "STATUS", false)) return;
    // The mailbox, then the item list.
    const eToken mailbox = scanner.Next();
    if (mailbox.kind != eToken::kString && mailbox.kind != eToken::kAtom) return;
    if (scanner.Next().kind != eToken::kOpen) return;
    for (;;) {
      const eToken item = scanner.Next();
      if (item.kind != eToken::kAtom) return;
      const eToken value = scanner.Next();
      if (value.kind != eToken::kAtom) return;
      if (EqualsNoCase(item.text, "MESSAGES")) {
        if (!AllDigits(value.text) || value.text.size() > 10) return;
        const uint64_t n = std::stoull(value.text);
        if (n > std::numeric_limits<uint32_t>::max()) return;
        count = static_cast<uint32_t>(n);
        found = true;
        return;
      }
    }
  });
  return found;
}

namespace {

// Calls `on_number` with each plain run of digits of every "* SEARCH" answer
// of `text` in the order sent; false when `on_number` returned false (the
// rest is not read). Tokens that are not plain digits (a MODSEQ item) are
// skipped.
template <class OnNumber>
bool ForEachSearchNumber(std::string_view text, OnNumber on_number) {
  bool going = true;
  ForEachAnswer(text, "* ", [&](eAnswerScanner& scanner) {
    if (!going || !ReadAnswerName(scanner, "SEARCH", false)) return;
    for (;;) {
      eToken token = scanner.Next();
      if (token.kind == eToken::kEnd) return;
      if (token.kind == eToken::kOpen) {
        // "(MODSEQ n)" of CONDSTORE servers.
        std::string ignored;
        if (!ReadListText(scanner, ignored)) return;
        continue;
      }
      if (token.kind != eToken::kAtom || !AllDigits(token.text)) continue;
      if (!on_number(std::move(token.text))) {
        going = false;
        return;
      }
    }
  });
  return going;
}

}  // namespace

bool ForEachSearchUid(std::string_view text, const std::function<bool(uint32_t)>& on_uid) {
  return ForEachSearchNumber(text, [&](std::string&& number) {
    if (!IsMessageId(number)) return true;
    return on_uid(static_cast<uint32_t>(std::stoul(number)));
  });
}

std::vector<std::string> ParseSearchIds(std::string_view text) {
  std::vector<std::string> ids;
  // The callback never stops the scan, so the result is always true.
  static_cast<void>(ForEachSearchNumber(text, [&](std::string&& number) {
    ids.push_back(std::move(number));
    return true;
  }));
  return ids;
}

namespace {

// Reads the items of a FETCH answer after its opening parenthesis, calling
// `on_item(name, value_token, scanner)` for each; nested list values are
// handed over as kOpen and must be read by the callback or are skipped.
template <class OnItem>
void ReadFetchItems(eAnswerScanner& scanner, OnItem on_item) {
  for (;;) {
    const eToken name = scanner.Next();
    if (name.kind != eToken::kAtom) return;
    eToken value = scanner.Next();
    if (value.kind == eToken::kEnd || value.kind == eToken::kClose) return;
    const bool read_list = on_item(name.text, value, scanner);
    if (value.kind == eToken::kOpen && !read_list) {
      std::string ignored;
      if (!ReadListText(scanner, ignored)) return;
    }
  }
}

}  // namespace

bool FindFetchLiteral(std::string_view text, std::string_view item, std::string_view uid,
                      std::string& value) {
  bool found = false;
  ForEachAnswer(text, "* ", [&](eAnswerScanner& scanner) {
    if (found || !ReadAnswerName(scanner, "FETCH", true)) return;
    if (scanner.Next().kind != eToken::kOpen) return;
    // The items come in any order: the UID may follow the literal.
    bool has_item = false;
    bool our_uid = false;
    std::string candidate;
    ReadFetchItems(scanner, [&](const std::string& name, eToken& token, eAnswerScanner&) {
      if (EqualsNoCase(name, "UID") && token.kind == eToken::kAtom) {
        our_uid = token.text == uid;
      } else if (!has_item && token.kind == eToken::kString && EqualsNoCase(name, item)) {
        candidate = std::move(token.text);
        has_item = true;
      }
      return false;
    });
    if (has_item && our_uid) {
      value = std::move(candidate);
      found = true;
    }
  });
  return found;
}

std::map<std::string, xEmail::eEmailFlags> ParseFetchFlags(std::string_view text) {
  std::map<std::string, xEmail::eEmailFlags> flags;
  ForEachAnswer(text, "* ", [&](eAnswerScanner& scanner) {
    if (!ReadAnswerName(scanner, "FETCH", true)) return;
    if (scanner.Next().kind != eToken::kOpen) return;
    std::string uid;
    std::string flag_text;
    bool has_flags = false;
    ReadFetchItems(scanner, [&](const std::string& name, eToken& token, eAnswerScanner& s) {
      if (EqualsNoCase(name, "UID") && token.kind == eToken::kAtom && AllDigits(token.text)) {
        uid = token.text;
      } else if (EqualsNoCase(name, "FLAGS") && token.kind == eToken::kOpen) {
        flag_text.clear();
        has_flags = ReadListText(s, flag_text);
        return true;
      }
      return false;
    });
    if (!uid.empty() && has_flags) flags[uid] = xEmail::ParseEmailFlags(flag_text);
  });
  return flags;
}

std::string QuoteMailbox(std::string_view name) {
  bool plain = !name.empty();
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '(' || c == ')' || c == '{' || c == ' ' || c == '%' || c == '*' || c == '"' ||
        c == '\\' || u < 0x20 || u >= 0x7F) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(name);
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

bool IsMessageId(std::string_view id) {
  if (!AllDigits(id) || id.size() > 10) return false;
  const uint64_t n = std::stoull(std::string(id));
  return n >= 1 && n <= std::numeric_limits<uint32_t>::max();
}

}  // namespace xEmailSimple
