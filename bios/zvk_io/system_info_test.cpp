#include "zvk_io/system_info.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zvk_io/internal/system_hdd.h"
#include "testing/console_capture.h"
#include "testing/temp_dir.h"
#include "zvk_base/hooks.h"
#include "zvk_base/text_functions.h"
#include "zvk_base/to_string.h"

namespace {

using zvk_testing::ReadFile;
using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;
using zvk_testing::TempDir;
using zvk_testing::WriteFile;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string Shell(const std::string& command) {
  const auto result = RunCommand(command);
  EXPECT_EQ(result.status, 0) << command;
  return Trimmed(result.output);
}

// Restores "no data folder" after a test that set one.
struct DataFolderScope {
  explicit DataFolderScope(const std::string& folder) { IO::System::SetDataFolder(folder); }
  ~DataFolderScope() { IO::System::SetDataFolder(""); }
};

TEST(SystemInfo, NamesMatchTheSystemTools) {
  ApplicationStart();  // the "app" hook fills both names
  const std::string host = xStringsUtils::ToLower(Shell("hostname"));
  const std::string user = xStringsUtils::ToLower(Shell("id -un"));
  EXPECT_EQ(IO::System::GetComputerNameLower(), host);
  EXPECT_EQ(IO::System::GetUserNameLower(), user);
  EXPECT_EQ(IO::System::GetComputerNameLowerW(), ToStringW(host));
  EXPECT_EQ(IO::System::GetUserNameLowerW(), ToStringW(user));
  // The same cache every time.
  EXPECT_EQ(&IO::System::GetComputerNameLower(), &IO::System::GetComputerNameLower());
  ApplicationStop();
}

TEST(SystemInfo, ProductIdIsTheMachineIdInFixedSize) {
  const std::string machine_id = Trimmed(ReadFile("/etc/machine-id"));
  if (IO::System::ParseMachineId(machine_id).empty()) GTEST_SKIP() << "no /etc/machine-id";
  const std::string& id = IO::System::GetWindowsProductId();
  ASSERT_EQ(id.size(), IO::System::kProductIdSize);
  EXPECT_EQ(id.substr(0, 32), machine_id);
  EXPECT_EQ(id.find_first_not_of('\0', 32), std::string::npos) << "zero bytes after the text";

  const std::wstring& wide = IO::System::GetWindowsProductIdW();
  ASSERT_EQ(wide.size(), IO::System::kProductIdSize);
  EXPECT_EQ(wide.substr(0, 32), ToStringW(machine_id));
  EXPECT_EQ(wide.find_first_not_of(L'\0', 32), std::wstring::npos);
}

TEST(SystemInfo, ProductIdForm) {
  EXPECT_EQ(IO::System::MakeProductId("abc"), std::string("abc") + std::string(1021, '\0'));
  EXPECT_EQ(IO::System::MakeProductId("").size(), 1024u);
  const std::string cut = IO::System::MakeProductId(std::string(2000, 'x'));
  ASSERT_EQ(cut.size(), 1024u);
  EXPECT_EQ(cut.back(), '\0') << "a terminating zero always remains";
  EXPECT_EQ(IO::System::MakeProductIdW(L"ab"), std::wstring(L"ab") + std::wstring(1022, L'\0'));
}

TEST(SystemInfo, ParseMachineId) {
  const std::string good = "3d1219c7c4c5404aaa1f6d2a48adfda4";
  struct Case {
    std::string content;
    std::string id;
  } const cases[] = {
      {good + "\n", good},
      {good, good},
      {"3D1219C7C4C5404AAA1F6D2A48ADFDA4\r\n", good},
      {good + "\nsecond line", good},
      {"uninitialized\n", ""},
      {"", ""},
      {"\n", ""},
      {std::string(32, '0') + "\n", ""},
      {good.substr(0, 31), ""},
      {good + "0", ""},
      {"3d1219c7c4c5404aaa1f6d2a48adfdaz", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(IO::System::ParseMachineId(c.content), c.id) << c.content;
}

TEST(SystemInfo, MachineIdFallsBackToFilesThenToAKeptRandomId) {
  TempDir dir;
  const std::string first = dir.Path("etc-machine-id");
  const std::string second = dir.Path("dbus-machine-id");
  const std::string data = dir.Path("data");
  ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
  const std::string id1 = "0123456789abcdef0123456789abcdef";
  const std::string id2 = "fedcba9876543210fedcba9876543210";

  ASSERT_TRUE(WriteFile(first, id1 + "\n"));
  ASSERT_TRUE(WriteFile(second, id2 + "\n"));
  EXPECT_EQ(IO::System::ReadMachineId({first, second}, data), id1);

  ASSERT_TRUE(WriteFile(first, "uninitialized\n"));
  EXPECT_EQ(IO::System::ReadMachineId({first, second}, data), id2);

  // Neither file: a random id, kept 0600 in the data folder and reused.
  const std::vector<std::string> none = {dir.Path("missing"), first};
  const std::string kept = IO::System::ReadMachineId(none, data);
  ASSERT_EQ(IO::System::ParseMachineId(kept), kept);
  ASSERT_FALSE(kept.empty());
  const std::string kept_file = data + "/" + IO::System::kMachineIdFileName;
  EXPECT_EQ(ReadFile(kept_file), kept + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(kept_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(IO::System::ReadMachineId(none, data + "/"), kept);

  // A damaged kept file is reported and left as it is: every key derived
  // from the id would change with a fresh one. Once removed, a fresh id.
  ASSERT_TRUE(WriteFile(kept_file, "garbage"));
  {
    zvk_testing::ConsoleCapture damaged;
    EXPECT_EQ(IO::System::ReadMachineId(none, data), "");
    EXPECT_TRUE(damaged.FileHas("the machine id in " + kept_file + " cannot be used"))
        << damaged.FileText();
  }
  EXPECT_EQ(ReadFile(kept_file), "garbage");
  ASSERT_EQ(::unlink(kept_file.c_str()), 0);
  const std::string fresh = IO::System::ReadMachineId(none, data);
  EXPECT_FALSE(fresh.empty());
  EXPECT_NE(fresh, kept);
  EXPECT_EQ(ReadFile(kept_file), fresh + "\n");

  // No data folder, or one that cannot be written: empty, with a warning.
  zvk_testing::ConsoleCapture console;
  EXPECT_EQ(IO::System::ReadMachineId(none, ""), "");
  EXPECT_EQ(IO::System::ReadMachineId(none, dir.Path("no/such/folder")), "");
  EXPECT_EQ(console.file().size(), 2u) << console.FileText();
}

TEST(SystemInfo, OsVersionNameFromUnameAndOsRelease) {
  const std::string debian =
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
      "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n";
  struct Case {
    std::string sysname;
    std::string os_release;
    std::string name;
  } const cases[] = {
      {"Linux", debian, "linux_debian_12"},
      {"Linux", "ID=ubuntu\nVERSION_ID=\"22.04\"\n", "linux_ubuntu_22_04"},
      {"Linux", "# comment\n  ID='opensuse-leap'\nVERSION_ID=\"15.5\"\n", "linux_opensuse_leap_15_5"},
      {"Linux", "ID=arch\nBUILD_ID=rolling\n", "linux_arch"},
      {"Linux", "IDX=no\nVERSION_ID=1\n", "linux"},
      {"Linux", "", "linux"},
      {"", "ID=debian\nVERSION_ID=12\n", "linux_debian_12"},
      {"", "", "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IO::System::MakeOsVersionName(c.sysname, c.os_release), c.name) << c.os_release;
  }
  EXPECT_EQ(IO::System::OsReleaseValue("A=\"x \\\"y\\\" z\"\n", "A"), "x \"y\" z");
  EXPECT_EQ(IO::System::OsReleaseValue("AB=1\nA=2\n", "A"), "2");

  // This machine: stable, and what the shell reads from the same sources.
  const std::string& name = IO::System::GetOsVersionName();
  EXPECT_EQ(name, IO::System::GetOsVersionName());
  const std::string expected = Shell(
      "sys=$(uname -s | tr 'A-Z' 'a-z'); f=/etc/os-release; [ -r $f ] || f=/usr/lib/os-release; "
      "if [ -r $f ]; then . $f; fi; n=$sys; "
      "[ -n \"$ID\" ] && n=\"$n\"_$(echo \"$ID\" | tr -c 'a-z0-9\\n' '_'); "
      "[ -n \"$ID\" ] && [ -n \"$VERSION_ID\" ] && n=\"$n\"_$(echo \"$VERSION_ID\" | tr -c 'a-z0-9\\n' '_'); "
      "echo $n");
  EXPECT_EQ(name, expected);
  EXPECT_EQ(IO::System::GetOsVersionNameW(), ToStringW(name));
}

TEST(SystemInfo, WindowsVersionNames) {
  struct Case {
    unsigned major, minor;
    bool workstation;
    const char* name;
  } const cases[] = {
      {10, 0, true, "windows_10"},         {10, 0, false, "windows_server_2016"},
      {6, 3, false, "windows_server_2012_r2"}, {6, 3, true, "windows_8_point1"},
      {6, 1, true, "windows_7"},           {5, 1, false, "unknown"},
      {0, 0, true, "unknown"},             {11, 0, true, "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IO::System::WindowsVersionName(c.major, c.minor, c.workstation), c.name);
  }
}

TEST(SystemInfo, DriveIsTheRootFileSystemsWhereverTheDataFolderLies) {
  TempDir dir;
  DataFolderScope scope(dir.path());
  EXPECT_EQ(IO::System::GetDataFolder(), dir.path());
  EXPECT_EQ(IO::System::GetSystemDrive(), Shell("stat -c '%Hd:%Ld' /"));
  EXPECT_EQ(IO::System::GetDriveOf(dir.path()),
            Shell("stat -c '%Hd:%Ld' " + ShellQuote(dir.path())));
  EXPECT_EQ(IO::System::GetDriveOf("/no/such/folder"), "");
  EXPECT_EQ(IO::System::MakeVolumePath("8:1"), "/sys/dev/block/8:1");
}

TEST(SystemInfo, DiskSerialOfTheSystemDisk) {
  // The same lookup through the shell: the device folder of "/", its disk
  // when it is a partition, then the serial attributes.
  const std::string expected = Shell(
      "d=$(readlink -f /sys/dev/block/$(stat -c '%Hd:%Ld' /) 2>/dev/null); "
      "[ -n \"$d\" ] || exit 0; [ -f \"$d/partition\" ] && d=$(dirname \"$d\"); "
      "if [ -s \"$d/serial\" ]; then cat \"$d/serial\"; "
      "elif [ -s \"$d/device/serial\" ]; then cat \"$d/device/serial\"; fi");
  EXPECT_EQ(IO::System::GetDiskSerialNumber(), expected);
  EXPECT_EQ(IO::System::GetDiskSerialNumberW(), ToStringW(expected));
  EXPECT_EQ(IO::System::ReadDiskSerialNumberW(), ToStringW(expected));
  if (expected.empty()) GTEST_LOG_(INFO) << "this machine's disk reports no serial";
}

TEST(SystemInfo, DiskSerialEmptyWithoutDiskAndWarnsPerFailedLookup) {
  zvk_testing::ConsoleCapture console;
  // tmpfs has no block device: empty, no warning.
  struct stat st {};
  if (::stat("/dev/shm", &st) == 0 && major(st.st_dev) == 0) {
    const std::string drive = IO::System::GetDriveOf("/dev/shm");
    EXPECT_EQ(eHDDInfo().GetSerialNumberOfDrive(drive), "");
    EXPECT_TRUE(console.file().empty()) << console.FileText();
  }
  // A device number that cannot be read: the lookup fails each time.
  EXPECT_EQ(eHDDInfo().GetSerialNumberOfDrive(""), "");
  EXPECT_EQ(eHDDInfo().GetSerialNumberOfDrive(""), "");
  ASSERT_EQ(console.file().size(), 2u) << console.FileText();
  EXPECT_TRUE(console.FileHas("eHDDInfo: obtain serialNumber failure(22)"));
  EXPECT_TRUE(console.FileHas("system_hdd")) << console.FileText();
}

// A folder on tmpfs: a small tmpfs mounted for the test when the test runs as
// root, else a folder in /dev/shm when that is a writable tmpfs; otherwise
// none, with the reason.
class TmpfsFolder {
 public:
  TmpfsFolder() {
    if (geteuid() == 0 &&
        ::mount("zvk_test", mount_point_.path().c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0) {
      mounted_ = true;
      path_ = mount_point_.path();
      return;
    }
    struct stat st {};
    if (::stat("/dev/shm", &st) == 0 && major(st.st_dev) == 0 && ::access("/dev/shm", W_OK) == 0) {
      char name[] = "/dev/shm/zvk_test_XXXXXX";
      if (::mkdtemp(name) != nullptr) {
        path_ = name;
        return;
      }
    }
    reason_ = "cannot mount a tmpfs (not root) and /dev/shm is not a writable tmpfs";
  }
  ~TmpfsFolder() {
    if (mounted_) {
      ::umount2(path_.c_str(), MNT_DETACH);
    } else if (!path_.empty()) {
      RunCommand("rm -rf " + ShellQuote(path_));
    }
  }
  TmpfsFolder(const TmpfsFolder&) = delete;
  TmpfsFolder& operator=(const TmpfsFolder&) = delete;

  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  TempDir mount_point_;
  bool mounted_ = false;
  std::string path_;
  std::string reason_;
};

// The device id and the database key are derived from the product id and the
// disk serial: read before any data folder is set, then with the data folder
// moved from disk to tmpfs and back, they never change.
TEST(SystemInfo, DeviceIdentityStaysWhenTheDataFolderMovesBetweenFileSystems) {
  TmpfsFolder tmpfs;
  if (tmpfs.path().empty()) GTEST_SKIP() << tmpfs.reason();
  TempDir disk;
  struct stat st {};
  ASSERT_EQ(::stat(disk.path().c_str(), &st), 0);
  if (major(st.st_dev) == 0) GTEST_SKIP() << "the temporary folder is not on a disk";
  ASSERT_NE(IO::System::GetDriveOf(tmpfs.path()), IO::System::GetDriveOf(disk.path()));

  IO::System::SetDataFolder("");
  const std::string drive = IO::System::GetSystemDrive();
  const std::string serial = IO::System::GetDiskSerialNumber();
  const std::wstring serial_w = IO::System::GetDiskSerialNumberW();
  const std::string product_id = IO::System::GetWindowsProductId();
  const std::string* cached_serial = &IO::System::GetDiskSerialNumber();
  for (const std::string& folder : {disk.path(), tmpfs.path(), disk.path()}) {
    SCOPED_TRACE(folder);
    DataFolderScope scope(folder);
    EXPECT_EQ(IO::System::GetSystemDrive(), drive);
    EXPECT_EQ(IO::System::GetDiskSerialNumber(), serial);
    EXPECT_EQ(&IO::System::GetDiskSerialNumber(), cached_serial);
    EXPECT_EQ(IO::System::GetDiskSerialNumberW(), serial_w);
    EXPECT_EQ(IO::System::ReadDiskSerialNumberW(), serial_w);
    EXPECT_EQ(IO::System::GetWindowsProductId(), product_id);
  }
}

TEST(SystemInfo, ConcurrentFirstReadsSeeOneValue) {
  TempDir dir;
  DataFolderScope scope(dir.path());
  std::vector<std::thread> threads;
  std::vector<const std::string*> ids(8), serials(8), names(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      ids[i] = &IO::System::GetWindowsProductId();
      serials[i] = &IO::System::GetDiskSerialNumber();
      names[i] = &IO::System::GetOsVersionName();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 1; i < 8; ++i) {
    EXPECT_EQ(*ids[i], *ids[0]);
    EXPECT_EQ(*serials[i], *serials[0]);
    EXPECT_EQ(names[i], names[0]);
  }
}

}  // namespace
