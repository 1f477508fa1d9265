#include "ca_trust/ca_trust.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/gmail_standin.h"
#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"
#include "testing/wait_until.h"

namespace xTransportCurl {
namespace {

// The loopback HTTPS stand-in whose certificates only its own CA signs.
const gsuite_test::eStandIn& StandIn() { return gsuite_test::eStandIn::Shared(); }

std::string Url() { return "https://" + StandIn().Host() + "/"; }

// One GET over TLS from `easy`; true when the server was trusted (any HTTP
// status).
bool Connects(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_URL, Url().c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION,
                   +[](char*, size_t size, size_t count, void*) { return size * count; });
  return curl_easy_perform(easy) == CURLE_OK;
}

// A GET from a handle of its own with the system roots and `extra`.
bool TrustedWith(const std::string& extra) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return false;
  const bool ok = SetTrustedRoots(easy, extra) && Connects(easy);
  ReleaseTrustedRoots(easy);
  curl_easy_cleanup(easy);
  return ok;
}

// The joined bundles this process holds open, by their memory files.
int MemoryFilesOpen() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind("/memfd:zvk-ca-bundle", 0) == 0) {
      ++count;
    }
  }
  closedir(dir);
  return count;
}

class CaTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool init = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    ASSERT_TRUE(init);
    ZVK_REQUIRE_OR_SKIP(StandIn().Running(), "gmail_standin.sh: " + StandIn().Error());
    ZVK_REQUIRE_OR_SKIP(!SystemCaBundle().empty(), "no system CA bundle on this machine");
    good_ = dir_.Path("good.pem");
    ASSERT_TRUE(zvk_testing::WriteFile(good_, zvk_testing::ReadFile(StandIn().CaFile())));
  }
  zvk_testing::TempDir dir_;
  std::string good_;
};

// A CA file that is not a regular file is refused at once: a FIFO without a
// writer would hold an open for ever (and, under the bundles' lock, every
// later connection with any extra file). The handle then trusts the system
// roots alone, and a later handle with a good file connects.
TEST_F(CaTrust, ANonRegularCaFileIsRefusedAtOnce) {
  const std::string fifo = dir_.Path("ca.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir_.Path("folder").c_str(), 0700), 0);
  for (const std::string& path : {fifo, dir_.Path("folder"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    std::atomic<bool> done{false};
    bool set = true;
    std::thread setter([&] {
      set = SetTrustedRoots(easy, path);
      done.store(true);
    });
    const bool at_once = zvk_testing::WaitUntil([&] { return done.load(); }, std::chrono::seconds(10));
    if (!at_once && path == fifo) {
      // Lets a blocked open see a writer come and go, so the thread ends.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
    setter.join();
    EXPECT_TRUE(at_once);
    EXPECT_FALSE(set);
    EXPECT_FALSE(Connects(easy));  // the stand-in's CA is not a system root
    ReleaseTrustedRoots(easy);
    curl_easy_cleanup(easy);
    EXPECT_TRUE(TrustedWith(good_));
  }
}

// A rewrite in place to the same size with the modification time put back
// is a new version: the CA it removed is no longer trusted, and the one it
// brings back is again.
TEST_F(CaTrust, ASameSizeRewriteWithItsTimesPutBackIsPickedUp) {
  const std::string other = dir_.Path("other.pem");
  const auto made = zvk_testing::RunCommand(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
      "-subj '/CN=zvk other CA' -keyout " + zvk_testing::ShellQuote(dir_.Path("other.key")) +
      " -out " + zvk_testing::ShellQuote(other) + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string good_text = zvk_testing::ReadFile(good_);
  std::string other_text = zvk_testing::ReadFile(other);
  ASSERT_LT(other_text.size() + 2, good_text.size());
  // Text before the first certificate is no part of it: pad to the size.
  other_text = "#" + std::string(good_text.size() - other_text.size() - 2, '-') + "\n" + other_text;
  ASSERT_EQ(other_text.size(), good_text.size());

  const std::string ca = dir_.Path("ca.pem");
  ASSERT_TRUE(zvk_testing::WriteFile(ca, good_text));
  struct stat first {};
  ASSERT_EQ(::stat(ca.c_str(), &first), 0);
  ASSERT_TRUE(TrustedWith(ca));
  // Rewrites `ca` in place with `text` and puts its times back.
  const auto rewrite = [&](const std::string& text) {
    ASSERT_TRUE(zvk_testing::WriteFile(ca, text));
    const struct timespec times[2] = {first.st_atim, first.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, ca.c_str(), times, 0), 0);
    struct stat now {};
    ASSERT_EQ(::stat(ca.c_str(), &now), 0);
    ASSERT_EQ(now.st_size, first.st_size);
    ASSERT_EQ(now.st_ino, first.st_ino);
    ASSERT_EQ(now.st_mtim.tv_sec, first.st_mtim.tv_sec);
    ASSERT_EQ(now.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
  };
  rewrite(other_text);
  EXPECT_FALSE(TrustedWith(ca));
  rewrite(good_text);
  EXPECT_TRUE(TrustedWith(ca));
}

// A bundle replaced by a newer version of its files stays open while a
// handle that was given it may still connect (and still serves it), and is
// closed once that handle is released; a file that changes again and again
// leaves one bundle open.
TEST_F(CaTrust, AReplacedBundleIsClosedOnceNoHandleHoldsIt) {
  const std::string ca = dir_.Path("ca.pem");
  std::string text = zvk_testing::ReadFile(good_);
  ASSERT_TRUE(zvk_testing::WriteFile(ca, text));
  const int before = MemoryFilesOpen();
  CURL* early = curl_easy_init();
  ASSERT_NE(early, nullptr);
  ASSERT_TRUE(SetTrustedRoots(early, ca));
  EXPECT_EQ(MemoryFilesOpen(), before + 1);

  text += "\n";  // a new version
  ASSERT_TRUE(zvk_testing::WriteFile(ca, text));
  EXPECT_TRUE(TrustedWith(ca));
  EXPECT_EQ(MemoryFilesOpen(), before + 2);  // the early handle's and the new one
  EXPECT_TRUE(Connects(early));
  ReleaseTrustedRoots(early);
  curl_easy_cleanup(early);
  EXPECT_EQ(MemoryFilesOpen(), before + 1);

  for (int i = 0; i < 40; ++i) {
    text += "\n";
    ASSERT_TRUE(zvk_testing::WriteFile(ca, text));
    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    EXPECT_TRUE(SetTrustedRoots(easy, ca));
    ReleaseTrustedRoots(easy);
    curl_easy_cleanup(easy);
  }
  EXPECT_EQ(MemoryFilesOpen(), before + 1);
  EXPECT_TRUE(TrustedWith(ca));
  EXPECT_EQ(static_cast<int>(OpenJoinedBundles()), MemoryFilesOpen());
}

// Handles on many threads at once (the HTTP client's owner and the mail
// transports' threads) share the one joined bundle of their files.
TEST_F(CaTrust, HandlesOnManyThreadsShareOneBundle) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        CURL* easy = curl_easy_init();
        if (easy == nullptr || !SetTrustedRoots(easy, good_)) refused.fetch_add(1);
        ReleaseTrustedRoots(easy);
        if (easy != nullptr) curl_easy_cleanup(easy);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(OpenJoinedBundles(), 1u);
  EXPECT_EQ(MemoryFilesOpen(), 1);
  EXPECT_TRUE(TrustedWith(good_));
}

}  // namespace
}  // namespace xTransportCurl
