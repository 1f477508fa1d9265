// File streams: a byte stream over a window of a file.
//
// The window (32 KiB, or the whole file when it is opened read-only and is
// shorter) slides along the file: bytes written into it are written back when
// the window moves, on Flush and on Close, and a window that moves is loaded
// from the file, so reads and writes may go to any position of a file of any
// size. Positions and sizes are 64-bit.
//
// Open modes (the low flag bits of IO::eStream): 1 read, 2 write (the file is
// opened for reading and writing and created when missing), 4 with 2
// truncate, plus SF_RAISE (0x200) to raise a failed open through `OnOpenError`
// ("%1% - open error!"). Without the raise flag a failed open sets
// SF_OPEN_FAILED and `IsEnd()` is true.
//
//   IO::eFileStream file(eFileName("data/out.bin"), 6);  // write, truncate
//   if (file.IsOpenFailed()) return false;
//   file.WriteString(name);
//   file.Close();
//
// A file is outside data: reading past its end or a truncated length prefix
// only sets SF_END, never raises.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "zvk_io/file_replace.h"
#include "zvk_io/stream.h"
#include "zvk_io/system_w.h"

namespace IO {

class eFileStreamBase : public eStream {
 public:
  static constexpr size_t kWindowSize = 32768;

  ~eFileStreamBase() override;

  // Writes back, then cuts the file at the current position.
  void SetEnd() override;
  // Writes the changed bytes of the window back to the file.
  void Flush() override;
  void OnBufferOverflow() override;
  void OnBufferUnderflow() override;
  void PlaceBuffer() override;

  // Flushes, closes the file and frees the window.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Permission bits of files this stream creates (before the umask);
  // 0666 unless set. Takes effect at the next Open.
  void SetCreateMode(mode_t mode) { create_mode_ = mode; }
  // With `on`, a later Open with write and truncate writes a new file beside
  // the named one, and Close renames it over the named file only when every
  // write succeeded: the name holds the old content or the whole new one,
  // never a part. A failed stream leaves the old file as it was.
  void SetReplaceOnClose(bool on) { replace_on_close_ = on; }

 protected:
  eFileStreamBase() = default;

  bool HoldsOutsideData() const override { return true; }
  // Opens the named file with open(2) flags; returns the descriptor or -1.
  virtual int OpenFile(int open_flags) = 0;
  // Called when an open with the raise flag fails. The base raises
  // "%1% - open error!"; an override that returns true makes the stream try
  // once more, false gives up (SF_OPEN_FAILED).
  virtual bool OnOpenError();
  // The file name for messages.
  virtual std::string GetNameText() const = 0;

  // Opens with `mode`; true on success.
  bool OpenWithMode(uint16_t mode);
  std::string FileToString(const std::string& name) const;

  mode_t create_mode_ = 0666;

 private:
  // Moves the window to start at the current position (growing it to hold
  // need_ bytes) and loads it from the file.
  void SlideWindow();
  void LoadWindow();

  std::unique_ptr<uint8_t[]> window_;
  int fd_ = -1;
  bool replace_on_close_ = false;
  bool write_failed_ = false;
  eFileReplacement replacement_;
};

// A file stream on a narrow path.
class eFileStream : public eFileStreamBase {
 public:
  eFileStream() = default;
  // Stores and normalises the name and opens it when it is not empty.
  eFileStream(const eFileName& name, uint16_t mode);
  ~eFileStream() override;

  bool Open(const eFileName& name, uint16_t mode);
  const eFileName& GetFileName() const { return name_; }
  std::string ToString() const override;

 protected:
  int OpenFile(int open_flags) override;
  std::string GetNameText() const override { return name_.GetText(); }

 private:
  eFileName name_;
};

// A file stream on a wide path (opened through its UTF-8 form).
class eFileStreamW : public eFileStreamBase {
 public:
  eFileStreamW() = default;
  eFileStreamW(const eFileNameW& name, uint16_t mode);
  ~eFileStreamW() override;

  bool Open(const eFileNameW& name, uint16_t mode);
  const eFileNameW& GetFileName() const { return name_; }
  std::string ToString() const override;

 protected:
  int OpenFile(int open_flags) override;
  std::string GetNameText() const override;

 private:
  eFileNameW name_;
};

// A new file stream on a copy of the path (an empty path gives a stream that
// is not opened).
std::unique_ptr<eFileStream> CreateFileStream(const eFileName& path, uint16_t mode);
std::unique_ptr<eFileStreamW> CreateFileStream(const eFileNameW& path, uint16_t mode);

// Creates or replaces the file with the bytes; false when it cannot be
// opened or written, and then the old file (or none) is left at the name.
bool WriteBufferToFile(const eFileName& name, const void* data, size_t size);
bool WriteBufferToFile(const eFileNameW& name, const void* data, size_t size);

}  // namespace IO
