// Mail-server discovery: finds the IMAP and SMTP settings (server, port,
// encryption) for an e-mail address when the host adds an IMAP/SMTP account,
// on a worker thread of its own ("EMAIL_REQUISITIES_DISCOVERER"), so that slow
// lookups never block the client's calling thread.
//
// For each side, the first valid settings in this order win:
//   1. the built-in server table (rows whose domain equals the address's
//      domain, then one built-in provider domain);
//   2. the ISP autoconfiguration document "scheme://host/version/domain";
//   3. Exchange Autodiscover, posted to "https://DOMAIN/...",
//      "https://autodiscover.DOMAIN/..." and, when both of those gave no
//      answer, the Office 365 host; the first of them (in that order) whose
//      answer is recognised is read for both sides. The address and the
//      password go with the posts as HTTP basic authentication, but only to
//      hosts under the address's own domain: the Office 365 host is asked
//      without credentials unless the request says the user confirmed
//      sending them there.
// The remote lookups of one request run side by side, each with a connect
// time-out, all under one deadline; a lower-priority answer is taken only
// once every higher-priority source has finished or the deadline has passed.
// Only https is spoken, only 2xx answers count, and the domain must be a
// valid host name before it goes into an address. A server name that a
// document gives is taken only when it is a host name or an IP literal
// (eEmailConnectionSettings::IsValid), so that the domain rule below sees
// the host a connection would reach.
//
// Settings found by a remote source for a server outside the address's
// domain are marked (`imapNeedsConfirmation` / `smtpNeedsConfirmation`): the
// host must confirm such a server before a login uses it.
//
//   eEmailRequisitesDiscoverer discoverer(BuiltInServers());
//   if (!discoverer.Start()) ...;
//   discoverer.AddRequest(eEmail("user@example.test"), password, executor);  // weak_ptr
//   ... every update of the accounts list: discoverer.DeliverResults();
//   ... shut-down: discoverer.Shutdown();
//
// The requester's `OnRequisitesFound` runs inside `DeliverResults`, on the
// calling thread; a requester that is gone by then is skipped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/internal/client_with_mail_types.h"
#include "zvk_base/referenced.h"
#include "zvk_base/set.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_annotations.h"

namespace xClientWithEmail {

// The client settings (client_settings.h) hold the discoverer's thread
// periods (read when a discoverer is built), the switches of the built-in
// provider pair per side and the ISP autoconfiguration address ("httpScheme":
// any scheme but https is refused; "httpAddress", "httpBDVersion").
// The built-in provider pair: "client_with_email_emailServerFinderReservedDomain"
// ("gmail.com"), "...ReservedIMAPHost" ("imap.gmail.com", port 993, TLS),
// "...ReservedSMTPHost" ("smtp.gmail.com", port 465, TLS).
extern eSet<std::string> g_emailServerFinderReservedDomain;
extern eSet<std::string> g_emailServerFinderReservedIMAPHost;
extern eSet<std::string> g_emailServerFinderReservedSMTPHost;
// "client_with_email_emailServerFinderOffice365Host" ("outlook.office365.com").
extern eSet<std::string> g_emailServerFinderOffice365Host;
// "client_with_email_emailServerFinderConnectTimeoutMs" (10000) per transfer
// and "client_with_email_emailServerFinderDeadlineMs" (30000) for all the
// remote lookups of one request.
extern eSet<int> g_emailServerFinderConnectTimeoutMs;
extern eSet<int> g_emailServerFinderDeadlineMs;
// "client_with_email_emailServerFinderCAFile" (""): a CA bundle that replaces
// the system roots (tests). "client_with_email_emailServerFinderConnectTo"
// (""): ";"-separated "HOST:PORT:TO-HOST:TO-PORT" entries that send a host's
// connections elsewhere while its name is still the one verified (tests).
extern eSet<std::string> g_emailServerFinderCAFile;
extern eSet<std::string> g_emailServerFinderConnectTo;

struct eSearchRequest;

// Who asked for a search; called back on the client's calling thread.
class iEmailRequisitesRequestProcessor {
 public:
  virtual ~iEmailRequisitesRequestProcessor() = default;
  virtual void OnRequisitesFound(bool found, const eSearchRequest& request,
                                 const eEmailConnectionSettings& imap,
                                 const eEmailConnectionSettings& smtp) = 0;
};

// Which source gave a side's settings.
enum eRequisitesSource : int {
  REQUISITES_SOURCE_NONE = 0,
  REQUISITES_SOURCE_RESERVED = 1,
  REQUISITES_SOURCE_AUTOCONFIG = 2,
  REQUISITES_SOURCE_AUTODISCOVER = 3,
};
const char* RequisitesSourceName(eRequisitesSource source);

// One search, shared between the calling thread and the worker. The worker
// touches it only between its take from the incoming queue and its push to
// the results.
struct eSearchRequest {
  eEmail email;
  std::string password;
  std::weak_ptr<iEmailRequisitesRequestProcessor> requester;
  bool found = false;  // both sides valid
  eEmailConnectionSettings imap;
  eEmailConnectionSettings smtp;
  eRequisitesSource imapSource = REQUISITES_SOURCE_NONE;
  eRequisitesSource smtpSource = REQUISITES_SOURCE_NONE;
  // The side's server is outside the address's domain and came from a
  // remote source: the host must confirm it before a login uses it.
  bool imapNeedsConfirmation = false;
  bool smtpNeedsConfirmation = false;
  // The user agreed that the password may go to the Office 365 Autodiscover
  // host, which lies outside the address's domain.
  bool credentialsOutsideDomainConfirmed = false;
};

// One row of the built-in server table.
struct eServerReservedRow {
  std::string host;
  std::string domain;
  uint16_t port = 0;
  xEmail::eEncryption encryption = xEmail::ENCRYPTION_TLS;
};

// The built-in server table: IMAP rows (`incoming`) and SMTP rows
// (`outgoing`), each searched in order.
struct eServersReservedTable {
  std::vector<eServerReservedRow> incoming;
  std::vector<eServerReservedRow> outgoing;
};

// The built-in finder: the first row whose domain equals the address's domain
// (case-sensitive), else the built-in provider pair when its setting is on.
class eEmailServerFinderReserved {
 public:
  explicit eEmailServerFinderReserved(eServersReservedTable table) : table_(std::move(table)) {}
  [[nodiscard]] bool FindIMAP(const eSearchRequest& request, eEmailConnectionSettings& out) const;
  [[nodiscard]] bool FindSMTP(const eSearchRequest& request, eEmailConnectionSettings& out) const;

 private:
  eServersReservedTable table_;
};

// The ISP autoconfiguration source: its address, and the reading of its
// document for each side.
class eEmailServerFinderFromThunderbird {
 public:
  // "%1%://%2%/%3%/%4%" of the settings and the domain; empty when the
  // scheme is not https or the domain is no valid host name.
  static std::string Url(const eEmail& email);
  [[nodiscard]] static bool FindIMAP(const std::string& document, eEmailConnectionSettings& out);
  [[nodiscard]] static bool FindSMTP(const std::string& document, eEmailConnectionSettings& out);
};

// The Exchange Autodiscover source: its candidate addresses, and the answer
// accepted for the request being served (`cachedResponse`).
class eEmailServerFinderFromAutodiscover {
 public:
  // The three https candidates in order; empty when the domain is no valid
  // host name.
  static std::vector<std::string> CandidateUrls(const eEmail& email);
  // True when an answer body is recognised as an Autodiscover answer.
  static bool Accepts(const std::string& body);
  [[nodiscard]] bool FindIMAP(eEmailConnectionSettings& out) const;
  [[nodiscard]] bool FindSMTP(eEmailConnectionSettings& out) const;

  std::string cachedResponse;
};

// True when `domain` can go into an address as a host: a host name
// (xNet::IsHostNameSyntax) of at least two labels, or a dotted quad.
bool IsDiscoverableDomain(const std::string& domain);
// True when `host` is `domain` or a name under it (ASCII case ignored); both
// must be host names or IP literals (xNet::IsHostNameOrIpLiteral), and an IP
// literal is inside only itself.
bool IsHostInDomain(const std::string& host, const std::string& domain);

class eEmailRequisitesDiscoverer : public eThreadRunnerWithBreaker {
 public:
  explicit eEmailRequisitesDiscoverer(eServersReservedTable table = {});
  ~eEmailRequisitesDiscoverer() override;

  // Calling thread: queues a search and wakes the worker; false (and no
  // answer will come) when the address is not valid. The password goes to
  // hosts outside the address's domain only with
  // `credentials_outside_domain_confirmed`.
  [[nodiscard]] bool AddRequest(const eEmail& email, const std::string& password,
                                std::weak_ptr<iEmailRequisitesRequestProcessor> requester,
                                bool credentials_outside_domain_confirmed = false);
  // Calling thread: hands every finished search to its requester, in order.
  void DeliverResults();
  // Calling thread: stops the worker and drops queued and undelivered
  // searches without an answer.
  void Shutdown();

  bool MayExceedPoolLimit() override { return true; }
  bool OnStart() override;
  void OnStop() override;
  // Serves the whole incoming queue; always true.
  bool Step() override;

 private:
  using eRequests = std::vector<std::shared_ptr<eSearchRequest>>;
  void Search(eSearchRequest& request);
  void SearchRemote(eSearchRequest& request, bool want_imap, bool want_smtp);

  eEmailServerFinderReserved reserved_;
  eEmailServerFinderFromThunderbird autoconfig_;
  eEmailServerFinderFromAutodiscover autodiscover_;  // worker only

  eRequests incoming_ GUARDED_BY(incoming_lock_);
  eCriticalSection incoming_lock_;
  std::atomic<bool> incoming_pending_{false};
  eRequests results_ GUARDED_BY(results_lock_);
  eCriticalSection results_lock_;
  std::atomic<bool> results_pending_{false};
  bool curl_initialised_ = false;  // worker only
};

}  // namespace xClientWithEmail
