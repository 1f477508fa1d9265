// The end of the process as the library's own threads see it.
//
// A host may end its process with the library still running: exit() from
// main or from a handler, or from a signal handler that happens to run on
// one of the library's threads. The exit hook that stops the library then
// names the thread that is inside exit(): that thread never returns to its
// loop, so a stop that would join it leaves it instead (it ends with the
// process).
#pragma once

#include <thread>

namespace xBase {

// Marks the process as ending on `exiting`, the thread inside exit().
void ProcessExitBegin(std::thread::id exiting);
// True once ProcessExitBegin() has run.
bool IsProcessExiting();
// True when `thread` is the thread inside exit(); a join of it would never end.
bool IsExitingThread(std::thread::id thread);

}  // namespace xBase
