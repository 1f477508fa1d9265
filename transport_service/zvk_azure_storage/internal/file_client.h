// xAzure::eFileClient: the requests of the Azure Files service that the
// file-share storage needs, over the storage REST layer (SharedKey-signed,
// path style for emulators): shares with quotas, files in a share's root
// directory, their properties, ranges, server-side copies, and read-only
// file SAS tokens.
//
// Share and file names are checked before any request: empty names, "."
// and "..", and names holding "/", "\" or control characters are refused
// (std::invalid_argument), so a name can never reach another path. Each
// name is percent-encoded as one path segment. Lengths and offsets are
// 64-bit here; the callers refuse what does not fit their 32-bit counts.
//
// Every call blocks until the service has answered; a refused request
// throws eStorageException, a transport failure cpprestsdk's
// http_exception. Calls may come from several threads at once.
//
//   xAzure::eFileClient files(account);
//   files.CreateShare("share", 5);
//   files.CreateFile("share", "name", 10);
//   files.PutRange("share", "name", 0, bytes, 10);
#pragma once

#include <cstdint>
#include <string>

#include "zvk_azure_storage/storage_rest.h"

namespace xAzure {

struct eFileProperties {
  uint64_t length = 0;
  std::string copy_status;  // "pending", "success", "aborted", "failed" or empty
};

// Throws std::invalid_argument for a share or file name that is refused.
void CheckStorageName(const std::string& name, const char* what);

class eFileClient {
 public:
  // Throws std::invalid_argument when the account has no file endpoint.
  explicit eFileClient(const eStorageAccount& account);

  const eStorageAccount& account() const { return rest_.account(); }

  // endpoint "/" share "/" file, each name encoded as one segment.
  std::string FileUri(const std::string& share, const std::string& file) const;

  // False when the share does not exist; `quota` (GiB) when it does.
  [[nodiscard]] bool ShareExists(const std::string& share, uint64_t* quota);
  // Quota 0: the service's default.
  void CreateShare(const std::string& share, uint64_t quota);
  void SetShareQuota(const std::string& share, uint64_t quota);
  // False when there was no such share.
  bool DeleteShareIfExists(const std::string& share);

  // False when the file (or its share) does not exist.
  [[nodiscard]] bool GetFileProperties(const std::string& share, const std::string& file,
                                       eFileProperties& properties);
  void CreateFile(const std::string& share, const std::string& file, uint64_t length);
  void ResizeFile(const std::string& share, const std::string& file, uint64_t length);
  // False when there was no such file.
  bool DeleteFileIfExists(const std::string& share, const std::string& file);

  // Writes `size` bytes (1 to 4 MiB) at `offset`.
  void PutRange(const std::string& share, const std::string& file, uint64_t offset,
                const uint8_t* data, uint32_t size);
  // Reads up to `size` bytes at `offset` into `out`; returns how many came
  // (fewer at the end of the file, 0 at or past it).
  uint32_t GetRange(const std::string& share, const std::string& file, uint64_t offset,
                    uint32_t size, uint8_t* out);

  // Starts a server-side copy; returns its status ("success", "pending").
  std::string StartCopy(const std::string& source_share, const std::string& source_file,
                        const std::string& target_share, const std::string& target_file);

  // A read-only service SAS for one file (query text without "?"), valid
  // from `start` to `expiry` (seconds since 1970, UTC).
  std::string FileSas(const std::string& share, const std::string& file, int64_t start,
                      int64_t expiry) const;

 private:
  static std::string SharePath(const std::string& share);
  static std::string FilePath(const std::string& share, const std::string& file);

  eStorageClient rest_;
};

}  // namespace xAzure
