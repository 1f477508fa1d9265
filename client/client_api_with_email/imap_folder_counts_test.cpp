// The per-folder counts of cached cryptomail locations: the order by count,
// largest first, changes only when a pair is inserted or removed.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client_api_with_email/internal/cryptomail_imap_path_cache.h"

namespace xClientWithEmail {
namespace {

std::vector<std::pair<std::string, int>> Folders(const eImapPathesCount& counts) {
  std::vector<std::pair<std::string, int>> folders;
  for (const eImapPathCount& item : counts.Items()) folders.emplace_back(item.imap_path, item.count);
  return folders;
}

TEST(ImapFolderCountsTest, CountChangesKeepTheOrderUntilAPairComesOrGoes) {
  using F = std::vector<std::pair<std::string, int>>;
  eImapPathesCount counts;
  counts.Add("a", "INBOX", 3);
  counts.Add("a", "Archive", 5);
  EXPECT_EQ(Folders(counts), (F{{"Archive", 5}, {"INBOX", 3}}));
  counts.Increase("a", "INBOX");
  counts.Increase("a", "INBOX");
  counts.Increase("a", "INBOX");
  EXPECT_EQ(Folders(counts), (F{{"Archive", 5}, {"INBOX", 6}}));  // not re-sorted
  EXPECT_NE(counts.Find("a", "INBOX"), counts.Items().end());
  EXPECT_EQ(counts.Find("a", "inbox"), counts.Items().end());  // exact texts
  // The next insertion sorts; a new pair starts at 1.
  counts.Increase("b", "Sent");
  EXPECT_EQ(Folders(counts), (F{{"INBOX", 6}, {"Archive", 5}, {"Sent", 1}}));
  EXPECT_EQ(counts.Find("b", "Sent") - counts.Items().begin(), 2);
  // Reaching 0 removes the pair.
  counts.Decrease("b", "Sent");
  EXPECT_EQ(counts.Count("b", "Sent"), 0);
  EXPECT_EQ(counts.Find("b", "Sent"), counts.Items().end());
  EXPECT_EQ(counts.Items().size(), 2u);
}

}  // namespace
}  // namespace xClientWithEmail
