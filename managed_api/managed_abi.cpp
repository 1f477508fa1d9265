// The flat C interface of the product library for the managed layer.
#include "managed_api/managed_abi.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "client_api/client_values.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/cryptomail_api.h"
#include "zvk_base/error.h"

// The opaque handle type of the interface: every handle is one of these.
struct zvk_object {
  // Each constructed handle adds one to the shared count and the destructor takes it away again.
  // Handles built on the stack for the length of a callback count too, so a reading taken inside
  // such a callback is higher by those.
  zvk_object() { Live().fetch_add(1); }
  // An implicit copy constructor would not add to the count, while the destructor of the copy
  // would still subtract, so the count would drift below the real number of handles. A second
  // reference to a shared object is made through `Copy` instead.
  zvk_object(const zvk_object&) = delete;
  zvk_object& operator=(const zvk_object&) = delete;
  // The destructor must be virtual, because zvk_object_release deletes through this base type.
  // Having a virtual member also makes the type polymorphic, which the dynamic_cast checks on
  // handle kinds further down depend on.
  virtual ~zvk_object() { Live().fetch_sub(1); }

  // The counter is a function-local static, so it exists before the first handle uses it, whatever
  // the order of static initialisation. It is atomic because handles may be made and released on
  // different threads.
  static std::atomic<int64_t>& Live() {
    static std::atomic<int64_t> live{0};
    return live;
  }
};

namespace xManagedAPI {
namespace {

// The registered callback table; entries the caller did not give stay null.
std::mutex& CallbacksLock() {
  // Guards the table returned by CallbacksTable. It is a plain, non-recursive mutex, so a callback
  // must not be run while it is held: a callback that registers a new table would then block on
  // its own thread.
  static std::mutex lock;
  return lock;
}
zvk_callbacks& CallbacksTable() {
  // The braces zero the table, so before the first registration each entry reads as null and the
  // handlers drop their events instead of calling through garbage.
  static zvk_callbacks table{};
  return table;
}
zvk_callbacks Callbacks() {
  // Answers a copy taken under the lock. The lock is gone when the caller uses an entry, so a
  // callback is free to register another table; a call already under way keeps the function
  // pointer it read.
  std::lock_guard<std::mutex> guard(CallbacksLock());
  return CallbacksTable();
}

// The listener of one native handler: the managed wrapper's weak GC
// handle, or 0. A handler that dies with a listener gives it back through
// the table's free_listener, so the managed side can free the GC handle.
class eListenerSlot {
 public:
  // A slot starts with 0, which means no listener. The value 0 therefore cannot be used as a real
  // listener: Notify and the destructor both treat it as nothing to do.
  eListenerSlot() = default;
  // Two slots with the same listener would each give it back on destruction, so the managed side
  // would be asked to free one GC handle twice.
  eListenerSlot(const eListenerSlot&) = delete;
  eListenerSlot& operator=(const eListenerSlot&) = delete;
  // Runs when the last reference to the handler goes, which may be later than the release of its
  // zvk_object handle if something else still shares the handler. A listener taken out with
  // `Detach` before that is no longer here and is not freed.
  ~eListenerSlot() {
    // The exchange takes the value out and leaves 0 in one atomic step, so a listener is handed to
    // free_listener by whoever took it out and by nobody else.
    const intptr_t listener = listener_.exchange(0);
    if (listener == 0) return;
    const zvk_free_listener_fn free_listener = Callbacks().free_listener;
    if (free_listener != nullptr) free_listener(listener);
  }

  // The slot takes over `listener` and the caller gets back the one it replaced, to free it.
  // Attaching the same value again answers 0: with 16 in the slot, Attach(32) answers 16, and a
  // second Attach(32) answers 0, so the caller does not free a listener that is still in use.
  intptr_t Attach(intptr_t listener) {
    const intptr_t previous = listener_.exchange(listener);
    return previous == listener ? 0 : previous;
  }
  // Ownership goes back to the caller: the slot is left at 0, so the destructor will not free this
  // listener. An empty slot answers 0.
  intptr_t Detach() { return listener_.exchange(0); }
  // Reads the listener without taking it. The slot still owns it, so a caller must not free what
  // it gets here.
  intptr_t Get() const { return listener_.load(); }

 private:
  std::atomic<intptr_t> listener_{0};
};

// What every handler of the bridge has besides its native interface.
class iManagedHandler {
 public:
  // Lets the attach, detach and listener functions work on any handler kind through one interface,
  // without knowing the native handler type behind the handle.
  virtual eListenerSlot& Listener() = 0;
  virtual ~iManagedHandler() = default;
};

// The client's state handler: forwards OnStateChange to the managed listener.
class eClientStateHandler : public xClientWithEmail::iClienHandler_State, public iManagedHandler {
 public:
  // Reached from the core and also from zvk_client_state_handler_raise, so both take the same way
  // to the managed side. With no listener the method returns before it locks and copies the
  // callback table.
  void OnStateChange(xClientWithEmail::iClient::eState current,
                     xClientWithEmail::iClient::eState previous) override {
    const intptr_t listener = listener_.Get();
    if (listener == 0) return;
    const zvk_client_state_change_fn callback = Callbacks().client_state_change;
    if (callback != nullptr) {
      // Enum values cross the interface as 32-bit integers, current state first and previous state
      // second. The managed side has to keep its own enum numbers equal to the native ones.
      callback(listener, static_cast<int32_t>(current), static_cast<int32_t>(previous));
    }
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  // The slot is a direct member, so destroying the handler destroys the slot, and that gives the
  // listener back. The other handlers of the bridge hold their listener in the same way.
  eListenerSlot listener_;
};

// An addition's handler: forwards OnStateChange with the e-mail as UTF-8.
class eAddHandler : public xClientWithEmail::iEAHandler_Add, public iManagedHandler {
 public:
  void OnStateChange(xClientWithEmail::iEAExecutor_Add::eState current,
                     xClientWithEmail::iEAExecutor_Add::eState previous,
                     xClientWithEmail::eEmailConnectionFailReason error,
                     const std::string& email) override {
    const intptr_t listener = listener_.Get();
    if (listener == 0) return;
    const zvk_add_state_change_fn callback = Callbacks().add_state_change;
    if (callback != nullptr) {
      // The text pointer belongs to the string the core passed in, so it can be relied on for the
      // length of this call. A listener that wants to keep the e-mail has to copy it before it
      // returns.
      callback(listener, static_cast<int32_t>(current), static_cast<int32_t>(previous),
               static_cast<int32_t>(error), email.c_str());
    }
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// One side's connection handler: forwards OnStateChange with its own
// service type, so the managed account can tell IMAP from SMTP.
class eConnectionHandler : public xClientWithEmail::iEAHandler_ConnectionState,
                           public iManagedHandler {
 public:
  // The service type is fixed for the handler's lifetime. An account with both sides therefore
  // needs two handlers, one made for each type, if its listener is to tell their events apart.
  explicit eConnectionHandler(int32_t service_type) : serviceType_(service_type) {}
  // The account pointer from the core is not passed on: the listener value is what identifies the
  // managed side. All three enums are handed over as plain numbers after the handler's own service
  // type.
  void OnStateChange(std::shared_ptr<xClientWithEmail::iEmailAccount> /*account*/,
                     xClientWithEmail::eEmailConnectionState current,
                     xClientWithEmail::eEmailConnectionState previous,
                     xClientWithEmail::eEmailConnectionFailReason fail_reason,
                     eConnectionType connection_type) override {
    const intptr_t listener = listener_.Get();
    if (listener == 0) return;
    const zvk_connection_state_change_fn callback = Callbacks().connection_state_change;
    if (callback != nullptr) {
      callback(listener, serviceType_, static_cast<int32_t>(current),
               static_cast<int32_t>(previous), static_cast<int32_t>(fail_reason),
               static_cast<int32_t>(connection_type));
    }
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  const int32_t serviceType_;
  eListenerSlot listener_;
};

// A removal's handler: forwards OnComplete with the e-mail as UTF-8. A
// failed removal leaves the account listed and raises nothing.
class eRemoveHandler : public xClientWithEmail::iEAHandler_Remove, public iManagedHandler {
 public:
  // The expression that yields the text and the callback call are one full expression, so the
  // characters stay alive until the callback has returned, and not necessarily longer.
  void OnComplete(const xClientWithEmail::eEmail& email) override {
    const intptr_t listener = listener_.Get();
    if (listener == 0) return;
    const zvk_remove_complete_fn callback = Callbacks().remove_complete;
    if (callback != nullptr) callback(listener, email.Value().c_str());
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// A settings change's handler.
class eChangeSettingsHandler : public xClientWithEmail::iEAHandler_ChangeSettings,
                               public iManagedHandler {
 public:
  // Current state, previous state and fail reason travel together, so a listener can act on a
  // failure without calling back for the reason.
  void OnStateChange(xClientWithEmail::iEAExecutor_ChangeSettingsSimpleAuth::eState current,
                     xClientWithEmail::iEAExecutor_ChangeSettingsSimpleAuth::eState previous,
                     xClientWithEmail::iEAExecutor_ChangeSettingsSimpleAuth::eFailReason error)
      override {
    const intptr_t listener = listener_.Get();
    if (listener == 0) return;
    const zvk_change_settings_state_change_fn callback = Callbacks().change_settings_state_change;
    if (callback != nullptr) {
      callback(listener, static_cast<int32_t>(current), static_cast<int32_t>(previous),
               static_cast<int32_t>(error));
    }
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// An account's address-cache handler.
class eAddressCacheHandler : public xClientWithEmail::iEAHandler_AddressesCacheChange,
                             public iManagedHandler {
 public:
  // The callback carries no data besides the listener. To see the new contents, the managed side
  // reads the account again through zvk_email_account_addresses_cache_count and
  // zvk_email_account_addresses_cache_item.
  void OnChanged(std::shared_ptr<xClientWithEmail::iEmailAccount> /*account*/) override {
    const intptr_t listener = listener_.Get();
    if (listener == 0) return;
    const zvk_address_cache_change_fn callback = Callbacks().address_cache_change;
    if (callback != nullptr) callback(listener);
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// A handle that holds a shared reference. `Handler` answers the held object
// as a bridge handler, or null.
class iSharedHandle : public zvk_object {
 public:
  // These four operations do not depend on the held type, so the zvk_shared_ functions can work on
  // a shared handle of any kind without knowing its template argument.
  virtual zvk_object* Copy() const = 0;
  virtual void Reset() = 0;
  virtual int64_t UseCount() const = 0;
  virtual iManagedHandler* Handler() const = 0;
};

// The template argument is part of the handle's identity. SharedOf looks for this exact
// instantiation, so a handle must be created with the same interface type that the functions
// reading it ask for.
template <class T>
class eSharedHandle : public iSharedHandle {
 public:
  // The pointer is taken by value and moved in, so a caller that moves its own pointer hands over
  // its reference without raising the use count.
  explicit eSharedHandle(std::shared_ptr<T> object) : object_(std::move(object)) {}

  // Makes an independent handle on the same object and raises the use count by one. Copying an
  // empty handle gives a new handle that is empty too, not null.
  zvk_object* Copy() const override { return new eSharedHandle<T>(object_); }
  // Gives up the object but leaves the handle itself alive. Afterwards SharedOf answers null for
  // it, and it still has to be released with zvk_object_release.
  void Reset() override { object_.reset(); }
  int64_t UseCount() const override { return object_.use_count(); }
  iManagedHandler* Handler() const override {
    // The test is made at compile time: for a type that is no bridge handler the first branch is
    // discarded, so the conversion to iManagedHandler is not compiled and the handle simply
    // answers null. An empty handle of a handler type answers null as well.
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
  // Used when the value starts from its type's defaults, as zvk_connection_settings_new does. The
  // other constructor takes over a finished value.
  eValueHandle() = default;
  explicit eValueHandle(T initial) : value(std::move(initial)) {}
  // The value lives inside the handle, so pointers to it, and to the text of its strings, end with
  // the handle.
  T value;
};

// Owns bytes whose source may be a temporary, or the caller's own memory. One extra byte is
// allocated for the closing zero, which `size` does not count: a five-byte text takes six bytes
// and reports a size of five.
class eBufferHandle : public zvk_object {
 public:
  // The bytes are not initialised here; whoever creates the buffer fills them and writes the
  // closing zero. If the allocation throws, the base destructor has already been armed and takes
  // the live count back down.
  explicit eBufferHandle(size_t length) : size(length), bytes(new uint8_t[length + 1]) {}
  size_t size;
  std::unique_ptr<uint8_t[]> bytes;
};

// A null handle, a value handle and a buffer handle all come out as null, because dynamic_cast on
// a null pointer yields null. The callers need no separate null check.
iSharedHandle* AsShared(zvk_object* object) { return dynamic_cast<iSharedHandle*>(object); }

// Answers null in four cases: a null handle, a handle that is not shared, a shared handle whose
// object is not a bridge handler, and one that was reset. The pointer is borrowed, so the handle
// must stay alive while it is used.
iManagedHandler* AsHandler(zvk_object* object) {
  iSharedHandle* shared = AsShared(object);
  return shared == nullptr ? nullptr : shared->Handler();
}

// The pointer leads into the handle and is not owned by the caller. Since the type must match
// exactly, a link handle passed where connection settings are expected gives null rather than a
// misread value.
template <class T>
T* AsValue(zvk_object* object) {
  auto* handle = dynamic_cast<eValueHandle<T>*>(object);
  return handle == nullptr ? nullptr : &handle->value;
}

// The object a shared handle of exactly `T` holds, or null.
template <class T>
std::shared_ptr<T> SharedOf(zvk_object* object) {
  // Instantiations for different types are unrelated classes, so a handle on a base interface is
  // not found through a derived one, or the reverse. The result is a reference of its own, which
  // keeps the object alive during a call even if the handle is released meanwhile.
  auto* handle = dynamic_cast<eSharedHandle<T>*>(object);
  return handle == nullptr ? nullptr : handle->Get();
}

// Constructing a std::string from a null pointer is undefined, hence the test. The copy also makes
// the text independent of the caller's memory. A null and an empty text cannot be told apart after
// this.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// Unlike a zvk_object, a client is a bare pointer and its kind cannot be checked. It has to be the
// value that zvk_client_create stored, since the cast from void* is right when the pointer went in
// as exactly iClient*.
xClientWithEmail::iClient* AsClient(void* client) {
  return static_cast<xClientWithEmail::iClient*>(client);
}

// The one exception barrier of the interface: a C++ exception must not unwind
// into the managed runtime's frames, so one that leaves the core is reported
// as a console warning and the call answers `failed`.
// How many calls into the core are on this thread's stack; a callback of the
// core runs with at least one.
thread_local int t_core_calls = 0;

// The count goes up on construction and down on destruction, so it is restored on every way out of
// a call, an exception included. Being per thread, it says nothing about calls that other threads
// have in progress.
class eCoreCall {
 public:
  // A counter is needed rather than a flag because calls nest: the core calls back at 1, the
  // callback enters the core again at 2, and on its return the count is 1, still inside the outer
  // call.
  eCoreCall() { ++t_core_calls; }
  eCoreCall(const eCoreCall&) = delete;
  eCoreCall& operator=(const eCoreCall&) = delete;
  ~eCoreCall() { --t_core_calls; }
};

// Runs one call into the core; an exception becomes a warning and `failed`.
template <class R, class F>
R Guarded(const char* what, R failed, F&& body) {
  // Declared outside the try block, so the call still counts as active while a handler below
  // writes its warning, and it ends when Guarded returns.
  const eCoreCall call;
  try {
    // `body` has to yield something convertible to R, and R is deduced from both `failed` and the
    // explicit arguments. That is why callers cast their enum results to int32_t inside the body.
    return body();
  } catch (const std::exception& error) {
    xConsole::WarningS(__FILE__, __LINE__,
                       std::string("managed_abi / ") + what + " / " + error.what());
  } catch (...) {
    // Covers thrown values that do not derive from std::exception. They carry no text that could
    // be read, so the name in `what` is the sole hint to where they came from.
    xConsole::WarningS(__FILE__, __LINE__,
                       std::string("managed_abi / ") + what + " / unknown exception");
  }
  // Reached after a caught exception. Callers choose `failed` so that the managed side reads it as
  // an ordinary refusal: a failure code, a null handle or 0.
  return failed;
}

template <class F>
void GuardedVoid(const char* what, F&& body) {
  // Guarded needs a result type, so the body is wrapped to answer true. The bool is thrown away:
  // these functions of the interface have no way to tell the caller about a failure.
  static_cast<void>(Guarded(what, false, [&] {
    body();
    return true;
  }));  // the failure is reported inside
}

}  // namespace
}  // namespace xManagedAPI

using namespace xManagedAPI;  // NOLINT: the C functions below are this file's own

extern "C" {

// Takes any kind of handle, and null, for which delete does nothing. For a shared handle this
// drops one reference; the object lives on while the core or another handle holds it.
void zvk_object_release(zvk_object* object) { delete object; }

// Counts handles, not the objects behind them: two shared handles on one account add two. A
// managed wrapper that forgets a release shows up here as a number that does not return to its
// earlier value.
int64_t zvk_live_objects(void) { return zvk_object::Live().load(); }

// The caller owns the copy and releases it separately from the original. Handles that are not
// shared, and null, answer null.
zvk_object* zvk_shared_copy(zvk_object* shared) {
  iSharedHandle* handle = AsShared(shared);
  return handle == nullptr ? nullptr : handle->Copy();
}

void zvk_shared_reset(zvk_object* shared) {
  if (iSharedHandle* handle = AsShared(shared)) handle->Reset();
}

// Tells a handle that holds an object from one that is empty. Some functions return a non-null
// handle around an empty pointer, so a null test on the handle alone does not answer this.
int32_t zvk_shared_is_set(zvk_object* shared) {
  iSharedHandle* handle = AsShared(shared);
  return handle != nullptr && handle->UseCount() > 0 ? 1 : 0;
}

// The number includes references held by native code, not just those of other handles, and it can
// change right after it was read if another thread works with the object.
int64_t zvk_shared_use_count(zvk_object* shared) {
  iSharedHandle* handle = AsShared(shared);
  return handle == nullptr ? 0 : handle->UseCount();
}

// Returns 1 when the table was taken over and 0 when it was refused, in which case the previous
// table stays in force. Registering replaces the table as a whole: an entry the new table lacks
// becomes null even if the old one had it.
int32_t zvk_callbacks_register(const zvk_callbacks* table) {
  // The table has to reach at least to the end of its first entry, free_listener. This also keeps
  // `known - kFirst` below from going under zero, which for an unsigned size would become a huge
  // length.
  if (table == nullptr || table->size < offsetof(zvk_callbacks, free_listener) +
                                            sizeof(zvk_free_listener_fn)) {
    return 0;
  }
  // Only whole entries are taken: a size that ends inside an entry leaves it
  // unset rather than half a pointer; a longer table of a newer caller is
  // read as far as this library knows it.
  constexpr size_t kFirst = offsetof(zvk_callbacks, free_listener);
  // One entry size serves for the whole table, so what follows free_listener must be function
  // pointers of the same size with nothing of another size between them.
  constexpr size_t kEntry = sizeof(zvk_free_listener_fn);
  // Caps the length at what this library's own structure holds, so a longer table cannot write
  // past the end of `copy`.
  const size_t known = std::min<size_t>(table->size, sizeof(zvk_callbacks));
  // Zeroed first, so the entries that a shorter table does not reach stay null and are skipped by
  // the handlers.
  zvk_callbacks copy{};
  // The division and multiplication round down to whole entries. If free_listener lay at offset 8
  // with 8-byte pointers, a table size of 30 would give (30 - 8) / 8 * 8 = 16, so 24 bytes are
  // copied and the 6 bytes of the half entry are left out.
  std::memcpy(&copy, table, kFirst + (known - kFirst) / kEntry * kEntry);
  // The copy brought in the caller's size, so it is set again to the size of the structure that is
  // actually stored.
  copy.size = sizeof(copy);
  std::lock_guard<std::mutex> guard(CallbacksLock());
  // The finished copy is assigned in one go under the lock, so a handler on another thread sees
  // the old table or the new one, never a mixture.
  CallbacksTable() = copy;
  return 1;
}

// On success the native handler owns `listener`, and the caller owns the returned one and must
// free it. The answer 0 means an empty slot, the same listener again, or a handle that is no
// handler; zvk_handler_listener shows afterwards whether the attachment took place.
intptr_t zvk_handler_attach(zvk_object* handler, intptr_t listener) {
  iManagedHandler* target = AsHandler(handler);
  return target == nullptr ? 0 : target->Listener().Attach(listener);
}

// The way to end notifications while the handler itself lives on. The caller gets the listener
// back and has to free it, since the handler will no longer do so.
intptr_t zvk_handler_detach(zvk_object* handler) {
  iManagedHandler* target = AsHandler(handler);
  return target == nullptr ? 0 : target->Listener().Detach();
}

// The returned listener still belongs to the handler; use zvk_handler_detach to take it over.
intptr_t zvk_handler_listener(zvk_object* handler) {
  iManagedHandler* target = AsHandler(handler);
  return target == nullptr ? 0 : target->Listener().Get();
}

// The handle holds the first reference to the handler. When native code shares the handler as
// well, releasing the handle does not end the events; the listener is given back once the last
// reference is gone.
zvk_object* zvk_client_state_handler_new(void) {
  return new eSharedHandle<eClientStateHandler>(std::make_shared<eClientStateHandler>());
}

// Drives the handler's own OnStateChange with given numbers, so the path to the managed listener
// can be exercised without a state change in the core. The numbers are cast without a range check
// and arrive at the listener as they were passed.
void zvk_client_state_handler_raise(zvk_object* handler, int32_t current, int32_t previous) {
  auto* handle = dynamic_cast<eSharedHandle<eClientStateHandler>*>(handler);
  if (handle == nullptr || !handle->Get()) return;
  handle->Get()->OnStateChange(static_cast<xClientWithEmail::iClient::eState>(current),
                               static_cast<xClientWithEmail::iClient::eState>(previous));
}

// Two results come back: the returned code of the creation and, through `library_init_result`,
// that of the library start. Both output pointers may be null. Reading the returned code first
// matters, because the library result is written in each case.
int32_t zvk_client_create(const char* folder, int32_t app_type, const char* version,
                          zvk_object* state_handler, int32_t* library_init_result, void** client) {
  std::shared_ptr<xClientWithEmail::iClienHandler_State> handler;
  // A null handle or one of another kind is not refused here. The handler then stays empty, and
  // the core is asked to create a client without one.
  if (auto* handle = dynamic_cast<eSharedHandle<eClientStateHandler>*>(state_handler)) {
    handler = handle->Get();
  }
  // This start value is what the caller sees if ClientCreate throws before it sets its own, so
  // LIBRARY_INIT_SUCCESS together with FAIL_INIT says nothing about the library.
  xRD::eLibraryInitResult library_result = xRD::LIBRARY_INIT_SUCCESS;
  xClientWithEmail::iClient* created = nullptr;
  // The texts are converted inside the body, so an exception from copying them is caught by the
  // barrier like one from the core and becomes FAIL_INIT.
  const int32_t result = Guarded("ClientCreate", int32_t{xClientWithEmail::FAIL_INIT}, [&] {
    return static_cast<int32_t>(xClientWithEmail::ClientCreate(
        Text(folder), static_cast<xRD::eAppType>(app_type), Text(version), std::move(handler),
        &library_result, &created));
  });
  if (library_init_result != nullptr) *library_init_result = library_result;
  // Written when a client exists, and otherwise left as it was. The caller should therefore start
  // with a null pointer, or it may take an old value for a new client.
  if (client != nullptr && created != nullptr) *client = created;
  return result;
}

// Has three answers: 1 when the client is gone, 0 when nothing was destroyed, and -1 when the call
// came from inside the core. After -1 the client is untouched, and the destroy can be tried again
// once the outer call has returned.
int32_t zvk_client_destroy(void** client) {
  if (client == nullptr) return 0;
  // Takes the thread's call count as the sign of a callback. If zvk_client_update is running and a
  // listener calls this function from its event, the count is 1 and the destroy is refused.
  if (t_core_calls > 0) {
    // Called from a callback: the core below is still walking what the
    // destroy would free.
    xConsole::WarningS(__FILE__, __LINE__,
                       "managed_abi / ClientDestroy / refused inside a call into the core");
    return -1;
  }
  // A local copy goes into ClientDestroy, so whatever the core does to that pointer does not reach
  // the caller's variable.
  auto* native = static_cast<xClientWithEmail::iClient*>(*client);
  const bool destroyed =
      Guarded("ClientDestroy", false, [&] { return xClientWithEmail::ClientDestroy(&native); });
  // Cleared after success alone. After a failure the caller keeps its pointer, and after a success
  // a second call does not start from a stale one.
  if (destroyed) *client = nullptr;
  return destroyed ? 1 : 0;
}

void zvk_client_update(void* client) {
  // Passing through the barrier also marks the thread as inside the core, so a listener called
  // during the update cannot destroy the client under it. A null client makes the call do nothing.
  if (client != nullptr) GuardedVoid("Update", [&] { AsClient(client)->Update(); });
}

void zvk_client_resume(void* client) {
  // Has no result, like the other client calls without one: an exception leaves a console warning
  // and the managed caller goes on.
  if (client != nullptr) GuardedVoid("Resume", [&] { AsClient(client)->Resume(); });
}

void zvk_client_suspend(void* client) {
  if (client != nullptr) GuardedVoid("Suspend", [&] { AsClient(client)->Suspend(); });
}

void zvk_client_update_ui_active(void* client) {
  if (client != nullptr) GuardedVoid("UpdateUIActive", [&] { AsClient(client)->UpdateUIActive(); });
}

// Flags arrive as integers, with any value but zero meaning on. The whole settings object is built
// anew and replaces both fields, so a caller changing one of them has to pass the current value of
// the other as well.
void zvk_client_setup_settings(void* client, int32_t use_extra_lock,
                               int32_t drop_authorization_timeout) {
  if (client == nullptr) return;
  xClientWithEmail::eSettings settings;
  settings.UseExtraLock = use_extra_lock != 0;
  // The number is cast to the enum without a check, so the managed enum must use the same values
  // as the native one.
  settings.DropAuthorizationTimeout =
      static_cast<xClientWithEmail::eDropAuthorizationTimeout>(drop_authorization_timeout);
  GuardedVoid("SetupSettings", [&] { AsClient(client)->SetupSettings(settings); });
}

// As with the other settings, the three flags are set together; there is no call here to change a
// single one.
void zvk_client_setup_crash_report_settings(void* client, int32_t enabled,
                                            int32_t only_with_wifi, int32_t send_automatically) {
  if (client == nullptr) return;
  xClientWithEmail::eCrashReportSettings settings;
  settings.Enabled = enabled != 0;
  settings.OnlyWithWifi = only_with_wifi != 0;
  settings.SendAutomatically = send_automatically != 0;
  GuardedVoid("SetupCrashReportSettings",
              [&] { AsClient(client)->SetupCrashReportSettings(settings); });
}

// Returns 1 when the settings could be read. On 0 the outputs are not touched, so the caller must
// not read them. Each output pointer may be null when that value is not wanted.
int32_t zvk_client_settings(void* client, int32_t* use_extra_lock,
                            int32_t* drop_authorization_timeout) {
  if (client == nullptr) return 0;
  const xClientWithEmail::eSettings* settings = AsClient(client)->Settings();
  // The core may answer a null pointer for its settings, which is reported as 0 in the same way as
  // a missing client.
  if (settings == nullptr) return 0;
  if (use_extra_lock != nullptr) *use_extra_lock = settings->UseExtraLock ? 1 : 0;
  if (drop_authorization_timeout != nullptr) {
    *drop_authorization_timeout = static_cast<int32_t>(settings->DropAuthorizationTimeout);
  }
  return 1;
}

// Follows the same contract as zvk_client_settings: 1 and filled outputs, or 0 and outputs left
// alone. Flags are normalised to 1 and 0.
int32_t zvk_client_crash_report_settings(void* client, int32_t* enabled, int32_t* only_with_wifi,
                                         int32_t* send_automatically) {
  if (client == nullptr) return 0;
  const xClientWithEmail::eCrashReportSettings* settings = AsClient(client)->CrashReportSettings();
  if (settings == nullptr) return 0;
  if (enabled != nullptr) *enabled = settings->Enabled ? 1 : 0;
  if (only_with_wifi != nullptr) *only_with_wifi = settings->OnlyWithWifi ? 1 : 0;
  if (send_automatically != nullptr) *send_automatically = settings->SendAutomatically ? 1 : 0;
  return 1;
}

int32_t zvk_client_state(void* client) {
  // A null client reads as CLOSED, so a wrapper that has already destroyed its client gets a
  // sensible state instead of an error.
  if (client == nullptr) return xClientWithEmail::iClient::CLOSED;
  return static_cast<int32_t>(AsClient(client)->State());
}

int32_t zvk_client_report_crash(void* client, const char* report_file) {
  if (client == nullptr) return 0;
  // A return of 0 covers a null client, a refusal by the core and an exception; for the last one a
  // console warning exists.
  return Guarded("ReportCrash", 0,
                 [&] { return AsClient(client)->ReportCrash(Text(report_file)) ? 1 : 0; });
}

void* zvk_client_email_accounts(void* client) {
  // This is a bare pointer and not a handle, so it must not go to zvk_object_release. It has to be
  // passed on unchanged, because AsAccounts turns the void* back into exactly the type that was
  // converted here.
  return client == nullptr ? nullptr : AsClient(client)->EmailAccounts();
}

void* zvk_client_cryptomail(void* client) {
  // Also a bare pointer outside the handle system, meant for zvk_cryptomail_send and
  // zvk_cryptomail_load, which cast it back without being able to check it.
  return client == nullptr ? nullptr : AsClient(client)->Cryptomail();
}

zvk_object* zvk_add_handler_new(void) {
  return new eSharedHandle<eAddHandler>(std::make_shared<eAddHandler>());
}

// The given service type comes back as the second argument of each connection event of this
// handler. It is stored as passed and not checked against the known types.
zvk_object* zvk_connection_handler_new(int32_t service_type) {
  return new eSharedHandle<eConnectionHandler>(std::make_shared<eConnectionHandler>(service_type));
}

}  // extern "C"

namespace xManagedAPI {
namespace {

using xClientWithEmail::eEAExecutorAddSetupStartResult;
using xClientWithEmail::eEmailConnectionSettings;
using xClientWithEmail::iEAExecutor_Add;
using xClientWithEmail::iEAExecutor_ChangeSettingsSimpleAuth;
using xClientWithEmail::iEmailAccount;

// No kind check is possible on a bare pointer: anything other than the value from
// zvk_client_email_accounts is misread without a warning.
xClientWithEmail::iEmailAccounts* AsAccounts(void* accounts) {
  return static_cast<xClientWithEmail::iEmailAccounts*>(accounts);
}

// Always makes a handle, even around an empty pointer. Callers that want null for a missing
// account have to test the pointer first, as zvk_email_accounts_find does.
zvk_object* AccountHandle(std::shared_ptr<iEmailAccount> account) {
  return new eSharedHandle<iEmailAccount>(std::move(account));
}

// Answer of the setup calls for a handle that holds no addition and for an exception in the core.
// The managed caller sees the same code as when the step comes at the wrong time.
constexpr int32_t kSetupFailed = static_cast<int32_t>(eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE);
constexpr int32_t kSetupInvalid =
    static_cast<int32_t>(eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
// Stands for three things in the login calls: a handle that is no account, a handler that is no
// connection handler, and an exception that left the core.
constexpr int32_t kLoginWrongState =
    static_cast<int32_t>(xClientWithEmail::eEALoginStartResult::FAIL_WRONG_STATE);

// Runs `body` on the executor of `handle`; `failed` for any other handle.
template <class F>
int32_t OnExecutor(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  // The local reference keeps the executor alive until the body has returned, even if a callback
  // during the call releases the last handle on it.
  const std::shared_ptr<iEAExecutor_Add> executor = SharedOf<iEAExecutor_Add>(handle);
  if (!executor) return failed;
  // The cast brings enums and plain integers from the different executor methods to one result
  // type, so the callers' lambdas can return whatever the core returns.
  return Guarded(what, failed, [&] { return static_cast<int32_t>(body(*executor)); });
}

// The counterpart of OnExecutor for account handles. `what` is used for the warning text alone, so
// it should name the core method that is being called.
template <class F>
int32_t OnAccount(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  const std::shared_ptr<iEmailAccount> account = SharedOf<iEmailAccount>(handle);
  if (!account) return failed;
  return Guarded(what, failed, [&] { return static_cast<int32_t>(body(*account)); });
}

// Used by the settings-change calls when the handle holds no running change or the core threw;
// kChangeInvalid is kept for a settings argument of the wrong kind.
constexpr int32_t kChangeWrongState =
    static_cast<int32_t>(xClientWithEmail::eEAExecutorSettingsChange::FAIL_WRONG_STATE);
constexpr int32_t kChangeInvalid =
    static_cast<int32_t>(xClientWithEmail::eEAExecutorSettingsChange::FAIL_INVALID_ARGUMENT);

// Works as OnExecutor does, for the executor that zvk_email_account_change_settings_start hands
// out.
template <class F>
int32_t OnChange(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  const std::shared_ptr<iEAExecutor_ChangeSettingsSimpleAuth> executor =
      SharedOf<iEAExecutor_ChangeSettingsSimpleAuth>(handle);
  if (!executor) return failed;
  return Guarded(what, failed, [&] { return static_cast<int32_t>(body(*executor)); });
}

// Takes getters that return a string by reference, so the pointer leads into the account's own
// string. The caller does not free it, and must copy it before the account goes or that string
// changes. The local reference ends on return; the handle's reference is what keeps the text
// alive.
const char* AccountText(zvk_object* handle, const std::string& (iEmailAccount::*get)() const) {
  const std::shared_ptr<iEmailAccount> account = SharedOf<iEmailAccount>(handle);
  return account ? ((*account).*get)().c_str() : nullptr;
}

}  // namespace
}  // namespace xManagedAPI

extern "C" {

// Starts an addition and, on success, hands its executor out as a new handle that the caller
// releases. Later progress arrives through the add handler. Each of the texts may be null and then
// counts as empty.
int32_t zvk_email_accounts_add_simple(void* accounts, int32_t service_type, const char* email,
                                      const char* login, const char* password,
                                      int32_t send_without_authorize, const char* ews_url,
                                      zvk_object* add_handler, zvk_object** executor) {
  constexpr int32_t kInvalid =
      static_cast<int32_t>(xClientWithEmail::eEAAddStartResult::FAIL_INVALID_ARGUMENT);
  // Cleared before the first possible return, so after any failure the caller finds null and not a
  // leftover it might release a second time.
  if (executor != nullptr) *executor = nullptr;
  if (accounts == nullptr) return kInvalid;
  std::shared_ptr<iEAExecutor_Add> started;
  const int32_t result = Guarded("AddSimple", kInvalid, [&] {
    // An add handler of the wrong kind, or null, becomes an empty pointer in this call; judging
    // that is left to the core.
    return static_cast<int32_t>(AsAccounts(accounts)->AddSimple(
        static_cast<xEmail::eServiceType>(service_type), xClientWithEmail::eEmail(Text(email)),
        Text(login), Text(password), send_without_authorize != 0, Text(ews_url),
        SharedOf<eAddHandler>(add_handler), started));
  });
  // All three conditions are needed: a start that was accepted, an executor that was really set,
  // and a place to put it. If the caller passes no place, the local reference is simply dropped.
  if (result == 0 && started && executor != nullptr) {
    *executor = new eSharedHandle<iEAExecutor_Add>(std::move(started));
  }
  return result;
}

zvk_object* zvk_email_accounts_find(void* accounts, const char* email) {
  if (accounts == nullptr) return nullptr;
  // The fallback has the type of the result, an empty pointer, so an account that is not listed
  // and a search that threw both come out as null. The second leaves a warning.
  std::shared_ptr<iEmailAccount> found = Guarded("Find", std::shared_ptr<iEmailAccount>(), [&] {
    return AsAccounts(accounts)->Find(xClientWithEmail::eEmail(Text(email)));
  });
  // Testing first is what turns a missing account into a null handle instead of an empty one. A
  // handle that is returned has to be released by the caller.
  return found ? AccountHandle(std::move(found)) : nullptr;
}

// The count holds for the moment of the call. zvk_email_accounts_item_email checks its index
// again, so a list that became shorter in between gives null there.
int32_t zvk_email_accounts_count(void* accounts) {
  if (accounts == nullptr) return 0;
  return static_cast<int32_t>(AsAccounts(accounts)->Items().size());
}

const char* zvk_email_accounts_item_email(void* accounts, int32_t index) {
  if (accounts == nullptr || index < 0) return nullptr;
  const auto& items = AsAccounts(accounts)->Items();
  // The negative case was excluded above, which makes the cast to an unsigned size valid. With two
  // accounts, index 1 is the last good one and index 2 answers null, as does an empty entry.
  if (static_cast<size_t>(index) >= items.size() || !items[static_cast<size_t>(index)]) return nullptr;
  return items[static_cast<size_t>(index)]->Email().Value().c_str();
}

int32_t zvk_add_executor_id(zvk_object* executor) {
  // The fallback 0 is not marked off from an identifier, so callers that need certainty should
  // check the handle with zvk_shared_is_set first.
  return OnExecutor(executor, "Id", 0, [](iEAExecutor_Add& e) { return e.Id(); });
}

int32_t zvk_add_executor_state(zvk_object* executor) {
  // A handle without an executor reads as START, the same value that an executor in that state
  // gives.
  return OnExecutor(executor, "State", int32_t{iEAExecutor_Add::START},
                    [](iEAExecutor_Add& e) { return e.State(); });
}

void zvk_add_executor_cancel(zvk_object* executor) {
  // Cancel returns nothing, so the lambda answers a dummy 0 to fit the helper, and the result is
  // dropped. On a wrong or empty handle the call has no effect.
  static_cast<void>(OnExecutor(executor, "Cancel", 0, [](iEAExecutor_Add& e) {
    e.Cancel();
    return 0;
  }));
}

// Note the order of the arguments: e-mail, password, then login, unlike
// zvk_email_accounts_add_simple, where the login comes before the password. All are strings, so
// the compiler would not notice a swap.
int32_t zvk_add_executor_setup_requisites(zvk_object* executor, const char* email,
                                          const char* password, const char* login) {
  return OnExecutor(executor, "SetupRequisites", kSetupFailed, [&](iEAExecutor_Add& e) {
    return e.SetupRequisites(xClientWithEmail::eEmail(Text(email)), Text(password), Text(login));
  });
}

int32_t zvk_add_executor_setup_imap_settings(zvk_object* executor, zvk_object* settings,
                                             const char* login) {
  // The settings are checked before the executor, so if both handles are wrong the answer is
  // kSetupInvalid. The pointer leads into the settings handle, which must stay alive until the
  // call is over.
  const auto* value = AsValue<eEmailConnectionSettings>(settings);
  if (value == nullptr) return kSetupInvalid;
  return OnExecutor(executor, "SetupIMAPSettings", kSetupFailed,
                    [&](iEAExecutor_Add& e) { return e.SetupIMAPSettings(*value, Text(login)); });
}

int32_t zvk_add_executor_setup_smtp_settings(zvk_object* executor, zvk_object* settings,
                                             int32_t smtp_anonymous_auth) {
  const auto* value = AsValue<eEmailConnectionSettings>(settings);
  if (value == nullptr) return kSetupInvalid;
  return OnExecutor(executor, "SetupSMTPSettings", kSetupFailed, [&](iEAExecutor_Add& e) {
    // The flag follows the rule of the interface that any value but zero means true.
    return e.SetupSMTPSettings(*value, smtp_anonymous_auth != 0);
  });
}

int32_t zvk_add_executor_setup_connection_handlers(zvk_object* executor, zvk_object* imap_handler,
                                                   zvk_object* smtp_handler) {
  return OnExecutor(executor, "SetupConnectionHandlers", kSetupFailed, [&](iEAExecutor_Add& e) {
    // Each side is resolved separately. A null or foreign handle becomes an empty pointer for that
    // side and does not stop the other one from being set.
    return e.SetupConnectionHandlers(SharedOf<eConnectionHandler>(imap_handler),
                                     SharedOf<eConnectionHandler>(smtp_handler));
  });
}

int32_t zvk_add_executor_connection_fail_reason(zvk_object* executor) {
  return OnExecutor(executor, "FailReason", 0, [](iEAExecutor_Add& e) { return e.FailReason(); });
}

// The handle is non-null as soon as the executor exists, even if the executor has no account to
// give. Check it with zvk_shared_is_set before using it.
zvk_object* zvk_add_executor_email_account(zvk_object* executor) {
  const std::shared_ptr<iEAExecutor_Add> native = SharedOf<iEAExecutor_Add>(executor);
  if (!native) return nullptr;
  return AccountHandle(native->EmailAccount());
}

const char* zvk_email_account_email(zvk_object* account) {
  const std::shared_ptr<iEmailAccount> native = SharedOf<iEmailAccount>(account);
  // The address sits inside an e-mail object rather than being a plain string getter, which is why
  // AccountText cannot be used here.
  return native ? native->Email().Value().c_str() : nullptr;
}

const char* zvk_email_account_login(zvk_object* account) {
  return AccountText(account, &iEmailAccount::Login);
}

int32_t zvk_email_account_service_type(zvk_object* account) {
  // Also 0 for a handle that holds no account, so the number alone does not prove that the account
  // was there. The other numeric account readers below follow the same rule.
  return OnAccount(account, "ServiceType", 0, [](iEmailAccount& a) { return a.ServiceType(); });
}

int32_t zvk_email_account_status(zvk_object* account) {
  return OnAccount(account, "Status", 0, [](iEmailAccount& a) { return a.Status(); });
}

int32_t zvk_email_account_receiver_state(zvk_object* account) {
  return OnAccount(account, "ReceiverState", 0, [](iEmailAccount& a) { return a.ReceiverState(); });
}

int32_t zvk_email_account_sender_state(zvk_object* account) {
  return OnAccount(account, "SenderState", 0, [](iEmailAccount& a) { return a.SenderState(); });
}

int32_t zvk_email_account_receiver_fail_reason(zvk_object* account) {
  return OnAccount(account, "ReceiverConnectionFailReason", 0,
                   [](iEmailAccount& a) { return a.ReceiverConnectionFailReason(); });
}

int32_t zvk_email_account_sender_fail_reason(zvk_object* account) {
  return OnAccount(account, "SenderConnectionFailReason", 0,
                   [](iEmailAccount& a) { return a.SenderConnectionFailReason(); });
}

// The handle owns a copy of the settings as they are now. Changing it does not touch the account;
// to apply an edit, pass it to zvk_change_settings_change_imap within a settings change and then
// apply that change.
zvk_object* zvk_email_account_receiver_settings(zvk_object* account) {
  const std::shared_ptr<iEmailAccount> native = SharedOf<iEmailAccount>(account);
  return native ? new eValueHandle<eEmailConnectionSettings>(native->ReceiverSettings()) : nullptr;
}

// A copy as well, with the same consequence: it does not follow later changes of the account, and
// the caller has to release it.
zvk_object* zvk_email_account_sender_settings(zvk_object* account) {
  const std::shared_ptr<iEmailAccount> native = SharedOf<iEmailAccount>(account);
  return native ? new eValueHandle<eEmailConnectionSettings>(native->SenderSettings()) : nullptr;
}

int32_t zvk_email_account_sender_anonymous_auth(zvk_object* account) {
  return OnAccount(account, "SenderAuthSMTPAnonymousAuth", 0,
                   [](iEmailAccount& a) { return a.SenderAuthSMTPAnonymousAuth() ? 1 : 0; });
}

int32_t zvk_email_account_receiver_login(zvk_object* account, zvk_object* handler) {
  // The handler is required here: without one the login is not started, and the answer is the
  // wrong-state code. It is resolved before the account is looked at.
  std::shared_ptr<eConnectionHandler> side = SharedOf<eConnectionHandler>(handler);
  if (!side) return kLoginWrongState;
  return OnAccount(account, "ReceiverLogin", kLoginWrongState,
                   [&](iEmailAccount& a) { return a.ReceiverLogin(side); });
}

void zvk_email_account_receiver_logout(zvk_object* account) {
  // There is no result to read. Whether the account really went offline is seen from its state or
  // from the connection events.
  static_cast<void>(OnAccount(account, "ReceiverLogout", 0, [](iEmailAccount& a) {
    a.ReceiverLogout();
    return 0;
  }));
}

int32_t zvk_email_account_sender_login(zvk_object* account, zvk_object* handler) {
  std::shared_ptr<eConnectionHandler> side = SharedOf<eConnectionHandler>(handler);
  if (!side) return kLoginWrongState;
  return OnAccount(account, "SenderLogin", kLoginWrongState,
                   [&](iEmailAccount& a) { return a.SenderLogin(side); });
}

void zvk_email_account_sender_logout(zvk_object* account) {
  static_cast<void>(OnAccount(account, "SenderLogout", 0, [](iEmailAccount& a) {
    a.SenderLogout();
    return 0;
  }));
}

}  // extern "C"

namespace xManagedAPI {
namespace {

using xClientWithEmail::iRDAccount;
using xClientWithEmail::iRDAccounts;
using xClientWithEmail::iRDAExecutor_Authorization;
using xClientWithEmail::iRDAExecutor_PasswordChange;

// Calls one callback of the table with the handler's listener, when both
// are set.
template <class Fn, class... Args>
void Notify(const eListenerSlot& slot, Fn zvk_callbacks::*entry, Args... args) {
  // The listener is read before the table, so a handler nobody listens to costs one atomic read
  // and no lock.
  const intptr_t listener = slot.Get();
  if (listener == 0) return;
  // `entry` is a pointer to a member of the table and picks the callback from a fresh copy. For
  // example, &zvk_callbacks::rd_remove_complete selects that function, and `args` must fit its
  // parameters after the listener.
  const Fn callback = Callbacks().*entry;
  if (callback != nullptr) callback(listener, args...);
}

// Passes on the service name and not the account. A listener that needs the new account looks it
// up by that name with zvk_rd_accounts_find.
class eRDAddHandler : public xClientWithEmail::iRDAHandler_Add, public iManagedHandler {
 public:
  void OnComplete(const std::string& service, std::shared_ptr<iRDAccount> /*account*/) override {
    Notify(listener_, &zvk_callbacks::rd_add_complete, service.c_str());
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

class eRDRemoveHandler : public xClientWithEmail::iRDAHandler_Remove, public iManagedHandler {
 public:
  // The name is passed as a pointer into the core's string and has to be copied by a listener that
  // keeps it.
  void OnComplete(const std::string& service) override {
    Notify(listener_, &zvk_callbacks::rd_remove_complete, service.c_str());
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// Three different events share one listener slot, each with its own table entry. A listener table
// that sets some of the three entries gets those and misses the others without an error.
class eRDStateHandler : public xClientWithEmail::iRDAHandler_State, public iManagedHandler {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount> /*account*/, iRDAccount::eState current,
                     iRDAccount::eState previous) override {
    Notify(listener_, &zvk_callbacks::rd_state_change, static_cast<int32_t>(current),
           static_cast<int32_t>(previous));
  }
  void OnPasswordObsolete(std::shared_ptr<iRDAccount> /*account*/) override {
    // The event has no arguments, so the parameter pack is empty and the callback receives the
    // listener alone.
    Notify(listener_, &zvk_callbacks::rd_password_obsolete);
  }
  void OnServiceModeChange(std::shared_ptr<iRDAccount> /*account*/, int service_mode,
                           int read_only_reason) override {
    Notify(listener_, &zvk_callbacks::rd_service_mode_change, static_cast<int32_t>(service_mode),
           static_cast<int32_t>(read_only_reason));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

class eRDLogoutHandler : public xClientWithEmail::iRDAHandler_Logout, public iManagedHandler {
 public:
  void OnComplete(std::shared_ptr<iRDAccount> /*account*/) override {
    Notify(listener_, &zvk_callbacks::rd_logout_complete);
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

class eRDAuthorizationHandler : public xClientWithEmail::iRDAHandler_Authorization,
                                public iManagedHandler {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount> /*account*/,
                     iRDAExecutor_Authorization::eState current,
                     iRDAExecutor_Authorization::eState previous) override {
    Notify(listener_, &zvk_callbacks::rd_authorization_state_change,
           static_cast<int32_t>(current), static_cast<int32_t>(previous));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

class eRDChangePasswordHandler : public xClientWithEmail::iRDAHandler_ChangePassword,
                                 public iManagedHandler {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount> /*account*/,
                     iRDAExecutor_PasswordChange::eState current,
                     iRDAExecutor_PasswordChange::eState previous) override {
    Notify(listener_, &zvk_callbacks::rd_change_password_state_change,
           static_cast<int32_t>(current), static_cast<int32_t>(previous));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// The extra lock's change handler: no native interface of its own; the
// lock gets a callback that holds the handler and passes the account's
// service name and e-mail on.
class eExtraLockChangeHandler : public iManagedHandler {
 public:
  // An event without an account is dropped, since it has no service name or e-mail to report. The
  // other overload does the sending and is also what zvk_rd_extra_lock_handler_raise uses.
  void OnChange(const std::shared_ptr<iRDAccount>& account) {
    if (account) OnChange(account->Service(), account->Email().Value());
  }
  void OnChange(const std::string& service, const std::string& email) {
    Notify(listener_, &zvk_callbacks::rd_extra_lock_change, service.c_str(), email.c_str());
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

std::shared_ptr<xClientWithEmail::iRDAExtraLock> ExtraLockOf(zvk_object* account);

// An unchecked cast like that of AsAccounts: the pointer must come from
// zvk_email_account_rd_accounts.
iRDAccounts* AsRDAccounts(void* accounts) { return static_cast<iRDAccounts*>(accounts); }

// Wraps the account under its interface type. Wrapping it under the concrete class would make it
// unreadable for the functions that ask SharedOf for iRDAccount.
zvk_object* RDAccountHandle(std::shared_ptr<iRDAccount> account) {
  return new eSharedHandle<iRDAccount>(std::move(account));
}

// The concrete account behind a handle: the account's operations that
// start work (Authorize, Logout) belong to it.
std::shared_ptr<xClientWithEmail::eRDAccount> ConcreteRDAccount(zvk_object* handle) {
  // The cast happens on the held pointer after the handle check, and the result shares ownership
  // with the handle. An empty handle, or an account of some other class, gives null, which the
  // callers turn into their failure code.
  return std::dynamic_pointer_cast<xClientWithEmail::eRDAccount>(SharedOf<iRDAccount>(handle));
}

// Serves the authorization executor as OnExecutor serves an addition: wrong handle or exception
// gives `failed`, and the local reference holds the executor during the call.
template <class F>
int32_t OnAuth(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  const std::shared_ptr<iRDAExecutor_Authorization> executor =
      SharedOf<iRDAExecutor_Authorization>(handle);
  if (!executor) return failed;
  return Guarded(what, failed, [&] { return static_cast<int32_t>(body(*executor)); });
}

// The same pattern for a password change. It is a separate helper because the executor types
// differ, and a handle of one is refused by the functions of the other.
template <class F>
int32_t OnPassword(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  const std::shared_ptr<iRDAExecutor_PasswordChange> executor =
      SharedOf<iRDAExecutor_PasswordChange>(handle);
  if (!executor) return failed;
  return Guarded(what, failed, [&] { return static_cast<int32_t>(body(*executor)); });
}

// Answer of the authorization and password steps when the handle holds no executor or the core
// threw.
constexpr int32_t kCallOrder = -1;

std::shared_ptr<xClientWithEmail::iRDAExtraLock> ExtraLockOf(zvk_object* account) {
  // Goes through the concrete account class, so a null result can mean no account, an account of
  // another class, or an account that has no lock to give. The callers treat the three alike.
  const std::shared_ptr<xClientWithEmail::eRDAccount> native = ConcreteRDAccount(account);
  return native ? native->GetExtraLock() : nullptr;
}

using eCountries = std::vector<xRD::eCountryPhoneCode>;

}  // namespace
}  // namespace xManagedAPI

extern "C" {

zvk_object* zvk_rd_add_handler_new(void) {
  return new eSharedHandle<eRDAddHandler>(std::make_shared<eRDAddHandler>());
}
zvk_object* zvk_rd_remove_handler_new(void) {
  return new eSharedHandle<eRDRemoveHandler>(std::make_shared<eRDRemoveHandler>());
}
zvk_object* zvk_rd_state_handler_new(void) {
  return new eSharedHandle<eRDStateHandler>(std::make_shared<eRDStateHandler>());
}
zvk_object* zvk_rd_logout_handler_new(void) {
  return new eSharedHandle<eRDLogoutHandler>(std::make_shared<eRDLogoutHandler>());
}
zvk_object* zvk_rd_authorization_handler_new(void) {
  return new eSharedHandle<eRDAuthorizationHandler>(std::make_shared<eRDAuthorizationHandler>());
}
zvk_object* zvk_rd_change_password_handler_new(void) {
  return new eSharedHandle<eRDChangePasswordHandler>(
      std::make_shared<eRDChangePasswordHandler>());
}

// The result points into the account and adds no reference to it. The managed side has to keep an
// account handle alive for as long as it uses this pointer, and must not release the pointer
// itself.
void* zvk_email_account_rd_accounts(zvk_object* account) {
  const std::shared_ptr<iEmailAccount> native = SharedOf<iEmailAccount>(account);
  return native ? &native->RDAccounts() : nullptr;
}

// The returned code tells whether the addition was accepted; completion is reported through the
// handler. A null list and an exception both give RDA_ADD_FAIL_PARAMETERS.
int32_t zvk_rd_accounts_add(void* accounts, const char* service, zvk_object* handler) {
  constexpr int32_t kFailed = xClientWithEmail::RDA_ADD_FAIL_PARAMETERS;
  if (accounts == nullptr) return kFailed;
  return Guarded("AccountAdd", kFailed, [&] {
    return static_cast<int32_t>(
        AsRDAccounts(accounts)->AccountAdd(Text(service), SharedOf<eRDAddHandler>(handler)));
  });
}

int32_t zvk_rd_accounts_remove(void* accounts, const char* service, zvk_object* handler) {
  constexpr int32_t kFailed = xClientWithEmail::RDA_REMOVE_FAIL_PARAMETERS;
  if (accounts == nullptr) return kFailed;
  return Guarded("AccountRemove", kFailed, [&] {
    return static_cast<int32_t>(
        AsRDAccounts(accounts)->AccountRemove(Text(service), SharedOf<eRDRemoveHandler>(handler)));
  });
}

zvk_object* zvk_rd_accounts_find(void* accounts, const char* service) {
  if (accounts == nullptr) return nullptr;
  std::shared_ptr<iRDAccount> found = Guarded("Find", std::shared_ptr<iRDAccount>(), [&] {
    return AsRDAccounts(accounts)->Find(Text(service));
  });
  // The caller owns the handle. Null stands for an unknown service, a null list and a search that
  // threw.
  return found ? RDAccountHandle(std::move(found)) : nullptr;
}

int32_t zvk_rd_accounts_count(void* accounts) {
  if (accounts == nullptr) return 0;
  // Both this count and zvk_rd_accounts_item go through UpdateItems, so the list an index is
  // applied to is the one of that later call, not the one counted here.
  return static_cast<int32_t>(AsRDAccounts(accounts)->UpdateItems().size());
}

zvk_object* zvk_rd_accounts_item(void* accounts, int32_t index) {
  if (accounts == nullptr || index < 0) return nullptr;
  const auto& items = AsRDAccounts(accounts)->UpdateItems();
  // Repeats the range check on the list as it is now, and refuses an empty entry, so a returned
  // handle does hold an account.
  if (static_cast<size_t>(index) >= items.size() || !items[static_cast<size_t>(index)]) {
    return nullptr;
  }
  return RDAccountHandle(items[static_cast<size_t>(index)]);
}

// Compares the objects and not the handles: two handles from separate lookups of one account
// answer 1. Two empty handles answer 0, because the first test demands that an account is there.
int32_t zvk_rd_account_same(zvk_object* account, zvk_object* other) {
  const std::shared_ptr<iRDAccount> a = SharedOf<iRDAccount>(account);
  return a && a == SharedOf<iRDAccount>(other) ? 1 : 0;
}

const char* zvk_rd_account_service(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  // The pointer belongs to the account, is not freed by the caller, and needs a live account
  // handle. Null means that the handle holds no account, which an empty name would not.
  return native ? native->Service().c_str() : nullptr;
}

const char* zvk_rd_account_email(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  return native ? native->Email().Value().c_str() : nullptr;
}

int32_t zvk_rd_account_type(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  return native ? native->Type() : 0;
}

int32_t zvk_rd_account_state(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  // The fallback 0 is shared by the numeric readers around it and cannot be told from a real value
  // of 0.
  return native ? static_cast<int32_t>(native->State()) : 0;
}

int32_t zvk_rd_account_registration_status(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  return native ? native->RegistrationStatus() : 0;
}

int32_t zvk_rd_account_service_mode(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  return native ? native->ServiceMode() : 0;
}

zvk_object* zvk_rd_account_supported_countries(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  if (!native) return nullptr;
  // The cast null and the explicit return type make both sides agree on zvk_object*; with a bare
  // nullptr, or with the concrete handle type, the template could not settle on one result type.
  return Guarded("SupportedCountries", static_cast<zvk_object*>(nullptr), [&]() -> zvk_object* {
    // The list is copied into the handle, so the count and the item functions work on one fixed
    // snapshot, whatever the account does later.
    return new eValueHandle<eCountries>(native->SupportedCountries());
  });
}

int32_t zvk_rd_countries_count(zvk_object* countries) {
  const eCountries* value = AsValue<eCountries>(countries);
  return value == nullptr ? 0 : static_cast<int32_t>(value->size());
}

const char* zvk_rd_countries_calling_code(zvk_object* countries, int32_t index) {
  const eCountries* value = AsValue<eCountries>(countries);
  // With three countries, the indexes 0 to 2 are good; 3, -1 and a handle of another kind answer
  // null. The returned text lives as long as the countries handle does.
  if (value == nullptr || index < 0 || static_cast<size_t>(index) >= value->size()) return nullptr;
  return (*value)[static_cast<size_t>(index)].callingCode.c_str();
}

const char* zvk_rd_countries_country_code(zvk_object* countries, int32_t index) {
  const eCountries* value = AsValue<eCountries>(countries);
  if (value == nullptr || index < 0 || static_cast<size_t>(index) >= value->size()) return nullptr;
  return (*value)[static_cast<size_t>(index)].countryCode.c_str();
}

// Starts an authorization and hands out its executor, which takes the later steps: approve code,
// password or restore. Two handlers are involved, one for the progress of the authorization and
// one for the state of the account.
int32_t zvk_rd_account_authorize(zvk_object* account, zvk_object* auth_handler,
                                 zvk_object* state_handler, zvk_object** executor) {
  constexpr int32_t kFailed = xClientWithEmail::RDA_AUTHORIZE_FAIL_PARAMETERS;
  if (executor != nullptr) *executor = nullptr;
  // Authorize is called on the concrete class, so an account handle whose object is of another
  // class fails here with the parameters code.
  const std::shared_ptr<xClientWithEmail::eRDAccount> native = ConcreteRDAccount(account);
  if (!native) return kFailed;
  std::shared_ptr<iRDAExecutor_Authorization> started;
  const int32_t result = Guarded("Authorize", kFailed, [&] {
    int create_result = 0;  // the service library's own start result; not read
    return static_cast<int32_t>(native->Authorize(SharedOf<eRDAuthorizationHandler>(auth_handler),
                                                  SharedOf<eRDStateHandler>(state_handler),
                                                  create_result, started));
  });
  // The handle is made after the guarded call, and for an accepted start alone. A failed start
  // leaves the null that was stored at the beginning.
  if (result == 0 && started && executor != nullptr) {
    *executor = new eSharedHandle<iRDAExecutor_Authorization>(std::move(started));
  }
  return result;
}

int32_t zvk_rd_account_logout(zvk_object* account, zvk_object* handler) {
  constexpr int32_t kFailed = xClientWithEmail::RDA_LOGOUT_FAIL_PARAMETERS;
  const std::shared_ptr<xClientWithEmail::eRDAccount> native = ConcreteRDAccount(account);
  if (!native) return kFailed;
  return Guarded("Logout", kFailed, [&] {
    // The logout is reported as finished through the handler; the value returned here concerns its
    // start.
    return static_cast<int32_t>(native->Logout(SharedOf<eRDLogoutHandler>(handler)));
  });
}

int32_t zvk_rd_account_change_password(zvk_object* account, zvk_object* handler,
                                       zvk_object** executor) {
  constexpr int32_t kFailed = xClientWithEmail::RDA_CHANGE_PASSWORD_FAIL_PARAMETERS;
  if (executor != nullptr) *executor = nullptr;
  // Unlike Authorize and Logout, this operation is part of the account interface, so no cast to
  // the concrete class is needed.
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  if (!native) return kFailed;
  std::shared_ptr<xClientWithEmail::iRDAExecutor_PasswordChange> started;
  const int32_t result = Guarded("ChangePassword", kFailed, [&] {
    return static_cast<int32_t>(
        native->ChangePassword(SharedOf<eRDChangePasswordHandler>(handler), started));
  });
  if (result == 0 && started && executor != nullptr) {
    *executor = new eSharedHandle<iRDAExecutor_PasswordChange>(std::move(started));
  }
  return result;
}

zvk_object* zvk_rd_extra_lock_handler_new(void) {
  return new eSharedHandle<eExtraLockChangeHandler>(std::make_shared<eExtraLockChangeHandler>());
}

// Sends a change event with given texts straight to the handler, without an account or a lock.
// Null texts arrive as empty ones, and a handle of another kind does nothing.
void zvk_rd_extra_lock_handler_raise(zvk_object* handler, const char* service, const char* email) {
  if (std::shared_ptr<eExtraLockChangeHandler> target = SharedOf<eExtraLockChangeHandler>(handler)) {
    target->OnChange(Text(service), Text(email));
  }
}

int32_t zvk_rd_extra_lock_is_locked(zvk_object* account) {
  const std::shared_ptr<xClientWithEmail::iRDAExtraLock> lock = ExtraLockOf(account);
  // The conjunction binds tighter than the conditional, so a missing lock gives 0 and reads as not
  // locked.
  return lock && lock->IsLocked() ? 1 : 0;
}

void zvk_rd_extra_lock_unlock_by_bio_protection(zvk_object* account) {
  if (const std::shared_ptr<xClientWithEmail::iRDAExtraLock> lock = ExtraLockOf(account)) {
    GuardedVoid("UnlockByBIOProtection", [&] { lock->UnlockByBIOProtection(); });
  }
}

// Without a lock, and after an exception, the answer is RDA_UNLOCK_FAIL_NOT_LOCKED, so this code
// does not prove that the account was open.
int32_t zvk_rd_extra_lock_unlock_by_password(zvk_object* account, const char* password) {
  constexpr int32_t kNotLocked = xClientWithEmail::RDA_UNLOCK_FAIL_NOT_LOCKED;
  const std::shared_ptr<xClientWithEmail::iRDAExtraLock> lock = ExtraLockOf(account);
  if (!lock) return kNotLocked;
  return Guarded("UnlockByPassword", kNotLocked, [&] {
    return static_cast<int32_t>(lock->UnlockByPassword(Text(password)));
  });
}

// Installs the handler, or removes it: with a null handle, or one of another kind, the callback
// stays empty and is passed to the lock all the same.
void zvk_rd_extra_lock_setup_handler(zvk_object* account, zvk_object* handler) {
  const std::shared_ptr<xClientWithEmail::iRDAExtraLock> lock = ExtraLockOf(account);
  if (!lock) return;
  xClientWithEmail::iRDAExtraLock::eChangeHandler callback;
  if (std::shared_ptr<eExtraLockChangeHandler> target = SharedOf<eExtraLockChangeHandler>(handler)) {
    // The lambda captures the handler by value and so shares its ownership. While the callback is
    // stored, the handler and its listener stay alive, even after the managed side has released
    // its handle.
    callback = [target](std::shared_ptr<iRDAccount> changed) { target->OnChange(changed); };
  }
  GuardedVoid("SetupChangeHandler", [&] { lock->SetupChangeHandler(std::move(callback)); });
}

int32_t zvk_rd_auth_setup_approve_code(zvk_object* executor, const char* code) {
  // Codes from the core are passed through as they are; kCallOrder appears when there is no
  // executor to ask or when the call threw.
  return OnAuth(executor, "SetupApproveCode", kCallOrder, [&](iRDAExecutor_Authorization& e) {
    return e.SetupApproveCode(Text(code));
  });
}

int32_t zvk_rd_auth_setup_password(zvk_object* executor, const char* password) {
  return OnAuth(executor, "SetupPassword", kCallOrder, [&](iRDAExecutor_Authorization& e) {
    return e.SetupPassword(Text(password));
  });
}

int32_t zvk_rd_auth_check_password(zvk_object* executor, const char* password) {
  // A separate step from setting a password, with the same signature. The executor decides which
  // of the two fits its current state.
  return OnAuth(executor, "CheckPassword", kCallOrder, [&](iRDAExecutor_Authorization& e) {
    return e.CheckPassword(Text(password));
  });
}

int32_t zvk_rd_auth_restore_start(zvk_object* executor) {
  return OnAuth(executor, "RestoreStart", kCallOrder,
                [](iRDAExecutor_Authorization& e) { return e.RestoreStart(); });
}

void zvk_rd_auth_cancel(zvk_object* executor) {
  // Uses 0 as the fallback because the value is thrown away; a missing executor makes this a call
  // without effect.
  static_cast<void>(OnAuth(executor, "Cancel", 0, [](iRDAExecutor_Authorization& e) {
    e.Cancel();
    return 0;
  }));
}

int32_t zvk_rd_auth_state(zvk_object* executor) {
  return OnAuth(executor, "State", 0, [](iRDAExecutor_Authorization& e) { return e.State(); });
}

// One function reads seven different results, chosen by `which` from 0 to 6. Any other number
// gives 0, as does a wrong handle, so a 0 has to be read together with the executor's state.
int32_t zvk_rd_auth_fail_result(zvk_object* executor, int32_t which) {
  return OnAuth(executor, "FailResult", 0, [which](iRDAExecutor_Authorization& e) {
    // The numbers are part of the C interface: the managed side passes them as constants.
    // zvk_rd_password_fail_result uses 1, 3 and 5 with the same meaning, so renumbering here would
    // have to be matched there and in the managed code.
    switch (which) {
      case 0: return e.FailEnteringStartResult();
      case 1: return e.FailAntiBruteForceResult();
      case 2: return e.FailApproveCodeResult();
      case 3: return e.FailAuthSetResult();
      case 4: return e.FailAuthCheckResult();
      case 5: return e.FailAuthChangeStartResult();
      case 6: return e.FailAuthRestoreStartResult();
      default: return 0;
    }
  });
}

uint64_t zvk_rd_auth_next_try_after(zvk_object* executor) {
  const std::shared_ptr<iRDAExecutor_Authorization> native =
      SharedOf<iRDAExecutor_Authorization>(executor);
  // The value is passed on without conversion; 0 is also the answer for a handle without an
  // executor.
  return native ? native->NextTryAfter() : 0;
}

const char* zvk_rd_auth_phone_number_hint(zvk_object* executor) {
  const std::shared_ptr<iRDAExecutor_Authorization> native =
      SharedOf<iRDAExecutor_Authorization>(executor);
  // The text belongs to the executor, so it has to be read while the executor handle is alive.
  // Null marks a wrong or empty handle.
  return native ? native->PhoneNumberHint().c_str() : nullptr;
}

const char* zvk_rd_auth_version_required(zvk_object* executor) {
  const std::shared_ptr<iRDAExecutor_Authorization> native =
      SharedOf<iRDAExecutor_Authorization>(executor);
  return native ? native->VersionRequired().c_str() : nullptr;
}

const char* zvk_rd_auth_version_recommended(zvk_object* executor) {
  const std::shared_ptr<iRDAExecutor_Authorization> native =
      SharedOf<iRDAExecutor_Authorization>(executor);
  return native ? native->VersionRecommended().c_str() : nullptr;
}

// Checks the present password within a password change; the new one goes through
// zvk_rd_password_setup_new. Both answer kCallOrder when the handle holds no password change.
int32_t zvk_rd_password_check_current(zvk_object* executor, const char* password) {
  return OnPassword(executor, "CheckPasswordCurrent", kCallOrder,
                    [&](iRDAExecutor_PasswordChange& e) {
                      return e.CheckPasswordCurrent(Text(password));
                    });
}

int32_t zvk_rd_password_setup_new(zvk_object* executor, const char* password) {
  return OnPassword(executor, "SetupPasswordNew", kCallOrder, [&](iRDAExecutor_PasswordChange& e) {
    return e.SetupPasswordNew(Text(password));
  });
}

void zvk_rd_password_cancel(zvk_object* executor) {
  static_cast<void>(OnPassword(executor, "Cancel", 0, [](iRDAExecutor_PasswordChange& e) {
    e.Cancel();
    return 0;
  }));
}

int32_t zvk_rd_password_state(zvk_object* executor) {
  return OnPassword(executor, "State", 0,
                    [](iRDAExecutor_PasswordChange& e) { return e.State(); });
}

int32_t zvk_rd_password_fail_result(zvk_object* executor, int32_t which) {
  return OnPassword(executor, "FailResult", 0, [which](iRDAExecutor_PasswordChange& e) {
    // Answers the subset of zvk_rd_auth_fail_result that this executor has. Number 2, for
    // instance, is an approve code result there and gives 0 here.
    switch (which) {
      case 1: return e.FailAntiBruteForceResult();
      case 3: return e.FailAuthSetResult();
      case 5: return e.FailAuthChangeStartResult();
      default: return 0;
    }
  });
}

uint64_t zvk_rd_password_next_try_after(zvk_object* executor) {
  const std::shared_ptr<iRDAExecutor_PasswordChange> native =
      SharedOf<iRDAExecutor_PasswordChange>(executor);
  return native ? native->NextTryAfter() : 0;
}

}  // extern "C"

extern "C" {

zvk_object* zvk_link_new(const char* text) {
  // The handle is created whatever the text is, null included. Whether the text was usable is told
  // by zvk_link_is_valid, so check that before using the other parts.
  return new eValueHandle<xRD::eLink>(xRD::eLink(Text(text)));
}

const char* zvk_link_text(zvk_object* link) {
  const xRD::eLink* value = AsValue<xRD::eLink>(link);
  // Points into the link stored in the handle, so it ends with zvk_object_release on that handle.
  return value == nullptr ? nullptr : value->Link.c_str();
}

const char* zvk_link_service_name(zvk_object* link) {
  const xRD::eLink* value = AsValue<xRD::eLink>(link);
  return value == nullptr ? nullptr : value->ServiceName.c_str();
}

int32_t zvk_link_is_valid(zvk_object* link) {
  const xRD::eLink* value = AsValue<xRD::eLink>(link);
  // A handle of another kind counts as an invalid link instead of being reported separately.
  return value != nullptr && value->IsValid ? 1 : 0;
}

zvk_object* zvk_connection_settings_new(void) {
  return new eValueHandle<xClientWithEmail::eEmailConnectionSettings>();
}

zvk_object* zvk_connection_settings_copy(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  // The copy is independent: later edits of one handle do not show in the other, and each is
  // released by itself.
  return value == nullptr ? nullptr
                          : new eValueHandle<xClientWithEmail::eEmailConnectionSettings>(*value);
}

const char* zvk_connection_settings_server(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  // The pointer leads into the stored string. A later zvk_connection_settings_set_server on the
  // same handle may move that string, so read or copy the text before setting a new one.
  return value == nullptr ? nullptr : value->Server.c_str();
}

void zvk_connection_settings_set_server(zvk_object* settings, const char* server) {
  if (auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings)) {
    value->Server = Text(server);
  }
}

int32_t zvk_connection_settings_port(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  return value == nullptr ? 0 : value->Port;
}

// Returns 1 when the port was stored and 0 when nothing was changed. The other setters have no
// result, since they take any value.
int32_t zvk_connection_settings_set_port(zvk_object* settings, int32_t port) {
  auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  // The field is 16 bits wide, so 0 to 65535 is accepted. Without this check 65536 would be cut to
  // 0 and -1 would become 65535 in the cast below.
  if (value == nullptr || port < 0 || port > std::numeric_limits<uint16_t>::max()) return 0;
  value->Port = static_cast<uint16_t>(port);
  return 1;
}

int32_t zvk_connection_settings_encryption(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  return value == nullptr ? 0 : static_cast<int32_t>(value->Encryption);
}

void zvk_connection_settings_set_encryption(zvk_object* settings, int32_t encryption) {
  if (auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings)) {
    // The number is not checked against the enum, so an unknown one is stored and read back
    // unchanged by the getter.
    value->Encryption = static_cast<xEmail::eEncryption>(encryption);
  }
}

int32_t zvk_connection_settings_is_valid(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  // The rule for validity is that of the native settings type; a handle that holds no settings
  // answers 0.
  return value != nullptr && value->IsValid() ? 1 : 0;
}

// Copies the caller's bytes, so that memory can be released right after the call. A null pointer
// is accepted with size 0 and gives a buffer that holds the closing zero alone.
zvk_object* zvk_buffer_new(const uint8_t* bytes, int64_t size) {
  // The negative test has to come before the cast to size_t, which would turn -1 into the largest
  // possible size.
  if (size < 0 || (bytes == nullptr && size != 0)) return nullptr;
  eBufferHandle* buffer = nullptr;
  // Caught locally and not through Guarded, so running out of memory gives null without a console
  // warning. A size the array form of new rejects throws a type derived from bad_alloc and ends
  // here too.
  try {
    buffer = new eBufferHandle(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return nullptr;  // no exception crosses into the caller's frames
  }
  // Skipped for an empty buffer, because `bytes` may be null then and memcpy must not be given a
  // null pointer even for zero bytes.
  if (size != 0) std::memcpy(buffer->bytes.get(), bytes, static_cast<size_t>(size));
  buffer->bytes[static_cast<size_t>(size)] = 0;
  return buffer;
}

const uint8_t* zvk_buffer_data(zvk_object* buffer) {
  auto* handle = dynamic_cast<eBufferHandle*>(buffer);
  // The bytes stay owned by the handle. They can be read up to the reported size, and as text up
  // to the zero that follows.
  return handle == nullptr ? nullptr : handle->bytes.get();
}

int64_t zvk_buffer_size(zvk_object* buffer) {
  auto* handle = dynamic_cast<eBufferHandle*>(buffer);
  // Without the closing zero: a buffer made from four bytes answers 4. An empty buffer and a
  // foreign handle both give 0, but zvk_buffer_data is null for the second alone.
  return handle == nullptr ? 0 : static_cast<int64_t>(handle->size);
}

}  // extern "C"

extern "C" {

zvk_object* zvk_remove_handler_new(void) {
  return new eSharedHandle<eRemoveHandler>(std::make_shared<eRemoveHandler>());
}

zvk_object* zvk_change_settings_handler_new(void) {
  return new eSharedHandle<eChangeSettingsHandler>(std::make_shared<eChangeSettingsHandler>());
}

zvk_object* zvk_address_cache_handler_new(void) {
  return new eSharedHandle<eAddressCacheHandler>(std::make_shared<eAddressCacheHandler>());
}

// Starts an addition without an address or password. The managed side then takes the login address
// from zvk_add_executor_oauth_login_url and returns the redirect through
// zvk_add_executor_setup_login_redirect_url_with_token on the same executor.
int32_t zvk_email_accounts_add_oauth2(void* accounts, int32_t service_type,
                                      zvk_object* add_handler, zvk_object** executor) {
  constexpr int32_t kInvalid =
      static_cast<int32_t>(xClientWithEmail::eEAAddStartResult::FAIL_INVALID_ARGUMENT);
  if (executor != nullptr) *executor = nullptr;
  if (accounts == nullptr) return kInvalid;
  std::shared_ptr<iEAExecutor_Add> started;
  const int32_t result = Guarded("AccountAddOAuth2", kInvalid, [&] {
    return static_cast<int32_t>(AsAccounts(accounts)->AccountAddOAuth2(
        static_cast<xEmail::eServiceType>(service_type), SharedOf<eAddHandler>(add_handler),
        started));
  });
  // The same rule as in zvk_email_accounts_add_simple: a handle is given out for an accepted start
  // alone, and otherwise the caller finds null.
  if (result == 0 && started && executor != nullptr) {
    *executor = new eSharedHandle<iEAExecutor_Add>(std::move(started));
  }
  return result;
}

int32_t zvk_email_accounts_remove(void* accounts, const char* email, zvk_object* remove_handler) {
  constexpr int32_t kInvalid =
      static_cast<int32_t>(xClientWithEmail::eEARemoveStartResult::FAIL_INVALID_ARGUMENT);
  if (accounts == nullptr) return kInvalid;
  // A removal has no executor, so there is nothing to cancel or query afterwards; the remove
  // handler's completion is the sign that it is done.
  return Guarded("Remove", kInvalid, [&] {
    return static_cast<int32_t>(AsAccounts(accounts)->Remove(
        xClientWithEmail::eEmail(Text(email)), SharedOf<eRemoveHandler>(remove_handler)));
  });
}

int32_t zvk_add_executor_setup_ews_url(zvk_object* executor, const char* ews_url,
                                       const char* login) {
  // The wrong-state code also answers a handle without an addition, like the other setup steps of
  // the executor.
  return OnExecutor(executor, "SetupEWSUrl", kSetupFailed, [&](iEAExecutor_Add& e) {
    return e.SetupEWSUrl(Text(ews_url), Text(login));
  });
}

int32_t zvk_add_executor_setup_login_redirect_url_with_token(zvk_object* executor,
                                                             const char* url_with_token) {
  return OnExecutor(executor, "SetupLoginRedirectUrlWithToken", kSetupFailed,
                    [&](iEAExecutor_Add& e) {
                      return e.SetupLoginRedirectUrlWithToken(Text(url_with_token));
                    });
}

const char* zvk_add_executor_oauth_login_url(zvk_object* executor) {
  const std::shared_ptr<iEAExecutor_Add> native = SharedOf<iEAExecutor_Add>(executor);
  // The text is owned by the executor. Null means that the handle holds no executor, while an
  // executor without a login address may still give an empty text.
  return native ? native->OAuthLoginURL().c_str() : nullptr;
}

int32_t zvk_add_executor_connection_sender_login_fail_reason(zvk_object* executor) {
  // Sender and receiver have separate reasons, and there are two pairs of them: these with
  // `Connection` in the name and the plain ones below. Each is forwarded from the core method of
  // the same name.
  return OnExecutor(executor, "ConnectionSenderLoginFailReason", 0,
                    [](iEAExecutor_Add& e) { return e.ConnectionSenderLoginFailReason(); });
}

int32_t zvk_add_executor_connection_receiver_login_fail_reason(zvk_object* executor) {
  return OnExecutor(executor, "ConnectionReceiverLoginFailReason", 0,
                    [](iEAExecutor_Add& e) { return e.ConnectionReceiverLoginFailReason(); });
}

int32_t zvk_add_executor_sender_login_fail_reason(zvk_object* executor) {
  return OnExecutor(executor, "SenderLoginFailReason", 0,
                    [](iEAExecutor_Add& e) { return e.SenderLoginFailReason(); });
}

int32_t zvk_add_executor_receiver_login_fail_reason(zvk_object* executor) {
  return OnExecutor(executor, "ReceiverLoginFailReason", 0,
                    [](iEAExecutor_Add& e) { return e.ReceiverLoginFailReason(); });
}

const char* zvk_email_account_password(zvk_object* account) {
  // The pointer leads straight to the account's own string; no copy is made on this side, and the
  // managed caller must not hold on to it beyond the life of the account.
  return AccountText(account, &iEmailAccount::Password);
}

const char* zvk_email_account_ews_url(zvk_object* account) {
  return AccountText(account, &iEmailAccount::EWSUrl);
}

const char* zvk_email_account_receiver_login_url(zvk_object* account) {
  return AccountText(account, &iEmailAccount::ReceiverLoginURL);
}

const char* zvk_email_account_sender_login_url(zvk_object* account) {
  return AccountText(account, &iEmailAccount::SenderLoginURL);
}

int32_t zvk_email_account_receiver_fail_login_reason(zvk_object* account) {
  return OnAccount(account, "ReceiverFailLoginReason", 0,
                   [](iEmailAccount& a) { return a.ReceiverFailLoginReason(); });
}

int32_t zvk_email_account_sender_fail_login_reason(zvk_object* account) {
  return OnAccount(account, "SenderFailLoginReason", 0,
                   [](iEmailAccount& a) { return a.SenderFailLoginReason(); });
}

void zvk_email_account_receiver_login_process_redirect_url(zvk_object* account,
                                                           const char* url_with_token) {
  // Gives the core the address that the login ended on. There is no return value, so the outcome
  // has to be followed through the account's state and the connection events.
  static_cast<void>(OnAccount(account, "ReceiverLoginProcessRedirectURLWithToken", 0,
                              [&](iEmailAccount& a) {
                                a.ReceiverLoginProcessRedirectURLWithToken(Text(url_with_token));
                                return 0;
                              }));
}

void zvk_email_account_sender_login_process_redirect_url(zvk_object* account,
                                                         const char* url_with_token) {
  static_cast<void>(OnAccount(account, "SenderLoginProcessRedirectURLWithToken", 0,
                              [&](iEmailAccount& a) {
                                a.SenderLoginProcessRedirectURLWithToken(Text(url_with_token));
                                return 0;
                              }));
}

int32_t zvk_email_account_addresses_cache_count(zvk_object* account) {
  const std::shared_ptr<iEmailAccount> native = SharedOf<iEmailAccount>(account);
  // An empty cache and a wrong handle both give 0. The entries are then read one at a time by
  // index.
  return native ? static_cast<int32_t>(native->EmailAddressesCache().size()) : 0;
}

const char* zvk_email_account_addresses_cache_item(zvk_object* account, int32_t index) {
  const std::shared_ptr<iEmailAccount> native = SharedOf<iEmailAccount>(account);
  if (!native || index < 0) return nullptr;
  const auto& cache = native->EmailAddressesCache();
  // The index is checked against the cache as it is now, since it may have changed after the count
  // was read. The text returned belongs to the cache, so copy it before the cache changes again.
  if (static_cast<size_t>(index) >= cache.size()) return nullptr;
  return cache[static_cast<size_t>(index)].c_str();
}

void zvk_email_account_setup_addresses_cache_handler(zvk_object* account, zvk_object* handler) {
  static_cast<void>(OnAccount(account, "SetupAddressesCacheHandler", 0, [&](iEmailAccount& a) {
    // A null or foreign handler handle arrives as an empty pointer, so this call does not refuse
    // it.
    a.SetupAddressesCacheHandler(SharedOf<eAddressCacheHandler>(handler));
    return 0;
  }));
}

// Opens a settings change and gives out the executor on which the changes are collected. The usual
// order is start, one or more change calls, then zvk_change_settings_apply or
// zvk_change_settings_cancel.
int32_t zvk_email_account_change_settings_start(zvk_object* account, zvk_object* handler,
                                                zvk_object** executor) {
  constexpr int32_t kStarted =
      static_cast<int32_t>(xClientWithEmail::eEAChangeSettingsStartResult::FAIL_ALREADY_STARTED);
  if (executor != nullptr) *executor = nullptr;
  std::shared_ptr<iEAExecutor_ChangeSettingsSimpleAuth> started;
  // A handle without an account and an exception both answer FAIL_ALREADY_STARTED, so that code
  // does not prove that another change is running.
  const int32_t result = OnAccount(account, "ChangeSettingsStart", kStarted, [&](iEmailAccount& a) {
    return a.ChangeSettingsStart(SharedOf<eChangeSettingsHandler>(handler), started);
  });
  if (result == 0 && started && executor != nullptr) {
    *executor = new eSharedHandle<iEAExecutor_ChangeSettingsSimpleAuth>(std::move(started));
  }
  return result;
}

int32_t zvk_change_settings_change_login(zvk_object* executor, const char* login) {
  // Forwards one changed field. The result concerns this field alone; carrying out the change is
  // the task of zvk_change_settings_apply.
  return OnChange(executor, "ChangeLogin", kChangeWrongState,
                  [&](iEAExecutor_ChangeSettingsSimpleAuth& e) { return e.ChangeLogin(Text(login)); });
}

int32_t zvk_change_settings_change_password(zvk_object* executor, const char* password) {
  return OnChange(executor, "ChangePassword", kChangeWrongState,
                  [&](iEAExecutor_ChangeSettingsSimpleAuth& e) {
                    return e.ChangePassword(Text(password));
                  });
}

int32_t zvk_change_settings_change_imap(zvk_object* executor, zvk_object* settings) {
  const auto* value = AsValue<eEmailConnectionSettings>(settings);
  // A settings handle of the wrong kind is an invalid argument and is reported before the executor
  // is looked at, so the two mistakes can be told apart.
  if (value == nullptr) return kChangeInvalid;
  return OnChange(executor, "ChangeConnectionSettingsIMAP", kChangeWrongState,
                  [&](iEAExecutor_ChangeSettingsSimpleAuth& e) {
                    return e.ChangeConnectionSettingsIMAP(*value);
                  });
}

int32_t zvk_change_settings_change_smtp(zvk_object* executor, zvk_object* settings) {
  const auto* value = AsValue<eEmailConnectionSettings>(settings);
  if (value == nullptr) return kChangeInvalid;
  return OnChange(executor, "ChangeConnectionSettingsSMTP", kChangeWrongState,
                  [&](iEAExecutor_ChangeSettingsSimpleAuth& e) {
                    return e.ChangeConnectionSettingsSMTP(*value);
                  });
}

int32_t zvk_change_settings_change_ews_url(zvk_object* executor, const char* ews_url) {
  return OnChange(executor, "ChangeEWSUrl", kChangeWrongState,
                  [&](iEAExecutor_ChangeSettingsSimpleAuth& e) {
                    return e.ChangeEWSUrl(Text(ews_url));
                  });
}

int32_t zvk_change_settings_change_anonymous_auth_smtp(zvk_object* executor, int32_t flag) {
  return OnChange(executor, "ChangeIsAnonymousAuthSMTP", kChangeWrongState,
                  [&](iEAExecutor_ChangeSettingsSimpleAuth& e) {
                    // Integer to bool by the rule of this interface: 0 switches the option off and
                    // any other value on.
                    return e.ChangeIsAnonymousAuthSMTP(flag != 0);
                  });
}

int32_t zvk_change_settings_apply(zvk_object* executor) {
  // Its return value tells about the request to apply. Later progress and failures come through
  // the handler given at the start, or are read with the state and fail reason functions.
  return OnChange(executor, "Apply", kChangeWrongState,
                  [](iEAExecutor_ChangeSettingsSimpleAuth& e) { return e.Apply(); });
}

void zvk_change_settings_cancel(zvk_object* executor) {
  static_cast<void>(OnChange(executor, "Cancel", 0, [](iEAExecutor_ChangeSettingsSimpleAuth& e) {
    e.Cancel();
    return 0;
  }));
}

int32_t zvk_change_settings_state(zvk_object* executor) {
  return OnChange(executor, "State", 0,
                  [](iEAExecutor_ChangeSettingsSimpleAuth& e) { return e.State(); });
}

int32_t zvk_change_settings_fail_reason(zvk_object* executor) {
  // There is a general reason and one for each side; the two functions below read the sender's and
  // the receiver's. All three give 0 for a handle without a change.
  return OnChange(executor, "FailReason", 0,
                  [](iEAExecutor_ChangeSettingsSimpleAuth& e) { return e.FailReason(); });
}

int32_t zvk_change_settings_fail_reason_sender(zvk_object* executor) {
  return OnChange(executor, "FailReasonSender", 0,
                  [](iEAExecutor_ChangeSettingsSimpleAuth& e) { return e.FailReasonSender(); });
}

int32_t zvk_change_settings_fail_reason_receiver(zvk_object* executor) {
  return OnChange(executor, "FailReasonReceiver", 0,
                  [](iEAExecutor_ChangeSettingsSimpleAuth& e) { return e.FailReasonReceiver(); });
}

}  // extern "C"

// --- Cryptomail ---------------------------------------------------------------

namespace xManagedAPI {
namespace {

using xClientWithEmail::iAttachmentDownload;
using xClientWithEmail::iAttachmentUpload;
using xClientWithEmail::iCryptomailAddress;
using xClientWithEmail::iCryptomailExecutor_Loader;
using xClientWithEmail::iCryptomailExecutor_Sender;
using eSenderPtr = std::shared_ptr<iCryptomailExecutor_Sender>;
using eLoaderPtr = std::shared_ptr<iCryptomailExecutor_Loader>;
using eDownloadPtr = std::shared_ptr<iAttachmentDownload>;

// The sender's handler. The body's link is reported once, on the first
// state change after which the sender holds a valid link.
class eSendHandler : public xClientWithEmail::iCryptomailHandler_Sender, public iManagedHandler {
 public:
  // Reports the state first and the link second, so a listener learns about the new state before
  // it gets the link. The current state is read from the sender at this moment, while the previous
  // one is what the core passed in.
  void OnStateChange(eSenderPtr sender, iCryptomailExecutor_Sender::eState previous) override {
    if (!sender) return;
    Notify(listener_, &zvk_callbacks::cm_send_state_change, static_cast<int32_t>(sender->State()),
           static_cast<int32_t>(previous));
    // Evaluated at each state change until the link is valid: changes before that send the state
    // alone, and changes after the report stop at the flag.
    if (linkReported_ || !sender->Link().IsValid) return;
    // Set before the callback, so a state change raised from inside that callback does not report
    // the link again. It is set even when no listener is attached, so a listener that comes later
    // has to read the link with zvk_sender_link.
    linkReported_ = true;
    Notify(listener_, &zvk_callbacks::cm_send_link_obtained, static_cast<int32_t>(sender->Id()),
           sender->Link().Link.c_str());
  }
  void OnNewEmbeddedAttachment(eSenderPtr, std::shared_ptr<iAttachmentUpload> attachment) override {
    // The first argument tells the listener what happened to the attachment: 0 for a new embedded
    // one, 1 for an update, 2 for its upload rate. The managed side relies on these numbers.
    Attachment(0, std::move(attachment));
  }
  void OnAttachmentUpdate(eSenderPtr, std::shared_ptr<iAttachmentUpload> attachment) override {
    Attachment(1, std::move(attachment));
  }
  void OnUploadRateUpdate(eSenderPtr) override {
    // Carries no value; the listener reads the rate with zvk_sender_upload_rate when it wants it.
    Notify(listener_, &zvk_callbacks::cm_send_upload_rate);
  }
  void OnAttachmentUploadRateUpdate(eSenderPtr,
                                    std::shared_ptr<iAttachmentUpload> attachment) override {
    Attachment(2, std::move(attachment));
  }
  void OnAddressStateChange(std::shared_ptr<iCryptomailAddress> address,
                            iCryptomailAddress::eState previous) override {
    // The slot is checked here in addition to the check in Notify, so no handle is built when
    // nobody listens.
    if (!address || listener_.Get() == 0) return;
    // The handle lives on this stack frame and is lent for the callback. The listener must not
    // release it or keep it; to hold the address longer it makes its own handle with
    // zvk_shared_copy during the call.
    eSharedHandle<iCryptomailAddress> lent(std::move(address));
    Notify(listener_, &zvk_callbacks::cm_send_address_state_change,
           static_cast<zvk_object*>(&lent), static_cast<int32_t>(previous));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  // One way out for the three attachment events. It drops events without an attachment or without
  // a listener, and lends the handle on the same terms as the address event.
  void Attachment(int32_t kind, std::shared_ptr<iAttachmentUpload> attachment) {
    if (!attachment || listener_.Get() == 0) return;
    eSharedHandle<iAttachmentUpload> lent(std::move(attachment));
    Notify(listener_, &zvk_callbacks::cm_send_attachment, kind, static_cast<zvk_object*>(&lent));
  }

  eListenerSlot listener_;
  // One flag for the handler's lifetime, never reset. A handler reused for a second send would not
  // report the second link, so each send needs a handler of its own.
  bool linkReported_ = false;
};

class eLoadHandler : public xClientWithEmail::iCryptomailHandler_Loader, public iManagedHandler {
 public:
  void OnStateChange(eLoaderPtr loader, int previous) override {
    if (!loader) return;
    // Previous states arrive here as a plain int, while the current one is read from the loader
    // when the event is passed on.
    Notify(listener_, &zvk_callbacks::cm_load_state_change, static_cast<int32_t>(loader->State()),
           static_cast<int32_t>(previous));
  }
  void OnAttachmentUpdate(eLoaderPtr, eDownloadPtr attachment) override {
    if (!attachment || listener_.Get() == 0) return;
    // Lent for the length of the callback, as in the send handler: the listener copies the handle
    // if it needs the attachment afterwards and does not release this one.
    eSharedHandle<iAttachmentDownload> lent(std::move(attachment));
    Notify(listener_, &zvk_callbacks::cm_load_attachment_update, 0,
           static_cast<zvk_object*>(&lent));
  }
  void OnDownloadRateUpdate(eLoaderPtr) override {
    Notify(listener_, &zvk_callbacks::cm_load_download_rate);
  }
  void OnRecalledNotify(eLoaderPtr loader, uint64_t recalled_date) override {
    if (!loader) return;
    // The link's text identifies the mail to the listener, and the pointer is good for the length
    // of the call.
    Notify(listener_, &zvk_callbacks::cm_load_recalled, loader->Link().Link.c_str(), recalled_date);
  }
  // Shares its callback with the attachment event below. A null attachment handle is what tells
  // the listener that the information concerns the mail as a whole.
  void OnDeliveryInfosChangedNotify(eLoaderPtr loader, const xRD::eDeliveryInfo& info) override {
    if (!loader || listener_.Get() == 0) return;
    // The delivery information is copied into a handle on the stack. It ends with this method, so
    // the listener reads what it needs before it returns.
    eValueHandle<xRD::eDeliveryInfo> lent(info);
    Notify(listener_, &zvk_callbacks::cm_load_delivery_infos_changed, loader->Link().Link.c_str(),
           static_cast<zvk_object*>(nullptr), static_cast<zvk_object*>(&lent));
  }
  void OnAttachmentDeliveryInfosChangedNotify(eLoaderPtr loader, eDownloadPtr attachment,
                                              const xRD::eDeliveryInfo& info) override {
    // Both the loader and the attachment are needed: without the attachment the event would look
    // to the listener like one for the whole mail.
    if (!loader || !attachment || listener_.Get() == 0) return;
    eSharedHandle<iAttachmentDownload> lent_attachment(std::move(attachment));
    eValueHandle<xRD::eDeliveryInfo> lent(info);
    Notify(listener_, &zvk_callbacks::cm_load_delivery_infos_changed, loader->Link().Link.c_str(),
           static_cast<zvk_object*>(&lent_attachment), static_cast<zvk_object*>(&lent));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

class eRecallHandler : public xClientWithEmail::iCryptomailHandler_LoaderRecall,
                       public iManagedHandler {
 public:
  // The result code is passed on for failures and successes alike, so the listener has to look at
  // it before it trusts the date.
  void OnComplete(const xRD::eLink& link, uint64_t recalled_date, int result) override {
    Notify(listener_, &zvk_callbacks::cm_load_recall_complete, link.Link.c_str(), recalled_date,
           static_cast<int32_t>(result));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// A delivery-infos fetch of the loader or, with `attachment`, of one of its
// attachments (the listener finds the attachment by the link).
class eDeliveryInfosHandler : public xClientWithEmail::iCryptomailHandler_LoaderDeliveryInfos,
                              public iManagedHandler {
 public:
  // The flag decides which callback is used and is fixed at construction. The class is the same
  // for both uses, so SharedOf accepts either handler wherever one of them is expected.
  explicit eDeliveryInfosHandler(bool attachment) : attachment_(attachment) {}
  void OnComplete(const xRD::eLink& link, int result) override {
    // The table entry is chosen with a conditional on two member pointers, which works because
    // both callbacks have the same signature. Changing one of them means changing the other or
    // splitting this call.
    Notify(listener_,
           attachment_ ? &zvk_callbacks::cm_load_attachment_delivery_infos_complete
                       : &zvk_callbacks::cm_load_delivery_infos_complete,
           link.Link.c_str(), static_cast<int32_t>(result));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  const bool attachment_;
  eListenerSlot listener_;
};

// A set-read's handler: its completion is not passed on.
class eSetReadHandler : public xClientWithEmail::iCryptomailHandler_LoaderSetRead {
 public:
  // Does nothing, and has no listener slot, so attaching a listener to its handle is refused. The
  // class is still needed, because zvk_loader_set_read and zvk_attachment_download_set_read demand
  // a handler of this kind.
  void OnComplete(const xRD::eLink& /*link*/, int /*result*/) override {}
};

// Takes the bare pointer from zvk_client_cryptomail, with no way to check that it is one.
xClientWithEmail::iCryptomail* AsCryptomail(void* cryptomail) {
  return static_cast<xClientWithEmail::iCryptomail*>(cryptomail);
}

// The general form of the helpers above: T picks the handle kind and the type of `failed` sets the
// result type. That lets one helper serve functions that answer numbers and functions that answer
// handles.
template <class T, class R, class F>
R OnShared(zvk_object* handle, const char* what, R failed, F&& body) {
  const std::shared_ptr<T> object = SharedOf<T>(handle);
  if (!object) return failed;
  return Guarded(what, failed, [&] { return static_cast<R>(body(*object)); });
}

// Narrows OnShared to the sender with an int32_t result, so enums from its methods are converted
// in one place.
template <class F>
int32_t OnSender(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  return OnShared<iCryptomailExecutor_Sender>(handle, what, failed, std::forward<F>(body));
}

template <class F>
int32_t OnLoader(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  return OnShared<iCryptomailExecutor_Loader>(handle, what, failed, std::forward<F>(body));
}

// Answers a pointer to the sender's own list and copies nothing, so the caller must hold a
// reference to the sender while it reads. An unknown `which` gives null, which the callers show as
// a count of 0 or a null item.
const iCryptomailExecutor_Sender::eAddresses* SenderAddresses(const iCryptomailExecutor_Sender& s,
                                                               int32_t which) {
  switch (which) {
    case 0: return &s.AddressesTo();
    case 1: return &s.AddressesCC();
    case 2: return &s.AddressesBCC();
    case 3: return &s.AddressesUnique();
    default: return nullptr;
  }
}

const iCryptomailExecutor_Sender::eAttachments* SenderAttachments(
    const iCryptomailExecutor_Sender& s, int32_t which) {
  // Numbering for both directions of mail: 0 for embedded items and 1 for ordinary attachments.
  // LoaderAttachments uses the same two numbers.
  if (which == 0) return &s.Embedded();
  if (which == 1) return &s.Attachments();
  return nullptr;
}

// Answers a list by value, where SenderAttachments answers a pointer. An unknown `which` therefore
// gives an empty list and not null.
std::vector<eDownloadPtr> LoaderAttachments(const iCryptomailExecutor_Loader& l, int32_t which) {
  if (which == 0) return l.Embedded();
  if (which == 1) return l.Attachments();
  return {};
}

template <class T>
zvk_object* ItemHandle(const std::vector<std::shared_ptr<T>>& items, int32_t index) {
  // The tests run from left to right: the index is known to be in range before the entry itself is
  // looked at. An empty entry gives null, so a handle from here does hold an object.
  if (index < 0 || static_cast<size_t>(index) >= items.size() ||
      !items[static_cast<size_t>(index)]) {
    return nullptr;
  }
  // The new handle has its own reference, so it outlives the list it was taken from. The caller
  // releases it.
  return new eSharedHandle<T>(items[static_cast<size_t>(index)]);
}

zvk_object* InfoHandle(const std::vector<xRD::eDeliveryInfo>& infos, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= infos.size()) return nullptr;
  // Copies the entry, so the handle stays readable when the list of the mail or attachment is
  // changed later.
  return new eValueHandle<xRD::eDeliveryInfo>(infos[static_cast<size_t>(index)]);
}

// For texts that cannot be lent as a pointer, such as a string that a getter returns by value: its
// characters would be gone when the C function returns. The caller reads them through the buffer
// functions and releases the handle.
zvk_object* TextBuffer(const std::string& text) {
  auto* buffer = new eBufferHandle(text.size());
  std::memcpy(buffer->bytes.get(), text.data(), text.size());
  buffer->bytes[text.size()] = 0;
  return buffer;
}

// The boxes of one group of a header: From is one group without a name.
const std::vector<xEmail::eEmailGroup>* HeaderGroups(const xEmail::eEmailHeader& h,
                                                     int32_t which) {
  // Handles the lists that are made of groups. From, number 0, is not among them and gives null
  // here, so callers deal with 0 before they come to this function.
  switch (which) {
    case 1: return &h.to;
    case 2: return &h.cc;
    case 3: return &h.bcc;
    default: return nullptr;
  }
}

const std::vector<xEmail::eEmailBox>* HeaderBoxes(zvk_object* header, int32_t which,
                                                  int32_t group) {
  const auto* h = AsValue<xEmail::eEmailHeader>(header);
  if (h == nullptr) return nullptr;
  // From has a single list of boxes, shown as its group 0. Any other group number for it is
  // refused, like a group out of range in the other lists.
  if (which == 0) return group == 0 ? &h->from : nullptr;
  const auto* groups = HeaderGroups(*h, which);
  if (groups == nullptr || group < 0 || static_cast<size_t>(group) >= groups->size()) {
    return nullptr;
  }
  // The pointer leads into the header stored in the handle and ends with it.
  return &(*groups)[static_cast<size_t>(group)].addresses;
}

const xEmail::eEmailBox* HeaderBox(zvk_object* header, int32_t which, int32_t group,
                                   int32_t index) {
  const auto* boxes = HeaderBoxes(header, which, group);
  // HeaderBoxes has already refused a wrong handle, list or group, so the box index is the one
  // thing left to check. For From with two boxes, (0, 0, 1) is the last good position.
  if (boxes == nullptr || index < 0 || static_cast<size_t>(index) >= boxes->size()) return nullptr;
  return &(*boxes)[static_cast<size_t>(index)];
}

// Also the answer for an exception during the start, so the code covers more than wrong arguments.
constexpr int32_t kSendFailParameters = xClientWithEmail::CRYPTOMAIL_SEND_FAIL_PARAMETERS;
constexpr int32_t kLoadFailParameters = xClientWithEmail::CRYPTOMAIL_LOAD_FAIL_PARAMETERS;
// Used by the setup calls of the sender for a missing sender and for an exception in the core.
constexpr int32_t kSetupWrongState = xClientWithEmail::SETUP_FAIL_WRONG_STATE;
constexpr int32_t kLoaderParameters = xClientWithEmail::LOADER_REQUEST_FAIL_PARAMETERS;

}  // namespace
}  // namespace xManagedAPI

extern "C" {

zvk_object* zvk_cm_send_handler_new(void) {
  return new eSharedHandle<eSendHandler>(std::make_shared<eSendHandler>());
}
zvk_object* zvk_cm_load_handler_new(void) {
  return new eSharedHandle<eLoadHandler>(std::make_shared<eLoadHandler>());
}
zvk_object* zvk_cm_recall_handler_new(void) {
  return new eSharedHandle<eRecallHandler>(std::make_shared<eRecallHandler>());
}
zvk_object* zvk_cm_delivery_infos_handler_new(void) {
  // Differs from the next function in the flag alone. The handler has to be made by the function
  // that fits the request, since a wrong choice is not refused but reports through the other
  // callback.
  return new eSharedHandle<eDeliveryInfosHandler>(std::make_shared<eDeliveryInfosHandler>(false));
}
zvk_object* zvk_cm_attachment_delivery_infos_handler_new(void) {
  return new eSharedHandle<eDeliveryInfosHandler>(std::make_shared<eDeliveryInfosHandler>(true));
}
zvk_object* zvk_cm_set_read_handler_new(void) {
  return new eSharedHandle<eSetReadHandler>(std::make_shared<eSetReadHandler>());
}

// Creates a sender for an account and hands it out as a handle. The mail is then filled in with
// the setup, address and attachment functions, and zvk_sender_send starts the sending.
int32_t zvk_cryptomail_send(void* cryptomail, zvk_object* rd_account, zvk_object* handler,
                            zvk_object** executor) {
  if (executor != nullptr) *executor = nullptr;
  const std::shared_ptr<iRDAccount> account = SharedOf<iRDAccount>(rd_account);
  const std::shared_ptr<eSendHandler> send_handler = SharedOf<eSendHandler>(handler);
  // The bridge asks for all three itself, so a handler of the wrong kind is refused here and does
  // not reach the core as an empty pointer.
  if (cryptomail == nullptr || !account || !send_handler) return kSendFailParameters;
  eSenderPtr sender;
  const int32_t result = Guarded("CryptomailSend", kSendFailParameters, [&] {
    return static_cast<int32_t>(AsCryptomail(cryptomail)->CryptomailSend(account, send_handler,
                                                                         sender));
  });
  // The handle depends on whether a sender was set and not on the result being 0. A caller that
  // gets a failure code should still look at the executor and release it if it is not null.
  if (sender && executor != nullptr) {
    *executor = new eSharedHandle<iCryptomailExecutor_Sender>(std::move(sender));
  }
  return result;
}

// The link comes in as a handle made by zvk_link_new, not as text. It is read during the call and
// remains the caller's to release.
int32_t zvk_cryptomail_load(void* cryptomail, zvk_object* link, zvk_object* rd_account,
                            zvk_object* handler, zvk_object** executor) {
  if (executor != nullptr) *executor = nullptr;
  const xRD::eLink* native_link = AsValue<xRD::eLink>(link);
  const std::shared_ptr<iRDAccount> account = SharedOf<iRDAccount>(rd_account);
  const std::shared_ptr<eLoadHandler> load_handler = SharedOf<eLoadHandler>(handler);
  // The validity of the link is not tested here, just its kind; an invalid link goes to the core
  // as it is.
  if (cryptomail == nullptr || native_link == nullptr || !account || !load_handler) {
    return kLoadFailParameters;
  }
  eLoaderPtr loader;
  const int32_t result = Guarded("CryptomailLoad", kLoadFailParameters, [&] {
    return static_cast<int32_t>(
        AsCryptomail(cryptomail)->CryptomailLoad(*native_link, account, load_handler, loader));
  });
  // As with a sender, a loader that was set is handed out whatever the result is, so the caller
  // has to release it in a failure case too.
  if (loader && executor != nullptr) {
    *executor = new eSharedHandle<iCryptomailExecutor_Loader>(std::move(loader));
  }
  return result;
}

int32_t zvk_sender_send(zvk_object* sender) {
  // The answer covers the start. What follows is reported by the send handler, and
  // zvk_sender_state gives the state at any time.
  return OnSender(sender, "Send", xClientWithEmail::SEND_FAIL_WRONG_STATE,
                  [](iCryptomailExecutor_Sender& s) { return s.Send(); });
}

void zvk_sender_refresh_send_rate(zvk_object* sender) {
  static_cast<void>(OnSender(sender, "RefreshSendRate", 0, [](iCryptomailExecutor_Sender& s) {
    s.RefreshSendRate();
    return 0;
  }));
}

void zvk_sender_cancel(zvk_object* sender) {
  static_cast<void>(OnSender(sender, "Cancel", 0, [](iCryptomailExecutor_Sender& s) {
    s.Cancel();
    return 0;
  }));
}

int32_t zvk_sender_setup_subject(zvk_object* sender, const char* subject) {
  // Null counts as an empty subject, so passing null clears the text and does not leave the
  // earlier one in place.
  return OnSender(sender, "SetupSubject", kSetupWrongState,
                  [&](iCryptomailExecutor_Sender& s) { return s.SetupSubject(Text(subject)); });
}

int32_t zvk_sender_setup_content(zvk_object* sender, const char* html) {
  return OnSender(sender, "SetupContent", kSetupWrongState,
                  [&](iCryptomailExecutor_Sender& s) { return s.SetupContent(Text(html)); });
}

int32_t zvk_sender_setup_restrictions(zvk_object* sender, uint32_t restrictions) {
  return OnSender(sender, "SetupRestrictions", kSetupWrongState,
                  [&](iCryptomailExecutor_Sender& s) {
                    // The bits go through a signed int on the way to the core and come back as
                    // unsigned in zvk_sender_restrictions, so the pattern survives the round trip.
                    return s.SetupRestrictions(static_cast<int>(restrictions));
                  });
}

int32_t zvk_sender_setup_recall_delayed(zvk_object* sender, uint64_t date) {
  return OnSender(sender, "SetupRecallDelayedDateTime", kSetupWrongState,
                  [&](iCryptomailExecutor_Sender& s) { return s.SetupRecallDelayedDateTime(date); });
}

int32_t zvk_sender_address_add(zvk_object* sender, int32_t type, const char* email) {
  // Checked before the cast to the enum, since the core would otherwise get a value outside TO to
  // BCC. This answers with the parameters code, while a missing sender gives the wrong-state code.
  if (type < iCryptomailAddress::TO || type > iCryptomailAddress::BCC) {
    return xClientWithEmail::ADDRESS_ADD_FAIL_PARAMETERS;
  }
  return OnSender(sender, "AddressAdd", xClientWithEmail::ADDRESS_ADD_FAIL_WRONG_STATE,
                  [&](iCryptomailExecutor_Sender& s) {
                    return s.AddressAdd(static_cast<iCryptomailAddress::eType>(type), Text(email));
                  });
}

int32_t zvk_sender_address_delete(zvk_object* sender, int32_t type, const char* email) {
  // Applies the same range as adding does. The address is matched by type and text together, so
  // one that is listed as CC is not addressed by a call for TO.
  if (type < iCryptomailAddress::TO || type > iCryptomailAddress::BCC) {
    return xClientWithEmail::ADDRESS_DEL_FAIL_PARAMETERS;
  }
  return OnSender(sender, "AddressDelete", xClientWithEmail::ADDRESS_DEL_FAIL_WRONG_STATE,
                  [&](iCryptomailExecutor_Sender& s) {
                    return s.AddressDelete(static_cast<iCryptomailAddress::eType>(type),
                                           Text(email));
                  });
}

int32_t zvk_sender_address_phone_setup(zvk_object* sender, const char* email, const char* phone) {
  // The address is named by its e-mail alone, without a type, so the caller does not say which of
  // the lists it is in.
  return OnSender(sender, "AddressPhoneSetup", xClientWithEmail::PHONE_SET_FAIL_WRONG_STATE,
                  [&](iCryptomailExecutor_Sender& s) {
                    return s.AddressPhoneSetup(Text(email), Text(phone));
                  });
}

int32_t zvk_sender_attachment_add_buffer(zvk_object* sender, const char* name,
                                         const uint8_t* bytes, uint32_t count,
                                         zvk_object** attachment) {
  if (attachment != nullptr) *attachment = nullptr;
  // A null pointer is allowed for an empty attachment and refused when bytes are announced, so the
  // core is not given a length without data.
  if (bytes == nullptr && count != 0) return xClientWithEmail::ATTACHMENT_ADD_FAIL_PARAMETERS;
  std::shared_ptr<iAttachmentUpload> added;
  const int32_t result = OnSender(sender, "AttachmentAddBuffer",
                                  xClientWithEmail::ATTACHMENT_ADD_FAIL_WRONG_STATE,
                                  [&](iCryptomailExecutor_Sender& s) {
                                    return s.AttachmentAddBuffer(Text(name), bytes, count, added);
                                  });
  // The handle is made when the core set an attachment, independent of the returned code. Without
  // a place to put it, the local reference ends and the sender's own list is not affected.
  if (added && attachment != nullptr) *attachment = new eSharedHandle<iAttachmentUpload>(added);
  return result;
}

int32_t zvk_sender_attachment_add_file(zvk_object* sender, const char* name, const char* path,
                                       uint32_t size, zvk_object** attachment) {
  if (attachment != nullptr) *attachment = nullptr;
  std::shared_ptr<iAttachmentUpload> added;
  // The path and the display name are separate texts, and the size is taken from the caller; this
  // function does not look at the file.
  const int32_t result = OnSender(sender, "AttachmentAddFile",
                                  xClientWithEmail::ATTACHMENT_ADD_FAIL_WRONG_STATE,
                                  [&](iCryptomailExecutor_Sender& s) {
                                    return s.AttachmentAddFile(Text(name), Text(path), size, added);
                                  });
  if (added && attachment != nullptr) *attachment = new eSharedHandle<iAttachmentUpload>(added);
  return result;
}

int32_t zvk_sender_id(zvk_object* sender) {
  // Answers -1 for a missing sender, where most numeric readers answer 0. The same identifier is
  // passed along when the link is reported.
  return OnSender(sender, "Id", -1, [](iCryptomailExecutor_Sender& s) { return s.Id(); });
}
int32_t zvk_sender_state(zvk_object* sender) {
  return OnSender(sender, "State", 0, [](iCryptomailExecutor_Sender& s) { return s.State(); });
}
int32_t zvk_sender_fail_reason(zvk_object* sender) {
  return OnSender(sender, "FailReason", 0,
                  [](iCryptomailExecutor_Sender& s) { return s.FailReason(); });
}
int32_t zvk_sender_fail_reason_service(zvk_object* sender) {
  return OnSender(sender, "FailReasonService", 0,
                  [](iCryptomailExecutor_Sender& s) { return s.FailReasonService(); });
}
int32_t zvk_sender_fail_reason_delay_recall(zvk_object* sender) {
  return OnSender(sender, "FailReasonServiceDelayRecall", 0,
                  [](iCryptomailExecutor_Sender& s) { return s.FailReasonServiceDelayRecall(); });
}
const char* zvk_sender_subject(zvk_object* sender) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  // Borrowed from the sender: valid while a handle keeps it alive and until the subject is set
  // again.
  return native ? native->Subject().c_str() : nullptr;
}
const char* zvk_sender_link(zvk_object* sender) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  return native ? native->Link().Link.c_str() : nullptr;
}
float zvk_sender_upload_rate(zvk_object* sender) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  // Reads the sender directly and not through the barrier, like the other simple readers around
  // it. The local reference holds the sender until the value has been read.
  return native ? native->UploadRate() : 0.0f;
}
uint64_t zvk_sender_recall_delayed_date(zvk_object* sender) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  return native ? native->RecallDelayedDate() : 0;
}
uint32_t zvk_sender_restrictions(zvk_object* sender) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  return native ? static_cast<uint32_t>(native->Restrictions()) : 0;
}

// `which` is 0 for To, 1 for CC, 2 for BCC and 3 for the unique addresses. Other numbers give 0,
// the same as an empty list.
int32_t zvk_sender_addresses_count(zvk_object* sender, int32_t which) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  const auto* list = native ? SenderAddresses(*native, which) : nullptr;
  return list == nullptr ? 0 : static_cast<int32_t>(list->size());
}
zvk_object* zvk_sender_address_item(zvk_object* sender, int32_t which, int32_t index) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  const auto* list = native ? SenderAddresses(*native, which) : nullptr;
  // Each call makes a new handle, so asking twice for one index gives two handles on the same
  // address, and both have to be released.
  return list == nullptr ? nullptr : ItemHandle(*list, index);
}
int32_t zvk_sender_attachments_count(zvk_object* sender, int32_t which) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  // Null when there is no sender or the number is neither 0 nor 1, and the next line turns that
  // into a count of 0.
  const auto* list = native ? SenderAttachments(*native, which) : nullptr;
  return list == nullptr ? 0 : static_cast<int32_t>(list->size());
}
zvk_object* zvk_sender_attachment_item(zvk_object* sender, int32_t which, int32_t index) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  const auto* list = native ? SenderAttachments(*native, which) : nullptr;
  return list == nullptr ? nullptr : ItemHandle(*list, index);
}

const char* zvk_cm_address_email(zvk_object* address) {
  const auto native = SharedOf<iCryptomailAddress>(address);
  // Here the e-mail is a plain string, unlike that of an account, which wraps it in an object. The
  // text belongs to the address.
  return native ? native->Email().c_str() : nullptr;
}
int32_t zvk_cm_address_state(zvk_object* address) {
  const auto native = SharedOf<iCryptomailAddress>(address);
  return native ? static_cast<int32_t>(native->State()) : 0;
}
int32_t zvk_cm_address_check_result(zvk_object* address) {
  const auto native = SharedOf<iCryptomailAddress>(address);
  return native ? native->CheckResult() : 0;
}
int32_t zvk_cm_address_set_phone_number_result(zvk_object* address) {
  const auto native = SharedOf<iCryptomailAddress>(address);
  return native ? native->SetPhoneNumberResult() : 0;
}
int32_t zvk_cm_address_user_type(zvk_object* address) {
  const auto native = SharedOf<iCryptomailAddress>(address);
  return native ? static_cast<int32_t>(native->UserType()) : 0;
}

int32_t zvk_attachment_upload_id(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  // A missing attachment gives -1, so it does not look like the attachment with number 0. The
  // other numeric readers of an upload fall back to 0.
  return native ? native->Id() : -1;
}
const char* zvk_attachment_upload_name(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  return native ? native->DisplayName().c_str() : nullptr;
}
int32_t zvk_attachment_upload_type(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  return native ? static_cast<int32_t>(native->Type()) : 0;
}
uint32_t zvk_attachment_upload_size(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  return native ? native->Size() : 0;
}
float zvk_attachment_upload_rate(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  // Works on handles lent during an event as well as on those from zvk_sender_attachment_item,
  // because both are made for the same interface type.
  return native ? native->ProcessingRate() : 0.0f;
}
int32_t zvk_attachment_upload_state(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  return native ? static_cast<int32_t>(native->State()) : 0;
}
int32_t zvk_attachment_upload_fail_reason(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  return native ? native->FailReason() : 0;
}

int32_t zvk_loader_load_attachment(zvk_object* loader, int32_t type, int32_t id, const char* path) {
  // Type and identifier together name the attachment, and `path` says where the file goes. A null
  // path is passed on as an empty text.
  return OnLoader(loader, "LoadAttachment", kLoaderParameters,
                  [&](iCryptomailExecutor_Loader& l) { return l.LoadAttachment(type, id, Text(path)); });
}
int32_t zvk_loader_set_read(zvk_object* loader, zvk_object* handler) {
  const auto set_read = SharedOf<eSetReadHandler>(handler);
  // Refused without a handler of the right kind, although its completion is not reported to the
  // managed side.
  if (!set_read) return kLoaderParameters;
  return OnLoader(loader, "SetRead", kLoaderParameters,
                  [&](iCryptomailExecutor_Loader& l) { return l.SetRead(set_read); });
}
int32_t zvk_loader_recall(zvk_object* loader, uint64_t delayed_date, zvk_object* handler) {
  const auto recall = SharedOf<eRecallHandler>(handler);
  // The handler is checked first, so a recall whose end nobody could be told about is not started.
  // A missing loader gives the same code.
  if (!recall) return kLoaderParameters;
  return OnLoader(loader, "Recall", kLoaderParameters,
                  [&](iCryptomailExecutor_Loader& l) { return l.Recall(delayed_date, recall); });
}
// Starts the fetch; the entries are read with zvk_loader_delivery_infos_count and
// zvk_loader_delivery_info_item after the handler has reported completion.
int32_t zvk_loader_delivery_infos_get(zvk_object* loader, zvk_object* handler) {
  const auto infos = SharedOf<eDeliveryInfosHandler>(handler);
  if (!infos) return kLoaderParameters;
  return OnLoader(loader, "DeliveryInfosGet", kLoaderParameters,
                  [&](iCryptomailExecutor_Loader& l) { return l.DeliveryInfosGet(infos); });
}
void zvk_loader_cancel(zvk_object* loader) {
  static_cast<void>(OnLoader(loader, "Cancel", 0, [](iCryptomailExecutor_Loader& l) {
    l.Cancel();
    return 0;
  }));
}
int32_t zvk_loader_state(zvk_object* loader) {
  return OnLoader(loader, "State", 0, [](iCryptomailExecutor_Loader& l) { return l.State(); });
}
int32_t zvk_loader_fail_reason(zvk_object* loader) {
  return OnLoader(loader, "FailReason", 0,
                  [](iCryptomailExecutor_Loader& l) { return l.FailReason(); });
}
int32_t zvk_loader_fail_reason_service(zvk_object* loader) {
  return OnLoader(loader, "FailReasonService", 0,
                  [](iCryptomailExecutor_Loader& l) { return l.FailReasonService(); });
}
float zvk_loader_download_rate(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  // A rate of 0 also stands for a handle without a loader, so it does not show by itself that a
  // download is at its start.
  return native ? native->DownloadRate() : 0.0f;
}
const char* zvk_loader_link(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  return native ? native->Link().Link.c_str() : nullptr;
}
zvk_object* zvk_loader_email_header(zvk_object* loader) {
  return OnShared<iCryptomailExecutor_Loader>(
      loader, "EmailHeader", static_cast<zvk_object*>(nullptr),
      [](iCryptomailExecutor_Loader& l) -> zvk_object* {
        // The header is copied into the handle. The many small functions that read subject, groups
        // and boxes then work on one unchanging copy, without asking the loader again.
        return new eValueHandle<xEmail::eEmailHeader>(l.EmailHeader());
      });
}
zvk_object* zvk_loader_html_body(zvk_object* loader) {
  return OnShared<iCryptomailExecutor_Loader>(
      loader, "HTMLBody", static_cast<zvk_object*>(nullptr),
      [](iCryptomailExecutor_Loader& l) { return TextBuffer(l.HTMLBody()); });
}
int32_t zvk_loader_attachments_count(zvk_object* loader, int32_t which) {
  return OnLoader(loader, "Attachments", 0, [&](iCryptomailExecutor_Loader& l) {
    // The list is built for this call and dropped again, so count and item each work on a list of
    // their own.
    return static_cast<int32_t>(LoaderAttachments(l, which).size());
  });
}
zvk_object* zvk_loader_attachment_item(zvk_object* loader, int32_t which, int32_t index) {
  return OnShared<iCryptomailExecutor_Loader>(
      loader, "Attachments", static_cast<zvk_object*>(nullptr),
      [&](iCryptomailExecutor_Loader& l) { return ItemHandle(LoaderAttachments(l, which), index); });
}
uint32_t zvk_loader_restrictions(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  // The bits are given as unsigned, matching the type that zvk_sender_setup_restrictions takes.
  return native ? static_cast<uint32_t>(native->Restrictions()) : 0;
}
int32_t zvk_loader_state_recall(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  return native ? native->StateRecall() : 0;
}
uint64_t zvk_loader_recall_delayed_date(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  return native ? native->RecallDelayedDate() : 0;
}
uint64_t zvk_loader_recalled_date(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  return native ? native->RecalledDate() : 0;
}
int32_t zvk_loader_delivery_infos_count(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  // Tells how many entries are known now. A count of 0 does not show whether a fetch has taken
  // place.
  return native ? static_cast<int32_t>(native->DeliveryInfos().size()) : 0;
}
zvk_object* zvk_loader_delivery_info_item(zvk_object* loader, int32_t index) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  // Null for a missing loader or an index out of range; otherwise a copy that the caller releases.
  return native ? InfoHandle(native->DeliveryInfos(), index) : nullptr;
}

int32_t zvk_attachment_download_id(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  // Falls back to -1 so that a wrong handle is not mistaken for an attachment with number 0. This
  // is the number to pass to zvk_loader_load_attachment, along with the type.
  return native ? native->Id() : -1;
}
int32_t zvk_attachment_download_type(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? native->Type() : 0;
}
const char* zvk_attachment_download_name(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? native->DisplayName().c_str() : nullptr;
}
uint32_t zvk_attachment_download_size(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  // The size is narrowed to 32 bits for the interface.
  return native ? static_cast<uint32_t>(native->Size()) : 0;
}
float zvk_attachment_download_rate(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? native->DownloadRate() : 0.0f;
}
int32_t zvk_attachment_download_state(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? static_cast<int32_t>(native->State()) : 0;
}
int32_t zvk_attachment_download_fail_reason(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? native->FailReason() : 0;
}
const char* zvk_attachment_download_link(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  // The same text arrives in the attachment's delivery-infos event, and it is how the listener
  // finds the attachment the event belongs to.
  return native ? native->Link().Link.c_str() : nullptr;
}
int32_t zvk_attachment_download_set_read(zvk_object* attachment, zvk_object* handler) {
  const auto set_read = SharedOf<eSetReadHandler>(handler);
  if (!set_read) return kLoaderParameters;
  // Calls OnShared directly, because an attachment has no short helper of its own. A missing
  // attachment gives the loader's parameters code.
  return OnShared<iAttachmentDownload>(attachment, "SetRead", kLoaderParameters,
                                       [&](iAttachmentDownload& a) { return a.SetRead(set_read); });
}
int32_t zvk_attachment_download_delivery_infos_get(zvk_object* attachment, zvk_object* handler) {
  // For an attachment the handler should come from zvk_cm_attachment_delivery_infos_handler_new,
  // as that one reports through the attachment's callback. The plain one is accepted too, but its
  // event arrives as one of the mail.
  const auto infos = SharedOf<eDeliveryInfosHandler>(handler);
  if (!infos) return kLoaderParameters;
  return OnShared<iAttachmentDownload>(attachment, "DeliveryInfosGet", kLoaderParameters,
                                       [&](iAttachmentDownload& a) {
                                         return a.DeliveryInfosGet(infos);
                                       });
}
int32_t zvk_attachment_download_delivery_infos_count(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? static_cast<int32_t>(native->DeliveryInfos().size()) : 0;
}
zvk_object* zvk_attachment_download_delivery_info_item(zvk_object* attachment, int32_t index) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? InfoHandle(native->DeliveryInfos(), index) : nullptr;
}
int32_t zvk_attachment_content_storage_type(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  // Tells how the content is kept, and so which of the readers below applies: the buffer with its
  // size, or the destination path.
  return native ? static_cast<int32_t>(native->Cryptocontent().StorageType()) : 0;
}
const uint8_t* zvk_attachment_content_buffer(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  // Points at the content itself, without a copy. Read it together with
  // zvk_attachment_content_buffer_size and keep the attachment handle alive while doing so; there
  // is no promise of a closing zero, as with a buffer handle.
  return native ? native->Cryptocontent().Buffer() : nullptr;
}
int64_t zvk_attachment_content_buffer_size(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? static_cast<int64_t>(native->Cryptocontent().BufferSize()) : 0;
}
zvk_object* zvk_attachment_content_dst_path(zvk_object* attachment) {
  return OnShared<iAttachmentDownload>(
      attachment, "DstPath", static_cast<zvk_object*>(nullptr),
      [](iAttachmentDownload& a) { return TextBuffer(a.Cryptocontent().DstPath()); });
}

const char* zvk_delivery_info_addressee(zvk_object* info) {
  const auto* value = AsValue<xRD::eDeliveryInfo>(info);
  // Texts of a delivery entry belong to the handle's copy. When the handle was lent by an event,
  // they end with the callback.
  return value == nullptr ? nullptr : value->Addressee().c_str();
}
const char* zvk_delivery_info_device_info(zvk_object* info) {
  const auto* value = AsValue<xRD::eDeliveryInfo>(info);
  return value == nullptr ? nullptr : value->DeviceInfo().c_str();
}
int32_t zvk_delivery_info_app_type(zvk_object* info) {
  const auto* value = AsValue<xRD::eDeliveryInfo>(info);
  // Uses -1 for a handle of another kind, as the status does, so that it stays apart from an
  // application type of 0.
  return value == nullptr ? -1 : value->AppType();
}
const char* zvk_delivery_info_location(zvk_object* info) {
  const auto* value = AsValue<xRD::eDeliveryInfo>(info);
  return value == nullptr ? nullptr : value->Location().c_str();
}
uint64_t zvk_delivery_info_date(zvk_object* info) {
  const auto* value = AsValue<xRD::eDeliveryInfo>(info);
  return value == nullptr ? 0 : value->DateTime();
}
int32_t zvk_delivery_info_status(zvk_object* info) {
  const auto* value = AsValue<xRD::eDeliveryInfo>(info);
  return value == nullptr ? -1 : value->Status();
}

const char* zvk_email_header_subject(zvk_object* header) {
  const auto* value = AsValue<xEmail::eEmailHeader>(header);
  return value == nullptr ? nullptr : value->subject.c_str();
}
int64_t zvk_email_header_date(zvk_object* header) {
  const auto* value = AsValue<xEmail::eEmailHeader>(header);
  // The date is signed here, while the dates of recall and delivery are unsigned; the managed side
  // has to declare them accordingly.
  return value == nullptr ? 0 : value->origDate;
}
int32_t zvk_email_header_group_count(zvk_object* header, int32_t which) {
  const auto* value = AsValue<xEmail::eEmailHeader>(header);
  if (value == nullptr) return 0;
  // From counts as one group even if it has no boxes, so a loop over groups and boxes can treat
  // the four lists alike. An unknown `which` gives 0 groups.
  if (which == 0) return 1;
  const auto* groups = HeaderGroups(*value, which);
  return groups == nullptr ? 0 : static_cast<int32_t>(groups->size());
}
const char* zvk_email_header_group_name(zvk_object* header, int32_t which, int32_t group) {
  const auto* value = AsValue<xEmail::eEmailHeader>(header);
  if (value == nullptr) return nullptr;
  // The empty name is a string literal and so stays valid on its own; the names of real groups
  // lead into the header and end with its handle.
  if (which == 0) return group == 0 ? "" : nullptr;
  const auto* groups = HeaderGroups(*value, which);
  if (groups == nullptr || group < 0 || static_cast<size_t>(group) >= groups->size()) {
    return nullptr;
  }
  return (*groups)[static_cast<size_t>(group)].name.c_str();
}
int32_t zvk_email_header_box_count(zvk_object* header, int32_t which, int32_t group) {
  // Gives 0 for an empty group and for a wrong handle, list or group number, so a loop up to this
  // count simply does not run in those cases.
  const auto* boxes = HeaderBoxes(header, which, group);
  return boxes == nullptr ? 0 : static_cast<int32_t>(boxes->size());
}
const char* zvk_email_header_box_name(zvk_object* header, int32_t which, int32_t group,
                                      int32_t index) {
  // The three numbers are checked in turn: list, group and box. Null means that the position does
  // not exist; a box without a name gives an empty text instead.
  const xEmail::eEmailBox* box = HeaderBox(header, which, group, index);
  return box == nullptr ? nullptr : box->name.c_str();
}
const char* zvk_email_header_box_address(zvk_object* header, int32_t which, int32_t group,
                                         int32_t index) {
  // Uses the same position numbers as the name, so the two calls with equal arguments describe one
  // box.
  const xEmail::eEmailBox* box = HeaderBox(header, which, group, index);
  return box == nullptr ? nullptr : box->address.c_str();
}

}  // extern "C"
