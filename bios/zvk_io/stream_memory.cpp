// Memory streams.
#include "zvk_io/stream_memory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "zvk_base/error.h"

namespace IO {

namespace {
constexpr size_t kFirstGrowth = 256;
constexpr char kNoMemory[] = "Not enough memory!";
}  // namespace

eMemoryStream::eMemoryStream(size_t capacity, size_t growth) : growth_(growth) {
  flags_ = SF_WRITE | SF_RAISE;
  if (capacity > 0) {
    buffer_ = Allocate(capacity);
    if (buffer_ == nullptr) {
      Fail(__FILE__, __LINE__, kNoMemory, false);
      return;
    }
    capacity_ = capacity;
  }
}

eMemoryStream::~eMemoryStream() { Deallocate(buffer_); }

uint8_t* eMemoryStream::Allocate(size_t size) {
  return static_cast<uint8_t*>(::operator new(size, std::nothrow));
}

void eMemoryStream::Deallocate(uint8_t*& block) {
  ::operator delete(block);
  block = nullptr;
}

void eMemoryStream::Flush() {
  if (pos_ > data_end_) data_end_ = pos_;
  ClearDirty();
}

bool eMemoryStream::Regrow(size_t capacity) {
  uint8_t* block = Allocate(capacity);
  if (block == nullptr) {
    Fail(__FILE__, __LINE__, kNoMemory, false);
    return false;
  }
  const size_t keep = static_cast<size_t>(std::min<uint64_t>(data_end_, capacity_));
  if (keep > 0) std::memcpy(block, buffer_, keep);
  Deallocate(buffer_);
  buffer_ = block;
  capacity_ = capacity;
  return true;
}

void eMemoryStream::OnBufferOverflow() {
  // Room for the access that overflowed: the position plus what it asks for.
  const uint64_t wanted = pos_ + std::max<size_t>(need_, 1);
  size_t capacity = capacity_;
  while (capacity < wanted) {
    size_t step = growth_ != 0 ? growth_ : (capacity != 0 ? capacity : kFirstGrowth);
    if (capacity > std::numeric_limits<size_t>::max() / 2 - step) {
      Fail(__FILE__, __LINE__, kNoMemory, false);
      return;
    }
    capacity += step;
  }
  if (capacity != capacity_) Regrow(capacity);
}

void eMemoryStream::OnBufferUnderflow() {
  Fail(__FILE__, __LINE__, "Attempt to read beyond the stream!", true);
}

std::string eMemoryStream::ToString() const { return "MemoryStream" + eStream::ToString(); }

bool eMemoryStream::SetCapacity(size_t capacity, size_t data_length) {
  Deallocate(buffer_);
  capacity_ = 0;
  data_end_ = 0;
  pos_ = 0;
  ClearDirty();
  if (capacity == 0) return true;
  buffer_ = Allocate(capacity);
  if (buffer_ == nullptr) {
    Fail(__FILE__, __LINE__, kNoMemory, false);
    return false;
  }
  capacity_ = capacity;
  data_end_ = std::min(capacity, data_length);
  std::memset(buffer_, 0, static_cast<size_t>(data_end_));
  return true;
}

bool eMemoryStream::Reserve(size_t n, bool move_end) {
  if (n > capacity_ && !Regrow(n)) return false;
  if (move_end && data_end_ < n) {
    std::memset(buffer_ + data_end_, 0, static_cast<size_t>(n - data_end_));
    data_end_ = n;
  }
  return true;
}

std::string eMemoryStream::ToStdString() const {
  if (buffer_ == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(buffer_), static_cast<size_t>(data_end_));
}

}  // namespace IO
