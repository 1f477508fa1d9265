// The connection: attaching and detaching its parts.
#include "transport_tcp/tcp_connection.h"

#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/tcp_msg_processor.h"
#include "transport_tcp/tcp_ping_sender.h"
#include "transport_tcp/tcp_session.h"
#include "transport_tcp/tcp_transport.h"
#include "transport_tcp/tcp_version_checker.h"
#include "transport_tcp/tcp_settings.h"
#include "platform/counter.h"

namespace xTCP {

// Binds one transport, message processor and session, plus optional helpers, into a connection
// that can be attached, run and detached repeatedly. Connect and AttachSocket link the parts
// before the transport starts, then arm a handshake deadline. Update moves the transport, feeds
// incoming data to the processor, checks that deadline and finally runs the session. Detach ends
// the transport first and unlinks the parts afterwards; attached_ keeps both halves from running
// twice in a row.
eConnection::eConnection(int id, eTransport* transport, eMsgProcessor* processor, eSession* session,
                         eVersionChecker* checker, eCryptoChannel* channel, ePingSender* pingSender)
    : id_(id),
      transport_(transport),
      processor_(processor),
      session_(session),
      checker_(checker),
      channel_(channel),
      ping_sender_(pingSender) {}

eConnection::~eConnection() {
  // The parts hold one another only while attached; what remains is ours
  // and goes with the holders.
  if (attached_) Detach();
}

void eConnection::AttachParts() {
  // A repeated call does nothing, so Connect may follow an explicit AttachParts or a failed
  // Connect that left the parts attached.
  if (attached_ || processor_ == nullptr) return;
  attached_ = true;
  if (ping_sender_ != nullptr) ping_sender_->Attach(processor_.get());
  if (checker_ != nullptr) {
    checker_->Attach(processor_.get());
    processor_->SetVersionChecker(checker_.get());
  }
  if (channel_ != nullptr) channel_->Attach();
  if (session_ != nullptr) session_->Attach();
  // The transport learns of the processor last, once the other parts are attached; DetachParts
  // cuts this link first.
  if (transport_ != nullptr) transport_->SetProcessor(processor_.get());
}

void eConnection::DetachParts() {
  if (!attached_) return;
  // Cleared before any part is called, so a nested call returns at once.
  attached_ = false;
  if (transport_ != nullptr) transport_->SetProcessor(nullptr);
  if (processor_ != nullptr) {
    processor_->SetSession(nullptr);
    processor_->SetVersionChecker(nullptr);
    processor_->SetPingSender(nullptr);
  }
  if (checker_ != nullptr) checker_->Detach();
  if (session_ != nullptr) session_->Detach();
  if (channel_ != nullptr) channel_->Detach();
  // Unlike the other links, this one is cut only after the channel's own Detach has run.
  if (processor_ != nullptr) processor_->SetCryptoChannel(nullptr);
  if (ping_sender_ != nullptr) ping_sender_->Detach();
}

bool eConnection::Connect(const xNet::eAddress& remote, const xNet::eAddress& local, int sendSize,
                          int recvSize) {
  AttachParts();
  if (transport_ == nullptr || !transport_->Connect(remote, local, sendSize, recvSize)) return false;
  StartReadyDeadline();
  return true;
}

bool eConnection::AttachSocket(xNet::eSocketHandle handle, const xNet::eAddress& remote, int sendSize,
                               int recvSize) {
  AttachParts();
  if (transport_ == nullptr || !transport_->AttachSocket(handle, remote, sendSize, recvSize)) {
    return false;
  }
  StartReadyDeadline();
  return true;
}

void eConnection::StartReadyDeadline() {
  const float seconds = settings::g_handshakeTimeout.Value();
  ready_deadline_ = 0;
  // Written as a negated comparison so that NaN, like zero or a negative setting, means no
  // deadline.
  if (!(seconds > 0.0f)) return;
  // Computed in double because a float holds whole ticks exactly only up to 2^24. For example, 5
  // seconds at 10,000,000 ticks per second gives 50,000,000.
  const double ticks = static_cast<double>(seconds) * static_cast<double>(platform::PerformanceFrequency());
  ready_deadline_ = platform::PerformanceCounter() + static_cast<int64_t>(ticks);
  // Zero is reserved for "no deadline", so a sum that lands on it moves one tick later.
  if (ready_deadline_ == 0) ready_deadline_ = 1;
}

void eConnection::CheckReadyDeadline() {
  if (ready_deadline_ == 0 || transport_ == nullptr) return;
  if (processor_ != nullptr && processor_->IsReady()) {
    ready_deadline_ = 0;
    return;
  }
  if (!transport_->IsState(eTransport::CONNECTING) && !transport_->IsState(eTransport::CONNECTED)) {
    // Ending anyway.
    ready_deadline_ = 0;
    return;
  }
  if (platform::PerformanceCounter() < ready_deadline_) return;
  // Cleared before closing, so the time-out is logged and acted on once per start.
  ready_deadline_ = 0;
  if (processor_ != nullptr) processor_->Log(1, "handshake time-out");
  transport_->CloseDiscardingInput();
}

void eConnection::Detach() {
  // CLOSED reaches the parts (and the session) while they are still
  // attached, unless the transport had already ended.
  if (transport_ != nullptr && attached_) transport_->Destroy();
  DetachParts();
  // Covers a transport that was started or ended while the parts were not attached; after a
  // Destroy above has left it OPENED, this is skipped.
  if (transport_ != nullptr && !transport_->IsState(eTransport::OPENED)) transport_->Destroy();
}

void eConnection::Close() {
  if (transport_ != nullptr) transport_->BeginClose();
}

void eConnection::Update() {
  if (transport_ != nullptr) transport_->Update();
  if (processor_ != nullptr) processor_->ProcessIncoming();
  // Runs after ProcessIncoming, so a processor that becomes ready in this very step clears the
  // deadline instead of timing out.
  CheckReadyDeadline();
  if (transport_ != nullptr) transport_->ResumeReadingIfDrained();
  if (session_ != nullptr) session_->OnUpdate();
}

int64_t eConnection::GetNextDue() const {
  int64_t due = ready_deadline_;
  if (ping_sender_ != nullptr && attached_) {
    const int64_t ping = ping_sender_->GetDeadline();
    // Zero means none on both sides and must not win as the smallest: deadline 0 with ping 300
    // gives 300, deadline 500 with ping 300 also gives 300.
    if (ping != 0 && (due == 0 || ping < due)) due = ping;
  }
  return due;
}

bool eConnection::Send(eMsg* msg) { return session_ != nullptr && session_->Send(msg); }

// Without a transport this and the other state queries return false, so a false IsClosed does not
// imply a live connection.
bool eConnection::IsOpened() const {
  return transport_ != nullptr && transport_->IsState(eTransport::OPENED);
}
bool eConnection::IsConnecting() const {
  return transport_ != nullptr && transport_->IsState(eTransport::CONNECTING);
}
bool eConnection::IsConnected() const {
  return transport_ != nullptr && transport_->IsState(eTransport::CONNECTED);
}
bool eConnection::IsDisconnected() const {
  return transport_ != nullptr && transport_->IsState(eTransport::DISCONNECTED);
}
bool eConnection::IsClosed() const {
  return transport_ != nullptr && transport_->IsState(eTransport::CLOSED);
}

}  // namespace xTCP
