// The content upload and content load actions of a service account.
#include "client_api_with_email/internal/service_account_action_content.h"

#include <algorithm>
#include <cmath>

#include "client_api_with_email/client_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"
#include "zvk_io/system_w.h"

namespace xClientWithEmail {

// This has to be a macro: __FILE__ and __LINE__ expand where it is used, so the log names the
// calling line and not a helper.
#define RDA_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

namespace {

// An empty path skips the conversion and yields a default eFileNameW. The loader passes its target
// through here, and an empty target means that the content is expected in memory.
eFileNameW WideName(const std::string& utf8_path) {
  if (utf8_path.empty()) return eFileNameW();
  return eFileNameW(StringToWideChar(utf8_path, kCodePageUtf8));
}

std::shared_ptr<const iRDClock> SystemClock() {
  // Never destroyed: content actions left running at exit still read it.
  static const std::shared_ptr<const iRDClock>& clock =
      *new std::shared_ptr<const iRDClock>(std::make_shared<eRDSystemClock>());
  // Every caller gets a reference to the same clock object, so all actions read one time source
  // unless SetClock() replaces it on an action.
  return clock;
}

// The start result of a content action abandoned by its account (the
// service's "temporarily not valid", -9 of the upload and the download
// start results).
constexpr int kAbandonedResult = -9;
// The start result of an upload whose record failed without a named
// refusal (the service's copy could not be made, -2).
constexpr int kFailedResult = -2;

}  // namespace

// ---- upload -------------------------------------------------------------------

eRDAccountAction_CryptomailUploader::eRDAccountAction_CryptomailUploader(
    const std::string& file_path, int restrictions, const eStrings& addressees,
    xRD::eClient* client, std::shared_ptr<iRDAHandler_CryptocontentUpload> handler)
    : eRDAccountAction(CRYPTOCONTENT_UPLOAD, client),
      content_(eCryptocontentHolder::File(file_path)),
      restrictions_(restrictions),
      addressees_(addressees),
      handler_(std::move(handler)),
      clock_(SystemClock()) {
  // Construction sends nothing. It records the content source and the arguments, and the request
  // leaves only in Start(), which picks the client call by the kind of content held.
  RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / constructor");
}

// The size is not checked here. Start() hands a borrowed buffer to a client call that takes an
// unsigned length, and refuses a size above 0xFFFFFFFF there.
eRDAccountAction_CryptomailUploader::eRDAccountAction_CryptomailUploader(
    const void* data, size_t size, int restrictions, const eStrings& addressees,
    xRD::eClient* client, std::shared_ptr<iRDAHandler_CryptocontentUpload> handler)
    : eRDAccountAction(CRYPTOCONTENT_UPLOAD, client),
      content_(eCryptocontentHolder::Borrowed(data, size)),
      restrictions_(restrictions),
      addressees_(addressees),
      handler_(std::move(handler)),
      clock_(SystemClock()) {
  RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / constructor");
}

// Bytes given this way go out through ResourceUploadStartShared, which Start() tries before the
// plain buffer, so the 32-bit size limit of the buffer call does not apply to them.
eRDAccountAction_CryptomailUploader::eRDAccountAction_CryptomailUploader(
    eReferencedHolder<xCFS::eRefRawBuffer> bytes, int restrictions, const eStrings& addressees,
    xRD::eClient* client, std::shared_ptr<iRDAHandler_CryptocontentUpload> handler)
    : eRDAccountAction(CRYPTOCONTENT_UPLOAD, client),
      content_(eCryptocontentHolder::Shared(std::move(bytes))),
      restrictions_(restrictions),
      addressees_(addressees),
      handler_(std::move(handler)),
      clock_(SystemClock()) {
  RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / constructor");
}

// Takes an int so that a value outside the enumeration still gives a printable name. SetState()
// uses it for its log line.
const char* eRDAccountAction_CryptomailUploader::StateName(int state) {
  switch (state) {
    case START: return "START";
    case STARTING: return "STARTING";
    case KEY_GENERATING: return "KEY_GENERATING";
    case CACHING: return "CACHING";
    case PROCESSING: return "PROCESSING";
    case UPLOADED: return "UPLOADED";
    case FAIL: return "FAIL";
    case CANCELLING: return "CANCELLING";
    case CANCELLED: return "CANCELLED";
    default: return "UNKNOWN";
  }
}

// Sends the one upload request. A false return means no request is pending: the action was
// stopped, had already been started, or has just gone to FAIL. In that last case the handler hears
// OnStateChange but not OnCompleted, because SetState() holds back the completion of an action
// that fails straight from START.
bool eRDAccountAction_CryptomailUploader::Start() {
  RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / Start");
  RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / Start_");
  // Started once only.
  if (IsStopped() || state_ != START) return false;
  xRD::eClient* client = Client();
  // Both values start at -1, so a null client or content that fits none of the branches below ends
  // in the same failure path as a refusal by the client.
  int id = -1;
  int result = -1;
  if (client != nullptr) {
    if (content_->IsFile()) {
      result = client->ResourceUploadStartFilePath(id, WideName(content_->FilePath()), addressees_,
                                                   restrictions_);
    } else if (content_->SharedBytes() != nullptr) {
      result = client->ResourceUploadStartShared(id, content_->SharedBytes(), addressees_,
                                                 restrictions_);
    } else if (content_->Size() <= 0xFFFFFFFFu) {
      // The branch condition keeps this cast lossless where unsigned has 32 bits. Without it a
      // buffer of 4294967296 bytes would be announced as 0 bytes long.
      result = client->ResourceUploadStartBuffer(id, content_->Data(),
                                                 static_cast<unsigned>(content_->Size()),
                                                 addressees_, restrictions_);
    }
  }
  if (result != 0) {
    SetState(FAIL);
    return false;
  }
  // Stored before SetState(), which calls the handler: if the handler stops the action there,
  // Stop() sets the id to -1, and a later assignment would bring the old id back.
  requestId_ = id;
  SetState(STARTING);
  return true;
}

// Ends the callbacks without a state change: state_, the link and the results stay readable. A
// callback already running is not cut off, since its caller holds its own reference to the
// handler.
void eRDAccountAction_CryptomailUploader::Stop() {
  RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / Stop");
  eRDAccountAction::Stop();
  requestId_ = -1;
  handler_.reset();
}

// Gives an unfinished action its final state when no further event can come. It has to run before
// Stop(), which drops the handler that should hear the ending. It does not test for completion
// itself, so it is meant for an action that still runs.
void eRDAccountAction_CryptomailUploader::EndAbandoned() {
  if (state_ == CANCELLING) {
    SetState(CANCELLED);
    return;
  }
  // The upload can no longer finish: the host sees the service's
  // "temporarily not valid" as the reason.
  uploadStartResult_ = kAbandonedResult;
  // The result is written first because SetState() calls the handler, which may read the reason
  // inside the callback.
  SetState(FAIL);
}

// Second half of a cancellation. The final state, and with it OnCompleted, comes from the next
// update and not from inside Cancel().
void eRDAccountAction_CryptomailUploader::Update() {
  if (state_ == CANCELLING) SetState(CANCELLED);
}

// Sends nothing to the client. It only moves the action to CANCELLING, a state in which no event
// below changes the state any more, so a late upload result cannot turn a cancelled action into
// UPLOADED. A second call has no effect, because SetState() ignores an unchanged state.
void eRDAccountAction_CryptomailUploader::Cancel() {
  RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / Cancel");
  if (IsStopped() || IsCompleted()) return;
  SetState(CANCELLING);
}

// The validity test comes first so that an update with an empty link is never matched while the
// action has no link of its own.
bool eRDAccountAction_CryptomailUploader::IsOwnResource(const xRD::eResource& resource) const {
  return link_.IsValid && resource.Link.IsEqual(link_);
}

// Returns true when the event was consumed, false when it is not this action's or should still
// reach others. Each case first checks the state, then the request id or the link. Events are
// matched by request id until the start result brings the link; from then on resource events are
// matched by link.
bool eRDAccountAction_CryptomailUploader::HandleEventRD(const xRD::eClientEvent& event) {
  if (IsStopped() || IsCompleted()) return false;
  switch (event.GetType()) {
    case xRD::EVENT_REQUEST_START_RESULT_RESOURCE_UPLOAD_START: {
      RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / RD_OnRequestStartResultUpload");
      if (state_ != STARTING) return false;
      const auto& start = static_cast<const xRD::eEventRequestStartResult&>(event);
      RDA_LOG(format("CWE / eRDAccountAction_CryptomailUploader / RD_OnRequestStartResultUpload. "
                     "Result/%1%, request_id/%2%") %
              start.GetResult() % start.GetRequestId());
      if (start.GetRequestId() != requestId_) return false;
      // A zero result only says that the request was accepted. The action stays in STARTING and
      // waits for the start result that carries the link.
      if (start.GetResult() != 0) SetState(FAIL);
      return true;
    }
    case xRD::EVENT_RESULT_RESOURCE_UPLOAD_START: {
      RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / RD_OnResultUploadStart");
      const auto& result = static_cast<const xRD::eEventResultResourceUploadStart&>(event);
      if (state_ == KEY_GENERATING || state_ == CACHING || state_ == PROCESSING) {
        // The transfer met a refusal that will not change: the client ends
        // the upload and names the refusal as a late start result.
        if (result.GetRequestId() != requestId_ || result.GetResult() == 0) return false;
        // For example, with request id 5 a result of -8 for id 14 or a result of 0 for id 5 is
        // left alone above, while -8 for id 5 gets here and ends the upload with -8 as its start
        // result.
        uploadStartResult_ = result.GetResult();
        SetState(FAIL);
        return true;
      }
      if (state_ != STARTING) return false;
      RDA_LOG(format("CWE / eRDAccountAction_CryptomailUploader / RD_OnResultUploadStart. "
                     "Result/%1%, request_id/%2%") %
              result.GetResult() % result.GetRequestId());
      if (result.GetRequestId() != requestId_) return false;
      // Link and result are both stored before the state change, so a handler called from
      // SetState() already sees them.
      link_ = result.GetLink();
      uploadStartResult_ = result.GetResult();
      SetState(uploadStartResult_ == 0 ? KEY_GENERATING : FAIL);
      return true;
    }
    case xRD::EVENT_UPDATE_RESOURCE_STATE_UPLOADING: {
      RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / RD_OnUpdateUploadingState");
      if (state_ != KEY_GENERATING && state_ != CACHING && state_ != PROCESSING) return false;
      const auto& update = static_cast<const xRD::eEventResourceBase&>(event);
      if (!IsOwnResource(update.GetResource())) return false;
      TakeResourceState(update.GetResource());
      if (IsStopped() || IsCompleted()) return true;  // the handler ended it
      // Only the values 3 and 4 move the action. Any other value is kept as the upload state
      // without a state change, so an update with 2 during PROCESSING leaves it in PROCESSING. A
      // repeated 4 is also harmless, as SetState() ignores the state it already has.
      if (uploadState_ == 3) {
        SetState(CACHING);
      } else if (uploadState_ == 4) {
        SetState(PROCESSING);
      }
      return true;
    }
    case xRD::EVENT_UPDATE_RESOURCE_STATUS: {
      // A record the client marked failed (its key, its local copy or its
      // transfer failed for good) ends the upload: nothing else follows.
      // Seen, never consumed: a load of the same resource reads it too.
      if (state_ != KEY_GENERATING && state_ != CACHING && state_ != PROCESSING) return false;
      const auto& update = static_cast<const xRD::eEventResourceBase&>(event);
      if (!IsOwnResource(update.GetResource())) return false;
      // The status is recorded for every update of the own resource, even when it is not a failure
      // and the action goes on.
      resourceStatus_ = update.GetResource().Status;
      if (resourceStatus_ != xRD::RESOURCE_STATUS_FAILED) return false;
      RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / The resource failed");
      // A reason already set is kept. Normally it is 0 here, since only a zero start result leads
      // to KEY_GENERATING, so the host then reads -2.
      if (uploadStartResult_ == 0) uploadStartResult_ = kFailedResult;
      SetState(FAIL);
      return false;
    }
    case xRD::EVENT_RESULT_RESOURCE_UPLOAD: {
      RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / RD_OnResultUpload");
      if (state_ != CACHING && state_ != PROCESSING) return false;
      const auto& result = static_cast<const xRD::eEventResultResourceUpload&>(event);
      // Matched by link and not by request id, so the id the event carries does not matter.
      if (!link_.IsValid || !result.GetLink().IsEqual(link_)) return false;
      // Every byte has gone: the last state query may have seen less.
      progress_ = 1.0f;
      SetState(UPLOADED);
      return true;
    }
    case xRD::EVENT_REQUEST_START_RESULT_RESOURCE_GET_STATE: {
      // A refused state query never answers: forget it so that the poll
      // goes on.
      const auto& start = static_cast<const xRD::eEventRequestStartResult&>(event);
      // An id of -1 means that no query is outstanding. Testing it separately keeps an event that
      // itself carries -1 from being taken as an answer. An accepted query keeps its id until its
      // result arrives.
      if (stateQueryId_ == -1 || start.GetRequestId() != stateQueryId_) return false;
      if (start.GetResult() != 0) stateQueryId_ = -1;
      return true;
    }
    case xRD::EVENT_RESULT_RESOURCE_GET_STATE: {
      RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / RD_OnResourceGetState");
      if (state_ != CACHING && state_ != PROCESSING) return false;
      const auto& result = static_cast<const xRD::eEventResultResourceGetState&>(event);
      if (!link_.IsValid || !result.GetLink().IsEqual(link_)) return false;
      // The query is answered either way; a failed one keeps the values
      // and lets the next poll ask again.
      stateQueryId_ = -1;
      if (result.GetResult() != 0) return false;
      TakeResourceState(result.GetResource());
      return true;
    }
    default:
      return false;
  }
}

// Common path for pushed uploading updates and polled answers. It stores the values before telling
// the handler, so the callback can read them from the action.
void eRDAccountAction_CryptomailUploader::TakeResourceState(const xRD::eResource& resource) {
  RDA_LOG("CWE / eRDAccountAction_CryptomailUploader / UpdateResourceState");
  resourceStatus_ = resource.Status;
  uploadState_ = resource.StateUpload;
  float progress = resource.Progress;
  // Must come before the clamp, because every comparison with NaN is false and std::clamp would
  // let it through. NaN and both infinities become 0, while a finite 1.3 becomes 1.
  if (!std::isfinite(progress)) progress = 0.0f;
  progress_ = std::clamp(progress, 0.0f, 1.0f);
  if (handler_ && !IsStopped()) {
    // A local reference: the handler may cancel or drop this action.
    std::shared_ptr<iRDAHandler_CryptocontentUpload> handler = handler_;
    // The callback needs a shared pointer to this action. If no shared_ptr owns it, the values are
    // still updated but the handler is not called.
    if (auto self = weak_from_this().lock()) handler->OnUpdateResourceState(self);
  }
}

// Polls the upload state, to be called repeatedly. One call sets the due time and a later one
// sends the query. With an interval of 2 seconds, a clock frequency of 1000 and a first call at
// 10000, the query is due at 12000: a call at 11999 sends nothing, one at 12000 does.
void eRDAccountAction_CryptomailUploader::RefreshState() {
  if (IsStopped() || IsCompleted() || state_ != PROCESSING || !link_.IsValid) return;
  const int64_t now = clock_->Counter();
  if (!queryScheduled_) {
    // A negative setting counts as 0, which makes the query due in this same call. With 0.0 as the
    // first argument std::max also turns NaN into 0.
    const double interval = std::max(0.0, static_cast<double>(g_resource_status.Value()));
    nextQueryAt_ = now + static_cast<int64_t>(interval * static_cast<double>(clock_->Frequency()));
    queryScheduled_ = true;
  }
  // A due time may pass while a query is unanswered. Nothing is sent then, and the first call
  // after the answer sends at once if the time is already over.
  if (now < nextQueryAt_ || stateQueryId_ != -1) return;
  // Cleared before the request, so a refusal by the client also waits a full new interval instead
  // of being repeated on each call.
  queryScheduled_ = false;
  int id = -1;
  if (Client() != nullptr && Client()->ResourceGetState(id, link_) == 0) stateQueryId_ = id;
}

// The one place where the state changes and the handler hears of it. The handler may call back
// into the action, for instance Cancel(), which enters this method again before the outer call
// returns. For that reason state_ is set before any callback and checked again after it.
void eRDAccountAction_CryptomailUploader::SetState(eState state) {
  if (state == state_) return;
  const eState previous = state_;
  RDA_LOG(format("CWE / eRDAccountAction_CryptomailUploader / SetState %1% -> %2%") %
          StateName(previous) % StateName(state));
  state_ = state;
  if (IsStopped() || !handler_) return;
  std::shared_ptr<iRDAHandler_CryptocontentUpload> handler = handler_;
  // Only a shared action has an executor to hand out.
  std::shared_ptr<eRDAccountAction_CryptomailUploader> self = weak_from_this().lock();
  if (!self) return;
  handler->OnStateChange(self, state, previous);
  // state_ == state fails if the handler changed the state inside OnStateChange; the nested call
  // has then reported the newer state. The START test leaves out a refused Start(), which the
  // caller learns from its return value.
  if (IsCompleted() && previous != START && state_ == state) {
    // Dropped before the call, so OnCompleted can come only once and no callback follows it. The
    // local reference keeps the handler alive until the call returns.
    handler_.reset();
    handler->OnCompleted(self);
  }
}

// ---- load ---------------------------------------------------------------------

eRDAccountAction_CryptomailLoader::eRDAccountAction_CryptomailLoader(
    xRD::eClient* client, const xRD::eLink& link, const std::string& target_path,
    const std::string& sender_login, std::shared_ptr<iRDAHandler_CryptocontentLoad> handler)
    : eRDAccountAction(CRYPTOCONTENT_LOAD, client),
      link_(link),
      targetPath_(target_path),
      senderLogin_(sender_login),
      handler_(std::move(handler)),
      clock_(SystemClock()) {
  // Nothing is requested yet. An empty target path selects delivery as bytes, any other a file,
  // and TakeDownloadResult() judges the result by that choice.
  RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / constructor");
}

const char* eRDAccountAction_CryptomailLoader::StateName(int state) {
  switch (state) {
    case START: return "START";
    case RESTART: return "RESTART";
    case STARTING: return "STARTING";
    case PROCESSING: return "PROCESSING";
    case EXTRACTING: return "EXTRACTING";
    case EXTRACTED: return "EXTRACTED";
    case FAIL: return "FAIL";
    case CANCELLING: return "CANCELLING";
    case CANCELLED: return "CANCELLED";
    default: return "UNKNOWN";
  }
}

const char* eRDAccountAction_CryptomailLoader::SessionTypeName(int type) {
  switch (type) {
    case SESSION_UNKNOWN: return "SESSION_UNKNOWN";
    case SESSION_NEW: return "SESSION_NEW";
    case SESSION_JOINED: return "SESSION_JOINED";
    default: return "UNKNOUN";
  }
}

bool eRDAccountAction_CryptomailLoader::Start() {
  RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / Start");
  return StartDownload();
}

// Sends the download request for Start() and again for each RESTART, always with the same sender,
// link and target. A refusal ends in FAIL, and unlike the upload the handler then gets OnCompleted
// even when the action comes straight from START.
bool eRDAccountAction_CryptomailLoader::StartDownload() {
  RDA_LOG(format("CWE / Start_ / Action start. state/%1%, load_session_type/%2%") %
          StateName(state_) % SessionTypeName(sessionType_));
  int id = -1;
  int result = -1;
  if (Client() != nullptr && !IsStopped()) {
    result = Client()->ResourceDownloadStart(id, std::string(senderLogin_), link_,
                                             WideName(targetPath_));
  }
  if (result != 0) {
    SetState(FAIL);
    return false;
  }
  // Replaces the id of any earlier request, so a late answer to that one no longer matches. It is
  // set before SetState() because the handler may stop the action there.
  requestId_ = id;
  SetState(STARTING);
  return true;
}

// The link is kept on purpose of HandleRecallNotice(), which still compares it with incoming
// notices after the stop.
void eRDAccountAction_CryptomailLoader::Stop() {
  RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / Stop");
  eRDAccountAction::Stop();
  requestId_ = -1;
  handler_.reset();
}

void eRDAccountAction_CryptomailLoader::EndAbandoned() {
  if (state_ == CANCELLING) {
    SetState(CANCELLED);
    return;
  }
  downloadStartResult_ = kAbandonedResult;
  SetState(FAIL);
}

// Drives the steps that no event triggers: finishing a cancellation, sending the repeated request,
// and timing the wait on a joined download. A load with a session of its own is never asked again
// from here.
void eRDAccountAction_CryptomailLoader::Update() {
  if (IsStopped()) return;
  if (state_ == CANCELLING) {
    SetState(CANCELLED);
  } else if (state_ == RESTART) {
    static_cast<void>(StartDownload());  // a refusal ends the action in FAIL
  } else if (state_ == PROCESSING && sessionType_ == SESSION_JOINED) {
    // The download joined may have ended before this request was taken; its
    // completion then never reaches this action. Ask again after a while:
    // the client answers from its storage, or joins once more.
    const int64_t now = clock_->Counter();
    // The first update in this state only sets the time. With 1.5 seconds, a frequency of 1000 and
    // a start at 5000 it is 6500: an update at 6499 does nothing, one at 6500 goes to RESTART, and
    // the update after that sends the request. Progress events do not push the time back.
    if (!retryScheduled_) {
      const double interval = std::max(0.0, static_cast<double>(g_resource_status.Value()));
      retryAt_ = now + static_cast<int64_t>(interval * static_cast<double>(clock_->Frequency()));
      retryScheduled_ = true;
    } else if (now >= retryAt_) {
      SetState(RESTART);
    }
  }
}

void eRDAccountAction_CryptomailLoader::Cancel() {
  RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / Cancel");
  if (IsStopped() || IsCompleted()) return;
  SetState(CANCELLING);
}

// Handles the notices that still matter once the load has ended or was stopped. It changes nothing
// but recallState_ and calls no handler, so the owner sees a recall only by reading the state.
bool eRDAccountAction_CryptomailLoader::HandleRecallNotice(const xRD::eClientEvent& event) {
  if (event.GetType() == xRD::EVENT_RESULT_RESOURCE_RECALL) {
    RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / RD_OnResultRecall");
    const auto& recall = static_cast<const xRD::eEventResultResourceRecall&>(event);
    if (!recall.GetLink().IsEqual(link_)) return false;
    RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / RD_OnResultRecall. Recall/RECALLED");
    recallState_ = xRD::RESOURCE_STATE_RECALL_RECALLED;
    return true;
  }
  if (event.GetType() == xRD::EVENT_NTF_RESOURCE_DESTROY) {
    RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / RD_OnResultDestroy");
    const auto& destroy = static_cast<const xRD::eEventResourceBase&>(event);
    const xRD::eResource& resource = destroy.GetResource();
    // Destruction alone does not count as a recall. The record must itself say that it was
    // recalled, otherwise the notice is left unconsumed.
    if (!resource.Link.IsEqual(link_) ||
        resource.StateRecall != xRD::RESOURCE_STATE_RECALL_RECALLED) {
      return false;
    }
    RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / RD_OnResultDestroy. Recall/RECALLED");
    recallState_ = xRD::RESOURCE_STATE_RECALL_RECALLED;
    return true;
  }
  return false;
}

bool eRDAccountAction_CryptomailLoader::HandleEventRD(const xRD::eClientEvent& event) {
  // Only an ended or stopped load takes recall notices. A running one leaves them unconsumed and
  // learns its recall state from status updates and the download result.
  if (IsStopped() || IsCompleted()) return HandleRecallNotice(event);
  RDA_LOG(format("CWE / HandleEventRD / event/%1%.") % event.GetType());
  // Read once before the switch. CANCELLING is not among these states, so progress and results
  // that arrive after Cancel() are not taken.
  const bool loading = state_ == PROCESSING || state_ == EXTRACTING;
  switch (event.GetType()) {
    case xRD::EVENT_REQUEST_START_RESULT_RESOURCE_DOWNLOAD_START: {
      RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / RD_OnRequestStartResultDownload");
      if (state_ != STARTING) return false;
      const auto& start = static_cast<const xRD::eEventRequestStartResult&>(event);
      RDA_LOG(format("CWE / eRDAccountAction_CryptomailLoader / RD_OnRequestStartResultDownload. "
                     "Result/%1%, request_id/%2%") %
              start.GetResult() % start.GetRequestId());
      if (start.GetRequestId() != requestId_) return false;
      if (start.GetResult() != 0) SetState(FAIL);
      return true;
    }
    case xRD::EVENT_RESULT_RESOURCE_DOWNLOAD_START: {
      RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / RD_OnResultDownloadStart");
      if (state_ != STARTING) return false;
      const auto& result = static_cast<const xRD::eEventResultResourceDownloadStart&>(event);
      RDA_LOG(format("CWE / eRDAccountAction_CryptomailLoader / RD_OnResultDownloadStart. "
                     "Result/%1%, request_id/%2%") %
              result.GetResult() % result.GetRequestId());
      if (result.GetRequestId() != requestId_) return false;
      downloadStartResult_ = result.GetResult();
      // 0 means that this request runs the download, -1 that it joined one already running, and
      // any other value is a failure. The session type is set before the state so that the handler
      // sees both together.
      if (downloadStartResult_ == 0) {
        SetSessionType(SESSION_NEW);
        SetState(PROCESSING);
      } else if (downloadStartResult_ == -1) {
        SetSessionType(SESSION_JOINED);
        SetState(PROCESSING);
      } else {
        SetState(FAIL);
      }
      return true;
    }
    case xRD::EVENT_UPDATE_RESOURCE_STATE_DOWNLOADING: {
      RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / RD_OnUpdateDownloadingState");
      if (!loading) return false;
      const xRD::eResource& resource =
          static_cast<const xRD::eEventResourceBase&>(event).GetResource();
      if (!resource.Link.IsEqual(link_)) return false;
      resourceStatus_ = resource.Status;
      downloadState_ = resource.StateDownload;
      float progress = resource.Progress;
      if (!std::isfinite(progress)) progress = 0.0f;
      progress_ = std::clamp(progress, 0.0f, 1.0f);
      if (handler_) {
        std::shared_ptr<iRDAHandler_CryptocontentLoad> handler = handler_;
        if (auto self = weak_from_this().lock()) handler->OnUpdateResourceState(self);
      }
      // Tested again after the callback, since the handler may have stopped or cancelled the load
      // in it. Without the PROCESSING test a cancellation made there would be overwritten.
      if (!IsStopped() && resourceStatus_ == xRD::RESOURCE_STATUS_COMPLETED &&
          state_ == PROCESSING) {
        // A joined load gets no content from the finished download and has to ask again. A session
        // of its own goes to EXTRACTING and waits for the download result, which is accepted in
        // PROCESSING as well.
        SetState(sessionType_ == SESSION_JOINED ? RESTART : EXTRACTING);
      }
      return true;
    }
    case xRD::EVENT_UPDATE_RESOURCE_STATUS: {
      RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / RD_OnUpdateResourceStatus");
      if (!loading) return false;
      const xRD::eResource& resource =
          static_cast<const xRD::eEventResourceBase&>(event).GetResource();
      if (!resource.Link.IsEqual(link_)) return false;
      RDA_LOG(format("CWE / eRDAccountAction_CryptomailLoader / RD_OnUpdateResourceStatus. "
                     "Resource status/%1%, recall state/%2%, recall delayed dt/%3%") %
              resource.Status % resource.StateRecall % resource.RecallDelayedDateTime);
      // Records the values only: neither the state changes nor is the handler called. The load
      // ends through its download result.
      resourceStatus_ = resource.Status;
      recallState_ = resource.StateRecall;
      recallDelayedDateTime_ = resource.RecallDelayedDateTime;
      return true;
    }
    case xRD::EVENT_RESULT_RESOURCE_DOWNLOAD: {
      RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / RD_OnResultDownload");
      if (!loading) return false;
      const xRD::eResource& resource =
          static_cast<const xRD::eEventResourceBase&>(event).GetResource();
      if (!resource.Link.IsEqual(link_)) return false;
      if (sessionType_ == SESSION_JOINED && state_ == PROCESSING) {
        // The result of the download this load joined belongs to the request
        // that started it (its target, its waiter): ask again, and leave the
        // event to its owner.
        SetState(RESTART);
        return false;
      }
      TakeDownloadResult(event);
      return true;
    }
    default:
      return false;
  }
}

// Turns the result event into content and metadata, or into FAIL. Everything is stored before the
// final SetState(EXTRACTED), because that call runs OnCompleted and the handler may read the
// content there.
void eRDAccountAction_CryptomailLoader::TakeDownloadResult(const xRD::eClientEvent& event) {
  const auto& result = static_cast<const xRD::eEventResultResourceDownload&>(event);
  const xRD::eResource& resource = result.GetResource();
  // The client reports a load that failed (content too large for memory, a
  // storage or key failure, a target that could not be written) as a result
  // that is not loaded, with neither bytes nor a path.
  if (!result.IsLoaded()) {
    RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / RD_OnResultDownload. Not loaded");
    SetState(FAIL);
    return;
  }
  if (!targetPath_.empty()) {
    if (result.GetFilePath().empty()) {
      RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / RD_OnResultDownload. No content");
      SetState(FAIL);
      return;
    }
    // The path is taken from the result and not from targetPath_, so the holder refers to the file
    // the client reports.
    content_ = eCryptocontentHolder::File(WideCharToString(result.GetFilePath(), kCodePageUtf8));
  } else {
    // The size is signed, so zero and negative values have to be turned away before the cast to
    // size_t below, where -1 would become a huge length.
    if (result.GetData() == nullptr || result.GetDataSize() <= 0) {
      RDA_LOG("CWE / eRDAccountAction_CryptomailLoader / RD_OnResultDownload. No content");
      SetState(FAIL);
      return;
    }
    // The vector copies the bytes, so the content does not depend on how long the event and its
    // buffer live.
    content_ = eCryptocontentHolder::Owned(std::vector<uint8_t>(
        result.GetData(), result.GetData() + static_cast<size_t>(result.GetDataSize())));
  }
  // Kept apart from senderLogin_, which is the name the request was made with; this one comes from
  // the resource record.
  senderLoginReported_ = resource.SenderLogin;
  addressees_ = resource.Addressees;
  restrictions_ = resource.Restrictions.Restrictions();
  recallState_ = resource.StateRecall;
  recallDelayedDateTime_ = resource.RecallDelayedDateTime;
  recallDateTime_ = resource.RecalledDateTime;
  SetState(EXTRACTED);
}

// Changes only the field and the log. The handler is not told, so callers follow it with a
// SetState() that is.
void eRDAccountAction_CryptomailLoader::SetSessionType(eSessionType type) {
  RDA_LOG(format("CWE / TurnProcessinOnWithSessionType / Set session type. %1% -> %2%") %
          SessionTypeName(sessionType_) % SessionTypeName(type));
  sessionType_ = type;
}

// Works like the uploader's version, with two differences: it also resets the restart bookkeeping,
// and it reports completion even for a load that fails directly from START.
void eRDAccountAction_CryptomailLoader::SetState(eState state) {
  if (state == state_) return;
  const eState previous = state_;
  RDA_LOG(format("CWE / eRDAccountAction_CryptomailLoader / State change. %1% -> %2%") %
          StateName(previous) % StateName(state));
  state_ = state;
  // Every state change drops the pending retry time, so a load that joins again measures a full
  // new interval and not the rest of an old one.
  retryScheduled_ = false;
  if (IsStopped()) return;
  // The earlier request is finished with. Until StartDownload() stores a new id there is no
  // request to match.
  if (state == RESTART) requestId_ = -1;
  if (!handler_) return;
  std::shared_ptr<iRDAHandler_CryptocontentLoad> handler = handler_;
  std::shared_ptr<eRDAccountAction_CryptomailLoader> self = weak_from_this().lock();
  if (!self) return;
  handler->OnStateChange(self, state, previous);
  // Skips the completion if the handler moved the action to another state inside OnStateChange, so
  // that an outdated ending is not reported.
  if (IsCompleted() && state_ == state) {
    handler_.reset();
    handler->OnCompleted(self);
  }
}

}  // namespace xClientWithEmail
