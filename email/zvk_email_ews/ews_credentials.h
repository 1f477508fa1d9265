// The sign-in data of one EWS account: endpoint, login, password, Windows
// domain and the account's own address. The client core builds it and hands
// it to the authorizer's sign-in request; every SOAP request is posted to the
// url with the login (prefixed by the domain and a backslash when a domain is
// given) and the password, and the sign-in check compares the mailbox the
// server names with the email. The log text gives the password's length only.
#pragma once

#include <memory>
#include <string>

#include "zvk_email_base/auth_credentials.h"

namespace xEmailEWS {

class eAuthCredentials : public xEmail::iAuthCredentials {
 public:
  eAuthCredentials() = default;
  eAuthCredentials(std::string url, std::string login, std::string password, std::string domain,
                   std::string email);
  eAuthCredentials(const eAuthCredentials&) = default;
  eAuthCredentials& operator=(const eAuthCredentials&) = default;
  ~eAuthCredentials() override;

  // A new shared copy of all five texts.
  std::shared_ptr<xEmail::iAuthCredentials> Clone() const override;
  // url, login and password are non-empty; the domain may be empty (a user
  // principal name as login), the email is not tested.
  bool IsValid() const override;
  // "url/%1%, login/%2%, password_size/%3%, domain/%4%, email/%5%"
  std::string ToString() const override;

  // The HTTP user: "domain\login" with a domain, the login alone without.
  std::string HttpUser() const;

  std::string url;
  std::string login;
  std::string password;
  std::string domain;
  std::string email;
};

}  // namespace xEmailEWS
