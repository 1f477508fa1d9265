// String lists and the tokenizer.
//
// `eStrings` (and its wide twin `eStringsW`) is the list of strings passed
// around the whole system: a std::vector of strings with a few list
// operations and a text dump for logs. Searching follows the list's
// case-sensitive flag (exact by default, ASCII case-insensitive when clear).
//
// `eStringParser` splits a text into tokens at delimiter characters (each
// character of a set) or at delimiter strings. Empty tokens are never
// produced: leading and repeated delimiters are skipped.
//
//   eStringParser parser(line, " ");
//   while (const char* token = parser.GetToken()) {
//     keep.push_back(token);   // copy: the next Parse overwrites it
//     parser.Parse();
//   }
//
// The current token lives in a buffer of the calling thread, valid until the
// next Parse of any parser on that thread. The buffer grows as needed, so a
// token of any length is accepted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

template <class C>
class eStringsBase : public std::vector<std::basic_string<C>> {
 public:
  using eString = std::basic_string<C>;
  using eVector = std::vector<eString>;
  using iterator = typename eVector::iterator;
  using const_iterator = typename eVector::const_iterator;

  eStringsBase() = default;
  eStringsBase(std::initializer_list<eString> items) : eVector(items) {}
  eStringsBase(const eStringsBase&) = default;
  eStringsBase(eStringsBase&&) noexcept = default;
  eStringsBase& operator=(const eStringsBase&) = default;
  eStringsBase& operator=(eStringsBase&&) noexcept = default;
  virtual ~eStringsBase() = default;

  // Reallocates to exactly `count` when the capacity is below it.
  virtual void Reserve(size_t count);
  // Appends the item.
  virtual void Add(eString&& item);
  virtual void Add(const eString& item);
  // Appends copies of all items of `other`, in order.
  virtual void AddMultiple(const eStringsBase& other);
  virtual void AddMultiple(eStringsBase&& other);
  // Appends the item when no equal item is in the list; true when added.
  virtual bool AddUniq(eString&& item);
  virtual bool AddUniq(const eString& item);
  // Inserts the item before the first one.
  virtual void AddFront(eString&& item);
  virtual void AddFront(const eString& item);
  // Sorts by character codes, then removes items equal (by the flag) to
  // their kept predecessor.
  virtual void SortAndUniq();
  // Removes the first equal item; true when one was removed.
  virtual bool Delete(const eString& item);
  // Removes all items.
  virtual void Clear();
  // True when an equal item is in the list.
  virtual bool Has(const eString& item) const;
  // True when Has is true for at least one item of `other`.
  virtual bool HasAtLeastOne(const eStringsBase& other) const;
  virtual bool Empty() const;
  virtual unsigned Size() const;
  // The log text: size/2, items/("a", "b") (size/0 for an empty list).
  virtual std::string Dump() const;
  // The items joined by `separator`; leading empty items leave no separator.
  virtual eString ToString(const eString& separator) const;

  // The first equal item (by the flag), or end().
  iterator Find(const eString& item);
  const_iterator Find(const eString& item) const;

  bool IsCaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool on) { case_sensitive_ = on; }

 private:
  bool Equal(const eString& a, const eString& b) const;

  bool case_sensitive_ = true;
};

extern template class eStringsBase<char>;
extern template class eStringsBase<wchar_t>;

class eStrings : public eStringsBase<char> {
 public:
  using eStringsBase<char>::eStringsBase;
};

class eStringsW : public eStringsBase<wchar_t> {
 public:
  using eStringsBase<wchar_t>::eStringsBase;
};

// The list type that holds delimiter strings of each width.
template <class C>
struct eStringsOf;
template <>
struct eStringsOf<char> {
  using type = eStrings;
};
template <>
struct eStringsOf<wchar_t> {
  using type = eStringsW;
};

template <class C>
class eStringParserGeneric {
 public:
  using eString = std::basic_string<C>;
  using eList = typename eStringsOf<C>::type;

  // Splits `text` at any of the characters of `delimiter_chars` (may be
  // null or empty). The first token is ready at once.
  eStringParserGeneric(const eString& text, const C* delimiter_chars);
  // Splits `text` at the delimiter strings, tried in list order: the first
  // string that occurs anywhere in the rest of the text decides.
  eStringParserGeneric(const eString& text, const eList& delimiter_strings);
  virtual ~eStringParserGeneric() = default;

  // Moves to the next token.
  void Parse();
  // The current token, zero-terminated, in the thread's token buffer; null
  // when there is none.
  const C* GetToken() const;
  // Length of the current token in characters (0 when there is none).
  size_t GetTokenLength() const;

 private:
  size_t FindDelimiter();

  eString text_;
  size_t cursor_ = 0;
  size_t token_start_ = 0;
  size_t end_ = 0;
  eString delimiter_chars_;
  eList delimiter_strings_;
  size_t token_length_ = 0;
};

extern template class eStringParserGeneric<char>;
extern template class eStringParserGeneric<wchar_t>;

class eStringParser : public eStringParserGeneric<char> {
 public:
  using eStringParserGeneric<char>::eStringParserGeneric;
};

class eStringParserW : public eStringParserGeneric<wchar_t> {
 public:
  using eStringParserGeneric<wchar_t>::eStringParserGeneric;
};

// Appends every token of `text` to `target`, splitting at the delimiter
// strings or at the delimiter characters.
void Split(const std::string& text, eStrings& target, const eStrings& delimiter_strings);
void Split(const std::string& text, eStrings& target, const char* delimiter_chars);
void Split(const std::wstring& text, eStringsW& target, const eStringsW& delimiter_strings);
void Split(const std::wstring& text, eStringsW& target, const wchar_t* delimiter_chars);
