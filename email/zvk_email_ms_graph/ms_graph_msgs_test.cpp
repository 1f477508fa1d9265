/*
 * Checks the Graph messages at three levels: the exact bytes of each request, what an answer
 * leaves in the message that asked for it, and a real exchange with a small HTTP server on
 * loopback. Most tests build a message with one fixed request id, take its text or feed it a
 * hand-made answer, and then compare `error`, `result`, `url` and the data fields. Decoding always
 * restarts from the first byte of an answer, so both the split-read test and the loopback client
 * keep the bytes until the decoder reports the answer complete. The loopback exchanges run in
 * order over one connection.
 */
#include "zvk_email_ms_graph/ms_graph_msgs.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_io/stream_memory.h"
#include "testing/child_process.h"
#include "testing/console_capture.h"
#include "testing/temp_dir.h"
#include "zvk_base/referenced.h"

namespace xEmailMSGraph {
namespace {

// The two constants must describe the same id, because the expected requests and the echoed answer
// headers are written with the text form. The last number fills two groups: 0x0003000000000004
// becomes 0003-000000000004.
const eGUID kId(0x0A1B2C3D, 0x0001, 0x0002, 0x0003000000000004ull);
const std::string kIdText = "0A1B2C3D-0001-0002-0003-000000000004";

// Supplies kId as the first constructor argument, which every message takes, so the table cases
// list only what differs. The returned holder converts to a holder of eMSMsg, which lets messages
// of different types share one table.
template <class T, class... A>
eReferencedHolder<T> Make(A&&... args) {
  return AdoptRef(new T(kId, std::forward<A>(args)...));
}

// Builds a complete answer whose Content-Length is counted from `body`, so the decoder can tell
// where it ends. `headers` replaces the default echo of the request id entirely: an empty string
// leaves the echo out, and a caller's own header lines must each end in CR LF.
std::string Answer(int status, const std::string& reason, const std::string& body,
                   const std::string& headers = "client-request-id: " + kIdText + "\r\n") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Decodes a complete answer in one read.
int DecodeAll(eMSMsg& msg, const std::string& text) {
  uint32_t consumed = 0;
  const int result = msg.DecodeFrom_(text, consumed);
  // The count is compared only for a finished answer, and `text` must then hold exactly one answer
  // with nothing after it. EXPECT is used because a function that returns a value cannot hold a
  // gtest ASSERT.
  if (result == xHTTP::DECODE_DONE) {
    EXPECT_EQ(consumed, text.size());
  }
  return result;
}

xEmail::eSearchFilter BodyFilter(const std::string& body) {
  xEmail::eSearchFilter filter;
  filter.body = body;
  return filter;
}

// The head of a request without a body. Texts are compared byte for byte, so the order matters:
// here Content-Length:0 stands before Host, while requests with a body write Host first and
// Content-Length last.
std::string GetHead(const std::string& request_line, const std::string& content_type) {
  return request_line + "\r\nAuthorization:Bearer tok\r\nContent-Type:" + content_type +
         "\r\nclient-request-id:" + kIdText +
         "\r\nContent-Length:0\r\nHost:graph.microsoft.com\r\n\r\n";
}

const std::string kForm = "application/x-www-form-urlencoded";
const std::string kJson = "application/json; charset=UTF-8;";

// Compares whole requests, from the request line to the last body byte, so a changed header order,
// an added blank or a different escape shows up as a failure.
TEST(GraphRequests, TextsAreExactForEveryMessage) {
  xEmail::eEmailMessage mail;
  mail.from = xEmail::eEmailBox("A", "a@x");
  mail.to = {xEmail::eEmailBox("B", "b@x")};
  mail.subject = "s";
  mail.text = "t";
  // The members stand in alphabetical order, and hasAttachments and saveToSentItems are the
  // strings "false" and "true", not JSON booleans. The mail has no copy recipients, and no empty
  // lists are written for them.
  const std::string mail_body =
      "{\"message\":{\"body\":{\"content\":\"t\",\"contentType\":\"Text\"},\"from\":{"
      "\"emailAddress\":"
      "{\"address\":\"a@x\",\"name\":\"A\"}},\"hasAttachments\":\"false\",\"importance\":"
      "\"Normal\","
      "\"subject\":\"s\",\"toRecipients\":[{\"emailAddress\":{\"address\":\"b@x\",\"name\":\"B\"}}]"
      "},"
      "\"saveToSentItems\":\"true\"}";
  // Shows which values are encoded. The client id "app id" turns into app%20id and the code's
  // "&b=" into %26b%3d, with lower-case hex digits, but the scope arrives encoded and must pass
  // through untouched: a second encoding would turn its %20 into %2520.
  const std::string token_form =
      "client_id=app%20id&scope=openid%20Mail.Read&code=M.C5_a%26b%3d&redirect_uri=https%3a%2f%2f"
      "localhost%3a13758%2fcb&grant_type=authorization_code";
  // The plus sign of the refresh token has to become %2b, since a form decoder reads a bare plus
  // as a blank and the token would no longer match.
  const std::string refresh_form =
      "client_id=app&scope=offline_access&refresh_token=0.AX%2fy%2bz&redirect_uri=https%3a%2f%2f"
      "localhost%2fcb&grant_type=refresh_token";
  // Token requests carry no Authorization header and go to a different host. The text stops after
  // "Content-Length:" so that each case can add its own size. The PKCE case writes it out as 95:
  // 71 bytes up to the end of authorization_code and 24 for "&code_verifier=v~_-.1%2b".
  const std::string login_head = "\r\nContent-Type:" + kForm + "\r\nclient-request-id:" + kIdText +
                                 "\r\nHost:login.microsoftonline.com\r\nContent-Length:";
  const std::string select =
      "createdDateTime,internetMessageId,subject,from,toRecipients,ccRecipients,bccRecipients,"
      "replyTo";
  // Holds a factory instead of a message, so each message is built inside the loop, and `name`
  // identifies the failing case in the output.
  struct Case {
    const char* name;
    std::function<eReferencedHolder<eMSMsg>()> make;
    std::string text;
  } cases[] = {
      {"code exchange",
       [] {
         // The second argument, "secret", must not turn up in the expected text. No verifier is
         // given, so the form ends with grant_type.
         return Make<eMsgGetToken>("app id", "secret", "openid%20Mail.Read",
                                   "M.C5_a&b=", "https://localhost:13758/cb");
       },
       "POST /common/oauth2/v2.0/token HTTP/1.1" + login_head + std::to_string(token_form.size()) +
           "\r\n\r\n" + token_form},
      {"code exchange with PKCE",
       [] { return Make<eMsgGetToken>("c", "", "s", "k", "r", "v~_-.1+"); },
       "POST /common/oauth2/v2.0/token HTTP/1.1" + login_head + "95\r\n\r\n" +
           "client_id=c&scope=s&code=k&redirect_uri=r&grant_type=authorization_code"
           "&code_verifier=v~_-.1%2b"},
      {"refresh",
       [] {
         return Make<eMsgRefreshToken>("app", "offline_access", "0.AX/y+z", "https://localhost/cb");
       },
       "POST /common/oauth2/v2.0/token HTTP/1.1" + login_head +
           std::to_string(refresh_form.size()) + "\r\n\r\n" + refresh_form},
      {"user", [] { return Make<eMsgGetEmailAddress>("tok"); },
       GetHead("GET /v1.0/me/?$select=userPrincipalName HTTP/1.1", kForm)},
      {"send", [mail] { return Make<eMsgSendEmail>("tok", mail); },
       "POST /v1.0/me/sendMail HTTP/1.1\r\nAuthorization:Bearer tok\r\nContent-Type:" + kJson +
           "\r\nclient-request-id:" + kIdText + "\r\nHost:graph.microsoft.com\r\nContent-Length:" +
           std::to_string(mail_body.size()) + "\r\n\r\n" + mail_body},
      {"folders", [] { return Make<eMsgGetFolders>("tok", ""); },
       GetHead("GET /v1.0/me/mailFolders HTTP/1.1", kForm)},
      {"child folders", [] { return Make<eMsgGetFolders>("tok", "AAMk/x+y="); },
       GetHead("GET /v1.0/me/mailFolders/AAMk%2fx%2by%3d HTTP/1.1", kForm)},
      {"folders next page",
       [] {
         // The link wins over the folder id, so "ignored" appears nowhere in the request. Only the
         // scheme and host are taken off the link; its path and query stay as they are, with %24
         // neither decoded nor encoded again and the colon left bare.
         return Make<eMsgGetFolders>(
             "tok", "ignored", "https://graph.microsoft.com/v1.0/me/mailFolders?%24skip=10:x");
       },
       GetHead("GET /v1.0/me/mailFolders?%24skip=10:x HTTP/1.1", kForm)},
      {"count", [] { return Make<eMsgGetCount>("tok", "inbox"); },
       GetHead("GET /v1.0/me/mailFolders/inbox?$count=true HTTP/1.1", kForm)},
      {"search",
       [] {
         // Of the four range values only the last one, 25, reaches the request, as $top=25. The
         // filter text "abc" is wrapped as "body:abc" with its quotes and colon encoded, giving
         // %22body%3aabc%22.
         return Make<eMsgSearch>("tok", "F", xEmail::eSearchRange(3, 100, 200, 25),
                                 BodyFilter("abc"));
       },
       GetHead("GET /v1.0/me/mailFolders/F/messages?$search=%22body%3aabc%22&$top=25&$select=id "
               "HTTP/1.1",
               kForm)},
      {"message", [] { return Make<eMsgGetEmail>("tok", "m1"); },
       GetHead("GET /v1.0/me/messages/m1?$select=" + select + ",body HTTP/1.1", kForm)},
      {"header", [] { return Make<eMsgGetEmailHeader>("tok", "m1"); },
       GetHead("GET /v1.0/me/messages/m1??$selsect=" + select + " HTTP/1.1", kForm)},
      {"content", [] { return Make<eMsgGetEmailContent>("tok", "m1"); },
       GetHead("GET /v1.0/me/messages/m1??$selsect=uniqueBody HTTP/1.1", kForm)},
      {"mark read", [] { return Make<eMsgMarkAsReaded>("tok", "m 1"); },
       "PATCH /v1.0/me/messages/m%201 HTTP/1.1\r\nAuthorization:Bearer tok\r\nContent-Type:"
       "application/json\r\nclient-request-id:" +
           kIdText + "\r\nHost:graph.microsoft.com\r\nContent-Length:15\r\n\r\n{\"isRead\":true}"},
      {"contacts", [] { return Make<eMsgGetContactsList>("tok"); },
       GetHead("GET /v1.0/me/contacts?$select=emailAddresses HTTP/1.1", kJson)},
      {"contacts next page",
       [] {
         // The link brings its own query, so the usual $select=emailAddresses is not added, and a
         // bare dollar sign in the link stays bare.
         return Make<eMsgGetContactsList>("tok",
                                          "https://graph.microsoft.com/v1.0/me/contacts?$skip=10");
       },
       GetHead("GET /v1.0/me/contacts?$skip=10 HTTP/1.1", kJson)},
      {"empty token", [] { return Make<eMsgGetCount>("", "f"); },
       "GET /v1.0/me/mailFolders/f?$count=true HTTP/1.1\r\nAuthorization:Bearer \r\nContent-Type:" +
           kForm + "\r\nclient-request-id:" + kIdText +
           "\r\nContent-Length:0\r\nHost:graph.microsoft.com\r\n\r\n"},
  };
  for (const Case& c : cases) {
    eReferencedHolder<eMSMsg> msg = c.make();
    // This holds for the empty access token as well: the message counts as valid and its header is
    // "Bearer" with a trailing blank.
    EXPECT_TRUE(msg->IsValid()) << c.name;
    EXPECT_EQ(msg->Text(), c.text) << c.name;
    // Encoding again sets the same fields anew.
    EXPECT_EQ(msg->Text(), c.text) << c.name << " (again)";
  }
}

// IsValid is what tells a sender to hold a message back. A CR or LF in an id, a token or a filter
// text makes it false, as does a next link that leaves https or the Graph host, because the access
// token would travel there.
TEST(GraphRequests, MessagesThatMustNotBeSent) {
  struct Case {
    const char* name;
    std::function<eReferencedHolder<eMSMsg>()> make;
    // Two cases are valid on purpose. The host of a link is compared without regard to case and
    // may name port 443, and control bytes other than line breaks, such as a tab, are acceptable
    // in an id because they are percent-encoded.
    bool valid;
  } cases[] = {
      {"message id with CR", [] { return Make<eMsgGetEmail>("t", "m\r\nX: 1"); }, false},
      {"message id with LF", [] { return Make<eMsgMarkAsReaded>("t", "m\n"); }, false},
      {"folder id with LF", [] { return Make<eMsgGetCount>("t", "f\n"); }, false},
      {"folder id with CR", [] { return Make<eMsgGetFolders>("t", "f\r"); }, false},
      {"search filter with LF",
       [] { return Make<eMsgSearch>("t", "f", xEmail::eSearchRange(), BodyFilter("a\nb")); },
       false},
      {"token with CR LF", [] { return Make<eMsgGetEmailAddress>("t\r\nX-Evil: 1"); }, false},
      {"next link of another host",
       [] { return Make<eMsgGetFolders>("t", "", "https://evil.example/v1.0/me/mailFolders"); },
       false},
      {"next link over http",
       [] { return Make<eMsgGetContactsList>("t", "http://graph.microsoft.com/v1.0/me/contacts"); },
       false},
      {"next link with a blank",
       [] {
         // Sent as it stands, this link would give the request line a second version text: "GET
         // /v1.0/me/m HTTP/1.0 HTTP/1.1".
         return Make<eMsgGetFolders>("t", "", "https://graph.microsoft.com/v1.0/me/m HTTP/1.0");
       },
       false},
      {"next link with its host in capitals",
       [] { return Make<eMsgGetFolders>("t", "", "https://GRAPH.microsoft.com:443/v1.0/me/x"); },
       true},
      {"send body not UTF-8",
       [] {
         xEmail::eEmailMessage mail;
         // The byte 0xFF occurs nowhere in UTF-8, so the JSON body cannot be written. The
         // constructor writes the body, which is why IsValid already knows about the failure
         // before anything is encoded.
         mail.subject = "\xff";
         return Make<eMsgSendEmail>("t", mail);
       },
       false},
      {"message id with other bytes", [] { return Make<eMsgGetEmail>("t", "a/b?c#d\t\x01"); },
       true},
  };
  zvk_testing::ConsoleCapture console;
  for (const Case& c : cases) EXPECT_EQ(c.make()->IsValid(), c.valid) << c.name;
  // Whatever is sent, no byte of a value can end the request line early.
  eReferencedHolder<eMSMsg> msg =
      Make<eMsgGetFolders>("t", "", "https://graph.microsoft.com/v1.0/me/m HTTP/1.0\r\nX: y");
  // Text encodes without asking IsValid, so the escaping has to hold by itself. The blank becomes
  // %20 and CR LF becomes %0d%0a, which keeps "X: y" inside the request line instead of starting a
  // header; slashes and colons stay.
  EXPECT_EQ(msg->Text().substr(0, msg->Text().find("\r\n")),
            "GET /v1.0/me/m%20HTTP/1.0%0d%0aX:%20y HTTP/1.1");
}

// Covers two steps: the answer sets `error`, and each message then maps that to its own `result`.
// A known code in an error object outranks the status, so a 200 can fail with MS_ITEM_NOT_FOUND;
// an unknown code or an unreadable body under a failing status gives HTTP_FAILED. The object is
// recognised only as the first member of the body.
TEST(GraphAnswers, ErrorObjectAndStatusDecideTheError) {
  const std::string graph_error = R"({"error":{"code":"%s","message":"m"}})";
  // Works on a copy, so the template keeps its placeholder for the next case; the 2 is the length
  // of "%s".
  auto error_body = [&](const std::string& code) {
    std::string text = graph_error;
    return text.replace(text.find("%s"), 2, code);
  };
  struct Case {
    const char* name;
    std::function<eReferencedHolder<eMSMsg>()> make;
    std::string answer;
    int error;
    // The expected result as a plain number, since each operation has its own enumeration. The
    // same error can map to different numbers: MS_INVALID_RANGE is -6 for a search but -5 for
    // sending, and TOKEN_EXPIRED is -1 for folders but -2 for a token request. Changing the value
    // of an enumerator these cases reach makes them fail.
    int result;
  } cases[] = {
      {"401 expired token", [] { return Make<eMsgGetFolders>("t", ""); },
       Answer(401, "Unauthorized", error_body("InvalidAuthenticationToken")), TOKEN_EXPIRED, -1},
      {"400 unknown code", [] { return Make<eMsgSendEmail>("t", xEmail::eEmailMessage()); },
       Answer(400, "Bad Request", error_body("ErrorInvalidRecipients")), HTTP_FAILED, -3},
      {"202 empty", [] { return Make<eMsgSendEmail>("t", xEmail::eEmailMessage()); },
       Answer(202, "Accepted", ""), NONE, 0},
      {"200 with an error object", [] { return Make<eMsgGetEmail>("t", "m"); },
       Answer(200, "OK", R"({"error":{"code":"itemNotFound"}})"), MS_ITEM_NOT_FOUND, -3},
      {"error object with a bad message keeps its code",
       [] { return Make<eMsgGetEmail>("t", "m"); },
       Answer(404, "Not Found", R"({"error":{"code":"itemNotFound","message":5}})"),
       MS_ITEM_NOT_FOUND, -3},
      {"only the first member counts", [] { return Make<eMsgGetEmail>("t", "m"); },
       Answer(200, "OK", R"({"a":1,"error":{"code":"itemNotFound"}})"), NONE, 0},
      {"500 not JSON", [] { return Make<eMsgGetContactsList>("t"); },
       Answer(500, "Internal Server Error", "<html>oops</html>"), HTTP_FAILED, -3},
      {"500 unknownError", [] { return Make<eMsgGetCount>("t", "f"); },
       Answer(500, "Internal Server Error", error_body("unknownError")), HTTP_FAILED, -3},
      {"token endpoint error text", [] { return Make<eMsgRefreshToken>("c", "s", "r", "u"); },
       Answer(400, "Bad Request", R"({"error":"invalid_grant","error_description":"expired"})", ""),
       HTTP_FAILED, -2},
      {"token expired on a token request",
       [] { return Make<eMsgGetToken>("c", "", "s", "k", "u"); },
       Answer(401, "Unauthorized", error_body("InvalidAuthenticationToken"), ""), TOKEN_EXPIRED,
       -2},
      {"resource not found: folders", [] { return Make<eMsgGetFolders>("t", ""); },
       Answer(404, "Not Found", error_body("ResourceNotFound")), MS_RESOURCE_NOT_FOUND, -2},
      {"resource not found: contacts", [] { return Make<eMsgGetContactsList>("t"); },
       Answer(404, "Not Found", error_body("ResourceNotFound")), MS_RESOURCE_NOT_FOUND, -2},
      {"resource not found: mark read", [] { return Make<eMsgMarkAsReaded>("t", "m"); },
       Answer(404, "Not Found", error_body("ResourceNotFound")), MS_RESOURCE_NOT_FOUND, -2},
      {"resource not found: token", [] { return Make<eMsgRefreshToken>("c", "s", "r", "u"); },
       Answer(404, "Not Found", error_body("ResourceNotFound")), MS_RESOURCE_NOT_FOUND, -2},
      {"resource not found: user", [] { return Make<eMsgGetEmailAddress>("t"); },
       Answer(404, "Not Found", error_body("ResourceNotFound")), MS_RESOURCE_NOT_FOUND, -2},
      {"search range",
       [] { return Make<eMsgSearch>("t", "f", xEmail::eSearchRange(), BodyFilter("a")); },
       Answer(400, "Bad Request", error_body("ErrorInvalidRange")), MS_INVALID_RANGE, -6},
      {"search request",
       [] { return Make<eMsgSearch>("t", "f", xEmail::eSearchRange(), BodyFilter("a")); },
       Answer(400, "Bad Request", error_body("invalidRequest")), MS_INVALID_REQUEST, -7},
      {"send range", [] { return Make<eMsgSendEmail>("t", xEmail::eEmailMessage()); },
       Answer(400, "Bad Request", error_body("ErrorInvalidRange")), MS_INVALID_RANGE, -5},
      {"send request", [] { return Make<eMsgSendEmail>("t", xEmail::eEmailMessage()); },
       Answer(400, "Bad Request", error_body("ErrorInvalidRequest")), MS_INVALID_REQUEST, -5},
      {"send denied", [] { return Make<eMsgSendEmail>("t", xEmail::eEmailMessage()); },
       Answer(403, "Forbidden", error_body("ErrorSendAsDenied")), MS_SENDASDENIED, -3},
      {"200 unreadable folders", [] { return Make<eMsgGetFolders>("t", ""); },
       Answer(200, "OK", "{\"value\":[{\"id\":1}]}"), JSON_DECODE_FAILED, -3},
      {"200 unreadable search",
       [] { return Make<eMsgSearch>("t", "f", xEmail::eSearchRange(), BodyFilter("a")); },
       Answer(200, "OK", "not json"), JSON_DECODE_FAILED, -7},
      {"200 empty search",
       [] { return Make<eMsgSearch>("t", "f", xEmail::eSearchRange(), BodyFilter("a")); },
       Answer(200, "OK", ""), JSON_DECODE_FAILED, -7},
      {"200 token without refresh token", [] { return Make<eMsgGetToken>("c", "", "s", "k", "u"); },
       Answer(200, "OK", R"({"token_type":"Bearer","scope":"s","expires_in":1,"access_token":"a"})",
              ""),
       JSON_DECODE_FAILED, -2},
      {"200 user without name", [] { return Make<eMsgGetEmailAddress>("t"); },
       Answer(200, "OK", "{}"), JSON_DECODE_FAILED, -2},
      {"200 message that is an array", [] { return Make<eMsgGetEmailHeader>("t", "m"); },
       Answer(200, "OK", "[1]"), JSON_DECODE_FAILED, -3},
      {"200 contacts that is a number", [] { return Make<eMsgGetContactsList>("t"); },
       Answer(200, "OK", "5"), JSON_DECODE_FAILED, -3},
  };
  zvk_testing::ConsoleCapture console;
  for (const Case& c : cases) {
    eReferencedHolder<eMSMsg> msg = c.make();
    // A failing status or an unreadable body is still a complete HTTP answer, so decoding reports
    // DECODE_DONE in every case. Callers have to look at `error` or `result` to learn of the
    // failure.
    ASSERT_EQ(DecodeAll(*msg, c.answer), xHTTP::DECODE_DONE) << c.name;
    EXPECT_EQ(msg->error, c.error) << c.name;
    // No case expects 99, so a message type that none of the casts below recognises fails the
    // comparison instead of passing unnoticed.
    int result = 99;
    // `result` is declared separately in each message class with its own type, so the concrete
    // class has to be found first. The classes tested do not derive from one another, hence at
    // most one cast succeeds; the token base covers two messages and eMsgEmailRequest covers four.
    // A new message class outside these bases needs a line of its own.
    if (auto* m = dynamic_cast<eMsgTokenRequest*>(msg.get())) result = static_cast<int>(m->result);
    if (auto* m = dynamic_cast<eMsgGetEmailAddress*>(msg.get()))
      result = static_cast<int>(m->result);
    if (auto* m = dynamic_cast<eMsgSendEmail*>(msg.get())) result = static_cast<int>(m->result);
    if (auto* m = dynamic_cast<eMsgGetFolders*>(msg.get())) result = static_cast<int>(m->result);
    if (auto* m = dynamic_cast<eMsgGetCount*>(msg.get())) result = static_cast<int>(m->result);
    if (auto* m = dynamic_cast<eMsgSearch*>(msg.get())) result = static_cast<int>(m->result);
    if (auto* m = dynamic_cast<eMsgEmailRequest*>(msg.get())) result = static_cast<int>(m->result);
    if (auto* m = dynamic_cast<eMsgGetContactsList*>(msg.get()))
      result = static_cast<int>(m->result);
    EXPECT_EQ(result, c.result) << c.name;
  }
}

TEST(GraphAnswers, BytesThatAreNotHttpFailTheMessage) {
  zvk_testing::ConsoleCapture console;
  eReferencedHolder<eMsgGetFolders> msg = Make<eMsgGetFolders>("t", "");
  uint32_t consumed = 0;
  // The input includes the blank line that ends an HTTP head, so it is not just an answer still
  // arriving. Although decoding fails, `error` and `result` are set, and a caller that looks only
  // at the message still sees the failure.
  EXPECT_EQ(msg->DecodeFrom_("garbage\r\n\r\n", consumed), xHTTP::DECODE_INVALID);
  EXPECT_EQ(msg->error, HTTP_FAILED);
  EXPECT_EQ(msg->result, xEmail::eFoldersListResult::FAIL_BY_SERVICE);
}

// Pins down which JSON values pass as a count. Fractions are cut, so 7.9 gives 7, and true counts
// as 1; strings, null and negative numbers are refused. The upper limit is that of uint32_t:
// 4294967295 is read and 4294967296 is not.
TEST(GraphAnswers, CountMember) {
  struct Case {
    const char* body;
    int error;
    uint32_t count;
  } cases[] = {
      {"{\"totalItemCount\":7}", NONE, 7},
      {"{\"totalItemCount\":7.0,\"unreadItemCount\":2}", NONE, 7},
      {"{\"totalItemCount\":7.9}", NONE, 7},
      {"{\"totalItemCount\":true}", NONE, 1},
      {"{\"totalItemCount\":4294967295}", NONE, 4294967295u},
      {"{\"unreadItemCount\":2}", JSON_DECODE_FAILED, 0},
      {"{\"totalItemCount\":\"7\"}", JSON_DECODE_FAILED, 0},
      {"{\"totalItemCount\":null}", JSON_DECODE_FAILED, 0},
      {"{\"totalItemCount\":-1}", JSON_DECODE_FAILED, 0},
      {"{\"totalItemCount\":4294967296}", JSON_DECODE_FAILED, 0},
      {"{\"totalItemCount\":1e300}", JSON_DECODE_FAILED, 0},
      {"[7]", JSON_DECODE_FAILED, 0},
      {"7 x", JSON_DECODE_FAILED, 0},
  };
  zvk_testing::ConsoleCapture console;
  for (const Case& c : cases) {
    eReferencedHolder<eMsgGetCount> msg = Make<eMsgGetCount>("t", "f");
    ASSERT_EQ(DecodeAll(*msg, Answer(200, "OK", c.body)), xHTTP::DECODE_DONE) << c.body;
    EXPECT_EQ(msg->error, c.error) << c.body;
    // A failed read leaves the count at 0, which is also a proper count for an empty folder, so
    // only `error` tells the two apart.
    EXPECT_EQ(msg->count, c.count) << c.body;
  }
}

TEST(GraphAnswers, TokensExpireFromTheRequestsBuildTime) {
  eReferencedHolder<eMsgGetToken> msg = Make<eMsgGetToken>("c", "secret", "openid", "k", "u");
  ASSERT_EQ(DecodeAll(*msg, Answer(200, "OK",
                                   R"({"token_type":"Bearer","scope":"Mail.Read offline_access",)"
                                   R"("expires_in":3600,"access_token":"AT","refresh_token":"RT"})",
                                   "")),
            xHTTP::DECODE_DONE);
  EXPECT_EQ(msg->error, NONE);
  EXPECT_EQ(msg->result, xEmail::eTokensResult::SUCCESS);
  EXPECT_EQ(msg->credentials.email, "");
  EXPECT_EQ(msg->credentials.access_token, "AT");
  EXPECT_EQ(msg->credentials.refresh_token, "RT");
  // The lifetime is added to the time the request was built, not the time the answer came. A slow
  // answer therefore makes the token look older than it is, never younger.
  EXPECT_EQ(msg->credentials.access_token_expiration_dt,
            static_cast<int64_t>(msg->start_time) + 3600);
  // The request asked for "openid"; the field now holds what was granted, already decoded and with
  // a blank between the scopes.
  EXPECT_EQ(msg->scope, "Mail.Read offline_access");
  EXPECT_EQ(msg->secret_code, "secret");
  EXPECT_EQ(msg->Text().find("secret"), std::string::npos);

  // A lifetime beyond the time range stays at its end.
  eReferencedHolder<eMsgRefreshToken> refresh = Make<eMsgRefreshToken>("c", "s", "r", "u");
  // The lifetime here is the largest unsigned 64-bit number. Added to start_time without a check
  // it would wrap round to start_time - 1, and a fresh token would seem to have expired.
  ASSERT_EQ(DecodeAll(*refresh,
                      Answer(200, "OK",
                             R"({"token_type":"Bearer","scope":"s","expires_in":)"
                             R"(18446744073709551615,"access_token":"a","refresh_token":"r"})")),
            xHTTP::DECODE_DONE);
  EXPECT_EQ(refresh->credentials.access_token_expiration_dt, INT64_MAX);
}

TEST(GraphAnswers, PagesCarryTheirNextLink) {
  const std::string link = "https://graph.microsoft.com/v1.0/me/mailFolders?%24skip=10";
  eReferencedHolder<eMsgGetFolders> first = Make<eMsgGetFolders>("t", "");
  ASSERT_EQ(DecodeAll(*first, Answer(200, "OK",
                                     R"({"value":[{"id":"A"},{"id":"B"}],"@odata.nextLink":")" +
                                         link + "\"}")),
            xHTTP::DECODE_DONE);
  ASSERT_EQ(first->folders.size(), 2u);
  // A folder's `name` holds the "id" member of the answer, the value that later requests take as
  // folder id.
  EXPECT_EQ(first->folders[1]->name, "B");
  EXPECT_EQ(first->url, link);

  // Built with a link so that `url` is not empty beforehand; the check below then proves that an
  // answer without a next link clears it, which is how a paging loop knows to stop.
  eReferencedHolder<eMsgGetFolders> last = Make<eMsgGetFolders>("t", "", link);
  ASSERT_EQ(DecodeAll(*last, Answer(200, "OK", R"({"value":[]})")), xHTTP::DECODE_DONE);
  EXPECT_EQ(last->error, NONE);  // an empty last page is a page
  EXPECT_TRUE(last->folders.empty());
  EXPECT_EQ(last->url, "");

  zvk_testing::ConsoleCapture console;
  // A page that cannot be read, here because of the null displayName, adds no contacts and leaves
  // `url` at the link it was built with, so the same page can still be asked for. The link names
  // mailFolders, which the contacts message does not mind.
  eReferencedHolder<eMsgGetContactsList> unread = Make<eMsgGetContactsList>("t", link);
  ASSERT_EQ(DecodeAll(*unread, Answer(200, "OK", R"({"value":[{"displayName":null}]})")),
            xHTTP::DECODE_DONE);
  EXPECT_EQ(unread->error, JSON_DECODE_FAILED);
  EXPECT_TRUE(unread->contacts.empty());
  EXPECT_EQ(unread->url, link);

  eReferencedHolder<eMsgSearch> search =
      Make<eMsgSearch>("t", "f", xEmail::eSearchRange(), BodyFilter("x"));
  // An entry without an id is passed over and does not spoil the page: three entries give two
  // descriptions, and "m2" moves up to index 1. An id of the wrong type is treated differently in
  // a folder list, where a number makes the whole page unreadable.
  ASSERT_EQ(DecodeAll(*search, Answer(200, "OK", R"({"value":[{"id":"m1"},{"x":1},{"id":"m2"}]})")),
            xHTTP::DECODE_DONE);
  ASSERT_EQ(search->email_descs.size(), 2u);
  EXPECT_EQ(search->email_descs[1].id, "m2");
  EXPECT_EQ(search->url, "");
}

TEST(GraphAnswers, MessageRequestsTakeWhatTheyAskFor) {
  // One body serves all three message requests, each of which takes only its own part. It has no
  // recipients, dates or message id, and the sender has no name, so missing members must not make
  // the read fail.
  const std::string body =
      R"({"subject":"S","from":{"emailAddress":{"address":"a@x"}},"body":{"content":"C"}})";
  eReferencedHolder<eMsgGetEmail> full = Make<eMsgGetEmail>("t", "m");
  ASSERT_EQ(DecodeAll(*full, Answer(200, "OK", body)), xHTTP::DECODE_DONE);
  EXPECT_EQ(full->email_header.subject, "S");
  EXPECT_EQ(full->email_content, "C");
  eReferencedHolder<eMsgGetEmailHeader> header = Make<eMsgGetEmailHeader>("t", "m");
  ASSERT_EQ(DecodeAll(*header, Answer(200, "OK", body)), xHTTP::DECODE_DONE);
  // The sender is kept in a list; at() throws on an empty one, so a lost sender fails the test
  // instead of reading past the end.
  EXPECT_EQ(header->email_header.from.at(0).address, "a@x");
  eReferencedHolder<eMsgGetEmailContent> content = Make<eMsgGetEmailContent>("t", "m");
  ASSERT_EQ(DecodeAll(*content, Answer(200, "OK", body)), xHTTP::DECODE_DONE);
  EXPECT_EQ(content->email_content, "C");
  eReferencedHolder<eMsgGetEmailAddress> user = Make<eMsgGetEmailAddress>("t");
  ASSERT_EQ(DecodeAll(*user, Answer(200, "OK", R"({"userPrincipalName":"ann@contoso.com"})")),
            xHTTP::DECODE_DONE);
  EXPECT_EQ(user->email, "ann@contoso.com");
  EXPECT_EQ(user->result, xEmail::eTokensInfoResult::SUCCESS);
}

TEST(GraphAnswers, AnswersPairByTheirEchoedRequestId) {
  eReferencedHolder<eMsgGetCount> msg = Make<eMsgGetCount>("t", "f");
  // Until an answer is read its id is all ones, which differs from the id of the request, so an
  // unanswered message does not match.
  EXPECT_EQ(msg->answer_request_id, eGUID::FromString("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"));
  EXPECT_FALSE(msg->AnswerMatches());
  // The header name is in capitals here because HTTP header names are compared without regard to
  // case.
  ASSERT_EQ(DecodeAll(*msg, Answer(200, "OK", "{\"totalItemCount\":1}",
                                   "CLIENT-REQUEST-ID: " + kIdText + "\r\n")),
            xHTTP::DECODE_DONE);
  EXPECT_TRUE(msg->AnswerMatches());

  eReferencedHolder<eMsgGetCount> other = Make<eMsgGetCount>("t", "f");
  // An answer with a foreign id is decoded like any other and reports no failure. Only
  // AnswerMatches reveals the mix-up, so whoever pairs answers with requests has to ask it.
  ASSERT_EQ(
      DecodeAll(*other, Answer(200, "OK", "{\"totalItemCount\":1}",
                               "client-request-id: 11111111-2222-3333-4444-555555555555\r\n")),
      xHTTP::DECODE_DONE);
  EXPECT_FALSE(other->AnswerMatches());
  EXPECT_EQ(other->answer_request_id.ToString(), "11111111-2222-3333-4444-555555555555");

  // The token endpoint may not echo the id: the answer is the request's by order.
  eReferencedHolder<eMsgRefreshToken> token = Make<eMsgRefreshToken>("c", "s", "r", "u");
  ASSERT_EQ(DecodeAll(*token, Answer(400, "Bad Request", "{}", "")), xHTTP::DECODE_DONE);
  EXPECT_TRUE(token->AnswerMatches());
}

// Every answer of the seed corpus, split at every byte, decodes exactly as in
// one read, and the first read of an incomplete answer changes nothing.
TEST(GraphAnswers, SplitReadsDecodeAsWholeOnes) {
  // The corpus is looked up below ZVK_SOURCE_DIR or, when that is not set, below the working
  // directory.
  const char* root = std::getenv("ZVK_SOURCE_DIR");
  const std::string folder =
      std::string(root != nullptr ? root : ".") + "/fuzz/corpus/ms_graph_answer";
  std::vector<std::string> answers;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    answers.push_back(zvk_testing::ReadFile(entry.path().string()));
  }
  // Without this check an almost empty folder would let the loops below run over next to nothing
  // and still pass.
  ASSERT_GE(answers.size(), 10u);
  zvk_testing::ConsoleCapture console;
  // Puts the error, the next link and the folder names into one string, so that two messages can
  // be compared at once and a difference is readable in the test output.
  auto outcome = [](eMsgGetFolders& m) {
    std::string text = std::to_string(m.error) + "|" + m.url + "|";
    for (const auto& f : m.folders) text += f->name + ",";
    return text;
  };
  for (const std::string& answer : answers) {
    eReferencedHolder<eMsgGetFolders> whole = Make<eMsgGetFolders>("t", "");
    uint32_t whole_used = 0;
    const int whole_result = whole->DecodeFrom_(answer, whole_used);
    // Both parts hold at least one byte: an answer of 200 bytes is tried with 199 splits, each on
    // a new message so that nothing is carried over from the one before.
    for (size_t split = 1; split < answer.size(); ++split) {
      eReferencedHolder<eMsgGetFolders> parts = Make<eMsgGetFolders>("t", "");
      uint32_t used = 0;
      int result = parts->DecodeFrom_(std::string_view(answer).substr(0, split), used);
      // The first part can already settle the outcome, for example when its bytes are not HTTP;
      // then there is no second read.
      if (result == xHTTP::DECODE_MORE) {
        EXPECT_EQ(parts->error, NONE);
        EXPECT_TRUE(parts->folders.empty());
        // The second read gets the whole answer from its first byte, not just the rest. After
        // DECODE_MORE the caller must keep what it has and offer it again with the new bytes
        // added.
        result = parts->DecodeFrom_(answer, used);
      }
      ASSERT_EQ(result, whole_result) << answer.substr(0, 40) << " split " << split;
      EXPECT_EQ(used, whole_used);
      EXPECT_EQ(outcome(*parts), outcome(*whole));
    }
  }
}

TEST(GraphAnswers, TheTransportEncoderHandsTheAnswerOverOnce) {
  xHTTP::eMsgEncoderClient encoder;
  IO::eMemoryStream_t out(256);
  eReferencedHolder<eMsgGetFolders> msg = Make<eMsgGetFolders>("t", "");
  // Encoding comes first because the encoder has to know which message is waiting: Decode is given
  // only bytes, and it hands back this very object as the received one.
  ASSERT_TRUE(encoder.Encode(msg.get(), out));
  const std::string wire = Answer(200, "OK", R"({"value":[{"id":"A"}]})");
  const auto* bytes = reinterpret_cast<const uint8_t*>(wire.data());
  uint32_t consumed = 0;
  xTCP::eMsg* received = nullptr;
  // Five bytes short of the end, Decode still returns true. Success without a message means that
  // more bytes are needed, while false is kept for failure.
  ASSERT_TRUE(encoder.Decode(bytes, static_cast<uint32_t>(wire.size() - 5), consumed, received));
  EXPECT_EQ(received, nullptr);
  EXPECT_EQ(msg->error, NONE);
  ASSERT_TRUE(encoder.Decode(bytes, static_cast<uint32_t>(wire.size()), consumed, received));
  ASSERT_EQ(received, msg.get());
  // The received pointer carries a reference of its own, which the receiver has to give back.
  // `msg` keeps its own reference, so the message can still be used below.
  received->Release();
  EXPECT_EQ(consumed, wire.size());
  ASSERT_EQ(msg->folders.size(), 1u);
}

TEST(GraphMessageLog, TextsAreMaskedAndEachMessageIsLoggedOncePerDirection) {
  std::mutex lock;
  std::vector<std::string> lines;
  SetLogObserver([&](const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(line);
  });
  // Counts the lines that contain the text, not its occurrences, so a result of 1 means that one
  // log line was written for that direction.
  auto count = [&](const std::string& part) {
    size_t n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  };
  eReferencedHolder<eMsgRefreshToken> msg = Make<eMsgRefreshToken>("c", "s", "REFRESH-1", "u");
  // Called for its side effect alone: encoding the request writes the "Encode msg" line.
  static_cast<void>(msg->Text());
  const std::string answer = Answer(200, "OK",
                                    R"({"token_type":"Bearer","scope":"s","expires_in":60,)"
                                    R"("access_token":"ACCESS-2","refresh_token":"REFRESH-3"})");
  uint32_t used = 0;
  // Stops ten bytes before the end to show that an incomplete read writes no log line. If it did,
  // the "Decode msg" count below would be 2.
  ASSERT_EQ(msg->DecodeFrom_(std::string_view(answer).substr(0, answer.size() - 10), used),
            xHTTP::DECODE_MORE);
  ASSERT_EQ(msg->DecodeFrom_(answer, used), xHTTP::DECODE_DONE);
  // The observer refers to `lock` and `lines`, which live only in this test, so it has to be taken
  // out before they go. Afterwards the lines can be read without the lock.
  SetLogObserver(nullptr);

  EXPECT_EQ(count("Encode msg:/POST /common/oauth2/v2.0/token"), 1u);
  EXPECT_EQ(count("Decode msg:/HTTP/1.1 200 OK"), 1u);
  // A mask keeps only the length of the value: REFRESH-1 has nine characters and ACCESS-2 has
  // eight.
  EXPECT_EQ(count("refresh_token=***(size/9)"), 1u);
  EXPECT_EQ(count("\"access_token\":\"***(size/8)\""), 1u);
  // The prefixes cover the refresh token that was sent as well as both received tokens. They are
  // in capitals so that the member names refresh_token and access_token, which do belong in the
  // log, are not taken for a leak.
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("REFRESH-"), std::string::npos) << line;
    EXPECT_EQ(line.find("ACCESS-"), std::string::npos) << line;
  }
  EXPECT_EQ(msg->HttpToString(),
            "type/M_REFRESH_TOKEN, %error/NONE, access_token/***(size/8), "
            "refresh_token/***(size/9), token_type/Bearer, expires_in_dt/" +
                std::to_string(msg->start_time + 60) + ", scopes/s");

  eReferencedHolder<eMsgGetCount> count_msg = Make<eMsgGetCount>("secret-token", "f");
  EXPECT_EQ(count_msg->GetLogText(),
            "type/M_GET_COUNT, http/type/M_GET_COUNT, %error/NONE token/***(size/12), "
            "result/SUCCESS, count/0");
  EXPECT_STREQ(count_msg->GetName(), "M_GET_COUNT");
  static_cast<void>(count_msg->Text());
  EXPECT_EQ(count_msg->ToString(), count_msg->GetLogText());
  EXPECT_EQ(count_msg->ToString().find("secret-token"), std::string::npos);
}

// A stand-in of the Graph and token endpoints on loopback, built on Python's
// HTTP server: it parses each request as a real server does, prints what it
// saw (method, path, headers, and the form values decoded by urllib), and
// answers the folder list in small chunks, the rest with error objects.
constexpr const char* kStandIn = R"PY(
import http.server, json, sys, urllib.parse
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def send(self, code, payload, chunked=False):
        self.send_response(code)
        self.send_header("client-request-id", self.headers.get("client-request-id", ""))
        self.send_header("Content-Type", "application/json")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(payload), 5):
                part = payload[i:i + 5]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
    def serve(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
        seen = {"method": self.command, "path": self.path, "host": self.headers.get("Host"),
                "auth": self.headers.get("Authorization"), "type": self.headers.get("Content-Type"),
                "id": self.headers.get("client-request-id"), "body": body}
        if seen["type"] == "application/x-www-form-urlencoded" and body:
            seen["form"] = urllib.parse.parse_qs(body, strict_parsing=True)
        print("SEEN " + json.dumps(seen, sort_keys=True), flush=True)
        if self.command == "GET" and self.path == "/v1.0/me/mailFolders":
            self.send(200, json.dumps({"value": [{"id": "A"}, {"id": "B/="}],
                "@odata.nextLink": "https://graph.microsoft.com/v1.0/me/mailFolders?%24skip=2"}).encode(),
                chunked=True)
        elif self.command == "PATCH":
            self.send(200, json.dumps({"id": "m", "isRead": True}).encode())
        elif self.command == "POST":
            self.send(400, b'{"error":"invalid_grant","error_description":"expired"}')
        else:
            self.send(404, b'{"error":{"code":"ErrorItemNotFound","message":"gone"}}')
    do_GET = do_POST = do_PATCH = serve
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print("port=%d" % server.server_address[1], flush=True)
server.serve_forever()
)PY";

// One connection to the stand-in; every wait is bounded.
class eLoopback {
 public:
  // A failed socket or connect call does not throw; it leaves connected() false, which a test has
  // to check before the first Exchange.
  explicit eLoopback(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~eLoopback() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return connected_; }

  // Sends the request and decodes its answer from the bytes as they arrive;
  // the decode result, and in `passes` how many reads it took.
  int Exchange(eMSMsg& msg, int& passes) {
    const std::string request = msg.Text();
    // MSG_NOSIGNAL turns writing to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program. The request goes out in one call, and a partial send
    // counts as a failure.
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      return -1;
    }
    passes = 0;
    // The limit of 20 seconds covers the whole answer, and each poll waits at most 100 ms so that
    // it is checked often. The steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      // Zero means the server closed the connection before the answer was complete, which is as
      // much a failure here as a read error.
      if (n <= 0) return -1;
      pending_.append(chunk, static_cast<size_t>(n));
      ++passes;
      uint32_t used = 0;
      // Offers everything received so far from its first byte, as the decoder expects after
      // DECODE_MORE. For that reason the new bytes are added to pending_ and nothing is removed
      // until the answer is finished.
      const int result = msg.DecodeFrom_(pending_, used);
      if (result == xHTTP::DECODE_MORE) continue;
      // Removes only what the answer used. The connection serves several exchanges, and bytes that
      // belong to the next answer must stay.
      pending_.erase(0, used);
      return result;
    }
    return -1;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string pending_;
};

TEST(GraphWire, ARealHttpServerReadsTheRequestsAndItsAnswersDecode) {
  zvk_testing::TempDir dir;
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("standin.py"), kStandIn));
  zvk_testing::ChildProcess server;
  ASSERT_TRUE(server.Start({"python3", dir.Path("standin.py")}, dir.Path("out.txt")));
  // The server binds to port 0, lets the system choose a free port and prints it once it is
  // listening, so after this wait a connection can succeed.
  ASSERT_TRUE(server.WaitForOutput("port=")) << server.Output();
  const std::string out = server.Output();
  // Skips the five characters of "port="; stoi then stops at the first character that is not a
  // digit, so text behind the number does no harm.
  const int port = std::stoi(out.substr(out.find("port=") + 5));
  eLoopback peer(port);
  ASSERT_TRUE(peer.connected());
  zvk_testing::ConsoleCapture console;

  int passes = 0;
  // The server sends this answer in chunks of five bytes, so the JSON text has to be put together
  // from many pieces before it can be read.
  eReferencedHolder<eMsgGetFolders> folders = Make<eMsgGetFolders>("tok", "");
  ASSERT_EQ(peer.Exchange(*folders, passes), xHTTP::DECODE_DONE);
  EXPECT_EQ(folders->result, xEmail::eFoldersListResult::SUCCESS);
  ASSERT_EQ(folders->folders.size(), 2u);
  EXPECT_EQ(folders->folders[1]->name, "B/=");
  EXPECT_EQ(folders->url, "https://graph.microsoft.com/v1.0/me/mailFolders?%24skip=2");
  EXPECT_TRUE(folders->AnswerMatches());

  eReferencedHolder<eMsgMarkAsReaded> read = Make<eMsgMarkAsReaded>("tok", "AAMk/x=");
  ASSERT_EQ(peer.Exchange(*read, passes), xHTTP::DECODE_DONE);
  EXPECT_EQ(read->result, xEmail::eEmailResult::SUCCESS);

  // The values contain the characters that have a meaning in a form: blank, ampersand, equals sign
  // and plus. One of them left bare would change or split a value when the server decodes the
  // form.
  eReferencedHolder<eMsgRefreshToken> refresh = Make<eMsgRefreshToken>(
      "app id&x", "offline_access%20Mail.Read", "0.AX/y+z=&", "https://localhost:13758/cb?a=1&b");
  ASSERT_EQ(peer.Exchange(*refresh, passes), xHTTP::DECODE_DONE);
  // The "error" member of this answer is a string and not an object with a code, so the status 400
  // decides.
  EXPECT_EQ(refresh->error, HTTP_FAILED);
  EXPECT_EQ(refresh->result, xEmail::eTokensResult::FAIL_BY_SERVICE);

  eReferencedHolder<eMsgGetEmailHeader> header = Make<eMsgGetEmailHeader>("tok", "m1");
  ASSERT_EQ(peer.Exchange(*header, passes), xHTTP::DECODE_DONE);
  // The server answers with the code ErrorItemNotFound, which gives the same error as the spelling
  // itemNotFound used in the table test.
  EXPECT_EQ(header->error, MS_ITEM_NOT_FOUND);
  EXPECT_EQ(header->result, xEmail::eEmailResult::FAIL_BY_SERVICE);

  // The server handles one request after another and prints each before answering, so once the
  // path of the last request is in the output, the earlier ones are there too.
  ASSERT_TRUE(server.WaitForOutput("\"path\": \"/v1.0/me/messages/m1??$selsect="));
  server.Stop();
  const std::string seen = server.Output();
  const std::string id = "\"id\": \"" + kIdText + "\"";
  // The server prints its members sorted by name: auth, body, form, host, id, method, path, type.
  // Each expected part is a run of neighbours in that order, and the id, which lies between host
  // and method, is checked separately below. The null auth belongs to the token request, which
  // sends no Authorization header.
  for (
      const char* part : {
          R"("auth": "Bearer tok", "body": "", "host": "graph.microsoft.com", )",
          R"("method": "GET", "path": "/v1.0/me/mailFolders")",
          R"("body": "{\"isRead\":true}", "host": "graph.microsoft.com", )",
          R"("method": "PATCH", "path": "/v1.0/me/messages/AAMk%2fx%3d", "type": "application/json")",
          // The form values come back exactly as given, once decoded.
          R"("form": {"client_id": ["app id&x"], "grant_type": ["refresh_token"], )"
          R"("redirect_uri": ["https://localhost:13758/cb?a=1&b"], )"
          R"("refresh_token": ["0.AX/y+z=&"], "scope": ["offline_access Mail.Read"]})",
          R"("auth": null, )",
          R"("path": "/v1.0/me/messages/m1??$selsect=createdDateTime,internetMessageId,)",
      }) {
    EXPECT_NE(seen.find(part), std::string::npos) << part << "\n" << seen;
  }
  EXPECT_NE(seen.find(id), std::string::npos);
}

}  // namespace
}  // namespace xEmailMSGraph
