// The ".set" file loader.
#include "zvk_base/set_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/referenced.h"
#include "zvk_base/set.h"
#include "zvk_base/string_parser.h"
#include "zvk_base/to_string.h"

namespace {

constexpr const char* kLoaderSource = "set_loader.cpp";
constexpr int kInvalidTypeLine = 125;
constexpr int kWarningLine = 153;

// Longest line that a settings file may hold; a longer one is skipped with a
// warning, so a damaged or hostile file cannot grow a setting without bound.
eSet<int> s_maxLineBytes("zvk_sets_maxLineBytes", 1 << 20);

size_t MaxLineBytes() {
  const int value = s_maxLineBytes.Value();
  return value > 0 ? static_cast<size_t>(value) : 0;
}

// The key of a line for messages: its first token, at most 64 bytes.
std::string KeyOf(const std::string& start) {
  size_t from = start.find_first_not_of(" \t");
  if (from == std::string::npos) return std::string();
  const size_t end = start.find_first_of(" \t", from);
  return start.substr(from, std::min<size_t>(end == std::string::npos ? start.size() - from
                                                                       : end - from,
                                             64));
}

void WarnLongLine(const std::string& start, uint64_t length, size_t limit) {
  xConsole::WarningS(kLoaderSource, kWarningLine,
                     format("Settings line of %1% bytes is longer than %2% and was skipped "
                            "(key \"%3%\")") %
                         static_cast<unsigned long long>(length) %
                         static_cast<unsigned long long>(limit) % KeyOf(start));
}

// The changes recorded by every open eSetsUndo, oldest first.
class eSetsJournal {
 public:
  uint64_t NewId() {
    eCriticalSectionScope guard(lock_);
    return ++last_id_;
  }

  void Add(uint64_t owner, std::unique_ptr<eSetChange> change) {
    eCriticalSectionScope guard(lock_);
    entries_.push_back(eEntryOf{owner, std::move(change)});
  }

  // Newest first: a later change of the same setting by another open list
  // takes over the earlier value; otherwise the change is undone.
  void TakeBack(uint64_t owner) {
    std::vector<std::unique_ptr<eSetChange>> gone;  // freed outside the lock
    eCriticalSectionScope guard(lock_);
    for (size_t i = entries_.size(); i-- > 0;) {
      if (entries_[i].owner != owner) continue;
      eSetChange& change = *entries_[i].change;
      eSetChange* later = nullptr;
      for (size_t j = i + 1; j < entries_.size() && !later; ++j) {
        if (&entries_[j].change->GetSet() == &change.GetSet()) later = entries_[j].change.get();
      }
      if (later) {
        later->TakeBefore(change);
      } else {
        change.Undo();
      }
      gone.push_back(std::move(entries_[i].change));
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

 private:
  struct eEntryOf {
    uint64_t owner;
    std::unique_ptr<eSetChange> change;
  };
  eCriticalSection lock_;
  uint64_t last_id_ GUARDED_BY(lock_) = 0;
  std::vector<eEntryOf> entries_ GUARDED_BY(lock_);
};

// Never destroyed: a list may be taken back while static objects go away.
eSetsJournal& Journal() {
  static eSetsJournal* journal = new eSetsJournal;
  return *journal;
}

}  // namespace

eSetsUndo::eSetsUndo() : id_(Journal().NewId()) {}

eSetsUndo& eSetsUndo::operator=(eSetsUndo&& other) noexcept {
  if (this != &other) {
    Restore();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void eSetsUndo::Restore() {
  if (id_ != 0) Journal().TakeBack(id_);
}

void eSetsLoader::Load(const std::wstring& path) { Load(ToString(path)); }

void eSetsLoader::Load(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (!quiet_) {
      xConsole::WarningS(kLoaderSource, kWarningLine,
                         format("Specified file not found: \"%1%\"") % path);
    }
    return;
  }
  if (S_ISDIR(info.st_mode)) return;
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file.is_open()) return;
  // Lines are gathered from blocks, so that a line past the limit is never
  // held whole: only its first bytes are kept, for the warning.
  const size_t limit = MaxLineBytes();
  std::string line;
  uint64_t length = 0;
  bool too_long = false;
  auto finish = [&](bool ended_by_feed) {
    // Text mode: a carriage return before the line feed is not part of it.
    if (ended_by_feed && !too_long && !line.empty() && line.back() == '\r') line.pop_back();
    if (too_long || (limit > 0 && line.size() > limit)) {
      WarnLongLine(line, length, limit);
    } else {
      LoadLine(std::move(line));
    }
    line.clear();
    length = 0;
    too_long = false;
  };
  std::vector<char> block(64 * 1024);
  while (file) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    const size_t got = static_cast<size_t>(file.gcount());
    for (size_t from = 0; from < got;) {
      const void* feed = std::memchr(block.data() + from, '\n', got - from);
      const size_t end = feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - block.data()) : got;
      const size_t part = end - from;
      length += part;
      // The limit plus one byte: a carriage return before the feed.
      if (!too_long && limit > 0 && line.size() + part > limit + 1) too_long = true;
      if (!too_long) {
        line.append(block.data() + from, part);
      } else if (line.size() < 64) {
        line.append(block.data() + from, std::min<size_t>(part, 64 - line.size()));
      }
      from = end;
      if (feed != nullptr) {
        finish(true);
        ++from;
      }
    }
  }
  // A last line without a line feed.
  if (length > 0) finish(false);
}

void eSetsLoader::LoadText(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      LoadLine(text.substr(start));
      break;
    }
    size_t length = end - start;
    if (length > 0 && text[end - 1] == '\r') --length;
    LoadLine(text.substr(start, length));
    start = end + 1;
  }
}

void eSetsLoader::LoadLine(std::string line) {
  if (line.empty() || line[0] == ';') return;
  const size_t limit = MaxLineBytes();
  if (limit > 0 && line.size() > limit) {
    WarnLongLine(line, line.size(), limit);
    return;
  }
  std::replace(line.begin(), line.end(), '\t', ' ');

  eStringParser parser(line, " ");
  const char* token = parser.GetToken();
  if (!token) return;
  const std::string key(token, parser.GetTokenLength());
  parser.Parse();
  token = parser.GetToken();
  if (!token) return;
  const std::string value(token, parser.GetTokenLength());

  // A key with a zero byte in it names no setting (names are C strings).
  eSetBase* set = key.find('\0') == std::string::npos ? eSetBase::FindSet(key) : nullptr;
  if (!set) {
    if (!quiet_) {
      xConsole::WarningS(kLoaderSource, kWarningLine, format("Undefined set \"%1%\"") % key);
    }
    return;
  }
  switch (set->GetType()) {
    case SET_TYPE_BOOL:
    case SET_TYPE_INT:
    case SET_TYPE_FLOAT:
    case SET_TYPE_STRING:
    case SET_TYPE_WSTRING:
    case SET_TYPE_BINARY:
      // Reads by the type's rule, reports a critical change, stores; the
      // critical flag keeps its state.
      if (undo_ != nullptr && undo_->id_ != 0) {
        Journal().Add(undo_->id_, set->LoadFromTextUndoable(value));
      } else {
        set->LoadFromText(value);
      }
      break;
    default:
      xConsole::Warning(kLoaderSource, kInvalidTypeLine, "set_loader: invalid type");
      break;
  }
}
