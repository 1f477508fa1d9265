// A crash report carries the library's log folder. After a client has
// registered (approval code, password, its own key), logged in again against
// the local service and uploaded a resource, the report sent to the collector
// is unpacked and every line of its logs is searched for the secrets of that
// entry and for the uploaded content, in the forms a log could show them.
//
// The case needs a process of its own (CTest runs every case so): the log
// channels follow the first library run of a process only, and it needs the
// logs of its run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "client_api/client_api_entry.h"
#include "client_api/client_api_settings.h"
#include "client_api/internal/crash_report_test_support.h"
#include "client_api/internal/lobby_test_support.h"
#include "client_api/resource_test_support.h"
#include "testing/hex_text.h"
#include "testing/setting_scope.h"
#include "testing/wait_until.h"
#include "zvk_crypto/cryptopp_basecoder.h"

namespace xClientAPI {
namespace {

using client_api_test::kLogin;

class CrashReportSecretsTest : public client_api_test::LobbyLocalServiceTest {
 protected:
  void TearDown() override {
    if (core_ != nullptr) xRD::LibraryDone(core_);
    client_api_test::LobbyLocalServiceTest::TearDown();
    g_addressesCG.Reset();
  }

  // The forms a secret could take in a log line.
  static std::vector<std::string> Forms(const std::string& secret) {
    return {secret, zvk_testing::HexText(secret), zvk_testing::HexText(secret, true),
            xCrypt::Base64Encode(secret)};
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsDigits(const std::string& text) {
    for (char c : text) {
      if (!IsDigit(c)) return false;
    }
    return !text.empty();
  }

  xRD::iCore* core_ = nullptr;
};

TEST_F(CrashReportSecretsTest, NoLogLineOfAReportHoldsASecretOfTheEntry) {
  zvk_testing::SettingScope<std::string> collector("client_api_client_report_controlAddressCG",
                                                   service_->GetCrashCollectorAddress());
  g_addressesCG.Reset();
  const std::string folder = dir_.Path("lib");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(xRD::LibraryInit(folder, 1, "1.0", core_), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return core_->IsInitialized(); }));

  // Registration: the code, its hash as the channel key, a password.
  ASSERT_NO_FATAL_FAILURE(Connect());
  auto reg = MakeReferenced<eLobbyOperationRegister>(Client());
  ASSERT_TRUE(Run(*reg));
  ASSERT_EQ(reg->GetResult(), 0);
  const std::string code = service_->GetStore().GetApprovalCode(kLogin);
  ASSERT_FALSE(code.empty());
  const std::string code_hash = Client().AuthHashCalculate(code);
  Session()->SetKeyText(code_hash);
  auto approve = MakeReferenced<eLobbyOperationApproveCode>(Client(), code_hash);
  ASSERT_TRUE(Run(*approve));
  ASSERT_EQ(approve->GetResult(), 0);
  ASSERT_TRUE(zvk_testing::PumpUntil(
      [&] { return Session() != nullptr && Session()->IsCryptoChannelUp(); },
      [&] { Client().Update(); }));
  const std::string password = "Tr0ub4dor&3 horse";
  const std::string auth_hash = Client().AuthHashCalculate(password);
  auto set = MakeReferenced<eLobbyOperationAuthSet>(Client(), 1, auth_hash);
  ASSERT_TRUE(Run(*set));
  ASSERT_EQ(set->GetResult(), 0);
  Client().GetDesc().privacy.approveCodeHash = code_hash;
  auto key = MakeReferenced<eLobbyOperationGenerateKeyClient>(Client());
  ASSERT_TRUE(Run(*key));
  ASSERT_EQ(key->GetResult(), 0);
  const std::string private_key = Client().GetDesc().privacy.privateKey;
  ASSERT_FALSE(private_key.empty());
  reg = nullptr;
  approve = nullptr;
  set = nullptr;
  key = nullptr;

  // A later start: login with the kept code hash, then the password check.
  client_.reset();
  client_ = std::make_unique<client_api_test::ManualClient>(dir_.Path("c") + "/", kLogin);
  ASSERT_TRUE(client_->StepUntilState(xRD::READY_TO_ENTER));
  ASSERT_NO_FATAL_FAILURE(Connect());
  Session()->SetKeyText(Client().GetDesc().privacy.approveCodeHash);
  auto login = MakeReferenced<eLobbyOperationLogin>(Client());
  ASSERT_TRUE(Run(*login));
  ASSERT_EQ(login->GetResult(), 0);
  ASSERT_TRUE(zvk_testing::PumpUntil(
      [&] { return Session() != nullptr && Session()->IsCryptoChannelUp(); },
      [&] { Client().Update(); }));
  auto check = MakeReferenced<eLobbyOperationAuthCheck>(Client(), 2, auth_hash);
  ASSERT_TRUE(Run(*check));
  ASSERT_EQ(check->GetResult(), 0);
  client_api_test::KeepServerKey(Client(), check->serverECPublicKey);
  login = nullptr;
  check = nullptr;

  // An upload, entered: the content goes through the storage's cipher and
  // the gateway in chunks.
  ASSERT_TRUE(service_->GetStore().AddUser("bob@example.com", "+15550100201"));
  Client().StateSet(xRD::ENTERED);
  const std::string content = "the letter itself: 4242-secret-content-4242";
  int upload = -1;
  ASSERT_EQ(Client().ResourceUploadStartBuffer(upload, content.data(),
                                               static_cast<unsigned>(content.size()),
                                               {"bob@example.com"}, 0),
            0);
  ASSERT_TRUE(zvk_testing::PumpUntil(
      [&] { return service_->GetGatewayProcessor().GetUploadsCompleted() == 1; },
      [&] { Client().Update(); }));

  const std::string dump = dir_.Path("app.dmp");
  ASSERT_TRUE(zvk_testing::WriteFile(dump, "dump"));
  ASSERT_EQ(core_->ReportCrash(dump, "after the login"), 0);
  client_api_test::CollectorReports reports(*service_, dir_.path());
  ASSERT_TRUE(reports.WaitFor(1));
  const auto files = reports.Unpack(reports.Get().begin()->second);

  // Every file but the dump and the description came from the log folder.
  std::string logs;
  for (const auto& [name, bytes] : files) {
    if (name.find("app.dmp") == std::string::npos && name.find("desc.txt") == std::string::npos) {
      logs += bytes;
    }
  }
  // The log folder came along, and the entry was logged: the search below
  // is not over empty logs.
  EXPECT_NE(client_api_test::CollectorReports::Joined(files, "client_api_main.log")
                .find("[eCore] State changed"),
            std::string::npos);
  ASSERT_NE(logs.find("M_REGISTER"), std::string::npos) << logs.substr(0, 2000);
  ASSERT_NE(logs.find("M_LOGIN"), std::string::npos);
  ASSERT_NE(logs.find("M_RESOURCE"), std::string::npos);

  struct Secret {
    const char* what;
    std::string value;
  };
  const Secret secrets[] = {
      {"approval code", code},   {"approval-code hash", code_hash}, {"password", password},
      {"password hash", auth_hash}, {"private key", private_key},
      {"uploaded content", content},
  };
  for (const Secret& secret : secrets) {
    for (const std::string& form : Forms(secret.value)) {
      // A run of digits (the code) counts only as a whole number.
      size_t at = logs.find(form);
      while (at != std::string::npos && IsDigits(form) &&
             ((at > 0 && IsDigit(logs[at - 1])) ||
              (at + form.size() < logs.size() && IsDigit(logs[at + form.size()])))) {
        at = logs.find(form, at + 1);
      }
      if (at == std::string::npos) continue;
      const size_t line_start = logs.rfind('\n', at);
      const size_t line_end = logs.find('\n', at);
      ADD_FAILURE() << secret.what << " in a log line: "
                    << logs.substr(line_start == std::string::npos ? 0 : line_start + 1,
                                   line_end == std::string::npos ? std::string::npos
                                                                 : line_end - line_start);
    }
  }
}

}  // namespace
}  // namespace xClientAPI
