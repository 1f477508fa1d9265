// System and device information: names, machine id, OS version, disk serial.
#include "zvk_io/system_info.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "zvk_io/file_replace.h"
#include "zvk_io/internal/system_hdd.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/hooks.h"
#include "zvk_base/text_functions.h"
#include "zvk_base/to_string.h"

namespace IO {
namespace System {

namespace {

// Every cache of this unit, behind one lock. Never destroyed, so that a
// getter called while static objects are destroyed still finds it.
struct eState {
  std::recursive_mutex lock;
  std::string data_folder;
  std::string computer_name;
  std::wstring computer_name_w;
  std::string user_name;
  std::wstring user_name_w;
  std::string product_id;
  std::wstring product_id_w;
  std::string os_name;
  std::wstring os_name_w;
  std::string serial;
  std::wstring serial_w;
};

eState& State() {
  static eState* state = new eState;
  return *state;
}

const std::vector<std::string>& MachineIdFiles() {
  static const std::vector<std::string>* const files =  // never destroyed
      new std::vector<std::string>{"/etc/machine-id", "/var/lib/dbus/machine-id"};
  return *files;
}

// Reads a small text file whole (at most 64 KiB); empty when it cannot.
std::string ReadText(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buffer[4096];
  while (out.size() < 65536) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

std::string ReadComputerName() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof(buffer) - 1) != 0) return std::string();
  return xStringsUtils::ToLower(std::string(buffer));
}

std::string ReadUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<size_t>(size));
  passwd entry {};
  passwd* result = nullptr;
  while (true) {
    const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || result == nullptr || result->pw_name == nullptr) return std::string();
    return xStringsUtils::ToLower(std::string(result->pw_name));
  }
}

std::string ReadOsVersionName() {
  utsname names {};
  const std::string sysname = uname(&names) == 0 ? std::string(names.sysname) : std::string();
  std::string os_release = ReadText("/etc/os-release");
  if (os_release.empty()) os_release = ReadText("/usr/lib/os-release");
  return MakeOsVersionName(sysname, os_release);
}

// Lower-case letters and digits stay; anything else becomes "_".
std::string NamePart(const std::string& text) {
  std::string out = xStringsUtils::ToLower(text);
  for (char& c : out) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
  }
  return out;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

// ---------------------------------------------------------------------------
// Data folder

// The product id and the disk serial stay as they were read: the device
// identity must not change when the data folder moves or is set late.
void SetDataFolder(const std::string& folder) {
  eState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  state.data_folder = folder;
}

std::string GetDataFolder() {
  eState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  return state.data_folder;
}

// ---------------------------------------------------------------------------
// Names

const std::string& GetComputerNameLower() {
  eState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  if (state.computer_name.empty()) state.computer_name = ReadComputerName();
  return state.computer_name;
}

const std::wstring& GetComputerNameLowerW() {
  eState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  if (state.computer_name_w.empty()) state.computer_name_w = ToStringW(ReadComputerName());
  return state.computer_name_w;
}

const std::string& GetUserNameLower() {
  eState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  if (state.user_name.empty()) state.user_name = ReadUserName();
  return state.user_name;
}

const std::wstring& GetUserNameLowerW() {
  eState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  if (state.user_name_w.empty()) state.user_name_w = ToStringW(ReadUserName());
  return state.user_name_w;
}

// ---------------------------------------------------------------------------
// Machine id

std::string MakeProductId(const std::string& text) {
  std::string id = text.substr(0, kProductIdSize - 1);
  id.resize(kProductIdSize, '\0');
  return id;
}

std::wstring MakeProductIdW(const std::wstring& text) {
  std::wstring id = text.substr(0, kProductIdSize - 1);
  id.resize(kProductIdSize, L'\0');
  return id;
}

std::string ParseMachineId(const std::string& content) {
  std::string line = content.substr(0, content.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  line = xStringsUtils::ToLower(line);
  if (line.size() != 32) return std::string();
  bool all_zero = true;
  for (char c : line) {
    if (!IsHexDigit(c)) return std::string();
    if (c != '0') all_zero = false;
  }
  return all_zero ? std::string() : line;
}

std::string ReadMachineId(const std::vector<std::string>& files, const std::string& data_folder) {
  for (const std::string& file : files) {
    const std::string id = ParseMachineId(ReadText(file));
    if (!id.empty()) return id;
  }
  return KeptRandomValue(data_folder, kMachineIdFileName, 16, ParseMachineId, "machine id");
}

const std::string& GetWindowsProductId() {
  eState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  if (state.product_id.empty()) {
    const std::string id = ReadMachineId(MachineIdFiles(), state.data_folder);
    if (!id.empty()) state.product_id = MakeProductId(id);
  }
  return state.product_id;
}

const std::wstring& GetWindowsProductIdW() {
  eState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  if (state.product_id_w.empty()) {
    const std::string id = ReadMachineId(MachineIdFiles(), state.data_folder);
    if (!id.empty()) state.product_id_w = MakeProductIdW(ToStringW(id));
  }
  return state.product_id_w;
}

// ---------------------------------------------------------------------------
// OS version

std::string OsReleaseValue(const std::string& os_release, const std::string& key) {
  size_t pos = 0;
  while (pos < os_release.size()) {
    size_t end = os_release.find('\n', pos);
    if (end == std::string::npos) end = os_release.size();
    std::string line = os_release.substr(pos, end - pos);
    pos = end + 1;
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() ||
        line[key.size()] != '=') {
      continue;
    }
    std::string value = line.substr(key.size() + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      const char quote = value.front();
      std::string plain;
      for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (quote == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
        plain += value[i];
      }
      value = plain;
    }
    return value;
  }
  return std::string();
}

std::string MakeOsVersionName(const std::string& sysname, const std::string& os_release) {
  std::string name = sysname.empty() ? std::string() : NamePart(sysname);
  const std::string id = OsReleaseValue(os_release, "ID");
  if (!id.empty()) {
    if (name.empty()) name = "linux";
    name += "_" + NamePart(id);
    const std::string version = OsReleaseValue(os_release, "VERSION_ID");
    if (!version.empty()) name += "_" + NamePart(version);
  }
  return name.empty() ? std::string("unknown") : name;
}

std::string WindowsVersionName(unsigned major, unsigned minor, bool workstation) {
  struct eRow {
    unsigned major, minor;
    const char* workstation;
    const char* server;
  };
  static const eRow kRows[] = {
      {10, 0, "windows_10", "windows_server_2016"},
      {6, 3, "windows_8_point1", "windows_server_2012_r2"},
      {6, 2, "windows_8", "windows_server_2012"},
      {6, 1, "windows_7", "windows_server_2008_r2"},
      {6, 0, "windows_vista", "windows_server_2008"},
      {5, 2, "windows_xp_x64", "windows_server_2003_r2"},
      {5, 1, "windows_xp", "unknown"},
      {5, 0, "windows_2000", "unknown"},
  };
  for (const eRow& row : kRows) {
    if (row.major == major && row.minor == minor) return workstation ? row.workstation : row.server;
  }
  return "unknown";
}

const std::string& GetOsVersionName() {
  eState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  if (state.os_name.empty()) state.os_name = ReadOsVersionName();
  return state.os_name;
}

const std::wstring& GetOsVersionNameW() {
  eState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  if (state.os_name_w.empty()) {
    if (state.os_name.empty()) state.os_name = ReadOsVersionName();
    state.os_name_w = ToStringW(state.os_name);
  }
  return state.os_name_w;
}

// ---------------------------------------------------------------------------
// Disk serial

std::string GetDriveOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::string();
  return format("%1%:%2%") % major(st.st_dev) % minor(st.st_dev);
}

std::string GetSystemDrive() { return GetDriveOf("/"); }

std::string MakeVolumePath(const std::string& drive) { return "/sys/dev/block/" + drive; }

const std::string& GetDiskSerialNumber() {
  eState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  if (state.serial.empty()) state.serial = eHDDInfo().GetSerialNumber();
  return state.serial;
}

const std::wstring& GetDiskSerialNumberW() {
  eState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  if (state.serial_w.empty()) {
    state.serial_w = StringToWideChar(eHDDInfo().GetSerialNumber(), kCodePage1252);
  }
  return state.serial_w;
}

std::wstring ReadDiskSerialNumberW() {
  return StringToWideChar(eHDDInfo().GetSerialNumber(), kCodePage1252);
}

namespace {

// Reads both names once at process start, before worker threads exist.
const bool g_app_hook = [] {
  eAppHooks::RegisterApp(
      "app",
      [] {
        GetComputerNameLower();
        GetUserNameLower();
      },
      nullptr);
  return true;
}();

}  // namespace

}  // namespace System
}  // namespace IO
