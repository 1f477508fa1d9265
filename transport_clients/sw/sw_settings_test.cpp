// The twenty settings: names, types and defaults, and a settings file that
// changes them by name.
#include "sw/sw_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"
#include "zvk_base/set_loader.h"

namespace xTransportClientSW {
namespace {

// The settings are checked from two sides: a table of expected keys, types and defaults is looked
// up by name, and a settings file is loaded over them. Both tests work on the same process-wide
// eSet objects. The second therefore puts back what it changed; left at 30 and 7, those two
// settings would fail the first test whenever it ran later.
struct eDefault {
  const char* key;
  // Chooses between FindSetOf<float> and FindSetOf<int>, and with it the kind of comparison.
  bool is_float;
  // Holds the int defaults too; a float is exact for whole numbers up to 16777216, so 86400
  // survives the cast back to int.
  float value;
};

const eDefault kDefaults[] = {
    {"transport_client_sw_transportPingPeriod", true, 15.0f},
    {"transport_client_sw_transportSWServerReconnectPeriod", true, 15.0f},
    {"transport_client_sw_transportSWServerThreadBouncePeriod", true, 100.0f},
    {"transport_client_sw_transportSWServerThreadSleepPeriod", false, 20},
    {"transport_client_sw_rsaKeyStorageKeyExpirationPeriod", false, 86400},
    {"transport_client_sw_rsaKeyStorageReserveKeysCount", false, 1000},
    {"transport_client_sw_transportClientThreadBouncePeriod", true, 100.0f},
    {"transport_client_sw_transportClientThreadMaxSize", false, 50},
    {"transport_client_sw_transportClientThreadSleepPeriod", false, 20},
    {"transport_client_sw_transportClientThreadsLoadToStartNew", true, 0.8f},
    {"transport_client_sw_transportClientThreadsMaxCount", false, 20},
    {"transport_client_sw_sessionClientAlivePeriod", true, 86400.0f},
    {"transport_client_sw_sessionClientConnectingPeriod", true, 180.0f},
    {"transport_client_sw_rsaKeyGenCountForRequestsProcess", false, 100},
    {"transport_client_sw_rsaKeyGenCountMax", false, 100},
    {"transport_client_sw_rsaKeyGenCountMin", false, 30},
    {"transport_client_sw_rsaKeyGenThreadSuspendedLifeTimeMS", true, 1000.0f},
    {"transport_client_sw_rsaKeyGenThreadsCheckPeriodSec", true, 5.0f},
    {"transport_client_sw_rsaKeyGenThreadsCountMax", false, 2},
    {"transport_client_sw_rsaKeyGenThreadsCountMin", false, 1},
};

TEST(SwSettings, TwentySettingsWithTheirTypesAndDefaults) {
  // Counts the rows of the table, not the registered settings: a new setting needs a row here and
  // a new total.
  ASSERT_EQ(std::size(kDefaults), 20u);
  for (const eDefault& d : kDefaults) {
    SCOPED_TRACE(d.key);
    if (d.is_float) {
      eSet<float>* set = FindSetOf<float>(d.key);
      // Stops the test at a key that is not found, because the pointer is dereferenced next.
      ASSERT_NE(set, nullptr);
      EXPECT_FLOAT_EQ(set->Value(), d.value);
    } else {
      eSet<int>* set = FindSetOf<int>(d.key);
      ASSERT_NE(set, nullptr);
      EXPECT_EQ(set->Value(), static_cast<int>(d.value));
    }
  }
  // Reads through the variable instead of the key, which shows that the global and the registered
  // setting are the same object.
  EXPECT_FLOAT_EQ(g_transportPingPeriod, 15.0f);
}

TEST(SwSettings, ASettingsFileChangesThemByNameIgnoringCase) {
  zvk_testing::TempDir dir;
  const std::string file = dir.Path("client_api_v1.set");
  // Three kinds of line: a comment starting with a semicolon, a key in its own spelling, and a key
  // all in capitals.
  ASSERT_TRUE(zvk_testing::WriteFile(file,
                                     "; reconnect slower\n"
                                     "transport_client_sw_transportSWServerReconnectPeriod 30\n"
                                     "TRANSPORT_CLIENT_SW_RSAKEYGENCOUNTMIN 7\n"));
  eSetsLoader loader(true);
  loader.Load(file);
  EXPECT_FLOAT_EQ(g_transportSWServerReconnectPeriod, 30.0f);
  EXPECT_EQ(g_rsaKeyGenCountMin.Value(), 7);
  // A setting the file does not mention keeps its default.
  EXPECT_FLOAT_EQ(g_transportPingPeriod, 15.0f);
  // The EXPECT checks above do not end the test when they fail, so the defaults are restored in
  // that case too.
  g_transportSWServerReconnectPeriod.Set(15.0f);
  g_rsaKeyGenCountMin.Set(30);
}

}  // namespace
}  // namespace xTransportClientSW
