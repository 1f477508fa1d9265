// The cryptomail IMAP path cache over the client's real SQLite file: counts
// loaded at start-up from stored rows, lookups (found, not found, a second
// lookup of the same key in flight, a failed query answered "not found"),
// deletes and inserts with their counts, and Clear dropping what is pending.
#include "client_api_with_email/internal/cryptomail_imap_path_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

using Pairs = std::vector<std::pair<std::string, int>>;  // "email path", count

// Flattens the list in its stored order, so a comparison checks the sorting as well as the counts.
Pairs Listed(const eImapPathesCount& counts) {
  Pairs pairs;
  for (const eImapPathCount& item : counts.Items()) {
    pairs.emplace_back(item.email + " " + item.imap_path, item.count);
  }
  return pairs;
}

// Walks one list through its changes, so each expectation builds on the steps before it.
TEST(ImapPathesCountTest, AddIncreaseDecreaseKeepTheListByCount) {
  eImapPathesCount counts;
  counts.Add("a", "p", 2);
  counts.Add("a", "q", 1);
  counts.Add("a", "p", 9);  // listed: keeps its count
  EXPECT_EQ(Listed(counts), (Pairs{{"a p", 2}, {"a q", 1}}));
  counts.Increase("b", "p");  // unlisted: appended with 1
  counts.Increase("a", "q");
  counts.Increase("a", "q");
  // "a q" began with 1 and was increased twice: 1 + 2 = 3.
  EXPECT_EQ(counts.Count("a", "q"), 3);
  EXPECT_EQ(counts.Count("b", "p"), 1);
  counts.Decrease("a", "q");
  counts.Decrease("b", "p");  // 1: removed
  counts.Decrease("z", "z");  // unlisted: nothing
  EXPECT_EQ(counts.Count("b", "p"), 0);
  EXPECT_EQ(counts.Count("a", "x"), 0);
  // Pairs match on both texts exactly.
  EXPECT_EQ(counts.Count("A", "p"), 0);
  counts.Add("c", "p", 5);
  // At this point "a p" and "a q" both stand at 2, so the new pair with 5 must be sorted to the
  // front.
  EXPECT_EQ(Listed(counts).front(), (std::pair<std::string, int>{"c p", 5}));
  counts.Add("d", "p", 0);
  counts.Decrease("d", "p");  // 0 removes too
  EXPECT_EQ(counts.Count("d", "p"), 0);
  // Left are "a p", "a q" and "c p"; "b p" and "d p" were removed by Decrease.
  EXPECT_EQ(counts.Items().size(), 3u);
}

TEST(ImapPathCacheEntryTest, ValidityAndText) {
  const eImapPathCache full{"l", "e", "p", 4};
  EXPECT_TRUE(IsValid(full));
  // Each entry spoils one field of the valid one, so every condition of IsValid is shown to matter
  // by itself.
  for (eImapPathCache entry : {eImapPathCache{"", "e", "p", 4}, eImapPathCache{"l", "", "p", 4},
                               eImapPathCache{"l", "e", "", 4}, eImapPathCache{"l", "e", "p", 0}}) {
    EXPECT_FALSE(IsValid(entry)) << ToString(entry);
  }
  EXPECT_EQ(ToString(full), "rd_link/l, email/e imap_path/p, email_id/4");
}

// ClientCreate is given a state handler, but the fixture polls State() instead, so the
// notification does nothing.
class eNoHandler : public iClienHandler_State {
 public:
  void OnStateChange(iClient::eState, iClient::eState) override {}
};

// One call of a FindCallback. The entry is copied so it can be checked after the callback has
// returned.
struct Answer {
  bool found;
  eImapPathCache entry;
};

// Runs the cache inside a real client on a temporary directory, started a second time over rows
// written from outside, so that start-up has counts to load.
class CryptomailImapPathCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A built file, then the stored rows: (a, p) twice, (a, q) once.
    ASSERT_EQ(Start(), iClient::INITIALIZED);
    // The first run is there to create the database file and its table. The client is closed
    // before the rows are written, and the second start reads them.
    ASSERT_TRUE(ClientDestroy(&client_));
    // The values stand in the order link, email, path, email id. Email and path are written as
    // hex, the form the cache decodes when it loads the counts; the link is plain text.
    Sql("INSERT INTO cryptomail_imap_pathes_cache VALUES('link1','" + Hex("a@x.test") + "','" +
        Hex("INBOX") + "',11);INSERT INTO cryptomail_imap_pathes_cache VALUES('link2','" +
        Hex("a@x.test") + "','" + Hex("INBOX") +
        "',12);INSERT INTO cryptomail_imap_pathes_cache VALUES('link3','" + Hex("a@x.test") +
        "','" + Hex("Archive/2024") + "',13);");
    ASSERT_EQ(Start(), iClient::INITIALIZED);
  }
  void TearDown() override {
    if (client_ != nullptr) {
      EXPECT_TRUE(ClientDestroy(&client_));
    }
  }
  static std::string Hex(const std::string& text) { return ToHex(text); }
  // Pumps Update until the client leaves its starting state, then returns the state for the caller
  // to assert. EXPECT is used here because the ASSERT macros work only in functions returning
  // void.
  iClient::eState Start() {
    xRD::eLibraryInitResult library_result = xRD::LIBRARY_INIT_SUCCESS;
    EXPECT_EQ(ClientCreate(dir_.path(), xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0",
                           std::make_shared<eNoHandler>(), &library_result, &client_),
              SUCCESS);
    EXPECT_TRUE(zvk_testing::PumpUntil(
        [this] { return client_->State() != iClient::INITIALIZING_START; },
        [this] { client_->Update(); }));
    return client_->State();
  }
  eClient& Client() { return *static_cast<eClient*>(client_); }
  eCryptomailImapPathesCache& Cache() {
    return static_cast<eCryptomail*>(Client().Cryptomail())->ImapPathesCache();
  }
  // Lookups are answered while the client is updated, so tests call this before they look at
  // answers or rows. It ends when the database queue is empty.
  void Drain() {
    EXPECT_TRUE(zvk_testing::PumpUntil([this] { return Client().DB().IsEmpty(); },
                                       [this] { client_->Update(); }));
  }
  // Runs the sqlite3 command-line tool on the client's file as a separate process, so it sees what
  // has really been written. Columns come back joined by "|", with one line per row.
  std::string Sql(const std::string& sql) {
    const zvk_testing::CommandResult result =
        RunCommand("sqlite3 " + ShellQuote(dir_.path() + "/client_with_mail.db") + " " +
                   ShellQuote(sql));
    EXPECT_EQ(result.status, 0) << sql;
    return result.output;
  }
  // The callback keeps a reference to the vector, so the vector must outlive the lookup. An answer
  // is appended on each call, which lets the size show how often the caller was answered.
  eCryptomailImapPathesCache::FindCallback Recorder(std::vector<Answer>& answers) {
    return [&answers](bool found, const eImapPathCache& entry) {
      answers.push_back({found, entry});
    };
  }

  zvk_testing::TempDir dir_;
  iClient* client_ = nullptr;
};

TEST_F(CryptomailImapPathCacheTest, StartUpLoadsTheCountsOfTheStoredRows) {
  // link1 and link2 share the INBOX pair and make 2; link3 alone makes 1 for the archive. The
  // order is certain because the counts differ.
  EXPECT_EQ(Listed(Cache().Counts()), (Pairs{{"a@x.test INBOX", 2}, {"a@x.test Archive/2024", 1}}));
  EXPECT_EQ(Cache().PathsCount("a@x.test", "INBOX"), 2);
  EXPECT_EQ(Cache().PathsCount("a@x.test", "Sent"), 0);
}

TEST_F(CryptomailImapPathCacheTest, LookupsAnswerEveryWaiterOnce) {
  std::vector<Answer> first, second, missing;
  Cache().Find("link1", "a@x.test", Recorder(first));
  Cache().Find("link1", "a@x.test", Recorder(second));  // in flight: the same answer
  Cache().Find("nolink", "a@x.test", Recorder(missing));
  Drain();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].found);
  EXPECT_EQ(ToString(first[0].entry), "rd_link/link1, email/a@x.test imap_path/INBOX, email_id/11");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(ToString(second[0].entry), ToString(first[0].entry));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_FALSE(missing[0].found);
  // A lookup that finds no row still returns the link and email asked for; OnDBFind needs them to
  // find its waiters.
  EXPECT_EQ(ToString(missing[0].entry), "rd_link/nolink, email/a@x.test imap_path/, email_id/0");

  // A Find of the same key from inside its own callback starts a lookup of
  // its own, answered once; so does one made afterwards.
  std::vector<Answer> inner, again;
  // The outer callback records its answer and then asks again for the same key. The second query
  // is queued during Drain's updates, so the same Drain waits for it too.
  Cache().Find("link3", "a@x.test", [&](bool found, const eImapPathCache& entry) {
    inner.push_back({found, entry});
    Cache().Find("link3", "a@x.test", Recorder(inner));
  });
  Drain();
  // One answer from the outer lookup and one from the inner. With the key still pending during the
  // callback, the inner one would be missing.
  EXPECT_EQ(inner.size(), 2u);
  Cache().Find("link3", "a@x.test", Recorder(again));
  Drain();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].entry.imap_path, "Archive/2024");
}

TEST_F(CryptomailImapPathCacheTest, AFailedLookupIsAnsweredNotFound) {
  // With the table gone the query itself fails, which is a different path from a query that finds
  // no row.
  Sql("DROP TABLE cryptomail_imap_pathes_cache;");
  std::vector<Answer> answers;
  Cache().Find("link1", "a@x.test", Recorder(answers));
  Drain();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].found);
  EXPECT_EQ(ToString(answers[0].entry), "rd_link/link1, email/a@x.test imap_path/, email_id/0");
  // The key is free again.
  Cache().Find("link1", "a@x.test", Recorder(answers));
  Drain();
  EXPECT_EQ(answers.size(), 2u);
}

TEST_F(CryptomailImapPathCacheTest, ClearDropsPendingLookupsAndLaterFindsWork) {
  std::vector<Answer> dropped, later;
  Cache().Find("link1", "a@x.test", Recorder(dropped));
  // No update runs between Find and Clear, so the lookup is still unanswered when it is dropped.
  Cache().Clear();
  Drain();
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(Cache().PathsCount("a@x.test", "INBOX"), 2);  // counts stay
  // The same key is asked for again: had Clear left its waiter list behind, this call would join
  // it and push no query.
  Cache().Find("link1", "a@x.test", Recorder(later));
  Drain();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_TRUE(later[0].found);
}

TEST_F(CryptomailImapPathCacheTest, DeletesAndInsertsChangeRowsAndCounts) {
  // link1 and link2 were both counted under INBOX, so this delete takes the pair from 2 to 1 and
  // it stays listed.
  Cache().PathDelete("link1", "a@x.test", "INBOX");
  // A pair that is not counted: the row goes, the counts stay.
  Cache().PathDelete("link3", "a@x.test", "Elsewhere");
  Cache().Insert(eImapPathCache{"link9", "b@x.test", "Sent", 99});
  Cache().Update(eImapPathCache{"link2", "a@x.test", "Moved", 21});
  Drain();
  // Equal counts may stand in any order.
  Pairs pairs = Listed(Cache().Counts());
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (Pairs{{"a@x.test Archive/2024", 1}, {"a@x.test INBOX", 1}, {"b@x.test Sent", 1}}));
  // The rows of link1 and link3 are gone, the latter although another path was named for it. ORDER
  // BY fixes the row order, so the whole output can be compared as one text.
  EXPECT_EQ(Sql("SELECT rd_link, email, imap_path, email_id FROM cryptomail_imap_pathes_cache "
                "ORDER BY rd_link;"),
            "link2|" + Hex("a@x.test") + "|" + Hex("Moved") + "|21\nlink9|" + Hex("b@x.test") +
                "|" + Hex("Sent") + "|99\n");
}

}  // namespace
}  // namespace xClientWithEmail
