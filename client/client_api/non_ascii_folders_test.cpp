// The library's own files under a folder whose name is not ASCII, end to end
// through the public interface against the local service on loopback: the
// library folder (settings, logs, crash folders), the client's folder with its
// database and encrypted resource files, a file uploaded from there and a
// download saved there, all named "Résumé 東京" or below it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "client_api/client_api_entry.h"
#include "client_api/client_api_settings.h"
#include "client_api/client_impl.h"
#include "client_api/internal/client_events.h"
#include "client_api/internal/lobby_test_support.h"
#include "local_service/local_service.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/test_bytes.h"
#include "testing/wait_until.h"
#include "zvk_base/to_string.h"

namespace xClientAPI {
namespace {

namespace fs = std::filesystem;

using client_api_test::kLogin;
using client_api_test::LobbyEvents;

constexpr const char* kPassword = "correct horse";
constexpr const char* kFolderName = "R\xC3\xA9sum\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC";  // "Résumé 東京"

class NonAsciiFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.mainService.serviceName = "svc";
    service_ = std::make_unique<xLocalService::eLocalService>(options_);
    ASSERT_TRUE(service_->Start());
    ASSERT_TRUE(service_->GetStore().AddUser(kLogin, "+15550100200"));
    ns_address_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        "client_api_lobby_operation_obtain_address_locator_addressNS",
        service_->GetNameServerAddress());
    g_addressesNS.Reset();
  }
  void TearDown() override {
    events_.reset();
    if (client_ != nullptr) {
      EXPECT_TRUE(core_->ClientRelease(client_));
    }
    if (core_ != nullptr) xRD::LibraryDone(core_);
    service_.reset();
    g_addressesNS.Reset();
  }

  // The result events of uploads and downloads, fetched until `done`.
  bool FetchUntil(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [&] {
      xRD::eEvents* events = client_->EventsGet();
      if (events == nullptr) return;
      for (int i = 0; i < events->GetCount(); ++i) {
        const xRD::eClientEvent& e = *events->GetAt(i);
        if (e.GetType() == xRD::EVENT_RESULT_RESOURCE_UPLOAD) {
          link_ = static_cast<const xRD::eEventResultResourceUpload&>(e).GetLink().Link;
        } else if (e.GetType() == xRD::EVENT_RESULT_RESOURCE_DOWNLOAD) {
          const auto& r = static_cast<const xRD::eEventResultResourceDownload&>(e);
          loaded_path_ = r.GetFilePath();
          loaded_status_ = r.GetResource().Status;
          loaded_ = true;
        }
      }
      client_->EventsRelease();
    });
  }

  zvk_testing::SettingScope<int> stock_min_{"transport_client_sw_rsaKeyGenCountMin", 2};
  zvk_testing::SettingScope<int> stock_max_{"transport_client_sw_rsaKeyGenCountMax", 3};
  zvk_testing::TempDir dir_;
  xLocalService::eLocalServiceOptions options_;
  std::unique_ptr<xLocalService::eLocalService> service_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ns_address_;
  xRD::iCore* core_ = nullptr;
  xRD::eClient* client_ = nullptr;
  std::unique_ptr<LobbyEvents> events_;
  std::string link_;
  bool loaded_ = false;
  std::wstring loaded_path_;
  int loaded_status_ = -1;
};

// Registration, a file upload and a download into a file, with the library
// folder, the upload's source and the download's target all under
// "Résumé 東京": the client's folder, database and resource file land there
// under their names, and the download holds the uploaded bytes.
TEST_F(NonAsciiFoldersTest, RegistrationUploadAndDownloadUnderANonAsciiFolder) {
  const std::string library = dir_.Path(kFolderName) + "/";
  ASSERT_TRUE(fs::create_directories(fs::u8path(library)));
  ASSERT_EQ(xRD::LibraryInit(library, 1, "1.0.0", core_), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return core_->IsInitialized(); }));
  EXPECT_TRUE(fs::is_directory(fs::u8path(library + "crashes/ready")));

  ASSERT_EQ(core_->ClientCreate("svc", kLogin, client_), 0);
  events_ = std::make_unique<LobbyEvents>(*client_);
  ASSERT_TRUE(events_->WaitForState(xRD::READY_TO_ENTER));
  const std::string folder = static_cast<eClientImpl*>(client_)->GetDesc().folder.GetText();
  EXPECT_EQ(folder.rfind(library, 0), 0u) << folder;
  int id = -1;
  ASSERT_EQ(client_->RegisterStart(id), 0);
  ASSERT_TRUE(events_->WaitForState(xRD::WAIT_APPROVE_CODE));
  ASSERT_EQ(client_->ApproveCode(id, service_->GetStore().GetApprovalCode(kLogin)), 0);
  ASSERT_TRUE(events_->WaitForState(xRD::WAIT_AUTH_SET));
  ASSERT_EQ(client_->AuthSet(id, kPassword), 0);
  ASSERT_TRUE(events_->WaitForState(xRD::ENTERED));
  EXPECT_EQ(client_->RegistrationStatus(), xRD::REGISTERED);
  EXPECT_TRUE(fs::is_regular_file(fs::u8path(folder + "client_v7.db")));

  const std::string payload = zvk_testing::PseudoRandomBytes(2 * 65536 + 321, 17);
  const std::string source = library + "Lebenslauf \xC3\xBC \xE6\x96\x87\xE6\x9B\xB8.bin";
  ASSERT_TRUE(zvk_testing::WriteFile(source, payload));
  int upload = -1;
  ASSERT_EQ(client_->ResourceUploadStartFilePath(upload, eFileNameW(ToStringW(source)), {kLogin},
                                                 0),
            0);
  ASSERT_TRUE(FetchUntil([&] { return !link_.empty(); }));
  // The encrypted copy sits in the client's folder as "<record id>.res".
  bool resource_file = false;
  for (const auto& entry : fs::directory_iterator(fs::u8path(folder))) {
    resource_file = resource_file || entry.path().extension() == ".res";
  }
  EXPECT_TRUE(resource_file);

  const std::string target = library + "\xE4\xB8\x8B\xE8\xBD\xBD \xC3\xA9t\xC3\xA9.bin";
  int download = -1;
  ASSERT_EQ(client_->ResourceDownloadStart(download, kLogin, xRD::eLink(link_),
                                           eFileNameW(ToStringW(target))),
            0);
  ASSERT_TRUE(FetchUntil([&] { return loaded_; }));
  EXPECT_EQ(loaded_status_, xRD::RESOURCE_STATUS_COMPLETED);
  EXPECT_EQ(loaded_path_, ToStringW(target));
  EXPECT_TRUE(zvk_testing::ReadFile(target) == payload);
}

}  // namespace
}  // namespace xClientAPI
