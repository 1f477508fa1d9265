// The file-share storage and its file streams against the loopback Files
// stand-in (testing/azure_files_standin.sh), which checks every SharedKey
// signature: set-up, shares with quotas, files, copies, upload and
// download, SAS links, streams in order, cancellation at close and Done.
#include "zvk_azure_storage/storage_base.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/utf16.h"
#include "testing/azure_files_standin.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_azure_storage/internal/file_client.h"

namespace xAzure {
namespace {

using zvk_testing::AzureFilesStandIn;

std::wstring W(const std::string& text) { return platform::Utf8ToWide(text); }

// A wrong key that is valid base64.
constexpr const char* kWrongKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

// Counts the requests of the stand-in's log whose line contains `part`.
int CountRequests(const AzureFilesStandIn& files, const std::string& part) {
  int count = 0;
  for (const std::string& line : files.Requests()) count += line.find(part) != std::string::npos;
  return count;
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZVK_REQUIRE_OR_SKIP(files_.IsRunning(), "azure_files_standin.sh: " + files_.Error());
    storage_ = MakeReferenced<xSync::eStorage>();
    ASSERT_TRUE(storage_->InitByConnectionString(W(files_.ConnectionString())));
    share_ = W("share" + std::to_string(++shares_) + "-" + std::to_string(getpid()));
    files_.SetSwitches("{}");
  }
  void TearDown() override {
    if (storage_) {
      static_cast<void>(storage_->DeleteShare(share_));
      storage_->Done();
    }
  }
  eReferencedHolder<eBuffer> Buffer(const std::string& bytes) {
    eReferencedHolder<eBuffer> buffer = MakeReferenced<eBuffer>();
    buffer->Reserve(static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer->Block().Data(), bytes.data(), bytes.size());
    return buffer;
  }
  static std::string Text(eBuffer* buffer, unsigned size) {
    return std::string(reinterpret_cast<const char*>(buffer->Block().Data()), size);
  }

  const AzureFilesStandIn& files_ = AzureFilesStandIn::Shared();
  eReferencedHolder<xSync::eStorage> storage_;
  std::wstring share_;
  static inline int shares_ = 0;
};

TEST_F(StorageTest, SetUpFailuresAndTheirCleanDone) {
  struct Case {
    const char* name;
    std::string connection;
    bool request_made;
  };
  const Case cases[] = {
      {"wrong key", files_.ConnectionString(kWrongKey), true},
      {"key that is not base64", files_.ConnectionString("not*base64"), false},
      {"no file endpoint", "UseDevelopmentStorage=true", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvk_testing::ConsoleCapture console;
    files_.ClearRequests();
    auto storage = MakeReferenced<xSync::eStorage>();
    EXPECT_FALSE(storage->InitByConnectionString(W(c.connection)));
    EXPECT_EQ(console.Count("Azure Storage exception: "), 1);
    EXPECT_EQ(CountRequests(files_, "dummy"), c.request_made ? 1 : 0);
    // Nothing runs before a successful set-up, and Done is clean.
    bool exists = true;
    EXPECT_FALSE(storage->FileExists(share_, L"f", exists));
    EXPECT_TRUE(exists);  // untouched
    EXPECT_EQ(storage->OpenFileStream(share_, L"f", 0, 0, "", 0), nullptr);
    storage->Done();
  }
  // Init with name and key is checked before anything is formatted.
  zvk_testing::ConsoleCapture console;
  auto storage = MakeReferenced<xSync::eStorage>();
  EXPECT_FALSE(storage->Init(L"devstoreaccount1;FileEndpoint=http://x", W(kWrongKey)));
  EXPECT_EQ(console.Count("Azure Storage exception: "), 1);
  storage->Done();
  // A second set-up is refused.
  EXPECT_FALSE(storage_->InitByConnectionString(W(files_.ConnectionString())));
}

TEST_F(StorageTest, SharesGetClampedQuotas) {
  struct Case {
    uint64_t quota;
    const char* stored;
  };
  for (const Case& c : {Case{0, "1"}, Case{9000, "5120"}, Case{7, "7"}}) {
    SCOPED_TRACE(c.quota);
    std::promise<uint64_t> reported;
    static_cast<void>(static_cast<eStorageBase&>(*storage_)
                          .CreateShare(share_, c.quota, [&](bool ok, const std::wstring&,
                                                            uint64_t quota) {
                            EXPECT_TRUE(ok);
                            reported.set_value(quota);
                          }));
    EXPECT_EQ(reported.get_future().get(), c.quota);  // as passed, not clamped
    eStorageAccount account;
    std::string error;
    ASSERT_TRUE(ParseConnectionString(files_.ConnectionString(), account, error));
    eFileClient client(account);
    uint64_t quota = 0;
    ASSERT_TRUE(client.ShareExists(platform::WideToUtf8(share_), &quota));
    EXPECT_EQ(std::to_string(quota), c.stored);
  }
  files_.ClearRequests();
  ASSERT_TRUE(storage_->CreateShare(share_, 7));  // same quota: the check only
  EXPECT_EQ(files_.Requests().size(), 1u);
  bool deleted = false;
  ASSERT_TRUE(storage_->DeleteShareIfExists(share_, deleted));
  EXPECT_TRUE(deleted);
  ASSERT_TRUE(storage_->DeleteShareIfExists(share_, deleted));
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(storage_->DeleteShare(share_));  // missing: no failure
}

TEST_F(StorageTest, FilesAreCreatedResizedSizedAndDeleted) {
  ASSERT_TRUE(storage_->CreateShare(share_, 1));
  bool exists = true;
  uint32_t length = 99;
  ASSERT_TRUE(storage_->ResizeFile(share_, L"f", 10));  // missing: stays missing
  ASSERT_TRUE(storage_->FileExists(share_, L"f", exists));
  EXPECT_FALSE(exists);
  ASSERT_TRUE(storage_->GetFileSize(share_, L"f", length));
  EXPECT_EQ(length, 0u);
  ASSERT_TRUE(storage_->CreateFile(share_, L"f", 100));
  files_.ClearRequests();
  ASSERT_TRUE(storage_->CreateFile(share_, L"f", 100));  // same length: the check only
  EXPECT_EQ(files_.Requests().size(), 1u);
  ASSERT_TRUE(storage_->ResizeFile(share_, L"f", 40));
  ASSERT_TRUE(storage_->GetFileSize(share_, L"f", length));
  EXPECT_EQ(length, 40u);
  ASSERT_TRUE(storage_->DeleteFile(share_, L"f"));
  ASSERT_TRUE(storage_->FileExists(share_, L"f", exists));
  EXPECT_FALSE(exists);
  EXPECT_TRUE(storage_->DeleteFile(share_, L"f"));  // missing: no failure
}

TEST_F(StorageTest, RefusedNamesFailWithoutARequest) {
  ASSERT_TRUE(storage_->CreateShare(share_, 1));
  for (const wchar_t* name : {L"", L".", L"..", L"a/b", L"a\\b", L"../x"}) {
    SCOPED_TRACE(platform::WideToUtf8(name));
    zvk_testing::ConsoleCapture console;
    files_.ClearRequests();
    bool exists = true;
    EXPECT_FALSE(storage_->FileExists(share_, name, exists));
    EXPECT_FALSE(storage_->CreateFile(share_, name, 1));
    EXPECT_FALSE(storage_->CreateShare(name, 1));
    EXPECT_EQ(console.Count("Azure Storage exception: "), 3);
    EXPECT_TRUE(files_.Requests().empty());
  }
  // Other characters are encoded into their one segment.
  ASSERT_TRUE(storage_->CreateFile(share_, L"a b?c#d%e\u00e9", 3));
  bool exists = false;
  ASSERT_TRUE(storage_->FileExists(share_, L"a b?c#d%e\u00e9", exists));
  EXPECT_TRUE(exists);
}

TEST_F(StorageTest, CopiesAreFollowedToTheirEnd) {
  ASSERT_TRUE(storage_->CreateShare(share_, 1));
  zvk_testing::ConsoleCapture console;
  // A missing source is a failure, and nothing is made.
  EXPECT_FALSE(storage_->CopyFile(share_, L"none", share_, L"t"));
  bool exists = true;
  ASSERT_TRUE(storage_->FileExists(share_, L"t", exists));
  EXPECT_FALSE(exists);
  // An empty source: the target is made (or cut) to length 0, no copy request.
  ASSERT_TRUE(storage_->CreateFile(share_, L"empty", 0));
  ASSERT_TRUE(storage_->CreateFile(share_, L"t100", 100));
  files_.ClearRequests();
  ASSERT_TRUE(storage_->CopyFile(share_, L"empty", share_, L"t"));
  ASSERT_TRUE(storage_->CopyFile(share_, L"empty", share_, L"t100"));
  uint32_t length = 1;
  ASSERT_TRUE(storage_->GetFileSize(share_, L"t100", length));
  EXPECT_EQ(length, 0u);
  ASSERT_TRUE(storage_->GetFileSize(share_, L"t", length));
  EXPECT_EQ(length, 0u);
  for (const std::string& line : files_.Requests()) {
    EXPECT_EQ(line.find("copy"), std::string::npos) << line;
  }
  // A copy that stays pending a while succeeds once it has finished, with
  // the source's bytes; one that fails is reported.
  ASSERT_TRUE(storage_->CreateFile(share_, L"src", 5));
  {
    auto stream = AdoptRef(storage_->OpenFileStream(share_, L"src", 0, 0, "", 0));
    ASSERT_TRUE(stream);
    auto bytes = Buffer("hello");
    ASSERT_TRUE(stream->Write(bytes.get(), 5));
    storage_->CloseFileStream(stream.get());
  }
  files_.SetSwitches(R"({"copy_polls": 3})");
  ASSERT_TRUE(storage_->CopyFile(share_, L"src", share_, L"dst"));
  EXPECT_GE(CountRequests(files_, "HEAD"), 3);
  zvk_testing::TempDir dir;
  ASSERT_TRUE(storage_->DownloadFile(share_, L"dst", W(dir.Path("dst"))));
  EXPECT_EQ(zvk_testing::ReadFile(dir.Path("dst")), "hello");
  files_.SetSwitches(R"({"copy_fail": true})");
  const int before = console.Count("Azure Storage exception: ");
  EXPECT_FALSE(storage_->CopyFile(share_, L"src", share_, L"dst2"));
  EXPECT_EQ(console.Count("the copy ended \"failed\""), 1);
  EXPECT_EQ(console.Count("Azure Storage exception: "), before + 1);
}

TEST_F(StorageTest, UploadDownloadAndSasLinks) {
  ASSERT_TRUE(storage_->CreateShare(share_, 1));
  zvk_testing::TempDir dir;
  std::string content(5 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("in"), content));
  ASSERT_TRUE(storage_->UploadFile(share_, L"up", W(dir.Path("in"))));
  // A shorter upload over it leaves no stale bytes.
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("short"), "short"));
  ASSERT_TRUE(storage_->UploadFile(share_, L"up2", W(dir.Path("in"))));
  ASSERT_TRUE(storage_->UploadFile(share_, L"up2", W(dir.Path("short"))));
  ASSERT_TRUE(storage_->DownloadFile(share_, L"up", W(dir.Path("out"))));
  EXPECT_EQ(zvk_testing::ReadFile(dir.Path("out")), content);
  ASSERT_TRUE(storage_->DownloadFile(share_, L"up2", W(dir.Path("out2"))));
  EXPECT_EQ(zvk_testing::ReadFile(dir.Path("out2")), "short");
  {
    zvk_testing::ConsoleCapture console;
    EXPECT_FALSE(storage_->UploadFile(share_, L"x", W(dir.Path("missing"))));
    EXPECT_FALSE(storage_->DownloadFile(share_, L"missing", W(dir.Path("o3"))));
    EXPECT_EQ(console.Count("Azure Storage exception: "), 2);
  }
  std::wstring uri;
  std::wstring token;
  std::wstring link;
  files_.ClearRequests();
  ASSERT_TRUE(storage_->GetFileUri(share_, L"no such file", uri));  // no request
  EXPECT_TRUE(files_.Requests().empty());
  EXPECT_EQ(platform::WideToUtf8(uri),
            files_.FileEndpoint() + "/" + platform::WideToUtf8(share_) + "/no%20such%20file");
  ASSERT_TRUE(storage_->GetFileSAS(share_, L"up", 0, token));
  ASSERT_TRUE(storage_->GetFileSASUri(share_, L"up", 0, link));
  ASSERT_TRUE(storage_->GetFileUri(share_, L"up", uri));
  const std::string text = platform::WideToUtf8(token);
  EXPECT_NE(text.find("sp=r&"), std::string::npos) << text;
  EXPECT_NE(text.find("sr=f&"), std::string::npos) << text;
  EXPECT_EQ(platform::WideToUtf8(link).rfind(platform::WideToUtf8(uri) + "?sv=", 0), 0u);
}

// A download that fails leaves the file it was to replace as it was, and no
// partial copy beside it (every range read is dropped unanswered, also when
// tried again); one that succeeds replaces the file whole.
TEST_F(StorageTest, AFailedDownloadKeepsTheEarlierFile) {
  ASSERT_TRUE(storage_->CreateShare(share_, 1));
  zvk_testing::TempDir dir;
  const std::string content(5 * 1024 * 1024 + 3, 'n');  // two range reads
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("in"), content));
  ASSERT_TRUE(storage_->UploadFile(share_, L"file", W(dir.Path("in"))));
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("kept"), "the earlier content"));
  zvk_testing::SettingScope<int> delay(g_retryDelayMs, 20);
  files_.SetSwitches(R"({"drop": {"GET": 1000}})");
  {
    zvk_testing::ConsoleCapture console;
    EXPECT_FALSE(storage_->DownloadFile(share_, L"file", W(dir.Path("kept"))));
    EXPECT_FALSE(storage_->DownloadFile(share_, L"file", W(dir.Path("new"))));
  }
  files_.SetSwitches("{}");
  EXPECT_EQ(zvk_testing::ReadFile(dir.Path("kept")), "the earlier content");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in", "kept"}));
  ASSERT_TRUE(storage_->DownloadFile(share_, L"file", W(dir.Path("kept"))));
  EXPECT_TRUE(zvk_testing::ReadFile(dir.Path("kept")) == content);  // 5 MiB: not printed
}

TEST_F(StorageTest, SyncStreamWritesReadsSeeksAndRefusesOverruns) {
  zvk_testing::ConsoleCapture console;
  auto stream = AdoptRef(storage_->OpenFileStream(share_, L"s", 0, 0, "", 0));
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->IsMode0());
  EXPECT_FALSE(stream->IsMode1());
  EXPECT_EQ(storage_->GetOpenStreamCount(), 1u);
  ASSERT_TRUE(stream->SetSize(10));  // makes the share and the file
  auto data = Buffer("0123456789");
  ASSERT_TRUE(stream->Write(data.get(), 4));
  auto rest = Buffer("456789");
  ASSERT_TRUE(stream->Write(rest.get(), 6));
  ASSERT_TRUE(stream->Seek(9));
  auto past = Buffer("xy");
  EXPECT_FALSE(stream->Write(past.get(), 2));  // beyond the file's length: refused
  ASSERT_TRUE(stream->Seek(0));
  auto in = Buffer("");
  unsigned got = 0;
  ASSERT_TRUE(stream->Read(in.get(), 4, got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(Text(in.get(), 4), "0123");
  // Seeking to the end succeeds, one past it fails without a warning.
  const int warnings = console.Count("Azure Storage exception");
  EXPECT_TRUE(stream->Seek(10));
  EXPECT_FALSE(stream->Seek(11));
  EXPECT_EQ(console.Count("Azure Storage exception"), warnings);
  // A read at the end delivers nothing; one across it what is there.
  ASSERT_TRUE(stream->Read(in.get(), 4, got));
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(stream->Seek(8));
  ASSERT_TRUE(stream->Read(in.get(), 4, got));
  EXPECT_EQ(got, 2u);
  // A count beyond the buffer and a write of 0 bytes fail without a request.
  files_.ClearRequests();
  auto small = Buffer("ab");
  EXPECT_FALSE(stream->Write(small.get(), 3));
  EXPECT_FALSE(stream->Write(small.get(), 0));
  EXPECT_TRUE(files_.Requests().empty());
  storage_->CloseFileStream(stream.get());
  EXPECT_EQ(storage_->GetOpenStreamCount(), 0u);
  // Closed: operations are not run.
  EXPECT_FALSE(stream->Seek(0));
}

// A cryptor that refuses to begin.
class eRefusingCryptor : public eCryptorDefault {
 public:
  [[nodiscard]] bool Begin(uint32_t, const std::string&, uint32_t) override { return false; }
};

class eRefusingStorage : public xSync::eStorage {
 public:
  std::shared_ptr<iCryptor> CreateCryptor() override {
    return std::make_shared<eRefusingCryptor>();
  }
};

TEST_F(StorageTest, AStreamThatCannotOpenIsDroppedAndGivesItsBufferBack) {
  zvk_testing::ConsoleCapture console;
  auto storage = MakeReferenced<eRefusingStorage>();
  ASSERT_TRUE(storage->InitByConnectionString(W(files_.ConnectionString())));
  files_.ClearRequests();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(storage->OpenFileStream(share_, L"f", 0, 0, "", 0), nullptr);
  }
  EXPECT_EQ(console.Count("[eStorageBase] eFileStreamBase has not initialized"), 3);
  EXPECT_EQ(storage->GetOpenStreamCount(), 0u);
  EXPECT_FALSE(storage->HasBuffersInUse());
  EXPECT_TRUE(files_.Requests().empty());
  // A refused name fails the open too; the default cryptor then opens fine.
  EXPECT_EQ(storage_->OpenFileStream(share_, L"a/b", 0, 0, "", 0), nullptr);
  EXPECT_FALSE(storage_->HasBuffersInUse());
  auto stream = AdoptRef(storage_->OpenFileStream(share_, L"f", 0, 0, "", 0));
  EXPECT_TRUE(stream);
  EXPECT_TRUE(storage_->HasBuffersInUse());
  storage_->CloseFileStream(stream.get());
  EXPECT_FALSE(storage_->HasBuffersInUse());
  storage->Done();
}

TEST_F(StorageTest, SizesAndPositionsAt4GiBFailInsteadOfWrapping) {
  ASSERT_TRUE(storage_->CreateShare(share_, 1));
  eStorageAccount account;
  std::string error;
  ASSERT_TRUE(ParseConnectionString(files_.ConnectionString(), account, error));
  eFileClient client(account);
  client.CreateFile(platform::WideToUtf8(share_), "big", 5ull << 30);  // 5 GiB
  zvk_testing::ConsoleCapture console;
  uint32_t length = 7;
  EXPECT_FALSE(storage_->GetFileSize(share_, L"big", length));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(console.Count("4 GiB"), 1);
  auto stream = AdoptRef(storage_->OpenFileStream(share_, L"big", 0, 0, "", 0));
  ASSERT_TRUE(stream);
  // Every 32-bit position lies inside the file; the last bytes can be read
  // and written, but nothing may reach past 4 GiB - 1.
  ASSERT_TRUE(stream->Seek(0xFFFFFFFEu));
  auto two = Buffer("zz");
  EXPECT_FALSE(stream->Write(two.get(), 2));
  EXPECT_EQ(console.Count("would reach 4 GiB"), 1);
  auto one = Buffer("z");
  EXPECT_TRUE(stream->Write(one.get(), 1));
  ASSERT_TRUE(stream->Seek(0xFFFFFFFEu));
  unsigned got = 0;
  EXPECT_FALSE(stream->Read(two.get(), 2, got));
  EXPECT_TRUE(stream->Read(one.get(), 1, got));
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(Text(one.get(), 1), "z");
  storage_->CloseFileStream(stream.get());
}

TEST_F(StorageTest, AsyncStreamRunsWritesInOrderAndCloseCancelsQueuedSteps) {
  auto async = MakeReferenced<xAsync::eStorage>();
  ASSERT_TRUE(async->InitByConnectionString(W(files_.ConnectionString())));
  xAsync::iFileStream* stream = async->OpenFileStream(share_, L"a", 1, 0, "", 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->IsMode1());
  std::mutex mutex;
  std::vector<std::string> order;
  std::promise<void> sized;
  stream->SetSize(9, [&](bool ok, unsigned size) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(size, 9u);
    sized.set_value();
  });
  sized.get_future().wait();
  std::atomic<int> done{0};
  for (const char* part : {"abc", "def", "ghi"}) {
    auto buffer = Buffer(part);
    stream->Write(buffer.get(), 3, [&, part](bool ok, eBuffer* b, unsigned count) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(count, 3u);
      EXPECT_EQ(Text(b, 3), part);
      std::lock_guard<std::mutex> guard(mutex);
      order.push_back(part);
      ++done;
    });
  }  // the callers' buffers go; the steps keep theirs
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return done == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"abc", "def", "ghi"}));
  // A throwing callback does not stop the steps behind it.
  std::promise<bool> after;
  stream->Seek(0, [](bool, unsigned) { throw std::runtime_error("callback failure"); });
  auto in = Buffer("");
  stream->Read(in.get(), 9, [&](bool ok, eBuffer* b, unsigned, unsigned produced) {
    after.set_value(ok && produced == 9 && Text(b, 9) == "abcdefghi");
  });
  EXPECT_TRUE(after.get_future().get());
  // Close while a step runs: the queued ones never call back.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first_called{false};
  std::atomic<int> late{0};
  std::atomic<bool> entered{false};
  stream->Seek(0, [&](bool, unsigned) {
    entered = true;
    released.wait();
    first_called = true;
  });
  for (int i = 0; i < 3; ++i) stream->Seek(0, [&](bool, unsigned) { ++late; });
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return entered.load(); }));
  std::thread closer([&] { async->CloseFileStream(stream); });
  // The running step is let go once the close has cancelled the stream's chain.
  ASSERT_TRUE(zvk_testing::WaitUntil(
      [&] { return dynamic_cast<eFileStreamBase*>(stream)->IsClosed(); }));
  release.set_value();
  closer.join();
  EXPECT_TRUE(first_called);
  EXPECT_EQ(late, 0);
  stream->Seek(0, [&](bool, unsigned) { ++late; });
  stream->Release();
  async->Done();
  EXPECT_EQ(late, 0);
}

TEST_F(StorageTest, DoneCancelsQueuedOperationsAndClosesStreams) {
  auto async = MakeReferenced<xAsync::eStorage>();
  ASSERT_TRUE(async->InitByConnectionString(W(files_.ConnectionString())));
  xAsync::iFileStream* stream = async->OpenFileStream(share_, L"d", 0, 0, "", 0);
  ASSERT_NE(stream, nullptr);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> entered{false};
  std::atomic<bool> running_called{false};
  std::atomic<int> late{0};
  static_cast<void>(async->CreateShare(share_, 1, [&](bool, const std::wstring&, uint64_t) {
    entered = true;
    released.wait();
    running_called = true;
  }));
  for (int i = 0; i < 3; ++i) {
    static_cast<void>(async->FileExists(share_, L"d", [&](bool, const std::wstring&,
                                                          const std::wstring&, bool) { ++late; }));
  }
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return entered.load(); }));
  std::thread done([&] { async->Done(); });
  // The running operation is let go once Done has cancelled the chain.
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return async->IsClosed(); }));
  release.set_value();
  done.join();
  EXPECT_TRUE(running_called);
  EXPECT_EQ(late, 0);
  EXPECT_EQ(async->GetOpenStreamCount(), 0u);
  stream->Release();
  // After Done nothing runs: a synchronous call returns false and leaves
  // its out parameter alone.
  auto sync = MakeReferenced<xSync::eStorage>();
  ASSERT_TRUE(sync->InitByConnectionString(W(files_.ConnectionString())));
  sync->Done();
  files_.ClearRequests();
  bool exists = true;
  EXPECT_FALSE(sync->FileExists(share_, L"d", exists));
  EXPECT_TRUE(exists);
  EXPECT_TRUE(files_.Requests().empty());
}

}  // namespace
}  // namespace xAzure

namespace xAzure {
namespace {

// A transient refusal (503) is tried again after a short wait, each try
// signed afresh: two refusals and then the answer make one success after
// three requests; past the bound the last refusal is the result.
TEST(StorageRetry, TransientRefusalsAreTriedAgainUpToTheBound) {
  const AzureFilesStandIn& files = AzureFilesStandIn::Shared();
  ZVK_REQUIRE_OR_SKIP(files.IsRunning(), "azure_files_standin.sh: " + files.Error());
  eStorageAccount account;
  std::string error;
  ASSERT_TRUE(ParseConnectionString(files.ConnectionString(), account, error)) << error;
  eFileClient client(account);
  zvk_testing::SettingScope<int> delay(g_retryDelayMs, 20);
  const std::string share = "retry-" + std::to_string(getpid());
  struct eCase {
    const char* name;
    int busy;
    int retries;
    bool answered;
    int requests;
  };
  const eCase cases[] = {
      {"two refusals, three tries", 2, 3, true, 3},
      {"two refusals, two tries", 2, 1, false, 2},
      {"no retry", 1, 0, false, 1},
      {"no refusal", 0, 3, true, 1},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    zvk_testing::SettingScope<int> retries(g_retryCount, c.retries);
    files.SetSwitches("{\"busy\": " + std::to_string(c.busy) + "}");
    files.ClearRequests();
    if (c.answered) {
      EXPECT_FALSE(client.ShareExists(share, nullptr));  // a GET: 404 in the end
    } else {
      try {
        static_cast<void>(client.ShareExists(share, nullptr));
        ADD_FAILURE() << "no failure";
      } catch (const eStorageException& e) {
        EXPECT_EQ(e.status(), 503);
        EXPECT_EQ(e.code(), "ServerBusy");
      }
    }
    EXPECT_EQ(static_cast<int>(files.Requests().size()), c.requests);
  }
  // A PUT and a DELETE set one state however often they run: tried again
  // as well.
  zvk_testing::SettingScope<int> retries(g_retryCount, 3);
  files.SetSwitches(R"({"busy": 2})");
  client.CreateShare(share, 1);
  files.SetSwitches(R"({"busy": 1})");
  EXPECT_TRUE(client.DeleteShareIfExists(share));
  files.SetSwitches("{}");
  EXPECT_FALSE(client.ShareExists(share, nullptr));
}

}  // namespace
}  // namespace xAzure

namespace xAzure {
namespace {

// An answer whose body never ends is read only up to its cap and then cut
// off: a range read keeps what it asked for, any other read fails; nothing
// waits for the end of the body.
TEST(StorageBodies, AnEndlessBodyIsCutAtItsCap) {
  const AzureFilesStandIn& files = AzureFilesStandIn::Shared();
  ZVK_REQUIRE_OR_SKIP(files.IsRunning(), "azure_files_standin.sh: " + files.Error());
  eStorageAccount account;
  std::string error;
  ASSERT_TRUE(ParseConnectionString(files.ConnectionString(), account, error)) << error;
  eFileClient client(account);
  for (const char* kind : {"chunked", "length"}) {
    SCOPED_TRACE(kind);
    files.SetSwitches(std::string("{\"endless\": \"") + kind + "\"}");
    std::vector<uint8_t> out(1000, 0);
    EXPECT_EQ(client.GetRange("any", "file", 0, 1000, out.data()), 1000u);
    EXPECT_EQ(out[999], 'x');
    EXPECT_THROW(static_cast<void>(client.ShareExists("any", nullptr)), std::runtime_error);
  }
  files.SetSwitches("{}");
}

}  // namespace
}  // namespace xAzure
