// Request objects: one call of a control or an authorizer, carried from the
// owning thread to the service thread.
//
// Every request has the id that its request operation returned (1, 2, ... per
// issuing control or authorizer), a type (eRequestType) and the call's
// arguments, copied at construction. They are made with std::make_shared and
// travel as shared pointers; the answer to each is one response object
// (email_responses.h) with the same id. `ToString` gives the log text: the
// base text "type/<name>, requestId/<id>" and then the fields as name/value
// pairs. An authorization code is logged by its length only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zvk_email_base/auth_credentials.h"
#include "zvk_email_base/email_enums.h"
#include "zvk_email_base/email_model.h"
#include "zvk_email_base/search_filter.h"

namespace xEmail {

class eRequest {
 public:
  explicit eRequest(int32_t request_id) : requestId(request_id) {}
  virtual ~eRequest() = default;
  virtual eRequestType GetType() const = 0;
  // "type/%1%, requestId/%2%"
  virtual std::string ToString() const;

  int32_t requestId;
};

// Sign in with the given credentials.
class eRequestAuthStart : public eRequest {
 public:
  // `credentials` is kept as given: the caller hands over its own copy.
  eRequestAuthStart(int32_t request_id, std::shared_ptr<const iAuthCredentials> credentials);
  // Keeps a Clone of `credentials`, so the caller may drop its object at once.
  eRequestAuthStart(int32_t request_id, const iAuthCredentials& credentials);
  eRequestType GetType() const override { return eRequestType::AUTH_START; }
  // "%1%, credentials/%2%" (empty after "credentials/" without credentials)
  std::string ToString() const override;

  std::shared_ptr<const iAuthCredentials> credentials;
};

// Finish an OAuth2 sign-in with the authorization code of the redirect.
class eRequestAuthWithCode : public eRequest {
 public:
  eRequestAuthWithCode(int32_t request_id, std::string code);
  eRequestType GetType() const override { return eRequestType::AUTH_WITH_CODE; }
  // "%1%, code_/%2%" with the code's length: the code itself is never logged.
  std::string ToString() const override;

  std::string code_;
};

class eRequestAuthCancel : public eRequest {
 public:
  using eRequest::eRequest;
  eRequestType GetType() const override { return eRequestType::AUTH_CANCEL; }
};

class eRequestSendEmail : public eRequest {
 public:
  eRequestSendEmail(int32_t request_id, eEmailMessage email);
  eRequestType GetType() const override { return eRequestType::SEND_EMAIL; }
  // "%1%, email/%2%"
  std::string ToString() const override;

  eEmailMessage email;
};

// Base of the requests that name one folder.
class eRequestFolder : public eRequest {
 public:
  eRequestFolder(int32_t request_id, std::string folder);
  // "%1%, folder/%2%"
  std::string ToString() const override;

  std::string folder;
};

class eRequestFoldersList : public eRequestFolder {
 public:
  using eRequestFolder::eRequestFolder;
  eRequestType GetType() const override { return eRequestType::FOLDERS_LIST; }
};

class eRequestEmailsCount : public eRequestFolder {
 public:
  using eRequestFolder::eRequestFolder;
  eRequestType GetType() const override { return eRequestType::EMAILS_COUNT; }
};

class eRequestEmailsSearch : public eRequest {
 public:
  eRequestEmailsSearch(int32_t request_id, std::string folder, eSearchRange searchRange,
                       eSearchFilter searchFilter);
  eRequestType GetType() const override { return eRequestType::EMAILS_SEARCH; }
  // "%1%, folder/%2%, searchRange/%3%, searchFilter/%4%"
  std::string ToString() const override;

  std::string folder;
  eSearchRange searchRange;
  eSearchFilter searchFilter;
};

// Base of the requests that name one message in one folder.
class eRequestFolderEmail : public eRequest {
 public:
  eRequestFolderEmail(int32_t request_id, std::string folder, std::string email_id);
  // "%1%, folder/%2%, emailId/%3%"
  std::string ToString() const override;

  std::string folder;
  std::string emailId;
};

class eRequestEmail : public eRequestFolderEmail {
 public:
  using eRequestFolderEmail::eRequestFolderEmail;
  eRequestType GetType() const override { return eRequestType::EMAIL; }
};

class eRequestEmailHeader : public eRequestFolderEmail {
 public:
  using eRequestFolderEmail::eRequestFolderEmail;
  eRequestType GetType() const override { return eRequestType::EMAIL_HEADER; }
};

class eRequestEmailContent : public eRequestFolderEmail {
 public:
  using eRequestFolderEmail::eRequestFolderEmail;
  eRequestType GetType() const override { return eRequestType::EMAIL_CONTENT; }
};

class eRequestEmailMarkAsRead : public eRequestFolderEmail {
 public:
  using eRequestFolderEmail::eRequestFolderEmail;
  eRequestType GetType() const override { return eRequestType::EMAIL_MARK_AS_READ; }
};

class eRequestContactsList : public eRequest {
 public:
  using eRequest::eRequest;
  eRequestType GetType() const override { return eRequestType::CONTACTS_LIST; }
};

}  // namespace xEmail
