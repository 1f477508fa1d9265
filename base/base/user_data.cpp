// User, device and application records: order, validity, texts, SDL form.
#include "base/user_data.h"

#include <algorithm>

#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_base/format.h"
#include "zvk_base/to_string.h"

namespace xBase {

namespace {

// ---- SDL field blocks ------------------------------------------------------------
//
// Every step looks ahead first, so a token of the wrong kind ends the read
// with false instead of the reader's own error.

// "{" and the key, exactly.
bool OpenField(eSDLReader& reader, const char* key) {
  if (!reader.PeekIs(LEX_BLOCK_START)) return false;
  reader.ExpectBlockStart();
  if (!reader.PeekIs(LEX_IDENTIFIER)) return false;
  return reader.ReadIdentifier(false) == key;
}

bool CloseBlock(eSDLReader& reader) {
  if (!reader.PeekIs(LEX_BLOCK_END)) return false;
  reader.ExpectBlockEnd();
  return true;
}

bool ReadIntField(eSDLReader& reader, const char* key, int32_t& value) {
  if (!OpenField(reader, key) || !reader.PeekIs(LEX_INT32)) return false;
  value = reader.ReadInt32();
  return CloseBlock(reader);
}

bool ReadBoolField(eSDLReader& reader, const char* key, bool& value) {
  int32_t number = 0;
  if (!OpenField(reader, key) || !reader.PeekIs(LEX_INT32)) return false;
  number = reader.ReadInt32();
  value = number != 0;
  return CloseBlock(reader);
}

bool ReadTextField(eSDLReader& reader, const char* key, std::string& value) {
  if (!OpenField(reader, key) || !reader.PeekIs(LEX_STRING)) return false;
  value = reader.ReadString();
  return CloseBlock(reader);
}

template <class E>
bool ReadEnumField(eSDLReader& reader, const char* key, E& value) {
  int32_t number = 0;
  if (!ReadIntField(reader, key, number)) return false;
  value = static_cast<E>(number);
  return true;
}

// The entries of a list block after its key: while a "{" comes, one entry
// (its field blocks, then "}") read into a fresh value and inserted, then
// the list's own "}".
template <class Set>
bool ReadListField(eSDLReader& reader, const char* key, Set& set) {
  if (!OpenField(reader, key)) return false;
  while (reader.PeekIs(LEX_BLOCK_START)) {
    reader.ExpectBlockStart();
    typename Set::value_type entry;
    if (!entry.ReadSDL(reader) || !CloseBlock(reader)) return false;
    set.insert(std::move(entry));
  }
  return CloseBlock(reader);
}

void BeginField(eSDLWriter& writer, const char* key) {
  writer << SDLBlockStart;
  writer.Stream().WriteRaw(key, 0);
}

void EndField(eSDLWriter& writer) { writer << SDLBlockEnd << SDLNewLine; }

void WriteIntField(eSDLWriter& writer, const char* key, int32_t value) {
  BeginField(writer, key);
  writer.Stream().WriteInt32(value);
  EndField(writer);
}

void WriteTextField(eSDLWriter& writer, const char* key, const std::string& value) {
  BeginField(writer, key);
  writer.Stream().WriteString(value);
  EndField(writer);
}

template <class Set>
void WriteListField(eSDLWriter& writer, const char* key, const Set& set) {
  BeginField(writer, key);
  writer << SDLNewLine;
  for (const auto& entry : set) {
    writer << SDLBlockStart << SDLNewLine;
    entry.WriteSDL(writer);
    writer << SDLBlockEnd << SDLNewLine;
  }
  EndField(writer);
}

template <class Set>
std::string CollectionTextOf(const Set& set) {
  std::string text = std::string("size/") + ToString(static_cast<unsigned long long>(set.size()));
  if (set.empty()) return text;
  text += ", items/(";
  bool first = true;
  for (const auto& entry : set) {
    if (!first) text += ", ";
    first = false;
    text += entry.ToString();
  }
  text += ")";
  return text;
}

}  // namespace

std::string CollectionText(const eAppsData& apps) { return CollectionTextOf(apps); }
std::string CollectionText(const eDevicesData& devices) { return CollectionTextOf(devices); }

// ---- eAppData -----------------------------------------------------------------

bool eAppDataLess::operator()(const eAppData& a, const eAppData& b) const {
  const int a_app = static_cast<int>(a.appType), b_app = static_cast<int>(b.appType);
  if (a_app != b_app) return a_app < b_app;
  return static_cast<int>(a.osType) < static_cast<int>(b.osType);
}

bool eAppData::IsValid() const { return IsValidEnum(osType) && IsValidEnum(appType); }

std::string eAppData::ToString() const {
  return format("osType/%1%, appType/%2%, lastAuthDt/%3%") % osType % appType %
         static_cast<long long>(lastAuthDt);
}

bool eAppData::ReadSDL(eSDLReader& reader) {
  int32_t time = 0;
  if (!ReadEnumField(reader, "os_type", osType)) return false;
  if (!ReadEnumField(reader, "app_type", appType)) return false;
  if (!ReadIntField(reader, "last_auth_dt", time)) return false;
  lastAuthDt = time;  // sign-extended
  return true;
}

void eAppData::WriteSDL(eSDLWriter& writer) const {
  WriteIntField(writer, "os_type", static_cast<int32_t>(osType));
  WriteIntField(writer, "app_type", static_cast<int32_t>(appType));
  // The field is a 32-bit token: the low 32 bits of the time.
  WriteIntField(writer, "last_auth_dt",
                static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(lastAuthDt))));
}

// ---- eDeviceData ----------------------------------------------------------------

bool eDeviceDataLess::operator()(const eDeviceData& a, const eDeviceData& b) const {
  // std::string compares its bytes as unsigned characters.
  return a.deviceInfo < b.deviceInfo;
}

bool eDeviceData::IsValid() const {
  if (deviceInfo.empty()) return false;
  return std::all_of(appsData.begin(), appsData.end(),
                     [](const eAppData& app) { return app.IsValid(); });
}

std::string eDeviceData::ToString() const {
  return format(
             "deviceInfo/%1%, deviceName/%2%, deviceDesc/\"%3%\", isLoginPermitted/%4%, "
             "appsData/(%5%)") %
         deviceInfo % deviceName % deviceDesc % isLoginPermitted % CollectionText(appsData);
}

bool eDeviceData::ReadSDL(eSDLReader& reader) {
  return ReadTextField(reader, "device_info", deviceInfo) &&
         ReadTextField(reader, "device_name", deviceName) &&
         ReadTextField(reader, "device_desc", deviceDesc) &&
         ReadBoolField(reader, "is_login_permitted", isLoginPermitted) &&
         ReadListField(reader, "apps_data", appsData);
}

void eDeviceData::WriteSDL(eSDLWriter& writer) const {
  WriteTextField(writer, "device_info", deviceInfo);
  WriteTextField(writer, "device_name", deviceName);
  WriteTextField(writer, "device_desc", deviceDesc);
  WriteIntField(writer, "is_login_permitted", isLoginPermitted ? 1 : 0);
  WriteListField(writer, "apps_data", appsData);
}

// ---- eUserData ------------------------------------------------------------------

bool eUserData::IsValid() const {
  return std::all_of(devicesData.begin(), devicesData.end(),
                     [](const eDeviceData& device) { return device.IsValid(); });
}

std::string eUserData::ToString() const {
  return format(
             "isInternal/%1%, phoneNumber/%2%, maxDevicesCount/%3%, isLoginPermitted/%4%, "
             "devicesData/(%5%)") %
         isInternal % phoneNumber % maxDevicesCount % isLoginPermitted %
         CollectionText(devicesData);
}

bool eUserData::ReadSDL(eSDLReader& reader) {
  return ReadBoolField(reader, "is_internal", isInternal) &&
         ReadTextField(reader, "phone_number", phoneNumber) &&
         ReadIntField(reader, "max_devices_count", maxDevicesCount) &&
         ReadBoolField(reader, "is_login_permitted", isLoginPermitted) &&
         ReadListField(reader, "devices_data", devicesData);
}

void eUserData::WriteSDL(eSDLWriter& writer) const {
  WriteIntField(writer, "is_internal", isInternal ? 1 : 0);
  WriteTextField(writer, "phone_number", phoneNumber);
  WriteIntField(writer, "max_devices_count", maxDevicesCount);
  WriteIntField(writer, "is_login_permitted", isLoginPermitted ? 1 : 0);
  WriteListField(writer, "devices_data", devicesData);
}

}  // namespace xBase
