// E-mail addresses as the service protocol compares them.
//
// The check is deliberately loose: an address is valid when it has an "@"
// with a "." somewhere after it; nothing else is examined. Two addresses are
// equal when they match without regard to case and their local parts match
// exactly (the domain is case-insensitive, the local part is not).
//
//   xBase::eEmailAddress a("Jo@Example.org");
//   a.IsEqual(xBase::eEmailAddress("Jo@example.ORG"));  // true
//   a.IsEqual(xBase::eEmailAddress("jo@example.org"));  // false
#pragma once

#include <string>

namespace xBase {

// False for an empty text or one without "@"; otherwise true when a "."
// occurs at or after the first "@".
bool IsValidEmail(const std::string& text);

class eEmailAddress {
 public:
  eEmailAddress() = default;
  // `address` = the text; when it is valid, the local part and the domain
  // are the texts before and after its first "@" (otherwise both empty).
  explicit eEmailAddress(const std::string& text);
  eEmailAddress(const eEmailAddress&) = default;
  eEmailAddress& operator=(const eEmailAddress&) = default;
  virtual ~eEmailAddress() = default;

  // IsValidEmail of the address.
  bool IsValid() const;
  // The addresses are equal ignoring case and the local parts byte for byte.
  bool IsEqual(const eEmailAddress& other) const;
  // The address equals `text` ignoring case.
  bool IsEqual(const std::string& text) const;
  // The address is not empty.
  bool IsSet() const;

  std::string address;    // the whole text given
  std::string localPart;  // before the first "@"
  std::string domain;     // after the first "@"
};

}  // namespace xBase
