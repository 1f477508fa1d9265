/*
 * Turns an email's HTML body, headers and attachment records into one XML document that lists them
 * as resources. SetupContent prepares the body first: it moves large inline images out to the
 * caller and leaves cid: references behind. ResourcesXmlBuild then writes the attachment records,
 * the headers and that body, changing none of them. The header setters keep a flag for each field,
 * and those flags decide which header elements are written. Reset empties the encoder for another
 * email.
 */
#include "client_api_with_email/cryptomail_content.h"

#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>

#include <climits>
#include <deque>
#include <iterator>
#include <utility>

#include "client_api_with_email/cryptomail_scanner.h"
#include "zvk_crypto/cryptopp_hash.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

// These names are written into the Type element and are looked up again by RdResourceTypeFromName,
// so changing one stops existing documents from matching.
ZVK_ENUM_NAMES_DEFINE(xClientWithEmail::eRdResourceType,
                      {0, "rrteAttachmentValue"}, {1, "rrteAttachmentReference"},
                      {2, "rrteAttachmentEmbedded"}, {3, "rrteHiddenContent"},
                      {4, "rrteBodyPlain"}, {5, "rrteBodyHtml"});

namespace xClientWithEmail {
namespace {

// Both operators widen their operands to int, hence the casts back to 16 bits.
void SetFlag(uint16_t& flags, uint16_t flag, bool on) {
  if (on) {
    flags = static_cast<uint16_t>(flags | flag);
  } else {
    flags = static_cast<uint16_t>(flags & ~flag);
  }
}

// Builds the document with rapidxml. Texts must outlive the printing, so the
// ones made here are kept in `texts_`; rapidxml escapes the five XML
// characters when it prints.
class eXmlWriter {
 public:
  // Stores a pointer to the value's characters, not a copy, so the string must stay alive and
  // unchanged until Print. Without a value the element is left empty, ready to take children.
  rapidxml::xml_node<>* Element(rapidxml::xml_node<>* parent, const char* name,
                                const std::string* value = nullptr) {
    rapidxml::xml_node<>* node =
        value == nullptr ? doc_.allocate_node(rapidxml::node_element, name)
                         : doc_.allocate_node(rapidxml::node_element, name, value->data(), 0,
                                              value->size());
    parent->append_node(node);
    return node;
  }
  // For values made on the spot: the string moves into texts_ first, and the node then points at
  // the stored one.
  rapidxml::xml_node<>* Element(rapidxml::xml_node<>* parent, const char* name,
                                std::string&& value) {
    texts_.push_back(std::move(value));
    return Element(parent, name, &texts_.back());
  }
  rapidxml::xml_document<>& Doc() { return doc_; }

  std::string Print() {
    std::string out;
    rapidxml::print(std::back_inserter(out), doc_);
    return out;
  }

 private:
  rapidxml::xml_document<> doc_;
  // A deque does not move its elements when it grows at the end. In a vector, growth would
  // relocate short strings, whose characters lie inside the string object, and leave earlier nodes
  // pointing at freed memory.
  std::deque<std::string> texts_;
};

}  // namespace

// Here and in the setters below, the flag follows the value, so setting an empty one clears the
// flag again. Assigning a field directly leaves its flag stale, and the XML writer goes by the
// flags.
void eCryptomailHeaders::SetSubject(const std::string& value) {
  subject = value;
  SetFlag(flags, kSubject, !value.empty());
}
// Zero stands for no date, so it clears the flag.
void eCryptomailHeaders::SetDate(uint64_t value) {
  date = value;
  SetFlag(flags, kDate, value != 0);
}
void eCryptomailHeaders::SetFrom(const std::string& value) {
  from = value;
  SetFlag(flags, kFrom, !value.empty());
}
void eCryptomailHeaders::SetTo(const eStrings& value) {
  to = value;
  SetFlag(flags, kTo, !value.empty());
}
void eCryptomailHeaders::SetCc(const eStrings& value) {
  cc = value;
  SetFlag(flags, kCc, !value.empty());
}
void eCryptomailHeaders::SetBcc(const eStrings& value) {
  bcc = value;
  SetFlag(flags, kBcc, !value.empty());
}

// Accepts sizes up to 4294967295, the largest 32-bit value. One byte more returns false and leaves
// size as it was.
bool AttachmentSizeFits(uint64_t bytes, uint32_t& size) {
  if (bytes > UINT32_MAX) return false;
  size = static_cast<uint32_t>(bytes);
  return true;
}

const char* RdResourceTypeName(int type) {
  return xEnumWithNames::Name(xEnumWithNames::eDef<eRdResourceType>::Get(), type);
}

// The match is exact, including case; a name not in the table gives kInvalidValue.
int RdResourceTypeFromName(const std::string& name) {
  for (const xEnumWithNames::eEntry& entry :
       xEnumWithNames::eDef<eRdResourceType>::Get().Entries()) {
    if (name == entry.name) return entry.value;
  }
  return xEnumWithNames::kInvalidValue;
}

const char* ContentAppTypeName(int app_type) {
  static const xEnumWithNames::eNameTable* const table =  // never destroyed
      new xEnumWithNames::eNameTable{{0, "OUTLOOK_ADDIN"},
                                     {1, "DESKTOP_WINDOWS"},
                                     {2, "DESKTOP_MACOSX"},
                                     {3, "MOBILE_IOS"},
                                     {4, "MOBILE_ANDROID"}};
  return xEnumWithNames::Name(*table, app_type);
}

std::string ContentIdMake(const std::string& file_name, const std::string& hash) {
  return format("%1%@%2%.%3%") % file_name % hash % hash;
}

std::string ImageFileNameMake(int number, const std::string& subtype) {
  return format("image%1%.%2%") % number % subtype;
}

std::string ImageHash(const std::string& data) {
  xCrypt::eHash crc(xCrypt::eHash::kCRC32);
  if (data.empty()) return ToHex(std::string(4, '\0'));  // CRC-32 of nothing is 0
  return ToHex(crc.Calculate(data));
}

eCryptomailEncoder::eCryptomailEncoder(xBase::eAppType app_type, std::string version)
    : app_type_(app_type), version_(std::move(version)) {}

// Copies the text in pieces, putting a cid: reference in place of each inline image that is long
// enough. Records are added to images without clearing it, while numbering starts again at 1 on
// every call.
void eCryptomailEncoder::SetupContent(const std::string& html, eEmbeddedImages& images) {
  // All offsets below refer to this comment-free copy, not to html.
  const std::string text = HtmlCommentsRemove(html);
  std::string out;
  out.reserve(text.size());
  // Marks the end of what has already reached out, while from marks where the search goes on. They
  // differ because a tag left alone advances only from, and its text is copied later in one piece.
  size_t copied = 0;
  size_t from = 0;
  int number = 0;
  eTagRange tag;
  while (ImgTagFind(text, from, tag)) {
    const std::string_view tag_text(text.data() + tag.begin, tag.end - tag.begin);
    eInlineImageRange image;
    // The limit applies to the encoded data as it stands in the tag, line breaks included, and
    // data of exactly the maximum length stays inline.
    if (InlineImageFind(tag_text, image) && image.uri_end - image.data_begin > kInlineImageMaxLength) {
      // Counts only the images taken out, so file names run without gaps even when smaller ones
      // stay inline.
      ++number;
      eEmbeddedImage record;
      record.file_name = ImageFileNameMake(
          number, std::string(tag_text.substr(image.subtype_begin,
                                              image.subtype_end - image.subtype_begin)));
      record.data = EncodedLineBreaksRemove(
          tag_text.substr(image.data_begin, image.uri_end - image.data_begin));
      // The hash covers the encoded text after its line breaks are gone, so the same data wrapped
      // differently gets the same hash.
      record.hash = ImageHash(record.data);
      const std::string content_id = ContentIdMake(record.file_name, record.hash);
      // Positions in image are relative to the tag. With a tag at 100 and a URI from 10 to 5010
      // inside it, text is copied up to 110 and copying resumes at 5110.
      const size_t uri_begin = tag.begin + image.uri_begin;
      out.append(text, copied, uri_begin - copied);
      out += "cid:";
      out += content_id;
      copied = tag.begin + image.uri_end;
      images.push_back(std::move(record));
    }
    from = tag.end;
  }
  // Adds the rest after the last replaced URI, or the whole text when nothing was replaced.
  out.append(text, copied, std::string::npos);
  html_ = std::move(out);
}

// Keeps the application type and version, which belong to the encoder and not to one email.
void eCryptomailEncoder::Reset() {
  infos_.clear();
  headers_.Clear();
  html_.clear();
}

// Lists the attachments first and the body last. Nodes point into members and locals, so all of
// those have to stay unchanged until Print at the end.
std::string eCryptomailEncoder::ResourcesXmlBuild() const {
  eXmlWriter writer;
  rapidxml::xml_document<>& doc = writer.Doc();
  rapidxml::xml_node<>* declaration = doc.allocate_node(rapidxml::node_declaration);
  declaration->append_attribute(doc.allocate_attribute("version", "1.0"));
  declaration->append_attribute(doc.allocate_attribute("encoding", "UTF-8"));
  doc.append_node(declaration);
  rapidxml::xml_node<>* root = doc.allocate_node(rapidxml::node_element, "ArrayOfRdResource");
  root->append_attribute(doc.allocate_attribute("xmlns:xsd", "http://www.w3.org/2001/XMLSchema"));
  root->append_attribute(
      doc.allocate_attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"));
  doc.append_node(root);

  // Kept as a named local because every resource's AppType node points at it.
  const std::string app_type = ContentAppTypeName(static_cast<int>(app_type_));
  int index = 0;
  for (const eAttachmentInfo& info : infos_) {
    rapidxml::xml_node<>* resource = writer.Element(root, "RdResource");
    writer.Element(resource, "Version", &version_);
    writer.Element(resource, "AppType", &app_type);
    // Attachments are numbered from 1, since index 0 belongs to the body.
    writer.Element(resource, "Index", std::to_string(++index));
    writer.Element(resource, "Type",
                   std::string(RdResourceTypeName(info.embedded ? rrteHiddenContent
                                                                : rrteAttachmentValue)));
    if (info.embedded) {
      // For an embedded image this repeats the ID that SetupContent wrote after cid:, provided the
      // record carries the same file name and hash.
      writer.Element(resource, "DisplayText", ContentIdMake(info.name, info.hash));
    } else {
      writer.Element(resource, "DisplayText", &info.name);
    }
    writer.Element(resource, "FileName", &info.name);
    writer.Element(resource, "Link", &info.link);
    writer.Element(resource, "Size", std::to_string(info.size));
  }

  rapidxml::xml_node<>* body = writer.Element(root, "RdResource");
  writer.Element(body, "Version", &version_);
  writer.Element(body, "AppType", &app_type);
  writer.Element(body, "Index", std::string("0"));
  writer.Element(body, "Type", std::string(RdResourceTypeName(rrteBodyHtml)));
  // An empty subject is written as a single blank, so DisplayText is never empty here.
  writer.Element(body, "DisplayText",
                 headers_.subject.empty() ? std::string(" ") : std::string(headers_.subject));
  // The Bcc flag is masked out, so a record holding nothing but a Bcc list produces no
  // EmailHeaders element at all.
  if ((headers_.flags & ~eCryptomailHeaders::kBcc) != 0) {
    rapidxml::xml_node<>* fields = writer.Element(body, "EmailHeaders");
    if (headers_.Has(eCryptomailHeaders::kSubject)) writer.Element(fields, "Subject", &headers_.subject);
    if (headers_.Has(eCryptomailHeaders::kFrom)) writer.Element(fields, "From", &headers_.from);
    if (headers_.Has(eCryptomailHeaders::kDate)) {
      writer.Element(fields, "Date", std::to_string(headers_.date));
    }
    // Every addressee decrypts this document, so a Bcc list is never
    // written into it, whatever the record holds: the Bcc recipients stay
    // unknown to the others. (Older documents that carry one still read.)
    const std::pair<eCryptomailHeaders::eFlag, const eStrings*> lists[] = {
        {eCryptomailHeaders::kTo, &headers_.to}, {eCryptomailHeaders::kCc, &headers_.cc}};
    // Runs parallel to lists, so the two must keep the same order and length.
    const char* names[] = {"To", "Cc"};
    for (size_t i = 0; i < 2; ++i) {
      if (!headers_.Has(lists[i].first)) continue;
      rapidxml::xml_node<>* list = writer.Element(fields, names[i]);
      for (const std::string& address : *lists[i].second) writer.Element(list, "string", &address);
    }
  }
  writer.Element(body, "Base64", &html_);
  // Counts the bytes of html_ before printing escapes them: "a&b" counts as 3 although it is
  // printed as "a&amp;b".
  writer.Element(body, "Size", std::to_string(html_.size()));
  return writer.Print();
}

}  // namespace xClientWithEmail
