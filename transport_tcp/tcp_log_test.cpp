// The transport log: the channel "transport_tcp" written through a view
// destination, the per-message lines, the message log bits against
// "zvk_transport_tcp_msgLogLevel", levels and the empty default destination.
//
// The log context is process-wide; this executable sets it up once (settings
// loaded, every kind allowed) and gives each test a fresh view.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "zvk_log/log.h"
#include "zvk_log/log_context.h"
#include "transport_tcp/internal/tcp_log.h"
#include "transport_tcp/tcp_settings.h"
#include "transport_tcp/tcp_system_msgs.h"
#include "testing/log_environment.h"
#include "testing/setting_scope.h"
#include "testing/tcp_test_protocol.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new zvk_testing::LogEnvironment);

class TransportLogTest : public ::testing::Test {
 protected:
  void TearDown() override { eLogContext::Get()->UnsetSubContext(LOG_DST_VIEW); }

  // A view destination writing into `view_`.
  void SetView() {
    const eReferencedHolder<eLogSubContextView> sub = MakeReferenced<eLogSubContextView>(&view_);
    eLogContext::Get()->SetSubContext(sub.get());
  }

  // The lines written, each from the channel tag on.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(view_.str());
    std::string line;
    while (std::getline(in, line)) {
      const size_t tag = line.find("[transport_tcp]");
      EXPECT_NE(tag, std::string::npos) << line;
      if (tag != std::string::npos) lines.push_back(line.substr(tag));
    }
    return lines;
  }

  static xTCP::eMsg* Version(int32_t v) {
    auto* msg = static_cast<xDer::eMsgSystemProtocolVersion*>(
        xDer::CreateSystemMsg(xDer::M_SYSTEM_PROTOCOL_VERSION));
    msg->version = v;
    return msg;
  }

  std::ostringstream view_;
};

TEST_F(TransportLogTest, TheChannelAndItsElevenSettings) {
  EXPECT_EQ(xTCP::LogChannel().GetName(), "transport_tcp");
  EXPECT_EQ(GetSetValue<eBinary>("log_transport_tcp_dst").value, 0u);
  for (const char* name : {"log_transport_tcp_lvl", "log_transport_tcp_file_lvl",
                           "log_transport_tcp_db_lvl", "log_transport_tcp_view_lvl"}) {
    EXPECT_EQ(GetSetValue<int>(name), 50) << name;
  }
  for (const char* name :
       {"log_transport_tcp_writeTime", "log_transport_tcp_file_append",
        "log_transport_tcp_file_paged", "log_transport_tcp_file_writeTime",
        "log_transport_tcp_db_writeTime", "log_transport_tcp_view_writeTime"}) {
    EXPECT_TRUE(GetSetValue<bool>(name)) << name;
  }
  EXPECT_EQ(xTCP::eLog::Instance(), xTCP::eLog::Instance());
}

TEST_F(TransportLogTest, WithTheDefaultEmptyDestinationNothingIsWritten) {
  SetView();
  const eReferencedHolder<xTCP::eMsg> msg = AdoptRef(Version(2));
  for (int level : {1, 2, 50}) {
    xTCP::eLog::Instance()->Write(level, "a line");
    xTCP::eLog::Instance()->LogMessage(level, xTCP::MSG_LOG_SEND, "SW", 1, "1.2.3.4:5", msg.get());
  }
  EXPECT_EQ(view_.str(), "");
}

TEST_F(TransportLogTest, MessageLinesOfEveryKind) {
  zvk_testing::SettingScope<eBinary> dst("log_transport_tcp_dst", eBinary(LOG_DST_VIEW));
  SetView();
  xTCP::eLog* log = xTCP::eLog::Instance();
  const eReferencedHolder<xTCP::eMsg> version = AdoptRef(Version(2));
  const eReferencedHolder<xDer::eMsgSystemSecret> sin = AdoptRef(static_cast<xDer::eMsgSystemSecret*>(
      xDer::CreateSystemMsg(xDer::M_SYSTEM_CRYPTO_CHANNEL_SIN)));
  sin->secret = std::string(400, 'c');
  const eReferencedHolder<tcp_test::eMsgTestNote> note = MakeReferenced<tcp_test::eMsgTestNote>();
  note->id = 4;
  note->text = "%1% stays";
  log->LogMessage(2, xTCP::MSG_LOG_SEND, "SW", 7, "127.0.0.1:3001", version.get());
  log->LogMessage(2, xTCP::MSG_LOG_RECV, "SW", 7, "127.0.0.1:3001", sin.get());
  log->LogMessage(2, xTCP::MSG_LOG_SKIP, "DG", 12, "10.1.2.3:443", note.get());
  log->LogMessage(2, 9, "DG", 12, "10.1.2.3:443", note.get());
  log->LogMessage(2, xTCP::MSG_LOG_SEND, "DG", 12, "10.1.2.3:443", nullptr);
  log->Write(1, "[SW][7][127.0.0.1:3001] version check failed");
  const std::vector<std::string> expected = {
      "[transport_tcp][SW][7][127.0.0.1:3001] send (type/M_SYSTEM_PROTOCOL_VERSION, version/2)",
      "[transport_tcp][SW][7][127.0.0.1:3001] recv (type/M_SYSTEM_CRYPTO_CHANNEL_SIN, secret/1)",
      "[transport_tcp][DG][12][10.1.2.3:443] skip (type/M_TEST_NOTE, id/4, text/%1% stays)",
      "[transport_tcp][DG][12][10.1.2.3:443] 9 (type/M_TEST_NOTE, id/4, text/%1% stays)",
      "[transport_tcp][SW][7][127.0.0.1:3001] version check failed",
  };
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(view_.str().find("cccc"), std::string::npos);  // never the secret
}

TEST_F(TransportLogTest, PingsNeedBit2OfTheMessageLogLevel) {
  zvk_testing::SettingScope<eBinary> dst("log_transport_tcp_dst", eBinary(LOG_DST_VIEW));
  SetView();
  const eReferencedHolder<xTCP::eMsg> ping = AdoptRef(xDer::CreateSystemMsg(xDer::M_SYSTEM_PING));
  const eReferencedHolder<xTCP::eMsg> version = AdoptRef(Version(2));
  struct Case {
    int mask;
    bool ping, version;
  };
  const Case cases[] = {{1, false, true}, {3, true, true}, {2, true, false}, {0, false, false}};
  for (const Case& c : cases) {
    view_.str("");
    zvk_testing::SettingScope<int> mask("zvk_transport_tcp_msgLogLevel", c.mask);
    xTCP::eLog::Instance()->LogMessage(2, xTCP::MSG_LOG_RECV, "SW", 1, "127.0.0.1:1", ping.get());
    xTCP::eLog::Instance()->LogMessage(2, xTCP::MSG_LOG_RECV, "SW", 1, "127.0.0.1:1", version.get());
    std::vector<std::string> expected;
    if (c.ping) expected.push_back("[transport_tcp][SW][1][127.0.0.1:1] recv (type/M_SYSTEM_PING)");
    if (c.version) {
      expected.push_back(
          "[transport_tcp][SW][1][127.0.0.1:1] recv (type/M_SYSTEM_PROTOCOL_VERSION, version/2)");
    }
    EXPECT_EQ(Lines(), expected) << "mask " << c.mask;
  }
}

TEST_F(TransportLogTest, LevelsAndTheGlobalSwitch) {
  zvk_testing::SettingScope<eBinary> dst("log_transport_tcp_dst", eBinary(LOG_DST_VIEW));
  zvk_testing::SettingScope<int> level("log_transport_tcp_lvl", 1);
  SetView();  // the destination takes the channel's level when it is made
  xTCP::eLog* log = xTCP::eLog::Instance();
  EXPECT_TRUE(log->IsLevelOn(1));
  EXPECT_FALSE(log->IsLevelOn(51));  // above every destination's level
  const eReferencedHolder<xTCP::eMsg> version = AdoptRef(Version(2));
  log->LogMessage(2, xTCP::MSG_LOG_SEND, "SW", 1, "127.0.0.1:1", version.get());
  log->Write(2, "traffic");
  log->Write(1, "failure");
  {
    zvk_testing::SettingScope<bool> off("logs_on", false);
    EXPECT_FALSE(log->IsLevelOn(1));
    log->Write(1, "while off");
  }
  EXPECT_EQ(Lines(), std::vector<std::string>{"[transport_tcp]failure"});
}

TEST(TransportLogKindTest, KindNames) {
  EXPECT_STREQ(xTCP::eLog::KindName(0), "send");
  EXPECT_STREQ(xTCP::eLog::KindName(1), "recv");
  EXPECT_STREQ(xTCP::eLog::KindName(2), "skip");
  EXPECT_EQ(xTCP::eLog::KindName(3), nullptr);
  EXPECT_EQ(xTCP::eLog::KindName(-1), nullptr);
}

}  // namespace
