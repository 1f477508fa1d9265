// The Azure Files requests of the file-share storage.
#include "zvk_azure_storage/internal/file_client.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace xAzure {

namespace {

constexpr uint32_t kMaxRange = 4u * 1024 * 1024;

bool IsNotFound(const eStorageException& e) { return e.status() == 404; }

// A length or quota header of the answer: decimal digits only, no sign, no
// overflow; anything else is a failure of the request.
uint64_t ParseCount(const std::string& text, const char* header) {
  uint64_t value = 0;
  bool any = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) {
      throw std::runtime_error(std::string("the answer's ") + header + " is not a count");
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
    any = true;
  }
  if (!any) throw std::runtime_error(std::string("the answer's ") + header + " is empty");
  return value;
}

}  // namespace

void CheckStorageName(const std::string& name, const char* what) {
  const auto refuse = [what](const char* why) {
    throw std::invalid_argument(std::string("the ") + what + " name " + why);
  };
  if (name.empty()) refuse("is empty");
  if (name == "." || name == "..") refuse("is \".\" or \"..\"");
  if (name.size() > 1024) refuse("is longer than 1024 bytes");
  for (const char c : name) {
    if (c == '/' || c == '\\') refuse("holds \"/\" or \"\\\"");
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) refuse("holds a control character");
  }
}

eFileClient::eFileClient(const eStorageAccount& account)
    : rest_(account, eStorageService::kFile) {}

std::string eFileClient::SharePath(const std::string& share) {
  CheckStorageName(share, "share");
  return "/" + EncodeQueryValue(share);
}

std::string eFileClient::FilePath(const std::string& share, const std::string& file) {
  CheckStorageName(file, "file");
  return SharePath(share) + "/" + EncodeQueryValue(file);
}

std::string eFileClient::FileUri(const std::string& share, const std::string& file) const {
  return account().file_endpoint + FilePath(share, file);
}

bool eFileClient::ShareExists(const std::string& share, uint64_t* quota) {
  try {
    web::http::http_response response =
        rest_.Send(web::http::methods::GET, SharePath(share), {{"restype", "share"}}, {}, "");
    if (quota != nullptr) {
      *quota = 0;
      if (response.headers().has("x-ms-share-quota")) {
        *quota = ParseCount(response.headers()["x-ms-share-quota"], "x-ms-share-quota");
      }
    }
    return true;
  } catch (const eStorageException& e) {
    if (IsNotFound(e)) return false;
    throw;
  }
}

void eFileClient::CreateShare(const std::string& share, uint64_t quota) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (quota != 0) headers.emplace_back("x-ms-share-quota", std::to_string(quota));
  static_cast<void>(rest_.Send(web::http::methods::PUT, SharePath(share), {{"restype", "share"}},
                               headers, ""));
}

void eFileClient::SetShareQuota(const std::string& share, uint64_t quota) {
  static_cast<void>(rest_.Send(web::http::methods::PUT, SharePath(share),
                               {{"restype", "share"}, {"comp", "properties"}},
                               {{"x-ms-share-quota", std::to_string(quota)}}, ""));
}

bool eFileClient::DeleteShareIfExists(const std::string& share) {
  try {
    static_cast<void>(
        rest_.Send(web::http::methods::DEL, SharePath(share), {{"restype", "share"}}, {}, ""));
    return true;
  } catch (const eStorageException& e) {
    if (IsNotFound(e)) return false;
    throw;
  }
}

bool eFileClient::GetFileProperties(const std::string& share, const std::string& file,
                                    eFileProperties& properties) {
  try {
    web::http::http_response response =
        rest_.Send(web::http::methods::HEAD, FilePath(share, file), {}, {}, "");
    eFileProperties result;
    auto& headers = response.headers();
    if (headers.has("x-ms-content-length")) {
      result.length = ParseCount(headers["x-ms-content-length"], "x-ms-content-length");
    } else if (headers.has("Content-Length")) {
      result.length = ParseCount(headers["Content-Length"], "Content-Length");
    }
    if (headers.has("x-ms-copy-status")) result.copy_status = headers["x-ms-copy-status"];
    properties = result;
    return true;
  } catch (const eStorageException& e) {
    if (IsNotFound(e)) return false;
    throw;
  }
}

void eFileClient::CreateFile(const std::string& share, const std::string& file, uint64_t length) {
  static_cast<void>(rest_.Send(
      web::http::methods::PUT, FilePath(share, file), {},
      {{"x-ms-type", "file"}, {"x-ms-content-length", std::to_string(length)}}, ""));
}

void eFileClient::ResizeFile(const std::string& share, const std::string& file, uint64_t length) {
  static_cast<void>(rest_.Send(web::http::methods::PUT, FilePath(share, file),
                               {{"comp", "properties"}},
                               {{"x-ms-content-length", std::to_string(length)}}, ""));
}

bool eFileClient::DeleteFileIfExists(const std::string& share, const std::string& file) {
  try {
    static_cast<void>(rest_.Send(web::http::methods::DEL, FilePath(share, file), {}, {}, ""));
    return true;
  } catch (const eStorageException& e) {
    if (IsNotFound(e)) return false;
    throw;
  }
}

void eFileClient::PutRange(const std::string& share, const std::string& file, uint64_t offset,
                           const uint8_t* data, uint32_t size) {
  if (size == 0 || size > kMaxRange) {
    throw std::invalid_argument("a range write holds 1 byte to 4 MiB");
  }
  const std::string range =
      "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + size - 1);
  static_cast<void>(rest_.Send(web::http::methods::PUT, FilePath(share, file), {{"comp", "range"}},
                               {{"x-ms-range", range}, {"x-ms-write", "update"}},
                               std::string(reinterpret_cast<const char*>(data), size)));
}

uint32_t eFileClient::GetRange(const std::string& share, const std::string& file, uint64_t offset,
                               uint32_t size, uint8_t* out) {
  if (size == 0) return 0;
  const std::string range =
      "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + size - 1);
  try {
    // Never more than asked, whatever the answer claims: the body is read up
    // to the range's size and the rest is not taken in.
    std::string body;
    eBodyReading reading;
    reading.body = &body;
    reading.max = size;
    reading.cut = true;
    static_cast<void>(rest_.Send(web::http::methods::GET, FilePath(share, file), {},
                                 {{"x-ms-range", range}}, "", reading));
    const uint32_t got = static_cast<uint32_t>(std::min<size_t>(body.size(), size));
    if (got > 0) std::memcpy(out, body.data(), got);
    return got;
  } catch (const eStorageException& e) {
    // A range that starts at or past the end: nothing to read there.
    if (e.status() == 416) return 0;
    throw;
  }
}

std::string eFileClient::StartCopy(const std::string& source_share, const std::string& source_file,
                                   const std::string& target_share,
                                   const std::string& target_file) {
  web::http::http_response response =
      rest_.Send(web::http::methods::PUT, FilePath(target_share, target_file), {},
                 {{"x-ms-copy-source", FileUri(source_share, source_file)}}, "");
  return response.headers().has("x-ms-copy-status") ? response.headers()["x-ms-copy-status"]
                                                     : std::string();
}

std::string eFileClient::FileSas(const std::string& share, const std::string& file, int64_t start,
                                 int64_t expiry) const {
  CheckStorageName(share, "share");
  CheckStorageName(file, "file");
  // Plain HTTP would show the token to anyone on the path; only a local
  // emulator (which speaks HTTP) gets it.
  const std::string protocol = account().emulator ? "https,http" : "https";
  constexpr int64_t kLastSecond = 253402300799;  // 9999-12-31T23:59:59Z
  const std::string st = IsoTime(start);
  const std::string se = IsoTime(std::min(expiry, kLastSecond));
  const std::string resource = "/file/" + account().name + "/" + share + "/" + file;
  // File service SAS: permissions, start, expiry, resource, identifier, IP
  // range, protocol, version, then the five response headers.
  const std::string to_sign = "r\n" + st + "\n" + se + "\n" + resource + "\n\n\n" + protocol +
                              "\n" + kStorageVersion + "\n\n\n\n\n";
  return "sv=" + EncodeQueryValue(kStorageVersion) + "&spr=" + EncodeQueryValue(protocol) +
         "&st=" + EncodeQueryValue(st) + "&se=" + EncodeQueryValue(se) + "&sr=f&sp=r&sig=" +
         EncodeQueryValue(HmacSha256Base64(account().key, to_sign));
}

}  // namespace xAzure
