// The cryptomail loader: loads one received cryptomail, given its link, for
// one service account, and then lets the host set it read, recall it and ask
// for its delivery infos.
//
// The facade creates a loader (CryptomailLoad) and steps it on every client
// Update. The loader asks the e-mail account for its folder list and keeps a
// record of the carrier e-mail (cryptomail_carrier_location.h), has the
// service account's content load fetch and decrypt the body resource by its
// link, decodes it (cryptomail_decoder.h), offers the attachments and
// embedded images as downloads (cryptomail_attachment_download.h; embedded
// images at once, put into the HTML as data URIs, attachments on demand),
// and follows the service's notices for its link (recalled, destroyed,
// delivery updates). Every change reaches the host's iCryptomailHandler_Loader:
//
//   START -> FOLDERS_REQUESTING -> FOLDERS_RECEIVED -> FOLDER_SELECTED
//     -> EMAIL_SELECTED -> DOWNLOAD_STARTING -> DOWNLOADING -> DOWNLOADED
//     -> EXTRACTING -> LOADED;   any -> RECALLED (destroyed at the service);
//   running -> CANCELLING -> CANCELLED;  folders or content failing -> FAIL
//
// The body is loaded with the sender address of the setting
// "client_with_email_cryptomailLoaderBodySenderLogin" (no built-in address:
// empty by default, and the service's load request needs one, so it must be
// set to the address the service accepts for body loads); the sender shown
// and used for the attachments is the one the service authenticated.
// Everything runs on the host's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/cryptomail_decoder.h"
#include "client_api_with_email/internal/cryptomail.h"
#include "client_api_with_email/internal/cryptomail_attachment_download.h"
#include "client_api_with_email/internal/cryptomail_carrier_location.h"
#include "client_api_with_email/internal/cryptomail_executor_loader_account.h"
#include "client_api_with_email/internal/service_account.h"
#include "zvk_base/set.h"

namespace xClientWithEmail {

// "client_with_email_cryptomailLoaderBodySenderLogin" (empty): the sender
// address given with the body's load, before the sender is known.
extern eSet<std::string> g_cryptomailLoaderBodySenderLogin;

class iCryptomailExecutor_Loader;

class iCryptomailHandler_LoaderRecall {
 public:
  virtual void OnComplete(const xRD::eLink& link, uint64_t recalled_date, int result) = 0;
  virtual ~iCryptomailHandler_LoaderRecall() = default;
};

class iCryptomailHandler_Loader {
 public:
  virtual void OnStateChange(std::shared_ptr<iCryptomailExecutor_Loader> loader, int previous) = 0;
  virtual void OnAttachmentUpdate(std::shared_ptr<iCryptomailExecutor_Loader> loader,
                                  std::shared_ptr<iAttachmentDownload> attachment) = 0;
  virtual void OnDownloadRateUpdate(std::shared_ptr<iCryptomailExecutor_Loader> loader) = 0;
  virtual void OnRecalledNotify(std::shared_ptr<iCryptomailExecutor_Loader> loader,
                                uint64_t recalled_date) = 0;
  virtual void OnDeliveryInfosChangedNotify(std::shared_ptr<iCryptomailExecutor_Loader> loader,
                                            const xRD::eDeliveryInfo& info) = 0;
  virtual void OnAttachmentDeliveryInfosChangedNotify(
      std::shared_ptr<iCryptomailExecutor_Loader> loader,
      std::shared_ptr<iAttachmentDownload> attachment, const xRD::eDeliveryInfo& info) = 0;
  virtual ~iCryptomailHandler_Loader() = default;
};

enum eCryptoAttachmentLoadStartResult : int {
  ATTACHMENT_LOAD_SUCCESS = 0,
  ATTACHMENT_LOAD_FAIL_PARAMETERS = -1,
  ATTACHMENT_LOAD_FAIL_ALREADY_EXTRACTED = -2,
  ATTACHMENT_LOAD_FAIL_NOT_LOADED = -3,
  ATTACHMENT_LOAD_FAIL_NOT_FOUND = -4,
  ATTACHMENT_LOAD_FAIL_START = -5,
};
// SetRead and DeliveryInfosGet; Recall adds FAIL_ALREADY_RECALLED.
enum eClientCryptomailLoadRequestStartResult : int {
  LOADER_REQUEST_SUCCESS = 0,
  LOADER_REQUEST_FAIL_NOT_AUTHORIZED = -1,
  LOADER_REQUEST_FAIL_PARAMETERS = -2,
  LOADER_REQUEST_FAIL_ALREADY_IN_PROGRESS = -3,
  LOADER_REQUEST_FAIL_CLOSED = -4,
  LOADER_REQUEST_FAIL_NOT_LOADED = -5,
  LOADER_SET_READ_FAIL_LINK_NOT_VALID = -6,
  LOADER_RECALL_FAIL_ALREADY_RECALLED = -6,
  LOADER_RECALL_FAIL_LINK_NOT_VALID = -7,
};

class iCryptomailExecutor_Loader : public iCryptomailExecutor_Generic {
 public:
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow"
#endif
  enum eState : int {
    START = 0,
    FOLDERS_REQUESTING = 1,
    FOLDERS_RECEIVED = 2,
    FOLDER_SELECTED = 3,
    EMAIL_SELECTED = 4,
    DOWNLOAD_STARTING = 5,
    DOWNLOADING = 6,
    DOWNLOADED = 7,
    EXTRACTING = 8,
    LOADED = 9,
    RECALLED = 10,
    CANCELLING = 11,
    CANCELLED = 12,
    FAIL = 13,
  };
  enum eFailReason : int { FAIL_BY_EMAIL = 0, FAIL_BY_SERVICE = 1 };
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  // The log name of a state; "UNKNOWN" for any other value.
  static const char* StateName(int state);

  [[nodiscard]] virtual int LoadAttachment(int type, int id, const std::string& path) = 0;
  [[nodiscard]] virtual int SetRead(std::shared_ptr<iCryptomailHandler_LoaderSetRead> handler) = 0;
  [[nodiscard]] virtual int Recall(uint64_t delayed_date,
                                   std::shared_ptr<iCryptomailHandler_LoaderRecall> handler) = 0;
  [[nodiscard]] virtual int DeliveryInfosGet(
      std::shared_ptr<iCryptomailHandler_LoaderDeliveryInfos> handler) = 0;
  virtual const xRD::eLink& Link() const = 0;
  // The carrier's header in DOWNLOADING to LOADED, else an empty one.
  virtual xEmail::eEmailHeader EmailHeader() const = 0;
  virtual eState State() const = 0;
  bool IsStart() const { return State() == START; }
  bool IsFail() const { return State() == FAIL; }
  bool IsCancelled() const { return State() == CANCELLED; }
  bool IsCancelling() const { return State() == CANCELLING; }
  bool IsLoaded() const { return State() == LOADED; }
  bool IsRecalled() const { return State() == RECALLED; }
  virtual eFailReason FailReason() const = 0;
  virtual int FailReasonService() const = 0;
  virtual float DownloadRate() const = 0;
  virtual std::vector<std::shared_ptr<iAttachmentDownload>> Embedded() const = 0;
  // The decoded HTML (embedded images put in as they arrive), or empty.
  virtual std::string HTMLBody() const = 0;
  virtual std::vector<std::shared_ptr<iAttachmentDownload>> Attachments() const = 0;
  virtual int Restrictions() const = 0;
  virtual int StateRecall() const = 0;
  virtual uint64_t RecallDelayedDate() const = 0;
  virtual uint64_t RecalledDate() const = 0;
  virtual const std::vector<xRD::eDeliveryInfo>& DeliveryInfos() const = 0;
};

class eCryptomailExecutor_Loader : public iCryptomailExecutor_Loader,
                                   public iCryptomailExecutorBase,
                                   public iRDAHandler_HandlerEventRD,
                                   public iRDAHandler_CryptocontentLoad,
                                   public iRDAHandler_ResourceRecall,
                                   public iRDAHandler_ResourceDeliveryInfosGet,
                                   public std::enable_shared_from_this<eCryptomailExecutor_Loader> {
 public:
  // `cache` may be null (no lookup is made).
  eCryptomailExecutor_Loader(eCryptomailImapPathesCache* cache, int id, const xRD::eLink& link,
                             std::shared_ptr<iCryptomailLoaderAccount> account,
                             std::shared_ptr<iCryptomailHandler_Loader> handler);
  ~eCryptomailExecutor_Loader() override;

  // iCryptomailExecutor_Generic
  void Cancel() override;
  std::shared_ptr<iRDAccount> RDAccount() override;
  int Id() const override { return id_; }
  // iCryptomailExecutor_Loader
  [[nodiscard]] int LoadAttachment(int type, int id, const std::string& path) override;
  [[nodiscard]] int SetRead(std::shared_ptr<iCryptomailHandler_LoaderSetRead> handler) override;
  [[nodiscard]] int Recall(uint64_t delayed_date,
                           std::shared_ptr<iCryptomailHandler_LoaderRecall> handler) override;
  [[nodiscard]] int DeliveryInfosGet(
      std::shared_ptr<iCryptomailHandler_LoaderDeliveryInfos> handler) override;
  const xRD::eLink& Link() const override { return link_; }
  xEmail::eEmailHeader EmailHeader() const override;
  eState State() const override { return state_; }
  eFailReason FailReason() const override { return failReason_; }
  int FailReasonService() const override { return failReasonService_; }
  float DownloadRate() const override { return rate_; }
  std::vector<std::shared_ptr<iAttachmentDownload>> Embedded() const override;
  std::string HTMLBody() const override;
  std::vector<std::shared_ptr<iAttachmentDownload>> Attachments() const override;
  int Restrictions() const override { return restrictions_; }
  int StateRecall() const override { return stateRecall_; }
  uint64_t RecallDelayedDate() const override { return recallDelayedDate_; }
  uint64_t RecalledDate() const override { return recalledDate_; }
  const std::vector<xRD::eDeliveryInfo>& DeliveryInfos() const override { return infos_; }

  // iCryptomailExecutorBase
  void Done() override;
  void Update() override;
  // FAIL, CANCELLED or RECALLED.
  bool IsCompleted() const override;

  // iRDAHandler_HandlerEventRD
  void HandleEventRD(const xRD::eClientEvent& event) override;
  // iRDAHandler_CryptocontentLoad
  void OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentLoad> executor,
                     iRDAExecutor_CryptocontentLoad::eState current,
                     iRDAExecutor_CryptocontentLoad::eState previous) override;
  void OnUpdateResourceState(std::shared_ptr<iRDAExecutor_CryptocontentLoad> executor) override;
  void OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentLoad> executor) override;
  // iRDAHandler_ResourceRecall
  void OnComplete(std::shared_ptr<iRDAccount> account,
                  std::shared_ptr<iRDAExecutor_ResourceRecall> executor) override;
  // iRDAHandler_ResourceDeliveryInfosGet
  void OnComplete(std::shared_ptr<iRDAccount> account,
                  std::shared_ptr<iRDAExecutor_DeliveryInfosGet> executor) override;

  // The host's hold on this loader: a shared pointer of a control block of
  // its own, which keeps the loader alive and, when its last copy goes,
  // tells the loader that the host has let it go.
  std::shared_ptr<iCryptomailExecutor_Loader> HostHandle();
  // Loaded, and the host holds it no more: the next Update cancels it.
  bool IsLoadedAndReleased() const { return hostReleased_ && state_ == LOADED; }

  // The service account's address (empty once finished).
  std::string AccountEmail() const { return email_; }
  const eCryptomailLoader_Folders& Folders() const { return folders_; }
  bool IsDone() const { return done_; }

 private:
  void SetState(eState state);
  void RunState();
  void RequestFolders();
  void OnFolders(const xEmail::eFolders& folders, bool success);
  void LookUpCache();
  void SelectNextFolder();
  void StartContentLoad();
  void Fail(eFailReason reason, int service_reason);
  void OnSetRead(int result);
  void OnAttachmentUpdate(const std::shared_ptr<eAttachmentDownload>& attachment);
  void CancelCheck();
  void Finish();
  void Destroyed();
  std::shared_ptr<iRDAExecutor_CryptocontentLoad> CarrierLoad() const;
  // What the host's handler receives: the host's own handle while it holds
  // one, so that a copy it keeps holds the loader like the first.
  std::shared_ptr<iCryptomailExecutor_Loader> Self();

  eCryptomailImapPathesCache* cache_;
  std::shared_ptr<iCryptomailLoaderAccount> account_;
  std::shared_ptr<iCryptomailHandler_Loader> handler_;
  std::shared_ptr<iCryptomailHandler_LoaderSetRead> pendingSetRead_;
  std::shared_ptr<iCryptomailHandler_LoaderDeliveryInfos> pendingInfos_;
  std::shared_ptr<iCryptomailHandler_LoaderRecall> pendingRecall_;
  std::shared_ptr<iRDAExecutor_ResourceRecall> recall_;
  int id_;
  xRD::eLink link_;
  std::string email_;
  bool done_ = false;
  bool registered_ = false;
  std::weak_ptr<iCryptomailExecutor_Loader> host_;
  bool hostReleased_ = false;
  eState state_ = START;
  eFailReason failReason_ = FAIL_BY_EMAIL;
  int failReasonService_ = -3;
  int requestCounter_ = 0;
  // A refused (not ready) folder request is repeated on the next Update.
  bool foldersRetryDue_ = false;
  eCryptomailLoader_Folders folders_;
  std::vector<std::shared_ptr<eAttachmentDownload>> embedded_;
  std::vector<std::shared_ptr<eAttachmentDownload>> attachments_;
  std::shared_ptr<eCryptomailDecoder> decoded_;
  float rate_ = 0.0f;
  int attachmentIds_ = 0;
  int restrictions_ = 0;
  int stateRecall_ = 0;
  uint64_t recallDelayedDate_ = 0;
  uint64_t recalledDate_ = 0;
  std::vector<xRD::eDeliveryInfo> infos_;
  std::string senderLogin_;
};

// The real accounts behind a loader: the service account's entries and its
// e-mail account's folder list.
class eCryptomailLoaderAccount : public iCryptomailLoaderAccount {
 public:
  explicit eCryptomailLoaderAccount(std::shared_ptr<eRDAccount> account);
  std::shared_ptr<iRDAccount> RDAccount() override { return account_; }
  std::string Email() const override { return account_->Email().Value(); }
  int GetFolders(const std::string& parent, eOnFolders callback) override;
  int CryptocontentLoad(const xRD::eLink& link, const std::string& path, const std::string& sender,
                        std::shared_ptr<iRDAHandler_CryptocontentLoad> handler,
                        std::shared_ptr<iRDAExecutor_CryptocontentLoad>& executor) override;
  int ResourseSetRead(const xRD::eLink& link, eRDAResourceSetReadCallback callback) override;
  int ResourceRecall(const xRD::eLink& link, uint64_t date_time,
                     std::shared_ptr<iRDAHandler_ResourceRecall> handler,
                     std::shared_ptr<iRDAExecutor_ResourceRecall>& executor) override;
  int ResourceDeliveryInfosGet(const xRD::eLink& link,
                               std::shared_ptr<iRDAHandler_ResourceDeliveryInfosGet> handler) override;
  void SetupHandlerEventRD(int id, std::shared_ptr<iRDAHandler_HandlerEventRD> handler) override {
    account_->SetupHandlerEventRD(id, std::move(handler));
  }
  void RemoveHandlerEventRD(int id) override { account_->RemoveHandlerEventRD(id); }

 private:
  std::shared_ptr<eRDAccount> account_;
};

}  // namespace xClientWithEmail
