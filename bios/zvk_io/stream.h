// Byte streams.
//
// Every stream is a window (a buffer) over a longer run of data. `IO::eStream`
// keeps the window, the position and the end of the data; the concrete
// classes decide what happens when the window runs out: a fixed buffer
// (`IO::eBufferStream`) refuses, a memory block (`IO::eMemoryStream`,
// stream_memory.h) grows, a file window (`IO::eFileStream`, stream_file.h) is
// written back and slides along the file. Positions and lengths are 64-bit.
//
// Failures set the flag SF_END (0x8000). A stream with the raise flag
// (SF_RAISE, 0x0200) also reports them through `xError::Raise` - except where
// the stream holds outside data (a caller's buffer, a file): running short of
// such data only sets SF_END, so that a decoder of received bytes checks
// `IsEnd` / the result and never ends in a fatal error. Length prefixes are
// checked against what is left before anything is allocated.
//
// Length-prefixed strings: one length byte when the length is below 255,
// otherwise the byte 255 and the length in 3 bytes, least significant first;
// then the bytes. Wide strings count UTF-16 units and write 2 bytes per unit,
// low byte first, whatever the width of wchar_t.
//
//   IO::eMemoryStream out(256);
//   out.WriteString("key");
//   out.WriteValue<uint32_t>(7);
//   IO::eBufferStream in(out.GetBuffer(), out.GetCapacity(), out.GetSize());
//   std::string key;
//   uint32_t value = 0;
//   if (!in.ReadString(key) || !in.ReadValue(value)) { /* short data */ }
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "zvk_base/strings.h"

class eFileName;

namespace IO {

class eStream {
 public:
  // Flag bits.
  static constexpr uint16_t SF_READ = 0x0001;         // readable; file windows refill
  static constexpr uint16_t SF_WRITE = 0x0002;        // writable
  static constexpr uint16_t SF_TRUNCATE = 0x0004;     // truncate the file on opening
  static constexpr uint16_t SF_RAISE = 0x0200;        // raise failures through xError
  static constexpr uint16_t SF_OPEN_FAILED = 0x2000;  // the file could not be opened
  static constexpr uint16_t SF_DIRTY = 0x4000;        // the window holds unwritten bytes
  static constexpr uint16_t SF_END = 0x8000;          // end reached or failed access

  // Seek origins.
  static constexpr int SEEK_FROM_START = 0;
  static constexpr int SEEK_FROM_CURRENT = 1;
  static constexpr int SEEK_FROM_END = 2;

  // The longest length-prefixed string.
  static constexpr size_t kMaxStringLength = 0xFFFFFF;

  eStream(const eStream&) = delete;
  eStream& operator=(const eStream&) = delete;
  virtual ~eStream();

  // The end of the data becomes the current position (file streams also cut
  // the file there).
  virtual void SetEnd();
  // Writes back what the window holds unwritten (file streams); clears dirty.
  virtual void Flush();
  // Called when the window cannot take the next write or placed access.
  virtual void OnBufferOverflow();
  // Called when a read reaches the end of the window.
  virtual void OnBufferUnderflow();
  // Seek(delta, SEEK_FROM_CURRENT).
  virtual eStream& SeekRelative(int64_t delta);
  // "(off:%d, ptr:%d, end:%d, eos:%d, buff:%d)" for diagnostics.
  virtual std::string ToString() const;
  // Slides the window so that the current position becomes its start.
  virtual void PlaceBuffer();

  // Copies n bytes in at the current position.
  eStream& Write(const void* data, size_t n);
  // Copies up to n bytes out; returns the count copied. Fewer than n bytes
  // is a read past the end (SF_END). The rest of `data` stays untouched.
  size_t Read(void* data, size_t n);
  // Origin 0 from the start, 1 from the current position (signed), 2 back
  // from the end. A target outside the data sets SF_END and leaves the
  // position; a successful seek clears SF_END.
  eStream& Seek(int64_t position, int origin = SEEK_FROM_START);
  // Pointer to n writable bytes at the current position, then advances past
  // them; null when the stream cannot make room.
  uint8_t* PlaceWrite(size_t n);
  // Pointer to the next n bytes of data, then advances past them; null when
  // fewer than n bytes are left.
  const uint8_t* PlaceRead(size_t n);
  // Makes sure the next n bytes lie in the window; returns the current
  // pointer without advancing (null when that is impossible).
  uint8_t* EnsureWindow(size_t n);
  // True at or past the end of the data, or after a failure / failed open.
  bool IsEnd() const;

  // The low `size` (1 to 4) bytes of `value`, least significant first; other
  // sizes write nothing.
  eStream& WriteInt(int size, uint32_t value);
  // Reads `size` (1 to 4) bytes written by WriteInt; false on short data.
  bool ReadInt(int size, uint32_t& value);

  // Arithmetic values in little-endian byte order (bool as one byte).
  template <class T>
  eStream& WriteValue(T value);
  template <class T>
  bool ReadValue(T& value);

  // Length-prefixed byte string; a string longer than kMaxStringLength is
  // refused (nothing written, SF_END).
  eStream& WriteString(const std::string& text);
  // False (and `text` empty) on short data or a length prefix larger than
  // what is left; a prefix that is cut short or claims more than is left is
  // refused before anything is allocated, and the position stays at the
  // prefix.
  bool ReadString(std::string& text);
  std::string ReadString();
  // Wide string as UTF-16 units.
  eStream& WriteStringW(const std::wstring& text);
  bool ReadStringW(std::wstring& text);
  std::wstring ReadStringW();
  // A 4-byte count, then that many length-prefixed strings. Reading replaces
  // the list's items; a count that cannot fit what is left fails at once,
  // with the position left at the count.
  eStream& WriteStrings(const eStrings& list);
  bool ReadStrings(eStrings& list);

  // Bytes up to the delimiter (dropped) or the end of data; empty at the end.
  std::string ReadLine(char delimiter);
  bool ReadLine(std::string& text, char delimiter);
  // Bytes up to and including the next line feed; carriage returns and line
  // feeds are dropped from the result.
  std::string ReadTextLine();
  // Bytes up to and including the next line feed (or to the end of data),
  // without consuming them.
  uint64_t NextLineLength();

  // Copies n bytes (0: all that is left) from the source's current position
  // into this stream; returns the count copied.
  uint64_t CopyFrom(eStream& source, uint64_t n);
  // The same in the other direction.
  uint64_t CopyTo(eStream& target, uint64_t n);
  // Drops the first n bytes of the data; false when n exceeds the data
  // length. The position becomes the new data length.
  bool EraseFront(uint64_t n);

  // ---- state ------------------------------------------------------------
  uint64_t GetPosition() const { return pos_; }
  // The data length.
  uint64_t GetSize() const { return data_end_; }
  // Bytes between the position and the end of the data.
  uint64_t GetRemaining() const { return pos_ < data_end_ ? data_end_ - pos_ : 0; }
  uint16_t GetFlags() const { return flags_; }
  void SetFlags(uint16_t bits) { flags_ |= bits; }
  void ClearFlags(uint16_t bits) { flags_ &= static_cast<uint16_t>(~bits); }
  bool IsFailed() const { return (flags_ & SF_END) != 0; }
  bool IsOpenFailed() const { return (flags_ & SF_OPEN_FAILED) != 0; }
  // Window start, its capacity and its offset in the data.
  uint8_t* GetBuffer() const { return buffer_; }
  size_t GetCapacity() const { return capacity_; }
  uint64_t GetOffset() const { return offset_; }

 protected:
  eStream() = default;

  // True for streams over outside data: running short of data never raises.
  virtual bool HoldsOutsideData() const { return false; }

  // Sets SF_END and, with SF_RAISE, raises `text` (short-data failures of
  // outside data only set the flag).
  void Fail(const char* file, int line, const std::string& text, bool short_data);
  // Makes sure the window covers [pos_, pos_ + n); false when it cannot.
  bool MakeRoom(size_t n);
  // Reads one byte; false (SF_END) at the end of data.
  bool ReadByte(uint8_t& byte);
  // Loads the window over the position when it does not cover it (as a
  // read) and returns how many bytes of data it holds from there; 0 when
  // none can be read.
  size_t ReadableInWindow();
  // Records that [from, to) of the data changed in the window.
  void MarkDirty(uint64_t from, uint64_t to);
  void ClearDirty();

  uint64_t WindowEnd() const { return offset_ + capacity_; }
  bool InWindow() const { return pos_ >= offset_ && pos_ <= WindowEnd(); }
  uint8_t* Current() const { return buffer_ + (pos_ - offset_); }

  uint8_t* buffer_ = nullptr;   // window start
  size_t capacity_ = 0;         // window size in bytes
  uint64_t offset_ = 0;         // position of the window's first byte
  uint64_t data_end_ = 0;       // data length
  uint64_t pos_ = 0;            // current position
  uint64_t dirty_from_ = 0;     // changed range of the window [from, to)
  uint64_t dirty_to_ = 0;
  size_t need_ = 0;             // bytes the access that overflowed asks for
  bool placed_ = false;         // ... and they must lie in the window together
  bool in_read_ = false;        // the overflow comes from a read
  uint16_t flags_ = 0;
};

// A stream over a caller-owned fixed buffer; it never grows and never slides.
// It holds outside data: reading past its end only sets SF_END.
class eBufferStream : public eStream {
 public:
  // End of data = buffer + data_length, or buffer + capacity when
  // data_length is 0.
  eBufferStream(void* buffer, size_t capacity, size_t data_length = 0);
  eBufferStream(const void* buffer, size_t size);  // read-only view
  // A read-only view of the string's bytes (the string must outlive it).
  explicit eBufferStream(const std::string& data);

  // Re-targets the stream, as the constructor does.
  void Attach(void* buffer, size_t capacity, size_t data_length = 0);

  void OnBufferOverflow() override;
  void OnBufferUnderflow() override;
  void PlaceBuffer() override {}
  std::string ToString() const override;

 protected:
  bool HoldsOutsideData() const override { return true; }
};

// Seeks to 0 and returns the whole data.
std::string StreamToString(eStream& stream);
// The same in lower case (ASCII letters).
std::string StreamToLowerString(eStream& stream);

// A path in the length-prefixed string form; neither direction normalises
// or validates it.
eStream& WritePath(eStream& stream, const eFileName& path);
bool ReadPath(eStream& stream, eFileName& path);

// ---- template bodies ---------------------------------------------------

namespace xStreamDetail {
// The unsigned integer of the same width as an integer or enumeration T.
template <class T, bool IsEnum = std::is_enum_v<T>>
struct eUnsignedOf {
  using type = std::make_unsigned_t<T>;
};
template <class T>
struct eUnsignedOf<T, true> {
  using type = std::make_unsigned_t<std::underlying_type_t<T>>;
};
}  // namespace xStreamDetail

template <class T>
eStream& eStream::WriteValue(T value) {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "arithmetic values only");
  uint8_t bytes[sizeof(T)];
  if constexpr (std::is_same_v<T, bool>) {
    bytes[0] = value ? 1 : 0;
  } else if constexpr (std::is_floating_point_v<T>) {
    using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    static_assert(sizeof(U) == sizeof(T));
    U bits;
    std::memcpy(&bits, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  } else {
    using U = typename xStreamDetail::eUnsignedOf<T>::type;
    U bits = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
      bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(bits) >> (8 * i));
    }
  }
  return Write(bytes, sizeof(T));
}

template <class T>
bool eStream::ReadValue(T& value) {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "arithmetic values only");
  uint8_t bytes[sizeof(T)];
  if (Read(bytes, sizeof(T)) != sizeof(T)) return false;
  if constexpr (std::is_same_v<T, bool>) {
    value = bytes[0] != 0;
  } else if constexpr (std::is_floating_point_v<T>) {
    using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    U bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<U>(bytes[i]) << (8 * i);
    std::memcpy(&value, &bits, sizeof(T));
  } else {
    using U = typename xStreamDetail::eUnsignedOf<T>::type;
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    value = static_cast<T>(static_cast<U>(bits));
  }
  return true;
}

}  // namespace IO
