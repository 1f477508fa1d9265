// Readers of the Autodiscover and ISP autoconfiguration documents: the
// elements they reach, the values they map, and documents they refuse.
#include "client_api_with_email/server_config_document.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "testing/setting_scope.h"

namespace xClientWithEmail {
namespace {

constexpr xEmail::eEncryption kNone = xEmail::ENCRYPTION_NONE;
constexpr xEmail::eEncryption kTls = xEmail::ENCRYPTION_TLS;
constexpr xEmail::eEncryption kStartTls = xEmail::ENCRYPTION_STARTTLS;

using eSettings = eEmailConnectionSettings;

std::string Autoconfig(const std::string& servers) {
  return "<?xml version=\"1.0\"?>\n<clientConfig version=\"1.1\">\n"
         "<emailProvider id=\"example.test\">\n<domain>example.test</domain>\n"
         "<displayName>Example</displayName>\n" +
         servers + "</emailProvider>\n</clientConfig>\n";
}

std::string Server(const char* element, const char* attributes, const std::string& children) {
  return std::string("<") + element + " " + attributes + ">" + children + "</" + element + ">\n";
}

std::string Autodiscover(const std::string& protocols) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
         "<Autodiscover xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/"
         "responseschema/2006\">\r\n"
         "<Response xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/outlook/"
         "responseschema/2006a\">\r\n"
         "<User><DisplayName>U</DisplayName></User>\r\n"
         "<Account><AccountType>email</AccountType><Action>settings</Action>\r\n" +
         protocols + "</Account></Response></Autodiscover>\r\n";
}

std::string Protocol(const std::string& children) { return "<Protocol>" + children + "</Protocol>\r\n"; }

struct eCase {
  const char* name;
  std::string document;
  bool imap_ok;
  eSettings imap;
  bool smtp_ok;
  eSettings smtp;
};

void Check(const eCase& c, bool (*parse_imap)(const std::string&, eSettings&),
           bool (*parse_smtp)(const std::string&, eSettings&)) {
  SCOPED_TRACE(c.name);
  eSettings imap, smtp;
  EXPECT_EQ(parse_imap(c.document, imap), c.imap_ok);
  if (c.imap_ok) {
    EXPECT_EQ(imap, c.imap) << imap.ToString();
  }
  EXPECT_EQ(parse_smtp(c.document, smtp), c.smtp_ok);
  if (c.smtp_ok) {
    EXPECT_EQ(smtp, c.smtp) << smtp.ToString();
  }
}

TEST(ThunderbirdConfigParser, ReadsTheServersThatTheWalkReaches) {
  const std::string imap993 = Server("incomingServer", "type=\"imap\"",
                                     "<hostname>IMAP.Example.test</hostname><port>993</port>"
                                     "<socketType>SSL</socketType>");
  const std::string smtp587 = Server("outgoingServer", "type=\"smtp\"",
                                     "<hostname>smtp.example.test</hostname><port>587</port>"
                                     "<socketType>STARTTLS</socketType>");
  const eCase cases[] = {
      {"one of each", Autoconfig(imap993 + smtp587), true, {"imap.example.test", 993, kTls}, true,
       {"smtp.example.test", 587, kStartTls}},
      {"two IMAP servers: the last one wins",
       Autoconfig(imap993 + Server("incomingServer", "type=\"imap\"",
                                   "<hostname>imap2.example.test</hostname><port>143</port>"
                                   "<socketType>STARTTLS</socketType>")),
       true, {"imap2.example.test", 143, kStartTls}, false, {}},
      {"a later server overwrites only what it carries",
       Autoconfig(imap993 + Server("incomingServer", "type=\"imap\"", "<port>143</port>")), true,
       {"imap.example.test", 143, kTls}, false, {}},
      // Fields of an accepted server are applied as they come: a later
      // server whose port is no number leaves port 0 and the reading fails.
      {"a later server with an unreadable port",
       Autoconfig(imap993 + Server("incomingServer", "type=\"imap\"", "<port>none</port>")), false,
       {}, false, {}},
      {"first attribute not type", Autoconfig(Server("incomingServer", "id=\"a\" type=\"imap\"",
                                                     "<hostname>h</hostname><port>993</port>")),
       false, {}, false, {}},
      {"type value in capitals", Autoconfig(Server("INCOMINGSERVER", "TYPE=\"IMAP\"",
                                                   "<HOSTNAME>h.test</HOSTNAME><PORT>993</PORT>")),
       true, {"h.test", 993, kTls}, false, {}},
      {"pop3 server is not IMAP", Autoconfig(Server("incomingServer", "type=\"pop3\"",
                                                    "<hostname>h</hostname><port>995</port>")),
       false, {}, false, {}},
      {"outgoing of type imap is not SMTP",
       Autoconfig(Server("outgoingServer", "type=\"imap\"", "<hostname>h</hostname><port>25</port>")),
       false, {}, false, {}},
      {"socketType TLS", Autoconfig(Server("incomingServer", "type=\"imap\"",
                                           "<hostname>h</hostname><port>1</port><socketType>tls</socketType>")),
       true, {"h", 1, kTls}, false, {}},
      {"socketType plain", Autoconfig(Server("incomingServer", "type=\"imap\"",
                                             "<hostname>h</hostname><port>1</port><socketType>plain</socketType>")),
       true, {"h", 1, kNone}, false, {}},
      {"no socketType keeps TLS", Autoconfig(Server("outgoingServer", "type=\"smtp\"",
                                                    "<hostname>h</hostname><port>465</port>")),
       false, {}, true, {"h", 465, kTls}},
      {"hexadecimal port", Autoconfig(Server("incomingServer", "type=\"imap\"",
                                             "<hostname>h</hostname><port>0x3E1</port>")),
       true, {"h", 993, kTls}, false, {}},
      {"port above 65535", Autoconfig(Server("incomingServer", "type=\"imap\"",
                                             "<hostname>h</hostname><port>70000</port>")),
       true, {"h", 65535, kTls}, false, {}},
      {"port not a number", Autoconfig(Server("incomingServer", "type=\"imap\"",
                                              "<hostname>h</hostname><port>imap</port>")),
       false, {}, false, {}},
      {"entity references in the host", Autoconfig(Server("incomingServer", "type=\"imap\"",
                                                          "<hostname>a&#45;b&#46;test</hostname><port>1</port>")),
       true, {"a-b.test", 1, kTls}, false, {}},
      // A host that is no host name once decoded is not taken.
      {"a decoded host that is no host name",
       Autoconfig(Server("incomingServer", "type=\"imap\"",
                         "<hostname>a&amp;b&#35;.example.test</hostname><port>1</port>")),
       false, {}, false, {}},
      // The walk stops at a wanted first child: the later servers of that
      // parent are never reached.
      {"wanted element as first child hides its siblings",
       "<clientConfig><emailProvider>" +
           Server("incomingServer", "type=\"imap\"", "<hostname>first</hostname><port>1</port>") +
           Server("incomingServer", "type=\"imap\"", "<hostname>second</hostname><port>2</port>") +
           "</emailProvider></clientConfig>",
       true, {"first", 1, kTls}, false, {}},
      {"servers under separate parents: the last one wins",
       "<clientConfig><a>" +
           Server("incomingServer", "type=\"imap\"", "<hostname>first</hostname><port>1</port>") +
           "</a><b>" +
           Server("incomingServer", "type=\"imap\"", "<hostname>second</hostname><port>2</port>") +
           "</b></clientConfig>",
       true, {"second", 2, kTls}, false, {}},
      {"byte-order signature", "\xEF\xBB\xBF" + Autoconfig(imap993), true,
       {"imap.example.test", 993, kTls}, false, {}},
  };
  for (const eCase& c : cases) {
    Check(c, &eEmailServerThunderbirdConfigParser::ParseIMAP,
          &eEmailServerThunderbirdConfigParser::ParseSMTP);
  }
}

TEST(AutodiscoverConfigParser, ReadsTheProtocolEntries) {
  const std::string exch = Protocol("<Type>EXCH</Type><Server>ex.example.test</Server><Port>443</Port>");
  const std::string imap = Protocol(
      "<Type>IMAP</Type><Server>imap.example.test</Server><Port>993</Port><SSL>on</SSL>");
  const std::string smtp = Protocol(
      "<Type>SMTP</Type><Server>smtp.example.test</Server><Port>587</Port><SSL>STARTTLS</SSL>");
  const eCase cases[] = {
      {"Exchange entry before IMAP and SMTP", Autodiscover(exch + imap + smtp), true,
       {"imap.example.test", 993, kTls}, true, {"smtp.example.test", 587, kStartTls}},
      {"no SSL child keeps TLS", Autodiscover(Protocol("<Type>imap</Type><Server>h</Server><Port>143</Port>")),
       true, {"h", 143, kTls}, false, {}},
      {"SSL off", Autodiscover(Protocol("<Type>imap</Type><Server>h</Server><Port>143</Port><SSL>off</SSL>")),
       true, {"h", 143, kNone}, false, {}},
      {"names in any case", Autodiscover("<PROTOCOL><TYPE>Smtp</TYPE><SERVER>h</SERVER><PORT>25</PORT></PROTOCOL>"),
       false, {}, true, {"h", 25, kTls}},
      {"an entry without a port is not taken",
       Autodiscover(imap + Protocol("<Type>IMAP</Type><Server>other</Server>")), true,
       {"imap.example.test", 993, kTls}, false, {}},
      {"two IMAP entries: the last valid one wins",
       Autodiscover(imap + Protocol("<Type>IMAP</Type><Server>two</Server><Port>0x8f</Port>")), true,
       {"two", 143, kTls}, false, {}},
      {"a repeated child overwrites", Autodiscover(Protocol(
           "<Type>smtp</Type><Type>imap</Type><Server>h</Server><Port>1</Port><Port>70000</Port>")),
       true, {"h", 65535, kTls}, false, {}},
      {"protocol as first child hides its siblings",
       "<autodiscover><response><account>" + imap + smtp + "</account></response></autodiscover>",
       true, {"imap.example.test", 993, kTls}, false, {}},
  };
  for (const eCase& c : cases) {
    Check(c, &eEmailServerAutodiscoverConfigParser::ParseIMAP,
          &eEmailServerAutodiscoverConfigParser::ParseSMTP);
  }
}

// Whatever the document, a reading that finds nothing leaves `out` as it was.
TEST(ServerConfigDocument, TextsThatYieldNothingLeaveTheSettingsAlone) {
  zvk_testing::SettingScope<int> depth(g_serverConfigDocumentMaxDepth, 16);
  zvk_testing::SettingScope<int> size(g_serverConfigDocumentMaxBytes, 4096);
  std::string deep;
  for (int i = 0; i < 17; ++i) deep += "<a>";
  deep += "<incomingServer type=\"imap\"><hostname>h</hostname><port>1</port></incomingServer>";
  for (int i = 0; i < 17; ++i) deep += "</a>";
  std::string shallow_enough;
  // 14 levels, the server and its children: 16 in all.
  for (int i = 0; i < 14; ++i) shallow_enough += "<a>";
  shallow_enough += "<incomingServer type=\"imap\"><hostname>h</hostname><port>1</port></incomingServer>";
  for (int i = 0; i < 14; ++i) shallow_enough += "</a>";
  {
    eSettings out;
    EXPECT_TRUE(eEmailServerThunderbirdConfigParser::ParseIMAP(shallow_enough, out));
  }
  const std::string big =
      Autoconfig(Server("incomingServer", "type=\"imap\"", "<hostname>h</hostname><port>1</port>") +
                 "<!--" + std::string(5000, 'x') + "-->");
  const std::string not_closed = "<clientConfig><incomingServer type=\"imap\"><hostname>h</hostname>";
  // Comments and quoted values hide closing tags from the depth count, the
  // way the parser reads them.
  std::string hidden = "<!-- ";
  for (int i = 0; i < 20; ++i) hidden += "</a>";
  hidden += " --><r x=\"</a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a>\">" + deep + "</r>";
  const std::string texts[] = {"", "not xml at all", not_closed, "<a></b>", deep, big, hidden,
                               std::string("<a>\0<b>", 7), "<a x=\"1\" x=\"2\">"};
  const eSettings before{"kept.test", 25, kStartTls};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    for (auto* parse : {&eEmailServerThunderbirdConfigParser::ParseIMAP,
                        &eEmailServerThunderbirdConfigParser::ParseSMTP,
                        &eEmailServerAutodiscoverConfigParser::ParseIMAP,
                        &eEmailServerAutodiscoverConfigParser::ParseSMTP}) {
      eSettings out = before;
      EXPECT_TRUE(parse(text, out));  // still valid: the earlier value stays
      EXPECT_EQ(out, before);
      eSettings empty;
      EXPECT_FALSE(parse(text, empty));
      EXPECT_EQ(empty, eSettings());
    }
  }
}

TEST(ServerConfigDocument, PortReadingFollowsStrtoulOrHex) {
  const struct {
    const char* text;
    unsigned expected;
  } cases[] = {
      {"993", 993},     {"  587", 587},  {"25abc", 25},    {"", 0},          {"abc", 0},
      {"0x3e1", 993},   {"0x", 0},       {"0xzz", 0},      {"0x10000", 65535}, {"65535", 65535},
      {"65536", 65535}, {"70000", 65535}, {"99999999999999999999", 65535}, {"+143", 143},
      {"-1", 65535},    {"0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ConfigDocumentPort(c.text), c.expected);
    // The decimal form agrees with the C library, clamped.
    if (std::string(c.text).rfind("0x", 0) != 0) {
      const unsigned long long reference = std::strtoull(c.text, nullptr, 10);
      const bool negative = std::string(c.text).find('-') != std::string::npos;
      EXPECT_EQ(ConfigDocumentPort(c.text),
                negative || reference > 65535 ? 65535u : static_cast<unsigned>(reference));
    }
  }
}

TEST(ServerConfigDocument, AutodiscoverRequestAndRecognition) {
  EXPECT_EQ(AutodiscoverRequestDocument("user@example.test"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<Autodiscover xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/outlook/"
            "requestschema/2006\">\r\n"
            "<Request>\r\n"
            "<EMailAddress>user@example.test</EMailAddress>\r\n"
            "<AcceptableResponseSchema>http://schemas.microsoft.com/exchange/autodiscover/outlook/"
            "responseschema/2006a</AcceptableResponseSchema>\r\n"
            "</Request>\r\n"
            "</Autodiscover>");
  // An address cannot add markup to the document.
  const std::string odd = AutodiscoverRequestDocument("a<b>&\"'@example.test");
  EXPECT_NE(odd.find("<EMailAddress>a&lt;b&gt;&amp;&quot;&apos;@example.test</EMailAddress>"),
            std::string::npos);
  EXPECT_EQ(AutodiscoverRequestHeaders(321), "Content-type: text/xml\r\nContent-length: 321");

  EXPECT_TRUE(IsAutodiscoverAnswer(Autodiscover("")));
  const std::string root =
      "<Autodiscover xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/responseschema/2006\">";
  const std::string response =
      "<Response xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/outlook/responseschema/2006a\">";
  EXPECT_FALSE(IsAutodiscoverAnswer(root));
  EXPECT_FALSE(IsAutodiscoverAnswer(response));
  EXPECT_TRUE(IsAutodiscoverAnswer(response + root));
  std::string lowered = root + response;
  lowered[1] = 'a';
  EXPECT_FALSE(IsAutodiscoverAnswer(lowered));
  EXPECT_FALSE(IsAutodiscoverAnswer("<Autodiscover xmlns='http://schemas.microsoft.com/exchange/"
                                    "autodiscover/responseschema/2006'>" + response));
}

}  // namespace
}  // namespace xClientWithEmail
