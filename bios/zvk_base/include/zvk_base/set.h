// Settings: named, typed values with compiled-in defaults.
//
// Every tunable of the system is a global `eSet<T>` (T is bool, int, float,
// std::string, std::wstring or eBinary). Each registers itself in one
// process-wide list while static objects are constructed; code reads its own
// setting object, and ".set" files (set_loader.h) or start-up code overwrite
// values by name:
//
//   static eSet<int> s_limit("zvk_xxx_limit", 16);
//   if (count > s_limit.Value()) ...
//   SetupSetValue("zvk_xxx_limit", 32, false);
//
// Lookups by name ignore the case of ASCII letters and find the first
// registered setting of a name. A critical setting reports every change by
// name with its old and new value; a secret setting (passwords, keys, tokens)
// is never critical and its value is never printed.
//
// Hosts may change settings while library threads read them, so reads and
// writes are safe across threads: a read returns a copy of the value as it
// stood at one instant (bool, int, float and eBinary are atomics; text
// values are copied under the setting's own lock), never a torn one.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

// A 32-bit bit set, written in settings files in binary digits ("0b101" or
// "101").
struct eBinary {
  unsigned int value = 0;
  constexpr eBinary() = default;
  constexpr eBinary(unsigned int v) : value(v) {}
  constexpr operator unsigned int() const { return value; }
  friend constexpr bool operator==(const eBinary& a, const eBinary& b) { return a.value == b.value; }
};

// Value type codes of settings.
enum eSetType {
  SET_TYPE_UNKNOWN = 0,
  SET_TYPE_BOOL = 1,
  SET_TYPE_INT = 2,
  SET_TYPE_FLOAT = 3,
  SET_TYPE_STRING = 4,
  SET_TYPE_WSTRING = 5,
  SET_TYPE_BINARY = 6,
};

template <class T>
constexpr eSetType GetSetType() {
  if constexpr (std::is_same_v<T, bool>) return SET_TYPE_BOOL;
  else if constexpr (std::is_same_v<T, int>) return SET_TYPE_INT;
  else if constexpr (std::is_same_v<T, float>) return SET_TYPE_FLOAT;
  else if constexpr (std::is_same_v<T, std::string>) return SET_TYPE_STRING;
  else if constexpr (std::is_same_v<T, std::wstring>) return SET_TYPE_WSTRING;
  else if constexpr (std::is_same_v<T, eBinary>) return SET_TYPE_BINARY;
  else return SET_TYPE_UNKNOWN;
}

// Case-insensitive equality of ASCII letters, used by the registries.
bool IsEqualEntryName(const char* a, const char* b);

// A registration entry: a static name (not copied), a type code and the link
// to the next entry. Entries of one instantiation form one list in
// registration order; the list head is a function-local static. An entry
// unlinks itself when destroyed, so a setting with a shorter life (a test's
// local) never leaves a dangling link.
template <class TypeT, int Registration>
class eEntry {
 public:
  struct eDef {
    static eEntry*& Get() {
      static eEntry* head = nullptr;
      return head;
    }
    // Guards the list; never destroyed, so entries destroyed at process
    // exit can still unlink.
    static std::mutex& Lock() {
      static std::mutex* lock = new std::mutex;
      return *lock;
    }
  };

  eEntry(const char* name, TypeT type) : name_(name ? name : ""), type_(type) {
    std::lock_guard<std::mutex> guard(eDef::Lock());
    eEntry** link = &eDef::Get();
    while (*link) link = &(*link)->next_;
    *link = this;
  }
  virtual ~eEntry() {
    std::lock_guard<std::mutex> guard(eDef::Lock());
    for (eEntry** link = &eDef::Get(); *link; link = &(*link)->next_) {
      if (*link == this) {
        *link = next_;
        break;
      }
    }
  }
  eEntry(const eEntry&) = delete;
  eEntry& operator=(const eEntry&) = delete;

  const char* GetName() const { return name_; }
  TypeT GetType() const { return type_; }
  eEntry* GetNext() const { return next_; }

  // The first registered entry whose name equals `name` ignoring the case of
  // ASCII letters, or null.
  static eEntry* Find(const char* name) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> guard(eDef::Lock());
    for (eEntry* entry = eDef::Get(); entry; entry = entry->next_) {
      if (IsEqualEntryName(entry->name_, name)) return entry;
    }
    return nullptr;
  }

 private:
  const char* name_;
  TypeT type_;
  eEntry* next_ = nullptr;
};

enum { SET_REGISTRATION = 1 };

// Marks a setting as secret at construction.
enum eSetSecrecy { SET_PLAIN = 0, SET_SECRET = 1 };

class eSetBase;

// One change of a setting made by a load, kept so that it can be taken back:
// the value before it and the value it stored (set_loader.h's eSetsUndo).
class eSetChange {
 public:
  explicit eSetChange(eSetBase& set) : set_(set) {}
  virtual ~eSetChange() = default;
  eSetChange(const eSetChange&) = delete;
  eSetChange& operator=(const eSetChange&) = delete;

  eSetBase& GetSet() const { return set_; }
  // Puts the value before the change back, unless the setting was changed
  // again since (it no longer holds what this change stored): a later change
  // by someone else is kept.
  virtual void Undo() = 0;
  // `earlier` changed the same setting before this change and is taken back
  // while this one stays: this change now puts back what `earlier` found.
  virtual void TakeBefore(const eSetChange& earlier) = 0;

 private:
  eSetBase& set_;
};

// The entry of every setting, with the operations that do not depend on the
// value type.
class eSetBase : public eEntry<eSetType, SET_REGISTRATION> {
 public:
  eSetBase(const char* name, eSetType type, eSetSecrecy secrecy)
      : eEntry(name, type), secret_(secrecy == SET_SECRET) {}

  bool IsCritical() const { return critical_.load(std::memory_order_acquire); }
  bool IsSecret() const { return secret_; }
  // Sets the critical flag. A secret setting stays non-critical (a warning
  // says so), since a critical change prints the values.
  void SetCritical(bool critical);

  // The value as text (bool as 1 or 0, eBinary in decimal, wide text in
  // UTF-8); "***" for a secret setting.
  virtual std::string ValueText() const = 0;
  // Reads the value from text by the type's rule, warns when the setting is
  // critical, stores it and sets the critical flag to `critical`.
  virtual void SetFromText(const std::string& text, bool critical) = 0;
  // As SetFromText, but the critical flag keeps its state (the file loader).
  virtual void LoadFromText(const std::string& text) = 0;
  // As LoadFromText, and returns the change made, to be taken back later.
  virtual std::unique_ptr<eSetChange> LoadFromTextUndoable(const std::string& text) = 0;

  // The first registered setting of that name, or null.
  static eSetBase* FindSet(const char* name);
  static eSetBase* FindSet(const std::string& name) { return FindSet(name.c_str()); }

 protected:
  // Writes the critical-change warning when the setting is critical.
  void WarnIfCritical(const std::string& old_text, const std::string& new_text) const;

  // Serialises the changes by name and from text, so that the warning of a
  // change names the value it replaced and the flag it set stays with it.
  std::mutex& ChangeLock() const { return change_lock_; }

 private:
  std::atomic<bool> critical_{false};
  bool secret_;
  mutable std::mutex change_lock_;
};

namespace xSet {
// The stored value of a setting, read and written from any thread. Values
// that fit an atomic are one; text values are guarded by their own lock and
// read as copies.
template <class T, bool Atomic = std::is_trivially_copyable_v<T>>
class eValueCell {
 public:
  explicit eValueCell(const T& value) : value_(value) {}
  T Load() const { return value_.load(std::memory_order_acquire); }
  void Store(const T& value) { value_.store(value, std::memory_order_release); }

 private:
  std::atomic<T> value_;
};

template <class T>
class eValueCell<T, false> {
 public:
  explicit eValueCell(const T& value) : value_(value) {}
  T Load() const {
    std::lock_guard<std::mutex> guard(lock_);
    return value_;
  }
  void Store(const T& value) {
    T copy(value);  // allocates outside the lock
    std::lock_guard<std::mutex> guard(lock_);
    value_.swap(copy);
  }  // the old value is freed outside the lock

 private:
  mutable std::mutex lock_;
  T value_;
};
}  // namespace xSet

namespace xSet {
// Text forms of values, as warnings print them.
std::string ValueText(bool value);
std::string ValueText(int value);
std::string ValueText(float value);
std::string ValueText(const std::string& value);
std::string ValueText(const std::wstring& value);
std::string ValueText(eBinary value);
// Reading a value from a settings text. Malformed text reads as 0 or false.
void ReadValue(const std::string& text, bool& value);
void ReadValue(const std::string& text, int& value);
void ReadValue(const std::string& text, float& value);
void ReadValue(const std::string& text, std::string& value);
void ReadValue(const std::string& text, std::wstring& value);
void ReadValue(const std::string& text, eBinary& value);
// Binary digits after an optional "0b" prefix; no digit gives 0.
unsigned int ReadBinary(const std::string& text);
// The error and warning of set/get by name (types or names that do not fit).
[[noreturn]] void RaiseNotFound(const char* name);
void WarnNotFound(const char* name);
}  // namespace xSet

template <class T>
class eSet : public eSetBase {
  static_assert(GetSetType<T>() != SET_TYPE_UNKNOWN, "eSet holds bool, int, float, "
                "std::string, std::wstring or eBinary");

 public:
  eSet(const char* name, const T& default_value, eSetSecrecy secrecy = SET_PLAIN)
      : eSetBase(name, GetSetType<T>(), secrecy), value_(default_value) {}

  // A copy of the present value. Readers that need the value at each use
  // keep the setting (or a pointer to it) and call Value() each time.
  T Value() const { return value_.Load(); }
  operator T() const { return value_.Load(); }

  // Stores the value; the critical flag is not looked at.
  void Set(const T& value) { value_.Store(value); }

  // The set-by-name behaviour on this object: warns when critical, stores,
  // sets the critical flag to `critical`.
  void Setup(const T& value, bool critical) {
    std::lock_guard<std::mutex> guard(ChangeLock());
    WarnIfCritical(ValueText(), Text(value));
    value_.Store(value);
    SetCritical(critical);
  }

  std::string ValueText() const override { return Text(value_.Load()); }

  void SetFromText(const std::string& text, bool critical) override {
    T value{};
    xSet::ReadValue(text, value);
    Setup(value, critical);
  }

  void LoadFromText(const std::string& text) override {
    static_cast<void>(LoadFromTextUndoable(text));  // nobody takes this change back
  }

  std::unique_ptr<eSetChange> LoadFromTextUndoable(const std::string& text) override {
    T value{};
    xSet::ReadValue(text, value);
    std::lock_guard<std::mutex> guard(ChangeLock());
    const T before = value_.Load();
    WarnIfCritical(Text(before), Text(value));
    value_.Store(value);
    return std::make_unique<eChange>(*this, before, value);
  }

 private:
  class eChange : public eSetChange {
   public:
    eChange(eSet& set, const T& before, const T& after)
        : eSetChange(set), set_(set), before_(before), after_(after) {}

    void Undo() override {
      std::lock_guard<std::mutex> guard(set_.ChangeLock());
      const T now = set_.value_.Load();
      if (!(now == after_)) return;
      set_.WarnIfCritical(set_.Text(now), set_.Text(before_));
      set_.value_.Store(before_);
    }

    void TakeBefore(const eSetChange& earlier) override {
      // Changes of one setting are of its type.
      before_ = static_cast<const eChange&>(earlier).before_;
    }

   private:
    eSet& set_;
    T before_;
    T after_;
  };

  std::string Text(const T& value) const {
    return IsSecret() ? std::string("***") : xSet::ValueText(value);
  }

  xSet::eValueCell<T> value_;
};

// The setting of that name when it holds a T, or null.
template <class T>
eSet<T>* FindSetOf(const char* name) {
  eSetBase* base = eSetBase::FindSet(name);
  if (!base || base->GetType() != GetSetType<T>()) return nullptr;
  return dynamic_cast<eSet<T>*>(base);
}

// A copy of the value of the first setting of that name. A missing name, or
// a setting of another type, raises an error (a programming error).
template <class T>
T GetSetValue(const char* name) {
  eSet<T>* set = FindSetOf<T>(name);
  if (!set) xSet::RaiseNotFound(name);
  return set->Value();
}

// Sets the first setting of that name: warns "Set not found!" and changes
// nothing when there is none (or it holds another type); otherwise warns when
// it is critical, stores the value and sets its critical flag. Returns true
// when the value was stored.
template <class T>
bool SetupSetValueOf(const char* name, const T& value, bool critical) {
  eSet<T>* set = FindSetOf<T>(name);
  if (!set) {
    xSet::WarnNotFound(name);
    return false;
  }
  set->Setup(value, critical);
  return true;
}

inline bool SetupSetValue(const char* name, bool value, bool critical) {
  return SetupSetValueOf<bool>(name, value, critical);
}
inline bool SetupSetValue(const char* name, int value, bool critical) {
  return SetupSetValueOf<int>(name, value, critical);
}
inline bool SetupSetValue(const char* name, float value, bool critical) {
  return SetupSetValueOf<float>(name, value, critical);
}
inline bool SetupSetValue(const char* name, const std::string& value, bool critical) {
  return SetupSetValueOf<std::string>(name, value, critical);
}
inline bool SetupSetValue(const char* name, const char* value, bool critical) {
  return SetupSetValueOf<std::string>(name, std::string(value ? value : ""), critical);
}
inline bool SetupSetValue(const char* name, const std::wstring& value, bool critical) {
  return SetupSetValueOf<std::wstring>(name, value, critical);
}
inline bool SetupSetValue(const char* name, eBinary value, bool critical) {
  return SetupSetValueOf<eBinary>(name, value, critical);
}
