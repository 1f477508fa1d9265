// Tests of the windowed file streams against real files.
#include "zvk_io/stream_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "zvk_io/stream_memory.h"
#include "testing/small_fs.h"
#include "testing/temp_dir.h"
#include "zvk_base/hooks.h"
#include "zvk_base/error.h"

namespace {

using IO::eStream;

constexpr uint16_t kRead = eStream::SF_READ;
constexpr uint16_t kWrite = eStream::SF_WRITE;
constexpr uint16_t kTruncate = eStream::SF_TRUNCATE;

// The mt19937 sequence is fixed by the C++ standard, so the same size and seed give the same bytes
// again. Tests can therefore rebuild expected content instead of keeping it.
std::string Pattern(size_t size, uint32_t seed) {
  std::string data(size, '\0');
  std::mt19937 random(seed);
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// Asks the file system, not the stream, and gives -1 when the file cannot be examined, which no
// real size can equal.
int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

TEST(FileStream, WindowSizeFollowsModeAndLength) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("hundred.bin");
  ASSERT_TRUE(zvk_testing::WriteFile(path, Pattern(100, 1)));
  // Read-only and shorter than 32768 bytes, so the window shrinks to the file's 100 bytes.
  IO::eFileStream reader(eFileName(path), kRead);
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_EQ(reader.GetCapacity(), 100u);
  EXPECT_EQ(reader.GetSize(), 100u);
  // The same file opened for writing keeps the full window, while its size is still 100.
  IO::eFileStream writer(eFileName(path), kRead | kWrite);
  EXPECT_EQ(writer.GetCapacity(), IO::eFileStreamBase::kWindowSize);
  EXPECT_EQ(writer.GetSize(), 100u);
  std::string back(100, '\0');
  EXPECT_EQ(reader.Read(back.data(), 100), 100u);
  EXPECT_EQ(back, Pattern(100, 1));
}

TEST(FileStream, FailedOpen) {
  zvk_testing::TempDir dir;
  const eFileName missing(dir.Path("no/such/dir/file.bin"));
  // O_CREAT creates a missing file but not missing directories, so this open fails even in write
  // mode.
  IO::eFileStream stream(missing, kWrite | kTruncate);
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_TRUE(stream.IsOpenFailed());
  EXPECT_TRUE(stream.IsEnd());
  char byte;
  EXPECT_EQ(stream.Read(&byte, 1), 0u);

  // With the raise flag the open error is raised with the file name.
  xError::PushMode(xError::MODE_CUSTOM);
  std::string raised;
  try {
    // The base OnOpenError raises at the first failed attempt, so the exception leaves the
    // constructor without any retry.
    IO::eFileStream raising(missing, kWrite | kTruncate | eStream::SF_RAISE);
  } catch (const xError::eCustom& error) {
    raised = error.Message();
  }
  xError::PopMode();
  EXPECT_EQ(raised, missing.GetText() + " - open error!");

  // A directory is not a file to open.
  IO::eFileStream folder(eFileName(dir.path()), kRead);
  // The open itself can succeed on a directory when reading; it is the S_ISDIR check in
  // OpenWithMode that turns it into a failure.
  EXPECT_TRUE(folder.IsOpenFailed());
  // An empty name leaves the stream unopened without a failure.
  IO::eFileStream unnamed(eFileName(""), kRead);
  // Open returns before OpenWithMode here, so neither a descriptor nor SF_OPEN_FAILED is set.
  EXPECT_FALSE(unnamed.IsOpen());
  EXPECT_FALSE(unnamed.IsOpenFailed());
}

TEST(FileStream, SetEndTruncatesTheFile) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("cut.bin");
  ASSERT_TRUE(zvk_testing::WriteFile(path, "0123456789"));
  {
    IO::eFileStream stream(eFileName(path), kRead | kWrite);
    stream.Seek(5);
    // Nothing was written, so the flush has no work and the cut is made by ftruncate alone.
    stream.SetEnd();
    EXPECT_EQ(stream.GetSize(), 5u);
    // Checked while the stream is still open: SetEnd changes the file at once and does not wait
    // for Close.
    EXPECT_EQ(FileSize(path), 5);
  }
  EXPECT_EQ(zvk_testing::ReadFile(path), "01234");

  // Mode 2 keeps the content, mode 6 empties the file.
  { IO::eFileStream keep(eFileName(path), kWrite); EXPECT_EQ(keep.GetSize(), 5u); }
  { IO::eFileStream empty(eFileName(path), kWrite | kTruncate); EXPECT_EQ(empty.GetSize(), 0u); }
  EXPECT_EQ(FileSize(path), 0);
}

// A file several windows long, read and written at random positions, ends up
// exactly like an in-memory model of the same operations.
TEST(FileStream, WindowedAccessAtArbitraryPositions) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("big.bin");
  // 7 * 32768 + 123 = 229499 bytes, so the file does not end on a window boundary.
  std::string model = Pattern(7 * IO::eFileStreamBase::kWindowSize + 123, 2);
  ASSERT_TRUE(zvk_testing::WriteFile(path, model));
  std::mt19937 random(3);
  {
    IO::eFileStream stream(eFileName(path), kRead | kWrite);
    ASSERT_TRUE(stream.IsOpen());
    ASSERT_EQ(stream.GetCapacity(), IO::eFileStreamBase::kWindowSize);
    for (int step = 0; step < 400; ++step) {
      // Always inside the current content, so a read has at least one byte to return.
      const size_t at = random() % model.size();
      // Lengths run from 1 to 50000, so some operations fit in one window and others are longer
      // than its 32768 bytes.
      const size_t length = 1 + random() % 50000;
      stream.Seek(static_cast<int64_t>(at));
      ASSERT_EQ(stream.GetPosition(), at);
      // Steps 0, 3, 6 and so on write and the others read, so reads also meet data that earlier
      // steps changed.
      if (step % 3 == 0) {
        std::string data = Pattern(length, static_cast<uint32_t>(step));
        stream.Write(data.data(), data.size());
        // A write may run over the end and lengthen the file; the model grows with it, and later
        // steps choose positions from the new length.
        if (at + length > model.size()) model.resize(at + length);
        model.replace(at, length, data);
        ASSERT_EQ(stream.GetSize(), model.size());
      } else {
        std::string data(length, '\0');
        // A read is cut off at the end: in a file of 229499 bytes, 50000 bytes asked at 229000
        // give 499.
        const size_t expected = std::min(length, model.size() - at);
        // An earlier step may have read up to the end, so the flag is cleared to start this read
        // without it.
        stream.ClearFlags(eStream::SF_END);
        ASSERT_EQ(stream.Read(data.data(), length), expected) << step;
        ASSERT_EQ(data.substr(0, expected), model.substr(at, expected)) << step;
      }
    }
    // A placed read wider than the window grows the window.
    stream.Seek(1000);
    // Asks for 98304 bytes in one piece, three times the normal window. The range ends at 99304,
    // well inside a file that has at least 229499 bytes.
    const uint8_t* wide = stream.PlaceRead(3 * IO::eFileStreamBase::kWindowSize);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wide), 3 * IO::eFileStreamBase::kWindowSize),
              model.substr(1000, 3 * IO::eFileStreamBase::kWindowSize));
  }
  // Read after the scope has closed the stream, so changes still waiting in the window have been
  // written back.
  EXPECT_EQ(zvk_testing::ReadFile(path), model);
}

// Offsets past 4 GiB are not cut to 32 bits (a sparse file keeps this cheap).
TEST(FileStream, SixtyFourBitOffsets) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("sparse.bin");
  const int64_t size = 5LL << 30;
  {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extending with ftruncate leaves a hole that takes up almost no disk space where sparse files
    // are supported; elsewhere the call may fail and the test is skipped.
    if (::ftruncate(fd, size) != 0) {
      ::close(fd);
      GTEST_SKIP() << "no room for a sparse 5 GiB file";
    }
    ::close(fd);
  }
  // This is 4294979641. Cut to 32 bits it would be 12345, so a narrowed offset would put the bytes
  // near the start of the file.
  const int64_t at = (4LL << 30) + 12345;
  {
    IO::eFileStream stream(eFileName(path), kRead | kWrite);
    ASSERT_EQ(stream.GetSize(), static_cast<uint64_t>(size));
    stream.Seek(at);
    EXPECT_EQ(stream.GetPosition(), static_cast<uint64_t>(at));
    stream.Write("XYZ", 3);
    // The distance counts back from the end, giving size - 2. The three bytes written there pass
    // the old end by one, hence size + 1 below.
    stream.Seek(2, eStream::SEEK_FROM_END);
    stream.Write("END", 3);
  }
  EXPECT_EQ(eFileName::GetSize(path), size + 1);
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Zeroed and one byte longer than each read, so the three bytes are always terminated for
  // EXPECT_STREQ.
  char text[4] = {};
  ASSERT_EQ(::pread(fd, text, 3, at), 3);
  EXPECT_STREQ(text, "XYZ");
  ASSERT_EQ(::pread(fd, text, 3, size - 2), 3);
  EXPECT_STREQ(text, "END");
  ::close(fd);
}

TEST(FileStream, SequentialWritesAndStringsThroughTheWindow) {
  zvk_testing::TempDir dir;
  const eFileName path(dir.Path("seq.bin"));
  // Receives the same calls as the file stream, so the file can be compared with it byte for byte
  // without spelling out the string format.
  IO::eMemoryStream expected(16);
  {
    IO::eFileStream stream(path, kWrite | kTruncate);
    for (int i = 0; i < 3000; ++i) {
      // The 0 to 299 extra letters vary the record length, so window boundaries fall at different
      // places within records. The text and numbers alone make 486390 bytes, more than 14 windows.
      const std::string item = "item " + std::to_string(i) + std::string(static_cast<size_t>(i % 300), 'x');
      stream.WriteString(item);
      expected.WriteString(item);
      stream.WriteValue<uint32_t>(static_cast<uint32_t>(i));
      expected.WriteValue<uint32_t>(static_cast<uint32_t>(i));
    }
  }
  EXPECT_EQ(zvk_testing::ReadFile(path.GetText()), expected.ToStdString());
  IO::eFileStream reader(path, kRead);
  for (int i = 0; i < 3000; ++i) {
    uint32_t value = 0;
    ASSERT_EQ(reader.ReadString(), "item " + std::to_string(i) + std::string(static_cast<size_t>(i % 300), 'x'));
    ASSERT_TRUE(reader.ReadValue(value));
    ASSERT_EQ(value, static_cast<uint32_t>(i));
  }
  // The last value ends exactly at the end of the file, so the reader must have nothing left.
  EXPECT_TRUE(reader.IsEnd());
}

// A file is outside data: a truncated record never raises, even on a stream
// opened with the raise flag.
TEST(FileStream, TruncatedFileReadsAsFailure) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("short.bin");
  // The explicit length 7 is needed because the bytes include zeros. The literal is split before
  // abc because those letters are hex digits and would otherwise be taken into the escape.
  ASSERT_TRUE(zvk_testing::WriteFile(path, std::string("\xff\x00\x10\x00" "abc", 7)));
  IO::eFileStream stream(eFileName(path), kRead | eStream::SF_RAISE);
  // Starts with text in it, to show that a failed read empties the string and does not leave the
  // old value.
  std::string text = "old";
  EXPECT_NO_THROW(EXPECT_FALSE(stream.ReadString(text)));
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(stream.IsEnd());
  char buffer[10];
  stream.Seek(0);
  // After going back to the start, the 7 bytes present are returned although 10 were asked for.
  EXPECT_NO_THROW(EXPECT_EQ(stream.Read(buffer, 10), 7u));
  // Position 8 is one past the end of the 7-byte file. It marks the stream as failed but must not
  // raise, even with SF_RAISE set.
  EXPECT_NO_THROW(stream.Seek(8));
  EXPECT_TRUE(stream.IsFailed());
}

TEST(FileStream, WideNamesAndCreateMode) {
  zvk_testing::TempDir dir;
  const std::wstring name = platform::Utf8ToWide(dir.path()) + L"/\u0444\u0430\u0439\u043b.bin";
  {
    IO::eFileStreamW stream;
    // Has to come before Open, which passes the mode on when it creates the file; that is why the
    // stream is built without a name first.
    stream.SetCreateMode(0600);
    ASSERT_TRUE(stream.Open(eFileNameW(name), kWrite | kTruncate));
    stream.WriteStringW(L"\u0444");
  }
  // The same name as the wide one above, written as its UTF-8 bytes, which is the form OpenFile
  // hands to the system.
  const std::string narrow = dir.path() + "/\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.bin";
  // One byte holds the length 1, then the character 0x0444 follows with its low byte first.
  EXPECT_EQ(zvk_testing::ReadFile(narrow), std::string("\x01\x44\x04", 3));
  struct stat st;
  ASSERT_EQ(::stat(narrow.c_str(), &st), 0);
  // A usual umask such as 022 takes nothing from 0600, while the default 0666 would become 0644,
  // so the two cannot be confused.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto stream = IO::CreateFileStream(eFileNameW(name), kRead);
  EXPECT_EQ(stream->ReadStringW(), L"\u0444");
  EXPECT_EQ(stream->ToString().substr(0, 11), "FileStream ");
}

TEST(FileStream, WriteBufferToFile) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("out.bin");
  // Longer than the 70000 bytes that replace it, so any remainder of the old content would show up
  // in the comparison.
  ASSERT_TRUE(zvk_testing::WriteFile(path, std::string(100000, 'z')));
  const std::string data = Pattern(70000, 9);
  EXPECT_TRUE(IO::WriteBufferToFile(eFileName(path), data.data(), data.size()));
  EXPECT_EQ(zvk_testing::ReadFile(path), data);
  // The directory does not exist, so no file can be created there and the call returns false.
  EXPECT_FALSE(IO::WriteBufferToFile(eFileName(dir.Path("missing/out.bin")), "x", 1));
  EXPECT_TRUE(IO::WriteBufferToFile(eFileNameW(platform::Utf8ToWide(path)), "w", 1));
  EXPECT_EQ(zvk_testing::ReadFile(path), "w");
}

// A whole-file write that runs out of space keeps the old file under the
// name (and no partial or temporary file); so does a stream opened to
// replace a file when it fails.
TEST(FileStream, WholeFileWritesOnAFullDiskKeepTheOldFile) {
  // The file system holds 1 MiB: too small for the 2 MiB of new data, but enough for the old
  // 100000 bytes together with the 300000 written at the end.
  zvk_testing::SmallFileSystem fs(1 << 20);
  if (!fs.Mounted()) GTEST_SKIP() << fs.SkipReason();
  const std::string path = fs.Path("out.bin");
  const std::string old = Pattern(100000, 1);
  ASSERT_TRUE(zvk_testing::WriteFile(path, old));
  const std::string big = Pattern(2 << 20, 2);
  EXPECT_FALSE(IO::WriteBufferToFile(eFileName(path), big.data(), big.size()));
  // Compared inside EXPECT_TRUE, so a failure does not print both contents in full.
  EXPECT_TRUE(zvk_testing::ReadFile(path) == old);
  EXPECT_FALSE(IO::WriteBufferToFile(eFileNameW(platform::Utf8ToWide(path)), big.data(), big.size()));
  EXPECT_TRUE(zvk_testing::ReadFile(path) == old);
  // The -A option also lists names that begin with a dot, so a leftover hidden file would be seen.
  EXPECT_EQ(zvk_testing::RunCommand("ls -A " + zvk_testing::ShellQuote(fs.path())).output,
            "out.bin\n");

  {
    IO::eFileStream stream;
    // Must be set before Open, where the choice between the named file and a replacement is made.
    stream.SetReplaceOnClose(true);
    ASSERT_TRUE(stream.Open(eFileName(path), kWrite | kTruncate));
    stream.Write(big.data(), big.size());
    stream.Close();
    // Close resets the positions and the window but keeps the failure flag, so a caller can still
    // ask after closing.
    EXPECT_TRUE(stream.IsFailed());
  }
  EXPECT_TRUE(zvk_testing::ReadFile(path) == old);
  {
    // Nothing is in place before Close; then the whole new content is.
    IO::eFileStream stream;
    stream.SetReplaceOnClose(true);
    ASSERT_TRUE(stream.Open(eFileName(path), kWrite | kTruncate));
    stream.Write(big.data(), 300000);
    // Sends the changed bytes to the replacement file, so the named file must still show the old
    // content.
    stream.Flush();
    EXPECT_TRUE(zvk_testing::ReadFile(path) == old);
    stream.Close();
    EXPECT_FALSE(stream.IsFailed());
  }
  EXPECT_TRUE(zvk_testing::ReadFile(path) == big.substr(0, 300000));
  EXPECT_EQ(zvk_testing::RunCommand("ls -A " + zvk_testing::ShellQuote(fs.path())).output,
            "out.bin\n");
}

// Under a file-size limit a write past it fails with its error result; the
// process start-up ignores SIGXFSZ, which would otherwise end the process.
TEST(FileStream, WritePastTheFileSizeLimitFailsWithoutEndingTheProcess) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("limited.bin");
  ASSERT_TRUE(zvk_testing::WriteFile(path, "old"));
  // The size limit and the signal setting apply to a whole process, so they are confined to a
  // child and do not touch the other tests.
  const int status = zvk_testing::RunInChild([&] {
    eAppHooks::StartApp("app.start");
    // Soft and hard limit are both 65536 bytes, a quarter of the 262144 bytes to be written.
    struct rlimit limit = {64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const std::string data(256 * 1024, 'x');
    // The child answers 0 when the write fails as expected, 1 when it wrongly succeeds and 2 when
    // the limit could not be set.
    return IO::WriteBufferToFile(eFileName(path), data.data(), data.size()) ? 1 : 0;
  });
  EXPECT_EQ(status, 0) << "128 + " << SIGXFSZ << " is the end by SIGXFSZ";
  EXPECT_EQ(zvk_testing::ReadFile(path), "old");
}

TEST(FileStream, EraseFrontAcrossWindows) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("erase.bin");
  const std::string data = Pattern(100000, 4);
  ASSERT_TRUE(zvk_testing::WriteFile(path, data));
  {
    IO::eFileStream stream(eFileName(path), kRead | kWrite);
    // Both the 40000 bytes removed and the 60000 bytes kept are longer than one window, so the
    // move cannot be done within a single buffer.
    ASSERT_TRUE(stream.EraseFront(40000));
    EXPECT_EQ(stream.GetSize(), 60000u);
  }
  // Comparing the whole file also proves that it was shortened: a leftover tail after the 60000
  // bytes would make it differ.
  EXPECT_EQ(zvk_testing::ReadFile(path), data.substr(40000));
}

}  // namespace
