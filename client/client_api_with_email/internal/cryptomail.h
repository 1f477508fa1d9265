// The cryptomail facade: the entry to sending and loading cryptomails.
//
// The client owns one `eCryptomail`. It checks the preconditions of a send
// or a load, creates the executor that does the work (a sender or a loader),
// keeps every running executor in one of two registries, steps them once per
// client Update and drops an executor once it has completed (after its
// Done). It also owns the cache that maps cryptomail links to IMAP
// locations, which the loaders use.
//
//   std::shared_ptr<iCryptomailExecutor_Sender> sender;
//   if (cryptomail->CryptomailSend(rd_account, handler, sender) == CRYPTOMAIL_SEND_SUCCESS)
//     ... the host fills the sender in EDIT and calls Send ...
//   ... each client Update: cryptomail.Update();  shut-down: cryptomail.Done();
//
// Executor ids count from 0 in each registry separately. Everything runs on
// the host's calling thread; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client_api/client_values.h"
#include "client_api_with_email/internal/attachment_type.h"
#include "client_api_with_email/internal/client_with_mail_types.h"
#include "client_api_with_email/internal/cryptomail_imap_path_cache.h"

namespace xClientWithEmail {

class eClient;
class eCryptomail;
class eRDAccount;
class iRDAccount;
class iCryptomailExecutor_Sender;
class iCryptomailHandler_Sender;
class iCryptomailExecutor_Loader;
class iCryptomailHandler_Loader;
class iCryptocontent;

// What every cryptomail executor offers its holder.
class iCryptomailExecutor_Generic {
 public:
  virtual void Cancel() = 0;
  // The service account the executor works for (empty once it is done).
  virtual std::shared_ptr<iRDAccount> RDAccount() = 0;
  // The id its registry gave it.
  virtual int Id() const = 0;
  virtual ~iCryptomailExecutor_Generic() = default;
};

// The registry's view of an executor.
class iCryptomailExecutorBase {
 public:
  // Final clean-up: afterwards the executor calls no one.
  virtual void Done() = 0;
  // One step, driven by the registry on every client Update.
  virtual void Update() = 0;
  virtual bool IsCompleted() const = 0;
  // A completed executor the host may still act on (a failed sender can
  // send its carrier again): the registry keeps it while anyone besides the
  // registry holds it, and gives it its Done once the host has let it go.
  virtual bool StaysWhileHeld() const { return false; }
  virtual ~iCryptomailExecutorBase() = default;
};

// What an attachment of a cryptomail offers, whether it is being uploaded
// or downloaded.
class iAttachmentGeneric {
 public:
  // The content: what an upload sends (the file or the bytes, while the
  // attachment keeps them), what a download extracted.
  virtual const iCryptocontent& Cryptocontent() const = 0;
  // Unique within its sender or loader.
  virtual int Id() const = 0;
  virtual eAttachmentType Type() const = 0;
  virtual const std::string& DisplayName() const = 0;
  // Bytes of the content.
  virtual uint32_t Size() const = 0;
  bool IsEmbedded() const { return Type() == EMBEDDED; }
  virtual bool IsCancelled() const = 0;
  virtual bool IsFail() const = 0;
  virtual ~iAttachmentGeneric() = default;
};

enum eClientCryptomailSendStartResult : int {
  CRYPTOMAIL_SEND_SUCCESS = 0,
  CRYPTOMAIL_SEND_FAIL_PARAMETERS = -1,
  CRYPTOMAIL_SEND_FAIL_EMAIL_ACCOUNT_NOT_LOGGED_IN = -2,
  CRYPTOMAIL_SEND_FAIL_RD_ACCOUNT_NOT_LOGGED_IN = -3,
};
// The log name of a send start result ("UNKNOWN_ENUM_ITEM" for others).
const char* CryptomailSendStartResultName(int result);

enum eClientCryptomailLoadStartResult : int {
  CRYPTOMAIL_LOAD_SUCCESS = 0,
  CRYPTOMAIL_LOAD_FAIL_PARAMETERS = -1,
  CRYPTOMAIL_LOAD_FAIL_EMAIL_ACCOUNT_NOT_LOGGED_IN = -2,
  CRYPTOMAIL_LOAD_FAIL_RD_ACCOUNT_NOT_LOGGED_IN = -3,
  CRYPTOMAIL_LOAD_FAIL_ALREADY_LOADING = -4,
  CRYPTOMAIL_LOAD_FAIL_LINK_NOT_VALID = -6,
};
// The log name of a load start result ("UNKNOWN_ENUM_ITEM" for others).
const char* CryptomailLoadStartResultName(int result);

// The host's view of the facade.
class iCryptomail {
 public:
  // Creates a loader of `link` for `account`; `executor` must be empty.
  // The host holds the loader through `executor` and its copies. Once the
  // last of them is dropped, a loaded loader is cancelled and let go at the
  // next Update, and the same link may be loaded again at once; a loader
  // still loading goes on (reporting through `handler`) until it is loaded.
  // While the host holds a loaded loader, a new load of its link for the
  // same account is refused (FAIL_ALREADY_LOADING) until it is cancelled.
  virtual eClientCryptomailLoadStartResult CryptomailLoad(
      const xRD::eLink& link, std::shared_ptr<iRDAccount> account,
      std::shared_ptr<iCryptomailHandler_Loader> handler,
      std::shared_ptr<iCryptomailExecutor_Loader>& executor) = 0;
  // Creates a sender for `account`; `executor` must be empty.
  virtual eClientCryptomailSendStartResult CryptomailSend(
      std::shared_ptr<iRDAccount> account, std::shared_ptr<iCryptomailHandler_Sender> handler,
      std::shared_ptr<iCryptomailExecutor_Sender>& executor) = 0;
  virtual ~iCryptomail() = default;
};

// The running executors of one kind, in creation order.
class eCryptomailExecutors {
 public:
  explicit eCryptomailExecutors(eCryptomail& owner) : owner_(owner) {}
  virtual ~eCryptomailExecutors() = default;
  eCryptomailExecutors(const eCryptomailExecutors&) = delete;
  eCryptomailExecutors& operator=(const eCryptomailExecutors&) = delete;

  // Steps every executor from the newest to the oldest; one found completed
  // is given its Done and removed (the others keep their order), unless it
  // stays while held and the host still holds it.
  void Update();
  // Gives every executor its Done, oldest first, and drops them all.
  void Done();
  size_t Count() const { return executors_.size(); }

 protected:
  // The id of the next executor (then counted up).
  int TakeId() { return nextId_++; }
  void Append(std::shared_ptr<iCryptomailExecutorBase> executor) {
    executors_.push_back(std::move(executor));
  }
  eCryptomail& Owner() const { return owner_; }

  std::vector<std::shared_ptr<iCryptomailExecutorBase>> executors_;

 private:
  int nextId_ = 0;
  eCryptomail& owner_;
};

// The registry of the loaders.
class eCryptomailExecutorsDownload : public eCryptomailExecutors {
 public:
  using eCryptomailExecutors::eCryptomailExecutors;
  // Creates a loader with the next id, registers it and hands it out. False
  // when no loader could be made (`executor` stays empty).
  [[nodiscard]] bool LoaderCreate(const xRD::eLink& link, std::shared_ptr<eRDAccount> account,
                                  std::shared_ptr<iCryptomailHandler_Loader> handler,
                                  std::shared_ptr<iCryptomailExecutor_Loader>& executor);
  // A loader of an equal link for an account of the same address is
  // running: neither completed nor cancelling.
  bool IsLoading(const xRD::eLink& link, const iRDAccount& account) const;
};

// True when `executor` is a loader of `link` for a service account whose
// address is `email` and it is not cancelling (the loader unit answers it).
bool IsLoaderOf(iCryptomailExecutorBase& executor, const xRD::eLink& link, const eEmail& email);

// The registry of the senders.
class eCryptomailExecutorsUpload : public eCryptomailExecutors {
 public:
  using eCryptomailExecutors::eCryptomailExecutors;
  // Creates a sender with the next id, registers it and hands it out. False
  // when no sender could be made (`executor` stays empty).
  [[nodiscard]] bool SenderCreate(std::shared_ptr<eRDAccount> account,
                                  std::shared_ptr<iCryptomailHandler_Sender> handler,
                                  std::shared_ptr<iCryptomailExecutor_Sender>& executor);
};

class eCryptomail : public iCryptomail {
 public:
  // Logs "CWE / eCryptomail / constructor".
  explicit eCryptomail(eClient& client);
  ~eCryptomail() override;
  eCryptomail(const eCryptomail&) = delete;
  eCryptomail& operator=(const eCryptomail&) = delete;

  // iCryptomail
  eClientCryptomailLoadStartResult CryptomailLoad(
      const xRD::eLink& link, std::shared_ptr<iRDAccount> account,
      std::shared_ptr<iCryptomailHandler_Loader> handler,
      std::shared_ptr<iCryptomailExecutor_Loader>& executor) override;
  eClientCryptomailSendStartResult CryptomailSend(
      std::shared_ptr<iRDAccount> account, std::shared_ptr<iCryptomailHandler_Sender> handler,
      std::shared_ptr<iCryptomailExecutor_Sender>& executor) override;

  // Steps the loaders, then the senders (once per client Update).
  void Update();
  // Shut-down: Done of the loaders, then of the senders, then the IMAP path
  // cache is cleared.
  void Done();

  eCryptomailImapPathesCache& ImapPathesCache() { return *cache_; }
  eClient& Client() const { return client_; }
  eCryptomailExecutorsDownload& ExecutorsDownload() { return executorsDownload_; }
  eCryptomailExecutorsUpload& ExecutorsUpload() { return executorsUpload_; }

 private:
  eCryptomailExecutorsDownload executorsDownload_;
  eCryptomailExecutorsUpload executorsUpload_;
  std::unique_ptr<eCryptomailImapPathesCache> cache_;
  eClient& client_;
};

}  // namespace xClientWithEmail
