// The record a cryptomail loader keeps of the carrier e-mail in the user's
// mailbox: the mailbox folders ordered by how likely they are to hold mail,
// one carrier record in the folder the loader selected, and the header the
// host sees once the content is loaded.
//
// The content itself is always fetched by its link; the mailbox is never
// searched. The loader rebuilds the folders from the e-mail account's folder
// tree, selects the first folder and gives it one carrier record, which holds
// the content load while it runs and then the composed header:
//
//   eCryptomailLoader_Folders folders;
//   folders.Rebuild(tree);                      // priority order
//   if (!folders.SelectNext()) Fail();
//   folders.Current()->EmailsSet({xEmail::eEmailDesc()});
//   auto record = folders.Current()->SelectNextEmail();
//   ... record->SetLoaded(CarrierHeaderCompose(in));
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/cryptomail_content.h"
#include "client_api_with_email/internal/service_account_actions.h"
#include "zvk_email_base/email_folder.h"
#include "zvk_email_base/email_model.h"

namespace xClientWithEmail {

// The priority of a folder's full path (exact, case-sensitive); 99 for a
// path the table does not name. Higher priorities come first.
int CarrierFolderPriority(const std::string& path);

// The full paths of a folder tree, each folder before its children, in the
// order the account gives them, then sorted stably by descending priority.
std::vector<std::string> CarrierFolderPaths(const xEmail::eFolders& tree);

// One carrier record.
class eCryptomailLoader_EmailWithLink {
 public:
  enum eState : int { NONE = 0, LOADING = 1, LOADED = 2, FAILED = 3 };

  explicit eCryptomailLoader_EmailWithLink(std::string message_id)
      : messageId_(std::move(message_id)) {}
  virtual ~eCryptomailLoader_EmailWithLink() = default;

  const std::string& MessageId() const { return messageId_; }
  void HeaderSet(const xEmail::eEmailHeader& header) { header_ = header; }
  const xEmail::eEmailHeader& Header() const { return header_; }
  void LoadSet(std::shared_ptr<iRDAExecutor_CryptocontentLoad> action) { load_ = std::move(action); }
  const std::shared_ptr<iRDAExecutor_CryptocontentLoad>& Load() const { return load_; }
  void SetLoading() { state_ = LOADING; }
  // A failed load or decoding: the action is released.
  void SetFailed() {
    state_ = FAILED;
    load_.reset();
  }
  // The content is loaded: the action is released and the header stored.
  void SetLoaded(const xEmail::eEmailHeader& header) {
    state_ = LOADED;
    load_.reset();
    header_ = header;
  }
  eState State() const { return state_; }

 private:
  std::string messageId_;
  std::shared_ptr<iRDAExecutor_CryptocontentLoad> load_;
  xEmail::eEmailHeader header_;
  eState state_ = NONE;
};

// One mailbox folder with its carrier records.
class eCryptomailLoader_Folder : public std::vector<std::shared_ptr<eCryptomailLoader_EmailWithLink>> {
 public:
  explicit eCryptomailLoader_Folder(std::string name) : name_(std::move(name)) {}
  virtual ~eCryptomailLoader_Folder() = default;

  const std::string& Name() const { return name_; }
  // 1 at creation, 2 after a non-empty list of records, 3 after an empty one.
  int State() const { return state_; }
  int CurrentIndex() const { return current_; }

  // Appends one record per description.
  void EmailsSet(const std::vector<xEmail::eEmailDesc>& descs);
  // The next record becomes current; null when there is none.
  std::shared_ptr<eCryptomailLoader_EmailWithLink> SelectNextEmail();
  // The current record, or null.
  std::shared_ptr<eCryptomailLoader_EmailWithLink> CurrentEmail() const;

 private:
  std::string name_;
  int state_ = 1;
  int current_ = -1;
};

// The mailbox folders in priority order.
class eCryptomailLoader_Folders : public std::vector<std::shared_ptr<eCryptomailLoader_Folder>> {
 public:
  virtual ~eCryptomailLoader_Folders() = default;

  // One folder per path of the tree, in priority order; no current folder.
  void Rebuild(const xEmail::eFolders& tree);
  // The next folder becomes current; false when there is none left.
  [[nodiscard]] bool SelectNext();
  // The current folder, or null.
  std::shared_ptr<eCryptomailLoader_Folder> Current() const;
  // The current folder's current record, or null.
  std::shared_ptr<eCryptomailLoader_EmailWithLink> CurrentEmail() const;
  int CurrentIndex() const { return current_; }
  void Drop() {
    clear();
    current_ = -1;
    rebuilt_ = false;
  }

 private:
  int current_ = -1;
  bool rebuilt_ = false;
};

// What the loaded header is composed of.
struct eCarrierHeaderInputs {
  const eCryptomailHeaders* decoded = nullptr;  // the content's header fields
  std::string sender_login;    // the sender as the service authenticated it
  eStrings addressees;         // the addressees the service reports (whole only to the sender)
  std::string account_email;   // the loading account's address
  int64_t link_date = 0;       // the date the link carries
};

// The header the host sees. The sender shown is the service-authenticated
// login whenever there is one: a From the sender wrote is shown only when it
// names that login (ASCII letters compared without case), so a carrier cannot
// pose as another user. To and Cc are the decoded lists alone, also when both
// are empty: the service's addressees include the Bcc recipients. The Bcc
// list is shown only to its sender (the decoded one, else the addressees
// that To and Cc do not name); anyone else sees at most its own entry of a
// decoded Bcc list.
xEmail::eEmailHeader CarrierHeaderCompose(const eCarrierHeaderInputs& in);

}  // namespace xClientWithEmail
