// Who a loaded cryptomail shows as its recipients, end to end: the local
// service on loopback with its data gateway, Dovecot and Postfix. The
// account sends cryptomails through the facade to To, Cc and Bcc recipients,
// each a user of the service with an address of its own that Postfix
// delivers into the test mailbox; every recipient loads each cryptomail with
// a service account of its own, and so does the sender. No recipient is
// shown a Bcc address: not in the loaded header, the body or the delivery
// infos, nor among the addressees the service names for the content. To and
// Cc are what the carrier's header lines showed; only the sender sees its
// Bcc list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "client_api_with_email/cryptomail_test_support.h"
#include "client_api_with_email/internal/cryptomail.h"
#include "client_api_with_email/internal/cryptomail_carrier.h"
#include "client_api_with_email/internal/cryptomail_executor_loader.h"
#include "client_api_with_email/internal/cryptomail_executor_sender.h"
#include "testing/mail_servers.h"
#include "testing/mail_timeouts.h"
#include "testing/wait_until.h"

namespace xClientWithEmail {
namespace {

using eSender = iCryptomailExecutor_Sender;
using eAddress = iCryptomailAddress;
using eLoader = iCryptomailExecutor_Loader;
using Addresses = std::vector<std::string>;

class eInfosResult : public iCryptomailHandler_LoaderDeliveryInfos {
 public:
  void OnComplete(const xRD::eLink&, int answer) override {
    result = answer;
    done = true;
  }
  bool done = false;
  int result = -99;
};

class eLoadEnd : public iRDAHandler_CryptocontentLoad {
 public:
  void OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentLoad>,
                     iRDAExecutor_CryptocontentLoad::eState,
                     iRDAExecutor_CryptocontentLoad::eState) override {}
  void OnUpdateResourceState(std::shared_ptr<iRDAExecutor_CryptocontentLoad>) override {}
  void OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentLoad>) override {}
};

Addresses Shown(const std::vector<xEmail::eEmailGroup>& groups) {
  Addresses out;
  for (const auto& group : groups) {
    for (const auto& box : group.addresses) out.push_back(box.address);
  }
  return out;
}

// The addresses of a header field as the carrier wrote it ("<a>, <b>").
Addresses InAngles(const std::string& value) {
  Addresses out;
  static const std::regex kAngle("<([^<>]*)>");
  for (auto it = std::sregex_iterator(value.begin(), value.end(), kAngle);
       it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

class CryptomailHiddenRecipientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mail_.Open()) {
      ZVK_REQUIRE_MAIL_SERVERS(mail_.Servers());
      FAIL() << mail_.Error();
    }
  }
  void TearDown() override { mail_.Close(); }

  // An address of the test mailbox's user that Postfix delivers there.
  std::string Address(const std::string& detail) const {
    return mail_.Servers().user() + "+" + detail + "@mail.localhost";
  }

  // Sends a cryptomail to the lists through the facade; its link.
  xRD::eLink Send(const Addresses& to, const Addresses& cc, const Addresses& bcc) {
    std::shared_ptr<eSender> sender;
    auto quiet = std::make_shared<cryptomail_test::eQuietSenderHandler>();
    EXPECT_EQ(mail_.Facade().CryptomailSend(mail_.Account(), quiet, sender),
              CRYPTOMAIL_SEND_SUCCESS);
    if (!sender || !mail_.Step([&] { return sender->IsEdit(); })) return xRD::eLink();
    const std::pair<eAddress::eType, const Addresses*> lists[] = {
        {eAddress::TO, &to}, {eAddress::CC, &cc}, {eAddress::BCC, &bcc}};
    for (const auto& [type, list] : lists) {
      for (const std::string& email : *list) {
        EXPECT_EQ(sender->AddressAdd(type, email), ADDRESS_ADD_SUCCESS) << email;
      }
    }
    // Every recipient is a user of the service: each check ends VALID.
    EXPECT_TRUE(mail_.Step([&] {
      for (const auto& address : sender->AddressesUnique()) {
        if (!address->IsValid()) return false;
      }
      return true;
    }));
    EXPECT_EQ(sender->SetupSubject("Board minutes"), SETUP_SUCCESS);
    EXPECT_EQ(sender->SetupContent("<p>The minutes of the board</p>"), SETUP_SUCCESS);
    EXPECT_EQ(sender->Send(), SEND_SUCCESS);
    EXPECT_TRUE(mail_.Step([&] { return sender->IsEmailSent() || sender->IsFail(); }));
    EXPECT_TRUE(sender->IsEmailSent())
        << sender->FailReason() << " " << sender->FailReasonService();
    return sender->IsEmailSent() ? sender->Link() : xRD::eLink();
  }

  // The To, Cc and Bcc header lines of the carrier of `link` as it reached
  // the mailbox (field name in lower case to its addresses).
  std::map<std::string, Addresses> CarrierFields(const std::string& link) {
    std::map<std::string, Addresses> fields;
    bool found = false;
    EXPECT_TRUE(zvk_testing::PumpUntil(
        [&] {
          zvk_testing::ImapConnection imap;
          if (!imap.Open(mail_.Servers().imap_port()) ||
              !imap.Login(mail_.Servers().user(), mail_.Servers().password())) {
            return false;
          }
          imap.Command("SELECT INBOX");
          std::string number;
          for (const std::string& line : imap.Command(std::string("SEARCH HEADER ") +
                                                      kCarrierLinkHeader + " \"" + link + "\"")) {
            if (line.rfind("* SEARCH ", 0) == 0) number = line.substr(9, line.find(' ', 9) - 9);
          }
          if (number.empty()) return false;
          const std::vector<std::string> lines =
              imap.Command("FETCH " + number + " BODY.PEEK[HEADER.FIELDS (TO CC BCC)]");
          if (!imap.TaggedOk(lines)) return false;
          std::string name;
          for (const std::string& line : lines) {
            if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
              if (!name.empty()) {
                for (const std::string& a : InAngles(line)) fields[name].push_back(a);
              }
              continue;
            }
            name.clear();
            const size_t colon = line.find(':');
            if (line.rfind("* ", 0) == 0 || colon == std::string::npos) continue;
            name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            fields[name] = InAngles(line.substr(colon + 1));
          }
          found = true;
          return true;
        },
        {}, zvk_testing::kExchangeWaitSeconds, std::chrono::milliseconds(100)));
    EXPECT_TRUE(found) << "no carrier for " << link;
    return fields;
  }

  // Loads `link` through the facade with `account`; the loaded loader, or
  // null.
  std::shared_ptr<eLoader> Load(const xRD::eLink& link,
                                const std::shared_ptr<eRDAccount>& account) {
    std::shared_ptr<eLoader> loader;
    auto quiet = std::make_shared<cryptomail_test::eQuietLoaderHandler>();
    EXPECT_EQ(mail_.Facade().CryptomailLoad(link, account, quiet, loader), CRYPTOMAIL_LOAD_SUCCESS);
    if (!loader) return nullptr;
    EXPECT_TRUE(mail_.Step([&] {
      return loader->IsLoaded() || loader->IsFail() || loader->IsCancelled() ||
             loader->IsRecalled();
    }));
    EXPECT_TRUE(loader->IsLoaded()) << eLoader::StateName(loader->State()) << " "
                                    << loader->FailReason() << "/" << loader->FailReasonService();
    return loader->IsLoaded() ? loader : nullptr;
  }

  // The addressees the service names to `account` for the content of `link`.
  Addresses ServiceAddressees(const xRD::eLink& link, const std::shared_ptr<eRDAccount>& account) {
    std::shared_ptr<iRDAExecutor_CryptocontentLoad> load;
    EXPECT_EQ(account->CryptocontentLoad(link, std::string(), std::string(),
                                         std::make_shared<eLoadEnd>(), load),
              RDA_LOAD_SUCCESS);
    if (!load) return {"(no load)"};
    EXPECT_TRUE(mail_.Step([&] { return load->IsCompleted(); }));
    EXPECT_TRUE(load->IsExtracted()) << load->DownloadStartResult();
    return Addresses(load->Addressees().begin(), load->Addressees().end());
  }

  zvk_testing::eLongMailTimeouts mail_timeouts_;
  cryptomail_test::eMailClient mail_;
};

TEST_F(CryptomailHiddenRecipientsTest, NoRecipientIsShownABccAddress) {
  const std::string to1 = Address("to1"), to2 = Address("to2"), cc = Address("cc");
  const std::string bcc1 = Address("bcc1"), bcc2 = Address("bcc2");
  std::map<std::string, std::shared_ptr<eRDAccount>> recipients;
  for (const std::string& login : {to1, to2, cc, bcc1, bcc2}) {
    recipients[login] = mail_.AddRecipient(login);
    ASSERT_TRUE(recipients[login]) << login << ": " << mail_.Error();
  }
  const std::string sender = service_account_test::kLogin;

  struct Case {
    const char* name;
    Addresses to, cc, bcc;
  };
  const Case cases[] = {
      {"Bcc only", {}, {}, {bcc1, bcc2}},
      {"To, Cc and Bcc", {to1, to2}, {cc}, {bcc1, bcc2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const xRD::eLink link = Send(c.to, c.cc, c.bcc);
    ASSERT_TRUE(link.IsValid);
    std::map<std::string, Addresses> carrier = CarrierFields(link.Link);
    EXPECT_EQ(carrier.count("bcc"), 0u) << "the carrier names its Bcc recipients";

    // Each recipient, and the sender last.
    std::vector<std::pair<std::string, std::shared_ptr<eRDAccount>>> readers;
    for (const Addresses* list : {&c.to, &c.cc, &c.bcc}) {
      for (const std::string& login : *list) readers.emplace_back(login, recipients[login]);
    }
    readers.emplace_back(sender, mail_.Account());
    for (const auto& [login, account] : readers) {
      SCOPED_TRACE(login);
      const bool is_sender = login == sender;
      std::shared_ptr<eLoader> loader = Load(link, account);
      ASSERT_TRUE(loader);
      const xEmail::eEmailHeader header = loader->EmailHeader();
      EXPECT_EQ(header.subject, "Board minutes");
      EXPECT_EQ(Shown(header.to), carrier["to"]);
      EXPECT_EQ(Shown(header.cc), carrier["cc"]);
      EXPECT_EQ(Shown(header.to), c.to);
      EXPECT_EQ(Shown(header.cc), c.cc);
      EXPECT_EQ(Shown(header.bcc), is_sender ? c.bcc : Addresses{});
      EXPECT_NE(loader->HTMLBody().find("The minutes of the board"), std::string::npos);

      // The delivery infos are the sender's alone.
      auto infos = std::make_shared<eInfosResult>();
      ASSERT_EQ(loader->DeliveryInfosGet(infos), LOADER_REQUEST_SUCCESS);
      ASSERT_TRUE(mail_.Step([&] { return infos->done; }));
      EXPECT_EQ(infos->result == 0, is_sender) << infos->result;
      Addresses delivered;
      for (const xRD::eDeliveryInfo& info : loader->DeliveryInfos()) {
        delivered.push_back(info.Addressee());
      }

      // The addressees the service names to this reader.
      const Addresses addressees = ServiceAddressees(link, account);
      Addresses everyone = c.to;
      everyone.insert(everyone.end(), c.cc.begin(), c.cc.end());
      everyone.insert(everyone.end(), c.bcc.begin(), c.bcc.end());
      EXPECT_EQ(addressees, is_sender ? everyone : Addresses{login});

      if (is_sender) continue;
      // Neither the body nor the delivery infos name another's Bcc entry.
      for (const std::string& hidden : c.bcc) {
        if (hidden == login) continue;
        EXPECT_EQ(std::count(delivered.begin(), delivered.end(), hidden), 0) << hidden;
        EXPECT_EQ(loader->HTMLBody().find(hidden), std::string::npos) << hidden;
      }
    }
  }
}

}  // namespace
}  // namespace xClientWithEmail
