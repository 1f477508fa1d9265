// A client of the library for tests that need one of their own: created in a
// temporary folder, stepped until INITIALIZED, destroyed with the object.
//
//   eTestClient client;
//   ASSERT_TRUE(client.Ready());
//   eEmailAccounts& accounts = client.Accounts();
//   ASSERT_TRUE(client.Pump([&] { return executor->IsSuccess(); }));
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/email_accounts_list.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace xClientWithEmail {
namespace client_test {

// A state handler that ignores every change.
class eIgnoredStates : public iClienHandler_State {
 public:
  void OnStateChange(iClient::eState, iClient::eState) override {}
};

class eTestClient {
 public:
  eTestClient() {
    xRD::eLibraryInitResult library = xRD::LIBRARY_INIT_SUCCESS;
    EXPECT_EQ(ClientCreate(dir_.path(), xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0",
                           std::make_shared<eIgnoredStates>(), &library, &client_),
              SUCCESS);
    ready_ = client_ != nullptr && Pump([this] { return client_->State() == iClient::INITIALIZED; });
  }
  ~eTestClient() {
    if (client_ != nullptr) {
      EXPECT_TRUE(ClientDestroy(&client_));
    }
  }
  eTestClient(const eTestClient&) = delete;
  eTestClient& operator=(const eTestClient&) = delete;

  // True once the client is INITIALIZED.
  bool Ready() const { return ready_; }
  // Steps the client until `done` holds; false after the test deadline.
  bool Pump(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [this] { client_->Update(); });
  }
  void Update() { client_->Update(); }
  eEmailAccounts& Accounts() { return *static_cast<eEmailAccounts*>(client_->EmailAccounts()); }
  eClient& Client() { return *static_cast<eClient*>(client_); }
  const zvk_testing::TempDir& Dir() const { return dir_; }

 private:
  zvk_testing::TempDir dir_;
  iClient* client_ = nullptr;
  bool ready_ = false;
};

}  // namespace client_test
}  // namespace xClientWithEmail
