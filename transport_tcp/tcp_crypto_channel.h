// The crypto channel of a connection.
//
// Two peers that share a key text agree a channel cipher with the ECIES
// producer (cryptopp_ecies.h) over three system messages:
//
//   initiator                               responder
//   M_SYSTEM_CRYPTO_CHANNEL_SIN  (hex of its producer output)  ->
//                         <-  M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK  (hex of its own)
//   M_SYSTEM_CRYPTO_CHANNEL_ACK                                ->
//
// All three travel in the clear. The initiator installs the cipher into the
// connection's encoder after writing ACK, the responder when ACK arrives;
// from then on every message body is encrypted on writing and verified and
// decrypted on reading.
//
// The channel also guards the session. Types at or above the session's first
// gated type (system messages never) are refused on sending and fail the
// channel on receipt while the channel is not established. Once the exchange
// has begun, every outgoing message waits in the channel's window and leaves,
// in order, from the receive steps after the channel is up, at most
// "zvk_transport_tcp_msgProcessorOneTimeLimit" per step. Until the channel is
// up the window holds at most "zvk_transport_tcp_cryptoChannelWindowLimit"
// messages; one more closes the connection (logged), so a peer that never
// finishes the exchange cannot make us hold an unbounded backlog. Messages
// still held when the connection ends are released unsent and logged as
// skipped.
//
// States: 0 none, 1 SIN sent (initiator), 2 SIN_ACK sent (responder),
// 3 established, 4 failed (the transport was closed). A handshake message in
// a state that does not expect it fails the channel; in particular a second
// SIN never replaces the cipher in use. Reset (the transport disconnected)
// returns to 0 with no cipher.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "zvk_base/referenced.h"
#include "zvk_base/set.h"

namespace xCrypt {
class eECIES;
class eECIESAdvancedProducer;
}  // namespace xCrypt

namespace xTCP {

class eMsg;
class eMsgProcessor;
class ePreparedMsg;

namespace settings {
// Most messages the crypto window holds before the channel is up.
extern eSet<int> g_cryptoChannelWindowLimit;  // 1000
}  // namespace settings

// A first-in first-out queue of captured messages under its own lock.
class eMsgWindow {
 public:
  eMsgWindow() = default;
  ~eMsgWindow();
  eMsgWindow(const eMsgWindow&) = delete;
  eMsgWindow& operator=(const eMsgWindow&) = delete;

  // Appends (captures) the message.
  void Push(eMsg* msg);
  // Puts (captures) the message in front.
  void PushFront(eMsg* msg);
  // The front message with a new reference for the caller, not removed; null
  // when empty.
  eMsg* Pop() const;
  // The last message with a new reference, not removed; null when empty.
  eMsg* Back() const;
  // Removes and releases the front message / the last message.
  void RemoveFront();
  void PopBack();
  // Releases every message.
  void Clear();
  // Moves every message (with its reference) to `out`, emptying the window.
  void TakeAll(std::deque<eReferencedHolder<eMsg>>& out);
  size_t GetCount() const;
  bool IsEmpty() const { return GetCount() == 0; }

  eCriticalSection& GetLock() const RETURN_CAPABILITY(lock_) { return lock_; }

 private:
  mutable eCriticalSection lock_;
  std::deque<eReferencedHolder<eMsg>> items_ GUARDED_BY(lock_);
};

class eCryptoChannel : public eReferenced {
 public:
  enum eState : int { NONE = 0, SIN_SENT = 1, SIN_ACK_SENT = 2, ESTABLISHED = 3, FAILED = 4 };

  // Captures `processor` for the channel's life.
  explicit eCryptoChannel(eMsgProcessor* processor);
  ~eCryptoChannel() override;
  eCryptoChannel(const eCryptoChannel&) = delete;
  eCryptoChannel& operator=(const eCryptoChannel&) = delete;

  // Back to state 0 when not there: held messages released unsent (logged as
  // skipped), cipher removed from the encoder and deleted, producer deleted.
  virtual void Reset();
  // Every received message once the version check is over. Here: a gated
  // message before the channel is up fails the channel.
  virtual void OnMessage(eMsg* msg);
  // The handshake messages carrying `hex` (lower-case hex of the producer's
  // output), and ACK; new messages with one reference, or null.
  virtual eMsg* MakeSinMsg(const std::string& hex) = 0;
  virtual eMsg* MakeSinAckMsg(const std::string& hex) = 0;
  virtual eMsg* MakeAckMsg() = 0;
  // True when the message's type needs the channel: the session declares a
  // first gated type and the type is at least that value.
  virtual bool IsGated(eMsg* msg);

  // Registers the channel with the processor (the connection attaches).
  void Attach();
  // Drops the registration (the connection detaches).
  void Detach();

  // Starts the exchange as initiator: in state 0 sends SIN and goes to 1;
  // true when SIN left. False when the state is not 0, or when no output
  // could be made (no key text) or SIN could not be queued: the channel then
  // fails.
  bool Start();
  // Makes the answering side's key pairs for the session's present key text
  // ahead of the peer's SIN, so that its arrival costs only the agreement
  // (the key pairs are this session's own, made once, never reused). Only in
  // state 0 with a key text; false when nothing was prepared. A SIN for
  // another key text, a reset or a failure drops them unused.
  [[nodiscard]] bool PrepareAnswer();
  // Key pairs made by PrepareAnswer still wait for a SIN (tests).
  bool IsAnswerPrepared() const;
  // Gate of the processor's Send. State 0: a gated message is refused
  // (false), any other is sent at once (SendRaw's result). States 1 to 3:
  // the message is held in the window, true (false and the connection closed
  // when the window is full before the channel is up); in state 3 with an
  // empty window it is sent at once instead (SendRaw's result). State 4:
  // refused.
  bool SendGate(eMsg* msg);
  // Prepare's part: in state 3 the held message is encoded (and so
  // encrypted) now into `prepared`, stamped with the cipher in use; in any
  // other state it is left for the ordinary gate at sending.
  void PrepareGate(ePreparedMsg& prepared);
  // SendPrepared's part: in state 3 with an empty window and the cipher the
  // bytes were made with still in use, the bytes leave as they are
  // (SendEncodedRaw's result); otherwise `msg` takes SendGate.
  bool SendPreparedGate(eMsg* msg, const ePreparedMsg& prepared);
  // In state 3: hands up to "zvk_transport_tcp_msgProcessorOneTimeLimit"
  // held messages to SendRaw, stopping at the first refusal.
  void FlushWindow();
  // False only while the channel is established and messages still wait.
  bool IsWindowDrained() const;

  int GetState() const { return state_.load(); }
  bool IsEstablished() const { return state_.load() == ESTABLISHED; }
  size_t GetWindowCount() const { return window_.GetCount(); }
  eMsgProcessor* GetProcessor() const { return processor_.get(); }
  // The cipher in use (state 3), or null.
  xCrypt::eECIES* GetCipher() const;

 protected:
  // Handshake steps, called by the derived channel's OnMessage.
  void OnSinReceived(const std::string& hex);
  void OnSinAckReceived(const std::string& hex);
  void OnAckReceived();
  // Moves to `state` with its effects (see the file comment).
  void SetState(int state);
  // Drops the prepared answer (its key text wiped).
  void DropPreparedLocked() REQUIRES(window_.GetLock());
  // The prepared answer and its output (hex) when it was made for `key`,
  // else null (dropped).
  std::unique_ptr<xCrypt::eECIESAdvancedProducer> TakePrepared(const std::string& key,
                                                               std::string& output_hex);

 private:
  // The session's key text (empty when no session is attached).
  std::string ReadKeyText() const;
  // Lower-case hex of the producer's output; empty when it has none.
  static std::string ProducerOutputHex(xCrypt::eECIESAdvancedProducer& producer);
  // Sends a new handshake message and releases it (null counts as not sent).
  bool SendHandshake(eMsg* msg);

  const eReferencedHolder<eMsgProcessor> processor_;
  std::atomic<int> state_{NONE};
  eMsgWindow window_;
  // Installed and dropped under the window's lock, which also keeps a send
  // from meeting a half-installed cipher.
  std::unique_ptr<xCrypt::eECIES> cipher_ GUARDED_BY(window_.GetLock());
  std::unique_ptr<xCrypt::eECIESAdvancedProducer> producer_ GUARDED_BY(window_.GetLock());
  // PrepareAnswer's producer, the key text it was made for and its output
  // (its public keys and their signature, sent as they are).
  std::unique_ptr<xCrypt::eECIESAdvancedProducer> prepared_ GUARDED_BY(window_.GetLock());
  std::string prepared_key_ GUARDED_BY(window_.GetLock());
  std::string prepared_output_ GUARDED_BY(window_.GetLock());
  // The installed cipher's number, unique in the process: bytes prepared
  // under it are sent as they are only while it lasts (a reconnection
  // installs a new cipher, possibly at the same address).
  uint64_t cipher_generation_ GUARDED_BY(window_.GetLock()) = 0;
};

}  // namespace xTCP

namespace xDer {

// The crypto channel of the DER protocols: the handshake messages are the
// system messages 65002 to 65004, made through the system registry; system
// messages (65000 to 66000) are never gated.
class eCryptoChannel : public xTCP::eCryptoChannel {
 public:
  explicit eCryptoChannel(xTCP::eMsgProcessor* processor) : xTCP::eCryptoChannel(processor) {}

  void OnMessage(xTCP::eMsg* msg) override;
  xTCP::eMsg* MakeSinMsg(const std::string& hex) override;
  xTCP::eMsg* MakeSinAckMsg(const std::string& hex) override;
  xTCP::eMsg* MakeAckMsg() override;
  bool IsGated(xTCP::eMsg* msg) override;
};

}  // namespace xDer
