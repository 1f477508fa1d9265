/*
 * Checks that instances of one name share a block, notice each other and remove the block with the
 * last of them. Some tests use two objects in this process; others start this executable again
 * through ChildProcess, which passes the block name in the environment and runs the SecondInstance
 * test there. Parent and child then take turns over two pipes: the child reports in "@@" lines,
 * and the parent waits for a report before it looks at the block. A command from the parent lets
 * the child finish.
 */
#include "zvk_base/app_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Also the switch for SecondInstance: when the variable is not set, that test skips itself.
constexpr const char* kChildEnv = "ZVK_APP_INSTANCE_CHILD";

// The process id keeps parallel runs apart and the counter keeps calls within one run apart, for
// example "zvk_test.two.4711.1".
std::string UniqueName(const char* what) {
  static int counter = 0;
  return std::string("zvk_test.") + what + "." + std::to_string(getpid()) + "." +
         std::to_string(++counter);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string BlockText(eApplicationInstance& instance) {
  // The extra zero byte ends the text even when all bytes of the block are in use. Without a block
  // the result is an empty string.
  char block[eApplicationInstance::kBlockSize + 1] = {};
  instance.Read(block, eApplicationInstance::kBlockSize);
  return std::string(block);
}

bool AllZero(eApplicationInstance& instance) {
  unsigned char block[eApplicationInstance::kBlockSize];
  // Filled with ones first, so that bytes Read did not write cannot pass for zeros.
  std::memset(block, 0xFF, sizeof(block));
  if (instance.Read(block, sizeof(block)) != sizeof(block)) return false;
  for (unsigned char c : block) {
    if (c != 0) return false;
  }
  return true;
}

// This test executable started again as the second instance: it opens the
// block named in the environment and speaks a line protocol ("@@..." lines on
// standard output, commands on standard input).
class ChildProcess {
 public:
  explicit ChildProcess(const std::string& name) {
    int to_child[2];
    int from_child[2];
    // On this return pid_ is still -1, so Started() reports the failure.
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads commands as standard input and writes reports as standard output.
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    // The parent's ends are closed in the child. If it kept the write end of its own input, it
    // would never see the end of that input.
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    const std::string env_entry = std::string(kChildEnv) + "=" + name;
    std::vector<char*> env;
    // The child gets the whole environment of this process plus the new entry. The vector holds
    // borrowed pointers, so env_entry has to live until the spawn is done.
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(const_cast<char*>(env_entry.c_str()));
    env.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=ApplicationInstanceChild.SecondInstance";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    // posix_spawn returns the error number itself; any value but 0 means that no child exists.
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent lets go of the child's ends. With the write end still open here, ReadLine would
    // not see the end of the output when the child exits.
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  ~ChildProcess() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    // Reached with a live pid when a test ended early. The child is killed and then reaped, so it
    // does not stay behind as a zombie.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Started() const { return pid_ > 0; }

  // The next "@@" line without its prefix; empty after 20 s or at the end.
  std::string ReadLine() {
    while (true) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        // Other output, such as gtest's own progress lines, is dropped. "@@running=1" comes back
        // as "running=1".
        if (line.rfind("@@", 0) == 0) return line.substr(2);
        continue;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return std::string();
      char chunk[512];
      const ssize_t n = read(out_, chunk, sizeof(chunk));
      if (n <= 0) return std::string();
      // A read may bring half a line or several lines; what is left over stays in the buffer for
      // the next round or call.
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  void Send(const std::string& line) {
    // The line break is what lets the child's getline return.
    const std::string text = line + "\n";
    ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Exit status after the child ended by itself.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // The pid is reaped and may be given to another process, so the destructor must not send a
    // signal to it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void Kill() {
    // SIGKILL cannot be caught, so the child ends without running destructors, as in a crash.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

TEST(ApplicationInstanceChild, SecondInstance) {
  const char* name = std::getenv(kChildEnv);
  if (name == nullptr) GTEST_SKIP() << "runs as the child of ApplicationInstanceTest";
  {
    // The inner scope ends the instance before "@@done" is printed, so a parent that has read that
    // line knows the block was released.
    eApplicationInstance instance(name);
    // std::endl flushes. Output to a pipe is buffered, and the parent would otherwise wait for a
    // line that has not left this process.
    std::cout << "@@running=" << (instance.IsAlreadyRunning() ? 1 : 0) << std::endl;
    std::cout << "@@block=" << BlockText(instance) << std::endl;
    const char reply[] = "reply from child";
    // sizeof includes the closing zero. Without it the longer greeting of the parent would show
    // through as "reply from childt".
    instance.Write(reply, sizeof(reply));
    std::cout << "@@wrote" << std::endl;
    std::string command;
    // Keeps this instance alive until the parent has dropped its own and checked that the file is
    // still there.
    std::getline(std::cin, command);
    std::cout << "@@block=" << BlockText(instance) << std::endl;
  }
  std::cout << "@@done" << std::endl;
}

TEST(ApplicationInstanceTest, TwoProcessesSeeEachOther) {
  const std::string name = UniqueName("two");
  const std::string path = eApplicationInstance::BlockPath(name.c_str());
  // Held by pointer so that the first instance can end in the middle of the test.
  auto first = std::make_unique<eApplicationInstance>(name.c_str());
  ASSERT_TRUE(first->HasBlock());
  EXPECT_FALSE(first->IsAlreadyRunning());
  EXPECT_TRUE(AllZero(*first));
  const char hello[] = "hello from parent";
  EXPECT_EQ(first->Write(hello, sizeof(hello)), sizeof(hello));

  ChildProcess child(name);
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.ReadLine(), "running=1");
  EXPECT_EQ(child.ReadLine(), "block=hello from parent");
  ASSERT_EQ(child.ReadLine(), "wrote");
  EXPECT_EQ(BlockText(*first), "reply from child");

  // The first instance goes; the block stays for the second one.
  first.reset();
  // The destructor removes the file only if it can lock the presence byte exclusively, and the
  // child still holds its shared lock there.
  EXPECT_TRUE(FileExists(path));
  child.Send("exit");
  EXPECT_EQ(child.ReadLine(), "block=reply from child");
  EXPECT_EQ(child.ReadLine(), "done");
  EXPECT_EQ(child.Wait(), 0);

  // Both gone: the block is removed, and a new start finds nothing.
  EXPECT_FALSE(FileExists(path));
  eApplicationInstance third(name.c_str());
  EXPECT_FALSE(third.IsAlreadyRunning());
  EXPECT_TRUE(AllZero(third));
}

TEST(ApplicationInstanceTest, AKilledInstanceLeavesNoRunningMark) {
  const std::string name = UniqueName("killed");
  ChildProcess child(name);
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.ReadLine(), "running=0");
  EXPECT_EQ(child.ReadLine(), "block=");
  ASSERT_EQ(child.ReadLine(), "wrote");
  child.Kill();  // no destructor runs: the file stays behind
  EXPECT_TRUE(FileExists(eApplicationInstance::BlockPath(name.c_str())));

  // The kernel dropped the locks of the killed process, so the presence byte is free. The leftover
  // file is cut to nothing and sized again, which wipes the child's reply.
  eApplicationInstance next(name.c_str());
  EXPECT_FALSE(next.IsAlreadyRunning());
  EXPECT_TRUE(AllZero(next));
}

TEST(ApplicationInstanceTest, TwoObjectsInOneProcess) {
  const std::string name = UniqueName("local");
  eApplicationInstance a(name.c_str());
  // The locks belong to the open file description and not to the process, so the second object
  // meets the mark of the first as another process would.
  eApplicationInstance b(name.c_str());
  EXPECT_FALSE(a.IsAlreadyRunning());
  EXPECT_TRUE(b.IsAlreadyRunning());

  // 300 bytes in: 256 written, 256 read back.
  std::vector<unsigned char> data(300);
  // Since 7 is odd, the first 256 values all differ, and a shifted or repeated copy would be
  // noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
  EXPECT_EQ(a.Write(data.data(), 300), 256u);
  std::vector<unsigned char> back(300, 0);
  EXPECT_EQ(b.Read(back.data(), 300), 256u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 256, back.begin()));
  // Byte 256 of the source is 1, so a 0 here shows that nothing was copied past the block.
  EXPECT_EQ(back[256], 0);
  EXPECT_EQ(b.Read(back.data(), 3), 3u);
  EXPECT_EQ(b.Read(nullptr, 3), 0u);
}

// The constructor returns before it opens anything, so reads and writes report 0 bytes.
TEST(ApplicationInstanceTest, WithoutANameThereIsNoBlock) {
  eApplicationInstance none(nullptr);
  EXPECT_FALSE(none.IsAlreadyRunning());
  EXPECT_FALSE(none.HasBlock());
  char buffer[8] = {};
  EXPECT_EQ(none.Read(buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(none.Write(buffer, sizeof(buffer)), 0u);
}

TEST(ApplicationInstanceTest, NamesStayInsideTheFolder) {
  struct Row {
    std::string name;
    std::string tail;  // the path after "/dev/shm/zvk_instance.<uid>."
  };
  // Letters, digits, dot, underscore and hyphen stay; other bytes become a percent sign and two
  // hex digits. With the slash encoded, "../x" is one plain file name.
  const Row rows[] = {
      {"client", "client"},
      {"a/b", "a%2Fb"},
      {"../x", "..%2Fx"},
      {"Local\\app", "Local%5Capp"},
      {"with space", "with%20space"},
      {"", ""},
  };
  const std::string prefix = "/dev/shm/zvk_instance." + std::to_string(geteuid()) + ".";
  for (const Row& row : rows) {
    EXPECT_EQ(eApplicationInstance::BlockPath(row.name.c_str()), prefix + row.tail) << row.name;
  }
  const std::string long_name(400, 'n');
  const std::string path = eApplicationInstance::BlockPath(long_name.c_str());
  EXPECT_LT(path.size(), 255u);
  // Both names agree in the 180 characters that are kept; the hash of the full name, added after
  // the cut, tells them apart.
  EXPECT_NE(path, eApplicationInstance::BlockPath((long_name + "x").c_str()));
  EXPECT_EQ(path.find('/', prefix.size()), std::string::npos);

  // Such names work as blocks.
  const std::string odd = UniqueName("odd/../ name");
  eApplicationInstance a(odd.c_str());
  eApplicationInstance b(odd.c_str());
  EXPECT_TRUE(a.HasBlock());
  EXPECT_TRUE(b.IsAlreadyRunning());
}

TEST(ApplicationInstanceTest, ABlockOfAnotherKindIsRefused) {
  const std::string name = UniqueName("dir");
  const std::string path = eApplicationInstance::BlockPath(name.c_str());
  // A directory cannot be opened for writing, so the constructor ends without a block.
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  eApplicationInstance instance(name.c_str());
  EXPECT_FALSE(instance.HasBlock());
  EXPECT_FALSE(instance.IsAlreadyRunning());
  rmdir(path.c_str());

  const std::string link_name = UniqueName("link");
  const std::string link_path = eApplicationInstance::BlockPath(link_name.c_str());
  // O_NOFOLLOW makes the open fail on the link itself instead of reaching the device behind it.
  ASSERT_EQ(symlink("/dev/null", link_path.c_str()), 0);
  eApplicationInstance linked(link_name.c_str());
  EXPECT_FALSE(linked.HasBlock());
  // A refused instance holds no file and removes nothing, so the test cleans up the path.
  unlink(link_path.c_str());
}

}  // namespace
