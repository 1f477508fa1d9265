// The resource upload and the parts it shares with the download.
#include "client_api/internal/resource_action_upload.h"

#include <algorithm>
#include <utility>

#include "client_api/client_api_settings.h"
#include "client_api/client_impl.h"
#include "client_api/internal/crypto_storage.h"
#include "client_api/internal/dg_transfer.h"
#include "client_api/internal/resource_control.h"
#include "platform/thread_name.h"
#include "sw/sw_jobs.h"
#include "sw/sw_session.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"
#include "zvk_base/timer.h"
#include "zvk_crypto/crypt.h"
#include "zvk_crypto/cryptopp_kdf.h"

namespace xClientAPI {

int ResumedRequestId(uint64_t record_id) {
  return -2 - static_cast<int>(static_cast<uint32_t>(record_id & 0xFFFFFFFFu));
}

// ---- eResourceAction / eResourceActionLoad ----

eResourceAction::eResourceAction(eClientImpl& client, eResourceControlImpl& control)
    : eControlActionClient(client), control_(control) {}

void eResourceActionLoad::SetStatus(eResourceImpl& record, int status) {
  record.Status = status;
  PostStatus(record);
  GetClient().GetDB().Push(MakeReferenced<eDBResourceStatusUpdate>(record.Id, status).get());
}

void eResourceActionLoad::PostStatus(eResourceImpl& record) {
  GetClient().EventPost(new xRD::eEventUpdateResourceStatus(record));
}

void eResourceActionLoad::SetStateUpload(eResourceImpl& record, int state) {
  if (record.StateUpload == state) return;
  record.StateUpload = state;
  GetClient().EventPost(new xRD::eEventUpdateResourceStateUploading(record));
}

void eResourceActionLoad::PostUploadStartResult(int result) {
  GetClient().EventPost(
      new xRD::eEventResultResourceUploadStart(requestId_, result, xRD::eLink(linkText_)));
}

void eResourceActionLoad::StartTransferAhead(
    const eReferencedHolder<eResourceOperationLoading>& transfer) {
  transfer->HoldContent();
  OperationStartAhead(transfer);
}

bool eResourceActionLoad::AdoptTransferAhead(const std::string& key) {
  auto* transfer = dynamic_cast<eResourceOperationLoading*>(GetOperationAhead());
  if (transfer == nullptr) return false;
  OperationAdoptAhead();
  transfer->ReleaseContent(key);
  return true;
}

// ---- eResourceOperationSW ----

namespace {

constexpr int kStateWaitEntered = 2;
constexpr int kStateSend = 3;
constexpr int kStateWaitAnswer = 4;

bool SessionConnected(xTransport::eSession* session) {
  return session != nullptr && session->IsConnected();
}

}  // namespace

void eResourceOperationSW::Start() {
  GetClient().GetTransportSW().ProcessorRegister(this);
  registered_ = true;
  eReferencedHolder<xTransport::eSession> session = AdoptRef(GetSession());
  SetState(SessionConnected(session.get()) && GetClient().State() == xRD::ENTERED
               ? kStateSend
               : kStateWaitEntered);
}

void eResourceOperationSW::Stop() {
  if (!registered_) return;
  registered_ = false;
  GetClient().GetTransportSW().ProcessorUnregister(this);
}

void eResourceOperationSW::Update() {
  if (GetState() != kStateWaitEntered || GetClient().State() != xRD::ENTERED) return;
  eReferencedHolder<xTransport::eSession> session = AdoptRef(GetSession());
  if (SessionConnected(session.get())) SetState(kStateSend);
}

void eResourceOperationSW::OnStateChanged(int previous_state) {
  eControlOperation::OnStateChanged(previous_state);
  if (GetState() != kStateSend) return;
  eReferencedHolder<xTransport::eSession> session = AdoptRef(GetSession());
  auto* job = session != nullptr ? session->FindJob<xTransportClientSW::eJobSWResource>() : nullptr;
  if (job == nullptr) {
    SetState(kStateWaitEntered);
    return;
  }
  eReferencedHolder<xTransportClientSW::eJobSWResource> held = AdoptRef(job);
  if (SendRequest(*held)) {
    SetState(kStateWaitAnswer);
  } else if (SessionConnected(session.get())) {
    // Refused on a working connection: the request itself is not valid, and
    // sending it again on every step would never help.
    Finish(kResultInvalidRequest);
  } else {
    SetState(kStateWaitEntered);
  }
}

void eResourceOperationSW::OnSessionDisconnected(xTransportClientSW::eSessionSW*) {
  if (!IsFinished() && GetState() != CREATED) SetState(kStateWaitEntered);
}

// ---- eResourceOperationCheck ----

eResourceOperationCheck::eResourceOperationCheck(eClientImpl& client, int request_id,
                                                 std::string sender_login, std::string link)
    : eResourceOperationSW(client),
      requestId_(request_id),
      senderLogin_(std::move(sender_login)),
      linkText_(std::move(link)) {}

bool eResourceOperationCheck::SendRequest(xTransportClientSW::eJobSWResource& job) {
  return job.SendResourceCheckReq(requestId_, senderLogin_, linkText_);
}

void eResourceOperationCheck::OnResourceCheckAck(
    xTransportClientSW::eSessionSW*, int32_t requestId, const std::string& link,
    xBase::eResourceCheckResult result, bool is_recalled, uint64_t recall_delayed, uint64_t recalled,
    const std::string& server_key_part, uint64_t create_date_time, int32_t restrictions_value,
    const std::string& email_sender_login, const eStrings& addressees_value) {
  if (GetState() != kStateWaitAnswer || requestId != requestId_ || link != linkText_) return;
  using R = xBase::eResourceCheckResult;
  switch (result) {
    case R::SUCCESS:
      isRecalled = is_recalled;
      recallDelayedDateTime = recall_delayed;
      recalledDateTime = recalled;
      serverKeyPart = server_key_part;
      createDateTime = create_date_time;
      restrictions = restrictions_value;
      emailSenderLogin = email_sender_login;
      addressees = addressees_value;
      SetState(FINISHED);
      break;
    case R::SERVICE_TEMPORARY_NOT_VALID: Finish(1); break;
    case R::RESOURCE_NOT_FOUND: Finish(2); break;
    case R::SENDER_MISMATCH: Finish(3); break;
    case R::HAS_NO_RIGHTS: Finish(4); break;
    case R::RESOURCE_RECALLED_BY_OWNER: Finish(5); break;
    default: break;  // a value the protocol does not list
  }
}

// ---- eResourceOperationObtainLink ----

eResourceOperationObtainLink::eResourceOperationObtainLink(eClientImpl& client, int request_id,
                                                           uint32_t payload_size,
                                                           eAddressees* addressees,
                                                           int restrictions)
    : eResourceOperationSW(client),
      requestId_(request_id),
      payloadSize_(payload_size),
      addressees_(addressees),
      restrictions_(restrictions) {}

bool eResourceOperationObtainLink::SendRequest(xTransportClientSW::eJobSWResource& job) {
  xBase::eAddresseeList list;
  if (addressees_ != nullptr) {
    for (const std::string& login : addressees_->GetLogins()) list.emplace_back(login, restrictions_);
  }
  return job.SendResourceCreate(requestId_, payloadSize_, list);
}

void eResourceOperationObtainLink::OnResourceCreateAck(xTransportClientSW::eSessionSW*,
                                                       int32_t requestId,
                                                       xBase::eResourceCreateResult result,
                                                       const std::string& link_value,
                                                       const std::string& server_key_part,
                                                       uint64_t create_date_time) {
  if (GetState() != kStateWaitAnswer || requestId != requestId_) return;
  using R = xBase::eResourceCreateResult;
  switch (result) {
    case R::SUCCESS:
      link = link_value;
      serverKeyPart = server_key_part;
      createDateTime = create_date_time;
      SetState(FINISHED);
      break;
    case R::FAIL_BY_INVALID_USER_IN_ADDRESSEE: Finish(4); break;
    case R::FAIL_BY_READ_ONLY_MODE: Finish(3); break;
    case R::SERVICE_TEMPORARY_NOT_VALID: Finish(2); break;
    case R::FAIL_BY_UNKNOWN_INTERNAL_USER_IN_ADDRESSEE: Finish(5); break;
    case R::FAIL_BY_UNKNOWN_EXTERNAL_USER_IN_ADDRESSEE: Finish(6); break;
    default: break;
  }
}

// ---- eResourceOperationObtainSize ----

eResourceOperationObtainSize::eResourceOperationObtainSize(eClientImpl& client,
                                                           xCFS::eRefRawBuffer* buffer,
                                                           const eFileNameW& path)
    : eControlOperation(client), buffer_(buffer), path_(path) {}

void eResourceOperationObtainSize::Start() {
  int64_t length = -1;
  if (buffer_ != nullptr) {
    SetState(2);
    length = buffer_->GetSize();
  } else {
    SetState(3);
    if (!path_.IsEmpty() && eFileNameW::Exists(path_)) length = eFileNameW::GetSize(path_);
  }
  // Nothing to send, or more than the 32-bit sizes of the protocol hold.
  if (length <= 0 || length > int64_t{0xFFFFFFFF}) {
    Finish(1);
    return;
  }
  size = static_cast<uint32_t>(length);
  SetState(FINISHED);
}

// ---- eResourceOperationRecordInsert ----

eResourceOperationRecordInsert::eResourceOperationRecordInsert(eClientImpl& client,
                                                               eResourcesImpl& registry)
    : eControlOperation(client), registry_(registry) {}

eResourceOperationRecordInsert::~eResourceOperationRecordInsert() {
  eResourceOperationRecordInsert::Stop();
}

void eResourceOperationRecordInsert::InsertRecord(int state) {
  waiting_ = true;
  SetState(state);
  GetClient().GetDB().Push(
      MakeReferenced<eDBResourceInsert>(record->ToRow(), static_cast<eEventable*>(this)).get());
}

void eResourceOperationRecordInsert::Stop() {
  if (!waiting_) return;
  waiting_ = false;
  GetClient().GetDB().Cancel(static_cast<eEventable*>(this));
}

void eResourceOperationRecordInsert::HandleEvent(const eEvent& event) {
  if (event.id != cmDBResourceInsert::kId || !waiting_) return;
  waiting_ = false;
  if (static_cast<cmDBCompletion*>(event.data)->IsSuccess()) {
    SetState(FINISHED);
  } else {
    Finish(1);
  }
}

// ---- eResourceOperationObtainResource ----

eResourceOperationObtainResource::eResourceOperationObtainResource(eClientImpl& client,
                                                                   eResourcesImpl& registry,
                                                                   eUploadValues values)
    : eResourceOperationRecordInsert(client, registry), values_(std::move(values)) {}

void eResourceOperationObtainResource::Start() {
  record = registry_.GetOrCreateByLink(xRD::eLink(values_.linkText));
  record->size = values_.size;
  record->senderEmail = values_.senderEmail;
  record->isDeliveryInfosCached = true;
  record->srcFilePath = values_.sourcePath;
  record->createDateTime = static_cast<uint32_t>(values_.createDateTime & 0xFFFFFFFFu);
  record->Restrictions = xRD::eRestrictions(values_.restrictions);
  // The row is made uploading: a write of the status of its own would be
  // one more commit in front of the key's, which the upload waits for.
  record->Status = xRD::RESOURCE_STATUS_UPLOADING;
  SetState(2);
  InsertRecord(3);
}

// ---- eResourceOperationKeyGenerate ----

namespace {

constexpr int kKeyStateCheck = 2;
constexpr int kKeyStateDecrypt = 3;
constexpr int kKeyStateWaitDB = 4;
constexpr int kKeyStateDerive = 5;

}  // namespace

eResourceOperationKeyGenerate::eResourceOperationKeyGenerate(
    eClientImpl& client, eResourceImpl& record, std::string server_key_part,
    std::unique_ptr<eContentKeyDerivation> early)
    : eControlOperation(client),
      record_(record),
      serverKeyPart_(std::move(server_key_part)),
      early_(std::move(early)) {}

eResourceOperationKeyGenerate::~eResourceOperationKeyGenerate() {
  Stop();
  xCrypt::SecureWipe(resourceKey);
}

void eResourceOperationKeyGenerate::Start() { SetState(kKeyStateCheck); }

void eResourceOperationKeyGenerate::Stop() {
  if (!waiting_) return;
  waiting_ = false;
  GetClient().GetDB().Cancel(static_cast<eEventable*>(this));
}

void eResourceOperationKeyGenerate::FinishWhenReady() {
  if (waiting_ || derivation_ == nullptr || !derivation_->IsDone()) return;
  resourceKey = derivation_->TakeKey();
  SetState(FINISHED);
}

void eResourceOperationKeyGenerate::Update() {
  if (GetState() == kKeyStateWaitDB || GetState() == kKeyStateDerive) FinishWhenReady();
}

void eResourceOperationKeyGenerate::OnStateChanged(int previous_state) {
  eControlOperation::OnStateChanged(previous_state);
  switch (GetState()) {
    case kKeyStateCheck: {
      if (!record_.key.empty()) {
        early_ = nullptr;  // the record keeps its own part
        SetState(kKeyStateDecrypt);
        return;
      }
      xCrypt::eCipher* cipher = GetClient().GetDesc().GetResourceCipher();
      if (cipher == nullptr || !cipher->IsValid()) {
        Finish(2);
        return;
      }
      std::string client_part;
      if (early_ != nullptr && early_->IsStarted()) {
        client_part = early_->ClientPart();
        derivation_ = std::move(early_);
      } else {
        early_ = nullptr;
        client_part.assign(32, '\0');
        if (!xCrypt::GenerateRandom(client_part.data(), 32)) {
          xCrypt::SecureWipe(client_part);
          Finish(2);
          return;
        }
      }
      const std::string sealed = cipher->Encrypt(client_part.data(), 32);
      if (sealed.empty()) {
        xCrypt::SecureWipe(client_part);
        Finish(2);
        return;
      }
      record_.key = ToHex(sealed);
      waiting_ = true;
      // The key is derived while its sealed part is written: the operation
      // ends once both are done, and only a stored key is handed on.
      if (derivation_ == nullptr) {
        derivation_ = std::make_unique<eContentKeyDerivation>();
        derivation_->Start(client_part, serverKeyPart_, &GetClient().GetBreaker());
      }
      xCrypt::SecureWipe(client_part);
      SetState(kKeyStateWaitDB);
      GetClient().GetDB().Push(MakeReferenced<eDBResourceKeyUpdate>(
                                   record_.Id, record_.key, static_cast<eEventable*>(this))
                                   .get());
      break;
    }
    case kKeyStateDecrypt: {
      xCrypt::eCipher* cipher = GetClient().GetDesc().GetResourceCipher();
      if (cipher == nullptr || !cipher->IsValid()) {
        Finish(2);
        return;
      }
      const std::string sealed = HexToString(record_.key);
      derivation_ = std::make_unique<eContentKeyDerivation>();
      derivation_->Start(cipher->Decrypt(sealed.data(), static_cast<unsigned>(sealed.size())),
                         serverKeyPart_, &GetClient().GetBreaker());
      SetState(kKeyStateDerive);
      break;
    }
    case kKeyStateDerive:
      FinishWhenReady();
      break;
    default:
      break;
  }
}

void eResourceOperationKeyGenerate::HandleEvent(const eEvent& event) {
  if (event.id != cmDBResourceKeyUpdate::kId || !waiting_) return;
  waiting_ = false;
  if (GetState() != kKeyStateWaitDB) return;
  if (static_cast<cmDBCompletion*>(event.data)->IsSuccess()) {
    SetState(kKeyStateDerive);
  } else {
    record_.key.clear();
    Finish(3);
  }
}

// ---- eResourceActionUpload ----

namespace {

// The largest content whose upload connects while its key is derived and
// its file cached (4 MiB: cached in tens of milliseconds).
constexpr uint32_t kTransferAheadMaxSize = 4u << 20;

int StartResultOfCreate(int result) {
  switch (result) {
    case 2: return UPLOAD_START_FAIL_BY_SERVICE_TEMPORARY_INVALID;
    case 3: return UPLOAD_START_FAIL_BY_READ_ONLY_MODE;
    case 4: return UPLOAD_START_FAIL_BY_INVALID_ADDRESSEE;
    case 5: return UPLOAD_START_FAIL_BY_UNKNOWN_INTERNAL_USER_IN_ADDRESSEE;
    case 6: return UPLOAD_START_FAIL_BY_UNKNOWN_EXTERNAL_USER_IN_ADDRESSEE;
    default: return UPLOAD_START_FAIL_TO_CREATE_SERVER_RESOURCE;
  }
}

int StartResultOfCheck(int result) {
  switch (result) {
    case 1: return UPLOAD_START_FAIL_BY_SERVICE_TEMPORARY_INVALID;
    case 2: return UPLOAD_START_FAIL_BY_SERVICE_RESOURCE_NOT_FOUND;
    case 3: return UPLOAD_START_FAIL_BY_SERVICE_SENDER_MISMATCH;
    case 4: return UPLOAD_START_FAIL_BY_SERVICE_HAS_NO_RIGHTS;
    // Recalled by its owner: for this client the resource is gone.
    case 5: return UPLOAD_START_FAIL_BY_SERVICE_RESOURCE_NOT_FOUND;
    default: return UPLOAD_START_FAIL_TO_CREATE_SERVER_RESOURCE;
  }
}

}  // namespace

eResourceActionUpload::eResourceActionUpload(eClientImpl& client, eResourceControlImpl& control,
                                             int request_id, xCFS::eRefRawBuffer* buffer,
                                             const eFileNameW& source_path, eAddressees* addressees,
                                             int restrictions)
    : eResourceActionLoad(client, control),
      addressees_(addressees),
      restrictions_(restrictions),
      sourcePath_(buffer != nullptr ? eFileNameW() : source_path) {
  requestId_ = request_id;
  contentBuffer_ = eReferencedHolder<xCFS::eRefRawBuffer>(buffer);
  senderLogin_ = client.GetDesc().login;
}

eResourceActionUpload::~eResourceActionUpload() = default;

void eResourceActionUpload::Resume(eResourceImpl& record) {
  resource_ = &record;
  linkText_ = record.Link.Link;
  sourcePath_ = record.srcFilePath;
  senderLogin_ = GetClient().GetDesc().login;
  requestId_ = ResumedRequestId(record.Id);
  SetState(kResumed);
}

void eResourceActionUpload::Stop() {
  eResourceActionLoad::Stop();
  if (resource_ != nullptr) resource_->StateUpload = 0;
}

void eResourceActionUpload::Fail(const eControlOperation& operation) {
  const std::string text = format("eResourceActionUpload: operation fail (type:%1%, err/%2%") %
                           operation.GetType() % operation.GetResult();
  xConsole::Warning(__FILE__, __LINE__, text.c_str());
  SetState(FAILED);
}

bool eResourceActionUpload::FailIfFinal(const eControlOperation& operation) {
  int start_result = UPLOAD_START_SUCCESS;
  switch (operation.GetResult()) {
    case eResourceOperationLoading::kResultNotFound:
      start_result = UPLOAD_START_FAIL_BY_SERVICE_RESOURCE_NOT_FOUND;
      break;
    case eResourceOperationLoading::kResultNotOwner:
      start_result = UPLOAD_START_FAIL_BY_SERVICE_SENDER_MISMATCH;
      break;
    case eResourceOperationLoading::kResultStartRefused:
    case eResourceOperationLoading::kResultChunk: {
      // A gateway that forgot the session refuses its start too: a fresh
      // session may get through. The same refusal on every one is final,
      // but only refusals without progress count as one in a row: a
      // transfer whose gateway confirmed more bytes than at the last
      // refusal starts the count again.
      const int64_t confirmed =
          static_cast<const eResourceOperationLoading&>(operation).GetConfirmedSize();
      if (confirmed > refusedAt_) {
        refusedAt_ = confirmed;
        refusals_ = 0;
      }
      if (++refusals_ < std::max(1, g_resourceUploadRefusalsMax.Value())) {
        // Tried again after the wait: the host sees why nothing moves.
        SetStateUpload(*resource_, kStateUploadRefusedWait);
        return false;
      }
      start_result = UPLOAD_START_FAIL_TO_CREATE_SERVER_RESOURCE;
      break;
    }
    default:
      return false;  // the connection, a gateway offline, a refusal for now
  }
  // The reason first: the failed status ends the requester's wait.
  PostUploadStartResult(start_result);
  SetStatus(*resource_, xRD::RESOURCE_STATUS_FAILED);
  Fail(operation);
  return true;
}

void eResourceActionUpload::OnStateChanged(int previous_state) {
  eResourceActionLoad::OnStateChanged(previous_state);
  eResourceControlImpl& control = GetControl();
  switch (GetState()) {
    case RUNNING:
      OperationStart(MakeReferenced<eResourceOperationObtainSize>(GetClient(), contentBuffer_.get(),
                                                                  sourcePath_));
      break;
    case kObtainLink:
      OperationStart(MakeReferenced<eResourceOperationObtainLink>(
          GetClient(), requestId_, payloadSize_, addressees_.get(), restrictions_));
      break;
    case kObtainResource: {
      eResourceOperationObtainResource::eUploadValues values;
      values.linkText = linkText_;
      values.senderEmail = senderLogin_;
      values.size = payloadSize_;
      values.createDateTime = createDateTime_;
      values.sourcePath = sourcePath_;
      values.restrictions = restrictions_;
      OperationStart(MakeReferenced<eResourceOperationObtainResource>(
          GetClient(), control.GetResources(), std::move(values)));
      break;
    }
    case kResumed:
      OperationStart(MakeReferenced<eResourceOperationCheck>(GetClient(), requestId_,
                                                             senderLogin_, linkText_));
      if (resource_ != nullptr) SetStateUpload(*resource_, 1);
      break;
    case kKeyGenerate:
      OperationStart(MakeReferenced<eResourceOperationKeyGenerate>(
          GetClient(), *resource_, serverKeyPart_, std::move(early_key_)));
      SetStateUpload(*resource_, 2);
      // The transfer's session, connection and crypto channel are made while
      // the key is derived and the file cached; only for a small file, so
      // that the gateway connection waits no longer than the key does.
      if (resource_->size <= kTransferAheadMaxSize) {
        StartTransferAhead(MakeReferenced<eResourceOperationUploading>(GetClient(), control,
                                                                       *resource_, std::string()));
      }
      break;
    case kLocalStorage:
      if (resource_->IsCached) {
        SetState(kUploading);
      } else if (contentBuffer_ != nullptr ||
                 (!sourcePath_.IsEmpty() && eFileNameW::Exists(sourcePath_))) {
        OperationStart(MakeReferenced<eResourceOperationLocalStorage>(
            GetClient(), control.GetCryptoStorage(), *resource_, contentBuffer_.get(), sourcePath_,
            resourceKey_, false));
        SetStateUpload(*resource_, 3);
      } else {
        SetStatus(*resource_, xRD::RESOURCE_STATUS_FAILED);
        SetState(FAILED);
      }
      break;
    case kUploading:
      if (!AdoptTransferAhead(resourceKey_)) {
        OperationStart(MakeReferenced<eResourceOperationUploading>(GetClient(), control,
                                                                   *resource_, resourceKey_));
      }
      SetStateUpload(*resource_, 4);
      break;
    case COMPLETED:
    case FAILED:
      if (resource_ != nullptr) SetStateUpload(*resource_, 0);
      early_key_ = nullptr;
      contentBuffer_ = nullptr;
      addressees_ = nullptr;
      xCrypt::SecureWipe(resourceKey_);
      break;
    default:
      break;
  }
}

void eResourceActionUpload::OnOperationFinished(eControlOperation& operation) {
  const int result = operation.GetResult();
  switch (GetState()) {
    case RUNNING:
      if (result != 0) {
        PostUploadStartResult(UPLOAD_START_FAIL_SRC_FILE_INACCESSIBLE);
        Fail(operation);
        return;
      }
      payloadSize_ = static_cast<eResourceOperationObtainSize&>(operation).size;
      SetState(kObtainLink);
      break;
    case kObtainLink: {
      auto& link = static_cast<eResourceOperationObtainLink&>(operation);
      if (result != 0) {
        PostUploadStartResult(StartResultOfCreate(result));
        Fail(operation);
        return;
      }
      linkText_ = link.link;
      serverKeyPart_ = link.serverKeyPart;
      createDateTime_ = link.createDateTime;
      // Both parts of the new resource's key are known from here on: its
      // derivation runs while the record is made.
      std::string client_part(32, '\0');
      if (xCrypt::GenerateRandom(client_part.data(), 32)) {
        early_key_ = std::make_unique<eContentKeyDerivation>();
        early_key_->Start(client_part, serverKeyPart_, &GetClient().GetBreaker());
      }
      xCrypt::SecureWipe(client_part);
      SetState(kObtainResource);
      break;
    }
    case kObtainResource:
      if (result != 0) {
        PostUploadStartResult(UPLOAD_START_FAIL_TO_CREATE_LOCAL_RESOURCE);
        Fail(operation);
        return;
      }
      resource_ = static_cast<eResourceOperationObtainResource&>(operation).record;
      PostUploadStartResult(UPLOAD_START_SUCCESS);
      PostStatus(*resource_);  // inserted uploading
      SetState(kKeyGenerate);
      break;
    case kResumed: {
      auto& check = static_cast<eResourceOperationCheck&>(operation);
      if (result != 0) {
        PostUploadStartResult(StartResultOfCheck(result));
        Fail(operation);
        return;
      }
      serverKeyPart_ = check.serverKeyPart;
      resource_->SenderLogin = check.emailSenderLogin;
      resource_->Addressees = check.addressees;
      PostUploadStartResult(UPLOAD_START_SUCCESS);
      SetState(kKeyGenerate);
      break;
    }
    case kKeyGenerate:
      if (result != 0) {
        SetStatus(*resource_, xRD::RESOURCE_STATUS_FAILED);
        Fail(operation);
        return;
      }
      resourceKey_ = static_cast<eResourceOperationKeyGenerate&>(operation).resourceKey;
      SetState(kLocalStorage);
      break;
    case kLocalStorage:
      if (result != 0) {
        SetStatus(*resource_, xRD::RESOURCE_STATUS_FAILED);
        Fail(operation);
        return;
      }
      SetState(kUploading);
      break;
    case kUploading:
      if (result != 0) {
        if (!FailIfFinal(operation)) SetState(kRetryWait);
        return;
      }
      refusals_ = 0;
      refusedAt_ = 0;
      SetStatus(*resource_, xRD::RESOURCE_STATUS_COMPLETED);
      GetClient().EventPost(
          new xRD::eEventResultResourceUpload(requestId_, xRD::eLink(linkText_)));
      SetState(COMPLETED);
      break;
    default:
      break;
  }
}

void eResourceActionUpload::Update() {
  eResourceActionLoad::Update();
  if (GetState() != kRetryWait) return;
  if (retryDeadline_ == 0) {
    retryDeadline_ = DeadlineAfter(5.0);
  } else if (DeadlineReached(retryDeadline_)) {
    retryDeadline_ = 0;
    SetState(kUploading);
  }
}

}  // namespace xClientAPI
