// The crypto channel.
#include "transport_tcp/tcp_crypto_channel.h"

#include <vector>

#include "zvk_crypto/cryptopp_ecies.h"
#include "zvk_net/secret_string.h"
#include "transport_tcp/internal/tcp_log.h"
#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_msg_processor.h"
#include "transport_tcp/tcp_session.h"
#include "transport_tcp/tcp_settings.h"
#include "transport_tcp/tcp_system_msgs.h"
#include "transport_tcp/tcp_transport.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace xTCP {

namespace settings {
eSet<int> g_cryptoChannelWindowLimit("zvk_transport_tcp_cryptoChannelWindowLimit", 1000);
}  // namespace settings

// ---------------------------------------------------------------- window

eMsgWindow::~eMsgWindow() { Clear(); }

void eMsgWindow::Push(eMsg* msg) {
  if (msg == nullptr) return;
  eCriticalSectionScope lock(lock_);
  items_.emplace_back(msg);
}

void eMsgWindow::PushFront(eMsg* msg) {
  if (msg == nullptr) return;
  eCriticalSectionScope lock(lock_);
  items_.emplace_front(msg);
}

eMsg* eMsgWindow::Pop() const {
  eCriticalSectionScope lock(lock_);
  if (items_.empty()) return nullptr;
  return eReferencedHolder<eMsg>(items_.front()).release();
}

eMsg* eMsgWindow::Back() const {
  eCriticalSectionScope lock(lock_);
  if (items_.empty()) return nullptr;
  return eReferencedHolder<eMsg>(items_.back()).release();
}

void eMsgWindow::RemoveFront() {
  // Released once the lock is left.
  eReferencedHolder<eMsg> msg;
  {
    eCriticalSectionScope lock(lock_);
    if (items_.empty()) return;
    msg = std::move(items_.front());
    items_.pop_front();
  }
}

void eMsgWindow::PopBack() {
  eReferencedHolder<eMsg> msg;
  {
    eCriticalSectionScope lock(lock_);
    if (items_.empty()) return;
    msg = std::move(items_.back());
    items_.pop_back();
  }
}

void eMsgWindow::Clear() {
  // Released once the lock is left.
  std::deque<eReferencedHolder<eMsg>> items;
  TakeAll(items);
}

void eMsgWindow::TakeAll(std::deque<eReferencedHolder<eMsg>>& out) {
  eCriticalSectionScope lock(lock_);
  for (eReferencedHolder<eMsg>& msg : items_) out.push_back(std::move(msg));
  items_.clear();
}

size_t eMsgWindow::GetCount() const {
  eCriticalSectionScope lock(lock_);
  return items_.size();
}

// ---------------------------------------------------------------- channel

namespace {

// Unique across every channel of the process, so that bytes prepared under
// one channel's cipher can never pass for another channel's.
uint64_t NextCipherGeneration() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

}  // namespace

eCryptoChannel::eCryptoChannel(eMsgProcessor* processor) : processor_(processor) {}

eCryptoChannel::~eCryptoChannel() {
  // The encoder must not keep a pointer to the cipher deleted here.
  if (cipher_ != nullptr && processor_ != nullptr &&
      processor_->GetEncoder()->GetCipher() == cipher_.get()) {
    processor_->GetEncoder()->SetCipher(nullptr);
  }
  window_.Clear();
  cipher_.reset();
  producer_.reset();
  eCriticalSectionScope lock(window_.GetLock());
  DropPreparedLocked();
}

void eCryptoChannel::Attach() {
  if (processor_ != nullptr) processor_->SetCryptoChannel(this);
}

void eCryptoChannel::Detach() {
  if (processor_ == nullptr) return;
  const eReferencedHolder<eCryptoChannel> attached = AdoptRef(processor_->CaptureCryptoChannel());
  if (attached.get() == this) processor_->SetCryptoChannel(nullptr);
}

std::string eCryptoChannel::ReadKeyText() const {
  if (processor_ == nullptr) return std::string();
  const eReferencedHolder<eSession> session = AdoptRef(processor_->CaptureSession());
  if (session == nullptr) return std::string();
  return session->GetKeyText();
}

std::string eCryptoChannel::ProducerOutputHex(xCrypt::eECIESAdvancedProducer& producer) {
  const unsigned size = producer.GetOutputSize();
  if (size == 0) return std::string();
  std::vector<uint8_t> output(size);
  if (producer.GetOutput(output.data(), size) != size) return std::string();
  return ToHex(output.data(), output.size());
}

bool eCryptoChannel::SendHandshake(eMsg* made) {
  const eReferencedHolder<eMsg> msg = AdoptRef(made);
  return msg != nullptr && processor_->SendRaw(msg.get());
}

bool eCryptoChannel::IsGated(eMsg* msg) {
  if (msg == nullptr || processor_ == nullptr) return false;
  const eReferencedHolder<eSession> session = AdoptRef(processor_->CaptureSession());
  if (session == nullptr) return false;
  const int first = session->GetCryptedTypeFirst();
  return first != -1 && msg->GetType() >= first;
}

bool eCryptoChannel::SendGate(eMsg* msg) {
  bool overflow = false;
  size_t held = 0;
  {
    // The lock keeps the state from leaving 0 while a message of state 0 is
    // being encoded, so no message can be written in the clear after the
    // exchange began, nor with a half-installed cipher.
    eCriticalSectionScope lock(window_.GetLock());
    const int state = state_.load();
    if (state == NONE) {
      if (IsGated(msg)) {
        processor_->LogMessage(MSG_LOG_SKIP, msg);
        return false;
      }
      return processor_->SendRaw(msg);
    }
    if (state == FAILED) {
      // The transport is closing; the message could never leave.
      processor_->LogMessage(MSG_LOG_SKIP, msg);
      return false;
    }
    held = window_.GetCount();
    // Established with nothing waiting: the message would be the next to
    // leave anyway, so it leaves now instead of at the next receive step
    // (window order is kept; a message that waits would go first).
    if (state == ESTABLISHED && held == 0) return processor_->SendRaw(msg);
    const int limit = settings::g_cryptoChannelWindowLimit.Value();
    if (state != ESTABLISHED && limit >= 0 && held >= static_cast<size_t>(limit)) {
      overflow = true;
    } else {
      window_.Push(msg);
      return true;
    }
  }
  // Outside the window lock: closing takes the transport's state lock, whose
  // holder may be resetting this channel.
  if (overflow) {
    processor_->LogMessage(MSG_LOG_SKIP, msg);
    processor_->Log(1, format("crypto channel window full, connection closed (held/%1%, "
                              "limit/%2%, state/%3%)") %
                           static_cast<unsigned>(held) % settings::g_cryptoChannelWindowLimit.Value() %
                           state_.load());
    processor_->GetTransport()->Close();
  }
  return false;
}

void eCryptoChannel::PrepareGate(ePreparedMsg& prepared) {
  eCriticalSectionScope lock(window_.GetLock());
  if (state_.load() != ESTABLISHED || cipher_ == nullptr || prepared.msg_ == nullptr) return;
  // Encrypted at the chain's present point, which is then restored: what is
  // sent before these bytes goes on from where it would have.
  const xCrypt::eECIESSendPoint before = cipher_->GetSendPoint();
  const bool encoded = processor_->EncodeInto(prepared.msg_.get(), prepared.bytes_);
  const xCrypt::eECIESSendPoint after = cipher_->GetSendPoint();
  if (!cipher_->SetSendPoint(before)) return;
  prepared.encoded_ = encoded;
  prepared.cipher_generation_ = cipher_generation_;
  prepared.before_ = before;
  prepared.after_ = after;
}

bool eCryptoChannel::SendPreparedGate(eMsg* msg, const ePreparedMsg& prepared) {
  {
    eCriticalSectionScope lock(window_.GetLock());
    if (state_.load() == ESTABLISHED && cipher_ != nullptr && window_.GetCount() == 0 &&
        prepared.encoded_ && prepared.cipher_generation_ == cipher_generation_ &&
        cipher_->GetSendPoint() == prepared.before_ && cipher_->SetSendPoint(prepared.after_)) {
      if (processor_->SendEncodedRaw(msg, prepared.bytes_)) {
        processor_->CountPreparedSentAsMade();
        return true;
      }
      // Not queued: the chain stays where the peer's is.
      static_cast<void>(cipher_->SetSendPoint(prepared.before_));
      return false;
    }
  }
  return SendGate(msg);
}

void eCryptoChannel::FlushWindow() {
  if (state_.load() != ESTABLISHED) return;
  const int limit = settings::g_msgProcessorOneTimeLimit.Value();
  eCriticalSectionScope lock(window_.GetLock());
  for (int i = 0; i < limit; ++i) {
    const eReferencedHolder<eMsg> msg = AdoptRef(window_.Pop());
    if (msg == nullptr || !processor_->SendRaw(msg.get())) break;
    window_.RemoveFront();
  }
}

bool eCryptoChannel::IsWindowDrained() const {
  return state_.load() != ESTABLISHED || window_.IsEmpty();
}

bool eCryptoChannel::Start() {
  if (state_.load() != NONE) return false;
  // The producer makes its key pairs before the lock is taken.
  std::string key = ReadKeyText();
  auto producer = std::make_unique<xCrypt::eECIESAdvancedProducer>(key, 1);
  xNet::SecureClear(key);
  const std::string hex = ProducerOutputHex(*producer);
  {
    eCriticalSectionScope lock(window_.GetLock());
    if (state_.load() != NONE) return false;
    if (!hex.empty()) {
      producer_ = std::move(producer);
      DropPreparedLocked();  // this side asks; it never answers
      if (SendHandshake(MakeSinMsg(hex))) {
        state_.store(SIN_SENT);
        return true;
      }
    }
  }
  // No key text, or SIN could not be queued: this exchange can never
  // complete.
  SetState(FAILED);
  return false;
}

bool eCryptoChannel::PrepareAnswer() {
  if (state_.load() != NONE) return false;
  std::string key = ReadKeyText();
  if (key.empty()) return false;
  // The key pairs and their signed output are made before the lock is taken.
  auto producer = std::make_unique<xCrypt::eECIESAdvancedProducer>(key, 0);
  std::string output = ProducerOutputHex(*producer);
  eCriticalSectionScope lock(window_.GetLock());
  if (state_.load() != NONE || output.empty()) {
    xNet::SecureClear(key);
    return false;
  }
  DropPreparedLocked();
  prepared_ = std::move(producer);
  prepared_key_ = std::move(key);
  prepared_output_ = std::move(output);
  return true;
}

bool eCryptoChannel::IsAnswerPrepared() const {
  eCriticalSectionScope lock(window_.GetLock());
  return prepared_ != nullptr;
}

void eCryptoChannel::DropPreparedLocked() {
  prepared_.reset();
  xNet::SecureClear(prepared_key_);
  prepared_key_.clear();
  prepared_output_.clear();
}

std::unique_ptr<xCrypt::eECIESAdvancedProducer> eCryptoChannel::TakePrepared(
    const std::string& key, std::string& output_hex) {
  eCriticalSectionScope lock(window_.GetLock());
  std::unique_ptr<xCrypt::eECIESAdvancedProducer> taken;
  if (prepared_ != nullptr && !key.empty() && prepared_key_ == key) {
    taken = std::move(prepared_);
    output_hex = std::move(prepared_output_);
  }
  DropPreparedLocked();
  return taken;
}

void eCryptoChannel::OnMessage(eMsg* msg) {
  const int state = state_.load();
  if (state == ESTABLISHED || state == FAILED) return;
  if (IsGated(msg)) SetState(FAILED);
}

void eCryptoChannel::OnSinReceived(const std::string& hex) {
  if (state_.load() != NONE) {
    SetState(FAILED);
    return;
  }
  std::string peer = HexToString(hex);
  if (peer.size() != xCrypt::kECIESProducerOutputSize) {
    // Refused before any key pair is made for it.
    SetState(FAILED);
    return;
  }
  std::string key = ReadKeyText();
  // Key pairs made ahead for this key text, with their output, save making
  // them now.
  std::string answer;
  std::unique_ptr<xCrypt::eECIESAdvancedProducer> producer = TakePrepared(key, answer);
  if (producer == nullptr) producer = std::make_unique<xCrypt::eECIESAdvancedProducer>(key, 0);
  xNet::SecureClear(key);
  std::unique_ptr<xCrypt::eECIES> cipher;
  const bool accepted =
      !peer.empty() && producer->ProcessPeerData(cipher, peer.data(), static_cast<unsigned>(peer.size()));
  if (!accepted) {
    answer.clear();
  } else if (answer.empty()) {
    answer = ProducerOutputHex(*producer);
  }
  bool sent = false;
  if (accepted && !answer.empty()) {
    eCriticalSectionScope lock(window_.GetLock());
    if (state_.load() == NONE) {
      cipher_ = std::move(cipher);
      producer_ = std::move(producer);
      // From here on every outgoing message waits in the window.
      state_.store(SIN_ACK_SENT);
      sent = SendHandshake(MakeSinAckMsg(answer));
    }
  }
  if (!sent) SetState(FAILED);
}

void eCryptoChannel::OnSinAckReceived(const std::string& hex) {
  // The producer is taken out under the lock: this step is its last use
  // (the channel goes to ESTABLISHED or FAILED, which both drop it), and a
  // reset from another thread cannot delete it while it works below.
  std::unique_ptr<xCrypt::eECIESAdvancedProducer> producer;
  {
    eCriticalSectionScope lock(window_.GetLock());
    if (state_.load() == SIN_SENT) producer = std::move(producer_);
  }
  if (producer == nullptr) {
    SetState(FAILED);
    return;
  }
  std::string peer = HexToString(hex);
  std::unique_ptr<xCrypt::eECIES> cipher;
  const bool accepted =
      !peer.empty() && producer->ProcessPeerData(cipher, peer.data(), static_cast<unsigned>(peer.size()));
  if (!accepted) {
    SetState(FAILED);
    return;
  }
  bool installed = false;
  {
    eCriticalSectionScope lock(window_.GetLock());
    cipher_ = std::move(cipher);
    // ACK leaves in the clear: the cipher is installed only afterwards.
    if (!SendHandshake(MakeAckMsg())) cipher_.reset();
    installed = cipher_ != nullptr;
  }
  SetState(installed ? ESTABLISHED : FAILED);
}

void eCryptoChannel::OnAckReceived() {
  bool has_cipher = false;
  {
    eCriticalSectionScope lock(window_.GetLock());
    has_cipher = cipher_ != nullptr;
  }
  if (state_.load() != SIN_ACK_SENT || !has_cipher) {
    SetState(FAILED);
    return;
  }
  SetState(ESTABLISHED);
}

xCrypt::eECIES* eCryptoChannel::GetCipher() const {
  eCriticalSectionScope lock(window_.GetLock());
  return cipher_.get();
}

void eCryptoChannel::Reset() {
  if (state_.load() != NONE) SetState(NONE);
}

void eCryptoChannel::SetState(int state) {
  // Released outside the window lock.
  std::deque<eReferencedHolder<eMsg>> released;
  {
    eCriticalSectionScope lock(window_.GetLock());
    if (state_.load() == state) return;
    state_.store(state);
    eMsgEncoder* encoder = processor_ != nullptr ? processor_->GetEncoder() : nullptr;
    switch (state) {
      case NONE:
        window_.TakeAll(released);
        if (encoder != nullptr && encoder->GetCipher() == cipher_.get()) encoder->SetCipher(nullptr);
        cipher_.reset();
        producer_.reset();
        DropPreparedLocked();
        break;
      case ESTABLISHED:
        cipher_generation_ = NextCipherGeneration();
        if (encoder != nullptr) encoder->SetCipher(cipher_.get());
        producer_.reset();
        DropPreparedLocked();
        break;
      case FAILED:
        producer_.reset();
        DropPreparedLocked();
        break;
      default:
        break;
    }
  }
  // Outside the window lock: logging, the session's handler and closing may
  // take other locks.
  for (const eReferencedHolder<eMsg>& msg : released) processor_->LogMessage(MSG_LOG_SKIP, msg.get());
  released.clear();
  if (state == ESTABLISHED) {
    const eReferencedHolder<eSession> session = AdoptRef(processor_->CaptureSession());
    if (session != nullptr) session->OnChannelUp();
  } else if (state == FAILED) {
    // A failed step: the peer broke the exchange (or we could not take part
    // in it); nothing more it sends is handled.
    processor_->RejectPeer();
  }
}

}  // namespace xTCP

namespace xDer {

namespace {

const std::string& SecretOf(xTCP::eMsg* msg) {
  static const std::string& kEmpty = *new std::string;  // never destroyed
  auto* secret = dynamic_cast<eMsgSystemSecret*>(msg);
  return secret != nullptr ? secret->secret : kEmpty;
}

xTCP::eMsg* MakeSecretMsg(uint32_t type, const std::string& hex) {
  eReferencedHolder<eMsg> msg = AdoptRef(CreateSystemMsg(type));
  auto* secret = dynamic_cast<eMsgSystemSecret*>(msg.get());
  if (secret == nullptr) return nullptr;
  secret->secret = hex;
  return static_cast<eMsgSystemSecret*>(msg.release());  // the caller's reference
}

}  // namespace

void eCryptoChannel::OnMessage(xTCP::eMsg* msg) {
  if (msg == nullptr) return;
  xTCP::eCryptoChannel::OnMessage(msg);
  switch (msg->GetType()) {
    case M_SYSTEM_CRYPTO_CHANNEL_SIN:
      OnSinReceived(SecretOf(msg));
      break;
    case M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK:
      OnSinAckReceived(SecretOf(msg));
      break;
    case M_SYSTEM_CRYPTO_CHANNEL_ACK:
      OnAckReceived();
      break;
    default:
      break;
  }
}

xTCP::eMsg* eCryptoChannel::MakeSinMsg(const std::string& hex) {
  return MakeSecretMsg(M_SYSTEM_CRYPTO_CHANNEL_SIN, hex);
}

xTCP::eMsg* eCryptoChannel::MakeSinAckMsg(const std::string& hex) {
  return MakeSecretMsg(M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK, hex);
}

xTCP::eMsg* eCryptoChannel::MakeAckMsg() { return CreateSystemMsg(M_SYSTEM_CRYPTO_CHANNEL_ACK); }

bool eCryptoChannel::IsGated(xTCP::eMsg* msg) {
  if (msg == nullptr) return false;
  const uint32_t type = static_cast<uint32_t>(msg->GetType());
  if (type >= kSystemMsgTypeFirst && type <= kSystemMsgTypeLast) return false;
  return xTCP::eCryptoChannel::IsGated(msg);
}

}  // namespace xDer
