// Service-id results: the name server's answer, per e-mail login, to which
// service account (if any) stands behind it.
//
// `xBase::eServiceIdResolveResult` is the plain result (login, service id,
// outcome); `xBase::eServiceIdResolveResults` owns a list of them. Their DER
// forms travel in the name server's "M_SERVICE_ID_REQ_ACK":
// `xBase::eClientServiceIdResolveResult` is the record of one result
// (field 0 the login, 1 the service id, 2 the outcome as int32) and
// `xBase::eClientServiceIdResolveResults` the array of them.
//
//   xBase::eClientServiceIdResolveResults wire;
//   if (wire.ReadFrom(bytes, size) == 1 && wire.IsValid()) wire.Decode(results);
//
// A result is valid when its outcome is a named value, its login is not
// empty, and a "SUCCESS" carries a service id.
#pragma once

#include <string>

#include "zvk_advanced/der_record.h"
#include "base/protocol_enums.h"
#include "zvk_base/container_template.h"

namespace xBase {

class eServiceIdResolveResult {
 public:
  eServiceIdResolveResult(const std::string& email_login, const std::string& service_id,
                          eServiceIdResult outcome);
  eServiceIdResolveResult(const eServiceIdResolveResult&) = default;
  eServiceIdResolveResult& operator=(const eServiceIdResolveResult&) = default;
  virtual ~eServiceIdResolveResult() = default;

  // The outcome is a named value, the login is not empty, and "SUCCESS"
  // comes with a service id.
  bool IsValid() const;
  // emailLogin/"...", serviceId/"...", result/NAME
  std::string ToString() const;

  std::string emailLogin;
  std::string serviceId;
  eServiceIdResult result;
};

// An ordered list that owns its results and copies them when copied.
class eServiceIdResolveResults
    : public eVectorGeneric<eServiceIdResolveResult, eVectorItemMultiplier_Duplicator> {
 public:
  eServiceIdResolveResults() = default;
  eServiceIdResolveResults(const eServiceIdResolveResults& other);
  eServiceIdResolveResults& operator=(const eServiceIdResolveResults& other);
  // Deletes every result.
  ~eServiceIdResolveResults() override;

  // Every result is valid (an empty list is valid).
  bool IsValid() const;
  // "size/N", followed for a non-empty list by ", items/((a), (b), ...)".
  std::string ToString() const;
};

// The DER record of one result. A new record has empty texts and the
// outcome "not set" (2147483647).
class eClientServiceIdResolveResult : public xDer::eASNConstruct {
 public:
  eClientServiceIdResolveResult();
  explicit eClientServiceIdResolveResult(const eServiceIdResolveResult& value);

  // As the plain result's.
  std::string ToString() const override;
  bool IsValid() const override;
  // Fields 0 emailLogin, 1 serviceId, 2 result, in this order.
  void WriteFields(IO::eStream& stream) override;
  // Fields 0, 1 and 2 in any order; any other field number fails (-1).
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  eServiceIdResolveResult& Get() { return value_; }
  const eServiceIdResolveResult& Get() const { return value_; }

 private:
  eServiceIdResolveResult value_;
};

// The array of result records (no item limit of its own).
class eClientServiceIdResolveResults : public xDer::eASNArrayOf<eClientServiceIdResolveResult> {
 public:
  eClientServiceIdResolveResults() = default;

  // Appends one record per result of `results`, in list order.
  void Encode(const eServiceIdResolveResults& results);
  // Appends to `results`, in array order, a new result per record.
  void Decode(eServiceIdResolveResults& results) const;
};

}  // namespace xBase
