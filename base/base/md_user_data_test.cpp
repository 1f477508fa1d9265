// DER forms of the application, device and user records: round trips of
// nested data, the record without user data, missing and unknown fields,
// duplicate keys, list limits, and the structure as openssl sees it.
#include "base/md_user_data.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "zvk_io/stream_memory.h"
#include "testing/console_capture.h"
#include "testing/hex_text.h"
#include "testing/temp_dir.h"

namespace {

using xBase::eAppData;
using xBase::eAppType;
using xBase::eDeviceData;
using xBase::eOsType;
using xBase::eUserData;

using zvk_testing::FromSpacedHex;
using zvk_testing::SpacedHex;

int Read(xDer::eASNTranslator& record, const std::string& bytes) {
  return record.ReadFrom(bytes.data(), bytes.size());
}

eAppData App(int os, int app, int64_t time) {
  eAppData a;
  a.osType = static_cast<eOsType>(os);
  a.appType = static_cast<eAppType>(app);
  a.lastAuthDt = time;
  return a;
}

eDeviceData Device(const std::string& info, std::vector<eAppData> apps) {
  eDeviceData d;
  d.deviceInfo = info;
  d.deviceName = "name of " + info;
  d.deviceDesc = "";
  d.isLoginPermitted = info.size() % 2 == 0;
  for (const eAppData& a : apps) d.appsData.insert(a);
  return d;
}

xBase::eUserDataPtr SampleUser() {
  auto user = std::make_shared<eUserData>();
  user->isInternal = true;
  user->phoneNumber = "+15551234567";
  user->maxDevicesCount = 4;
  user->isLoginPermitted = true;
  user->devicesData.insert(Device("pc-2", {App(1, 2, 1700000000), App(0, 1, 4294967296LL)}));
  user->devicesData.insert(Device("pc-1", {}));
  user->devicesData.insert(Device("phone", {App(3, 4, -1)}));
  return user;
}

TEST(MDUserDataTest, NestedUserDataRoundTrips) {
  xTransport::eMDUserData record(SampleUser());
  record.SetClassId(6);
  ASSERT_TRUE(record.IsValid());
  const std::string bytes = record.WriteToString();
  // The lists are emptied after writing: a second write is the same.
  EXPECT_EQ(record.WriteToString(), bytes);

  xTransport::eMDUserData back;
  EXPECT_EQ(back.value, nullptr);
  ASSERT_EQ(Read(back, bytes), 1) << SpacedHex(bytes);
  ASSERT_NE(back.value, nullptr);
  EXPECT_EQ(back.value->ToString(), record.value->ToString());
  EXPECT_TRUE(back.IsValid());
  // Written again from what was read, the bytes are the same.
  back.SetClassId(6);
  EXPECT_EQ(back.ToString(), record.ToString());
  EXPECT_EQ(back.WriteToString(), bytes);

  // The order of the collections decides the order on the wire.
  std::vector<std::string> infos;
  for (const eDeviceData& d : back.value->devicesData) infos.push_back(d.deviceInfo);
  EXPECT_EQ(infos, (std::vector<std::string>{"pc-1", "pc-2", "phone"}));
  const eDeviceData& pc2 = *back.value->devicesData.find(Device("pc-2", {}));
  ASSERT_EQ(pc2.appsData.size(), 2u);
  EXPECT_EQ(pc2.appsData.begin()->appType, eAppType::DESKTOP_WINDOWS);
  EXPECT_EQ(pc2.appsData.begin()->lastAuthDt, 4294967296LL);  // 64 bits on the wire

  // Structure as openssl's parser sees it.
  zvk_testing::TempDir dir;
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("u.der"), bytes));
  const auto run = zvk_testing::RunCommand("openssl asn1parse -inform DER -in " +
                                           zvk_testing::ShellQuote(dir.Path("u.der")));
  ASSERT_EQ(run.status, 0) << run.output;
  // user [6], four primitives and the device list [4] of three SEQUENCEs,
  // each with its own application list [4].
  size_t sequences = 0, lists = 0;
  for (size_t at = run.output.find("SEQUENCE"); at != std::string::npos;
       at = run.output.find("SEQUENCE", at + 1)) {
    ++sequences;
  }
  for (size_t at = run.output.find("cons: cont [ 4 ]"); at != std::string::npos;
       at = run.output.find("cons: cont [ 4 ]", at + 1)) {
    ++lists;
  }
  EXPECT_EQ(sequences, 3u + 3u) << run.output;  // 3 devices, 3 applications
  EXPECT_EQ(lists, 1u + 3u) << run.output;
  EXPECT_NE(run.output.find("cons: cont [ 6 ]"), std::string::npos) << run.output;
}

TEST(MDUserDataTest, WithoutUserDataWritesNoFields) {
  xTransport::eMDUserData empty;
  EXPECT_TRUE(empty.IsValid());
  EXPECT_EQ(empty.ToString(), "[asn.t: class_id/4294967295, class_t/128], value/()");
  empty.SetClassId(2);
  EXPECT_EQ(SpacedHex(empty.WriteToString()), "a2 00");

  // Reading an empty record creates nothing; any field creates the user.
  xTransport::eMDUserData back;
  ASSERT_EQ(Read(back, FromSpacedHex("a2 00")), 1);
  EXPECT_EQ(back.value, nullptr);
  ASSERT_EQ(Read(back, FromSpacedHex("a2 03 82 01 09")), 1);
  ASSERT_NE(back.value, nullptr);
  EXPECT_EQ(back.value->maxDevicesCount, 9);
  EXPECT_EQ(back.value->phoneNumber, "");
  EXPECT_TRUE(back.value->devicesData.empty());

  // A held user is read into, not replaced; absent fields keep values.
  auto held = std::make_shared<eUserData>();
  held->phoneNumber = "kept";
  xTransport::eMDUserData into(held);
  ASSERT_EQ(Read(into, FromSpacedHex("a2 03 80 01 ff")), 1);
  EXPECT_EQ(into.value, held);
  EXPECT_TRUE(held->isInternal);
  EXPECT_EQ(held->phoneNumber, "kept");

  // A field it does not know fails the read.
  EXPECT_EQ(Read(into, FromSpacedHex("a2 03 85 01 00")), -1);
}

TEST(MDUserDataTest, DevicesAndApplications) {
  xTransport::eMDAppData app(App(2, 3, 1234));
  EXPECT_TRUE(app.IsValid());
  EXPECT_EQ(app.ToString(),
            "[asn.t: class_id/4294967295, class_t/128], value/(osType/IOS, appType/MOBILE_IOS, "
            "lastAuthDt/1234)");
  app.SetClassId(0);
  EXPECT_EQ(SpacedHex(app.WriteToString()), "a0 0a 80 01 02 81 01 03 82 02 04 d2");
  xTransport::eMDAppData app_back;
  EXPECT_FALSE(app_back.IsValid());  // kinds start at the reserved value
  // Only the time arrives: both kinds stay at the reserved value.
  ASSERT_EQ(Read(app_back, FromSpacedHex("a0 03 82 01 05")), 1);
  EXPECT_EQ(app_back.value.lastAuthDt, 5);
  EXPECT_EQ(static_cast<int>(app_back.value.appType), INT_MAX);
  EXPECT_EQ(Read(app_back, FromSpacedHex("a0 03 83 01 05")), -1);

  // A device list with a repeated application key keeps the first one.
  xTransport::eMDDeviceData device(Device("tablet", {App(0, 0, 1)}));
  device.SetClassId(1);
  std::string bytes = device.WriteToString();
  xTransport::eMDDeviceData device_back;
  ASSERT_EQ(Read(device_back, bytes), 1);
  EXPECT_EQ(device_back.value.ToString(), device.value.ToString());
  // Append a second copy of the application (time 2) to the list by hand.
  const std::string list_item = FromSpacedHex("30 09 80 01 00 81 01 00 82 01 02");
  const size_t list_at = bytes.find(FromSpacedHex("a4"));
  ASSERT_NE(list_at, std::string::npos);
  std::string doubled = bytes;
  doubled[list_at + 1] = static_cast<char>(doubled[list_at + 1] + list_item.size());
  doubled.insert(list_at + 2 + static_cast<unsigned char>(bytes[list_at + 1]), list_item);
  doubled[1] = static_cast<char>(doubled[1] + list_item.size());
  xTransport::eMDDeviceData dup;
  ASSERT_EQ(Read(dup, doubled), 1) << SpacedHex(doubled);
  ASSERT_EQ(dup.value.appsData.size(), 1u);
  EXPECT_EQ(dup.value.appsData.begin()->lastAuthDt, 1);

  // Validity: an empty device key, or an invalid application.
  EXPECT_FALSE(xTransport::eMDDeviceData(Device("", {})).IsValid());
  EXPECT_FALSE(xTransport::eMDDeviceData(Device("x", {App(7, 0, 0)})).IsValid());
  auto user = std::make_shared<eUserData>();
  user->devicesData.insert(Device("", {}));
  EXPECT_FALSE(xTransport::eMDUserData(user).IsValid());
}

TEST(MDUserDataTest, ListsPastTheirLimitAreNotWritten) {
  zvk_testing::ConsoleCapture console;
  xTransport::eMDUserData record(SampleUser());
  record.SetDevicesLimit(2);
  EXPECT_FALSE(record.IsValid());
  IO::eMemoryStream out(16);
  record.Write(out);
  EXPECT_EQ(out.GetSize(), 0u);
  EXPECT_NE(console.FileText().find("User devices of 3 items over the list limit of 2"),
            std::string::npos)
      << console.FileText();
  record.SetDevicesLimit(3);
  EXPECT_TRUE(record.IsValid());
  const std::string bytes = record.WriteToString();
  EXPECT_FALSE(bytes.empty());

  // Reading more devices than the limit fails.
  xTransport::eMDUserData small;
  small.SetDevicesLimit(2);
  EXPECT_EQ(Read(small, bytes), -1);

  xTransport::eMDDeviceData device(Device("d", {App(0, 0, 0), App(0, 1, 0)}));
  device.SetAppsLimit(1);
  EXPECT_FALSE(device.IsValid());
  IO::eMemoryStream none(16);
  device.Write(none);
  EXPECT_EQ(none.GetSize(), 0u);

  // Conversions refuse as a whole.
  xTransport::eMDAppsData apps(1);
  EXPECT_FALSE(apps.FromApps(device.value.appsData));
  EXPECT_EQ(apps.GetSize(), 0u);
  xTransport::eMDDevicesData devices(1);
  EXPECT_FALSE(devices.FromDevices(SampleUser()->devicesData));
  EXPECT_EQ(devices.GetSize(), 0u);
}

}  // namespace
