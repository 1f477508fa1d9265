// Device identity: the derivation against the openssl CLI, the kept salt of
// a machine without a disk serial, and validity.
#include "client_api/device_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

#include "client_api/client_api_settings.h"
#include "zvk_io/system_info.h"
#include "testing/child_process.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "zvk_base/text_functions.h"

namespace xClientAPI {
namespace {

// PBKDF2-HMAC-SHA3-512 with 16083 iterations as the openssl CLI computes it,
// in lower-case hex; empty when openssl fails.
std::string OpensslDeviceId(const zvk_testing::TempDir& dir, const std::string& password,
                            const std::string& salt, int length) {
  std::vector<std::string> args = {"openssl", "kdf", "-keylen", std::to_string(length),
                                   "-kdfopt", "digest:SHA3-512",
                                   "-kdfopt", "hexpass:" + ToHex(password),
                                   "-kdfopt", "iter:16083"};
  if (!salt.empty()) {
    args.push_back("-kdfopt");
    args.push_back("hexsalt:" + ToHex(salt));
  }
  args.push_back("PBKDF2");
  zvk_testing::ChildProcess openssl;
  if (!openssl.Start(args, dir.Path("openssl.out"))) return std::string();
  if (openssl.Wait(60) != 0) return std::string();
  std::string hex;
  for (char c : openssl.Output()) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return hex;
}

bool IsLowerHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(DeviceInfoTest, DeviceIdIsThePbkdf2OfProductIdAndSaltAsOpensslComputesIt) {
  zvk_testing::TempDir dir;
  const eDeviceInfo info(dir.path());
  ASSERT_TRUE(info.IsValid());
  const std::string& id = info.GetDeviceId();
  EXPECT_EQ(id.size(), 128u);
  EXPECT_TRUE(IsLowerHex(id)) << id;

  // The password is the whole fixed-size product id (zero bytes included).
  const std::string& product_id = IO::System::GetWindowsProductId();
  ASSERT_EQ(product_id.size(), IO::System::kProductIdSize);
  const std::string salt = eDeviceInfo::DeviceSalt(IO::System::GetDiskSerialNumber(), dir.path());
  EXPECT_EQ(id, OpensslDeviceId(dir, product_id, salt, 64));

  // The same machine gives the same id at every start.
  EXPECT_EQ(eDeviceInfo(dir.path()).GetDeviceId(), id);
  EXPECT_EQ(info.GetComputerName(), IO::System::GetComputerNameLower());
  EXPECT_EQ(info.GetOsName(), IO::System::GetOsVersionName());
}

TEST(DeviceInfoTest, DerivationTableAgainstOpenssl) {
  zvk_testing::TempDir dir;
  struct eCase {
    std::string product_id;
    std::string salt;
    int length;
  };
  const eCase cases[] = {
      {IO::System::MakeProductId("3d1219c7c4c5404aaa1f6d2a48adfda4"), "WD-WCC4N1234567", 64},
      {IO::System::MakeProductId("00112233445566778899aabbccddeeff"), "serial with spaces ", 32},
      {"short password", "s", 1},
  };
  for (const eCase& c : cases) {
    const std::string id = eDeviceInfo::MakeDeviceId(c.product_id, c.salt, c.length);
    EXPECT_EQ(id.size(), static_cast<size_t>(c.length) * 2);
    EXPECT_EQ(id, OpensslDeviceId(dir, c.product_id, c.salt, c.length)) << c.salt;
  }
  // Without a salt the derivation still runs (the salt is empty).
  EXPECT_EQ(eDeviceInfo::MakeDeviceId("pw", "", 16).size(), 32u);
  // Nothing to derive from, or a length out of range: no id.
  EXPECT_EQ(eDeviceInfo::MakeDeviceId("", "salt", 64), "");
  EXPECT_EQ(eDeviceInfo::MakeDeviceId("pw", "salt", 0), "");
  EXPECT_EQ(eDeviceInfo::MakeDeviceId("pw", "salt", -1), "");
  EXPECT_EQ(eDeviceInfo::MakeDeviceId("pw", "salt", 1025), "");
}

TEST(DeviceInfoTest, MissingDiskSerialUsesASaltKeptPrivatelyInTheDataFolder) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path(kDeviceSaltFileName);

  // A disk serial is used as it is, and nothing is written.
  EXPECT_EQ(eDeviceInfo::DeviceSalt("SER-1", dir.path()), "SER-1");
  EXPECT_FALSE(eFileName::Exists(path, 0));

  const std::string salt = eDeviceInfo::DeviceSalt("", dir.path());
  ASSERT_EQ(salt.size(), 32u);
  EXPECT_TRUE(IsLowerHex(salt));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(zvk_testing::ReadFile(path), salt + "\n");
  // Kept: the next start reads the same value (the folder with a final "/").
  EXPECT_EQ(eDeviceInfo::DeviceSalt("", dir.path() + "/"), salt);

  // Only a missing file gets a fresh value; once removed, a new one comes.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  const std::string fresh = eDeviceInfo::DeviceSalt("", dir.path());
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_NE(fresh, salt);
  EXPECT_EQ(eDeviceInfo::DeviceSalt("", dir.path()), fresh);

  // No serial and nowhere to keep a salt: none (the id then has no salt).
  EXPECT_EQ(eDeviceInfo::DeviceSalt("", ""), "");
  EXPECT_EQ(eDeviceInfo::DeviceSalt("", dir.Path("missing/folder")), "");
}

// A salt file that is there but cannot be used is reported and left exactly
// as it is: a fresh salt would silently make every secret stored under the
// old key unreadable. The device then has no id at all, rather than another
// one, and the file is the user's to restore (or the folder to move away).
TEST(DeviceInfoTest, ADamagedSaltIsReportedAndNeverReplaced) {
  const std::string good = "00112233445566778899aabbccddeeff";
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const std::string& elsewhere)> damage;
  };
  const Case cases[] = {
      {"truncated", [&](const std::string& p, const std::string&) {
         ASSERT_TRUE(zvk_testing::WriteFile(p, good.substr(0, 11)));
       }},
      {"empty", [](const std::string& p, const std::string&) {
         ASSERT_TRUE(zvk_testing::WriteFile(p, ""));
       }},
      {"not a salt", [](const std::string& p, const std::string&) {
         ASSERT_TRUE(zvk_testing::WriteFile(p, "not a salt\n"));
       }},
      {"a symbolic link to a good salt", [&](const std::string& p, const std::string& e) {
         ASSERT_TRUE(zvk_testing::WriteFile(e, good + "\n"));
         ASSERT_EQ(::symlink(e.c_str(), p.c_str()), 0);
       }},
      {"a dangling symbolic link", [](const std::string& p, const std::string& e) {
         ASSERT_EQ(::symlink(e.c_str(), p.c_str()), 0);
       }},
      {"a folder", [](const std::string& p, const std::string&) {
         ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
       }},
      {"a pipe (never waited on)", [](const std::string& p, const std::string&) {
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       }},
  };
  const bool uses_salt = IO::System::GetDiskSerialNumber().empty();
  {
    // The same folder with the good salt: a device id.
    zvk_testing::TempDir dir;
    ASSERT_TRUE(zvk_testing::WriteFile(dir.Path(kDeviceSaltFileName), good + "\n"));
    EXPECT_EQ(eDeviceInfo::DeviceSalt("", dir.path()), good);
    if (uses_salt && !IO::System::GetWindowsProductId().empty()) {
      EXPECT_TRUE(eDeviceInfo(dir.path()).IsValid());
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvk_testing::TempDir dir;
    const std::string path = dir.Path(kDeviceSaltFileName);
    const std::string elsewhere = dir.Path("elsewhere");
    c.damage(path, elsewhere);
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    // (A pipe is never opened here either: that would wait for a writer.)
    const std::string content = S_ISREG(before.st_mode) ? zvk_testing::ReadFile(path) : "";
    const std::string target = zvk_testing::ReadFile(elsewhere);

    zvk_testing::ConsoleCapture console;
    bool damaged = false;
    EXPECT_EQ(eDeviceInfo::DeviceSalt("", dir.path(), &damaged), "");
    EXPECT_TRUE(damaged);
    EXPECT_TRUE(console.FileHas("the device salt in " + path + " cannot be used"))
        << console.FileText();
    // The advice is what helps: a new salt would not open the database.
    EXPECT_TRUE(console.FileHas("It belongs to this data folder's encrypted database, which no "
                                "other salt opens: restore it, or move the folder away to "
                                "start afresh"))
        << console.FileText();
    EXPECT_FALSE(console.FileHas("remove it")) << console.FileText();
    // (A machine whose disk has a serial never reads the file.)
    if (uses_salt) {
      EXPECT_FALSE(eDeviceInfo(dir.path()).IsValid()) << "an id from another salt";
    }

    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(zvk_testing::ReadFile(path), content);
    }
    EXPECT_EQ(zvk_testing::ReadFile(elsewhere), target) << "written through the link";
  }
  // A disk serial needs no salt file, damaged or not.
  zvk_testing::TempDir dir;
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path(kDeviceSaltFileName), "x"));
  bool damaged = true;
  EXPECT_EQ(eDeviceInfo::DeviceSalt("SER-1", dir.path(), &damaged), "SER-1");
  EXPECT_FALSE(damaged);
}

TEST(DeviceInfoTest, ValidOnlyWithAllThreeFields) {
  struct eCase {
    const char* id;
    const char* computer;
    const char* os;
    bool valid;
  };
  const eCase cases[] = {
      {"ab", "host", "linux_debian_12", true},
      {"", "host", "linux_debian_12", false},
      {"ab", "", "linux_debian_12", false},
      {"ab", "host", "", false},
  };
  for (const eCase& c : cases) {
    EXPECT_EQ(eDeviceInfo(c.id, c.computer, c.os).IsValid(), c.valid)
        << c.id << "/" << c.computer << "/" << c.os;
  }
}

TEST(DeviceInfoTest, DeviceIdLengthSettingSetsTheSize) {
  zvk_testing::TempDir dir;
  zvk_testing::SettingScope<int> length(g_deviceIdLength, 16);
  const eDeviceInfo info(dir.path());
  EXPECT_EQ(info.GetDeviceId().size(), 32u);
}

}  // namespace
}  // namespace xClientAPI
