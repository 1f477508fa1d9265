// The IMAP/SMTP mail service (service type SMTP_IMAP): a sender over the
// SMTP transport and a receiver over the IMAP transport, each with its own
// authorizer, which logs in with the credentials its own start request
// brings. The contacts control has no authorizer: IMAP and SMTP have no
// address book, so RequestContactsList always returns -1.
//
// The service registers its factory with the mail-service framework, so an
// xEmail::eEmailAccount of type SMTP_IMAP runs it:
//
//   xEmail::eEmailAccount account(xEmail::SMTP_IMAP, nullptr, &pool, &owner_breaker);
//   account.service->Sender()->Authorizer()->RequestAuthStart(smtp_credentials);
//   account.service->Receiver()->Authorizer()->RequestAuthStart(imap_credentials);
//   ... account.ProcessResponses() from the owner's update: AUTH_COMPLETED, then
//   account.service->Sender()->RequestSendEmail(message);
//
// Every authorizer and control handler, and with them every transfer, runs
// on the service's thread; the transports hold no lock. A transfer that ran
// into libcurl's time-out (CURLE_OPERATION_TIMEDOUT) is answered with the
// FAIL_BY_TIMEOUT value of the response's result.
#pragma once

#include <memory>
#include <string>

#include "zvk_email_base/email_controls.h"
#include "zvk_email_base/email_service.h"
#include "zvk_email_simple/imap_transport.h"
#include "zvk_email_simple/internal/smtp_transport.h"

namespace xEmailSimple {

// The log-in state of one transport. Credentials other than
// eAuthCredentials are refused.
template <class T>
class eAuthorizer : public xEmail::eAuthorizer {
 public:
  using xEmail::eAuthorizer::eAuthorizer;
  ~eAuthorizer() override { transport.Close(); }

  void OnRequestAuthStart(const std::shared_ptr<xEmail::eRequestAuthStart>& request) override;
  void OnRequestAuthCancel(const std::shared_ptr<xEmail::eRequestAuthCancel>& request) override;
  // The base Done, then the transport is closed.
  void Done() override;

  T transport;
};

using eIMAPAuthorizer = eAuthorizer<eIMAPTransport>;
using eSMTPAuthorizer = eAuthorizer<eSMTPTransport>;

// The result of a log-in check as an authorization failure reason.
xEmail::eAuthFailReason AuthFailReasonOf(eTransportInitResult result);

class eSender : public xEmail::eSenderControl {
 public:
  eSender(std::shared_ptr<eSMTPAuthorizer> smtp_authorizer, eThreadBreaker* service_breaker,
          eThreadBreaker* owner_breaker);
  ~eSender() override;

  void OnRequestSendEmail(const std::shared_ptr<xEmail::eRequestSendEmail>& request) override;
  // The authorizer's requests, the control's, then `state` follows the
  // authorizer (2 authorized, else 1).
  void ProcessRequests() override;
  void Done() override;

 private:
  eSMTPAuthorizer& smtp_;
};

class eReceiver : public xEmail::eReceiverControl {
 public:
  eReceiver(std::shared_ptr<eIMAPAuthorizer> imap_authorizer, eThreadBreaker* service_breaker,
            eThreadBreaker* owner_breaker);
  ~eReceiver() override;

  void OnRequestFoldersList(const std::shared_ptr<xEmail::eRequestFoldersList>& request) override;
  void OnRequestEmailsCount(const std::shared_ptr<xEmail::eRequestEmailsCount>& request) override;
  void OnRequestEmailsSearch(
      const std::shared_ptr<xEmail::eRequestEmailsSearch>& request) override;
  void OnRequestEmail(const std::shared_ptr<xEmail::eRequestEmail>& request) override;
  void OnRequestEmailHeader(const std::shared_ptr<xEmail::eRequestEmailHeader>& request) override;
  void OnRequestEmailContent(
      const std::shared_ptr<xEmail::eRequestEmailContent>& request) override;
  void OnRequestEmailMarkAsRead(
      const std::shared_ptr<xEmail::eRequestEmailMarkAsRead>& request) override;
  void ProcessRequests() override;
  void Done() override;

 private:
  bool Authorized() const;
  eIMAPAuthorizer& imap_;
};

class eService : public xEmail::eService {
 public:
  // `settings` is not used (the accounts' credentials come with the start
  // requests).
  eService(const std::string& name, const xEmail::iServiceSettings* settings, eThreadPool* pool,
           eThreadBreaker* owner_breaker);
  ~eService() override;
};

}  // namespace xEmailSimple
