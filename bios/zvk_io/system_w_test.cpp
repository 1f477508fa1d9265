// Tests of the path values and of the file-system operations against real
// temporary folders.
#include "zvk_io/system_w.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/utf16.h"
#include "testing/console_capture.h"
#include "testing/small_fs.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/error.h"

namespace {

using zvk_testing::ReadFile;
using zvk_testing::TempDir;
using zvk_testing::WriteFile;

bool IsDir(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::set<std::string> List(const std::string& dir, const std::string& pattern) {
  std::set<std::string> names;
  eFileFinder finder;
  for (bool more = finder.Open(eFileName(dir).AsDirectory(), pattern); more; more = finder.Next()) {
    names.insert(finder.GetName());
  }
  return names;
}

TEST(FileName, NormalisesAndJoins) {
  EXPECT_EQ(eFileName("C:\\data\\log\\").GetText(), "C:/data/log/");
  EXPECT_EQ(eFileName(static_cast<const char*>(nullptr)).GetText(), "");
  EXPECT_EQ(eFileName("a//b/./../c").GetText(), "a//b/./../c");  // nothing else changes
  struct Case {
    const char* in;
    const char* with_separator;
  };
  for (const Case& c : {Case{"C:/data/log/", "C:/data/log/"}, Case{"C:/data", "C:/data/"},
                        Case{"", "/"}, Case{"x\\", "x/"}}) {
    eFileName name(c.in);
    name.AddSeparator();
    EXPECT_EQ(name.GetText(), c.with_separator) << c.in;
    EXPECT_EQ(eFileName(c.in).AsDirectory().GetText(), c.with_separator) << c.in;
  }
  EXPECT_EQ((eFileName("C:/data") + "x.txt").GetText(), "C:/datax.txt");
  EXPECT_EQ((eFileName("C:/data").AsDirectory() + "x.txt").GetText(), "C:/data/x.txt");
  EXPECT_EQ((eFileName("C:\\d\\") + "sub\\x").GetText(), "C:/d/sub/x");
  eFileName copy = eFileName("a\\b");
  EXPECT_EQ(copy.GetText(), "a/b");
  EXPECT_EQ((eFileNameW(L"C:\\w\\") + L"f").GetText(), L"C:/w/f");
  EXPECT_EQ(eFileNameW(L"").AsDirectory().GetText(), L"/");
}

TEST(FileName, GetPart) {
  struct Case {
    const char* path;
    int kind;
    const char* part;
  };
  const Case cases[] = {
      {"C:/dir/arch.tar.gz", 0, "C:/dir/"}, {"C:/dir/arch.tar.gz", 1, "arch"},
      {"C:/dir/arch.tar.gz", 2, ".gz"},     {"C:/dir/arch.tar.gz", 3, "C:/dir/arch.tar"},
      {"C:/dir/arch.tar.gz", 4, "arch.tar.gz"}, {"C:/dir.old/file", 2, ""},
      {"C:/dir.old/file", 1, "file"},       {"file", 0, ""},
      {"file", 4, "file"},                  {"", 2, ""},
      {"dir/", 4, ""},                      {".hidden", 2, ".hidden"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eFileName(c.path).GetPart(c.kind), c.part) << c.path << " kind " << c.kind;
  }
  std::string untouched = "keep";
  eFileName("a/b.c").GetPart(7, untouched);
  EXPECT_EQ(untouched, "keep");
}

TEST(FileName, IsValidFollowsEachWidthsRule) {
  struct Case {
    const char* name;
    bool narrow;
    bool wide;
  };
  const Case cases[] = {
      {"", false, false},      {".", false, false},    {"..", false, false},
      {"a.b", true, true},     {"a,b", false, true},   {"a:b", false, false},
      {"a/b", false, false},   {"a\\b", false, false}, {"x [1] (2) {3}@$%^-+._ !", true, true},
      {"a'b", false, true},    {"a#b&c=d~", false, true}, {"q?", false, false},
      {"...", true, true},     {"\xc3\xa9t\xc3\xa9", false, true},
  };
  for (const Case& c : cases) {
    // Build the name without the constructors' normalisation for "a\\b".
    eFileName narrow(c.name);
    eFileNameW wide(platform::Utf8ToWide(c.name));
    if (std::string(c.name).find('\\') != std::string::npos) {
      EXPECT_FALSE(narrow.IsValid());  // became a path with "/"
      EXPECT_FALSE(wide.IsValid());
      continue;
    }
    EXPECT_EQ(narrow.IsValid(), c.narrow) << c.name;
    EXPECT_EQ(wide.IsValid(), c.wide) << c.name;
  }
  EXPECT_FALSE(eFileNameW(L"").IsValidNameChar(L'|'));
  EXPECT_TRUE(eFileNameW(L"").IsValidNameChar(L'\u4e2d'));
}

TEST(FileName, SplitPath) {
  std::string drive = "?", dir = "?", name = "?", ext = "?";
  EXPECT_EQ(eFileName::SplitPath("C:\\dir\\sub\\arch.tar.gz", &drive, &dir, &name, &ext),
            "C:/dir/sub/arch.tar.gz");
  EXPECT_EQ(drive, "C:");
  EXPECT_EQ(dir, "/dir/sub/");
  EXPECT_EQ(name, "arch.tar");
  EXPECT_EQ(ext, ".gz");
  eFileName::SplitPath("/usr/lib/libz.so", &drive, &dir, nullptr, &ext);
  EXPECT_EQ(drive, "");
  EXPECT_EQ(dir, "/usr/lib/");
  EXPECT_EQ(ext, ".so");
  eFileName::SplitPath("", &drive, &dir, &name, &ext);  // untouched
  EXPECT_EQ(dir, "/usr/lib/");
  std::wstring wdir, wname;
  eFileNameW::SplitPath(L"d/\u00e9.txt", nullptr, &wdir, &wname, nullptr);
  EXPECT_EQ(wdir, L"d/");
  EXPECT_EQ(wname, L"\u00e9");
}

TEST(FileName, MakeUniqueNeverRepeats) {
  std::set<std::string> names;
  for (int i = 0; i < 20000; ++i) names.insert(eFileName::MakeUnique().GetText());
  EXPECT_EQ(names.size(), 20000u);
  const std::wstring wide = eFileNameW::MakeUnique().GetText();
  EXPECT_FALSE(wide.empty());
  EXPECT_TRUE(std::all_of(wide.begin(), wide.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }));
}

TEST(FileSystem, ExistsSizeDeleteRename) {
  TempDir dir;
  const std::string file = dir.Path("f.txt");
  EXPECT_FALSE(eFileName::Exists(file));
  EXPECT_EQ(eFileName::GetSize(file), 0);
  EXPECT_EQ(eFileName::GetModificationTime(file), 0u);
  ASSERT_TRUE(WriteFile(file, ""));
  EXPECT_TRUE(eFileName::Exists(file, 0));
  EXPECT_TRUE(eFileName::Exists(file, 6));
  EXPECT_EQ(eFileName::GetSize(file), 0);
  ASSERT_TRUE(WriteFile(file, "hello"));
  EXPECT_EQ(eFileName::GetSize(file), 5);
  EXPECT_EQ(eFileNameW::GetSize(platform::Utf8ToWide(file)), 5);
  const uint64_t now = static_cast<uint64_t>(::time(nullptr));
  const uint64_t mtime = eFileName::GetModificationTime(file);
  EXPECT_LE(mtime, now + 2);
  EXPECT_GE(mtime + 60, now);
  EXPECT_EQ(eFileName::GetSize(dir.path()), 0);  // a folder has no file size

  EXPECT_TRUE(eFileName::Rename(file, dir.Path("g.txt")));
  EXPECT_FALSE(eFileName::Exists(file));
  EXPECT_EQ(ReadFile(dir.Path("g.txt")), "hello");
  EXPECT_FALSE(eFileName::Rename(file, dir.Path("h.txt")));
  EXPECT_FALSE(eFileName::Delete(dir.path()));  // folders are not deleted as files
  EXPECT_TRUE(eFileName::Delete(dir.Path("g.txt")));
  EXPECT_FALSE(eFileName::Delete(dir.Path("g.txt")));
  EXPECT_FALSE(eFileName::Exists(""));
}

TEST(FileSystem, CopyFileReportsTheRealOutcome) {
  TempDir dir;
  const std::string from = dir.Path("src.bin");
  std::string data(3 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  ASSERT_TRUE(WriteFile(from, data));
  ::chmod(from.c_str(), 0640);
  ASSERT_TRUE(WriteFile(dir.Path("dst.bin"), "old and longer content that must go"));
  EXPECT_TRUE(eFileName::CopyFile(from, dir.Path("dst.bin")));
  EXPECT_EQ(ReadFile(dir.Path("dst.bin")), data);
  struct stat st;
  ASSERT_EQ(::stat(dir.Path("dst.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(eFileName::GetModificationTime(dir.Path("dst.bin")), eFileName::GetModificationTime(from));
  if (zvk_testing::HaveProgram("cmp")) {
    EXPECT_EQ(zvk_testing::RunCommand("cmp -s " + zvk_testing::ShellQuote(from) + " " +
                                      zvk_testing::ShellQuote(dir.Path("dst.bin")))
                  .status,
              0);
  }

  EXPECT_FALSE(eFileName::CopyFile(dir.Path("missing"), dir.Path("x")));
  // A target that cannot be written is a failure, not a success.
  EXPECT_FALSE(eFileName::CopyFile(from, dir.Path("no/such/dir/x")));
  // Copying a file onto itself must not destroy it.
  EXPECT_FALSE(eFileName::CopyFile(from, from));
  EXPECT_EQ(eFileName::GetSize(from), static_cast<int64_t>(data.size()));
  // Wide paths.
  EXPECT_TRUE(eFileNameW::CopyFile(platform::Utf8ToWide(from),
                                   platform::Utf8ToWide(dir.Path("\xc3\xa9.bin"))));
  EXPECT_EQ(eFileName::GetSize(dir.Path("\xc3\xa9.bin")), static_cast<int64_t>(data.size()));
}

TEST(FileSystem, CopyFileCancelable) {
  TempDir dir;
  const std::string from = dir.Path("src.bin");
  ASSERT_TRUE(WriteFile(from, std::string(1 << 20, 'c')));
  std::atomic<bool> cancel{false};
  EXPECT_TRUE(eFileName::CopyFileCancelable(from, dir.Path("a.bin"), &cancel));
  EXPECT_EQ(eFileName::GetSize(dir.Path("a.bin")), 1 << 20);
  cancel = true;
  EXPECT_FALSE(eFileName::CopyFileCancelable(from, dir.Path("b.bin"), &cancel));
  EXPECT_FALSE(eFileName::Exists(dir.Path("b.bin")));  // no partial target left
  EXPECT_TRUE(eFileName::CopyFileCancelable(from, dir.Path("c.bin"), nullptr));
}

// Another thread stops a running copy: the source is a FIFO fed by that
// thread, which sets the cancel flag between two blocks of data.
TEST(FileSystem, CopyCancelledByAnotherThread) {
  TempDir dir;
  const std::string fifo = dir.Path("feed");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> cancel{false};
  std::thread feeder([&] {
    FILE* out = std::fopen(fifo.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("first block", out);
    std::fflush(out);
    // The copy has the first block or waits for more; either way it looks
    // at the flag before it reads again.
    cancel = true;
    std::fputs("second block", out);
    std::fclose(out);
  });
  const bool copied = eFileName::CopyFileCancelable(fifo, dir.Path("copy"), &cancel);
  feeder.join();
  EXPECT_FALSE(copied);
  EXPECT_FALSE(eFileName::Exists(dir.Path("copy")));
}

// The names in a folder other than "." and "..".
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
  }
  return names;
}

// A copy that runs out of space keeps the file it was to replace, and leaves
// nothing else behind; with space back the same copy goes through.
TEST(FileSystem, CopyOnAFullDiskKeepsTheOldTarget) {
  zvk_testing::SmallFileSystem fs(2 << 20);
  if (!fs.Mounted()) GTEST_SKIP() << fs.SkipReason();
  TempDir dir;
  const std::string from = dir.Path("big.bin");
  ASSERT_TRUE(WriteFile(from, std::string(3 << 20, 'n')));
  const std::string target = fs.Path("target.bin");
  const std::string old(200 << 10, 'o');
  ASSERT_TRUE(WriteFile(target, old));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

  EXPECT_FALSE(eFileName::CopyFile(from, target));
  EXPECT_TRUE(ReadFile(target) == old);
  EXPECT_EQ(Names(fs.path()), (std::set<std::string>{"target.bin"}));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  const std::string small = dir.Path("small.bin");
  ASSERT_TRUE(WriteFile(small, std::string(1 << 20, 's')));
  EXPECT_TRUE(eFileName::CopyFile(small, target));
  EXPECT_TRUE(ReadFile(target) == std::string(1 << 20, 's'));
  EXPECT_EQ(Names(fs.path()), (std::set<std::string>{"target.bin"}));
}

// A copy killed half-way never leaves a part of the file under the target's
// name: the source is a FIFO, so the child is killed while it waits for the
// rest of the data.
TEST(FileSystem, KilledCopyLeavesTheOldTarget) {
  TempDir dir;
  const std::string fifo = dir.Path("feed");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string target = dir.Path("target.bin");
  ASSERT_TRUE(WriteFile(target, "the old content"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(eFileName::CopyFile(fifo, target) ? 0 : 1);
  const int feed = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(feed, 0);
  const std::string part(300000, 'p');
  ASSERT_EQ(::write(feed, part.data(), part.size()), static_cast<ssize_t>(part.size()));
  // The partial copy is on disk beside the target before the kill.
  EXPECT_TRUE(zvk_testing::WaitUntil([&] {
    for (const std::string& name : Names(dir.path())) {
      if (name != "feed" && name != "target.bin" &&
          eFileName::GetSize(dir.Path(name)) == static_cast<int64_t>(part.size())) {
        return true;
      }
    }
    return false;
  }));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(feed);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadFile(target), "the old content");
}

// A copy onto a device or a FIFO writes into it; a failed one never removes
// the node. A link target is followed: the file it names gets the copy.
TEST(FileSystem, CopyOntoDevicesAndLinksKeepsTheNodes) {
  TempDir dir;
  const std::string from = dir.Path("src.bin");
  ASSERT_TRUE(WriteFile(from, std::string(100000, 'd')));

  // The "full" device: every write fails with ENOSPC.
  const std::string full = dir.Path("full");
  if (::mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0) {
    EXPECT_FALSE(eFileName::CopyFile(from, full));
    struct stat st;
    ASSERT_EQ(::lstat(full.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(::mknod(dir.Path("null").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    EXPECT_TRUE(eFileName::CopyFile(from, dir.Path("null")));
    ASSERT_EQ(::lstat(dir.Path("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }

  // A FIFO with a reader gets the bytes and stays a FIFO.
  const std::string fifo = dir.Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadFile(fifo); });
  EXPECT_TRUE(eFileName::CopyFile(from, fifo));
  reader.join();
  EXPECT_EQ(received.size(), 100000u);
  struct stat st;
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // Links, a dangling one too, stay links.
  ASSERT_TRUE(WriteFile(dir.Path("real.bin"), "old"));
  ASSERT_EQ(::symlink("real.bin", dir.Path("link").c_str()), 0);
  EXPECT_TRUE(eFileName::CopyFile(from, dir.Path("link")));
  EXPECT_TRUE(IsLink(dir.Path("link")));
  EXPECT_TRUE(ReadFile(dir.Path("real.bin")) == std::string(100000, 'd'));
  ASSERT_EQ(::symlink("made.bin", dir.Path("dangling").c_str()), 0);
  EXPECT_TRUE(eFileName::CopyFile(from, dir.Path("dangling")));
  EXPECT_TRUE(IsLink(dir.Path("dangling")));
  EXPECT_EQ(eFileName::GetSize(dir.Path("made.bin")), 100000);
}

TEST(FileSystem, CreateDirectories) {
  TempDir dir;
  const std::string deep = dir.Path("new/deeper/deepest/");
  EXPECT_TRUE(eFileName::CreateDirectories(deep));
  EXPECT_TRUE(IsDir(dir.Path("new/deeper/deepest")));
  EXPECT_TRUE(eFileName::CreateDirectories(deep));  // already there
  EXPECT_TRUE(eFileName::CreateDirectories(""));
  EXPECT_TRUE(eFileNameW::CreateDirectories(platform::Utf8ToWide(dir.Path("w\\x"))));
  EXPECT_TRUE(IsDir(dir.Path("w/x")));
  // A file in the way makes it fail.
  ASSERT_TRUE(WriteFile(dir.Path("file"), "x"));
  EXPECT_FALSE(eFileName::CreateDirectories(dir.Path("file/sub")));
  // The permission bits are applied to the folders it creates.
  EXPECT_TRUE(eFileName::CreateDirectories(dir.Path("private/a"), 0700));
  struct stat st;
  ASSERT_EQ(::stat(dir.Path("private/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FileFinder, WindowsWildcardRules) {
  TempDir dir;
  for (const char* name : {"a.txt", "b.TXT", "c", "d.tar.gz", "ab.txt", "e.txt.bak"}) {
    ASSERT_TRUE(WriteFile(dir.Path(name), "x"));
  }
  ASSERT_EQ(::mkdir(dir.Path("sub").c_str(), 0755), 0);
  const std::set<std::string> all = {".",     "..",     "a.txt", "b.TXT",    "c",
                                     "d.tar.gz", "ab.txt", "e.txt.bak", "sub"};
  struct Case {
    const char* pattern;
    std::set<std::string> names;
  };
  const Case cases[] = {
      {"*.*", all},
      {"*", all},
      {"*.txt", {"a.txt", "b.TXT", "ab.txt"}},
      {"?.txt", {"a.txt", "b.TXT"}},
      {"*.", {"c", "sub"}},
      {"c.*", {"c"}},
      {"d.*", {"d.tar.gz"}},
      {"*.t*", {"a.txt", "b.TXT", "ab.txt", "d.tar.gz", "e.txt.bak"}},
      {"a*", {"a.txt", "ab.txt"}},
      {"*b*.txt", {"b.TXT", "ab.txt"}},
      {"C", {"c"}},
      {"none*", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(List(dir.path(), c.pattern), c.names) << c.pattern;

  // "*.*" lists exactly what the file system holds (cross-check with Python).
  if (zvk_testing::HaveProgram("python3")) {
    auto result = zvk_testing::RunCommand(
        "python3 -c \"import os,sys; print('\\n'.join(sorted(os.listdir(sys.argv[1]))))\" " +
        zvk_testing::ShellQuote(dir.path()));
    ASSERT_EQ(result.status, 0);
    std::set<std::string> listed = {".", ".."};
    size_t start = 0;
    while (start < result.output.size()) {
      size_t end = result.output.find('\n', start);
      if (end == std::string::npos) end = result.output.size();
      if (end > start) listed.insert(result.output.substr(start, end - start));
      start = end + 1;
    }
    EXPECT_EQ(listed, all);
  }

  eFileFinder finder;
  int files = 0, subdirs = 0, dots = 0;
  for (bool more = finder.Open(eFileName(dir.path()).AsDirectory(), "*.*"); more; more = finder.Next()) {
    if (finder.IsFile()) ++files;
    if (finder.IsSubdirectory()) ++subdirs;
    if (finder.GetName() == "." || finder.GetName() == "..") {
      ++dots;
      EXPECT_FALSE(finder.IsFile());
      EXPECT_FALSE(finder.IsSubdirectory());
    }
  }
  EXPECT_EQ(files, 6);
  EXPECT_EQ(subdirs, 1);
  EXPECT_EQ(dots, 2);
  EXPECT_FALSE(finder.IsValid());
  EXPECT_FALSE(finder.Open(eFileName(dir.Path("missing/")), "*.*"));

  // The wide finder gives the names as wide text.
  ASSERT_TRUE(WriteFile(dir.Path("\xd0\xb6.txt"), "x"));
  eFileFinderW wide;
  ASSERT_TRUE(wide.Open(eFileNameW(platform::Utf8ToWide(dir.path() + "/")), L"\u0436.*"));
  EXPECT_EQ(wide.GetName(), L"\u0436.txt");
  EXPECT_TRUE(wide.IsFile());
  EXPECT_FALSE(wide.Next());
}

TEST(FileSystem, RemoveDirectory) {
  TempDir dir;
  const std::string tree = dir.Path("tree");
  ASSERT_TRUE(eFileName::CreateDirectories(tree + "/a/b/c"));
  ASSERT_TRUE(WriteFile(tree + "/top.txt", "1"));
  ASSERT_TRUE(WriteFile(tree + "/a/b/c/deep.txt", "2"));
  EXPECT_FALSE(eFileName::RemoveDirectory(tree, false));  // not empty
  EXPECT_TRUE(IsDir(tree));
  EXPECT_TRUE(eFileName::RemoveDirectory(tree, true));
  EXPECT_FALSE(eFileName::Exists(tree));
  EXPECT_FALSE(eFileName::RemoveDirectory(tree, true));  // gone already

  ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
  EXPECT_TRUE(eFileName::RemoveDirectory(tree + "/", false));  // empty: removed
}

// A recursive remove never follows a symbolic link to a folder: the link is
// removed, the folder it points to keeps every file.
TEST(FileSystem, RecursiveRemoveNeverFollowsLinks) {
  TempDir dir;
  const std::string outside = dir.Path("outside");
  ASSERT_TRUE(eFileName::CreateDirectories(outside + "/inner"));
  ASSERT_TRUE(WriteFile(outside + "/precious.txt", "keep me"));
  ASSERT_TRUE(WriteFile(outside + "/inner/also.txt", "keep me too"));
  const std::string tree = dir.Path("tree");
  ASSERT_TRUE(eFileName::CreateDirectories(tree + "/sub"));
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "/link").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "/sub/link2").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/precious.txt").c_str(), (tree + "/filelink").c_str()), 0);
  EXPECT_TRUE(eFileName::RemoveDirectory(tree, true));
  EXPECT_FALSE(eFileName::Exists(tree));
  EXPECT_EQ(ReadFile(outside + "/precious.txt"), "keep me");
  EXPECT_EQ(ReadFile(outside + "/inner/also.txt"), "keep me too");

  // A link given as the folder to remove is not entered either.
  const std::string top_link = dir.Path("toplink");
  ASSERT_EQ(::symlink(outside.c_str(), top_link.c_str()), 0);
  EXPECT_FALSE(eFileName::RemoveDirectory(top_link, true));
  EXPECT_FALSE(eFileName::RemoveDirectory(top_link + "/", true));
  EXPECT_EQ(ReadFile(outside + "/precious.txt"), "keep me");
  EXPECT_TRUE(IsLink(top_link));
}

TEST(FileSystem, RemoveEmptySubdirectories) {
  TempDir dir;
  const std::string root = dir.Path("root/");
  ASSERT_TRUE(eFileName::CreateDirectories(root + "empty/nested/more"));
  ASSERT_TRUE(eFileName::CreateDirectories(root + "full/empty_inside"));
  ASSERT_TRUE(WriteFile(root + "full/file.txt", "x"));
  EXPECT_FALSE(eFileName::RemoveEmptySubdirectories(root));  // "full" stays: a removal failed
  EXPECT_TRUE(IsDir(dir.Path("root")));
  EXPECT_FALSE(eFileName::Exists(root + "empty"));
  EXPECT_FALSE(eFileName::Exists(root + "full/empty_inside"));
  EXPECT_TRUE(eFileName::Exists(root + "full/file.txt"));
  ASSERT_TRUE(eFileName::Delete(root + "full/file.txt"));
  EXPECT_TRUE(eFileName::RemoveEmptySubdirectories(root));
  EXPECT_EQ(List(dir.Path("root"), "*.*"), (std::set<std::string>{".", ".."}));
}

TEST(FileSystem, CopyDirectoryReplacesTheTarget) {
  TempDir dir;
  const std::string from = dir.Path("from");
  ASSERT_TRUE(eFileName::CreateDirectories(from + "/sub/deeper"));
  ASSERT_TRUE(WriteFile(from + "/a.txt", "A"));
  ASSERT_TRUE(WriteFile(from + "/sub/b.bin", std::string(100000, 'b')));
  ASSERT_TRUE(WriteFile(from + "/sub/deeper/c", ""));
  const std::string elsewhere = dir.Path("elsewhere");
  ASSERT_TRUE(eFileName::CreateDirectories(elsewhere));
  ASSERT_TRUE(WriteFile(elsewhere + "/big", std::string(1000, 'e')));
  ASSERT_EQ(::symlink(elsewhere.c_str(), (from + "/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink("a.txt", (from + "/filelink").c_str()), 0);

  const std::string to = dir.Path("to");
  ASSERT_TRUE(eFileName::CreateDirectories(to + "/old"));
  ASSERT_TRUE(WriteFile(to + "/stale.txt", "stale"));
  EXPECT_TRUE(eFileName::CopyDirectory(from, to));
  EXPECT_FALSE(eFileName::Exists(to + "/stale.txt"));
  EXPECT_FALSE(eFileName::Exists(to + "/old"));
  EXPECT_EQ(ReadFile(to + "/a.txt"), "A");
  EXPECT_EQ(ReadFile(to + "/sub/b.bin"), std::string(100000, 'b'));
  EXPECT_TRUE(eFileName::Exists(to + "/sub/deeper/c"));
  // The link to a folder stays a link; the link to a file is copied by content.
  EXPECT_TRUE(IsLink(to + "/dirlink"));
  EXPECT_FALSE(IsLink(to + "/filelink"));
  EXPECT_EQ(ReadFile(to + "/filelink"), "A");
  if (zvk_testing::HaveProgram("diff")) {
    auto result = zvk_testing::RunCommand("diff -r --no-dereference " + zvk_testing::ShellQuote(from) +
                                          " " + zvk_testing::ShellQuote(to) + " 2>&1");
    // Only the file link differs (it became a regular file).
    EXPECT_NE(result.output.find("filelink"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("sub"), std::string::npos) << result.output;
  }
  // A target that cannot be created fails.
  ASSERT_TRUE(WriteFile(dir.Path("blocker"), "x"));
  EXPECT_FALSE(eFileName::CopyDirectory(from, dir.Path("blocker/inside")));
}

TEST(FileSystem, WideRemoveDirectoryWarnsOnFailure) {
  TempDir dir;
  zvk_testing::ConsoleCapture sink;
  const std::wstring missing = platform::Utf8ToWide(dir.Path("missing"));
  EXPECT_FALSE(eFileNameW::RemoveDirectory(missing, true));
  ASSERT_TRUE(eFileName::CreateDirectories(dir.Path("w/x")));
  EXPECT_TRUE(eFileNameW::RemoveDirectory(platform::Utf8ToWide(dir.Path("w")), true));
  ASSERT_EQ(sink.lines().size(), 1u);
  EXPECT_EQ(sink.lines()[0].rfind("Fail to remove directory (path=" + dir.Path("missing") +
                                    ", errorCode=2) (system_w.cpp, ",
                                0),
            0u)
      << sink.lines()[0];
  EXPECT_FALSE(eFileName::Exists(dir.Path("w")));
}

TEST(ModuleDirectory, IsTheExecutablesFolder) {
  const std::string dir = GetModuleDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  char exe[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
  EXPECT_EQ(std::string(exe).rfind(dir, 0), 0u);
  EXPECT_EQ(std::string(exe).find('/', dir.size()), std::string::npos);
  EXPECT_EQ(GetModuleDirectoryW(), platform::Utf8ToWide(dir));
  IO::System::eWorkingPaths paths;
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], dir);
  IO::System::eWorkingPathsW wide_paths;
  ASSERT_EQ(wide_paths.size(), 1u);
}

}  // namespace
