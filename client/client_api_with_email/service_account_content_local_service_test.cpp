// Content of service accounts end to end: two authorized accounts of two
// logins (the e-mail client with the real service client library against
// the local service and its data gateway on loopback). Alice uploads a file
// and a buffer for Bob; Bob loads them by their links into memory and into a
// file and gets exactly the bytes. Beside it: the checks of the content
// entries, a cancelled upload, and a cryptomail's memory attachment whose
// first upload failed, started again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/cryptomail_executor_sender.h"
#include "client_api_with_email/internal/service_account_action_content.h"
#include "client_api_with_email/internal/service_account_list.h"
#include "client_api_with_email/internal/service_account_local_service_test_support.h"
#include "local_service/local_service.h"
#include "testing/setting_scope.h"
#include "zvk_base/text_functions.h"
#include "zvk_io/system_w.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "testing/test_bytes.h"

namespace xClientWithEmail {
namespace {

// The service is started under this name, and the accounts are added and looked up by it, so one
// constant has to serve all three places.
constexpr const char* kService = "svc.example.org";
// The address is in mixed case while the login kAlice is in lower case. Approval codes, addressees
// and sender names go by the lower-case form, so the tests also rely on the address being brought
// to it.
constexpr const char* kAliceEmail = "Alice@Example.com";
constexpr const char* kAlice = "alice@example.com";
constexpr const char* kBobEmail = "bob@example.com";
constexpr const char* kBob = "bob@example.com";
constexpr const char* kPassword = "correct horse battery";
// A transfer of 20 MB under the sanitizers on a loaded machine.
constexpr double kTransferSeconds = 120.0;

using zvk_testing::PseudoRandomBytes;

using zvk_testing::ReadFile;

using zvk_testing::WriteFile;

// Does nothing with the client's state changes: the fixture reads State() itself while it pumps
// the client.
class eNoClientHandler : public iClienHandler_State {
 public:
  void OnStateChange(iClient::eState, iClient::eState) override {}
};
// Only signals that the add is over. Registered() waits for the count to leave zero and then
// fetches the account from the list by its name.
class eAddCount : public iRDAHandler_Add {
 public:
  void OnComplete(const std::string&, std::shared_ptr<iRDAccount>) override { ++count; }
  int count = 0;
};
class eStates : public iRDAHandler_State {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount>, iRDAccount::eState, iRDAccount::eState) override {}
  void OnPasswordObsolete(std::shared_ptr<iRDAccount>) override {}
  void OnServiceModeChange(std::shared_ptr<iRDAccount>, int, int) override {}
};
class eLogoutCount : public iRDAHandler_Logout {
 public:
  void OnComplete(std::shared_ptr<iRDAccount>) override { ++count; }
  int count = 0;
};
class eAuthStates : public iRDAHandler_Authorization {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount>, iRDAExecutor_Authorization::eState current,
                     iRDAExecutor_Authorization::eState) override {
    states.push_back(current);
  }
  std::vector<iRDAExecutor_Authorization::eState> states;
};

using eUpState = iRDAExecutor_CryptocontentUpload::eState;
using eLoadState = iRDAExecutor_CryptocontentLoad::eState;

// Keeps the whole history of an upload. An object given to several uploads mixes their events, so
// a test that checks counts or states needs a handler of its own for that upload.
class eUploadHandler : public iRDAHandler_CryptocontentUpload {
 public:
  void OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentUpload>, eUpState current,
                     eUpState) override {
    states.push_back(current);
  }
  // The progress is read from the executor at the moment of the call, so the samples stand in
  // order of arrival and can be checked for never going back.
  void OnUpdateResourceState(std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor) override {
    progress.push_back(executor->Progress());
  }
  void OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentUpload>) override { ++completed; }
  // Searches the history because a state may come and go within one step, where a look at State()
  // after the step would miss it.
  bool Saw(eUpState state) const { return std::find(states.begin(), states.end(), state) != states.end(); }
  std::vector<eUpState> states;
  std::vector<float> progress;
  int completed = 0;
};

// The load's counterpart of the upload handler. Resource updates are only counted here, without
// reading a progress value.
class eLoadHandler : public iRDAHandler_CryptocontentLoad {
 public:
  void OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentLoad>, eLoadState current,
                     eLoadState) override {
    states.push_back(current);
  }
  void OnUpdateResourceState(std::shared_ptr<iRDAExecutor_CryptocontentLoad>) override { ++updates; }
  void OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentLoad>) override { ++completed; }
  std::vector<eLoadState> states;
  int updates = 0;
  int completed = 0;
};

// Runs the local service, one client and one account list per login. Each test gets a fresh set.
// The tests advance everything themselves through StepUntil(), so nothing in the account lists
// moves between two steps.
class ServiceAccountContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be set before the service is built from the options in the next statement.
    options_.mainService.serviceName = kService;
    service_ = std::make_unique<xLocalService::eLocalService>(options_);
    ASSERT_TRUE(service_->Start());
    // Points the client at the local name server. The service has to be running first, and the
    // setting has to be in place before the client is created.
    ns_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        "client_api_lobby_operation_obtain_address_locator_addressNS",
        service_->GetNameServerAddress());
    // This global outlives the fixture. It is reset after the setting is put in place and again
    // after it is taken back, so that one test's address does not reach the next.
    xClientAPI::g_addressesNS.Reset();
    xRD::eLibraryInitResult library_result = xRD::LIBRARY_INIT_SUCCESS;
    ASSERT_EQ(ClientCreate(dir_.path(), xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0",
                           std::make_shared<eNoClientHandler>(), &library_result, &client_),
              SUCCESS);
    // SUCCESS from ClientCreate is not the end of the start, which goes on through Update(). The
    // wait ends on leaving INITIALIZING_START in whatever direction, and the check after it tells
    // a failed start from a good one.
    ASSERT_TRUE(zvk_testing::PumpUntil([this] { return client_->State() != iClient::INITIALIZING_START; },
                                       [this] { client_->Update(); }));
    ASSERT_EQ(client_->State(), iClient::INITIALIZED);
  }
  // Takes things down in the reverse order of SetUp: the lists first, since their hosts hold a
  // plain pointer to the client, then the client, then the name server setting, and the service
  // last.
  void TearDown() override {
    for (auto& list : lists_) list->Done();
    lists_.clear();
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so the client may not exist
    // yet.
    if (client_ != nullptr) {
      EXPECT_TRUE(ClientDestroy(&client_));
    }
    ns_.reset();
    xClientAPI::g_addressesNS.Reset();
    service_.reset();
  }

  // Advances the client, then all account lists, then the polled uploads, until `done` holds or
  // the time runs out. Both logins move on every step, whichever of them is waited for. `done` may
  // also act, as it does in Registered(), where it answers the authorization.
  bool StepUntil(const std::function<bool()>& done, double seconds = zvk_testing::kWaitSeconds) {
    return zvk_testing::PumpUntil(
        done,
        [this] {
          client_->Update();
          for (auto& list : lists_) list->Update();
          // Empty except while WaitUploaded() runs, so other waits do not ask for an upload's
          // progress.
          for (auto& upload : polled_) upload->RefreshState();
        },
        seconds);
  }

  // Adds the account of `email` and authorizes it as a new registration.
  std::shared_ptr<eRDAccount> Registered(const std::string& email, const std::string& login) {
    // Every login gets its own host and list over the same client, which is how two logins live
    // side by side in one test.
    auto list = std::make_shared<eRDAccounts>(
        std::make_shared<eRDClientHost>(static_cast<eClient*>(client_), eEmail(email)));
    // StepUntil() updates only the lists kept here, so the list has to be in before the first wait
    // for it.
    lists_.push_back(list);
    bool loaded = false;
    list->Load([&loaded] { loaded = true; });
    EXPECT_TRUE(StepUntil([&loaded] { return loaded; }));
    auto added = std::make_shared<eAddCount>();
    // The return value says only that the add was accepted. Its end is reported to the handler
    // during a later step.
    EXPECT_EQ(list->AccountAdd(kService, added), RDA_ADD_SUCCESS);
    EXPECT_TRUE(StepUntil([&] { return added->count > 0; }));
    std::shared_ptr<eRDAccount> account = list->FindAccount(kService);
    // A function that returns a value cannot use the ASSERT macros, so a failure is handed on as a
    // null pointer, which the callers check before they use the account.
    if (!account) return account;
    auto handler = std::make_shared<eAuthStates>();
    int create_result = -99;
    std::shared_ptr<iRDAExecutor_Authorization> executor;
    EXPECT_EQ(account->Authorize(handler, std::make_shared<eStates>(), create_result, executor),
              RDA_AUTHORIZE_SUCCESS);
    if (!executor) return nullptr;
    // Answers each waiting state once it is reached.
    int answered = -1;
    // The approval code is passed as a function, so it is read from the service's store when it is
    // needed and not before the wait. `answered` lives outside the lambda to carry over from step
    // to step. The wait ends when the authorization is over, be it with success or not.
    EXPECT_TRUE(StepUntil([&] {
      service_account_test::AnswerAuthorization(
          *executor, [&] { return service_->GetStore().GetApprovalCode(login); }, kPassword, answered);
      return !account->IsAuthorizing();
    }));
    // Tells a successful authorization from one that merely ended.
    EXPECT_EQ(account->State(), iRDAccount::AUTHORIZED) << login;
    return account;
  }

  // A fatal failure in here leaves only this helper, so the tests call it inside
  // ASSERT_NO_FATAL_FAILURE to stop as well. Bob has to be registered before anything is uploaded
  // for him: an upload to a login the service does not know fails.
  void AuthorizeBoth() {
    alice_ = Registered(kAliceEmail, kAlice);
    ASSERT_NE(alice_, nullptr);
    ASSERT_TRUE(alice_->IsAuthorized());
    bob_ = Registered(kBobEmail, kBob);
    ASSERT_NE(bob_, nullptr);
    ASSERT_TRUE(bob_->IsAuthorized());
  }

  // Waits for an upload to complete, polling its state on every step.
  void WaitUploaded(const std::shared_ptr<iRDAExecutor_CryptocontentUpload>& upload) {
    // From here on every step also refreshes this upload's state, which is where the progress
    // samples come from.
    polled_.push_back(upload);
    ASSERT_TRUE(StepUntil([&] { return upload->IsCompleted(); }, kTransferSeconds));
    // Ends the polling, so that later waits leave the finished upload alone.
    polled_.clear();
  }

  // Bob loads `link` (into memory with an empty target) until it completed.
  std::shared_ptr<iRDAExecutor_CryptocontentLoad> Load(const xRD::eLink& link,
                                                       const std::string& target,
                                                       std::shared_ptr<eLoadHandler>& handler,
                                                       const std::string& sender = kAlice) {
    // A new handler for each load, handed back through the reference, so its counts and states
    // start from nothing and belong to this load alone.
    handler = std::make_shared<eLoadHandler>();
    std::shared_ptr<iRDAExecutor_CryptocontentLoad> load;
    // Success means that the load was taken, not that the content arrived. Callers check
    // IsExtracted() on the returned executor, because a failed load completes too.
    EXPECT_EQ(bob_->CryptocontentLoad(link, target, sender, handler, load), RDA_LOAD_SUCCESS);
    if (!load) return load;
    EXPECT_TRUE(StepUntil([&] { return load->IsCompleted(); }, kTransferSeconds))
        << "state " << load->State() << ", start result " << load->DownloadStartResult();
    return load;
  }

  xLocalService::eLocalServiceOptions options_;
  std::unique_ptr<xLocalService::eLocalService> service_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ns_;
  // The client's own data directory. The tests' sources and targets lie apart from it in files_,
  // and both are removed only after TearDown has destroyed the client.
  zvk_testing::TempDir dir_;
  zvk_testing::TempDir files_;
  // Filled by ClientCreate and given back through ClientDestroy; no smart pointer owns it.
  iClient* client_ = nullptr;
  std::vector<std::shared_ptr<eRDAccounts>> lists_;
  std::shared_ptr<eRDAccount> alice_;
  std::shared_ptr<eRDAccount> bob_;
  std::vector<std::shared_ptr<iRDAExecutor_CryptocontentUpload>> polled_;
};

// A 20 MB file goes up with its progress polled on every step and comes back
// to the other login into memory and into a file, byte for byte; a buffer
// upload does the same.
TEST_F(ServiceAccountContentTest, FileAndBufferUploadsComeBackToTheAddresseeByteForByte) {
  ASSERT_NO_FATAL_FAILURE(AuthorizeBoth());
  // With zero the polls made on every step are not spaced out, so the upload yields enough
  // progress samples to check. The scope puts the old value back when the test ends.
  zvk_testing::SettingScope<float> every_poll("client_with_email_resource_status", 0.0f);

  // 20u << 20 is 20 * 1,048,576 = 20,971,520 bytes.
  const std::string big = PseudoRandomBytes(20u << 20, 11);
  const std::string source = files_.Path("source.bin");
  ASSERT_TRUE(WriteFile(source, big));
  auto up_handler = std::make_shared<eUploadHandler>();
  std::shared_ptr<iRDAExecutor_CryptocontentUpload> upload;
  // The flags 1 | 4 make 5. The load has to report the same 5 as its restrictions, which shows
  // that they travel with the content.
  ASSERT_EQ(alice_->CryptocontentUpload(source, 1 | 4, {kBob}, up_handler, upload),
            RDA_UPLOAD_SUCCESS);
  ASSERT_NE(upload, nullptr);
  // Nothing has been stepped since the call, so the upload cannot have gone beyond its first
  // state.
  EXPECT_EQ(upload->State(), eUpState::STARTING);
  ASSERT_NO_FATAL_FAILURE(WaitUploaded(upload));
  ASSERT_TRUE(upload->IsUploaded()) << upload->State() << " start result " << upload->UploadStartResult();
  EXPECT_EQ(up_handler->completed, 1);
  EXPECT_TRUE(up_handler->Saw(eUpState::KEY_GENERATING));
  EXPECT_TRUE(up_handler->Saw(eUpState::PROCESSING));
  ASSERT_TRUE(upload->Link().IsValid);
  EXPECT_EQ(upload->UploadStartResult(), 0);
  EXPECT_GE(up_handler->progress.size(), 2u);
  // Equal neighbours pass: two polls may see the same progress, but none may see less than the one
  // before.
  EXPECT_TRUE(std::is_sorted(up_handler->progress.begin(), up_handler->progress.end()));
  EXPECT_EQ(upload->Progress(), 1.0f);
  // The finished action left the account's list on that update.
  EXPECT_TRUE(StepUntil([&] { return alice_->Actions().IsEmpty(); }));

  const std::string small = PseudoRandomBytes(70000, 5);
  auto buffer_handler = std::make_shared<eUploadHandler>();
  std::shared_ptr<iRDAExecutor_CryptocontentUpload> buffer_upload;
  {
    std::string scratch = small;  // valid only during the call
    ASSERT_EQ(alice_->CryptocontentUpload(scratch.data(), static_cast<int>(scratch.size()), 0,
                                          {kBob}, buffer_handler, buffer_upload),
              RDA_UPLOAD_SUCCESS);
    // The buffer is overwritten at once and then destroyed, before a single step has run. An
    // upload that kept the pointer instead of a copy would send other bytes, and the comparison at
    // the end of the test would fail.
    scratch.assign(scratch.size(), 'x');
  }
  ASSERT_NO_FATAL_FAILURE(WaitUploaded(buffer_upload));
  ASSERT_TRUE(buffer_upload->IsUploaded());
  EXPECT_EQ(buffer_upload->Progress(), 1.0f);
  // Each upload gets a link of its own, even with the same sender and addressee.
  EXPECT_FALSE(buffer_upload->Link().IsEqual(upload->Link()));

  // Into memory: the load's own copy.
  std::shared_ptr<eLoadHandler> to_memory;
  std::shared_ptr<iRDAExecutor_CryptocontentLoad> load = Load(upload->Link(), "", to_memory);
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(load->IsExtracted()) << load->State() << " start result " << load->DownloadStartResult();
  EXPECT_EQ(to_memory->completed, 1);
  EXPECT_GT(to_memory->updates, 0);
  std::shared_ptr<eCryptocontentHolder> content = load->Cryptocontent();
  ASSERT_NE(content, nullptr);
  EXPECT_FALSE(content->IsFile());
  EXPECT_TRUE(content->OwnsCopy());
  // Has to be fatal: memcmp reads big.size() bytes from the content and would run past the end of
  // a shorter one.
  ASSERT_EQ(content->Size(), big.size());
  EXPECT_EQ(std::memcmp(big.data(), content->Data(), big.size()), 0);
  EXPECT_EQ(load->SenderLogin(), kAlice);
  EXPECT_EQ(load->Restrictions(), 1 | 4);
  // Bob has to be named exactly once. Other entries in the list are not ruled out by this check.
  EXPECT_EQ(std::count(load->Addressees().begin(), load->Addressees().end(), kBob), 1);

  // Into a file: the holder names the file, which holds the bytes.
  const std::string target = files_.Path("loaded.bin");
  std::shared_ptr<eLoadHandler> to_file;
  // The same link again. It is accepted because the load into memory has completed; while that one
  // ran, this call would be refused.
  load = Load(upload->Link(), target, to_file);
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(load->IsExtracted()) << load->State();
  content = load->Cryptocontent();
  ASSERT_NE(content, nullptr);
  ASSERT_TRUE(content->IsFile());
  EXPECT_EQ(content->FilePath(), target);
  // EXPECT_EQ would print both 20 MB strings on a mismatch, EXPECT_TRUE prints only the
  // expression.
  EXPECT_TRUE(ReadFile(target) == big);

  // The buffer's content, as it was when the call ran; loaded without naming
  // a sender, the service checks none and names Alice.
  std::shared_ptr<eLoadHandler> small_handler;
  load = Load(buffer_upload->Link(), "", small_handler, "");
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(load->IsExtracted());
  content = load->Cryptocontent();
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(content->Size(), small.size());
  EXPECT_EQ(std::memcmp(small.data(), content->Data(), small.size()), 0);
  EXPECT_EQ(load->SenderLogin(), kAlice);
}

// The entries' checks in their order: arguments, then the account's state,
// then a running load of the same link; and a cancelled upload ends on the
// next update with one completion, its later events ignored.
TEST_F(ServiceAccountContentTest, EntriesCheckArgumentsStateAndRunningLoadsAndUploadsCancel) {
  ASSERT_NO_FATAL_FAILURE(AuthorizeBoth());
  auto up_handler = std::make_shared<eUploadHandler>();
  auto load_handler = std::make_shared<eLoadHandler>();
  const std::string source = files_.Path("a.bin");
  ASSERT_TRUE(WriteFile(source, PseudoRandomBytes(300000, 3)));
  const std::string bytes = "some bytes";

  // Serves three ends: it fills the executor argument in the "executor held" case, shows by
  // finishing that the refused call did it no harm, and supplies the link for the loads below.
  std::shared_ptr<iRDAExecutor_CryptocontentUpload> held;
  ASSERT_EQ(alice_->CryptocontentUpload(source, 0, {kBob}, up_handler, held), RDA_UPLOAD_SUCCESS);

  struct UploadCase {
    const char* name;
    std::function<int(std::shared_ptr<iRDAExecutor_CryptocontentUpload>&)> call;
    int expected;
  };
  // Each case spoils one argument and leaves the others valid, so the refusal can be put down to
  // that argument.
  const std::vector<UploadCase> uploads = {
      {"empty path", [&](auto& e) { return alice_->CryptocontentUpload("", 0, {kBob}, up_handler, e); },
       RDA_UPLOAD_FAIL_PARAMETERS},
      {"no addressees", [&](auto& e) { return alice_->CryptocontentUpload(source, 0, {}, up_handler, e); },
       RDA_UPLOAD_FAIL_PARAMETERS},
      {"no handler", [&](auto& e) { return alice_->CryptocontentUpload(source, 0, {kBob}, nullptr, e); },
       RDA_UPLOAD_FAIL_PARAMETERS},
      {"executor held",
       [&](auto&) { return alice_->CryptocontentUpload(source, 0, {kBob}, up_handler, held); },
       RDA_UPLOAD_FAIL_PARAMETERS},
      {"null buffer",
       [&](auto& e) { return alice_->CryptocontentUpload(nullptr, 5, 0, {kBob}, up_handler, e); },
       RDA_UPLOAD_FAIL_PARAMETERS},
      {"empty buffer",
       [&](auto& e) { return alice_->CryptocontentUpload(bytes.data(), 0, 0, {kBob}, up_handler, e); },
       RDA_UPLOAD_FAIL_PARAMETERS},
      {"buffer without addressees",
       [&](auto& e) { return alice_->CryptocontentUpload(bytes.data(), 4, 0, {}, up_handler, e); },
       RDA_UPLOAD_FAIL_PARAMETERS},
      {"missing file (the client refuses)",
       [&](auto& e) {
         // The path is not empty, so it passes as an argument; it is the client that finds no
         // file. The caller gets the same code as for a bad argument.
         return alice_->CryptocontentUpload(files_.Path("none.bin"), 0, {kBob}, up_handler, e);
       },
       RDA_UPLOAD_FAIL_PARAMETERS},
  };
  for (const UploadCase& c : uploads) {
    std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor;
    EXPECT_EQ(c.call(executor), c.expected) << c.name;
    // Holds for "executor held" too, since that case passes `held` and leaves its own parameter
    // untouched.
    EXPECT_EQ(executor, nullptr) << c.name;
  }
  ASSERT_NO_FATAL_FAILURE(WaitUploaded(held));
  ASSERT_TRUE(held->IsUploaded());
  const xRD::eLink some_link = held->Link();
  // Built by hand and never started; it is there only to make the executor argument non-null.
  std::shared_ptr<iRDAExecutor_CryptocontentLoad> held_load = std::make_shared<
      eRDAccountAction_CryptomailLoader>(nullptr, some_link, "", kAlice, load_handler);
  struct LoadCase {
    const char* name;
    xRD::eLink link;
    const char* sender;
    std::shared_ptr<iRDAHandler_CryptocontentLoad> handler;
    bool executor_held;
    int expected;
  };
  const std::vector<LoadCase> loads = {
      {"invalid link", xRD::eLink("not a link"), kAlice, load_handler, false, RDA_LOAD_FAIL_PARAMETERS},
      {"malformed sender", some_link, "ab", load_handler, false, RDA_LOAD_FAIL_PARAMETERS},
      {"no handler", some_link, kAlice, nullptr, false, RDA_LOAD_FAIL_PARAMETERS},
      {"executor held", some_link, kAlice, load_handler, true, RDA_LOAD_FAIL_PARAMETERS},
  };
  for (const LoadCase& c : loads) {
    std::shared_ptr<iRDAExecutor_CryptocontentLoad> executor = c.executor_held ? held_load : nullptr;
    EXPECT_EQ(bob_->CryptocontentLoad(c.link, "", c.sender, c.handler, executor), c.expected) << c.name;
    // One comparison covers both kinds of case: a null executor has to stay null (null ==
    // held_load is false, as is executor_held), and a held one has to stay the very same object.
    EXPECT_EQ(executor == held_load, c.executor_held) << c.name;
  }

  // A load of a link that is loading already is refused; once it no longer
  // runs, the same link loads again.
  std::shared_ptr<iRDAExecutor_CryptocontentLoad> first;
  // No step runs between this call and the next, so the first load is certain to be still under
  // way when the second is asked for.
  ASSERT_EQ(bob_->CryptocontentLoad(held->Link(), "", kAlice, load_handler, first), RDA_LOAD_SUCCESS);
  std::shared_ptr<iRDAExecutor_CryptocontentLoad> second;
  // `second` is null here, so the refusal comes from the link and not from a held executor.
  EXPECT_EQ(bob_->CryptocontentLoad(held->Link(), "", kAlice, load_handler, second),
            RDA_LOAD_FAIL_ALREADY_LOADING_LINK);
  EXPECT_EQ(second, nullptr);
  ASSERT_TRUE(StepUntil([&] { return first->IsCompleted(); }, kTransferSeconds));
  EXPECT_TRUE(first->IsExtracted());
  EXPECT_EQ(bob_->CryptocontentLoad(held->Link(), "", kAlice, load_handler, second), RDA_LOAD_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return second->IsCompleted(); }, kTransferSeconds));
  EXPECT_TRUE(second->IsExtracted());

  // Cancel: CANCELLED on the next update, one completion, nothing after.
  auto cancel_handler = std::make_shared<eUploadHandler>();
  std::shared_ptr<iRDAExecutor_CryptocontentUpload> cancelled;
  ASSERT_EQ(alice_->CryptocontentUpload(source, 0, {kBob}, cancel_handler, cancelled),
            RDA_UPLOAD_SUCCESS);
  // Cancel() only asks for the end. The account's own update carries it out, which is why the
  // executor is not completed right after the call.
  cancelled->Cancel();
  EXPECT_FALSE(cancelled->IsCompleted());
  // Updates the account alone, without the client: the cancel needs no answer from it.
  alice_->Update();
  EXPECT_TRUE(cancelled->IsCancelled());
  EXPECT_EQ(cancel_handler->completed, 1);
  const size_t seen = cancel_handler->states.size();
  // A second cancel on a finished upload must add neither a state nor a completion; the comparison
  // with `seen` below covers it.
  cancelled->Cancel();
  // The client goes on with the upload; the action hears no more of it.
  ASSERT_TRUE(StepUntil([&] { return alice_->Actions().IsEmpty(); }));
  // Gives events of the upload that the client still carries on a chance to arrive; none of them
  // may reach the handler.
  for (int i = 0; i < 200; ++i) {
    client_->Update();
    for (auto& list : lists_) list->Update();
  }
  EXPECT_EQ(cancel_handler->states.size(), seen);
  EXPECT_TRUE(cancelled->IsCancelled());

  // The same entries on an account that is not authorized (after the
  // argument checks).
  auto logged_out = std::make_shared<eLogoutCount>();
  ASSERT_EQ(bob_->Logout(logged_out), RDA_LOGOUT_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return bob_->IsLoggedOut(); }));
  std::shared_ptr<iRDAExecutor_CryptocontentUpload> refused_upload;
  // The arguments are all valid, so the account's state decides. `refused_upload` has to stay null
  // between these calls, because a filled executor would itself be refused as a wrong parameter.
  EXPECT_EQ(bob_->CryptocontentUpload(source, 0, {kAlice}, up_handler, refused_upload),
            RDA_UPLOAD_FAIL_NOT_AUTHORIZED);
  EXPECT_EQ(bob_->CryptocontentUpload(bytes.data(), 4, 0, {kAlice}, up_handler, refused_upload),
            RDA_UPLOAD_FAIL_NOT_AUTHORIZED);
  // The same account with an empty buffer gives the parameter error instead, which shows that the
  // arguments are checked before the authorization.
  EXPECT_EQ(bob_->CryptocontentUpload(bytes.data(), 0, 0, {kAlice}, up_handler, refused_upload),
            RDA_UPLOAD_FAIL_PARAMETERS);
  std::shared_ptr<iRDAExecutor_CryptocontentLoad> refused_load;
  EXPECT_EQ(bob_->CryptocontentLoad(held->Link(), "", kAlice, load_handler, refused_load),
            RDA_LOAD_FAIL_NOT_AUTHORIZED);
  // The same order for loads: an invalid link is reported even though the account is logged out.
  EXPECT_EQ(bob_->CryptocontentLoad(xRD::eLink("not a link"), "", kAlice, load_handler, refused_load),
            RDA_LOAD_FAIL_PARAMETERS);
  EXPECT_EQ(refused_upload, nullptr);
  EXPECT_EQ(refused_load, nullptr);
}

// A load of a link the client is downloading already joins that download,
// waits for it to finish, asks again (RESTART) and gets the bytes from the
// client's cache as a new session.
TEST_F(ServiceAccountContentTest, ALoadThatJoinsARunningDownloadRestartsAndGetsTheBytes) {
  ASSERT_NO_FATAL_FAILURE(AuthorizeBoth());
  const std::string big = PseudoRandomBytes(20u << 20, 23);
  const std::string source = files_.Path("joined.bin");
  ASSERT_TRUE(WriteFile(source, big));
  auto up_handler = std::make_shared<eUploadHandler>();
  std::shared_ptr<iRDAExecutor_CryptocontentUpload> upload;
  ASSERT_EQ(alice_->CryptocontentUpload(source, 0, {kBob}, up_handler, upload), RDA_UPLOAD_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(WaitUploaded(upload));
  ASSERT_TRUE(upload->IsUploaded());

  // Bob's client starts the download on its own; the account's load, queued
  // right behind it, finds it running.
  xRD::eClient* library = bob_->ActionsClient();
  ASSERT_NE(library, nullptr);
  int raw_request = -1;
  const std::string raw_target = files_.Path("raw.bin");
  // Goes to the library directly, past the account, which therefore knows of no running load of
  // this link and does not refuse the next one. Both requests are made before the client is
  // stepped again.
  ASSERT_EQ(library->ResourceDownloadStart(raw_request, kAlice, upload->Link(),
                                           eFileNameW(StringToWideChar(raw_target, kCodePageUtf8))),
            0);
  std::shared_ptr<eLoadHandler> handler;
  std::shared_ptr<iRDAExecutor_CryptocontentLoad> load = Load(upload->Link(), "", handler);
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(load->IsExtracted()) << load->State() << " start result " << load->DownloadStartResult();
  // RESTART is passed on the way and the load ends as extracted, so it can be found only in the
  // recorded states.
  EXPECT_NE(std::find(handler->states.begin(), handler->states.end(), eLoadState::RESTART),
            handler->states.end());
  // The restart is internal to the load: the host hears of one completion, not of one per attempt.
  EXPECT_EQ(handler->completed, 1);
  std::shared_ptr<eCryptocontentHolder> content = load->Cryptocontent();
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(content->Size(), big.size());
  EXPECT_EQ(std::memcmp(big.data(), content->Data(), big.size()), 0);
  // The download that was joined has to finish undisturbed and leave its own file whole.
  EXPECT_TRUE(ReadFile(raw_target) == big);
}

// A cryptomail's attachment of bytes whose first upload failed (its
// addressee was no user of the service yet) keeps its copy of the bytes:
// started again once the addressee registered, it goes up, and the addressee
// loads exactly those bytes.
TEST_F(ServiceAccountContentTest, AFailedMemoryAttachmentStartsAgainAndArrivesByteForByte) {
  // Registers Alice alone, as the first upload has to fail for want of Bob.
  alice_ = Registered(kAliceEmail, kAlice);
  ASSERT_NE(alice_, nullptr);
  ASSERT_TRUE(alice_->IsAuthorized());
  zvk_testing::SettingScope<float> every_poll("client_with_email_resource_status", 0.0f);

  const std::string bytes = PseudoRandomBytes(300000, 29);
  std::shared_ptr<eAttachmentUpload> attachment;
  {
    std::string scratch = bytes;  // the host's buffer, gone after the call
    // Created inside the block but kept outside it, so the attachment outlives the buffer it was
    // made from.
    attachment = std::make_shared<eAttachmentUpload>(CryptomailSenderAccount(alice_), 1,
                                                     "notes.bin", VALUE, scratch.data(),
                                                     static_cast<uint32_t>(scratch.size()));
    scratch.assign(scratch.size(), 'x');
  }
  // A reference into the attachment, so each call of holds_the_bytes() sees the content as it is
  // at that moment.
  const iCryptocontent& content = attachment->Cryptocontent();
  auto holds_the_bytes = [&] {
    // The size is compared before the bytes, and && stops there on a mismatch, so memcmp never
    // reads beyond a shorter buffer.
    return content.StorageType() == iCryptocontent::MEMORY && content.DstPath().empty() &&
           content.BufferSize() == bytes.size() &&
           std::memcmp(content.Buffer(), bytes.data(), bytes.size()) == 0;
  };
  EXPECT_TRUE(holds_the_bytes());

  std::vector<iAttachmentUpload::eState> states;
  auto callback = [&states](std::shared_ptr<eAttachmentUpload> a, bool) {
    states.push_back(a->State());
  };
  // True means only that the upload started. The refusal comes later, so the wait is for the end
  // of the progress, which a failure reaches as well.
  ASSERT_TRUE(attachment->StartUpload({kBob}, callback));
  ASSERT_TRUE(StepUntil([&] { return !attachment->IsInProgress(); }, kTransferSeconds));
  ASSERT_TRUE(attachment->IsFail()) << iAttachmentUpload::StateName(attachment->State());
  EXPECT_NE(attachment->FailReason(), 0);
  EXPECT_TRUE(holds_the_bytes());

  // Bob's registration is what changes between the two attempts; the attachment, its bytes and the
  // callback stay the same.
  bob_ = Registered(kBobEmail, kBob);
  ASSERT_NE(bob_, nullptr);
  ASSERT_TRUE(bob_->IsAuthorized());
  // The callback keeps appending to this vector. Without the clear, front() would still show the
  // failed attempt.
  states.clear();
  ASSERT_TRUE(attachment->StartUpload({kBob}, callback));
  ASSERT_TRUE(StepUntil([&] { return !attachment->IsInProgress(); }, kTransferSeconds));
  ASSERT_TRUE(attachment->IsUploaded())
      << iAttachmentUpload::StateName(attachment->State()) << " reason "
      << attachment->FailReason();
  EXPECT_EQ(attachment->ProcessingRate(), 1.0f);
  ASSERT_TRUE(attachment->Link().IsValid);
  // Fatal because front() and back() are undefined on an empty vector.
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), iAttachmentUpload::STARTING);
  EXPECT_EQ(states.back(), iAttachmentUpload::UPLOADED);
  // Uploaded, the attachment still offers what it sent until the
  // cryptomail is sent.
  EXPECT_TRUE(holds_the_bytes());

  std::shared_ptr<eLoadHandler> handler;
  std::shared_ptr<iRDAExecutor_CryptocontentLoad> load = Load(attachment->Link(), "", handler);
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(load->IsExtracted()) << load->State() << " start result "
                                   << load->DownloadStartResult();
  std::shared_ptr<eCryptocontentHolder> loaded = load->Cryptocontent();
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->Size(), bytes.size());
  EXPECT_EQ(std::memcmp(loaded->Data(), bytes.data(), bytes.size()), 0);
  // Attachments never take the sender's restrictions.
  EXPECT_EQ(load->Restrictions(), 7);

  // Drops the bytes while the attachment itself lives on, so `content` may still be read and now
  // shows a null buffer of size zero.
  attachment->ReleaseContent();
  EXPECT_EQ(content.Buffer(), nullptr);
  EXPECT_EQ(content.BufferSize(), 0u);
  attachment->Done();
}

}  // namespace
}  // namespace xClientWithEmail
