#include "zvk_email_ms_graph/ms_graph_json.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zvk_email_ms_graph/ms_graph_msg.h"
#include "testing/child_process.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"

namespace xEmailMSGraph {
namespace {

// Runs a Python program and gives what it printed; fails the test when it
// does not end with status 0.
std::string RunPython(const std::string& program) {
  zvk_testing::TempDir dir;
  EXPECT_TRUE(zvk_testing::WriteFile(dir.Path("run.py"), program));
  zvk_testing::ChildProcess python;
  EXPECT_TRUE(python.Start({"python3", dir.Path("run.py")}, dir.Path("out.txt")));
  EXPECT_EQ(python.Wait(60), 0) << python.Output();
  return python.Output();
}

std::string CorpusDir(const char* name) {
  const char* root = std::getenv("ZVK_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/fuzz/corpus/" + name;
}

// Python's verdict on a file: json.loads of its UTF-8 text, held to what
// JSON can carry: without the NaN and Infinity words, without numbers beyond
// a double (which it reads as infinite, and our reader refuses) and without
// unpaired surrogates (which it accepts and which are not Unicode text).
constexpr const char* kPythonVerdicts = R"(
import json, math, os, sys
sys.set_int_max_str_digits(0)
def constant(word):
    raise ValueError(word)
def finite(text):
    value = float(text)
    if math.isinf(value):
        raise ValueError(text)
    return value
def valid(data):
    try:
        value = json.loads(data.decode('utf-8'), parse_constant=constant, parse_float=finite)
        json.dumps(value, ensure_ascii=False).encode('utf-8')
        return True
    except (ValueError, UnicodeError, RecursionError):
        return False
for folder in sys.argv[1:] if len(sys.argv) > 1 else FOLDERS:
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), 'rb') as f:
            print(name, 1 if valid(f.read()) else 0)
)";

TEST(GraphJsonParse, ValidityAgreesWithPythonOverTheSeedsAndEdgeTexts) {
  zvk_testing::TempDir extra;
  const std::vector<std::string> texts = {
      "",
      " ",
      "{}",
      "[]",
      "null",
      "true",
      "-0",
      "1e400",
      "-1e-400",
      "1.",
      ".5",
      "+1",
      "0x10",
      "[1,]",
      "{\"a\":}",
      "{\"a\" 1}",
      "{,}",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\uD834\\uDD1E\"",
      "\"\\uDD1E\"",
      "\"a\x7f\"",
      "\"\x01\"",
      "1 2",
      "[1]\n\r\t ",
      "\f[1]",
      "nul",
      "[\"\xe2\x82\"]",
      "\"\xf4\x90\x80\x80\"",
      "\"\xef\xbf\xbf\"",
      std::string("[\0]", 3), std::string("[]\0", 3), std::string("1\0 2", 4),
      std::string("\"a\0\"", 4),
      "{\"a\":1,\"a\":2}",
      std::string(63, '[') + std::string(63, ']'),
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(zvk_testing::WriteFile(extra.Path("case" + std::to_string(100 + i)), texts[i]));
  }
  std::vector<std::string> folders = {CorpusDir("ms_graph_json"), extra.path()};
  std::string program = std::string("FOLDERS = ") + "['" + folders[0] + "', '" + folders[1] +
                        "']\n" + kPythonVerdicts;
  const std::string verdicts = RunPython(program);

  size_t checked = 0;
  size_t line_start = 0;
  for (const std::string& folder : folders) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const size_t end = verdicts.find('\n', line_start);
      ASSERT_NE(end, std::string::npos) << "no verdict for " << name;
      const std::string line = verdicts.substr(line_start, end - line_start);
      line_start = end + 1;
      ASSERT_EQ(line.substr(0, name.size()), name);
      const bool python_valid = line.back() == '1';
      nlohmann::json value;
      std::string why;
      const bool ours = ParseJson(zvk_testing::ReadFile(folder + "/" + name), value, &why);
      EXPECT_EQ(ours, python_valid) << folder << "/" << name << ": " << why;
      ++checked;
    }
  }
  EXPECT_GT(checked, texts.size());
}

TEST(GraphJsonParse, NestingIsCappedBySetting) {
  zvk_testing::SettingScope<int> depth(g_jsonDepthMax, 3);
  nlohmann::json value;
  EXPECT_TRUE(ParseJson("[[{\"a\":1}]]", value));
  EXPECT_FALSE(ParseJson("[[{\"a\":[1]}]]", value));
  std::string why;
  EXPECT_FALSE(ParseJson("[[[[[[[[[[", value, &why));
  EXPECT_NE(why.find("deeper than 3"), std::string::npos) << why;
  // The readers report it like any other failure.
  zvk_testing::ConsoleCapture console;
  eJsonSearchAck ack;
  EXPECT_FALSE(ack.Read("{\"value\":[[[[1]]]]}"));
  EXPECT_TRUE(console.FileHas("nlohman exception: JSON nested deeper than 3 levels"));
}

TEST(GraphJsonRead, EmptyTextLeavesTheReaderEmptyAndGivesItsValidity) {
  EXPECT_TRUE(eJsonGetEmailAck().Read(""));
  EXPECT_TRUE(eJsonSearchAck().Read(""));
  EXPECT_TRUE(eJsonGetContactsListAck().Read(""));
  EXPECT_FALSE(eJsonFoldersAck().Read(""));
  EXPECT_FALSE(eJsonGetTokenAck().Read(""));
  EXPECT_FALSE(eJsonGetUserAck().Read(""));
  // An answer that must carry an object does not accept it.
  zvk_testing::ConsoleCapture console;
  EXPECT_FALSE(eJsonSearchAck().ReadObject(""));
  EXPECT_FALSE(eJsonSearchAck().ReadObject("[]"));
  EXPECT_TRUE(eJsonSearchAck().ReadObject("{}"));
}

TEST(GraphJsonRead, MessageAnswer) {
  eJsonGetEmailAck ack;
  ASSERT_TRUE(ack.Read(zvk_testing::ReadFile(CorpusDir("ms_graph_json") + "/message.json")));
  EXPECT_EQ(ack.email_id, "AAMk=");
  const xEmail::eEmailHeader& h = ack.email_header;
  EXPECT_EQ(h.subject, "Hi \xc3\xa9\xe4\xb8\xad");
  EXPECT_EQ(h.message_id, "<a@b>");
  EXPECT_EQ(h.origDate, 1709251199);  // 2024-02-29T23:59:59Z
  ASSERT_EQ(h.from.size(), 1u);
  EXPECT_EQ(h.from[0].name, "Ann");
  EXPECT_EQ(h.from[0].address, "ann@example.com");
  ASSERT_EQ(h.to.size(), 1u);
  EXPECT_EQ(h.to[0].name, "");
  ASSERT_EQ(h.to[0].addresses.size(), 2u);
  EXPECT_EQ(h.to[0].addresses[1].name, "");
  EXPECT_EQ(h.to[0].addresses[1].address, "carol@example.com");
  EXPECT_TRUE(h.cc.empty());  // an empty array gives no group
  ASSERT_EQ(h.bcc.size(), 1u);
  EXPECT_EQ(h.bcc[0].addresses.size(), 1u);
  EXPECT_TRUE(h.references.empty());
  EXPECT_TRUE(h.in_reply_to.empty());
  EXPECT_EQ(ack.email_content, "<p>x</p>");
}

TEST(GraphJsonRead, WrongTypesAndShapesFailTheRead) {
  struct Case {
    const char* text;
    const char* warning;
  } cases[] = {
      {"{\"subject\":null}", "type must be string, but is null"},
      {"{\"subject\":5}", "type must be string, but is number"},
      {"{\"body\":{\"content\":[]}}", "type must be string, but is array"},
      {"{\"from\":{\"emailAddress\":{\"address\":true}}}", "type must be string, but is boolean"},
      {"[1]", "type must be object, but is array"},
      {"\"text\"", "type must be object, but is string"},
      {"{\"a\":1} x", "nlohman exception: [json.exception.parse_error.101]"},
  };
  for (const Case& c : cases) {
    zvk_testing::ConsoleCapture console;
    eJsonGetEmailAck ack;
    EXPECT_FALSE(ack.Read(c.text)) << c.text;
    EXPECT_TRUE(console.FileHas(c.warning)) << c.text << "\n" << console.FileText();
    EXPECT_FALSE(ack.Decoded());
  }
  // Null and an empty array have nothing to read.
  EXPECT_TRUE(eJsonGetEmailAck().Read("null"));
  EXPECT_TRUE(eJsonGetEmailAck().Read("[]"));
  // What was read before the failure stays.
  zvk_testing::ConsoleCapture console;
  eJsonGetEmailAck ack;
  EXPECT_FALSE(ack.Read("{\"id\":\"m1\",\"subject\":null}"));
  EXPECT_EQ(ack.email_id, "m1");
}

TEST(GraphJsonRead, CreatedDateTimeIsUtcWhateverTheLocalZone) {
  const char* old = std::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", "Pacific/Chatham", 1);
  tzset();
  eJsonGetEmailAck ack;
  EXPECT_TRUE(ack.Read("{\"createdDateTime\":\"1970-01-02T00:00:00Z\"}"));
  EXPECT_EQ(ack.email_header.origDate, 86400);
  if (old != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  struct Case {
    const char* text;
    int64_t time;
  } cases[] = {
      {"2000-02-29T12:00:00Z", 951825600}, {"2038-01-19T03:14:08Z", 2147483648},
      {"1969-12-31T23:59:59Z", -1},        {"2023-02-29T00:00:00Z", 0},
      {"2024-13-01T00:00:00Z", 0},         {"2024-01-01T24:00:00Z", 0},
      {"2024-01-01T00:00:00", 0},          {"2024-01-01T00:00:00.123Z", 0},
      {"2024-01-01 00:00:00Z", 0},         {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseGraphTime(c.text), c.time) << c.text;
}

// Folder ids with control characters are left out (and logged), never
// handed to the host raw.
TEST(GraphJsonRead, FolderIdsWithControlCharactersAreLeftOut) {
  zvk_testing::ConsoleCapture console;
  eJsonFoldersAck folders;
  EXPECT_TRUE(folders.Read(
      R"({"value":[{"id":"AAMk="},{"id":"a\u0000b"},{"id":"x\r\ny"},{"id":"c1\u009f"},)"
      R"({"id":"AQMk"}]})"));
  ASSERT_EQ(folders.folders.size(), 2u);
  EXPECT_EQ(folders.folders[0]->name, "AAMk=");
  EXPECT_EQ(folders.folders[1]->name, "AQMk");
  EXPECT_EQ(console.Count("[EMAIL][FOLDER] graph folder name refused (control character): "), 3);
  EXPECT_TRUE(console.FileHas("a\\x00b"));
}

TEST(GraphJsonRead, FolderAndSearchPages) {
  eJsonFoldersAck folders;
  EXPECT_TRUE(
      folders.Read(zvk_testing::ReadFile(CorpusDir("ms_graph_json") + "/folders_page.json")));
  ASSERT_EQ(folders.folders.size(), 2u);  // the element without "id" and the number are skipped
  EXPECT_EQ(folders.folders[0]->name, "AAMkAGI2TAAA=");
  EXPECT_EQ(folders.folders[1]->name, "AQMkADAwAT-_");
  EXPECT_EQ(folders.next_link, "https://graph.microsoft.com/v1.0/me/mailFolders?%24skip=10");
  EXPECT_EQ(folders.ToString(),
            "folders/size/2, items/(name/AAMkAGI2TAAA=, name/AQMkADAwAT-_), next_link/"
            "https://graph.microsoft.com/v1.0/me/mailFolders?%24skip=10");

  // A page without folders reads, but is not valid.
  eJsonFoldersAck empty;
  EXPECT_FALSE(empty.Read("{\"value\":[]}"));
  EXPECT_TRUE(empty.Decoded());

  eJsonSearchAck search;
  EXPECT_TRUE(search.Read(zvk_testing::ReadFile(CorpusDir("ms_graph_json") + "/search_page.json")));
  ASSERT_EQ(search.email_descs.size(), 2u);
  EXPECT_EQ(search.email_descs[0].id, "AAMkADM1Mz=");
  EXPECT_EQ(search.email_descs[0].flags, 0u);
  EXPECT_NE(search.next_link.find("skiptoken=X1"), std::string::npos);
}

TEST(GraphJsonRead, ContactsAnswer) {
  eJsonGetContactsListAck ack;
  ASSERT_TRUE(ack.Read(zvk_testing::ReadFile(CorpusDir("ms_graph_json") + "/contacts.json")));
  ASSERT_EQ(ack.contacts.size(), 2u);
  EXPECT_EQ(ack.contacts[0].display_name, "A");
  ASSERT_EQ(ack.contacts[0].addresses.size(), 2u);
  EXPECT_EQ(ack.contacts[0].addresses[1].address, "a2@x");
  ASSERT_EQ(ack.contacts[0].phone_numbers.size(), 1u);
  EXPECT_EQ(ack.contacts[0].phone_numbers[0].name, "");
  EXPECT_EQ(ack.contacts[0].phone_numbers[0].phonenumber, "+1 555");
  EXPECT_EQ(ack.contacts[1].addresses.size(), 0u);
  EXPECT_EQ(ack.next_link, "https://graph.microsoft.com/v1.0/me/contacts?$skip=10");
  // Every member of an address must be a string.
  zvk_testing::ConsoleCapture console;
  EXPECT_FALSE(eJsonGetContactsListAck().Read(
      "{\"value\":[{\"emailAddresses\":[{\"address\":\"a@x\",\"type\":1}]}]}"));
}

TEST(GraphJsonRead, TokenAndUserAnswers) {
  struct Case {
    const char* text;
    bool valid;
    uint64_t expires_in;
  } cases[] = {
      {"{\"token_type\":\"Bearer\",\"scope\":\"s\",\"expires_in\":3599,\"access_token\":\"a\","
       "\"refresh_token\":\"r\"}",
       true, 3599},
      {"{\"token_type\":\"Bearer\",\"scope\":\"s\",\"expires_in\":3599.9,\"access_token\":\"a\","
       "\"refresh_token\":\"r\"}",
       true, 3599},
      {"{\"token_type\":\"Bearer\",\"scope\":\"s\",\"expires_in\":0,\"access_token\":\"a\","
       "\"refresh_token\":\"r\"}",
       false, 0},
      {"{\"token_type\":\"Bearer\",\"scope\":\"s\",\"expires_in\":3599,\"access_token\":\"a\"}",
       false, 3599},
      {"{\"token_type\":\"Bearer\",\"scope\":\"s\",\"expires_in\":-5,\"access_token\":\"a\","
       "\"refresh_token\":\"r\"}",
       false, 0},
      {"{\"expires_in\":\"3599\"}", false, 0},
      {"[1]", false, 0},
  };
  for (const Case& c : cases) {
    zvk_testing::ConsoleCapture console;
    eJsonGetTokenAck ack;
    EXPECT_EQ(ack.Read(c.text), c.valid) << c.text;
    EXPECT_EQ(ack.expires_in, c.expires_in) << c.text;
  }
  eJsonRefreshTokenAck refresh;
  ASSERT_TRUE(refresh.Read(zvk_testing::ReadFile(CorpusDir("ms_graph_json") + "/token.json")));
  EXPECT_EQ(refresh.access_token, "eyJ0eXAi.abc");
  EXPECT_EQ(refresh.scopes, "Mail.Read Mail.Send");
  EXPECT_EQ(refresh.ToString(),
            "token_type/Bearer, scopes/Mail.Read Mail.Send, expires_in/3599, "
            "access_token/***(size/12), refresh_token/***(size/14)");

  eJsonGetUserAck user;
  EXPECT_TRUE(user.Read("{\"userPrincipalName\":\"ann@contoso.com\"}"));
  EXPECT_EQ(user.ToString(), "userPrincipalName/ann@contoso.com");
  EXPECT_FALSE(eJsonGetUserAck().Read("{\"mail\":\"ann@contoso.com\"}"));
}

xEmail::eEmailMessage FullMessage() {
  xEmail::eEmailMessage m;
  m.from = xEmail::eEmailBox("Ann \"A\" \xc3\x84", "ann@example.com");
  m.to = {xEmail::eEmailBox("Bob", "bob@example.com"), xEmail::eEmailBox("", "c@example.com")};
  m.bcc = {xEmail::eEmailBox("D", "d@example.com")};
  m.header_properties = {xEmail::eHeaderProperty("x-quorvexlink", "zvk://abc/\\def")};
  m.subject = "Line\nbreak\t\x01 \xe2\x82\xac \xf0\x9f\x98\x80 </script>";
  m.text = "<p>Hello</p>";
  m.is_html = true;
  m.priority = xEmail::PRIORITY_LOW;
  xEmail::eInlineAttach logo;
  logo.name = "logo.png";
  logo.attach = "iVBORw0KGgo=";
  logo.contentId = "logo@zvk";
  logo.size = 4000000000u;
  m.attaches = {logo};
  return m;
}

TEST(GraphJsonWrite, SendBodyEqualsPythonsSortedCompactDump) {
  const std::string ours = eJsonSend(FullMessage()).Write();
  const std::string ascii_ours = [] {
    xEmail::eEmailMessage m;
    m.from = xEmail::eEmailBox("", "");
    m.subject = "plain";
    m.text = "t";
    m.priority = static_cast<xEmail::ePriority>(7);
    return eJsonSend(m).Write();
  }();
  // The same objects built in Python. The first holds non-ASCII text, which
  // is written as UTF-8 (ensure_ascii=False); the second is plain ASCII and
  // is compared with Python's default dump as it stands.
  const std::string program = R"PY(
import json, sys
box = lambda name, address: {"emailAddress": {"address": address, "name": name}}
full = {
  "saveToSentItems": "true",
  "message": {
    "subject": "Line\nbreak\t\x01 \u20ac \U0001F600 </script>",
    "body": {"contentType": "HTML", "content": "<p>Hello</p>"},
    "from": box("Ann \"A\" \u00c4", "ann@example.com"),
    "importance": "Low",
    "toRecipients": [box("Bob", "bob@example.com"), box("", "c@example.com")],
    "bccRecipients": [box("D", "d@example.com")],
    "internetMessageHeaders": [{"name": "x-quorvexlink", "value": "zvk://abc/\\def"}],
    "hasAttachments": "true",
    "attachments": [{"@odata.type": "#microsoft.graph.fileAttachment",
                     "contentBytes": "iVBORw0KGgo=", "contentId": "logo@zvk",
                     "contentType": "image/png", "isInline": "true", "name": "logo.png",
                     "size": 4000000000}],
  },
}
plain = {"saveToSentItems": "true", "message": {
  "subject": "plain", "body": {"contentType": "Text", "content": "t"},
  "from": box("", ""), "importance": "Normal", "hasAttachments": "false"}}
out = sys.stdout.buffer
out.write(json.dumps(full, sort_keys=True, separators=(',', ':'), ensure_ascii=False).encode('utf-8'))
out.write(b'\n')
out.write(json.dumps(plain, sort_keys=True, separators=(',', ':')).encode('utf-8'))
out.write(b'\n')
)PY";
  const std::string python = RunPython(program);
  EXPECT_EQ(python, ours + "\n" + ascii_ours + "\n");
  EXPECT_NE(ours.find("\"hasAttachments\":\"true\""), std::string::npos);
  EXPECT_EQ(ascii_ours.find("ccRecipients"), std::string::npos);
  EXPECT_EQ(ascii_ours.find("attachments\""), std::string::npos);
}

TEST(GraphJsonWrite, MembersInByteOrderAndPriorityNames) {
  const std::string body = eJsonSend(FullMessage()).Write();
  std::vector<std::string> order = {
      "attachments", "bccRecipients",          "body",    "from",        "hasAttachments",
      "importance",  "internetMessageHeaders", "subject", "toRecipients"};
  size_t at = 0;
  for (const std::string& name : order) {
    const size_t next = body.find("\"" + name + "\":", at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }
  EXPECT_LT(body.find("\"message\":"), body.find("\"saveToSentItems\":"));

  struct Case {
    int priority;
    const char* importance;
  } cases[] = {{0, "High"}, {1, "Normal"}, {2, "Low"}, {7, "Normal"}, {-1, "Normal"}};
  for (const Case& c : cases) {
    xEmail::eEmailMessage m;
    m.priority = static_cast<xEmail::ePriority>(c.priority);
    EXPECT_NE(eJsonSend(m).Write().find(std::string("\"importance\":\"") + c.importance + "\""),
              std::string::npos)
        << c.priority;
  }
}

TEST(GraphJsonWrite, TextThatIsNotUtf8GivesAnEmptyBodyAndAWarning) {
  zvk_testing::ConsoleCapture console;
  xEmail::eEmailMessage m;
  m.subject = "bad \xc3\x28";
  EXPECT_EQ(eJsonSend(m).Write(), "");
  EXPECT_TRUE(console.FileHas("nlohman exception: [json.exception.type_error.316]"));
}

}  // namespace
}  // namespace xEmailMSGraph
