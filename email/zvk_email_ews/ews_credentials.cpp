#include "zvk_email_ews/ews_credentials.h"

#include "zvk_base/format.h"

namespace xEmailEWS {

eAuthCredentials::eAuthCredentials(std::string url_, std::string login_, std::string password_,
                                   std::string domain_, std::string email_)
    : url(std::move(url_)),
      login(std::move(login_)),
      password(std::move(password_)),
      domain(std::move(domain_)),
      email(std::move(email_)) {}

eAuthCredentials::~eAuthCredentials() {
  // The password does not outlive the object in freed memory.
  volatile char* bytes = password.data();
  for (size_t i = 0; i < password.size(); ++i) bytes[i] = 0;
}

std::shared_ptr<xEmail::iAuthCredentials> eAuthCredentials::Clone() const {
  return std::make_shared<eAuthCredentials>(*this);
}

bool eAuthCredentials::IsValid() const {
  // The domain is optional: a user principal name ("alice@corp.example")
  // names the account by itself.
  return !url.empty() && !login.empty() && !password.empty();
}

std::string eAuthCredentials::ToString() const {
  return (format("url/%1%, login/%2%, password_size/%3%, domain/%4%, email/%5%") % url % login %
          password.size() % domain % email)
      .str();
}

std::string eAuthCredentials::HttpUser() const {
  return domain.empty() ? login : domain + "\\" + login;
}

}  // namespace xEmailEWS
