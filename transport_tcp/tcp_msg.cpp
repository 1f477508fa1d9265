// Message base classes.
#include "transport_tcp/tcp_msg.h"

#include "zvk_base/format.h"

namespace xTCP {

eMsg::~eMsg() = default;

std::string eMsg::GetLogText() const {
  std::string text;
  GetLogText(text);
  return text;
}

}  // namespace xTCP

namespace xDer {

void eMsg::GetLogText(std::string& text) const {
  text += (format("type/%1%") % GetName()).str();
}

}  // namespace xDer
