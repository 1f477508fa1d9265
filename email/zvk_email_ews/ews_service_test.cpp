// An e-mail account of type EWS, run by the framework's account object on
// its own service thread, against the loopback stand-in of
// testing/ews_peer.sh: readiness, the receiver's and the contacts control's
// requests end to end, and an account destroyed with requests in flight.
#include "zvk_email_ews/internal/ews_service.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

#include "zvk_email_ews/ews_credentials.h"
#include "testing/ews_peer.h"
#include "testing/setting_scope.h"
#include "testing/wait_until.h"
#include "http/transport_curl_http.h"

namespace xEmailEWS {
namespace {

using ews_test::ePeer;

// The owner's side: every handler call, as "kind:result:detail", by id.
class eOwner : public xEmail::iReceiverHandler,
               public xEmail::iContactsHandler,
               public xEmail::iAuthHandler {
 public:
  void OnAuthCompleted(const xEmail::iAuthCredentials&) override { ++signed_in; }
  void OnAuthFailed(xEmail::eAuthFailReason) override { ++failed; }
  void OnFoldersList(int id, const xEmail::eFolders& folders,
                     xEmail::eFoldersListResult result) override {
    Add(id, "folders", static_cast<int>(result), std::to_string(folders.size()));
  }
  void OnEmailsCount(int id, unsigned count, xEmail::eEmailsCountResult result) override {
    Add(id, "count", static_cast<int>(result), std::to_string(count));
  }
  void OnEmailsSearch(int id, const std::vector<xEmail::eEmailDesc>& descs,
                      xEmail::eEmailsSearchResult result) override {
    Add(id, "search", static_cast<int>(result), descs.empty() ? "" : descs[0].id);
  }
  void OnEmail(int id, const xEmail::eEmailHeader& header, const std::string&,
               xEmail::eEmailResult result) override {
    Add(id, "email", static_cast<int>(result), header.subject);
  }
  void OnEmailHeader(int id, const xEmail::eEmailHeader& header,
                     xEmail::eEmailResult result) override {
    Add(id, "header", static_cast<int>(result), header.subject);
  }
  void OnEmailContent(int id, const std::string& content, xEmail::eEmailResult result) override {
    Add(id, "content", static_cast<int>(result), std::to_string(content.size()));
  }
  void OnEmailMarkAsRead(int id, xEmail::eEmailResult result) override {
    Add(id, "read", static_cast<int>(result), "");
  }
  void OnContactsList(int id, const std::vector<xEmail::eContact>& contacts,
                      xEmail::eContactsListResult result) override {
    Add(id, "contacts", static_cast<int>(result), std::to_string(contacts.size()));
  }

  void Add(int id, const std::string& kind, int result, const std::string& detail) {
    calls.emplace_back(kind + "#" + std::to_string(id), std::to_string(result) + ":" + detail);
  }
  int signed_in = 0;
  int failed = 0;
  std::vector<std::pair<std::string, std::string>> calls;  // owner thread only
};

class EwsService : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool init = xTransportCurl::GlobalInit();
    ASSERT_TRUE(init);
    ZVK_REQUIRE_OR_SKIP(ePeer::Shared().running(), "ews_peer.sh: " + ePeer::Shared().error());
    ca_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        xTransportCurl::xHttp::g_caFile, ePeer::Shared().Ca());
    RegisterService();
    account_ = std::make_unique<xEmail::eEmailAccount>(xEmail::EWS, nullptr, nullptr, &owner_breaker_);
    ASSERT_TRUE(account_->IsServiceAvailable());
    receiver_ = account_->service->Receiver();
    receiver_->AddHandler(owner_);
    account_->service->Contacts()->AddHandler(owner_);
    receiver_->Authorizer()->AddHandler(owner_);
  }
  void TearDown() override { account_.reset(); }

  bool PumpUntil(const std::function<bool()>& done) {
    return zvk_testing::WaitUntil([&] {
      account_->ProcessResponses();
      return done();
    }, std::chrono::seconds(30));
  }
  void SignIn() {
    receiver_->Authorizer()->RequestAuthStart(
        eAuthCredentials(ePeer::Shared().Url(), "alice", "pa:ss w0rd", "CORP", "alice@example.test"));
    ASSERT_TRUE(PumpUntil([&] { return owner_->signed_in + owner_->failed > 0; }));
    ASSERT_EQ(owner_->signed_in, 1);
    // Each control takes the signed-in state over at its next request pass.
    ASSERT_TRUE(zvk_testing::WaitUntil([&] {
      return receiver_->RequestFoldersList("inbox") >= 0;
    }, std::chrono::seconds(30)));
    ASSERT_TRUE(PumpUntil([&] { return !owner_->calls.empty(); }));
    owner_->calls.clear();
  }
  std::map<std::string, std::string> Calls() const {
    return std::map<std::string, std::string>(owner_->calls.begin(), owner_->calls.end());
  }

  eThreadBreaker owner_breaker_{20, 0.f};
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ca_;
  std::unique_ptr<xEmail::eEmailAccount> account_;
  xEmail::iReceiverControl* receiver_ = nullptr;
  std::shared_ptr<eOwner> owner_ = std::make_shared<eOwner>();
};

TEST_F(EwsService, RefusesEveryRequestBeforeSignIn) {
  EXPECT_EQ(receiver_->RequestFoldersList(""), -1);
  EXPECT_EQ(receiver_->RequestEmailsCount("Inbox"), -1);
  EXPECT_EQ(receiver_->RequestEmailsSearch("inbox", xEmail::eSearchRange(0, 0, 0, 10),
                                           xEmail::eSearchFilter()),
            -1);
  EXPECT_EQ(receiver_->RequestEmailHeader("inbox", "msg-1"), -1);
  EXPECT_EQ(account_->service->Contacts()->RequestContactsList(), -1);
  xEmail::eEmailMessage message;
  EXPECT_EQ(account_->service->Sender()->RequestSendEmail(message), -1);
}

TEST_F(EwsService, ReceivingEndToEnd) {
  SignIn();
  std::map<std::string, std::string> expected;
  expected["folders#" + std::to_string(receiver_->RequestFoldersList("Inbox"))] = "0:3";
  expected["count#" + std::to_string(receiver_->RequestEmailsCount("Inbox"))] = "0:3";
  expected["search#" + std::to_string(receiver_->RequestEmailsSearch(
                           "inbox", xEmail::eSearchRange(0, 0, 0, 10), xEmail::eSearchFilter()))] =
      "0:msg-1";
  // Two fetches of one message: two requests, two answers by their own ids.
  expected["header#" + std::to_string(receiver_->RequestEmailHeader("inbox", "msg-1"))] =
      "0:Hello EWS";
  expected["header#" + std::to_string(receiver_->RequestEmailHeader("inbox", "msg-1"))] =
      "0:Hello EWS";
  expected["email#" + std::to_string(receiver_->RequestEmail("inbox", "msg-1"))] = "0:Hello EWS";
  expected["content#" + std::to_string(receiver_->RequestEmailContent("inbox", "missing"))] = "-3:0";
  expected["read#" + std::to_string(receiver_->RequestEmailMarkAsRead("inbox", "msg-1"))] = "0:";
  expected["contacts#" + std::to_string(account_->service->Contacts()->RequestContactsList())] =
      "0:5";
  ASSERT_EQ(expected.size(), 9u);  // every id distinct
  ASSERT_TRUE(PumpUntil([&] { return owner_->calls.size() >= expected.size(); }));
  EXPECT_EQ(Calls(), expected);
}

TEST_F(EwsService, AccountDestroyedWithRequestsInFlightAnswersNothing) {
  SignIn();
  const int before = ePeer::Shared().RequestCount();
  ASSERT_GE(receiver_->RequestEmailContent("inbox", "slow"), 0);
  ASSERT_GE(receiver_->RequestEmailsCount("Slow"), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return ePeer::Shared().RequestCount() >= before + 1; },
                                     std::chrono::seconds(30)));
  account_.reset();  // stops the service thread and the HTTP worker
  EXPECT_TRUE(owner_->calls.empty());
}

}  // namespace
}  // namespace xEmailEWS
