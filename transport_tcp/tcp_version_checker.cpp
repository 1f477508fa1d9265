// The protocol-version check.
#include "transport_tcp/tcp_version_checker.h"

#include "transport_tcp/tcp_system_msgs.h"

#include <utility>

namespace xTCP {

eVersionChecker::~eVersionChecker() { Detach(); }

void eVersionChecker::Attach(eMsgProcessorBase* processor) {
  if (processor == processor_.get()) return;
  processor_ = eReferencedHolder<eMsgProcessorBase>(processor);
}

void eVersionChecker::Detach() {
  // Emptied before the release, so a call back during it sees none.
  const eReferencedHolder<eMsgProcessorBase> processor = std::move(processor_);
}

void eVersionChecker::Start() {
  if (IsDone()) return;
  bool sent = false;
  if (processor_ != nullptr) {
    const eReferencedHolder<eMsg> msg = AdoptRef(MakeVersionMsg(GetVersion()));
    if (msg != nullptr) sent = processor_->Send(msg.get());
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
  eReferencedHolder<eMsg> msg = AdoptRef(CreateSystemMsg(M_SYSTEM_PROTOCOL_VERSION));
  auto* announcement = dynamic_cast<eMsgSystemProtocolVersion*>(msg.get());
  if (announcement == nullptr) return nullptr;
  announcement->version = version;
  return static_cast<eMsgSystemProtocolVersion*>(msg.release());  // the caller's reference
}

bool eVersionChecker::IsVersionOk(const xTCP::eMsg* msg, int32_t version) const {
  if (msg == nullptr || msg->GetType() != M_SYSTEM_PROTOCOL_VERSION) return false;
  const auto* announcement = dynamic_cast<const eMsgSystemProtocolVersion*>(msg);
  return announcement != nullptr && announcement->version == version;
}

}  // namespace xDer
