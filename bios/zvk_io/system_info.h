// Facts about the machine that identify an installation.
//
// The service client library derives its device id from the product id and
// the disk serial number, and the e-mail core derives a device-bound key
// from the disk serial number; both depend on these values byte for byte.
// The Linux sources:
//   computer name   gethostname, lower case
//   user name       the effective user's passwd entry (getpwuid_r), lower case
//   product id      the machine id: /etc/machine-id, else
//                   /var/lib/dbus/machine-id, else a random id kept in the
//                   0600 file "machine-id" of the data folder; always 1024
//                   bytes: the 32 hex digits, then zero bytes
//   OS version      "linux_<ID>_<VERSION_ID>" from os-release, e.g.
//                   "linux_debian_12" (uname's system name alone when there
//                   is no os-release)
//   disk serial     eHDDInfo (system_hdd.h) for the system disk, the one
//                   that holds "/", wherever the data folder lies
//
// Every getter caches its value on first use and returns a reference to the
// cache. An empty cache means "not read yet", so a value that reads as empty
// is read again on the next call. The narrow and wide caches are separate.
// The first fill is serialised: two threads asking at once see one value.
// The "app" start hook fills the computer and user names, so that both are
// read once at start-up before worker threads exist.
//
// The data folder is named by the host. It only matters to the product id
// when the machine has no machine id of its own (the kept random id); once
// read, the product id and the disk serial stay the same for the life of the
// process, so the device identity and the keys derived from it do not change
// when the data folder is set late or moves to another file system.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace IO {
namespace System {

// Size of the product id in bytes (narrow) or units (wide).
inline constexpr size_t kProductIdSize = 1024;
// Name of the file of the data folder that keeps a generated machine id.
inline constexpr const char kMachineIdFileName[] = "machine-id";

// The installation's data folder (empty until set). Setting it leaves the
// cached product id and disk serial number as they are.
void SetDataFolder(const std::string& folder);
std::string GetDataFolder();

// The computer name in lower case; empty when it cannot be read.
const std::string& GetComputerNameLower();
const std::wstring& GetComputerNameLowerW();
// The name of the effective user in lower case; empty without a passwd entry.
const std::string& GetUserNameLower();
const std::wstring& GetUserNameLowerW();
// The product id: the machine id's text followed by zero bytes (units) up to
// kProductIdSize. Empty when no machine id can be read or kept.
const std::string& GetWindowsProductId();
const std::wstring& GetWindowsProductIdW();
// The name of the operating-system version (see above); "unknown" when even
// uname fails.
const std::string& GetOsVersionName();
const std::wstring& GetOsVersionNameW();
// The disk serial number; the wide form converts a fresh reading with code
// page 1252.
const std::string& GetDiskSerialNumber();
const std::wstring& GetDiskSerialNumberW();
// A fresh, uncached reading of the disk serial, converted with code page 1252.
std::wstring ReadDiskSerialNumberW();

// The device number "major:minor" of the file system that holds "/" (the
// counterpart of the system drive); empty when it cannot be read.
std::string GetSystemDrive();
// The device number "major:minor" of the file system that holds `path`;
// empty when it cannot be read.
std::string GetDriveOf(const std::string& path);
// The block-device folder of a device number: "/sys/dev/block/" + drive.
std::string MakeVolumePath(const std::string& drive);

// ---- building blocks, also used by the tests ------------------------------

// `text` followed by zero bytes up to kProductIdSize (a longer text is cut so
// that a terminating zero remains).
std::string MakeProductId(const std::string& text);
std::wstring MakeProductIdW(const std::wstring& text);
// A machine id in canonical form (32 lower-case hex digits, not all zero)
// from the first line of a machine-id file; empty when it is not one.
std::string ParseMachineId(const std::string& content);
// The machine id from the first file of `files` that holds one; otherwise
// the id kept in the data folder's "machine-id" file, created (0600) with a
// random id when missing or damaged. Empty (with a warning) when none can be
// read and `data_folder` is empty or not writable.
std::string ReadMachineId(const std::vector<std::string>& files, const std::string& data_folder);
// The OS version name from uname's system name and the text of an os-release
// file (empty when there is none).
std::string MakeOsVersionName(const std::string& sysname, const std::string& os_release);
// The value of `key` in os-release text (quotes and escapes removed).
std::string OsReleaseValue(const std::string& os_release, const std::string& key);
// The name the Windows product gives a version: "windows_10",
// "windows_server_2012_r2", ... "unknown". Kept for peers that compare names.
std::string WindowsVersionName(unsigned major, unsigned minor, bool workstation);

}  // namespace System
}  // namespace IO
