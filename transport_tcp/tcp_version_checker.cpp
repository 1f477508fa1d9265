// The protocol-version check.
#include "tcp_version_checker.h"

#include "tcp_system_msgs.h"

namespace xTCP {

eVersionChecker::~eVersionChecker() { Detach(); }

void eVersionChecker::Attach(eMsgProcessorBase* processor) {
  if (processor == processor_) return;
  if (processor != nullptr) processor->Capture();
  Detach();
  processor_ = processor;
}

void eVersionChecker::Detach() {
  eMsgProcessorBase* processor = processor_;
  processor_ = nullptr;
  if (processor != nullptr) processor->Release();
}

void eVersionChecker::Start() {
  if (IsDone()) return;
  bool sent = false;
  if (processor_ != nullptr) {
    eMsg* msg = MakeVersionMsg(GetVersion());
    if (msg != nullptr) {
      sent = processor_->Send(msg);
      msg->Release();
    }
  }
  if (!sent) {
    state_ = STATE_FAILED;
    return;
  }
  state_ = state_ == STATE_RECEIVED ? STATE_AGREED : STATE_SENT;
}

void eVersionChecker::OnMessage(const eMsg* msg) {
  if (IsDone()) return;
  if (msg == nullptr || !IsVersionOk(msg, GetVersion())) {
    state_ = STATE_FAILED;
    return;
  }
  state_ = state_ == STATE_SENT ? STATE_AGREED : STATE_RECEIVED;
}

}  // namespace xTCP

namespace xDer {

xTCP::eMsg* eVersionChecker::MakeVersionMsg(int32_t version) {
  eMsg* msg = CreateSystemMsg(M_SYSTEM_PROTOCOL_VERSION);
  auto* announcement = dynamic_cast<eMsgSystemProtocolVersion*>(msg);
  if (announcement == nullptr) {
    if (msg != nullptr) msg->Release();
    return nullptr;
  }
  announcement->version = version;
  return announcement;
}

bool eVersionChecker::IsVersionOk(const xTCP::eMsg* msg, int32_t version) const {
  if (msg == nullptr || msg->GetType() != M_SYSTEM_PROTOCOL_VERSION) return false;
  const auto* announcement = dynamic_cast<const eMsgSystemProtocolVersion*>(msg);
  return announcement != nullptr && announcement->version == version;
}

}  // namespace xDer
