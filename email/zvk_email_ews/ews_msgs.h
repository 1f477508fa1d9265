// The EWS request and answer objects of the sign-in check and of sending:
//   eXmlFolders / eXmlFoldersAck       FindFolder (shallow) and its folder list
//   eXmlConvertId / eXmlConvertIdAck   ConvertId of a folder id and the mailbox
//                                      the server names for it
//   eXmlSendEmail                      CreateItem that sends a message and
//                                      keeps a copy in "sentitems"
// Each request object appends its operation under "soap:Body" (ews_xml.h);
// each answer object reads the first response message.
#pragma once

#include <string>

#include "zvk_email_base/email_folder.h"
#include "zvk_email_base/email_model.h"
#include "zvk_email_ews/ews_xml.h"

namespace xEmailEWS {

class eXmlFolders : public eXmlToServer {
 public:
  // An empty text asks for the children of "msgfolderroot".
  explicit eXmlFolders(const std::string& parent_folder);
  bool IsValid() const override { return !parent_folder_.empty(); }
  // "folderId/%1%"
  std::string ToString() const override;
  [[nodiscard]] bool WriteBody(eXmlElement& body) override;

 private:
  std::string parent_folder_;
};

class eXmlFoldersAck : public eXmlFromServer {
 public:
  std::string ToString() const override { return std::string(); }
  void ParseMessage(const eXmlNode& message) override;
  // One "t:Folder" element: its FolderId as the name, flags from the
  // display name.
  static std::shared_ptr<xEmail::eFolder> ParseFolder(const eXmlNode& folder);
  // haschildren, plus the special-use flag a display name stands for.
  static xEmail::eFolderFlags FlagsOfDisplayName(const std::string& display_name);

  xEmail::eFolders folders;
};

class eXmlConvertId : public eXmlToServer {
 public:
  // The address written as the request's Mailbox: a fixed placeholder; the
  // server names the real owner in its answer.
  static constexpr const char* kPlaceholderMailbox = "mailbox@ews.invalid";

  explicit eXmlConvertId(std::string folder_id) : folder_id_(std::move(folder_id)) {}
  bool IsValid() const override { return !folder_id_.empty(); }
  // "folderId_/%1%"
  std::string ToString() const override;
  [[nodiscard]] bool WriteBody(eXmlElement& body) override;

 private:
  std::string folder_id_;
};

class eXmlConvertIdAck : public eXmlFromServer {
 public:
  // "email/%1%"
  std::string ToString() const override;
  void ParseMessage(const eXmlNode& message) override;

  std::string email;
};

class eXmlSendEmail : public eXmlToServer {
 public:
  explicit eXmlSendEmail(xEmail::eEmailMessage message) : message_(std::move(message)) {}
  bool IsValid() const override { return message_.IsValid(); }
  std::string ToString() const override { return message_.ToString(); }
  // Always true. The body text and the attachment contents move into the
  // document: an object is written once.
  [[nodiscard]] bool WriteBody(eXmlElement& body) override;
  // "t:Mailbox" with "t:Name" (only when the name is set) and
  // "t:EmailAddress" under `parent`.
  static void WriteMailbox(eXmlElement& parent, const xEmail::eEmailBox& box);

 private:
  xEmail::eEmailMessage message_;
};

}  // namespace xEmailEWS
