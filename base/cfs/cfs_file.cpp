// Files of the local file system for the encrypted file streams.
#include "cfs/internal/cfs_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xCFS {

// Errors that mean the same to a caller share one code. A number without a case, 0 included,
// becomes RESULT_OPEN_FAILED, so this never reports success and is to be called only after a
// failure.
int MapFileError(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return RESULT_FILE_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return RESULT_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return RESULT_ACCESS_DENIED;
    case ETXTBSY:
    // What a non-blocking flock reports when another open of the file holds a conflicting lock.
    case EWOULDBLOCK:
      return RESULT_SHARING_VIOLATION;
    case ENOLCK:
    case EDEADLK:
      return RESULT_LOCK_VIOLATION;
    case EEXIST:
      return RESULT_CANNOT_MAKE;
    case EBUSY:
      return RESULT_BUSY;
    case ENAMETOOLONG:
    case EOVERFLOW:
    case EFBIG:
      return RESULT_BUFFER_OVERFLOW;
    case EINVAL:
    case EILSEQ:
    case ELOOP:
      return RESULT_INVALID_NAME;
    case ENOSPC:
    case EDQUOT:
      return RESULT_DISK_FULL;
    case EBADF:
      return RESULT_INVALID_HANDLE;
    case ESPIPE:
      return RESULT_SEEK_ON_DEVICE;
    default:
      return RESULT_OPEN_FAILED;
  }
}

eFileWin::eFileWin(const eFileName& root_folder, const eFileName& file_name, bool is_read)
    : is_read_(is_read), root_folder_(root_folder), file_name_(file_name) {}

eFileWin::~eFileWin() { Close(); }

// No separator is added: "/data" and "x" give "/datax", so the root text must end with one.
std::string eFileWin::GetPath() const { return root_folder_.GetText() + file_name_.GetText(); }

// Keeps the path built by GetPath inside the root folder. Two dots are refused anywhere, even in
// "x..y". A zero byte is refused because the C string given to the system would end there, so
// "a\0b" would open "a".
bool eFileWin::IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos) return false;
  if (name.find('\\') != std::string::npos) return false;
  if (name.find('\0') != std::string::npos) return false;
  if (name.find("..") != std::string::npos) return false;
  return name != ".";
}

// Opens, locks, then measures the file. The members are set only after each step has succeeded, so
// a failed Open leaves the object closed. The position is not compared with the file's length.
int eFileWin::Open(uint32_t position) {
  if (IsOpen()) Close();
  if (!IsPlainName(file_name_.GetText())) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[CFS][eFileWin] refused file name \"%1%\": not a plain name") %
                           file_name_.GetText());
    return RESULT_INVALID_NAME;
  }
  const std::string path = GetPath();
  // There is no O_TRUNC: old contents stay until SetSize is called, and a file locked by someone
  // else is not emptied before the lock is tried.
  const int flags = is_read_ ? (O_RDONLY | O_CLOEXEC) : (O_WRONLY | O_CREAT | O_CLOEXEC);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return MapFileError(errno);

  // Readers share a file, a writer has it alone.
  int locked;
  do {
    // LOCK_NB makes a conflict fail at once instead of blocking the calling thread.
    locked = ::flock(fd, (is_read_ ? LOCK_SH : LOCK_EX) | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Saved first, because close may change errno.
    const int error_number = errno;
    ::close(fd);
    return error_number == EWOULDBLOCK ? RESULT_SHARING_VIOLATION : MapFileError(error_number);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error_number = errno;
    ::close(fd);
    return MapFileError(error_number);
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = fd;
  position_ = position;
  length_ = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return RESULT_OK;
}

void eFileWin::Close() {
  if (fd_ < 0) return;
  ::close(fd_);  // also drops the flock
  fd_ = -1;
  position_ = 0;
  length_ = 0;
}

// Only records the offset. Reads and writes pass it to pread and pwrite, so the descriptor's own
// offset is not used.
int eFileWin::Seek(uint32_t position) {
  if (!IsOpen()) return RESULT_INVALID_HANDLE;
  position_ = position;
  return RESULT_OK;
}

int eFileWin::SetSize(uint32_t size) {
  if (!IsOpen()) return RESULT_INVALID_HANDLE;
  int done;
  do {
    done = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (done != 0 && errno == EINTR);
  if (done != 0) return MapFileError(errno);
  length_ = size;
  // Position 20 with a new size of 10 becomes 10; position 5 with size 8 stays 5.
  if (position_ > size) position_ = size;
  return RESULT_OK;
}

// Loops until all bytes are stored, since pwrite may take only part of them. A zero length
// succeeds even with null data.
int eFileWin::Write(const void* data, uint32_t length) {
  if (!IsOpen()) return RESULT_INVALID_HANDLE;
  if (length == 0) return RESULT_OK;
  if (data == nullptr) return RESULT_OPEN_FAILED;
  // Checked before the first byte goes out, so a write that would end past the limit changes
  // nothing.
  if (position_ + length > kMaxFileSize) return RESULT_BUFFER_OVERFLOW;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t left = length;
  while (left > 0) {
    const ssize_t written = ::pwrite(fd_, bytes, left, static_cast<off_t>(position_));
    int result = RESULT_OK;
    if (written < 0) {
      if (errno == EINTR) continue;
      result = MapFileError(errno);
    } else if (written == 0) {
      result = RESULT_DISK_FULL;  // no progress: nothing more fits
    }
    if (result != RESULT_OK) {
      CutBackFailedWrite();
      return result;
    }
    bytes += written;
    left -= static_cast<uint32_t>(written);
    position_ += static_cast<uint64_t>(written);
  }
  // Raised only after the whole write. Until then length_ is the old end, which CutBackFailedWrite
  // relies on.
  if (position_ > length_) length_ = position_;
  return RESULT_OK;
}

void eFileWin::CutBackFailedWrite() {
  // The stored format has no length or check value: bytes of a write that
  // failed half-way past the old end would read back as content. The writer
  // holds the file alone, so the length before the write is known.
  if (position_ <= length_) return;
  int done;
  do {
    done = ::ftruncate(fd_, static_cast<off_t>(length_));
  } while (done != 0 && errno == EINTR);
  // The position goes to the old end, which need not be where the write began.
  position_ = length_;
}

// `length` is the wanted count on entry and the count read on return. It is cleared first, so the
// early returns report 0 bytes.
int eFileWin::Read(void* data, uint32_t& length) {
  const uint32_t wanted = length;
  length = 0;
  if (!IsOpen()) return RESULT_INVALID_HANDLE;
  if (wanted == 0) return RESULT_OK;
  if (data == nullptr) return RESULT_OPEN_FAILED;
  // Nothing past the largest stream file is read, so the position never
  // passes 32 bits.
  uint64_t limit = wanted;
  if (position_ >= kMaxFileSize) return RESULT_OK;
  if (position_ + limit > kMaxFileSize) limit = kMaxFileSize - position_;
  auto* bytes = static_cast<uint8_t*>(data);
  uint32_t done = 0;
  while (done < limit) {
    const ssize_t got =
        ::pread(fd_, bytes + done, static_cast<size_t>(limit - done), static_cast<off_t>(position_));
    if (got < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the error are still counted, and the position has moved past them.
      length = done;
      return MapFileError(errno);
    }
    // The end of the file is not an error; the caller sees it as a count smaller than it asked
    // for.
    if (got == 0) break;  // end of the file
    done += static_cast<uint32_t>(got);
    position_ += static_cast<uint64_t>(got);
  }
  length = done;
  return RESULT_OK;
}

}  // namespace xCFS
