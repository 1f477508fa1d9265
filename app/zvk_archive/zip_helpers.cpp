// Result codes, entry path checks and the reading of entry data.
#include "zvk_archive/internal/zip_helpers.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "zvk_archive/internal/zip_aes.h"
#include "zvk_archive/internal/zip_decoders.h"
#include "zvk_base/format.h"

namespace xArchive {

namespace {

constexpr size_t kChunk = 64 * 1024;

bool IsAes(zip_uint16_t method) {
  return method == ZIP_EM_AES_128 || method == ZIP_EM_AES_192 || method == ZIP_EM_AES_256;
}

// Closes a libzip file handle on every path.
struct eFileCloser {
  void operator()(zip_file_t* file) const {
    if (file != nullptr) zip_fclose(file);
  }
};
using eFilePtr = std::unique_ptr<zip_file_t, eFileCloser>;

// Opens the entry; on failure fills `reason` and returns the result code.
int OpenEntry(zip_t* archive, zip_uint64_t index, zip_flags_t flags, eFilePtr& file,
              std::string& reason) {
  file.reset(zip_fopen_index(archive, index, flags));
  if (file) return MZ_OK;
  zip_error_t* error = zip_get_error(archive);
  reason = zip_error_strerror(error);
  return FromLibzipError(error);
}

// Reads up to `size` bytes; -1 on error (code and reason filled).
zip_int64_t ReadSome(zip_file_t* file, char* buffer, size_t size, int& code,
                     std::string& reason) {
  const zip_int64_t n = zip_fread(file, buffer, size);
  if (n < 0) {
    zip_error_t* error = zip_file_get_error(file);
    reason = zip_error_strerror(error);
    code = FromLibzipError(error);
  }
  return n;
}

// Fills `buffer` with exactly `size` bytes (a header or trailer) from `read`, which has
// ReadSome's contract without the file; false on error or early end.
template <class Read>
bool ReadFully(Read&& read, unsigned char* buffer, size_t size, int& code, std::string& reason) {
  size_t done = 0;
  while (done < size) {
    const zip_int64_t n = read(reinterpret_cast<char*>(buffer) + done, size - done, code, reason);
    if (n < 0) return false;
    if (n == 0) {
      code = MZ_DATA_ERROR;
      reason = "entry data ends inside its header";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes of the entry as stored; false on error or early end.
bool ReadExactly(zip_file_t* file, unsigned char* buffer, size_t size, int& code,
                 std::string& reason) {
  return ReadFully(
      [file](char* to, size_t n, int& c, std::string& r) { return ReadSome(file, to, n, c, r); },
      buffer, size, code, reason);
}

// Hands decoded bytes on, keeping the count, CRC and the stated size.
class eOutput {
 public:
  eOutput(const eDataSink& sink, const eEntryProgress& progress, uint64_t expected)
      : sink_(sink), progress_(progress), expected_(expected) {}

  int Put(const char* data, size_t size, std::string& reason) {
    if (size == 0) return MZ_OK;
    if (size > expected_ - produced_) {
      reason = "the entry holds more data than its stated size";
      return MZ_DATA_ERROR;
    }
    crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(data), size);
    produced_ += size;
    if (!sink_(data, size)) {
      reason = "the data could not be stored";
      return MZ_WRITE_ERROR;
    }
    if (progress_) progress_(produced_);
    return MZ_OK;
  }
  uint64_t produced() const { return produced_; }
  uLong crc() const { return crc_; }

 private:
  const eDataSink& sink_;
  const eEntryProgress& progress_;
  const uint64_t expected_;
  uint64_t produced_ = 0;
  uLong crc_ = crc32_z(0, nullptr, 0);
};

int ReadThroughLibzip(zip_t* archive, zip_uint64_t index, eOutput& output, std::string& reason) {
  eFilePtr file;
  int code = OpenEntry(archive, index, 0, file, reason);
  if (code != MZ_OK) return code;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  while (true) {
    const zip_int64_t n = ReadSome(file.get(), buffer.get(), kChunk, code, reason);
    if (n < 0) return code;
    if (n == 0) break;
    code = output.Put(buffer.get(), static_cast<size_t>(n), reason);
    if (code != MZ_OK) return code;
  }
  return MZ_OK;  // libzip has checked the CRC at the end of the data
}

// Supplies the compressed bytes of an entry: from libzip, which decrypts
// them, or (WinZip AES-2) raw from libzip and decrypted here.
class eCompressedReader {
 public:
  int Open(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat, bool own_aes,
           const std::string& password, std::string& reason) {
    if (!own_aes) return OpenEntry(archive, index, ZIP_FL_COMPRESSED, file_, reason);
    int code = OpenEntry(archive, index, ZIP_FL_ENCRYPTED, file_, reason);
    if (code != MZ_OK) return code;
    const int bits = stat.encryption_method == ZIP_EM_AES_128   ? 128
                     : stat.encryption_method == ZIP_EM_AES_192 ? 192
                                                                : 256;
    aes_ = std::make_unique<eWinZipAesDecryptor>(bits);
    const size_t header_size = aes_->HeaderSize();
    if ((stat.valid & ZIP_STAT_COMP_SIZE) == 0 ||
        stat.comp_size < header_size + eWinZipAesDecryptor::kCodeSize) {
      reason = "the encrypted entry is too short";
      return MZ_FORMAT_ERROR;
    }
    if (password.empty()) {
      reason = "the entry is encrypted and no password was given";
      return MZ_DATA_ERROR;
    }
    uint8_t header[18];
    if (!ReadExactly(file_.get(), header, header_size, code, reason)) return code;
    if (!aes_->Start(password, header, reason)) return MZ_DATA_ERROR;
    remaining_ = stat.comp_size - header_size - eWinZipAesDecryptor::kCodeSize;
    return MZ_OK;
  }

  // Bytes read (0 at the end), or -1 with `code` and `reason`.
  zip_int64_t Read(char* buffer, size_t size, int& code, std::string& reason) {
    if (!aes_) return ReadSome(file_.get(), buffer, size, code, reason);
    if (remaining_ == 0) {
      if (!verified_) {
        uint8_t mac[eWinZipAesDecryptor::kCodeSize];
        if (!ReadExactly(file_.get(), mac, sizeof(mac), code, reason)) return -1;
        if (!aes_->Verify(mac)) {
          reason = "authentication code mismatch";
          code = MZ_CRC_ERROR;
          return -1;
        }
        verified_ = true;
      }
      return 0;
    }
    const zip_int64_t n =
        ReadSome(file_.get(), buffer, static_cast<size_t>(std::min<uint64_t>(size, remaining_)),
                 code, reason);
    if (n < 0) return n;
    if (n == 0) {
      reason = "the encrypted data ends early";
      code = MZ_DATA_ERROR;
      return -1;
    }
    if (!aes_->Decrypt(reinterpret_cast<uint8_t*>(buffer), static_cast<size_t>(n))) {
      reason = "AES decryption failed";
      code = MZ_CRYPT_ERROR;
      return -1;
    }
    remaining_ -= static_cast<uint64_t>(n);
    return n;
  }

  // Reads to the end of the encrypted data, so that the authentication code
  // is checked also when the decoder ended before asking for the last bytes
  // (a deflate stream knows its own end); false with `code` and `reason`
  // when the code does not match.
  bool Finish(int& code, std::string& reason) {
    if (!aes_) return true;
    char rest[4096];
    while (true) {
      const zip_int64_t n = Read(rest, sizeof(rest), code, reason);
      if (n < 0) return false;
      if (n == 0) return true;
    }
  }

  // Reads exactly `size` bytes; false on error or early end.
  bool ReadHeader(uint8_t* buffer, size_t size, int& code, std::string& reason) {
    return ReadFully(
        [this](char* to, size_t n, int& c, std::string& r) { return Read(to, n, c, r); }, buffer,
        size, code, reason);
  }

 private:
  eFilePtr file_;
  std::unique_ptr<eWinZipAesDecryptor> aes_;
  uint64_t remaining_ = 0;
  bool verified_ = false;
};

// The entry's compressed bytes (decrypted by libzip) through our decoder.
int ReadThroughOwnDecoder(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat,
                          bool own_aes, const std::string& password, eOutput& output,
                          std::string& reason) {
  eCompressedReader file;
  int code = file.Open(archive, index, stat, own_aes, password, reason);
  if (code != MZ_OK) return code;
  const int method = stat.comp_method;
  uint8_t header[16] = {};
  const size_t header_size = DecoderHeaderSize(method);
  if (header_size > 0 && !file.ReadHeader(header, header_size, code, reason)) return code;
  std::unique_ptr<eEntryDecoder> decoder = MakeEntryDecoder(method, stat.size, header, reason);
  if (!decoder) return method == kMethodLzma ? MZ_DATA_ERROR : MZ_SUPPORT_ERROR;

  std::unique_ptr<uint8_t[]> in(new uint8_t[kChunk]);
  std::unique_ptr<uint8_t[]> out(new uint8_t[kChunk]);
  const uint8_t* next = in.get();
  size_t available = 0;
  bool finish = false;
  int idle = 0;
  while (true) {
    if (available == 0 && !finish) {
      const zip_int64_t n = file.Read(reinterpret_cast<char*>(in.get()), kChunk, code, reason);
      if (n < 0) return code;
      finish = n == 0;
      next = in.get();
      available = static_cast<size_t>(n);
    }
    size_t produced = 0;
    const eEntryDecoder::eStatus status =
        decoder->Feed(next, available, finish, out.get(), kChunk, produced);
    if (status == eEntryDecoder::kError) {
      reason = decoder->reason();
      return decoder->memory_error() ? MZ_MEM_ERROR : MZ_DATA_ERROR;
    }
    code = output.Put(reinterpret_cast<const char*>(out.get()), produced, reason);
    if (code != MZ_OK) return code;
    if (status == eEntryDecoder::kEnd) break;
    // At the end of the input a decoder that makes no more progress never
    // will: the data was cut short.
    idle = (finish && available == 0 && produced == 0) ? idle + 1 : 0;
    if (idle > 1) {
      reason = "the compressed data ends early";
      return MZ_DATA_ERROR;
    }
  }
  if (!file.Finish(code, reason)) return code;
  if (output.produced() != stat.size) {
    reason = "the entry holds less data than its stated size";
    return MZ_DATA_ERROR;
  }
  // WinZip AES (AE-2) entries carry no CRC; their authentication code was
  // checked above.
  const bool has_crc = (stat.valid & ZIP_STAT_CRC) != 0 &&
                       !(IsAes(stat.encryption_method) && stat.crc == 0);
  if (has_crc && output.crc() != stat.crc) {
    reason = "CRC mismatch";
    return MZ_CRC_ERROR;
  }
  return MZ_OK;
}

}  // namespace

int FromLibzipError(int zip_error) {
  switch (zip_error) {
    case ZIP_ER_OK: return MZ_OK;
    case ZIP_ER_MULTIDISK: return MZ_SUPPORT_ERROR;
    case ZIP_ER_RENAME:
    case ZIP_ER_WRITE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_REMOVE: return MZ_WRITE_ERROR;
    case ZIP_ER_CLOSE: return MZ_CLOSE_ERROR;
    case ZIP_ER_SEEK: return MZ_SEEK_ERROR;
    case ZIP_ER_READ:
    case ZIP_ER_EOF: return MZ_READ_ERROR;
    case ZIP_ER_CRC: return MZ_CRC_ERROR;
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN: return MZ_OPEN_ERROR;
    case ZIP_ER_EXISTS: return MZ_EXIST_ERROR;
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return MZ_DATA_ERROR;
    case ZIP_ER_MEMORY: return MZ_MEM_ERROR;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP: return MZ_SUPPORT_ERROR;
    case ZIP_ER_INVAL:
    case ZIP_ER_RDONLY: return MZ_PARAM_ERROR;
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS: return MZ_FORMAT_ERROR;
    default: return MZ_INTERNAL_ERROR;
  }
}

int FromLibzipError(zip_error_t* error) {
  return error == nullptr ? MZ_INTERNAL_ERROR : FromLibzipError(zip_error_code_zip(error));
}

std::string LibzipErrorText(int zip_error, int system_error) {
  zip_error_t error;
  zip_error_init_with_code(&error, zip_error);
  if (system_error != 0) {
    zip_error_fini(&error);
    zip_error_init(&error);
    zip_error_set(&error, zip_error, system_error);
  }
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

bool SplitEntryPath(const std::string& name, eEntryPath& path) {
  path = eEntryPath();
  if (name.empty()) return false;
  std::string text = name;
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text[0] == '/') return false;
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
    return false;
  }
  path.is_directory = text.back() == '/';
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    path.parts.push_back(part);
  }
  return true;
}

bool IsLinkTargetInside(const std::vector<std::string>& link, const std::string& target) {
  if (target.empty() || link.empty()) return false;
  if (target.find('\0') != std::string::npos) return false;
  if (target[0] == '/' || target[0] == '\\') return false;
  const size_t depth = link.size() - 1;  // folders above the link, below the root
  size_t climbs = 0;
  bool named = false;
  size_t pos = 0;
  while (pos <= target.size()) {
    size_t end = target.find('/', pos);
    if (end == std::string::npos) end = target.size();
    const std::string part = target.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." after a name could climb out through a link; refuse it.
      if (named) return false;
      if (++climbs > depth) return false;
    } else {
      named = true;
    }
  }
  return true;
}

int ReadEntryData(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat,
                  const std::string& password, const eDataSink& sink,
                  const eEntryProgress& progress, uint64_t limit, std::string& reason) {
  if ((stat.valid & ZIP_STAT_SIZE) == 0) {
    reason = "the entry has no size";
    return MZ_FORMAT_ERROR;
  }
  if (stat.size > limit) {
    reason = format("the entry's size %1% is above the unpack limit %2%") %
             static_cast<unsigned long long>(stat.size) % static_cast<unsigned long long>(limit);
    return MZ_SUPPORT_ERROR;
  }
  // libzip 1.7 leaks memory when it refuses an encryption method; ask first.
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE &&
      zip_encryption_method_supported(stat.encryption_method, 0) == 0) {
    reason = format("encryption method %1% is not supported") % stat.encryption_method;
    return MZ_SUPPORT_ERROR;
  }
  eOutput output(sink, progress, stat.size);
  // Our own decoder for methods libzip cannot read, and for WinZip AES-2
  // entries: they have no CRC, and libzip 1.7 fails them on its CRC check.
  const bool known_method = (stat.valid & ZIP_STAT_COMP_METHOD) != 0;
  const bool unreadable = known_method && HasOwnDecoder(stat.comp_method) &&
                          zip_compression_method_supported(stat.comp_method, 0) == 0;
  const bool aes2 = known_method && HasOwnDecoder(stat.comp_method) &&
                    (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
                    IsAes(stat.encryption_method) && (stat.valid & ZIP_STAT_CRC) != 0 &&
                    stat.crc == 0;
  int code = unreadable || aes2
                 ? ReadThroughOwnDecoder(archive, index, stat, aes2, password, output, reason)
                 : ReadThroughLibzip(archive, index, output, reason);
  // A wrong traditional password passes its one check byte now and then; the
  // data then fails its CRC.
  if (code == MZ_CRC_ERROR && (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
      stat.encryption_method != ZIP_EM_NONE) {
    code = MZ_DATA_ERROR;
  }
  if (code == MZ_OK && output.produced() != stat.size) {
    reason = "the entry holds less data than its stated size";
    code = MZ_DATA_ERROR;
  }
  return code;
}

std::string EmptyArchiveBytes() {
  std::string bytes(22, '\0');
  bytes[0] = 'P';
  bytes[1] = 'K';
  bytes[2] = 5;
  bytes[3] = 6;
  return bytes;
}

}  // namespace xArchive
