// The cryptomail content format, reader side, and the display edits of the
// decoded HTML body.
//
// The loader hands the decrypted body resource to eCryptomailDecoder::Decode,
// which reads the resource-list document (cryptomail_content.h) with the text
// scanners of cryptomail_scanner.h: the HTML body, the header fields and one
// eResource per attachment or embedded image. Text that holds no resource
// list at all is taken as the HTML body. Embedded images are separate
// resources that arrive later; until then every img tag that refers to one
// shows a built-in animated placeholder, and ImageToDataUri puts a downloaded
// image in its place:
//
//   std::shared_ptr<xClientWithEmail::eCryptomailDecoder> decoder;
//   if (xClientWithEmail::eCryptomailDecoder::Decode(data, size, decoder) != 0) Fail();
//   Show(decoder->Html());
//   ...
//   if (decoder->ImageToDataUri(content_id, bytes, count)) Show(decoder->Html());
//
// The reader never trusts the document: every range is checked, a text larger
// than "client_with_email_cryptomailDecodeMaxSize" or with more resources than
// "client_with_email_cryptomailDecodeMaxResources" is refused with a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/internal/attachment_type.h"
#include "client_api_with_email/cryptomail_content.h"
#include "base/resource_link.h"
#include "zvk_base/set.h"

namespace xClientWithEmail {

// "client_with_email_cryptomailDecodeMaxSize" (bytes, 256 MiB).
extern eSet<int> g_cryptomailDecodeMaxSize;
// "client_with_email_cryptomailDecodeMaxResources" (10000).
extern eSet<int> g_cryptomailDecodeMaxResources;

// What the loader's attachment list needs of a listed resource.
class eAttachmentDescription {
 public:
  virtual ~eAttachmentDescription() = default;
  virtual std::string DisplayName() const = 0;
  virtual int AttachmentType() const = 0;
  virtual uint32_t Size() const = 0;
  virtual const xBase::eLink& Link() const = 0;
};

// One RdResource of a decoded document.
class eResource : public eAttachmentDescription {
 public:
  // FileName when the type is rrteAttachmentEmbedded, FileName has an
  // extension and FileName without it equals DisplayText; else DisplayText.
  std::string DisplayName() const override;
  // rrteAttachmentEmbedded gives VALUE, rrteHiddenContent EMBEDDED; every
  // other type is passed on as its number.
  int AttachmentType() const override;
  uint32_t Size() const override { return size; }
  const xBase::eLink& Link() const override { return link; }

  bool IsEmbedded() const { return AttachmentType() == EMBEDDED; }
  bool IsBody() const { return type == rrteBodyPlain || type == rrteBodyHtml; }

  eCryptomailHeaders headers;
  std::string display_text;
  int type = xEnumWithNames::kInvalidValue;
  uint32_t size = 0;
  xBase::eLink link;
  std::string link_text;  // the text of Link as read (also when not a valid link)
  std::string data;  // the content of Base64
  std::string file_name;
  std::string style;  // a style the image is given (empty: each tag keeps its own)
};
using eResourcePtr = std::shared_ptr<eResource>;

class eCryptomailDecoder {
 public:
  // Decode results.
  static constexpr int kSuccess = 0;
  static constexpr int kNoData = -1;
  static constexpr int kParseFailed = -2;

  // Reads `length` bytes at `data`: -1 when `data` is null (`out` untouched),
  // -2 when the document cannot be read (`out` reset), 0 with the result in
  // `out`.
  [[nodiscard]] static int Decode(const void* data, size_t length,
                                  std::shared_ptr<eCryptomailDecoder>& out);

  const std::string& Html() const { return html_; }
  const std::vector<eResourcePtr>& Resources() const { return resources_; }
  const eCryptomailHeaders& Headers() const { return headers_; }

  // Rewrites the next img tag at or after `position` whose src is
  // "cid:<content id>" of `resource` to show the placeholder, and moves
  // `position` past it; false when there is no such tag.
  bool ImagePlaceholder(eResource& resource, size_t& position);

  // Puts a downloaded image into every img tag that refers to `content_id`:
  // only when a resource of that content id exists, its size equals `count`
  // and the content id names a subtype ("<name>.<subtype>@..."). True when a
  // tag was changed.
  [[nodiscard]] bool ImageToDataUri(const std::string& content_id, const void* bytes,
                                    size_t count);

  // In `tag`, the img element that holds "cid:<content id>": its style
  // attribute is dropped when `style` is not empty, and its src replaced by
  // "style='<style>' src='<source>' " (or "src='<source>' " without a style).
  // False when the element has no src.
  [[nodiscard]] static bool ImageSourceSet(std::string& tag, const std::string& content_id,
                                           const std::string& source, const std::string& style);

 private:
  bool Parse(const std::string& text);
  // The placeholder of every embedded resource, in one pass over the body.
  void PlaceholdersSet();
  // The placeholder edit of one img tag that refers to `resource`.
  static bool PlaceholderTagEdit(std::string& tag, eResource& resource);

  std::string html_;
  std::vector<eResourcePtr> resources_;
  eCryptomailHeaders headers_;
};

// The built-in placeholder image as a data URI.
const std::string& PlaceholderImageUri();

}  // namespace xClientWithEmail
