// The mail model: the value types that every mail service (IMAP/SMTP,
// Microsoft Graph, Gmail, Exchange Web Services), the e-mail core and the
// cryptomail code exchange.
//
// An outgoing message is an `eEmailMessage` (addresses as `eEmailBox`, extra
// header lines as `eHeaderProperty`, inline images as `eInlineAttach`); a
// received message is described by its `eEmailHeader` (addresses grouped as
// `eEmailGroup`) and, as a search hit, by an `eEmailDesc` with its flags;
// address-book entries are `eContact` with `ePhoneNumber`s. The folder tree is
// in email_folder.h.
//
// The types are plain values: copies share nothing. Texts are byte strings
// (UTF-8 as received or given); nothing here converts or checks encodings.
// Times are signed seconds since 1970-01-01 UTC, 0 meaning "not set".
// `ToString` gives the fixed log text of each type; a list is written in the
// list form "size/N" or "size/N, items/(a, b)" (ListText).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zvk_email_base/email_enums.h"

namespace xEmail {

// True when `text` holds "@" with a non-empty part before the first at sign
// and a non-empty part after it (which may hold further at signs).
bool IsEmailAddress(std::string_view text);

// True when `text` holds a control character (a byte below 0x20, or 0x7F).
// Text that goes into a protocol line (an SMTP envelope, an IMAP command, an
// HTTP header) must hold none: a CR/LF there would end the line and start a
// command of the sender's choosing.
bool HasControlCharacter(std::string_view text);

// True when a password or token may go into a protocol line: it holds no
// CR, LF or NUL (any other byte may be part of a password; IMAP quoted
// strings and SASL carry it).
bool IsLineSafeSecret(std::string_view secret);

// True when `address` can stand in an SMTP envelope ("MAIL FROM:<...>",
// "RCPT TO:<...>") as it is: not empty, no control character and no angle
// bracket (which would close the path and add parameters of its own).
bool IsEnvelopeAddress(std::string_view address);

// One mail address with its display name.
class eEmailBox {
 public:
  eEmailBox() = default;
  eEmailBox(std::string name, std::string address);
  virtual ~eEmailBox() = default;
  eEmailBox(const eEmailBox&) = default;
  eEmailBox& operator=(const eEmailBox&) = default;

  bool HasAddress() const { return !address.empty(); }
  void Clear();
  // "name/%1%, address/%2%"
  std::string ToString() const;

  std::string name;
  std::string address;
};

// A named group of addresses (an RFC 5322 group, or one address wrapped in a
// group with an empty name).
class eEmailGroup {
 public:
  eEmailGroup() = default;
  eEmailGroup(std::string name, std::vector<eEmailBox> addresses);
  virtual ~eEmailGroup() = default;
  eEmailGroup(const eEmailGroup&) = default;
  eEmailGroup& operator=(const eEmailGroup&) = default;

  // "name/%1%, addresses/(%2%)" with the list form of the addresses.
  std::string ToString() const;

  std::string name;
  std::vector<eEmailBox> addresses;
};

// One extra header line of an outgoing message; also the header condition of
// a search filter.
class eHeaderProperty {
 public:
  eHeaderProperty() = default;
  eHeaderProperty(std::string name, std::string value);
  virtual ~eHeaderProperty() = default;
  eHeaderProperty(const eHeaderProperty&) = default;
  eHeaderProperty& operator=(const eHeaderProperty&) = default;

  // "name/<name> , value/<value>" (with the blank before the comma).
  std::string ToString() const;

  std::string name;
  std::string value;
};

// One inline part of an outgoing message: an image that the HTML body refers
// to by its content id. `attach` is the content in base64, written unchanged
// by the MIME encoder.
struct eInlineAttach {
  // "name/%1%, attach/%2%, contentId/%3%, size/%4%"
  std::string ToString() const;

  std::string name;
  std::string attach;
  std::string contentId;
  uint32_t size = 0;
};

// An outgoing message, handed to a sender control.
class eEmailMessage {
 public:
  eEmailMessage() = default;
  virtual ~eEmailMessage() = default;
  eEmailMessage(const eEmailMessage&) = default;
  eEmailMessage& operator=(const eEmailMessage&) = default;

  // True when `from` has an address and every box of `to` has one (an empty
  // `to` passes; empty `cc` and `bcc` addresses are not looked at), and no
  // address of `from`, `to`, `cc` or `bcc` holds a control character or an
  // angle bracket (IsEnvelopeAddress). Sender controls refuse a message that
  // is not valid.
  bool IsValid() const;
  // "from/%1%, to/%2%, cc/%3%, bcc/%4%, header_properties/%5%, subject/%6%,
  // text/%7%, attaches/%8%, is_html/%9%, priority/%10%, char_set/%11%"
  std::string ToString() const;

  eEmailBox from;
  std::vector<eEmailBox> to;
  std::vector<eEmailBox> cc;
  std::vector<eEmailBox> bcc;
  std::vector<eHeaderProperty> header_properties;
  std::string subject;
  std::string text;
  std::vector<eInlineAttach> attaches;
  bool is_html = false;
  // 0 high, 1 normal, 2 low; any other value is written as normal.
  ePriority priority = PRIORITY_NORMAL;
  std::string char_set;
};

// The header of a received message.
class eEmailHeader {
 public:
  eEmailHeader() = default;
  virtual ~eEmailHeader() = default;
  eEmailHeader(const eEmailHeader&) = default;
  eEmailHeader& operator=(const eEmailHeader&) = default;

  // "subject/%1%, from/%2%, to/%3%, cc/%4%, bcc/%5%, origDate/%6%"
  std::string ToString() const;

  std::string subject;
  std::vector<eEmailBox> from;
  std::vector<eEmailGroup> to;
  std::vector<eEmailGroup> cc;
  std::vector<eEmailGroup> bcc;
  std::vector<std::string> references;   // message ids of References, in order
  std::vector<std::string> in_reply_to;  // message ids of In-Reply-To
  std::string message_id;
  int64_t origDate = 0;                  // the Date field in UTC; 0 when absent
};

// The flags of a received message: a 64-bit set whose named bits are 32-bit
// masks. A set is built by OR-ing the masks as 32 bits and widening the result
// with sign extension (WidenFlags), so the upper half repeats bit 31.
using eEmailFlags = uint64_t;

namespace xEmailFlag {
inline constexpr uint32_t seen = 0x80000000u;
inline constexpr uint32_t answered = 0x40000000u;
inline constexpr uint32_t flagged = 0x20000000u;
inline constexpr uint32_t deleted = 0x10000000u;
inline constexpr uint32_t draft = 0x08000000u;
inline constexpr uint32_t recent = 0x04000000u;
}  // namespace xEmailFlag

// The mask of a message flag named as the IMAP flag without its backslash, in
// lower case ("seen", "answered", ...); 0 for an unknown name.
uint32_t EmailFlagMask(std::string_view lower_case_name);

// A 32-bit OR of flag masks widened to a 64-bit set with sign extension.
inline uint64_t WidenFlags(uint32_t masks) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(masks)));
}

// One hit of an e-mail search: the message's id within its folder as the
// service gives it (for IMAP the sequence number in decimal) and its flags.
struct eEmailDesc {
  eEmailDesc() = default;
  eEmailDesc(std::string id, eEmailFlags flags);
  virtual ~eEmailDesc() = default;
  eEmailDesc(const eEmailDesc&) = default;
  eEmailDesc& operator=(const eEmailDesc&) = default;

  std::string id;
  eEmailFlags flags = 0;
};

// One phone number of an address-book entry.
class ePhoneNumber {
 public:
  ePhoneNumber() = default;
  ePhoneNumber(std::string name, std::string phonenumber);
  virtual ~ePhoneNumber() = default;
  ePhoneNumber(const ePhoneNumber&) = default;
  ePhoneNumber& operator=(const ePhoneNumber&) = default;

  void Clear();
  // "name/%1%, phonenumber/%2%"
  std::string ToString() const;

  std::string name;         // the number's label as the service gives it
  std::string phonenumber;
};

// One address-book entry.
class eContact {
 public:
  eContact() = default;
  virtual ~eContact() = default;
  eContact(const eContact&) = default;
  eContact& operator=(const eContact&) = default;

  void Clear();
  // "display_name/%1%, addresses/%2%, phone_numbers/%3%"
  std::string ToString() const;

  std::string display_name;
  std::vector<eEmailBox> addresses;
  std::vector<ePhoneNumber> phone_numbers;
};

// The list form of a list of values with a ToString: "size/N" for an empty
// list, otherwise "size/N, items/(" + the texts joined by ", " + ")".
template <class T>
std::string ListText(const std::vector<T>& items) {
  std::string text = "size/" + std::to_string(items.size());
  if (items.empty()) return text;
  text += ", items/(";
  bool first = true;
  for (const T& item : items) {
    if (!first) text += ", ";
    first = false;
    text += item.ToString();
  }
  text += ')';
  return text;
}

}  // namespace xEmail
