// Tests of the stream files on real files in a temporary folder.
#include "cfs/internal/cfs_file.h"

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/console_capture.h"
#include "gtest/gtest.h"
#include "testing/small_fs.h"
#include "testing/temp_dir.h"

namespace xCFS {
namespace {

using zvk_testing::ReadFile;
using zvk_testing::TempDir;
using zvk_testing::WriteFile;

// Returns -1 when stat fails, so a missing file differs from an empty one, which gives 0.
int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The path is plain text joining, so the root's last character decides where the file lands.
TEST(CfsFileTest, PathIsRootTextFollowedByName) {
  TempDir dir;
  // With a trailing separator the file lands in the folder; without one the
  // folder's last part and the name run together.
  {
    // The inner scope drops the last reference, and the destructor closes the file.
    const auto file = MakeReferenced<eFileWin>(dir.path() + "/", "x.res", false);
    EXPECT_EQ(file->GetPath(), dir.path() + "/x.res");
    ASSERT_EQ(file->Open(0), RESULT_OK);
    ASSERT_EQ(file->Write("abc", 3), RESULT_OK);
  }
  EXPECT_EQ(ReadFile(dir.Path("x.res")), "abc");
  {
    const auto file = MakeReferenced<eFileWin>(dir.Path("data"), "x.res", false);
    ASSERT_EQ(file->Open(0), RESULT_OK);
  }
  // "data" and "x.res" join to "datax.res". The size is 0 and not -1 because opening for writing
  // already created the file.
  EXPECT_EQ(FileSize(dir.Path("datax.res")), 0);
  // Backslashes of the root folder become separators.
  const auto file = MakeReferenced<eFileWin>(dir.path() + "\\", "y.res", false);
  EXPECT_EQ(file->GetPath(), dir.path() + "/y.res");
}

// Opening for writing must not empty a file; the position alone decides which bytes a write
// replaces.
TEST(CfsFileTest, OpenKeepsExistingContentsAndPlacesThePosition) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Path("a"), "0123456789"));
  {
    const auto writer = MakeReferenced<eFileWin>(dir.path() + "/", "a", false);
    ASSERT_EQ(writer->Open(0), RESULT_OK);
    EXPECT_TRUE(writer->IsOpen());
    writer->Close();
  }
  EXPECT_EQ(ReadFile(dir.Path("a")), "0123456789");
  {
    const auto writer = MakeReferenced<eFileWin>(dir.path() + "/", "a", false);
    // Two bytes at offset 4 replace '4' and '5' and leave the position at 4 + 2 = 6.
    ASSERT_EQ(writer->Open(4), RESULT_OK);
    ASSERT_EQ(writer->Write("xy", 2), RESULT_OK);
    EXPECT_EQ(writer->GetPosition(), 6u);
  }
  EXPECT_EQ(ReadFile(dir.Path("a")), "0123xy6789");

  const auto reader = MakeReferenced<eFileWin>(dir.path() + "/", "a", true);
  // Three of the ten bytes lie after offset 7, so a request for 16 returns 3 and still succeeds.
  ASSERT_EQ(reader->Open(7), RESULT_OK);
  char buffer[16] = {};
  uint32_t length = sizeof(buffer);
  ASSERT_EQ(reader->Read(buffer, length), RESULT_OK);
  EXPECT_EQ(std::string(buffer, length), "789");
  // At the end of the file a read succeeds with nothing.
  length = sizeof(buffer);
  EXPECT_EQ(reader->Read(buffer, length), RESULT_OK);
  EXPECT_EQ(length, 0u);
}

TEST(CfsFileTest, NewWriteFileIsPrivate) {
  TempDir dir;
  const auto writer = MakeReferenced<eFileWin>(dir.path() + "/", "new.res", false);
  ASSERT_EQ(writer->Open(0), RESULT_OK);
  struct stat st;
  ASSERT_EQ(::stat(dir.Path("new.res").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must give group and others
  // nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each case provokes a real system error, so the test covers the way from open's errno to the
// returned code.
TEST(CfsFileTest, OpenErrorsAreMappedCodes) {
  TempDir dir;
  // A missing read file, and a file in a folder that does not exist.
  EXPECT_EQ(MakeReferenced<eFileWin>(dir.path() + "/", "missing.res", true)->Open(0), RESULT_FILE_NOT_FOUND);
  // O_CREAT makes the file but not a missing folder, so a writer gets "not found" too.
  EXPECT_EQ(MakeReferenced<eFileWin>(dir.path() + "/nofolder/", "x.res", false)->Open(0), RESULT_FILE_NOT_FOUND);
  EXPECT_FALSE(MakeReferenced<eFileWin>(dir.path() + "/", "missing.res", true)->IsOpen());
  // A folder in place of the file.
  ASSERT_EQ(::mkdir(dir.Path("folder").c_str(), 0700), 0);
  // Opening a folder for writing fails with EISDIR, which is reported as access denied.
  EXPECT_EQ(MakeReferenced<eFileWin>(dir.path() + "/", "folder", false)->Open(0), RESULT_ACCESS_DENIED);
  // A path component that is a file.
  ASSERT_TRUE(WriteFile(dir.Path("plain"), "x"));
  // A file used as a folder gives ENOTDIR, which shares the code of a missing file.
  EXPECT_EQ(MakeReferenced<eFileWin>(dir.path() + "/plain/", "x.res", true)->Open(0), RESULT_FILE_NOT_FOUND);
  // A name longer than the file system takes.
  EXPECT_EQ(MakeReferenced<eFileWin>(dir.path() + "/", std::string(300, 'n'), false)->Open(0),
            RESULT_BUFFER_OVERFLOW);
  // Root may read the file whatever its permission bits say, so the refusal can be tested only as
  // another user.
  if (::geteuid() != 0) {
    ASSERT_TRUE(WriteFile(dir.Path("locked"), "x"));
    ASSERT_EQ(::chmod(dir.Path("locked").c_str(), 0), 0);
    EXPECT_EQ(MakeReferenced<eFileWin>(dir.path() + "/", "locked", true)->Open(0), RESULT_ACCESS_DENIED);
  }
}

// The list mixes parent steps, both kinds of separator, absolute paths, the empty name and a zero
// byte. The file beside the root folder must stay as it was.
TEST(CfsFileTest, NamesThatLeaveTheFolderAreRefused) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("root").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(dir.Path("outside"), "secret"));
  const std::string root = dir.Path("root") + "/";
  const std::vector<std::string> names = {
      "", ".", "..", "../outside", "sub/x", "a\\..\\outside", "..\\outside", "/etc/passwd",
      dir.Path("outside"), "x..y", std::string("a\0b", 3),
  };
  zvk_testing::ConsoleCapture console;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Checked on the text that eFileName holds, since that is what Open examines.
    EXPECT_FALSE(eFileWin::IsPlainName(eFileName(name).GetText()));
    // Both directions are tried, because a write open could otherwise create a file where a read
    // open merely fails.
    EXPECT_EQ(MakeReferenced<eFileWin>(root, name, true)->Open(0), RESULT_INVALID_NAME);
    EXPECT_EQ(MakeReferenced<eFileWin>(root, name, false)->Open(0), RESULT_INVALID_NAME);
  }
  EXPECT_TRUE(console.FileHas("refused file name"));
  EXPECT_EQ(ReadFile(dir.Path("outside")), "secret");
  EXPECT_TRUE(eFileWin::IsPlainName("r1.res"));
  // A leading dot is allowed; only the name "." and names containing ".." are refused for their
  // dots.
  EXPECT_TRUE(eFileWin::IsPlainName(".hidden"));
}

// Shrinking pulls the position back only when it would lie past the new end, so a later write
// leaves no gap.
TEST(CfsFileTest, SetSizeMovesOnlyAPositionBeyondTheNewEnd) {
  TempDir dir;
  const std::string root = dir.path() + "/";
  ASSERT_TRUE(WriteFile(dir.Path("f"), std::string(30, 'a')));
  {
    const auto file = MakeReferenced<eFileWin>(root, "f", false);
    ASSERT_EQ(file->Open(20), RESULT_OK);
    // The file shrinks from 30 to 10 bytes and the position from 20 to 10, so "b" becomes the
    // eleventh byte.
    ASSERT_EQ(file->SetSize(10), RESULT_OK);
    EXPECT_EQ(file->GetPosition(), 10u);
    ASSERT_EQ(file->Write("b", 1), RESULT_OK);
  }
  EXPECT_EQ(ReadFile(dir.Path("f")), std::string(10, 'a') + "b");
  {
    const auto file = MakeReferenced<eFileWin>(root, "f", false);
    ASSERT_EQ(file->Open(5), RESULT_OK);
    // The position 5 lies inside the 8 bytes left, so "c" replaces the sixth of them.
    ASSERT_EQ(file->SetSize(8), RESULT_OK);
    EXPECT_EQ(file->GetPosition(), 5u);
    ASSERT_EQ(file->Write("c", 1), RESULT_OK);
    // Growing fills with zero bytes.
    ASSERT_EQ(file->SetSize(12), RESULT_OK);
  }
  EXPECT_EQ(ReadFile(dir.Path("f")), std::string("aaaaacaa") + std::string(4, '\0'));
  // Operations on a closed file fail clearly.
  const auto closed = MakeReferenced<eFileWin>(root, "f", false);
  // Starts at 1 so that the 0 expected below proves that Read cleared it.
  uint32_t length = 1;
  char byte;
  EXPECT_EQ(closed->SetSize(1), RESULT_INVALID_HANDLE);
  EXPECT_EQ(closed->Write("x", 1), RESULT_INVALID_HANDLE);
  EXPECT_EQ(closed->Read(&byte, length), RESULT_INVALID_HANDLE);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(closed->Seek(1), RESULT_INVALID_HANDLE);
  closed->Close();  // closing a closed file does nothing
}

// A flock belongs to one open of the file, not to the process, so several objects in this test
// conflict just as separate processes would.
TEST(CfsFileTest, ReadersShareAFileAndAWriterHasItAlone) {
  TempDir dir;
  const std::string root = dir.path() + "/";
  ASSERT_TRUE(WriteFile(dir.Path("s"), "data"));
  const auto reader1 = MakeReferenced<eFileWin>(root, "s", true);
  const auto reader2 = MakeReferenced<eFileWin>(root, "s", true);
  const auto writer = MakeReferenced<eFileWin>(root, "s", false);
  ASSERT_EQ(reader1->Open(0), RESULT_OK);
  EXPECT_EQ(reader2->Open(0), RESULT_OK);
  EXPECT_EQ(writer->Open(0), RESULT_SHARING_VIOLATION);
  // The writer did get a descriptor before the lock was refused; Open must close it and stay
  // closed.
  EXPECT_FALSE(writer->IsOpen());
  reader1->Close();
  reader2->Close();
  // Succeeds only now that both readers have closed and the last shared lock is gone.
  ASSERT_EQ(writer->Open(0), RESULT_OK);
  EXPECT_EQ(reader1->Open(0), RESULT_SHARING_VIOLATION);
  const auto writer2 = MakeReferenced<eFileWin>(root, "s", false);
  EXPECT_EQ(writer2->Open(0), RESULT_SHARING_VIOLATION);
  writer->Close();
  // Closing the writer dropped its lock, and the object whose Open failed before can be opened
  // again.
  EXPECT_EQ(reader1->Open(0), RESULT_OK);
}

// The largest stream file has 2^32 - 1 bytes. Writes that would pass this end are refused whole,
// while reads are shortened to it.
TEST(CfsFileTest, PositionsStopAtTheLargestStreamFile) {
  TempDir dir;
  const std::string root = dir.path() + "/";
  const auto file = MakeReferenced<eFileWin>(root, "big", false);
  ASSERT_EQ(file->Open(0xFFFFFFF0u), RESULT_OK);
  // 16 bytes would end at 2^32: refused, nothing written.
  EXPECT_EQ(file->Write(std::string(16, 'x').data(), 16), RESULT_BUFFER_OVERFLOW);
  // The file exists because Open created it, but the refused write added nothing.
  EXPECT_EQ(FileSize(dir.Path("big")), 0);
  // 0xFFFFFFF0 + 15 = 0xFFFFFFFF, exactly the limit, so this is the longest write that fits here.
  // The bytes before the start position become a hole that reads as zeros.
  ASSERT_EQ(file->Write(std::string(15, 'x').data(), 15), RESULT_OK);
  EXPECT_EQ(FileSize(dir.Path("big")), 0xFFFFFFFFll);
  EXPECT_EQ(file->Write("y", 1), RESULT_BUFFER_OVERFLOW);
  file->Close();

  const auto reader = MakeReferenced<eFileWin>(root, "big", true);
  ASSERT_EQ(reader->Open(0xFFFFFFF8u), RESULT_OK);
  char buffer[32];
  uint32_t length = sizeof(buffer);
  ASSERT_EQ(reader->Read(buffer, length), RESULT_OK);
  // 0xFFFFFFFF - 0xFFFFFFF8 = 7, so only 7 of the 32 wanted bytes are read.
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(std::string(buffer, length), std::string(7, 'x'));
  length = sizeof(buffer);
  ASSERT_EQ(reader->Read(buffer, length), RESULT_OK);
  // The position now equals the limit, where Read returns success with 0 bytes without asking the
  // system.
  EXPECT_EQ(length, 0u);
}

TEST(CfsFileTest, WriteOnAFullDeviceIsDiskFull) {
  // Linux's /dev/full fails each write with ENOSPC, which gives a full disk without filling one.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const auto file = MakeReferenced<eFileWin>("/dev/", "full", false);
  ASSERT_EQ(file->Open(0), RESULT_OK);
  EXPECT_EQ(file->Write("abc", 3), RESULT_DISK_FULL);
}

TEST(CfsFileTest, ShortWriteIsReportedAndCutBackToTheLengthBeforeIt) {
  // A file-size limit makes the kernel write part of the bytes and refuse the
  // rest: the refusal is an error, never a success, and the part written past
  // the old end is cut off again, so the file never holds a failed write.
  TempDir dir;
  const auto file = MakeReferenced<eFileWin>(dir.path() + "/", "limited", false);
  ASSERT_EQ(file->Open(0), RESULT_OK);
  ASSERT_EQ(file->Write(std::string(500, 'a').data(), 500), RESULT_OK);
  // The limit holds for the whole process, so the old one is kept to be put back right after the
  // write.
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit limit = old_limit;
  // Only the soft limit is lowered, since an ordinary process may not raise its hard limit again.
  // With 500 bytes stored, 500 of the 3000 fit before the limit of 1000.
  limit.rlim_cur = 1000;
  // Passing the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
  // pwrite fails with EFBIG instead.
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The result is kept and checked later, so the limit and the signal handler are restored before
  // a failed check could print anything.
  const int result = file->Write(std::string(3000, 'w').data(), 3000);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  // The first pwrite stores 500 bytes and the loop tries the rest; that call gets EFBIG, which
  // maps to this code.
  EXPECT_EQ(result, RESULT_BUFFER_OVERFLOW);
  // The position had reached 1000; the cut set it back to the old length.
  EXPECT_EQ(file->GetPosition(), 500u);
  EXPECT_EQ(ReadFile(dir.Path("limited")), std::string(500, 'a'));
  // Within the limit the rest of a write goes through.
  EXPECT_EQ(file->Write(std::string(500, 'v').data(), 500), RESULT_OK);
  EXPECT_EQ(ReadFile(dir.Path("limited")), std::string(500, 'a') + std::string(500, 'v'));
}

// On a full disk a write that gets only part of its bytes leaves nothing of
// itself; an overwrite inside the old length keeps the length.
TEST(CfsFileTest, WriteOnAFullDiskLeavesNothingOfItself) {
  // 256 KiB in all: the first write of 64 KiB fits, the next one of 1 MiB cannot.
  zvk_testing::SmallFileSystem fs(256 << 10);
  if (!fs.Mounted()) GTEST_SKIP() << fs.SkipReason();
  const auto file = MakeReferenced<eFileWin>(fs.path() + "/", "full.res", false);
  ASSERT_EQ(file->Open(0), RESULT_OK);
  ASSERT_EQ(file->Write(std::string(64 << 10, 'a').data(), 64 << 10), RESULT_OK);
  EXPECT_EQ(file->Write(std::string(1 << 20, 'b').data(), 1 << 20), RESULT_DISK_FULL);
  // Whatever part of the 1 MiB was stored is cut off, back to the 64 KiB of the write that
  // succeeded.
  EXPECT_EQ(FileSize(fs.Path("full.res")), 64 << 10);
  EXPECT_EQ(file->GetPosition(), 64u << 10);
  fs.Fill();
  // Offsets 1000 to 1999 lie inside the 64 KiB already stored, so this write does not lengthen the
  // file.
  ASSERT_EQ(file->Seek(1000), RESULT_OK);
  EXPECT_EQ(file->Write(std::string(1000, 'c').data(), 1000), RESULT_OK);
  EXPECT_EQ(FileSize(fs.Path("full.res")), 64 << 10);
}

// Checks the mapping directly, including errors that are hard to provoke on a real file. EIO and 0
// have no case of their own and show the default.
TEST(CfsFileTest, ErrnoValuesMapToTheirCodes) {
  const struct {
    int error_number;
    int code;
  } cases[] = {
      {ENOENT, RESULT_FILE_NOT_FOUND},      {EMFILE, RESULT_TOO_MANY_OPEN_FILES},
      {ENFILE, RESULT_TOO_MANY_OPEN_FILES}, {EACCES, RESULT_ACCESS_DENIED},
      {EPERM, RESULT_ACCESS_DENIED},        {EROFS, RESULT_ACCESS_DENIED},
      {EWOULDBLOCK, RESULT_SHARING_VIOLATION}, {ENOLCK, RESULT_LOCK_VIOLATION},
      {EEXIST, RESULT_CANNOT_MAKE},         {EBUSY, RESULT_BUSY},
      {ENAMETOOLONG, RESULT_BUFFER_OVERFLOW}, {EFBIG, RESULT_BUFFER_OVERFLOW},
      {EINVAL, RESULT_INVALID_NAME},        {ENOSPC, RESULT_DISK_FULL},
      {EDQUOT, RESULT_DISK_FULL},           {EBADF, RESULT_INVALID_HANDLE},
      {ESPIPE, RESULT_SEEK_ON_DEVICE},      {EIO, RESULT_OPEN_FAILED},
      {0, RESULT_OPEN_FAILED},
  };
  for (const auto& c : cases) {
    // Adds the errno value to a failure message, since the check below is the same line for each
    // row.
    SCOPED_TRACE(c.error_number);
    EXPECT_EQ(MapFileError(c.error_number), c.code);
  }
}

}  // namespace
}  // namespace xCFS
