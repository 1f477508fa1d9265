// One archive run: packing into a zip archive, or unpacking one.
//
// `xArchive::eWrapToZip` packs a file or a folder tree into an archive file
// (or into memory); `xArchive::eWrapUnzip` unpacks every entry of an archive
// file (or of an archive in memory) into a folder. Both derive from
// `xArchive::eMinizipWrap`, which holds the paths, the password, the options
// and the progress bookkeeping. Each run is built on the stack, run once and
// destroyed; the libzip handle exists only during Run().
//
//   xArchive::eWrapToZip zip("report/", "report.zip", 9, "", 0, nullptr, nullptr);
//   int error = zip.Run();   // 0, or a negative result code (zip_helpers.h)
//
// Unpacking never writes outside the destination folder: entries with
// absolute paths or ".." parts, paths through links and links that point
// outside are refused with a warning (result kErrorUnsafeEntry, the other
// entries are still unpacked). Opening an archive to read never opens it for
// writing. Sizes are 64-bit throughout.
//
// What libzip cannot do fails clearly, with a warning naming the reason and
// the result MZ_SUPPORT_ERROR: split (multi-part) archives, a compressed
// central directory, and writing entries with a method libzip lacks (LZMA,
// XZ). LZMA and XZ entries can be read.
#pragma once

#include "zvk_archive/internal/libzip_api.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zvk_io/system_w.h"
#include "zvk_archive/internal/zip_helpers.h"

namespace xArchive {

// Progress: the archive path and a percentage.
using eProgressCallback = std::function<void(const std::string& archive, double percent)>;
// Called with the archive path after a fully successful run.
using eCompletionCallback = std::function<void(const std::string& archive)>;

// The options of a run.
struct eOptions {
  bool include_path = false;        // entry names start with the packed folder's name
  int16_t compress_method = kMethodDeflate;
  bool overwrite = true;            // replace an existing archive or unpacked file
  bool append = false;              // add to an existing archive
  bool follow_links = false;        // pack what links point to
  bool store_links = false;         // pack links as links
  bool zip_cd = false;              // compress the central directory (not supported)
  int32_t encoding = 0;             // code page of names without the UTF-8 flag; 0 = as stored
};

class eMinizipWrap {
 public:
  // `archive`: when it has no extension, a trailing separator is dropped and
  // ".zip" appended (MakeArchivePath).
  eMinizipWrap(const eFileName& folder, const eFileName& archive, const std::string& password,
               eProgressCallback progress, eCompletionCallback completion);
  eMinizipWrap(const eMinizipWrap&) = delete;
  eMinizipWrap& operator=(const eMinizipWrap&) = delete;
  virtual ~eMinizipWrap();

  // Runs once; returns the error (0 or a negative result code).
  virtual int Run() = 0;
  // Called with the position within the current entry (0 at its start):
  // adds the bytes done since the last position and reports the percentage.
  virtual void OnProgress(uint64_t position);
  // The size that 100 percent stands for when packing or unpacking `path`.
  virtual uint64_t TotalSize(const eFileName& path) = 0;

  // The answer about an existing file: 0 when replacing is allowed; else a
  // warning and MZ_EXIST_ERROR.
  int OnOverwrite(const std::string& path);

  // The archive path rule: a path without extension loses a trailing
  // separator and gets ".zip"; any other path stays as it is.
  static eFileName MakeArchivePath(const eFileName& path);

  eOptions& GetOptions() { return options_; }
  const eFileName& GetFolderPath() const { return folder_path_; }
  const eFileName& GetArchivePath() const { return archive_path_; }
  int GetError() const { return error_; }
  int GetCloseError() const { return close_error_; }
  uint64_t GetTotal() const { return total_; }
  uint64_t GetProcessed() const { return processed_; }
  // Least time between two progress reports inside one entry, in
  // milliseconds (every entry is also reported at its start and end).
  void SetProgressInterval(int milliseconds) { progress_interval_ms_ = milliseconds; }
  int GetProgressInterval() const { return progress_interval_ms_; }

 protected:
  // Reports progress at the start and end of an entry and in between at the
  // progress interval.
  void EntryStarted();
  void EntryProgress(uint64_t position);
  void EntryFinished(uint64_t position);
  bool HasProgress() const { return static_cast<bool>(progress_); }
  void Complete();

  eFileName folder_path_;
  eFileName archive_path_;
  std::string password_;
  eProgressCallback progress_;
  eCompletionCallback completion_;
  zip_t* handle_ = nullptr;
  eOptions options_;
  int16_t compress_level_ = -1;
  int64_t split_size_ = 0;
  uint64_t total_ = 0;
  uint64_t processed_ = 0;
  uint64_t last_position_ = 0;
  int error_ = MZ_OK;
  int close_error_ = MZ_OK;

 private:
  int progress_interval_ms_ = 1000;
  int64_t last_report_ticks_ = 0;
};

// One thing to pack.
struct ePackEntry {
  enum eKind { kFile, kDirectory, kLink, kData };
  eKind kind = kFile;
  std::string name;    // entry name; folders end with "/"
  std::string source;  // file to read (kFile)
  std::string data;    // link target (kLink) or the content (kData)
  uint64_t size = 0;
  int64_t mtime = 0;
  uint32_t mode = 0;   // permission bits and file type
};

class eWrapToZip : public eMinizipWrap {
 public:
  // `split_kib` 0 = one archive file (split archives are not supported).
  // With a progress callback the total is TotalSize(folder).
  eWrapToZip(const eFileName& folder, const eFileName& archive, int16_t level,
             const std::string& password, int64_t split_kib, eProgressCallback progress,
             eCompletionCallback completion);

  // Packs into the archive file.
  int Run() override;
  // Packs into memory: `out` receives the archive's bytes.
  int RunToMemory(std::string& out);
  // Packs `data` as the one entry `name` instead of the folder.
  void SetDataEntry(const std::string& name, const std::string* data);
  uint64_t TotalSize(const eFileName& path) override;

  // The entries that packing `path` gives, in archive order; a result code.
  int CollectEntries(const eFileName& path, std::vector<ePackEntry>& entries);

 private:
  // Checks the options before anything is opened; a result code.
  int CheckOptions();
  // Adds the entries to the open archive; a result code.
  int AddEntries(std::vector<ePackEntry>& entries);
  int AddEntry(ePackEntry& entry);
  // Walks one folder for CollectEntries.
  int CollectFolder(const std::string& dir, const std::string& prefix, int depth,
                    std::vector<std::pair<uint64_t, uint64_t>>& chain,
                    std::vector<ePackEntry>& entries);
  // The source of a file entry, reporting progress (libzip callback).
  static zip_int64_t FileSourceCallback(void* state, void* data, zip_uint64_t length,
                                        zip_source_cmd_t command);

  std::string data_name_;
  const std::string* data_ = nullptr;
  std::pair<uint64_t, uint64_t> archive_id_{0, 0};  // device and inode of the archive
  uint64_t added_ = 0;
};

class eWrapUnzip : public eMinizipWrap {
 public:
  // With a progress callback and an archive path, the total is
  // TotalSize(archive).
  eWrapUnzip(const eFileName& destination, const eFileName& archive, const std::string& password,
             eProgressCallback progress, eCompletionCallback completion);

  // Unpacks the archive file.
  int Run() override;
  // Unpacks an archive held in memory (not copied; kept alive by the caller).
  int RunFromMemory(const void* data, size_t size);
  // Reads the archive's only entry into `out` without writing any file:
  // kErrorMoreThanOneFile when it holds a folder or more than one file,
  // kErrorTempFile (with a warning) when it holds no file.
  int ReadSingleFile(std::string& out);
  uint64_t TotalSize(const eFileName& path) override;

 private:
  // Opens the archive file (or memory) read-only; a result code, warned.
  int Open();
  int OpenMemory(const void* data, size_t size);
  // Sets the password; closes the archive.
  void SetPassword();
  void Close();
  // The steps after opening: entries, closing, completion.
  int Unpack();
  // Unpacks every entry into the destination folder; a result code.
  int SaveAll();
  int SaveEntry(int root, zip_uint64_t index, uint64_t& budget);
  std::string EntryName(zip_uint64_t index);
};

}  // namespace xArchive
