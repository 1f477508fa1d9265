// The credentials interface of a mail account: what an authorizer signs in
// with, carried to the service thread inside an authorization request and
// back inside its response. Concrete credentials (OAuth2 tokens, a login and
// password, an EWS account) implement it; their log text never holds a
// password or a token.
#pragma once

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

}  // namespace xEmail
