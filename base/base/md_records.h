// Message data records: the DER structures that service messages carry in
// their fields.
//
// Each record wraps one plain value (the type the rest of the system uses)
// and adds its DER field coding, log text and validity rule. A record is one
// constructed DER element; standalone it has class CONTEXT and no tag (-1),
// an owner that embeds it sets the tag to the field number in its
// PrepareWrite, and an array writes its items as UNIVERSAL 16. Fields are
// CONTEXT primitives tagged by field number, written in number order, read
// in any order; a field the record does not know fails the read, and a field
// that is absent keeps the value the record held before.
//
//   xTransport::eMDAddressees list;                   // no item limit
//   if (!list.FromAddressees(addressees)) ...         // over the limit: refused
//   list.SetClassId(3);  list.Write(stream);          // as field 3 of a message
//
// This unit holds the addressee and its list (resource creation and
// aliases), the anti-brute-force verdict (approval-code and authentication
// answers), named typed values and the service authorization body; the user,
// device and application records are in md_user_data.h.
//
// Lists with an item limit never go out short: a conversion that would pass
// the limit adds nothing and returns false, and the list then reports itself
// invalid and refuses to write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/anti_brute_force.h"
#include "zvk_advanced/der_record.h"
#include "zvk_base/key_value.h"

namespace xBase {

// One addressee of a resource and what the addressee may do with it.
class eAddressee {
 public:
  // Bits of `restrictions`; other bits are ignored.
  static constexpr int32_t kCanCopy = 1;
  static constexpr int32_t kCanForward = 2;
  static constexpr int32_t kCanReply = 4;

  eAddressee() = default;
  eAddressee(std::string email_, int32_t restrictions_)
      : email(std::move(email_)), restrictions(restrictions_) {}
  eAddressee(const eAddressee&) = default;
  eAddressee& operator=(const eAddressee&) = default;
  virtual ~eAddressee() = default;

  bool CanCopy() const { return (restrictions & kCanCopy) != 0; }
  bool CanForward() const { return (restrictions & kCanForward) != 0; }
  bool CanReply() const { return (restrictions & kCanReply) != 0; }
  // "canCopy/%1%, canForward/%2%, canReply/%3%", each "1" or "0".
  std::string RestrictionsText() const;

  std::string email;
  int32_t restrictions = 0;
};

using eAddresseeList = std::vector<eAddressee>;

}  // namespace xBase

namespace xTransport {

// "%1%, value/(%2%)": the translator's own text and a value's text.
std::string RecordValueText(const xDer::eASNTranslator& record, const std::string& value);

// True when `count` items fit the list's item limit (-1: no limit).
bool FitsItemLimit(const xDer::eASNArray& list, size_t count);

// Appends one item per value, in collection order, each filled by
// `fill(item, value)`; appends none and returns false when the values would
// pass the list's item limit.
template <class Item, class Values, class Fill>
bool AppendItems(xDer::eASNArrayOf<Item>& list, const Values& values, Fill fill) {
  if (!FitsItemLimit(list, values.size())) return false;
  for (const auto& value : values) {
    Item* item = list.Add();
    if (item == nullptr) return false;  // not reached: the limit was checked
    fill(*item, value);
  }
  return true;
}

// A list that converts from a collection all or nothing: a conversion that
// would pass the item limit appends no item and marks the list overflowed.
// An overflowed list is not valid and is not written (a warning naming the
// list is logged instead). Its members are built in md_records.cpp for the
// addressee and named-value lists.
template <class Item>
class eMDOverflowList : public xDer::eASNArrayOf<Item> {
 public:
  // `what` names the list in the overflow warning.
  eMDOverflowList(int limit, const char* what) : xDer::eASNArrayOf<Item>(limit), what_(what) {}

  // Deletes the items and clears the overflow mark.
  void Clear();
  // True after a conversion was refused by the limit (until Clear).
  bool IsOverflowed() const { return overflowed_; }

  // Every item valid and no refused conversion.
  bool IsValid() const override;
  // An overflowed list is not written (a warning is logged instead).
  void Write(IO::eStream& stream) override;

 protected:
  // AppendItems that marks the list overflowed when it refuses the values.
  template <class Values, class Fill>
  bool AppendAll(const Values& values, Fill fill) {
    if (AppendItems(*this, values, fill)) return true;
    overflowed_ = true;
    return false;
  }

 private:
  const char* what_;
  bool overflowed_ = false;
};

// One addressee: field 0 email (string), field 1 restrictions (int32).
class eMDAdressee : public xDer::eASNConstruct {
 public:
  eMDAdressee() = default;
  explicit eMDAdressee(const xBase::eAddressee& addressee) : value(addressee) {}

  // "%1%, value/(email/\"%2%\", restrictions/(%3%))".
  std::string ToString() const override;
  // The email is not empty.
  bool IsValid() const override;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  xBase::eAddressee value;
};

extern template class eMDOverflowList<eMDAdressee>;

// A list of addressees; its item limit comes from the message that owns it.
class eMDAddressees : public eMDOverflowList<eMDAdressee> {
 public:
  explicit eMDAddressees(int limit = -1) : eMDOverflowList<eMDAdressee>(limit, "Addressee list") {}

  // Appends one item per addressee, in order, with the email lower-cased
  // (ASCII letters) and the restrictions copied. When the items would pass
  // the limit, appends none, marks the list as overflowed and returns false.
  bool FromAddressees(const xBase::eAddresseeList& addressees);
  // Appends one addressee per item, in item order, as received.
  void ToAddressees(xBase::eAddresseeList& addressees) const;
};

// The anti-brute-force verdict: field 0 result (enumeration as int32),
// field 1 nextTryAvailableDT (int64).
class eMDAntiBruteForceResult : public xDer::eASNConstruct {
 public:
  eMDAntiBruteForceResult() = default;
  explicit eMDAntiBruteForceResult(const xBase::eAntiBruteForceResultInfo& info) : value(info) {}

  // The verdict's own text, "(result/%1%, nextTryAvailableDT/%2%)".
  std::string ToString() const override;
  // A known DER class and a valid verdict.
  bool IsValid() const override;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  xBase::eAntiBruteForceResultInfo value;
};

// A named typed value: field 0 name (string), field 1 type (int32), field 2
// the value coded by type (int32 for 0 and 1, int64 for 2 and 3, string for
// 4, bool for 5, float for 6). Field 2 is decoded by the type held when it
// arrives, so field 1 must come first (as written); a type outside 0..6
// writes no field 2 and fails reading one.
class eMDKeyValue : public xDer::eASNConstruct {
 public:
  eMDKeyValue() = default;
  explicit eMDKeyValue(const eKeyValue& key_value) : value(key_value) {}

  // The value's own text ("name/value").
  std::string ToString() const override;
  // The name is not empty.
  bool IsValid() const override;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  eKeyValue value;
};

extern template class eMDOverflowList<eMDKeyValue>;

// A list of named typed values.
class eMDKeyValues : public eMDOverflowList<eMDKeyValue> {
 public:
  explicit eMDKeyValues(int limit = -1) : eMDOverflowList<eMDKeyValue>(limit, "Named value list") {}

  // Appends one item per value, in order; none and false when they would
  // pass the limit (the list is then overflowed).
  bool FromKeyValues(const eKeyValueList& values);
  // Appends one value per item, in item order.
  void ToKeyValues(eKeyValueList& values) const;
};

// The service authorization body: field 0 serviceName, field 1 authCode
// (strings). The code is a secret: logs show its length only, and it is
// wiped when the record is destroyed.
class eMDServiceAuth : public xDer::eASNConstruct {
 public:
  eMDServiceAuth() = default;
  eMDServiceAuth(std::string service_name, std::string auth_code)
      : serviceName(std::move(service_name)), authCode(std::move(auth_code)) {}
  eMDServiceAuth(const eMDServiceAuth&) = default;
  eMDServiceAuth& operator=(const eMDServiceAuth&) = default;
  ~eMDServiceAuth() override;

  // The base text followed by ", serviceName/%1%, authCodeSize/%2%".
  std::string ToString() const override;
  // Both texts are not empty.
  bool IsValid() const override;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  std::string serviceName;
  std::string authCode;
};

}  // namespace xTransport
