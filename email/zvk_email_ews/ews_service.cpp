#include "zvk_email_ews/internal/ews_service.h"

#include <memory>

#include "zvk_email_ews/internal/ews_controls.h"

namespace xEmailEWS {

namespace {

const xEmail::eServiceRegistration s_registration(
    xEmail::EWS, [](const std::string& name, const xEmail::iServiceSettings* settings,
                    eThreadPool* pool, eThreadBreaker* owner_breaker) {
      return std::unique_ptr<xEmail::eService>(
          std::make_unique<eService>(name, settings, pool, owner_breaker));
    });

}  // namespace

eService::eService(const std::string& name, const xEmail::iServiceSettings* /*settings*/,
                   eThreadPool* pool, eThreadBreaker* owner_breaker)
    : xEmail::eService(name, pool, owner_breaker) {
  auto authorizer = std::make_shared<eAuthorizer>(&GetBreaker(), owner_breaker);
  sender = std::make_unique<eSender>(authorizer, &GetBreaker(), owner_breaker);
  receiver = std::make_unique<eReceiver>(authorizer, &GetBreaker(), owner_breaker);
  contacts = std::make_unique<eContacts>(authorizer, &GetBreaker(), owner_breaker);
}

void RegisterService() { static_cast<void>(&s_registration); }

}  // namespace xEmailEWS
