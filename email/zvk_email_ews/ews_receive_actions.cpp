/*
 * Runs the receiving operations of an account: each action posts a SOAP request through
 * authorizer_, and its callback turns the answer into a response queued on control_. Send sets
 * state_ to 2, an answer ends it at 3, or at 4 if state_ was still 1, and callbacks drop anything
 * that arrives at 3. A folder given by display name costs folder lists and searches a lookup
 * request first. The known_ set ties the actions together: folder lists add the ids they return,
 * and folder lists, counts and searches use them to skip that lookup. The OnTimeout methods queue
 * a response without changing state_, so their caller has to finish the action for a late answer
 * to be dropped.
 */
#include "zvk_email_ews/internal/ews_receive_actions.h"

#include <climits>

#include "zvk_email_base/email_responses.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_email_ews/ews_msgs.h"
#include "zvk_email_ews/ews_receive_msgs.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xEmailEWS {

// The cap is tested after a page has been read, so even a value of 0 or less lets the first page
// through.
eSet<int> g_contactsMaxPages("zvk_email_ews_contactsMaxPages", 50);

namespace {

using xTransportCurl::xHttp::eRequest;
using xTransportCurl::xHttp::eResponse;

// Gives HttpPost a weak reference, so a pending request does not keep alive an action that its
// account has dropped. The action must already be owned by a shared_ptr, which rules out a call
// from a constructor.
template <class T>
std::weak_ptr<T> Self(T* action) {
  return std::weak_ptr<T>(std::static_pointer_cast<T>(action->shared_from_this()));
}

// The result of an answer that is not a readable HTTP 200 answer.
template <class R>
R HttpFailure(bool is_succeeded, const eResponse& response) {
  // The status counts only when the transfer itself succeeded: (true, 401) gives
  // FAIL_UNAUTHORIZED, while (true, 503) and (false, 401) both give FAIL_BY_SERVICE.
  return is_succeeded && response.status == 401 ? R::FAIL_UNAUTHORIZED : R::FAIL_BY_SERVICE;
}

// The result of a 200 answer whose response class is Error (or unreadable).
template <class R>
R LevelFailure(int level) {
  // Level 1 is an access-denied answer; any other level, including that of an answer that could
  // not be read, counts as a service failure.
  return level == 1 ? R::FAIL_INSUFFICIENT_PERMISION : R::FAIL_BY_SERVICE;
}

bool IsAnswer200(bool is_succeeded, const eResponse& response) {
  return is_succeeded && response.status == 200;
}


}  // namespace

// Tells whether the text can be sent as a folder id without a lookup. "inbox" can, "Inbox" is a
// display name, and an opaque id can once a folder list has put it into `known`, which may be
// null. An empty text counts as direct because a folder list reads it as the top of the mailbox;
// count and search have to handle it before they rely on this.
bool IsDirectFolder(const std::string& folder, const eFolderIds* known) {
  return folder.empty() || IsDistinguishedFolderId(folder) || (known && known->Contains(folder));
}

// ------------------------------------------------------------- folder list

eActionGetFolders::eActionGetFolders(eAuthorizer* authorizer, int request_id,
                                     xEmail::iRequestProcessor* control, std::string folder,
                                     std::shared_ptr<eFolderIds> known)
    : eAction(authorizer, request_id, control), folder_(std::move(folder)), known_(std::move(known)) {}

// The end state is chosen from the state on entry: 1 means Send has not run, which gives 4; after
// Send it is 3. It is stored once the response is queued.
void eActionGetFolders::Answer(xEmail::eFolders folders, xEmail::eFoldersListResult result) {
  const int final_state = state_ == 1 ? 4 : 3;  // unsent when not signed in
  control_->PushResponse(
      std::make_shared<xEmail::eResponseFoldersList>(request_id_, std::move(folders), result));
  state_ = final_state;
}

// Second step after a name lookup, or the sole step for a direct folder.
void eActionGetFolders::PostFolders(const std::string& parent) {
  eXmlFolders request(parent);
  authorizer_->HttpPost(SoapEnvelopeWrite(request), Self(this), &eActionGetFolders::OnAnswer);
}

void eActionGetFolders::Send() {
  // Set before posting, so whatever answer comes back finds 2 and ends the action at 3.
  state_ = 2;
  if (IsDirectFolder(folder_, known_.get())) {
    PostFolders(folder_);
    return;
  }
  // "Inbox" takes two requests: this lookup, then the listing of the folder it finds.
  eXmlFolderInfo request(folder_);
  authorizer_->HttpPost(SoapEnvelopeWrite(request), Self(this), &eActionGetFolders::OnFolderInfo);
}

void eActionGetFolders::OnFolderInfo(bool is_succeeded, eRequest&& /*request*/,
                                     eResponse&& response) {
  // The action has already been answered; a second response for the same request id must not
  // follow.
  if (state_ == 3) return;
  LogResponse(response);
  if (!IsAnswer200(is_succeeded, response)) {
    Answer({}, HttpFailure<xEmail::eFoldersListResult>(is_succeeded, response));
    return;
  }
  eXmlFolderInfoAck answer;
  if (!answer.Parse(response.body)) {
    Answer({}, LevelFailure<xEmail::eFoldersListResult>(answer.level));
  } else if (answer.folder_id.empty()) {
    // The server answered properly but found no folder of that name, so the fault lies with the
    // parameter and not with the service.
    Answer({}, xEmail::eFoldersListResult::PARAM_FOLDER_INVALID);
  } else {
    // The found id goes straight to the listing. Passing it through Send again would treat it as a
    // display name, since a lookup does not add its id to known_.
    PostFolders(answer.folder_id);  // the state stays 2
  }
}

// Handles the listing for both routes, direct or after a lookup.
void eActionGetFolders::OnAnswer(bool is_succeeded, eRequest&& /*request*/, eResponse&& response) {
  if (state_ == 3) return;
  if (!IsAnswer200(is_succeeded, response)) {
    Answer({}, HttpFailure<xEmail::eFoldersListResult>(is_succeeded, response));
    return;
  }
  eXmlFoldersAck answer;
  if (!answer.Parse(response.body)) {
    Answer({}, LevelFailure<xEmail::eFoldersListResult>(answer.level));
    return;
  }
  // The names are the server's FolderIds, so a later action sharing this set can use them without
  // a lookup. This has to run before the list is moved into the response below.
  if (known_) {
    for (const auto& folder : answer.folders) known_->Add(folder->name);
  }
  Answer(std::move(answer.folders), xEmail::eFoldersListResult::SUCCESS);
}

// Queues the response directly instead of through Answer, which would also set state_.
void eActionGetFolders::OnTimeout() {
  control_->PushResponse(std::make_shared<xEmail::eResponseFoldersList>(
      request_id_, xEmail::eFolders{}, xEmail::eFoldersListResult::FAIL_BY_TIMEOUT));
}

// ----------------------------------------------------------- message count

eActionGetCount::eActionGetCount(eAuthorizer* authorizer, int request_id,
                                 xEmail::iRequestProcessor* control, std::string folder,
                                 std::shared_ptr<eFolderIds> known)
    : eAction(authorizer, request_id, control), folder_(std::move(folder)), known_(std::move(known)) {}

void eActionGetCount::Answer(uint32_t count, xEmail::eEmailsCountResult result) {
  const int final_state = state_ == 1 ? 4 : 3;
  control_->PushResponse(std::make_shared<xEmail::eResponseEmailsCount>(request_id_, count, result));
  state_ = final_state;
}

void eActionGetCount::Send() {
  state_ = 2;
  // "inbox" or a FolderId of a folder list is the folder itself; any other
  // text is a display name ("Inbox"), found with the deep FindFolder.
  if (!folder_.empty() && IsDirectFolder(folder_, known_.get())) {
    // An empty folder must not get here, although IsDirectFolder accepts it: there would be no id
    // to ask for. It takes the name lookup below instead and ends as PARAM_FOLDER_INVALID when
    // that yields no folder.
    eXmlGetFolder request(folder_);
    authorizer_->HttpPost(SoapEnvelopeWrite(request), Self(this), &eActionGetCount::OnAnswer);
    return;
  }
  eXmlFolderInfo request(folder_);
  authorizer_->HttpPost(SoapEnvelopeWrite(request), Self(this), &eActionGetCount::OnAnswer);
}

// Serves both requests of Send: the GetFolder and the FindFolder answers are read by the same
// class and carry the total along with the id. A count by display name therefore needs no second
// request, unlike a listing or a search.
void eActionGetCount::OnAnswer(bool is_succeeded, eRequest&& /*request*/, eResponse&& response) {
  if (state_ == 3) return;
  LogResponse(response);
  if (!is_succeeded) {
    // A failed transfer is reported with the count -1 (4294967295 as uint32_t), like a time-out;
    // an HTTP error or an error answer from the server is reported with 0.
    Answer(static_cast<uint32_t>(-1), xEmail::eEmailsCountResult::FAIL_BY_SERVICE);
    return;
  }
  if (response.status != 200) {
    Answer(0, HttpFailure<xEmail::eEmailsCountResult>(is_succeeded, response));
    return;
  }
  eXmlFolderInfoAck answer;
  if (!answer.Parse(response.body)) {
    Answer(0, LevelFailure<xEmail::eEmailsCountResult>(answer.level));
  } else if (answer.folder_id.empty()) {
    Answer(0, xEmail::eEmailsCountResult::PARAM_FOLDER_INVALID);
  } else {
    // The count travels as an int: a larger total is held at its top.
    const uint64_t count = std::min<uint64_t>(answer.total_count, INT_MAX);
    // A total of 3000000000 is answered as 2147483647. The limit also keeps a real total from
    // being mistaken for the -1 that marks a failure.
    Answer(static_cast<uint32_t>(count), xEmail::eEmailsCountResult::SUCCESS);
  }
}

void eActionGetCount::OnTimeout() {
  control_->PushResponse(std::make_shared<xEmail::eResponseEmailsCount>(
      request_id_, static_cast<uint32_t>(-1), xEmail::eEmailsCountResult::FAIL_BY_TIMEOUT));
}

// ------------------------------------------------------------------ search

eActionSearch::eActionSearch(eAuthorizer* authorizer, int request_id,
                             xEmail::iRequestProcessor* control, std::string folder,
                             const xEmail::eSearchRange& range, const xEmail::eSearchFilter& filter,
                             std::shared_ptr<eFolderIds> known)
    : eAction(authorizer, request_id, control),
      folder_(std::move(folder)),
      range_(range),
      filter_(filter),
      known_(std::move(known)) {}

// With any result but SUCCESS the callers pass an empty list.
void eActionSearch::Answer(std::vector<xEmail::eEmailDesc> items,
                           xEmail::eEmailsSearchResult result) {
  const int final_state = state_ == 1 ? 4 : 3;
  control_->PushResponse(
      std::make_shared<xEmail::eResponseEmailsSearch>(request_id_, std::move(items), result));
  state_ = final_state;
}

// The range and the filter wait in the action until the folder's id is settled, so they are
// applied here and play no part in the lookup.
void eActionSearch::PostSearch(const std::string& parent) {
  eXmlSearch request(parent, range_, filter_);
  authorizer_->HttpPost(SoapEnvelopeWrite(request), Self(this), &eActionSearch::OnAnswer);
}

void eActionSearch::Send() {
  if (folder_.empty()) {
    // A search names its folder; an empty request body would only earn a
    // server fault.
    state_ = 2;
    // Has to come before the IsDirectFolder test, which accepts an empty text. As state_ is
    // already 2, the action ends at 3 although nothing was posted.
    Answer({}, xEmail::eEmailsSearchResult::PARAM_FOLDER_INVALID);
    return;
  }
  state_ = 2;
  if (IsDirectFolder(folder_, known_.get())) {
    PostSearch(folder_);
    return;
  }
  // The id found is not remembered, so each search by display name repeats this lookup.
  eXmlFolderInfo request(folder_);
  authorizer_->HttpPost(SoapEnvelopeWrite(request), Self(this), &eActionSearch::OnFolderInfo);
}

// Errors of the lookup end the search here with the same result codes as errors of the search
// itself; only a found folder leads to the second request.
void eActionSearch::OnFolderInfo(bool is_succeeded, eRequest&& /*request*/, eResponse&& response) {
  if (state_ == 3) return;
  LogResponse(response);
  if (!IsAnswer200(is_succeeded, response)) {
    Answer({}, HttpFailure<xEmail::eEmailsSearchResult>(is_succeeded, response));
    return;
  }
  eXmlFolderInfoAck answer;
  if (!answer.Parse(response.body)) {
    Answer({}, LevelFailure<xEmail::eEmailsSearchResult>(answer.level));
  } else if (answer.folder_id.empty()) {
    Answer({}, xEmail::eEmailsSearchResult::PARAM_FOLDER_INVALID);
  } else {
    PostSearch(answer.folder_id);
  }
}

// Final step of both routes. An unreadable or Error answer gives an empty list with a failure
// code, which sets it apart from a search that found nothing.
void eActionSearch::OnAnswer(bool is_succeeded, eRequest&& /*request*/, eResponse&& response) {
  if (state_ == 3) return;
  if (!IsAnswer200(is_succeeded, response)) {
    Answer({}, HttpFailure<xEmail::eEmailsSearchResult>(is_succeeded, response));
    return;
  }
  eXmlSearchAck answer;
  if (!answer.Parse(response.body)) {
    Answer({}, LevelFailure<xEmail::eEmailsSearchResult>(answer.level));
    return;
  }
  // A search without hits is a success with an empty list.
  Answer(std::move(answer.items), xEmail::eEmailsSearchResult::SUCCESS);
}

void eActionSearch::OnTimeout() {
  control_->PushResponse(std::make_shared<xEmail::eResponseEmailsSearch>(
      request_id_, std::vector<xEmail::eEmailDesc>{}, xEmail::eEmailsSearchResult::FAIL_BY_TIMEOUT));
}

// ------------------------------------------------------------ fetch, read

eActionGetEmailBase::eActionGetEmailBase(eAuthorizer* authorizer, int request_id,
                                         xEmail::iRequestProcessor* control, std::string email_id)
    : eAction(authorizer, request_id, control), email_id_(std::move(email_id)) {}

// Shared by the three fetch actions, which differ just in their Answer. The callback is bound
// through the base class; the call is virtual and still reaches the OnAnswer below.
void eActionGetEmailBase::Send() {
  state_ = 2;
  eXmlGetEmail request(email_id_);
  authorizer_->HttpPost(SoapEnvelopeWrite(request), Self<eAction>(this), &eAction::OnAnswer);
}

void eActionGetEmailBase::OnAnswer(bool is_succeeded, eRequest&& /*request*/,
                                   eResponse&& response) {
  if (state_ == 3) return;
  LogResponse(response);
  // Kept here and not in Answer, because the Answer overrides of the fetch actions just queue a
  // response and OnTimeout calls them too. An override must not set state_ itself.
  const int final_state = state_ == 1 ? 4 : 3;
  if (!IsAnswer200(is_succeeded, response)) {
    Answer({}, std::string(), HttpFailure<xEmail::eEmailResult>(is_succeeded, response));
  } else {
    eXmlGetEmailAck answer;
    if (answer.Parse(response.body)) {
      // One parse yields both the decoded header and the content; each Answer keeps the part its
      // response carries.
      Answer(std::move(answer.header), std::move(answer.content), xEmail::eEmailResult::SUCCESS);
    } else {
      // Also a Success answer without the message or its MIME text.
      Answer({}, std::string(), LevelFailure<xEmail::eEmailResult>(answer.level));
    }
  }
  state_ = final_state;
}

// Going through the virtual Answer gives the time-out the response kind that the requester
// expects.
void eActionGetEmailBase::OnTimeout() {
  Answer({}, std::string(), xEmail::eEmailResult::FAIL_BY_TIMEOUT);
}

void eActionGetEmail::Answer(xEmail::eEmailHeader header, std::string content,
                             xEmail::eEmailResult result) {
  control_->PushResponse(std::make_shared<xEmail::eResponseEmail>(request_id_, std::move(header),
                                                                  std::move(content), result));
}

// The request is the same for all three fetches, so asking for the header alone still downloads
// the whole MIME text and drops it here.
void eActionGetEmailHeader::Answer(xEmail::eEmailHeader header, std::string /*content*/,
                                   xEmail::eEmailResult result) {
  control_->PushResponse(
      std::make_shared<xEmail::eResponseEmailHeader>(request_id_, std::move(header), result));
}

void eActionGetEmailContent::Answer(xEmail::eEmailHeader /*header*/, std::string content,
                                    xEmail::eEmailResult result) {
  control_->PushResponse(
      std::make_shared<xEmail::eResponseEmailContent>(request_id_, std::move(content), result));
}

eActionEmailMarkAsReaded::eActionEmailMarkAsReaded(eAuthorizer* authorizer, int request_id,
                                                   xEmail::iRequestProcessor* control,
                                                   std::string email_id)
    : eAction(authorizer, request_id, control), email_id_(std::move(email_id)) {}

// The response carries a result code and no data, so success and failure take the same path.
void eActionEmailMarkAsReaded::Answer(xEmail::eEmailResult result) {
  const int final_state = state_ == 1 ? 4 : 3;
  control_->PushResponse(std::make_shared<xEmail::eResponseEmailMarkAsReaded>(request_id_, result));
  state_ = final_state;
}

void eActionEmailMarkAsReaded::Send() {
  state_ = 2;
  eXmlEmailMarkAsRead request(email_id_);
  authorizer_->HttpPost(SoapEnvelopeWrite(request), Self(this), &eActionEmailMarkAsReaded::OnAnswer);
}

void eActionEmailMarkAsReaded::OnAnswer(bool is_succeeded, eRequest&& /*request*/,
                                        eResponse&& response) {
  if (state_ == 3) return;
  LogResponse(response);
  if (!IsAnswer200(is_succeeded, response)) {
    Answer(HttpFailure<xEmail::eEmailResult>(is_succeeded, response));
    return;
  }
  // There is no content to read: whether Parse accepts the response decides the result. The level
  // is read after Parse has run, as the condition is evaluated first.
  eXmlResult answer;
  Answer(answer.Parse(response.body) ? xEmail::eEmailResult::SUCCESS
                                     : LevelFailure<xEmail::eEmailResult>(answer.level));
}

void eActionEmailMarkAsReaded::OnTimeout() {
  control_->PushResponse(std::make_shared<xEmail::eResponseEmailMarkAsReaded>(
      request_id_, xEmail::eEmailResult::FAIL_BY_TIMEOUT));
}

// ---------------------------------------------------------------- contacts

eActionGetContactsList::eActionGetContactsList(eAuthorizer* authorizer, int request_id,
                                               xEmail::iRequestProcessor* control)
    : eAction(authorizer, request_id, control) {}

// Contacts go out with SUCCESS, or with a failure code when `partial` is set; on any other failure
// the pages collected so far are discarded. The clear() after the move leaves contacts_ in a known
// empty state in either case.
void eActionGetContactsList::Answer(xEmail::eContactsListResult result, bool partial) {
  const int final_state = state_ == 1 ? 4 : 3;
  std::vector<xEmail::eContact> contacts;
  if (result == xEmail::eContactsListResult::SUCCESS || partial) contacts = std::move(contacts_);
  contacts_.clear();
  control_->PushResponse(
      std::make_shared<xEmail::eResponseContactsList>(request_id_, std::move(contacts), result));
  state_ = final_state;
}

// The page count and the offset are recorded when the page is asked for, so that the answer can be
// checked against both.
void eActionGetContactsList::PostPage(uint32_t offset) {
  ++pages_;
  offsets_.insert(offset);
  eXmlGetContactList request(offset);
  authorizer_->HttpPost(SoapEnvelopeWrite(request), Self(this), &eActionGetContactsList::OnAnswer);
}

// Starting through PostPage puts offset 0 into offsets_ as well, so an answer pointing back to the
// first page is recognized.
void eActionGetContactsList::Send() {
  state_ = 2;
  PostPage(0);
}

// Called once per page, with state_ at 2 until the list ends. For pages of two and five entries'
// worth of offsets 0, 2 and 4, it posts two follow-up pages and answers on the third call.
void eActionGetContactsList::OnAnswer(bool is_succeeded, eRequest&& /*request*/,
                                      eResponse&& response) {
  if (state_ == 3) return;
  LogResponse(response);
  if (!IsAnswer200(is_succeeded, response)) {
    Answer(HttpFailure<xEmail::eContactsListResult>(is_succeeded, response));
    return;
  }
  eXmlGetContactListAck answer;
  if (!answer.Parse(response.body)) {
    // An Error answer fails the list, on a later page too: the contacts of
    // the earlier pages would read as the whole list.
    Answer(LevelFailure<xEmail::eContactsListResult>(answer.level));
    return;
  }
  for (xEmail::eContact& contact : answer.contacts) contacts_.push_back(std::move(contact));
  // Tested before the offset and the cap: a list that ends exactly on the last permitted page is
  // complete and must be answered as SUCCESS. The next offset of a last page is not looked at.
  if (answer.last_page) {
    Answer(xEmail::eContactsListResult::SUCCESS);
    return;
  }
  // The server says more follow. A page it names that was asked for before
  // (the first one, offset 0, included) would repeat contacts and go round;
  // the page cap ends a list that never stops. Either way the list is
  // partial, and is answered as such. A page that listed no contact (only
  // distribution lists, say) is no reason to stop.
  if (offsets_.count(answer.next_offset) != 0) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("EWS contacts: page %1% names offset %2%, asked for before; the list "
                              "ends here (%3% contacts)") %
                           pages_ % answer.next_offset % contacts_.size());
    // The contacts read go out together with a failure code, so the receiver can use them without
    // taking them for the whole list.
    Answer(xEmail::eContactsListResult::FAIL_BY_SERVICE, true);
    return;
  }
  // With a cap of 1, a first page that announces more ends the list at once; with 50, the fiftieth
  // page is still read and the next one is not requested.
  if (pages_ >= g_contactsMaxPages.Value()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("EWS contacts: list cut after %1% pages (%2% contacts; "
                              "zvk_email_ews_contactsMaxPages)") %
                           pages_ % contacts_.size());
    Answer(xEmail::eContactsListResult::FAIL_BY_SERVICE, true);
    return;
  }
  // The offset is the one the server named, not one computed from the number of contacts, since a
  // page can hold entries that are not contacts.
  PostPage(answer.next_offset);
}

// Unlike the page cap, a time-out hands over none of the contacts already read.
void eActionGetContactsList::OnTimeout() {
  contacts_.clear();
  control_->PushResponse(std::make_shared<xEmail::eResponseContactsList>(
      request_id_, std::vector<xEmail::eContact>{}, xEmail::eContactsListResult::FAIL_BY_TIMEOUT));
}

}  // namespace xEmailEWS
