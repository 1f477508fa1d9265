/*
 * Tests creating, releasing and deleting clients through the client manager, working in a
 * temporary directory. The fixture owns the directory, device record, thread pool and manager, and
 * remembers each client made through its helper so that the tear-down can release what a test left
 * open. Most tests call the manager and then compare return codes, pointers and the folders on
 * disk. Folder names are checked against fixed SHA-1 texts, so the key format cannot change
 * unnoticed. The last test takes the same path through the library entry, with a core instead of
 * the fixture.
 */
#include "client_api/internal/client_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client_api/client_api_entry.h"
#include "client_api/client_api_settings.h"
#include "client_api/client_impl.h"
#include "client_api/internal/client_impl_test_support.h"
#include "client_api/device_info.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/thread.h"

namespace xClientAPI {
namespace {

// Called with and without a trailing slash on the path; both forms are expected to work.
bool IsDir(const std::string& path) { return eFileName::Exists(path, 0); }

// Each test gets its own directory and manager, so keys and client counts do not carry over from
// one test to the next.
class ClientManagerTest : public ::testing::Test {
 protected:
  // The order matters: open clients go first, then the manager, and the pool stops last because
  // the manager was given a pointer to it.
  void TearDown() override {
    for (xRD::eClient*& client : open_) {
      if (client != nullptr) manager_->ClientRelease(client);
    }
    manager_.reset();
    pool_.StopAll();
  }

  // 0 and the client (kept for the tear-down), or the failure.
  int Create(const std::string& service, const std::string& login, xRD::eClient*& client,
             int kind = 1) {
    // Cleared first, so that a non-null pointer after the call can only come from the manager.
    client = nullptr;
    const int result = manager_->ClientCreate(kind, "1.0", service, login, client);
    if (result == 0) open_.push_back(client);
    return result;
  }
  // Takes the pointer by value, so the caller's variable keeps its old value and must not be used
  // after a successful release. The slot in open_ is cleared first; otherwise the tear-down would
  // release the same client again.
  bool Release(xRD::eClient* client) {
    for (xRD::eClient*& kept : open_) {
      if (kept == client) kept = nullptr;
    }
    return manager_->ClientRelease(client);
  }
  std::string Folder() const { return dir_.path() + "/"; }

  // The declaration order is needed: the initializer of manager_ uses dir_, device_ and pool_, so
  // they must be built before it.
  zvk_testing::TempDir dir_;
  eDeviceInfo device_{client_api_test::kTestDeviceId, "host", "linux"};
  eThreadPool pool_{50};
  std::unique_ptr<eClientManager> manager_ =
      std::make_unique<eClientManager>(Folder(), device_, &pool_);
  // Slots of released clients stay in the list as null, which the tear-down skips.
  std::vector<xRD::eClient*> open_;
};

TEST_F(ClientManagerTest, TheFolderIsTheSha1OfTheLowerCaseKeyAndTheClientKeepsLowerCaseTexts) {
  EXPECT_EQ(manager_->ClientFolder(1, "Svc", "ALICE").GetText(),
            Folder() + "72c1ff1652891a76d2231f2d632dff8d2d63c7d9/");  // SHA-1 of "svcalice1"
  // ClientFolder gives a name even for a negative kind, whose sign becomes part of the hashed
  // text. Refusing such kinds is left to ClientCreate.
  EXPECT_EQ(manager_->ClientFolder(-3, "svc", "alice").GetText(),
            Folder() + "586ccd6c8c6f93e032416a615730cefeccacd7db/");  // "svcalice-3"
  // Only A to Z change case.
  EXPECT_EQ(eClientManager::Lower("Ab\xC3\x84Z@1"), "ab\xC3\x84z@1");

  xRD::eClient* client = nullptr;
  ASSERT_EQ(Create("Svc", "ALICE", client), 0);
  auto* impl = static_cast<eClientImpl*>(client);
  EXPECT_EQ(impl->GetDesc().serviceName, "svc");
  EXPECT_EQ(impl->GetDesc().login, "alice");
  EXPECT_EQ(impl->GetDesc().folder.GetText(),
            Folder() + "72c1ff1652891a76d2231f2d632dff8d2d63c7d9/");
  EXPECT_TRUE(IsDir(Folder() + "72c1ff1652891a76d2231f2d632dff8d2d63c7d9"));
  // The collector is attached after the create has returned, yet INITIALIZING is expected too, so
  // early state events must not be lost.
  client_api_test::ClientEvents events(*client);
  ASSERT_TRUE(events.WaitFor(2));
  EXPECT_EQ(events.States(), (std::vector<int>{xRD::INITIALIZING, xRD::READY_TO_ENTER}));
}

// The row with two faults fixes the order: with service and login both empty the result is -4, not
// -3. The other failing rows have one fault each.
TEST_F(ClientManagerTest, CreateChecksInTheirOrder) {
  struct Case {
    const char* what;
    std::string service;
    std::string login;
    int kind;
    int expected;
  };
  // Stays open during the whole table, so that the "same key" rows have a client to collide with.
  xRD::eClient* first = nullptr;
  ASSERT_EQ(Create("svc", "alice", first), 0);
  const std::vector<Case> cases = {
      {"both empty: the service name first", "", "", 1, -4},
      {"login empty", "svc", "", 1, -3},
      {"invalid kind", "svc", "bob", -1, -8},
      {"same key", "svc", "alice", 1, -2},
      {"same key in other case", "SVC", "Alice", 1, -2},
      {"another kind", "svc", "alice", 2, 0},
  };
  for (const Case& c : cases) {
    xRD::eClient* client = nullptr;
    EXPECT_EQ(Create(c.service, c.login, client, c.kind), c.expected) << c.what;
    EXPECT_EQ(client != nullptr, c.expected == 0) << c.what;
  }
  EXPECT_NE(manager_->ClientFolder(1, "svc", "alice").GetText(),
            manager_->ClientFolder(2, "svc", "alice").GetText());
  // The first client and the one of kind 2; the refused creates must not count.
  EXPECT_EQ(manager_->GetClientCount(), 2);
}

TEST_F(ClientManagerTest, AFolderThatCannotBeMadeFailsTheCreate) {
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("plain"), "x"));
  // A regular file stands where the base directory should be, so no folder can be made below it.
  // This local manager is destroyed before the tear-down stops the shared pool.
  eClientManager manager(dir_.Path("plain") + "/", device_, &pool_);
  xRD::eClient* client = nullptr;
  EXPECT_EQ(manager.ClientCreate(1, "1.0", "svc", "alice", client), -1);
  EXPECT_EQ(client, nullptr);
}

TEST_F(ClientManagerTest, TheTwentyFirstClientIsRefusedUntilOneIsReleased) {
  // The loop and the expected refusal are written for a limit of 20, so a changed setting stops
  // the test here.
  ASSERT_EQ(g_clientManagerMaxClients.Value(), 20);
  std::vector<xRD::eClient*> clients(20, nullptr);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(Create("svc", "user" + std::to_string(i), clients[i]), 0) << i;
  }
  xRD::eClient* extra = nullptr;
  EXPECT_EQ(Create("svc", "new", extra), -5);
  // An empty service name alone would give -4; getting -5 shows that the full count is noticed
  // before the texts are looked at.
  EXPECT_EQ(Create("", "", extra), -5) << "the count is checked first";
  EXPECT_TRUE(Release(clients[3]));
  EXPECT_EQ(Create("svc", "new", extra), 0);
}

TEST_F(ClientManagerTest, ReleaseRemovesTheFolderOfAnUnregisteredClientOnly) {
  xRD::eClient* unregistered = nullptr;
  xRD::eClient* registered = nullptr;
  ASSERT_EQ(Create("svc", "alice", unregistered), 0);
  ASSERT_EQ(Create("svc", "bob", registered), 0);
  auto* alice = static_cast<eClientImpl*>(unregistered);
  auto* bob = static_cast<eClientImpl*>(registered);
  // Both clients must have finished initializing before their database files are looked for.
  ASSERT_TRUE(zvk_testing::WaitUntil([&] {
    return alice->State() == xRD::READY_TO_ENTER && bob->State() == xRD::READY_TO_ENTER;
  }));
  EXPECT_EQ(alice->RegistrationStatus(), xRD::NOT_REGISTERED);
  const std::string alice_folder = alice->GetDesc().folder.GetText();
  const std::string bob_folder = bob->GetDesc().folder.GetText();
  ASSERT_TRUE(eFileName::Exists(alice_folder + "client_v7.db"));
  // As a successful registration would leave it.
  bob->RegistrationStatusSet(xRD::REGISTERED);

  // Calls the manager directly instead of the Release helper, because the helper works on a copy
  // and would hide that the caller's pointer is set to null.
  xRD::eClient* pointer = unregistered;
  for (xRD::eClient*& kept : open_) {
    if (kept == unregistered) kept = nullptr;
  }
  EXPECT_TRUE(manager_->ClientRelease(pointer));
  EXPECT_EQ(pointer, nullptr);
  EXPECT_FALSE(IsDir(alice_folder)) << "nothing left on disk";
  EXPECT_TRUE(Release(registered));
  EXPECT_TRUE(eFileName::Exists(bob_folder + "client_v7.db"));

  // The same key again uses the kept folder.
  xRD::eClient* again = nullptr;
  // The other letter case must lead to the same lower-case key, and so to bob's folder.
  ASSERT_EQ(Create("SVC", "BOB", again), 0);
  EXPECT_EQ(static_cast<eClientImpl*>(again)->GetDesc().folder.GetText(), bob_folder);
}

// Callers on two threads creating the same key at once: one gets the client,
// the other is told that it is open, in every round; never two clients on
// one folder.
TEST_F(ClientManagerTest, TwoThreadsCreatingOneKeyGetOneClient) {
  // Each round ends with the winner released, so the key is free again for the next one.
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> ready{0};
    // Starts at 1, which is neither of the two expected results, so a value that was not written
    // would show.
    int results[2] = {1, 1};
    xRD::eClient* made[2] = {nullptr, nullptr};
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i) {
      // The index is captured by value because the loop changes it while the threads run.
      callers.emplace_back([&, i] {
        // Both callers count themselves in and spin until the other has arrived, so that the two
        // creates overlap as closely as possible.
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        // The Create helper is avoided here: it appends to open_, which two threads must not do
        // without a lock.
        results[i] = manager_->ClientCreate(1, "1.0", "svc", "alice", made[i]);
      });
    }
    for (std::thread& caller : callers) caller.join();
    // Either thread may win, so the results are sorted: the negative failure code first, then 0.
    std::vector<int> sorted = {results[0], results[1]};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{xRD::CLIENT_CREATE_ALREADY_OPEN, 0})) << round;
    EXPECT_EQ(manager_->GetClientCount(), 1) << round;
    for (xRD::eClient*& client : made) {
      if (client != nullptr) {
        EXPECT_TRUE(manager_->ClientRelease(client));
      }
    }
  }
}

// Not a client of this library.
class eForeignClient : public xRD::eClient {
 public:
  // The stubs exist only so that the class can be instantiated; the test passes its address and
  // calls none of them.
  int RegisterStart(int&) override { return -1; }
  int LoginStart(int&) override { return -1; }
  int Logout(int&) override { return -1; }
  int ApproveCode(int&, const std::string&) override { return -1; }
  int AuthSet(int&, const std::string&) override { return -1; }
  int AuthCheck(int&, const std::string&) override { return -1; }
  int AuthCheckByHash(int&, const std::string&) override { return -1; }
  int AuthChangeStart(int&, const std::string&) override { return -1; }
  int AuthRestoreStart(int&) override { return -1; }
  int UserCheck(int&, const std::string&) override { return -1; }
  int UserPhoneNumberSet(int&, const std::string&, const std::string&) override { return -1; }
  int ResourceUploadStartFilePath(int&, const eFileNameW&, const eStrings&, int) override {
    return -1;
  }
  int ResourceUploadStartBuffer(int&, const void*, unsigned, const eStrings&, int) override {
    return -1;
  }
  int ResourceDownloadStart(int&, const std::string&, const xRD::eLink&,
                            const eFileNameW&) override {
    return -1;
  }
  int ResourcesCreateAliases(int&, const std::string&, const std::vector<xRD::eLink>&,
                             const eStrings&, int) override {
    return -1;
  }
  int ResourceSetRead(int&, const xRD::eLink&) override { return -1; }
  int ResourceInfosGet(int&, const xRD::eLink&) override { return -1; }
  int ResourceRecall(int&, const xRD::eLink&, uint64_t) override { return -1; }
  int ResourceGetState(int&, const xRD::eLink&) override { return -1; }
  int ResourcesDeleteCache(int&, uint64_t) override { return -1; }
  int ResourceDeleteCache(int&, const xRD::eLink&) override { return -1; }
  xRD::eEvents* EventsGet() override { return nullptr; }
  xRD::eEvents* EventsRelease() override { return nullptr; }
  std::string AuthHashCalculate(const std::string&) override { return ""; }
};

TEST_F(ClientManagerTest, ReleaseOfAForeignOrNullPointerChangesNothing) {
  // Lives on the stack, so the manager must recognise that the pointer is not its own and must not
  // delete it. The caller's pointer has to stay unchanged as well.
  eForeignClient foreign;
  xRD::eClient* pointer = &foreign;
  EXPECT_FALSE(manager_->ClientRelease(pointer));
  EXPECT_EQ(pointer, &foreign);
  xRD::eClient* none = nullptr;
  EXPECT_FALSE(manager_->ClientRelease(none));
}

TEST_F(ClientManagerTest, DeleteRefusesAnOpenClientAndRemovesAClosedOnesFolder) {
  xRD::eClient* client = nullptr;
  ASSERT_EQ(Create("svc", "alice", client), 0);
  auto* impl = static_cast<eClientImpl*>(client);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return impl->State() == xRD::READY_TO_ENTER; }));
  impl->RegistrationStatusSet(xRD::REGISTERED);  // so that the release keeps the folder
  const std::string folder = impl->GetDesc().folder.GetText();

  EXPECT_FALSE(manager_->ClientDelete(1, "SVC", "Alice")) << "open, in any letter case";
  EXPECT_TRUE(IsDir(folder));
  EXPECT_TRUE(Release(client));
  // Without the folder still there, the delete below would prove nothing.
  ASSERT_TRUE(IsDir(folder));
  EXPECT_TRUE(manager_->ClientDelete(1, "Svc", "ALICE"));
  EXPECT_FALSE(IsDir(folder));
  EXPECT_TRUE(manager_->ClientDelete(1, "svc", "alice")) << "also when the folder is gone";
}

// ---- through the library entry ----

TEST(ClientManagerEntryTest, TheLibraryMakesClientsThroughTheInstalledManager) {
  InstallClientManager();
  zvk_testing::TempDir dir;
  xRD::iCore* core = nullptr;
  // The kind and version are given once here, so the core's ClientCreate takes only the service
  // and login.
  ASSERT_EQ(xRD::LibraryInit(dir.path(), 1, "1.0", core), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return core->IsInitialized(); }));
  auto* the_core = static_cast<eCore*>(core);
  // The library is shut down before the skip, since the skip leaves the test at once.
  if (!the_core->GetDeviceInfo()->IsValid()) {
    xRD::LibraryDone(core);
    GTEST_SKIP() << "this machine gives no device identity";
  }
  xRD::eClient* client = nullptr;
  ASSERT_EQ(core->ClientCreate("Svc", "ALICE", client), 0);
  ASSERT_NE(client, nullptr);
  // The hash of "svcalice1" again: the kind 1 from LibraryInit is part of the key.
  const std::string folder = dir.path() + "/72c1ff1652891a76d2231f2d632dff8d2d63c7d9";
  EXPECT_TRUE(IsDir(folder));
  client_api_test::ClientEvents events(*client);
  ASSERT_TRUE(events.WaitFor(2));
  EXPECT_EQ(events.States(), (std::vector<int>{xRD::INITIALIZING, xRD::READY_TO_ENTER}));
  EXPECT_TRUE(core->ClientRelease(client));
  EXPECT_EQ(client, nullptr);
  // The client never registered, so its release takes the folder with it.
  EXPECT_FALSE(IsDir(folder));
  EXPECT_TRUE(xRD::LibraryDone(core));
}

}  // namespace
}  // namespace xClientAPI
