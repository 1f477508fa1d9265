// Socket buffers: growth, the periodic shrink, socket transfers.
#include "transport_tcp/tcp_socket_buffer.h"

#include <algorithm>

#include "zvk_net/mp_sockettcp.h"
#include "platform/counter.h"
#include "zvk_io/stream.h"
#include "transport_tcp/tcp_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xTCP {

// ---- eSocketBuffer ---------------------------------------------------------

eSocketBuffer::eSocketBuffer(const eSet<float>& period, const eSet<float>& ratio)
    : period_(period), ratio_(ratio) {
  ring_.Allocate(kInitialCapacity);
}

eSocketBuffer::~eSocketBuffer() = default;

bool eSocketBuffer::Write(const void* bytes, uint32_t n) {
  eCriticalSectionScope lock(lock_);
  return WriteLocked(bytes, n);
}

// Grows the ring if needed, then appends; a refused growth leaves the stored bytes as they were.
// With capacity 64 and 4 bytes free, writing 10 gives a shortfall of 6 and a least capacity of 96,
// so doubling wins with 128. Writing 100 gives a shortfall of 96 and a least capacity of 192,
// which beats 128.
bool eSocketBuffer::WriteLocked(const void* bytes, uint32_t n) {
  if (n == 0) return true;
  if (bytes == nullptr) return false;
  const uint32_t free = ring_.GetFree();
  if (free < n) {
    const uint32_t shortfall = n - free;
    const uint64_t old_capacity = ring_.GetCapacity();
    // The extra step covers the remainder lost in the division. The sum is 64 bits wide so that it
    // cannot wrap before it is compared with the limit.
    const uint64_t least = old_capacity + (shortfall / kGrowStep) * kGrowStep + kGrowStep;
    if (least > capacity_max_) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("socket buffer cannot grow past %1% bytes") % ring_.GetCapacity());
      return false;
    }
    // Doubling keeps the cost of the copies linear in the bytes stored.
    const uint64_t capacity = std::min<uint64_t>(std::max(least, old_capacity * 2), capacity_max_);
    ring_.Reserve(static_cast<uint32_t>(capacity));
    ++grow_count_;
  }
  if (!ring_.Write(bytes, n)) return false;
  peak_ = std::max(peak_, ring_.GetStored());
  return true;
}

// Checked only when a write has to grow the ring, so a limit below the present capacity does not
// shrink anything.
void eSocketBuffer::SetCapacityMax(uint32_t n) {
  eCriticalSectionScope lock(lock_);
  capacity_max_ = n;
}

void eSocketBuffer::SetSocket(xNet::eTCPSocket* socket) {
  eCriticalSectionScope lock(lock_);
  socket_ = socket;
}

xNet::eTCPSocket* eSocketBuffer::GetSocket() const {
  eCriticalSectionScope lock(lock_);
  return socket_;
}

void eSocketBuffer::SetTransferSize(uint32_t n) {
  eCriticalSectionScope lock(lock_);
  // Allocates before the swap, so the old buffer stays in place if the allocation throws. With n
  // of 0 the buffer is empty, and Receive and Send then return 0.
  std::vector<uint8_t> fresh(n);
  transfer_.swap(fresh);
}

uint32_t eSocketBuffer::GetTransferSize() const {
  eCriticalSectionScope lock(lock_);
  return static_cast<uint32_t>(transfer_.size());
}

void eSocketBuffer::UpdateSize() { UpdateSize(platform::PerformanceCounter()); }

// Takes `now` in ticks of the performance counter. A next_check_ of 0 means that no check has run
// yet, so the first call always does one.
void eSocketBuffer::UpdateSize(int64_t now) {
  eCriticalSectionScope lock(lock_);
  if (next_check_ != 0 && now < next_check_) return;
  const float ticks = static_cast<float>(platform::PerformanceFrequency()) * period_.Value();
  next_check_ = now + static_cast<int64_t>(ticks);
  // A computed time of exactly 0 would read as "no check yet", so it is moved by one tick.
  if (next_check_ == 0) next_check_ = 1;
  const uint32_t target = std::max(peak_, kInitialCapacity);
  // With a ratio of 1.25 and a peak of 200, a capacity of 1024 is at least 250 and falls to 200,
  // while 240 stays. A peak of 10 counts as 64, so shrinking starts at 80.
  if (static_cast<float>(ring_.GetCapacity()) >=
      static_cast<float>(target) * ratio_.Value()) {
    ring_.SetCapacity(std::max(target, ring_.GetStored()));
  }
  // The next period starts from what is stored now, so one old burst does not hold the capacity up
  // for good.
  peak_ = ring_.GetStored();
}

// Counts as a drop even when nothing was stored. The capacity stays until a later UpdateSize finds
// it too large for the reset peak.
void eSocketBuffer::Clear() {
  eCriticalSectionScope lock(lock_);
  ring_.Skip(ring_.GetStored());
  peak_ = 0;
  ++drop_count_;
}

void eSocketBuffer::Release() {
  eCriticalSectionScope lock(lock_);
  // Clear takes lock_ again on this thread, so the lock has to be re-entrant.
  Clear();
  // Swapping with an empty vector gives the memory back, which clear() would not. No bytes move
  // again until SetTransferSize is called.
  std::vector<uint8_t>().swap(transfer_);
}

bool eSocketBuffer::Skip(uint32_t n) {
  eCriticalSectionScope lock(lock_);
  if (!ring_.Skip(n)) return false;
  // Skipping 0 bytes leaves the buffer's start where it was, so a reader's copy stays valid and no
  // drop is counted.
  if (n != 0) ++drop_count_;
  return true;
}

uint64_t eSocketBuffer::GetDropCount() const {
  eCriticalSectionScope lock(lock_);
  return drop_count_;
}

bool eSocketBuffer::CopyTo(uint32_t n, IO::eStream& stream) const {
  eCriticalSectionScope lock(lock_);
  if (!ring_.CopyToStream(stream, n)) return false;
  stream.Seek(0);
  return true;
}

bool eSocketBuffer::Peek(void* target, uint32_t n, uint32_t offset) const {
  eCriticalSectionScope lock(lock_);
  // An empty peek may sit right at the end: with 5 bytes stored, offset 5 succeeds and 6 fails.
  // The target is not touched.
  if (n == 0) return uint64_t{offset} <= ring_.GetStored();
  return ring_.PeekAt(target, n, offset);
}

uint32_t eSocketBuffer::GetStored() const {
  eCriticalSectionScope lock(lock_);
  return ring_.GetStored();
}

uint32_t eSocketBuffer::GetCapacity() const {
  eCriticalSectionScope lock(lock_);
  return ring_.GetCapacity();
}

uint32_t eSocketBuffer::GetFree() const {
  eCriticalSectionScope lock(lock_);
  return ring_.GetFree();
}

uint32_t eSocketBuffer::GetPeak() const {
  eCriticalSectionScope lock(lock_);
  return peak_;
}

uint64_t eSocketBuffer::GetGrowCount() const {
  eCriticalSectionScope lock(lock_);
  return grow_count_;
}

bool eSocketBuffer::IsSocketUsable() const {
  return socket_ != nullptr && (socket_->state == xNet::CONNECTING || socket_->IsConnected());
}

// ---- eSocketBufferIncome ---------------------------------------------------

eSocketBufferIncome::eSocketBufferIncome()
    : eSocketBuffer(settings::g_socketBufferIncomeUpdateSizePeriod,
                    settings::g_socketBufferIncomeUpdateSizeRatio) {}

eSocketBufferIncome::~eSocketBufferIncome() = default;

// Only the first mirrored_ bytes of frames_ are valid; the vector may be longer. With 60 bytes
// mirrored and 100 stored, just the 40 from offset 60 on are copied.
uint32_t eSocketBufferIncome::MirrorStored() {
  eCriticalSectionScope lock(lock_);
  const uint32_t stored = ring_.GetStored();
  // The byte count alone cannot reveal a Clear followed by new data of the same length; the drop
  // count can. Either sign of a mismatch forces a full copy.
  if (mirror_drops_ != drop_count_ || mirrored_ > stored) mirrored_ = 0;
  mirror_drops_ = drop_count_;
  if (stored > mirrored_) {
    if (frames_.size() < stored) frames_.resize(stored);
    if (!ring_.PeekAt(frames_.data() + mirrored_, stored - mirrored_, mirrored_)) {
      mirrored_ = 0;
      return 0;
    }
    mirrored_ = stored;
  }
  return mirrored_;
}

bool eSocketBufferIncome::SkipMirrored(uint32_t n) {
  eCriticalSectionScope lock(lock_);
  if (n == 0) return true;
  // Must be worked out before Skip, which raises drop_count_ and would make every mirror look
  // outdated.
  const bool mirror_valid = mirror_drops_ == drop_count_ && n <= mirrored_;
  if (!Skip(n)) return false;
  if (mirror_valid) {
    // Moves the rest of the copy to the front, in step with the ring: 100 mirrored bytes less 30
    // leave 70. Taking over the new drop count marks this drop as already applied.
    frames_.erase(frames_.begin(), frames_.begin() + n);
    mirrored_ -= n;
    mirror_drops_ = drop_count_;
  } else {
    mirrored_ = 0;
  }
  return true;
}

int eSocketBufferIncome::Receive(uint32_t max) {
  eCriticalSectionScope lock(lock_);
  if (!IsSocketUsable() || transfer_.empty() || max == 0) return 0;
  // Capped at INT32_MAX because the socket call takes an int.
  const size_t limit = std::min<size_t>(std::min<size_t>(transfer_.size(), max), INT32_MAX);
  const int size = static_cast<int>(limit);
  const int received = socket_->Recv(transfer_.data(), size);
  if (received <= 0) return 0;
  // The bytes have already left the socket, so a failed store leaves a gap in the stream that
  // reading again cannot fill; hence -1 rather than 0.
  if (!WriteLocked(transfer_.data(), static_cast<uint32_t>(received))) return -1;
  return received;
}

// ---- eSocketBufferOutcome --------------------------------------------------

namespace {

// Takes the place of a stream for eBaseCyclicBuffer::PeekRawToStream and
// keeps where the first run of stored bytes lies, copying nothing.
struct eFirstRun {
  void Write(const void* bytes, uint32_t n) {
    // Stored bytes that wrap round the ring's end come as a second run, which is ignored; size
    // then stays below the count asked for, and Send sees that.
    if (data != nullptr) return;
    data = static_cast<const uint8_t*>(bytes);
    size = n;
  }
  // Points into the ring's own memory, so it is valid only while the buffer's lock is held and the
  // ring is unchanged.
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

}  // namespace

eSocketBufferOutcome::eSocketBufferOutcome()
    : eSocketBuffer(settings::g_socketBufferOutcomeUpdateSizePeriod,
                    settings::g_socketBufferOutcomeUpdateSizeRatio) {}

eSocketBufferOutcome::~eSocketBufferOutcome() = default;

bool eSocketBufferOutcome::Write(const void* bytes, uint32_t n) {
  if (!eSocketBuffer::Write(bytes, n)) return false;
  // Runs after the base Write has released lock_, and not at all when nothing was stored.
  NotifyHandler();
  return true;
}

void eSocketBufferOutcome::NotifyHandler() {
  // Held during the callback, so removing the handler from another thread waits for a running
  // OnDataWrite to return, and no later call reaches the old handler.
  eCriticalSectionScope lock(handler_lock_);
  if (handler_ != nullptr) handler_->OnDataWrite();
}

int eSocketBufferOutcome::Send() {
  eCriticalSectionScope lock(lock_);
  if (!IsSocketUsable() || transfer_.empty() || ring_.GetStored() == 0) return 0;
  const uint32_t n = std::min<uint32_t>(
      std::min<size_t>(transfer_.size(), INT32_MAX), ring_.GetStored());
  // When the bytes to send lie in one run of the ring, the socket takes them
  // from there; only a run that wraps round the ring's end is gathered into
  // the transfer buffer first.
  eFirstRun run;
  ring_.PeekRawToStream(run, n);
  // If 100 bytes are wanted and 70 lie before the ring's end, run.size is 70 and all 100 are
  // gathered. They fit, as n is at most the transfer size.
  const bool one_run = run.size == n;
  if (!one_run) ring_.PeekRaw(transfer_.data(), n, 0);
  const int sent = socket_->Send(one_run ? run.data : transfer_.data(), static_cast<int>(n));
  if (sent <= 0) return 0;
  // After a partial send the rest stays at the front for the next call: 40 accepted of 100 leave
  // 60. This drop goes straight to the ring and does not raise drop_count_.
  ring_.SkipRaw(static_cast<uint32_t>(std::min<uint32_t>(static_cast<uint32_t>(sent), n)));
  return sent;
}

void eSocketBufferOutcome::SetDataWriteHandler(eDataWriteHandler* handler) {
  eCriticalSectionScope lock(handler_lock_);
  handler_ = handler;
}

}  // namespace xTCP
