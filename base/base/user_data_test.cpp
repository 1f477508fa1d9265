// User, device and application records: collection order and uniqueness,
// validity, texts, and the SDL form (round trips, the 32-bit time field, and
// texts that end a read early).
#include "base/user_data.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_io/stream_memory.h"

namespace {

using xBase::eAppData;
using xBase::eAppType;
using xBase::eDeviceData;
using xBase::eOsType;
using xBase::eUserData;

eAppData App(int os, int app, int64_t time = 0) {
  eAppData a;
  a.osType = static_cast<eOsType>(os);
  a.appType = static_cast<eAppType>(app);
  a.lastAuthDt = time;
  return a;
}

eDeviceData Device(const std::string& info, std::vector<eAppData> apps = {}) {
  eDeviceData d;
  d.deviceInfo = info;
  d.deviceName = info + "-name";
  d.deviceDesc = info + "-desc";
  d.isLoginPermitted = true;
  for (const eAppData& a : apps) d.appsData.insert(a);
  return d;
}

eUserData SampleUser() {
  eUserData user;
  user.isInternal = true;
  user.phoneNumber = "+380 44 123-45-67";
  user.maxDevicesCount = 3;
  user.isLoginPermitted = false;
  user.devicesData.insert(Device("pc-2", {App(0, 1, 1700000000), App(1, 0, -5)}));
  user.devicesData.insert(Device("pc-1"));
  eDeviceData odd = Device("ph\xC3\xA9 \"quoted\" \\ %1% \t tab");
  odd.isLoginPermitted = false;
  odd.appsData.insert(App(3, 4, 2147483647));
  user.devicesData.insert(odd);
  return user;
}

// Writes with WriteSDL into an outer block "{user ... }".
template <class T>
std::string WriteText(const T& value) {
  IO::eMemoryStream out(256);
  {
    eSDLWriter writer(out);
    writer << SDLBlockStart;
    writer.Stream().WriteRaw("user", 0);
    writer << SDLNewLine;
    value.WriteSDL(writer);
    writer << SDLBlockEnd << SDLNewLine;
  }
  return out.ToStdString();
}

// Reads a text written by WriteText (or crafted the same way); the result
// of ReadSDL, and whether the reader raised.
template <class T>
bool ReadText(const std::string& text, T& value, bool* raised = nullptr) {
  IO::eMemoryStream in(64);
  in.Write(text.data(), text.size());
  in.Seek(0);
  bool result = false;
  const bool clean = SDLTryRead([&] {
    eSDLReader reader(in);
    reader.ExpectBlockStart();
    reader.ReadIdentifier(true);
    result = value.ReadSDL(reader);
  });
  if (raised != nullptr) *raised = !clean;
  return clean && result;
}

std::vector<std::pair<int, int>> AppKeys(const xBase::eAppsData& apps) {
  std::vector<std::pair<int, int>> keys;
  for (const eAppData& a : apps) keys.emplace_back(static_cast<int>(a.osType), static_cast<int>(a.appType));
  return keys;
}

TEST(UserDataTest, ApplicationsAreOrderedByAppTypeThenOsTypeAndKeepTheFirst) {
  xBase::eAppsData apps;
  EXPECT_TRUE(apps.insert(App(0, 1, 5)).second);
  EXPECT_FALSE(apps.insert(App(0, 1, 9)).second);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps.begin()->lastAuthDt, 5);

  apps.clear();
  apps.insert(App(1, 0));
  apps.insert(App(0, 1));
  apps.insert(App(0, 0));
  apps.insert(App(-1, 1));  // signed comparison
  apps.insert(App(INT_MAX, 0));
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {INT_MAX, 0}, {-1, 1}, {0, 1}};
  EXPECT_EQ(AppKeys(apps), expected);
}

TEST(UserDataTest, DevicesAreOrderedByInfoBytesAndKeepTheFirst) {
  xBase::eDevicesData devices;
  for (const char* info : {"b", "a", "ab", "\xE9", "B", ""}) devices.insert(Device(info));
  eDeviceData again = Device("a");
  again.deviceName = "second";
  EXPECT_FALSE(devices.insert(again).second);
  std::vector<std::string> order;
  for (const eDeviceData& d : devices) order.push_back(d.deviceInfo);
  // Bytes as unsigned: "B" (0x42) < "a" < "ab" < "b" < 0xE9.
  const std::vector<std::string> expected = {"", "B", "a", "ab", "b", "\xE9"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(devices.find(Device("a"))->deviceName, "a-name");
}

TEST(UserDataTest, Validity) {
  EXPECT_TRUE(App(0, 0).IsValid());
  EXPECT_TRUE(App(3, 5).IsValid());
  EXPECT_FALSE(App(4, 0).IsValid());
  EXPECT_FALSE(App(0, INT_MAX).IsValid());
  EXPECT_FALSE(eAppData().IsValid());  // both kinds start at the reserved value

  EXPECT_TRUE(Device("x").IsValid());
  EXPECT_TRUE(Device("x", {App(0, 0), App(1, 1)}).IsValid());
  EXPECT_FALSE(Device("x", {App(0, 0), App(9, 1)}).IsValid());
  EXPECT_FALSE(Device("", {App(0, 0)}).IsValid());

  eUserData user;
  user.phoneNumber = "not a number at all";
  EXPECT_TRUE(user.IsValid());  // no devices
  user.devicesData.insert(Device("x"));
  EXPECT_TRUE(user.IsValid());
  user.devicesData.insert(Device(""));
  EXPECT_FALSE(user.IsValid());
}

TEST(UserDataTest, Texts) {
  EXPECT_EQ(App(0, 1, 1700000000).ToString(),
            "osType/WINDOWS, appType/DESKTOP_WINDOWS, lastAuthDt/1700000000");
  EXPECT_EQ(App(9, INT_MAX, -1).ToString(),
            "osType/UNKNOWN_ENUM_ITEM, appType/INVALID, lastAuthDt/-1");

  eDeviceData device = Device("pc");
  EXPECT_EQ(device.ToString(),
            "deviceInfo/pc, deviceName/pc-name, deviceDesc/\"pc-desc\", isLoginPermitted/1, "
            "appsData/(size/0)");
  device.appsData.insert(App(1, 0, 7));
  device.appsData.insert(App(0, 0, 8));
  device.isLoginPermitted = false;
  EXPECT_EQ(device.ToString(),
            "deviceInfo/pc, deviceName/pc-name, deviceDesc/\"pc-desc\", isLoginPermitted/0, "
            "appsData/(size/2, items/(osType/WINDOWS, appType/OUTLOOK_ADDIN, lastAuthDt/8, "
            "osType/MACOSX, appType/OUTLOOK_ADDIN, lastAuthDt/7))");

  eUserData user;
  EXPECT_EQ(user.ToString(),
            "isInternal/0, phoneNumber/, maxDevicesCount/0, isLoginPermitted/0, devicesData/(size/0)");
  user.isInternal = true;
  user.phoneNumber = "%2%";  // user text is not a pattern
  user.maxDevicesCount = -4;
  user.devicesData.insert(Device("d"));
  EXPECT_EQ(user.ToString(),
            "isInternal/1, phoneNumber/%2%, maxDevicesCount/-4, isLoginPermitted/0, "
            "devicesData/(size/1, items/(deviceInfo/d, deviceName/d-name, deviceDesc/\"d-desc\", "
            "isLoginPermitted/1, appsData/(size/0)))");
}

bool SameUser(const eUserData& a, const eUserData& b) {
  if (a.isInternal != b.isInternal || a.phoneNumber != b.phoneNumber ||
      a.maxDevicesCount != b.maxDevicesCount || a.isLoginPermitted != b.isLoginPermitted ||
      a.devicesData.size() != b.devicesData.size()) {
    return false;
  }
  auto ia = a.devicesData.begin();
  for (auto ib = b.devicesData.begin(); ib != b.devicesData.end(); ++ia, ++ib) {
    if (ia->deviceInfo != ib->deviceInfo || ia->deviceName != ib->deviceName ||
        ia->deviceDesc != ib->deviceDesc || ia->isLoginPermitted != ib->isLoginPermitted ||
        ia->appsData.size() != ib->appsData.size()) {
      return false;
    }
    auto pa = ia->appsData.begin();
    for (auto pb = ib->appsData.begin(); pb != ib->appsData.end(); ++pa, ++pb) {
      if (pa->osType != pb->osType || pa->appType != pb->appType || pa->lastAuthDt != pb->lastAuthDt) {
        return false;
      }
    }
  }
  return true;
}

TEST(UserDataTest, SdlRoundTrip) {
  const eUserData user = SampleUser();
  const std::string text = WriteText(user);
  eUserData back;
  ASSERT_TRUE(ReadText(text, back)) << text;
  EXPECT_TRUE(SameUser(back, user)) << text << "\n" << back.ToString();
  EXPECT_EQ(back.ToString(), user.ToString());

  // An empty user and an empty device list read back too.
  eUserData empty_back;
  empty_back.maxDevicesCount = 99;
  ASSERT_TRUE(ReadText(WriteText(eUserData()), empty_back));
  EXPECT_TRUE(SameUser(empty_back, eUserData()));
}

TEST(UserDataTest, SdlTimeIsA32BitToken) {
  struct Case {
    int64_t written;
    int64_t read;
  };
  for (const Case& c : {Case{4294967296, 0}, Case{2147483648, -2147483648LL}, Case{1700000000, 1700000000},
                        Case{-1, -1}, Case{4294967295, -1}, Case{0x1234567890LL, 0x34567890}}) {
    const eAppData app = App(0, 0, c.written);
    eAppData back;
    ASSERT_TRUE(ReadText(WriteText(app), back));
    EXPECT_EQ(back.lastAuthDt, c.read) << c.written;
  }
}

// Hand-written texts: the reader is strict about order, keys and token
// kinds, and stops at the first mismatch without raising.
TEST(UserDataTest, SdlReadStopsAtTheFirstUnexpectedToken) {
  const std::string good_apps = "{apps_data {{os_type 1} {app_type 2} {last_auth_dt 3}}}";
  const std::string device_head =
      "{device_info \"d\"} {device_name \"n\"} {device_desc \"\"} {is_login_permitted 7} ";
  struct Case {
    const char* what;
    std::string body;
    bool result;
  };
  const Case cases[] = {
      {"complete", device_head + good_apps, true},
      {"apps list empty", device_head + "{apps_data}", true},
      {"key of another case", "{Device_info \"d\"} {device_name \"n\"}", false},
      {"fields out of order", "{device_name \"n\"} {device_info \"d\"}", false},
      {"integer for a text", "{device_info 5}", false},
      {"text for a flag", "{device_info \"d\"} {device_name \"n\"} {device_desc \"\"} {is_login_permitted \"1\"}",
       false},
      {"missing closing", "{device_info \"d\" {device_name \"n\"}", false},
      {"missing list", device_head, false},
      {"app without its block", device_head + "{apps_data {os_type 1}}", false},
      {"app field missing", device_head + "{apps_data {{os_type 1} {app_type 2}}}", false},
      {"64-bit time", device_head + "{apps_data {{os_type 1} {app_type 2} {last_auth_dt 5000000000}}}",
       false},
      {"float for an enumeration", device_head + "{apps_data {{os_type 1.5} {app_type 2} {last_auth_dt 3}}}",
       false},
  };
  for (const Case& c : cases) {
    eDeviceData device;
    bool raised = true;
    const bool result = ReadText("{user " + c.body + "}", device, &raised);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_FALSE(raised) << c.what;
  }

  // Fields before the mismatch keep what was read; later ones their values.
  eDeviceData device;
  device.deviceDesc = "kept";
  EXPECT_FALSE(ReadText("{user {device_info \"d\"} {device_name \"n\"} {oops 1}}", device));
  EXPECT_EQ(device.deviceInfo, "d");
  EXPECT_EQ(device.deviceName, "n");
  EXPECT_EQ(device.deviceDesc, "kept");

  // Any integer is accepted for an enumeration; IsValid rejects it later.
  eDeviceData loose;
  ASSERT_TRUE(ReadText("{user " + device_head +
                           "{apps_data {{os_type 77} {app_type -9} {last_auth_dt 3}}"
                           " {{os_type 77} {app_type -9} {last_auth_dt 4}}}}",
                       loose));
  EXPECT_TRUE(loose.isLoginPermitted);  // 7: non-zero
  ASSERT_EQ(loose.appsData.size(), 1u);  // the duplicate was dropped
  EXPECT_EQ(loose.appsData.begin()->lastAuthDt, 3);
  EXPECT_FALSE(loose.IsValid());
}

}  // namespace
