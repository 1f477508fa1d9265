// The local service's crash-report collector.
#include "local_service/internal/crash_collector.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "local_service/internal/content_store.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xLocalService {

namespace {

// "<length>:<bytes>\n" per field, so any byte may appear in a text.
void PutField(std::string& out, const std::string& value) {
  out += std::to_string(value.size());
  out += ':';
  out += value;
  out += '\n';
}

bool TakeField(const std::string& in, size_t& pos, std::string& value) {
  const size_t colon = in.find(':', pos);
  if (colon == std::string::npos || colon == pos || colon - pos > 12) return false;
  size_t length = 0;
  for (size_t i = pos; i < colon; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    length = length * 10 + static_cast<size_t>(in[i] - '0');
  }
  if (length > in.size() - colon - 1 || colon + 1 + length >= in.size() ||
      in[colon + 1 + length] != '\n') {
    return false;
  }
  value = in.substr(colon + 1, length);
  pos = colon + 2 + length;
  return true;
}

bool FileSize(const std::string& path, uint64_t& size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool AppendFile(int fd, const std::string& data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

eCrashCollector::eCrashCollector(std::string folder, uint64_t maxReportSize)
    : folder_(std::move(folder)), max_report_size_(maxReportSize) {}

bool eCrashCollector::Open() {
  if (!MakePrivateFolder(folder_)) return false;
  eCriticalSectionScope guard(lock_);
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) return false;
  int64_t highest = 0;
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    int64_t id = 0;
    size_t digits = 0;
    while (name[digits] >= '0' && name[digits] <= '9' && digits < 18) {
      id = id * 10 + (name[digits] - '0');
      ++digits;
    }
    if (digits > 0 && name[digits] == '.' && id > highest) highest = id;
  }
  ::closedir(dir);
  next_id_ = highest + 1;
  uploads_.clear();
  return true;
}

std::string eCrashCollector::PartFolder(int64_t uploadId) const {
  return folder_ + "/" + std::to_string(uploadId) + ".part";
}

std::string eCrashCollector::ReportPath(int64_t uploadId) const {
  return folder_ + "/" + std::to_string(uploadId) + ".report";
}

int eCrashCollector::GetChunksStored() const {
  eCriticalSectionScope guard(lock_);
  return chunks_stored_;
}

int eCrashCollector::GetChunksResent() const {
  eCriticalSectionScope guard(lock_);
  return chunks_resent_;
}

bool eCrashCollector::ReadReport(int64_t uploadId, std::string& bytes) const {
  if (uploadId <= 0) return false;
  return ReadWholeFile(ReportPath(uploadId), bytes);
}

bool eCrashCollector::ReadReportInfo(int64_t uploadId, eCrashReportInfo& info) const {
  if (uploadId <= 0) return false;
  std::string text;
  if (!ReadWholeFile(folder_ + "/" + std::to_string(uploadId) + ".info", text) &&
      !ReadWholeFile(PartFolder(uploadId) + "/start", text)) {
    return false;
  }
  size_t pos = 0;
  std::string type;
  if (!TakeField(text, pos, type) || !TakeField(text, pos, info.moduleVersion) ||
      !TakeField(text, pos, info.moduleInfo) || !TakeField(text, pos, info.systemInfo)) {
    return false;
  }
  info.moduleType = std::atoi(type.c_str());
  return true;
}

eCrashCollector::eUpload* eCrashCollector::FindLocked(int64_t uploadId) {
  if (uploadId <= 0) return nullptr;
  auto it = uploads_.find(uploadId);
  if (it != uploads_.end()) return &it->second;
  // An upload from before a restart: its chunk files tell how far it got.
  const std::string part = PartFolder(uploadId);
  uint64_t size = 0;
  if (!FileSize(part + "/start", size)) return nullptr;
  eUpload upload;
  while (FileSize(part + "/" + std::to_string(upload.chunks), size)) {
    ++upload.chunks;
    upload.bytes += size;
  }
  return &(uploads_[uploadId] = upload);
}

void eCrashCollector::OnCrashUploadStart(eSessionClient* s, int32_t requestId,
                                         xBase::eModuleType moduleType,
                                         const std::string& moduleVersion,
                                         const std::string& moduleInfo,
                                         const std::string& systemInfo) {
  eCriticalSectionScope guard(lock_);
  const int64_t id = next_id_;
  std::string start;
  PutField(start, std::to_string(static_cast<int32_t>(moduleType)));
  PutField(start, moduleVersion);
  PutField(start, moduleInfo);
  PutField(start, systemInfo);
  if (!MakePrivateFolder(PartFolder(id)) || !WritePrivateFile(PartFolder(id) + "/start", start)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / crash collector / upload %1% cannot be stored") % id);
    return;
  }
  ++next_id_;
  uploads_[id] = eUpload();
  static_cast<void>(s->SendCrashUploadStartAck(requestId, id));
}

void eCrashCollector::OnCrashUploadChunk(eSessionClient* s, int64_t uploadId, int32_t chunkId,
                                         const std::string& chunkData) {
  eCriticalSectionScope guard(lock_);
  eUpload* upload = FindLocked(uploadId);
  const uint32_t chunk = static_cast<uint32_t>(chunkId);
  if (upload == nullptr) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / crash collector / chunk %1% of unknown upload %2%") %
                           chunk % uploadId);
    return;
  }
  if (chunk < upload->chunks) {
    // Sent again after a lost connection: it is stored already.
    ++chunks_resent_;
    static_cast<void>(s->SendCrashUploadChunkAck(uploadId, chunkId));
    return;
  }
  if (chunk > upload->chunks) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / crash collector / upload %1% expects chunk %2%, not %3%") %
                           uploadId % upload->chunks % chunk);
    return;
  }
  if (max_report_size_ != 0 && upload->bytes + chunkData.size() > max_report_size_) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / crash collector / upload %1% exceeds %2% bytes") %
                           uploadId % max_report_size_);
    return;
  }
  if (!WritePrivateFile(PartFolder(uploadId) + "/" + std::to_string(chunk), chunkData)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / crash collector / chunk %1% of upload %2% cannot be "
                              "stored") %
                           chunk % uploadId);
    return;
  }
  ++upload->chunks;
  upload->bytes += chunkData.size();
  ++chunks_stored_;
  static_cast<void>(s->SendCrashUploadChunkAck(uploadId, chunkId));
}

bool eCrashCollector::FinishLocked(int64_t uploadId, const eUpload& upload) {
  const std::string part = PartFolder(uploadId);
  const std::string report = ReportPath(uploadId);
  const std::string temp = report + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  std::string chunk;
  for (uint32_t i = 0; ok && i < upload.chunks; ++i) {
    ok = ReadWholeFile(part + "/" + std::to_string(i), chunk) && AppendFile(fd, chunk);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  const std::string info = folder_ + "/" + std::to_string(uploadId) + ".info";
  if (!ok || ::rename((part + "/start").c_str(), info.c_str()) != 0 ||
      ::rename(temp.c_str(), report.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  for (uint32_t i = 0; i < upload.chunks; ++i) {
    ::unlink((part + "/" + std::to_string(i)).c_str());
  }
  ::rmdir(part.c_str());
  return true;
}

void eCrashCollector::OnCrashUploadFinish(eSessionClient* s, int64_t uploadId) {
  eCriticalSectionScope guard(lock_);
  uint64_t size = 0;
  if (uploadId > 0 && FileSize(ReportPath(uploadId), size)) {
    // Finished before a lost connection: the acknowledgement goes again.
    static_cast<void>(s->SendCrashUploadFinishAck(uploadId));
    return;
  }
  eUpload* upload = FindLocked(uploadId);
  if (upload == nullptr || !FinishLocked(uploadId, *upload)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / crash collector / upload %1% cannot be finished") %
                           uploadId);
    return;
  }
  uploads_.erase(uploadId);
  static_cast<void>(s->SendCrashUploadFinishAck(uploadId));
}

// ---------------------------------------------------------------- endpoint

eCrashCollectorEndpoint::eCrashCollectorEndpoint(eThreadPool* pool, eCrashCollector* collector,
                                                 const std::string& address)
    : listener_(pool, 0), collector_(collector), address_(address) {}

eCrashCollectorEndpoint::~eCrashCollectorEndpoint() { Close(); }

bool eCrashCollectorEndpoint::Open() {
  if (open_) return true;
  if (!collector_->Open()) return false;
  listener_.ProcessorRegister(collector_.get());
  if (!listener_.Open(address_)) {
    listener_.Close();
    listener_.ProcessorUnregister(collector_.get());
    return false;
  }
  open_ = true;
  // A reopened collector listens on the port chosen now.
  address_ = GetAddress();
  return true;
}

void eCrashCollectorEndpoint::Close() {
  listener_.Close();
  if (open_) listener_.ProcessorUnregister(collector_.get());
  open_ = false;
}

std::string eCrashCollectorEndpoint::GetAddress() const {
  // The listener keeps its last address once closed.
  if (!listener_.IsListening()) return std::string();
  const xNet::eAddress bound = listener_.GetBoundAddress();
  return bound.IsValid() ? bound.ToString(true) : std::string();
}

}  // namespace xLocalService
