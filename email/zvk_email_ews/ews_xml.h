// The SOAP layer of the EWS service: the request-object and answer-object
// bases, the envelope writer and the answer reader.
//
// A request object (eXmlToServer) appends its operation element under
// "soap:Body" of a small element tree; SoapEnvelopeWrite wraps it in the
// envelope and prints it on one line without an XML declaration. Element
// texts and attribute values are escaped, and characters that XML 1.0 does
// not allow (control characters, broken UTF-8, U+FFFE/U+FFFF) are left out,
// so that no message text can change the document's structure:
//
//   xEmailEWS::eXmlFolders folders("msgfolderroot");
//   const std::string soap = xEmailEWS::SoapEnvelopeWrite(folders);
//
// An answer object (eXmlFromServer) reads the first response message of an
// answer ("s:Envelope" > "s:Body" > operation > messages > message) into its
// result level (0 error or unreadable, 1 access denied, 2 warning, 3
// success) and, for warning and success, into its own fields. The reader is
// rapidxml on a copy of the body, after a size cap
// ("zvk_email_ews_answerMaxSize", bytes, 64 MiB) and a nesting-depth cap
// ("zvk_email_ews_answerMaxDepth", 256) that keep a hostile answer from
// exhausting memory or the stack; a refused or malformed answer writes one
// console warning and reads as level 0.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zvk_base/set.h"

namespace xEmailEWS {

extern eSet<int> g_answerMaxSize;
extern eSet<int> g_answerMaxDepth;

// One element of a request document: name, attributes in order, text and
// children in order.
class eXmlElement {
 public:
  explicit eXmlElement(std::string name) : name_(std::move(name)) {}
  eXmlElement(const eXmlElement&) = delete;
  eXmlElement& operator=(const eXmlElement&) = delete;

  // Appends a child and returns it (owned by this element).
  eXmlElement& Append(std::string name);
  // Appends a child holding `text`.
  eXmlElement& Append(std::string name, std::string text);
  eXmlElement& Attribute(std::string name, std::string value);
  void SetText(std::string text) { text_ = std::move(text); }

  const std::string& Name() const { return name_; }
  const std::vector<std::unique_ptr<eXmlElement>>& Children() const { return children_; }

  // The element and everything in it, appended to `out` without
  // indentation or line breaks.
  void Print(std::string& out) const;
  // The size Print will add (for one allocation up front).
  size_t PrintSizeBound() const;

 private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::string text_;
  std::vector<std::unique_ptr<eXmlElement>> children_;
};

// Appends `text` escaped for an element's text (attribute=false) or an
// attribute value in double quotes, leaving out what XML 1.0 forbids.
void AppendEscaped(std::string& out, const std::string& text, bool attribute);

class eXmlToServer {
 public:
  virtual ~eXmlToServer() = default;
  // The object's parameter is set.
  virtual bool IsValid() const = 0;
  // The log text of the request's parameters.
  virtual std::string ToString() const = 0;
  // Appends the operation element under `body`; false when it cannot.
  [[nodiscard]] virtual bool WriteBody(eXmlElement& body) = 0;
};

// The SOAP text of a request, empty when its WriteBody fails.
std::string SoapEnvelopeWrite(eXmlToServer& request);

class eXmlFromServer;

// The reading of one response message, independent of rapidxml, as the
// answer objects see it: its element name, attributes, the text of its first
// text node and its element children.
struct eXmlNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<const eXmlNode*> elements;

  // The first child element named exactly `child`, or null.
  const eXmlNode* First(const char* child) const;
  // The value of the attribute, or null when absent.
  const std::string* Attr(const char* attribute) const;
};

class eXmlFromServer {
 public:
  virtual ~eXmlFromServer() = default;

  // Reads `answer` into the object (steps in the header above); answers
  // IsSucceeded(). An empty text answers false without touching the level.
  [[nodiscard]] bool Parse(const std::string& answer);

  virtual bool IsSucceeded() const { return level > 1; }
  virtual std::string ToString() const = 0;
  // Reads the operation's content from the response message (levels 2, 3).
  virtual void ParseMessage(const eXmlNode& message) = 0;

  // 0 error or unreadable, 1 access denied, 2 warning, 3 success.
  int level = 0;
};

// An answer read for its result level only.
class eXmlResult : public eXmlFromServer {
 public:
  std::string ToString() const override { return std::string(); }
  void ParseMessage(const eXmlNode&) override {}
};

// One of the 41 distinguished folder ids, compared byte for byte.
bool IsDistinguishedFolderId(const std::string& text);

}  // namespace xEmailEWS
