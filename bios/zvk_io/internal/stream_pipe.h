// Two small utilities of the IO library: an anonymous pipe that catches a
// child process's output, and a list of library versions for reports.
//
//   IO::ePipe pipe;
//   if (pipe.Create()) {
//     pid_t child = pipe.Spawn({"/bin/sh", "-c", "echo hi"});
//     std::string output;
//     while (pipe.Read(output)) {}
//     waitpid(child, nullptr, 0);
//   }
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace IO {

// An anonymous pipe whose write end becomes a child's standard output and
// standard error (its standard input stays the caller's). Only the child
// inherits the write end; the read end is never inherited.
class ePipe {
 public:
  static constexpr int kPipeSize = 1024000;
  static constexpr size_t kReadChunk = 256;

  ePipe() = default;
  ~ePipe();
  ePipe(const ePipe&) = delete;
  ePipe& operator=(const ePipe&) = delete;

  // Creates the pipe (both ends close on exec) and asks for a buffer of
  // kPipeSize bytes. False when the pipe cannot be created.
  bool Create();
  // Starts `argv` (argv[0] is looked up on PATH) with its standard output and
  // standard error on the pipe, then closes this side's write end so that
  // reads end when the child does. Returns the child's pid, or -1.
  pid_t Spawn(const std::vector<std::string>& argv);
  // Appends up to kReadChunk bytes from the read end to `out`; false at the
  // end of the output or on an error.
  bool Read(std::string& out);
  // The ends, -1 when closed.
  int GetReadFd() const { return read_fd_; }
  int GetWriteFd() const { return write_fd_; }
  void CloseWriteEnd();
  void Close();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// Names and versions of the libraries in use, for reports.
class eLibraryVersions {
 public:
  void Add(const std::string& library, const std::string& version);
  // "library: %1%, version: %2%\n" per record, in the order added.
  std::string ToString() const;
  size_t Size() const { return items_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

}  // namespace IO
