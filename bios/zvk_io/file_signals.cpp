// Process start-up of the file layer: a write past the file-size limit
// (RLIMIT_FSIZE, `ulimit -f`) fails with EFBIG instead of ending the process.
//
// By default the kernel sends SIGXFSZ to a process that writes past its
// file-size limit, and that signal ends it. Every writer of this library
// checks its write results and reports a failed write, so the "app.start"
// hook sets the signal to be ignored; the write then returns EFBIG. A host
// that installed a handler of its own keeps it.
#include <signal.h>

#include "zvk_base/hooks.h"

namespace {

void IgnoreFileSizeSignal() {
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

struct eFileSignalsStartUp {
  eFileSignalsStartUp() { eAppHooks::RegisterApp("app.start", &IgnoreFileSizeSignal, nullptr); }
};
eFileSignalsStartUp s_startUp;

}  // namespace
