// DER framing of messages.
#include "transport_tcp/tcp_msg_encoder.h"

#include "zvk_crypto/cryptopp_ecies.h"
#include "zvk_advanced/der.h"
#include "zvk_io/stream_memory.h"
#include "transport_tcp/tcp_settings.h"
#include "transport_tcp/tcp_system_msgs.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xTCP {

eMsgEncoder::~eMsgEncoder() = default;

bool eMsgEncoder::Decode(const IO::eMemoryStream& stream, uint32_t& consumed, eMsg*& msg) {
  const uint64_t size = stream.GetSize();
  const uint32_t available = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  return Decode(stream.GetBuffer(), available, consumed, msg);
}

}  // namespace xTCP

namespace xDer {

namespace {

// The header of the frame at `data`: 1 with the tag and the header and body
// lengths, 0 when the header is not complete, -1 when it can never start a
// frame.
int ParseFrameHeader(const uint8_t* data, uint32_t available, uint32_t& tag,
                     uint32_t& header_length, uint32_t& body_length) {
  int class_type = 0;
  bool primitive = false;
  uint32_t id_bytes = 0;
  int result = DecodeIdentifier(data, available, class_type, primitive, tag, id_bytes);
  if (result != kDone) return result;
  // The constructed bit is not looked at: only the class matters.
  if (class_type != APPLICATION) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("message frame of class %1% refused") % class_type);
    return kError;
  }
  uint32_t length_bytes = 0;
  result = DecodeLength(data + id_bytes, available - id_bytes, body_length, length_bytes);
  if (result != kDone) return result;
  header_length = id_bytes + length_bytes;
  const uint64_t total = uint64_t{header_length} + body_length;
  if (total > MaxFrameSize()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("message frame of %1% bytes above the limit %2% (type %3%)") %
                           total % MaxFrameSize() % tag);
    return kError;
  }
  return kDone;
}

// Installs a cipher into a message for one call and takes it out again, so
// that no message keeps a pointer to a cipher the channel may delete.
class eCipherScope {
 public:
  eCipherScope(eMsg& msg, xCrypt::eECIES* cipher) : msg_(msg) { msg_.SetCipher(cipher); }
  ~eCipherScope() { msg_.SetCipher(nullptr); }
  eCipherScope(const eCipherScope&) = delete;
  eCipherScope& operator=(const eCipherScope&) = delete;

 private:
  eMsg& msg_;
};

}  // namespace

uint32_t MaxFrameSize() {
  const int v = xTCP::settings::g_msgFrameSizeMax.Value();
  return v <= 0 ? 0u : static_cast<uint32_t>(v);
}

bool eMsgEncoderBase::Encode(xTCP::eMsg* msg, IO::eStream& stream) {
  eMsg* der = dynamic_cast<eMsg*>(msg);
  if (der == nullptr) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("message of type %1% is not a DER message: not encoded") %
                           (msg != nullptr ? msg->GetType() : -1));
    return false;
  }
  const uint64_t before = stream.GetPosition();
  {
    eCipherScope scope(*der, cipher_);
    der->Write(stream);
  }
  return stream.GetPosition() != before;
}

int eMsgEncoderBase::GetFrameSize(const uint8_t* data, uint32_t available, uint32_t& total) {
  uint32_t tag = 0;
  uint32_t header_length = 0;
  uint32_t body_length = 0;
  const int result = ParseFrameHeader(data, available, tag, header_length, body_length);
  if (result == kDone) total = header_length + body_length;
  return result;
}

bool eMsgEncoderBase::Decode(const uint8_t* data, uint32_t available, uint32_t& consumed,
                             xTCP::eMsg*& msg) {
  consumed = 0;
  msg = nullptr;
  uint32_t tag = 0;
  uint32_t header_length = 0;
  uint32_t body_length = 0;
  const int header = ParseFrameHeader(data, available, tag, header_length, body_length);
  if (header == kNeedMore) return true;
  if (header != kDone) return false;
  const uint32_t total = header_length + body_length;
  if (total > available) return true;

  eReferencedHolder<eMsg> created = AdoptRef(CreateMsg(tag));
  if (created == nullptr) {
    xConsole::WarningS(__FILE__, __LINE__, format("message type %1% is not registered") % tag);
    return false;
  }
  uint32_t used = 0;
  int result;
  {
    eCipherScope scope(*created, cipher_);
    result = created->Read(data, total, used, total);
  }
  if (result == kDone && used == total) {
    consumed = total;
    msg = created.release();  // the caller's reference
    return true;
  }
  if (result == kNeedMore) return true;
  xConsole::WarningS(__FILE__, __LINE__,
                     format("message frame of type %1% (%2% bytes) does not decode") % tag % total);
  return false;
}

eMsg* eMsgEncoder::CreateMsg(uint32_t type) {
  if (type < kSystemMsgTypeFirst || type > kSystemMsgTypeLast) return CreateProtocolMsg(type);
  return CreateSystemMsg(type);
}

}  // namespace xDer
