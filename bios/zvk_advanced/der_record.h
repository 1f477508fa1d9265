// DER records, arrays and encrypted records.
//
// A record is one constructed DER element whose content is a run of field
// elements tagged by field number; an array is a record whose content is a
// run of item records; an encrypted record is a record whose content travels
// encrypted by the connection's channel cipher. Every protocol message is
// such a record (the message base derives from eASNTranslatorCrypted), and so
// is every nested value type of the protocol.
//
// Layout:
//  - a primitive field is a CONTEXT primitive element, tag = field number;
//  - a nested record or array is a constructed element of its own class type
//    (CONTEXT by default) with the field number as tag; the parent sets the
//    nested record's class id to the field number in its PrepareWrite;
//  - an array item is a UNIVERSAL constructed SEQUENCE (tag 16, 0x30);
//  - a message is an APPLICATION constructed element tagged by its type.
// Fields may arrive in any order and any field may be absent; an absent field
// keeps the value it had before reading.
//
// A record class writes its fields in WriteFields and accepts them by tag in
// ReadField:
//
//   class ePoint : public xDer::eASNConstruct {
//    public:
//     int32_t x = 0;
//     std::string name;
//     void WriteFields(IO::eStream& s) override {
//       xDer::eInt32(x, 0).Encode(s);
//       xDer::eString(name, 1).Encode(s);
//     }
//     int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n,
//                   uint32_t& consumed, uint32_t total) override {
//       switch (h.GetTag()) {
//         case 0: return xDer::DecodeInto<xDer::eInt32>(x, d, n, consumed);
//         case 1: return xDer::DecodeInto<xDer::eString>(name, d, n, consumed);
//       }
//       return -1;
//     }
//   };
//
// Reading is bounded for outside input: a field is decoded within its
// record's end and never past it; nesting deeper than "zvk_der_maxDepth" (64)
// and arrays without a limit of their own holding more than
// "zvk_der_maxArrayItems" (1,000,000) items read as -1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zvk_advanced/der.h"

class eStrings;

namespace xCrypt {
class eECIES;
}

namespace xDer {

// Deepest nesting of records accepted on reading ("zvk_der_maxDepth").
int MaxDepth();
// Most items an array without a limit of its own accepts on reading
// ("zvk_der_maxArrayItems").
int MaxArrayItems();

// True when `class_type` is one of the four DER classes (the class-name
// table: 0 "UNIVERSAL", 64 "APPLICATION", 128 "CONTEXT", 192 "PRIVATE").
bool IsClassTypePresent(int class_type);
// The name of a class type ("INVALID" for the largest int,
// "UNKNOWN_ENUM_ITEM" for a value not in the table).
const char* ClassTypeName(int class_type);
// The class type of a name, compared byte for byte; the largest int when
// absent.
int ClassTypeValue(const std::string& name);
bool IsClassTypeNamePresent(const std::string& name);

// Base of every DER record.
class eASNTranslator {
 public:
  explicit eASNTranslator(int class_id = -1, int class_type = CONTEXT);
  virtual ~eASNTranslator();

  // Encodes the whole element (header, then the body WriteBody gives).
  virtual void Write(IO::eStream& stream);
  // Decodes the element at `data` whose full size `total` (header length +
  // content length) the caller knows from its header: 1 done (consumed =
  // total), 0 more bytes needed (total > available), -1 error. The decoded
  // class, tag and constructed bit are not compared with the record's own.
  virtual int Read(const uint8_t* data, uint32_t available, uint32_t& consumed, uint32_t total);
  // "[asn.t: class_id/%1%, class_t/%2%]".
  virtual std::string ToString() const;
  // True when the class type is one of the four DER classes.
  virtual bool IsValid() const;
  // Hook run before the fields are written (sets nested class ids).
  virtual void PrepareWrite();
  // Writes the field elements.
  virtual void WriteFields(IO::eStream& stream);
  // PrepareWrite, WriteFields, then seeks the stream to 0.
  virtual void WriteBody(IO::eStream& stream);
  // Reads the field elements between `position` and `end` (never past
  // `end`); on 1, position = end.
  virtual int ReadBody(const uint8_t* data, uint32_t available, uint32_t& position, uint32_t end);
  // Decodes one field element whose header is `header` and whose full size
  // is `total`; -1 for a tag the record does not know.
  virtual int ReadField(const eValue& header, const uint8_t* data, uint32_t available,
                        uint32_t& consumed, uint32_t total);

  int GetClassId() const { return class_id_; }
  void SetClassId(int class_id) { class_id_ = class_id; }
  int GetClassType() const { return class_type_; }
  void SetClassType(int class_type) { class_type_ = class_type; }

  // Convenience: encodes the element into a new byte string.
  std::string WriteToString();
  // Convenience: decodes the one element at the start of `bytes` (reads its
  // header to learn its size first); 1, 0 or -1 as Read.
  int ReadFrom(const void* bytes, size_t n, uint32_t* consumed = nullptr);

 protected:
  // Writes the record's own header for a content of `length` bytes; false
  // (after the warning) for a class type that cannot be written.
  bool WriteHeader(IO::eStream& stream, uint32_t length) const;

  int class_id_;
  int class_type_;
};

// Base of the field records of the protocol; adds nothing.
class eASNConstruct : public eASNTranslator {
 public:
  explicit eASNConstruct(int class_id = -1, int class_type = CONTEXT)
      : eASNTranslator(class_id, class_type) {}
};

// A record whose content is encrypted by a channel cipher when one is set
// (the cipher is not owned). The header stays in clear; its length counts
// the ciphertext (the cipher's output for the field elements: ciphertext,
// then the authentication tag). An empty content is never encrypted.
class eASNTranslatorCrypted : public eASNTranslator {
 public:
  explicit eASNTranslatorCrypted(int class_id = -1, int class_type = CONTEXT)
      : eASNTranslator(class_id, class_type) {}

  void SetCipher(xCrypt::eECIES* cipher) { cipher_ = cipher; }
  xCrypt::eECIES* GetCipher() const { return cipher_; }

  // With a cipher: the header, then the content encrypted straight into the
  // stream (no copy of the ciphertext); without one as the base.
  void Write(IO::eStream& stream) override;
  void WriteBody(IO::eStream& stream) override;
  // With a cipher and a non-empty content: verifies and decrypts it (-1 when
  // that fails), then reads the plaintext fields.
  int ReadBody(const uint8_t* data, uint32_t available, uint32_t& position, uint32_t end) override;

 private:
  xCrypt::eECIES* cipher_ = nullptr;
};

// A record whose content is a run of item records (UNIVERSAL SEQUENCEs). It
// owns its items. Limit -1 means none of its own.
class eASNArray : public eASNConstruct {
 public:
  explicit eASNArray(int limit = -1);
  // Copies delete the target's items, take the source's limit, and copy every
  // item by writing it and reading it back into a new item.
  eASNArray(const eASNArray& other);
  eASNArray& operator=(const eASNArray& other);
  ~eASNArray() override;

  // A new empty item (each array class).
  virtual eASNTranslator* CreateItem() const = 0;

  // Creates an item and appends it; null when the limit is reached.
  eASNTranslator* AddItem();
  // Deletes all items.
  void Clear();

  size_t GetSize() const { return items_.size(); }
  eASNTranslator* GetItem(size_t i) const { return items_[i].get(); }
  int GetLimit() const { return limit_; }
  void SetLimit(int limit) { limit_ = limit; }

  // "[size/%1%, limit/%2%][items: " + "IT{item}" per item + " ]".
  std::string ToString() const override;
  // True when every item is valid; an empty array is valid.
  bool IsValid() const override;
  // Every item becomes UNIVERSAL 16.
  void PrepareWrite() override;
  void WriteFields(IO::eStream& stream) override;
  // The tag is ignored: -1 when the limit is reached, else one item is read.
  int ReadField(const eValue& header, const uint8_t* data, uint32_t available, uint32_t& consumed,
                uint32_t total) override;

 protected:
  // Appends an item (taking ownership).
  void Append(eASNTranslator* item);

 private:
  void CopyFrom(const eASNArray& other);

  std::vector<std::unique_ptr<eASNTranslator>> items_;
  int limit_;
};

// An array whose items are records of type T (default-constructible).
template <class T>
class eASNArrayOf : public eASNArray {
 public:
  explicit eASNArrayOf(int limit = -1) : eASNArray(limit) {}
  eASNTranslator* CreateItem() const override { return new T; }
  T* Item(size_t i) const { return static_cast<T*>(GetItem(i)); }
  T* Add() { return static_cast<T*>(AddItem()); }
};

// A record with one text, field 0 (an eString).
class eASNFieldString : public eASNConstruct {
 public:
  eASNFieldString() = default;
  explicit eASNFieldString(const std::string& text) : value(text) {}
  // "(value/%1%)".
  std::string ToString() const override;
  void WriteFields(IO::eStream& stream) override;
  // Accepts tag 0 only.
  int ReadField(const eValue& header, const uint8_t* data, uint32_t available, uint32_t& consumed,
                uint32_t total) override;

  std::string value;
};

// An array of texts.
class eASNArrayString : public eASNArrayOf<eASNFieldString> {
 public:
  explicit eASNArrayString(int limit = -1) : eASNArrayOf<eASNFieldString>(limit) {}
  // Appends one item per text of the list, stopping at the limit.
  void FromStrings(const eStrings& list);
  // Adds every item's text to the list.
  void ToStrings(eStrings& list) const;
};

// A record with one int32, field 0.
class eASNFieldInt32 : public eASNConstruct {
 public:
  eASNFieldInt32() = default;
  explicit eASNFieldInt32(int32_t v) : value(v) {}
  // "(value/%1%)".
  std::string ToString() const override;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const eValue& header, const uint8_t* data, uint32_t available, uint32_t& consumed,
                uint32_t total) override;

  int32_t value = 0;
};

// An array of int32 values.
class eASNArrayInt32 : public eASNArrayOf<eASNFieldInt32> {
 public:
  explicit eASNArrayInt32(int limit = -1) : eASNArrayOf<eASNFieldInt32>(limit) {}
};

// A choice: the choice id (field 0, int32) and one alternative record
// (field 1) that the choice class creates for the id.
class eASNChoice : public eASNConstruct {
 public:
  eASNChoice() = default;
  eASNChoice(const eASNChoice&) = delete;
  eASNChoice& operator=(const eASNChoice&) = delete;
  ~eASNChoice() override;

  // Deletes the alternative, then creates one for the current choice id.
  virtual void Reset();
  // A new alternative for the current choice id, or null (each choice class).
  virtual eASNTranslator* CreateAlternative() = 0;
  // Deletes the alternative.
  virtual void ClearChoice();

  int32_t GetChoice() const { return choice_; }
  void SetChoice(int32_t choice) { choice_ = choice; }
  eASNTranslator* GetAlternative() const { return alternative_.get(); }

  // "choice/%1%, data/%2%" with the alternative's text or "NULL".
  std::string ToString() const override;
  void PrepareWrite() override;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const eValue& header, const uint8_t* data, uint32_t available, uint32_t& consumed,
                uint32_t total) override;

 private:
  int32_t choice_ = 0;
  std::unique_ptr<eASNTranslator> alternative_;
};

}  // namespace xDer
