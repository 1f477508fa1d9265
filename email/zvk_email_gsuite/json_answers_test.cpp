#include "zvk_email_gsuite/json_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_gsuite/gsuite_msgs.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"

namespace xEmailGSuite {
namespace {

std::string Answer200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

template <class T>
eReferencedHolder<T> Decoded(T* created, const std::string& body) {
  eReferencedHolder<T> msg = AdoptRef(created);
  uint32_t used = 0;
  EXPECT_EQ(msg->DecodeFrom(Answer200(body), used), 0);
  return msg;
}

std::string B64(const std::string& text) { return xCrypt::Base64UrlEncodeNoPadding(text); }

std::string Boxes(const std::vector<xEmail::eEmailBox>& boxes) {
  std::string text;
  for (const auto& box : boxes) text += "[" + box.name + "|" + box.address + "]";
  return text;
}

TEST(GmailAnswers, LabelsBecomeFolders) {
  auto msg = Decoded(new eMsgGetFolders(1, "t"),
                     R"({"labels":[{"id":"INBOX","name":"INBOX","type":"system"},)"
                     R"({"id":"SPAM"},{"id":"STARRED"},{"id":"TRASH"},{"id":"IMPORTANT"},)"
                     R"({"id":"SENT"},{"id":"DRAFT"},{"id":"spam"},{"id":"Label_12/Sub"}]})");
  ASSERT_EQ(msg->result, 0);
  namespace f = xEmail::xFolderFlag;
  const uint32_t always = f::noinferiors | f::noselect | f::hasnochildren;
  const struct {
    const char* path;
    uint32_t extra;
  } expected[] = {
      {"INBOX", f::unmarked}, {"SPAM", f::junk},           {"STARRED", f::marked},
      {"TRASH", f::trash},    {"IMPORTANT", f::important}, {"SENT", f::sent},
      {"DRAFT", f::drafts},   {"spam", f::unmarked},       {"Label_12/Sub", f::unmarked}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.path);
    const auto folder = msg->folders.FindByPath(e.path);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->flags, xEmail::WidenFlags(always | e.extra));
  }
  EXPECT_EQ(msg->folders.size(), 9u);  // Label_12 holds Sub
  EXPECT_EQ(msg->folders.FindByPath("Label_12")->children.size(), 1u);
}

TEST(GmailAnswers, LabelsThatDoNotFitFailTheRequest) {
  // The ack keeps what it read before the misfit; the message hands over
  // nothing and fails.
  zvk_testing::ConsoleCapture console;
  const std::string body = R"({"labels":[{"id":"INBOX"},{"id":"SENT"},{"id":7},{"id":"X"}]})";
  eJsonFoldersAck ack;
  EXPECT_FALSE(ack.Parse(body));
  EXPECT_TRUE(ack.Misfit());
  EXPECT_EQ(ack.folders.size(), 2u);
  EXPECT_EQ(console.Count("nlohman exception: "), 1);
  EXPECT_EQ(console.Count("json.cpp"), 1);

  for (const std::string& misfit :
       {body, std::string(), std::string("{}"), std::string(R"({"labels":{}})"),
        std::string("{\"labels\":[")}) {
    SCOPED_TRACE(misfit);
    auto msg = Decoded(new eMsgGetFolders(1, "t"), misfit);
    EXPECT_EQ(msg->result, -3);
    EXPECT_EQ(msg->error, eError::JSON_DECODE_FAILED);
    EXPECT_TRUE(msg->folders.empty());
  }
}

// Label ids with control characters are left out (and logged), never
// handed to the host raw; the other labels of the answer stay.
TEST(GmailAnswers, LabelsWithControlCharactersAreLeftOut) {
  zvk_testing::ConsoleCapture console;
  const char* const bad[] = {R"(a\u0000b)", R"(tab\tx)", R"(line\r\nbreak)", R"(c1\u0085)",
                             R"(del\u007f)", R"(lf\n/Sub)"};
  std::string body = R"({"labels":[{"id":"INBOX"})";
  for (const char* id : bad) body += std::string(R"(,{"id":")") + id + "\"}";
  body += R"(,{"id":"Label_1/Sub"}]})";
  auto msg = Decoded(new eMsgGetFolders(1, "t"), body);
  EXPECT_EQ(msg->result, 0);
  ASSERT_EQ(msg->folders.size(), 2u);
  EXPECT_EQ(msg->folders[0]->name, "INBOX");
  EXPECT_TRUE(msg->folders.FindByPath("Label_1/Sub"));
  EXPECT_EQ(console.Count("[EMAIL][FOLDER] gmail folder name refused (control character): "),
            static_cast<int>(std::size(bad)));
  EXPECT_TRUE(console.FileHas("line\\x0D\\x0Abreak"));
}

TEST(GmailAnswers, AddressLists) {
  const struct {
    std::string value;
    std::string boxes;
  } cases[] = {
      {"Ann Smith <ann@example.org>", "[Ann Smith|ann@example.org]"},
      {"ann@example.org", "[|ann@example.org]"},
      {"<ann@example.org>", "[|ann@example.org]"},
      {"\"Smith, Ann\" <ann@example.org>, bob@example.org",
       "[Smith, Ann|ann@example.org][|bob@example.org]"},
      {"\"A \\\"quoted\\\" name\" <a@x>", "[A \"quoted\" name|a@x]"},
      {"Ann (work, main) <a@x>, b@y", "[Ann (work, main)|a@x][|b@y]"},
      {"Ann <a@x,y>, b@y", "[Ann|a@x,y][|b@y]"},
      {"Ann <a@x", "[Ann|a@x]"},
      {"Ann", "[|Ann]"},
      {" , ,a@x,, ", "[|a@x]"},
      {"", ""},
      {"\"unterminated, <a@x>", "[|\"unterminated, <a@x>]"},
      {"trailing backslash \\", "[|trailing backslash \\]"},
      {"\"x\\", "[|\"x\\]"},
      {"Вася <vasya@example.ru>", "[Вася|vasya@example.ru]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Boxes(ParseAddressList(c.value)), c.boxes);
  }
  EXPECT_EQ(ParseIdList("<a@x> <b@y>,<c@z>\r\n\t<d@w>"),
            (std::vector<std::string>{"<a@x>", "<b@y>", "<c@z>", "<d@w>"}));
  EXPECT_TRUE(ParseIdList(" , ").empty());
}

const char kHeaderAnswer[] = R"({
  "id": "18c0ffee", "threadId": "18c0ffee", "labelIds": ["INBOX", "UNREAD"],
  "internalDate": "1700000000123",
  "payload": {"mimeType": "multipart/alternative", "filename": "", "headers": [
    {"name": "Message-ID", "value": "<m1@example.org>"},
    {"name": "Subject", "value": "First"},
    {"name": "From", "value": "\"Doe, John\" <john@example.org>"},
    {"name": "Cc", "value": "ann@example.org, Bob <bob@example.org>"},
    {"name": "Reply-To", "value": 5},
    {"name": "References", "value": "<r1@x> <r2@x>"},
    {"name": "In-Reply-To", "value": "<r2@x>"},
    {"name": "subject", "value": "lower case is another header"},
    {"name": "Subject", "value": "Second"}
  ]}
})";

TEST(GmailAnswers, MessageHeader) {
  auto msg = Decoded(new eMsgGetEmailHeader(1, "t", "18c0ffee"), kHeaderAnswer);
  ASSERT_EQ(msg->result, 0);
  const xEmail::eEmailHeader& h = msg->header;
  EXPECT_EQ(h.subject, "Second");
  EXPECT_EQ(h.message_id, "<m1@example.org>");
  EXPECT_EQ(Boxes(h.from), "[Doe, John|john@example.org]");
  EXPECT_TRUE(h.to.empty());
  EXPECT_TRUE(h.bcc.empty());
  ASSERT_EQ(h.cc.size(), 1u);
  EXPECT_EQ(h.cc[0].name, "Cc");
  EXPECT_EQ(Boxes(h.cc[0].addresses), "[|ann@example.org][Bob|bob@example.org]");
  EXPECT_EQ(h.references, (std::vector<std::string>{"<r1@x>", "<r2@x>"}));
  EXPECT_EQ(h.in_reply_to, (std::vector<std::string>{"<r2@x>"}));
  EXPECT_EQ(h.origDate, 1700000000);  // milliseconds read as seconds
  EXPECT_EQ(msg->messageId, "18c0ffee");
}

TEST(GmailAnswers, HeadersThatDoNotFit) {
  const char* misfits[] = {
      R"({"payload":{"headers":[]}})",                                  // no internalDate
      R"({"internalDate":1700000000123,"payload":{"headers":[]}})",     // a number
      R"({"internalDate":"17e11","payload":{"headers":[]}})",           // not decimal
      R"({"internalDate":"99999999999999999999","payload":{"headers":[]}})",
      R"({"internalDate":"1","payload":{}})",
      R"({"internalDate":"1","payload":{"headers":[{"value":"x"}]}})",  // no name
      R"({"internalDate":"1","payload":{"headers":[{"name":"To","value":["a@x"]}]}})",
      R"({"internalDate":"1","payload":{"headers":[{"name":"From"}]}})",
      R"(["internalDate"])",
  };
  for (const char* body : misfits) {
    SCOPED_TRACE(body);
    zvk_testing::ConsoleCapture console;
    auto msg = Decoded(new eMsgGetEmailHeader(1, "t", "m"), body);
    EXPECT_EQ(msg->result, -3);
    EXPECT_EQ(msg->header.subject, "");
    EXPECT_EQ(console.Count("nlohman exception: "), 1);
  }
}

// One part of a message resource.
std::string Part(const std::string& mime, const std::string& content,
                 const std::string& filename = "") {
  return R"({"mimeType":")" + mime + R"(","filename":")" + filename + R"(","body":{"size":)" +
         std::to_string(content.size()) +
         (content.empty() ? "" : R"(,"data":")" + B64(content) + "\"") + "}}";
}

std::string Multipart(const std::string& mime, const std::vector<std::string>& parts) {
  std::string list;
  for (const auto& p : parts) list += (list.empty() ? "" : ",") + p;
  return R"({"mimeType":")" + mime + R"(","filename":"","body":{"size":0},"parts":[)" + list + "]}";
}

std::string Message(const std::string& payload_part,
                    const std::string& date = "\"1700000000000\"") {
  // The payload carries the headers beside its own part fields.
  std::string payload = payload_part;
  payload.insert(1, R"("headers":[{"name":"Subject","value":"S"}],)");
  return R"({"id":"m","internalDate":)" + date + R"(,"payload":)" + payload + "}";
}

TEST(GmailAnswers, MessageBodies) {
  const std::string html = "<p>Hello, \xd0\x9c\xd0\xb8\xd1\x80</p>";
  const std::string plain = "Hello, plain";
  const struct {
    const char* name;
    std::string payload;
    std::string body;
  } cases[] = {
      {"single html", Part("text/html", html), html},
      {"single plain", Part("text/plain", plain), plain},
      {"alternative prefers html",
       Multipart("multipart/alternative", {Part("text/plain", plain), Part("text/html", html)}),
       html},
      {"first html wins",
       Multipart("multipart/alternative", {Part("text/html", html), Part("text/html", "<p>2</p>")}),
       html},
      {"nested html",
       Multipart("multipart/mixed",
                 {Multipart("multipart/related",
                            {Multipart("multipart/alternative",
                                       {Part("text/plain", plain), Part("text/html", html)}),
                             Part("image/png", "PNG")}),
                  Part("application/pdf", "%PDF")}),
       html},
      {"attached text file is no body",
       Multipart("multipart/mixed",
                 {Part("text/plain", plain), Part("text/plain", "file", "notes.txt")}),
       plain},
      {"attached html file is no body",
       Multipart("multipart/mixed", {Part("text/html", "<p>file</p>", "page.html")}), ""},
      {"last plain part when there is no html",
       Multipart("multipart/mixed", {Part("text/plain", "one"), Part("text/plain", "two")}), "two"},
      {"empty html part is skipped",
       Multipart("multipart/alternative", {Part("text/plain", plain), Part("text/html", "")}),
       plain},
      {"no text at all", Multipart("multipart/mixed", {Part("image/png", "PNG")}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvk_testing::ConsoleCapture console;
    auto email = Decoded(new eMsgGetEmail(1, "t", "m"), Message(c.payload));
    EXPECT_EQ(email->result, 0);
    EXPECT_EQ(email->bodyText, c.body);
    EXPECT_EQ(email->header.subject, "S");
    EXPECT_EQ(email->header.origDate, 1700000000);
    auto content = Decoded(new eMsgGetEmailContent(1, "t", "m"), Message(c.payload));
    EXPECT_EQ(content->result, 0);
    EXPECT_EQ(content->bodyText, c.body);
    EXPECT_EQ(console.file().size(), 0u);
  }
}

// A message answer is parsed with its "data" values decoded ahead (out of
// the text, before the tree is built): the same bodies, results and
// failures as a plain parse of the same text, whatever the answer holds
// around or inside those values.
TEST(GmailAnswers, BodiesDecodedAheadReadAsAPlainParse) {
  const std::string long_html = "<p>" + std::string(5000, 'x') + "\xd0\x9c</p>";
  const std::string data_text = B64("a body long enough to be decoded ahead");
  const auto with_data = [](const std::string& mime, const std::string& data) {
    return R"({"mimeType":")" + mime + R"(","filename":"","body":{"size":9,"data":)" + data +
           "}}";
  };
  const std::string cases[] = {
      Message(Part("text/html", long_html)),
      Message(Multipart("multipart/alternative",
                        {Part("text/plain", "short"), Part("text/html", long_html)})),
      Message(Multipart("multipart/mixed", {Part("text/plain", long_html),
                                            Part("text/plain", "attached file", "a.txt")})),
      // Padding, a lone last character, blanks around the colon.
      Message(with_data("text/html", "\"" + data_text + "==\"")),
      Message(with_data("text/html", "\"" + data_text + "A\"")),
      Message(R"({"mimeType":"text/html","filename":"","body":{"size":9,"data"  :
 ")" + data_text + "\"}}"),
      // Escapes inside the value, and a value that is no base64url: parsed
      // as it stands.
      Message(with_data("text/html", "\"" + data_text + R"(\u0041\/")")),
      Message(with_data("text/html", "\"" + data_text + "!*\"")),
      // A value that begins as an entry's name would, and one that names one.
      Message(with_data("text/html", R"("\u00000")")),
      Message(with_data("text/html", "\"\\u00001" + data_text + "\"")),
      // "data" as a value, inside a header's text, and under another part.
      Message(R"({"mimeType":"text/html","filename":"data","body":{"size":9,"data":")" +
              data_text + R"("},"x":{"data":")" + data_text + "\"}}"),
      R"({"id":"m","internalDate":"1","payload":{"headers":[{"name":"Subject","value":"\"data\":\")" +
          data_text + R"(\""}],"mimeType":"text/html","filename":"","body":{"size":9,"data":")" +
          data_text + "\"}}}",
      // Not JSON, cut inside a value, a number as the value.
      Message(with_data("text/html", "\"" + data_text)),
      Message(with_data("text/html", "7")),
      "{\"data\":\"" + data_text + "\"",
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body.substr(0, 200));
    zvk_testing::ConsoleCapture console;
    eJsonGetEmailAck plain;
    const bool plain_parsed = plain.Parse(body);
    eJsonGetEmailAck ahead;
    std::string text = body;
    EXPECT_EQ(ahead.ParseTaking(text), plain_parsed);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(ahead.body_text, plain.body_text);
    EXPECT_EQ(ahead.HeaderRead(), plain.HeaderRead());
    EXPECT_EQ(ahead.header.subject, plain.header.subject);
  }
  // The decoded text keeps the structure: a text with one value decoded
  // ahead reads as the same JSON with that value named.
  std::string text = R"({"a":"data","data" : ")" + data_text + R"(","b":[{"data":"AQID"}]})";
  std::vector<std::string> decoded;
  DecodeDataValues(text, decoded);
  EXPECT_EQ(text, R"({"a":"data","data" : "\u00000","b":[{"data":"AQID"}]})");
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0], "a body long enough to be decoded ahead");
}

// The decoder of the values taken ahead gives the library's bytes for every
// length of base64url, padded or not.
TEST(GmailAnswers, AheadDecoderMatchesTheLibrary) {
  std::string bytes;
  for (int length = 0; length < 200; ++length) {
    bytes.push_back(static_cast<char>(length * 37 + 11));
    const std::string encoded = xCrypt::Base64UrlEncodeNoPadding(bytes);
    for (const std::string& value :
         {encoded, xCrypt::Base64UrlEncode(bytes), encoded + "A", encoded.substr(0, encoded.size() / 2)}) {
      if (value.size() < 16) continue;
      std::string text = "{\"data\":\"" + value + "\"}";
      std::vector<std::string> decoded;
      DecodeDataValues(text, decoded);
      ASSERT_EQ(decoded.size(), 1u) << value;
      EXPECT_EQ(decoded[0], xCrypt::Base64UrlDecode(value)) << value;
      EXPECT_EQ(text, "{\"data\":\"\\u00000\"}");
    }
  }
}

TEST(GmailAnswers, BodiesThatDoNotFit) {
  const std::string html = "<p>x</p>";
  // A text part with a size but no data, after a plain part that gave a body.
  const std::string no_data = Multipart(
      "multipart/alternative",
      {Part("text/plain", "plain"), R"({"mimeType":"text/html","filename":"","body":{"size":5}})"});
  eJsonGetEmailAck ack;
  {
    zvk_testing::ConsoleCapture console;
    EXPECT_FALSE(ack.Parse(Message(no_data)));
    EXPECT_EQ(ack.body_text, "plain");
    EXPECT_TRUE(ack.HeaderRead());
  }
  const std::string misfits[] = {
      Message(no_data),
      Message(R"({"filename":"","body":{"size":1,"data":"YQ"}})"),               // no mimeType
      Message(R"({"mimeType":"text/html","body":{"size":1,"data":"YQ"}})"),      // no filename
      Message(R"({"mimeType":"multipart/mixed","filename":""})"),                // no parts
      Message(R"({"mimeType":"text/html","filename":"","body":{"size":"1","data":"YQ"}})"),
      R"({"id":"m","internalDate":"1"})",                                          // no payload
  };
  for (const std::string& body : misfits) {
    SCOPED_TRACE(body);
    zvk_testing::ConsoleCapture console;
    auto email = Decoded(new eMsgGetEmail(1, "t", "m"), body);
    EXPECT_EQ(email->result, -3);
    EXPECT_EQ(email->bodyText, "");
    auto content = Decoded(new eMsgGetEmailContent(1, "t", "m"), body);
    EXPECT_EQ(content->result, -3);
    EXPECT_EQ(content->bodyText, "");
  }

  // A header that does not fit fails the whole message but not its body.
  const std::string bad_header = Message(Part("text/html", html), "\"soon\"");
  zvk_testing::ConsoleCapture console;
  EXPECT_EQ(Decoded(new eMsgGetEmail(1, "t", "m"), bad_header)->result, -3);
  auto content = Decoded(new eMsgGetEmailContent(1, "t", "m"), bad_header);
  EXPECT_EQ(content->result, 0);
  EXPECT_EQ(content->bodyText, html);
  EXPECT_EQ(console.Count("nlohman exception: "), 2);
}

TEST(GmailAnswers, PartsDepthIsCapped) {
  const auto nested = [](int levels) {
    std::string open, close;
    for (int i = 1; i < levels; ++i) {
      open += R"({"mimeType":"multipart/mixed","filename":"","body":{"size":0},"parts":[)";
      close += "]}";
    }
    return Message(open + Part("text/html", "<p>deep</p>") + close);
  };
  zvk_testing::SettingScope<int> depth(g_partsDepthMax, 8);
  EXPECT_EQ(Decoded(new eMsgGetEmailContent(1, "t", "m"), nested(8))->bodyText, "<p>deep</p>");
  zvk_testing::ConsoleCapture console;
  auto deep = Decoded(new eMsgGetEmailContent(1, "t", "m"), nested(9));
  EXPECT_EQ(deep->result, -3);
  EXPECT_EQ(console.Count("nested deeper than 8 levels"), 1);
  // Very deep JSON parses without recursion and fails only at our cap.
  zvk_testing::SettingScope<int> default_depth(g_partsDepthMax, 32);
  EXPECT_EQ(Decoded(new eMsgGetEmailContent(1, "t", "m"), nested(20000))->result, -3);
}

// Nesting is refused past the setting's depth as the text is read, by the
// answer classes and by the count's own reader alike; a text 100,000 levels
// deep ends at the cap instead of being built up.
TEST(GmailAnswers, JsonNestingIsCapped) {
  // `levels` counts the answer object itself.
  const auto nested = [](const std::string& head, int levels) {
    return head + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  const std::string count_head = R"({"messagesTotal":7,"x":)";
  const std::string labels_head = R"({"labels":[{"id":"INBOX"}],"x":)";
  zvk_testing::SettingScope<int> depth(g_jsonDepthMax, 64);
  auto count = Decoded(new eMsgGetCount(1, "t", "INBOX"), nested(count_head, 64));
  EXPECT_EQ(count->result, 0);
  EXPECT_EQ(count->count, 7u);
  EXPECT_EQ(Decoded(new eMsgGetFolders(1, "t"), nested(labels_head, 64))->result, 0);
  zvk_testing::ConsoleCapture console;
  for (const int levels : {65, 100000}) {
    SCOPED_TRACE(levels);
    EXPECT_EQ(Decoded(new eMsgGetCount(1, "t", "INBOX"), nested(count_head, levels))->result, -3);
    auto folders = Decoded(new eMsgGetFolders(1, "t"), nested(labels_head, levels));
    EXPECT_EQ(folders->result, -3);
    EXPECT_TRUE(folders->folders.empty());
  }
  EXPECT_EQ(console.Count("JSON nested deeper than 64 levels"), 4);
}

TEST(GmailAnswers, Contacts) {
  const std::string body = R"({"connections":[
    {"resourceName":"people/1","names":[{"displayName":"Ann Smith"},{"displayName":"Other"}],
     "emailAddresses":[{"value":"ann@work.org","type":"work","formattedType":"Work"},
                       {"value":"ann@home.org","type":"home"},{"value":"ann@x.org"}],
     "phoneNumbers":[{"value":"(555) 010","canonicalForm":"+1555010","type":"mobile"},
                     {"value":"555 011","formattedType":"Home"},{}]},
    {"resourceName":"people/2","emailAddresses":[{"value":"only@mail.org"}]},
    {"resourceName":"people/3","addresses":[{"city":"Nowhere"}]},
    {"resourceName":"people/4","names":[],"phoneNumbers":[]}
  ],"totalPeople":4,"nextPageToken":"p2"})";
  auto msg = Decoded(new eMsgGetContactsList(1, "t"), body);
  ASSERT_EQ(msg->result, 0);
  ASSERT_EQ(msg->contacts.size(), 3u);
  EXPECT_EQ(msg->nextPageToken, "p2");
  const xEmail::eContact& ann = msg->contacts[0];
  EXPECT_EQ(ann.display_name, "Ann Smith");
  EXPECT_EQ(Boxes(ann.addresses), "[Work|ann@work.org][home|ann@home.org][|ann@x.org]");
  ASSERT_EQ(ann.phone_numbers.size(), 3u);
  EXPECT_EQ(ann.phone_numbers[0].name, "mobile");
  EXPECT_EQ(ann.phone_numbers[0].phonenumber, "+1555010");
  EXPECT_EQ(ann.phone_numbers[1].name, "Home");
  EXPECT_EQ(ann.phone_numbers[1].phonenumber, "555 011");
  EXPECT_EQ(ann.phone_numbers[2].phonenumber, "");
  EXPECT_EQ(msg->contacts[1].display_name, "");
  EXPECT_EQ(Boxes(msg->contacts[1].addresses), "[|only@mail.org]");
  EXPECT_TRUE(msg->contacts[1].phone_numbers.empty());
  EXPECT_EQ(msg->contacts[2].display_name, "");
  EXPECT_TRUE(msg->contacts[2].addresses.empty());

  EXPECT_EQ(Decoded(new eMsgGetContactsList(1, "t"), "{}")->contacts.size(), 0u);
  EXPECT_EQ(Decoded(new eMsgGetContactsList(1, "t"), "{}")->nextPageToken, "");
  for (const char* misfit : {R"({"connections":[{"emailAddresses":[{"type":"work"}]}]})",
                             R"({"connections":[{"names":[{"givenName":"A"}]}]})",
                             R"({"connections":[{"names":[]}, 5]})",
                             R"({"connections":[{"phoneNumbers":[{"value":555}]}]})", "null"}) {
    SCOPED_TRACE(misfit);
    zvk_testing::ConsoleCapture console;
    auto failed = Decoded(new eMsgGetContactsList(1, "t"), misfit);
    EXPECT_EQ(failed->result, -3);
    EXPECT_TRUE(failed->contacts.empty());
  }
}

TEST(GmailAnswers, SearchPages) {
  eJsonGetEmailDescsAck page;
  ASSERT_TRUE(
      page.Parse(R"({"messages":[{"id":"a","threadId":"t"},{"id":"b"}],"nextPageToken":"n2"})"));
  ASSERT_EQ(page.descs.size(), 2u);
  EXPECT_EQ(page.descs[0].id, "a");
  EXPECT_EQ(page.next_page_token, "n2");
  eJsonGetEmailDescsAck empty;
  ASSERT_TRUE(empty.Parse(R"({"resultSizeEstimate":0})"));
  EXPECT_TRUE(empty.descs.empty());
  zvk_testing::ConsoleCapture console;
  eJsonGetEmailDescsAck bad;
  EXPECT_FALSE(bad.Parse(R"({"messages":[{"id":"a"},{"threadId":"t"}]})"));
  EXPECT_FALSE(eJsonGetEmailDescsAck().Parse(R"({"nextPageToken":1})"));
}

TEST(GmailAnswers, TokenAnswers) {
  eJsonTokenInfoAck info;
  ASSERT_TRUE(info.Parse(R"({"email":"a@b.c","scope":"x y"})"));
  EXPECT_EQ(info.ToString(), "email/a@b.c scopes/x y");
  EXPECT_EQ(eJsonFoldersAck().ToString(), "");
  eJsonTokenRefreshAck refresh;
  ASSERT_TRUE(refresh.Parse(R"({"access_token":"a","expires_in":-5})"));
  EXPECT_EQ(refresh.expires_in, 0u);  // a negative lifetime expires at once
  ASSERT_TRUE(refresh.Parse(R"({"access_token":"a","expires_in":1e300})"));
  EXPECT_EQ(refresh.expires_in, UINT64_MAX);
  auto msg = Decoded(new eMsgAuth(1, "c", true, "i", "s", "r"),
                     R"({"access_token":"a","expires_in":1e300})");
  EXPECT_EQ(msg->expiry, UINT64_MAX);  // never wraps round to the past
}

}  // namespace
}  // namespace xEmailGSuite
