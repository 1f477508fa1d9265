// The ping sender.
#include "transport_tcp/tcp_ping_sender.h"

#include "platform/counter.h"
#include "transport_tcp/tcp_system_msgs.h"

#include <utility>

namespace xTCP {

ePingSender::ePingSender(float period) : period_(period) {}

ePingSender::~ePingSender() { Detach(); }

int64_t ePingSender::Now() { return platform::PerformanceCounter(); }

int64_t ePingSender::DeadlineFrom(int64_t now) const {
  const float ticks = static_cast<float>(platform::PerformanceFrequency()) * period_.load();
  const int64_t deadline = now + static_cast<int64_t>(ticks);
  return deadline != 0 ? deadline : 1;
}

bool ePingSender::Attach(eMsgProcessorBase* processor) {
  Detach();
  if (processor == nullptr) return false;
  ping_ = AdoptRef(MakePingMsg());
  if (ping_ == nullptr) return false;
  processor_ = eReferencedHolder<eMsgProcessorBase>(processor);
  processor_->SetPingSender(this);
  return true;
}

void ePingSender::Detach() {
  deadline_.store(0);
  // Taken out first: the processor's SetPingSender may end in a call back
  // to this sender. Both are released at the end of the scope.
  const eReferencedHolder<eMsg> ping = std::move(ping_);
  const eReferencedHolder<eMsgProcessorBase> processor = std::move(processor_);
  if (processor != nullptr) processor->SetPingSender(nullptr);
}

void ePingSender::Start(int64_t now) {
  deadline_.store(period_.load() > 0.0f ? DeadlineFrom(now) : 0);
}

void ePingSender::MoveOnIfRunning(int64_t now) {
  int64_t current = deadline_.load();
  while (current != 0 && !deadline_.compare_exchange_weak(current, DeadlineFrom(now))) {
  }
}

void ePingSender::Postpone(int64_t now) { MoveOnIfRunning(now); }

void ePingSender::Update(int64_t now) {
  const int64_t deadline = deadline_.load();
  if (deadline == 0 || now < deadline) return;
  if (processor_ != nullptr && ping_ != nullptr) processor_->Send(ping_.get());
  // Send postpones through the processor; the deadline moves on either way.
  MoveOnIfRunning(now);
}

}  // namespace xTCP

namespace xDer {

xTCP::eMsg* ePingSender::MakePingMsg() { return CreateSystemMsg(M_SYSTEM_PING); }

}  // namespace xDer
