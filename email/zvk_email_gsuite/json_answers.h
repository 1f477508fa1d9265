// The answer classes of the Gmail service: what the OAuth2 token and token
// information endpoints, the Gmail labels, search and message resources and
// the People connections answer, read into the mail model.
//
// Each class reads one answer body (eJsonFromServer::Parse); a message of
// gsuite_msgs.h copies the fields only when Parse returns true:
//
//   xEmailGSuite::eJsonGetEmailAck ack;
//   if (ack.Parse(body) && ack.HeaderRead()) Use(ack.header, ack.body_text);
//
// Addresses in header values are split by a parser that knows quoted display
// names ("Doe, John" <j@x>), angle brackets and comments, so a comma inside a
// name never splits an address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zvk_email_base/email_folder.h"
#include "zvk_email_base/email_model.h"
#include "zvk_email_gsuite/internal/json.h"

namespace xEmailGSuite {

// The answer of a token exchange or refresh: "access_token" and
// "expires_in" are required, "refresh_token" is optional.
class eJsonTokenRefreshAck : public eJsonFromServer {
 public:
  void FromJson(const nlohmann::json& value) override;

  std::string access_token;
  uint64_t expires_in = 0;  // lifetime in seconds
  std::string refresh_token;
};

// The answer of the token information endpoint: the account's address and
// the granted scopes (separated by blanks); valid only with both.
class eJsonTokenInfoAck : public eJsonFromServer {
 public:
  bool IsValid() const override { return !email.empty() && !scope.empty(); }
  // "email/%1% scopes/%2%"
  std::string ToString() const override;
  void FromJson(const nlohmann::json& value) override;

  std::string email;
  std::string scope;
};

// The labels of the mailbox as folders named by label id (a "/" in an id
// nests folders).
class eJsonFoldersAck : public eJsonFromServer {
 public:
  void FromJson(const nlohmann::json& value) override;
  // The folder flags of the label `id`: noinferiors, noselect and
  // hasnochildren, and one more by id: SPAM junk, TRASH trash, IMPORTANT
  // important, SENT sent, DRAFT drafts, STARRED marked, any other unmarked.
  static xEmail::eFolderFlags FlagsOfLabel(const std::string& id);

  xEmail::eFolders folders;
};

// One page of a message search: the ids of its messages and the token of
// the next page (empty on the last page).
class eJsonGetEmailDescsAck : public eJsonFromServer {
 public:
  void FromJson(const nlohmann::json& value) override;

  std::vector<xEmail::eEmailDesc> descs;
  std::string next_page_token;
};

// The header of a message (metadata format): subject, addresses, ids and the
// date, from "payload"."headers" and "internalDate".
class eJsonGetEmailHeaderAck : public eJsonFromServer {
 public:
  void FromJson(const nlohmann::json& value) override;
  // Reads the header part of a message resource into `header`; throws like
  // FromJson.
  static void ReadHeader(const nlohmann::json& value, xEmail::eEmailHeader& header);

  xEmail::eEmailHeader header;
};

// A whole message (full format): its header as above, read on its own, and
// its body text: the first HTML part with content in depth-first order, or
// else the last other text part with content. Text parts with a file name
// are attachments and never the body.
class eJsonGetEmailAck : public eJsonFromServer {
 public:
  // Reads the header (a misfit there is logged and noted in HeaderRead) and
  // then the part tree under "payload" (a misfit there throws).
  void FromJson(const nlohmann::json& value) override;
  // Walks `part` depth first; true when an HTML body was found. Deeper than
  // "zvk_email_gsuite_partsDepthMax" levels the walk fails.
  bool ParsePart(const nlohmann::json& part, int depth = 1);
  // Reads the body of the text part `part` of type `mime_type`: false for a
  // size of 0 (the body text is kept), else the decoded "data" becomes the
  // body text and the result says whether the part is HTML.
  bool ReadBody(const nlohmann::json& part, const std::string& mime_type);
  // True when the header part of the last FromJson was read whole.
  bool HeaderRead() const { return header_read_; }
  // Parse, taking the answer's text over (it is left empty): the base64url
  // "data" values are decoded out of the text first and the text shrunk to
  // what is left, before the tree is built. So a message answer is held
  // once as text and once decoded at the most, never again inside the
  // parsed tree or in the decoder's queue.
  bool ParseTaking(std::string& text);

  xEmail::eEmailHeader header;
  std::string body_text;

 private:
  bool header_read_ = false;
  // The "data" values decoded ahead of the parse; the tree names each by a
  // text of a zero byte and its index here.
  std::vector<std::string> decoded_;
  // Inside ParseTaking: the names of decoded_ entries are read as such.
  bool decoding_ahead_ = false;
};

// Decodes every base64url "data" value of a JSON text that is at least 16
// characters long and written without escapes into `decoded` and puts the
// name of its entry there in its place ("\u0000" and the index), shifting the
// rest of the text down; a "data" value of the text that itself begins with
// "\u0000" has that escape changed to "\u0001", so that it never reads as
// such a name (the decoder skips either character). The text stays JSON of
// the same structure; linear in its length, no allocation beyond the
// decoded bytes.
void DecodeDataValues(std::string& text, std::vector<std::string>& decoded);

// The connections of the signed-in user as contacts: display name, mail
// addresses and phone numbers, in the order the answer gives them.
class eJsonGetContactsList : public eJsonFromServer {
 public:
  void FromJson(const nlohmann::json& value) override;
  static void ParseNames(const nlohmann::json& names, xEmail::eContact& contact);
  static void ParsePhoneNumbers(const nlohmann::json& numbers, xEmail::eContact& contact);
  static void ParseEmailAddresses(const nlohmann::json& addresses, xEmail::eContact& contact);

  std::vector<xEmail::eContact> contacts;
  // "nextPageToken": the next page of connections, empty on the last.
  std::string next_page_token;
};

// The addresses of a header value such as "Ann <a@x>, \"Doe, John\" <j@x>,
// b@y": one box per address, the display name unquoted; an entry without
// angle brackets is the address with an empty name; empty entries are
// skipped.
std::vector<xEmail::eEmailBox> ParseAddressList(std::string_view value);
// The message ids of a References or In-Reply-To value, split at commas and
// blanks.
std::vector<std::string> ParseIdList(std::string_view value);

}  // namespace xEmailGSuite
