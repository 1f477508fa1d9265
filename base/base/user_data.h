// User, device and application records of the service's user data.
//
// The service describes an account holder by an `xBase::eUserData`: whether
// the user is internal, the phone number as the service keeps it, how many
// devices the user may have, whether the user may log in, and the user's
// devices. Each `xBase::eDeviceData` is keyed by its information text and
// lists the applications installed on it; each `xBase::eAppData` is an
// operating-system kind, an application kind and the time of its last
// authorization.
//
// The collections are ordered sets: applications by application kind, then
// operating-system kind; devices by information text (bytes compared as
// unsigned). A second entry with the same key is not added; the first one
// stays. Texts, SDL and the DER lists (md_user_data.h) follow this order.
//
// SDL form: every field is a block of its own, "{" key value "}", in a fixed
// order; lists are a block whose entries are blocks of field blocks:
//
//   {is_internal 1}
//   {phone_number "+380441234567"}
//   {max_devices_count 3}
//   {is_login_permitted 1}
//   {devices_data
//     {{device_info "pc-1"} {device_name "Desk"} {device_desc ""} {is_login_permitted 1}
//      {apps_data {{os_type 0} {app_type 0} {last_auth_dt 1700000000}}}}}
//
// ReadSDL never raises on its own account: it looks ahead before each token
// and returns false at the first one that is not the expected one (fields
// read before it keep their values). Text from outside should still be read
// inside SDLTryRead, which also turns the lexer's own errors into false.
// Records that are not valid are read all the same; IsValid tells.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "base/protocol_enums.h"

class eSDLReader;
class eSDLWriter;

namespace xBase {

// One application on a device.
struct eAppData {
  // Both kinds valid (named values of their enumerations).
  bool IsValid() const;
  // "osType/%1%, appType/%2%, lastAuthDt/%3%" with the kinds' names.
  std::string ToString() const;
  // The three field blocks os_type, app_type, last_auth_dt. The time is a
  // 32-bit integer token: written as its low 32 bits, read sign-extended.
  bool ReadSDL(eSDLReader& reader);
  void WriteSDL(eSDLWriter& writer) const;

  eOsType osType = InvalidEnum<eOsType>();
  eAppType appType = InvalidEnum<eAppType>();
  int64_t lastAuthDt = 0;  // seconds since 1970-01-01 UTC
};

// Order of applications: by appType, then osType, as signed integers.
struct eAppDataLess {
  bool operator()(const eAppData& a, const eAppData& b) const;
};
using eAppsData = std::set<eAppData, eAppDataLess>;

// One device of a user.
struct eDeviceData {
  // deviceInfo is not empty and every application is valid.
  bool IsValid() const;
  // "deviceInfo/%1%, deviceName/%2%, deviceDesc/\"%3%\", isLoginPermitted/%4%,
  // appsData/(%5%)" with the collection text of the applications.
  std::string ToString() const;
  // The field blocks device_info, device_name, device_desc,
  // is_login_permitted and apps_data.
  bool ReadSDL(eSDLReader& reader);
  void WriteSDL(eSDLWriter& writer) const;

  std::string deviceInfo;  // the device's key
  std::string deviceName;
  std::string deviceDesc;
  bool isLoginPermitted = false;
  eAppsData appsData;
};

// Order of devices: by deviceInfo, bytes compared as unsigned characters.
struct eDeviceDataLess {
  bool operator()(const eDeviceData& a, const eDeviceData& b) const;
};
using eDevicesData = std::set<eDeviceData, eDeviceDataLess>;

// An account holder as the service describes it. Held by shared reference
// (eUserDataPtr); read-only once shared.
struct eUserData {
  // Every device is valid; no other field takes part.
  bool IsValid() const;
  // "isInternal/%1%, phoneNumber/%2%, maxDevicesCount/%3%,
  // isLoginPermitted/%4%, devicesData/(%5%)".
  std::string ToString() const;
  // The field blocks is_internal, phone_number, max_devices_count,
  // is_login_permitted and devices_data.
  bool ReadSDL(eSDLReader& reader);
  void WriteSDL(eSDLWriter& writer) const;

  bool isInternal = false;
  std::string phoneNumber;  // as the service sends it, not parsed
  int32_t maxDevicesCount = 0;
  bool isLoginPermitted = false;
  eDevicesData devicesData;
};
using eUserDataPtr = std::shared_ptr<eUserData>;

// "size/%1%" and, when not empty, ", items/(" the entries' texts joined by
// ", " ")".
std::string CollectionText(const eAppsData& apps);
std::string CollectionText(const eDevicesData& devices);

}  // namespace xBase
