// Decoding the frames waiting in a receive buffer, one receive step at a
// time.
//
// A reader looks at the frame headers in the buffer (a few bytes each, read
// in place), copies the complete frames it found - at most `max_frames` of
// them - out of the buffer in one go, and decodes them one by one from that
// copy. So every received byte is copied once however long the backlog, and
// a large frame that is still arriving is not copied at all until its last
// byte is there. Frames are decoded only when asked for, with the encoder's
// cipher of that moment, so a message that establishes the crypto channel
// takes effect for the frames after it.
//
//   xTCP::eFrameReader reader(income, *encoder, limit);
//   for (;;) {
//     xTCP::eMsg* decoded = nullptr;  // a new reference when a frame came
//     const bool framed = reader.Next(decoded);
//     const eReferencedHolder<xTCP::eMsg> msg = AdoptRef(decoded);
//     if (!framed) { income.Clear(); CloseTransport(); break; }
//     if (msg == nullptr) break;  // no complete frame left
//     Dispatch(msg.get());
//   }
//   // the reader's destructor drops the decoded frames from the buffer
//
// An encoder that reads the stream itself (eMsgEncoder::DecodesStream) is
// offered all unread bytes instead; the copy of them is kept in the buffer
// between steps and grows only by the bytes that came, so a long answer
// arriving in pieces is copied once.
//
// A reader may be given a cap below the encoder's own frame limit (the limit
// before a crypto channel is up): it stops at the first frame announced
// larger than the cap, complete or not, and reports its size through
// GetHeldBack, so the caller decides - the channel may have come up with a
// frame decoded in this step - whether the frame waits for the next step or
// the peer is refused.
//
// The reader is used on the thread that drives the connection, the only one
// that takes bytes out of the receive buffer; the transport thread may keep
// appending meanwhile.
#pragma once

#include <cstdint>

#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_socket_buffer.h"

namespace xTCP {

class eFrameReader {
 public:
  // `frame_cap` 0: only the encoder's limit applies.
  eFrameReader(eSocketBufferIncome& buffer, eMsgEncoder& encoder, int max_frames,
               uint32_t frame_cap = 0);
  // Commits.
  ~eFrameReader();
  eFrameReader(const eFrameReader&) = delete;
  eFrameReader& operator=(const eFrameReader&) = delete;

  // The next message. True with `msg` set (one reference for the caller);
  // true with `msg` null when no complete frame is left for this step; false
  // when the bytes can never form a valid frame - nothing more is decoded,
  // and the caller drops the buffered bytes and closes the transport.
  bool Next(eMsg*& msg);
  // For a stream encoder at the clean end of the stream, once Next found no
  // complete frame: the encoder's DecodeAtEnd over every byte left (read
  // again, so that none that came meanwhile is missed). The results of Next.
  bool NextAtEnd(eMsg*& msg);
  // Drops the bytes of the frames decoded so far from the buffer (once).
  // After a failure it drops nothing: the caller clears the buffer.
  void Commit();

  // Frames decoded and bytes they took.
  int GetDecoded() const { return decoded_; }
  uint32_t GetConsumed() const { return consumed_; }
  bool IsFailed() const { return failed_; }
  // The announced size of the frame above the cap at which the reader
  // stopped (Next then answers no message); 0 when it did not stop at one.
  uint32_t GetHeldBack() const { return held_back_; }

 private:
  // Finds the complete frames and copies them out of the buffer.
  void Scan();

  eSocketBufferIncome& buffer_;
  eMsgEncoder& encoder_;
  int max_frames_;
  uint32_t frame_cap_;
  uint32_t held_back_ = 0;
  bool scanned_ = false;
  bool committed_ = false;
  bool failed_ = false;
  // A header that can never start a frame follows the complete frames.
  bool bad_header_ = false;
  // The encoder reads the stream itself.
  bool stream_ = false;
  uint32_t copied_ = 0;
  uint32_t consumed_ = 0;
  int decoded_ = 0;
};

}  // namespace xTCP
