// Serial number of the system disk.
//
// The device identity of an installation rests, among other things, on the
// serial number of a disk. On Linux that is the system disk, the one holding
// "/", whatever file system the data folder lies on (so moving the data
// folder never changes the identity): the file system's device number
// "major:minor" leads to
// /sys/dev/block/<major:minor>, from a partition to its whole disk, from a
// mapped device (LVM, dm-crypt, md) to the first device beneath it, and then
// to the first serial the kernel or udev knows:
//   <disk>/serial                 virtio disks
//   <disk>/device/serial          NVMe, MMC
//   <disk>/device/vpd_pg80        SCSI and SATA (unit serial number page)
//   /run/udev/data/b<M:m>         ID_SERIAL_SHORT recorded by udev
// The serial is taken as the device reports it (no trimming, no conversion).
// A file system without a block device (tmpfs, overlay, btrfs subvolumes) or
// a disk that reports no serial gives an empty serial number, as do virtual
// machines whose disks have none.
#pragma once

#include <string>

class eHDDInfo {
 public:
  // `udev_data_dir` is where udev keeps its device records (tests point it
  // elsewhere).
  explicit eHDDInfo(std::string udev_data_dir = "/run/udev/data/");

  // The serial number of the disk of IO::System::GetSystemDrive(); empty,
  // with the console warning "eHDDInfo: obtain serialNumber failure(<errno>)",
  // when the device cannot be looked up.
  std::string GetSerialNumber();
  // The same for the device number `drive` ("major:minor").
  std::string GetSerialNumberOfDrive(const std::string& drive);

  // Fills `serial` from a device folder of the block-device tree whose last
  // component is "major:minor" (as IO::System::MakeVolumePath makes it).
  // Returns 0 on success, also when the device has no serial (then `serial`
  // is empty), or the error number of the failed lookup: EINVAL for a name
  // that is not "major:minor", ENOENT for a device that is not there.
  int QuerySerialNumber(const std::string& volume_path, std::string& serial);

 private:
  const std::string udev_data_dir_;
};
