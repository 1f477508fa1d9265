// The file destination of a log channel.
//
// Each channel writes one file in the folder D of the file sub-context,
// named F = main prefix + channel name + ".log" (client_api_main.log), or a
// ring of pages when paging is on ("log_<name>_file_paged" and
// "logs_file_pages_count_max" > 1):
//
//   D + F + ".<n>.last"   the page being written
//   D + F + ".<n>"        a finished page, n from 0 to pages_count_max - 1
//
// A page is finished when the next line would pass
// "logs_file_page_size_limit" MiB; after the last number the ring starts
// again at 0. A restart with the append flag continues the ".last" page; a
// restart without it removes every file of the channel first.
//
// The file is opened at the first line and kept open; each line is flushed.
// Log files hold account activity: they are created 0600, and folders the
// destination creates are 0700. A file that cannot be opened at the first
// line is reported once ("<path> - open error!") and the destination is
// dropped.
//
// A write that fails later (a full disk, a file-size limit) does not end the
// destination: the part of the line that got through is cut off again, so
// the file holds whole lines only; the failure is reported once
// ("<path> - write error!"); lines that cannot be written meanwhile are
// counted, and at most once per "logs_file_retry_seconds" (1 s) the file is
// opened again. Once a line gets through, one line before it says how many
// were dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "zvk_log/log_context.h"
#include "zvk_io/stream_file.h"

// The log file stream: created 0600, never raises on a failed open.
class eLogStream : public IO::eFileStream {
 public:
  eLogStream() { SetCreateMode(0600); }

 protected:
  bool OnOpenError() override { return false; }
};

// Writes a carriage return and a line feed.
void WriteLineEnd(IO::eStream& stream);

class eLogDstFile : public eLogDstBase {
 public:
  // Reads the append and paged flags and builds the file name; without
  // append the channel's old files are deleted at once.
  eLogDstFile(eLog* channel, eLogSubContextFile* sub);
  ~eLogDstFile() override;

  bool Write(const eLogLine& line) override;

  // Opens the current file (creating the folder); false when it cannot.
  bool Open();
  // Lines dropped since the last failed write, not yet reported in the file.
  uint64_t GetLostLines() const { return lost_lines_; }
  // True when `n` more bytes and a line end fit the current page.
  bool HasRoom(uint64_t n);
  // Finishes the current page: closes it, renames ".n.last" to ".n" and
  // moves to the next number.
  void NextPage();
  void Close();

  // Deletes every file in `dir` whose name begins with `file_name`.
  static void DeleteOldFiles(const std::string& dir, const std::string& file_name);
  // The current page of `file_name` in `dir` (its path, and its number in
  // `page_counter`), or "" when there is none.
  static std::string FindLastPage(const std::string& dir, const std::string& file_name,
                                  int& page_counter);
  // dir + file_name + "." + page (+ ".last").
  static std::string PageFileName(const std::string& dir, const std::string& file_name, int page,
                                  bool last);

  const std::string& GetDirectory() const { return dir_; }
  const std::string& GetFileName() const { return file_name_; }
  int GetPageCounter() const { return page_counter_; }
  // The path of the open file, "" when none is open.
  const std::string& GetOpenPath() const { return open_path_; }
  bool IsPaged() const;

 private:
  std::string dir_;
  std::string file_name_;
  std::unique_ptr<eLogStream> stream_;
  std::string open_path_;
  std::string prefix_;
  bool append_;
  bool paged_;
  // Writes the prefix, the text and a line end and flushes; on a failure
  // cuts the file back to where the line began, closes it and returns false.
  bool WriteWholeLine(const char* text, size_t length);
  // After a failed write or open: counts the line, reports the first failure.
  bool Lost(const std::string& path);
  // Opens the file again once the retry time has come and writes the count
  // of dropped lines; false while the file still cannot be written.
  bool Recover(const eLogLine& line);

  int page_counter_ = 0;
  bool rotated_ = false;
  // Set once a file was open: from then on failures are survived.
  bool ever_opened_ = false;
  // Set while writes fail; lines are counted until Recover succeeds.
  bool broken_ = false;
  std::string broken_path_;
  uint64_t lost_lines_ = 0;
  std::chrono::steady_clock::time_point next_try_{};
};
