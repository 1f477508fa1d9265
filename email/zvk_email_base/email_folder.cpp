/*
 * Builds and searches the folder tree, and screens the folder names that services deliver. Add and
 * FindByPath cut a path at its slashes and go down one list per component, using each list's name
 * index where it can be relied on and falling back to a rebuild or a walk where it cannot. Lists
 * own their folders while folders refer to their parents weakly, so FullPath has to lock its way
 * upward and the destructor takes a subtree apart with a work list. AcceptFolderName is a separate
 * step: Add does not call it.
 */
#include "zvk_email_base/email_folder.h"

#include <cstdio>
#include <utility>

#include "zvk_base/error.h"

namespace xEmail {

namespace {

// Splits `path` at its first "/": the head, and the tail after the slash
// (empty when there is no slash).
void SplitHead(std::string_view path, std::string_view& head, std::string_view& tail) {
  // "INBOX/Work" gives "INBOX" and "Work". "A/" gives the same result as "A", and "/A" gives an
  // empty head. Both results are views into `path`, so its text must outlive them.
  const size_t slash = path.find('/');
  if (slash == std::string_view::npos) {
    head = path;
    tail = std::string_view();
  } else {
    head = path.substr(0, slash);
    tail = path.substr(slash + 1);
  }
}

// The length of the UTF-8 sequence at `text[at]` and its code point; 0 when
// no valid sequence starts there (overlong forms, surrogates and values
// above U+10FFFF are not valid).
size_t Utf8Sequence(std::string_view text, size_t at, uint32_t& code) {
  // Plain char may be signed, and a byte such as 0xE2 would then be negative and pass the `< 0x80`
  // test below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  // The smallest code point that needs this many bytes; anything below it is an overlong form. C0
  // 80 decodes to 0, which is under 0x80, and is refused.
  uint32_t min = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a sequence.
    return 0;
  }
  // Must come before the loop, which reads `length - 1` further bytes. `at` lies inside the text,
  // so the subtraction cannot wrap.
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

// Reports the first fault met from the left. Empty text has none and returns null.
const char* FolderNameFault(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = Utf8Sequence(text, at, code);
    // Tested before `at` advances, since a length of 0 would keep the loop on the same byte
    // forever.
    if (length == 0) return "no UTF-8";
    // Compares code points, not bytes: C2 85 is U+0085 and counts as a control character, while a
    // lone 0x85 has already been reported as no UTF-8.
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return "control character";
    at += length;
  }
  return nullptr;
}

std::string FolderNameForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Escaping the backslash too keeps the output unambiguous: a line feed becomes \x0A, while a
    // name that literally contains those four characters becomes \x5Cx0A.
    if (u >= 0x20 && u < 0x7F && c != '\\') {
      out += c;
    } else {
      // A backslash, "x", two hex digits and the terminating null; `u` is unsigned, so there are
      // never more digits.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
      out += escaped;
    }
  }
  return out;
}

bool AcceptFolderName(std::string_view text, std::string_view source) {
  const char* fault = FolderNameFault(text);
  if (fault == nullptr) return true;
  xConsole::WarningS(__FILE__, __LINE__,
                     "[EMAIL][FOLDER] " + std::string(source) + " folder name refused (" + fault +
                         "): " + FolderNameForLog(text));
  return false;
}

uint32_t FolderFlagMask(std::string_view name) {
  struct Entry {
    std::string_view name;
    uint32_t mask;
  };
  static constexpr Entry kFlags[] = {
      {"noinferiors", xFolderFlag::noinferiors}, {"noselect", xFolderFlag::noselect},
      {"marked", xFolderFlag::marked},           {"unmarked", xFolderFlag::unmarked},
      {"hasnochildren", xFolderFlag::hasnochildren},
      {"haschildren", xFolderFlag::haschildren}, {"all", xFolderFlag::all},
      {"drafts", xFolderFlag::drafts},           {"important", xFolderFlag::important},
      {"sent", xFolderFlag::sent},               {"junk", xFolderFlag::junk},
      {"flagged", xFolderFlag::flagged},         {"trash", xFolderFlag::trash},
      {"archive", xFolderFlag::archive},
  };
  for (const Entry& entry : kFlags) {
    // An exact comparison, so the caller lower-cases first, as the parser in email_flags.cpp does.
    // The 0 for an unknown name changes nothing when OR-ed in.
    if (entry.name == name) return entry.mask;
  }
  return 0;
}

bool eFolders::IndexHolds() const {
  // Guards the element access below against a list that has shrunk. The remembered pointer is
  // compared as an address and never dereferenced, because its folder may be gone.
  if (indexed_ > size()) return false;
  return indexed_ == 0 || (*this)[indexed_ - 1].get() == indexed_back_;
}

void eFolders::UpdateIndex() {
  if (!IndexHolds()) {
    index_.clear();
    indexed_ = 0;
  }
  // Continues where the last update stopped, so appending one folder indexes one folder. Null
  // elements get no entry but still count as covered.
  for (; indexed_ < size(); ++indexed_) {
    const std::shared_ptr<eFolder>& folder = (*this)[indexed_];
    if (folder) index_.emplace(folder->name, indexed_);  // keeps the first of a name
  }
  indexed_back_ = empty() ? nullptr : back().get();
}

size_t eFolders::IndexedPosition(std::string_view name) const {
  const auto found = index_.find(name);
  if (found == index_.end()) return std::string::npos;
  const size_t position = found->second;
  const std::shared_ptr<eFolder>& folder = (*this)[position];
  // The name is compared again because an entry may be stale. npos therefore means either no entry
  // or a stale one, and callers tell them apart with a second look into index_.
  return folder && folder->name == name ? position : std::string::npos;
}

void eFolders::Add(std::string_view path, eFolderFlags flags,
                   const std::shared_ptr<eFolder>& parent) {
  // `level` is the list being searched and `level_owner` the folder it belongs to, which new
  // folders get as their parent. For "INBOX/Work" in an empty tree, the first round creates INBOX
  // and the second creates Work in INBOX's children.
  eFolders* level = this;
  std::shared_ptr<eFolder> level_owner = parent;
  std::string_view rest = path;
  for (;;) {
    std::string_view head, tail;
    SplitHead(rest, head, tail);
    if (head.empty()) return;
    // Folders may have been appended through push_back since the last Add; without this they would
    // be missed and created twice.
    level->UpdateIndex();
    size_t position = level->IndexedPosition(head);
    if (position == std::string::npos && level->index_.find(head) != level->index_.end()) {
      // The list was changed behind the index (an element erased and others
      // appended): index it again before deciding that the name is new.
      level->index_.clear();
      level->indexed_ = 0;
      level->UpdateIndex();
      position = level->IndexedPosition(head);
    }
    std::shared_ptr<eFolder> folder;
    if (position != std::string::npos) {
      folder = (*level)[position];
    } else {
      folder = std::make_shared<eFolder>(std::string(head), flags, level_owner);
      level->push_back(folder);
      level->UpdateIndex();
    }
    if (tail.empty()) return;
    // Has to precede the move below, which leaves `folder` empty.
    level = &folder->children;
    level_owner = std::move(folder);
    rest = tail;
  }
}

std::shared_ptr<eFolder> eFolders::FindChild(std::string_view name) const {
  // An empty list skips the index and falls through to the loop, which finds nothing.
  if (indexed_ == size() && indexed_ != 0 && IndexHolds()) {
    const size_t position = IndexedPosition(name);
    if (position != std::string::npos) return (*this)[position];
    if (index_.find(name) == index_.end()) return nullptr;
    // A stale entry: the list changed behind the index; walk it.
  }
  for (const std::shared_ptr<eFolder>& folder : *this) {
    if (folder && folder->name == name) return folder;
  }
  return nullptr;
}

std::shared_ptr<eFolder> eFolders::FindByPath(std::string_view path) const {
  const eFolders* level = this;
  std::string_view rest = path;
  for (;;) {
    std::string_view head, tail;
    SplitHead(rest, head, tail);
    std::shared_ptr<eFolder> folder = level->FindChild(head);
    // A trailing slash is ignored, so "A/" finds A; "A//B" looks for an empty name below A and
    // normally finds nothing.
    if (!folder || tail.empty()) return folder;
    // A raw pointer suffices because the list above still holds the folder; the tree must not be
    // changed during the lookup.
    level = &folder->children;
    rest = tail;
  }
}

// Sets just the link upward; putting the folder into its parent's `children` is left to the
// caller, as Add does.
eFolder::eFolder(std::string name_, eFolderFlags flags_, std::weak_ptr<eFolder> parent_)
    : parent(std::move(parent_)), name(std::move(name_)), flags(flags_) {}

eFolder::~eFolder() {
  // A deep tree would otherwise be freed by one nested destructor call per
  // level. Children that nobody else holds hand their own children to this
  // list before they go, so each destructor below finds no children left.
  eFolders pending = std::move(children);
  while (!pending.empty()) {
    std::shared_ptr<eFolder> folder = std::move(pending.back());
    pending.pop_back();
    // A count of 1 means this list is the sole holder. A folder still held elsewhere keeps its
    // children, and only this reference to it is dropped.
    if (folder && folder.use_count() == 1) {
      for (std::shared_ptr<eFolder>& child : folder->children) pending.push_back(std::move(child));
      folder->children.clear();
    }
  }
}

std::string eFolder::FullPath() const {
  // Collected from this folder upward, as Work then INBOX, and joined in reverse to give
  // "INBOX/Work". The entries are views, so each ancestor must stay locked until the path is
  // built.
  std::vector<std::string_view> names{name};
  std::vector<std::shared_ptr<eFolder>> ancestors;  // keep the names alive
  std::shared_ptr<eFolder> up = parent.lock();
  while (up) {
    names.push_back(up->name);
    ancestors.push_back(up);
    up = up->parent.lock();
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it != names.rbegin()) path += '/';
    path += *it;
  }
  return path;
}

// Uses the folder's own name, not its path: Work below INBOX gives "name/Work".
std::string eFolder::ToString() const { return "name/" + name; }

}  // namespace xEmail
