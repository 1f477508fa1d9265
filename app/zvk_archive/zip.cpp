// The archive functions: files, folders and memory buffers.
#include "zvk_archive/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "zvk_io/file_replace.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xArchive {

namespace {

// The last part of a path (after the last separator of either kind).
std::string LastPart(const std::string& path) {
  // Both separators count on every platform: "C:\\dump\\r.txt" gives "r.txt". A path ending in a
  // separator gives an empty string, which ZipFolder rejects.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads until end of file into any container with clear, reserve and range insert, here a string
// or a byte vector. On failure the container is empty and errno holds the cause.
template <class Buffer>
bool ReadWholeFile(const eFileName& file, Buffer& out) {
  out.clear();
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  struct stat st {};
  try {
    // The size is only a hint to avoid regrowing the buffer. The loop below reads until read
    // returns 0, so a file that grows meanwhile, or one that reports size 0, is still read whole.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      out.reserve(static_cast<size_t>(st.st_size));
    }
    char buffer[64 * 1024];
    while (true) {
      const ssize_t n = read(fd, buffer, sizeof(buffer));
      // A signal interrupted the read before any byte arrived, so it is simply repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    ok = false;
  }
  // close may change errno, so the cause of a failed read is kept across it.
  const int saved = errno;
  close(fd);
  errno = saved;
  // Callers never see the first part of a file as if it were the whole.
  if (!ok) out.clear();
  return ok;
}

}  // namespace

bool WriteFile(const void* data, size_t size, const eFileName& file) {
  // Written beside the file and renamed over it, so a failed write keeps
  // the old file.
  return IO::ReplaceFileContent(file.GetText(), data, size);
}

bool ReadFile(const eFileName& file, std::string& out) { return ReadWholeFile(file, out); }
bool ReadFile(const eFileName& file, std::vector<uint8_t>& out) { return ReadWholeFile(file, out); }

int ZipFiles(const eFileName& folder, const eFileName& archive, int16_t level,
             const std::string& password, int64_t split_kib, eProgressCallback progress,
             eCompletionCallback completion) {
  eWrapToZip zip(folder, archive, level, password, split_kib, std::move(progress),
                 std::move(completion));
  return zip.Run();
}

int ZipToBuffer(const eFileName& folder, std::string& out, int16_t level,
                const std::string& password) {
  // The archive name stays empty because the result goes to memory.
  eWrapToZip zip(folder, eFileName(), level, password, 0, nullptr, nullptr);
  const int error = zip.RunToMemory(out);
  // errno is read straight after the run, while the zip object still exists, so its destructor
  // cannot change the value before it is printed.
  if (error == kErrorTempFile) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[xArchive::ZipFolder] ERROR %1% Can't open temporary archive file "
                              "when attempt to transfer data to buffer.") %
                           strerror(errno));
  }
  return error;
}

int ZipToBuffer(const eFileName& folder, std::vector<uint8_t>& out, int16_t level,
                const std::string& password) {
  std::string bytes;
  const int error = ZipToBuffer(folder, bytes, level, password);
  // Also done after a failure, so the old content of out is replaced in either case.
  out.assign(bytes.begin(), bytes.end());
  return error;
}

int ZipFolder(const void* data, size_t size, const eFileName& file_name,
              const eFileName& destination, int16_t level, const std::string& password) {
  // Checked before anything is packed, so a wrong destination costs no work and gets its own
  // result code.
  if (!eFileName::Exists(destination, 6)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[xArchive::ZipFolder] ERROR Have no access to destination folder: "
                              "%1%") %
                           destination.GetText());
    return kErrorNoAccess;
  }
  const std::string name = LastPart(file_name.GetText());
  if (name.empty()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[xArchive::ZipFolder] ERROR no file name in %1%") %
                           file_name.GetText());
    return MZ_PARAM_ERROR;
  }
  // "logs/b.tar.gz" gives the archive "b.zip" holding the entry "b.tar.gz". A name without a dot
  // is used whole, since find then returns npos. Names that share the part before the first dot
  // share one archive.
  const eFileName archive = destination.AsDirectory() + eFileName(name.substr(0, name.find('.')) + ".zip");
  // Handed to zip by address, so it is declared before zip: locals are destroyed in reverse order,
  // and the bytes outlive the object that points to them.
  const std::string bytes(static_cast<const char*>(data), size);
  eWrapToZip zip(eFileName(name), archive, level, password, 0, nullptr, nullptr);
  zip.SetDataEntry(name, &bytes);
  return zip.Run();
}

int ZipFolder(const std::string& data, const eFileName& file_name, const eFileName& destination,
              int16_t level, const std::string& password) {
  return ZipFolder(data.data(), data.size(), file_name, destination, level, password);
}

namespace {

// Runs an unpacking step; an allocation failure (an archive is outside data)
// becomes the memory error result instead of leaving the interface.
template <class Step>
int NoThrow(const char* what, Step step) {
  // The steps also construct their unpacking object in here, so its allocations are covered too.
  // Only bad_alloc is turned into a result; any other exception passes through.
  try {
    return step();
  } catch (const std::bad_alloc&) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[xArchive::%1%] ERROR not enough memory") % what);
    return MZ_MEM_ERROR;
  }
}

}  // namespace

int UnzipFile(const eFileName& archive, const eFileName& destination, const std::string& password,
              eProgressCallback progress, eCompletionCallback completion) {
  return NoThrow("UnzipFile", [&] {
    // The callbacks are captured by reference and moved from, which is fine because NoThrow runs
    // the step once.
    eWrapUnzip unzip(destination, archive, password, std::move(progress), std::move(completion));
    return unzip.Run();
  });
}

int UnzipFolder(const void* data, size_t size, const eFileName& destination,
                const std::string& password) {
  if (!eFileName::Exists(destination, 6)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[xArchive::UnzipFolder] ERROR Have no access to destination "
                              "folder: %1%") %
                           destination.GetText());
    return kErrorNoAccess;
  }
  return NoThrow("UnzipFolder", [&] {
    // No archive path: the bytes come from the caller's buffer and need to stay valid only during
    // this call.
    eWrapUnzip unzip(destination, eFileName(), password, nullptr, nullptr);
    return unzip.RunFromMemory(data, size);
  });
}

int UnzipFolder(const std::string& data, const eFileName& destination,
                const std::string& password) {
  return UnzipFolder(data.data(), data.size(), destination, password);
}

int UnzipFileToBuffer(const eFileName& archive, std::string& out, const std::string& password) {
  const int error = NoThrow("UnzipFileToBuffer", [&] {
    // No destination folder, since the one file goes to out.
    eWrapUnzip unzip(eFileName(), archive, password, nullptr, nullptr);
    return unzip.ReadSingleFile(out);
  });
  // Swapping with a temporary gives the memory back at once, where clear would keep the capacity
  // just when memory has run out.
  if (error == MZ_MEM_ERROR) std::string().swap(out);
  return error;
}

int UnzipFileToBuffer(const eFileName& archive, std::vector<uint8_t>& out,
                      const std::string& password) {
  std::string bytes;
  const int error = UnzipFileToBuffer(archive, bytes, password);
  // The copy needs a second buffer as large as the file, so it can fail although the read
  // succeeded. The step returns the first call's code, so an earlier error passes through
  // unchanged.
  const int result = NoThrow("UnzipFileToBuffer", [&] {
    out.assign(bytes.begin(), bytes.end());
    return error;
  });
  if (result == MZ_MEM_ERROR) std::vector<uint8_t>().swap(out);
  return result;
}

}  // namespace xArchive
