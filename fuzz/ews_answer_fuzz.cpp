// links: zvk_email_ews
//
// Reads arbitrary bytes as an EWS answer: as a bare result, as a folder list,
// as a ConvertId answer and as each receiving answer (folder lookup, search,
// GetItem with its MIME text, contacts). Nothing may crash or recurse without bound.
// Where libxml2 accepts the document as well-formed UTF-8 (without a DTD),
// it is read a second time by the same rules over libxml2's tree, and the
// result level, the folder ids and the mailbox must agree. The same bytes
// behind a UTF-8 signature must read the same, and a truncated copy must
// read without harm.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zvk_email_ews/ews_msgs.h"
#include "zvk_email_ews/ews_receive_msgs.h"
#include "zvk_email_ews/ews_xml.h"
#include "fuzz_support.h"

namespace {

void Setup() {
  static const bool done = [] {
    xConsole::SetOutputInterface(new fuzz_support::QuietConsole);
    xmlInitParser();
    // libxml2 refuses nesting beyond 256; allow a little more here, so that
    // only documents both can read are compared.
    xEmailEWS::g_answerMaxDepth.Set(300);
    return true;
  }();
  static_cast<void>(done);
}

std::string QName(const xmlNs* ns, const xmlChar* name) {
  std::string out;
  if (ns != nullptr && ns->prefix != nullptr) {
    out = reinterpret_cast<const char*>(ns->prefix);
    out += ':';
  }
  return out + reinterpret_cast<const char*>(name);
}

bool IsBlank(const xmlChar* text) {
  for (; text != nullptr && *text != 0; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  }
  return true;
}

// The node kinds that the reader sees as nodes: elements, CDATA and text
// that is not only white space.
bool Counts(const xmlNode* node) {
  return node->type == XML_ELEMENT_NODE || node->type == XML_CDATA_SECTION_NODE ||
         (node->type == XML_TEXT_NODE && !IsBlank(node->content));
}

const xmlNode* FirstCounted(const xmlNode* node) {
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (Counts(child)) return child;
  }
  return nullptr;
}

const xmlNode* FirstElement(const xmlNode* node, const char* name) {
  for (const xmlNode* child = node ? node->children : nullptr; child != nullptr;
       child = child->next) {
    if (child->type == XML_ELEMENT_NODE && QName(child->ns, child->name) == name) return child;
  }
  return nullptr;
}

// Attribute values compared after the white-space normalisation that libxml2
// applies and the reader does not.
std::string Normal(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += (text[i] == '\t' || text[i] == '\n' || text[i] == '\r') ? ' ' : text[i];
  }
  return out;
}

bool Attr(const xmlNode* node, const char* name, std::string& value) {
  for (const xmlAttr* a = node ? node->properties : nullptr; a != nullptr; a = a->next) {
    if (QName(a->ns, a->name) != name) continue;
    xmlChar* content = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
    value = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return true;
  }
  return false;
}

// The element's first non-blank text node, as the reader takes its value.
std::string Text(const xmlNode* node) {
  for (const xmlNode* child = node ? node->children : nullptr; child != nullptr;
       child = child->next) {
    if (child->type == XML_TEXT_NODE && !IsBlank(child->content)) {
      return reinterpret_cast<const char*>(child->content);
    }
  }
  return std::string();
}

struct eReading {
  int level = 0;
  std::vector<std::string> folder_ids;
  std::string mailbox;
};

bool ReadWithLibxml(const std::string& text, eReading& out) {
  if (text.find('\0') != std::string::npos) return false;
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return false;
  if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
    xmlFreeDoc(doc);
    return false;
  }
  const xmlNode* envelope = nullptr;
  for (const xmlNode* n = doc->children; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && QName(n->ns, n->name) == "s:Envelope") {
      envelope = n;
      break;
    }
  }
  const xmlNode* message = FirstElement(envelope, "s:Body");
  for (int i = 0; i < 3 && message != nullptr; ++i) message = FirstCounted(message);
  if (message != nullptr && message->type == XML_ELEMENT_NODE) {
    std::string response_class;
    if (Attr(message, "ResponseClass", response_class)) {
      if (response_class == "Warning") out.level = 2;
      if (response_class == "Success") out.level = 3;
    }
    if (out.level >= 2) {
      const xmlNode* list = FirstElement(FirstElement(message, "m:RootFolder"), "t:Folders");
      for (const xmlNode* f = list ? list->children : nullptr; f != nullptr; f = f->next) {
        if (f->type != XML_ELEMENT_NODE || QName(f->ns, f->name) != "t:Folder") continue;
        std::string id;
        static_cast<void>(Attr(FirstElement(f, "t:FolderId"), "Id", id));
        out.folder_ids.push_back(Normal(id));
      }
      std::string mailbox;
      if (Attr(FirstElement(message, "m:AlternateId"), "Mailbox", mailbox)) {
        out.mailbox = Normal(mailbox);
      }
    } else if (Text(FirstElement(message, "m:ResponseCode")).find("Denied") != std::string::npos) {
      out.level = 1;
    }
  }
  xmlFreeDoc(doc);
  return true;
}

eReading ReadWithUs(const std::string& text) {
  eReading out;
  xEmailEWS::eXmlResult result;
  const bool ok = result.Parse(text);
  FUZZ_CHECK(result.level >= 0 && result.level <= 3);
  FUZZ_CHECK(ok == (result.level >= 2));
  out.level = result.level;
  xEmailEWS::eXmlFoldersAck folders;
  static_cast<void>(folders.Parse(text));
  FUZZ_CHECK(folders.level == result.level || text.empty());
  for (const auto& folder : folders.folders) {
    FUZZ_CHECK(folder->flags >> 32 == 0);
    out.folder_ids.push_back(Normal(folder->name));
  }
  xEmailEWS::eXmlConvertIdAck convert;
  static_cast<void>(convert.Parse(text));
  out.mailbox = Normal(convert.email);
  // The receiving answers: each reads the same level, and what it reads
  // obeys its own rules.
  xEmailEWS::eXmlFolderInfoAck info;
  static_cast<void>(info.Parse(text));
  FUZZ_CHECK(info.level == result.level || text.empty());
  FUZZ_CHECK(info.total_count == 0 || !info.folder_id.empty());
  xEmailEWS::eXmlSearchAck search;
  static_cast<void>(search.Parse(text));
  FUZZ_CHECK(search.items.empty() || search.level >= 2);
  xEmailEWS::eXmlGetEmailAck email;
  FUZZ_CHECK(email.Parse(text) == (email.level >= 2 && !email.email_id.empty()));
  xEmailEWS::eXmlGetContactListAck contacts;
  // An Error answer of the contacts fails like every other.
  FUZZ_CHECK(contacts.Parse(text) == (contacts.level >= 2));
  FUZZ_CHECK(contacts.contacts.empty() || contacts.level >= 2);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const eReading ours = ReadWithUs(text);
  if (text.size() < 3 || text.compare(0, 3, "\xEF\xBB\xBF") != 0) {
    const eReading signed_copy = ReadWithUs("\xEF\xBB\xBF" + text);
    FUZZ_CHECK(signed_copy.level == ours.level && signed_copy.folder_ids == ours.folder_ids &&
               signed_copy.mailbox == ours.mailbox);
  }
  static_cast<void>(ReadWithUs(text.substr(0, size / 2)));
  eReading theirs;
  if (ReadWithLibxml(text, theirs)) {
    FUZZ_CHECK(ours.level == theirs.level);
    FUZZ_CHECK(ours.folder_ids == theirs.folder_ids);
    FUZZ_CHECK(ours.mailbox == theirs.mailbox);
  }
  return 0;
}
