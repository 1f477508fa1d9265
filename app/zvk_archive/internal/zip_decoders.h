// Our own decompression of zip entry data, for what libzip 1.7 reads wrongly
// or not at all: LZMA (method 14) and XZ (method 95) entries, and entries
// under WinZip AES-2 encryption, whose missing CRC libzip 1.7 reports as a
// CRC error. The data comes from libzip already decrypted (its
// authentication code checked) but still compressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace xArchive {

// One entry's decompressor. Feed() takes compressed input (empty with
// `finish` at the end of the data) and produces output into the buffer.
class eEntryDecoder {
 public:
  enum eStatus { kMore, kEnd, kError };

  virtual ~eEntryDecoder() = default;
  // Decodes from `in` (advancing `in` and `in_size`) into `out` (of
  // `out_size` bytes; `produced` receives the count). kEnd once the
  // compressed stream is complete.
  virtual eStatus Feed(const uint8_t*& in, size_t& in_size, bool finish, uint8_t* out,
                       size_t out_size, size_t& produced) = 0;
  // Why Feed() answered kError.
  const std::string& reason() const { return reason_; }
  // True when the error came from a lack of memory.
  bool memory_error() const { return memory_error_; }

 protected:
  std::string reason_;
  bool memory_error_ = false;
};

// A decoder for the method, or null (with `reason`) when there is none.
// `header` receives the bytes that LZMA entries put before their stream; the
// caller passes them first (see DecoderHeaderSize).
std::unique_ptr<eEntryDecoder> MakeEntryDecoder(int method, uint64_t size, const uint8_t* header,
                                                std::string& reason);
// How many bytes of the entry's data the decoder of the method needs before
// it can be made (9 for LZMA, 0 otherwise).
size_t DecoderHeaderSize(int method);
// True when we decode the method ourselves.
bool HasOwnDecoder(int method);

}  // namespace xArchive
