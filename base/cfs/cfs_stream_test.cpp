// Tests of the encrypted file streams and their control: real files in a
// temporary folder, real worker threads, and the ciphertext checked against
// Crypto++'s own Twofish-CTR.
#include "cfs/internal/cfs_stream.h"

#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cfs/cfs_control.h"
#include "cfs/cfs_settings.h"
#include "gtest/gtest.h"
#include "testing/console_capture.h"
#include "testing/small_fs.h"
#include "testing/temp_dir.h"
#include "zvk_base/thread.h"

namespace xCFS {
namespace {

using zvk_testing::ReadFile;
using zvk_testing::TempDir;

// Matches the default work buffer size, so a full chunk just fits: ProcessRead refuses a request
// whose encrypted size is above the buffer, and 65537 is already one byte too many.
constexpr uint32_t kChunk = 65536;

// Makes the 32 bytes that Init demands. Byte i is seed * 31 + i * 7 + 1 modulo 256, so seed 1
// starts with 32, 39, 46. Two different seeds differ in the first byte already, because 31 is odd.
std::string MakeKey(uint8_t seed) {
  std::string key(32, '\0');
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(seed * 31 + i * 7 + 1);
  return key;
}

// Fills the string from a linear congruential generator whose unsigned arithmetic wraps at 32
// bits. The same size and seed give the same bytes again, so a test can rebuild its expected
// content instead of storing it.
std::string MakeData(size_t size, uint32_t seed) {
  std::string data(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : data) {
    state = state * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the lowest bits of such a generator repeat after very few
    // steps; bit 0 merely alternates.
    c = static_cast<char>(state >> 16);
  }
  return data;
}

// Twofish-CTR of `plain` placed at `offset` of the key stream, with the
// all-zero initial counter block, computed by Crypto++ directly.
std::string ReferenceCipher(const std::string& key, const std::string& plain, uint32_t offset = 0) {
  CryptoPP::CTR_Mode<CryptoPP::Twofish>::Encryption encryption;
  const CryptoPP::byte iv[16] = {};
  encryption.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(), iv,
                          sizeof(iv));
  // The offset is reached by encrypting that many zero bytes first, which moves the counter on.
  // For offset 4000 and 1000 bytes of plaintext, 5000 bytes are processed and the last 1000 are
  // returned.
  std::string input(offset, '\0');
  input += plain;
  std::string output(input.size(), '\0');
  encryption.ProcessData(reinterpret_cast<CryptoPP::byte*>(output.data()),
                         reinterpret_cast<const CryptoPP::byte*>(input.data()), input.size());
  return output.substr(offset);
}

// Gives -1 when stat fails, which lets a test tell a file that was not created (-1) from one that
// was created and cut (0).
int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The caller owns the one reference the new buffer starts with and has to adopt or release it. The
// copy is skipped for empty input because memcpy wants valid pointers even for zero bytes.
eBuffer* MakeBuffer(const std::string& bytes) {
  auto* buffer = new eBuffer(static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(buffer->GetData(), bytes.data(), bytes.size());
  return buffer;
}

// A flat copy of one handler call. Arguments that a kind of call does not have get fillers: an
// opened event has request_id -1 and no buffer, a read or written event has position 0. The two
// pointers hold no reference, so they serve for comparison and may be followed just while the test
// itself keeps the object.
struct Event {
  int type;
  eStream* stream;
  int result;
  int request_id;
  uint32_t size;
  uint32_t position;
  bool is_read;
  eBuffer* buffer;
  std::string data;  // the plaintext of a successful read
};

// Records every event; runs on the thread that calls Update.
class Recorder : public eStreamCallbacksHandler {
 public:
  void OnStreamOpened(eStream* stream, int result, bool isRead, uint32_t position) override {
    Record(Event{STREAM_CALLBACK_OPENED, stream, result, -1, 0, position, isRead, nullptr, {}});
  }
  void OnStreamWritten(eStream* stream, int result, int requestId, eBuffer* buffer,
                       uint32_t size) override {
    Record(Event{STREAM_CALLBACK_WRITTEN, stream, result, requestId, size, 0, false, buffer, {}});
  }
  void OnStreamRead(eStream* stream, int result, int requestId, eBuffer* buffer,
                    uint32_t size) override {
    // The plaintext is copied during the call, since the request may drop the last reference to
    // its buffer once the event is gone. A failed read is not copied: its buffer may be null, as
    // in the oversized request cases.
    std::string data;
    if (result == RESULT_OK) data.assign(reinterpret_cast<const char*>(buffer->GetData()), size);
    Record(Event{STREAM_CALLBACK_READ, stream, result, requestId, size, 0, true, buffer, data});
  }

  // The events of `stream` from index `from` on. A released stream's address
  // may come back for a later stream: callers that open one stream after
  // another pass the event count from before the open.
  std::vector<Event> Of(const eStream* stream, size_t from = 0) const {
    std::vector<Event> out;
    for (size_t i = from; i < events.size(); ++i) {
      if (events[i].stream == stream) out.push_back(events[i]);
    }
    return out;
  }
  // With the type given, the opened event can be left out of a count of transfers. Several waits
  // use the number directly as their condition, where anything above 0 means done.
  size_t Count(const eStream* stream, int type, size_t from = 0) const {
    size_t n = 0;
    for (size_t i = from; i < events.size(); ++i) {
      n += (events[i].stream == stream && events[i].type == type) ? 1 : 0;
    }
    return n;
  }

  // Grows for the whole test and is not cleared, so an index taken earlier stays valid as a mark.
  std::vector<Event> events;
  // Optional hook that runs inside the handler call, and so in the middle of the stream's Dispatch
  // loop.
  std::function<void(const Event&)> on_event;

 private:
  void Record(const Event& event) {
    // Workers only queue events; delivery belongs to the thread that calls Update or Dispatch. A
    // call from a worker would also race on the unlocked vector below.
    EXPECT_EQ(std::this_thread::get_id(), owner_) << "handler called off the owner's thread";
    events.push_back(event);
    if (on_event) on_event(events.back());
  }

  // Taken when the recorder is built, which for the fixture's member is the test's own thread.
  const std::thread::id owner_ = std::this_thread::get_id();
};

// Sets a float setting for the scope.
class ScopedPeriod {
 public:
  // The old value is read in the initializer list, before the body overwrites the setting. The
  // setting is global to the process, so without the restore a long period would slow down or
  // break the tests that run later.
  explicit ScopedPeriod(float seconds) : old_(g_controlUpdatePeriod.Value()) {
    g_controlUpdatePeriod.Set(seconds);
  }
  ~ScopedPeriod() { g_controlUpdatePeriod.Set(old_); }

 private:
  const float old_;
};

// Holds what the controls of a test borrow: the folder, the thread pool and the handler. Each test
// creates its controls as locals of the test body, so they are destroyed before TearDown runs and
// before these members go.
class CfsStreamTest : public ::testing::Test {
 protected:
  void TearDown() override { pool_.StopAll(); }

  // The defaults suit tests that do not care about scheduling. Tests of waiting streams pass one
  // thread and one object per thread, so that a second stream finds no worker. An empty root
  // selects the test's temporary folder. The control gets the address of pool_ and must not
  // outlive the fixture.
  std::unique_ptr<eControlWinFileStorage> MakeControl(float start_timeout = 10.0f,
                                                      int max_threads = 4, int max_objects = 5,
                                                      const std::string& root = "") {
    return std::make_unique<eControlWinFileStorage>("test", start_timeout, max_threads, 0.7f,
                                                    max_objects, 300, 20.0f, &pool_,
                                                    (root.empty() ? dir_.path() : root) + "/");
  }

  // Calls Update until `done` holds; false after a generous time limit.
  static bool RunUntil(eControl& control, const std::function<bool()>& done, double seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
      // Update comes before the check, so events are delivered on this thread and a condition that
      // already holds still gets one pass. The loop turns far more often than the control's
      // period, so many of these calls fall between two periodic passes.
      control.Update();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Queues `data` in chunks of `chunk` bytes with ids from `first_id` on.
  static int QueueChunks(eStream* stream, const std::string& data, uint32_t chunk,
                         int first_id = 1) {
    int id = first_id;
    for (size_t offset = 0; offset < data.size(); offset += chunk) {
      // substr clips the last piece: 200000 bytes in chunks of 65536 become three full requests
      // and one of 3392. The holder drops the test's reference at the end of the iteration, and
      // from then on the queued request keeps the buffer alive.
      const auto buffer = AdoptRef(MakeBuffer(data.substr(offset, chunk)));
      stream->AddRequest(buffer.get(), id++);
    }
    // The number of requests queued, not the next free id; 0 for empty data.
    return id - first_id;
  }

  // Writes `data` through one write stream and closes it.
  void WriteThroughStream(eControl& control, const std::string& name, const std::string& key,
                          const std::string& data, uint32_t position, uint32_t size) {
    // Marks where this stream's events start. The helper may run several times in one test, and a
    // new stream can get the address of an earlier one.
    const size_t mark = handler_.events.size();
    auto stream = AdoptRef(control.OpenStream(&handler_, false, name, key, position, size));
    ASSERT_NE(stream, nullptr);
    const size_t count = static_cast<size_t>(QueueChunks(stream.get(), data, kChunk));
    // A failed write stops the stream and leaves the later requests unprocessed, so the count then
    // falls short and the wait ends at its time limit. Success is judged below.
    ASSERT_TRUE(RunUntil(control, [&] {
      return handler_.Count(stream.get(), STREAM_CALLBACK_WRITTEN, mark) == count;
    }));
    // The opened event is among these, so a failed open is reported here too.
    for (const Event& event : handler_.Of(stream.get(), mark)) EXPECT_EQ(event.result, RESULT_OK);
    control.CloseStream(stream.get());
    // The test's reference goes before the wait. Idle means that the control has finished the
    // stream, and Finish closes the file, so the caller may inspect or reopen it afterwards.
    stream = nullptr;
    ASSERT_TRUE(RunUntil(control, [&] { return control.IsIdle(); }));
  }

  // Reads `length` bytes from `position` through one read stream.
  std::string ReadThroughStream(eControl& control, const std::string& name, const std::string& key,
                                uint32_t position, uint32_t length) {
    const size_t mark = handler_.events.size();
    auto stream = AdoptRef(control.OpenStream(&handler_, true, name, key, position, 0));
    // ASSERT_NE cannot be used in a function that returns a value, hence the expectation followed
    // by an explicit return.
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return {};
    int id = 1;
    for (uint32_t done = 0; done < length; done += kChunk) {
      // The last buffer is cut to what remains. Reading 1048476 bytes takes 16 requests: 15 of
      // 65536 and one of 65436.
      const auto buffer = MakeReferenced<eBuffer>(std::min(kChunk, length - done));
      stream->AddRequest(buffer.get(), id++);
    }
    const size_t count = static_cast<size_t>(id - 1);
    EXPECT_TRUE(RunUntil(control, [&] {
      return handler_.Count(stream.get(), STREAM_CALLBACK_READ, mark) == count;
    }));
    std::string data;
    for (const Event& event : handler_.Of(stream.get(), mark)) {
      EXPECT_EQ(event.result, RESULT_OK);
      // Events come in queue order, so plain appending restores the content. The opened event and
      // failed reads add an empty string.
      data += event.data;
    }
    control.CloseStream(stream.get());
    stream = nullptr;
    EXPECT_TRUE(RunUntil(control, [&] { return control.IsIdle(); }));
    return data;
  }

  // Queues `chunks` reads of kChunk bytes from 0 and waits for all of their
  // events or the first failed one; returns the read events.
  std::vector<Event> ReadChunks(eControl& control, const std::string& name,
                                const std::string& key, int chunks) {
    // Kept for the same reason as in the other helpers: tests write and read through several
    // streams in a row.
    const size_t mark = handler_.events.size();
    auto stream = AdoptRef(control.OpenStream(&handler_, true, name, key, 0, 0));
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return {};
    for (int id = 1; id <= chunks; ++id) {
      const auto buffer = MakeReferenced<eBuffer>(kChunk);
      stream->AddRequest(buffer.get(), id);
    }
    std::vector<Event> reads;
    EXPECT_TRUE(RunUntil(control, [&] {
      // The list is rebuilt at each check, because the lambda runs many times and would otherwise
      // collect the same events repeatedly.
      reads.clear();
      for (const Event& event : handler_.Of(stream.get(), mark)) {
        if (event.type == STREAM_CALLBACK_READ) reads.push_back(event);
      }
      // Two ways to end: the full count, or a failure as the last event. After a failure the
      // worker takes no further request, so waiting for the full count would run into the time
      // limit.
      return reads.size() == static_cast<size_t>(chunks) ||
             (!reads.empty() && reads.back().result != RESULT_OK);
    }));
    control.CloseStream(stream.get());
    stream = nullptr;
    EXPECT_TRUE(RunUntil(control, [&] { return control.IsIdle(); }));
    return reads;
  }

  // Expects `reads` to give the first `good` chunks of `data`, and then a
  // failure rather than content.
  static void ExpectChunksThenFailure(const std::vector<Event>& reads, const std::string& data,
                                      size_t good) {
    // One event beyond the good chunks is expected: the failed one, after which the stream
    // delivers nothing. The assertion also guards the indexing below.
    ASSERT_EQ(reads.size(), good + 1);
    for (size_t i = 0; i < good; ++i) {
      EXPECT_EQ(reads[i].result, RESULT_OK) << i;
      // Compared inside EXPECT_TRUE so that a mismatch does not print two 64 KB blocks of binary
      // data.
      EXPECT_TRUE(reads[i].data == data.substr(i * kChunk, kChunk)) << i;
    }
    // Any failure code is accepted. What matters is that a missing chunk is not reported as a
    // successful read.
    EXPECT_NE(reads[good].result, RESULT_OK);
  }

  // Declared first and so destroyed last: the handler and the pool are gone before the temporary
  // folder is.
  TempDir dir_;
  eThreadPool pool_{64};
  Recorder handler_;
};

// The disk fills up in the middle of a write stream: the file keeps the
// chunks that were written and nothing else, so a reader gets those chunks
// and then a failure, never zeros decrypted into content.
TEST_F(CfsStreamTest, DiskFullInTheMiddleLeavesOnlyTheWrittenChunks) {
  // The data is 320 chunks of 65536 bytes, 20971520 in total, ten times the 2 << 20 asked for
  // here, so the writes must fail on the way. Where such a file system cannot be mounted the test
  // is skipped.
  zvk_testing::SmallFileSystem fs(2 << 20);
  if (!fs.Mounted()) GTEST_SKIP() << fs.SkipReason();
  auto control = MakeControl(10.0f, 4, 5, fs.path());
  const std::string key = MakeKey(9);
  constexpr int kChunks = 320;
  const std::string data = MakeData(static_cast<size_t>(kChunks) * kChunk, 9);
  auto stream = AdoptRef(
      control->OpenStream(&handler_, false, "big.res", key, 0, static_cast<uint32_t>(data.size())));
  ASSERT_NE(stream, nullptr);
  QueueChunks(stream.get(), data, kChunk);
  std::vector<Event> written;
  ASSERT_TRUE(RunUntil(*control, [&] {
    written.clear();
    for (const Event& event : handler_.Of(stream.get())) {
      if (event.type == STREAM_CALLBACK_WRITTEN) written.push_back(event);
    }
    // The first failed write is the last event of the stream, because the worker moves it to
    // FAILED and leaves the rest of the queue alone.
    return !written.empty() && written.back().result != RESULT_OK;
  }));
  EXPECT_EQ(written.back().result, RESULT_DISK_FULL);
  // Everything before the failed event succeeded, so the failed one is subtracted. The bounds
  // below make sure the disk really filled up in the middle and not at the first chunk or after
  // the last.
  const size_t good = written.size() - 1;
  EXPECT_GT(good, 0u);
  EXPECT_LT(good, static_cast<size_t>(kChunks));
  control->CloseStream(stream.get());
  stream = nullptr;
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));

  // An exact multiple of the chunk size shows that the failed write left no partial chunk behind.
  EXPECT_EQ(FileSize(fs.Path("big.res")), static_cast<int64_t>(good * kChunk));
  // The reader asks for all 320 chunks, gets the good ones and then a failure at the first missing
  // one.
  ExpectChunksThenFailure(ReadChunks(*control, "big.res", key, kChunks), data, good);
}

// A writer killed in the middle leaves a file as long as what it wrote.
TEST_F(CfsStreamTest, KilledWriterLeavesOnlyTheWrittenChunks) {
  const std::string key = MakeKey(10);
  constexpr int kChunks = 320;
  constexpr int kWritten = 32;
  const std::string data = MakeData(static_cast<size_t>(kChunks) * kChunk, 10);
  // The child writes one byte into this pipe once its chunks are written, so the parent does not
  // have to guess when to kill it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The fork comes before the control is created. Only the calling thread exists in a child after
  // fork, so workers started earlier would be missing there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The writer: 32 of 320 chunks, then it waits to be killed.
    ::close(ready[0]);
    auto control = MakeControl();
    eStream* stream = control->OpenStream(&handler_, false, "killed.res", key, 0,
                                          static_cast<uint32_t>(data.size()));
    // _exit leaves without destructors or the test framework's own shutdown, which belong to the
    // parent. The codes 2, 3 and 4 tell the parent which step failed.
    if (stream == nullptr) _exit(2);
    // The stream was opened with the size of all 320 chunks but gets just 32, so a file sized by
    // the announced length would be noticed.
    QueueChunks(stream, data.substr(0, static_cast<size_t>(kWritten) * kChunk), kChunk);
    if (!RunUntil(*control, [&] {
          return handler_.Count(stream, STREAM_CALLBACK_WRITTEN) == kWritten;
        })) {
      _exit(3);
    }
    if (::write(ready[1], "w", 1) != 1) _exit(4);
    // Nothing is closed or destroyed here. The kill must hit a stream that is still open, and a
    // signal that merely interrupts pause does not end the loop.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char note = 0;
  // The parent has closed its own write end, so if the child exits early the read returns 0
  // instead of blocking, and signalled stays false.
  const bool signalled = ::read(ready[0], &note, 1) == 1;
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked after the child has been killed and reaped, so a failure leaves no process behind. The
  // value printed is the raw wait status, not the plain exit code.
  ASSERT_TRUE(signalled) << "the writer ended early: " << status;

  // 32 * 65536 = 2097152 bytes, with nothing cut off and nothing added by the missing shutdown.
  EXPECT_EQ(FileSize(dir_.Path("killed.res")), static_cast<int64_t>(kWritten) * kChunk);
  auto control = MakeControl();
  // A new control in the parent reads the file, so no state of the killed writer can help it.
  ExpectChunksThenFailure(ReadChunks(*control, "killed.res", key, kChunks), data, kWritten);
}

TEST_F(CfsStreamTest, MegabyteWrittenInChunksIsCryptoPPTwofishCtrAndReadsBackFromOffset100) {
  auto control = MakeControl();
  EXPECT_EQ(control->GetManager()->GetName(), "CFS_CONTROL");
  const std::string key = MakeKey(1);
  const std::string plain = MakeData(1 << 20, 1);

  auto writer = AdoptRef(control->OpenStream(&handler_, false, "mega.res", key, 0, 1 << 20));
  ASSERT_NE(writer, nullptr);
  // The test keeps its references so that the buffers stay alive and their addresses distinct.
  // Otherwise a freed address could be reused and the pointer comparison below would prove little.
  std::vector<eReferencedHolder<eBuffer>> buffers;
  for (uint32_t offset = 0; offset < plain.size(); offset += kChunk) {
    buffers.push_back(AdoptRef(MakeBuffer(plain.substr(offset, kChunk))));
    writer->AddRequest(buffers.back().get(), static_cast<int>(buffers.size()));
  }
  ASSERT_TRUE(RunUntil(*control, [&] {
    return handler_.Count(writer.get(), STREAM_CALLBACK_WRITTEN) == buffers.size();
  }));
  const std::vector<Event> events = handler_.Of(writer.get());
  // One opened event and 16 written ones: 1048576 / 65536 = 16.
  ASSERT_EQ(events.size(), buffers.size() + 1);
  EXPECT_EQ(events[0].type, STREAM_CALLBACK_OPENED);
  EXPECT_EQ(events[0].result, RESULT_OK);
  EXPECT_FALSE(events[0].is_read);
  // The opened event sits at index 0, so request i + 1 is found at index i + 1. Equal ids and
  // positions show that nothing was reordered or repeated.
  for (size_t i = 0; i < buffers.size(); ++i) {
    const Event& event = events[i + 1];
    EXPECT_EQ(event.type, STREAM_CALLBACK_WRITTEN);
    EXPECT_EQ(event.result, RESULT_OK);
    EXPECT_EQ(event.request_id, static_cast<int>(i + 1));  // queue order
    EXPECT_EQ(event.buffer, buffers[i].get());             // the request's own buffer
    EXPECT_EQ(event.size, kChunk);
  }
  control->CloseStream(writer.get());
  writer = nullptr;
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));

  // No header, no trailer: exactly Crypto++'s Twofish-CTR with the same key
  // and the all-zero counter block.
  const std::string stored = ReadFile(dir_.Path("mega.res"));
  ASSERT_EQ(stored.size(), plain.size());
  EXPECT_TRUE(stored == ReferenceCipher(key, plain));

  // Another stream reads it from offset 100.
  const std::string tail = ReadThroughStream(*control, "mega.res", key, 100, (1 << 20) - 100);
  // Offset 100 is not a multiple of the 16-byte cipher block: 100 = 6 * 16 + 4. The reader must
  // therefore start 4 bytes into the seventh block of the key stream.
  EXPECT_TRUE(tail == plain.substr(100));
  // Closing the stream adds no event, so the last one recorded is still a read.
  EXPECT_EQ(handler_.events.back().type, STREAM_CALLBACK_READ);
  control->Stop();
}

TEST_F(CfsStreamTest, SamePlaintextAndKeyGiveSameBytesAndEachFileHasItsOwnKey) {
  auto control = MakeControl();
  const std::string plain = MakeData(3000, 2);
  // The counter block starts at the same value for every file here, so the key alone decides the
  // key stream. Files a and b must be identical, while c, with another key, must differ.
  WriteThroughStream(*control, "a.res", MakeKey(2), plain, 0, 3000);
  WriteThroughStream(*control, "b.res", MakeKey(2), plain, 0, 3000);
  WriteThroughStream(*control, "c.res", MakeKey(3), plain, 0, 3000);
  const std::string a = ReadFile(dir_.Path("a.res"));
  EXPECT_EQ(a.size(), 3000u);
  EXPECT_EQ(a, ReadFile(dir_.Path("b.res")));
  EXPECT_NE(a, ReadFile(dir_.Path("c.res")));
  EXPECT_NE(a, plain);
  // A file read with another key gives other bytes.
  EXPECT_NE(ReadThroughStream(*control, "a.res", MakeKey(3), 0, 3000), plain);
  // The same file with its own key, which shows that the mismatch above came from the key and not
  // from the stored bytes.
  EXPECT_EQ(ReadThroughStream(*control, "a.res", MakeKey(2), 0, 3000), plain);
}

TEST_F(CfsStreamTest, WriteStreamFromZeroEmptiesItsFileWhichGrowsWithTheWrites) {
  auto control = MakeControl();
  const std::string key = MakeKey(4);
  const std::string old_bytes = MakeData(5000, 4);
  // Written directly, not through a stream, so that there is old content of a known length to cut.
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("sized.res"), old_bytes));

  // At 0 with size 1,000: the file is cut before the first write and holds
  // only what was written.
  auto stream = AdoptRef(control->OpenStream(&handler_, false, "sized.res", key, 0, 1000));
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(RunUntil(*control, [&] { return handler_.Count(stream.get(), STREAM_CALLBACK_OPENED); }));
  EXPECT_EQ(handler_.Of(stream.get())[0].result, RESULT_OK);
  // Holds as soon as the opened event arrives, because the worker cuts the file before it queues
  // that event.
  EXPECT_EQ(FileSize(dir_.Path("sized.res")), 0);
  const std::string first = MakeData(600, 6);
  QueueChunks(stream.get(), first, kChunk);
  ASSERT_TRUE(RunUntil(*control, [&] { return handler_.Count(stream.get(), STREAM_CALLBACK_WRITTEN); }));
  // The announced size was 1000, yet the length is the 600 bytes written.
  EXPECT_EQ(FileSize(dir_.Path("sized.res")), 600);
  control->CloseStream(stream.get());
  stream = nullptr;
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
  EXPECT_EQ(ReadThroughStream(*control, "sized.res", key, 0, 600), first);

  // At 4,000: the length stays and the data goes from 4,000 on, encrypted at
  // its own key-stream position.
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("sized.res"), old_bytes));
  const std::string plain = MakeData(1000, 5);
  // The cut at opening applies to position 0 only. From 4000 on the first 4000 bytes must survive,
  // and 4000 + 1000 keeps the length at 5000.
  WriteThroughStream(*control, "sized.res", key, plain, 4000, 1000);
  const std::string stored = ReadFile(dir_.Path("sized.res"));
  ASSERT_EQ(stored.size(), 5000u);
  EXPECT_EQ(stored.substr(0, 4000), old_bytes.substr(0, 4000));
  // The data is compared with the key stream from byte 4000 on. Starting the counter again at 0
  // for this stream would fail here.
  EXPECT_TRUE(stored.substr(4000) == ReferenceCipher(key, plain, 4000));
  EXPECT_EQ(ReadThroughStream(*control, "sized.res", key, 4000, 1000), plain);
  // A start inside the written part: 4321 - 4000 = 321 bytes are skipped and 1000 - 321 = 679
  // remain. It is again off a block boundary, as 4321 = 270 * 16 + 1.
  EXPECT_EQ(ReadThroughStream(*control, "sized.res", key, 4321, 679), plain.substr(321));
}

TEST_F(CfsStreamTest, KeyOfAnotherLengthOpensNothing) {
  auto control = MakeControl();
  zvk_testing::ConsoleCapture console;
  // Both neighbours of 32, the empty key, and 16, which Twofish itself would accept: Init builds a
  // cipher for 32 bytes and nothing else.
  for (size_t length : {0u, 16u, 31u, 33u}) {
    SCOPED_TRACE(length);
    // Needed for each length, or the warning of the previous round would satisfy the check.
    console.Clear();
    EXPECT_EQ(control->OpenStream(&handler_, false, "k.res", std::string(length, 'k'), 0, 10),
              nullptr);
    EXPECT_TRUE(
        console.FileHas("[CryptoFileStreamCoder][Init] crypto coder is invalid (cfs_stream.cpp, "));
  }
  EXPECT_TRUE(control->IsIdle());
  for (int i = 0; i < 3; ++i) control->Update();
  EXPECT_TRUE(handler_.events.empty());
  // The file is touched by a worker's first step, and Init returns before a worker is asked for,
  // so neither a file nor a thread may exist.
  EXPECT_EQ(FileSize(dir_.Path("k.res")), -1);
  EXPECT_EQ(control->GetManager()->GetThreadCount(), 0u);
}

TEST_F(CfsStreamTest, MissingFileGivesFileNotFoundAndCloses) {
  auto control = MakeControl();
  const auto stream = AdoptRef(control->OpenStream(&handler_, true, "missing.res", MakeKey(5), 7, 0));
  ASSERT_NE(stream, nullptr);
  // No CloseStream is needed: the control finishes a stream whose opening failed after its event
  // has been delivered.
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
  const std::vector<Event> events = handler_.Of(stream.get());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, STREAM_CALLBACK_OPENED);
  EXPECT_EQ(events[0].result, RESULT_FILE_NOT_FOUND);
  EXPECT_TRUE(events[0].is_read);
  // A failed open still reports the requested position, unlike a start that timed out, which
  // reports 0.
  EXPECT_EQ(events[0].position, 7u);
  // The test's own reference keeps the object readable after the control has let go of it.
  EXPECT_EQ(stream->GetState(), eStream::FINISHED);
  EXPECT_FALSE(stream->HasCoder());
}

TEST_F(CfsStreamTest, RefusedNameGivesInvalidNameAndNothingOutsideTheFolder) {
  auto control = MakeControl();
  zvk_testing::ConsoleCapture console;
  auto stream = AdoptRef(control->OpenStream(&handler_, false, "../escape.res", MakeKey(5), 0, 10));
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
  // The refusal arrives as an opened event with a result and not as a null stream, because the
  // name is judged when the worker opens the file.
  ASSERT_EQ(handler_.Of(stream.get()).size(), 1u);
  EXPECT_EQ(handler_.Of(stream.get())[0].result, RESULT_INVALID_NAME);
  stream = nullptr;
  EXPECT_EQ(FileSize(dir_.path() + "/../escape.res"), -1);
}

TEST_F(CfsStreamTest, ReadingPastTheEndGivesResult1AndDropsLaterRequests) {
  auto control = MakeControl();
  const std::string key = MakeKey(6);
  const std::string plain = MakeData(1000, 6);
  WriteThroughStream(*control, "short.res", key, plain, 0, 1000);

  const size_t mark = handler_.events.size();
  auto stream = AdoptRef(control->OpenStream(&handler_, true, "short.res", key, 0, 0));
  ASSERT_NE(stream, nullptr);
  std::vector<eBuffer*> buffers;
  for (int id = 1; id <= 3; ++id) {
    // These raw pointers own the reference from new. That reference is what the count at the end
    // must come down to.
    buffers.push_back(new eBuffer(600));
    stream->AddRequest(buffers.back(), id);
  }
  // The first read takes bytes 0 to 599. The second finds 400 of its 600, so Decrypt yields 400,
  // the sizes differ and the stream fails. The third stays in the queue and is dropped when the
  // stream is finished.
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
  const std::vector<Event> events = handler_.Of(stream.get(), mark);
  ASSERT_EQ(events.size(), 3u);  // opened, the first read, the failed read
  EXPECT_EQ(events[0].result, RESULT_OK);
  EXPECT_EQ(events[1].request_id, 1);
  EXPECT_EQ(events[1].result, RESULT_OK);
  EXPECT_EQ(events[1].data, plain.substr(0, 600));
  EXPECT_EQ(events[2].request_id, 2);
  EXPECT_EQ(events[2].result, RESULT_SIZE_MISMATCH);
  EXPECT_EQ(events[2].size, 600u);
  // What there was is still decrypted into the buffer.
  EXPECT_EQ(events[2].buffer, buffers[1]);
  // The 400 bytes that existed are in the buffer although the result is a failure, so a handler
  // must go by the result and not by the buffer's content.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffers[1]->GetData()), 400),
            plain.substr(600));
  EXPECT_EQ(stream->GetState(), eStream::FINISHED);
  stream = nullptr;
  for (eBuffer* buffer : buffers) {
    // Exactly 1 is the test's own reference. A request or event still holding on would show as 2.
    EXPECT_EQ(buffer->GetRefCount(), 1);  // the dropped request let go of its buffer too
    buffer->Release();
  }
}

TEST_F(CfsStreamTest, OversizedRequestsFailWithResult1WithoutOverflow) {
  auto control = MakeControl();
  const std::string key = MakeKey(7);
  WriteThroughStream(*control, "big.res", key, MakeData(200000, 7), 0, 200000);
  // Each row breaks one size rule. A failed request ends its stream, so every case opens a new
  // one.
  const struct {
    bool is_read;
    uint32_t buffer_size;  // 0: no buffer at all
    uint32_t request_size;
  } cases[] = {
      {true, 70000, 65537},   // more than the work buffer holds
      {true, 100, 101},       // more than the request's buffer holds
      {true, 0, 10},          // no buffer
      {false, 65537, 65537},  // the cipher refuses the smaller destination
      {false, 50, 100},       // would read past the request's buffer
      {false, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.is_read << " " << c.buffer_size << " " << c.request_size);
    const std::string name = c.is_read ? "big.res" : "new.res";
    const size_t mark = handler_.events.size();
    const auto stream = AdoptRef(control->OpenStream(&handler_, c.is_read, name, key, 0, 0));
    ASSERT_NE(stream, nullptr);
    eReferencedHolder<eBuffer> buffer;
    if (c.buffer_size != 0) {
      buffer = MakeReferenced<eBuffer>(c.buffer_size);
      // A known fill makes any write into the buffer visible.
      std::memset(buffer->GetData(), 0xEE, c.buffer_size);
    }
    // The size is passed explicitly because the shorter overload takes it from the buffer and
    // could not ask for more than the buffer holds.
    stream->AddRequest(buffer.get(), c.request_size, 9);
    ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
    const std::vector<Event> events = handler_.Of(stream.get(), mark);
    // The opened event comes first, so the refusal is at index 1. Opening itself succeeds in all
    // cases.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].request_id, 9);
    EXPECT_EQ(events[1].result, RESULT_SIZE_MISMATCH);
    if (buffer != nullptr) {
      // Refused before any byte moved.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->GetData()), c.buffer_size),
                std::string(c.buffer_size, '\xEE'));
    }
    if (!c.is_read) {
      // Opening from 0 cuts the file and the refused write adds nothing to it.
      EXPECT_EQ(FileSize(dir_.Path("new.res")), 0);
    }
  }
}

TEST_F(CfsStreamTest, EventsFollowTheQueueOrder) {
  auto control = MakeControl();
  const std::string key = MakeKey(8);
  auto stream = AdoptRef(control->OpenStream(&handler_, false, "order.res", key, 0, 0));
  ASSERT_NE(stream, nullptr);
  const std::string plain = MakeData(300, 8);
  // Three requests with ids 11, 12 and 13. Starting away from 1 shows that the ids are passed
  // through and not counted by the stream.
  QueueChunks(stream.get(), plain, 100, 11);
  ASSERT_TRUE(RunUntil(*control, [&] {
    return handler_.Count(stream.get(), STREAM_CALLBACK_WRITTEN) == 3;
  }));
  const std::vector<Event> events = handler_.Of(stream.get());
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].type, STREAM_CALLBACK_OPENED);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[1 + i].request_id, 11 + i);
    EXPECT_EQ(events[1 + i].size, 100u);
  }
  control->CloseStream(stream.get());
  stream = nullptr;
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
  // The three pieces are encrypted one after another, and 100 is not a multiple of 16, so the
  // cipher must carry on inside a block. A single pass over all 300 bytes has to give the same
  // result.
  EXPECT_TRUE(ReadFile(dir_.Path("order.res")) == ReferenceCipher(key, plain));
}

TEST_F(CfsStreamTest, ClosingDropsQueuedEvents) {
  auto control = MakeControl();
  const std::string key = MakeKey(9);
  const std::string plain = MakeData(300, 9);
  auto stream = AdoptRef(control->OpenStream(&handler_, false, "dropped.res", key, 0, 0));
  ASSERT_NE(stream, nullptr);
  QueueChunks(stream.get(), plain, 100);
  // The worker writes without any Update: its events wait in the queue.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The file's length is watched instead of the events, since calling Update here would deliver
  // what is meant to stay queued.
  while (FileSize(dir_.Path("dropped.res")) != 300 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(FileSize(dir_.Path("dropped.res")), 300);
  // Closed before the first Update. Dispatch skips the events of a closed stream, and Finish
  // clears what is left.
  control->CloseStream(stream.get());
  stream = nullptr;
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
  // Not even the opened event was delivered, though the data below did reach the file.
  EXPECT_TRUE(handler_.events.empty());
  EXPECT_TRUE(ReadFile(dir_.Path("dropped.res")) == ReferenceCipher(key, plain));
}

TEST_F(CfsStreamTest, HandlerThatClosesTheStreamGetsNoFurtherEvent) {
  auto control = MakeControl();
  const auto stream = AdoptRef(control->OpenStream(&handler_, false, "inner.res", MakeKey(10), 0, 0));
  ASSERT_NE(stream, nullptr);
  QueueChunks(stream.get(), MakeData(300, 10), 100);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Lets the worker finish its writes first, so that several events are waiting when the first
  // Update dispatches them. Without a backlog the test would not show that delivery stops inside
  // the loop.
  while (FileSize(dir_.Path("inner.res")) != 300 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  handler_.on_event = [&](const Event& event) {
    // The close happens in the middle of Dispatch, which tests IsClosed before each event and so
    // skips the remaining ones.
    if (event.type == STREAM_CALLBACK_WRITTEN) control->CloseStream(event.stream);
  };
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
  const std::vector<Event> events = handler_.Of(stream.get());
  ASSERT_EQ(events.size(), 2u);  // opened and the first written event
  EXPECT_EQ(events[1].request_id, 1);
}

TEST_F(CfsStreamTest, StartTimeoutGivesResult2AndPosition0) {
  // One worker for one stream: a second stream finds none.
  auto control = MakeControl(0.3f, 1, 1);
  const std::string key = MakeKey(11);
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("held.res"), MakeData(100, 11)));
  auto holder = AdoptRef(control->OpenStream(&handler_, true, "held.res", key, 0, 0));
  ASSERT_NE(holder, nullptr);
  // The open stream keeps the one worker occupied for as long as it is not closed.
  ASSERT_TRUE(RunUntil(*control, [&] { return handler_.Count(holder.get(), STREAM_CALLBACK_OPENED); }));

  auto waiting = AdoptRef(control->OpenStream(&handler_, false, "waiting.res", key, 10, 100));
  ASSERT_NE(waiting, nullptr);
  // Start found no worker, so Init set a deadline about 0.3 seconds ahead and left the state at
  // INIT.
  EXPECT_EQ(waiting->GetState(), eStream::INIT);
  // The count falls from 2 to 1 when the timed-out stream is removed, while the holder stays.
  ASSERT_TRUE(RunUntil(*control, [&] { return control->GetStreamCount() == 1; }));
  const std::vector<Event> events = handler_.Of(waiting.get());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, STREAM_CALLBACK_OPENED);
  EXPECT_EQ(events[0].result, RESULT_START_TIMEOUT);
  // The stream was opened at 10. FailStart puts 0 into its event because nothing was opened.
  EXPECT_EQ(events[0].position, 0u);
  EXPECT_FALSE(events[0].is_read);
  EXPECT_EQ(waiting->GetState(), eStream::FINISHED);
  EXPECT_EQ(FileSize(dir_.Path("waiting.res")), -1);  // never opened
  waiting = nullptr;

  // The first stream is unaffected.
  auto buffer = MakeReferenced<eBuffer>(100);
  // The read proves that the worker still serves the first stream after the other one was given
  // up.
  holder->AddRequest(buffer.get(), 1);
  buffer = nullptr;
  ASSERT_TRUE(RunUntil(*control, [&] { return handler_.Count(holder.get(), STREAM_CALLBACK_READ); }));
  EXPECT_EQ(handler_.Of(holder.get()).back().result, RESULT_OK);
  control->CloseStream(holder.get());
  holder = nullptr;
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
}

TEST_F(CfsStreamTest, WaitingStreamStartsWhenAWorkerFreesUp) {
  // The long start timeout keeps the second stream waiting, so it cannot fail before the worker is
  // free.
  auto control = MakeControl(60.0f, 1, 1);
  const std::string key = MakeKey(12);
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("held.res"), MakeData(100, 12)));
  auto holder = AdoptRef(control->OpenStream(&handler_, true, "held.res", key, 0, 0));
  ASSERT_NE(holder, nullptr);
  auto waiting = AdoptRef(control->OpenStream(&handler_, false, "later.res", key, 0, 0));
  ASSERT_NE(waiting, nullptr);
  ASSERT_TRUE(RunUntil(*control, [&] { return handler_.Count(holder.get(), STREAM_CALLBACK_OPENED); }));
  // At least 100 ms in total, about one default period, to give a wrong start the time to show
  // itself.
  for (int i = 0; i < 20; ++i) {
    control->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(handler_.Count(waiting.get(), STREAM_CALLBACK_OPENED), 0u);
  EXPECT_EQ(waiting->GetState(), eStream::INIT);

  // Closing a waiting stream (no worker) works at once; here the holder goes.
  control->CloseStream(holder.get());
  holder = nullptr;
  // With the holder gone its worker has room again, and a pass of the control starts the waiting
  // stream, which then reports a normal open.
  ASSERT_TRUE(RunUntil(*control, [&] { return handler_.Count(waiting.get(), STREAM_CALLBACK_OPENED); }));
  EXPECT_EQ(handler_.Of(waiting.get())[0].result, RESULT_OK);
  control->CloseStream(waiting.get());
  waiting = nullptr;
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
}

TEST_F(CfsStreamTest, ClosingAStreamThatWaitsForAWorker) {
  auto control = MakeControl(60.0f, 1, 1);
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("held.res"), "x"));
  auto holder = AdoptRef(control->OpenStream(&handler_, true, "held.res", MakeKey(13), 0, 0));
  auto waiting = AdoptRef(control->OpenStream(&handler_, true, "held.res", MakeKey(13), 0, 0));
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(waiting, nullptr);
  ASSERT_EQ(waiting->GetState(), eStream::INIT);
  control->CloseStream(waiting.get());
  // Checked without an Update in between: Close takes a stream from INIT straight to CLOSED, as
  // there is no worker to confirm it.
  EXPECT_EQ(waiting->GetState(), eStream::CLOSED);
  ASSERT_TRUE(RunUntil(*control, [&] { return control->GetStreamCount() == 1; }));
  // A stream closed while waiting gets neither an opened event nor a timeout event.
  EXPECT_EQ(handler_.Count(waiting.get(), STREAM_CALLBACK_OPENED), 0u);
  waiting = nullptr;
  control->CloseAll();
  holder = nullptr;
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
}

TEST_F(CfsStreamTest, UpdateRunsItsPassAtMostOncePerPeriod) {
  const float period = 1.0f;
  ScopedPeriod scoped(period);
  auto control = MakeControl();
  const auto first_pass = std::chrono::steady_clock::now();
  // The first call runs its pass at once and starts the period that the rest of the test measures.
  control->Update();
  auto stream = AdoptRef(control->OpenStream(&handler_, true, "missing.res", MakeKey(14), 0, 0));
  ASSERT_NE(stream, nullptr);
  // The worker fails the open; the event waits for the next pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The worker queues the failed opening's event before it sets FAILED, so once this state is seen
  // the event is surely waiting.
  while (stream->GetState() != eStream::FAILED && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(stream->GetState(), eStream::FAILED);
  control->Update();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - first_pass).count();
  // On a slow machine the period may already be over, and delivery would then be right. The check
  // is made only while at least a tenth of the period is left.
  if (elapsed < period * 0.9) {
    EXPECT_TRUE(handler_.events.empty()) << elapsed;
  }
  ASSERT_TRUE(RunUntil(*control, [&] { return !handler_.events.empty(); }));
  const double delivered =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - first_pass).count();
  // The tenth of slack allows for small differences between the two time measurements.
  EXPECT_GE(delivered, period * 0.9);
  control->CloseStream(stream.get());
  stream = nullptr;
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
}

// Between the periodic passes a closed stream is still finished at once: its
// owner waits for it to go. Other streams keep waiting for the next pass.
TEST_F(CfsStreamTest, ClosedStreamGoesAtTheNextUpdateWithinThePeriod) {
  ScopedPeriod scoped(1000.0f);  // no second periodic pass during the test
  auto control = MakeControl();
  control->Update();  // the periodic pass; the next is 1000 s away
  auto kept = AdoptRef(control->OpenStream(&handler_, false, "kept.res", MakeKey(15), 0, 0));
  auto closed = AdoptRef(control->OpenStream(&handler_, false, "closed.res", MakeKey(16), 0, 0));
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(closed, nullptr);
  // The workers open both streams on their own. The Update calls made here deliver nothing, as the
  // period is not over.
  ASSERT_TRUE(RunUntil(*control, [&] {
    return kept->GetState() == eStream::OPENED && closed->GetState() == eStream::OPENED;
  }));
  control->CloseStream(closed.get());
  // The worker moves it from CLOSING to CLOSED.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (closed->GetState() != eStream::CLOSED && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(closed->GetState(), eStream::CLOSED);
  // A single call has to finish the closed stream; a loop would hide a delay.
  control->Update();
  EXPECT_EQ(closed->GetState(), eStream::FINISHED);
  EXPECT_EQ(control->GetStreamCount(), 1u);
  // The open stream's opening event waits for the owner's own dispatch or
  // the next periodic pass.
  EXPECT_EQ(handler_.Count(kept.get(), STREAM_CALLBACK_OPENED), 0u);
  // The owner may fetch the events of one stream itself, without waiting for a pass of the
  // control.
  kept->Dispatch();
  EXPECT_EQ(handler_.Count(kept.get(), STREAM_CALLBACK_OPENED), 1u);
  control->CloseStream(kept.get());
  closed = nullptr;
  kept = nullptr;
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
}

// An owner that blocks on its breaker between its passes is woken by the
// stream's worker for each event and for the end of a close: with a sleep
// of two minutes, each step below returns only through those wake-ups.
TEST_F(CfsStreamTest, TheOwnersBreakerIsBrokenForEventsAndForTheClose) {
  constexpr int64_t kLongMs = 120000;
  // Declared before the control, which is given its address, so the breaker is destroyed after it.
  eThreadBreaker owner(0, 0.0f);  // no period of its own, never bouncing
  auto control = MakeControl();
  control->SetOwnerBreaker(&owner);
  const auto start = std::chrono::steady_clock::now();
  // Sleeps until `done` holds; every return of Sleep is a wake-up.
  auto sleep_until = [&](const std::function<bool()>& done) {
    // The condition is tested before sleeping, so work that is already done costs no sleep. The
    // limit counts from the start of the test, not from each call.
    while (!done() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kLongMs)) {
      owner.Sleep(kLongMs);
    }
    return done();
  };
  auto stream = AdoptRef(control->OpenStream(&handler_, false, "woken.res", MakeKey(17), 0, 4));
  ASSERT_NE(stream, nullptr);
  // The condition dispatches by itself, so no Update is needed and each sleep can end early only
  // through the breaker.
  ASSERT_TRUE(sleep_until([&] {
    stream->Dispatch();
    return handler_.Count(stream.get(), STREAM_CALLBACK_OPENED) == 1;
  }));
  const auto buffer = AdoptRef(MakeBuffer("abcd"));
  stream->AddRequest(buffer.get(), 1);
  ASSERT_TRUE(sleep_until([&] {
    stream->Dispatch();
    return handler_.Count(stream.get(), STREAM_CALLBACK_WRITTEN) == 1;
  }));
  control->CloseStream(stream.get());
  // The worker breaks the owner's sleep after it has set CLOSED. The Update that follows can
  // therefore finish the stream at once.
  ASSERT_TRUE(sleep_until([&] { return stream->GetState() == eStream::CLOSED; }));
  control->Update();
  EXPECT_TRUE(control->IsIdle());
  // All three waits together stayed below one full sleep, so none of them ended by running out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongMs));
  stream = nullptr;
}

TEST_F(CfsStreamTest, ManyStreamsSpreadOverWorkersEachWithItsOwnKey) {
  // Two streams per worker, so ten streams need at least five workers. The 0 given for the thread
  // count does not hold them back.
  auto control = MakeControl(10.0f, 0, 2);
  constexpr int kStreams = 10;
  constexpr uint32_t kSize = 300000;
  std::vector<eReferencedHolder<eStream>> streams;
  std::vector<std::string> plains;
  for (int i = 0; i < kStreams; ++i) {
    plains.push_back(MakeData(kSize, 100 + i));
    streams.push_back(AdoptRef(control->OpenStream(&handler_, false, "m" + std::to_string(i) + ".res",
                                                   MakeKey(static_cast<uint8_t>(100 + i)), 0, kSize)));
    ASSERT_NE(streams.back(), nullptr);
    QueueChunks(streams.back().get(), plains.back(), 50000);
  }
  EXPECT_GE(control->GetManager()->GetThreadCount(), static_cast<size_t>(kStreams / 2));
  ASSERT_TRUE(RunUntil(*control, [&] {
    for (const auto& stream : streams) {
      // 300000 bytes in chunks of 50000 make six writes per stream.
      if (handler_.Count(stream.get(), STREAM_CALLBACK_WRITTEN) != 6) return false;
    }
    return true;
  }));
  control->CloseAll();
  // The events name the streams by address; the streams themselves go now.
  std::vector<const eStream*> ids;
  // Used as plain addresses from here on and not followed. No mark is needed in this test, because
  // all ten streams were alive together and their addresses differ.
  for (const auto& stream : streams) ids.push_back(stream.get());
  streams.clear();
  ASSERT_TRUE(RunUntil(*control, [&] { return control->IsIdle(); }));
  // Workers go with their streams; only a worker started in advance is left.
  for (int id : control->GetManager()->GetThreadIds()) {
    EXPECT_EQ(control->GetManager()->GetObjectCount(id), 0);
  }
  for (int i = 0; i < kStreams; ++i) {
    SCOPED_TRACE(i);
    for (const Event& event : handler_.Of(ids[i])) EXPECT_EQ(event.result, RESULT_OK);
    // Each file is checked against its own key and data, which would uncover workers mixing up
    // coders or buffers between streams.
    EXPECT_TRUE(ReadFile(dir_.Path("m" + std::to_string(i) + ".res")) ==
                ReferenceCipher(MakeKey(static_cast<uint8_t>(100 + i)), plains[i]));
  }
}

TEST_F(CfsStreamTest, StopDuringTransfersJoinsWorkersAndDeliversNothingMore) {
  auto control = MakeControl(10.0f, 4, 2);
  std::vector<eReferencedHolder<eStream>> streams;
  for (int i = 0; i < 6; ++i) {
    streams.push_back(AdoptRef(control->OpenStream(&handler_, false, "s" + std::to_string(i) + ".res",
                                                   MakeKey(static_cast<uint8_t>(i)), 0, 0)));
    ASSERT_NE(streams.back(), nullptr);
    // 2 << 20 bytes make 32 chunks per stream, enough that Stop is likely to come while transfers
    // are still running.
    QueueChunks(streams.back().get(), MakeData(2 << 20, i), kChunk);
  }
  control->Update();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  control->Stop();
  EXPECT_EQ(control->GetManager()->GetThreadCount(), 0u);
  EXPECT_TRUE(control->IsIdle());
  // Counted after Stop, whatever had been delivered by then. The later Update calls must not raise
  // it.
  const size_t delivered = handler_.events.size();
  for (const auto& stream : streams) {
    EXPECT_EQ(stream->GetState(), eStream::FINISHED);
    EXPECT_FALSE(stream->HasCoder());
    // The request queue lives as long as the stream object, so the call is accepted, but no worker
    // steps a finished stream.
    stream->AddRequest(nullptr, 0, 99);  // a late request goes nowhere
  }
  for (int i = 0; i < 3; ++i) control->Update();
  EXPECT_EQ(handler_.events.size(), delivered);
}

TEST_F(CfsStreamTest, DestroyingARunningControlStopsIt) {
  auto control = MakeControl();
  auto stream = AdoptRef(control->OpenStream(&handler_, false, "d.res", MakeKey(20), 0, 0));
  ASSERT_NE(stream, nullptr);
  QueueChunks(stream.get(), MakeData(1 << 20, 20), kChunk);
  stream = nullptr;  // only the control holds it now
  // The destructor must end the worker in the middle of its writes and release the last reference
  // to the stream.
  control.reset();
  // Update was not called, so the events were still queued, and destroying the control must drop
  // them instead of delivering them.
  EXPECT_TRUE(handler_.events.empty());
}

}  // namespace
}  // namespace xCFS
