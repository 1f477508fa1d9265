// The message processor.
#include "transport_tcp/tcp_msg_processor.h"

#include <algorithm>

#include "zvk_io/stream_memory.h"
#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/tcp_frame_reader.h"
#include "transport_tcp/internal/tcp_log.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_ping_sender.h"
#include "transport_tcp/tcp_session.h"
#include "transport_tcp/tcp_settings.h"
#include "transport_tcp/tcp_socket_buffer.h"
#include "transport_tcp/tcp_transport.h"
#include "transport_tcp/tcp_version_checker.h"
#include "zvk_base/format.h"

namespace xTCP {

namespace {

bool CanSend(int state) {
  return state == eTransport::CONNECTING || state == eTransport::CONNECTED ||
         state == eTransport::CLOSING;
}

}  // namespace

eMsgProcessor::eMsgProcessor(const std::string& name, int id, eTransport* transport,
                             eMsgEncoder* encoder)
    : name_(name), id_(id), transport_(transport), encoder_(encoder) {}

eMsgProcessor::~eMsgProcessor() {
  SetSession(nullptr);
  SetCryptoChannel(nullptr);
  SetVersionChecker(nullptr);
  SetPingSender(nullptr);
}

std::string eMsgProcessor::GetRemoteAddressText() const {
  return transport_ != nullptr ? transport_->GetRemoteAddress().ToString(true) : std::string();
}

void eMsgProcessor::LogMessage(int kind, const eMsg* msg) const {
  eLog* log = eLog::Instance();
  if (!log->IsLevelOn(2)) return;
  log->LogMessage(2, kind, name_, id_, GetRemoteAddressText(), msg);
}

void eMsgProcessor::Log(int level, const std::string& text) const {
  eLog* log = eLog::Instance();
  if (!log->IsLevelOn(level)) return;
  log->Write(level, (format("[%1%][%2%][%3%] ") % name_ % id_ % GetRemoteAddressText()).str() + text);
}

void eMsgProcessor::Wake() {
  if (transport_ != nullptr) transport_->Wake();
}

void eMsgProcessor::RejectPeer() {
  if (transport_ != nullptr) transport_->CloseDiscardingInput();
}

// ---------------------------------------------------------------- parts

void eMsgProcessor::SetSession(eSession* session) {
  eCriticalSectionScope lock(parts_lock_);
  // The new part is captured before the old one is released.
  if (session_.get() != session) session_ = eReferencedHolder<eSession>(session);
}

void eMsgProcessor::SetCryptoChannel(eCryptoChannel* channel) {
  eCriticalSectionScope lock(parts_lock_);
  // The new part is captured before the old one is released.
  if (channel_.get() != channel) channel_ = eReferencedHolder<eCryptoChannel>(channel);
}

void eMsgProcessor::SetVersionChecker(eVersionChecker* checker) {
  eCriticalSectionScope lock(parts_lock_);
  // The new part is captured before the old one is released.
  if (checker_.get() != checker) checker_ = eReferencedHolder<eVersionChecker>(checker);
}

void eMsgProcessor::SetPingSender(ePingSender* sender) {
  eCriticalSectionScope lock(parts_lock_);
  // The new part is captured before the old one is released.
  if (ping_sender_.get() != sender) ping_sender_ = eReferencedHolder<ePingSender>(sender);
}

eSession* eMsgProcessor::CaptureSession() const {
  eCriticalSectionScope lock(parts_lock_);
  return eReferencedHolder<eSession>(session_).release();
}

eCryptoChannel* eMsgProcessor::CaptureCryptoChannel() const {
  eCriticalSectionScope lock(parts_lock_);
  return eReferencedHolder<eCryptoChannel>(channel_).release();
}

eVersionChecker* eMsgProcessor::CaptureVersionChecker() const {
  eCriticalSectionScope lock(parts_lock_);
  return eReferencedHolder<eVersionChecker>(checker_).release();
}

ePingSender* eMsgProcessor::CapturePingSender() const {
  eCriticalSectionScope lock(parts_lock_);
  return eReferencedHolder<ePingSender>(ping_sender_).release();
}

bool eMsgProcessor::HasCryptoChannel() const {
  eCriticalSectionScope lock(parts_lock_);
  return channel_ != nullptr;
}

// ---------------------------------------------------------------- sending

ePreparedMsg::ePreparedMsg() = default;
ePreparedMsg::~ePreparedMsg() = default;
ePreparedMsg::ePreparedMsg(ePreparedMsg&&) noexcept = default;
ePreparedMsg& ePreparedMsg::operator=(ePreparedMsg&&) noexcept = default;

void ePreparedMsg::Clear() {
  msg_ = eReferencedHolder<eMsg>();
  bytes_.clear();
  cipher_generation_ = 0;
  maker_ = nullptr;
  before_ = xCrypt::eECIESSendPoint();
  after_ = xCrypt::eECIESSendPoint();
  encoded_ = false;
}

bool eMsgProcessor::EncodeFrame(eMsg* msg, IO::eMemoryStream& stream) {
  if (!encoder_->Encode(msg, stream) || stream.GetSize() == 0) {
    Log(1, format("encode failed (msg/%1%)") % msg->GetLogText());
    return false;
  }
  return true;
}

bool eMsgProcessor::EncodeInto(eMsg* msg, std::vector<uint8_t>& out) {
  IO::eMemoryStream_t stream(256);
  if (!EncodeFrame(msg, stream)) return false;
  const auto* data = static_cast<const uint8_t*>(stream.GetBuffer());
  out.assign(data, data + stream.GetSize());
  return true;
}

bool eMsgProcessor::Encode(eMsg* msg) {
  IO::eMemoryStream_t stream(256);
  if (!EncodeFrame(msg, stream)) return false;
  return QueueFrame(msg, static_cast<const uint8_t*>(stream.GetBuffer()), stream.GetSize());
}

bool eMsgProcessor::QueueFrame(eMsg* msg, const uint8_t* frame, size_t size) {
  eSocketBufferOutcome& outcome = transport_->GetOutcome();
  if (size > UINT32_MAX || !outcome.WriteQuiet(frame, static_cast<uint32_t>(size))) {
    // The send buffer cannot take the frame; the stream would have a hole.
    // The caller may hold the crypto window's lock, so the transport is
    // closed once the send returns.
    Log(1, format("send buffer overflow (msg/%1%)") % msg->GetLogText());
    close_requested_.store(true);
    return false;
  }
  // This thread sends what the socket takes now; the transport thread is
  // woken only for bytes that are left over.
  const int state = transport_->GetState();
  if (CanSend(state) || state == eTransport::DISCONNECTING) transport_->Send();
  if (outcome.GetStored() > 0) outcome.NotifyHandler();
  return true;
}

bool eMsgProcessor::SendRaw(eMsg* msg) {
  if (msg == nullptr) return false;
  if (!CanSend(transport_->GetState())) {
    LogMessage(MSG_LOG_SKIP, msg);
    return false;
  }
  if (!Encode(msg)) {
    // Never queued: the peer will not see it, so it is no sign of life and
    // the ping stays due.
    LogMessage(MSG_LOG_SKIP, msg);
    return false;
  }
  OnQueued(msg);
  return true;
}

bool eMsgProcessor::SendEncodedRaw(eMsg* msg, const std::vector<uint8_t>& bytes) {
  if (msg == nullptr) return false;
  if (!CanSend(transport_->GetState()) || !QueueFrame(msg, bytes.data(), bytes.size())) {
    LogMessage(MSG_LOG_SKIP, msg);
    return false;
  }
  OnQueued(msg);
  return true;
}

void eMsgProcessor::OnQueued(eMsg* msg) {
  {
    const eReferencedHolder<ePingSender> ping = AdoptRef(CapturePingSender());
    if (ping) ping->Postpone();
  }
  LogMessage(MSG_LOG_SEND, msg);
}

bool eMsgProcessor::Prepare(eMsg* msg, ePreparedMsg& prepared) {
  prepared.Clear();
  if (msg == nullptr) return false;
  if (!msg->IsValid()) {
    Log(1, format("send message is not valid (msg/%1%)") % msg->GetLogText());
    return false;
  }
  prepared.msg_ = eReferencedHolder<eMsg>(msg);
  const eReferencedHolder<eCryptoChannel> channel = AdoptRef(CaptureCryptoChannel());
  if (channel) {
    channel->PrepareGate(prepared);
  } else {
    prepared.encoded_ = EncodeInto(msg, prepared.bytes_);
    prepared.cipher_generation_ = 0;
    prepared.maker_ = this;
  }
  return true;
}

bool eMsgProcessor::SendPrepared(ePreparedMsg& prepared) {
  const eReferencedHolder<eMsg> msg = std::move(prepared.msg_);
  if (msg == nullptr) {
    prepared.Clear();
    return false;
  }
  const eReferencedHolder<eCryptoChannel> channel = AdoptRef(CaptureCryptoChannel());
  bool sent;
  if (channel) {
    sent = channel->SendPreparedGate(msg.get(), prepared);
  } else if (prepared.encoded_ && prepared.cipher_generation_ == 0 && prepared.maker_ == this) {
    sent = SendEncodedRaw(msg.get(), prepared.bytes_);
    if (sent) CountPreparedSentAsMade();
  } else {
    sent = SendRaw(msg.get());
  }
  prepared.Clear();
  CloseIfRequested();
  if (!sent) return false;
  if (channel) Wake();
  return true;
}

bool eMsgProcessor::Send(eMsg* msg) {
  if (msg == nullptr) return false;
  if (!msg->IsValid()) {
    Log(1, format("send message is not valid (msg/%1%)") % msg->GetLogText());
    return false;
  }
  const eReferencedHolder<eCryptoChannel> channel = AdoptRef(CaptureCryptoChannel());
  const bool sent = channel ? channel->SendGate(msg) : SendRaw(msg);
  CloseIfRequested();
  // The gate logs its own refusals (and SendRaw its skips).
  if (!sent) return false;
  if (channel) Wake();
  return true;
}

void eMsgProcessor::CloseIfRequested() {
  if (close_requested_.exchange(false)) transport_->Close();
}

// ---------------------------------------------------------------- receiving

uint32_t eMsgProcessor::FrameCap() const {
  const int cap = settings::g_msgFrameSizeMaxBeforeChannel.Value();
  if (cap <= 0) return 0;
  const eReferencedHolder<eSession> session = AdoptRef(CaptureSession());
  if (session == nullptr) return 0;
  // A peer that never logs in stays before login for good.
  if (session->KeepsPreLoginFrameLimit()) return static_cast<uint32_t>(cap);
  if (session->GetCryptedTypeFirst() == -1) return 0;
  const eReferencedHolder<eCryptoChannel> channel = AdoptRef(CaptureCryptoChannel());
  if (channel == nullptr || channel->IsEstablished()) return 0;
  return static_cast<uint32_t>(cap);
}

bool eMsgProcessor::AcceptHeldBack(uint32_t held_back) {
  const uint32_t cap = FrameCap();
  if (cap != 0 && held_back > cap) {
    Log(1, format("message frame of %1% bytes above the limit %2% before the crypto channel") %
               held_back % cap);
    RejectPeer();
    return false;
  }
  Wake();
  return true;
}

eMsg* eMsgProcessor::Decode() {
  eMsg* msg = nullptr;  // a new reference, handed to the caller
  eFrameReader reader(transport_->GetIncome(), *encoder_, 1, FrameCap());
  if (!reader.Next(msg)) {
    RejectPeer();
    return nullptr;
  }
  reader.Commit();
  if (msg == nullptr) {
    if (reader.GetHeldBack() != 0 && !AcceptHeldBack(reader.GetHeldBack())) return nullptr;
    DropIncompleteTail();
  }
  return msg;
}

void eMsgProcessor::DropIncompleteTail() {
  const int state = transport_->GetState();
  if (state != eTransport::DISCONNECTING && state != eTransport::CLOSING) return;
  if (transport_->IsIncomeEmpty()) return;
  // A frame completed by bytes that came after this step's scan is kept for
  // the next step; only a tail that is still incomplete is dropped.
  transport_->DiscardInputWhen([this](const eSocketBufferIncome& income) {
    const uint32_t stored = income.GetStored();
    uint8_t header[32];
    const uint32_t n = std::min<uint32_t>(
        stored, std::min<uint32_t>(sizeof header, std::max<uint32_t>(encoder_->GetMaxHeaderSize(), 1)));
    if (!income.Peek(header, n, 0)) return true;
    uint32_t total = 0;
    return encoder_->GetFrameSize(header, n, total) != 1 || total == 0 || total > stored;
  });
}

bool eMsgProcessor::Dispatch(eMsg* msg) {
  if (!msg->IsValid()) {
    Log(1, format("recv message is not valid (msg/%1%)") % msg->GetLogText());
    RejectPeer();
    return false;
  }
  {
    const eReferencedHolder<eVersionChecker> checker = AdoptRef(CaptureVersionChecker());
    if (checker) {
      if (checker->IsFailed()) {
        // Nothing passes a connection whose check failed.
        RejectPeer();
        return false;
      }
      if (!checker->IsDone()) {
        checker->OnMessage(msg);
        if (checker->IsFailed()) {
          Log(1, "version check failed");
          RejectPeer();
          return false;
        }
        if (checker->IsAgreed() && transport_->GetState() == eTransport::CONNECTED) {
          ready_.store(true);
        }
        return true;
      }
    }
  }
  {
    const eReferencedHolder<eCryptoChannel> channel = AdoptRef(CaptureCryptoChannel());
    if (channel) {
      channel->OnMessage(msg);
      // The failed channel has closed the transport; the message and
      // everything after it are dropped.
      if (channel->GetState() == eCryptoChannel::FAILED) return false;
    }
  }
  const eReferencedHolder<eSession> session = AdoptRef(CaptureSession());
  if (session) session->DispatchMessage(msg);
  return true;
}

void eMsgProcessor::ProcessIncoming() {
  // After the end of a connection (the session has heard OnDisconnected)
  // nothing more is handled, even bytes a last read added. Before the
  // connection is up nothing is handled either: a TLS read on the transport
  // thread can finish the handshake and store the peer's first messages
  // before this thread has seen CONNECTED, started the version check and
  // told the session; they wait for the next step.
  const int state = transport_->GetState();
  if (state != eTransport::CONNECTED && state != eTransport::DISCONNECTING &&
      state != eTransport::CLOSING) {
    return;
  }
  {
    const eReferencedHolder<ePingSender> ping = AdoptRef(CapturePingSender());
    if (ping) ping->Update();
  }
  {
    const eReferencedHolder<eCryptoChannel> channel = AdoptRef(CaptureCryptoChannel());
    if (channel) channel->FlushWindow();
  }
  CloseIfRequested();
  const int limit = settings::g_msgProcessorOneTimeLimit.Value();
  if (limit <= 0) return;
  if (transport_->IsIncomeEmpty()) return;
  eFrameReader reader(transport_->GetIncome(), *encoder_, limit, FrameCap());
  int handled = 0;
  while (handled < limit) {
    eMsg* decoded = nullptr;
    const bool framed = reader.Next(decoded);
    const eReferencedHolder<eMsg> msg = AdoptRef(decoded);
    if (!framed) {
      // Bytes that can never form a frame.
      reader.Commit();
      RejectPeer();
      return;
    }
    if (msg == nullptr) {
      // At the clean end of the stream a message delimited by the close is
      // complete with what is here.
      eMsg* last_decoded = nullptr;
      const bool at_end = (transport_->GetState() == eTransport::DISCONNECTING ||
                           transport_->GetState() == eTransport::CLOSING) &&
                          transport_->IsInputEndedCleanly();
      if (at_end && !reader.NextAtEnd(last_decoded)) {
        reader.Commit();
        RejectPeer();
        return;
      }
      const eReferencedHolder<eMsg> last = AdoptRef(last_decoded);
      reader.Commit();
      if (last != nullptr) {
        LogMessage(MSG_LOG_RECV, last.get());
        if (!Dispatch(last.get())) return;
      }
      if (reader.GetHeldBack() != 0 && !AcceptHeldBack(reader.GetHeldBack())) return;
      DropIncompleteTail();
      return;
    }
    ++handled;
    LogMessage(MSG_LOG_RECV, msg.get());
    const bool go_on = Dispatch(msg.get());
    if (!go_on) {
      reader.Commit();
      return;
    }
  }
}

// ---------------------------------------------------------------- state

void eMsgProcessor::OnTransportState(bool fromEnd) {
  const int state = transport_->GetState();
  const bool ended = state == eTransport::DISCONNECTED || state == eTransport::CLOSED;
  if (settings::g_transportStateChangeLog.Value() || state == eTransport::CONNECTED ||
      (ended && !fromEnd)) {
    Log(2, format("state changed (state/%1%, socketError/%2%, sslError/%3%)") %
               eTransport::GetStateName(state) % transport_->GetSocketError() %
               transport_->GetSSLError());
  }
  switch (state) {
    case eTransport::CONNECTING: {
      ready_.store(false);
      const eReferencedHolder<eSession> session = AdoptRef(CaptureSession());
      if (session) session->OnConnecting();
      break;
    }
    case eTransport::CONNECTED: {
      // Ready (for the handshake deadline) at once without a version check;
      // with one, when it agrees (here when the peer's version came first,
      // else in Dispatch).
      bool ready = true;
      {
        const eReferencedHolder<eVersionChecker> checker = AdoptRef(CaptureVersionChecker());
        if (checker) {
          checker->Start();
          if (checker->IsFailed()) {
            // The own announcement could not be queued.
            Log(1, "version check failed");
            transport_->Close();
          }
          ready = checker->IsAgreed();
        }
      }
      {
        const eReferencedHolder<ePingSender> ping = AdoptRef(CapturePingSender());
        if (ping) ping->Start();
      }
      if (ready && transport_->GetState() == eTransport::CONNECTED) ready_.store(true);
      const eReferencedHolder<eSession> session = AdoptRef(CaptureSession());
      if (session) {
        session->OnConnectionUp();
        session->OnConnected();
      }
      break;
    }
    case eTransport::DISCONNECTED:
    case eTransport::CLOSED: {
      ready_.store(false);
      if (fromEnd) break;
      {
        const eReferencedHolder<eCryptoChannel> channel = AdoptRef(CaptureCryptoChannel());
        if (channel) channel->Reset();
      }
      {
        const eReferencedHolder<eVersionChecker> checker = AdoptRef(CaptureVersionChecker());
        if (checker) checker->Reset();
      }
      {
        const eReferencedHolder<ePingSender> ping = AdoptRef(CapturePingSender());
        if (ping) ping->Stop();
      }
      {
        const eReferencedHolder<eSession> session = AdoptRef(CaptureSession());
        if (session) session->OnDisconnected();
      }
      encoder_->Reset();
      break;
    }
    default:
      break;
  }
}

}  // namespace xTCP
