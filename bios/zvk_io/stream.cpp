// Byte streams: window logic, typed values, length-prefixed strings.
#include "zvk_io/stream.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "platform/utf16.h"
#include "zvk_io/system_w.h"
#include "zvk_base/error.h"

namespace IO {

namespace {

constexpr char kReadBeyond[] = "Attempt to read beyond the stream!";
constexpr char kWriteBeyond[] = "Attempt to write beyond the stream!";
constexpr char kInvalidSeek[] = "Invalid seek location!";
constexpr char kInvalidRead[] = "Invalid read location!";
// The number of bytes EraseFront moves per pass when the data does not fit in the window.
constexpr size_t kChunk = 64 * 1024;

// Resets the in-read marker when an access ends (also through an exception).
class ReadScope {
 public:
  // The earlier value is saved, not assumed to be false, because scopes nest: Read opens one and
  // ReadableInWindow may open another inside it.
  ReadScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~ReadScope() { flag_ = saved_; }

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace

eStream::~eStream() = default;

// The flag is set before raising, since the raise may leave by an exception and the caller must
// still find SF_END afterwards.
void eStream::Fail(const char* file, int line, const std::string& text, bool short_data) {
  flags_ |= SF_END;
  if ((flags_ & SF_RAISE) != 0 && !(short_data && HoldsOutsideData())) {
    xError::RaiseS(file, line, text, true);
  }
}

// Only one range is kept, so separate writes are merged with the gap between them: [0, 4) and [10,
// 12) become [0, 12). When nothing is dirty, the new range replaces the old one.
void eStream::MarkDirty(uint64_t from, uint64_t to) {
  if ((flags_ & SF_DIRTY) == 0 || dirty_to_ <= dirty_from_) {
    dirty_from_ = from;
    dirty_to_ = to;
  } else {
    dirty_from_ = std::min(dirty_from_, from);
    dirty_to_ = std::max(dirty_to_, to);
  }
  flags_ |= SF_DIRTY;
}

void eStream::ClearDirty() {
  flags_ &= static_cast<uint16_t>(~SF_DIRTY);
  dirty_from_ = dirty_to_ = 0;
}

// Only the length changes here. The bytes behind the position stay in the buffer but no longer
// count as data.
void eStream::SetEnd() { data_end_ = pos_; }

// The base class has no storage behind its window, so there is nothing to write back and only the
// mark is cleared.
void eStream::Flush() { ClearDirty(); }

// Unwritten bytes go out first, because moving the window would overwrite them. A readable stream
// then goes through the underflow path, so that a derived class can refill the window there.
void eStream::OnBufferOverflow() {
  if (flags_ & SF_DIRTY) Flush();
  if (flags_ & SF_READ) {
    OnBufferUnderflow();
  } else {
    PlaceBuffer();
  }
}

void eStream::OnBufferUnderflow() {
  PlaceBuffer();
  if (data_end_ < offset_) Fail(__FILE__, __LINE__, kInvalidRead, true);
}

void eStream::PlaceBuffer() {
  if (pos_ == offset_) return;
  if (pos_ > data_end_) {
    Fail(__FILE__, __LINE__, "Stream.PlaceBuffer: " + ToString(), false);
    return;
  }
  // The bytes from the position to the window's end stay useful and move to the front. With offset
  // 100, capacity 16 and position 110, the last 6 bytes are kept and the window then starts at
  // 110.
  if (pos_ > offset_ && pos_ < WindowEnd()) {
    const size_t keep = static_cast<size_t>(WindowEnd() - pos_);
    std::memmove(buffer_, Current(), keep);
  }
  // The offset changes only after the move, because Current() computes the source address from the
  // old one.
  offset_ = pos_;
}

eStream& eStream::SeekRelative(int64_t delta) { return Seek(delta, SEEK_FROM_CURRENT); }

std::string eStream::ToString() const {
  char text[160];
  std::snprintf(text, sizeof(text),
                "(off:%" PRIu64 ", ptr:%" PRId64 ", end:%zu, eos:%" PRId64 ", buff:%zu)", offset_,
                static_cast<int64_t>(pos_ - offset_), capacity_,
                static_cast<int64_t>(data_end_ - offset_), capacity_);
  return text;
}

// Calls the overflow handler repeatedly, since one call may slide the window and the next may
// enlarge it. The loop ends when n bytes fit or when a call changes neither buffer, capacity nor
// offset, which would otherwise repeat forever.
bool eStream::MakeRoom(size_t n) {
  for (;;) {
    if (InWindow() && WindowEnd() - pos_ >= n) return true;
    uint8_t* const buffer = buffer_;
    const size_t capacity = capacity_;
    const uint64_t offset = offset_;
    // These two fields are how the handler learns the size of the request and that the bytes must
    // be contiguous.
    need_ = n;
    placed_ = true;
    OnBufferOverflow();
    need_ = 0;
    placed_ = false;
    if (buffer == buffer_ && capacity == capacity_ && offset == offset_) {
      return InWindow() && WindowEnd() - pos_ >= n;
    }
  }
}

eStream& eStream::Write(const void* data, size_t n) {
  if (n == 0) return *this;
  if ((flags_ & SF_WRITE) == 0) {
    Fail(__FILE__, __LINE__, kWriteBeyond, false);
    return *this;
  }
  ReadScope scope(in_read_, false);
  const uint8_t* from = static_cast<const uint8_t*>(data);
  while (n > 0) {
    // A position equal to the window's end still counts as inside the window, but there is no room
    // left there, so it is tested separately.
    if (!InWindow() || pos_ == WindowEnd()) {
      // Unlike in MakeRoom, any free room will do, because the data may be split over several
      // windows.
      need_ = n;
      placed_ = false;
      OnBufferOverflow();
      need_ = 0;
      // The handler made no room. Bytes copied so far stay written, and a caller can tell how many
      // from the position, as CopyFrom does.
      if (!InWindow() || pos_ == WindowEnd()) return *this;
    }
    const size_t room = static_cast<size_t>(WindowEnd() - pos_);
    const size_t take = std::min(room, n);
    std::memcpy(Current(), from, take);
    MarkDirty(pos_, pos_ + take);
    pos_ += take;
    // The length grows only when the write passes the old end; overwriting bytes in the middle
    // leaves it alone.
    if (pos_ > data_end_) data_end_ = pos_;
    from += take;
    n -= take;
  }
  return *this;
}

size_t eStream::ReadableInWindow() {
  if (!InWindow() || pos_ == WindowEnd()) {
    ReadScope scope(in_read_, true);
    OnBufferUnderflow();
    if (!InWindow() || pos_ == WindowEnd()) return 0;
  }
  // The window may be larger than the data in it. With offset 0, capacity 16, 10 bytes of data and
  // position 4, the result is 6, not 12.
  const uint64_t limit = std::min(data_end_, WindowEnd());
  return limit > pos_ ? static_cast<size_t>(limit - pos_) : 0;
}

size_t eStream::Read(void* data, size_t n) {
  ReadScope scope(in_read_, true);
  uint8_t* to = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < n && pos_ < data_end_) {
    const size_t avail = ReadableInWindow();
    if (avail == 0) break;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(avail, n - done));
    std::memcpy(to + done, Current(), take);
    pos_ += take;
    done += take;
  }
  // Bytes read before the shortage stay in the caller's buffer and the position stays behind them.
  if (done < n) Fail(__FILE__, __LINE__, kReadBeyond, true);
  return done;
}

eStream& eStream::Seek(int64_t position, int origin) {
  // Written back before the position changes, because the seek may load another part of the data
  // into the window.
  if (flags_ & SF_DIRTY) Flush();
  uint64_t target = pos_;
  bool valid = true;
  switch (origin) {
    case SEEK_FROM_START:
      valid = position >= 0;
      target = static_cast<uint64_t>(position);
      break;
    case SEEK_FROM_CURRENT:
      if (position < 0) {
        // Negating the smallest int64_t directly would overflow, so 1 is added first and again
        // after the conversion. For -5 this gives 4 and then 5.
        const uint64_t back = static_cast<uint64_t>(-(position + 1)) + 1;
        valid = back <= pos_;
        target = valid ? pos_ - back : pos_;
      } else {
        target = pos_ + static_cast<uint64_t>(position);
        // An unsigned sum that wraps around ends up below the old position, which exposes the
        // overflow.
        valid = target >= pos_;
      }
      break;
    case SEEK_FROM_END:
      valid = position >= 0 && static_cast<uint64_t>(position) <= data_end_;
      // The distance counts backwards: with 10 bytes of data, 3 leads to position 7.
      target = valid ? data_end_ - static_cast<uint64_t>(position) : pos_;
      break;
    default:
      return *this;
  }
  // The end itself is a valid target, which is where appending starts.
  if (!valid || target > data_end_) {
    Fail(__FILE__, __LINE__, kInvalidSeek, true);
    return *this;
  }
  pos_ = target;
  flags_ &= static_cast<uint16_t>(~SF_END);
  // The window is reloaded only when it does not cover the target. The access is marked as a read,
  // so a fixed buffer reports a shortage of data and not a failed write.
  if (!InWindow()) {
    ReadScope scope(in_read_, true);
    OnBufferOverflow();
  }
  return *this;
}

uint8_t* eStream::PlaceWrite(size_t n) {
  if ((flags_ & SF_WRITE) == 0) {
    Fail(__FILE__, __LINE__, kWriteBeyond, false);
    return nullptr;
  }
  ReadScope scope(in_read_, false);
  if (!MakeRoom(n)) return nullptr;
  uint8_t* place = Current();
  // The range is marked dirty before the caller has filled it. The caller must store its bytes
  // before the next call that can flush or move the window, and must not keep the pointer beyond
  // that.
  MarkDirty(pos_, pos_ + n);
  pos_ += n;
  if (pos_ > data_end_) data_end_ = pos_;
  return place;
}

const uint8_t* eStream::PlaceRead(size_t n) {
  ReadScope scope(in_read_, true);
  // The length is checked before the window is touched, so a short read consumes nothing. The
  // returned pointer holds only until the window next moves.
  if (GetRemaining() < n) {
    Fail(__FILE__, __LINE__, kReadBeyond, true);
    return nullptr;
  }
  if (!MakeRoom(n)) return nullptr;
  const uint8_t* place = Current();
  pos_ += n;
  return place;
}

// Only room in the window is ensured. The n bytes may reach past the end of the data, so callers
// must compare with GetRemaining themselves.
uint8_t* eStream::EnsureWindow(size_t n) {
  ReadScope scope(in_read_, true);
  if (!MakeRoom(n)) return nullptr;
  return Current();
}

bool eStream::IsEnd() const {
  return pos_ >= data_end_ || (flags_ & (SF_END | SF_OPEN_FAILED)) != 0;
}

bool eStream::ReadByte(uint8_t& byte) {
  if (pos_ >= data_end_) {
    Fail(__FILE__, __LINE__, kReadBeyond, true);
    return false;
  }
  return Read(&byte, 1) == 1;
}

eStream& eStream::WriteInt(int size, uint32_t value) {
  if (size < 1 || size > 4) return *this;
  uint8_t bytes[4];
  // Higher bytes are dropped without notice: 0x01020304 with size 3 is stored as 04 03 02.
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return Write(bytes, static_cast<size_t>(size));
}

bool eStream::ReadInt(int size, uint32_t& value) {
  value = 0;
  if (size < 1 || size > 4) return false;
  uint8_t bytes[4];
  // A short read may already have advanced the position. The string readers therefore remember
  // where they began and go back.
  if (Read(bytes, static_cast<size_t>(size)) != static_cast<size_t>(size)) return false;
  for (int i = 0; i < size; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return true;
}

namespace {

// Writes the length prefix of a string of `length` (at most 0xFFFFFF).
void WritePrefix(eStream& stream, size_t length) {
  // The value 255 marks the long form, so a length of exactly 255 needs it too. Length 254 is the
  // single byte FE, while 300 becomes FF 2C 01 00.
  if (length < 255) {
    stream.WriteInt(1, static_cast<uint32_t>(length));
  } else {
    stream.WriteInt(1, 255);
    stream.WriteInt(3, static_cast<uint32_t>(length));
  }
}

}  // namespace

eStream& eStream::WriteString(const std::string& text) {
  // Checked before the prefix goes out, since a longer length would not fit in its 3 bytes.
  if (text.size() > kMaxStringLength) {
    Fail(__FILE__, __LINE__, "Attempt to write a string longer than 16777215 bytes!", false);
    return *this;
  }
  WritePrefix(*this, text.size());
  return Write(text.data(), text.size());
}

namespace {

// The first byte is already consumed by the caller. A long form that holds a length below 255 is
// accepted as well.
bool ReadPrefix(eStream& stream, uint8_t first, size_t& length) {
  length = first;
  if (first != 255) return true;
  uint32_t rest = 0;
  if (!stream.ReadInt(3, rest)) return false;
  length = rest;
  return true;
}

}  // namespace

bool eStream::ReadString(std::string& text) {
  text.clear();
  // A prefix that is cut short or claims more than is left is refused
  // before anything is allocated, and the stream stays where it was.
  const uint64_t start = pos_;
  uint8_t first = 0;
  size_t length = 0;
  if (!ReadByte(first) || !ReadPrefix(*this, first, length)) {
    pos_ = start;
    return false;
  }
  // The remainder is counted from behind the prefix, so it is compared with the string's bytes
  // alone.
  if (length > GetRemaining()) {
    pos_ = start;
    Fail(__FILE__, __LINE__, kReadBeyond, true);
    return false;
  }
  text.resize(length);
  if (Read(text.data(), length) != length) {
    text.clear();
    return false;
  }
  return true;
}

// An empty result can mean an empty string or a failure; the overload returning bool tells them
// apart.
std::string eStream::ReadString() {
  std::string text;
  ReadString(text);
  return text;
}

eStream& eStream::WriteStringW(const std::wstring& text) {
  // Converted first, because the limit and the prefix count UTF-16 units: a character outside the
  // basic plane counts as two, even where one wchar_t holds it.
  const std::u16string units = platform::WideToUtf16(text);
  if (units.size() > kMaxStringLength) {
    Fail(__FILE__, __LINE__, "Attempt to write a string longer than 16777215 units!", false);
    return *this;
  }
  WritePrefix(*this, units.size());
  // The prefix gives units but the data takes two bytes for each, so "a" is stored as 01 61 00.
  std::string bytes(units.size() * 2, '\0');
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return Write(bytes.data(), bytes.size());
}

bool eStream::ReadStringW(std::wstring& text) {
  text.clear();
  const uint64_t start = pos_;
  uint8_t first = 0;
  size_t length = 0;
  if (!ReadByte(first) || !ReadPrefix(*this, first, length)) {
    pos_ = start;
    return false;
  }
  // The prefix allows at most 0xFFFFFF units, so doubling cannot overflow even a 32-bit size_t.
  if (length * 2 > GetRemaining()) {
    pos_ = start;
    Fail(__FILE__, __LINE__, kReadBeyond, true);
    return false;
  }
  std::string bytes(length * 2, '\0');
  if (Read(bytes.data(), bytes.size()) != bytes.size()) return false;
  std::u16string units(length, u'\0');
  for (size_t i = 0; i < length; ++i) {
    // The casts to uint8_t come first because char may be signed; a byte such as E9 would
    // otherwise spread ones into the high half.
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  text = platform::Utf16ToWide(units);
  return true;
}

std::wstring eStream::ReadStringW() {
  std::wstring text;
  ReadStringW(text);
  return text;
}

eStream& eStream::WriteStrings(const eStrings& list) {
  WriteInt(4, static_cast<uint32_t>(list.size()));
  for (const std::string& item : list) WriteString(item);
  return *this;
}

bool eStream::ReadStrings(eStrings& list) {
  list.Clear();
  const uint64_t start = pos_;
  uint32_t count = 0;
  if (!ReadInt(4, count)) {
    pos_ = start;
    return false;
  }
  // Every item takes at least its one-byte prefix.
  if (count > GetRemaining()) {
    pos_ = start;
    Fail(__FILE__, __LINE__, kReadBeyond, true);
    return false;
  }
  // When an item is cut short, the list keeps the items read before it and the result is false.
  for (uint32_t i = 0; i < count; ++i) {
    std::string item;
    if (!ReadString(item)) return false;
    list.Add(std::move(item));
  }
  return true;
}

bool eStream::ReadLine(std::string& text, char delimiter) {
  text.clear();
  // A set SF_END also counts as the end, so after a failed access no line is read until a seek
  // clears the flag.
  if (IsEnd()) return false;
  while (pos_ < data_end_) {
    const size_t avail = ReadableInWindow();
    if (avail == 0) break;
    const uint8_t* start = Current();
    const void* hit = std::memchr(start, static_cast<unsigned char>(delimiter), avail);
    if (hit != nullptr) {
      const size_t take = static_cast<size_t>(static_cast<const uint8_t*>(hit) - start);
      text.append(reinterpret_cast<const char*>(start), take);
      pos_ += take + 1;
      return true;
    }
    // No delimiter in this window, so the whole piece is taken and the search goes on in the next
    // one.
    text.append(reinterpret_cast<const char*>(start), avail);
    pos_ += avail;
  }
  // The last line needs no delimiter: "a\nb" gives "a", then "b", and only the third call returns
  // false.
  return true;
}

std::string eStream::ReadLine(char delimiter) {
  std::string text;
  ReadLine(text, delimiter);
  return text;
}

std::string eStream::ReadTextLine() {
  std::string line = ReadLine('\n');
  // Every carriage return is removed, not just the one before the line feed.
  line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
  return line;
}

// Measures by really moving through the data, since the line may span several windows, and then
// goes back. For "ab\ncd" the result is 3, with the line feed included.
uint64_t eStream::NextLineLength() {
  const uint64_t start = pos_;
  const uint16_t saved_end = flags_ & SF_END;
  uint64_t length = 0;
  while (pos_ < data_end_) {
    const size_t avail = ReadableInWindow();
    if (avail == 0) break;
    const void* hit = std::memchr(Current(), '\n', avail);
    if (hit != nullptr) {
      length += static_cast<size_t>(static_cast<const uint8_t*>(hit) - Current()) + 1;
      break;
    }
    length += avail;
    pos_ += avail;
  }
  Seek(static_cast<int64_t>(start), SEEK_FROM_START);
  // A successful seek clears SF_END, so the state from before the call is put back.
  flags_ = static_cast<uint16_t>((flags_ & ~SF_END) | saved_end);
  return length;
}

uint64_t eStream::CopyFrom(eStream& source, uint64_t n) {
  // Asking for more than the source has left is not an error; the amount is cut down to what is
  // there.
  if (n == 0 || n > source.GetRemaining()) n = source.GetRemaining();
  uint64_t copied = 0;
  while (copied < n) {
    const size_t avail = source.ReadableInWindow();
    if (avail == 0) break;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(avail, n - copied));
    const uint64_t before = pos_;
    Write(source.Current(), take);
    // A piece counts, and the source moves on, only when the target has taken all of it.
    if (pos_ - before != take) break;
    source.pos_ += take;
    copied += take;
  }
  return copied;
}

uint64_t eStream::CopyTo(eStream& target, uint64_t n) { return target.CopyFrom(*this, n); }

bool eStream::EraseFront(uint64_t n) {
  if (n > data_end_) return false;
  if (n == 0) {
    pos_ = data_end_;
    SetEnd();
    return true;
  }
  const uint64_t rest = data_end_ - n;
  if (offset_ == 0 && data_end_ <= capacity_) {
    // All the data lies in the window, so one move is enough. Dropping 3 of 10 bytes shifts the
    // other 7 to the front; memmove is needed because the ranges can overlap.
    std::memmove(buffer_, buffer_ + n, static_cast<size_t>(rest));
    if (rest > 0) MarkDirty(0, rest);
    pos_ = rest;
  } else {
    std::vector<uint8_t> chunk(kChunk);
    // Works from front to back. The target of each pass lies n bytes before its source, so no byte
    // is overwritten before it has been read.
    for (uint64_t done = 0; done < rest;) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(kChunk, rest - done));
      Seek(static_cast<int64_t>(n + done), SEEK_FROM_START);
      if (Read(chunk.data(), take) != take) return false;
      Seek(static_cast<int64_t>(done), SEEK_FROM_START);
      Write(chunk.data(), take);
      done += take;
    }
    Seek(static_cast<int64_t>(rest), SEEK_FROM_START);
  }
  // The position now equals the remaining length, so this cuts off the leftover tail.
  SetEnd();
  return true;
}

// ---- eBufferStream -------------------------------------------------------

eBufferStream::eBufferStream(void* buffer, size_t capacity, size_t data_length) {
  Attach(buffer, capacity, data_length);
}

eBufferStream::eBufferStream(const void* buffer, size_t size) {
  Attach(const_cast<void*>(buffer), size, size);
  // Set after Attach, which would turn SF_WRITE on. Without that flag Write and PlaceWrite refuse
  // before they touch the constant data.
  flags_ = SF_RAISE;
}

eBufferStream::eBufferStream(const std::string& data) : eBufferStream(data.data(), data.size()) {}

void eBufferStream::Attach(void* buffer, size_t capacity, size_t data_length) {
  buffer_ = static_cast<uint8_t*>(buffer);
  // A null buffer gets capacity 0, so no access can find room in it.
  capacity_ = buffer_ != nullptr ? capacity : 0;
  offset_ = 0;
  pos_ = 0;
  // A length above the capacity is cut to it, and 0 stands for a full buffer: with capacity 16,
  // both 0 and 20 give an end of 16.
  data_end_ = data_length != 0 ? std::min(data_length, capacity_) : capacity_;
  flags_ = SF_WRITE | SF_RAISE;
  ClearDirty();
}

void eBufferStream::OnBufferOverflow() {
  // The window stays as it is, which ends the loops in Write and MakeRoom. A read that runs short
  // only sets SF_END, while a write without room also raises when SF_RAISE is set.
  Fail(__FILE__, __LINE__, in_read_ ? kReadBeyond : kWriteBeyond, in_read_);
}

void eBufferStream::OnBufferUnderflow() { Fail(__FILE__, __LINE__, kReadBeyond, true); }

std::string eBufferStream::ToString() const { return "BufferStream" + eStream::ToString(); }

// ---- free functions ------------------------------------------------------

std::string StreamToString(eStream& stream) {
  // The old position is not restored; after a full read the stream stands at its end.
  stream.Seek(0, eStream::SEEK_FROM_START);
  std::string text(static_cast<size_t>(stream.GetSize()), '\0');
  // Shrinks the text to what was really read, so no filler zeros remain after a short read.
  text.resize(stream.Read(text.data(), text.size()));
  return text;
}

std::string StreamToLowerString(eStream& stream) {
  std::string text = StreamToString(stream);
  for (char& c : text) {
    // Only A to Z are changed, whatever the locale, so the bytes of UTF-8 characters pass through
    // untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

eStream& WritePath(eStream& stream, const eFileName& path) {
  return stream.WriteString(path.GetText());
}

bool ReadPath(eStream& stream, eFileName& path) {
  std::string text;
  bool ok = stream.ReadString(text);
  // The path is replaced on failure too, and then holds the empty text ReadString leaves.
  path = eFileName(text);
  return ok;
}

}  // namespace IO
