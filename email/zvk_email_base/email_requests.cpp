/*
 * Builds the request objects and their log texts. The constructors hand the request id to eRequest
 * and move the remaining arguments into the members, apart from credentials given by reference,
 * which are cloned. Each derived ToString starts with the text of eRequest::ToString, which names
 * the type through GetType, and appends its own fields.
 */
#include "zvk_email_base/email_requests.h"

#include <utility>

namespace xEmail {

std::string eRequest::ToString() const {
  return std::string("type/") + xEnumWithNames::NameOf(GetType()) +
         ", requestId/" + std::to_string(requestId);
}

eRequestAuthStart::eRequestAuthStart(int32_t request_id,
                                     std::shared_ptr<const iAuthCredentials> credentials_)
    : eRequest(request_id), credentials(std::move(credentials_)) {}

// Stores what Clone returns instead of pointing at the caller's object; the overload above shares
// ownership of the object it is given.
eRequestAuthStart::eRequestAuthStart(int32_t request_id, const iAuthCredentials& credentials_)
    : eRequest(request_id), credentials(credentials_.Clone()) {}

std::string eRequestAuthStart::ToString() const {
  // The qualified call picks the base version; a plain ToString() here would call itself without
  // end. Null credentials leave the field empty instead of being dereferenced.
  return eRequest::ToString() + ", credentials/" +
         (credentials ? credentials->ToString() : std::string());
}

eRequestAuthWithCode::eRequestAuthWithCode(int32_t request_id, std::string code)
    : eRequest(request_id), code_(std::move(code)) {}

std::string eRequestAuthWithCode::ToString() const {
  // Only the length of the code is written, so a code of six characters logs as "code_/6" and its
  // text stays out of the log.
  return eRequest::ToString() + ", code_/" + std::to_string(code_.size());
}

eRequestSendEmail::eRequestSendEmail(int32_t request_id, eEmailMessage email_)
    : eRequest(request_id), email(std::move(email_)) {}

std::string eRequestSendEmail::ToString() const {
  // The message is written in full, body and attachment content included, so this text grows with
  // the mail.
  return eRequest::ToString() + ", email/" + email.ToString();
}

eRequestFolder::eRequestFolder(int32_t request_id, std::string folder_)
    : eRequest(request_id), folder(std::move(folder_)) {}

std::string eRequestFolder::ToString() const { return eRequest::ToString() + ", folder/" + folder; }

eRequestEmailsSearch::eRequestEmailsSearch(int32_t request_id, std::string folder_,
                                           eSearchRange searchRange_, eSearchFilter searchFilter_)
    : eRequest(request_id),
      folder(std::move(folder_)),
      searchRange(std::move(searchRange_)),
      searchFilter(std::move(searchFilter_)) {}

std::string eRequestEmailsSearch::ToString() const {
  return eRequest::ToString() + ", folder/" + folder + ", searchRange/" + searchRange.ToString() +
         ", searchFilter/" + searchFilter.ToString();
}

eRequestFolderEmail::eRequestFolderEmail(int32_t request_id, std::string folder_,
                                         std::string email_id)
    : eRequest(request_id), folder(std::move(folder_)), emailId(std::move(email_id)) {}

std::string eRequestFolderEmail::ToString() const {
  return eRequest::ToString() + ", folder/" + folder + ", emailId/" + emailId;
}

}  // namespace xEmail
