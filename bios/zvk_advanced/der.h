// DER values: element headers and the typed primitive values of message
// fields.
//
// Every protocol message of the service is a tree of DER elements
// (tag-length-value, ITU-T X.690). This unit holds the element header
// (identifier and length octets) and the typed values that carry record
// fields; der_record.h builds records, arrays and encrypted records on them.
//
// The encoding is X.690 with a few rules of its own that every peer follows:
//  - lengths of 127 and more use the long form (127 itself is 0x81 0x7F);
//  - int32 values take 1 to 4 content bytes by fixed thresholds, negative
//    ones always 4; int64 values are written as unsigned; nothing is
//    sign-extended on reading (a one-byte 0xFF reads as 255);
//  - floats use a packing of their own (lead byte, exponent, mantissa).
//
// Decoders take a byte range and answer 1 (done), 0 (more bytes are needed:
// call again later from the start of the element, with more bytes) or -1 (the
// bytes can never form a valid element). Every input comes from the network,
// so decoding is strict where truncation would hide an attack: a tag that
// does not fit 32 bits, a length of more than 4 length bytes, or a content
// length above the setting "zvk_der_maxContentLength" (16 MiB by default) is
// refused before anything is allocated.
//
//   IO::eMemoryStream out(256);
//   xDer::eInt32(127, 3).Encode(out);     // 83 01 7F
//   xDer::eInt32 field;
//   uint32_t consumed = 0;
//   if (field.Decode(out.GetBuffer(), out.GetSize(), consumed) == 1) use(field.value);
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "zvk_base/enum_names.h"
#include "zvk_base/referenced.h"

namespace IO {
class eStream;
class eRefMemoryStream;
}  // namespace IO

namespace xDer {

// Element classes: the identifier's top two bits.
enum eClassType : int {
  UNIVERSAL = 0,
  APPLICATION = 64,
  CONTEXT = 128,
  PRIVATE = 192,
};

// Results of every decoder.
inline constexpr int kDone = 1;
inline constexpr int kNeedMore = 0;
inline constexpr int kError = -1;

// The tag of a value built only to be decoded into.
inline constexpr uint16_t kAnyTag = 0xFFFF;

// Largest content length accepted on reading ("zvk_der_maxContentLength").
uint32_t MaxContentLength();

// ---- standalone header pieces ---------------------------------------------

// Number of identifier bytes of a tag, and of length bytes of a length.
uint32_t IdentifierSize(uint32_t tag);
uint32_t LengthSize(uint32_t length);

// Writes the identifier / length octets into `out` (room for 6 / 5 bytes);
// returns the count written.
uint32_t PutIdentifier(uint8_t* out, int class_type, bool primitive, uint32_t tag);
uint32_t PutLength(uint8_t* out, uint32_t length);

// Writes the identifier octets (class, constructed bit, tag) to the stream.
void EncodeIdentifier(IO::eStream& stream, int class_type, bool primitive, uint32_t tag);
// Writes the length octets to the stream.
void EncodeLength(IO::eStream& stream, uint32_t length);

// Reads identifier octets: 1 with the class, primitive flag, tag and the
// number of bytes used; 0 when the range ends inside them; -1 for the PRIVATE
// class or a tag that does not fit 32 bits.
int DecodeIdentifier(const uint8_t* data, uint32_t available, int& class_type, bool& primitive,
                     uint32_t& tag, uint32_t& consumed);
// Reads length octets: 1 with the length and the bytes used; 0 when the range
// ends inside them; -1 for more than 4 length bytes or a length above
// MaxContentLength().
int DecodeLength(const uint8_t* data, uint32_t available, uint32_t& length, uint32_t& consumed);

// ---- values -------------------------------------------------------------

// One element header. As a bare value it decodes the header of any element
// (its consumed count is the header length) and encodes the header alone.
class eValue {
 public:
  // A value to decode into: class UNIVERSAL, primitive, tag 0xFFFF.
  eValue();
  eValue(int class_type, bool primitive, uint32_t tag, uint32_t length = 0);
  virtual ~eValue();

  // Writes identifier, length and content.
  virtual void Encode(IO::eStream& stream) const;
  // Reads one element from `available` bytes at `data`: 1 done (consumed =
  // header length + content length; the bare header: header length only),
  // 0 more bytes needed, -1 error.
  virtual int Decode(const uint8_t* data, uint32_t available, uint32_t& consumed);

  int GetClass() const { return class_type_; }
  bool IsPrimitive() const { return primitive_; }
  uint32_t GetTag() const { return tag_; }
  void SetTag(uint32_t tag) { tag_ = tag; }
  // Number of content bytes.
  uint32_t GetLength() const { return length_; }
  void SetLength(uint32_t length) { length_ = length; }
  // Number of identifier and length bytes (set by decoding).
  uint32_t GetHeaderLength() const { return header_length_; }
  // Header length + content length, as decoded.
  uint64_t GetTotalLength() const { return uint64_t{header_length_} + length_; }
  // Number of header bytes Encode writes for the present tag and length.
  uint32_t EncodedHeaderLength() const { return IdentifierSize(tag_) + LengthSize(length_); }

 protected:
  // Writes identifier and length.
  void EncodeHeader(IO::eStream& stream) const;
  // Reads the header into the fields; 1, 0 or -1.
  int DecodeHeader(const uint8_t* data, uint32_t available);
  // Reads the header and makes sure the whole content is in the range: 1
  // with `content` pointing at it, 0 or -1.
  int DecodeElement(const uint8_t* data, uint32_t available, const uint8_t*& content);

  int class_type_;
  bool primitive_;
  uint32_t tag_;
  uint32_t length_;
  uint32_t header_length_ = 0;
};

// Class CONTEXT; base of every field value.
class eContexValue : public eValue {
 public:
  explicit eContexValue(uint32_t tag = kAnyTag, bool primitive = true, uint32_t length = 0)
      : eValue(CONTEXT, primitive, tag, length) {}
};

// Class APPLICATION.
class eAppValue : public eValue {
 public:
  explicit eAppValue(uint32_t tag = kAnyTag, bool primitive = true, uint32_t length = 0)
      : eValue(APPLICATION, primitive, tag, length) {}
};

// Class UNIVERSAL.
class eUniversalValue : public eValue {
 public:
  explicit eUniversalValue(uint32_t tag = kAnyTag, bool primitive = true, uint32_t length = 0)
      : eValue(UNIVERSAL, primitive, tag, length) {}
};

// Constructed CONTEXT header of a record.
class eContextSequenceValue : public eContexValue {
 public:
  explicit eContextSequenceValue(uint32_t tag = kAnyTag, uint32_t length = 0)
      : eContexValue(tag, false, length) {}
};

// Constructed APPLICATION header of a record (messages).
class eSequenceValue : public eAppValue {
 public:
  explicit eSequenceValue(uint32_t tag = kAnyTag, uint32_t length = 0)
      : eAppValue(tag, false, length) {}
};

// Constructed UNIVERSAL header of a record (array items: SEQUENCE, 16).
class eUniversalArrayValue : public eUniversalValue {
 public:
  explicit eUniversalArrayValue(uint32_t tag = kAnyTag, uint32_t length = 0)
      : eUniversalValue(tag, false, length) {}
};

// Signed 32-bit integer: 1 content byte for 0..0x7F, 2 up to 0x7FFF, 3 up to
// 0x7FFFFF, 4 above and for every negative value; most significant first.
class eInt32 : public eContexValue {
 public:
  explicit eInt32(int32_t v = 0, uint32_t tag = kAnyTag);
  void SetValue(int32_t v);
  void Encode(IO::eStream& stream) const override;
  // Without sign extension; more than 4 content bytes keep the low 32 bits.
  int Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) override;
  // Number of content bytes of a value.
  static uint32_t ContentSize(int32_t v);

  int32_t value = 0;
};

// An enumeration value coded exactly as an eInt32. Before decoding, the
// value is the reserved invalid value (the largest int).
template <class E>
class eEnum : public eInt32 {
 public:
  explicit eEnum(E v = static_cast<E>(INT_MAX), uint32_t tag = kAnyTag)
      : eInt32(static_cast<int32_t>(v), tag) {}
  void SetValue(E v) { eInt32::SetValue(static_cast<int32_t>(v)); }
  E Get() const { return static_cast<E>(value); }
  int Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) override {
    value = INT_MAX;
    return eInt32::Decode(data, available, consumed);
  }
};

// Signed 64-bit integer, written as the fewest bytes (1 to 8) that hold it
// read as unsigned.
class eInt64 : public eContexValue {
 public:
  explicit eInt64(int64_t v = 0, uint32_t tag = kAnyTag);
  void SetValue(int64_t v);
  void Encode(IO::eStream& stream) const override;
  // Without sign extension; more than 8 content bytes keep the low 64 bits.
  int Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) override;

  int64_t value = 0;
};

// Boolean: one content byte, 0xFF for true and 0x00 for false. Reading takes
// any non-zero first byte as true; an empty content reads as false.
class eBool : public eContexValue {
 public:
  explicit eBool(bool v = false, uint32_t tag = kAnyTag);
  void SetValue(bool v);
  void Encode(IO::eStream& stream) const override;
  int Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) override;

  bool value = false;
};

// 32-bit float in the codec's own packing: empty content when the magnitude
// is below 1e-5 (in single precision; NaN is encoded); else a lead byte 0x80
// (0xC0 when negative), the biased exponent, and the stored mantissa in 1, 2
// or 3 bytes, most significant first.
class eFloat : public eContexValue {
 public:
  explicit eFloat(float v = 0.0f, uint32_t tag = kAnyTag);
  void SetValue(float v);
  void Encode(IO::eStream& stream) const override;
  // -1 for a lead byte other than 0x80 / 0xC0 or a content of one byte.
  int Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) override;

  float value = 0.0f;
};

// A string of bytes, unchanged (no character-set conversion).
class eString : public eContexValue {
 public:
  explicit eString(const std::string& v = std::string(), uint32_t tag = kAnyTag);
  void SetValue(const std::string& v);
  void Encode(IO::eStream& stream) const override;
  int Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) override;

  std::string value;
};

// An owned byte buffer.
class eBuffer : public eContexValue {
 public:
  explicit eBuffer(uint32_t tag = kAnyTag);
  eBuffer(const void* bytes, uint32_t n, uint32_t tag);
  void SetValue(const void* bytes, uint32_t n);
  void Encode(IO::eStream& stream) const override;
  int Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) override;

  std::vector<uint8_t> value;
};

// A bit-string layout: the first content byte is held apart (`lead`, for a
// bit string the count of unused bits) and the rest of the content is a
// string; content length = string length + 1.
class eBitString : public eContexValue {
 public:
  explicit eBitString(uint8_t lead = 0, const std::string& bits = std::string(),
                      uint32_t tag = kAnyTag);
  void SetValue(uint8_t lead, const std::string& bits);
  void Encode(IO::eStream& stream) const override;
  // -1 for an empty content (the lead byte is missing).
  int Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) override;

  uint8_t lead = 0;
  std::string value;
};

// Holds a counted reference to a memory stream whose data is the content.
class eRefMemoryBuffer : public eContexValue {
 public:
  explicit eRefMemoryBuffer(uint32_t tag = kAnyTag);
  eRefMemoryBuffer(const eRefMemoryBuffer&) = delete;
  eRefMemoryBuffer& operator=(const eRefMemoryBuffer&) = delete;
  // Releases the held stream.
  ~eRefMemoryBuffer() override;

  // Takes a reference to `stream` (releasing the one held before); the
  // content length becomes the stream's data length.
  void SetValue(IO::eRefMemoryStream* stream);
  IO::eRefMemoryStream* GetStream() const { return stream_.get(); }
  void Encode(IO::eStream& stream) const override;
  // Creates a stream of the content length when none is held (else grows the
  // held one), writes the content into it and rewinds it.
  int Decode(const uint8_t* data, uint32_t available, uint32_t& consumed) override;

 private:
  eReferencedHolder<IO::eRefMemoryStream> stream_;
};

// Decodes one value of type V at `data` and, on success, stores its value in
// `target`; the result of the value's Decode. A helper for ReadField:
//
//   case 2: return xDer::DecodeInto<xDer::eString>(name_, data, available, consumed);
template <class V, class T>
int DecodeInto(T& target, const uint8_t* data, uint32_t available, uint32_t& consumed) {
  V v;
  const int result = v.Decode(data, available, consumed);
  if (result == kDone) target = static_cast<T>(v.value);
  return result;
}

}  // namespace xDer

ZVK_ENUM_WITH_NAMES(xDer::eClassType);
