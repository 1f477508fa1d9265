#include "client_api_with_email/cryptomail_decoder.h"

#include <climits>
#include <unordered_map>
#include <string_view>

#include "zvk_crypto/crypt_tools.h"
#include "client_api_with_email/internal/cryptomail_resources.h"
#include "client_api_with_email/cryptomail_scanner.h"
#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

eSet<int> g_cryptomailDecodeMaxSize("client_with_email_cryptomailDecodeMaxSize", 256 << 20);
eSet<int> g_cryptomailDecodeMaxResources("client_with_email_cryptomailDecodeMaxResources", 10000);

namespace {

constexpr char kEmptyHtml[] = "<html><head></head><body></body></html>";
// The body's DisplayText that stands for an empty subject.
constexpr char kEmptySubjectText[] = " ";
// The attribute that keeps an embedded image's "cid:" reference in its tag
// once the src shows the placeholder.
constexpr char kImageReference[] = "data-cid";

void Warn(const std::string& text) {
  xConsole::WarningS(__FILE__, __LINE__, "CWE / eCryptomailDecoder / " + text);
}

std::string Decoded(std::string_view text) {
  std::string out(text);
  xCrypt::eTableCoder::XmlEntities().Decode(out);
  return out;
}

// A decimal number of the document: digits only, at most `max`.
bool DecimalRead(std::string_view text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (result > (max - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

// The texts of every `string` element in `list`, in order.
eStrings StringsRead(std::string_view list) {
  eStrings out;
  size_t from = 0;
  eElementRange item;
  while (ElementFind(list, "string", from, item)) {
    out.Add(Decoded(list.substr(item.content_begin, item.content_end - item.content_begin)));
    from = item.end;
  }
  return out;
}

// True when the headers hold a Subject element (an empty one included).
bool EmailHeadersParse(std::string_view fields, eCryptomailHeaders& headers) {
  std::string_view value;
  const bool has_subject = ElementContent(fields, "Subject", value);
  if (has_subject) headers.SetSubject(Decoded(value));
  if (ElementContent(fields, "Date", value)) {
    uint64_t date = 0;
    if (DecimalRead(value, UINT64_MAX, date)) headers.SetDate(date);
  }
  if (ElementContent(fields, "From", value)) headers.SetFrom(Decoded(value));
  if (ElementContent(fields, "To", value)) headers.SetTo(StringsRead(value));
  if (ElementContent(fields, "Cc", value)) headers.SetCc(StringsRead(value));
  if (ElementContent(fields, "Bcc", value)) headers.SetBcc(StringsRead(value));
  return has_subject;
}

bool ResourceParse(std::string_view content, eResource& resource) {
  std::string_view value;
  if (!ElementContent(content, "DisplayText", value)) {
    Warn("ResourceParse. DisplayText missing");
    return false;
  }
  resource.display_text = Decoded(value);
  if (!ElementContent(content, "Type", value)) {
    Warn("ResourceParse. Type missing");
    return false;
  }
  resource.type = RdResourceTypeFromName(Decoded(value));
  if (resource.IsBody()) {
    // A document without a Subject element shows its DisplayText as the
    // subject, but for the writer's stand-in of an empty subject: the body's
    // DisplayText is never empty, so an empty subject is written as a
    // DisplayText of " " and no Subject element (a subject of " " always
    // comes with its element). An empty element is an empty subject too.
    bool has_subject = false;
    if (ElementContent(content, "EmailHeaders", value)) {
      has_subject = EmailHeadersParse(value, resource.headers);
    }
    if (!has_subject) {
      resource.headers.SetSubject(resource.display_text == kEmptySubjectText ? std::string()
                                                                            : resource.display_text);
    }
  }
  if (!ElementContent(content, "Size", value)) {
    Warn("ResourceParse. Size missing");
    return false;
  }
  // The size is kept in 32 bits: a larger (or malformed) one cannot be a
  // resource this system wrote.
  uint64_t size = 0;
  if (!DecimalRead(Decoded(value), UINT32_MAX, size)) {
    Warn("ResourceParse. Size invalid");
    return false;
  }
  resource.size = static_cast<uint32_t>(size);
  if (resource.size != 0) {
    if (ElementContent(content, "Base64", value)) {
      resource.data = Decoded(value);
    } else if (ElementContent(content, "Link", value)) {
      resource.link_text = Decoded(value);
      resource.link = xBase::eLink(resource.link_text);
    } else {
      Warn("ResourceParse. Base64 and Link missing");
      return false;
    }
  }
  if (ElementContent(content, "FileName", value)) resource.file_name = Decoded(value);
  return true;
}

// An img element of the body: "<img" followed by a delimiter, up to the end
// of its tag (the first ">"); img is an empty element, so nothing after its
// tag belongs to it.
bool ImgElementFind(std::string_view html, size_t from, eTagRange& tag) {
  size_t at = html.find("<img", from);
  while (at != std::string_view::npos) {
    if (at + 4 < html.size() && IsScanDelimiter(html[at + 4])) break;
    at = html.find("<img", at + 1);
  }
  if (at == std::string_view::npos) return false;
  const size_t close = html.find('>', at + 4);
  tag.begin = at;
  tag.end = close == std::string_view::npos ? html.size() : close + 1;
  return true;
}

}  // namespace

std::string eResource::DisplayName() const {
  if (type == rrteAttachmentEmbedded) {
    const size_t dot = file_name.rfind('.');
    if (dot != std::string::npos && file_name.compare(0, dot, display_text) == 0 &&
        dot == display_text.size()) {
      return file_name;
    }
  }
  return display_text;
}

int eResource::AttachmentType() const {
  if (type == rrteAttachmentEmbedded) return VALUE;
  if (type == rrteHiddenContent) return EMBEDDED;
  return type;
}

int eCryptomailDecoder::Decode(const void* data, size_t length,
                               std::shared_ptr<eCryptomailDecoder>& out) {
  if (data == nullptr) return kNoData;
  const int max_size = g_cryptomailDecodeMaxSize.Value();
  if (length > static_cast<size_t>(max_size < 0 ? 0 : max_size)) {
    Warn(format("Decode. content too large. size/%1%, max/%2%") % static_cast<uint64_t>(length) %
         max_size);
    out.reset();
    return kParseFailed;
  }
  auto decoder = std::make_shared<eCryptomailDecoder>();
  if (!decoder->Parse(std::string(static_cast<const char*>(data), length))) {
    out.reset();
    return kParseFailed;
  }
  out = std::move(decoder);
  return kSuccess;
}

bool eCryptomailDecoder::Parse(const std::string& text) {
  eElementRange root;
  if (!ElementFind(text, "ArrayOfRdResource", 0, root)) {
    html_ = text;
    return true;
  }
  const int max_resources = g_cryptomailDecodeMaxResources.Value();
  bool have_body = false;
  int count = 0;
  size_t from = root.begin;
  eElementRange element;
  while (ElementFind(text, "RdResource", from, element)) {
    if (++count > max_resources) {
      Warn(format("Parse. too many resources. max/%1%") % max_resources);
      return false;
    }
    auto resource = std::make_shared<eResource>();
    const std::string_view content(text.data() + element.content_begin,
                                   element.content_end - element.content_begin);
    if (!ResourceParse(content, *resource)) return false;
    if (resource->IsBody()) {
      if (have_body) {
        Warn("Parse. second body resource");
        return false;
      }
      have_body = true;
      headers_ = resource->headers;
      html_ = std::move(resource->data);
      if (html_.empty()) html_ = kEmptyHtml;
    } else {
      resources_.push_back(std::move(resource));
    }
    from = element.end;
  }
  if (!have_body) {
    Warn("Parse. no body resource");
    return false;
  }
  PlaceholdersSet();
  return true;
}

// One pass over the body's img tags gives the same result as ImagePlaceholder
// run for each embedded resource in turn: a rewritten tag no longer refers to
// its image by src, so every tag belongs to the first resource of its content
// id, and the last tag of a resource leaves its style. A body with many tags
// and a list with many images thus cost one scan, not one per image.
void eCryptomailDecoder::PlaceholdersSet() {
  std::unordered_map<std::string, eResource*> by_reference;
  for (const eResourcePtr& resource : resources_) {
    if (resource->IsEmbedded()) by_reference.emplace("cid:" + resource->DisplayName(), resource.get());
  }
  if (by_reference.empty()) return;
  std::string out;
  size_t copied = 0;
  size_t position = 0;
  eTagRange found;
  while (ImgElementFind(html_, position, found)) {
    position = found.end;
    eAttributeRange src;
    const std::string_view tag_view(html_.data() + found.begin, found.end - found.begin);
    if (!AttributeFind(tag_view, "src", src)) continue;
    const auto it = by_reference.find(
        std::string(tag_view.substr(src.value_begin, src.value_end - src.value_begin)));
    if (it == by_reference.end()) continue;
    std::string tag(tag_view);
    if (!PlaceholderTagEdit(tag, *it->second)) continue;
    if (out.empty()) out.reserve(html_.size() + 8 * PlaceholderImageUri().size());
    out.append(html_, copied, found.begin - copied);
    out += tag;
    copied = found.end;
  }
  if (copied == 0) return;
  out.append(html_, copied, std::string::npos);
  html_ = std::move(out);
}

bool eCryptomailDecoder::ImagePlaceholder(eResource& resource, size_t& position) {
  const std::string reference = "cid:" + resource.DisplayName();
  eTagRange found;
  while (ImgElementFind(html_, position, found)) {
    std::string tag = html_.substr(found.begin, found.end - found.begin);
    position = found.end;
    eAttributeRange src;
    if (!AttributeFind(tag, "src", src) ||
        std::string_view(tag).substr(src.value_begin, src.value_end - src.value_begin) !=
            reference) {
      continue;
    }
    if (!PlaceholderTagEdit(tag, resource)) continue;
    html_.replace(found.begin, found.end - found.begin, tag);
    position = found.begin + tag.size();
    return true;
  }
  return false;
}

bool eCryptomailDecoder::PlaceholderTagEdit(std::string& tag, eResource& resource) {
  const std::string reference = "cid:" + resource.DisplayName();
  eAttributeRange src;
  if (!AttributeFind(tag, "src", src)) return false;
  // Only the source changes: the author's alt text, size and style stay as
  // written, and the reference by which the image finds its tag again goes
  // into an attribute of its own.
  tag.replace(src.begin, src.end - src.begin,
              std::string(kImageReference) + "='" + reference + "' src=''");
  resource.style.clear();
  return ImageSourceSet(tag, resource.DisplayName(), PlaceholderImageUri(), resource.style);
}

bool eCryptomailDecoder::ImageSourceSet(std::string& tag, const std::string& content_id,
                                        const std::string& source, const std::string& style) {
  const std::string reference = "cid:" + content_id;
  const size_t at = tag.find(reference);
  if (at == std::string::npos) return false;
  size_t start = tag.rfind("<img", at);
  while (start != std::string::npos &&
         !(start + 4 < tag.size() && IsScanDelimiter(tag[start + 4]))) {
    start = start == 0 ? std::string::npos : tag.rfind("<img", start - 1);
  }
  if (start == std::string::npos) return false;
  const size_t close = tag.find('>', start + 4);
  const size_t end = close == std::string::npos ? tag.size() : close + 1;
  std::string element = tag.substr(start, end - start);
  if (!style.empty()) static_cast<void>(AttributeRemove(element, "style"));
  eAttributeRange src;
  if (!AttributeFind(element, "src", src)) return false;
  std::string replacement;
  replacement.reserve(source.size() + style.size() + 20);
  if (!style.empty()) replacement += "style='" + style + "' ";
  replacement += "src='";
  replacement += source;
  replacement += "' ";
  element.replace(src.begin, src.end - src.begin, replacement);
  tag.replace(start, end - start, element);
  return true;
}

bool eCryptomailDecoder::ImageToDataUri(const std::string& content_id, const void* bytes,
                                        size_t count) {
  eResourcePtr resource;
  for (const eResourcePtr& item : resources_) {
    if (item->IsEmbedded() && item->DisplayName() == content_id) {
      resource = item;
      break;
    }
  }
  if (!resource || resource->size != count || (bytes == nullptr && count != 0)) return false;
  const size_t at = content_id.find('@');
  if (at == std::string::npos) return false;
  const size_t dot = content_id.rfind('.', at);
  if (dot == std::string::npos) return false;
  const std::string subtype = content_id.substr(dot + 1, at - dot - 1);
  std::string uri = "data:image/" + subtype + ";base64,";
  if (count != 0) {
    uri += xCrypt::Base64EncodeLines(std::string(static_cast<const char*>(bytes), count));
  }

  std::string out;
  bool changed = false;
  size_t copied = 0;
  size_t position = 0;
  eTagRange found;
  while (ImgElementFind(html_, position, found)) {
    position = found.end;
    std::string tag = html_.substr(found.begin, found.end - found.begin);
    if (!ImageSourceSet(tag, content_id, uri, resource->style)) continue;
    out.append(html_, copied, found.begin - copied);
    out += tag;
    copied = found.end;
    changed = true;
  }
  if (!changed) return false;
  out.append(html_, copied, std::string::npos);
  html_ = std::move(out);
  return true;
}

const std::string& PlaceholderImageUri() {
  static const std::string& uri = *new std::string(  // never destroyed
      "data:image/gif;base64," + xCrypt::Base64Encode(CryptomailResource(eCryptomailResource::kPlaceholderGif)));
  return uri;
}

}  // namespace xClientWithEmail
