// The attachments and embedded images of a loaded cryptomail as downloads.
//
// When the loader has decoded a cryptomail, every attachment and every
// embedded image of its content becomes an `eAttachmentDownload`: a handle
// through which the host (attachments) or the loader itself (embedded images)
// fetches and decrypts that resource by its link through the service
// account's content load, follows its progress, sets it read and asks for its
// delivery infos. The decrypted bytes are offered as `eCryptocontent`, in
// memory or as the file at the path the host chose.
//
//   auto download = std::make_shared<eAttachmentDownload>(account, sender, resource, id);
//   download->StartDownload(path, [](std::shared_ptr<eAttachmentDownload> d) { Show(*d); });
//   ... once d->IsExtracted(): d->Cryptocontent().Buffer() / DstPath()
//
// The download is always made with the sender the service authenticated for
// the cryptomail's body, never with a From the sender wrote. Everything runs
// on the thread that drives the client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/internal/cryptocontent.h"
#include "client_api_with_email/internal/cryptomail_executor_loader_account.h"
#include "client_api_with_email/internal/service_account_actions.h"
#include "client_api_with_email/internal/transfer_wait.h"

namespace xClientWithEmail {

class iCryptomailHandler_LoaderSetRead {
 public:
  virtual void OnComplete(const xRD::eLink& link, int result) = 0;
  virtual ~iCryptomailHandler_LoaderSetRead() = default;
};
class iCryptomailHandler_LoaderDeliveryInfos {
 public:
  virtual void OnComplete(const xRD::eLink& link, int result) = 0;
  virtual ~iCryptomailHandler_LoaderDeliveryInfos() = default;
};

class iAttachmentDownload {
 public:
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow"
#endif
  enum eState : int {
    NOT_STARTED = 0,
    DOWNLOADING = 1,
    CACHED = 2,
    EXTRACTING = 3,
    EXTRACTED = 4,
    RECALLED_BY_OWNER = 5,
    FAIL = 6,
    CANCELLING = 7,
    CANCELLED = 8,
  };
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  // The log name of a state; "UNKNOWN" for 0 and any value outside the table.
  static const char* StateName(int state);

  virtual const iCryptocontent& Cryptocontent() const = 0;
  virtual int Id() const = 0;
  virtual int Type() const = 0;
  virtual const std::string& DisplayName() const = 0;
  virtual int Size() const = 0;
  bool IsEmbedded() const { return Type() == 2; }
  bool IsCancelled() const { return State() == CANCELLED; }
  bool IsFail() const { return State() == FAIL; }
  virtual ~iAttachmentDownload() = default;
  virtual float DownloadRate() const = 0;
  virtual const std::vector<xRD::eDeliveryInfo>& DeliveryInfos() const = 0;
  virtual eState State() const = 0;
  virtual int FailReason() const = 0;
  // Why a DOWNLOADING attachment waits (TRANSFER_WAIT_NONE while it moves).
  virtual eTransferWaitReason WaitReason() const { return TRANSFER_WAIT_NONE; }
  bool IsExtracted() const { return State() == EXTRACTED; }
  bool IsRecalledByOwner() const { return State() == RECALLED_BY_OWNER; }
  virtual const xRD::eLink& Link() const = 0;
  // -4 closed, -5 not extracted, -3 a set-read pending, else the account's result.
  [[nodiscard]] virtual int SetRead(std::shared_ptr<iCryptomailHandler_LoaderSetRead> handler) = 0;
  // -4 closed, -3 a request pending, else the account's result.
  [[nodiscard]] virtual int DeliveryInfosGet(
      std::shared_ptr<iCryptomailHandler_LoaderDeliveryInfos> handler) = 0;
};

class eAttachmentDownload : public iAttachmentDownload,
                            public iRDAHandler_CryptocontentLoad,
                            public iRDAHandler_ResourceDeliveryInfosGet,
                            public std::enable_shared_from_this<eAttachmentDownload> {
 public:
  using eUpdateCallback = std::function<void(std::shared_ptr<eAttachmentDownload>)>;

  // `sender` is the authenticated sender's login used for the download.
  eAttachmentDownload(std::shared_ptr<iCryptomailLoaderAccount> account, std::string sender,
                      const xRD::eLink& link, std::string display_name, int id, int type, int size);

  // iAttachmentDownload
  const iCryptocontent& Cryptocontent() const override { return content_; }
  int Id() const override { return id_; }
  int Type() const override { return type_; }
  const std::string& DisplayName() const override { return displayName_; }
  int Size() const override { return size_; }
  float DownloadRate() const override { return rate_; }
  const std::vector<xRD::eDeliveryInfo>& DeliveryInfos() const override { return infos_; }
  eState State() const override { return state_; }
  int FailReason() const override { return failReason_; }
  eTransferWaitReason WaitReason() const override { return waitReason_; }
  const xRD::eLink& Link() const override { return link_; }
  [[nodiscard]] int SetRead(std::shared_ptr<iCryptomailHandler_LoaderSetRead> handler) override;
  [[nodiscard]] int DeliveryInfosGet(
      std::shared_ptr<iCryptomailHandler_LoaderDeliveryInfos> handler) override;

  // For the loader. Allowed when not closed and NOT_STARTED or FAIL; an
  // empty path keeps the content in memory.
  [[nodiscard]] bool StartDownload(const std::string& path, eUpdateCallback callback);
  void Cancel();
  // Ignores every callback from now on; the load action is released, not
  // cancelled.
  void Close();
  // The sender destroyed the cryptomail.
  void Recalled();
  // A delivery update pushed by the service.
  void DeliveryInfoAdd(const xRD::eDeliveryInfo& info) { infos_.push_back(info); }
  bool IsClosed() const { return closed_; }
  const std::shared_ptr<eCryptocontentHolder>& Content() const { return content_.Holder(); }

  // iRDAHandler_CryptocontentLoad
  void OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentLoad> executor,
                     iRDAExecutor_CryptocontentLoad::eState current,
                     iRDAExecutor_CryptocontentLoad::eState previous) override;
  void OnUpdateResourceState(std::shared_ptr<iRDAExecutor_CryptocontentLoad> executor) override;
  void OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentLoad> executor) override;
  // iRDAHandler_ResourceDeliveryInfosGet
  void OnComplete(std::shared_ptr<iRDAccount> account,
                  std::shared_ptr<iRDAExecutor_DeliveryInfosGet> executor) override;

 private:
  void SetState(eState state);
  void Notify();
  bool IgnoresCallbacks() const;
  void OnSetRead(int result);

  std::shared_ptr<iCryptomailLoaderAccount> account_;
  std::string sender_;
  xRD::eLink link_;
  std::string displayName_;
  int id_;
  int type_;
  int size_;
  eState state_ = NOT_STARTED;
  int failReason_ = -3;
  eUpdateCallback callback_;
  bool closed_ = false;
  std::shared_ptr<iRDAExecutor_CryptocontentLoad> load_;
  std::shared_ptr<iCryptomailHandler_LoaderSetRead> pendingSetRead_;
  std::shared_ptr<iCryptomailHandler_LoaderDeliveryInfos> pendingInfos_;
  float rate_ = 0.0f;
  // From the load's download state while DOWNLOADING.
  eTransferWaitReason waitReason_ = TRANSFER_WAIT_NONE;
  eCryptocontent content_;
  std::vector<xRD::eDeliveryInfo> infos_;
};

// The log name of an xRD::eResourceSetReadResult; "UNKNOWN" for other values.
const char* ResourceSetReadResultName(int result);

}  // namespace xClientWithEmail
