// Thread names as the operating system shows them (top, gdb, crash reports).
//
// Linux keeps at most 15 characters of a thread's name; longer names are cut
// for the OS, while callers such as the thread runners keep the full name for
// their logs.
#pragma once

#include <string>

namespace platform {

// The longest thread name the OS keeps, in bytes.
inline constexpr size_t kMaxThreadNameLength = 15;

// Names the calling thread; a name longer than 15 bytes is cut to 15 bytes
// (never inside a UTF-8 sequence). Returns false when the OS refused.
bool SetCurrentThreadName(const std::string& name);

// The OS name of the calling thread (empty when it cannot be read).
std::string GetCurrentThreadName();

// The name as the OS would keep it: cut to at most 15 bytes at a character
// boundary of UTF-8.
std::string OsThreadName(const std::string& name);

}  // namespace platform
