// Value types of the library interface: link parsing and the mapping of wire
// values in delivery records.
#include "client_api/client_values.h"

#include "base/resource_link.h"

namespace xRD {

eLink::eLink(const std::string& text) {
  const xBase::eLink parsed(text);
  // All or nothing: a text that is empty or does not parse leaves every field at its default.
  if (text.empty() || !parsed.IsValid()) return;
  IsValid = true;
  ServiceName = parsed.serviceName;
  Number = parsed.number2;
  Link = text;
}

// The range tests rely on the enum values being contiguous: app type 4 stays and 5 becomes -1. A
// kind or status added after the last one must also move the upper bound here, or it is stored as
// unknown.
eDeliveryInfo::eDeliveryInfo(const std::string& addressee, const std::string& device_info,
                             int app_type, const std::string& location, uint64_t date_time,
                             int status)
    : addressee_(addressee),
      device_info_(device_info),
      app_type_(app_type >= APP_TYPE_OUTLOOK_ADDIN && app_type <= APP_TYPE_MOBILE_ANDROID
                    ? app_type
                    : APP_TYPE_UNKNOWN),
      location_(location),
      date_time_(date_time),
      status_(status >= RESOURCE_DELIVERY_STATUS_DOWNLOAD_REQUEST_DENIED &&
                      status <= RESOURCE_DELIVERY_STATUS_READ
                  ? status
                  : RESOURCE_DELIVERY_STATUS_UNKNOWN) {}

}  // namespace xRD
