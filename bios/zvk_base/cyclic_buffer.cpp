// Ring of bytes: every transfer works in at most two pieces, the run up to
// the end of the storage and the run from its start.

#include "zvk_base/cyclic_buffer.h"

#include <algorithm>
#include <cstring>
#include <memory>

eBaseCyclicBuffer::~eBaseCyclicBuffer() { delete[] storage_; }

void eBaseCyclicBuffer::Allocate(uint32_t n) {
  delete[] storage_;
  storage_ = nullptr;
  capacity_ = 0;
  if (n != 0) storage_ = new uint8_t[n];
  capacity_ = n;
  stored_ = 0;
  write_ = 0;
  read_ = 0;
}

void eBaseCyclicBuffer::WriteRaw(const void* source, uint32_t n) {
  const uint8_t* from = static_cast<const uint8_t*>(source);
  for (int round = 0; round < 2 && n != 0; ++round) {
    const uint32_t piece = std::min({n, capacity_ - stored_, capacity_ - write_});
    if (piece == 0) break;
    std::memcpy(storage_ + write_, from, piece);
    from += piece;
    n -= piece;
    write_ += piece;
    stored_ += piece;
    WrapPosition(write_);
  }
}

void eBaseCyclicBuffer::ReadRaw(void* target, uint32_t n) {
  uint8_t* to = static_cast<uint8_t*>(target);
  for (int round = 0; round < 2 && n != 0; ++round) {
    const uint32_t piece = std::min({n, stored_, capacity_ - read_});
    if (piece == 0) break;
    std::memcpy(to, storage_ + read_, piece);
    to += piece;
    n -= piece;
    read_ += piece;
    stored_ -= piece;
    WrapPosition(read_);
  }
}

void eBaseCyclicBuffer::PeekRaw(void* target, uint32_t n, uint32_t offset) const {
  const Runs runs = StoredRuns(n, offset);
  uint8_t* to = static_cast<uint8_t*>(target);
  if (runs.first_size != 0) std::memcpy(to, runs.first, runs.first_size);
  if (runs.second_size != 0) std::memcpy(to + runs.first_size, runs.second, runs.second_size);
}

void eBaseCyclicBuffer::SkipRaw(uint32_t n) {
  if (capacity_ == 0) return;
  n = std::min(n, stored_);
  stored_ -= n;
  read_ = static_cast<uint32_t>((uint64_t{read_} + n) % capacity_);
}

eBaseCyclicBuffer::Runs eBaseCyclicBuffer::StoredRuns(uint32_t n, uint32_t offset) const {
  Runs runs;
  if (n == 0 || capacity_ == 0 || offset >= stored_) return runs;
  // What is held after the offset, and where it starts.
  uint32_t available = stored_ - offset;
  n = std::min(n, available);
  const uint32_t position = static_cast<uint32_t>((uint64_t{read_} + offset) % capacity_);
  runs.first = storage_ + position;
  runs.first_size = std::min(n, capacity_ - position);
  runs.second_size = n - runs.first_size;
  if (runs.second_size != 0) runs.second = storage_;
  return runs;
}

bool eBaseCyclicBuffer::Write(const void* source, uint32_t n) {
  if (n > GetFree()) return false;
  if (n == 0) return true;
  if (source == nullptr) return false;
  WriteRaw(source, n);
  return true;
}

bool eBaseCyclicBuffer::Read(void* target, uint32_t n) {
  if (target == nullptr || n > stored_) return false;
  ReadRaw(target, n);
  return true;
}

bool eBaseCyclicBuffer::PeekAt(void* target, uint32_t n, uint32_t offset) const {
  if (target == nullptr || uint64_t{n} + offset > stored_) return false;
  PeekRaw(target, n, offset);
  return true;
}

bool eBaseCyclicBuffer::Skip(uint32_t n) {
  if (n > stored_) return false;
  SkipRaw(n);
  return true;
}

void eBaseCyclicBuffer::Reallocate(uint32_t capacity) {
  // The held bytes move, in order, to the start of the new storage.
  std::unique_ptr<uint8_t[]> saved;
  const uint32_t stored = stored_;
  if (stored != 0) {
    saved = std::make_unique<uint8_t[]>(stored);
    ReadRaw(saved.get(), stored);
  }
  Allocate(capacity);
  if (stored != 0) WriteRaw(saved.get(), stored);
}

void eBaseCyclicBuffer::Reserve(uint32_t n) {
  if (capacity_ >= n) return;
  Reallocate(std::max(stored_, n));
}

bool eBaseCyclicBuffer::EnsureFree(uint32_t n) {
  if (n <= GetFree()) return true;
  const uint64_t wanted = uint64_t{capacity_} + (n - GetFree());
  if (wanted > UINT32_MAX) return false;
  Reserve(static_cast<uint32_t>(wanted));
  return true;
}

void eBaseCyclicBuffer::SetCapacity(uint32_t n) { Reallocate(std::max(stored_, n)); }
