// The transport's settings are registered under their keys with their types
// and defaults, and can be found by name in any letter case.
#include <gtest/gtest.h>

#include <string>

#include "transport_tcp/tcp_settings.h"

namespace {

// Looks each setting up by its key instead of its variable, so a misspelt key or a changed type
// fails here, as does a changed default. A new int or float setting needs just a row in the
// matching table.
TEST(TransportSettingsTest, RegisteredWithTheirDefaults) {
  struct IntCase {
    const char* key;
    int value;
  };
  const IntCase ints[] = {
      {"zvk_transport_tcp_threadSingleIdleTime", 100},
      {"zvk_transport_tcp_threadSingleSelectTimeout", 10},
      {"zvk_transport_tcp_threadSingleSelectTimeoutShort", 1},
      {"zvk_transport_tcp_threadIdleTime", 50},
      {"zvk_transport_tcp_threadSelectTimeout", 10},
      {"zvk_transport_tcp_threadSelectTimeoutShort", 1},
      {"zvk_transport_tcp_serverConnectionsUpdateCountMax", 1000},
      {"zvk_transport_tcp_listenerAcceptPeriod", 10000},
      {"zvk_transport_tcp_clientsManagerItemsUpdateCountMax", 100},
      {"zvk_transport_tcp_msgProcessorOneTimeLimit", 10},
      {"zvk_transport_tcp_msgLogLevel", 1},
      {"zvk_transport_tcp_msgFrameSizeMax", 16 * 1024 * 1024},
      {"zvk_transport_tcp_msgFrameSizeMaxBeforeChannel", 64 * 1024},
      {"zvk_transport_tcp_receiveBufferedMax", 64 * 1024 * 1024},
  };
  for (const IntCase& c : ints) {
    eSet<int>* set = FindSetOf<int>(c.key);
    // ASSERT leaves the test before a null pointer is used below; the streamed key tells which row
    // failed.
    ASSERT_NE(set, nullptr) << c.key;
    EXPECT_EQ(set->Value(), c.value) << c.key;
    EXPECT_FALSE(set->IsCritical()) << c.key;
  }
  struct FloatCase {
    const char* key;
    float value;
  };
  // Exact comparison is sound for these floats, since 1.25, 10, 30 and 60 have exact binary forms.
  // A default such as 0.1 would need the f suffix here too.
  const FloatCase floats[] = {
      {"zvk_transport_tcp_reconnectPeriod", 10.0f},
      {"zvk_transport_tcp_socketBufferIncomeUpdateSizePeriod", 60.0f},
      {"zvk_transport_tcp_socketBufferIncomeUpdateSizeRatio", 1.25f},
      {"zvk_transport_tcp_socketBufferOutcomeUpdateSizePeriod", 60.0f},
      {"zvk_transport_tcp_socketBufferOutcomeUpdateSizeRatio", 1.25f},
      {"zvk_transport_tcp_handshakeTimeout", 30.0f},
  };
  for (const FloatCase& c : floats) {
    eSet<float>* set = FindSetOf<float>(c.key);
    ASSERT_NE(set, nullptr) << c.key;
    EXPECT_EQ(set->Value(), c.value) << c.key;
  }
  eSet<bool>* change_log = FindSetOf<bool>("zvk_transport_tcp_transportStateChangeLog");
  ASSERT_NE(change_log, nullptr);
  EXPECT_TRUE(change_log->Value());
  // Compares addresses, so the lookup must return the very object the transport reads, not an
  // equal copy, and must ignore letter case.
  EXPECT_EQ(&xTCP::settings::g_msgProcessorOneTimeLimit,
            FindSetOf<int>("ZVK_TRANSPORT_TCP_MSGPROCESSORONETIMELIMIT"));
}

TEST(TransportSettingsTest, ValuesLoadedByNameAreSeenAtTheNextUse) {
  // 3 sets both bits of the log mask, 1 for ordinary messages and 2 for pings, and differs from
  // the default, so a load without effect would show.
  ASSERT_TRUE(SetupSetValue("zvk_transport_tcp_msgLogLevel", 3, false));
  EXPECT_EQ(xTCP::settings::g_msgLogLevel.Value(), 3);
  eSetBase::FindSet("zvk_transport_tcp_socketBufferIncomeUpdateSizeRatio")->LoadFromText("2.5");
  EXPECT_EQ(xTCP::settings::g_socketBufferIncomeUpdateSizeRatio.Value(), 2.5f);
  // The settings are global to the test process, so the defaults are put back for tests that run
  // later. The EXPECT checks above do not end the test on failure, so this still runs.
  xTCP::settings::g_msgLogLevel.Set(1);
  xTCP::settings::g_socketBufferIncomeUpdateSizeRatio.Set(1.25f);
}

}  // namespace
