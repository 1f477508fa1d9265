// What a service account uses of the world around it, as three narrow
// interfaces: its service client (one account at the product's service, a
// client of the service client library), the library that creates and
// releases those clients, and its host (the e-mail account with its client
// object: address, general settings, database, field cipher, clock).
//
// The production forms wrap the real library (`eRDLibraryClients` over
// xRD::iCore) and the real e-mail account (`eRDEmailAccountHost`); tests give
// the accounts a host over a real client object and script the events of
// the service clients.
//
//   auto host = std::make_shared<eRDEmailAccountHost>(email_account);
//   auto list = std::make_shared<eRDAccounts>(host);
//   list->Load([] { ... loaded ... });
//   ... each step: list->Update();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client_api/client_core.h"
#include "client_api/client_impl.h"
#include "client_api_with_email/internal/client_with_mail_types.h"
#include "zvk_db/sql_db_query.h"
#include "zvk_base/events.h"

namespace xClientWithEmail {

class eClient;
class eEmailAccount;

// The service client of one service account, as the account drives it.
class iRDServiceClient {
 public:
  virtual ~iRDServiceClient() = default;
  // Queues a logout: 0 queued (the id is in `request_id`), -1 refused.
  virtual int Logout(int& request_id) = 0;
  // The events gathered since the last call (none when there are none);
  // valid until EventsRelease.
  virtual std::vector<const xRD::eClientEvent*> EventsGet() = 0;
  virtual void EventsRelease() = 0;
  // The 64-byte authorization hash of a password (password-equivalent).
  virtual std::string AuthHashCalculate(const std::string& password) = 0;
  virtual int RegistrationStatus() const = 0;
  virtual bool IsUserExternal() const = 0;
  virtual std::vector<xRD::eCountryPhoneCode> SupportedCountries() const = 0;
  // The library's client for the requests of the authorization and of the
  // actions; null for a client that is not the library's.
  virtual xRD::eClient* Library() = 0;
};

// Creates, releases and deletes service clients.
class iRDServiceClients {
 public:
  virtual ~iRDServiceClients() = default;
  // 0 and `client` set, or the library's failure result.
  virtual int ClientCreate(const std::string& service, const std::string& login,
                           std::unique_ptr<iRDServiceClient>& client) = 0;
  // Releases the client; `client` is empty afterwards.
  virtual void ClientRelease(std::unique_ptr<iRDServiceClient>& client) = 0;
  // Deletes the local data of (service, login); false when that failed.
  [[nodiscard]] virtual bool ClientDelete(const std::string& service,
                                          const std::string& login) = 0;
};

// Time as the accounts read it: a monotonic counter with its frequency
// (idle times, write periods) and the wall clock (deadlines).
class iRDClock {
 public:
  virtual ~iRDClock() = default;
  virtual int64_t Counter() const = 0;
  virtual int64_t Frequency() const = 0;
  // Seconds since 1970-01-01 UTC.
  virtual int64_t UnixSeconds() const = 0;
};

// The steady clock in nanoseconds and the system clock.
class eRDSystemClock : public iRDClock {
 public:
  int64_t Counter() const override;
  int64_t Frequency() const override { return 1000000000; }
  int64_t UnixSeconds() const override;
};

// What the service accounts of one e-mail address use of their owner.
class iRDAccountsHost {
 public:
  virtual ~iRDAccountsHost() = default;
  virtual const eEmail& Email() const = 0;
  // A new e-mail account has nothing stored.
  virtual bool IsWaitForConfiguration() const = 0;
  virtual const eSettings& Settings() const = 0;
  // Queues a command on the client's database; false when there is none
  // (the command is dropped).
  [[nodiscard]] virtual bool Push(eDBQuery* query) = 0;
  // Drops the completions still due to `owner`.
  virtual void Cancel(eEventable* owner) = 0;
  // The stored form of a secret (hex of its cipher text) and back; the
  // plain form is empty when the text is not one.
  virtual std::string EncipherToHex(const std::string& plain) = 0;
  virtual std::string DecipherFromHex(const std::string& hex) = 0;
  virtual iRDServiceClients& ServiceClients() = 0;
  virtual const iRDClock& Clock() const = 0;
  // The e-mail account the service accounts belong to (null when the host
  // is not an e-mail account's).
  virtual eEmailAccount* EmailAccount() const { return nullptr; }
};

// The library's service clients through its core.
class eRDLibraryClients : public iRDServiceClients {
 public:
  explicit eRDLibraryClients(xRD::iCore* core) : core_(core) {}
  int ClientCreate(const std::string& service, const std::string& login,
                   std::unique_ptr<iRDServiceClient>& client) override;
  void ClientRelease(std::unique_ptr<iRDServiceClient>& client) override;
  [[nodiscard]] bool ClientDelete(const std::string& service, const std::string& login) override;

 private:
  xRD::iCore* core_;
};

// A host over a client object and an address (what an e-mail account
// gives its service accounts). `client` may be null: nothing is stored then.
class eRDClientHost : public iRDAccountsHost {
 public:
  eRDClientHost(eClient* client, const eEmail& email);
  const eEmail& Email() const override { return email_; }
  bool IsWaitForConfiguration() const override { return false; }
  const eSettings& Settings() const override;
  [[nodiscard]] bool Push(eDBQuery* query) override;
  void Cancel(eEventable* owner) override;
  std::string EncipherToHex(const std::string& plain) override;
  std::string DecipherFromHex(const std::string& hex) override;
  iRDServiceClients& ServiceClients() override { return *clients_; }
  const iRDClock& Clock() const override { return *clock_; }

  // Replaces the service clients (tests script them) or the clock.
  void SetServiceClients(std::unique_ptr<iRDServiceClients> clients) {
    clients_ = std::move(clients);
  }
  void SetClock(std::shared_ptr<const iRDClock> clock) { clock_ = std::move(clock); }

 protected:
  eClient* client_;
  eEmail email_;
  eSettings defaults_;
  std::unique_ptr<iRDServiceClients> clients_;
  std::shared_ptr<const iRDClock> clock_ = std::make_shared<eRDSystemClock>();
};

// The host of the service accounts of an e-mail account: its address and
// status, and the client object of its list.
class eRDEmailAccountHost : public eRDClientHost {
 public:
  explicit eRDEmailAccountHost(eEmailAccount* account);
  const eEmail& Email() const override;
  bool IsWaitForConfiguration() const override;
  eEmailAccount* EmailAccount() const override { return account_; }

 private:
  eEmailAccount* account_;
};

}  // namespace xClientWithEmail
