// The byte buffers between a transport's socket and its message encoder.
//
// Each transport owns one buffer per direction. The receive buffer
// (eSocketBufferIncome) takes what the socket delivers until the frames in
// it are decoded; the send buffer (eSocketBufferOutcome) holds encoded
// frames until the socket takes them. Socket I/O (Receive, Send) runs on a
// transport thread while encoding, decoding and the periodic size check run
// on the thread that drives the connection; each buffer's lock makes that
// safe.
//
// A buffer starts with 64 bytes and grows geometrically: when n bytes do not
// fit, the capacity becomes the larger of twice the old capacity and the old
// capacity plus the shortfall rounded down to a multiple of 32, plus 32. So
// a large message that arrives in small pieces is copied a few times in
// all (amortised linear cost), not once per piece. It shrinks at most once per period ("..UpdateSizePeriod",
// 60 s) and only when its capacity is at least "..UpdateSizeRatio" (1.25)
// times the largest fill seen since the previous check (at least 64 bytes);
// it then falls back to that fill, never below what it holds.
//
//   xTCP::eSocketBufferIncome in;
//   in.SetSocket(&socket);
//   in.SetTransferSize(socket.recvBufferSize);
//   in.Receive();                      // transport thread
//   in.UpdateSize();                   // owner's update step
#pragma once

#include <cstdint>
#include <vector>

#include "zvk_base/cyclic_buffer.h"
#include "zvk_base/referenced.h"
#include "zvk_base/set.h"

namespace IO {
class eStream;
}

namespace xNet {
class eTCPSocket;
}

namespace xTCP {

class eFrameReader;

class eSocketBuffer {
 public:
  // Capacity of a new buffer, and the step it grows by.
  static constexpr uint32_t kInitialCapacity = 64;
  static constexpr uint32_t kGrowStep = 32;

  // `period` (seconds) and `ratio` are the settings of the shrink check,
  // read at each use.
  eSocketBuffer(const eSet<float>& period, const eSet<float>& ratio);
  virtual ~eSocketBuffer();
  eSocketBuffer(const eSocketBuffer&) = delete;
  eSocketBuffer& operator=(const eSocketBuffer&) = delete;

  // Moves bytes between the socket and the buffer (Receive or Send); the
  // number of bytes moved.
  virtual int Transfer() = 0;
  // Appends n bytes, growing the buffer first when they do not fit. False
  // (nothing stored) when the bytes would not fit even into 32 bits of
  // capacity.
  virtual bool Write(const void* bytes, uint32_t n);

  // The socket the buffer reads from or writes to (not owned).
  void SetSocket(xNet::eTCPSocket* socket);
  xNet::eTCPSocket* GetSocket() const;
  // Replaces the transfer buffer by one of n bytes (the most one socket call
  // moves).
  void SetTransferSize(uint32_t n);
  uint32_t GetTransferSize() const;

  // The periodic shrink check; call it at every update step of a transport
  // that is connecting, connected or closing.
  void UpdateSize();
  void UpdateSize(int64_t now);

  // Drops all stored bytes; the peak becomes 0.
  void Clear();
  // Clear, and frees the transfer buffer.
  void Release();
  // Drops the first n stored bytes; false (nothing dropped) when fewer are
  // stored.
  bool Skip(uint32_t n);
  // Copies the first n stored bytes into the stream without consuming them
  // and rewinds the stream; false when fewer are stored.
  bool CopyTo(uint32_t n, IO::eStream& stream) const;
  // Copies n stored bytes from `offset` on into `target` without consuming
  // them; false when fewer are stored.
  bool Peek(void* target, uint32_t n, uint32_t offset) const;

  uint32_t GetStored() const;
  uint32_t GetCapacity() const;
  uint32_t GetFree() const;
  // The largest number of bytes stored since the last shrink check.
  uint32_t GetPeak() const;
  // How often the buffer grew (for tests and diagnostics).
  uint64_t GetGrowCount() const;
  // The most the buffer may grow to (UINT32_MAX unless set): a write that
  // would need more stores nothing and fails, as one past 32 bits does.
  // Tests and tools use it to meet a receive whose bytes cannot be stored.
  void SetCapacityMax(uint32_t n);
  // How often stored bytes were dropped (Clear, Skip): lets a reader tell
  // whether a copy it keeps still matches the buffer's start.
  uint64_t GetDropCount() const;

 protected:
  // Write under the held lock.
  bool WriteLocked(const void* bytes, uint32_t n) REQUIRES(lock_);
  // True when the socket can move bytes (connecting or connected).
  bool IsSocketUsable() const REQUIRES(lock_);

  mutable eCriticalSection lock_;
  eBaseCyclicBuffer ring_ GUARDED_BY(lock_);
  std::vector<uint8_t> transfer_ GUARDED_BY(lock_);
  uint32_t peak_ GUARDED_BY(lock_) = 0;
  uint64_t grow_count_ GUARDED_BY(lock_) = 0;
  uint64_t drop_count_ GUARDED_BY(lock_) = 0;
  uint32_t capacity_max_ GUARDED_BY(lock_) = UINT32_MAX;
  int64_t next_check_ GUARDED_BY(lock_) = 0;
  xNet::eTCPSocket* socket_ GUARDED_BY(lock_) = nullptr;

 private:
  const eSet<float>& period_;
  const eSet<float>& ratio_;
};

// The receive buffer.
class eSocketBufferIncome : public eSocketBuffer {
 public:
  eSocketBufferIncome();
  ~eSocketBufferIncome() override;

  int Transfer() override { return Receive(); }
  // Reads once from the socket (at most the transfer size) and appends what
  // came; the buffer's lock is held for the (non-blocking) socket call, so
  // the transfer buffer is never replaced under it. The count received: 0 when nothing came or the socket is neither
  // connecting nor connected (a broken socket records its own failure); -1
  // when the bytes could not be stored, which breaks the stream.
  int Receive() { return Receive(UINT32_MAX); }
  // The same, reading at most `max` bytes.
  int Receive(uint32_t max);

 private:
  friend class eFrameReader;
  // For an encoder that reads the stream itself: brings `frames_` up to a
  // copy of every stored byte, copying only what came since the last call
  // (everything after a drop by anyone else); the count held in the copy.
  uint32_t MirrorStored();
  // Drops the first n stored bytes, and the same bytes from the copy.
  bool SkipMirrored(uint32_t n);

  // The frames a reader copies out of the ring; kept between steps.
  std::vector<uint8_t> frames_;
  // How many stored bytes `frames_` mirrors, valid while the drop count is
  // still `mirror_drops_`.
  uint32_t mirrored_ = 0;
  uint64_t mirror_drops_ = 0;
};

// The send buffer.
class eSocketBufferOutcome : public eSocketBuffer {
 public:
  // Told after bytes were written to the buffer (the transport thread that
  // polls the socket).
  class eDataWriteHandler {
   public:
    virtual ~eDataWriteHandler() = default;
    virtual void OnDataWrite() = 0;
  };

  eSocketBufferOutcome();
  ~eSocketBufferOutcome() override;

  int Transfer() override { return Send(); }
  // Appends, then tells the data-write handler.
  bool Write(const void* bytes, uint32_t n) override;
  // Appends without telling the handler: for a writer that sends at once
  // and calls NotifyHandler only when bytes are left over.
  bool WriteQuiet(const void* bytes, uint32_t n) { return eSocketBuffer::Write(bytes, n); }
  // Tells the data-write handler (if one is installed) that the bytes to
  // poll for, or the socket to poll, changed.
  void NotifyHandler();
  // Hands at most the transfer size of stored bytes to the socket and drops
  // what it accepted; the count sent.
  int Send();
  // Installs the data-write handler, or removes it with null.
  void SetDataWriteHandler(eDataWriteHandler* handler);

 private:
  eCriticalSection handler_lock_;
  eDataWriteHandler* handler_ GUARDED_BY(handler_lock_) = nullptr;
};

}  // namespace xTCP
