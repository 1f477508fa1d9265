// DER arrays, the one-field records (text, int32) and choices.

#include <string>

#include "zvk_advanced/der_record.h"
#include "zvk_io/stream_memory.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/strings.h"

namespace xDer {

// ---- eASNArray ------------------------------------------------------------

eASNArray::eASNArray(int limit) : limit_(limit) {}

// The limit is set twice, here and again in CopyFrom, which assignment uses too.
eASNArray::eASNArray(const eASNArray& other) : eASNConstruct(other), limit_(other.limit_) {
  CopyFrom(other);
}

eASNArray& eASNArray::operator=(const eASNArray& other) {
  // CopyFrom clears this array before it reads the other one, so without this check a
  // self-assignment would lose the items.
  if (this == &other) return *this;
  eASNConstruct::operator=(other);
  CopyFrom(other);
  return *this;
}

eASNArray::~eASNArray() = default;

// Replaces the items and takes over the limit. New items come from other.CreateItem(), because
// during copy construction a virtual call on this object would not yet reach the derived class.
// Where CreateItem gives null, that item is left out.
void eASNArray::CopyFrom(const eASNArray& other) {
  Clear();
  limit_ = other.limit_;
  for (const auto& source : other.items_) {
    std::unique_ptr<eASNTranslator> item(other.CreateItem());
    if (!item) continue;
    // Copies go through the encoding, so every item class copies itself
    // without a copy operation of its own.
    IO::eMemoryStream_t bytes(256);
    source->Write(bytes);
    item->ReadFrom(bytes.GetBuffer(), bytes.GetSize());
    items_.push_back(std::move(item));
  }
}

// The array owns the new item; the caller gets a borrowed pointer that dies with it. A negative
// limit means none. With a limit of 2 the third call returns null before anything is created, and
// with 0 the first call does.
eASNTranslator* eASNArray::AddItem() {
  if (limit_ >= 0 && items_.size() >= static_cast<size_t>(limit_)) return nullptr;
  eASNTranslator* item = CreateItem();
  if (item != nullptr) items_.emplace_back(item);
  return item;
}

// Takes ownership, so the item must come from new and the caller must not delete it. Null is
// ignored, and the limit is not consulted.
void eASNArray::Append(eASNTranslator* item) {
  if (item != nullptr) items_.emplace_back(item);
}

void eASNArray::Clear() { items_.clear(); }

std::string eASNArray::ToString() const {
  // The limit is printed as unsigned, so a limit of -1 shows as 4294967295.
  std::string text = format("[size/%1%, limit/%2%][items: ") %
                     static_cast<unsigned>(items_.size()) % static_cast<unsigned>(limit_);
  for (const auto& item : items_) {
    text += "IT{";
    text += item->ToString();
    text += "}";
  }
  text += " ]";
  return text;
}

// An empty array is valid; otherwise a single invalid item makes the whole array invalid.
bool eASNArray::IsValid() const {
  for (size_t i = items_.size(); i-- > 0;) {
    if (!items_[i]->IsValid()) return false;
  }
  return true;
}

// Gives the items one common identifier, replacing whatever they were created with. It must run
// before WriteFields, since an item's header is built from these two values.
void eASNArray::PrepareWrite() {
  for (auto& item : items_) {
    item->SetClassId(16);
    item->SetClassType(UNIVERSAL);
  }
}

void eASNArray::WriteFields(IO::eStream& stream) {
  for (auto& item : items_) item->Write(stream);
}

int eASNArray::ReadField(const eValue& header, const uint8_t* data, uint32_t available,
                         uint32_t& consumed, uint32_t total) {
  // Without a limit of its own, an array read from outside input still stops
  // at the configured number of items.
  const int limit = limit_ >= 0 ? limit_ : MaxArrayItems();
  // Items already held count as well: with a limit of 2 the third one is refused. A negative
  // configured maximum refuses even the first.
  if (limit < 0 || items_.size() >= static_cast<size_t>(limit)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("DER array holds more than %1% items") % limit);
    return kError;
  }
  std::unique_ptr<eASNTranslator> item(CreateItem());
  if (!item) return kError;
  const int result = item->Read(data, available, consumed, total);
  // Only a completely read item joins the array; after a failure the unique_ptr frees it, while
  // the items read earlier stay.
  if (result == kDone) items_.push_back(std::move(item));
  return result;
}

// ---- eASNFieldString / eASNArrayString -------------------------------------

std::string eASNFieldString::ToString() const { return format("(value/%1%)") % value; }

void eASNFieldString::WriteFields(IO::eStream& stream) { eString(value, 0).Encode(stream); }

int eASNFieldString::ReadField(const eValue& header, const uint8_t* data, uint32_t available,
                               uint32_t& consumed, uint32_t total) {
  if (header.GetTag() != 0) return kError;
  return DecodeInto<eString>(value, data, available, consumed);
}

void eASNArrayString::FromStrings(const eStrings& list) {
  for (const std::string& text : list) {
    eASNFieldString* item = Add();
    // A null from Add ends the loop, so the remaining texts are left out without a warning.
    if (item == nullptr) break;
    item->value = text;
  }
}

// Adds to the list without clearing it, so texts the caller already had there stay.
void eASNArrayString::ToStrings(eStrings& list) const {
  for (size_t i = 0; i < GetSize(); ++i) list.Add(Item(i)->value);
}

// ---- eASNFieldInt32 -------------------------------------------------------

std::string eASNFieldInt32::ToString() const { return format("(value/%1%)") % value; }

void eASNFieldInt32::WriteFields(IO::eStream& stream) { eInt32(value, 0).Encode(stream); }

int eASNFieldInt32::ReadField(const eValue& header, const uint8_t* data, uint32_t available,
                              uint32_t& consumed, uint32_t total) {
  if (header.GetTag() != 0) return kError;
  return DecodeInto<eInt32>(value, data, available, consumed);
}

// ---- eASNChoice -----------------------------------------------------------

eASNChoice::~eASNChoice() = default;

// Frees the old alternative and asks the derived class for a new one, which may be null.
void eASNChoice::Reset() {
  ClearChoice();
  alternative_.reset(CreateAlternative());
}

// Only the alternative goes; choice_ keeps its number.
void eASNChoice::ClearChoice() { alternative_.reset(); }

std::string eASNChoice::ToString() const {
  return format("choice/%1%, data/%2%") % choice_ %
         (alternative_ ? alternative_->ToString() : std::string("NULL"));
}

void eASNChoice::PrepareWrite() {
  if (alternative_) alternative_->SetClassId(1);
}

void eASNChoice::WriteFields(IO::eStream& stream) {
  // The number goes first, so that a reader already has choice_ when field 1 makes it call
  // CreateAlternative. Without an alternative the record holds the number alone.
  eInt32(choice_, 0).Encode(stream);
  if (alternative_) alternative_->Write(stream);
}

int eASNChoice::ReadField(const eValue& header, const uint8_t* data, uint32_t available,
                          uint32_t& consumed, uint32_t total) {
  switch (header.GetTag()) {
    case 0:
      return DecodeInto<eInt32>(choice_, data, available, consumed);
    case 1:
      if (!alternative_) alternative_.reset(CreateAlternative());
      // No object could be made for this choice, so its data cannot be interpreted and the record
      // is refused.
      if (!alternative_) return kError;
      return alternative_->Read(data, available, consumed, total);
  }
  return kError;
}

}  // namespace xDer
