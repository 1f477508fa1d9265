// Zip archives of files, folders and memory buffers.
//
// The crash reports are packed with ZipFiles (a report folder into an
// archive file, level 9, no password). The other functions move archives and
// single files between memory and the file system. Every function returns 0
// or a negative result code (zip_helpers.h) and reports failures as console
// warnings; none throws.
//
//   int error = xArchive::ZipFiles("dump/report/", "dump/report.zip", 9, "", 0,
//                                  nullptr, nullptr);
//
// With a password, entries are encrypted with WinZip AES-256 (readable by
// 7-Zip, WinZip and libzip); unpacking also reads traditional PKWARE
// encryption. Unpacking never writes outside its destination folder (see
// minizip_wrap.h) and works without temporary files: archives in memory are
// read and written in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zvk_archive/internal/minizip_wrap.h"
#include "zvk_io/system_w.h"

namespace xArchive {

// Packs the file or folder tree `folder` into `archive` (see
// eMinizipWrap::MakeArchivePath). `split_kib` must be 0: split archives are
// not supported (MZ_SUPPORT_ERROR).
int ZipFiles(const eFileName& folder, const eFileName& archive, int16_t level,
             const std::string& password, int64_t split_kib = 0,
             eProgressCallback progress = nullptr, eCompletionCallback completion = nullptr);
// Packs `folder` and returns the archive's bytes in `out`.
int ZipToBuffer(const eFileName& folder, std::string& out, int16_t level,
                const std::string& password);
int ZipToBuffer(const eFileName& folder, std::vector<uint8_t>& out, int16_t level,
                const std::string& password);
// Packs `data` as the file named by the last part of `file_name` into the
// archive "<name up to its first dot>.zip" of `destination`. No plain copy of
// the data is written. kErrorNoAccess when the folder is not readable and
// writable.
int ZipFolder(const void* data, size_t size, const eFileName& file_name,
              const eFileName& destination, int16_t level, const std::string& password);
int ZipFolder(const std::string& data, const eFileName& file_name, const eFileName& destination,
              int16_t level, const std::string& password);
// Unpacks every entry of `archive` into `destination` (created when missing).
// One run writes at most "zvk_archive_maxUnpackedMiB" (4096; 0 for no limit);
// an entry past it is refused with MZ_SUPPORT_ERROR.
int UnzipFile(const eFileName& archive, const eFileName& destination, const std::string& password,
              eProgressCallback progress = nullptr, eCompletionCallback completion = nullptr);
// Unpacks an archive held in memory into `destination`, which must exist and
// be readable and writable (kErrorNoAccess otherwise).
int UnzipFolder(const void* data, size_t size, const eFileName& destination,
                const std::string& password);
int UnzipFolder(const std::string& data, const eFileName& destination, const std::string& password);
// The bytes of the only file of `archive`: kErrorMoreThanOneFile when it
// holds a folder or more than one file, kErrorTempFile when it holds none.
// A file larger than "zvk_archive_maxUnpackedToBufferMiB" (256) is refused
// with MZ_SUPPORT_ERROR; memory running out gives MZ_MEM_ERROR.
int UnzipFileToBuffer(const eFileName& archive, std::string& out, const std::string& password);
int UnzipFileToBuffer(const eFileName& archive, std::vector<uint8_t>& out,
                      const std::string& password);

// Creates or replaces `file` with the data; false when it cannot be written,
// and then the old file (or none) stays at the name.
bool WriteFile(const void* data, size_t size, const eFileName& file);
// Reads the existing `file` whole (opened for reading only); false when it
// cannot be opened or read.
bool ReadFile(const eFileName& file, std::string& out);
bool ReadFile(const eFileName& file, std::vector<uint8_t>& out);

}  // namespace xArchive
