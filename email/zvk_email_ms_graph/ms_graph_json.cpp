#include "zvk_email_ms_graph/ms_graph_json.h"

#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>

#include "zvk_email_ms_graph/internal/internal/ms_graph_json_read.h"
#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace xEmailMSGraph {

eSet<int> g_jsonDepthMax("zvk_email_ms_graph_jsonDepthMax", 64);

namespace {

using nlohmann::json;
namespace rd = xJsonRead;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Thrown by the parse callback past the depth cap.
class eDepthError : public std::runtime_error {
 public:
  explicit eDepthError(int max)
      : std::runtime_error("JSON nested deeper than " + std::to_string(max) + " levels") {}
};

void ReportFailure(const char* function, int line, const std::string& text) {
  xConsole::WarningS(__FILE__, line, text);
  LogLine(__FILE__, function, line, text);
}

std::string ExceptionText(const std::exception& e) {
  return (format("nlohman exception: %1%") % e.what()).str();
}

const char* const kUndefined = "nlohman undefined exception";

xEmail::eEmailBox ReadBox(const json& holder) {
  // holder: {"emailAddress": {"name": ..., "address": ...}}
  xEmail::eEmailBox box;
  rd::Members(holder, false, [&](const std::string& name, const json& value) {
    if (name != "emailAddress") return;
    rd::Members(value, false, [&](const std::string& field, const json& text) {
      if (field == "address")
        box.address = rd::String(text);
      else if (field == "name")
        box.name = rd::String(text);
    });
  });
  return box;
}

bool HasEmailAddress(const json& holder) {
  return holder.is_object() && holder.contains("emailAddress");
}

// Boxes of a recipient list as one group with an empty name, or no group.
std::vector<xEmail::eEmailGroup> ReadRecipients(const json& list) {
  std::vector<xEmail::eEmailBox> boxes;
  rd::Elements(list, [&](const json& element) {
    if (HasEmailAddress(element)) boxes.push_back(ReadBox(element));
  });
  std::vector<xEmail::eEmailGroup> groups;
  if (!boxes.empty()) groups.emplace_back(std::string(), std::move(boxes));
  return groups;
}

json BoxJson(const xEmail::eEmailBox& box) {
  return json{{"emailAddress", json{{"address", box.address}, {"name", box.name}}}};
}

json BoxesJson(const std::vector<xEmail::eEmailBox>& boxes) {
  json list = json::array();
  for (const xEmail::eEmailBox& box : boxes) list.push_back(BoxJson(box));
  return list;
}

bool Digits(std::string_view text, size_t at, size_t count, int& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

bool ParseJson(std::string_view text, json& value, std::string* error) {
  try {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      throw std::runtime_error("byte-order mark before the JSON text");
    }
    // The library's lexer takes a NUL byte for the end of the input, so "1\0x"
    // would read as 1; JSON has no raw NUL anywhere (inside a string it must
    // be escaped).
    if (text.find('\0') != std::string_view::npos) {
      throw std::runtime_error("NUL byte in the JSON text");
    }
    const int max = g_jsonDepthMax.Value();
    json::parser_callback_t guard = [max](int depth, json::parse_event_t event, json&) {
      if ((event == json::parse_event_t::object_start ||
           event == json::parse_event_t::array_start) &&
          depth >= max) {
        throw eDepthError(max);
      }
      return true;
    };
    value = json::parse(text.begin(), text.end(), guard, true, false);
    return true;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = e.what();
  } catch (...) {
    if (error != nullptr) *error = "unknown failure";
  }
  value = json();
  return false;
}

bool WriteJson(const json& value, std::string& text) {
  try {
    text = value.dump(-1, ' ', false, json::error_handler_t::strict);
    return true;
  } catch (...) {
    text.clear();
    return false;
  }
}

// ---------------------------------------------------------------- reader

bool eJsonReader::Read(const std::string& text) { return ReadParsed(text, false); }

bool eJsonReader::ReadObject(const std::string& text) { return ReadParsed(text, true); }

bool eJsonReader::ReadParsed(const std::string& text, bool object_only) {
  static constexpr const char* kFunction = "xEmailMSGraph::eJsonReader::Read";
  decoded_ = false;
  try {
    if (!text.empty()) {
      json value;
      std::string why;
      if (!ParseJson(text, value, &why)) throw std::runtime_error(why);
      if (object_only && !value.is_object()) {
        throw std::runtime_error(std::string("answer is ") + value.type_name() + ", not an object");
      }
      Decode(value);
    } else if (object_only) {
      throw std::runtime_error("empty answer, not an object");
    }
    decoded_ = true;
    const bool valid = IsValid();
    LogLine(__FILE__, kFunction, __LINE__,
            (format("json read/valid = %1%(%2%)") % valid % TextForLog(ToString())).str());
    return valid;
  } catch (const std::exception& e) {
    ReportFailure(kFunction, __LINE__, ExceptionText(e));
  } catch (...) {
    ReportFailure(kFunction, __LINE__, kUndefined);
  }
  return false;
}

// ---------------------------------------------------------------- writer

std::string eJsonWriter::Write() {
  static constexpr const char* kFunction = "xEmailMSGraph::eJsonWriter::Write";
  try {
    json value;
    std::string text;
    if (Encode(value)) {
      // Throws on text that is not valid UTF-8; the catch below reports it.
      text = value.dump(-1, ' ', false, json::error_handler_t::strict);
    }
    LogLine(__FILE__, kFunction, __LINE__,
            (format("json write/valid = %1%(%2%)") % IsValid() % TextForLog(ToString())).str());
    return text;
  } catch (const std::exception& e) {
    ReportFailure(kFunction, __LINE__, ExceptionText(e));
  } catch (...) {
    ReportFailure(kFunction, __LINE__, kUndefined);
  }
  return std::string();
}

bool eJsonSend::Encode(json& value) {
  const xEmail::eEmailMessage& m = message_;
  json message = json::object();
  message["subject"] = m.subject;
  message["body"] = json{{"contentType", m.is_html ? "HTML" : "Text"}, {"content", m.text}};
  message["from"] = BoxJson(m.from);
  message["importance"] = m.priority == xEmail::PRIORITY_HIGH  ? "High"
                          : m.priority == xEmail::PRIORITY_LOW ? "Low"
                                                               : "Normal";
  if (!m.to.empty()) message["toRecipients"] = BoxesJson(m.to);
  if (!m.cc.empty()) message["ccRecipients"] = BoxesJson(m.cc);
  if (!m.bcc.empty()) message["bccRecipients"] = BoxesJson(m.bcc);
  if (!m.header_properties.empty()) {
    json headers = json::array();
    for (const xEmail::eHeaderProperty& p : m.header_properties) {
      headers.push_back(json{{"name", p.name}, {"value", p.value}});
    }
    message["internetMessageHeaders"] = std::move(headers);
  }
  message["hasAttachments"] = m.attaches.empty() ? "false" : "true";
  if (!m.attaches.empty()) {
    json attachments = json::array();
    for (const xEmail::eInlineAttach& a : m.attaches) {
      attachments.push_back(json{{"@odata.type", "#microsoft.graph.fileAttachment"},
                                 {"contentBytes", a.attach},
                                 {"contentId", a.contentId},
                                 {"contentType", "image/png"},
                                 {"isInline", "true"},
                                 {"name", a.name},
                                 {"size", static_cast<uint64_t>(a.size)}});
    }
    message["attachments"] = std::move(attachments);
  }
  value = json::object();
  value["saveToSentItems"] = "true";
  value["message"] = std::move(message);
  return true;
}

// ---------------------------------------------------------------- readers

void eJsonFoldersAck::Decode(const json& value) {
  rd::Members(value, false, [&](const std::string& name, const json& member) {
    if (name == "value") {
      rd::Elements(member, [&](const json& element) {
        if (!element.is_object()) return;
        const auto id = element.find("id");
        if (id == element.end()) return;
        std::string folder_id = rd::String(*id);
        if (!xEmail::AcceptFolderName(folder_id, "graph")) return;  // logged
        folders.push_back(std::make_shared<xEmail::eFolder>(std::move(folder_id), 0));
      });
    } else if (name == "@odata.nextLink") {
      next_link = rd::String(member);
    }
  });
}

std::string eJsonFoldersAck::ToString() const {
  std::string list = "size/" + std::to_string(folders.size());
  if (!folders.empty()) {
    list += ", items/(";
    for (size_t i = 0; i < folders.size(); ++i) {
      if (i > 0) list += ", ";
      list += folders[i]->ToString();
    }
    list += ')';
  }
  return (format("folders/%1%, next_link/%2%") % list % next_link).str();
}

void eJsonSearchAck::Decode(const json& value) {
  rd::Members(value, false, [&](const std::string& name, const json& member) {
    if (name == "value") {
      rd::Elements(member, [&](const json& element) {
        if (!element.is_object()) return;
        const auto id = element.find("id");
        if (id == element.end()) return;
        email_descs.emplace_back(rd::String(*id), 0);
      });
    } else if (name == "@odata.nextLink") {
      next_link = rd::String(member);
    }
  });
}

void eJsonGetEmailAck::Decode(const json& value) {
  rd::Members(value, true, [&](const std::string& name, const json& member) {
    if (name == "id") {
      email_id = rd::String(member);
    } else if (name == "subject") {
      email_header.subject = rd::String(member);
    } else if (name == "internetMessageId") {
      email_header.message_id = rd::String(member);
    } else if (name == "createdDateTime") {
      email_header.origDate = ParseGraphTime(rd::String(member));
    } else if (name == "from") {
      email_header.from.clear();
      if (HasEmailAddress(member)) email_header.from.push_back(ReadBox(member));
    } else if (name == "toRecipients") {
      email_header.to = ReadRecipients(member);
    } else if (name == "ccRecipients") {
      email_header.cc = ReadRecipients(member);
    } else if (name == "bccRecipients") {
      email_header.bcc = ReadRecipients(member);
    } else if (name == "body") {
      rd::Members(member, false, [&](const std::string& field, const json& content) {
        if (field == "content") email_content = rd::String(content);
      });
    }
    // "replyTo" is recognised and not used.
  });
}

std::string eJsonGetEmailAck::ToString() const {
  return (format("email_id/%1%, email_header/%2%, email_content/%3%") % email_id %
          email_header.ToString() % email_content)
      .str();
}

void eJsonGetTokenAck::Decode(const json& value) {
  rd::Members(value, false, [&](const std::string& name, const json& member) {
    if (name == "@odata.context")
      odata_context = rd::String(member);
    else if (name == "token_type")
      token_type = rd::String(member);
    else if (name == "scope")
      scopes = rd::String(member);
    else if (name == "access_token")
      access_token = rd::String(member);
    else if (name == "refresh_token")
      refresh_token = rd::String(member);
    else if (name == "expires_in")
      expires_in = rd::Unsigned(member, std::numeric_limits<uint64_t>::max());
  });
}

bool eJsonGetTokenAck::IsValid() const {
  return !token_type.empty() && !scopes.empty() && !access_token.empty() &&
         !refresh_token.empty() && expires_in != 0;
}

std::string eJsonGetTokenAck::ToString() const {
  return (format("token_type/%1%, scopes/%2%, expires_in/%3%, access_token/%4%, "
                 "refresh_token/%5%") %
          token_type % scopes % expires_in % Mask(access_token.size()) % Mask(refresh_token.size()))
      .str();
}

void eJsonGetUserAck::Decode(const json& value) {
  rd::Members(value, false, [&](const std::string& name, const json& member) {
    if (name == "userPrincipalName") userPrincipalName = rd::String(member);
  });
}

std::string eJsonGetUserAck::ToString() const {
  return (format("userPrincipalName/%1%") % userPrincipalName).str();
}

void eJsonGetContactsListAck::Decode(const json& value) {
  rd::Members(value, true, [&](const std::string& name, const json& member) {
    if (name == "value") {
      rd::Elements(member, [&](const json& element) {
        xEmail::eContact contact;
        rd::Members(element, false, [&](const std::string& field, const json& data) {
          if (field == "displayName") {
            contact.display_name = rd::String(data);
          } else if (field == "emailAddresses") {
            rd::Elements(data, [&](const json& address) {
              if (!address.is_object()) return;
              xEmail::eEmailBox box;
              rd::Members(address, false, [&](const std::string& key, const json& text) {
                // Every member of an address must be a string.
                const std::string s = rd::String(text);
                if (key == "name")
                  box.name = s;
                else if (key == "address")
                  box.address = s;
              });
              contact.addresses.push_back(std::move(box));
            });
          } else if (field == "mobilePhone") {
            contact.phone_numbers.emplace_back(std::string(), rd::String(data));
          }
        });
        contacts.push_back(std::move(contact));
      });
    } else if (name == "@odata.nextLink") {
      next_link = rd::String(member);
    }
  });
}

std::string eJsonGetContactsListAck::ToString() const {
  return (format("contacts/%1%, next_link/%2%") % xEmail::ListText(contacts) % next_link).str();
}

int64_t ParseGraphTime(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
      t[16] != ':' || t[19] != 'Z') {
    return 0;
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(t, 0, 4, year) || !Digits(t, 5, 2, month) || !Digits(t, 8, 2, day) ||
      !Digits(t, 11, 2, hour) || !Digits(t, 14, 2, minute) || !Digits(t, 17, 2, second)) {
    return 0;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 60) {
    return 0;
  }
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

}  // namespace xEmailMSGraph
