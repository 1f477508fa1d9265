/*
 * Builds the XML of the requests behind sign-in and sending, and reads the folder list and the
 * mailbox address out of the answers. WriteBody hangs an operation under the given body element;
 * ParseMessage picks values out of a response message by element name and leaves its result empty
 * when they are absent. The builders lean on chaining: Append returns the new child, Attribute
 * returns the element it was called on, so the order within a chain decides where a value lands.
 */
#include "zvk_email_ews/ews_msgs.h"

#include "zvk_base/format.h"

namespace xEmailEWS {

// Since an empty text is replaced here, IsValid() holds for any object built this way.
eXmlFolders::eXmlFolders(const std::string& parent_folder)
    : parent_folder_(parent_folder.empty() ? "msgfolderroot" : parent_folder) {}

std::string eXmlFolders::ToString() const {
  return (format("folderId/%1%") % parent_folder_).str();
}

bool eXmlFolders::WriteBody(eXmlElement& body) {
  eXmlElement& find = body.Append("m:FindFolder").Attribute("Traversal", "Shallow");
  find.Append("m:FolderShape").Append("t:BaseShape", "Default");
  // The Id travels in one of two element kinds: a distinguished name such as "msgfolderroot" or
  // "inbox" as t:DistinguishedFolderId, an opaque id from the server as t:FolderId.
  find.Append("m:ParentFolderIds")
      .Append(IsDistinguishedFolderId(parent_folder_) ? "t:DistinguishedFolderId" : "t:FolderId")
      .Attribute("Id", parent_folder_);
  return true;
}

// Compares the name without whitespace and in ASCII lower case: "Sent Items" becomes "sentitems"
// and yields haschildren | sent, while "Inbox" matches nothing and yields haschildren alone. The
// names are the English ones, so a folder with a localized display name gets no special-use flag.
xEmail::eFolderFlags eXmlFoldersAck::FlagsOfDisplayName(const std::string& display_name) {
  std::string name;
  for (const char c : display_name) {
    // Plain comparisons instead of the locale functions: the bytes of a non-ASCII UTF-8 name pass
    // through unchanged.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') continue;
    name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // Entries must be lower case without spaces, as they are compared with the normalized name.
  static const char* const kArchive[] = {
      "recoverableitemsroot", "recoverableitemsdeletions", "recoverableitemsversions",
      "recoverableitemspurges", "archiveroot", "archivemsgfolderroot", "archivedeleteditems",
      "archiveinbox", "archiverecoverableitemsroot", "archiverecoverableitemsdeletions",
      "archiverecoverableitemsversions", "archiverecoverableitemspurges"};
  // Set for each folder without looking at the answer's child count.
  uint32_t flags = xEmail::xFolderFlag::haschildren;
  if (name == "junkemail") {
    flags |= xEmail::xFolderFlag::junk;
  } else if (name == "sentitems") {
    flags |= xEmail::xFolderFlag::sent;
  } else if (name == "drafts") {
    flags |= xEmail::xFolderFlag::drafts;
  } else if (name == "deleteditems") {
    flags |= xEmail::xFolderFlag::trash;
  } else {
    for (const char* archive : kArchive) {
      if (name == archive) flags |= xEmail::xFolderFlag::archive;
    }
  }
  return flags;  // the upper 32 bits stay 0
}

// A folder without a FolderId or Id gets an empty name here; the caller's AcceptFolderName check
// decides whether it stays. The display name serves for the flags and is not stored itself.
std::shared_ptr<xEmail::eFolder> eXmlFoldersAck::ParseFolder(const eXmlNode& folder) {
  std::string id;
  if (const eXmlNode* folder_id = folder.First("t:FolderId")) {
    if (const std::string* value = folder_id->Attr("Id")) id = *value;
  }
  std::string display_name;
  if (const eXmlNode* name = folder.First("t:DisplayName")) display_name = name->text;
  return std::make_shared<xEmail::eFolder>(std::move(id), FlagsOfDisplayName(display_name));
}

// An answer without m:RootFolder or t:Folders leaves the list empty and reports no error from
// here. Siblings of other kinds, such as t:CalendarFolder, are skipped because just "t:Folder" is
// taken.
void eXmlFoldersAck::ParseMessage(const eXmlNode& message) {
  const eXmlNode* root = message.First("m:RootFolder");
  const eXmlNode* list = root ? root->First("t:Folders") : nullptr;
  if (list == nullptr) return;
  for (const eXmlNode* child : list->elements) {
    if (child->name != "t:Folder") continue;
    std::shared_ptr<xEmail::eFolder> folder = ParseFolder(*child);
    if (xEmail::AcceptFolderName(folder->name, "ews")) folders.push_back(std::move(folder));  // else logged
  }
}

std::string eXmlConvertId::ToString() const {
  return (format("folderId_/%1%") % folder_id_).str();
}

bool eXmlConvertId::WriteBody(eXmlElement& body) {
  // DestinationFormat belongs to m:ConvertId, while Format, Id and Mailbox belong to t:AlternateId
  // two levels below; moving a call across an Append would attach it to another element.
  body.Append("m:ConvertId")
      .Attribute("DestinationFormat", "OwaId")
      .Append("m:SourceIds")
      .Append("t:AlternateId")
      .Attribute("Format", "EwsId")
      .Attribute("Id", folder_id_)
      .Attribute("Mailbox", kPlaceholderMailbox);
  return true;
}

std::string eXmlConvertIdAck::ToString() const { return (format("email/%1%") % email).str(); }

// Without an m:AlternateId or its Mailbox attribute, email keeps its value, which is empty on a
// new object.
void eXmlConvertIdAck::ParseMessage(const eXmlNode& message) {
  if (const eXmlNode* alternate = message.First("m:AlternateId")) {
    if (const std::string* mailbox = alternate->Attr("Mailbox")) email = *mailbox;
  }
}

void eXmlSendEmail::WriteMailbox(eXmlElement& parent, const xEmail::eEmailBox& box) {
  eXmlElement& mailbox = parent.Append("t:Mailbox");
  if (!box.name.empty()) mailbox.Append("t:Name", box.name);
  mailbox.Append("t:EmailAddress", box.address);
}

// The EWS schema fixes the order of a message's children, so the steps here follow it: subject,
// body, attachments, extended properties, recipients, sender. Keep that order when adding an
// element.
bool eXmlSendEmail::WriteBody(eXmlElement& body) {
  eXmlElement& create = body.Append("m:CreateItem").Attribute("MessageDisposition",
                                                              "SendAndSaveCopy");
  // Goes with the SendAndSaveCopy disposition above: this is the folder that receives the copy.
  create.Append("m:SavedItemFolderId")
      .Append("t:DistinguishedFolderId")
      .Attribute("Id", "sentitems");
  eXmlElement& item = create.Append("m:Items").Append("t:Message");
  item.Append("t:Subject", message_.subject);
  item.Append("t:Body", std::move(message_.text))
      .Attribute("BodyType", message_.is_html ? "HTML" : "Text");
  // The list element is left out when there is nothing to put in it; the recipient lists below do
  // the same.
  if (!message_.attaches.empty()) {
    eXmlElement& list = item.Append("t:Attachments");
    for (xEmail::eInlineAttach& attach : message_.attaches) {
      eXmlElement& file = list.Append("t:FileAttachment");
      file.Append("t:Name", attach.name);
      file.Append("t:ContentId", attach.contentId);
      // Taken from the attachment's own size field, so it does not depend on the content that is
      // moved out below.
      file.Append("t:Size", std::to_string(attach.size));
      file.Append("t:IsInline", "true");
      file.Append("t:IsContactPhoto", "false");
      // The content (often megabytes of base64) moves into the document.
      file.Append("t:Content", std::move(attach.attach));
    }
  }
  // Extra mail headers travel as extended properties in the InternetHeaders property set: the
  // header's name goes into the field URI, its value into the sibling t:Value.
  for (const xEmail::eHeaderProperty& header : message_.header_properties) {
    eXmlElement& property = item.Append("t:ExtendedProperty");
    property.Append("t:ExtendedFieldURI")
        .Attribute("DistinguishedPropertySetId", "InternetHeaders")
        .Attribute("PropertyName", header.name)
        .Attribute("PropertyType", "String");
    property.Append("t:Value", header.value);
  }
  // The array order is the schema order. With two To boxes, no Cc and one Bcc, the item gets
  // t:ToRecipients with two mailboxes and t:BccRecipients with one, and no t:CcRecipients.
  const std::pair<const char*, const std::vector<xEmail::eEmailBox>*> lists[] = {
      {"t:ToRecipients", &message_.to},
      {"t:CcRecipients", &message_.cc},
      {"t:BccRecipients", &message_.bcc}};
  for (const auto& [name, boxes] : lists) {
    if (boxes->empty()) continue;
    eXmlElement& recipients = item.Append(name);
    for (const xEmail::eEmailBox& box : *boxes) WriteMailbox(recipients, box);
  }
  WriteMailbox(item.Append("t:From"), message_.from);
  return true;
}

}  // namespace xEmailEWS
