// The credentials of a mail account: what an authorizer signs in with,
// carried to the service thread inside an authorization request and back
// inside its response.
//
// `iAuthCredentials` is the interface; concrete credentials (OAuth2 tokens
// here, a login and password for IMAP/SMTP, an EWS account) implement it.
// A log text never holds a password or a token: `eOAuth2Credentials` names
// the e-mail and the expiry and gives only the length of each token.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace xEmail {

class iAuthCredentials {
 public:
  virtual ~iAuthCredentials() = default;
  // A copy of this object of the same type (the base gives a fresh empty
  // object), so that a request owns credentials of its own.
  virtual std::shared_ptr<iAuthCredentials> Clone() const {
    return std::make_shared<iAuthCredentials>();
  }
  virtual bool IsValid() const { return true; }
  // The log text; empty in the base.
  virtual std::string ToString() const { return std::string(); }
};

// The tokens of one OAuth2 account.
class eOAuth2Credentials : public iAuthCredentials {
 public:
  eOAuth2Credentials() = default;
  eOAuth2Credentials(std::string email, std::string access_token, int64_t expiration_dt,
                     std::string refresh_token);
  eOAuth2Credentials(const eOAuth2Credentials&) = default;
  eOAuth2Credentials& operator=(const eOAuth2Credentials&) = default;
  ~eOAuth2Credentials() override;

  // Assigns the four (token_id stays).
  void Set(std::string email, std::string access_token, int64_t expiration_dt,
           std::string refresh_token);

  // A copy of all five members.
  std::shared_ptr<iAuthCredentials> Clone() const override;
  // An access token, an expiry and a refresh token (the e-mail is not tested).
  bool IsValid() const override;
  // "email/%1%, access_token/size/%2%, access_token_expiration_dt/%3%,
  // refresh_token/size/%4%", the expiry as "%F %T (UTC +0)" (0 stays "0").
  std::string ToString() const override;

  // True when an access token is held and its expiry is known and not after
  // `now` (seconds since 1970 UTC).
  bool IsAccessTokenExpired(int64_t now) const;

  // The account's address as the provider confirmed it.
  std::string email;
  std::string access_token;
  // When the access token expires, seconds since 1970 UTC; 0 = unknown.
  int64_t access_token_expiration_dt = 0;
  std::string refresh_token;
  // A further provider token, filled only by the Graph service's own
  // settings reader; copied, not validated, never logged.
  std::string token_id;
};

// "%F %T (UTC +0)" of a time in seconds since 1970 UTC (2020-05-19 12:00:00
// (UTC +0)); empty when the time cannot be shown.
std::string FormatUtcTime(int64_t time);

}  // namespace xEmail
