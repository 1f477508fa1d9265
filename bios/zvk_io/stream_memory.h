// Memory streams: a byte stream over an owned heap block that grows.
//
// Every DER encoding and SDL text of the system is built in one. The block
// grows by the growth step, or doubles when the step is 0, and always makes
// room for the access that asked for it. The window never slides: the offset
// stays 0 and the whole data is `GetBuffer()[0 .. GetSize())`.
//
//   IO::eMemoryStream out(256);
//   out.Write(header, 4).WriteString(name);
//   send(out.GetBuffer(), out.GetSize());
//
// A memory stream is made by our own code, so its failures raise (the raise
// flag is set at construction); one that holds received bytes clears it with
// `ClearFlags(IO::eStream::SF_RAISE)` and checks results instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zvk_io/stream.h"
#include "zvk_base/referenced.h"

namespace IO {

class eMemoryStream : public eStream {
 public:
  // Allocates `capacity` bytes (data length 0); `growth` 0 doubles the block
  // on each growth. A zero capacity with a zero step starts growing at 256.
  explicit eMemoryStream(size_t capacity = 256, size_t growth = 0);
  ~eMemoryStream() override;

  void Flush() override;
  void OnBufferOverflow() override;
  void OnBufferUnderflow() override;
  void PlaceBuffer() override {}
  std::string ToString() const override;

  // Frees the block and allocates a new one of `capacity` bytes whose first
  // `data_length` bytes count as data (their content is undefined: zeroed).
  // The position goes to 0.
  bool SetCapacity(size_t capacity, size_t data_length);
  // Grows the block to exactly `n` bytes when n exceeds the capacity, keeping
  // the data and the position; with `move_end`, the end of data moves to n
  // when it lies before it (the new bytes are zero).
  bool Reserve(size_t n, bool move_end = false);
  // The data as a string.
  std::string ToStdString() const;
  size_t GetGrowth() const { return growth_; }

 protected:
  virtual uint8_t* Allocate(size_t size);
  virtual void Deallocate(uint8_t*& block);

 private:
  // Moves the data into a new block of `capacity` bytes.
  bool Regrow(size_t capacity);

  size_t growth_;
};

// A memory stream with its own allocation operations (the ordinary heap).
class eMemoryStream_t : public eMemoryStream {
 public:
  explicit eMemoryStream_t(size_t capacity = 256, size_t growth = 0)
      : eMemoryStream(capacity, growth) {}
};

// A reference-counted memory stream (created with new it starts at count 1).
class eRefMemoryStream : public eMemoryStream, public eReferenced {
 public:
  explicit eRefMemoryStream(size_t capacity = 256, size_t growth = 0)
      : eMemoryStream(capacity, growth) {}
};

}  // namespace IO
