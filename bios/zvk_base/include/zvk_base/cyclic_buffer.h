// A ring of bytes with separate read and write positions.
//
// Bytes are appended at the write position and taken from the read position,
// wrapping around the end of the storage, so a stream of data passes through
// one fixed block of memory without being moved. The ring grows on request
// (Reserve, EnsureFree, SetCapacity) and keeps its content, in order, when it
// does. The TCP transport keeps one per direction of every connection for the
// bytes received and the bytes waiting to be sent.
//
// The Raw operations do not check their arguments; the checked ones (Write,
// Read, PeekAt, Skip, ReadToStream, CopyToStream) return false and change
// nothing when the request cannot be met.
//
//   eBaseCyclicBuffer ring;
//   ring.Reserve(4096);
//   ring.Write(data, n);                  // false when fewer than n bytes are free
//   if (ring.PeekAt(header, 4, 0)) ...    // look without consuming
//   ring.ReadToStream(stream, length);    // consume into an IO::eStream
//
// The buffer has no lock: its owner holds its own critical section around
// every call.
#pragma once

#include <cstdint>

namespace IO {
class eStream;
}

class eBaseCyclicBuffer {
 public:
  eBaseCyclicBuffer() = default;
  eBaseCyclicBuffer(const eBaseCyclicBuffer&) = delete;
  eBaseCyclicBuffer& operator=(const eBaseCyclicBuffer&) = delete;
  virtual ~eBaseCyclicBuffer();

  // Size of the storage in bytes.
  virtual uint32_t GetCapacity() const { return capacity_; }
  // True when no storage has been allocated (capacity 0).
  virtual bool IsEmptyStorage() const { return capacity_ == 0; }
  // Number of bytes held.
  virtual uint32_t GetStored() const { return stored_; }
  // Number of bytes that can be written before the ring is full.
  virtual uint32_t GetFree() const { return capacity_ - stored_; }

  // Replaces the storage by a fresh block of n bytes; the content is dropped.
  virtual void Allocate(uint32_t n);

  // Unchecked transfers: the caller guarantees n <= GetFree() (write) or
  // n <= GetStored() (read, skip), and n + offset <= GetStored() (peek).
  virtual void WriteRaw(const void* source, uint32_t n);
  virtual void ReadRaw(void* target, uint32_t n);
  virtual void PeekRaw(void* target, uint32_t n, uint32_t offset) const;
  virtual void SkipRaw(uint32_t n);

  // Checked transfers; false (and nothing changed) when the test fails.
  // Appends n bytes; needs n <= GetFree().
  bool Write(const void* source, uint32_t n);
  // Takes n bytes; needs a target and n <= GetStored().
  bool Read(void* target, uint32_t n);
  // Copies n bytes starting `offset` bytes after the read position without
  // consuming them; needs a target and n + offset <= GetStored().
  bool PeekAt(void* target, uint32_t n, uint32_t offset) const;
  // Drops n bytes from the read side; needs n <= GetStored().
  bool Skip(uint32_t n);

  // Stream forms. They write through `Stream::Write(const void*, n)`;
  // `Stream` is IO::eStream in practice. They are templates so that the base
  // library carries no link dependency on the stream library.
  //
  // Consumes n bytes into the stream (unchecked).
  template <class Stream = IO::eStream>
  void ReadRawToStream(Stream& stream, uint32_t n);
  // Copies n bytes from the read position into the stream (unchecked).
  template <class Stream = IO::eStream>
  void PeekRawToStream(Stream& stream, uint32_t n) const;
  // Consumes n bytes into the stream; false when fewer are stored.
  template <class Stream = IO::eStream>
  bool ReadToStream(Stream& stream, uint32_t n);
  // Copies n bytes into the stream without consuming; false when fewer are
  // stored.
  template <class Stream = IO::eStream>
  bool CopyToStream(Stream& stream, uint32_t n) const;

  // Capacity changes; every one keeps the held bytes and their order, which
  // afterwards start at position 0 of the new storage.
  //
  // Grows the capacity to n when it is smaller; otherwise nothing.
  void Reserve(uint32_t n);
  // Grows the capacity so that at least n bytes are free. False (nothing
  // changed) when that capacity does not fit in 32 bits.
  bool EnsureFree(uint32_t n);
  // Sets the capacity to the larger of n and the stored byte count; this may
  // shrink the storage.
  void SetCapacity(uint32_t n);
  // Sets a position that has reached the capacity back to 0.
  void WrapPosition(uint32_t& position) const {
    if (position == capacity_) position = 0;
  }

  // Positions, for diagnostics and tests.
  uint32_t GetReadPosition() const { return read_; }
  uint32_t GetWritePosition() const { return write_; }

 private:
  // The held bytes from `offset` on, at most n of them, as at most two
  // contiguous runs (the second one starts at the storage's beginning).
  struct Runs {
    const uint8_t* first = nullptr;
    uint32_t first_size = 0;
    const uint8_t* second = nullptr;
    uint32_t second_size = 0;
  };
  Runs StoredRuns(uint32_t n, uint32_t offset) const;
  void Reallocate(uint32_t capacity);

  uint8_t* storage_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t stored_ = 0;
  uint32_t write_ = 0;
  uint32_t read_ = 0;
};

template <class Stream>
void eBaseCyclicBuffer::ReadRawToStream(Stream& stream, uint32_t n) {
  PeekRawToStream(stream, n);
  SkipRaw(n);
}

template <class Stream>
void eBaseCyclicBuffer::PeekRawToStream(Stream& stream, uint32_t n) const {
  const Runs runs = StoredRuns(n, 0);
  if (runs.first_size != 0) stream.Write(runs.first, runs.first_size);
  if (runs.second_size != 0) stream.Write(runs.second, runs.second_size);
}

template <class Stream>
bool eBaseCyclicBuffer::ReadToStream(Stream& stream, uint32_t n) {
  if (n > stored_) return false;
  ReadRawToStream(stream, n);
  return true;
}

template <class Stream>
bool eBaseCyclicBuffer::CopyToStream(Stream& stream, uint32_t n) const {
  if (n > stored_) return false;
  PeekRawToStream(stream, n);
  return true;
}
