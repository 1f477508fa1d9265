// The file destination: one file per channel, optionally a ring of pages.
#include "zvk_log/log_dst_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "zvk_io/system_w.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"

namespace {

// How often a file destination whose writes fail tries again.
eSet<float> s_logs_file_retry_seconds("logs_file_retry_seconds", 1.0f);

constexpr mode_t kLogFolderMode = 0700;
constexpr mode_t kLogFileMode = 0600;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The page number of `name` when it is F + "." + digits + ".last"; -1 when
// it is not a page of this channel.
int PageNumberOf(const std::string& name, const std::string& file_name) {
  static const std::string& kLast = *new std::string(".last");  // never destroyed
  if (name.size() <= file_name.size() + 1 + kLast.size()) return -1;
  if (name.compare(0, file_name.size(), file_name) != 0 || name[file_name.size()] != '.') return -1;
  if (!EndsWith(name, kLast)) return -1;
  const std::string digits =
      name.substr(file_name.size() + 1, name.size() - file_name.size() - 1 - kLast.size());
  if (digits.empty() || digits.size() > 9) return -1;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

void WriteLineEnd(IO::eStream& stream) { stream.Write("\r\n", 2); }

eLogDstFile::eLogDstFile(eLog* channel, eLogSubContextFile* sub) : eLogDstBase(channel, sub) {
  eLogContext* context = sub->GetContext() ? sub->GetContext() : eLogContext::Get();
  dir_ = eFileName(sub->GetDirectory()).AsDirectory().GetText();
  file_name_ = context->GetMainPrefix() + channel->GetName() + ".log";
  const eLogOptions& options = channel->GetOptions();
  append_ = options.GetFileAppend();
  paged_ = options.GetFilePaged();
  prefix_.reserve(64);
  if (!append_) DeleteOldFiles(dir_, file_name_);
}

eLogDstFile::~eLogDstFile() { Close(); }

bool eLogDstFile::IsPaged() const { return paged_ && xLog::GetPagesCountMax() > 1; }

std::string eLogDstFile::PageFileName(const std::string& dir, const std::string& file_name,
                                      int page, bool last) {
  std::string name = dir + file_name + (format(".%1%") % page).str();
  if (last) name += ".last";
  return name;
}

std::string eLogDstFile::FindLastPage(const std::string& dir, const std::string& file_name,
                                      int& page_counter) {
  // Normally there is one current page; when a rename failed there may be
  // more, and the newest one is continued.
  std::string found;
  uint64_t found_time = 0;
  int found_number = -1;
  eFileFinder finder;
  for (bool more = finder.Open(eFileName(dir), file_name + "*.last"); more; more = finder.Next()) {
    if (!finder.IsFile()) continue;
    const int number = PageNumberOf(finder.GetName(), file_name);
    if (number < 0) continue;
    const std::string path = dir + finder.GetName();
    const uint64_t time = eFileName::GetModificationTime(path);
    if (found_number < 0 || time > found_time) {
      found = path;
      found_time = time;
      found_number = number;
    }
  }
  if (found_number >= 0) page_counter = found_number;
  return found;
}

void eLogDstFile::DeleteOldFiles(const std::string& dir, const std::string& file_name) {
  eFileFinder finder;
  for (bool more = finder.Open(eFileName(dir), file_name + "*"); more; more = finder.Next()) {
    if (finder.IsFile() && finder.GetName().compare(0, file_name.size(), file_name) == 0) {
      eFileName::Delete(dir + finder.GetName());
    }
  }
}

bool eLogDstFile::Open() {
  // The folder (and any missing parent) is created private; failures show
  // up as the open error below.
  eFileName::CreateDirectories(dir_, kLogFolderMode);
  std::string path;
  // A file whose writes failed is continued where it stopped.
  const bool reopen = broken_ && !broken_path_.empty();
  if (reopen) {
    path = broken_path_;
  } else if (IsPaged()) {
    if (append_ && !rotated_) path = FindLastPage(dir_, file_name_, page_counter_);
    if (path.empty()) {
      rotated_ = false;
      if (page_counter_ >= xLog::GetPagesCountMax() || page_counter_ < 0) page_counter_ = 0;
      path = PageFileName(dir_, file_name_, page_counter_, true);
      eFileName::Delete(PageFileName(dir_, file_name_, page_counter_, false));
    }
  } else {
    path = dir_ + file_name_;
  }
  auto stream = std::make_unique<eLogStream>();
  const uint16_t mode = append_ || reopen
                            ? IO::eStream::SF_WRITE
                            : static_cast<uint16_t>(IO::eStream::SF_WRITE | IO::eStream::SF_TRUNCATE);
  if (!stream->Open(eFileName(path), mode) || !stream->IsOpen()) {
    failure_ = (format("%1% - open error!") % path).str();
    return false;
  }
  // A file continued from an earlier run is made private too.
  ::chmod(path.c_str(), kLogFileMode);
  stream->Seek(0, IO::eStream::SEEK_FROM_END);
  stream_ = std::move(stream);
  open_path_ = path;
  ever_opened_ = true;
  return true;
}

bool eLogDstFile::HasRoom(uint64_t n) {
  if (!IsPaged()) return true;
  if (!stream_ && !Open()) return true;
  return xLog::GetPageSizeBytes() >= stream_->GetPosition() + n + 2;
}

void eLogDstFile::NextPage() {
  Close();
  rotated_ = true;
  eFileName::Rename(PageFileName(dir_, file_name_, page_counter_, true),
                    PageFileName(dir_, file_name_, page_counter_, false));
  ++page_counter_;
  if (page_counter_ >= xLog::GetPagesCountMax()) page_counter_ = 0;
}

void eLogDstFile::Close() {
  stream_.reset();
  open_path_.clear();
}

bool eLogDstFile::WriteWholeLine(const char* text, size_t length) {
  const uint64_t start = stream_->GetPosition();
  if (GetWriteTime()) stream_->Write(prefix_.data(), prefix_.size());
  stream_->Write(text, length);
  WriteLineEnd(*stream_);
  stream_->Flush();
  if (!stream_->IsFailed()) return true;
  const std::string path = open_path_;
  Close();
  // What got through of the line is cut off: a reader never meets half a
  // line. (Shrinking a file needs no space.)
  if (::truncate(path.c_str(), static_cast<off_t>(start)) != 0) {
    // Nothing more can be done; the next successful open appends behind it.
  }
  return false;
}

bool eLogDstFile::Lost(const std::string& path) {
  if (!broken_) {
    broken_ = true;
    report_ = (format("%1% - write error!") % path).str();
    next_try_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<float>(s_logs_file_retry_seconds.Value()));
  }
  if (!path.empty()) broken_path_ = path;
  ++lost_lines_;
  return true;
}

bool eLogDstFile::Recover(const eLogLine& line) {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_try_) return false;
  next_try_ = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<float>(s_logs_file_retry_seconds.Value()));
  if (!stream_ && !Open()) return false;
  const std::string notice = (format("[%1%]%2% log lines could not be written to this file and "
                                     "were dropped") %
                              GetChannel()->GetName() % static_cast<unsigned long long>(lost_lines_))
                                 .str();
  if (GetWriteTime()) MakeLinePrefix(line, prefix_);
  const bool ok = WriteWholeLine(notice.data(), notice.size());
  prefix_.clear();
  if (!ok) return false;
  broken_ = false;
  broken_path_.clear();
  lost_lines_ = 0;
  return true;
}

bool eLogDstFile::Write(const eLogLine& line) {
  try {
    if (broken_ && !Recover(line)) {
      ++lost_lines_;
      return true;
    }
    const size_t text_length = ::strnlen(line.text.c_str(), line.text.size());
    uint64_t n = text_length;
    if (GetWriteTime()) {
      MakeLinePrefix(line, prefix_);
      n += prefix_.size();
    }
    if (IsPaged()) {
      if (!stream_ && !Open()) return ever_opened_ ? Lost("") : false;
      // A line that does not fit starts the next page; an empty page takes
      // it whatever its size.
      if (stream_->GetPosition() > 0 && !HasRoom(n)) NextPage();
    }
    if (!stream_ && !Open()) return ever_opened_ ? Lost("") : false;
    const std::string path = open_path_;
    const bool written = WriteWholeLine(line.text.data(), text_length);
    prefix_.clear();
    if (!written) return Lost(path);
    return true;
  } catch (...) {
    const std::string open_path = open_path_;
    failure_ = (format("%1% - write error!") % (open_path.empty() ? dir_ + file_name_ : open_path))
                   .str();
    Close();
    prefix_.clear();
    return ever_opened_ ? Lost(open_path) : false;
  }
}
