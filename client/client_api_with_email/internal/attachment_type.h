// The kinds of a cryptomail attachment, shared by the attachments of a
// cryptomail being sent and of one being loaded, and by the content format
// that records them as resource types.
#pragma once

#include "zvk_base/enum_names.h"

namespace xClientWithEmail {

enum eAttachmentType : int {
  VALUE = 0,      // an attachment whose content is its own resource
  REFERENCE = 1,  // a reference to another resource (never created here)
  EMBEDDED = 2,   // an inline image of the HTML body
};

}  // namespace xClientWithEmail

ZVK_ENUM_WITH_NAMES(xClientWithEmail::eAttachmentType);
