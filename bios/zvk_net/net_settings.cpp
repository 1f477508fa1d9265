// Registration of the socket layer's settings.
#include "net_settings.h"

namespace xNet {
namespace settings {

eSet<bool> socketQoSSet("zvk_net_socketQoSSet", false);
eSet<int> socketKeepAliveInterval("zvk_net_socketKeepAliveInterval", 500);
eSet<bool> socketKeepAliveSet("zvk_net_socketKeepAliveSet", true);
eSet<int> socketKeepAliveTime("zvk_net_socketKeepAliveTime", 10000);
eSet<bool> sslShowErrors("zvk_net_sslShowErrors", true);
eSet<int> socketCfgBufferRecv("zvk_net_socketCfgBufferRecv", 256000);
eSet<int> socketCfgBufferSend("zvk_net_socketCfgBufferSend", 256000);

eSet<std::string> sslCAFile("zvk_net_sslCAFile", std::string());
eSet<std::string> sslServiceCAFile("zvk_net_sslServiceCAFile", std::string());
eSet<std::string> sslServicePinSha256("zvk_net_sslServicePinSha256", std::string());

}  // namespace settings
}  // namespace xNet
