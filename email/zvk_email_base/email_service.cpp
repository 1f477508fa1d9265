#include "zvk_email_base/email_service.h"

#include <map>
#include <mutex>
#include <utility>

#include "zvk_email_base/email_settings.h"
#include "zvk_base/error.h"

namespace xEmail {

namespace {

int SleepPeriodOf(eServiceLoop loop) {
  // 0 makes the breaker wait without a limit.
  if (loop == eServiceLoop::WAKE_ONLY) return 0;
  // A setting of 0 or less becomes 1, because 0 would mean an endless wait: 0 and -5 both give 1,
  // while 20 stays 20.
  return g_serviceThreadSleepPeriod.Value() > 0 ? g_serviceThreadSleepPeriod.Value() : 1;
}

float BouncePeriodOf(eServiceLoop loop) {
  return loop == eServiceLoop::POLLING ? g_serviceThreadBouncePeriodBeforeSleep.Value() : 0.0f;
}

struct eRegistry {
  std::mutex lock;
  std::map<int, eServiceFactory> factories;
};

eRegistry& Registry() {
  // Kept on the heap for good, so that static eServiceRegistration objects can still reach the
  // table from their destructors at program exit.
  static eRegistry* const registry = new eRegistry;  // never destroyed
  return *registry;
}

// Returns a copy, so the factory is called after the lock is released; an empty one means that
// nothing is registered.
eServiceFactory FindFactory(int type) {
  eRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.factories.find(type);
  return it == registry.factories.end() ? eServiceFactory() : it->second;
}

// The service of a type this product does not have: controls without an
// authorizer, so every request is refused; its thread is never started.
class eUnavailableService : public eService {
 public:
  // The controls are made in the body because they need the address of the breaker, which belongs
  // to the base class.
  explicit eUnavailableService(const std::string& name) : eService(name, nullptr, nullptr) {
    sender = std::make_unique<eSenderControl>(nullptr, &GetBreaker(), nullptr);
    receiver = std::make_unique<eReceiverControl>(nullptr, &GetBreaker(), nullptr);
    contacts = std::make_unique<eContactsControl>(nullptr, &GetBreaker(), nullptr);
  }
};

}  // namespace

eService::eService(const std::string& name, eThreadPool* pool, eThreadBreaker* owner_breaker,
                   eServiceLoop loop)
    : eThreadRunnerWithBreaker(name, SleepPeriodOf(loop), BouncePeriodOf(loop), pool),
      owner_breaker_(owner_breaker) {}

// The thread must stop before the controls go, since Step uses them. Each control gets Done before
// any is deleted. The null checks matter for a service that its factory left incomplete and
// eEmailAccount throws away.
eService::~eService() {
  Stop();
  if (contacts) contacts->Done();
  if (receiver) receiver->Done();
  if (sender) sender->Done();
  contacts.reset();
  receiver.reset();
  sender.reset();
}

// Uses the three controls unchecked; eEmailAccount keeps only services that have all of them.
void eService::ProcessResponses() {
  sender->ProcessResponses();
  receiver->ProcessResponses();
  contacts->ProcessResponses();
}

void eService::ProcessRequests() {
  sender->ProcessRequests();
  receiver->ProcessRequests();
  contacts->ProcessRequests();
}

bool eService::Step() {
  ProcessRequests();
  return true;
}

// Saves the factory it replaces, so registrations of one type nest: with A and then B registered,
// destroying B brings A back. They must be undone in reverse order.
eServiceRegistration::eServiceRegistration(eServiceType type, eServiceFactory factory)
    : type_(type) {
  eRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  eServiceFactory& slot = registry.factories[static_cast<int>(type)];
  previous_ = std::move(slot);
  slot = std::move(factory);
}

eServiceRegistration::~eServiceRegistration() {
  eRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  if (previous_) {
    registry.factories[static_cast<int>(type_)] = std::move(previous_);
  } else {
    registry.factories.erase(static_cast<int>(type_));
  }
}

// A range check, so any type added has to lie between these two enumerators.
bool IsKnownServiceType(int type) { return type >= SMTP_IMAP && type <= EWS; }

eEmailAccount::eEmailAccount(eServiceType type, const iServiceSettings* settings,
                             eThreadPool* pool, eThreadBreaker* owner_breaker)
    : eEmailAccount(static_cast<int>(type), settings, pool, owner_breaker) {}

eEmailAccount::eEmailAccount(int type, const iServiceSettings* settings, eThreadPool* pool,
                             eThreadBreaker* owner_breaker) {
  std::unique_ptr<eService> created;
  std::string name = "UNKNOWN_ENUM_ITEM";
  if (!IsKnownServiceType(type)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       "[eEmailAccount] unknown service type " + std::to_string(type) +
                           ": the account has no service");
  } else {
    name = xEnumWithNames::NameOf(static_cast<eServiceType>(type));
    eServiceFactory factory = FindFactory(type);
    if (!factory) {
      xConsole::WarningS(__FILE__, __LINE__,
                         "[eEmailAccount] service " + name + " is not available");
    } else {
      created = factory(name, settings, pool, owner_breaker);
      // A service lacking even one control is dropped here, because the processing methods
      // dereference all three.
      if (!created || !created->sender || !created->receiver || !created->contacts) {
        xConsole::WarningS(__FILE__, __LINE__,
                           "[eEmailAccount] service " + name + " could not be created");
        created.reset();
      }
    }
  }
  if (created) {
    runner_ = created.get();
    available_ = true;
    // A failed start is only logged: the account keeps this service and stays marked as available.
    if (!runner_->Start()) {
      xConsole::WarningS(__FILE__, __LINE__,
                         "[eEmailAccount] service " + name +
                             " thread did not start: " + runner_->GetStartError());
    }
  } else {
    created = std::make_unique<eUnavailableService>(name);
    runner_ = created.get();
  }
  // Moving the unique_ptr does not move the service itself, so `runner_` still points to it.
  service = std::move(created);
}

eEmailAccount::~eEmailAccount() {
  // Stops the thread while the derived service is still whole; by the time ~eService calls Stop,
  // the derived members are already destroyed.
  runner_->Stop();
  service.reset();
}

void eEmailAccount::ProcessResponses() { runner_->ProcessResponses(); }

}  // namespace xEmail
