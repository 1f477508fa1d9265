// Demo step: the e-mail core's IMAP/SMTP accounts on mail servers of our own.
//
// `eDemoMailServers` starts Dovecot (IMAP, IMAPS) and Postfix (SMTP with
// STARTTLS) on free loopback ports with two mailbox users, through the same
// control script the tests use (testing/mail_servers.sh); without root it
// runs the script through sudo. `eDemoEmailAccounts` builds on it: one call
// starts the servers and the e-mail core's client and adds two IMAP/SMTP
// accounts (a sender and a recipient) the way a host does it, with the
// mail-server discovery pointed at a refused loopback port so that nothing
// leaves the machine. Later demo steps reuse both accounts:
//
//   zvk_demo::eDemoEmailAccounts accounts(folder + "/email_client/");
//   if (!accounts.Start()) return false;           // prints every step
//   accounts.Sender()->SendEmail(message, on_sent);
//   accounts.Pump([&] { return sent; });           // drives the client
//   accounts.Stop();                               // client, then servers
//
// Everything runs on the calling thread, which also drives the client.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client_api_with_email/client_with_mail_api.h"

namespace zvk_demo {

// One mailbox user of the demo's servers.
struct eDemoMailUser {
  std::string login;
  std::string password;
  std::string address;  // login@localhost
};

class eDemoMailServers {
 public:
  eDemoMailServers() = default;
  ~eDemoMailServers() { Stop(); }
  eDemoMailServers(const eDemoMailServers&) = delete;
  eDemoMailServers& operator=(const eDemoMailServers&) = delete;

  // Starts both servers in a fresh folder under /tmp; false with Error() set.
  [[nodiscard]] bool Start();
  // Stops the servers by their pids and removes their folder.
  void Stop();

  const std::string& Error() const { return error_; }
  int ImapsPort() const;
  int SmtpPort() const;
  // The servers' self-signed certificate (CN=localhost, IP 127.0.0.1).
  std::string CertFile() const { return Get("cert"); }
  const eDemoMailUser& First() const { return first_; }
  const eDemoMailUser& Second() const { return second_; }

 private:
  std::string Get(const std::string& key) const;
  // The script with `arguments`, as root (sudo when we are not root).
  std::string Command(const std::string& environment, const std::string& arguments) const;

  std::string folder_;
  std::map<std::string, std::string> info_;
  eDemoMailUser first_;
  eDemoMailUser second_;
  std::string error_;
};

class eDemoEmailAccounts {
 public:
  // `folder` holds the e-mail core's data (created when missing). The
  // accounts' addresses are the mailbox users' logins at `domain`; the
  // servers deliver "localhost" and "mail.localhost" (a dotted domain, which
  // the service insists on for its logins) into the same mailboxes.
  explicit eDemoEmailAccounts(std::string folder, std::string domain = "localhost");
  ~eDemoEmailAccounts();
  eDemoEmailAccounts(const eDemoEmailAccounts&) = delete;
  eDemoEmailAccounts& operator=(const eDemoEmailAccounts&) = delete;

  // Starts the mail servers and the client, and adds and logs in both
  // accounts; prints each step. False when any of that failed (what did
  // start stays running until Stop).
  [[nodiscard]] bool Start();
  // Destroys the client, then stops the servers.
  void Stop();

  // Drives the client until `done` holds (true) or `seconds` pass (false).
  [[nodiscard]] bool Pump(const std::function<bool()>& done, double seconds = 60);

  xClientWithEmail::iClient* Client() const { return client_; }
  const std::shared_ptr<xClientWithEmail::eEmailAccount>& Sender() const { return sender_; }
  const std::shared_ptr<xClientWithEmail::eEmailAccount>& Recipient() const { return recipient_; }
  const eDemoMailServers& Servers() const { return servers_; }

 private:
  class eRefusedPort;
  [[nodiscard]] bool StartClient();
  // Adds one IMAP/SMTP account through the accounts list and follows its
  // add executor to SUCCESS, giving it the loopback servers when asked.
  std::shared_ptr<xClientWithEmail::eEmailAccount> Add(const eDemoMailUser& user);

  std::string folder_;
  std::string domain_;
  eDemoMailServers servers_;
  std::unique_ptr<eRefusedPort> refused_;
  xClientWithEmail::iClient* client_ = nullptr;
  std::shared_ptr<xClientWithEmail::eEmailAccount> sender_;
  std::shared_ptr<xClientWithEmail::eEmailAccount> recipient_;
};

// Searches `account`'s `folder` for the message whose link header names
// `link` until it is there (delivery through Postfix is asynchronous);
// `*id` gets its UID. False, printed, when it did not come.
[[nodiscard]] bool FindByLinkHeader(eDemoEmailAccounts& accounts,
                                    xClientWithEmail::eEmailAccount& account,
                                    const std::string& folder, const std::string& link,
                                    std::string* id);

// Starts the two accounts, sends a message with a link header from the
// sender to itself and to the recipient, finds it by that header in both
// INBOXes, reads its header, and stops everything. True when every step
// ended as it should.
bool EmailStep(const std::string& folder);

}  // namespace zvk_demo
