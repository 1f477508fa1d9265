// Mail services and the account object that runs one.
//
// `eEmailAccount` creates the service of an account's type and starts its
// worker thread; the client core calls the service's controls on its own
// thread and pumps ProcessResponses from its periodic update, where every
// handler call is made. A service (`eService`) is a worker loop that owns a
// sender, a receiver and a contacts control (email_controls.h) and works
// their queued requests in its steps.
//
// Each service type registers its factory once, from a static object of its
// own library:
//
//   static xEmail::eServiceRegistration s_imap(xEmail::SMTP_IMAP,
//       [](const std::string& name, const xEmail::iServiceSettings* settings,
//          eThreadPool* pool, eThreadBreaker* owner) {
//         return std::make_unique<eService>(name, settings, pool, owner);
//       });
//
// An account whose type has no registered factory (a service not built into
// this product), or whose type is outside the known types, gets a service
// whose controls never become ready: every request returns -1, and a warning
// says why. The service is never null.
//
// The worker loop blocks on its breaker until a request or a stop wakes it,
// so idle accounts cost no processor time. A service that needs timed steps
// (a connection to keep alive) asks for eServiceLoop::TIMED: it then wakes at
// least every "email_serviceThreadSleepPeriod" ms. POLLING is the older
// form, kept for comparison: 1 ms naps for "email_serviceThreadBouncePeriod
// BeforeSleep" ms after each wake-up, then waits of the sleep period.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zvk_email_base/email_controls.h"
#include "zvk_email_base/email_enums.h"
#include "zvk_base/thread.h"

namespace xEmail {

// Base of the per-service settings objects handed to the service factories.
class iServiceSettings {
 public:
  virtual ~iServiceSettings() = default;
};

class iService {
 public:
  virtual ~iService() = default;
  virtual const iSenderControl* Sender() const = 0;
  virtual iSenderControl* Sender() = 0;
  virtual const iReceiverControl* Receiver() const = 0;
  virtual iReceiverControl* Receiver() = 0;
  virtual const iContactsControl* Contacts() const = 0;
  virtual iContactsControl* Contacts() = 0;
};

// How the worker loop of a service sleeps between steps.
enum class eServiceLoop {
  WAKE_ONLY,  // blocks until a request or a stop
  TIMED,      // also wakes every "email_serviceThreadSleepPeriod" ms
  POLLING,    // the polling form: naps of 1 ms after each wake-up, then timed
};

class eService : public iService, public eThreadRunnerWithBreaker {
 public:
  // `pool` may be null (the service then runs on a thread of its own);
  // `owner_breaker` (not owned) may be null. The concrete service fills
  // `sender`, `receiver` and `contacts` in its constructor.
  eService(const std::string& name, eThreadPool* pool, eThreadBreaker* owner_breaker,
           eServiceLoop loop = eServiceLoop::WAKE_ONLY);
  // Stops the loop if it still runs, drops every queued request and
  // undelivered answer (contacts, receiver, sender), then destroys the three
  // controls in that order. Derived services are stopped by their owner
  // before their own members go.
  ~eService() override;

  const iSenderControl* Sender() const override { return sender.get(); }
  iSenderControl* Sender() override { return sender.get(); }
  const iReceiverControl* Receiver() const override { return receiver.get(); }
  iReceiverControl* Receiver() override { return receiver.get(); }
  const iContactsControl* Contacts() const override { return contacts.get(); }
  iContactsControl* Contacts() override { return contacts.get(); }

  // Owner thread: sender, receiver, contacts.
  virtual void ProcessResponses();
  // Service thread: sender, receiver, contacts.
  virtual void ProcessRequests();

  bool MayExceedPoolLimit() override { return true; }
  bool Step() override;

  eThreadBreaker* GetOwnerBreaker() const { return owner_breaker_; }

  std::unique_ptr<eSenderControl> sender;
  std::unique_ptr<eReceiverControl> receiver;
  std::unique_ptr<eContactsControl> contacts;

 private:
  eThreadBreaker* const owner_breaker_;
};

using eServiceFactory = std::function<std::unique_ptr<eService>(
    const std::string& name, const iServiceSettings* settings, eThreadPool* pool,
    eThreadBreaker* owner_breaker)>;

// Registers the factory of a service type for the life of the object; the
// previous registration of that type comes back when it goes.
class eServiceRegistration {
 public:
  eServiceRegistration(eServiceType type, eServiceFactory factory);
  ~eServiceRegistration();
  eServiceRegistration(const eServiceRegistration&) = delete;
  eServiceRegistration& operator=(const eServiceRegistration&) = delete;

 private:
  const eServiceType type_;
  eServiceFactory previous_;
};

// True for the types 0 to 3.
bool IsKnownServiceType(int type);

// One mail service of one account and direction.
class eEmailAccount {
 public:
  // Creates the service of `type` (its name is the thread's name) and starts
  // its thread. `settings` is only read here; the caller keeps it.
  eEmailAccount(eServiceType type, const iServiceSettings* settings, eThreadPool* pool,
                eThreadBreaker* owner_breaker);
  // The same for a type as stored (an int): a value outside the known types
  // gives a service that refuses every request, with a warning.
  eEmailAccount(int stored_type, const iServiceSettings* settings, eThreadPool* pool,
                eThreadBreaker* owner_breaker);
  // Stops the thread (a step in progress finishes), then destroys the
  // service; queued requests and undelivered answers reach no handler.
  virtual ~eEmailAccount();
  eEmailAccount(const eEmailAccount&) = delete;
  eEmailAccount& operator=(const eEmailAccount&) = delete;

  // Owner thread: the answers of the sender, the receiver and the contacts
  // control, in that order.
  void ProcessResponses();

  // False when the type has no service in this product (its requests are
  // refused).
  bool IsServiceAvailable() const { return available_; }

  // Never null.
  std::unique_ptr<iService> service;

 private:
  eService* runner_ = nullptr;
  bool available_ = false;
};

}  // namespace xEmail
