#include "client_api_with_email/internal/attachment_type.h"

ZVK_ENUM_NAMES_DEFINE(xClientWithEmail::eAttachmentType, {0, "VALUE"}, {1, "REFERENCE"},
                      {2, "EMBEDDED"});
