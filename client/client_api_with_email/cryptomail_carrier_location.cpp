#include "client_api_with_email/internal/cryptomail_carrier_location.h"

#include <algorithm>
#include <map>
#include <set>

namespace xClientWithEmail {

namespace {

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void CollectPaths(const xEmail::eFolders& level, std::vector<std::string>& out) {
  // Depth-first with an explicit stack: a deep tree from a server cannot
  // exhaust the call stack.
  std::vector<std::pair<const xEmail::eFolders*, size_t>> stack{{&level, 0}};
  while (!stack.empty()) {
    auto& [folders, index] = stack.back();
    if (index >= folders->size()) {
      stack.pop_back();
      continue;
    }
    const std::shared_ptr<xEmail::eFolder>& folder = (*folders)[index++];
    if (!folder) continue;
    out.push_back(folder->FullPath());
    if (!folder->children.empty()) stack.emplace_back(&folder->children, 0);
  }
}

std::vector<xEmail::eEmailBox> Boxes(const eStrings& list) {
  std::vector<xEmail::eEmailBox> boxes;
  boxes.reserve(list.size());
  for (const std::string& entry : list) boxes.emplace_back(entry, entry);
  return boxes;
}

void GroupSet(std::vector<xEmail::eEmailGroup>& groups, const eStrings& list) {
  groups.clear();
  if (!list.empty()) groups.emplace_back(std::string(), Boxes(list));
}

}  // namespace

int CarrierFolderPriority(const std::string& path) {
  static const std::map<std::string, int>& kTable = *new std::map<std::string, int>{  // never destroyed
      {"INBOX", 104},
      {"[Gmail]/All Mail", 103},
      {"[Gmail]/Important", 102},
      {"[Gmail]/Sent Mail", 101},
      {"Sent Items", 101},
      {"Outbox", 101},
      {"[Gmail]/Starred", 100},
      {"Archive", 12},
      {"[Gmail]/Trash", 11},
      {"Deleted Items", 11},
      {"Junk Email", 11},
      {"PermissibleSpam", 10},
      {"[Gmail]/Spam", 9},
      {"Spam", 9},
      {"[Gmail]/Drafts", 8},
      {"Notes", 7},
      {"Calendar", 6},
      {"History", 5},
      {"Conversation History", 5},
      {"Tasks", 5},
      {"Contacts", 5},
      {"RSS Feeds", 4},
      {"Sync Issues", 3},
      {"Sync Issues/Conflicts", 3},
      {"Sync Issues/Local Failures", 3},
      {"Sync Issues/Server Failures", 3},
  };
  const auto it = kTable.find(path);
  return it == kTable.end() ? 99 : it->second;
}

std::vector<std::string> CarrierFolderPaths(const xEmail::eFolders& tree) {
  std::vector<std::string> paths;
  CollectPaths(tree, paths);
  // Stable by construction: equal priorities keep the account's order.
  std::vector<std::pair<int, size_t>> keys;
  keys.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) keys.emplace_back(-CarrierFolderPriority(paths[i]), i);
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> ordered;
  ordered.reserve(paths.size());
  for (const auto& key : keys) ordered.push_back(std::move(paths[key.second]));
  return ordered;
}

// ---- eCryptomailLoader_Folder -------------------------------------------------------

void eCryptomailLoader_Folder::EmailsSet(const std::vector<xEmail::eEmailDesc>& descs) {
  for (const xEmail::eEmailDesc& desc : descs) {
    push_back(std::make_shared<eCryptomailLoader_EmailWithLink>(desc.id));
  }
  state_ = descs.empty() ? 3 : 2;
}

std::shared_ptr<eCryptomailLoader_EmailWithLink> eCryptomailLoader_Folder::SelectNextEmail() {
  if (current_ + 1 >= static_cast<int>(size())) return nullptr;
  ++current_;
  return (*this)[static_cast<size_t>(current_)];
}

std::shared_ptr<eCryptomailLoader_EmailWithLink> eCryptomailLoader_Folder::CurrentEmail() const {
  if (current_ < 0 || current_ >= static_cast<int>(size())) return nullptr;
  return (*this)[static_cast<size_t>(current_)];
}

// ---- eCryptomailLoader_Folders ------------------------------------------------------

void eCryptomailLoader_Folders::Rebuild(const xEmail::eFolders& tree) {
  clear();
  for (const std::string& path : CarrierFolderPaths(tree)) {
    push_back(std::make_shared<eCryptomailLoader_Folder>(path));
  }
  current_ = -1;
  rebuilt_ = false;
}

bool eCryptomailLoader_Folders::SelectNext() {
  if (current_ < static_cast<int>(size())) ++current_;
  return current_ < static_cast<int>(size());
}

std::shared_ptr<eCryptomailLoader_Folder> eCryptomailLoader_Folders::Current() const {
  if (current_ < 0 || current_ >= static_cast<int>(size())) return nullptr;
  return (*this)[static_cast<size_t>(current_)];
}

std::shared_ptr<eCryptomailLoader_EmailWithLink> eCryptomailLoader_Folders::CurrentEmail() const {
  const auto folder = Current();
  return folder ? folder->CurrentEmail() : nullptr;
}

// ---- header ---------------------------------------------------------------------------

xEmail::eEmailHeader CarrierHeaderCompose(const eCarrierHeaderInputs& in) {
  static const eCryptomailHeaders& kNone = *new eCryptomailHeaders;  // never destroyed
  const eCryptomailHeaders& decoded = in.decoded != nullptr ? *in.decoded : kNone;
  xEmail::eEmailHeader header;
  header.subject = decoded.subject;

  // The authenticated sender wins; the written From is kept only as the
  // spelling of that same address.
  std::string from = in.sender_login;
  if (from.empty()) {
    from = decoded.from;
  } else if (!decoded.from.empty() && AsciiLower(decoded.from) == AsciiLower(in.sender_login)) {
    from = decoded.from;
  }
  if (!from.empty()) header.from.emplace_back(from, from);

  // To and Cc are what the content names, as the carrier showed them. The
  // service's addressee list is never shown as To or Cc: it holds the Bcc
  // recipients too and does not say which they are.
  GroupSet(header.to, decoded.to);
  GroupSet(header.cc, decoded.cc);
  const std::string account = AsciiLower(in.account_email);
  eStrings bcc;
  if (!in.sender_login.empty() && AsciiLower(in.sender_login) == account) {
    // The user sent it: the whole Bcc list. The content carries none (every
    // addressee reads it), so it is the addressees that To and Cc do not
    // name; the service names them all to the sender alone.
    bcc = decoded.bcc;
    if (bcc.empty()) {
      std::set<std::string> shown;
      for (const eStrings* list : {&decoded.to, &decoded.cc}) {
        for (const std::string& entry : *list) shown.insert(AsciiLower(entry));
      }
      for (const std::string& entry : in.addressees) {
        if (shown.insert(AsciiLower(entry)).second) bcc.push_back(entry);
      }
    }
  } else {
    // Anyone else sees at most its own entry, and only from a content that
    // names its Bcc recipients (documents written before they were left out).
    for (const std::string& entry : decoded.bcc) {
      if (AsciiLower(entry) == account) {
        bcc.push_back(in.account_email);
        break;
      }
    }
  }
  GroupSet(header.bcc, bcc);
  header.origDate = in.link_date;
  return header;
}

}  // namespace xClientWithEmail
