// Message data records of the service's user data: the DER forms of the
// application, device and user records (user_data.h).
//
// Layout (field numbers; md_records.h has the common rules):
//   eMDAppData     0 osType (enum), 1 appType (enum), 2 lastAuthDt (int64)
//   eMDDeviceData  0 deviceInfo, 1 deviceName, 2 deviceDesc (strings),
//                  3 isLoginPermitted (bool), 4 appsData (array of eMDAppData)
//   eMDUserData    0 isInternal (bool), 1 phoneNumber (string),
//                  2 maxDevicesCount (int32), 3 isLoginPermitted (bool),
//                  4 devicesData (array of eMDDeviceData)
//
// The device and user records fill their list from the owned collection just
// before writing (in the collection's order) and empty it afterwards; after
// reading the list they add every item to the owned collection (a duplicate
// key is dropped) and empty the list. The user record holds its user data by
// shared reference and may hold none: then it writes no fields, and reading
// creates one before the first field is stored.
#pragma once

#include <cstdint>
#include <string>

#include "zvk_advanced/der_record.h"
#include "base/md_records.h"
#include "base/user_data.h"

namespace xTransport {

// One application of a device.
class eMDAppData : public xDer::eASNConstruct {
 public:
  eMDAppData() = default;
  explicit eMDAppData(const xBase::eAppData& app) : value(app) {}

  // "%1%, value/(%2%)" with the application's text.
  std::string ToString() const override;
  // The application is valid.
  bool IsValid() const override;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  xBase::eAppData value;
};

// A list of applications.
class eMDAppsData : public xDer::eASNArrayOf<eMDAppData> {
 public:
  explicit eMDAppsData(int limit = -1) : xDer::eASNArrayOf<eMDAppData>(limit) {}
  // Appends one item per application in collection order; none and false
  // when they would pass the limit.
  bool FromApps(const xBase::eAppsData& apps);
  // Adds every item to the collection, in item order.
  void ToApps(xBase::eAppsData& apps) const;
};

// One device with its applications.
class eMDDeviceData : public xDer::eASNConstruct {
 public:
  eMDDeviceData() = default;
  explicit eMDDeviceData(const xBase::eDeviceData& device) : value(device) {}

  // "%1%, value/(%2%)" with the device's text.
  std::string ToString() const override;
  // The device is valid and its applications fit the list's limit.
  bool IsValid() const override;
  // A device whose applications do not fit the list's limit is not written
  // (a warning is logged instead).
  void Write(IO::eStream& stream) override;
  // Sets the list's field number and fills it from the applications.
  void PrepareWrite() override;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  // The item limit of the applications list (-1: none).
  void SetAppsLimit(int limit) { apps_.SetLimit(limit); }

  xBase::eDeviceData value;

 private:
  eMDAppsData apps_;
};

// A list of devices.
class eMDDevicesData : public xDer::eASNArrayOf<eMDDeviceData> {
 public:
  explicit eMDDevicesData(int limit = -1) : xDer::eASNArrayOf<eMDDeviceData>(limit) {}
  // Appends one item per device in collection order; none and false when
  // they would pass the limit.
  bool FromDevices(const xBase::eDevicesData& devices);
  // Adds every item to the collection, in item order.
  void ToDevices(xBase::eDevicesData& devices) const;
};

// The user data of an account holder, or none.
class eMDUserData : public xDer::eASNConstruct {
 public:
  eMDUserData() = default;
  explicit eMDUserData(xBase::eUserDataPtr user) : value(std::move(user)) {}

  // "%1%, value/(%2%)" with the user's text, or an empty one when none is
  // held.
  std::string ToString() const override;
  // No user data, or valid user data whose devices fit the list's limit.
  bool IsValid() const override;
  // User data whose devices do not fit the list's limit is not written.
  void Write(IO::eStream& stream) override;
  void PrepareWrite() override;
  // Nothing without user data.
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  // The item limit of the devices list (-1: none).
  void SetDevicesLimit(int limit) { devices_.SetLimit(limit); }

  xBase::eUserDataPtr value;

 private:
  eMDDevicesData devices_;
};

}  // namespace xTransport
