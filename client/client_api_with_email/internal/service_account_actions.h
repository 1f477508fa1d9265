// The actions of an authorized service account: each one drives one request
// of the account's service client from start to result and is at the same
// time the executor its caller holds to read the state and the results or to
// cancel it.
//
// The account keeps its running actions in `eRDAccountActions`, steps them on
// every Update (newest first; a completed action is stopped and dropped at
// once) and offers each service-client event to them, newest first, until one
// consumes it. A stopped action calls nobody and ignores every event (apart
// from the recall notices a content load still records).
//
// Every action ends: when the account stops its actions because what they
// depend on is gone (a logout, a removal, a client closed, the service away
// for longer than "client_with_email_api_serviceLostTimeoutSeconds"), an
// action that has not ended yet is first brought to its own failure state
// (DISCONNECTED, or FAIL with the service's "temporarily not valid" result
// for the content actions; CANCELLED when a cancel was under way) and its
// handler hears that once; only then is it stopped.
//
//   auto action = std::make_shared<eRDAccountAction_UserCheck>(login, account, client, handler);
//   if (action->Start()) actions.Add(action);   // the account's starting operations
//   ... each account Update: actions.Update();  each event: actions.HandleEventRD(event);
//
// This header holds the base, the list and the executor and handler
// interfaces of every kind of action; the action classes live beside the
// units that implement them. Everything runs on the thread that drives the
// client; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_api/client_impl.h"
#include "client_api/client_values.h"

namespace xClientWithEmail {

class iRDAccount;

// Where a piece of cryptomail content is: a file, or bytes in memory. An
// upload's holder points at the caller's bytes (the service client copies
// them when the upload is queued), or shares bytes handed over to it with
// the service client (no copy at all); a load's holder owns its copy.
class eCryptocontentHolder {
 public:
  static std::shared_ptr<eCryptocontentHolder> File(const std::string& path);
  static std::shared_ptr<eCryptocontentHolder> Borrowed(const void* data, size_t size);
  static std::shared_ptr<eCryptocontentHolder> Owned(std::vector<uint8_t> bytes);
  static std::shared_ptr<eCryptocontentHolder> Shared(eReferencedHolder<xCFS::eRefRawBuffer> bytes);

  bool IsFile() const { return isFile_; }
  // UTF-8 path of the file form (empty in the buffer form).
  const std::string& FilePath() const { return path_; }
  // The bytes of the buffer form (null and 0 in the file form).
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool OwnsCopy() const { return owns_; }
  // The handed-over bytes of the shared form (null otherwise).
  xCFS::eRefRawBuffer* SharedBytes() const { return shared_.get(); }

 private:
  bool isFile_ = false;
  std::string path_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool owns_ = false;
  std::vector<uint8_t> owned_;
  eReferencedHolder<xCFS::eRefRawBuffer> shared_;
};

// The common base of every action.
class eRDAccountAction {
 public:
  enum eType : int {
    CRYPTOCONTENT_LOAD = 0,
    PASSWORD_CHANGE = 1,
    USER_CHECK = 2,
    USER_PHONE_SETUP = 3,
    CRYPTOCONTENT_UPLOAD = 4,
    RESOURCE_SET_READ = 5,
    RESOURCE_RECALL = 6,
    DELIVERY_INFOS_GET = 7,
  };
  // The log name of a type; "UNKNOWN" for any other value.
  static const char* TypeName(int type);

  // Logs "CWE / eRDAccountAction / constructor. Type/%1%".
  eRDAccountAction(eType type, xRD::eClient* client);
  virtual ~eRDAccountAction() = default;
  eRDAccountAction(const eRDAccountAction&) = delete;
  eRDAccountAction& operator=(const eRDAccountAction&) = delete;

  // False when the action refused to start (the account then drops it).
  virtual bool Start() = 0;
  // Logs "CWE / eRDAccountAction / Stop" and sets the stopped flag; the
  // concrete actions also forget their request and drop their handler.
  virtual void Stop();
  // Ends an action that has not ended in its failure state (its handler
  // hears it), then stops it: what the account calls when the action's
  // service client goes away for good.
  void Abandon();
  virtual void Update() = 0;
  // True when the event was this action's and has been consumed.
  virtual bool HandleEventRD(const xRD::eClientEvent& event) = 0;
  virtual bool IsCompleted() const = 0;

  // The link a content load loads (null for every other action): what the
  // list's HasActiveLoad compares.
  virtual const xRD::eLink* LoadedLink() const { return nullptr; }

  eType Type() const { return type_; }
  bool IsStopped() const { return stopped_; }

  // Client states 3, 7 and 17: the client is no longer connected and
  // authorized (ready to enter, logging in again, connection lost).
  static bool IsDisconnectedState(int client_state);
  // The client state a client-state update carries.
  static int ClientStateOf(const xRD::eClientEvent& event);
  // The names of the states 0 to 7 that the user and resource actions
  // share; `third` names state 3.
  static const char* PatternStateName(int state, const char* third);

 protected:
  xRD::eClient* Client() const { return client_; }
  // Brings a running action (neither stopped nor completed) to the state in
  // which it ends when its service client is gone; `Abandon` calls it.
  virtual void EndAbandoned() = 0;

 private:
  eType type_;
  xRD::eClient* client_;
  bool stopped_ = false;
};

// The running actions of one account, newest last.
class eRDAccountActions {
 public:
  // Appends a started action.
  void Add(std::shared_ptr<eRDAccountAction> action);
  // Steps the actions from the newest to the oldest; a completed one is
  // stopped and removed at once.
  void Update();
  // Offers the event to the actions from the newest to the oldest and stops
  // at the first that consumes it.
  bool HandleEventRD(const xRD::eClientEvent& event);
  // Abandons every action (one that has not ended is ended first, and its
  // handler hears it) and empties the list.
  void Done();
  bool HasActivePasswordChange() const;
  // A load of an equal link that is not completed.
  bool HasActiveLoad(const xRD::eLink& link) const;
  bool IsEmpty() const { return actions_.empty(); }
  size_t Count() const { return actions_.size(); }

 private:
  std::vector<std::shared_ptr<eRDAccountAction>> actions_;
};

#if defined(__clang__)
// The host knows the states below by these names, and several executors
// share them (START, FAIL, CANCELLED ...); clang's -Wshadow reports
// class-scope enumerators that repeat names seen elsewhere in the namespace.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow"
#endif

// ---- user check -----------------------------------------------------------

class iRDAExecutor_UserCheck {
 public:
  enum eState : int {
    START = 0,
    STARTING = 1,
    PROCESSING = 2,
    CHECKED = 3,
    FAIL = 4,
    DISCONNECTED = 5,
    CANCELLING = 6,
    CANCELLED = 7,
  };
  virtual void Cancel() = 0;
  virtual const std::string& Login() const = 0;
  // xRD::eUserCheckResult: 0 a user, 1 not a user, -1 needs a phone number,
  // -2 invalid e-mail (also the value before a result), -3 check failed,
  // -4 a user of the service's own the service does not know.
  virtual int Result() const = 0;
  virtual std::shared_ptr<iRDAccount> RDAccount() = 0;
  virtual eState State() const = 0;
  virtual bool IsProcessing() const = 0;
  virtual bool IsChecked() const = 0;
  virtual bool IsFail() const = 0;
  virtual bool IsCancelling() const = 0;
  virtual bool IsCancelled() const = 0;
  virtual bool IsCompleted() const = 0;
  virtual ~iRDAExecutor_UserCheck() = default;
};
class iRDAHandler_UserCheck {
 public:
  virtual void OnComplete(std::shared_ptr<iRDAccount> account,
                          std::shared_ptr<iRDAExecutor_UserCheck> executor) = 0;
  virtual ~iRDAHandler_UserCheck() = default;
};

// ---- phone-number set-up ----------------------------------------------------

class iRDAExecutor_UserPhoneNumberSet {
 public:
  enum eState : int {
    START = 0,
    STARTING = 1,
    PROCESSING = 2,
    ASSIGNED = 3,
    FAIL = 4,
    DISCONNECTED = 5,
    CANCELLING = 6,
    CANCELLED = 7,
  };
  virtual void Cancel() = 0;
  virtual const std::string& Login() const = 0;
  virtual const std::string& PhoneNumber() const = 0;
  // xRD::eUserPhoneNumberSetResult (-1 before a result).
  virtual int Result() const = 0;
  virtual std::shared_ptr<iRDAccount> RDAccount() = 0;
  virtual eState State() const = 0;
  virtual bool IsProcessing() const = 0;
  virtual bool IsAssigned() const = 0;
  virtual bool IsFail() const = 0;
  virtual bool IsCancelling() const = 0;
  virtual bool IsCancelled() const = 0;
  virtual bool IsCompleted() const = 0;
  virtual ~iRDAExecutor_UserPhoneNumberSet() = default;
};
class iRDAHandler_UserPhoneNumberSet {
 public:
  virtual void OnComplete(std::shared_ptr<iRDAccount> account,
                          std::shared_ptr<iRDAExecutor_UserPhoneNumberSet> executor) = 0;
  virtual ~iRDAHandler_UserPhoneNumberSet() = default;
};

// ---- password change --------------------------------------------------------

class iRDAExecutor_PasswordChange {
 public:
  enum eState : int {
    START = 0,
    WAIT_CURRENT_PASSWORD = 1,
    CHECKING_CURRENT_PASSWORD = 2,
    WAIT_NEW_PASSWORD = 3,
    SET_NEW_PASSWORD = 4,
    SUCCESS_SET = 5,
    FAIL = 6,
    DISCONNECTED = 7,
    CANCELLING = 8,
    CANCELLED = 9,
  };
  // Results of the host's calls.
  enum eCallResult : int {
    CALL_SUCCESS = 0,
    CALL_FAIL_REQUEST_ORDER = -1,
    CALL_FAIL_PARAMETERS = -2,
  };
  [[nodiscard]] virtual int CheckPasswordCurrent(const std::string& password) = 0;
  [[nodiscard]] virtual int SetupPasswordNew(const std::string& password) = 0;
  virtual void Cancel() = 0;
  virtual std::shared_ptr<iRDAccount> RDAccount() = 0;
  virtual eState State() const = 0;
  virtual bool IsCompleted() const = 0;
  virtual bool IsSuccess() const = 0;
  virtual bool IsCancelling() const = 0;
  virtual int FailAuthChangeStartResult() const = 0;
  virtual int FailAuthSetResult() const = 0;
  virtual int FailAntiBruteForceResult() const = 0;
  // Seconds since 1970-01-01 UTC before which the service takes no new try.
  virtual uint64_t NextTryAfter() const = 0;
  virtual ~iRDAExecutor_PasswordChange() = default;
};
class iRDAHandler_ChangePassword {
 public:
  virtual void OnStateChange(std::shared_ptr<iRDAccount> account,
                             iRDAExecutor_PasswordChange::eState current,
                             iRDAExecutor_PasswordChange::eState previous) = 0;
  virtual ~iRDAHandler_ChangePassword() = default;
};

// ---- content upload -----------------------------------------------------------

class iRDAExecutor_CryptocontentUpload {
 public:
  enum eState : int {
    START = 0,
    STARTING = 1,
    KEY_GENERATING = 2,
    CACHING = 3,
    PROCESSING = 4,
    UPLOADED = 5,
    FAIL = 6,
    CANCELLING = 7,
    CANCELLED = 8,
  };
  // The state query, called by the holder on its own updates.
  virtual void RefreshState() = 0;
  virtual void Cancel() = 0;
  virtual const xRD::eLink& Link() const = 0;
  virtual int UploadStartResult() const = 0;
  virtual int ResourceStatus() const = 0;
  virtual int UploadState() const = 0;
  // 0.0 .. 1.0.
  virtual float Progress() const = 0;
  virtual eState State() const = 0;
  virtual bool IsCaching() const = 0;
  virtual bool IsProcessing() const = 0;
  virtual bool IsUploaded() const = 0;
  virtual bool IsFail() const = 0;
  virtual bool IsCancelled() const = 0;
  virtual bool IsCompleted() const = 0;
  virtual ~iRDAExecutor_CryptocontentUpload() = default;
};
class iRDAHandler_CryptocontentUpload {
 public:
  virtual void OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor,
                             iRDAExecutor_CryptocontentUpload::eState current,
                             iRDAExecutor_CryptocontentUpload::eState previous) = 0;
  virtual void OnUpdateResourceState(std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor) = 0;
  virtual void OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor) = 0;
  virtual ~iRDAHandler_CryptocontentUpload() = default;
};

// ---- content load ---------------------------------------------------------------

class iRDAExecutor_CryptocontentLoad {
 public:
  enum eState : int {
    START = 0,
    RESTART = 1,
    STARTING = 2,
    PROCESSING = 3,
    EXTRACTING = 4,
    EXTRACTED = 5,
    FAIL = 6,
    CANCELLING = 7,
    CANCELLED = 8,
  };
  enum eSessionType : int {
    SESSION_UNKNOWN = 0,
    SESSION_NEW = 1,
    SESSION_JOINED = 2,
  };
  virtual void Cancel() = 0;
  virtual const xRD::eLink& Link() const = 0;
  virtual int DownloadStartResult() const = 0;
  virtual int ResourceStatus() const = 0;
  virtual int DownloadState() const = 0;
  virtual float Progress() const = 0;
  // The loaded content (empty until EXTRACTED).
  virtual std::shared_ptr<eCryptocontentHolder> Cryptocontent() const = 0;
  virtual int Restrictions() const = 0;
  virtual int RecallState() const = 0;
  virtual uint64_t RecallDelayedDateTime() const = 0;
  virtual uint64_t RecallDateTime() const = 0;
  virtual eState State() const = 0;
  virtual bool IsProcessing() const = 0;
  virtual bool IsExtracted() const = 0;
  virtual bool IsFail() const = 0;
  virtual bool IsCancelled() const = 0;
  virtual bool IsCompleted() const = 0;
  // The sender's login as the service reports it (set at EXTRACTED).
  virtual const std::string& SenderLogin() const = 0;
  virtual const eStrings& Addressees() const = 0;
  virtual ~iRDAExecutor_CryptocontentLoad() = default;
};
class iRDAHandler_CryptocontentLoad {
 public:
  virtual void OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentLoad> executor,
                             iRDAExecutor_CryptocontentLoad::eState current,
                             iRDAExecutor_CryptocontentLoad::eState previous) = 0;
  virtual void OnUpdateResourceState(std::shared_ptr<iRDAExecutor_CryptocontentLoad> executor) = 0;
  virtual void OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentLoad> executor) = 0;
  virtual ~iRDAHandler_CryptocontentLoad() = default;
};

// ---- resource set-read, recall, delivery infos ----------------------------------------

class iRDAExecutor_ResourceSetRead {
 public:
  enum eState : int {
    START = 0,
    STARTING = 1,
    PROCESSING = 2,
    SET_READ = 3,
    FAIL = 4,
    DISCONNECTED = 5,
  };
  virtual const xRD::eLink& Link() const = 0;
  // xRD::eResourceSetReadResult (-4 before a result).
  virtual int Result() const = 0;
  virtual eState State() const = 0;
  virtual bool IsProcessing() const = 0;
  virtual bool IsSetRead() const = 0;
  virtual bool IsFail() const = 0;
  virtual bool IsCompleted() const = 0;
  virtual ~iRDAExecutor_ResourceSetRead() = default;
};
// The set-read's completion: called with the result.
using eRDAResourceSetReadCallback = std::function<void(int result)>;

class iRDAExecutor_ResourceRecall {
 public:
  enum eState : int {
    START = 0,
    STARTING = 1,
    PROCESSING = 2,
    RECALLED = 3,
    FAIL = 4,
    DISCONNECTED = 5,
    CANCELLING = 6,
    CANCELLED = 7,
  };
  virtual void Cancel() = 0;
  virtual const xRD::eLink& Link() const = 0;
  // xRD::eResourceRecallResult (-6 before a result).
  virtual int Result() const = 0;
  virtual uint64_t RecallDateTime() const = 0;
  virtual eState State() const = 0;
  virtual bool IsProcessing() const = 0;
  virtual bool IsRecalled() const = 0;
  virtual bool IsFail() const = 0;
  virtual bool IsCompleted() const = 0;
  virtual bool IsCancelling() const = 0;
  virtual bool IsCancelled() const = 0;
  virtual ~iRDAExecutor_ResourceRecall() = default;
};
class iRDAHandler_ResourceRecall {
 public:
  virtual void OnComplete(std::shared_ptr<iRDAccount> account,
                          std::shared_ptr<iRDAExecutor_ResourceRecall> executor) = 0;
  virtual ~iRDAHandler_ResourceRecall() = default;
};

class iRDAExecutor_DeliveryInfosGet {
 public:
  enum eState : int {
    START = 0,
    STARTING = 1,
    PROCESSING = 2,
    GOTTEN = 3,
    FAIL = 4,
    DISCONNECTED = 5,
  };
  virtual const xRD::eLink& Link() const = 0;
  // xRD::eResourceInfosGetResult (0 before a result).
  virtual int Result() const = 0;
  virtual const std::vector<xRD::eDeliveryInfo>& DeliveryInfos() const = 0;
  virtual eState State() const = 0;
  virtual bool IsProcessing() const = 0;
  virtual bool IsGotten() const = 0;
  virtual bool IsFail() const = 0;
  virtual bool IsCompleted() const = 0;
  virtual ~iRDAExecutor_DeliveryInfosGet() = default;
};
class iRDAHandler_ResourceDeliveryInfosGet {
 public:
  virtual void OnComplete(std::shared_ptr<iRDAccount> account,
                          std::shared_ptr<iRDAExecutor_DeliveryInfosGet> executor) = 0;
  virtual ~iRDAHandler_ResourceDeliveryInfosGet() = default;
};

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// Start results of the account's operations that start actions.
enum eRDAccountChangePasswordStartResult : int {
  RDA_CHANGE_PASSWORD_SUCCESS = 0,
  RDA_CHANGE_PASSWORD_FAIL_NOT_AUTHORIZED = -1,
  RDA_CHANGE_PASSWORD_FAIL_PARAMETERS = -2,
  RDA_CHANGE_PASSWORD_FAIL_ALREADY_PASSWORD_CHANGING = -3,
};
enum eRDAccountUserCryptocontentUploadStartResult : int {
  RDA_UPLOAD_SUCCESS = 0,
  RDA_UPLOAD_FAIL_NOT_AUTHORIZED = -1,
  RDA_UPLOAD_FAIL_PARAMETERS = -2,
};
enum eRDAccountCryptocontentLoadStartResult : int {
  RDA_LOAD_SUCCESS = 0,
  RDA_LOAD_FAIL_NOT_AUTHORIZED = -1,
  RDA_LOAD_FAIL_PARAMETERS = -2,
  RDA_LOAD_FAIL_ALREADY_LOADING_LINK = -3,
};
// ResourseSetRead, ResourceRecall and ResourceDeliveryInfosGet answer ints:
// 0, -1 not authorized, -2 parameters, and an invalid link -6 (set-read,
// delivery infos) or -7 (recall).
enum eRDAccountResourceOperationResult : int {
  RDA_RESOURCE_SUCCESS = 0,
  RDA_RESOURCE_FAIL_NOT_AUTHORIZED = -1,
  RDA_RESOURCE_FAIL_PARAMETERS = -2,
  RDA_RESOURCE_FAIL_LINK_NOT_VALID = -6,
  RDA_RECALL_FAIL_LINK_NOT_VALID = -7,
};
enum eRDAccountUserCheckStartResult : int {
  RDA_USER_CHECK_SUCCESS = 0,
  RDA_USER_CHECK_FAIL_NOT_AUTHORIZED = -1,
  RDA_USER_CHECK_FAIL_PARAMETERS = -2,
};
enum eRDAccountUserPhoneNumberSetStartResult : int {
  RDA_PHONE_SET_SUCCESS = 0,
  RDA_PHONE_SET_FAIL_NOT_AUTHORIZED = -1,
  RDA_PHONE_SET_FAIL_PARAMETERS = -2,
};

}  // namespace xClientWithEmail
