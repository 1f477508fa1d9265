// Message data records: addressees, the anti-brute-force verdict, named
// typed values and the service authorization body.
#include "base/md_records.h"

#include <cstring>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"
#include "zvk_base/to_string.h"

namespace xBase {

std::string eAddressee::RestrictionsText() const {
  return format("canCopy/%1%, canForward/%2%, canReply/%3%") % CanCopy() % CanForward() %
         CanReply();
}

}  // namespace xBase

namespace xTransport {

std::string RecordValueText(const xDer::eASNTranslator& record, const std::string& value) {
  // Joined directly: the value text may hold anything, "%2%" included.
  return record.xDer::eASNTranslator::ToString() + ", value/(" + value + ")";
}

bool FitsItemLimit(const xDer::eASNArray& list, size_t count) {
  const int limit = list.GetLimit();
  return limit < 0 || list.GetSize() + count <= static_cast<size_t>(limit);
}

namespace {

void WarnOverflow(const xDer::eASNArray& list, const char* what) {
  xConsole::WarningS(__FILE__, __LINE__,
                     format("%1% over its limit of %2% items is not written") % what %
                         list.GetLimit());
}

}  // namespace

// ---- eMDOverflowList ------------------------------------------------------------

template <class Item>
void eMDOverflowList<Item>::Clear() {
  xDer::eASNArrayOf<Item>::Clear();
  overflowed_ = false;
}

template <class Item>
bool eMDOverflowList<Item>::IsValid() const {
  return !overflowed_ && xDer::eASNArrayOf<Item>::IsValid();
}

template <class Item>
void eMDOverflowList<Item>::Write(IO::eStream& stream) {
  if (overflowed_) {
    WarnOverflow(*this, what_);
    return;
  }
  xDer::eASNArrayOf<Item>::Write(stream);
}

template class eMDOverflowList<eMDAdressee>;
template class eMDOverflowList<eMDKeyValue>;

// ---- eMDAdressee --------------------------------------------------------------

std::string eMDAdressee::ToString() const {
  return RecordValueText(*this, format("email/\"%1%\", restrictions/(%2%)") % value.email %
                                    value.RestrictionsText());
}

bool eMDAdressee::IsValid() const { return !value.email.empty(); }

void eMDAdressee::WriteFields(IO::eStream& stream) {
  xDer::eString(value.email, 0).Encode(stream);
  xDer::eInt32(value.restrictions, 1).Encode(stream);
}

int eMDAdressee::ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                           uint32_t& consumed, uint32_t total) {
  switch (header.GetTag()) {
    case 0:
      return xDer::DecodeInto<xDer::eString>(value.email, data, available, consumed);
    case 1:
      return xDer::DecodeInto<xDer::eInt32>(value.restrictions, data, available, consumed);
  }
  return xDer::kError;
}

// ---- eMDAddressees ------------------------------------------------------------

bool eMDAddressees::FromAddressees(const xBase::eAddresseeList& addressees) {
  return AppendAll(addressees, [](eMDAdressee& item, const xBase::eAddressee& addressee) {
    item.value.email = xStringsUtils::ToLower(addressee.email);
    item.value.restrictions = addressee.restrictions;
  });
}

void eMDAddressees::ToAddressees(xBase::eAddresseeList& addressees) const {
  for (size_t i = 0; i < GetSize(); ++i) {
    addressees.emplace_back(Item(i)->value.email, Item(i)->value.restrictions);
  }
}

// ---- eMDAntiBruteForceResult ----------------------------------------------------

std::string eMDAntiBruteForceResult::ToString() const { return value.ToString(); }

bool eMDAntiBruteForceResult::IsValid() const {
  return xDer::eASNConstruct::IsValid() && value.IsValid();
}

void eMDAntiBruteForceResult::WriteFields(IO::eStream& stream) {
  xDer::eEnum<xBase::eAntiBruteForceResult>(value.result, 0).Encode(stream);
  xDer::eInt64(static_cast<int64_t>(value.nextTryAvailableDT), 1).Encode(stream);
}

int eMDAntiBruteForceResult::ReadField(const xDer::eValue& header, const uint8_t* data,
                                       uint32_t available, uint32_t& consumed, uint32_t total) {
  switch (header.GetTag()) {
    case 0:
      return xDer::DecodeInto<xDer::eEnum<xBase::eAntiBruteForceResult>>(value.result, data,
                                                                          available, consumed);
    case 1: {
      xDer::eInt64 field;
      const int result = field.Decode(data, available, consumed);
      if (result == xDer::kDone) value.nextTryAvailableDT = static_cast<uint64_t>(field.value);
      return result;
    }
  }
  return xDer::kError;
}

// ---- eMDKeyValue ------------------------------------------------------------------

std::string eMDKeyValue::ToString() const { return value.ToString(); }

bool eMDKeyValue::IsValid() const { return value.IsValid(); }

void eMDKeyValue::WriteFields(IO::eStream& stream) {
  xDer::eString(value.name, 0).Encode(stream);
  xDer::eInt32(value.type, 1).Encode(stream);
  switch (value.type) {
    case eKeyValue::TYPE_UINT32:
    case eKeyValue::TYPE_INT32:
      xDer::eInt32(static_cast<int32_t>(static_cast<uint32_t>(value.number)), 2).Encode(stream);
      break;
    case eKeyValue::TYPE_UINT64:
    case eKeyValue::TYPE_INT64:
      xDer::eInt64(static_cast<int64_t>(value.number), 2).Encode(stream);
      break;
    case eKeyValue::TYPE_STRING:
      xDer::eString(value.text, 2).Encode(stream);
      break;
    case eKeyValue::TYPE_BOOL:
      xDer::eBool((value.number & 0xFF) != 0, 2).Encode(stream);
      break;
    case eKeyValue::TYPE_FLOAT: {
      const uint32_t bits = static_cast<uint32_t>(value.number);
      float number = 0;
      std::memcpy(&number, &bits, sizeof(number));
      xDer::eFloat(number, 2).Encode(stream);
      break;
    }
    default:
      break;  // an unknown type has no value field
  }
}

int eMDKeyValue::ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                           uint32_t& consumed, uint32_t total) {
  switch (header.GetTag()) {
    case 0:
      return xDer::DecodeInto<xDer::eString>(value.name, data, available, consumed);
    case 1:
      return xDer::DecodeInto<xDer::eInt32>(value.type, data, available, consumed);
    case 2:
      break;
    default:
      return xDer::kError;
  }
  // Field 2, by the type held now.
  switch (value.type) {
    case eKeyValue::TYPE_UINT32:
    case eKeyValue::TYPE_INT32: {
      xDer::eInt32 field;
      const int result = field.Decode(data, available, consumed);
      if (result != xDer::kDone) return result;
      value.number = value.type == eKeyValue::TYPE_UINT32
                         ? static_cast<uint64_t>(static_cast<uint32_t>(field.value))
                         : static_cast<uint64_t>(static_cast<int64_t>(field.value));
      return result;
    }
    case eKeyValue::TYPE_UINT64:
    case eKeyValue::TYPE_INT64: {
      xDer::eInt64 field;
      const int result = field.Decode(data, available, consumed);
      if (result == xDer::kDone) value.number = static_cast<uint64_t>(field.value);
      return result;
    }
    case eKeyValue::TYPE_STRING:
      return xDer::DecodeInto<xDer::eString>(value.text, data, available, consumed);
    case eKeyValue::TYPE_BOOL: {
      xDer::eBool field;
      const int result = field.Decode(data, available, consumed);
      if (result == xDer::kDone) value.number = field.value ? 1 : 0;
      return result;
    }
    case eKeyValue::TYPE_FLOAT: {
      xDer::eFloat field;
      const int result = field.Decode(data, available, consumed);
      if (result == xDer::kDone) {
        uint32_t bits = 0;
        std::memcpy(&bits, &field.value, sizeof(bits));
        value.number = bits;
      }
      return result;
    }
  }
  xConsole::WarningS(__FILE__, __LINE__,
                     format("Named value of unknown type %1% refused") % value.type);
  return xDer::kError;
}

// ---- eMDKeyValues ------------------------------------------------------------------

bool eMDKeyValues::FromKeyValues(const eKeyValueList& values) {
  return AppendAll(values, [](eMDKeyValue& item, const eKeyValue& key_value) {
    item.value = key_value;
  });
}

void eMDKeyValues::ToKeyValues(eKeyValueList& values) const {
  for (size_t i = 0; i < GetSize(); ++i) values.push_back(Item(i)->value);
}

// ---- eMDServiceAuth ------------------------------------------------------------------

eMDServiceAuth::~eMDServiceAuth() {
  volatile char* bytes = authCode.data();
  for (size_t i = 0; i < authCode.size(); ++i) bytes[i] = 0;
}

std::string eMDServiceAuth::ToString() const {
  return xDer::eASNConstruct::ToString() +
         (format(", serviceName/%1%, authCodeSize/%2%") % serviceName %
          static_cast<unsigned long long>(authCode.size()))
             .str();
}

bool eMDServiceAuth::IsValid() const { return !serviceName.empty() && !authCode.empty(); }

void eMDServiceAuth::WriteFields(IO::eStream& stream) {
  xDer::eString(serviceName, 0).Encode(stream);
  xDer::eString(authCode, 1).Encode(stream);
}

int eMDServiceAuth::ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                              uint32_t& consumed, uint32_t total) {
  switch (header.GetTag()) {
    case 0:
      return xDer::DecodeInto<xDer::eString>(serviceName, data, available, consumed);
    case 1:
      return xDer::DecodeInto<xDer::eString>(authCode, data, available, consumed);
  }
  return xDer::kError;
}

}  // namespace xTransport
