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
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
  // empty.
  std::shared_ptr<eFolder> FindChild(std::string_view name) const;
  // The folder at `path` below this list, or empty.
  std::shared_ptr<eFolder> FindByPath(std::string_view path) const;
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
