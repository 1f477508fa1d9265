#include "zvk_email_base/auth_credentials.h"

#include <ctime>
#include <utility>

namespace xEmail {

eOAuth2Credentials::eOAuth2Credentials(std::string email_, std::string access_token_,
                                       int64_t expiration_dt, std::string refresh_token_)
    : email(std::move(email_)),
      access_token(std::move(access_token_)),
      access_token_expiration_dt(expiration_dt),
      refresh_token(std::move(refresh_token_)) {}

eOAuth2Credentials::~eOAuth2Credentials() {
  // Tokens do not linger in freed memory.
  access_token.assign(access_token.size(), '\0');
  refresh_token.assign(refresh_token.size(), '\0');
  token_id.assign(token_id.size(), '\0');
}

void eOAuth2Credentials::Set(std::string email_, std::string access_token_,
                             int64_t expiration_dt, std::string refresh_token_) {
  email = std::move(email_);
  access_token = std::move(access_token_);
  access_token_expiration_dt = expiration_dt;
  refresh_token = std::move(refresh_token_);
}

std::shared_ptr<iAuthCredentials> eOAuth2Credentials::Clone() const {
  return std::make_shared<eOAuth2Credentials>(*this);
}

bool eOAuth2Credentials::IsValid() const {
  return !access_token.empty() && access_token_expiration_dt != 0 && !refresh_token.empty();
}

std::string eOAuth2Credentials::ToString() const {
  const std::string expiry = access_token_expiration_dt == 0
                                 ? std::string("0")
                                 : FormatUtcTime(access_token_expiration_dt);
  return "email/" + email + ", access_token/size/" + std::to_string(access_token.size()) +
         ", access_token_expiration_dt/" + expiry + ", refresh_token/size/" +
         std::to_string(refresh_token.size());
}

bool eOAuth2Credentials::IsAccessTokenExpired(int64_t now) const {
  return !access_token.empty() && access_token_expiration_dt != 0 &&
         access_token_expiration_dt <= now;
}

std::string FormatUtcTime(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm parts{};
  if (gmtime_r(&t, &parts) == nullptr) return std::string();
  char text[256];
  const size_t size = std::strftime(text, sizeof(text), "%F %T (UTC +0)", &parts);
  return std::string(text, size);
}

}  // namespace xEmail
