// Registration of the socket layer's settings.
#include "zvk_net/net_settings.h"

namespace xNet {
namespace settings {

eSet<bool> g_socketQoSSet("zvk_net_socketQoSSet", false);
eSet<int> g_socketKeepAliveInterval("zvk_net_socketKeepAliveInterval", 500);
eSet<bool> g_socketKeepAliveSet("zvk_net_socketKeepAliveSet", true);
eSet<int> g_socketKeepAliveTime("zvk_net_socketKeepAliveTime", 10000);
eSet<bool> g_sslShowErrors("zvk_net_sslShowErrors", true);
eSet<int> g_socketCfgBufferRecv("zvk_net_socketCfgBufferRecv", 256000);
eSet<int> g_socketCfgBufferSend("zvk_net_socketCfgBufferSend", 256000);

eSet<std::string> g_sslCAFile("zvk_net_sslCAFile", std::string());
eSet<std::string> g_sslServiceCAFile("zvk_net_sslServiceCAFile", std::string());
eSet<std::string> g_sslServicePinSha256("zvk_net_sslServicePinSha256", std::string());

}  // namespace settings
}  // namespace xNet
