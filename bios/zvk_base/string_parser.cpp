#include "zvk_base/string_parser.h"

#include <algorithm>

#include "platform/utf16.h"
#include "zvk_base/text_functions.h"
#include "zvk_base/thread_scratch.h"

// ---- eStringsBase ----

template <class C>
bool eStringsBase<C>::Equal(const eString& a, const eString& b) const {
  return case_sensitive_ ? a == b : xStringsUtils::IsEqualNonSensitive(a, b);
}

template <class C>
typename eStringsBase<C>::iterator eStringsBase<C>::Find(const eString& item) {
  return std::find_if(this->begin(), this->end(), [&](const eString& s) { return Equal(s, item); });
}

template <class C>
typename eStringsBase<C>::const_iterator eStringsBase<C>::Find(const eString& item) const {
  return std::find_if(this->begin(), this->end(), [&](const eString& s) { return Equal(s, item); });
}

template <class C>
void eStringsBase<C>::Reserve(size_t count) {
  if (this->capacity() < count) this->reserve(count);
}

template <class C>
void eStringsBase<C>::Add(eString&& item) {
  this->push_back(std::move(item));
}

template <class C>
void eStringsBase<C>::Add(const eString& item) {
  this->push_back(item);
}

template <class C>
void eStringsBase<C>::AddMultiple(const eStringsBase& other) {
  if (&other == this) {
    const eStringsBase copy(other);
    AddMultiple(copy);
    return;
  }
  Reserve(this->size() + other.size());
  this->insert(this->end(), other.begin(), other.end());
}

template <class C>
void eStringsBase<C>::AddMultiple(eStringsBase&& other) {
  AddMultiple(static_cast<const eStringsBase&>(other));
}

template <class C>
bool eStringsBase<C>::AddUniq(eString&& item) {
  if (Find(item) != this->end()) return false;
  Add(std::move(item));
  return true;
}

template <class C>
bool eStringsBase<C>::AddUniq(const eString& item) {
  if (Find(item) != this->end()) return false;
  Add(item);
  return true;
}

template <class C>
void eStringsBase<C>::AddFront(eString&& item) {
  this->insert(this->begin(), std::move(item));
}

template <class C>
void eStringsBase<C>::AddFront(const eString& item) {
  this->insert(this->begin(), item);
}

template <class C>
void eStringsBase<C>::SortAndUniq() {
  std::sort(this->begin(), this->end());
  this->erase(std::unique(this->begin(), this->end(),
                          [&](const eString& a, const eString& b) { return Equal(a, b); }),
              this->end());
}

template <class C>
bool eStringsBase<C>::Delete(const eString& item) {
  auto it = Find(item);
  if (it == this->end()) return false;
  this->erase(it);
  return true;
}

template <class C>
void eStringsBase<C>::Clear() {
  this->clear();
}

template <class C>
bool eStringsBase<C>::Has(const eString& item) const {
  return Find(item) != this->end();
}

template <class C>
bool eStringsBase<C>::HasAtLeastOne(const eStringsBase& other) const {
  for (const eString& item : other) {
    if (Has(item)) return true;
  }
  return false;
}

template <class C>
bool eStringsBase<C>::Empty() const {
  return this->empty();
}

template <class C>
unsigned eStringsBase<C>::Size() const {
  return static_cast<unsigned>(this->size());
}

namespace {
std::string Utf8Of(const std::string& s) { return s; }
std::string Utf8Of(const std::wstring& s) { return platform::WideToUtf8(s); }
}  // namespace

template <class C>
std::string eStringsBase<C>::Dump() const {
  std::string out = "size/" + std::to_string(this->size());
  if (this->empty()) return out;
  out += ", items/(";
  bool first = true;
  for (const eString& item : *this) {
    if (!first) out += ", ";
    first = false;
    out += '"';
    out += Utf8Of(item);
    out += '"';
  }
  out += ')';
  return out;
}

template <class C>
typename eStringsBase<C>::eString eStringsBase<C>::ToString(const eString& separator) const {
  eString out;
  for (const eString& item : *this) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

template class eStringsBase<char>;
template class eStringsBase<wchar_t>;

// ---- eStringParserGeneric ----

namespace {

template <class C>
std::basic_string<C>& TokenBuffer();
template <>
std::string& TokenBuffer<char>() {
  return xBase::ThreadScratch().token;
}
template <>
std::wstring& TokenBuffer<wchar_t>() {
  return xBase::ThreadScratch().wide_token;
}

}  // namespace

template <class C>
eStringParserGeneric<C>::eStringParserGeneric(const eString& text, const C* delimiter_chars)
    : text_(text), end_(text_.size()) {
  if (delimiter_chars != nullptr) delimiter_chars_ = delimiter_chars;
  Parse();
}

template <class C>
eStringParserGeneric<C>::eStringParserGeneric(const eString& text, const eList& delimiter_strings)
    : text_(text), end_(text_.size()), delimiter_strings_(delimiter_strings) {
  Parse();
}

template <class C>
size_t eStringParserGeneric<C>::FindDelimiter() {
  if (!delimiter_chars_.empty()) {
    const size_t pos = text_.find_first_of(delimiter_chars_, cursor_);
    if (pos == eString::npos) {
      cursor_ = end_;
      return end_;
    }
    cursor_ = pos + 1;
    return pos;
  }
  for (const eString& delimiter : delimiter_strings_) {
    if (delimiter.empty()) continue;  // an empty delimiter would match everywhere
    const size_t pos = text_.find(delimiter, cursor_);
    if (pos != eString::npos) {
      cursor_ = pos + delimiter.size();
      return pos;
    }
  }
  cursor_ = end_;
  return end_;
}

template <class C>
void eStringParserGeneric<C>::Parse() {
  token_start_ = cursor_;
  token_length_ = 0;
  if (cursor_ >= end_) {
    token_start_ = end_;
    return;
  }
  size_t delimiter;
  do {
    token_start_ = cursor_;
    delimiter = FindDelimiter();
  } while (delimiter == token_start_ && delimiter != end_);
  if (token_start_ >= end_) {
    token_start_ = end_;
    return;
  }
  token_length_ = delimiter - token_start_;
  std::basic_string<C>& buffer = TokenBuffer<C>();
  if (buffer.capacity() < xBase::eThreadScratch::kTokenReserve) {
    buffer.reserve(xBase::eThreadScratch::kTokenReserve);
  }
  buffer.assign(text_, token_start_, token_length_);
}

template <class C>
const C* eStringParserGeneric<C>::GetToken() const {
  if (token_start_ >= end_) return nullptr;
  return TokenBuffer<C>().c_str();
}

template <class C>
size_t eStringParserGeneric<C>::GetTokenLength() const {
  return token_start_ >= end_ ? 0 : token_length_;
}

template class eStringParserGeneric<char>;
template class eStringParserGeneric<wchar_t>;

// ---- Split ----

namespace {

template <class C, class List, class Delims>
void SplitImpl(const std::basic_string<C>& text, List& target, const Delims& delims) {
  eStringParserGeneric<C> parser(text, delims);
  while (parser.GetToken() != nullptr) {
    target.Add(std::basic_string<C>(parser.GetToken(), parser.GetTokenLength()));
    parser.Parse();
  }
}

}  // namespace

void Split(const std::string& text, eStrings& target, const eStrings& delimiter_strings) {
  SplitImpl<char>(text, target, delimiter_strings);
}
void Split(const std::string& text, eStrings& target, const char* delimiter_chars) {
  SplitImpl<char>(text, target, delimiter_chars);
}
void Split(const std::wstring& text, eStringsW& target, const eStringsW& delimiter_strings) {
  SplitImpl<wchar_t>(text, target, delimiter_strings);
}
void Split(const std::wstring& text, eStringsW& target, const wchar_t* delimiter_chars) {
  SplitImpl<wchar_t>(text, target, delimiter_chars);
}
