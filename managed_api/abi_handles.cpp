// The handles, the callback table and the exception barrier that every area
// of the flat C interface shares.
#include "managed_api/internal/abi_handles.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

#include "zvk_base/error.h"

namespace xManagedAPI __attribute__((visibility("hidden"))) {
namespace {

// The registered callback table; entries the caller did not give stay null.
std::mutex& CallbacksLock() {
  static std::mutex lock;
  return lock;
}
zvk_callbacks& CallbacksTable() {
  static zvk_callbacks table{};
  return table;
}

// Set once the process exits: the managed runtime has shut down before the
// exit hooks run, so the core's reports (and the handlers' hand-back of their
// listeners) must not call into it any more.
std::atomic<bool> g_exiting{false};

// How many calls into the core are on this thread's stack.
thread_local int t_core_calls = 0;

iManagedHandler* AsHandler(zvk_object* object) {
  iSharedHandle* shared = AsShared(object);
  return shared == nullptr ? nullptr : shared->Handler();
}

}  // namespace

zvk_callbacks Callbacks() {
  if (g_exiting.load()) return zvk_callbacks{};
  std::lock_guard<std::mutex> guard(CallbacksLock());
  return CallbacksTable();
}

void CallbacksOffAtExit() { g_exiting.store(true); }

eCoreCall::eCoreCall() { ++t_core_calls; }
eCoreCall::~eCoreCall() { --t_core_calls; }
bool eCoreCall::Active() { return t_core_calls > 0; }

void ReportEscaped(const char* what, const std::exception* error) {
  xConsole::WarningS(__FILE__, __LINE__,
                     std::string("managed_abi / ") + what + " / " +
                         (error != nullptr ? error->what() : "unknown exception"));
}

}  // namespace xManagedAPI

using namespace xManagedAPI;  // NOLINT: the C functions below are this file's own

extern "C" {

void zvk_object_release(zvk_object* object) { delete object; }

int64_t zvk_live_objects(void) { return zvk_object::Live().load(); }

zvk_object* zvk_shared_copy(zvk_object* shared) {
  iSharedHandle* handle = AsShared(shared);
  return handle == nullptr ? nullptr : handle->Copy();
}

void zvk_shared_reset(zvk_object* shared) {
  if (iSharedHandle* handle = AsShared(shared)) handle->Reset();
}

int32_t zvk_shared_is_set(zvk_object* shared) {
  iSharedHandle* handle = AsShared(shared);
  return handle != nullptr && handle->UseCount() > 0 ? 1 : 0;
}

int64_t zvk_shared_use_count(zvk_object* shared) {
  iSharedHandle* handle = AsShared(shared);
  return handle == nullptr ? 0 : handle->UseCount();
}

int32_t zvk_callbacks_register(const zvk_callbacks* table) {
  if (table == nullptr || table->size < offsetof(zvk_callbacks, free_listener) +
                                            sizeof(zvk_free_listener_fn)) {
    return 0;
  }
  // Only whole entries are taken: a size that ends inside an entry leaves it
  // unset rather than half a pointer; a longer table of a newer caller is
  // read as far as this library knows it.
  constexpr size_t kFirst = offsetof(zvk_callbacks, free_listener);
  constexpr size_t kEntry = sizeof(zvk_free_listener_fn);
  const size_t known = std::min<size_t>(table->size, sizeof(zvk_callbacks));
  zvk_callbacks copy{};
  std::memcpy(&copy, table, kFirst + (known - kFirst) / kEntry * kEntry);
  copy.size = sizeof(copy);
  std::lock_guard<std::mutex> guard(CallbacksLock());
  CallbacksTable() = copy;
  return 1;
}

intptr_t zvk_handler_attach(zvk_object* handler, intptr_t listener) {
  iManagedHandler* target = AsHandler(handler);
  return target == nullptr ? 0 : target->Listener().Attach(listener);
}

intptr_t zvk_handler_detach(zvk_object* handler) {
  iManagedHandler* target = AsHandler(handler);
  return target == nullptr ? 0 : target->Listener().Detach();
}

intptr_t zvk_handler_listener(zvk_object* handler) {
  iManagedHandler* target = AsHandler(handler);
  return target == nullptr ? 0 : target->Listener().Get();
}

}  // extern "C"
