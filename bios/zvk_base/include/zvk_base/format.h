// The text formatter used by every log line, error report and SQL text.
//
// `format` builds a text from a pattern and arguments fed one at a time with
// `operator%`. The mode is chosen once, from the pattern:
//
//  - positional, when the pattern contains "%1%": the N-th argument replaces
//    every %N%; placeholders without an argument stay as they are, extra
//    arguments are ignored:
//      format("key %1% = %2%") % name % value
//  - printf otherwise: each argument is formatted by the next printf-style
//    specifier ("%d", "%5.2f", "%s", ...); a doubled "%%" is kept as two
//    characters, and an argument without a specifier left is ignored:
//      format("[%d] %s") % 7 % "ab"          // "[7] ab"
//
// A printf specifier whose conversion does not suit its argument (a "%s" fed
// an int, a "%d" fed a string, "%n", a "*" width) prints the argument in its
// positional form instead, so a wrong pattern never reads a wrong type; a "%"
// without a conversion letter stays plain text. One printf step yields at
// most 8191 characters; longer output is cut.
//
// Enumerations with a name table (enum_names.h) print by name ("INVALID" for
// the largest int, "UNKNOWN_ENUM_ITEM" for a value without a name); other
// enumerations print as numbers. `formatw` is the same over wide text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "zvk_base/enum_names.h"

namespace xFormatDetail {

// One argument of a formatter step, described by kind; the formatter prints
// it in its natural (positional) form or through a printf conversion.
struct eArg {
  enum class eKind { kSigned, kUnsigned, kFloat, kText, kWideText, kChar, kPointer, kNamedEnum };
  eKind kind = eKind::kSigned;
  long long integer = 0;      // kSigned, kUnsigned (bit pattern), kChar, kNamedEnum
  int bits = 32;              // width of an integer argument
  double real = 0;            // kFloat
  std::string_view text;      // kText (UTF-8), kNamedEnum (the name)
  std::wstring_view wide_text;  // kWideText
  const void* pointer = nullptr;  // kPointer
  bool null_text = false;     // a null const char* / const wchar_t*

  static eArg Signed(long long v, int bits);
  static eArg Unsigned(unsigned long long v, int bits);
  static eArg Real(double v);
  static eArg Text(const char* v);
  static eArg Text(std::string_view v);
  static eArg Wide(const wchar_t* v);
  static eArg Wide(std::wstring_view v);
  static eArg Char(char v);
  static eArg Pointer(const void* v);
  static eArg Named(int v, const char* name);
};

}  // namespace xFormatDetail

// State shared by `format` and `formatw`.
template <class C>
class eFormatBase {
 public:
  using eString = std::basic_string<C>;

  virtual ~eFormatBase() = default;
  // The placeholder character ('%').
  virtual C PlaceholderChar() const = 0;
  // Length of a zero-terminated text of the character type.
  virtual size_t Length(const C* text) const = 0;

  // The text built so far.
  const eString& str() const { return text_; }
  operator const eString&() const { return text_; }

  // True when the pattern is positional ("%1%").
  bool IsPositional() const { return positional_; }
  // Number of arguments fed so far.
  int ArgumentCount() const { return counter_; }

 protected:
  explicit eFormatBase(eString pattern);
  // Substitutes one argument (a positional or a printf step).
  void Feed(const xFormatDetail::eArg& arg);

 private:
  void PositionalStep(const xFormatDetail::eArg& arg);
  void PrintfStep(const xFormatDetail::eArg& arg);

  eString text_;
  bool positional_ = false;
  int counter_ = 0;
  std::ptrdiff_t scan_ = -1;
};

extern template class eFormatBase<char>;
extern template class eFormatBase<wchar_t>;

class format : public eFormatBase<char> {
 public:
  explicit format(const char* pattern);
  explicit format(const std::string& pattern);

  char PlaceholderChar() const override { return '%'; }
  size_t Length(const char* text) const override;

  format& operator%(const char* v) { return Put(xFormatDetail::eArg::Text(v)); }
  format& operator%(const std::string& v) { return Put(xFormatDetail::eArg::Text(std::string_view(v))); }
  format& operator%(std::string_view v) { return Put(xFormatDetail::eArg::Text(v)); }
  format& operator%(const wchar_t* v) { return Put(xFormatDetail::eArg::Wide(v)); }
  format& operator%(const std::wstring& v) { return Put(xFormatDetail::eArg::Wide(std::wstring_view(v))); }
  format& operator%(const format& v) { return Put(xFormatDetail::eArg::Text(std::string_view(v.str()))); }
  format& operator%(wchar_t v) { return Put(xFormatDetail::eArg::Wide(std::wstring_view(&v, 1))); }
  format& operator%(bool v) { return Put(xFormatDetail::eArg::Signed(v ? 1 : 0, 32)); }
  format& operator%(char v) { return Put(xFormatDetail::eArg::Char(v)); }
  format& operator%(signed char v) { return Put(xFormatDetail::eArg::Signed(v, 32)); }
  format& operator%(unsigned char v) { return Put(xFormatDetail::eArg::Unsigned(v, 32)); }
  format& operator%(short v) { return Put(xFormatDetail::eArg::Signed(v, 32)); }
  format& operator%(unsigned short v) { return Put(xFormatDetail::eArg::Unsigned(v, 32)); }
  format& operator%(int v) { return Put(xFormatDetail::eArg::Signed(v, 32)); }
  format& operator%(unsigned int v) { return Put(xFormatDetail::eArg::Unsigned(v, 32)); }
  format& operator%(long v) { return Put(xFormatDetail::eArg::Signed(v, sizeof(long) * 8)); }
  format& operator%(unsigned long v) { return Put(xFormatDetail::eArg::Unsigned(v, sizeof(long) * 8)); }
  format& operator%(long long v) { return Put(xFormatDetail::eArg::Signed(v, 64)); }
  format& operator%(unsigned long long v) { return Put(xFormatDetail::eArg::Unsigned(v, 64)); }
  format& operator%(float v) { return Put(xFormatDetail::eArg::Real(v)); }
  format& operator%(double v) { return Put(xFormatDetail::eArg::Real(v)); }
  format& operator%(const void* v) { return Put(xFormatDetail::eArg::Pointer(v)); }
  // Enumerations: by name when E has a name table, else as a number.
  template <class E>
    requires std::is_enum_v<E>
  format& operator%(E v) {
    if constexpr (xEnumWithNames::HasNames<E>) {
      return Put(xFormatDetail::eArg::Named(static_cast<int>(v), xEnumWithNames::NameOf(v)));
    } else {
      return Put(xFormatDetail::eArg::Signed(static_cast<long long>(v), 32));
    }
  }

 private:
  format& Put(const xFormatDetail::eArg& arg) {
    Feed(arg);
    return *this;
  }
};

class formatw : public eFormatBase<wchar_t> {
 public:
  explicit formatw(const wchar_t* pattern);
  explicit formatw(const std::wstring& pattern);

  wchar_t PlaceholderChar() const override { return L'%'; }
  size_t Length(const wchar_t* text) const override;

  formatw& operator%(const wchar_t* v) { return Put(xFormatDetail::eArg::Wide(v)); }
  formatw& operator%(const std::wstring& v) { return Put(xFormatDetail::eArg::Wide(std::wstring_view(v))); }
  formatw& operator%(std::wstring_view v) { return Put(xFormatDetail::eArg::Wide(v)); }
  formatw& operator%(const char* v) { return Put(xFormatDetail::eArg::Text(v)); }
  formatw& operator%(const std::string& v) { return Put(xFormatDetail::eArg::Text(std::string_view(v))); }
  formatw& operator%(wchar_t v) { return Put(xFormatDetail::eArg::Wide(std::wstring_view(&v, 1))); }
  formatw& operator%(bool v) { return Put(xFormatDetail::eArg::Signed(v ? 1 : 0, 32)); }
  formatw& operator%(short v) { return Put(xFormatDetail::eArg::Signed(v, 32)); }
  formatw& operator%(unsigned short v) { return Put(xFormatDetail::eArg::Unsigned(v, 32)); }
  formatw& operator%(int v) { return Put(xFormatDetail::eArg::Signed(v, 32)); }
  formatw& operator%(unsigned int v) { return Put(xFormatDetail::eArg::Unsigned(v, 32)); }
  formatw& operator%(long v) { return Put(xFormatDetail::eArg::Signed(v, sizeof(long) * 8)); }
  formatw& operator%(unsigned long v) { return Put(xFormatDetail::eArg::Unsigned(v, sizeof(long) * 8)); }
  formatw& operator%(long long v) { return Put(xFormatDetail::eArg::Signed(v, 64)); }
  formatw& operator%(unsigned long long v) { return Put(xFormatDetail::eArg::Unsigned(v, 64)); }
  formatw& operator%(float v) { return Put(xFormatDetail::eArg::Real(v)); }
  formatw& operator%(double v) { return Put(xFormatDetail::eArg::Real(v)); }
  template <class E>
    requires std::is_enum_v<E>
  formatw& operator%(E v) {
    if constexpr (xEnumWithNames::HasNames<E>) {
      return Put(xFormatDetail::eArg::Named(static_cast<int>(v), xEnumWithNames::NameOf(v)));
    } else {
      return Put(xFormatDetail::eArg::Signed(static_cast<long long>(v), 32));
    }
  }

 private:
  formatw& Put(const xFormatDetail::eArg& arg) {
    Feed(arg);
    return *this;
  }
};

inline std::ostream& operator<<(std::ostream& out, const format& f) { return out << f.str(); }
