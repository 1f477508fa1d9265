// Requests whose connection was lost before any answer, against the Files
// stand-in (testing/azure_files_standin.sh): a kept connection that the
// server closed while it was idle, and a request the server read and then
// dropped unanswered. A PUT or DELETE goes once more on a new connection (at
// most twice in all); a POST is never sent again.
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/azure_files_standin.h"
#include "testing/setting_scope.h"
#include "testing/tcp_states.h"
#include "testing/wait_until.h"
#include "zvk_azure_storage/internal/file_client.h"
#include "zvk_azure_storage/storage_rest.h"

namespace xAzure {
namespace {

using zvk_testing::AzureFilesStandIn;

// Counts the requests of the stand-in's log that begin with `method` " ".
int Received(const AzureFilesStandIn& files, const std::string& method) {
  int count = 0;
  for (const std::string& line : files.Requests()) count += line.rfind(method + " ", 0) == 0;
  return count;
}

// Makes `call`, which fails with an HTTP error unless it `succeeds`, and
// checks that the stand-in received `received` requests of `method`.
void ExpectCall(const AzureFilesStandIn& files, const std::function<void()>& call, bool succeeds,
                const std::string& method, int received) {
  if (succeeds) {
    EXPECT_NO_THROW(call());
  } else {
    EXPECT_THROW(call(), web::http::http_exception);
  }
  EXPECT_EQ(Received(files, method), received);
}

class StorageResendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZVK_REQUIRE_OR_SKIP(files_.IsRunning(), "azure_files_standin.sh: " + files_.Error());
    files_.SetSwitches("{}");
    std::string error;
    ASSERT_TRUE(ParseConnectionString(files_.ConnectionString(), account_, error)) << error;
    client_ = std::make_unique<eFileClient>(account_);
    rest_ = std::make_unique<eStorageClient>(account_, eStorageService::kFile);
    share_ = "resend" + std::to_string(++shares_) + "-" + std::to_string(getpid());
    client_->CreateShare(share_, 1);
  }
  void TearDown() override {
    files_.SetSwitches("{}");
    if (client_) static_cast<void>(client_->DeleteShareIfExists(share_));
  }
  // A read on each client, so that each keeps a connection for its next
  // request.
  void KeepConnections() {
    ASSERT_TRUE(client_->ShareExists(share_, nullptr));
    static_cast<void>(rest_->Send(web::http::methods::GET, "/" + share_, {{"restype", "share"}},
                                  {}, ""));
  }
  // A POST, which the stand-in refuses (400) when it answers.
  void Post() {
    static_cast<void>(rest_->Send(web::http::methods::POST, "/" + share_, {{"restype", "share"}},
                                  {}, "posted"));
  }

  const AzureFilesStandIn& files_ = AzureFilesStandIn::Shared();
  eStorageAccount account_;
  std::unique_ptr<eFileClient> client_;
  std::unique_ptr<eStorageClient> rest_;
  std::string share_;
  static inline int shares_ = 0;
};

// The stand-in closes a kept connection after 1 s idle, as Node and Apache
// do after 5 s; cpprestsdk keeps it in its pool far longer. Each change
// then meets a closed connection first, which the server never read from:
// it arrives once, on the new connection, and succeeds. A POST meets the
// same closed connection and fails without being sent again.
TEST_F(StorageResendTest, ChangesAfterTheServerClosedAnIdleConnectionSucceed) {
  zvk_testing::SettingScope<int> retries(g_retryCount, 0);  // only the resend may help
  const std::string other_share = share_ + "-new";
  const uint8_t bytes[4] = {'w', 'x', 'y', 'z'};
  struct Case {
    const char* name;
    const char* method;
    std::function<void()> call;
    bool succeeds;
    int received;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"share create, a PUT without a body", "PUT", [&] { client_->CreateShare(other_share, 1); },
       true, 1, [&] { EXPECT_TRUE(client_->ShareExists(other_share, nullptr)); }},
      {"file create", "PUT", [&] { client_->CreateFile(share_, "f", 16); }, true, 1,
       [&] {
         eFileProperties properties;
         ASSERT_TRUE(client_->GetFileProperties(share_, "f", properties));
         EXPECT_EQ(properties.length, 16u);
       }},
      {"range write, a PUT with a body", "PUT",
       [&] { client_->PutRange(share_, "f", 4, bytes, sizeof bytes); }, true, 1,
       [&] {
         uint8_t out[4] = {};
         EXPECT_EQ(client_->GetRange(share_, "f", 4, sizeof out, out), 4u);
         EXPECT_EQ(std::string(out, out + 4), "wxyz");
       }},
      {"file delete", "DELETE", [&] { EXPECT_TRUE(client_->DeleteFileIfExists(share_, "f")); },
       true, 1,
       [&] {
         eFileProperties properties;
         EXPECT_FALSE(client_->GetFileProperties(share_, "f", properties));
       }},
      {"POST, never sent again", "POST", [&] { Post(); }, false, 0, [] {}},
  };
  files_.SetSwitches(R"({"idle_close": 1})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeepConnections();
    ASSERT_TRUE(zvk_testing::WaitUntil(
        [&] { return zvk_testing::ClientSocketsTo(files_.port()).AllClosedByServer(); }, 60.0))
        << "the stand-in kept its idle connections";
    files_.ClearRequests();
    ExpectCall(files_, c.call, c.succeeds, c.method, c.received);
    c.check();
  }
  files_.SetSwitches("{}");
  EXPECT_TRUE(client_->DeleteShareIfExists(other_share));
}

// The stand-in reads a request whole and closes its connection without an
// answer, either before carrying it out ("drop") or after ("drop_done"). A
// PUT or DELETE is received at most twice: a second send that is answered
// counts, a DELETE whose second send finds nothing has done its work, and
// one dropped twice fails. A POST is received once and fails.
TEST_F(StorageResendTest, ARequestTheServerDroppedIsReceivedAtMostTwiceAPostOnce) {
  zvk_testing::SettingScope<int> delay(g_retryDelayMs, 20);
  zvk_testing::SettingScope<int> retries(g_retryCount, 3);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  const auto length = [&] {
    eFileProperties properties;
    return client_->GetFileProperties(share_, "f", properties) ? static_cast<int64_t>(properties.length)
                                                              : int64_t{-1};
  };
  struct Case {
    const char* name;
    const char* switches;
    const char* method;
    std::function<void()> call;
    bool succeeds;
    int received;
    int64_t length_after;  // -1: the file is gone
  };
  const Case cases[] = {
      {"resize, dropped once", R"({"drop": {"PUT": 1}})", "PUT",
       [&] { client_->ResizeFile(share_, "f", 32); }, true, 2, 32},
      {"range write, dropped twice", R"({"drop": {"PUT": 2}})", "PUT",
       [&] { client_->PutRange(share_, "f", 0, bytes, sizeof bytes); }, false, 2, 16},
      {"resize, dropped three times", R"({"drop": {"PUT": 3}})", "PUT",
       [&] { client_->ResizeFile(share_, "f", 64); }, false, 2, 16},
      {"delete, dropped once", R"({"drop": {"DELETE": 1}})", "DELETE",
       [&] { EXPECT_TRUE(client_->DeleteFileIfExists(share_, "f")); }, true, 2, -1},
      {"delete, carried out and its answer dropped", R"({"drop_done": {"DELETE": 1}})", "DELETE",
       [&] { EXPECT_TRUE(client_->DeleteFileIfExists(share_, "f")); }, true, 2, -1},
      {"POST, dropped once", R"({"drop": {"POST": 1}})", "POST", [&] { Post(); }, false, 1, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files_.SetSwitches("{}");
    client_->CreateFile(share_, "f", 16);
    KeepConnections();  // the request goes on a kept connection first
    files_.SetSwitches(c.switches);
    files_.ClearRequests();
    ExpectCall(files_, c.call, c.succeeds, c.method, c.received);
    files_.SetSwitches("{}");
    EXPECT_EQ(length(), c.length_after);
  }
}

}  // namespace
}  // namespace xAzure
