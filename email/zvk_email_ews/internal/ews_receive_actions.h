// The receiving actions of an EWS account: folder list, message count,
// search, message fetch (whole, header, content), mark-read and contacts.
//
// A folder is named in one of three ways: empty (the top of the mailbox), a
// distinguished folder id ("inbox", "sentitems", ...) or a FolderId that a
// folder list of this account returned (both sent as they are), or any other
// text, which is a display name looked up first with a deep FindFolder.
// eFolderIds remembers the FolderIds the folder lists returned; it belongs
// to the account and lives on the service thread.
//
// Every action queues exactly one framework response on its control: from
// its answer, from the failed transfer of an account that is not signed in,
// or from its expiry ("zvk_email_ews_action_wait_time"). An Error answer is
// a failure (ErrorAccessDenied-like level 1 → FAIL_INSUFFICIENT_PERMISION,
// anything else FAIL_BY_SERVICE), on any page of the contacts too; a search
// without hits is SUCCESS with an empty list; a fetch answer without an item
// id or with a MIME text that does not decode is FAIL_BY_SERVICE.
//
// The count asks for a distinguished folder or a known FolderId directly
// (GetFolder) and looks any other text up by display name, as the folder
// list and the search do.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "zvk_email_base/email_enums.h"
#include "zvk_email_base/email_model.h"
#include "zvk_email_ews/internal/ews_authorizer.h"
#include "zvk_email_base/search_filter.h"

namespace xEmailEWS {

// "zvk_email_ews_contactsMaxPages" (50): pages of contacts read for one
// request; the list is cut there, with a warning that says so, and
// answered as a partial one.
extern eSet<int> g_contactsMaxPages;

class eFolderIds {
 public:
  void Add(const std::string& id) { if (!id.empty()) ids_.insert(id); }
  bool Contains(const std::string& id) const { return ids_.count(id) != 0; }

 private:
  std::set<std::string> ids_;
};

// How a folder text is sent: true when it goes to the server as it is.
bool IsDirectFolder(const std::string& folder, const eFolderIds* known);

class eActionGetFolders : public eAction {
 public:
  eActionGetFolders(eAuthorizer* authorizer, int request_id, xEmail::iRequestProcessor* control,
                    std::string folder, std::shared_ptr<eFolderIds> known = nullptr);
  void OnAnswer(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                xTransportCurl::xHttp::eResponse&& response) override;
  void OnTimeout() override;
  void Send() override;
  void OnFolderInfo(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                    xTransportCurl::xHttp::eResponse&& response);

 private:
  void PostFolders(const std::string& parent);
  void Answer(xEmail::eFolders folders, xEmail::eFoldersListResult result);

  std::string folder_;
  std::shared_ptr<eFolderIds> known_;
};

class eActionGetCount : public eAction {
 public:
  eActionGetCount(eAuthorizer* authorizer, int request_id, xEmail::iRequestProcessor* control,
                  std::string folder, std::shared_ptr<eFolderIds> known = nullptr);
  void OnAnswer(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                xTransportCurl::xHttp::eResponse&& response) override;
  void OnTimeout() override;
  void Send() override;

 private:
  void Answer(uint32_t count, xEmail::eEmailsCountResult result);

  std::string folder_;
  std::shared_ptr<eFolderIds> known_;
};

class eActionSearch : public eAction {
 public:
  eActionSearch(eAuthorizer* authorizer, int request_id, xEmail::iRequestProcessor* control,
                std::string folder, const xEmail::eSearchRange& range,
                const xEmail::eSearchFilter& filter, std::shared_ptr<eFolderIds> known = nullptr);
  void OnAnswer(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                xTransportCurl::xHttp::eResponse&& response) override;
  void OnTimeout() override;
  void Send() override;
  void OnFolderInfo(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                    xTransportCurl::xHttp::eResponse&& response);

 private:
  void PostSearch(const std::string& parent);
  void Answer(std::vector<xEmail::eEmailDesc> items, xEmail::eEmailsSearchResult result);

  std::string folder_;
  xEmail::eSearchRange range_;
  xEmail::eSearchFilter filter_;
  std::shared_ptr<eFolderIds> known_;
};

// The three fetches of one message differ only in the response they queue.
class eActionGetEmailBase : public eAction {
 public:
  eActionGetEmailBase(eAuthorizer* authorizer, int request_id, xEmail::iRequestProcessor* control,
                      std::string email_id);
  void OnAnswer(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                xTransportCurl::xHttp::eResponse&& response) override;
  void OnTimeout() override;
  void Send() override;

 protected:
  // Queues the action's own kind of response.
  virtual void Answer(xEmail::eEmailHeader header, std::string content,
                      xEmail::eEmailResult result) = 0;

  std::string email_id_;
};

class eActionGetEmail : public eActionGetEmailBase {
 public:
  using eActionGetEmailBase::eActionGetEmailBase;

 protected:
  void Answer(xEmail::eEmailHeader header, std::string content,
              xEmail::eEmailResult result) override;
};

class eActionGetEmailHeader : public eActionGetEmailBase {
 public:
  using eActionGetEmailBase::eActionGetEmailBase;

 protected:
  void Answer(xEmail::eEmailHeader header, std::string content,
              xEmail::eEmailResult result) override;
};

class eActionGetEmailContent : public eActionGetEmailBase {
 public:
  using eActionGetEmailBase::eActionGetEmailBase;

 protected:
  void Answer(xEmail::eEmailHeader header, std::string content,
              xEmail::eEmailResult result) override;
};

class eActionEmailMarkAsReaded : public eAction {
 public:
  eActionEmailMarkAsReaded(eAuthorizer* authorizer, int request_id,
                           xEmail::iRequestProcessor* control, std::string email_id);
  void OnAnswer(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                xTransportCurl::xHttp::eResponse&& response) override;
  void OnTimeout() override;
  void Send() override;

 private:
  void Answer(xEmail::eEmailResult result);

  std::string email_id_;
};

// All contacts of the "contacts" folder, page after page (at most
// "zvk_email_ews_contactsMaxPages" pages) until the server says the last
// one came. A list that ends before - at the page cap, or on a page that
// names an offset asked for before - is partial: it is answered with
// FAIL_BY_SERVICE and the contacts read, never as the whole list.
class eActionGetContactsList : public eAction {
 public:
  eActionGetContactsList(eAuthorizer* authorizer, int request_id,
                         xEmail::iRequestProcessor* control);
  void OnAnswer(bool is_succeeded, xTransportCurl::xHttp::eRequest&& request,
                xTransportCurl::xHttp::eResponse&& response) override;
  void OnTimeout() override;
  void Send() override;

 private:
  void PostPage(uint32_t offset);
  // SUCCESS and a partial list carry the contacts read; other failures
  // carry none.
  void Answer(xEmail::eContactsListResult result, bool partial = false);

  std::vector<xEmail::eContact> contacts_;
  int pages_ = 0;
  // The page offsets asked for: an answer that names one of them again ends
  // the list instead of going round.
  std::set<uint32_t> offsets_;
};

}  // namespace xEmailEWS
