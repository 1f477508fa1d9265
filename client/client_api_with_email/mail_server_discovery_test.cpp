// Mail-server discovery against a loopback HTTPS peer that stands in for the
// autoconfiguration database and the Autodiscover hosts: source order,
// parallel lookups under one deadline, refusals, and the requester contract.
#include "client_api_with_email/mail_server_discovery.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/server_config_document.h"
#include "testing/discovery_peers.h"
#include "testing/setting_scope.h"
#include "testing/test_peer_require.h"
#include "testing/wait_until.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::SettingScope;

const std::vector<std::string> kNames = {
    "example.test", "autodiscover.example.test", "other.test", "autodiscover.other.test",
    "ispdb.test",   "o365.test",                 "b.test",     "autodiscover.b.test"};

zvk_testing::DiscoveryPeer& Peer() {
  static zvk_testing::DiscoveryPeer peer(kNames);
  return peer;
}

// A loopback port on which nothing listens.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

std::string AutoconfigDocument(const std::string& imap_host, const std::string& smtp_host) {
  return "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"x\">"
         "<domain>x</domain>"
         "<incomingServer type=\"imap\"><hostname>" + imap_host +
         "</hostname><port>993</port><socketType>SSL</socketType></incomingServer>"
         "<outgoingServer type=\"smtp\"><hostname>" + smtp_host +
         "</hostname><port>587</port><socketType>STARTTLS</socketType></outgoingServer>"
         "</emailProvider></clientConfig>";
}

std::string AutodiscoverDocument(const std::string& imap_host, const std::string& smtp_host) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<Autodiscover xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/responseschema/"
         "2006\"><Response xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/outlook/"
         "responseschema/2006a\"><Account><AccountType>email</AccountType>"
         "<Protocol><Type>EXCH</Type><Server>ex</Server><Port>443</Port></Protocol>"
         "<Protocol><Type>IMAP</Type><Server>" + imap_host +
         "</Server><Port>143</Port><SSL>starttls</SSL></Protocol>"
         "<Protocol><Type>SMTP</Type><Server>" + smtp_host +
         "</Server><Port>25</Port><SSL>off</SSL></Protocol>"
         "</Account></Response></Autodiscover>";
}

class eRecorder : public iEmailRequisitesRequestProcessor {
 public:
  void OnRequisitesFound(bool found, const eSearchRequest& request,
                         const eEmailConnectionSettings& imap,
                         const eEmailConnectionSettings& smtp) override {
    EXPECT_EQ(found, imap.IsValid() && smtp.IsValid());
    EXPECT_EQ(imap, request.imap);
    EXPECT_EQ(smtp, request.smtp);
    answers.push_back(request);
    when.push_back(std::chrono::steady_clock::now());
  }
  std::vector<eSearchRequest> answers;
  std::vector<std::chrono::steady_clock::time_point> when;
};

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ZVK_REQUIRE_OR_SKIP(Peer().IsRunning(), Peer().Error());
    Peer().RemoveAllRoutes();
    Peer().ClearRequests();
    ca_ = std::make_unique<SettingScope<std::string>>(g_emailServerFinderCAFile, Peer().CaFile());
    connect_to_ = std::make_unique<SettingScope<std::string>>(g_emailServerFinderConnectTo,
                                                              Peer().ConnectTo(kNames));
  }
  void TearDown() override {
    if (discoverer_) discoverer_->Shutdown();
  }

  eEmailRequisitesDiscoverer& Start(eServersReservedTable table = {}) {
    discoverer_ = std::make_unique<eEmailRequisitesDiscoverer>(std::move(table));
    EXPECT_TRUE(discoverer_->Start());
    return *discoverer_;
  }

  // One search from request to answer; the elapsed time goes to `elapsed`.
  eSearchRequest Find(const std::string& address, std::chrono::milliseconds* elapsed = nullptr,
                      bool credentials_outside_domain_confirmed = false) {
    if (!discoverer_) Start();
    auto recorder = std::make_shared<eRecorder>();
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(discoverer_->AddRequest(eEmail(address), "secret", recorder,
                                        credentials_outside_domain_confirmed));
    EXPECT_TRUE(zvk_testing::PumpUntil([&] { return !recorder->answers.empty(); },
                                       [&] { discoverer_->DeliverResults(); }, 60.0));
    if (recorder->answers.empty()) return {};
    if (elapsed != nullptr) {
      *elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(recorder->when[0] - begin);
    }
    return recorder->answers[0];
  }

  SettingScope<std::string> isp_{g_httpAddress, "ispdb.test"};
  SettingScope<std::string> office365_{g_emailServerFinderOffice365Host, "o365.test"};
  SettingScope<int> deadline_{g_emailServerFinderDeadlineMs, 20000};
  std::unique_ptr<SettingScope<std::string>> ca_;
  std::unique_ptr<SettingScope<std::string>> connect_to_;
  std::unique_ptr<eEmailRequisitesDiscoverer> discoverer_;
};

// Every name of the peer sent to a loopback port on which nothing listens.
std::string AllDead() {
  const int closed = ClosedPort();
  std::string list;
  for (const std::string& name : kNames) {
    list += (list.empty() ? "" : ";") + name + ":443:127.0.0.1:" + std::to_string(closed);
  }
  return list;
}

bool Saw(const std::string& line) {
  const std::vector<std::string> lines = Peer().Requests();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool SawHost(const std::string& host) {
  for (const std::string& line : Peer().Requests()) {
    if (line.rfind(host + " ", 0) == 0) return true;
  }
  return false;
}

TEST_F(Discovery, TableThenAutoconfigThenAutodiscover) {
  eServersReservedTable table;
  table.incoming.push_back({"imap.table.test", "example.test", 993, xEmail::ENCRYPTION_TLS});
  table.outgoing.push_back({"smtp.table.test", "example.test", 465, xEmail::ENCRYPTION_TLS});
  Peer().SetRoute("ispdb.test", "GET", 200, 0,
                  AutoconfigDocument("imap.example.test", "smtp.example.test"));
  Peer().SetRoute("example.test", "POST", 200, 0,
                  AutodiscoverDocument("ad-imap.example.test", "ad-smtp.example.test"));
  // With table rows for the domain no lookup runs.
  Start(table);
  eSearchRequest r = Find("user@example.test");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.imap, (eEmailConnectionSettings{"imap.table.test", 993, xEmail::ENCRYPTION_TLS}));
  EXPECT_EQ(r.smtp, (eEmailConnectionSettings{"smtp.table.test", 465, xEmail::ENCRYPTION_TLS}));
  EXPECT_EQ(r.imapSource, REQUISITES_SOURCE_RESERVED);
  EXPECT_FALSE(r.imapNeedsConfirmation);
  EXPECT_FALSE(r.smtpNeedsConfirmation);
  EXPECT_TRUE(Peer().Requests().empty());
  discoverer_->Shutdown();

  Start();
  std::chrono::milliseconds elapsed{};
  r = Find("user@example.test", &elapsed);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.imap, (eEmailConnectionSettings{"imap.example.test", 993, xEmail::ENCRYPTION_TLS}));
  EXPECT_EQ(r.smtp, (eEmailConnectionSettings{"smtp.example.test", 587, xEmail::ENCRYPTION_STARTTLS}));
  EXPECT_EQ(r.imapSource, REQUISITES_SOURCE_AUTOCONFIG);
  EXPECT_EQ(r.smtpSource, REQUISITES_SOURCE_AUTOCONFIG);
  EXPECT_FALSE(r.imapNeedsConfirmation);
  EXPECT_LT(elapsed.count(), g_emailServerFinderDeadlineMs.Value());
  EXPECT_TRUE(Saw("ispdb.test GET /v1.1/example.test -"));

  // Without the autoconfiguration document the Autodiscover answer counts;
  // it was posted with the address as the basic-authentication user.
  Peer().RemoveRoute("ispdb.test", "GET");
  Peer().ClearRequests();
  r = Find("user@example.test", &elapsed);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.imap, (eEmailConnectionSettings{"ad-imap.example.test", 143, xEmail::ENCRYPTION_STARTTLS}));
  EXPECT_EQ(r.smtp, (eEmailConnectionSettings{"ad-smtp.example.test", 25, xEmail::ENCRYPTION_NONE}));
  EXPECT_EQ(r.imapSource, REQUISITES_SOURCE_AUTODISCOVER);
  EXPECT_EQ(r.smtpSource, REQUISITES_SOURCE_AUTODISCOVER);
  EXPECT_LT(elapsed.count(), g_emailServerFinderDeadlineMs.Value());
  EXPECT_TRUE(Saw("example.test POST /autodiscover/autodiscover.xml user@example.test"));
  // An own-domain host answered, so the Office 365 host never got the password.
  EXPECT_FALSE(SawHost("o365.test"));
}

TEST_F(Discovery, DeadOrSlowSourcesEndAtTheDeadlineWithTheTableAnswer) {
  eServersReservedTable table;
  table.incoming.push_back({"imap.b.test", "b.test", 993, xEmail::ENCRYPTION_TLS});
  Start(table);
  {
    // Refused connections.
    SettingScope<std::string> dead(g_emailServerFinderConnectTo, AllDead());
    std::chrono::milliseconds elapsed{};
    const eSearchRequest r = Find("user@b.test", &elapsed);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.imap, (eEmailConnectionSettings{"imap.b.test", 993, xEmail::ENCRYPTION_TLS}));
    EXPECT_EQ(r.imapSource, REQUISITES_SOURCE_RESERVED);
    EXPECT_FALSE(r.smtp.IsValid());
    EXPECT_EQ(r.smtpSource, REQUISITES_SOURCE_NONE);
    EXPECT_LT(elapsed.count(), g_emailServerFinderDeadlineMs.Value());
  }
  // Sources that accept but answer only long after the deadline.
  SettingScope<int> deadline(g_emailServerFinderDeadlineMs, 1500);
  const std::string late = AutodiscoverDocument("imap.b.test", "smtp.b.test");
  for (const char* host : {"ispdb.test", "b.test", "autodiscover.b.test", "o365.test"}) {
    Peer().SetRoute(host, "GET", 200, 20000, AutoconfigDocument("imap.b.test", "smtp.b.test"));
    Peer().SetRoute(host, "POST", 200, 20000, late);
  }
  std::chrono::milliseconds elapsed{};
  const eSearchRequest r = Find("user@b.test", &elapsed);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.imapSource, REQUISITES_SOURCE_RESERVED);
  EXPECT_FALSE(r.smtp.IsValid());
  // Cut by the deadline, not by the peer's delay.
  EXPECT_LT(elapsed.count(), 20000);
}

TEST_F(Discovery, HigherPriorityWinsEvenWhenItAnswersLater) {
  Start();
  // Autoconfiguration slower than Autodiscover: it still wins.
  Peer().SetRoute("ispdb.test", "GET", 200, 700, AutoconfigDocument("ac.example.test", "ac.example.test"));
  Peer().SetRoute("example.test", "POST", 200, 0, AutodiscoverDocument("first.example.test", "first.example.test"));
  eSearchRequest r = Find("user@example.test");
  EXPECT_EQ(r.imap.Server, "ac.example.test");
  EXPECT_EQ(r.smtpSource, REQUISITES_SOURCE_AUTOCONFIG);

  // The first candidate slower than the second: the first one's answer is read.
  Peer().RemoveRoute("ispdb.test", "GET");
  Peer().SetRoute("example.test", "POST", 200, 700, AutodiscoverDocument("first.example.test", "first.example.test"));
  Peer().SetRoute("autodiscover.example.test", "POST", 200, 0,
                  AutodiscoverDocument("second.example.test", "second.example.test"));
  r = Find("user@example.test");
  EXPECT_EQ(r.imap.Server, "first.example.test");
  EXPECT_EQ(r.smtp.Server, "first.example.test");

  // An autoconfiguration document with only IMAP: SMTP comes from the
  // Autodiscover answer, whose IMAP entry is not used.
  Peer().SetRoute("ispdb.test", "GET", 200, 0,
                  "<clientConfig><emailProvider><domain/><incomingServer type=\"imap\">"
                  "<hostname>ac.example.test</hostname><port>993</port></incomingServer>"
                  "</emailProvider></clientConfig>");
  r = Find("user@example.test");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.imap.Server, "ac.example.test");
  EXPECT_EQ(r.imapSource, REQUISITES_SOURCE_AUTOCONFIG);
  EXPECT_EQ(r.smtp, (eEmailConnectionSettings{"first.example.test", 25, xEmail::ENCRYPTION_NONE}));
  EXPECT_EQ(r.smtpSource, REQUISITES_SOURCE_AUTODISCOVER);
}

// Which Autodiscover answers count: a 2xx status and both start tags. The
// Office 365 host is asked only after both own-domain candidates failed.
TEST_F(Discovery, OnlyRecognisedSuccessfulAnswersCount) {
  Start();
  const std::string tagged = AutodiscoverDocument("imap.o365.test", "smtp.o365.test");
  const std::string untagged =
      "<Autodiscover><Response><Account><AccountType>email</AccountType><Protocol><Type>IMAP</Type>"
      "<Server>imap.example.test</Server><Port>993</Port></Protocol></Account></Response>"
      "</Autodiscover>";
  const struct {
    const char* name;
    int own_status;
    std::string own_body;
    bool office365_asked;
  } cases[] = {
      {"500 with the tags", 500, AutodiscoverDocument("imap.example.test", "smtp.example.test"), true},
      {"401 with the tags", 401, AutodiscoverDocument("imap.example.test", "smtp.example.test"), true},
      {"200 without the tags", 200, untagged, true},
      {"201 with the tags", 201, AutodiscoverDocument("imap.example.test", "smtp.example.test"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer().ClearRequests();
    Peer().SetRoute("example.test", "POST", c.own_status, 0, c.own_body);
    Peer().SetRoute("autodiscover.example.test", "POST", c.own_status, 0, c.own_body);
    Peer().SetRoute("o365.test", "POST", 200, 0, tagged);
    const eSearchRequest r = Find("user@example.test");
    EXPECT_TRUE(r.found);
    EXPECT_EQ(SawHost("o365.test"), c.office365_asked);
    // The own-domain hosts get the credentials; the Office 365 host, outside
    // the address's domain, is asked without them, 401 answers included.
    EXPECT_TRUE(Saw("example.test POST /autodiscover/autodiscover.xml user@example.test"));
    EXPECT_FALSE(Saw("o365.test POST /autodiscover/autodiscover.xml user@example.test"));
    EXPECT_EQ(Saw("o365.test POST /autodiscover/autodiscover.xml -"), c.office365_asked);
    if (c.office365_asked) {
      EXPECT_EQ(r.imap, (eEmailConnectionSettings{"imap.o365.test", 143, xEmail::ENCRYPTION_STARTTLS}));
      // Servers outside the address's domain need the host's confirmation.
      EXPECT_TRUE(r.imapNeedsConfirmation);
      EXPECT_TRUE(r.smtpNeedsConfirmation);
    } else {
      EXPECT_EQ(r.imap.Server, "imap.example.test");
      EXPECT_FALSE(r.imapNeedsConfirmation);
    }
  }
}

// Only when the user has confirmed it does the password go to the Office 365
// host; the own-domain candidates get it either way.
TEST_F(Discovery, TheOffice365HostGetsThePasswordOnlyWhenConfirmed) {
  Start();
  Peer().SetRoute("example.test", "POST", 401, 0, "");
  Peer().SetRoute("autodiscover.example.test", "POST", 401, 0, "");
  Peer().SetRoute("o365.test", "POST", 200, 0,
                  AutodiscoverDocument("imap.o365.test", "smtp.o365.test"));
  for (const bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed ? "confirmed" : "not confirmed");
    Peer().ClearRequests();
    const eSearchRequest r = Find("user@example.test", nullptr, confirmed);
    EXPECT_TRUE(r.found);
    EXPECT_TRUE(r.imapNeedsConfirmation);
    EXPECT_TRUE(Saw("example.test POST /autodiscover/autodiscover.xml user@example.test"));
    EXPECT_EQ(Saw("o365.test POST /autodiscover/autodiscover.xml user@example.test"), confirmed);
    EXPECT_EQ(Saw("o365.test POST /autodiscover/autodiscover.xml -"), !confirmed);
  }
}

TEST_F(Discovery, ServersOutsideTheDomainAreMarked) {
  Start();
  const struct {
    const char* imap_host;
    const char* smtp_host;
    bool imap_marked;
    bool smtp_marked;
  } cases[] = {
      {"imap.example.test", "example.test", false, false},
      {"IMAP.EXAMPLE.TEST", "mail.provider.test", false, true},
      {"badexample.test", "example.test.evil.test", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.imap_host);
    Peer().SetRoute("ispdb.test", "GET", 200, 0, AutoconfigDocument(c.imap_host, c.smtp_host));
    const eSearchRequest r = Find("user@example.test");
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.imapNeedsConfirmation, c.imap_marked);
    EXPECT_EQ(r.smtpNeedsConfirmation, c.smtp_marked);
  }
}

TEST_F(Discovery, TableSidesAndTheBuiltInProvider) {
  eServersReservedTable table;
  table.incoming.push_back({"imap.table.test", "example.test", 993, xEmail::ENCRYPTION_TLS});
  table.incoming.push_back({"later.table.test", "example.test", 143, xEmail::ENCRYPTION_NONE});
  Start(table);
  Peer().SetRoute("ispdb.test", "GET", 200, 0, AutoconfigDocument("imap.example.test", "smtp.example.test"));
  // IMAP from the table (its first row), SMTP from the later sources.
  eSearchRequest r = Find("user@example.test");
  EXPECT_EQ(r.imap, (eEmailConnectionSettings{"imap.table.test", 993, xEmail::ENCRYPTION_TLS}));
  EXPECT_EQ(r.imapSource, REQUISITES_SOURCE_RESERVED);
  EXPECT_EQ(r.smtp.Server, "smtp.example.test");
  EXPECT_EQ(r.smtpSource, REQUISITES_SOURCE_AUTOCONFIG);
  // The table compares domains case-sensitively.
  r = Find("user@EXAMPLE.test");
  EXPECT_EQ(r.imap.Server, "imap.example.test");
  EXPECT_EQ(r.imapSource, REQUISITES_SOURCE_AUTOCONFIG);

  // The built-in provider pair, each side under its own setting.
  SettingScope<std::string> domain(g_emailServerFinderReservedDomain, "b.test");
  SettingScope<std::string> imap_host(g_emailServerFinderReservedIMAPHost, "imap.b.test");
  SettingScope<std::string> smtp_host(g_emailServerFinderReservedSMTPHost, "smtp.b.test");
  Peer().SetRoute("ispdb.test", "GET", 200, 0, AutoconfigDocument("ac-imap.b.test", "ac-smtp.b.test"));
  r = Find("user@b.test");
  EXPECT_EQ(r.imap, (eEmailConnectionSettings{"imap.b.test", 993, xEmail::ENCRYPTION_TLS}));
  EXPECT_EQ(r.smtp, (eEmailConnectionSettings{"smtp.b.test", 465, xEmail::ENCRYPTION_TLS}));
  {
    SettingScope<bool> off(g_emailServerFinderReservedSearchIMAPInInternalList, false);
    r = Find("user@b.test");
    EXPECT_EQ(r.imap.Server, "ac-imap.b.test");
    EXPECT_EQ(r.smtp.Server, "smtp.b.test");
  }
  SettingScope<bool> off(g_emailServerFinderReservedSearchSMTPInInternalList, false);
  r = Find("user@b.test");
  EXPECT_EQ(r.imap.Server, "imap.b.test");
  EXPECT_EQ(r.smtp.Server, "ac-smtp.b.test");
}

TEST_F(Discovery, RefusedAddressesSchemesAndCertificates) {
  Start();
  Peer().SetRoute("ispdb.test", "GET", 200, 0, AutoconfigDocument("imap.example.test", "smtp.example.test"));
  auto recorder = std::make_shared<eRecorder>();
  for (const char* address : {"", "ab", "user", "user@", "@example.test"}) {
    EXPECT_FALSE(discoverer_->AddRequest(eEmail(address), "x", recorder)) << address;
  }
  // A valid address whose domain is no host name: answered, never looked up.
  for (const char* address : {"u@exa mple.test", "u@-x.test", "u@x..test", "u@test", "u@a/b.test",
                              "u@example.test:80", "u@127.0.0.0x1", "u@0x7f.1"}) {
    const eSearchRequest r = Find(address);
    EXPECT_FALSE(r.found) << address;
  }
  EXPECT_TRUE(Peer().Requests().empty());
  // Only https is spoken.
  {
    SettingScope<std::string> scheme(g_httpScheme, "http");
    EXPECT_FALSE(Find("user@example.test").found);
    EXPECT_FALSE(SawHost("ispdb.test"));
  }
  // The certificate must name the host, and chain to the configured CA.
  {
    SettingScope<std::string> address(g_httpAddress, "wrongname.test");
    SettingScope<std::string> to(g_emailServerFinderConnectTo,
                                 Peer().ConnectTo(kNames) + ";" + Peer().ConnectTo({"wrongname.test"}));
    Peer().SetRoute("wrongname.test", "GET", 200, 0, AutoconfigDocument("imap.example.test", "smtp.example.test"));
    EXPECT_FALSE(Find("user@example.test").found);
    EXPECT_FALSE(SawHost("wrongname.test"));
  }
  {
    SettingScope<std::string> no_ca(g_emailServerFinderCAFile, "/nonexistent/ca.pem");
    EXPECT_FALSE(Find("user@example.test").found);
  }
  EXPECT_TRUE(Find("user@example.test").found);
}

TEST_F(Discovery, RequestersAreAnsweredInOrderWhileTheyLive) {
  Start();
  Peer().SetRoute("example.test", "POST", 200, 0, AutodiscoverDocument("imap.example.test", "smtp.example.test"));
  Peer().SetRoute("other.test", "POST", 200, 0, AutodiscoverDocument("imap.other.test", "smtp.other.test"));
  auto first = std::make_shared<eRecorder>();
  auto gone = std::make_shared<eRecorder>();
  auto last = std::make_shared<eRecorder>();
  ASSERT_TRUE(discoverer_->AddRequest(eEmail("a@example.test"), "p1", first));
  ASSERT_TRUE(discoverer_->AddRequest(eEmail("b@other.test"), "p2", gone));
  ASSERT_TRUE(discoverer_->AddRequest(eEmail("c@other.test"), "p3", last));
  std::weak_ptr<eRecorder> watch = gone;
  gone.reset();
  EXPECT_TRUE(watch.expired());
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return !last->answers.empty(); },
                                     [&] { discoverer_->DeliverResults(); }, 60.0));
  ASSERT_EQ(first->answers.size(), 1u);
  EXPECT_EQ(first->answers[0].imap.Server, "imap.example.test");
  EXPECT_EQ(last->answers[0].imap.Server, "imap.other.test");
  EXPECT_LE(first->when[0], last->when[0]);
  // Each request made its own lookup, also the one whose requester is gone.
  EXPECT_TRUE(Saw("other.test POST /autodiscover/autodiscover.xml b@other.test"));
  EXPECT_TRUE(Saw("other.test POST /autodiscover/autodiscover.xml c@other.test"));
  EXPECT_TRUE(Saw("example.test POST /autodiscover/autodiscover.xml a@example.test"));
}

// Shut-down while a lookup waits on a slow peer: the worker leaves at once,
// and neither the running nor the queued search is answered.
TEST_F(Discovery, ShutdownDropsRunningAndQueuedSearches) {
  Start();
  Peer().SetRoute("ispdb.test", "GET", 200, 20000, AutoconfigDocument("imap.example.test", "smtp.example.test"));
  auto recorder = std::make_shared<eRecorder>();
  ASSERT_TRUE(discoverer_->AddRequest(eEmail("a@example.test"), "p", recorder));
  ASSERT_TRUE(discoverer_->AddRequest(eEmail("b@example.test"), "p", recorder));
  ASSERT_TRUE(zvk_testing::WaitUntil([] { return SawHost("ispdb.test"); }));
  const auto begin = std::chrono::steady_clock::now();
  discoverer_->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  discoverer_->DeliverResults();
  EXPECT_TRUE(recorder->answers.empty());
}

TEST(DiscoveryNames, DomainsAndHosts) {
  const struct {
    const char* domain;
    bool ok;
  } domains[] = {
      {"example.test", true}, {"a.b", true}, {"xn--bcher-kva.test", true}, {"A-1.Example.TEST", true},
      {"test", false}, {"", false}, {".example.test", false}, {"example.test.", true},
      {"a..b", false}, {"-a.test", false}, {"a-.test", false}, {"a_b.test", true},
      {"a b.test", false}, {"a/b.test", false}, {"a.test:443", false}, {"a@b.test", false},
      {"\xc3\xa9.test", true}, {"0x7f.0.0.1", false}, {"127.0.0.0x1", false},
      {"mail_1.test", true}, {"127.0.0.1", true}, {"[::1]", false}, {"1.2.3", false},
      {"a.test#.b.test", false},
  };
  for (const auto& c : domains) EXPECT_EQ(IsDiscoverableDomain(c.domain), c.ok) << c.domain;
  EXPECT_TRUE(IsDiscoverableDomain(std::string(63, 'a') + ".test"));
  EXPECT_FALSE(IsDiscoverableDomain(std::string(64, 'a') + ".test"));
  std::string long_name;
  while (long_name.size() < 250) long_name += "abcdefghi.";
  EXPECT_FALSE(IsDiscoverableDomain(long_name + "test"));

  const struct {
    const char* host;
    const char* domain;
    bool inside;
  } hosts[] = {
      {"example.test", "example.test", true}, {"imap.example.test", "example.test", true},
      {"IMAP.Example.Test", "example.test", true}, {"badexample.test", "example.test", false},
      {"example.test.evil", "example.test", false}, {"", "example.test", false},
      {"test", "example.test", false}, {"example.test", "", false},
      // Names that end in the domain as text but reach another host in a URL.
      {"imap.evil.test#.example.test", "example.test", false},
      {"127.0.0.1#.example.test", "example.test", false},
      {"127.0.0.1/.example.test", "example.test", false},
      {"evil.test?.example.test", "example.test", false},
      {"evil.test\\.example.test", "example.test", false},
      {"user@imap.example.test", "example.test", false},
      {"evil.test:443.example.test", "example.test", false},
      {"imap .example.test", "example.test", false},
      {"imap\t.example.test", "example.test", false},
      {"imap\r\n.example.test", "example.test", false},
      // A fully qualified name, and an internationalised one in either form.
      {"imap.example.test.", "example.test", true},
      {"imap.example.test", "example.test.", true},
      {"imap.b\xc3\xbc" "cher.test", "xn--bcher-kva.test", true},
      {"imap.xn--bcher-kva.test", "B\xc3\x9c" "CHER.test", true},
      {"imap.bucher.test", "b\xc3\xbc" "cher.test", false},
      {"0x7f000001", "0x7f000001", false},
      // An IP literal is inside only as itself.
      {"127.0.0.1", "127.0.0.1", true}, {"1.127.0.0.1", "127.0.0.1", false},
      {"[::1]", "[::1]", true},
  };
  for (const auto& c : hosts) {
    EXPECT_EQ(IsHostInDomain(c.host, c.domain), c.inside) << c.host << " " << c.domain;
  }
}

TEST(DiscoveryNames, AddressesOfTheSources) {
  zvk_testing::SettingScope<std::string> isp(g_httpAddress, "ispdb.test");
  zvk_testing::SettingScope<std::string> o365(g_emailServerFinderOffice365Host, "o365.test");
  EXPECT_EQ(eEmailServerFinderFromThunderbird::Url(eEmail("u@example.test")),
            "https://ispdb.test/v1.1/example.test");
  EXPECT_EQ(eEmailServerFinderFromAutodiscover::CandidateUrls(eEmail("u@example.test")),
            (std::vector<std::string>{"https://example.test/autodiscover/autodiscover.xml",
                                      "https://autodiscover.example.test/autodiscover/autodiscover.xml",
                                      "https://o365.test/autodiscover/autodiscover.xml"}));
  EXPECT_TRUE(eEmailServerFinderFromThunderbird::Url(eEmail("u@127.0.0.0x1")).empty());
  EXPECT_TRUE(eEmailServerFinderFromAutodiscover::CandidateUrls(eEmail("u@127.0.0.0x1")).empty());
  zvk_testing::SettingScope<std::string> scheme(g_httpScheme, "http");
  EXPECT_TRUE(eEmailServerFinderFromThunderbird::Url(eEmail("u@example.test")).empty());
}

}  // namespace
}  // namespace xClientWithEmail
