#include "zvk_email_ews/ews_xml.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string_view>

#include <rapidxml/rapidxml.hpp>

#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xEmailEWS {

eSet<int> g_answerMaxSize("zvk_email_ews_answerMaxSize", 64 * 1024 * 1024);
eSet<int> g_answerMaxDepth("zvk_email_ews_answerMaxDepth", 256);

namespace {

// Where the reader's warnings are located.
constexpr const char* kWarningFile = "email/zvk_email_ews/stdafx";
constexpr int kWarningLine = 11;

void Warn(const std::string& text) { xConsole::WarningS(kWarningFile, kWarningLine, text); }

// The length of the valid UTF-8 sequence at `p` (of `left` bytes) that XML
// 1.0 allows as a character, 0 when the bytes there are not one.
size_t AllowedCharLength(const unsigned char* p, size_t left) {
  const unsigned char c = p[0];
  if (c < 0x80) return (c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D) ? 1 : 0;
  size_t length;
  uint32_t code;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    code = c & 0x07;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
    return 0;  // overlong or beyond Unicode
  }
  if (code >= 0xD800 && code <= 0xDFFF) return 0;  // surrogates
  if (code == 0xFFFE || code == 0xFFFF) return 0;
  return length;
}

}  // namespace

void AppendEscaped(std::string& out, const std::string& text, bool attribute) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    // Plain ASCII runs are copied in one piece.
    size_t run = i;
    while (run < size && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '&' && p[run] != '<' &&
           p[run] != '>' && p[run] != '"') {
      ++run;
    }
    if (run > i) {
      out.append(text, i, run - i);
      i = run;
      if (i >= size) break;
    }
    const unsigned char c = p[i];
    switch (c) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '"': out += "&quot;"; ++i; continue;
      // A reader would turn these into spaces (attributes) or line feeds.
      case '\r': out += "&#13;"; ++i; continue;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        ++i;
        continue;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        ++i;
        continue;
      default: break;
    }
    const size_t length = AllowedCharLength(p + i, size - i);
    if (length == 0) {
      ++i;  // not allowed in XML 1.0: left out
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
}

eXmlElement& eXmlElement::Append(std::string name) {
  children_.push_back(std::make_unique<eXmlElement>(std::move(name)));
  return *children_.back();
}

eXmlElement& eXmlElement::Append(std::string name, std::string text) {
  eXmlElement& child = Append(std::move(name));
  child.SetText(std::move(text));
  return child;
}

eXmlElement& eXmlElement::Attribute(std::string name, std::string value) {
  attributes_.emplace_back(std::move(name), std::move(value));
  return *this;
}

size_t eXmlElement::PrintSizeBound() const {
  // The common case (no escapes) fits; escapes only grow the text a little.
  size_t size = 2 * name_.size() + 5 + text_.size() + text_.size() / 16;
  for (const auto& [name, value] : attributes_) size += name.size() + value.size() + 4;
  for (const auto& child : children_) size += child->PrintSizeBound();
  return size;
}

void eXmlElement::Print(std::string& out) const {
  out += '<';
  out += name_;
  for (const auto& [name, value] : attributes_) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendEscaped(out, value, true);
    out += '"';
  }
  if (text_.empty() && children_.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  AppendEscaped(out, text_, false);
  for (const auto& child : children_) child->Print(out);
  out += "</";
  out += name_;
  out += '>';
}

std::string SoapEnvelopeWrite(eXmlToServer& request) {
  eXmlElement envelope("soap:Envelope");
  envelope.Attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance")
      .Attribute("xmlns:xsd", "http://www.w3.org/2001/XMLSchema")
      .Attribute("xmlns:soap", "http://schemas.xmlsoap.org/soap/envelope/")
      .Attribute("xmlns:m", "http://schemas.microsoft.com/exchange/services/2006/messages")
      .Attribute("xmlns:t", "http://schemas.microsoft.com/exchange/services/2006/types");
  envelope.Append("soap:Header").Append("t:RequestServerVersion").Attribute("Version",
                                                                            "Exchange2013_SP1");
  eXmlElement& body = envelope.Append("soap:Body");
  if (!request.WriteBody(body)) return std::string();
  std::string text;
  text.reserve(envelope.PrintSizeBound());
  envelope.Print(text);
  return text;
}

// ------------------------------------------------------------------ reading

const eXmlNode* eXmlNode::First(const char* child) const {
  for (const eXmlNode* node : elements) {
    if (node->name == child) return node;
  }
  return nullptr;
}

const std::string* eXmlNode::Attr(const char* attribute) const {
  for (const auto& [key, value] : attributes) {
    if (key == attribute) return &value;
  }
  return nullptr;
}

namespace {

// The deepest element nesting of `text` as rapidxml will see it, counted
// without parsing (comments, CDATA, declarations and quoted attribute values
// are skipped); stops counting once `cap` is passed.
int NestingDepth(std::string_view text, int cap) {
  int depth = 0;
  int deepest = 0;
  size_t i = 0;
  auto skip_past = [&](std::string_view end) {
    const size_t at = text.find(end, i);
    i = at == std::string_view::npos ? text.size() : at + end.size();
  };
  while (i < text.size() && deepest <= cap) {
    const size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt + 1;
    if (text.compare(i, 3, "!--") == 0) {
      skip_past("-->");
    } else if (text.compare(i, 8, "![CDATA[") == 0) {
      skip_past("]]>");
    } else if (i < text.size() && (text[i] == '?' || text[i] == '!')) {
      skip_past(">");
    } else if (i < text.size() && text[i] == '/') {
      if (depth > 0) --depth;
      skip_past(">");
    } else {
      // An element's start tag: find its end outside quotes.
      char quote = 0;
      size_t j = i;
      for (; j < text.size(); ++j) {
        const char c = text[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      const bool empty = j < text.size() && j > i && text[j - 1] == '/';
      if (!empty) deepest = std::max(deepest, ++depth);
      i = j + 1;
    }
  }
  return deepest;
}

std::string Name(const rapidxml::xml_node<char>* node) {
  return std::string(node->name(), node->name_size());
}

// Copies `element` and its element descendants into `store`.
const eXmlNode* Copy(const rapidxml::xml_node<char>* element, std::deque<eXmlNode>& store) {
  eXmlNode& node = store.emplace_back();
  node.name = Name(element);
  for (auto* a = element->first_attribute(); a != nullptr; a = a->next_attribute()) {
    node.attributes.emplace_back(std::string(a->name(), a->name_size()),
                                 std::string(a->value(), a->value_size()));
  }
  node.text.assign(element->value(), element->value_size());
  for (auto* child = element->first_node(); child != nullptr; child = child->next_sibling()) {
    if (child->type() == rapidxml::node_element) node.elements.push_back(Copy(child, store));
  }
  return &node;
}

}  // namespace

bool eXmlFromServer::Parse(const std::string& answer) {
  if (answer.empty()) return false;
  std::string_view text(answer);
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
  level = 0;
  if (text.size() > static_cast<size_t>(std::max(0, g_answerMaxSize.Value()))) {
    Warn((format("%1%/%2%") % "answer too large" % text.size()).str());
    return false;
  }
  const int max_depth = std::max(1, g_answerMaxDepth.Value());
  if (NestingDepth(text, max_depth) > max_depth) {
    Warn((format("%1%/%2%") % "answer nested too deeply" % max_depth).str());
    return false;
  }
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  rapidxml::xml_document<char> document;
  try {
    document.parse<0>(buffer.data());
  } catch (const rapidxml::parse_error& error) {
    Warn((format("%1%/%2%") % error.what() % (error.where<char>() != nullptr)).str());
    return false;
  }
  rapidxml::xml_node<char>* envelope = document.first_node("s:Envelope");
  rapidxml::xml_node<char>* body = envelope ? envelope->first_node("s:Body") : nullptr;
  rapidxml::xml_node<char>* message = body;
  for (int i = 0; i < 3 && message != nullptr; ++i) message = message->first_node();
  if (message == nullptr || message->type() != rapidxml::node_element) return false;
  rapidxml::xml_attribute<char>* response_class = message->first_attribute("ResponseClass");
  if (response_class != nullptr) {
    const std::string_view value(response_class->value(), response_class->value_size());
    if (value == "Warning") level = 2;
    if (value == "Success") level = 3;
  }
  if (level >= 2) {
    std::deque<eXmlNode> store;
    ParseMessage(*Copy(message, store));
  } else if (rapidxml::xml_node<char>* code = message->first_node("m:ResponseCode")) {
    if (std::string_view(code->value(), code->value_size()).find("Denied") !=
        std::string_view::npos) {
      level = 1;
    }
  }
  return IsSucceeded();
}

bool IsDistinguishedFolderId(const std::string& text) {
  static const char* const kIds[] = {
      "calendar", "contacts", "deleteditems", "drafts", "inbox", "journal", "notes", "outbox",
      "sentitems", "tasks", "msgfolderroot", "root", "junkemail", "searchfolders", "voicemail",
      "recoverableitemsroot", "recoverableitemsdeletions", "recoverableitemsversions",
      "recoverableitemspurges", "archiveroot", "archivemsgfolderroot", "archivedeleteditems",
      "archiveinbox", "archiverecoverableitemsroot", "archiverecoverableitemsdeletions",
      "archiverecoverableitemsversions", "archiverecoverableitemspurges", "syncissues",
      "conflicts", "localfailures", "serverfailures", "recipientcache", "quickcontacts",
      "conversationhistory", "adminauditlogs", "todosearch", "mycontacts", "directory",
      "imcontactlist", "peopleconnect", "favorites"};
  return std::any_of(std::begin(kIds), std::end(kIds),
                     [&](const char* id) { return text == id; });
}

}  // namespace xEmailEWS
