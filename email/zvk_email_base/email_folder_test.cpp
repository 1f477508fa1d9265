#include "zvk_email_base/email_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using xEmail::eFolder;
using xEmail::eFolders;

// The full paths of every folder of the tree, depth first.
void Collect(const eFolders& list, std::vector<std::string>& out) {
  for (const auto& folder : list) {
    out.push_back(folder->FullPath());
    Collect(folder->children, out);
  }
}

std::vector<std::string> Paths(const eFolders& tree) {
  std::vector<std::string> out;
  Collect(tree, out);
  return out;
}

TEST(EmailFolderTest, AddBuildsTheTree) {
  struct Case {
    std::vector<std::string> inserts;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {{"A/B"}, {"A", "A/B"}},
      {{"A/B", "A"}, {"A", "A/B"}},
      {{"A", "A/B", "A/C", "D"}, {"A", "A/B", "A/C", "D"}},
      {{""}, {}},
      {{"/A"}, {}},
      {{"A//B"}, {"A"}},
      {{"A/"}, {"A"}},
      {{"A", "a"}, {"A", "a"}},          // names are case-sensitive
      {{"INBOX/Work/2020", "INBOX/Work/2021"}, {"INBOX", "INBOX/Work", "INBOX/Work/2020", "INBOX/Work/2021"}},
      {{"A/B", "A/B"}, {"A", "A/B"}},    // no duplicates
  };
  for (const Case& c : cases) {
    eFolders tree;
    for (const std::string& path : c.inserts) tree.Add(path, 0);
    EXPECT_EQ(Paths(tree), c.paths) << ::testing::PrintToString(c.inserts);
  }
}

TEST(EmailFolderTest, FlagsOfCreatedAndExistingFolders) {
  eFolders tree;
  tree.Add("A/B", 0x10);
  tree.Add("A", 0x20);     // an existing folder keeps its flags
  tree.Add("A/C", 0x40);
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0]->flags, 0x10u);  // intermediate folders get the flags of the path
  EXPECT_EQ(tree.FindByPath("A/B")->flags, 0x10u);
  EXPECT_EQ(tree.FindByPath("A/C")->flags, 0x40u);
  EXPECT_EQ(xEmail::FolderFlagMask("noselect"), 0x40000000u);
  EXPECT_EQ(xEmail::FolderFlagMask("archive"), 0x00040000u);
  EXPECT_EQ(xEmail::FolderFlagMask("seen"), 0u);
}

TEST(EmailFolderTest, FindAndParentLinks) {
  eFolders tree;
  tree.Add("Inbox/Work", 0);
  tree.Add("Sent", 0);
  const auto inbox = tree.FindChild("Inbox");
  const auto work = tree.FindByPath("Inbox/Work");
  ASSERT_TRUE(inbox && work);
  EXPECT_EQ(work->parent.lock(), inbox);
  EXPECT_TRUE(inbox->parent.expired());
  EXPECT_EQ(inbox->children.FindChild("Work"), work);
  EXPECT_EQ(work->FullPath(), "Inbox/Work");
  EXPECT_EQ(work->ToString(), "name/Work");
  EXPECT_EQ(tree.FindByPath("Inbox"), inbox);
  EXPECT_FALSE(tree.FindByPath("Inbox/Other"));
  EXPECT_FALSE(tree.FindByPath("inbox"));
  EXPECT_FALSE(tree.FindByPath(""));
  EXPECT_EQ(tree.FindByPath("Sent/"), tree.FindChild("Sent"));  // as Add("Sent/") inserts Sent
  EXPECT_FALSE(tree.FindChild("Work"));     // only this level
}

TEST(EmailFolderTest, CopiesShareNodesAndRemovalCutsThePath) {
  eFolders tree;
  tree.Add("A/B/C", 0);
  eFolders copy = tree;
  copy[0]->flags = 7;
  EXPECT_EQ(tree[0]->flags, 7u);

  std::shared_ptr<eFolder> c = tree.FindByPath("A/B/C");
  ASSERT_TRUE(c);
  // Removing B from A's children frees B (nobody holds it); C lives on in our
  // hand and its path stops at the gone ancestor.
  tree[0]->children.clear();
  EXPECT_FALSE(tree.FindByPath("A/B"));
  EXPECT_EQ(c->FullPath(), "C");
  // Dropping every list frees the whole tree.
  std::weak_ptr<eFolder> a = tree[0];
  tree.clear();
  copy.clear();
  EXPECT_TRUE(a.expired());
}

// Paths and trees come from servers: any depth must neither recurse through
// the stack on insertion, lookup, path building nor release.
TEST(EmailFolderTest, DeepTreesCostNoStack) {
  constexpr int kDepth = 200000;
  std::string path;
  path.reserve(kDepth * 2);
  for (int i = 0; i < kDepth; ++i) {
    if (i) path += '/';
    path += 'x';
  }
  eFolders tree;
  tree.Add(path, 0);
  const auto deepest = tree.FindByPath(path);
  ASSERT_TRUE(deepest);
  EXPECT_EQ(deepest->FullPath(), path);
  std::weak_ptr<eFolder> watch = deepest;
  tree.clear();
  EXPECT_FALSE(watch.expired());  // still held here
  EXPECT_EQ(deepest->FullPath(), "x");
}

// A server may list a hundred thousand folders on one level; the tree keeps
// their order, finds each one and creates none twice.
TEST(EmailFolderTest, WideLevelsKeepOrderAndFindEveryFolder) {
  constexpr int kWide = 100000;
  eFolders tree;
  for (int i = 0; i < kWide; ++i) tree.Add("Wide/f" + std::to_string(i), 0);
  for (int i = 0; i < kWide; i += 7) tree.Add("Wide/f" + std::to_string(i), 1);  // again: no change
  tree.Add("Wide", 2);
  ASSERT_EQ(tree.size(), 1u);
  const eFolders& level = tree[0]->children;
  ASSERT_EQ(level.size(), static_cast<size_t>(kWide));
  for (int i = 0; i < kWide; ++i) {
    const std::string name = "f" + std::to_string(i);
    ASSERT_EQ(level[i]->name, name);
    ASSERT_EQ(level[i]->flags, 0u);
    ASSERT_EQ(tree.FindByPath("Wide/" + name), level[i]);
  }
  EXPECT_FALSE(tree.FindByPath("Wide/f" + std::to_string(kWide)));
}

// Lists filled through the vector interface (as the services that build
// their lists themselves do) and lists changed behind Add's back.
TEST(EmailFolderTest, ListsChangedThroughTheVector) {
  eFolders list;
  list.push_back(std::make_shared<eFolder>("A", 1));
  list.push_back(std::make_shared<eFolder>("B", 2));
  list.Add("B/C", 3);  // B is found, not made again
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.FindByPath("B/C")->parent.lock(), list[1]);

  list.push_back(std::make_shared<eFolder>("D", 4));
  EXPECT_EQ(list.FindChild("D"), list[2]);  // appended after the last Add
  list.Add("D", 5);
  EXPECT_EQ(list.size(), 3u);

  // Erase A and append E: the positions moved under the index.
  list.erase(list.begin());
  list.push_back(std::make_shared<eFolder>("E", 6));
  EXPECT_EQ(list.FindChild("B"), list[0]);
  EXPECT_EQ(list.FindChild("E"), list[2]);
  list.Add("B", 0);
  list.Add("E", 0);
  list.Add("A", 7);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3]->name, "A");

  // A list emptied and filled again.
  list.clear();
  list.Add("X", 0);
  list.Add("X/Y", 0);
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"X", "X/Y"}));

  // Duplicates pushed by hand: the first of a name is the one found.
  eFolders dup;
  dup.push_back(std::make_shared<eFolder>("N", 1));
  dup.push_back(std::make_shared<eFolder>("N", 2));
  dup.push_back(nullptr);
  dup.Add("N/M", 0);
  EXPECT_EQ(dup.FindChild("N"), dup[0]);
  EXPECT_EQ(dup[0]->children.size(), 1u);
  EXPECT_TRUE(dup[1]->children.empty());
}

}  // namespace
