// The operation chain of a storage object or a file stream.
#include "zvk_azure_storage/operation_chain.h"

#include <openssl/crypto.h>

#include <exception>
#include <string>
#include <utility>

#include "zvk_base/error.h"

namespace xAzure {

void eOperationChain::Start() {
  eCriticalSectionScope scope(lock_);
  chain_ = pplx::create_task([] {}, pplx::task_options(cancel_.get_token()));
  started_ = true;
}

bool eOperationChain::IsStarted() {
  eCriticalSectionScope scope(lock_);
  return started_;
}

pplx::task<void> eOperationChain::Append(const char* where, std::function<void()> work) {
  eCriticalSectionScope scope(lock_);
  if (!started_) {
    xConsole::WarningS(__FILE__, __LINE__,
                       std::string("[") + where + "] an operation before set-up is not run", 0);
    // A task that is cancelled already: no work, no callback, and a
    // synchronous front-end that waits for it returns false.
    pplx::cancellation_token_source cancelled;
    cancelled.cancel();
    return pplx::create_task([] {}, pplx::task_options(cancelled.get_token()));
  }
  const std::string owner = where;
  chain_ = chain_.then([owner, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      xConsole::WarningS(__FILE__, __LINE__,
                         "[" + owner + "] a completion callback threw: " + e.what(), 0);
    } catch (...) {
      xConsole::WarningS(__FILE__, __LINE__, "[" + owner + "] a completion callback threw", 0);
    }
    // The request signing leaves OpenSSL's per-thread state (its error
    // queue) on this worker thread of the task library, which lives until
    // the process ends; free it now rather than leave it to the exit.
    OPENSSL_thread_stop();
  });
  return chain_;
}

void eOperationChain::ShutDown() {
  eCriticalSectionScope scope(lock_);
  cancel_.cancel();
  if (!started_) return;
  // Ends cancelled or done; the items catch their own exceptions, so the
  // wait has none to pass on.
  static_cast<void>(chain_.wait());
}

}  // namespace xAzure
