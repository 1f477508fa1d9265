// The EWS request and answer objects of receiving:
//   eXmlFolderInfo / eXmlFolderInfoAck       deep FindFolder of one display name:
//                                            the first folder's id and total count
//   eXmlGetFolder / eXmlFolderInfoAck        GetFolder of a distinguished id or a
//                                            FolderId: the same two
//   eXmlSearch / eXmlSearchAck               FindItem with an Exchange query string
//                                            (received-date window, body phrase)
//   eXmlGetEmail / eXmlGetEmailAck           GetItem of one message's MIME text,
//                                            read by the framework's MIME decoder
//   eXmlEmailMarkAsRead                      UpdateItem that sets message:IsRead
//   eXmlGetContactList / ...Ack              FindItem in "contacts", one page
// Each request object appends its operation under "soap:Body" (ews_xml.h);
// each answer object reads the first response message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvk_email_base/email_model.h"
#include "zvk_email_ews/ews_xml.h"
#include "zvk_email_base/search_filter.h"

namespace xEmailEWS {

// "zvk_email_ews_mimeMaxSize" (bytes of base64 MIME text read from one
// GetItem answer, 48 MiB): a larger message is not decoded.
extern eSet<int> g_mimeMaxSize;

class eXmlFolderInfo : public eXmlToServer {
 public:
  explicit eXmlFolderInfo(std::string display_name) : display_name_(std::move(display_name)) {}
  bool IsValid() const override { return !display_name_.empty(); }
  // "folderName/%1%"
  std::string ToString() const override;
  [[nodiscard]] bool WriteBody(eXmlElement& body) override;

 private:
  std::string display_name_;
};

// GetFolder of one folder named by a distinguished id or a FolderId; its
// answer is read by eXmlFolderInfoAck.
class eXmlGetFolder : public eXmlToServer {
 public:
  explicit eXmlGetFolder(std::string folder) : folder_(std::move(folder)) {}
  bool IsValid() const override { return !folder_.empty(); }
  // "folderId/%1%"
  std::string ToString() const override;
  [[nodiscard]] bool WriteBody(eXmlElement& body) override;

 private:
  std::string folder_;
};

// The first folder of a FindFolder answer ("m:RootFolder" > "t:Folders") or
// of a GetFolder answer ("m:Folders").
class eXmlFolderInfoAck : public eXmlFromServer {
 public:
  // "folderId/%1%"
  std::string ToString() const override;
  void ParseMessage(const eXmlNode& message) override;

  std::string folder_id;
  uint64_t total_count = 0;
};

class eXmlSearch : public eXmlToServer {
 public:
  eXmlSearch(std::string parent_folder, const xEmail::eSearchRange& range,
             const xEmail::eSearchFilter& filter);
  bool IsValid() const override { return range_.IsValid() || filter_.IsSet(); }
  // "parentFolder/%1% searchRange/\n\r%2% searchFilter/\n\r%3%"
  std::string ToString() const override;
  // False (nothing written) without a parent folder.
  [[nodiscard]] bool WriteBody(eXmlElement& body) override;

  // The Exchange query string of the range's dates and the filter's body:
  // "Received:A..B", "Received:>A" or "Received:<B" (UTC, "%FT%TZ"), then
  // body:"text" as one phrase with '"' and '\' escaped, joined by " AND ".
  static std::string QueryString(const xEmail::eSearchRange& range,
                                 const xEmail::eSearchFilter& filter);

 private:
  std::string parent_folder_;
  xEmail::eSearchRange range_;
  xEmail::eSearchFilter filter_;
};

class eXmlSearchAck : public eXmlFromServer {
 public:
  std::string ToString() const override { return std::string(); }
  void ParseMessage(const eXmlNode& message) override;

  std::vector<xEmail::eEmailDesc> items;
};

class eXmlGetEmail : public eXmlToServer {
 public:
  explicit eXmlGetEmail(std::string email_id) : email_id_(std::move(email_id)) {}
  bool IsValid() const override { return !email_id_.empty(); }
  // "emailId/%1%"
  std::string ToString() const override;
  [[nodiscard]] bool WriteBody(eXmlElement& body) override;

 private:
  std::string email_id_;
};

class eXmlGetEmailAck : public eXmlFromServer {
 public:
  // Level above 1 and an item id read with a MIME text that decodes.
  bool IsSucceeded() const override { return level > 1 && !email_id.empty(); }
  // "emailId/%1%"
  std::string ToString() const override;
  void ParseMessage(const eXmlNode& message) override;

  std::string email_id;
  xEmail::eEmailHeader header;
  std::string content;
};

class eXmlEmailMarkAsRead : public eXmlToServer {
 public:
  explicit eXmlEmailMarkAsRead(std::string email_id) : email_id_(std::move(email_id)) {}
  bool IsValid() const override { return true; }
  std::string ToString() const override { return std::string(); }
  [[nodiscard]] bool WriteBody(eXmlElement& body) override;

 private:
  std::string email_id_;
};

class eXmlGetContactList : public eXmlToServer {
 public:
  // The page that starts at `offset` contacts into the folder.
  explicit eXmlGetContactList(uint32_t offset = 0) : offset_(offset) {}
  bool IsValid() const override { return true; }
  std::string ToString() const override { return std::string(); }
  [[nodiscard]] bool WriteBody(eXmlElement& body) override;

 private:
  uint32_t offset_;
};

class eXmlGetContactListAck : public eXmlFromServer {
 public:
  std::string ToString() const override { return std::string(); }
  void ParseMessage(const eXmlNode& message) override;
  static xEmail::eContact ParseContact(const eXmlNode& contact);

  std::vector<xEmail::eContact> contacts;
  // Paging of the answer: where the next page starts and whether this page
  // holds the folder's last contact (true also when the answer does not say).
  uint32_t next_offset = 0;
  bool last_page = true;
};

}  // namespace xEmailEWS
