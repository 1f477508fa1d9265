// Message encoders: messages to frames and frames back to messages.
//
// A frame is one DER element of class APPLICATION whose tag is the message
// type; frames follow each other on the TCP stream with no other framing:
//
//   M_SYSTEM_PING (65001, no fields)         7F 83 FB 69 00
//   M_SYSTEM_PROTOCOL_VERSION, version 2      7F 83 FB 68 03 80 01 02
//
// Once the crypto channel is up, the encoder holds the channel cipher and
// every body with at least one field byte travels as its ECIES ciphertext
// (the header stays in clear, and an empty body is never encrypted).
//
// Decoding is strict, since the bytes come from the network: a header that
// can never start a frame (the PRIVATE class, a class other than
// APPLICATION, a tag that does not fit 32 bits, more than 4 length bytes),
// a frame longer than "zvk_transport_tcp_msgFrameSizeMax" (16 MiB), a type
// nobody registered, a field the message does not know or a body that fails
// to decrypt make Decode return false: the connection must be closed.
//
//   xDer::eMsg* msg = ...;
//   IO::eMemoryStream_t out(256);
//   encoder->Encode(msg, out);
//   ...
//   uint32_t consumed = 0;
//   xTCP::eMsg* received = nullptr;   // a new reference when a message came
//   const bool ok = encoder->Decode(bytes, size, consumed, received);
//   const eReferencedHolder<xTCP::eMsg> held = AdoptRef(received);
//   if (!ok) close();
//   else if (held) dispatch(held.get());
//   // else: the frame is not complete yet
#pragma once

#include <cstdint>

#include "transport_tcp/tcp_msg.h"
#include "zvk_base/referenced.h"

namespace IO {
class eStream;
class eMemoryStream;
}  // namespace IO

namespace xCrypt {
class eECIES;
}

namespace xTCP {

class eMsgEncoder : public eReferenced {
 public:
  eMsgEncoder() = default;
  eMsgEncoder(const eMsgEncoder&) = delete;
  eMsgEncoder& operator=(const eMsgEncoder&) = delete;
  ~eMsgEncoder() override;

  // Called when the transport disconnects; nothing by default.
  virtual void Reset() {}
  // Writes the frame of `msg` to the stream; false (nothing written) when the
  // message cannot be encoded by this encoder.
  virtual bool Encode(eMsg* msg, IO::eStream& stream) = 0;
  // Decodes the frame at the start of `data`. True means no error: either a
  // message came (`msg` holds one reference for the caller, `consumed` is the
  // frame's length) or the frame is not complete yet (`msg` null, `consumed`
  // 0). False: the bytes can never form a valid frame.
  virtual bool Decode(const uint8_t* data, uint32_t available, uint32_t& consumed, eMsg*& msg) = 0;
  // The frame length (header and body) announced at the start of `data`,
  // from the header alone: 1 with `total` set, 0 when the header is not
  // complete, -1 when it can never start a valid frame. Lets a reader find
  // frame boundaries before it copies any body.
  virtual int GetFrameSize(const uint8_t* data, uint32_t available, uint32_t& total) = 0;
  // A decode is worth trying only when more bytes than this are buffered.
  virtual uint32_t GetMinHeaderSize() const = 0;
  // The most header bytes GetFrameSize ever needs to see.
  virtual uint32_t GetMaxHeaderSize() const = 0;
  // True for an encoder that cuts its messages from the byte stream itself,
  // for a protocol whose lengths show only once a message is read (an HTTP
  // response: after its header, or at its last chunk). The frame reader then
  // offers it every unread byte, asks no frame size, and Decode tells through
  // `consumed` how many bytes the message took. False: framed protocols.
  virtual bool DecodesStream() const { return false; }
  // A stream encoder's last chance at the clean end of the stream (the peer
  // closed it and every byte it sent is here): a message whose end is the
  // close (an HTTP body delimited by it) is complete now. The same results
  // as Decode; by default nothing is complete.
  virtual bool DecodeAtEnd(const uint8_t* /*data*/, uint32_t /*available*/, uint32_t& consumed,
                           eMsg*& msg) {
    consumed = 0;
    msg = nullptr;
    return true;
  }

  // Decode over the whole data of a memory stream.
  bool Decode(const IO::eMemoryStream& stream, uint32_t& consumed, eMsg*& msg);

  // The channel cipher (not owned): set by the crypto channel when it is
  // established, cleared when the channel is reset.
  void SetCipher(xCrypt::eECIES* cipher) { cipher_ = cipher; }
  xCrypt::eECIES* GetCipher() const { return cipher_; }

 protected:
  xCrypt::eECIES* cipher_ = nullptr;
};

}  // namespace xTCP

namespace xDer {

// Largest frame accepted on reading ("zvk_transport_tcp_msgFrameSizeMax").
uint32_t MaxFrameSize();

// The DER framing: encoding, decoding and frame sizes. Which message a type
// number becomes is left to CreateMsg.
class eMsgEncoderBase : public xTCP::eMsgEncoder {
 public:
  // Installs the cipher into the message's record for the time of the call
  // and writes the frame. False for a message that is not an xDer::eMsg.
  bool Encode(xTCP::eMsg* msg, IO::eStream& stream) override;
  bool Decode(const uint8_t* data, uint32_t available, uint32_t& consumed,
              xTCP::eMsg*& msg) override;
  using xTCP::eMsgEncoder::Decode;
  int GetFrameSize(const uint8_t* data, uint32_t available, uint32_t& total) override;
  uint32_t GetMinHeaderSize() const override { return 1; }
  // Six identifier bytes and five length bytes.
  uint32_t GetMaxHeaderSize() const override { return 11; }

  // A new message for a received type, or null for a type nobody knows.
  virtual eMsg* CreateMsg(uint32_t type) = 0;
};

// The encoder of a protocol: system messages (65000 to 66000) come from the
// system registry, every other type from the protocol's own registry.
class eMsgEncoder : public eMsgEncoderBase {
 public:
  eMsg* CreateMsg(uint32_t type) override;
  // A new message of the protocol's own type, or null.
  virtual eMsg* CreateProtocolMsg(uint32_t type) = 0;
};

}  // namespace xDer
