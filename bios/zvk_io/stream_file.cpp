// File streams on POSIX descriptors with pread/pwrite.
#include "zvk_io/stream_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/utf16.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace IO {

namespace {
// Counts repeats, not opens: attempt runs from 0 and the test is attempt < 8, so OpenWithMode
// calls OnOpenError at most 8 times and tries to open at most 9 times.
constexpr int kOpenRetries = 8;
}  // namespace

// By now the derived part is gone and GetNameText is pure virtual, so the write loop of Flush is
// repeated here without its error report. This matters when Close left early because a failure was
// raised.
eFileStreamBase::~eFileStreamBase() {
  // The derived destructors close with reports; this only releases what is
  // left (a write-back failure here cannot be reported any more).
  if (fd_ >= 0 && replacement_.IsOpen()) {
    // Never completed: the named file stays as it was.
    fd_ = -1;
    replacement_.Abandon();
  }
  if (fd_ >= 0) {
    if ((flags_ & SF_DIRTY) && (flags_ & SF_WRITE)) {
      const uint64_t from = std::max(dirty_from_, offset_);
      const uint64_t to = std::min(dirty_to_, WindowEnd());
      for (uint64_t at = from; at < to;) {
        ssize_t done = ::pwrite(fd_, buffer_ + (at - offset_), static_cast<size_t>(to - at),
                                static_cast<off_t>(at));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        at += static_cast<uint64_t>(done);
      }
    }
    ::close(fd_);
    fd_ = -1;
  }
}

bool eFileStreamBase::OnOpenError() {
  xError::RaiseS(__FILE__, __LINE__, format("%1% - open error!") % GetNameText(), true);
}

// Sets up descriptor, window and positions from scratch. Close has to come first, because its
// Flush still tests the SF_DIRTY and SF_WRITE bits of the previous open.
bool eFileStreamBase::OpenWithMode(uint16_t mode) {
  Close();
  flags_ = mode & (SF_READ | SF_WRITE | SF_TRUNCATE | SF_RAISE);
  int open_flags = O_CLOEXEC;
  if (mode & SF_WRITE) {
    // Even a write-only mode needs read access, since LoadWindow fills the window with the bytes
    // already in the file.
    open_flags |= O_RDWR | O_CREAT;
    if (mode & SF_TRUNCATE) open_flags |= O_TRUNC;
  } else {
    open_flags |= O_RDONLY;
  }
  // Without truncate the old content must stay readable in place, so only a truncating write can
  // go to a separate file.
  const bool replace = replace_on_close_ && (mode & SF_WRITE) && (mode & SF_TRUNCATE);
  write_failed_ = false;
  struct stat st;
  for (int attempt = 0;; ++attempt) {
    fd_ = replace ? replacement_.Open(GetNameText(), create_mode_, O_RDWR) : OpenFile(open_flags);
    if (fd_ >= 0) {
      // open(2) succeeds on a directory when reading, so the type is checked here. The same st
      // later gives the size.
      if (::fstat(fd_, &st) == 0 && !S_ISDIR(st.st_mode)) break;
      if (replace) replacement_.Abandon();
      else ::close(fd_);
      fd_ = -1;
      // Set after the close, which may itself change errno.
      errno = EISDIR;
    }
    if ((flags_ & SF_RAISE) && attempt < kOpenRetries && OnOpenError()) continue;
    flags_ |= SF_OPEN_FAILED;
    return false;
  }
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  size_t capacity = kWindowSize;
  // A read-only 100-byte file gets a 100-byte window. A writable one keeps 32768 bytes, since it
  // can grow.
  if (!(mode & SF_WRITE) && size < capacity) capacity = static_cast<size_t>(size);
  window_.reset(new (std::nothrow) uint8_t[std::max<size_t>(capacity, 1)]);
  if (!window_) {
    if (replace) replacement_.Abandon();
    else ::close(fd_);
    fd_ = -1;
    flags_ |= SF_OPEN_FAILED;
    Fail(__FILE__, __LINE__, "Not enough memory!", false);
    return false;
  }
  buffer_ = window_.get();
  capacity_ = capacity;
  offset_ = 0;
  pos_ = 0;
  data_end_ = size;
  ClearDirty();
  LoadWindow();
  return true;
}

// Fills the window from offset_ on. pread may return fewer bytes than asked, so the loop goes on
// behind them until the window is full or the file ends; data_end_, not this loop, tells how far
// the data reaches.
void eFileStreamBase::LoadWindow() {
  size_t done = 0;
  while (done < capacity_) {
    ssize_t got = ::pread(fd_, buffer_ + done, capacity_ - done, static_cast<off_t>(offset_ + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
}

void eFileStreamBase::Flush() {
  if (fd_ < 0 || !(flags_ & SF_DIRTY) || !(flags_ & SF_WRITE)) {
    ClearDirty();
    return;
  }
  // Only bytes held in the window can be written: with a window of 32768 to 65536 and marks of
  // 32000 to 33000, bytes 32768 to 32999 go out.
  const uint64_t from = std::max(dirty_from_, offset_);
  const uint64_t to = std::min(dirty_to_, WindowEnd());
  // Cleared before writing, so bytes that fail are not tried again; write_failed_ is what
  // remembers the failure.
  ClearDirty();
  for (uint64_t at = from; at < to;) {
    ssize_t done = ::pwrite(fd_, buffer_ + (at - offset_), static_cast<size_t>(to - at),
                            static_cast<off_t>(at));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // Set before Fail, which may raise: Close relies on it to abandon a replacement.
      write_failed_ = true;
      Fail(__FILE__, __LINE__, format("%1% - write error!") % GetNameText(), false);
      return;
    }
    at += static_cast<uint64_t>(done);
  }
}

// Trims the marks before flushing, so nothing is written behind the cut. With position 5, marks of
// 3 to 9 become 3 to 5, and marks of 6 to 9 are dropped.
void eFileStreamBase::SetEnd() {
  data_end_ = pos_;
  if (dirty_to_ > pos_) dirty_to_ = pos_;
  if (dirty_from_ >= dirty_to_) ClearDirty();
  Flush();
  if (fd_ >= 0 && (flags_ & SF_WRITE) && ::ftruncate(fd_, static_cast<off_t>(pos_)) != 0) {
    write_failed_ = true;
    Fail(__FILE__, __LINE__, format("%1% - write error!") % GetNameText(), false);
  }
}

void eFileStreamBase::SlideWindow() {
  if (fd_ < 0) {
    Fail(__FILE__, __LINE__, "Attempt to read beyond the stream!", true);
    return;
  }
  // Must precede the change of offset_, from which Flush computes both the place in the buffer and
  // the place in the file.
  if (flags_ & SF_DIRTY) Flush();
  offset_ = pos_;
  if (placed_ && need_ > capacity_) {
    std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[need_]);
    if (!larger) {
      Fail(__FILE__, __LINE__, "Not enough memory!", false);
      return;
    }
    // The old bytes need no copying: they are flushed, and LoadWindow refills the whole buffer
    // from the new offset_.
    window_ = std::move(larger);
    buffer_ = window_.get();
    capacity_ = need_;
  }
  LoadWindow();
}

void eFileStreamBase::OnBufferOverflow() { SlideWindow(); }

void eFileStreamBase::OnBufferUnderflow() {
  SlideWindow();
  // After the slide offset_ equals the position, so standing exactly at the end is allowed: in a
  // 7-byte file position 7 passes and 8 fails.
  if (data_end_ < offset_) Fail(__FILE__, __LINE__, "Invalid read location!", true);
}

void eFileStreamBase::PlaceBuffer() {
  if (pos_ == offset_) return;
  if (pos_ > data_end_) {
    Fail(__FILE__, __LINE__, "Stream.PlaceBuffer: " + ToString(), false);
    return;
  }
  SlideWindow();
}

// If Flush raises, the descriptor stays open with its marks cleared and write_failed_ set, so a
// second Close goes straight to Abandon.
void eFileStreamBase::Close() {
  bool replace_failed = false;
  if (fd_ >= 0) {
    if (flags_ & SF_DIRTY) Flush();
    if (replacement_.IsOpen()) {
      if (write_failed_) {
        replacement_.Abandon();
      } else {
        replace_failed = !replacement_.Commit();
      }
    } else {
      ::close(fd_);
    }
    fd_ = -1;
  }
  window_.reset();
  buffer_ = nullptr;
  capacity_ = 0;
  offset_ = 0;
  pos_ = 0;
  data_end_ = 0;
  ClearDirty();
  // Reported last, because Fail may raise and the stream must be fully reset by then.
  if (replace_failed) {
    Fail(__FILE__, __LINE__, format("%1% - write error!") % GetNameText(), false);
  }
}

std::string eFileStreamBase::FileToString(const std::string& name) const {
  return "FileStream '" + name + "'" + eStream::ToString();
}

// ---- eFileStream ---------------------------------------------------------

eFileStream::eFileStream(const eFileName& name, uint16_t mode) { Open(name, mode); }

eFileStream::~eFileStream() {
  // Closing here, not in the base destructor, keeps name_ and GetNameText usable for the error
  // messages.
  try {
    Close();
  } catch (...) {
    // A destructor never throws; the failure was reported by the raise.
  }
}

bool eFileStream::Open(const eFileName& name, uint16_t mode) {
  // Runs before name_ changes, so a write error of the old file is reported under the old name.
  Close();
  name_ = name;
  name_.Normalize();
  // Leaves flags_ alone, so an empty name does not set SF_OPEN_FAILED.
  if (name_.IsEmpty()) return false;
  return OpenWithMode(mode);
}

int eFileStream::OpenFile(int open_flags) {
  return ::open(name_.c_str(), open_flags, create_mode_);
}

std::string eFileStream::ToString() const { return FileToString(name_.GetText()); }

// ---- eFileStreamW --------------------------------------------------------

eFileStreamW::eFileStreamW(const eFileNameW& name, uint16_t mode) { Open(name, mode); }

eFileStreamW::~eFileStreamW() {
  try {
    Close();
  } catch (...) {
  }
}

bool eFileStreamW::Open(const eFileNameW& name, uint16_t mode) {
  Close();
  name_ = name;
  name_.Normalize();
  if (name_.IsEmpty()) return false;
  return OpenWithMode(mode);
}

int eFileStreamW::OpenFile(int open_flags) {
  // The temporary UTF-8 string lives until the end of the full expression, so its c_str() is valid
  // during the call.
  return ::open(platform::WideToUtf8(name_.GetText()).c_str(), open_flags, create_mode_);
}

std::string eFileStreamW::GetNameText() const { return platform::WideToUtf8(name_.GetText()); }

std::string eFileStreamW::ToString() const { return FileToString(GetNameText()); }

// ---- free functions ------------------------------------------------------

std::unique_ptr<eFileStream> CreateFileStream(const eFileName& path, uint16_t mode) {
  // The pointer is set even when the open fails; callers have to ask the stream itself.
  return std::make_unique<eFileStream>(path, mode);
}

std::unique_ptr<eFileStreamW> CreateFileStream(const eFileNameW& path, uint16_t mode) {
  return std::make_unique<eFileStreamW>(path, mode);
}

bool WriteBufferToFile(const eFileName& name, const void* data, size_t size) {
  if (name.IsEmpty()) return false;
  return ReplaceFileContent(name.GetText(), data, size);
}

bool WriteBufferToFile(const eFileNameW& name, const void* data, size_t size) {
  return WriteBufferToFile(name.ToNarrow(), data, size);
}

}  // namespace IO
