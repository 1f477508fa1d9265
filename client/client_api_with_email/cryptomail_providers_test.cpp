// A cryptomail sent from an e-mail account of each web-service kind: Graph
// and Gmail accounts signed in through the browser address their stand-ins
// hand out (testing/graph_standin.sh, testing/gmail_standin.sh), an EWS
// account logged in by NTLM at testing/ews_peer.sh. The content goes to the
// local service on loopback; the carrier goes out through the stand-in,
// whose record must hold the link header and the viewer link.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/internal/cryptomail.h"
#include "client_api_with_email/internal/cryptomail_carrier.h"
#include "client_api_with_email/internal/cryptomail_executor_sender.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/email_accounts_list.h"
#include "client_api_with_email/internal/service_account_local_service_test_support.h"
#include "http/transport_curl_http.h"
#include "testing/ews_peer.h"
#include "testing/gmail_standin.h"
#include "testing/graph_standin.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"
#include "testing/wait_until.h"
#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_email_ms_graph/ms_graph_msg.h"
#include "zvk_email_ms_graph/ms_graph_settings.h"
#include "zvk_net/net_settings.h"

namespace xClientWithEmail {
namespace {

using namespace service_account_test;  // the local service fixture and its handlers
using eSender = iCryptomailExecutor_Sender;
using zvk_testing::SettingScope;

class eConnection : public iEAHandler_ConnectionState {
 public:
  void OnStateChange(std::shared_ptr<iEmailAccount>, eEmailConnectionState, eEmailConnectionState,
                     eEmailConnectionFailReason, eConnectionType) override {}
};

class eSenderHandler : public iCryptomailHandler_Sender {
 public:
  void OnStateChange(std::shared_ptr<eSender> sender, eSender::eState) override {
    states.push_back(sender->State());
  }
  void OnNewEmbeddedAttachment(std::shared_ptr<eSender>, std::shared_ptr<iAttachmentUpload>) override {}
  void OnAttachmentUpdate(std::shared_ptr<eSender>, std::shared_ptr<iAttachmentUpload>) override {}
  void OnUploadRateUpdate(std::shared_ptr<eSender>) override {}
  void OnAttachmentUploadRateUpdate(std::shared_ptr<eSender>,
                                    std::shared_ptr<iAttachmentUpload>) override {}
  void OnAddressStateChange(std::shared_ptr<iCryptomailAddress>,
                            iCryptomailAddress::eState) override {}
  bool Saw(eSender::eState state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
  }
  std::vector<eSender::eState> states;
};

// Plays the user's browser on a stand-in's sign-in address: the address the
// sign-in page sends the browser back to, without following it.
std::string Browse(const std::string& ca_file, const std::string& address) {
  const auto result = zvk_testing::RunCommand(
      "curl -sS -o /dev/null --max-time 30 -w '%{redirect_url}' --cacert " +
      zvk_testing::ShellQuote(ca_file) + " " + zvk_testing::ShellQuote(address));
  return result.status == 0 ? result.output : std::string();
}

// The Gmail stand-in records the "raw" field: the MIME text in base64url.
std::string FromBase64Url(std::string text) {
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
  const char* script =
      "import email, email.policy, sys\n"
      "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)\n"
      "for k, v in m.items(): print(k + ': ' + str(v))\n"
      "for part in m.walk():\n"
      "    if part.get_content_maintype() == 'text': print(part.get_content())\n";
  const auto result = zvk_testing::RunCommand("python3 -c " + zvk_testing::ShellQuote(script) + " " +
                                              zvk_testing::ShellQuote(path));
  return result.status == 0 ? result.output : std::string();
}

// One web-service kind: its account, its sign-in and what its stand-in
// recorded of the messages sent.
struct eProvider {
  const char* name;
  xEmail::eServiceType type;
  const char* email;  // the address the stand-in signs the account in as
};

void PrintTo(const eProvider& provider, std::ostream* out) { *out << provider.name; }

const eProvider kProviders[] = {
    {"Graph", xEmail::MS_GRAPH, "user@example.com"},
    {"Gmail", xEmail::GSUITE, "user@example.com"},
    {"EWS", xEmail::EWS, "alice@example.test"},
};

class CryptomailProvidersTest : public ServiceAccountLocalServiceTest,
                                public ::testing::WithParamInterface<eProvider> {
 protected:
  void SetUp() override {
    provider_ = GetParam();
    ZVK_REQUIRE_OR_SKIP(zvk_testing::HaveProgram("curl"), "curl");
    ASSERT_NO_FATAL_FAILURE(SetUpStandIn());
    if (IsSkipped()) return;
    approval_login_ = provider_.email;
    ASSERT_NO_FATAL_FAILURE(ServiceAccountLocalServiceTest::SetUp());
    auto& accounts = *static_cast<eEmailAccounts*>(client_->EmailAccounts());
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
    mail_->Create([&created] { created = true; });
    ASSERT_TRUE(StepUntil([&] { return created; })) << iEmailAccount::StatusName(mail_->Status());
    accounts.OnAccountAdded(mail_);
    ASSERT_NO_FATAL_FAILURE(LogIn(iEAHandler_ConnectionState::SENDER));
    ASSERT_NO_FATAL_FAILURE(LogIn(iEAHandler_ConnectionState::RECEIVER));

    auto& rd_accounts = static_cast<eRDAccounts&>(mail_->RDAccounts());
    auto added = std::make_shared<eAddCount>();
    ASSERT_EQ(rd_accounts.AccountAdd(kService, added), RDA_ADD_SUCCESS);
    ASSERT_TRUE(StepUntil([&] { return added->count > 0; }));
    rd_ = rd_accounts.FindAccount(kService);
    ASSERT_TRUE(rd_);
    std::shared_ptr<eAuthHandler> handler;
    ASSERT_TRUE(Authorize(*rd_, kPassword, handler));
    ASSERT_TRUE(rd_->IsAuthorized());
  }
  void TearDown() override {
    rd_.reset();
    if (mail_) mail_->Shutdown();
    mail_.reset();
    ServiceAccountLocalServiceTest::TearDown();
    scopes_.clear();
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
        ca_file_ = standin.CaFile();
        set(xNet::settings::g_sslCAFile, ca_file_);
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
        ca_file_ = standin.CaFile();
        set(xNet::settings::g_sslCAFile, ca_file_);
        for (eSet<std::string>* host : {&xEmailGSuite::g_oauth2Host, &xEmailGSuite::g_apiHost,
                                        &xEmailGSuite::g_peopleHost, &xEmailGSuite::g_accountsHost}) {
          set(*host, standin.Host());
        }
        set(g_clientId, "core-client.apps.example");
        set(g_clientSecret, "s3cret");
        break;
      }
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
    auto state = [&] { return sender ? mail_->SenderState() : mail_->ReceiverState(); };
    ASSERT_EQ(sender ? mail_->SenderLogin(connection_) : mail_->ReceiverLogin(connection_),
              eEALoginStartResult::SUCCESS);
    ASSERT_TRUE(StepUntil([&] {
      return state() == LOGGED_IN || state() == LOGIN_FAILED || state() == LOGIN_WAIT_REDIRECT_URL;
    })) << state();
    if (state() == LOGIN_WAIT_REDIRECT_URL) {
      const std::string back =
          Browse(ca_file_, sender ? mail_->SenderLoginURL() : mail_->ReceiverLoginURL());
      ASSERT_FALSE(back.empty());
      if (sender) {
        mail_->SenderLoginProcessRedirectURLWithToken(back);
      } else {
        mail_->ReceiverLoginProcessRedirectURLWithToken(back);
      }
      ASSERT_TRUE(StepUntil([&] { return state() == LOGGED_IN || state() == LOGIN_FAILED; }));
    }
    ASSERT_EQ(state(), LOGGED_IN) << (sender ? mail_->SenderConnectionFailReason()
                                             : mail_->ReceiverConnectionFailReason());
  }

  // What the stand-in recorded of the carriers sent since the set-up, one
  // text each: Graph's JSON body, Gmail's MIME text, the EWS CreateItem
  // request as an outline.
  std::vector<std::string> Recorded() const {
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

  eCryptomail& Facade() { return *static_cast<eCryptomail*>(client_->Cryptomail()); }

  eProvider provider_{};
  std::string ca_file_;
  std::vector<std::unique_ptr<SettingScope<std::string>>> scopes_;
  std::shared_ptr<eConnection> connection_ = std::make_shared<eConnection>();
  std::shared_ptr<eEmailAccount> mail_;
  std::shared_ptr<eRDAccount> rd_;
};

TEST_P(CryptomailProvidersTest, TheContentGoesToTheServiceAndTheCarrierThroughTheStandIn) {
  ASSERT_TRUE(service_->GetStore().AddUser("bob@example.com", "+15550100200"));
  auto handler = std::make_shared<eSenderHandler>();
  std::shared_ptr<eSender> sender;
  ASSERT_EQ(Facade().CryptomailSend(rd_, handler, sender), CRYPTOMAIL_SEND_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return sender->IsEdit(); }));
  ASSERT_EQ(sender->AddressAdd(iCryptomailAddress::TO, "bob@example.com"), ADDRESS_ADD_SUCCESS);
  std::shared_ptr<iCryptomailAddress> bob = sender->AddressesUnique().back();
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
  EXPECT_NE(carrier.find("bob@example.com"), std::string::npos);
  // The secret content itself never travels in the carrier.
  EXPECT_EQ(carrier.find("The figures are attached."), std::string::npos);
  EXPECT_EQ(carrier.find(notes), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Providers, CryptomailProvidersTest, ::testing::ValuesIn(kProviders),
                         [](const ::testing::TestParamInfo<eProvider>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace xClientWithEmail
