#include "zvk_email_base/email_service.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/console_capture.h"
#include "testing/wait_until.h"

namespace xEmail {
namespace {

using zvk_testing::WaitUntil;

// What the service thread worked, in order, each entry written once its
// answer is queued; shared with the test thread.
class eWorkLog {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back(entry);
  }
  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_;
  }
  size_t Size() const { return Entries().size(); }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> entries_;
};

// Holds the service thread inside a step until the test opens it.
class eGate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> guard(lock_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(guard, [this] { return open_; });
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10), [this] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

// Signs in at once; an authorizer that is already signed in reports the
// stored credentials again.
class eTestAuthorizer : public eAuthorizer {
 public:
  eTestAuthorizer(const std::string& name, eWorkLog* log, eThreadBreaker* service,
                  eThreadBreaker* owner)
      : eAuthorizer(service, owner), name_(name), log_(log) {}

  void OnRequestAuthStart(const std::shared_ptr<eRequestAuthStart>& request) override {
    if (GetState() != AUTH_STATE_AUTHORIZED && request->credentials) {
      credentials = request->credentials->Clone();
    }
    SetState(AUTH_STATE_AUTHORIZED);
    PushResponseAuthCompleted(credentials);
    log_->Add(name_ + ":start");
  }
  void OnRequestAuthCancel(const std::shared_ptr<eRequestAuthCancel>& /*request*/) override {
    SetState(AUTH_STATE_NOT_AUTHORIZED);
    PushResponseAuthFailed(AUTH_FAIL_BY_USER_CANCEL);
    log_->Add(name_ + ":cancel");
  }

 private:
  const std::string name_;
  eWorkLog* const log_;
};

// The control state follows the authorizer after every step, as the
// IMAP/SMTP service computes it.
template <class Base>
class eStateFollowing : public Base {
 public:
  using Base::Base;
  void ProcessRequests() override {
    Base::ProcessRequests();
    this->SetControlState(this->authorizer->GetState() == AUTH_STATE_AUTHORIZED ? 2 : 1);
  }
};

class eTestReceiver : public eStateFollowing<eReceiverControl> {
 public:
  eTestReceiver(std::shared_ptr<eAuthorizer> authorizer_, eThreadBreaker* service,
                eThreadBreaker* owner, eWorkLog* log, eGate* gate)
      : eStateFollowing(std::move(authorizer_), service, owner), log_(log), gate_(gate) {}

  void OnRequestFoldersList(const std::shared_ptr<eRequestFoldersList>& request) override {
    if (request->folder == "block") gate_->Enter();
    PushResponse(std::make_shared<eResponseFoldersList>(request->requestId, eFolders(),
                                                        eFoldersListResult::SUCCESS));
    log_->Add("folders:" + request->folder);
  }
  void OnRequestEmailsCount(const std::shared_ptr<eRequestEmailsCount>& request) override {
    PushResponse(std::make_shared<eResponseEmailsCount>(
        request->requestId, static_cast<uint32_t>(request->folder.size()),
        eEmailsCountResult::SUCCESS));
    log_->Add("count:" + request->folder);
  }

 private:
  eWorkLog* const log_;
  eGate* const gate_;
};

class eTestSender : public eStateFollowing<eSenderControl> {
 public:
  eTestSender(std::shared_ptr<eAuthorizer> authorizer_, eThreadBreaker* service,
              eThreadBreaker* owner, eWorkLog* log)
      : eStateFollowing(std::move(authorizer_), service, owner), log_(log) {}
  void OnRequestSendEmail(const std::shared_ptr<eRequestSendEmail>& request) override {
    PushResponse(
        std::make_shared<eResponseSendEmail>(request->requestId, eSendEmailResult::SUCCESS));
    log_->Add("send:" + request->email.subject);
  }

 private:
  eWorkLog* const log_;
};

class eTestContacts : public eStateFollowing<eContactsControl> {
 public:
  eTestContacts(std::shared_ptr<eAuthorizer> authorizer_, eThreadBreaker* service,
                eThreadBreaker* owner, eWorkLog* log)
      : eStateFollowing(std::move(authorizer_), service, owner), log_(log) {}
  void OnRequestContactsList(const std::shared_ptr<eRequestContactsList>& request) override {
    PushResponse(std::make_shared<eResponseContactsList>(
        request->requestId, std::vector<eContact>(), eContactsListResult::SUCCESS));
    log_->Add("contacts");
  }

 private:
  eWorkLog* const log_;
};

// Sender and receiver share authorizer "A"; the contacts control has "B".
class eTestService : public eService {
 public:
  eTestService(const std::string& name, eThreadPool* pool, eThreadBreaker* owner, eWorkLog* log,
               eGate* gate)
      : eService(name, pool, owner) {
    auto a = std::make_shared<eTestAuthorizer>("A", log, &GetBreaker(), owner);
    auto b = std::make_shared<eTestAuthorizer>("B", log, &GetBreaker(), owner);
    sender = std::make_unique<eTestSender>(a, &GetBreaker(), owner, log);
    receiver = std::make_unique<eTestReceiver>(a, &GetBreaker(), owner, log, gate);
    contacts = std::make_unique<eTestContacts>(b, &GetBreaker(), owner, log);
  }
};

// Records every answer, in delivery order, into one list.
class eRecorder : public iReceiverHandler,
                  public iSenderHandler,
                  public iContactsHandler,
                  public iAuthHandler {
 public:
  explicit eRecorder(std::string tag, std::vector<std::string>* all) : tag_(std::move(tag)), all_(all) {}
  void OnFoldersList(int id, const eFolders&, eFoldersListResult) override { Add("folders", id); }
  void OnEmailsCount(int id, unsigned count, eEmailsCountResult) override {
    Add("count" + std::to_string(count), id);
  }
  void OnSendEmail(int id, eSendEmailResult) override { Add("send", id); }
  void OnContactsList(int id, const std::vector<eContact>&, eContactsListResult) override {
    Add("contacts", id);
  }
  void OnAuthCompleted(const iAuthCredentials&) override { Add("completed", -1); }
  void OnAuthFailed(eAuthFailReason) override { Add("failed", -1); }

  std::function<void()> on_call;

 private:
  void Add(const std::string& what, int id) {
    all_->push_back(tag_ + what + ":" + std::to_string(id));
    if (on_call) on_call();
  }
  const std::string tag_;
  std::vector<std::string>* const all_;
};

eEmailMessage ValidMessage(const std::string& subject) {
  eEmailMessage message;
  message.from = eEmailBox("Me", "me@mail.example");
  message.subject = subject;
  return message;
}

class EmailServiceTest : public ::testing::Test {
 protected:
  EmailServiceTest()
      : registration_(EWS, [this](const std::string& name, const iServiceSettings*,
                                  eThreadPool* pool, eThreadBreaker* owner) {
          return std::make_unique<eTestService>(name, pool, owner, &log_, &gate_);
        }) {}
  ~EmailServiceTest() override { gate_.Open(); }

  void Create(eThreadPool* pool = nullptr) {
    account_ = std::make_unique<eEmailAccount>(EWS, nullptr, pool, &owner_breaker_);
    ASSERT_TRUE(account_->IsServiceAvailable());
    service_ = account_->service.get();
  }
  eAuthorizer* A() { return service_->Receiver()->Authorizer(); }
  eAuthorizer* B() { return service_->Contacts()->Authorizer(); }
  // Signs both authorizers in and drains their answers.
  void SignIn() {
    ASSERT_TRUE(WaitUntil([&] { return service_->Receiver()->state.load() == 1; }));
    A()->RequestAuthStart(iAuthCredentials());
    B()->RequestAuthStart(iAuthCredentials());
    ASSERT_TRUE(WaitUntil([&] {
      return service_->Receiver()->state.load() == 2 && service_->Sender()->state.load() == 2 &&
             service_->Contacts()->state.load() == 2;
    }));
    account_->ProcessResponses();
    calls_.clear();
  }
  // Waits until the service worked `count` requests in all.
  bool WaitWorked(size_t count) {
    return WaitUntil([&] { return log_.Size() >= count; });
  }

  eWorkLog log_;
  eGate gate_;
  eServiceRegistration registration_;
  eThreadBreaker owner_breaker_{0, 60000.0f};
  std::unique_ptr<eEmailAccount> account_;
  iService* service_ = nullptr;
  std::vector<std::string> calls_;
};

TEST_F(EmailServiceTest, RequestsAreRefusedUntilReadyAndIdsCountPerProcessor) {
  Create();
  // Before the first step or before sign-in, nothing is accepted.
  EXPECT_EQ(service_->Receiver()->RequestFoldersList("INBOX"), -1);
  ASSERT_TRUE(WaitUntil([&] { return service_->Receiver()->state.load() == 1; }));
  EXPECT_EQ(service_->Receiver()->RequestFoldersList("INBOX"), -1);
  EXPECT_EQ(service_->Sender()->RequestSendEmail(ValidMessage("s")), -1);
  EXPECT_EQ(service_->Contacts()->RequestContactsList(), -1);
  SignIn();

  iReceiverControl* receiver = service_->Receiver();
  EXPECT_EQ(receiver->RequestFoldersList(""), 1);
  EXPECT_EQ(receiver->RequestEmailsCount(""), -1);  // refused: takes no id
  EXPECT_EQ(receiver->RequestEmailsCount("INBOX"), 2);
  EXPECT_EQ(receiver->RequestEmailsSearch("", eSearchRange(), eSearchFilter()), -1);
  EXPECT_EQ(receiver->RequestEmailsSearch("INBOX", eSearchRange(-2, 0, 0, 0), eSearchFilter()), -1);
  EXPECT_EQ(receiver->RequestEmailsSearch("INBOX", eSearchRange(), eSearchFilter()), 3);
  // A message request names its folder freely but needs an email id.
  EXPECT_EQ(receiver->RequestEmail("", "7"), 4);
  EXPECT_EQ(receiver->RequestEmailHeader("", "7"), 5);
  EXPECT_EQ(receiver->RequestEmailContent("", "7"), 6);
  EXPECT_EQ(receiver->RequestEmailMarkAsRead("", "7"), 7);
  for (const char* folder : {"", "INBOX"}) {
    EXPECT_EQ(receiver->RequestEmail(folder, ""), -1);
    EXPECT_EQ(receiver->RequestEmailHeader(folder, ""), -1);
    EXPECT_EQ(receiver->RequestEmailContent(folder, ""), -1);
    EXPECT_EQ(receiver->RequestEmailMarkAsRead(folder, ""), -1);
  }
  // Folder names and ids with a control character never reach a service.
  for (const std::string& hostile :
       {std::string("INBOX\r\nA1 DELETE INBOX"), std::string("INBOX\n"),
        std::string("IN\0BOX", 6), std::string("IN\x7f")}) {
    SCOPED_TRACE(hostile);
    EXPECT_EQ(receiver->RequestFoldersList(hostile), -1);
    EXPECT_EQ(receiver->RequestEmailsCount(hostile), -1);
    EXPECT_EQ(receiver->RequestEmailsSearch(hostile, eSearchRange(), eSearchFilter()), -1);
    EXPECT_EQ(receiver->RequestEmail(hostile, "7"), -1);
    EXPECT_EQ(receiver->RequestEmailHeader("INBOX", hostile), -1);
    EXPECT_EQ(receiver->RequestEmailContent(hostile, "7"), -1);
    EXPECT_EQ(receiver->RequestEmailMarkAsRead("INBOX", hostile), -1);
  }
  eEmailMessage no_sender = ValidMessage("x");
  no_sender.from.address.clear();
  EXPECT_EQ(service_->Sender()->RequestSendEmail(no_sender), -1);
  eEmailMessage injected = ValidMessage("x");
  injected.bcc = {eEmailBox("", "b@example.org>\r\nRCPT TO:<injected@evil.test")};
  EXPECT_EQ(service_->Sender()->RequestSendEmail(injected), -1);
  EXPECT_EQ(service_->Sender()->RequestSendEmail(ValidMessage("s")), 1);
  EXPECT_EQ(service_->Contacts()->RequestContactsList(), 1);
  EXPECT_EQ(service_->Contacts()->RequestContactsList(), 2);
  // Each authorizer counts its own: the sign-in took 1.
  A()->RequestAuthCancel();
  EXPECT_EQ(A()->lastRequestId.load(), 2);
  EXPECT_EQ(B()->lastRequestId.load(), 1);
}

TEST_F(EmailServiceTest, AnswersArriveOnlyFromProcessResponsesInControlOrder) {
  Create();
  SignIn();
  auto recorder = std::make_shared<eRecorder>("", &calls_);
  service_->Receiver()->AddHandler(recorder);
  service_->Sender()->AddHandler(recorder);
  service_->Contacts()->AddHandler(recorder);
  A()->AddHandler(std::make_shared<eRecorder>("A.", &calls_));
  B()->AddHandler(std::make_shared<eRecorder>("B.", &calls_));

  const size_t worked = log_.Size();
  ASSERT_EQ(service_->Contacts()->RequestContactsList(), 1);
  B()->RequestAuthStart(iAuthCredentials());
  ASSERT_EQ(service_->Receiver()->RequestFoldersList("INBOX"), 1);
  A()->RequestAuthStart(iAuthCredentials());
  ASSERT_EQ(service_->Sender()->RequestSendEmail(ValidMessage("s")), 1);
  ASSERT_TRUE(WaitWorked(worked + 5));
  // The owner breaker was woken by the answers; nothing was delivered yet.
  EXPECT_TRUE(owner_breaker_.IsBouncing());
  EXPECT_TRUE(calls_.empty());

  account_->ProcessResponses();
  const std::vector<std::string> expected = {"send:1", "A.completed:-1", "folders:1",
                                             "contacts:1", "B.completed:-1"};
  EXPECT_EQ(calls_, expected);
  account_->ProcessResponses();
  EXPECT_EQ(calls_.size(), expected.size());
}

TEST_F(EmailServiceTest, QueuedRequestsRunInOrderAuthorizerFirst) {
  Create();
  SignIn();
  const size_t before = log_.Size();
  ASSERT_EQ(service_->Receiver()->RequestFoldersList("block"), 1);
  ASSERT_TRUE(gate_.WaitEntered());
  // Queued while the service thread is held inside a step.
  ASSERT_EQ(service_->Contacts()->RequestContactsList(), 1);
  ASSERT_EQ(service_->Receiver()->RequestEmailsCount("a"), 2);
  ASSERT_EQ(service_->Receiver()->RequestEmailsCount("bb"), 3);
  B()->RequestAuthStart(iAuthCredentials());
  A()->RequestAuthStart(iAuthCredentials());
  gate_.Open();
  ASSERT_TRUE(WaitWorked(before + 6));
  const std::vector<std::string> all = log_.Entries();
  const std::vector<std::string> worked(all.begin() + static_cast<long>(before), all.end());
  // The held step goes on with the contacts control (its authorizer's request
  // first, although it was queued last); the next step starts with the
  // sender, which works the shared authorizer's queue before the receiver.
  const std::vector<std::string> expected = {"folders:block", "B:start", "contacts",
                                             "A:start",       "count:a", "count:bb"};
  EXPECT_EQ(worked, expected);
}

TEST_F(EmailServiceTest, HandlerListsAreCopiedForEachDelivery) {
  Create();
  SignIn();
  auto first = std::make_shared<eRecorder>("1.", &calls_);
  auto second = std::make_shared<eRecorder>("2.", &calls_);
  auto late = std::make_shared<eRecorder>("3.", &calls_);
  iReceiverControl* receiver = service_->Receiver();
  receiver->AddHandler(first);
  receiver->AddHandler(second);
  receiver->AddHandler(second);  // twice: called twice
  // The first handler, on its first call, removes the second once and adds
  // a third: the delivery under way still reaches both copies of the second,
  // the third is first called for the next answer.
  bool done = false;
  first->on_call = [&] {
    if (done) return;
    done = true;
    EXPECT_TRUE(receiver->RemoveHandler(second));
    receiver->AddHandler(late);
  };
  const size_t worked = log_.Size();
  ASSERT_EQ(receiver->RequestFoldersList("INBOX"), 1);
  ASSERT_EQ(receiver->RequestEmailsCount("INBOX"), 2);
  ASSERT_TRUE(WaitWorked(worked + 2));
  account_->ProcessResponses();
  const std::vector<std::string> expected = {"1.folders:1", "2.folders:1", "2.folders:1",
                                             "1.count5:2",  "2.count5:2",  "3.count5:2"};
  EXPECT_EQ(calls_, expected);
  EXPECT_FALSE(receiver->RemoveHandler(std::make_shared<eRecorder>("x", &calls_)));
  first->on_call = nullptr;
}

TEST_F(EmailServiceTest, DestroyingWithPendingWorkCallsNothing) {
  Create();
  SignIn();
  auto recorder = std::make_shared<eRecorder>("", &calls_);
  service_->Receiver()->AddHandler(recorder);
  A()->AddHandler(recorder);
  const size_t worked = log_.Size();
  ASSERT_EQ(service_->Receiver()->RequestEmailsCount("done"), 1);
  ASSERT_TRUE(WaitWorked(worked + 1));  // its answer waits undelivered
  ASSERT_EQ(service_->Receiver()->RequestFoldersList("block"), 2);
  ASSERT_TRUE(gate_.WaitEntered());
  ASSERT_EQ(service_->Receiver()->RequestEmailsCount("never"), 3);
  A()->RequestAuthCancel();
  // The step in progress finishes once the stop has been asked for.
  auto* runner = dynamic_cast<eService*>(service_);
  ASSERT_NE(runner, nullptr);
  std::thread opener([&] {
    EXPECT_TRUE(WaitUntil([&] { return runner->IsStopped(); }));
    gate_.Open();
  });
  account_.reset();
  opener.join();
  EXPECT_TRUE(calls_.empty());
  const std::vector<std::string> all = log_.Entries();
  EXPECT_EQ(all.back(), "folders:block");
  EXPECT_EQ(recorder.use_count(), 1);  // the handler lists let go
}

TEST_F(EmailServiceTest, ServiceRunsOnAPoolThread) {
  eThreadPool pool(0);  // a service may exceed the pool's limit
  Create(&pool);
  EXPECT_EQ(pool.GetCount(), 1u);
  SignIn();
  account_.reset();
  pool.StopAll();
  EXPECT_EQ(pool.GetCount(), 0u);
}

TEST(EmailAccountTest, TypesWithoutAServiceGetOneThatRefusesEverything) {
  // A stored type is read as an int: values outside the enumeration never
  // become an eServiceType.
  struct Case {
    int type;
    const char* warning;
  } cases[] = {
      {GSUITE, "[eEmailAccount] service GSUITE is not available"},
      {MS_GRAPH, "[eEmailAccount] service MS_GRAPH is not available"},
      {7, "[eEmailAccount] unknown service type 7"},
      {-1, "[eEmailAccount] unknown service type -1"},
  };
  for (const Case& c : cases) {
    zvk_testing::ConsoleCapture console;
    eEmailAccount account(c.type, nullptr, nullptr, nullptr);
    EXPECT_TRUE(console.FileHas(c.warning)) << console.FileText();
    EXPECT_FALSE(account.IsServiceAvailable());
    ASSERT_NE(account.service, nullptr);
    EXPECT_EQ(account.service->Receiver()->RequestFoldersList("INBOX"), -1);
    EXPECT_EQ(account.service->Sender()->RequestSendEmail(ValidMessage("s")), -1);
    EXPECT_EQ(account.service->Contacts()->RequestContactsList(), -1);
    EXPECT_EQ(account.service->Receiver()->Authorizer(), nullptr);
    account.ProcessResponses();
  }
}

}  // namespace
}  // namespace xEmail
