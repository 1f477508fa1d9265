// The payloads of the local service's resources, as the data gateway holds
// them: one file per resource in a folder of the service's data folder.
//
// The folder is made 0700 and every file 0600, so only the service's user
// reads what was uploaded. A file is named after the SHA-256 of the
// resource's link (hex), never after the link text itself, so a link from a
// client cannot name a path. A file only grows at its end; a write that fails
// half-way is cut back, so the size always counts whole chunks.
//
//   xLocalService::eContentStore content(dataFolder + "/content");
//   if (!content.Open()) ...
//   content.Append(link, chunk);             // false on an I/O error
//   uint64_t held = content.SizeOf(link);    // the upload's resume point
//   content.Read(link, offset, 65536, out);
#pragma once

#include <cstdint>
#include <string>

#include "zvk_base/referenced.h"

namespace xLocalService {

class eContentStore {
 public:
  explicit eContentStore(std::string folder);

  // Makes the folder (0700) when it is missing; false (logged) when it
  // cannot be made or is not a folder.
  [[nodiscard]] bool Open();
  const std::string& GetFolder() const { return folder_; }

  // Bytes held for the resource; 0 when there is no file.
  uint64_t SizeOf(const std::string& link) const;
  // Adds `bytes` at the end of the resource's file (made 0600); false (and
  // the file as it was) on an I/O error.
  [[nodiscard]] bool Append(const std::string& link, const std::string& bytes);
  // Drops every byte held for the resource (tests: a gateway whose partial
  // content was lost); false on an I/O error.
  [[nodiscard]] bool Discard(const std::string& link);
  // Up to `length` bytes from `offset`; false when the file cannot be read
  // or holds nothing at `offset`.
  [[nodiscard]] bool Read(const std::string& link, uint64_t offset, uint32_t length,
                          std::string& out) const;
  // The path of the resource's file.
  std::string PathOf(const std::string& link) const;

 private:
  std::string folder_;
  // Appends of one store go one at a time, so two connections that upload
  // the same resource do not interleave their chunks.
  mutable eCriticalSection lock_;
};

// Makes `path` a folder with mode 0700 when it is missing; true when it is a
// folder afterwards.
[[nodiscard]] bool MakePrivateFolder(const std::string& path);
// Writes `data` to `path` (0600) through a temporary file and a rename, so
// readers see the old or the new whole file.
[[nodiscard]] bool WritePrivateFile(const std::string& path, const std::string& data);
// The whole file; false when it cannot be read.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& out);

}  // namespace xLocalService
