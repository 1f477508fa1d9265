// The identity of the computer the library runs on.
#include "client_api/device_info.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client_api/client_api_settings.h"
#include "zvk_crypto/cryptopp_kdf.h"
#include "zvk_io/file_replace.h"
#include "zvk_io/system_info.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace xClientAPI {

namespace {

constexpr int kMaxDeviceIdBytes = 1024;
constexpr size_t kSaltBytes = 16;

// 32 lower-case hex digits from the first line, or empty.
std::string ParseSalt(const std::string& content) {
  std::string line = content.substr(0, content.find('\n'));
  if (line.size() != kSaltBytes * 2) return std::string();
  for (char c : line) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::string();
  }
  return line;
}

}  // namespace

eDeviceInfo::eDeviceInfo(const std::string& data_folder) {
  const std::string& product_id = IO::System::GetWindowsProductId();
  bool damaged = false;
  const std::string salt = DeviceSalt(IO::System::GetDiskSerialNumber(), data_folder, &damaged);
  // No id rather than another one: an id from another salt would stand for
  // another device and make the database's key a new one.
  if (!damaged) device_id_ = MakeDeviceId(product_id, salt, g_deviceIdLength.Value());
  computer_name_ = IO::System::GetComputerNameLower();
  os_name_ = IO::System::GetOsVersionName();
}

eDeviceInfo::eDeviceInfo(std::string device_id, std::string computer_name, std::string os_name)
    : device_id_(std::move(device_id)),
      computer_name_(std::move(computer_name)),
      os_name_(std::move(os_name)) {}

eDeviceInfo::~eDeviceInfo() = default;

bool eDeviceInfo::IsValid() const {
  return !device_id_.empty() && !computer_name_.empty() && !os_name_.empty();
}

std::string eDeviceInfo::MakeDeviceId(const std::string& product_id, const std::string& salt,
                                      int length) {
  if (product_id.empty() || length <= 0 || length > kMaxDeviceIdBytes) return std::string();
  const std::string bytes =
      xCrypt::DeriveKey(static_cast<unsigned>(length), product_id, salt, xCrypt::kDeriveStrong);
  return bytes.empty() ? std::string() : ToHex(bytes);
}

std::string eDeviceInfo::DeviceSalt(const std::string& disk_serial,
                                    const std::string& data_folder, bool* damaged) {
  if (damaged != nullptr) *damaged = false;
  if (!disk_serial.empty()) return disk_serial;
  IO::eKeptValueStatus status = IO::eKeptValueStatus::kUnavailable;
  // Every secret of the data folder's encrypted database is under a key from
  // this salt: a new salt would not open them, so the advice is to restore
  // it or to start afresh in another folder.
  std::string salt = IO::KeptRandomValue(
      data_folder, kDeviceSaltFileName, kSaltBytes, ParseSalt, "device salt", &status,
      "It belongs to this data folder's encrypted database, which no other salt opens: restore "
      "it, or move the folder away to start afresh");
  if (damaged != nullptr) *damaged = status == IO::eKeptValueStatus::kDamaged;
  return salt;
}

}  // namespace xClientAPI
