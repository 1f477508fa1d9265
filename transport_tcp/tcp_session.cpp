/*
 * Forwards a connection's session calls to its message processor and, through it, to the transport
 * or the crypto channel, so no copy of the transport's state is kept here. The processor is fixed
 * at construction and may be null: actions then do nothing or return false, and queries answer as
 * for a closed connection. Attach registers the session with the processor and Detach takes it
 * back. The key text is the session's own data and has its own lock, because it may be set and
 * read on different threads.
 */
#include "transport_tcp/tcp_session.h"

#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/tcp_msg_processor.h"
#include "transport_tcp/tcp_transport.h"

namespace xTCP {

eSession::eSession(int id, eMsgProcessor* processor) : id_(id), processor_(processor) {}

eSession::~eSession() = default;

void eSession::Disconnect() {
  if (processor_ != nullptr) processor_->GetTransport()->BeginClose();
}

void eSession::Close() {
  if (processor_ != nullptr) processor_->GetTransport()->Close();
}

bool eSession::IsConnected() const {
  return processor_ != nullptr && processor_->GetTransport()->IsState(eTransport::CONNECTED);
}

// Not the opposite of IsConnected: while the transport is in CONNECTING or CLOSING, both return
// false.
bool eSession::IsClosed() const {
  if (processor_ == nullptr) return true;
  const eTransport* transport = processor_->GetTransport();
  return transport->IsState(eTransport::DISCONNECTED) || transport->IsState(eTransport::CLOSED);
}

bool eSession::Send(eMsg* msg) { return processor_ != nullptr && processor_->Send(msg); }

bool eSession::Prepare(eMsg* msg, ePreparedMsg& prepared) {
  return processor_ != nullptr && processor_->Prepare(msg, prepared);
}

bool eSession::SendPrepared(ePreparedMsg& prepared) {
  return processor_ != nullptr && processor_->SendPrepared(prepared);
}

void eSession::Attach() {
  if (processor_ != nullptr) processor_->SetSession(this);
}

void eSession::Detach() {
  if (processor_ == nullptr) return;
  // CaptureSession hands over a reference, which the holder releases on return. The comparison
  // keeps a late Detach from removing another session that has been attached to the same processor
  // since.
  const eReferencedHolder<eSession> attached = AdoptRef(processor_->CaptureSession());
  if (attached.get() == this) processor_->SetSession(nullptr);
}

xNet::eAddress eSession::GetRemoteAddress() const {
  return processor_ != nullptr ? processor_->GetTransport()->GetRemoteAddress() : xNet::eAddress();
}

xNet::eAddress eSession::GetLocalAddress() const {
  return processor_ != nullptr ? processor_->GetTransport()->GetLocalAddress() : xNet::eAddress();
}

bool eSession::IsCryptoChannelUp() const {
  if (processor_ == nullptr) return false;
  // The captured reference keeps the channel alive through the call below, even if the processor
  // lets go of it meanwhile.
  const eReferencedHolder<eCryptoChannel> channel = AdoptRef(processor_->CaptureCryptoChannel());
  return channel != nullptr && channel->IsEstablished();
}

bool eSession::StartCryptoChannel() {
  if (processor_ == nullptr) return false;
  const eReferencedHolder<eCryptoChannel> channel = AdoptRef(processor_->CaptureCryptoChannel());
  return channel != nullptr && channel->Start();
}

bool eSession::PrepareCryptoChannelAnswer() {
  if (processor_ == nullptr) return false;
  const eReferencedHolder<eCryptoChannel> channel = AdoptRef(processor_->CaptureCryptoChannel());
  return channel != nullptr && channel->PrepareAnswer();
}

void eSession::SetKeyText(const std::string& text) {
  eCriticalSectionScope lock(key_lock_);
  key_text_.Set(text);
}

std::string eSession::GetKeyText() const {
  eCriticalSectionScope lock(key_lock_);
  return key_text_.Get();
}

bool eSession::HasKeyText() const {
  eCriticalSectionScope lock(key_lock_);
  return !key_text_.IsEmpty();
}

}  // namespace xTCP
