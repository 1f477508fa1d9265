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
// destination creates are 0700. A file that cannot be opened is reported
// once ("<path> - open error!") and the destination is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "log_context.h"
#include "stream_file.h"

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
  int page_counter_ = 0;
  bool rotated_ = false;
};
