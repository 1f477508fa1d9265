// The ping sender.
#include "tcp_ping_sender.h"

#include "platform/counter.h"
#include "tcp_system_msgs.h"

namespace xTCP {

ePingSender::ePingSender(float period) : period_(period) {}

ePingSender::~ePingSender() { Detach(); }

int64_t ePingSender::Now() { return platform::PerformanceCounter(); }

int64_t ePingSender::DeadlineFrom(int64_t now) const {
  const float ticks = static_cast<float>(platform::PerformanceFrequency()) * period_;
  const int64_t deadline = now + static_cast<int64_t>(ticks);
  return deadline != 0 ? deadline : 1;
}

bool ePingSender::Attach(eMsgProcessorBase* processor) {
  Detach();
  if (processor == nullptr) return false;
  ping_ = MakePingMsg();
  if (ping_ == nullptr) return false;
  processor->Capture();
  processor_ = processor;
  processor_->SetPingSender(this);
  return true;
}

void ePingSender::Detach() {
  deadline_ = 0;
  eMsgProcessorBase* processor = processor_;
  processor_ = nullptr;
  eMsg* ping = ping_;
  ping_ = nullptr;
  if (processor != nullptr) {
    processor->SetPingSender(nullptr);
    processor->Release();
  }
  if (ping != nullptr) ping->Release();
}

void ePingSender::Start(int64_t now) {
  deadline_ = period_ > 0.0f ? DeadlineFrom(now) : 0;
}

void ePingSender::Postpone(int64_t now) {
  if (deadline_ != 0) deadline_ = DeadlineFrom(now);
}

void ePingSender::Update(int64_t now) {
  if (deadline_ == 0 || now < deadline_) return;
  if (processor_ != nullptr && ping_ != nullptr) processor_->Send(ping_);
  // Send postpones through the processor; the deadline moves on either way.
  if (deadline_ != 0) deadline_ = DeadlineFrom(now);
}

}  // namespace xTCP

namespace xDer {

xTCP::eMsg* ePingSender::MakePingMsg() { return CreateSystemMsg(M_SYSTEM_PING); }

}  // namespace xDer
