// The Gmail member of the mail-service framework: the service that an e-mail
// account of type GSUITE runs on a thread of its own ("GSUITE"). It signs the
// account in with OAuth2 (internal/gsuite_authorizer.h) and runs every
// request of its sender, receiver and contacts controls as an HTTPS request
// to Gmail or People (internal/gsuite_actions.h).
//
// The client core hands the account the Google application's identity in an
// eServiceSettings; nothing of it is built in:
//
//   xEmailGSuite::RegisterService();
//   xEmailGSuite::eServiceSettings settings(client_id, client_secret, redirect_uri);
//   xEmail::eEmailAccount account(xEmail::GSUITE, &settings, pool, &owner_breaker);
//   account.service->Sender()->Authorizer()->RequestAuthStart(credentials);
//
// A settings object of another kind, or none, gives a service whose sign-in
// ends AUTH_FAIL_BY_INVALID_CONFIG (with a warning), never an exception.
#pragma once

#include <string>
#include <utility>

#include "zvk_email_base/email_service.h"

namespace xEmailGSuite {

class eServiceSettings : public xEmail::iServiceSettings {
 public:
  eServiceSettings() = default;
  eServiceSettings(std::string client_id_, std::string client_secret_, std::string redirect_uri_)
      : client_id(std::move(client_id_)),
        client_secret(std::move(client_secret_)),
        redirect_uri(std::move(redirect_uri_)) {}

  std::string client_id;
  // Never written to a log.
  std::string client_secret;
  std::string redirect_uri;
};

// Keeps the registration of the Gmail service for xEmail::GSUITE in the
// program.
void RegisterService();

}  // namespace xEmailGSuite
