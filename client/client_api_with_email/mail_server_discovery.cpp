// Mail-server discovery on its own worker thread.
#include "client_api_with_email/mail_server_discovery.h"

#include <chrono>

#include "client_api_with_email/internal/internal/mail_server_discovery_http.h"
#include "client_api_with_email/server_config_document.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_net/address.h"

namespace xClientWithEmail {

eSet<std::string> g_emailServerFinderReservedDomain(
    "client_with_email_emailServerFinderReservedDomain", "gmail.com");
eSet<std::string> g_emailServerFinderReservedIMAPHost(
    "client_with_email_emailServerFinderReservedIMAPHost", "imap.gmail.com");
eSet<std::string> g_emailServerFinderReservedSMTPHost(
    "client_with_email_emailServerFinderReservedSMTPHost", "smtp.gmail.com");
eSet<std::string> g_emailServerFinderOffice365Host(
    "client_with_email_emailServerFinderOffice365Host", "outlook.office365.com");
eSet<int> g_emailServerFinderConnectTimeoutMs("client_with_email_emailServerFinderConnectTimeoutMs",
                                              10000);
eSet<int> g_emailServerFinderDeadlineMs("client_with_email_emailServerFinderDeadlineMs", 30000);
eSet<std::string> g_emailServerFinderCAFile("client_with_email_emailServerFinderCAFile", "");
eSet<std::string> g_emailServerFinderConnectTo("client_with_email_emailServerFinderConnectTo", "");

namespace {

using xDiscoveryHttp::eHttpsBatch;
using xDiscoveryHttp::eHttpsSettings;
using xDiscoveryHttp::eHttpsTransfer;
using eClock = std::chrono::steady_clock;

void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// The host of an "https://HOST/..." address.
std::string UrlHost(const std::string& url) {
  const size_t start = url.find("://");
  if (start == std::string::npos) return {};
  const size_t end = url.find_first_of("/:", start + 3);
  return url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

eHttpsSettings CurrentHttpsSettings() {
  eHttpsSettings settings;
  settings.connect_timeout_ms = std::max(1, g_emailServerFinderConnectTimeoutMs.Value());
  settings.ca_file = g_emailServerFinderCAFile.Value();
  settings.connect_to = SplitList(g_emailServerFinderConnectTo.Value(), ';');
  settings.max_answer_bytes = static_cast<size_t>(std::max(0, g_serverConfigDocumentMaxBytes.Value()));
  return settings;
}

bool FindInRows(const std::vector<eServerReservedRow>& rows, const std::string& domain,
                eEmailConnectionSettings& out) {
  for (const eServerReservedRow& row : rows) {
    if (row.domain == domain) {
      out.Server = row.host;
      out.Port = row.port;
      out.Encryption = row.encryption;
      return out.IsValid();
    }
  }
  return false;
}

}  // namespace

const char* RequisitesSourceName(eRequisitesSource source) {
  switch (source) {
    case REQUISITES_SOURCE_NONE: return "NONE";
    case REQUISITES_SOURCE_RESERVED: return "RESERVED";
    case REQUISITES_SOURCE_AUTOCONFIG: return "AUTOCONFIG";
    case REQUISITES_SOURCE_AUTODISCOVER: return "AUTODISCOVER";
  }
  return "UNKNOWN";
}

bool IsDiscoverableDomain(const std::string& domain) {
  // An address at a dotted quad ("user@127.0.0.1") is looked up at it too.
  if (domain.empty() || domain.front() == '[' || domain.find('.') == std::string::npos) return false;
  return xNet::IsHostNameOrIpLiteral(domain);
}

bool IsHostInDomain(const std::string& host_text, const std::string& domain_text) {
  // Only a name that is a host name counts: "imap.evil.test#.example.test"
  // ends in the domain as text, but a URL reaches "imap.evil.test" with it.
  if (!xNet::IsHostNameOrIpLiteral(host_text) || !xNet::IsHostNameOrIpLiteral(domain_text)) {
    return false;
  }
  // Compared in the form a connection names (A-labels, no final dot), so
  // that the host the credentials reach is the one compared.
  const std::string host = xNet::HostForConnection(host_text);
  const std::string domain = xNet::HostForConnection(domain_text);
  if (host.size() < domain.size()) return false;
  const size_t offset = host.size() - domain.size();
  for (size_t i = 0; i < domain.size(); ++i) {
    if (LowerAscii(host[offset + i]) != LowerAscii(domain[i])) return false;
  }
  // An IP literal is inside only as itself.
  return offset == 0 || (host[offset - 1] == '.' && !xNet::IsIpLiteral(domain));
}

// ---- Built-in table ----

bool eEmailServerFinderReserved::FindIMAP(const eSearchRequest& request,
                                          eEmailConnectionSettings& out) const {
  const std::string& domain = request.email.Domain();
  if (FindInRows(table_.incoming, domain, out)) return true;
  if (!g_emailServerFinderReservedSearchIMAPInInternalList.Value()) return false;
  if (domain != g_emailServerFinderReservedDomain.Value()) return false;
  out.Server = g_emailServerFinderReservedIMAPHost.Value();
  out.Port = 993;
  out.Encryption = xEmail::ENCRYPTION_TLS;
  return out.IsValid();
}

bool eEmailServerFinderReserved::FindSMTP(const eSearchRequest& request,
                                          eEmailConnectionSettings& out) const {
  const std::string& domain = request.email.Domain();
  if (FindInRows(table_.outgoing, domain, out)) return true;
  if (!g_emailServerFinderReservedSearchSMTPInInternalList.Value()) return false;
  if (domain != g_emailServerFinderReservedDomain.Value()) return false;
  out.Server = g_emailServerFinderReservedSMTPHost.Value();
  out.Port = 465;
  out.Encryption = xEmail::ENCRYPTION_TLS;
  return out.IsValid();
}

// ---- ISP autoconfiguration ----

std::string eEmailServerFinderFromThunderbird::Url(const eEmail& email) {
  if (!email.IsValid() || !IsDiscoverableDomain(email.Domain())) return {};
  const std::string scheme = g_httpScheme.Value();
  if (scheme != "https") {
    Log((format("CWE / eEmailServerFinderFromThunderbird / Url. Scheme refused, only https is "
                "used. scheme/%1%") %
         scheme)
            .str());
    return {};
  }
  return (format("%1%://%2%/%3%/%4%") % scheme % g_httpAddress.Value() % g_httpBDVersion.Value() %
          email.Domain())
      .str();
}

bool eEmailServerFinderFromThunderbird::FindIMAP(const std::string& document,
                                                 eEmailConnectionSettings& out) {
  return eEmailServerThunderbirdConfigParser::ParseIMAP(document, out);
}

bool eEmailServerFinderFromThunderbird::FindSMTP(const std::string& document,
                                                 eEmailConnectionSettings& out) {
  return eEmailServerThunderbirdConfigParser::ParseSMTP(document, out);
}

// ---- Exchange Autodiscover ----

std::vector<std::string> eEmailServerFinderFromAutodiscover::CandidateUrls(const eEmail& email) {
  if (!email.IsValid() || !IsDiscoverableDomain(email.Domain())) return {};
  const std::string& domain = email.Domain();
  std::vector<std::string> urls = {
      (format("https://%1%/autodiscover/autodiscover.xml") % domain).str(),
      (format("https://autodiscover.%1%/autodiscover/autodiscover.xml") % domain).str(),
  };
  const std::string office365 = g_emailServerFinderOffice365Host.Value();
  if (IsDiscoverableDomain(office365)) {
    urls.push_back((format("https://%1%/autodiscover/autodiscover.xml") % office365).str());
  }
  return urls;
}

bool eEmailServerFinderFromAutodiscover::Accepts(const std::string& body) {
  return IsAutodiscoverAnswer(body);
}

bool eEmailServerFinderFromAutodiscover::FindIMAP(eEmailConnectionSettings& out) const {
  return eEmailServerAutodiscoverConfigParser::ParseIMAP(cachedResponse, out);
}

bool eEmailServerFinderFromAutodiscover::FindSMTP(eEmailConnectionSettings& out) const {
  return eEmailServerAutodiscoverConfigParser::ParseSMTP(cachedResponse, out);
}

// ---- The discoverer ----

eEmailRequisitesDiscoverer::eEmailRequisitesDiscoverer(eServersReservedTable table)
    : eThreadRunnerWithBreaker("EMAIL_REQUISITIES_DISCOVERER",
                               g_emailRequisitesThreadSleepPeriod.Value(),
                               g_emailRequisitesThreadBouncePeriodBeforeSleep.Value()),
      reserved_(std::move(table)) {}

eEmailRequisitesDiscoverer::~eEmailRequisitesDiscoverer() { Stop(); }

bool eEmailRequisitesDiscoverer::AddRequest(
    const eEmail& email, const std::string& password,
    std::weak_ptr<iEmailRequisitesRequestProcessor> requester,
    bool credentials_outside_domain_confirmed) {
  if (!email.IsValid()) return false;
  auto request = std::make_shared<eSearchRequest>();
  request->email = email;
  request->password = password;
  request->credentialsOutsideDomainConfirmed = credentials_outside_domain_confirmed;
  request->requester = std::move(requester);
  {
    eCriticalSectionScope lock(incoming_lock_);
    incoming_.push_back(std::move(request));
  }
  incoming_pending_.store(true);
  GetBreaker().Break();
  return true;
}

void eEmailRequisitesDiscoverer::DeliverResults() {
  if (!results_pending_.exchange(false)) return;
  eRequests results;
  {
    eCriticalSectionScope lock(results_lock_);
    results.swap(results_);
  }
  for (const auto& request : results) {
    if (auto requester = request->requester.lock()) {
      requester->OnRequisitesFound(request->found, *request, request->imap, request->smtp);
    }
  }
}

void eEmailRequisitesDiscoverer::Shutdown() {
  Stop();
  {
    eCriticalSectionScope lock(incoming_lock_);
    incoming_.clear();
  }
  incoming_pending_.store(false);
  {
    eCriticalSectionScope lock(results_lock_);
    results_.clear();
  }
  results_pending_.store(false);
}

bool eEmailRequisitesDiscoverer::OnStart() {
  curl_initialised_ = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
  if (!curl_initialised_) Log("CWE / eEmailRequisitesDiscoverer / OnStart. HTTP library did not start");
  return true;
}

void eEmailRequisitesDiscoverer::OnStop() {
  if (curl_initialised_) curl_global_cleanup();
  curl_initialised_ = false;
}

bool eEmailRequisitesDiscoverer::Step() {
  if (!incoming_pending_.exchange(false)) return true;
  eRequests requests;
  {
    eCriticalSectionScope lock(incoming_lock_);
    requests.swap(incoming_);
  }
  for (const auto& request : requests) {
    if (IsStopped()) return true;
    Search(*request);
    {
      eCriticalSectionScope lock(results_lock_);
      results_.push_back(request);
    }
    results_pending_.store(true);
  }
  GetBreaker().Break();
  return true;
}

void eEmailRequisitesDiscoverer::Search(eSearchRequest& request) {
  autodiscover_.cachedResponse.clear();
  request.imap.Clear();
  request.smtp.Clear();
  eEmailConnectionSettings imap;
  if (reserved_.FindIMAP(request, imap) && imap.IsValid()) {
    request.imap = imap;
    request.imapSource = REQUISITES_SOURCE_RESERVED;
  }
  eEmailConnectionSettings smtp;
  if (reserved_.FindSMTP(request, smtp) && smtp.IsValid()) {
    request.smtp = smtp;
    request.smtpSource = REQUISITES_SOURCE_RESERVED;
  }
  const bool want_imap = !request.imap.IsValid();
  const bool want_smtp = !request.smtp.IsValid();
  if ((want_imap || want_smtp) && curl_initialised_) SearchRemote(request, want_imap, want_smtp);

  const std::string& domain = request.email.Domain();
  request.imapNeedsConfirmation = request.imapSource > REQUISITES_SOURCE_RESERVED &&
                                  !IsHostInDomain(request.imap.Server, domain);
  request.smtpNeedsConfirmation = request.smtpSource > REQUISITES_SOURCE_RESERVED &&
                                  !IsHostInDomain(request.smtp.Server, domain);
  request.found = request.imap.IsValid() && request.smtp.IsValid();
  Log((format("CWE / eEmailRequisitesDiscoverer / Process. domain/%1%, found/%2%, imap/(%3%), "
              "imap_source/%4%, smtp/(%5%), smtp_source/%6%") %
       domain % request.found % request.imap.ToString() % RequisitesSourceName(request.imapSource) %
       request.smtp.ToString() % RequisitesSourceName(request.smtpSource))
          .str());
}

// The remote sources of one request, side by side. Autoconfiguration and the
// two candidates at the address's own domain start at once; the Office 365
// candidate, a host outside the address's domain, starts only when both of
// those are done without an answer, and carries the password only when the
// user confirmed it. A side takes a
// source's settings once every source ranked above it is done.
void eEmailRequisitesDiscoverer::SearchRemote(eSearchRequest& request, bool want_imap,
                                              bool want_smtp) {
  const std::string autoconfig_url = autoconfig_.Url(request.email);
  const std::vector<std::string> candidates = autodiscover_.CandidateUrls(request.email);
  if (autoconfig_url.empty() && candidates.empty()) {
    Log((format("CWE / eEmailRequisitesDiscoverer / Process. Domain not looked up. domain/%1%") %
         request.email.Domain())
            .str());
    return;
  }
  const auto deadline =
      eClock::now() + std::chrono::milliseconds(std::max(1, g_emailServerFinderDeadlineMs.Value()));
  eHttpsBatch batch(CurrentHttpsSettings());

  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t autoconfig = kNone;
  if (!autoconfig_url.empty()) {
    autoconfig = batch.Add(eHttpsTransfer::Get(autoconfig_url));
    static_cast<void>(batch.Start(autoconfig, deadline));  // a refused start counts as failed
  }
  std::vector<size_t> posts;
  const std::string document = AutodiscoverRequestDocument(request.email.Value());
  for (const std::string& url : candidates) {
    eHttpsTransfer post;
    post.url = url;
    post.post = true;
    post.body = document;
    post.headers = SplitList(AutodiscoverRequestHeaders(document.size()), '\n');
    for (std::string& header : post.headers) {
      if (!header.empty() && header.back() == '\r') header.pop_back();
    }
    // The password goes only to hosts under the address's own domain; the
    // shared Office 365 host gets it only when the user has confirmed that,
    // and is asked without credentials otherwise.
    if (IsHostInDomain(UrlHost(url), request.email.Domain()) ||
        request.credentialsOutsideDomainConfirmed) {
      post.user = request.email.Value();
      post.password = request.password;
    }
    posts.push_back(batch.Add(std::move(post)));
  }
  for (size_t i = 0; i < posts.size() && i < 2; ++i) {
    static_cast<void>(batch.Start(posts[i], deadline));
  }

  // Parsed outcomes, filled as transfers finish.
  eEmailConnectionSettings autoconfig_imap, autoconfig_smtp;
  bool autoconfig_read = false;
  const auto read_autoconfig = [&] {
    if (autoconfig_read || autoconfig == kNone || !batch.Get(autoconfig).done) return;
    autoconfig_read = true;
    if (!batch.Get(autoconfig).ok) return;
    static_cast<void>(autoconfig_.FindIMAP(batch.Get(autoconfig).answer, autoconfig_imap));
    static_cast<void>(autoconfig_.FindSMTP(batch.Get(autoconfig).answer, autoconfig_smtp));
  };
  const auto accepted = [&](size_t post) {
    const eHttpsTransfer& t = batch.Get(post);
    return t.done && t.ok && autodiscover_.Accepts(t.answer);
  };
  // The candidate whose answer counts: the first accepted one with every
  // earlier candidate done. `final` takes the first accepted one whatever
  // is still running. kNone while undecided or when none was accepted.
  const auto autodiscover_choice = [&](bool final, bool& decided) {
    decided = true;
    for (const size_t post : posts) {
      const eHttpsTransfer& t = batch.Get(post);
      if (accepted(post)) return post;
      if (!t.done && !final) {
        decided = false;
        return kNone;
      }
    }
    return kNone;
  };
  // True when both wanted sides know their source.
  const auto decided = [&] {
    read_autoconfig();
    // The Office 365 candidate once both own-domain candidates failed.
    if (posts.size() > 2 && !batch.Get(posts[2]).started && batch.Get(posts[0]).done &&
        batch.Get(posts[1]).done && !accepted(posts[0]) && !accepted(posts[1])) {
      static_cast<void>(batch.Start(posts[2], deadline));
    }
    const bool autoconfig_done = autoconfig == kNone || batch.Get(autoconfig).done;
    bool autodiscover_decided = false;
    static_cast<void>(autodiscover_choice(false, autodiscover_decided));
    const auto side_decided = [&](bool want, const eEmailConnectionSettings& from_autoconfig) {
      if (!want) return true;
      if (!autoconfig_done) return false;
      return from_autoconfig.IsValid() || autodiscover_decided;
    };
    return side_decided(want_imap, autoconfig_imap) && side_decided(want_smtp, autoconfig_smtp);
  };

  if (!decided()) {
    batch.Run(deadline, [this] { return IsStopped(); }, [&](size_t) { return decided(); });
  }
  read_autoconfig();

  if (want_imap && autoconfig_imap.IsValid()) {
    request.imap = autoconfig_imap;
    request.imapSource = REQUISITES_SOURCE_AUTOCONFIG;
  }
  if (want_smtp && autoconfig_smtp.IsValid()) {
    request.smtp = autoconfig_smtp;
    request.smtpSource = REQUISITES_SOURCE_AUTOCONFIG;
  }
  bool unused = false;
  const size_t chosen = autodiscover_choice(true, unused);
  if (chosen != kNone) autodiscover_.cachedResponse = batch.Get(chosen).answer;
  if (want_imap && !request.imap.IsValid()) {
    eEmailConnectionSettings imap;
    if (autodiscover_.FindIMAP(imap)) {
      request.imap = imap;
      request.imapSource = REQUISITES_SOURCE_AUTODISCOVER;
    }
  }
  if (want_smtp && !request.smtp.IsValid()) {
    eEmailConnectionSettings smtp;
    if (autodiscover_.FindSMTP(smtp)) {
      request.smtp = smtp;
      request.smtpSource = REQUISITES_SOURCE_AUTODISCOVER;
    }
  }
}

}  // namespace xClientWithEmail
