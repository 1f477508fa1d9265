/*
 * Implements the checks and log texts of the mail model. The address checks build on each other:
 * IsEnvelopeAddress uses HasControlCharacter, and eEmailMessage::IsValid applies IsEnvelopeAddress
 * to the sender and the recipient lists. The ToString methods nest the same way, a container
 * passing its vectors to ListText, which calls ToString on each item. Nothing here keeps state
 * between calls.
 */
#include "zvk_email_base/email_model.h"

#include <utility>

namespace xEmail {

bool IsEmailAddress(std::string_view text) {
  const size_t at = text.find('@');
  // Only the first at sign counts: "a@@b" has at = 1 and size 4, so it passes, while "a@" fails
  // because 1 + 1 is not below 2.
  return at != std::string_view::npos && at > 0 && at + 1 < text.size();
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and compare below 0x20;
    // the cast keeps it at 195.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

bool IsLineSafeSecret(std::string_view secret) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
  // would end before it.
  return secret.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsEnvelopeAddress(std::string_view address) {
  // Angle brackets are not control characters, so they need a search of their own. No at sign is
  // required: "plain" passes.
  return !address.empty() && !HasControlCharacter(address) &&
         address.find_first_of("<>") == std::string_view::npos;
}

eEmailBox::eEmailBox(std::string name_, std::string address_)
    : name(std::move(name_)), address(std::move(address_)) {}

void eEmailBox::Clear() {
  name.clear();
  address.clear();
}

std::string eEmailBox::ToString() const { return "name/" + name + ", address/" + address; }

eEmailGroup::eEmailGroup(std::string name_, std::vector<eEmailBox> addresses_)
    : name(std::move(name_)), addresses(std::move(addresses_)) {}

std::string eEmailGroup::ToString() const {
  return "name/" + name + ", addresses/(" + ListText(addresses) + ")";
}

eHeaderProperty::eHeaderProperty(std::string name_, std::string value_)
    : name(std::move(name_)), value(std::move(value_)) {}

std::string eHeaderProperty::ToString() const { return "name/" + name + " , value/" + value; }

std::string eInlineAttach::ToString() const {
  return "name/" + name + ", attach/" + attach + ", contentId/" + contentId +
         ", size/" + std::to_string(size);
}

bool eEmailMessage::IsValid() const {
  // Emptiness fails this check too, so a default-constructed message is invalid.
  if (!IsEnvelopeAddress(from.address)) return false;
  for (const eEmailBox& box : to) {
    if (!IsEnvelopeAddress(box.address)) return false;
  }
  // An empty Cc or Bcc address is left to the service; one that would
  // change the envelope is not.
  for (const std::vector<eEmailBox>* boxes : {&cc, &bcc}) {
    for (const eEmailBox& box : *boxes) {
      // HasAddress comes first because IsEnvelopeAddress rejects an empty address, which is
      // allowed in these two lists.
      if (box.HasAddress() && !IsEnvelopeAddress(box.address)) return false;
    }
  }
  return true;
}

std::string eEmailMessage::ToString() const {
  return "from/" + from.ToString() + ", to/" + ListText(to) + ", cc/" + ListText(cc) +
         ", bcc/" + ListText(bcc) + ", header_properties/" + ListText(header_properties) +
         ", subject/" + subject + ", text/" + text + ", attaches/" + ListText(attaches) +
         ", is_html/" + (is_html ? "1" : "0") +
         ", priority/" + std::to_string(static_cast<int>(priority)) + ", char_set/" + char_set;
}

std::string eEmailHeader::ToString() const {
  // message_id, references and in_reply_to are left out of the log text.
  return "subject/" + subject + ", from/" + ListText(from) + ", to/" + ListText(to) +
         ", cc/" + ListText(cc) + ", bcc/" + ListText(bcc) +
         ", origDate/" + std::to_string(origDate);
}

uint32_t EmailFlagMask(std::string_view name) {
  struct Entry {
    std::string_view name;
    uint32_t mask;
  };
  static constexpr Entry kFlags[] = {
      {"seen", xEmailFlag::seen},       {"answered", xEmailFlag::answered},
      {"flagged", xEmailFlag::flagged}, {"deleted", xEmailFlag::deleted},
      {"draft", xEmailFlag::draft},     {"recent", xEmailFlag::recent},
  };
  for (const Entry& entry : kFlags) {
    if (entry.name == name) return entry.mask;
  }
  // No entry has the mask 0, so 0 marks an unknown name and adds nothing when OR-ed into a set.
  return 0;
}

eEmailDesc::eEmailDesc(std::string id_, eEmailFlags flags_) : id(std::move(id_)), flags(flags_) {}

ePhoneNumber::ePhoneNumber(std::string name_, std::string phonenumber_)
    : name(std::move(name_)), phonenumber(std::move(phonenumber_)) {}

void ePhoneNumber::Clear() {
  name.clear();
  phonenumber.clear();
}

std::string ePhoneNumber::ToString() const {
  return "name/" + name + ", phonenumber/" + phonenumber;
}

void eContact::Clear() {
  display_name.clear();
  addresses.clear();
  phone_numbers.clear();
}

std::string eContact::ToString() const {
  return "display_name/" + display_name + ", addresses/" + ListText(addresses) +
         ", phone_numbers/" + ListText(phone_numbers);
}

}  // namespace xEmail
