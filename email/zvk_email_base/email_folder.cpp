#include "zvk_email_base/email_folder.h"

#include <algorithm>
#include <utility>

namespace xEmail {

namespace {

// Splits `path` at its first "/": the head, and the tail after the slash
// (empty when there is no slash).
void SplitHead(std::string_view path, std::string_view& head, std::string_view& tail) {
  const size_t slash = path.find('/');
  if (slash == std::string_view::npos) {
    head = path;
    tail = std::string_view();
  } else {
    head = path.substr(0, slash);
    tail = path.substr(slash + 1);
  }
}

}  // namespace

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
    if (entry.name == name) return entry.mask;
  }
  return 0;
}

void eFolders::Add(std::string_view path, eFolderFlags flags,
                   const std::shared_ptr<eFolder>& parent) {
  eFolders* level = this;
  std::shared_ptr<eFolder> level_owner = parent;
  std::string_view rest = path;
  for (;;) {
    std::string_view head, tail;
    SplitHead(rest, head, tail);
    if (head.empty()) return;
    std::shared_ptr<eFolder> folder = level->FindChild(head);
    if (!folder) {
      folder = std::make_shared<eFolder>(std::string(head), flags, level_owner);
      level->push_back(folder);
    }
    if (tail.empty()) return;
    level = &folder->children;
    level_owner = std::move(folder);
    rest = tail;
  }
}

std::shared_ptr<eFolder> eFolders::FindChild(std::string_view name) const {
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
    if (!folder || tail.empty()) return folder;
    level = &folder->children;
    rest = tail;
  }
}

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
    if (folder && folder.use_count() == 1) {
      for (std::shared_ptr<eFolder>& child : folder->children) pending.push_back(std::move(child));
      folder->children.clear();
    }
  }
}

std::string eFolder::FullPath() const {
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

std::string eFolder::ToString() const { return "name/" + name; }

}  // namespace xEmail
