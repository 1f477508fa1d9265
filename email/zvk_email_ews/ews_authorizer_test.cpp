// The EWS authorizer, its sign-in check and sending, against the loopback
// stand-in of testing/ews_peer.sh: TLS with a test CA, a real NTLMv2 check
// of every request and SOAP parsed by Python's ElementTree.
#include "zvk_email_ews/internal/ews_authorizer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "zvk_email_base/email_responses.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_email_ews/internal/ews_action_send_email.h"
#include "testing/ews_peer.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"
#include "testing/wait_until.h"

namespace xEmailEWS {
namespace {

using ews_test::ePeer;

// The owner's side: what the authorizer answered, in order.
class eAuthRecorder : public xEmail::iAuthHandler {
 public:
  void OnAuthCompleted(const xEmail::iAuthCredentials&) override { events.push_back("COMPLETED"); }
  void OnAuthFailed(xEmail::eAuthFailReason reason) override {
    events.push_back(std::string(EnumName(reason)));
  }
  static std::string_view EnumName(xEmail::eAuthFailReason reason) {
    switch (reason) {
      case xEmail::AUTH_FAIL_BY_TIMEOUT: return "TIMEOUT";
      case xEmail::AUTH_FAIL_BY_INVALID_CREDENTIALS: return "INVALID_CREDENTIALS";
      case xEmail::AUTH_FAIL_BY_CONNECTION_ERROR: return "CONNECTION_ERROR";
      case xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE: return "IRRELEVANT_STATE";
      case xEmail::AUTH_FAIL_BY_USER_CANCEL: return "USER_CANCEL";
      case xEmail::AUTH_FAIL_BY_EMAIL_MISMATCH: return "EMAIL_MISMATCH";
      case xEmail::AUTH_FAIL_BY_SERVICE: return "SERVICE";
      default: return "OTHER";
    }
  }
  std::vector<std::string> events;
};

// A sender control's response side: keeps the send results.
class eControl : public xEmail::iRequestProcessor {
 public:
  using iRequestProcessor::iRequestProcessor;
  void ProcessRequest(const std::shared_ptr<xEmail::eRequest>&) override {}
  void ProcessResponse(const std::shared_ptr<xEmail::eResponse>& response) override {
    if (response->GetType() == xEmail::eResponseType::SEND_EMAIL) {
      const auto& send = static_cast<const xEmail::eResponseSendEmail&>(*response);
      results.emplace_back(send.requestId, send.result);
    }
  }
  std::vector<std::pair<int, xEmail::eSendEmailResult>> results;
};

class EwsAuthorizer : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool init = xTransportCurl::GlobalInit();
    ASSERT_TRUE(init);
    ZVK_REQUIRE_OR_SKIP(ePeer::Shared().running(), "ews_peer.sh: " + ePeer::Shared().error());
    ca_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        xTransportCurl::xHttp::g_caFile, ePeer::Shared().Ca());
    authorizer_ = std::make_unique<eAuthorizer>(&service_breaker_, &owner_breaker_);
    recorder_ = std::make_shared<eAuthRecorder>();
    authorizer_->AddHandler(recorder_);
  }
  void TearDown() override {
    actions_.Clear();
    authorizer_.reset();
  }

  eAuthCredentials Account(const std::string& login, const std::string& password,
                           const std::string& domain, const std::string& email) const {
    return eAuthCredentials(ePeer::Shared().Url(), login, password, domain, email);
  }
  // One service step and one owner step.
  void Step() {
    authorizer_->ProcessRequests();
    actions_.Process();
    authorizer_->ProcessResponses();
    control_.ProcessResponses();
  }
  bool StepUntil(const std::function<bool()>& done) {
    return zvk_testing::WaitUntil([&] {
      Step();
      return done();
    }, std::chrono::seconds(30));
  }
  // Signs in and waits for `count` answers in all.
  std::vector<std::string> SignIn(const eAuthCredentials& credentials, size_t count = 1) {
    authorizer_->RequestAuthStart(credentials);
    EXPECT_TRUE(StepUntil([&] { return recorder_->events.size() >= count; }));
    return recorder_->events;
  }
  void SignInAlice() {
    ASSERT_EQ(SignIn(Account("alice", "pa:ss w0rd", "CORP", "alice@example.test")),
              std::vector<std::string>{"COMPLETED"});
  }
  xEmail::eSendEmailResult Send(const xEmail::eEmailMessage& message) {
    const size_t before = control_.results.size();
    actions_.Add(std::make_shared<eActionSendEmail>(authorizer_.get(), 7, &control_, message));
    EXPECT_TRUE(StepUntil([&] { return control_.results.size() > before; }));
    EXPECT_EQ(control_.results.size(), before + 1);
    return control_.results.empty() ? xEmail::eSendEmailResult::FAIL_CONNECT
                                    : control_.results.back().second;
  }

  eThreadBreaker service_breaker_{20, 0.f};
  eThreadBreaker owner_breaker_{20, 0.f};
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ca_;
  std::unique_ptr<eAuthorizer> authorizer_;
  std::shared_ptr<eAuthRecorder> recorder_;
  eControl control_{&service_breaker_, &owner_breaker_};
  eActions actions_;
};

TEST_F(EwsAuthorizer, SignInOutcomes) {
  struct eCase {
    const char* login;
    const char* password;
    const char* domain;
    const char* email;
    const char* expected;
  };
  const eCase cases[] = {
      {"alice", "pa:ss w0rd", "CORP", "alice@example.test", "COMPLETED"},
      // The server writes the address in another case; no domain at all.
      {"ALIcase", "case", "", "alice@example.test", "COMPLETED"},
      // A colon inside the login is part of the user name.
      {"co:lon", "colon", "CORP", "colon@example.test", "COMPLETED"},
      {"alice", "wrong", "CORP", "alice@example.test", "INVALID_CREDENTIALS"},
      {"alice", "pa:ss w0rd", "OTHER", "alice@example.test", "INVALID_CREDENTIALS"},
      {"bob", "bobpw", "CORP", "bob@example.test", "EMAIL_MISMATCH"},
      {"broken", "broken", "CORP", "broken@example.test", "SERVICE"},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.login + std::string("/") + c.password);
    recorder_->events.clear();
    const auto events = SignIn(Account(c.login, c.password, c.domain, c.email));
    EXPECT_EQ(events, std::vector<std::string>{c.expected});
    const int expected_state = std::string(c.expected) == "COMPLETED" ? 2 : 0;
    EXPECT_EQ(authorizer_->GetState(), expected_state);
    if (expected_state == 2) {
      // Signed in: a start answers at once and a cancel signs out.
      recorder_->events.clear();
      const int before = ePeer::Shared().RequestCount();
      EXPECT_EQ(SignIn(Account(c.login, c.password, c.domain, c.email)),
                std::vector<std::string>{"COMPLETED"});
      EXPECT_EQ(ePeer::Shared().RequestCount(), before);
      recorder_->events.clear();
      authorizer_->RequestAuthCancel();
      EXPECT_TRUE(StepUntil([&] { return !recorder_->events.empty(); }));
      EXPECT_EQ(recorder_->events, std::vector<std::string>{"USER_CANCEL"});
      EXPECT_EQ(authorizer_->GetState(), 0);
    }
  }
}

TEST_F(EwsAuthorizer, SecondStartWhileRunningIsRefused) {
  const auto alice = Account("alice", "pa:ss w0rd", "CORP", "alice@example.test");
  authorizer_->RequestAuthStart(alice);
  authorizer_->RequestAuthStart(alice);
  EXPECT_TRUE(StepUntil([&] { return recorder_->events.size() >= 2; }));
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"IRRELEVANT_STATE", "COMPLETED"}));
}

TEST_F(EwsAuthorizer, SilentServerExpiresAndCancelEndsTheTransfer) {
  zvk_testing::SettingScope<int> wait(xEmail::g_ews_action_wait_time, 1);
  const auto silent = Account("silent", "silent", "CORP", "silent@example.test");
  EXPECT_EQ(SignIn(silent), std::vector<std::string>{"TIMEOUT"});
  EXPECT_EQ(authorizer_->GetState(), 0);
  // The HTTP client works one batch of transfers at a time: the unanswered
  // transfer holds it until a cancel ends it.
  authorizer_->RequestAuthCancel();
  EXPECT_TRUE(StepUntil([&] { return recorder_->events.size() >= 2; }));
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"TIMEOUT", "USER_CANCEL"}));

  // Cancel while the check waits for its answer: the transfer fails first.
  zvk_testing::SettingScope<int> longer(xEmail::g_ews_action_wait_time, 60);
  recorder_->events.clear();
  const int before = ePeer::Shared().RequestCount();
  authorizer_->RequestAuthStart(silent);
  EXPECT_TRUE(StepUntil([&] { return ePeer::Shared().RequestCount() > before; }));
  authorizer_->RequestAuthCancel();
  EXPECT_TRUE(StepUntil([&] { return recorder_->events.size() >= 2; }));
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"CONNECTION_ERROR", "USER_CANCEL"}));
  EXPECT_EQ(authorizer_->GetState(), 0);
  EXPECT_FALSE(authorizer_->HasHttpClient());

  // A new start after the cancel works with a new client.
  recorder_->events.clear();
  SignInAlice();
}

// The request time-out bounds the whole request, its NTLM steps included,
// against a server that holds an answer open with ever more bytes: the
// sign-in fails within the time-out and a second, far below the action's
// own deadline.
TEST_F(EwsAuthorizer, ARequestEndsWithinItsTimeOutAgainstAnEndlessAnswer) {
  // The margin takes a busy machine's delay; a bound applied per NTLM leg
  // (twice the time-out or more) falls outside it.
  constexpr int kTimeoutMs = 4000;
  constexpr double kMarginSeconds = 3.0;
  zvk_testing::SettingScope<int> timeout(g_requestTimeoutMs, kTimeoutMs);
  zvk_testing::SettingScope<int> wait(xEmail::g_ews_action_wait_time, 60);
  struct eCase {
    const char* name;
    eAuthCredentials account;
  };
  eAuthCredentials huge401 = Account("alice", "pa:ss w0rd", "CORP", "alice@example.test");
  huge401.url += "/huge401";
  const eCase cases[] = {
      {"2 GB answer", Account("huge", "huge", "CORP", "huge@example.test")},
      {"endless chunked answer", Account("endless", "endless", "CORP", "endless@example.test")},
      {"2 GB NTLM challenge", huge401},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_->events.clear();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> events = SignIn(c.account);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0], "COMPLETED");
    EXPECT_LT(seconds, kTimeoutMs / 1000.0 + kMarginSeconds);
  }
}

TEST_F(EwsAuthorizer, ServerAnsweringOnlyTheFolderListExpires) {
  zvk_testing::SettingScope<int> wait(xEmail::g_ews_action_wait_time, 2);
  EXPECT_EQ(SignIn(Account("halfway", "halfway", "CORP", "h@example.test")),
            std::vector<std::string>{"TIMEOUT"});
}

xEmail::eEmailMessage Message(const std::string& subject) {
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("Alice", "alice@example.test");
  message.to.emplace_back("Bob", "bob@example.test");
  message.subject = subject;
  message.text = "hello";
  return message;
}

// [depth, tag] of every element of the last CreateItem, as ElementTree saw it.
std::vector<std::string> LastOutline(nlohmann::json* parsed = nullptr) {
  const nlohmann::json json = nlohmann::json::parse(ePeer::Shared().Get("/last"), nullptr, false);
  if (parsed != nullptr) *parsed = json;
  std::vector<std::string> outline;
  if (!json.is_array()) return outline;
  for (const auto& row : json) {
    outline.push_back(std::string(row[0].get<int>(), ' ') + row[1].get<std::string>());
  }
  return outline;
}

TEST_F(EwsAuthorizer, SendWritesCreateItemInOrder) {
  SignInAlice();
  xEmail::eEmailMessage message = Message("Report");
  message.is_html = true;
  message.attaches.push_back({"logo.png", "iVBORw0KGgo=", "logo@1", 8});
  message.attaches.push_back({"empty.bin", "", "empty@1", 0});
  message.header_properties.emplace_back("X-Zvk", "one");
  message.header_properties.emplace_back("X-Zvk", "two");
  message.cc.emplace_back("", "carol@example.test");
  EXPECT_EQ(Send(message), xEmail::eSendEmailResult::SUCCESS);
  nlohmann::json json;
  const std::vector<std::string> expected = {
      "m:CreateItem", " m:SavedItemFolderId", "  t:DistinguishedFolderId", " m:Items",
      "  t:Message", "   t:Subject", "   t:Body", "   t:Attachments", "    t:FileAttachment",
      "     t:Name", "     t:ContentId", "     t:Size", "     t:IsInline", "     t:IsContactPhoto",
      "     t:Content", "    t:FileAttachment", "     t:Name", "     t:ContentId", "     t:Size",
      "     t:IsInline", "     t:IsContactPhoto", "     t:Content", "   t:ExtendedProperty",
      "    t:ExtendedFieldURI", "    t:Value", "   t:ExtendedProperty", "    t:ExtendedFieldURI",
      "    t:Value", "   t:ToRecipients", "    t:Mailbox", "     t:Name", "     t:EmailAddress",
      "   t:CcRecipients", "    t:Mailbox", "     t:EmailAddress", "   t:From", "    t:Mailbox",
      "     t:Name", "     t:EmailAddress"};
  ASSERT_EQ(LastOutline(&json), expected);
  EXPECT_EQ(json[0][2]["MessageDisposition"], "SendAndSaveCopy");
  EXPECT_EQ(json[2][2]["Id"], "sentitems");
  EXPECT_EQ(json[6][2]["BodyType"], "HTML");
  EXPECT_EQ(json[11][3], "8");
  EXPECT_EQ(json[12][3], "true");
  EXPECT_EQ(json[13][3], "false");
  EXPECT_EQ(json[14][3], "iVBORw0KGgo=");
  EXPECT_EQ(json[18][3], "0");
  EXPECT_EQ(json[23][2]["PropertyName"], "X-Zvk");
  EXPECT_EQ(json[23][2]["DistinguishedPropertySetId"], "InternetHeaders");
  EXPECT_EQ(json[24][3], "one");
  EXPECT_EQ(json[27][3], "two");
}

TEST_F(EwsAuthorizer, SendEscapesHostileTextAndStripsForbiddenCharacters) {
  SignInAlice();
  xEmail::eEmailMessage message = Message("a</t:Subject><t:Body>x&amp;\"'<!--");
  message.text = "line1\r\nline2\x01\x0b\x1f end \xEF\xBF\xBE\xC3\x28 \xE2\x82\xAC";
  message.bcc.emplace_back("]]> & <x>", "eve@example.test");
  message.to.clear();  // Bcc only
  message.header_properties.emplace_back("X-\"Evil\"", "v\ta\nl");
  EXPECT_EQ(Send(message), xEmail::eSendEmailResult::SUCCESS);
  nlohmann::json json;
  const std::vector<std::string> outline = LastOutline(&json);
  const std::vector<std::string> expected = {
      "m:CreateItem", " m:SavedItemFolderId", "  t:DistinguishedFolderId", " m:Items",
      "  t:Message", "   t:Subject", "   t:Body", "   t:ExtendedProperty",
      "    t:ExtendedFieldURI", "    t:Value", "   t:BccRecipients", "    t:Mailbox",
      "     t:Name", "     t:EmailAddress", "   t:From", "    t:Mailbox", "     t:Name",
      "     t:EmailAddress"};
  ASSERT_EQ(outline, expected);
  EXPECT_EQ(json[5][3], "a</t:Subject><t:Body>x&amp;\"'<!--");
  EXPECT_EQ(json[6][2]["BodyType"], "Text");
  // CR survives as a character reference; the forbidden characters and the
  // broken UTF-8 byte are gone; valid UTF-8 stays.
  EXPECT_EQ(json[6][3], "line1\r\nline2 end ( \xE2\x82\xAC");
  EXPECT_EQ(json[8][2]["PropertyName"], "X-\"Evil\"");
  EXPECT_EQ(json[9][3], "v\ta\nl");
  EXPECT_EQ(json[12][3], "]]> & <x>");
}

TEST_F(EwsAuthorizer, SendResults) {
  SignInAlice();
  EXPECT_EQ(Send(Message("please warn")), xEmail::eSendEmailResult::SUCCESS);
  EXPECT_EQ(Send(Message("deny this")), xEmail::eSendEmailResult::FAIL_INSUFFICIENT_PERMISION);

  // Refused before anything is posted.
  const int before = ePeer::Shared().RequestCount();
  xEmail::eEmailMessage nobody = Message("none");
  nobody.to.clear();
  EXPECT_EQ(Send(nobody), xEmail::eSendEmailResult::FAIL_PARAMETERS);
  xEmail::eEmailMessage no_sender = Message("none");
  no_sender.from.address.clear();
  EXPECT_EQ(Send(no_sender), xEmail::eSendEmailResult::FAIL_PARAMETERS);
  EXPECT_EQ(ePeer::Shared().RequestCount(), before);

  // Signed out: the action answers as a failed transfer, without traffic.
  authorizer_->RequestAuthCancel();
  EXPECT_TRUE(StepUntil([&] { return authorizer_->GetState() == 0 && recorder_->events.size() >= 2; }));
  EXPECT_EQ(Send(Message("after cancel")), xEmail::eSendEmailResult::FAIL_BY_SERVICE);
  EXPECT_EQ(ePeer::Shared().RequestCount(), before);
}

// A send whose request the server read and then closed the connection on,
// without an answer, may have gone out: it is never sent again and fails.
// The first one goes on the sign-in's connection (libcurl would resend on a
// reused connection), the second on a new one whose NTLM step came first;
// the stand-in counts every request that passed sign-in.
TEST_F(EwsAuthorizer, ASendClosedUnansweredGoesOutOnceAndFails) {
  SignInAlice();
  const int before = ePeer::Shared().RequestCount();
  EXPECT_EQ(Send(Message("drop-unanswered on the sign-in's connection")),
            xEmail::eSendEmailResult::FAIL_BY_SERVICE);
  EXPECT_EQ(ePeer::Shared().RequestCount(), before + 1);
  EXPECT_EQ(Send(Message("drop-unanswered on a new connection")),
            xEmail::eSendEmailResult::FAIL_BY_SERVICE);
  EXPECT_EQ(ePeer::Shared().RequestCount(), before + 2);
  // Answered sends still go through, NTLM steps included.
  EXPECT_EQ(Send(Message("answered")), xEmail::eSendEmailResult::SUCCESS);
  EXPECT_EQ(ePeer::Shared().RequestCount(), before + 3);
}

// A kept connection that the server asks to sign in again: the send's first
// leg goes out with its whole body and is answered 401; libcurl then runs the
// NTLM steps and must rewind the body, which is allowed after an answer (the
// 401 says the request was not taken). The second leg goes out whole and is
// carried out once.
TEST_F(EwsAuthorizer, ASendAnswered401OnAKeptConnectionGoesOutWholeAfterTheNtlmSteps) {
  SignInAlice();
  const int before = ePeer::Shared().RequestCount();
  const int asked_before = std::atoi(ePeer::Shared().Get("/reauth").c_str());
  xEmail::eEmailMessage message = Message("reauth-401 on the sign-in's connection");
  message.text.clear();
  for (int i = 0; message.text.size() < 256 * 1024; ++i) message.text += "word" + std::to_string(i) + " ";
  EXPECT_EQ(Send(message), xEmail::eSendEmailResult::SUCCESS);
  EXPECT_EQ(std::atoi(ePeer::Shared().Get("/reauth").c_str()), asked_before + 1);
  EXPECT_EQ(ePeer::Shared().RequestCount(), before + 1);
  nlohmann::json json;
  const std::vector<std::string> outline = LastOutline(&json);
  ASSERT_GE(outline.size(), 7u);
  ASSERT_EQ(outline[5], "   t:Subject");
  EXPECT_EQ(json[5][3], message.subject);
  ASSERT_EQ(outline[6], "   t:Body");
  EXPECT_EQ(json[6][3], message.text);
}

TEST_F(EwsAuthorizer, SendOnFailingServerAndTimeout) {
  // After a good sign-in the stored credentials are turned to accounts of
  // the stand-in that fail in other ways.
  SignInAlice();
  auto stored = authorizer_->Credentials();
  ASSERT_NE(stored, nullptr);
  stored->login = "broken";
  stored->password = "broken";
  EXPECT_EQ(Send(Message("boom")), xEmail::eSendEmailResult::FAIL_BY_SERVICE);
  stored->password = "wrong";
  EXPECT_EQ(Send(Message("who")), xEmail::eSendEmailResult::FAIL_UNAUTHORIZED);
  EXPECT_EQ(authorizer_->GetState(), 2);  // a 401 does not sign out
  zvk_testing::SettingScope<int> wait(xEmail::g_ews_action_wait_time, 1);
  stored->login = "silent";
  stored->password = "silent";
  EXPECT_EQ(Send(Message("slow")), xEmail::eSendEmailResult::FAIL_BY_TIMEOUT);
}

TEST_F(EwsAuthorizer, PlainHttpIsRefusedForRemoteHosts) {
  recorder_->events.clear();
  eAuthCredentials remote("http://mail.example.invalid/EWS/Exchange.asmx", "alice", "pw", "CORP",
                          "alice@example.test");
  EXPECT_EQ(SignIn(remote), std::vector<std::string>{"CONNECTION_ERROR"});
}

TEST(EwsLogText, SecretHeadersAreMasked) {
  xTransportCurl::xHttp::eResponse response;
  response.version = 1;
  response.status = 401;
  response.statusText = "Unauthorized";
  response.headers = {{"Set-Cookie", "exchangecookie=abc"},
                      {"www-authenticate", "NTLM TlRMTVNTUAACAAAA"},
                      {"Content-Type", "text/xml"}};
  response.body = "<x/>";
  const std::string text = ResponseLogText(response);
  EXPECT_EQ(text.find("exchangecookie"), std::string::npos);
  EXPECT_EQ(text.find("TlRMTVNTUAACAAAA"), std::string::npos);
  EXPECT_NE(text.find("Content-Type: text/xml"), std::string::npos);
  EXPECT_NE(text.find("<x/>"), std::string::npos);

  xTransportCurl::xHttp::eRequest request;
  request.url = "https://mail.example/EWS";
  request.headers = {{"Authorization", "NTLM TlRMTVNTUAADAAAA"}};
  request.userName = "CORP\\alice";
  request.password = "secret-password";
  const std::string request_text = RequestLogText(request);
  EXPECT_EQ(request_text.find("TlRMTVNTUAADAAAA"), std::string::npos);
  EXPECT_EQ(request_text.find("secret-password"), std::string::npos);
}

// A long SOAP body is cut in the log text, with its size noted.
TEST(EwsLogText, LongBodiesAreCut) {
  zvk_testing::SettingScope<int> max(g_logTextMax, 100);
  xTransportCurl::xHttp::eResponse response;
  response.status = 200;
  response.body = "<s:Envelope>" + std::string(1000000, 'x') + "</s:Envelope>";
  const std::string text = ResponseLogText(response);
  EXPECT_LT(text.size(), 400u);
  EXPECT_NE(text.find("<s:Envelope>xxx"), std::string::npos);
  EXPECT_NE(text.find(" ... (1000025 bytes)"), std::string::npos);
  xTransportCurl::xHttp::eRequest request;
  request.body = std::string(100, 'y');
  EXPECT_NE(RequestLogText(request).find(std::string(100, 'y')), std::string::npos);
  request.body += 'y';
  EXPECT_NE(RequestLogText(request).find(" ... (101 bytes)"), std::string::npos);
}

}  // namespace
}  // namespace xEmailEWS
