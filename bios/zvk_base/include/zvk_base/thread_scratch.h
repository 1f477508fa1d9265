// Per-thread scratch storage of the base library.
//
// Number-to-text conversions, the formatter's printf steps and the tokenizers
// return text that lives in buffers owned by the calling thread, valid until
// the next call of the same kind on the same thread. Callers copy what they
// keep. Because every thread has its own block, these operations need no lock
// and allocate nothing for their intermediate text.
#pragma once

#include <cstddef>
#include <string>

namespace xBase {

struct eThreadScratch {
  static constexpr size_t kTextSize = 128;
  static constexpr size_t kFormatSize = 8192;
  static constexpr size_t kTokenReserve = 16384;

  // Pending allocation of `eReferenced::operator new` on this thread: the
  // block that the next counted object constructed inside it belongs to.
  bool allocated_by_new = false;
  const void* allocation = nullptr;
  size_t allocation_size = 0;

  char text[kTextSize] = {};             // narrow ToString results
  wchar_t wide_text[kTextSize] = {};     // wide ToStringW results
  char format[kFormatSize] = {};         // one printf step of `format`
  wchar_t wide_format[kFormatSize] = {}; // one printf step of `formatw`
  // Current tokens of the tokenizers. They grow as needed, so a token of any
  // length is held.
  std::string token;
  std::wstring wide_token;
};

// The calling thread's scratch block, created zeroed on first use and
// destroyed when the thread ends.
eThreadScratch& ThreadScratch();

}  // namespace xBase
