// The cryptomail content format, writer side: the resource-list document
// that describes every resource of a cryptomail (its attachments, the inline
// images taken out of its HTML body, and the body itself, carried inline).
//
// The sender fills an eCryptomailEncoder with the header fields, the HTML
// body and one eAttachmentInfo per uploaded attachment, and uploads the
// document it writes:
//
//   xClientWithEmail::eCryptomailEncoder encoder(app_type, version);
//   xClientWithEmail::eEmbeddedImages images;
//   encoder.SetupContent(html, images);   // large inline images move out
//   for (const auto& image : images) UploadImage(image);
//   encoder.Headers().SetSubject(subject);
//   encoder.AttachmentInfoAdd(info);      // one per uploaded resource
//   std::string document = encoder.ResourcesXmlBuild();
//
// An inline image whose base64 text is longer than 51200 characters leaves
// the body: its img tag then refers to it as "cid:<content id>", where the
// content id is "<file name>@<hash>.<hash>", the file name "image<N>.<subtype>"
// and the hash the CRC-32 of the base64 text (zlib's, bytes least significant
// first, lower-case hex). Smaller images stay in the body as they are. The
// reader is cryptomail_decoder.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/protocol_enums.h"
#include "zvk_base/enum_names.h"
#include "zvk_base/strings.h"

namespace xClientWithEmail {

// The header fields of a cryptomail with their presence bits.
class eCryptomailHeaders {
 public:
  enum eFlag : uint16_t {
    kSubject = 1,
    kDate = 2,
    kFrom = 4,
    kTo = 8,
    kCc = 16,
    kBcc = 32,
  };

  // Each setter stores its value and sets its bit exactly when the value is
  // not empty (for the date: not 0); an empty value clears the bit.
  void SetSubject(const std::string& value);
  void SetDate(uint64_t value);
  void SetFrom(const std::string& value);
  void SetTo(const eStrings& value);
  void SetCc(const eStrings& value);
  void SetBcc(const eStrings& value);
  // Flags 0; the values stay but count as absent.
  void Clear() { flags = 0; }
  bool Has(eFlag flag) const { return (flags & flag) != 0; }

  uint16_t flags = 0;
  std::string subject;
  uint64_t date = 0;  // seconds since 1970-01-01 UTC
  std::string from;
  eStrings to;
  eStrings cc;
  eStrings bcc;
};

// One uploaded attachment as the document lists it.
struct eAttachmentInfo {
  bool embedded = false;  // an image taken out of the HTML body
  std::string name;       // display name; for an image its generated file name
  std::string link;       // the text of the resource's link
  uint32_t size = 0;      // bytes
  std::string hash;       // the image's hash text; empty otherwise
};
using eAttachmentInfos = std::vector<eAttachmentInfo>;

// An attachment size as the document records it: sizes are counted in 64
// bits, and a file of 4 GiB or more cannot be listed (false, `size` as it
// was).
[[nodiscard]] bool AttachmentSizeFits(uint64_t bytes, uint32_t& size);

// One image taken out of the HTML body by SetupContent.
struct eEmbeddedImage {
  std::string hash;       // CRC-32 text, as in the content id
  std::string file_name;  // "image<N>.<subtype>"
  std::string data;       // the base64 text, encoded line breaks removed
};
using eEmbeddedImages = std::vector<eEmbeddedImage>;

// Resource types, written and read by name.
enum eRdResourceType : int {
  rrteAttachmentValue = 0,
  rrteAttachmentReference = 1,
  rrteAttachmentEmbedded = 2,
  rrteHiddenContent = 3,
  rrteBodyPlain = 4,
  rrteBodyHtml = 5,
};

// The name of a resource type; "INVALID" for the largest int,
// "UNKNOWN_ENUM_ITEM" for any other value without a name.
const char* RdResourceTypeName(int type);
// The type of an exact, case-sensitive name; the largest int for any other.
int RdResourceTypeFromName(const std::string& name);
// The name of an application kind as the document writes it: the five kinds
// 0 to 4, "INVALID" for the largest int, "UNKNOWN_ENUM_ITEM" otherwise.
const char* ContentAppTypeName(int app_type);

// "<file name>@<hash>.<hash>".
std::string ContentIdMake(const std::string& file_name, const std::string& hash);
// "image<number>.<subtype>".
std::string ImageFileNameMake(int number, const std::string& subtype);
// The hash text of an image's base64 text: CRC-32, least significant byte
// first, eight lower-case hex digits.
std::string ImageHash(const std::string& data);

// Base64 texts longer than this leave the body.
inline constexpr size_t kInlineImageMaxLength = 51200;

class eCryptomailEncoder {
 public:
  eCryptomailEncoder(xBase::eAppType app_type, std::string version);
  virtual ~eCryptomailEncoder() = default;

  // Stores `html` as the body: comments removed, and every inline image of
  // more than kInlineImageMaxLength base64 characters taken out, appended to
  // `images` and replaced in its img tag by its "cid:" reference.
  void SetupContent(const std::string& html, eEmbeddedImages& images);

  eCryptomailHeaders& Headers() { return headers_; }
  const eCryptomailHeaders& Headers() const { return headers_; }

  void AttachmentInfoAdd(const eAttachmentInfo& info) { infos_.push_back(info); }
  const eAttachmentInfos& AttachmentInfos() const { return infos_; }

  // Clears the attachment infos, the header flags and the body.
  void Reset();

  const std::string& Html() const { return html_; }

  // The resource-list document: one RdResource per attachment info, in
  // order, then the body. Every addressee reads it, so the Bcc list of the
  // header record is never written.
  std::string ResourcesXmlBuild() const;

 private:
  eCryptomailHeaders headers_;
  eAttachmentInfos infos_;
  std::string html_;
  xBase::eAppType app_type_;
  std::string version_;
};

}  // namespace xClientWithEmail

ZVK_ENUM_WITH_NAMES(xClientWithEmail::eRdResourceType);
