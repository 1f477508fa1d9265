// Readers of the Autodiscover and ISP autoconfiguration documents.
#include "client_api_with_email/server_config_document.h"

#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <memory>
#include <vector>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/to_string.h"

eSet<int> xClientWithEmail::g_serverConfigDocumentMaxBytes(
    "client_with_email_serverConfigDocumentMaxBytes", 1048576);
eSet<int> xClientWithEmail::g_serverConfigDocumentMaxDepth(
    "client_with_email_serverConfigDocumentMaxDepth", 64);

namespace xClientWithEmail {
namespace {

constexpr char kRequestHead[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<Autodiscover xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/outlook/"
    "requestschema/2006\">\r\n"
    "<Request>\r\n"
    "<EMailAddress>";
constexpr char kRequestTail[] =
    "</EMailAddress>\r\n"
    "<AcceptableResponseSchema>http://schemas.microsoft.com/exchange/autodiscover/outlook/"
    "responseschema/2006a</AcceptableResponseSchema>\r\n"
    "</Request>\r\n"
    "</Autodiscover>";
constexpr char kResponseRootTag[] =
    "<Autodiscover xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/responseschema/"
    "2006\">";
constexpr char kOutlookResponseTag[] =
    "<Response xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/outlook/"
    "responseschema/2006a\">";

using eNode = rapidxml::xml_node<char>;

void LowerAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

size_t SkipPast(const std::string& text, size_t from, const char* end_mark) {
  const size_t at = text.find(end_mark, from);
  return at == std::string::npos ? text.size() : at + std::strlen(end_mark);
}

// The deepest element nesting of `text`, counted the way the XML parser
// opens elements: comments, CDATA sections, processing instructions and
// declarations open none, quoted attribute values are skipped. The parser
// recurses once per level, so this bound is checked before it runs. Stops
// counting once `limit` is passed.
int NestingDepth(const std::string& text, int limit) {
  int depth = 0;
  int deepest = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && deepest <= limit) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (text.compare(i, 4, "<!--") == 0) {
      i = SkipPast(text, i + 4, "-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      i = SkipPast(text, i + 9, "]]>");
    } else if (text.compare(i, 2, "<?") == 0) {
      i = SkipPast(text, i + 2, "?>");
    } else if (text.compare(i, 2, "<!") == 0) {
      i = SkipPast(text, i + 2, ">");
    } else if (text.compare(i, 2, "</") == 0) {
      if (depth > 0) --depth;
      i = SkipPast(text, i + 2, ">");
    } else {
      // A start tag: to its '>' outside quotes; "/>" closes it at once.
      char quote = 0;
      char previous = 0;
      size_t j = i + 1;
      for (; j < n; ++j) {
        const char c = text[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
        previous = c;
      }
      if (j < n && previous != '/') {
        ++depth;
        if (depth > deepest) deepest = depth;
      }
      i = j + 1;
    }
  }
  return deepest;
}

// A parsed, lower-cased document; `root` is null when the text is refused or
// is not well-formed XML.
class eDocument {
 public:
  explicit eDocument(const std::string& text) {
    const int max_bytes = g_serverConfigDocumentMaxBytes.Value();
    if (text.size() > static_cast<size_t>(max_bytes > 0 ? max_bytes : 0)) {
      xConsole::WarningS(__FILE__, __LINE__,
                         (format("CWE / eServerConfigDocument / Parse. Document refused. "
                                 "size/%1%, max/%2%") %
                          static_cast<uint64_t>(text.size()) % max_bytes)
                             .str());
      return;
    }
    const int max_depth = g_serverConfigDocumentMaxDepth.Value();
    std::string lowered(text);
    LowerAscii(lowered);
    if (NestingDepth(lowered, max_depth) > max_depth) {
      xConsole::WarningS(__FILE__, __LINE__,
                         (format("CWE / eServerConfigDocument / Parse. Document nests too "
                                 "deep. max/%1%") %
                          max_depth)
                             .str());
      return;
    }
    // The parser works in place and stops at the first NUL.
    buffer_.assign(lowered.begin(), lowered.end());
    buffer_.push_back('\0');
    try {
      document_ = std::make_unique<rapidxml::xml_document<char>>();
      document_->parse<0>(buffer_.data());
      root_ = document_->first_node();
    } catch (const rapidxml::parse_error& error) {
      xConsole::WarningS(__FILE__, __LINE__,
                         (format("CWE / eServerConfigDocument / Parse. Not well-formed XML. "
                                 "error/%1%, offset/%2%") %
                          error.what() %
                          static_cast<uint64_t>(error.where<char>() - buffer_.data()))
                             .str());
      root_ = nullptr;
    }
  }
  eNode* root() const { return root_; }

 private:
  std::vector<char> buffer_;
  // On the heap: the document carries a 64 KiB node pool of its own.
  std::unique_ptr<rapidxml::xml_document<char>> document_;
  eNode* root_ = nullptr;
};

bool NameIs(const eNode* node, const char* name) {
  return node->type() == rapidxml::node_element && std::strcmp(node->name(), name) == 0;
}

// Visits the chain of siblings that begins with `first`, in document order:
// when `first` is itself wanted, only it is examined; otherwise every node of
// the chain is, the wanted ones examined and the others walked into. Depth is
// bounded by the nesting check that ran before the parse.
template <class Wanted, class Examine>
void WalkChain(eNode* first, const Wanted& wanted, const Examine& examine) {
  if (first == nullptr) return;
  if (wanted(first)) {
    examine(first);
    return;
  }
  for (eNode* node = first; node != nullptr; node = node->next_sibling()) {
    if (wanted(node)) {
      examine(node);
    } else {
      WalkChain(node->first_node(), wanted, examine);
    }
  }
}

bool ParseAutodiscover(const std::string& text, const char* protocol,
                       eEmailConnectionSettings& out) {
  if (text.empty()) return out.IsValid();
  const eDocument document(text);
  WalkChain(
      document.root(), [](const eNode* node) { return NameIs(node, "protocol"); },
      [&](const eNode* node) {
        std::string type;
        eEmailConnectionSettings found;
        for (const eNode* child = node->first_node(); child != nullptr;
             child = child->next_sibling()) {
          if (NameIs(child, "type")) {
            type = child->value();
          } else if (NameIs(child, "server")) {
            found.Server = child->value();
          } else if (NameIs(child, "port")) {
            found.Port = ConfigDocumentPort(child->value());
          } else if (NameIs(child, "ssl")) {
            const std::string ssl = child->value();
            found.Encryption = ssl == "on"         ? xEmail::ENCRYPTION_TLS
                               : ssl == "starttls" ? xEmail::ENCRYPTION_STARTTLS
                                                   : xEmail::ENCRYPTION_NONE;
          }
        }
        if (type == protocol && found.IsValid()) out = found;
      });
  return out.IsValid();
}

bool ParseAutoconfig(const std::string& text, const char* element, const char* protocol,
                     eEmailConnectionSettings& out) {
  if (text.empty()) return out.IsValid();
  const eDocument document(text);
  WalkChain(
      document.root(),
      [&](const eNode* node) {
        if (!NameIs(node, element)) return false;
        const rapidxml::xml_attribute<char>* first = node->first_attribute();
        return first != nullptr && std::strcmp(first->name(), "type") == 0 &&
               std::strcmp(first->value(), protocol) == 0;
      },
      [&](const eNode* node) {
        for (const eNode* child = node->first_node(); child != nullptr;
             child = child->next_sibling()) {
          if (NameIs(child, "hostname")) {
            out.Server = child->value();
          } else if (NameIs(child, "port")) {
            out.Port = ConfigDocumentPort(child->value());
          } else if (NameIs(child, "sockettype")) {
            const std::string socket_type = child->value();
            out.Encryption = socket_type == "ssl" || socket_type == "tls" ? xEmail::ENCRYPTION_TLS
                             : socket_type == "starttls"                   ? xEmail::ENCRYPTION_STARTTLS
                                                                           : xEmail::ENCRYPTION_NONE;
          }
        }
      });
  return out.IsValid();
}

}  // namespace

std::string AutodiscoverRequestDocument(const std::string& email_address) {
  std::string document = kRequestHead;
  for (const char c : email_address) {
    switch (c) {
      case '&': document += "&amp;"; break;
      case '<': document += "&lt;"; break;
      case '>': document += "&gt;"; break;
      case '"': document += "&quot;"; break;
      case '\'': document += "&apos;"; break;
      default: document += c;
    }
  }
  document += kRequestTail;
  return document;
}

std::string AutodiscoverRequestHeaders(size_t body_size) {
  return (format("Content-type: text/xml\r\nContent-length: %1%") %
          static_cast<uint64_t>(body_size))
      .str();
}

bool IsAutodiscoverAnswer(const std::string& text) {
  return text.find(kResponseRootTag) != std::string::npos &&
         text.find(kOutlookResponseTag) != std::string::npos;
}

uint16_t ConfigDocumentPort(const char* text) {
  unsigned value = 0;
  FromString(value, text);
  return value > 65535u ? uint16_t{65535} : static_cast<uint16_t>(value);
}

bool eEmailServerAutodiscoverConfigParser::ParseIMAP(const std::string& text,
                                                     eEmailConnectionSettings& out) {
  return ParseAutodiscover(text, "imap", out);
}

bool eEmailServerAutodiscoverConfigParser::ParseSMTP(const std::string& text,
                                                     eEmailConnectionSettings& out) {
  return ParseAutodiscover(text, "smtp", out);
}

bool eEmailServerThunderbirdConfigParser::ParseIMAP(const std::string& text,
                                                    eEmailConnectionSettings& out) {
  return ParseAutoconfig(text, "incomingserver", "imap", out);
}

bool eEmailServerThunderbirdConfigParser::ParseSMTP(const std::string& text,
                                                    eEmailConnectionSettings& out) {
  return ParseAutoconfig(text, "outgoingserver", "smtp", out);
}

}  // namespace xClientWithEmail
