#include "zvk_base/format.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/utf16.h"
#include "zvk_base/thread_scratch.h"
#include "zvk_base/to_string.h"

namespace xFormatDetail {

eArg eArg::Signed(long long v, int bits) {
  eArg a;
  a.kind = eKind::kSigned;
  a.integer = v;
  a.bits = bits;
  return a;
}

eArg eArg::Unsigned(unsigned long long v, int bits) {
  eArg a;
  a.kind = eKind::kUnsigned;
  a.integer = static_cast<long long>(v);
  a.bits = bits;
  return a;
}

eArg eArg::Real(double v) {
  eArg a;
  a.kind = eKind::kFloat;
  a.real = v;
  return a;
}

eArg eArg::Text(const char* v) {
  eArg a;
  a.kind = eKind::kText;
  if (v == nullptr) {
    a.null_text = true;
  } else {
    a.text = v;
  }
  return a;
}

eArg eArg::Text(std::string_view v) {
  eArg a;
  a.kind = eKind::kText;
  a.text = v;
  return a;
}

eArg eArg::Wide(const wchar_t* v) {
  eArg a;
  a.kind = eKind::kWideText;
  if (v == nullptr) {
    a.null_text = true;
  } else {
    a.wide_text = v;
  }
  return a;
}

eArg eArg::Wide(std::wstring_view v) {
  eArg a;
  a.kind = eKind::kWideText;
  a.wide_text = v;
  return a;
}

eArg eArg::Char(char v) {
  eArg a;
  a.kind = eKind::kChar;
  a.integer = v;
  a.bits = 8;
  return a;
}

eArg eArg::Pointer(const void* v) {
  eArg a;
  a.kind = eKind::kPointer;
  a.pointer = v;
  return a;
}

eArg eArg::Named(int v, const char* name) {
  eArg a;
  a.kind = eKind::kNamedEnum;
  a.integer = v;
  a.bits = 32;
  a.text = name;
  return a;
}

}  // namespace xFormatDetail

namespace {

using xFormatDetail::eArg;
using eKind = xFormatDetail::eArg::eKind;

// Most characters that one printf step may produce (the buffer holds one
// more for the terminating zero).
constexpr size_t kStepLimit = xBase::eThreadScratch::kFormatSize - 1;
// Widths and precisions above this cannot change a result that is cut at
// kStepLimit, and keep the rebuilt specifier small.
constexpr int kMaxWidth = static_cast<int>(kStepLimit);

// ---- character-type helpers ----

template <class C>
std::basic_string<C> FromUtf8(std::string_view text);
template <>
std::string FromUtf8<char>(std::string_view text) {
  return std::string(text);
}
template <>
std::wstring FromUtf8<wchar_t>(std::string_view text) {
  return platform::Utf8ToWide(text);
}

template <class C>
std::basic_string<C> FromWide(std::wstring_view text);
template <>
std::string FromWide<char>(std::wstring_view text) {
  return platform::WideToUtf8(text);
}
template <>
std::wstring FromWide<wchar_t>(std::wstring_view text) {
  return std::wstring(text);
}

template <class C>
std::basic_string<C> FromAscii(const char* text) {
  std::basic_string<C> out;
  for (; *text != '\0'; ++text) out.push_back(static_cast<C>(static_cast<unsigned char>(*text)));
  return out;
}

const char* PointerText(const void* p) {
  char* out = GetThreadTextBuffer();
  std::snprintf(out, GetThreadTextBufferSize(), "%p", p);
  return out;
}

// The text that an argument contributes in positional mode, also used when a
// printf conversion does not suit the argument.
template <class C>
std::basic_string<C> NaturalText(const eArg& a) {
  switch (a.kind) {
    case eKind::kSigned:
      return FromAscii<C>(ToString(a.integer));
    case eKind::kUnsigned:
      return FromAscii<C>(ToString(static_cast<unsigned long long>(a.integer)));
    case eKind::kFloat:
      return FromAscii<C>(ToString(a.real));
    case eKind::kText:
      return FromUtf8<C>(a.text);
    case eKind::kNamedEnum:
      return FromUtf8<C>(a.text);
    case eKind::kWideText:
      return FromWide<C>(a.wide_text);
    case eKind::kChar:
      if constexpr (std::is_same_v<C, char>) {
        return std::string(1, static_cast<char>(a.integer));
      } else {
        return std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(a.integer)));
      }
    case eKind::kPointer:
      return FromAscii<C>(PointerText(a.pointer));
  }
  return {};
}

bool IsInteger(const eArg& a) {
  return a.kind == eKind::kSigned || a.kind == eKind::kUnsigned || a.kind == eKind::kChar ||
         a.kind == eKind::kNamedEnum;
}

// ---- specifier parsing ----

struct eSpec {
  std::string flags;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  bool star = false;   // "*" width or precision: would read another argument
  std::string length;  // "hh", "h", "l", "ll", "L", "q", "j", "z", "t", "I64", ...
  char conversion = 0; // 0 when the specifier has no valid conversion letter
  size_t end = 0;      // index just after the parsed specifier
};

template <class C>
int ReadNumber(const std::basic_string<C>& t, size_t* i, size_t end) {
  int value = 0;
  while (*i < end && t[*i] >= C('0') && t[*i] <= C('9')) {
    if (value < kMaxWidth) value = value * 10 + static_cast<int>(t[*i] - C('0'));
    ++*i;
  }
  return value > kMaxWidth ? kMaxWidth : value;
}

bool IsConversion(unsigned c) {
  return c != 0 && std::strchr("diouxXcsfFeEgGaApnSC", static_cast<int>(c)) != nullptr;
}

// Parses the specifier that starts with the '%' at `start`; `end` bounds it.
template <class C>
eSpec ParseSpec(const std::basic_string<C>& t, size_t start, size_t end) {
  eSpec s;
  size_t i = start + 1;
  while (i < end && (t[i] == C('-') || t[i] == C('+') || t[i] == C(' ') || t[i] == C('#') ||
                     t[i] == C('0') || t[i] == C('\''))) {
    s.flags.push_back(static_cast<char>(t[i]));
    ++i;
  }
  if (i < end && t[i] == C('*')) {
    s.star = true;
    ++i;
  } else {
    const size_t before = i;
    const int w = ReadNumber(t, &i, end);
    if (i != before) s.width = w;
  }
  if (i < end && t[i] == C('.')) {
    ++i;
    if (i < end && t[i] == C('*')) {
      s.star = true;
      ++i;
    } else {
      s.precision = ReadNumber(t, &i, end);
    }
  }
  const auto at = [&](size_t k, char c) { return k < end && t[k] == C(c); };
  if (at(i, 'h') && at(i + 1, 'h')) {
    s.length = "hh";
    i += 2;
  } else if (at(i, 'l') && at(i + 1, 'l')) {
    s.length = "ll";
    i += 2;
  } else if (at(i, 'I') && at(i + 1, '6') && at(i + 2, '4')) {
    s.length = "I64";
    i += 3;
  } else if (at(i, 'I') && at(i + 1, '3') && at(i + 2, '2')) {
    s.length = "I32";
    i += 3;
  } else if (at(i, 'h') || at(i, 'l') || at(i, 'L') || at(i, 'q') || at(i, 'j') || at(i, 'z') ||
             at(i, 't') || at(i, 'I') || at(i, 'w')) {
    s.length = std::string(1, static_cast<char>(t[i]));
    ++i;
  }
  if (i < end && t[i] >= 0 && t[i] < 128 && IsConversion(static_cast<unsigned>(t[i]))) {
    s.conversion = static_cast<char>(t[i]);
    ++i;
  }
  s.end = i;
  return s;
}

// ---- output of one step into the thread's format buffer ----

template <class C>
struct eStepOut {
  C* data;
  size_t size = 0;

  void Put(C c) {
    if (size < kStepLimit) data[size++] = c;
  }
  void Put(std::basic_string_view<C> s) {
    for (C c : s) Put(c);
  }
  void PutAscii(const char* s) {
    for (; *s != '\0'; ++s) Put(static_cast<C>(static_cast<unsigned char>(*s)));
  }
  std::basic_string_view<C> View() const { return {data, size}; }
};

template <class C>
C* StepBuffer();
template <>
char* StepBuffer<char>() {
  return xBase::ThreadScratch().format;
}
template <>
wchar_t* StepBuffer<wchar_t>() {
  return xBase::ThreadScratch().wide_format;
}

// Length of a prefix of `text` with at most `limit` characters; narrow text
// is never cut inside a UTF-8 sequence.
template <class C>
size_t CutLength(std::basic_string_view<C> text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t cut = limit;
  if constexpr (std::is_same_v<C, char>) {
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  return cut;
}

// A text with a printf width ("-" aligns left) and optionally a precision
// that limits the characters taken.
template <class C>
void PutPadded(eStepOut<C>& out, std::basic_string_view<C> text, const eSpec& s, bool use_precision) {
  if (use_precision && s.precision >= 0) text = text.substr(0, CutLength(text, static_cast<size_t>(s.precision)));
  const bool left = s.flags.find('-') != std::string::npos;
  const size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
  const size_t pad = width > text.size() ? width - text.size() : 0;
  // Cut what does not fit at a character boundary rather than mid-sequence.
  const size_t room = kStepLimit - out.size - (left ? 0 : std::min(pad, kStepLimit - out.size));
  text = text.substr(0, CutLength(text, room));
  if (!left) {
    for (size_t i = 0; i < pad; ++i) out.Put(C(' '));
  }
  out.Put(text);
  if (left) {
    for (size_t i = 0; i < pad; ++i) out.Put(C(' '));
  }
}

// Rebuilds a specifier for snprintf with our own length modifier.
std::string NumberSpec(const eSpec& s, const char* length, char conversion) {
  std::string spec = "%" + s.flags;
  if (s.width >= 0) spec += std::to_string(s.width);
  if (s.precision >= 0) spec += "." + std::to_string(s.precision);
  spec += length;
  spec.push_back(conversion);
  return spec;
}

template <class C, class... Args>
void PutPrintf(eStepOut<C>& out, const std::string& spec, Args... args) {
  // Numbers are ASCII: print narrow, then copy into the step buffer.
  char* narrow = xBase::ThreadScratch().format;
  // `spec` is one conversion rebuilt by this formatter from the parsed
  // flags, width, precision and length, and matches the argument's type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if constexpr (std::is_same_v<C, char>) {
    const int n = std::snprintf(narrow, kStepLimit + 1, spec.c_str(), args...);
    if (n > 0) out.size = std::min(static_cast<size_t>(n), kStepLimit);
  } else {
    const int n = std::snprintf(narrow, kStepLimit + 1, spec.c_str(), args...);
    if (n > 0) {
      const size_t len = std::min(static_cast<size_t>(n), kStepLimit);
      for (size_t i = 0; i < len; ++i) out.Put(static_cast<C>(static_cast<unsigned char>(narrow[i])));
    }
  }
#pragma GCC diagnostic pop
}

// Sign-extends the low `bits` bits of a value.
long long SignedValue(const eArg& a) {
  if (a.kind == eKind::kUnsigned) {
    if (a.bits == 8) return static_cast<signed char>(a.integer);
    if (a.bits == 16) return static_cast<short>(a.integer);
    if (a.bits == 32) return static_cast<int>(a.integer);
  }
  return a.integer;
}

// The bit pattern of a value in its own width.
unsigned long long UnsignedValue(const eArg& a) {
  const auto v = static_cast<unsigned long long>(a.integer);
  if (a.bits == 8) return v & 0xFFull;
  if (a.bits == 16) return v & 0xFFFFull;
  if (a.bits == 32) return v & 0xFFFFFFFFull;
  return v;
}

// Formats one argument by one specifier into `out`. The conversion letter is
// checked against the argument; where they do not suit each other, the
// argument's natural text is printed with the specifier's width.
template <class C>
void FormatOne(eStepOut<C>& out, const eSpec& s, const eArg& a) {
  const char conv = s.conversion;
  const auto natural = [&] {
    const std::basic_string<C> text = NaturalText<C>(a);
    PutPadded<C>(out, text, s, false);
  };
  if (conv == 'n' || s.star) return natural();

  switch (conv) {
    case 'd':
    case 'i': {
      if (!IsInteger(a)) return natural();
      long long v = SignedValue(a);
      if (s.length == "h") v = static_cast<short>(v);
      if (s.length == "hh") v = static_cast<signed char>(v);
      return PutPrintf(out, NumberSpec(s, "ll", conv), v);
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
      if (!IsInteger(a)) return natural();
      unsigned long long v = UnsignedValue(a);
      if (s.length == "h") v = static_cast<unsigned short>(v);
      if (s.length == "hh") v = static_cast<unsigned char>(v);
      return PutPrintf(out, NumberSpec(s, "ll", conv), v);
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
      double v;
      if (a.kind == eKind::kFloat) {
        v = a.real;
      } else if (a.kind == eKind::kUnsigned) {
        v = static_cast<double>(UnsignedValue(a));
      } else if (IsInteger(a)) {
        v = static_cast<double>(SignedValue(a));
      } else {
        return natural();
      }
      return PutPrintf(out, NumberSpec(s, "", conv), v);
    }
    case 'c':
    case 'C': {
      if (!IsInteger(a)) return natural();
      C c;
      if constexpr (std::is_same_v<C, char>) {
        c = static_cast<char>(a.integer);
      } else {
        const unsigned long long v =
            a.kind == eKind::kChar ? static_cast<unsigned char>(a.integer) : UnsignedValue(a);
        c = v <= 0x10FFFF ? static_cast<wchar_t>(v) : static_cast<wchar_t>(platform::kReplacementChar);
      }
      // A zero character would end the text early for a C reader; leave it out.
      const std::basic_string<C> text = c == C(0) ? std::basic_string<C>() : std::basic_string<C>(1, c);
      return PutPadded<C>(out, text, s, false);
    }
    case 's':
    case 'S': {
      if (a.null_text) {
        const std::basic_string<C> text = FromAscii<C>("(null)");
        return PutPadded<C>(out, text, s, true);
      }
      const std::basic_string<C> text = NaturalText<C>(a);
      return PutPadded<C>(out, text, s, true);
    }
    case 'p': {
      if (a.kind == eKind::kPointer) return PutPadded<C>(out, FromAscii<C>(PointerText(a.pointer)), s, false);
      if (a.kind == eKind::kText) {
        const void* p = a.null_text ? nullptr : static_cast<const void*>(a.text.data());
        return PutPadded<C>(out, FromAscii<C>(PointerText(p)), s, false);
      }
      if (a.kind == eKind::kWideText) {
        const void* p = a.null_text ? nullptr : static_cast<const void*>(a.wide_text.data());
        return PutPadded<C>(out, FromAscii<C>(PointerText(p)), s, false);
      }
      return natural();
    }
    default:
      return natural();
  }
}

template <class C>
std::basic_string<C> PlaceholderOf(int n) {
  std::basic_string<C> p(1, C('%'));
  p += FromAscii<C>(ToString(n));
  p.push_back(C('%'));
  return p;
}

template <class C>
bool ContainsFirstPlaceholder(const std::basic_string<C>& text) {
  return text.find(PlaceholderOf<C>(1)) != std::basic_string<C>::npos;
}

}  // namespace

template <class C>
eFormatBase<C>::eFormatBase(eString pattern) : text_(std::move(pattern)) {
  positional_ = ContainsFirstPlaceholder(text_);
}

template <class C>
void eFormatBase<C>::Feed(const xFormatDetail::eArg& arg) {
  if (positional_) {
    PositionalStep(arg);
  } else {
    PrintfStep(arg);
  }
}

template <class C>
void eFormatBase<C>::PositionalStep(const xFormatDetail::eArg& arg) {
  ++counter_;
  const eString placeholder = PlaceholderOf<C>(counter_);
  size_t pos = text_.find(placeholder);
  if (pos == eString::npos) return;
  const eString value = NaturalText<C>(arg);
  while (pos != eString::npos) {
    text_.replace(pos, placeholder.size(), value);
    pos = text_.find(placeholder, pos + value.size());
  }
}

template <class C>
void eFormatBase<C>::PrintfStep(const xFormatDetail::eArg& arg) {
  ++counter_;
  const C percent = PlaceholderChar();
  size_t pos = static_cast<size_t>(scan_ + 1);
  size_t start;
  size_t end;
  eSpec spec;
  while (true) {
    start = text_.find(percent, pos);
    if (start == eString::npos || start + 1 >= text_.size()) return;
    if (text_[start + 1] == percent) {
      pos = start + 2;
      continue;
    }
    end = text_.find(percent, start + 1);
    if (end == eString::npos) end = text_.size();
    spec = ParseSpec(text_, start, end);
    if (spec.conversion != 0) break;
    // Not a specifier ("%2%" in a printf pattern, "% " in running text): it
    // stays plain text and the argument goes to the next specifier.
    pos = start + 1;
  }

  eStepOut<C> out{StepBuffer<C>()};
  FormatOne(out, spec, arg);
  // The literal text after the conversion up to the next specifier holds no
  // '%', so it passes through unchanged and is never cut.
  eString result(out.View());
  result.append(text_, spec.end, end - spec.end);
  text_.replace(start, end - start, result);
  scan_ = static_cast<std::ptrdiff_t>(start + result.size()) - 1;
}

template class eFormatBase<char>;
template class eFormatBase<wchar_t>;

format::format(const char* pattern) : eFormatBase<char>(pattern != nullptr ? pattern : "") {}
format::format(const std::string& pattern) : eFormatBase<char>(pattern) {}
size_t format::Length(const char* text) const { return std::strlen(text); }

formatw::formatw(const wchar_t* pattern) : eFormatBase<wchar_t>(pattern != nullptr ? pattern : L"") {}
formatw::formatw(const std::wstring& pattern) : eFormatBase<wchar_t>(pattern) {}
size_t formatw::Length(const wchar_t* text) const { return std::wcslen(text); }
