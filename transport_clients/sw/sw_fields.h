// The field scheme of the main-service messages: each message (and each
// record of its own) describes its fields once, as a list, and one writer,
// one reader and one log writer serve every message from that list.
//
// A field list is one line per field, in field-number order (numbers start
// at 0 and have no gaps):
//
//   ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
//                 (xBase::eResourceCreateResult, result, kUnsetEnum, kFieldPlain),
//                 (std::string, resourceServerKeyPart, "", kFieldSealed | kFieldPresence),
//                 (xTransport::eMDAddressees, addressees, kNewRecord, kFieldBracketed))
//
// Each entry is (C++ type, member name, initial value, flags). The macro
// declares the public members with their initial values and a VisitFields
// that walks them in order; the member name is also the field's name in the
// log text, so adding or renaming a field changes one line. The C++ type
// picks the wire kind:
//
//   int32_t                 int32      CONTEXT primitive INTEGER (der.h eInt32)
//   protocol enumeration    enum       the value as an int32
//   uint64_t                time       unsigned INTEGER, fewest bytes (eInt64)
//   uint32_t                size       the same, zero-extended; low 32 bits read
//   bool                    bool       FF / 00; any non-zero byte reads true
//   std::string             string     the bytes unchanged
//   a DER record or array   record     constructed CONTEXT element tagged by
//                                      the field number, coded by the record
//
// Every field is always written; a field that is absent on reading keeps
// its value; a tag that is not in the list fails the read.
//
// The flags say how the log text shows a field and what it carries:
//   kFieldQuoted     name/"value"
//   kFieldBracketed  name/(value)
//   kFieldPresence   name/1 or name/0: keys and hashes never show their value
//   kFieldSealed     RSA-OAEP ciphertext in lower-case hex under the peer's
//                    key of this connection (sw_field_crypto.h seals/opens it)
//   kFieldSessionKey a sealed transfer key: opened, it must hold 32 bytes
//   kFieldRequiredOnSuccess  a success answer is unusable without it
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "zvk_advanced/der_record.h"
#include "base/enum_name_map.h"

namespace IO {
class eStream;
}

namespace xTransportClientSW {

// Field flags (bits).
enum eFieldFlags : unsigned {
  kFieldPlain = 0,
  kFieldQuoted = 1u << 0,
  kFieldBracketed = 1u << 1,
  kFieldPresence = 1u << 2,
  kFieldSealed = 1u << 3,
  kFieldSessionKey = 1u << 4,
  kFieldRequiredOnSuccess = 1u << 5,
};

// The wire kinds of fields.
enum class eFieldKind { INT32, ENUM, TIME, SIZE, BOOL, STRING, RECORD };

// The initial value of an enumeration field: the reserved invalid value
// (the largest int, printed "INVALID").
struct eUnsetEnum {
  template <xBase::ProtocolEnum E>
  constexpr operator E() const {  // NOLINT: converts to every enumeration
    return xBase::InvalidEnum<E>();
  }
};
inline constexpr eUnsetEnum kUnsetEnum{};

// The initial value of a record field: a new empty record.
struct eNewRecord {
  template <class R>
    requires std::is_base_of_v<xDer::eASNTranslator, R>
  operator R() const {  // NOLINT: converts to every record
    return R();
  }
};
inline constexpr eNewRecord kNewRecord{};

// A field's place in its list.
struct eFieldInfo {
  int number = 0;
  const char* name = "";
  unsigned flags = 0;
  bool Has(unsigned flag) const { return (flags & flag) != 0; }
};

// An enumeration member seen as its int32 value, with its name map.
class eEnumRef {
 public:
  template <xBase::ProtocolEnum E>
  explicit eEnumRef(E& value)
      : value_(&value), get_(&GetAs<E>), set_(&SetAs<E>), names_(&NamesOf<E>) {}

  int32_t Get() const { return get_(value_); }
  void Set(int32_t v) const { set_(value_, v); }
  // The value's name ("INVALID", "UNKNOWN_ENUM_ITEM" or the name).
  const char* Name() const { return names_().GetValueName(Get()); }
  // A named value other than the largest int.
  bool IsValid() const { return names_().IsValidValue(Get()); }
  const xBase::eEnumNameMapBase& Names() const { return names_(); }

 private:
  template <class E>
  static int32_t GetAs(const void* p) {
    return static_cast<int32_t>(*static_cast<const E*>(p));
  }
  template <class E>
  static void SetAs(void* p, int32_t v) {
    *static_cast<E*>(p) = static_cast<E>(v);
  }
  template <class E>
  static const xBase::eEnumNameMapBase& NamesOf() {
    return xBase::eEnumTraits<E>::eNames::Instance();
  }

  void* value_;
  int32_t (*get_)(const void*);
  void (*set_)(void*, int32_t);
  const xBase::eEnumNameMapBase& (*names_)();
};

// Walks a field list. The call operators are what the lists call, one per
// field in order; they number the fields and hand each to the matching
// virtual operation (empty by default). A visitor may Stop the walk.
class eFieldVisitor {
 public:
  eFieldVisitor() = default;
  eFieldVisitor(const eFieldVisitor&) = delete;
  eFieldVisitor& operator=(const eFieldVisitor&) = delete;
  virtual ~eFieldVisitor();

  void operator()(const char* name, int32_t& v, unsigned flags) {
    if (Next(name, flags)) OnInt32(info_, v);
  }
  template <xBase::ProtocolEnum E>
  void operator()(const char* name, E& v, unsigned flags) {
    if (Next(name, flags)) OnEnum(info_, eEnumRef(v));
  }
  void operator()(const char* name, uint64_t& v, unsigned flags) {
    if (Next(name, flags)) OnTime(info_, v);
  }
  void operator()(const char* name, uint32_t& v, unsigned flags) {
    if (Next(name, flags)) OnSize(info_, v);
  }
  void operator()(const char* name, bool& v, unsigned flags) {
    if (Next(name, flags)) OnBool(info_, v);
  }
  void operator()(const char* name, std::string& v, unsigned flags) {
    if (Next(name, flags)) OnString(info_, v);
  }
  void operator()(const char* name, xDer::eASNTranslator& v, unsigned flags) {
    if (Next(name, flags)) OnRecord(info_, v);
  }

  // Skips every later field of the walk.
  void Stop() { stopped_ = true; }
  bool IsStopped() const { return stopped_; }
  // Number of fields seen so far.
  int GetCount() const { return count_; }

 protected:
  virtual void OnInt32(const eFieldInfo& field, int32_t& v);
  virtual void OnEnum(const eFieldInfo& field, const eEnumRef& v);
  virtual void OnTime(const eFieldInfo& field, uint64_t& v);
  virtual void OnSize(const eFieldInfo& field, uint32_t& v);
  virtual void OnBool(const eFieldInfo& field, bool& v);
  virtual void OnString(const eFieldInfo& field, std::string& v);
  virtual void OnRecord(const eFieldInfo& field, xDer::eASNTranslator& v);

 private:
  bool Next(const char* name, unsigned flags) {
    if (stopped_) return false;
    info_.number = count_++;
    info_.name = name;
    info_.flags = flags;
    return true;
  }

  eFieldInfo info_;
  int count_ = 0;
  bool stopped_ = false;
};

// What has a field list.
class iFieldList {
 public:
  // Hands every field, in field-number order, to the visitor.
  virtual void VisitFields(eFieldVisitor& visitor) = 0;

 protected:
  ~iFieldList() = default;
};

// The field list of a plain value class (ZVK_SW_VALUE_FIELDS).
template <class T>
class eValueFields final : public iFieldList {
 public:
  explicit eValueFields(T& value) : value_(value) {}
  void VisitFields(eFieldVisitor& visitor) override { value_.VisitFields(visitor); }

 private:
  T& value_;
};

namespace xFields {

// Writes every field of the list in number order.
void Write(iFieldList& list, IO::eStream& stream);
// Gives every record field its field number as its tag.
void PrepareWrite(iFieldList& list);
// Decodes the field element whose header is `header` into the field of that
// number: the codec's result (1, 0 or -1); -1 for a number the list lacks.
int ReadField(iFieldList& list, const xDer::eValue& header, const uint8_t* data,
              uint32_t available, uint32_t& consumed, uint32_t total);
// Appends the log text of every field: ", name/value" each, or, with
// `leading_separator` false, the first field without the ", ".
void AppendText(const iFieldList& list, std::string& text, bool leading_separator = true);
// Overwrites the texts of the key, hash and sealed fields (kFieldPresence,
// kFieldSealed) before their memory is freed.
void WipeSecrets(iFieldList& list);

// The number of fields of a list.
int Count(const iFieldList& list);

// Overwrites a text's bytes (not optimised away).
void Wipe(std::string& text);

}  // namespace xFields

}  // namespace xTransportClientSW

// ---- the list macros ------------------------------------------------------------

// A for-each over up to 256 entries (C++20 __VA_OPT__).
#define ZVK_SW_PARENS ()
#define ZVK_SW_EXPAND(...) ZVK_SW_EXPAND3(ZVK_SW_EXPAND3(ZVK_SW_EXPAND3(ZVK_SW_EXPAND3(__VA_ARGS__))))
#define ZVK_SW_EXPAND3(...) ZVK_SW_EXPAND2(ZVK_SW_EXPAND2(ZVK_SW_EXPAND2(ZVK_SW_EXPAND2(__VA_ARGS__))))
#define ZVK_SW_EXPAND2(...) ZVK_SW_EXPAND1(ZVK_SW_EXPAND1(ZVK_SW_EXPAND1(ZVK_SW_EXPAND1(__VA_ARGS__))))
#define ZVK_SW_EXPAND1(...) __VA_ARGS__
#define ZVK_SW_FOR_EACH(macro, ...) \
  __VA_OPT__(ZVK_SW_EXPAND(ZVK_SW_FOR_EACH_STEP(macro, __VA_ARGS__)))
#define ZVK_SW_FOR_EACH_STEP(macro, first, ...) \
  macro first __VA_OPT__(ZVK_SW_FOR_EACH_AGAIN ZVK_SW_PARENS(macro, __VA_ARGS__))
#define ZVK_SW_FOR_EACH_AGAIN() ZVK_SW_FOR_EACH_STEP

// One entry (type, name, initial, flags) as a member and as a visit.
#define ZVK_SW_FIELD_MEMBER(type, name, initial, flags) type name = initial;
#define ZVK_SW_FIELD_VISIT(type, name, initial, flags) visitor(#name, name, (flags));

// The fields of a message or record that implements iFieldList.
// The lists are written inside namespace xTransportClientSW, where the flag
// and initial-value names need no qualification.
#define ZVK_SW_FIELDS(...)                                                  \
  void VisitFields(::xTransportClientSW::eFieldVisitor& visitor) override { \
    ZVK_SW_FOR_EACH(ZVK_SW_FIELD_VISIT, __VA_ARGS__)                        \
  }                                                                         \
  ZVK_SW_FOR_EACH(ZVK_SW_FIELD_MEMBER, __VA_ARGS__)

// The fields of a plain value class (no base): the same, not virtual.
#define ZVK_SW_VALUE_FIELDS(...)                                            \
  void VisitFields(::xTransportClientSW::eFieldVisitor& visitor) {          \
    ZVK_SW_FOR_EACH(ZVK_SW_FIELD_VISIT, __VA_ARGS__)                        \
  }                                                                         \
  ZVK_SW_FOR_EACH(ZVK_SW_FIELD_MEMBER, __VA_ARGS__)
