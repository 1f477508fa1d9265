// The JSON layer of the Microsoft Graph mail service: strict readers of the
// Graph and token-endpoint answers, and the writer of the sendMail body, over
// nlohmann-json.
//
// A reader is created empty for one answer, filled by `Read` and copied from:
//
//   xEmailMSGraph::eJsonFoldersAck ack;
//   if (ack.Read(body)) folders = ack.folders;   // false: keep nothing
//
// Reading is strict: the text must be exactly one JSON value (white space
// around it only, no byte-order mark, no comments), nested at most
// "zvk_email_ms_graph_jsonDepthMax" (64) levels deep; a member that is read
// as a string must be a string (null is not), a number must be a number.
// Members are visited in ascending byte order of their names; absent members
// keep their empty values, unknown ones are ignored. A failure is caught,
// reported as a console warning and a Graph log line ("nlohman exception:
// <what>" or "nlohman undefined exception"), and `Read` returns false; what
// the reader had filled before the failure stays in it.
//
// Writing is compact: no blanks or line breaks, every object's members in
// ascending byte order of their names, strings as UTF-8 with only the
// characters that JSON requires escaped; text that is not valid UTF-8 fails
// the writing (an empty text).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "zvk_email_base/email_folder.h"
#include "zvk_email_base/email_model.h"
#include "zvk_base/set.h"

namespace xEmailMSGraph {

// "zvk_email_ms_graph_jsonDepthMax" (64): the deepest nesting of arrays and
// objects that a reader accepts.
extern eSet<int> g_jsonDepthMax;

// Parses `text` strictly into `value`. False, with the reason in `error` when
// given, for anything that is not exactly one JSON value within the depth
// cap (an empty text included). Never throws.
[[nodiscard]] bool ParseJson(std::string_view text, nlohmann::json& value,
                             std::string* error = nullptr);

// The compact sorted text of `value`. False (text empty) when a string in it
// is not valid UTF-8. Never throws.
[[nodiscard]] bool WriteJson(const nlohmann::json& value, std::string& text);

class eJson {
 public:
  virtual ~eJson() = default;
  // Whether the object holds what its kind needs.
  virtual bool IsValid() const = 0;
  // The log text.
  virtual std::string ToString() const = 0;
};

class eJsonReader : public eJson {
 public:
  // Fills the object from a parsed value; throws on a member of the wrong
  // type (the failure ends the reading).
  virtual void Decode(const nlohmann::json& value) = 0;

  // An empty text is not parsed and leaves the object as it is; otherwise
  // the text is parsed and decoded. False on any failure, else IsValid.
  [[nodiscard]] bool Read(const std::string& text);
  // Read for an answer that must carry an object: also false, with a
  // warning, for an empty text and for a top level that is not an object.
  [[nodiscard]] bool ReadObject(const std::string& text);
  // Whether the last Read or ReadObject got through parsing and Decode (its
  // result may still be false when the object is not valid).
  bool Decoded() const { return decoded_; }

 private:
  [[nodiscard]] bool ReadParsed(const std::string& text, bool object_only);

  bool decoded_ = false;
};

class eJsonWriter : public eJson {
 public:
  // Fills `value` (null on entry); false when it cannot.
  virtual bool Encode(nlohmann::json& value) = 0;
  // The JSON text, or an empty text when it cannot be built.
  std::string Write();
};

// The body of a sendMail request.
class eJsonSend : public eJsonWriter {
 public:
  explicit eJsonSend(const xEmail::eEmailMessage& message) : message_(message) {}

  bool Encode(nlohmann::json& value) override;
  bool IsValid() const override { return message_.IsValid(); }
  std::string ToString() const override { return message_.ToString(); }

 private:
  xEmail::eEmailMessage message_;
};

// A page of the folder list: each "value" element with an "id" is one
// folder named by that id.
class eJsonFoldersAck : public eJsonReader {
 public:
  void Decode(const nlohmann::json& value) override;
  bool IsValid() const override { return !folders.empty(); }
  // "folders/%1%, next_link/%2%"
  std::string ToString() const override;

  xEmail::eFolders folders;
  std::string next_link;
};

// A page of search hits: each "value" element with an "id" is one hit.
class eJsonSearchAck : public eJsonReader {
 public:
  void Decode(const nlohmann::json& value) override;
  bool IsValid() const override { return true; }
  std::string ToString() const override { return std::string(); }

  std::vector<xEmail::eEmailDesc> email_descs;
  std::string next_link;
};

// One message: its header fields and its body content.
class eJsonGetEmailAck : public eJsonReader {
 public:
  void Decode(const nlohmann::json& value) override;
  bool IsValid() const override { return true; }
  // "email_id/%1%, email_header/%2%, email_content/%3%"
  std::string ToString() const override;

  std::string email_id;
  xEmail::eEmailHeader email_header;
  std::string email_content;
};

// The answer of the token endpoint (code exchange and refresh alike).
class eJsonGetTokenAck : public eJsonReader {
 public:
  void Decode(const nlohmann::json& value) override;
  bool IsValid() const override;
  // "token_type/%1%, scopes/%2%, expires_in/%3%, access_token/%4%,
  // refresh_token/%5%" with both tokens masked.
  std::string ToString() const override;

  std::string odata_context;
  std::string token_type;
  std::string scopes;
  std::string access_token;
  std::string refresh_token;
  uint64_t expires_in = 0;
};

class eJsonRefreshTokenAck : public eJsonGetTokenAck {};

// The signed-in user.
class eJsonGetUserAck : public eJsonReader {
 public:
  void Decode(const nlohmann::json& value) override;
  bool IsValid() const override { return !userPrincipalName.empty(); }
  // "userPrincipalName/%1%"
  std::string ToString() const override;

  std::string userPrincipalName;
};

// A page of contacts.
class eJsonGetContactsListAck : public eJsonReader {
 public:
  void Decode(const nlohmann::json& value) override;
  bool IsValid() const override { return true; }
  // "contacts/%1%, next_link/%2%"
  std::string ToString() const override;

  std::vector<xEmail::eContact> contacts;
  std::string next_link;
};

// Seconds since 1970 UTC of a "YYYY-MM-DDTHH:MM:SSZ" text; 0 for a text
// of any other form or an impossible date.
int64_t ParseGraphTime(std::string_view text);

}  // namespace xEmailMSGraph
