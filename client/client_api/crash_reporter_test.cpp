// The crash reporter inside the running library, sending to the crash
// collector of the local service on loopback: reports handed in, folders
// left from an earlier run, a collector restart in the middle of an upload,
// an archive that cannot be deleted, a real crash of a forked child, and the
// logs a report carries after a registration and a login.
#include "client_api/internal/crash_reporter.h"

#include "client_api/internal/crash_report_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client_api/client_api_entry.h"
#include "client_api/client_api_settings.h"
#include "local_service/local_service.h"
#include "testing/sanitizers.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "crash_gatherer/crash_gatherer.h"
#include "zvk_base/error.h"
#include "zvk_base/thread.h"

namespace xClientAPI {
namespace {

namespace fs = std::filesystem;

using client_api_test::CollectorReports;
using client_api_test::CountEntries;
using client_api_test::RandomBytes;

// Near null but not null: the sanitizers would end the process themselves
// on a null pointer, before the fault.
int* volatile g_bad = reinterpret_cast<int*>(static_cast<uintptr_t>(8));

// Sets or clears the immutable flag; false when the file system or the
// process's rights do not allow it.
bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

class CrashReporterTest : public ::testing::Test {
 protected:
  void SetUp() override { options_.dataFolder = dir_.Path("service"); }
  void TearDown() override {
    StopLibrary();
    service_.reset();
    for (const std::string& path : immutable_) static_cast<void>(SetImmutable(path, false));
    g_addressesCG.Reset();
  }

  void StartService() {
    service_ = std::make_unique<xLocalService::eLocalService>(options_);
    ASSERT_TRUE(service_->Start());
    // A restarted service listens where the first one did.
    options_.crashCollectorAddress = service_->GetCrashCollectorAddress();
    collector_address_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        "client_api_client_report_controlAddressCG", service_->GetCrashCollectorAddress());
    g_addressesCG.Reset();
  }
  void StartLibrary(const std::string& version = "1.0") {
    std::error_code ec;
    fs::create_directories(Folder(), ec);
    ASSERT_EQ(xRD::LibraryInit(Folder(), 1, version, core_), 0);
    ASSERT_TRUE(zvk_testing::WaitUntil([&] { return core_->IsInitialized(); }));
  }
  void StopLibrary() {
    if (core_ != nullptr) xRD::LibraryDone(core_);
    core_ = nullptr;
  }

  std::string Folder() const { return dir_.Path("lib"); }
  std::string Ready() const { return Folder() + "/crashes/ready"; }
  std::string Prepare() const { return Folder() + "/crashes/prepare"; }

  std::map<int64_t, std::string> Reports() const { return CollectorReports(*service_, "").Get(); }
  bool WaitForReports(size_t count) { return CollectorReports(*service_, "").WaitFor(count); }
  std::map<std::string, std::string> Unpack(const std::string& report) {
    const std::string work = dir_.Path("unpack" + std::to_string(++unpacked_));
    fs::create_directories(work);
    return CollectorReports(*service_, work).Unpack(report);
  }
  static const std::string* Find(const std::map<std::string, std::string>& files,
                                 const std::string& name) {
    return CollectorReports::Find(files, name);
  }

  zvk_testing::SettingScope<float> reconnect_{
      "transport_crash_gatherer_transportServerReconnectPeriod", 0.2f};
  zvk_testing::TempDir dir_;
  xLocalService::eLocalServiceOptions options_;
  std::unique_ptr<xLocalService::eLocalService> service_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> collector_address_;
  xRD::iCore* core_ = nullptr;
  std::vector<std::string> immutable_;
  int unpacked_ = 0;
};

// Crash folders that cannot be made keep the core from getting initialized:
// it takes neither clients nor crash reports.
TEST_F(CrashReporterTest, CrashFoldersThatCannotBeMadeFailTheStart) {
  ASSERT_TRUE(fs::create_directories(Folder()));
  ASSERT_TRUE(zvk_testing::WriteFile(Folder() + "/crashes", "a file where the folder belongs"));
  ASSERT_EQ(xRD::LibraryInit(Folder(), 1, "1.0", core_), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil(
      [&] { return core_->GetState() == xRD::CORE_STATE_INIT_FAILED; }));
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("app.dmp"), "dump"));
  EXPECT_EQ(core_->ReportCrash(dir_.Path("app.dmp"), ""), -6);
  EXPECT_TRUE(fs::exists(dir_.Path("app.dmp")));
}

// Two dumps handed in one after the other, one of them on another file
// system: prepared folders, archives, reports at the collector, each with
// the dump and the description; nothing is left in the crash folders and the
// dumps are gone from where they were. (The log folder's copy is checked by
// crash_report_secrets_test, in a process of its own: the log channels
// write only during the first library run of a process.)
TEST_F(CrashReporterTest, HandedInDumpsBecomeReportsAtTheCollector) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(StartLibrary("2.5.0.17"));
  EXPECT_EQ(core_->ReportCrash(dir_.Path("missing.dmp"), "x"), -5);
  EXPECT_EQ(core_->ReportCrash(dir_.path(), "a folder is no dump"), -4);
  EXPECT_EQ(CountEntries(Prepare()), 0u);

  const std::string near_dump = dir_.Path("near.dmp");
  const std::string dump_bytes = RandomBytes(100000);
  ASSERT_TRUE(zvk_testing::WriteFile(near_dump, dump_bytes));
  // /dev/shm is a file system of its own (tmpfs) on Linux: the move copies.
  std::string far_dump = dir_.Path("far.dmp");
  struct stat shm {}, tmp {};
  if (::stat("/dev/shm", &shm) == 0 && ::stat(dir_.path().c_str(), &tmp) == 0 &&
      shm.st_dev != tmp.st_dev && ::access("/dev/shm", W_OK) == 0) {
    far_dump = "/dev/shm/zvk_crash_" + std::to_string(::getpid()) + "_far.dmp";
  }
  ASSERT_TRUE(zvk_testing::WriteFile(far_dump, "far dump\n"));

  // A dump whose name is that of the description keeps its bytes.
  ASSERT_TRUE(fs::create_directories(dir_.Path("odd")));
  const std::string odd_dump = dir_.Path("odd/desc.txt");
  ASSERT_TRUE(zvk_testing::WriteFile(odd_dump, "odd dump"));

  ASSERT_EQ(core_->ReportCrash(near_dump, "it broke \xE2\x80\x94 twice\n"), 0);
  ASSERT_EQ(core_->ReportCrash(far_dump, ""), 0);
  ASSERT_EQ(core_->ReportCrash(odd_dump, "odd"), 0);
  ASSERT_TRUE(WaitForReports(3));
  ASSERT_TRUE(zvk_testing::WaitUntil(
      [&] { return CountEntries(Ready()) == 0 && CountEntries(Prepare()) == 0; }));
  EXPECT_FALSE(fs::exists(near_dump));
  EXPECT_FALSE(fs::exists(far_dump));
  EXPECT_FALSE(fs::exists(odd_dump));

  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  std::map<std::string, std::string> descriptions;  // dump name -> description
  for (const auto& [id, bytes] : reports) {
    const auto files = Unpack(bytes);
    const std::string* desc = Find(files, "desc.txt");
    ASSERT_NE(desc, nullptr);
    if (const std::string* dump = Find(files, "near.dmp")) {
      EXPECT_TRUE(*dump == dump_bytes);
      descriptions["near"] = *desc;
    }
    if (const std::string* dump = Find(files, "far.dmp")) {
      EXPECT_EQ(*dump, "far dump\n");
      descriptions["far"] = *desc;
    }
    if (const std::string* dump = Find(files, "dump_desc.txt")) {
      EXPECT_EQ(*dump, "odd dump");
      descriptions["odd"] = *desc;
    }
    xLocalService::eCrashReportInfo info;
    ASSERT_TRUE(service_->GetCrashCollector().ReadReportInfo(id, info));
    EXPECT_EQ(info.moduleType, 301);
    // The version the library was started with.
    EXPECT_EQ(info.moduleVersion, "2.5.0.17");
    EXPECT_TRUE(info.moduleInfo.empty());
    EXPECT_NE(info.systemInfo.find("system_info"), std::string::npos);
  }
  EXPECT_EQ(descriptions["near"], "it broke \xE2\x80\x94 twice\n");
  EXPECT_EQ(descriptions["far"], "");
  EXPECT_EQ(descriptions["odd"], "odd");
  EXPECT_EQ(descriptions.size(), 3u);
}

// A library started without a version reports the version setting: its
// default first, then the value a settings file would give, read when the
// report is sent.
TEST_F(CrashReporterTest, WithoutALibraryVersionTheVersionSettingIsSent) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(StartLibrary(""));
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("first.dmp"), "first"));
  ASSERT_EQ(core_->ReportCrash(dir_.Path("first.dmp"), ""), 0);
  ASSERT_TRUE(WaitForReports(1));
  {
    zvk_testing::SettingScope<std::string> version("client_api_crash_report_moduleVersion",
                                                   "3.1.4.1");
    ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("second.dmp"), "second"));
    ASSERT_EQ(core_->ReportCrash(dir_.Path("second.dmp"), ""), 0);
    ASSERT_TRUE(WaitForReports(2));
  }
  std::map<std::string, std::string> versions;  // dump name -> module version
  for (const auto& [id, bytes] : Reports()) {
    const auto files = Unpack(bytes);
    xLocalService::eCrashReportInfo info;
    ASSERT_TRUE(service_->GetCrashCollector().ReadReportInfo(id, info));
    if (Find(files, "first.dmp") != nullptr) versions["first"] = info.moduleVersion;
    if (Find(files, "second.dmp") != nullptr) versions["second"] = info.moduleVersion;
  }
  EXPECT_EQ(versions["first"], "1.4.100.20");
  EXPECT_EQ(versions["second"], "3.1.4.1");
  EXPECT_EQ(versions.size(), 2u);
}

// Folders left by an earlier run: two prepared reports are archived and
// sent at start, beside two archives already in the ready folder, one of
// exactly twice the chunk size (chunks 0 and 1, then the finish) and an
// empty one (start and finish only).
TEST_F(CrashReporterTest, WhatAnEarlierRunLeftIsSentAtStart) {
  zvk_testing::SettingScope<int> chunk("client_api_crash_report_actionMaxChunkSize", 1000);
  ASSERT_TRUE(fs::create_directories(Prepare() + "/111"));
  ASSERT_TRUE(fs::create_directories(Prepare() + "/222"));
  ASSERT_TRUE(fs::create_directories(Ready()));
  ASSERT_TRUE(zvk_testing::WriteFile(Prepare() + "/111/one.dmp", "first"));
  ASSERT_TRUE(zvk_testing::WriteFile(Prepare() + "/222/two.dmp", "second"));
  const std::string two_chunks = RandomBytes(2000);
  ASSERT_TRUE(zvk_testing::WriteFile(Ready() + "/333.zip", two_chunks));
  ASSERT_TRUE(zvk_testing::WriteFile(Ready() + "/444.zip", ""));
  // Not an archive by its name: never sent.
  ASSERT_TRUE(zvk_testing::WriteFile(Ready() + "/notes.txt", "keep"));

  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(StartLibrary());
  ASSERT_TRUE(WaitForReports(4));
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return CountEntries(Ready()) == 1; }));
  EXPECT_TRUE(fs::exists(Ready() + "/notes.txt"));
  EXPECT_EQ(CountEntries(Prepare()), 0u);

  int prepared = 0;
  bool saw_two_chunks = false, saw_empty = false;
  for (const auto& [id, bytes] : Reports()) {
    if (bytes.empty()) {
      saw_empty = true;
    } else if (bytes == two_chunks) {
      saw_two_chunks = true;
    } else {
      const auto files = Unpack(bytes);
      if (const std::string* dump = Find(files, "one.dmp")) prepared += *dump == "first";
      if (const std::string* dump = Find(files, "two.dmp")) prepared += *dump == "second";
    }
  }
  EXPECT_EQ(prepared, 2);
  EXPECT_TRUE(saw_two_chunks);
  EXPECT_TRUE(saw_empty);
  // Each chunk went once: two for 333.zip, one per prepared report (small
  // archives), none for the empty one.
  EXPECT_EQ(service_->GetCrashCollector().GetChunksStored(), 4);
  EXPECT_EQ(service_->GetCrashCollector().GetChunksResent(), 0);
}

// A collector on the local service's collector folder that stops after
// `chunks` stored chunks: from then on it neither stores nor answers a
// chunk, so the client waits in the middle of its upload for as long as the
// test needs to restart the collector.
class eHoldingCollector : public xTransportCrashGatherer::eProcessorClient {
 public:
  eHoldingCollector(const std::string& folder, int chunks)
      : collector_(MakeReferenced<xLocalService::eCrashCollector>(folder, 0)), chunks_(chunks) {}

  [[nodiscard]] bool Open() { return collector_->Open(); }
  // True once a chunk went unanswered.
  bool Holding() const { return held_ > 0; }
  int GetChunksStored() const { return collector_->GetChunksStored(); }

  void OnCrashUploadStart(xTransportCrashGatherer::eSessionClient* s, int32_t requestId,
                          xBase::eModuleType moduleType, const std::string& moduleVersion,
                          const std::string& moduleInfo, const std::string& systemInfo) override {
    collector_->OnCrashUploadStart(s, requestId, moduleType, moduleVersion, moduleInfo,
                                   systemInfo);
  }
  void OnCrashUploadChunk(xTransportCrashGatherer::eSessionClient* s, int64_t uploadId,
                          int32_t chunkId, const std::string& data) override {
    if (collector_->GetChunksStored() >= chunks_) {
      ++held_;
      return;
    }
    collector_->OnCrashUploadChunk(s, uploadId, chunkId, data);
  }
  void OnCrashUploadFinish(xTransportCrashGatherer::eSessionClient* s, int64_t uploadId) override {
    collector_->OnCrashUploadFinish(s, uploadId);
  }

 private:
  eReferencedHolder<xLocalService::eCrashCollector> collector_;
  const int chunks_;
  std::atomic<int> held_{0};
};

// The collector restarts while a report is on its way (it stops answering
// after 10 chunks, so the restart falls in the middle of the upload): the
// client reconnects and sends again the chunk it waited for, so one upload
// carries the whole archive and the restarted service stores every chunk
// from there on, each once.
TEST_F(CrashReporterTest, ACollectorRestartMidUploadResendsTheSameChunk) {
  constexpr int kChunkSize = 4096;
  constexpr int kHeldAfter = 10;
  zvk_testing::SettingScope<int> chunk("client_api_crash_report_actionMaxChunkSize", kChunkSize);
  // The service's collector folder and address, taken over by the holding
  // collector until the service starts again.
  ASSERT_NO_FATAL_FAILURE(StartService());
  const std::string folder = service_->GetCrashCollector().GetFolder();
  service_.reset();
  eThreadPool pool(8);
  xTransportCrashGatherer::eTransportClient listener(&pool, 0);
  eReferencedHolder<eHoldingCollector> holding =
      MakeReferenced<eHoldingCollector>(folder, kHeldAfter);
  ASSERT_TRUE(holding->Open());
  listener.ProcessorRegister(holding.get());
  ASSERT_TRUE(listener.Open(options_.crashCollectorAddress));

  ASSERT_NO_FATAL_FAILURE(StartLibrary());
  const std::string dump_bytes = RandomBytes(2u << 20);
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("big.dmp"), dump_bytes));
  ASSERT_EQ(core_->ReportCrash(dir_.Path("big.dmp"), "big"), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return holding->Holding(); }));
  listener.Close();
  listener.ProcessorUnregister(holding.get());
  pool.StopAll();
  EXPECT_EQ(holding->GetChunksStored(), kHeldAfter);

  service_ = std::make_unique<xLocalService::eLocalService>(options_);
  ASSERT_TRUE(service_->Start());
  ASSERT_EQ(service_->GetCrashCollectorAddress(), options_.crashCollectorAddress);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return Reports().size() >= 1; },
                                     zvk_testing::kExchangeWaitSeconds));
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);  // the same upload went on
  const int chunks =
      static_cast<int>((reports.begin()->second.size() + kChunkSize - 1) / kChunkSize);
  EXPECT_EQ(service_->GetCrashCollector().GetChunksStored(), chunks - kHeldAfter);
  EXPECT_EQ(service_->GetCrashCollector().GetChunksResent(), 0);
  const auto files = Unpack(reports.begin()->second);
  const std::string* dump = Find(files, "big.dmp");
  ASSERT_NE(dump, nullptr);
  EXPECT_TRUE(*dump == dump_bytes);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return CountEntries(Ready()) == 0; }));
}

// A confirmed archive that cannot be deleted is set aside: reports after it
// still go, and it is not sent again, neither in this run nor after a
// restart of the library.
TEST_F(CrashReporterTest, AnArchiveThatCannotBeDeletedIsNeverSentAgain) {
  ASSERT_TRUE(fs::create_directories(Ready()));
  const std::string stuck = Ready() + "/555.zip";
  const std::string stuck_bytes = RandomBytes(3000);
  ASSERT_TRUE(zvk_testing::WriteFile(stuck, stuck_bytes));
  if (!SetImmutable(stuck, true)) GTEST_SKIP() << "the immutable flag cannot be set here";
  immutable_.push_back(stuck);

  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(StartLibrary());
  ASSERT_TRUE(WaitForReports(1));
  ASSERT_TRUE(zvk_testing::WaitUntil([&] {
    return zvk_testing::ReadFile(Folder() + "/crashes/sent.txt") == "555.zip\n";
  }));
  EXPECT_TRUE(fs::exists(stuck));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const std::string dump = dir_.Path("after" + std::to_string(run) + ".dmp");
    ASSERT_TRUE(zvk_testing::WriteFile(dump, "dump"));
    ASSERT_EQ(core_->ReportCrash(dump, ""), 0);
    ASSERT_TRUE(WaitForReports(2 + static_cast<size_t>(run)));
    ASSERT_TRUE(zvk_testing::WaitUntil([&] { return CountEntries(Ready()) == 1; }));
    StopLibrary();
    ASSERT_NO_FATAL_FAILURE(StartLibrary());
  }
  int stuck_sent = 0;
  for (const auto& [id, bytes] : Reports()) stuck_sent += bytes == stuck_bytes;
  EXPECT_EQ(stuck_sent, 1);
  EXPECT_EQ(Reports().size(), 3u);
}

// A collector stand-in that misbehaves on purpose, speaking the real
// protocol: it drops the connection instead of answering the first start,
// and answers chunk 0 first for another chunk and another upload.
class eScriptedCollector : public xTransportCrashGatherer::eProcessorClient {
 public:
  void OnCrashUploadStart(xTransportCrashGatherer::eSessionClient* s, int32_t requestId,
                          xBase::eModuleType, const std::string&, const std::string&,
                          const std::string&) override {
    if (Note("start " + std::to_string(requestId)) == 1) {
      s->Close();
      return;
    }
    EXPECT_TRUE(s->SendCrashUploadStartAck(requestId, kUploadId));
  }
  void OnCrashUploadChunk(xTransportCrashGatherer::eSessionClient* s, int64_t uploadId,
                          int32_t chunkId, const std::string& data) override {
    Note("chunk " + std::to_string(uploadId) + "/" + std::to_string(chunkId) + " " +
         std::to_string(data.size()));
    if (chunkId == 0) {
      EXPECT_TRUE(s->SendCrashUploadChunkAck(uploadId, 5));
      EXPECT_TRUE(s->SendCrashUploadChunkAck(uploadId + 1, 0));
    }
    EXPECT_TRUE(s->SendCrashUploadChunkAck(uploadId, chunkId));
  }
  void OnCrashUploadFinish(xTransportCrashGatherer::eSessionClient* s, int64_t uploadId) override {
    Note("finish " + std::to_string(uploadId));
    EXPECT_TRUE(s->SendCrashUploadFinishAck(uploadId));
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }

  static constexpr int64_t kUploadId = 77;

 private:
  // Returns how often `what` was seen, this time included.
  int Note(const std::string& what) {
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back(what);
    return static_cast<int>(std::count(seen_.begin(), seen_.end(), what));
  }
  std::mutex lock_;
  std::vector<std::string> seen_;
};

// The upload is stop-and-wait and resumes where it waited: a start whose
// answer never came is sent again after the reconnection, answers for
// another chunk or upload are ignored, and an archive of exactly twice the
// chunk size goes as chunks 0 and 1, then the finish.
TEST_F(CrashReporterTest, TheUploadResumesWhereItWaitedAndIgnoresForeignAnswers) {
  zvk_testing::SettingScope<int> chunk("client_api_crash_report_actionMaxChunkSize", 1000);
  eThreadPool pool(8);
  xTransportCrashGatherer::eTransportClient listener(&pool, 0);
  eReferencedHolder<eScriptedCollector> collector = MakeReferenced<eScriptedCollector>();
  listener.ProcessorRegister(collector.get());
  ASSERT_TRUE(listener.Open("127.0.0.1:0"));
  collector_address_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
      "client_api_client_report_controlAddressCG", listener.GetBoundAddress().ToString(true));
  g_addressesCG.Reset();
  ASSERT_TRUE(fs::create_directories(Ready()));
  ASSERT_TRUE(zvk_testing::WriteFile(Ready() + "/777.zip", RandomBytes(2000)));

  ASSERT_NO_FATAL_FAILURE(StartLibrary());
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return !fs::exists(Ready() + "/777.zip"); }));
  EXPECT_EQ(collector->Seen(), (std::vector<std::string>{"start 0", "start 0", "chunk 77/0 1000",
                                                         "chunk 77/1 1000", "finish 77"}));
  StopLibrary();
  listener.Close();
  listener.ProcessorUnregister(collector.get());
  pool.StopAll();
}

// A real crash: a child process with the library running faults; the crash
// handler leaves its dump in the library's dump folder. The next start of
// the library (as the host does) hands the dump in, and it ends as a report
// at the collector.
TEST_F(CrashReporterTest, ARealCrashEndsAsAReportAfterTheNextStart) {
  ZVK_SKIP_UNDER_TSAN("ThreadSanitizer defers fatal signal handlers");
  ASSERT_TRUE(fs::create_directories(Folder()));
  fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDERR_FILENO);
    xRD::iCore* core = nullptr;
    if (xRD::LibraryInit(Folder(), 1, "1.0", core) != 0) ::_exit(3);
    xError::InstallExceptionFilter();
    *g_bad = 1;
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3))
      << status;
  std::vector<std::string> dumps;
  for (const auto& entry : fs::directory_iterator(Folder() + "/dump")) {
    dumps.push_back(entry.path().string());
  }
  ASSERT_EQ(dumps.size(), 1u);
  const std::string dump_name = fs::path(dumps[0]).filename().string();

  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(StartLibrary());
  ASSERT_EQ(core_->ReportCrash(dumps[0], "it crashed"), 0);
  ASSERT_TRUE(WaitForReports(1));
  const auto files = Unpack(Reports().begin()->second);
  const std::string* dump = Find(files, dump_name);
  ASSERT_NE(dump, nullptr);
  EXPECT_NE(dump->find("***************** Exception *****************"), std::string::npos);
  EXPECT_NE(dump->find("[EXCEPTION_ACCESS_VIOLATION]"), std::string::npos) << *dump;
  EXPECT_EQ(*Find(files, "desc.txt"), "it crashed");
  EXPECT_FALSE(fs::exists(dumps[0]));
}

}  // namespace
}  // namespace xClientAPI
