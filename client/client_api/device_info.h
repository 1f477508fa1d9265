// The identity of the computer the library runs on.
//
// `eDeviceInfo` is built once per library start (the core owns it) and read
// from every client thread afterwards; its fields never change. The device
// id is the key material of each client's database privacy key and travels,
// with the computer and OS names, in the lobby's register, login and connect
// messages, so it must come out the same at every start on the same machine:
//
//   device id = hex(PBKDF2-HMAC-SHA3-512(password = product id,
//                                        salt = disk serial, 16083 rounds,
//                                        "client_api_deviceIdLength" bytes))
//
// The product id is the machine id in its fixed-size form (1024 bytes: the
// 32 hex digits, then zero bytes; the whole block is the password), read by
// the IO layer, which falls back to a random id kept in the data folder when
// the machine has none. The disk serial is that of the system disk; a machine
// whose disk reports none (many virtual machines) uses a random value kept
// 0600 in the data folder ("device-salt") instead, so the key never rests on
// the product id alone. Nothing derived is stored.
#pragma once

#include <string>

namespace xClientAPI {

// Name of the data-folder file that keeps the salt of a machine without a
// disk serial.
inline constexpr const char kDeviceSaltFileName[] = "device-salt";

class eDeviceInfo {
 public:
  // Reads the machine; `data_folder` (the library folder) keeps the salt
  // when the disk reports no serial. A damaged salt file leaves the device
  // id empty (not valid).
  explicit eDeviceInfo(const std::string& data_folder);
  // Given values (tests, and callers that computed them elsewhere).
  eDeviceInfo(std::string device_id, std::string computer_name, std::string os_name);
  eDeviceInfo(const eDeviceInfo&) = delete;
  eDeviceInfo& operator=(const eDeviceInfo&) = delete;
  virtual ~eDeviceInfo();

  // True when the device id, the computer name and the OS name are all set.
  bool IsValid() const;
  // 128 lower-case hex characters by default, or empty.
  const std::string& GetDeviceId() const { return device_id_; }
  // The computer's name in lower case.
  const std::string& GetComputerName() const { return computer_name_; }
  // The operating system's name ("linux_debian_12").
  const std::string& GetOsName() const { return os_name_; }

  // ---- building blocks ----
  // The lower-case hex of `length` bytes derived from the product id with
  // the salt (PBKDF2, HMAC-SHA3-512, 16083 iterations); empty when the
  // product id is empty or `length` is not 1 to 1024.
  static std::string MakeDeviceId(const std::string& product_id, const std::string& salt,
                                  int length);
  // The disk serial when there is one; otherwise the salt kept in
  // `data_folder`, created with 32 random hex digits (0600) when missing.
  // Empty (with a warning) when neither can be had. A salt file that is
  // there but cannot be used (a symbolic link, unreadable, not a salt) is
  // left as it is and never replaced: every secret kept under the key it
  // salts would be lost. Then the result is empty too and `damaged` (when
  // given) is set; a caller must not go on with another salt.
  static std::string DeviceSalt(const std::string& disk_serial, const std::string& data_folder,
                                bool* damaged = nullptr);

 private:
  std::string device_id_;
  std::string computer_name_;
  std::string os_name_;
};

}  // namespace xClientAPI
