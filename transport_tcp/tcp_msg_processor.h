// The message processor of one connection.
//
// An xTCP::eMsgProcessor sits on one transport and turns messages into bytes
// and bytes into messages through the connection's encoder. It also drives
// the optional per-connection parts:
//  - the version checker: every received message goes to it until the
//    versions agree or the check failed;
//  - the ping sender: updated at every receive step, postponed by every
//    message queued for sending;
//  - the crypto channel: every message sent by the session (or by the ping
//    sender, or by the version checker) passes its gate, and every received
//    message passes it before it reaches the session;
//  - the session, which receives every message that passed them all.
//
// Send may be called from any thread. ProcessIncoming (the receive step) and
// the state notifications run on the thread that drives the connection.
//
// When the peer breaks the protocol (bytes that do not decode, a message that
// is not valid, a failed version check, a failed crypto-channel step) the
// transport is closed and everything the peer sent after that point, buffered
// or not yet read, is dropped: nothing reaches the crypto channel or the
// session any more. An ordinary close (the peer closed the stream) still
// delivers every complete message that arrived before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "transport_tcp/internal/tcp_msg_processor_base.h"
#include "zvk_crypto/cryptopp_ecies.h"

namespace IO {
class eMemoryStream;
}

namespace xTCP {

class eCryptoChannel;
class eMsgEncoder;
class eSession;
class eTransport;
class eVersionChecker;

// A message encoded ahead of its sending (eMsgProcessor::Prepare): the bytes
// it will have on the wire, encrypted when the crypto channel is up, and the
// channel cipher and the point of its chain they were made at. A
// stop-and-wait exchange prepares its next message while the one before is
// on its way, so the encoding and the channel's encryption are off the round
// trip. The bytes are used only when no other message was encrypted in
// between (the chain runs on from message to message); otherwise the
// message is encoded again. One owner; not shared between threads.
class ePreparedMsg {
 public:
  ePreparedMsg();
  ~ePreparedMsg();
  ePreparedMsg(ePreparedMsg&&) noexcept;
  ePreparedMsg& operator=(ePreparedMsg&&) noexcept;

  // No message held.
  bool IsEmpty() const { return msg_ == nullptr; }
  // The held message (the holder keeps its reference), or null.
  eMsg* GetMsg() const { return msg_.get(); }
  // True when the bytes were made (the message can leave without encoding).
  bool IsEncoded() const { return encoded_; }
  // Drops the message and the bytes.
  void Clear();

 private:
  friend class eMsgProcessor;
  friend class eCryptoChannel;

  eReferencedHolder<eMsg> msg_;
  std::vector<uint8_t> bytes_;
  // The channel cipher the bytes were encrypted with (eCryptoChannel's
  // generation, unique in the process); 0: made in the clear by `maker_`
  // with no channel attached.
  uint64_t cipher_generation_ = 0;
  const void* maker_ = nullptr;
  // The cipher's sending point before and after the bytes.
  xCrypt::eECIESSendPoint before_;
  xCrypt::eECIESSendPoint after_;
  bool encoded_ = false;
};

class eMsgProcessor : public eMsgProcessorBase {
 public:
  // Captures `transport` and `encoder` for the processor's life. `name` and
  // `id` (the owner's name and the connection's id) open every log line.
  eMsgProcessor(const std::string& name, int id, eTransport* transport, eMsgEncoder* encoder);
  ~eMsgProcessor() override;
  eMsgProcessor(const eMsgProcessor&) = delete;
  eMsgProcessor& operator=(const eMsgProcessor&) = delete;

  // Encodes `msg` and appends the bytes to the send buffer; in CONNECTING,
  // CONNECTED, DISCONNECTING or CLOSING the socket is tried at once. False
  // (logged) when the frame was not queued: the encoding failed, or the send
  // buffer refused it (the transport is then closed after the send).
  virtual bool Encode(eMsg* msg);
  // Decodes one buffered message (a new reference for the caller), or null:
  // nothing complete yet, or the bytes can never form a frame (then the
  // received bytes are dropped and the transport closed).
  virtual eMsg* Decode();

  // Sends for the session, the version checker and the ping sender: a
  // message that is not valid is refused (logged); with a crypto channel the
  // message passes its gate (held back, sent, or refused when its type needs
  // the channel before the channel exists). True when sent or queued.
  bool Send(eMsg* msg) override;
  // Sends without the crypto channel's gate (the channel's own handshake and
  // window): in CONNECTING, CONNECTED or CLOSING the message is encoded and
  // queued, true; in any other state, or when it could not be queued, it is
  // logged as skipped, false, and the ping is not postponed.
  bool SendRaw(eMsg* msg);

  // Keeps `msg` (captured) in `prepared` with the bytes it would be sent as
  // now: with a crypto channel only once it is established (before that
  // just the message is kept). False, and nothing kept, for a null or
  // invalid message (logged).
  [[nodiscard]] bool Prepare(eMsg* msg, ePreparedMsg& prepared);
  // Sends what Prepare kept, as Send would, and empties `prepared`: its
  // bytes as they are when the channel still uses the cipher they were made
  // with, nothing was encrypted since and no message waits in the channel's
  // window (or, without a channel, when they were made in the clear);
  // otherwise the message is sent the ordinary way. False when nothing was
  // kept or it was not sent.
  [[nodiscard]] bool SendPrepared(ePreparedMsg& prepared);
  // Prepared messages that left as they were made (diagnostics, tests).
  uint64_t GetPreparedSentAsMade() const { return prepared_sent_as_made_.load(); }
  // Queues bytes that Prepare made for `msg` without the crypto gate, as
  // SendRaw does with a message (the channel's gate calls it).
  [[nodiscard]] bool SendEncodedRaw(eMsg* msg, const std::vector<uint8_t>& bytes);
  // Counts a prepared message that left as it was made.
  void CountPreparedSentAsMade() { prepared_sent_as_made_.fetch_add(1); }
  // Encodes `msg` into `out` with the encoder as it is now (the crypto
  // channel's cipher included); false (logged) when it does not encode.
  [[nodiscard]] bool EncodeInto(eMsg* msg, std::vector<uint8_t>& out);

  // One receive step, from CONNECTED on (before that received bytes wait):
  // ping sender update, crypto window flush, then up to
  // "zvk_transport_tcp_msgProcessorOneTimeLimit" messages decoded and handed
  // on (version checker, crypto channel, session).
  void ProcessIncoming();
  // True from the moment the connection became ready (CONNECTED and, with a
  // version checker, the check agreed) until it connects again or ends.
  bool IsReady() const { return ready_.load(); }

  // Called by the transport at every state change, under its state lock;
  // `fromEnd` tells that the previous state was DISCONNECTED or CLOSED.
  void OnTransportState(bool fromEnd);

  // Attach points of the connection: each part is captured while attached;
  // null drops it.
  void SetSession(eSession* session);
  void SetCryptoChannel(eCryptoChannel* channel);
  void SetVersionChecker(eVersionChecker* checker);
  void SetPingSender(ePingSender* sender) override;

  // The attached parts with a new reference each (null when none); the
  // caller releases.
  eSession* CaptureSession() const;
  eCryptoChannel* CaptureCryptoChannel() const;
  eVersionChecker* CaptureVersionChecker() const;
  ePingSender* CapturePingSender() const;
  // True when a crypto channel is attached.
  bool HasCryptoChannel() const;

  eTransport* GetTransport() const { return transport_.get(); }
  eMsgEncoder* GetEncoder() const { return encoder_.get(); }
  const std::string& GetName() const { return name_; }
  int GetId() const { return id_; }
  // The peer's address with its port ("127.0.0.1:3001").
  std::string GetRemoteAddressText() const;

  // Writes a per-message line of the transport log (level 2) for `msg`;
  // `kind` is one of MSG_LOG_SEND, MSG_LOG_RECV, MSG_LOG_SKIP (tcp_log.h).
  void LogMessage(int kind, const eMsg* msg) const;
  // Writes "[name][id][peer] " + `text` to the transport log at `level`.
  void Log(int level, const std::string& text) const;
  // Breaks the sleep of the thread that drives the connection.
  void Wake();
  // Closes the transport and drops everything the peer sent that has not
  // been handled: the reaction to a peer that broke the protocol.
  void RejectPeer();

 private:
  // Hands one decoded message on; false when the step must end.
  bool Dispatch(eMsg* msg);
  // The cap on received frames now: the limit before the channel while the
  // session needs a crypto channel that is not established, or for the whole
  // connection when its peer never logs in (eSession::KeepsPreLoginFrameLimit);
  // else 0.
  uint32_t FrameCap() const;
  // After a step's reader stopped at a frame above its cap: false (logged,
  // the peer refused) when the frame is above the cap that holds now; true
  // when a message of this step raised it, and the thread is woken to read
  // the frame in its next step.
  bool AcceptHeldBack(uint32_t held_back);
  // Appends one encoded frame to the send buffer and tries the socket (see
  // Encode).
  [[nodiscard]] bool QueueFrame(eMsg* msg, const uint8_t* frame, size_t size);
  // Encodes `msg` into `stream` with the encoder as it is now; false
  // (logged) when it does not encode or encodes to nothing.
  [[nodiscard]] bool EncodeFrame(eMsg* msg, IO::eMemoryStream& stream);
  // What every queued message is followed by: the ping postponed, the send
  // logged.
  void OnQueued(eMsg* msg);
  // Closes the transport when an encode asked for it.
  void CloseIfRequested();
  // After the decoded messages of a step: in DISCONNECTING or CLOSING an
  // incomplete frame can never be finished, so the rest is dropped.
  void DropIncompleteTail();

  std::string name_;
  int id_;
  // Set at construction, kept for the processor's life.
  const eReferencedHolder<eTransport> transport_;
  const eReferencedHolder<eMsgEncoder> encoder_;
  mutable eCriticalSection parts_lock_;
  eReferencedHolder<eSession> session_ GUARDED_BY(parts_lock_);
  eReferencedHolder<eCryptoChannel> channel_ GUARDED_BY(parts_lock_);
  eReferencedHolder<eVersionChecker> checker_ GUARDED_BY(parts_lock_);
  eReferencedHolder<ePingSender> ping_sender_ GUARDED_BY(parts_lock_);
  std::atomic<uint64_t> prepared_sent_as_made_{0};
  // An encode found the send buffer unable to take a frame.
  std::atomic<bool> close_requested_{false};
  // The connection is ready (connected, version check agreed) since it
  // last connected.
  std::atomic<bool> ready_{false};
};

}  // namespace xTCP
