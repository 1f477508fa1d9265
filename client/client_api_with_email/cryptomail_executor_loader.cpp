/*
 * Loads one cryptomail as a state machine, from the folder request through the content download to
 * the decoded body and its attachments. SetState is the centre: it stores the state, tells the
 * host and then runs the action that belongs to the new state, while Update, called repeatedly,
 * moves on the states that wait for no callback. Answers from the account come back through weak
 * references or as handler calls, and each one checks the state first, since it may arrive after a
 * cancel or failure. OnCompleted decodes the content, creates the attachment downloads and enters
 * LOADED, the state in which attachments, set-read, recall and delivery infos can be requested.
 * Cancelling passes through CANCELLING for as long as a download still has to stop, and Finish
 * releases what the loader holds.
 */
#include "client_api_with_email/internal/cryptomail_executor_loader.h"

#include <utility>

#include "base/resource_link.h"
#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/internal/email_account.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

// A macro, so that __FILE__ and __LINE__ name the place that logs and not a shared helper.
#define CEL_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

// Read each time a content load starts, so a changed value applies from the next load on.
eSet<std::string> g_cryptomailLoaderBodySenderLogin(
    "client_with_email_cryptomailLoaderBodySenderLogin", std::string());

namespace {

// xRD::eResourceDownloadStartResult values the loader sets itself.
constexpr int kFailByAlreadyStarted = -1;
// Reported when the download itself succeeded but its content is missing, is held as a file or
// cannot be decoded.
constexpr int kFailByResourceStatus = -3;
constexpr int kFailByServiceTemporaryInvalid = -9;

using eLoad = iRDAExecutor_CryptocontentLoad;

}  // namespace

const char* iCryptomailExecutor_Loader::StateName(int state) {
  switch (state) {
    case START: return "START";
    case FOLDERS_REQUESTING: return "FOLDERS_REQUESTING";
    case FOLDERS_RECEIVED: return "FOLDERS_RECEIVED";
    case FOLDER_SELECTED: return "FOLDER_SELECTED";
    case EMAIL_SELECTED: return "EMAIL_SELECTED";
    case DOWNLOAD_STARTING: return "DOWNLOAD_STARTING";
    case DOWNLOADING: return "DOWNLOADING";
    case DOWNLOADED: return "DOWNLOADED";
    case EXTRACTING: return "EXTRACTING";
    case LOADED: return "LOADED";
    case RECALLED: return "RECALLED";
    case CANCELLING: return "CANCELLING";
    case CANCELLED: return "CANCELLED";
    case FAIL: return "FAIL";
    default: return "UNKNOWN";
  }
}

// email_ is read from the member account_, since the parameter has been moved from by then;
// account_ must therefore stay declared before email_. The address is copied because Finish drops
// the account.
eCryptomailExecutor_Loader::eCryptomailExecutor_Loader(
    eCryptomailImapPathesCache* cache, int id, const xRD::eLink& link,
    std::shared_ptr<iCryptomailLoaderAccount> account,
    std::shared_ptr<iCryptomailHandler_Loader> handler)
    : cache_(cache),
      account_(std::move(account)),
      handler_(std::move(handler)),
      id_(id),
      link_(link),
      email_(account_ ? account_->Email() : std::string()) {}

eCryptomailExecutor_Loader::~eCryptomailExecutor_Loader() = default;

// Gives the host a pointer with a reference count of its own. The loader can thus notice that the
// host let go even while others still share the object, and the captured `self` keeps it alive as
// long as the host holds the handle.
std::shared_ptr<iCryptomailExecutor_Loader> eCryptomailExecutor_Loader::HostHandle() {
  // The deleter drops its own reference when called: the control block
  // outlives it for as long as host_ (a weak reference) does.
  std::shared_ptr<eCryptomailExecutor_Loader> self = shared_from_this();
  std::shared_ptr<iCryptomailExecutor_Loader> host(
      self.get(), [self](iCryptomailExecutor_Loader*) mutable {
        // Set before `self` is dropped, because that may be the last reference and destroy the
        // loader.
        self->hostReleased_ = true;
        self.reset();
      });
  host_ = host;
  hostReleased_ = false;
  return host;
}

// Handlers receive the host's own handle while it exists, so a copy they keep counts as the host
// still holding the loader. After the release only an ordinary reference can be given.
std::shared_ptr<iCryptomailExecutor_Loader> eCryptomailExecutor_Loader::Self() {
  if (std::shared_ptr<iCryptomailExecutor_Loader> host = host_.lock()) return host;
  return shared_from_this();
}

std::shared_ptr<iRDAccount> eCryptomailExecutor_Loader::RDAccount() {
  return account_ ? account_->RDAccount() : nullptr;
}

// LOADED is not an end state: the loader still serves attachments and requests there. CANCELLING
// is not one either, because it waits for downloads to stop.
bool eCryptomailExecutor_Loader::IsCompleted() const {
  return state_ == FAIL || state_ == CANCELLED || state_ == RECALLED;
}

void eCryptomailExecutor_Loader::SetState(eState state) {
  // Entering the current state again neither notifies the host nor repeats the state's action.
  if (state == state_) return;
  const eState previous = state_;
  state_ = state;
  CEL_LOG(format("CWE / eCryptomailExecutor_Loader / State change %1% -> %2%") %
          StateName(previous) % StateName(state));
  if (!done_ && handler_) {
    // The local copy keeps the handler alive during the call: a host that cancels from inside it
    // can reach Finish, which resets handler_.
    std::shared_ptr<iCryptomailHandler_Loader> handler = handler_;
    handler->OnStateChange(Self(), previous);
  }
  // The host may have changed the state from inside the notification. If it cancelled on
  // FOLDER_SELECTED, for example, the nested call has already run the action for CANCELLED, and
  // the one for FOLDER_SELECTED must not follow.
  if (state_ == state) RunState();
}

// The action on entering a state. States without a case here wait for Update or for a callback. An
// action may itself change the state, so calls of SetState can nest.
void eCryptomailExecutor_Loader::RunState() {
  if (done_) return;
  switch (state_) {
    case FOLDERS_REQUESTING: RequestFolders(); break;
    case FOLDERS_RECEIVED: LookUpCache(); break;
    case FOLDER_SELECTED:
      requestCounter_ = 0;
      SelectNextFolder();
      break;
    case EMAIL_SELECTED: requestCounter_ = 0; break;
    case DOWNLOAD_STARTING: StartContentLoad(); break;
    case LOADED: {
      // Loading the cryptomail marks it read for the sender's delivery infos.
      std::weak_ptr<eCryptomailExecutor_Loader> weak = weak_from_this();
      const int started = account_->ResourseSetRead(link_, [weak](int result) {
        if (auto self = weak.lock()) self->OnSetRead(result);
      });
      // A refused set-read is only logged; the mail stays loaded and usable.
      if (started != RDA_RESOURCE_SUCCESS) {
        CEL_LOG(format("CWE / eCryptomailExecutor_Loader / set-read not started %1%") % started);
      }
      break;
    }
    // SetState has already told the host by now, which matters because Finish drops the handler.
    case CANCELLED: Finish(); break;
    default: break;
  }
}

// The reasons are stored before the state changes, so the host can read them from within its
// notification. Callers that have no new service reason pass the current one to keep it.
void eCryptomailExecutor_Loader::Fail(eFailReason reason, int service_reason) {
  failReason_ = reason;
  failReasonService_ = service_reason;
  SetState(FAIL);
}

void eCryptomailExecutor_Loader::Update() {
  if (done_) return;
  if (IsLoadedAndReleased()) {
    // Nobody can ask a loader the host let go for its attachments.
    Cancel();
    return;
  }
  switch (state_) {
    case START:
      // Registration waits for the first Update because shared_from_this needs an owning
      // shared_ptr, which does not exist yet in the constructor. registered_ lets Finish undo only
      // what was done.
      account_->SetupHandlerEventRD(id_, shared_from_this());
      registered_ = true;
      SetState(FOLDERS_REQUESTING);
      break;
    case FOLDERS_REQUESTING:
      if (foldersRetryDue_) RequestFolders();
      break;
    case FOLDER_SELECTED:
      if (auto folder = folders_.Current()) {
        // No mailbox is searched for the mail: the folder gets a single blank description, from
        // which EMAIL_SELECTED then takes the record that carries the content load and the header.
        folder->EmailsSet({xEmail::eEmailDesc(std::string(), 0)});
      }
      SetState(EMAIL_SELECTED);
      break;
    case EMAIL_SELECTED: {
      auto folder = folders_.Current();
      auto record = folder ? folder->SelectNextEmail() : nullptr;
      if (!record) {
        Fail(FAIL_BY_EMAIL, failReasonService_);
        break;
      }
      // The header stays empty until OnCompleted composes the real one from the decoded content.
      record->HeaderSet(xEmail::eEmailHeader());
      SetState(DOWNLOAD_STARTING);
      break;
    }
    default: break;
  }
}

// ---- folders and the carrier record --------------------------------------------------

void eCryptomailExecutor_Loader::RequestFolders() {
  // Cleared first, so that Update does not send a second request while an accepted one is waiting
  // for its answer.
  foldersRetryDue_ = false;
  std::weak_ptr<eCryptomailExecutor_Loader> weak = weak_from_this();
  const int result = account_->GetFolders(
      std::string(), [weak](const std::string&, const xEmail::eFolders& folders, bool success) {
        if (auto self = weak.lock()) self->OnFolders(folders, success);
      });
  if (result == 0) return;
  // The account returns -3 when it has no email account, which repeating the request would not
  // change, so the load ends without using up the retries.
  if (result == -3) {
    Fail(FAIL_BY_EMAIL, failReasonService_);
    return;
  }
  // Not ready (or any other refusal): no answer will come, so the refusal
  // counts as a failed attempt and the request is repeated on the next
  // Update, within the same limit.
  CEL_LOG(format("[cryptomail_loader] fail to get folders, attemtp # %1%") % requestCounter_);
  // The counter is shared with OnFolders, so refusals and failed answers use up the same limit.
  ++requestCounter_;
  if (requestCounter_ > g_cryptomailLoaderEmailFailRequestMaxCount.Value()) {
    Fail(FAIL_BY_EMAIL, failReasonService_);
    return;
  }
  foldersRetryDue_ = true;
}

void eCryptomailExecutor_Loader::OnFolders(const xEmail::eFolders& folders, bool success) {
  // An answer can arrive after the loader was cancelled or has moved on; only one that is still
  // awaited may change the state.
  if (done_ || IsCompleted() || state_ == CANCELLING || state_ != FOLDERS_REQUESTING) return;
  if (!success) {
    CEL_LOG(format("[cryptomail_loader] fail to get folders, attemtp # %1%") % requestCounter_);
    ++requestCounter_;
    // A failed answer is followed by a new request at once, whereas a refused request waits for
    // the next Update. With a limit of 2, failures 1 and 2 are repeated and the third ends the
    // load, which makes three attempts.
    if (requestCounter_ <= g_cryptomailLoaderEmailFailRequestMaxCount.Value()) {
      RequestFolders();
      return;
    }
  }
  // A successful but empty answer is final and is not requested again.
  if (!success || folders.empty()) {
    Fail(FAIL_BY_EMAIL, failReasonService_);
    return;
  }
  folders_.Rebuild(folders);
  // Checked a second time because Rebuild need not keep every folder it is given.
  if (folders_.empty()) {
    Fail(FAIL_BY_EMAIL, failReasonService_);
    return;
  }
  SetState(FOLDERS_RECEIVED);
}

void eCryptomailExecutor_Loader::LookUpCache() {
  std::weak_ptr<eCryptomailExecutor_Loader> weak = weak_from_this();
  // What the cache found is not used: hit or miss, the answer only moves the loader on. The state
  // check drops a late or second answer.
  auto answer = [weak](bool, const eImapPathCache&) {
    auto self = weak.lock();
    if (!self || self->done_ || self->IsCompleted() || self->state_ != FOLDERS_RECEIVED) return;
    self->SetState(FOLDER_SELECTED);
  };
  // Without a cache the same path is taken at once, still inside the SetState call that entered
  // FOLDERS_RECEIVED.
  if (cache_ == nullptr) {
    answer(false, eImapPathCache());
    return;
  }
  cache_->Find(link_.Link, email_, answer);
}

void eCryptomailExecutor_Loader::SelectNextFolder() {
  if (!folders_.SelectNext()) Fail(FAIL_BY_EMAIL, failReasonService_);
}

// Null until StartContentLoad has stored the action in the current record, and again null when no
// record is selected. Callers read null as "no action to compare with or wait for".
std::shared_ptr<iRDAExecutor_CryptocontentLoad> eCryptomailExecutor_Loader::CarrierLoad() const {
  const auto record = folders_.CurrentEmail();
  return record ? record->Load() : nullptr;
}

// ---- the content ----------------------------------------------------------------------

void eCryptomailExecutor_Loader::StartContentLoad() {
  const auto record = folders_.CurrentEmail();
  // Empty by default: the service checks no sender, and the sender shown is
  // the one the service names for the content.
  const std::string sender = g_cryptomailLoaderBodySenderLogin.Value();
  std::shared_ptr<iRDAExecutor_CryptocontentLoad> action;
  const int result =
      account_->CryptocontentLoad(link_, std::string(), sender, shared_from_this(), action);
  if (result == RDA_LOAD_SUCCESS && action) {
    // Until this line CarrierLoad returns null, so callbacks made from inside CryptocontentLoad
    // are accepted without comparing the action.
    if (record) record->LoadSet(std::move(action));
    return;
  }
  if (record) record->SetFailed();
  // Without an action nothing will report: the loader fails now instead of
  // waiting in DOWNLOAD_STARTING.
  Fail(FAIL_BY_SERVICE, result == RDA_LOAD_FAIL_ALREADY_LOADING_LINK ? kFailByAlreadyStarted
                                                                     : kFailByServiceTemporaryInvalid);
}

void eCryptomailExecutor_Loader::OnStateChange(std::shared_ptr<eLoad> executor, eLoad::eState current,
                                               eLoad::eState /*previous*/) {
  if (done_ || IsCompleted() || !executor) return;
  const auto carrier = CarrierLoad();
  // Reports of an action other than the one stored in the record are ignored.
  if (carrier && carrier != executor) return;
  const auto record = folders_.CurrentEmail();
  // While cancelling, the report matters only as a sign that the action may have stopped; its
  // progress must not move the loader forward again.
  if (state_ == CANCELLING) {
    CancelCheck();
    return;
  }
  // The comparison depends on the order of the enum: DOWNLOAD_STARTING to EXTRACTING must stay one
  // unbroken range.
  if (state_ < DOWNLOAD_STARTING || state_ > EXTRACTING) return;
  if (current == eLoad::FAIL) {
    // At any point of the download: the loader ends with the action's reason.
    if (record) record->SetFailed();
    Fail(FAIL_BY_SERVICE, executor->DownloadStartResult());
    return;
  }
  if (state_ == DOWNLOAD_STARTING &&
      (current == eLoad::PROCESSING || current == eLoad::EXTRACTING)) {
    if (record) record->SetLoading();
    SetState(DOWNLOADING);
  }
  // state_ is read again because the host may have cancelled during the DOWNLOADING notice. If the
  // first report is already EXTRACTING, this call passes through DOWNLOADING, DOWNLOADED and
  // EXTRACTING in turn, so the host still sees each step.
  if (current == eLoad::EXTRACTING && (state_ == DOWNLOADING || state_ == DOWNLOADED)) {
    SetState(DOWNLOADED);
    SetState(EXTRACTING);
  }
}

void eCryptomailExecutor_Loader::OnUpdateResourceState(std::shared_ptr<eLoad> executor) {
  if (done_ || IsCompleted() || state_ == CANCELLING || !executor) return;
  const auto carrier = CarrierLoad();
  if (carrier && carrier != executor) return;
  rate_ = executor->Progress();
  if (handler_) {
    std::shared_ptr<iCryptomailHandler_Loader> handler = handler_;
    handler->OnDownloadRateUpdate(Self());
  }
}

void eCryptomailExecutor_Loader::OnCompleted(std::shared_ptr<eLoad> executor) {
  // A failed action is left to OnStateChange, which ends the loader with the action's own reason.
  if (done_ || IsCompleted() || state_ == CANCELLING || !executor || executor->IsFail()) return;
  const auto carrier = CarrierLoad();
  if (carrier && carrier != executor) return;
  if (!executor->IsExtracted()) return;
  const auto record = folders_.CurrentEmail();
  const std::shared_ptr<eCryptocontentHolder> content = executor->Cryptocontent();
  std::shared_ptr<eCryptomailDecoder> decoded;
  // Starting from a failure code lets missing content and content held as a file take the same
  // failure path as a document that cannot be decoded.
  int result = eCryptomailDecoder::kNoData;
  if (content && !content->IsFile()) {
    result = eCryptomailDecoder::Decode(content->Data(), content->Size(), decoded);
  }
  if (result != eCryptomailDecoder::kSuccess || !decoded) {
    if (record) record->SetFailed();
    Fail(FAIL_BY_SERVICE, kFailByResourceStatus);
    return;
  }
  // Stored before LOADED is announced, so that the host can ask for the body and the restrictions
  // from within that notification.
  decoded_ = decoded;
  restrictions_ = executor->Restrictions();
  stateRecall_ = executor->RecallState();
  recallDelayedDate_ = executor->RecallDelayedDateTime();
  recalledDate_ = executor->RecallDateTime();
  senderLogin_ = executor->SenderLogin();

  eCarrierHeaderInputs in;
  // Points into decoded_ and is used only for the compose call below, while that decoder is
  // certainly alive.
  in.decoded = &decoded_->Headers();
  in.sender_login = senderLogin_;
  in.addressees = executor->Addressees();
  in.account_email = email_;
  in.link_date = static_cast<int64_t>(xBase::eLink(link_.Link).date.time);
  if (record) record->SetLoaded(CarrierHeaderCompose(in));

  std::weak_ptr<eCryptomailExecutor_Loader> weak = weak_from_this();
  auto update = [weak](std::shared_ptr<eAttachmentDownload> attachment) {
    if (auto self = weak.lock()) self->OnAttachmentUpdate(attachment);
  };
  for (const eResourcePtr& resource : decoded_->Resources()) {
    const int type = resource->AttachmentType();
    // References, unknown types and the like get no download object, so the host cannot list or
    // load them.
    if (type != VALUE && type != EMBEDDED) continue;
    // One counter numbers both lists, so an id never occurs in the attachments and in the embedded
    // images at once.
    auto download = std::make_shared<eAttachmentDownload>(
        account_, senderLogin_, xRD::eLink(resource->link_text), resource->DisplayName(),
        attachmentIds_++, type, static_cast<int>(resource->Size()));
    (type == VALUE ? attachments_ : embedded_).push_back(std::move(download));
  }
  // The loop runs over a copy, because a start may call back at once and a cancel from there can
  // clear embedded_. Images are fetched without being asked for, while attachments wait for
  // LoadAttachment. An image that fails to start leaves its placeholder in the body and does not
  // stop the load.
  for (const auto& image : std::vector<std::shared_ptr<eAttachmentDownload>>(embedded_)) {
    if (!image->StartDownload(std::string(), update)) {
      CEL_LOG(format("CWE / eCryptomailExecutor_Loader / embedded image %1% not started") %
              image->Id());
    }
  }
  SetState(LOADED);
}

void eCryptomailExecutor_Loader::OnAttachmentUpdate(
    const std::shared_ptr<eAttachmentDownload>& attachment) {
  if (done_ || IsCompleted() || !attachment) return;
  if (state_ == CANCELLING) {
    CancelCheck();
  } else if (attachment->IsExtracted() && attachment->IsEmbedded() && decoded_) {
    const iCryptocontent& content = attachment->Cryptocontent();
    // For an embedded image DisplayName is the content id that the body's tags refer to. False
    // means that no tag was changed, for instance because the size differs from the one the
    // document lists.
    if (content.Buffer() != nullptr &&
        !decoded_->ImageToDataUri(attachment->DisplayName(), content.Buffer(), content.BufferSize())) {
      CEL_LOG(format("CWE / eCryptomailExecutor_Loader / image %1% not placed") %
              attachment->DisplayName());
    }
  }
  // Told after the edit, so the HTML the host fetches now already shows the image. The test also
  // has to follow CancelCheck, which can end in Finish and drop the handler.
  if (handler_) {
    std::shared_ptr<iCryptomailHandler_Loader> handler = handler_;
    handler->OnAttachmentUpdate(Self(), attachment);
  }
}

int eCryptomailExecutor_Loader::LoadAttachment(int type, int id, const std::string& path) {
  if (done_ || state_ != LOADED) return ATTACHMENT_LOAD_FAIL_NOT_LOADED;
  if (id == -1) return ATTACHMENT_LOAD_FAIL_PARAMETERS;
  // Type 0 selects the ordinary attachments and every other value the embedded images, whatever
  // its number.
  const auto& list = type != 0 ? embedded_ : attachments_;
  std::shared_ptr<eAttachmentDownload> download;
  for (const auto& item : list) {
    if (item->Id() == id) download = item;
  }
  if (!download) return ATTACHMENT_LOAD_FAIL_NOT_FOUND;
  // A download already under way counts as success without a second start, and `path` is then not
  // used. An extracted one has its own code, and any other state leads to a new start below.
  switch (download->State()) {
    case iAttachmentDownload::EXTRACTED: return ATTACHMENT_LOAD_FAIL_ALREADY_EXTRACTED;
    case iAttachmentDownload::DOWNLOADING:
    case iAttachmentDownload::CACHED:
    case iAttachmentDownload::EXTRACTING: return ATTACHMENT_LOAD_SUCCESS;
    default: break;
  }
  std::weak_ptr<eCryptomailExecutor_Loader> weak = weak_from_this();
  const bool started =
      download->StartDownload(path, [weak](std::shared_ptr<eAttachmentDownload> attachment) {
        if (auto self = weak.lock()) self->OnAttachmentUpdate(attachment);
      });
  return started ? ATTACHMENT_LOAD_SUCCESS : ATTACHMENT_LOAD_FAIL_START;
}

// ---- set-read, recall, delivery infos ---------------------------------------------------

int eCryptomailExecutor_Loader::SetRead(std::shared_ptr<iCryptomailHandler_LoaderSetRead> handler) {
  if (done_ || !account_) return LOADER_REQUEST_FAIL_CLOSED;
  if (state_ != LOADED) return LOADER_REQUEST_FAIL_NOT_LOADED;
  if (pendingSetRead_) return LOADER_REQUEST_FAIL_ALREADY_IN_PROGRESS;
  // Stored before the request goes out, because the result may arrive while the call is still
  // running. A stored handler also marks the request as in progress.
  pendingSetRead_ = std::move(handler);
  std::weak_ptr<eCryptomailExecutor_Loader> weak = weak_from_this();
  const int result = account_->ResourseSetRead(link_, [weak](int set_read_result) {
    if (auto self = weak.lock()) self->OnSetRead(set_read_result);
  });
  // A refused request never completes: its handler is not kept waiting.
  if (result != RDA_RESOURCE_SUCCESS) pendingSetRead_.reset();
  return result;
}

// Receives the result of the automatic set-read on LOADED as well as that of SetRead. Without a
// waiting handler the result is only logged.
void eCryptomailExecutor_Loader::OnSetRead(int result) {
  if (done_ || IsCompleted()) return;
  CEL_LOG(format("CWE / eCryptomailExecutor_Loader / set-read result %1%") %
          ResourceSetReadResultName(result));
  // The member is emptied before the handler runs, so the handler can start a new request from
  // inside OnComplete without being told that one is in progress.
  if (auto handler = std::move(pendingSetRead_)) {
    pendingSetRead_.reset();
    handler->OnComplete(link_, result);
  }
}

int eCryptomailExecutor_Loader::Recall(uint64_t delayed_date,
                                       std::shared_ptr<iCryptomailHandler_LoaderRecall> handler) {
  if (done_ || !account_) return LOADER_REQUEST_FAIL_CLOSED;
  if (state_ != LOADED) return LOADER_REQUEST_FAIL_NOT_LOADED;
  if (pendingRecall_) return LOADER_REQUEST_FAIL_ALREADY_IN_PROGRESS;
  // A recall state of 2 means already recalled; it is set by a successful recall here and by the
  // service's recall and destroy notices.
  if (stateRecall_ == 2) return LOADER_RECALL_FAIL_ALREADY_RECALLED;
  pendingRecall_ = std::move(handler);
  recallDelayedDate_ = delayed_date;
  std::shared_ptr<iRDAExecutor_ResourceRecall> action;
  const int result = account_->ResourceRecall(link_, delayed_date, shared_from_this(), action);
  if (result != RDA_RESOURCE_SUCCESS) {
    pendingRecall_.reset();
  } else {
    recall_ = std::move(action);
  }
  return result;
}

void eCryptomailExecutor_Loader::OnComplete(std::shared_ptr<iRDAccount> /*account*/,
                                            std::shared_ptr<iRDAExecutor_ResourceRecall> executor) {
  // Without a waiting handler there is no open recall, so the report is dropped; the link check
  // rejects reports about other resources.
  if (done_ || !pendingRecall_ || !executor || !executor->Link().IsEqual(link_)) return;
  // Success updates the recall data but not state_: the loader stays LOADED and keeps its content
  // until a destroy notice arrives.
  if (executor->Result() == 0) {
    stateRecall_ = 2;
    recalledDate_ = executor->RecallDateTime();
  }
  auto handler = std::move(pendingRecall_);
  pendingRecall_.reset();
  recall_.reset();
  handler->OnComplete(link_, recalledDate_, executor->Result());
}

int eCryptomailExecutor_Loader::DeliveryInfosGet(
    std::shared_ptr<iCryptomailHandler_LoaderDeliveryInfos> handler) {
  if (done_ || !account_) return LOADER_REQUEST_FAIL_CLOSED;
  if (state_ != LOADED) return LOADER_REQUEST_FAIL_NOT_LOADED;
  if (pendingInfos_) return LOADER_REQUEST_FAIL_ALREADY_IN_PROGRESS;
  pendingInfos_ = std::move(handler);
  const int result = account_->ResourceDeliveryInfosGet(link_, shared_from_this());
  if (result != RDA_RESOURCE_SUCCESS) pendingInfos_.reset();
  return result;
}

void eCryptomailExecutor_Loader::OnComplete(std::shared_ptr<iRDAccount> /*account*/,
                                            std::shared_ptr<iRDAExecutor_DeliveryInfosGet> executor) {
  if (done_ || IsCompleted() || !executor || !executor->Link().IsEqual(link_)) return;
  // A successful answer replaces the whole list, while the service's update notices append to it.
  // After a failure the earlier entries stay.
  if (executor->Result() == 0) infos_ = executor->DeliveryInfos();
  if (auto handler = std::move(pendingInfos_)) {
    pendingInfos_.reset();
    handler->OnComplete(link_, executor->Result());
  }
}

// ---- service notices ---------------------------------------------------------------------

void eCryptomailExecutor_Loader::HandleEventRD(const xRD::eClientEvent& event) {
  if (done_ || state_ == CANCELLED) return;
  switch (event.GetType()) {
    // A recall notice marks the mail and informs the host but keeps body and attachments; the
    // destroy notice below is the one that removes them.
    case xRD::EVENT_NTF_RESOURCE_RECALLED: {
      const auto& notice = static_cast<const xRD::eEventNtfResourceRecalled&>(event);
      if (!notice.GetLink().IsEqual(link_)) return;
      stateRecall_ = 2;
      recalledDate_ = notice.GetDateAndTime();
      if (handler_) {
        std::shared_ptr<iCryptomailHandler_Loader> handler = handler_;
        handler->OnRecalledNotify(Self(), recalledDate_);
      }
      return;
    }
    case xRD::EVENT_NTF_RESOURCE_DESTROY: {
      const auto& notice = static_cast<const xRD::eEventNtfResourceDestroy&>(event);
      if (!notice.GetResource().Link.IsEqual(link_)) return;
      Destroyed();
      return;
    }
    case xRD::EVENT_NTF_RESOURCE_DELIVERY_UPDATE: {
      const auto& notice = static_cast<const xRD::eEventNtfResourceDeliveryUpdate&>(event);
      // The mail's own link is tried first, then the ordinary attachments up to the first match.
      // Notices for embedded images match neither and are ignored.
      if (notice.GetLink().IsEqual(link_)) {
        infos_.push_back(notice.GetDeliveryInfo());
        if (handler_) {
          std::shared_ptr<iCryptomailHandler_Loader> handler = handler_;
          handler->OnDeliveryInfosChangedNotify(Self(), notice.GetDeliveryInfo());
        }
        return;
      }
      for (const auto& attachment : attachments_) {
        if (!attachment->Link().IsEqual(notice.GetLink())) continue;
        attachment->DeliveryInfoAdd(notice.GetDeliveryInfo());
        if (handler_) {
          std::shared_ptr<iCryptomailHandler_Loader> handler = handler_;
          handler->OnAttachmentDeliveryInfosChangedNotify(Self(), attachment,
                                                          notice.GetDeliveryInfo());
        }
        return;
      }
      return;
    }
    default: return;
  }
}

void eCryptomailExecutor_Loader::Destroyed() {
  stateRecall_ = 2;
  // The content goes before the host hears of the state, so that it already
  // sees an empty body.
  folders_.Drop();
  decoded_.reset();
  // The braces copy both vectors, so the loop goes on over intact lists even if a callback clears
  // the members. The same form is used in the loops below for cancelling and closing.
  for (const auto& list : {attachments_, embedded_}) {
    for (const auto& download : list) download->Recalled();
  }
  SetState(RECALLED);
}

// ---- cancel and finish ---------------------------------------------------------------------

void eCryptomailExecutor_Loader::Cancel() {
  // RECALLED and the states ordered after it are ends already, or CANCELLING itself, so a repeated
  // cancel does nothing.
  if (done_ || state_ > RECALLED || state_ == RECALLED) return;
  if (state_ >= DOWNLOAD_STARTING && state_ <= EXTRACTING) {
    SetState(CANCELLING);
    // With an action the end comes later, through its state report and CancelCheck. Without one
    // nothing would ever report, so the check is made right away.
    if (auto action = CarrierLoad()) {
      action->Cancel();
    } else {
      CancelCheck();
    }
    return;
  }
  if (state_ == LOADED && (!attachments_.empty() || !embedded_.empty())) {
    SetState(CANCELLING);
    for (const auto& list : {attachments_, embedded_}) {
      for (const auto& download : list) download->Cancel();
    }
    // Downloads that had already stopped may send no further report, so the check cannot be left
    // to their callbacks alone.
    CancelCheck();
    return;
  }
  // Nothing is running that must stop first: either no download was started yet or the loaded mail
  // has no attachments or images. A folder or cache answer still to come is dropped by its state
  // check.
  SetState(CANCELLED);
}

void eCryptomailExecutor_Loader::CancelCheck() {
  if (done_ || state_ != CANCELLING) return;
  // As long as the record holds an action, that action alone decides; the attachment downloads are
  // looked at only when there is none.
  if (auto action = CarrierLoad()) {
    if (action->IsCancelled() || action->IsCompleted()) SetState(CANCELLED);
    return;
  }
  for (const auto& list : {attachments_, embedded_}) {
    for (const auto& download : list) {
      // One download that is neither cancelled nor failed is enough to keep the loader in
      // CANCELLING; its next update brings control back here.
      if (!download->IsCancelled() && !download->IsFail()) return;
    }
  }
  SetState(CANCELLED);
}

// Can run twice, on CANCELLED and again from Done: the second time everything is empty already and
// registered_ is false. Requests still waiting are dropped without a call to their handlers.
void eCryptomailExecutor_Loader::Finish() {
  // Has to come before the account is released, since the account is what holds the registration.
  if (registered_ && account_) account_->RemoveHandlerEventRD(id_);
  registered_ = false;
  account_.reset();
  handler_.reset();
  decoded_.reset();
  pendingSetRead_.reset();
  pendingInfos_.reset();
  pendingRecall_.reset();
  folders_.Drop();
  for (const auto& list : {attachments_, embedded_}) {
    for (const auto& download : list) download->Close();
  }
  attachments_.clear();
  embedded_.clear();
}

// Ends the loader for good from any state, including FAIL and RECALLED, which do not run Finish
// themselves. From then on done_ turns callbacks and requests away.
void eCryptomailExecutor_Loader::Done() {
  Finish();
  done_ = true;
  recall_.reset();
}

// ---- views ---------------------------------------------------------------------------------

xEmail::eEmailHeader eCryptomailExecutor_Loader::EmailHeader() const {
  // From DOWNLOADING on this is the record's header, which is still blank until the content has
  // been decoded. In all other states a blank one is returned.
  if (state_ >= DOWNLOADING && state_ <= LOADED) {
    if (const auto record = folders_.CurrentEmail()) return record->Header();
  }
  return xEmail::eEmailHeader();
}

// Empty before the content is decoded and again after a destroy notice or a cancel. In between,
// the text changes as images arrive, so the host should fetch it anew after each attachment
// update.
std::string eCryptomailExecutor_Loader::HTMLBody() const {
  return decoded_ ? decoded_->Html() : std::string();
}

// A new list that shares the download objects: the host may keep or change it without affecting
// the loader's own, but the downloads in it are closed when the loader finishes.
std::vector<std::shared_ptr<iAttachmentDownload>> eCryptomailExecutor_Loader::Embedded() const {
  return {embedded_.begin(), embedded_.end()};
}

std::vector<std::shared_ptr<iAttachmentDownload>> eCryptomailExecutor_Loader::Attachments() const {
  return {attachments_.begin(), attachments_.end()};
}

// ---- the facade's side -------------------------------------------------------------------------

bool eCryptomailExecutorsDownload::LoaderCreate(const xRD::eLink& link,
                                                std::shared_ptr<eRDAccount> account,
                                                std::shared_ptr<iCryptomailHandler_Loader> handler,
                                                std::shared_ptr<iCryptomailExecutor_Loader>& executor) {
  if (!account || !handler) return false;
  // Taken after the argument check, so a refused call uses up no id.
  const int id = TakeId();
  auto loader = std::make_shared<eCryptomailExecutor_Loader>(
      &Owner().ImapPathesCache(), id, link,
      std::make_shared<eCryptomailLoaderAccount>(std::move(account)), std::move(handler));
  // The loader is still in START here: nothing is requested until Update is called for the first
  // time.
  Append(loader);
  executor = loader->HostHandle();
  return true;
}

// Tells whether an existing loader can stand for this mail and account. One that is cancelling,
// done, or loaded and released by its host is on its way out and does not count.
bool IsLoaderOf(iCryptomailExecutorBase& executor, const xRD::eLink& link, const eEmail& email) {
  // The pointer form of the cast gives null for executors of another kind, which are then simply
  // no match.
  auto* loader = dynamic_cast<eCryptomailExecutor_Loader*>(&executor);
  if (loader == nullptr || loader->IsCancelling() || loader->IsDone() ||
      loader->IsLoadedAndReleased()) {
    return false;
  }
  return loader->AccountEmail() == email.Value() && loader->Link().IsEqual(link);
}

// ---- the real accounts ----------------------------------------------------------------------------

eCryptomailLoaderAccount::eCryptomailLoaderAccount(std::shared_ptr<eRDAccount> account)
    : account_(std::move(account)) {}

int eCryptomailLoaderAccount::GetFolders(const std::string& parent, eOnFolders callback) {
  eEmailAccount* email_account = account_->Host().EmailAccount();
  // The loader treats -3 as final and fails without retrying.
  if (email_account == nullptr) return -3;
  return email_account->GetFolders(parent, std::move(callback));
}

}  // namespace xClientWithEmail
