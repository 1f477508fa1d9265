#include "zvk_email_ews/ews_receive_msgs.h"

#include <algorithm>
#include <cstdlib>

#include "zvk_email_base/email_settings.h"
#include "zvk_email_base/mime_decoder.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"
#include "zvk_crypto/cryptopp_basecoder.h"

namespace xEmailEWS {

eSet<int> g_mimeMaxSize("zvk_email_ews_mimeMaxSize", 48 * 1024 * 1024);

namespace {

// A decimal number without sign; false for anything else or an overflow.
bool ReadUnsigned(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

std::string ItemIdOf(const eXmlNode& item) {
  if (const eXmlNode* id = item.First("t:ItemId")) {
    if (const std::string* value = id->Attr("Id")) return *value;
  }
  return std::string();
}

// The "t:Entry" elements of an EmailAddresses or PhoneNumbers list: the
// first entry and every element after it, as (Key, text).
template <class T>
std::vector<T> Entries(const eXmlNode& list) {
  std::vector<T> out;
  bool started = false;
  for (const eXmlNode* child : list.elements) {
    if (!started && child->name != "t:Entry") continue;
    started = true;
    const std::string* key = child->Attr("Key");
    out.emplace_back(key ? *key : std::string(), child->text);
  }
  return out;
}

}  // namespace

// -------------------------------------------------------------- folder info

std::string eXmlFolderInfo::ToString() const {
  return (format("folderName/%1%") % display_name_).str();
}

bool eXmlFolderInfo::WriteBody(eXmlElement& body) {
  eXmlElement& find = body.Append("m:FindFolder").Attribute("Traversal", "Deep");
  find.Append("m:FolderShape").Append("t:BaseShape", "Default");
  eXmlElement& contains = find.Append("m:Restriction")
                              .Append("t:Contains")
                              .Attribute("ContainmentMode", "FullString")
                              .Attribute("ContainmentComparison", "Exact");
  contains.Append("t:FieldURI").Attribute("FieldURI", "folder:DisplayName");
  contains.Append("t:Constant").Attribute("Value", display_name_);
  find.Append("m:ParentFolderIds").Append("t:DistinguishedFolderId").Attribute("Id", "msgfolderroot");
  return true;
}

std::string eXmlFolderInfoAck::ToString() const {
  return (format("folderId/%1%") % folder_id).str();
}

std::string eXmlGetFolder::ToString() const { return (format("folderId/%1%") % folder_).str(); }

bool eXmlGetFolder::WriteBody(eXmlElement& body) {
  if (folder_.empty()) return false;
  eXmlElement& get = body.Append("m:GetFolder");
  get.Append("m:FolderShape").Append("t:BaseShape", "Default");
  get.Append("m:FolderIds")
      .Append(IsDistinguishedFolderId(folder_) ? "t:DistinguishedFolderId" : "t:FolderId")
      .Attribute("Id", folder_);
  return true;
}

void eXmlFolderInfoAck::ParseMessage(const eXmlNode& message) {
  const eXmlNode* root = message.First("m:RootFolder");
  const eXmlNode* folders = root ? root->First("t:Folders") : message.First("m:Folders");
  if (folders == nullptr || folders->elements.empty()) return;
  const eXmlNode& folder = *folders->elements.front();
  const eXmlNode* id = folder.First("t:FolderId");
  const std::string* value = id ? id->Attr("Id") : nullptr;
  if (value == nullptr) return;
  folder_id = *value;
  if (const eXmlNode* total = folder.First("t:TotalCount")) {
    uint64_t count = 0;
    if (ReadUnsigned(total->text, count)) total_count = count;
  }
}

// ------------------------------------------------------------------ search

eXmlSearch::eXmlSearch(std::string parent_folder, const xEmail::eSearchRange& range,
                       const xEmail::eSearchFilter& filter)
    : parent_folder_(std::move(parent_folder)), range_(range), filter_(filter) {}

std::string eXmlSearch::ToString() const {
  return (format("parentFolder/%1% searchRange/\n\r%2% searchFilter/\n\r%3%") % parent_folder_ %
          range_.ToString() % filter_.ToString())
      .str();
}

std::string eXmlSearch::QueryString(const xEmail::eSearchRange& range,
                                    const xEmail::eSearchFilter& filter) {
  std::string query;
  if (range.IsValid()) {
    const auto date = [](int64_t seconds) {
      return FormatTime(static_cast<uint64_t>(seconds), "%FT%TZ");
    };
    if (range.from_date != 0 && range.to_date != 0) {
      query = "Received:" + date(range.from_date) + ".." + date(range.to_date);
    } else if (range.from_date != 0) {
      query = "Received:>" + date(range.from_date);
    } else if (range.to_date != 0) {
      query = "Received:<" + date(range.to_date);
    }
  }
  if (!filter.body.empty()) {
    // One phrase: a quote or an operator word in the text stays text.
    std::string phrase = "body:\"";
    for (const char c : filter.body) {
      if (c == '"' || c == '\\') phrase += '\\';
      phrase += c;
    }
    phrase += '"';
    query = query.empty() ? phrase : query + " AND " + phrase;
  }
  return query;
}

bool eXmlSearch::WriteBody(eXmlElement& body) {
  if (parent_folder_.empty()) return false;
  eXmlElement& find = body.Append("m:FindItem").Attribute("Traversal", "Shallow");
  find.Append("m:ItemShape").Append("t:BaseShape", "IdOnly");
  if (range_.IsValid()) {
    eXmlElement& page = find.Append("m:IndexedPageItemView")
                            .Attribute("Offset", std::to_string(std::max(0, range_.from_index)))
                            .Attribute("BasePoint", "Beginning");
    if (range_.max_count != 0) page.Attribute("MaxEntriesReturned", std::to_string(range_.max_count));
  }
  find.Append("m:ParentFolderIds")
      .Append(IsDistinguishedFolderId(parent_folder_) ? "t:DistinguishedFolderId" : "t:FolderId")
      .Attribute("Id", parent_folder_);
  find.Append("m:QueryString", QueryString(range_, filter_));
  return true;
}

void eXmlSearchAck::ParseMessage(const eXmlNode& message) {
  const eXmlNode* root = message.First("m:RootFolder");
  const eXmlNode* list = root ? root->First("t:Items") : nullptr;
  if (list == nullptr) return;
  for (const eXmlNode* child : list->elements) {
    if (child->name == "t:Message") items.emplace_back(ItemIdOf(*child), 0);
  }
}

// ------------------------------------------------------------- get message

std::string eXmlGetEmail::ToString() const { return (format("emailId/%1%") % email_id_).str(); }

bool eXmlGetEmail::WriteBody(eXmlElement& body) {
  eXmlElement& get = body.Append("m:GetItem");
  eXmlElement& shape = get.Append("m:ItemShape");
  shape.Append("t:BaseShape", "IdOnly");
  shape.Append("t:IncludeMimeContent", "true");
  get.Append("m:ItemIds").Append("t:ItemId").Attribute("Id", email_id_);
  return true;
}

std::string eXmlGetEmailAck::ToString() const { return (format("emailId/%1%") % email_id).str(); }

void eXmlGetEmailAck::ParseMessage(const eXmlNode& message) {
  const eXmlNode* items = message.First("m:Items");
  const eXmlNode* item = items ? items->First("t:Message") : nullptr;
  const eXmlNode* mime = item ? item->First("t:MimeContent") : nullptr;
  if (mime == nullptr) return;
  if (mime->text.size() > static_cast<size_t>(std::max(0, g_mimeMaxSize.Value()))) {
    xEmail::LogEmail(0, (format("EWS: a MIME text of %1% bytes is over the cap") %
                         mime->text.size()).str());
    return;
  }
  std::string text;
  if (!xCrypt::Base64DecodeStrict(mime->text, text, true)) {
    xEmail::LogEmail(0, "EWS: the MIME text is not base64");
    return;
  }
  xEmail::eMimeDecoder decoder;
  // A text the decoder cannot read is no message: the item does not count
  // (its header and body would read as an empty message).
  if (!decoder.Decode(text)) {
    xEmail::LogEmail(0, "EWS: the MIME text does not decode");
    return;
  }
  header = decoder.header;
  content = std::move(decoder.content);
  email_id = ItemIdOf(*item);
}

bool eXmlEmailMarkAsRead::WriteBody(eXmlElement& body) {
  eXmlElement& change = body.Append("m:UpdateItem")
                            .Attribute("ConflictResolution", "AlwaysOverwrite")
                            .Attribute("MessageDisposition", "SaveOnly")
                            .Append("m:ItemChanges")
                            .Append("t:ItemChange");
  change.Append("t:ItemId").Attribute("Id", email_id_);
  eXmlElement& set = change.Append("t:Updates").Append("t:SetItemField");
  set.Append("t:FieldURI").Attribute("FieldURI", "message:IsRead");
  set.Append("t:Message").Append("t:IsRead", "true");
  return true;
}

// ---------------------------------------------------------------- contacts

bool eXmlGetContactList::WriteBody(eXmlElement& body) {
  eXmlElement& find = body.Append("m:FindItem").Attribute("Traversal", "Shallow");
  eXmlElement& shape = find.Append("m:ItemShape");
  shape.Append("t:BaseShape", "Default");
  eXmlElement& more = shape.Append("t:AdditionalProperties");
  for (const char* uri : {"contacts:DisplayName", "contacts:PhoneNumbers", "contacts:EmailAddresses"}) {
    more.Append("t:FieldURI").Attribute("FieldURI", uri);
  }
  find.Append("m:IndexedPageItemView")
      .Attribute("Offset", std::to_string(offset_))
      .Attribute("BasePoint", "Beginning");
  find.Append("m:ParentFolderIds").Append("t:DistinguishedFolderId").Attribute("Id", "contacts");
  return true;
}

xEmail::eContact eXmlGetContactListAck::ParseContact(const eXmlNode& node) {
  xEmail::eContact contact;
  if (const eXmlNode* name = node.First("t:DisplayName")) contact.display_name = name->text;
  if (const eXmlNode* list = node.First("t:EmailAddresses")) {
    contact.addresses = Entries<xEmail::eEmailBox>(*list);
  }
  if (const eXmlNode* list = node.First("t:PhoneNumbers")) {
    contact.phone_numbers = Entries<xEmail::ePhoneNumber>(*list);
  }
  return contact;
}

void eXmlGetContactListAck::ParseMessage(const eXmlNode& message) {
  const eXmlNode* root = message.First("m:RootFolder");
  const eXmlNode* list = root ? root->First("t:Items") : nullptr;
  if (list == nullptr) return;
  for (const eXmlNode* child : list->elements) {
    if (child->name == "t:Contact") contacts.push_back(ParseContact(*child));
  }
  const std::string* last = root->Attr("IncludesLastItemInRange");
  const std::string* offset = root->Attr("IndexedPagingOffset");
  uint64_t next = 0;
  if (last && *last == "false" && offset && ReadUnsigned(*offset, next) && next <= UINT32_MAX) {
    last_page = false;
    next_offset = static_cast<uint32_t>(next);
  }
}

}  // namespace xEmailEWS
