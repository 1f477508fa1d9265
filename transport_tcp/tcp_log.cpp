// The channel "transport_tcp" and the per-message lines.
#include "transport_tcp/internal/tcp_log.h"

#include "zvk_log/log.h"
#include "transport_tcp/tcp_settings.h"
#include "zvk_base/format.h"

ZVK_LOG_CHANNEL(g_log_transport_tcp, "transport_tcp", 0);

namespace xTCP {

namespace {

const char* const kKindNames[] = {"send", "recv", "skip"};

}  // namespace

::eLog& LogChannel() { return g_log_transport_tcp; }

eLog* eLog::Instance() {
  static eLog* const instance = new eLog;  // never destroyed: transport threads log at exit
  return instance;
}

bool eLog::IsLevelOn(int level) const { return g_log_transport_tcp.IsOn(level); }

void eLog::Write(int level, const std::string& text) const {
  if (!IsLevelOn(level)) return;
  g_log_transport_tcp.Write(level, text);
}

const char* eLog::KindName(int kind) {
  if (kind < 0 || kind >= static_cast<int>(sizeof kKindNames / sizeof kKindNames[0])) {
    return nullptr;
  }
  return kKindNames[kind];
}

void eLog::LogMessage(int level, int kind, const std::string& agentName, int connectionId,
                      const std::string& peerAddress, const eMsg* msg) const {
  if (msg == nullptr || !IsLevelOn(level)) return;
  if ((msg->GetLogLevel() & settings::g_msgLogLevel.Value()) == 0) return;
  const char* name = KindName(kind);
  std::string text;
  msg->GetLogText(text);
  format line("[%1%][%2%][%3%] %4% (%5%)");
  line % agentName % connectionId % peerAddress;
  if (name != nullptr) {
    line % name;
  } else {
    line % kind;
  }
  line % text;
  Write(level, line.str());
}

}  // namespace xTCP
