// The library's settings: each key registered once with its default, the
// address lists, and what one start writes into the "main" log (the settings
// file's unknown keys and the core's state changes).
//
// The log context of a process is ended by LibraryDone for good, so only one
// test of this file starts the library.
#include "client_api/client_api_settings.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "client_api/client_api_entry.h"
#include "client_api/internal/client_api_test_support.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"

namespace xClientAPI {
namespace {

// How many registered settings have this key.
int RegistrationCount(const char* key) {
  using eRegistry = eEntry<eSetType, SET_REGISTRATION>;
  std::lock_guard<std::mutex> guard(eRegistry::eDef::Lock());
  int count = 0;
  for (eRegistry* entry = eRegistry::eDef::Get(); entry != nullptr; entry = entry->GetNext()) {
    if (IsEqualEntryName(entry->GetName(), key)) ++count;
  }
  return count;
}

TEST(LibrarySettingsTest, EveryKeyIsRegisteredOnceWithItsDefault) {
  struct eCase {
    const char* key;
    eSetType type;
    std::string default_text;  // int, string and eBinary settings
    float default_float;       // float settings
  };
  const std::vector<eCase> cases = {
      {"client_api_core_maxAvailablePathLength", SET_TYPE_INT, "186", 0},
      {"client_api_core_requestMaxCountAtOnce", SET_TYPE_INT, "10", 0},
      {"client_api_core_threadBouncePeriodBeforeSleep", SET_TYPE_FLOAT, "", 1000.0f},
      {"client_api_coreThreadPoolLimit", SET_TYPE_INT, "50", 0},
      {"client_api_core_threadSleepPeriod", SET_TYPE_INT, "20", 0},
      {"client_api_clientManagerMaxClients", SET_TYPE_INT, "20", 0},
      {"client_api_deviceIdLength", SET_TYPE_INT, "64", 0},
      {"client_api_eventControlCutToCount", SET_TYPE_INT, "100", 0},
      {"service_id_resolver_controlTransportNSCloseTimeout", SET_TYPE_FLOAT, "", 2.0f},
      {"client_api_crash_report_actionMaxChunkSize", SET_TYPE_INT, "1048576", 0},
      {"client_api_crash_report_controlTransportCGCloseTimeout", SET_TYPE_FLOAT, "", 2.0f},
      {"client_api_crash_report_moduleVersion", SET_TYPE_STRING, "1.4.100.20", 0},
      {"client_api_clientRequestMaxCountAtOnce", SET_TYPE_INT, "10", 0},
      {"client_api_clientResourceBufferSizeMax", SET_TYPE_INT, "104857600", 0},
      {"client_api_clientThreadBouncePeriodBeforeSleep", SET_TYPE_FLOAT, "", 1000.0f},
      {"client_api_clientThreadSleepPeriod", SET_TYPE_INT, "20", 0},
      {"client_api_clientDescTmpCachePath", SET_TYPE_STRING, "cache", 0},
      {"client_api_loby_controlTransportSWCloseTimeout", SET_TYPE_FLOAT, "", 2.0f},
      {"client_api_resource_impl_fileExt", SET_TYPE_STRING, ".res", 0},
      {"client_api_cryptoStorageStreamStartTimeout", SET_TYPE_FLOAT, "", 2.0f},
      {"client_api_cryptoStorageThreadBouncePeriod", SET_TYPE_FLOAT, "", 20.0f},
      {"client_api_cryptoStorageThreadMaxSize", SET_TYPE_INT, "5", 0},
      {"client_api_cryptoStorageThreadSleepPeriod", SET_TYPE_INT, "300", 0},
      {"client_api_cryptoStorageThreadsLoadToStartNew", SET_TYPE_FLOAT, "", 0.7f},
      {"client_api_cryptoStorageThreadsMaxCount", SET_TYPE_INT, "0", 0},
      {"client_api_lobby_action_auth_waitForAuthSetTimeout", SET_TYPE_INT, "120", 0},
      {"client_api_control_operation_obtain_address_sw_waitConnectinTime", SET_TYPE_INT, "120", 0},
      {"client_api_resourceOperationDownloadingCFSBuffersPoolAutoExpandStepSize", SET_TYPE_INT,
       "5", 0},
      {"client_api_resourceOperationDownloadingCFSBuffersPoolInitialSize", SET_TYPE_INT, "0", 0},
      {"log_main_dst", SET_TYPE_BINARY, "3", 0},
      {"log_main_lvl", SET_TYPE_INT, "50", 0},
      {"log_main_writeTime", SET_TYPE_BOOL, "1", 0},
      {"log_main_file_append", SET_TYPE_BOOL, "1", 0},
      {"log_main_file_paged", SET_TYPE_BOOL, "1", 0},
      {"log_main_file_lvl", SET_TYPE_INT, "50", 0},
      {"log_main_file_writeTime", SET_TYPE_BOOL, "1", 0},
      {"log_main_db_lvl", SET_TYPE_INT, "50", 0},
      {"log_main_db_writeTime", SET_TYPE_BOOL, "1", 0},
      {"log_main_view_lvl", SET_TYPE_INT, "50", 0},
      {"log_main_view_writeTime", SET_TYPE_BOOL, "1", 0},
  };
  for (const eCase& c : cases) {
    EXPECT_EQ(RegistrationCount(c.key), 1) << c.key;
    eSetBase* set = eSetBase::FindSet(c.key);
    ASSERT_NE(set, nullptr) << c.key;
    EXPECT_EQ(set->GetType(), c.type) << c.key;
    EXPECT_FALSE(set->IsCritical()) << c.key;
    if (c.type == SET_TYPE_FLOAT) {
      EXPECT_FLOAT_EQ(FindSetOf<float>(c.key)->Value(), c.default_float) << c.key;
    } else {
      EXPECT_EQ(set->ValueText(), c.default_text) << c.key;
    }
  }
  // The two address lists default to reserved names on their ports.
  for (const auto& [key, port] : {std::pair<const char*, const char*>{
                                      "client_api_lobby_operation_obtain_address_locator_addressNS",
                                      ":3001"},
                                  {"client_api_client_report_controlAddressCG", ":3004"}}) {
    EXPECT_EQ(RegistrationCount(key), 1) << key;
    const std::string value = FindSetOf<std::string>(key)->Value();
    ASSERT_GT(value.size(), 5u) << key;
    EXPECT_EQ(value.substr(value.size() - 5), port) << key;
    EXPECT_EQ(value.find(';'), std::string::npos) << key;
  }
}

TEST(LibrarySettingsTest, AddressListIsSplitOnceAndKeptUntilItGaveNothing) {
  eSet<std::string> setting("client_api_test_addressList", "a.example:1;b.example:2;;c:3");
  eAddressList list(setting);
  EXPECT_EQ(list.Get(), (eStrings{"a.example:1", "b.example:2", "c:3"}));
  // Once filled, a changed setting does not reach the list.
  setting.Set("x:9");
  EXPECT_EQ(list.Get(), (eStrings{"a.example:1", "b.example:2", "c:3"}));
  list.Reset();
  EXPECT_EQ(list.Get(), (eStrings{"x:9"}));

  // A value without an address leaves the list empty, so the next read
  // splits the value again.
  eSet<std::string> empty_setting("client_api_test_addressListEmpty", ";;");
  eAddressList empty(empty_setting);
  EXPECT_TRUE(empty.Get().empty());
  empty_setting.Set("y:1");
  EXPECT_EQ(empty.Get(), (eStrings{"y:1"}));
}

TEST(LibrarySettingsTest, StartLogsUnknownKeysAndTheStatesOfAClosingBeforeTheFirstStep) {
  zvk_testing::TempDir dir;
  zvk_testing::SettingScope<int> max_clients(g_clientManagerMaxClients, 20);
  zvk_testing::ConsoleCapture console;
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("client_api_v1.set"),
                                     "client_api_clientManagerMaxClients 1\n"
                                     "zvk_no_such_setting 5\n"));
  client_api_test::CoreGate gate;
  xRD::iCore* core = nullptr;
  ASSERT_EQ(xRD::LibraryInit(dir.path(), 1, "1", core), 0);
  gate.SetCore(core);
  EXPECT_EQ(g_clientManagerMaxClients.Value(), 1);
  EXPECT_TRUE(xRD::LibraryDone(core));

  const std::string log = client_api_test::MainLog(dir.path());
  EXPECT_NE(log.find("Undefined set \"zvk_no_such_setting\""), std::string::npos) << log;
  EXPECT_NE(log.find("[main]"), std::string::npos) << log;
  EXPECT_NE(log.find("[eCore] State changed (INITIALIZING_START->CLOSING_START)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[eCore] State changed (CLOSING_START->CLOSING_PROCESS)"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("INITIALIZED"), std::string::npos) << log;
  // While the core lived, console texts went to its log, not to the sink of
  // before; the last change comes after the sink was handed back.
  EXPECT_FALSE(console.Has("Undefined set"));
  EXPECT_TRUE(console.Has("[eCore] State changed (CLOSING_PROCESS->CLOSED)"));
}

}  // namespace
}  // namespace xClientAPI
