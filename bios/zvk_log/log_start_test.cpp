// The start sequence of the logs as the service client library drives it:
// channels built during static initialisation, lines posted before the
// settings are loaded, the settings file, event 117, the main context with
// the prefix "client_api_" and the file sub-context in the data folder, and
// at the end ApplicationStop and eLogContext::Done.
//
// This runs in its own executable: the log context must not have seen event
// 117 before the test begins.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "zvk_log/log.h"
#include "zvk_log/log_context.h"
#include "zvk_log/log_dst_file.h"
#include "testing/temp_dir.h"
#include "zvk_base/error.h"
#include "zvk_base/hooks.h"
#include "zvk_base/set.h"
#include "zvk_base/set_loader.h"

// Channels of the process, as their owners define them.
ZVK_LOG_CHANNEL(g_log_main, "main", 3);
ZVK_LOG_CHANNEL(g_log_tcp, "transport_tcp", 0);
ZVK_LOG_CHANNEL(g_log_email, "email", 0);

namespace {

// The console sink of the service library: every console text goes to
// "main" at level 1, file slot to kind 1, view slot to kind 2.
class MainChannelSink : public xConsole::eOutputInterfaceBase {
 public:
  void WriteToFile(const std::string& text, int code) override { Send(text, LOG_DST_FILE); }
  void WriteToView(const std::string& text, int code) override { Send(text, LOG_DST_VIEW); }

 private:
  static void Send(const std::string& text, unsigned kind) {
    if (eLogContext::Get()->IsSettingsLoaded() &&
        (!xLog::IsLogsOn() || !g_log_main.IsLevelOn(1) ||
         (g_log_main.GetOptions().GetTypes() & kind) == 0)) {
      return;
    }
    g_log_main.Write(1, text, kind);
  }
};

std::vector<std::string> Lines(const std::string& path) {
  const std::string text = zvk_testing::ReadFile(path);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

mode_t Mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// [date][:fs:seconds:lt:milliseconds][channel]text
const std::regex kLine(
    R"(\[(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\]\[:fs:(\d+\.\d{3}):lt:(\d{4,})\]\[([a-z_]+)\](.*))");

TEST(LogStart, LinesHeldUntilConfiguredThenWrittenToTheMainLogFile) {
  zvk_testing::TempDir data;
  const std::string log_dir = data.path() + "/log/";
  ASSERT_FALSE(eLogContext::Get()->IsSettingsLoaded());

  // Before the settings are loaded every line waits, whatever "logs_on"
  // says and whatever its level: nothing is judged yet.
  SetupSetValue("logs_pending_lines_max", 6, false);
  EXPECT_FALSE(xLog::IsLogsOn());
  EXPECT_TRUE(g_log_main.IsOn(99));
  EXPECT_TRUE(g_log_main.Write(1, "early line one"));
  EXPECT_TRUE(g_log_main.Write(51, "early line too detailed"));
  EXPECT_TRUE(g_log_main.Write(1, "early line two"));
  EXPECT_TRUE(g_log_tcp.Write(5, "tcp early"));
  for (int i = 0; i < 9; ++i) g_log_email.Write(1, "email early " + std::to_string(i));
  EXPECT_EQ(g_log_main.GetPendingCount(), 3u);
  EXPECT_EQ(g_log_email.GetPendingCount(), 6u);  // held up to the bound ...
  EXPECT_EQ(g_log_email.GetDroppedCount(), 3u);  // ... the rest counted

  // The service library's start: console sink, process start, a few log
  // settings by name, the settings file, event 117, the main context.
  MainChannelSink sink;
  xConsole::SetOutputInterface(&sink);
  ApplicationStart();
  SetupSetValue("logs_on", true, false);
  SetupSetValue("log_transport_tcp_dst", eBinary(1), false);
  SetupSetValue("log_transport_tcp_lvl", 7, false);
  ASSERT_TRUE(zvk_testing::WriteFile(data.path() + "/client_api_v1.set",
                                     "; logs of this run\n"
                                     "log_main_file_paged 0\n"
                                     "log_email_dst 0b1\n"));
  eSetsLoader(false).Load(data.path() + "/client_api_v1.set");
  cmLog_SetsLoaded().Post();
  EXPECT_TRUE(eLogContext::Get()->IsSettingsLoaded());

  eLogContext::Get()->SetMain("client_api_", eLogDstTypes(LOG_DST_FILE));
  // The main channel's kinds were 3 (file and view); the process allows the
  // file only, and the setting itself now says so.
  EXPECT_EQ(GetSetValue<eBinary>("log_main_dst").value, 1u);
  EXPECT_EQ(g_log_main.GetPendingCount(), 2u);  // the level-51 line is gone

  auto files = MakeReferenced<eLogSubContextFile>(log_dir);
  eLogContext::Get()->SetSubContext(files.get());
  files = nullptr;
  EXPECT_EQ(g_log_main.GetPendingCount(), 0u);

  g_log_main.Write(1, "ready");
  g_log_main.Write(51, "too detailed now");
  g_log_tcp.Write(7, "tcp level seven");
  g_log_tcp.Write(8, "tcp level eight");
  xConsole::WarningS(__FILE__, __LINE__, "a console warning");

  // The main log: client_api_main.log (paging switched off by the file).
  const std::string main_path = log_dir + "client_api_main.log";
  const std::vector<std::string> lines = Lines(main_path);
  ASSERT_EQ(lines.size(), 4u) << zvk_testing::ReadFile(main_path);
  const char* texts[] = {"early line one", "early line two", "ready",
                         "a console warning (log_start_test.cpp, "};
  double previous_seconds = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, kLine)) << lines[i];
    EXPECT_EQ(match[9].str(), "main");
    EXPECT_EQ(match[10].str().rfind(texts[i], 0), 0u) << lines[i];
    const double seconds = std::stod(match[7].str());
    EXPECT_GE(seconds, previous_seconds);
    previous_seconds = seconds;
    if (i == 0) {
      EXPECT_EQ(match[8].str(), "0000");  // first line of the file
    }
  }
  // The date is UTC and today (give the clock a minute either way).
  {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[2], match, kLine));
    struct tm when = {};
    when.tm_year = std::stoi(match[1]) - 1900;
    when.tm_mon = std::stoi(match[2]) - 1;
    when.tm_mday = std::stoi(match[3]);
    when.tm_hour = std::stoi(match[4]);
    when.tm_min = std::stoi(match[5]);
    when.tm_sec = std::stoi(match[6]);
    const time_t stamp = timegm(&when);
    EXPECT_LE(std::labs(static_cast<long>(stamp - ::time(nullptr))), 60L);
  }
  // The early lines kept the seconds of the moment they were posted, which
  // came before the 100 ms pause of the process start.
  {
    std::smatch early, ready;
    ASSERT_TRUE(std::regex_match(lines[0], early, kLine));
    ASSERT_TRUE(std::regex_match(lines[2], ready, kLine));
    EXPECT_GE(std::stod(ready[7].str()) - std::stod(early[7].str()), 0.09);
  }

  // transport_tcp keeps the default paging: client_api_transport_tcp.log.0.last.
  const std::vector<std::string> tcp = Lines(log_dir + "client_api_transport_tcp.log.0.last");
  ASSERT_EQ(tcp.size(), 2u);
  EXPECT_NE(tcp[0].find("][transport_tcp]tcp early"), std::string::npos);
  EXPECT_NE(tcp[1].find("][transport_tcp]tcp level seven"), std::string::npos);

  // email: six lines were held, the rest counted and reported once.
  const std::vector<std::string> email = Lines(log_dir + "client_api_email.log.0.last");
  ASSERT_EQ(email.size(), 7u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(email[i].find("[email]email early " + std::to_string(i)), std::string::npos);
  }
  EXPECT_NE(email[6].find("[email]3 log lines were dropped while waiting for the log configuration"),
            std::string::npos)
      << email[6];
  EXPECT_EQ(g_log_email.GetDroppedCount(), 0u);

  // Log files hold account activity: private folder, private files.
  EXPECT_EQ(Mode(data.path() + "/log"), 0700u);
  EXPECT_EQ(Mode(main_path), 0600u);
  EXPECT_EQ(Mode(log_dir + "client_api_transport_tcp.log.0.last"), 0600u);

  // Shutdown: process stop hooks, sink removed, then the context ends. The
  // channels keep the destinations they have.
  ApplicationStop();
  xConsole::SetOutputInterface(nullptr);
  eLogContext::Get()->Done();
  EXPECT_FALSE(eLogContext::Get()->IsSettingsLoaded());
  EXPECT_FALSE(eLogContext::Get()->IsMainSet());
  EXPECT_EQ(eLogContext::Get()->FindSubContext(LOG_DST_FILE), nullptr);
  g_log_main.Write(1, "after done");
  EXPECT_EQ(Lines(main_path).size(), 5u);
  // The channels no longer follow the context: a new sub-context creates
  // no destination in them.
  zvk_testing::TempDir other;
  auto again = MakeReferenced<eLogSubContextFile>(other.path() + "/");
  eLogContext::Get()->SetSubContext(again.get());
  again = nullptr;
  g_log_main.Write(1, "still the old file");
  EXPECT_EQ(Lines(main_path).size(), 6u);
  EXPECT_FALSE(eFileName::Exists(other.path() + "/client_api_main.log"));
  eLogContext::Get()->UnsetSubContext(LOG_DST_FILE);

  // The next start of the process (a second client on another folder):
  // its settings are heard again, and from its main context on the channels
  // write into its own log folder only.
  zvk_testing::TempDir second;
  eLogContext::Get()->Reopen();
  cmLog_SetsLoaded().Post();
  EXPECT_TRUE(eLogContext::Get()->IsSettingsLoaded());
  eLogContext::Get()->SetMain("client_api_", eLogDstTypes(LOG_DST_FILE));
  auto next = MakeReferenced<eLogSubContextFile>(second.path() + "/");
  eLogContext::Get()->SetSubContext(next.get());
  next = nullptr;
  g_log_main.Write(1, "second start");
  EXPECT_EQ(Lines(main_path).size(), 6u);  // the first folder's file is left as it was
  const std::vector<std::string> second_lines = Lines(second.path() + "/client_api_main.log");
  ASSERT_EQ(second_lines.size(), 1u);
  EXPECT_NE(second_lines[0].find("second start"), std::string::npos) << second_lines[0];
  eLogContext::Get()->Done();
  eLogContext::Get()->UnsetSubContext(LOG_DST_FILE);
}

}  // namespace
