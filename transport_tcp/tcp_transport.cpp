#include "transport_tcp/tcp_transport.h"

#include "transport_tcp/tcp_crypto_channel.h"
#include "zvk_net/mp_socketssl.h"
#include "transport_tcp/tcp_msg_processor.h"
#include "transport_tcp/tcp_socket_buffer.h"
#include "transport_tcp/internal/tcp_log.h"
#include "transport_tcp/tcp_settings.h"
#include "zvk_base/format.h"
#include "zvk_base/thread_breaker.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <cstdint>

ZVK_ENUM_NAMES_DEFINE(xTCP::eTransport::eState, {xTCP::eTransport::OPENED, "OPENED"},
                      {xTCP::eTransport::CONNECTING, "CONNECTING"},
                      {xTCP::eTransport::CONNECTED, "CONNECTED"},
                      {xTCP::eTransport::DISCONNECTING, "DISCONNECTING"},
                      {xTCP::eTransport::CLOSING, "CLOSING"},
                      {xTCP::eTransport::DISCONNECTED, "DISCONNECTED"},
                      {xTCP::eTransport::CLOSED, "CLOSED"});

namespace xTCP {

namespace {

bool IsLive(int state) {
  return state == eTransport::CONNECTING || state == eTransport::CONNECTED ||
         state == eTransport::DISCONNECTING || state == eTransport::CLOSING;
}

}  // namespace

eTransport::eTransport(xNet::eSSLCryptData* keyMaterial, eThreadBreaker* breaker,
                       eTransportHandler* handler)
    : key_material_(keyMaterial), ssl_(keyMaterial != nullptr), breaker_(breaker), handler_(handler) {
  if (key_material_ != nullptr) {
    socket_ = std::make_unique<xNet::eSSLSocket>(key_material_.get());
  } else {
    socket_ = std::make_unique<xNet::eTCPSocket>();
  }
  outcome_ = std::make_unique<eSocketBufferOutcome>();
  income_ = std::make_unique<eSocketBufferIncome>();
  outcome_->SetSocket(socket_.get());
  income_->SetSocket(socket_.get());
}

eTransport::~eTransport() {
  {
    eCriticalSectionScope lock(socket_lock_);
    socket_->Close();
  }
  // The buffers' memory, then the processor and the handler, then the
  // socket; the key material goes last with the members.
  outcome_->Release();
  income_->Release();
  processor_.reset();
  handler_.reset();
  socket_.reset();
}

const char* eTransport::GetStateName(int state) {
  switch (state) {
    case OPENED: return "OPENED";
    case CONNECTING: return "CONNECTING";
    case CONNECTED: return "CONNECTED";
    case DISCONNECTING: return "DISCONNECTING";
    case CLOSING: return "CLOSING";
    case DISCONNECTED: return "DISCONNECTED";
    case CLOSED: return "CLOSED";
    default: return "UNKNOWN";
  }
}

void eTransport::OnSocketStarted(const xNet::eAddress& remote) {
  {
    eCriticalSectionScope lock(socket_lock_);
    remote_address_ = remote;
  }
  int recv_size = 0;
  int send_size = 0;
  {
    // The transport thread may poll the socket already.
    eCriticalSectionScope lock(socket_lock_);
    recv_size = socket_->recvBufferSize;
    send_size = socket_->sendBufferSize;
  }
  income_->SetTransferSize(recv_size);
  outcome_->SetTransferSize(send_size);
  input_closed_.store(false);
  SetState(CONNECTING);
}

bool eTransport::AttachSocket(xNet::eSocketHandle handle, const xNet::eAddress& remote, int sendSize,
                              int recvSize) {
  bool attached;
  {
    eCriticalSectionScope lock(socket_lock_);
    remote_address_ = remote;
    attached = socket_->Attach(handle, remote, sendSize, recvSize);
    if (!attached) socket_->Close();
  }
  if (!attached) return false;
  OnSocketStarted(remote);
  return true;
}

bool eTransport::Connect(const xNet::eAddress& remote, const xNet::eAddress& local, int sendSize,
                         int recvSize) {
  bool started;
  {
    eCriticalSectionScope lock(socket_lock_);
    remote_address_ = remote;
    started = socket_->Connect(remote, local, sendSize, recvSize);
  }
  if (!started) return false;
  OnSocketStarted(remote);
  return true;
}

void eTransport::DropOutput() {
  eCriticalSectionScope lock(socket_lock_);
  outcome_->Clear();
}

void eTransport::Close() {
  eCriticalSectionScope lock(state_lock_);
  const int state = state_.load();
  if (!IsLive(state)) return;
  DropOutput();
  if (state != CLOSING) SetState(DISCONNECTING);
}

void eTransport::DiscardInput() {
  // Under the socket lock, so that a read in progress ends first and no
  // later one adds bytes.
  eCriticalSectionScope lock(socket_lock_);
  input_closed_.store(true);
  income_->Clear();
}

bool eTransport::DiscardInputWhen(const std::function<bool(const eSocketBufferIncome&)>& test) {
  eCriticalSectionScope lock(socket_lock_);
  if (!test(*income_)) return false;
  input_closed_.store(true);
  income_->Clear();
  return true;
}

void eTransport::CloseDiscardingInput() {
  eCriticalSectionScope lock(state_lock_);
  if (!IsLive(state_.load())) return;
  DiscardInput();
  Close();
}

void eTransport::BeginClose() {
  eCriticalSectionScope lock(state_lock_);
  if (IsLive(state_.load())) SetState(CLOSING);
}

void eTransport::Destroy() {
  SetState(CLOSED);
  SetProcessor(nullptr);
  {
    eCriticalSectionScope lock(socket_lock_);
    socket_->Close();
  }
  outcome_->Release();
  income_->Release();
  input_closed_.store(false);
  SetState(OPENED);
}

void eTransport::Update() {
  int state = state_.load();
  if (state == CONNECTING || state == CONNECTED || state == CLOSING) {
    outcome_->UpdateSize();
    income_->UpdateSize();
    xNet::eSocketState socket_state;
    {
      eCriticalSectionScope lock(socket_lock_);
      socket_->UpdateConnect();
      socket_state = socket_->state;
      if (state == CONNECTING && socket_state == xNet::CONNECTED) local_address_ = socket_->localAddress;
    }
    if (state == CONNECTING && socket_state == xNet::CONNECTED) {
      // Only from CONNECTING: a close from another thread since the state
      // was read above wins.
      eCriticalSectionScope lock(state_lock_);
      if (state_.load() == CONNECTING) SetState(CONNECTED);
    } else if (socket_state == xNet::CLOSED || socket_state == xNet::FAILED) {
      // The socket failed or the peer closed: what waits to be sent can
      // never leave; what was received is still decoded.
      Close();
    }
  }
  state = state_.load();
  if (state == DISCONNECTING) {
    if (IsIncomeEmpty()) SetState(DISCONNECTED);
  } else if (state == CLOSING) {
    if (IsIncomeEmpty() && IsOutcomeDrained()) SetState(CLOSED);
  }
  state = state_.load();
  if (state == CONNECTING || state == DISCONNECTING || state == CLOSING) Wake();
  if (handler_ != nullptr) handler_->OnUpdate(*this);
}

uint32_t eTransport::GetReceiveBufferedMax() {
  const int64_t setting = settings::g_receiveBufferedMax.Value();
  const int64_t frame = static_cast<int64_t>(settings::g_msgFrameSizeMax.Value()) + 64;
  const int64_t cap = std::max(setting, frame);
  return static_cast<uint32_t>(std::min<int64_t>(cap, UINT32_MAX / 2));
}

int eTransport::Receive() {
  int received = 0;
  const uint32_t cap = GetReceiveBufferedMax();
  uint32_t stored = 0;
  {
    eCriticalSectionScope lock(socket_lock_);
    if (input_closed_.load() || !IsLive(state_.load())) return 0;
    const uint32_t held = income_->GetStored();
    if (held >= cap) {
      read_paused_.store(true);
      return 0;
    }
    // A read takes at most the room left below the threshold. A TLS socket
    // gives one record per read, so the reads go on while the socket has
    // more: a large message that arrived together is taken in one pass and
    // its owner woken once, not once per record.
    for (int round = 0; round < kReceiveRounds; ++round) {
      const uint32_t now_held = income_->GetStored();
      if (now_held >= cap) break;
      const int n = income_->Receive(cap - now_held);
      if (n < 0) {
        received = -1;
        break;
      }
      if (n == 0) break;
      received += n;
    }
    stored = income_->GetStored();
  }
  if (received > 0 && stored > 2 * static_cast<uint64_t>(cap)) {
    // Reads stop at the threshold, so this is a safety net: a buffer this
    // far over it cannot be drained in time.
    eLog::Instance()->Write(1, format("[%1%] receive buffer over its hard limit (bytes/%2%)") %
                                   GetRemoteAddress().ToString(true) % stored);
    CloseDiscardingInput();
    Wake();
    return 0;
  }
  if (received < 0) {
    // The bytes could not be stored: the stream has a hole and can never be
    // framed again.
    CloseDiscardingInput();
    Wake();
    return 0;
  }
  if (received > 0) {
    if (handler_ != nullptr) handler_->OnBytesReceived(GetRemoteAddress(), received);
    Wake();
  }
  return received;
}

int eTransport::Send(int max_writes) {
  int sent = 0;
  {
    eCriticalSectionScope lock(socket_lock_);
    // A TLS socket takes one record per write, so the writes go on while
    // bytes wait and the socket takes them.
    for (int round = 0; round < max_writes; ++round) {
      const int n = outcome_->Send();
      if (n <= 0) break;
      sent += n;
      if (outcome_->GetStored() == 0) break;
    }
  }
  if (sent > 0) {
    if (handler_ != nullptr) handler_->OnBytesSent(GetRemoteAddress(), sent);
    Wake();
  }
  return sent;
}

void eTransport::GetPollRequest(pollfd& entry, bool& pending) {
  eCriticalSectionScope lock(socket_lock_);
  entry.fd = socket_->handle;
  entry.events = 0;
  entry.revents = 0;
  // A peer that broke the protocol is not read any more; a hang-up is still
  // reported.
  bool reading = !input_closed_.load();
  if (reading && income_->GetStored() >= GetReceiveBufferedMax()) {
    // Back-pressure: the socket is not read until the owner makes room.
    read_paused_.store(true);
    reading = false;
  }
  if (reading) entry.events |= POLLIN | POLLRDNORM | POLLRDBAND;
  if (outcome_->GetStored() > 0) entry.events |= POLLOUT | POLLWRNORM;
  pending = reading && socket_->HasPendingData();
}

void eTransport::ResumeReadingIfDrained() {
  if (!read_paused_.load()) return;
  if (income_->GetStored() >= GetReceiveBufferedMax()) return;
  read_paused_.store(false);
  outcome_->NotifyHandler();
}

void eTransport::SetState(int state) {
  {
    eCriticalSectionScope lock(state_lock_);
    const int old = state_.load();
    if (old == state) return;
    const bool from_end = old == DISCONNECTED || old == CLOSED;
    state_.store(state);
    if (processor_ != nullptr) processor_->OnTransportState(from_end);
  }
  // The transport thread polls by state: it must build its poll set anew.
  outcome_->NotifyHandler();
  if (state == CONNECTING || state == DISCONNECTING || state == CLOSING) Wake();
}

void eTransport::Wake() {
  if (breaker_ != nullptr) breaker_->Break();
}

void eTransport::SetProcessor(eMsgProcessor* processor) {
  eCriticalSectionScope lock(state_lock_);
  // The new processor is captured before the old one is released.
  if (processor != processor_.get()) processor_ = eReferencedHolder<eMsgProcessor>(processor);
}

eMsgProcessor* eTransport::GetProcessor() const {
  eCriticalSectionScope lock(state_lock_);
  return processor_.get();
}

xNet::eAddress eTransport::GetRemoteAddress() const {
  eCriticalSectionScope lock(socket_lock_);
  return remote_address_;
}

xNet::eAddress eTransport::GetLocalAddress() const {
  eCriticalSectionScope lock(socket_lock_);
  return local_address_;
}

xNet::eSocketHandle eTransport::GetSocketHandle() const {
  eCriticalSectionScope lock(socket_lock_);
  return socket_->handle;
}

xNet::eSocketState eTransport::GetSocketState() const {
  eCriticalSectionScope lock(socket_lock_);
  return socket_->state;
}

int eTransport::GetSocketError() const {
  eCriticalSectionScope lock(socket_lock_);
  return socket_->lastError;
}

int eTransport::GetSSLError() const {
  if (!ssl_) return 0;
  eCriticalSectionScope lock(socket_lock_);
  return static_cast<const xNet::eSSLSocket*>(socket_.get())->lastSSLError;
}

bool eTransport::IsInputEndedCleanly() const {
  eCriticalSectionScope lock(socket_lock_);
  if (input_closed_.load()) return false;
  if (ssl_) {
    return static_cast<const xNet::eSSLSocket*>(socket_.get())->lastSSLError == SSL_ERROR_ZERO_RETURN;
  }
  // A read of the peer's end leaves the socket FAILED without an error code;
  // a reset records its errno.
  return (socket_->state == xNet::FAILED || socket_->state == xNet::CLOSED) && socket_->lastError == 0;
}

bool eTransport::IsIncomeEmpty() const { return income_->GetStored() == 0; }

uint32_t eTransport::GetIncomeSize() const { return income_->GetStored(); }

uint32_t eTransport::GetOutcomeSize() const { return outcome_->GetStored(); }

bool eTransport::IsOutcomeDrained() const {
  if (outcome_->GetStored() != 0) return false;
  eCriticalSectionScope lock(state_lock_);
  if (processor_ == nullptr) return true;
  const eReferencedHolder<eCryptoChannel> channel = AdoptRef(processor_->CaptureCryptoChannel());
  return channel == nullptr || channel->IsWindowDrained();
}

}  // namespace xTCP
