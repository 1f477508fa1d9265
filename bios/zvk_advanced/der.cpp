// DER element headers and typed primitive values.

#include "zvk_advanced/der.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zvk_io/stream.h"
#include "zvk_io/stream_memory.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"

ZVK_ENUM_NAMES_DEFINE(xDer::eClassType, {xDer::UNIVERSAL, "UNIVERSAL"},
                      {xDer::APPLICATION, "APPLICATION"}, {xDer::CONTEXT, "CONTEXT"},
                      {xDer::PRIVATE, "PRIVATE"});

namespace xDer {

namespace {

// The largest content length a received element may announce. Messages are
// framed by their header alone, so this is also the largest message.
eSet<int> s_maxContentLength("zvk_der_maxContentLength", 16 * 1024 * 1024);

// Longest identifier: the first byte and five base-128 groups (35 bits).
constexpr uint32_t kMaxTagGroups = 5;
// Longest length: the first byte and four length bytes.
constexpr uint32_t kMaxLengthBytes = 4;

// Room for the longest header.
constexpr uint32_t kMaxHeader = 1 + kMaxTagGroups + 1 + kMaxLengthBytes;

uint32_t BytesOfUnsigned(uint64_t v) {
  uint32_t n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

// Writes the n low bytes of v, most significant first.
void PutBigEndian(uint8_t* out, uint64_t v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// Reads n bytes, most significant first; of more than eight bytes the last
// eight count.
uint64_t GetBigEndian(const uint8_t* in, uint32_t n) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = (v << 8) | in[i];
  return v;
}

// Writes a whole element whose content is the `size` low bytes of `v`.
void EncodeUnsignedElement(IO::eStream& stream, int class_type, bool primitive, uint32_t tag,
                           uint64_t v, uint32_t size) {
  uint8_t bytes[kMaxHeader + 8];
  uint32_t n = PutIdentifier(bytes, class_type, primitive, tag);
  n += PutLength(bytes + n, size);
  PutBigEndian(bytes + n, v, size);
  stream.Write(bytes, n + size);
}

}  // namespace

uint32_t MaxContentLength() {
  const int v = s_maxContentLength.Value();
  return v <= 0 ? 0u : static_cast<uint32_t>(v);
}

uint32_t IdentifierSize(uint32_t tag) {
  if (tag < 31) return 1;
  uint32_t groups = 1;
  while (groups < kMaxTagGroups && (tag >> (7 * groups)) != 0) ++groups;
  return 1 + groups;
}

uint32_t LengthSize(uint32_t length) {
  if (length < 127) return 1;
  return 1 + BytesOfUnsigned(length);
}

uint32_t PutIdentifier(uint8_t* out, int class_type, bool primitive, uint32_t tag) {
  const uint8_t first = static_cast<uint8_t>((primitive ? 0 : 0x20) | (class_type & 0xC0));
  if (tag < 31) {
    out[0] = static_cast<uint8_t>(first | tag);
    return 1;
  }
  out[0] = static_cast<uint8_t>(first | 0x1F);
  const uint32_t groups = IdentifierSize(tag) - 1;
  for (uint32_t i = 0; i < groups; ++i) {
    const uint32_t shift = 7 * (groups - 1 - i);
    uint8_t group = static_cast<uint8_t>((tag >> shift) & 0x7F);
    if (i + 1 < groups) group |= 0x80;
    out[1 + i] = group;
  }
  return 1 + groups;
}

uint32_t PutLength(uint8_t* out, uint32_t length) {
  if (length < 127) {
    out[0] = static_cast<uint8_t>(length);
    return 1;
  }
  const uint32_t n = BytesOfUnsigned(length);
  out[0] = static_cast<uint8_t>(0x80 | n);
  PutBigEndian(out + 1, length, n);
  return 1 + n;
}

void EncodeIdentifier(IO::eStream& stream, int class_type, bool primitive, uint32_t tag) {
  uint8_t bytes[1 + kMaxTagGroups];
  stream.Write(bytes, PutIdentifier(bytes, class_type, primitive, tag));
}

void EncodeLength(IO::eStream& stream, uint32_t length) {
  uint8_t bytes[1 + kMaxLengthBytes];
  stream.Write(bytes, PutLength(bytes, length));
}

int DecodeIdentifier(const uint8_t* data, uint32_t available, int& class_type, bool& primitive,
                     uint32_t& tag, uint32_t& consumed) {
  consumed = 0;
  if (available == 0) return kNeedMore;
  const uint8_t first = data[0];
  primitive = (first & 0x20) == 0;
  class_type = first & 0xC0;
  if (class_type == PRIVATE) {
    xConsole::Warning(__FILE__, __LINE__, "not supported DER type, private: ", PRIVATE);
    return kError;
  }
  if ((first & 0x1F) != 0x1F) {
    tag = first & 0x1F;
    consumed = 1;
    return kDone;
  }
  uint32_t value = 0;
  for (uint32_t pos = 1;; ++pos) {
    if (pos >= available) return kNeedMore;
    if (pos > kMaxTagGroups || (value >> 25) != 0) {
      xConsole::Warning(__FILE__, __LINE__, "DER tag does not fit 32 bits");
      return kError;
    }
    const uint8_t group = data[pos];
    value = (value << 7) | (group & 0x7F);
    if ((group & 0x80) == 0) {
      tag = value;
      consumed = pos + 1;
      return kDone;
    }
  }
}

int DecodeLength(const uint8_t* data, uint32_t available, uint32_t& length, uint32_t& consumed) {
  consumed = 0;
  if (available == 0) return kNeedMore;
  const uint8_t first = data[0];
  uint32_t value = first;
  uint32_t used = 1;
  if (first & 0x80) {
    const uint32_t n = first & 0x7F;
    if (n > kMaxLengthBytes) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("DER length of %1% bytes refused") % n);
      return kError;
    }
    if (available - 1 < n) return kNeedMore;
    value = static_cast<uint32_t>(GetBigEndian(data + 1, n));
    used = 1 + n;
  }
  if (value > MaxContentLength()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("DER length %1% above the limit %2%") % value % MaxContentLength());
    return kError;
  }
  length = value;
  consumed = used;
  return kDone;
}

// ---- eValue -------------------------------------------------------------

eValue::eValue() : eValue(UNIVERSAL, true, kAnyTag, 0) {}

eValue::eValue(int class_type, bool primitive, uint32_t tag, uint32_t length)
    : class_type_(class_type), primitive_(primitive), tag_(tag), length_(length) {}

eValue::~eValue() = default;

void eValue::EncodeHeader(IO::eStream& stream) const {
  uint8_t bytes[kMaxHeader];
  uint32_t n = PutIdentifier(bytes, class_type_, primitive_, tag_);
  n += PutLength(bytes + n, length_);
  stream.Write(bytes, n);
}

void eValue::Encode(IO::eStream& stream) const { EncodeHeader(stream); }

int eValue::DecodeHeader(const uint8_t* data, uint32_t available) {
  int class_type = 0;
  bool primitive = true;
  uint32_t tag = 0;
  uint32_t id_bytes = 0;
  int result = DecodeIdentifier(data, available, class_type, primitive, tag, id_bytes);
  if (result != kDone) return result;
  uint32_t length = 0;
  uint32_t length_bytes = 0;
  result = DecodeLength(data + id_bytes, available - id_bytes, length, length_bytes);
  if (result != kDone) return result;
  class_type_ = class_type;
  primitive_ = primitive;
  tag_ = tag;
  length_ = length;
  header_length_ = id_bytes + length_bytes;
  return kDone;
}

int eValue::Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) {
  const int result = DecodeHeader(data, available);
  consumed = result == kDone ? header_length_ : 0;
  return result;
}

int eValue::DecodeElement(const uint8_t* data, uint32_t available, const uint8_t*& content) {
  const int result = DecodeHeader(data, available);
  if (result != kDone) return result;
  if (uint64_t{header_length_} + length_ > available) return kNeedMore;
  content = data + header_length_;
  return kDone;
}

// ---- eInt32 -------------------------------------------------------------

eInt32::eInt32(int32_t v, uint32_t tag) : eContexValue(tag) { SetValue(v); }

void eInt32::SetValue(int32_t v) {
  value = v;
  length_ = ContentSize(v);
}

uint32_t eInt32::ContentSize(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return u <= 0x7F ? 1 : u <= 0x7FFF ? 2 : u <= 0x7FFFFF ? 3 : 4;
}

void eInt32::Encode(IO::eStream& stream) const {
  // The content follows the value (a decoded value may have had another
  // length on the wire).
  EncodeUnsignedElement(stream, class_type_, primitive_, tag_, static_cast<uint32_t>(value),
                        ContentSize(value));
}

int eInt32::Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) {
  consumed = 0;
  const uint8_t* content = nullptr;
  const int result = DecodeElement(data, available, content);
  if (result != kDone) return result;
  value = static_cast<int32_t>(static_cast<uint32_t>(GetBigEndian(content, length_)));
  consumed = header_length_ + length_;
  return kDone;
}

// ---- eInt64 -------------------------------------------------------------

eInt64::eInt64(int64_t v, uint32_t tag) : eContexValue(tag) { SetValue(v); }

void eInt64::SetValue(int64_t v) {
  value = v;
  length_ = BytesOfUnsigned(static_cast<uint64_t>(v));
}

void eInt64::Encode(IO::eStream& stream) const {
  EncodeUnsignedElement(stream, class_type_, primitive_, tag_, static_cast<uint64_t>(value),
                        BytesOfUnsigned(static_cast<uint64_t>(value)));
}

int eInt64::Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) {
  consumed = 0;
  const uint8_t* content = nullptr;
  const int result = DecodeElement(data, available, content);
  if (result != kDone) return result;
  value = static_cast<int64_t>(GetBigEndian(content, length_));
  consumed = header_length_ + length_;
  return kDone;
}

// ---- eBool --------------------------------------------------------------

eBool::eBool(bool v, uint32_t tag) : eContexValue(tag) { SetValue(v); }

void eBool::SetValue(bool v) {
  value = v;
  length_ = 1;
}

void eBool::Encode(IO::eStream& stream) const {
  uint8_t bytes[kMaxHeader + 1];
  uint32_t n = PutIdentifier(bytes, class_type_, primitive_, tag_);
  n += PutLength(bytes + n, 1);
  bytes[n++] = value ? 0xFF : 0x00;
  stream.Write(bytes, n);
}

int eBool::Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) {
  consumed = 0;
  const uint8_t* content = nullptr;
  const int result = DecodeElement(data, available, content);
  if (result != kDone) return result;
  value = length_ != 0 && content[0] != 0;
  consumed = header_length_ + length_;
  return kDone;
}

// ---- eFloat -------------------------------------------------------------

eFloat::eFloat(float v, uint32_t tag) : eContexValue(tag) { SetValue(v); }

void eFloat::SetValue(float v) {
  value = v;
  // The comparison is in single precision: the float nearest 1e-5 is still
  // encoded. A NaN compares false and is encoded.
  if (std::fabs(v) < 1e-5f) {
    length_ = 0;
    return;
  }
  uint32_t b = 0;
  std::memcpy(&b, &v, 4);
  const uint32_t m = b & 0x7FFFFF;
  length_ = 2 + (m <= 0x7F ? 1 : m <= 0x7FFF ? 2 : 3);
}

void eFloat::Encode(IO::eStream& stream) const {
  uint8_t bytes[kMaxHeader + 5];
  uint32_t n = PutIdentifier(bytes, class_type_, primitive_, tag_);
  // The content follows from the value, as SetValue computed it.
  eFloat copy(value, tag_);
  const uint32_t size = copy.length_;
  n += PutLength(bytes + n, size);
  if (size != 0) {
    uint32_t b = 0;
    std::memcpy(&b, &value, 4);
    bytes[n] = (b & 0x80000000u) ? 0xC0 : 0x80;
    bytes[n + 1] = static_cast<uint8_t>((b >> 23) & 0xFF);
    PutBigEndian(bytes + n + 2, b & 0x7FFFFF, size - 2);
  }
  stream.Write(bytes, n + size);
}

int eFloat::Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) {
  consumed = 0;
  const uint8_t* content = nullptr;
  const int result = DecodeElement(data, available, content);
  if (result != kDone) return result;
  if (length_ == 0) {
    value = 0.0f;
  } else {
    const uint8_t lead = content[0];
    if ((lead != 0x80 && lead != 0xC0) || length_ < 2) {
      xConsole::WarningS(__FILE__, __LINE__, format("DER float with lead byte %1% refused") %
                                                 static_cast<unsigned>(lead));
      return kError;
    }
    uint32_t b = (lead == 0xC0 ? 0x80000000u : 0u) | (uint32_t{content[1]} << 23);
    b |= static_cast<uint32_t>(GetBigEndian(content + 2, length_ - 2));
    std::memcpy(&value, &b, 4);
  }
  consumed = header_length_ + length_;
  return kDone;
}

// ---- eString ------------------------------------------------------------

eString::eString(const std::string& v, uint32_t tag) : eContexValue(tag) { SetValue(v); }

void eString::SetValue(const std::string& v) {
  value = v;
  length_ = static_cast<uint32_t>(v.size());
}

void eString::Encode(IO::eStream& stream) const {
  eValue header(class_type_, primitive_, tag_, static_cast<uint32_t>(value.size()));
  header.Encode(stream);
  if (!value.empty()) stream.Write(value.data(), value.size());
}

int eString::Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) {
  consumed = 0;
  const uint8_t* content = nullptr;
  const int result = DecodeElement(data, available, content);
  if (result != kDone) return result;
  value.assign(reinterpret_cast<const char*>(content), length_);
  consumed = header_length_ + length_;
  return kDone;
}

// ---- eBuffer ------------------------------------------------------------

eBuffer::eBuffer(uint32_t tag) : eContexValue(tag) {}

eBuffer::eBuffer(const void* bytes, uint32_t n, uint32_t tag) : eContexValue(tag) {
  SetValue(bytes, n);
}

void eBuffer::SetValue(const void* bytes, uint32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (p == nullptr) n = 0;
  value.assign(p, p + n);
  length_ = n;
}

void eBuffer::Encode(IO::eStream& stream) const {
  eValue header(class_type_, primitive_, tag_, static_cast<uint32_t>(value.size()));
  header.Encode(stream);
  if (!value.empty()) stream.Write(value.data(), value.size());
}

int eBuffer::Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) {
  consumed = 0;
  const uint8_t* content = nullptr;
  const int result = DecodeElement(data, available, content);
  if (result != kDone) return result;
  value.assign(content, content + length_);
  consumed = header_length_ + length_;
  return kDone;
}

// ---- eBitString ---------------------------------------------------------

eBitString::eBitString(uint8_t lead_byte, const std::string& bits, uint32_t tag)
    : eContexValue(tag) {
  SetValue(lead_byte, bits);
}

void eBitString::SetValue(uint8_t lead_byte, const std::string& bits) {
  lead = lead_byte;
  value = bits;
  length_ = static_cast<uint32_t>(bits.size()) + 1;
}

void eBitString::Encode(IO::eStream& stream) const {
  eValue header(class_type_, primitive_, tag_, static_cast<uint32_t>(value.size()) + 1);
  header.Encode(stream);
  stream.Write(&lead, 1);
  if (!value.empty()) stream.Write(value.data(), value.size());
}

int eBitString::Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) {
  consumed = 0;
  const uint8_t* content = nullptr;
  const int result = DecodeElement(data, available, content);
  if (result != kDone) return result;
  if (length_ == 0) return kError;
  lead = content[0];
  value.assign(reinterpret_cast<const char*>(content) + 1, length_ - 1);
  consumed = header_length_ + length_;
  return kDone;
}

// ---- eRefMemoryBuffer ---------------------------------------------------

eRefMemoryBuffer::eRefMemoryBuffer(uint32_t tag) : eContexValue(tag) {}

eRefMemoryBuffer::~eRefMemoryBuffer() = default;

void eRefMemoryBuffer::SetValue(IO::eRefMemoryStream* stream) {
  stream_ = eReferencedHolder<IO::eRefMemoryStream>(stream);
  length_ = stream_ != nullptr ? static_cast<uint32_t>(stream_->GetSize()) : 0;
}

void eRefMemoryBuffer::Encode(IO::eStream& stream) const {
  const uint32_t size = stream_ != nullptr ? static_cast<uint32_t>(stream_->GetSize()) : 0;
  eValue header(class_type_, primitive_, tag_, size);
  header.Encode(stream);
  if (size != 0) stream.Write(stream_->GetBuffer(), size);
}

int eRefMemoryBuffer::Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) {
  consumed = 0;
  const uint8_t* content = nullptr;
  const int result = DecodeElement(data, available, content);
  if (result != kDone) return result;
  if (stream_ == nullptr) {
    stream_ = MakeReferenced<IO::eRefMemoryStream>(std::max<uint32_t>(length_, 1));
  }
  stream_->Seek(0);
  stream_->Write(content, length_);
  stream_->SetEnd();
  stream_->Seek(0);
  consumed = header_length_ + length_;
  return kDone;
}

}  // namespace xDer
