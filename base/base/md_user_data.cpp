// DER forms of the application, device and user records.
#include "base/md_user_data.h"

#include <memory>

#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xTransport {

namespace {

// Devices and users both keep their nested list in field 4, after scalar fields 0 to 3. The user
// record also takes this as its highest known tag, so a new field number must be checked against
// ReadField there.
constexpr uint32_t kListField = 4;

void WarnOverflow(const xDer::eASNArray& list, const char* what, size_t count) {
  xConsole::WarningS(__FILE__, __LINE__,
                     format("%1% of %2% items over the list limit of %3% is not written") % what %
                         static_cast<unsigned long long>(count) % list.GetLimit());
}

}  // namespace

// ---- eMDAppData -------------------------------------------------------------------

std::string eMDAppData::ToString() const { return RecordValueText(*this, value.ToString()); }

bool eMDAppData::IsValid() const { return value.IsValid(); }

// The second argument of each coder is its field number. ReadField switches on the same numbers,
// so both must change together.
void eMDAppData::WriteFields(IO::eStream& stream) {
  xDer::eEnum<xBase::eOsType>(value.osType, 0).Encode(stream);
  xDer::eEnum<xBase::eAppType>(value.appType, 1).Encode(stream);
  xDer::eInt64(value.lastAuthDt, 2).Encode(stream);
}

int eMDAppData::ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                          uint32_t& consumed, uint32_t total) {
  switch (header.GetTag()) {
    case 0:
      return xDer::DecodeInto<xDer::eEnum<xBase::eOsType>>(value.osType, data, available,
                                                            consumed);
    case 1:
      return xDer::DecodeInto<xDer::eEnum<xBase::eAppType>>(value.appType, data, available,
                                                             consumed);
    case 2:
      return xDer::DecodeInto<xDer::eInt64>(value.lastAuthDt, data, available, consumed);
  }
  return xDer::kError;
}

// ---- eMDAppsData ------------------------------------------------------------------

bool eMDAppsData::FromApps(const xBase::eAppsData& apps) {
  return AppendItems(*this, apps, [](eMDAppData& item, const xBase::eAppData& app) {
    item.value = app;
  });
}

// Items are inserted beside what the collection already holds; nothing is cleared first.
void eMDAppsData::ToApps(xBase::eAppsData& apps) const {
  for (size_t i = 0; i < GetSize(); ++i) apps.insert(Item(i)->value);
}

// ---- eMDDeviceData ----------------------------------------------------------------

std::string eMDDeviceData::ToString() const { return RecordValueText(*this, value.ToString()); }

// The limit is checked against the value's own applications, because apps_ is only a working copy,
// filled during a write or read and empty otherwise.
bool eMDDeviceData::IsValid() const {
  return value.IsValid() && FitsItemLimit(apps_, value.appsData.size());
}

// The limit check counts items already in the list, so apps_ is emptied before it. Over the limit,
// the whole record is left out, header included, rather than sent without its applications.
void eMDDeviceData::Write(IO::eStream& stream) {
  apps_.Clear();
  if (!FitsItemLimit(apps_, value.appsData.size())) {
    WarnOverflow(apps_, "Device applications", value.appsData.size());
    return;
  }
  xDer::eASNConstruct::Write(stream);
}

// This must run before WriteFields, which writes whatever apps_ holds at that point. The result of
// FromApps is not used, as Write has already checked the limit.
void eMDDeviceData::PrepareWrite() {
  apps_.SetClassId(kListField);
  apps_.Clear();
  apps_.FromApps(value.appsData);
}

void eMDDeviceData::WriteFields(IO::eStream& stream) {
  xDer::eString(value.deviceInfo, 0).Encode(stream);
  xDer::eString(value.deviceName, 1).Encode(stream);
  xDer::eString(value.deviceDesc, 2).Encode(stream);
  xDer::eBool(value.isLoginPermitted, 3).Encode(stream);
  apps_.Write(stream);
  // The copies are dropped once written, so they neither linger in the record nor count against
  // the limit next time.
  apps_.Clear();
}

int eMDDeviceData::ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                             uint32_t& consumed, uint32_t total) {
  switch (header.GetTag()) {
    case 0:
      return xDer::DecodeInto<xDer::eString>(value.deviceInfo, data, available, consumed);
    case 1:
      return xDer::DecodeInto<xDer::eString>(value.deviceName, data, available, consumed);
    case 2:
      return xDer::DecodeInto<xDer::eString>(value.deviceDesc, data, available, consumed);
    case 3:
      return xDer::DecodeInto<xDer::eBool>(value.isLoginPermitted, data, available, consumed);
    case kListField: {
      apps_.Clear();
      const int result = apps_.Read(data, available, consumed, total);
      // Applications reach the value only when the list was read completely. An incomplete or
      // failed read leaves appsData as it was, and apps_ is emptied on each of these outcomes.
      if (result == xDer::kDone) apps_.ToApps(value.appsData);
      apps_.Clear();
      return result;
    }
  }
  return xDer::kError;
}

// ---- eMDDevicesData ---------------------------------------------------------------

bool eMDDevicesData::FromDevices(const xBase::eDevicesData& devices) {
  return AppendItems(*this, devices, [](eMDDeviceData& item, const xBase::eDeviceData& device) {
    item.value = device;
  });
}

void eMDDevicesData::ToDevices(xBase::eDevicesData& devices) const {
  for (size_t i = 0; i < GetSize(); ++i) devices.insert(Item(i)->value);
}

// ---- eMDUserData ------------------------------------------------------------------

std::string eMDUserData::ToString() const {
  return RecordValueText(*this, value ? value->ToString() : std::string());
}

// A record without a user counts as valid; it is written with no fields.
bool eMDUserData::IsValid() const {
  if (!value) return true;
  return value->IsValid() && FitsItemLimit(devices_, value->devicesData.size());
}

// Same order as for a device: empty the working list, check the limit, then write. Without a user
// there is nothing to count, and the base class writes a record with no content.
void eMDUserData::Write(IO::eStream& stream) {
  devices_.Clear();
  if (value && !FitsItemLimit(devices_, value->devicesData.size())) {
    WarnOverflow(devices_, "User devices", value->devicesData.size());
    return;
  }
  xDer::eASNConstruct::Write(stream);
}

void eMDUserData::PrepareWrite() {
  devices_.SetClassId(kListField);
  devices_.Clear();
  if (value) devices_.FromDevices(value->devicesData);
}

void eMDUserData::WriteFields(IO::eStream& stream) {
  if (!value) return;
  xDer::eBool(value->isInternal, 0).Encode(stream);
  xDer::eString(value->phoneNumber, 1).Encode(stream);
  xDer::eInt32(value->maxDevicesCount, 2).Encode(stream);
  xDer::eBool(value->isLoginPermitted, 3).Encode(stream);
  devices_.Write(stream);
  devices_.Clear();
}

int eMDUserData::ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                           uint32_t& consumed, uint32_t total) {
  const uint32_t tag = header.GetTag();
  // Unknown tags are refused before the next line, so they do not create a user. It also means
  // that the default case below can only be tag 4.
  if (tag > kListField) return xDer::kError;
  // The user is created by the first known field, so an empty record leaves the pointer null,
  // matching how a missing user is written. When a user is already set, the fields are stored into
  // that object, and others sharing it see the change.
  if (!value) value = std::make_shared<xBase::eUserData>();
  switch (tag) {
    case 0:
      return xDer::DecodeInto<xDer::eBool>(value->isInternal, data, available, consumed);
    case 1:
      return xDer::DecodeInto<xDer::eString>(value->phoneNumber, data, available, consumed);
    case 2:
      return xDer::DecodeInto<xDer::eInt32>(value->maxDevicesCount, data, available, consumed);
    case 3:
      return xDer::DecodeInto<xDer::eBool>(value->isLoginPermitted, data, available, consumed);
    default: {
      devices_.Clear();
      const int result = devices_.Read(data, available, consumed, total);
      // Devices are added to the user only after the whole list was read; any other result goes
      // back to the caller with devicesData unchanged.
      if (result == xDer::kDone) devices_.ToDevices(value->devicesData);
      devices_.Clear();
      return result;
    }
  }
}

}  // namespace xTransport
