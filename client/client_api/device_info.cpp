// The identity of the computer the library runs on.
#include "device_info.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client_api_settings.h"
#include "cryptopp_kdf.h"
#include "file_replace.h"
#include "system_info.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace xClientAPI {

namespace {

constexpr int kMaxDeviceIdBytes = 1024;
constexpr size_t kSaltBytes = 16;

// Reads at most 4 KiB of a small file; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return out;
  char buffer[4096];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof(buffer) - out.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() >= sizeof(buffer)) break;
  }
  close(fd);
  return out;
}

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
  const std::string salt = DeviceSalt(IO::System::GetDiskSerialNumber(), data_folder);
  device_id_ = MakeDeviceId(product_id, salt, g_deviceIdLength.Value());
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
                                    const std::string& data_folder) {
  if (!disk_serial.empty()) return disk_serial;
  if (data_folder.empty()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       "[eDeviceInfo] no disk serial and no data folder to keep a salt in");
    return std::string();
  }
  std::string path = data_folder;
  if (path.back() != '/') path += '/';
  path += kDeviceSaltFileName;
  const std::string kept = ParseSalt(ReadSmallFile(path));
  if (!kept.empty()) return kept;

  unsigned char bytes[kSaltBytes];
  size_t got = 0;
  while (got < sizeof(bytes)) {
    const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("[eDeviceInfo] no random bytes for the device salt: %1%") %
                             strerror(errno));
      return std::string();
    }
    got += static_cast<size_t>(n);
  }
  const std::string salt = ToHex(bytes, sizeof(bytes));
  if (!IO::WriteKeptFile(path, salt + "\n")) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[eDeviceInfo] cannot keep the device salt in %1%: %2%") % path %
                           strerror(errno));
    return std::string();
  }
  return salt;
}

}  // namespace xClientAPI
