#include "base/service_id.h"


namespace xBase {
namespace {

// Field numbers of the result record.
enum eField : uint32_t {
  FIELD_EMAIL_LOGIN = 0,
  FIELD_SERVICE_ID = 1,
  FIELD_RESULT = 2,
};

}  // namespace

// ---- eServiceIdResolveResult ----

eServiceIdResolveResult::eServiceIdResolveResult(const std::string& email_login,
                                                 const std::string& service_id,
                                                 eServiceIdResult outcome)
    : emailLogin(email_login), serviceId(service_id), result(outcome) {}

bool eServiceIdResolveResult::IsValid() const {
  if (!eServiceIdResult_Enum::Instance().IsValid(result)) return false;
  if (emailLogin.empty()) return false;
  return result != eServiceIdResult::SUCCESS || !serviceId.empty();
}

// Log texts are joined rather than formatted: a login or id holding a
// placeholder such as "%2%" must appear as it is.
std::string eServiceIdResolveResult::ToString() const {
  return "emailLogin/\"" + emailLogin + "\", serviceId/\"" + serviceId + "\", result/" +
         EnumName(result);
}

// ---- eServiceIdResolveResults ----

eServiceIdResolveResults::eServiceIdResolveResults(const eServiceIdResolveResults& other) {
  Assign(other.GetItems());
}

eServiceIdResolveResults& eServiceIdResolveResults::operator=(
    const eServiceIdResolveResults& other) {
  if (this != &other) Assign(other.GetItems());
  return *this;
}

eServiceIdResolveResults::~eServiceIdResolveResults() { Clear(); }

bool eServiceIdResolveResults::IsValid() const {
  for (const eServiceIdResolveResult* item : *this) {
    if (!item->IsValid()) return false;
  }
  return true;
}

std::string eServiceIdResolveResults::ToString() const {
  std::string items;
  if (!empty()) {
    std::string joined;
    for (const eServiceIdResolveResult* item : *this) {
      if (!joined.empty()) joined += ", ";
      joined += "(" + item->ToString() + ")";
    }
    items = ", items/(" + joined + ")";
  }
  return "size/" + std::to_string(size()) + items;
}

// ---- eClientServiceIdResolveResult ----

eClientServiceIdResolveResult::eClientServiceIdResolveResult()
    : value_(std::string(), std::string(), InvalidEnum<eServiceIdResult>()) {}

eClientServiceIdResolveResult::eClientServiceIdResolveResult(const eServiceIdResolveResult& value)
    : value_(value) {}

std::string eClientServiceIdResolveResult::ToString() const { return value_.ToString(); }

bool eClientServiceIdResolveResult::IsValid() const { return value_.IsValid(); }

void eClientServiceIdResolveResult::WriteFields(IO::eStream& stream) {
  xDer::eString(value_.emailLogin, FIELD_EMAIL_LOGIN).Encode(stream);
  xDer::eString(value_.serviceId, FIELD_SERVICE_ID).Encode(stream);
  xDer::eEnum<eServiceIdResult>(value_.result, FIELD_RESULT).Encode(stream);
}

int eClientServiceIdResolveResult::ReadField(const xDer::eValue& header, const uint8_t* data,
                                             uint32_t available, uint32_t& consumed,
                                             uint32_t total) {
  switch (header.GetTag()) {
    case FIELD_EMAIL_LOGIN:
      return xDer::DecodeInto<xDer::eString>(value_.emailLogin, data, available, consumed);
    case FIELD_SERVICE_ID:
      return xDer::DecodeInto<xDer::eString>(value_.serviceId, data, available, consumed);
    case FIELD_RESULT: {
      xDer::eEnum<eServiceIdResult> field;
      const int read = field.Decode(data, available, consumed);
      if (read == xDer::kDone) value_.result = field.Get();
      return read;
    }
    default:
      return xDer::kError;
  }
}

// ---- eClientServiceIdResolveResults ----

void eClientServiceIdResolveResults::Encode(const eServiceIdResolveResults& results) {
  for (const eServiceIdResolveResult* item : results) {
    eClientServiceIdResolveResult* record = Add();
    if (record == nullptr) break;  // only when a limit was set
    record->Get() = *item;
  }
}

void eClientServiceIdResolveResults::Decode(eServiceIdResolveResults& results) const {
  for (size_t i = 0; i < GetSize(); ++i) {
    results.Add(new eServiceIdResolveResult(Item(i)->Get()));
  }
}

}  // namespace xBase
