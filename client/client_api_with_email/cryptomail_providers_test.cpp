// A cryptomail sent from an e-mail account of each web-service kind: Graph
// and Gmail accounts signed in through the browser address their stand-ins
// hand out (testing/graph_standin.sh, testing/gmail_standin.sh), an EWS
// account logged in by NTLM at testing/ews_peer.sh. The content goes to the
// local service on loopback; the carrier goes out through the stand-in,
// whose record must hold the link header and the viewer link and never the
// content. The recipient's mailbox is on Dovecot: the recorded carrier is
// delivered there through Postfix, the link read back from its header, and
// the recipient's loader loads the cryptomail by it.
#include <strings.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/cryptomail_test_support.h"
#include "client_api_with_email/internal/cryptomail.h"
#include "client_api_with_email/internal/cryptomail_carrier.h"
#include "client_api_with_email/internal/cryptomail_executor_loader.h"
#include "client_api_with_email/internal/cryptomail_executor_sender.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/email_accounts_list.h"
#include "client_api_with_email/internal/service_account_local_service_test_support.h"
#include "http/transport_curl_http.h"
#include "testing/ews_peer.h"
#include "testing/gmail_standin.h"
#include "testing/graph_standin.h"
#include "testing/mail_servers.h"
#include "testing/mail_timeouts.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"
#include "testing/wait_until.h"
#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_email_ms_graph/ms_graph_msg.h"
#include "zvk_email_ms_graph/ms_graph_settings.h"
#include "zvk_email_simple/mail_transport.h"
#include "zvk_net/net_settings.h"

namespace xClientWithEmail {
namespace {

using namespace service_account_test;  // the local service fixture and its handlers
using eSender = iCryptomailExecutor_Sender;
using zvk_testing::SettingScope;
using cryptomail_test::eNoConnectionHandler;
using cryptomail_test::eQuietLoaderHandler;
using cryptomail_test::LoopbackConnection;

// Keeps each state the sender reports, in order. The test polls only for the final outcome, so a
// state passed through between two polls, such as the upload, can be checked only from this
// record.
class eSenderHandler : public cryptomail_test::eQuietSenderHandler {
 public:
  // The entry comes from the sender itself, not from the unnamed argument, so it is what State()
  // returns at the moment of the callback.
  void OnStateChange(std::shared_ptr<eSender> sender, eSender::eState) override {
    states.push_back(sender->State());
  }
  // Tells only whether the state occurred; neither its position nor how often it came plays a
  // part.
  bool Saw(eSender::eState state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
  }
  std::vector<eSender::eState> states;
};

// The address Bob has in the cryptomail and at the service. His Dovecot mailbox has another one,
// so delivery names that mailbox in the SMTP envelope instead.
constexpr const char* kBob = "bob@example.com";

// The Gmail stand-in records the "raw" field: the MIME text in base64url.
std::string FromBase64Url(std::string text) {
  // Base64url differs from plain base64 in two characters and may drop the padding. Both are put
  // back before decoding: a text of 6 characters gets two "=" to reach 8, and one of 8 gets none.
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (text.size() % 4 != 0) text += '=';
  return xCrypt::Base64Decode(text);
}

// A MIME text read by Python's e-mail package (a parser independent of
// ours): its header fields decoded, then every text part transfer-decoded.
std::string ReadMime(const std::string& mime) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("message.eml");
  if (!zvk_testing::WriteFile(path, mime)) return std::string();
  // The default policy makes m.items() give unfolded, decoded header values, and get_content()
  // undoes the transfer encoding. An encoded subject or a base64 body can then be searched as
  // plain text.
  const char* script =
      "import email, email.policy, sys\n"
      "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)\n"
      "for k, v in m.items(): print(k + ': ' + str(v))\n"
      "for part in m.walk():\n"
      "    if part.get_content_maintype() == 'text': print(part.get_content())\n";
  // The script holds spaces, quotes and line breaks, so it and the path are each quoted to reach
  // Python as one argument. If Python fails the result is empty, and the caller's searches for the
  // subject and the link then fail.
  const auto result = zvk_testing::RunCommand("python3 -c " + zvk_testing::ShellQuote(script) + " " +
                                              zvk_testing::ShellQuote(path));
  return result.status == 0 ? result.output : std::string();
}

// One web-service kind: its account, its sign-in and what its stand-in
// recorded of the messages sent.
struct eProvider {
  // Becomes the suffix of the test's name, so it must keep to the letters, digits and underscores
  // GoogleTest accepts there. It also goes into the subject, which tells the carriers of the kinds
  // apart.
  const char* name;
  xEmail::eServiceType type;
  // Also the login approved at the local service, the From address of the composed carrier and the
  // sender the recipient must see in the end.
  const char* email;  // the address the stand-in signs the account in as
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const eProvider& provider, std::ostream* out) { *out << provider.name; }

const eProvider kProviders[] = {
    {"Graph", xEmail::MS_GRAPH, "user@example.com"},
    {"Gmail", xEmail::GSUITE, "user@example.com"},
    {"EWS", xEmail::EWS, "alice@example.test"},
};

// The carrier as the mail service delivers it: RFC 5322 text with CRLF line
// ends. Gmail's record is that text already; Graph's JSON and the EWS
// CreateItem are turned into one here, as their servers would.
std::string ComposeMime(const std::string& from, const std::vector<std::string>& to,
                        const std::string& subject,
                        const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::string& html) {
  // Two recipients a@x and b@x give "To: <a@x>, <b@x>". Values are written as they come, without
  // folding or encoding, so they must already be fit for a header line.
  std::string text = "From: <" + from + ">\r\nTo: ";
  for (size_t i = 0; i < to.size(); ++i) text += (i ? ", <" : "<") + to[i] + ">";
  text += "\r\nSubject: " + subject + "\r\n";
  // The extra fields must stand before the empty line that ends the header block. The carrier's
  // link travels among them, and the IMAP header search looks only in that block.
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  text += "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
          "Content-Transfer-Encoding: base64\r\n\r\n";
  const std::string body = xCrypt::Base64Encode(html);
  // MIME limits an encoded line to 76 characters, so 200 characters of base64 become lines of 76,
  // 76 and 48. An empty body adds no line.
  for (size_t at = 0; at < body.size(); at += 76) text += body.substr(at, 76) + "\r\n";
  return text;
}

// Graph's sendMail body: {"message": {subject, body, toRecipients,
// internetMessageHeaders}}.
std::string GraphToMime(const std::string& json, const std::string& from) {
  // With exceptions turned off, unreadable JSON yields a discarded value instead of throwing. The
  // empty string returned for it then stops the test at its own check on the delivered text.
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.contains("message")) return std::string();
  const nlohmann::json& message = doc["message"];
  std::vector<std::string> to;
  // A missing recipient or header list counts as an empty one, so the loops simply don't run.
  for (const auto& box : message.value("toRecipients", nlohmann::json::array())) {
    to.push_back(box["emailAddress"].value("address", ""));
  }
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& header : message.value("internetMessageHeaders", nlohmann::json::array())) {
    headers.emplace_back(header.value("name", ""), header.value("value", ""));
  }
  return ComposeMime(from, to, message.value("subject", ""), headers,
                     message["body"].value("content", ""));
}

// The EWS stand-in's outline of the CreateItem request: [depth, tag,
// attributes, text] per element in document order.
std::string EwsToMime(const std::string& outline, const std::string& from) {
  const nlohmann::json items = nlohmann::json::parse(outline, nullptr, false);
  if (items.is_discarded() || !items.is_array()) return std::string();
  std::string subject, html, property;
  std::vector<std::string> to;
  std::vector<std::pair<std::string, std::string>> headers;
  // The outline is flat, so nesting is followed by depth: in_to holds while the walk is inside the
  // recipients element, and to_depth is the depth of that element.
  bool in_to = false;
  int to_depth = 0;
  for (const auto& item : items) {
    const int depth = item[0].get<int>();
    const std::string tag = item[1].get<std::string>();
    const std::string text = item[3].get<std::string>();
    // Anything at the depth of the recipients element or above it has left the list. With the list
    // at depth 5, addresses at depth 7 count, and the next element at depth 5 ends it. This runs
    // before the tag checks so that an address outside the list is not taken for a recipient.
    if (in_to && depth <= to_depth) in_to = false;
    if (tag == "t:Subject") subject = text;
    if (tag == "t:Body") html = text;
    if (tag == "t:ToRecipients") {
      in_to = true;
      to_depth = depth;
    }
    if (in_to && tag == "t:EmailAddress") to.push_back(text);
    // A property's name and its value are separate elements, the name first. The name is held
    // until the next t:Value and then cleared, so a value with no name before it adds no header.
    if (tag == "t:ExtendedFieldURI") property = item[2].value("PropertyName", "");
    if (tag == "t:Value" && !property.empty()) {
      headers.emplace_back(property, text);
      property.clear();
    }
  }
  return ComposeMime(from, to, subject, headers, html);
}

// Delivers `mime` through Postfix on loopback (SMTP, as any other server
// would hand it over) to `rcpt`.
bool DeliverThroughPostfix(const zvk_testing::MailServers& servers, const std::string& mime,
                           const std::string& from, const std::string& rcpt) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("carrier.eml");
  if (!zvk_testing::WriteFile(path, mime)) return false;
  // Standard error is merged into the output, so curl's own message appears when the expectation
  // below fails. The time limit keeps a silent server from hanging the test.
  const auto result = zvk_testing::RunCommand(
      "curl -sS --max-time 30 smtp://127.0.0.1:" + std::to_string(servers.smtp_port()) +
      " --mail-from " + zvk_testing::ShellQuote(from) + " --mail-rcpt " +
      zvk_testing::ShellQuote(rcpt) + " -T " + zvk_testing::ShellQuote(path) + " 2>&1");
  // The expectation reports the reason without ending the test; the returned flag lets the caller
  // stop with an assertion of its own.
  EXPECT_EQ(result.status, 0) << result.output;
  return result.status == 0;
}

// The base fixture already is a GoogleTest test class, so only the parameter interface is added;
// TestWithParam would bring in a second such base. After SetUp the sender's account is logged in
// on both sides and its service account is authorized.
class CryptomailProvidersTest : public ServiceAccountLocalServiceTest,
                                public ::testing::WithParamInterface<eProvider> {
 protected:
  void SetUp() override {
    provider_ = GetParam();
    ZVK_REQUIRE_OR_SKIP(zvk_testing::HaveProgram("curl"), "curl");
    ASSERT_NO_FATAL_FAILURE(SetUpStandIn());
    if (IsSkipped()) return;
    // Must name this account before the service account is authorized at the end of SetUp.
    // AddRecipient changes it for Bob's authorization and then puts it back.
    approval_login_ = provider_.email;
    ASSERT_NO_FATAL_FAILURE(ServiceAccountLocalServiceTest::SetUp());
    auto& accounts = *static_cast<eEmailAccounts*>(client_->EmailAccounts());
    // Only this kind gets its login, password and server address at creation. The other two start
    // with empty credentials and sign in through the redirect address in LogIn.
    if (provider_.type == xEmail::EWS) {
      mail_ = std::make_shared<eEmailAccount>(xEmail::EWS, eEmail(provider_.email), "CORP\\alice",
                                              "pa:ss w0rd", false, ews_test::ePeer::Shared().Url(),
                                              &accounts);
    } else {
      mail_ = std::make_shared<eEmailAccount>(provider_.type, eEmail(provider_.email), "", "", false,
                                              std::string(), &accounts);
    }
    mail_->CreateServices();
    bool created = false;
    // Creation reports through the callback, which StepUntil waits for. Only then is the account
    // handed to the list and logged in.
    mail_->Create([&created] { created = true; });
    ASSERT_TRUE(StepUntil([&] { return created; })) << iEmailAccount::StatusName(mail_->Status());
    accounts.OnAccountAdded(mail_);
    ASSERT_NO_FATAL_FAILURE(LogIn(iEAHandler_ConnectionState::SENDER));
    ASSERT_NO_FATAL_FAILURE(LogIn(iEAHandler_ConnectionState::RECEIVER));

    auto& rd_accounts = static_cast<eRDAccounts&>(mail_->RDAccounts());
    auto added = std::make_shared<eAddCount>();
    // Success here means only that the adding has begun. The account is looked up after the
    // handler has counted its completion.
    ASSERT_EQ(rd_accounts.AccountAdd(kService, added), RDA_ADD_SUCCESS);
    ASSERT_TRUE(StepUntil([&] { return added->count > 0; }));
    rd_ = rd_accounts.FindAccount(kService);
    ASSERT_TRUE(rd_);
    std::shared_ptr<eAuthHandler> handler;
    ASSERT_TRUE(Authorize(*rd_, kPassword, handler));
    ASSERT_TRUE(rd_->IsAuthorized());
  }
  // Bob, the recipient: a mailbox on Dovecot and Postfix whose e-mail
  // account holds a service account of his own.
  void AddRecipient() {
    // Runs after SetUp, from the test body, because it needs the client and the local service that
    // SetUp prepares.
    servers_ = &zvk_testing::MailServers::SharedWithSmtp();
    ZVK_REQUIRE_MAIL_SERVERS(*servers_);
    // Both of Bob's connections use TLS, so the certificate file of the local servers must be in
    // the setting before his logins start. The scope lives in the fixture, so the setting holds
    // until TearDown.
    imap_ca_ = std::make_unique<SettingScope<std::string>>(xEmailSimple::g_transportCaFile,
                                                           servers_->cert_file());
    auto& accounts = *static_cast<eEmailAccounts*>(client_->EmailAccounts());
    bob_mail_ = std::make_shared<eEmailAccount>(xEmail::SMTP_IMAP, eEmail(kBob), servers_->address(),
                                                servers_->password(), false, std::string(),
                                                &accounts);
    bob_mail_->CreateServices();
    // The two sides are encrypted differently: IMAP speaks TLS from the first byte, while SMTP
    // starts in plain text and is upgraded by STARTTLS.
    bob_mail_->SetupConnectionSettings(
        LoopbackConnection(servers_->imaps_port(), xEmail::ENCRYPTION_TLS),
        LoopbackConnection(servers_->smtp_port(), xEmail::ENCRYPTION_STARTTLS),
        servers_->address(), false, std::string());
    bool created = false;
    bob_mail_->Create([&created] { created = true; });
    ASSERT_TRUE(StepUntil([&] { return created; }));
    accounts.OnAccountAdded(bob_mail_);
    // Both logins are started first and then awaited together. They use the password given above,
    // so no redirect step is played here.
    ASSERT_EQ(bob_mail_->ReceiverLogin(connection_), eEALoginStartResult::SUCCESS);
    ASSERT_EQ(bob_mail_->SenderLogin(connection_), eEALoginStartResult::SUCCESS);
    ASSERT_TRUE(StepUntil([&] {
      return bob_mail_->ReceiverState() == LOGGED_IN && bob_mail_->SenderState() == LOGGED_IN;
    }));
    auto& rd_accounts = static_cast<eRDAccounts&>(bob_mail_->RDAccounts());
    auto added = std::make_shared<eAddCount>();
    ASSERT_EQ(rd_accounts.AccountAdd(kService, added), RDA_ADD_SUCCESS);
    ASSERT_TRUE(StepUntil([&] { return added->count > 0; }));
    bob_ = rd_accounts.FindAccount(kService);
    ASSERT_TRUE(bob_);
    // Bob is authorized at the service under his own address. The sender's address is restored
    // right after, so that later steps find the value SetUp left.
    approval_login_ = kBob;
    std::shared_ptr<eAuthHandler> handler;
    ASSERT_TRUE(Authorize(*bob_, kPassword, handler));
    approval_login_ = provider_.email;
    ASSERT_TRUE(bob_->IsAuthorized());
  }

  // Releases in the reverse direction of use: service accounts, then the mail accounts that hold
  // them, then the base fixture, and the settings last, so they stay in force while the client
  // shuts down. The null checks matter because a skipped or failed set-up may leave either mail
  // account unset.
  void TearDown() override {
    rd_.reset();
    bob_.reset();
    if (bob_mail_) bob_mail_->Shutdown();
    bob_mail_.reset();
    if (mail_) mail_->Shutdown();
    mail_.reset();
    ServiceAccountLocalServiceTest::TearDown();
    scopes_.clear();
    imap_ca_.reset();
  }

  void SetUpStandIn() {
    auto set = [this](eSet<std::string>& setting, const std::string& value) {
      scopes_.push_back(std::make_unique<SettingScope<std::string>>(setting, value));
    };
    switch (provider_.type) {
      case xEmail::MS_GRAPH: {
        const graph_test::eStandIn& standin = graph_test::eStandIn::Shared();
        ZVK_REQUIRE_OR_SKIP(standin.Running(), "graph_standin.sh: " + standin.Error());
        standin.SetSwitches("{}");
        set(xNet::settings::g_sslCAFile, standin.CaFile());
        set(xEmailMSGraph::g_graphHost, standin.Host());
        set(xEmailMSGraph::g_loginHost, standin.Host());
        set(xEmailMSGraph::g_clientId, "core-app");
        set(xEmailMSGraph::g_redirectUri, "https://localhost:13758/graph");
        break;
      }
      case xEmail::GSUITE: {
        const gsuite_test::eStandIn& standin = gsuite_test::eStandIn::Shared();
        ZVK_REQUIRE_OR_SKIP(standin.Running(), "gmail_standin.sh: " + standin.Error());
        standin.SetSwitches("{}");
        set(xNet::settings::g_sslCAFile, standin.CaFile());
        // Sign-in, API, people and account requests each have a host setting of their own. All
        // four must be redirected, or that part of the traffic would go to the real service.
        for (eSet<std::string>* host : {&xEmailGSuite::g_oauth2Host, &xEmailGSuite::g_apiHost,
                                        &xEmailGSuite::g_peopleHost, &xEmailGSuite::g_accountsHost}) {
          set(*host, standin.Host());
        }
        set(g_clientId, "core-client.apps.example");
        set(g_clientSecret, "s3cret");
        break;
      }
      // EWS is the one kind in kProviders left for this branch. Only the certificate file is set,
      // since the server's address is passed to the account when SetUp creates it.
      default: {
        const ews_test::ePeer& peer = ews_test::ePeer::Shared();
        ZVK_REQUIRE_OR_SKIP(peer.running(), "ews_peer.sh: " + peer.error());
        set(xTransportCurl::xHttp::g_caFile, peer.Ca());
        break;
      }
    }
  }

  // Logs one side in, playing the browser when the side asks for it.
  void LogIn(iEAHandler_ConnectionState::eConnectionType side) {
    const bool sender = side == iEAHandler_ConnectionState::SENDER;
    // Reads the state anew on each call, so the same lambda serves both waits and the final check
    // for whichever side is being logged in.
    auto state = [&] { return sender ? mail_->SenderState() : mail_->ReceiverState(); };
    ASSERT_EQ(sender ? mail_->SenderLogin(connection_) : mail_->ReceiverLogin(connection_),
              eEALoginStartResult::SUCCESS);
    // A failed login also ends the wait, so the assertion at the end can report its reason at once
    // instead of a timeout. The third state means that the side wants a browser and has a login
    // address ready.
    ASSERT_TRUE(StepUntil([&] {
      return state() == LOGGED_IN || state() == LOGIN_FAILED || state() == LOGIN_WAIT_REDIRECT_URL;
    })) << state();
    if (state() == LOGIN_WAIT_REDIRECT_URL) {
      const std::string& url = sender ? mail_->SenderLoginURL() : mail_->ReceiverLoginURL();
      // Browse follows the login address as a browser would and returns the address it was sent
      // back to. The account takes its token from that address, so an empty one stops the login
      // here.
      const std::string back = provider_.type == xEmail::MS_GRAPH
                                   ? graph_test::eStandIn::Shared().Browse(url)
                                   : gsuite_test::eStandIn::Shared().Browse(url);
      ASSERT_FALSE(back.empty());
      if (sender) {
        mail_->SenderLoginProcessRedirectURLWithToken(back);
      } else {
        mail_->ReceiverLoginProcessRedirectURLWithToken(back);
      }
      // The account still has work to do after it gets the address, so the outcome is awaited a
      // second time.
      ASSERT_TRUE(StepUntil([&] { return state() == LOGGED_IN || state() == LOGIN_FAILED; }));
    }
    ASSERT_EQ(state(), LOGGED_IN) << (sender ? mail_->SenderConnectionFailReason()
                                             : mail_->ReceiverConnectionFailReason());
  }

  // What the stand-in recorded of the carriers sent since the set-up, one
  // text each: Graph's JSON body, Gmail's MIME text, the EWS CreateItem
  // request as an outline.
  std::vector<std::string> Recorded() const {
    // The texts are meant to be searched. Gmail's is therefore unpacked from base64url and then
    // read by Python; left encoded, it would hide the link, and the check that the content is
    // absent would prove nothing.
    switch (provider_.type) {
      case xEmail::MS_GRAPH: return graph_test::eStandIn::Shared().Sent();
      case xEmail::GSUITE: {
        std::vector<std::string> out;
        for (const std::string& raw : gsuite_test::eStandIn::Shared().Sent()) {
          out.push_back(ReadMime(FromBase64Url(raw)));
        }
        return out;
      }
      default: return {ews_test::ePeer::Shared().Get("/last")};
    }
  }

  // The carrier the stand-in recorded, as its mail service would deliver it.
  std::string DeliveredMime() const {
    // Unlike Recorded, this keeps Gmail's message as raw MIME, since Postfix needs a real message
    // and not a readable listing. For Graph and Gmail the result is empty unless exactly one
    // message was sent.
    switch (provider_.type) {
      case xEmail::MS_GRAPH: {
        const std::vector<std::string> sent = graph_test::eStandIn::Shared().Sent();
        return sent.size() == 1 ? GraphToMime(sent[0], provider_.email) : std::string();
      }
      case xEmail::GSUITE: {
        const std::vector<std::string> sent = gsuite_test::eStandIn::Shared().Sent();
        return sent.size() == 1 ? FromBase64Url(sent[0]) : std::string();
      }
      default: return EwsToMime(ews_test::ePeer::Shared().Get("/last"), provider_.email);
    }
  }

  // The link header of the message in Bob's INBOX that carries `link`, read
  // back over IMAP; empty when none arrived.
  std::string LinkInInbox(const std::string& link) {
    std::string found;
    // Postfix accepts a message before it is in the mailbox, so the search is repeated every 100
    // ms. Each round opens a new connection and selects INBOX again to see mail that has arrived
    // since; returning false asks for another round.
    zvk_testing::PumpUntil([&] {
      zvk_testing::ImapConnection imap;
      if (!imap.Open(servers_->imap_port()) || !imap.Login(servers_->user(), servers_->password())) {
        return false;
      }
      imap.Command("SELECT INBOX");
      std::string number;
      for (const std::string& line :
           imap.Command(std::string("SEARCH HEADER ") + kCarrierLinkHeader + " \"" + link + "\"")) {
        // The prefix is 9 characters long, so the first number starts at index 9 and runs to the
        // next space or the end: "* SEARCH 12 15" gives "12". A reply without hits has no space
        // after the word, so number stays empty and the search is tried again.
        if (line.rfind("* SEARCH ", 0) == 0) number = line.substr(9, line.find(' ', 9) - 9);
      }
      if (number.empty()) return false;
      const std::string field = std::string(kCarrierLinkHeader) + ": ";
      // PEEK reads the field without marking the message as seen.
      for (const std::string& line :
           imap.Command("FETCH " + number + " BODY.PEEK[HEADER.FIELDS (" + kCarrierLinkHeader + ")]")) {
        // Header names are case-insensitive, and a server may return another spelling, so the name
        // is compared without case. The line must also be longer than the name and its separator,
        // so that an empty value does not count as found.
        if (line.size() > field.size() && strncasecmp(line.c_str(), field.c_str(), field.size()) == 0) {
          found = line.substr(field.size());
        }
      }
      return !found.empty();
    }, {}, zvk_testing::kWaitSeconds, std::chrono::milliseconds(100));
    return found;
  }

  // The cast reaches the concrete class behind the client's interface pointer; the client stays
  // the owner.
  eCryptomail& Facade() { return *static_cast<eCryptomail*>(client_->Cryptomail()); }

  eProvider provider_{};
  std::vector<std::unique_ptr<SettingScope<std::string>>> scopes_;
  std::shared_ptr<eNoConnectionHandler> connection_ = std::make_shared<eNoConnectionHandler>();
  std::shared_ptr<eEmailAccount> mail_;
  std::shared_ptr<eRDAccount> rd_;
  // Not owned: it points to the shared servers and is null until AddRecipient has run.
  zvk_testing::MailServers* servers_ = nullptr;
  zvk_testing::eLongMailTimeouts mail_timeouts_;
  std::unique_ptr<SettingScope<std::string>> imap_ca_;
  std::shared_ptr<eEmailAccount> bob_mail_;
  std::shared_ptr<eRDAccount> bob_;
};

// Follows one cryptomail all the way: edit, send, check of the service's store, check of the
// recorded carrier, delivery, and loading as Bob. Each stage uses what the one before it produced,
// above all the link.
TEST_P(CryptomailProvidersTest, SentThroughTheStandInAndLoadedByTheRecipientOnDovecot) {
  ASSERT_NO_FATAL_FAILURE(AddRecipient());
  if (IsSkipped()) return;
  auto handler = std::make_shared<eSenderHandler>();
  std::shared_ptr<eSender> sender;
  ASSERT_EQ(Facade().CryptomailSend(rd_, handler, sender), CRYPTOMAIL_SEND_SUCCESS);
  // The sender becomes editable some time after the call returns; addresses, subject, content and
  // attachments are set only after that.
  ASSERT_TRUE(StepUntil([&] { return sender->IsEdit(); }));
  ASSERT_EQ(sender->AddressAdd(iCryptomailAddress::TO, kBob), ADDRESS_ADD_SUCCESS);
  std::shared_ptr<iCryptomailAddress> bob = sender->AddressesUnique().back();
  // The address is checked in the background. An invalid result ends the wait too, so the next
  // assertion can name the state it reached.
  ASSERT_TRUE(StepUntil([&] { return bob->IsValid() || bob->IsInvalid(); }));
  ASSERT_TRUE(bob->IsValid()) << iCryptomailAddress::StateName(bob->State());
  const std::string subject = std::string("Report from ") + provider_.name;
  ASSERT_EQ(sender->SetupSubject(subject), SETUP_SUCCESS);
  ASSERT_EQ(sender->SetupContent("<p>The figures are attached.</p>"), SETUP_SUCCESS);
  const std::string notes = "quarterly notes";
  std::shared_ptr<iAttachmentUpload> attachment;
  ASSERT_EQ(sender->AttachmentAddBuffer("notes.txt", notes.data(),
                                        static_cast<uint32_t>(notes.size()), attachment),
            ATTACHMENT_ADD_SUCCESS);
  // Counted just before sending, so the increase of 2 expected later stands for the body and the
  // one attachment.
  const size_t resources_before = service_->GetStore().GetResourceCount();
  ASSERT_EQ(sender->Send(), SEND_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return sender->IsEmailSent() || sender->IsFail(); }));
  ASSERT_TRUE(sender->IsEmailSent()) << sender->FailReason() << " " << sender->FailReasonService();
  EXPECT_TRUE(handler->Saw(eSender::UPLOADING_CONTENT));
  EXPECT_TRUE(handler->Saw(eSender::EMAIL_SENDING));

  // The content and the attachment are stored at the service.
  EXPECT_EQ(service_->GetStore().GetResourceCount(), resources_before + 2);
  const std::string link = sender->Link().Link;
  ASSERT_FALSE(link.empty());
  auto body = service_->GetStore().FindResource(link);
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->uploaded);
  auto stored = service_->GetStore().FindResource(attachment->Link().Link);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->uploaded);

  // Exactly one carrier went out through the stand-in, with the link in its
  // header and the viewer link in its body.
  const std::vector<std::string> recorded = Recorded();
  ASSERT_EQ(recorded.size(), 1u);
  const std::string& carrier = recorded[0];
  EXPECT_NE(carrier.find(subject), std::string::npos) << carrier;
  EXPECT_NE(carrier.find(kCarrierLinkHeader), std::string::npos) << carrier;
  const std::string viewer = "https://" + g_carrierWebHost.Value() + "/viewer?resource=" + link;
  EXPECT_NE(carrier.find(viewer), std::string::npos) << carrier;
  EXPECT_NE(carrier.find(kBob), std::string::npos);
  // The secret content itself never travels in the carrier.
  EXPECT_EQ(carrier.find("The figures are attached."), std::string::npos);
  // The attachment's text must be absent as well; the carrier leads to it only through the link.
  EXPECT_EQ(carrier.find(notes), std::string::npos);

  // The carrier reaches Bob's mailbox on Dovecot through Postfix; Bob reads
  // the link from its header there and loads the cryptomail by it: the body
  // decrypted, the attachment offered, the sender the one the service
  // authenticated.
  const std::string mime = DeliveredMime();
  ASSERT_FALSE(mime.empty());
  // SMTP delivers by the envelope, not by the To field. The message still says Bob's address in
  // its header, while the envelope names the Dovecot user's mailbox.
  ASSERT_TRUE(DeliverThroughPostfix(*servers_, mime, provider_.email,
                                    servers_->user() + "@mail.localhost"));
  // From here on the link read from the mailbox is used, not the sender's copy, so the load
  // depends on the header having survived the whole way.
  const xRD::eLink received(LinkInInbox(link));
  ASSERT_TRUE(received.IsValid);
  EXPECT_EQ(received.Link, link);
  // Set before the load starts and held by the scope until the test ends.
  SettingScope<std::string> body_sender(g_cryptomailLoaderBodySenderLogin, provider_.email);
  auto events = std::make_shared<eQuietLoaderHandler>();
  std::shared_ptr<iCryptomailExecutor_Loader> loader;
  // Loads with Bob's service account and not the sender's, so the body is opened with the
  // recipient's access.
  ASSERT_EQ(Facade().CryptomailLoad(received, bob_, events, loader), CRYPTOMAIL_LOAD_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return loader->IsLoaded() || loader->IsFail(); }));
  ASSERT_TRUE(loader->IsLoaded()) << loader->State() << " " << loader->FailReason() << "/"
                                  << loader->FailReasonService();
  EXPECT_NE(loader->HTMLBody().find("The figures are attached."), std::string::npos);
  const xEmail::eEmailHeader header = loader->EmailHeader();
  EXPECT_EQ(header.subject, subject);
  ASSERT_EQ(header.from.size(), 1u);
  EXPECT_EQ(header.from[0].address, provider_.email);
  ASSERT_EQ(loader->Attachments().size(), 1u);
  EXPECT_EQ(loader->Attachments()[0]->DisplayName(), "notes.txt");
}

// Runs the test once per kind. The lambda ends the names in Graph, Gmail or EWS; without it they
// would end in 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(Providers, CryptomailProvidersTest, ::testing::ValuesIn(kProviders),
                         [](const ::testing::TestParamInfo<eProvider>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace xClientWithEmail
