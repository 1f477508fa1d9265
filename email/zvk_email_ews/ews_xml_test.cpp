// The SOAP writer and the answer reader. Written documents are read back
// with libxml2, so escaping is checked by a parser we did not write.
#include "zvk_email_ews/ews_xml.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "zvk_email_ews/ews_credentials.h"
#include "zvk_email_ews/ews_msgs.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"

namespace xEmailEWS {
namespace {

// "name[attr=value,...]{text}" for every element in document order, with
// the depth as leading spaces; empty when libxml2 rejects the text.
std::string Outline(const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  if (doc == nullptr) return std::string();
  std::string out;
  auto walk = [&](auto&& self, xmlNodePtr node, int depth) -> void {
    for (; node != nullptr; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      out += std::string(depth, ' ');
      if (node->ns != nullptr && node->ns->prefix != nullptr) {
        out += reinterpret_cast<const char*>(node->ns->prefix);
        out += ':';
      }
      out += reinterpret_cast<const char*>(node->name);
      for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
        out += std::string("[") + reinterpret_cast<const char*>(a->name) + "=" +
               reinterpret_cast<const char*>(value) + "]";
        xmlFree(value);
      }
      if (node->children != nullptr && node->children->type == XML_TEXT_NODE) {
        out += std::string("{") + reinterpret_cast<const char*>(node->children->content) + "}";
      }
      out += "\n";
      self(self, node->children, depth + 1);
    }
  };
  walk(walk, xmlDocGetRootElement(doc), 0);
  xmlFreeDoc(doc);
  return out;
}

class eFailingBody : public eXmlToServer {
 public:
  bool IsValid() const override { return true; }
  std::string ToString() const override { return std::string(); }
  bool WriteBody(eXmlElement&) override { return false; }
};

TEST(EwsXml, EnvelopeAndFindFolderAndConvertId) {
  eXmlFolders root("");
  const std::string soap = SoapEnvelopeWrite(root);
  EXPECT_EQ(soap.find("<?xml"), std::string::npos);
  EXPECT_EQ(soap.find('\n'), std::string::npos);
  EXPECT_EQ(soap.rfind("<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                       "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:m=",
                       0),
            0u);
  EXPECT_EQ(Outline(soap),
            "soap:Envelope\n"
            " soap:Header\n"
            "  t:RequestServerVersion[Version=Exchange2013_SP1]\n"
            " soap:Body\n"
            "  m:FindFolder[Traversal=Shallow]\n"
            "   m:FolderShape\n"
            "    t:BaseShape{Default}\n"
            "   m:ParentFolderIds\n"
            "    t:DistinguishedFolderId[Id=msgfolderroot]\n");
  EXPECT_EQ(root.ToString(), "folderId/msgfolderroot");

  eXmlFolders opaque("AAMkAD=");
  EXPECT_NE(SoapEnvelopeWrite(opaque).find("<t:FolderId Id=\"AAMkAD=\"/>"), std::string::npos);

  eXmlConvertId convert("id&\"1");
  EXPECT_NE(Outline(SoapEnvelopeWrite(convert))
                .find("  m:ConvertId[DestinationFormat=OwaId]\n   m:SourceIds\n"
                      "    t:AlternateId[Format=EwsId][Id=id&\"1][Mailbox=" +
                      std::string(eXmlConvertId::kPlaceholderMailbox) + "]\n"),
            std::string::npos);

  eFailingBody failing;
  EXPECT_EQ(SoapEnvelopeWrite(failing), "");
}

TEST(EwsXml, EscapingKeepsEveryAllowedCharacter) {
  struct eCase {
    std::string in;
    std::string text;       // as a reader sees it in an element
    std::string attribute;  // as a reader sees it in an attribute
  };
  const eCase cases[] = {
      {"<&>\"'", "<&>\"'", "<&>\"'"},
      {"]]>", "]]>", "]]>"},
      {"a\tb\nc\rd", "a\tb\nc\rd", "a\tb\nc\rd"},
      {"\x01\x08\x0b\x0c\x1f\x7f", "\x7f", "\x7f"},
      {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // broken, overlong, surrogate, U+FFFE, beyond U+10FFFF, truncated
      {"a\xC3(b\xC0\xAF" "c\xED\xA0\x80" "d\xEF\xBF\xBE" "e\xF4\x90\x80\x80" "f\xE2\x82", "a(bcdef",
       "a(bcdef"},
  };
  for (const eCase& c : cases) {
    std::string xml = "<r a=\"";
    AppendEscaped(xml, c.in, true);
    xml += "\">";
    AppendEscaped(xml, c.in, false);
    xml += "</r>";
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", 0);
    ASSERT_NE(doc, nullptr) << xml;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlChar* text = xmlNodeGetContent(root);
    xmlChar* attribute = xmlGetProp(root, reinterpret_cast<const xmlChar*>("a"));
    EXPECT_EQ(reinterpret_cast<const char*>(text), c.text) << xml;
    EXPECT_EQ(reinterpret_cast<const char*>(attribute), c.attribute) << xml;
    xmlFree(text);
    xmlFree(attribute);
    xmlFreeDoc(doc);
  }
}

TEST(EwsXml, SendEmailBody) {
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("", "me@example.test");
  message.bcc.emplace_back("B", "b@example.test");
  eXmlSendEmail request(message);
  EXPECT_EQ(Outline(SoapEnvelopeWrite(request)).substr(Outline(SoapEnvelopeWrite(request)).find("  m:CreateItem")),
            "  m:CreateItem[MessageDisposition=SendAndSaveCopy]\n"
            "   m:SavedItemFolderId\n"
            "    t:DistinguishedFolderId[Id=sentitems]\n"
            "   m:Items\n"
            "    t:Message\n"
            "     t:Subject\n"
            "     t:Body[BodyType=Text]\n"
            "     t:BccRecipients\n"
            "      t:Mailbox\n"
            "       t:Name{B}\n"
            "       t:EmailAddress{b@example.test}\n"
            "     t:From\n"
            "      t:Mailbox\n"
            "       t:EmailAddress{me@example.test}\n");
}

std::string Envelope(const std::string& message) {
  return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<m:R xmlns:m=\"m\" xmlns:t=\"t\"><m:Ms>" +
         message + "</m:Ms></m:R></s:Body></s:Envelope>";
}

TEST(EwsXml, ResultLevels) {
  struct eCase {
    std::string body;
    bool succeeded;
    int level;
  };
  const eCase cases[] = {
      {Envelope("<m:M ResponseClass=\"Success\"/>"), true, 3},
      {"\xEF\xBB\xBF" + Envelope("<m:M ResponseClass=\"Success\"/>"), true, 3},
      {Envelope("<m:M ResponseClass=\"Warning\"/>"), true, 2},
      {Envelope("<m:M ResponseClass=\"success\"/>"), false, 0},
      {Envelope("<m:M ResponseClass=\"Error\"><m:ResponseCode>ErrorAccessDenied</m:ResponseCode></m:M>"),
       false, 1},
      {Envelope("<m:M ResponseClass=\"Error\"><m:ResponseCode>ErrorItemNotFound</m:ResponseCode></m:M>"),
       false, 0},
      {Envelope("<m:M ResponseClass=\"Error\"/>"), false, 0},
      {Envelope("<m:M/>"), false, 0},
      {Envelope(""), false, 0},
      {"<s:Envelope><s:Body><s:Fault><faultcode>x</faultcode></s:Fault></s:Body></s:Envelope>",
       false, 0},
      {"<S:Envelope><S:Body><a><b><c ResponseClass=\"Success\"/></b></a></S:Body></S:Envelope>",
       false, 0},
      {"  \n<?xml version=\"1.0\"?>\n<s:Envelope>\n <s:Body>\n  <a>\n   <b>\n    <c ResponseClass=\"Success\"/>"
       "</b></a></s:Body></s:Envelope>",
       true, 3},
  };
  for (const eCase& c : cases) {
    eXmlResult result;
    result.level = 9;
    EXPECT_EQ(result.Parse(c.body), c.succeeded) << c.body;
    EXPECT_EQ(result.level, c.level) << c.body;
  }
  eXmlResult empty;
  empty.level = 9;
  EXPECT_FALSE(empty.Parse(""));
  EXPECT_EQ(empty.level, 9);  // not touched
}

TEST(EwsXml, UnreadableAnswersWarnOnce) {
  zvk_testing::SettingScope<int> depth(g_answerMaxDepth, 50);
  zvk_testing::SettingScope<int> size(g_answerMaxSize, 4096);
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<a>";
  const std::string cases[] = {
      "plain text answer",
      Envelope("<m:M ResponseClass=\"Success\">"),  // truncated
      deep,
      std::string(5000, ' ') + Envelope("<m:M ResponseClass=\"Success\"/>"),
  };
  for (const std::string& body : cases) {
    zvk_testing::ConsoleCapture console;
    eXmlResult result;
    EXPECT_FALSE(result.Parse(body));
    EXPECT_EQ(result.level, 0);
    EXPECT_EQ(console.lines().size(), 1u) << body.substr(0, 80);
    EXPECT_TRUE(console.FileHas("(stdafx, 11)")) << body.substr(0, 80);
  }
  // Depth counting ignores markup in comments, CDATA and attribute values.
  std::string shallow = Envelope("<m:M ResponseClass=\"Success\" x=\"<a><a><a>\"/>") + "<!--";
  for (int i = 0; i < 60; ++i) shallow += "<a>";
  shallow += "-->";
  eXmlResult result;
  EXPECT_TRUE(result.Parse(shallow));
}

// Folder ids with control characters are left out (and logged), never
// handed to the host raw.
TEST(EwsXml, FolderIdsWithControlCharactersAreLeftOut) {
  zvk_testing::ConsoleCapture console;
  std::string list;
  for (const char* id : {"f1", "a&#9;b", "x&#13;&#10;y", "c1&#x85;", "f2"}) {
    list += std::string("<t:Folder><t:FolderId Id=\"") + id + "\"/></t:Folder>";
  }
  eXmlFoldersAck folders;
  EXPECT_TRUE(folders.Parse(Envelope(
      "<m:M ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:RootFolder>"
      "<t:Folders>" + list + "</t:Folders></m:RootFolder></m:M>")));
  ASSERT_EQ(folders.folders.size(), 2u);
  EXPECT_EQ(folders.folders[0]->name, "f1");
  EXPECT_EQ(folders.folders[1]->name, "f2");
  EXPECT_EQ(console.Count("[EMAIL][FOLDER] ews folder name refused (control character): "), 3);
  EXPECT_TRUE(console.FileHas("x\\x0D\\x0Ay"));
}

TEST(EwsXml, FolderListAndConvertIdAnswers) {
  eXmlFoldersAck folders;
  EXPECT_TRUE(folders.Parse(Envelope(
      "<m:M ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:RootFolder>"
      "<t:Folders><t:SearchFolder><t:FolderId Id=\"s\"/></t:SearchFolder>"
      "<t:Folder><t:FolderId Id=\"f1\"/><t:DisplayName>Sent Items</t:DisplayName></t:Folder>"
      "<t:Folder><t:DisplayName>x</t:DisplayName></t:Folder></t:Folders></m:RootFolder></m:M>")));
  ASSERT_EQ(folders.folders.size(), 2u);
  EXPECT_EQ(folders.folders[0]->name, "f1");
  EXPECT_EQ(folders.folders[0]->flags, xEmail::eFolderFlags{xEmail::xFolderFlag::haschildren | xEmail::xFolderFlag::sent});
  EXPECT_EQ(folders.folders[1]->name, "");

  eXmlFoldersAck error;
  EXPECT_FALSE(error.Parse(Envelope(
      "<m:M ResponseClass=\"Error\"><m:RootFolder><t:Folders><t:Folder><t:FolderId Id=\"f\"/>"
      "</t:Folder></t:Folders></m:RootFolder></m:M>")));
  EXPECT_TRUE(error.folders.empty());

  eXmlConvertIdAck convert;
  EXPECT_TRUE(convert.Parse(Envelope(
      "<m:M ResponseClass=\"Success\"><m:AlternateId Format=\"OwaId\" Mailbox=\"a@b.test\"/></m:M>")));
  EXPECT_EQ(convert.email, "a@b.test");
  EXPECT_EQ(convert.ToString(), "email/a@b.test");
  eXmlConvertIdAck no_mailbox;
  EXPECT_TRUE(no_mailbox.Parse(Envelope("<m:M ResponseClass=\"Success\"><m:AlternateId/></m:M>")));
  EXPECT_EQ(no_mailbox.email, "");
}

TEST(EwsXml, DisplayNameFlagsAndDistinguishedIds) {
  using namespace xEmail::xFolderFlag;
  const std::pair<const char*, uint32_t> names[] = {
      {"Sent Items", haschildren | sent},     {"sent\titems", haschildren | sent},
      {"  SENTITEMS \r\n", haschildren | sent}, {"Junk E-mail", haschildren},
      {"Junk Email", haschildren | junk},     {"Drafts", haschildren | drafts},
      {"Deleted Items", haschildren | trash}, {"Archive Inbox", haschildren | archive},
      {"Recoverable Items Root", haschildren | archive}, {"Inbox", haschildren},
      {"", haschildren},
  };
  for (const auto& [name, flags] : names) {
    EXPECT_EQ(eXmlFoldersAck::FlagsOfDisplayName(name), xEmail::eFolderFlags{flags}) << name;
  }
  EXPECT_TRUE(IsDistinguishedFolderId("inbox"));
  EXPECT_TRUE(IsDistinguishedFolderId("favorites"));
  EXPECT_FALSE(IsDistinguishedFolderId("Inbox"));
  EXPECT_FALSE(IsDistinguishedFolderId("inbox "));
  EXPECT_FALSE(IsDistinguishedFolderId(""));
}

TEST(EwsCredentials, ValidityLogTextAndCopies) {
  // A user name alone (a UPN such as "alice@x.test") signs in without a
  // domain.
  eAuthCredentials credentials("https://x/EWS", "alice", "abc", "", "a@x.test");
  EXPECT_TRUE(credentials.IsValid());
  EXPECT_EQ(credentials.HttpUser(), "alice");
  EXPECT_EQ(credentials.ToString(),
            "url/https://x/EWS, login/alice, password_size/3, domain/, email/a@x.test");
  credentials.domain = "CORP";
  EXPECT_TRUE(credentials.IsValid());
  EXPECT_EQ(credentials.HttpUser(), "CORP\\alice");
  auto copy = std::dynamic_pointer_cast<eAuthCredentials>(credentials.Clone());
  ASSERT_NE(copy, nullptr);
  copy->password = "changed";
  copy->login = "bob";
  EXPECT_EQ(credentials.password, "abc");
  EXPECT_EQ(credentials.login, "alice");
  for (const char* missing : {"url", "login", "password"}) {
    eAuthCredentials c("https://x/EWS", "alice", "abc", "", "");
    if (std::string(missing) == "url") c.url.clear();
    if (std::string(missing) == "login") c.login.clear();
    if (std::string(missing) == "password") c.password.clear();
    EXPECT_FALSE(c.IsValid()) << missing;
  }
}

}  // namespace
}  // namespace xEmailEWS
