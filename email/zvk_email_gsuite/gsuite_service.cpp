/*
 * Registers a factory for the GSUITE account type and builds the service it returns: one
 * authorizer shared by the three controls, all on one transport manager. The settings are copied
 * while the constructor runs, so the caller's object need not outlive it. Each ProcessRequests
 * round ends with an update of the transport manager. Teardown runs in a fixed order: the loop,
 * the connections, then the controls.
 */
#include "zvk_email_gsuite/gsuite_service.h"

#include <memory>

#include "zvk_email_gsuite/internal/gsuite_controls.h"
#include "zvk_base/error.h"

namespace xEmailGSuite {

namespace {

const xEmail::eServiceRegistration s_registration(
    xEmail::GSUITE, [](const std::string& name, const xEmail::iServiceSettings* settings,
                       eThreadPool* pool, eThreadBreaker* owner_breaker) {
      return std::unique_ptr<xEmail::eService>(
          std::make_unique<eService>(name, settings, pool, owner_breaker));
    });

// A null pointer also ends in the fallback, since dynamic_cast of null gives null.
eServiceSettings SettingsOf(const xEmail::iServiceSettings* settings) {
  const auto* gsuite = dynamic_cast<const eServiceSettings*>(settings);
  if (gsuite != nullptr) return *gsuite;
  xConsole::WarningS(__FILE__, __LINE__,
                     "[GSUITE][eService] no Gmail settings given: the sign-in cannot run");
  return eServiceSettings();
}

}  // namespace

eService::eService(const std::string& name, const xEmail::iServiceSettings* settings, eThreadPool* pool,
                   eThreadBreaker* owner_breaker)
    : xEmail::eService(name, pool, owner_breaker, xEmail::eServiceLoop::TIMED),
      manager_(AdoptRef(new eTransportManager(pool, &GetBreaker()))) {
  auto authorizer = std::make_shared<eAuthorizer>(SettingsOf(settings), &GetBreaker(), owner_breaker,
                                                  manager_.get());
  sender = std::make_unique<eSender>(authorizer, &GetBreaker(), owner_breaker, manager_.get());
  receiver = std::make_unique<eReceiver>(authorizer, &GetBreaker(), owner_breaker, manager_.get());
  contacts = std::make_unique<eContacts>(authorizer, &GetBreaker(), owner_breaker, manager_.get());
}

eService::~eService() {
  // Stopped first, so that ProcessRequests no longer uses manager_ while the rest is taken down.
  Stop();
  manager_->CloseAll();
  if (contacts) contacts->Done();
  if (receiver) receiver->Done();
  if (sender) sender->Done();
  contacts.reset();
  receiver.reset();
  sender.reset();
}

void eService::ProcessRequests() {
  xEmail::eService::ProcessRequests();
  manager_->Update();
}

// The reference keeps a static-library link from dropping this object file and its registration.
void RegisterService() { static_cast<void>(&s_registration); }

}  // namespace xEmailGSuite
