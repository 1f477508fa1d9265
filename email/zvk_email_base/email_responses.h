// Response objects: the outcome of one request, carried from the service
// thread back to the owning thread and delivered to the handlers.
//
// A mail response carries the id of the request it answers (an authorizer's
// response that answers no request carries -1), a type (eResponseType), its
// payload and a result (0 success, negative failures, printed by name). The
// constructors take (id, payload fields, result) in the order of the fields.
// `ToString` gives the log text: "type/<name>, requestId/<id>" and then the
// fields as name/value pairs; contents and lists are logged by their size.
//
//   request         response                handler operation
//   AUTH_START      AUTH_REQUESTED_URL, AUTH_COMPLETED or AUTH_FAILED
//   AUTH_WITH_CODE  AUTH_COMPLETED or AUTH_FAILED
//   AUTH_CANCEL     AUTH_FAILED
//   SEND_EMAIL      SEND_EMAIL              OnSendEmail
//   FOLDERS_LIST    FOLDERS_LIST            OnFoldersList
//   ...             (each mail request has the response of the same name)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zvk_email_base/auth_credentials.h"
#include "zvk_email_base/email_enums.h"
#include "zvk_email_base/email_folder.h"
#include "zvk_email_base/email_model.h"

namespace xEmail {

class eResponse {
 public:
  explicit eResponse(int32_t request_id) : requestId(request_id) {}
  virtual ~eResponse() = default;
  virtual eResponseType GetType() const = 0;
  // "type/%1%, requestId/%2%"
  virtual std::string ToString() const;

  int32_t requestId;
  // An authorizer's answers: the sign-in they belong to (the request id of
  // the AUTH_START worked before them); 0 for the controls' answers.
  int32_t attempt = 0;
};

// The address the user must open to sign in.
class eResponseAuthRequestedURL : public eResponse {
 public:
  eResponseAuthRequestedURL(int32_t request_id, std::string url);
  eResponseType GetType() const override { return eResponseType::AUTH_REQUESTED_URL; }
  // "%1%, url/%2%" with the address up to its query (the query is not logged)
  std::string ToString() const override;

  std::string url;
};

class eResponseAuthCompleted : public eResponse {
 public:
  // Keeps the pointer as given (no copy of the credentials).
  eResponseAuthCompleted(int32_t request_id, std::shared_ptr<const iAuthCredentials> credentials);
  eResponseType GetType() const override { return eResponseType::AUTH_COMPLETED; }
  // "%1%, credentials/%2%"
  std::string ToString() const override;

  std::shared_ptr<const iAuthCredentials> credentials;
};

class eResponseAuthFailed : public eResponse {
 public:
  eResponseAuthFailed(int32_t request_id, eAuthFailReason failReason);
  eResponseType GetType() const override { return eResponseType::AUTH_FAILED; }
  // "%1%, failReason/%2%"
  std::string ToString() const override;

  eAuthFailReason failReason;
};

class eResponseSendEmail : public eResponse {
 public:
  eResponseSendEmail(int32_t request_id, eSendEmailResult result);
  eResponseType GetType() const override { return eResponseType::SEND_EMAIL; }
  // "%1%, result/%2%"
  std::string ToString() const override;

  eSendEmailResult result;
};

class eResponseFoldersList : public eResponse {
 public:
  eResponseFoldersList(int32_t request_id, eFolders folders, eFoldersListResult result);
  eResponseType GetType() const override { return eResponseType::FOLDERS_LIST; }
  // "%1%, foldersSize/%2%, result/%3%" (the number of top-level folders)
  std::string ToString() const override;

  eFolders folders;
  eFoldersListResult result;
};

class eResponseEmailsCount : public eResponse {
 public:
  eResponseEmailsCount(int32_t request_id, uint32_t count, eEmailsCountResult result);
  eResponseType GetType() const override { return eResponseType::EMAILS_COUNT; }
  // "%1%, count/%2%, result/%3%"
  std::string ToString() const override;

  uint32_t count;
  eEmailsCountResult result;
};

class eResponseEmailsSearch : public eResponse {
 public:
  eResponseEmailsSearch(int32_t request_id, std::vector<eEmailDesc> emailDescs,
                        eEmailsSearchResult result);
  eResponseType GetType() const override { return eResponseType::EMAILS_SEARCH; }
  // "%1%, emailDescsSize/%2%, result/%3%"
  std::string ToString() const override;

  std::vector<eEmailDesc> emailDescs;
  eEmailsSearchResult result;
};

class eResponseEmail : public eResponse {
 public:
  eResponseEmail(int32_t request_id, eEmailHeader header, std::string content,
                 eEmailResult result);
  // The content as a zero-terminated text (null = empty).
  eResponseEmail(int32_t request_id, eEmailHeader header, const char* content,
                 eEmailResult result);
  eResponseType GetType() const override { return eResponseType::EMAIL; }
  // "%1%, header/%2%, contentSize/%3%, result/%4%"
  std::string ToString() const override;

  eEmailHeader header;
  std::string content;
  eEmailResult result;
};

class eResponseEmailHeader : public eResponse {
 public:
  eResponseEmailHeader(int32_t request_id, eEmailHeader header, eEmailResult result);
  eResponseType GetType() const override { return eResponseType::EMAIL_HEADER; }
  // "%1%, header/%2%, result/%3%"
  std::string ToString() const override;

  eEmailHeader header;
  eEmailResult result;
};

class eResponseEmailContent : public eResponse {
 public:
  eResponseEmailContent(int32_t request_id, std::string content, eEmailResult result);
  // The content as a zero-terminated text (null = empty).
  eResponseEmailContent(int32_t request_id, const char* content, eEmailResult result);
  eResponseType GetType() const override { return eResponseType::EMAIL_CONTENT; }
  // "%1%, contentSize/%2%, result/%3%"
  std::string ToString() const override;

  std::string content;
  eEmailResult result;
};

// The answer to EMAIL_MARK_AS_READ (the class name is the one callers know).
class eResponseEmailMarkAsReaded : public eResponse {
 public:
  eResponseEmailMarkAsReaded(int32_t request_id, eEmailResult result);
  eResponseType GetType() const override { return eResponseType::EMAIL_MARK_AS_READ; }
  // "%1%, result/%2%"
  std::string ToString() const override;

  eEmailResult result;
};

class eResponseContactsList : public eResponse {
 public:
  eResponseContactsList(int32_t request_id, std::vector<eContact> contacts,
                        eContactsListResult result);
  eResponseType GetType() const override { return eResponseType::CONTACTS_LIST; }
  // "%1%, contactsSize/%2%, result/%3%"
  std::string ToString() const override;

  std::vector<eContact> contacts;
  eContactsListResult result;
};

}  // namespace xEmail
