// Disk serial numbers from the kernel's block-device tree and udev's records.
#include "zvk_io/internal/system_hdd.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "zvk_io/system_info.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace {

// How many partition or mapped-device levels are followed at most.
constexpr int kMaxLevels = 8;
// Attribute files are small; nothing larger is read.
constexpr size_t kMaxAttributeSize = 4096;

// Reads a small file whole; false when it cannot be opened or read.
bool ReadSmallFile(const std::string& path, std::string& out) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[kMaxAttributeSize];
  bool ok = true;
  while (out.size() < kMaxAttributeSize) {
    const ssize_t n = read(fd, buffer, std::min(sizeof(buffer), kMaxAttributeSize - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A text attribute: up to the first NUL, without the one line feed that
// sysfs puts after a value.
std::string AttributeText(std::string text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The serial of a SCSI unit serial number page (0x80): a 4-byte header whose
// last byte is the length, then the serial.
std::string VpdSerial(const std::string& page) {
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return std::string();
  const size_t length = std::min<size_t>(static_cast<unsigned char>(page[3]), page.size() - 4);
  std::string serial = page.substr(4, length);
  const size_t nul = serial.find('\0');
  if (nul != std::string::npos) serial.resize(nul);
  return serial;
}

// udev's short serial from its record of the device "M:m".
std::string UdevSerial(const std::string& record) {
  static const std::string& kKey = *new std::string("E:ID_SERIAL_SHORT=");  // never destroyed
  size_t pos = 0;
  while (pos < record.size()) {
    size_t end = record.find('\n', pos);
    if (end == std::string::npos) end = record.size();
    if (record.compare(pos, kKey.size(), kKey) == 0) {
      return record.substr(pos + kKey.size(), end - pos - kKey.size());
    }
    pos = end + 1;
  }
  return std::string();
}

// True when `text` is "major:minor" in decimal; sets the major number.
bool ParseDeviceNumber(const std::string& text, unsigned long& major_number) {
  const size_t colon = text.find(':');
  if (colon == 0 || colon == std::string::npos || colon + 1 >= text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != colon && (text[i] < '0' || text[i] > '9')) return false;
  }
  if (colon > 9) return false;
  major_number = std::stoul(text.substr(0, colon));
  return true;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The resolved path, or empty with the error number in `error`.
std::string RealPath(const std::string& path, int* error = nullptr) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    if (error != nullptr) *error = errno != 0 ? errno : ENOENT;
    return std::string();
  }
  return resolved;
}

// The sorted names in <dir>/slaves (the devices a mapped device rests on).
std::vector<std::string> Slaves(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir((dir + "/slaves").c_str());
  if (handle == nullptr) return names;
  while (dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(handle);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

eHDDInfo::eHDDInfo(std::string udev_data_dir) : udev_data_dir_(std::move(udev_data_dir)) {}

std::string eHDDInfo::GetSerialNumber() { return GetSerialNumberOfDrive(IO::System::GetSystemDrive()); }

std::string eHDDInfo::GetSerialNumberOfDrive(const std::string& drive) {
  const std::string path = IO::System::MakeVolumePath(drive);
  std::string serial;
  const int error = QuerySerialNumber(path, serial);
  if (error != 0) {
    xConsole::WarningS("system_hdd", 92, format("eHDDInfo: obtain serialNumber failure(%1%)") % error);
    return std::string();
  }
  return serial;
}

int eHDDInfo::QuerySerialNumber(const std::string& volume_path, std::string& serial) {
  serial.clear();
  const size_t slash = volume_path.find_last_of('/');
  const std::string name = slash == std::string::npos ? volume_path : volume_path.substr(slash + 1);
  unsigned long major_number = 0;
  if (!ParseDeviceNumber(name, major_number)) return EINVAL;
  // Major 0 is the kernel's range of anonymous devices: no disk behind it.
  if (major_number == 0) return 0;

  int error = 0;
  std::string dir = RealPath(volume_path, &error);
  if (dir.empty()) return error;

  for (int level = 0; level < kMaxLevels; ++level) {
    if (IsFile(dir + "/partition")) {
      dir = Parent(dir);
      continue;
    }
    const std::vector<std::string> slaves = Slaves(dir);
    if (slaves.empty()) break;
    const std::string next = RealPath(dir + "/slaves/" + slaves.front());
    if (next.empty()) break;
    dir = next;
  }

  std::string text;
  if (ReadSmallFile(dir + "/serial", text)) serial = AttributeText(text);
  if (serial.empty() && ReadSmallFile(dir + "/device/serial", text)) serial = AttributeText(text);
  if (serial.empty() && ReadSmallFile(dir + "/device/vpd_pg80", text)) serial = VpdSerial(text);
  if (serial.empty() && ReadSmallFile(dir + "/dev", text)) {
    const std::string device = AttributeText(text);
    std::string record;
    if (!device.empty() && ReadSmallFile(udev_data_dir_ + "b" + device, record)) {
      serial = UdevSerial(record);
    }
  }
  return 0;
}
