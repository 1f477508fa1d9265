#include "zvk_io/file_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process.h"
#include "testing/console_capture.h"
#include "testing/small_fs.h"
#include "testing/temp_dir.h"

namespace {

using zvk_testing::ReadFile;
using zvk_testing::TempDir;
using zvk_testing::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The folder the child writer of the kill tests writes in.
constexpr char kChildFolderEnv[] = "ZVK_FILE_REPLACE_CHILD_FOLDER";
// The user the read-only test writes as (root writes into read-only folders).
constexpr uid_t kNobody = 65534;

// Hidden entries of `folder` whose names begin with "." + `name` + ".": the
// temporary copies of `name`, whatever their exact form.
std::vector<std::string> HiddenCopiesOf(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string entry_name = entry.path().filename().string();
    if (entry_name.rfind("." + name + ".", 0) == 0) found.push_back(entry_name);
  }
  return found;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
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

// The writer that FileReplacement.ATemporaryLeftByAKilledWriter... kills:
// it writes a megabyte of the new content and waits.
TEST(FileReplacementChild, WritesAndWaitsToBeKilled) {
  const char* folder = std::getenv(kChildFolderEnv);
  if (folder == nullptr) GTEST_SKIP() << "runs as the child of the kill test";
  IO::eFileReplacement out;
  ASSERT_GE(out.Open(std::string(folder) + "/attachment.bin", 0600), 0);
  const std::string chunk(1 << 20, 'n');
  ASSERT_TRUE(out.WriteAll(chunk.data(), chunk.size()));
  std::cout << "@@written" << std::endl;
  // Killed here; bounded so that a broken parent cannot leave it running.
  for (int i = 0; i < 1200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// A writer killed with SIGKILL in the middle leaves its hidden copy; the next
// start (its sweep of the folder) or the next writer in that folder removes
// it. Nothing else goes, however alike its name: not another user's file, a
// link, a folder, a file whose writer still holds it, nor names of another
// form.
TEST(FileReplacement, ATemporaryLeftByAKilledWriterIsRemovedLaterAndNothingElse) {
  struct Case {
    const char* what;
    bool by_sweep;
  };
  const Case cases[] = {{"the sweep of a start", true}, {"the next writer in the folder", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir logs;
    const std::string target = dir.Path("attachment.bin");
    ASSERT_TRUE(WriteFile(target, "old attachment"));
    // With the sweep: a replacement this process is writing meanwhile (its
    // Open is the first in the folder, so the next writer would be too).
    IO::eFileReplacement live;
    if (c.by_sweep) {
      ASSERT_GE(live.Open(dir.Path("live.bin")), 0);
      ASSERT_TRUE(live.WriteAll("live", 4));
    }

    zvk_testing::ChildProcess child;
    ASSERT_EQ(::setenv(kChildFolderEnv, dir.path().c_str(), 1), 0);
    const bool started = child.Start(
        {"/proc/self/exe", "--gtest_filter=FileReplacementChild.WritesAndWaitsToBeKilled"},
        logs.Path("child.out"));
    ASSERT_EQ(::unsetenv(kChildFolderEnv), 0);
    ASSERT_TRUE(started);
    ASSERT_TRUE(child.WaitForOutputWhileRunning("@@written", 60)) << child.Output();
    const pid_t dead = child.pid();
    ASSERT_EQ(::kill(dead, SIGKILL), 0);
    EXPECT_EQ(child.Wait(60), 128 + SIGKILL);
    const std::vector<std::string> left = HiddenCopiesOf(dir.path(), "attachment.bin");
    ASSERT_EQ(left.size(), 1u) << "the killed writer's copy";
    EXPECT_EQ(ReadFile(target), "old attachment");

    const std::string random = "-0123456789abcdef";
    const std::string gone = std::to_string(dead);
    // A leftover of an earlier process that had this process's pid.
    const std::string same_pid = ".notes.rpl-" + std::to_string(::getpid()) + random + ".tmp";
    ASSERT_TRUE(WriteFile(dir.Path(same_pid), "left"));
    // A leftover whose pid runs (pid 1): no writer holds it, so it goes too.
    const std::string running_pid = ".attachment.bin.rpl-1" + random + ".tmp";
    ASSERT_TRUE(WriteFile(dir.Path(running_pid), "left"));
    const std::vector<std::string> lookalikes = {
        ".notes.txt",
        ".attachment.bin.tmp",
        "attachment.bin.rpl-" + gone + random + ".tmp",         // not hidden
        ".attachment.bin." + gone + random + ".tmp",            // no marker
        ".attachment.bin.rpl-" + gone + "-0123456789ABCDEF.tmp",  // not our digits
        ".attachment.bin.rpl-" + gone + "-123456789abcdef.tmp",   // 15 of them
        ".attachment.bin.rpl-" + gone + random + ".tmp.bak",
        ".attachment.bin.rpl-x" + gone + random + ".tmp",
        ".rpl-" + gone + random + ".tmp",           // no file name
    };
    for (const std::string& name : lookalikes) ASSERT_TRUE(WriteFile(dir.Path(name), name));
    const std::string foreign = ".foreign.rpl-" + gone + random + ".tmp";
    ASSERT_TRUE(WriteFile(dir.Path(foreign), "another user's"));
    ASSERT_EQ(::chown(dir.Path(foreign).c_str(), kNobody, kNobody), 0);
    const std::string folder = ".folder.rpl-" + gone + random + ".tmp";
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0700), 0);
    const std::string link = ".link.rpl-" + gone + random + ".tmp";
    ASSERT_EQ(::symlink(target.c_str(), dir.Path(link).c_str()), 0);
    if (c.by_sweep) {
      zvk_testing::ConsoleCapture console;
      EXPECT_EQ(IO::RemoveStaleTemporaries(dir.path()), 3u);
      EXPECT_TRUE(console.FileHas("3 temporary file(s) left by an ended writer removed from"))
          << console.FileText();
    } else {
      ASSERT_TRUE(IO::ReplaceFileContent(dir.Path("other.txt"), "other", 5));
    }
    EXPECT_FALSE(Exists(dir.Path(left[0])));
    EXPECT_FALSE(Exists(dir.Path(same_pid)));
    EXPECT_FALSE(Exists(dir.Path(running_pid)));
    for (const std::string& name : lookalikes) EXPECT_EQ(ReadFile(dir.Path(name)), name) << name;
    EXPECT_EQ(ReadFile(dir.Path(foreign)), "another user's");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path(folder)));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path(link)));
    EXPECT_EQ(ReadFile(target), "old attachment");
    if (c.by_sweep) {
      ASSERT_TRUE(live.Commit()) << "the live replacement was taken for a leftover";
      EXPECT_EQ(ReadFile(dir.Path("live.bin")), "live");
    }
    // A second sweep finds nothing more.
    EXPECT_EQ(IO::RemoveStaleTemporaries(dir.path()), 0u);
  }
}

// A folder that turns read-only between the write and the rename keeps the
// copy (it cannot be removed then); once the folder is writable again, the
// next writer there removes it, in the same process. Run as an unprivileged
// user in a child, since root writes into read-only folders.
TEST(FileReplacement, ACopyThatAReadOnlyFolderKeptIsRemovedByTheNextWriter) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  const std::string folder = dir.Path("attachments");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  const std::string target = folder + "/saved.bin";
  ASSERT_TRUE(WriteFile(target, "old"));
  ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);

  const int status = zvk_testing::RunInChild([&] {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 10;
    IO::eFileReplacement out;
    if (out.Open(target) < 0 || !out.WriteAll("new", 3)) return 11;
    if (::chmod(folder.c_str(), 0555) != 0) return 12;
    if (out.Commit()) return 13;  // the rename must fail in a read-only folder
    if (HiddenCopiesOf(folder, "saved.bin").size() != 1) return 14;
    if (::chmod(folder.c_str(), 0755) != 0) return 15;
    if (!IO::ReplaceFileContent(folder + "/other.bin", "x", 1)) return 16;
    if (!HiddenCopiesOf(folder, "saved.bin").empty()) return 17;
    return 0;
  });
  EXPECT_EQ(status, 0) << "see the return codes in the child";
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_TRUE(HiddenCopiesOf(folder, "saved.bin").empty());
}

// The kept random values: a missing file gets a fresh value, anything else
// under the name is reported and left as it is.
TEST(FileReplacement, KeptValuesAreCreatedOnlyWhenMissing) {
  TempDir dir;
  const auto parse = [](const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.size() == 8 ? line : std::string();
  };
  IO::eKeptValueStatus status = IO::eKeptValueStatus::kKept;
  const std::string fresh = IO::KeptRandomValue(dir.path(), "id", 4, parse, "test id", &status);
  EXPECT_EQ(fresh.size(), 8u);
  EXPECT_EQ(status, IO::eKeptValueStatus::kCreated);
  EXPECT_EQ(IO::KeptRandomValue(dir.path(), "id", 4, parse, "test id", &status), fresh);
  EXPECT_EQ(status, IO::eKeptValueStatus::kKept);

  ASSERT_TRUE(WriteFile(dir.Path("id"), "short\n"));
  zvk_testing::ConsoleCapture console;
  EXPECT_EQ(IO::KeptRandomValue(dir.path(), "id", 4, parse, "test id", &status), "");
  EXPECT_EQ(status, IO::eKeptValueStatus::kDamaged);
  EXPECT_TRUE(console.FileHas("the test id in " + dir.Path("id") +
                              " cannot be used (its 6 byte(s) hold no valid value)"))
      << console.FileText();
  EXPECT_EQ(ReadFile(dir.Path("id")), "short\n");
  EXPECT_EQ(IO::KeptRandomValue("", "id", 4, parse, "test id", &status), "");
  EXPECT_EQ(status, IO::eKeptValueStatus::kUnavailable);
}

}  // namespace
