#include "zvk_email_gsuite/gsuite_msgs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_io/stream_memory.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"
#include "zvk_base/format.h"

namespace xEmailGSuite {
namespace {

using Factory = std::function<eReferencedHolder<eMsg>()>;

template <class T, class... Args>
Factory Make(Args... args) {
  return [=] { return eReferencedHolder<eMsg>(AdoptRef<eMsg>(new T(args...))); };
}

std::string Answer(int status, const std::string& body) {
  return (format("HTTP/1.1 %1% Whatever\r\nContent-Type: application/json\r\n"
                 "Content-Length: %2%\r\n\r\n") %
          status % body.size())
             .str() +
         body;
}

// Decodes a whole answer into `msg`; the decoder must take all of it.
void Decode(eMsg& msg, const std::string& answer) {
  uint32_t used = 0;
  ASSERT_EQ(msg.DecodeFrom(answer, used), 0);
  EXPECT_EQ(used, answer.size());
}

std::string Request(const std::string& line, const std::string& content_type,
                    const std::string& authorization, const std::string& host,
                    const std::string& body = "") {
  std::string text = line + "\r\nContent-Type:" + content_type;
  if (!authorization.empty()) text += "\r\nAuthorization:" + authorization;
  text += "\r\nHost:" + host;
  if (!body.empty()) text += "\r\nContent-Length:" + std::to_string(body.size());
  return text + "\r\n\r\n" + body;
}

const char kJson[] = "application/json; charset=UTF-8;";
const char kApi[] = "gmail.googleapis.com";

xEmail::eEmailMessage SmallMessage() {
  xEmail::eEmailMessage m;
  m.from = {"", "me@example.org"};
  m.to = {{"", "you@example.org"}};
  m.subject = "s";
  m.text = "t";
  return m;
}

// The wire layer's settings are registered under their keys with their
// defaults.
TEST(GmailMessages, SettingsAreRegisteredWithTheirDefaults) {
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"zvk_email_gsuite_oauth2Host", "oauth2.googleapis.com"},
      {"zvk_email_gsuite_apiHost", "gmail.googleapis.com"},
      {"zvk_email_gsuite_peopleHost", "people.googleapis.com"},
      {"zvk_email_gsuite_partsDepthMax", "32"},
      {"zvk_email_gsuite_logTextMax", "4096"},
  };
  for (const auto& c : cases) {
    eSetBase* set = eSetBase::FindSet(c.key);
    ASSERT_NE(set, nullptr) << c.key;
    EXPECT_EQ(set->ValueText(), c.value) << c.key;
  }
}

TEST(GmailMessages, RequestTextsByteForByte) {
  struct eCase {
    const char* name;
    Factory make;
    std::string text;
  } cases[] = {
      {"auth code", Make<eMsgAuth>(1, std::string("4/0Ab c"), true, std::string("cid.apps"),
                                   std::string("s3cr&t"), std::string("http://127.0.0.1:13758/"),
                                   std::string()),
       Request("POST /token HTTP/1.1", "application/x-www-form-urlencoded", "",
               "oauth2.googleapis.com",
               "grant_type=authorization_code&client_id=cid.apps&client_secret=s3cr%26t&"
               "code=4%2f0Ab%20c&redirect_uri=http%3a%2f%2f127.0.0.1%3a13758%2f")},
      {"auth code with verifier",
       Make<eMsgAuth>(1, std::string("c"), true, std::string("i"), std::string("s"),
                      std::string("r"), std::string("v-1._~")),
       Request("POST /token HTTP/1.1", "application/x-www-form-urlencoded", "",
               "oauth2.googleapis.com",
               "grant_type=authorization_code&client_id=i&client_secret=s&code=c&redirect_uri=r&"
               "code_verifier=v-1._~")},
      {"auth refresh", Make<eMsgAuth>(-1, std::string("1//rt"), false, std::string("i"),
                                      std::string("s"), std::string("r"), std::string()),
       Request("POST /token HTTP/1.1", "application/x-www-form-urlencoded", "",
               "oauth2.googleapis.com",
               "grant_type=refresh_token&client_id=i&client_secret=s&refresh_token=1%2f%2frt&"
               "redirect_uri=r")},
      {"token info", Make<eMsgGetTokenInfo>(2, std::string("ya29.a/b")),
       Request("GET /tokeninfo?access_token=ya29.a%2fb HTTP/1.1", kJson, "Bearer ya29.a/b",
               "oauth2.googleapis.com")},
      {"folders", Make<eMsgGetFolders>(3, std::string("tok")),
       Request("GET /gmail/v1/users/me/labels HTTP/1.1", kJson, "Bearer tok", kApi)},
      {"folders, empty token", Make<eMsgGetFolders>(3, std::string()),
       Request("GET /gmail/v1/users/me/labels HTTP/1.1", kJson, "Bearer ", kApi)},
      {"count", Make<eMsgGetCount>(4, std::string("tok"), std::string("Label 1/x")),
       Request("GET /gmail/v1/users/me/labels/Label%201%2fx HTTP/1.1", kJson, "Bearer tok", kApi)},
      {"search", Make<eMsgSearch>(5, std::string("tok"), std::string("INBOX"),
                                  xEmail::eSearchRange(-1, 0, 0, 0), xEmail::eSearchFilter(),
                                  std::string()),
       Request("GET /gmail/v1/users/me/messages?&labelIds=INBOX&&q= HTTP/1.1", kJson,
               "Bearer tok", kApi)},
      {"email", Make<eMsgGetEmail>(6, std::string("tok"), std::string("18c0ffee")),
       Request("GET /gmail/v1/users/me/messages/18c0ffee HTTP/1.1", kJson, "Bearer tok", kApi)},
      {"header", Make<eMsgGetEmailHeader>(7, std::string("tok"), std::string("18c0ffee")),
       Request("GET /gmail/v1/users/me/messages/18c0ffee?format=metadata&"
               "metadataHeaders=Message-ID&metadataHeaders=Subject&metadataHeaders=From&"
               "metadataHeaders=To&metadataHeaders=Cc&metadataHeaders=Bcc&"
               "metadataHeaders=Reply-To HTTP/1.1",
               kJson, "Bearer tok", kApi)},
      {"content", Make<eMsgGetEmailContent>(8, std::string("tok"), std::string("a b")),
       Request("GET /gmail/v1/users/me/messages/a%20b HTTP/1.1", kJson, "Bearer tok", kApi)},
      {"mark read", Make<eMsgMarkAsReaded>(9, std::string("tok"), std::string("18c0ffee")),
       Request("POST /gmail/v1/users/me/messages/18c0ffee/modify HTTP/1.1", kJson, "Bearer tok",
               kApi, "{\"removeLabelIds\":[\"UNREAD\"]}")},
      {"contacts", Make<eMsgGetContactsList>(10, std::string("tok")),
       Request("GET /v1/people/me/connections?pageSize=2000&personFields=emailAddresses%"
               "2CphoneNumbers%2Cnames%2Caddresses&sortOrder=FIRST_NAME_ASCENDING HTTP/1.1",
               kJson, "Bearer tok", "people.googleapis.com")},
      {"contacts, next page", Make<eMsgGetContactsList>(10, std::string("tok"), std::string("p/2 x")),
       Request("GET /v1/people/me/connections?pageSize=2000&personFields=emailAddresses%"
               "2CphoneNumbers%2Cnames%2Caddresses&sortOrder=FIRST_NAME_ASCENDING&pageToken=p%2f2%20x "
               "HTTP/1.1",
               kJson, "Bearer tok", "people.googleapis.com")},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    eReferencedHolder<eMsg> msg = c.make();
    std::string text;
    msg->EncodeTo(text);
    EXPECT_EQ(text, c.text);
    // Encoding again gives the same text (header fields are replaced, not
    // added twice).
    msg->EncodeTo(text);
    EXPECT_EQ(text, c.text);
  }
}

TEST(GmailMessages, SendRequestCarriesTheRawBody) {
  xEmail::eEmailMessage message = SmallMessage();
  eReferencedHolder<eMsgSendEmail> msg = MakeReferenced<eMsgSendEmail>(11, "tok", message);
  std::string text;
  msg->EncodeTo(text);
  const std::string head = "POST /gmail/v1/users/me/messages/send HTTP/1.1\r\nContent-Type:" +
                           std::string(kJson) + "\r\nAuthorization:Bearer tok\r\nHost:" + kApi +
                           "\r\nContent-Length:" + std::to_string(msg->content.size()) +
                           "\r\n\r\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  const std::string body = text.substr(head.size());
  ASSERT_GT(body.size(), 10u);
  EXPECT_EQ(body.substr(0, 8), "{\"raw\":\"");
  EXPECT_EQ(body.substr(body.size() - 2), "\"}");
  EXPECT_EQ(body.find_first_of("=+/\n ", 8), std::string::npos);
}

TEST(GmailMessages, HostsComeFromSettings) {
  zvk_testing::SettingScope<std::string> api(g_apiHost, "127.0.0.1:8443");
  zvk_testing::SettingScope<std::string> oauth(g_oauth2Host, "127.0.0.1:8444");
  zvk_testing::SettingScope<std::string> people(g_peopleHost, "127.0.0.1:8445");
  std::string text;
  MakeReferenced<eMsgGetFolders>(1, "t")->EncodeTo(text);
  EXPECT_NE(text.find("\r\nHost:127.0.0.1:8443\r\n"), std::string::npos);
  MakeReferenced<eMsgGetTokenInfo>(1, "t")->EncodeTo(text);
  EXPECT_NE(text.find("\r\nHost:127.0.0.1:8444\r\n"), std::string::npos);
  MakeReferenced<eMsgGetContactsList>(1, "t")->EncodeTo(text);
  EXPECT_NE(text.find("\r\nHost:127.0.0.1:8445\r\n"), std::string::npos);
}

TEST(GmailMessages, SearchQueries) {
  xEmail::eSearchFilter none;
  xEmail::eSearchFilter body;
  body.body = "swc://v1 link";
  xEmail::eSearchFilter header_only;  // set, but without body text
  header_only.header = {"X-Link", "abc"};
  xEmail::eSearchFilter both = body;
  both.header = {"X-Link", "abc"};
  struct eCase {
    const char* name;
    std::string label;
    xEmail::eSearchRange range;
    xEmail::eSearchFilter filter;
    std::string page;
    std::string query;
  } cases[] = {
      {"nothing, invalid range", "", {-2, 0, 0, 0}, none, "", "?&&&q="},
      {"nothing, valid range", "", {-1, 0, 0, 0}, none, "", "?&&&q="},
      {"max 10 and a from-date", "", {0, 1700000000, 0, 10}, none, "",
       "?&&maxResults=10&&q=%28after%3a1700000000%29"},
      {"to-date only", "", {-1, 0, 1700000000, 0}, none, "", "?&&&q=%28before%3a1700000000%29"},
      {"everything", "INBOX", {5, 1600000000, 1700000000, 20}, body, "0925/a+b",
       "?pageToken=0925%2fa%2bb&labelIds=INBOX&maxResults=20&&q=%28swc%3a%2f%2fv1%20link%29"
       "%28after%3a1600000000%29%28before%3a1700000000%29"},
      {"dates the wrong way round drop the range parts", "SENT", {0, 1700000000, 1600000000, 20},
       body, "", "?&labelIds=SENT&&q=%28swc%3a%2f%2fv1%20link%29"},
      {"header condition alone is not searched", "Label_7", {-1, 0, 0, 0}, header_only, "",
       "?&labelIds=Label_7&&q="},
      {"header condition beside a body text is dropped", "", {-1, 0, 0, 0}, both, "p",
       "?pageToken=p&&&q=%28swc%3a%2f%2fv1%20link%29"},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(eMsgSearch::BuildQuery(c.label, c.range, c.filter, c.page), c.query);
    eMsgSearch msg(1, "t", c.label, c.range, c.filter, c.page);
    EXPECT_EQ(msg.Path(), "gmail/v1/users/me/messages" + c.query);
  }
}

// Every status of every message against the result the action receives.
TEST(GmailMessages, StatusToResultTable) {
  const std::string labels = R"({"labels":[{"id":"INBOX"}]})";
  const std::string email =
      R"({"internalDate":"1000","payload":{"mimeType":"text/html","filename":"",)"
      R"("headers":[],"body":{"size":1,"data":"YQ"}}})";
  struct eRow {
    const char* name;
    Factory make;
    std::string ok_body;
    // Results for 200, 202, 400, 401, 403, 404, 500, 503.
    std::vector<int32_t> results;
  } rows[] = {
      {"auth", Make<eMsgAuth>(1, std::string("c"), true, std::string("i"), std::string("s"),
                              std::string("r"), std::string()),
       R"({"access_token":"a","expires_in":3600})", {0, 0, -1, -2, -2, -2, -2, -2}},
      {"token info", Make<eMsgGetTokenInfo>(1, std::string("t")),
       R"({"email":"a@b","scope":"s"})", {0, 0, -1, -2, -2, -2, -2, -2}},
      {"send", Make<eMsgSendEmail>(1, std::string("t"), SmallMessage()), "",
       {0, 0, -3, -1, -2, -3, -3, -3}},
      {"folders", Make<eMsgGetFolders>(1, std::string("t")), labels,
       {0, 0, -3, -1, -2, -3, -3, -3}},
      {"count", Make<eMsgGetCount>(1, std::string("t"), std::string("INBOX")),
       R"({"messagesTotal":3})", {0, 0, -3, -1, -2, -5, -3, -3}},
      {"search", Make<eMsgSearch>(1, std::string("t"), std::string(), xEmail::eSearchRange(),
                                  xEmail::eSearchFilter(), std::string()),
       "{}", {0, 0, -7, -1, -2, -3, -3, -3}},
      {"email", Make<eMsgGetEmail>(1, std::string("t"), std::string("m")), email,
       {0, 0, -3, -1, -2, -6, -3, -3}},
      {"header", Make<eMsgGetEmailHeader>(1, std::string("t"), std::string("m")), email,
       {0, 0, -3, -1, -2, -6, -3, -3}},
      {"content", Make<eMsgGetEmailContent>(1, std::string("t"), std::string("m")), email,
       {0, 0, -3, -1, -2, -6, -3, -3}},
      {"mark read", Make<eMsgMarkAsReaded>(1, std::string("t"), std::string("m")), "",
       {0, 0, -3, -1, -2, -6, -3, -3}},
      {"contacts", Make<eMsgGetContactsList>(1, std::string("t")), R"({"connections":[]})",
       {0, 0, -3, -1, -2, -3, -3, -3}},
  };
  const int statuses[] = {200, 202, 400, 401, 403, 404, 500, 503};
  for (const eRow& row : rows) {
    for (size_t i = 0; i < std::size(statuses); ++i) {
      SCOPED_TRACE(format("%1% status %2%") % row.name % statuses[i]);
      eReferencedHolder<eMsg> msg = row.make();
      const bool ok = statuses[i] == 200 || statuses[i] == 202;
      Decode(*msg, Answer(statuses[i], ok ? row.ok_body : R"({"error":"x"})"));
      EXPECT_EQ(msg->result, row.results[i]);
      EXPECT_EQ(msg->error, ok ? eError::NONE : eError::HTTP_FAILED);
    }
  }
}

TEST(GmailMessages, TokenExchangeAnswers) {
  const auto exchange = [](bool code, int status, const std::string& body) {
    auto msg = MakeReferenced<eMsgAuth>(1, code ? "the-code" : "1//sent", code, "i", "s", "r");
    Decode(*msg, Answer(status, body));
    return msg;
  };
  // A refresh without a new refresh token keeps the one that was sent.
  auto refresh = exchange(false, 200, R"({"access_token":"ya29.new","expires_in":3599})");
  EXPECT_EQ(refresh->result, 0);
  EXPECT_EQ(refresh->access_token, "ya29.new");
  EXPECT_EQ(refresh->token, "1//sent");
  EXPECT_EQ(refresh->expiry, static_cast<uint64_t>(refresh->start) + 3599);
  // One with a new refresh token takes it; a float lifetime is truncated.
  auto code = exchange(true, 200,
                       R"({"access_token":"a","expires_in":3599.9,"refresh_token":"1//new",)"
                       R"("scope":"x","token_type":"Bearer"})");
  EXPECT_EQ(code->token, "1//new");
  EXPECT_EQ(code->expiry, static_cast<uint64_t>(code->start) + 3599);
  // An empty new refresh token does not replace the old one.
  EXPECT_EQ(
      exchange(false, 200, R"({"access_token":"a","expires_in":1,"refresh_token":""})")->token,
      "1//sent");
  // A code exchange answered without a refresh token leaves none: the
  // one-time code is never handed on as one, whatever the answer.
  for (const auto& [status, body] :
       std::vector<std::pair<int, std::string>>{
           {200, R"({"access_token":"a","expires_in":1})"},
           {200, R"({"access_token":"a","expires_in":1,"refresh_token":""})"},
           {400, R"({"error":"invalid_grant"})"},
           {200, "not json"}}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(exchange(true, status, body)->token, "");
  }

  // 400: an invalid grant is a credentials failure, a redirect complaint a
  // service one.
  EXPECT_EQ(exchange(true, 400, R"({"error":"invalid_grant","error_description":"Bad Request"})")
                ->result,
            -1);
  EXPECT_EQ(exchange(true, 400, R"({"error":"redirect_uri_mismatch"})")->result, -2);

  // A 200 that is not JSON, or lacks a required key, fails with a warning
  // and hands over nothing.
  const struct {
    const char* name;
    std::string body;
    int warnings;
  } misfits[] = {
      {"empty", "", 0},
      {"not JSON", "<html>oops</html>", 1},
      {"no expires_in", R"({"access_token":"a"})", 1},
      {"string lifetime", R"({"access_token":"a","expires_in":"3600"})", 1},
      {"boolean lifetime", R"({"access_token":"a","expires_in":true})", 1},
      {"array", "[1,2]", 1},
  };
  for (const auto& m : misfits) {
    SCOPED_TRACE(m.name);
    zvk_testing::ConsoleCapture console;
    auto msg = exchange(true, 200, m.body);
    EXPECT_EQ(msg->result, -2);
    EXPECT_EQ(msg->error, eError::JSON_DECODE_FAILED);
    EXPECT_EQ(msg->access_token, "");
    EXPECT_EQ(msg->expiry, 0u);
    EXPECT_EQ(msg->token, "");  // not even the code that was sent
    EXPECT_EQ(console.Count("nlohman exception: "), m.warnings);
  }
}

// A parse error quotes the token it stopped in; a warning never shows it.
TEST(GmailMessages, ParseWarningsShowNoInput) {
  zvk_testing::ConsoleCapture console;
  auto msg = MakeReferenced<eMsgAuth>(1, "c", true, "i", "s", "r");
  Decode(*msg, Answer(200, R"({"access_token":"ya29.SECRET-VALUE)"));
  auto other = MakeReferenced<eMsgAuth>(1, "c", true, "i", "s", "r");
  Decode(*other, Answer(200, R"({"access_token" "1//SECRET-REFRESH"})"));
  EXPECT_EQ(console.Count("nlohman exception: "), 2);
  EXPECT_EQ(console.Count("last read: (not shown)"), 1);
  EXPECT_EQ(console.Count("SECRET"), 0);
}

TEST(GmailMessages, TokenInfoNeedsAddressAndScope) {
  const auto info = [](const std::string& body) {
    auto msg = MakeReferenced<eMsgGetTokenInfo>(1, "t");
    Decode(*msg, Answer(200, body));
    return msg;
  };
  auto full = info(R"({"azp":"x","email":"ann@gmail.com","scope":"a b","expires_in":"3599"})");
  EXPECT_EQ(full->result, 0);
  EXPECT_EQ(full->email, "ann@gmail.com");
  EXPECT_EQ(full->scope, "a b");
  for (const char* body : {R"({"email":"ann@gmail.com"})", R"({"scope":"a"})",
                           R"({"email":"","scope":"a"})", "{}"}) {
    SCOPED_TRACE(body);
    auto msg = info(body);
    EXPECT_EQ(msg->result, -2);
    EXPECT_EQ(msg->email, "");
    EXPECT_EQ(msg->scope, "");
  }
}

TEST(GmailMessages, CountAnswers) {
  const struct {
    std::string body;
    uint32_t count;
    int32_t result;
    eError error;
  } cases[] = {
      {R"({"id":"INBOX","messagesTotal":12})", 12, 0, eError::NONE},
      {R"({"messagesTotal":12.0})", 12, 0, eError::NONE},
      {R"({"messagesTotal":0})", 0, 0, eError::NONE},
      {R"({"messagesTotal":99999999999})", 4294967295u, 0, eError::NONE},
      {R"({"messagesTotal":"12"})", 0, -3, eError::JSON_DECODE_FAILED},
      {R"({"messagesUnread":1})", 0, -3, eError::JSON_DECODE_FAILED},
      {"not json", 0, -3, eError::JSON_DECODE_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    zvk_testing::ConsoleCapture console;
    eMsgGetCount msg(1, "t", "INBOX");
    Decode(msg, Answer(200, c.body));
    EXPECT_EQ(msg.count, c.count);
    EXPECT_EQ(msg.result, c.result);
    EXPECT_EQ(msg.error, c.error);
    EXPECT_EQ(console.Count("msg_get_count"), c.result == 0 ? 0 : 1);
  }
}

TEST(GmailMessages, FailedSearchPageKeepsItsToken) {
  for (int status : {500, 200}) {
    SCOPED_TRACE(status);
    eMsgSearch msg(1, "t", "INBOX", {}, {}, "page-2");
    Decode(msg, Answer(status, status == 200 ? "{\"messages\":[{\"id\":\"a\"}" : "oops"));
    EXPECT_EQ(msg.result, -3);
    EXPECT_TRUE(msg.descs.empty());
    EXPECT_EQ(msg.nextPageToken, "page-2");
  }
  eMsgSearch last(1, "t", "INBOX", {}, {}, "page-2");
  Decode(last, Answer(200, R"({"messages":[{"id":"a","threadId":"a"},{"id":"b"}],)"
                           R"("resultSizeEstimate":2})"));
  EXPECT_EQ(last.result, 0);
  ASSERT_EQ(last.descs.size(), 2u);
  EXPECT_EQ(last.descs[1].id, "b");
  EXPECT_EQ(last.descs[1].flags, 0u);
  EXPECT_EQ(last.nextPageToken, "");
}

TEST(GmailMessages, IncompleteAndMalformedAnswersAreLeftToTheTransport) {
  eMsgGetFolders msg(1, "t");
  uint32_t used = 0;
  const std::string whole = Answer(200, R"({"labels":[{"id":"INBOX"}]})");
  EXPECT_EQ(msg.DecodeFrom(whole.substr(0, 20), used), 2);
  EXPECT_EQ(msg.DecodeFrom(whole.substr(0, whole.size() - 1), used), 2);
  EXPECT_TRUE(msg.folders.empty());
  EXPECT_EQ(msg.DecodeFrom(whole, used), 0);
  EXPECT_EQ(msg.folders.size(), 1u);

  eMsgGetFolders bad(1, "t");
  zvk_testing::ConsoleCapture console;
  EXPECT_EQ(bad.DecodeFrom("HTTP/1.1 OK\r\n\r\n", used), 1);
  EXPECT_EQ(bad.result, 0);
  EXPECT_EQ(bad.error, eError::NONE);

  // A chunked answer is read like any other.
  eMsgGetFolders chunked(1, "t");
  Decode(chunked,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "a\r\n{\"labels\":\r\n10\r\n[{\"id\":\"SPAM\"}]}\r\n0\r\n\r\n");
  ASSERT_EQ(chunked.folders.size(), 1u);
  EXPECT_EQ(chunked.folders[0]->name, "SPAM");
}

// The HTTP client encoder drives encoding and decoding through the virtual
// operations, so a message read off the connection holds its answer.
TEST(GmailMessages, ThroughTheClientEncoder) {
  xHTTP::eMsgEncoderClient encoder;
  IO::eMemoryStream_t out(256);
  auto msg = MakeReferenced<eMsgGetCount>(42, "tok", "INBOX");
  ASSERT_TRUE(encoder.Encode(msg.get(), out));
  const std::string answer = Answer(200, R"({"messagesTotal":7})");
  uint32_t consumed = 0;
  xTCP::eMsg* received = nullptr;
  ASSERT_TRUE(encoder.Decode(reinterpret_cast<const uint8_t*>(answer.data()),
                             static_cast<uint32_t>(answer.size()), consumed, received));
  ASSERT_EQ(received, msg.get());
  eReferencedHolder<xTCP::eMsg> adopted = AdoptRef(received);
  EXPECT_EQ(consumed, answer.size());
  EXPECT_EQ(msg->count, 7u);
  EXPECT_EQ(msg->requestId, 42);
}

TEST(GmailMessages, NamesAndLogTexts) {
  EXPECT_STREQ(MakeReferenced<eMsgMarkAsReaded>(1, "t", "m")->GetName(), "M_MARK_EMAIL_AS_READED");
  const struct {
    int value;
    const char* name;
  } types[] = {{0, "M_AUTH"},          {1, "M_GET_TOKEN_INFO"},       {2, "M_REFRESH_TOKEN"},
               {3, "M_SEND"},          {4, "M_FOLDERS"},              {5, "M_GET_COUNT"},
               {6, "M_GET_EMAIL_DESCS"}, {7, "M_SEARCH"},             {8, "M_GET_EMAIL"},
               {9, "M_GET_EMAIL_HEADER"}, {10, "M_GET_EMAIL_CONTENT"},
               {11, "M_MARK_EMAIL_AS_READED"}, {12, "M_GET_CONTACTS_LIST"},
               {13, "UNKNOWN_ENUM_ITEM"}, {2147483647, "INVALID"}};
  for (const auto& t : types) {
    EXPECT_STREQ(xEnumWithNames::NameOf(static_cast<eMsgType>(t.value)), t.name);
  }
  const struct {
    int value;
    const char* name;
  } errors[] = {{-8, "HTTP_FAILED"},        {-7, "JSON_DECODE_FAILED"},
                {-6, "JSON_MISSING_FIELDS"}, {-5, "MISSING_REGISTRATION"},
                {-4, "INVALID_REGISTRATION"}, {-3, "NOT_REGISTERED"},
                {-2, "INVALID_PACKAGE_NAME"}, {-1, "UNKNOWN"},
                {0, "NONE"},                 {1, "TOKEN_EXPIRED"},
                {2, "UNKNOWN_ENUM_ITEM"}};
  for (const auto& e : errors) {
    EXPECT_STREQ(xEnumWithNames::NameOf(static_cast<eError>(e.value)), e.name);
  }

  auto folders = MakeReferenced<eMsgGetFolders>(1, "secret-token");
  EXPECT_EQ(folders->GetLogText(), "type/M_FOLDERS, %error/NONE");
  Decode(*folders, Answer(500, ""));
  EXPECT_EQ(folders->GetLogText(), "type/M_FOLDERS, %error/HTTP_FAILED");
  EXPECT_EQ(MakeReferenced<eMsgSendEmail>(1, "t", SmallMessage())->GetLogText(),
            "type/M_SEND, %error/NONE");
  for (const std::string& empty :
       {MakeReferenced<eMsgAuth>(1, "c", true, "i", "s", "r")->GetLogText(),
        MakeReferenced<eMsgGetTokenInfo>(1, "t")->GetLogText(),
        MakeReferenced<eMsgGetCount>(1, "t", "l")->GetLogText(),
        MakeReferenced<eMsgSearch>(1, "t", "l", xEmail::eSearchRange(), xEmail::eSearchFilter(),
                                   "")
            ->GetLogText(),
        MakeReferenced<eMsgGetContactsList>(1, "t")->GetLogText()}) {
    EXPECT_EQ(empty, "");
  }
}

TEST(GmailMessages, SecretsAreMaskedInLogTexts) {
  std::string auth_text;
  MakeReferenced<eMsgAuth>(1, "4/the-code", true, "cid", "the-secret", "http://x/", "the-verifier")
      ->EncodeTo(auth_text);
  std::string info_text;
  MakeReferenced<eMsgGetTokenInfo>(1, "ya29.access")->EncodeTo(info_text);
  const struct {
    const char* name;
    std::string text;
    std::string masked;
  } cases[] = {
      {"token form",
       auth_text,
       "POST /token HTTP/1.1\r\nContent-Type:application/x-www-form-urlencoded\r\n"
       "Host:oauth2.googleapis.com\r\nContent-Length:" +
           std::to_string(auth_text.size() - auth_text.find("\r\n\r\n") - 4) +
           "\r\n\r\ngrant_type=authorization_code&client_id=cid&client_secret=*****&code=*****&"
           "redirect_uri=http%3a%2f%2fx%2f&code_verifier=*****"},
      {"token info",
       info_text,
       "GET /tokeninfo?access_token=***** HTTP/1.1\r\nContent-Type:" + std::string(kJson) +
           "\r\nAuthorization:*****\r\nHost:oauth2.googleapis.com\r\n\r\n"},
      {"answer with tokens",
       "HTTP/1.1 200 OK\r\n\r\n{\"access_token\": \"ya29.x\\\"y\",\n  \"expires_in\": 3599,"
       "\"refresh_token\":\"1//r\",\"id_token\" : \"eyJ\"}",
       "HTTP/1.1 200 OK\r\n\r\n{\"access_token\": \"*****\",\n  \"expires_in\": 3599,"
       "\"refresh_token\":\"*****\",\"id_token\" : \"*****\"}"},
      {"value cut at the end", "{\"access_token\":\"ya29.abc", "{\"access_token\":\"*****"},
      {"names inside other words stay", "xcode=1&barcode=2&code=3 \"codes\":\"x\"",
       "xcode=1&barcode=2&code=***** \"codes\":\"x\""},
      {"header name in any case", "GET / HTTP/1.1\r\nauthorization: Bearer abc\r\nHost:h",
       "GET / HTTP/1.1\r\nauthorization:*****\r\nHost:h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaskSecrets(c.text), c.masked);
  }

  // The HTTP layer's text of a message is masked too.
  auto info = MakeReferenced<eMsgGetTokenInfo>(1, "ya29.access");
  info->EncodeTo(info_text);
  EXPECT_EQ(info->ToString().find("ya29"), std::string::npos);
  EXPECT_NE(info->ToString().find("(Authorization:*****)"), std::string::npos);

  zvk_testing::SettingScope<int> cap(g_logTextMax, 40);
  const std::string long_answer = "{\"refresh_token\":\"1//abcdefghijklmnopqrstuvwxyz0123456789\"}";
  EXPECT_EQ(WireLogText(long_answer),
            "{\"refresh_token\":\"***** ... (" + std::to_string(long_answer.size()) + " bytes)");
  EXPECT_EQ(WireLogText("short"), "short");
}

}  // namespace
}  // namespace xEmailGSuite
