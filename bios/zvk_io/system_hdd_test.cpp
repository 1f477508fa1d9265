#include "zvk_io/internal/system_hdd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testing/temp_dir.h"

namespace {

using zvk_testing::TempDir;
using zvk_testing::WriteFile;

// A small copy of the kernel's block-device tree: /dev/block/<M:m> links to
// device folders under /devices, as in /sys.
class FakeSysfs {
 public:
  FakeSysfs() {
    Mkdir("dev");
    Mkdir("dev/block");
    Mkdir("devices");
    Mkdir("udev");
  }
  // A device folder with its "dev" attribute and a link from dev/block.
  void Device(const std::string& dir, const std::string& number) {
    MkdirAll("devices/" + dir);
    Write("devices/" + dir + "/dev", number + "\n");
    Link("../../devices/" + dir, "dev/block/" + number);
  }
  void Write(const std::string& file, const std::string& data) {
    ASSERT_TRUE(WriteFile(root.Path(file), data)) << file;
  }
  void Mkdir(const std::string& dir) { ::mkdir(root.Path(dir).c_str(), 0755); }
  void MkdirAll(const std::string& dir) {
    for (size_t pos = dir.find('/'); pos != std::string::npos; pos = dir.find('/', pos + 1)) {
      Mkdir(dir.substr(0, pos));
    }
    Mkdir(dir);
  }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), root.Path(name).c_str()), 0) << name;
  }
  std::string Volume(const std::string& number) { return root.Path("dev/block/" + number); }
  std::string Udev() { return root.Path("udev/"); }

  TempDir root;
};

TEST(HddInfo, FindsTheSerialOfEveryDiskKind) {
  FakeSysfs sys;
  // virtio: <disk>/serial, taken as it is (no line feed from the driver).
  sys.Device("virtio1/block/vda", "254:0");
  sys.Write("devices/virtio1/block/vda/serial", "VIRTIO-SER");
  // A partition of a SATA disk: the disk's SCSI serial number page.
  sys.Device("ata1/block/sda", "8:0");
  sys.Device("ata1/block/sda/sda1", "8:1");
  sys.Write("devices/ata1/block/sda/sda1/partition", "1\n");
  sys.MkdirAll("devices/ata1/block/sda/device");
  sys.Write("devices/ata1/block/sda/device/vpd_pg80",
            std::string("\x00\x80\x00\x0c", 4) + "  WD-WX12345" + std::string("\0\0", 2));
  // NVMe: <disk>/device/serial; padding spaces stay, the line feed goes.
  sys.Device("nvme/nvme0/nvme0n1", "259:0");
  sys.MkdirAll("devices/nvme/nvme0/nvme0n1/device");
  sys.Write("devices/nvme/nvme0/nvme0n1/device/serial", "S4EVNX0N123456  \n");
  // A mapped device over a disk that only udev knows the serial of.
  sys.Device("virtual/block/dm-0", "253:0");
  sys.Device("pci/block/sdb", "8:16");
  sys.Device("pci/block/sdb/sdb2", "8:18");
  sys.Write("devices/pci/block/sdb/sdb2/partition", "2\n");
  sys.Mkdir("devices/virtual/block/dm-0/slaves");
  sys.Link("../../../../pci/block/sdb/sdb2", "devices/virtual/block/dm-0/slaves/sdb2");
  sys.Write("udev/b8:16", "S:disk/by-id/x\nE:ID_SERIAL=Samsung_SSD_XYZ\nE:ID_SERIAL_SHORT=UDEV123\n");
  // A loop device: no serial anywhere.
  sys.Device("virtual/block/loop0", "7:0");

  struct Case {
    const char* number;
    const char* serial;
  } const cases[] = {
      {"254:0", "VIRTIO-SER"},        {"8:0", "  WD-WX12345"}, {"8:1", "  WD-WX12345"},
      {"259:0", "S4EVNX0N123456  "}, {"253:0", "UDEV123"},    {"8:18", "UDEV123"},
      {"7:0", ""},
  };
  eHDDInfo info(sys.Udev());
  for (const Case& c : cases) {
    std::string serial = "stale";
    EXPECT_EQ(info.QuerySerialNumber(sys.Volume(c.number), serial), 0) << c.number;
    EXPECT_EQ(serial, c.serial) << c.number;
  }
}

TEST(HddInfo, ErrorsAndDevicesWithoutDisk) {
  FakeSysfs sys;
  eHDDInfo info(sys.Udev());
  std::string serial = "stale";
  EXPECT_EQ(info.QuerySerialNumber(sys.Volume("9:9"), serial), ENOENT);
  EXPECT_EQ(serial, "");
  for (const char* bad : {"", ":", "8:", ":1", "a:b", "8-1", "12345678901:0"}) {
    EXPECT_EQ(info.QuerySerialNumber(sys.Volume(bad), serial), EINVAL) << bad;
  }
  // Major 0: an anonymous device (tmpfs, overlay): no disk, no error.
  serial = "stale";
  EXPECT_EQ(info.QuerySerialNumber(sys.Volume("0:31"), serial), 0);
  EXPECT_EQ(serial, "");
}

}  // namespace
