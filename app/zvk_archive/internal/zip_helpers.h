// The building blocks of the zip layer: result codes, the translation of
// libzip's errors, the checks that keep unpacked entries inside their
// destination folder, and the reading of one entry's data (including the
// LZMA and XZ methods that libzip leaves to us).
#pragma once

#include "zvk_archive/internal/libzip_api.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xArchive {

// Result codes. 0 and the negative codes below -1000 follow the conventions
// of the minizip-ng library that callers were written against; the last four
// belong to this component.
constexpr int MZ_OK = 0;
constexpr int MZ_STREAM_ERROR = -1;
constexpr int MZ_DATA_ERROR = -3;
constexpr int MZ_MEM_ERROR = -4;
constexpr int MZ_END_OF_LIST = -100;
constexpr int MZ_PARAM_ERROR = -102;
constexpr int MZ_FORMAT_ERROR = -103;
constexpr int MZ_INTERNAL_ERROR = -104;
constexpr int MZ_CRC_ERROR = -105;
constexpr int MZ_CRYPT_ERROR = -106;
constexpr int MZ_EXIST_ERROR = -107;
constexpr int MZ_PASSWORD_ERROR = -108;
constexpr int MZ_SUPPORT_ERROR = -109;
constexpr int MZ_OPEN_ERROR = -111;
constexpr int MZ_CLOSE_ERROR = -112;
constexpr int MZ_SEEK_ERROR = -113;
constexpr int MZ_READ_ERROR = -115;
constexpr int MZ_WRITE_ERROR = -116;
constexpr int MZ_SYMLINK_ERROR = -118;
// The archive to be unpacked into a buffer holds more than one file.
constexpr int kErrorMoreThanOneFile = -1000;
// Writing or reading a temporary or plain file failed.
constexpr int kErrorTempFile = -1001;
// No read and write access to the destination folder.
constexpr int kErrorNoAccess = -1002;
// An entry was refused because it would land outside the destination folder
// (absolute path, "..", a link pointing outside, a path through a link).
constexpr int kErrorUnsafeEntry = -1003;

// Compression methods by their zip numbers.
constexpr int kMethodStore = 0;
constexpr int kMethodDeflate = 8;
constexpr int kMethodBzip2 = 12;
constexpr int kMethodLzma = 14;
constexpr int kMethodXz = 95;

// The result code of a libzip error code.
int FromLibzipError(int zip_error);
// The result code of a libzip archive's or file's last error.
int FromLibzipError(zip_error_t* error);
// libzip's text for an error code.
std::string LibzipErrorText(int zip_error, int system_error = 0);

// An entry name split into the folder parts below the destination folder.
struct eEntryPath {
  std::vector<std::string> parts;  // no empty, "." or ".." part
  bool is_directory = false;       // the name ended with a separator
};
// Splits an entry name (backslashes count as separators). False when the
// name would leave the destination folder: empty, absolute ("/x", "\\x",
// "C:x"), or with a ".." part. A name of only "." parts gives no parts.
bool SplitEntryPath(const std::string& name, eEntryPath& path);
// True when a link stored at `link` (folder parts of the link itself, the
// link's own name last) may point to `target`: a relative target whose ".."
// parts all come first and climb no higher than the link's folder.
bool IsLinkTargetInside(const std::vector<std::string>& link, const std::string& target);

// Receives the data of an entry in pieces; false stops the reading with a
// write error.
using eDataSink = std::function<bool(const char* data, size_t size)>;
// Reports the bytes of the entry done so far.
using eEntryProgress = std::function<void(uint64_t position)>;

// Reads the data of entry `index` into `sink`. libzip decodes deflate, bzip2
// and stored entries; LZMA and XZ entries, and WinZip AES-2 entries (with
// `password`), go through our own decoders (zip_decoders.h, zip_aes.h). The data
// never exceeds the entry's stated size (more is a data error), and the CRC
// is checked. An entry whose stated size is above `limit` is refused.
// Returns a result code; `reason` gets a text for the log on failure.
int ReadEntryData(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat,
                  const std::string& password, const eDataSink& sink,
                  const eEntryProgress& progress, uint64_t limit, std::string& reason);

// The 22 bytes of a zip archive without entries.
std::string EmptyArchiveBytes();

}  // namespace xArchive
