#include "zvk_email_gsuite/json_answers.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_base/format.h"

namespace xEmailGSuite {

namespace {

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A display name without its surrounding quotes and with its backslash
// escapes resolved.
std::string Unquote(std::string_view name) {
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
  std::string out;
  name = name.substr(1, name.size() - 2);
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 1 < name.size()) ++i;
    out.push_back(name[i]);
  }
  return out;
}

// The position of `wanted` in `text` outside quoted strings and comments,
// or npos.
size_t FindOutsideQuotes(std::string_view text, char wanted) {
  bool quoted = false;
  int comment = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && (quoted || comment > 0)) {
      ++i;
      continue;
    }
    if (quoted) {
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '"' && comment == 0) {
      quoted = true;
    } else if (c == '(') {
      ++comment;
    } else if (c == ')' && comment > 0) {
      --comment;
    } else if (c == wanted && comment == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

xEmail::eEmailBox BoxOf(std::string_view entry) {
  xEmail::eEmailBox box;
  const size_t open = FindOutsideQuotes(entry, '<');
  if (open == std::string_view::npos) {
    box.address = std::string(entry);
    return box;
  }
  box.name = Unquote(Trim(entry.substr(0, open)));
  std::string_view rest = entry.substr(open + 1);
  const size_t close = rest.find('>');
  if (close != std::string_view::npos) rest = rest.substr(0, close);
  box.address = std::string(Trim(rest));
  return box;
}

// "internalDate": milliseconds since 1970 as a decimal text, read as seconds.
int64_t DateOf(const nlohmann::json& value) {
  const std::string text = JsonString(value);
  if (text.empty() || text.size() > 19 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    JsonFail(value, "internalDate must be a decimal number of milliseconds");
  }
  const int64_t milliseconds = std::stoll(text);  // 19 digits always fit
  return milliseconds / 1000;
}

// "formattedType", else "type", else empty.
std::string LabelOf(const nlohmann::json& entry) {
  if (const nlohmann::json* formatted = JsonFind(entry, "formattedType")) {
    return JsonString(*formatted);
  }
  if (const nlohmann::json* type = JsonFind(entry, "type")) return JsonString(*type);
  return {};
}

// The value of a base64url character, or -1.
int Base64UrlValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// True when `text` is base64url alone, "=" padding only at its end.
bool IsBase64Url(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  for (const char c : text) {
    if (Base64UrlValue(c) < 0) return false;
  }
  return true;
}

// The bytes of a text that IsBase64Url accepts, as xCrypt::Base64UrlDecode
// gives them (padding skipped, a lone last character and unused bits
// dropped), decoded straight into their string.
std::string DecodeBase64Url(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  out.resize(text.size() / 4 * 3 + (text.size() % 4 > 1 ? text.size() % 4 - 1 : 0));
  size_t w = 0;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    bits = (bits << 6) | static_cast<uint32_t>(Base64UrlValue(c));
    if (++count == 4) {
      out[w++] = static_cast<char>(bits >> 16);
      out[w++] = static_cast<char>(bits >> 8);
      out[w++] = static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  if (count == 2) {
    out[w++] = static_cast<char>(bits >> 4);
  } else if (count == 3) {
    out[w++] = static_cast<char>(bits >> 10);
    out[w++] = static_cast<char>(bits >> 2);
  }
  out.resize(w);
  return out;
}

// The end of the JSON string whose opening quote is at `open`: the position
// of its closing quote, or npos.
size_t StringEnd(const std::string& text, size_t open) {
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i;
    }
  }
  return std::string::npos;
}

bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr size_t kDecodedAheadMin = 16;
constexpr std::string_view kZeroEscape = "\\u0000";

}  // namespace

void DecodeDataValues(std::string& text, std::vector<std::string>& decoded) {
  // Copies the text down over itself (w <= r at every step); a decoded value
  // is read from where it still lies, before its name is written below it.
  size_t w = 0;
  size_t r = 0;
  const auto copy = [&](size_t end) {
    if (w != r) std::memmove(&text[w], &text[r], end - r);
    w += end - r;
    r = end;
  };
  while (r < text.size()) {
    const size_t open = text.find('"', r);
    if (open == std::string::npos) break;
    const size_t close = StringEnd(text, open);
    if (close == std::string::npos) break;  // no JSON; the parser says so
    const bool data_key = close - open == 5 && text.compare(open + 1, 4, "data") == 0;
    size_t colon = close + 1;
    while (colon < text.size() && IsJsonBlank(text[colon])) ++colon;
    if (!data_key || colon >= text.size() || text[colon] != ':') {
      copy(close + 1);
      continue;
    }
    size_t value = colon + 1;
    while (value < text.size() && IsJsonBlank(text[value])) ++value;
    if (value >= text.size() || text[value] != '"') {
      copy(value);
      continue;
    }
    const size_t value_end = StringEnd(text, value);
    if (value_end == std::string::npos) break;
    const std::string_view inner(text.data() + value + 1, value_end - value - 1);
    if (inner.size() >= kDecodedAheadMin && IsBase64Url(inner)) {
      copy(value);
      decoded.push_back(DecodeBase64Url(inner));
      const std::string name =
          "\"" + std::string(kZeroEscape) + std::to_string(decoded.size() - 1) + "\"";
      std::memcpy(&text[w], name.data(), name.size());  // shorter than the value
      w += name.size();
      r = value_end + 1;
      continue;
    }
    if (inner.substr(0, kZeroEscape.size()) == kZeroEscape) text[value + kZeroEscape.size()] = '1';
    copy(value_end + 1);
  }
  copy(text.size());
  text.resize(w);
}

// ---------------------------------------------------------------- addresses

std::vector<xEmail::eEmailBox> ParseAddressList(std::string_view value) {
  std::vector<xEmail::eEmailBox> boxes;
  while (!value.empty()) {
    // A comma ends an address only outside quotes, comments and brackets.
    size_t end = 0;
    bool quoted = false;
    bool bracket = false;
    int comment = 0;
    for (; end < value.size(); ++end) {
      const char c = value[end];
      if (c == '\\' && (quoted || comment > 0)) {
        ++end;
        if (end >= value.size()) break;
        continue;
      }
      if (quoted) {
        if (c == '"') quoted = false;
      } else if (comment > 0) {
        if (c == '(') ++comment;
        if (c == ')') --comment;
      } else if (bracket) {
        if (c == '>') bracket = false;
      } else if (c == '"') {
        quoted = true;
      } else if (c == '(') {
        comment = 1;
      } else if (c == '<') {
        bracket = true;
      } else if (c == ',') {
        break;
      }
    }
    end = std::min(end, value.size());
    const std::string_view entry = Trim(value.substr(0, end));
    value.remove_prefix(std::min(end + 1, value.size()));
    if (entry.empty()) continue;
    xEmail::eEmailBox box = BoxOf(entry);
    if (!box.address.empty() || !box.name.empty()) boxes.push_back(std::move(box));
  }
  return boxes;
}

std::vector<std::string> ParseIdList(std::string_view value) {
  std::vector<std::string> ids;
  size_t start = 0;
  for (size_t i = 0; i <= value.size(); ++i) {
    const bool split = i == value.size() || value[i] == ',' || value[i] == ' ' ||
                       value[i] == '\t' || value[i] == '\r' || value[i] == '\n';
    if (!split) continue;
    if (i > start) ids.emplace_back(value.substr(start, i - start));
    start = i + 1;
  }
  return ids;
}

// ---------------------------------------------------------------- tokens

void eJsonTokenRefreshAck::FromJson(const nlohmann::json& value) {
  access_token = JsonString(JsonAt(value, "access_token"));
  expires_in = JsonNumber(JsonAt(value, "expires_in"));
  if (const nlohmann::json* refresh = JsonFind(value, "refresh_token")) {
    refresh_token = JsonString(*refresh);
  }
}

std::string eJsonTokenInfoAck::ToString() const {
  return format("email/%1% scopes/%2%") % email % scope;
}

void eJsonTokenInfoAck::FromJson(const nlohmann::json& value) {
  if (const nlohmann::json* found = JsonFind(value, "email")) email = JsonString(*found);
  if (const nlohmann::json* found = JsonFind(value, "scope")) scope = JsonString(*found);
}

// ---------------------------------------------------------------- labels

xEmail::eFolderFlags eJsonFoldersAck::FlagsOfLabel(const std::string& id) {
  namespace f = xEmail::xFolderFlag;
  uint32_t masks = f::noinferiors | f::noselect | f::hasnochildren;
  if (id == "SPAM") {
    masks |= f::junk;
  } else if (id == "TRASH") {
    masks |= f::trash;
  } else if (id == "IMPORTANT") {
    masks |= f::important;
  } else if (id == "SENT") {
    masks |= f::sent;
  } else if (id == "DRAFT") {
    masks |= f::drafts;
  } else if (id == "STARRED") {
    masks |= f::marked;
  } else {
    masks |= f::unmarked;
  }
  return xEmail::WidenFlags(masks);
}

void eJsonFoldersAck::FromJson(const nlohmann::json& value) {
  for (const nlohmann::json& label : JsonArray(JsonAt(value, "labels"))) {
    const std::string id = JsonString(JsonAt(label, "id"));
    if (!xEmail::AcceptFolderName(id, "gmail")) continue;  // logged
    folders.Add(id, FlagsOfLabel(id));
  }
}

// ---------------------------------------------------------------- search

void eJsonGetEmailDescsAck::FromJson(const nlohmann::json& value) {
  if (const nlohmann::json* messages = JsonFind(value, "messages")) {
    for (const nlohmann::json& message : JsonArray(*messages)) {
      descs.emplace_back(JsonString(JsonAt(message, "id")), 0);
    }
  }
  if (const nlohmann::json* token = JsonFind(value, "nextPageToken")) {
    next_page_token = JsonString(*token);
  }
}

// ---------------------------------------------------------------- messages

void eJsonGetEmailHeaderAck::ReadHeader(const nlohmann::json& value, xEmail::eEmailHeader& header) {
  const nlohmann::json& headers = JsonArray(JsonAt(JsonAt(value, "payload"), "headers"));
  for (const nlohmann::json& field : headers) {
    const std::string name = JsonString(JsonAt(field, "name"));
    const auto text = [&field] { return JsonString(JsonAt(field, "value")); };
    if (name == "From") {
      header.from = ParseAddressList(text());
    } else if (name == "To" || name == "Cc" || name == "Bcc") {
      std::vector<xEmail::eEmailGroup> groups{xEmail::eEmailGroup(name, ParseAddressList(text()))};
      (name == "To" ? header.to : name == "Cc" ? header.cc : header.bcc) = std::move(groups);
    } else if (name == "Subject") {
      header.subject = text();
    } else if (name == "References") {
      header.references = ParseIdList(text());
    } else if (name == "Message-ID") {
      header.message_id = text();
    } else if (name == "In-Reply-To") {
      header.in_reply_to = ParseIdList(text());
    }
  }
  header.origDate = DateOf(JsonAt(value, "internalDate"));
}

void eJsonGetEmailHeaderAck::FromJson(const nlohmann::json& value) { ReadHeader(value, header); }

void eJsonGetEmailAck::FromJson(const nlohmann::json& value) {
  header_read_ = false;
  try {
    eJsonGetEmailHeaderAck::ReadHeader(value, header);
    header_read_ = true;
  } catch (const nlohmann::json::exception& e) {
    LogJsonException(__FILE__, __LINE__, &e);
  }
  ParsePart(JsonAt(value, "payload"));
}

bool eJsonGetEmailAck::ParsePart(const nlohmann::json& part, int depth) {
  const int depth_max = std::clamp<int>(g_partsDepthMax, 1, 1000);
  if (depth > depth_max) {
    JsonFail(part, (format("\"parts\" nested deeper than %1% levels") % depth_max).str());
  }
  const std::string mime_type = JsonString(JsonAt(part, "mimeType"));
  if (mime_type.find("text") != std::string::npos) {
    if (!JsonString(JsonAt(part, "filename")).empty()) return false;  // an attachment
    return ReadBody(part, mime_type);
  }
  if (mime_type.find("multipart") != std::string::npos) {
    for (const nlohmann::json& child : JsonArray(JsonAt(part, "parts"))) {
      if (ParsePart(child, depth + 1)) return true;
    }
  }
  return false;
}

bool eJsonGetEmailAck::ReadBody(const nlohmann::json& part, const std::string& mime_type) {
  const nlohmann::json& body = JsonAt(part, "body");
  if (JsonNumber(JsonAt(body, "size")) == 0) return false;
  const bool html = mime_type == "text/html";
  const nlohmann::json& data = JsonAt(body, "data");
  if (!data.is_string()) JsonFail(data, "type must be string");
  const std::string& text = data.get_ref<const std::string&>();
  if (decoding_ahead_ && !text.empty() && text[0] == '\0') {
    // Decoded ahead of the parse (ParseTaking): the entry's index follows.
    size_t index = 0;
    const bool named = text.size() > 1 && text.size() <= 11 &&
                       std::all_of(text.begin() + 1, text.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
    if (named) index = std::stoul(text.substr(1));
    if (!named || index >= decoded_.size()) JsonFail(data, "a body decoded ahead is unknown");
    body_text = std::move(decoded_[index]);
    std::string().swap(decoded_[index]);
    return html;
  }
  body_text = xCrypt::Base64UrlDecode(text);
  return html;
}

bool eJsonGetEmailAck::ParseTaking(std::string& text) {
  std::string own = std::move(text);
  std::string().swap(text);
  decoded_.clear();
  DecodeDataValues(own, decoded_);
  own.shrink_to_fit();
  decoding_ahead_ = true;
  const bool parsed = Parse(own);
  decoding_ahead_ = false;
  std::vector<std::string>().swap(decoded_);  // the bodies not taken
  return parsed;
}

// ---------------------------------------------------------------- contacts

void eJsonGetContactsList::ParseNames(const nlohmann::json& names, xEmail::eContact& contact) {
  const nlohmann::json& list = JsonArray(names);
  if (!list.empty()) contact.display_name = JsonString(JsonAt(list.front(), "displayName"));
}

void eJsonGetContactsList::ParsePhoneNumbers(const nlohmann::json& numbers,
                                             xEmail::eContact& contact) {
  std::vector<xEmail::ePhoneNumber> list;
  for (const nlohmann::json& entry : JsonArray(numbers)) {
    std::string number;
    if (const nlohmann::json* canonical = JsonFind(entry, "canonicalForm")) {
      number = JsonString(*canonical);
    } else if (const nlohmann::json* text = JsonFind(entry, "value")) {
      number = JsonString(*text);
    }
    list.emplace_back(LabelOf(entry), std::move(number));
  }
  contact.phone_numbers = std::move(list);
}

void eJsonGetContactsList::ParseEmailAddresses(const nlohmann::json& addresses,
                                               xEmail::eContact& contact) {
  std::vector<xEmail::eEmailBox> list;
  for (const nlohmann::json& entry : JsonArray(addresses)) {
    list.emplace_back(LabelOf(entry), JsonString(JsonAt(entry, "value")));
  }
  contact.addresses = std::move(list);
}

void eJsonGetContactsList::FromJson(const nlohmann::json& value) {
  const nlohmann::json* connections = JsonFind(value, "connections");
  if (connections == nullptr) return;
  for (const nlohmann::json& person : JsonArray(*connections)) {
    const nlohmann::json* names = JsonFind(person, "names");
    const nlohmann::json* numbers = JsonFind(person, "phoneNumbers");
    const nlohmann::json* addresses = JsonFind(person, "emailAddresses");
    if (names == nullptr && numbers == nullptr && addresses == nullptr) continue;
    xEmail::eContact contact;
    if (names != nullptr) ParseNames(*names, contact);
    if (numbers != nullptr) ParsePhoneNumbers(*numbers, contact);
    if (addresses != nullptr) ParseEmailAddresses(*addresses, contact);
    contacts.push_back(std::move(contact));
  }
  if (const nlohmann::json* token = JsonFind(value, "nextPageToken")) {
    next_page_token = JsonString(*token);
  }
}

}  // namespace xEmailGSuite
