// One owner for a handle of a database client library.
//
// SQLite, the MySQL client and ODBC hand out C handles that must be closed
// or freed exactly once, on every path out of the code that made them. An
// `eDBHandle<T, Close>` owns one such handle and calls `Close` on it when it
// goes or is reset; it moves but never copies. It converts to the raw handle,
// so the library's calls take it as they take the handle itself.
//
//   eDBHandle<sqlite3_stmt, sqlite3_finalize> statement;
//   sqlite3_prepare_v2(db, text, size, statement.Receive(), &tail);
//   sqlite3_step(statement);             // finalized when `statement` goes
//
// A close whose result matters (a failed close is logged) is done by hand
// on `release()`.
#pragma once

#include <utility>

namespace xDB {

template <class T, auto Close>
class eDBHandle {
 public:
  eDBHandle() noexcept = default;
  explicit eDBHandle(T* handle) noexcept : handle_(handle) {}
  ~eDBHandle() { reset(); }

  eDBHandle(const eDBHandle&) = delete;
  eDBHandle& operator=(const eDBHandle&) = delete;
  eDBHandle(eDBHandle&& other) noexcept : handle_(other.release()) {}
  eDBHandle& operator=(eDBHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  T* get() const noexcept { return handle_; }
  // The library's calls take the raw handle.
  operator T*() const noexcept { return handle_; }  // NOLINT: implicit on purpose

  // Closes the held handle (if any) and holds `handle` instead.
  void reset(T* handle = nullptr) noexcept {
    T* old = std::exchange(handle_, handle);
    if (old != nullptr) static_cast<void>(Close(old));
  }
  // Gives the handle up without closing it.
  [[nodiscard]] T* release() noexcept { return std::exchange(handle_, nullptr); }
  // For a library call that writes a new handle through a pointer: closes
  // the held one first.
  [[nodiscard]] T** Receive() noexcept {
    reset();
    return &handle_;
  }

 private:
  T* handle_ = nullptr;
};

}  // namespace xDB
