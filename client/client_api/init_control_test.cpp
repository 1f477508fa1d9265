// The init control on real client folders: a new folder, a registered
// client coming back, stored data that is stale, old or tampered with and is
// wiped, unreadable resource tables that are rebuilt, the failures, and the
// "db" log of a whole registration, which must hold no secret.
//
// The client is a small stand-in that does what the client's step does:
// the wrapper's update, then the control's update.
#include "client_api/internal/init_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/auth_hash.h"
#include "client_api/internal/client_db.h"
#include "client_api/client_desc.h"
#include "zvk_crypto/cryptopp_ec.h"
#include "zvk_log/log.h"
#include "zvk_log/log_context.h"
#include "zvk_db/sqlite_wrap.h"
#include "zvk_io/system_w.h"
#include "testing/hex_text.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/set.h"
#include "zvk_base/thread_breaker.h"

namespace xClientAPI {
namespace {

using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

// The default device of each test client. The client that stores data and the one that reopens the
// folder must agree on it: a privacy text stored under another device is expected to fail the load
// and cause a wipe.
const char kDevice[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

using States = std::vector<int>;

// Counts rows instead of keeping them. The count adds up over loads and is not reset, so a test
// that compares it needs a fresh client.
class eRowsCounter : public iDBResultLoader {
 public:
  void Load(eDBResult& result) override { rows += result.rows.size(); }
  size_t rows = 0;
};

// What the control needs of a client, with a record of what it was told.
class eTestClient : public iInitControlOwner {
 public:
  // Members are built in declaration order, not in the order of this list: both breakers exist
  // before db takes the address of one, and db exists before init takes a reference to it.
  explicit eTestClient(const std::string& folder, const std::string& device = kDevice)
      : desc(1, "1.0", "svc", "alice@example.com", folder, device),
        db(MakeReferenced<eSQLiteWrap>(&breaker, nullptr, -1)),
        init(std::make_unique<eInitControl>(*this, *db)) {}
  // The control goes before the wrapper because its destructor still calls Cancel on it. The
  // wrapper is then closed while the breaker and the row counters it may use are alive.
  ~eTestClient() override {
    init->Stop();
    init.reset();
    db->Close();
  }

  eClientDesc& InitControlDesc() override { return desc; }
  eThreadBreaker& InitControlBreaker() override { return client_breaker; }
  iDBResultLoader* InitControlResourcesLoader() override { return &resources; }
  iDBResultLoader* InitControlDeliveriesLoader() override { return &deliveries; }
  // Keeps the last status for simple checks and appends each call to a list, so that a test can
  // also prove the order and that no other status was reported in between.
  void RegistrationStatusSet(int status) override {
    registration = status;
    calls.push_back("status " + std::to_string(status));
  }
  void UserExternalSet(bool is_user_external) override {
    external = is_user_external;
    calls.push_back(is_user_external ? "external" : "internal");
  }

  // The client's steps until the control is ready or has failed.
  bool StepUntilDone() {
    // Failure ends the pumping as well, so a true result only means that the control came to rest.
    // Tests must look at the state trace, the error or the registration to tell READY from FAILED.
    return zvk_testing::PumpUntil(
        [this] { return init->GetState() == eInitControl::READY || init->GetState() == eInitControl::FAILED; },
        [this] {
          // Commands finish through the wrapper's update, and their completions move the control
          // on. The control's own update is what leads from STALE_DATA to WIPING; without it every
          // stale folder would hang in state 5.
          db->Update();
          init->Update();
        });
  }
  bool StartAndFinish() {
    init->Start();
    return StepUntilDone();
  }
  // Runs one command of the client's own (as the lobby would).
  bool Run(const eReferencedHolder<eDBClientCommand>& command) {
    db->Push(command.get());
    // Waits for the whole queue, not just this command, so it belongs after the control has come
    // to rest. An EXPECT is used because a fatal ASSERT cannot return from a function with a
    // result. The caller's holder keeps the command alive for the success check.
    EXPECT_TRUE(zvk_testing::PumpUntil([this] { return db->IsEmpty(); }, [this] { db->Update(); }));
    return command->IsSuccess();
  }

  eClientDesc desc;
  // The wrapper's completions wake `breaker`; the control wakes the client's
  // thread through `client_breaker`, whose long bounce shows that it did.
  eThreadBreaker breaker{20, 0.0f};
  eThreadBreaker client_breaker{20, 600000.0f};
  eReferencedHolder<eSQLiteWrap> db;
  std::unique_ptr<eInitControl> init;
  eRowsCounter resources;
  eRowsCounter deliveries;
  int registration = -1;
  // Starts as true because a wipe reports false: a false value afterwards proves that the control
  // made the call.
  bool external = true;
  std::vector<std::string> calls;
};

class InitControlTest : public ::testing::Test {
 public:
  // Public: the table cases below spoil the folder through them.
  std::string Folder() const { return dir_.path() + "/client/"; }
  std::string File(const std::string& name) const { return Folder() + name; }
  // Reads and changes the database with the sqlite3 command line program, independently of the
  // wrapper under test. The output keeps its line end, so a count of zero comes back as "0\n".
  std::string Sql(const std::string& sql) {
    const zvk_testing::CommandResult result =
        RunCommand("sqlite3 " + ShellQuote(File(kClientDBFileName)) + " " + ShellQuote(sql));
    EXPECT_EQ(result.status, 0) << sql;
    return result.output;
  }
  std::string Schema() { return Sql(".schema"); }
  // The sqlite3 program prints the stored CREATE statements one after another, so text and order
  // must both match. The order also holds after a rebuild: when the resources table is dropped,
  // the delivery table is dropped and created again after it.
  static std::string ExactSchema() {
    return std::string(kClientTableCreateSQL) + "\n" + kResourcesTableCreateSQL + "\n" +
           kResourcesDeliveryTableCreateSQL + "\n";
  }
  // The folder's entries, sorted.
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    eFileFinder finder;
    // Folders are listed too, unlike in the control's own deletion loop, so a cache folder left
    // behind would show up. The pattern must also match names without a dot, since a file named
    // "res" is expected in a listing.
    for (bool found = finder.Open(Folder(), "*.*"); found; found = finder.Next()) {
      if (finder.GetName() != "." && finder.GetName() != "..") names.push_back(finder.GetName());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The content is no valid database. That is enough for an old database name, because the control
  // only checks that such a file exists and never opens it.
  void Touch(const std::string& name) {
    ASSERT_TRUE(eFileName::CreateDirectories(Folder()));
    ASSERT_TRUE(zvk_testing::WriteFile(File(name), "content"));
  }

  // A new client that registers: privacy record and locator stored, one
  // resource with delivery rows, a resource file and a cached file.
  void Register() {
    // The client is local to this method, so its database is closed before a test spoils the file
    // or opens it with a second client.
    eTestClient client(Folder());
    ASSERT_TRUE(client.StartAndFinish());
    ASSERT_EQ(client.registration, REGISTRATION_NOT_REGISTERED);
    client.desc.privacy.approveCodeHash = xBase::MakeHash64("123456", "alice@example.com");
    xCrypt::eECCKeysGenerator keys;
    ASSERT_TRUE(keys.Generate());
    ASSERT_TRUE(keys.GetPrivateKey(client.desc.privacy.privateKey));
    client.desc.OnPrivateKeyChanged();
    client.desc.locatorAddressCache = "ns.example:3001";
    // The key, the code hash and the locator are filled in before this insert, because the row
    // must load as a complete description later. An incomplete one would send the next start to
    // STALE_DATA.
    ASSERT_TRUE(client.Run(MakeReferenced<eDBClientInsert>(client.desc, nullptr)));
    eDBResourceRow row;
    row.id = 1;
    row.link = "link";
    ASSERT_TRUE(client.Run(MakeReferenced<eDBResourceInsert>(row, nullptr)));
    std::vector<eDBDeliveryRow> infos(2);
    infos[0].addressee = "bob";
    infos[1].addressee = "carol";
    ASSERT_TRUE(client.Run(MakeReferenced<eDBResourceSWDeliveriesInsert>(1, infos, nullptr)));
    // Kept so that later clients can be compared with what was stored, and so that one case can
    // store the same record under a different device.
    privacy_ = client.desc.privacy;
    Touch("1.res");
    ASSERT_TRUE(eFileName::CreateDirectories(client.desc.cachePath));
    // The file name is appended directly, which relies on the cache path ending in a separator.
    ASSERT_TRUE(zvk_testing::WriteFile(client.desc.cachePath.GetText() + "x.tmp", "cached"));
  }

  zvk_testing::TempDir dir_;
  eClientDesc::ePrivacy privacy_;
};

// The numbers in the traces are the control's states: 1 opening, 2 to 4 loading client, resources
// and deliveries, 5 stale, 6 wiping, 7 and 8 dropping resources and deliveries, 9 deleting
// resource files, 10 to 12 creating the three tables, 13 ready, 14 failed. A new folder has no
// database file, so opening goes straight from 1 to 10.
TEST_F(InitControlTest, ANewFolderGetsTheExactSchemaAndIsNotRegistered) {
  eTestClient client(Folder());
  EXPECT_FALSE(client.client_breaker.IsBouncing());
  ASSERT_TRUE(client.StartAndFinish());
  EXPECT_TRUE(client.client_breaker.IsBouncing()) << "ready wakes the client's thread";
  EXPECT_EQ(client.init->GetStateTrace(), (States{1, 10, 11, 12, 13}));
  EXPECT_EQ(client.init->GetError(), eInitControl::ERROR_NONE);
  EXPECT_EQ(client.registration, REGISTRATION_NOT_REGISTERED);
  EXPECT_EQ(Schema(), ExactSchema());
  // The client is still open here, so this also shows that no journal or other companion file
  // stays beside the database.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"client_v7.db"}));
  struct stat info {};
  ASSERT_EQ(::stat(File(kClientDBFileName).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(Folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Update outside state 5 changes nothing.
  client.init->Update();
  EXPECT_EQ(client.init->GetStateTrace(), (States{1, 10, 11, 12, 13}));
}

// The registered status is reported only after the third load, when the deliveries are in; a
// failure in any of the three loads takes another path.
TEST_F(InitControlTest, ARegisteredClientComesBackWithItsData) {
  Register();
  eTestClient client(Folder());
  ASSERT_TRUE(client.StartAndFinish());
  EXPECT_EQ(client.init->GetStateTrace(), (States{1, 2, 3, 4, 13}));
  EXPECT_EQ(client.registration, REGISTRATION_REGISTERED);
  EXPECT_EQ(client.desc.privacy.approveCodeHash, privacy_.approveCodeHash);
  EXPECT_EQ(client.desc.privacy.privateKey, privacy_.privateKey);
  EXPECT_EQ(client.desc.locatorAddressCache, "ns.example:3001");
  EXPECT_EQ(client.resources.rows, 1u);
  EXPECT_EQ(client.deliveries.rows, 2u);
  EXPECT_TRUE(eFileName::Exists(File("1.res")));
  EXPECT_TRUE(eFileName::Exists(client.desc.cachePath));
}

TEST_F(InitControlTest, StaleOrTamperedDataIsWipedAndTheClientRegistersAnew) {
  struct Case {
    const char* what;
    std::function<void(InitControlTest&)> spoil;
    States states;
  };
  // Two paths lead to the wipe. Where SQLite can read the file, the client load runs and fails or
  // yields no complete client, giving 1, 2, 5. Where the file is unreadable or an old database
  // name exists, opening stops before the wrapper is used, giving 1, 5. From there both run 6, 1,
  // 10, 11, 12, 13.
  const Case cases[] = {
      {"one changed hex character",
       [](InitControlTest& t) {
         std::string stored = t.Sql("SELECT privacy FROM client;");
         stored.pop_back();  // line end
         // The replacement always differs from the stored character: an 'a' becomes 'b', and
         // anything else becomes 'a'.
         stored[5] = stored[5] == 'a' ? 'b' : 'a';
         t.Sql("UPDATE client SET privacy='" + stored + "';");
       },
       {1, 2, 5, 6, 1, 10, 11, 12, 13}},
      {"no client row", [](InitControlTest& t) { t.Sql("DELETE FROM client;"); },
       {1, 2, 5, 6, 1, 10, 11, 12, 13}},
      {"client table gone", [](InitControlTest& t) { t.Sql("DROP TABLE client;"); },
       {1, 2, 5, 6, 1, 10, 11, 12, 13}},
      {"another device",
       [](InitControlTest& t) {
         // Encodes the same privacy record for a device of 64 'f' characters. The stored text is
         // well formed, and only the device of the client that loads it does not fit.
         eClientDesc other(1, "1.0", "svc", "alice@example.com", t.Folder(),
                           std::string(64, 'f'));
         other.privacy = t.privacy_;
         t.Sql("UPDATE client SET privacy='" + other.GetStoredPrivacy() + "';");
       },
       {1, 2, 5, 6, 1, 10, 11, 12, 13}},
      {"not a database file",
       [](InitControlTest& t) {
         ASSERT_TRUE(zvk_testing::WriteFile(t.File(kClientDBFileName), std::string(4096, 'x')));
       },
       {1, 5, 6, 1, 10, 11, 12, 13}},
      {"a broken database file",
       [](InitControlTest& t) {
         // The explicit length of 16 keeps the zero byte that ends SQLite's header; without it the
         // string would stop after 15 characters. With 4080 filler bytes the file has 4096, a
         // correct header and an unusable rest, so the schema query fails rather than the header
         // check.
         ASSERT_TRUE(zvk_testing::WriteFile(t.File(kClientDBFileName),
                                            std::string("SQLite format 3\0", 16) +
                                                std::string(4080, '\x7f')));
       },
       {1, 5, 6, 1, 10, 11, 12, 13}},
      {"an older database beside it", [](InitControlTest& t) { t.Touch("client_v6.db"); },
       {1, 5, 6, 1, 10, 11, 12, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty start. On the first pass there may be no folder to remove, so a
    // failed removal is accepted when the folder does not exist.
    ASSERT_TRUE(eFileName::RemoveDirectory(Folder(), true) || !eFileName::Exists(Folder()));
    Register();
    c.spoil(*this);
    eTestClient client(Folder());
    ASSERT_TRUE(client.StartAndFinish());
    EXPECT_EQ(client.init->GetStateTrace(), c.states);
    EXPECT_EQ(client.registration, REGISTRATION_NOT_REGISTERED);
    // The first two calls come from the wipe and the last from the created delivery table. The
    // exact list proves that the spoiled client was at no time reported as registered.
    EXPECT_EQ(client.calls,
              (std::vector<std::string>{"status 0", "internal", "status 2"}));
    EXPECT_TRUE(client.desc.privacy.privateKey.empty());
    EXPECT_TRUE(client.desc.locatorAddressCache.empty());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"client_v7.db"}));
    EXPECT_EQ(Schema(), ExactSchema());
    EXPECT_EQ(Sql("SELECT count(*) FROM client;"), "0\n");
  }
}

TEST_F(InitControlTest, AFolderOfAnOlderVersionKeepsOnlyTheNewDatabase) {
  // Files the wipe must take: old databases with a crash journal, resource
  // files, the cache folder. Files it must leave: another extension, and
  // one that differs from the resource extension only in letter case.
  for (const char* name : {"client_v6.db", "client.db", "client.db-journal", "1.res", "22.res",
                           "3.RES", "notes.txt", "res"}) {
    // "client.db-journal" does not have the database extension itself. It goes as a companion of
    // "client.db", whose deletion also removes the names with the journal, wal and shm suffixes.
    Touch(name);
  }
  ASSERT_TRUE(eFileName::CreateDirectories(Folder() + "cache/deep"));
  ASSERT_TRUE(zvk_testing::WriteFile(Folder() + "cache/deep/x", "cached"));
  eTestClient client(Folder());
  ASSERT_TRUE(client.StartAndFinish());
  EXPECT_EQ(client.init->GetStateTrace(), (States{1, 5, 6, 1, 10, 11, 12, 13}));
  EXPECT_EQ(client.registration, REGISTRATION_NOT_REGISTERED);
  // Extensions are compared exactly, so "3.RES" stays, and "res" is a name without an extension.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"3.RES", "client_v7.db", "notes.txt", "res"}));
}

TEST_F(InitControlTest, UnreadableResourceTablesAreRebuiltAndTheClientStaysRegistered) {
  struct Case {
    const char* what;
    const char* spoil;
    States states;
    bool resource_files_kept;
    const char* resource_rows;
  };
  // A failed resources load drops both tables, so 7, 8, 9 is followed by 11 and 12. A failed
  // delivery load drops only its own table and goes from 9 to 12. State 9 appears in both traces
  // but deletes files only if the resources table was dropped. Dropping a table that is already
  // gone has to count as success, or the trace would turn to 5.
  const Case cases[] = {
      {"resources table gone", "DROP TABLE resources;", {1, 2, 3, 7, 8, 9, 11, 12, 13}, false,
       "0|0\n"},
      // The resource rows loaded; their files stay with them.
      {"delivery table gone", "DROP TABLE resources_delivery;", {1, 2, 3, 4, 8, 9, 12, 13}, true,
       "1|0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(eFileName::RemoveDirectory(Folder(), true) || !eFileName::Exists(Folder()));
    Register();
    Sql(c.spoil);
    eTestClient client(Folder());
    ASSERT_TRUE(client.StartAndFinish());
    EXPECT_EQ(client.init->GetStateTrace(), c.states);
    EXPECT_EQ(client.init->GetError(), eInitControl::ERROR_NONE);
    // The client row was loaded complete before the tables failed, and that is why finishing the
    // creation reports registered here, where a new folder reports not registered.
    EXPECT_EQ(client.registration, REGISTRATION_REGISTERED);
    EXPECT_EQ(client.desc.privacy.privateKey, privacy_.privateKey);
    EXPECT_EQ(eFileName::Exists(File("1.res")), c.resource_files_kept);
    EXPECT_EQ(Schema(), ExactSchema());
    // Gives both counts in one line, as "1|0": the resource row survived and the delivery table is
    // new. In the first case both tables are new, so it is "0|0".
    EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM resources), count(*) FROM resources_delivery;"),
              c.resource_rows);
    EXPECT_EQ(Sql("SELECT count(*) FROM client;"), "1\n");
  }
}

TEST_F(InitControlTest, ResetWipesAndInitialisesAgain) {
  Register();
  eTestClient client(Folder());
  ASSERT_TRUE(client.StartAndFinish());
  ASSERT_EQ(client.registration, REGISTRATION_REGISTERED);
  client.desc.serverPublicKey = "server key";
  client.calls.clear();

  // Within this one call the control goes from WIPING to OPENING and queues the creation of the
  // client table. The checks below can therefore look at the wiped folder before any step is made.
  client.init->Reset();  // the wipe runs at once; the creation follows
  EXPECT_EQ(client.registration, REGISTRATION_UNKNOWN);
  EXPECT_FALSE(client.external);
  EXPECT_TRUE(client.desc.serverPublicKey.empty());
  EXPECT_FALSE(eFileName::Exists(File("1.res")));
  EXPECT_FALSE(eFileName::Exists(client.desc.cachePath));
  ASSERT_TRUE(client.StepUntilDone());
  // The trace keeps growing over the control's life: the first five states are the start, the rest
  // is the reset. There is no 5 before the 6, since a reset enters the wipe directly.
  EXPECT_EQ(client.init->GetStateTrace(), (States{1, 2, 3, 4, 13, 6, 1, 10, 11, 12, 13}));
  EXPECT_EQ(client.registration, REGISTRATION_NOT_REGISTERED);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"client_v7.db"}));
}

TEST_F(InitControlTest, AWrapperThatRefusesToOpenFailsWithADatabaseError) {
  // The folder cannot exist: a path component is a plain file.
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("plain"), "x"));
  eTestClient client(dir_.Path("plain") + "/client/");
  // No step is needed. The result of creating the folder is ignored, the missing database counts
  // as new, and the wrapper's refusal to open leads to FAILED inside Start. A plain file in the
  // path blocks root too, which folder permissions would not.
  client.init->Start();
  EXPECT_EQ(client.init->GetState(), eInitControl::FAILED);
  EXPECT_EQ(client.init->GetError(), eInitControl::ERROR_DATABASE);
  EXPECT_EQ(client.init->GetStateTrace(), (States{1, 14}));
}

// Makes a file undeletable for the length of a scope: immutable for root
// (who ignores the folder's permissions), a read-only folder otherwise.
class eUndeletable {
 public:
  eUndeletable(const std::string& folder, const std::string& file) : folder_(folder), file_(file) {
    if (::geteuid() == 0) {
      // The command can fail even where the program exists, for instance on a file system without
      // this attribute; the object then stays inactive and the test is skipped.
      immutable_ = zvk_testing::HaveProgram("chattr") &&
                   RunCommand("chattr +i " + ShellQuote(file_) + " 2>/dev/null").status == 0;
      active_ = immutable_;
    } else {
      // Deleting a file needs write permission on its folder, not on the file, so the folder's
      // mode is changed.
      active_ = ::chmod(folder_.c_str(), 0500) == 0;
    }
  }
  // Undoes only what the constructor achieved, so that the next case and the temporary folder's
  // cleanup can delete the files again.
  ~eUndeletable() {
    if (immutable_) static_cast<void>(RunCommand("chattr -i " + ShellQuote(file_)));
    if (active_ && !immutable_) static_cast<void>(::chmod(folder_.c_str(), 0700));
  }
  bool active() const { return active_; }

 private:
  std::string folder_;
  std::string file_;
  bool immutable_ = false;
  bool active_ = false;
};

TEST_F(InitControlTest, AFileThatCannotBeDeletedStopsWithItsReason) {
  struct Case {
    const char* what;
    bool registered;        // a registered client whose resources table is gone
    const char* old_file;   // an older database, or none
    const char* undeletable;
    int error;
    States states;
    const char* left;       // a file the failure leaves in place
  };
  // The wipe deletes databases first and resource files second. With the database stuck, "1.res"
  // is never tried; with "1.res" stuck, the old database is already gone. In the third case the
  // failure comes in state 9, outside the wipe, so the current database remains.
  const Case cases[] = {
      // Nothing after the failed step runs: the resource files stay.
      {"database file in the wipe", false, "client_v6.db", "client_v6.db",
       eInitControl::ERROR_DATABASE_FILES, {1, 5, 6, 14}, "1.res"},
      {"resource file in the wipe", false, "client_v6.db", "1.res",
       eInitControl::ERROR_RESOURCE_FILES, {1, 5, 6, 14}, "1.res"},
      {"resource file after a failed load", true, nullptr, "1.res",
       eInitControl::ERROR_RESOURCE_FILES, {1, 2, 3, 7, 8, 9, 14}, "client_v7.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(eFileName::RemoveDirectory(Folder(), true) || !eFileName::Exists(Folder()));
    if (c.registered) {
      Register();
      Sql("DROP TABLE resources;");
    }
    if (c.old_file != nullptr) Touch(c.old_file);
    Touch("1.res");
    States states;
    int error = 0;
    {
      // Declared before the client, so it is released after the client has closed its database.
      // The trace and the error are copied out because the client ends with this block.
      eUndeletable guard(Folder(), File(c.undeletable));
      if (!guard.active()) GTEST_SKIP() << "no way to make a file undeletable here";
      eTestClient client(Folder());
      ASSERT_TRUE(client.StartAndFinish());
      states = client.init->GetStateTrace();
      error = client.init->GetError();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(states, c.states);
    EXPECT_TRUE(eFileName::Exists(File(c.left)));
  }
}

// The deletion loop skips folders and reports success, so the control opens again and finds the
// same name: an old one in the first case, one SQLite cannot read in the second. Coming right
// after a wipe, this ends as 1, 5, 6, 1, 14 instead of a second 5.
TEST_F(InitControlTest, StaleDataThatAWipeCannotRemoveFailsInsteadOfLooping) {
  // Folders under database names are not files: the wipe leaves them.
  for (const char* name : {"client_v5.db", "client_v7.db"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(eFileName::RemoveDirectory(Folder(), true) || !eFileName::Exists(Folder()));
    ASSERT_TRUE(eFileName::CreateDirectories(File(name)));
    eTestClient client(Folder());
    ASSERT_TRUE(client.StartAndFinish());
    EXPECT_EQ(client.init->GetError(), eInitControl::ERROR_DATABASE_FILES);
    EXPECT_EQ(client.init->GetStateTrace(), (States{1, 5, 6, 1, 14}));
  }
}

// Everything secret of a registration, as hex text that a log could show.
std::vector<std::string> SecretTexts(const eClientDesc& desc, const std::string& resource_key) {
  std::vector<std::string> texts;
  for (const std::string& secret :
       {desc.privacy.approveCodeHash, desc.privacy.privateKey, resource_key}) {
    // Only the start of a secret is searched for, so a log that shortens long values is caught as
    // well. 24 hex characters stand for 12 bytes, the same length as the raw text below.
    texts.push_back(zvk_testing::HexText(secret).substr(0, 24));
    texts.push_back(zvk_testing::HexText(secret, true).substr(0, 24));
    texts.push_back(secret.substr(0, 12));
  }
  texts.push_back(desc.GetStoredPrivacy().substr(0, 24));
  return texts;
}

TEST_F(InitControlTest, TheDbLogOfARegistrationHoldsNoSecret) {
  zvk_testing::TempDir logs;
  SetupSetValue("logs_on", true, false);
  SetupSetValue("log_db_dst", eBinary(LOG_DST_FILE), false);
  SetupSetValue("log_db_file_paged", false, false);
  cmLog_SetsLoaded().Post();
  eLogContext::Get()->SetMain("client_api_", eLogDstTypes(LOG_DST_FILE));
  // The logs go to a folder of their own, because wipes and folder listings work on the client
  // folder.
  eLogContext::Get()->SetSubContext(MakeReferenced<eLogSubContextFile>(logs.path() + "/").get());

  // Declared outside the blocks because the clients are gone by the time the log is read.
  std::vector<std::string> secrets;
  std::string stored_key;
  {
    // A new client; registration confirms the approval code, the client key
    // is made and stored, the locator address and the server key arrive,
    // and a resource gets its key part encrypted with the resource key.
    eTestClient client(Folder());
    ASSERT_TRUE(client.StartAndFinish());
    client.desc.privacy.approveCodeHash = xBase::MakeHash64("654321", "alice@example.com");
    xCrypt::eECCKeysGenerator keys;
    ASSERT_TRUE(keys.Generate());
    ASSERT_TRUE(keys.GetPrivateKey(client.desc.privacy.privateKey));
    client.desc.OnPrivateKeyChanged();
    ASSERT_TRUE(client.Run(MakeReferenced<eDBClientInsert>(client.desc, nullptr)));
    ASSERT_TRUE(client.Run(MakeReferenced<eDBClientLocatorAddressUpdate>("ns.example:3001")));
    xCrypt::eECC server;
    ASSERT_TRUE(server.GetPublicKey(client.desc.serverPublicKey));
    client.desc.OnServerKeyChanged();
    xCrypt::eCipher* cipher = client.desc.GetResourceCipher();
    ASSERT_NE(cipher, nullptr);
    const std::string key_part(32, '\x6b');
    stored_key = zvk_testing::HexText(cipher->Encrypt(key_part.data(), 32));
    eDBResourceRow row;
    row.id = 1;
    row.key = stored_key;
    ASSERT_TRUE(client.Run(MakeReferenced<eDBResourceInsert>(row, nullptr)));
    // Writes the same key once more, so that the log covers the update statement as well as the
    // insert.
    ASSERT_TRUE(client.Run(MakeReferenced<eDBResourceKeyUpdate>(1, stored_key, nullptr)));
    secrets = SecretTexts(client.desc, key_part);
    secrets.push_back(stored_key.substr(0, 24));
  }
  {
    // Opening the folder again makes the stored privacy come back as a query result, so the log
    // covers reading as well as writing.
    eTestClient client(Folder());
    ASSERT_TRUE(client.StartAndFinish());
    EXPECT_EQ(client.registration, REGISTRATION_REGISTERED);
  }

  const std::string log = zvk_testing::ReadFile(logs.path() + "/client_api_db.log");
  // These two checks prove that the writing and the reading statements were logged at all. With an
  // empty log, every search for a secret below would pass without meaning.
  ASSERT_NE(log.find("execute query: INSERT INTO client(service_name,login,"), std::string::npos)
      << log;
  ASSERT_NE(log.find("execute query: SELECT service_name,locator_address_cache,login,privacy"),
            std::string::npos);
  for (const std::string& secret : secrets) {
    // An empty text is found at position 0 of any log, so it would be reported as a leak; this
    // check names the real cause instead.
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(log.find(secret), std::string::npos) << zvk_testing::HexText(secret);
  }
  // The privacy value itself never shows, in either direction of the file.
  EXPECT_EQ(Sql("SELECT count(*) FROM client WHERE privacy<>'';"), "1\n");
  // The outer substr cuts off the line end that the sqlite3 program adds; with it the search could
  // miss the value in the middle of a log line.
  EXPECT_EQ(log.find(Sql("SELECT substr(privacy, 1, 24) FROM client;").substr(0, 24)),
            std::string::npos);
}

}  // namespace
}  // namespace xClientAPI
