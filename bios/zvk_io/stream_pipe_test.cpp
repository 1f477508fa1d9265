// Tests of the child-output pipe and the library version list.
#include "zvk_io/internal/stream_pipe.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Pipe, CatchesStandardOutputAndErrorOfAChild) {
  IO::ePipe pipe;
  ASSERT_TRUE(pipe.Create());
  // The read end is never inherited.
  EXPECT_NE(::fcntl(pipe.GetReadFd(), F_GETFD) & FD_CLOEXEC, 0);
  pid_t child = pipe.Spawn({"sh", "-c", "echo out; echo err >&2; head -c 3000 /dev/zero | tr '\\0' x"});
  ASSERT_GT(child, 0);
  EXPECT_EQ(pipe.GetWriteFd(), -1);
  std::string output;
  int reads = 0;
  while (pipe.Read(output)) ++reads;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(output, "out\nerr\n" + std::string(3000, 'x'));
  EXPECT_GE(reads, static_cast<int>(output.size() / IO::ePipe::kReadChunk));
  EXPECT_EQ(pipe.Spawn({"true"}), -1);  // the write end is gone
}

TEST(Pipe, MissingProgram) {
  IO::ePipe pipe;
  ASSERT_TRUE(pipe.Create());
  EXPECT_EQ(pipe.Spawn({"/no/such/program"}), -1);
  std::string output;
  EXPECT_FALSE(pipe.Read(output));
}

TEST(LibraryVersions, PrintsOneLinePerRecord) {
  IO::eLibraryVersions versions;
  EXPECT_EQ(versions.ToString(), "");
  versions.Add("sqlite", "3.40.1");
  versions.Add("zlib", "1.2.13");
  EXPECT_EQ(versions.ToString(),
            "library: sqlite, version: 3.40.1\nlibrary: zlib, version: 1.2.13\n");
}

}  // namespace
