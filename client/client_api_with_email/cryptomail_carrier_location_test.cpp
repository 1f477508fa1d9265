// The carrier record's folder order and the header the host sees of a loaded
// cryptomail.
#include "client_api_with_email/internal/cryptomail_carrier_location.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xClientWithEmail {
namespace {

// Builds the tree through Add, which also lists parents the caller never names: "[Gmail]/Spam"
// alone brings in "[Gmail]" as well.
xEmail::eFolders Tree(const std::vector<std::string>& paths) {
  xEmail::eFolders folders;
  for (const std::string& path : paths) folders.Add(path, 0);
  return folders;
}

// CarrierFolderPaths sorts pairs of negated priority and original index, so higher priorities come
// first and ties fall back to the listing order. In the first case Archive has 12, INBOX 104 and
// Projects, which is not in the table, 99; the keys -104, -99, -12 give INBOX, Projects, Archive.
TEST(CarrierFolders, ComeInPriorityOrderKeepingTheAccountsOrderOtherwise) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> ordered;
  };
  const Case cases[] = {
      {{"Archive", "INBOX", "Projects"}, {"INBOX", "Projects", "Archive"}},
      {{"Zeta", "Alpha"}, {"Zeta", "Alpha"}},
      // Parents are listed too; every path is ordered by its own priority,
      // equal ones (Outbox, Sent Items; the two Sync Issues) as listed.
      {{"Sync Issues/Conflicts", "[Gmail]/Spam", "[Gmail]/All Mail", "Outbox", "Sent Items"},
       {"[Gmail]/All Mail", "Outbox", "Sent Items", "[Gmail]", "[Gmail]/Spam", "Sync Issues",
        "Sync Issues/Conflicts"}},
      // The table is case-sensitive.
      {{"inbox", "Notes", "INBOX"}, {"INBOX", "inbox", "Notes"}},
  };
  for (const Case& c : cases) {
    // The first given path labels a failure, so a case needs at least one path.
    EXPECT_EQ(CarrierFolderPaths(Tree(c.given)), c.ordered) << c.given.front();
  }
  EXPECT_EQ(CarrierFolderPriority("INBOX"), 104);
  // Unlisted folders get 99, below "[Gmail]/Starred" at 100 and above "Archive" at 12, so an
  // account's own folders come after the main ones and before archive, trash and spam.
  EXPECT_EQ(CarrierFolderPriority("Elsewhere"), 99);
  EXPECT_EQ(CarrierFolderPriority("Sync Issues/Server Failures"), 3);
}

// Walks both cursors, the one over folders and the one over a folder's emails, past their ends.
// Rebuild puts the folder cursor at -1, so SelectNext has to run once before Current returns
// anything.
TEST(CarrierFolders, SelectionRunsOutAfterTheLastFolder) {
  eCryptomailLoader_Folders folders;
  folders.Rebuild(Tree({"Archive", "INBOX"}));
  EXPECT_EQ(folders.CurrentIndex(), -1);
  EXPECT_EQ(folders.Current(), nullptr);
  ASSERT_TRUE(folders.SelectNext());
  EXPECT_EQ(folders.Current()->Name(), "INBOX");
  // A freshly built folder reports 1; EmailsSet then moves it to 2 when it got emails and to 3
  // when the list was empty.
  EXPECT_EQ(folders.Current()->State(), 1);
  folders.Current()->EmailsSet({xEmail::eEmailDesc("", 0)});
  EXPECT_EQ(folders.Current()->State(), 2);
  ASSERT_NE(folders.Current()->SelectNextEmail(), nullptr);
  // Running out returns null without moving the email cursor, so the last email stays current, as
  // the next check confirms.
  EXPECT_EQ(folders.Current()->SelectNextEmail(), nullptr);
  EXPECT_NE(folders.CurrentEmail(), nullptr);
  ASSERT_TRUE(folders.SelectNext());
  folders.Current()->EmailsSet({});
  EXPECT_EQ(folders.Current()->State(), 3);
  // With two folders this call moves the cursor from 1 to 2, the size. The repeated call leaves it
  // there, so Current stays null however often SelectNext is called.
  EXPECT_FALSE(folders.SelectNext());
  EXPECT_FALSE(folders.SelectNext());
  EXPECT_EQ(folders.Current(), nullptr);
}

// Flattens the groups to bare addresses, so an absent group and an empty expected list compare
// equal. It also checks that each box has its address as its name, since the header composer fills
// both from one string.
std::vector<std::string> Addresses(const std::vector<xEmail::eEmailGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& group : groups) {
    for (const auto& box : group.addresses) {
      EXPECT_EQ(box.name, box.address);
      out.push_back(box.address);
    }
  }
  return out;
}

// The loading account is Bob; the service's addressee list holds every
// recipient, the Bcc ones too, and is shown only to the sender.
TEST(CarrierHeader, ShowsTheAuthenticatedSenderAndTheRecipientsTheUserMaySee) {
  struct Case {
    const char* name;
    // The from, to, cc and bcc values play the decoded content, sender_login and addressees play
    // what the service reports, and the shown_ lists are what the composed header must hold.
    std::string from;
    eStrings to, cc, bcc;
    std::string sender_login;
    eStrings addressees;
    std::vector<std::string> shown_from, shown_to, shown_cc, shown_bcc;
  };
  const eStrings kAll = {"x@example.com", "y@example.com", "bob@example.com", "hidden@example.com"};
  const Case cases[] = {
      {"a forged From", "ceo@example.com", {"bob@example.com"}, {}, {}, "alice@example.com",
       {"bob@example.com"}, {"alice@example.com"}, {"bob@example.com"}, {}, {}},
      {"the From in other letters", "Alice@Example.COM", {"bob@example.com"}, {}, {},
       "alice@example.com", {"bob@example.com"}, {"Alice@Example.COM"}, {"bob@example.com"}, {},
       {}},
      {"no authenticated sender", "alice@example.com", {"bob@example.com"}, {}, {}, "",
       {"bob@example.com"}, {"alice@example.com"}, {"bob@example.com"}, {}, {}},
      {"no recipients named: nobody shown", "", {}, {}, {}, "alice@example.com",
       {"bob@example.com", "hidden@example.com"}, {"alice@example.com"}, {}, {}, {}},
      {"To and Cc named, Bcc left out: the addressees stay hidden", "", {"x@example.com"},
       {"y@example.com"}, {}, "alice@example.com", kAll, {"alice@example.com"},
       {"x@example.com"}, {"y@example.com"}, {}},
      {"the user among the Bcc, in other letters", "", {"x@example.com"}, {"y@example.com"},
       {"other@example.com", "BOB@example.com"}, "alice@example.com", kAll, {"alice@example.com"},
       {"x@example.com"}, {"y@example.com"}, {"Bob@Example.com"}},
      {"Bcc of others only", "", {"x@example.com"}, {}, {"other@example.com"},
       "alice@example.com", kAll, {"alice@example.com"}, {"x@example.com"}, {}, {}},
      {"the user sent it: the whole Bcc", "", {"x@example.com"}, {}, {"a@x.com", "b@x.com"},
       "BOB@EXAMPLE.COM", kAll, {"BOB@EXAMPLE.COM"}, {"x@example.com"}, {},
       {"a@x.com", "b@x.com"}},
      {"the user sent it, Bcc left out: the addressees To and Cc do not name", "",
       {"X@Example.com"}, {"y@example.com"}, {}, "bob@example.com",
       {"x@example.com", "y@example.com", "hidden@example.com", "other@example.com"},
       {"bob@example.com"}, {"X@Example.com"}, {"y@example.com"},
       {"hidden@example.com", "other@example.com"}},
      {"the user sent it to Bcc only", "", {}, {}, {}, "bob@example.com",
       {"hidden@example.com", "other@example.com"}, {"bob@example.com"}, {}, {},
       {"hidden@example.com", "other@example.com"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eCryptomailHeaders decoded;
    decoded.SetSubject("Figures");
    decoded.SetFrom(c.from);
    decoded.SetTo(c.to);
    decoded.SetCc(c.cc);
    decoded.SetBcc(c.bcc);
    eCarrierHeaderInputs in;
    // The inputs hold a pointer, not a copy, so decoded has to live until CarrierHeaderCompose
    // returns.
    in.decoded = &decoded;
    in.sender_login = c.sender_login;
    in.addressees = c.addressees;
    in.account_email = "Bob@Example.com";
    in.link_date = 1700000000;
    const xEmail::eEmailHeader header = CarrierHeaderCompose(in);
    EXPECT_EQ(header.subject, "Figures");
    std::vector<std::string> from;
    for (const auto& box : header.from) from.push_back(box.address);
    EXPECT_EQ(from, c.shown_from);
    EXPECT_EQ(Addresses(header.to), c.shown_to);
    EXPECT_EQ(Addresses(header.cc), c.shown_cc);
    EXPECT_EQ(Addresses(header.bcc), c.shown_bcc);
    // The date comes from the link, not from the decoded headers, which have no date set here.
    EXPECT_EQ(header.origDate, 1700000000);
  }
}

}  // namespace
}  // namespace xClientWithEmail
