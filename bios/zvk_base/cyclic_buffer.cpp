// Ring of bytes: every transfer works in at most two pieces, the run up to
// the end of the storage and the run from its start.

#include "zvk_base/cyclic_buffer.h"

#include <algorithm>
#include <cstring>
#include <memory>

eBaseCyclicBuffer::~eBaseCyclicBuffer() { delete[] m_storage; }

void eBaseCyclicBuffer::Allocate(uint32_t n) {
  delete[] m_storage;
  m_storage = nullptr;
  m_capacity = 0;
  if (n != 0) m_storage = new uint8_t[n];
  m_capacity = n;
  m_stored = 0;
  m_write = 0;
  m_read = 0;
}

void eBaseCyclicBuffer::WriteRaw(const void* source, uint32_t n) {
  const uint8_t* from = static_cast<const uint8_t*>(source);
  for (int round = 0; round < 2 && n != 0; ++round) {
    const uint32_t piece = std::min({n, m_capacity - m_stored, m_capacity - m_write});
    if (piece == 0) break;
    std::memcpy(m_storage + m_write, from, piece);
    from += piece;
    n -= piece;
    m_write += piece;
    m_stored += piece;
    WrapPosition(m_write);
  }
}

void eBaseCyclicBuffer::ReadRaw(void* target, uint32_t n) {
  uint8_t* to = static_cast<uint8_t*>(target);
  for (int round = 0; round < 2 && n != 0; ++round) {
    const uint32_t piece = std::min({n, m_stored, m_capacity - m_read});
    if (piece == 0) break;
    std::memcpy(to, m_storage + m_read, piece);
    to += piece;
    n -= piece;
    m_read += piece;
    m_stored -= piece;
    WrapPosition(m_read);
  }
}

void eBaseCyclicBuffer::PeekRaw(void* target, uint32_t n, uint32_t offset) const {
  const Runs runs = StoredRuns(n, offset);
  uint8_t* to = static_cast<uint8_t*>(target);
  if (runs.first_size != 0) std::memcpy(to, runs.first, runs.first_size);
  if (runs.second_size != 0) std::memcpy(to + runs.first_size, runs.second, runs.second_size);
}

void eBaseCyclicBuffer::SkipRaw(uint32_t n) {
  if (m_capacity == 0) return;
  n = std::min(n, m_stored);
  m_stored -= n;
  m_read = static_cast<uint32_t>((uint64_t{m_read} + n) % m_capacity);
}

eBaseCyclicBuffer::Runs eBaseCyclicBuffer::StoredRuns(uint32_t n, uint32_t offset) const {
  Runs runs;
  if (n == 0 || m_capacity == 0 || offset >= m_stored) return runs;
  // What is held after the offset, and where it starts.
  uint32_t available = m_stored - offset;
  n = std::min(n, available);
  const uint32_t position = static_cast<uint32_t>((uint64_t{m_read} + offset) % m_capacity);
  runs.first = m_storage + position;
  runs.first_size = std::min(n, m_capacity - position);
  runs.second_size = n - runs.first_size;
  if (runs.second_size != 0) runs.second = m_storage;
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
  if (target == nullptr || n > m_stored) return false;
  ReadRaw(target, n);
  return true;
}

bool eBaseCyclicBuffer::PeekAt(void* target, uint32_t n, uint32_t offset) const {
  if (target == nullptr || uint64_t{n} + offset > m_stored) return false;
  PeekRaw(target, n, offset);
  return true;
}

bool eBaseCyclicBuffer::Skip(uint32_t n) {
  if (n > m_stored) return false;
  SkipRaw(n);
  return true;
}

void eBaseCyclicBuffer::Reallocate(uint32_t capacity) {
  // The held bytes move, in order, to the start of the new storage.
  std::unique_ptr<uint8_t[]> saved;
  const uint32_t stored = m_stored;
  if (stored != 0) {
    saved = std::make_unique<uint8_t[]>(stored);
    ReadRaw(saved.get(), stored);
  }
  Allocate(capacity);
  if (stored != 0) WriteRaw(saved.get(), stored);
}

void eBaseCyclicBuffer::Reserve(uint32_t n) {
  if (m_capacity >= n) return;
  Reallocate(std::max(m_stored, n));
}

bool eBaseCyclicBuffer::EnsureFree(uint32_t n) {
  if (n <= GetFree()) return true;
  const uint64_t wanted = uint64_t{m_capacity} + (n - GetFree());
  if (wanted > UINT32_MAX) return false;
  Reserve(static_cast<uint32_t>(wanted));
  return true;
}

void eBaseCyclicBuffer::SetCapacity(uint32_t n) { Reallocate(std::max(m_stored, n)); }
