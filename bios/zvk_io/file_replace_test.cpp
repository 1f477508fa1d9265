#include "zvk_io/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace {

using zvk_testing::ReadFile;
using zvk_testing::TempDir;
using zvk_testing::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(FileReplacement, TheNameKeepsTheOldContentUntilCommit) {
  TempDir dir;
  const std::string path = dir.Path("settings.set");
  ASSERT_TRUE(WriteFile(path, "old"));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

  IO::eFileReplacement out;
  ASSERT_GE(out.Open(path), 0);
  ASSERT_TRUE(out.WriteAll("new content", 11));
  EXPECT_EQ(ReadFile(path), "old") << "nothing under the name changes before the commit";
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(ReadFile(path), "new content");
  EXPECT_EQ(ModeOf(path), 0640u) << "an existing file keeps its permission bits";

  IO::eFileReplacement abandoned;
  ASSERT_GE(abandoned.Open(path), 0);
  ASSERT_TRUE(abandoned.WriteAll("lost", 4));
  abandoned.Abandon();
  EXPECT_EQ(ReadFile(path), "new content");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file stays";
}

TEST(FileReplacement, KeptFilesAreAlways0600AndFailuresLeaveTheTarget) {
  TempDir dir;
  const std::string fresh = dir.Path("device-salt");
  ASSERT_TRUE(IO::WriteKeptFile(fresh, "00112233\n"));
  EXPECT_EQ(ReadFile(fresh), "00112233\n");
  EXPECT_EQ(ModeOf(fresh), 0600u);

  const std::string loose = dir.Path("machine-id");
  ASSERT_TRUE(WriteFile(loose, "old id\n"));
  ASSERT_EQ(::chmod(loose.c_str(), 0644), 0);
  ASSERT_TRUE(IO::WriteKeptFile(loose, "new id\n"));
  EXPECT_EQ(ReadFile(loose), "new id\n");
  EXPECT_EQ(ModeOf(loose), 0600u) << "a secret never stays readable by others";

  // A folder under the name, and a folder that does not exist: refused.
  ASSERT_EQ(::mkdir(dir.Path("folder").c_str(), 0700), 0);
  EXPECT_FALSE(IO::WriteKeptFile(dir.Path("folder"), "x"));
  EXPECT_FALSE(IO::WriteKeptFile(dir.Path("missing/file"), "x"));
  EXPECT_FALSE(IO::ReplaceFileContent(dir.Path("missing/file"), "x", 1));
}

}  // namespace
