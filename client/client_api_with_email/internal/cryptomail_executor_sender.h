// The cryptomail sender: one cryptomail being composed and sent.
//
// The facade creates a sender for an authorized service account whose
// e-mail account can send. The host fills it while it is in EDIT (subject,
// HTML content, restrictions, delayed recall, addressees, attachments) and
// calls Send. The sender then uploads every attachment as its own encrypted
// resource, encodes and uploads the body (the resource list with the HTML),
// registers a delayed recall when one was asked for, and sends the carrier
// e-mail with the body's link through the user's mail account:
//
//   EDIT --Send--> UPLOADING_ATTACHMENTS --> UPLOADING_CONTENT
//        --> [DELAY_RECALL_SETUP] --> EMAIL_SENDING --> EMAIL_SENT
//   any step --failure--> FAIL --Send (carrier failures only)--> EMAIL_SENDING
//   EDIT .. DELAY_RECALL_SETUP --Cancel--> CANCELLING --> CANCELLED
//
// A failed sender stays registered (and updated) while the host holds it,
// so that a Send after the mail server is back sends the stored body's
// carrier without a new upload; the registry gives it its Done once the
// host has dropped it. A sender in FAIL holds no action of its own.
//
// Each addressee is an `eCryptomailAddress` that asks the service whether
// the address belongs to a user (and registers a phone number for one who is
// not); each attachment is an `eAttachmentUpload` that follows its own
// content-upload action. Every change reaches the host's
// `iCryptomailHandler_Sender`, synchronously from inside the sender's own
// operations and the account's Update; the host may call the sender from a
// callback. Everything runs on the host's calling thread; nothing is locked.
//
// What the sender uses of its service account and e-mail account goes
// through `iCryptomailSenderAccount`, so that tests can script it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/cryptomail_content.h"
#include "client_api_with_email/internal/cryptocontent.h"
#include "client_api_with_email/internal/cryptomail.h"
#include "client_api_with_email/internal/service_account_actions.h"
#include "client_api_with_email/internal/transfer_wait.h"
#include "zvk_email_base/email_enums.h"
#include "zvk_email_base/email_model.h"

namespace xClientWithEmail {

class eCryptomailExecutor_Sender;

#if defined(__clang__)
// The host knows the states below by these names; several interfaces share
// them (FAIL, CANCELLED ...), which clang's -Wshadow reports.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow"
#endif

// ---- what the sender uses of its accounts ---------------------------------------

class iCryptomailSenderAccount {
 public:
  virtual ~iCryptomailSenderAccount() = default;
  // The service account itself.
  virtual std::shared_ptr<iRDAccount> Account() const = 0;
  virtual bool IsAuthorized() const = 0;
  virtual bool IsPastLoggedOut() const = 0;
  // The service account's address (the cryptomail's sender in its header).
  virtual const eEmail& Email() const = 0;
  // The service account's operations; each answers its start result.
  virtual int UserCheck(const std::string& login, std::shared_ptr<iRDAHandler_UserCheck> handler,
                        std::shared_ptr<iRDAExecutor_UserCheck>& executor) = 0;
  virtual int UserPhoneNumberSet(const std::string& login, const std::string& phone,
                                 std::shared_ptr<iRDAHandler_UserPhoneNumberSet> handler,
                                 std::shared_ptr<iRDAExecutor_UserPhoneNumberSet>& executor) = 0;
  virtual int CryptocontentUploadFile(const std::string& path, int restrictions,
                                      const eStrings& addressees,
                                      std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
                                      std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor) = 0;
  virtual int CryptocontentUploadMemory(const void* buffer, size_t size, int restrictions,
                                        const eStrings& addressees,
                                        std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
                                        std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor) = 0;
  // The same with bytes handed over: the upload shares them instead of
  // copying them. The default copies them through the form above.
  virtual int CryptocontentUploadShared(eReferencedHolder<xCFS::eRefRawBuffer> bytes,
                                        int restrictions, const eStrings& addressees,
                                        std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
                                        std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor) {
    if (!bytes) return RDA_UPLOAD_FAIL_PARAMETERS;
    return CryptocontentUploadMemory(bytes->GetData(), bytes->GetSize(), restrictions, addressees,
                                     std::move(handler), executor);
  }
  virtual int ResourceRecall(const xRD::eLink& link, uint64_t date,
                             std::shared_ptr<iRDAHandler_ResourceRecall> handler,
                             std::shared_ptr<iRDAExecutor_ResourceRecall>& executor) = 0;
  // The e-mail account's side: its address, its service type, the cache of
  // addresses cryptomails went to, and the carrier's send (0 when passed
  // on; any other answer means no completion will follow).
  virtual std::string MailboxEmail() const = 0;
  virtual int ServiceType() const = 0;
  virtual void AddressesCacheAdd(const std::string& email) = 0;
  virtual int SendEmail(const xEmail::eEmailMessage& message,
                        std::function<void(xEmail::eSendEmailResult)> on_sent) = 0;
};

// The production form over the core's service account and its e-mail
// account.
std::shared_ptr<iCryptomailSenderAccount> CryptomailSenderAccount(
    std::shared_ptr<eRDAccount> account);

// ---- addresses ----------------------------------------------------------------------

class iCryptomailAddress {
 public:
  enum eState : int {
    UNDEFINED = 0,
    CHECKING_PHONE_NUMBER = 1,
    NEED_PHONE_NUMBER = 2,
    PHONE_SETUPING = 3,
    VALID = 4,
    CANCELLING = 5,
    CANCELLED = 6,
    INVALID_PHONE_NUMBER = 7,
    INVALID_EMAIL = 8,
    INVALID_UNKNOWN_INTERNAL_USER = 9,
    FAIL_CHECK = 10,
    FAIL_SETUP = 11,
  };
  enum eUserType : int { USER_UNDEFINED = 0, INTERNAL = 1, EXTERNAL = 2 };
  enum eType : int { TO = 0, CC = 1, BCC = 2 };
  // The log name of a state; "UNKNOWN" for any other value.
  static const char* StateName(int state);

  virtual const std::string& Email() const = 0;
  virtual eState State() const = 0;
  // xRD::eUserCheckResult of the last check (-2 before one).
  virtual int CheckResult() const = 0;
  // xRD::eUserPhoneNumberSetResult of the last set-up (-1 before one).
  virtual int SetPhoneNumberResult() const = 0;
  bool IsValid() const { return State() == VALID; }
  bool IsNeedPhoneNumber() const { return State() == NEED_PHONE_NUMBER; }
  bool IsCancelling() const { return State() == CANCELLING; }
  bool IsCancelled() const { return State() == CANCELLED; }
  bool IsInvalid() const { return State() > CANCELLED; }
  bool IsFailSetup() const { return State() == FAIL_SETUP; }
  bool IsFailCheck() const { return State() == FAIL_CHECK; }
  virtual eUserType UserType() const = 0;
  virtual ~iCryptomailAddress() = default;
};

class eCryptomailAddress : public iCryptomailAddress,
                           public iRDAHandler_UserCheck,
                           public iRDAHandler_UserPhoneNumberSet,
                           public std::enable_shared_from_this<eCryptomailAddress> {
 public:
  // Called after every state change with the previous state.
  using eCallback = std::function<void(std::shared_ptr<eCryptomailAddress>, eState previous)>;

  eCryptomailAddress(std::shared_ptr<iCryptomailSenderAccount> account, const std::string& email,
                     eCallback callback);

  const std::string& Email() const override { return email_; }
  eState State() const override { return state_; }
  int CheckResult() const override { return checkResult_; }
  int SetPhoneNumberResult() const override { return phoneResult_; }
  eUserType UserType() const override { return userType_; }

  [[nodiscard]] bool StartUserCheck();
  [[nodiscard]] bool StartUserPhoneNumberSet(const std::string& phone);
  void Cancel();
  void Done();
  bool IsDone() const { return done_; }
  // Not yet settled: neither cancelled, valid nor refused.
  bool IsPending() const {
    return state_ != CANCELLED && state_ != VALID && state_ < INVALID_PHONE_NUMBER;
  }

  // iRDAHandler_UserCheck
  void OnComplete(std::shared_ptr<iRDAccount> account,
                  std::shared_ptr<iRDAExecutor_UserCheck> executor) override;
  // iRDAHandler_UserPhoneNumberSet
  void OnComplete(std::shared_ptr<iRDAccount> account,
                  std::shared_ptr<iRDAExecutor_UserPhoneNumberSet> executor) override;

 private:
  void SetState(eState state);

  std::shared_ptr<iCryptomailSenderAccount> account_;
  std::string email_;
  eState state_ = UNDEFINED;
  eUserType userType_ = USER_UNDEFINED;
  int checkResult_ = -2;
  int phoneResult_ = -1;
  eCallback callback_;
  bool done_ = false;
  std::shared_ptr<iRDAExecutor_UserCheck> userCheckExecutor_;
  std::shared_ptr<iRDAExecutor_UserPhoneNumberSet> phoneSetExecutor_;
};

// ---- attachment uploads ------------------------------------------------------------

class iAttachmentUpload : public iAttachmentGeneric {
 public:
  enum eState : int {
    NOT_STARTED = 0,
    STARTING = 1,
    CACHING = 2,
    UPLOADING = 3,
    UPLOADED = 4,
    FAIL = 5,
    CANCELLING = 6,
    CANCELLED = 7,
  };
  // The log name of a state; "UNKNOWN" for 0 and any value outside the table.
  static const char* StateName(int state);

  // 1.0 when UPLOADED, 0.5 + 0.5 x progress while UPLOADING, else 0.0.
  virtual float ProcessingRate() const = 0;
  virtual eState State() const = 0;
  // xRD::eResourceUploadStartResult (-9 before a failure).
  virtual int FailReason() const = 0;
  // Why an UPLOADING attachment waits (TRANSFER_WAIT_NONE while it moves).
  virtual eTransferWaitReason WaitReason() const { return TRANSFER_WAIT_NONE; }
  bool IsUploaded() const { return State() == UPLOADED; }
  // The attachment's resource (valid once it exists at the service).
  virtual const xRD::eLink& Link() const = 0;
};

class eAttachmentUpload : public iAttachmentUpload,
                          public iRDAHandler_CryptocontentUpload,
                          public std::enable_shared_from_this<eAttachmentUpload> {
 public:
  // Called after every state change (the flag: it became UPLOADED) and
  // every progress change (the flag set).
  using eCallback = std::function<void(std::shared_ptr<eAttachmentUpload>, bool rate_changed)>;

  // A file, read by the upload action at upload time.
  eAttachmentUpload(std::shared_ptr<iCryptomailSenderAccount> account, int id,
                    const std::string& name, eAttachmentType type, uint32_t size,
                    const std::string& path);
  // Bytes, copied once: the upload shares the attachment's copy (the service
  // client does not copy it again), and the attachment keeps it until the
  // cryptomail is sent or the attachment is dropped, so that a failed
  // upload can be started again.
  eAttachmentUpload(std::shared_ptr<iCryptomailSenderAccount> account, int id,
                    const std::string& name, eAttachmentType type, const void* bytes,
                    uint32_t size);

  // iAttachmentGeneric
  // The file (FILE), or the kept bytes (MEMORY; none once released).
  const iCryptocontent& Cryptocontent() const override { return content_; }
  int Id() const override { return id_; }
  eAttachmentType Type() const override { return type_; }
  const std::string& DisplayName() const override { return name_; }
  uint32_t Size() const override { return size_; }
  bool IsCancelled() const override { return state_ == CANCELLED; }
  bool IsFail() const override { return state_ == FAIL; }
  // iAttachmentUpload
  float ProcessingRate() const override;
  eState State() const override { return state_; }
  int FailReason() const override { return failReason_; }
  eTransferWaitReason WaitReason() const override { return waitReason_; }
  const xRD::eLink& Link() const override { return link_; }

  const std::string& Hash() const { return hash_; }
  void SetHash(const std::string& hash) { hash_ = hash; }
  float Progress() const { return progress_; }
  bool IsFile() const { return isFile_; }
  const std::string& Path() const { return path_; }
  // Not ended: neither CANCELLED, FAIL nor UPLOADED.
  bool IsInProgress() const {
    return state_ != CANCELLED && state_ != FAIL && state_ != UPLOADED;
  }

  [[nodiscard]] bool StartUpload(const eStrings& addressees, eCallback callback);
  void Cancel();
  void Done();
  // Asks the running upload for a fresh progress report.
  void RefreshProgress();
  // Drops the copy of the bytes once the cryptomail is sent.
  void ReleaseContent();

  // iRDAHandler_CryptocontentUpload
  void OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor,
                     iRDAExecutor_CryptocontentUpload::eState current,
                     iRDAExecutor_CryptocontentUpload::eState previous) override;
  void OnUpdateResourceState(std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor) override;
  void OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor) override;

 private:
  void SetState(eState state);
  void SetFailByService(int reason);

  std::shared_ptr<iCryptomailSenderAccount> account_;
  xRD::eLink link_;
  std::string name_;
  int id_;
  eAttachmentType type_;
  uint32_t size_;
  std::string hash_;
  eState state_ = NOT_STARTED;
  int failReason_ = -9;
  eCallback callback_;
  bool done_ = false;
  std::shared_ptr<iRDAExecutor_CryptocontentUpload> uploader_;
  float progress_ = 0.0f;
  // From the upload's state while UPLOADING.
  eTransferWaitReason waitReason_ = TRANSFER_WAIT_NONE;
  bool isFile_;
  std::string path_;
  // The one copy of a buffer's bytes, shared with the upload.
  eReferencedHolder<xCFS::eRefRawBuffer> bytes_;
  eCryptocontent content_;
};

// ---- the sender ------------------------------------------------------------------------

enum eCryptomailSendStartResult : int {
  SEND_SUCCESS = 0,
  SEND_FAIL_NO_ADDRESSES = -1,
  SEND_FAIL_ADDRESS_NOT_VALID = -2,
  SEND_FAIL_WRONG_STATE = -4,
  SEND_FAIL_RECALL_DELAYED_DATE_PASSED = -5,
  SEND_FAIL_RESTRICTIONS = -6,
};
enum eCryptomailExecutorSenderSetupResult : int {
  SETUP_SUCCESS = 0,
  SETUP_FAIL_PARAMETERS = -1,
  SETUP_FAIL_WRONG_STATE = -2,
  SETUP_FAIL_RD_ACCOUNT_NOT_LOGGED_IN = -3,
};
enum eCryptomailExecutorSenderAddressAddResult : int {
  ADDRESS_ADD_SUCCESS = 0,
  ADDRESS_ADD_FAIL_PARAMETERS = -1,
  ADDRESS_ADD_FAIL_WRONG_STATE = -2,
  ADDRESS_ADD_FAIL_RD_ACCOUNT_NOT_LOGGED_IN = -3,
  ADDRESS_ADD_FAIL_ALREADY_ADDED = -4,
};
enum eCryptomailExecutorSenderAddressDelResult : int {
  ADDRESS_DEL_SUCCESS = 0,
  ADDRESS_DEL_FAIL_PARAMETERS = -1,
  ADDRESS_DEL_FAIL_WRONG_STATE = -2,
  ADDRESS_DEL_FAIL_NOT_FOUND = -3,
};
enum eCryptomailExecutorSenderAddressPhoneSetResult : int {
  PHONE_SET_SUCCESS = 0,
  PHONE_SET_FAIL_PARAMETERS = -1,
  PHONE_SET_FAIL_WRONG_STATE = -2,
  PHONE_SET_FAIL_START = -3,
  PHONE_SET_FAIL_ADDRESS_STATE = -4,
  PHONE_SET_FAIL_ADDRESS_NOT_FOUND = -5,
};
enum eCryptomailExecutorSenderAttachmentAddResult : int {
  ATTACHMENT_ADD_SUCCESS = 0,
  ATTACHMENT_ADD_FAIL_PARAMETERS = -1,
  ATTACHMENT_ADD_FAIL_WRONG_STATE = -2,
  ATTACHMENT_ADD_FAIL_FILE_NOT_READABLE = -4,
};
// AttachmentDelete: 0, -1 parameters (id -1), -2 wrong state, -3 not found.
enum eCryptomailExecutorSenderAttachmentDelResult : int {
  ATTACHMENT_DEL_SUCCESS = 0,
  ATTACHMENT_DEL_FAIL_PARAMETERS = -1,
  ATTACHMENT_DEL_FAIL_WRONG_STATE = -2,
  ATTACHMENT_DEL_FAIL_NOT_FOUND = -3,
};

class iCryptomailExecutor_Sender : public iCryptomailExecutor_Generic {
 public:
  enum eState : int {
    START = 0,
    EDIT = 1,
    UPLOADING_ATTACHMENTS = 2,
    UPLOADING_CONTENT = 3,
    DELAY_RECALL_SETUP = 4,
    EMAIL_SENDING = 5,
    EMAIL_SENT = 6,
    CANCELLING = 7,
    CANCELLED = 8,
    FAIL = 9,
  };
  enum eFailReason : int {
    FAIL_BY_SERVICE = 0,
    FAIL_BY_SET_DELAY_RECALL = 1,
    FAIL_BY_EMAIL_SEND = 2,
    FAIL_BY_EMAIL_SEND_TIMEOUT = 3,
    FAIL_BY_EMAIL_UNAUTHORIZED = 4,
    FAIL_BY_EMAIL_INSUFFICIENT_PERMISSION = 5,
    FAIL_BY_ATTACHMENT_UPLOAD = 6,
  };
  // The log name of a state; "UNKNOWN" for any other value.
  static const char* StateName(int state);

  using eAddresses = std::vector<std::shared_ptr<iCryptomailAddress>>;
  using eAttachments = std::vector<std::shared_ptr<iAttachmentUpload>>;

  [[nodiscard]] virtual bool ResetToEditAfterFail() = 0;
  [[nodiscard]] virtual eCryptomailSendStartResult Send() = 0;
  virtual void RefreshSendRate() = 0;
  [[nodiscard]] virtual eCryptomailExecutorSenderSetupResult SetupSubject(
      const std::string& subject) = 0;
  [[nodiscard]] virtual eCryptomailExecutorSenderSetupResult SetupContent(
      const std::string& html) = 0;
  [[nodiscard]] virtual eCryptomailExecutorSenderSetupResult SetupRestrictions(int restrictions) = 0;
  [[nodiscard]] virtual eCryptomailExecutorSenderSetupResult SetupRecallDelayedDateTime(
      uint64_t date) = 0;
  [[nodiscard]] virtual eCryptomailExecutorSenderAddressAddResult AddressAdd(
      iCryptomailAddress::eType type, const std::string& email) = 0;
  [[nodiscard]] virtual eCryptomailExecutorSenderAddressDelResult AddressDelete(
      iCryptomailAddress::eType type, const std::string& email) = 0;
  [[nodiscard]] virtual eCryptomailExecutorSenderAddressPhoneSetResult AddressPhoneSetup(
      const std::string& email, const std::string& phone) = 0;
  [[nodiscard]] virtual eCryptomailExecutorSenderAttachmentAddResult AttachmentAddBuffer(
      const std::string& name, const void* bytes, uint32_t count,
      std::shared_ptr<iAttachmentUpload>& attachment) = 0;
  [[nodiscard]] virtual eCryptomailExecutorSenderAttachmentAddResult AttachmentAddFile(
      const std::string& name, const std::string& path, uint32_t size,
      std::shared_ptr<iAttachmentUpload>& attachment) = 0;
  [[nodiscard]] virtual int AttachmentDelete(int id) = 0;
  virtual eState State() const = 0;
  bool IsEdit() const { return State() == EDIT; }
  bool IsUploading() const {
    return State() == UPLOADING_ATTACHMENTS || State() == UPLOADING_CONTENT;
  }
  bool IsEmailSending() const { return State() == EMAIL_SENDING; }
  bool IsEmailSent() const { return State() == EMAIL_SENT; }
  bool IsCancelled() const { return State() == CANCELLED; }
  bool IsCancelling() const { return State() == CANCELLING; }
  bool IsFail() const { return State() == FAIL; }
  virtual eFailReason FailReason() const = 0;
  // xRD::eResourceUploadStartResult (-9 before a failure).
  virtual int FailReasonService() const = 0;
  // xRD::eResourceRecallResult (-6 before a failure).
  virtual int FailReasonServiceDelayRecall() const = 0;
  virtual const std::string& Subject() const = 0;
  virtual const eAddresses& AddressesTo() const = 0;
  virtual const eAddresses& AddressesCC() const = 0;
  virtual const eAddresses& AddressesBCC() const = 0;
  virtual const eAddresses& AddressesUnique() const = 0;
  virtual const eAttachments& Embedded() const = 0;
  virtual const eAttachments& Attachments() const = 0;
  virtual float UploadRate() const = 0;
  // Why an uploading send does not move (an attachment's or the body's
  // upload waits); TRANSFER_WAIT_NONE otherwise. A change is reported
  // through OnUploadRateUpdate.
  virtual eTransferWaitReason WaitReason() const { return TRANSFER_WAIT_NONE; }
  virtual uint64_t RecallDelayedDate() const = 0;
  virtual int Restrictions() const = 0;
  virtual const xRD::eLink& Link() const = 0;
};

// The host's callbacks; none is made after the sender's Done.
class iCryptomailHandler_Sender {
 public:
  virtual void OnStateChange(std::shared_ptr<iCryptomailExecutor_Sender> sender,
                             iCryptomailExecutor_Sender::eState previous) = 0;
  virtual void OnNewEmbeddedAttachment(std::shared_ptr<iCryptomailExecutor_Sender> sender,
                                       std::shared_ptr<iAttachmentUpload> attachment) = 0;
  virtual void OnAttachmentUpdate(std::shared_ptr<iCryptomailExecutor_Sender> sender,
                                  std::shared_ptr<iAttachmentUpload> attachment) = 0;
  virtual void OnUploadRateUpdate(std::shared_ptr<iCryptomailExecutor_Sender> sender) = 0;
  virtual void OnAttachmentUploadRateUpdate(std::shared_ptr<iCryptomailExecutor_Sender> sender,
                                            std::shared_ptr<iAttachmentUpload> attachment) = 0;
  virtual void OnAddressStateChange(std::shared_ptr<iCryptomailAddress> address,
                                    iCryptomailAddress::eState previous) = 0;
  virtual ~iCryptomailHandler_Sender() = default;
};

class eCryptomailExecutor_Sender : public iCryptomailExecutor_Sender,
                                   public iCryptomailExecutorBase,
                                   public iRDAHandler_CryptocontentUpload,
                                   public iRDAHandler_ResourceRecall,
                                   public std::enable_shared_from_this<eCryptomailExecutor_Sender> {
 public:
  // Whole seconds since 1970-01-01 UTC.
  using eClock = std::function<uint64_t()>;

  eCryptomailExecutor_Sender(eCryptomail* owner, int id,
                             std::shared_ptr<iCryptomailSenderAccount> account,
                             std::shared_ptr<iCryptomailHandler_Sender> handler, int app_type,
                             std::string version);
  ~eCryptomailExecutor_Sender() override;

  // Replaces the wall clock (tests).
  void SetClock(eClock clock) { clock_ = std::move(clock); }

  // iCryptomailExecutor_Generic
  void Cancel() override;
  std::shared_ptr<iRDAccount> RDAccount() override;
  int Id() const override { return id_; }
  // iCryptomailExecutor_Sender
  [[nodiscard]] bool ResetToEditAfterFail() override;
  [[nodiscard]] eCryptomailSendStartResult Send() override;
  void RefreshSendRate() override;
  [[nodiscard]] eCryptomailExecutorSenderSetupResult SetupSubject(const std::string& subject) override;
  [[nodiscard]] eCryptomailExecutorSenderSetupResult SetupContent(const std::string& html) override;
  [[nodiscard]] eCryptomailExecutorSenderSetupResult SetupRestrictions(int restrictions) override;
  [[nodiscard]] eCryptomailExecutorSenderSetupResult SetupRecallDelayedDateTime(
      uint64_t date) override;
  [[nodiscard]] eCryptomailExecutorSenderAddressAddResult AddressAdd(
      iCryptomailAddress::eType type, const std::string& email) override;
  [[nodiscard]] eCryptomailExecutorSenderAddressDelResult AddressDelete(
      iCryptomailAddress::eType type, const std::string& email) override;
  [[nodiscard]] eCryptomailExecutorSenderAddressPhoneSetResult AddressPhoneSetup(
      const std::string& email, const std::string& phone) override;
  [[nodiscard]] eCryptomailExecutorSenderAttachmentAddResult AttachmentAddBuffer(
      const std::string& name, const void* bytes, uint32_t count,
      std::shared_ptr<iAttachmentUpload>& attachment) override;
  [[nodiscard]] eCryptomailExecutorSenderAttachmentAddResult AttachmentAddFile(
      const std::string& name, const std::string& path, uint32_t size,
      std::shared_ptr<iAttachmentUpload>& attachment) override;
  [[nodiscard]] int AttachmentDelete(int id) override;
  eState State() const override { return state_; }
  eFailReason FailReason() const override { return failReason_; }
  int FailReasonService() const override { return failReasonService_; }
  int FailReasonServiceDelayRecall() const override { return failReasonRecall_; }
  const std::string& Subject() const override { return subject_; }
  const eAddresses& AddressesTo() const override { return to_; }
  const eAddresses& AddressesCC() const override { return cc_; }
  const eAddresses& AddressesBCC() const override { return bcc_; }
  const eAddresses& AddressesUnique() const override { return unique_; }
  const eAttachments& Embedded() const override { return embedded_; }
  const eAttachments& Attachments() const override { return attachments_; }
  float UploadRate() const override { return uploadRate_; }
  eTransferWaitReason WaitReason() const override;
  uint64_t RecallDelayedDate() const override { return recallDelayedDate_; }
  int Restrictions() const override { return restrictions_; }
  const xRD::eLink& Link() const override { return link_; }

  // iCryptomailExecutorBase
  void Done() override;
  void Update() override;
  bool IsCompleted() const override { return state_ == FAIL || state_ == CANCELLED; }
  // A failed sender stays until the host lets it go: its Send sends the
  // carrier again, ResetToEditAfterFail starts over.
  bool StaysWhileHeld() const override { return state_ == FAIL; }

  // iRDAHandler_CryptocontentUpload (the body's upload)
  void OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor,
                     iRDAExecutor_CryptocontentUpload::eState current,
                     iRDAExecutor_CryptocontentUpload::eState previous) override;
  void OnUpdateResourceState(std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor) override;
  void OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor) override;
  // iRDAHandler_ResourceRecall (the delayed recall)
  void OnComplete(std::shared_ptr<iRDAccount> account,
                  std::shared_ptr<iRDAExecutor_ResourceRecall> executor) override;

  // The encoded body (empty before the body upload and once sent).
  const std::string& BodyContent() const { return bodyContent_; }
  bool IsDone() const { return done_; }

 private:
  bool WrongState() const { return done_ || state_ != EDIT; }
  eAddresses& TypeList(iCryptomailAddress::eType type);
  std::shared_ptr<eCryptomailAddress> FindUnique(const std::string& email) const;
  eStrings Addressees() const;
  uint64_t Now() const;
  void SetState(eState state);
  void ChangeState(eState state);
  void State_UploadAttachments();
  void State_UploadBody();
  void State_DelayRecallSetup();
  void State_SendEmail();
  void State_Cancelled();
  void OnAddressChange(std::shared_ptr<eCryptomailAddress> address,
                       iCryptomailAddress::eState previous);
  void OnAttachmentChange(std::shared_ptr<eAttachmentUpload> attachment, bool rate_changed);
  void OnEmailSendComplete(xEmail::eSendEmailResult result);
  void SetFailByService(int reason);
  void SetFailByServiceDelayRecall(int reason);
  void SetFailByEmailSend(eFailReason reason);
  void UploadRateCalc();
  void CheckCancelled();
  void DoneAddresses();
  void DoneAttachments();
  // Frees what a sent cryptomail no longer needs: the attachment copies and
  // the encoded body.
  void ReleaseContent();
  std::shared_ptr<iCryptomailExecutor_Sender> Self();
  std::shared_ptr<eAttachmentUpload> Upload(const std::shared_ptr<iAttachmentUpload>& a) const;
  template <typename F>
  void ForEachAttachment(F f) const;

  eCryptomail* owner_;
  std::shared_ptr<iCryptomailSenderAccount> account_;
  std::shared_ptr<iCryptomailHandler_Sender> handler_;
  int id_;
  xRD::eLink link_;
  bool done_ = false;
  eState state_ = START;
  eFailReason failReason_ = FAIL_BY_SERVICE;
  int failReasonService_ = -9;
  int failReasonRecall_ = -6;
  std::shared_ptr<iRDAExecutor_CryptocontentUpload> bodyUploader_;
  std::shared_ptr<iRDAExecutor_ResourceRecall> recallExecutor_;
  std::string subject_;
  eAddresses to_, cc_, bcc_, unique_;
  eAttachments embedded_, attachments_;
  eCryptomailEncoder encoder_;
  uint64_t recallDelayedDate_ = 0;
  int restrictions_ = 7;
  std::string bodyContent_;
  uint64_t attachmentsTotal_ = 0;
  uint64_t bodyTotal_ = 0;
  float uploadRate_ = 0.0f;
  // The wait last reported to the host (with OnUploadRateUpdate).
  eTransferWaitReason reportedWait_ = TRANSFER_WAIT_NONE;
  uint32_t attachmentIdCounter_ = 0;
  // The carrier send is handed over and its completion not yet in.
  bool sendPending_ = false;
  eClock clock_;
};

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// True for a regular file this process may read.
bool CryptomailFileIsReadable(const std::string& path);
// True for a regular file of exactly `size` bytes.
bool CryptomailFileHasSize(const std::string& path, uint64_t size);
// The log names of the service's upload and recall results.
const char* ResourceUploadStartResultName(int result);
const char* ResourceRecallResultName(int result);
// The log name of a content-upload action's state.
const char* CryptocontentUploadStateName(int state);

}  // namespace xClientWithEmail
