// The machinery that every area of the flat C interface (managed_abi.h)
// shares: the handle types behind `zvk_object`, the registered callback
// table and the listener slot of a native handler, the hand-over of texts
// and buffers, and the one exception barrier around calls into the core.
//
// Each area of the interface (client, e-mail accounts, service accounts,
// cryptomail sender and loader, values) lives in a file of its own and
// builds its functions from these pieces, so that a handle of the wrong kind
// is refused the same way everywhere and no C++ exception reaches the
// managed runtime's frames:
//
//   int32_t zvk_sender_state(zvk_object* sender) {
//     return OnShared<iCryptomailExecutor_Sender>(sender, "State", 0,
//         [](iCryptomailExecutor_Sender& s) { return s.State(); });
//   }
//
// Everything here is hidden from the product library's exported symbols:
// only the C functions of managed_abi.h (and `zvk_object` itself) are its
// interface.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "managed_api/managed_abi.h"

// The opaque handle type of the interface: every handle is one of these.
struct zvk_object {
  zvk_object() { Live().fetch_add(1); }
  zvk_object(const zvk_object&) = delete;
  zvk_object& operator=(const zvk_object&) = delete;
  virtual ~zvk_object() { Live().fetch_sub(1); }

  static std::atomic<int64_t>& Live() {
    static std::atomic<int64_t> live{0};
    return live;
  }
};

namespace xManagedAPI __attribute__((visibility("hidden"))) {

// A copy of the registered callback table; entries the caller did not give
// are null. All of them are null once CallbacksOffAtExit ran.
zvk_callbacks Callbacks();
// Switches every callback off for good: run from an exit hook, after the
// managed runtime is gone and before the core's own exit shut-down reports.
void CallbacksOffAtExit();

// The listener of one native handler: the managed wrapper's weak GC
// handle, or 0. A handler that dies with a listener gives it back through
// the table's free_listener, so the managed side can free the GC handle.
class eListenerSlot {
 public:
  eListenerSlot() = default;
  eListenerSlot(const eListenerSlot&) = delete;
  eListenerSlot& operator=(const eListenerSlot&) = delete;
  ~eListenerSlot() {
    const intptr_t listener = listener_.exchange(0);
    if (listener == 0) return;
    const zvk_free_listener_fn free_listener = Callbacks().free_listener;
    if (free_listener != nullptr) free_listener(listener);
  }

  intptr_t Attach(intptr_t listener) {
    const intptr_t previous = listener_.exchange(listener);
    return previous == listener ? 0 : previous;
  }
  intptr_t Detach() { return listener_.exchange(0); }
  intptr_t Get() const { return listener_.load(); }

 private:
  std::atomic<intptr_t> listener_{0};
};

// What every handler of the bridge has besides its native interface.
class iManagedHandler {
 public:
  virtual eListenerSlot& Listener() = 0;
  virtual ~iManagedHandler() = default;
};

// Calls one callback of the table with the handler's listener, when both
// are set.
template <class Fn, class... Args>
void Notify(const eListenerSlot& slot, Fn zvk_callbacks::*entry, Args... args) {
  const intptr_t listener = slot.Get();
  if (listener == 0) return;
  const Fn callback = Callbacks().*entry;
  if (callback != nullptr) callback(listener, args...);
}

// A handle that holds a shared reference. `Handler` answers the held object
// as a bridge handler, or null.
class iSharedHandle : public zvk_object {
 public:
  virtual zvk_object* Copy() const = 0;
  virtual void Reset() = 0;
  virtual int64_t UseCount() const = 0;
  virtual iManagedHandler* Handler() const = 0;
};

template <class T>
class eSharedHandle : public iSharedHandle {
 public:
  explicit eSharedHandle(std::shared_ptr<T> object) : object_(std::move(object)) {}

  zvk_object* Copy() const override { return new eSharedHandle<T>(object_); }
  void Reset() override { object_.reset(); }
  int64_t UseCount() const override { return object_.use_count(); }
  iManagedHandler* Handler() const override {
    if constexpr (std::is_base_of_v<iManagedHandler, T>) {
      return object_.get();
    } else {
      return nullptr;
    }
  }
  const std::shared_ptr<T>& Get() const { return object_; }

 private:
  std::shared_ptr<T> object_;
};

// A handle that owns one plain value.
template <class T>
class eValueHandle : public zvk_object {
 public:
  eValueHandle() = default;
  explicit eValueHandle(T initial) : value(std::move(initial)) {}
  T value;
};

// A handle that owns a copy of some bytes followed by one zero byte, so
// that a text handed over this way reads as a C string too.
class eBufferHandle : public zvk_object {
 public:
  explicit eBufferHandle(size_t length) : size(length), bytes(new uint8_t[length + 1]) {}
  size_t size;
  std::unique_ptr<uint8_t[]> bytes;
};

inline iSharedHandle* AsShared(zvk_object* object) {
  return dynamic_cast<iSharedHandle*>(object);
}

// The value a value handle of exactly `T` owns, or null.
template <class T>
T* AsValue(zvk_object* object) {
  auto* handle = dynamic_cast<eValueHandle<T>*>(object);
  return handle == nullptr ? nullptr : &handle->value;
}

// The object a shared handle of exactly `T` holds, or null.
template <class T>
std::shared_ptr<T> SharedOf(zvk_object* object) {
  auto* handle = dynamic_cast<eSharedHandle<T>*>(object);
  return handle == nullptr ? nullptr : handle->Get();
}

// A UTF-8 text of the caller; null reads as empty.
inline std::string Text(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

// A new buffer handle with a copy of `size` bytes. Throws std::bad_alloc
// when the bytes cannot be had.
inline eBufferHandle* CopyToBuffer(const void* bytes, size_t size) {
  auto* buffer = new eBufferHandle(size);
  if (size != 0) std::memcpy(buffer->bytes.get(), bytes, size);
  buffer->bytes[size] = 0;
  return buffer;
}

// A text of the core handed over as a buffer handle that the caller owns.
inline zvk_object* TextBuffer(const std::string& text) {
  return CopyToBuffer(text.data(), text.size());
}

// A new shared handle of the `index`-th item of a list, or null when there
// is no such item or it is empty.
template <class T>
zvk_object* ItemHandle(const std::vector<std::shared_ptr<T>>& items, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= items.size() ||
      !items[static_cast<size_t>(index)]) {
    return nullptr;
  }
  return new eSharedHandle<T>(items[static_cast<size_t>(index)]);
}

// Marks the span of one call into the core on this thread's stack; a
// callback of the core runs with at least one.
class eCoreCall {
 public:
  eCoreCall();
  eCoreCall(const eCoreCall&) = delete;
  eCoreCall& operator=(const eCoreCall&) = delete;
  ~eCoreCall();

  // True while this thread is inside a call into the core.
  static bool Active();
};

// Reports an exception that left the core as a console warning
// ("managed_abi / <what> / <error>"); `error` null for one that is not a
// std::exception.
void ReportEscaped(const char* what, const std::exception* error);

// The one exception barrier of the interface: a C++ exception must not unwind
// into the managed runtime's frames, so one that leaves the core is reported
// as a console warning and the call answers `failed`.
template <class R, class F>
R Guarded(const char* what, R failed, F&& body) {
  const eCoreCall call;
  try {
    return body();
  } catch (const std::exception& error) {
    ReportEscaped(what, &error);
  } catch (...) {
    ReportEscaped(what, nullptr);
  }
  return failed;
}

template <class F>
void GuardedVoid(const char* what, F&& body) {
  static_cast<void>(Guarded(what, false, [&] {
    body();
    return true;
  }));  // the failure is reported inside
}

// Runs `body` on the object that a shared handle of exactly `T` holds,
// inside the exception barrier; `failed` for any other handle (or an empty
// one).
template <class T, class R, class F>
R OnShared(zvk_object* handle, const char* what, R failed, F&& body) {
  const std::shared_ptr<T> object = SharedOf<T>(handle);
  if (!object) return failed;
  return Guarded(what, failed, [&] { return static_cast<R>(body(*object)); });
}

}  // namespace xManagedAPI
