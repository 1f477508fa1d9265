// The folder tree of a mailbox.
//
// A tree is owned from its top-level `eFolders` list downward: every
// `eFolder` is held by shared pointer in its parent's `children`, and keeps
// only a weak pointer to its parent. Copying an `eFolders` copies the
// pointers, so copies share the nodes. Folders are inserted and found by their
// full path, whose components are separated by "/":
//
//   xEmail::eFolders tree;
//   tree.Add("INBOX/Work", 0);               // creates INBOX and its child Work
//   auto work = tree.FindByPath("INBOX/Work");
//   work->FullPath();                        // "INBOX/Work"
//
// No folder ever has an empty name: an empty path component ends an
// insertion at that level. The operations walk paths and trees without
// recursion, so a path or a tree of any depth (both come from servers) costs
// no stack.
//
// Each list keeps an index of its folders by name, so inserting n folders
// (a server may list a hundred thousand on one level) costs O(n), not
// O(n^2). The index follows what Add appends and catches up with folders
// appended through the vector interface (push_back) at the next Add; a list
// that shrank or whose last indexed folder moved (an erase) is indexed
// again. A folder's `name` is not changed in place while the folder sits in
// a list, nor is an element other than the last replaced: the index would
// not see it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xEmail {

// The attributes of a folder: a 64-bit set built like eEmailFlags (32-bit
// masks OR-ed, then widened with sign extension).
using eFolderFlags = uint64_t;

namespace xFolderFlag {
inline constexpr uint32_t noinferiors = 0x80000000u;
inline constexpr uint32_t noselect = 0x40000000u;
inline constexpr uint32_t marked = 0x20000000u;
inline constexpr uint32_t unmarked = 0x10000000u;
inline constexpr uint32_t hasnochildren = 0x08000000u;
inline constexpr uint32_t haschildren = 0x04000000u;
inline constexpr uint32_t all = 0x02000000u;
inline constexpr uint32_t drafts = 0x01000000u;
inline constexpr uint32_t important = 0x00800000u;
inline constexpr uint32_t sent = 0x00400000u;
inline constexpr uint32_t junk = 0x00200000u;
inline constexpr uint32_t flagged = 0x00100000u;
inline constexpr uint32_t trash = 0x00080000u;
inline constexpr uint32_t archive = 0x00040000u;
}  // namespace xFolderFlag

// The mask of a folder attribute named as the IMAP LIST or special-use
// attribute without its backslash, in lower case ("noselect", "sent", ...);
// 0 for an unknown name.
uint32_t FolderFlagMask(std::string_view lower_case_name);

// Every service hands the host its folders by name (IMAP mailbox names after
// their modified UTF-7 is decoded, Gmail label ids, Graph and Exchange
// folder ids), and the host names a folder by the same text in later
// requests. A name that holds a control character (U+0000 to U+001F,
// U+007F to U+009F) or is no valid UTF-8 is therefore left out of the tree,
// by every service alike, with a logged warning that shows it escaped: there
// is no second text a folder could be shown by, and an escaped form sent
// back would name some other mailbox.
//
// Why `text` cannot be a folder name ("control character", "no UTF-8"), or
// null when it can.
const char* FolderNameFault(std::string_view text);
// `text` for a log line: printable ASCII as it is, every other byte (and the
// backslash) as \xNN.
std::string FolderNameForLog(std::string_view text);
// True when `text` may be a folder name; otherwise logs "[EMAIL][FOLDER]
// <source> folder name refused (<why>): <escaped text>" and returns false.
[[nodiscard]] bool AcceptFolderName(std::string_view text, std::string_view source);

class eFolder;

// A folder list: the top level of a tree, or the children of one folder.
class eFolders : public std::vector<std::shared_ptr<eFolder>> {
 public:
  eFolders() = default;
  virtual ~eFolders() = default;
  eFolders(const eFolders&) = default;
  eFolders& operator=(const eFolders&) = default;
  eFolders(eFolders&&) noexcept = default;
  eFolders& operator=(eFolders&&) noexcept = default;

  // Inserts the folder at `path` below `parent` (empty at the top level),
  // creating the missing folders on the way with `flags`. An existing folder
  // keeps its flags. An empty component ends the insertion at that level: ""
  // and "/A" insert nothing, "A//B" inserts A alone.
  void Add(std::string_view path, eFolderFlags flags,
           const std::shared_ptr<eFolder>& parent = nullptr);
  // The first folder of this list named exactly `name` (case-sensitive), or
  // empty. Uses the index when it covers the whole list (a const lookup
  // never changes it, so copies that share a list may look up at once);
  // otherwise walks the list.
  std::shared_ptr<eFolder> FindChild(std::string_view name) const;
  // The folder at `path` below this list, or empty.
  std::shared_ptr<eFolder> FindByPath(std::string_view path) const;

 private:
  // Brings the index up to the whole list: indexes the folders appended
  // since, or everything again when the list shrank.
  void UpdateIndex();
  // True when the leading `indexed_` folders are still the ones indexed.
  bool IndexHolds() const;
  // The position of the first folder named `name` by the index, or npos; the
  // index must cover the list.
  size_t IndexedPosition(std::string_view name) const;

  // Hashes names given as any text, so that a lookup builds no key.
  struct eNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };
  // Name -> position of the first folder of that name.
  std::unordered_map<std::string, size_t, eNameHash, std::equal_to<>> index_;
  // How many leading positions of the list the index covers, and the folder
  // at the last of them.
  size_t indexed_ = 0;
  const eFolder* indexed_back_ = nullptr;
};

// One node of a folder tree; always held by shared pointer.
class eFolder {
 public:
  eFolder() = default;
  eFolder(std::string name, eFolderFlags flags, std::weak_ptr<eFolder> parent = {});
  // Releases the subtree without recursion.
  virtual ~eFolder();
  eFolder(const eFolder&) = default;
  eFolder& operator=(const eFolder&) = default;

  // The names from the top level down to this folder, joined by "/". The walk
  // stops at the first ancestor that is gone.
  std::string FullPath() const;
  // "name/%1%"
  std::string ToString() const;

  std::weak_ptr<eFolder> parent;
  eFolders children;
  std::string name;
  eFolderFlags flags = 0;
};

}  // namespace xEmail
