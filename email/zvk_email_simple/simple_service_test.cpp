// The IMAP/SMTP mail service through an e-mail account of type SMTP_IMAP:
// both authorizers against Dovecot and Postfix on loopback, a carrier-like
// message sent over SMTP and found again over IMAP, the failure reasons of
// the log-in, and the time-out mapping against a silent stand-in.
#include "zvk_email_simple/internal/simple_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zvk_email_base/auth_credentials.h"
#include "zvk_email_base/email_service.h"
#include "testing/mail_servers.h"
#include "testing/setting_scope.h"
#include "testing/smtp_stand_in.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace xEmailSimple {
namespace {

using zvk_testing::MailServers;

// What the owner's thread was told; touched on that thread only.
class eRecorder : public xEmail::iAuthHandler,
                  public xEmail::iSenderHandler,
                  public xEmail::iReceiverHandler {
 public:
  void OnAuthCompleted(const xEmail::iAuthCredentials& credentials) override {
    // The text form is kept as a std::string, so it outlives the call and a test can compare it
    // with ToString() of the credentials it passed in.
    completed.push_back(credentials.ToString());
  }
  void OnAuthFailed(xEmail::eAuthFailReason reason) override { failed.push_back(reason); }
  void OnSendEmail(int request_id, xEmail::eSendEmailResult result) override {
    sent.push_back({request_id, static_cast<int>(result)});
  }
  // The hits of a new answer replace those of the one before, whatever the result, so they have to
  // be read together with the last entry in searched.
  void OnEmailsSearch(int request_id, const std::vector<xEmail::eEmailDesc>& descs,
                      xEmail::eEmailsSearchResult result) override {
    searched.push_back({request_id, static_cast<int>(result)});
    hits = descs;
  }
  void OnEmailHeader(int request_id, const xEmail::eEmailHeader& header,
                     xEmail::eEmailResult result) override {
    headers.push_back({request_id, static_cast<int>(result)});
    last_header = header;
  }
  // The folders themselves are dropped; the tests look only at the result code.
  void OnFoldersList(int request_id, const xEmail::eFolders&,
                     xEmail::eFoldersListResult result) override {
    folders.push_back({request_id, static_cast<int>(result)});
  }

  // The response types each have their own result enum. Cast to int they fit one struct, and the
  // tests compare with 0 for a good outcome or with a cast enum value for a particular failure.
  struct Answer {
    int id;
    int result;
  };
  std::vector<std::string> completed;
  std::vector<xEmail::eAuthFailReason> failed;
  std::vector<Answer> sent;
  std::vector<Answer> searched;
  std::vector<Answer> headers;
  std::vector<Answer> folders;
  std::vector<xEmail::eEmailDesc> hits;
  xEmail::eEmailHeader last_header;
};

// Each test gets an account of its own. The two log-ins have separate recorders, so their answers
// can be counted apart, while one shared recorder takes all mail answers of sender and receiver.
class SimpleServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    account_ = std::make_unique<xEmail::eEmailAccount>(xEmail::SMTP_IMAP, nullptr, nullptr,
                                                       &owner_);
    // A fatal failure here makes gtest skip the test body, so nothing goes on to use a service
    // that is not available.
    ASSERT_TRUE(account_->IsServiceAvailable());
    sender_auth_ = std::make_shared<eRecorder>();
    receiver_auth_ = std::make_shared<eRecorder>();
    recorder_ = std::make_shared<eRecorder>();
    Sender()->Authorizer()->AddHandler(sender_auth_);
    Receiver()->Authorizer()->AddHandler(receiver_auth_);
    Sender()->AddHandler(recorder_);
    Receiver()->AddHandler(recorder_);
  }
  // The account goes first, while the recorders and the owner it was given are still alive. Left
  // to the destructor, the recorders, declared after it, would be released before it.
  void TearDown() override { account_.reset(); }

  xEmail::iSenderControl* Sender() { return account_->service->Sender(); }
  xEmail::iReceiverControl* Receiver() { return account_->service->Receiver(); }

  // Pumps the account's answers until `done` holds.
  bool Pump(const std::function<bool()>& done) {
    // Answers reach the recorders through ProcessResponses, called here on the test's thread. That
    // is why the recorders need no lock, and why waiting for an answer without pumping would not
    // work.
    return zvk_testing::PumpUntil(done, [this] { account_->ProcessResponses(); });
  }

  // Starts an authorizer and waits for its one answer.
  void Authorize(xEmail::iAuthorizer* authorizer, eRecorder& handler,
                 const xEmail::iAuthCredentials& credentials) {
    // Taken before the request, since an answer may come at once. Success and failure are counted
    // together, so the wait ends on either. Example: on the second SMTP log-in with one completed
    // and none failed, answers is 1 and the wait ends when the sum reaches 2.
    const size_t answers = handler.completed.size() + handler.failed.size();
    authorizer->RequestAuthStart(credentials);
    // A failed ASSERT leaves only this helper, not the calling test, so callers check the
    // recorder's lists themselves afterwards.
    ASSERT_TRUE(Pump([&] { return handler.completed.size() + handler.failed.size() > answers; }));
  }

  static eAuthCredentials SmtpCredentials(const MailServers& servers) {
    eAuthCredentials c;
    c.server = "127.0.0.1";
    c.port = static_cast<uint16_t>(servers.smtp_port());
    c.encryption = xEmail::ENCRYPTION_STARTTLS;
    c.login = servers.address();
    c.password = servers.password();
    return c;
  }
  static eAuthCredentials ImapCredentials(const MailServers& servers) {
    // Login and password are the same as for SMTP. Only the port and the encryption differ: TLS
    // from the first byte here, an upgrade by STARTTLS there.
    eAuthCredentials c = SmtpCredentials(servers);
    c.port = static_cast<uint16_t>(servers.imaps_port());
    c.encryption = xEmail::ENCRYPTION_TLS;
    return c;
  }

  // The account is given this object's address, so it is declared before the account and thereby
  // destroyed after it.
  eThreadBreaker owner_{0, 60000.0f};
  std::unique_ptr<xEmail::eEmailAccount> account_;
  std::shared_ptr<eRecorder> sender_auth_;
  std::shared_ptr<eRecorder> receiver_auth_;
  std::shared_ptr<eRecorder> recorder_;
};

// One long session whose steps build on each other: later checks count the answers of earlier
// log-ins and search again for the message sent here, so moving a step changes the expected
// numbers.
TEST_F(SimpleServiceTest, SendsACarrierThatImapFinds) {
  MailServers& servers = MailServers::SharedWithSmtp();
  ZVK_REQUIRE_MAIL_SERVERS(servers);
  // Without this certificate file the TLS log-ins end in AUTH_FAIL_BY_SERVICE, as the rows with
  // trust set to false in the next test show.
  zvk_testing::SettingScope<std::string> ca(g_transportCaFile, servers.cert_file());

  // Nothing is ready before a log-in; contacts never are.
  EXPECT_EQ(Sender()->RequestSendEmail(xEmail::eEmailMessage()), -1);
  // A refused request returns -1 straight away and no answer is waited for; an accepted one
  // returns a positive id that comes back with its answer.
  EXPECT_EQ(Receiver()->RequestFoldersList(""), -1);
  EXPECT_EQ(account_->service->Contacts()->RequestContactsList(), -1);

  const eAuthCredentials smtp = SmtpCredentials(servers);
  const eAuthCredentials imap = ImapCredentials(servers);
  Authorize(Sender()->Authorizer(), *sender_auth_, smtp);
  Authorize(Receiver()->Authorizer(), *receiver_auth_, imap);
  ASSERT_EQ(sender_auth_->completed, std::vector<std::string>{smtp.ToString()});
  ASSERT_EQ(receiver_auth_->completed, std::vector<std::string>{imap.ToString()});
  EXPECT_EQ(Sender()->Authorizer()->GetState(), xEmail::AUTH_STATE_AUTHORIZED);
  EXPECT_EQ(Receiver()->Authorizer()->GetState(), xEmail::AUTH_STATE_AUTHORIZED);

  // Authorized already with the same credentials: they come back at once.
  Authorize(Sender()->Authorizer(), *sender_auth_, smtp);
  EXPECT_EQ(sender_auth_->completed, (std::vector<std::string>{smtp.ToString(), smtp.ToString()}));
  EXPECT_TRUE(sender_auth_->failed.empty());

  // A carrier: HTML with the link in its own header, a blind copy.
  const std::string tag = "carrier-" + std::to_string(getpid()) + "-" +
                          std::to_string(static_cast<long long>(time(nullptr)));
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("Tester", servers.address());
  message.to = {xEmail::eEmailBox("Tester", servers.address())};
  // The name "Blind" occurs nowhere else in the message, so finding it in the delivered header
  // would reveal the blind copy. SendEmail lists the address as a recipient twice, once for to and
  // once for bcc, yet one message is expected in the mailbox.
  message.bcc = {xEmail::eEmailBox("Blind", servers.address())};
  message.header_properties = {xEmail::eHeaderProperty("x-quorvexlink", tag)};
  message.subject = "A cryptomail for you";
  message.text = "<html><body><p>Open <a href=\"https://example.org/" + tag +
                 "\">the message</a>.</p></body></html>";
  message.is_html = true;
  message.char_set = "utf-8";
  const int send_id = Sender()->RequestSendEmail(message);
  ASSERT_GT(send_id, 0);
  ASSERT_TRUE(Pump([&] { return !recorder_->sent.empty(); }));
  EXPECT_EQ(recorder_->sent.front().id, send_id);
  ASSERT_EQ(recorder_->sent.front().result, 0);

  // Delivery is asynchronous: search until the carrier arrives.
  xEmail::eSearchFilter filter;
  filter.header = xEmail::eHeaderProperty("x-quorvexlink", tag);
  // Each round is a whole search with its own inner wait. A refused request, a missing answer, an
  // error or an empty result only leads to another round; the outer wait decides when to give up.
  const bool found = zvk_testing::PumpUntil([&] {
    // The number of rounds is not known beforehand, so each one waits for the list to grow past
    // its size at the start, not for a fixed count.
    const size_t before = recorder_->searched.size();
    const int id = Receiver()->RequestEmailsSearch("INBOX", xEmail::eSearchRange(), filter);
    if (id <= 0 || !Pump([&] { return recorder_->searched.size() > before; })) return false;
    return recorder_->searched.back().result == 0 && !recorder_->hits.empty();
  });
  ASSERT_TRUE(found);
  ASSERT_EQ(recorder_->hits.size(), 1u);

  const int header_id = Receiver()->RequestEmailHeader("INBOX", recorder_->hits.front().id);
  ASSERT_GT(header_id, 0);
  ASSERT_TRUE(Pump([&] { return !recorder_->headers.empty(); }));
  EXPECT_EQ(recorder_->headers.front().result, 0);
  EXPECT_EQ(recorder_->last_header.subject, "A cryptomail for you");
  EXPECT_TRUE(recorder_->last_header.bcc.empty());

  // The delivered text has no Bcc header at all.
  zvk_testing::ImapConnection raw;
  ASSERT_TRUE(raw.Open(servers.imap_port()));
  ASSERT_TRUE(raw.Login(servers.user(), servers.password()));
  raw.Command("SELECT INBOX");
  // The id from the search serves as the IMAP UID. PEEK reads the header without setting the \Seen
  // flag.
  const std::vector<std::string> lines =
      raw.Command("UID FETCH " + recorder_->hits.front().id + " BODY.PEEK[HEADER]");
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // Finding the tag proves that the header was really fetched. Without this check the two that
  // follow would also pass on an empty text.
  EXPECT_NE(text.find(tag), std::string::npos) << text;
  EXPECT_EQ(text.find("Bcc:"), std::string::npos) << text;
  EXPECT_EQ(text.find("Blind"), std::string::npos) << text;

  // A cancel logs out; a second one finds nothing to cancel.
  Receiver()->Authorizer()->RequestAuthCancel();
  ASSERT_TRUE(Pump([&] { return receiver_auth_->failed.size() == 1; }));
  EXPECT_EQ(receiver_auth_->failed.back(), xEmail::AUTH_FAIL_BY_USER_CANCEL);
  EXPECT_EQ(Receiver()->Authorizer()->GetState(), xEmail::AUTH_STATE_NOT_AUTHORIZED);
  EXPECT_EQ(Receiver()->RequestFoldersList(""), -1);
  // The cancel freed the transport's handle.
  const auto* imap_authorizer = dynamic_cast<const eIMAPAuthorizer*>(Receiver()->Authorizer());
  ASSERT_NE(imap_authorizer, nullptr);
  EXPECT_FALSE(imap_authorizer->transport.IsOpen());
  Receiver()->Authorizer()->RequestAuthCancel();
  ASSERT_TRUE(Pump([&] { return receiver_auth_->failed.size() == 2; }));
  EXPECT_EQ(receiver_auth_->failed.back(), xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE);
  // The sender is a separate log-in and stays.
  EXPECT_EQ(Sender()->Authorizer()->GetState(), xEmail::AUTH_STATE_AUTHORIZED);

  // A new log-in after the cancel, with the credentials it brings.
  Authorize(Receiver()->Authorizer(), *receiver_auth_, imap);
  EXPECT_EQ(receiver_auth_->completed.size(), 2u);
  EXPECT_EQ(Receiver()->Authorizer()->GetState(), xEmail::AUTH_STATE_AUTHORIZED);
  EXPECT_TRUE(imap_authorizer->transport.IsOpen());
  // The polling above left an unknown number of entries, so the wait compares with the size saved
  // here.
  const size_t searches = recorder_->searched.size();
  ASSERT_GT(Receiver()->RequestEmailsSearch("INBOX", xEmail::eSearchRange(), filter), 0);
  ASSERT_TRUE(Pump([&] { return recorder_->searched.size() > searches; }));
  EXPECT_EQ(recorder_->searched.back().result, 0);
  EXPECT_EQ(recorder_->hits.size(), 1u);

  // Other credentials (changed account settings) are checked again, not
  // answered with the held ones: a wrong password now fails.
  eAuthCredentials other = smtp;
  // Only the password differs from the log-in that is held, so comparing server and login alone
  // would not notice the change.
  other.password = "another-password";
  Authorize(Sender()->Authorizer(), *sender_auth_, other);
  // Still the two earlier successes; this attempt adds only a failure. It also ends the authorized
  // state that the old credentials had reached, so the next send is refused with -1.
  EXPECT_EQ(sender_auth_->completed.size(), 2u);
  ASSERT_EQ(sender_auth_->failed.size(), 1u);
  EXPECT_EQ(Sender()->Authorizer()->GetState(), xEmail::AUTH_STATE_NOT_AUTHORIZED);
  EXPECT_EQ(Sender()->RequestSendEmail(message), -1);
}

TEST_F(SimpleServiceTest, LogInFailuresGiveTheirReasons) {
  MailServers& servers = MailServers::SharedWithSmtp();
  ZVK_REQUIRE_MAIL_SERVERS(servers);
  struct Case {
    const char* what;
    bool smtp;  // the sender's authorizer, else the receiver's
    // A plain function pointer, so the lambdas in the table cannot capture anything; each one
    // edits the credentials that the loop builds for its row.
    void (*change)(eAuthCredentials&);
    bool trust;
    xEmail::eAuthFailReason expected;
  };
  const Case cases[] = {
      {"smtp wrong password", true, [](eAuthCredentials& c) { c.password += "x"; }, true,
       xEmail::AUTH_FAIL_BY_SERVICE_LOGIN_DENIED},
      {"imap wrong password", false, [](eAuthCredentials& c) { c.password += "x"; }, true,
       xEmail::AUTH_FAIL_BY_SERVICE_LOGIN_DENIED},
      {"smtp probing wrong password", true,
       [](eAuthCredentials& c) {
         c.password += "x";
         // With auth_auto set, Init walks the probe table. The refused password has to end that
         // walk at once: a later anonymous row might succeed and turn the wrong password into a
         // successful log-in.
         c.auth_auto = true;
       },
       true, xEmail::AUTH_FAIL_BY_SERVICE_LOGIN_DENIED},
      {"smtp wrong host", true, [](eAuthCredentials& c) { c.server = "a..b"; }, true,
       xEmail::AUTH_FAIL_BY_WRONG_HOST},
      {"imap wrong host", false, [](eAuthCredentials& c) { c.server = "a..b"; }, true,
       xEmail::AUTH_FAIL_BY_WRONG_HOST},
      // Probes report a host that cannot be resolved as a connection error.
      {"smtp probing wrong host", true,
       [](eAuthCredentials& c) {
         // STARTTLS is chosen, so Init skips the plain row and tries the other six of its seven.
         // Probe maps both an unresolved host and a refused connection to FAIL_CONNECT, which does
         // not stop the loop, so the last row's outcome is the answer.
         c.server = "a..b";
         c.auth_auto = true;
       },
       true, xEmail::AUTH_FAIL_BY_CONNECTION_ERROR},
      {"smtp refused port", true,
       [](eAuthCredentials& c) {
         // Static, because the connection is tried only after this lambda has returned; a local
         // object would be gone by then.
         static const zvk_testing::RefusingTcpPort refusing;
         c.port = static_cast<uint16_t>(refusing.port());
       },
       true, xEmail::AUTH_FAIL_BY_CONNECTION_ERROR},
      {"smtp untrusted certificate", true, [](eAuthCredentials&) {}, false,
       xEmail::AUTH_FAIL_BY_SERVICE},
      {"imap untrusted certificate", false, [](eAuthCredentials&) {}, false,
       xEmail::AUTH_FAIL_BY_SERVICE},
      // Refused before any traffic.
      {"smtp port 65535", true, [](eAuthCredentials& c) { c.port = 65535; }, true,
       xEmail::AUTH_FAIL_BY_INVALID_CREDENTIALS},
      {"imap login not an address", false, [](eAuthCredentials& c) { c.login = "tester"; },
       true, xEmail::AUTH_FAIL_BY_INVALID_CREDENTIALS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvk_testing::SettingScope<std::string> ca(g_transportCaFile,
                                              c.trust ? servers.cert_file() : std::string());
    // Built anew for each row, so a change made by one row does not carry over to the next.
    eAuthCredentials credentials = c.smtp ? SmtpCredentials(servers) : ImapCredentials(servers);
    c.change(credentials);
    xEmail::iAuthorizer* authorizer =
        c.smtp ? Sender()->Authorizer() : Receiver()->Authorizer();
    eRecorder& handler = c.smtp ? *sender_auth_ : *receiver_auth_;
    Authorize(authorizer, handler, credentials);
    ASSERT_FALSE(handler.failed.empty());
    // The recorders keep the failures of earlier rows, so only the last entry belongs to this one.
    EXPECT_EQ(handler.failed.back(), c.expected);
    EXPECT_EQ(authorizer->state.load(), xEmail::AUTH_STATE_NOT_AUTHORIZED);
  }
  // Checked after the loop, this covers every row: none may have logged in, not even for a moment.
  EXPECT_TRUE(sender_auth_->completed.empty());
  EXPECT_TRUE(receiver_auth_->completed.empty());

  // OAuth2 tokens are no credentials for IMAP or SMTP.
  const xEmail::eOAuth2Credentials tokens("tester@localhost", "access", 0, "refresh");
  Authorize(Sender()->Authorizer(), *sender_auth_, tokens);
  EXPECT_EQ(sender_auth_->failed.back(), xEmail::AUTH_FAIL_BY_INVALID_CREDENTIALS);
  EXPECT_EQ(Sender()->Authorizer()->state.load(), xEmail::AUTH_STATE_NOT_AUTHORIZED);
}

TEST_F(SimpleServiceTest, SilentServerGivesFailByTimeout) {
  zvk_testing::SettingScope<int> timeout(g_transportTimeout, 1);
  // Transfer passes this to libcurl as the low-speed time, with a limit of one byte per second, so
  // a connection on which nothing moves is given up.
  zvk_testing::SettingScope<int> low_speed(g_transportLowSpeedTime, 1);
  zvk_testing::SmtpStandIn::Options options;
  options.silent_after = 1;  // the log-in check is answered, the send is not
  zvk_testing::SmtpStandIn stand_in(options);
  ASSERT_TRUE(stand_in.Start()) << stand_in.Error();
  eAuthCredentials credentials;
  credentials.server = "127.0.0.1";
  credentials.port = static_cast<uint16_t>(stand_in.port());
  credentials.encryption = xEmail::ENCRYPTION_NONE;
  credentials.login = "sender@example.org";
  credentials.password = "unused";
  // Init copies this flag and Execute then transfers without a log-in, so neither login nor
  // password is handed to libcurl.
  credentials.is_anonymous_auth = true;
  Authorize(Sender()->Authorizer(), *sender_auth_, credentials);
  ASSERT_EQ(sender_auth_->completed.size(), 1u);

  xEmail::eEmailMessage message;
  // Both addresses must pass the envelope check in SendEmail. Otherwise the answer would be
  // FAIL_PARAMETERS before any traffic, and no time-out would occur.
  message.from = xEmail::eEmailBox("", "sender@example.org");
  message.to = {xEmail::eEmailBox("", "to@example.org")};
  // The log-in check forbids reuse of its connection, so this send opens a new one, and that is
  // the one left without an answer.
  const int id = Sender()->RequestSendEmail(message);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(Pump([&] { return !recorder_->sent.empty(); }));
  EXPECT_EQ(recorder_->sent.front().id, id);
  // For a failed transfer SendEmail itself returns only FAIL_BY_SERVICE; the more exact time-out
  // value is set by the code above the transport.
  EXPECT_EQ(recorder_->sent.front().result,
            static_cast<int>(xEmail::eSendEmailResult::FAIL_BY_TIMEOUT));
}

// Folder list, search and header each have their own result enum, so the time-out is checked once
// for each of them.
TEST_F(SimpleServiceTest, SilentImapServerGivesEachResponseItsTimeOutValue) {
  zvk_testing::SettingScope<int> timeout(g_transportTimeout, 1);
  zvk_testing::SettingScope<int> low_speed(g_transportLowSpeedTime, 1);
  zvk_testing::SmtpStandIn::Options options;
  options.silent_after = 0;  // a listener that never says a word
  zvk_testing::SmtpStandIn silent(options);
  ASSERT_TRUE(silent.Start()) << silent.Error();
  eAuthCredentials credentials;
  credentials.server = "127.0.0.1";
  credentials.port = static_cast<uint16_t>(silent.port());
  credentials.encryption = xEmail::ENCRYPTION_NONE;
  credentials.login = "tester@example.org";
  credentials.password = "unused";
  // An ordinary log-in would already time out on this listener, and the requests below would then
  // be refused with -1 instead of being started.
  credentials.try_pop3_auth = true;  // a log-in check without a transfer
  Authorize(Receiver()->Authorizer(), *receiver_auth_, credentials);
  ASSERT_EQ(receiver_auth_->completed.size(), 1u);

  ASSERT_GT(Receiver()->RequestFoldersList(""), 0);
  // Each kind of answer has its own list, still empty at this point, so waiting for the first
  // entry is enough here and in the two steps below.
  ASSERT_TRUE(Pump([&] { return !recorder_->folders.empty(); }));
  EXPECT_EQ(recorder_->folders.back().result,
            static_cast<int>(xEmail::eFoldersListResult::FAIL_BY_TIMEOUT));

  xEmail::eSearchFilter filter;
  filter.body = "anything";
  ASSERT_GT(Receiver()->RequestEmailsSearch("INBOX", xEmail::eSearchRange(), filter), 0);
  ASSERT_TRUE(Pump([&] { return !recorder_->searched.empty(); }));
  EXPECT_EQ(recorder_->searched.back().result,
            static_cast<int>(xEmail::eEmailsSearchResult::FAIL_BY_TIMEOUT));

  // No search has found this id; the server never answers, so whether such a message exists does
  // not matter.
  ASSERT_GT(Receiver()->RequestEmailHeader("INBOX", "1"), 0);
  ASSERT_TRUE(Pump([&] { return !recorder_->headers.empty(); }));
  EXPECT_EQ(recorder_->headers.back().result,
            static_cast<int>(xEmail::eEmailResult::FAIL_BY_TIMEOUT));
}

}  // namespace
}  // namespace xEmailSimple
