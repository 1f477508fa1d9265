// The library entry and the core on real temporary folders: start-up results,
// the ready state and its folders, the pointer rules of LibraryDone, closing
// before the first CORE step, the request and event queues, and the parts
// that later modules install.
#include "client_api/client_api_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api/internal/client_api_test_support.h"
#include "client_api/device_info.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace xClientAPI {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

eCore* AsCore(xRD::iCore* core) { return static_cast<eCore*>(core); }

class LibraryEntryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (core_ != nullptr) {
      EXPECT_TRUE(xRD::LibraryDone(core_));
    }
    ResetCoreParts();
  }

  zvk_testing::TempDir dir_;
  xRD::iCore* core_ = nullptr;
};

TEST_F(LibraryEntryTest, InitReachesTheReadyStateWithItsFoldersAndDoneJoinsCore) {
  zvk_testing::ConsoleCapture console;
  ASSERT_EQ(xRD::LibraryInit(dir_.path(), 1, "1.2.3", core_), 0);
  ASSERT_NE(core_, nullptr);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return core_->IsInitialized(); }));
  EXPECT_EQ(core_->GetState(), xRD::CORE_STATE_INITIALIZED);
  EXPECT_FALSE(core_->IsClosed());
  for (const char* folder : {"log", "dump", "crashes", "crashes/prepare", "crashes/ready"}) {
    EXPECT_TRUE(IsFolder(dir_.Path(folder))) << folder;
  }
  EXPECT_TRUE(client_api_test::HasThreadNamed("CORE"));
  EXPECT_EQ(AsCore(core_)->GetAppType(), 1);
  EXPECT_EQ(AsCore(core_)->GetVersion(), "1.2.3");
  EXPECT_EQ(AsCore(core_)->GetFolder().GetText(), dir_.path() + "/");

  // A second start while the core exists is refused and changes nothing.
  zvk_testing::TempDir other_dir;
  xRD::iCore* second = nullptr;
  EXPECT_EQ(xRD::LibraryInit(other_dir.path(), 1, "9", second), -1);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(core_->IsInitialized());
  EXPECT_FALSE(IsFolder(other_dir.Path("log")));

  EXPECT_TRUE(xRD::LibraryDone(core_));
  EXPECT_EQ(core_, nullptr);
  EXPECT_FALSE(client_api_test::HasThreadNamed("CORE"));
  // The console sink of before is back: the last state line reaches it.
  EXPECT_TRUE(console.Has("[eCore] State changed (CLOSING_PROCESS->CLOSED)"));
  EXPECT_EQ(xConsole::GetOutputInterface(), &console);
}

TEST_F(LibraryEntryTest, StartFailuresLeaveNoCore) {
  // The path limit counts the normalised path with its final "/".
  const std::string base = dir_.path() + "/";
  const size_t limit = static_cast<size_t>(g_maxAvailablePathLength.Value());
  ASSERT_LT(base.size() + 2, limit);
  const std::string at_limit = base + std::string(limit - base.size() - 1, 'a');
  const std::string over_limit = base + std::string(limit - base.size(), 'b');
  ASSERT_EQ(at_limit.size() + 1, limit);
  ASSERT_TRUE(eFileName::CreateDirectories(at_limit));
  ASSERT_TRUE(eFileName::CreateDirectories(over_limit));
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("plain_file"), "x"));

  struct eCase {
    std::string folder;
    int result;
  };
  const std::vector<eCase> cases = {
      {dir_.Path("missing"), -2},
      {dir_.Path("plain_file"), -2},
      {"", -2},
      {over_limit, -3},
      {over_limit + "/", -3},
      {at_limit, 0},
      {at_limit + "\\", 0},  // a backslash is a separator too
  };
  for (const eCase& c : cases) {
    xRD::iCore* core = reinterpret_cast<xRD::iCore*>(&core_);  // must be overwritten
    EXPECT_EQ(xRD::LibraryInit(c.folder, 1, "1", core), c.result) << c.folder;
    if (c.result != 0) {
      EXPECT_EQ(core, nullptr) << c.folder;
      EXPECT_FALSE(IsFolder(c.folder + "/log")) << c.folder;
    } else {
      ASSERT_NE(core, nullptr);
      EXPECT_TRUE(xRD::LibraryDone(core));
    }
  }
  // Nothing was left behind: a fresh start works.
  ASSERT_EQ(xRD::LibraryInit(dir_.path(), 1, "1", core_), 0);
}

TEST_F(LibraryEntryTest, DonePointerRules) {
  int unrelated = 0;
  xRD::iCore* none = nullptr;
  EXPECT_TRUE(xRD::LibraryDone(none));  // no core, null pointer
  xRD::iCore* stray = reinterpret_cast<xRD::iCore*>(&unrelated);
  EXPECT_FALSE(xRD::LibraryDone(stray));  // no core, a pointer that is not one
  EXPECT_EQ(stray, reinterpret_cast<xRD::iCore*>(&unrelated));

  // A pointer that is not the core still closes the core, and stays as it was.
  xRD::iCore* core = nullptr;
  ASSERT_EQ(xRD::LibraryInit(dir_.path(), 1, "1", core), 0);
  EXPECT_FALSE(xRD::LibraryDone(stray));
  EXPECT_EQ(stray, reinterpret_cast<xRD::iCore*>(&unrelated));
  EXPECT_FALSE(client_api_test::HasThreadNamed("CORE"));
  ASSERT_EQ(xRD::LibraryInit(dir_.path(), 1, "1", core_), 0);  // the old core is gone
}

TEST_F(LibraryEntryTest, BeforeTheFirstStepOnlyServiceIdsAreTakenAndDoneSkipsTheStartUp) {
  // The built-in lookup, which answers -1 at once without a name server.
  ResetCoreParts();
  client_api_test::CoreGate gate;
  ASSERT_EQ(xRD::LibraryInit(dir_.path(), 1, "1", core_), 0);
  gate.SetCore(core_);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return gate.IsHolding(); }));

  EXPECT_EQ(core_->GetState(), xRD::CORE_STATE_INITIALIZING_START);
  EXPECT_FALSE(core_->IsInitialized());
  xRD::eClient* client = nullptr;
  EXPECT_EQ(core_->ClientCreate("svc", "alice", client), -6);
  EXPECT_EQ(client, nullptr);
  EXPECT_FALSE(core_->ClientRelease(client));
  EXPECT_FALSE(core_->ClientDelete("svc", "alice"));
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("app.dmp"), "dump"));
  EXPECT_EQ(core_->ReportCrash(dir_.Path("app.dmp"), "it broke"), -6);
  int id = -1;
  EXPECT_EQ(core_->ObtainServiceIds(id, {"a@x.com"}), 0);
  EXPECT_EQ(id, 0);

  // Closing now: the first step sees the waiter, so neither the client
  // manager nor the crash reporter (nor its folders) is ever made.
  EXPECT_TRUE(xRD::LibraryDone(core_));
  EXPECT_FALSE(IsFolder(dir_.Path("crashes")));
  EXPECT_TRUE(IsFolder(dir_.Path("log")));
  EXPECT_TRUE(IsFolder(dir_.Path("dump")));
  EXPECT_FALSE(client_api_test::HasThreadNamed("CORE"));
}

TEST_F(LibraryEntryTest, ServiceIdRequestsAndCoreEventsInBatches) {
  // The built-in lookup, which answers -1 at once without a name server.
  ResetCoreParts();
  ASSERT_EQ(xRD::LibraryInit(dir_.path(), 1, "1", core_), 0);

  // Refused lists queue nothing and use no id.
  int id = -7;
  EXPECT_EQ(core_->ObtainServiceIds(id, {}), -1);
  EXPECT_EQ(core_->ObtainServiceIds(id, {"a@x.com", ""}), -1);
  EXPECT_EQ(id, -7);

  constexpr int kRequests = 125;  // two events each: 250
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ(core_->ObtainServiceIds(id, {"a@x.com", "b@y.org"}), 0);
    EXPECT_EQ(id, i);
  }
  eCore* core = AsCore(core_);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return core->GetQueuedEventCount() == 2 * kRequests; }));

  std::vector<int> sizes;
  std::vector<const xRD::eClientEvent*> seen;
  int expected_id = 0;
  bool answer_next = true;  // with no name server, each answer (-1) precedes its start result
  while (core->GetQueuedEventCount() > 0) {
    xRD::eEvents* batch = core_->EventsGet();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(core_->EventsGet(), nullptr);  // the batch is still out
    sizes.push_back(batch->GetCount());
    for (int i = 0; i < batch->GetCount(); ++i) {
      const xRD::eClientEvent* event = batch->GetAt(i);
      if (answer_next) {
        ASSERT_EQ(event->GetType(), xRD::EVENT_RESULT_SERVICE_IDS);
        auto* answer = static_cast<const xRD::eEventResultServiceIds*>(event);
        EXPECT_EQ(answer->GetRequestId(), expected_id);
        EXPECT_EQ(answer->GetResult(), -1);
        EXPECT_TRUE(answer->GetResults().empty());
      } else {
        ASSERT_EQ(event->GetType(), xRD::EVENT_REQUEST_START_RESULT_SERVICE_IDS);
        auto* start = static_cast<const xRD::eEventRequestStartResultServiceIds*>(event);
        EXPECT_EQ(start->GetRequestId(), expected_id++);
        EXPECT_EQ(start->GetResult(), 0);
      }
      answer_next = !answer_next;
    }
    EXPECT_EQ(batch->GetAt(batch->GetCount()), nullptr);
    EXPECT_EQ(core_->EventsRelease(), nullptr);
  }
  EXPECT_EQ(sizes, (std::vector<int>{100, 100, 50}));
  EXPECT_EQ(expected_id, kRequests);

  // An empty batch is still a batch, and does not block the next fetch.
  xRD::eEvents* empty = core_->EventsGet();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetCount(), 0);
  ASSERT_EQ(core_->ObtainServiceIds(id, {"c@z.net"}), 0);
  EXPECT_EQ(id, kRequests);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return core->GetQueuedEventCount() == 2; }));
  xRD::eEvents* next = core_->EventsGet();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetCount(), 2);
  core_->EventsRelease();
}

TEST_F(LibraryEntryTest, SettingsFileIsReadAtStartButCannotWidenThisStartsPathLimit) {
  // The built-in lookup, which answers -1 at once without a name server.
  ResetCoreParts();
  zvk_testing::SettingScope<int> cut(g_eventControlCutToCount, 100);
  zvk_testing::SettingScope<int> limit(g_maxAvailablePathLength, 186);
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("client_api_v1.set"),
                                     "; library settings\n"
                                     "CLIENT_API_EVENTCONTROLCUTTOCOUNT 3\n"
                                     "client_api_core_maxAvailablePathLength 10\n"));
  ASSERT_EQ(xRD::LibraryInit(dir_.path(), 1, "1", core_), 0);
  EXPECT_EQ(g_eventControlCutToCount.Value(), 3);
  EXPECT_EQ(g_maxAvailablePathLength.Value(), 10);

  int id = 0;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(core_->ObtainServiceIds(id, {"a@x.com"}), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return AsCore(core_)->GetQueuedEventCount() == 8; }));
  xRD::eEvents* batch = core_->EventsGet();
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->GetCount(), 3);
  core_->EventsRelease();
}

// Parts that record what the core hands them.
struct eRecorded {
  int app_type = 0;
  std::string version, service_name, login;
  int crash_reports = 0;
  int lookups = 0;
  bool resolver_stopped = false;
};

class eRecordingManager : public eClientManagerBase {
 public:
  explicit eRecordingManager(eRecorded& recorded) : recorded_(recorded) {}
  int ClientCreate(int app_type, const std::string& version, const std::string& service_name,
                   const std::string& login, xRD::eClient*& client) override {
    recorded_.app_type = app_type;
    recorded_.version = version;
    recorded_.service_name = service_name;
    recorded_.login = login;
    if (login == "refused") return -5;
    client = reinterpret_cast<xRD::eClient*>(this);
    return 0;
  }
  bool ClientRelease(xRD::eClient*& client) override {
    const bool ours = client == reinterpret_cast<xRD::eClient*>(this);
    if (ours) client = nullptr;
    return ours;
  }
  bool ClientDelete(int, const std::string&, const std::string& login) override {
    return login == "closed";
  }

 private:
  eRecorded& recorded_;
};

class eFailingCrashReporter : public eCrashReporterBase {
 public:
  int Init() override { return -4; }
  void Update() override {}
  void Stop() override {}
  int ReportCrash(const std::string&, const std::string&) override { return 0; }
};

class eRecordingResolver : public eServiceIdResolverBase {
 public:
  explicit eRecordingResolver(eRecorded& recorded) : recorded_(recorded) {}
  bool Start(eCore& core, int request_id, const eStrings& logins) override {
    ++recorded_.lookups;
    core.EventPost(new xRD::eEventResultServiceIds(
        request_id, 0,
        {xBase::eServiceIdResolveResult(logins.front(), "sid", xBase::eServiceIdResult(0))}));
    return true;
  }
  void Update() override {}
  void Stop() override { recorded_.resolver_stopped = true; }

 private:
  eRecorded& recorded_;
};

TEST_F(LibraryEntryTest, InstalledPartsReceiveTheCoreCalls) {
  eRecorded recorded;
  eCoreParts parts;
  parts.client_manager = [&](eCore&) { return std::make_unique<eRecordingManager>(recorded); };
  parts.service_id_resolver = [&](eCore&) {
    return std::make_unique<eRecordingResolver>(recorded);
  };
  SetCoreParts(parts);

  ASSERT_EQ(xRD::LibraryInit(dir_.path(), 1, "4.5", core_), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return core_->IsInitialized(); }));
  ASSERT_TRUE(AsCore(core_)->GetDeviceInfo()->IsValid());

  xRD::eClient* client = nullptr;
  EXPECT_EQ(core_->ClientCreate("Svc", "Alice", client), 0);
  EXPECT_NE(client, nullptr);
  EXPECT_EQ(recorded.app_type, 1);
  EXPECT_EQ(recorded.version, "4.5");
  EXPECT_EQ(recorded.service_name, "Svc");
  EXPECT_EQ(recorded.login, "Alice");
  EXPECT_TRUE(core_->ClientRelease(client));
  EXPECT_EQ(client, nullptr);
  EXPECT_EQ(core_->ClientCreate("Svc", "refused", client), -5);
  EXPECT_TRUE(core_->ClientDelete("Svc", "closed"));
  EXPECT_FALSE(core_->ClientDelete("Svc", "open"));

  // The built-in crash reporter checks the dump before anything else.
  EXPECT_EQ(core_->ReportCrash(dir_.Path("missing.dmp"), ""), -5);

  int id = -1;
  ASSERT_EQ(core_->ObtainServiceIds(id, {"a@x.com"}), 0);
  eCore* core = AsCore(core_);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return core->GetQueuedEventCount() == 2; }));
  xRD::eEvents* batch = core_->EventsGet();
  ASSERT_EQ(batch->GetCount(), 2);
  auto* answer = static_cast<const xRD::eEventResultServiceIds*>(batch->GetAt(0));
  ASSERT_EQ(answer->GetType(), xRD::EVENT_RESULT_SERVICE_IDS);
  EXPECT_EQ(answer->GetResult(), 0);
  ASSERT_EQ(answer->GetResults().size(), 1u);
  EXPECT_EQ(answer->GetResults()[0].emailLogin, "a@x.com");
  core_->EventsRelease();

  EXPECT_TRUE(xRD::LibraryDone(core_));
  EXPECT_EQ(recorded.lookups, 1);
  EXPECT_TRUE(recorded.resolver_stopped);
}

TEST_F(LibraryEntryTest, CrashFoldersThatCannotBeMadeLeaveTheCoreUninitializedForGood) {
  eCoreParts parts;
  parts.crash_reporter = [](eCore&) { return std::make_unique<eFailingCrashReporter>(); };
  SetCoreParts(parts);
  ASSERT_EQ(xRD::LibraryInit(dir_.path(), 1, "1", core_), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil(
      [&] { return core_->GetState() == xRD::CORE_STATE_INIT_FAILED; }));
  xRD::eClient* client = nullptr;
  EXPECT_EQ(core_->ClientCreate("svc", "alice", client), -6);
  EXPECT_EQ(core_->ReportCrash(dir_.Path("x"), ""), -6);
  EXPECT_EQ(eCore::StateName(xRD::CORE_STATE_INIT_FAILED), "UNKNOWN(2)");
  // Service-id lookups still run in this state.
  int id = -1;
  EXPECT_EQ(core_->ObtainServiceIds(id, {"a@x.com"}), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return AsCore(core_)->GetQueuedEventCount() == 2; }));
}

TEST_F(LibraryEntryTest, ClientsWaitForTheBuiltInManagerOfLaterModules) {
  // The built-in stand-in, not the manager this library installs at load.
  ResetCoreParts();
  ASSERT_EQ(xRD::LibraryInit(dir_.path(), 1, "1", core_), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return core_->IsInitialized(); }));
  xRD::eClient* client = nullptr;
  EXPECT_EQ(core_->ClientCreate("svc", "alice", client), -7);
  EXPECT_EQ(client, nullptr);
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("app.dmp"), "dump"));
  // The dump is readable but cannot be sent yet: it stays, nothing is claimed.
  EXPECT_EQ(core_->ReportCrash(dir_.Path("app.dmp"), "desc"), -4);
  EXPECT_TRUE(eFileName::Exists(dir_.Path("app.dmp"), 0));
}

}  // namespace
}  // namespace xClientAPI
