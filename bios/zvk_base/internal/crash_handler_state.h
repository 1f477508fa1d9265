// Copies of the error state that the crash handler reads. The handler runs
// inside a signal handler and may not allocate or lock, so the dump folder
// and the context text are kept in fixed buffers as well.
#pragma once

#include <string>

namespace xCrashDetail {

// Stores the dump folder (UTF-8, ending with "/"); false when it is too long
// for the fixed buffer, which is then left unchanged.
bool SetDumpDirectoryCopy(const std::string& folder);
// Stores the context text (cut to the buffer).
void SetContextCopy(const std::string& text);

}  // namespace xCrashDetail
