// The cryptomail sender, its addresses and attachment uploads over a
// scripted account: the test plays the service account's actions (user
// check, phone set-up, content uploads, delayed recall) and the carrier
// send, so that every answer, failure and order of completions that the
// local service cannot be made to produce is reached. The run against the
// local service and the mail servers is in cryptomail_test.cpp.
#include "client_api_with_email/internal/cryptomail_executor_sender.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/internal/cryptomail_carrier.h"
#include "testing/console_capture.h"
#include "testing/temp_dir.h"
#include "zvk_crypto/cryptopp_basecoder.h"

namespace xClientWithEmail {
namespace {

using eSender = iCryptomailExecutor_Sender;
using eAddress = iCryptomailAddress;
using eUploadState = iRDAExecutor_CryptocontentUpload::eState;

// The moment the tests treat as the present. The fixture's clock returns it until a test moves
// now_, so recall dates can be written as offsets such as kNow + 1 and give the same outcome
// whatever the machine's real time is.
constexpr uint64_t kNow = 1800000000;

// ---- scripted actions ----

class eFakeUserCheck : public iRDAExecutor_UserCheck {
 public:
  explicit eFakeUserCheck(std::string login) : login_(std::move(login)) {}
  // Only counts the request. The state stays as it is until the test sets CANCELLED and calls the
  // handler itself, which lets a test look at the time between asking for a cancel and its
  // completion.
  void Cancel() override { ++cancels; }
  const std::string& Login() const override { return login_; }
  int Result() const override { return result; }
  std::shared_ptr<iRDAccount> RDAccount() override { return nullptr; }
  eState State() const override { return state; }
  bool IsProcessing() const override { return state == PROCESSING; }
  bool IsChecked() const override { return state == CHECKED; }
  bool IsFail() const override { return state == FAIL; }
  bool IsCancelling() const override { return state == CANCELLING; }
  bool IsCancelled() const override { return state == CANCELLED; }
  // Compares by the declared order of eState: CHECKED and the values after it count as ended, with
  // CANCELLING taken out because an answer is still due. Reordering that enum would change this
  // result without a compile error.
  bool IsCompleted() const override { return state >= CHECKED && state != CANCELLING; }

  // state and result are written directly by the tests. Both must be set before
  // handler->OnComplete is called, because the address reads them from the check it is handed.
  eState state = PROCESSING;
  int result = -2;
  int cancels = 0;
  std::shared_ptr<iRDAHandler_UserCheck> handler;

 private:
  std::string login_;
};

// Phone set-up action driven in the same way as the user check: the test sets state and result,
// then calls handler->OnComplete with it. Nothing completes on its own.
class eFakePhoneSet : public iRDAExecutor_UserPhoneNumberSet {
 public:
  eFakePhoneSet(std::string login, std::string phone)
      : login_(std::move(login)), phone_(std::move(phone)) {}
  void Cancel() override { ++cancels; }
  const std::string& Login() const override { return login_; }
  const std::string& PhoneNumber() const override { return phone_; }
  int Result() const override { return result; }
  std::shared_ptr<iRDAccount> RDAccount() override { return nullptr; }
  eState State() const override { return state; }
  bool IsProcessing() const override { return state == PROCESSING; }
  bool IsAssigned() const override { return state == ASSIGNED; }
  bool IsFail() const override { return state == FAIL; }
  bool IsCancelling() const override { return state == CANCELLING; }
  bool IsCancelled() const override { return state == CANCELLED; }
  // The same order-based test as in the user check: ASSIGNED and later values have ended, except
  // CANCELLING.
  bool IsCompleted() const override { return state >= ASSIGNED && state != CANCELLING; }

  eState state = PROCESSING;
  int result = -1;
  int cancels = 0;
  std::shared_ptr<iRDAHandler_UserPhoneNumberSet> handler;

 private:
  std::string login_;
  std::string phone_;
};

// Upload action that the tests step through its states. It hands itself to its handler with
// shared_from_this(), so it has to be owned by a shared_ptr already when Go or Report runs;
// NewUpload takes care of that with make_shared.
class eFakeUpload : public iRDAExecutor_CryptocontentUpload,
                    public std::enable_shared_from_this<eFakeUpload> {
 public:
  // Counts the request and reports nothing back, so RefreshSendRate can be checked without the
  // rate changing under the test.
  void RefreshState() override { ++refreshes; }
  void Cancel() override { ++cancels; }
  const xRD::eLink& Link() const override { return link; }
  int UploadStartResult() const override { return result; }
  int ResourceStatus() const override { return 0; }
  int UploadState() const override { return 0; }
  float Progress() const override { return progress; }
  eState State() const override { return state; }
  bool IsCaching() const override { return state == CACHING; }
  bool IsProcessing() const override { return state == PROCESSING; }
  bool IsUploaded() const override { return state == UPLOADED; }
  bool IsFail() const override { return state == FAIL; }
  bool IsCancelled() const override { return state == CANCELLED; }
  // The end states are listed by name here, so this answer does not depend on the order in which
  // eState declares them. Go uses it to decide whether OnCompleted follows.
  bool IsCompleted() const override {
    return state == UPLOADED || state == FAIL || state == CANCELLED;
  }

  // Moves to `next` and reports it as the action does.
  void Go(eState next) {
    // The old state is saved before it is overwritten, and the new one is stored before the
    // callback, so a handler that asks the upload for State() already sees `next` while it still
    // receives the state it came from.
    eState previous = state;
    state = next;
    if (handler) handler->OnStateChange(shared_from_this(), next, previous);
    // An end state makes two callbacks, OnStateChange first and OnCompleted second. For CACHING or
    // PROCESSING the first one is the last.
    if (IsCompleted() && handler) handler->OnCompleted(shared_from_this());
  }
  // Stores the value before the callback, since OnUpdateResourceState carries no number and the
  // receiver has to read Progress() from the upload.
  void Report(float value) {
    progress = value;
    if (handler) handler->OnUpdateResourceState(shared_from_this());
  }
  // KEY_GENERATING (the link), CACHING, PROCESSING, UPLOADED.
  void RunToUploaded() {
    Go(KEY_GENERATING);
    Go(CACHING);
    Go(PROCESSING);
    Report(0.5f);
    // Full progress is stored without a report, so the change to UPLOADED is what tells the
    // handler about it. The rate must therefore reach 1.0 from the state change alone.
    progress = 1.0f;
    Go(UPLOADED);
  }

  eState state = STARTING;
  xRD::eLink link;
  // Returned by UploadStartResult. A test that wants a failure reason sets it before Go(FAIL); -6
  // here then shows up as the attachment's FailReason, and -7 on a body upload as the sender's
  // FailReasonService.
  int result = 0;
  float progress = 0.0f;
  int cancels = 0;
  int refreshes = 0;
  std::shared_ptr<iRDAHandler_CryptocontentUpload> handler;
  std::string path;          // file form
  std::string bytes;         // memory form: a copy of what was given
  eReferencedHolder<xCFS::eRefRawBuffer> shared;  // handed-over form: the shared buffer
  // Starts at a value that none of the tests expects, and NewUpload overwrites it with what the
  // sender passed, so a check for 1 or 7 proves that the argument arrived.
  int restrictions = -1;
  std::vector<std::string> addressees;
};

// Recall action completed by hand like the checks. Its link is public and can be changed by a
// test, because the sender compares it with its own link before it accepts the completion.
class eFakeRecall : public iRDAExecutor_ResourceRecall {
 public:
  void Cancel() override { ++cancels; }
  const xRD::eLink& Link() const override { return link; }
  int Result() const override { return result; }
  uint64_t RecallDateTime() const override { return date; }
  eState State() const override { return state; }
  bool IsProcessing() const override { return state == PROCESSING; }
  bool IsRecalled() const override { return state == RECALLED; }
  bool IsFail() const override { return state == FAIL; }
  // RECALLED and the values declared after it have ended, apart from CANCELLING; this too rests on
  // the order of eState.
  bool IsCompleted() const override { return state >= RECALLED && state != CANCELLING; }
  bool IsCancelling() const override { return state == CANCELLING; }
  bool IsCancelled() const override { return state == CANCELLED; }

  eState state = PROCESSING;
  xRD::eLink link;
  int result = -6;
  uint64_t date = 0;
  int cancels = 0;
  std::shared_ptr<iRDAHandler_ResourceRecall> handler;
};

// The scripted service account and e-mail account.
class eScriptedAccount : public iCryptomailSenderAccount {
 public:
  std::shared_ptr<iRDAccount> Account() const override { return nullptr; }
  // Both login questions are answered from one flag, so clearing `authorized` makes the account
  // look logged out in either way the sender may ask.
  bool IsAuthorized() const override { return authorized; }
  bool IsPastLoggedOut() const override { return authorized; }
  const eEmail& Email() const override { return email_; }
  int UserCheck(const std::string& login, std::shared_ptr<iRDAHandler_UserCheck> handler,
                std::shared_ptr<iRDAExecutor_UserCheck>& executor) override {
    // A non-zero answer plays a refused start: it is returned before an action is created, so
    // `executor` stays untouched and no handler is kept or called.
    if (check_answer != 0) return check_answer;
    auto check = std::make_shared<eFakeUserCheck>(login);
    check->handler = std::move(handler);
    // The action is recorded and handed back still PROCESSING, with no callback made from inside
    // the start. The test finds it later through CheckOf and decides when and how it ends.
    checks.push_back(check);
    executor = check;
    return 0;
  }
  int UserPhoneNumberSet(const std::string& login, const std::string& phone,
                         std::shared_ptr<iRDAHandler_UserPhoneNumberSet> handler,
                         std::shared_ptr<iRDAExecutor_UserPhoneNumberSet>& executor) override {
    // An empty number is the one input refused here, with -2 and nothing recorded. This is what
    // turns AddressPhoneSetup with "" into a failed start.
    if (phone.empty()) return -2;
    auto set = std::make_shared<eFakePhoneSet>(login, phone);
    set->handler = std::move(handler);
    phones.push_back(set);
    executor = set;
    return 0;
  }
  int CryptocontentUploadFile(const std::string& path, int restrictions,
                              const eStrings& addressees,
                              std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
                              std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor) override {
    // Refusal comes before NewUpload, so a refused upload leaves no entry in `uploads`. The tests
    // use the length of that list to tell how many uploads really started.
    if (upload_answer != 0) return upload_answer;
    auto upload = NewUpload(restrictions, addressees, std::move(handler));
    upload->path = path;
    executor = upload;
    return 0;
  }
  int CryptocontentUploadMemory(const void* buffer, size_t size, int restrictions,
                                const eStrings& addressees,
                                std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
                                std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor) override {
    if (upload_answer != 0) return upload_answer;
    auto upload = NewUpload(restrictions, addressees, std::move(handler));
    // Copies the bytes, so the test can still compare them after the caller's buffer has changed
    // or gone.
    upload->bytes.assign(static_cast<const char*>(buffer), size);
    executor = upload;
    return 0;
  }
  int CryptocontentUploadShared(eReferencedHolder<xCFS::eRefRawBuffer> buffer, int restrictions,
                                const eStrings& addressees,
                                std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
                                std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor) override {
    if (upload_answer != 0) return upload_answer;
    auto upload = NewUpload(restrictions, addressees, std::move(handler));
    // The bytes are read before the holder is moved into the upload on the next line; after the
    // move `buffer` can no longer be relied on to refer to the data.
    upload->bytes.assign(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
    // Keeps the same buffer object besides the copy in `bytes`. That lets a test compare GetData()
    // with the attachment's own pointer and so prove that the content was shared, not copied.
    upload->shared = std::move(buffer);
    executor = upload;
    return 0;
  }
  int ResourceRecall(const xRD::eLink& link, uint64_t date,
                     std::shared_ptr<iRDAHandler_ResourceRecall> handler,
                     std::shared_ptr<iRDAExecutor_ResourceRecall>& executor) override {
    // Like the other starts, a non-zero answer creates nothing, so `recall` keeps its earlier
    // value, which is null if no recall was started before.
    if (recall_answer != 0) return recall_answer;
    // One recall is held at a time; a new start replaces the previous one instead of adding to a
    // list.
    recall = std::make_shared<eFakeRecall>();
    recall->link = link;
    recall->date = date;
    recall->handler = std::move(handler);
    executor = recall;
    return 0;
  }
  // Differs on purpose in value from the address returned by Email(), so the check on the
  // carrier's sender shows that the mailbox address is used there and not the service login.
  std::string MailboxEmail() const override { return "me@mail.example.org"; }
  int ServiceType() const override { return xEmail::SMTP_IMAP; }
  void AddressesCacheAdd(const std::string& email) override { cache.push_back(email); }
  int SendEmail(const xEmail::eEmailMessage& message,
                std::function<void(xEmail::eSendEmailResult)> on_sent) override {
    // Refusing before the message is recorded means `sent` counts only the carriers that were
    // accepted.
    if (send_answer != 0) return send_answer;
    sent.push_back(message);
    // The completion is stored, not run. `sent` and `on_sents` grow together, so index 0 in both
    // is the first carrier and index 1 the resend; the test calls the stored function to deliver
    // the result.
    on_sents.push_back(std::move(on_sent));
    return 0;
  }

  // Drops the scripted actions (they hold their handlers, as running
  // actions do).
  void Release() {
    // Clears the lists whose entries hold a handler or a completion function. `sent` and `cache`
    // hold plain values and stay readable afterwards.
    checks.clear();
    phones.clear();
    uploads.clear();
    recall.reset();
    on_sents.clear();
  }

  // Common part of the three upload starts: it fills in the handler, restrictions and addressees,
  // gives the upload a link and records it. The caller then adds only what its own form needs, a
  // path or the bytes.
  std::shared_ptr<eFakeUpload> NewUpload(int restrictions, const eStrings& addressees,
                                         std::shared_ptr<iRDAHandler_CryptocontentUpload> handler) {
    auto upload = std::make_shared<eFakeUpload>();
    upload->handler = std::move(handler);
    upload->restrictions = restrictions;
    upload->addressees.assign(addressees.begin(), addressees.end());
    // The number is taken from the list's length before this upload is added, so the first gets
    // 100 and "link-0", the second 101 and "link-1". Distinct links let a test tell which
    // attachment the body refers to.
    upload->link = xRD::eLink("svc.example.org/1/" + std::to_string(100 + uploads.size()));
    upload->link.IsValid = true;
    upload->link.Link = "link-" + std::to_string(uploads.size());
    uploads.push_back(upload);
    return upload;
  }
  // Searches from the oldest check and returns the first with this login, or null. If an address
  // were checked twice, the earlier action would be returned, so a test that needs a second check
  // uses another address.
  std::shared_ptr<eFakeUserCheck> CheckOf(const std::string& login) const {
    for (const auto& check : checks) {
      if (check->Login() == login) return check;
    }
    return nullptr;
  }

  bool authorized = true;
  // These four are the return values of the next starts: 0 accepts, anything else is returned as a
  // refusal. Each is read at the moment of the start, so a test can set it long before the step it
  // is meant for.
  int check_answer = 0;
  int upload_answer = 0;
  int recall_answer = 0;
  int send_answer = 0;
  std::vector<std::shared_ptr<eFakeUserCheck>> checks;
  std::vector<std::shared_ptr<eFakePhoneSet>> phones;
  std::vector<std::shared_ptr<eFakeUpload>> uploads;
  std::shared_ptr<eFakeRecall> recall;
  std::vector<std::string> cache;
  std::vector<xEmail::eEmailMessage> sent;
  std::vector<std::function<void(xEmail::eSendEmailResult)>> on_sents;

 private:
  eEmail email_{"me@svc.example.org"};
};

// Records every host callback.
class eHandler : public iCryptomailHandler_Sender {
 public:
  void OnStateChange(std::shared_ptr<eSender> sender, eSender::eState previous) override {
    // The state is read from the sender inside the callback, which also checks that the sender has
    // already changed when it reports.
    states.push_back(sender->State());
    previous_states.push_back(previous);
    // Runs last, after the state is recorded. The hook may call Send, which reports further states
    // from within this call; recording first keeps `states` in the order in which they happened.
    if (on_state) on_state(sender);
  }
  void OnNewEmbeddedAttachment(std::shared_ptr<eSender>,
                               std::shared_ptr<iAttachmentUpload> attachment) override {
    // Keeps ids only, since the tests check the order and numbering of inline images and not the
    // objects passed here.
    embedded.push_back(attachment->Id());
  }
  void OnAttachmentUpdate(std::shared_ptr<eSender>, std::shared_ptr<iAttachmentUpload>) override {
    ++attachment_updates;
  }
  void OnUploadRateUpdate(std::shared_ptr<eSender> sender) override {
    rates.push_back(sender->UploadRate());
  }
  void OnAttachmentUploadRateUpdate(std::shared_ptr<eSender>,
                                    std::shared_ptr<iAttachmentUpload> attachment) override {
    attachment_rates.push_back(attachment->ProcessingRate());
  }
  void OnAddressStateChange(std::shared_ptr<eAddress> address, eAddress::eState) override {
    address_states.push_back(address->Email() + " " + eAddress::StateName(address->State()));
  }

  std::vector<eSender::eState> states;
  std::vector<eSender::eState> previous_states;
  std::vector<int> embedded;
  int attachment_updates = 0;
  std::vector<float> rates;
  std::vector<float> attachment_rates;
  std::vector<std::string> address_states;
  std::function<void(std::shared_ptr<eSender>)> on_state;
};

// Gives each test a fresh account, handler and sender. A test that needs several independent
// senders, such as one per table row, builds its own set in a loop and has to end it with Done and
// Release itself.
class CryptomailSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sender_ = std::make_shared<eCryptomailExecutor_Sender>(nullptr, 0, account_, handler_, 1,
                                                           "2.0.0");
    // The clock reads now_ at each call instead of a copied value, so a test can let time pass by
    // assigning to now_ after the sender was built.
    sender_->SetClock([this] { return now_; });
  }
  void TearDown() override {
    // Done comes first so that the sender is shut down before its actions disappear; Release then
    // drops the actions together with the handler references they hold.
    sender_->Done();
    account_->Release();
  }

  // START -> EDIT.
  void Edit() {
    // An ASSERT in a helper leaves only the helper. Callers therefore wrap it in
    // ASSERT_NO_FATAL_FAILURE, otherwise a test would run on with a sender that never reached
    // EDIT.
    sender_->Update();
    ASSERT_EQ(sender_->State(), eSender::EDIT);
  }
  // Adds the addressee and lets the check answer `result`.
  void AddChecked(const std::string& email, int result = 0,
                  eAddress::eType type = eAddress::TO) {
    // Goes through the real path: AddressAdd lists the address, Update starts its check, and
    // OnComplete delivers the result. With 0 or 1 the address becomes VALID and Send may follow;
    // with -1 it waits for a phone number.
    ASSERT_EQ(sender_->AddressAdd(type, email), ADDRESS_ADD_SUCCESS);
    sender_->Update();
    auto check = account_->CheckOf(email);
    ASSERT_TRUE(check);
    check->state = iRDAExecutor_UserCheck::CHECKED;
    check->result = result;
    check->handler->OnComplete(nullptr, check);
  }
  std::shared_ptr<iAttachmentUpload> AddBuffer(const std::string& name, const std::string& bytes) {
    std::shared_ptr<iAttachmentUpload> attachment;
    // EXPECT is used here because this helper returns a value, and the ASSERT macros work only in
    // functions returning void. After a failure the returned pointer may be null.
    EXPECT_EQ(sender_->AttachmentAddBuffer(name, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                           attachment),
              ATTACHMENT_ADD_SUCCESS);
    return attachment;
  }
  // The body upload is the last one started.
  std::shared_ptr<eFakeUpload> Body() { return account_->uploads.back(); }

  // Current time for sender_, in the same unit as kNow. It is changed by a test that lets the
  // recall date go by.
  uint64_t now_ = kNow;
  std::shared_ptr<eScriptedAccount> account_ = std::make_shared<eScriptedAccount>();
  std::shared_ptr<eHandler> handler_ = std::make_shared<eHandler>();
  std::shared_ptr<eCryptomailExecutor_Sender> sender_;
};

TEST_F(CryptomailSenderTest, SetupIsRefusedBeforeTheFirstUpdateAndChecksItsValues) {
  // No Update has run yet, so the sender is still in START and refuses set-up calls with a
  // wrong-state result. The first Update opens it for editing.
  EXPECT_EQ(sender_->State(), eSender::START);
  EXPECT_EQ(sender_->SetupSubject("s"), SETUP_FAIL_WRONG_STATE);
  EXPECT_EQ(sender_->AddressAdd(eAddress::TO, "a@x.org"), ADDRESS_ADD_FAIL_WRONG_STATE);
  ASSERT_NO_FATAL_FAILURE(Edit());
  EXPECT_EQ(handler_->states, std::vector<eSender::eState>{eSender::EDIT});

  // The rows run against one sender and depend on their order: `stored` is the value after the
  // call, and a refused value leaves the previous one. The first row thus shows the initial 7, and
  // the last shows the 5 set just before it. A row added in between may change what the next
  // refusal expects.
  const struct {
    int restrictions;
    eCryptomailExecutorSenderSetupResult result;
    int stored;
  } cases[] = {{2, SETUP_FAIL_PARAMETERS, 7}, {0, SETUP_SUCCESS, 0}, {1, SETUP_SUCCESS, 1},
               {3, SETUP_SUCCESS, 3},         {5, SETUP_SUCCESS, 5}, {6, SETUP_FAIL_PARAMETERS, 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(sender_->SetupRestrictions(c.restrictions), c.result) << c.restrictions;
    EXPECT_EQ(sender_->Restrictions(), c.stored) << c.restrictions;
  }
  // The date must lie after the present moment: kNow itself is refused and leaves the stored date
  // at 0, while kNow + 1, the smallest later value, is accepted.
  EXPECT_EQ(sender_->SetupRecallDelayedDateTime(kNow), SETUP_FAIL_PARAMETERS);
  EXPECT_EQ(sender_->RecallDelayedDate(), 0u);
  EXPECT_EQ(sender_->SetupRecallDelayedDateTime(kNow + 1), SETUP_SUCCESS);
  EXPECT_EQ(sender_->SetupSubject("Subject"), SETUP_SUCCESS);
  EXPECT_EQ(sender_->Subject(), "Subject");

  // Logging out in the middle of editing blocks further changes with a result of its own,
  // different from the wrong-state one, and what was set before stays.
  account_->authorized = false;
  EXPECT_EQ(sender_->SetupSubject("other"), SETUP_FAIL_RD_ACCOUNT_NOT_LOGGED_IN);
  EXPECT_EQ(sender_->AddressAdd(eAddress::TO, "a@x.org"), ADDRESS_ADD_FAIL_RD_ACCOUNT_NOT_LOGGED_IN);
  EXPECT_EQ(sender_->Subject(), "Subject");
}

// What goes into the carrier's header lines and envelope is refused where
// the host gives it, not after the uploads at the carrier.
TEST_F(CryptomailSenderTest, SubjectsAndAddressesThatWouldChangeTheCarrierAreRefused) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  // Gives the refused subjects below something to leave untouched; without it an empty stored
  // subject could hide a value that had been cleared.
  ASSERT_EQ(sender_->SetupSubject("Kept"), SETUP_SUCCESS);
  // The text with a NUL is built with an explicit length of 5, because a std::string made from the
  // bare literal would end at the NUL and the case would become an ordinary accepted subject.
  for (const std::string& subject :
       {std::string("Hello\r\nBcc: spy@evil.test"), std::string("line\nbreak"),
        std::string("cr\ronly"), std::string("nul\0x", 5), std::string("esc\x1b[2J"),
        // Not UTF-8: it would reach the recipient as U+FFFD. A lone surrogate
        // (high, low), a stray continuation byte, an overlong slash, a
        // sequence cut at the end, a code point past U+10FFFF.
        std::string("half \xed\xa0\x80 pair"), std::string("\xed\xbf\xbf"), std::string("\x80"),
        std::string("\xc0\xaf"), std::string("cut \xe2\x82"), std::string("\xf4\x90\x80\x80")}) {
    EXPECT_EQ(sender_->SetupSubject(subject), SETUP_FAIL_PARAMETERS) << subject;
    EXPECT_EQ(sender_->Subject(), "Kept");
  }
  // Text of every UTF-8 length, blanks and an empty subject stay as given.
  for (const std::string& subject :
       {std::string("Tab\tand \xc3\xbcml\xc3\xa4uts"), std::string("\xe2\x82\xac \xf0\x9f\x98\x80"),
        std::string(" "), std::string("\t"), std::string()}) {
    EXPECT_EQ(sender_->SetupSubject(subject), SETUP_SUCCESS) << subject;
    EXPECT_EQ(sender_->Subject(), subject);
  }

  // Runs the same bad addresses through all three lists. The long one is 243 letters plus the 12
  // characters of "@example.org", 255 in total and so one past the limit; further down 242 + 12 =
  // 254 is accepted.
  for (const auto type : {eAddress::TO, eAddress::CC, eAddress::BCC}) {
    for (const std::string& email :
         {std::string("to@x.org>\r\nRCPT TO:<injected@evil.test"), std::string("to@x.org\n"),
          std::string("to@x.org\0", 9), std::string("to@x.org> NOTIFY=NEVER"),
          std::string("<to@x.org>"),
          // Longer than a mail path holds (254).
          std::string(243, 'a') + "@example.org", std::string(100000, 'a') + "@x.org"}) {
      // The message shows at most 40 characters, since one of the addresses is over 100,000 long
      // and would flood the test log.
      EXPECT_EQ(sender_->AddressAdd(type, email), ADDRESS_ADD_FAIL_PARAMETERS) << email.substr(0, 40);
    }
  }
  EXPECT_TRUE(sender_->AddressesUnique().empty());
  // 254 characters fit.
  EXPECT_EQ(sender_->AddressAdd(eAddress::TO, std::string(242, 'a') + "@example.org"), ADDRESS_ADD_SUCCESS);
  // Deleted before any Update, so no check was started for it. That is needed for the later
  // expectation that the account saw no check at all.
  ASSERT_EQ(sender_->AddressDelete(eAddress::TO, std::string(242, 'a') + "@example.org"), ADDRESS_DEL_SUCCESS);
  EXPECT_TRUE(sender_->AddressesUnique().empty());
  sender_->Update();
  EXPECT_TRUE(account_->checks.empty());  // nothing reached the service either
}

// Follows one address that is listed twice and one that is listed once through adding, checking
// and deleting, to show that the lists share address objects and that an address lives on while
// some list still names it.
TEST_F(CryptomailSenderTest, AddressesAreSharedAcrossListsAndCheckedOnUpdate) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  EXPECT_EQ(sender_->AddressAdd(eAddress::TO, ""), ADDRESS_ADD_FAIL_PARAMETERS);
  EXPECT_EQ(sender_->AddressAdd(eAddress::TO, "a@x.org"), ADDRESS_ADD_SUCCESS);
  EXPECT_EQ(sender_->AddressAdd(eAddress::TO, "a@x.org"), ADDRESS_ADD_FAIL_ALREADY_ADDED);
  EXPECT_EQ(sender_->AddressAdd(eAddress::CC, "a@x.org"), ADDRESS_ADD_SUCCESS);
  EXPECT_EQ(sender_->AddressAdd(static_cast<eAddress::eType>(9), "b@x.org"), ADDRESS_ADD_SUCCESS);
  ASSERT_EQ(sender_->AddressesUnique().size(), 2u);
  EXPECT_EQ(sender_->AddressesTo().size(), 2u);  // another type value selects To
  EXPECT_EQ(sender_->AddressesTo()[0], sender_->AddressesCC()[0]);
  auto a = sender_->AddressesUnique()[0];
  EXPECT_EQ(a->State(), eAddress::UNDEFINED);
  // Before a check or a phone set-up has run, these results already hold negative values, so 0
  // cannot be mistaken for a successful check that never took place.
  EXPECT_EQ(a->CheckResult(), -2);
  EXPECT_EQ(a->SetPhoneNumberResult(), -1);

  sender_->Update();  // both checks start
  ASSERT_EQ(account_->checks.size(), 2u);
  EXPECT_EQ(a->State(), eAddress::CHECKING_PHONE_NUMBER);
  // A second Update while the checks are running must not start them again; otherwise each
  // periodic call would add another request for the same address.
  sender_->Update();  // nothing new
  EXPECT_EQ(account_->checks.size(), 2u);

  auto check = account_->CheckOf("a@x.org");
  check->state = iRDAExecutor_UserCheck::CHECKED;
  check->result = 0;
  check->handler->OnComplete(nullptr, check);
  EXPECT_EQ(a->State(), eAddress::VALID);
  EXPECT_EQ(a->UserType(), eAddress::INTERNAL);
  // A check that ends VALID also puts the address in the account's address cache, once, although
  // it stands in both To and CC.
  EXPECT_EQ(account_->cache, std::vector<std::string>{"a@x.org"});
  EXPECT_EQ(handler_->address_states.back(), "a@x.org VALID");

  // Deleting a VALID address from To keeps it, VALID, in CC and Unique.
  EXPECT_EQ(sender_->AddressDelete(eAddress::TO, "a@x.org"), ADDRESS_DEL_SUCCESS);
  EXPECT_EQ(sender_->AddressDelete(eAddress::TO, "a@x.org"), ADDRESS_DEL_FAIL_NOT_FOUND);
  EXPECT_EQ(sender_->AddressesUnique().size(), 2u);
  EXPECT_EQ(a->State(), eAddress::VALID);

  // b is still being checked: its deletion cancels the check and drops it;
  // the late answer no longer reaches the host.
  auto b = sender_->AddressesUnique()[1];
  // b stood only in To, so this removes its last listing. It leaves Unique at once although its
  // check is still running, and its own state waits in CANCELLING for the check's answer. The
  // pointer taken above keeps it observable after that.
  EXPECT_EQ(sender_->AddressDelete(eAddress::TO, "b@x.org"), ADDRESS_DEL_SUCCESS);
  EXPECT_EQ(b->State(), eAddress::CANCELLING);
  EXPECT_EQ(account_->CheckOf("b@x.org")->cancels, 1);
  EXPECT_EQ(sender_->AddressesUnique().size(), 1u);
  // Taken after the deletion, so the count contains what was reported up to then. The CANCELLED
  // answer still moves b to its end state, and the unchanged count proves that the handler was not
  // told.
  size_t reported = handler_->address_states.size();
  auto b_check = account_->CheckOf("b@x.org");
  b_check->state = iRDAExecutor_UserCheck::CANCELLED;
  b_check->handler->OnComplete(nullptr, b_check);
  EXPECT_EQ(b->State(), eAddress::CANCELLED);
  EXPECT_EQ(handler_->address_states.size(), reported);
}

// Both the way the check ended and its result decide the address state. The result counts only for
// CHECKED: -2 there means INVALID_EMAIL, while the same -2 with DISCONNECTED gives FAIL_CHECK and
// with CANCELLED gives CANCELLED. A result outside the known ones, such as 7, leaves the address
// in CHECKING_PHONE_NUMBER.
TEST_F(CryptomailSenderTest, CheckResultsMapToAddressStates) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  const struct {
    iRDAExecutor_UserCheck::eState ended;
    int result;
    eAddress::eState state;
    eAddress::eUserType type;
  } cases[] = {
      {iRDAExecutor_UserCheck::CHECKED, 0, eAddress::VALID, eAddress::INTERNAL},
      {iRDAExecutor_UserCheck::CHECKED, 1, eAddress::VALID, eAddress::EXTERNAL},
      {iRDAExecutor_UserCheck::CHECKED, -1, eAddress::NEED_PHONE_NUMBER, eAddress::EXTERNAL},
      {iRDAExecutor_UserCheck::CHECKED, -2, eAddress::INVALID_EMAIL, eAddress::USER_UNDEFINED},
      {iRDAExecutor_UserCheck::CHECKED, -3, eAddress::FAIL_CHECK, eAddress::USER_UNDEFINED},
      {iRDAExecutor_UserCheck::CHECKED, -4, eAddress::INVALID_UNKNOWN_INTERNAL_USER,
       eAddress::USER_UNDEFINED},
      {iRDAExecutor_UserCheck::CHECKED, 7, eAddress::CHECKING_PHONE_NUMBER,
       eAddress::USER_UNDEFINED},
      {iRDAExecutor_UserCheck::FAIL, -3, eAddress::FAIL_CHECK, eAddress::USER_UNDEFINED},
      {iRDAExecutor_UserCheck::DISCONNECTED, -2, eAddress::FAIL_CHECK, eAddress::USER_UNDEFINED},
      {iRDAExecutor_UserCheck::CANCELLED, -2, eAddress::CANCELLED, eAddress::USER_UNDEFINED},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string email = "u" + std::to_string(n++) + "@x.org";
    ASSERT_EQ(sender_->AddressAdd(eAddress::TO, email), ADDRESS_ADD_SUCCESS);
    sender_->Update();
    auto check = account_->CheckOf(email);
    ASSERT_TRUE(check);
    check->state = c.ended;
    check->result = c.result;
    check->handler->OnComplete(nullptr, check);
    auto address = sender_->AddressesUnique().back();
    EXPECT_EQ(address->State(), c.state) << email;
    EXPECT_EQ(address->UserType(), c.type) << email;
    EXPECT_EQ(address->CheckResult(), c.result) << email;
    // A second completion in the final state changes nothing.
    check->result = 0;
    check->state = iRDAExecutor_UserCheck::CHECKED;
    // The row with the unknown result is left out because its address has not reached a final
    // state, so a second completion with 0 could still change it.
    if (c.state != eAddress::CHECKING_PHONE_NUMBER) {
      check->handler->OnComplete(nullptr, check);
      EXPECT_EQ(address->State(), c.state) << email;
    }
  }
  // A refused start fails the check at once.
  account_->check_answer = -2;
  ASSERT_EQ(sender_->AddressAdd(eAddress::TO, "refused@x.org"), ADDRESS_ADD_SUCCESS);
  sender_->Update();
  EXPECT_EQ(sender_->AddressesUnique().back()->State(), eAddress::FAIL_CHECK);
}

// Takes an address with check result -1 through failed and successful phone set-ups. FAIL_SETUP is
// not final and allows another try, while VALID refuses a further number.
TEST_F(CryptomailSenderTest, APhoneNumberMakesANonUserValid) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(AddChecked("ext@x.org", -1));
  auto address = sender_->AddressesUnique()[0];
  ASSERT_EQ(address->State(), eAddress::NEED_PHONE_NUMBER);
  EXPECT_EQ(sender_->AddressPhoneSetup("none@x.org", "+1"), PHONE_SET_FAIL_ADDRESS_NOT_FOUND);
  EXPECT_EQ(sender_->AddressPhoneSetup("", "+1"), PHONE_SET_FAIL_PARAMETERS);
  // An empty number is refused at the start; a proper one may follow.
  EXPECT_EQ(sender_->AddressPhoneSetup("ext@x.org", ""), PHONE_SET_FAIL_START);
  EXPECT_EQ(address->State(), eAddress::FAIL_SETUP);
  EXPECT_EQ(sender_->AddressPhoneSetup("ext@x.org", "+15550100"), PHONE_SET_SUCCESS);
  EXPECT_EQ(address->State(), eAddress::PHONE_SETUPING);
  auto set = account_->phones.back();
  set->state = iRDAExecutor_UserPhoneNumberSet::FAIL;
  set->result = -3;
  set->handler->OnComplete(nullptr, set);
  EXPECT_EQ(address->State(), eAddress::FAIL_SETUP);
  EXPECT_EQ(sender_->AddressPhoneSetup("ext@x.org", "+15550100"), PHONE_SET_SUCCESS);
  set = account_->phones.back();
  // The action reports FAIL both here and in the try before; the result makes the difference. With
  // -3 the address goes to FAIL_SETUP, with -6 it becomes VALID and keeps -6 readable as its phone
  // result.
  set->state = iRDAExecutor_UserPhoneNumberSet::FAIL;
  set->result = -6;  // the number is set already
  set->handler->OnComplete(nullptr, set);
  EXPECT_EQ(address->State(), eAddress::VALID);
  EXPECT_EQ(address->SetPhoneNumberResult(), -6);
  EXPECT_EQ(sender_->AddressPhoneSetup("ext@x.org", "+15550100"), PHONE_SET_FAIL_ADDRESS_STATE);
  EXPECT_EQ(account_->cache, std::vector<std::string>{"ext@x.org"});
}

TEST_F(CryptomailSenderTest, AttachmentOperationsCheckTheirArgumentsAndCountIds) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  zvk_testing::TempDir dir;
  const std::string file = dir.path() + "/a.bin";
  // The stream is a temporary, destroyed at the end of this statement, so the 10 bytes are flushed
  // and the file is closed before the sender looks at its size.
  std::ofstream(file) << "file bytes";
  std::shared_ptr<iAttachmentUpload> out;
  const char bytes[] = "abc";
  EXPECT_EQ(sender_->AttachmentAddBuffer("", bytes, 3, out), ATTACHMENT_ADD_FAIL_PARAMETERS);
  EXPECT_EQ(sender_->AttachmentAddBuffer("n", nullptr, 3, out), ATTACHMENT_ADD_FAIL_PARAMETERS);
  EXPECT_EQ(sender_->AttachmentAddBuffer("n", bytes, 0, out), ATTACHMENT_ADD_FAIL_PARAMETERS);
  EXPECT_EQ(sender_->AttachmentAddFile("n", "", 3, out), ATTACHMENT_ADD_FAIL_PARAMETERS);
  EXPECT_EQ(sender_->AttachmentAddFile("n", file, 0, out), ATTACHMENT_ADD_FAIL_PARAMETERS);
  EXPECT_EQ(sender_->AttachmentAddFile("n", dir.path() + "/missing", 3, out),
            ATTACHMENT_ADD_FAIL_FILE_NOT_READABLE);
  EXPECT_EQ(sender_->AttachmentAddFile("n", dir.path(), 3, out),
            ATTACHMENT_ADD_FAIL_FILE_NOT_READABLE);
  // Refused adds leave the output pointer empty. They also use up no id, which is why the first
  // attachment that succeeds below gets 1.
  EXPECT_FALSE(out);
  ASSERT_EQ(sender_->AttachmentAddBuffer("b.txt", bytes, 3, out), ATTACHMENT_ADD_SUCCESS);
  EXPECT_EQ(out->Id(), 1);
  EXPECT_EQ(out->Type(), VALUE);
  EXPECT_EQ(out->Size(), 3u);
  // The arguments are good apart from `out`, which still holds the attachment added above; a
  // pointer that is already filled is refused. Hence the reset before the next add.
  EXPECT_EQ(sender_->AttachmentAddBuffer("c.txt", bytes, 3, out), ATTACHMENT_ADD_FAIL_PARAMETERS);
  out.reset();
  // The declared size must be the file's own (10 bytes).
  for (const uint32_t declared : {9u, 11u, 100000u}) {
    EXPECT_EQ(sender_->AttachmentAddFile("a.bin", file, declared, out),
              ATTACHMENT_ADD_FAIL_PARAMETERS)
        << declared;
    EXPECT_FALSE(out);
  }
  ASSERT_EQ(sender_->AttachmentAddFile("a.bin", file, 10, out), ATTACHMENT_ADD_SUCCESS);
  EXPECT_EQ(out->Id(), 2);
  // A file's content is the file, by its path.
  EXPECT_EQ(out->Cryptocontent().StorageType(), iCryptocontent::FILE);
  EXPECT_EQ(out->Cryptocontent().DstPath(), file);
  EXPECT_EQ(out->Cryptocontent().Buffer(), nullptr);

  // Two inline images over the size limit; a second SetupContent replaces them.
  const std::string big(kInlineImageMaxLength + 100, 'A');
  const std::string html = "<p>x</p><img src=\"data:image/png;base64," + big +
                           "\"><img src=\"data:image/gif;base64," + big + "B\">";
  ASSERT_EQ(sender_->SetupContent(html), SETUP_SUCCESS);
  ASSERT_EQ(sender_->Embedded().size(), 2u);
  // Inline images draw their ids from the same counter as the attachments: 1 and 2 are taken by
  // the buffer and the file, so these become 3 and 4. Setting the content again gives 5 and 6
  // instead of reusing the old ids.
  EXPECT_EQ(handler_->embedded, (std::vector<int>{3, 4}));
  auto first = sender_->Embedded()[0];
  EXPECT_TRUE(first->IsEmbedded());
  // The size is that of the decoded image, not of the base64 text in the HTML, which is about a
  // third longer.
  EXPECT_EQ(first->Size(), xCrypt::Base64Decode(big).size());
  ASSERT_EQ(sender_->SetupContent(html), SETUP_SUCCESS);
  EXPECT_EQ(handler_->embedded, (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(sender_->Embedded()[0]->Id(), 5);

  EXPECT_EQ(sender_->AttachmentDelete(-1), ATTACHMENT_DEL_FAIL_PARAMETERS);
  EXPECT_EQ(sender_->AttachmentDelete(5), ATTACHMENT_DEL_FAIL_NOT_FOUND);  // inline image
  EXPECT_EQ(sender_->AttachmentDelete(1), ATTACHMENT_DEL_SUCCESS);
  EXPECT_EQ(sender_->AttachmentDelete(1), ATTACHMENT_DEL_FAIL_NOT_FOUND);
  // Of the two attachments added, the file with id 2 is left. The inline images are kept in
  // Embedded() and are not counted here.
  EXPECT_EQ(sender_->Attachments().size(), 1u);
}

TEST_F(CryptomailSenderTest, SendChecksAddressesRestrictionsAndTheRecallDate) {
  EXPECT_EQ(sender_->Send(), SEND_FAIL_WRONG_STATE);
  ASSERT_NO_FATAL_FAILURE(Edit());
  EXPECT_EQ(sender_->Send(), SEND_FAIL_NO_ADDRESSES);
  ASSERT_EQ(sender_->AddressAdd(eAddress::TO, "a@x.org"), ADDRESS_ADD_SUCCESS);
  sender_->Update();
  EXPECT_EQ(sender_->Send(), SEND_FAIL_ADDRESS_NOT_VALID);  // still being checked
  auto check = account_->CheckOf("a@x.org");
  check->state = iRDAExecutor_UserCheck::CHECKED;
  check->result = 0;
  check->handler->OnComplete(nullptr, check);
  ASSERT_EQ(sender_->SetupRecallDelayedDateTime(kNow + 10), SETUP_SUCCESS);
  // The date was in the future when it was set and is reached exactly now. Send checks it again,
  // and a date equal to the present already counts as passed.
  now_ = kNow + 10;
  EXPECT_EQ(sender_->Send(), SEND_FAIL_RECALL_DELAYED_DATE_PASSED);
  // A refused Send leaves the sender in EDIT with no upload started, so the host can correct the
  // message and call it again.
  EXPECT_EQ(sender_->State(), eSender::EDIT);
  EXPECT_TRUE(account_->uploads.empty());
}

TEST_F(CryptomailSenderTest, ASendWithoutAttachmentsUploadsTheBodyAndSendsTheCarrier) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(AddChecked("to@x.org"));
  ASSERT_NO_FATAL_FAILURE(AddChecked("cc@x.org", 1, eAddress::CC));
  ASSERT_EQ(sender_->SetupSubject("Hello"), SETUP_SUCCESS);
  ASSERT_EQ(sender_->SetupContent("<p>Body</p>"), SETUP_SUCCESS);
  ASSERT_EQ(sender_->SetupRestrictions(1), SETUP_SUCCESS);
  ASSERT_EQ(sender_->Send(), SEND_SUCCESS);
  // UPLOADING_ATTACHMENTS is reported even with nothing to upload and is left again within the
  // same Send call, so a host must be ready to receive both states before Send returns.
  EXPECT_EQ(handler_->states,
            (std::vector<eSender::eState>{eSender::EDIT, eSender::UPLOADING_ATTACHMENTS,
                                          eSender::UPLOADING_CONTENT}));
  ASSERT_EQ(account_->uploads.size(), 1u);
  auto body = Body();
  EXPECT_EQ(body->restrictions, 1);
  // One list made from To followed by CC. The account needs it when the upload starts, and so the
  // addresses have to be final by then.
  EXPECT_EQ(body->addressees, (std::vector<std::string>{"to@x.org", "cc@x.org"}));
  EXPECT_NE(body->bytes.find("Body"), std::string::npos);
  EXPECT_NE(body->bytes.find("Hello"), std::string::npos);
  EXPECT_EQ(sender_->Send(), SEND_FAIL_WRONG_STATE);

  // The sender takes over the link as soon as the upload enters KEY_GENERATING, long before the
  // content has been transferred.
  body->Go(iRDAExecutor_CryptocontentUpload::KEY_GENERATING);
  EXPECT_TRUE(sender_->Link().IsEqual(body->link));
  body->Go(iRDAExecutor_CryptocontentUpload::CACHING);
  body->Go(iRDAExecutor_CryptocontentUpload::PROCESSING);
  body->Report(0.5f);
  // Caching and transfer each make up half of the rate. Caching is finished and half of the
  // transfer is done: (1 + 0.5) / 2 = 0.75.
  EXPECT_FLOAT_EQ(sender_->UploadRate(), 0.75f);
  body->progress = 1.0f;
  body->Go(iRDAExecutor_CryptocontentUpload::UPLOADED);
  EXPECT_FLOAT_EQ(sender_->UploadRate(), 1.0f);
  ASSERT_EQ(sender_->State(), eSender::EMAIL_SENDING);
  ASSERT_EQ(account_->sent.size(), 1u);
  const xEmail::eEmailMessage& carrier = account_->sent[0];
  EXPECT_EQ(carrier.from.address, "me@mail.example.org");
  ASSERT_EQ(carrier.to.size(), 1u);
  EXPECT_EQ(carrier.to[0].address, "to@x.org");
  ASSERT_EQ(carrier.cc.size(), 1u);
  EXPECT_EQ(carrier.subject, "Hello");
  bool link_header = false;
  // The carrier has to contain a header whose name is kCarrierLinkHeader and whose value is
  // exactly the body's link; finding either one alone is not enough.
  for (const auto& property : carrier.header_properties) {
    if (property.name == kCarrierLinkHeader && property.value == body->link.Link) link_header = true;
  }
  EXPECT_TRUE(link_header);

  account_->on_sents[0](xEmail::eSendEmailResult::SUCCESS);
  EXPECT_EQ(sender_->State(), eSender::EMAIL_SENT);
  EXPECT_FALSE(sender_->IsCompleted());
  EXPECT_TRUE(sender_->BodyContent().empty());  // freed once sent
  // A carrier that has been sent cannot be taken back, so Cancel in EMAIL_SENT changes nothing.
  // Note that IsCompleted is false in this state.
  sender_->Cancel();
  EXPECT_EQ(sender_->State(), eSender::EMAIL_SENT);
  EXPECT_FLOAT_EQ(handler_->rates.back(), 1.0f);
}

TEST_F(CryptomailSenderTest, AttachmentsUploadFirstAndTheRateCountsCachingAndTransfer) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(AddChecked("to@x.org"));
  auto small = AddBuffer("small.bin", std::string(100, 's'));
  auto large = AddBuffer("large.bin", std::string(300, 'l'));
  ASSERT_EQ(sender_->Send(), SEND_SUCCESS);
  ASSERT_EQ(sender_->State(), eSender::UPLOADING_ATTACHMENTS);
  ASSERT_EQ(account_->uploads.size(), 2u);
  auto up1 = account_->uploads[0];
  auto up2 = account_->uploads[1];
  EXPECT_EQ(up1->restrictions, 7);  // attachments never take the sender's restrictions
  EXPECT_EQ(up1->bytes, std::string(100, 's'));
  EXPECT_EQ(small->State(), iAttachmentUpload::STARTING);

  up1->Go(iRDAExecutor_CryptocontentUpload::KEY_GENERATING);
  up1->Go(iRDAExecutor_CryptocontentUpload::CACHING);
  // Caching has begun but not ended, and it adds nothing until it is finished. The rate makes its
  // first step when the upload moves on to PROCESSING.
  EXPECT_FLOAT_EQ(small->ProcessingRate(), 0.0f);
  up1->Go(iRDAExecutor_CryptocontentUpload::PROCESSING);
  // Each byte counts twice, once for caching and once for transfer, which gives 2 * (100 + 300) =
  // 800. The small file is cached and nothing else has happened: 100 / 800 = 0.125.
  EXPECT_FLOAT_EQ(sender_->UploadRate(), 100.0f / 800.0f);
  up1->Report(0.25f);
  // Half for the finished caching and half of 0.25 for the transfer: (1 + 0.25) / 2 = 0.625.
  EXPECT_FLOAT_EQ(small->ProcessingRate(), 0.625f);
  size_t rate_reports = handler_->attachment_rates.size();
  up1->Report(0.25f);  // the same progress again makes no callback
  EXPECT_EQ(handler_->attachment_rates.size(), rate_reports);
  up1->progress = 1.0f;
  up1->Go(iRDAExecutor_CryptocontentUpload::UPLOADED);
  EXPECT_FLOAT_EQ(small->ProcessingRate(), 1.0f);
  EXPECT_FLOAT_EQ(handler_->attachment_rates.back(), 1.0f);
  // The small attachment is done, but the body has to list the links of both, so it cannot be
  // built until the second one has been uploaded as well.
  EXPECT_EQ(sender_->State(), eSender::UPLOADING_ATTACHMENTS);
  up2->RunToUploaded();
  // Reads 1.0 because only the attachments are counted so far, 800 of 800. The sender is not
  // finished at this point, and the value will fall again below.
  EXPECT_FLOAT_EQ(sender_->UploadRate(), 1.0f);
  ASSERT_EQ(sender_->State(), eSender::UPLOADING_CONTENT);
  ASSERT_EQ(account_->uploads.size(), 3u);
  // The body lists both attachments by their links.
  auto body = Body();
  EXPECT_NE(body->bytes.find(up1->link.Link), std::string::npos);
  EXPECT_NE(body->bytes.find(up2->link.Link), std::string::npos);
  EXPECT_NE(body->bytes.find("large.bin"), std::string::npos);
  // With the body's size known the denominator grows.
  body->Go(iRDAExecutor_CryptocontentUpload::KEY_GENERATING);
  body->Go(iRDAExecutor_CryptocontentUpload::CACHING);
  // The attachments' 800 units are done and the body adds twice its size to the total with nothing
  // done yet. A body of 400 bytes, for instance, would give 800 / 1600 = 0.5, so the rate seen by
  // the host can go down.
  const float expected = 800.0f / (800.0f + 2.0f * static_cast<float>(body->bytes.size()));
  EXPECT_FLOAT_EQ(sender_->UploadRate(), expected);
  // RefreshSendRate asks the body upload for fresh progress.
  sender_->RefreshSendRate();
  EXPECT_EQ(body->refreshes, 1);
}

// A buffer is copied once, when it is added; the upload shares that copy,
// and the attachment keeps it (its content shows it), so that an upload that
// failed starts again with the same bytes. Once the cryptomail is sent the
// copy goes.
TEST_F(CryptomailSenderTest, ABufferIsCopiedOnceAndKeptUntilTheCryptomailIsSent) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(AddChecked("to@x.org"));
  std::string bytes(1000, 'q');
  auto attachment = AddBuffer("q.bin", bytes);
  bytes.assign(1000, 'z');  // the caller's buffer may change once added
  // A reference into the attachment, not a copy, so the checks below see the content change when
  // it is released. `attachment` must stay alive as long as this is used.
  const iCryptocontent& content = attachment->Cryptocontent();
  EXPECT_EQ(content.StorageType(), iCryptocontent::MEMORY);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.Buffer()), content.BufferSize()),
            std::string(1000, 'q'));
  EXPECT_EQ(content.DstPath(), "");
  ASSERT_EQ(sender_->Send(), SEND_SUCCESS);
  EXPECT_EQ(account_->uploads[0]->bytes, std::string(1000, 'q'));
  // The upload shares the attachment's one copy instead of copying it.
  ASSERT_TRUE(account_->uploads[0]->shared);
  // Comparing addresses proves the sharing; equal bytes alone would also be found after a second
  // copy.
  EXPECT_EQ(account_->uploads[0]->shared->GetData(), content.Buffer());

  // The interface pointer is cast to the concrete class so that the test can call StartUpload and
  // ReleaseContent directly, without going through the sender. The static cast relies on the
  // sender having created an eAttachmentUpload.
  auto upload = std::static_pointer_cast<eAttachmentUpload>(attachment);
  account_->uploads[0]->Go(iRDAExecutor_CryptocontentUpload::FAIL);
  EXPECT_EQ(attachment->State(), iAttachmentUpload::FAIL);
  EXPECT_EQ(content.BufferSize(), 1000u);
  // A start after FAIL returns the attachment to STARTING and creates a new upload; the failed one
  // stays in the list, hence the two entries checked next.
  ASSERT_TRUE(upload->StartUpload(eStrings{"to@x.org"}, nullptr));
  EXPECT_EQ(attachment->State(), iAttachmentUpload::STARTING);
  ASSERT_EQ(account_->uploads.size(), 2u);
  EXPECT_EQ(account_->uploads[1]->bytes, std::string(1000, 'q'));
  EXPECT_EQ(account_->uploads[1]->shared->GetData(), content.Buffer());

  upload->ReleaseContent();
  EXPECT_EQ(content.Buffer(), nullptr);
  EXPECT_EQ(content.BufferSize(), 0u);
  // Nothing is left to send: a further start is refused cleanly.
  account_->uploads[1]->Go(iRDAExecutor_CryptocontentUpload::FAIL);
  EXPECT_FALSE(upload->StartUpload(eStrings{"to@x.org"}, nullptr));
  EXPECT_EQ(attachment->FailReason(), -5);
}

TEST_F(CryptomailSenderTest, OneFailedAttachmentFailsTheSendOnceTheOthersEnded) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(AddChecked("to@x.org"));
  AddBuffer("a", "aaaa");
  AddBuffer("b", "bbbb");
  ASSERT_EQ(sender_->Send(), SEND_SUCCESS);
  auto up1 = account_->uploads[0];
  auto up2 = account_->uploads[1];
  // Set before Go, because the failure is handled inside that call and the reason is read from the
  // upload there.
  up1->result = -6;
  up1->Go(iRDAExecutor_CryptocontentUpload::FAIL);
  EXPECT_EQ(sender_->Attachments()[0]->FailReason(), -6);
  // One failure is known, but the other upload is still running. The sender stays in this state
  // until b has ended too, and only then reports FAIL, even though b itself succeeds.
  EXPECT_EQ(sender_->State(), eSender::UPLOADING_ATTACHMENTS);
  up2->RunToUploaded();
  EXPECT_EQ(sender_->State(), eSender::FAIL);
  EXPECT_EQ(sender_->FailReason(), eSender::FAIL_BY_ATTACHMENT_UPLOAD);
  EXPECT_TRUE(sender_->IsCompleted());
  // No link exists: a resend would carry nothing and is refused.
  EXPECT_EQ(sender_->Send(), SEND_FAIL_WRONG_STATE);
  EXPECT_TRUE(account_->sent.empty());
}

TEST_F(CryptomailSenderTest, AnAttachmentThatDoesNotStartCancelsTheOthers) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(AddChecked("to@x.org"));
  zvk_testing::TempDir dir;
  const std::string file = dir.path() + "/gone.bin";
  std::ofstream(file) << "x";
  // Added first so that its upload is already running when the start of the second attachment
  // fails; otherwise there would be nothing to cancel.
  AddBuffer("a", "aaaa");
  std::shared_ptr<iAttachmentUpload> gone;
  ASSERT_EQ(sender_->AttachmentAddFile("gone.bin", file, 1, gone), ATTACHMENT_ADD_SUCCESS);
  // Removed after it was accepted, so the add succeeds and the problem appears first when Send
  // opens the file.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  // Has to exist before Send, as the message is printed during that call.
  zvk_testing::ConsoleCapture console;
  // Send reports success because its own checks passed. The failed start shows in the sender's
  // state and reason, which a host therefore has to look at as well.
  ASSERT_EQ(sender_->Send(), SEND_SUCCESS);
  EXPECT_TRUE(console.Contains("CWE / eAttachmentUpload / return false"));
  EXPECT_EQ(gone->State(), iAttachmentUpload::FAIL);
  EXPECT_EQ(gone->FailReason(), -5);
  EXPECT_EQ(account_->uploads[0]->cancels, 1);
  // The sender has failed already although the first upload has not answered its cancel: the
  // scripted Cancel only counts, and that action is still in STARTING.
  EXPECT_EQ(sender_->State(), eSender::FAIL);
  EXPECT_EQ(sender_->FailReason(), eSender::FAIL_BY_ATTACHMENT_UPLOAD);
}

// A 200,000-byte file declared as 2,000,000 is refused; one that grows
// after it was added fails at its start instead of going out with a size
// that is no longer its own.
TEST_F(CryptomailSenderTest, TheAnnouncedAttachmentSizeIsTheFilesOwn) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(AddChecked("to@x.org"));
  zvk_testing::TempDir dir;
  const std::string file = dir.path() + "/report.bin";
  std::ofstream(file, std::ios::binary) << std::string(200000, 'r');
  std::shared_ptr<iAttachmentUpload> attachment;
  EXPECT_EQ(sender_->AttachmentAddFile("report.bin", file, 2000000, attachment),
            ATTACHMENT_ADD_FAIL_PARAMETERS);
  ASSERT_EQ(sender_->AttachmentAddFile("report.bin", file, 200000, attachment),
            ATTACHMENT_ADD_SUCCESS);
  // Appends 1,800,000 bytes to the 200,000 that were accepted. The file is now 2,000,000 bytes
  // long and no longer matches the size stored with the attachment.
  std::ofstream(file, std::ios::binary | std::ios::app) << std::string(1800000, 'g');
  ASSERT_EQ(sender_->Send(), SEND_SUCCESS);
  EXPECT_TRUE(account_->uploads.empty());  // the grown file was not handed over
  EXPECT_EQ(attachment->State(), iAttachmentUpload::FAIL);
  EXPECT_EQ(attachment->FailReason(), -5);
  EXPECT_EQ(sender_->State(), eSender::FAIL);
  EXPECT_EQ(sender_->FailReason(), eSender::FAIL_BY_ATTACHMENT_UPLOAD);

  // Added again at its present size, the body announces exactly that.
  ASSERT_TRUE(sender_->ResetToEditAfterFail());
  ASSERT_NO_FATAL_FAILURE(AddChecked("again@x.org"));
  // The pointer still holds the attachment from before the reset, and an add with a filled pointer
  // is refused.
  attachment.reset();
  ASSERT_EQ(sender_->AttachmentAddFile("report.bin", file, 2000000, attachment),
            ATTACHMENT_ADD_SUCCESS);
  ASSERT_EQ(sender_->Send(), SEND_SUCCESS);
  ASSERT_EQ(account_->uploads.size(), 1u);
  EXPECT_EQ(account_->uploads[0]->path, file);
  account_->uploads[0]->RunToUploaded();
  ASSERT_EQ(sender_->State(), eSender::UPLOADING_CONTENT);
  EXPECT_NE(Body()->bytes.find("<Size>2000000</Size>"), std::string::npos) << Body()->bytes;
}

// The body is decrypted by every addressee: it names To and Cc, never Bcc;
// the carrier's envelope still reaches the Bcc recipient.
TEST_F(CryptomailSenderTest, TheBodyNeverNamesTheBccRecipients) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(AddChecked("to@x.org"));
  ASSERT_NO_FATAL_FAILURE(AddChecked("cc@x.org", 1, eAddress::CC));
  ASSERT_NO_FATAL_FAILURE(AddChecked("hidden@x.org", 1, eAddress::BCC));
  ASSERT_EQ(sender_->SetupSubject("Hello"), SETUP_SUCCESS);
  ASSERT_EQ(sender_->SetupContent("<p>Body</p>"), SETUP_SUCCESS);
  ASSERT_EQ(sender_->Send(), SEND_SUCCESS);
  auto body = Body();
  // The service still grants the Bcc recipient access to the body.
  EXPECT_EQ(body->addressees,
            (std::vector<std::string>{"to@x.org", "cc@x.org", "hidden@x.org"}));
  EXPECT_NE(body->bytes.find("to@x.org"), std::string::npos) << body->bytes;
  EXPECT_NE(body->bytes.find("cc@x.org"), std::string::npos) << body->bytes;
  // Searching the whole body text also catches the address in places other than a recipient list.
  // The check for "Bcc" below covers an empty field that would still reveal that such recipients
  // can exist.
  EXPECT_EQ(body->bytes.find("hidden@x.org"), std::string::npos) << body->bytes;
  EXPECT_EQ(body->bytes.find("Bcc"), std::string::npos) << body->bytes;
  body->RunToUploaded();
  ASSERT_EQ(account_->sent.size(), 1u);
  ASSERT_EQ(account_->sent[0].bcc.size(), 1u);
  EXPECT_EQ(account_->sent[0].bcc[0].address, "hidden@x.org");
}

// Failures when the body upload starts and failures after it has started must end in the same
// state and reason; only the service reason tells them apart. Start answer -1 becomes -9 and -2
// becomes -5, while a later failure passes on the upload's own -7.
TEST_F(CryptomailSenderTest, BodyUploadFailuresEndInFailByService) {
  const struct {
    int answer;         // the start's answer (0: started, then fails with -7)
    int service_reason;
  } cases[] = {{-1, -9}, {-2, -5}, {0, -7}};
  for (const auto& c : cases) {
    auto account = std::make_shared<eScriptedAccount>();
    auto handler = std::make_shared<eHandler>();
    auto sender = std::make_shared<eCryptomailExecutor_Sender>(nullptr, 0, account, handler, 1, "1");
    sender->Update();
    ASSERT_EQ(sender->AddressAdd(eAddress::TO, "a@x.org"), ADDRESS_ADD_SUCCESS);
    sender->Update();
    auto check = account->CheckOf("a@x.org");
    check->state = iRDAExecutor_UserCheck::CHECKED;
    check->result = 0;
    check->handler->OnComplete(nullptr, check);
    // Set after the address check and without attachments in the message, so the body upload is
    // the first start that meets this answer.
    account->upload_answer = c.answer;
    ASSERT_EQ(sender->Send(), SEND_SUCCESS);
    if (c.answer == 0) {
      auto body = account->uploads.back();
      body->result = -7;
      body->Go(iRDAExecutor_CryptocontentUpload::FAIL);
    }
    EXPECT_EQ(sender->State(), eSender::FAIL) << c.answer;
    EXPECT_EQ(sender->FailReason(), eSender::FAIL_BY_SERVICE) << c.answer;
    EXPECT_EQ(sender->FailReasonService(), c.service_reason) << c.answer;
    sender->Done();
    account->Release();
  }
}

TEST_F(CryptomailSenderTest, ADelayedRecallIsRegisteredBeforeTheCarrier) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(AddChecked("to@x.org"));
  ASSERT_EQ(sender_->SetupRecallDelayedDateTime(kNow + 3600), SETUP_SUCCESS);
  ASSERT_EQ(sender_->Send(), SEND_SUCCESS);
  Body()->RunToUploaded();
  // With a recall date set, the finished body upload leads here and not to EMAIL_SENDING. The
  // carrier waits until the recall has been accepted, so no mail leaves without its recall in
  // place.
  ASSERT_EQ(sender_->State(), eSender::DELAY_RECALL_SETUP);
  ASSERT_TRUE(account_->recall);
  EXPECT_EQ(account_->recall->date, kNow + 3600);
  EXPECT_TRUE(account_->recall->link.IsEqual(sender_->Link()));
  EXPECT_TRUE(account_->sent.empty());
  // A completion for another link is ignored.
  auto recall = account_->recall;
  // This is the same object that the account holds, not a copy. It gets a foreign link for the
  // first completion and the sender's own link for the second, so the link is all that differs
  // between the ignored call and the accepted one.
  recall->link.Link = "other";
  recall->state = iRDAExecutor_ResourceRecall::RECALLED;
  recall->handler->OnComplete(nullptr, recall);
  EXPECT_EQ(sender_->State(), eSender::DELAY_RECALL_SETUP);
  recall->link = sender_->Link();
  recall->handler->OnComplete(nullptr, recall);
  EXPECT_EQ(sender_->State(), eSender::EMAIL_SENDING);
  EXPECT_EQ(account_->sent.size(), 1u);
}

TEST_F(CryptomailSenderTest, ARecallThatFailsEndsInFailBySetDelayRecall) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(AddChecked("to@x.org"));
  ASSERT_EQ(sender_->SetupRecallDelayedDateTime(kNow + 3600), SETUP_SUCCESS);
  // Takes effect late: the account is not asked for the recall until the body has been uploaded,
  // so Send still succeeds and the failure arises inside RunToUploaded.
  account_->recall_answer = -1;
  ASSERT_EQ(sender_->Send(), SEND_SUCCESS);
  Body()->RunToUploaded();
  EXPECT_EQ(sender_->State(), eSender::FAIL);
  EXPECT_EQ(sender_->FailReason(), eSender::FAIL_BY_SET_DELAY_RECALL);
  EXPECT_EQ(sender_->FailReasonServiceDelayRecall(), -6);
}

// Each row fails the carrier twice, with a resend in between, and then tries again after a logout
// and after Done. The outcome depends on the uploads being kept: a failed carrier can be sent
// again with the link that already exists.
TEST_F(CryptomailSenderTest, CarrierFailuresMapToReasonsAndAResendSendsOnlyTheCarrier) {
  const struct {
    xEmail::eSendEmailResult result;
    eSender::eFailReason reason;
  } cases[] = {
      {xEmail::eSendEmailResult::FAIL_BY_TIMEOUT, eSender::FAIL_BY_EMAIL_SEND_TIMEOUT},
      {xEmail::eSendEmailResult::FAIL_PARAMETERS, eSender::FAIL_BY_EMAIL_SEND},
      {xEmail::eSendEmailResult::FAIL_CONNECT, eSender::FAIL_BY_EMAIL_SEND},
      {xEmail::eSendEmailResult::FAIL_BY_SERVICE, eSender::FAIL_BY_EMAIL_SEND},
      {xEmail::eSendEmailResult::FAIL_INSUFFICIENT_PERMISION,
       eSender::FAIL_BY_EMAIL_INSUFFICIENT_PERMISSION},
      {xEmail::eSendEmailResult::FAIL_UNAUTHORIZED, eSender::FAIL_BY_EMAIL_UNAUTHORIZED},
  };
  for (const auto& c : cases) {
    auto account = std::make_shared<eScriptedAccount>();
    auto handler = std::make_shared<eHandler>();
    auto sender = std::make_shared<eCryptomailExecutor_Sender>(nullptr, 0, account, handler, 1, "1");
    sender->Update();
    ASSERT_EQ(sender->AddressAdd(eAddress::TO, "a@x.org"), ADDRESS_ADD_SUCCESS);
    sender->Update();
    auto check = account->CheckOf("a@x.org");
    check->state = iRDAExecutor_UserCheck::CHECKED;
    check->result = 0;
    check->handler->OnComplete(nullptr, check);
    std::shared_ptr<iAttachmentUpload> attachment;
    ASSERT_EQ(sender->AttachmentAddBuffer("a", "abc", 3, attachment), ATTACHMENT_ADD_SUCCESS);
    ASSERT_EQ(sender->Send(), SEND_SUCCESS);
    account->uploads[0]->RunToUploaded();
    // The body upload has index 1 and exists only after the attachment at index 0 is complete, so
    // the two lines cannot change places.
    account->uploads[1]->RunToUploaded();
    ASSERT_EQ(account->on_sents.size(), 1u);
    // The host resends from inside its state report, before the next update.
    handler->on_state = [](std::shared_ptr<eSender> s) {
      // Reacts to FAIL alone, since Send reports further states through this same hook. The second
      // Send thus runs while the report of the first failure is still on the stack.
      if (s->IsFail()) static_cast<void>(s->Send());
    };
    account->on_sents[0](c.result);
    EXPECT_EQ(account->uploads.size(), 2u) << "nothing is uploaded again";
    ASSERT_EQ(account->sent.size(), 2u);
    EXPECT_EQ(sender->State(), eSender::EMAIL_SENDING);
    // Removed before the second failure, which would otherwise start a third carrier and leave the
    // sender in EMAIL_SENDING instead of the FAIL that is checked next.
    handler->on_state = nullptr;
    account->on_sents[1](c.result);
    EXPECT_EQ(sender->State(), eSender::FAIL);
    EXPECT_EQ(sender->FailReason(), c.reason);
    // A service account that logged out (or went with its e-mail account)
    // since sends nothing in its name.
    account->authorized = false;
    // The sender is in FAIL with a valid link, where a resend worked a moment ago; the missing
    // login alone now refuses it. The result is the wrong-state one, unlike the separate
    // not-logged-in results of the set-up calls.
    EXPECT_EQ(sender->Send(), SEND_FAIL_WRONG_STATE);
    EXPECT_EQ(account->sent.size(), 2u);
    EXPECT_EQ(sender->State(), eSender::FAIL);
    sender->Done();
    account->Release();
    EXPECT_EQ(sender->Send(), SEND_FAIL_WRONG_STATE);
  }
}

TEST_F(CryptomailSenderTest, ARefusedCarrierSendFailsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(AddChecked("to@x.org"));
  // The account refuses the message and keeps no completion function, so the sender has to fail
  // within the call that finishes the body upload.
  account_->send_answer = -3;
  ASSERT_EQ(sender_->Send(), SEND_SUCCESS);
  Body()->RunToUploaded();
  EXPECT_EQ(sender_->State(), eSender::FAIL);
  EXPECT_EQ(sender_->FailReason(), eSender::FAIL_BY_EMAIL_SEND);
  // A carrier whose link header would break is never handed over either.
  EXPECT_TRUE(account_->sent.empty());
}

TEST_F(CryptomailSenderTest, CancelEndsEveryState) {
  // The order of the names carries meaning. The steps below use `at >=`, so each stage includes
  // the work of those before it, and the value is also the index into expected_before. A new stage
  // has to be inserted in its place in both.
  enum eAt { AT_EDIT_EMPTY, AT_EDIT, AT_ATTACHMENTS, AT_BODY, AT_RECALL, AT_SENDING };
  for (eAt at : {AT_EDIT_EMPTY, AT_EDIT, AT_ATTACHMENTS, AT_BODY, AT_RECALL, AT_SENDING}) {
    SCOPED_TRACE(at);
    auto account = std::make_shared<eScriptedAccount>();
    auto handler = std::make_shared<eHandler>();
    auto sender = std::make_shared<eCryptomailExecutor_Sender>(nullptr, 0, account, handler, 1, "1");
    // The recall date below is kNow + 60, so this sender needs the fixed time too; the fixture's
    // clock belongs to sender_ only.
    sender->SetClock([] { return kNow; });
    sender->Update();
    if (at != AT_EDIT_EMPTY) {
      ASSERT_EQ(sender->AddressAdd(eAddress::TO, "a@x.org"), ADDRESS_ADD_SUCCESS);
      sender->Update();
    }
    if (at >= AT_ATTACHMENTS) {
      auto check = account->CheckOf("a@x.org");
      check->state = iRDAExecutor_UserCheck::CHECKED;
      check->result = 0;
      check->handler->OnComplete(nullptr, check);
      std::shared_ptr<iAttachmentUpload> attachment;
      ASSERT_EQ(sender->AttachmentAddBuffer("a", "abc", 3, attachment), ATTACHMENT_ADD_SUCCESS);
      // Without a recall date the sender would go from the body straight to the carrier and the
      // AT_RECALL stage would not exist.
      ASSERT_EQ(sender->SetupRecallDelayedDateTime(kNow + 60), SETUP_SUCCESS);
      ASSERT_EQ(sender->Send(), SEND_SUCCESS);
    }
    if (at >= AT_BODY) account->uploads[0]->RunToUploaded();
    if (at >= AT_RECALL) account->uploads[1]->RunToUploaded();
    if (at >= AT_SENDING) {
      account->recall->state = iRDAExecutor_ResourceRecall::RECALLED;
      // Completing the recall is what makes the sender hand over the carrier, so AT_SENDING is
      // reached with one stored completion function, used again for the late answer below.
      account->recall->handler->OnComplete(nullptr, account->recall);
    }
    const eSender::eState expected_before[] = {eSender::EDIT, eSender::EDIT,
                                               eSender::UPLOADING_ATTACHMENTS,
                                               eSender::UPLOADING_CONTENT,
                                               eSender::DELAY_RECALL_SETUP, eSender::EMAIL_SENDING};
    // Makes sure that the stage was really reached; otherwise a cancel from some earlier state
    // could let the row succeed without testing what it is meant for.
    ASSERT_EQ(sender->State(), expected_before[at]);

    sender->Cancel();
    // Where an action is running, Cancel passes the request on and the sender stays in CANCELLING
    // until that action reports its end, which each case plays. With an empty EDIT, or a carrier
    // already handed over, there is nothing to wait for.
    switch (at) {
      case AT_EDIT_EMPTY:
      case AT_SENDING: break;  // at once
      case AT_EDIT: {
        EXPECT_EQ(sender->State(), eSender::CANCELLING);
        auto check = account->CheckOf("a@x.org");
        EXPECT_EQ(check->cancels, 1);
        check->state = iRDAExecutor_UserCheck::CANCELLED;
        check->handler->OnComplete(nullptr, check);
        break;
      }
      case AT_ATTACHMENTS:
        EXPECT_EQ(sender->State(), eSender::CANCELLING);
        EXPECT_EQ(account->uploads[0]->cancels, 1);
        account->uploads[0]->Go(iRDAExecutor_CryptocontentUpload::CANCELLED);
        break;
      case AT_BODY:
        EXPECT_EQ(sender->State(), eSender::CANCELLING);
        EXPECT_EQ(account->uploads[1]->cancels, 1);
        account->uploads[1]->Go(iRDAExecutor_CryptocontentUpload::CANCELLED);
        break;
      case AT_RECALL:
        EXPECT_EQ(sender->State(), eSender::CANCELLING);
        EXPECT_EQ(account->recall->cancels, 1);
        account->recall->state = iRDAExecutor_ResourceRecall::CANCELLED;
        account->recall->handler->OnComplete(nullptr, account->recall);
        break;
    }
    EXPECT_EQ(sender->State(), eSender::CANCELLED);
    EXPECT_TRUE(sender->IsCompleted());
    EXPECT_FALSE(sender->RDAccount());
    // Late completions reach no one.
    size_t reports = handler->states.size();
    if (at == AT_SENDING) account->on_sents[0](xEmail::eSendEmailResult::SUCCESS);
    sender->Update();
    EXPECT_EQ(handler->states.size(), reports);
    EXPECT_EQ(sender->State(), eSender::CANCELLED);
    sender->Done();
    account->Release();
  }
}

TEST_F(CryptomailSenderTest, AfterDoneNothingChangesAndNoOneIsCalled) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_EQ(sender_->AddressAdd(eAddress::TO, "a@x.org"), ADDRESS_ADD_SUCCESS);
  sender_->Update();
  // Held by the test so that the check can still be completed after Done, as a slow service might
  // do.
  auto check = account_->CheckOf("a@x.org");
  ASSERT_EQ(sender_->SetupSubject("kept"), SETUP_SUCCESS);
  sender_->Done();
  // The sum of both lists is enough here, because neither ever shrinks: an extra report of either
  // kind would raise it.
  size_t reports = handler_->states.size() + handler_->address_states.size();
  check->state = iRDAExecutor_UserCheck::CHECKED;
  check->result = 0;
  check->handler->OnComplete(nullptr, check);
  // The check was answered with 0, which normally caches the address, so the empty cache shows
  // that the late answer had no effect on the account either.
  EXPECT_TRUE(account_->cache.empty());
  EXPECT_EQ(sender_->SetupSubject("x"), SETUP_FAIL_WRONG_STATE);
  EXPECT_EQ(sender_->AddressAdd(eAddress::TO, "b@x.org"), ADDRESS_ADD_FAIL_WRONG_STATE);
  EXPECT_EQ(sender_->Send(), SEND_FAIL_WRONG_STATE);
  sender_->Cancel();
  sender_->Update();
  EXPECT_EQ(handler_->states.size() + handler_->address_states.size(), reports);
  // Done drops the addresses and the account but leaves the plain values readable, so a host may
  // still show the subject.
  EXPECT_EQ(sender_->Subject(), "kept");
  EXPECT_TRUE(sender_->AddressesUnique().empty());
  EXPECT_FALSE(sender_->RDAccount());
}

TEST_F(CryptomailSenderTest, ResetToEditAfterFailStartsAgainFromEmpty) {
  ASSERT_NO_FATAL_FAILURE(Edit());
  // The reset works only from FAIL; in EDIT it is refused and changes nothing.
  EXPECT_FALSE(sender_->ResetToEditAfterFail());
  ASSERT_NO_FATAL_FAILURE(AddChecked("to@x.org"));
  AddBuffer("a", "abc");
  ASSERT_EQ(sender_->SetupSubject("Kept"), SETUP_SUCCESS);
  // Refuses the attachment's upload, so the sender fails before a body upload is ever tried. That
  // explains the -9 expected at the end, where a refused body start with -2 would have given -5.
  account_->upload_answer = -2;
  ASSERT_EQ(sender_->Send(), SEND_SUCCESS);
  ASSERT_EQ(sender_->State(), eSender::FAIL);
  ASSERT_TRUE(sender_->ResetToEditAfterFail());
  EXPECT_EQ(sender_->State(), eSender::EDIT);
  // The subject survives the reset while addresses and attachments are gone, so a host has to add
  // those again before the next Send.
  EXPECT_EQ(sender_->Subject(), "Kept");
  EXPECT_TRUE(sender_->AddressesUnique().empty());
  EXPECT_TRUE(sender_->Attachments().empty());
  EXPECT_EQ(sender_->FailReasonService(), -9);
  EXPECT_EQ(AddBuffer("b", "abc")->Id(), 1);  // ids count from the start again
}

}  // namespace
}  // namespace xClientWithEmail
