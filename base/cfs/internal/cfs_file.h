// The files beneath the encrypted file streams.
//
// `xCFS::eFile` is a file that is opened at a position and then read or
// written in sequence; every operation returns a result code (0 success, the
// codes below for failures). `xCFS::eFileWin` is the implementation over the
// operating system's files: open(2) with pread(2)/pwrite(2) at a 64-bit file
// position that the object keeps itself, and ftruncate(2) for sizing.
//
// A file is opened for reading or for writing, never both. Like the share
// mode of the stored files' original platform, readers of one file exclude a
// writer and a writer excludes everyone else (flock(2) on the open file), so
// that nobody reads a file while a stream is still writing it; a refused open
// gives RESULT_SHARING_VIOLATION.
//
// The path is the root folder's text immediately followed by the file name
// (no separator is inserted: the root folder ends with one). The file name
// must be a plain name: one holding "/", "\", ".." or a NUL byte, or an empty
// one, is refused with RESULT_INVALID_NAME, so a stored name can never reach
// outside the root folder.
//
// Stream files hold at most 4,294,967,295 bytes (their positions are 32-bit):
// a write that would pass that size fails with RESULT_BUFFER_OVERFLOW and a
// read stops there, so a position never wraps.
//
//   auto* file = new xCFS::eFileWin("/data/store/", "r1.res", /*isRead=*/false);
//   if (file->Open(0) == 0 && file->SetSize(1000) == 0) file->Write(data, 1000);
//   file->Close();
//   file->Release();
#pragma once

#include <cstdint>
#include <string>

#include "zvk_io/system_w.h"
#include "zvk_base/referenced.h"

namespace xCFS {

// Result codes of the file operations and of the streams above them.
enum eResult {
  RESULT_OK = 0,
  RESULT_SIZE_MISMATCH = 1,        // short read, refused or mis-sized cipher step
  RESULT_START_TIMEOUT = 2,        // no worker thread took the stream in time
  RESULT_OPEN_FAILED = 3,          // any failure without a code of its own
  RESULT_FILE_NOT_FOUND = 4,       // ENOENT, ENOTDIR
  RESULT_TOO_MANY_OPEN_FILES = 5,  // EMFILE, ENFILE
  RESULT_ACCESS_DENIED = 6,        // EACCES, EPERM, EROFS, EISDIR
  RESULT_SHARING_VIOLATION = 7,    // another stream holds the file; ETXTBSY
  RESULT_LOCK_VIOLATION = 8,       // ENOLCK, EDEADLK
  RESULT_CANNOT_MAKE = 9,          // EEXIST
  RESULT_BUSY = 10,                // EBUSY
  RESULT_BUFFER_OVERFLOW = 11,     // ENAMETOOLONG, EOVERFLOW, EFBIG, past 4 GiB
  RESULT_INVALID_NAME = 12,        // refused file name; EINVAL, EILSEQ, ELOOP
  RESULT_FILE_CHECKED_OUT = 13,    // no POSIX counterpart
  RESULT_CHECKOUT_REQUIRED = 14,   // no POSIX counterpart
  RESULT_DISK_FULL = 15,           // ENOSPC, EDQUOT
  RESULT_DRIVE_LOCKED = 16,        // no POSIX counterpart
  RESULT_INVALID_HANDLE = 17,      // EBADF, or the file is not open
  RESULT_NEGATIVE_SEEK = 18,       // no POSIX counterpart (offsets are unsigned)
  RESULT_SEEK_ON_DEVICE = 19,      // ESPIPE
};

// The result code of an errno value; never 0 (an unlisted error gives
// RESULT_OPEN_FAILED).
int MapFileError(int error_number);

// The largest size of a stream file.
inline constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

// A file opened at a position and read or written in sequence.
class eFile : public eReferenced {
 public:
  eFile() = default;
  ~eFile() override = default;

  // Opens the file and places the file position at `position`.
  virtual int Open(uint32_t position) = 0;
  // Closes the file; closing a closed file does nothing.
  virtual void Close() = 0;
  // Cuts or extends the file to `size` bytes; the file position stays, or
  // moves to `size` when it lay beyond.
  virtual int SetSize(uint32_t size) = 0;
  // Writes `length` bytes at the file position and advances it.
  virtual int Write(const void* data, uint32_t length) { return RESULT_OK; }
  // Reads up to `length` bytes at the file position; `length` becomes the
  // count read (0 at the end of the file, which is a success).
  virtual int Read(void* data, uint32_t& length) { return RESULT_OK; }
};

// A file of the local file system.
class eFileWin : public eFile {
 public:
  // Copies both names; opens nothing.
  eFileWin(const eFileName& root_folder, const eFileName& file_name, bool is_read);
  // Closes the file when it is open.
  ~eFileWin() override;

  // Read files: O_RDONLY, the file must exist; write files: O_WRONLY with
  // O_CREAT (0600), an existing file keeps its contents. Sequential access
  // is announced to the kernel.
  int Open(uint32_t position) override;
  void Close() override;
  int SetSize(uint32_t size) override;
  // Writes until every byte is written; a failing or empty write is an error,
  // and then the file is cut back to its length before the call, so that a
  // file never holds the bytes of a write that failed.
  int Write(const void* data, uint32_t length) override;
  // Reads until `length` bytes or the end of the file.
  int Read(void* data, uint32_t& length) override;

  // Moves the file position to `position` from the start.
  int Seek(uint32_t position);
  // True while the file is open.
  bool IsOpen() const { return fd_ >= 0; }
  // The current file position.
  uint64_t GetPosition() const { return position_; }

  // The path that Open uses.
  std::string GetPath() const;
  // True when `name` is a plain file name that stays inside the root folder.
  static bool IsPlainName(const std::string& name);

  const eFileName& GetRootFolder() const { return root_folder_; }
  const eFileName& GetFileName() const { return file_name_; }
  bool IsRead() const { return is_read_; }

 private:
  const bool is_read_;
  const eFileName root_folder_;
  const eFileName file_name_;  // a backslash in it has become "/"
  // Cuts what a failed write added past length_.
  void CutBackFailedWrite();

  int fd_ = -1;
  uint64_t position_ = 0;
  // The file's length: as found at Open, then as set and written since (a
  // writer holds the file alone).
  uint64_t length_ = 0;
};

}  // namespace xCFS
