#include "zvk_io/file_temporaries.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/console_capture.h"
#include "testing/small_fs.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_io/file_replace.h"

namespace {

using zvk_testing::ReadFile;
using zvk_testing::TempDir;
using zvk_testing::WriteFile;

// The file the child writer of the pid-namespace test replaces.
constexpr char kChildTargetEnv[] = "ZVK_FILE_TEMPORARIES_CHILD_TARGET";

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The temporary copies of `name` in `folder` ("." + name + "." ...).
std::vector<std::string> CopiesOf(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string entry_name = entry.path().filename().string();
    if (entry_name.rfind("." + name + ".", 0) == 0) found.push_back(entry_name);
  }
  return found;
}

// The pid that a temporary name carries ("...rpl-<pid>-<16 hex>.tmp").
pid_t PidInName(const std::string& name) {
  const size_t marker = name.rfind(".rpl-");
  if (marker == std::string::npos) return 0;
  return static_cast<pid_t>(std::atol(name.c_str() + marker + 5));
}

// A leftover name of an ended writer (its pid in the name is only
// information).
std::string LeftoverName(const std::string& file) {
  return "." + file + ".rpl-12345-0123456789abcdef.tmp";
}

// The writer of the pid-namespace test: writes the new content of its
// target, says so, and commits when its standard input says "commit".
TEST(FileTemporariesChild, WritesAndCommitsWhenAsked) {
  const char* target = std::getenv(kChildTargetEnv);
  if (target == nullptr) GTEST_SKIP() << "runs as the child of the pid-namespace test";
  IO::eFileReplacement out;
  ASSERT_GE(out.Open(target, 0600), 0);
  ASSERT_TRUE(out.WriteAll("new", 3));
  std::cout << "@@written" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  // The end of its input (the parent killed its namespace and closed the
  // pipe) may come before the kill does: it ends then as a killed writer
  // would, leaving its temporary.
  if (line != "commit") std::_Exit(3);
  ASSERT_TRUE(out.Commit()) << std::strerror(errno);
  std::cout << "@@committed" << std::endl;
}

// A writer in another pid namespace (a container or sandbox that shares the
// folder) is live although its pid means nothing here: its temporary stays
// through every sweep and its commit succeeds, while the temporary of one
// that was killed goes. The writers' pids are picked so that no process of
// this namespace has them (a pid check would take the live one for ended).
TEST(FileTemporaries, ALiveWriterInAnotherPidNamespaceKeepsItsFileAndADeadOnesGoes) {
  if (::geteuid() != 0 || !zvk_testing::HaveProgram("unshare")) {
    GTEST_SKIP() << "needs root and unshare (util-linux) for a pid namespace";
  }
  if (zvk_testing::RunCommand("unshare --pid --fork true 2>&1").status != 0) {
    GTEST_SKIP() << "this machine does not permit a new pid namespace (unshare --pid failed)";
  }
  char exe[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
  const long pid_max = std::atol(ReadFile("/proc/sys/kernel/pid_max").c_str());
  ASSERT_GT(pid_max, 300);
  // Each writer in a folder of its own, so that the live one's own sweep of
  // its folder (at its first write there) does not do the test's work.
  TempDir dir;
  TempDir logs;
  ASSERT_EQ(::mkdir(dir.Path("dead").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.Path("live").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(dir.Path("dead/dead.bin"), "old"));
  ASSERT_TRUE(WriteFile(dir.Path("live/live.bin"), "old"));

  // Each writer runs in a pid namespace of its own (with its own /proc, which
  // the sanitizers read) under a shell that gives the writer there a pid
  // that no process of this namespace has now, near pid_max.
  pid_t unused = static_cast<pid_t>(pid_max - 1);
  while (unused > 300 && !(::kill(unused, 0) != 0 && errno == ESRCH)) --unused;
  const auto start = [&](zvk_testing::ChildProcess& child, const std::string& name) {
    const std::string script =
        "echo \"$1\" > /proc/sys/kernel/ns_last_pid || exit 90; \"$0\" "
        "--gtest_filter=FileTemporariesChild.WritesAndCommitsWhenAsked; exit $?";
    EXPECT_EQ(::setenv(kChildTargetEnv, dir.Path(name + "/" + name + ".bin").c_str(), 1), 0);
    const bool started = child.Start(
        {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "sh", "-c", script, exe,
                     std::to_string(unused - 1)},
                    logs.Path(name + ".out"));
    EXPECT_EQ(::unsetenv(kChildTargetEnv), 0);
    return started && child.WaitForOutputWhileRunning("@@written", 60);
  };
  zvk_testing::ChildProcess dead;
  ASSERT_TRUE(start(dead, "dead")) << dead.Output();
  // Its namespace ends with it (--kill-child), the writer with it.
  ASSERT_EQ(::kill(dead.pid(), SIGKILL), 0);
  EXPECT_EQ(dead.Wait(60), 128 + SIGKILL);
  zvk_testing::ChildProcess live;
  ASSERT_TRUE(start(live, "live")) << live.Output();

  const std::vector<std::string> live_copy = CopiesOf(dir.Path("live"), "live.bin");
  ASSERT_EQ(live_copy.size(), 1u);
  const pid_t foreign = PidInName(live_copy[0]);
  ASSERT_EQ(foreign, unused) << live_copy[0];
  if (!(::kill(foreign, 0) != 0 && errno == ESRCH)) {
    // Taken here since it was picked: the test then shows less, not wrong.
    std::cout << "note: pid " << foreign << " now exists in this namespace too" << std::endl;
  }

  // The dead writer's lock goes when the kernel has ended it: sweeps until
  // its copy is removed, the live one kept by every one of them.
  size_t removed = 0;
  bool live_kept = true;
  EXPECT_TRUE(zvk_testing::WaitUntil([&] {
    removed += IO::RemoveStaleTemporariesInTree(dir.path());
    live_kept = live_kept && Exists(dir.Path("live/" + live_copy[0]));
    return CopiesOf(dir.Path("dead"), "dead.bin").empty();
  }));
  EXPECT_EQ(removed, 1u);
  EXPECT_TRUE(live_kept) << "the live writer's temporary was taken for a leftover";
  EXPECT_EQ(ReadFile(dir.Path("dead/dead.bin")), "old");

  ASSERT_TRUE(live.Write("commit\n"));
  EXPECT_TRUE(live.WaitForOutputWhileRunning("@@committed", 60)) << live.Output();
  EXPECT_EQ(live.Wait(60), 0) << live.Output();
  EXPECT_EQ(ReadFile(dir.Path("live/live.bin")), "new");
  EXPECT_TRUE(CopiesOf(dir.Path("live"), "live.bin").empty());
}

// A writer of this process holds its temporary against a sweep of the same
// process too, from its creation until its rename.
TEST(FileTemporaries, AWriterOfThisProcessKeepsItsFileUntilItsCommit) {
  TempDir dir;
  IO::eFileReplacement out;
  ASSERT_GE(out.Open(dir.Path("notes.txt")), 0);
  ASSERT_TRUE(out.WriteAll("notes", 5));
  EXPECT_EQ(IO::RemoveStaleTemporariesInTree(dir.path()), 0u);
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(ReadFile(dir.Path("notes.txt")), "notes");
  EXPECT_TRUE(CopiesOf(dir.path(), "notes.txt").empty());
}

// A copy of a target that its owner may write but not read carries the
// target's bits: a live writer's is kept all the same and a leftover goes.
// Run as an unprivileged user in a child, since root reads every file.
TEST(FileTemporaries, CopiesOfWriteOnlyTargetsAreToldApartToo) {
  constexpr uid_t kNobody = 65534;
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  const std::string folder = dir.Path("files");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  const int status = zvk_testing::RunInChild([&] {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 10;
    const std::string target = folder + "/drop.bin";
    if (!WriteFile(target, "old") || ::chmod(target.c_str(), 0200) != 0) return 11;
    IO::eFileReplacement out;
    if (out.Open(target) < 0 || !out.WriteAll("new", 3)) return 12;
    if (IO::RemoveStaleTemporaries(folder) != 0) return 13;  // the live writer's copy stays
    if (!out.Commit()) return 14;
    const std::string left = folder + "/" + LeftoverName("drop.bin");
    if (!WriteFile(left, "left") || ::chmod(left.c_str(), 0200) != 0) return 15;
    if (IO::RemoveStaleTemporaries(folder) != 1 || Exists(left)) return 16;
    return 0;
  });
  EXPECT_EQ(status, 0) << "see the return codes in the child";
  EXPECT_EQ(ReadFile(folder + "/drop.bin"), "new");
}

// The start's sweep goes down the data folder's tree: leftovers in its
// sub-folders go, down to the depth bound; a symbolic link to a folder is
// not followed (what it names is outside the tree), and nothing but the
// leftovers is touched.
TEST(FileTemporaries, TheTreeSweepDescendsBoundedAndFollowsNoLink) {
  TempDir dir;
  TempDir outside;
  const std::vector<std::string> folders = {"cryptomail_client", "cryptomail_client/attachments",
                                            "downloads", "downloads/a/b/c"};
  for (const std::string& folder : folders) {
    ASSERT_TRUE(std::filesystem::create_directories(dir.Path(folder)));
  }
  struct Case {
    std::string path;
    bool removed;
  };
  const std::vector<Case> cases = {
      {LeftoverName("client_with_mail.db.bak"), true},
      {"cryptomail_client/" + LeftoverName("message.eml"), true},
      {"cryptomail_client/attachments/" + LeftoverName("photo.jpg"), true},
      {"downloads/a/b/c/" + LeftoverName("deep.pdf"), true},  // depth 4
      {"downloads/a/b/c/.deep.pdf.part", false},
      {"cryptomail_client/message.eml", false},
  };
  for (const Case& c : cases) ASSERT_TRUE(WriteFile(dir.Path(c.path), c.path));
  const std::string linked = outside.Path(LeftoverName("outside.bin"));
  ASSERT_TRUE(WriteFile(linked, "outside"));
  ASSERT_EQ(::symlink(outside.path().c_str(), dir.Path("linked").c_str()), 0);

  // A bound of 3 levels leaves the leftover 4 levels down.
  EXPECT_EQ(IO::RemoveStaleTemporariesInTree(dir.path(), 3), 3u);
  EXPECT_TRUE(Exists(dir.Path(cases[3].path)));
  {
    zvk_testing::ConsoleCapture console;
    EXPECT_EQ(IO::RemoveStaleTemporariesInTree(dir.path()), 1u);
    EXPECT_TRUE(console.FileHas("1 temporary file(s) left by an ended writer removed from " +
                                dir.Path("downloads/a/b/c/")))
        << console.FileText();
  }
  for (const Case& c : cases) EXPECT_EQ(Exists(dir.Path(c.path)), !c.removed) << c.path;
  EXPECT_EQ(ReadFile(linked), "outside") << "the sweep followed a link out of the tree";
  // One folder alone: its sub-folders are not looked at.
  ASSERT_TRUE(WriteFile(dir.Path("downloads/" + LeftoverName("x")), "x"));
  ASSERT_TRUE(WriteFile(dir.Path("downloads/a/" + LeftoverName("y")), "y"));
  EXPECT_EQ(IO::RemoveStaleTemporaries(dir.Path("downloads")), 1u);
  EXPECT_TRUE(Exists(dir.Path("downloads/a/" + LeftoverName("y"))));
}

}  // namespace
