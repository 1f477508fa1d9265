#include "zvk_email_base/mime_decoder.h"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "zvk_email_base/email_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xEmail {
namespace {

// Frees a parsed tree on scope end.
struct eMimeTree {
  ~eMimeTree() {
    if (root != nullptr) mailmime_free(root);
  }
  mailmime* root = nullptr;
};

// Counts the words "multipart" and "rfc822" (any case) anywhere in the text:
// an upper bound of the containers the parser descends into (multipart
// bodies and message/rfc822 parts). The words alone are counted, since the
// parser allows comments and blanks around the "/" of a content type.
size_t ContainerCount(std::string_view text) {
  auto starts = [&](size_t i, std::string_view word) {
    if (text.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
      const char t = text[i + k];
      const char lower = (t >= 'A' && t <= 'Z') ? static_cast<char>(t + 32) : t;
      if (lower != word[k]) return false;
    }
    return true;
  };
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = static_cast<char>(text[i] | 0x20);
    if ((c == 'm' && starts(i, "multipart")) || (c == 'r' && starts(i, "rfc822"))) ++count;
  }
  return count;
}

bool IsFieldNameChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u > 32 && u < 127 && c != ':';
}

// The deepest nesting of parentheses within one header field: the parser
// descends one level per comment level. Header lines are those of a header
// block (the top one, or after a "--" boundary line up to the empty line),
// lines that start like a field ("Name:", as in a message held by a part) and
// their continuation lines; other body lines hold no comments the parser
// reads, so they are not counted.
size_t CommentDepth(std::string_view text) {
  size_t deepest = 0;
  bool in_header_block = true;
  bool in_field = false;
  size_t depth = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    if (line.empty()) {
      in_header_block = false;
      in_field = false;
      continue;
    }
    if (line.substr(0, 2) == "--") {
      in_header_block = true;
      in_field = false;
      continue;
    }
    const bool continuation = line[0] == ' ' || line[0] == '\t';
    if (!continuation) {
      size_t name = 0;
      while (name < line.size() && IsFieldNameChar(line[name])) ++name;
      in_field = in_header_block || (name > 0 && name < line.size() && line[name] == ':');
    }
    if (!in_field) continue;
    // A field's comments run across its continuation lines.
    if (!continuation) depth = 0;
    for (char c : line) {
      if (c == '(') {
        deepest = std::max(deepest, ++depth);
      } else if (c == ')' && depth > 0) {
        --depth;
      }
    }
  }
  return deepest;
}

eEmailBox BoxFromMailbox(const mailimf_mailbox& mailbox) {
  return eEmailBox(MimeDecodeText(mailbox.mb_display_name),
                   mailbox.mb_addr_spec != nullptr ? mailbox.mb_addr_spec : "");
}

std::vector<eEmailBox> Boxes(const mailimf_mailbox_list* list) {
  std::vector<eEmailBox> boxes;
  if (list == nullptr || list->mb_list == nullptr) return boxes;
  for (clistiter* it = clist_begin(list->mb_list); it != nullptr; it = clist_next(it)) {
    const auto* mailbox = static_cast<const mailimf_mailbox*>(clist_content(it));
    if (mailbox != nullptr) boxes.push_back(BoxFromMailbox(*mailbox));
  }
  return boxes;
}

std::vector<eEmailGroup> Groups(const mailimf_address_list* list) {
  std::vector<eEmailGroup> groups;
  if (list == nullptr || list->ad_list == nullptr) return groups;
  for (clistiter* it = clist_begin(list->ad_list); it != nullptr; it = clist_next(it)) {
    const auto* address = static_cast<const mailimf_address*>(clist_content(it));
    if (address == nullptr) continue;
    if (address->ad_type == MAILIMF_ADDRESS_MAILBOX && address->ad_data.ad_mailbox != nullptr) {
      groups.emplace_back(std::string(),
                          std::vector<eEmailBox>{BoxFromMailbox(*address->ad_data.ad_mailbox)});
    } else if (address->ad_type == MAILIMF_ADDRESS_GROUP && address->ad_data.ad_group != nullptr) {
      const mailimf_group& group = *address->ad_data.ad_group;
      groups.emplace_back(MimeDecodeText(group.grp_display_name), Boxes(group.grp_mb_list));
    }
  }
  return groups;
}

std::vector<std::string> Ids(const clist* list) {
  std::vector<std::string> ids;
  if (list == nullptr) return ids;
  for (clistiter* it = clist_begin(const_cast<clist*>(list)); it != nullptr; it = clist_next(it)) {
    const auto* id = static_cast<const char*>(clist_content(it));
    if (id != nullptr) ids.emplace_back(id);
  }
  return ids;
}

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The year of an obsolete two- or three-digit year field (RFC 5322, 4.3):
// below 50 in this century, otherwise plus 1900.
int FullYear(int year) {
  if (year >= 0 && year < 50) return year + 2000;
  if (year >= 50 && year < 1000) return year + 1900;
  return year;
}

}  // namespace

int64_t MimeDateToUtc(int year, int month, int day, int hour, int minute, int second, int zone) {
  // Values outside the calendar (which the parser may hand over from a broken
  // field) give no date rather than a time somewhere else.
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 || zone < -9959 ||
      zone > 9959) {
    return 0;
  }
  const int64_t local =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      hour * 3600 + minute * 60 + second;
  const int64_t offset = static_cast<int64_t>(zone / 100) * 3600 + (zone % 100) * 60;
  return local - offset;
}

std::string MimeDecodeText(const char* text) {
  // Folding white space alone is an empty text (an empty subject as most
  // writers put it); the phrase decoder would give back a blank.
  if (text == nullptr || text[std::strspn(text, " \t\r\n")] == '\0') return std::string();
  size_t index = 0;
  char* decoded = nullptr;
  const int r =
      mailmime_encoded_phrase_parse("UTF-8", text, std::strlen(text), &index, "UTF-8", &decoded);
  std::string result;
  if (r == MAILIMF_NO_ERROR && decoded != nullptr) result = decoded;
  if (decoded != nullptr) free(decoded);
  if (result.empty()) result = text;
  return result;
}

void MimeDecodeField(const mailimf_field& field, eEmailHeader& header) {
  switch (field.fld_type) {
    case MAILIMF_FIELD_ORIG_DATE: {
      const mailimf_orig_date* date = field.fld_data.fld_orig_date;
      const mailimf_date_time* dt = date != nullptr ? date->dt_date_time : nullptr;
      header.origDate = dt == nullptr
                            ? 0
                            : MimeDateToUtc(FullYear(dt->dt_year), dt->dt_month, dt->dt_day,
                                            dt->dt_hour, dt->dt_min, dt->dt_sec, dt->dt_zone);
      break;
    }
    case MAILIMF_FIELD_FROM:
      if (field.fld_data.fld_from != nullptr) {
        header.from = Boxes(field.fld_data.fld_from->frm_mb_list);
      }
      break;
    case MAILIMF_FIELD_TO:
      if (field.fld_data.fld_to != nullptr) header.to = Groups(field.fld_data.fld_to->to_addr_list);
      break;
    case MAILIMF_FIELD_CC:
      if (field.fld_data.fld_cc != nullptr) header.cc = Groups(field.fld_data.fld_cc->cc_addr_list);
      break;
    case MAILIMF_FIELD_BCC:
      if (field.fld_data.fld_bcc != nullptr) {
        header.bcc = Groups(field.fld_data.fld_bcc->bcc_addr_list);
      }
      break;
    case MAILIMF_FIELD_MESSAGE_ID:
      if (field.fld_data.fld_message_id != nullptr &&
          field.fld_data.fld_message_id->mid_value != nullptr) {
        header.message_id = field.fld_data.fld_message_id->mid_value;
      }
      break;
    case MAILIMF_FIELD_IN_REPLY_TO:
      if (field.fld_data.fld_in_reply_to != nullptr) {
        header.in_reply_to = Ids(field.fld_data.fld_in_reply_to->mid_list);
      }
      break;
    case MAILIMF_FIELD_REFERENCES:
      if (field.fld_data.fld_references != nullptr) {
        header.references = Ids(field.fld_data.fld_references->mid_list);
      }
      break;
    case MAILIMF_FIELD_SUBJECT:
      if (field.fld_data.fld_subject != nullptr) {
        header.subject = MimeDecodeText(field.fld_data.fld_subject->sbj_value);
      }
      break;
    default:
      break;
  }
}

bool eMimeDecoder::Decode(const std::string& text) {
  if (text.size() > static_cast<size_t>(std::max(0, g_mimeDecoderMaxSize.Value()))) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[EMAIL][MIME] message of %1% bytes refused, the limit is %2%") %
                           static_cast<uint64_t>(text.size()) % g_mimeDecoderMaxSize.Value());
    return false;
  }
  const size_t containers = ContainerCount(text);
  if (containers > static_cast<size_t>(std::max(0, g_mimeDecoderMaxContainers.Value()))) {
    xConsole::WarningS(
        __FILE__, __LINE__,
        format("[EMAIL][MIME] message with %1% containers refused, the limit is %2%") %
            static_cast<uint64_t>(containers) % g_mimeDecoderMaxContainers.Value());
    return false;
  }
  const size_t comment_depth = CommentDepth(text);
  if (comment_depth > static_cast<size_t>(std::max(0, g_mimeDecoderMaxCommentDepth.Value()))) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[EMAIL][MIME] message with comments nested %1% deep refused, the "
                              "limit is %2%") %
                           static_cast<uint64_t>(comment_depth) %
                           g_mimeDecoderMaxCommentDepth.Value());
    return false;
  }
  eMimeTree tree;
  size_t index = 0;
  const int r = mailmime_parse(text.data(), text.size(), &index, &tree.root);
  if (r != MAILIMF_NO_ERROR || tree.root == nullptr) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[EMAIL][MIME] message not parsed, result/%1%") % r);
    return false;
  }

  eEmailHeader parsed;
  std::string body;
  // The walk follows one chain of nodes: message nodes give their header
  // fields, the first part that is no message gives the content.
  for (const mailmime* node = tree.root; node != nullptr;) {
    if (node->mm_type == MAILMIME_MESSAGE) {
      const mailimf_fields* fields = node->mm_data.mm_message.mm_fields;
      if (fields != nullptr && fields->fld_list != nullptr) {
        for (clistiter* it = clist_begin(fields->fld_list); it != nullptr; it = clist_next(it)) {
          const auto* field = static_cast<const mailimf_field*>(clist_content(it));
          if (field != nullptr) MimeDecodeField(*field, parsed);
        }
      }
      node = node->mm_data.mm_message.mm_msg_mime;
      continue;
    }
    if (node->mm_type == MAILMIME_SINGLE || node->mm_type == MAILMIME_MULTIPLE) {
      const mailmime_data* data = node->mm_body;
      if (data != nullptr && data->dt_type == MAILMIME_DATA_TEXT &&
          data->dt_data.dt_text.dt_data != nullptr) {
        // The body points into `text`; anything else is not taken.
        const char* start = data->dt_data.dt_text.dt_data;
        const char* begin = text.data();
        if (start >= begin && start <= begin + text.size()) {
          const size_t offset = static_cast<size_t>(start - begin);
          const size_t length = ::strnlen(start, text.size() - offset);
          body.assign(start, length);
        }
      }
    }
    break;
  }
  header = std::move(parsed);
  content = std::move(body);
  return true;
}

}  // namespace xEmail
