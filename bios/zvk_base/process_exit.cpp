// The end of the process as the library's own threads see it.
#include "zvk_base/process_exit.h"

#include <atomic>

namespace xBase {
namespace {

// Trivially destructible, so they stay readable to the end of the process.
std::atomic<bool> g_exiting{false};
std::atomic<std::thread::id> g_exiting_thread{std::thread::id()};

}  // namespace

void ProcessExitBegin(std::thread::id exiting) {
  g_exiting_thread.store(exiting);
  g_exiting.store(true);
}

bool IsProcessExiting() { return g_exiting.load(); }

bool IsExitingThread(std::thread::id thread) {
  return g_exiting.load() && thread != std::thread::id() && thread == g_exiting_thread.load();
}

}  // namespace xBase
