// The two content actions of an authorized service account: the upload of
// one piece of cryptomail content (a file or a memory buffer) as an
// encrypted resource, and the load of a received resource by its link into a
// file or into memory.
//
// Both drive the account's service client (which creates the resource,
// derives the key, stores the content encrypted and moves it to and from a
// data gateway) and follow its events for their resource; the caller holds
// them through their executor interfaces and hears of them through its
// handler. The account's CryptocontentUpload and CryptocontentLoad entries
// create, start and list them:
//
//   auto upload = std::make_shared<eRDAccountAction_CryptomailUploader>(
//       path, restrictions, addressees, client, handler);
//   if (upload->Start()) actions.Add(upload);
//   ... the holder's own updates: upload->RefreshState();   // polls the progress
//
// Everything runs on the thread that drives the client; nothing here takes a
// lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client_api_with_email/internal/service_account_actions.h"
#include "client_api_with_email/internal/service_account_host.h"

namespace xClientWithEmail {

// Uploads one piece of content for a list of addressees. While the content
// is sent the resource's state is queried at most once per
// "client_with_email_resource_status" seconds (never twice at a time), so
// that the progress moves on. An upload the client ends for good after its
// start (a late start result with a refusal, or its record marked failed)
// ends in FAIL with that refusal (-2 when none was named).
class eRDAccountAction_CryptomailUploader
    : public eRDAccountAction,
      public iRDAExecutor_CryptocontentUpload,
      public std::enable_shared_from_this<eRDAccountAction_CryptomailUploader> {
 public:
  // The file form (UTF-8 path).
  eRDAccountAction_CryptomailUploader(const std::string& file_path, int restrictions,
                                      const eStrings& addressees, xRD::eClient* client,
                                      std::shared_ptr<iRDAHandler_CryptocontentUpload> handler);
  // The buffer form: the bytes need to stay valid only during Start (the
  // service client copies them when it queues the upload).
  eRDAccountAction_CryptomailUploader(const void* data, size_t size, int restrictions,
                                      const eStrings& addressees, xRD::eClient* client,
                                      std::shared_ptr<iRDAHandler_CryptocontentUpload> handler);
  // The handed-over form: the service client shares `bytes` instead of
  // copying them; nobody may change them any more.
  eRDAccountAction_CryptomailUploader(eReferencedHolder<xCFS::eRefRawBuffer> bytes,
                                      int restrictions, const eStrings& addressees,
                                      xRD::eClient* client,
                                      std::shared_ptr<iRDAHandler_CryptocontentUpload> handler);

  // The log name of a state; "UNKNOWN" for any other value.
  static const char* StateName(int state);

  // Replaces the clock of the state-query schedule (tests).
  void SetClock(std::shared_ptr<const iRDClock> clock) { clock_ = std::move(clock); }
  const std::shared_ptr<eCryptocontentHolder>& Content() const { return content_; }
  const eStrings& Addressees() const { return addressees_; }
  int Restrictions() const { return restrictions_; }

  // eRDAccountAction
  bool Start() override;
  void Stop() override;
  void Update() override;
  bool HandleEventRD(const xRD::eClientEvent& event) override;

  // iRDAExecutor_CryptocontentUpload
  void RefreshState() override;
  void Cancel() override;
  const xRD::eLink& Link() const override { return link_; }
  int UploadStartResult() const override { return uploadStartResult_; }
  int ResourceStatus() const override { return resourceStatus_; }
  int UploadState() const override { return uploadState_; }
  float Progress() const override { return progress_; }
  eState State() const override { return state_; }
  bool IsCaching() const override { return state_ == CACHING; }
  bool IsProcessing() const override { return state_ == PROCESSING; }
  bool IsUploaded() const override { return state_ == UPLOADED; }
  bool IsFail() const override { return state_ == FAIL; }
  bool IsCancelled() const override { return state_ == CANCELLED; }
  bool IsCompleted() const override { return IsUploaded() || IsFail() || IsCancelled(); }

 private:
  void EndAbandoned() override;
  void SetState(eState state);
  void TakeResourceState(const xRD::eResource& resource);
  bool IsOwnResource(const xRD::eResource& resource) const;

  std::shared_ptr<eCryptocontentHolder> content_;
  int restrictions_;
  eStrings addressees_;
  xRD::eLink link_;
  int uploadStartResult_ = 0;
  int resourceStatus_ = -1;
  int uploadState_ = 0;
  float progress_ = 0.0f;
  std::shared_ptr<iRDAHandler_CryptocontentUpload> handler_;
  eState state_ = START;
  int requestId_ = -1;
  int stateQueryId_ = -1;
  bool queryScheduled_ = false;
  int64_t nextQueryAt_ = 0;
  std::shared_ptr<const iRDClock> clock_;
};

// Loads one resource by its link, into the target file or (with an empty
// target) into memory. When the client joins a download of the same resource
// that runs already, the action waits for it to finish and asks once more,
// which the client then answers from its storage. The joined download may
// also have ended just before the request came (its last events went to
// whoever started it): a joined load therefore asks again at the latest
// after "client_with_email_resource_status" seconds.
class eRDAccountAction_CryptomailLoader
    : public eRDAccountAction,
      public iRDAExecutor_CryptocontentLoad,
      public std::enable_shared_from_this<eRDAccountAction_CryptomailLoader> {
 public:
  eRDAccountAction_CryptomailLoader(xRD::eClient* client, const xRD::eLink& link,
                                    const std::string& target_path,
                                    const std::string& sender_login,
                                    std::shared_ptr<iRDAHandler_CryptocontentLoad> handler);

  // The log names of a state and of a session type ("UNKNOWN", "UNKNOUN").
  static const char* StateName(int state);
  static const char* SessionTypeName(int type);

  // Replaces the clock of the joined load's next try (tests).
  void SetClock(std::shared_ptr<const iRDClock> clock) { clock_ = std::move(clock); }
  eSessionType SessionType() const { return sessionType_; }
  const std::string& TargetPath() const { return targetPath_; }

  // eRDAccountAction
  bool Start() override;
  void Stop() override;
  void Update() override;
  bool HandleEventRD(const xRD::eClientEvent& event) override;
  const xRD::eLink* LoadedLink() const override { return &link_; }

  // iRDAExecutor_CryptocontentLoad
  void Cancel() override;
  const xRD::eLink& Link() const override { return link_; }
  int DownloadStartResult() const override { return downloadStartResult_; }
  int ResourceStatus() const override { return resourceStatus_; }
  int DownloadState() const override { return downloadState_; }
  float Progress() const override { return progress_; }
  std::shared_ptr<eCryptocontentHolder> Cryptocontent() const override { return content_; }
  int Restrictions() const override { return restrictions_; }
  int RecallState() const override { return recallState_; }
  uint64_t RecallDelayedDateTime() const override { return recallDelayedDateTime_; }
  uint64_t RecallDateTime() const override { return recallDateTime_; }
  eState State() const override { return state_; }
  bool IsProcessing() const override { return state_ == PROCESSING; }
  bool IsExtracted() const override { return state_ == EXTRACTED; }
  bool IsFail() const override { return state_ == FAIL; }
  bool IsCancelled() const override { return state_ == CANCELLED; }
  bool IsCompleted() const override { return IsExtracted() || IsFail() || IsCancelled(); }
  const std::string& SenderLogin() const override { return senderLoginReported_; }
  const eStrings& Addressees() const override { return addressees_; }

 private:
  void EndAbandoned() override;
  bool StartDownload();
  void SetState(eState state);
  void SetSessionType(eSessionType type);
  // The recall notices a stopped or completed load still records.
  bool HandleRecallNotice(const xRD::eClientEvent& event);
  void TakeDownloadResult(const xRD::eClientEvent& event);

  xRD::eLink link_;
  std::string targetPath_;
  std::string senderLogin_;
  int downloadStartResult_ = 0;
  int resourceStatus_ = -1;
  int downloadState_ = 0;
  float progress_ = 0.0f;
  std::shared_ptr<eCryptocontentHolder> content_;
  int restrictions_ = 0;
  int recallState_ = 0;
  uint64_t recallDelayedDateTime_ = 0;
  uint64_t recallDateTime_ = 0;
  std::shared_ptr<iRDAHandler_CryptocontentLoad> handler_;
  eState state_ = START;
  eSessionType sessionType_ = SESSION_UNKNOWN;
  int requestId_ = -1;
  std::string senderLoginReported_;
  eStrings addressees_;
  bool retryScheduled_ = false;
  int64_t retryAt_ = 0;
  std::shared_ptr<const iRDClock> clock_;
};

}  // namespace xClientWithEmail
