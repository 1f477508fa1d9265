/*
 * Builds the response objects and turns them into log text. The constructors take their payload by
 * value and move it into the members, so a caller that passes temporaries or moved values pays for
 * no deep copy. Each derived ToString starts with the base text, whose type name comes from the
 * virtual GetType, and appends its own fields, with the result or failure reason last where there
 * is one.
 */
#include "zvk_email_base/email_responses.h"

#include <utility>

#include "zvk_email_base/oauth2_sign_in.h"

namespace xEmail {

namespace {

// Looks the value up in the name table of its own enum type. A value that the table lacks still
// yields text: eSendEmailResult -99 becomes UNKNOWN_ENUM_ITEM.
template <class E>
std::string Name(E value) {
  return xEnumWithNames::NameOf(value);
}

// Constructing a std::string from a null pointer is undefined behaviour, so null is turned into an
// empty string first. The copy ends at the first zero byte.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

// Gives, for example, "type/AUTH_FAILED, requestId/2" for an eResponseAuthFailed with id 2.
// `attempt` is left out of the text.
std::string eResponse::ToString() const {
  return "type/" + Name(GetType()) + ", requestId/" + std::to_string(requestId);
}

// The member keeps the whole address, query included; only the log text is shortened.
eResponseAuthRequestedURL::eResponseAuthRequestedURL(int32_t request_id, std::string url_)
    : eResponse(request_id), url(std::move(url_)) {}

std::string eResponseAuthRequestedURL::ToString() const {
  // The sign-in address's query carries the OAuth2 state: it is not logged.
  return eResponse::ToString() + ", url/" + UrlWithoutQuery(url);
}

// The response shares the credentials object with whoever passed it, and null is accepted.
eResponseAuthCompleted::eResponseAuthCompleted(int32_t request_id,
                                               std::shared_ptr<const iAuthCredentials> credentials_)
    : eResponse(request_id), credentials(std::move(credentials_)) {}

std::string eResponseAuthCompleted::ToString() const {
  // The text is whatever the credentials object prints about itself, so each class derived from
  // iAuthCredentials must keep its secrets out of ToString.
  return eResponse::ToString() + ", credentials/" +
         (credentials ? credentials->ToString() : std::string());
}

eResponseAuthFailed::eResponseAuthFailed(int32_t request_id, eAuthFailReason failReason_)
    : eResponse(request_id), failReason(failReason_) {}

std::string eResponseAuthFailed::ToString() const {
  return eResponse::ToString() + ", failReason/" + Name(failReason);
}

eResponseSendEmail::eResponseSendEmail(int32_t request_id, eSendEmailResult result_)
    : eResponse(request_id), result(result_) {}

std::string eResponseSendEmail::ToString() const {
  return eResponse::ToString() + ", result/" + Name(result);
}

eResponseFoldersList::eResponseFoldersList(int32_t request_id, eFolders folders_,
                                           eFoldersListResult result_)
    : eResponse(request_id), folders(std::move(folders_)), result(result_) {}

std::string eResponseFoldersList::ToString() const {
  return eResponse::ToString() + ", foldersSize/" + std::to_string(folders.size()) +
         ", result/" + Name(result);
}

eResponseEmailsCount::eResponseEmailsCount(int32_t request_id, uint32_t count_,
                                           eEmailsCountResult result_)
    : eResponse(request_id), count(count_), result(result_) {}

// The unsigned overload of to_string is used, so counts above the int32_t range print as positive
// numbers.
std::string eResponseEmailsCount::ToString() const {
  return eResponse::ToString() + ", count/" + std::to_string(count) + ", result/" + Name(result);
}

eResponseEmailsSearch::eResponseEmailsSearch(int32_t request_id,
                                             std::vector<eEmailDesc> emailDescs_,
                                             eEmailsSearchResult result_)
    : eResponse(request_id), emailDescs(std::move(emailDescs_)), result(result_) {}

std::string eResponseEmailsSearch::ToString() const {
  return eResponse::ToString() + ", emailDescsSize/" + std::to_string(emailDescs.size()) +
         ", result/" + Name(result);
}

eResponseEmail::eResponseEmail(int32_t request_id, eEmailHeader header_, std::string content_,
                               eEmailResult result_)
    : eResponse(request_id), header(std::move(header_)), content(std::move(content_)),
      result(result_) {}

// Text copies the characters, so the caller's buffer is not needed once the constructor returns.
// The delegation leaves a single place that fills the members.
eResponseEmail::eResponseEmail(int32_t request_id, eEmailHeader header_, const char* content_,
                               eEmailResult result_)
    : eResponseEmail(request_id, std::move(header_), Text(content_), result_) {}

// The header is written out in full, subject and addresses included, while the content appears
// only as its length in bytes: "body!" gives contentSize/5.
std::string eResponseEmail::ToString() const {
  return eResponse::ToString() + ", header/" + header.ToString() + ", contentSize/" +
         std::to_string(content.size()) + ", result/" + Name(result);
}

eResponseEmailHeader::eResponseEmailHeader(int32_t request_id, eEmailHeader header_,
                                           eEmailResult result_)
    : eResponse(request_id), header(std::move(header_)), result(result_) {}

std::string eResponseEmailHeader::ToString() const {
  return eResponse::ToString() + ", header/" + header.ToString() + ", result/" + Name(result);
}

eResponseEmailContent::eResponseEmailContent(int32_t request_id, std::string content_,
                                             eEmailResult result_)
    : eResponse(request_id), content(std::move(content_)), result(result_) {}

// Content that may hold zero bytes has to come through the std::string constructor, since this one
// keeps only what precedes the first of them.
eResponseEmailContent::eResponseEmailContent(int32_t request_id, const char* content_,
                                             eEmailResult result_)
    : eResponseEmailContent(request_id, Text(content_), result_) {}

std::string eResponseEmailContent::ToString() const {
  return eResponse::ToString() + ", contentSize/" + std::to_string(content.size()) +
         ", result/" + Name(result);
}

eResponseEmailMarkAsReaded::eResponseEmailMarkAsReaded(int32_t request_id, eEmailResult result_)
    : eResponse(request_id), result(result_) {}

std::string eResponseEmailMarkAsReaded::ToString() const {
  return eResponse::ToString() + ", result/" + Name(result);
}

eResponseContactsList::eResponseContactsList(int32_t request_id, std::vector<eContact> contacts_,
                                             eContactsListResult result_)
    : eResponse(request_id), contacts(std::move(contacts_)), result(result_) {}

// Counts the entries whatever they hold: two default-made contacts print contactsSize/2.
std::string eResponseContactsList::ToString() const {
  return eResponse::ToString() + ", contactsSize/" + std::to_string(contacts.size()) +
         ", result/" + Name(result);
}

}  // namespace xEmail
